#include "shell/CBLazyComboBox.h"

#include "platform/CBNotificationCenter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

CBLazyComboBox::CBLazyComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The screen fills the list from what is typed; completing inline would type for the user.
    setCompleter(nullptr);
    // QComboBox's own list takes the keyboard while it shows, so the next keys would search the
    // list instead of going into the text. A completer's list hands every key it does not use for
    // choosing back to its widget. Unfiltered: the screen has already picked the entries.
    m_list = new QCompleter(model(), this);
    m_list->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_list->setCaseSensitivity(Qt::CaseInsensitive);
    m_list->setWidget(this);
    // Choosing with Up and Down shows the entry in the text; moving past the ends (or a click in
    // the list) gives the text as typed, or the clicked entry.
    connect(m_list, qOverload<const QString&>(&QCompleter::highlighted), this, [this](const QString& text) {
        setEditText(text);
    });
    connect(m_list, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        setEditText(text);
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { textDidChange(text); });
}

QVariantMap CBLazyComboBox::notificationInfo() const
{
    return {{QStringLiteral("comboBox"), QVariant::fromValue(static_cast<QObject*>(const_cast<CBLazyComboBox*>(this)))},
            {QStringLiteral("typedText"), currentText()}};
}

void CBLazyComboBox::showPopup()
{
    if (count() == 0) {
        hidePopup();
        return;
    }
    // The typed text is where Up past the first entry (or Down past the last) comes back to.
    m_list->setCompletionPrefix(currentText());
    m_list->complete();
}

void CBLazyComboBox::hidePopup()
{
    if (isPopupShown())
        m_list->popup()->hide();
    QComboBox::hidePopup();
}

bool CBLazyComboBox::isPopupShown() const
{
    return m_list->popup()->isVisible();
}

void CBLazyComboBox::textDidChange(const QString&)
{
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("PersonComboBoxCellTyped"), nullptr,
                                                          notificationInfo());
    m_list->popup()->scrollToTop();
}

void CBLazyComboBox::textDidEndEditing(bool withMovement)
{
    hidePopup();
    // The list is made anew from the next typing; emptying it must not take the text along.
    const QString text = currentText();
    clear();
    setEditText(text);
    if (!withMovement) {
        clearEditText();
        return;
    }
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("PersonComboBoxEndEditing"), nullptr,
                                                          notificationInfo());
}

void CBLazyComboBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        textDidEndEditing(true);
        event->accept();
        return;
    case Qt::Key_Escape:
        hidePopup();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With the list closed (Escape), Up or Down opens it again rather than stepping the text
        // through the entries.
        if (!(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && count() > 0) {
            showPopup();
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CBLazyComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    switch (event->reason()) {
    // A list, or another window, took the focus for a while: editing goes on.
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
        return;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        textDidEndEditing(true);
        return;
    default:
        textDidEndEditing(false);
    }
}
