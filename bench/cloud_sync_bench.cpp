// The two-way cloud sync against the service emulator, in the real window: the collection open with
// its main window, the sync window opened by class name, its state query answered, then "Sync
// Changes" clicked and the run followed to its end.
//   BM_SyncDownInWindow: the cloud holds 1,000 items the collection (synced before, at a position
//     below them) lacks; the run adds them.
//   BM_SyncUpInWindow: all 1,000 albums of the collection are changed since the last sync; the run
//     uploads them.
//
// Counters per item: ms_per_item (the run in the window), emulator_ms_per_item (the same requests
// sent again afterwards through the exchange alone, without the window: the emulator's own time
// plus the wire), beyond_emulator_ms_per_item (the difference), requests_per_item,
// request_bytes_per_item (the bodies the emulator logged), reply_bytes_per_item (the replies of
// the exchange-alone run, encoded again as the emulator sends them). max_late_ms is how late a
// 10 ms main-loop timer fired during the run.
//
// Goals: the main loop is never late by more than 100 ms, and a run takes at most 2 ms an item
// beyond the emulator's own time, each way.
//
//   ninja -C <build> cloud_sync_bench && ARCHIVIST_SOURCE_DIR=<source> ARCHIVIST_BENCH_DIR=<folder> \
//       taskset -c 6,7 <build>/bench/cloud_sync_bench

#include "CBBenchMain.h"
#include "CBLatenessProbe.h"
#include "CBBenchPackages.h"
#include "CBServiceEmulator.h"
#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/TAVSyncService.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kSyncBenchItems = 1000;
// The position the downloading collection was synced to; the cloud's new items come after it.
constexpr int kSyncBenchDownPosition = 10;

QString syncBenchPackage()
{
    static const QString package = CBBenchPackages::keptPackage(QStringLiteral("cloudsync-1000.musiccollection"), kSyncBenchItems);
    return package;
}

