// Proxy rows over albums built in code: merging equal sub-items, write-through while prepared,
// check boxes in single and multiple edit, new and removed rows, and the rows' own operations.

#include "../model/CBMusicFixture.h"

#include "edit/CBProxyRows.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBLookupItem.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBInstrument.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBUndoManager.h"
#include "store/CBManagedObjectModel.h"

#include <QSet>

namespace {

// Widens a braced list of derived pointers such as CBAlbum* to the base pointer type the rows
// store, so that EXPECT_EQ compares two lists of the same type. The comparison is by pointer and
// by position, not by content.
QList<CBManagedObject*> objects(std::initializer_list<CBManagedObject*> list)
{
    return QList<CBManagedObject*>(list);
}

// The rows as "size of managedItems/size of managedCollectibles", in row order.
QStringList shape(const CBProxyRows& rows)
{
    // Row order is kept on purpose: the expected lists compare position by position, so a test
    // notices when a merge lands in the wrong row. Both sizes are printed because managedItems and
    // managedCollectibles run in parallel, and a lopsided "2/1" would show that a sub-item and its
    // album were not added together.
    QStringList out;
    for (const auto& row : rows)
        out.append(QStringLiteral("%1/%2").arg(row->managedItems().size()).arg(row->managedCollectibles().size()));
    return out;
}

} // namespace

// Adds the metadata that credit labels and typed person names depend on, plus builders for genres
// and for musicians with an instrument. Albums, artists, credits and links come from helpers of
// the base fixture.
class CBProxyItemTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the two metadata calls below work on the inherited
        // delegate.
        CBMusicFixture::SetUp();
        // The field labels name the credit roles; the transient records turn typed names into persons.
        delegate.registerMetadata();
        delegate.initFieldNameMetadata();
    }

    CBManagedObject* genre(const QString& name)
    {
        // Names the genre by its DisplayName in the fixture's context. Tests that need values kept
        // apart, such as the check box cases, pass a different name each time.
        return CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"), name, context.get());
    }

    static QList<CBManagedObject*> genresOf(CBAlbum* album)
    {
        // Reads the relation from the album itself, so a check made through it sees what is stored
        // there and not what a row claims about its tick.
        return album->objectsForKey(QStringLiteral("Genres"));
    }

    static bool holds(CBAlbum* album, CBManagedObject* value) { return genresOf(album).contains(value); }

    CBMusician* musicianWith(CBAlbum* owner, const QString& name, const QString& instrument)
    {
        // With an empty instrument name the Instrument relation is left unset instead of pointing
        // at an instrument with an empty name. The merge cases rely on that difference: two
        // musicians without an instrument must not be taken for equal.
        CBMusician* m = musician(owner, name);
        if (!instrument.isEmpty())
            m->setValueForKey(CBVariant(CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                                                     instrument, context.get())),
                              QStringLiteral("Instrument"));
        return m;
    }
};

// ---- Merging ----

