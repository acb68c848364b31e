// The stored item base on the music model: unique numbers, factories and find-or-create, existence
// tests, duplicate, editing of display values with undo, dates and small text operations.

#include "foundation/CBItem.h"
#include "foundation/CBItemDelegate.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "model/CBMusicModel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "CBTimeZoneScope.h"

#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

// A genre keeps its name on the object under its Delegate relationship and not on itself, so names
// are read through the path "Delegate.DisplayName".
const QString kGenre = QStringLiteral("Genre");
const QString kDisplayName = QStringLiteral("DisplayName");

// A null object and an object with a nil name both give a null string. An empty name gives an
// empty string that is not null, and the tests on empty values depend on that difference.
QString nameOf(const CBManagedObject* o)
{
    return o ? o->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString() : QString();
}

// Answers -1 for a null object or one that is not a CBItem. That keeps it apart from 0, which an
// item without a number reports.
qint64 numberOf(const CBManagedObject* o)
{
    auto* item = dynamic_cast<const CBItem*>(o);
    return item ? item->UniqueID() : -1;
}

// A value made the plain way, with no find-or-create: the duplicates a merge or an old import leaves.
CBManagedObject* plainValue(CBManagedObjectContext* context, const QString& entity, const QString& name)
{
    return CBItem::newObjectWithEntityName(entity, name, context);
}


} // namespace

// Opens a real store in a temporary folder on the shared music model. Tests that need the view of
// another user of the same data open a further context on the same coordinator or a second
// coordinator on the same path.
class CBItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        coordinator = open(dir.filePath(QStringLiteral("Music_data")));
        ASSERT_TRUE(coordinator);
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        // The application object outlives the fixture, so its delegate is remembered here and put
        // back in TearDown. Leaving it set would keep a pointer to a destroyed member.
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        // The number cache is static and survives from one test to the next. Starting it empty
        // makes the numbers expected here, such as 1 for a first genre, independent of the order
        // of the tests.
        CBItem::resetUniqueIDCache();
        // The date tests expect month names and the order "March 12, 1999", which depend on the
        // default locale and not on the machine's own.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The context goes first, while the application still has the delegate that was in place when
    // its objects were made. Only then are the delegate and the locale restored for the next test.
    void TearDown() override
    {
        context.reset();
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
        QLocale::setDefault(QLocale::system());
    }

    // Returns null on failure and records it with ADD_FAILURE, because gtest's fatal assertions
    // cannot be used in a function that returns a value. SetUp checks the result itself.
    static std::shared_ptr<CBPersistentStoreCoordinator> open(const QString& path)
    {
        auto c = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!c->addPersistentStore(path, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return c;
    }

    // Sees what has been saved through the shared coordinator, but none of the unsaved changes of
    // the fixture's own context.
    std::unique_ptr<CBManagedObjectContext> freshContext() { return std::make_unique<CBManagedObjectContext>(coordinator); }

    // Without an argument it saves the fixture's context. Tests that work in another context must
    // pass it, or their changes stay in memory.
    void save(CBManagedObjectContext* c = nullptr)
    {
        QString error;
        EXPECT_TRUE((c ? c : context.get())->save(&error)) << error.toStdString();
    }

    static QList<CBManagedObject*> all(CBManagedObjectContext* c, const QString& entity)
    {
        return c->executeFetchRequest(CBFetchRequest(entity));
    }

    // The order of these members matters: they are destroyed from the bottom up, so the context
    // and the coordinator are gone before the folder with the store is removed.
    QTemporaryDir dir;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    std::unique_ptr<CBManagedObjectContext> context;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
};

// ---- Companions and numbers ----

TEST_F(CBItemTest, InsertionMakesTheIdentityCompanionButNoNumber)
{
    // A bare insert already attaches the identity companion, yet the number stays 0 until it is
    // set or asked for. The factory functions used elsewhere do both.
    auto* genre = dynamic_cast<CBItem*>(context->insertNewObject(kGenre));
    ASSERT_TRUE(genre);
    ASSERT_TRUE(genre->ItemDelegate());
    EXPECT_EQ(genre->UniqueID(), 0);
    // The name companion is an item too, but not a numbered one.
    auto* companion = dynamic_cast<CBItem*>(context->insertNewObject(QStringLiteral("LookupItemDelegate")));
    ASSERT_TRUE(companion);
    EXPECT_FALSE(companion->ItemDelegate());
    // Asking for a number on an item that has no companion must neither invent one nor create the
    // companion to hold it.
    companion->autoSetUniqueID();
    EXPECT_EQ(companion->UniqueID(), 0);
    EXPECT_FALSE(companion->ItemDelegate());

    // After a save and reopening, every item has exactly its own companion.
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get());
    save();
    auto reopened = freshContext();
    const QList<CBManagedObject*> delegates = all(reopened.get(), QStringLiteral("ItemDelegate"));
    // One companion for the genre and one for the album. The name companion inserted above adds
    // none, which would otherwise make it three.
    EXPECT_EQ(delegates.size(), 2);
    for (CBManagedObject* d : delegates) {
        // Counts how many of the two possible owners a companion points back to. Zero would mean
        // an orphan and two a companion shared between items; both break the rule that an identity
        // belongs to one item.
        int owners = 0;
        for (const QString& owner : {QStringLiteral("Genre"), QStringLiteral("Album")})
            owners += d->valueForKey(owner).isValid() && CBObjectFromVariant(d->valueForKey(owner)) ? 1 : 0;
        EXPECT_EQ(owners, 1);
    }
}

// Each entity has its own sequence, so the first album is 1 although two genres already exist.
TEST_F(CBItemTest, NumbersRunPerEntityAndAreKept)
{
    CBManagedObject* g1 = CBItem::newObjectWithEntityName(kGenre, context.get());
    CBManagedObject* g2 = CBItem::newObjectWithEntityName(kGenre, context.get());
    CBManagedObject* a1 = CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get());
    EXPECT_EQ(numberOf(g1), 1);
    EXPECT_EQ(numberOf(g2), 2);
    EXPECT_EQ(numberOf(a1), 1);

    auto* kept = dynamic_cast<CBItem*>(context->insertNewObject(kGenre));
    // A number set by hand is kept, and it does not push the running sequence forward either: the
    // next genre below gets 3, not 6.
    kept->setUniqueID(5);
    kept->autoSetUniqueID();
    EXPECT_EQ(kept->UniqueID(), 5);
    // A negative number counts as none.
    auto* negative = dynamic_cast<CBItem*>(context->insertNewObject(kGenre));
    // The genres numbered by the sequence so far have 1 and 2, so replacing -3 gives 3.
    negative->setUniqueID(-3);
    negative->autoSetUniqueID();
    EXPECT_EQ(negative->UniqueID(), 3);
    // Short key-value coding reads the companion's number.
    EXPECT_EQ(g2->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 2);
}

// The next number follows the highest one left, not the count of objects, so numbers still in use
// are not given out a second time.
TEST_F(CBItemTest, NumberingContinuesAboveTheStoresHighestNumber)
{
    QList<CBManagedObject*> made;
    // Makes genres 1 to 41. After the first 40 are deleted a single genre remains, number 41;
    // counting objects would suggest 2 as the next number, while the expected one is 42.
    for (int i = 0; i < 41; ++i)
        made.append(CBItem::newObjectWithEntityName(kGenre, context.get()));
    save();
    for (int i = 0; i < 40; ++i)
        context->deleteObject(made[i]);
    save();

    // As when the collection is opened again in a new run.
    CBItem::resetUniqueIDCache();
    // A second coordinator on the same path, together with the emptied cache, leaves the stored
    // data as the only source for the highest number.
    auto coordinator2 = open(dir.filePath(QStringLiteral("Music_data")));
    CBManagedObjectContext reopened(coordinator2);
    // The context is inserting other items meanwhile: they do not disturb the highest number.
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), &reopened);
    EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(kGenre, &reopened)), 42);
    EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(kGenre, &reopened)), 43);
}

