// The phone export of 5,000 made-up albums (12 tracks, 3 roles per track) through the engine, as
// the window runs it. With covers (20 different 600 x 600 JPEGs among the albums) the per-album
// stage (album XML and two thumbnails each) runs on 1 and on 2 threads: on 2 it should be at
// least 1.6 times as fast. Without covers an album should take at most 1 ms. Each run reports
// album_ms (start to the zip step, per album), zip_ms (zip and move) and, to a phone on loopback,
// the transfer rate (MB/s from the connection to the phone's answer).

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBXMLBenchExport.h"

#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBMobileExport.h"
#include "cloudsync/CBMobileExportChoices.h"
#include "foundation/CBCollectible.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using namespace CBBenchPackages;

// Times complete exports by playing both sides of the engine: the choices object answers its
// questions and receives its progress, and a small TCP server stands in for the receiving device.
// Each benchmark prepares a store and the album IDs first, then lets the choices object run the
// engine and wait in the event loop until the end is reported. Time marks taken in the progress
// callbacks become the counters afterwards. Two cached stores, one with covers and one without,
// are shared by the benchmarks and released through the callback given to the runner.
constexpr int kAlbums = 5000;

// A phone on loopback: greets, takes the announced bytes and answers "ok".
class BenchPhone : public QObject
{
public:
    BenchPhone()
    {
        // No port is given, so the system picks a free one, which port() reports once listening
        // has begun.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_socket = socket;
                // A new connection starts from nothing: the state describes one transfer at a
                // time, the latest.
                m_buffer.clear();
                m_expected = -1;
                m_received = 0;
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
                socket->write("TAV Music ready\n");
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Works in two phases. Until a newline has come, data is collected as the first line; after
    // that only the number of bytes is counted and the contents are dropped.
    void read()
    {
        const QByteArray data = m_socket->readAll();
        if (m_expected < 0) {
            m_buffer += data;
            const qsizetype newline = m_buffer.indexOf('\n');
            if (newline < 0)
                return;
            m_expected = m_buffer.split(' ').value(1).toLongLong();
            // Bytes that arrived behind the first line already belong to the payload. With a
            // 20-byte line, its newline at index 19, and 300 bytes after it, 320 - 19 - 1 gives
            // 300.
            m_received = m_buffer.size() - newline - 1;
        } else {
            m_received += data.size();
        }
        // Reached only after the first line is complete. While the length is still -1, even 0
        // received bytes would pass this test.
        if (m_received >= m_expected)
            m_socket->write("ok\n");
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    // -1 means that no length has been read yet, which keeps it apart from an announced length of
    // 0.
    qint64 m_expected = -1;
    qint64 m_received = 0;
};

// The engine's source of options and its listener in one. The getters return fixed answers or the
// public fields, which a benchmark fills before calling run().
class BenchChoices : public CBMobileExportChoices
{
public:
    QList<CBManagedObjectID> albums;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    CBMobileDevice* device = nullptr;
    QString folder;
    bool ended = false;
    QString error;
    QElapsedTimer clock;
    // Milliseconds since the clock started; -1 means the step was not reached in this run.
    qint64 zipStartedMs = -1, connectingMs = -1, endedMs = -1;

    QList<CBManagedObjectID> inserts() const override { return albums; }
    QList<CBManagedObjectID> updates() const override { return {}; }
    QList<qint64> deletes() const override { return {}; }
    int selectedReplaceUpdateRadio() const override { return 0; }
    // The device pointer alone picks the target: 0 with a device, 1 for a zip file in the folder.
    int selectedDeviceFileRadio() const override { return device ? 0 : 1; }
    CBMobileDevice* mobileDevice() const override { return device; }
    QString exportZipFileDirectory() const override { return folder; }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override { return coordinator; }
    QString collectionName() const override { return QStringLiteral("Bench"); }
    bool shouldCancel() const override { return false; }
    // Finds the steps by the wording of the messages, so these texts must match the engine's. Only
    // the first message of each kind sets its mark; later ones leave it alone.
    void updateProgress(const std::optional<QString>& message, std::optional<bool>, std::optional<double>) override
    {
        if (message && *message == u"Generating zip file" && zipStartedMs < 0)
            zipStartedMs = clock.elapsed();
        if (message && message->startsWith(u"Connecting to") && connectingMs < 0)
            connectingMs = clock.elapsed();
    }
    void recordExport(bool) override {}
    void mobileExportDidEnd(bool, const QString& failure) override
    {
        endedMs = clock.elapsed();
        ended = true;
        error = failure;
    }

    // Runs one export to its end, blocking the caller. The engine is local and holds a pointer to
    // this object, which outlives it.
    void run(int threads)
    {
        ended = false;
        // The object serves several runs, and a mark left from the last one would keep
        // updateProgress from setting it again.
        zipStartedMs = connectingMs = endedMs = -1;
        CBMobileExport engine(this);
        engine.setMaxThreadCount(threads);
        // Started before the engine, so the engine's own preparation counts towards the first
        // mark.
        clock.start();
        if (!engine.startExport())
            qFatal("the export did not start");
        // Sleeps between events instead of spinning. The loopback phone lives on this thread too,
        // so its connections and reads are served from this loop.
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }
};

// Returned by reference so that benchStore can fill the cache and main can empty it.
std::shared_ptr<CBPersistentStoreCoordinator>& coveredStore()
{
    static std::shared_ptr<CBPersistentStoreCoordinator> store;
    return store;
}

std::shared_ptr<CBPersistentStoreCoordinator>& plainStore()
{
    static std::shared_ptr<CBPersistentStoreCoordinator> store;
    return store;
}

// The made-up store; with covers, every album points at one of 20 drawn JPEGs.
std::shared_ptr<CBPersistentStoreCoordinator> benchStore(bool covers)
{
    // A reference to the cache itself: what is assigned below stays for the next call, and a
    // second benchmark gets the same store without building it again.
    std::shared_ptr<CBPersistentStoreCoordinator>& store = covers ? coveredStore() : plainStore();
    if (store)
        return store;
    store = keptStore(kAlbums);
    if (!covers)
        return store;
    // The covered albums live in a copy, so the plain store stays without covers.
    const QString copy = workDir().filePath(QStringLiteral("Music_covers_data"));
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(copy);
    // Gives up the plain store held here before its file is copied; the variable later takes the
    // coordinator of the copy.
    store.reset();
    if (!QFile::copy(workDir().filePath(QStringLiteral("Music_%1_data").arg(kAlbums)), copy)) {
        // When the work folder has no such file, the store is looked for in the folder named by
        // the environment variable.
        const QString kept = qEnvironmentVariable("ARCHIVIST_BENCH_STORES");
        if (kept.isEmpty() || !QFile::copy(QDir(kept).filePath(QStringLiteral("Music_%1_data").arg(kAlbums)), copy))
            qFatal("cannot copy the bench store");
    }
    store = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!store->addPersistentStore(copy, &error))
        qFatal("%s", qPrintable(error));
    QStringList coverPaths;
    for (int i = 0; i < 20; ++i) {
        QImage image(600, 600, QImage::Format_RGB32);
        // Hues 18 degrees apart run from 0 to 342, so no two backgrounds are alike. The ellipse is
        // a quarter turn further: for the last image 342 + 90 wraps to 72.
        image.fill(QColor::fromHsv(i * 18, 160, 200));
        QPainter painter(&image);
        painter.setBrush(QColor::fromHsv((i * 18 + 90) % 360, 200, 120));
        painter.drawEllipse(QPoint(300, 300), 200 - i * 5, 150 + i * 4);
        painter.end();
        const QString path = workDir().filePath(QStringLiteral("cover%1.jpg").arg(i));
        image.save(path, "JPG", 90);
        coverPaths.append(path);
    }
    CBManagedObjectContext context(store);
    int n = 0;
    // Covers are dealt out in turn, so albums 0, 20 and 40 share the first, and 5,000 albums put
    // each one on 250.
    for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
        dynamic_cast<CBCollectible*>(object)->setFrontCover(coverPaths.at(n++ % coverPaths.size()));
    // Without the save the covers would exist only in this context, and the export reads through
    // the coordinator.
    if (!context.save(&error))
        qFatal("%s", qPrintable(error));
    return store;
}

QList<CBManagedObjectID> allAlbums(const std::shared_ptr<CBPersistentStoreCoordinator>& store)
{
    CBManagedObjectContext context(store);
    CBFetchRequest request(QStringLiteral("Album"));
    // Only the IDs are wanted, so the albums' values need not be loaded.
    request.setReturnsObjectsAsFaults(true);
    QList<CBManagedObjectID> ids;
    for (CBManagedObject* album : context.executeFetchRequest(request))
        ids.append(album->objectID());
    return ids;
}

// Uses the marks of the last run. A zip step begun at 4,000 ms gives 0.8 ms an album.
void report(benchmark::State& state, const BenchChoices& choices)
{
    state.counters["album_ms"] = double(choices.zipStartedMs) / kAlbums;
    // Towards a phone the zip step ends where connecting begins; an export to a file never
    // connects, so the end of the export closes it.
    const qint64 zipEnd = choices.connectingMs >= 0 ? choices.connectingMs : choices.endedMs;
    state.counters["zip_ms"] = double(zipEnd - choices.zipStartedMs);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}

// Args: covers (0/1), threads.
void BM_PhoneExportToFile(benchmark::State& state)
{
    BenchChoices choices;
    choices.coordinator = benchStore(state.range(0) != 0);
    choices.albums = allAlbums(choices.coordinator);
    choices.folder = workDir().path();
    for (auto _ : state)
        choices.run(int(state.range(1)));
    report(state, choices);
    const QString archive = workDir().filePath(QStringLiteral("tavmusicdata.zip"));
    state.counters["archive_mb"] = double(QFileInfo(archive).size()) / (1024.0 * 1024.0);
    // Lets the library report albums per second.
    state.SetItemsProcessed(state.iterations() * kAlbums);
    // ARCHIVIST_BENCH_KEEP_ARCHIVES keeps each run's archive in that folder, to compare the files
    // of two builds.
    if (const QString keep = qEnvironmentVariable("ARCHIVIST_BENCH_KEEP_ARCHIVES"); !keep.isEmpty()) {
        const QString kept =
            QDir(keep).filePath(QStringLiteral("tavmusicdata-%1-%2.zip").arg(state.range(0)).arg(state.range(1)));
        // Cleared first because the copy would fail on an existing file. The name carries both
        // arguments, such as tavmusicdata-1-2.zip for covers on two threads.
        QFile::remove(kept);
        QFile::copy(archive, kept);
    }
}
BENCHMARK(BM_PhoneExportToFile)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PhoneExportToPhone(benchmark::State& state)
{
    BenchPhone phone;
    CBMobileDevice device(QStringLiteral("Bench phone"));
    // Gives the device its address and the port chosen by the system directly, so no network
    // discovery is needed.
    device.setResolved(QStringLiteral("benchphone.local."), QStringLiteral("127.0.0.1"), phone.port());
    device.setTxtRecord(CBTXTRecord{{QStringLiteral("device"), QByteArrayLiteral("ipad")},
                                    {QStringLiteral("type"), QByteArrayLiteral("music")}});
    BenchChoices choices;
    choices.coordinator = benchStore(true);
    choices.albums = allAlbums(choices.coordinator);
    // The device and the phone are declared before the choices object and so outlive each run that
    // uses them.
    choices.device = &device;
    for (auto _ : state)
        choices.run(int(state.range(0)));
    report(state, choices);
    const double megabytes = double(QFileInfo(CBMobileExport::archivePath()).size()) / (1024.0 * 1024.0);
    state.counters["archive_mb"] = megabytes;
    // From the connecting message to the reported end: 20 MB in 500 ms give 40 MB/s.
    state.counters["transfer_mb_s"] = megabytes / (double(choices.endedMs - choices.connectingMs) / 1000.0);
    state.SetItemsProcessed(state.iterations() * kAlbums);
}
// The argument is the thread count. Real time is used because work on other threads and waiting
// for the socket do not show in the main thread's CPU time.
BENCHMARK(BM_PhoneExportToPhone)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The work folder "synch" goes into the run's own support folder.
    qputenv("XDG_DATA_HOME", workDir().filePath(QStringLiteral("data")).toUtf8());
    // The stores sit in function-local statics, which would otherwise keep them open until the
    // program exits.
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")), [] {
        coveredStore().reset();
        plainStore().reset();
    });
}
