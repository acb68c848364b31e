// Two homes on one cloud account, each with its own collection, settings and backups, synced
// through the sync window as a person syncs (its state query, the comparison of a first sync, "Sync
// Changes") against the service emulator's cloud: a first sync that uploads, edits of one album on
// both homes, and a home that restores a backup from before a removal it had synced.

#include "../shell/CBBackupFixture.h"
#include "CBMemoryCredentials.h"
#include "CBServiceEmulator.h"

#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/TAVSyncService.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBWidgetModalRunner.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>

namespace {

// One computer: its HOME (settings, support folder, backup index), its backup folder and its
// collection.
struct CBSyncHome
{
    QString name;
    QString root;
    QString package;
};

} // namespace

class CBCloudSyncTwoHomesTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        previousCredentials = CBCredentialLookup::install(&credentials);
        CBAccountManager& account = CBAccountManager::sharedManager();
        account.setTavuserName(QStringLiteral("ann&co"));
        account.setTavpassword(QStringLiteral("secret"));
        ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", QJsonArray()}, {"changeCount", 0}}))
            << str(s_emulator->errorString());
        a = {QStringLiteral("A"), path(QStringLiteral("homeA")), path(QStringLiteral("homeA/Music.qdbx"))};
        b = {QStringLiteral("B"), path(QStringLiteral("homeB")), path(QStringLiteral("homeB/Music.qdbx"))};
    }

    void TearDown() override
    {
        sync.reset();
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
        for (CBDocument* document : controller().documents())
            document->close();
        here.reset();
        CBAccountManager::sharedManager().reset();
        CBCredentialLookup::install(previousCredentials);
        ASSERT_TRUE(s_emulator->resetCloudState());
        CBDocumentFixture::TearDown();
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }

    // Writes the home's collection (each album with its hash) the first time.
    void furnish(const CBSyncHome& home, const QList<std::pair<QString, QString>>& albums)
    {
        QList<CBFixtureAlbum> rows;
        for (const auto& [title, hash] : albums)
            rows.append({.title = title, .tracks = 2});
        ASSERT_EQ(CBFixtureCollection::write(home.package, rows), QString());
        CBDocument* document = enter(home);
        ASSERT_TRUE(document);
        for (const auto& [title, hash] : albums)
            albumTitled(document, title)->setConnectHash(hash);
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    }

    // Leaves the home in use (its collection closed, its settings written) and goes to `home`: its
    // environment and settings, signed in, its collection open.
    CBDocument* enter(const CBSyncHome& home)
    {
        sync.reset();
        for (CBDocument* document : controller().documents())
            document->close();
        defaults().synchronize();
        here.reset();
        here = std::make_unique<CBEmptyHome>(home.root);
        CBUserDefaults::resetStandardUserDefaults(home.root + QStringLiteral("/.config/settings.plist"));
        s_emulator->useAsServiceHost();
        defaults().setObject(false, kPreferencesAutomaticallyBackup);
        defaults().setObject(false, kPreferencesShowViewCollection);
        defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(0, kSearchPreferencesDownloadBackCover);
        defaults().setObject(1, kConnectRevisionNumber);
        QDir().mkpath(home.root + QStringLiteral("/Backup"));
        defaults().setObject(QString(home.root + QStringLiteral("/Backup")), kPreferencesBackupFolder);
        CBAccountManager::sharedManager().saveLogin();
        document = open(home.package);
        return document;
    }

    // The sync window as the sync command makes it; its state query (and whatever that leads
    // to) has run.
    CBCloudSync& openSyncWindow()
    {
        sync.reset();
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCloudSync"));
        sync.reset(dynamic_cast<CBCloudSync*>(made.release()));
        EXPECT_TRUE(sync);
        sync->setRootDocument(document);
        sync->loadWindow();
        EXPECT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 0; }, 60000));
        runner().deliverPendingSheets();
        return *sync;
    }

    // "Sync Changes" clicked and the run followed to its end; "Finished syncing changes" answered.
    void runSync()
    {
        ASSERT_TRUE(sync->syncButton()->isEnabled()) << str(sync->messages());
        runner().answerAlert(CBAlertFirstButtonReturn);
        sync->syncButton()->click();
        ASSERT_TRUE(processEventsUntil([this] { return !sync->isRunning(); }, 90000));
        runner().deliverPendingSheets();
    }

    // One whole sync of the home's collection: the window opened and, when it offers changes, run.
    void syncHome()
    {
        openSyncWindow();
        if (sync->syncButton()->isEnabled())
            runSync();
    }

    // The comparison of a first sync, worked as a person would: `direction` pressed, the rows its
    // changes sheet shows noted ("[x] Add|title"), its button pressed as the rows stand, the
    // download confirmed, every alert answered, then the window closed.
    void answerComparison(const char* direction, QStringList* shownRows)
    {
        runner().answerWindow([=](QWidget* comparison) {
            comparison->findChild<QPushButton*>(QLatin1String(direction))->click();
            processEventsUntil([] { return runner().pendingAnswerCount() == 0; }, 60000);
            runner().deliverPendingSheets();
            comparison->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
            return CBModalResponseClosed;
        });
        const auto progress = [] { runner().answerWindow([](QWidget*) { return CBModalResponseLeftUp; }); };
        progress(); // fetching
        runner().answerWindow([=](QWidget* sheet) {
            QTableView* table = sheet->findChild<QTableView*>();
            QAbstractItemModel* model = table->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const bool ticked = model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
                shownRows->append((ticked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + model->index(row, 2).data().toString()
                                  + QLatin1Char('|') + model->index(row, 4).data().toString());
            }
            sheet->findChild<QPushButton*>(QStringLiteral("changesPanelActionButton"))->click();
            return CBModalResponseClosed;
        });
        if (QLatin1String(direction) == QLatin1String("syncDownButton"))
            runner().answerAlert(CBAlertSecondButtonReturn); // Download from TAV Cloud: Yes
        progress();                                     // sending or applying
        runner().answerAlert(CBAlertFirstButtonReturn); // Changes processed successfully.
        if (QLatin1String(direction) == QLatin1String("syncUpButton"))
            progress(); // the cover comparison
    }

    QStringList titles() const
    {
        QStringList found;
        for (CBCollectible* album : document->allRootObjects())
            found.append(album->Title());
        found.sort();
        return found;
    }
    QStringList cloudTitles() const
    {
        QStringList found;
        for (const QJsonValue& item : s_emulator->cloudState().value_or(QJsonObject()).value("items").toArray())
            found.append(item.toObject().value("fields").toObject().value("title").toString());
        found.sort();
        return found;
    }
    int cloudCount() const { return s_emulator->cloudState().value_or(QJsonObject()).value("updateCount").toInt(); }
    int stored() const { return document->preferenceForKey(kSyncPersistLastUpdateCount).toInt(); }
    QStringList messageLines() const { return sync->messages().split(u'\n', Qt::SkipEmptyParts); }
    // A new album, marked to go up, saved.
    void addAlbum(const QString& title)
    {
        auto* album = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext()));
        ASSERT_TRUE(album);
        album->setValueForKey(title, QStringLiteral("Title"));
        album->updateLastEditDate();
        ASSERT_TRUE(document->saveDocument());
    }
    void retitle(const QString& title, const QString& newTitle)
    {
        CBCollectible* album = albumTitled(document, title);
        ASSERT_TRUE(album) << str(title);
        album->setValueForKey(newTitle, QStringLiteral("Title"));
        album->updateLastEditDate();
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    }

    CBMemoryCredentials credentials;
    CBCredentialLookup* previousCredentials = nullptr;
    CBSyncHome a;
    CBSyncHome b;
    std::unique_ptr<CBEmptyHome> here;
    CBDocument* document = nullptr;
    std::unique_ptr<CBCloudSync> sync;
};

