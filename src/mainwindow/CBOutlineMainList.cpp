/*
 * Gives the tree and the table shared key handling and paged printing, and adds folder expansion
 * and row dragging to the tree. A key press goes first to the key owner, then to the search queue,
 * and what neither takes goes to Qt. Printing enlarges the view to its whole content, renders it
 * slice by slice and puts its size and font back. Dragging runs on the hooks of setDropHooks:
 * willBegin hears of the rows, validate judges each move and the drop itself, and accept carries
 * the drop out.
 */
#include "mainwindow/CBOutlineMainList.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBFolder.h"
#include "platform/CBArrayController.h"
#include "platform/CBTreeItemModel.h"
#include "shell/CBApplication.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Rows are printed 21 points high, so pages break between them.
constexpr double kPrintRowHeight = 21.0;
constexpr double kPrintScale = 0.6;
constexpr double kPrintFontSize = 13.0;

// The keys of the list and the table. Answers true when the key was dealt with here.
bool handleListKey(QAbstractItemView* view, QKeyEvent* event, CBListKeyOwner* owner, CBSearchQueueList* queue,
                   int editingListMode)
{
    // On macOS Qt reports the Command key as ControlModifier, so one test serves there too.
    const bool command = event->modifiers() & Qt::ControlModifier;
    // The owner's keys count only in its own window; elsewhere a key goes straight on to the
    // queue's part.
    if (owner && view->window() == owner->ownerWindow()) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (editingListMode != 0) {
                if (QWidget* focus = view->window()->focusWidget())
                    focus->clearFocus();
                owner->cancelCurrentEditingPopup();
            }
            // Swallowed even when nothing is being edited, so that these keys neither move the
            // focus nor reach Qt's own handling.
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (editingListMode != 0)
                owner->commitCurrentEditingPopup();
            else
                owner->editSelectedRootItems();
            return true;
        case Qt::Key_F:
            if (command) {
                CBDebugLog(QStringLiteral("cmd + F"));
                owner->focusQuickSearchField();
            }
            break;
        case Qt::Key_R:
            if (command) {
                CBDebugLog(QStringLiteral("cmd + R"));
                owner->selectRandom();
            }
            break;
        default:
            break;
        }
    }
    if (queue) {
        // Keys without text, such as the arrows, are left to the view. Delete and Backspace are
        // let through by key code, since they may come without text.
        if (event->text().isEmpty() && event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace)
            return false;
        const QChar first = event->text().isEmpty() ? QChar() : event->text().at(0);
        const bool deleting = first == QChar(0x7F) || first == QChar(0x08) || event->key() == Qt::Key_Delete
                              || event->key() == Qt::Key_Backspace;
        // A 0x7F or 0x08 character under another key code is swallowed as well, but only the two
        // keys themselves remove the selected search.
        if (deleting) {
            if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
                queue->removeSelectedSearch();
            return true;
        }
    }
    return false;
}

