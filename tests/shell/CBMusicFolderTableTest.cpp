// The folder tables of the album and track views: their rows, what each view offers with the
// user fields, the look-ups by name and meta key, and every no-value predicate and pre-filter
// evaluated on a small collection.

#include "../model/CBMusicFixture.h"

#include "foundation/CBMetadataTypes.h"
#include "model/CBCompositionCollectible.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBPredicate.h"

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <map>
#include <vector>

namespace {

// The music delegate with its folder tables built, in the view the test chooses.
class FolderDelegate : public CBMusicApplicationDelegate
{
public:
    // The member is set before the body runs, so if initFolderMetadata asks for currentTreeType it
    // already gets the test's view. The same call made from the base class constructor would not
    // reach the override below.
    explicit FolderDelegate(int treeType = 0)
        : treeType(treeType)
    {
        initFolderMetadata();
    }
    using CBMetadataRegistry::folderTable;
    // Selects the table that the look-ups and the lists of available folders answer from: 0 gives
    // the album view and 1 the track view.
    int currentTreeType() const override { return treeType; }
    int treeType;
};

// Every field, nil kept apart from empty.
std::string recordText(const _CBFolderMetadata& r)
{
    // A null prints as nil and an empty string as "", so a predicate or selector that must be
    // absent cannot pass as an empty one. Joining the fields into one string lets a single
    // comparison cover the record and print both sides in full.
    auto one = [](const QString& t) { return t.isNull() ? std::string("nil") : '"' + t.toStdString() + '"'; };
    // The fields come in the same order as in the expected rows below, so a difference in the
    // message can be matched to its place in the braces. The inherit flag is the one field that is
    // not a string and prints as 1 or 0.
    return one(r.displayName) + " " + one(r.className) + " " + one(r.entityName) + " " + one(r.folderTitleKeyPath)
           + " " + one(r.sortKeyPath) + " " + one(r.lookupItemsKeyPath) + " " + one(r.collectiblesKeyPath) + " "
           + one(r.unfolderedPredicate) + " " + one(r.categoryName) + " " + one(r.preFilter) + " "
           + one(r.valueTransformerClass) + " " + one(r.metadataKey) + " " + one(r.customSelector) + " "
           + (r.inherit ? "1" : "0") + " " + one(r.editLookupKey) + " " + one(r.firstLetterObject) + " "
           + one(r.dropSelector);
}

// Works on its own copy and orders by QString's operator<, which compares code units without
// regard to locale. Upper case therefore sorts before lower case, and a name sorts before a longer
// one that begins with it.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Compares a sample of rows field by field, then runs over the whole table with rules that hold
// for each row, so that rows outside the sample are covered too. No collection is open here: the
// table is complete once the delegate is constructed.
TEST(CBMusicFolderTable, RowsOfTheAlbumTable)
{
    const FolderDelegate d;
    EXPECT_EQ(d.folderTable().size(), 37);

    // In a row with an entity, one key path leads from the album to its values and the next leads
    // back: "Artists.ArtistPerson" goes through the role objects to the persons, "Artist.Album"
    // returns to the albums. The predicate after them picks the albums without a value. A single
    // value is tested with == nil, a list with @count == 0, and a credit with ALL ... != role,
    // which also holds when there are no credits.
    const _CBFolderMetadata expected[] = {
        {"Box Set", "CBBoxset", "Boxset", "DisplayName", "theSortName", "Boxset", "Albums", "Boxset == nil", "Main", {},
            {}, "dfBoxSet", {}, false, {}, {}, {}},
        {"Extra", "CBLookupItemMusic", "Extra", "DisplayName", "theSortName", "Extras", "Albums", "Extras.@count == 0",
            "Details", {}, {}, "dfExtras", {}, false, {}, {}, {}},
        {"Loaned To", "CBLoaner", "Loaner", "DisplayName", "theSortName", "LastLoan.Loaner", "Loan.CollectibleLast",
            "LastLoan == nil", "Loan", {}, {}, "dfLoaner", {}, false, {}, {}, {}},
        {"Original Release Year", "NSString", {}, {}, {}, "OrigReleaseYear", {}, "OrigReleaseYear == nil", "Main", {},
            {}, "dfOrigReleaseYear", {}, false, {}, {}, {}},
        {"Owner", "CBOwner", "Owner", "DisplayName", "theSortName", "Owner", "Collectibles", "Owner == nil", "Personal",
            {}, {}, "dfOwner", {}, false, {}, {}, {}},
        {"Rating", "NSNumber", {}, {}, {}, "MyRating", {}, {}, "Main", {}, "CBRatingStringTranformer", "dfMyRating", {},
            false, {}, {}, {}},
        // Mended: the discs' devices are a list, never nil; the media condition tests its own key.
        {"Storage Device", "CBStorageDevice", "StorageDevice", "DisplayName", "theSortName", "Discs.StorageDevice",
            "Discs.Album", "Discs.StorageDevice.@count == 0", "Personal", {}, {}, "dfStorageDevice", {}, false, {}, {},
            {}},
        {"Media Condition", "CBLookupItemBoxset", "Condition", "DisplayName", "theSortName", "MediaCondition",
            "MediaAlbums", "MediaCondition == nil", "Personal", {}, {}, "dfMediaCondition", {}, false, {}, {}, {}},
        {"Tag", "CBLookupItemMusic", "Tag", "DisplayName", "theSortName", "Tags", "Collectibles", "Tags.@count == 0",
            "Personal", {}, {}, "dfTag", {}, false, {}, {}, {}},
        {"Artist", "CBArtistPerson", "ArtistPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Artists.ArtistPerson", "Artist.Album", "Artists.@count == 0", "Main", {}, {}, "dfArtist", {}, false, {}, {},
            "updateArtistPerson:"},
        {"Artist First Letter", "CBArtistPerson", "ArtistPerson", "LastNameOrDisplayNameIfEmpty",
            "LastNameOrSortNameIfEmpty", "Artists.ArtistPerson", "Artist.Album", "Artists.@count == 0", "Main", {}, {},
            "dfArtistFirstLetter", {}, false, {}, "CBFirstLetter", {}},
        {"Musician", "CBMusicianPerson", "MusicianPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Musicians.MusicianPerson", "Musician.Album", "Musicians.@count == 0", "People", {}, {}, "dfMusician", {},
            false, {}, {}, "updateMusicianPerson:"},
        {"Composition", "CBComposition", "Composition", "DisplayName", "theSortName", "Compositions.Composition",
            "CompositionCollectible.Album", "Compositions.@count == 0", "Main", {}, {}, "dfComposition", {}, false, {},
            {}, "updateComposition:"},
        {"Engineer", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 1", "People", "ANY Credit.RoleID == 1", {},
            "dfEngineer", {}, false, {}, {}, "updateEngineer:"},
        {"User Credit 2", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 5", "People", "ANY Credit.RoleID == 5", {},
            "dfUserCredit2", {}, false, {}, {}, "updateUserCredit2:"},
    };
    // The display name is also the table's key. A row that is missing comes back as the empty
    // record, whose text differs from the expected one, so no separate check for presence is
    // needed.
    for (const _CBFolderMetadata& row : expected)
        EXPECT_EQ(recordText(d.folderMetadataForKey(row.displayName)), recordText(row));

    // Whole-table rules: no row of the album view hands inheritance on or sends a custom selector;
    // plain values have no title or sort key; every row has its meta key and category.
    for (const _CBFolderMetadata& row : d.folderTable()) {
        EXPECT_TRUE(row.customSelector.isNull()) << recordText(row);
        EXPECT_FALSE(row.inherit) << recordText(row);
        EXPECT_TRUE(row.editLookupKey.isNull()) << recordText(row);
        // Comparing the two isNull results tests both directions: a row with an entity must have a
        // title key path, and a row without one must have none. For "Rating" both are null, so
        // true equals true.
        EXPECT_EQ(row.entityName.isNull(), row.folderTitleKeyPath.isNull()) << recordText(row);
        EXPECT_EQ(row.entityName.isNull(), row.sortKeyPath.isNull()) << recordText(row);
        // This also fails for a row without a meta key, since a null string does not start with
        // "df".
        EXPECT_TRUE(row.metadataKey.startsWith(QStringLiteral("df"))) << recordText(row);
        EXPECT_TRUE(QStringList({"Main", "Loan", "Details", "People", "Personal"}).contains(row.categoryName))
            << recordText(row);
    }
}

// Follows the plan of the album test on the track table, but the rules differ: rows may inherit,
// may send a custom selector, and have no drop selector.
TEST(CBMusicFolderTable, RowsOfTheTrackTable)
{
    const FolderDelegate d(1);
    ASSERT_EQ(d.trackFolderMetadata().size(), 37);

    // The long predicates ask each level in turn and join the answers with "and", so one value on
    // the track, its album, its disc or its header is enough to make them false. Header is tested
    // for nil first because a track may lie directly on its disc; for such a track the last
    // bracket is true and the other levels decide.
    const _CBFolderMetadata expected[] = {
        {"Composition", "CBLookupItemMusic", "Composition", "DisplayName", "theSortName", "Compositions.Composition",
            "CompositionCollectible.Track",
            "Compositions.@count == 0 and Album.Compositions.@count == 0 and Disc.Compositions.@count == 0 and (Header "
            "== nil or Header.Compositions.@count == 0)",
            "Personal", {}, {}, "dfComposition", "allTracks", true, {}, {}, {}},
        {"Format", "CBLookupItemMusic", "Format", "DisplayName", "theSortName", "Format", {},
            "Album.Format == nil and Disc.Format == nil", "Main", {}, {}, "dfFormat", "allTracks", true, {}, {}, {}},
        {"Label", "CBLabel", "Label", "DisplayName", "theSortName", "Label", {},
            "Label == nil and Album.Label == nil and Disc.Label == nil and (Header == nil or Header.Label == nil)",
            "Main", {}, {}, "dfLabel", "allTracks", true, {}, {}, {}},
        {"Rating", "NSNumber", {}, {}, {}, "MyRating", {}, {}, "Personal", {}, "CBRatingStringTranformer",
            "dfMyRating", {}, true, {}, {}, {}},
        {"Recording Year", "NSString", {}, {}, {}, "RecordingYear", {},
            "RecordingYear == nil and Album.RecordingYear == nil and Disc.RecordingYear == nil and (Header == nil or "
            "Header.RecordingYear == nil)",
            "Personal", {}, {}, "dfRecordingYear", {}, true, {}, {}, {}},
        {"Storage Device", "CBStorageDevice", "StorageDevice", "DisplayName", "theSortName", "StorageDevice", "Discs",
            "Disc.StorageDevice == nil", "Main", {}, {}, "dfStorageDevice", {}, true, {}, {}, {}},
        {"Original Release Year", "NSString", {}, {}, {}, "OrigReleaseYear", {}, "OrigReleaseYear == nil", "Main", {},
            {}, "dfOrigReleaseYear", {}, false, {}, {}, {}},
        {"Artist First Letter", "CBArtistPerson", "ArtistPerson", "LastNameOrDisplayNameIfEmpty",
            "LastNameOrSortNameIfEmpty", "Artists.ArtistPerson", "Artist.Track",
            "Artists.@count == 0 and Album.Artists.@count == 0 and Disc.Artists.@count == 0 and (Header == nil or "
            "Header.Artists.@count == 0)",
            "Main", {}, {}, "dfArtistFirstLetter", {}, false, {}, "CBFirstLetter", {}},
        // The implementer's choices: "Chorus" like the other person rows, credits under "People",
        // the album's to-many values counted.
        {"Chorus", "CBChorusPerson", "ChorusPerson", "DisplayName", "theSortName", "Choruses.ChorusPerson",
            "Chorus.Track",
            "Choruses.@count == 0 and Album.Choruses.@count == 0 and Disc.Choruses.@count == 0 and (Header == nil or "
            "Header.Choruses.@count == 0)",
            "Main", {}, {}, "dfChorus", "allTracks", true, {}, {}, {}},
        {"Songwriter", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 3", "People", "ANY Credit.RoleID == 3", {}, "dfSongwriter",
            "allTracks", true, {}, {}, {}},
        {"Album.Box Set", "CBBoxset", "Boxset", "DisplayName", "theSortName", "Disc.Album.Boxset", "Albums",
            "Album.Boxset == nil", "Main", {}, {}, "dfBoxSet", "allTracks", false, {}, {}, {}},
        {"Album.Extra", "CBLookupItemMusic", "Extra", "DisplayName", "theSortName", "Disc.Album.Extras", "Albums",
            "Album.Extras.@count == 0", "Main", {}, {}, "dfExtras", "allTracks", false, {}, {}, {}},
        {"Album.Loaned To", "CBLoaner", "Loaner", "DisplayName", "theSortName", "Disc.Album.LastLoan.Loaner",
            "Loan.CollectibleLast", "Album.LastLoan == nil", "Loan", {}, {}, "dfLoaner", "allTracks", false, {}, {}, {}},
        {"Album.Purchase Year", "NSString", {}, {}, {}, "Disc.Album.PurchaseYear", {}, "Album.PurchaseYear == nil",
            "Personal", {}, {}, "dfPurchaseYear", "allTracks", false, {}, {}, {}},
        {"Album.VinylColor", "CBLookupItemMusic", "VinylColor", "DisplayName", "theSortName", "Disc.Album.VinylColor",
            "Albums", "Album.VinylColor == nil", "Main", {}, {}, "dfVinylColor", "allTracks", false, {}, {}, {}},
    };
    // "Composition" stands in both tables with different contents, so this comparison also shows
    // that a delegate in view 1 answers from the track table.
    for (const _CBFolderMetadata& row : expected)
        EXPECT_EQ(recordText(d.folderMetadataForKey(row.displayName)), recordText(row));

    int inheriting = 0;
    int albumRows = 0;
    for (const _CBFolderMetadata& row : d.trackFolderMetadata()) {
        // The flag adds 1 when set and 0 when not.
        inheriting += row.inherit;
        // The prefix marks the rows that group tracks by a value of their album. Their values are
        // reached through the disc, as in "Disc.Album.Boxset", while their predicates start at the
        // track's own Album key, as in "Album.Boxset == nil".
        if (row.displayName.startsWith(QStringLiteral("Album."))) {
            ++albumRows;
            EXPECT_TRUE(row.lookupItemsKeyPath.startsWith(QStringLiteral("Disc.Album."))) << recordText(row);
            EXPECT_TRUE(row.unfolderedPredicate.startsWith(QStringLiteral("Album."))) << recordText(row);
            EXPECT_EQ(row.customSelector, QStringLiteral("allTracks")) << recordText(row);
        }
        EXPECT_TRUE(row.editLookupKey.isNull()) << recordText(row);
        EXPECT_EQ(row.entityName.isNull(), row.folderTitleKeyPath.isNull()) << recordText(row);
        EXPECT_TRUE(row.dropSelector.isNull()) << recordText(row);
    }
    // These 15 rows, the two named below and the 20 that inherit make up the 37 rows of the table.
    EXPECT_EQ(albumRows, 15);
    // All but "Original Release Year", "Artist First Letter" and the album rows.
    EXPECT_EQ(inheriting, 20);
}

// ---- On an open collection ----

class CBMusicFolderTableTest : public CBMusicFixture
{
protected:
    // The base fixture has to run first because it provides the context that both delegates are
    // given here.
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        for (FolderDelegate* d : {&albums, &tracks})
            d->setMainDocumentContext(context.get());
    }
    // Undoes SetUp in reverse: both delegates let go of the context before the base fixture tears
    // down, so neither still points at it by then.
    void TearDown() override
    {
        for (FolderDelegate* d : {&albums, &tracks})
            d->setMainDocumentContext(nullptr);
        CBMusicFixture::TearDown();
    }

