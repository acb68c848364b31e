// The folder tables: every field the folder tree can group by, one table for the album view and
// one for the track view, and the folder questions answered from the table of the current view.

#include "shell/CBMusicApplicationDelegate.h"

#include "foundation/CBDocumentState.h"

#include <iterator>

namespace {

// Fields of a row: name, value class, value entity, folder title key, folder sort key, key path
// from the item to its values, key path from a value back to its items, no-value predicate,
// statistics category, predicate on the values, value transformer, meta key, operation giving a
// value's items, inheritance flag, edit-lookup key, first-letter class and drop operation.

// A track has no value of its own and inherits none from its album, disc or header.
QString noValueOnAnyLevel(const char* key, const char* test)
{
    // Both arguments are put in by one call, which fills every %1 and %2. "Label" with " == nil"
    // becomes "Label == nil and Album.Label == nil and Disc.Label == nil and (Header == nil or
    // Header.Label == nil)". Only the header is allowed to be missing: a track without one passes
    // that part, while a track under a header that has a label fails it and stays out of "[None]".
    return QStringLiteral("%1%2 and Album.%1%2 and Disc.%1%2 and (Header == nil or Header.%1%2)")
        .arg(QLatin1String(key), QLatin1String(test));
}

// For keys that hold one value. The test is joined directly to the key, so the leading space
// belongs to it: without it "Label" would run into the operator.
constexpr const char* kIsNil = " == nil";
// For keys that hold a list, which is never nil even when empty. It has no leading space because
// it continues the key path: "Genres" becomes "Genres.@count == 0".
constexpr const char* kHasNone = ".@count == 0";

// The user fields that join the view's groupings: those of the track list in track view (tree
// type 1), else those of the album list.
int tableViewTypeOfView(const CBMusicApplicationDelegate& delegate)
{
    // The same test of the tree type as in folderTableOfView, so the user's fields and the folder
    // table are chosen for the same view. A tree type other than 1 counts as the album view in
    // both places; a change to one test has to be made in the other.
    return delegate.currentTreeType() == 1 ? 8 : 1;
}

} // namespace

