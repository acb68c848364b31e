// Saves kept in one write transaction (an import's run of saves): each is a savepoint of its own,
// undone alone when it fails; other contexts see them once they are committed, and a context that
// waits to write is seen by the one holding the transaction.

#include "CBStoreTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CBStoreKeptTransactionTest : public CBStoreTest
{
protected:
    // Titles of the albums a fresh coordinator reads, sorted, with their track counts.
    QStringList storedAlbums()
    {
        QStringList out;
        auto fresh = reopen();
        for (CBManagedObject* album : fetch(fresh.get(), QStringLiteral("Album")))
            out.append(QStringLiteral("%1/%2")
                           .arg(album->valueForKey(QStringLiteral("Title")).toString())
                           .arg(album->objectsForKey(QStringLiteral("Tracks")).size()));
        out.sort();
        return out;
    }

    bool saveAlbum(CBManagedObjectContext* into, const QString& title, int tracks, QString* error = nullptr)
    {
        CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), title}}, into);
        for (int t = 1; t <= tracks; ++t)
            album->addObject(QStringLiteral("Tracks"),
                             insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("%1, %2").arg(title).arg(t)}}, into));
        const bool saved = into->save(error);
        if (!saved)
            into->rollback();
        into->reset();
        return saved;
    }
};

TEST_F(CBStoreKeptTransactionTest, KeptSavesShowOnceCommittedAndAFailedOneIsUndoneAlone)
{
    // A trigger stands for a save the store refuses halfway (after the album's tracks).
    runSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_Album WHEN NEW.a_Title = 'Refused' "
                          "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"));
    auto importing = newContext();
    importing->setKeepsWriteTransaction(true);
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("First"), 3));
    EXPECT_EQ(importing->uncommittedSaves(), 1);
    EXPECT_EQ(storedAlbums(), QStringList()) << "seen before its commit";

    QString error;
    EXPECT_FALSE(saveAlbum(importing.get(), QStringLiteral("Refused"), 3, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused for the test"))) << error.toStdString();
    EXPECT_EQ(importing->uncommittedSaves(), 1);
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("Second"), 2));
    EXPECT_EQ(importing->uncommittedSaves(), 2);

    ASSERT_TRUE(importing->commitSaves(&error)) << error.toStdString();
    EXPECT_EQ(importing->uncommittedSaves(), 0);
    EXPECT_EQ(storedAlbums(), QStringList({QStringLiteral("First/3"), QStringLiteral("Second/2")}));
    // Keys given out in the undone savepoint are given out again: nothing points at them.
    EXPECT_EQ(fetch(reopen().get(), QStringLiteral("Track")).size(), 5);
}

// The first save of a transaction has no savepoint of its own: its failure undoes the
// transaction, and the next save begins a new one.
TEST_F(CBStoreKeptTransactionTest, AFailedFirstSaveIsUndoneAndTheNextSaveIsKept)
{
    runSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_Album WHEN NEW.a_Title = 'Refused' "
                          "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"));
    auto importing = newContext();
    importing->setKeepsWriteTransaction(true);
    QString error;
    EXPECT_FALSE(saveAlbum(importing.get(), QStringLiteral("Refused"), 3, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused for the test"))) << error.toStdString();
    EXPECT_EQ(importing->uncommittedSaves(), 0);
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("First"), 2));
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("Second"), 1));
    EXPECT_EQ(importing->uncommittedSaves(), 2);
    ASSERT_TRUE(importing->commitSaves(&error)) << error.toStdString();
    EXPECT_EQ(storedAlbums(), QStringList({QStringLiteral("First/2"), QStringLiteral("Second/1")}));
    EXPECT_EQ(fetch(reopen().get(), QStringLiteral("Track")).size(), 3);
}

TEST_F(CBStoreKeptTransactionTest, AWaitingWriterIsSeenAndTheContextsEndCommits)
{
    auto importing = newContext();
    importing->setKeepsWriteTransaction(true);
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("Kept"), 1));
    EXPECT_FALSE(importing->othersWaitToWrite());

    // Another thread's save waits for the write lock the kept transaction holds.
    std::atomic<bool> otherSaved{false};
    QString otherError;
    std::thread other([&] {
        auto beside = newContext();
        insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Beside")}}, beside.get());
        otherSaved = beside->save(&otherError);
    });
    bool seen = false;
    for (int i = 0; i < 60000 && !seen && !otherSaved; ++i) {
        seen = importing->othersWaitToWrite();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    QString error;
    EXPECT_TRUE(importing->commitSaves(&error)) << error.toStdString();
    other.join();
    EXPECT_TRUE(otherSaved) << otherError.toStdString();
    EXPECT_FALSE(importing->othersWaitToWrite());

    // Saved after the other's, committed by the context's end.
    ASSERT_TRUE(saveAlbum(importing.get(), QStringLiteral("Last"), 2));
    importing.reset();
    EXPECT_EQ(storedAlbums(), QStringList({QStringLiteral("Kept/1"), QStringLiteral("Last/2")}));
    EXPECT_EQ(fetch(reopen().get(), QStringLiteral("Genre"), QStringLiteral("Name == 'Beside'")).size(), 1);
}

} // namespace