    // Two delegates share one collection, so that a test can put the same question to the album
    // view and the track view side by side.
    FolderDelegate albums{0};
    FolderDelegate tracks{1};
};

// The five user fields differ in type, name and levels, so that each one tests a single reason for
// being offered or left out. The expectations show that level 1 puts a field into the album view
// and level 8 into the track view.
TEST_F(CBMusicFolderTableTest, EachViewOffersItsGroupingsAndItsPickListFields)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList, QStringLiteral("1"));
    // A check list counts as a pick-list field too. The levels are given here as "8;1" and for the
    // next field as "1;8", so their order must not matter.
    CBUserDefinedField* places
        = addField(QStringLiteral("Places"), CBUserDefinedField::TypeCheckList, QStringLiteral("8;1"));
    // Has both levels, so only its type can keep it out of the lists.
    CBUserDefinedField* note = addField(QStringLiteral("Note"), CBUserDefinedField::TypeText, QStringLiteral("1;8"));
    // Has the right type and the track level but no name, which separates the list of names from
    // the list of meta keys.
    CBUserDefinedField* unnamed = addField(QString(), CBUserDefinedField::TypePickList, QStringLiteral("8"));
    CBUserDefinedField* tempo = addField(QStringLiteral("Tempo"), CBUserDefinedField::TypeInteger, QStringLiteral("1"));

    const QStringList albumNames = albums.availableFolders();
    EXPECT_EQ(albumNames, sorted(albums.folderTable().keys() + QStringList{"Mood", "Places"}));
    // Written out by hand because the line above relies on the sorted helper for both contents and
    // order. "Artist" comes before "Artist First Letter" as the shorter of two names with the same
    // beginning.
    EXPECT_EQ(albumNames.mid(0, 4), QStringList({"Artist", "Artist First Letter", "Box Set", "Chorus"}));
    EXPECT_FALSE(albumNames.contains(QStringLiteral("Album.Box Set")));

    const QStringList trackNames = tracks.availableFolders();
    EXPECT_EQ(trackNames, sorted(tracks.trackFolderMetadata().keys() + QStringList{"Places"}));
    // The 37 rows of the track table and "Places". "Mood" has only the album level, and the
    // unnamed field has no name to show.
    EXPECT_EQ(trackNames.size(), 38);
    EXPECT_EQ(trackNames.first(), QStringLiteral("Album.Box Set"));
    EXPECT_TRUE(trackNames.contains(QStringLiteral("Album.VinylColor")));
    // In the track view the album's box set goes by its prefixed name only.
    EXPECT_FALSE(trackNames.contains(QStringLiteral("Box Set")));

    for (const QStringList& names : {albumNames, trackNames}) {
        // The unnamed pick list is at the track level, so this is where it would turn up as a
        // blank entry.
        EXPECT_FALSE(names.contains(QString()));
        for (const CBUserDefinedField* plain : {note, tempo})
            EXPECT_FALSE(names.contains(plain->FieldName()));
    }

    // Meta keys: one per row, so "dfLabel" twice in track view; the unnamed pick list is listed.
    const QStringList albumKeys = albums.availableFolderMetaKeys();
    // The 37 rows with "Mood" and "Places". The unnamed field is missing because of its level, not
    // its name.
    ASSERT_EQ(albumKeys.size(), 39);
    EXPECT_EQ(albumKeys, sorted(albumKeys));
    EXPECT_EQ(albumKeys.count(QStringLiteral("dfLabel")), 1);
    EXPECT_TRUE(albumKeys.contains(mood->MetaKey()));
    EXPECT_TRUE(albumKeys.contains(places->MetaKey()));
    EXPECT_FALSE(albumKeys.contains(unnamed->MetaKey()));

    const QStringList trackKeys = tracks.availableFolderMetaKeys();
    // The 37 rows with "Places" and the unnamed field, which is listed here because a meta key
    // does not need a name. The total equals that of the album view, but the user fields behind it
    // differ.
    ASSERT_EQ(trackKeys.size(), 39);
    EXPECT_EQ(trackKeys, sorted(trackKeys));
    // "Label" and "Album.Label" share this key, so the list holds one entry for each row and not
    // one for each distinct key.
    EXPECT_EQ(trackKeys.count(QStringLiteral("dfLabel")), 2);
    EXPECT_TRUE(trackKeys.contains(unnamed->MetaKey()));
    EXPECT_TRUE(trackKeys.contains(places->MetaKey()));
    EXPECT_FALSE(trackKeys.contains(mood->MetaKey()));
    for (const QStringList& keys : {albumKeys, trackKeys}) {
        EXPECT_FALSE(keys.contains(note->MetaKey()));
        EXPECT_FALSE(keys.contains(tempo->MetaKey()));
    }
}