// The rows are filled by position, so an empty {} must stay where a field does not apply, or every
// later value moves into the wrong field. In the credit rows the role number stands twice and must
// agree: for "Engineer", "ANY Credit.RoleID == 1" picks the persons offered and "ALL
// Credits.RoleID != 1" finds the albums without one. An album whose single credit has role 2 thus
// falls under "[None]" for "Engineer" but not for "Producer". No row here sets the inheritance
// flag, as an album is the top level.
void CBMusicApplicationDelegate::initFolderMetadata()
{
    // "Rating" has no no-value predicate, so it forms no "[None]" folder.
    // "Media Condition" tests its own relation: an album with a sleeve condition and no media
    // condition belongs in "[None]". "Storage Device" counts the devices of the discs: the discs'
    // devices are a list, which never equals nil.
    static const _CBFolderMetadata rows[] = {
        {"Box Set", "CBBoxset", "Boxset", "DisplayName", "theSortName", "Boxset", "Albums", "Boxset == nil", "Main", {},
            {}, "dfBoxSet", {}, false, {}, {}, {}},
        {"Package/Sleeve Condition", "CBLookupItemBoxset", "Condition", "DisplayName", "theSortName", "Condition",
            "Albums", "Condition == nil", "Personal", {}, {}, "dfCondition", {}, false, {}, {}, {}},
        {"Country", "CBLookupItemMusic", "Country", "DisplayName", "theSortName", "Country", "Albums", "Country == nil",
            "Details", {}, {}, "dfCountry", {}, false, {}, {}, {}},
        {"Extra", "CBLookupItemMusic", "Extra", "DisplayName", "theSortName", "Extras", "Albums", "Extras.@count == 0",
            "Details", {}, {}, "dfExtras", {}, false, {}, {}, {}},
        {"Format", "CBLookupItemMusic", "Format", "DisplayName", "theSortName", "Format", "Albums", "Format == nil",
            "Main", {}, {}, "dfFormat", {}, false, {}, {}, {}},
        {"Genre", "CBLookupItemMusic", "Genre", "DisplayName", "theSortName", "Genres", "Albums", "Genres.@count == 0",
            "Main", {}, {}, "dfGenre", {}, false, {}, {}, {}},
        {"Label", "CBLabel", "Label", "DisplayName", "theSortName", "Label", "Albums", "Label == nil", "Main", {}, {},
            "dfLabel", {}, false, {}, {}, {}},
        {"Loaned To", "CBLoaner", "Loaner", "DisplayName", "theSortName", "LastLoan.Loaner", "Loan.CollectibleLast",
            "LastLoan == nil", "Loan", {}, {}, "dfLoaner", {}, false, {}, {}, {}},
        {"Location", "CBLookupItemMusic", "Location", "DisplayName", "theSortName", "Location", "Albums",
            "Location == nil", "Personal", {}, {}, "dfLocation", {}, false, {}, {}, {}},
        {"Original Release Year", "NSString", {}, {}, {}, "OrigReleaseYear", {}, "OrigReleaseYear == nil", "Main", {},
            {}, "dfOrigReleaseYear", {}, false, {}, {}, {}},
        {"Owner", "CBOwner", "Owner", "DisplayName", "theSortName", "Owner", "Collectibles", "Owner == nil", "Personal",
            {}, {}, "dfOwner", {}, false, {}, {}, {}},
        {"Packaging", "CBLookupItemMusic", "Packaging", "DisplayName", "theSortName", "Packaging", "Albums",
            "Packaging == nil", "Main", {}, {}, "dfPackaging", {}, false, {}, {}, {}},
        {"Purchase Year", "NSString", {}, {}, {}, "PurchaseYear", {}, "PurchaseYear == nil", "Personal", {}, {},
            "dfPurchaseYear", {}, false, {}, {}, {}},
        {"Rating", "NSNumber", {}, {}, {}, "MyRating", {}, {}, "Main", {}, "CBRatingStringTranformer", "dfMyRating", {},
            false, {}, {}, {}},
        {"Recording Year", "NSString", {}, {}, {}, "RecordingYear", {}, "RecordingYear == nil", "Details", {}, {},
            "dfRecordingYear", {}, false, {}, {}, {}},
        {"Release Year", "NSString", {}, {}, {}, "ReleaseYear", {}, "ReleaseYear == nil", "Main", {}, {},
            "dfReleaseYear", {}, false, {}, {}, {}},
        {"Sound", "CBLookupItemMusic", "Sound", "DisplayName", "theSortName", "Sounds", "Albums", "Sounds.@count == 0",
            "Details", {}, {}, "dfSound", {}, false, {}, {}, {}},
        {"Spars", "CBLookupItemMusic", "Spars", "DisplayName", "theSortName", "Spars", "Albums", "Spars == nil",
            "Details", {}, {}, "dfSpars", {}, false, {}, {}, {}},
        {"Storage Device", "CBStorageDevice", "StorageDevice", "DisplayName", "theSortName", "Discs.StorageDevice",
            "Discs.Album", "Discs.StorageDevice.@count == 0", "Personal", {}, {}, "dfStorageDevice", {}, false, {}, {},
            {}},
        {"Store", "CBLookupItemMusic", "Store", "DisplayName", "theSortName", "Store", "Albums", "Store == nil",
            "Personal", {}, {}, "dfStore", {}, false, {}, {}, {}},
        {"Studio", "CBLookupItemMusic", "Studio", "DisplayName", "theSortName", "Studios", "Albums",
            "Studios.@count == 0", "Details", {}, {}, "dfStudio", {}, false, {}, {}, {}},
        {"Tag", "CBLookupItemMusic", "Tag", "DisplayName", "theSortName", "Tags", "Collectibles", "Tags.@count == 0",
            "Personal", {}, {}, "dfTag", {}, false, {}, {}, {}},
        {"Vinyl Color", "CBLookupItemMusic", "VinylColor", "DisplayName", "theSortName", "VinylColor", "Albums",
            "VinylColor == nil", "Details", {}, {}, "dfVinylColor", {}, false, {}, {}, {}},
        {"Media Condition", "CBLookupItemBoxset", "Condition", "DisplayName", "theSortName", "MediaCondition",
            "MediaAlbums", "MediaCondition == nil", "Personal", {}, {}, "dfMediaCondition", {}, false, {}, {}, {}},
        // People and compositions: an album dropped on a person's folder gets that person.
        {"Artist", "CBArtistPerson", "ArtistPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Artists.ArtistPerson", "Artist.Album", "Artists.@count == 0", "Main", {}, {}, "dfArtist", {}, false, {}, {},
            "updateArtistPerson:"},
        {"Artist First Letter", "CBArtistPerson", "ArtistPerson", "LastNameOrDisplayNameIfEmpty",
            "LastNameOrSortNameIfEmpty", "Artists.ArtistPerson", "Artist.Album", "Artists.@count == 0", "Main", {}, {},
            "dfArtistFirstLetter", {}, false, {}, "CBFirstLetter", {}},
        {"Chorus", "CBChorusPerson", "ChorusPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Choruses.ChorusPerson", "Chorus.Album", "Choruses.@count == 0", "Main", {}, {}, "dfChorus", {}, false, {},
            {}, "updateChorusPerson:"},
        {"Composer", "CBComposerPerson", "ComposerPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Composers.ComposerPerson", "Composer.Album", "Composers.@count == 0", "Main", {}, {}, "dfComposer", {},
            false, {}, {}, "updateComposerPerson:"},
        {"Conductor", "CBConductorPerson", "ConductorPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Conductors.ConductorPerson", "Conductor.Album", "Conductors.@count == 0", "Main", {}, {}, "dfConductor", {},
            false, {}, {}, "updateConductorPerson:"},
        {"Musician", "CBMusicianPerson", "MusicianPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Musicians.MusicianPerson", "Musician.Album", "Musicians.@count == 0", "People", {}, {}, "dfMusician", {},
            false, {}, {}, "updateMusicianPerson:"},
        {"Orchestra", "CBOrchestraPerson", "OrchestraPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Orchestras.OrchestraPerson", "Orchestra.Album", "Orchestras.@count == 0", "Main", {}, {}, "dfOrchestra",
            {}, false, {}, {}, "updateOrchestraPerson:"},
        {"Composition", "CBComposition", "Composition", "DisplayName", "theSortName", "Compositions.Composition",
            "CompositionCollectible.Album", "Compositions.@count == 0", "Main", {}, {}, "dfComposition", {}, false, {},
            {}, "updateComposition:"},
        // Credits: one grouping per role; only the persons credited in the role are offered.
        {"Engineer", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 1", "People", "ANY Credit.RoleID == 1", {},
            "dfEngineer", {}, false, {}, {}, "updateEngineer:"},
        {"Producer", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 2", "People", "ANY Credit.RoleID == 2", {},
            "dfProducer", {}, false, {}, {}, "updateProducer:"},
        {"Songwriter", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 3", "People", "ANY Credit.RoleID == 3", {},
            "dfSongwriter", {}, false, {}, {}, "updateSongwriter:"},
        {"User Credit 1", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 4", "People", "ANY Credit.RoleID == 4", {},
            "dfUserCredit1", {}, false, {}, {}, "updateUserCredit1:"},
        {"User Credit 2", "CBCreditPerson", "CreditPerson", "DisplayNameOrFirstLastName", "theSortName",
            "Credits.CreditPerson", "Credit.Album", "ALL Credits.RoleID != 5", "People", "ANY Credit.RoleID == 5", {},
            "dfUserCredit2", {}, false, {}, {}, "updateUserCredit2:"},
    };
    // The count is taken from the array, so a row can be added or removed without a number to
    // correct.
    initFolderMetadata(rows, int(std::size(rows)));
    // Fills the track table in the same step, so that both views have their rows after one call
    // and a switch of view needs no further setup.
    initTrackFolderMetadata();
}