// Tab would move the focus before the list saw it; in the main window the list's keys decide.
bool takesTabKey(QWidget* view, QEvent* event, CBListKeyOwner* owner)
{
    if (event->type() != QEvent::KeyPress || !owner || view->window() != owner->ownerWindow())
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Paints the view with its header onto pages `pageHeight` high (in the view's units, header
// included), each ending on a whole row; `newPage` runs between pages. The list font is 13 points
// meanwhile and the selection is cleared. Answers the number of pages.
int paintItemViewPages(QAbstractItemView* view, QHeaderView* header, const std::function<int()>& shownRows,
                       QPainter& painter, double pageHeight, const std::function<void()>& newPage)
{
    // A selected or current row would otherwise be printed with its highlight.
    view->clearSelection();
    if (view->selectionModel())
        view->selectionModel()->clearCurrentIndex();

    CBApplication* application = CBApplication::sharedApplication();
    const QFont savedFont = application ? application->defaultFont() : QFont();
    const QFont savedViewFont = view->font();
    CBDebugLog(QStringLiteral("self.frame.size.height %1").arg(view->height()));
    if (application) {
        QFont printFont = savedFont;
        printFont.setPointSizeF(kPrintFontSize);
        application->setDefaultFontWhilePrinting(printFont);
        view->setFont(printFont);
    }

    const QSize savedSize = view->size();
    const bool headerShown = header && !header->isHidden();
    // The header takes its hinted height plus a gap of 4 from every page, but is painted without
    // the gap. Hinted at 24, it uses 28 units and the rows start at 28.
    const int headerHeight = headerShown ? header->sizeHint().height() + 4 : 0;
    // Wide enough for all columns together, so those scrolled out of sight are printed too.
    const int contentWidth = headerShown ? std::max(header->length(), view->viewport()->width())
                                         : view->viewport()->width();
    // At the scroll origin, viewport coordinates are content coordinates; the slices below depend
    // on that.
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
    view->doItemsLayout();
    const int rows = shownRows();
    // The first row's height stands for all rows. An empty list, or a view that gives no hint,
    // falls back to 21.
    int rowHeight = rows > 0 ? view->sizeHintForRow(0) : 0;
    if (rowHeight <= 0)
        rowHeight = int(kPrintRowHeight);
    const int contentHeight = rows * rowHeight;

    // The whole content at once, so each page is one slice of it.
    const int chromeWidth = view->width() - view->viewport()->width();
    // What surrounds the viewport (frame, header, scroll bars) is added to the content's size, so
    // that the viewport itself becomes large enough for every row.
    const int chromeHeight = view->height() - view->viewport()->height();
    view->resize(contentWidth + chromeWidth, contentHeight + chromeHeight + 21);
    view->doItemsLayout();

    const double rowsHeight = pageHeight - headerHeight;
    int pages = 0;
    double top = 0;
    // The test comes last, so an empty list still gives one page with its header.
    do {
        if (pages > 0)
            newPage();
        ++pages;
        // With 500 units for rows 21 high, the first page ends at 483 after 23 rows, and the
        // second runs from 483 to 966.
        double bottom = CBListPrinting::wholeRowsBottom(top, top + rowsHeight, rowHeight);
        // When not even one row fits, the bottom comes back equal to the top. The page is then cut
        // through the row, and the step of at least 1 keeps the loop moving on.
        if (bottom <= top)
            bottom = top + std::max(1.0, rowsHeight);
        if (headerShown)
            header->render(&painter, QPoint(0, 0), QRegion(0, 0, contentWidth, headerHeight - 4));
        // The last page's slice stops at the end of the content instead of the end of the page.
        const QRect slice(0, int(top), contentWidth, int(std::min<double>(bottom, contentHeight) - top));
        // The slice's top left corner is drawn at the target offset, so every slice lands right
        // below the header, wherever it lies in the content.
        if (!slice.isEmpty())
            view->viewport()->render(&painter, QPoint(0, headerHeight), QRegion(slice));
        top = bottom;
    } while (top < contentHeight);

    view->resize(savedSize);
    if (application)
        application->setDefaultFontWhilePrinting(savedFont);
    view->setFont(savedViewFont);
    CBDebugLog(QStringLiteral("self.frame.size.height %1").arg(view->height()));
    view->clearSelection();
    return pages;
}

// Prints at 60 per cent in landscape.
void printItemView(const std::function<int(QPainter&, double, const std::function<void()>&)>& paintPages,
                   QAbstractItemView* view, QPrinter& printer)
{
    // Set before the painter begins, so that the first page is landscape already.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer)) {
        CBDebugLog(QStringLiteral("The list could not be printed"));
        return;
    }
    // Turns view units into printer dots: the ratio of the resolutions keeps the size, and 0.6
    // shrinks it. A printer at 1200 dpi and a view at 96 give 0.6 * 12.5 = 7.5.
    const double scale = kPrintScale * printer.logicalDpiY() / std::max(1, view->logicalDpiY());
    painter.scale(scale, scale);
    // The page's height in view units, as the paging reckons in them: 9000 dots at a scale of 7.5
    // are 1200 units.
    const double pageHeight = printer.pageRect(QPrinter::DevicePixel).height() / scale;
    paintPages(painter, pageHeight, [&printer] { printer.newPage(); });
    painter.end();
}

} // namespace