TEST_F(CBProxyItemTest, EqualSubItemsMergeIntoOneRowPerCollectibleInOrderOfFirstAppearance)
{
    // The build step is a function, not a finished list, so the albums of a case come into being
    // when the loop reaches it. The expected strings use the format of shape().
    struct Case
    {
        const char* name;
        const char* rowClass;
        const char* keyPath;
        std::function<QList<CBManagedObject*>()> build;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"same artist on two albums", "CBAlbumProxyArtist", "Artists",
         [this] {
             // The row made for Ann of A does not hold B yet, so Ann of B joins it: two sub-items,
             // two albums, "2/2".
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
             artist(a, QStringLiteral("Ann"));
             artist(b, QStringLiteral("Ann"));
             return objects({a, b});
         },
         {"2/2"}},
        {"same artist twice on one album", "CBAlbumProxyArtist", "Artists",
         [this] {
             // The two credits differ in rank, yet rank is not what splits them. The first Ann's
             // row already holds album A, and a row takes a collectible once, so the second Ann
             // needs a row of her own.
             CBAlbum* a = album(QStringLiteral("A"));
             artist(a, QStringLiteral("Ann"), 1);
             artist(a, QStringLiteral("Ann"), 2);
             return objects({a});
         },
         {"1/1", "1/1"}},
        {"the twice-credited artist meets a second album", "CBAlbumProxyArtist", "Artists",
         [this] {
             // A's two credits open two rows. B's Ann matches both by value and goes to the first
             // one that lacks B, which gives "2/2" and leaves the other at "1/1".
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
             artist(a, QStringLiteral("Ann"), 1);
             artist(a, QStringLiteral("Ann"), 2);
             artist(b, QStringLiteral("Ann"));
             return objects({a, b});
         },
         {"2/2", "1/1"}},
        {"musicians: same instrument merges, none never does", "CBAlbumProxyMusician", "Musicians",
         [this] {
             // Five musicians make four rows. The two Max entries with Piano share one, Max with
             // Organ differs in the instrument, and the two Eves stay apart although their names
             // match, because a missing instrument does not count as equal to another missing one.
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
             musicianWith(a, QStringLiteral("Max"), QStringLiteral("Piano"));
             musicianWith(b, QStringLiteral("Max"), QStringLiteral("Piano"));
             musicianWith(a, QStringLiteral("Eve"), QString());
             musicianWith(b, QStringLiteral("Eve"), QString());
             musicianWith(b, QStringLiteral("Max"), QStringLiteral("Organ"));
             return objects({a, b});
         },
         {"2/2", "1/1", "1/1", "1/1"}},
        {"credits: the role number counts, by value", "CBAlbumProxyCredit", "Credits",
         [this] {
             // All three credits name the same person. The two with role 1 merge across the
             // albums, while the one with role 2 gets its own row, so the person alone does not
             // decide.
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
             credit(a, QStringLiteral("Sam"), 1);
             credit(b, QStringLiteral("Sam"), 1);
             credit(b, QStringLiteral("Sam"), 2);
             return objects({a, b});
         },
         {"2/2", "1/1"}},
        {"links: all four values, an empty description never merges", "CBAlbumProxyOnlineLink", "OnlineLinks",
         [this] {
             // Five links make four rows. The links of A and B to the first address agree in all
             // values and merge; C's differs from them in a single number, 1 against 0, and stays
             // separate. The two links to the second address are identical too, but they have no
             // description and so remain two rows.
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B")), *c = album(QStringLiteral("C"));
             link(a, false, QStringLiteral("http://x"), 0, QStringLiteral("Home"));
             link(b, false, QStringLiteral("http://x"), 0, QStringLiteral("Home"));
             link(c, false, QStringLiteral("http://x"), 1, QStringLiteral("Home"));
             link(a, false, QStringLiteral("http://y"), 2);
             link(b, false, QStringLiteral("http://y"), 2);
             return objects({a, b, c});
         },
         {"2/2", "1/1", "1/1", "1/1"}},
        {"no compare keys: the first row without the collectible takes it", "CBAlbumProxyGenre", "Genres",
         [this] {
             // Genre rows are not matched by value, so different genres can share a row. A's two
             // genres need two rows because both belong to A; B's Folk then goes into the first
             // row, which has no B yet, giving "2/2" and "1/1".
             CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
             a->addObject(QStringLiteral("Genres"), genre(QStringLiteral("Rock")));
             a->addObject(QStringLiteral("Genres"), genre(QStringLiteral("Jazz")));
             b->addObject(QStringLiteral("Genres"), genre(QStringLiteral("Folk")));
             return objects({a, b});
         },
         {"2/2", "1/1"}},
        {"no sub-items", "CBAlbumProxyArtist", "Artists", [this] { return objects({album()}); }, {}},
        {"no collectibles", "CBAlbumProxyArtist", "Artists", [] { return objects({}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once per case and kept, because the rows refer to these albums and to their
        // sub-items.
        const QList<CBManagedObject*> collectibles = c.build();
        // The class is looked up by its name, so the case also covers the registration that lets a
        // row be made from a string.
        const CBProxyRows rows = CBProxyItem::proxyOfClass(CBClass::named(QLatin1String(c.rowClass)),
                                                           QLatin1String(c.keyPath), collectibles);
        EXPECT_EQ(shape(rows), c.expected);
        for (const auto& row : rows) {
            EXPECT_EQ(row->className(), QLatin1String(c.rowClass));
            // Each sub-item sits in the relation of the collectible at the same place.
            for (qsizetype i = 0; i < row->managedItems().size(); ++i)
                EXPECT_TRUE(row->managedCollectibles().at(i)->objectsForKey(QLatin1String(c.keyPath)).contains(row->managedItems().at(i)));
        }
    }
    // Without a row class the answer is an empty list, even though an album is passed in.
    EXPECT_TRUE(CBProxyItem::proxyOfClass(nullptr, QStringLiteral("Artists"), {album()}).isEmpty());
}

TEST_F(CBProxyItemTest, RowsFollowTheOrderInWhichTheirValuesFirstAppear)
{
    // Bob is on both albums, Ann on A alone and Cy on B alone. A opens the rows for Ann and Bob,
    // B's Bob joins the existing one, and Cy is the one name that first appears with B, so that
    // row must come last.
    CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
    artist(a, QStringLiteral("Ann"), 0);
    artist(a, QStringLiteral("Bob"), 1);
    artist(b, QStringLiteral("Bob"), 0);
    artist(b, QStringLiteral("Cy"), 1);
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyArtist::staticClass(), QStringLiteral("Artists"), {a, b});
    QStringList names;
    for (const auto& row : rows)
        names.append(row->DisplayName());
    // Within one album the set's order decides, so only first appearance across albums is fixed.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.last(), QStringLiteral("Cy"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"Ann", "Bob", "Cy"}));
    // Ann and Bob may come in either order, so Bob's row is found by name before its shape is
    // checked. It must have collected both albums.
    EXPECT_EQ(shape(rows).at(names.indexOf(QStringLiteral("Bob"))), QStringLiteral("2/2"));
}

TEST_F(CBProxyItemTest, OneSubItemFindsItsRowOrAnswersANewOneOutsideTheList)
{
    CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
    CBArtist* ann = artist(a, QStringLiteral("Ann"));
    CBArtist* annToo = artist(b, QStringLiteral("Ann"));
    CBArtist* bob = artist(b, QStringLiteral("Bob"));
    // proxyForProxies is given a sub-item but no album, so the sub-item has to be told beforehand
    // under which key its album is found. All three need this before they are passed on below.
    for (CBArtist* role : {ann, annToo, bob})
        role->setCurrentCollectible(QStringLiteral("Album"));
    const CBClass* rowClass = CBAlbumProxyArtist::staticClass();
    // The list starts from album A alone. It therefore holds a single "1/1" row, and what changes
    // afterwards is due to the single-item calls.
    CBProxyRows rows = CBProxyItem::proxyOfClass(rowClass, QStringLiteral("Artists"), {a});
    ASSERT_EQ(rows.size(), 1);

    // The match is made in place: the row returned is the very one in the list, and it has taken
    // in B's Ann, as the new shape shows.
    EXPECT_EQ(CBProxyItem::proxyForProxies(rows, rowClass, annToo), rows.first());
    EXPECT_EQ(shape(rows), QStringList{"2/2"});
    // Already holding album B: a second Ann of B, and Bob, get rows of their own.
    const auto fresh = CBProxyItem::proxyForProxies(rows, rowClass, bob);
    ASSERT_TRUE(fresh);
    // A sub-item that fits no row gets a new one, but the list is left alone. A caller that wants
    // to keep the row must append it, as the scan in the next test does.
    EXPECT_FALSE(rows.contains(fresh));
    EXPECT_EQ(fresh->managedItems(), objects({bob}));
    EXPECT_EQ(fresh->managedCollectibles(), objects({b}));
    // A null sub-item gives a null row, not an empty one.
    EXPECT_EQ(CBProxyItem::proxyForProxies(rows, rowClass, nullptr), nullptr);
}

TEST_F(CBProxyItemTest, RowsFoundByTheirValuesAreTheRowsAScanOfEveryRowFinds)
{
    // Credits of three persons in two roles over six albums, some repeated on one album.
    QList<CBManagedObject*> albums;
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 6; ++i) {
        CBAlbum* a = album(QStringLiteral("A%1").arg(i));
        // The arithmetic mixes persons and roles so that merges and splits both occur. Album 3,
        // for example, gets j from 0 to 3: Ann in role 1, Bob in role 2, Cy in role 1 and Ann in
        // role 2.
        for (int j = 0; j <= i % 4; ++j)
            credit(a, QLatin1String(names[(i + j) % 3]), 1 + (i * j) % 2, j);
        // Albums 0 and 3 already have Ann in role 1 from the loop above, so this repeats a person
        // and role on the same album. That forces a second row with equal values and tests which
        // of the two a later album joins.
        if (i % 3 == 0)
            credit(a, QStringLiteral("Ann"), 1, 9);
        albums.append(a);
    }
    const CBClass* rowClass = CBAlbumProxyCredit::staticClass();
    const CBProxyRows found = CBProxyItem::proxyOfClass(rowClass, QStringLiteral("Credits"), albums);

    // Builds the expected rows the slow way, one sub-item at a time. It walks the albums and their
    // Credits in the order they were given to proxyOfClass, since a different order would produce
    // other rows and the comparison by index would mean nothing.
    CBProxyRows scanned;
    for (CBManagedObject* a : albums) {
        for (CBManagedObject* item : a->objectsForKey(QStringLiteral("Credits"))) {
            // Has to come before proxyForProxies, which learns of the item's album through this
            // key.
            dynamic_cast<CBItem*>(item)->setCurrentCollectible(QStringLiteral("Album"));
            auto row = CBProxyItem::proxyForProxies(scanned, rowClass, item);
            // A returned row may be one the list already has. The pointers are compared by
            // identity, so a row is appended once, when it is new, and a merge into an existing
            // row adds nothing here.
            if (!scanned.contains(row))
                scanned.append(row);
        }
    }
    ASSERT_EQ(found.size(), scanned.size());
    // Both lists are compared at each index, so the two ways must agree on the row, on the order
    // inside it and on which album goes with which sub-item, not just on the number of rows.
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i]->managedItems(), scanned[i]->managedItems()) << "row " << i;
        EXPECT_EQ(found[i]->managedCollectibles(), scanned[i]->managedCollectibles()) << "row " << i;
    }
    EXPECT_LT(found.size(), 20) << "some credits merged";
}

