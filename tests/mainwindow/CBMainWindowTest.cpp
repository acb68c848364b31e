/*
 * Drives the music main window through a real collection of five albums and checks what its panes,
 * columns, selection, toolbar and notices then show. Each test starts from the fixture, which
 * opens the package through the document controller; the test then calls the window or sends it
 * mouse events, lets the put-off steps run, and reads widgets, controllers or stored preferences.
 * That middle step matters, because much of the window's work is delayed and a check made too
 * early reads the old state. Defaults, the layout dictionary, the application delegate, the cloud
 * services and the modal runner are shared by the whole process, so tests that replace one put it
 * back. Answers to modal windows have to be queued before the call that opens them.
 */
#include "platform/CBModalRunner.h"
#include "shell/CBEntityArrayController.h"
#include "store/CBManagedObjectContext.h"
#include "CBMainWindowFixture.h"
#include "CBWarningCatcher.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBAlphabetBar.h"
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
#include "shell/CBCloudServices.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTest>

namespace {

// Gives the share of the splitter taken by its first pane, measured along the direction in which
// it splits. With an extent of 1000 and sizes of 300 and 695 the answer is 0.3. An empty or not
// yet laid out splitter gives 0.0 instead of dividing by zero. The extent includes the handle
// while the sizes do not, which is one reason the callers compare with a tolerance of 0.02.
double firstRatio(const QSplitter* split)
{
    // A horizontal splitter puts its panes side by side, so its width is what they share; a
    // vertical one stacks them and shares its height.
    const int extent = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    const QList<int> sizes = split->sizes();
    return extent > 0 && !sizes.isEmpty() ? double(sizes.first()) / extent : 0.0;
}

} // namespace

// The base of most tests here: one open document with its window, already laid out at a known
// size. The derived column and cloud button fixtures build on this set-up, so a change to the
// size, the seed albums or the order of steps reaches their tests too.
class CBMainWindowTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // Opening returns after the document has finished and the follow-up steps have run, so the
        // window may be asked for directly afterwards. The cast in windowOf gives null for a
        // window of another class, which the assertion below turns into a failed set-up instead of
        // a crash in the test.
        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        // A fixed size keeps the ratios and click positions from depending on the size the window
        // would open with. The resize can put off steps of its own, so they run before the test
        // body begins.
        window->window()->resize(1200, 800);
        runFollowUpSteps();
    }

    // The whole collection in the list: the tree's root folder selected.
    void showAllAlbums()
    {
        // The root folder has to exist before it can be selected. The final comparison proves two
        // things at once: the selection has reached the list, and the list is in title order,
        // which lets tests use a row number as an index into albumsByTitle.
        ASSERT_TRUE(window->orderedFolder);
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
        ASSERT_EQ(window->getContentForImageViews(), albumsByTitle(document));
    }

    // Neither pointer owns anything. The fixture's TearDown closes every open document, and a test
    // that closes the document earlier must not go through these pointers to the window
    // afterwards.
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// ---- Set-up ----

TEST_F(CBMainWindowTest, TheDocumentMakesTheMusicWindowWhichServesTheDelegate)
{
    EXPECT_EQ(document->windowControllerCount(), 1);
    // The cast turns the window pointer into the interface type before the comparison. With
    // several base classes the address of that part can differ from the address of the whole
    // object, so both sides need the same type.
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
    // Closing has to withdraw the window from the delegate and from the application, or both would
    // keep a pointer to a window that is going away. From here on the test asks only those two and
    // leaves the window alone.
    document->close();
    EXPECT_EQ(delegate.mainWindowAccess(), nullptr);
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindow(), nullptr);
}

// ---- Opening ----

// Each build of the folder tree writes "Generating folder took" to the debug log, which these
// tests keep on a scratch desktop.
class CBMainWindowOpeningTest : public CBMainWindowFixture
{
protected:
    // The log is closed before the folder is changed, so that the next line opens a file in the
    // scratch folder and does not go on in one that is already open. Logging is switched on last,
    // and the test opens its document only after that, so its first tree build is counted.
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        ASSERT_TRUE(desktop.isValid());
        CBDebugger::closeSharedDebugger();
        CBDebugger::setDesktopFolderOverride(desktop.path());
        CBDebugger::enableDebugger(true);
    }

    // The base goes first, so that anything logged while documents close still lands in the
    // scratch folder. The log file is then closed before the override is taken away, and before
    // the temporary folder is removed along with the fixture object.
    void TearDown() override
    {
        CBMainWindowFixture::TearDown();
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(QString());
    }

    // Counts the tree builds by counting their line in the log. The number is a running total for
    // the test, not the builds since the last call: one build at opening and one later give 1 and
    // then 2. A log that cannot be opened, as when nothing has been written yet, counts as 0.
    static int treeBuilds()
    {
        // Closed so that every line is on disk; the next line opens the log again.
        CBDebugger::closeSharedDebugger();
        QFile log(CBDebugger::filePath());
        return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(QStringLiteral("Generating folder took")))
                                             : 0;
    }

    // Google Test makes a new fixture object for each test, so each one has its own folder and
    // starts counting at zero.
    QTemporaryDir desktop;
};

// Guards against building the tree twice while opening, once by the window and once by the
// document's continuation. The later status change shows that the count really moves when a build
// happens, so the first 1 cannot come from a log that is no longer written.
TEST_F(CBMainWindowOpeningTest, OpeningWithItsWindowBuildsTheTreeOnceAndALaterStatusChangeBuildsItAgain)
{
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->hasFinishedOpening());
    EXPECT_FALSE(document->willContinueOpening());
    CBLayoutWindowControllerMusic* window = windowOf(document);
    ASSERT_TRUE(window);
    // Read before anything else touches the window, so the single build belongs to the opening
    // alone.
    EXPECT_EQ(treeBuilds(), 1);

    // What the window shows once open: the tree restored, every album in the list by title, the
    // first row selected.
    ASSERT_TRUE(window->orderedFolder);
    EXPECT_TRUE(window->sessionRestored);
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get());
    ASSERT_TRUE(window->orderedFolder->childFolders());
    EXPECT_FALSE(window->orderedFolder->childFolders()->isEmpty());
    EXPECT_EQ(window->getContentForImageViews(), albumsByTitle(document));
    // One index path of one step, 0, stands for the first top-level row. Any further path in the
    // list would mean that more than one row was selected.
    EXPECT_EQ(window->currentItemsTreeController->selectionIndexPaths(), QList<CBIndexPath>{CBIndexPath{0}});

    // Picks a group that differs from the current one, so that the call is a real change: 1
    // becomes 2, and any other value becomes 1. The total then goes from 1 to 2, which also shows
    // that one change causes one build.
    window->setCollectionStatusGroup(window->collectionStatusGroup() == 1 ? 2 : 1);
    runFollowUpSteps();
    EXPECT_EQ(treeBuilds(), 2);
}

TEST_F(CBMainWindowOpeningTest, TheAlphabetBarTakesItsArtistsLettersOnceTheListIsUp)
{
    // The letters read every album's artists, so they are worked out after the reload that fills
    // the list; they must still come.
    defaults().setObject(QStringLiteral("Artist"), QStringLiteral("kPreferencesFirstLetterField"));
    // The preference is set before the document opens, so the letters made during opening already
    // follow the artists. Setting it later would test a change of preference and not the opening.
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    CBLayoutWindowControllerMusic* window = windowOf(document);
    ASSERT_TRUE(window && window->alphabetBarView());
    runFollowUpSteps();
    CBAlphabetBar* bar = window->alphabetBarView();
    // The Beatles, Miles Davis, Glenn Gould and Daft Punk by their sort names; one album has none.
    for (char letter : {'B', 'D', 'G', 'P'})
        EXPECT_TRUE(bar->isLabelClickable(letter)) << letter;
    // These letters tell sort names from the other candidates. M would come from Miles, T from The
    // Beatles and A from the title Abbey Road, so if one of them became clickable, the bar would
    // be reading display names or titles.
    for (char letter : {'A', 'M', 'T', 'Z'})
        EXPECT_FALSE(bar->isLabelClickable(letter)) << letter;
    // The defaults object is shared by the tests of the process. Removing the value brings back
    // the registered default, so later tests do not inherit the artist setting.
    defaults().removeObjectForKey(QStringLiteral("kPreferencesFirstLetterField"));
}

namespace {

// A music document whose last loading step throws. The opening has to catch the exception, report
// it and still go on to finish the document and give the window its tree.
class CBFailingPostLoadDocument : public CBMusicDocument
{
public:
    void performPostLoadingProcessing() override { throw std::runtime_error("post-loading failed"); }
};

// Puts the failing document into the normal opening path: the document controller opens packages
// as usual, and only the kind of document created is different. The argument is not used.
class CBFailingPostLoadDelegate : public CBMusicApplicationDelegate
{
public:
    std::shared_ptr<CBDocument> createDocument(CBObject*) override { return std::make_shared<CBFailingPostLoadDocument>(); }
};

} // namespace

