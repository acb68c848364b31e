// The cloud sync window against the service emulator's cloud and a collection on disk: the state
// query with its checks (other collection, cleared cloud, other account, first sync) and the
// figures it shows, a failing query, the run's start and end with the keys it stores, cancel,
// and a run that ends with errors. Dialogs and sheets are answered by the scripted modal runner.

#include "../shell/CBDocumentFixture.h"
#include "CBMemoryCredentials.h"
#include "CBServiceEmulator.h"
#include "CBWarningCatcher.h"

#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBStringEncodings.h"
#include "platform/CBMainThread.h"
#include "shell/CBWidgetModalRunner.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

const QString kOtherCollectionText =
    QStringLiteral("This database is different from the one in TAV Cloud. Open the correct database before syncing.");
const QString kOtherAccountText = QStringLiteral(
    "This database was synced with a different TAV Account. Login with the correct account before syncing.");
const QString kClearedText = QStringLiteral(
    "You cleared your collection in TAV Cloud. You can upload this database or start with a new one. Upload this "
    "database?");
const QString kClickText = QStringLiteral("Click \"Sync Changes\" to start processing the changes.");
const QString kDeletedBefore = QStringLiteral("DELETED-BEFORE-0001");
const QString kNotFinishedText =
    QStringLiteral("The first sync was not finished: this collection and TAV Cloud are not in step yet.");

QJsonObject emptyCloud()
{
    return {{"fixture", "cloud_state.json"}, {"items", QJsonArray()}, {"updateCount", 0}, {"changeCount", 0}};
}

QJsonObject cloudWithAlbums()
{
    return {{"fixture", "cloud_state.json"}};
}

// The fixture's three albums and one delete after them.
QJsonObject cloudWithAlbumsAndADelete()
{
    return {{"fixture", "cloud_state.json"},
            {"deleted", QJsonArray{QJsonObject{{"hash", "GONE-0001"}, {"usn", 4}}}},
            {"updateCount", 4}};
}

QJsonObject clearedCloud()
{
    return {{"fixture", "cloud_state.json"}, {"items", QJsonArray()}, {"clearCount", 1}, {"updateCount", 10}};
}

QJsonObject cloudOfAccount(const QString& id)
{
    return {{"fixture", "cloud_state.json"},
            {"account", QJsonObject{{"name", "ann&co"}, {"password", "secret"}, {"id", id}}}};
}

// One state query as the window meets it.
struct CloudWindowCase
{
    const char* name;
    int albums;
    // What the collection stored before (-1 and nothing: never synced).
    int stored;
    QString lastUser;
    int lastClear;
    // Another collection was synced last on this computer.
    bool otherCollectionLast;
    QJsonObject cloud;
    // The message dialog's button pressed, empty when no dialog is expected.
    const char* press;
    // Expected.
    QString dialogText;
    bool comparison;
    int storedAfter;
    QString storedUserAfter;
    bool allDirty;
    QString button;
    bool buttonEnabled;
    // Local changes, local deletes, cloud changes, cloud deletes; "–" where not known.
    QString figures;
    QString lastMessage;
};

std::ostream& operator<<(std::ostream& out, const CloudWindowCase& c)
{
    return out << c.name;
}

} // namespace

