// Scanning audio files: a generated folder of 10,000 tagged files (copies of the test fixtures,
// each with tags of its own, 10 to a folder) read as the add-files window reads it, grouping
// included, against an anchor in the same run: one TagLib open per file reading the tag, the
// property map and the audio properties. The goal is a scan at 80 % of the anchor's files per
// second or better; the paired measure runs both back to back in each iteration (the machine is
// shared, and its load moves between two benchmarks run one after the other). Then a generated
// iTunes Library file of 50,000 tracks read and grouped.
//
// Adding: the scanned folder (1,000 albums of 10 tracks) added to a new, empty collection opened
// as the program opens one, as the add-files window adds the ticked groups: the cover looked up
// for every group, then per group an album from the document's addCollectible filled from its
// node (discs, tracks, persons, genres, cover), its transient values and search text reloaded;
// one save of the document and the main list's reload at the end (the window saves every 25
// albums on the way; this keeps the one save, so its figures compare with the earlier ones). The
// goal is at most 2 ms an album. Not timed here: the window's already-in-collection question per
// album. The same add through the window itself (BM_AddTickedAlbumsThroughTheWindow) also gives
// how late the main loop runs meanwhile (max_late_ms).
// cover_ms, values_ms, save_ms split the time of the last run.
//
// The fixtures are found under ARCHIVIST_SOURCE_DIR, else by walking up from the working folder.

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBLatenessProbe.h"
#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "addfiles/CBTrackOrderWindow.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "audiofiles/CBAudioFileScanner.h"
#include "audiofiles/CBTagReader.h"
#include "model/CBAlbum.h"
#include "model/CBMusicModel.h"
#include "platform/CBPropertyList.h"
#include "platform/CBWholeFile.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace {

constexpr int kFiles = 10000;
constexpr int kLibraryTracks = 50000;

QString benchFixtureFolder()
{
    QStringList roots;
    if (!qEnvironmentVariableIsEmpty("ARCHIVIST_SOURCE_DIR"))
        roots.append(qEnvironmentVariable("ARCHIVIST_SOURCE_DIR"));
    for (QDir dir = QDir::current();; ) {
        roots.append(dir.absolutePath());
        roots.append(dir.absoluteFilePath(QStringLiteral("main")));
        if (!dir.cdUp())
            break;
    }
    for (const QString& root : roots) {
        const QString folder = root + QStringLiteral("/tests/fixtures/audio");
        if (QFileInfo::exists(folder + QStringLiteral("/tagged.mp3")))
            return folder;
    }
    qFatal("tests/fixtures/audio not found: set ARCHIVIST_SOURCE_DIR");
}

struct BenchFolder
{
    QTemporaryDir dir;
    QStringList files;
};

// Made on first use; main lets it go (and its 10,000 files with it) after the last benchmark.
BenchFolder* audioBenchMadeFolder = nullptr;

BenchFolder& benchFolder()
{
    static BenchFolder* folder = [] {
        auto* made = new BenchFolder;
        const QString fixtures = benchFixtureFolder();
        const char* kinds[] = {"tagged.mp3", "tagged.flac", "tagged.ogg", "tagged.m4a"};
        for (int i = 0; i < kFiles; ++i) {
            const char* kind = kinds[i % 4];
            const QString album = QStringLiteral("Artist %1/Album %2").arg(i / 100).arg(i / 10);
            QDir(made->dir.path()).mkpath(album);
            const QString path = QStringLiteral("%1/%2/%3 - Song %4.%5")
                                     .arg(made->dir.path(), album)
                                     .arg(i % 10 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i)
                                     .arg(QFileInfo(QLatin1String(kind)).suffix());
            QFile::copy(fixtures + QLatin1Char('/') + QLatin1String(kind), path);
            QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            TagLib::FileRef file(QFile::encodeName(path).constData(), false);
            if (!file.isNull() && file.tag()) {
                file.tag()->setTitle(TagLib::String(QStringLiteral("Song %1").arg(i).toStdString(), TagLib::String::UTF8));
                file.tag()->setAlbum(TagLib::String(QStringLiteral("Album %1").arg(i / 10).toStdString(), TagLib::String::UTF8));
                file.tag()->setArtist(TagLib::String(QStringLiteral("Artist %1").arg(i / 100).toStdString(), TagLib::String::UTF8));
                file.tag()->setTrack(unsigned(i % 10 + 1));
                file.save();
            }
            made->files.append(path);
        }
        audioBenchMadeFolder = made;
        return made;
    }();
    return *folder;
}

// One pass of the anchor over the folder; answers the files read.
qsizetype audioBenchAnchorPass(const BenchFolder& folder)
{
    qsizetype read = 0;
    for (const QString& path : folder.files) {
        TagLib::FileRef file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        if (file.isNull())
            continue;
        benchmark::DoNotOptimize(file.tag()->title());
        benchmark::DoNotOptimize(file.file()->properties());
        benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
        ++read;
    }
    return read;
}

