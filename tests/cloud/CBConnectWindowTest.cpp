// The web-collection comparison window against the service emulator's web collection and a
// collection on disk: the comparison fetches, the changes sheet and its ticks, the upload with the
// cover comparison and cover upload that follow, the download applied to the collection with the
// update refresh of the linked albums it added and the cover download, the single-cover upload,
// and the faults of the replies. Sheets and alerts are answered by the scripted modal runner.

#include "../shell/CBDocumentFixture.h"
#include "CBMemoryCredentials.h"
#include "CBServiceEmulator.h"

#include "cloud/CBConnectWindowController.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/CBConnectSyncItemBase.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "shell/CBCloudServices.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBWidgetModalRunner.h"
#include "store/CBStoreSQLite.h"

#include <QCheckBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QNetworkRequest>
#include <QTest>
#include <QPushButton>
#include <QTableView>

namespace {

// A linked cloud item of the web collection: its online id, its discs' online ids and a cover.
QJsonObject cloudItem(const QString& hash, const QString& title, const QString& albumID, const QStringList& discIDs,
                      const QString& coverFile = {})
{
    QJsonObject fields{{"hash", hash}, {"title", title}, {"bpalbumid", albumID}, {"upc", ""}};
    if (!discIDs.isEmpty()) {
        QJsonArray discs;
        for (int i = 0; i < discIDs.size(); ++i)
            discs.append(QJsonObject{{"hash", QStringLiteral("%1-D%2").arg(hash).arg(i + 1)},
                                     {"bpdiscid", discIDs.at(i)},
                                     {"index", QString::number(i + 1)}});
        fields.insert("discs", QJsonObject{{"disc", discs}});
    }
    QJsonObject item{{"fields", fields}};
    if (!coverFile.isEmpty())
        item.insert("cover", QJsonObject{{"file", coverFile}});
    return item;
}

// The window, noting for each update search that ends whether the completion was shown before.
class CBRecordingConnectWindow : public CBConnectWindowController
{
public:
    void searchDidFinish(const QVariantMap& info) override
    {
        bool shown = false;
        for (const CBModalWait& wait : CBModalRunner::shared().waits())
            shown = shown || wait.text == QLatin1String("Changes processed successfully.");
        finishedAfterCompletion += shown ? 1 : 0;
        ++finished;
        CBConnectWindowController::searchDidFinish(info);
    }

