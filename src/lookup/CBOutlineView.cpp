/*
 * Extends QTreeView with flat row numbers, a remembered set of expanded items, a busy bar and
 * click callbacks. Expanding or collapsing a row rewrites the stored list through a pair of
 * functions that translate between rows and persistent strings, so those functions and the
 * autosave name must be set before a restore. Row numbers count the rows as currently unfolded, so
 * they shift with each expansion. Mouse handlers record the clicked row just long enough for the
 * callback to read it.
 */
#include "lookup/CBOutlineView.h"

#include "foundation/CBDebugger.h"
#include "lookup/CBSearchResult.h"
#include "platform/CBUserDefaults.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>

CBOutlineView::CBOutlineView(QWidget* parent) : QTreeView(parent)
{
    QObject::connect(this, &QTreeView::expanded, this, [this] { saveExpandedItems(); });
    QObject::connect(this, &QTreeView::collapsed, this, [this] { saveExpandedItems(); });
}

// ---- Expanded items ----

QString CBOutlineView::expandedItemsKey(const QString& autosaveName)
{
    return QStringLiteral("CBOutlineView Items %1").arg(autosaveName);
}

void CBOutlineView::setPersistentObjects(std::function<QString(const QModelIndex&)> objectForRow,
                                         std::function<QModelIndex(const QString&)> rowForObject)
{
    m_objectForRow = std::move(objectForRow);
    m_rowForObject = std::move(rowForObject);
}

void CBOutlineView::saveExpandedItems()
{
    // The restoring flag matters here because expand() emits the expanded signal, which leads
    // straight back into this method.
    if (!m_autosaveExpandedItems || m_autosaveName.isEmpty() || m_restoringExpandedItems || !m_objectForRow || !model())
        return;
    QStringList objects;
    // Only top-level rows are looked at; expanded rows deeper in the tree are not stored.
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (!isExpanded(index))
            continue;
        const QString object = m_objectForRow(index);
        if (!object.isEmpty())
            objects.append(object);
    }
    // The whole list is replaced, so collapsing the last open row stores an empty list.
    CBUserDefaults::standardUserDefaults().setObject(objects, expandedItemsKey(m_autosaveName));
}

void CBOutlineView::restoreExpandedItems()
{
    if (!m_autosaveExpandedItems || m_autosaveName.isEmpty() || !m_rowForObject)
        return;
    // Expanding what was kept must not write the list while it is read.
    m_restoringExpandedItems = true;
    const QStringList objects =
        CBUserDefaults::standardUserDefaults().objectForKey(expandedItemsKey(m_autosaveName)).toStringList();
    // A stored string whose row is not in the model now gives an invalid index and is skipped; the
    // next save then drops it from the list.
    for (const QString& object : objects)
        if (const QModelIndex index = m_rowForObject(object); index.isValid())
            expand(index);
    m_restoringExpandedItems = false;
}

CBOutlineView::~CBOutlineView() = default;

void CBOutlineView::showProgressIndicatorAtFrame(const QRect& frame)
{
    if (!m_progressIndicator) {
        // As a child of the viewport, the bar takes its frame in the same coordinates as the rows
        // and is deleted with the view.
        m_progressIndicator = new QProgressBar(viewport());
        m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
        // No range: the bar runs without an end, as a spinner.
        m_progressIndicator->setRange(0, 0);
        m_progressIndicator->setTextVisible(false);
    }
    m_progressIndicator->setGeometry(frame);
    m_progressIndicator->show();
}

void CBOutlineView::hideProgressIndicator()
{
    if (m_progressIndicator)
        m_progressIndicator->hide();
}

bool CBOutlineView::isProgressIndicatorShown() const
{
    // isHidden() rather than isVisible(): the answer stays true while the view itself is off
    // screen.
    return m_progressIndicator && !m_progressIndicator->isHidden();
}

void CBOutlineView::retrySearch(CBSearchResult* result)
{
    // A second click while the first retry runs would start the same search twice.
    if (m_isSearching || !result)
        return;
    // Set before the call, so that a retry coming back in from within retrySearch() is already
    // refused.
    m_isSearching = true;
    result->retrySearch();
}

void CBOutlineView::menuWillOpen(QMenu* menu) const
{
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        action->setVisible(m_menuEnabled);
}

int CBOutlineView::numberOfRows() const
{
    int rows = 0;
    // indexBelow() steps into expanded rows only: three top-level rows, the first open with two
    // children, count as 5.
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

QModelIndex CBOutlineView::indexOfRow(int row) const
{
    if (row < 0 || !model())
        return QModelIndex();
    QModelIndex index = model()->index(0, 0);
    for (int at = 0; index.isValid() && at < row; ++at)
        index = indexBelow(index);
    return index;
}

int CBOutlineView::rowOfIndex(const QModelIndex& index) const
{
    if (!index.isValid() || !model())
        return -1;
    // The walk below stays in column 0, so an index from another column would never compare equal.
    const QModelIndex wanted = index.siblingAtColumn(0);
    int row = 0;
    for (QModelIndex at = model()->index(0, 0); at.isValid(); at = indexBelow(at), ++row)
        if (at == wanted)
            return row;
    // Reached also for an item under a collapsed parent, since the walk does not visit it.
    return -1;
}

int CBOutlineView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rowOfIndex(rows.first());
}

void CBOutlineView::selectRow(int row)
{
    if (!selectionModel())
        return;
    const QModelIndex index = indexOfRow(row);
    // A row of -1 or one past the end clears the selection.
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CBOutlineView::setClickActions(std::function<void()> click, std::function<void()> doubleClick)
{
    m_click = std::move(click);
    m_doubleClick = std::move(doubleClick);
}

void CBOutlineView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    m_isFirstResponder = true;
}

void CBOutlineView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    m_isFirstResponder = false;
}

void CBOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextMenu) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    if (m_contextMenu->title() == u"Favorites")
        menuWillOpen(m_contextMenu);
    m_contextMenu->popup(event->globalPos());
}

void CBOutlineView::mousePressEvent(QMouseEvent* event)
{
    // Recorded before the base class handles the press, because that can change the selection and
    // listeners may ask for the clicked row. Empty space gives -1.
    m_clickedRow = rowOfIndex(indexAt(event->position().toPoint()));
    QTreeView::mousePressEvent(event);
}

void CBOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so the click action sees the selection already settled.
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_click)
        m_click();
    // The clicked row means something only to the click's own action: a later call (the queue
    // showing another search) must not act on whatever sits at that place then.
    m_clickedRow = -1;
}

void CBOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The release of the first click has already reset the row to -1, so it is worked out again.
    m_clickedRow = rowOfIndex(indexAt(event->position().toPoint()));
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_doubleClick)
        m_doubleClick();
    m_clickedRow = -1;
}