// The strings for "[None]" are put together at run time, where the album table has plain literals,
// and they are declared before the rows because the rows take them while they are being built.
// Strings and rows are static, so they are made on the first call and reused later. Three rows
// with a test of their own do not check all four levels: "Format" looks at album and disc,
// "Storage Device" at the disc alone, and "Original Release Year" at the track alone.
void CBMusicApplicationDelegate::initTrackFolderMetadata()
{
    // A track shows the values of its header, disc and album where it has none of its own, so most
    // rows hand the inheritance flag on and test all four levels for "[None]".
    // Choices where the rows differ from their neighbours without a reason:
    // - "Chorus" reads the choruses like the other person rows ("Choruses.ChorusPerson", all four
    //   levels, allTracks, inheriting); there is no key "Chorus" on any level.
    // - The credit rows file under "People", as in the album table: the statistics menu has no
    //   category "Credits".
    // - "Album.Extra", "Album.Sound" and "Album.Tag" count the album's values: a list is never nil.
    static const QString composition = noValueOnAnyLevel("Compositions", kHasNone);
    // The key is the item's relation, "Genres", and not the folder's name, "Genre". It is tested
    // by count because a track, header, disc or album can each hold several genres.
    static const QString genre = noValueOnAnyLevel("Genres", kHasNone);
    // A label is a single value, so nil is the right test here. The same goes for the two years
    // below; the other strings of this group count a list.
    static const QString label = noValueOnAnyLevel("Label", kIsNil);
    static const QString recordingYear = noValueOnAnyLevel("RecordingYear", kIsNil);
    static const QString releaseYear = noValueOnAnyLevel("ReleaseYear", kIsNil);
    static const QString studio = noValueOnAnyLevel("Studios", kHasNone);
    // Two rows share this string, "Artist" and "Artist First Letter", so a change to it moves
    // tracks in or out of "[None]" for both groupings.
    static const QString artist = noValueOnAnyLevel("Artists", kHasNone);
    static const QString chorus = noValueOnAnyLevel("Choruses", kHasNone);
    // As for the other people, the count is of the linking entries in "Composers", not of the
    // persons behind them, which the row reaches by "Composers.ComposerPerson". A track with one
    // such entry on any of its levels is therefore not in "[None]".
    static const QString composer = noValueOnAnyLevel("Composers", kHasNone);
    static const QString conductor = noValueOnAnyLevel("Conductors", kHasNone);
    static const QString musician = noValueOnAnyLevel("Musicians", kHasNone);
    static const QString orchestra = noValueOnAnyLevel("Orchestras", kHasNone);
    // The rows form two groups. Those named without a prefix read the track's own keys, and most
    // of them inherit; those named "Album." read through "Disc.Album", never inherit and test
    // "[None]" on the album alone. The prefix keeps apart groupings that exist in both groups:
    // "Label" reads the key "Label" and looks at four levels, "Album.Label" reads
    // "Disc.Album.Label" and looks at one. Both carry the meta key "dfLabel", so only the name
    // tells these two rows apart. No row here has a drop operation, so the person rows differ from
    // their album counterparts in that too.
    static const _CBFolderMetadata rows[] = {
        {"Composition", "CBLookupItemMusic", "Composition", "DisplayName", "theSortName", "Compositions.Composition",
            "CompositionCollectible.Track", composition, "Personal", {}, {}, "dfComposition", "allTracks", true, {}, {},
            {}},
        {"Format", "CBLookupItemMusic", "Format", "DisplayName", "theSortName", "Format", {},
            "Album.Format == nil and Disc.Format == nil", "Main", {}, {}, "dfFormat", "allTracks", true, {}, {}, {}},
        {"Genre", "CBLookupItemMusic", "Genre", "DisplayName", "theSortName", "Genres", {}, genre, "Main", {}, {},
            "dfGenre", "allTracks", true, {}, {}, {}},
        {"Label", "CBLabel", "Label", "DisplayName", "theSortName", "Label", {}, label, "Main", {}, {}, "dfLabel",
            "allTracks", true, {}, {}, {}},
        {"Rating", "NSNumber", {}, {}, {}, "MyRating", {}, {}, "Personal", {}, "CBRatingStringTranformer",
            "dfMyRating", {}, true, {}, {}, {}},
        {"Recording Year", "NSString", {}, {}, {}, "RecordingYear", {}, recordingYear, "Personal", {}, {},
            "dfRecordingYear", {}, true, {}, {}, {}},
        {"Release Year", "NSString", {}, {}, {}, "ReleaseYear", {}, releaseYear, "Main", {}, {}, "dfReleaseYear", {},
            true, {}, {}, {}},
        {"Storage Device", "CBStorageDevice", "StorageDevice", "DisplayName", "theSortName", "StorageDevice", "Discs",
            "Disc.StorageDevice == nil", "Main", {}, {}, "dfStorageDevice", {}, true, {}, {}, {}},
        {"Studio", "CBLookupItemMusic", "Studio", "DisplayName", "theSortName", "Studios", {}, studio, "Personal", {},
            {}, "dfStudio", "allTracks", true, {}, {}, {}},
        {"Original Release Year", "NSString", {}, {}, {}, "OrigReleaseYear", {}, "OrigReleaseYear == nil", "Main", {},
            {}, "dfOrigReleaseYear", {}, false, {}, {}, {}},
        // People.
        {"Artist", "CBArtistPerson", "ArtistPerson", "DisplayName", "theSortName", "Artists.ArtistPerson", {}, artist,
            "Main", {}, {}, "dfArtist", "allTracks", true, {}, {}, {}},
        {"Artist First Letter", "CBArtistPerson", "ArtistPerson", "LastNameOrDisplayNameIfEmpty",
            "LastNameOrSortNameIfEmpty", "Artists.ArtistPerson", "Artist.Track", artist, "Main", {}, {},
            "dfArtistFirstLetter", {}, false, {}, "CBFirstLetter", {}},
        {"Chorus", "CBChorusPerson", "ChorusPerson", "DisplayName", "theSortName", "Choruses.ChorusPerson",
            "Chorus.Track", chorus, "Main", {}, {}, "dfChorus", "allTracks", true, {}, {}, {}},
        {"Composer", "CBComposerPerson", "ComposerPerson", "DisplayName", "theSortName", "Composers.ComposerPerson",
            "Composer.Track", composer, "Main", {}, {}, "dfComposer", "allTracks", true, {}, {}, {}},
        {"Conductor", "CBConductorPerson", "ConductorPerson", "DisplayName", "theSortName",
            "Conductors.ConductorPerson", "Conductor.Track", conductor, "Main", {}, {}, "dfConductor", "allTracks", true,
            {}, {}, {}},
        {"Musician", "CBMusicianPerson", "MusicianPerson", "DisplayName", "theSortName", "Musicians.MusicianPerson",
            "Musician.Track", musician, "Main", {}, {}, "dfMusician", "allTracks", true, {}, {}, {}},
        {"Orchestra", "CBOrchestraPerson", "OrchestraPerson", "DisplayName", "theSortName",
            "Orchestras.OrchestraPerson", "Orchestra.Track", orchestra, "Main", {}, {}, "dfOrchestra", "allTracks", true,
            {}, {}, {}},
        {"Engineer", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 1", "People", "ANY Credit.RoleID == 1", {}, "dfEngineer",
            "allTracks", true, {}, {}, {}},
        {"Producer", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 2", "People", "ANY Credit.RoleID == 2", {}, "dfProducer",
            "allTracks", true, {}, {}, {}},
        {"Songwriter", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 3", "People", "ANY Credit.RoleID == 3", {}, "dfSongwriter",
            "allTracks", true, {}, {}, {}},
        {"User Credit 1", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 4", "People", "ANY Credit.RoleID == 4", {}, "dfUserCredit1",
            "allTracks", true, {}, {}, {}},
        {"User Credit 2", "CBCreditPerson", "CreditPerson", "DisplayName", "theSortName", "Credits.CreditPerson",
            "Credit.Track", "ALL Credits.RoleID != 5", "People", "ANY Credit.RoleID == 5", {}, "dfUserCredit2",
            "allTracks", true, {}, {}, {}},
        // The album's values, reached through the track's disc.
        {"Album.Box Set", "CBBoxset", "Boxset", "DisplayName", "theSortName", "Disc.Album.Boxset", "Albums",
            "Album.Boxset == nil", "Main", {}, {}, "dfBoxSet", "allTracks", false, {}, {}, {}},
        {"Album.Condition", "CBLookupItemBoxset", "Condition", "DisplayName", "theSortName", "Disc.Album.Condition",
            "Albums", "Album.Condition == nil", "Personal", {}, {}, "dfCondition", "allTracks", false, {}, {}, {}},
        {"Album.Country", "CBLookupItemMusic", "Country", "DisplayName", "theSortName", "Disc.Album.Country", "Albums",
            "Album.Country == nil", "Main", {}, {}, "dfCountry", "allTracks", false, {}, {}, {}},
        {"Album.Extra", "CBLookupItemMusic", "Extra", "DisplayName", "theSortName", "Disc.Album.Extras", "Albums",
            "Album.Extras.@count == 0", "Main", {}, {}, "dfExtras", "allTracks", false, {}, {}, {}},
        {"Album.Label", "CBLabel", "Label", "DisplayName", "theSortName", "Disc.Album.Label", "Albums",
            "Album.Label == nil", "Main", {}, {}, "dfLabel", "allTracks", false, {}, {}, {}},
        {"Album.Loaned To", "CBLoaner", "Loaner", "DisplayName", "theSortName", "Disc.Album.LastLoan.Loaner",
            "Loan.CollectibleLast", "Album.LastLoan == nil", "Loan", {}, {}, "dfLoaner", "allTracks", false, {}, {}, {}},
        {"Album.Location", "CBLookupItemMusic", "Location", "DisplayName", "theSortName", "Disc.Album.Location",
            "Albums", "Album.Location == nil", "Personal", {}, {}, "dfLocation", "allTracks", false, {}, {}, {}},
        {"Album.Owner", "CBOwner", "Owner", "DisplayName", "theSortName", "Disc.Album.Owner", "Albums",
            "Album.Owner == nil", "Personal", {}, {}, "dfOwner", "allTracks", false, {}, {}, {}},
        {"Album.Packaging", "CBLookupItemMusic", "Packaging", "DisplayName", "theSortName", "Disc.Album.Packaging",
            "Albums", "Album.Packaging == nil", "Main", {}, {}, "dfPackaging", "allTracks", false, {}, {}, {}},
        {"Album.Purchase Year", "NSString", {}, {}, {}, "Disc.Album.PurchaseYear", {}, "Album.PurchaseYear == nil",
            "Personal", {}, {}, "dfPurchaseYear", "allTracks", false, {}, {}, {}},
        {"Album.Sound", "CBLookupItemMusic", "Sound", "DisplayName", "theSortName", "Disc.Album.Sounds", "Albums",
            "Album.Sounds.@count == 0", "Main", {}, {}, "dfSound", "allTracks", false, {}, {}, {}},
        {"Album.Spars", "CBLookupItemMusic", "Spars", "DisplayName", "theSortName", "Disc.Album.Spars", "Albums",
            "Album.Spars == nil", "Main", {}, {}, "dfSpars", "allTracks", false, {}, {}, {}},
        {"Album.Store", "CBLookupItemMusic", "Store", "DisplayName", "theSortName", "Disc.Album.Store", "Albums",
            "Album.Store == nil", "Personal", {}, {}, "dfStore", "allTracks", false, {}, {}, {}},
        {"Album.Tag", "CBLookupItemMusic", "Tag", "DisplayName", "theSortName", "Disc.Album.Tags", "Albums",
            "Album.Tags.@count == 0", "Personal", {}, {}, "dfTag", "allTracks", false, {}, {}, {}},
        {"Album.VinylColor", "CBLookupItemMusic", "VinylColor", "DisplayName", "theSortName", "Disc.Album.VinylColor",
            "Albums", "Album.VinylColor == nil", "Main", {}, {}, "dfVinylColor", "allTracks", false, {}, {}, {}},
    };
    // Passes the rows to the overload with two parameters, which builds the map; the method
    // without parameters only describes them.
    initTrackFolderMetadata(rows, int(std::size(rows)));
}

