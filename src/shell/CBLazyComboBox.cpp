#include "shell/CBLazyComboBox.h"

#include "platform/CBNotificationCenter.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScreen>

CBLazyComboBox::CBLazyComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The screen fills the list from what is typed; completing inline would type for the user.
    setCompleter(nullptr);
    // QComboBox's own list, like any Qt popup, takes the keyboard and grabs the mouse while it
    // shows: the next keys would search the list, and the next click anywhere would only close
    // it. This list is a window that never takes either; the box keeps the focus and steers it.
    m_list = new QListView(this);
    m_list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_list->setAttribute(Qt::WA_ShowWithoutActivating);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setModel(model());
    // The list's window is never the active one; its chosen entry still shows as chosen.
    QPalette palette = m_list->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_list->setPalette(palette);
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        setEditText(index.data().toString());
        hidePopup();
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { textDidChange(text); });
}

CBLazyComboBox::~CBLazyComboBox()
{
    qApp->removeEventFilter(this);
}

QAbstractItemView* CBLazyComboBox::listView() const
{
    return m_list;
}

QVariantMap CBLazyComboBox::notificationInfo() const
{
    QVariantMap info{{QStringLiteral("comboBox"), QVariant::fromValue(static_cast<QObject*>(const_cast<CBLazyComboBox*>(this)))},
                     {QStringLiteral("typedText"), currentText()}};
    if (m_comboBoxCell)
        info.insert(QStringLiteral("comboBoxCell"), QVariant::fromValue(m_comboBoxCell.data()));
    return info;
}

void CBLazyComboBox::showPopup()
{
    if (count() == 0 || !isVisible()) {
        hidePopup();
        return;
    }
    if (m_list->model() != model())
        m_list->setModel(model());
    m_list->setModelColumn(modelColumn());
    m_list->setRootIndex(rootModelIndex());
    m_list->setFont(font());
    // The typed text is where Up past the first entry (or Down past the last) comes back to.
    m_typedText = currentText();
    m_list->selectionModel()->clear();
    m_list->scrollToTop();
    placeList();
    m_list->show();
    m_list->raise();
    // A click outside the box and its list closes the list and goes on to what was clicked.
    qApp->installEventFilter(this);
}

void CBLazyComboBox::placeList()
{
    m_list->ensurePolished();
    const int rows = qMin(count(), qMax(1, maxVisibleItems()));
    const int rowHeight = qMax(1, m_list->sizeHintForRow(0));
    const QSize size(width(), rows * rowHeight + 2 * m_list->frameWidth());
    const QPoint below = mapToGlobal(QPoint(0, height()));
    QPoint at = below;
    if (QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        const int above = mapToGlobal(QPoint(0, 0)).y() - size.height();
        if (below.y() + size.height() > area.bottom() + 1 && above >= area.top())
            at.setY(above);
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() + 1 - size.width())));
    }
    m_list->setGeometry(QRect(at, size));
    m_shownAt = below;
}

void CBLazyComboBox::hidePopup()
{
    qApp->removeEventFilter(this);
    m_list->hide();
    QComboBox::hidePopup();
}

bool CBLazyComboBox::isPopupShown() const
{
    return m_list->isVisible();
}

int CBLazyComboBox::chosenRow() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() && m_list->selectionModel()->isSelected(current) ? current.row() : -1;
}

void CBLazyComboBox::chooseRow(int row)
{
    if (row < 0) {
        m_list->selectionModel()->clear();
        setEditText(m_typedText);
        return;
    }
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
    setEditText(itemText(row));
}

void CBLazyComboBox::textDidChange(const QString&)
{
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("PersonComboBoxCellTyped"), nullptr,
                                                          notificationInfo());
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
        if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier) || count() == 0)
            break;
        // With the list closed (Escape), Up or Down opens it again rather than stepping the text
        // through the entries. With it open they step through the entries, and past either end
        // back to the typed text.
        if (!isPopupShown()) {
            showPopup();
        } else {
            const int row = chosenRow();
            const int last = count() - 1;
            if (event->key() == Qt::Key_Down)
                chooseRow(row < 0 ? 0 : (row == last ? -1 : row + 1));
            else
                chooseRow(row < 0 ? last : row - 1);
        }
        event->accept();
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void CBLazyComboBox::mousePressEvent(QMouseEvent* event)
{
    // The arrow closes the list it opened.
    if (isPopupShown() && event->button() == Qt::LeftButton) {
        hidePopup();
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void CBLazyComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    switch (event->reason()) {
    // A menu, or another window, took the focus for a while: editing goes on.
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
        hidePopup();
        return;
    // Tab typed in the box moves on with the text. Qt gives the same reason when the focus
    // leaves a page that was hidden (a click on another tab): that is a click away.
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        textDidEndEditing(m_tabbing);
        return;
    default:
        textDidEndEditing(false);
    }
}

void CBLazyComboBox::hideEvent(QHideEvent* event)
{
    hidePopup();
    QComboBox::hideEvent(event);
}

bool CBLazyComboBox::focusNextPrevChild(bool next)
{
    const QScopedValueRollback<bool> tabbing(m_tabbing, true);
    return QComboBox::focusNextPrevChild(next);
}

bool CBLazyComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application only while the list shows.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool inside =
            widget && (widget == this || isAncestorOf(widget) || widget == m_list || m_list->isAncestorOf(widget));
        if (widget && !inside)
            hidePopup();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize: {
        // The list stays under the box, or goes: the box moves with its window, or with a
        // scrolled or rearranged parent.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || widget->isAncestorOf(this))
            && (mapToGlobal(QPoint(0, height())) != m_shownAt || m_list->width() != width()))
            hidePopup();
        break;
    }
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
        if (watched == window())
            hidePopup();
        break;
    default:
        break;
    }
    return false;
}