// Puts the same keys to both views and compares the display name of the record that comes back.
// The second half adds user fields, which are looked up alongside the tables.
TEST_F(CBMusicFolderTableTest, LookUpsAnswerFromTheViewsTable)
{
    struct Case
    {
        const char* key;
        const char* albumView; // display name of the record answered; nullptr: the empty record
        const char* trackView;
    };
    // Covers names known to one view only, to both and to neither. A name from the other view must
    // give the empty record; there is no falling back to the other table.
    const Case byName[] = {
        {"Box Set", "Box Set", nullptr},
        {"Album.Box Set", nullptr, "Album.Box Set"},
        {"Label", "Label", "Label"},
        {"Album.Label", nullptr, "Album.Label"},
        {"Media Condition", "Media Condition", nullptr},
        {"Loaned To", "Loaned To", nullptr},
        {"Nothing", nullptr, nullptr},
    };
    // One meta key can lead to differently named rows: "dfBoxSet" gives "Box Set" in one view and
    // "Album.Box Set" in the other. The last entry is a display name, which must not be accepted
    // as a meta key.
    const Case byMetaKey[] = {
        {"dfBoxSet", "Box Set", "Album.Box Set"},
        {"dfMediaCondition", "Media Condition", nullptr},
        {"dfStorageDevice", "Storage Device", "Storage Device"},
        {"dfMyRating", "Rating", "Rating"},
        {"dfNothing", nullptr, nullptr},
        {"Box Set", nullptr, nullptr},
    };
    // An empty record and a nullptr in the tables above both become the word "empty", so present
    // and absent answers go through the same comparison.
    const auto name = [](const _CBFolderMetadata& r) { return CBFolderMetadataIsNull(r) ? std::string("empty") : s(r.displayName); };
    const auto want = [](const char* n) { return n ? std::string(n) : std::string("empty"); };
    for (const Case& c : byName) {
        EXPECT_EQ(name(albums.folderMetadataForKey(c.key)), want(c.albumView)) << c.key;
        EXPECT_EQ(name(tracks.folderMetadataForKey(c.key)), want(c.trackView)) << c.key;
    }
    for (const Case& c : byMetaKey) {
        EXPECT_EQ(name(albums.folderMetadataForMetaKey(c.key)), want(c.albumView)) << c.key;
        EXPECT_EQ(name(tracks.folderMetadataForMetaKey(c.key)), want(c.trackView)) << c.key;
    }
    // The two rows of "dfLabel" in track view: one of them, whole.
    const _CBFolderMetadata label = tracks.folderMetadataForMetaKey(QStringLiteral("dfLabel"));
    // Which of the two rows is answered is left open, so a change in the order of the search does
    // not break the test.
    EXPECT_TRUE(QStringList({"Label", "Album.Label"}).contains(label.displayName)) << recordText(label);
    // Looks the answer up again by its own name, to show that it is one row of the table and not a
    // mixture of the two.
    EXPECT_EQ(recordText(label), recordText(tracks.folderMetadataForKey(label.displayName)));
    // "Rating" forms no "[None]" folder in either view.
    EXPECT_TRUE(albums.folderMetadataForKey(QStringLiteral("Rating")).unfolderedPredicate.isNull());
    EXPECT_TRUE(tracks.folderMetadataForKey(QStringLiteral("Rating")).unfolderedPredicate.isNull());

    // User fields answer in both views, by name or meta key, whatever their levels; one named like
    // a grouping hides it, with the empty record when it is no pick list.
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList, QStringLiteral("1"));
    // A text field with the name of a built-in grouping. It gets its own meta key, so the look-up
    // by name meets the user field while "dfGenre" still reaches the built-in row.
    addField(QStringLiteral("Genre"), CBUserDefinedField::TypeText, QStringLiteral("1;8"));
    for (const FolderDelegate* d : {&albums, &tracks}) {
        // "Mood" has the album level only, yet the track view must answer it as well: levels
        // decide what is offered, not what can be looked up.
        EXPECT_EQ(recordText(d->folderMetadataForKey(QStringLiteral("Mood"))), recordText(mood->getFolderMetaData()));
        EXPECT_EQ(recordText(d->folderMetadataForKey(mood->MetaKey())), recordText(mood->getFolderMetaData()));
        EXPECT_EQ(recordText(d->folderMetadataForMetaKey(mood->MetaKey())), recordText(mood->getFolderMetaData()));
        EXPECT_TRUE(CBFolderMetadataIsNull(d->folderMetadataForKey(QStringLiteral("Genre"))));
        EXPECT_EQ(s(d->folderMetadataForMetaKey(QStringLiteral("dfGenre")).displayName), "Genre");
    }
}

