// A first sync's download comparison of a 10,000-album collection against the service emulator,
// in the real window: the collection open with its main window, the comparison window asked to
// compare for a download, until its changes sheet shows. The emulator's web collection holds an
// item for 9,000 of the albums (a third of them with another title) and 1,000 items the
// collection lacks, so every kind of row is made.
//
// Goals: while the rows are built the main loop is never late by more than 100 ms
// (max_late_ms, measured by a 10 ms timer), and the rows take at most 0.5 ms an album
// (BM_BuildRows: the builder alone on the fetched reply, the way the window's worker runs it).
// Peak memory is the process's (peak_rss_mib).
//
//   ninja -C <build> cloud_comparison_bench && ARCHIVIST_SOURCE_DIR=<source> taskset -c 6,7 \
//       <build>/bench/cloud_comparison_bench

#include "CBBenchMain.h"
#include "CBLatenessProbe.h"
#include "CBBenchPackages.h"
#include "CBServiceEmulator.h"
#include "cloud/CBConnectIdentityCurrent.h"
#include "cloud/CBConnectWindowControllerBase.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/CBConnectProtocol.h"
#include "cloudsync/CBConnectReply.h"
#include "cloudsync/CBConnectRowBuilder.h"
#include "network/CBURLConnection.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kAlbums = 10000;
constexpr int kCloudOnly = 1000;

QString cloudBenchPackage()
{
    static const QString package = CBBenchPackages::keptPackage(QStringLiteral("cloud-10000.musiccollection"), kAlbums);
    return package;
}

CBServiceEmulator& cloudBenchEmulator()
{
    static CBServiceEmulator* emulator = [] {
        auto* made = new CBServiceEmulator;
        if (!made->start())
            qFatal("%s", qPrintable(made->errorString()));
        return made;
    }();
    return *emulator;
}

