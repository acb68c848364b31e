/*
 * Tests the object model that lets code reach classes, keys and operations by name. One fixture, a
 * shelf of two albums with five tracks and one shared artist, serves the tests of class records,
 * selectors, key paths, setting and observers. Separate tests cover how values compare, what an
 * abstract-method exception says, how transformers are found, and which class of a chain answers a
 * name. Unknown names yield nil, null or no effect instead of an exception.
 */
#include "CBObjectTestClasses.h"

#include <algorithm>
#include <vector>
#include <QDateTime>

namespace {

class CBObjectTest : public ::testing::Test
{
protected:
    // The tests count on these numbers. The tracks last 100, 200, 300, 400 and 500, in all 1500
    // with an average of 300. The title One occurs on both albums, so a list of distinct titles is
    // one shorter than the list of tracks.
    void SetUp() override
    {
        artist.setName(QStringLiteral("Nina"));
        first.setTitle(QStringLiteral("Blue"));
        first.setReleased(QDate(1999, 5, 1));
        first.setArtist(&artist);
        first.setTracks({track(QStringLiteral("One"), 100), track(QStringLiteral("Two"), 200)});
        live.setTitle(QStringLiteral("Live"));
        live.setReleased(QDate(2003, 1, 2));
        live.setArtist(&artist);
        live.setTracks({track(QStringLiteral("One"), 300), track(QStringLiteral("Three"), 400),
                        track(QStringLiteral("Four"), 500)});
        shelf.setAlbums({&first, &live});
    }

    // Returns a borrowed pointer. It stays valid while the vector grows, because growing moves the
    // unique_ptrs and not the tracks; the reference t does not, and is used only until the return.
    ObjTestTrack* track(const QString& title, int seconds)
    {
        auto& t = ownedTracks.emplace_back(std::make_unique<ObjTestTrack>());
        t->setTitle(title);
        t->setSeconds(seconds);
        return t.get();
    }

    // Declared before the albums so that it is destroyed after them, as members go in reverse
    // order; no album is left with a pointer to a deleted track.
    std::vector<std::unique_ptr<ObjTestTrack>> ownedTracks;
    ObjTestArtist artist;
    ObjTestAlbum first;
    ObjTestLiveAlbum live;
    ObjTestShelf shelf;
};

QStringList titles(const QVariant& list)
{
    QStringList out;
    for (const QVariant& v : list.toList())
        out << CBValueForKey(v, QStringLiteral("title")).toString();
    return out;
}

} // namespace

TEST_F(CBObjectTest, ClassRecordsAndSuperclassChain)
{
    const CBClass* liveClass = CBClass::named(QStringLiteral("ObjTestLiveAlbum"));
    ASSERT_NE(liveClass, nullptr);
    // Identity and not just an equal name: each class has a single record, so records can be
    // compared by address.
    EXPECT_EQ(live.objectClass(), liveClass);
    EXPECT_EQ(live.className(), QStringLiteral("ObjTestLiveAlbum"));
    EXPECT_EQ(liveClass->superclass(), ObjTestAlbum::staticClass());
    EXPECT_EQ(liveClass->superclass()->superclass(), CBObject::staticClass());
    EXPECT_EQ(CBObject::staticClass()->superclass(), nullptr);

    EXPECT_TRUE(live.isKindOfClass(QStringLiteral("ObjTestAlbum")));
    EXPECT_TRUE(live.isKindOfClass(QStringLiteral("CBObject")));
    EXPECT_FALSE(first.isKindOfClass(QStringLiteral("ObjTestLiveAlbum")));
    EXPECT_TRUE(liveClass->isSubclassOf(ObjTestAlbum::staticClass()));
    EXPECT_FALSE(ObjTestAlbum::staticClass()->isSubclassOf(liveClass));

    // A second definition under the same name answers the first record.
    EXPECT_EQ(&CBClass::define(QStringLiteral("ObjTestLiveAlbum"), CBObject::staticClass(), {}), liveClass);
    EXPECT_EQ(CBClass::named(QStringLiteral("NoSuchClass")), nullptr);
}