// ---- Write-through ----

TEST_F(CBProxyItemTest, LinkedKeysReachEverySubItemOnlyWhilePrepared)
{
    CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
    CBArtist* first = artist(a, QStringLiteral("Ann"), 4);
    CBArtist* second = artist(b, QStringLiteral("Ann"), 4);
    // As a load from the store does.
    first->loadTransients();
    second->loadTransients();
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyArtist::staticClass(), QStringLiteral("Artists"), {a, b});
    ASSERT_EQ(rows.size(), 1);
    CBProxyItem& row = *rows.first();

    // An invalid rank means that the step writes nothing and looks only at the effect of its
    // before function.
    struct Step
    {
        const char* name;
        std::function<void()> before;
        QVariant rank;
        QVariant expectedRowRank;
        int expectedItemRank;
    };
    // The steps share one row and build on each other, so their order matters. Writing 7
    // unprepared stays in the row while the artists keep 4; preparing replaces that 7 with the
    // artists' 4; writing 2 then reaches both artists; after the end, 9 stays in the row and the
    // artists keep 2.
    const std::vector<Step> steps = {
        {"before preparing only the row changes", [] {}, 7, 7, 4},
        {"preparing copies the last item's value", [&] { row.prepareItemForBeginEdit(); }, QVariant(), 4, 4},
        {"prepared: every sub-item", [] {}, 2, 2, 2},
        {"ended: only the row again", [&] { row.prepareItemForEndEdit(); }, 9, 9, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The state change must run before the write, since whether the row is prepared at that
        // moment decides if the sub-items see the value.
        step.before();
        if (step.rank.isValid())
            row.setValueForKey(step.rank, QStringLiteral("Rank"));
        EXPECT_TRUE(CBValuesEqual(row.valueForKey(QStringLiteral("Rank")), step.expectedRowRank))
            << row.valueForKey(QStringLiteral("Rank")).toString().toStdString();
        EXPECT_EQ(first->Rank(), step.expectedItemRank);
        EXPECT_EQ(second->Rank(), step.expectedItemRank);
    }

    // The shown name is linked too; keys outside the linked ones never reach the sub-items, and an
    // unknown key is ignored without a throw.
    row.prepareItemForBeginEdit();
    EXPECT_EQ(row.valueForKey(QStringLiteral("artistPersonString")).toString(), QStringLiteral("Ann"));
    row.setValueForKey(QStringLiteral("Ann B."), QStringLiteral("artistPersonString"));
    EXPECT_EQ(first->artistPersonString(), QStringLiteral("Ann B."));
    EXPECT_EQ(second->artistPersonString(), QStringLiteral("Ann B."));
    EXPECT_NO_THROW(row.setValueForKey(3, QStringLiteral("NoSuchKey")));
    EXPECT_FALSE(row.valueForKey(QStringLiteral("NoSuchKey")).isValid());
    EXPECT_FALSE(first->valueForKey(QStringLiteral("NoSuchKey")).isValid());
    // A bare row of the base class, with neither sub-items nor albums, must also accept a write
    // without throwing.
    EXPECT_NO_THROW(CBProxyItem().setValueForKey(1, QStringLiteral("Rank")));
}