    int finished = 0;
    int finishedAfterCompletion = 0;
};

std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

class CBConnectWindowTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        previousCredentials = CBCredentialLookup::install(&credentials);
        defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(0, kSearchPreferencesDownloadBackCover);
        defaults().setObject(1, kConnectRevisionNumber);
        ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}})) << str(s_emulator->errorString());
        signIn();
    }

    void TearDown() override
    {
        window.reset();
        CBPersistentStoreCoordinator::setConnectionHookForTesting({});
        CBAccountManager::sharedManager().reset();
        CBCredentialLookup::install(previousCredentials);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        CBDocumentFixture::TearDown();
    }

    static void signIn()
    {
        CBAccountManager& account = CBAccountManager::sharedManager();
        account.setTavuserName(QStringLiteral("ann&co"));
        account.setTavpassword(QStringLiteral("secret"));
        account.saveLogin();
        ASSERT_TRUE(account.signedIn());
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }

    // A collection of the albums, each with its web-collection hash, opened with its windows.
    void openCollection(const QList<std::pair<CBFixtureAlbum, QString>>& albums)
    {
        QList<CBFixtureAlbum> rows;
        for (const auto& [album, hash] : albums)
            rows.append(album);
        package = path(QStringLiteral("Connect.qdbx"));
        ASSERT_EQ(CBFixtureCollection::write(package, rows), QString());
        document = dynamic_cast<CBMusicDocument*>(open(package));
        ASSERT_TRUE(document);
        for (const auto& [album, hash] : albums) {
            CBAlbum* stored = album_(album.title);
            ASSERT_TRUE(stored) << str(album.title);
            stored->setConnectHash(hash);
        }
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    }

    static CBFixtureAlbum withCover(const QString& title, QColor colour = Qt::darkCyan)
    {
        return {.title = title, .cover = colour, .tracks = 1};
    }

    // The album of that title in the main context.
    CBAlbum* album_(const QString& title) const
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBAlbum*>(found.constLast());
    }

    QStringList titlesInMainContext() const
    {
        QStringList titles;
        for (CBManagedObject* album : document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            titles.append(album->valueForKey(QStringLiteral("Title")).toString());
        titles.sort();
        return titles;
    }

    // Made by its class name, as the opener makes it, unless the test brings its own.
    void makeWindow(std::unique_ptr<CBConnectWindowController> own = {})
    {
        if (own) {
            window = std::move(own);
            window->setRanAsModal(true);
        } else {
            std::unique_ptr<CBWindowController> made
                = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBConnectWindowController"));
            window.reset(dynamic_cast<CBConnectWindowController*>(made.release()));
        }
        ASSERT_TRUE(window);
        window->setRootDocument(document);
        window->loadWindow();
    }

    // The progress sheet stays up until the window ends it.
    void answerProgress()
    {
        runner().answerWindow([](QWidget*) { return CBModalResponseLeftUp; });
    }
    // A sheet the test works as a person would; the window ends it.
    void answerSheet(std::function<void()> work)
    {
        runner().answerWindow([work](QWidget*) {
            work();
            return CBModalResponseClosed;
        });
    }

    // Until every queued answer is used and the window rests.
    void settle()
    {
        processEventsUntil([this] { return runner().pendingAnswerCount() == 0 && window->isIdle(); }, 90000);
        runner().deliverPendingSheets();
        processEventsUntil([this] { return window->isIdle(); });
    }

    // The alerts shown, "title / text".
    static QStringList alerts()
    {
        QStringList shown;
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert)
                shown.append(wait.title + QStringLiteral(" / ") + wait.text);
        return shown;
    }

    QJsonObject cloud() const
    {
        const std::optional<QJsonObject> state = s_emulator->cloudState();
        EXPECT_TRUE(state) << str(s_emulator->errorString());
        return state.value_or(QJsonObject());
    }
    QStringList cloudHashes() const
    {
        QStringList hashes;
        for (const QJsonValue& item : cloud().value("items").toArray())
            hashes.append(item.toObject().value("hash").toString());
        hashes.sort();
        return hashes;
    }
    QJsonObject cloudItemWithHash(const QString& hash) const
    {
        for (const QJsonValue& item : cloud().value("items").toArray())
            if (item.toObject().value("hash").toString() == hash)
                return item.toObject();
        return {};
    }
    int requestCount(const QString& endpoint) const
    {
        const auto requests = s_emulator->requestsTo(endpoint);
        EXPECT_TRUE(requests) << str(s_emulator->errorString());
        return int(requests.value_or(QList<QJsonObject>()).size());
    }
    // The comparison's own requests to an endpoint (the sync path also hears the cloud sync's
    // status questions, which the account sheet's end sends in the background).
    int comparisonRequestCount(const QString& endpoint) const
    {
        int count = 0;
        for (const QJsonObject& request : s_emulator->requestsTo(endpoint).value_or(QList<QJsonObject>()))
            count += request.value("protocol").toString() == u"comparison" ? 1 : 0;
        return count;
    }

    // The rows of the current table as "[x] kind|title|colour".
    static QStringList shownRows(QTableView* table)
    {
        QStringList rows;
        QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const bool ticked = model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
            rows.append((ticked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + model->index(row, 2).data().toString()
                        + QLatin1Char('|') + model->index(row, 4).data().toString() + QLatin1Char('|')
                        + model->index(row, 2).data(Qt::ForegroundRole).value<QColor>().name());
        }
        return rows;
    }

    QByteArray m_savedDataHome;
    CBMemoryCredentials credentials;
    CBCredentialLookup* previousCredentials = nullptr;
    QString package;
    CBMusicDocument* document = nullptr;
    std::unique_ptr<CBConnectWindowController> window;
};

// An upload comparison with rows of each kind: the two cloud-only items start unticked (their
// removal reaches every collection on the account) and are removed once the user ticks their box,
// the local album new to the cloud is added and the changed one updated, and the albums sent are
// no longer marked as changed; then the cover comparison finds the added album without a cover on
// the cloud, and its cover goes up.
TEST_F(CBConnectWindowTest, UploadSendsEveryKindThenTheMissingCovers)
{
    defaults().setObject(0, kConnectRevisionNumber);
    openCollection({{withCover(QStringLiteral("Blue Hour (Live)"), Qt::red), QStringLiteral("A1B2C3D4-0001")},
                    {withCover(QStringLiteral("Kind of Blue"), Qt::blue), QStringLiteral("LOCAL-0002")}});
    for (CBCollectible* album : document->allRootObjects())
        album->setDirty(true);
    makeWindow();

    QStringList changes;
    QStringList labels;
    QStringList coverRows;
    answerProgress();
    answerSheet([&] {
        labels = {window->changesPanelHeaderText()->text(), window->changesPanelActionButton()->text(),
                  window->removeCountText()->text(), window->addCountText()->text(), window->updateCountText()->text()};
        changes = shownRows(window->intendedActionsTableView());
        EXPECT_FALSE(window->removeCheckButton()->isChecked());
        EXPECT_TRUE(window->addCheckButton()->isChecked());
        EXPECT_TRUE(window->updateCheckButton()->isChecked());
        window->removeCheckButton()->click();
        EXPECT_EQ(window->removeCountText()->text(), "2 out of 2");
        window->changesPanelActionButton()->click();
    });
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Changes processed successfully.
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Upload Covers: Yes
    answerSheet([&] {
        coverRows = shownRows(window->coverActionsTableView());
        EXPECT_TRUE(window->uploadCheckButton()->isChecked());
        EXPECT_EQ(window->uploadCountText()->text(), "1 out of 1");
        window->uploadCoversButton()->click();
    });
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Covers uploaded successfully.
    window->upButton()->click();
    settle();

    EXPECT_EQ(joined(labels), joined(QStringList{"Intended Upload Actions", "Upload To TAV Cloud", "0 out of 2", "1 out of 1", "1 out of 1"}));
    EXPECT_EQ(joined(changes), joined(QStringList{"[ ] Remove|Green Night|#ff0000", "[ ] Remove|Red Morning|#ff0000",
                                    "[x] Add|Kind of Blue|#009600", "[x] Update|Blue Hour (Live)|#ff8000"}))
        << str(changes.join(QLatin1Char('\n')));
    EXPECT_EQ(joined(coverRows), joined(QStringList{"[x] Upload Cover|Kind of Blue|#000000"})) << str(coverRows.join(QLatin1Char('\n')));
    EXPECT_EQ(joined(alerts()), joined(QStringList{"Synchronize with TAV Cloud / Changes processed successfully.",
                                     "Upload Covers / Would you like to upload your cover images for albums that have no "
                                     "cover image on TAV Cloud",
                                     "Synchronize with TAV Cloud / Covers uploaded successfully."}))
        << str(alerts().join(QLatin1Char('\n')));
    EXPECT_EQ(joined(cloudHashes()), joined(QStringList{"A1B2C3D4-0001", "LOCAL-0002"}));
    EXPECT_EQ(cloudItemWithHash("A1B2C3D4-0001").value("fields").toObject().value("title").toString(), "Blue Hour (Live)");
    const QJsonObject cover = cloudItemWithHash("LOCAL-0002").value("cover").toObject();
    EXPECT_GT(cover.value("size").toInt(), 0);
    EXPECT_EQ(cover.value("contentType").toString(), "image/jpeg");
    EXPECT_TRUE(window->syncedSuccessfully());
    EXPECT_EQ(window->cloudItemsLeft(), 0);
    EXPECT_EQ(defaults().objectForKey(kConnectRevisionNumber).toInt(), 1);
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
}

