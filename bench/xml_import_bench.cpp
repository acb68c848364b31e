// BM_XMLImportOneAlbum: one album of 10,000, 40,000 and 100,000 tracks, the same way (below).
//
// The XML collection import of 5,000 and 50,000 made-up albums (12 tracks, 3 roles per track):
// the file the export engine writes of the kept store is imported into a new, empty collection
// through the document, as File > Import does (the counting pass, the import pass on its thread,
// the merges on the main loop), until the progress sheet has ended. A 10 ms timer on the main
// loop measures its own delay: max_late_ms is the worst of it during the import.
//
// Anchor in the same run, at the same size: libxml2's push parser over the same file with empty
// handlers, in the importer's chunks, plus the same rows (albums, discs, headers, tracks,
// sub-tracks, persons, roles) read from the kept store and inserted by raw sqlite3 statements,
// one row each, in one transaction into a new database of the same tables. The import should take
// at most 5 times the anchor. peak_rss_mb is the process's peak so far: run one size per process
// (--benchmark_filter='/5000$', then '/50000$') to compare the peaks.
//
// With ARCHIVIST_BENCH_STORES naming a folder, the stores and the export files are kept there.
// log_max_mb is the largest size of the new store's write-ahead log, sampled on each tick.
//
// What the main thread spends: the time from the start of an event it handles to the start of the
// next one, or to the loop's going idle, is what that event took. main_worst_cpu_ms is the most
// processor time one took, main_worst_was_merge whether that was a merge of an import's save (the
// main context posted its change notification in it), merge_worst_cpu_ms the longest merge;
// main_worst_wall_ms is the longest one took by the clock, main_worst_wall_cpu_ms the processor
// time in it (far less: the thread was waiting or not running). end_cpu_ms is the processor time
// of the event that ended the import, kept out of the others.

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBXMLBenchExport.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBPropertyList.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QAbstractEventDispatcher>
#include <QApplication>

#include <libxml/parser.h>
#include <sqlite3.h>

#include <cstring>
#include <ctime>
#include <optional>