TEST_F(CBProxyItemTest, ACreditRowWritesTheRoleNumberThroughTheCreditsSetter)
{
    CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
    CBCredit* first = credit(a, QStringLiteral("Sam"), 2);
    CBCredit* second = credit(b, QStringLiteral("Sam"), 2);
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyCredit::staticClass(), QStringLiteral("Credits"), {a, b});
    ASSERT_EQ(rows.size(), 1);
    CBProxyItem& row = *rows.first();
    // Copies the shared role number 2 into the row and switches on the write-through that the rest
    // of the test needs.
    row.prepareItemForBeginEdit();
    EXPECT_EQ(row.valueForKey(QStringLiteral("roleID")).toInt(), 2);

    CBUndoManager undo;
    // With grouping by event switched off, groups are opened and closed by hand. The single undo
    // below then takes back exactly the write made between begin and end, on both credits.
    undo.setGroupsByEvent(false);
    context->setUndoManager(&undo);
    undo.beginUndoGrouping();
    row.setValueForKey(3, QStringLiteral("roleID"));
    undo.endUndoGrouping();
    EXPECT_EQ(first->RoleID(), 3);
    EXPECT_EQ(second->RoleID(), 3);
    // Through the stored setter: the change is undone with the edit's group.
    undo.undo();
    // The undo manager is a local object, so the context must let go of it before the test
    // returns. From here on the role changes are not recorded either.
    context->setUndoManager(nullptr);
    EXPECT_EQ(first->RoleID(), 2);
    EXPECT_EQ(second->RoleID(), 2);

    // The role by its label (the row still holds 3): a name no label carries gives no number.
    EXPECT_EQ(row.valueForKey(QStringLiteral("role")).toString(), QStringLiteral("Songwriter"));
    // A label is translated to its number before it is stored. When no label matches, both the
    // credit's role and the row's roleID become empty; the previous number is not kept.
    row.setValueForKey(QStringLiteral("No such role"), QStringLiteral("role"));
    EXPECT_FALSE(first->RoleID().has_value());
    EXPECT_FALSE(row.valueForKey(QStringLiteral("roleID")).isValid());
    // The way back from an empty role: "Producer" is the label of number 2, and that number must
    // appear in both credits and in the row.
    row.setValueForKey(QStringLiteral("Producer"), QStringLiteral("role"));
    EXPECT_EQ(first->RoleID(), 2);
    EXPECT_EQ(second->RoleID(), 2);
    EXPECT_EQ(row.valueForKey(QStringLiteral("roleID")).toInt(), 2);
}

// ---- Check boxes ----

TEST_F(CBProxyItemTest, TickingAValueActsOnTheSelectionAndMinusOneRestoresTheMixture)
{
    // The check state is 1 when all selected albums hold the value, 0 when none does and -1 when
    // they differ. The requests are applied in turn, and the album flags afterwards are compared
    // in the order A, B, C.
    struct Case
    {
        const char* name;
        std::vector<bool> heldBefore; // by albums A, B, C (all selected)
        std::vector<int> requests;
        int expectedOriginal;
        std::vector<bool> heldAfter;
        int expectedChecked;
    };
    // What -1 does depends on the state at selection. After a mixture it restores that mixture:
    // with A and C holding the value, 1 adds it to B and -1 takes it from B again. After a uniform
    // state there is no mixture to return to, so -1 flips it: all becomes none, and none becomes
    // all.
    const std::vector<Case> cases = {
        {"mixed, checked, then back", {true, true, false}, {1}, -1, {true, true, true}, 1},
        {"mixed, unchecked", {true, false, true}, {0}, -1, {false, false, false}, 0},
        {"mixed, checked then -1 puts it back exactly", {true, false, true}, {1, -1}, -1, {true, false, true}, -1},
        {"mixed, unchecked then -1 puts it back exactly", {false, true, false}, {0, -1}, -1, {false, true, false}, -1},
        {"all: -1 toggles off", {true, true, true}, {-1}, 1, {false, false, false}, 0},
        {"none: -1 toggles on", {false, false, false}, {-1}, 0, {true, true, true}, 1},
        {"none: checked", {false, false, false}, {1}, 0, {true, true, true}, 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new value for each round, so a case starts with exactly the holdings listed in
        // heldBefore.
        CBManagedObject* value = genre(QStringLiteral("Value %1").arg(++round));
        QList<CBAlbum*> albums;
        for (bool held : c.heldBefore) {
            albums.append(album());
            if (held)
                albums.last()->addObject(QStringLiteral("Genres"), value);
        }
        CBAlbumProxyGenre row;
        // The row knows its value but no album yet. With nothing to hold the value, the state is
        // 0, not mixed.
        row.initWithManagedCollectibles({}, {value});
        EXPECT_EQ(row.isChecked(), 0) << "no collectibles yet";
        int announced = 0;
        row.addObserver(QStringLiteral("isChecked"), [&](CBObject*, const QString&) { ++announced; });
        // Selecting three albums announces isChecked once, not once per album. The selection also
        // fixes originalState, which later decides what a request of -1 means.
        row.setSelectedCollectibles({albums[0], albums[1], albums[2]});
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(row.originalState(), c.expectedOriginal);
        EXPECT_EQ(row.isChecked(), c.expectedOriginal);
        for (int request : c.requests)
            row.setValueForKey(request, QStringLiteral("isChecked"));
        // Looks at the albums themselves, since a correct tick on the row would not prove that the
        // relation was changed.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(holds(albums[i], value), c.heldAfter[size_t(i)]) << "album " << i;
        EXPECT_EQ(row.isChecked(), c.expectedChecked);
    }
}

TEST_F(CBProxyItemTest, ARowWithoutMutatorsChangesNothingWhenTicked)
{
    CBAlbum* a = album();
    CBManagedObject* value = genre(QStringLiteral("Rock"));
    // The base class names no add or remove operation. The tick therefore has nothing to act with:
    // the album stays as it was, and the state still reads 0 because it follows what the album
    // holds.
    CBProxyItem row;
    row.initWithManagedCollectibles({a}, {value});
    row.setIsChecked(1);
    EXPECT_FALSE(holds(a, value));
    EXPECT_EQ(row.isChecked(), 0);
}

// The debug description names the row's state: prepared or not, its relation, its tick.
TEST_F(CBProxyItemTest, DescriptionNamesTheRowsState)
{
    CBAlbum* a = album();
    a->addObject(QStringLiteral("Genres"), genre(QStringLiteral("Rock")));
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyGenre::staticClass(), QStringLiteral("Genres"), {a});
    ASSERT_EQ(rows.size(), 1);
    CBProxyItem& row = *rows.first();
    // Before the edit begins the name is empty, while the tick already reads 1, because it comes
    // from the album's relation and not from the copied values.
    EXPECT_EQ(row.description(),
              QStringLiteral("CBAlbumProxyGenre: DisplayName: , itemPrepared: 0, keyPath: Genres, isChecked: 1"))
        << "the name is read at the begin";
    row.prepareItemForBeginEdit();
    EXPECT_EQ(row.description(),
              QStringLiteral("CBAlbumProxyGenre: DisplayName: Rock, itemPrepared: 1, keyPath: Genres, isChecked: 1"));
}