// The keys an upload gives the tracks (which had none) are kept by the collection, so a later
// download updates those tracks in place: their music files stay.
TEST_F(CBConnectWindowTest, AnUploadKeepsTheTrackKeysSoADownloadKeepsTheMusicFiles)
{
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", QJsonArray()}}));
    CBFixtureAlbum abbey{.title = QStringLiteral("Abbey Road"), .tracks = 3, .musicFiles = 2};
    openCollection({{abbey, QStringLiteral("LOCAL-0100")}});
    const auto tracks = [this] {
        QStringList shown;
        if (CBAlbum* album = album_(QStringLiteral("Abbey Road (Remastered)")) ? album_(QStringLiteral("Abbey Road (Remastered)"))
                                                                             : album_(QStringLiteral("Abbey Road")))
            for (CBDisc* disc : album->Discs())
                for (CBTrack* track : disc->allDiscTracks())
                    shown.append(track->Title() + QLatin1Char('|') + track->ConnectHash() + QLatin1Char('|')
                                 + (track->MusicFile().isEmpty() ? QStringLiteral("no file") : QStringLiteral("file")));
        shown.sort();
        return shown;
    };
    makeWindow();
    answerProgress();
    answerSheet([&] { window->changesPanelActionButton()->click(); });
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Changes processed successfully.
    answerProgress();                                // the cover comparison: no cover to offer
    window->upButton()->click();
    settle();

    QJsonObject state = cloud();
    QStringList cloudTracks;
    QJsonArray items = state.value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    for (const QJsonValue& track : items.at(0).toObject().value("fields").toObject().value("discs").toObject()
                                       .value("disc").toObject().value("tracks").toObject().value("track").toArray())
        cloudTracks.append(track.toObject().value("title").toString() + QLatin1Char('|') + track.toObject().value("hash").toString());
    cloudTracks.sort();
    const QStringList afterUpload = tracks();
    ASSERT_EQ(afterUpload.size(), 3);
    QStringList keptKeys;
    for (const QString& track : afterUpload)
        keptKeys.append(track.section(QLatin1Char('|'), 0, 1));
    EXPECT_EQ(joined(keptKeys), joined(cloudTracks));
    EXPECT_FALSE(keptKeys.first().endsWith(QLatin1Char('|')));

    // The cloud's copy is retitled; the download updates the album over its tracks.
    QJsonObject item = items.at(0).toObject();
    item.remove("fields");
    item.remove("cover");
    item["xml"] = item.value("xml").toString().replace("<title>Abbey Road</title>", "<title>Abbey Road (Remastered)</title>");
    items[0] = item;
    state["items"] = items;
    ASSERT_TRUE(s_emulator->loadCloudState(state)) << str(s_emulator->errorString());
    answerProgress();
    answerSheet([&] {
        window->updateCheckButton()->click();
        window->changesPanelActionButton()->click();
    });
    runner().answerAlert(CBAlertSecondButtonReturn); // Yes
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Changes processed successfully.
    window->downButton()->click();
    settle();

    ASSERT_TRUE(album_(QStringLiteral("Abbey Road (Remastered)"))) << str(alerts().join(QLatin1Char('\n')));
    EXPECT_EQ(joined(tracks()), joined(afterUpload));
}