// ---- Every no-value predicate and pre-filter on a small collection ----
//
//   "full": an album with a value for every album grouping (its disc has a storage device), credits
//           of the five roles and an entry of the user pick list; its track "fullTrack" has none of
//           its own.
//   "bare": an album with nothing: track "bareTrack" on its disc, "bareHeaderTrack" under a header,
//           and "producerTrack", whose only value is a credit of role 2.
//   "onDisc", "onHeader", "onTrack": albums with nothing but the track values on one level (the disc
//           also a format and a storage device); their tracks "discTrack", "headerTrack" (under the
//           header) and "valueTrack" (with its own pick-list entry and credits of roles 1 to 5).
//   "sleeveOnly", "mediaOnly": one condition each; "producerOnly": a credit of role 2 only.
class CBMusicFolderPredicateTest : public CBMusicFolderTableTest
{
protected:
    // Builds the collection described above and enters each object under its name in the objects
    // map, so that the cases can refer to it by text. The base SetUp must come first because
    // everything here is inserted into the open collection.
    void SetUp() override
    {
        CBMusicFolderTableTest::SetUp();
        // Needs both levels, since the album "full" and the track "valueTrack" each get an entry
        // of it.
        mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList, QStringLiteral("1;8"));

        CBAlbum* full = item<CBAlbum>("full", album());
        // Single values, given as the key on the album and the entity of the value. The two
        // conditions draw on the same entity, so only the key tells sleeve from media.
        for (const auto& [key, entity] : std::vector<std::pair<const char*, const char*>>{
                 {"Boxset", "Boxset"}, {"Condition", "Condition"}, {"MediaCondition", "Condition"},
                 {"Country", "Country"}, {"Format", "Format"}, {"Location", "Location"}, {"Owner", "Owner"},
                 {"Packaging", "Packaging"}, {"Spars", "Spars"}, {"Store", "Store"}, {"VinylColor", "VinylColor"}})
            full->setValueForKey(CBVariant(value(entity)), QString::fromLatin1(key));
        // These keys hold lists, so values are added and not set; their predicates count entries.
        for (const auto& [key, entity] : std::vector<std::pair<const char*, const char*>>{
                 {"Extras", "Extra"}, {"Sounds", "Sound"}, {"Tags", "Tag"}})
            full->addObject(QString::fromLatin1(key), value(entity));
        for (const char* key : {"OrigReleaseYear", "PurchaseYear"})
            full->setValueForKey(QStringLiteral("1971"), QString::fromLatin1(key));
        // The loaner hangs on the loan and not on the album. The predicate asks only whether
        // LastLoan is nil, while the folder's key path goes on to LastLoan.Loaner.
        auto* loan = insert<CBLoan>("Loan");
        loan->setValueForKey(CBVariant(value("Loaner")), QStringLiteral("Loaner"));
        full->setValueForKey(CBVariant(loan), QStringLiteral("LastLoan"));
        giveTrackValues(full);
        // One person for each role, with the role's number in the name: "Credit 3" has role 3. The
        // pre-filter test relies on this numbering.
        for (int role = 1; role <= 5; ++role)
            credit(full, QStringLiteral("Credit %1").arg(role), role, role);
        full->addUserDefinedValueFromString(QStringLiteral("Calm"), mood);
        CBDisc* fullDisc = disc(full);
        // The device belongs to the disc; the album row reaches it through Discs.StorageDevice.
        fullDisc->setValueForKey(CBVariant(value("StorageDevice")), QStringLiteral("StorageDevice"));
        // Has no values of its own, so whatever a track predicate finds for it must come from the
        // album or the disc.
        item("fullTrack", track(fullDisc));