class CBCloudSyncWindowTest : public CBEmulatorSuite<CBDocumentFixture>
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
        CBAccountManager& account = CBAccountManager::sharedManager();
        account.setTavuserName(QStringLiteral("ann&co"));
        account.setTavpassword(QStringLiteral("secret"));
        account.saveLogin();
        ASSERT_TRUE(account.signedIn());
    }

    void TearDown() override
    {
        if (sync)
            processEventsUntil([this] { return !sync->isRunning(); }, 60000);
        sync.reset();
        TAVSyncService::setExchangeTimeoutForTesting(0);
        CBAccountManager::sharedManager().reset();
        CBCredentialLookup::install(previousCredentials);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        CBDocumentFixture::TearDown();
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }

    void openCollection(int albums, const QList<CBFixtureAlbum>& own = {})
    {
        QList<CBFixtureAlbum> rows = own;
        for (int i = 0; i < albums; ++i)
            rows.append({.title = QStringLiteral("Local %1").arg(i + 1), .tracks = 1});
        const QString package = path(QStringLiteral("Cloud.qdbx"));
        ASSERT_EQ(CBFixtureCollection::write(package, rows), QString());
        document = open(package);
        ASSERT_TRUE(document);
        int n = 0;
        for (CBCollectible* album : document->allRootObjects())
            album->setConnectHash(QStringLiteral("LOCAL-%1").arg(++n, 4, 10, QLatin1Char('0')));
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
        document->setDeletedCollectibles({kDeletedBefore});
        ASSERT_FALSE(guid().isEmpty());
    }

    QString guid() const { return document->preferenceForKey(kSyncPersistDBGUID).toString(); }
    int stored() const { return document->preferenceForKey(kSyncPersistLastUpdateCount).toInt(); }

    // A collection in step with the cloud at `position`, synced last on this computer by "1001".
    void markSynced(int position, const QString& user = QStringLiteral("1001"))
    {
        document->setPreference(position, kSyncPersistLastUpdateCount);
        document->setPreference(user, kSyncPersistLastSyncedUserID);
        document->setPreference(0, kSyncPersistLastClearCount);
        document->setApplicationPreference(guid(), kLastSyncDBGUID);
    }

    // Made by class name as the sync command makes it, its window loaded: the state query is queued.
    void makeWindow()
    {
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCloudSync"));
        sync.reset(dynamic_cast<CBCloudSync*>(made.release()));
        ASSERT_TRUE(sync);
        sync->setRootDocument(document);
        sync->loadWindow();
    }
    // The same, once the state query it queues has run.
    void openWindow()
    {
        ASSERT_NO_FATAL_FAILURE(makeWindow());
        ASSERT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 0; }, 60000));
    }

    QString figure(const char* name) const
    {
        auto* label = sync->window()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    }

    // The four figures as shown: local changes, local deletes, cloud changes, cloud deletes.
    QString figures() const
    {
        return QStringList{figure("localChanges"), figure("localDeletes"), figure("cloudChanges"), figure("cloudDeletes")}
            .join(u' ');
    }

    QStringList messageLines() const { return sync->messages().split(u'\n', Qt::SkipEmptyParts); }

    // The message dialog: its text noted and `button` pressed.
    void answerMessageDialog(const char* button, QString* text, QString* title)
    {
        runner().answerWindow([=](QWidget* window) {
            if (auto* label = window->findChild<QLabel*>(QStringLiteral("messageTextField")))
                *text = label->text();
            *title = window->windowTitle();
            if (auto* pressed = window->findChild<QPushButton*>(QLatin1String(button)))
                pressed->click();
            return CBModalResponseClosed;
        });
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

    bool everyAlbumDirty() const
    {
        for (CBCollectible* album : document->allRootObjects())
            if (!album->getDirty())
                return false;
        return true;
    }
    bool anyAlbumDirty() const
    {
        for (CBCollectible* album : document->allRootObjects())
            if (album->getDirty())
                return true;
        return false;
    }

    void waitForRunEnd()
    {
        ASSERT_TRUE(processEventsUntil([this] { return !sync->isRunning(); }, 90000));
    }

    CBMemoryCredentials credentials;
    CBCredentialLookup* previousCredentials = nullptr;
    QByteArray m_savedDataHome;
    CBDocument* document = nullptr;
    std::unique_ptr<CBCloudSync> sync;
};

class CBCloudSyncCheckTest : public CBCloudSyncWindowTest, public ::testing::WithParamInterface<CloudWindowCase>
{
};

