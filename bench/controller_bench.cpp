// The list controllers over 50,000 objects: arranging plain objects by sort descriptors, moving
// one after its sort key changed, and, in entity mode on a store of 50,000 albums, the first count
// (before the content is fetched) and opening to a first screen of 30 rows. Heap figures are
// what the step leaves allocated, per object.

#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBEntityArrayController.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sizes both the plain records and the album store, and divides the heap figures, so the figures
// stay per object when it changes.
constexpr int kObjects = 50000;

// Sorting and changing reach the two members by the key names registered at the end of the file. A
// key renamed there must also be renamed in kByYearAndTitle and in BM_RearrangeOneChange.
class BenchRecord : public CBObject
{
    CB_OBJECT(BenchRecord)
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    std::optional<int> year() const { return m_year; }
    void setYear(std::optional<int> year) { m_year = year; }

private:
    QString m_title;
    std::optional<int> m_year;
};

// Titles in random order with ties; one year in ten missing.
std::vector<std::unique_ptr<BenchRecord>> makeRecords()
{
    // The fixed seed gives the same records on every call, so the benchmarks and repeated runs
    // work on equal data.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<BenchRecord>> records;
    records.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        auto r = std::make_unique<BenchRecord>();
        // 50,000 draws over 25,000 numbers, "Album 0" to "Album 24999", so a title is shared by
        // two records on average.
        r->setTitle(QStringLiteral("Album %1").arg(random() % (kObjects / 2)));
        // A remainder of 0 leaves the year empty. Otherwise a further draw picks 1950 to 2019, so
        // a record uses two or three draws, and one more draw here would change all the records
        // after it.
        if (random() % 10)
            r->setYear(1950 + int(random() % 70));
        records.push_back(std::move(r));
    }
    return records;
}

// The list borrows its pointers: the vector must outlive any controller given the list. The
// benchmarks declare the records first, so they are destroyed last.
QList<CBObject*> listOf(const std::vector<std::unique_ptr<BenchRecord>>& records)
{
    QList<CBObject*> list;
    list.reserve(qsizetype(records.size()));
    for (const auto& r : records)
        list.append(r.get());
    return list;
}

// Title decides only between records of equal year.
const QList<CBSortDescriptor> kByYearAndTitle = {CBSortDescriptor(QStringLiteral("year")),
                                                 CBSortDescriptor(QStringLiteral("title"))};

// Content set, filtered by nothing, sorted by year then title; every object observed at both keys.
void BM_ArrangeSorted(benchmark::State& state)
{
    const auto records = makeRecords();
    const QList<CBObject*> list = listOf(records);
    double bytes = 0;
    for (auto _ : state) {
        // Bytes malloc has in use, read before the controller exists, so that the difference below
        // includes the controller itself.
        const size_t before = mallinfo2().uordblks;
        CBArrayController controller;
        // Set before the content, so the controller already has its sort when the 50,000 objects
        // arrive.
        controller.setOrder(CBOrderForSortDescriptors(kByYearAndTitle));
        controller.setContent(list);
        // Taken while the controller is still alive. Each pass overwrites the figure, so the
        // counter shows the last pass, not a mean.
        bytes = double(mallinfo2().uordblks - before) / kObjects;
        benchmark::DoNotOptimize(controller.arrangedObjects().first());
    }
    state.counters["heap bytes per object"] = bytes;
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ArrangeSorted)->Unit(benchmark::kMillisecond);

// The same without observing (no order): what the observation costs.
void BM_ArrangeUnsorted(benchmark::State& state)
{
    const auto records = makeRecords();
    const QList<CBObject*> list = listOf(records);
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        CBArrayController controller;
        controller.setContent(list);
        bytes = double(mallinfo2().uordblks - before) / kObjects;
        benchmark::DoNotOptimize(controller.arrangedObjects().first());
    }
    state.counters["heap bytes per object"] = bytes;
}
BENCHMARK(BM_ArrangeUnsorted)->Unit(benchmark::kMillisecond);

// One object's year changes: it moves to its new place, the selection with it.
void BM_RearrangeOneChange(benchmark::State& state)
{
    const auto records = makeRecords();
    // One controller serves all passes: each change starts from the arrangement the previous one
    // left, and the first sort is not timed.
    CBArrayController controller;
    controller.setOrder(CBOrderForSortDescriptors(kByYearAndTitle));
    controller.setContent(listOf(records));
    int i = 0;
    for (auto _ : state) {
        // i is already incremented when the year is computed below: the first pass takes record 0
        // and, with i = 1, gives it 1950 + 37 = 1987. After 50,000 passes it starts again at
        // record 0, with i = 50,001 and the year 2007, so the second round changes the years too.
        BenchRecord* r = records[size_t(i++ % kObjects)].get();
        controller.setSelectedObjects({r});
        // Goes through the key because setYear only assigns the member and tells no observer.
        r->setValueForKey(1950 + (i * 37) % 70, QStringLiteral("year"));
    }
}
BENCHMARK(BM_RearrangeOneChange)->Unit(benchmark::kMicrosecond);