void BM_AnchorOneTagLibOpenPerFile(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(audioBenchAnchorPass(folder));
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The tag reading of the scan alone, without the walk and the grouping: where the scan's time goes.
void BM_TagReadingAlone(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    for (auto _ : state) {
        for (const QString& path : folder.files) {
            CBAddFilesMusicItem item(QString(), QFileInfo(path).fileName());
            CBTagReader::readScannedFile(item, path);
            benchmark::DoNotOptimize(item.title());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The anchor and the scan back to back in each iteration, in alternating order, so that both see
// the same load of the shared machine: scan_vs_anchor is the median of the scan's files per second
// as a share of the anchor's (1 = as fast).
void BM_ScanAgainstAnchorPaired(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    std::vector<double> ratios;
    bool scanFirst = false;
    for (auto _ : state) {
        double anchorMs = 0;
        double scanMs = 0;
        for (int half = 0; half < 2; ++half) {
            QElapsedTimer timer;
            timer.start();
            if ((half == 0) == scanFirst) {
                CBAudioFileScanner scanner;
                scanner.folderPath = folder.dir.path();
                scanner.scan();
                if (scanner.items.size() != kFiles)
                    state.SkipWithError("not every file was read");
                scanMs = double(timer.nsecsElapsed()) / 1e6;
            } else {
                if (audioBenchAnchorPass(folder) != kFiles)
                    state.SkipWithError("the anchor did not read every file");
                anchorMs = double(timer.nsecsElapsed()) / 1e6;
            }
        }
        scanFirst = !scanFirst;
        ratios.push_back(anchorMs / scanMs);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["scan_vs_anchor"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["scan_vs_anchor_worst"] = ratios.empty() ? 0 : ratios.front();
}

void BM_ScanFolderWithGrouping(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    for (auto _ : state) {
        CBAudioFileScanner scanner;
        scanner.folderPath = folder.dir.path();
        scanner.scan();
        if (scanner.items.size() != kFiles)
            state.SkipWithError("not every file was read");
        benchmark::DoNotOptimize(scanner.folderItems.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ReadLibraryOf50000Tracks(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Library.xml"));
    {
        QFile file(library);
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Tracks</key>\n<dict>\n");
        for (int i = 0; i < kLibraryTracks; ++i) {
            file.write(QStringLiteral("<key>%1</key>\n<dict>\n<key>Track ID</key><integer>%1</integer>\n"
                                      "<key>Name</key><string>Song %1</string>\n<key>Artist</key><string>Artist %2</string>\n"
                                      "<key>Album</key><string>Album %3</string>\n<key>Genre</key><string>Rock</string>\n"
                                      "<key>Total Time</key><integer>245000</integer>\n<key>Track Number</key><integer>%4</integer>\n"
                                      "<key>Location</key><string>file://localhost/nowhere/Artist%20%2/Album%20%3/%4.mp3</string>\n</dict>\n")
                           .arg(i)
                           .arg(i / 100)
                           .arg(i / 10)
                           .arg(i % 10 + 1)
                           .toUtf8());
        }
        file.write("</dict>\n<key>Playlists</key>\n<array/>\n</dict>\n</plist>\n");
    }
    for (auto _ : state) {
        CBAudioFileScanner scanner;
        scanner.viewMode = CBAudioFileScanner::LibraryMode;
        scanner.libraryPath = library;
        scanner.scan();
        if (scanner.items.size() != kLibraryTracks)
            state.SkipWithError("not every track was read");
        benchmark::DoNotOptimize(scanner.folderItems.size());
    }
    state.SetItemsProcessed(state.iterations() * kLibraryTracks);
}

// A new collection holding no album, in the bench folder's own temporary folder.
QString audioBenchEmptyPackage(const QTemporaryDir& dir)
{
    static int serial = 0;
    return CBBenchPackages::writeEmptyPackage(dir.filePath(QStringLiteral("Added %1.qdbx").arg(++serial)));
}

qint64 audioBenchCount(CBDocument* document, const char* entity)
{
    CBManagedObjectContext context(document->managedObjectContext()->persistentStoreCoordinator());
    return context.countForFetchRequest(CBFetchRequest(QLatin1String(entity)));
}

// The bench folder scanned as the window scans it, and a new, empty collection to add it to.
std::shared_ptr<CBMusicDocument> audioBenchScanIntoNewCollection(const BenchFolder& folder, const QTemporaryDir& packages,
                                                               CBAudioFileScanner& scanner)
{
    scanner.folderPath = folder.dir.path();
    scanner.scan();
    return CBBenchOpenCollection(audioBenchEmptyPackage(packages));
}

void BM_AddScannedAlbumsToCollection(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    static QTemporaryDir packages;
    qsizetype albums = 0;
    double coverMs = 0;
    double valuesMs = 0;
    double saveMs = 0;
    std::vector<double> perAlbum;
    for (auto _ : state) {
        state.PauseTiming();
        CBAudioFileScanner scanner;
        std::shared_ptr<CBMusicDocument> document = audioBenchScanIntoNewCollection(folder, packages, scanner);
        albums = scanner.folderItems.size();
        state.ResumeTiming();

        // As the window's add: the covers are made lasting together, before the save.
        auto covers = std::make_unique<CBWholeFile::Batch>();
        QElapsedTimer phase;
        phase.start();
        for (const CBAddFilesItemPtr& group : scanner.folderItems)
            if (auto* album = CBAddFilesMusicItem::from(group))
                CBTagReader::storeCoverForAlbumItem(*album);
        coverMs = double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        // As the window's add: one scope of names for the whole batch.
        auto names = std::make_unique<CBAddFilesAlbums::WriteScope>(document->managedObjectContext());
        for (const CBAddFilesItemPtr& group : scanner.folderItems) {
            auto* album = CBAddFilesMusicItem::from(group);
            auto* record = dynamic_cast<CBMusicCollectible*>(document->addCollectible());
            if (!album || !record) {
                state.SkipWithError("no album made");
                break;
            }
            CBAddFilesAlbums::setValuesForCollectible(record, *album, true);
            record->loadTransients();
            record->updateSearchField();
        }
        valuesMs = double(phase.nsecsElapsed()) / 1e6;
        names.reset();
        phase.restart();
        if (!covers->sync())
            state.SkipWithError("the covers could not be synced");
        covers.reset();
        if (!document->saveDocument())
            state.SkipWithError(qPrintable(document->lastSaveFailure()));
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
        saveMs = double(phase.nsecsElapsed()) / 1e6;
        perAlbum.push_back((coverMs + valuesMs + saveMs) / double(qMax<qsizetype>(albums, 1)));

        state.PauseTiming();
        if (audioBenchCount(document.get(), "Album") != albums || audioBenchCount(document.get(), "Track") != kFiles)
            state.SkipWithError("not every album or track was stored");
        document->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["albums"] = double(albums);
    std::sort(perAlbum.begin(), perAlbum.end());
    state.counters["ms_per_album_median"] = perAlbum.empty() ? 0 : perAlbum[perAlbum.size() / 2];
    state.counters["ms_per_album_worst"] = perAlbum.empty() ? 0 : perAlbum.back();
    state.counters["cover_ms"] = coverMs;
    state.counters["values_ms"] = valuesMs;
    state.counters["save_ms"] = saveMs;
}

// The same add through the add-files window itself, loaded (offscreen) over the new collection:
// "Add Ticked Albums" with its progress window, one album (or one of the saves every 25 albums) a
// step in turns of the event loop, then the closing save. max_late_ms is how late a 10 ms
// main-loop timer fired from the click to the end (the closing save, one step at the end,
// included), max_late_adding_ms the same up to the closing save; add_ms is the whole add.
void BM_AddTickedAlbumsThroughTheWindow(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    static QTemporaryDir packages;
    qsizetype albums = 0;
    double addMs = 0;
    qint64 maxLate = 0;
    qint64 maxLateAdding = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CBAudioFileScanner scanner;
        std::shared_ptr<CBMusicDocument> document = audioBenchScanIntoNewCollection(folder, packages, scanner);
        albums = scanner.folderItems.size();
        CBAddFilesController files;
        files.setRootDocument(document.get());
        files.loadWindow();
        files.window()->show();
        files.items() = scanner.items;
        files.folderItems() = scanner.folderItems;
        for (const CBAddFilesItemPtr& group : files.folderItems())
            group->setIsChecked(true);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        {
            CBLatenessProbe probe;
            files.addCheckedFiles();
            // What the turns left, before the probe's timer sees the save (the last step).
            maxLateAdding = std::max(maxLateAdding, probe.maxLateMs());
            QCoreApplication::processEvents();
            maxLate = std::max(maxLate, probe.maxLateMs());
        }
        addMs = double(clock.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        if (audioBenchCount(document.get(), "Album") != albums || audioBenchCount(document.get(), "Track") != kFiles)
            state.SkipWithError("not every album or track was stored");
        files.close();
        QCoreApplication::processEvents();
        document->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["albums"] = double(albums);
    state.counters["add_ms"] = addMs;
    state.counters["ms_per_album"] = addMs / double(qMax<qsizetype>(albums, 1));
    state.counters["max_late_ms"] = double(maxLate);
    state.counters["max_late_adding_ms"] = double(maxLateAdding);
}

BENCHMARK(BM_AnchorOneTagLibOpenPerFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagReadingAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanFolderWithGrouping)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanAgainstAnchorPaired)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ReadLibraryOf50000Tracks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddScannedAlbumsToCollection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AddTickedAlbumsThroughTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir defaults;
    return CBRunCollectionBenchmarks(argc, argv, defaults.filePath(QStringLiteral("defaults.plist")), [] {
        delete audioBenchMadeFolder;
        audioBenchMadeFolder = nullptr;
    });
}
