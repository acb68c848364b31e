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
#include <QDateTime>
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

// ---- Barcodes and adding ----
// One scanned code of an album in the collection, delivered: the store's barcode index finds it,
// whatever the collection's size (goal: under 50 ms at 50,000 albums). Then 300 online results
// added in a row, each first tested for a duplicate (id, artists and title, then barcode), the
// last one saving the collection: the time per result must not grow with the collection.

#include "foundation/CBCollectible.h"
#include "shell/CBOneShotTimer.h"
#include "shell/CBSearchResult.h"

namespace {

// The batch is delivered by the benchmark itself, not by a timer.
class CBIdleTimer final : public CBOneShotTimer
{
public:
    void start(double, std::function<void()>) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

class CBBenchSearch final : public CBAddSearch
{
public:
    void setIsAdded(bool added) override { m_added = added; }
    bool isAdded() const override { return m_added; }
    void setSearchDelegate(CBObject*) override {}

private:
    bool m_added = false;
};

// A result of one album with one disc of a single track, unlike any album of the collection.
class CBBenchResult final : public CBObject, public CBAddSearchResult
{
public:
    // The run's stamp keeps the albums of earlier runs, saved into the package, from being
    // duplicates (whose question would wait for an answer).
    explicit CBBenchResult(int serial)
        : m_id(QStringLiteral("bench-%1-%2").arg(runStamp()).arg(serial)),
          m_details{{QStringLiteral("title"), QStringLiteral("Bench Album %1-%2").arg(runStamp()).arg(serial)},
                    {QStringLiteral("artist"), QStringLiteral("Bench Artist")},
                    {QStringLiteral("barcode"), QStringLiteral("9%1%2").arg(runStamp() % 1000000, 6, 10, QChar(u'0'))
                                                    .arg(serial, 6, 10, QChar(u'0'))}}
    {
        m_source.queryType = 5;
        m_source.detailXML = QStringLiteral("<musicinfo><musiclist><music><bpalbumid>%1</bpalbumid><title>%2</title>"
                                            "<artists><artist><displayname>Bench Artist</displayname></artist></artists>"
                                            "<details><detail type=\"disc\"><details><detail type=\"track\"><title>One"
                                            "</title></detail></details></detail></details></music></musiclist></musicinfo>")
                                 .arg(m_id, m_details.value(QStringLiteral("title")).toString())
                                 .toUtf8();
    }
    CBAddSearch* theSearch() const override { return &m_search; }
    QVariantMap resultDetails() const override { return m_details; }
    QString tavID() const override { return m_id; }
    CBAddSearch* fetchResultSearch() const override { return nullptr; }
    void reloadOutlineViewCell() override {}
    void setExistsInDatabase(bool) override {}
    void setSearchDelegate(CBObject*) override {}
    void setDidAdd(bool) override {}
    void setDetailXML(const QByteArray&) override {}
    void setIsChecked(bool) override {}
    CBSearchResultSource searchResultSource() const override { return m_source; }

private:
    static qint64 runStamp()
    {
        static const qint64 stamp = QDateTime::currentSecsSinceEpoch();
        return stamp;
    }
    QString m_id;
    QVariantMap m_details;
    CBSearchResultSource m_source;
    mutable CBBenchSearch m_search;
};

void BM_BarcodeScannedAgainstAlbums(benchmark::State& state)
{
    CBOneShotTimer::setFactoryForTesting([] { return std::make_unique<CBIdleTimer>(); });
    CBDocument* document = openAndWait(package(int(state.range(0))));
    const QString code = document->allRootObjectsController()
                             ->objectAtArrangedObjectIndex(int(state.range(0) / 2))
                             ->valueForKey(QStringLiteral("UPC"))
                             .toString();
    for (auto _ : state) {
        document->receiveBarcodes({code});
        document->processBarcodes();
    }
    document->close();
    CBOneShotTimer::setFactoryForTesting({});
}
BENCHMARK(BM_BarcodeScannedAgainstAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A copy of the package to add into, in the run's temporary folder: the albums a run saves stay
// out of the kept package, which otherwise grew by 1,500 albums a run (the one named 5,000 had
// grown to 33,500 and was compared with 50,000).
QString scratchCopy(const QString& package)
{
    static int copies = 0;
    const QString copy = workDir().filePath(QStringLiteral("Adding %1.qdbx").arg(++copies));
    const QDir from(package);
    QDir().mkpath(copy);
    for (const QFileInfo& entry : from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            QDir().mkpath(copy + u'/' + entry.fileName());
            for (const QFileInfo& file : QDir(entry.filePath()).entryInfoList(QDir::Files))
                QFile::copy(file.filePath(), copy + u'/' + entry.fileName() + u'/' + file.fileName());
        } else if (!QFile::copy(entry.filePath(), copy + u'/' + entry.fileName())) {
            qFatal("could not copy %s", qPrintable(entry.filePath()));
        }
    }
    return copy;
}

void BM_AddResultsToAlbums(benchmark::State& state)
{
    CBDocument* document = openAndWait(scratchCopy(package(int(state.range(0)))));
    static int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CBBenchResult>> results;
        for (int i = 0; i < 300; ++i)
            results.push_back(std::make_unique<CBBenchResult>(++serial));
        CBDocument::setAddCounter(0);
        state.ResumeTiming();
        for (const std::unique_ptr<CBBenchResult>& result : results)
            document->addRootItemWithResultMain(result.get());
    }
    state.SetItemsProcessed(state.iterations() * 300);
    const QString copy = document->fileURL().toLocalFile();
    document->close();
    QDir(copy).removeRecursively();
}
BENCHMARK(BM_AddResultsToAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// ---- Renumbering ----
// Every album numbered again in the list's order once the sort-field choice is confirmed (the
// chooser is a stand-in answering OK at once), saved, and the tree and list reloaded. The numbers
// are cleared and saved untimed before each run, so that each run writes every album.

#include "platform/CBModalRunner.h"
#include "shell/CBWindowController.h"

namespace {

class CBFieldSelection : public CBWindowController
{
    CB_OBJECT(CBFieldSelection)
};

} // namespace

CB_REGISTER_CLASS(CBFieldSelection, CBWindowController)
{
    cls.addOperation(QStringLiteral("initWithType:andPrefPostFix:"), [](CBObject*, const QVariantList&) { return QVariant(); });
}

namespace {

void BM_RenumberAlbums(benchmark::State& state)
{
    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(true);
    CBDocument* document = openAndWait(package(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        for (CBCollectible* album : document->allRootObjects())
            album->setIndex(std::nullopt);
        document->trySave();
        runner.answerWindow([](QWidget*) { return 1; });
        state.ResumeTiming();
        document->showReAssingIndexEditor();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    document->close();
    runner.setScripted(false);
}
BENCHMARK(BM_RenumberAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
