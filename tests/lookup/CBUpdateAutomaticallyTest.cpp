// The batch update window against the service emulator and a collection on disk: linked albums
// are looked up one after another and merged, the collection is saved once at the end, and the
// summary counts the albums that changed. A failed lookup ends the run keeping what was merged;
// Stop lets the running lookup finish and starts no other.

#include "../shell/CBDocumentFixture.h"
#include "CBDebugLogCatcher.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBUpdateAutomatically.h"
#include "model/CBDisc.h"
#include "platform/CBTreeController.h"

#include <QDialog>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The window as the document runs it, noting the texts it shows as each lookup starts and ends.
class CBRecordingUpdate : public CBUpdateAutomatically
{
public:
    void searchDidStartSearching(const QVariantMap& info) override
    {
        CBUpdateAutomatically::searchDidStartSearching(info);
        startTexts.append(oneItemValue());
        // The reply of the lookup that just went out cannot come before this returns.
        if (whileSearching)
            whileSearching(int(startTexts.size()));
    }
    void searchDidFinish(const QVariantMap& info) override
    {
        CBUpdateAutomatically::searchDidFinish(info);
        retrieved.append(allItemsValue());
        itemTexts.append(oneItemValue());
    }

    QStringList startTexts;
    QStringList retrieved;
    QStringList itemTexts;
    // Called with the number of the lookup that started.
    std::function<void(int)> whileSearching;
};

} // namespace

class CBUpdateAutomaticallyTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(0, kSearchPreferencesDownloadBackCover);
        CBDocument::setSaveStepHookForTesting([this](const QString& step) {
            if (step == QLatin1String("context"))
                savedAfter.append(window ? window->itemsProcessed() : -1);
            return true;
        });
    }

    void TearDown() override
    {
        CBSearch::setTimeOutMillisecondsForTesting(0);
        window.reset();
        CBDocumentFixture::TearDown();
    }

    // A collection of linked albums, one disc each, by title and online album ID, opened with
    // its windows.
    void openLinked(const QList<std::pair<QString, QString>>& albums)
    {
        QList<CBFixtureAlbum> rows;
        for (const auto& [title, id] : albums)
            rows.append({.title = title, .tracks = 2, .linked = true, .tavID = id});
        const QString package = path(QStringLiteral("Update.qdbx"));
        ASSERT_EQ(CBFixtureCollection::write(package, rows), QString());
        document = dynamic_cast<CBMusicDocument*>(open(package));
        ASSERT_TRUE(document);
    }

    CBAlbum* album(const QString& title) const { return albumTitled(document, title); }

    // Runs the window over the albums' discs as the document does; the alerts on the way take
    // `alerts`, the summary OK. `whileUp` runs once the window is on screen, before the run is
    // waited for.
    void runUpdate(const QStringList& titles, const std::function<void()>& whileUp = {}, const QList<int>& alerts = {})
    {
        window = std::make_unique<CBRecordingUpdate>();
        searches.clear();
        for (const QString& title : titles) {
            CBAlbum* item = album(title);
            ASSERT_TRUE(item) << str(title);
            for (CBDisc* disc : item->discsByRank()) {
                searches.push_back(item->generateSearchWithDisc(disc));
                window->addToSearchQueue(searches.back().get());
            }
        }
        window->startSearching();
        window->setRootDocument(document);
        window->setRanAsModal(true);
        window->loadWindow();
        CBModalRunner::shared().answerWindow([this, whileUp](QWidget* shown) {
            shownWindow = shown;
            if (whileUp)
                whileUp();
            processEventsUntil([this] { return !window->isRunning(); });
            CBModalRunner::shared().deliverPendingSheets();
            return CBModalResponseClosed;
        });
        for (int code : alerts)
            CBModalRunner::shared().answerAlert(code);
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        runCode = window->showModal();
    }

    // The summary alert: "message / informative text".
    static std::string summary()
    {
        for (const CBModalWait& wait : CBModalRunner::shared().waits())
            if (wait.kind == CBModalWaitKind::Alert && wait.title.contains(QLatin1String("Updated")))
                return str(wait.title + QStringLiteral(" / ") + wait.text);
        return "(no summary)";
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

    // The artists of an album as stored on disk, read with a store of its own.
    std::string storedArtist(const QString& title) const
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        CBPersistentStoreCoordinator::Options options;
        options.readOnly = true;
        QString error;
        if (!coordinator->addPersistentStore(path(QStringLiteral("Update.qdbx/Music_data")), options, &error))
            return "(no store: " + str(error) + ")";
        CBManagedObjectContext context(coordinator);
        for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            if (auto* stored = dynamic_cast<CBAlbum*>(object); stored && stored->Title() == title)
                return str(stored->allArtistsStringWithoutSwapping());
        return "(no album)";
    }

    CBMusicDocument* document = nullptr;
    std::unique_ptr<CBRecordingUpdate> window;
    std::vector<std::unique_ptr<CBObject>> searches;
    QWidget* shownWindow = nullptr;
    int runCode = 0;
    // The albums merged when each save began.
    QList<int> savedAfter;
};