// Counts the whole rows between the top and the proposed bottom and measures them down from the
// top. For top 0, proposal 100 and rows of 21, the quotient -4.76 is cut to -4 and the answer is
// 84. If less than one row fits, the answer is the top itself, which a paging loop has to catch.
double CBListPrinting::wholeRowsBottom(double top, double proposedBottom, double rowHeight)
{
    if (rowHeight <= 0)
        return proposedBottom;
    return top - std::trunc((top - proposedBottom) / rowHeight) * rowHeight;
}

// ---- CBOutlineMainList ----

CBOutlineMainList::CBOutlineMainList(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("listTableView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt then takes the first row's height for all rows, the same assumption the printing makes.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
}

CBOutlineMainList::~CBOutlineMainList() = default;

// Reckons with the fixed height of 21, not a measured one: from 42 with a proposal of 150, five
// rows fit and the page ends at 147.
double CBOutlineMainList::adjustPageHeightNew(double top, double proposedBottom, double limit)
{
    (void)limit;
    return CBListPrinting::wholeRowsBottom(top, proposedBottom, kPrintRowHeight);
}

int CBOutlineMainList::printPages(QPainter& painter, double pageHeight, const std::function<void()>& newPage)
{
    return paintItemViewPages(this, header(), [this] {
        int rows = 0;
        // indexBelow steps over shown rows only, so the children of collapsed folders are neither
        // counted nor given space on the pages.
        for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index))
            ++rows;
        return rows;
    }, painter, pageHeight, newPage);
}

void CBOutlineMainList::print(QPrinter& printer)
{
    printItemView([this](QPainter& painter, double height, const std::function<void()>& next) {
        return printPages(painter, height, next);
    }, this, printer);
}

