// The road of a scanned barcode, end to end, against the service emulator and a collection on
// disk: the code reaches the document's intake before any add window exists, the document makes
// the window and shows it, the queued search runs and shows its results, one is ticked and added
// with its details and both covers, and closing the window saves the collection and the queue.

#include "../shell/CBDocumentFixture.h"
#include "CBServiceEmulator.h"
#include "CBSupportFolderScope.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddAutomaticallyMusic.h"
#include "lookup/CBAddController.h"
#include "lookup/CBAddProgressSheet.h"
#include "lookup/CBDiscWatcher.h"
#include "lookup/CBMusicSearchController.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchResult.h"
#include "model/CBDisc.h"
#include "platform/CBNotificationCenter.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QPushButton>

class CBBarcodeRoadTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    // Queues are saved to and read from a folder of the test's own.
    CBSupportFolderScope supportFolder;

    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        PackageContents contents;
        contents.albumTitles = {QStringLiteral("Kind of Green")};
        document = open(makePackage(QStringLiteral("Road.qdbx"), contents));
        ASSERT_TRUE(document);
        // The collection holds the reissue already: its row is drawn blue.
        CBAlbum* held = albumTitled(document, QStringLiteral("Kind of Green"));
        ASSERT_TRUE(held);
        held->setValueForKey(QStringLiteral("4712"), QStringLiteral("TAVID"));
        defaults().setObject(1, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(1, kSearchPreferencesDownloadBackCover);
        finished = CBNotificationCenter::defaultCenter().addObserver(QStringLiteral("CBAddScreenFinishedAdding"), nullptr,
                                                                     [this](const CBNotification&) { ++finishedRuns; });
    }
    void TearDown() override
    {
        CBNotificationCenter::defaultCenter().removeObserver(finished);
        CBDocumentFixture::TearDown();
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    CBDocument* document = nullptr;
    int finished = 0;
    int finishedRuns = 0;
};