// Three linked discs answering one result each, two of which change their album: the overall
// line counts each retrieval, the summary the two changes, and the collection is saved once,
// after the last merge.
TEST_F(CBUpdateAutomaticallyTest, ThreeDiscsAreMergedInTurnAndSavedOnceAtTheEnd)
{
    openLinked({{"First", "4711"}, {"Second", "4713"}, {"Third", "4799"}});
    // The album as its row reads when its lookup starts; without an artist no dash hangs after it.
    QStringList starts;
    for (const char* title : {"First", "Second", "Third"})
        starts.append(QStringLiteral("Downloading details for: ") + QLatin1String(title));
    runUpdate({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});

    EXPECT_EQ(detailRequests(), (QStringList{"4711", "4713", "4799"}));
    EXPECT_EQ(window->retrieved, (QStringList{"1 Item retrieved", "2 Items retrieved", "3 Items retrieved"}));
    EXPECT_EQ(str(window->startTexts.join(QLatin1Char('|'))), str(starts.join(QLatin1Char('|'))));
    EXPECT_EQ(summary(), "Items Updated / 2 items updated successfully.");
    EXPECT_EQ(window->itemsProcessed(), 3);
    EXPECT_EQ(window->itemsUpdated(), 2);
    EXPECT_DOUBLE_EQ(window->allItemsProgress(), 1.0);
    EXPECT_EQ(savedAfter, QList<int>{3});
    EXPECT_EQ(storedArtist(QStringLiteral("First")), "Ann Berg; Tom Reed");
    EXPECT_EQ(storedArtist(QStringLiteral("Second")), "Ann Berg; Tom Reed");
    EXPECT_EQ(storedArtist(QStringLiteral("Third")), "");
    // The summary's end commits the window; the run was shown as a frameless panel.
    EXPECT_EQ(runCode, CBModalResponseCommitted);
    ASSERT_TRUE(shownWindow);
    EXPECT_TRUE(shownWindow->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->allItemsLabel()->text(), "3 Items retrieved");
    EXPECT_EQ(window->allItemsBar()->value(), window->allItemsBar()->maximum());
}

// A lookup that fails ends the whole run at once with its reason; what was merged before stays
// merged and is saved, and nothing after it is asked for.
TEST_F(CBUpdateAutomaticallyTest, AFailedLookupEndsTheRunAndKeepsWhatWasMerged)
{
    const struct
    {
        const char* name;
        const char* fault;
        const char* itemText;
    } cases[] = {
        {"stalls mid-reply", "stall", "Search timed out"},
        {"server error", "notbase64", "Server error"},
        {"connection lost", "close", "Search failed"},
    };
    QList<std::pair<QString, QString>> albums;
    for (int i = 0; i < int(std::size(cases)); ++i)
        for (const auto& [title, id] : {std::pair{"First", "4711"}, std::pair{"Second", "4713"}, std::pair{"Third", "4712"}})
            albums.append({QStringLiteral("%1 %2").arg(QLatin1String(title)).arg(i), QLatin1String(id)});
    openLinked(albums);
    CBSearch::setTimeOutMillisecondsForTesting(400);
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QStringLiteral("First %1").arg(i), third = QStringLiteral("Third %1").arg(i);
        const QStringList titles{first, QStringLiteral("Second %1").arg(i), third};
        ++i;
        ASSERT_TRUE(s_emulator->reset());
        savedAfter.clear();
        CBModalRunner::shared().setScripted(false);
        CBModalRunner::shared().setScripted(true);
        // The second album's lookup misbehaves; a lost connection also shows its alert.
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QString::fromLatin1(c.fault),
                                         QJsonObject{{"tavAlbumID", "4713"}}, 8));
        QList<int> alerts;
        if (QLatin1String(c.fault) == QLatin1String("close"))
            alerts.append(CBAlertSecondButtonReturn);
        runUpdate(titles, {}, alerts);

        EXPECT_EQ(detailRequests(), (QStringList{"4711", "4713"}));
        EXPECT_EQ(window->itemTexts.last(), QString::fromLatin1(c.itemText));
        EXPECT_EQ(window->retrieved.first(), "1 Item retrieved");
        EXPECT_EQ(window->itemsProcessed(), 1);
        EXPECT_EQ(window->searches(), QList<CBSearch*>());
        EXPECT_EQ(summary(), "Items Updated / 1 item updated successfully.");
        EXPECT_EQ(savedAfter, QList<int>{1});
        EXPECT_EQ(storedArtist(first), "Ann Berg; Tom Reed");
        EXPECT_EQ(storedArtist(third), "");
    }
}