// A download comparison applies the ticked Add, Update and Remove rows to the collection, keeps
// the main context's unsaved edit (saved first, never thrown away), refreshes both linked albums
// it added - the one of three discs with one search per disc - showing the completion once, and
// then downloads the covers that differ.
TEST_F(CBConnectWindowTest, DownloadAppliesTheRowsRefreshesTheLinkedAlbumsOnceAndFetchesTheCovers)
{
    QJsonArray items{cloudItem("A1B2C3D4-0001", "Blue Hour", "0", {}, "front.jpg"),
                     cloudItem("A1B2C3D4-0002", "Red Morning", "4713", {"88"}),
                     cloudItem("A1B2C3D4-0003", "Green Night", "0", {}),
                     cloudItem("A1B2C3D4-0004", "White Noon", "4711", {"88", "89", "90"}, "back.jpg")};
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", items}}));
    openCollection({{withCover(QStringLiteral("Blue Hour (Demo)")), QStringLiteral("A1B2C3D4-0001")},
                    {withCover(QStringLiteral("Homework")), QStringLiteral("LOCAL-0009")}});
    // An edit of the main context that is not saved yet.
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())
        ->setValueForKey(QStringLiteral("Unsaved Edit"), QStringLiteral("Title"));
    // The last album's third disc waits at the emulator until every other search has finished.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QStringLiteral("hold"), QJsonObject{{"tavDiscID", "90"}}));
    auto recording = std::make_unique<CBRecordingConnectWindow>();
    CBRecordingConnectWindow* searches = recording.get();
    makeWindow(std::move(recording));

    QStringList before;
    QStringList counts;
    QStringList boxes;
    answerProgress();
    answerSheet([&] {
        before = shownRows(window->intendedActionsTableView());
        for (QCheckBox* box : {window->removeCheckButton(), window->addCheckButton(), window->updateCheckButton()})
            boxes.append(box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
        counts = {window->removeCountText()->text(), window->addCountText()->text(), window->updateCountText()->text()};
        window->removeCheckButton()->click();
        window->updateCheckButton()->click();
        window->changesPanelActionButton()->click();
    });
    runner().answerAlert(CBAlertSecondButtonReturn); // Download from TAV Cloud: Yes
    answerProgress();                                 // applying
    answerProgress();                                 // the update refresh
    runner().answerAlert(CBAlertFirstButtonReturn);  // Changes processed successfully.
    answerProgress();                                 // the covers
    runner().answerAlert(CBAlertFirstButtonReturn);  // Covers downloaded successfully.
    window->downButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return searches->finished == 3; }, 90000));
    ASSERT_TRUE(s_emulator->waitUntilHeld(QStringLiteral("details.php")));
    EXPECT_EQ(searches->finished, 3);
    EXPECT_EQ(s_emulator->release(QStringLiteral("details.php")), 1);
    settle();

    // The comparison's removals and updates come unticked, and their boxes say so.
    EXPECT_EQ(joined(boxes), joined(QStringList{"off", "on", "off"}));
    EXPECT_EQ(joined(counts), joined(QStringList{"0 out of 1", "3 out of 3", "0 out of 1"}));
    EXPECT_EQ(joined(before), joined(QStringList{"[ ] Remove|Homework|#ff0000", "[x] Add|Green Night|#009600",
                                   "[x] Add|Red Morning|#009600", "[x] Add|White Noon|#009600",
                                   "[ ] Update|Blue Hour|#ff8000"}))
        << str(before.join(QLatin1Char('\n')));
    const QStringList shown = alerts();
    EXPECT_EQ(joined(shown), joined(QStringList{"Download from TAV Cloud / You're about to update & add & remove 5 Album(s). This will "
                                  "result in changes to your local collection. Are you sure?",
                                  "Synchronize with TAV Cloud / Changes processed successfully.",
                                  "Synchronize with TAV Cloud / Covers downloaded successfully."}))
        << str(shown.join(QLatin1Char('\n')));
    const QStringList titles{"Blue Hour", "Green Night", "Red Morning", "Unsaved Edit", "White Noon"};
    EXPECT_EQ(joined(titlesInMainContext()), joined(titles));
    EXPECT_EQ(joined(storedTitles(package)), joined(titles));
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    // One search per disc: 4713's one disc, 4711's three.
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details);
    QStringList albumIDs;
    for (const QJsonObject& request : *details)
        albumIDs.append(request.value("named").toObject().value("tavAlbumID").toString());
    albumIDs.sort();
    EXPECT_EQ(joined(albumIDs), joined(QStringList{"4711", "4711", "4711", "4713"}));
    // The completion waited for every disc of the last album.
    EXPECT_EQ(searches->finished, 4);
    EXPECT_EQ(searches->finishedAfterCompletion, 0);
    CBAlbum* white = album_(QStringLiteral("White Noon"));
    ASSERT_TRUE(white);
    EXPECT_FALSE(white->getDirty());
    EXPECT_TRUE(QFileInfo(white->frontCoverImageLocation()).isFile()) << str(white->frontCoverImageLocation());
    EXPECT_EQ(QFileInfo(white->frontCoverImageLocation()).size(), 1188);
    EXPECT_TRUE(window->syncedSuccessfully());
}

