// The main window's folder pane: which group set is current, rebuilding the tree and restoring
// what the person had open and selected, selecting a folder (and what that does to the item
// views), the path bar, the collection-status filter, the folder order and the list's stored
// sort.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/CBString.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBFolderTreeDelegate.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBPathControl.h"
#include "mainwindow/CBStoredListSort.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "store/CBManagedObject.h"
#include "store/CBPredicate.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace {

CBUserDefaults& foldersPaneDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// A command of the application delegate's menus, reached by its selector while they are absent.
void performIfPresent(CBObject* receiver, const QString& selector, const QVariantList& arguments = {})
{
    if (receiver->respondsToSelector(selector))
        receiver->performSelector(selector, arguments);
    else
        CBDebugLog(QStringLiteral("%1 skipped: the application menus are not built").arg(selector));
}

// A QList of derived pointers does not convert to a QList of base pointers, so the elements are
// copied over one by one.
QList<CBObject*> objectsOf(const QList<CBManagedObject*>& items)
{
    QList<CBObject*> objects;
    objects.reserve(items.size());
    for (CBManagedObject* item : items)
        objects.append(item);
    return objects;
}

// A folder's items as the list's content. With no letter chosen they are the alphabet bar's list,
// in the same order: that list is taken itself, so a whole collection's (or an ended search's,
// kept for its return) is held once rather than twice.
QList<CBObject*> contentOf(const QList<CBManagedObject*>& items, const QList<CBObject*>& barItems)
{
    // The sizes are compared first because this form of std::equal reads as many bar items as
    // there are items, and would run past the end of a shorter bar list. Returning barItems shares
    // its storage, as QList copies are implicitly shared.
    if (items.size() == barItems.size()
        && std::equal(items.cbegin(), items.cend(), barItems.cbegin(),
                      [](CBManagedObject* item, CBObject* barItem) { return item == barItem; }))
        return barItems;
    return objectsOf(items);
}

// "{{x, y}, {w, h}}", the text form of a rectangle; false when the text is not one.
bool rectFromString(const QString& text, QRect& rect)
{
    // The pattern picks out the numbers and ignores what lies between them: "{{0, 120}, {800,
    // 600}}" gives 0, 120, 800 and 600.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(text); it.hasNext();)
        values.append(it.next().captured().toDouble());
    // Three numbers or five mean the text is not a rectangle. The caller's rect is then left as it
    // was.
    if (values.size() != 4)
        return false;
    // The conversion to int cuts off fractions, so 12.7 becomes 12.
    rect = QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
    return true;
}

} // namespace

// ---- Set-up ----

void CBLayoutWindowController::setupFolderPane()
{
    // An existing model means the pane is set up already. Returning here keeps a second call from
    // connecting the signals twice.
    if (!outlineView || folderTreeModel)
        return;
    folderTreeModel = new CBFolderTreeModel(outlineView);
    // Has to come before the selectionChanged connection below, because setModel gives the view a
    // new selection model.
    outlineView->setModel(folderTreeModel);
    outlineView->setItemDelegate(new CBFolderTreeDelegate(outlineView));
    outlineView->setHeaderHidden(true);
    outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    outlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The double-click action toggles the row itself.
    outlineView->setExpandsOnDoubleClick(false);
    outlineView->setUniformRowHeights(true);

    // Runs for expansions made by code as well as by hand. The first call builds the folder's
    // children, the second stores its identifier so that a later rebuild can open it again.
    QObject::connect(outlineView, &QTreeView::expanded, outlineView, [this](const QModelIndex& index) {
        CBFolder* folder = folderTreeModel->folderForIndex(index);
        sourceListItemWillExpand(folder);
        sourceListItemDidExpand(folder);
    });
    QObject::connect(outlineView, &QTreeView::collapsed, outlineView, [this](const QModelIndex& index) {
        CBFolder* folder = folderTreeModel->folderForIndex(index);
        // The root is a group that stays open.
        if (folder && folder == orderedFolder.get())
            outlineView->expand(index);
        else
            sourceListItemDidCollapse(folder);
    });
    // outlineViewDidReload raises handlingFolderSelection while it restores the selection, then
    // calls the handler once itself. Without the flag the same folder could be handled twice.
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, outlineView, [this] {
        if (!handlingFolderSelection)
            sourceListSelectionDidChange();
    });
    QObject::connect(outlineView, &QTreeView::doubleClicked, outlineView, [this] { outlineViewDidDoubleClicked(); });

    if (pathBarContainer && !treePathControl) {
        treePathControl = new CBPathControl(pathBarContainer);
        treePathControl->setObjectName(QStringLiteral("treePathControl"));
        if (pathBarContainer->layout())
            pathBarContainer->layout()->addWidget(treePathControl);
    }
    // Set outside the creation step, so a path control that existed before gets its action too.
    if (treePathControl)
        treePathControl->setAction([this](const QString& url) { didClickOnPathCell(url); });
    if (foldersAscButton)
        QObject::connect(foldersAscButton, &QToolButton::clicked, foldersAscButton, [this] { updateFoldersAsc(); });
}

