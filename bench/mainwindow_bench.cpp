// The main window over made-up collections of 5,000 or 50,000 albums.
//
// The list with no grouping (every album in the root folder): the item model's data() for a
// visible page of 40 rows by 6 columns, and one selection change in the list carried to the
// other views, the status line and the details timer. Neither may depend on the collection's
// size. Opening and the first folder selection (which sorts the whole folder) are not timed;
// sorting the whole folder again by the stored sort is.
//
// The quick search in the window as the program opens a collection (grouped by Genre, the list
// sorted by title, 12 tracks and 3 roles a track): from the search timer's firing to the list,
// its status line and the alphabet bar showing the result.
//
// Albums dropped onto a genre folder of the tree (100 and 1,000 of them): the albums take the
// genre, the collection is saved and the tree rebuilt; the time per album should hardly grow with
// the number dropped.

#include "CBBenchPackages.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBInListEditing.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderDrops.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBTableColumnSet.h"
#include "model/CBMusicModel.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "foundation/CBItem.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

using namespace CBBenchPackages;

// Albums of two tracks: the list shows albums only.
QString package(int albums)
{
    const QString path = packageFolder() + QStringLiteral("/List %1.qdbx").arg(albums);
    if (QFileInfo::exists(path + QStringLiteral("/Music_data")))
        return path;
    CBSyntheticCollectionOptions options;
    options.albums = albums;
    options.tracksPerAlbum = 2;
    options.rolesPerTrack = 1;
    writePackage(path, options);
    return path;
}

struct OpenList
{
    CBDocument* document = nullptr;
    CBLayoutWindowController* window = nullptr;
};

// Runs what the window put off to the next turns of the event loop (up to a tenth of a second on).
void settle()
{
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (CBLayoutWindowController::hasPendingDelayedSteps(100));
}

// One collection open at a time, as in the program.
CBDocument* openOnly(const QString& path)
{
    for (CBDocument* document : CBDocumentController::sharedDocumentController().documents())
        document->close();
    return openAndWait(path);
}

// The collection open with its window, every album in the list (the root folder), six columns.
OpenList openList(int albums)
{
    static QHash<int, OpenList> open;
    if (open.contains(albums) && CBDocumentController::sharedDocumentController().documents().contains(open.value(albums).document))
        return open.value(albums);
    open.clear();
    OpenList list;
    // One folder: no grouping.
    CBUserDefaults::standardUserDefaults().setObject(QString(), kPreferencesCurrentFolderSetFormat.arg(0));
    list.document = openOnly(package(albums));
    list.window = dynamic_cast<CBLayoutWindowController*>(list.document->layoutController());
    if (!list.window)
        qFatal("no main window");
    auto set = CBTableColumnSet::newColumnSet();
    set->setColumnSetName(QStringLiteral("Bench"));
    set->setColumnSetType(1);
    for (const char* key : {"Title", "Artist", "ReleaseYear", "Format", "Rating", "Label"})
        set->addColumn(CBTableColumn::tableColumnWithKey(QLatin1String(key), true, true));
    set->saveSetInDocument(list.document);
    list.document->setApplicationPreference(set->UUID(), QStringLiteral("kPreferencesCurrentColumnSet_1"));
    list.window->removeAllColumnsFromListTable();
    list.window->addColumnsToListTable();
    // Let the folder selection fill the list.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (list.window->listModel()->rowCount() != albums)
        qFatal("the list shows %d rows, not %d", list.window->listModel()->rowCount(), albums);
    open.insert(albums, list);
    return list;
}

