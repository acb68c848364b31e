// Opening a collection: a package holding a made-up store of 5,000 or 50,000 albums (12 tracks
// each) is opened through the document controller, with its window-loaded steps and pre-load
// step, until the first 100 albums' titles are read through the document's all-collectibles
// controller. Nothing on that path may depend on the collection's size. Closing is not timed.

#include "CBBenchPackages.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBMusicModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

// The music document's totals: every album of the collection read with its discs and tracks, in
// an open collection whose albums are still faults when the run starts.
namespace {

QString package(int albums); // below

void BM_MusicDocumentTotals(benchmark::State& state)
{
    const QString path = package(int(state.range(0)));
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CBDocument* document = CBBenchPackages::openAndWait(path);
        state.ResumeTiming();
        rows += document->performSelector(QStringLiteral("databaseTotalsKeyValues")).toList().size();
        state.PauseTiming();
        document->close();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_MusicDocumentTotals)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

using namespace CBBenchPackages;

// The package of a collection of `albums`, made once per run. It has been opened and closed once
// already, as a collection in use has: its preferences are stamped and its search texts made.
QString package(int albums)
{
    static QHash<int, QString> made;
    if (made.contains(albums))
        return made.value(albums);
    const QString path = packageFolder() + QStringLiteral("/Albums %1.qdbx").arg(albums);
    if (QFileInfo::exists(path + QStringLiteral("/preferences.plist"))) {
        made.insert(albums, path);
        return path;
    }
    CBSyntheticCollectionOptions options;
    options.albums = albums;
    writePackage(path, options);
    openAndWait(path)->close();
    made.insert(albums, path);
    return path;
}

void BM_DocumentOpenAndReadFirstAlbums(benchmark::State& state)
{
    const QString path = package(int(state.range(0)));
    qint64 characters = 0;
    for (auto _ : state) {
        CBDocument* document = openAndWait(path);
        CBEntityArrayController* albums = document->allRootObjectsController();
        for (int i = 0; i < 100; ++i)
            characters += albums->objectAtArrangedObjectIndex(i)->valueForKey(QStringLiteral("Title")).toString().size();
        state.PauseTiming();
        document->close();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_DocumentOpenAndReadFirstAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// For comparison, what a whole-collection walk starts with: the controller's content prepared
// (every album a fault, none of their rows read), then the same 100 titles.
void BM_DocumentOpenAndPrepareAllAlbums(benchmark::State& state)
{
    const QString path = package(int(state.range(0)));
    qint64 characters = 0;
    for (auto _ : state) {
        CBDocument* document = openAndWait(path);
        const QList<CBObject*>& albums = document->allRootObjectsController()->arrangedObjects();
        for (int i = 0; i < 100; ++i)
            characters += albums.at(i)->valueForKey(QStringLiteral("Title")).toString().size();
        state.PauseTiming();
        document->close();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_DocumentOpenAndPrepareAllAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The benchmark's own user defaults, not the user's.
    CBUserDefaults::resetStandardUserDefaults(workDir().filePath(QStringLiteral("defaults.plist")));
    CBUserDefaults::standardUserDefaults().setObject(false, kPreferencesAutomaticallyBackup);
    CBMusicApplicationDelegate delegate;
    delegate.registerMetadata();
    CBApplication::sharedApplication()->setDelegate(&delegate);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