TEST_P(CBCloudSyncCheckTest, TheStateQueryChecksAndShowsTheFigures)
{
    const CloudWindowCase& c = GetParam();
    ASSERT_TRUE(s_emulator->loadCloudState(c.cloud)) << str(s_emulator->errorString());
    openCollection(c.albums);
    if (c.stored >= 0) {
        markSynced(c.stored, c.lastUser);
        document->setPreference(c.lastClear, kSyncPersistLastClearCount);
    }
    if (c.otherCollectionLast)
        document->setApplicationPreference(QStringLiteral("0123456789abcdef0123456789abcdef"), kLastSyncDBGUID);

    QString comparisonTitle;
    if (c.comparison)
        runner().answerWindow([&](QWidget* window) {
            comparisonTitle = window->windowTitle();
            return CBModalResponseClosed;
        });
    QString dialogText;
    QString dialogTitle;
    if (c.press)
        answerMessageDialog(c.press, &dialogText, &dialogTitle);
    openWindow();

    EXPECT_EQ(runner().pendingAnswerCount(), 0);
    EXPECT_EQ(dialogText, c.dialogText);
    if (c.press)
        EXPECT_EQ(dialogTitle, QStringLiteral("Sync with TAV Cloud"));
    EXPECT_EQ(comparisonTitle, c.comparison ? QStringLiteral("Music Archivist Connect") : QString());
    EXPECT_EQ(stored(), c.storedAfter);
    EXPECT_EQ(document->preferenceForKey(kSyncPersistLastSyncedUserID).toString(), c.storedUserAfter);
    if (c.allDirty)
        EXPECT_TRUE(everyAlbumDirty());
    else
        EXPECT_FALSE(anyAlbumDirty());
    EXPECT_EQ(sync->syncButton()->text(), c.button);
    EXPECT_EQ(sync->syncButton()->isEnabled(), c.buttonEnabled);
    EXPECT_TRUE(sync->closeButton()->isEnabled());
    EXPECT_EQ(figures(), c.figures);
    EXPECT_EQ(messageLines().value(0), c.lastMessage) << str(sync->messages());
    EXPECT_TRUE(alerts().isEmpty()) << str(alerts().join(u'|'));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CBCloudSyncCheckTest, ::testing::Values(
    // Never synced, against an empty cloud: everything goes up.
    CloudWindowCase{"NeverSyncedEmptyCloud", 2, -1, {}, 0, false, emptyCloud(), nullptr,
        {}, false, 0, {}, true, "Sync Changes", true, "2 1 0 0", kClickText},
    // Never synced, a cloud with albums: the comparison instead of the figures; closed unsynced,
    // which the window says. What the state told stays true; what albums here differ from the
    // cloud is the comparison's to find, so local changes are not known.
    CloudWindowCase{"NeverSyncedCloudWithAlbums", 2, -1, {}, 0, false, cloudWithAlbums(), nullptr,
        {}, true, -1, {}, false, "Sync Changes", false, "– 1 3 0", kNotFinishedText},
    // The same where another collection was synced last: refused before any comparison, and
    // refused, no figure is worked out.
    CloudWindowCase{"OtherCollectionRefusedFirst", 2, -1, {}, 0, true, cloudWithAlbums(), "OKButton",
        kOtherCollectionText, false, -1, {}, false, "Cancel", false, "– – – –", kOtherCollectionText},
    // An empty new collection: no comparison; the cloud's changes, its deletes 0 before a first sync.
    CloudWindowCase{"EmptyNewCollection", 0, -1, {}, 0, false, cloudWithAlbumsAndADelete(), nullptr,
        {}, false, 0, {}, false, "Sync Changes", true, "0 1 3 0", kClickText},
    // Another collection last, but nothing ever reached the cloud: not refused.
    CloudWindowCase{"OtherCollectionSkippedForEmptyCloud", 2, -1, {}, 0, true, emptyCloud(), nullptr,
        {}, false, 0, {}, true, "Sync Changes", true, "2 1 0 0", kClickText},
    // A cleared cloud, Yes: the account check is skipped and everything goes up again.
    CloudWindowCase{"ClearedCloudYes", 2, 5, "9999", 0, false, clearedCloud(), "YesButton",
        kClearedText, false, 0, "1001", true, "Sync Changes", true, "2 0 0 0", kClickText},
    // ... No: nothing stored, nothing marked.
    CloudWindowCase{"ClearedCloudNo", 2, 5, "9999", 0, false, clearedCloud(), "NoButton",
        kClearedText, false, 5, "9999", false, "Cancel", false, "– – – –", QString()},
    // Synced with another account.
    CloudWindowCase{"OtherAccount", 2, 3, "1001", 0, false, cloudOfAccount("2002"), "OKButton",
        kOtherAccountText, false, 3, "1001", false, "Sync Changes", false, "– – – –", QString()},
    // The account id in another letter case is the same account.
    CloudWindowCase{"AccountLetterCase", 2, 3, "abc-7", 0, false, cloudOfAccount("AbC-7"), nullptr,
        {}, false, 3, "abc-7", false, "Sync Changes", true, "0 1 0 0", kClickText}),
    [](const ::testing::TestParamInfo<CloudWindowCase>& info) { return std::string(info.param.name); });
// clang-format on

// A state query that fails shows its sheet with the reply's message, in a few words: the server's
// own (a wrong password, which signing in does not check, is named here first), or a sentence for
// a reply that is no text at all, whose whole goes to the log. Nothing was compared, so the window
// says so rather than "no changes", shows no figures, keeps the reason in its messages, and
// "Sync Changes" reads the state again, without starting a run.
TEST_F(CBCloudSyncWindowTest, AFailingStateQueryShowsItsSheet)
{
    // 64 KiB of random bytes, as the reply's text reads them. The first is no Base64 digit, so the
    // reply cannot decode by chance and its raw text is the message.
    QRandomGenerator random(89);
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    bytes[0] = char(0xff);
    const QString garbage = QString::fromUtf8(bytes);
    ASSERT_FALSE(CBString::unmangledString(garbage));
    struct Case
    {
        const char* name;
        std::function<bool()> arm;
        QString told;
        bool logged;
    };
    const Case cases[] = {
        {"a server error",
         [] {
             return s_emulator->armFault(QStringLiteral("music"), QStringLiteral("iserror"),
                                         QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1);
         },
         QStringLiteral("Emulated server error."), false},
        {"a wrong password",
         [] {
             CBAccountManager::sharedManager().setTavpassword(QStringLiteral("not the secret"));
             return true;
         },
         QStringLiteral("Invalid user name or password."), false},
        {"random bytes",
         [&garbage] { return s_emulator->armReply(QStringLiteral("music"), {{"text", garbage}, {"count", 1}}); },
         QStringLiteral("The answer from the server could not be read; it has been written to the log."), true},
    };
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBAccountManager::sharedManager().setTavpassword(QStringLiteral("secret"));
        runner().setScripted(true);
        ASSERT_TRUE(c.arm());
        runner().answerAlert(CBAlertFirstButtonReturn);
        CBWarningCatcher log;
        openWindow();
        runner().deliverPendingSheets();
        ASSERT_EQ(runner().waits().size(), 1);
        EXPECT_TRUE(runner().waits().first().sheet);
        EXPECT_EQ(alerts(), QStringList{QStringLiteral("Sync State Failed / %1").arg(c.told)});
        EXPECT_EQ(log.all().contains(QStringLiteral("%1 characters").arg(garbage.size())), c.logged);
        for (const char* name : {"localChanges", "localDeletes", "cloudChanges", "cloudDeletes"})
            EXPECT_EQ(figure(name), QStringLiteral("–")) << name;
        EXPECT_EQ(messageLines(), QStringList({QStringLiteral("Click \"Sync Changes\" to try again."),
                                               QStringLiteral("The sync state of TAV Cloud could not be read: %1").arg(c.told)}))
            << str(sync->messages());
        EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
        EXPECT_TRUE(sync->syncButton()->isEnabled());
        EXPECT_TRUE(sync->closeButton()->isEnabled());
        EXPECT_EQ(stored(), 3);

        // Another try, the cloud answering again: the state is read and checked, and the figures
        // come; no run starts before the user has seen them.
        CBAccountManager::sharedManager().setTavpassword(QStringLiteral("secret"));
        const int asked = sync->synchronizeCount();
        sync->window()->show();
        QTest::mouseClick(sync->syncButton(), Qt::LeftButton);
        EXPECT_EQ(sync->synchronizeCount(), asked + 1);
        EXPECT_FALSE(sync->isRunning());
        EXPECT_EQ(runner().waits().size(), 1);
        EXPECT_EQ(figure("localChanges"), QStringLiteral("0"));
        EXPECT_EQ(figure("localDeletes"), QStringLiteral("1"));
        EXPECT_EQ(figure("cloudChanges"), QStringLiteral("0"));
        EXPECT_EQ(figure("cloudDeletes"), QStringLiteral("0"));
        EXPECT_EQ(messageLines().value(0), kClickText);
        EXPECT_TRUE(sync->syncButton()->isEnabled());
        sync->window()->close();
        sync.reset();
    }
}