void BM_ListVisiblePageData(benchmark::State& state)
{
    const int albums = int(state.range(0));
    OpenList list = openList(albums);
    CBTreeItemModel* model = list.window->listModel();
    const int columns = model->columnCount();
    // Pages one after the other, through the whole list, as a person scrolls: each page wakes
    // albums not read before.
    int top = 0;
    qint64 cells = 0;
    for (auto _ : state) {
        for (int row = top; row < top + 40; ++row)
            for (int column = 0; column < columns; ++column) {
                QVariant value = model->data(model->index(row, column), Qt::DisplayRole);
                benchmark::DoNotOptimize(value);
                ++cells;
            }
        top = (top + 40) % (albums - 40);
    }
    state.counters["cells"] = double(cells) / double(state.iterations());
}
BENCHMARK(BM_ListVisiblePageData)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_ListSelectionChange(benchmark::State& state)
{
    const int albums = int(state.range(0));
    OpenList list = openList(albums);
    CBLayoutWindowController* window = list.window;
    QItemSelectionModel* selection = window->listTableView->selectionModel();
    CBTreeItemModel* model = window->listModel();
    int row = 0;
    for (auto _ : state) {
        // One click: the list's row, then the tree controller, the other views, the status line
        // and the details timer.
        selection->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        row = (row + 997) % albums;
    }
    if (window->itemsTreeController()->selectedObjects().size() != 1)
        state.SkipWithError("the selection did not reach the tree controller");
}
BENCHMARK(BM_ListSelectionChange)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_ListSortByStoredSort(benchmark::State& state)
{
    const int albums = int(state.range(0));
    OpenList list = openList(albums);
    CBTreeController* items = list.window->itemsTreeController();
    for (auto _ : state) {
        // The whole folder sorted again by the stored sort (the title, then identity), as a new
        // folder selection or the opening sorts it.
        items->rearrangeObjects();
        benchmark::DoNotOptimize(items->arrangedObjects()->childCount());
    }
}
BENCHMARK(BM_ListSortByStoredSort)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The collection as the real program shows it first: the default grouping (Genre), the list of
// the collection's own folder sorted by title, 12 tracks and 3 roles on every track (the
// collection of the document benchmark).
OpenList openSearchWindow(int albums)
{
    static QHash<int, OpenList> open;
    if (open.contains(albums) && CBDocumentController::sharedDocumentController().documents().contains(open.value(albums).document))
        return open.value(albums);
    open.clear();
    const QString path = packageFolder() + QStringLiteral("/Albums %1.qdbx").arg(albums);
    if (!QFileInfo::exists(path + QStringLiteral("/Music_data"))) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(path, options);
    }
    CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesCurrentFolderSetFormat.arg(0));
    OpenList list;
    list.document = openOnly(path);
    list.window = dynamic_cast<CBLayoutWindowController*>(list.document->layoutController());
    if (!list.window)
        qFatal("no main window");
    list.document->setApplicationPreference(QStringLiteral("Title"), kPreferencesListTableSort);
    list.document->setApplicationPreference(true, kPreferencesListTableSortAsc);
    list.document->setApplicationPreference(QStringLiteral("Title"), kPreferencesListTableSortHeader);
    list.window->applyPrefsSorting();
    settle();
    if (list.window->listModel()->rowCount() != albums)
        qFatal("the list shows %d rows, not %d", list.window->listModel()->rowCount(), albums);
    open.insert(albums, list);
    return list;
}

// The timer's firing for a text typed into the search field, and what it sets off until the
// list, its status line and the alphabet bar show the result (the steps put off to the next turn
// of the event loop included, not those put off further, such as the selection's restoring).
void quickSearch(CBLayoutWindowController* window, const QString& text)
{
    window->setCurrentSearchString(text);
    window->performQuickSearch(window->searchTimer());
    while (CBLayoutWindowController::hasPendingDelayedSteps(0))
        QCoreApplication::processEvents();
}

// A term a few dozen albums hold (a catalogue number's start: 4 of 5,000, 62 of 50,000) and one a
// fifth of them hold (a label's number: 23 % and 20 %).
const char* const kRareTerm = "CAT-780";
const char* const kFifthTerm = "Label 2";

