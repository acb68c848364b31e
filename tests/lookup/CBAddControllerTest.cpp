// The adding queue against the service emulator and a collection on disk: chosen results fetch
// their details and covers and become albums behind the progress sheet; a result whose details
// cannot be had is left out and counted while the run goes on; Stop lets the result on its way
// arrive and drops the rest so they can be chosen again; a lost connection stops the run.

#include "../shell/CBDocumentFixture.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddController.h"
#include "lookup/CBAddProgressSheet.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBNotificationCenter.h"
#include "CBTestPaths.h"

#include <QPushButton>

namespace {

// The add window as the queue sees it: a window for the sheet, the collection, and what it is told.
class CBTestAddWindow final : public CBAddWindowHost
{
public:
    explicit CBTestAddWindow(CBDocument* document) : m_document(document) {}
    QWidget* addWindowWidget() const override { return m_window.get(); }
    CBDocument* addDocument() const override { return m_document; }
    CBObject* currentController() const override { return nullptr; }
    void removeLastSearch(CBObject*) override { removedAt.append(queue ? queue->allItemsProgress() : -1); }
    bool addNextSearch() override { return false; }
    void closeAddWindow() override { ++closes; }

    CBAddController* queue = nullptr;
    // The lower bar each time a result's search left the window: one entry per album added.
    QList<double> removedAt;
    int closes = 0;

private:
    CBDocument* m_document;
    std::unique_ptr<QWidget> m_window = std::make_unique<QWidget>();
};

} // namespace

class CBAddControllerTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        PackageContents contents;
        contents.albumTitles = {QStringLiteral("Kind of Green")};
        // Opened with its window: covers go to the open collection's "Images".
        document = dynamic_cast<CBMusicDocument*>(open(makePackage(QStringLiteral("Adding.qdbx"), contents)));
        ASSERT_TRUE(document);
        window = std::make_unique<CBTestAddWindow>(document);
        window->queue = &queue;
        queue.setHost(window.get());
        finished = CBNotificationCenter::defaultCenter().addObserver(QStringLiteral("CBAddScreenFinishedAdding"), nullptr,
                                                                     [this](const CBNotification&) { ++finishedRuns; });
        defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(0, kSearchPreferencesDownloadBackCover);
    }

    void TearDown() override
    {
        CBNotificationCenter::defaultCenter().removeObserver(finished);
        CBSearch::setTimeOutMillisecondsForTesting(0);
        queue.setHost(nullptr);
        window.reset();
        CBDocumentFixture::TearDown();
    }

    // Results of the barcode search's reply, each with a search of its own to be marked added.
    void makeResults(const QStringList& albumIDs)
    {
        for (const QString& id : albumIDs) {
            CBSearchResult::Results parsed = CBSearchResultMusic::searchResultsFromXML(
                QStringLiteral("<musicinfo><match><album_id>%1</album_id><disc_id>88</disc_id><title>Album %1</title>"
                               "</match></musicinfo>")
                    .arg(id)
                    .toUtf8(),
                26, nullptr);
            EXPECT_EQ(parsed.size(), 1u);
            searches.push_back(std::make_unique<CBSearchMusic>());
            parsed.front()->setTheSearch(searches.back().get());
            results.push_back(std::move(parsed.front()));
        }
    }

    // Starts the run; the progress sheet's answer runs `whileUp` and then waits for the run's end.
    // The alerts the run shows meanwhile take `alerts`, in order.
    void runAll(const QList<int>& alerts = {}, const std::function<void(CBAddProgressSheet*)>& whileUp = {})
    {
        for (const auto& result : results)
            queue.addToQueue(result.get());
        CBModalRunner::shared().answerWindow([this, whileUp](QWidget* sheet) {
            auto* progress = dynamic_cast<CBAddProgressSheet*>(sheet);
            EXPECT_TRUE(progress);
            sheetSeen = progress && progress->isVisible();
            if (whileUp && progress)
                whileUp(progress);
            processEventsUntil([this] { return !queue.isAdding(); });
            return CBModalResponseCancelled;
        });
        for (int code : alerts)
            CBModalRunner::shared().answerAlert(code);
        queue.startAdding();
        processEventsUntil([this] { return !queue.isAdding(); });
        CBModalRunner::shared().deliverPendingSheets();
    }

    QStringList detailRequests() const
    {
        QStringList ids;
        const auto requests = s_emulator->requestsTo(QStringLiteral("details.php"));
        EXPECT_TRUE(requests) << str(s_emulator->errorString());
        for (const QJsonObject& request : requests.value_or(QList<QJsonObject>()))
            ids.append(request.value(QLatin1String("named")).toObject().value(QLatin1String("tavAlbumID")).toString());
        return ids;
    }

    // Who asked for the emulator's front cover, and whether it was held.
    QString coverRequests() const
    {
        QStringList asked;
        for (const QJsonObject& request : s_emulator->requestsTo(QStringLiteral("front.jpg")).value_or(QList<QJsonObject>()))
            asked.append(request.value(QLatin1String("headers")).toObject().value(QLatin1String("User-Agent")).toString()
                         + QLatin1Char(' ') + request.value(QLatin1String("fault")).toString());
        return asked.join(QStringLiteral("; "));
    }

    // Whether the queue's own request for the front cover is held at the emulator (the web engine
    // of a details pane may ask for the same picture).
    bool queueCoverHeld() const
    {
        for (const QJsonObject& request : s_emulator->heldRequests(QStringLiteral("front.jpg")).value_or(QList<QJsonObject>()))
            if (!request.value(QLatin1String("headers")).toObject().value(QLatin1String("User-Agent")).toString().contains(
                    QLatin1String("QtWebEngine")))
                return true;
        return false;
    }

    QStringList albumTitles() const
    {
        QStringList titles;
        for (CBCollectible* item : document->allRootObjects())
            titles.append(item->Title());
        titles.sort();
        return titles;
    }

    // The collection's own album and those the run added.
    static QStringList withFixtureAlbum(QStringList added)
    {
        added << QStringLiteral("Kind of Green");
        added.sort();
        return added;
    }

    static QByteArray emulatorFixture(const char* name)
    {
        QFile file(CBTestPaths::fixtures("/services/") + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll().replace("{{emulator}}", s_emulator->url(QString()).toString().toUtf8());
    }

    CBMusicDocument* document = nullptr;
    std::unique_ptr<CBTestAddWindow> window;
    CBAddController queue;
    std::vector<std::unique_ptr<CBSearchMusic>> searches;
    std::vector<std::unique_ptr<CBSearchResult>> results;
    int finished = 0;
    int finishedRuns = 0;
    bool sheetSeen = false;
};