// A download worker whose save fails changes nothing: the alert says why, no success is shown,
// nothing is refreshed and the window does not report the collections in step.
TEST_F(CBConnectWindowTest, AFailedDownloadSaveIsReportedNotCelebrated)
{
    openCollection({{withCover(QStringLiteral("Blue Hour")), QStringLiteral("A1B2C3D4-0001")}});
    defaults().setObject(1, kConnectRevisionNumber);
    // Every connection opened off the main thread refuses to write, as a full disk would.
    CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
        if (!CBIsMainThread())
            db.exec(QStringLiteral("PRAGMA query_only = 1"));
    });
    makeWindow();
    answerProgress();
    answerSheet([&] { window->changesPanelActionButton()->click(); });
    runner().answerAlert(CBAlertSecondButtonReturn); // Yes
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // the error
    window->syncDown();
    settle();

    const QStringList shown = alerts();
    ASSERT_EQ(shown.size(), 2) << str(shown.join(QLatin1Char('\n')));
    EXPECT_TRUE(shown.at(1).startsWith("Synchronize with TAV Cloud: Error / The downloaded changes could not be saved: "))
        << str(shown.at(1));
    EXPECT_FALSE(shown.join(QLatin1Char('\n')).contains("Changes processed successfully."));
    EXPECT_FALSE(window->syncedSuccessfully());
    EXPECT_EQ(joined(titlesInMainContext()), joined(QStringList{"Blue Hour"}));
    EXPECT_EQ(s_emulator->requestsTo(QStringLiteral("details.php")).value_or(QList<QJsonObject>()).size(), 0);
}

// Covers that cannot be fetched are named in the completion alert instead of a success.
TEST_F(CBConnectWindowTest, FailedCoverDownloadsAreNamed)
{
    QJsonArray items{cloudItem("A1B2C3D4-0001", "Blue Hour", "0", {}, "front.jpg")};
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", items}}));
    openCollection({});
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("cloudcover"), QStringLiteral("404")));
    makeWindow();
    answerProgress();
    answerSheet([&] { window->changesPanelActionButton()->click(); });
    runner().answerAlert(CBAlertSecondButtonReturn); // Yes
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // Changes processed successfully.
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn); // the covers
    window->syncDown();
    settle();

    const QStringList shown = alerts();
    ASSERT_EQ(shown.size(), 3) << str(shown.join(QLatin1Char('\n')));
    EXPECT_TRUE(shown.at(2).startsWith("Synchronize with TAV Cloud / 1 of 1 covers could not be downloaded.")) << str(shown.at(2));
    EXPECT_EQ(joined(titlesInMainContext()), joined(QStringList{"Blue Hour"}));
}

// Opened as the cloud sync opens it (by class name, document, modal run) on collections without
// differences: "No changes detected.", the cover comparison still runs, the revision is stored,
// and after Close the opener reads success. Nothing is sent but the two fetches.
TEST_F(CBConnectWindowTest, NoChangesSucceedsAndStoresTheRevision)
{
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", QJsonArray()}}));
    openCollection({});
    defaults().setObject(0, kConnectRevisionNumber);
    makeWindow();
    QStringList before;
    QStringList after;
    runner().answerWindow([&](QWidget*) {
        before = {window->downButton()->isEnabled() ? "down on" : "down off",
                  window->revisionMessage()->isHidden() ? "message hidden" : "message shown"};
        window->upButton()->click();
        settle();
        after = {window->downButton()->isEnabled() ? "down on" : "down off",
                 window->revisionMessage()->isHidden() ? "message hidden" : "message shown"};
        window->closeButtonClicked();
        return CBModalResponseClosed;
    });
    answerProgress();
    runner().answerAlert(CBAlertFirstButtonReturn);
    answerProgress(); // the cover comparison, which finds nothing
    window->centerOnMainWindow();
    EXPECT_EQ(window->showModal(), CBModalResponseCancelled);

    EXPECT_EQ(joined(before), "down off | message shown");
    EXPECT_EQ(joined(after), "down on | message hidden");
    EXPECT_EQ(joined(alerts()), "Synchronize with TAV Cloud / No changes detected.");
    EXPECT_TRUE(window->closeClicked());
    EXPECT_TRUE(window->syncedSuccessfully());
    EXPECT_EQ(defaults().objectForKey(kConnectRevisionNumber).toInt(), 1);
    EXPECT_EQ(comparisonRequestCount(QStringLiteral("music")), 2);
}

// The menu's and toolbar's sync command opens the cloud sync window (which opens the comparison
// itself on a first sync), as a modal window on the open collection.
TEST_F(CBConnectWindowTest, TheSyncCommandOpensTheCloudSyncWindow)
{
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", QJsonArray()}}));
    openCollection({});
    ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBCloudSync")));
    EXPECT_TRUE(enabled("syncWithConnect:"));
    EXPECT_TRUE(enabled("syncWithCloud:"));
    QStringList shown;
    for (const char* command : {"syncWithConnect:", "syncWithCloud:"}) {
        runner().answerWindow([&](QWidget* opened) {
            shown.append(opened->windowTitle());
            return CBModalResponseClosed;
        });
        delegate.performSelector(QLatin1String(command), {QVariant()});
    }
    EXPECT_EQ(shown, QStringList({QStringLiteral("Sync with TAV Cloud"), QStringLiteral("Sync with TAV Cloud")}));
    EXPECT_EQ(runner().pendingAnswerCount(), 0);
}

