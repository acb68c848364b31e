// Collections of the music model: how long writing one takes, how big it is on disk, and how long
// opening it and reading the first 100 albums' titles takes. Albums of 12 tracks with 3 roles
// each, and everything else CBSyntheticCollection writes.

#include "CBSyntheticCollection.h"
#include "model/CBMusicModel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Measures a store file in two ways: writing it whole, and opening it and reading from its start.
// Both benchmarks work on paths made from the album count alone, inside one temporary folder that
// lives until the program ends. The create benchmark leaves its file there, and the read benchmark
// takes it up or writes one itself, so either can run alone. Failures to open or write end the
// program, so the callers check nothing.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString storePath(int albums)
{
    return workDir().filePath(QStringLiteral("Music_%1_data").arg(albums));
}

qint64 sizeOnDisk(const QString& path)
{
    qint64 total = 0;
    // SQLite keeps recent writes and shared state in two companion files, so they count too. A
    // missing file has size 0 and adds nothing.
    for (const char* suffix : {"", "-wal", "-shm"})
        total += QFileInfo(path + QString::fromLatin1(suffix)).size();
    return total;
}

void removeStore(const QString& path)
{
    // The companions go with the main file, as a leftover write-ahead log must not meet a new
    // database of the same name.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

std::shared_ptr<CBPersistentStoreCoordinator> openStore(const QString& path)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(path, &error))
        qFatal("%s", qPrintable(error));
    return coordinator;
}

CBSyntheticCollectionResult writeCollection(int albums)
{
    const QString path = storePath(albums);
    removeStore(path);
    CBSyntheticCollectionOptions options;
    options.albums = albums;
    options.tracksPerAlbum = 12;
    options.rolesPerTrack = 3;
    CBSyntheticCollectionResult result;
    QString error;
    if (!CBSyntheticCollection::write(openStore(path), options, &result, &error))
        qFatal("%s", qPrintable(error));
    return result;
}

void BM_MusicCollectionCreate(benchmark::State& state)
{
    const int albums = int(state.range(0));
    CBSyntheticCollectionResult result;
    for (auto _ : state)
        result = writeCollection(albums); // the coordinator is gone when it returns: the file is complete
    const qint64 bytes = sizeOnDisk(storePath(albums));
    state.counters["objects"] = double(result.objects());
    state.counters["tracks"] = double(result.objectsPerEntity.value(QStringLiteral("Track")));
    state.counters["MB_on_disk"] = double(bytes) / 1e6;
    // Bytes spread over albums, tracks and roles together: 50,000,000 bytes for 5,000 albums give
    // 10,000.
    state.counters["bytes_per_album"] = double(bytes) / albums;
}
// One iteration, as each is a complete write. Real time also counts waiting for the disk, which
// CPU time leaves out.
BENCHMARK(BM_MusicCollectionCreate)->Arg(5000)->Arg(50000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MusicCollectionOpenAndReadFirstAlbums(benchmark::State& state)
{
    const int albums = int(state.range(0));
    // Writing a missing store happens before the loop, so it is not timed.
    if (!QFile::exists(storePath(albums)))
        writeCollection(albums);
    qint64 characters = 0;
    for (auto _ : state) {
        // A new coordinator and context in each iteration make opening part of the measured time
        // and keep objects of the last round out of it.
        auto coordinator = openStore(storePath(albums));
        CBManagedObjectContext context(coordinator);
        CBFetchRequest request(QStringLiteral("Album"));
        request.setFetchLimit(100);
        const QList<CBManagedObject*> first = context.executeFetchRequest(request);
        if (first.size() != 100)
            state.SkipWithError("fewer than 100 albums");
        for (CBManagedObject* album : first)
            characters += album->valueForKey(QStringLiteral("Title")).toString().size();
    }
    // Using the sum keeps the compiler from dropping the title reads.
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_MusicCollectionOpenAndReadFirstAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
