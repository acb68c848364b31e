// The object store against raw sqlite3 with prepared statements, on the same machine and the same
// kind of file (WAL, synchronous=FULL). Model: Album (Title, Tracks) and Track (Title, Album).
// The companion benchmarks use a Delegate (UniqueID) with a back-link to each of 50 owner
// entities, with the back-links stored by the owners' keys or, for comparison, on both sides.

#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <random>

namespace {

// One folder for the whole run, made on first use and deleted with its contents when the process
// ends normally. A store built by one benchmark can therefore be reused by later ones, but not by
// the next run.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Built once and shared by every coordinator, so the entity description BM_StoreFaultIn takes from
// here belongs to the model its store was opened with.
CBManagedObjectModelPtr benchModel()
{
    static CBManagedObjectModelPtr model = [] {
        auto m = std::make_shared<CBManagedObjectModel>(QStringLiteral("Bench 1"), 1);
        auto& album = m->addEntity(QStringLiteral("Album"));
        album.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
        // Tracks and Track.Album name each other as inverses, so renaming either one means
        // changing both declarations.
        album.addRelationship(QStringLiteral("Tracks"), QStringLiteral("Track"), QStringLiteral("Album"), true,
                              CBDeleteRule::Cascade);
        auto& track = m->addEntity(QStringLiteral("Track"));
        track.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
        track.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Tracks"), false);
        QString error;
        if (!m->validate(&error))
            qFatal("%s", qPrintable(error));
        return CBManagedObjectModelPtr(m);
    }();
    return model;
}

// In WAL mode SQLite keeps a log and an index beside the database, and a leftover log could be
// read as part of a new file of the same name. Removing a file that is not there does nothing, so
// the first pass needs no check.
void removeStore(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

// Creates the store when the path is new. A failure ends the process, so callers use the result
// unchecked.
std::shared_ptr<CBPersistentStoreCoordinator> openStore(const QString& path)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(benchModel());
    QString error;
    if (!coordinator->addPersistentStore(path, &error))
        qFatal("%s", qPrintable(error));
    return coordinator;
}

// A store of `albums` albums with `tracksPerAlbum` tracks each, made once per size.
QString storeWith(int albums, int tracksPerAlbum)
{
    // Both sizes are in the name, so store_50000_0 serves the fault-in and predicate benchmarks,
    // while store_5000_12 and store_50000_12 serve the opening ones.
    const QString path = workDir().filePath(QStringLiteral("store_%1_%2").arg(albums).arg(tracksPerAlbum));
    if (QFile::exists(path))
        return path;
    auto coordinator = openStore(path);
    CBManagedObjectContext context(coordinator);
    for (int a = 0; a < albums; ++a) {
        CBManagedObject* album = context.insertNewObject(QStringLiteral("Album"));
        album->setValueForKey(QStringLiteral("Album %1").arg(a), QStringLiteral("Title"));
        for (int t = 0; t < tracksPerAlbum; ++t) {
            CBManagedObject* track = context.insertNewObject(QStringLiteral("Track"));
            track->setValueForKey(QStringLiteral("Track %1.%2").arg(a).arg(t), QStringLiteral("Title"));
            track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
        }
        // Saves after albums 4999, 9999 and so on. With 12 tracks an album, a batch is 5,000 +
        // 60,000 = 65,000 objects, which bounds what the context holds. The save must come before
        // the reset, and no object pointer is used across it, as album and track are made anew in
        // each pass.
        if (a % 5000 == 4999) {
            context.save();
            context.reset();
        }
    }
    QString error;
    // Writes the remainder when the album count is not a multiple of 5,000.
    if (!context.save(&error))
        qFatal("%s", qPrintable(error));
    return path;
}

// The same data in a plain schema for raw sqlite3.
QString rawStoreWith(int albums)
{
    const QString path = workDir().filePath(QStringLiteral("raw_%1").arg(albums));
    if (QFile::exists(path))
        return path;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // BEGIN comes last because SQLite does not switch to WAL or change the synchronous level
    // inside a transaction. It puts all the inserts into one transaction; otherwise each row would
    // be committed and flushed by itself.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE albums (id INTEGER PRIMARY KEY, title TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO albums (id, title) VALUES (?, ?)", -1, &insert, nullptr);
    for (int a = 0; a < albums; ++a) {
        QByteArray title = QStringLiteral("Album %1").arg(a).toUtf8();
        // Ids run from 1 to albums, so "Album 0" has id 1 and "Album 25000" has id 25001.
        // BM_RawFaultIn draws its keys from this range and so finds a row for each.
        sqlite3_bind_int64(insert, 1, a + 1);
        // SQLITE_TRANSIENT makes SQLite copy the bytes. The binding outlasts this pass of the
        // loop, but title does not.
        sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // Must precede the close: sqlite3_close refuses a connection that still has an unfinalized
    // statement.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Keys from 1 to max, both ends included. The fixed seed gives the store and raw benchmarks the
// same sequence in every run. Keys can repeat: 10,000 draws from 50,000 give about 9,060 different
// ones.
std::vector<qint64> randomKeys(int count, int max)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<qint64> pick(1, max);
    std::vector<qint64> keys(static_cast<size_t>(count));
    for (qint64& k : keys)
        k = pick(random);
    return keys;
}

// ---------------------------------------------------------------------------------------------
// Inserting and saving 100,000 objects

void BM_StoreInsertAndSave(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString path = workDir().filePath(QStringLiteral("insert_store"));
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass begins with an empty store, and removing and creating the files happens while
        // the clock is stopped.
        removeStore(path);
        auto coordinator = openStore(path);
        state.ResumeTiming();
        // Made after the clock resumes, so the time covers the context's creation, the inserts and
        // the save.
        CBManagedObjectContext context(coordinator);
        for (int i = 0; i < count; ++i)
            context.insertNewObject(QStringLiteral("Album"))->setValueForKey(QStringLiteral("Album %1").arg(i), QStringLiteral("Title"));
        if (!context.save())
            state.SkipWithError("save failed");
        // The objects are let go with the clock stopped, so releasing 100,000 of them does not
        // count as inserting or saving.
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreInsertAndSave)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RawInsertAndSave(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString path = workDir().filePath(QStringLiteral("insert_raw"));
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                         "CREATE TABLE albums (id INTEGER PRIMARY KEY, ent INTEGER, ver INTEGER, title TEXT)",
                     nullptr, nullptr, nullptr);
        // The file and table are ready before the clock starts, as on the store's side. Preparing
        // the statement is timed.
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO albums (id, ent, ver, title) VALUES (?, 1, 1, ?)", -1, &insert, nullptr);
        // One transaction for all rows, so the flush that synchronous=FULL demands is paid once at
        // COMMIT and not once a row. IMMEDIATE takes the write lock here instead of at the first
        // insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            // The title is built inside the timed loop because BM_StoreInsertAndSave does so too;
            // the cost of formatting falls on both.
            QString title = QStringLiteral("Album %1").arg(i);
            sqlite3_bind_int64(insert, 1, i + 1);
            // The length is in bytes, two for each UTF-16 unit: "Album 99999" has 11 units and is
            // bound as 22 bytes.
            sqlite3_bind_text16(insert, 2, title.utf16(), int(title.size() * 2), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A statement must be reset before it can be bound and run again. The old bindings
            // survive the reset, but both are overwritten in the next pass.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        // Closing the last connection to a WAL database copies the log back into the main file,
        // which is kept out of the time.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RawInsertAndSave)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Faulting in 10,000 objects by identifier

void BM_StoreFaultIn(benchmark::State& state)
{
    const QString path = storeWith(50000, 0);
    auto coordinator = openStore(path);
    const CBEntityDescription* album = benchModel()->entityNamed(QStringLiteral("Album"));
    const std::vector<qint64> keys = randomKeys(10000, 50000);
    qint64 characters = 0;
    for (auto _ : state) {
        // A new context for each pass, so that objects loaded by the pass before are not still at
        // hand.
        CBManagedObjectContext context(coordinator);
        for (qint64 key : keys) {
            // The identifier is put together from entity, key and store without a query, so the
            // keys drawn must be ones the store gave its albums. Reading Title is what calls for
            // the row's data.
            CBManagedObject* o = context.objectWithID(CBManagedObjectID(album, key, coordinator->storeIdentifier()));
            characters += o->valueForKey(QStringLiteral("Title")).toString().size();
        }
    }
    // Keeps the sum in use, so the compiler cannot drop the reads that feed it.
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * qint64(keys.size()));
}
BENCHMARK(BM_StoreFaultIn)->Unit(benchmark::kMillisecond);

void BM_RawFaultIn(benchmark::State& state)
{
    const QString path = rawStoreWith(50000);
    const std::vector<qint64> keys = randomKeys(10000, 50000);
    qint64 characters = 0;
    for (auto _ : state) {
        // Opened anew in each pass, so the connection's page cache starts empty. Without
        // SQLITE_OPEN_CREATE a missing file is an error and not a new, empty database.
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT title FROM albums WHERE id = ?", -1, &select, nullptr);
        for (qint64 key : keys) {
            sqlite3_bind_int64(select, 1, key);
            if (sqlite3_step(select) == SQLITE_ROW) {
                // The text is stored as UTF-8 and converted by the 16-bit calls. The byte count
                // halved is the number of units: "Album 41" gives 16 / 2 = 8. QString copies the
                // text, which has to happen before the reset makes SQLite's pointer invalid.
                QString title(reinterpret_cast<const QChar*>(sqlite3_column_text16(select, 0)),
                              sqlite3_column_bytes16(select, 0) / 2);
                characters += title.size();
            }
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * qint64(keys.size()));
}
BENCHMARK(BM_RawFaultIn)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// A predicate fetch over 50,000 objects: one the store answers in SQL, one it evaluates in memory
// (MATCHES) and one CONTAINS[cd], in SQL through the store's text function

void storeFetch(benchmark::State& state, const QString& format)
{
    // Store, request and predicate are prepared once outside the loop, so parsing the format is
    // not timed; each pass runs the fetch in a fresh context.
    auto coordinator = openStore(storeWith(50000, 0));
    CBFetchRequest request(QStringLiteral("Album"));
    request.setPredicate(CBPredicate::predicateWithFormat(format));
    qint64 found = 0;
    for (auto _ : state) {
        CBManagedObjectContext context(coordinator);
        found += context.executeFetchRequest(request).size();
    }
    // The total over all passes divided by their number, so the counter is the matches of one
    // fetch however often the loop ran. It should equal that of the raw counterpart.
    state.counters["matches"] = double(found) / double(state.iterations());
}

// The statement must return the title as its second column, since the loop reads column 1. Each
// title is copied into a QString, so the cost of handing over the text is included.
void rawFetch(benchmark::State& state, const char* sql)
{
    const QString path = rawStoreWith(50000);
    qint64 found = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            QString title(reinterpret_cast<const QChar*>(sqlite3_column_text16(select, 1)), sqlite3_column_bytes16(select, 1) / 2);
            found += !title.isEmpty();
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    state.counters["matches"] = double(found) / double(state.iterations());
}

void BM_StoreFetchTranslated(benchmark::State& state)
{
    // Both titles exist among "Album 0" to "Album 49999", so each fetch finds 2.
    storeFetch(state, QStringLiteral("Title == 'Album 25000' OR Title == 'Album 49999'"));
}
BENCHMARK(BM_StoreFetchTranslated)->Unit(benchmark::kMillisecond);

void BM_RawFetchTranslated(benchmark::State& state)
{
    // The raw table has no index on title, so SQLite reads all 50,000 rows to find the two.
    rawFetch(state, "SELECT id, title FROM albums WHERE title = 'Album 25000' OR title = 'Album 49999'");
}
BENCHMARK(BM_RawFetchTranslated)->Unit(benchmark::kMillisecond);

void BM_StoreFetchInMemory(benchmark::State& state)
{
    // MATCHES must cover the whole string, hence the .* on both sides. Of the numbers 0 to 49999,
    // 95 contain 999: 50 end in it, 50 have it just before the last digit, and the 5 ending in
    // 9999 are in both groups.
    storeFetch(state, QStringLiteral("Title MATCHES '.*999.*'"));
}
BENCHMARK(BM_StoreFetchInMemory)->Unit(benchmark::kMillisecond);

// The text operators go to SQL through the store's folding function.
void BM_StoreFetchContains(benchmark::State& state)
{
    // Digits have neither case nor accents, so [cd] changes the work done but not the result: the
    // same 95 titles as the MATCHES fetch.
    storeFetch(state, QStringLiteral("Title CONTAINS[cd] '999'"));
}
BENCHMARK(BM_StoreFetchContains)->Unit(benchmark::kMillisecond);

void BM_RawFetchInMemory(benchmark::State& state)
{
    // A plain substring search selects the same 95 rows as both the MATCHES and the CONTAINS
    // fetch, so it serves as the raw figure for either.
    rawFetch(state, "SELECT id, title FROM albums WHERE instr(title, '999') > 0");
}
BENCHMARK(BM_RawFetchInMemory)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Opening a store and reading the first 100 albums' titles: 50,000 albums with 600,000 tracks
// against a tenth of that, to show that opening does not depend on the size.

void BM_StoreOpenAndReadFirstAlbums(benchmark::State& state)
{
    const int albums = int(state.range(0));
    // The store is built before the loop, so only opening and reading are timed: 5,000 albums
    // bring 60,000 tracks, 50,000 bring 600,000.
    const QString path = storeWith(albums, 12);
    qint64 characters = 0;
    for (auto _ : state) {
        // Coordinator and context both end with the pass, so the next one opens the store again.
        auto coordinator = openStore(path);
        CBManagedObjectContext context(coordinator);
        CBFetchRequest request(QStringLiteral("Album"));
        request.setFetchLimit(100);
        for (CBManagedObject* album : context.executeFetchRequest(request))
            characters += album->valueForKey(QStringLiteral("Title")).toString().size();
    }
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_StoreOpenAndReadFirstAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_RawOpenAndReadFirstAlbums(benchmark::State& state)
{
    const QString path = rawStoreWith(int(state.range(0)));
    qint64 characters = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* select = nullptr;
        // Ordering by the primary key follows the table's own order and needs no sort, so LIMIT
        // stops the read after 100 rows whatever the table's size.
        sqlite3_prepare_v2(db, "SELECT id, title FROM albums ORDER BY id LIMIT 100", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            characters += sqlite3_column_bytes16(select, 1) / 2;
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_RawOpenAndReadFirstAlbums)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// A companion with 50 back-links: 10,000 albums (Owner0) each with its delegate.

constexpr int kOwnerKinds = 50;
// Also the item count reported by BM_StoreCompanionLoad, and it must not fall below the 1,000
// delegates that BM_StoreCompanionReadOwner fetches.
constexpr int kCompanions = 10000;

// Gives one of two models that differ only in the flag on the delegate's back-links. Both are
// built at the first call, whichever is asked for, and kept for the whole run.
CBManagedObjectModelPtr companionModel(bool byInverse)
{
    auto make = [](bool flagged) {
        auto m = std::make_shared<CBManagedObjectModel>(QStringLiteral("Companions 1"), 1);
        // This reference is still used after the 50 addEntity calls below, so it relies on
        // addEntity leaving earlier references valid.
        auto& delegate = m->addEntity(QStringLiteral("Delegate"));
        delegate.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::String);
        for (int i = 0; i < kOwnerKinds; ++i) {
            const QString owner = QStringLiteral("Owner%1").arg(i);
            auto& e = m->addEntity(owner);
            e.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
            e.addRelationship(QStringLiteral("Delegate"), QStringLiteral("Delegate"), owner, false, CBDeleteRule::Cascade);
            // The back-link bears its owner's name, so Owner7.Delegate and Delegate.Owner7 are
            // inverses. Only this side carries the flag; the owner's side is declared alike in
            // both models.
            delegate.addRelationship(owner, owner, QStringLiteral("Delegate"), false).setStoredByInverse(flagged);
        }
        QString error;
        if (!m->validate(&error))
            qFatal("%s", qPrintable(error));
        return CBManagedObjectModelPtr(m);
    };
    static CBManagedObjectModelPtr models[2] = {make(false), make(true)};
    return models[byInverse ? 1 : 0];
}

std::shared_ptr<CBPersistentStoreCoordinator> companionStore(bool byInverse)
{
    // The flag becomes 0 or 1 in the name, giving each model a file of its own.
    const QString path = workDir().filePath(QStringLiteral("companions_%1").arg(byInverse));
    // Has to be asked before addPersistentStore, which creates the file; asked afterwards, it
    // would always be true and the store would stay empty.
    const bool exists = QFile::exists(path);
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(companionModel(byInverse));
    QString error;
    if (!coordinator->addPersistentStore(path, &error))
        qFatal("%s", qPrintable(error));
    if (!exists) {
        CBManagedObjectContext context(coordinator);
        for (int i = 0; i < kCompanions; ++i) {
            // Only Owner0 gets objects, so each delegate has one back-link set and 49 empty.
            CBManagedObject* album = context.insertNewObject(QStringLiteral("Owner0"));
            album->setValueForKey(QStringLiteral("Album %1").arg(i), QStringLiteral("Title"));
            CBManagedObject* delegate = context.insertNewObject(QStringLiteral("Delegate"));
            delegate->setValueForKey(QStringLiteral("ID %1").arg(i), QStringLiteral("UniqueID"));
            album->setValueForKey(CBVariant(delegate), QStringLiteral("Delegate"));
        }
        if (!context.save(&error))
            qFatal("%s", qPrintable(error));
    }
    return coordinator;
}

// Fetches every delegate whole and reads its identifier; reports the heap each loaded one takes.
void BM_StoreCompanionLoad(benchmark::State& state)
{
    auto coordinator = companionStore(state.range(0) != 0);
    double bytes = 0;
    for (auto _ : state) {
        CBManagedObjectContext context(coordinator);
        // Read after the context is made, so the context's own starting size is left out of the
        // figure.
        const size_t before = mallinfo2().uordblks;
        QList<CBManagedObject*> delegates = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Delegate")));
        qint64 characters = 0;
        for (CBManagedObject* d : std::as_const(delegates))
            characters += d->valueForKey(QStringLiteral("UniqueID")).toString().size();
        // Taken while the delegates are still loaded and after their identifiers were read. The
        // growth is shared out over them: 20,000,000 bytes over 10,000 delegates would be 2,000
        // each. The counter keeps the last pass's value.
        bytes = double(mallinfo2().uordblks - before) / double(delegates.size());
        benchmark::DoNotOptimize(characters);
    }
    state.counters["heap bytes per delegate"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCompanions);
}
BENCHMARK(BM_StoreCompanionLoad)->Arg(0)->Arg(1)->ArgName("byInverse")->Unit(benchmark::kMillisecond);

// Reads the owner's title of 1,000 delegates from the delegate's side, the owners not loaded before.
void BM_StoreCompanionReadOwner(benchmark::State& state)
{
    auto coordinator = companionStore(state.range(0) != 0);
    CBFetchRequest request(QStringLiteral("Delegate"));
    request.setFetchLimit(1000);
    qint64 found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Fetching the delegates is not timed, and the new context has no owners loaded yet, so
        // the time is that of following the link and reading the title.
        CBManagedObjectContext context(coordinator);
        QList<CBManagedObject*> delegates = context.executeFetchRequest(request);
        state.ResumeTiming();
        // Each delegate has an Owner0 with a title, so "found" should be 1,000 a pass; less means
        // back-links that did not lead to their owner.
        for (CBManagedObject* d : std::as_const(delegates))
            found += !d->valueForKeyPath(QStringLiteral("Owner0.Title")).toString().isEmpty();
    }
    state.counters["found"] = double(found) / double(state.iterations());
    // The 1,000 here repeats the fetch limit above, and the two must change together.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StoreCompanionReadOwner)->Arg(0)->Arg(1)->ArgName("byInverse")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Exists before the first benchmark and outlasts the last. The stores' folder is a static made
    // on first use, so it is removed only after main has returned.
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