// Unticking every row and pressing the action button succeeds without sending anything; "No" in
// the download confirmation leaves the collection, the rows and their ticks as they were.
TEST_F(CBConnectWindowTest, NothingTickedAndNoSendNothing)
{
    openCollection({{withCover(QStringLiteral("Homework")), QStringLiteral("LOCAL-0009")}});
    makeWindow();
    answerProgress();
    answerSheet([&] {
        for (QCheckBox* box : {window->removeCheckButton(), window->addCheckButton(), window->updateCheckButton()})
            if (box->isChecked())
                box->click();
        EXPECT_EQ(window->removeCountText()->text(), "0 out of 3");
        EXPECT_EQ(window->addCountText()->text(), "0 out of 1");
        window->changesPanelActionButton()->click();
    });
    answerProgress(); // the cover comparison still runs
    window->syncUp();
    settle();
    EXPECT_TRUE(window->syncedSuccessfully());
    // The three albums only the cloud holds stay there, for the sync that follows to bring.
    EXPECT_EQ(window->cloudItemsLeft(), 3);
    EXPECT_EQ(joined(cloudHashes()), joined(QStringList{"A1B2C3D4-0001", "A1B2C3D4-0002", "A1B2C3D4-0003"}));
    EXPECT_EQ(alerts(), QStringList());

    // A fresh window: download, then "No".
    window.reset();
    runner().setScripted(false);
    runner().setScripted(true);
    makeWindow();
    answerProgress();
    answerSheet([&] { window->changesPanelActionButton()->click(); });
    runner().answerAlert(CBAlertFirstButtonReturn); // No
    window->syncDown();
    settle();
    EXPECT_EQ(joined(alerts()), joined(QStringList{"Download from TAV Cloud / You're about to add 3 Album(s). This will result in "
                                    "changes to your local collection. Are you sure?"}));
    EXPECT_EQ(joined(titlesInMainContext()), joined(QStringList{"Homework"}));
    EXPECT_FALSE(window->syncedSuccessfully());
    QStringList ticks;
    for (const CBConnectRow& row : window->intendedActions())
        ticks.append(row->syncTypeString() + (row->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off")));
    EXPECT_EQ(joined(ticks), joined(QStringList{"Remove off", "Add on", "Add on", "Add on"}));
}

// The login line and the buttons follow the account and the stored revision.
TEST_F(CBConnectWindowTest, ButtonsFollowTheAccountAndTheRevision)
{
    openCollection({});
    defaults().setObject(0, kConnectRevisionNumber);
    makeWindow();
    EXPECT_TRUE(window->upButton()->isEnabled());
    EXPECT_FALSE(window->downButton()->isEnabled());
    EXPECT_FALSE(window->revisionMessage()->isHidden());
    EXPECT_EQ(window->loggedInLabelField()->text(), "Logged in as:");
    EXPECT_EQ(window->userNameLabel()->text(), "ann&co");
    EXPECT_TRUE(window->loginButton()->isHidden());

    // A copy in the collection's preferences wins once and leaves it.
    document->setPreference(1, kConnectRevisionNumber);
    EXPECT_TRUE(window->downSyncButtonEnabled());
    EXPECT_FALSE(document->documentPreferences()->contains(kConnectRevisionNumber));
    EXPECT_FALSE(window->downSyncButtonEnabled());

    window.reset();
    CBAccountManager::sharedManager().reset();
    defaults().setObject(1, kConnectRevisionNumber);
    makeWindow();
    EXPECT_FALSE(window->upButton()->isEnabled());
    EXPECT_FALSE(window->downButton()->isEnabled());
    EXPECT_TRUE(window->revisionMessage()->isHidden());
    EXPECT_EQ(window->loggedInLabelField()->text(), "Not logged in");
    EXPECT_EQ(window->userNameLabel()->text(), "");
    EXPECT_FALSE(window->loginButton()->isHidden());

    // Signing in from the window's own sheet brings the line and the buttons round.
    window->window()->show();
    runner().answerWindow([](QWidget*) {
        signIn();
        return CBModalResponseCommitted;
    });
    window->loginButton()->click();
    runner().deliverPendingSheets();
    EXPECT_EQ(window->loggedInLabelField()->text(), "Logged in as:");
    EXPECT_EQ(window->userNameLabel()->text(), "ann&co");
    EXPECT_TRUE(window->loginButton()->isHidden());
    EXPECT_TRUE(window->upButton()->isEnabled());
    EXPECT_TRUE(window->downButton()->isEnabled());
    window->window()->hide();
}

// Signed in, the link after "Logged in as:" reads "View My Collection" and opens the account's web
// collection, also for a sign-in the keychain could not keep (signed in for this session); the
// emulator answers that address with the account's albums, and the FAQ button's page too.
TEST_F(CBConnectWindowTest, TheLinkOpensTheSignedInAccountsWebCollection)
{
    openCollection({});
    QStringList opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url.toString(QUrl::FullyEncoded));
        return true;
    });
    const auto fetched = [](const QString& address) {
        const CBConnectHTTPResult page = CBConnectHTTP::get(QNetworkRequest(QUrl(address)));
        return QStringLiteral("%1 %2").arg(page.httpStatus).arg(QString::fromUtf8(page.body));
    };
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept in the keychain" : "signed in for this session");
        window.reset();
        CBAccountManager::sharedManager().reset();
        credentials.items.clear();
        credentials.refusesWrites = !kept;
        signIn();
        EXPECT_EQ(credentials.items.size(), kept ? 1 : 0);
        makeWindow();
        window->window()->show();
        auto* link = window->window()->findChild<QLabel*>(QStringLiteral("changeLabel"));
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->isVisible());
        EXPECT_EQ(link->text(), QStringLiteral("<a href=\"#\">View My Collection</a>"));
        EXPECT_EQ(window->linkText(), QStringLiteral("View My Collection"));

        opened.clear();
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3 * link->fontMetrics().averageCharWidth(), link->height() / 2));
        ASSERT_EQ(opened, QStringList{s_emulator->url(QStringLiteral("/ann%26co/music")).toString(QUrl::FullyEncoded)});
        const QString page = fetched(opened.first());
        EXPECT_TRUE(page.startsWith(QStringLiteral("200 "))) << str(page);
        for (const char* album : {"<li>Ann Berg - Blue Hour (1999)</li>", "<li>Cy Dahl, Eve Falk - Red Morning</li>",
                                  "<li>Green Night</li>"})
            EXPECT_TRUE(page.contains(QLatin1String(album))) << album;
        window->window()->hide();
    }

    opened.clear();
    window->window()->show();
    QTest::mouseClick(window->window()->findChild<QPushButton*>(QStringLiteral("faqButton")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral("/music/faq.php?qid=575#faq575"))) << str(opened.first());
    EXPECT_TRUE(fetched(opened.first()).startsWith(QStringLiteral("200 ")));
    window->window()->hide();
    credentials.refusesWrites = false;
    delegate.setURLOpener({});
}

