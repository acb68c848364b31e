// A context saving in a loop keeps the store's write-ahead log short with
// restartStoreLogIfLonger; a reader holding the log off neither stalls the saves nor loses them.

#include "CBStoreTestSupport.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Below the background checkpoint's 1,000 pages: without the operation nothing folds the log.
constexpr int kLogRestartTestBound = 100;
constexpr int kLogRestartTestTracks = 10;

class CBStoreLogRestartTest : public CBStoreTest
{
protected:
    // The log file's length in frames (a restarted log is written again from its start, so the
    // file's size is the most it held since it was made).
    qint64 logFileFrames(const QString& store) const
    {
        const qint64 size = QFileInfo(store + QStringLiteral("-wal")).size();
        return size <= 32 ? 0 : (size - 32) / (pageSize + 24);
    }

    // One album of ten tracks, saved at once, as an import saves each item.
    void saveAlbum(CBManagedObjectContext* into, int number)
    {
        CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Album %1").arg(number)}}, into);
        for (int t = 1; t <= kLogRestartTestTracks; ++t)
            album->addObject(QStringLiteral("Tracks"),
                             insert(QStringLiteral("Track"),
                                    {{QStringLiteral("Title"), QStringLiteral("Album %1, track %2").arg(number).arg(t)},
                                     {QStringLiteral("Number"), t}},
                                    into));
        ASSERT_TRUE(save(into));
        into->reset();
    }

    // Every album saved is whole in the store, read by a context opened afresh.
    void expectAlbumsWhole(int albums)
    {
        auto reopened = reopen();
        EXPECT_EQ(reopened->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), albums);
        EXPECT_EQ(reopened->countForFetchRequest(CBFetchRequest(QStringLiteral("Track"))), albums * kLogRestartTestTracks);
        CBManagedObject* last = fetch(reopened.get(), QStringLiteral("Album"), QStringLiteral("Title == %@"),
                                      {QStringLiteral("Album %1").arg(albums)})
                                    .value(0);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->objectsForKey(QStringLiteral("Tracks")).size(), kLogRestartTestTracks);
    }

    void SetUp() override
    {
        CBStoreTest::SetUp();
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(path, false, true, nullptr));
        auto s = db.prepareOnce(QStringLiteral("PRAGMA page_size"));
        ASSERT_TRUE(s && s->step() == CBSQLiteStatement::Row);
        pageSize = s->int64(0);
    }

    qint64 pageSize = 4096;
};

// With a reader beside it (another context reading between the saves, as the main window reads
// each merged album), the operation keeps the log file about the bound long; without it the log
// takes every save's pages.
TEST_F(CBStoreLogRestartTest, ASaveLoopKeepsTheLogShortWithAReaderBeside)
{
    constexpr int kAlbums = 120;
    const struct
    {
        const char* name;
        bool restarts;
    } cases[] = {{"without the operation", false}, {"with it", true}};
    qint64 largestSave = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.restarts) {
            // A store of its own, made the same way.
            context.reset();
            coordinator.reset();
            CBPersistentStoreCoordinator::waitForCheckpoints(path);
            path = dir.filePath(QStringLiteral("Restarted_data"));
            coordinator = openCoordinator();
            ASSERT_TRUE(coordinator);
            context = std::make_unique<CBManagedObjectContext>(coordinator);
        }
        auto reader = newContext();
        int restarted = 0;
        qint64 before = logFileFrames(path);
        for (int i = 1; i <= kAlbums; ++i) {
            saveAlbum(context.get(), i);
            const qint64 frames = logFileFrames(path);
            if (!c.restarts)
                largestSave = std::max(largestSave, frames - before);
            before = frames;
            EXPECT_EQ(reader->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), i);
            EXPECT_EQ(fetch(reader.get(), QStringLiteral("Album"), QStringLiteral("Title == %@"), {QStringLiteral("Album %1").arg(i)}).size(), 1);
            if (c.restarts) {
                const auto result = context->restartStoreLogIfLonger(kLogRestartTestBound);
                ASSERT_NE(result, CBManagedObjectContext::LogRestart::Failed);
                ASSERT_NE(result, CBManagedObjectContext::LogRestart::HeldOff);
                restarted += result == CBManagedObjectContext::LogRestart::Restarted ? 1 : 0;
            }
        }
        if (c.restarts) {
            EXPECT_GE(restarted, 3);
            EXPECT_LE(logFileFrames(path), kLogRestartTestBound + largestSave);
        } else {
            ASSERT_GT(largestSave, 0);
            ASSERT_LT(largestSave, kLogRestartTestBound / 4) << "the albums are small beside the bound";
            EXPECT_GT(logFileFrames(path), 4 * kLogRestartTestBound);
        }
        expectAlbumsWhole(kAlbums);
    }
}

// A reader holding its snapshot holds the restart off: the saves go on, the operation says so,
// waits no more before the log has grown by another bound, and restarts it once the reader ends.
TEST_F(CBStoreLogRestartTest, AReaderHoldingTheLogOffStallsNothing)
{
    using Restart = CBManagedObjectContext::LogRestart;
    int albums = 0;
    auto saveUntilLonger = [&](qint64 frames) {
        while (logFileFrames(path) <= frames)
            saveAlbum(context.get(), ++albums);
    };
    saveUntilLonger(kLogRestartTestBound);

    CBSQLiteConnection reader;
    ASSERT_TRUE(reader.open(path, false, true, nullptr));
    ASSERT_TRUE(reader.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(reader.exec(QStringLiteral("SELECT count(*) FROM t_Album")));
    saveAlbum(context.get(), ++albums);
    EXPECT_EQ(context->restartStoreLogIfLonger(kLogRestartTestBound), Restart::HeldOff);
    // Not tried again (no second wait) while the log is within another bound.
    const qint64 heldOffAt = logFileFrames(path);
    saveAlbum(context.get(), ++albums);
    EXPECT_EQ(context->restartStoreLogIfLonger(kLogRestartTestBound), Restart::Short);
    ASSERT_TRUE(reader.exec(QStringLiteral("COMMIT")));

    saveUntilLonger(heldOffAt + kLogRestartTestBound);
    EXPECT_EQ(context->restartStoreLogIfLonger(kLogRestartTestBound), Restart::Restarted);
    // The next saves write the log from its start: the file does not grow.
    const qint64 restartedAt = logFileFrames(path);
    for (int i = 0; i < 3; ++i)
        saveAlbum(context.get(), ++albums);
    EXPECT_EQ(logFileFrames(path), restartedAt);
    EXPECT_EQ(context->restartStoreLogIfLonger(kLogRestartTestBound), Restart::Short);
    expectAlbumsWhole(albums);
}

} // namespace
