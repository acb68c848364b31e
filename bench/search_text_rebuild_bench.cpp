// The one-time rebuild of the search texts: a collection whose preferences lack
// kCheckForOldSearchStrings (as after an upgrade) opened as the program opens it, until it has
// finished opening, at 5,000 and 50,000 albums (12 tracks each, every level holding a stored text
// as older versions kept them). The time per album (items_per_second) must not fall with the
// collection's size. For comparison, the same store opened with its texts marked current.
// Each run starts from a copy of the made-up store; the copy and closing are not timed.

#include "CBBenchPackages.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <benchmark/benchmark.h>

namespace {

using namespace CBBenchPackages;

// The made-up store of `albums` albums as written, never opened by the program (kept in
// ARCHIVIST_BENCH_DIR when set).
QString pristineStoreFolder(int albums)
{
    static QHash<int, QString> made;
    if (made.contains(albums))
        return made.value(albums);
    const QString folder = packageFolder() + QStringLiteral("/Search texts %1").arg(albums);
    if (!QFileInfo::exists(folder + QStringLiteral("/written"))) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(folder, options);
        QFile mark(folder + QStringLiteral("/written"));
        if (!mark.open(QIODevice::WriteOnly))
            qFatal("cannot mark %s", qPrintable(folder));
    }
    made.insert(albums, folder);
    return folder;
}

// A package holding a fresh copy of that store, with preferences that have the texts rebuilt or not.
QString copyPackage(int albums, bool textsCurrent)
{
    const QString source = pristineStoreFolder(albums);
    const QString package = workDir().filePath(QStringLiteral("Open %1.qdbx").arg(albums));
    QDir(package).removeRecursively();
    QDir().mkpath(package);
    for (const QString& name : QDir(source).entryList({QStringLiteral("Music_data*")}, QDir::Files))
        if (!QFile::copy(source + QLatin1Char('/') + name, package + QLatin1Char('/') + name))
            qFatal("cannot copy %s", qPrintable(name));
    QVariantMap preferences;
    if (textsCurrent)
        preferences.insert(kCheckForOldSearchStrings, true);
    if (!CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), preferences))
        qFatal("cannot write the preferences of %s", qPrintable(package));
    return package;
}

void openCopy(benchmark::State& state, bool textsCurrent)
{
    const int albums = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QString package = copyPackage(albums, textsCurrent);
        state.ResumeTiming();
        CBDocument* document = openAndWait(package);
        state.PauseTiming();
        if (!textsCurrent && !document->preferenceForKey(kCheckForOldSearchStrings).toBool())
            state.SkipWithError("the search texts were not marked rebuilt");
        document->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * albums);
}

void BM_OpenRebuildingSearchTexts(benchmark::State& state)
{
    openCopy(state, false);
}
BENCHMARK(BM_OpenRebuildingSearchTexts)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenWithSearchTextsCurrent(benchmark::State& state)
{
    openCopy(state, true);
}
BENCHMARK(BM_OpenWithSearchTextsCurrent)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The per-album path the rebuild took before, all in the document's context (still what it does
// when that context holds unsaved changes): for comparison, at the smaller size only.
void BM_RebuildInDocumentContext(benchmark::State& state)
{
    const int albums = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CBDocument* document = openAndWait(copyPackage(albums, true));
        state.ResumeTiming();
        document->emptyAllSearchStrings();
        document->generateSearchStrings();
        state.PauseTiming();
        document->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * albums);
}
BENCHMARK(BM_RebuildInDocumentContext)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
