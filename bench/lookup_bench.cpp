// Reading a search reply of 300 matches into results while a collection is open: the reply is
// unzipped as it comes from the music database, parsed, every match read through the XML-parsing
// rows, and every result asks whether the collection already holds its album. Once over a made-up
// collection of 50,000 albums (CBSyntheticCollection), once over an empty one: the goal is at most
// 100 µs per result and the large collection within 1.3× of the empty one. Below, the adding queue.

#include "CBBenchPackages.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddController.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <tuple>
#include <benchmark/benchmark.h>
#include <map>
#include <sqlite3.h>

namespace {

using namespace CBBenchPackages;

// Sets both how many matches the reply holds and the divisor of the per-result figures, so the two
// stay in step. It also fixes how far the album IDs reach: with 300 matches the last one is 100000
// + 299 * 3000 = 997000.
constexpr int kMatches = 300;

// The static initialiser runs on the first call only, so benchmarks also call this just for its
// side effect: after it, the metadata is registered and the application has its delegate. The
// object is never deleted and stays valid for the whole run.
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
    // For a size not asked for before, the map inserts a null pointer, which the next test takes
    // to mean "not opened yet". Since store is a reference into the map, the assignments below
    // fill the cache itself.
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
    // Each arg() call replaces every occurrence of the lowest marker left, so %1 and %3 can appear
    // several times. For i = 2 the match has artist "Artist 2", UPC 074646310002, album ID 106000
    // and disc ID D106000-1. Starting the UPC's tail at 10000 keeps it at five digits, so the code
    // always has twelve.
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

// Reads one prepared reply over and over against the store chosen by the argument. The context is
// made the delegate's main document context for the whole loop, because the results are looked up
// in the open collection while they are read.
void BM_ReadSearchReply(benchmark::State& state)
{
    const int albums = int(state.range(0));
    delegate();
    std::shared_ptr<CBPersistentStoreCoordinator> store = collection(albums);
    CBManagedObjectContext context(store);
    delegate().setMainDocumentContext(&context);
    // Built once, ahead of the clock, so that composing and zipping the XML is not counted; only
    // unzipping and reading are.
    const QString reply = zippedReply();
    int known = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const QByteArray xml = CBString::unzippedString(reply)->toUtf8();
        const CBSearchResult::Results results = CBSearchResultMusic::searchResultsFromXML(xml, 7, nullptr);
        // Counting is part of the timed work and reads the flag of each result. The number is
        // overwritten on each pass, not summed, as every pass reads the same reply against the
        // same store.
        known = int(std::count_if(results.begin(), results.end(), [](const auto& r) { return r->existsInDatabase; }));
        benchmark::DoNotOptimize(results.data());
    }
    // The delegate was given the address of a local context, so it must let go of it before this
    // function returns and the context is destroyed.
    delegate().setMainDocumentContext(nullptr);
    state.SetItemsProcessed(state.iterations() * kMatches);
    state.counters["results_in_collection"] = known;
    // Nanoseconds to microseconds, then shared among all results read: 10 passes taking 150 ms
    // give 150,000 µs over 3,000 results, or 50 µs each.
    state.counters["us_per_result"] = double(clock.nsecsElapsed()) / 1000.0 / double(state.iterations() * kMatches);
}
BENCHMARK(BM_ReadSearchReply)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

// ---- The adding queue ----
// 300 chosen results that hold their details already (2 discs of 6 tracks, artists, a composer, a
// credit and genres each; cover downloads off) added through CBAddController into a fresh
// collection, the save at the 300th add included (argument 1): the goal is at most 2 ms per album.
// Argument 0 hands the same results to the document directly, so the queue's own share shows.
// Beside it the same rows written by hand into a plain SQLite schema in one transaction, for the
// ratio.

constexpr int kQueued = 300;
// Used for the queued XML and for the hand-written rows alike, so both describe 300 * 2 * 6 =
// 3,600 tracks. The ratio between the two benchmarks means something only while they share these
// numbers.
constexpr int kDiscs = 2;
constexpr int kTracksPerDisc = 6;

// Wrapping at 97 makes albums share persons, so adding has to find existing ones as well as insert
// new ones. Queued album i uses numbers i to i + 3: album 0 brings four new names, each later one
// a single new name, and from album 94 on every name has been seen before.
QString personName(int n)
{
    return QStringLiteral("Person %1").arg(n % 97);
}

