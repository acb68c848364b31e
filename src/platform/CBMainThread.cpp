#include "platform/CBMainThread.h"

#include "platform/CBObject.h"
#include "platform/CBSystemLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <climits>
#include <cmath>

bool CBIsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void CBAssertIsMainThread()
{
    if (!CBIsMainThread())
        CBRaise(QStringLiteral("IsNotMainThread"), QStringLiteral("Needs to be run in the main thread!"));
}

void CBPerformOnMainThread(std::function<void()> work, bool wait)
{
    if (!work)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || CBIsMainThread()) {
        work();
        return;
    }
    // Run from the event loop: nothing may escape into it.
    QMetaObject::invokeMethod(
        app, [work = std::move(work)] { CBRunGuarded("A call queued for the main thread", work); },
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Delayed calls

namespace {

// Every pending call by id. The timer is made on the main thread, so a call requested from
// another thread is listed (with no timer yet) before its timer exists; cancelling it then
// simply removes the entry and the timer is never started.
struct DelayedTable
{
    QMutex mutex;
    int nextId = 1;
    QHash<int, QTimer*> pending;
};

DelayedTable& delayedTable()
{
    static DelayedTable table;
    return table;
}

// Takes the id out of the table; answers whether it was still pending.
bool takePending(int id, QTimer** timer = nullptr)
{
    DelayedTable& table = delayedTable();
    QMutexLocker lock(&table.mutex);
    auto it = table.pending.find(id);
    if (it == table.pending.end())
        return false;
    if (timer)
        *timer = it.value();
    table.pending.erase(it);
    return true;
}

void startDelayedTimer(int id, std::function<void()> work, int milliseconds, QPointer<QObject> context,
                       bool hasContext)
{
    if (hasContext && !context) {
        takePending(id);
        return;
    }
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    {
        DelayedTable& table = delayedTable();
        QMutexLocker lock(&table.mutex);
        auto it = table.pending.find(id);
        if (it == table.pending.end()) {
            // Cancelled before the timer existed.
            delete timer;
            return;
        }
        it.value() = timer;
    }
    QObject::connect(timer, &QTimer::timeout, timer, [id, timer, work = std::move(work), context, hasContext] {
        // A cancel that raced with the timeout owns the timer now.
        if (!takePending(id))
            return;
        timer->deleteLater();
        if (hasContext && !context)
            return;
        CBRunGuarded("A delayed call", work);
    });
    if (context)
        QObject::connect(context, &QObject::destroyed, timer, [id] { CBCancelDelayedPerform(id); });
    timer->start(milliseconds);
}

} // namespace

int CBPerformAfterDelay(std::function<void()> work, double seconds, QObject* context)
{
    if (!work)
        return 0;
    int id = 0;
    {
        DelayedTable& table = delayedTable();
        QMutexLocker lock(&table.mutex);
        id = table.nextId;
        table.nextId = table.nextId == INT_MAX ? 1 : table.nextId + 1;
        table.pending.insert(id, nullptr);
    }
    double ms = seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0; // NaN and negatives: next turn
    int milliseconds = ms >= double(INT_MAX) ? INT_MAX : int(ms);
    QPointer<QObject> guard(context);
    bool hasContext = context != nullptr;
    CBPerformOnMainThread([id, work = std::move(work), milliseconds, guard, hasContext]() mutable {
        startDelayedTimer(id, std::move(work), milliseconds, guard, hasContext);
    });
    return id;
}

void CBCancelDelayedPerform(int id)
{
    QTimer* timer = nullptr;
    if (!takePending(id, &timer) || !timer)
        return;
    if (CBIsMainThread())
        timer->stop();
    // Later, not now: the cancel may come from a slot the timer itself receives.
    timer->deleteLater();
}