// Single-cover upload: signed out it asks for the account and answers false with the error place
// untouched; signed in the cover reaches the web collection's item.
TEST_F(CBConnectWindowTest, SingleCoverUpload)
{
    openCollection({{withCover(QStringLiteral("Green Night")), QStringLiteral("A1B2C3D4-0003")}});
    CBAlbum* album = album_(QStringLiteral("Green Night"));
    ASSERT_TRUE(album);
    CBCloudServices* services = CBCloudServices::installed();
    ASSERT_TRUE(services);

    CBAccountManager::sharedManager().reset();
    const bool accountWindow = CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController"));
    if (accountWindow)
        runner().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    QString error = QStringLiteral("untouched");
    EXPECT_EQ(services->uploadCoverForCollectible(album, &error), CBCoverUpload::SignInAsked);
    EXPECT_EQ(error, "untouched");
    runner().deliverPendingSheets();
    EXPECT_EQ(comparisonRequestCount(QStringLiteral("music")), 0);

    signIn();
    EXPECT_EQ(services->uploadCoverForCollectible(album, &error), CBCoverUpload::Uploaded) << str(error);
    EXPECT_EQ(error, QString());
    const QJsonObject cover = cloudItemWithHash("A1B2C3D4-0003").value("cover").toObject();
    EXPECT_EQ(cover.value("size").toInt(), QFileInfo(album->frontCoverImageLocation()).size());
    EXPECT_EQ(cover.value("contentType").toString(), "image/jpeg");

    // Without a hash nothing can be sent, and the error says so.
    album->setConnectHash(QString());
    EXPECT_EQ(services->uploadCoverForCollectible(album, &error), CBCoverUpload::Failed);
    EXPECT_EQ(error, "The album has no TAV Cloud identity.");
}