TEST_F(CBProxyItemTest, MultipleEditRowsApplyTheirStateOnlyToTheGivenAlbumsAndOnlyOnce)
{
    // When unchanged is set, expectSelectedHold is not looked at and the original mixture is
    // expected instead.
    struct Case
    {
        const char* name;
        std::vector<int> clicks;
        bool expectSelectedHold; // for A and B after applying, or nullopt-like: unchanged
        bool unchanged;
    };
    // The last click decides. Ending on -1 means that the albums keep what they had, so "checked
    // and back to mixed" must give the same result as no click at all.
    const std::vector<Case> cases = {
        {"left alone", {}, false, true},
        {"checked", {1}, true, false},
        {"unchecked", {0}, false, false},
        {"checked and back to mixed", {1, -1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBManagedObject* rock = genre(QStringLiteral("Rock ") + QLatin1String(c.name));
        // A holds the value and B does not, so a wrongly applied state shows up on one of them. C
        // holds it as well but is never passed to the apply call.
        CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B")), *outside = album(QStringLiteral("C"));
        a->addObject(QStringLiteral("Genres"), rock);
        outside->addObject(QStringLiteral("Genres"), rock);

        auto row = CBProxyItem::make(CBClass::named(QStringLiteral("CBAlbumProxyGenreMultipleEdit")));
        ASSERT_TRUE(row);
        // Initialised by selector name with variant lists: no albums, and the genre as the managed
        // item.
        row->performSelector(QStringLiteral("initWithManagedCollectibles:managedItems:"),
                             {QVariantList(), QVariantList{CBVariant(rock)}});
        // A multiple edit row starts as mixed although it has no albums, unlike the plain genre
        // row, which starts at 0. Mixed is the state that changes nothing, so an untouched row
        // does no harm when it is applied.
        EXPECT_EQ(row->isChecked(), -1);
        row->resetProxyItem();
        row->prepareItemForBeginEdit();
        // The selection is never taken.
        row->setSelectedCollectibles({a, b});
        EXPECT_TRUE(row->selectedCollectibles().isEmpty());
        EXPECT_TRUE(row->managedCollectibles().isEmpty());
        for (int click : c.clicks) {
            row->setValueForKey(click, QStringLiteral("isChecked"));
            EXPECT_EQ(row->isChecked(), click);
        }
        // Clicking alone changes nothing.
        EXPECT_TRUE(holds(a, rock));
        EXPECT_FALSE(holds(b, rock));
        // This is the step that writes to the albums. They have to be passed in, because the row
        // refused the selection above.
        row->applyToSelectedCollectibles({a, b});
        row->prepareItemForEndEdit();
        if (c.unchanged) {
            EXPECT_TRUE(holds(a, rock));
            EXPECT_FALSE(holds(b, rock));
        } else {
            EXPECT_EQ(holds(a, rock), c.expectSelectedHold);
            EXPECT_EQ(holds(b, rock), c.expectSelectedHold);
            // A held the value before the edit, so applying "checked" must not enter it a second
            // time.
            EXPECT_EQ(genresOf(a).count(rock), c.expectSelectedHold ? 1 : 0);
        }
        EXPECT_TRUE(holds(outside, rock)) << "albums outside the selection keep their values";
    }
}

// A data rank kept through the edit's rows: an unchecked row's value leaves the order, the rest
// close up in their order, a checked row's new value goes to the end, and the unchecked row is
// put last by its tempRank.
TEST_F(CBProxyItemTest, ADataRankFollowsTheCheckedRows)
{
    // Keeps the rows alive. The proxies list beside it holds raw pointers into them, and
    // updateDataRank is called with those.
    QList<std::shared_ptr<CBProxyItem>> rows;
    QList<CBObject*> proxies;
    const std::pair<int, qint8> values[] = {{1, 0}, {2, 1}, {3, 1}, {4, 1}}; // UniqueID, check state
    for (const auto& [id, state] : values) {
        CBManagedObject* value = genre(QStringLiteral("Genre %1").arg(id));
        // The data rank is keyed by the UniqueID as text, so the ids are set by hand to match the
        // keys "1" to "4" used below.
        dynamic_cast<CBItem*>(value)->setUniqueID(id);
        auto row = CBProxyItem::make(CBClass::named(QStringLiteral("CBAlbumProxyGenreMultipleEdit")));
        ASSERT_TRUE(row);
        row->performSelector(QStringLiteral("initWithManagedCollectibles:managedItems:"),
                             {QVariantList(), QVariantList{CBVariant(value)}});
        row->setValueForKey(state, QStringLiteral("isChecked"));
        rows.append(row);
        proxies.append(row.get());
    }
    // 1, 3 and 2 were ordered before; 4 is new.
    const QByteArray before = CBKeyedArchiver::archivedData(
        QVariantMap{{QStringLiteral("1"), 0}, {QStringLiteral("3"), 4}, {QStringLiteral("2"), 7}});
    // The old order is 1, 3, 2 at ranks 0, 4 and 7. Value 1 is unchecked and drops out, 3 and 2
    // move up to 0 and 1 with the gaps closed, and 4, which had no rank, follows at 2.
    const QByteArray after = CBCollectible::updateDataRank(before, proxies);
    EXPECT_EQ(CBKeyedUnarchiver::unarchivedData(after).toMap(),
              (QVariantMap{{QStringLiteral("3"), 0}, {QStringLiteral("2"), 1}, {QStringLiteral("4"), 2}}));
    EXPECT_EQ(rows[0]->valueForKey(QStringLiteral("tempRank")).toInt(), 9999);
    EXPECT_FALSE(rows[1]->valueForKey(QStringLiteral("tempRank")).isValid());
}

TEST_F(CBProxyItemTest, RenamingAPickListRowRenamesTheStoredValueEverywhere)
{
    CBManagedObject* rock = genre(QStringLiteral("Rock"));
    CBAlbum* outside = album();
    outside->addObject(QStringLiteral("Genres"), rock);
    // Both kinds of pick-list row must rename in the same way, so the same steps run for each
    // against one stored genre.
    for (const char* rowClass : {"CBAlbumProxyGenreMultipleEdit", "CBAlbumProxyGenre"}) {
        SCOPED_TRACE(rowClass);
        auto row = CBProxyItem::make(CBClass::named(QLatin1String(rowClass)));
        row->initWithManagedCollectibles({}, {rock});
        // Without a begin the name stays in the row. Preparing then reads the stored name again,
        // so "Early" is lost and the row shows "Rock".
        row->setValueForKey(QStringLiteral("Early"), QStringLiteral("DisplayName"));
        EXPECT_EQ(text(rock, "DisplayName"), QStringLiteral("Rock")) << "not prepared yet";
        row->prepareItemForBeginEdit();
        EXPECT_EQ(row->DisplayName(), QStringLiteral("Rock"));
        row->setValueForKey(QStringLiteral("Rock & Roll"), QStringLiteral("DisplayName"));
        EXPECT_EQ(text(rock, "DisplayName"), QStringLiteral("Rock & Roll"));
        // The album was never given to the row. It shows the new name because it refers to the
        // same genre object, so a rename here affects all albums that use the genre.
        EXPECT_EQ(text(outside->objectsForKey(QStringLiteral("Genres")).first(), "DisplayName"), QStringLiteral("Rock & Roll"));
        row->prepareItemForEndEdit();
        // Restores the name for the next class in the loop, whose first checks expect "Rock".
        rock->setValueForKey(QStringLiteral("Rock"), QStringLiteral("DisplayName"));
    }
}

// ---- New and removed rows ----

TEST_F(CBProxyItemTest, ANewRowMakesOneSubItemPerAlbumAndRemovingItDeletesThemButNotThePerson)
{
    CBAlbum *a = album(QStringLiteral("A")), *b = album(QStringLiteral("B"));
    // Gives A an artist of its own, so the counts can tell the new sub-items from the old one: A
    // goes from one to two, B from none to one.
    artist(a, QStringLiteral("Ann"), 0);
    CBAlbumProxyArtist row;
    // This form of the initialiser creates sub-items: one new Artist for each album, placed in its
    // relation and filled with the given values.
    row.initWithManagedCollectibles({a, b}, QStringLiteral("Artist"), {{QStringLiteral("Rank"), 1}}, context.get());
    ASSERT_EQ(row.managedItems().size(), 2);
    EXPECT_EQ(row.managedCollectibles(), objects({a, b}));
    EXPECT_EQ(a->Artists().size(), 2);
    ASSERT_EQ(b->Artists().size(), 1);
    EXPECT_EQ(b->Artists().first()->Rank(), 1);
    EXPECT_GE(dynamic_cast<CBItem*>(row.managedItems().first())->UniqueID(), 1);

    // A name typed into the new row becomes the person at commit.
    row.prepareItemForBeginEdit();
    // The typed text is written through to the new artists as a string. The person they refer to
    // is made or found when commitEdits runs, so the person is checked after that call.
    row.setValueForKey(QStringLiteral("Bob"), QStringLiteral("artistPersonString"));
    row.commitEdits();
    CBArtistPerson* bob = b->Artists().first()->ArtistPerson();
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->DisplayName(), QStringLiteral("Bob"));
    EXPECT_EQ(row.Person(), bob);

    // Removing ends the edit and empties the row as well as deleting its sub-items. The albums are
    // checked after a save, when A is back to Ann alone and B has no artist; the person Bob is
    // kept.
    row.remove();
    EXPECT_FALSE(row.itemPrepared());
    EXPECT_TRUE(row.managedItems().isEmpty());
    ASSERT_TRUE(save());
    EXPECT_EQ(a->Artists().size(), 1);
    EXPECT_TRUE(b->Artists().isEmpty());
    EXPECT_FALSE(bob->isDeleted());

    // The album screen gives a new credit "RoleID", the sub-item panel "roleID": both store it.
    for (const char* key : {"RoleID", "roleID"}) {
        SCOPED_TRACE(key);
        CBAlbumProxyCredit credits;
        credits.initWithManagedCollectibles({a}, QStringLiteral("Credit"),
                                            {{QLatin1String(key), 1}, {QStringLiteral("Rank"), 0}}, context.get());
        ASSERT_EQ(credits.managedItems().size(), 1);
        EXPECT_EQ(dynamic_cast<CBCredit*>(credits.lastManagedItem())->RoleID(), 1);
        EXPECT_TRUE(a->Credits().contains(dynamic_cast<CBCredit*>(credits.lastManagedItem())));
    }

    CBAlbumProxyArtist empty;
    // With no albums there is nothing to create, but the row must still remember the context it
    // was given.
    empty.initWithManagedCollectibles({}, QStringLiteral("Artist"), {}, context.get());
    EXPECT_TRUE(empty.managedItems().isEmpty());
    EXPECT_EQ(empty.managedObjectContext(), context.get());
}

TEST_F(CBProxyItemTest, TheListOperationsAddEachObjectOnce)
{
    CBAlbum *a = album(), *b = album();
    CBProxyItem row;
    // The add operations report whether the object was new. For a list, one object that is already
    // there makes the answer false, yet the others are still added: {b, a} answers false and
    // leaves A and B in the row. An empty list answers true.
    EXPECT_TRUE(row.addCollectible(a));
    EXPECT_FALSE(row.addCollectible(a));
    EXPECT_TRUE(row.addCollectibles({}));
    EXPECT_FALSE(row.addCollectibles({b, a}));
    EXPECT_EQ(row.managedCollectibles(), objects({a, b}));
    // Setting replaces the whole list, where adding extends it.
    row.setCollectibles({b});
    EXPECT_EQ(row.managedCollectibles(), objects({b}));
    // The original collectibles are a list of their own: A can be added here although it was just
    // dropped from the managed ones.
    EXPECT_TRUE(row.addOriginalCollectibles({a, b}));
    row.setOriginalCollectibles({a});
    EXPECT_EQ(row.originalManagedCollectibles(), objects({a}));
    EXPECT_TRUE(row.addItems({a}));
    EXPECT_FALSE(row.addItem(a));
    EXPECT_EQ(row.lastManagedItem(), a);
}

// ---- Names and single classes ----

TEST_F(CBProxyItemTest, PersonRowsShowAndRenameTheirPersonOthersTheirOwnName)
{
    CBAlbum* a = album();
    artist(a, QStringLiteral("Ann Berg"));
    // The chorus does have a person behind it. That makes it a real test of the rows that do not
    // pass names on to one.
    auto* choir = role<CBChorus>("Chorus", "ChorusPerson", person<CBChorusPerson>("ChorusPerson", QStringLiteral("Choir")), a,
                                 "Choruses");
    const CBProxyRows artists = CBProxyItem::proxyOfClass(CBAlbumProxyArtist::staticClass(), QStringLiteral("Artists"), {a});
    ASSERT_EQ(artists.size(), 1);
    CBProxyItem& row = *artists.first();
    auto* ann = dynamic_cast<CBArtistPerson*>(row.Person());
    ASSERT_TRUE(ann);
    EXPECT_EQ(row.DisplayName(), QStringLiteral("Ann Berg"));
    EXPECT_EQ(row.FirstName(), QStringLiteral("Ann"));
    EXPECT_EQ(row.PersonUniqueID(), QString::number(ann->UniqueID()));
    // No begin is needed here. The name parts of an artist row are written straight to the person,
    // and the sort name follows the new last name.
    row.setValueForKey(QStringLiteral("Zed"), QStringLiteral("LastName"));
    EXPECT_EQ(ann->LastName(), QStringLiteral("Zed"));
    EXPECT_TRUE(row.SortName().startsWith(QStringLiteral("Zed"))) << row.SortName().toStdString();
    row.setDisplayName(QStringLiteral("Ann Zed"));
    EXPECT_EQ(ann->DisplayName(), QStringLiteral("Ann Zed"));

    const CBProxyRows choirs = CBProxyItem::proxyOfClass(CBAlbumProxyChorus::staticClass(), QStringLiteral("Choruses"), {a});
    ASSERT_EQ(choirs.size(), 1);
    CBProxyItem& chorus = *choirs.first();
    // A chorus row answers no person although its sub-item has one. Renaming the row therefore
    // changes the row's own name and leaves the stored "Choir" as it is.
    EXPECT_EQ(chorus.Person(), nullptr);
    chorus.setDisplayName(QStringLiteral("Own name"));
    EXPECT_EQ(chorus.DisplayName(), QStringLiteral("Own name"));
    EXPECT_EQ(choir->ChorusPerson()->DisplayName(), QStringLiteral("Choir"));
    EXPECT_TRUE(chorus.FirstName().isNull());
    EXPECT_TRUE(chorus.PersonUniqueID().isNull());
    chorus.setFirstName(QStringLiteral("ignored"));
    // Qt treats a null string and an empty one as equal in this comparison, so either passes. The
    // isNull checks above are stricter.
    EXPECT_EQ(chorus.theSortName(), QString(""));
}

TEST_F(CBProxyItemTest, TheMusiciansInstrumentIsSetForTheWholeRowAndBlankClearsIt)
{
    CBAlbum *a = album(), *b = album();
    CBMusician* first = musicianWith(a, QStringLiteral("Max"), QStringLiteral("Piano"));
    CBMusician* second = musicianWith(b, QStringLiteral("Max"), QStringLiteral("Piano"));
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyMusician::staticClass(), QStringLiteral("Musicians"), {a, b});
    ASSERT_EQ(rows.size(), 1);
    auto& row = dynamic_cast<CBAlbumProxyMusician&>(*rows.first());
    EXPECT_EQ(row.InstrumentForMusician(), QStringLiteral("Piano"));

    // Called by selector name, and without preparing the row: the instrument reaches the musicians
    // directly.
    row.performSelector(QStringLiteral("setInstrumentForMusician:"), {QStringLiteral("Organ")});
    ASSERT_TRUE(first->Instrument());
    // Both musicians must point to the same instrument object, not to two of the same name. Its
    // Musicians relation confirms this from the other side with a size of 2.
    EXPECT_EQ(first->Instrument(), second->Instrument());
    EXPECT_EQ(text(first->Instrument(), "DisplayName"), QStringLiteral("Organ"));
    EXPECT_EQ(first->Instrument()->Musicians().size(), 2);

    // A name made of blanks and tabs counts as no name: the relation is cleared on both musicians,
    // and no instrument with a blank name is attached.
    row.setInstrumentForMusician(QStringLiteral("  \t"));
    EXPECT_FALSE(first->Instrument());
    EXPECT_FALSE(second->Instrument());
    EXPECT_EQ(row.InstrumentForMusician(), QString());
}