namespace {

using namespace CBBenchPackages;

QString xmlImportBenchKeptFolder()
{
    const QString kept = qEnvironmentVariable("ARCHIVIST_BENCH_STORES");
    return kept.isEmpty() ? workDir().path() : kept;
}

QString xmlImportBenchStorePath(int albums)
{
    return QDir(xmlImportBenchKeptFolder()).filePath(QStringLiteral("Music_%1_data").arg(albums));
}

// The export file of the kept store of `albums`, written by the export engine once.
QString xmlImportBenchFile(int albums)
{
    const QString file = QDir(xmlImportBenchKeptFolder()).filePath(QStringLiteral("Export_%1.xml").arg(albums));
    if (QFileInfo::exists(file))
        return file;
    CBXMLBenchExportController exporter;
    exporter.coordinator = keptStore(albums);
    exporter.takeAllAlbums();
    exporter.file = file + QStringLiteral(".partial");
    exporter.exportAll();
    if (!QFile::rename(exporter.file, file))
        qFatal("cannot keep %s", qPrintable(file));
    return file;
}

// The export file of one made-up album whose one disc holds `tracks` tracks (3 roles each, one
// track in 25 with 2 sub-tracks), written by the export engine once from a store of its own.
QString xmlImportBenchOneAlbumFile(int tracks)
{
    const QDir folder(xmlImportBenchKeptFolder());
    const QString name = QStringLiteral("Album_%1_tracks").arg(tracks);
    const QString file = folder.filePath(name + QStringLiteral(".xml"));
    if (QFileInfo::exists(file))
        return file;
    const QString store = folder.filePath(name + QStringLiteral("_data"));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(store + QLatin1String(suffix));
    CBSyntheticCollectionOptions options;
    options.albums = 1;
    options.tracksPerAlbum = tracks;
    options.rolesPerTrack = 3;
    options.oneDiscPerAlbum = true;
    QString error;
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    if (!coordinator->addPersistentStore(store, &error) || !CBSyntheticCollection::write(coordinator, options, nullptr, &error))
        qFatal("%s", qPrintable(error));
    CBXMLBenchExportController exporter;
    exporter.coordinator = coordinator;
    exporter.takeAllAlbums();
    exporter.file = file + QStringLiteral(".partial");
    exporter.exportAll();
    if (!QFile::rename(exporter.file, file))
        qFatal("cannot keep %s", qPrintable(file));
    return file;
}

qint64 xmlImportBenchAlbumCount(CBDocument* document)
{
    CBManagedObjectContext context(document->managedObjectContext()->persistentStoreCoordinator());
    return context.countForFetchRequest(CBFetchRequest(QStringLiteral("Album")));
}

double xmlImportBenchThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Charges the main thread's processor time to the events it handles, from one start to the next.
class XMLImportBenchMainLoopWatch : public QObject
{
public:
    explicit XMLImportBenchMainLoopWatch(CBManagedObjectContext* main)
    {
        m_observer = CBNotificationCenter::defaultCenter().addObserver(
            CBManagedObjectContextObjectsDidChangeNotification, main, [this](const CBNotification&) { m_merged = true; });
        m_lastCpu = xmlImportBenchThreadCpuMs();
        m_wall.start();
        qApp->installEventFilter(this);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { charge(true); });
    }
    ~XMLImportBenchMainLoopWatch() override
    {
        qApp->removeEventFilter(this);
        CBNotificationCenter::defaultCenter().removeObserver(m_observer);
    }
    bool eventFilter(QObject*, QEvent*) override
    {
        charge(false);
        return false;
    }
    // The event that ended the import (the document's end: the sheet, the user fields, the icons,
    // a save) is counted apart from the merges and progress updates before it.
    void chargeEnd()
    {
        endCpuMs = xmlImportBenchThreadCpuMs() - m_lastCpu;
        m_idle = true;
        charge(false);
    }

    // The work since the last event's start ends here; `blocking`: the loop goes idle after it.
    void charge(bool blocking)
    {
        const double cpu = xmlImportBenchThreadCpuMs();
        const double wall = double(m_wall.nsecsElapsed()) / 1e6;
        if (!m_idle) {
            const double spent = cpu - m_lastCpu;
            const double took = wall - m_lastWall;
            if (spent > worstMs) {
                worstMs = spent;
                worstWasMerge = m_merged;
            }
            if (m_merged && spent > worstMergeMs)
                worstMergeMs = spent;
            if (took > worstWallMs) {
                worstWallMs = took;
                worstWallCpuMs = spent;
            }
        }
        m_merged = false;
        m_idle = blocking;
        m_lastCpu = cpu;
        m_lastWall = wall;
    }

    double worstMs = 0;
    bool worstWasMerge = false;
    double worstMergeMs = 0;
    double worstWallMs = 0;
    double worstWallCpuMs = 0;
    double endCpuMs = 0;

private:
    int m_observer = 0;
    QElapsedTimer m_wall;
    double m_lastCpu = 0;
    double m_lastWall = 0;
    bool m_merged = false;
    bool m_idle = false;
};