// Turns the records into a map and assigns it whole, so a second call replaces the earlier track
// table and does not add to it. The album table is kept elsewhere and is not touched.
void CBMusicApplicationDelegate::initTrackFolderMetadata(const _CBFolderMetadata* records, int count)
{
    m_trackFolderMetadata = folderTableFromRecords(records, count);
}

// ---- Answers of the current view ----

const QMap<QString, _CBFolderMetadata>& CBMusicApplicationDelegate::folderTableOfView() const
{
    // The choice is made anew on each call from the current tree type, so the answers below follow
    // a switch of view without being told of it. A caller should not hold on to the reference
    // across such a switch, as it would go on reading the table of the earlier view. The track map
    // is empty until initTrackFolderMetadata has filled it.
    return currentTreeType() == 1 ? m_trackFolderMetadata : folderTable();
}

// Joins two sources that must belong to the same view: the folder table and the user's own
// pick-list fields. Without a main document the list of user fields is empty, and the table is
// still passed on, so the method needs no document to answer.
QStringList CBMusicApplicationDelegate::availableFolders() const
{
    const CBDocumentState* state = mainDocumentState();
    QStringList names = state ? state->pickListFieldNames(tableViewTypeOfView(*this)) : QStringList();
    // A null QString equals an empty one, so this takes out every field without a name, null or
    // empty, before the names are handed on as folders.
    names.removeAll(QString());
    return folderNames(folderTableOfView(), names);
}