TEST_F(CBProxyItemTest, ACompositionRowEditsTheSharedComposition)
{
    CBAlbum *a = album(), *b = album();
    auto* work = dynamic_cast<CBComposition*>(
        CBItem::objectWithEntityName(QStringLiteral("Composition"), QStringLiteral("DisplayName"), QStringLiteral("Sonata"), context.get()));
    ASSERT_TRUE(work);
    for (CBAlbum* owner : {a, b}) {
        // The album does not refer to the work directly but through a link object of its own. Two
        // links to one composition are what the row merges into "2/2".
        auto* link = insert<CBCompositionCollectible>("CompositionCollectible");
        link->setComposition(work);
        owner->addObject(QStringLiteral("Compositions"), link);
    }
    const CBProxyRows rows =
        CBProxyItem::proxyOfClass(CBAlbumProxyComposition::staticClass(), QStringLiteral("Compositions"), {a, b});
    ASSERT_EQ(shape(rows), QStringList{"2/2"});
    CBProxyItem& row = *rows.first();
    EXPECT_EQ(row.DisplayName(), QStringLiteral("Sonata"));
    // For a composition row the id is that of the composition, although the accessor is named for
    // a person.
    EXPECT_EQ(row.PersonUniqueID(), QString::number(work->UniqueID()));
    // Written without preparing the row. The value goes to the shared work, so both albums see it
    // through their links.
    row.setValueForKey(QStringLiteral("Op. 2"), QStringLiteral("Opus"));
    EXPECT_EQ(work->Opus(), QStringLiteral("Op. 2"));
    // The text becomes a composer object on the work, and reading the key gives that composer's
    // name back. A blank text, as at the end of the test, removes the composer.
    row.setValueForKey(QStringLiteral("Clara"), QStringLiteral("ComposerForComposition"));
    ASSERT_TRUE(work->Composer());
    EXPECT_EQ(text(work->Composer(), "DisplayName"), QStringLiteral("Clara"));
    EXPECT_EQ(row.valueForKey(QStringLiteral("ComposerForComposition")).toString(), QStringLiteral("Clara"));
    row.setValueForKey(QStringLiteral("C minor"), QStringLiteral("KeyForComposition"));
    EXPECT_EQ(row.valueForKey(QStringLiteral("KeyForComposition")).toString(), QStringLiteral("C minor"));
    row.setValueForKey(QStringLiteral(" "), QStringLiteral("ComposerForComposition"));
    EXPECT_FALSE(work->Composer());
}