// The first number of an entity follows the highest its objects hold, read whole one by one:
// albums, discs and tracks share one table with numbers of their own, genres have one alone.
TEST_F(CBItemTest, TheFirstNumberFollowsTheHighestOfTheEntityWhateverTheStoreHolds)
{
    // Keeps the inserted items by entity in insertion order, so that a change can pick one by
    // position, such as the highest album at index 1.
    struct Made
    {
        QList<CBItem*> albums, discs, tracks, genres;
    };
    // Inserts without the factory and sets the number directly, so the sequence is not consulted
    // while the data is being prepared.
    auto numbered = [](CBManagedObjectContext* c, const QString& entity, qint64 number) {
        auto* item = dynamic_cast<CBItem*>(c->insertNewObject(entity));
        item->setUniqueID(number);
        return item;
    };
    // Albums 3, 7 and 2, discs up to 5, tracks up to 40, genres 1 to 4; one album without a number.
    auto fill = [&](CBManagedObjectContext* c, Made& m) {
        // The positions matter below: albums[0] is 3, albums[1] is 7 and the highest, albums[2] is
        // 2, and the album appended afterwards has no number. In the same way discs[1] is 5, the
        // last track is 40 and the last genre is 4.
        for (qint64 n : {3, 7, 2})
            m.albums.append(numbered(c, QStringLiteral("Album"), n));
        m.albums.append(dynamic_cast<CBItem*>(c->insertNewObject(QStringLiteral("Album"))));
        for (qint64 n : {1, 5, 4})
            m.discs.append(numbered(c, QStringLiteral("Disc"), n));
        for (qint64 n = 30; n <= 40; ++n)
            m.tracks.append(numbered(c, QStringLiteral("Track"), n));
        for (qint64 n = 1; n <= 4; ++n)
            m.genres.append(numbered(c, kGenre, n));
    };
    // With filled set, the items are saved before change runs, so the change meets stored objects.
    // Otherwise it starts from an empty store.
    struct Case
    {
        const char* name;
        bool filled;
        std::function<void(CBManagedObjectContext*, Made&)> change;
    };
    // The cases differ in where the highest number is to be found: in the store, in unsaved
    // changes, or in both with the unsaved part overriding the stored one. An answer taken from
    // the stored rows alone would be wrong in several of them.
    const QList<Case> cases{
        {"an empty store", false, [](CBManagedObjectContext*, Made&) {}},
        {"stored numbers only", true, [](CBManagedObjectContext*, Made&) {}},
        {"only new items", false, [&](CBManagedObjectContext* c, Made& m) { fill(c, m); }},
        {"the highest album deleted and saved", true,
         [&](CBManagedObjectContext* c, Made& m) {
             // Album 7 is gone from the store, which leaves 3 as the highest, so the next album is
             // 4.
             c->deleteObject(m.albums[1]);
             save(c);
         }},
        {"the highest album and track deleted, unsaved", true,
         [](CBManagedObjectContext* c, Made& m) {
             // The store still holds album 7 and track 40, but this context has deleted them. The
             // next numbers are 4 for an album and 40 for a track, since 39 is now the highest
             // track.
             c->deleteObject(m.albums[1]);
             c->deleteObject(m.tracks.last());
         }},
        {"new items numbered above the stored ones", true,
         [&](CBManagedObjectContext* c, Made&) {
             // Unsaved items count too: the next album is 51 and the next track 61, while discs
             // and genres go by their stored numbers.
             numbered(c, QStringLiteral("Album"), 50);
             numbered(c, QStringLiteral("Track"), 60);
         }},
        {"stored numbers changed, unsaved", true,
         [](CBManagedObjectContext*, Made& m) {
             // Works in both directions. Raising album 3 to 80 makes the next one 81; lowering
             // track 40 to 1 leaves 39 as the highest and gives 40; lowering genre 4 to 1 leaves 3
             // and gives 4.
             m.albums[0]->setUniqueID(80);
             m.tracks.last()->setUniqueID(1);
             m.genres.last()->setUniqueID(1);
         }},
        {"stored albums given new companions, one above, the highest one below", true,
         [](CBManagedObjectContext* c, Made& m) {
             // The number belongs to whichever companion the album points to now. Album 2 gets a
             // companion with 90, so the next number is 91; the 7 on the companion that was
             // replaced must not count for anything.
             for (const auto& [album, number] : {std::pair{m.albums[2], 90}, std::pair{m.albums[1], 1}}) {
                 CBManagedObject* companion = c->insertNewObject(QStringLiteral("ItemDelegate"));
                 companion->setValueForKey(qlonglong(number), QStringLiteral("UniqueID"));
                 album->setValueForKey(CBVariant(companion), QStringLiteral("ItemDelegate"));
             }
         }},
        {"stored numbers raised and lowered, companions replaced, saved", true,
         [&](CBManagedObjectContext* c, Made& m) {
             // The same kinds of change, but saved, so that the stored links and numbers must
             // agree. Expected next numbers: album 81, disc 5 after the 5 became 1 and left 4 as
             // the highest, track 96 through the new companion with 95, and genre 4.
             m.albums[0]->setUniqueID(80);
             m.tracks.last()->setUniqueID(1);
             m.discs[1]->setUniqueID(1);
             m.genres.last()->setUniqueID(1);
             CBManagedObject* companion = c->insertNewObject(QStringLiteral("ItemDelegate"));
             companion->setValueForKey(qlonglong(95), QStringLiteral("UniqueID"));
             m.tracks.first()->setValueForKey(CBVariant(companion), QStringLiteral("ItemDelegate"));
             save(c);
         }},
        {"the highest album given a new companion below the others", true,
         [](CBManagedObjectContext* c, Made& m) {
             // The album that held 7 now points to a companion with 1. The highest among the
             // albums is 3, so the next is 4; reading the replaced companion would give 8.
             CBManagedObject* companion = c->insertNewObject(QStringLiteral("ItemDelegate"));
             companion->setValueForKey(qlonglong(1), QStringLiteral("UniqueID"));
             m.albums[1]->setValueForKey(CBVariant(companion), QStringLiteral("ItemDelegate"));
         }},
    };
    for (const Case& c : cases) {
        // Each pair of case and entity gets a store of its own, because asking for a number
        // inserts an object and would alter the data for the next entity.
        for (const QString& entity : {QStringLiteral("Album"), QStringLiteral("Disc"), QStringLiteral("Track"), kGenre}) {
            SCOPED_TRACE(std::string(c.name) + " / " + entity.toStdString());
            QTemporaryDir folder;
            auto store = open(folder.filePath(QStringLiteral("Music_data")));
            ASSERT_TRUE(store);
            CBManagedObjectContext fresh(store);
            Made made;
            if (c.filled) {
                fill(&fresh, made);
                save(&fresh);
            }
            c.change(&fresh, made);
            // Works out the reference value the slow way, reading each object of the entity
            // through its current companion, unsaved changes included. It starts at 0, so an
            // entity without objects expects 1.
            qint64 highest = 0;
            for (CBManagedObject* o : all(&fresh, entity))
                highest = std::max(highest, o->valueForKeyPath(QStringLiteral("ItemDelegate.UniqueID")).toLongLong());
            // Emptied after the data is ready, so the factory has to determine the highest number
            // afresh and cannot continue from a remembered one.
            CBItem::resetUniqueIDCache();
            EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(entity, &fresh)), highest + 1);
        }
    }
}

