#include "CBMainWindowFixture.h"

#include "mainwindow/CBCollectionView.h"
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBImageItemsModel.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBMusicFolder.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBSmallViews.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>

CB_REGISTER_CLASS(CBEditCountingDocument, CBMusicDocument)
{
    cls.addOperation(QStringLiteral("editSelectedRootItems:"), [](CBObject* o, const QVariantList&) {
        static_cast<CBEditCountingDocument*>(o)->editSelectedRootItems();
        return QVariant();
    });
}

namespace {

double firstRatio(const QSplitter* split)
{
    const int extent = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    const QList<int> sizes = split->sizes();
    return extent > 0 && !sizes.isEmpty() ? double(sizes.first()) / extent : 0.0;
}

} // namespace

class CBMainWindowTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        window->window()->resize(1200, 800);
        settle();
    }

    // The whole collection in the list: the tree's root folder selected.
    void showAllAlbums()
    {
        ASSERT_TRUE(window->orderedFolder);
        window->selectTreeFolder(window->orderedFolder.get());
        settle(20);
        ASSERT_EQ(window->getContentForImageViews(), albumsByTitle(document));
    }

    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// ---- Set-up ----

TEST_F(CBMainWindowTest, TheDocumentMakesTheMusicWindowWhichServesTheDelegate)
{
    EXPECT_EQ(document->windowControllerCount(), 1);
    EXPECT_EQ(delegate.mainWindowAccess(), static_cast<CBMainWindowAccess*>(window));
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindow(), window->window());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->document(), document);
    // Outlets carry their names.
    for (const char* name : {"bottomTextField", "folderSplitView", "detailSplitView", "outlineView", "listTableView",
                             "itemThumbnailImageBrowserView", "itemCoverFlowView", "collectionView", "itemViews",
                             "itemViewControl", "detailViewControl", "collectionStatusControl", "mainToolBar",
                             "statusBarLoadingSpinner", "userInfoImage", "layoutButton", "detailView"})
        EXPECT_TRUE(window->window()->findChild<QObject*>(QString::fromLatin1(name))) << name;
    document->close();
    EXPECT_EQ(delegate.mainWindowAccess(), nullptr);
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindow(), nullptr);
}

// ---- Layouts ----

TEST_F(CBMainWindowTest, EachLayoutPlacesThePanesInBothSplitViews)
{
    QWidget* tree = window->contentTreeView;
    QWidget* items = window->contentItemView;
    QWidget* details = window->contentDetailView;
    QWidget* inner = window->detailSplitView;
    const struct
    {
        int layout;
        Qt::Orientation innerOrientation;
        QWidget* innerFirst;
        QWidget* innerSecond;
        Qt::Orientation outerOrientation;
        QWidget* outerFirst;
        QWidget* outerSecond;
        bool twoPanel;
    } cases[] = {
        {0, Qt::Vertical, items, details, Qt::Horizontal, tree, inner, false},
        {1, Qt::Vertical, tree, items, Qt::Horizontal, inner, details, false},
        {2, Qt::Horizontal, tree, items, Qt::Horizontal, inner, details, false},
        {3, Qt::Vertical, tree, items, Qt::Vertical, inner, details, false},
        {4, Qt::Horizontal, tree, items, Qt::Vertical, inner, details, false},
        {5, Qt::Horizontal, tree, items, Qt::Horizontal, inner, details, true},
        {6, Qt::Horizontal, tree, items, Qt::Vertical, inner, details, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        window->switchLayout(c.layout);
        settle();
        EXPECT_EQ(window->layout(), c.layout);
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("kPreferencesWindowLayout")), c.layout);
        ASSERT_EQ(window->detailSplitView->count(), 2);
        ASSERT_EQ(window->folderSplitView->count(), 2);
        EXPECT_EQ(window->detailSplitView->orientation(), c.innerOrientation);
        EXPECT_EQ(window->detailSplitView->widget(0), c.innerFirst);
        EXPECT_EQ(window->detailSplitView->widget(1), c.innerSecond);
        EXPECT_EQ(window->folderSplitView->orientation(), c.outerOrientation);
        EXPECT_EQ(window->folderSplitView->widget(0), c.outerFirst);
        EXPECT_EQ(window->folderSplitView->widget(1), c.outerSecond);
        EXPECT_EQ(window->is2Layout(), c.twoPanel);
        EXPECT_EQ(window->innerDividerLocked(), c.twoPanel);
        if (c.twoPanel)
            EXPECT_EQ(window->detailSplitView->sizes().first(), 0) << "the folder pane is collapsed";
        else
            EXPECT_GT(window->detailSplitView->sizes().first(), 0);
    }
    for (int n : {-3, -1, 5, 6, 7, 100})
        EXPECT_EQ(CBLayoutWindowController::is2Layout(n), n == 5 || n == 6) << n;
}