TEST_F(CBProxyItemTest, ALocalLinkRowShowsTheLastLinksTypeAndWritesAllFourValuesThrough)
{
    CBAlbum *a = album(), *b = album();
    // The two links agree in all their values, description included, and so merge into the one row
    // that the test edits.
    CBLinkAlbum* first = link(a, true, QStringLiteral("/music/cover.jpg"), 0, QStringLiteral("Cover"), 1);
    CBLinkAlbum* second = link(b, true, QStringLiteral("/music/cover.jpg"), 0, QStringLiteral("Cover"), 1);
    const CBProxyRows rows = CBProxyItem::proxyOfClass(CBAlbumProxyLocalLink::staticClass(), QStringLiteral("LocalLinks"), {a, b});
    ASSERT_EQ(shape(rows), QStringList{"2/2"});
    CBProxyItem& row = *rows.first();
    EXPECT_EQ(row.valueForKey(QStringLiteral("TypeIDString")).toString(), QStringLiteral("Image"));
    EXPECT_EQ(row.valueForKey(QStringLiteral("Icon")).toString(), QStringLiteral("/music/cover.jpg"));
    row.prepareItemForBeginEdit();
    EXPECT_EQ(row.valueForKey(QStringLiteral("URL")).toString(), QStringLiteral("/music/cover.jpg"));
    // Both writes must reach the links of both albums. The type label is derived from the links'
    // TypeID, so it changes from "Image" to "Movie" without being written itself.
    row.setValueForKey(QStringLiteral("Back"), QStringLiteral("Description"));
    row.setValueForKey(2, QStringLiteral("TypeID"));
    for (CBLinkAlbum* l : {first, second}) {
        EXPECT_EQ(l->Description(), QStringLiteral("Back"));
        EXPECT_EQ(l->TypeID(), 2);
    }
    EXPECT_EQ(row.valueForKey(QStringLiteral("TypeIDString")).toString(), QStringLiteral("Movie"));
}

