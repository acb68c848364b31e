/*
 * Exercises the calls that run work on the main thread: at once, queued, waited for or after a
 * delay. Queued and delayed work needs a turn of the main event loop, so the tests turn it
 * themselves with processEventsUntil. To show that something does not run, a test schedules a
 * later sentinel call and looks once that has run. Where a call throws on the loop, exactly one
 * warning must be logged and the loop must go on; a call made directly throws to its caller.
 */
#include "platform/CBMainThread.h"
#include "platform/CBObject.h"
#include "CBTestEventLoop.h"
#include "CBWarningCatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

// What a call may throw, and what its log line must name.
struct Thrower
{
    const char* name;
    std::function<void()> raise;
    const char* logged;
};

// Covers the library's own exception, one derived from std::exception, and a plain int, which has
// no text of its own and so is logged as an unknown type.
std::vector<Thrower> throwers()
{
    return {
        {"a CBException", [] { CBRaiseAbstractMethod("queuedWork"); }, "AbstractMethod: !!!!!!!!!!!!!!!!!!!! queuedWork"},
        {"a std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything else", [] { throw 42; }, "unknown type"},
    };
}

} // namespace

TEST(CBMainThread, TellsTheMainThreadApart)
{
    EXPECT_TRUE(CBIsMainThread());
    EXPECT_NO_THROW(CBAssertIsMainThread());

    // Starts true, so the check below also fails if the worker never wrote it. The join makes the
    // worker's writes visible here, so no atomic is needed.
    bool workerIsMain = true;
    std::optional<CBException> raised;
    std::thread worker([&] {
        workerIsMain = CBIsMainThread();
        try {
            CBAssertIsMainThread();
        } catch (const CBException& e) {
            // The exception is carried out of the thread to be checked later; one that escaped a
            // std::thread function would end the program.
            raised = e;
        }
    });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->name(), QStringLiteral("IsNotMainThread"));
    EXPECT_EQ(raised->reason(), QStringLiteral("Needs to be run in the main thread!"));
}

TEST(CBMainThread, PerformOnMainThreadRunsAtOnceWhenAlreadyThere)
{
    // Waiting must not queue here: the main thread would wait for a loop that only it can turn.
    for (bool wait : {false, true}) {
        bool ran = false;
        CBPerformOnMainThread([&] { ran = true; }, wait);
        EXPECT_TRUE(ran) << "wait=" << wait;
    }
}

TEST(CBMainThread, PerformOnMainThreadFromAWorkerQueuesOrWaits)
{
    std::atomic<bool> queuedRan{false}, queuedOnMain{false};
    std::thread queuer([&] {
        CBPerformOnMainThread([&] {
            queuedOnMain = QThread::currentThread() == mainThread();
            queuedRan = true;
        });
    });
    // Joining first works only because a call without waiting returns without the main thread's
    // help.
    queuer.join();
    EXPECT_FALSE(queuedRan) << "nothing runs before the main event loop turns";
    processEventsUntil([&] { return queuedRan.load(); });
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(queuedOnMain);

    std::atomic<bool> ran{false}, ranBeforeReturn{false}, onMain{false}, finished{false};
    std::thread waiter([&] {
        CBPerformOnMainThread(
            [&] {
                onMain = QThread::currentThread() == mainThread();
                ran = true;
            },
            true);
        ranBeforeReturn = ran.load();
        finished = true;
    });
    // The loop must turn before the join. The worker is blocked until the main thread runs its
    // call, so joining first would deadlock.
    processEventsUntil([&] { return finished.load(); });
    waiter.join();
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_TRUE(onMain);
}

TEST(CBMainThread, DelayedPerformRunsOnALaterTurnOnly)
{
    bool ran = false;
    int id = CBPerformAfterDelay([&] { ran = true; }, 0);
    EXPECT_NE(id, 0);
    EXPECT_FALSE(ran) << "a delayed call never runs inside the caller";
    processEventsUntil([&] { return ran; });
    EXPECT_TRUE(ran);
    CBCancelDelayedPerform(id); // already run: ignored
    CBCancelDelayedPerform(-5);
    EXPECT_EQ(CBPerformAfterDelay({}, 0), 0);
}