TEST_F(CBMainWindowTest, TheNextLayoutCyclesThroughAllSevenAndBackToTheFirst)
{
    window->switchLayout(0);
    settle(30);
    QList<int> seen;
    for (int i = 0; i < 8; ++i) {
        window->switchLayout(-1);
        seen.append(window->layout());
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 0, 1}));
}

TEST_F(CBMainWindowTest, TheFolderPaneCollapsedInTwoPanelsComesBackAtItsEarlierRatio)
{
    window->switchLayout(2);
    settle();
    const int extent = window->detailSplitView->width();
    window->detailSplitView->setSizes({int(extent * 0.3), extent - int(extent * 0.3)});
    settle(20);
    window->switchLayout(5);
    settle();
    const QVariantMap stored = CBLayoutWindowController::layoutDict().value(QStringLiteral("2")).toMap();
    EXPECT_NEAR(stored.value(QStringLiteral("d")).toDouble(), 0.3, 0.02);
    EXPECT_EQ(CBLayoutWindowController::layoutDict().value(QStringLiteral("2_toggles")).toMap(),
              (QVariantMap{{QStringLiteral("d"), false}, {QStringLiteral("f"), false}}));
    EXPECT_EQ(window->detailSplitView->sizes().first(), 0);
    // Saving with the pane collapsed keeps the ratio it had before.
    window->saveLayout();
    window->switchLayout(2);
    settle();
    EXPECT_NEAR(firstRatio(window->detailSplitView), 0.3, 0.02);
    // Stored in the application preferences whole.
    const QVariantMap inPreferences = document->applicationPreferenceForKey(QStringLiteral("kPreferencesLayoutSizes")).toMap();
    EXPECT_NEAR(inPreferences.value(QStringLiteral("2")).toMap().value(QStringLiteral("d")).toDouble(), 0.3, 0.02);
}

TEST_F(CBMainWindowTest, HidingTheFolderPaneCollapsesItAlongItsSplitDirection)
{
    const struct
    {
        int layout;
        bool outer;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        window->switchLayout(c.layout);
        settle();
        window->autoShowFolders(false);
        QSplitter* holder = c.outer ? static_cast<QSplitter*>(window->folderSplitView) : window->detailSplitView;
        EXPECT_EQ(holder->widget(0), window->contentTreeView);
        EXPECT_EQ(holder->sizes().first(), 0);
        EXPECT_FALSE(window->shouldAutoShowFolders());
        window->autoShowFolders(true);
        settle();
        EXPECT_GT(holder->sizes().first(), 0);
    }
    window->switchLayout(5);
    settle();
    const QList<int> before = window->detailSplitView->sizes();
    window->autoShowFolders(true);
    settle();
    EXPECT_TRUE(window->shouldAutoShowFolders());
    EXPECT_EQ(window->detailSplitView->sizes(), before);
}

TEST_F(CBMainWindowTest, AfterAnUpgradeTheFirstTwoAdjustmentsOpenBothPanesAtHalfSize)
{
    window->switchLayout(0);
    settle();
    CBLayoutWindowController::layoutDict().insert(QStringLiteral("0"), QVariantMap{{QStringLiteral("d"), 0.7}, {QStringLiteral("f"), 0.2}});
    window->setAfterUpgradingNewMainScreenWithCol(true);
    for (int adjustment = 1; adjustment <= 3; ++adjustment) {
        SCOPED_TRACE(adjustment);
        window->adjustViews(0);
        settle(20);
        const double d = adjustment <= 2 ? 0.5 : 0.7;
        const double f = adjustment <= 2 ? 0.5 : 0.2;
        EXPECT_NEAR(firstRatio(window->detailSplitView), d, 0.02);
        EXPECT_NEAR(firstRatio(window->folderSplitView), f, 0.02);
        EXPECT_EQ(window->afterUpgradingNewMainScreenWithCol(), adjustment == 1);
    }
    EXPECT_TRUE(window->shouldAutoShowFolders());
}