// ---- Group sets and rebuilding ----

QString CBLayoutWindowController::outlineSelectedFolderKey(int treeType)
{
    return kPreferencesOutlineSelectedFolderFormat.arg(treeType);
}

QString CBLayoutWindowController::outlineExpandedFoldersKey(int treeType)
{
    return kPreferencesOutlineExpandedFoldersFormat.arg(treeType);
}

// Reads the preference and the stored sets anew on each call. The pointer returned belongs to
// currentFolderGroupSet, which the next call replaces, so it should not be kept across one.
CBFolderGroupSet* CBLayoutWindowController::getCurrentFolderGroup()
{
    const int tree = treeType();
    const QString uuid =
        CBMainWindowSupport::applicationPreference(kPreferencesCurrentFolderSetFormat.arg(tree), m_document)
            .toString();
    // Emptied before the lookup, so an unset or unknown identifier leaves no earlier set in place.
    currentFolderGroupSet.reset();
    if (uuid.isEmpty())
        return nullptr;
    // A missing or unreadable list answers no sets: no grouping.
    auto sets = CBFolderGroupSet::storedSets(CBFolderGroupSet::preferenceKeyForTreeType(tree), m_document);
    for (auto& set : sets)
        if (set && CBString::sameIdentifier(set->UUID(), uuid)) {
            // Moved out of the local list, which is destroyed on return while the chosen set has
            // to live on.
            currentFolderGroupSet = std::shared_ptr<CBFolderGroupSet>(std::move(set));
            break;
        }
    return currentFolderGroupSet.get();
}

QStringList CBLayoutWindowController::getCurrentFolderStructure()
{
    // An empty list means no grouping. reloadOutlineView turns it into an absent structure before
    // building.
    const CBFolderGroupSet* set = getCurrentFolderGroup();
    return set ? set->folderKeys() : QStringList();
}

std::unique_ptr<CBFolder> CBLayoutWindowController::getOrderedFolder(const std::optional<QStringList>& structure,
                                                                     bool showEmpty, bool alwaysBuild)
{
    // Null is a normal result here, and the code that follows a rebuild tests orderedFolder for
    // it. Otherwise the caller owns the new tree.
    if (!m_document) {
        CBDebugLog(QStringLiteral("No document: no folder tree"));
        return nullptr;
    }
    return CBFolder::newOrderedFolderWithManagedObjectContext(m_document->managedObjectContext(), structure, showEmpty,
                                                              alwaysBuild);
}