// A run: the keys stored at its start and end, the count of changes, the finishing sheet; the
// window closes only once it has stopped.
TEST_F(CBCloudSyncWindowTest, ARunStoresItsKeysAndReportsTheChanges)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(3);
    document->allRootObjects().first()->setDirty(true);
    openWindow();
    ASSERT_EQ(figure("localChanges"), QStringLiteral("1"));
    ASSERT_TRUE(sync->syncButton()->isEnabled());
    // Cleared behind the window's back: the run's start writes it again.
    document->setApplicationPreference(QString(), kLastSyncDBGUID);

    runner().answerAlert(CBAlertFirstButtonReturn);
    sync->syncButton()->click();
    EXPECT_TRUE(sync->isRunning());
    EXPECT_FALSE(sync->windowShouldClose());
    EXPECT_FALSE(sync->closeButton()->isEnabled());
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Cancel"));
    // Stored as the run starts.
    EXPECT_EQ(document->applicationPreferenceForKey(kLastSyncDBGUID).toString(), guid());
    EXPECT_TRUE(document->applicationPreferenceForKey(kSyncPersistLastSyncTime).toDateTime().isValid());
    waitForRunEnd();
    runner().deliverPendingSheets();

    EXPECT_TRUE(sync->windowShouldClose());
    EXPECT_TRUE(alerts().contains(QStringLiteral("Sync with TAV Cloud / Finished syncing changes"))) << str(alerts().join(u'|'));
    // The album and the delete from before.
    EXPECT_EQ(messageLines().value(0), QStringLiteral("2 changes have been synchronized with TAV Cloud")) << str(sync->messages());
    EXPECT_EQ(sync->window()->findChild<QPlainTextEdit*>(QStringLiteral("messagesView"))->toPlainText(), sync->messages());
    // The confirmed delete leaves the collection's list, on disk too.
    EXPECT_TRUE(document->deletedCollectibles().isEmpty());
    EXPECT_EQ(document->preferenceForKey(kSyncLastDataSetVersion).toInt(), 3);
    EXPECT_EQ(document->preferenceForKey(kSyncPersistLastSyncedUserID).toString(), QStringLiteral("1001"));
    EXPECT_GT(stored(), 3);
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    EXPECT_FALSE(sync->syncButton()->isEnabled());
    EXPECT_TRUE(sync->closeButton()->isEnabled());
    EXPECT_DOUBLE_EQ(sync->progressValue(), 1.0);
}