// Imports `file`, which holds `albums` albums, into a new, empty collection named after `name`
// until the progress sheet has ended, once per iteration, and sets the counters.
void xmlImportBenchRun(benchmark::State& state, const QString& file, int albums, const QString& name)
{
    double worstLateMs = 0;
    double worstLateAtSeconds = 0;
    int lateOver100Ms = 0;
    qint64 imported = 0;
    qsizetype mainContextObjects = 0;
    double mainWorstCpuMs = 0;
    bool mainWorstWasMerge = false;
    double mergeWorstCpuMs = 0;
    double mainWorstWallMs = 0;
    double mainWorstWallCpuMs = 0;
    double endCpuMs = 0;
    qint64 logMaxBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString package = writeEmptyPackage(workDir().filePath(QStringLiteral("Import %1.qdbx").arg(name)));
        std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
        const qsizetype alertsBefore = CBModalRunner::shared().waits().size();
        QElapsedTimer sinceTick;
        QElapsedTimer sinceStart;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        // The store's write-ahead log, sampled on each tick (a stat): its largest size.
        const QString log = package + QStringLiteral("/Music_data-wal");
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            logMaxBytes = qMax(logMaxBytes, QFileInfo(log).size());
            const double late = double(sinceTick.nsecsElapsed()) / 1e6 - 10.0;
            if (late > 100.0)
                ++lateOver100Ms;
            if (late > worstLateMs) {
                worstLateMs = late;
                worstLateAtSeconds = double(sinceStart.nsecsElapsed()) / 1e9;
            }
            sinceTick.restart();
        });
        state.ResumeTiming();

        std::optional<XMLImportBenchMainLoopWatch> watch;
        watch.emplace(document->managedObjectContext());
        ticker.start();
        sinceTick.start();
        sinceStart.start();
        document->importXMLFromFile(file, QFileInfo(file).absolutePath());
        while (document->progressWindow())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        logMaxBytes = qMax(logMaxBytes, QFileInfo(log).size());
        watch->chargeEnd();
        endCpuMs = watch->endCpuMs;
        mainWorstCpuMs = watch->worstMs;
        mainWorstWallMs = watch->worstWallMs;
        mainWorstWallCpuMs = watch->worstWallCpuMs;
        mainWorstWasMerge = watch->worstWasMerge;
        mergeWorstCpuMs = watch->worstMergeMs;
        watch.reset();

        state.PauseTiming();
        CBModalRunner::shared().deliverPendingSheets();
        // Skipped only with the timing running: the library refuses to resume it after a skip.
        QString failure;
        if (CBModalRunner::shared().waits().size() > alertsBefore)
            failure = CBModalRunner::shared().waits().constLast().text;
        imported = xmlImportBenchAlbumCount(document.get());
        mainContextObjects = document->managedObjectContext()->registeredObjects().size();
        if (failure.isEmpty() && imported != albums)
            failure = QStringLiteral("%1 albums imported of %2").arg(imported).arg(albums);
        document->close();
        state.ResumeTiming();
        if (!failure.isEmpty())
            state.SkipWithError(qPrintable(failure));
    }
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["max_late_ms"] = worstLateMs;
    // When the worst delay came (seconds after the start) and how many passed 100 ms.
    state.counters["max_late_at_s"] = worstLateAtSeconds;
    state.counters["late_over_100ms"] = lateOver100Ms;
    state.counters["main_worst_cpu_ms"] = mainWorstCpuMs;
    state.counters["main_worst_was_merge"] = mainWorstWasMerge ? 1 : 0;
    state.counters["merge_worst_cpu_ms"] = mergeWorstCpuMs;
    state.counters["main_worst_wall_ms"] = mainWorstWallMs;
    state.counters["main_worst_wall_cpu_ms"] = mainWorstWallCpuMs;
    state.counters["end_cpu_ms"] = endCpuMs;
    // What the merges left registered in the main context.
    state.counters["main_context_objects"] = double(mainContextObjects);
    state.counters["log_max_mb"] = double(logMaxBytes) / (1024.0 * 1024.0);
    state.counters["file_mb"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}