// Shows both sides of the cache: it spares looking up the highest number on each insert, and
// therefore does not notice numbers stored by others until it is reset.
TEST_F(CBItemTest, TheCacheServesUntilResetAndIsPerStore)
{
    for (int i = 0; i < 3; ++i)
        CBItem::newObjectWithEntityName(kGenre, context.get());
    save();
    // Another context stores a higher number behind the cache's back.
    auto other = freshContext();
    auto* high = dynamic_cast<CBItem*>(other->insertNewObject(kGenre));
    // The fixture's context has handed out 1 to 3, so the cached sequence goes on with 4 in spite
    // of the stored 10. After the reset the 10 is found and the next number is 11.
    high->setUniqueID(10);
    save(other.get());
    EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(kGenre, context.get())), 4);
    CBItem::resetUniqueIDCache();
    EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(kGenre, context.get())), 11);

    // A second collection open in the same run starts from its own numbers.
    QTemporaryDir otherDir;
    // Uses the same entity name in a different store. Sharing the sequence would give 12 here; the
    // expected 1 shows that numbers are remembered separately for each store.
    auto otherStore = open(otherDir.filePath(QStringLiteral("Music_data")));
    CBManagedObjectContext otherContext(otherStore);
    EXPECT_EQ(numberOf(CBItem::newObjectWithEntityName(kGenre, &otherContext)), 1);
}

// Finding the highest number and handing out the next one have to act as one step across threads.
// Otherwise two inserts could read the same highest value and take the same number.
TEST_F(CBItemTest, ConcurrentInsertsOnTwoThreadsGetDifferentNumbers)
{
    CBItem::newObjectWithEntityName(kGenre, context.get());
    save();
    // With the cache empty, whichever thread comes first has to read the highest number from the
    // store while the other may already be asking, which is the moment most open to a clash.
    CBItem::resetUniqueIDCache();
    constexpr int kPerThread = 150;
    // Each thread works in its own context and shares only the coordinator and the number cache
    // with the other one.
    auto work = [this](int thread) {
        CBManagedObjectContext mine(coordinator);
        for (int i = 0; i < kPerThread; ++i) {
            // Every third object goes through find-or-create, so both ways of numbering run side
            // by side. The names contain the thread and the index, such as "t1-0" and "t2-0", so
            // no search finds a match and each call inserts.
            if (i % 3 == 0)
                CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("t%1-%2").arg(thread).arg(i), &mine);
            else
                CBItem::newObjectWithEntityName(kGenre, &mine);
        }
        QString error;
        EXPECT_TRUE(mine.save(&error)) << error.toStdString();
    };
    std::thread first(work, 1);
    std::thread second(work, 2);
    // Both threads must be finished before the store is read, and a std::thread that is still
    // joinable when destroyed ends the program.
    first.join();
    second.join();

    auto reopened = freshContext();
    QSet<qint64> numbers;
    const QList<CBManagedObject*> genres = all(reopened.get(), kGenre);
    for (CBManagedObject* g : genres)
        numbers.insert(numberOf(g));
    // The genre made before the threads plus 150 from each gives 301. Comparing the size of the
    // set with the list then reveals a shared number, because equal numbers collapse into one
    // entry of the set.
    EXPECT_EQ(genres.size(), 1 + 2 * kPerThread);
    EXPECT_EQ(numbers.size(), genres.size()) << "two objects share a number";
    // A 0 would be an object that was saved without a number.
    EXPECT_FALSE(numbers.contains(0));
}

// ---- Find-or-create ----

TEST_F(CBItemTest, FindOrCreateAnswersTheSameOneOfTwoEqualObjects)
{
    // Two genres with the same name exist, numbered 1 and 2. The rule checked here is that the
    // later one, number 2, is the answer, however the question is put.
    plainValue(context.get(), kGenre, QStringLiteral("Rock"));
    CBManagedObject* later = plainValue(context.get(), kGenre, QStringLiteral("Rock"));
    const qint64 expected = numberOf(later);
    save();

    auto c = freshContext();
    // Asks by the companion's property and by key path and requires the same object from both.
    // Presetting added to true makes sure that the function itself reports that nothing was
    // inserted.
    auto answer = [&] {
        bool added = true;
        CBManagedObject* byCompanion = CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("Rock"), c.get(), &added);
        EXPECT_FALSE(added);
        CBManagedObject* byMap = CBItem::objectWithEntityName(kGenre, {{QStringLiteral("Delegate.DisplayName"), QStringLiteral("Rock")}}, c.get());
        EXPECT_EQ(byCompanion, byMap);
        return numberOf(byCompanion);
    };
    EXPECT_EQ(answer(), expected);
    // Unsaved changes to either of them (matched in memory) do not change the answer.
    for (CBManagedObject* g : all(c.get(), kGenre))
        g->setValueForKeyPath(QStringLiteral("note"), QStringLiteral("Delegate.URL"));
    // Both genres now have unsaved changes, so they are matched in memory and not by the store's
    // query. The choice between them has to follow the same order in both places.
    EXPECT_EQ(answer(), expected);
    CBManagedObject* first = nullptr;
    for (CBManagedObject* g : all(c.get(), kGenre))
        if (numberOf(g) != expected)
            first = g;
    ASSERT_TRUE(first);
    // Writes the name it already had on the genre that is not the answer. Being the one touched
    // last must not make it the preferred match.
    first->setValueForKeyPath(QStringLiteral("Rock"), QStringLiteral("Delegate.DisplayName"));
    EXPECT_EQ(answer(), expected);
    // All the questions so far found a match, so there is still no third genre.
    EXPECT_EQ(all(c.get(), kGenre).size(), 2);
}

// Matching distinguishes capitals, accents and trailing blanks. Looser matching would merge names
// that the user entered as different ones.
TEST_F(CBItemTest, FindOrCreateMatchesExactly)
{
    plainValue(context.get(), kGenre, QStringLiteral("rock"));
    plainValue(context.get(), kGenre, QStringLiteral("Émile"));
    save();
    const struct
    {
        QString value;
        bool adds;
    } cases[] = {
        {QStringLiteral("rock"), false},
        {QStringLiteral("Rock"), true},
        {QStringLiteral("ROCK"), true},
        {QStringLiteral("rock "), true},
        {QStringLiteral("Émile"), false},
        {QStringLiteral("Emile"), true},
        {QStringLiteral("émile"), true},
    };
    for (const auto& c : cases) {
        // A new context for each row, and nothing is saved, so the "Rock" inserted by one row
        // cannot be found by the next.
        auto fresh = freshContext();
        // Starts with the opposite of the expected value, so the check fails if the function
        // leaves the flag alone.
        bool added = !c.adds;
        CBManagedObject* o = CBItem::objectWithEntityName(kGenre, kDisplayName, c.value, fresh.get(), &added);
        ASSERT_TRUE(o) << c.value.toStdString();
        EXPECT_EQ(added, c.adds) << c.value.toStdString();
        EXPECT_EQ(nameOf(o), c.value);
        // Looks up the object that was just found or inserted in this same context. For the rows
        // that add, this shows that an unsaved insert is found by the key path form as well.
        CBManagedObject* byMap = CBItem::objectWithEntityName(kGenre, {{QStringLiteral("Delegate.DisplayName"), c.value}}, fresh.get());
        EXPECT_EQ(byMap, o) << c.value.toStdString();
    }
}