// Does the first half of a rebuild: it lets go of the old tree, builds or brings back the new one
// and hands it to the model. outlineViewDidReload does the second half, restoring expansion and
// selection, and normally follows on a later turn of the event loop.
void CBLayoutWindowController::reloadOutlineView()
{
    if (!isSpinning())
        startLoadingSpinner();
    bool hide = CBMainWindowSupport::applicationPreference(kPreferencesHideUserInfoView, m_document).toBool();
    // Asked only when the preference does not already hide the view: a collection with at least
    // one root object hides it as well.
    if (!hide && m_document && m_document->allRootObjectsController())
        hide = m_document->allRootObjectsController()->arrangedObjectsCount() > 0;
    hideUserInfoView(hide);

    sessionRestored = false;
    invalidateDetailsViewTimer();

    // Nothing may keep pointing into the tree about to go: the tree view, the two-panel list's
    // top node (whose children are the old tree's nodes), the folders remembered from it and a
    // drag's rows.
    forgetDrag();
    // The model drops its root while the nodes still exist. Freeing orderedFolder first would
    // leave the view's indexes pointing at freed folders.
    if (folderTreeModel)
        folderTreeModel->setRootFolder(nullptr);
    if (twoPanelRootFolder) {
        // The list is emptied before its top node is freed, for the same reason.
        if (currentItemsTreeController)
            currentItemsTreeController->setContent({});
        twoPanelRootFolder.reset();
    }
    currentSelectedFolder = nullptr;
    currentFolderFrom2Panels = nullptr;
    alphabetClickedCurrentFolder = nullptr;
    // A quick search narrowing the whole tree keeps it for the search's end; any other rebuild
    // is of another tree (grouping, letter, order, status) and forgets it.
    const QuickSearchStep step = std::exchange(m_quickSearchStep, QuickSearchStep::None);
    // The second test keeps the whole tree from being overwritten: if one is already kept, a
    // further Narrow would otherwise put a filtered tree in its place.
    if (step == QuickSearchStep::Narrow && !m_unfilteredFolder) {
        if (currentItemsTreeController)
            currentItemsTreeController->keepContentForLater();
        // The move leaves orderedFolder empty, so the reset below does not destroy the kept tree.
        m_unfilteredFolder = std::move(orderedFolder);
        m_unfilteredBarCollectibles = m_alphabetBarCollectibles;
        m_unfilteredLetters = {};
        // The letters worked out for the whole bar list are kept with it, because entries in
        // m_barLetters can be replaced during the search.
        for (const BarLetters& known : m_barLetters)
            if (known.items == m_alphabetBarCollectibles)
                m_unfilteredLetters = known;
    } else if (step == QuickSearchStep::None) {
        m_unfilteredFolder.reset();
        m_unfilteredBarCollectibles.clear();
        m_unfilteredLetters = {};
    }
    orderedFolder.reset();

    const QStringList structure = getCurrentFolderStructure();
    CBDebugLog(QStringLiteral("Structure: %1").arg(structure.join(QStringLiteral(", "))));

    QElapsedTimer clock;
    clock.start();
    // Brings back the kept tree without building. If none is kept, for instance after
    // forgetKeptViews, the other branch builds a new one.
    if (step == QuickSearchStep::Widen && m_unfilteredFolder) {
        orderedFolder = std::move(m_unfilteredFolder);
        m_alphabetBarCollectibles = std::exchange(m_unfilteredBarCollectibles, {});
        if (!m_unfilteredLetters.items.isEmpty()) {
            // The restored letters take the front slot and the present front entry moves to the
            // second, pushing out what was there.
            m_barLetters[1] = std::move(m_barLetters[0]);
            m_barLetters[0] = std::exchange(m_unfilteredLetters, {});
        }
    } else {
        // A search's items are among the kept whole tree's, which read them ahead.
        const bool searching = step == QuickSearchStep::Narrow || step == QuickSearchStep::Refine;
        // A named object, so it lives until the end of this block and covers the build on the next
        // line. It is given null when no search is running.
        const CBFolder::ItemsReadBy readBy(searching ? m_unfilteredFolder.get() : nullptr);
        orderedFolder = getOrderedFolder(structure.isEmpty() ? std::nullopt : std::optional<QStringList>(structure), true, false);
    }
    CBDebugLog(QStringLiteral("Generating folder took: %1 seconds").arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 5));

    saveSelectedTableViewIDs();
    if (folderTreeModel) {
        // The root may be null when no tree could be built. The model is then empty, and the
        // expansion below is skipped.
        folderTreeModel->setRootFolder(orderedFolder.get());
        if (outlineView && orderedFolder)
            outlineView->expand(folderTreeModel->indexForFolder(orderedFolder.get()));
    }
    // After the event that asked for the rebuild.
    if (!m_reloadFollowsAtOnce)
        afterDelay(0, [this] { outlineViewDidReload(); });
}

// Runs both halves in one call, for callers that need the new selection before they go on. The
// flag stops reloadOutlineView from also queuing the second half, and the scope guard lowers it
// however the function is left.
void CBLayoutWindowController::reloadOutlineViewAtOnce()
{
    m_reloadFollowsAtOnce = true;
    const auto done = qScopeGuard([this] { m_reloadFollowsAtOnce = false; });
    reloadOutlineView();
    outlineViewDidReload();
}

