// Copies of store files for backups and restores: a consistent state made with SQLite's backup
// API beside live connections, the check that a file is a sound store, and counting in a copy.

#include "CBStoreTestSupport.h"

#include "store/CBStoreSQLite.h"

#include <QFile>

namespace {

using CBStoreCopyTest = CBStoreTest;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Saves that still sit in the store's write-ahead log are in the copy, and a writer that saves
// between the copy's steps neither ends up in it nor makes it fail: the copy is the state when it
// began.
TEST_F(CBStoreCopyTest, ACopyIsOneStateOfTheLiveStoreItsLogIncluded)
{
    for (int i = 0; i < 5000; ++i)
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Album %1 %2").arg(i).arg(QString(300, u'x'))}});
    ASSERT_TRUE(save());
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << "the saves are still in the log";

    auto writer = newContext();
    int steps = 0;
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QString error;
    ASSERT_TRUE(CBPersistentStoreCoordinator::copyStoreFile(path, copy, &error, [&](int copied, int total) {
        EXPECT_LE(copied, total);
        if (++steps == 1) {
            insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("written meanwhile")}}, writer.get());
            EXPECT_TRUE(save(writer.get()));
        }
        return true;
    })) << error.toStdString();
    EXPECT_GE(steps, 3) << "a store of this size is copied in several steps";

    EXPECT_TRUE(CBPersistentStoreCoordinator::checkStoreFile(*model, copy, &error)) << error.toStdString();
    EXPECT_EQ(CBPersistentStoreCoordinator::countObjectsInStoreFile(*model, copy, QStringLiteral("Album")), 5000);
    EXPECT_EQ(CBPersistentStoreCoordinator::countObjectsInStoreFile(*model, path, QStringLiteral("Album")), 5001);
    auto copied = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
    ASSERT_TRUE(copied->addPersistentStore(copy, &error)) << error.toStdString();
    CBManagedObjectContext reader(copied);
    EXPECT_EQ(fetch(&reader, QStringLiteral("Album"), QStringLiteral("Title BEGINSWITH 'Album 4999 '")).size(), 1);
    EXPECT_TRUE(fetch(&reader, QStringLiteral("Album"), QStringLiteral("Title == 'written meanwhile'")).isEmpty());
}

// A copy stopped along the way fails and leaves nothing at the destination; what stood there
// before is gone too, so callers copy to a name of their own and rename.
TEST_F(CBStoreCopyTest, AStoppedOrImpossibleCopyFailsAndLeavesNothing)
{
    for (int i = 0; i < 2000; ++i)
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QString(300, u'y')}});
    ASSERT_TRUE(save());
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QString error;
    EXPECT_FALSE(CBPersistentStoreCoordinator::copyStoreFile(path, copy, &error, [](int, int) { return false; }));
    EXPECT_TRUE(error.contains(QStringLiteral("stopped"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));

    writeAll(dir.filePath(QStringLiteral("not a store")), "plain text");
    EXPECT_FALSE(CBPersistentStoreCoordinator::copyStoreFile(dir.filePath(QStringLiteral("not a store")), copy, &error));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(CBPersistentStoreCoordinator::copyStoreFile(path, path, &error));
    EXPECT_EQ(CBPersistentStoreCoordinator::countObjectsInStoreFile(*model, path, QStringLiteral("Album")), 2000);
}

// The check refuses every file that would not open as a sound store of the program, and leaves
// each as it was.
TEST_F(CBStoreCopyTest, TheCheckRefusesWhatIsNoSoundStore)
{
    for (int i = 0; i < 2000; ++i)
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QString(300, u'z')}});
    ASSERT_TRUE(save());
    const QString good = dir.filePath(QStringLiteral("good"));
    QString error;
    ASSERT_TRUE(CBPersistentStoreCoordinator::copyStoreFile(path, good, &error)) << error.toStdString();
    const QByteArray store = readAll(good);

    auto newer = makeMusicModel(2);
    ASSERT_TRUE(newer->validate(&error));
    const QString newerPath = dir.filePath(QStringLiteral("newer"));
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(newer));
        ASSERT_TRUE(coordinator->addPersistentStore(newerPath, &error));
    }
    QByteArray damaged = store;
    // Pages of album rows overwritten: the file still starts as an SQLite file with our metadata.
    ASSERT_GT(damaged.size(), 110 * 4096);
    for (qsizetype i = 100 * 4096; i < 110 * 4096; ++i)
        damaged[i] = char(0x5a);
    struct Case
    {
        const char* name;
        QByteArray bytes; // written to the file unless empty
        QString file;
        const char* reason;
    };
    const Case cases[] = {
        {"plain text", "no store at all", {}, "not an SQLite database"},
        {"empty file", QByteArray(), dir.filePath(QStringLiteral("empty")), "not an SQLite database"},
        {"damaged pages", damaged, {}, "damaged"},
        {"newer version", QByteArray(), newerPath, "newer version"},
        {"cut short", store.left(store.size() / 2), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file = c.file;
        if (file.isEmpty()) {
            file = dir.filePath(QString::fromLatin1(c.name));
            writeAll(file, c.bytes);
        } else if (!QFileInfo::exists(file)) {
            writeAll(file, c.bytes);
        }
        const QByteArray before = readAll(file);
        error.clear();
        EXPECT_FALSE(CBPersistentStoreCoordinator::checkStoreFile(*model, file, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_EQ(readAll(file), before);
    }
    EXPECT_TRUE(CBPersistentStoreCoordinator::checkStoreFile(*model, good, &error)) << error.toStdString();
}

// Counting takes the entity's sub-entities along and finds nothing of an entity without rows.
TEST_F(CBStoreCopyTest, CountingTakesSubEntitiesAlong)
{
    insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("A")}});
    insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("B")}});
    insert(QStringLiteral("Conductor"), {{QStringLiteral("Name"), QStringLiteral("C")}});
    ASSERT_TRUE(save());
    const struct
    {
        const char* entity;
        qint64 count;
    } cases[] = {{"Person", 3}, {"Composer", 2}, {"Conductor", 1}, {"Album", 0}, {"NoSuchEntity", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CBPersistentStoreCoordinator::countObjectsInStoreFile(*model, path, QString::fromLatin1(c.entity)), c.count)
            << c.entity;
}