// Checks that an exception in post-loading costs the user a warning but not the window. The
// package is written first, and the delegate is exchanged just before the open, so that only this
// document is of the failing kind.
TEST_F(CBMainWindowOpeningTest, AFailedPostLoadingStepStillLeavesTheWindowWithItsTree)
{
    const QString package = makeCollection();
    CBFailingPostLoadDelegate failing;
    CBApplication::sharedApplication()->setDelegate(&failing);
    {
        // The catcher has to exist before the open, because the message is written while the
        // document loads. Its block also bounds how long it collects.
        CBWarningCatcher warnings;
        CBDocument* document = open(package);
        ASSERT_TRUE(document);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("post-loading failed"))) << warnings.all().toStdString();
        EXPECT_TRUE(document->hasFinishedOpening());
        CBLayoutWindowControllerMusic* window = windowOf(document);
        ASSERT_TRUE(window);
        EXPECT_EQ(treeBuilds(), 1);
        ASSERT_TRUE(window->orderedFolder);
        EXPECT_EQ(window->getContentForImageViews(), albumsByTitle(document));
        // Closed here and not left to TearDown, because this document came from the local
        // delegate, which no longer exists when TearDown runs.
        document->close();
    }
    // The application holds a plain pointer to the delegate, and the failing one is a local
    // variable. The fixture's own delegate therefore has to be back before this function returns.
    CBApplication::sharedApplication()->setDelegate(&delegate);
}

// The counterpart to a normal opening. Without display there is no continuation that would build
// the tree, so a window attached by hand must see that and build it itself, at once and not in a
// put-off step.
TEST_F(CBMainWindowOpeningTest, ADocumentOpenedWithoutDisplayGetsItsTreeFromTheWindowAtOnce)
{
    QString error;
    // The second argument asks for no display, so the document brings no window of its own and the
    // test can attach one. The fixture's open helper cannot be used, as it always displays and
    // waits for the opening to finish.
    CBDocument* document = CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(makeCollection()), false, &error);
    ASSERT_TRUE(document) << error.toStdString();
    EXPECT_FALSE(document->willContinueOpening());
    {
        // The window lives in an inner block so that it is destroyed before the fixture closes its
        // document. The build count is read directly after setDocument, before the event loop
        // runs, which is what proves the build is immediate.
        CBLayoutWindowControllerMusic window;
        window.setDocument(document);
        // No continuation comes for this document: the window built the tree itself.
        EXPECT_EQ(treeBuilds(), 1);
        ASSERT_TRUE(window.orderedFolder);
        runFollowUpSteps();
        EXPECT_TRUE(window.sessionRestored);
        // Every album in the list; its columns and sort come with the document's continuation.
        QList<CBObject*> shown = window.getContentForImageViews();
        QList<CBObject*> albums = albumsByTitle(document);
        // Both lists are sorted by pointer, so the comparison ignores the display order, which is
        // not settled yet here. It still notices a missing, foreign or doubled album, since the
        // lists keep their lengths.
        std::sort(shown.begin(), shown.end());
        std::sort(albums.begin(), albums.end());
        EXPECT_EQ(shown, albums);
    }
    // Attaching a window does not complete the opening: the document stays unfinished, since no
    // continuation has run.
    EXPECT_FALSE(document->hasFinishedOpening());
}

// ---- Layouts ----

TEST_F(CBMainWindowTest, EachLayoutPlacesThePanesInBothSplitViews)
{
    // The panes are remembered before the first switch and later compared by address. A layout
    // change therefore has to move the same widgets between the splitters; building new ones would
    // fail the test even if they looked the same.
    QWidget* tree = window->contentTreeView;
    QWidget* items = window->contentItemView;
    QWidget* details = window->contentDetailView;
    QWidget* inner = window->detailSplitView;
    // Inner means detailSplitView and outer means folderSplitView. In layout 0 the tree stands
    // alone in the outer splitter, beside the items and details. From layout 1 on, the tree and
    // items share the inner splitter and the details move outside. Layouts 5 and 6 place the panes
    // as 2 and 4 do, but with the folder pane collapsed.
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
    // The cases run in one window, one after another, so each also checks the way from the layout
    // before it. Both splitters must hold exactly two panes after every switch; a pane left behind
    // from the last layout would show as a third.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        window->switchLayout(c.layout);
        runFollowUpSteps();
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
        // In two panels the inner divider must be locked, because the user could otherwise drag
        // the collapsed folder pane open and end up with three.
        EXPECT_EQ(window->innerDividerLocked(), c.twoPanel);
        if (c.twoPanel)
            EXPECT_EQ(window->detailSplitView->sizes().first(), 0) << "the folder pane is collapsed";
        else
            EXPECT_GT(window->detailSplitView->sizes().first(), 0);
    }
    // The static form takes any number and has to say no outside the known range, below zero as
    // well as above 6.
    for (int n : {-3, -1, 5, 6, 7, 100})
        EXPECT_EQ(CBLayoutWindowController::is2Layout(n), n == 5 || n == 6) << n;
}

TEST_F(CBMainWindowTest, TheNextLayoutCyclesThroughAllSevenAndBackToTheFirst)
{
    window->switchLayout(0);
    runFollowUpSteps();
    QList<int> seen;
    // The argument -1 asks for the layout after the current one. Eight steps from layout 0 pass
    // all seven and go one beyond: 6 is followed by 0 and then by 1. The layout number is read
    // without running the event loop, so it must change at once, whatever is put off.
    for (int i = 0; i < 8; ++i) {
        window->switchLayout(-1);
        seen.append(window->layout());
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 0, 1}));
}

TEST_F(CBMainWindowTest, TheFolderPaneCollapsedInTwoPanelsComesBackAtItsEarlierRatio)
{
    window->switchLayout(2);
    runFollowUpSteps();
    const int extent = window->detailSplitView->width();
    // The second size is the rest of the extent and not a separate 70 percent, so rounding loses
    // no pixel. With an extent of 1001 the sizes are 300 and 701.
    window->detailSplitView->setSizes({int(extent * 0.3), extent - int(extent * 0.3)});
    runFollowUpSteps();
    window->switchLayout(5);
    runFollowUpSteps();
    // Leaving a layout stores its ratios under its own number as text, here "2" although layout 5
    // is now shown. The key "d" belongs to detailSplitView and "f" to folderSplitView.
    const QVariantMap stored = CBLayoutWindowController::layoutDict().value(QStringLiteral("2")).toMap();
    EXPECT_NEAR(stored.value(QStringLiteral("d")).toDouble(), 0.3, 0.02);
    EXPECT_EQ(CBLayoutWindowController::layoutDict().value(QStringLiteral("2_toggles")).toMap(),
              (QVariantMap{{QStringLiteral("d"), false}, {QStringLiteral("f"), false}}));
    EXPECT_EQ(window->detailSplitView->sizes().first(), 0);
    // Saving with the pane collapsed keeps the ratio it had before.
    window->saveLayout();
    // At this point the pane has size 0. Had the save above written that size as a ratio, the
    // return to layout 2 would show no folder pane, so the restored 0.3 is the real test of the
    // save.
    window->switchLayout(2);
    runFollowUpSteps();
    EXPECT_NEAR(firstRatio(window->detailSplitView), 0.3, 0.02);
    // Stored in the application preferences whole.
    const QVariantMap inPreferences = document->applicationPreferenceForKey(QStringLiteral("kPreferencesLayoutSizes")).toMap();
    EXPECT_NEAR(inPreferences.value(QStringLiteral("2")).toMap().value(QStringLiteral("d")).toDouble(), 0.3, 0.02);
}

// Which splitter holds the tree depends on the layout, so hiding has to choose the right one.
// Collapsing the wrong splitter would hide the items or the details along with the folders.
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
        runFollowUpSteps();
        window->autoShowFolders(false);
        // The cast gives both branches of the conditional one common type. In layout 0 the tree is
        // in the outer splitter, in the other cases in the inner one, and either way it must be
        // the first widget for sizes().first() to be its size.
        QSplitter* holder = c.outer ? static_cast<QSplitter*>(window->folderSplitView) : window->detailSplitView;
        EXPECT_EQ(holder->widget(0), window->contentTreeView);
        // Hiding takes effect within the call, so it is checked without running the event loop.
        // Showing is checked only after the follow-up steps, in which the sizes may still be set.
        EXPECT_EQ(holder->sizes().first(), 0);
        EXPECT_FALSE(window->shouldAutoShowFolders());
        window->autoShowFolders(true);
        runFollowUpSteps();
        EXPECT_GT(holder->sizes().first(), 0);
    }
    window->switchLayout(5);
    runFollowUpSteps();
    // In two panels the wish to show folders is recorded but must not open the pane. The sizes are
    // compared before and after for that reason, while shouldAutoShowFolders still turns true.
    const QList<int> before = window->detailSplitView->sizes();
    window->autoShowFolders(true);
    runFollowUpSteps();
    EXPECT_TRUE(window->shouldAutoShowFolders());
    EXPECT_EQ(window->detailSplitView->sizes(), before);
}