// A run in which the cloud had removed an album this computer changed since: the local copy wins
// and goes up, so the cloud's delete is handled, and the figures after the run say nothing waits.
// The "finished" sheet, as a person sees it, is an information at the window's foot: the figures
// and the newest messages stay in sight; its OK ends it.
TEST_F(CBCloudSyncWindowTest, AfterARunKeepingAnAlbumTheCloudRemovedTheFiguresAndTheSheetShowIt)
{
    ASSERT_TRUE(s_emulator->loadCloudState(
        {{"fixture", "cloud_state.json"},
         {"deleted", QJsonArray{QJsonObject{{"hash", "LOCAL-0001"}, {"usn", 4}}}},
         {"updateCount", 4}}));
    openCollection(1);
    markSynced(3);
    document->allRootObjects().first()->setDirty(true);
    openWindow();
    ASSERT_EQ(figure("localChanges"), QStringLiteral("1"));
    ASSERT_EQ(figure("localDeletes"), QStringLiteral("1"));
    ASSERT_EQ(figure("cloudChanges"), QStringLiteral("0"));
    ASSERT_EQ(figure("cloudDeletes"), QStringLiteral("1"));

    runner().setScripted(false);
    QDialog* window = sync->window();
    window->show();
    QTest::mouseClick(sync->syncButton(), Qt::LeftButton);
    waitForRunEnd();
    QMessageBox* finished = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->informativeText() == QLatin1String("Finished syncing changes"))
                finished = box;
        return finished != nullptr;
    }, 60000));

    for (const char* name : {"localChanges", "localDeletes", "cloudChanges", "cloudDeletes"})
        EXPECT_EQ(figure(name), QStringLiteral("0")) << name;
    EXPECT_EQ(messageLines().value(0), QStringLiteral("3 changes have been synchronized with TAV Cloud")) << str(sync->messages());
    EXPECT_TRUE(messageLines().contains(QStringLiteral("Removed from TAV Cloud but changed on this computer: Local 1. "
                                                       "This computer's version is kept and sent to TAV Cloud.")));
    ASSERT_TRUE(s_emulator->cloudState());
    bool keptInCloud = false;
    for (const QJsonValue& item : s_emulator->cloudState()->value("items").toArray())
        keptInCloud = keptInCloud || item.toObject().value("hash").toString() == u"LOCAL-0001";
    EXPECT_TRUE(keptInCloud);

    EXPECT_EQ(finished->text(), QStringLiteral("Sync with TAV Cloud"));
    EXPECT_EQ(finished->icon(), QMessageBox::Information);
    EXPECT_TRUE(finished->isModal());
    // Nothing the run's result is read from lies under it.
    const QRect sheet = finished->frameGeometry();
    for (const char* name : {"localChanges", "localDeletes", "cloudChanges", "cloudDeletes"}) {
        auto* label = window->findChild<QLabel*>(QLatin1String(name));
        EXPECT_FALSE(sheet.intersects(QRect(label->mapToGlobal(QPoint(0, 0)), label->size()))) << name;
    }
    auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("messagesView"));
    const QRect newest(view->viewport()->mapToGlobal(QPoint(0, 0)),
                       QSize(view->viewport()->width(), 3 * view->fontMetrics().lineSpacing()));
    EXPECT_FALSE(sheet.intersects(newest)) << sheet.y() << '+' << sheet.height() << " over " << newest.y() << '+'
                                           << newest.height() << " in " << window->frameGeometry().y() << '+'
                                           << window->frameGeometry().height();
    EXPECT_TRUE(window->frameGeometry().contains(sheet));

    QAbstractButton* ok = finished->buttons().value(0);
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !finished->isVisible(); }, 10000));
    runner().setScripted(true);
}

// With the offer on, the checkbox dialog asks; its ticked box turns the offer off.
TEST_F(CBCloudSyncWindowTest, TheOfferToViewTheCloudCollectionCanBeTurnedOff)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(3);
    document->allRootObjects().first()->setDirty(true);
    defaults().setObject(true, kPreferencesShowViewCollection);
    openWindow();
    QString message;
    runner().answerWindow([&](QWidget* window) {
        if (auto* label = window->findChild<QLabel*>(QStringLiteral("messageTextField")))
            message = label->text();
        if (auto* box = window->findChild<QCheckBox*>(QStringLiteral("checkboxButton")))
            box->setChecked(true);
        return CBModalResponseCancelled;
    });
    sync->syncChanges();
    waitForRunEnd();
    EXPECT_EQ(message, QStringLiteral("Finished syncing changes. Would you like to view your collection in TAV Cloud?"));
    EXPECT_FALSE(document->applicationPreferenceForKey(kPreferencesShowViewCollection).toBool());
    EXPECT_TRUE(alerts().isEmpty());
}

// Cancel enables Close at once, but the window stays until the engine has stopped.
TEST_F(CBCloudSyncWindowTest, CancelEnablesCloseButTheWindowWaitsForTheEngine)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(0);
    openWindow();
    ASSERT_TRUE(sync->syncButton()->isEnabled());
    // The run's own state query waits at the emulator until the test lets it go, so the run is
    // surely under way at the cancel.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("hold"),
                                     QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1));
    sync->syncChanges();
    ASSERT_TRUE(sync->isRunning());
    ASSERT_TRUE(s_emulator->waitUntilHeld(QStringLiteral("music")));
    ASSERT_FALSE(sync->closeButton()->isEnabled());
    // During a run the view takes the messages a tenth of a second at a time.
    auto* view = sync->window()->findChild<QPlainTextEdit*>(QStringLiteral("messagesView"));
    sync->addGUIMessage(QStringLiteral("While the run waits"));
    EXPECT_TRUE(processEventsUntil([view] { return view->toPlainText().startsWith(QStringLiteral("While the run waits\n")); }, 5000))
        << str(view->toPlainText());
    // So do the progress text and bar.
    auto* bar = sync->window()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    ASSERT_TRUE(bar);
    sync->syncServiceDidUpdateProgressWithMessage(QStringLiteral("Halfway"), 1, 2);
    EXPECT_TRUE(processEventsUntil(
        [this, bar] { return sync->progressMessage()->text() == QStringLiteral("Halfway") && bar->value() == bar->maximum() / 2; }, 5000))
        << str(sync->progressMessage()->text()) << bar->value();
    ASSERT_TRUE(sync->isRunning());
    sync->syncChanges();
    EXPECT_TRUE(sync->closeButton()->isEnabled());
    EXPECT_TRUE(sync->isRunning());
    EXPECT_FALSE(sync->windowShouldClose());
    // Neither the close button nor Escape ends the window meanwhile.
    sync->window()->show();
    sync->closeButton()->click();
    sync->cancelWindow();
    EXPECT_TRUE(sync->window()->isVisible());
    EXPECT_EQ(s_emulator->release(QStringLiteral("music")), 1);
    waitForRunEnd();
    EXPECT_TRUE(sync->windowShouldClose());
    EXPECT_EQ(messageLines().value(0), QStringLiteral("Stopped"));
    EXPECT_EQ(view->toPlainText(), sync->messages());
    EXPECT_EQ(sync->progressMessage()->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    EXPECT_FALSE(sync->syncButton()->isEnabled());
    EXPECT_FALSE(messageLines().contains(QStringLiteral("0 changes have been synchronized with TAV Cloud")));
    EXPECT_EQ(stored(), 0);
    sync->closeButton()->click();
    EXPECT_FALSE(sync->window()->isVisible());
}

