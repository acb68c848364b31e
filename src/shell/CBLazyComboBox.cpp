#include "shell/CBLazyComboBox.h"

#include "platform/CBNotificationCenter.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

CBLazyComboBox::CBLazyComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The screen fills the list from what is typed; completing inline would type for the user.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { textDidChange(text); });
}

QVariantMap CBLazyComboBox::notificationInfo() const
{
    return {{QStringLiteral("comboBox"), QVariant::fromValue(static_cast<QObject*>(const_cast<CBLazyComboBox*>(this)))},
            {QStringLiteral("typedText"), currentText()}};
}

void CBLazyComboBox::textDidChange(const QString&)
{
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("PersonComboBoxCellTyped"), nullptr,
                                                          notificationInfo());
    if (QAbstractItemView* list = view())
        list->scrollToTop();
}

void CBLazyComboBox::textDidEndEditing(bool withMovement)
{
    // The list is made anew from the next typing; emptying it must not take the text along.
    const QString text = currentText();
    clear();
    setEditText(text);
    hidePopup();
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
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CBLazyComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    switch (event->reason()) {
    // The box's own list, or another window, took the focus for a while: editing goes on.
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