        CBAlbum* bare = item<CBAlbum>("bare", album());
        CBDisc* bareDisc = disc(bare);
        item("bareTrack", track(bareDisc));
        // Its header exists but is empty, so the part of the predicates after "Header == nil or"
        // has to be evaluated. For "bareTrack" that part is settled by the missing header.
        item("bareHeaderTrack", track(header(bareDisc, 2)));
        credit(item("producerTrack", track(bareDisc)), QStringLiteral("Only Producer"), 2);

        CBDisc* valueDisc = disc(item<CBAlbum>("onDisc", album()));
        giveTrackValues(valueDisc);
        // Format and device are set here and not in giveTrackValues, because they do not exist on
        // all four levels.
        valueDisc->setValueForKey(CBVariant(value("Format")), QStringLiteral("Format"));
        valueDisc->setValueForKey(CBVariant(value("StorageDevice")), QStringLiteral("StorageDevice"));
        item("discTrack", track(valueDisc));

        CBHeader* valueHeader = header(disc(item<CBAlbum>("onHeader", album())));
        giveTrackValues(valueHeader);
        item("headerTrack", track(valueHeader));

        CBTrack* valueTrack = item("valueTrack", track(disc(item<CBAlbum>("onTrack", album()))));
        giveTrackValues(valueTrack);
        // The same person gets role 1 here and role 3 below, through two separate credits, so the
        // pre-filters meet someone who belongs in two groupings.
        credit(valueTrack, QStringLiteral("Two Roles"), 1, 1);
        credit(valueTrack, QStringLiteral("Credit 2"), 2, 2);
        credit(valueTrack, QStringLiteral("Two Roles"), 3, 3);
        credit(valueTrack, QStringLiteral("Credit 4"), 4, 4);
        credit(valueTrack, QStringLiteral("Credit 5"), 5, 5);
        valueTrack->addUserDefinedValueFromString(QStringLiteral("Wild"), mood);