// The two genres of an album are 7 apart here and 5 apart in the update replies, so they never
// fall on the same name. In the queue all 23 names have appeared once album 15 is in, with genres
// 15 and 22.
QString genreName(int n)
{
    return QStringLiteral("Genre %1").arg(n % 23);
}

QByteArray queuedDetails(const QString& id, int i)
{
    // The padded number gives a twelve-digit UPC: for i = 42, "8" followed by 00000000042. The
    // year for it is 1950 + 42 = 1992, and it starts again at 1950 with i = 70. The last arg()
    // call takes five strings and fills %5 to %9 in one go.
    QString xml = QStringLiteral("<musicinfo><musiclist><music><bpalbumid>%1</bpalbumid><title>Queued Album %2</title>"
                                 "<upc>8%3</upc><releasedate><year>%4</year></releasedate>"
                                 "<genres><genre><displayname>%5</displayname></genre><genre><displayname>%6</displayname></genre></genres>"
                                 "<artists><artist><displayname>%7</displayname></artist><artist><displayname>%8</displayname></artist></artists>"
                                 "<composers><composer><displayname>%9</displayname></composer></composers>")
                      .arg(id)
                      .arg(i)
                      .arg(i, 11, 10, QChar(u'0'))
                      .arg(1950 + i % 70)
                      .arg(genreName(i), genreName(i + 7), personName(i), personName(i + 1), personName(i + 2));
    xml += QStringLiteral("<credits><credit><role id=\"dfProducer\">Producer</role><roleid>DFProducer</roleid>"
                          "<person><displayname>%1</displayname></person></credit></credits><details>")
               .arg(personName(i + 3));
    for (int d = 0; d < kDiscs; ++d) {
        // Disc and track numbers start at 1, while the loops count from 0. Lengths run from 120 to
        // 205 seconds, by the same formula as in the raw rows.
        xml += QStringLiteral("<detail type=\"disc\"><index>%1</index><title>Disc %1</title><details>").arg(d + 1);
        for (int t = 0; t < kTracksPerDisc; ++t)
            xml += QStringLiteral("<detail type=\"track\"><title>Track %1</title><position>%1</position>"
                                  "<lengthsecs>%2</lengthsecs></detail>")
                       .arg(t + 1)
                       .arg(120 + t * 17);
        xml += QLatin1String("</details></detail>");
    }
    xml += QLatin1String("</details></music></musiclist></musicinfo>");
    return xml.toUtf8();
}

// The add window as the benchmark needs it: the collection, no sheet (no person watches).
class CBBenchAddWindow final : public CBAddWindowHost
{
public:
    explicit CBBenchAddWindow(CBDocument* document) : m_document(document) {}
    QWidget* addWindowWidget() const override { return nullptr; }
    CBDocument* addDocument() const override { return m_document; }
    CBObject* currentController() const override { return nullptr; }
    void removeLastSearch(CBObject*) override {}
    bool addNextSearch() override { return false; }
    void closeAddWindow() override {}

private:
    // Not owned. The benchmark closes the document itself, after taking this host away from the
    // queue.
    CBDocument* m_document;
};

