// The settings windows' collection-wide work. Renaming a user field in the fields editor: its OK
// rewrites every album's user-field values (and its discs', headers', tracks'), then saves.
// Measured over made-up collections of 5,000 and 50,000 albums that gain one text field set on
// every album; per_album is the time of one OK divided by the albums, rewrite_ms and save_ms its
// two parts (the editor's sequence, the collection's save), peak_growth_MB how far the process's
// peak memory rose during the runs.
//
// Merging pick-list values in the pick-list manager: the two most used genres, and apart two
// popular artists, merged and saved, in a fresh copy of a made-up collection per run; per_use is
// the time divided by the uses the merged value moves. A value used about a tenth as often (scale
// 10) shows whether the time follows the uses.
//
// The loan manager's quick search: from the search timer firing to both tables loaded, with a
// search text and without, in made-up collections of 50,000 albums holding 2,000 or 10,000 loans
// (one track an album: the tables never read tracks); per_loan is that time divided by the loans.
//
// ARCHIVIST_BENCH_DIR keeps the packages between runs (writing 50,000 albums takes minutes).

#include "CBBenchPackages.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "edit/CBProxyLookupListItem.h"
#include "platform/CBModalRunner.h"
#include "settings/CBLoanManagerController.h"
#include "settings/CBLookupItemListChild.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsWindowController.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBMusicDocument.h"
#include "shell/CBOneShotTimer.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include "CBBenchMain.h"

namespace {

using namespace CBBenchPackages;

CBMusicApplicationDelegate* musicDelegate()
{
    return CBBenchMusicDelegate();
}

const QString kFieldName = QStringLiteral("Bench Note");

// The process's peak resident memory so far, in megabytes.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

std::shared_ptr<CBMusicDocument>& openDocument()
{
    static std::shared_ptr<CBMusicDocument> open;
    return open;
}

// The made-up collection of `albums` albums with the text field set on every album, open as the
// program opens one. One collection is open at a time.
std::shared_ptr<CBMusicDocument> collectionWithField(int albums)
{
    static int openAlbums = 0;
    std::shared_ptr<CBMusicDocument>& open = openDocument();
    if (open && openAlbums == albums)
        return open;
    if (open)
        open->close();
    open.reset();
    const QString package = QDir(packageFolder()).filePath(QStringLiteral("Fields_%1.musiclib").arg(albums));
    const bool fresh = !QFile::exists(package + QStringLiteral("/Music_data"));
    if (fresh) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(package, options);
        CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
    CBManagedObjectContext* context = document->managedObjectContext();
    CBDocumentState* state = CBDocumentState::of(context);
    if (!state->findUserDefinedFieldByFieldName(kFieldName)) {
        CBUserDefinedField* field = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), kFieldName,
                                                               CBUserDefinedField::TypeText, QStringLiteral("1"), 0, context);
        int n = 0;
        for (CBManagedObject* object : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
            auto* album = dynamic_cast<CBCollectible*>(object);
            album->addUserDefinedValueFromString(QStringLiteral("note %1").arg(n++), field);
            album->setUDFXML(true);
        }
        if (!document->saveDocument())
            qFatal("the collection with the field was not saved");
    }
    open = document;
    openAlbums = albums;
    return document;
}