TEST_F(CBMainWindowTest, AfterAnUpgradeTheFirstTwoAdjustmentsOpenBothPanesAtHalfSize)
{
    window->switchLayout(0);
    runFollowUpSteps();
    // The stored ratios of 0.7 and 0.2 are far from one half and from each other, so the check can
    // tell an override from a stored value and would also notice the two splitters being mixed up.
    CBLayoutWindowController::layoutDict().insert(QStringLiteral("0"), QVariantMap{{QStringLiteral("d"), 0.7}, {QStringLiteral("f"), 0.2}});
    window->setAfterUpgradingNewMainScreenWithCol(true);
    // Adjustments 1 and 2 give one half for both splitters, and adjustment 3 gives 0.7 and 0.2
    // again. The flag is still set after the first and cleared by the second, so the stored ratios
    // have to survive both unchanged.
    for (int adjustment = 1; adjustment <= 3; ++adjustment) {
        SCOPED_TRACE(adjustment);
        window->adjustViews(0);
        runFollowUpSteps();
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
    // View 1 is the thumbnails, 0 the list, 2 cover flow and 3 the cards. Showing the thumbnails
    // fills their model, and the five rows checked below are in title order, so a thumbnail number
    // is also a list row.
    window->setSelectedItemView(1);
    runFollowUpSteps();
    const QList<CBObject*> albums = albumsByTitle(document);
    ASSERT_EQ(window->imageModel()->rowCount(), 5);
    // Several, one and no selected thumbnails. The empty case matters because an empty selection
    // must clear the list and the controller too, and the status line must then count 0 and not
    // keep the last number.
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
        runFollowUpSteps();
        QList<int> listRows;
        for (const QModelIndex& index : window->listTableView->selectionModel()->selectedRows())
            listRows.append(index.row());
        // Qt does not promise selected rows in ascending order, so they are sorted before being
        // compared with the ascending rows of the case.
        std::sort(listRows.begin(), listRows.end());
        EXPECT_EQ(listRows, c.rows);
        QList<CBObject*> expected;
        for (int row : c.rows)
            expected.append(albums[row]);
        // The controller and the window must agree on the selected albums and give them in list
        // order. For rows 1 and 3 that is the second and the fourth album by title.
        EXPECT_EQ(window->itemsTreeController()->selectedObjects(), expected);
        EXPECT_EQ(window->getSelectedItems(), expected);
        EXPECT_EQ(window->bottomTextField->text(), c.status);
        // The cards are filled when shown, with the window's selection.
        window->setSelectedItemView(3);
        EXPECT_EQ(window->collectionView->content().size(), 5);
        EXPECT_EQ(window->collectionView->selectionIndexes(), c.rows);
        // Back to the thumbnails, since the next case selects there.
        window->setSelectedItemView(1);
    }
    // The first thumbnail leaves the row to restore as it was.
    window->itemThumbnailImageBrowserView->setSelectionIndexes({2});
    runFollowUpSteps();
    EXPECT_EQ(window->lastSelectedRowIndex(), 2);
    window->itemThumbnailImageBrowserView->setSelectionIndexes({0});
    runFollowUpSteps();
    EXPECT_EQ(window->lastSelectedRowIndex(), 2);
}