TEST_F(CBItemTest, FindOrCreateByCompanionPropertyInsertsOnceAndNumbers)
{
    // Starts as false so that the true expected after the first call must have been written by it.
    // Later calls return the same pointer and turn the flag back to false.
    bool added = false;
    CBManagedObject* made = CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("Jazz"), context.get(), &added);
    ASSERT_TRUE(made);
    EXPECT_TRUE(added);
    EXPECT_EQ(nameOf(made), QStringLiteral("Jazz"));
    EXPECT_EQ(numberOf(made), 1);
    // Found again before and after saving.
    EXPECT_EQ(CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("Jazz"), context.get(), &added), made);
    EXPECT_FALSE(added);
    save();
    EXPECT_EQ(CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("Jazz"), context.get(), &added), made);
    EXPECT_FALSE(added);
    // Persons keep their names on their own companion entity.
    CBManagedObject* person = CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), kDisplayName, QStringLiteral("Miles"), context.get(), &added);
    ASSERT_TRUE(person);
    EXPECT_TRUE(added);
    EXPECT_EQ(nameOf(person), QStringLiteral("Miles"));
}

// A nil value, a missing name, a missing entity or a missing context all end in a null result
// without an insert. Only a text that is present, even an empty one, can be looked for.
TEST_F(CBItemTest, NilFindsNothingAndEmptyIsAValue)
{
    bool added = true;
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, kDisplayName, QVariant(), context.get(), &added));
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, QString(), QStringLiteral("x"), context.get(), &added));
    EXPECT_FALSE(CBItem::objectWithEntityName(QString(), kDisplayName, QStringLiteral("x"), context.get(), &added));
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("x"), nullptr, &added));
    EXPECT_TRUE(added) << "the out-flag is left alone";
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, QVariantMap{}, context.get()));
    EXPECT_FALSE(CBItem::objectWithEntityName(QString(), {{QStringLiteral("Delegate.DisplayName"), QStringLiteral("x")}}, context.get()));
    // A nil value among several: "%K = %@" with nil would answer an object without a name.
    plainValue(context.get(), kGenre, QStringLiteral("y"))->setValueForKeyPath(QVariant(), QStringLiteral("Delegate.DisplayName"));
    // The genre prepared above has a nil name. Looking for nil must not find it, although a plain
    // comparison of the two would match.
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, {{QStringLiteral("Delegate.DisplayName"), QVariant()}}, context.get()));
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, {{QStringLiteral("Delegate.DisplayName"), QStringLiteral("x")},
                                                       {QStringLiteral("Delegate.URL"), QVariant()}},
                                              context.get()));
    // Counts what the context would save. Any failed call above that had inserted an object before
    // giving up would raise this number.
    EXPECT_EQ(context->insertedObjects().size(), 3) << "only the plain value and its two companions";

    // The empty text finds or makes an object with an empty name, once.
    CBManagedObject* empty = CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral(""), context.get(), &added);
    // QStringLiteral("") is empty but not null, and that is what sets it apart from the nil cases
    // above. The first call makes the genre, and the second finds it instead of adding another
    // nameless one.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(added);
    EXPECT_TRUE(nameOf(empty).isEmpty());
    EXPECT_FALSE(nameOf(empty).isNull());
    EXPECT_EQ(CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral(""), context.get(), &added), empty);
    EXPECT_FALSE(added);
}

TEST_F(CBItemTest, KeysOfOneAndTwoPartsAreSetLongerOnesNot)
{
    // The same map acts first as the search condition and then, when nothing matches, as the
    // values of the new object. That is why a second call with the same map returns the first
    // album.
    const QVariantMap values{{QStringLiteral("Title"), QStringLiteral("Kind of Blue")}, {QStringLiteral("Index"), 3}};
    CBManagedObject* album = CBItem::objectWithEntityName(QStringLiteral("Album"), values, context.get());
    ASSERT_TRUE(album);
    EXPECT_EQ(album->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Kind of Blue"));
    EXPECT_EQ(album->valueForKey(QStringLiteral("Index")).toInt(), 3);
    EXPECT_EQ(numberOf(album), 1);
    EXPECT_EQ(CBItem::objectWithEntityName(QStringLiteral("Album"), values, context.get()), album);
    // All entries have to match together: the title agrees but the index is 4 instead of 3, so a
    // different album is made.
    EXPECT_NE(CBItem::objectWithEntityName(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Kind of Blue")},
                                                                     {QStringLiteral("Index"), 4}},
                                           context.get()),
              album);

    // Two parts: set on the object under the first part (here the new disc's own companion).
    CBManagedObject* disc = CBItem::objectWithEntityName(QStringLiteral("Disc"), {{QStringLiteral("Title"), QStringLiteral("One")},
                                                                                   {QStringLiteral("ItemDelegate.UniqueID"), 77}},
                                                         context.get());
    ASSERT_TRUE(disc);
    // The insert sets 77 on the companion before numbering takes place, and numbering leaves a
    // positive number as it is.
    EXPECT_EQ(numberOf(disc), 77) << "a number given by the caller is kept";
    // A relationship given by one key is known from its other side at once.
    const QVariantMap onAlbum{{QStringLiteral("Title"), QStringLiteral("Two")}, {QStringLiteral("Album"), CBVariant(album)}};
    CBManagedObject* second = CBItem::objectWithEntityName(QStringLiteral("Disc"), onAlbum, context.get());
    ASSERT_TRUE(second);
    // Without this the new disc would be missing from the album until the data was read again, and
    // a search through the album would overlook it.
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Discs")).contains(second));
    EXPECT_EQ(CBItem::objectWithEntityName(QStringLiteral("Disc"), onAlbum, context.get()), second);
    // Three parts take part in the match but are not set on the new object.
    CBManagedObject* track = CBItem::objectWithEntityName(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("So What")},
                                                                                     {QStringLiteral("Disc.ItemDelegate.UniqueID"), 77}},
                                                          context.get());
    ASSERT_TRUE(track);
    EXPECT_EQ(track->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("So What"));
    // The path over disc 77 only narrows the search. The new track is returned without a disc, so
    // a caller that needs the relationship has to set it.
    EXPECT_FALSE(CBObjectFromVariant(track->valueForKey(QStringLiteral("Disc"))));
}

TEST_F(CBItemTest, AKeyPathTheEntityCannotAnswerFindsAndMakesNothing)
{
    // Left true throughout: calls that fail must not touch the flag, so it cannot serve to tell a
    // failure from an insert. The returned null does that.
    bool added = true;
    // An album has no name companion; a genre has no Title.
    EXPECT_FALSE(CBItem::objectWithEntityName(QStringLiteral("Album"), kDisplayName, QStringLiteral("x"), context.get(), &added));
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, QStringLiteral("Nope"), QStringLiteral("x"), context.get(), &added));
    EXPECT_TRUE(added);
    EXPECT_FALSE(CBItem::objectWithEntityName(QStringLiteral("Album"), {{QStringLiteral("Delegate.DisplayName"), QStringLiteral("x")}}, context.get()));
    EXPECT_FALSE(CBItem::objectWithEntityName(kGenre, {{QStringLiteral("Title"), QStringLiteral("x")}}, context.get()));
    EXPECT_FALSE(CBItem::objectWithEntityName(QStringLiteral("Album"), {{QStringLiteral("Genres.Delegate"), QStringLiteral("x")}}, context.get()));
    EXPECT_FALSE(CBItem::objectWithEntityName(QStringLiteral("NoSuchEntity"), kDisplayName, QStringLiteral("x"), context.get(), &added));
    EXPECT_FALSE(CBItem::newObjectWithEntityName(QStringLiteral("Collectible"), context.get())) << "abstract";
    // The key paths have to be checked before anything is inserted. Checking while the values are
    // being set would leave a half-filled object behind.
    EXPECT_TRUE(context->insertedObjects().isEmpty());
}

// ---- Existence tests ----