void BM_RenameUserField(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const auto document = collectionWithField(albums);
    const double peakBefore = peakMegabytes();
    int round = 0;
    double rewriteMs = 0, saveMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBUserDefinedFieldsWindowController"));
        auto* editor = dynamic_cast<CBUserDefinedFieldsWindowController*>(made.get());
        editor->setRootDocument(document.get());
        editor->loadWindow();
        CBUserDefinedFieldDefinition* note = nullptr;
        for (CBUserDefinedFieldDefinition* definition : editor->userDefinedFields())
            if (definition->fieldName.startsWith(kFieldName))
                note = definition;
        if (!note) {
            state.SkipWithError("the field is missing");
            break;
        }
        editor->setObjectValue(QStringLiteral("%1 %2").arg(kFieldName).arg(++round),
                               CBUserDefinedFieldsWindowController::kNameColumn, note);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        editor->saveUserDefinedFields();
        rewriteMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        document->saveDocument();
        saveMs += clock.nsecsElapsed() / 1e6;
    }
    // Read before the count below, whose whole-collection scan is no part of a rename.
    state.counters["peak_growth_MB"] = peakMegabytes() - peakBefore;
    state.counters["albums"] = albums;
    state.counters["albums_rewritten"] = double(document->allRootObjectsController()->arrangedObjects().size());
    state.counters["per_album"] =
        benchmark::Counter(double(albums), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The editor's sequence and the collection's save, each per OK.
    state.counters["rewrite_ms"] = benchmark::Counter(rewriteMs, benchmark::Counter::kAvgIterations);
    state.counters["save_ms"] = benchmark::Counter(saveMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenameUserField)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Merging pick-list values ----

// A fresh copy of the made-up collection of `albums` albums, open as the program opens one.
std::shared_ptr<CBMusicDocument> mergeCopy(int albums)
{
    std::shared_ptr<CBMusicDocument>& open = openDocument();
    if (open)
        open->close();
    open.reset();
    const QString pristine = QDir(packageFolder()).filePath(QStringLiteral("Merge_%1.musiclib").arg(albums));
    if (!QFile::exists(pristine + QStringLiteral("/Music_data"))) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(pristine, options);
        CBPropertyList::writeFile(pristine + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    const QString copy = workDir().filePath(QStringLiteral("MergeCopy.musiclib"));
    QDir(copy).removeRecursively();
    QDir().mkpath(copy);
    for (const QString& name : QDir(pristine).entryList(QDir::Files))
        QFile::copy(QDir(pristine).filePath(name), QDir(copy).filePath(name));
    std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(copy);
    open = document;
    return document;
}

// Arguments: albums; 0 genres, 1 artists; 1 the second most used value merged into the most used,
// 10 a value used about a tenth as often.
void BM_MergePickListValues(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const QString list = state.range(1) == 0 ? QStringLiteral("Genre") : QStringLiteral("Artist");
    const bool tenth = state.range(2) == 10;
    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(true);
    double moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = mergeCopy(albums);
        CBUserDefaults::standardUserDefaults().setObject(list, QStringLiteral("kPreferencesLastOpenedEditLookup"));
        CBLookupItemListChild manager;
        manager.setRootDocument(document.get());
        manager.loadWindow();
        QList<std::pair<int, CBProxyLookupListItem*>> byUse;
        for (CBProxyLookupListItem* row : manager.arrangedRows())
            byUse.append({row->item()->valueForKey(QStringLiteral("used")).toInt(), row});
        std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (byUse.size() < 3) {
            state.SkipWithError("too few values");
            break;
        }
        auto source = byUse[1];
        if (tenth) {
            const int wanted = std::max(1, byUse[1].first / 10);
            for (const auto& candidate : byUse)
                if (candidate.second != byUse[0].second && std::abs(candidate.first - wanted) < std::abs(source.first - wanted))
                    source = candidate;
        }
        manager.selectRows({source.second, byUse[0].second});
        moved = source.first;
        runner.answerAlert(CBAlertFirstButtonReturn);
        state.ResumeTiming();
        manager.doMerge(byUse[0].second);
        runner.deliverPendingSheets();
        state.PauseTiming();
        if (manager.arrangedRows().size() != byUse.size() - 1)
            state.SkipWithError("the merge did not happen");
        manager.window()->close();
        state.ResumeTiming();
    }
    runner.setScripted(false);
    state.counters["moved_uses"] = moved;
    state.counters["per_use"] = benchmark::Counter(moved, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MergePickListValues)
    ->Args({5000, 0, 1})->Args({5000, 0, 10})->Args({5000, 1, 1})->Args({5000, 1, 10})
    ->Args({50000, 0, 1})->Args({50000, 0, 10})->Args({50000, 1, 1})->Args({50000, 1, 10})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The loan manager's quick search ----

// The quick search's timers, fired by the benchmark: the last one started is the one pending.
class BenchTimer final : public CBOneShotTimer
{
public:
    ~BenchTimer() override
    {
        if (last() == this)
            last() = nullptr;
    }
    void start(double, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        last() = this;
    }
    void stop() override { m_fire = {}; }
    bool isActive() const override { return bool(m_fire); }
    static BenchTimer*& last()
    {
        static BenchTimer* timer = nullptr;
        return timer;
    }
    // Fires the pending timer, if any.
    static void firePending()
    {
        if (BenchTimer* timer = last(); timer && timer->m_fire)
            std::exchange(timer->m_fire, {})();
    }

private:
    std::function<void()> m_fire;
};

std::shared_ptr<CBMusicDocument> loanCollection(int loans)
{
    static int openLoans = -1;
    std::shared_ptr<CBMusicDocument>& open = openDocument();
    if (open && openLoans == loans)
        return open;
    if (open)
        open->close();
    open.reset();
    const QString package = QDir(packageFolder()).filePath(QStringLiteral("Loans_50000_%1.musiclib").arg(loans));
    if (!QFile::exists(package + QStringLiteral("/Music_data"))) {
        CBSyntheticCollectionOptions options;
        options.albums = 50000;
        options.tracksPerAlbum = 1;
        options.rolesPerTrack = 1;
        options.loans = loans;
        writePackage(package, options);
        CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    open = CBBenchOpenCollection(package);
    openLoans = loans;
    return open;
}

// Arguments: loans in the collection; 1 with a search text (found in some loaners' e-mail
// addresses; "listed" counts the rows it gives), 0 without.
void BM_LoanManagerQuickSearch(benchmark::State& state)
{
    const int loans = int(state.range(0));
    const bool withText = state.range(1) == 1;
    const auto document = loanCollection(loans);
    CBOneShotTimer::setFactoryForTesting([] { return std::make_unique<BenchTimer>(); });
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBLoanManagerController"));
    auto* manager = dynamic_cast<CBLoanManagerController*>(made.get());
    manager->setRootDocument(document.get());
    manager->loadWindow();
    const QString text = QStringLiteral("loaner1");
    qsizetype listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Another text first, so the measured one is new and starts its timer.
        manager->setCurrentSearchString(withText ? QString() : text);
        BenchTimer::firePending();
        manager->setCurrentSearchString(withText ? text : QString());
        state.ResumeTiming();
        BenchTimer::firePending();
        state.PauseTiming();
        listed = manager->outstandingLoans().size() + manager->loanHistory().size();
        state.ResumeTiming();
    }
    made.reset();
    CBOneShotTimer::setFactoryForTesting({});
    state.counters["loans"] = loans;
    state.counters["listed"] = double(listed);
    state.counters["per_loan"] =
        benchmark::Counter(double(loans), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoanManagerQuickSearch)
    ->Args({2000, 0})->Args({2000, 1})->Args({10000, 0})->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")),
                                     [] { openDocument().reset(); });
}