        // This album and the next use the same value under different keys, so a predicate that
        // tests the wrong condition gives the opposite answer for both.
        item<CBAlbum>("sleeveOnly", album())->setValueForKey(CBVariant(value("Condition")), QStringLiteral("Condition"));
        item<CBAlbum>("mediaOnly", album())
            ->setValueForKey(CBVariant(value("Condition")), QStringLiteral("MediaCondition"));
        credit(item<CBAlbum>("producerOnly", album()), QStringLiteral("Only Producer"), 2);

        // Enters the credit persons themselves, for the pre-filters. It relies on person answering
        // the one already made under that name, since a new person would have no credits.
        // "Uncredited" is used in no credit above.
        for (const char* name : {"Credit 1", "Credit 2", "Credit 3", "Credit 4", "Credit 5", "Two Roles",
                                 "Only Producer", "Uncredited"})
            objects[name] = person<CBCreditPerson>("CreditPerson", QString::fromLatin1(name));
    }

    // Answers the object it was given, so a call can wrap the creation of an object and go on
    // using the result. Names must be unique, as a second use replaces the first entry.
    template<class T = CBManagedObject>
    T* item(const char* name, T* object)
    {
        objects[name] = object;
        return object;
    }

    // The value is named after its entity, such as "A Genre" for "Genre". The predicates here ask
    // only whether a value is there, so the name has no bearing on the results.
    CBManagedObject* value(const char* entity)
    {
        return person<CBManagedObject>(entity, QStringLiteral("A %1").arg(QLatin1String(entity)));
    }

    // A value on the level for every grouping a track inherits through all four levels.
    void giveTrackValues(CBManagedObject* level)
    {
        // The same keys are set whether the level is an album, a disc, a header or a track, which
        // is what lets one set of expectations serve all four in the track test.
        for (const auto& [key, entity] : std::vector<std::pair<const char*, const char*>>{
                 {"Genres", "Genre"}, {"Studios", "Studio"}})
            level->addObject(QString::fromLatin1(key), value(entity));
        level->setValueForKey(CBVariant(value("Label")), QStringLiteral("Label"));
        for (const char* key : {"RecordingYear", "ReleaseYear"})
            level->setValueForKey(QStringLiteral("1970"), QString::fromLatin1(key));
        artist(level, QStringLiteral("An Artist"));
        composer(level, QStringLiteral("A Composer"));
        musician(level, QStringLiteral("A Musician"));
        // Persons are not linked directly: a role object stands between the level and the person,
        // as in the key path "Choruses.ChorusPerson". The predicates count these role objects.
        role<CBChorus>("Chorus", "ChorusPerson", person<CBChorusPerson>("ChorusPerson", QStringLiteral("A Choir")), level,
                       "Choruses");
        role<CBConductor>("Conductor", "ConductorPerson",
                          person<CBConductorPerson>("ConductorPerson", QStringLiteral("A Conductor")), level,
                          "Conductors");
        role<CBOrchestra>("Orchestra", "OrchestraPerson",
                          person<CBOrchestraPerson>("OrchestraPerson", QStringLiteral("An Orchestra")), level,
                          "Orchestras");
        // Compositions are linked in the same way, with a CompositionCollectible in the place of
        // the role and a plain value in the place of the person.
        role<CBCompositionCollectible>("CompositionCollectible", "Composition", value("Composition"), level,
                                       "Compositions");
    }

    // Whether the predicate text parses and holds for the named object.
    bool holds(const QString& predicate, const char* name)
    {
        QString error;
        const CBPredicatePtr parsed = CBPredicate::predicateWithFormat(predicate, {}, &error);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The return statement therefore tests parsed once more before using it.
        EXPECT_TRUE(parsed) << s(predicate) << ": " << s(error);
        // Reports a misspelt name, which operator[] below would otherwise turn into a null entry
        // without a word.
        EXPECT_TRUE(objects.count(name)) << name;
        return parsed && parsed->evaluateWithObject(CBVariant(objects[name]));
    }

    using Expectations = std::vector<std::pair<const char*, bool>>;
    // One row of a folder table and what its no-value predicate must answer; true means that the
    // object belongs to the folder for items without a value.
    struct Case
    {
        const char* row;
        Expectations items; // object name, whether it has no value for the grouping
    };

    // Checks each row's no-value predicate and answers the rows that have one and no case.
    QStringList check(const QMap<QString, _CBFolderMetadata>& table, const std::vector<Case>& cases)
    {
        QSet<QString> checked;
        for (const Case& c : cases) {
            const _CBFolderMetadata row = table.value(QString::fromLatin1(c.row));
            // QMap::value gives a default record for an unknown key, so a misspelt row name shows
            // up here as an empty predicate.
            EXPECT_FALSE(row.unfolderedPredicate.isEmpty()) << c.row;
            // Objects with and without a value are both listed, so a predicate that gave the same
            // answer for everything would fail.
            for (const auto& [name, noValue] : c.items)
                EXPECT_EQ(holds(row.unfolderedPredicate, name), noValue)
                    << c.row << " on " << name << ": " << s(row.unfolderedPredicate);
            checked.insert(row.displayName);
        }
        QStringList missing;
        for (const _CBFolderMetadata& row : table) {
            // Rows with a null predicate, such as "Rating", form no folder for missing values and
            // need no case. Any other row without a case is answered by name, so a new row cannot
            // slip in untested.
            if (!row.unfolderedPredicate.isNull() && !checked.contains(row.displayName))
                missing << row.displayName;
        }
        return missing;
    }

    CBUserDefinedField* mood = nullptr;
    // Plain pointers that the map does not own; it serves only to find the objects by name.
    std::map<std::string, CBManagedObject*> objects;
};