// Stop while the second of five lookups is out: that one still arrives and is merged, no third is
// asked for, the overall bar shows full, and the log says "Stopping!!!" for the press and for the
// lookup it refused.
TEST_F(CBUpdateAutomaticallyTest, StopLetsTheRunningLookupFinishAndStartsNoOther)
{
    CBDebugLogCatcher log;
    openLinked({{"One", "4711"}, {"Two", "4713"}, {"Three", "4712"}, {"Four", "4711"}, {"Five", "4713"}});
    runUpdate({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four"),
               QStringLiteral("Five")},
              [this] {
                  window->whileSearching = [this](int started) {
                      if (started == 2)
                          window->stopButton()->click();
                  };
              });

    EXPECT_EQ(detailRequests(), (QStringList{"4711", "4713"}));
    EXPECT_EQ(window->itemsProcessed(), 2);
    EXPECT_EQ(window->retrieved, (QStringList{"1 Item retrieved", "2 Items retrieved"}));
    EXPECT_EQ(storedArtist(QStringLiteral("Two")), "Ann Berg; Tom Reed");
    EXPECT_EQ(storedArtist(QStringLiteral("Three")), "");
    EXPECT_DOUBLE_EQ(window->allItemsProgress(), 1.0);
    EXPECT_EQ(window->allItemsBar()->value(), window->allItemsBar()->maximum());
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_EQ(summary(), "Items Updated / 2 items updated successfully.");
    EXPECT_EQ(savedAfter, QList<int>{2});
    EXPECT_EQ(log.text().count(QStringLiteral("Stopping!!!")), 2);
}

// Albums whose online details are those they already hold are processed but not updated; a run
// of only such albums, or of none at all (only unlinked albums selected), says nothing changed.
// A reply without a single result does not count as a change, even for an album an earlier
// run changed.
TEST_F(CBUpdateAutomaticallyTest, UnchangedAlbumsAndEmptyRunsUpdateNothing)
{
    // The album's own disc with its two tracks at their places, and a label the album lacks.
    const QJsonObject reply{{"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><musiclist><music>"
                                    "<script>details</script><match><album_id>4711</album_id><disc_id>5678</disc_id></match>"
                                    "<title>First</title><label><displayname>Night Records</displayname></label>"
                                    "<details><detail type=\"disc\"><bpdiscid>5678</bpdiscid><index>1</index><details>"
                                    "<detail type=\"track\"><title>Track 1</title><position>1</position></detail>"
                                    "<detail type=\"track\"><title>Track 2</title><position>2</position></detail>"
                                    "</details></detail></details></music></musiclist></musicinfo>"}};
    openLinked({{"First", "4711"}});
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("details.php"), reply));
    runUpdate({QStringLiteral("First")});
    EXPECT_EQ(summary(), "Items Updated / 1 item updated successfully.");

    const struct
    {
        const char* name;
        QStringList titles;
        const char* fault; // armed on every lookup; empty for none
        int processed;
    } cases[] = {
        // Right after the run that changed the album, whose change marks are still set.
        {"a reply that is no XML", {"First"}, "notxml", 1},
        {"equal details", {"First"}, "", 1},
        {"nothing to look up", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBModalRunner::shared().setScripted(false);
        CBModalRunner::shared().setScripted(true);
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->armReply(QStringLiteral("details.php"), reply));
        if (*c.fault)
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QString::fromLatin1(c.fault)));
        savedAfter.clear();
        runUpdate(c.titles);
        EXPECT_EQ(summary(), "No Items Updated / All items up to date. Nothing updated.");
        EXPECT_EQ(window->itemsProcessed(), c.processed);
        EXPECT_EQ(window->itemsUpdated(), 0);
        EXPECT_EQ(detailRequests().size(), c.titles.size());
        EXPECT_EQ(savedAfter, QList<int>{c.processed});
        EXPECT_EQ(runCode, CBModalResponseCommitted);
    }
    EXPECT_EQ(album(QStringLiteral("First"))->discsByRank().size(), 1);
}