// A's albums reach the cloud. B's first sync compares and uploads with the sheet's defaults: B's
// albums go up, while A's, which only the cloud holds, are offered for removal unticked and stay;
// the sync that follows brings them to B, and A's next sync brings B's.
TEST_F(CBCloudSyncTwoHomesTest, AFirstSyncUploadKeepsTheOtherHomesAlbumsAndBringsThem)
{
    furnish(a, {{QStringLiteral("Abbey Road"), QStringLiteral("A-1")}, {QStringLiteral("Kind of Blue"), QStringLiteral("A-2")}});
    syncHome();
    ASSERT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Kind of Blue"}));

    furnish(b, {{QStringLiteral("Homework"), QStringLiteral("B-1")}});
    QStringList rows;
    answerComparison("syncUpButton", &rows);
    openSyncWindow();
    EXPECT_EQ(rows, (QStringList{"[ ] Remove|Abbey Road", "[ ] Remove|Kind of Blue", "[x] Add|Homework"}));
    EXPECT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue"}));
    // The window says where things stand, and offers what is left: A's two albums.
    EXPECT_TRUE(sync->messages().contains(QStringLiteral("This collection and TAV Cloud have been compared.")))
        << str(sync->messages());
    EXPECT_TRUE(sync->messages().contains(QStringLiteral("2 albums kept in TAV Cloud come here with \"Sync Changes\".")));
    EXPECT_EQ(messageLines().value(0), QStringLiteral("Click \"Sync Changes\" to start processing the changes."));
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    runSync();
    EXPECT_EQ(titles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue"}));
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(stored(), cloudCount());
    // Nothing sent twice: B's upload was its comparison's.
    openSyncWindow();
    EXPECT_EQ(messageLines().value(0), QStringLiteral("There are no changes to be synchronized with TAV Cloud."));

    enter(a);
    syncHome();
    EXPECT_EQ(titles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue"}));
    EXPECT_EQ(stored(), cloudCount());
}

// One album retitled on both homes between syncs: the later sync keeps its own title, as a
// conflict keeps the local values, and its window says so; its count of changes and its lines
// agree. The other home then takes that title.
TEST_F(CBCloudSyncTwoHomesTest, AnAlbumChangedOnBothHomesIsAConflictTheWindowNames)
{
    furnish(a, {{QStringLiteral("Abbey Road"), QStringLiteral("A-1")}, {QStringLiteral("Kind of Blue"), QStringLiteral("A-2")}});
    syncHome();
    ASSERT_TRUE(CBFixtureCollection::write(b.package, {}).isEmpty());
    enter(b);
    syncHome();
    ASSERT_EQ(titles(), (QStringList{"Abbey Road", "Kind of Blue"}));

    retitle(QStringLiteral("Abbey Road"), QStringLiteral("Abbey Road (B)"));
    enter(a);
    retitle(QStringLiteral("Abbey Road"), QStringLiteral("Abbey Road (A)"));
    syncHome();
    ASSERT_EQ(cloudTitles(), (QStringList{"Abbey Road (A)", "Kind of Blue"}));

    enter(b);
    syncHome();
    EXPECT_EQ(titles(), (QStringList{"Abbey Road (B)", "Kind of Blue"}));
    EXPECT_EQ(cloudTitles(), (QStringList{"Abbey Road (B)", "Kind of Blue"}));
    const QStringList lines = messageLines();
    ASSERT_EQ(lines.value(0), QStringLiteral("2 changes have been synchronized with TAV Cloud")) << str(sync->messages());
    EXPECT_EQ(lines.mid(1, 2), (QStringList{"Update sent to TAV Cloud: Abbey Road (B)",
                                            "Changed in TAV Cloud and on this computer: Abbey Road (B). This computer's "
                                            "version is kept and sent to TAV Cloud."}));
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);

    enter(a);
    syncHome();
    EXPECT_EQ(titles(), (QStringList{"Abbey Road (B)", "Kind of Blue"}));
    EXPECT_EQ(stored(), cloudCount());
}

// A copy of A's collection is kept while an album of it waits to go up. The album goes up and is
// later removed on A, the removal synced; B adds two albums, which A receives. A then restores the
// copy and syncs: the sync starts afresh as a first sync, and its comparison proposes to remove
// the album here (unticked) and to add B's two (ticked). With those defaults B's albums come back,
// and the removed album goes neither to the cloud nor to B, now or at A's next sync.
TEST_F(CBCloudSyncTwoHomesTest, ARestoredHomeNeitherSendsBackARemovalNorSkipsTheCloudsAlbums)
{
    furnish(a, {{QStringLiteral("Abbey Road"), QStringLiteral("A-1")}, {QStringLiteral("Kind of Blue"), QStringLiteral("A-2")}});
    syncHome();
    ASSERT_TRUE(CBFixtureCollection::write(b.package, {}).isEmpty());
    enter(b);
    syncHome();

    // A: a new album, not synced yet, when the copy is made.
    enter(a);
    addAlbum(QStringLiteral("Goldberg Variations"));
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    const QString identity = document->preferenceForKey(kSyncPersistDBGUID).toString();
    const QList<CBBackupEntry> copies = CBBackups::entries(document->displayName(), identity);
    ASSERT_EQ(copies.size(), 1);
    syncHome();
    ASSERT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Goldberg Variations", "Kind of Blue"}));
    CBCollectible* goldberg = albumTitled(document, QStringLiteral("Goldberg Variations"));
    document->addDeletedCollectible(goldberg->ConnectHash());
    document->managedObjectContext()->deleteObject(goldberg);
    ASSERT_TRUE(document->saveDocument());
    syncHome();
    ASSERT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Kind of Blue"}));

    enter(b);
    syncHome();
    ASSERT_EQ(titles(), (QStringList{"Abbey Road", "Kind of Blue"}));
    addAlbum(QStringLiteral("Homework"));
    addAlbum(QStringLiteral("Untitled Demo"));
    syncHome();
    enter(a);
    syncHome();
    ASSERT_EQ(titles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue", "Untitled Demo"}));

    ASSERT_TRUE(document->restoreBackup(copies.first().fileName));
    document = CBApplication::sharedApplication()->mainWindowDocument();
    ASSERT_TRUE(document);
    processEventsUntil([this] { return document->hasFinishedOpening(); });
    ASSERT_EQ(titles(), (QStringList{"Abbey Road", "Goldberg Variations", "Kind of Blue"}));

    QStringList rows;
    answerComparison("syncDownButton", &rows);
    openSyncWindow();
    EXPECT_EQ(rows, (QStringList{"[ ] Remove|Goldberg Variations", "[x] Add|Homework", "[x] Add|Untitled Demo"}));
    EXPECT_EQ(titles(), (QStringList{"Abbey Road", "Goldberg Variations", "Homework", "Kind of Blue", "Untitled Demo"}));
    EXPECT_EQ(messageLines().value(0), QStringLiteral("There are no changes to be synchronized with TAV Cloud."))
        << str(sync->messages());
    EXPECT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue", "Untitled Demo"}));
    EXPECT_EQ(stored(), cloudCount());

    enter(b);
    syncHome();
    EXPECT_EQ(titles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue", "Untitled Demo"}));
    enter(a);
    syncHome();
    EXPECT_EQ(cloudTitles(), (QStringList{"Abbey Road", "Homework", "Kind of Blue", "Untitled Demo"}));
}
