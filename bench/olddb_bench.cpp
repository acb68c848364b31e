// Converting the albums of a previous-generation collection file into an open collection.
//
//   BM_OldDbConversion: 5,000 made-up old albums (one disc of 12 tracks, an artist of 300, a
//     genre of 20, a label of 50, a musician credit of 100 with its instrument), built in memory
//     as the reader leaves them, converted one album a call into an empty collection opened as
//     the program opens one. Argument 1: as the conversion window does, a save after every few
//     albums, none waiting for the disk, and the closing save; argument 0: the one closing save
//     alone, as the window did before. Counters: ms_per_album (conversion and saves along the run,
//     beyond decoding), worst_album_ms (the longest album), worst_save_ms (the longest save along
//     the run; each is a turn of the main loop), save_ms (the closing save and sync),
//     albums_per_s, peak_rss_mb.
//   BM_OldDbDecode: the same albums written as a whole file by the tests' writer, then read back
//     by the reader (the decoding the conversion comes after). Counters: ms_per_album, file_mb.
//
// Goals: at most 2 ms an album beyond decoding; the main loop never late by more than 100 ms.
//
//   ninja -C <build> olddb_bench && taskset -c 6,7 <build>/bench/olddb_bench

#include "CBBenchMain.h"
#include "CBBenchPackages.h"
#include "CBOldArchiveWriter.h"
#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseConversion.h"
#include "olddb/CBOldRecords.h"
#include "store/CBManagedObjectContext.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kOldDbBenchAlbums = 5000;
constexpr int kOldDbBenchTracks = 12;

std::shared_ptr<CBOldDatabase> oldDbBenchRoot()
{
    QList<std::shared_ptr<CBOldLookupItem>> artists, genres, labels, musicians, instruments;
    for (int i = 0; i < 300; ++i)
        artists.append(std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Artist %1").arg(i)));
    for (int i = 0; i < 20; ++i)
        genres.append(std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Genre %1").arg(i)));
    for (int i = 0; i < 50; ++i)
        labels.append(std::make_shared<CBOldURLLookupItem>(0, QStringLiteral("Label %1").arg(i)));
    for (int i = 0; i < 100; ++i)
        musicians.append(std::make_shared<CBOldMusicianLookupItem>(0, QStringLiteral("Musician %1").arg(i)));
    for (int i = 0; i < 10; ++i)
        instruments.append(std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Instrument %1").arg(i)));

    auto root = std::make_shared<CBOldDatabase>();
    for (int a = 0; a < kOldDbBenchAlbums; ++a) {
        auto album = std::make_shared<CBOldAlbum>(0);
        album->mTitle = QStringLiteral("Old Album %1").arg(a);
        album->index = uint32_t(a + 1);
        album->mInCollection = 1;
        album->mRating = 7;
        album->mConnectHash = QStringLiteral("bench-%1").arg(a);
        album->mArtists = {artists.at(a % artists.size())};
        album->mGenres = {genres.at(a % genres.size())};
        album->mLabel = labels.at(a % labels.size());
        album->mMusicians = {std::make_shared<CBOldCreditItemMusician>(musicians.at(a % musicians.size()),
                                                                       instruments.at(a % instruments.size()))};
        auto disc = std::make_shared<CBOldDisc>(0);
        disc->mCddbTocString = QStringLiteral("1 12 150 20000 40000 60000 80000 100000 120000 140000 160000 180000 200000 220000 240000");
        QList<std::shared_ptr<CBOldMusicItem>> tracks;
        for (int t = 0; t < kOldDbBenchTracks; ++t) {
            auto track = std::make_shared<CBOldTrack>(0);
            track->mTitle = QStringLiteral("Track %1").arg(t + 1);
            track->mLength = uint32_t(180 + t);
            tracks.append(track);
        }
        disc->setMItems(tracks);
        album->setMItems({disc});
        root->rootObjects.append(album);
    }
    return root;
}

double oldDbBenchPeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_OldDbConversion(benchmark::State& state)
{
    const std::shared_ptr<CBOldDatabase> root = oldDbBenchRoot();
    double convertMs = 0, saveMs = 0, worstMs = 0, worstSaveMs = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString package = CBBenchPackages::writeEmptyPackage(
            CBBenchPackages::packageFolder() + QStringLiteral("/OldDb%1.musiclib").arg(++run));
        CBDocument* document = CBBenchPackages::openAndWait(package);
        state.ResumeTiming();

        CBManagedObjectContext* context = document->managedObjectContext();
        const bool asTheWindow = state.range(0) != 0;
        if (asTheWindow)
            context->setDefersDiskSync(true);
        CBOldDatabaseConversion conversion(context);
        conversion.setOldDb(root);
        QElapsedTimer all;
        all.start();
        QString error;
        for (int i = 0; i < conversion.count(); ++i) {
            QElapsedTimer one;
            one.start();
            conversion.importAlbumAt(i, QStringLiteral("Album"));
            worstMs = std::max(worstMs, double(one.nsecsElapsed()) / 1e6);
            if (asTheWindow && conversion.saveIsDue()) {
                QElapsedTimer step;
                step.start();
                if (!conversion.saveConverted(&error))
                    qFatal("%s", qPrintable(error));
                worstSaveMs = std::max(worstSaveMs, double(step.nsecsElapsed()) / 1e6);
            }
        }
        convertMs += double(all.nsecsElapsed()) / 1e6;
        QElapsedTimer save;
        save.start();
        if (!context->save(&error))
            qFatal("%s", qPrintable(error));
        if (asTheWindow && !context->setDefersDiskSync(false, &error))
            qFatal("%s", qPrintable(error));
        saveMs += double(save.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        document->close();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["ms_per_album"] = convertMs / runs / kOldDbBenchAlbums;
    state.counters["worst_album_ms"] = worstMs;
    state.counters["save_ms"] = saveMs / runs;
    state.counters["worst_save_ms"] = worstSaveMs;
    state.counters["albums_per_s"] = kOldDbBenchAlbums / (convertMs / runs / 1000.0);
    state.counters["peak_rss_mb"] = oldDbBenchPeakRssMb();
}

void BM_OldDbDecode(benchmark::State& state)
{
    const std::shared_ptr<CBOldDatabase> root = oldDbBenchRoot();
    CBOldArchiveWriter writer;
    const QByteArray bytes = writer.archive(root->rootObjects);
    double decodeMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::shared_ptr<CBOldDatabase> read = CBOldDatabase::unarchiveOrThrow(bytes);
        decodeMs += double(timer.nsecsElapsed()) / 1e6;
        if (read->count() != kOldDbBenchAlbums)
            qFatal("read %d albums of %d", read->count(), kOldDbBenchAlbums);
    }
    state.counters["ms_per_album"] = decodeMs / double(state.iterations()) / kOldDbBenchAlbums;
    state.counters["file_mb"] = double(bytes.size()) / 1e6;
    state.counters["peak_rss_mb"] = oldDbBenchPeakRssMb();
}

BENCHMARK(BM_OldDbDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OldDbConversion)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()
    ->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir defaults;
    return CBRunCollectionBenchmarks(argc, argv, defaults.filePath(QStringLiteral("defaults.plist")), [] {});
}
