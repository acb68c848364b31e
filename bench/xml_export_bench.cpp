// The XML collection export of 5,000 and 50,000 made-up albums (12 tracks, 3 roles per track)
// through the engine, as the window runs it, into a file of the run's temporary folder; and the
// same through the export window itself on the open collection (its button, progress sheet and
// closing alert; the collection's package is kept in ARCHIVIST_BENCH_DIR when that is set). Anchor
// in the same run: the same albums' XML read from the model alone, album by album (one context, no
// file, no thread). The export should take at most 0.6 ms an album; peak_rss_mb is the process's
// peak so far, so compare peaks one size per process (--benchmark_filter='/5000/', then '/50000/').

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBXMLBenchExport.h"
#include "formatwindows/CBXMLExportWindowController.h"
#include "foundation/CBCollectible.h"
#include "platform/CBModalRunner.h"
#include "shell/CBWindowController.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

namespace {

using namespace CBBenchPackages;

QHash<int, std::shared_ptr<CBPersistentStoreCoordinator>>& xmlExportBenchStores()
{
    static QHash<int, std::shared_ptr<CBPersistentStoreCoordinator>> stores;
    return stores;
}

std::shared_ptr<CBPersistentStoreCoordinator> xmlExportBenchStore(int albums)
{
    QHash<int, std::shared_ptr<CBPersistentStoreCoordinator>>& stores = xmlExportBenchStores();
    if (!stores.contains(albums))
        stores.insert(albums, keptStore(albums));
    return stores.value(albums);
}

void BM_XMLExport(benchmark::State& state)
{
    const int albums = int(state.range(0));
    CBXMLBenchExportController controller;
    controller.coordinator = xmlExportBenchStore(albums);
    controller.takeAllAlbums();
    controller.file = workDir().filePath(QStringLiteral("export %1.xml").arg(albums));
    for (auto _ : state)
        controller.exportAll();
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["file_mb"] = double(QFileInfo(controller.file).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}
BENCHMARK(BM_XMLExport)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From the export button to the closing alert, as a person exports the whole collection.
void BM_XMLExportWindow(benchmark::State& state)
{
    const int albums = int(state.range(0));
    CBDocument* document = openAndWait(keptPackage(QStringLiteral("XMLExport%1.qdbx").arg(albums), albums));
    std::unique_ptr<CBWindowController> window =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLExportWindowController"));
    auto* exportWindow = dynamic_cast<CBXMLExportWindowController*>(window.get());
    if (!exportWindow)
        qFatal("no XML export window");
    exportWindow->setRootDocument(document);
    exportWindow->loadWindow();
    const QString file = workDir().filePath(QStringLiteral("window %1.xml").arg(albums));
    exportWindow->setExportFileName(file);
    CBModalRunner::shared().setScripted(true);
    for (auto _ : state) {
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        exportWindow->exportButtonClicked();
        while (exportWindow->xmlExport()->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (exportWindow->xmlExport()->operationsCompleted() != albums)
        qFatal("the window exported %d albums", exportWindow->xmlExport()->operationsCompleted());
    CBModalRunner::shared().setScripted(false);
    window.reset();
    document->close();
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["file_mb"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}
BENCHMARK(BM_XMLExportWindow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ModelAlbumXML(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const std::shared_ptr<CBPersistentStoreCoordinator> coordinator = xmlExportBenchStore(albums);
    qint64 bytes = 0;
    for (auto _ : state) {
        CBManagedObjectContext context(coordinator);
        for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
            auto* album = dynamic_cast<CBCollectible*>(object);
            album->loadFromUDFXML();
            QString text;
            album->exportXMLToString(text, false);
            bytes += text.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * albums);
    state.counters["peak_rss_mb"] = CBBenchPeakMegabytes();
}
BENCHMARK(BM_ModelAlbumXML)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")),
                                     [] { xmlExportBenchStores().clear(); });
}
