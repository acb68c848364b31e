#include "CBStoreTestSupport.h"
#include "CBFailingDiskSync.h"
#include "CBStoreDump.h"

#include "store/CBStoreSQLite.h"

#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>


using CBStoreSafetyTest = CBStoreTest;

// A process killed while it saves leaves the store as it was before that save; one killed right
// after a save returned leaves it with that save.
TEST_F(CBStoreSafetyTest, AKilledSaveLeavesTheStoreWholeAtTheLastFinishedSave)
{
    for (int i = 0; i < 10; ++i)
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("before %1").arg(i)}});
    ASSERT_TRUE(save());
    // The child must not share this process's connections.
    context.reset();
    coordinator.reset();

    struct Case
    {
        const char* name;
        bool killMidway;
        qint64 expected;
    };
    const Case cases[] = {{"killed halfway through the save", true, 10}, {"killed after the save returned", false, 10 + 100000}};
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // No event loop, no notification handling worth keeping: just the save.
            auto childCoordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
            if (!childCoordinator->addPersistentStore(path))
                _exit(2);
            CBManagedObjectContext childContext(childCoordinator);
            for (int i = 0; i < 100000; ++i) {
                CBManagedObject* o = childContext.insertNewObject(QStringLiteral("Album"));
                o->setPrimitiveValueForKey(QStringLiteral("child %1").arg(i), QStringLiteral("Title"));
                o->setPrimitiveValueForKey(i, QStringLiteral("Year"));
            }
            if (c.killMidway)
                childContext.setSaveProgressHandler([](qint64 done, qint64 total) {
                    if (done == total / 2)
                        raise(SIGKILL);
                });
            const bool saved = childContext.save();
            if (saved)
                raise(SIGKILL);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL) << c.name;

        EXPECT_EQ(CBStoreDump::integrityCheck(path), QStringLiteral("ok")) << c.name;
        auto after = reopen();
        EXPECT_EQ(after->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), c.expected) << c.name;
        EXPECT_EQ(fetch(after.get(), QStringLiteral("Album"), QStringLiteral("Title == 'before 9'")).size(), 1) << c.name;
        // And the store still takes saves.
        CBManagedObject* more = after->insertNewObject(QStringLiteral("Genre"));
        more->setValueForKey(QStringLiteral("after"), QStringLiteral("Name"));
        QString error;
        EXPECT_TRUE(after->save(&error)) << c.name << ": " << error.toStdString();
    }
}

// While another connection holds the store's write lock, a save on the main thread waits only a
// short while, then fails saying the collection is busy and keeps every change for a retry; a
// context on another thread waits longer, so the writer's end lets it through.
TEST_F(CBStoreSafetyTest, ABusyStoreFailsAMainThreadSaveWithItsChangesKeptAndAnotherThreadWaits)
{
    CBManagedObject* kept = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("kept")}});
    ASSERT_TRUE(save());
    kept->setValueForKey(QStringLiteral("changed"), QStringLiteral("Title"));
    CBManagedObject* added = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("added")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("one")}});
    track->setValueForKey(CBVariant(added), QStringLiteral("Album"));

    CBSQLiteConnection writer;
    QString error;
    ASSERT_TRUE(writer.open(path, false, false, &error)) << error.toStdString();
    ASSERT_TRUE(writer.exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) << error.toStdString();

    std::atomic<bool> started{false}, finished{false};
    bool backgroundSaved = false;
    QString backgroundError;
    std::thread background([&] {
        CBManagedObjectContext other(coordinator);
        other.insertNewObject(QStringLiteral("Genre"))->setValueForKey(QStringLiteral("Jazz"), QStringLiteral("Name"));
        started = true;
        backgroundSaved = other.save(&backgroundError);
        finished = true;
    });
    while (!started)
        std::this_thread::yield();

    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("the collection is busy"))) << error.toStdString();
    EXPECT_FALSE(finished) << "the other thread's save gave up as soon as the main thread's";
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(kept->isUpdated());
    EXPECT_EQ(kept->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("changed"));
    EXPECT_TRUE(added->isInserted());
    EXPECT_TRUE(added->objectID().isTemporaryID());
    EXPECT_EQ(CBCast<CBManagedObject>(track->valueForKey(QStringLiteral("Album"))), added);
    EXPECT_EQ(added->objectsForKey(QStringLiteral("Tracks")), QList<CBManagedObject*>{track});

    EXPECT_TRUE(writer.exec(QStringLiteral("COMMIT"), &error)) << error.toStdString();
    background.join();
    EXPECT_TRUE(backgroundSaved) << backgroundError.toStdString();

    // The retry saves everything the first attempt held.
    ASSERT_TRUE(save());
    EXPECT_FALSE(context->hasChanges());
    auto after = reopen();
    const QList<CBManagedObject*> albums =
        fetch(after.get(), QStringLiteral("Album"), {}, {}, {CBSortDescriptor(QStringLiteral("Title"))});
    ASSERT_EQ(titles(albums), (QStringList{QStringLiteral("added"), QStringLiteral("changed")}));
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Tracks"))), QStringList{QStringLiteral("one")});
    EXPECT_EQ(titles(fetch(after.get(), QStringLiteral("Genre")), QStringLiteral("Name")), QStringList{QStringLiteral("Jazz")});
}

