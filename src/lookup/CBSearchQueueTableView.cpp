/*
 * Sets up the table's fixed look and turns the user's mouse, key and focus events into state and
 * callbacks for the owner. Each mouse handler records the row under the pointer first, so that a
 * callback or the selection check can already read clickedRow(). Selection by the user passes
 * through selectionCommand, where the owner's predicate can veto it. All callbacks are optional.
 */
#include "lookup/CBSearchQueueTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

CBSearchQueueTableView::CBSearchQueueTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + 16);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
}

void CBSearchQueueTableView::setContextMenu(QMenu* menu, std::function<void()> willOpen)
{
    m_contextMenu = menu;
    m_menuWillOpen = std::move(willOpen);
}

int CBSearchQueueTableView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    // Takes the highest row number, not the latest pick: with rows 2, 5 and 3 selected the answer
    // is 5.
    int last = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        last = qMax(last, index.row());
    return last;
}

QItemSelectionModel::SelectionFlags CBSearchQueueTableView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // Only what the user does is asked; the owner's own changes go through the controller.
    if (m_shouldSelectRow && !m_shouldSelectRow(index.isValid() ? index.row() : -1))
        return QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}

void CBSearchQueueTableView::mousePressEvent(QMouseEvent* event)
{
    m_clickedRow = indexAt(event->position().toPoint()).row();
    QTableView::mousePressEvent(event);
}

void CBSearchQueueTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click off the rows still runs the action, with clickedRow() at -1, so the action
    // has to check it.
    m_clickedRow = indexAt(event->position().toPoint()).row();
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_doubleAction)
        m_doubleAction();
}

void CBSearchQueueTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a menu the event keeps its default handling and m_clickedRow stays as it was.
    if (!m_contextMenu) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // The row must be stored before m_menuWillOpen runs, since that callback may validate the menu
    // by it.
    m_clickedRow = indexAt(event->pos()).row();
    if (m_menuWillOpen)
        m_menuWillOpen();
    m_contextMenu->popup(event->globalPos());
}

void CBSearchQueueTableView::focusInEvent(QFocusEvent* event)
{
    m_isFirstResponder = true;
    QTableView::focusInEvent(event);
}

void CBSearchQueueTableView::focusOutEvent(QFocusEvent* event)
{
    m_isFirstResponder = false;
    QTableView::focusOutEvent(event);
}
