#include "CBStoreTestSupport.h"

#include "store/CBStoreSQLite.h"

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString integrity(const QString& path)
{
    CBSQLiteConnection db;
    if (!db.open(path, false, true, nullptr))
        return QStringLiteral("cannot open");
    auto s = db.prepareOnce(QStringLiteral("PRAGMA integrity_check"));
    if (!s || s->step() != CBSQLiteStatement::Row)
        return db.lastError();
    return s->text(0);
}

} // namespace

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

        EXPECT_EQ(integrity(path), QStringLiteral("ok")) << c.name;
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
