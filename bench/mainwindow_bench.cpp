// The main window's list over a collection of 5,000 or 50,000 albums in one folder (no
// grouping): the item model's data() for a visible page of 40 rows by 6 columns, and one
// selection change in the list carried to the other views, the status line and the details timer.
// Neither may depend on the collection's size. Opening and the first folder selection (which
// sorts the whole folder) are not timed; sorting the whole folder again by the stored sort is.

#include "CBBenchPackages.h"
#include "foundation/CBPreferenceKeys.h"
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

// The collection open with its window, every album in the list (the root folder), six columns.
OpenList openList(int albums)
{
    static QHash<int, OpenList> open;
    if (open.contains(albums))
        return open.value(albums);
    for (const auto& [size, list] : open.asKeyValueRange())
        list.document->close();
    open.clear();
    OpenList list;
    list.document = openAndWait(package(albums));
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBUserDefaults::resetStandardUserDefaults(workDir().filePath(QStringLiteral("defaults.plist")));
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.registerDefaultsFromFile(QStringLiteral(":/resources/Defaults.plist"));
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    // One folder: no grouping.
    defaults.setObject(QString(), QStringLiteral("kPreferencesCurrentFolderSet_0"));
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