TEST_F(CBItemTest, ExistenceTestsLookForAnotherObjectWithTheName)
{
    // One name that occurs once and one that occurs twice. Saving puts the rows into the store,
    // and the lookups run in the same context.
    CBManagedObject* pop = plainValue(context.get(), kGenre, QStringLiteral("Pop"));
    plainValue(context.get(), kGenre, QStringLiteral("Jazz"));
    plainValue(context.get(), kGenre, QStringLiteral("Jazz"));
    save();
    const qint64 popNumber = numberOf(pop);
    // uniqueID is the number of the item that asks, and that item is left out of the search. "Pop"
    // asked by its own number finds no other, while 99 belongs to none of these genres, so the
    // same name then counts as taken. Capitals matter here too: "pop" is free.
    const struct
    {
        QString name;
        qint64 uniqueID;
        bool exists;
    } cases[] = {
        {QStringLiteral("Pop"), popNumber, false}, // only itself
        {QStringLiteral("Pop"), 99, true},
        {QStringLiteral("Jazz"), popNumber, true}, // two others
        {QStringLiteral("Blues"), popNumber, false},
        {QStringLiteral("pop"), 99, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBItem::itemDoesExist(kGenre, c.name, c.uniqueID, context.get(), false), c.exists) << c.name.toStdString();
    // A missing entity, name or context answers false, which a caller cannot tell from a name that
    // is free.
    EXPECT_FALSE(CBItem::itemDoesExist(QString(), QStringLiteral("Pop"), 99, context.get(), true));
    EXPECT_FALSE(CBItem::itemDoesExist(kGenre, QString(), 99, context.get(), true));
    EXPECT_FALSE(CBItem::itemDoesExist(kGenre, QStringLiteral("Pop"), 99, nullptr, true));

    // User pick-list values are told apart by their field.
    const QString entity = QStringLiteral("UserDefinedLookupItem");
    // Two values with the same name under different fields. They do not count as duplicates of
    // each other, so a check by name alone would give the wrong answer here.
    CBManagedObject* blue = CBItem::newObjectWithEntityName(entity, QStringLiteral("Blue"), context.get());
    blue->setValueForKey(QStringLiteral("UDFxUDFxaaaaaaaaaa"), QStringLiteral("FieldMetaKey"));
    CBManagedObject* other = CBItem::newObjectWithEntityName(entity, QStringLiteral("Blue"), context.get());
    other->setValueForKey(QStringLiteral("UDFxUDFxbbbbbbbbbb"), QStringLiteral("FieldMetaKey"));
    // Within the first field only the item itself has the name, so it is free for that item. Asked
    // with 0, as by an item without a number yet, the same field reports it as taken, and a field
    // with no values reports it as free.
    EXPECT_FALSE(CBItem::udfItemDoesExist(QStringLiteral("Blue"), numberOf(blue), QStringLiteral("UDFxUDFxaaaaaaaaaa"), context.get(), false));
    EXPECT_TRUE(CBItem::udfItemDoesExist(QStringLiteral("Blue"), 0, QStringLiteral("UDFxUDFxaaaaaaaaaa"), context.get(), true));
    EXPECT_FALSE(CBItem::udfItemDoesExist(QStringLiteral("Blue"), 0, QStringLiteral("UDFxUDFxcccccccccc"), context.get(), true));
    EXPECT_FALSE(CBItem::udfItemDoesExist(QString(), 0, QStringLiteral("UDFxUDFxaaaaaaaaaa"), context.get(), true));
    EXPECT_FALSE(CBItem::udfItemDoesExist(QStringLiteral("Blue"), 0, QString(), context.get(), true));
}

// ---- Duplicate ----

TEST_F(CBItemTest, DuplicateCopiesAttributesWithANewNumberAndCloudIdentity)
{
    auto* album = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
    // A fixed number gives the copy something definite to differ from. The factory had assigned 1
    // before.
    album->setUniqueID(7);
    album->setValueForKey(QStringLiteral("Giant Steps"), QStringLiteral("Title"));
    album->setValueForKey(4, QStringLiteral("MyRating"));
    album->setValueForKey(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("ConnectHash"));
    CBManagedObject* genre = CBItem::objectWithEntityName(kGenre, kDisplayName, QStringLiteral("Jazz"), context.get());
    album->addObject(QStringLiteral("Genres"), genre);
    save();

    // The copy goes into a different context from the original, so attribute values have to be
    // carried across and objects must not simply be linked.
    auto other = freshContext();
    CBManagedObject* copy = CBItem::duplicate(album, other.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->entityName(), QStringLiteral("Album"));
    EXPECT_EQ(copy->managedObjectContext(), other.get());
    EXPECT_EQ(copy->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Giant Steps"));
    EXPECT_EQ(copy->valueForKey(QStringLiteral("MyRating")).toInt(), 4);
    // The number must be new and must also be set; the second check excludes a copy that was left
    // at 0.
    EXPECT_NE(numberOf(copy), 7);
    EXPECT_GT(numberOf(copy), 0);
    // The hash identifies one item, so the copy needs its own of the same length, 32 characters. A
    // plain copy of all attributes would give both items the same one.
    const QString hash = copy->valueForKey(QStringLiteral("ConnectHash")).toString();
    EXPECT_EQ(hash.size(), 32);
    EXPECT_NE(hash, album->valueForKey(QStringLiteral("ConnectHash")).toString());
    EXPECT_TRUE(copy->objectsForKey(QStringLiteral("Genres")).isEmpty()) << "relationships are the subclasses' part";
    EXPECT_FALSE(CBItem::duplicate(nullptr, other.get()));
}

// ---- Identity element, URI, small texts ----

TEST_F(CBItemTest, IdentityElementAndURI)
{
    auto* genre = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(kGenre, context.get()));
    genre->setUniqueID(12);
    // With a name the number is wrapped in that element; with a null name the bare id element is
    // returned, ready to be placed in an element the caller writes.
    EXPECT_EQ(genre->toXML(QStringLiteral("genre")), QStringLiteral("<genre><id>12</id></genre>"));
    EXPECT_EQ(genre->toXML(QString()), QStringLiteral("<id>12</id>"));
    save();
    // Taken after saving and resolved in another context, so the address has to lead to the stored
    // object and not to something known only to the first context.
    const QString uri = genre->URIRepresentation();
    auto other = freshContext();
    CBManagedObject* again = other->existingObjectWithID(other->managedObjectIDForURIRepresentation(uri));
    ASSERT_TRUE(again);
    EXPECT_EQ(numberOf(again), 12);
}

TEST(CBItemTexts, DecodeReverseAndNumbers)
{
    // Empty input comes back as null, so a caller can treat "no text" and "empty text" alike.
    EXPECT_TRUE(CBItem::decodeBPString(QString()).isNull());
    EXPECT_TRUE(CBItem::decodeBPString(QStringLiteral("")).isNull());
    // The text is decoded exactly once: "%23" becomes "#", while "%2523" becomes "%23" and stays
    // that way. A second pass would turn it into "#" too.
    EXPECT_EQ(CBItem::decodeBPString(QStringLiteral("Track %2301 %2523")), QStringLiteral("Track #01 %23"));
    EXPECT_EQ(CBItem::decodeBPString(QStringLiteral("plain")), QStringLiteral("plain"));

    // The parts between ", " are joined with blanks in reverse order, so "c, b, a" gives "a b c".
    // Text without a comma comes back unchanged.
    EXPECT_EQ(CBItem::reverseBack(QStringLiteral("Davis, Miles")), QStringLiteral("Miles Davis"));
    EXPECT_EQ(CBItem::reverseBack(QStringLiteral("Coltrane")), QStringLiteral("Coltrane"));
    EXPECT_EQ(CBItem::reverseBack(QStringLiteral("c, b, a")), QStringLiteral("a b c"));

    // Both ends of the range are valid, nil passes because a missing value is not a wrong one, and
    // text counts if it reads as a whole number. 2.5 lies inside 1 to 10 but is refused for its
    // fraction.
    const struct
    {
        QVariant value;
        bool valid;
    } numbers[] = {
        {QVariant(), true}, {5, true}, {1, true}, {10, true}, {QStringLiteral("7"), true},
        {0, false}, {11, false}, {-1, false}, {2.5, false}, {QStringLiteral("seven"), false},
    };
    for (const auto& n : numbers) {
        // A new error for each row, so the text checked below cannot be left over from an earlier
        // failure.
        CBValidationError error;
        EXPECT_EQ(CBItem::isNumber(n.value, QStringLiteral("Rating"), 1, 10, &error), n.valid) << n.value.toString().toStdString();
        if (!n.valid) {
            EXPECT_EQ(error.domain, QStringLiteral("Stashworks"));
            EXPECT_EQ(error.code, 0);
            EXPECT_EQ(error.localizedDescription, QStringLiteral("Rating must be in range 1 to 10"));
        }
    }
}

// ---- Collectible of a role, main content ----

TEST_F(CBItemTest, RoleObjectsFindTheirCollectibleAndMainContentFollowsTheFirstColumn)
{
    // The album serves both parts of the test: as the collectible that the artist role belongs to,
    // and as the object whose main content is read. The album itself is no role object and so
    // answers null when asked for its collectible.
    CBManagedObject* album = CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get());
    album->setValueForKey(QStringLiteral("Blue Train"), QStringLiteral("Title"));
    album->setValueForKey(2, QStringLiteral("CollectionStatus"));
    auto* artist = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context.get()));
    artist->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    EXPECT_EQ(artist->collectible(), album);
    EXPECT_EQ(dynamic_cast<CBItem*>(album)->collectible(), nullptr);

    // Pairs the binding of the first list column with the text it should give. A number is turned
    // into text, so status 2 reads "2", while a set of objects or a single object gives an empty
    // text.
    const struct
    {
        const char* binding;
        QString text;
    } columns[] = {
        {"Title", QStringLiteral("Blue Train")},
        {"Nope.Title", QStringLiteral("Blue Train")}, // parts the object cannot answer are passed over
        {"CollectionStatus", QStringLiteral("2")},
        {"Genres", QStringLiteral("")},               // neither text nor number
        {"ItemDelegate", QStringLiteral("")},
    };
    QString key;
    // The provider is static and captures the local key by reference. It has to be cleared before
    // this function ends, as the last line does, or a later call would read a variable that no
    // longer exists.
    CBItem::setMainListFirstColumnProvider([&key] { return key; });
    for (const auto& c : columns) {
        // Each binding gets its own column key, such as "probeTitle", so a column registered by an
        // earlier pass cannot answer for the current one.
        key = QStringLiteral("probe%1").arg(QString::fromLatin1(c.binding));
        _CBTableColumnMetadata record;
        record.columnKey = key;
        record.columnBindingKeyPath = QString::fromLatin1(c.binding);
        delegate.addColumnMetaData(&record);
        const QVariantList content = dynamic_cast<CBItem*>(album)->mainContent();
        // Fatal on purpose: the lines below index into the list, and going on with a shorter one
        // would read past its end.
        ASSERT_EQ(content.size(), 4);
        EXPECT_EQ(content[1].toString(), c.text) << c.binding;
        EXPECT_EQ(CBObjectFromVariant(content[3]), album);
    }
    // Without a first column the text is empty.
    key.clear();
    EXPECT_EQ(dynamic_cast<CBItem*>(album)->mainContent().value(1).toString(), QStringLiteral(""));
    CBItem::setMainListFirstColumnProvider({});
}