// Drops what is kept from before a search together with the remembered letters and arrangement. A
// search that ends after this gets a newly built tree.
void CBLayoutWindowController::forgetKeptViews()
{
    m_unfilteredFolder.reset();
    m_unfilteredBarCollectibles.clear();
    m_unfilteredLetters = {};
    for (BarLetters& known : m_barLetters)
        known = {};
    m_itemFirstLetters.clear();
    if (currentItemsTreeController)
        currentItemsTreeController->forgetPreviousArrangement();
}

void CBLayoutWindowController::outlineViewDidReload()
{
    // The call can come late from the queue, and the tree may be missing by then or may never have
    // been built.
    if (!orderedFolder || !folderTreeModel || !outlineView)
        return;
    m_reloadingOutline = true;
    const auto reloaded = qScopeGuard([this] { m_reloadingOutline = false; });
    const int tree = treeType();
    // Read before a row is selected, because sourceListSelectionDidChange writes to the same
    // preference.
    const QString selected = m_document ? m_document->preferenceForKey(outlineSelectedFolderKey(tree)).toString() : QString();

    // In the stored order; expanding them keeps the list as it is (each is in it already).
    const QVariant expanded = m_document ? m_document->preferenceForKey(outlineExpandedFoldersKey(tree)) : QVariant();
    for (const QVariant& entry : expanded.toList()) {
        const QString identifier = entry.toString();
        // An identifier that is not in this tree is logged and stays in the stored list, so the
        // folder opens again if it comes back.
        CBFolder* folder = orderedFolder->folderWithIdentifier(identifier);
        if (folder && expandTreeFolderRow(folder))
            CBDebugLog(QStringLiteral("Expanding: %1").arg(identifier));
        else
            CBDebugLog(QStringLiteral("Can't expand: %1").arg(identifier));
    }

    // Selecting a row would run the selection handler from inside the view's signal. The flag
    // holds that back until the explicit call below.
    handlingFolderSelection = true;
    if (!selected.isEmpty()) {
        if (CBFolder* folder = orderedFolder->folderWithIdentifier(selected))
            selectTreeFolder(folder);
    } else {
        selectTreeFolder(orderedFolder.get());
    }
    handlingFolderSelection = false;
    // Called even if the view's selection did not change, since the list still has to be filled
    // from the new tree. If the stored folder is gone, nothing is selected and this returns early.
    // The fallback to the root further down runs with the flag lowered and so triggers the handler
    // through the signal.
    sourceListSelectionDidChange();

    // Uses the rectangle's position and ignores its size. Lowering the flag afterwards makes this
    // happen once, so later rebuilds do not scroll the tree.
    if (shouldRestoreVisibleRect) {
        QRect rect;
        const QString text =
            CBMainWindowSupport::applicationPreference(kPreferencesOutlineViewVisibleRect, m_document).toString();
        if (!text.isEmpty() && rectFromString(text, rect)) {
            outlineView->horizontalScrollBar()->setValue(rect.x());
            outlineView->verticalScrollBar()->setValue(rect.y());
        }
        shouldRestoreVisibleRect = false;
    }

    // A stored selection that is gone leaves row 0.
    if (!selectedTreeFolder())
        selectTreeFolder(orderedFolder.get());

    if (shouldRenewSelection())
        afterDelay(10, [this] { updateSelection(); });
    afterDelay(10, [this] { restoreSelection(); });

    // Statistics are built only while detail view 1 is chosen. Otherwise the folder held for them
    // is released.
    if (selectedDetailView() == 1)
        buildStatistics();
    else
        statisticsFolder.reset();

    showOverdueLoans();
    sessionRestored = true;
    stopLoadingSpinner();
    updateAlphabetBar();
    stopLoadingSpinner();
}

void CBLayoutWindowController::updateSelection()
{
    // Row 0 doubles as "nothing to restore", so only an index above 0 is selected again. An index
    // past the end of the new list is invalid and selects nothing, but is cleared all the same.
    if (lastSelectedRowIndex() > 0 && listTableView && listTableView->model()) {
        const QModelIndex row = listTableView->model()->index(lastSelectedRowIndex(), 0);
        if (row.isValid())
            listTableView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        setLastSelectedRowIndex(0);
    }
    setShouldRenewSelection(false);
}

void CBLayoutWindowController::reloadListRows()
{
    if (listModel())
        listModel()->reloadData();
}

