// Keeping stored paths pointing at real files, on collections opened as the program opens them.
//
//   BM_MissingFileScan: the relinking window's missing-file scan over 100,000 stored paths (a
//     made-up collection of 6,000 albums of 12 tracks: front, back and backdrop of every album,
//     the audio file of every track, a lyrics file for 10,000 tracks; one path in ten names no
//     file), from the window's opening to the end of the scan. Against it, in the same run, a
//     plain stat of every one of those paths (the resolved paths, collected beforehand).
//     Counters: scan_ms, stat_ms, scan_per_stat, max_late_ms (how late a 10 ms main-loop timer
//     fired during the scan), missing (links found), paths.
//   BM_OrphanCheck: the orphan-images window's check ("Scan Again") of an "Images" folder of
//     10,000 images, 7,500 of them named by records, in a collection whose records hold 50,000
//     image paths the bench writes (12,500 albums of one track: front, back and backdrop of every
//     album, of the first 2,500 in "Images", and a front cover on every track) besides the
//     made-up collection's own. Counters: check_ms, orphans, paths (every stored image path).
//
// Goals: the main loop never late by more than 100 ms during the scan; the scan within 2x the
// plain stat; the orphan check under 1 s.
//
//   ninja -C <build> filelinks_bench && ARCHIVIST_BENCH_DIR=<folder> taskset -c 6,7 <build>/bench/filelinks_bench
//
// ARCHIVIST_BENCH_DIR keeps the packages and their files between runs.

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBLatenessProbe.h"
#include "filelinks/CBFileLink.h"
#include "filelinks/CBOrphanImagesController.h"
#include "filelinks/CBUpdateFileLinksController.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

namespace {

struct FileLinksBenchShape
{
    const char* name;
    int albums;
    int tracksPerAlbum;
    int albumsInImages; // the first albums keep their covers and backdrop in "Images"
    bool trackCovers;   // a front cover on every track
    bool trackAudio;    // an audio file on every track
    int lyricsFiles;    // tracks with a lyrics file
    int missingEvery;   // one path in this many names no file; 0: none missing
};

constexpr FileLinksBenchShape kScanShape{"filelinks-scan", 6000, 12, 0, false, true, 10000, 10};
constexpr FileLinksBenchShape kOrphanShape{"filelinks-orphans", 12500, 1, 2500, true, false, 0, 0};
constexpr int kOrphanImages = 10000;
constexpr int kNamedImages = 3 * kOrphanShape.albumsInImages;

QList<CBManagedObject*> fileLinksBenchFetch(CBManagedObjectContext* context, const QString& entity)
{
    QString error;
    const QList<CBManagedObject*> objects = context->executeFetchRequest(CBFetchRequest(entity), &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return objects;
}

// Writes an empty file, making its folder.
void fileLinksBenchTouch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
}

// The package of the shape, its paths stored and their files written; kept under
// ARCHIVIST_BENCH_DIR once whole (a marker file says so).
QString fileLinksBenchPackage(const FileLinksBenchShape& shape)
{
    const QString root = CBBenchPackages::packageFolder() + QLatin1Char('/') + QLatin1String(shape.name);
    const QString package = root + QStringLiteral("/Links.musiccollection");
    const QString marker = root + QStringLiteral("/whole");
    if (QFile::exists(marker))
        return package;
    QDir(root).removeRecursively();
    CBSyntheticCollectionOptions options;
    options.albums = shape.albums;
    options.tracksPerAlbum = shape.tracksPerAlbum;
    CBBenchPackages::writePackage(package, options);
    CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());