// The web collection: an item for 9 albums in 10 (every third of them retitled), and items the
// collection lacks.
QJsonObject cloudBenchState(CBManagedObjectContext* context)
{
    QJsonArray items;
    const QList<CBManagedObject*> albums = context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    int usn = 0;
    for (qsizetype i = 0; i < albums.size(); ++i) {
        if (i % 10 == 9)
            continue;
        CBManagedObject* album = albums[i];
        QString title = album->valueForKey(QStringLiteral("Title")).toString();
        if (i % 3 == 0)
            title += QStringLiteral(" (remastered)");
        QJsonObject fields{{QStringLiteral("hash"), album->valueForKey(QStringLiteral("ConnectHash")).toString()},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("upc"), album->valueForKey(QStringLiteral("UPC")).toString()},
                           {QStringLiteral("index"), QString::number(i + 1)}};
        items.append(QJsonObject{{QStringLiteral("usn"), ++usn}, {QStringLiteral("fields"), fields}});
    }
    for (int i = 0; i < kCloudOnly; ++i) {
        QJsonObject fields{{QStringLiteral("hash"), QStringLiteral("CLOUD-ONLY-%1").arg(i, 5, 10, QLatin1Char('0'))},
                           {QStringLiteral("title"), QStringLiteral("Cloud Album %1").arg(i)},
                           {QStringLiteral("artists"),
                            QJsonObject{{QStringLiteral("artist"), QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Cloud Artist")}}}}}};
        items.append(QJsonObject{{QStringLiteral("usn"), ++usn}, {QStringLiteral("fields"), fields}});
    }
    return QJsonObject{{QStringLiteral("account"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("ann&co")}, {QStringLiteral("password"), QStringLiteral("secret")}}},
                       {QStringLiteral("revision"), 1},
                       {QStringLiteral("changeCount"), usn},
                       {QStringLiteral("items"), items}};
}

void signInForBench()
{
    CBAccountManager& account = CBAccountManager::sharedManager();
    account.setTavuserName(QStringLiteral("ann&co"));
    account.setTavpassword(QStringLiteral("secret"));
    account.saveLogin(); // no keychain in the bench: kept in memory, signed in
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The fetch reply the window gets, posted as the window posts it.
QByteArray fetchDownReply()
{
    const CBConnectIdentity identity = currentConnectIdentity();
    const std::optional<QByteArray> body =
        CBConnectProtocol::formBody(CBConnectProtocol::fetchDocument(identity, QStringLiteral("fetchdown")));
    if (!body)
        qFatal("the fetch could not be scrambled");
    struct Receiver : CBURLConnectionDelegate
    {
        QByteArray data;
        bool done = false;
        void connectionDidFinishLoadingData(CBURLConnection*, const QByteArray& received, const CBURLError*) override
        {
            data = received;
            done = true;
        }
    } receiver;
    auto connection = CBURLConnection::connectionWithPost(
        CBConnectProtocol::requestForAction(identity, QStringLiteral("fetchdown")), *body, &receiver);
    while (!receiver.done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return receiver.data;
}

struct CloudBenchSetup
{
    std::shared_ptr<CBMusicDocument> document;
};

CloudBenchSetup& cloudBenchSetup()
{
    static CloudBenchSetup setup = [] {
        CloudBenchSetup made;
        CBServiceEmulator& emulator = cloudBenchEmulator();
        emulator.useAsServiceHost();
        made.document = CBBenchOpenCollection(cloudBenchPackage());
        if (!emulator.loadCloudState(cloudBenchState(made.document->managedObjectContext())))
            qFatal("%s", qPrintable(emulator.errorString()));
        signInForBench();
        return made;
    }();
    return setup;
}

void BM_DownloadComparisonInWindow(benchmark::State& state)
{
    CloudBenchSetup& setup = cloudBenchSetup();
    qint64 maxLate = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBConnectWindowController"));
        auto* window = dynamic_cast<CBConnectWindowControllerBase*>(made.get());
        if (!window) {
            state.SkipWithError("no comparison window");
            return;
        }
        window->setRootDocument(setup.document.get());
        window->window()->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        CBLatenessProbe probe;
        window->syncDown();
        QDeadlineTimer deadline(600000);
        while (!(window->changesPanel() && window->changesPanel()->isVisible()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

        state.PauseTiming();
        maxLate = std::max(maxLate, probe.maxLateMs());
        rows = window->intendedActions().size();
        if (deadline.hasExpired())
            state.SkipWithError("the changes sheet never showed");
        window->endChangesSheet();
        while (!window->isIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window->window()->close();
        made.reset();
        state.ResumeTiming();
    }
    state.counters["albums"] = kAlbums;
    state.counters["rows"] = double(rows);
    state.counters["max_late_ms"] = double(maxLate);
    state.counters["peak_rss_mib"] = peakResidentMiB();
}

void BM_BuildRows(benchmark::State& state)
{
    CloudBenchSetup& setup = cloudBenchSetup();
    const QByteArray body = fetchDownReply();
    std::vector<double> perAlbum;
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CBManagedObjectContext> context = setup.document->managedObjectContextFromMainStore();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const CBConnectReply reply = CBConnectReply::read(body);
        const CBConnectRowList list =
            CBConnectRowBuilder::createSyncItemsFromXML(reply, 1, context.get(), [](const QString&, double) {});
        perAlbum.push_back(double(clock.nsecsElapsed()) / 1e6 / kAlbums);
        state.PauseTiming();
        rows = list.rows.size();
        state.ResumeTiming();
    }
    std::sort(perAlbum.begin(), perAlbum.end());
    state.counters["rows"] = double(rows);
    state.counters["ms_per_album_median"] = perAlbum.empty() ? 0 : perAlbum[perAlbum.size() / 2];
    state.counters["peak_rss_mib"] = peakResidentMiB();
}

BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadComparisonInWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir defaults;
    return CBRunCollectionBenchmarks(argc, argv, defaults.filePath(QStringLiteral("defaults.plist")), [] {
        cloudBenchSetup().document.reset();
    });
}
