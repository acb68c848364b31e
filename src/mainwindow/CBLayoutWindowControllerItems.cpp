// The main window's item views (list, thumbnails, cover flow, cards), their one selection, the
// status line, the details timer and the cloud-sync button.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBCollectionView.h"
#include "mainwindow/CBCollectionViewItemMusic.h"
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBImageItemsModel.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>

namespace {

// How long the sync button may lag behind the changes it counts (milliseconds).
constexpr int kSyncButtonRefreshDelay = 50;

// Passes the list's key commands on to the window controller. connectSelection makes one and keeps
// it in m_listKeyOwner, while the list gets a bare pointer, so the object has to stay alive as
// long as the list may ask it something.
class CBListKeys : public CBListKeyOwner
{
public:
    explicit CBListKeys(CBLayoutWindowController* controller)
        : m_controller(controller)
    {
    }
    QWidget* ownerWindow() const override { return m_controller->window(); }
    void cancelCurrentEditingPopup() override { m_controller->cancelCurrentEditingPopup(); }
    void commitCurrentEditingPopup() override { m_controller->commitCurrentEditingPopup(); }
    void editSelectedRootItems() override { m_controller->editSelectedRootItems(m_controller); }
    void focusQuickSearchField() override { m_controller->focusSearchField(); }
    void selectRandom() override
    {
        // Random selection belongs to the document, so it is sent by selector name, with one empty
        // QVariant in the argument's place. With no document the key does nothing.
        if (CBObject* document = m_controller->document())
            document->performSelector(QStringLiteral("selectRandom:"), {QVariant()});
    }

private:
    CBLayoutWindowController* m_controller;
};

// Lets the controller decide row by row whether a rating can be changed. The cell argument is
// ignored, because the answer depends on the row and not on how it is drawn.
class CBRatingCells : public CBLevelIndicatorCellDelegate
{
public:
    explicit CBRatingCells(CBLayoutWindowController* controller)
        : m_controller(controller)
    {
    }
    bool levelIndicatorCellIsEditable(CBLevelIndicatorCell*, const QModelIndex& row) override
    {
        return m_controller->levelIndicatorCellIsEditable(row);
    }

private:
    CBLayoutWindowController* m_controller;
};

// Carries the card view's callbacks to the controller. They come through a delegate and not as Qt
// signals, so each is wrapped in CBRunGuarded here, as the signal handlers in connectSelection
// are.
class CBCardDelegate : public CBCollectionViewDelegate
{
public:
    explicit CBCardDelegate(CBLayoutWindowController* controller)
        : m_controller(controller)
    {
    }
    void collectionViewSelectionDidChange(CBCollectionView*) override
    {
        CBRunGuarded("cards", [this] { m_controller->collectionViewSelectionDidChange(); });
    }
    void collectionViewSelectionDoubleClick(CBCollectionView*) override
    {
        CBRunGuarded("cards", [this] { m_controller->collectionViewSelectionDoubleClick(); });
    }

private:
    CBLayoutWindowController* m_controller;
};

// Turns a selection of cells into ascending row numbers without duplicates. Rows 4 and 2 selected
// over three columns arrive as six indexes and leave as [2, 4]. Child rows are dropped, since
// their number counts within their parent and would be mistaken for a top-level row. Callers
// depend on the order: first() is the lowest row and last() the highest.
QList<int> sortedRows(const QModelIndexList& indexes)
{
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        if (!index.parent().isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// An item is replaced by its main parent. A folder, another kind of object or null comes back
// unchanged, so callers can pass whatever the selection holds.
CBObject* mainParentOf(CBObject* object)
{
    if (auto* item = dynamic_cast<CBItem*>(object))
        return item->mainParent();
    return object;
}

} // namespace

// ---- Views ----

CBOutlineMainList* CBLayoutWindowController::makeListView(QWidget* parent)
{
    auto* list = new CBOutlineMainList(parent);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setRootIsDecorated(true);
    // This has to come before the two header calls for the sort indicator and clickable sections:
    // QTreeView's setSortingEnabled also sets both of those, and with false it would switch them
    // off again. With sorting disabled, a click on a header does not make the view sort the model
    // by itself.
    list->setSortingEnabled(false);
    list->header()->setSectionsMovable(true);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(false);
    list->setIconSize(QSize(16, 16));
    // The text cells show the list font, as the main column's cell does.
    list->setFont(CBApplication::sharedApplication()->defaultFont());
    return list;
}

CBImageBrowserView* CBLayoutWindowController::makeThumbnailView(QWidget* parent)
{
    // Several thumbnails can be selected at once, unlike in the cover flow, which has one selected
    // index. Code that carries a selection from here to the cover flow therefore has to choose one
    // row, and takes the last.
    auto* view = new CBImageBrowserView(parent);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setImagePathColumn(0, CBImageItemsModel::PathRole);
    return view;
}

CBCoverFlowView* CBLayoutWindowController::makeCoverFlowView(QWidget* parent)
{
    auto* view = new CBCoverFlowView(parent);
    view->setImagePathColumn(0, CBImageItemsModel::PathRole);
    return view;
}

CBCollectionView* CBLayoutWindowController::makeCardView(QWidget* parent)
{
    auto* view = new CBCollectionView(parent);
    view->setItemFactory([] { return new CBCollectionViewItemMusic(); });
    return view;
}

// Thumbnails and cover flow share one model, so an index means the same object in both and can be
// handed from one to the other. Call it before connectSelection: setModel gives a Qt view a new
// selection model, and the thumbnail handler is connected to the one that exists at that moment.
void CBLayoutWindowController::attachImageModel()
{
    itemThumbnailImageBrowserView->setModel(m_imageModel.get());
    itemCoverFlowView->setModel(m_imageModel.get());
    itemThumbnailImageBrowserView->setIsMainBrowser(true);
    const auto showTableMenu = [this](const QPoint& globalPosition) { popUpTableMenu(globalPosition); };
    itemThumbnailImageBrowserView->setTableMenuHandler(showTableMenu);
    itemCoverFlowView->setContextMenuHandler(showTableMenu);
}

void CBLayoutWindowController::connectSelection()
{
    m_listModel = std::make_unique<CBTreeItemModel>(currentItemsTreeController.get(), QList<CBItemModelColumn>{});
    // Listed albums hold their titles alone: the rows shown are read a block at a time.
    m_listModel->setRowReadAhead([](const QList<CBObject*>& rows) {
        // Rows that are not managed objects are left out, as they have nothing to fetch. The
        // context of the first managed row serves the whole block, which presumes that the rows of
        // one list come from one context. With no managed row or no context, nothing is read
        // ahead.
        QList<CBManagedObject*> managed;
        managed.reserve(rows.size());
        for (CBObject* row : rows)
            if (auto* object = dynamic_cast<CBManagedObject*>(row))
                managed.append(object);
        if (!managed.isEmpty() && managed.first()->managedObjectContext())
            managed.first()->managedObjectContext()->prefetchObjects(managed);
    });
    // The model goes in before the adaptor and the connection below are made, because both take
    // the view's selection model and setModel replaces it. Setting another model later would leave
    // them tied to the old one.
    listTableView->setModel(m_listModel.get());
    m_listSelectionAdaptor = std::make_unique<CBSelectionModelAdaptor>(listTableView->selectionModel(), m_listModel.get());
    // The view is the context object of these connections, so they end when the view is destroyed.
    // The lambdas hold a plain pointer to the controller, which must still exist whenever a view
    // can emit.
    QObject::connect(listTableView->selectionModel(), &QItemSelectionModel::selectionChanged, listTableView,
                     [this] { CBRunGuarded("list selection", [this] { tableViewSelectionDidChange(); }); });
    QObject::connect(listTableView, &QTreeView::doubleClicked, listTableView,
                     [this](const QModelIndex& index) { CBRunGuarded("list double click", [&] { listDoubleClicked(index); }); });
    QObject::connect(itemThumbnailImageBrowserView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     itemThumbnailImageBrowserView,
                     [this] { CBRunGuarded("thumbnail selection", [this] { imageBrowserSelectionDidChange(); }); });
    QObject::connect(itemThumbnailImageBrowserView, &QListView::doubleClicked, itemThumbnailImageBrowserView, [this](const QModelIndex& index) {
        CBRunGuarded("thumbnail double click", [&] { imageBrowserCellWasDoubleClickedAtIndex(index.row()); });
    });
    itemCoverFlowView->setSelectionHandler(
        [this](int index) { CBRunGuarded("cover flow selection", [&] { imageFlowDidSelectItemAtIndex(index); }); });
    itemCoverFlowView->setDoubleClickHandler(
        [this](int index) { CBRunGuarded("cover flow double click", [&] { imageFlowCellWasDoubleClickedAtIndex(index); }); });
    // The controller owns the three helper objects through its unique pointers; the list and the
    // card view are given bare pointers. Replacing a helper means handing the new one to its view
    // as well.
    m_listKeyOwner = std::make_unique<CBListKeys>(this);
    listTableView->setKeyOwner(m_listKeyOwner.get());
    m_ratingCellDelegate = std::make_unique<CBRatingCells>(this);
    m_cardDelegate = std::make_unique<CBCardDelegate>(this);
    collectionView->setDelegate(m_cardDelegate.get());
    connectListColumns();
    listTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this point in viewport coordinates. Mapping it from the tree view
    // itself would place the menu too high by the height of the header.
    QObject::connect(listTableView, &QWidget::customContextMenuRequested, listTableView,
                     [this](const QPoint& point) { popUpTableMenu(listTableView->viewport()->mapToGlobal(point)); });
}

namespace {
// The positions of the selected objects among the top level: the image views' selection.
QList<int> topLevelSelection(CBTreeController* controller)
{
    // Uses the last step of each index path, so the paths [3], [1] and [3] give [1, 3]. Sorting
    // first is what lets std::unique remove the repeats, since it only compares neighbours. For a
    // deeper path such as [2, 5] the result is 5, the place within the parent.
    QList<int> rows;
    for (const CBIndexPath& path : controller->selectionIndexPaths())
        if (!path.isEmpty())
            rows.append(path.last());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
} // namespace

void CBLayoutWindowController::reloadImageViews()
{
    // The reload comes first, because the rows set below are checked against the model's new row
    // count. In the two-pane layout no selection is put back here: the images then show what a
    // folder holds, and their positions are not those of the controller's rows.
    m_imageModel->reload();
    // Reloaded views show the window's one selection.
    if (!is2Layout()) {
        const QList<int> rows = topLevelSelection(currentItemsTreeController.get());
        // Not a choice of the person's: no view passes it on.
        const int view = m_selectedItemView;
        // Each selection handler compares m_selectedItemView with its own number before it calls
        // updateItemViewsSelection. No view has the number -1, so the changes made until the old
        // value is restored end in those handlers. The restore must not be skipped, or the views
        // would stop passing on real choices.
        m_selectedItemView = -1;
        setViewSelection(itemThumbnailImageBrowserView, rows);
        if (!rows.isEmpty())
            itemCoverFlowView->setSelectedIndex(rows.last());
        m_selectedItemView = view;
    }
}

// ---- Content of the image views ----

QList<CBObject*> CBLayoutWindowController::getContentForImageViews()
{
    // In the one-pane layout the content is the top level of the tree in its arranged order, so
    // position i in the image views is top-level row i in the list. updateItemViewsSelection
    // relies on this when it copies row numbers between the views.
    if (!is2Layout()) {
        QList<CBObject*> content;
        CBTreeNode* root = currentItemsTreeController->arrangedObjects();
        const qsizetype count = root->childCount();
        content.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            content.append(root->childObject(i));
        return content;
    }
    // The filtered list is kept so that repeated calls do not filter the folder again. An empty
    // list means "not worked out yet", so a filter without hits is run anew on each call. The two
    // counting methods clear it first, which makes their count, and the content read after it,
    // fresh.
    if (alphabetClickedCurrentFolder) {
        if (!collectiblesForImagesAlphabetFilter.isEmpty())
            return collectiblesForImagesAlphabetFilter;
        QList<CBManagedObject*> items;
        for (CBObject* object : getCollectiblesFromFolder(alphabetClickedCurrentFolder))
            if (auto* managed = dynamic_cast<CBManagedObject*>(object))
                items.append(managed);
        const QList<CBManagedObject*> filtered = CBFolder::applyAlphabetFilter(items, false);
        collectiblesForImagesAlphabetFilter = QList<CBObject*>(filtered.begin(), filtered.end());
        return collectiblesForImagesAlphabetFilter;
    }
    // Without an alphabet folder the last selected object decides. If it is a folder, its
    // collectibles are shown; otherwise the nearest folder at or above the last selected node is
    // used, so choosing an item keeps the content of its surrounding folder. With no folder at all
    // the result is empty.
    CBObject* last = currentItemsTreeController->selectedObjects().isEmpty() ? nullptr : currentItemsTreeController->selectedObjects().last();
    CBFolder* folder = dynamic_cast<CBFolder*>(last);
    if (!folder) {
        const QList<CBTreeNode*> nodes = currentItemsTreeController->selectedNodes();
        folder = getFolder(nodes.isEmpty() ? nullptr : nodes.last());
    }
    return folder ? getCollectiblesFromFolder(folder) : QList<CBObject*>();
}

QList<CBObject*> CBLayoutWindowController::getRepresentedObjectsForImages()
{
    // Tree nodes stand for their objects; the content here is objects already.
    return getContentForImageViews();
}

CBObject* CBLayoutWindowController::getRepresentedObjectForImages(int index)
{
    // Looks in the model's present objects instead of working the content out again, so the index
    // matches what is on screen even if the selection has moved since the last reload. An index
    // outside the list gives null.
    const QList<CBObject*>& objects = m_imageModel->objects();
    return index >= 0 && index < objects.size() ? objects[index] : nullptr;
}

int CBLayoutWindowController::numberOfItemsInImageBrowser()
{
    if (is2Layout()) {
        if (alphabetClickedCurrentFolder)
            collectiblesForImagesAlphabetFilter.clear();
        return int(getContentForImageViews().size());
    }
    // In the one-pane layout the thumbnails count items only. The first object stands for the
    // whole list: if it is not a CBItem the answer is 0, whatever follows it. An empty list also
    // gives 0.
    const QList<CBObject*>& content = currentItemsTreeController->content();
    if (!content.isEmpty() && !dynamic_cast<CBItem*>(content.first()))
        return 0;
    return int(content.size());
}

int CBLayoutWindowController::numberOfItemsInImageFlow()
{
    // Clearing the kept filter result makes the next line filter the folder again. Unlike the
    // thumbnail count, this one does not look at the kind of the first object.
    if (is2Layout() && alphabetClickedCurrentFolder)
        collectiblesForImagesAlphabetFilter.clear();
    return int(getContentForImageViews().size());
}

void CBLayoutWindowController::updateCollectionView()
{
    // A view nobody sees is not refilled: the cards are filled when they are shown.
    if (m_selectedItemView != 3) {
        // The flag is the promise to fill later: setSelectedItemView sees it when it is called
        // with 3 and then runs fillCollectionView, which lowers it.
        m_cardsNeedReload = true;
        return;
    }
    fillCollectionView();
}

void CBLayoutWindowController::fillCollectionView()
{
    m_cardsNeedReload = false;
    collectionView->setContent(getRepresentedObjectsForImages());
    if (!is2Layout()) {
        // Two guards are needed here. The blocker silences the view's Qt signals, but the card
        // delegate is called directly and not through a signal; the -1 below makes
        // collectionViewSelectionDidChange ignore that call.
        const QSignalBlocker quiet(collectionView);
        const int view = m_selectedItemView;
        // Not a choice of the person's: the cards take the window's selection without passing it on.
        m_selectedItemView = -1;
        collectionView->setSelectionIndexes(topLevelSelection(currentItemsTreeController.get()));
        m_selectedItemView = view;
    }
}

// Starts at the node itself, so a folder's node yields that folder, then climbs towards the root.
// The climb ends at a node without an object. A null node gives null, which lets callers pass the
// last node of an empty selection.
CBFolder* CBLayoutWindowController::getFolder(CBTreeNode* node) const
{
    for (CBTreeNode* current = node; current && current->representedObject(); current = current->parentNode())
        if (auto* folder = dynamic_cast<CBFolder*>(current->representedObject()))
            return folder;
    return nullptr;
}

bool CBLayoutWindowController::isACollectible(CBObject* object) const
{
    return dynamic_cast<CBCollectible*>(object) != nullptr;
}

bool CBLayoutWindowController::isNoFolder()
{
    // Asked together with is2Layout, this tells whether the list's rows are folders. If they are,
    // row numbers of the image views must not be copied to the list.
    return getCurrentFolderStructure().isEmpty();
}

// ---- Selection ----

void CBLayoutWindowController::setViewSelection(QAbstractItemView* view, const QList<int>& rows)
{
    // Replaces the whole selection of a view. Rows outside the model are skipped, and an empty
    // list clears the selection. The change is announced like a user's, so callers that do not
    // want it passed on must guard against that first.
    QItemSelectionModel* selection = view->selectionModel();
    QAbstractItemModel* model = view->model();
    if (!selection || !model)
        return;
    QItemSelection wanted;
    // The range runs over the full width: with five columns it covers 0 to 4, with a single column
    // just 0. Negative or too large rows are left out, since the numbers may come from another
    // view with more rows.
    for (int row : rows)
        if (row >= 0 && row < model->rowCount())
            wanted.select(model->index(row, 0), model->index(row, qMax(0, model->columnCount() - 1)));
    selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty() && rows.last() >= 0 && rows.last() < model->rowCount()) {
        const QModelIndex last = model->index(rows.last(), 0);
        // NoUpdate moves the keyboard position without touching the selection. A selecting flag
        // here would reduce several selected rows to the last one.
        selection->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        view->scrollTo(last);
    }
}

// Answers for the image views only. The list has no case and gives an empty result, as does the
// temporary -1, so callers treat view 0 themselves before asking.
QList<int> CBLayoutWindowController::activeViewSelection() const
{
    switch (m_selectedItemView) {
    case 1:
        return sortedRows(itemThumbnailImageBrowserView->selectionModel()->selectedIndexes());
    case 2: {
        const int current = itemCoverFlowView->selectedIndex();
        return current >= 0 ? QList<int>{current} : QList<int>();
    }
    case 3:
        return collectionView->selectionIndexes();
    default:
        return {};
    }
}

// Makes the view in front the source and the others its copies. With the list in front the
// selection is read from the tree controller; with an image view in front its indexes are turned
// into objects and given to the controller. After that come the other views, the current folder,
// the status line and the details, which therefore already find the new selection.
void CBLayoutWindowController::updateItemViewsSelection()
{
    // An image view in front may hold an empty model while a reload is still due. Without filling
    // it here, the indexes below would find no objects to stand for.
    if (m_imageModel->objects().isEmpty() && !currentItemsTreeController->content().isEmpty() && imagesNeedReloadFlag
        && m_selectedItemView != 0)
        reloadImageViews();
    // A copy and not a reference, so the indexes read below keep pointing at the same objects even
    // if setting the controller's selection leads to a reload of the model.
    const QList<CBObject*> shown = m_imageModel->objects();
    const int view = m_selectedItemView;
    QList<int> indexes;
    QList<CBObject*> selected;
    if (view == 0) {
        // While the flag is up the selection is being set by code, as in selectItemByIdx, and is
        // not to be spread from here.
        if (disableTableViewSelectionChangeNotification)
            return;
        indexes = getSelectionIndex();
        for (CBObject* object : currentItemsTreeController->selectedObjects())
            selected.append(mainParentOf(object));
        if (is2Layout() && !indexes.isEmpty() && !currentItemsTreeController->selectionIndexPath().isEmpty()) {
            const QList<CBIndexPath> paths = currentItemsTreeController->selectionIndexPaths();
            // The images need a reload only when another folder's content is to be shown. Going
            // from [2, 0] to [2, 3] keeps the parent [2], so nothing is reloaded; going to [3, 1]
            // changes it. A selected folder always asks for a reload, because its own content is
            // shown although its parent may be the same. The path is passed by value, so removing
            // its last step leaves the original whole.
            const auto parentOf = [](CBIndexPath path) {
                if (!path.isEmpty())
                    path.removeLast();
                return path;
            };
            const QList<CBObject*> objects = currentItemsTreeController->selectedObjects();
            if (currentSelectedIndexPaths.isEmpty() || parentOf(currentSelectedIndexPaths.last()) != parentOf(paths.last())
                || dynamic_cast<CBFolder*>(objects.isEmpty() ? nullptr : objects.last()))
                imagesNeedReload();
            currentSelectedIndexPaths = paths;
        }
    } else {
        indexes = activeViewSelection();
        for (int index : indexes)
            if (index >= 0 && index < shown.size())
                selected.append(shown[index]);
    }

    if (view != 0) {
        disableTableViewSelectionChangeNotification = true;
        // Nothing selected in the image view clears the list too. Otherwise the rows are copied,
        // but only where list and images count the same objects, which is not so when the list
        // shows folders.
        if (indexes.isEmpty()) {
            listTableView->selectionModel()->clearSelection();
        } else if (!(is2Layout() && !isNoFolder())) {
            setViewSelection(listTableView, indexes);
        }
        disableTableViewSelectionChangeNotification = false;
        if (is2Layout() && !isNoFolder()) {
            // The list shows folders here: its rows stay as they are while the selection moves
            // to items inside them.
            QItemSelectionModel* rows = listTableView->selectionModel();
            // Taken before the controller gets its new selection, since that step can move the
            // list's rows.
            const QItemSelection kept = rows->selection();
            currentItemsTreeController->setSelectedObjects(selected);
            // Putting the rows back would otherwise announce a selection change and start the
            // list's handler. The blocker also keeps the news from the view itself, which is why
            // its viewport is told to repaint afterwards.
            const QSignalBlocker blocker(rows);
            rows->select(kept, QItemSelectionModel::ClearAndSelect);
            listTableView->viewport()->update();
        } else {
            currentItemsTreeController->setSelectedObjects(selected);
        }
    }
    if (view != 1)
        setViewSelection(itemThumbnailImageBrowserView, indexes);
    if (view != 2) {
        // The cover flow takes one index, the last. With nothing selected it stays where it is,
        // and an index its model does not have is skipped.
        if (!indexes.isEmpty() && indexes.last() < m_imageModel->rowCount())
            itemCoverFlowView->setSelectedIndex(indexes.last());
    }
    if (view != 3)
        collectionView->setSelectionIndexes(indexes);
    if (!indexes.isEmpty() && indexes.first() > 0)
        m_lastSelectedRowIndex = indexes.first();
    if (is2Layout()) {
        const QList<CBTreeNode*> nodes = currentItemsTreeController->selectedNodes();
        currentFolderFrom2Panels = getFolder(nodes.isEmpty() ? nullptr : nodes.last());
    }
    updateAlphabetClickedCurrentFolder();
    updateBottomTextField();

    CBObject* last = selected.isEmpty() ? nullptr : selected.last();
    if (is2Layout() && dynamic_cast<CBFolder*>(currentItemsTreeController->selectedObjects().isEmpty()
                                                   ? nullptr
                                                   : currentItemsTreeController->selectedObjects().last())) {
        if (!autoSwitchStatisticsButton->isChecked())
            setSelectedDetailView(1);
    } else if (!indexes.isEmpty() && last && isACollectible(last)) {
        // In the cover flow an item must stay selected for 860 ms before its details are asked
        // for; the details timer then adds its own 300 ms, so they appear after about 1160 ms.
        // From the other views only the 300 ms apply.
        scheduleDetails(view == 2 ? 860 : 0, last);
        if (!autoSwitchStatisticsButton->isChecked())
            setSelectedDetailView(0);
    }
}

void CBLayoutWindowController::scheduleDetails(int milliseconds, CBObject* collectible)
{
    if (milliseconds <= 0) {
        showDetailsForCollectible(collectible);
        return;
    }
    // The cover flow scrolls through its items: only the one still selected when the delay ends.
    m_detailsCollectible = collectible;
    // Earlier delays are not cancelled; the comparison makes them harmless. If A is chosen and
    // then B, the callback for A finds B in the field and does nothing. The pointer is compared
    // before it is used for anything else.
    afterDelay(milliseconds, [this, collectible] {
        if (m_detailsCollectible == collectible)
            showDetailsForCollectible(collectible);
    });
}

void CBLayoutWindowController::showDetailsForCollectible(CBObject* collectible)
{
    // Nowhere to show them before the window is built (an edit ending under a window not shown).
    if (!m_window)
        return;
    // The current collectible changes at once, while the panel follows when the timer fires. Code
    // running in between already sees the new item.
    setCurrentSelectedCollectible(collectible);
    // A page still rendering for the item shown before is not wanted any more.
    ++m_detailsRequest;
    CBObject* main = mainParentOf(collectible);
    m_detailsCollectible = main;
    if (!m_detailsTimer) {
        // The window owns the timer, which is found again by its object name; the field only
        // records that one was made. The name has to stay the same here, in the lookup below and
        // in invalidateDetailsViewTimer.
        auto* timer = new QTimer(m_window);
        timer->setObjectName(QStringLiteral("detailsViewTimer"));
        timer->setSingleShot(true);
        timer->setInterval(300);
        // The item is read when the timer fires and not when it is started, so the panel gets the
        // latest choice.
        QObject::connect(timer, &QTimer::timeout, timer, [this] {
            CBRunGuarded("details", [this] {
                timedUpdateInfoPanel(m_detailsCollectible);
            });
        });
        m_detailsTimer = 1;
    }
    // Starting a running QTimer begins its interval again. Moving through five rows at 100 ms each
    // therefore updates the panel once, 300 ms after the last row.
    if (auto* timer = m_window->findChild<QTimer*>(QStringLiteral("detailsViewTimer")))
        timer->start();
}

void CBLayoutWindowController::invalidateDetailsViewTimer()
{
    // The timer is stopped but kept, and the next call of showDetailsForCollectible starts it
    // again. A delay begun by scheduleDetails is separate and is not ended here.
    if (auto* timer = m_window ? m_window->findChild<QTimer*>(QStringLiteral("detailsViewTimer")) : nullptr)
        timer->stop();
}

void CBLayoutWindowController::expandListItem(CBObject* object)
{
    if (!object)
        return;
    // An object that is not in the tree has an empty path and is passed over.
    const CBIndexPath path = currentItemsTreeController->indexPathForObject(object);
    if (!path.isEmpty())
        listTableView->expand(m_listModel->indexForIndexPath(path));
}

void CBLayoutWindowController::tableViewSelectionDidChange()
{
    // A rating changes only with a click in a row that was already selected.
    tableViewSelectionIsChanging();
    // Only the view in front spreads its selection. updateItemViewsSelection writes to the other
    // views, whose handlers then find a number that is not theirs and stop; this is what keeps the
    // views from answering each other without end. The three handlers below follow the same rule.
    if (m_selectedItemView == 0)
        updateItemViewsSelection();
}

void CBLayoutWindowController::imageBrowserSelectionDidChange()
{
    if (m_selectedItemView == 1)
        updateItemViewsSelection();
}

void CBLayoutWindowController::imageFlowDidSelectItemAtIndex(int)
{
    if (m_selectedItemView == 2)
        updateItemViewsSelection();
}

void CBLayoutWindowController::collectionViewSelectionDidChange()
{
    if (m_selectedItemView == 3)
        updateItemViewsSelection();
}

QList<CBObject*> CBLayoutWindowController::getSelectedItems()
{
    QList<CBObject*> fromList;
    for (CBObject* object : currentItemsTreeController->selectedObjects())
        fromList.append(mainParentOf(object));
    if (m_selectedItemView == 0)
        return fromList;
    const QList<int> indexes = activeViewSelection();
    const QList<CBObject*>& shown = m_imageModel->objects();
    // Only the last index is tested, which covers the others as long as they ascend. If it lies
    // beyond the model, the views are out of step and the controller's selection is returned
    // whole, not a part of the indexes.
    if (indexes.isEmpty() || indexes.last() >= shown.size())
        return fromList;
    QList<CBObject*> answer;
    for (int index : indexes)
        answer.append(shown[index]);
    return answer;
}

QList<CBObject*> CBLayoutWindowController::selectedItems() const
{
    // Gives the controller's objects as they are. getSelectedItems differs in two ways: it
    // replaces items by their main parents and asks the image view in front first.
    return currentItemsTreeController->selectedObjects();
}

QList<CBObject*> CBLayoutWindowController::selectedMainItems()
{
    return currentItemsTreeController->selectedObjects();
}

QList<CBObject*> CBLayoutWindowController::allMainItems()
{
    // In the two-pane layout this is the content of the folder in use, not of the whole
    // collection.
    return getContentForImageViews();
}

void CBLayoutWindowController::selectAllItems()
{
    listTableView->selectAll();
}

void CBLayoutWindowController::selectItemByIdx(int index)
{
    // List and images are tested separately, because their row counts can differ when one shows
    // folders and the other what is in them. An index valid for only one of them moves just that
    // one.
    if (m_listModel->rowCount() > index && index >= 0) {
        setViewSelection(listTableView, {index});
        listTableView->scrollTo(m_listModel->index(index, 0));
    }
    if (index >= 0 && index < m_imageModel->rowCount()) {
        disableTableViewSelectionChangeNotification = true;
        setViewSelection(itemThumbnailImageBrowserView, {index});
        itemCoverFlowView->setSelectedIndex(index);
        disableTableViewSelectionChangeNotification = false;
    }
}

void CBLayoutWindowController::selectItem(CBObject* object)
{
    // Null means the first row. An object that is not in the tree changes nothing. For one inside
    // a folder, say at [4, 2], the list selects the nested row while the cover flow goes to 4, the
    // position of its top-level ancestor.
    int row = 0;
    if (object) {
        const CBIndexPath path = currentItemsTreeController->indexPathForObject(object);
        if (path.isEmpty())
            return;
        row = path.first();
        const QModelIndex index = m_listModel->indexForIndexPath(path);
        listTableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        listTableView->scrollTo(index);
    } else if (m_listModel->rowCount() > 0) {
        setViewSelection(listTableView, {0});
    }
    if (row < m_imageModel->rowCount())
        itemCoverFlowView->setSelectedIndex(row);
}

void CBLayoutWindowController::removeItem(CBObject* object)
{
    if (object)
        currentItemsTreeController->removeObject(object);
}

// ---- Double clicks ----

namespace {
bool doubleClickSelectsSubFolder()
{
    // Read anew at each double click, so a changed preference works at once. Any stored value
    // other than 2 means editing.
    return CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesWhenDoubleClickOnComic) == 2;
}
} // namespace

void CBLayoutWindowController::listDoubleClicked(const QModelIndex& index)
{
    // The row of the top-level object the clicked row lies in.
    QModelIndex top = index;
    // tableViewDidClick checks its row against the top level. A double click on the third child of
    // row 5 has row number 2, which would point at another object; climbing to the top gives 5.
    while (top.parent().isValid())
        top = top.parent();
    tableViewDidClick(top.row());
}

void CBLayoutWindowController::tableViewDidClick(int row)
{
    if (row < 0 || row >= currentItemsTreeController->content().size())
        return;
    // The object acted on is the last one selected. The row serves only for the range check and
    // for choosing a sub-folder.
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    CBObject* object = selected.isEmpty() ? nullptr : selected.last();
    if (currentSelectedFolder)
        expandTreeFolder(currentSelectedFolder);
    if (auto* folder = dynamic_cast<CBFolder*>(object)) {
        selectTreeFolder(folder);
    } else if (object && isACollectible(mainParentOf(object))) {
        // With this preference the row number picks the sub-folder: row 2 opens the third child
        // folder, and a row beyond the child folders opens nothing. Otherwise the edit screen
        // opens, unless the button for editing in the list is checked.
        if (doubleClickSelectsSubFolder()) {
            if (currentSelectedFolder && currentSelectedFolder->childFolders() && row < currentSelectedFolder->childFolders()->size())
                selectTreeFolder(currentSelectedFolder->childFolders()->at(row));
        } else if (!editInListButton || !editInListButton->isChecked()) {
            editSelectedRootItems(this);
        }
    }
}

// A double click in the thumbnails or the cover flow: a folder opens in the tree, an item opens
// the folder at its place where double clicks select sub-folders, else the edit screen.
void CBLayoutWindowController::imageDoubleClicked(CBObject* object, int index)
{
    if (currentSelectedFolder)
        expandTreeFolder(currentSelectedFolder);
    if (auto* folder = dynamic_cast<CBFolder*>(object)) {
        selectTreeFolder(folder);
    } else if (object && isACollectible(mainParentOf(object))) {
        if (doubleClickSelectsSubFolder()) {
            // The index is a place among the items shown and is used as a place among the child
            // folders, so it has to be checked against their number. The in-list editing button
            // plays no part here, as it does for the list.
            if (currentSelectedFolder && currentSelectedFolder->childFolders() && index >= 0
                && index < currentSelectedFolder->childFolders()->size())
                selectTreeFolder(currentSelectedFolder->childFolders()->at(index));
        } else {
            editSelectedRootItems(this);
        }
    }
}

void CBLayoutWindowController::imageBrowserCellWasDoubleClickedAtIndex(int index)
{
    // The click has already moved the selection, so the object comes from the controller. The
    // index is passed along only to choose a sub-folder.
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    CBObject* object = selected.isEmpty() ? nullptr : selected.last();
    imageDoubleClicked(object, index);
}

void CBLayoutWindowController::imageFlowCellWasDoubleClickedAtIndex(int index)
{
    CBObject* object = nullptr;
    // In two panes the object is looked up by its index in the shown collectibles and not taken
    // from the controller's selection. If the list is missing or the index lies outside it, the
    // object stays null and imageDoubleClicked does no more than expand the current folder.
    if (is2Layout()) {
        if (currentCollectiblesForImages && index >= 0 && index < currentCollectiblesForImages->size())
            object = currentCollectiblesForImages->at(index);
    } else {
        const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
        object = selected.isEmpty() ? nullptr : selected.last();
    }
    imageDoubleClicked(object, index);
}

void CBLayoutWindowController::collectionViewSelectionDoubleClick()
{
    editSelectedRootItems(this);
}

// ---- Item view, pane, thumbnail size ----


namespace {
// Shows `index` on a segmented control without running its action again.
void showSegmentQuietly(CBSegmentedControl* control, int index)
{
    if (!control || control->currentIndex() == index)
        return;
    const QSignalBlocker blocker(control);
    control->setCurrentIndex(index);
}
} // namespace

void CBLayoutWindowController::setSelectedItemView(int view)
{
    // Worked out before anything else, because the branch for the cards already writes
    // m_selectedItemView. Compared after that, a switch to the cards would look like no change,
    // and the preference, the stack and the buttons would not follow.
    const bool changed = view != m_selectedItemView;
    // Runs even if the view stays the same, so calling this with the current view carries out a
    // reload that is due. The cards show the same content, hence their flag is raised along with
    // it.
    if (view >= 1 && view <= 3 && imagesNeedReloadFlag) {
        CBDebugLog(QStringLiteral("reload COVERS"));
        reloadImageViews();
        m_cardsNeedReload = true;
        imagesNeedReloadFlag = false;
        setViewSelection(itemThumbnailImageBrowserView, topLevelSelection(currentItemsTreeController.get()));
        const CBIndexPath path = currentItemsTreeController->selectionIndexPath();
        if (!path.isEmpty() && path.last() < m_imageModel->rowCount())
            itemCoverFlowView->setSelectedIndex(path.last());
    }
    if (view == 3 && m_cardsNeedReload) {
        // fillCollectionView saves this number and puts it back, so it is set to 3 first and is 3
        // again afterwards.
        m_selectedItemView = 3;
        fillCollectionView();
    }
    if (!changed)
        return;
    m_selectedItemView = view;
    CBMainWindowSupport::setApplicationPreference(view, kPreferencesSelectedItemView, m_document);
    if (itemViews)
        itemViews->setCurrentIndex(qBound(0, view, 3));
    showSegmentQuietly(itemViewControl, view);
    if (slider)
        slider->setVisible(thumbSizeSliderVisible());
    if (columnFieldsButton)
        columnFieldsButton->setVisible(columnButtonVisible());
    // Brings the first selected top-level row into sight, but only in the thumbnails and the list;
    // the other two views are not scrolled here.
    const QList<int> rows = sortedRows(listTableView->selectionModel()->selectedIndexes());
    if (!rows.isEmpty()) {
        if (view == 1 && rows.first() < m_imageModel->rowCount())
            itemThumbnailImageBrowserView->scrollTo(m_imageModel->index(rows.first()));
        else if (view == 0)
            listTableView->scrollTo(m_listModel->index(rows.first(), 0));
    }
}

void CBLayoutWindowController::setSelectedDetailView(int view)
{
    if (view == m_selectedDetailView)
        return;
    m_selectedDetailView = view;
    CBMainWindowSupport::setApplicationPreference(view, kPreferencesSelectedDetailView, m_document);
    if (m_detailStack)
        m_detailStack->setCurrentIndex(qBound(0, view, 1));
    showSegmentQuietly(detailViewControl, view);
    // Statistics are built when their pane is first shown, not at each visit. They are built again
    // only after the flag has been lowered.
    if (view == 1 && !m_justBuiltNewStats) {
        buildStatistics();
        m_justBuiltNewStats = true;
    }
    afterDelay(2000, [this] { statisticsChartBarView->update(); });
}

void CBLayoutWindowController::setThumbnailCellSize()
{
    itemThumbnailImageBrowserView->setThumbnailSize(m_thumbnailSize);
    itemThumbnailImageBrowserView->setBgImageSize(m_thumbnailSize);
    // The size is a factor on an edge of 100, so 1.5 gives icons of 150. The view and the model
    // both have to be told, or the pictures and their cells would differ in size.
    m_imageModel->setIconEdge(qRound(100 * m_thumbnailSize));
}

void CBLayoutWindowController::setThumbnailSize(double size)
{
    // An unchanged size is skipped, except 1.0, which is always applied in full.
    if (size != 1.0 && size == m_thumbnailSize)
        return;
    CBMainWindowSupport::setApplicationPreference(size, kPreferencesThumbnailSize, m_document);
    m_thumbnailSize = size;
    // Before the window exists the size is only stored, in the preference and in the field that
    // setThumbnailCellSize reads.
    if (!m_window)
        return;
    setThumbnailCellSize();
    // The slider counts in percent: 0.75 stands at 75. The rounded values are compared, and the
    // blocker keeps the correction from being announced as a move of the slider.
    if (slider && slider->value() != qRound(size * 100)) {
        const QSignalBlocker blocker(slider);
        slider->setValue(qRound(size * 100));
    }
    itemThumbnailImageBrowserView->scrollToTop();
    itemThumbnailImageBrowserView->viewport()->update();
}

// ---- Status line ----

QString CBLayoutWindowController::keyPathForCollectibles() const
{
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    return delegate ? delegate->keyPathForCollectibles() : QString();
}

QString CBLayoutWindowController::collectiblesName() const
{
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    return delegate ? delegate->collectiblesName() : QString();
}

void CBLayoutWindowController::updateBottomTextField()
{
    if (!bottomTextField)
        return;
    // The line shows three counts from different sources: the root items of the ordered folder,
    // the selection, and what is listed. With 120 root items and 2 of a folder's 15 children
    // selected, it gives a total of 120 and "2 of 15".
    const int total = orderedFolder ? int(orderedFolder->rootItems().size()) : 0;
    const int selected = isImageViewActive() ? int(sortedRows(itemThumbnailImageBrowserView->selectionModel()->selectedIndexes()).size())
                                             : int(currentItemsTreeController->selectedObjects().size());
    int shown = int(currentItemsTreeController->content().size());
    // When the list shows folders its own row count says nothing about the items in view, so the
    // children of the folder around the last selected node are counted instead.
    if (is2Layout() && !isNoFolder()) {
        const QList<CBTreeNode*> nodes = currentItemsTreeController->selectedNodes();
        if (CBFolder* folder = getFolder(nodes.isEmpty() ? nullptr : nodes.last()))
            shown = folder->childrenCount();
    }
    bottomTextField->setText(QStringLiteral("Total: %1 %2      Selected: %3 of %4")
                                 .arg(total)
                                 .arg(keyPathForCollectibles())
                                 .arg(selected)
                                 .arg(shown));
}

// ---- Cloud-sync button ----

void CBLayoutWindowController::updateSyncStatus(CBObject* sender)
{
    updateSyncStatusTotalCloudItemsNotification(sender, false);
}

void CBLayoutWindowController::updateSyncStatusTotalCloudItemsNotification(CBObject*, bool notify)
{
    // Kept until the answer arrives, because the counting ends in a later call. returnSyncStatus
    // uses it once and lowers it.
    m_notifyTotalCloudItems = notify;
    // The cloud sync answers through "CBDeterminedSyncStatus"; without the cloud services (tests)
    // the cloud holds nothing we know of, and the local counts are all there is.
    if (CBCloudServices* cloud = CBCloudServices::installed()) {
        cloud->determineCloudSyncStatus(m_document, notify);
        return;
    }
    CBDebugLog(QStringLiteral("No cloud services: cloud counts are 0"));
    // The answer comes later, as the cloud's would: counting the local changes reads every album,
    // which the turn that opens a collection must not wait for.
    afterDelay(500, [this] { returnSyncStatus(1); });
}

void CBLayoutWindowController::returnSyncStatus(const QVariant& object)
{
    // A positive number asks for a full count from the document. Zero, or an empty QVariant, which
    // converts to 0, reports one more change and avoids reading the albums. After a count of 4
    // changes and 1 deletion, one such report makes 5 and 1, so 6 are waiting locally.
    if (object.toInt() > 0) {
        m_localChanges = m_document ? m_document->dirtyCollectiblesCount() : 0;
        m_localDeletions = m_document ? m_document->deletedCollectiblesCount() : 0;
    } else {
        m_localChanges += 1;
    }
    int cloudWaiting = 0;
    if (CBCloudServices* cloud = CBCloudServices::installed()) {
        const CBCloudSyncFigures figures = cloud->cloudSyncFigures(m_document);
        // A negative figure counts as nothing, so it cannot cancel local changes: 3 local changes
        // and a cloud figure of -1 still make 3.
        cloudWaiting = std::max(0, figures.cloudChanges) + std::max(0, figures.cloudDeletes);
    }
    m_syncStatusChangesWaiting = m_localChanges + m_localDeletions + cloudWaiting > 0;
    // Every album an add or an import marks posts one more change, an add queue's one a turn:
    // laying out the toolbar for each costs more than a queued add itself, so the button catches
    // up with all the changes of the last few turns at once, a moment later.
    if (!m_window) {
        refreshSyncStatusButton();
    } else if (!m_syncButtonRefreshPending) {
        // The delay is not restarted by later changes. Ten changes within 50 ms give one refresh,
        // which adds up the counters as they stand at that moment.
        m_syncButtonRefreshPending = true;
        afterDelay(kSyncButtonRefreshDelay, [this] { refreshSyncStatusButton(); });
    }
    if (m_notifyTotalCloudItems)
        offerDownloadFromCloud();
    m_notifyTotalCloudItems = false;
}

void CBLayoutWindowController::offerDownloadFromCloud()
{
    CBCloudServices* cloud = CBCloudServices::installed();
    CBEntityArrayController* albums = m_document ? m_document->allRootObjectsController() : nullptr;
    const int cloudItems = cloud ? cloud->cloudSyncFigures(m_document).cloudItems : 0;
    // The offer is made only when the cloud holds items and the local collection is empty. Without
    // cloud services the count is 0 and nobody is asked.
    if (cloudItems <= 0 || !albums || albums->arrangedObjectsCount() > 0)
        return;
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    const QString noun = delegate ? (cloudItems == 1 ? delegate->collectibleName() : delegate->collectiblesName()) : QString();
    CBAlert alert;
    alert.messageText = QStringLiteral("Download from TAV Cloud?");
    alert.informativeText = QStringLiteral("It looks like you have %1 %2 stored in your TAV Cloud. Would you like to "
                                           "download these to your local database now")
                                .arg(cloudItems)
                                .arg(noun.toLower());
    // The order matters: the answer is compared with the code of the first button, so "Yes" has to
    // stay first.
    alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    QWidget* parent = CBApplication::sharedApplication() ? CBApplication::sharedApplication()->mainWindow() : nullptr;
    CBModalRunner::shared().beginAlertSheet(alert, parent, [this](int code, bool) {
        if (code != CBAlertFirstButtonReturn)
            return;
        if (CBApplicationDelegate* owner = CBMainWindowSupport::applicationDelegate())
            owner->syncWithConnect(this);
    });
}

void CBLayoutWindowController::refreshSyncStatusButton()
{
    // Lowered before the early return for a missing button; if it stayed up, returnSyncStatus
    // would never schedule another refresh.
    m_syncButtonRefreshPending = false;
    // The cloud's figures as the cloud sync last worked them out (0 without it).
    CBCloudSyncFigures figures;
    if (CBCloudServices* cloud = CBCloudServices::installed())
        figures = cloud->cloudSyncFigures(m_document);
    // The cloud's figures are fetched again, as they may have changed during the delay. The sum
    // follows the same rule as in returnSyncStatus and has to stay in step with it. With 3
    // changes, 1 deletion, 2 cloud changes and -1 cloud deletes the button reads "Sync (6)".
    const int waiting = m_localChanges + m_localDeletions + std::max(0, figures.cloudChanges) + std::max(0, figures.cloudDeletes);
    if (!syncStatusButton)
        return;
    if (waiting > 0) {
        syncStatusButton->setToolTip(QStringLiteral("Changes are waiting to sync with TAV Cloud"));
        syncStatusButton->setIcon(toolbarIcon(QStringLiteral("cloud-sync-toolbar-zonder-pijlen-32")));
        syncStatusButton->setText(QStringLiteral("Sync (%1)").arg(waiting));
    } else {
        syncStatusButton->setToolTip(QStringLiteral("There are no changes to sync with TAV Cloud"));
        syncStatusButton->setIcon(toolbarIcon(QStringLiteral("connect")));
        syncStatusButton->setText(QStringLiteral("Sync"));
    }
}
