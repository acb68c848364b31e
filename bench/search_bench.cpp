// The quick search over a made-up collection of 50,000 albums (CBSyntheticCollection): from the
// firing of the search timer to the list's first page readable. That is the road the window
// takes: the text goes into kPreferencesSearchString, the album tree is rebuilt (its root fetches
// the albums with the search predicate), the root's items are sorted by the list sort and the
// first page of rows reads its cells.
//
// Two terms: a rare one (a pair of title words, a few dozen albums) and a frequent one (two
// letters, most albums), each without grouping and grouped by Genre, and each on a fresh
// context (as right after opening the collection) and on one that has already shown the whole
// collection (the tree built without a search first, outside the timing).

#include "CBBenchPackages.h"
#include "foundation/CBDebugger.h"
#include "mainwindow/CBMusicFolder.h"
#include "model/CBMusicModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>

namespace {

using namespace CBBenchPackages;

constexpr int kAlbums = 50000;
constexpr int kFirstPage = 40;
const char* const kTerms[] = {"Crimson Echo", "on"};

class BenchWindow : public CBMainWindowAccess
{
public:
    int treeType() const override { return 0; }
    QList<CBObject*> selectedItems() const override { return {}; }
    CBObject* currentSelectedCollectible() const override { return nullptr; }
    CBObject* document() const override { return nullptr; }
    bool performCommand(const QString&) override { return false; }
};

CBMusicApplicationDelegate& delegate()
{
    static BenchWindow window;
    static CBMusicApplicationDelegate* d = [] {
        auto* made = new CBMusicApplicationDelegate;
        made->registerMetadata();
        CBApplication::sharedApplication()->setDelegate(made);
        made->setMainWindowAccess(&window);
        return made;
    }();
    return *d;
}

// Opened once per run of the program (the store folder_bench keeps, when ARCHIVIST_BENCH_STORES
// names one).
std::shared_ptr<CBPersistentStoreCoordinator> collection()
{
    static const std::shared_ptr<CBPersistentStoreCoordinator> store = keptStore(kAlbums);
    return store;
}

std::optional<QStringList> structureFor(bool grouped)
{
    // The window hands no structure when the current group set is empty.
    return grouped ? std::optional<QStringList>(QStringList{QStringLiteral("Genre")}) : std::nullopt;
}

std::unique_ptr<CBFolder> buildTree(CBManagedObjectContext* context, bool grouped)
{
    return CBMusicFolder::newOrderedFolderWithManagedObjectContext(context, structureFor(grouped), true, false);
}

// Args: term (0 rare, 1 frequent), grouped by Genre, context warm (the whole collection shown).
void BM_QuickSearch(benchmark::State& state)
{
    const QString term = QString::fromUtf8(kTerms[state.range(0)]);
    const bool grouped = state.range(1) != 0;
    const bool warm = state.range(2) != 0;
    CBMusicApplicationDelegate& d = delegate();
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(1, QStringLiteral("kPreferencesFoldersAsc"));
    defaults.setObject(0, QStringLiteral("kPreferencesCounterInTreeFolders"));
    defaults.setObject(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSort"));
    defaults.setObject(QStringLiteral("compare:"), QStringLiteral("kPreferencesListTableSortSel"));
    const auto coordinator = collection();
    qint64 found = 0;
    QString firstTitle;
    for (auto _ : state) {
        state.PauseTiming();
        d.setApplicationPreference(QVariant(), QStringLiteral("kPreferencesSearchString"));
        auto context = std::make_unique<CBManagedObjectContext>(coordinator);
        d.setMainDocumentContext(context.get());
        std::unique_ptr<CBFolder> shown;
        if (warm)
            shown = buildTree(context.get(), grouped);
        state.ResumeTiming();

        // The timer fired: the text is stored, the tree rebuilt and the list's first page read.
        d.setApplicationPreference(term, QStringLiteral("kPreferencesSearchString"));
        std::unique_ptr<CBFolder> root = buildTree(context.get(), grouped);
        root->resort();
        const QList<CBManagedObject*>& items = root->rootItems();
        for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kFirstPage); ++i) {
            benchmark::DoNotOptimize(items[i]->valueForKey(QStringLiteral("Title")));
            benchmark::DoNotOptimize(items[i]->valueForKey(QStringLiteral("theArtists")));
        }

        state.PauseTiming();
        found = items.size();
        firstTitle = items.isEmpty() ? QString() : items.first()->valueForKey(QStringLiteral("Title")).toString();
        root.reset();
        shown.reset();
        d.setMainDocumentContext(nullptr);
        context.reset();
        state.ResumeTiming();
    }
    d.setApplicationPreference(QVariant(), QStringLiteral("kPreferencesSearchString"));
    if (found == 0)
        state.SkipWithError("the term found nothing");
    state.counters["found"] = double(found);
    state.SetLabel(firstTitle.toStdString());
}
BENCHMARK(BM_QuickSearch)
    ->ArgNames({"frequent", "genre", "warm"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBUserDefaults::setStandardFilePath(workDir().filePath(QStringLiteral("preferences.plist")));
    // The debug log (the tree's own timings: "Fetching took", ...) goes to the named folder.
    if (const QString folder = qEnvironmentVariable("ARCHIVIST_BENCH_DEBUG_LOG"); !folder.isEmpty()) {
        CBDebugger::setDesktopFolderOverride(folder);
        CBDebugger::enableDebugger(true);
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