// A result is queued once; starting with nothing queued only says so, with no sheet.
TEST_F(CBAddControllerTest, AResultIsQueuedOnceAndAnEmptyStartOnlySaysSo)
{
    makeResults({QStringLiteral("4711")});
    queue.addToQueue(results[0].get());
    queue.addToQueue(results[0].get());
    EXPECT_EQ(queue.totalAdds(), 1);
    EXPECT_EQ(queue.searchResults().size(), 1);

    CBAddController empty;
    empty.setHost(window.get());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    empty.startAdding();
    CBModalRunner::shared().deliverPendingSheets();
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_TRUE(waits[0].sheet);
    EXPECT_EQ(str(waits[0].title), "Please select new albums to add.");
    EXPECT_EQ(str(waits[0].text), "There are no new albums to add.");
    EXPECT_FALSE(empty.isAdding());
    EXPECT_EQ(empty.oneItemValue(), QStringLiteral("Idle"));
    EXPECT_EQ(empty.allItemsValue(), QStringLiteral("Idle"));
    empty.setHost(nullptr);
}

// Three results fetch their details one at a time and become three albums: the covers the
// preferences ask for are kept when they are pictures, the lower bar moves a third at a time, each
// result's search leaves the window, and the run ends once.
TEST_F(CBAddControllerTest, ThreeResultsBecomeThreeAlbumsWithTheirCovers)
{
    defaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    defaults().setObject(1, kSearchPreferencesDownloadBackCover);
    makeResults({QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713")});
    runAll();

    EXPECT_TRUE(sheetSeen);
    EXPECT_EQ(detailRequests(), QStringList({"4711", "4712", "4713"}));
    EXPECT_EQ(albumTitles(), withFixtureAlbum({"Blue Hour", "Blue Hour & Other Songs", "Blue Hour (Reissue)"}));
    ASSERT_EQ(window->removedAt.size(), 3);
    EXPECT_DOUBLE_EQ(window->removedAt[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(window->removedAt[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(window->removedAt[2], 1.0);
    EXPECT_EQ(finishedRuns, 1);
    EXPECT_EQ(queue.failedAdds(), 0);
    EXPECT_EQ(queue.totalAdds(), 0);
    EXPECT_FALSE(queue.progressView()->isVisible());

    // Both pictures of the first; the second's front is an HTML page and its back is missing.
    CBAlbum* first = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* second = albumTitled(document, QStringLiteral("Blue Hour (Reissue)"));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->FrontCover().isEmpty());
    EXPECT_FALSE(first->BackCover().isEmpty());
    EXPECT_TRUE(second->FrontCover().isEmpty());
    const auto fronts = s_emulator->requestsTo(QStringLiteral("front.jpg"));
    const auto backs = s_emulator->requestsTo(QStringLiteral("back.jpg"));
    ASSERT_TRUE(fronts && backs);
    EXPECT_EQ(fronts->size(), 1);
    EXPECT_EQ(backs->size(), 1);

    // Stored: the collection read back from its file holds them.
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(storedTitles(document->filePath()), withFixtureAlbum({"Blue Hour", "Blue Hour & Other Songs", "Blue Hour (Reissue)"}));
}

// A result whose details cannot be had is left out: its row is marked failed and it can be chosen
// again, the next result is added all the same, and one message counts what was not added. The
// first result holds its details already, so the fault meets the second's request.
TEST_F(CBAddControllerTest, AResultWithoutDetailsIsLeftOutAndTheRunGoesOn)
{
    struct Case
    {
        const char* name;
        const char* fault; // armed for one details request; none: the album is unknown
        const char* secondID;
        int code;
    };
    const Case cases[] = {
        {"time-out (2)", "stall", "4712", 2},
        {"not Base64 (5)", "notbase64", "4712", 5},
        {"a reply that is no XML", "notxml", "4712", 0},
        {"a reply without the album", nullptr, "4799", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset());
        results.clear();
        searches.clear();
        window->removedAt.clear();
        finishedRuns = 0;
        for (CBCollectible* item : document->allRootObjects())
            if (item->Title() != QStringLiteral("Kind of Green"))
                document->managedObjectContext()->deleteObject(item);
        CBSearch::setTimeOutMillisecondsForTesting(400);
        if (c.fault)
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QLatin1String(c.fault), 10, 1));

        makeResults({QStringLiteral("4711"), QLatin1String(c.secondID), QStringLiteral("4713")});
        results[0]->setDetailXML(emulatorFixture("details_4711.xml"));
        results[0]->setQueryType(5);
        runAll({CBAlertFirstButtonReturn});

        EXPECT_EQ(detailRequests(), QStringList({QLatin1String(c.secondID), "4713"}));
        EXPECT_EQ(albumTitles(), withFixtureAlbum({"Blue Hour", "Blue Hour & Other Songs"}));
        EXPECT_EQ(queue.failedAdds(), 1);
        EXPECT_EQ(window->removedAt.size(), 2);
        EXPECT_DOUBLE_EQ(queue.allItemsProgress(), 1.0);
        EXPECT_EQ(finishedRuns, 1);
        CBSearchResult& failed = *results[1];
        EXPECT_TRUE(failed.loadingFailed);
        EXPECT_EQ(failed.returnCode(), c.code);
        EXPECT_FALSE(failed.didAdd);
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_FALSE(waits.isEmpty());
        EXPECT_EQ(waits.last().kind, CBModalWaitKind::Alert);
        EXPECT_EQ(str(waits.last().title), "1 of the chosen albums was not added.");
        queue.addToQueue(&failed);
        EXPECT_EQ(queue.searchResults().size(), 1);
        queue.cancel();
    }
}

// Stop while the second of three downloads its cover: the third never starts, the second is
// added when its cover arrives, the lower bar reads whole, and the dropped result can be chosen
// again.
TEST_F(CBAddControllerTest, StopLetsTheResultOnItsWayArriveAndDropsTheRest)
{
    defaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    // Every request for the cover waits at the emulator until the test lets it go, so the stop
    // surely comes while the cover is on its way, however slowly the machine turns the loop.
    // (The first album has no cover; another asker of the same picture is held too.)
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("front.jpg"), QStringLiteral("hold")));
    makeResults({QStringLiteral("4713"), QStringLiteral("4711"), QStringLiteral("4712")});
    bool stoppedMidCover = false;
    runAll({}, [&](CBAddProgressSheet* sheet) {
        // The first album's add starts the web engine and may turn the loop slowly for a while.
        processEventsUntil([&] { return queue.currentResult() == results[1].get() && queueCoverHeld(); }, 90000);
        stoppedMidCover = queue.currentResult() == results[1].get() && albumTitles().size() == 2;
        sheet->stopButton()->click();
        EXPECT_TRUE(queue.shouldStop());
        EXPECT_TRUE(queue.searchResults().isEmpty());
        EXPECT_GE(s_emulator->release(QStringLiteral("front.jpg")).value_or(0), 1);
    });

    EXPECT_TRUE(stoppedMidCover) << "the requests for the cover: " << str(coverRequests());
    EXPECT_EQ(detailRequests(), QStringList({"4713", "4711"}));
    EXPECT_EQ(albumTitles(), withFixtureAlbum({"Blue Hour", "Blue Hour & Other Songs"}));
    CBAlbum* second = albumTitled(document, QStringLiteral("Blue Hour"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->FrontCover().isEmpty());
    EXPECT_DOUBLE_EQ(queue.allItemsProgress(), 1.0);
    EXPECT_DOUBLE_EQ(queue.progressView()->allItemsBar(), 1.0);
    EXPECT_FALSE(queue.progressView()->isVisible());
    EXPECT_EQ(finishedRuns, 1);

    EXPECT_FALSE(results[2]->didAdd);
    queue.addToQueue(results[2].get());
    EXPECT_EQ(queue.searchResults().size(), 1);
    EXPECT_EQ(queue.totalAdds(), 1);
}

// A details request that finds no connection (an empty body, a connection closed mid-reply) stops
// the run: nothing is added, the waiting results can be chosen again, the run ends once.
TEST_F(CBAddControllerTest, NoConnectionStopsTheRun)
{
    struct Case
    {
        const char* fault;
        bool connectionAlert;
    };
    const Case cases[] = {{"empty", false}, {"close", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(s_emulator->reset());
        results.clear();
        searches.clear();
        finishedRuns = 0;
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QLatin1String(c.fault), 10, 1));
        makeResults({QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713")});
        QList<int> alerts;
        if (c.connectionAlert)
            alerts.append(CBAlertSecondButtonReturn);
        alerts.append(CBAlertFirstButtonReturn);
        runAll(alerts);

        EXPECT_EQ(detailRequests(), QStringList({"4711"}));
        EXPECT_EQ(albumTitles(), withFixtureAlbum({}));
        EXPECT_EQ(finishedRuns, 1);
        EXPECT_TRUE(queue.searchResults().isEmpty());
        for (const auto& result : results)
            EXPECT_FALSE(result->didAdd);
        EXPECT_EQ(results[0]->returnCode(), 1);
        EXPECT_EQ(queue.failedAdds(), 1);
        EXPECT_FALSE(queue.progressView()->isVisible());
    }
}

// A result that queues its children and asks for the next outside a run gets a run of its own,
// with the sheet and one end.
TEST_F(CBAddControllerTest, ResultsQueuedOutsideARunGetARunOfTheirOwn)
{
    makeResults({QStringLiteral("4713")});
    queue.addToQueue(results[0].get());
    CBModalRunner::shared().answerWindow([this](QWidget*) {
        processEventsUntil([this] { return !queue.isAdding(); });
        return CBModalResponseCancelled;
    });
    EXPECT_TRUE(queue.addNext());
    EXPECT_TRUE(queue.isAdding());
    processEventsUntil([this] { return !queue.isAdding(); });
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(albumTitles(), withFixtureAlbum({"Blue Hour & Other Songs"}));
    EXPECT_EQ(finishedRuns, 1);
    EXPECT_FALSE(queue.addNext());
}