// Each run starts from its own copy of the package: a run changes the collection.
QString syncBenchCopyOfPackage(const QString& name)
{
    const QString source = syncBenchPackage();
    const QString target = CBBenchPackages::workDir().filePath(name + QStringLiteral(".musiccollection"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QDirIterator files(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = target + file.mid(source.size());
        QDir().mkpath(QFileInfo(copy).path());
        if (!QFile::copy(file, copy))
            qFatal("could not copy %s", qPrintable(file));
    }
    return target;
}

CBServiceEmulator& syncBenchEmulator()
{
    static CBServiceEmulator* emulator = [] {
        auto* made = new CBServiceEmulator;
        if (!made->start())
            qFatal("%s", qPrintable(made->errorString()));
        return made;
    }();
    return *emulator;
}

void syncBenchSignIn()
{
    CBAccountManager& account = CBAccountManager::sharedManager();
    account.setTavuserName(QStringLiteral("ann&co"));
    account.setTavpassword(QStringLiteral("secret"));
    account.saveLogin(); // no keychain in the bench: kept in memory, signed in
}

QJsonObject syncBenchItem(const QString& hash, const QString& title, int usn)
{
    QJsonObject fields{{QStringLiteral("hash"), hash},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("bpalbumid"), QStringLiteral("0")},
                       {QStringLiteral("upc"), QString()},
                       {QStringLiteral("artists"),
                        QJsonObject{{QStringLiteral("artist"), QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Cloud Artist")}}}}}};
    return QJsonObject{{QStringLiteral("usn"), usn}, {QStringLiteral("fields"), fields}};
}

QJsonObject syncBenchCloud(const QJsonArray& items, int updateCount)
{
    return QJsonObject{{QStringLiteral("fixture"), QStringLiteral("cloud_state.json")},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("deleted"), QJsonArray()},
                       {QStringLiteral("changeCount"), updateCount},
                       {QStringLiteral("updateCount"), updateCount}};
}

// The collection as one synced before by the emulator's account at `position`: only `dirty`
// albums wait to go up, nothing waits to be deleted.
std::shared_ptr<CBMusicDocument> syncBenchOpenSynced(const QString& name, int position, bool dirty)
{
    std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(syncBenchCopyOfPackage(name));
    for (CBCollectible* album : document->allRootObjects())
        album->setDirty(dirty);
    QString error;
    if (!document->managedObjectContext()->save(&error))
        qFatal("%s", qPrintable(error));
    document->setDeletedCollectibles({});
    document->setPreference(position, kSyncPersistLastUpdateCount);
    document->setPreference(QStringLiteral("1001"), kSyncPersistLastSyncedUserID);
    document->setPreference(0, kSyncPersistLastClearCount);
    document->setApplicationPreference(document->preferenceForKey(kSyncPersistDBGUID), kLastSyncDBGUID);
    return document;
}

struct CBSyncBenchFigures
{
    double runMs = 0;
    double emulatorMs = 0;
    qint64 requests = 0;
    qint64 requestBytes = 0;
    qint64 replyBytes = 0;
    qint64 notReplayed = 0;
    qint64 maxLate = 0;
};

// The run's requests (the emulator's log) sent again through the exchange alone, timed.
void syncBenchReplay(const QJsonArray& log, const TAVSyncParameters& parameters, CBSyncBenchFigures& figures)
{
    QStringList queries;
    for (const QJsonValue& value : log) {
        const QJsonObject entry = value.toObject();
        ++figures.requests;
        figures.requestBytes += entry.value(QStringLiteral("bodySize")).toInteger();
        if (entry.value(QStringLiteral("protocol")).toString() == QStringLiteral("cloudsync")
            && entry.value(QStringLiteral("form")).toString() == QStringLiteral("q="))
            queries.append(entry.value(QStringLiteral("text")).toString());
        else
            ++figures.notReplayed;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 failures = 0;
    QStringList replies;
    for (const QString& query : std::as_const(queries))
        TAVSyncService::getResultXMLForQuery(query, parameters, [&](const QString& decoded, const TAVSyncResponse& response) {
            if (response.isError)
                ++failures;
            replies.append(decoded);
        });
    figures.emulatorMs += double(clock.nsecsElapsed()) / 1e6;
    for (const QString& reply : std::as_const(replies))
        figures.replyBytes += TAVSyncService::mangleString(reply).value_or(QString()).size();
    if (failures)
        qWarning("%lld requests failed when sent again", failures);
}

// Sleeps between events as the program's own loop does. processEvents with a time limit never
// waits for an event, so the wait spun on one of the two cores the run, its thread and the
// emulator share.
void syncBenchWait(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QTimer tick; // wakes the wait to look at `done` and the deadline
    tick.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One run in the window, from the click on "Sync Changes" to its end. Answers an error text, or
// nothing when the run synced.
QString syncBenchRunInWindow(benchmark::State& state, CBMusicDocument* document, CBSyncBenchFigures& figures)
{
    CBServiceEmulator& emulator = syncBenchEmulator();
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCloudSync"));
    auto* sync = dynamic_cast<CBCloudSync*>(made.get());
    if (!sync)
        return QStringLiteral("no sync window");
    sync->setRootDocument(document);
    sync->loadWindow();
    sync->centerOnMainWindow();
    sync->window()->show();
    syncBenchWait([sync] { return sync->synchronizeCount() > 0; }, 60000);
    if (sync->numCloudChanges() + sync->numLocalChanges() < kSyncBenchItems)
        return QStringLiteral("the window counts %1 cloud and %2 local changes")
            .arg(sync->numCloudChanges())
            .arg(sync->numLocalChanges());
    if (!emulator.reset())
        return emulator.errorString();
    // The "finished" sheet at the end is answered.
    CBModalRunner::shared().setScripted(true);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);

    state.ResumeTiming();
    CBLatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    sync->syncButton()->click();
    syncBenchWait([sync] { return !sync->isRunning() && TAVSyncService::threadsUnderWay() == 0; }, 600000);
    figures.runMs += double(clock.nsecsElapsed()) / 1e6;
    figures.maxLate = std::max(figures.maxLate, probe.maxLateMs());
    state.PauseTiming();

    CBModalRunner::shared().deliverPendingSheets();
    CBModalRunner::shared().setScripted(false);
    QString failure;
    const std::optional<QJsonObject> cloud = emulator.cloudState();
    const int stored = document->preferenceForKey(kSyncPersistLastUpdateCount).toInt();
    if (!sync->errorList().isEmpty())
        failure = sync->errorList().join(u'\n');
    else if (!cloud)
        failure = emulator.errorString();
    else if (stored != cloud->value(QStringLiteral("updateCount")).toInt())
        failure = QStringLiteral("the stored position %1 is not the cloud's %2\n%3")
                      .arg(stored)
                      .arg(cloud->value(QStringLiteral("updateCount")).toInt())
                      .arg(sync->messages().right(2000));
    const std::optional<QJsonArray> log = emulator.requestLog();
    if (!log && failure.isEmpty())
        failure = emulator.errorString();
    if (log)
        syncBenchReplay(*log, sync->getSyncParameters(), figures);
    sync->window()->close();
    made.reset();
    return failure;
}

void syncBenchReport(benchmark::State& state, const CBSyncBenchFigures& figures)
{
    const double items = double(kSyncBenchItems) * double(state.iterations());
    state.counters["ms_per_item"] = figures.runMs / items;
    state.counters["emulator_ms_per_item"] = figures.emulatorMs / items;
    state.counters["beyond_emulator_ms_per_item"] = (figures.runMs - figures.emulatorMs) / items;
    state.counters["requests_per_item"] = double(figures.requests) / items;
    state.counters["request_bytes_per_item"] = double(figures.requestBytes) / items;
    state.counters["reply_bytes_per_item"] = double(figures.replyBytes) / items;
    state.counters["not_replayed"] = double(figures.notReplayed);
    state.counters["max_late_ms"] = double(figures.maxLate);
}

void syncBenchSetUp()
{
    static const bool ready = [] {
        syncBenchPackage();
        syncBenchEmulator().useAsServiceHost();
        syncBenchSignIn();
        CBUserDefaults::standardUserDefaults().setObject(false, kPreferencesShowViewCollection);
        return true;
    }();
    (void)ready;
}

void BM_SyncDownInWindow(benchmark::State& state)
{
    syncBenchSetUp();
    QJsonArray items;
    for (int i = 0; i < kSyncBenchItems; ++i)
        items.append(syncBenchItem(QStringLiteral("CLOUD-%1").arg(i, 5, 10, QLatin1Char('0')),
                                   QStringLiteral("Cloud Album %1").arg(i), kSyncBenchDownPosition + 1 + i));
    const QJsonObject cloud = syncBenchCloud(items, kSyncBenchDownPosition + kSyncBenchItems);
    CBSyncBenchFigures figures;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!syncBenchEmulator().loadCloudState(cloud)) {
            state.SkipWithError(qPrintable(syncBenchEmulator().errorString()));
            return;
        }
        std::shared_ptr<CBMusicDocument> document =
            syncBenchOpenSynced(QStringLiteral("down-%1").arg(++run), kSyncBenchDownPosition, false);
        const qsizetype before = document->allRootObjects().size();
        const QString failure = syncBenchRunInWindow(state, document.get(), figures);
        const qsizetype added = document->allRootObjects().size() - before;
        document->close();
        if (!failure.isEmpty() || added != kSyncBenchItems) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 albums added; %2").arg(added).arg(failure)));
            return;
        }
        state.ResumeTiming();
    }
    syncBenchReport(state, figures);
}

void BM_SyncUpInWindow(benchmark::State& state)
{
    syncBenchSetUp();
    // The cloud holds every album as it was at the last sync.
    QJsonArray items;
    {
        std::shared_ptr<CBMusicDocument> document = syncBenchOpenSynced(QStringLiteral("up-cloud"), 0, false);
        int usn = 0;
        for (CBCollectible* album : document->allRootObjects())
            items.append(syncBenchItem(album->valueForKey(QStringLiteral("ConnectHash")).toString(),
                                       album->valueForKey(QStringLiteral("Title")).toString(), ++usn));
        document->close();
    }
    const QJsonObject cloud = syncBenchCloud(items, int(items.size()));
    CBSyncBenchFigures figures;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!syncBenchEmulator().loadCloudState(cloud)) {
            state.SkipWithError(qPrintable(syncBenchEmulator().errorString()));
            return;
        }
        std::shared_ptr<CBMusicDocument> document =
            syncBenchOpenSynced(QStringLiteral("up-%1").arg(++run), int(items.size()), true);
        const QString failure = syncBenchRunInWindow(state, document.get(), figures);
        const int stillDirty = document->dirtyCollectiblesCount();
        document->close();
        if (!failure.isEmpty() || stillDirty != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 albums still dirty; %2").arg(stillDirty).arg(failure)));
            return;
        }
        state.ResumeTiming();
    }
    syncBenchReport(state, figures);
}

BENCHMARK(BM_SyncDownInWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncUpInWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir defaults;
    return CBRunCollectionBenchmarks(argc, argv, defaults.filePath(QStringLiteral("defaults.plist")), [] {});
}