void BM_XMLImport(benchmark::State& state)
{
    const int albums = int(state.range(0));
    xmlImportBenchRun(state, xmlImportBenchFile(albums), albums, QString::number(albums));
}
BENCHMARK(BM_XMLImport)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One album whose one disc holds 10,000, 40,000 or 100,000 tracks of 3 roles each: reading an
// album costs in proportion to its rows, so 40,000 tracks take at most 4.5 times as long as
// 10,000, and 100,000 are imported. Run each size in a process of its own to compare the peaks.
void BM_XMLImportOneAlbum(benchmark::State& state)
{
    const int tracks = int(state.range(0));
    xmlImportBenchRun(state, xmlImportBenchOneAlbumFile(tracks), 1, QStringLiteral("Album %1").arg(tracks));
    state.SetItemsProcessed(state.iterations() * tracks);
}
BENCHMARK(BM_XMLImportOneAlbum)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// libxml2's push parser over the file with no handlers, in the importer's chunks.
void xmlImportBenchParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(parser, XML_PARSE_NONET);
    QByteArray buffer(262144, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        if (xmlParseChunk(parser, buffer.constData(), int(got), 0) != 0)
            qFatal("the file does not parse");
    }
    xmlParseChunk(parser, nullptr, 0, 1);
    xmlFreeParserCtxt(parser);
}

void xmlImportBenchExec(sqlite3* db, const QByteArray& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK)
        qFatal("%s: %s", sql.constData(), message);
}

// The album-level rows of the store at `source`, inserted one statement per row in one
// transaction into a new database at `target` with the same tables and indexes. Answers the rows.
qint64 xmlImportBenchInsertRows(const QString& source, const QString& target)
{
    static const char* const tables[] = {
        "t_Collectible",    "t_ArtistPerson",   "t_ChorusPerson", "t_ComposerPerson", "t_ConductorPerson",
        "t_CreditPerson",   "t_MusicianPerson", "t_OrchestraPerson", "t_Artist",      "t_Chorus",
        "t_Composer",       "t_Conductor",      "t_Credit",       "t_Musician",       "t_Orchestra"};
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(target + QLatin1String(suffix));
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(target).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
               != SQLITE_OK)
        qFatal("cannot open the anchor's databases");
    xmlImportBenchExec(to, "PRAGMA journal_mode=WAL");
    for (const char* table : tables) {
        sqlite3_stmt* schema = nullptr;
        sqlite3_prepare_v2(from, "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND type IN ('table', 'index') AND sql IS NOT NULL "
                           "ORDER BY type = 'index'",
                           -1, &schema, nullptr);
        sqlite3_bind_text(schema, 1, table, -1, SQLITE_STATIC);
        while (sqlite3_step(schema) == SQLITE_ROW)
            xmlImportBenchExec(to, reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
        sqlite3_finalize(schema);
    }
    qint64 rows = 0;
    xmlImportBenchExec(to, "BEGIN");
    for (const char* table : tables) {
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(from, QByteArray("SELECT * FROM ").append(table).constData(), -1, &read, nullptr);
        const int columns = sqlite3_column_count(read);
        QByteArray sql = QByteArray("INSERT INTO ") + table + " VALUES (";
        for (int i = 0; i < columns; ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(to, sql.constData(), -1, &insert, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(to));
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
            if (sqlite3_step(insert) != SQLITE_DONE)
                qFatal("%s", sqlite3_errmsg(to));
            sqlite3_reset(insert);
            ++rows;
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(read);
    }
    xmlImportBenchExec(to, "COMMIT");
    sqlite3_close(to);
    sqlite3_close(from);
    return rows;
}

void BM_XMLImportAnchor(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const QString file = xmlImportBenchFile(albums);
    const QString source = xmlImportBenchStorePath(albums);
    const QString target = workDir().filePath(QStringLiteral("Anchor_%1_data").arg(albums));
    double parseSeconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QElapsedTimer parsing;
        parsing.start();
        xmlImportBenchParse(file);
        parseSeconds = double(parsing.nsecsElapsed()) / 1e9;
        rows = xmlImportBenchInsertRows(source, target);
    }
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["parse_s"] = parseSeconds;
    state.counters["rows"] = double(rows);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}
BENCHMARK(BM_XMLImportAnchor)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")), {});
}