// ---- Classes by name ----

TEST_F(CBProxyItemTest, EveryRowClassIsMadeByNameAndItsMutatorsReachAnAlbumRelation)
{
    // The entity description is the reference for the row classes: a keyPath that names no
    // relation of an album would leave the row's add and remove operations without a target.
    const CBEntityDescription* albumEntity = context->managedObjectModel()->entityNamed(QStringLiteral("Album"));
    ASSERT_TRUE(albumEntity);
    struct Case
    {
        const char* rowClass;
        const char* keyPath;
        bool multiple;
    };
    const Case cases[] = {
        {"CBAlbumProxyArtist", "Artists", false},        {"CBAlbumProxyComposer", "Composers", false},
        {"CBAlbumProxyConductor", "Conductors", false},  {"CBAlbumProxyOrchestra", "Orchestras", false},
        {"CBAlbumProxyChorus", "Choruses", false},       {"CBAlbumProxyMusician", "Musicians", false},
        {"CBAlbumProxyCredit", "Credits", false},        {"CBAlbumProxyComposition", "Compositions", false},
        {"CBProxyOnlineLink", "OnlineLinks", false},     {"CBAlbumProxyOnlineLink", "OnlineLinks", false},
        {"CBAlbumProxyLocalLink", "LocalLinks", false},  {"CBAlbumProxyGenre", "Genres", false},
        {"CBAlbumProxyStudio", "Studios", false},        {"CBAlbumProxyTag", "Tags", false},
        {"CBAlbumProxySound", "Sounds", false},          {"CBAlbumProxyExtra", "Extras", false},
        {"CBAlbumProxyGenreMultipleEdit", "Genres", true}, {"CBAlbumProxyStudioMultipleEdit", "Studios", true},
        {"CBAlbumProxySoundMultipleEdit", "Sounds", true}, {"CBAlbumProxyExtraMultipleEdit", "Extras", true},
        {"CBAlbumProxyTagMultipleEdit", "Tags", true},
        {"CBProxyUserDefinedLookupItem", "UserDefinedLookupItem", false},
        {"CBProxyUserDefinedLookupItemMultipleEdit", "UserDefinedLookupItem", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowClass);
        const auto row = CBProxyItem::make(CBClass::named(QLatin1String(c.rowClass)));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->keyPath(), QLatin1String(c.keyPath));
        // The operation names are derived from the key path: "Artists" gives "addArtistsObject:"
        // and "removeArtistsObject:". They are looked up as strings, so a misspelt one would not
        // be caught when compiling.
        EXPECT_EQ(row->addSelector(), QStringLiteral("add%1Object:").arg(QLatin1String(c.keyPath)));
        EXPECT_EQ(row->removeSelector(), QStringLiteral("remove%1Object:").arg(QLatin1String(c.keyPath)));
        // A fresh multiple edit row is mixed, so it changes nothing until it is clicked. The
        // others have no albums yet and read 0.
        EXPECT_EQ(row->isChecked(), c.multiple ? -1 : 0);
        // The relation must exist and be to-many, since adding and removing single objects makes
        // sense for a collection alone.
        const CBRelationshipDescription* relation = albumEntity->relationshipNamed(QLatin1String(c.keyPath));
        ASSERT_TRUE(relation);
        EXPECT_TRUE(relation->isToMany());
    }
    // Asking for a class that is not a row gives an empty pointer, as does passing no class at
    // all, so callers have to test the result.
    EXPECT_FALSE(CBProxyItem::make(CBClass::named(QStringLiteral("CBAlbum"))));
    EXPECT_FALSE(CBProxyItem::make(nullptr));
}
