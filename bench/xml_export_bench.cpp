// The XML collection export of 5,000 and 50,000 made-up albums (12 tracks, 3 roles per track)
// through the engine, as the window runs it, into a file of the run's temporary folder. Anchor in
// the same run: the same albums' XML read from the model alone (one context, no file, no thread).
// The export should take at most 3 times the anchor; peak_rss_mb is the process's peak so far, so
// compare peaks one size per process (--benchmark_filter='/5000/', then '/50000/').

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBXMLBenchExport.h"
#include "foundation/CBCollectible.h"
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