// Covers the cloud refuses: the error list shows them, no "changes have been synchronized"
// message; its OK makes a new engine and asks the cloud again.
TEST_F(CBCloudSyncWindowTest, ARunWithCoverErrorsShowsTheErrorList)
{
    ASSERT_TRUE(s_emulator->loadCloudState(QJsonObject{{"fixture", "cloud_state.json"}, {"maxCoverBytes", 10}}));
    openCollection(0, {{.title = QStringLiteral("With Cover"), .cover = Qt::darkCyan, .tracks = 1}});
    markSynced(3);
    document->allRootObjects().first()->setDirty(true);
    openWindow();
    const TAVSyncService* firstEngine = sync->mySyncService();
    QStringList rows;
    runner().answerWindow([&](QWidget* panel) {
        if (auto* table = panel->findChild<QTableWidget*>(QStringLiteral("errorListTable")))
            for (int row = 0; row < table->rowCount(); ++row)
                rows.append(table->item(row, 0)->text());
        if (auto* ok = panel->findChild<QPushButton*>(QStringLiteral("errorListOKButton")))
            ok->click();
        return CBModalResponseClosed;
    });
    sync->syncChanges();
    waitForRunEnd();
    ASSERT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 1; }, 60000));
    EXPECT_EQ(rows, QStringList{QStringLiteral("Error uploading cover for With Cover")});
    EXPECT_EQ(sync->errorList(), rows);
    for (const QString& line : messageLines())
        EXPECT_FALSE(line.endsWith(QStringLiteral("changes have been synchronized with TAV Cloud"))) << str(line);
    EXPECT_TRUE(alerts().isEmpty()) << str(alerts().join(u'|'));
    EXPECT_NE(sync->mySyncService(), firstEngine);
    // The album stays to be sent again, and the new query shows it.
    EXPECT_EQ(figure("localChanges"), QStringLiteral("1"));
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    EXPECT_TRUE(sync->syncButton()->isEnabled());
}

// A run that ends with an error: the "Sync Error" sheet with the reply's message, then a new
// engine and a new state query.
TEST_F(CBCloudSyncWindowTest, ARunEndingWithAnErrorShowsItsSheetAndAsksAgain)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(0);
    openWindow();
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("iserror"),
                                     QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncchunk"}}, 2, 1));
    runner().answerAlert(CBAlertFirstButtonReturn);
    sync->syncChanges();
    waitForRunEnd();
    ASSERT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 1; }, 60000));
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Sync Error / Emulated server error.")});
    EXPECT_TRUE(messageLines().contains(QStringLiteral("Emulated server error.")));
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(figure("cloudChanges"), QStringLiteral("3"));
    EXPECT_TRUE(sync->syncButton()->isEnabled());
}