bool CBOutlineMainList::event(QEvent* event)
{
    // Ctrl+F is the list's own key while it has the focus: it reaches keyPressEvent rather than
    // the menu item that shares it.
    if (event->type() == QEvent::ShortcutOverride && m_keyOwner && window() == m_keyOwner->ownerWindow()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is ignored, but a further modifier such as Shift leaves the key to the
        // menus.
        if (key->key() == Qt::Key_F && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    if (takesTabKey(this, event, m_keyOwner)) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QTreeView::event(event);
}

void CBOutlineMainList::keyPressEvent(QKeyEvent* event)
{
    if (handleListKey(this, event, m_keyOwner, m_searchQueue, m_editingListMode)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// A null text means that the row is no folder, while a folder without a title gives an empty,
// non-null one. The callers tell the two apart with isNull, so an isEmpty test there would lose
// untitled folders.
QString CBOutlineMainList::folderTitleAtIndex(const QModelIndex& index) const
{
    auto* treeModel = dynamic_cast<CBTreeItemModel*>(model());
    if (!treeModel || !index.isValid())
        return {};
    auto* folder = dynamic_cast<CBFolder*>(treeModel->objectAtIndex(index));
    if (!folder)
        return {};
    const QString title = folder->Title();
    return title.isNull() ? QStringLiteral("") : title;
}

// Climbs from the row to the nearest folder, which may be the row itself; invalid when there is
// none up to the top level.
QModelIndex CBOutlineMainList::getFolderNode(const QModelIndex& index) const
{
    for (QModelIndex node = index.siblingAtColumn(0); node.isValid(); node = node.parent())
        if (!folderTitleAtIndex(node).isNull())
            return node;
    return {};
}

void CBOutlineMainList::selectAll()
{
    if (!model() || !selectionModel())
        return;
    // The current row decides which folder is meant, or else the first selected row. With neither,
    // the index is invalid and the whole list is selected.
    const QModelIndex folder = getFolderNode(currentIndex().isValid() ? currentIndex()
                                             : selectionModel()->selectedRows().value(0));
    if (!folder.isValid()) {
        QTreeView::selectAll();
        return;
    }
    // The rows of the folder's children that are shown.
    QItemSelection rows;
    if (isExpanded(folder)) {
        const int count = model()->rowCount(folder);
        if (count > 0)
            rows.select(model()->index(0, 0, folder), model()->index(count - 1, model()->columnCount(folder) - 1, folder));
    }
    // For a collapsed or childless folder the selection is still empty here, so this just clears
    // what was selected before.
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Folders are remembered by title alone, so those sharing a title share one entry. While
// expandcurrentFolders holds the lock, the list it reads stays as it is.
void CBOutlineMainList::addExpandedFolder(const QString& title)
{
    if (m_lockedExpandedFolders || m_expandedFolders.contains(title))
        return;
    m_expandedFolders.append(title);
}

void CBOutlineMainList::removeExpandedFolder(const QString& title)
{
    if (m_lockedExpandedFolders)
        return;
    m_expandedFolders.removeOne(title);
}

// Goes through every folder below the index, also inside those left closed, so a remembered folder
// is already open when its parent is opened later. Rows that are not folders are passed over with
// all beneath them.
void CBOutlineMainList::expandIfNecessary(const QModelIndex& index)
{
    if (!model())
        return;
    const int count = model()->rowCount(index);
    for (int row = 0; row < count; ++row) {
        const QModelIndex child = model()->index(row, 0, index);
        const QString title = folderTitleAtIndex(child);
        if (title.isNull())
            continue;
        if (m_expandedFolders.contains(title))
            expand(child);
        expandIfNecessary(child);
    }
}

// Opens the first top-level row whenever it is a folder, remembered or not, then the remembered
// folders below it. Other top-level rows are left alone.
void CBOutlineMainList::expandcurrentFolders()
{
    if (!model())
        return;
    m_lockedExpandedFolders = true;
    const QModelIndex first = model()->index(0, 0);
    if (!folderTitleAtIndex(first).isNull()) {
        expand(first);
        expandIfNecessary(first);
    }
    m_lockedExpandedFolders = false;
}

// ---- CBTableView ----

CBTableView::CBTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Type-to-select.
    setTabKeyNavigation(false);
}

CBTableView::~CBTableView() = default;

bool CBTableView::event(QEvent* event)
{
    if (takesTabKey(this, event, m_keyOwner)) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QTableView::event(event);
}

void CBTableView::keyPressEvent(QKeyEvent* event)
{
    if (handleListKey(this, event, m_keyOwner, m_searchQueue, m_editingListMode)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// A click on an unselected row selects just that row before the menu opens; on a selected row the
// whole selection stays, so the menu can act on several rows.
void CBTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // Mouse context menus come through the viewport, in its coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && model() && selectionModel() && index.row() < model()->rowCount()
        && !selectionModel()->isRowSelected(index.row(), index.parent())) {
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without touching the selection just made.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // popup returns at once, so this handler has finished before an item is chosen.
    if (m_menu)
        m_menu->popup(event->globalPos());
    event->accept();
}

void CBTableView::deleteSelection()
{
    if (m_arrayController)
        m_arrayController->remove();
}

// Knows two selectors and answers false for others. Deleting also needs an array controller that
// can remove something at the moment.
bool CBTableView::validateCommand(const QString& selector) const
{
    if (selector == QLatin1String("delete:"))
        return m_arrayController && m_arrayController->canRemove();
    return selector == QLatin1String("selectAll:");
}

int CBTableView::printPages(QPainter& painter, double pageHeight, const std::function<void()>& newPage)
{
    return paintItemViewPages(this, horizontalHeader(), [this] { return model() ? model()->rowCount() : 0; }, painter,
                              pageHeight, newPage);
}

void CBTableView::print(QPrinter& printer)
{
    printItemView([this](QPainter& painter, double height, const std::function<void()>& next) {
        return printPages(painter, height, next);
    }, this, printer);
}

// ---- Dragging rows onto rows ----

void CBOutlineMainList::setDropHooks(DropHooks hooks)
{
    m_dropHooks = std::move(hooks);
    // willBegin alone switches dragging and dropping on or off together; hooks without it turn
    // both off.
    const bool on = bool(m_dropHooks.willBegin);
    setDragEnabled(on);
    setAcceptDrops(on);
    setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
}

// Answers the parent a drop would go into and, in childIndex, the place among its children; -1
// means onto the returned row itself.
QModelIndex CBOutlineMainList::proposedDropRow(const QPoint& position, int* childIndex) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        // Below the last row: after the top level's rows.
        *childIndex = model() ? model()->rowCount() : 0;
        return {};
    }
    const QRect rect = visualRect(index);
    // The edge strips are about a fifth of the row, between 2 and 12 units. In a row 22 high the
    // margin is 4: offsets 0 to 3 mean before the row, 18 to 21 after it, and 4 to 17 onto it.
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    if (position.y() - rect.top() < margin) {
        *childIndex = index.row();
        return index.parent();
    }
    if (rect.bottom() - position.y() < margin) {
        *childIndex = index.row() + 1;
        return index.parent();
    }
    *childIndex = -1;
    return index.siblingAtColumn(0);
}

void CBOutlineMainList::startDrag(Qt::DropActions supportedActions)
{
    if (!m_dropHooks.willBegin || !selectionModel()) {
        QTreeView::startDrag(supportedActions);
        return;
    }
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // In the order shown.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    // Called before the drag starts, since the rows travel by this hook and not in the drag's
    // data.
    m_dropHooks.willBegin(rows);
    auto* data = new QMimeData;
    // The data is empty: the format's presence is all that the enter, move and drop handlers look
    // for.
    data->setData(m_dropHooks.mimeType, QByteArray());
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt disposes of the drag itself after exec, so
    // neither is deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // Nothing here after the drop: it may have rebuilt every row.
}

void CBOutlineMainList::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_dropHooks.validate) {
        QTreeView::dragEnterEvent(event);
        return;
    }
    // Taken on entering; whether a row takes it is the moves' question.
    if (event->mimeData() && event->mimeData()->hasFormat(m_dropHooks.mimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CBOutlineMainList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_dropHooks.validate) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    if (!event->mimeData() || !event->mimeData()->hasFormat(m_dropHooks.mimeType)) {
        event->ignore();
        return;
    }
    int childIndex = -1;
    // Called for what it sets on the event; the row and the child index matter only on a drop.
    validateDrop(event, &childIndex);
}

// Moves and drops share this, so both are judged by the same rule. An invalid index comes back for
// a refusal but also for a permitted drop at the top level, so a caller must look at the event's
// acceptance, not at the index.
QModelIndex CBOutlineMainList::validateDrop(QDropEvent* event, int* childIndex)
{
    const QModelIndex proposed = proposedDropRow(event->position().toPoint(), childIndex);
    const auto action = Qt::DropAction(m_dropHooks.validate(proposed, *childIndex));
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return {};
    }
    // Followed by accept rather than acceptProposedAction, which would replace the hook's action
    // with the proposed one.
    event->setDropAction(action);
    event->accept();
    return proposed;
}

void CBOutlineMainList::dropEvent(QDropEvent* event)
{
    if (!m_dropHooks.validate || !m_dropHooks.accept) {
        QTreeView::dropEvent(event);
        return;
    }
    if (!event->mimeData() || !event->mimeData()->hasFormat(m_dropHooks.mimeType)) {
        event->ignore();
        return;
    }
    int childIndex = -1;
    const QModelIndex proposed = validateDrop(event, &childIndex);
    if (!event->isAccepted())
        return;
    // The drop rebuilds the list's rows: `proposed` is read here for the last time.
    if (!m_dropHooks.accept(proposed, childIndex))
        event->ignore();
}