// Covers are fetched only for what the album lacks and kept only when the answer is a picture: a
// 404 or a page under a picture's name stores nothing.
TEST_F(CBUpdateAutomaticallyTest, OnlyCoversThatArrivedAsPicturesAreStored)
{
    defaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    defaults().setObject(1, kSearchPreferencesDownloadBackCover);
    const struct
    {
        const char* title;
        bool front;
        bool back;
    } cases[] = {
        {"Pictures", true, true},
        {"Page and 404", false, false},
    };
    openLinked({{"Pictures", "4711"}, {"Page and 404", "4712"}});
    runUpdate({QStringLiteral("Pictures"), QStringLiteral("Page and 404")});
    EXPECT_EQ(window->itemsProcessed(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CBAlbum* item = album(QString::fromLatin1(c.title));
        ASSERT_TRUE(item);
        EXPECT_EQ(!item->FrontCover().isEmpty(), c.front) << str(item->FrontCover());
        EXPECT_EQ(!item->BackCover().isEmpty(), c.back) << str(item->BackCover());
        for (const QString& cover : {item->FrontCover(), item->BackCover()})
            if (!cover.isEmpty())
                EXPECT_FALSE(QImage(document->internalCoverDirectory() + QLatin1Char('/') + cover).isNull()) << str(cover);
    }
    const auto images = s_emulator->requestsTo(QStringLiteral("missing-back.jpg"));
    ASSERT_TRUE(images);
    EXPECT_EQ(images->size(), 1);
}

// Both callers reach the window by its name: the document's update command queues one lookup per
// disc of the selected linked albums and runs it over the main window; the edit screen hands it
// albums, and the window makes each one's lookup for its first disc.
TEST_F(CBUpdateAutomaticallyTest, TheDocumentsCommandAndTheEditScreenReachTheWindowByName)
{
    openLinked({{"First", "4711"}, {"Second", "4713"}});
    CBTreeController* tree = document->currentItemsTreeController();
    ASSERT_TRUE(tree);
    const QList<CBObject*> selection{album(QStringLiteral("First")), album(QStringLiteral("Second"))};
    tree->setContent(selection);
    tree->setSelectedObjects(selection);
    CBModalRunner::shared().answerWindow([this](QWidget* shown) {
        auto* update = dynamic_cast<CBUpdateAutomatically*>(document->updateController());
        EXPECT_TRUE(update && update->isRunning() && update->ranAsModal());
        EXPECT_EQ(shown->objectName(), "UpdateProgressWindow");
        processEventsUntil([update] { return !update || !update->isRunning(); });
        CBModalRunner::shared().deliverPendingSheets();
        return CBModalResponseClosed;
    });
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    document->updateSelectedRootItems(nullptr);
    EXPECT_EQ(detailRequests(), (QStringList{"4711", "4713"}));
    EXPECT_EQ(summary(), "Items Updated / 2 items updated successfully.");
    EXPECT_EQ(savedAfter, QList<int>{-1});
    EXPECT_EQ(document->updateController(), nullptr);

    std::unique_ptr<CBWindowController> edit = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBUpdateAutomatically"));
    ASSERT_TRUE(edit);
    edit->performSelector(QStringLiteral("addSearchForCollectible:"), {CBVariant(album(QStringLiteral("Second")))});
    // Not an album or disc: passed over.
    edit->performSelector(QStringLiteral("addSearchForCollectible:"), {CBVariant(edit.get())});
    auto* update = dynamic_cast<CBUpdateAutomatically*>(edit.get());
    ASSERT_TRUE(update);
    ASSERT_EQ(update->searches().size(), 1);
    auto* search = dynamic_cast<CBSearchMusic*>(update->searches().first());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->queryType(), CBSearchQueryTypeUpdateLinked);
    EXPECT_EQ(search->tavAlbumID(), "4713");
    EXPECT_EQ(search->collectible(), album(QStringLiteral("Second")));
    EXPECT_EQ(edit->valueForKey(QStringLiteral("totalSearches")).toInt(), 1);
}