// A first sync through the comparison (an upload): afterwards the cloud's position is stored. When
// the state query after the comparison fails, the state of just before it still holds; its clear
// count is kept, so the next opening does not take the cloud for cleared. The window, behind the
// comparison while it runs, says so and shows the figures from the position stored.
TEST_F(CBCloudSyncWindowTest, AfterTheComparisonThePositionIsStoredEvenWhenTheNextQueryFails)
{
    ASSERT_TRUE(s_emulator->loadCloudState(
        {{"fixture", "cloud_state.json"},
         {"items", QJsonArray{QJsonObject{{"hash", "MATCH-0001"},
                                          {"usn", 1},
                                          {"fields", QJsonObject{{"hash", "MATCH-0001"}, {"title", "Same"}, {"upc", ""}}}}}},
         {"clearCount", 2},
         {"updateCount", 1}}));
    openCollection(0, {{.title = QStringLiteral("Same")}});
    document->allRootObjects().first()->setConnectHash(QStringLiteral("MATCH-0001"));
    QString error;
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);

    bool compared = false;
    runner().answerWindow([&](QWidget* comparison) {
        comparison->findChild<QPushButton*>(QStringLiteral("syncUpButton"))->click();
        processEventsUntil([] { return runner().pendingAnswerCount() == 0; }, 60000);
        runner().deliverPendingSheets();
        compared = true;
        // The query after the comparison is refused.
        EXPECT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("iserror"),
                                         QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1));
        comparison->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return CBModalResponseClosed;
    });
    // The comparison's progress sheets stay up until it ends them.
    const auto progress = [] {
        runner().answerWindow([](QWidget*) { return CBModalResponseLeftUp; });
    };
    progress();
    // The album's differences go up.
    runner().answerWindow([](QWidget* sheet) {
        sheet->findChild<QPushButton*>(QStringLiteral("changesPanelActionButton"))->click();
        return CBModalResponseClosed;
    });
    progress();
    runner().answerAlert(CBAlertFirstButtonReturn); // "Changes processed successfully."
    progress(); // the cover comparison
    openWindow();

    ASSERT_TRUE(compared);
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Synchronize with TAV Cloud / Changes processed successfully.")});
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(document->preferenceForKey(kSyncPersistLastClearCount).toInt(), 2);
    EXPECT_EQ(document->preferenceForKey(kSyncPersistLastSyncedUserID).toString(), QStringLiteral("1001"));
    EXPECT_EQ(document->applicationPreferenceForKey(kLastSyncDBGUID).toString(), guid());
    EXPECT_TRUE(document->deletedCollectibles().isEmpty());
    EXPECT_EQ(sync->lastUpdateCount(), 1);
    EXPECT_EQ(messageLines(), (QStringList{kClickText, QStringLiteral("This collection and TAV Cloud have been compared."),
                                           QStringLiteral("First sync: this collection and TAV Cloud both hold albums, so "
                                                          "they are compared first.")}))
        << str(sync->messages());
    EXPECT_EQ(figure("cloudChanges"), QStringLiteral("1"));
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    EXPECT_TRUE(sync->syncButton()->isEnabled());

    // Opened again: the same account, nothing cleared; the upload comes back as a cloud change.
    sync.reset();
    openWindow();
    EXPECT_EQ(messageLines().value(0), kClickText) << str(sync->messages());
    EXPECT_EQ(figure("cloudChanges"), QStringLiteral("1"));
    EXPECT_EQ(runner().pendingAnswerCount(), 0);
}

// Closed while the state query waits for the cloud: what the answer would lead to (here the
// comparison window of a first sync) is not shown over a window that is gone.
TEST_F(CBCloudSyncWindowTest, ClosedDuringTheStateQueryShowsNothingAfterwards)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(2);
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("hold"),
                                     QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1));
    ASSERT_NO_FATAL_FAILURE(makeWindow());
    sync->window()->show();
    // Queued behind the window's own query, so it runs in the loop that query turns: once the
    // query is held at the emulator, the window is closed, and only then does the answer come.
    int released = -1;
    CBPerformAfterDelay(
        [this, &released] {
            if (!s_emulator->waitUntilHeld(QStringLiteral("music")))
                return;
            EXPECT_EQ(sync->synchronizeCount(), 0);
            sync->closeButton()->click();
            released = s_emulator->release(QStringLiteral("music")).value_or(-1);
        },
        0);
    ASSERT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 0; }, 60000));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(sync->window()->isVisible());
    EXPECT_TRUE(runner().waits().isEmpty());
    EXPECT_EQ(stored(), -1);
}

// Asked to close while the state query waits for the cloud (the request held at the emulator, the
// exchange's time-out far off): Escape, a mouse click on Close and the title bar's close box each
// end the query at once, the request still unanswered, and nothing is written. Here the answer
// would have marked every album for upload and stored position 0 (a never-synced collection, an
// empty cloud).
TEST_F(CBCloudSyncWindowTest, ClosingWhileTheStateQueryWaitsEndsItAtOnce)
{
    const struct
    {
        const char* name;
        std::function<void(CBCloudSync&)> close;
    } ways[] = {
        {"Escape", [](CBCloudSync& sync) { QTest::keyClick(sync.window(), Qt::Key_Escape); }},
        {"Close button", [](CBCloudSync& sync) { QTest::mouseClick(sync.closeButton(), Qt::LeftButton); }},
        // The window system's close request, as the title bar's box sends it.
        {"close box", [](CBCloudSync& sync) { sync.window()->windowHandle()->close(); }},
    };
    ASSERT_TRUE(s_emulator->loadCloudState(emptyCloud()));
    openCollection(2);
    TAVSyncService::setExchangeTimeoutForTesting(10 * 60 * 1000);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("hold"),
                                         QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1));
        ASSERT_NO_FATAL_FAILURE(makeWindow());
        // Queued behind the window's own query, so it runs in the loop that query turns, once the
        // request has reached the cloud.
        QString shownWhileWaiting;
        bool closed = false;
        // Should the close not end the query, this lets the cloud answer in the end, so that the
        // test fails rather than waits for the time-out.
        QTimer unheld;
        unheld.setSingleShot(true);
        QObject::connect(&unheld, &QTimer::timeout, [] { s_emulator->release(QStringLiteral("music")); });
        CBPerformAfterDelay(
            [&] {
                if (!s_emulator->waitUntilHeld(QStringLiteral("music")) || !sync->stateQueryWaits()
                    || !QTest::qWaitForWindowExposed(sync->window()))
                    return;
                shownWhileWaiting = figures();
                way.close(*sync);
                closed = true;
                unheld.start(30000);
            },
            0);
        sync->window()->show();
        ASSERT_TRUE(processEventsUntil([this] { return sync->synchronizeCount() > 0; }, 60000));
        EXPECT_TRUE(closed);
        EXPECT_EQ(shownWhileWaiting, QStringLiteral("– – – –"));
        // Ended by the close: the cloud has not answered yet.
        EXPECT_TRUE(unheld.isActive());
        unheld.stop();
        EXPECT_EQ(s_emulator->heldRequests(QStringLiteral("music")).value_or(QList<QJsonObject>()).size(), 1);
        EXPECT_FALSE(sync->window()->isVisible());
        EXPECT_TRUE(runner().waits().isEmpty());
        EXPECT_EQ(sync->messages(), QString());
        EXPECT_EQ(stored(), -1);
        EXPECT_FALSE(anyAlbumDirty());
        EXPECT_TRUE(document->applicationPreferenceForKey(kLastSyncDBGUID).toString().isEmpty());
        EXPECT_EQ(s_emulator->release(QStringLiteral("music")), 1);
        sync.reset();
    }
}