// A save that fills the write-ahead log has the log folded into the store file on another thread,
// while the saving connection stays open; the save itself is whole as soon as it returns, a
// fresh coordinator reads it, and once the coordinators have gone the file alone can be made the
// store.
TEST_F(CBStoreSafetyTest, ASaveThatFillsTheLogIsFoldedIntoTheFileBesideItAndLosesNothing)
{
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("first")}});
    ASSERT_TRUE(save());
    const qint64 fileBefore = QFileInfo(path).size();
    const QString filler(200, QLatin1Char('x'));
    const int albums = 20000; // well past 1,000 pages of log
    for (int i = 0; i < albums; ++i)
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QString(QStringLiteral("album %1 ").arg(i) + filler)}});
    ASSERT_TRUE(save());

    CBPersistentStoreCoordinator::waitForCheckpoints(path);
    // Only a checkpoint writes the file while connections hold it open (this context's does).
    EXPECT_GT(QFileInfo(path).size(), fileBefore + qint64(albums) * 200);
    EXPECT_EQ(CBStoreDump::integrityCheck(path), QStringLiteral("ok"));
    {
        auto fresh = reopen();
        EXPECT_EQ(fresh->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), albums + 1);
        EXPECT_EQ(fetch(fresh.get(), QStringLiteral("Album"), QStringLiteral("Title BEGINSWITH 'album 19999 '")).size(), 1);
    }
    // Later saves go on as before.
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("last")}});
    ASSERT_TRUE(save());

    context.reset();
    coordinator.reset();
    QString error;
    ASSERT_TRUE(CBPersistentStoreCoordinator::checkpointStoreFile(path, &error)) << error.toStdString();
    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    auto after = reopen();
    EXPECT_EQ(after->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), albums + 2);
}

namespace {

int storeSynchronousMode(CBManagedObjectContext* context)
{
    int mode = -1;
    QString error;
    EXPECT_TRUE(context->readRows(QStringLiteral("PRAGMA synchronous"), {}, [&mode](const CBStoredRow& row) {
        mode = int(row.integer(0));
        return true;
    }, &error)) << error.toStdString();
    return mode;
}

} // namespace

// A context whose saves defer the disk sync writes through a connection of its own in
// synchronous=NORMAL (1) while every other stays FULL (2), also after the store is re-pointed; it
// is FULL again once it stops deferring. A process killed after such saves leaves the store whole
// with them (the log is written at each commit; only its sync waits).
TEST_F(CBStoreSafetyTest, DeferredDiskSyncIsThatContextsAloneAndLeavesTheStoreWhole)
{
    auto deferring = newContext();
    EXPECT_FALSE(deferring->defersDiskSync());
    EXPECT_EQ(storeSynchronousMode(deferring.get()), 2);
    deferring->setDefersDiskSync(true);
    EXPECT_TRUE(deferring->defersDiskSync());
    EXPECT_EQ(storeSynchronousMode(deferring.get()), 1);
    EXPECT_EQ(storeSynchronousMode(context.get()), 2);
    deferring->insertNewObject(QStringLiteral("Album"))->setValueForKey(QStringLiteral("deferred"), QStringLiteral("Title"));
    QString error;
    ASSERT_TRUE(deferring->save(&error)) << error.toStdString();
    EXPECT_EQ(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'deferred'")).size(), 1);
    // A new connection to the moved store defers too.
    coordinator->setStorePath(coordinator->storePath());
    EXPECT_EQ(storeSynchronousMode(deferring.get()), 1);
    EXPECT_EQ(storeSynchronousMode(newContext().get()), 2);
    deferring->setDefersDiskSync(false);
    EXPECT_EQ(storeSynchronousMode(deferring.get()), 2);
    deferring.reset();
    context.reset();
    coordinator.reset();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto childCoordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
        if (!childCoordinator->addPersistentStore(path))
            _exit(2);
        CBManagedObjectContext childContext(childCoordinator);
        childContext.setDefersDiskSync(true);
        for (int i = 0; i < 50; ++i) {
            childContext.insertNewObject(QStringLiteral("Album"))
                ->setPrimitiveValueForKey(QStringLiteral("child %1").arg(i), QStringLiteral("Title"));
            if (!childContext.save())
                _exit(3);
        }
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(CBStoreDump::integrityCheck(path), QStringLiteral("ok"));
    auto after = reopen();
    EXPECT_EQ(after->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), 51);
}

// The one sync that ends a run of deferred saves is the only thing that puts them on the disk: when
// the disk refuses it, turning the deferral off says so, and the context goes on synchronously.
TEST_F(CBStoreSafetyTest, ARefusedDeferredSyncIsTold)
{
    CBFailingDiskSync disk;
    auto deferring = newContext();
    const auto saveAlbum = [&](const QString& title) {
        deferring->insertNewObject(QStringLiteral("Album"))->setValueForKey(title, QStringLiteral("Title"));
        QString error;
        EXPECT_TRUE(deferring->save(&error)) << error.toStdString();
    };
    QString error;
    EXPECT_TRUE(deferring->setDefersDiskSync(true, &error));
    saveAlbum(QStringLiteral("synced"));
    EXPECT_TRUE(deferring->setDefersDiskSync(false, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    deferring->setDefersDiskSync(true);
    saveAlbum(QStringLiteral("maybe lost"));
    disk.arm(true);
    EXPECT_FALSE(deferring->setDefersDiskSync(false, &error));
    disk.arm(false);
    EXPECT_EQ(disk.refused(), 1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The saved changes could not be written to the disk:"))) << error.toStdString();
    EXPECT_FALSE(deferring->defersDiskSync());
    EXPECT_EQ(storeSynchronousMode(deferring.get()), 2);
    saveAlbum(QStringLiteral("after"));
    EXPECT_EQ(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title IN {'synced', 'maybe lost', 'after'}")).size(), 3);
}