// ---- Selection ----

TEST_F(CBMainWindowTest, SelectingThumbnailsSelectsTheListRowsTheTreeControllerAndTheStatusLine)
{
    showAllAlbums();
    window->setSelectedItemView(1);
    settle(20);
    const QList<CBObject*> albums = albumsByTitle(document);
    ASSERT_EQ(window->imageModel()->rowCount(), 5);
    const struct
    {
        QList<int> rows;
        QString status;
    } cases[] = {
        {{1, 3}, QStringLiteral("Total: 5 Albums      Selected: 2 of 5")},
        {{2}, QStringLiteral("Total: 5 Albums      Selected: 1 of 5")},
        {{}, QStringLiteral("Total: 5 Albums      Selected: 0 of 5")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        window->itemThumbnailImageBrowserView->setSelectionIndexes(c.rows);
        settle(10);
        QList<int> listRows;
        for (const QModelIndex& index : window->listTableView->selectionModel()->selectedRows())
            listRows.append(index.row());
        std::sort(listRows.begin(), listRows.end());
        EXPECT_EQ(listRows, c.rows);
        QList<CBObject*> expected;
        for (int row : c.rows)
            expected.append(albums[row]);
        EXPECT_EQ(window->itemsTreeController()->selectedObjects(), expected);
        EXPECT_EQ(window->getSelectedItems(), expected);
        EXPECT_EQ(window->bottomTextField->text(), c.status);
        EXPECT_EQ(window->collectionView->selectionIndexes(), c.rows);
    }
    // The first thumbnail leaves the row to restore as it was.
    window->itemThumbnailImageBrowserView->setSelectionIndexes({2});
    settle(10);
    EXPECT_EQ(window->lastSelectedRowIndex(), 2);
    window->itemThumbnailImageBrowserView->setSelectionIndexes({0});
    settle(10);
    EXPECT_EQ(window->lastSelectedRowIndex(), 2);
}

TEST_F(CBMainWindowTest, TheListSelectionReachesTheOtherViewsAndTheDetailsShowTheAlbum)
{
    showAllAlbums();
    window->setSelectedItemView(0);
    window->setSelectedItemView(2);
    window->setSelectedItemView(0);
    const QList<CBObject*> albums = albumsByTitle(document);
    window->listTableView->selectionModel()->select(window->listModel()->index(3, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle(20);
    EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{albums[3]});
    EXPECT_EQ(window->itemThumbnailImageBrowserView->selectionIndexes(), QList<int>{3});
    EXPECT_EQ(window->itemCoverFlowView->selectedIndex(), 3);
    EXPECT_EQ(window->currentSelectedCollectible(), albums[3]);
    EXPECT_EQ(window->bottomTextField->text(), QStringLiteral("Total: 5 Albums      Selected: 1 of 5"));
}

TEST_F(CBMainWindowTest, InTwoPanelsCoverFlowMovesTheTreeControllerButNotTheListRows)
{
    window->switchLayout(5);
    settle();
    // Two panels with folder levels: the list holds the genre folders under the collection node.
    std::unique_ptr<CBFolder> root = window->getOrderedFolder(QStringList{QStringLiteral("Genre")}, true, false);
    ASSERT_TRUE(root);
    window->itemsTreeController()->setContent({root.get()});
    CBFolder* rock = nullptr;
    for (CBFolder* genre : root->childFolders().value_or(QList<CBFolder*>()))
        if (genre->folderDisplayName() == QLatin1String("Rock"))
            rock = genre;
    ASSERT_TRUE(rock);
    window->itemsTreeController()->setSelectedObjects({rock});
    window->currentCollectiblesForImages = QList<CBObject*>(rock->rootItems().begin(), rock->rootItems().end());
    window->setSelectedItemView(2);
    settle(10);
    ASSERT_GE(window->imageModel()->rowCount(), 1);
    const QList<QModelIndex> rowsBefore = window->listTableView->selectionModel()->selectedRows();
    window->itemCoverFlowView->setSelectedIndex(0);
    window->imageFlowDidSelectItemAtIndex(0);
    settle(10);
    EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{window->imageModel()->objectAt(0)});
    EXPECT_EQ(window->listTableView->selectionModel()->selectedRows(), rowsBefore);
    window->itemsTreeController()->setContent({});
}

TEST_F(CBMainWindowTest, DoubleClicksEditTheSelectionWhereTheTableSays)
{
    showAllAlbums();
    auto* counting = dynamic_cast<CBEditCountingDocument*>(document);
    ASSERT_TRUE(counting);
    const struct
    {
        const char* name;
        int view;
        int whenDoubleClick;
        bool editingInList;
        int position;
        int edits;
    } cases[] = {
        {"list row", 0, 0, false, 1, 1},
        {"list row past the end", 0, 0, false, 5, 0},
        {"list row below 0", 0, 0, false, -1, 0},
        {"list while editing in the list", 0, 0, true, 1, 0},
        {"thumbnail", 1, 0, false, 1, 1},
        {"thumbnail, sub-folder choice, no such sub-folder", 1, 2, false, 7, 0},
        {"cover flow", 2, 0, false, 1, 1},
        {"cards", 3, 0, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.whenDoubleClick, QStringLiteral("kPreferencesWhenDoubleClickOnComic"));
        window->editInListButton = nullptr;
        QPushButton editButton;
        editButton.setCheckable(true);
        editButton.setChecked(c.editingInList);
        window->editInListButton = &editButton;
        window->itemsTreeController()->setSelectionIndexPath({1});
        counting->edits = 0;
        switch (c.view) {
        case 0:
            window->tableViewDidClick(c.position);
            break;
        case 1:
            window->imageBrowserCellWasDoubleClickedAtIndex(c.position);
            break;
        case 2:
            window->imageFlowCellWasDoubleClickedAtIndex(c.position);
            break;
        default:
            window->collectionViewSelectionDoubleClick();
        }
        EXPECT_EQ(counting->edits, c.edits);
        window->editInListButton = nullptr;
    }
    // With the sub-folder choice, the fifth item's double click selects the fifth genre folder.
    defaults().setObject(2, QStringLiteral("kPreferencesWhenDoubleClickOnComic"));
    window->itemsTreeController()->setSelectionIndexPath({1});
    counting->edits = 0;
    window->imageBrowserCellWasDoubleClickedAtIndex(4);
    settle(20);
    EXPECT_EQ(counting->edits, 0);
    ASSERT_TRUE(window->selectedTreeFolder());
    EXPECT_EQ(window->selectedTreeFolder()->folderDisplayName(), QStringLiteral("Rock"));
}

// ---- Columns ----

class CBMainWindowColumnsTest : public CBMainWindowTest
{
protected:
    void useColumns(const QStringList& keys)
    {
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(QStringLiteral("Test"));
        set->setColumnSetType(1);
        for (const QString& key : keys)
            set->addColumn(CBTableColumn::tableColumnWithKey(key, true, true));
        set->saveSetInDocument(document);
        document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentColumnSet());
        window->removeAllColumnsFromListTable();
        window->addColumnsToListTable();
    }
};