// ---- Dates ----

TEST_F(CBItemTest, DateTextsFromParts)
{
    // An invalid QVariant stands for a part that is not known, which the export has to leave out.
    const QVariant none;
    // One set of parts goes through four functions with different rules. For 1999, 3, 12 the
    // connect form pads to "03", while the XML keeps the month as it was given. A 0 counts as
    // missing, a day without a month is dropped from the date text, and an impossible day such as
    // 30 February gives no date text although its parts are still written.
    const struct
    {
        QVariant y, m, d;
        QString display;   // getDateStringFromYear
        QString fromDate;  // stringFromDateYear
        QString connect;   // exportDateToConnectString
        QString xml;       // exportYMDToXMLString
    } cases[] = {
        {1999, 3, 12, QStringLiteral("March 12, 1999"), QStringLiteral("March 12, 1999"), QStringLiteral("1999/03/12"),
         QStringLiteral("<year><displayname>1999</displayname></year><month>3</month><day>12</day><date>March 12, 1999</date>")},
        {QStringLiteral("1999"), QStringLiteral("03"), none, QStringLiteral("March 1999"), QStringLiteral("March 1999"),
         QStringLiteral("1999/03"),
         QStringLiteral("<year><displayname>1999</displayname></year><month>03</month><date>March 1999</date>")},
        {1999, none, 12, QStringLiteral("1999"), QString(), QStringLiteral("1999"),
         QStringLiteral("<year><displayname>1999</displayname></year><day>12</day><date>1999</date>")},
        {1999, 0, 0, QStringLiteral("1999"), QString(), QStringLiteral("1999"),
         QStringLiteral("<year><displayname>1999</displayname></year><date>1999</date>")},
        {none, 3, 12, QString(), QStringLiteral("12 March"), QStringLiteral("03/12"), QStringLiteral("<month>3</month><day>12</day>")},
        {none, 3, none, QString(), QString(), QStringLiteral(""), QStringLiteral("<month>3</month>")},
        {none, none, none, QString(), QString(), QStringLiteral(""), QStringLiteral("")},
        // No such day: the parts are written, no date.
        {2001, 2, 30, QString(), QString(), QStringLiteral("2001/02/30"),
         QStringLiteral("<year><displayname>2001</displayname></year><month>2</month><day>30</day>")},
        {QStringLiteral("1999<"), none, none, QStringLiteral("1999<"), QString(), QStringLiteral("1999"),
         QStringLiteral("<year><displayname>1999&lt;</displayname></year><date>1999</date>")},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the parts themselves, such as "1999-3-12", identify a failing
        // row.
        const std::string label = QString(c.y.toString() + u'-' + c.m.toString() + u'-' + c.d.toString()).toStdString();
        EXPECT_EQ(CBItem::getDateStringFromYear(c.y, c.m, c.d), c.display) << label;
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        // Whether "no date" is reported as null has to be checked separately.
        EXPECT_EQ(CBItem::getDateStringFromYear(c.y, c.m, c.d).isNull(), c.display.isNull()) << label;
        EXPECT_EQ(CBItem::stringFromDateYear(c.y, c.m, c.d), c.fromDate) << label;
        EXPECT_EQ(CBItem::stringFromDateYear(c.y, c.m, c.d).isNull(), c.fromDate.isNull()) << label;
        EXPECT_EQ(CBItem::exportDateToConnectString(c.y, c.m, c.d), c.connect) << label;
        EXPECT_EQ(CBItem::exportYMDToXMLString(c.y, c.m, c.d), c.xml) << label;
    }
    // A given format replaces the choice of form.
    EXPECT_EQ(CBItem::exportYMDToXMLString(1999, 3, 12, QStringLiteral("d MMMM y")),
              QStringLiteral("<year><displayname>1999</displayname></year><month>3</month><day>12</day><date>12 March 1999</date>"));
    // Starts with a letter in it to show that the export appends to the text and does not replace
    // it.
    QString out = QStringLiteral("x");
    CBItem::exportDateToXMLString(out, 1999, none, none, QStringLiteral("releasedate"));
    EXPECT_EQ(out, QStringLiteral("x<releasedate><year><displayname>1999</displayname></year><date>1999</date></releasedate>"));
    EXPECT_EQ(CBItem::getCurrentDateComponent(QStringLiteral("yyyy")), QDate::currentDate().year());
}