void CBLayoutWindowController::updateFoldersAsc()
{
    // Works out the new state, not the stored one: a stored 0 makes ascending true and stores 1,
    // and the next click stores 0 again.
    const bool ascending = foldersPaneDefaults().integerForKey(kPreferencesFoldersAsc) == 0;
    foldersPaneDefaults().setObject(ascending ? 1 : 0, kPreferencesFoldersAsc);
    if (foldersAscButton) {
        const QString image = ascending ? QStringLiteral("icon_sort_asc") : QStringLiteral("icon_sort_desc");
        foldersAscButton->setProperty("imageName", image);
        // The style's standard arrow stands in when no icon is found for the name.
        QIcon icon = CBFolderTreeModel::iconForImage(image);
        if (icon.isNull())
            icon = foldersAscButton->style()->standardIcon(ascending ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
        foldersAscButton->setIcon(icon);
    }
    reloadOutlineView();
}

void CBLayoutWindowController::setCollectionStatusGroup(int group)
{
    if (adoptCollectionStatusGroup(group))
        reloadOutlineView();
}

// Answers whether the status changed and leaves the rebuild to the caller. Choosing the current
// status again returns false, so setCollectionStatusGroup does not rebuild for nothing.
bool CBLayoutWindowController::adoptCollectionStatusGroup(int group)
{
    if (group == m_collectionStatusGroup)
        return false;
    m_collectionStatusGroup = group;
    CBMainWindowSupport::setApplicationPreference(group, kPreferencesCollectionStatusGroup, m_document);
    if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate())
        performIfPresent(delegate, QStringLiteral("setCollectionMenuSelectedState:"), {group});
    return true;
}

// ---- The list's stored sort ----

void CBLayoutWindowController::applyPrefsSorting()
{
    const QString keyPath =
        CBMainWindowSupport::applicationPreference(kPreferencesListTableSort, m_document).toString();
    const bool ascending =
        CBMainWindowSupport::applicationPreference(kPreferencesListTableSortAsc, m_document).toBool();
    const QString header =
        CBMainWindowSupport::applicationPreference(kPreferencesListTableSortHeader, m_document).toString();
    // A sort-field set sorts the list: nothing of ours to apply.
    if (keyPath.isEmpty() || keyPath == u"custom")
        return;
    // Stays empty when there is no registry, no stored header or no column under that key. The
    // order below is still built, without column details.
    std::optional<_CBTableColumnMetadata> record;
    if (const CBMetadataRegistry* registry = CBProduct::currentRegistry(); registry && !header.isEmpty()) {
        _CBTableColumnMetadata found = registry->tableColumnMetadataForKey(header);
        if (!found.columnKey.isEmpty())
            record = found;
    }
    CBSortDescriptor descriptor(keyPath, ascending);
    descriptor.setMissingValuesLast(true);
    // Items of equal value by identity, as the list's header sorts them.
    const CBSortDescriptor identity(QStringLiteral("UniqueID"), true);
    // With no list controller there is nothing to arrange yet, so the descriptors are handed over
    // without the special order for the list's top level.
    if (!currentItemsTreeController) {
        setListSortDescriptors({descriptor, identity});
        return;
    }
    // Opening the columns applies the stored sort, and the document asks for it right after: the
    // same order over the same list, which needs no second sort of every album.
    const QString applied = QStringLiteral("%1\n%2\n%3").arg(keyPath).arg(ascending ? 1 : 0).arg(header);
    // The second test matters when the list's sort has been cleared in the meantime: the key still
    // matches, but the sort has to be applied again.
    if (applied == m_appliedStoredSort && !m_listSortDescriptors.isEmpty())
        return;
    // The list's top level in the order that keeps folder rows and missing values in place;
    // folder rows of equal rank keep the tree's order. What lies below an item keeps its own.
    setListSortDescriptors({descriptor, identity},
                           CBStoredListSort::thenBy(CBStoredListSort::order(keyPath, ascending, record),
                                                    CBStoredListSort::byIdentity(CBOrderForSortDescriptors({identity}))));
    // Tells sourceListSelectionDidChange that this order reads the items' identities only as a
    // tie-breaker, so it can put off reading them until the list has been painted.
    m_listOrderReadsIdentities = true;
    if (m_window) {
        m_appliedStoredSort = applied;
        // Later values may have changed: the next turn sorts again.
        QTimer::singleShot(0, m_window.data(), [this, applied] {
            if (m_appliedStoredSort == applied)
                m_appliedStoredSort.clear();
        });
    }
}

// ---- Selecting a folder ----