TEST_F(CBMusicFolderPredicateTest, AlbumViewNoValuePredicates)
{
    // For these rows only the album's own values count: "onDisc" has genres, a label and artists
    // on its disc, yet must still be without a value in the album view.
    const Expectations plain = {{"full", false}, {"bare", true}, {"onDisc", true}};
    std::vector<Case> cases;
    for (const char* row : {"Box Set", "Country", "Extra", "Format", "Genre", "Label", "Loaned To", "Location",
                            "Original Release Year", "Owner", "Packaging", "Purchase Year", "Recording Year",
                            "Release Year", "Sound", "Spars", "Store", "Studio", "Tag", "Vinyl Color", "Artist",
                            "Artist First Letter", "Chorus", "Composer", "Conductor", "Musician", "Orchestra",
                            "Composition"})
        cases.push_back({row, plain});
    // The disc's device is the album's; with discs and no device anywhere, none.
    cases.push_back({"Storage Device", {{"full", false}, {"onDisc", false}, {"bare", true}, {"sleeveOnly", true}}});
    // Each condition row must ignore the other condition: "mediaOnly" has no sleeve condition
    // here, and in the case below "sleeveOnly" has no media condition.
    cases.push_back({"Package/Sleeve Condition",
                     {{"full", false}, {"sleeveOnly", false}, {"mediaOnly", true}, {"bare", true}}});
    cases.push_back({"Media Condition", {{"full", false}, {"sleeveOnly", true}, {"mediaOnly", false}, {"bare", true}}});
    // The order matters: the name at index role - 1 belongs to that role number.
    const char* credits[] = {"Engineer", "Producer", "Songwriter", "User Credit 1", "User Credit 2"};
    // "producerOnly" has one credit, of role 2. For "Engineer" the test ALL 2 != 1 holds, so there
    // is no value; for "Producer" 2 != 2 fails, so there is one. "bare" has no credits, and ALL
    // over nothing is true.
    for (int role = 1; role <= 5; ++role)
        cases.push_back({credits[role - 1], {{"full", false}, {"producerOnly", role != 2}, {"bare", true}}});

    // The 28 plain rows, the 3 special ones and the 5 credit rows make 36. The remaining row of
    // the 37 is "Rating", which has no predicate, so the list of missing rows must be empty.
    EXPECT_EQ(check(albums.folderTable(), cases), QStringList());

    // User fields are not in the folder table and check does not see them, so this predicate is
    // tested on its own.
    const _CBFolderMetadata userField = albums.folderMetadataForKey(QStringLiteral("Mood"));
    for (const auto& [name, noValue] : Expectations{{"full", false}, {"bare", true}, {"onDisc", true}})
        EXPECT_EQ(holds(userField.unfolderedPredicate, name), noValue) << name;
}