// Every pass prepares its own package, document, results and queue with the timer paused, then
// times only the adding. The time is taken twice: by the library for its report, and by a separate
// clock for ms_per_album.
void BM_AddQueueIntoFreshCollection(benchmark::State& state)
{
    delegate();
    // These are process-wide settings and stay in force for the benchmarks that follow. They are
    // set before any document is opened, and main() has pointed the standard defaults at a file in
    // the work folder.
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(0, kSearchPreferencesDownloadFrontCover);
    defaults.setObject(0, kSearchPreferencesDownloadBackCover);
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    // Static, so it goes on counting when the function is called again for the other argument.
    // Package names and album IDs therefore do not repeat within one run of the program.
    static int serial = 0;
    qint64 added = 0;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = workDir().filePath(QStringLiteral("Queue %1.qdbx").arg(++serial));
        // With no albums in the package, every root object counted at the end of the pass is one
        // that this pass added.
        CBSyntheticCollectionOptions empty;
        empty.albums = 0;
        writePackage(path, empty);
        CBDocument* document = openAndWait(path);
        // Owns the results, while the queue is handed plain pointers to them. It is declared
        // before the queue, so it is destroyed after it; keep that order, and the same goes for
        // the window.
        std::vector<std::unique_ptr<CBSearchResultMusic>> results;
        for (int i = 0; i < kQueued; ++i) {
            auto result = std::make_unique<CBSearchResultMusic>();
            const QString id = QStringLiteral("queued-%1-%2").arg(serial).arg(i);
            result->details().insert(QStringLiteral("title"), QStringLiteral("Queued Album %1").arg(i));
            result->setTavID(id);
            result->setDetailXML(queuedDetails(id, i));
            result->setQueryType(5);
            results.push_back(std::move(result));
        }
        CBBenchAddWindow window(document);
        CBAddController queue;
        queue.setHost(&window);
        for (const auto& result : results)
            queue.addToQueue(result.get());
        // The counter is static in CBDocument and would carry over from the previous pass.
        // Starting from 0 makes the save at the 300th add fall on the last result, inside the
        // timed part.
        CBDocument::setAddCounter(0);
        QElapsedTimer clock;
        clock.start();
        state.ResumeTiming();

        if (state.range(0)) {
            queue.startAdding();
            // The adding advances through the event loop, so events have to be processed here
            // until it is over. WaitForMoreEvents sleeps while nothing is pending, which keeps a
            // busy loop from taking processor time away from the work being measured.
            while (queue.isAdding())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            // The document's part alone: what the queue itself adds is the difference.
            for (const auto& result : results)
                document->addRootItemWithResultMain(result.get());
        }

        state.PauseTiming();
        nanoseconds += clock.nsecsElapsed();
        added += document->allRootObjects().size();
        // Through the host the queue can still reach the document, so the host goes first and the
        // document is closed after it.
        queue.setHost(nullptr);
        document->close();
        state.ResumeTiming();
    }
    // Three passes must give 900 albums. Otherwise an error is reported, since a time for fewer
    // albums would look better than it is.
    if (added != qint64(state.iterations()) * kQueued)
        state.SkipWithError("not every result became an album");
    state.SetItemsProcessed(state.iterations() * kQueued);
    // 900 albums in 1.8 s come to 1,800 ms / 900 = 2 ms per album, exactly the goal.
    state.counters["ms_per_album"] = double(nanoseconds) / 1e6 / double(state.iterations() * kQueued);
}
BENCHMARK(BM_AddQueueIntoFreshCollection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same albums written by hand: album, discs, tracks, persons and genres found or inserted by
// name, their links, one transaction committed at the end.
void BM_AddRawSQLiteRows(benchmark::State& state)
{
    // Gives every pass a new file. On a database that already has these tables CREATE TABLE would
    // fail, and that ends the program.
    static int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray file = workDir().filePath(QStringLiteral("raw-%1.sqlite").arg(++serial)).toUtf8();
        sqlite3* db = nullptr;
        if (sqlite3_open(file.constData(), &db) != SQLITE_OK)
            qFatal("raw store: %s", sqlite3_errmsg(db));
        // UNIQUE on the person and genre names also creates the index that the lookups by name
        // use. The two album indexes have to be maintained on every album insert, which makes the
        // comparison less one-sided than bare tables would.
        const char* schema =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE album(pk INTEGER PRIMARY KEY, title TEXT, upc TEXT, tavid TEXT, year INTEGER);"
            "CREATE INDEX album_upc ON album(upc); CREATE INDEX album_tavid ON album(tavid);"
            "CREATE TABLE disc(pk INTEGER PRIMARY KEY, album INTEGER, rank INTEGER, title TEXT);"
            "CREATE TABLE track(pk INTEGER PRIMARY KEY, disc INTEGER, rank INTEGER, title TEXT, length INTEGER);"
            "CREATE TABLE person(pk INTEGER PRIMARY KEY, name TEXT UNIQUE);"
            "CREATE TABLE role(pk INTEGER PRIMARY KEY, album INTEGER, person INTEGER, kind TEXT);"
            "CREATE TABLE genre(pk INTEGER PRIMARY KEY, name TEXT UNIQUE);"
            "CREATE TABLE album_genre(album INTEGER, genre INTEGER);";
        if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("raw schema: %s", sqlite3_errmsg(db));
        // Statements are compiled once per pass, before the timer resumes, and reused through
        // sqlite3_reset, so SQL parsing stays out of the figure.
        auto prepare = [db](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
                qFatal("raw statement: %s", sqlite3_errmsg(db));
            return statement;
        };
        sqlite3_stmt* album = prepare("INSERT INTO album(title, upc, tavid, year) VALUES(?, ?, ?, ?)");
        sqlite3_stmt* disc = prepare("INSERT INTO disc(album, rank, title) VALUES(?, ?, ?)");
        sqlite3_stmt* track = prepare("INSERT INTO track(disc, rank, title, length) VALUES(?, ?, ?, ?)");
        sqlite3_stmt* findPerson = prepare("SELECT pk FROM person WHERE name = ?");
        sqlite3_stmt* addPerson = prepare("INSERT INTO person(name) VALUES(?)");
        sqlite3_stmt* role = prepare("INSERT INTO role(album, person, kind) VALUES(?, ?, ?)");
        sqlite3_stmt* findGenre = prepare("SELECT pk FROM genre WHERE name = ?");
        sqlite3_stmt* addGenre = prepare("INSERT INTO genre(name) VALUES(?)");
        sqlite3_stmt* albumGenre = prepare("INSERT INTO album_genre(album, genre) VALUES(?, ?)");
        // SQLITE_TRANSIENT makes SQLite take its own copy. It is required here because the UTF-8
        // bytes are gone when this lambda returns, before the statement is stepped. Parameters are
        // numbered from 1.
        auto text = [](sqlite3_stmt* statement, int column, const QString& value) {
            const QByteArray bytes = value.toUtf8();
            sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        };
        // An insert ends with DONE; a lookup gives ROW when the name exists and DONE when it does
        // not. Any other code stops the program.
        auto step = [db](sqlite3_stmt* statement) {
            const int code = sqlite3_step(statement);
            if (code != SQLITE_DONE && code != SQLITE_ROW)
                qFatal("raw step: %s", sqlite3_errmsg(db));
            return code;
        };
        // Returns the key of the named row, inserting it when the lookup finds none. Zero can
        // stand for "not found" because SQLite numbers these rows from 1. The key is read before
        // the reset, which discards the row, and the reset must come before the statement is bound
        // again. Album 0 inserts Person 0 to 3; album 1 finds 1 to 3 and inserts only Person 4.
        auto named = [&](sqlite3_stmt* find, sqlite3_stmt* add, const QString& name) {
            text(find, 1, name);
            sqlite3_int64 pk = step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
            sqlite3_reset(find);
            if (!pk) {
                text(add, 1, name);
                step(add);
                sqlite3_reset(add);
                pk = sqlite3_last_insert_rowid(db);
            }
            return pk;
        };
        state.ResumeTiming();

        // Without an open transaction each insert would be committed by itself, and the figure
        // would mostly measure commits.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kQueued; ++i) {
            text(album, 1, QStringLiteral("Queued Album %1").arg(i));
            text(album, 2, QStringLiteral("8%1").arg(i, 11, 10, QChar(u'0')));
            text(album, 3, QStringLiteral("queued-%1-%2").arg(serial).arg(i));
            sqlite3_bind_int(album, 4, 1950 + i % 70);
            step(album);
            sqlite3_reset(album);
            // Taken right after the album's insert and kept, because the person, role, genre and
            // disc inserts that follow each change the last row ID.
            const sqlite3_int64 albumKey = sqlite3_last_insert_rowid(db);
            // The same four persons as in queuedDetails(): two artists, the composer and the
            // producer.
            const std::pair<QString, const char*> roles[] = {
                {personName(i), "artist"}, {personName(i + 1), "artist"}, {personName(i + 2), "composer"}, {personName(i + 3), "producer"}};
            for (const auto& [name, kind] : roles) {
                const sqlite3_int64 person = named(findPerson, addPerson, name);
                sqlite3_bind_int64(role, 1, albumKey);
                sqlite3_bind_int64(role, 2, person);
                // The kinds are string literals that live as long as the program, so SQLite may
                // use them without copying, unlike the temporary bytes in text().
                sqlite3_bind_text(role, 3, kind, -1, SQLITE_STATIC);
                step(role);
                sqlite3_reset(role);
            }
            for (const QString& name : {genreName(i), genreName(i + 7)}) {
                sqlite3_bind_int64(albumGenre, 1, albumKey);
                sqlite3_bind_int64(albumGenre, 2, named(findGenre, addGenre, name));
                step(albumGenre);
                sqlite3_reset(albumGenre);
            }
            for (int d = 0; d < kDiscs; ++d) {
                sqlite3_bind_int64(disc, 1, albumKey);
                sqlite3_bind_int(disc, 2, d + 1);
                text(disc, 3, QStringLiteral("Disc %1").arg(d + 1));
                step(disc);
                sqlite3_reset(disc);
                const sqlite3_int64 discKey = sqlite3_last_insert_rowid(db);
                for (int t = 0; t < kTracksPerDisc; ++t) {
                    sqlite3_bind_int64(track, 1, discKey);
                    sqlite3_bind_int(track, 2, t + 1);
                    text(track, 3, QStringLiteral("Track %1").arg(t + 1));
                    sqlite3_bind_int(track, 4, 120 + t * 17);
                    step(track);
                    sqlite3_reset(track);
                }
            }
        }
        // Inside the timed part on purpose: the queue's figure includes its save, so this one has
        // to include the commit.
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("raw commit: %s", sqlite3_errmsg(db));

        state.PauseTiming();
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so a
        // statement added above must be listed here as well.
        for (sqlite3_stmt* statement : {album, disc, track, findPerson, addPerson, role, findGenre, addGenre, albumGenre})
            sqlite3_finalize(statement);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQueued);
}
BENCHMARK(BM_AddRawSQLiteRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The batch update ----
// 200 linked albums of an opened collection (12 tracks, 3 roles a track) updated as the update
// window does it, the album's lookup for each of its discs: the type-6 reply held in memory as the server sends it
// (scrambled and zipped) is decoded by the search, parsed and merged into the album (what it
// lacks: subtitle, label, genres, artists, composer, credit), cover downloads off; the collection
// is saved once at the end. The goal is at most 2 ms per album.

constexpr int kUpdated = 200;

// The disc ID, "D" plus the album ID, appears in the match and again in the disc's detail. It has
// to equal what BM_UpdateLinkedAlbums sets on the stored discs, or the reply would name a disc the
// album does not have.
QByteArray updateReply(const QString& id, int i)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><musiclist><music><script>details</script>"
                                 "<match><album_id>%1</album_id><disc_id>D%1</disc_id><title>Album %2</title></match>"
                                 "<bpalbumid>%1</bpalbumid><title>Album %2</title><subtitle>Remastered %2</subtitle>"
                                 "<upc>7%3</upc><labelnumber>CAT %2</labelnumber><releasedate><year>%4</year></releasedate>"
                                 "<label><displayname>Label %5</displayname></label>"
                                 "<genres><genre><displayname>%6</displayname></genre><genre><displayname>%7</displayname></genre></genres>"
                                 "<artists><artist><displayname>%8</displayname></artist><artist><displayname>%9</displayname></artist></artists>")
                      .arg(id)
                      .arg(i)
                      .arg(i, 11, 10, QChar(u'0'))
                      .arg(1950 + i % 70)
                      .arg(i % 31)
                      .arg(genreName(i), genreName(i + 5), personName(i + 11), personName(i + 12));
    // The composer and producer take the two numbers after the artists': for album 0 the artists
    // are Person 11 and 12, the composer 13 and the producer 14. The track artists below use
    // Person 0 to 11.
    xml += QStringLiteral("<composers><composer><displayname>%1</displayname></composer></composers>"
                          "<credits><credit><role id=\"dfProducer\">Producer</role><roleid>DFProducer</roleid>"
                          "<person><displayname>%2</displayname></person></credit></credits>"
                          "<notes>Liner notes of album %3</notes>"
                          "<details><detail type=\"disc\"><bpdiscid>D%4</bpdiscid><index>1</index><details>")
               .arg(personName(i + 13), personName(i + 14))
               .arg(i)
               .arg(id);
    // The disc's tracks at their places: the stored ones stay, the reply's artists come along.
    for (int t = 0; t < 12; ++t)
        xml += QStringLiteral("<detail type=\"track\"><title>Track %1</title><position>%1</position><lengthsecs>%2</lengthsecs>"
                              "<artists><artist><displayname>%3</displayname></artist></artists></detail>")
                   .arg(t + 1)
                   .arg(150 + t * 11)
                   .arg(personName(i + t));
    xml += QLatin1String("</details></detail></details></music></musiclist></musicinfo>");
    return CBString::zippedString(xml).value_or(QString()).toUtf8();
}