CBFolder* CBLayoutWindowController::selectedTreeFolder() const
{
    if (!outlineView || !folderTreeModel || !outlineView->selectionModel())
        return nullptr;
    // The tree is in single-selection mode, so the first row is the whole selection.
    const QModelIndexList rows = outlineView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : folderTreeModel->folderForIndex(rows.first());
}

// False means that the arguments or views are missing, or that the model has no row for the
// folder. Unless handlingFolderSelection is raised, a changed selection runs
// sourceListSelectionDidChange before this returns.
bool CBLayoutWindowController::selectTreeFolder(CBFolder* folder)
{
    if (!folder || !folderTreeModel || !outlineView)
        return false;
    const QModelIndex index = folderTreeModel->revealFolder(folder);
    if (!index.isValid())
        return false;
    // Opens each folder above the row so that it can be seen. These expansions go through the
    // expanded signal, so they are remembered like those made by hand.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        outlineView->expand(above);
    outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    outlineView->scrollTo(index);
    return true;
}

void CBLayoutWindowController::expandTreeFolder(CBFolder* folder)
{
    expandTreeFolderRow(folder);
}

bool CBLayoutWindowController::expandTreeFolderRow(CBFolder* folder)
{
    if (!folder || !folderTreeModel || !outlineView)
        return false;
    const QModelIndex index = folderTreeModel->revealFolder(folder);
    if (!index.isValid())
        return false;
    // The children are built first, so they are there when the row opens.
    folderTreeModel->buildFolder(index);
    outlineView->expand(index);
    return true;
}

// Brings the rest of the window in line with the folder selected in the tree: it stores the
// selection, fills the list, and then updates the menus, image views, path bar and detail
// template. It can run once more from inside itself when a folder was picked in the two-panel
// list.
void CBLayoutWindowController::sourceListSelectionDidChange()
{
    // Comes before the folder test, so the collected image items are dropped even when nothing is
    // selected.
    imagesNeedReload();
    CBFolder* folder = selectedTreeFolder();
    if (!folder)
        return;
    startLoadingSpinner();
    folderTreeModel->buildFolder(folderTreeModel->indexForFolder(folder));
    // Nothing before the list's first paint reads the items' identity companions when the list
    // is an item list in the stored sort's order: they are read afterwards, for later sorts.
    const bool identitiesLater = m_listOrderReadsIdentities && currentItemsTreeController
                                 && (folder->isLeaf() || !is2Layout());
    // When identities are left out here, the callback below fetches them after the paint. It asks
    // currentSelectedFolder instead of capturing this folder, because a rebuild in between frees
    // the folder and sets that member to null.
    folder->readAheadForList(!identitiesLater);
    if (identitiesLater)
        afterPaintOf(listTableView ? listTableView->viewport() : nullptr, [this] {
            if (currentSelectedFolder)
                currentSelectedFolder->readAheadForList();
        });
    folderIdentifier = folder->identifier();
    saveSelectedTableViewIDs();
    currentSelectedFolder = folder;
    // A true answer from resort makes the model reload the folder's rows in the tree.
    if (folder->resort())
        folderTreeModel->reloadFolder(folder);
    // outlineViewDidReload reads this back, which is how the selection survives a rebuild.
    if (m_document)
        m_document->setPreference(folderIdentifier, outlineSelectedFolderKey(treeType()));

    CBTreeController* items = currentItemsTreeController.get();
    if (items) {
        if (folder->isLeaf() || !is2Layout()) {
            // The selection is carried across the change of content: noted here, cleared for the
            // swap, then set again on the new content.
            const QList<CBObject*> remembered = items->selectedObjects();
            items->setSelectionIndexPaths({});
            // The new content goes in before twoPanelRootFolder is released below, because the
            // list may still be showing that node until now.
            items->setContent(contentOf(folder->rootItems(), m_alphabetBarCollectibles));
            if (twoPanelRootFolder)
                forgetDrag();
            twoPanelRootFolder.reset();
            items->setSelectedObjects(remembered);
            // On the first fill after start-up the top row is selected whatever was remembered.
            // The flag is lowered here, so the matching step near the end of the method is left
            // for the other paths.
            if (isStartingUp) {
                items->setSelectionIndexPath(CBIndexPath{0});
                updateAlphabetClickedCurrentFolder();
                isStartingUp = false;
            }
        } else {
            // The list's old top node lives until the list lets go of it.
            const std::unique_ptr<CBFolder> previous = std::move(twoPanelRootFolder);
            forgetDrag();
            items->setContent(foldersOrCollectibles(folder));
            items->setSelectionIndexPaths(items->selectionIndexPaths());
            updateTableHeaders();
        }
    }

    // A folder without sub-folders can stand for a single item, which is then reported as
    // selected.
    if (!folder->hasSubFolders() && folder->theCollectible())
        outlineViewDidSelectCollectible(folder->theCollectible());

    updateCustomFoldersMenu();
    updateCustomSortMenu();
    updateCustomColumnFieldsMenu();

    if (selectedItemView() == 1 || selectedItemView() == 2)
        reloadImageViews();
    else if (selectedItemView() == 3)
        updateCollectionView();

    const QVariantList cells = folder->pathCells();
    if (treePathControl && !cells.isEmpty())
        treePathControl->setPathCells(cells);

    // If nothing carried over from the old content, the first item is selected so that the detail
    // view has something to show.
    if (items && items->selectedObjects().isEmpty())
        selectItemByIdx(0);
    updateBottomTextField();
    stopLoadingSpinner();
    updateShelf();

    // In a grouped two-panel layout the list's first row is the node foldersOrCollectibles made,
    // titled like the collection. It is opened so that the sub-folders show at once. The cast
    // gives null for a row that is not a folder.
    if (is2Layout() && !getCurrentFolderStructure().isEmpty() && items && m_document) {
        CBTreeNode* top = items->arrangedObjects();
        CBObject* first = top && top->childCount() > 0 ? top->childObject(0) : nullptr;
        if (auto* node = dynamic_cast<CBFolder*>(first); node && node->folderDisplayName() == m_document->theCollectionString())
            expandListItem(node);
    }

    if (m_autoSwitchStatisticsView)
        setSelectedDetailView(0);
    refreshTemplate();

    // The member is cleared before selecting, because selecting re-enters this method and a
    // pointer still set would select the same folder again.
    if (CBFolder* picked = currentFolderFrom2Panels) {
        justSelectedFolderFrom2Panels = true;
        currentFolderFrom2Panels = nullptr;
        // Selecting the row handles that selection in turn.
        selectTreeFolder(picked);
    }
    if (isStartingUp) {
        if (items)
            items->setSelectionIndexPath(CBIndexPath{0});
        updateAlphabetClickedCurrentFolder();
        isStartingUp = false;
    }
    if (listTableView)
        listTableView->expandcurrentFolders();
}