// 0: a rare term typed into an empty field; 1: a term a fifth of the albums hold; 2: the field
// cleared after a rare term. Each search of a term is its second in the run: the first, which
// reads the found albums for the first time, is timed by BM_QuickSearchFirstTime.
void BM_QuickSearchInTheWindow(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const int kind = int(state.range(1));
    OpenList list = openSearchWindow(albums);
    CBLayoutWindowController* window = list.window;
    const QString term = QString::fromLatin1(kind == 1 ? kFifthTerm : kRareTerm);
    // The term's albums read once, as by an earlier search.
    quickSearch(window, term);
    quickSearch(window, QString());
    settle();
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quickSearch(window, kind == 2 ? term : QString());
        settle();
        state.ResumeTiming();
        quickSearch(window, kind == 2 ? QString() : term);
        state.PauseTiming();
        rows = window->listModel()->rowCount();
        settle();
        state.ResumeTiming();
    }
    quickSearch(window, QString());
    settle();
    state.counters["rows"] = double(rows);
    if (kind != 2 && (rows == 0 || rows >= albums))
        state.SkipWithError("the search did not narrow the list");
    if (kind == 2 && rows != albums)
        state.SkipWithError("clearing did not bring the whole collection back");
}
BENCHMARK(BM_QuickSearchInTheWindow)->ArgsProduct({{5000, 50000}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(5);

// The first search of each term in a collection just opened: the found albums are read then.
// One search per opening (the collection is closed and opened again outside the timing).
void BM_QuickSearchFirstTime(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const QString term = QString::fromLatin1(state.range(1) == 1 ? kFifthTerm : kRareTerm);
    for (auto _ : state) {
        state.PauseTiming();
        for (CBDocument* document : CBDocumentController::sharedDocumentController().documents())
            document->close();
        CBLayoutWindowController* window = openSearchWindow(albums).window;
        state.ResumeTiming();
        quickSearch(window, term);
        state.PauseTiming();
        quickSearch(window, QString());
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickSearchFirstTime)->ArgsProduct({{5000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);

// Completions of a person column over 20,000 artists, one keystroke after the other: what the
// editor's list is given each time (every artist's name sorted, the typed text first).
void BM_InListPersonCompletions(benchmark::State& state)
{
    OpenList list = openList(5000);
    CBManagedObjectContext* context = list.document->managedObjectContext();
    constexpr int kArtists = 20000;
    const qint64 have = context->countForFetchRequest(CBFetchRequest(QStringLiteral("ArtistPerson")));
    for (qint64 i = have; i < kArtists; ++i)
        CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("Artist %1").arg(i, 5, 10, QLatin1Char('0')),
                                        context);
    context->save();
    _CBTableColumnMetadata record;
    record.columnKey = QStringLiteral("LeadArtist");
    record.columnHeader = QStringLiteral("Lead Artist");
    record.columnBindingKeyPath = QStringLiteral("inheritedArtist");
    record.editableInList = CBMetadataRegistry::comboPersonString();
    record.editableAdditionalInfo = QStringLiteral("Artist,ArtistPerson");
    CBInListEditing& editing = list.window->inListEditing();
    const QString word = QStringLiteral("Artist 1234");
    int typed = 0;
    qint64 offered = 0;
    for (auto _ : state) {
        typed = typed % int(word.size()) + 1;
        const QStringList completions = editing.completions(record, word.left(typed));
        offered += completions.size();
        benchmark::DoNotOptimize(completions);
    }
    state.counters["completions"] = double(offered) / double(state.iterations());
}
BENCHMARK(BM_InListPersonCompletions)->Unit(benchmark::kMillisecond);

// The albums without the genre of the first genre folder are dropped onto it, from the root. They
// lose the genre again (saved, rebuilt) outside the timing, so every drop gives it anew.
void BM_DropAlbumsOnGenreFolder(benchmark::State& state)
{
    const int albums = int(state.range(0));
    // The default grouping: Genre.
    CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesCurrentFolderSetFormat.arg(0));
    CBDocument* document = openOnly(package(albums));
    auto* window = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    if (!window)
        qFatal("no main window");
    settle();
    CBFolder* target = nullptr;
    if (window->orderedFolder && window->orderedFolder->childFolders())
        for (CBFolder* folder : *window->orderedFolder->childFolders())
            if (!target && CBObjectFromVariant(folder->folderItem()))
                target = folder;
    if (!target) {
        state.SkipWithError("no genre folder");
        return;
    }
    auto* genre = CBCast<CBManagedObject>(target->folderItem());
    const QVariantList path = CBDropFolder::of(target).path;
    const auto hasGenre = [genre](CBObject* album) {
        for (const QVariant& value : album->valueForKey(QStringLiteral("Genres")).toList())
            if (CBObjectFromVariant(value) == genre)
                return true;
        return false;
    };
    QList<CBObject*> dragged;
    for (CBCollectible* album : document->allRootObjects())
        if (!hasGenre(album))
            dragged.append(album);
    if (dragged.isEmpty()) {
        state.SkipWithError("every album has the genre");
        return;
    }
    CBManagedObjectContext* context = document->managedObjectContext();
    for (auto _ : state) {
        state.PauseTiming();
        for (CBObject* album : dragged)
            static_cast<CBManagedObject*>(album)->removeObject(QStringLiteral("Genres"), genre);
        QString error;
        if (!context->save(&error))
            qFatal("%s", qPrintable(error));
        window->reloadOutlineView();
        settle();
        CBFolder* folder = CBFolderDrops::findAgain(window->orderedFolder.get(), path);
        window->theDraggedItems = dragged;
        state.ResumeTiming();
        window->acceptDropToFolder(folder, window->orderedFolder.get());
        settle();
    }
    for (CBObject* album : dragged)
        if (!hasGenre(album)) {
            state.SkipWithError("an album did not take the genre");
            break;
        }
    if (context->hasChanges())
        state.SkipWithError("the drop was not saved");
    // The collection as it was, for the next run on it.
    for (CBObject* album : dragged)
        static_cast<CBManagedObject*>(album)->removeObject(QStringLiteral("Genres"), genre);
    QString error;
    if (!context->save(&error))
        qFatal("%s", qPrintable(error));
    state.counters["albums"] = double(dragged.size());
    state.counters["per_album"] =
        benchmark::Counter(double(dragged.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DropAlbumsOnGenreFolder)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QString folder = qEnvironmentVariable("ARCHIVIST_BENCH_DEBUG_LOG"); !folder.isEmpty()) {
        CBDebugger::setDesktopFolderOverride(folder);
        CBDebugger::enableDebugger(true);
    }
    CBUserDefaults::resetStandardUserDefaults(workDir().filePath(QStringLiteral("defaults.plist")));
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.registerDefaultsFromFile(QStringLiteral(":/resources/Defaults.plist"));
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    CBMusicApplicationDelegate delegate;
    delegate.registerMetadata();
    CBApplication::sharedApplication()->setDelegate(&delegate);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    for (CBDocument* document : CBDocumentController::sharedDocumentController().documents())
        document->close();
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