// Upload Cover clicked in the list's menu: signed out, the sign-in window opens and no error
// beside it; signed in, a failed upload says why, whatever the fault.
TEST_F(CBConnectWindowTest, UploadCoverFromTheListAsksToSignInOrSaysWhy)
{
    openCollection({{withCover(QStringLiteral("Green Night")), QStringLiteral("A1B2C3D4-0003")}});
    CBAlbum* album = album_(QStringLiteral("Green Night"));
    auto* main = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    ASSERT_TRUE(album && main);
    main->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->window()));
    main->selectItem(album);
    ASSERT_TRUE(processEventsUntil([&] { return main->currentSelectedCollectible() == album; }));
    main->fillTableMenu();
    QMenu* menu = main->tableMenu;
    QAction* upload = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QLatin1String("Upload Cover"))
            upload = item;
    ASSERT_TRUE(upload);
    const auto clickUpload = [&] {
        menu->popup(main->window()->mapToGlobal(QPoint(60, 120)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        ASSERT_TRUE(upload->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(upload).center());
        ASSERT_TRUE(processEventsUntil([&] { return runner().pendingAnswerCount() == 0; }));
        runner().deliverPendingSheets();
    };
    const auto shown = [] {
        QStringList waits;
        for (const CBModalWait& wait : runner().waits())
            waits.append((wait.kind == CBModalWaitKind::Alert ? QStringLiteral("alert ") : QStringLiteral("window "))
                         + wait.title + (wait.text.isEmpty() ? QString() : QStringLiteral(" / ") + wait.text));
        return waits;
    };

    CBAccountManager::sharedManager().reset();
    runner().setScripted(false);
    runner().setScripted(true);
    runner().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    clickUpload();
    EXPECT_EQ(joined(shown()), joined({QStringLiteral("window TAV Cloud Account")}));
    EXPECT_EQ(runner().scriptProblems(), QString());

    signIn();
    const struct
    {
        const char* fault;
        const char* alert;
    } faults[] = {
        {"empty", "alert Cover Upload to TAV Cloud / Error while uploading cover. TAV Cloud did not answer."},
        {"notxml", "alert Cover Upload to TAV Cloud / Error while uploading cover. The answer of TAV Cloud could not be read."},
        {"iserror", "alert Cover Upload to TAV Cloud / Error while uploading cover. Emulated server error."},
        {"", "alert Cover Upload to TAV Cloud / Cover uploaded successfully."},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.fault);
        runner().setScripted(false);
        runner().setScripted(true);
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}})) << str(s_emulator->errorString());
        if (*fault.fault)
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QLatin1String(fault.fault)));
        runner().answerAlert(CBAlertFirstButtonReturn);
        clickUpload();
        EXPECT_EQ(joined(shown()), joined({QLatin1String(fault.alert)}));
        EXPECT_EQ(runner().scriptProblems(), QString());
    }
    main->window()->hide();
}

// Each fault of a comparison reply ends the progress sheet with its alert, leaves no rows and no
// success.
TEST_F(CBConnectWindowTest, FaultyRepliesEndWithTheirAlert)
{
    struct Case
    {
        const char* fault;
        const char* alert;
    };
    const Case cases[] = {
        {"empty", "Synchronize with TAV Cloud: Error / It could be a server error, empty response. Collection probably "
                  "too big: try syncing in chunks."},
        {"notbase64", "Synchronize with TAV Cloud: Error / Invalid XML."},
        {"notxml", "Synchronize with TAV Cloud: Error / Invalid XML."},
        {"noresponse", "Synchronize with TAV Cloud: Error / "},
        {"iserror", "Synchronize with TAV Cloud: Error / Emulated server error."},
    };
    openCollection({{withCover(QStringLiteral("Homework")), QStringLiteral("LOCAL-0009")}});
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.fault);
        runner().setScripted(false);
        runner().setScripted(true);
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QLatin1String(fault.fault)));
        makeWindow();
        answerProgress();
        runner().answerAlert(CBAlertFirstButtonReturn);
        window->syncUp();
        settle();
        EXPECT_EQ(joined(alerts()), joined(QStringList{QLatin1String(fault.alert)}));
        EXPECT_TRUE(window->intendedActions().isEmpty());
        EXPECT_FALSE(window->syncedSuccessfully());
        EXPECT_FALSE(window->progressPanel()->isVisible());
        EXPECT_EQ(runner().scriptProblems(), QString());
        window.reset();
    }
}

// The installed services: the stored login comes from the account's keychain item, and while the
// cloud sync is absent the sync status is answered as "cloud counts 0", so the main window counts
// the local changes.
TEST_F(CBConnectWindowTest, TheInstalledServicesReadTheLoginAndAnswerTheSyncStatus)
{
    openCollection({});
    CBCloudServices* services = CBCloudServices::installed();
    ASSERT_TRUE(services);
    CBAccountManager::sharedManager().reset();
    EXPECT_TRUE(services->retrieveLogin());
    EXPECT_TRUE(CBAccountManager::sharedManager().signedIn());
    EXPECT_EQ(CBAccountManager::sharedManager().tavuserName(), "ann&co");
    // "My Cloud" opens the signed-in account's collection.
    EXPECT_EQ(services->signedInUserName(), QStringLiteral("ann&co"));
    // A sign-in the keychain lost (or never took) still holds for the session; without one there
    // is no login.
    credentials.items.clear();
    EXPECT_TRUE(services->retrieveLogin());
    CBAccountManager::sharedManager().reset();
    EXPECT_FALSE(services->retrieveLogin());
    EXPECT_EQ(services->signedInUserName(), QString());

    QList<QVariant> answers;
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    const int token = center.addObserver(QStringLiteral("CBDeterminedSyncStatus"), nullptr, [&](const CBNotification& n) {
        answers.append(n.userInfo.value(QStringLiteral("object")));
    });
    services->determineCloudSyncStatus(document, true);
    processEventsUntil([&] { return !answers.isEmpty(); });
    center.removeObserver(token);
    // The window asked too when it opened; its answer may come in the same turn. Each says the
    // same: nothing on the cloud yet.
    ASSERT_FALSE(answers.isEmpty());
    for (const QVariant& answer : answers)
        EXPECT_EQ(answer, QVariant(1));
}