// -- entity mode

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

CBManagedObjectModelPtr albumModel()
{
    static CBManagedObjectModelPtr model = [] {
        auto m = std::make_shared<CBManagedObjectModel>(QStringLiteral("Controller bench 1"), 1);
        auto& album = m->addEntity(QStringLiteral("Album"));
        // Title is the attribute both entity benchmarks sort by; Year has no index.
        album.addAttribute(QStringLiteral("Title"), CBAttributeType::String).setIndexed(true);
        album.addAttribute(QStringLiteral("Year"), CBAttributeType::Integer32);
        QString error;
        if (!m->validate(&error))
            qFatal("%s", qPrintable(error));
        return CBManagedObjectModelPtr(m);
    }();
    return model;
}

std::shared_ptr<CBPersistentStoreCoordinator> albumStore()
{
    // Filled once, on the first call, which the benchmarks make before their timed loops. The
    // initializer calls workDir() and albumModel(), so their statics are complete first and are
    // destroyed after the coordinator; the folder is therefore removed last.
    static std::shared_ptr<CBPersistentStoreCoordinator> coordinator = [] {
        auto c = std::make_shared<CBPersistentStoreCoordinator>(albumModel());
        QString error;
        if (!c->addPersistentStore(workDir().filePath(QStringLiteral("albums")), &error))
            qFatal("%s", qPrintable(error));
        // This context ends with the initializer, so the benchmarks share only the coordinator and
        // reach the albums through contexts of their own.
        CBManagedObjectContext context(c);
        const auto records = makeRecords();
        for (const auto& r : records) {
            CBManagedObject* album = context.insertNewObject(QStringLiteral("Album"));
            album->setValueForKey(r->title(), QStringLiteral("Title"));
            album->setValueForKey(CBToVariant(r->year()), QStringLiteral("Year"));
        }
        if (!context.save(&error))
            qFatal("%s", qPrintable(error));
        return c;
    }();
    return coordinator;
}

// The count of a controller nobody read from yet: one COUNT query, no rows.
void BM_EntityFirstCount(benchmark::State& state)
{
    auto coordinator = albumStore();
    for (auto _ : state) {
        // A new context and controller each pass, so no pass finds objects an earlier one fetched.
        // The controller holds a pointer to the context and, declared after it, is destroyed
        // first.
        CBManagedObjectContext context(coordinator);
        CBEntityArrayController controller;
        controller.setManagedObjectContext(&context);
        controller.setEntityName(QStringLiteral("Album"));
        controller.setSortDescriptors({CBSortDescriptor(QStringLiteral("Title"))});
        benchmark::DoNotOptimize(controller.arrangedObjectsCount());
    }
}
BENCHMARK(BM_EntityFirstCount)->Unit(benchmark::kMillisecond);

// A list over the controller shows its first 30 rows: content fetched as faults and sorted by the
// store, 30 rows read.
void BM_EntityOpenFirstScreen(benchmark::State& state)
{
    auto coordinator = albumStore();
    const QList<CBItemModelColumn> columns = {{QStringLiteral("Title"), {}, QStringLiteral("Title"), false},
                                              {QStringLiteral("Year"), {}, QStringLiteral("Year"), false}};
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        CBManagedObjectContext context(coordinator);
        CBEntityArrayController controller;
        controller.setManagedObjectContext(&context);
        controller.setEntityName(QStringLiteral("Album"));
        controller.setSortDescriptors({CBSortDescriptor(QStringLiteral("Title"))});
        // Declared after the controller it points to, so it goes before it.
        CBArrayItemModel model(&controller, columns);
        qint64 characters = model.rowCount();
        // Reads column 0, the title, only; the row count already in the sum keeps that call from
        // being dropped as well.
        for (int row = 0; row < 30; ++row)
            characters += model.index(row, 0).data().toString().size();
        // Divided by all 50,000 albums, although only 30 rows were read: it shows what opening the
        // list costs for each album in the store.
        bytes = double(mallinfo2().uordblks - before) / kObjects;
        benchmark::DoNotOptimize(characters);
    }
    state.counters["heap bytes per album"] = bytes;
}
BENCHMARK(BM_EntityOpenFirstScreen)->Unit(benchmark::kMillisecond);

} // namespace

CB_REGISTER_CLASS(BenchRecord, CBObject)
{
    // These names are what the sort descriptors and setValueForKey look up.
    cls.addKey(QStringLiteral("title"), &BenchRecord::title, &BenchRecord::setTitle);
    cls.addKey(QStringLiteral("year"), &BenchRecord::year, &BenchRecord::setYear);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