TEST_F(CBItemTest, DateElementsUseTheLocalDay)
{
    // 02:30 UTC on 1 March 2020 is still 29 February in New York.
    const QDateTime instant(QDate(2020, 3, 1), QTime(2, 30), QTimeZone::utc());
    // The zones are in POSIX notation, where the sign counts westwards: "EST5" is five hours
    // behind UTC and "JST-9" nine ahead. 02:30 UTC becomes 21:30 of the day before in the first
    // and 11:30 of the same day in the second. Summer time in the New York rule starts on the
    // second Sunday of March, so it does not apply on this date.
    const struct
    {
        QByteArray zone;
        QString xml;
    } cases[] = {
        {"UTC0", QStringLiteral("<loandate><date>2020-03-01</date><year>2020</year><month>03</month><day>01</day></loandate>")},
        {"EST5EDT,M3.2.0,M11.1.0", QStringLiteral("<loandate><date>2020-02-29</date><year>2020</year><month>02</month><day>29</day></loandate>")},
        {"JST-9", QStringLiteral("<loandate><date>2020-03-01</date><year>2020</year><month>03</month><day>01</day></loandate>")},
    };
    for (const auto& c : cases) {
        // Set before the export runs, because the day is worked out from the local zone at the
        // moment of the call.
        CBTimeZoneScope zone(c.zone);
        QString out;
        CBItem::exportDateToXMLString(out, instant, QStringLiteral("loandate"));
        EXPECT_EQ(out, c.xml) << c.zone.constData();
    }
    // An invalid date adds nothing, not even an empty element.
    QString none;
    CBItem::exportDateToXMLString(none, QDateTime(), QStringLiteral("loandate"));
    EXPECT_TRUE(none.isEmpty());
}

// ---- Editing of display values ----

namespace {

// An item with two display texts standing for relationships, as the model classes have them: the
// label directly, and the label of an intermediate holder object.
class CBEditProbe : public CBItem
{
    CB_OBJECT(CBEditProbe)
public:
    // Names the keys whose changes are recorded between the beginning and the end of an edit. A
    // display text that is not listed here would change without being noted or undoable.
    QStringList keyPathsNeedsObserving() const override
    {
        return {QStringLiteral("labelString"), QStringLiteral("holderLabelString")};
    }
    // Held as QVariant and not as QString, so that a value never set stays apart from an empty
    // text. The undo test relies on getting the nil back.
    QVariant labelString;
    QVariant holderLabelString;
};

// The intermediate object between the probe and a label. It counts how often its transients are
// loaded, because that reload leaves no other trace a test could look at.
class CBEditHolder : public CBItem
{
    CB_OBJECT(CBEditHolder)
public:
    void loadTransients() override { ++loads; }
    int loads = 0;
};

} // namespace

// Makes the two members reachable by name, so that setValueForKey goes through key-value coding.
// Assigning to the members directly would bypass the observing that the edit tests are about.
CB_REGISTER_CLASS(CBEditProbe, CBItem)
{
    cls.addKey(QStringLiteral("labelString"), [](const CBObject* o) { return static_cast<const CBEditProbe*>(o)->labelString; },
               [](CBObject* o, const QVariant& v) { static_cast<CBEditProbe*>(o)->labelString = v; });
    cls.addKey(QStringLiteral("holderLabelString"),
               [](const CBObject* o) { return static_cast<const CBEditProbe*>(o)->holderLabelString; },
               [](CBObject* o, const QVariant& v) { static_cast<CBEditProbe*>(o)->holderLabelString = v; });
}

// Needs no keys of its own; the registration lets the model create the class from the name
// "CBEditHolder".
CB_REGISTER_CLASS(CBEditHolder, CBItem) {}

// Builds a model with just the entities that editing needs: a probe that has one label directly
// and another through a holder. This keeps the tests on editing independent of the music model.
class CBItemEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Probe 1"), 1);
        auto& companion = model->addEntity(QStringLiteral("ItemDelegate"), QStringLiteral("CBItemDelegate"));
        companion.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::Integer64);
        auto& names = model->addEntity(QStringLiteral("LookupItemDelegate"), QStringLiteral("CBLookupItemDelegate"));
        names.addAttribute(QStringLiteral("DisplayName"), CBAttributeType::String);
        auto& probe = model->addEntity(QStringLiteral("Probe"), QStringLiteral("CBEditProbe"));
        auto& label = model->addEntity(QStringLiteral("Label"), QStringLiteral("CBItem"));
        auto& holder = model->addEntity(QStringLiteral("Holder"), QStringLiteral("CBEditHolder"));
        // The three item entities get the same identity companion. On the companion's side each
        // relationship is named after the owning entity, and a cascade removes the companion
        // together with its item.
        for (auto* e : {&probe, &label, &holder}) {
            e->addRelationship(QStringLiteral("ItemDelegate"), QStringLiteral("ItemDelegate"), e->name(), false, CBDeleteRule::Cascade);
            companion.addRelationship(e->name(), e->name(), QStringLiteral("ItemDelegate"), false).setStoredByInverse(true);
        }
        label.addRelationship(QStringLiteral("Delegate"), QStringLiteral("LookupItemDelegate"), QStringLiteral("Label"), false,
                              CBDeleteRule::Cascade);
        names.addRelationship(QStringLiteral("Label"), QStringLiteral("Label"), QStringLiteral("Delegate"), false).setStoredByInverse(true);
        // The probe reaches a label in two ways: through its own Label relationship, or through
        // Holder and that object's Label. Labels are shared by many probes and holders, so their
        // inverse sides are to-many.
        probe.addRelationship(QStringLiteral("Label"), QStringLiteral("Label"), QStringLiteral("Probes"), false);
        label.addRelationship(QStringLiteral("Probes"), QStringLiteral("Probe"), QStringLiteral("Label"), true);
        probe.addRelationship(QStringLiteral("Holder"), QStringLiteral("Holder"), QStringLiteral("Probe"), false);
        holder.addRelationship(QStringLiteral("Probe"), QStringLiteral("Probe"), QStringLiteral("Holder"), false);
        holder.addRelationship(QStringLiteral("Label"), QStringLiteral("Label"), QStringLiteral("Holders"), false);
        label.addRelationship(QStringLiteral("Holders"), QStringLiteral("Holder"), QStringLiteral("Label"), true);
        QString error;
        // The relationships name their inverses as text, so a misspelt name shows up here with a
        // message and not later as strange behaviour in a test.
        ASSERT_TRUE(model->validate(&error)) << error.toStdString();
        ASSERT_TRUE(dir.isValid());
        coordinator = std::make_shared<CBPersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("probe")), &error)) << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        context->setUndoManager(&undo);
        // The tests open and close the undo groups themselves. Grouping by event would depend on
        // an event loop, which does not run between these lines.
        undo.setGroupsByEvent(false);

        // Ties each display text to the relationship it represents. The first record leads
        // straight to Label; the second goes to Holder first and has the flag for an intermediate
        // object set, so the label is attached to the holder and not to the probe.
        const _CBTransientMetadata records[] = {
            {QStringLiteral("CBEditProbe"), QStringLiteral("labelString"), QStringLiteral("Label"), QStringLiteral("CBItem"),
             QStringLiteral("Label"), false, QString()},
            {QStringLiteral("CBEditProbe"), QStringLiteral("holderLabelString"), QStringLiteral("Holder"), QStringLiteral("CBItem"),
             QStringLiteral("Label"), true, QString()},
        };
        // The count goes with the bare array and must match the records above.
        delegate.initTransientMetadata(records, 2);
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        CBItem::resetUniqueIDCache();

        // Creating the probe is preparation and must not be undoable. With registration on, the
        // first undo in a test could take the probe itself away.
        undo.disableUndoRegistration();
        probe_ = dynamic_cast<CBEditProbe*>(CBItem::newObjectWithEntityName(QStringLiteral("Probe"), context.get()));
        undo.enableUndoRegistration();
        ASSERT_TRUE(probe_);
    }

    // Destroying the context first ends its use of the undo manager and of the delegate, and makes
    // probe_ invalid.
    void TearDown() override
    {
        context.reset();
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    // Returns null when the relationship is empty, which the tests use to check for a cleared
    // value. The default key follows the direct relationship.
    CBManagedObject* labelOf(CBObject* o, const QString& key = QStringLiteral("Label"))
    {
        return CBCast<CBManagedObject>(o->valueForKey(key));
    }

    QTemporaryDir dir;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    // Declared before the context, which holds a plain pointer to it, so that it is destroyed
    // after the context.
    CBUndoManager undo;
    std::unique_ptr<CBManagedObjectContext> context;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    // Owned by the context, so it must not be deleted here.
    CBEditProbe* probe_ = nullptr;
};