TEST_F(CBMainWindowColumnsTest, TheDefaultSetGivesTitleArtistYearFormatAndRatingSortedByTitle)
{
    EXPECT_EQ(window->listColumnKeys(),
              (QStringList{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("ReleaseYear"), QStringLiteral("Format"),
                           QStringLiteral("Rating")}));
    ASSERT_FALSE(window->listSortDescriptors().isEmpty());
    EXPECT_EQ(window->listSortDescriptors().first().key(), QStringLiteral("titleForSorting"));
    EXPECT_TRUE(window->listSortDescriptors().first().ascending());
    EXPECT_TRUE(window->listTableView->header()->isSortIndicatorShown());
    EXPECT_EQ(window->listTableView->header()->sortIndicatorSection(), 0);
    // The outline column draws the items' main content.
    EXPECT_TRUE(dynamic_cast<CBMainViewCell*>(window->listTableView->itemDelegateForColumn(0)));
    EXPECT_TRUE(dynamic_cast<CBLevelIndicatorCell*>(window->listTableView->itemDelegateForColumn(4)));
    EXPECT_TRUE(dynamic_cast<CBPaddedTextCell*>(window->listTableView->itemDelegateForColumn(1)));
}

TEST_F(CBMainWindowColumnsTest, SkippedKeysLeaveTheOtherKeyAsTheOutlineColumn)
{
    const struct
    {
        QStringList keys;
        int counters;
        QStringList shown;
    } cases[] = {
        {{QStringLiteral("FolderCount"), QStringLiteral("Artist")}, 0, {QStringLiteral("Artist")}},
        {{QStringLiteral("FolderCount"), QStringLiteral("Artist")}, 1, {QStringLiteral("FolderCount"), QStringLiteral("Artist")}},
        {{QStringLiteral("NoSuchColumn"), QStringLiteral("ReleaseYear")}, 0, {QStringLiteral("ReleaseYear")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.join(QLatin1Char(',')).toStdString());
        defaults().setObject(c.counters, QStringLiteral("kPreferencesCounterInTreeFolders"));
        useColumns(c.keys);
        EXPECT_EQ(window->listColumnKeys(), c.shown);
        EXPECT_EQ(window->listModel()->columnCount(), c.shown.size());
        EXPECT_TRUE(dynamic_cast<CBMainViewCell*>(window->listTableView->itemDelegateForColumn(0)));
    }
}

TEST_F(CBMainWindowColumnsTest, EqualMinimumAndMaximumWidthsFixTheWidth)
{
    useColumns({QStringLiteral("Title"), QStringLiteral("Rating"), QStringLiteral("Artist")});
    QHeaderView* header = window->listTableView->header();
    // The rating record's minimum and maximum are both 130.
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionSize(1), 130);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Interactive);
    header->resizeSection(1, 60);
    EXPECT_EQ(header->sectionSize(1), 130);
}