// A cancelled call must not run. The sentinel is due later than the cancelled call, so when the
// sentinel has run, the cancelled call would have run before it.
TEST(CBMainThread, CancelledAndOrphanedCallsNeverRun)
{
    QStringList ran;
    int cancelled = CBPerformAfterDelay([&] { ran << QStringLiteral("cancelled"); }, 0);
    // The call is tied to this object, which is destroyed below before the loop turns, so the call
    // must be dropped.
    auto context = std::make_unique<QObject>();
    CBPerformAfterDelay([&] { ran << QStringLiteral("orphaned"); }, 0, context.get());
    CBPerformAfterDelay([&] { ran << QStringLiteral("kept"); }, 0, new QObject(QCoreApplication::instance()));
    int selfCancelling = 0;
    // The callback reads its own id through the reference. That works because a delayed call never
    // runs before CBPerformAfterDelay has returned and the id is stored.
    selfCancelling = CBPerformAfterDelay(
        [&] {
            ran << QStringLiteral("self");
            CBCancelDelayedPerform(selfCancelling);
        },
        0);
    CBCancelDelayedPerform(cancelled);
    CBCancelDelayedPerform(cancelled);
    context.reset();

    bool sentinel = false;
    CBPerformAfterDelay([&] { sentinel = true; }, 0.05);
    processEventsUntil([&] { return sentinel; });
    ASSERT_TRUE(sentinel);
    // Both calls were due at once, and their order is not what is tested.
    ran.sort();
    EXPECT_EQ(ran, (QStringList{"kept", "self"}));
}

TEST(CBMainThread, DelayedPerformFromAWorkerRunsOnTheMainThread)
{
    std::atomic<bool> ran{false}, onMain{false}, cancelledRan{false};
    std::thread worker([&] {
        CBPerformAfterDelay(
            [&] {
                onMain = QThread::currentThread() == mainThread();
                ran = true;
            },
            0.01);
        // Cancelled from the worker before the main thread has even made its timer.
        int id = CBPerformAfterDelay([&] { cancelledRan = true; }, 0);
        CBCancelDelayedPerform(id);
    });
    worker.join();
    processEventsUntil([&] { return ran.load(); });
    bool sentinel = false;
    CBPerformAfterDelay([&] { sentinel = true; }, 0.02);
    processEventsUntil([&] { return sentinel; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(cancelledRan);
}

TEST(CBMainThread, CancelFromAWorkerAfterTheTimerExists)
{
    std::atomic<bool> ran{false};
    int id = CBPerformAfterDelay([&] { ran = true; }, 0);
    // The timer belongs to the main thread but is cancelled from another. The join comes before
    // the loop turns, so the timer cannot fire first.
    std::thread worker([&] { CBCancelDelayedPerform(id); });
    worker.join();
    bool sentinel = false;
    CBPerformAfterDelay([&] { sentinel = true; }, 0.05);
    processEventsUntil([&] { return sentinel; });
    EXPECT_TRUE(sentinel);
    EXPECT_FALSE(ran);
}

// Nothing a queued or delayed call throws reaches the event loop: it is logged, and the calls
// after it still run.
TEST(CBMainThread, ExceptionsOfQueuedCallsAreLoggedAndStopped)
{
    for (const Thrower& t : throwers()) {
        for (bool wait : {false, true}) {
            SCOPED_TRACE(testing::Message() << t.name << (wait ? ", waiting" : ", queued"));
            // A new catcher per round keeps the count of lines to this round's exception.
            CBWarningCatcher log;
            std::atomic<bool> workerDone{false}, after{false};
            std::thread worker([&] {
                // Also when it waits, the worker must get no exception back: uncaught in a
                // std::thread it would end the program.
                CBPerformOnMainThread(t.raise, wait);
                CBPerformOnMainThread([&] { after = true; });
                workerDone = true;
            });
            EXPECT_NO_THROW(processEventsUntil([&] { return after.load(); }));
            worker.join();
            EXPECT_TRUE(workerDone);
            EXPECT_TRUE(after) << "the event loop went on";
            ASSERT_EQ(log.lines().size(), 1) << log.all().toStdString();
            EXPECT_TRUE(log.lines().first().contains(QString::fromLatin1(t.logged))) << log.all().toStdString();
            EXPECT_TRUE(log.lines().first().contains(QStringLiteral("queued"))) << log.all().toStdString();
        }
    }
}

TEST(CBMainThread, ExceptionsOfDelayedCallsAreLoggedAndStopped)
{
    for (const Thrower& t : throwers()) {
        SCOPED_TRACE(t.name);
        CBWarningCatcher log;
        bool after = false;
        CBPerformAfterDelay(t.raise, 0);
        // Due 10 ms after the throwing call, so its running shows that the loop outlived the
        // exception.
        CBPerformAfterDelay([&] { after = true; }, 0.01);
        EXPECT_NO_THROW(processEventsUntil([&] { return after; }));
        EXPECT_TRUE(after);
        ASSERT_EQ(log.lines().size(), 1) << log.all().toStdString();
        EXPECT_TRUE(log.lines().first().contains(QString::fromLatin1(t.logged))) << log.all().toStdString();
        EXPECT_TRUE(log.lines().first().contains(QStringLiteral("delayed"))) << log.all().toStdString();
    }
}

// Run at once on the main thread, a call is an ordinary call: its exception reaches the caller.
TEST(CBMainThread, ACallRunAtOnceThrowsToItsCaller)
{
    EXPECT_THROW(CBPerformOnMainThread([] { throw std::runtime_error("direct"); }), std::runtime_error);
}