    std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
    CBManagedObjectContext* context = document->managedObjectContext();
    const QString images = QDir::cleanPath(document->internalCoverDirectory());
    const QString outside = root + QStringLiteral("/Files");
    qint64 written = 0;
    // Every `missingEvery`-th path is left without its file.
    const auto place = [&](CBManagedObject* object, const char* key, const QString& path, const QString& stored) {
        object->setValueForKey(stored, QLatin1String(key));
        if (shape.missingEvery == 0 || ++written % shape.missingEvery != 0)
            fileLinksBenchTouch(path);
    };
    int albumNumber = 0;
    for (CBManagedObject* album : fileLinksBenchFetch(context, QStringLiteral("Album"))) {
        const int n = albumNumber++;
        const QString folder = outside + QStringLiteral("/Covers/%1").arg(n / 500);
        for (const char* key : {"FrontCover", "BackCover", "Backdrop"}) {
            const QString name = QStringLiteral("%1-%2.jpg").arg(n).arg(QLatin1String(key));
            // In "Images" a cover is a bare name, a backdrop a full path (as relinking stores it).
            if (n < shape.albumsInImages)
                place(album, key, images + QLatin1Char('/') + name,
                      QLatin1String(key) == QLatin1String("Backdrop") ? images + QLatin1Char('/') + name : name);
            else
                place(album, key, folder + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
        }
    }
    int trackNumber = 0;
    for (CBManagedObject* track : fileLinksBenchFetch(context, QStringLiteral("Track"))) {
        const int n = trackNumber++;
        const QString folder = outside + QStringLiteral("/Music/%1/%2").arg(n / 10000).arg(n / 100);
        if (shape.trackCovers) {
            const QString cover = folder + QStringLiteral("/%1.jpg").arg(n);
            place(track, "FrontCover", cover, cover);
        }
        if (shape.trackAudio) {
            const QString audio = folder + QStringLiteral("/%1.flac").arg(n);
            place(track, "MusicFile", audio, audio);
        }
        if (n < shape.lyricsFiles) {
            const QString lyrics = folder + QStringLiteral("/%1.txt").arg(n);
            place(track, "LyricsFile", lyrics, lyrics);
        }
    }
    QString error;
    if (!context->save(&error))
        qFatal("%s", qPrintable(error));
    document->close();
    fileLinksBenchTouch(marker);
    return package;
}

// The full path of every non-empty stored path: the missing-file scan's (album covers and
// backdrops, audio and lyrics files on every level, local links), or the orphan check's (the
// covers and backdrops of every level, local links).
QStringList fileLinksBenchStoredPaths(CBManagedObjectContext* context, bool orphanCheck)
{
    QStringList paths;
    const auto add = [&paths](CBManagedObject* object, const char* key) {
        const QString stored = object->valueForKey(QLatin1String(key)).toString();
        if (!stored.isEmpty())
            paths.append(CBImageStorage::processedPath(stored));
    };
    for (CBManagedObject* object : fileLinksBenchFetch(context, QString::fromLatin1(orphanCheck ? "Collectible" : "Album")))
        for (const char* key : {"FrontCover", "BackCover", "Backdrop"})
            add(object, key);
    if (!orphanCheck)
        for (CBManagedObject* object : fileLinksBenchFetch(context, QStringLiteral("MusicCollectible")))
            for (const char* key : {"MusicFile", "LyricsFile"})
                add(object, key);
    for (CBManagedObject* object : fileLinksBenchFetch(context, QStringLiteral("LocalLink")))
        add(object, "URL");
    // The pick lists' images.
    const CBMetadataRegistry* registry = CBApplication::sharedApplication()->delegate();
    for (const QString& list : registry->editLookupItems()) {
        const _CBEditLookupMetadata record = registry->editLookupItemMetadataForKey(list);
        if (CBEditLookupMetadataIsNull(record))
            continue;
        for (CBManagedObject* object : fileLinksBenchFetch(context, record.entityName))
            for (const char* key : {"Image", "TemplateImage", "Backdrop"})
                if (CBFileLink::acceptsSetter(object, QStringLiteral("set%1:").arg(QLatin1String(key))))
                    add(object, key);
    }
    return paths;
}

void BM_MissingFileScan(benchmark::State& state)
{
    const QString package = fileLinksBenchPackage(kScanShape);
    double scanMs = 0;
    double statMs = 0;
    qint64 maxLate = 0;
    qsizetype missing = 0;
    qsizetype paths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
        const QStringList stored = fileLinksBenchStoredPaths(document->managedObjectContext(), false);
        paths = stored.size();
        // The floor: one stat of every path, the encoding included.
        QElapsedTimer clock;
        clock.start();
        qsizetype absent = 0;
        for (const QString& path : stored) {
            struct stat buffer;
            absent += ::stat(QFile::encodeName(path).constData(), &buffer) == 0 ? 0 : 1;
        }
        statMs += double(clock.nsecsElapsed()) / 1e6;

        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBUpdateFileLinksController"));
        auto* window = dynamic_cast<CBUpdateFileLinksController*>(made.get());
        if (!window) {
            state.SkipWithError("no CBUpdateFileLinksController");
            return;
        }
        window->setRootDocument(document.get());
        CBModalRunner::shared().setScripted(true);
        // The progress sheet stays up until the scan has ended it.
        CBModalRunner::shared().answerWindow([window](QWidget*) {
            while (window->isScanning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return CBModalResponseClosed;
        });
        state.ResumeTiming();
        CBLatenessProbe probe;
        clock.restart();
        window->loadWindow();
        while (window->isScanning() || window->isBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        scanMs += double(clock.nsecsElapsed()) / 1e6;
        maxLate = std::max(maxLate, probe.maxLateMs());
        state.PauseTiming();
        missing = window->invalidFileLinks().size();
        CBModalRunner::shared().deliverPendingSheets();
        CBModalRunner::shared().setScripted(false);
        if (missing != absent) {
            QMap<QString, int> kinds;
            for (const CBFileLink* link : window->invalidFileLinks())
                ++kinds[link->typeString()];
            QStringList counts;
            for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
                counts.append(QStringLiteral("%1 %2").arg(it.key()).arg(*it));
            state.SkipWithError(qPrintable(QStringLiteral("the scan found %1 missing files (%2), stat %3")
                                               .arg(missing)
                                               .arg(counts.join(QLatin1String(", ")))
                                               .arg(absent)));
            return;
        }
        window->window()->close();
        made.reset();
        document->close();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["scan_ms"] = scanMs / runs;
    state.counters["stat_ms"] = statMs / runs;
    state.counters["scan_per_stat"] = scanMs / statMs;
    state.counters["max_late_ms"] = double(maxLate);
    state.counters["missing"] = double(missing);
    state.counters["paths"] = double(paths);
}

void BM_OrphanCheck(benchmark::State& state)
{
    const QString package = fileLinksBenchPackage(kOrphanShape);
    // Images no record names, beside the ones the records name.
    const QString images = package + QStringLiteral("/Images");
    if (QDir(images).entryList(QDir::Files).size() < kOrphanImages)
        for (int i = 0; i < kOrphanImages - kNamedImages; ++i)
            fileLinksBenchTouch(images + QStringLiteral("/orphan-%1.jpg").arg(i));
    CBUserDefaults::standardUserDefaults().setObject(0, kPreferencesSaveImageIn);
    double checkMs = 0;
    qsizetype orphans = 0;
    qsizetype paths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
        paths = fileLinksBenchStoredPaths(document->managedObjectContext(), true).size();
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBOrphanImagesController"));
        auto* window = dynamic_cast<CBOrphanImagesController*>(made.get());
        if (!window) {
            state.SkipWithError("no CBOrphanImagesController");
            return;
        }
        window->setRootDocument(document.get());
        window->loadWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        window->scan();
        checkMs += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        orphans = window->imagesToRemove() ? window->imagesToRemove()->size() : -1;
        window->window()->close();
        made.reset();
        document->close();
        if (orphans != kOrphanImages - kNamedImages) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 orphans listed").arg(orphans)));
            return;
        }
        state.ResumeTiming();
    }
    state.counters["check_ms"] = checkMs / double(state.iterations());
    state.counters["orphans"] = double(orphans);
    state.counters["paths"] = double(paths);
}

BENCHMARK(BM_MissingFileScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OrphanCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir defaults;
    return CBRunCollectionBenchmarks(argc, argv, defaults.filePath(QStringLiteral("defaults.plist")), [] {});
}