// The counterpart of availableFolders for meta keys, with the same choice of table and of user
// fields. It too goes on with an empty list when there is no main document.
QStringList CBMusicApplicationDelegate::availableFolderMetaKeys() const
{
    const CBDocumentState* state = mainDocumentState();
    return folderMetaKeys(folderTableOfView(),
                          state ? state->pickListFieldMetaKeys(tableViewTypeOfView(*this)) : QStringList());
}

// The same key can give different rows in the two views. "Format" in the album view leads back to
// its items by "Albums" and tests "Format == nil"; in the track view it uses "allTracks" and tests
// the album and the disc. Some keys exist in one table only, such as "Store" for albums and
// "Album.Store" for tracks, so a key taken from one view need not be found in the other.
_CBFolderMetadata CBMusicApplicationDelegate::folderMetadataForKey(const QString& key) const
{
    // The qualified name calls the registry's lookup with the table given outright, so the search
    // runs in the current view's table and not in the album table by default.
    return CBMetadataRegistry::folderMetadataForKey(key, folderTableOfView());
}

// A meta key can find the matching grouping in either view where the names differ: "dfCountry" is
// "Country" in the album table and "Album.Country" in the track table. Not every one has a
// partner, as "dfMediaCondition" is in the album table alone. Changing a meta key in one table
// therefore breaks this link unless the other table is changed with it.
_CBFolderMetadata CBMusicApplicationDelegate::folderMetadataForMetaKey(const QString& key) const
{
    return CBMetadataRegistry::folderMetadataForMetaKey(key, folderTableOfView());
}