// A state query the cloud does not answer within the exchange's time-out (short for the test): the
// sheet and the messages say it timed out. Qt reports a transfer time-out as a cancel, which read
// "Operation canceled" though nobody had cancelled.
TEST_F(CBCloudSyncWindowTest, AStateQueryThatTimesOutSaysSo)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(3);
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("hold"),
                                     QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}}, 2, 1));
    TAVSyncService::setExchangeTimeoutForTesting(300);
    runner().answerAlert(CBAlertFirstButtonReturn);
    openWindow();
    runner().deliverPendingSheets();
    const QString told = QStringLiteral("The request timed out.");
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Sync State Failed / %1").arg(told)});
    EXPECT_EQ(messageLines().value(1), QStringLiteral("The sync state of TAV Cloud could not be read: %1").arg(told))
        << str(sync->messages());
    EXPECT_EQ(figures(), QStringLiteral("– – – –"));
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(s_emulator->release(QStringLiteral("music")), 1);
}

// A first sync whose comparison is closed unfinished: eight albums here, eight changes in the
// cloud. Behind the comparison and after it, the figures the state told are true (eight cloud
// changes, no cloud delete before a first sync, the one delete listed here); which albums here
// the cloud lacks is what the comparison finds, so local changes show "–", never 0.
TEST_F(CBCloudSyncWindowTest, AFirstSyncLeftUnfinishedShowsTheFiguresItKnows)
{
    QJsonArray items;
    for (int i = 1; i <= 8; ++i) {
        const QString hash = QStringLiteral("CLOUD-%1").arg(i, 4, 10, QLatin1Char('0'));
        items.append(QJsonObject{{"hash", hash},
                                 {"usn", i},
                                 {"fields", QJsonObject{{"hash", hash}, {"title", QStringLiteral("Cloud %1").arg(i)}}}});
    }
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", items}, {"updateCount", 8}}));
    openCollection(8);
    QString behind;
    runner().answerWindow([&](QWidget*) {
        behind = figures();
        return CBModalResponseClosed;
    });
    openWindow();
    EXPECT_EQ(runner().pendingAnswerCount(), 0);
    EXPECT_EQ(behind, QStringLiteral("– 1 8 0"));
    EXPECT_EQ(figures(), QStringLiteral("– 1 8 0"));
    EXPECT_EQ(sync->numCloudChanges(), 8);
    EXPECT_EQ(messageLines().value(0), kNotFinishedText);
    EXPECT_FALSE(sync->syncButton()->isEnabled());
    EXPECT_EQ(stored(), -1);
}

// A run that fails with no message has no sheet to end it: the window still leaves the running
// state, so "Cancel" cannot start another run and Close works.
TEST_F(CBCloudSyncWindowTest, ARunFailingWithoutAMessageLeavesTheRunningState)
{
    ASSERT_TRUE(s_emulator->loadCloudState(cloudWithAlbums()));
    openCollection(1);
    markSynced(0);
    openWindow();
    ASSERT_TRUE(s_emulator->armReply(
        QStringLiteral("music"),
        QJsonObject{{"xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><stashworks><meta><action>getsyncstate</action>"
                            "</meta><response><iserror>1</iserror><code>7</code><message></message></response></stashworks>"},
                    {"count", 1}}));
    sync->syncChanges();
    waitForRunEnd();
    runner().deliverPendingSheets();
    EXPECT_TRUE(runner().waits().isEmpty());
    EXPECT_TRUE(sync->closeButton()->isEnabled());
    EXPECT_EQ(sync->syncButton()->text(), QStringLiteral("Sync Changes"));
    EXPECT_FALSE(sync->syncButton()->isEnabled());
    EXPECT_EQ(stored(), 0);
}