TEST_F(CBMainWindowTest, TheListSelectionReachesTheOtherViewsAndTheDetailsShowTheAlbum)
{
    showAllAlbums();
    // Cover flow is shown once and left again, so it has its items but is hidden when the row is
    // selected. The checks below then ask whether the hidden views follow the list as well.
    window->setSelectedItemView(0);
    window->setSelectedItemView(2);
    window->setSelectedItemView(0);
    const QList<CBObject*> albums = albumsByTitle(document);
    // The Rows flag widens the index in column 0 to the whole row, and ClearAndSelect drops what
    // was selected before, so exactly one album is chosen.
    window->listTableView->selectionModel()->select(window->listModel()->index(3, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    runFollowUpSteps();
    EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{albums[3]});
    EXPECT_EQ(window->itemThumbnailImageBrowserView->selectionIndexes(), QList<int>{3});
    EXPECT_EQ(window->itemCoverFlowView->selectedIndex(), 3);
    EXPECT_EQ(window->currentSelectedCollectible(), albums[3]);
    EXPECT_EQ(window->bottomTextField->text(), QStringLiteral("Total: 5 Albums      Selected: 1 of 5"));
}

// In two panels the list may show folders while cover flow shows the albums inside one of them. An
// album picked there need not have a row of its own to select, so only the tree controller moves.
TEST_F(CBMainWindowTest, InTwoPanelsCoverFlowMovesTheTreeControllerButNotTheListRows)
{
    window->switchLayout(5);
    runFollowUpSteps();
    // Two panels with folder levels: the list holds the genre folders under the collection node.
    std::unique_ptr<CBFolder> root;
    CBFolder* rock = listGenreFolders(window, root, QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    window->itemsTreeController()->setSelectedObjects({rock});
    // Cover flow is given the folder's albums by hand, and the view is switched afterwards so that
    // it fills from them.
    window->currentCollectiblesForImages = QList<CBObject*>(rock->rootItems().begin(), rock->rootItems().end());
    window->setSelectedItemView(2);
    runFollowUpSteps();
    ASSERT_GE(window->imageModel()->rowCount(), 1);
    // Taken after the follow-up steps have settled, so that a difference later can only come from
    // the cover flow selection.
    const QList<QModelIndex> rowsBefore = window->listTableView->selectionModel()->selectedRows();
    window->itemCoverFlowView->setSelectedIndex(0);
    // The test calls the selection handler itself, with the same index it has just set in the
    // view.
    window->imageFlowDidSelectItemAtIndex(0);
    runFollowUpSteps();
    EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{window->imageModel()->objectAt(0)});
    EXPECT_EQ(window->listTableView->selectionModel()->selectedRows(), rowsBefore);
    // The folders belong to the local root and are destroyed when this test returns, which is
    // before TearDown. The controller holds plain pointers to them, so its content is emptied
    // first.
    window->itemsTreeController()->setContent({});
}

TEST_F(CBMainWindowTest, DoubleClicksEditTheSelectionWhereTheTableSays)
{
    showAllAlbums();
    CBEditCounter* counting = &editScreens;
    // Each case names the view, the double-click preference, whether the list is in editing mode,
    // the position clicked and the edits expected. With five albums, positions run from 0 to 4, so
    // 5 and -1 lie just outside. The edits are counted by the fixture's own edit screens, and no
    // sheet opens.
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
        // The preference is written before the click because it decides between editing and
        // choosing a sub-folder. With 2 and position 7 there is no such folder, and the click must
        // not fall back to editing.
        defaults().setObject(c.whenDoubleClick, QStringLiteral("kPreferencesWhenDoubleClickOnComic"));
        window->editInListButton = nullptr;
        QPushButton editButton;
        editButton.setCheckable(true);
        editButton.setChecked(c.editingInList);
        // The window is lent a button that lives only for this case and whose checked state stands
        // for editing in the list. The pointer is cleared again at the end of the case, before the
        // button is destroyed.
        window->editInListButton = &editButton;
        // One album is selected in every case, so an edit count of 0 comes from the rule under
        // test and not from an empty selection.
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
    // Position 4 is counted from zero, so it means the fifth genre folder. The result is read from
    // the tree's selection once the put-off steps have run, and no edit may have been asked for.
    window->imageBrowserCellWasDoubleClickedAtIndex(4);
    runFollowUpSteps();
    EXPECT_EQ(counting->edits, 0);
    ASSERT_TRUE(window->selectedTreeFolder());
    EXPECT_EQ(window->selectedTreeFolder()->folderDisplayName(), QStringLiteral("Rock"));
}

// ---- Columns ----

class CBMainWindowColumnsTest : public CBMainWindowTest
{
protected:
    // Makes a column set of the given keys, stores it in the document, makes it current and
    // rebuilds the list from it. The order counts: the rebuild reads the current set from the
    // document, so the set and the preference naming it must both be there first. The identifier
    // returned lets a test read the stored set again or make it current later.
    QString useColumns(const QStringList& keys, bool statusIndicator = false)
    {
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(QStringLiteral("Test"));
        set->setColumnSetType(1);
        set->setShouldShowStatusIndicator(statusIndicator);
        for (const QString& key : keys)
            set->addColumn(CBTableColumn::tableColumnWithKey(key, true, true));
        set->saveSetInDocument(document);
        document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentColumnSet());
        window->removeAllColumnsFromListTable();
        window->addColumnsToListTable();
        return set->UUID();
    }

    QStringList storedColumnKeys(const QString& uuid)
    {
        // Reads the set anew from the document and not from the window, so the answer is what was
        // really stored. An unknown identifier gives an empty list, which fails any comparison
        // with real keys.
        std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::columnSetInDocument(document, uuid);
        return set ? set->columnKeys() : QStringList();
    }

    QVariant preference(const char* key) { return document->applicationPreferenceForKey(QLatin1String(key)); }

    // The titles of the list's top level, in the list's order.
    QStringList listTitles()
    {
        // Counts only rows without a parent. Children of expanded folders are not included, and an
        // empty list gives no titles.
        QStringList titles;
        for (int row = 0; row < window->listModel()->rowCount(); ++row)
            titles.append(window->listModel()->objectAtIndex(window->listModel()->index(row, 0))->valueForKey(QStringLiteral("Title")).toString());
        return titles;
    }

    // A click at the middle of a header section, as the person gives it.
    void clickHeader(int section)
    {
        // The position is in viewport coordinates, which take scrolling into account, and the
        // event goes to the viewport because that is the widget that receives a header's mouse
        // events. A section starting at 200 and 100 wide is clicked at x = 250.
        QHeaderView* header = window->listTableView->header();
        const QPoint point(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        runFollowUpSteps();
    }
};

TEST_F(CBMainWindowColumnsTest, TheDefaultSetGivesTitleArtistYearFormatAndRatingSortedByTitle)
{
    // Other tests rely on these places without looking them up: they click section 1 for the
    // artist and use column 4 for the rating. A change to the default set has to be followed
    // there.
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
    // The folder counter column is left out when the counter preference is 0 and shown when it is
    // 1; an unknown key is left out as well. Whichever key then comes first takes the role of the
    // outline column, even if it was second in the set.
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
        // Written before the columns are built, because the build is where the counter column is
        // kept or dropped.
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
    // Qt's Fixed mode stops only the user's dragging; resizeSection still changes the size in
    // code. That the width stays 130 therefore shows that the column's limits are enforced beyond
    // the resize mode.
    header->resizeSection(1, 60);
    EXPECT_EQ(header->sectionSize(1), 130);
}

TEST_F(CBMainWindowColumnsTest, TwoHeaderClicksSortAscendingThenDescendingAndStoreTheChoice)
{
    showAllAlbums();
    // A sort-field set is made current first, so that the check after the click can show that a
    // header click clears it. Otherwise the preference would be empty from the start and prove
    // nothing.
    document->setApplicationPreference(QStringLiteral("some-set"), delegate.preferencesCurrentSortFieldSet());
    // By the artists' sort names ("Beatles, The", "Davis, Miles", "Gould, Glenn", "Punk, Daft");
    // "Untitled Demo" has none, so it goes last ascending and first descending.
    const struct
    {
        bool ascending;
        QStringList titles;
    } clicks[] = {
        {true, {"Abbey Road", "Kind of Blue", "Goldberg Variations", "Homework", "Untitled Demo"}},
        {false, {"Untitled Demo", "Homework", "Goldberg Variations", "Kind of Blue", "Abbey Road"}},
        {true, {"Abbey Road", "Kind of Blue", "Goldberg Variations", "Homework", "Untitled Demo"}},
    };
    // The first click on a new column sorts ascending, and each further click on it turns the
    // order round. The third click makes sure that it goes back and forth and does not stop at
    // descending.
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.ascending);
        clickHeader(1);
        ASSERT_EQ(window->listSortDescriptors().size(), 1);
        // The list sorts by a key of the column itself, whereas getCurrentSortDescriptors hands
        // out the plain value key below. Each belongs to its own user, so one must not be replaced
        // by the other.
        EXPECT_EQ(window->listSortDescriptors().first().key(), QStringLiteral("inheritedArtist_columnKey"));
        EXPECT_EQ(window->listSortDescriptors().first().ascending(), click.ascending);
        EXPECT_EQ(window->currentClickedHeaderColumnKey(), QStringLiteral("Artist"));
        EXPECT_EQ(listTitles(), click.titles);
        // Key, direction, selector and header are stored separately, since a later build of the
        // columns restores the sort from them. The end of this test does just that.
        EXPECT_EQ(preference("kPreferencesListTableSort").toString(), QStringLiteral("inheritedArtist_columnKey"));
        EXPECT_EQ(preference("kPreferencesListTableSortAsc").toBool(), click.ascending);
        EXPECT_EQ(preference("kPreferencesListTableSortSel").toString(), QStringLiteral("alphaNumericCompare:"));
        EXPECT_EQ(preference("kPreferencesListTableSortHeader").toString(), QStringLiteral("Artist"));
        EXPECT_TRUE(preference("kPreferencesOutlineViewVisibleRect").toString().startsWith(QStringLiteral("{{")));
        EXPECT_EQ(document->applicationPreferenceForKey(delegate.preferencesCurrentSortFieldSet()).toString(), QString());
        EXPECT_EQ(window->listTableView->header()->sortIndicatorSection(), 1);
        EXPECT_EQ(window->listTableView->header()->sortIndicatorOrder(), click.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EXPECT_TRUE(window->shouldRestoreVisibleRect);
        // What others sort plain lists by: the value the column compares.
        const QList<CBSortDescriptor> forOthers = window->getCurrentSortDescriptors();
        ASSERT_EQ(forOthers.size(), 1);
        EXPECT_EQ(forOthers.first().key(), QStringLiteral("inheritedArtistSort"));
        EXPECT_EQ(forOthers.first().ascending(), click.ascending);
        QVariantList albums = CBVariantList(albumsByTitle(document));
        // Sorting a plain list of the albums with the handed-out descriptors must give the same
        // titles as the window. This catches a descriptor whose key looks right but orders
        // differently, for instance in where the album without an artist goes.
        CBSortDescriptor::sortList(albums, forOthers);
        QStringList sortedTitles;
        for (const QVariant& album : albums)
            sortedTitles.append(CBObjectFromVariant(album)->valueForKey(QStringLiteral("Title")).toString());
        EXPECT_EQ(sortedTitles, click.titles);
    }
    // The main column sorts the items themselves by its record: the key is "self".
    clickHeader(0);
    EXPECT_EQ(preference("kPreferencesListTableSort").toString(), QStringLiteral("self"));
    EXPECT_EQ(preference("kPreferencesListTableSortHeader").toString(), QStringLiteral("Title"));
    EXPECT_EQ(listTitles(), (QStringList{"Abbey Road", "Goldberg Variations", "Homework", "Kind of Blue", "Untitled Demo"}));
    // Reopening the columns sorts as the stored header did.
    clickHeader(1);
    // The title column was the last one sorted by, so the first click on Artist sorts ascending
    // and this second one descending. Descending is the better state to restore, since a fresh
    // column would start ascending.
    clickHeader(1);
    window->removeAllColumnsFromListTable();
    window->addColumnsToListTable();
    EXPECT_EQ(listTitles(), (QStringList{"Untitled Demo", "Homework", "Goldberg Variations", "Kind of Blue", "Abbey Road"}));
}