void CBLayoutWindowController::outlineViewDidDoubleClicked()
{
    if (!outlineView)
        return;
    const QModelIndex index = outlineView->currentIndex();
    if (!index.isValid())
        return;
    // Decides by the row's present state, and builds the children before opening, as
    // expandTreeFolderRow does.
    if (outlineView->isExpanded(index)) {
        outlineView->collapse(index);
    } else {
        folderTreeModel->buildFolder(index);
        outlineView->expand(index);
    }
}

void CBLayoutWindowController::didClickOnPathCell(const QString& url)
{
    if (!orderedFolder)
        return;
    // Null when the tree no longer holds the cell's folder, for instance after regrouping. The
    // click then does nothing.
    CBFolder* folder = orderedFolder->folderWithIdentifier(CBPathControl::identifierForURL(url));
    if (!folder)
        return;
    // In the two-panel layout the folder is selected in the list beside the tree, and the tree's
    // own selection is left alone here.
    if (is2Layout()) {
        if (currentItemsTreeController)
            currentItemsTreeController->setSelectedObjects({folder});
    } else {
        selectTreeFolder(folder);
    }
}

void CBLayoutWindowController::outlineViewDidSelectCollectible(CBObject*)
{
    CBDebugLog(QStringLiteral("OVERRIDE THIS!!!!"));
}

// ---- Expansion memory ----

void CBLayoutWindowController::sourceListItemWillExpand(CBFolder* folder)
{
    if (folder && folderTreeModel)
        folderTreeModel->buildFolder(folderTreeModel->indexForFolder(folder));
}