TEST_F(CBMusicFolderPredicateTest, TrackViewNoValuePredicates)
{
    // A value on any of the four levels is the track's.
    const Expectations inherited = {{"fullTrack", false}, {"discTrack", false}, {"headerTrack", false},
                                    {"valueTrack", false}, {"bareTrack", true},  {"bareHeaderTrack", true}};
    std::vector<Case> cases;
    for (const char* row : {"Composition", "Genre", "Label", "Recording Year", "Release Year", "Studio", "Artist",
                            "Artist First Letter", "Chorus", "Composer", "Conductor", "Musician", "Orchestra"})
        cases.push_back({row, inherited});
    // Only albums and discs have a format; only discs a storage device; only albums an original year.
    cases.push_back({"Format", {{"fullTrack", false}, {"discTrack", false}, {"headerTrack", true}, {"valueTrack", true},
                                {"bareTrack", true}}});
    // The device counts for the tracks of the disc that has it. "valueTrack" carries many values
    // itself, but neither its disc nor its album gives it a device.
    cases.push_back({"Storage Device", {{"fullTrack", false}, {"discTrack", false}, {"headerTrack", true},
                                        {"valueTrack", true}, {"bareHeaderTrack", true}}});
    // The row's predicate asks the track itself for OrigReleaseYear, and "fullTrack" has set none,
    // so the track must answer with its album's year. The disc of "discTrack" has only the
    // recording and release years, which must not be taken for it.
    cases.push_back({"Original Release Year", {{"fullTrack", false}, {"discTrack", true}, {"bareHeaderTrack", true}}});
    // Credits count on the track itself.
    const char* credits[] = {"Engineer", "Producer", "Songwriter", "User Credit 1", "User Credit 2"};
    // "fullTrack" must count as uncredited although its album has credits of all five roles.
    // "producerTrack" has role 2 only, so it is without a value for the other four.
    for (int role = 1; role <= 5; ++role)
        cases.push_back({credits[role - 1], {{"valueTrack", false}, {"producerTrack", role != 2}, {"fullTrack", true},
                                             {"bareTrack", true}}});
    // The album's values, whatever level the track lies on.
    for (const char* row : {"Album.Box Set", "Album.Condition", "Album.Country", "Album.Extra", "Album.Label",
                            "Album.Loaned To", "Album.Location", "Album.Owner", "Album.Packaging",
                            "Album.Purchase Year", "Album.Sound", "Album.Spars", "Album.Store", "Album.Tag",
                            "Album.VinylColor"})
        cases.push_back({row, {{"fullTrack", false}, {"bareTrack", true}, {"bareHeaderTrack", true},
                               {"valueTrack", true}, {"discTrack", true}}});

    // 13 inherited rows, 3 special ones, 5 credit rows and 15 album rows make 36; "Rating" is
    // again the one row without a predicate. In the album cases "discTrack" and "valueTrack" show
    // that a label on the disc or the track does not count as the album's.
    EXPECT_EQ(check(tracks.trackFolderMetadata(), cases), QStringList());

    // A track without an entry of its own shows its album's.
    const _CBFolderMetadata userField = tracks.folderMetadataForKey(mood->MetaKey());
    // "valueTrack" has its own entry "Wild", while "fullTrack" is covered by "Calm" on its album.
    for (const auto& [name, noValue] : Expectations{
             {"valueTrack", false}, {"fullTrack", false}, {"bareTrack", true}, {"bareHeaderTrack", true}})
        EXPECT_EQ(holds(userField.unfolderedPredicate, name), noValue) << name;
}

// A pre-filter is evaluated on a person and not on an album or a track: it decides who is offered
// as a folder of the grouping. Both tables are held to the same expectations, as a person's roles
// do not depend on the view.
TEST_F(CBMusicFolderPredicateTest, CreditPreFiltersOfferThePersonsOfTheRole)
{
    const char* credits[] = {"Engineer", "Producer", "Songwriter", "User Credit 1", "User Credit 2"};
    int filtered = 0;
    for (const QMap<QString, _CBFolderMetadata>* table : {&albums.folderTable(), &tracks.trackFolderMetadata()}) {
        for (const _CBFolderMetadata& row : *table)
            filtered += !row.preFilter.isNull();
        for (int role = 1; role <= 5; ++role) {
            const QString preFilter = table->value(QString::fromLatin1(credits[role - 1])).preFilter;
            // Each of the five filters is tried on each of the five persons, so a filter with the
            // wrong role number fails twice: it refuses its own person and accepts another's.
            for (int person = 1; person <= 5; ++person) {
                const std::string name = "Credit " + std::to_string(person);
                EXPECT_EQ(holds(preFilter, name.c_str()), person == role) << credits[role - 1] << " " << name;
            }
            // ANY needs only one matching credit, so this person is offered under "Engineer" and
            // "Songwriter" and under none of the other three.
            EXPECT_EQ(holds(preFilter, "Two Roles"), role == 1 || role == 3) << credits[role - 1];
            EXPECT_EQ(holds(preFilter, "Only Producer"), role == 2) << credits[role - 1];
            // ANY over no credits is false, so a person without credits is offered nowhere. The
            // no-value predicates use ALL, which is true in that case.
            EXPECT_FALSE(holds(preFilter, "Uncredited")) << credits[role - 1];
        }
    }
    // Five credit rows in each of the two tables; the count shows that no other row has a
    // pre-filter.
    EXPECT_EQ(filtered, 10);
}