TEST_F(CBBarcodeRoadTest, AScannedCodeBecomesAnAlbumWithItsCovers)
{
    document->receiveBarcodes({QStringLiteral("5012 3456 7890 0")});
    // Held by the intake until the batch ends; no window yet.
    EXPECT_EQ(document->addController(), nullptr);

    CBAddAutomaticallyMusic* window = nullptr;
    CBSearchResult* ticked = nullptr;
    bool sheetSeen = false;
    // The add window, as a person works it.
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        window = dynamic_cast<CBAddAutomaticallyMusic*>(document->addController());
        EXPECT_TRUE(window);
        if (!window)
            return CBModalResponseCancelled;
        window->discWatcher().stop();
        CBMusicSearchController* controller = window->searchController();
        // One search queued for the code, nothing sent yet.
        EXPECT_EQ(controller->searchQueueCount(), 1);
        auto* search = dynamic_cast<CBSearchMusic*>(controller->queuedSearches().value(0));
        EXPECT_TRUE(search);
        if (!search)
            return CBModalResponseCancelled;
        EXPECT_EQ(search->barcode(), QStringLiteral("5012345678900"));
        // The show selects the first queued search.
        EXPECT_EQ(controller->selectedSearch(), search);
        EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Add Albums Automatically - Barcode"));

        controller->searchAll(nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return search->isSearched() && !controller->isSearching(); }));
        EXPECT_EQ(search->searchStatus(), QStringLiteral("3 Results"));
        const auto sent = s_emulator->requestsTo(QStringLiteral("search.php"));
        EXPECT_TRUE(sent && sent->size() == 1);
        if (sent && !sent->isEmpty())
            EXPECT_EQ(sent->first().value(QLatin1String("named")).toObject().value(QLatin1String("barcode")).toString(),
                      QStringLiteral("5012345678900"));
        EXPECT_EQ(window->statusValue(), QStringLiteral("Idle"));

        QStringList ids;
        QList<bool> blue;
        for (const std::shared_ptr<CBObject>& object : search->searchResults()) {
            auto* result = dynamic_cast<CBSearchResult*>(object.get());
            ids.append(result->tavID());
            blue.append(result->existsInDatabase);
            if (result->tavID() == QLatin1String("4711"))
                ticked = result;
        }
        EXPECT_EQ(ids, (QStringList{QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713")}));
        EXPECT_EQ(blue, (QList<bool>{false, true, false}));
        if (!ticked)
            return CBModalResponseCancelled;

        // Tick the first and add: the progress sheet runs the add.
        controller->setObjectValue(1, QStringLiteral("isChecked"), ticked);
        controller->itemChecked(ticked);
        EXPECT_EQ(window->addSelectedButton->text(), QStringLiteral("Add Checked"));
        CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
            sheetSeen = dynamic_cast<CBAddProgressSheet*>(sheet) != nullptr;
            processEventsUntil([&] { return !window->addController()->isAdding(); });
            return CBModalResponseCancelled;
        });
        controller->resultsTableView()->selectRow(0);
        EXPECT_TRUE(window->addSelectedButton->isEnabled());
        window->addSelectedButton->click();
        processEventsUntil([&] { return finishedRuns > 0; });
        CBModalRunner::shared().deliverPendingSheets();

        // Closing saves the collection and the queue.
        window->window()->close();
        return CBModalResponseClosed;
    });
    processEventsUntil([&] { return window != nullptr && !CBModalRunner::shared().currentModalWindow(); });
    ASSERT_TRUE(window);
    EXPECT_TRUE(sheetSeen);
    EXPECT_EQ(finishedRuns, 1);

    // The details of 4711 (a details request), then both covers.
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details);
    ASSERT_EQ(details->size(), 1);
    EXPECT_EQ(details->first().value(QLatin1String("named")).toObject().value(QLatin1String("tavAlbumID")).toString(),
              QStringLiteral("4711"));
    const auto fronts = s_emulator->requestsTo(QStringLiteral("front.jpg"));
    const auto backs = s_emulator->requestsTo(QStringLiteral("back.jpg"));
    ASSERT_TRUE(fronts && backs);
    EXPECT_EQ(fronts->size(), 1);
    EXPECT_EQ(backs->size(), 1);

    CBAlbum* added = albumTitled(document, QStringLiteral("Blue Hour"));
    ASSERT_TRUE(added);
    EXPECT_GT(added->numberOfDiscs(), 0);
    EXPECT_GT(added->getNumberTracks(), 0);
    const QString images = QDir(document->filePath()).filePath(QStringLiteral("Images"));
    for (const QString& cover : {added->FrontCover(), added->BackCover()}) {
        EXPECT_FALSE(cover.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(QDir(images).filePath(QFileInfo(cover).fileName()))) << str(cover);
    }
    // Saved by the close: the collection read back from its file holds the album.
    EXPECT_EQ(storedTitles(document->filePath()), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    EXPECT_EQ(defaults().integerForKey(kSearchPreferencesAddTo), 0);
    // And the queue, in the support folder.
    QStringList archives;
    for (QDirIterator it(supportFolder.path(), {QStringLiteral("*_searches.tav")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        archives.append(QFileInfo(it.next()).fileName());
    EXPECT_EQ(archives, QStringList{QStringLiteral("MusicSearchController_searches.tav")});
}

// What follows a run, by the queue pane and the two settings: the edit screen opens on the album
// only in single mode; the window closes in queue mode once the queue is empty, and in single mode
// when no edit screen opens, or when the edit screen it opened ends.
TEST_F(CBBarcodeRoadTest, AfterTheRunTheEditScreenOpensOrTheWindowClosesAsSet)
{
    struct Case
    {
        bool queueShown, openEdit, closeScreen;
        bool editOpens, windowCloses;
    } const cases[] = {
        {true, false, false, false, false},  {true, true, false, false, false},  {true, false, true, false, true},
        {true, true, true, false, true},     {false, false, false, false, false}, {false, true, false, true, false},
        {false, false, true, false, true},   {false, true, true, true, true},
    };
    CBAddAutomaticallyMusic* window = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "queue " << c.queueShown << ", edit " << c.openEdit << ", close " << c.closeScreen);
        defaults().setObject(c.openEdit ? 1 : 0, kSearchPreferencesAutomaticallyOpenEditScreen);
        defaults().setObject(c.closeScreen, kSearchPreferencesAutomaticallyCloseScreen);
        ASSERT_TRUE(s_emulator->reset());
        const int runsBefore = finishedRuns;
        bool closedByRun = false;
        int editScreens = 0;
        CBModalRunner::shared().answerWindow([&](QWidget*) {
            window = dynamic_cast<CBAddAutomaticallyMusic*>(document->addController());
            EXPECT_TRUE(window);
            if (!window)
                return CBModalResponseCancelled;
            window->discWatcher().stop();
            CBMusicSearchController* controller = window->searchController();
            CBSearch* search = nullptr;
            if (c.queueShown) {
                controller->showQueue();
                controller->addSearch(QString(), QStringLiteral("5012345678900"), QString(), QString(), QString());
                search = controller->queuedSearches().value(0);
                controller->selectSearch(search);
                controller->searchAll(nullptr);
            } else {
                controller->hideQueue();
                controller->setBarcode(QStringLiteral("5012345678900"));
                controller->performSearch(nullptr);
                search = controller->theSearch();
            }
            EXPECT_TRUE(search);
            if (!search)
                return CBModalResponseCancelled;
            EXPECT_TRUE(processEventsUntil([&] { return search->isSearched() && !controller->isSearching(); }));
            auto* first = dynamic_cast<CBSearchResult*>(search->searchResults().value(0).get());
            EXPECT_TRUE(first);
            if (!first)
                return CBModalResponseCancelled;
            controller->setObjectValue(1, QStringLiteral("isChecked"), first);
            controller->itemChecked(first);
            CBModalRunner::shared().answerWindow([&](QWidget*) {
                processEventsUntil([&] { return !window->addController()->isAdding(); });
                return CBModalResponseCancelled;
            });
            if (c.editOpens)
                CBModalRunner::shared().answerWindow([&](QWidget*) {
                    ++editScreens;
                    return CBModalResponseCancelled;
                });
            controller->resultsTableView()->selectRow(0);
            window->addSelectedButton->click();
            processEventsUntil([&] { return finishedRuns > runsBefore; });
            CBModalRunner::shared().deliverPendingSheets();
            closedByRun = !window->window()->isVisible();
            if (!closedByRun)
                window->window()->close();
            return CBModalResponseClosed;
        });
        document->addItemsAutomatically(nullptr);
        EXPECT_EQ(finishedRuns, runsBefore + 1);
        EXPECT_EQ(closedByRun, c.windowCloses);
        EXPECT_EQ(editScreens, c.editOpens ? 1 : 0);
        EXPECT_EQ(CBModalRunner::shared().pendingAnswerCount(), 0);
        // The album of each run is there.
        EXPECT_TRUE(albumTitled(document, QStringLiteral("Blue Hour")));
    }
}

// The collection closing (the program quitting) while an added album's cover is on its way: the
// window, its tabs and their results go, and the adding queue lets go of its result before that.
TEST_F(CBBarcodeRoadTest, ClosingTheCollectionWhileACoverIsOnItsWayLeavesNothingBehind)
{
    // The reply's head and two bytes, then silence: the cover stays on its way, its message shown,
    // until the collection closes (a delayed reply came whole at once, and its message could be
    // gone again before the question was up).
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("front.jpg"), QStringLiteral("stall"), 2, 1));
    document->receiveBarcodes({QStringLiteral("5012345678900")});
    bool coverOnItsWay = false;
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        auto* window = dynamic_cast<CBAddAutomaticallyMusic*>(document->addController());
        EXPECT_TRUE(window);
        if (!window)
            return CBModalResponseCancelled;
        window->discWatcher().stop();
        CBMusicSearchController* controller = window->searchController();
        CBSearch* search = controller->queuedSearches().value(0);
        EXPECT_TRUE(search);
        if (!search)
            return CBModalResponseCancelled;
        controller->searchAll(nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return search->isSearched() && !controller->isSearching(); }));
        CBSearchResult* first = nullptr;
        for (const std::shared_ptr<CBObject>& object : search->searchResults())
            if (auto* result = dynamic_cast<CBSearchResult*>(object.get()); result && result->tavID() == QLatin1String("4711"))
                first = result;
        EXPECT_TRUE(first);
        if (!first)
            return CBModalResponseCancelled;
        controller->setObjectValue(1, QStringLiteral("isChecked"), first);
        controller->itemChecked(first);
        CBModalRunner::shared().answerWindow([&](QWidget*) {
            coverOnItsWay = processEventsUntil(
                [&] { return window->addController()->oneItemValue() == QStringLiteral("Downloading front cover..."); });
            return CBModalResponseCancelled;
        });
        controller->resultsTableView()->selectRow(0);
        window->addSelectedButton->click();
        CBModalRunner::shared().deliverPendingSheets();
        window->window()->close();
        return CBModalResponseClosed;
    });
    processEventsUntil([&] { return document->addController() && !CBModalRunner::shared().currentModalWindow(); });
    ASSERT_TRUE(coverOnItsWay);
    auto* window = dynamic_cast<CBAddAutomaticallyMusic*>(document->addController());
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->addController()->isAdding());
    document->close();
    document = nullptr;
}
