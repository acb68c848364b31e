// Reading a search reply of 300 matches into results while a collection is open: the reply is
// unzipped as it comes from the music database, parsed, every match read through the XML-parsing
// rows, and every result asks whether the collection already holds its album. Once over a made-up
// collection of 50,000 albums (CBSyntheticCollection), once over an empty one: the goal is at most
// 100 µs per result and the large collection within 1.3× of the empty one.

#include "CBBenchPackages.h"
#include "foundation/CBStringEncodings.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

using namespace CBBenchPackages;

constexpr int kMatches = 300;

CBMusicApplicationDelegate& delegate()
{
    static CBMusicApplicationDelegate* d = [] {
        auto* made = new CBMusicApplicationDelegate;
        made->registerMetadata();
        CBApplication::sharedApplication()->setDelegate(made);
        return made;
    }();
    return *d;
}

// The store of `albums` albums, opened once per run of the program (the one the other benchmarks
// keep, when ARCHIVIST_BENCH_STORES names a folder); 0 gives an empty store.
std::shared_ptr<CBPersistentStoreCoordinator> collection(int albums)
{
    static std::map<int, std::shared_ptr<CBPersistentStoreCoordinator>> opened;
    std::shared_ptr<CBPersistentStoreCoordinator>& store = opened[albums];
    if (store)
        return store;
    if (albums) {
        store = keptStore(albums);
    } else {
        store = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!store->addPersistentStore(workDir().filePath(QStringLiteral("Music_empty_data")), &error))
            qFatal("%s", qPrintable(error));
    }
    return store;
}

// The zipped reply, as the server sends it; the album IDs span the synthetic collection's range,
// so some results are in the collection.
QString zippedReply()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo>");
    for (int i = 0; i < kMatches; ++i)
        xml += QStringLiteral("<match><artist>Artist %1</artist><title>Album number %1</title><upc>0746463%2</upc>"
                              "<album_id>%3</album_id><disc_id>D%3-1</disc_id><trackcount>12</trackcount>"
                              "<covers>both</covers><format>CD</format><source>db</source><labelnumber>CAT %1</labelnumber></match>")
                   .arg(i)
                   .arg(10000 + i)
                   .arg(100000 + i * 3000);
    xml += QLatin1String("</musicinfo>");
    return *CBString::zippedString(xml);
}

void BM_ReadSearchReply(benchmark::State& state)
{
    const int albums = int(state.range(0));
    delegate();
    std::shared_ptr<CBPersistentStoreCoordinator> store = collection(albums);
    CBManagedObjectContext context(store);
    delegate().setMainDocumentContext(&context);
    const QString reply = zippedReply();
    int known = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const QByteArray xml = CBString::unzippedString(reply)->toUtf8();
        const CBSearchResult::Results results = CBSearchResultMusic::searchResultsFromXML(xml, 7, nullptr);
        known = int(std::count_if(results.begin(), results.end(), [](const auto& r) { return r->existsInDatabase; }));
        benchmark::DoNotOptimize(results.data());
    }
    delegate().setMainDocumentContext(nullptr);
    state.SetItemsProcessed(state.iterations() * kMatches);
    state.counters["results_in_collection"] = known;
    state.counters["us_per_result"] = double(clock.nsecsElapsed()) / 1000.0 / double(state.iterations() * kMatches);
}
BENCHMARK(BM_ReadSearchReply)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBUserDefaults::setStandardFilePath(workDir().filePath(QStringLiteral("preferences.plist")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