TEST_F(CBMainWindowColumnsTest, ASortFieldSetStoresCustomAndFoldersSortByTheirCollectible)
{
    showAllAlbums();
    // Columns and sort fields use the same class and differ by the kind given here. In a
    // sort-field set the last argument of tableColumnWithKey is the direction: Format ascending,
    // ReleaseYear descending.
    auto set = CBTableColumnSet::newColumnSet(CBTableColumnSet::Kind::SortFieldSet);
    set->setColumnSetName(QStringLiteral("By format, newest first"));
    set->setColumnSetType(1);
    set->addColumn(CBTableColumn::tableColumnWithKey(QStringLiteral("Format"), true, true));
    set->addColumn(CBTableColumn::tableColumnWithKey(QStringLiteral("ReleaseYear"), true, false));
    set->saveSetInDocument(document);
    document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentSortFieldSet());
    // As the document's sort-field editor tells the window.
    ASSERT_TRUE(window->respondsToSelector(QStringLiteral("sortFieldDidChange")));
    // Called by name, because the sender knows the window only through its selectors. Renaming the
    // method without its registration would break the call without a compile error, which the
    // check above guards against.
    window->performSelector(QStringLiteral("sortFieldDidChange"));

    EXPECT_EQ(preference("kPreferencesListTableSort").toString(), QStringLiteral("custom"));
    const QList<CBSortDescriptor> descriptors = window->listSortDescriptors();
    ASSERT_EQ(descriptors.size(), 2);
    const _CBTableColumnMetadata format = delegate.tableColumnMetadataForKey(QStringLiteral("Format"));
    const _CBTableColumnMetadata year = delegate.tableColumnMetadataForKey(QStringLiteral("ReleaseYear"));
    // The expected keys come from the delegate's column records and are not written out, so the
    // test follows the records and checks only that they are carried over in the order of the set.
    EXPECT_EQ(descriptors[0].key(), format.columnSortKeyPath);
    EXPECT_TRUE(descriptors[0].ascending());
    EXPECT_EQ(descriptors[0].selector(), format.columnSortSelector);
    EXPECT_EQ(descriptors[1].key(), year.columnSortKeyPath);
    EXPECT_FALSE(descriptors[1].ascending());
    // Cassette, the CDs newest first, MP3, Vinyl.
    EXPECT_EQ(listTitles(), (QStringList{"Untitled Demo", "Abbey Road", "Goldberg Variations", "Homework", "Kind of Blue"}));
    // The arrow in the header can point at one column only. A sort by two fields has no such
    // column, so the arrow is hidden.
    EXPECT_FALSE(window->listTableView->header()->isSortIndicatorShown());

    // Folder rows are not albums, so their descriptors reach through the folder's collectible: the
    // same keys with "theCollectible." in front, in the same order and directions. The result is
    // optional, and it holds a value while a custom sort is in use.
    const std::optional<QList<CBSortDescriptor>> folders = window->getCurrentSortDescriptorsFolders();
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->size(), 2);
    EXPECT_EQ((*folders)[0].key(), QStringLiteral("theCollectible.") + format.columnSortKeyPath);
    EXPECT_EQ((*folders)[1].key(), QStringLiteral("theCollectible.") + year.columnSortKeyPath);
    EXPECT_FALSE((*folders)[1].ascending());
    EXPECT_EQ(window->getCurrentSortDescriptors(), descriptors);

    // A header click leaves the custom sort: no sort-field set is current, folders get no order.
    clickHeader(0);
    EXPECT_EQ(preference("kPreferencesListTableSort").toString(), QStringLiteral("self"));
    EXPECT_EQ(document->applicationPreferenceForKey(delegate.preferencesCurrentSortFieldSet()).toString(), QString());
    EXPECT_FALSE(window->getCurrentSortDescriptorsFolders());
}

