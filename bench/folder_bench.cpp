// Folder trees over made-up collections (CBSyntheticCollection: albums of 12 tracks with 3 roles
// each): the album tree grouped by Genre then Artist over 5,000 and 50,000 albums, and the track
// tree grouped by Genre over their 60,000 and 600,000 tracks. Each run builds a new tree on a fresh
// context, as after opening a collection, so the store reads are part of the time: the root and
// its lazy step; then, with folder counters on, every folder of the first level opened as well
// (its children built, down to the items of the deepest level). The track tree grouped by release
// year shows the selection of tracks by an inherited plain value.

#include "CBBenchPackages.h"
#include "mainwindow/CBMusicFolder.h"
#include "model/CBMusicModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace CBBenchPackages;

class BenchWindow : public CBMainWindowAccess
{
public:
    int tree = 0;
    int treeType() const override { return tree; }
    QList<CBObject*> selectedItems() const override { return {}; }
    CBObject* currentSelectedCollectible() const override { return nullptr; }
    CBObject* document() const override { return nullptr; }
    bool performCommand(const QString&) override { return false; }
};

BenchWindow& window()
{
    static BenchWindow w;
    return w;
}

CBMusicApplicationDelegate& delegate()
{
    static CBMusicApplicationDelegate* d = [] {
        auto* made = new CBMusicApplicationDelegate;
        made->registerMetadata();
        CBApplication::sharedApplication()->setDelegate(made);
        made->setMainWindowAccess(&window());
        return made;
    }();
    return *d;
}

// One store per size, opened once per run of the program.
std::shared_ptr<CBPersistentStoreCoordinator> collection(int albums)
{
    static QHash<int, std::shared_ptr<CBPersistentStoreCoordinator>> stores;
    if (auto found = stores.value(albums))
        return found;
    auto coordinator = keptStore(albums);
    stores.insert(albums, coordinator);
    return coordinator;
}

// Builds the tree `tree` (0 albums, 1 tracks) of the collection with `albums` albums, counting
// the items at its root.
void buildTrees(benchmark::State& state, int tree, const QStringList& structure, qint64 itemsPerRun)
{
    const int albums = int(state.range(0));
    const bool counters = state.range(1) != 0;
    delegate();
    window().tree = tree;
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(1, QStringLiteral("kPreferencesFoldersAsc"));
    defaults.setObject(counters ? 1 : 0, QStringLiteral("kPreferencesCounterInTreeFolders"));
    const auto coordinator = collection(albums);
    qint64 items = 0;
    qint64 folders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<CBManagedObjectContext>(coordinator);
        CBManagedObjectContext* ctx = context.get();
        delegate().setMainDocumentContext(ctx);
        state.ResumeTiming();

        std::unique_ptr<CBFolder> root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(ctx, structure, true, false);
        if (counters && root->childFolders())
            for (CBFolder* child : *root->childFolders())
                child->buildSubFoldersIfNeeded();

        state.PauseTiming();
        items = root->folderCount();
        folders = root->childFolders() ? root->childFolders()->size() : 0;
        root.reset();
        delegate().setMainDocumentContext(nullptr);
        context.reset();
        state.ResumeTiming();
    }
    if (items != itemsPerRun)
        state.SkipWithError(qPrintable(QStringLiteral("%1 items at the root, not %2").arg(items).arg(itemsPerRun)));
    state.counters["items"] = double(items);
    state.counters["folders"] = double(folders);
    state.counters["per_item"] = benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AlbumTreeGenreArtist(benchmark::State& state)
{
    buildTrees(state, 0, {QStringLiteral("Genre"), QStringLiteral("Artist")}, state.range(0));
}
BENCHMARK(BM_AlbumTreeGenreArtist)
    ->ArgNames({"albums", "counters"})
    ->Args({5000, 0})->Args({50000, 0})->Args({5000, 1})->Args({50000, 1})
    ->MinWarmUpTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TrackTreeGenre(benchmark::State& state)
{
    buildTrees(state, 1, {QStringLiteral("Genre")}, state.range(0) * 12);
}
BENCHMARK(BM_TrackTreeGenre)
    ->ArgNames({"albums", "counters"})
    ->Args({5000, 0})->Args({50000, 0})->Args({5000, 1})->Args({50000, 1})
    ->MinWarmUpTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The track tree grouped by a plain value its tracks inherit from their album (each album has a
// release year), every year folder built (folder counters on): each folder selects its tracks
// from all of the root's.
void BM_TrackTreeReleaseYear(benchmark::State& state)
{
    buildTrees(state, 1, {QStringLiteral("Release Year")}, state.range(0) * 12);
}
BENCHMARK(BM_TrackTreeReleaseYear)
    ->ArgNames({"albums", "counters"})
    ->Args({5000, 1})->Args({50000, 1})
    ->MinWarmUpTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor under both trees: fetching the albums whole (as the album tree's root does; the
// track tree fetches them too), and only their identities.
void BM_AlbumFetch(benchmark::State& state)
{
    delegate();
    const int albums = int(state.range(0));
    const auto coordinator = collection(albums);
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<CBManagedObjectContext>(coordinator);
        state.ResumeTiming();
        CBFetchRequest request(QStringLiteral("Album"));
        request.setReturnsObjectsAsFaults(state.range(1) != 0);
        benchmark::DoNotOptimize(context->executeFetchRequest(request).size());
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    state.counters["per_item"] = benchmark::Counter(double(albums), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlbumFetch)
    ->ArgNames({"albums", "faults"})
    ->Args({5000, 0})->Args({50000, 0})->Args({5000, 1})->Args({50000, 1})
    ->MinWarmUpTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBUserDefaults::setStandardFilePath(workDir().filePath(QStringLiteral("preferences.plist")));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
