// Scanning audio files: a generated folder of 10,000 tagged files (copies of the test fixtures,
// each with tags of its own, 10 to a folder) read as the add-files window reads it, grouping
// included, against an anchor in the same run: one TagLib open per file reading the tag, the
// property map and the audio properties. The goal is a scan at 80 % of the anchor's files per
// second or better. Then a generated iTunes Library file of 50,000 tracks read and grouped.
//
// The fixtures are found under ARCHIVIST_SOURCE_DIR, else by walking up from the working folder.

#include "audiofiles/CBAudioFileScanner.h"
#include "audiofiles/CBTagReader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
        return made;
    }();
    return *folder;
}

void BM_AnchorOneTagLibOpenPerFile(benchmark::State& state)
{
    BenchFolder& folder = benchFolder();
    for (auto _ : state) {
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
        benchmark::DoNotOptimize(read);
    }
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

BENCHMARK(BM_AnchorOneTagLibOpenPerFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagReadingAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanFolderWithGrouping)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadLibraryOf50000Tracks)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