TEST_F(CBItemEditTest, EditsAreRecordedOnceAndUndoRestoresThem)
{
    // This change comes before the edit begins. It is not recorded, but it is the value that undo
    // has to come back to.
    probe_->setValueForKey(QStringLiteral("Before"), QStringLiteral("labelString"));
    EXPECT_TRUE(probe_->transientChanged().isEmpty()) << "not being edited yet";
    // Only the call that starts the edit answers true. The repeated call answers false, which
    // keeps a second editor from registering the observers twice.
    ASSERT_TRUE(probe_->prepareItemForBeginEdit());
    EXPECT_FALSE(probe_->prepareItemForBeginEdit());
    EXPECT_TRUE(probe_->itemPrepared());

    // All three changes form one group, so a single undo takes them back together: the label goes
    // from "Second" past "First" to "Before".
    undo.beginUndoGrouping();
    probe_->setValueForKey(QStringLiteral("First"), QStringLiteral("labelString"));
    probe_->setValueForKey(QStringLiteral("Second"), QStringLiteral("labelString"));
    probe_->setValueForKey(QStringLiteral("Holder text"), QStringLiteral("holderLabelString"));
    undo.endUndoGrouping();
    // The label was set twice but is listed once, at the place of its first change. The list says
    // what has to be processed, not how often it was edited.
    EXPECT_EQ(probe_->transientChanged(), (QStringList{QStringLiteral("labelString"), QStringLiteral("holderLabelString")}));

    undo.undo();
    EXPECT_EQ(probe_->labelString.toString(), QStringLiteral("Before"));
    EXPECT_FALSE(probe_->holderLabelString.isValid()) << "the old nil comes back as nil";
    undo.redo();
    EXPECT_EQ(probe_->labelString.toString(), QStringLiteral("Second"));
    EXPECT_EQ(probe_->holderLabelString.toString(), QStringLiteral("Holder text"));

    // With registration off the change is still recorded, but not undoable.
    undo.removeAllActions();
    undo.disableUndoRegistration();
    // With registration off no undo group is needed around the change, and none is opened.
    probe_->setValueForKey(QStringLiteral("Quiet"), QStringLiteral("labelString"));
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());

    // Ending the edit mirrors the beginning: true once, then false. It also empties the list, so
    // changes not processed by then are no longer marked.
    ASSERT_TRUE(probe_->prepareItemForEndEdit());
    EXPECT_FALSE(probe_->prepareItemForEndEdit());
    EXPECT_TRUE(probe_->transientChanged().isEmpty());
    undo.beginUndoGrouping();
    probe_->setValueForKey(QStringLiteral("After"), QStringLiteral("labelString"));
    undo.endUndoGrouping();
    EXPECT_TRUE(probe_->transientChanged().isEmpty()) << "no longer observed";
    // The change to "After" was made when the keys were no longer observed, so nothing was
    // registered and undo leaves the text alone.
    undo.undo();
    EXPECT_EQ(probe_->labelString.toString(), QStringLiteral("After"));
}

TEST_F(CBItemEditTest, TransientChangesBecomeRelationships)
{
    // Made before the edit, so the first step must find this object by its name and not create a
    // second "Rock".
    CBManagedObject* rock = CBItem::newObjectWithEntityName(QStringLiteral("Label"), QStringLiteral("Rock"), context.get());
    ASSERT_TRUE(probe_->prepareItemForBeginEdit());

    // Each step is one round of typing: both texts are set and then turned into relationships. The
    // steps run on the same probe, so each one starts from what the one before left.
    struct Step
    {
        QVariant label;
        QVariant holderLabel;
    };
    const Step steps[] = {
        {QStringLiteral("Rock"), QStringLiteral("Jazz")},   // an existing value, a new one
        {QStringLiteral("Jazz"), QStringLiteral("Rock")},   // both existing now; the holder stays
        {QStringLiteral(""), QVariant()},                   // cleared: no relationship, no nameless value
    };
    CBManagedObject* firstHolder = nullptr;
    for (const Step& step : steps) {
        probe_->setValueForKey(step.label, QStringLiteral("labelString"));
        probe_->setValueForKey(step.holderLabel, QStringLiteral("holderLabelString"));
        // Up to this call only the texts have changed. It looks up or creates the labels by name
        // and connects them, directly or through the holder.
        probe_->processTransientChanges();
        const QString label = step.label.toString();
        const QString holderLabel = step.holderLabel.toString();
        CBManagedObject* direct = labelOf(probe_);
        EXPECT_EQ(nameOf(direct), label);
        // A cleared text has to end in no relationship at all. The name check alone would also
        // pass for a label with an empty name.
        EXPECT_EQ(direct == nullptr, label.isEmpty());
        auto* holder = dynamic_cast<CBEditHolder*>(labelOf(probe_, QStringLiteral("Holder")));
        // The nil text takes the holder away from the probe as well, so there is no label left to
        // check behind it.
        if (holderLabel.isEmpty()) {
            EXPECT_FALSE(holder);
            continue;
        }
        ASSERT_TRUE(holder);
        // Remembers the holder of the first step. In the second step the text changes from "Jazz"
        // to "Rock", and only the label behind the holder may change, not the holder itself.
        if (!firstHolder)
            firstHolder = holder;
        EXPECT_EQ(holder, firstHolder) << "an existing intermediate object is reused";
        EXPECT_GT(holder->loads, 1) << "its transients are loaded again";
        EXPECT_EQ(nameOf(labelOf(holder)), holderLabel);
    }
    EXPECT_EQ(labelOf(probe_), nullptr);
    QStringList labels;
    for (CBManagedObject* l : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Label"))))
        labels.append(nameOf(l));
    labels.sort();
    // Two labels after three steps: "Rock" was there before, "Jazz" came with the first step, and
    // the second step reused both. A third entry would be either a duplicate or a nameless label
    // made by the cleared texts.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Jazz"), QStringLiteral("Rock")}));
    EXPECT_EQ(CBItem::objectWithEntityName(QStringLiteral("Label"), kDisplayName, QStringLiteral("Rock"), context.get()), rock);
}
