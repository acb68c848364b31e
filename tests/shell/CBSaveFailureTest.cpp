// A save that fails is told with its reason, and quitting with changes it could not save asks
// first: on a disk that is really full (a small file system of a child process, as root) and on
// one faked by SQLite's page limit.

#include "CBBackupFixture.h"
#include "CBSmallFileSystem.h"

#include "store/CBStoreSQLite.h"

#include <atomic>

namespace {

const QString kFullReason = QStringLiteral("database or disk is full");

class CBSaveFailureTest : public CBBackupFixture
{
protected:
    void TearDown() override
    {
        CBApplicationDelegate::setTerminateHandlerForTesting({});
        CBPersistentStoreCoordinator::setConnectionHookForTesting({});
        CBBackupFixture::TearDown();
    }

    // How a case makes the collection's disk full and gives the room back.
    struct FullDisk
    {
        std::function<QString(CBDocument*)> fill; // empty, or why it could not
        std::function<void(CBDocument*)> free;
    };

    // SQLite's page limit at the store's present size stands for a full disk: every connection
    // opened while it is on gets it; re-pointing the store at itself makes the contexts reconnect.
    FullDisk pageLimit()
    {
        auto limited = std::make_shared<std::atomic<bool>>(false);
        CBPersistentStoreCoordinator::setConnectionHookForTesting([limited](CBSQLiteConnection& db) {
            if (!limited->load())
                return;
            auto pages = db.prepareOnce(QStringLiteral("PRAGMA page_count"));
            const qint64 count = pages && pages->step() == CBSQLiteStatement::Row ? pages->int64(0) : 1;
            db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(count));
        });
        const auto reconnect = [](CBDocument* document, bool on, const std::shared_ptr<std::atomic<bool>>& flag) {
            flag->store(on);
            if (!document)
                return;
            const auto& coordinator = document->persistentStoreCoordinator();
            coordinator->setStorePath(coordinator->storePath());
        };
        return {[=](CBDocument* document) {
                    reconnect(document, true, limited);
                    return QString();
                },
                [=](CBDocument* document) { reconnect(document, false, limited); }};
    }

    // A file system filled to the last byte (in the child that mounted it).
    static FullDisk fullFileSystem(const QString& folder)
    {
        return {[folder](CBDocument*) { return CBSmallFileSystem::fill(folder) ? QString() : QStringLiteral("not filled"); },
                [folder](CBDocument*) { QFile::remove(folder + QStringLiteral("/filler")); }};
    }

    // An album large enough to need new pages and a longer log.
    static void addAlbum(CBDocument* document, const QString& title)
    {
        CBObject* album = CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext());
        album->setValueForKey(title, QStringLiteral("Title"));
        album->setValueForKey(QString(256 * 1024, QLatin1Char('n')), QStringLiteral("Notes"));
    }

    QList<CBModalWait> waits() const { return CBModalRunner::shared().waits(); }

    // The whole road on the collection at `package`, its disk made full by `disk`.
    void failedSavesAreToldAndQuittingAsks(const QString& package, const FullDisk& disk);
};

void CBSaveFailureTest::failedSavesAreToldAndQuittingAsks(const QString& package, const FullDisk& disk)
{
    const QString name = QFileInfo(package).fileName();
    const QString saveFailed = QStringLiteral("The collection \"%1\" could not be saved.").arg(name);
    const QString quitQuestion = QStringLiteral("The changes to the collection \"%1\" could not be saved.").arg(name);
    int quits = 0;
    CBApplicationDelegate::setTerminateHandlerForTesting([&quits] { ++quits; });
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "outside the collection");

    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    addAlbum(document, QStringLiteral("Saved once there is room"));
    const QString failed = disk.fill(document);
    ASSERT_TRUE(failed.isEmpty()) << str(failed);

    // The failure is told with SQLite's reason; the same failure again is not told twice.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    EXPECT_FALSE(document->saveDocument());
    ASSERT_EQ(waits().size(), 1);
    EXPECT_EQ(waits()[0].title, saveFailed);
    EXPECT_TRUE(waits()[0].text.contains(kFullReason)) << str(waits()[0].text);
    EXPECT_FALSE(document->saveDocument());
    EXPECT_EQ(waits().size(), 1);
    EXPECT_TRUE(document->lastSaveFailure().contains(kFullReason));

    // Quitting asks: "Save Again" fails again and asks again; "Cancel" keeps the program running.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    CBModalRunner::shared().answerAlert(CBAlertThirdButtonReturn);
    EXPECT_FALSE(delegate.terminate());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(waits().size(), 3);
    for (const CBModalWait& wait : waits().mid(1)) {
        EXPECT_EQ(wait.title, quitQuestion);
        EXPECT_TRUE(wait.text.contains(kFullReason)) << str(wait.text);
    }
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(storedTitles(package), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));

    // With room again the quit saves and goes on without a question.
    disk.free(document);
    EXPECT_TRUE(delegate.terminate());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(waits().size(), 3);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(document->lastSaveFailure().isEmpty());
    EXPECT_TRUE(storedTitles(package).contains(QStringLiteral("Saved once there is room")));

    // "Quit Anyway" gives the changes up: the shut-down tries no save and tells nothing more, and
    // the program exits with 1.
    addAlbum(document, QStringLiteral("Given up"));
    ASSERT_TRUE(disk.fill(document).isEmpty());
    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn);
    EXPECT_TRUE(delegate.terminate());
    EXPECT_EQ(quits, 2);
    ASSERT_EQ(waits().size(), 4);
    EXPECT_EQ(waits()[3].title, quitQuestion);
    EXPECT_TRUE(document->changesGivenUp());
    delegate.applicationWillTerminate();
    EXPECT_EQ(waits().size(), 4);
    EXPECT_EQ(delegate.exitStatus(), 1);
    EXPECT_FALSE(controller().documentForURL(QUrl::fromLocalFile(package)));
    disk.free(nullptr);
    EXPECT_FALSE(storedTitles(package).contains(QStringLiteral("Given up")));
    EXPECT_EQ(readBytes(decoy), QByteArray("outside the collection"));
}

} // namespace

TEST_F(CBSaveFailureTest, AFailedSaveIsToldAndQuittingAsksOnAFakedFullDisk)
{
    failedSavesAreToldAndQuittingAsks(makePackage(QStringLiteral("Faked.qdbx")), pageLimit());
}

TEST_F(CBSaveFailureTest, AFailedSaveIsToldAndQuittingAsksOnAFullDisk)
{
    CB_RUN_ON_SMALL_FILE_SYSTEM(path(QStringLiteral("small")), "size=8m");
    const QString mounted = CBSmallFileSystem::mountedFolder();
    // The package is made here and copied onto the small file system.
    const QString package = mounted + QStringLiteral("/Full.qdbx");
    ASSERT_TRUE(CBSmallFileSystem::copyFolder(makePackage(QStringLiteral("Full.qdbx")), package));
    failedSavesAreToldAndQuittingAsks(package, fullFileSystem(mounted));
}