// ---- Notices ----

TEST_F(CBMainWindowTest, TheOverdueNoticeShowsOncePerWindowAndStoresTheAnswer)
{
    const struct
    {
        const char* name;
        bool tick;
        bool commit;
        bool notifyAfter;
    } cases[] = {
        {"ticked, OK", true, true, false},
        {"unticked, OK", false, true, true},
        {"unticked, Cancel", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->setApplicationPreference(true, QStringLiteral("kPreferencesNotifyOverdueLoans"));
        ASSERT_TRUE(window->hasOverdueLoans());
        window->awakeFromNib();
        QString title;
        CBModalRunner::shared().answerWindow([&](QWidget* shown) {
            title = shown->windowTitle();
            shown->findChild<QCheckBox*>(QStringLiteral("checkboxButton"))->setChecked(c.tick);
            const QString button = c.commit ? QStringLiteral("OK") : QStringLiteral("Cancel");
            for (QPushButton* push : shown->findChildren<QPushButton*>())
                if (push->text() == button)
                    push->click();
            return c.commit ? 1 : 0;
        });
        window->showOverdueLoans();
        EXPECT_EQ(title, QStringLiteral("Overdue Loans"));
        EXPECT_EQ(document->applicationPreferenceForKey(QStringLiteral("kPreferencesNotifyOverdueLoans")).toBool(), c.notifyAfter);
        // Once per window, whatever the preference says now.
        document->setApplicationPreference(true, QStringLiteral("kPreferencesNotifyOverdueLoans"));
        const int waits = int(CBModalRunner::shared().waits().size());
        window->showOverdueLoans();
        EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
    }
    // Considered at the first rebuild even when switched off then: switching it on later shows nothing.
    document->setApplicationPreference(false, QStringLiteral("kPreferencesNotifyOverdueLoans"));
    window->awakeFromNib();
    window->showOverdueLoans();
    document->setApplicationPreference(true, QStringLiteral("kPreferencesNotifyOverdueLoans"));
    const int waits = int(CBModalRunner::shared().waits().size());
    window->showOverdueLoans();
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
}

TEST_F(CBMainWindowTest, ThePhoneScannerIconFollowsTheLinkStatus)
{
    const QString ready = QStringLiteral("TAV Pello is ready to use");
    const QString half = QStringLiteral("Connected to Pello Server");
    const QString none = QStringLiteral("Connect to TAV Pello");
    const struct
    {
        int status;
        QString tip;
    } cases[] = {{1, ready}, {4, ready}, {3, half}, {5, half}, {0, none}, {1, ready}, {2, none}, {-7, none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        window->pelloScannerChangeStatus(c.status);
        EXPECT_EQ(window->pelloToolbarItem->toolTip(), c.tip);
    }
}

TEST_F(CBMainWindowTest, TheSpinnerCountsItsStartsAndTheBannerTakes192Points)
{
    window->startLoadingSpinner();
    window->startLoadingSpinner();
    window->stopLoadingSpinner();
    EXPECT_TRUE(window->isSpinning());
    EXPECT_FALSE(window->statusBarLoadingSpinner->isHidden());
    window->stopLoadingSpinner();
    window->stopLoadingSpinner();
    EXPECT_FALSE(window->isSpinning());
    EXPECT_TRUE(window->statusBarLoadingSpinner->isHidden());

    window->hideUserInfoView(false);
    settle(20);
    EXPECT_FALSE(window->userInfoViewHidden());
    EXPECT_EQ(window->userInfoImage->height(), 192);
    window->hideUserInfoView(true);
    EXPECT_TRUE(window->userInfoViewHidden());
    // Closed by the user: it stays away.
    document->setApplicationPreference(true, QStringLiteral("kPreferencesHideUserInfoView"));
    window->hideUserInfoView(false);
    EXPECT_TRUE(window->userInfoViewHidden());
}

TEST_F(CBMainWindowTest, TheCloudButtonCountsLocalChanges)
{
    window->returnSyncStatus(1);
    EXPECT_FALSE(window->syncStatusChangesWaiting());
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("There are no changes to sync with TAV Cloud"));
    window->returnSyncStatus(0);
    EXPECT_EQ(window->localSyncChanges(), 1);
    EXPECT_TRUE(window->syncStatusChangesWaiting());
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("Changes are waiting to sync with TAV Cloud"));
    document->addDeletedCollectible(QStringLiteral("gone-1"));
    window->returnSyncStatus(1);
    EXPECT_EQ(window->localSyncChanges(), document->dirtyCollectiblesCount());
    EXPECT_TRUE(window->syncStatusChangesWaiting());
}