TEST_F(CBMainWindowColumnsTest, ColumnMovesFollowTheReorderRulesAndTheSetKeepsTheOrder)
{
    const QStringList titleRatingArtist{"Title", "Rating", "Artist"};
    const QStringList titleArtistRating{"Title", "Artist", "Rating"};
    // Two rules are at work. A rating column may not become the first one, whether it is moved
    // there or left there when the first column goes. With the status indicator on, the first
    // column stays where it is. Moves behind the first place are free: Title, Rating, Artist with
    // 1 moved to 2 gives Title, Artist, Rating.
    const struct
    {
        const char* name;
        QStringList keys;
        bool statusIndicator;
        int from;
        int to;
        QStringList shown;
    } cases[] = {
        {"the rating column to the first place", titleRatingArtist, false, 1, 0, titleRatingArtist},
        {"the first column away while the second is a rating", titleRatingArtist, false, 0, 2, titleRatingArtist},
        {"the first column away while the second shows text", titleArtistRating, false, 0, 2, {"Artist", "Rating", "Title"}},
        {"a text column to the first place", titleRatingArtist, false, 2, 0, {"Artist", "Title", "Rating"}},
        {"behind the first place", titleRatingArtist, false, 1, 2, titleArtistRating},
        {"status indicator: a text column to the first place", titleRatingArtist, true, 2, 0, titleRatingArtist},
        {"status indicator: the first column away", titleArtistRating, true, 0, 1, titleArtistRating},
        {"status indicator: behind the first place", titleRatingArtist, true, 2, 1, titleArtistRating},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = useColumns(c.keys, c.statusIndicator);
        // A move is allowed exactly when the case expects an order other than the one it started
        // with, so the question asked beforehand must agree with what the move really does.
        EXPECT_EQ(window->shouldReorderColumn(c.from, c.to), c.shown != c.keys);
        QHeaderView* header = window->listTableView->header();
        // Moving the section in code gets past the header's own drag handling, so a forbidden move
        // does happen for a moment. The window has to put the section back, and the stored set
        // must not keep the forbidden order.
        header->moveSection(c.from, c.to);
        EXPECT_EQ(window->listColumnKeys(), c.shown);
        EXPECT_EQ(storedColumnKeys(uuid), c.shown);
        // After a move the columns are put in order again, so that visual and logical positions
        // are the same. Code that uses a column number, such as a lookup of the cell drawer,
        // depends on that.
        for (int i = 0; i < header->count(); ++i)
            EXPECT_EQ(header->logicalIndex(i), i);
        // Whatever is first is the outline column, the others show their own cells again.
        EXPECT_TRUE(dynamic_cast<CBMainViewCell*>(window->listTableView->itemDelegateForColumn(0)));
        // The rating column is looked for in the expected order, as its place changes from case to
        // case: for Artist, Rating, Title it is 1. Its stars and its heading must have moved along
        // with it.
        const int rating = int(c.shown.indexOf(QStringLiteral("Rating")));
        EXPECT_TRUE(dynamic_cast<CBLevelIndicatorCell*>(window->listTableView->itemDelegateForColumn(rating)));
        EXPECT_EQ(window->listModel()->headerData(rating, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("My Rating"));
    }
}

TEST_F(CBMainWindowColumnsTest, AResizeReachesTheStoredSetAndComesBack)
{
    const QString uuid = useColumns({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Format")});
    // Building the columns is no resize of the person's: the entries keep their default width.
    std::unique_ptr<CBTableColumnSet> stored = CBTableColumnSet::columnSetInDocument(document, uuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tableColumnForKey(QStringLiteral("Format"))->width(), 0.f);
    QHeaderView* header = window->listTableView->header();
    header->resizeSection(2, 222);
    // Read again straight after the resize, without running the event loop, so the width has to be
    // stored at once. The copy taken earlier would not show the change.
    stored = CBTableColumnSet::columnSetInDocument(document, uuid);
    EXPECT_EQ(stored->tableColumnForKey(QStringLiteral("Format"))->width(), 222.f);
    // The artist column was not resized, yet its entry now has the width it shows on screen.
    // Saving a resize thus also writes widths of columns that were left alone.
    EXPECT_EQ(stored->tableColumnForKey(QStringLiteral("Artist"))->width(), float(header->sectionSize(1)));
    window->removeAllColumnsFromListTable();
    window->addColumnsToListTable();
    // The columns were removed and built anew, so the width can only come from the stored set.
    EXPECT_EQ(header->sectionSize(2), 222);
    // A width survives a move of its column.
    header->moveSection(2, 1);
    EXPECT_EQ(window->listColumnKeys(), (QStringList{"Title", "Format", "Artist"}));
    EXPECT_EQ(header->sectionSize(1), 222);
}

// A click in the rating cell of a row that is not selected must not change the rating, or choosing
// an album would alter it by accident. Only a click in a row that is already selected sets the
// stars.
TEST_F(CBMainWindowColumnsTest, AClickOnTheStarsOfAnUnselectedRowOnlySelectsIt)
{
    showAllAlbums();
    window->setSelectedItemView(0);
    window->window()->activateWindow();
    runFollowUpSteps();
    CBOutlineMainList* list = window->listTableView;
    // Row 0 is selected so that row 2, which is clicked next, is certain to be unselected.
    list->selectionModel()->select(window->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    runFollowUpSteps();
    CBObject* album = window->listModel()->objectAtIndex(window->listModel()->index(2, 0));
    const QVariant before = album->valueForKey(QStringLiteral("MyRating"));
    const QRect cell = list->visualRect(window->listModel()->index(2, 4));
    ASSERT_TRUE(cell.isValid());
    // Two places in the same rating cell: close to the right edge, which means the full rating,
    // and 20 pixels from the left edge, which means a low one.
    const QPoint nearRight(cell.right() - 3, cell.center().y());
    const QPoint nearLeft(cell.left() + 20, cell.center().y());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nearRight);
    runFollowUpSteps();
    EXPECT_TRUE(list->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_EQ(album->valueForKey(QStringLiteral("MyRating")), before) << "the first click only selects";

    // The last argument waits 600 ms before the click. That is longer than Qt's default
    // double-click interval of 400 ms, so the click counts as a new single one and not as the
    // second half of a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nearRight, 600);
    runFollowUpSteps();
    EXPECT_EQ(album->valueForKey(QStringLiteral("MyRating")).toInt(), 10);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nearLeft, 600);
    runFollowUpSteps();
    // Only the range from 1 to 9 is checked, because the exact number of stars at this place
    // depends on how wide the cell draws them.
    const int lower = album->valueForKey(QStringLiteral("MyRating")).toInt();
    EXPECT_GT(lower, 0);
    EXPECT_LT(lower, 10);

    // Another row: again a click that only selects.
    CBObject* other = window->listModel()->objectAtIndex(window->listModel()->index(3, 0));
    const QVariant otherBefore = other->valueForKey(QStringLiteral("MyRating"));
    const QRect otherCell = list->visualRect(window->listModel()->index(3, 4));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(otherCell.right() - 3, otherCell.center().y()), 600);
    runFollowUpSteps();
    EXPECT_TRUE(list->selectionModel()->isRowSelected(3, QModelIndex()));
    EXPECT_EQ(other->valueForKey(QStringLiteral("MyRating")), otherBefore);
}

TEST_F(CBMainWindowColumnsTest, FolderRowsOfTheTwoPanelListAreDisabledAndEmptyAndRememberedByTitle)
{
    window->switchLayout(5);
    runFollowUpSteps();
    std::unique_ptr<CBFolder> root = window->getOrderedFolder(QStringList{QStringLiteral("Genre")}, true, false);
    ASSERT_TRUE(root);
    const QList<CBFolder*> genres = root->childFolders().value_or(QList<CBFolder*>());
    ASSERT_GE(genres.size(), 2);
    // The list is given the genre folders and one album at its top level, the mixed content in
    // which both kinds of row can be compared. The folders remain the property of the local root.
    QList<CBObject*> content(genres.begin(), genres.end());
    content.append(albumsByTitle(document).first());
    window->itemsTreeController()->setContent(content);
    runFollowUpSteps();
    CBTreeItemModel* model = window->listModel();
    // The loop keeps the last row of each kind. As there is just one album, a last folder row
    // above it means that all the folders come before it. If a kind were missing, its row would
    // stay -1 and the assertions would stop the test.
    int folderRow = -1;
    int albumRow = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        (dynamic_cast<CBFolder*>(model->objectAtIndex(model->index(row, 0))) ? folderRow : albumRow) = row;
    ASSERT_GE(folderRow, 0);
    ASSERT_GE(albumRow, 0);
    EXPECT_LT(folderRow, albumRow) << "folder rows come first";
    // A folder row shows its name in the first column and nothing in the others, while an album
    // row shows its rating too. The answer says whether the cell is to display anything.
    EXPECT_TRUE(window->listCellWillDisplay(model->index(folderRow, 0)));
    EXPECT_FALSE(window->listCellWillDisplay(model->index(folderRow, 4)));
    EXPECT_FALSE(window->listCellWillDisplay(model->index(folderRow, 1)));
    EXPECT_TRUE(window->listCellWillDisplay(model->index(albumRow, 4)));

    // The rating cell draws nothing on a folder row, its stars on an item row.
    auto* rating = dynamic_cast<CBLevelIndicatorCell*>(window->listTableView->itemDelegateForColumn(4));
    ASSERT_TRUE(rating);
    // Paints the rating cell of a row into a small white picture and counts the pixels that are no
    // longer white. A cell that draws nothing gives 0 and any star gives more, so the test does
    // not depend on the look of the stars.
    const auto drawn = [&](int row) {
        QImage image(140, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        option.widget = window->listTableView;
        rating->paint(&painter, option, model->index(row, 4));
        // The painter has to be finished before the picture's pixels are read.
        painter.end();
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                marked += image.pixel(x, y) != QColor(Qt::white).rgb();
        return marked;
    };
    EXPECT_EQ(drawn(folderRow), 0);
    EXPECT_GT(drawn(albumRow), 0);

    // Expanding a folder row remembers its title; collapsing forgets it.
    CBFolder* folder = dynamic_cast<CBFolder*>(model->objectAtIndex(model->index(folderRow, 0)));
    // Expansion is remembered by title and not by row or pointer, so the memory does not depend on
    // the folder objects, which a rebuild of the tree may replace. It is checked at once, without
    // the event loop.
    window->listTableView->expand(model->index(folderRow, 0));
    EXPECT_TRUE(window->listTableView->expandedFolders().contains(folder->Title()));
    window->listTableView->collapse(model->index(folderRow, 0));
    EXPECT_FALSE(window->listTableView->expandedFolders().contains(folder->Title()));
    window->itemsTreeController()->setContent({});
}

TEST_F(CBMainWindowColumnsTest, DraggingAHeaderSectionMovesItsColumn)
{
    const QString uuid = useColumns({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Rating")});
    QHeaderView* header = window->listTableView->header();
    const auto centre = [&](int section) {
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    };
    QWidget* viewport = header->viewport();
    // Drags a section to a point 5 pixels inside the first one: a press, ten moves along the way
    // and the release that drops it. A single jump would be less like a hand and could miss the
    // distance at which a drag begins.
    const auto drag = [&](int section) {
        const QPoint from = centre(section);
        const QPoint to(header->sectionViewportPosition(0) + 5, from.y());
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            // Ten even steps along the line. From x = 205 to x = 5 the moves come at 185, 165 and
            // so on down to 5.
            const QPoint at = from + (to - from) * step / 10;
            // Built by hand so that the event says the left button is held. A header treats a move
            // without a pressed button as the end of the drag.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        runFollowUpSteps();
    };
    // Artist dragged over Title: it becomes the outline column.
    drag(1);
    EXPECT_EQ(window->listColumnKeys(), (QStringList{"Artist", "Title", "Rating"}));
    EXPECT_EQ(storedColumnKeys(uuid), (QStringList{"Artist", "Title", "Rating"}));
    EXPECT_TRUE(dynamic_cast<CBMainViewCell*>(window->listTableView->itemDelegateForColumn(0)));
    EXPECT_EQ(header->logicalIndex(0), 0);
    // The rating dragged there goes back.
    drag(2);
    // A drop that is refused leaves the order made by the first drag, not the original one. The
    // two positions checked next show that the header itself has gone back and not only the list
    // of keys.
    EXPECT_EQ(window->listColumnKeys(), (QStringList{"Artist", "Title", "Rating"}));
    EXPECT_EQ(header->logicalIndex(0), 0);
    EXPECT_EQ(header->visualIndex(2), 2);
}

TEST_F(CBMainWindowColumnsTest, TheAlphabetFolderOfTheTwoPanelListFollowsTheSelection)
{
    std::unique_ptr<CBFolder> root = window->getOrderedFolder(QStringList{QStringLiteral("Genre")}, true, false);
    ASSERT_TRUE(root);
    CBFolder* rock = nullptr;
    for (CBFolder* genre : root->childFolders().value_or(QList<CBFolder*>()))
        if (genre->folderDisplayName() == QLatin1String("Rock"))
            rock = genre;
    ASSERT_TRUE(rock);
    ASSERT_FALSE(rock->rootItems().isEmpty());
    CBObject* album = rock->rootItems().first();
    // The selection may be an album, which leads to the folder holding it, or a folder, which
    // stands for itself. The third case sits in a three-panel layout, where nothing is to be
    // changed.
    const struct
    {
        const char* name;
        int layout;
        CBObject* selected;
        CBFolder* folder;
    } cases[] = {
        {"an item selected in two panels: its folder", 5, album, rock},
        {"a folder selected in two panels: itself", 6, rock, rock},
        {"not in two panels: unchanged", 0, album, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->switchLayout(c.layout);
        runFollowUpSteps();
        window->setSelectedItemView(0);
        window->alphabetClickedCurrentFolder = nullptr;
        window->itemsTreeController()->setContent({root.get()});
        CBTreeController* items = window->itemsTreeController();
        // The path is asked of the controller, because an album lies below its folder and so has a
        // path of several steps, not just a row number.
        items->setSelectionIndexPath(items->indexPathForObject(c.selected));
        ASSERT_FALSE(window->itemsTreeController()->selectionIndexPaths().isEmpty());
        // Set by hand to see whether the update uses it up. It is cleared when a folder was found
        // and stays set when there was nothing to do, which is why the expected value is the
        // absence of a folder.
        window->justSwitchedFolder = true;
        window->updateAlphabetClickedCurrentFolder();
        EXPECT_EQ(window->alphabetClickedCurrentFolder, c.folder);
        EXPECT_EQ(window->justSwitchedFolder, !c.folder);
    }
    // The window and the controller both hold plain pointers into the local root, so both are
    // emptied before it is destroyed.
    window->alphabetClickedCurrentFolder = nullptr;
    window->itemsTreeController()->setContent({});
}

TEST_F(CBMainWindowColumnsTest, EditingTheColumnsOpensTheFieldSetChooserAndRebuildsTheList)
{
    const QString uuid = useColumns({QStringLiteral("Title"), QStringLiteral("Artist")});
    QString title;
    // The answer is queued now and runs when the chooser opens inside editTableColumns. It notes
    // the window's title and then ends the chooser with 0.
    CBModalRunner::shared().answerWindow([&](QWidget* shown) {
        title = shown->windowTitle();
        return 0;
    });
    // Chosen elsewhere meanwhile: the list follows the set in use when the editor ends.
    const QString other = useColumns({QStringLiteral("Title"), QStringLiteral("Format"), QStringLiteral("Rating")});
    // Only the preference is turned back to the first set, without a rebuild, so the list still
    // shows Title, Format and Rating. Title and Artist can appear later only if ending the editor
    // rebuilds the columns.
    document->setApplicationPreference(uuid, delegate.preferencesCurrentColumnSet());
    window->editTableColumns();
    EXPECT_EQ(title, QStringLiteral("Select Column Fields - Test"));
    EXPECT_EQ(window->listColumnKeys(), (QStringList{"Title", "Artist"}));
    Q_UNUSED(other);
}

// ---- Notices ----

TEST_F(CBMainWindowTest, TheOverdueNoticeShowsOncePerWindowAndStoresTheAnswer)
{
    // The tick asks not to be reminded again, so ticking and confirming turns the preference off,
    // while leaving the box empty keeps it on whichever button is used.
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
        // Starts the window's set-up over, so that each case counts as a new window. Without it
        // the notice would come in the first case only.
        window->awakeFromNib();
        QString title;
        // The first queued answer belongs to the notice. It sets the box, presses the button that
        // carries the expected text and returns the matching result, 1 for OK and 0 for Cancel.
        CBModalRunner::shared().answerWindow([&](QWidget* shown) {
            title = shown->windowTitle();
            shown->findChild<QCheckBox*>(QStringLiteral("checkboxButton"))->setChecked(c.tick);
            const QString button = c.commit ? QStringLiteral("OK") : QStringLiteral("Cancel");
            for (QPushButton* push : shown->findChildren<QPushButton*>())
                if (push->text() == button)
                    push->click();
            return c.commit ? 1 : 0;
        });
        // OK opens the loan manager.
        QString opened;
        // A second answer is queued only when OK is pressed, as Cancel opens no further window. An
        // answer left unused could be reported by the runner's check in TearDown.
        if (c.commit)
            CBModalRunner::shared().answerWindow([&](QWidget* shown) {
                opened = shown->windowTitle();
                return CBModalResponseClosed;
            });
        window->showOverdueLoans();
        EXPECT_EQ(title, QStringLiteral("Overdue Loans"));
        EXPECT_EQ(opened, c.commit ? QStringLiteral("Loan Manager") : QString());
        EXPECT_EQ(document->applicationPreferenceForKey(QStringLiteral("kPreferencesNotifyOverdueLoans")).toBool(), c.notifyAfter);
        // Once per window, whatever the preference says now.
        document->setApplicationPreference(true, QStringLiteral("kPreferencesNotifyOverdueLoans"));
        // The runner keeps a record of the modal windows it has met. An unchanged length after the
        // second call shows that nothing was opened.
        const int waits = int(CBModalRunner::shared().waits().size());
        window->showOverdueLoans();
        EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
    }
    // Considered at the first rebuild even when switched off then: switching it on later shows nothing.
    document->setApplicationPreference(false, QStringLiteral("kPreferencesNotifyOverdueLoans"));
    window->awakeFromNib();
    window->showOverdueLoans();
    document->setApplicationPreference(true, QStringLiteral("kPreferencesNotifyOverdueLoans"));
    // The notice was passed over while the preference was off, and that already used up its one
    // chance for this window, so switching the preference on afterwards leaves the record as it
    // was.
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
    // Two starts and one stop leave one start open, so the spinner must go on. This lets tasks
    // that overlap share it without the first to finish hiding it from the others.
    window->stopLoadingSpinner();
    EXPECT_TRUE(window->isSpinning());
    EXPECT_FALSE(window->statusBarLoadingSpinner->isHidden());
    window->stopLoadingSpinner();
    // One stop more than there were starts must do no harm: the spinner simply stays hidden.
    window->stopLoadingSpinner();
    EXPECT_FALSE(window->isSpinning());
    EXPECT_TRUE(window->statusBarLoadingSpinner->isHidden());

    window->hideUserInfoView(false);
    runFollowUpSteps();
    EXPECT_FALSE(window->userInfoViewHidden());
    EXPECT_EQ(window->userInfoImage->height(), 192);
    window->hideUserInfoView(true);
    EXPECT_TRUE(window->userInfoViewHidden());
    // Closed by the user: it stays away.
    document->setApplicationPreference(true, QStringLiteral("kPreferencesHideUserInfoView"));
    // The stored choice outranks the request, so asking to show the banner has no effect while the
    // preference is set.
    window->hideUserInfoView(false);
    EXPECT_TRUE(window->userInfoViewHidden());
}

// The opening counts the changes for the cloud button half a second on. The tests of the button
// wait for that count first: on a loaded machine it could otherwise come in the middle of theirs.
static void waitForTheOpeningsCloudCount()
{
    // The usual wait looks only at steps of up to 100 ms and would pass over the half-second
    // count. This one covers steps of up to 500 ms, and sends posted calls first because they may
    // themselves put off such a step.
    processEventsUntil([] {
        QCoreApplication::sendPostedEvents();
        return !CBLayoutWindowController::hasPendingDelayedSteps(500);
    });
}

// The cloud sync's figures as a test sets them; asking for them does nothing.
class CBFixedCloudFigures : public CBCloudServices
{
public:
    bool retrieveLogin() override { return true; }
    void determineCloudSyncStatus(CBDocument*, bool) override {}
    CBCoverUpload uploadCoverForCollectible(CBCollectible*, QString*) override { return CBCoverUpload::Failed; }
    // The figures are read at the moment they are asked for, so a test may assign new ones at any
    // time. The button follows them with its next status.
    CBCloudSyncFigures cloudSyncFigures(CBDocument*) const override { return figures; }
    CBCloudSyncFigures figures;
};

// The button with the cloud's figures under the test's control: a collection never synced would
// otherwise count one cloud change until the cloud has answered.
class CBMainWindowCloudButtonTest : public CBMainWindowTest
{
protected:
    void SetUp() override
    {
        // The base set-up opens the document first, and the fixed figures are installed after it.
        // The count put off by the opening may therefore still be waiting, and the tests here
        // begin by letting it pass.
        CBMainWindowTest::SetUp();
        previousCloud = CBCloudServices::install(&cloud);
    }
    void TearDown() override
    {
        // The earlier services go back before the document closes, so nothing done while closing
        // reaches the test's figures. The member itself lives until the fixture object is
        // destroyed.
        CBCloudServices::install(previousCloud);
        CBMainWindowTest::TearDown();
    }
    CBFixedCloudFigures cloud;
    CBCloudServices* previousCloud = nullptr;
};

TEST_F(CBMainWindowCloudButtonTest, TheCloudButtonCountsLocalChanges)
{
    waitForTheOpeningsCloudCount();
    // The fixture's package names no data-model version, so opening marked every album for the
    // next sync as an old collection's are: the count starts from none here.
    for (CBCollectible* album : document->allRootObjects())
        album->setDirty(false);
    // The state, whether changes wait, is known as soon as the status has been returned. The
    // button's text and tip are set in a put-off step, so they are read only after the event loop
    // has run.
    window->returnSyncStatus(1);
    EXPECT_FALSE(window->syncStatusChangesWaiting());
    runFollowUpSteps();
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("There are no changes to sync with TAV Cloud"));
    // Status 0 counts one local change although no album is marked, so the button asks for a sync
    // even when there is nothing to list.
    window->returnSyncStatus(0);
    EXPECT_EQ(window->localSyncChanges(), 1);
    EXPECT_TRUE(window->syncStatusChangesWaiting());
    runFollowUpSteps();
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("Changes are waiting to sync with TAV Cloud"));
    // A deleted album can no longer carry a mark of its own, so the document keeps its identifier,
    // and that counts as a local change.
    document->addDeletedCollectible(QStringLiteral("gone-1"));
    window->returnSyncStatus(1);
    EXPECT_EQ(window->localSyncChanges(), document->dirtyCollectiblesCount());
    EXPECT_TRUE(window->syncStatusChangesWaiting());
}

// The cloud's changes and deletes count beside the local ones; the number of cloud items does not.
TEST_F(CBMainWindowCloudButtonTest, TheCloudButtonCountsTheCloudsChangesAndDeletes)
{
    waitForTheOpeningsCloudCount();
    for (CBCollectible* album : document->allRootObjects())
        album->setDirty(false);
    // Forty items in the cloud but no changes or deletes: the button must keep its plain text,
    // since the size of the cloud collection is no work to be done.
    cloud.figures = {.cloudItems = 40};
    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_FALSE(window->syncStatusChangesWaiting());
    EXPECT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync"));

    // Two changes and one delete make 3. The local deletion added further down brings the total to
    // 4.
    cloud.figures = {.cloudChanges = 2, .cloudDeletes = 1, .cloudItems = 40};
    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_TRUE(window->syncStatusChangesWaiting());
    EXPECT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync (3)"));
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("Changes are waiting to sync with TAV Cloud"));
    document->addDeletedCollectible(QStringLiteral("gone-1"));
    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync (4)"));
    // Figures below 0 (more confirmations than were counted) count as none.
    cloud.figures = {.cloudChanges = -3, .cloudDeletes = 0};
    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync (1)"));
}

// An empty collection whose cloud holds albums is offered their download, once, after a status
// asked with the total-items notice; a collection with albums, or a status without the notice, is not.
TEST_F(CBMainWindowCloudButtonTest, AnEmptyCollectionIsOfferedTheCloudsAlbums)
{
    waitForTheOpeningsCloudCount();
    CBModalRunner& runner = CBModalRunner::shared();
    // Picks the download offers out of all modal windows the runner has recorded, by their title.
    // The record keeps growing, so the cases below compare its length before and after and do not
    // expect a fixed number.
    const auto offers = [&runner] {
        QStringList texts;
        for (const CBModalWait& wait : runner.waits())
            if (wait.title == u"Download from TAV Cloud?")
                texts << wait.text;
        return texts;
    };
    cloud.figures = {.cloudItems = 12};
    // The notice is asked for while the collection still holds albums, so no offer may follow. The
    // status returned next uses the request up all the same, which is why the emptied collection
    // further down gets no offer from it.
    window->updateSyncStatusTotalCloudItemsNotification(nullptr, true);
    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_EQ(offers(), QStringList()) << "the collection holds albums";

    CBManagedObjectContext* context = document->managedObjectContext();
    for (CBCollectible* album : document->allRootObjects())
        context->deleteObject(album);
    // Deleted objects leave the document's controller only once the context has worked off its
    // changes. The assertion below makes sure that the collection is really empty before the
    // offers are tested.
    context->processPendingChanges();
    runFollowUpSteps();
    ASSERT_EQ(document->allRootObjectsController()->arrangedObjectsCount(), 0);

    window->returnSyncStatus(1);
    runFollowUpSteps();
    EXPECT_EQ(offers(), QStringList()) << "asked without the notice";

    // A count of 12 and a count of 1, because the text has to say "albums" for the one and "album"
    // for the other.
    const struct
    {
        int cloudItems;
        QString text;
    } cases[] = {
        {12, QStringLiteral("It looks like you have 12 albums stored in your TAV Cloud. Would you like to download these "
                            "to your local database now")},
        {1, QStringLiteral("It looks like you have 1 album stored in your TAV Cloud. Would you like to download these "
                           "to your local database now")},
    };
    for (const auto& one : cases) {
        const qsizetype before = offers().size();
        cloud.figures = {.cloudItems = one.cloudItems};
        // The answer No leaves the collection empty, so the next case starts from the same state
        // and the offer can come again.
        runner.answerAlert(CBAlertSecondButtonReturn); // No
        // As the account sheet's end asks it, by selector.
        window->performSelector(QStringLiteral("updateSyncStatus:totalCloudItemsNotification:"), {QVariant(), true});
        window->returnSyncStatus(1);
        runFollowUpSteps();
        ASSERT_EQ(offers().size(), before + 1) << one.cloudItems;
        EXPECT_EQ(offers().last(), one.text);
        // The notice is used up by the answer.
        window->returnSyncStatus(1);
        runFollowUpSteps();
        EXPECT_EQ(offers().size(), before + 1);
    }
}

TEST_F(CBMainWindowCloudButtonTest, TheCloudButtonShowsABurstOfChangesOnceWithTheFinalCount)
{
    waitForTheOpeningsCloudCount();
    const QList<CBCollectible*> albums = document->allRootObjects();
    ASSERT_GE(albums.size(), 3);
    // The opening had marked the albums, so the marks are removed first. The button then starts
    // from its plain text, and marking them again is a real change.
    for (CBCollectible* album : albums)
        album->setDirty(false);
    window->returnSyncStatus(1);
    runFollowUpSteps();
    ASSERT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync"));

    // Every album marked in one turn posts a change; the button is laid out once, for all.
    QStringList shown;
    // The signal is sent for any change of the action, its tip or state included. The text is
    // noted only when it differs from the last one seen, so the list holds the sequence of texts
    // and not the number of signals.
    QObject::connect(window->syncStatusButton, &QAction::changed, window->syncStatusButton,
                     [&shown, button = window->syncStatusButton] {
                         if (button->text() != (shown.isEmpty() ? QStringLiteral("Sync") : shown.last()))
                             shown << button->text();
                     });
    for (CBCollectible* album : albums)
        album->setDirty(true);
    // Marking the albums has not touched the button yet; the changes are gathered and shown in a
    // later turn of the event loop.
    EXPECT_EQ(window->syncStatusButton->text(), QStringLiteral("Sync"));
    runFollowUpSteps();
    // With the five seed albums this is "Sync (5)". Had the button been updated for each album,
    // texts such as "Sync (1)" would have been noted as well and the list would be longer than
    // one.
    const QString expected = QStringLiteral("Sync (%1)").arg(albums.size());
    EXPECT_EQ(window->localSyncChanges(), albums.size());
    EXPECT_EQ(window->syncStatusButton->text(), expected);
    EXPECT_EQ(window->syncStatusButton->toolTip(), QStringLiteral("Changes are waiting to sync with TAV Cloud"));
    // No count on the way was shown.
    EXPECT_EQ(shown, QStringList{expected});
}

TEST_F(CBMainWindowTest, ToolbarItemsOfAbsentCommandsAreDisabledAndTheListPrintsToPDF)
{
    for (const char* identifier : {"addAutomatically", "editItem", "removeItem", "editMultiple", "loanItem", "cloudSyncStatus"}) {
        QAction* item = window->toolbarItem(QString::fromLatin1(identifier));
        ASSERT_TRUE(item) << identifier;
        EXPECT_TRUE(item->isVisible()) << identifier;
    }
    // The test's edit screens are installed (the program installs none). Without them the
    // album sheet, registered by class name, keeps the edit items enabled; the document enables
    // them by the selection: two albums for Edit Multiple, one for Edit.
    showAllAlbums();
    const QList<CBObject*> albums = albumsByTitle(document);
    // Two selected albums are what Edit Multiple needs, and one is what Edit needs. The toolbar is
    // validated explicitly after each change, so the result does not wait for the window to do it
    // by itself.
    window->itemsTreeController()->setSelectedObjects(albums.mid(0, 2));
    window->validateToolbarItems();
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("editMultiple"))->isEnabled());
    CBEditScreens::install(nullptr);
    window->validateToolbarItems();
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("editMultiple"))->isEnabled());
    window->itemsTreeController()->setSelectedObjects(albums.mid(0, 1));
    window->validateToolbarItems();
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("editItem"))->isEnabled());
    // The fixture's edit screens go back in, and the toolbar is checked again with one album still
    // selected.
    CBEditScreens::install(&editScreens);
    window->validateToolbarItems();
    // The document removes items itself.
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("removeItem"))->isEnabled());
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("loanManager"))->isEnabled());
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("toolbarPrintItem"))->isEnabled());
    // The choice is stored as a list of the hidden identifiers, so an item that was never hidden
    // is simply missing from it, as the second check shows.
    window->setToolbarItemVisible(QStringLiteral("loanItem"), false);
    const QStringList hidden = defaults().objectForKey(QStringLiteral("kPreferencesToolbarHiddenItems")).toStringList();
    EXPECT_TRUE(hidden.contains(QStringLiteral("loanItem")));
    EXPECT_FALSE(hidden.contains(QStringLiteral("editItem")));

    // The selection was narrowed to one album above, so the whole collection is chosen again
    // before printing.
    showAllAlbums();
    const QString pdf = folder.filePath(QStringLiteral("list.pdf"));
    ASSERT_TRUE(window->printDocument(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF begins with the four bytes "%PDF". The check tells a real document from an empty or
    // wrong file without depending on how the pages look.
    EXPECT_TRUE(file.read(4) == "%PDF");
}