TEST_F(CBObjectTest, FactoriesByClassName)
{
    std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("ObjTestLiveAlbum")));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ObjTestLiveAlbum*>(made.get()), nullptr);
    EXPECT_EQ(made->className(), QStringLiteral("ObjTestLiveAlbum"));
    EXPECT_EQ(CBClass::instantiate(QStringLiteral("ObjTestAbstract")), nullptr);
    EXPECT_FALSE(ObjTestAbstract::staticClass()->canInstantiate());
    EXPECT_EQ(CBClass::instantiate(QStringLiteral("NoSuchClass")), nullptr);
}

TEST_F(CBObjectTest, RespondsToSelectors)
{
    // A readable key answers to its own name, and a writable one also to set, its name with a
    // capital, and a colon. So tracks and released, which are read-only, respond to the first form
    // only. Operations keep their colon, live inherits those of its superclass, and first does not
    // gain those of live. A bare set: with no key, or setName without the colon, matches nothing.
    struct Case
    {
        const CBObject* object;
        const char* selector;
        bool responds;
    };
    const Case cases[] = {
        {&first, "Title", true},         {&first, "setTitle:", true},  {&first, "tracks", true},
        {&first, "setTracks:", false},   {&first, "released", true},   {&first, "setReleased:", false},
        {&first, "trackNamed:", true},   {&first, "encore:", false},   {&first, "venue", false},
        {&live, "encore:", true},        {&live, "setVenue:", true},   {&live, "setTitle:", true},
        {&live, "trackNamed:", true},    {&first, "", false},          {&first, "set:", false},
        {&artist, "setName:", true},     {&artist, "setName", false},  {&artist, "nosuch", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->respondsToSelector(QString::fromLatin1(c.selector)), c.responds)
            << c.object->className().toStdString() << " " << c.selector;
}

TEST_F(CBObjectTest, PerformSelectorRunsOperationsAndGetters)
{
    EXPECT_EQ(CBObjectFromVariant(first.performSelector(QStringLiteral("trackNamed:"), {QStringLiteral("Two")})),
              first.tracks()[1]);
    EXPECT_EQ(live.performSelector(QStringLiteral("encore:"), {QStringLiteral("more")}).toString(), QStringLiteral("more!"));
    EXPECT_EQ(first.performSelector(QStringLiteral("Title")).toString(), QStringLiteral("Blue"));
    // encore: exists only on the live album, so for this one the call yields nil and does not
    // throw.
    EXPECT_TRUE(CBIsNil(first.performSelector(QStringLiteral("encore:"), {1})));
}

TEST_F(CBObjectTest, KeyPathsWithToManyStepsAndCollectionOperators)
{
    const QVariant shelfValue = CBVariant(&shelf);
    struct Case
    {
        const char* path;
        QVariant expected;
    };
    // An operator may stand before the key it works on or at the end of the path: @sum.seconds and
    // seconds.@sum both give 1500. Nil values drop out of the list, so a key nobody has leaves it
    // empty, which counts as 0 and sums to 0 but has no average. The greatest title is Two, since
    // its w sorts after the h of Three.
    const Case cases[] = {
        {"albums.@count", 2},
        {"albums.tracks.@count", 5},
        {"albums.tracks.@sum.seconds", 1500},
        {"albums.tracks.seconds.@sum", 1500},
        {"albums.tracks.@avg.seconds", 300.0},
        {"albums.tracks.@min.seconds", 100},
        {"albums.tracks.@max.seconds", 500},
        {"albums.tracks.@max.title", QStringLiteral("Two")},
        {"albums.@min.released", QDate(1999, 5, 1)},
        {"albums.@distinctUnionOfObjects.artist", QVariantList{CBVariant(&artist)}},
        {"albums.tracks.@distinctUnionOfObjects.title", QStringList{"One", "Two", "Three", "Four"}},
        {"albums.tracks.nosuch.@count", 0},
        {"albums.tracks.nosuch.@avg", QVariant()},
        {"albums.tracks.nosuch.@sum", 0},
    };
    for (const Case& c : cases) {
        QVariant got = CBValueForKeyPath(shelfValue, QString::fromLatin1(c.path));
        EXPECT_TRUE(CBValuesEqual(got, c.expected) && CBIsNil(got) == CBIsNil(c.expected))
            << c.path << ": " << got.toString().toStdString();
    }

    // Through two to-many steps: one flat list, in order.
    EXPECT_EQ(titles(shelf.valueForKeyPath(QStringLiteral("albums.tracks"))),
              (QStringList{"One", "Two", "One", "Three", "Four"}));
    // Duplicates go and the first occurrence keeps its place: One, Two, One, Three, Four becomes
    // One, Two, Three, Four.
    EXPECT_EQ(shelf.valueForKeyPath(QStringLiteral("albums.tracks.title.@distinctUnionOfObjects")).toStringList(),
              (QStringList{"One", "Two", "Three", "Four"}));
    EXPECT_EQ(first.valueForKeyPath(QStringLiteral("artist.name")).toString(), QStringLiteral("Nina"));
}

TEST_F(CBObjectTest, SumAndAverageKeepTheKindOfNumber)
{
    EXPECT_EQ(first.valueForKeyPath(QStringLiteral("tracks.@sum.seconds")).typeId(), QMetaType::LongLong)
        << "a sum of whole numbers stays whole";
    // One fractional value makes the whole sum a double: 1.5 + 200 = 201.5, and over two tracks
    // the average is 100.75.
    first.tracks()[0]->setSeconds(1.5);
    QVariant sum = first.valueForKeyPath(QStringLiteral("tracks.@sum.seconds"));
    EXPECT_EQ(sum.typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(sum.toDouble(), 201.5);
    EXPECT_DOUBLE_EQ(first.valueForKeyPath(QStringLiteral("tracks.@avg.seconds")).toDouble(), 100.75);
    // Nil compares as less than a number, so a minimum that counted it would come out nil and not
    // 200.
    first.tracks()[0]->setSeconds(QVariant());
    EXPECT_EQ(first.valueForKeyPath(QStringLiteral("tracks.@min.seconds")).toInt(), 200) << "nil takes no part";
}

TEST_F(CBObjectTest, UnknownKeysAnswerNilAndNeverThrow)
{
    EXPECT_NO_THROW({
        EXPECT_TRUE(CBIsNil(first.valueForKey(QStringLiteral("nosuch"))));
        EXPECT_TRUE(CBIsNil(first.valueForKeyPath(QStringLiteral("nosuch.deeper"))));
        EXPECT_TRUE(CBIsNil(first.valueForKeyPath(QStringLiteral("artist.nosuch"))));
        EXPECT_TRUE(CBIsNil(first.valueForKeyPath(QString())));
        first.setValueForKey(1, QStringLiteral("nosuch"));
        first.setValueForKey(QVariantList{}, QStringLiteral("tracks")); // read-only
        first.setValueForKeyPath(1, QStringLiteral("nosuch.deeper"));
        EXPECT_TRUE(CBIsNil(CBValueForKeyPath(QVariant(), QStringLiteral("a.b"))));
        EXPECT_TRUE(CBIsNil(CBValueForKey(QVariant(42), QStringLiteral("a"))));
    });
    EXPECT_EQ(first.tracks().size(), 2);

    // A class that answers unknown keys itself is asked, also along a path.
    EXPECT_EQ(live.valueForKey(QStringLiteral("nosuch")).toString(), QStringLiteral("?nosuch"));
    // The path asks both albums. The plain one yields nil, which is dropped, so the list holds
    // only what the live one answers.
    EXPECT_EQ(shelf.valueForKeyPath(QStringLiteral("albums.extra")).toStringList(), QStringList{"?extra"});
}

TEST_F(CBObjectTest, SettingValues)
{
    shelf.setValueForKeyPath(QStringLiteral("Same"), QStringLiteral("albums.Title"));
    EXPECT_EQ(first.title(), QStringLiteral("Same"));
    EXPECT_EQ(live.title(), QStringLiteral("Same"));

    shelf.setValueForKeyPath(QStringLiteral("X"), QStringLiteral("albums.tracks.title"));
    for (const auto& t : ownedTracks)
        EXPECT_EQ(t->title(), QStringLiteral("X"));

    // A list can also be the starting point. Only the two tracks of the first album change; the
    // live album's first track keeps its 300.
    CBSetValueForKeyPath(first.valueForKey(QStringLiteral("tracks")), 7, QStringLiteral("seconds"));
    EXPECT_EQ(first.tracks()[0]->seconds().toInt(), 7);
    EXPECT_EQ(first.tracks()[1]->seconds().toInt(), 7);
    EXPECT_EQ(live.tracks()[0]->seconds().toInt(), 300);

    ObjTestArtist other;
    other.setName(QStringLiteral("Ode"));
    first.setValueForKeyPath(CBVariant(&other), QStringLiteral("artist"));
    // The path is followed afresh, so it reaches the artist set just before and leaves the former
    // one alone.
    first.setValueForKeyPath(QStringLiteral("Ode 2"), QStringLiteral("artist.name"));
    EXPECT_EQ(other.name(), QStringLiteral("Ode 2"));
    EXPECT_EQ(artist.name(), QStringLiteral("Nina"));
    // Setting nil clears the pointer, which also keeps the album from pointing at other once that
    // local is gone.
    first.setValueForKey(QVariant(), QStringLiteral("artist"));
    EXPECT_EQ(first.artist(), nullptr);
}

TEST_F(CBObjectTest, ObserversPerKeyPath)
{
    QStringList told;
    // Registers on the first album and notes each path told. The path passed to the callback is
    // the one observed, not the key that changed.
    auto observe = [&](const QString& path) {
        return first.addObserver(path, [&](CBObject* object, const QString& keyPath) {
            EXPECT_EQ(object, &first);
            told << keyPath;
        });
    };
    observe(QStringLiteral("artist"));
    observe(QStringLiteral("artist.name"));
    observe(QStringLiteral("artistSort"));
    observe(QStringLiteral("Title"));

    ObjTestArtist other;
    // Replacing the artist changes all that lies behind it, so artist.name is told too. artistSort
    // is not, although it starts with the same letters: the match has to end at a dot.
    first.setValueForKey(CBVariant(&other), QStringLiteral("artist"));
    EXPECT_EQ(told, (QStringList{"artist", "artist.name"}));
    told.clear();
    first.setValueForKey(QStringLiteral("New"), QStringLiteral("Title"));
    EXPECT_EQ(told, QStringList{"Title"});
    told.clear();
    first.setValueForKey(QStringLiteral("x"), QStringLiteral("nosuch"));
    EXPECT_TRUE(told.isEmpty()) << "an ignored key announces nothing";
}

TEST_F(CBObjectTest, ObserverRemovalDuringACallback)
{
    const QString key = QStringLiteral("Title");
    int aCalls = 0, bCalls = 0, cCalls = 0, lateCalls = 0;
    int a = 0, b = 0, c = 0;
    bool replaced = false;
    a = first.addObserver(key, [&](CBObject*, const QString&) {
        ++aCalls;
        if (replaced)
            return;
        replaced = true;
        // Remove everyone, then register anew: the newcomers wait for the next change, and the
        // removed ones are not told even though new registrations now exist.
        first.removeObserver(a);
        first.removeObserver(b);
        first.removeObserver(c);
        // Three newcomers for three removed, so a round that went by position or count would call
        // some of them at once.
        for (int i = 0; i < 3; ++i)
            first.addObserver(key, [&](CBObject*, const QString&) { ++lateCalls; });
    });
    b = first.addObserver(key, [&](CBObject*, const QString&) { ++bCalls; });
    c = first.addObserver(key, [&](CBObject*, const QString&) { ++cCalls; });

    first.didChangeValueForKey(key);
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(cCalls, 0);
    EXPECT_EQ(lateCalls, 0);

    // This round tells each of the three newcomers once and none of the removed, so the first
    // observer's single call remains the only one.
    first.didChangeValueForKey(key);
    EXPECT_EQ(lateCalls, 3);
    EXPECT_EQ(aCalls + bCalls + cCalls, 1);
}

TEST_F(CBObjectTest, StaleObserverTokenRemovesNothing)
{
    int calls = 0;
    int old = first.addObserver(QStringLiteral("Title"), [](CBObject*, const QString&) {});
    first.removeObserver(old);
    first.addObserver(QStringLiteral("Title"), [&](CBObject*, const QString&) { ++calls; });
    // The observer added above must hold a different token, or this call would take it away.
    first.removeObserver(old); // a second removal of the first token
    first.didChangeValueForKey(QStringLiteral("Title"));
    EXPECT_EQ(calls, 1);
}

TEST(CBValues, CompareAndEqualAcrossKinds)
{
    CBObject x, y;
    const QDateTime noon(QDate(2020, 3, 4), QTime(12, 0));
    // Order and equality are separate answers: "1" and 1 rank the same but are not equal.
    struct Case
    {
        QVariant left, right;
        int order;
        bool equal;
    };
    // Text against a number compares by value, so "10" ranks above 9, where as text it would come
    // first. 2^60 and 2^60 + 1 are the same double, so they differ only when compared as integers.
    // Two strings compare with case, which puts B before a. Nil comes before zero and the empty
    // string, and a date alone before noon of the same day.
    const Case cases[] = {
        {1, 1.0, 0, true},
        {1, 2.5, -1, false},
        {qlonglong(3), 3u, 0, true},
        {true, 1, 0, true},
        {-1, 0.5f, -1, false},
        {qlonglong(1) << 60, (qlonglong(1) << 60) + 1, -1, false},
        {QStringLiteral("a"), QStringLiteral("b"), -1, false},
        {QStringLiteral("B"), QStringLiteral("a"), -1, false},
        {QStringLiteral("a"), QStringLiteral("a"), 0, true},
        {QStringLiteral("1"), 1, 0, false},
        {QStringLiteral("10"), 9, 1, false},
        {QVariant(), 0, -1, false},
        {QStringLiteral(""), QVariant(), 1, false},
        {QVariant(), QVariant(), 0, true},
        {noon, noon.addSecs(1), -1, false},
        {noon, noon, 0, true},
        {QDate(2020, 3, 4), noon, -1, false},
        {CBVariant(&x), CBVariant(&x), 0, true},
        {CBVariant(&x), CBVariant(&y), -1, false}, // made first, wherever it lives
        {QVariantList{1, QStringLiteral("a")}, QVariantList{1.0, QStringLiteral("a")}, 0, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(CBCompareValues(c.left, c.right), c.order) << "row " << row;
        // Swapping the sides must flip the sign; a sort relies on that.
        EXPECT_EQ(CBCompareValues(c.right, c.left), -c.order) << "row " << row << " reversed";
        EXPECT_EQ(CBValuesEqual(c.left, c.right), c.equal) << "row " << row;
        EXPECT_EQ(CBValuesEqual(c.right, c.left), c.equal) << "row " << row << " reversed";
        ++row;
    }
}

// Objects order by when they were made, never by address, so a sort on an object key repeats.
TEST(CBValues, ObjectsOrderByCreationNotAddress)
{
    std::vector<std::unique_ptr<CBObject>> made;
    for (int i = 0; i < 64; ++i) {
        made.push_back(std::make_unique<CBObject>());
        if (i % 3 == 0)
            made.pop_back(); // freed blocks get reused, so later objects often sit at lower addresses
    }
    QVariantList shuffled;
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        shuffled.append(CBVariant(it->get()));
    std::sort(shuffled.begin(), shuffled.end(),
              [](const QVariant& a, const QVariant& b) { return CBCompareValues(a, b) < 0; });
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(CBObjectFromVariant(shuffled.at(qsizetype(i))), made.at(i).get()) << i;
}

TEST(CBException, AbstractMethodNamesTheFunction)
{
    try {
        CBRaiseAbstractMethod("outlineTitle");
        FAIL() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
        EXPECT_EQ(e.reason(), QStringLiteral("!!!!!!!!!!!!!!!!!!!! outlineTitle is an abstract method"));
        EXPECT_STREQ(e.what(), "AbstractMethod: !!!!!!!!!!!!!!!!!!!! outlineTitle is an abstract method");
    }
}

TEST(CBValueTransformer, FoundByClassName)
{
    CBValueTransformer* upper = CBValueTransformer::valueTransformerForName(QStringLiteral("ObjTestUpperTransformer"));
    ASSERT_NE(upper, nullptr);
    // Both lookups yield one shared instance, so a caller must not delete what it gets.
    EXPECT_EQ(upper, CBValueTransformer::valueTransformerForName(QStringLiteral("ObjTestUpperTransformer")));
    EXPECT_EQ(upper->transformedValue(QStringLiteral("abc")).toString(), QStringLiteral("ABC"));
    EXPECT_FALSE(upper->allowsReverseTransformation());

    CBValueTransformer* plain = CBValueTransformer::valueTransformerForName(QStringLiteral("CBValueTransformer"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->transformedValue(5).toInt(), 5);

    EXPECT_EQ(CBValueTransformer::valueTransformerForName(QStringLiteral("ObjTestTrack")), nullptr)
        << "a registered class that is no transformer";
    EXPECT_EQ(CBValueTransformer::valueTransformerForName(QStringLiteral("NoSuchTransformer")), nullptr);
    EXPECT_EQ(CBValueTransformer::valueTransformerForName(QString()), nullptr);
}

namespace {

struct ChainProbe : CBObject
{
    QString said;
};

// Makes a setter that records who it belongs to and the value, such as "base:x". It casts without
// a check, so it may be run only on a ChainProbe, and it keeps the bare pointer who, so that must
// be a string that lasts, as literals do.
CBClass::Setter say(const char* who)
{
    return [who](CBObject* o, const QVariant& v) { static_cast<ChainProbe*>(o)->said = QLatin1String(who) + v.toString(); };
}

// Ignores the object it is given, which is why getterOf can call it with a null pointer.
CBClass::Getter answer(const char* who)
{
    return [who](const CBObject*) { return QVariant(QLatin1String(who)); };
}

CBClass::Operation run(const char* who)
{
    return [who](CBObject*, const QVariantList&) { return QVariant(QLatin1String(who)); };
}

QString getterOf(const CBClass& c, const char* key)
{
    const CBClass::Getter* get = c.getter(QString::fromLatin1(key));
    return get ? (*get)(nullptr).toString() : QStringLiteral("none");
}

// Runs the setter that the class finds for the key on a probe and returns the mark it left, or
// "none" when no class of the chain has a setter.
QString setterOf(const CBClass& c, const char* key)
{
    const CBClass::Setter* set = c.setter(QString::fromLatin1(key));
    if (!set)
        return QStringLiteral("none");
    ChainProbe probe;
    (*set)(&probe, QStringLiteral("x"));
    return probe.said;
}

QString operationOf(const CBClass& c, const char* selector)
{
    const CBClass::Operation* op = c.operation(QString::fromLatin1(selector));
    return op ? (*op)(nullptr, {}).toString() : QStringLiteral("none");
}

} // namespace

// Each name is answered by the nearest class of the chain that has it: a getter, a setter and an
// operation each on its own (a key with only a getter leaves the setter to a superclass), whichever
// class is asked first, and a class made after others were asked sees its own and its chain's.
TEST(CBClassChain, TheNearestClassAnswersEachName)
{
    // Defining a name twice gives back the first record, so these names must stay unique to this
    // test.
    const CBClass& base = CBClass::define(QStringLiteral("ChainTestBase"), CBObject::staticClass(), {}, [](CBClass& cls) {
        cls.addKey(QStringLiteral("name"), answer("base"), say("base:"));
        cls.addKey(QStringLiteral("size"), answer("base"), say("base:"));
        cls.addOperation(QStringLiteral("greet:"), run("base"));
        cls.addOperation(QStringLiteral("wave:"), run("base"));
    });
    // The getter is left empty: mid takes over setting name but leaves reading it to base.
    const CBClass& mid = CBClass::define(QStringLiteral("ChainTestMid"), &base, {}, [](CBClass& cls) {
        cls.addKey(QStringLiteral("name"), {}, say("mid:"));
    });
    // leaf does the reverse with a getter and no setter, so reading name stops at leaf while
    // setting it goes on to mid.
    const CBClass& leaf = CBClass::define(QStringLiteral("ChainTestLeaf"), &mid, {}, [](CBClass& cls) {
        cls.addKey(QStringLiteral("name"), answer("leaf"));
        cls.addOperation(QStringLiteral("greet:"), run("leaf"));
    });

    // The leaf first, the base last.
    EXPECT_EQ(getterOf(leaf, "name"), QStringLiteral("leaf"));
    // leaf has no setter for name and the search moves up to mid, whose setter puts its mark
    // before the x: "mid:x".
    EXPECT_EQ(setterOf(leaf, "name"), QStringLiteral("mid:x"));
    EXPECT_EQ(operationOf(leaf, "greet:"), QStringLiteral("leaf"));
    EXPECT_EQ(operationOf(leaf, "wave:"), QStringLiteral("base"));
    EXPECT_EQ(setterOf(leaf, "size"), QStringLiteral("base:x"));
    EXPECT_EQ(getterOf(mid, "name"), QStringLiteral("base"));
    EXPECT_EQ(setterOf(mid, "name"), QStringLiteral("mid:x"));
    EXPECT_EQ(operationOf(mid, "greet:"), QStringLiteral("base"));
    EXPECT_EQ(setterOf(base, "name"), QStringLiteral("base:x"));
    EXPECT_EQ(operationOf(base, "nosuch:"), QStringLiteral("none"));
    EXPECT_EQ(getterOf(leaf, "nosuch"), QStringLiteral("none"));
    EXPECT_EQ(setterOf(leaf, "nosuch"), QStringLiteral("none"));
    EXPECT_TRUE(leaf.respondsTo(QStringLiteral("setName:")));
    EXPECT_FALSE(leaf.respondsTo(QStringLiteral("setNosuch:")));

    // Made after the others answered.
    const CBClass& later = CBClass::define(QStringLiteral("ChainTestLater"), &mid, {}, [](CBClass& cls) {
        // later overrides size and wave: from base and takes everything else from mid or base.
        cls.addKey(QStringLiteral("size"), answer("later"), say("later:"));
        cls.addOperation(QStringLiteral("wave:"), run("later"));
    });
    EXPECT_EQ(getterOf(later, "size"), QStringLiteral("later"));
    EXPECT_EQ(setterOf(later, "size"), QStringLiteral("later:x"));
    EXPECT_EQ(setterOf(later, "name"), QStringLiteral("mid:x"));
    EXPECT_EQ(getterOf(later, "name"), QStringLiteral("base"));
    EXPECT_EQ(operationOf(later, "wave:"), QStringLiteral("later"));
    EXPECT_EQ(operationOf(later, "greet:"), QStringLiteral("base"));
    // later and leaf are siblings under mid, so what later defines must not show up in leaf.
    EXPECT_EQ(getterOf(leaf, "size"), QStringLiteral("base"));
    EXPECT_EQ(operationOf(leaf, "wave:"), QStringLiteral("base"));
}