// Each pass writes and opens its own collection, gives its albums IDs, and prepares a reply for
// every disc with the timer paused. The timed part decodes and merges the replies and ends with
// the save.
void BM_UpdateLinkedAlbums(benchmark::State& state)
{
    delegate();
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(0, kSearchPreferencesDownloadFrontCover);
    defaults.setObject(0, kSearchPreferencesDownloadBackCover);
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    static int serial = 0;
    qint64 nanoseconds = 0;
    qint64 updated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = workDir().filePath(QStringLiteral("Update %1.qdbx").arg(++serial));
        CBSyntheticCollectionOptions options;
        options.albums = kUpdated;
        writePackage(path, options);
        CBDocument* document = openAndWait(path);
        // Linked, and the replies as they come from the server.
        std::vector<std::tuple<CBAlbum*, CBDisc*, QByteArray>> lookups;
        int i = 0;
        for (CBCollectible* collectible : document->allRootObjects()) {
            auto* album = dynamic_cast<CBAlbum*>(collectible);
            if (!album)
                continue;
            // Only albums reach this line, so the numbers have no gaps: upd-1-0 to upd-1-199 in
            // the first pass. The counter is raised in the call that builds the reply, after the
            // ID is made, so both use the same number.
            const QString id = QStringLiteral("upd-%1-%2").arg(serial).arg(i);
            album->setTAVID(id);
            const QByteArray reply = updateReply(id, i++);
            for (CBDisc* disc : album->discsByRank()) {
                disc->setTAVDiscID(QStringLiteral("D") + id);
                lookups.emplace_back(album, disc, reply);
            }
        }
        // Stores the new IDs before the clock starts; otherwise the timed save at the end would
        // have to write them too.
        QString error;
        if (!document->trySave(&error))
            qFatal("%s", qPrintable(error));
        QElapsedTimer clock;
        clock.start();
        state.ResumeTiming();

        // As the document queues them: the album's search for each of its discs.
        QSet<CBAlbum*> changed;
        for (const auto& [album, disc, reply] : lookups) {
            const std::unique_ptr<CBObject> made = album->generateSearchWithDisc(disc);
            auto* search = dynamic_cast<CBSearch*>(made.get());
            // A true result from processReturnData counts as failure here. Decoding has to come
            // before updateCollectible, which merges what was decoded into the album.
            if (!search || search->processReturnData(reply))
                qFatal("the reply does not decode");
            search->updateCollectible();
            // A set, because an album with several discs goes through this loop once per disc but
            // must count as one updated album. The check after the loop expects 3 * 200 = 600 in
            // all.
            if (search->hasBeenUpdated())
                changed.insert(album);
        }
        updated += changed.size();
        if (!document->trySave(&error))
            qFatal("%s", qPrintable(error));

        state.PauseTiming();
        nanoseconds += clock.nsecsElapsed();
        // The lookups hold plain pointers to the document's albums and discs, so nothing may use
        // them after this.
        document->close();
        state.ResumeTiming();
    }
    if (updated != qint64(state.iterations()) * kUpdated)
        state.SkipWithError("not every album was updated");
    state.SetItemsProcessed(state.iterations() * kUpdated);
    state.counters["ms_per_album"] = double(nanoseconds) / 1e6 / double(state.iterations() * kUpdated);
}
BENCHMARK(BM_UpdateLinkedAlbums)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so the variable must be set
    // before that. Offscreen needs no display; a value already set from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Has to come before the benchmarks run, since they write preferences; this sends those to the
    // work folder.
    CBUserDefaults::setStandardFilePath(workDir().filePath(QStringLiteral("preferences.plist")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