TEST_F(CBMainWindowTest, ToolbarItemsOfAbsentCommandsAreDisabledAndTheListPrintsToPDF)
{
    for (const char* identifier : {"addAutomatically", "editItem", "removeItem", "editMultiple", "loanItem", "cloudSyncStatus"}) {
        QAction* item = window->toolbarItem(QString::fromLatin1(identifier));
        ASSERT_TRUE(item) << identifier;
        EXPECT_TRUE(item->isVisible()) << identifier;
    }
    // The test document edits; nothing else of these exists yet.
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("editMultiple"))->isEnabled());
    EXPECT_FALSE(window->toolbarItem(QStringLiteral("removeItem"))->isEnabled());
    EXPECT_FALSE(window->toolbarItem(QStringLiteral("loanManager"))->isEnabled());
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("toolbarPrintItem"))->isEnabled());
    window->setToolbarItemVisible(QStringLiteral("loanItem"), false);
    const QStringList hidden = defaults().objectForKey(QStringLiteral("kPreferencesToolbarHiddenItems")).toStringList();
    EXPECT_TRUE(hidden.contains(QStringLiteral("loanItem")));
    EXPECT_FALSE(hidden.contains(QStringLiteral("editItem")));

    showAllAlbums();
    const QString pdf = folder.filePath(QStringLiteral("list.pdf"));
    ASSERT_TRUE(window->printDocument(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "%PDF");
}