void CBLayoutWindowController::sourceListItemDidExpand(CBFolder* folder)
{
    // The root is always open: it is not remembered.
    if (folder && folder->parentFolder() && m_document) {
        const QString key = outlineExpandedFoldersKey(treeType());
        QVariantList stored = m_document->preferenceForKey(key).toList();
        const QString identifier = folder->identifier();
        // Keeps each identifier in the list once. It also means that reopening the stored folders
        // after a rebuild writes nothing.
        if (!stored.contains(QVariant(identifier))) {
            stored.append(identifier);
            m_document->setPreference(stored, key);
        }
    }
    if (outlineView)
        outlineView->viewport()->update();
}

void CBLayoutWindowController::sourceListItemDidCollapse(CBFolder* folder)
{
    if (!folder || !folder->parentFolder() || !m_document)
        return;
    const QString key = outlineExpandedFoldersKey(treeType());
    const QVariant stored = m_document->preferenceForKey(key);
    // With nothing stored there is nothing to remove, and returning avoids creating an empty list.
    if (!stored.isValid())
        return;
    QVariantList list = stored.toList();
    // Removes this folder alone. Folders below it keep their entries, so the next rebuild can
    // still open them.
    list.removeAll(QVariant(folder->identifier()));
    m_document->setPreference(list, key);
}

// ---- Items of the image views ----

void CBLayoutWindowController::imagesNeedReload()
{
    // currentCollectiblesForImages is an optional: unset means the items have to be collected
    // again, while an empty list is a result in itself.
    imagesNeedReloadFlag = true;
    currentCollectiblesForImages.reset();
}

QList<CBObject*> CBLayoutWindowController::getCollectiblesFromFolder(CBFolder* folder)
{
    // A filled cache is returned without looking at the folder argument. It is right only if
    // imagesNeedReload was called after the folder changed, as sourceListSelectionDidChange does
    // first.
    if (currentCollectiblesForImages && !currentCollectiblesForImages->isEmpty())
        return *currentCollectiblesForImages;
    const QString rootTitle = m_document ? m_document->theCollectionString() : QString();
    QVariantList items;
    // The root is recognised by its title. For the root, or without a folder, the items come from
    // the whole tree and the filter predicates are not applied here.
    if (folder && folder->folderDisplayName() != rootTitle) {
        // Reached only with an empty cache: for a sub-folder an empty list counts as the answer,
        // while the root's is collected afresh.
        if (currentCollectiblesForImages)
            return *currentCollectiblesForImages;
        QList<CBManagedObject*> filtered = folder->rootItems();
        // The predicates are applied one after another, so an item has to pass each of them. If
        // the first keeps 6 of 10 items, the second is asked about those 6.
        for (const auto& predicate : CBFolder::getFilterPredicates()) {
            QList<CBManagedObject*> kept;
            for (CBManagedObject* item : std::as_const(filtered))
                if (predicate->evaluateWithObject(CBVariant(item)))
                    kept.append(item);
            filtered = kept;
        }
        items = CBVariantList(filtered);
    } else if (orderedFolder) {
        items = CBVariantList(orderedFolder->allRootItems());
    }
    // Sorting works on variants, which is why the items are wrapped before this and unwrapped into
    // object pointers after it.
    CBSortDescriptor::sortList(items, getCurrentSortDescriptors());
    QList<CBObject*> objects;
    objects.reserve(items.size());
    for (const QVariant& item : std::as_const(items))
        if (CBObject* object = CBObjectFromVariant(item))
            objects.append(object);
    currentCollectiblesForImages = objects;
    return objects;
}

QList<CBObject*> CBLayoutWindowController::foldersOrCollectibles(CBFolder* folder)
{
    // In the single-list layout the content is plain items, and twoPanelRootFolder is not touched.
    if (!is2Layout())
        return getCollectiblesFromFolder(folder);
    if (!folder || !m_document)
        return {};
    // One node titled like the root, with the selected folder's sub-folders below it (they stay
    // the tree's nodes; this node only lists them).
    std::unique_ptr<CBFolder> top = CBFolder::createFolder(m_document->managedObjectContext());
    top->setFolderTitle(m_document->theCollectionString());
    top->setFolderID(0);
    top->setChildFolderList(folder->childFolders());
    // Assigning here would free an earlier top node that the list may still show.
    // sourceListSelectionDidChange therefore moves the old one out before calling and keeps it
    // until the list has its new content.
    twoPanelRootFolder = std::move(top);
    // The returned pointer belongs to twoPanelRootFolder and is valid until that member is reset
    // or replaced.
    return {twoPanelRootFolder.get()};
}
