/*
 * Describes how XML nodes become properties of music objects, and which of these descriptions
 * apply in which load context. One table holds the rows, each with a unique text key; separate
 * lists of keys, one per kind of object and source, pick rows from it and fix their order. A
 * caller asks for the keys of a numeric load context and looks each one up among the registered
 * rows. The two sides are joined only by the spelling of the key, so renaming a row means changing
 * every list that mentions it.
 */
#include "shell/CBMusicXMLParsingTable.h"

#include "foundation/CBMetadataTypes.h"

#include <iterator>
#include <span>
#include <vector>

// Rows name only the fields they use; every field left out is meant to stay empty.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace {
// Stands outside the function that owns the rows because that array is local to it, and the count
// function below could not measure it there. Adding or removing a row means changing this number
// as well.
constexpr int kRowCount = 128;
}

// Rows are registered in this order, which matters to nobody; only the per-context lists below give
// the order the loader applies rows in. Kinds of row:
//   search rows     fill a search result's property (searchProperty), nothing stored;
//   attribute rows  store the (transformed) text through the setter; the getter named like the
//                   attribute tests for an existing value and is the match key of find-or-create;
//   pick-list rows  find or create the lookupEntity value named by the text and pass it to the setter;
//   handler rows    hand the node to parseSelector, which does all the work. A lookupEntity there only
//                   records which pick list the handler fills; the getter of addTavID and addTavDiscID
//                   names the attribute their value is matched under.
// A row with a setter always has a getter: the loader treats a setter without one as a broken table.
const _CBXMLParsingMetadata* CBMusicXMLParsingRows()
{
    // Designated initializers must follow the member order of the struct, so setter comes before
    // getter and parseSelector before lookupEntity in every row. An xpath may occur more than
    // once, because the key is what identifies a row: "index" feeds Index through addIndex but
    // Rank through addDiscRank, and "discs" goes to two different handlers. The path also decides
    // what is read: addFormat takes the displayname child of "format", while addStorageDevice
    // takes the "storagedevice" element itself. With eachNode, "artists/artist" selects the single
    // artists, whereas connectArtists selects the enclosing "artists" element.
    static const _CBXMLParsingMetadata rows[] = {
        {.key = "searchAlbumID", .xpath = "album_id", .searchProperty = "albumID", .parseSelector = "parseIdentifier:"},
        {.key = "searchDiscID", .xpath = "disc_id", .searchProperty = "discID", .parseSelector = "parseIdentifier:"},
        {.key = "searchArtist", .xpath = "artist", .searchProperty = "artist"},
        {.key = "searchDescription", .xpath = "description", .searchProperty = "description"},
        {.key = "searchTitle", .xpath = "title", .searchProperty = "title"},
        {.key = "searchCovers", .xpath = "covers", .searchProperty = "covers"},
        {.key = "searchCoverStatus", .xpath = "cover", .searchProperty = "coverstatus", .parseSelector = "parseCover:"},
        {.key = "searchFormat", .xpath = "format", .searchProperty = "format"},
        {.key = "searchBarcode", .xpath = "upc", .searchProperty = "barcode"},
        {.key = "searchNrTracks", .xpath = "trackcount", .searchProperty = "nrtracks"},
        {.key = "searchSource", .xpath = "source", .searchProperty = "source"},
        {.key = "searchCatNumber", .xpath = "labelnumber", .searchProperty = "catnumber"},
        {.key = "connectReleaseYear", .xpath = "releasedate/year",
         .setter = "setReleaseYear:", .getter = "ReleaseYear"},
        {.key = "connectSortTitle", .xpath = "sorttitle", .setter = "setTitleSort:", .getter = "TitleSort"},
        {.key = "connectCurrentValue", .xpath = "currentvalue",
         .parseSelector = "parseCurrentPrice:", .alwaysOverwrite = true},
        {.key = "connectMyRating", .xpath = "myrating", .parseSelector = "parseMyRating:", .alwaysOverwrite = true},
        {.key = "connectArtists", .xpath = "artists", .eachNode = true, .parseSelector = "connectArtists:"},
        {.key = "connectComposers", .xpath = "composers", .eachNode = true, .parseSelector = "connectComposers:"},
        {.key = "connectDisc", .xpath = "discs", .parseSelector = "parseAndUpdateWithConnectDiscsAndTracks:"},
        {.key = "emptyDisc", .xpath = "discs", .parseSelector = "addEmptyDisc:"},
        {.key = "addAlbumLookup1", .xpath = "albumlookup1/displayname",
         .parseSelector = "parseAlbumLookup1:", .lookupEntity = "AlbumLookup1"},
        {.key = "addAlbumLookup2", .xpath = "albumlookup2/displayname",
         .parseSelector = "parseAlbumLookup2:", .lookupEntity = "AlbumLookup2"},
        {.key = "addAlbumText1", .xpath = "albumtext1", .parseSelector = "parseAlbumText1:"},
        {.key = "addAlbumText2", .xpath = "albumtext2", .parseSelector = "parseAlbumText2:"},
        {.key = "addArtists", .xpath = "artists/artist", .eachNode = true, .parseSelector = "parseArtists:"},
        {.key = "addBackdrop", .xpath = "backdropurl", .parseSelector = "parseBackdrop:"},
        {.key = "addBitrate", .xpath = "bitrate", .setter = "setBitrate:", .getter = "Bitrate"},
        {.key = "addBPM", .xpath = "bpm",
         .setter = "setBPM:", .getter = "BPM", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addBoxset", .xpath = "boxset", .parseSelector = "parseBoxset:", .lookupEntity = "Boxset"},
        {.key = "addCatNr", .xpath = "labelnumber", .setter = "setCatNr:", .getter = "CatNr"},
        {.key = "addChorus", .xpath = "choruses/chorus", .eachNode = true, .parseSelector = "parseChorus:"},
        {.key = "addComposer", .xpath = "composers/composer", .eachNode = true, .parseSelector = "parseComposers:"},
        {.key = "addOneComposer", .xpath = "composer", .parseSelector = "parseComposer:"},
        {.key = "addComposition", .xpath = "compositions/composition",
         .eachNode = true, .parseSelector = "parseComposition:"},
        {.key = "addConductor", .xpath = "conductors/conductor", .eachNode = true, .parseSelector = "parseConductor:"},
        {.key = "addTavID", .xpath = "bpalbumid", .getter = "TAVID", .parseSelector = "parseTAVID:"},
        {.key = "addTavLastRevision", .xpath = "bpalbumlastreceivedrevision",
         .setter = "setTAVLastRevision:", .getter = "TAVLastRevision",
         .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addCollectionStatus", .xpath = "collectionstatus", .parseSelector = "parseCollectionStatus:"},
        {.key = "addCondition", .xpath = "condition/displayname",
         .setter = "setCondition:", .getter = "Condition", .lookupEntity = "Condition", .alwaysOverwrite = true},
        {.key = "addMediaCondition", .xpath = "mediacondition/displayname",
         .setter = "setMediaCondition:", .getter = "MediaCondition", .lookupEntity = "Condition",
         .alwaysOverwrite = true},
        {.key = "addCountry", .xpath = "country/displayname",
         .setter = "setCountry:", .getter = "Country", .lookupEntity = "Country"},
        {.key = "addCoverBack", .xpath = "coverback", .parseSelector = "parseBackCover:"},
        {.key = "addCoverFront", .xpath = "coverfront", .parseSelector = "parseFrontCover:"},
        {.key = "addCredits", .xpath = "credits/credit", .eachNode = true, .parseSelector = "parseCredits:"},
        {.key = "addCurrentPrice", .xpath = "currentvalue",
         .parseSelector = "parseCurrentPrice:", .alwaysOverwrite = true},
        {.key = "addDetail", .xpath = "details/detail", .eachNode = true, .parseSelector = "parseDetails:"},
        {.key = "addDiscIndex", .xpath = "discindex", .setter = "setDiscIndex:", .getter = "DiscIndex"},
        {.key = "addFileSize", .xpath = "filesize", .setter = "setFileSize:", .getter = "FileSize"},
        {.key = "addFormat", .xpath = "format/displayname",
         .setter = "setFormat:", .getter = "Format", .lookupEntity = "Format"},
        {.key = "addGenres", .xpath = "genres", .eachNode = true, .parseSelector = "parseGenres:"},
        {.key = "addExtras", .xpath = "extras/extra", .eachNode = true, .parseSelector = "parseExtras:"},
        {.key = "addIndex", .xpath = "index",
         .setter = "setIndex:", .getter = "Index", .valueTransformerName = "CBStringNumberTransformer",
         .alwaysOverwrite = true},
        {.key = "addLabel", .xpath = "label/displayname",
         .setter = "setLabel:", .getter = "Label", .lookupEntity = "Label"},
        {.key = "addLastModified", .xpath = "lastmodified", .parseSelector = "parseLastEditDate:"},
        {.key = "addLength", .xpath = "lengthsecs", .parseSelector = "parseLength:"},
        {.key = "addLinks", .xpath = "links", .parseSelector = "parseLinks:"},
        {.key = "addLyrics", .xpath = "lyrics", .setter = "setLyrics:", .getter = "Lyrics"},
        {.key = "addLyricsFile", .xpath = "lyricsfile", .setter = "setLyricsFile:", .getter = "LyricsFile"},
        {.key = "addMusicFile", .xpath = "audiofile", .setter = "setMusicFile:", .getter = "MusicFile"},
        {.key = "addLive", .xpath = "live", .parseSelector = "parseLive:"},
        {.key = "addLoan", .xpath = "loan", .parseSelector = "parseLoan:"},
        {.key = "addLocation", .xpath = "location/displayname",
         .setter = "setLocation:", .getter = "Location", .lookupEntity = "Location", .alwaysOverwrite = true},
        {.key = "addMusicians", .xpath = "musicians/musician", .eachNode = true, .parseSelector = "parseMusicians:"},
        {.key = "addMyRating", .xpath = "rating", .parseSelector = "parseMyRating:", .alwaysOverwrite = true},
        {.key = "addNotes", .xpath = "notes", .setter = "setNotes:", .getter = "Notes", .alwaysOverwrite = true},
        // The collection file's notes as typed, beside their display form; read after it.
        {.key = "addNotesText", .xpath = "notestext", .parseSelector = "parseNotesText:"},
        {.key = "addNrDiscs", .xpath = "nrdiscs", .setter = "setNrDiscs:", .getter = "NrDiscs"},
        {.key = "addNrTracks", .xpath = "nrtracks",
         .setter = "setNrTracks:", .getter = "NrTracks", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addOffset", .xpath = "offset", .setter = "setOffset:", .getter = "Offset"},
        {.key = "addOrchestra", .xpath = "orchestras/orchestra", .eachNode = true, .parseSelector = "parseOrchestra:"},
        {.key = "addOrigReleaseDay", .xpath = "origreleasedate/day",
         .setter = "setOrigReleaseDay:", .getter = "OrigReleaseDay"},
        {.key = "addOrigReleaseMonth", .xpath = "origreleasedate/month",
         .setter = "setOrigReleaseMonth:", .getter = "OrigReleaseMonth"},
        {.key = "addOrigReleaseYear", .xpath = "origreleasedate/year",
         .setter = "setOrigReleaseYear:", .getter = "OrigReleaseYear"},
        // The whole person: its name parts and sort name come back as they were written.
        {.key = "addOwner", .xpath = "owner", .parseSelector = "parseOwner:", .alwaysOverwrite = true},
        {.key = "addPackaging", .xpath = "packaging/displayname",
         .setter = "setPackaging:", .getter = "Packaging", .lookupEntity = "Packaging"},
        {.key = "addPosition", .xpath = "position",
         .setter = "setPosition:", .getter = "Position", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addPurchaseDay", .xpath = "purchasedate/day",
         .setter = "setPurchaseDay:", .getter = "PurchaseDay", .alwaysOverwrite = true},
        {.key = "addPurchaseMonth", .xpath = "purchasedate/month",
         .setter = "setPurchaseMonth:", .getter = "PurchaseMonth", .alwaysOverwrite = true},
        {.key = "addPurchaseYear", .xpath = "purchasedate/year",
         .setter = "setPurchaseYear:", .getter = "PurchaseYear", .alwaysOverwrite = true},
        {.key = "addPurchasePrice", .xpath = "purchaseprice",
         .parseSelector = "parsePurchasePrice:", .alwaysOverwrite = true},
        {.key = "addQuantity", .xpath = "quantity",
         .setter = "setQuantity:", .getter = "Quantity", .valueTransformerName = "CBStringNumberTransformer",
         .alwaysOverwrite = true},
        {.key = "addRare", .xpath = "rare", .parseSelector = "parseRare:"},
        {.key = "addRPM", .xpath = "rpm", .parseSelector = "parseRPM:"},
        {.key = "addRecordingDay", .xpath = "recordingdate/day",
         .setter = "setRecordingDay:", .getter = "RecordingDay"},
        {.key = "addRecordingMonth", .xpath = "recordingdate/month",
         .setter = "setRecordingMonth:", .getter = "RecordingMonth"},
        {.key = "addRecordingYear", .xpath = "recordingdate/year",
         .setter = "setRecordingYear:", .getter = "RecordingYear"},
        {.key = "addReleaseDay", .xpath = "releasedate/day", .setter = "setReleaseDay:", .getter = "ReleaseDay"},
        {.key = "addReleaseMonth", .xpath = "releasedate/month",
         .setter = "setReleaseMonth:", .getter = "ReleaseMonth"},
        {.key = "addReleaseYear", .xpath = "releasedate/year", .setter = "setReleaseYear:", .getter = "ReleaseYear"},
        {.key = "addVinylColor", .xpath = "vinylcolor/displayname",
         .setter = "setVinylColor:", .getter = "VinylColor", .lookupEntity = "VinylColor"},
        {.key = "addVinylWeight", .xpath = "vinylweight",
         .setter = "setVinylWeight:", .getter = "VinylWeight", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addSounds", .xpath = "sounds", .eachNode = true, .parseSelector = "parseSounds:"},
        {.key = "addSpars", .xpath = "spars/displayname",
         .setter = "setSpars:", .getter = "Spars", .lookupEntity = "Spars"},
        {.key = "addStore", .xpath = "store/displayname",
         .setter = "setStore:", .getter = "Store", .lookupEntity = "Store", .alwaysOverwrite = true},
        {.key = "addStudio", .xpath = "studios/studio", .eachNode = true, .parseSelector = "parseStudios:"},
        {.key = "addSubmissionDay", .xpath = "submissiondate/day",
         .setter = "setSubmissionDay:", .getter = "SubmissionDay"},
        {.key = "addSubmissionMonth", .xpath = "submissiondate/month",
         .setter = "setSubmissionMonth:", .getter = "SubmissionMonth"},
        {.key = "addSubmissionYear", .xpath = "submissiondate/year/displayname",
         .setter = "setSubmissionYear:", .getter = "SubmissionYear"},
        {.key = "addSubTitle", .xpath = "subtitle", .setter = "setSubTitle:", .getter = "SubTitle"},
        {.key = "addTags", .xpath = "tags", .parseSelector = "parseTags:"},
        {.key = "addThumbFilePath", .xpath = "thumbfilepath", .setter = "setThumbFilePath:", .getter = "ThumbFilePath"},
        {.key = "addTourName", .xpath = "tourname", .setter = "setTourName:", .getter = "TourName"},
        {.key = "addTitle", .xpath = "title", .setter = "setTitle:", .getter = "Title"},
        {.key = "addTitleSort", .xpath = "titlesort", .setter = "setTitleSort:", .getter = "TitleSort"},
        {.key = "addUPC", .xpath = "upc", .setter = "setUPC:", .getter = "UPC"},
        {.key = "addDisplayName", .xpath = "displayname", .setter = "setDisplayName:", .getter = "DisplayName"},
        {.key = "addFirstName", .xpath = "firstname", .setter = "setFirstName:", .getter = "FirstName"},
        {.key = "addImage", .xpath = "image", .setter = "setImage:", .getter = "Image"},
        {.key = "addLastName", .xpath = "lastname", .setter = "setLastName:", .getter = "LastName"},
        {.key = "addSortName", .xpath = "sortname", .setter = "setSortName:", .getter = "SortName"},
        {.key = "addThe", .xpath = "the", .setter = "setThe:", .getter = "The"},
        {.key = "addURL", .xpath = "url", .setter = "setURL:", .getter = "URL"},
        {.key = "addDisplayTitle", .xpath = "displaytitle", .setter = "setTitle:", .getter = "Title"},
        {.key = "addCompositionYear", .xpath = "compositiondate/year/displayname",
         .setter = "setCompositionYear:", .getter = "CompositionYear"},
        {.key = "addCompositionMonth", .xpath = "compositiondate/month",
         .setter = "setCompositionMonth:", .getter = "CompositionMonth"},
        {.key = "addCompositionDay", .xpath = "compositiondate/day",
         .setter = "setCompositionDay:", .getter = "CompositionDay"},
        {.key = "addKey", .xpath = "key/displayname", .parseSelector = "parseKey:", .lookupEntity = "Key"},
        {.key = "addOpus", .xpath = "opus", .setter = "setOpus:", .getter = "Opus"},
        {.key = "addTavDiscID", .xpath = "bpdiscid", .getter = "TAVDiscID", .parseSelector = "parseTAVDiscID:"},
        {.key = "addDiscRank", .xpath = "index",
         .setter = "setRank:", .getter = "Rank", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addTrackLookup1", .xpath = "tracklookup1/displayname",
         .parseSelector = "parseTrackLookup1:", .lookupEntity = "TrackLookup1"},
        {.key = "addTrackText1", .xpath = "tracktext1", .parseSelector = "parseTrackText1:"},
        {.key = "addTOC", .xpath = "toc", .setter = "setTOC:", .getter = "TOC"},
        {.key = "addStorageDevice", .xpath = "storagedevice",
         .setter = "setStorageDevice:", .getter = "StorageDevice", .lookupEntity = "StorageDevice"},
        {.key = "addStorageSlot", .xpath = "storageslot",
         .setter = "setSlot:", .getter = "Slot", .lookupEntity = "Slot"},
        {.key = "updateDetail", .xpath = "details/detail", .eachNode = true, .parseSelector = "updateDetails:"},
        {.key = "addConnectLength", .xpath = "length", .parseSelector = "parseLength:"},
        {.key = "addUserDefinedValues", .xpath = "userdefinedvalues", .parseSelector = "parseUserDefinedValues:"},
    };
    // Ties the array to the constant that CBMusicXMLParsingRowCount() reports. A constant that is
    // too large would send a loop over the rows past the end of the array; one that is too small
    // would silently drop the last rows, beginning with addUserDefinedValues.
    static_assert(std::size(rows) == kRowCount);
    // The array is static, so the pointer stays valid after the return and is the same on every
    // call. The caller does not own it.
    return rows;
}

// Belongs with the pointer from CBMusicXMLParsingRows(): the rows have no end marker, so a loop
// runs from 0 to this count minus one, here 127.
int CBMusicXMLParsingRowCount() { return kRowCount; }

namespace {

// Lies outside the context numbers used below, which are all positive, so it cannot be mistaken
// for a real second context.
constexpr int kNoSecondType = -1;

// Connects one or two load contexts to an ordered list of row keys. It owns nothing: the keys stay
// in the constant arrays above, which exist for the whole run, so the view in it cannot dangle.
struct RowList
{
    // The number callers pass as queryType. It has to be unique across both type columns of
    // kRowLists, since the search stops at the first list that matches.
    int type;
    // Saves a second copy of a list that two contexts read alike. If one of the two ever needs a
    // different row or order, it needs a list and an entry of its own.
    int sharedType; // a second load context reading the same list, or kNoSecondType
    // A span lets lists of different lengths share one struct, from 4 keys for a track of a cloud
    // item to more than 60 for album details. The length comes from the array, so a key added to a
    // list needs no count changed here.
    std::span<const char* const> keys;
};

// Album details from the online database.
constexpr const char* kAlbumDetails[] = {
    "addAlbumLookup1", "addAlbumLookup2", "addAlbumText1", "addAlbumText2", "addArtists", "addBPM", "addCatNr",
    "addChorus", "addComposer", "addComposition", "addConductor", "addTavID", "addTavLastRevision",
    "addCollectionStatus", "addCondition", "addCountry", "addCoverBack", "addBackdrop", "addCoverFront", "addCredits",
    "addCurrentPrice", "addDiscIndex", "addFileSize", "addFormat", "addGenres", "addExtras", "addLabel",
    "addLastModified", "addLive", "addLinks", "addLocation", "addMusicians", "addNotes", "addNrDiscs", "addOrchestra",
    "addOrigReleaseDay", "addOrigReleaseMonth", "addOrigReleaseYear", "addOwner", "addPackaging", "addPosition",
    "addPurchaseDay", "addPurchaseMonth", "addPurchaseYear", "addRare", "addRecordingDay", "addRecordingMonth",
    "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addSounds", "addSpars", "addStore",
    "addStudio", "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addSubTitle", "addTags",
    "addThumbFilePath", "addTourName", "addTitle", "addUPC", "addDetail",
};

// Album update from the online database.
constexpr const char* kAlbumUpdate[] = {
    "addAlbumLookup1", "addAlbumLookup2", "addAlbumText1", "addAlbumText2", "addArtists", "addBPM", "addCatNr",
    "addChorus", "addComposer", "addComposition", "addConductor", "addTavID", "addTavLastRevision",
    "addCollectionStatus", "addCondition", "addCountry", "addCoverBack", "addBackdrop", "addCoverFront", "addCredits",
    "addDiscIndex", "addFileSize", "addFormat", "addGenres", "addExtras", "addLabel", "addLastModified", "addLive",
    "addLinks", "addLocation", "addMusicians", "addNrDiscs", "addOrchestra", "addOrigReleaseDay",
    "addOrigReleaseMonth", "addOrigReleaseYear", "addOwner", "addPackaging", "addPosition", "addRare",
    "addRecordingDay", "addRecordingMonth", "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear",
    "addSounds", "addSpars", "addStore", "addStudio", "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear",
    "addSubTitle", "addTags", "addThumbFilePath", "addTourName", "addTitle", "addUPC", "updateDetail",
};

// Search results.
constexpr const char* kSearchResults[] = {
    "searchArtist", "searchTitle", "searchBarcode", "searchAlbumID", "searchDiscID", "searchNrTracks", "searchCovers",
    "searchCoverStatus", "searchFormat", "searchSource", "searchCatNumber",
};

// Album from the program's own XML file.
constexpr const char* kAlbumFromXMLFile[] = {
    "addAlbumLookup1", "addAlbumLookup2", "addAlbumText1", "addAlbumText2", "addArtists", "addBackdrop", "addBoxset",
    "addCatNr", "addTavID", "addTavLastRevision", "addChorus", "addCollectionStatus", "addComposer", "addComposition",
    "addCondition", "addMediaCondition", "addConductor", "addCountry", "addCoverBack", "addCoverFront", "addCredits",
    "addCurrentPrice", "addExtras", "addFormat", "addGenres", "addIndex", "addLabel", "addLastModified",
    "addLinks", "addLive", "addLoan", "addLocation", "addMusicians", "addMyRating", "addBPM", "addBitrate",
    "addFileSize", "addNotes", "addNotesText", "addOrchestra", "addOrigReleaseDay", "addOrigReleaseMonth",
    "addOrigReleaseYear", "addOwner", "addPackaging", "addPurchaseDay", "addPurchaseMonth", "addPurchaseYear",
    "addPurchasePrice", "addQuantity", "addRare", "addRecordingDay", "addRecordingMonth", "addRecordingYear",
    "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addSounds", "addSpars", "addStore", "addStudio",
    "addSubTitle", "addTags", "addTitle",
    // After the title: a disc without one is named after the album.
    "addDetail", "addTitleSort", "addTourName", "addMusicFile", "addLyrics", "addUPC", "addRPM", "addVinylColor",
    "addVinylWeight",
    // The album's "submissiondate", which it writes back from these when it has no date of its own.
    "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addUserDefinedValues",
};

// Album from a cloud item.
constexpr const char* kAlbumFromCloudItem[] = {
    "addTavID", "addTitle", "connectSortTitle", "addLive", "connectMyRating", "addNotes", "addUPC",
    "connectReleaseYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addPurchaseDay", "addPurchaseMonth",
    "addPurchaseYear", "addFormat", "addGenres", "addLocation", "addOwner", "addCondition", "addStore", "addIndex",
    "connectCurrentValue", "addPurchasePrice", "addCollectionStatus", "addCoverFront", "addQuantity", "addLabel",
    "addCatNr", "addCountry", "connectArtists", "connectComposers", "connectDisc", "emptyDisc", "addTags",
};

// Composition.
constexpr const char* kComposition[] = {
    "addDisplayName", "addCompositionYear", "addCompositionMonth", "addCompositionDay", "addComposer",
    "addOneComposer", "addKey", "addOpus",
};

// Person.
constexpr const char* kPerson[] = {
    "addDisplayName", "addFirstName", "addImage", "addLastName", "addThe", "addURL",
};

// Disc from online details or a cloud item.
constexpr const char* kDiscFromDetails[] = {
    "addBPM", "addFileSize", "addFormat", "addArtists", "addComposer", "addNotes", "addNrTracks", "addPosition",
    "addRecordingDay", "addRecordingMonth", "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear",
    "addLive", "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addMyRating", "addCatNr", "addTitle",
    "addTitleSort", "addSubTitle", "addTrackText1", "addTavDiscID", "addDiscRank", "addTrackLookup1", "addChorus",
    "addComposition", "addConductor", "addCredits", "addGenres", "addLabel", "addMusicians", "addOrchestra",
    "addStorageDevice", "addStudio", "addStorageSlot", "addDetail",
};

// Disc from the own XML file.
constexpr const char* kDiscFromXMLFile[] = {
    "addBPM", "addFileSize", "addBitrate", "addMusicFile", "addLyrics", "addFormat", "addArtists", "addComposer",
    "addNotes", "addNotesText", "addNrTracks", "addPosition", "addRecordingDay", "addRecordingMonth",
    "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addLive", "addSubmissionDay",
    "addSubmissionMonth", "addSubmissionYear", "addMyRating", "addCatNr", "addTitle", "addTitleSort", "addSubTitle",
    "addTrackText1", "addTavDiscID", "addTOC", "addTrackLookup1", "addChorus", "addComposition", "addConductor",
    "addCredits", "addGenres", "addLabel", "addMusicians", "addOrchestra", "addStorageDevice", "addStudio",
    "addStorageSlot", "addDetail", "addUserDefinedValues",
};

// Disc update and empty disc.
constexpr const char* kDiscUpdate[] = {
    "addBPM", "addFileSize", "addArtists", "addComposer", "addNrTracks", "addPosition", "addRecordingDay",
    "addRecordingMonth", "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addLive",
    "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addMyRating", "addCatNr", "addTitle",
    "addTitleSort", "addSubTitle", "addTrackText1", "addTavDiscID", "addTrackLookup1", "addChorus", "addComposition",
    "addConductor", "addCredits", "addGenres", "addLabel", "addMusicians", "addOrchestra", "addStorageDevice",
    "addStorageSlot", "addStudio", "updateDetail",
};

// Track or sub-track.
constexpr const char* kTrack[] = {
    "addConnectLength", "addBPM", "addFileSize", "addBitrate", "addMusicFile", "addLyricsFile", "addLyrics",
    "addLength", "addArtists", "addComposer", "addNrTracks", "addOffset", "addPosition", "addRecordingDay",
    "addRecordingMonth", "addRecordingYear", "addReleaseDay", "addReleaseMonth", "addReleaseYear", "addLive",
    "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addMyRating", "addCatNr", "addTitle",
    "addTitleSort", "addSubTitle", "addNotes", "addNotesText", "addTrackText1", "addTrackLookup1", "addChorus",
    "addComposition", "addConductor", "addCredits", "addGenres", "addLabel", "addMusicians", "addOrchestra",
    "addStudio", "addDetail", "addUserDefinedValues",
};

// Track from a cloud item.
constexpr const char* kTrackFromCloudItem[] = {
    "addConnectLength", "addTitle", "addArtists", "addPosition",
};

// Header.
constexpr const char* kHeader[] = {
    "addBPM", "addFileSize", "addBitrate", "addMusicFile", "addLyrics", "addLength", "addArtists", "addComposer",
    "addPosition", "addRecordingDay", "addRecordingMonth", "addRecordingYear", "addReleaseDay", "addReleaseMonth",
    "addReleaseYear", "addLive", "addSubmissionDay", "addSubmissionMonth", "addSubmissionYear", "addMyRating",
    "addCatNr", "addTitle", "addTitleSort", "addSubTitle", "addNotes", "addNotesText", "addTrackText1",
    "addTrackLookup1", "addChorus", "addComposition", "addConductor", "addCredits", "addGenres", "addLabel",
    "addMusicians", "addOrchestra", "addStudio", "addDetail", "addUserDefinedValues",
};

// The contexts for adding and for updating differ on purpose in their rows. The update of an album
// (6) has the rows of the details (5) without addCurrentPrice, addNotes and the three purchase
// date rows, and with updateDetail in place of addDetail; the disc update (38) likewise lacks
// addFormat, addNotes and addDiscRank of 36. A row added to one list of such a pair should be
// weighed for the other. Where addNotesText is listed, it directly follows addNotes, which keeps
// the order its row asks for.
constexpr RowList kRowLists[] = {
    {5, kNoSecondType, kAlbumDetails},
    {6, kNoSecondType, kAlbumUpdate},
    {7, 26, kSearchResults},
    {12, kNoSecondType, kAlbumFromXMLFile},
    {30, kNoSecondType, kAlbumFromCloudItem},
    {31, kNoSecondType, kComposition},
    {35, kNoSecondType, kPerson},
    {36, kNoSecondType, kDiscFromDetails},
    {37, kNoSecondType, kDiscFromXMLFile},
    {38, kNoSecondType, kDiscUpdate},
    {39, kNoSecondType, kTrack},
    {40, kNoSecondType, kTrackFromCloudItem},
    {41, 42, kHeader},
};

// Finds the list that serves a context, whether the number stands in the first or in the second
// column. Both 7 and 26 give the third entry, and both 41 and 42 the last. The result points into
// kRowLists itself, which the caller relies on to work out the entry's index.
const RowList* rowListForType(int queryType)
{
    // Iterates by reference because the address of the entry is returned; a copy would be gone
    // once the loop ends.
    for (const RowList& list : kRowLists) {
        // The test against kNoSecondType matters for a queryType of -1: without it, that value
        // would equal the sharedType of the very first entry and return the album details instead
        // of nothing.
        if (list.type == queryType || (list.sharedType != kNoSecondType && list.sharedType == queryType))
            return &list;
    }
    // An unknown number, such as 8, is an ordinary outcome and not an error; the caller turns it
    // into an empty key list.
    return nullptr;
}

} // namespace

// Returns the keys in the order in which their rows are to be applied. The lists for all contexts
// are converted together on the first call, and the language guarantees that this happens once
// even when several threads arrive at the same time. Later calls only search kRowLists and return
// a QStringList that shares its data with the stored one; a caller that changes its copy detaches
// it and leaves the stored list as it was.
QStringList CBMusicXMLParsingKeysForType(int queryType)
{
    // Asked for every object an XML load makes (each track of an added album): the texts are
    // made once, and each answer shares them.
    static const std::vector<QStringList> lists = [] {
        // Holds one entry per RowList, not one per context number, so contexts that share a list
        // also share its texts.
        std::vector<QStringList> made;
        // Must visit kRowLists from front to back and skip no entry, since the lookup below uses
        // the position in that array as the index into this vector.
        for (const RowList& list : kRowLists) {
            // Created anew for each list, so no keys carry over from the list before.
            QStringList keys;
            // Sizes the list once before the appends. The cast is there because a span counts in
            // the unsigned size_t and Qt's containers in the signed qsizetype.
            keys.reserve(qsizetype(list.keys.size()));
            // Keeps the order of the array, since that is the order of application. The keys are
            // plain ASCII, so the Latin-1 conversion reproduces them exactly.
            for (const char* key : list.keys)
                keys.append(QString::fromLatin1(key));
            // Runs for an empty list as well, which keeps the indexes in step. The copy is cheap
            // because QStringList shares its data.
            made.push_back(keys);
        }
        // From here on the vector is const, so the answers can be read from it without a lock.
        return made;
    }();
    // Null when no list serves the context; this has to be tested before the pointer is used in
    // the subtraction below.
    const RowList* list = rowListForType(queryType);
    // Subtracting the start of the array from the entry's address gives its index, and the vector
    // has the same order. For queryType 26 the entry is the third, the difference is 2, and
    // lists[2] holds the eleven search keys; for 36 the difference is 7 and the answer is the disc
    // list. An unknown context gets an empty list, so a loop over the keys simply does nothing.
    return list ? lists[size_t(list - std::begin(kRowLists))] : QStringList();
}

// Lists the supported context numbers, grouped by the key list they read: 13 groups with 15
// numbers in all, starting {5}, {6}, {7, 26}, {12} and ending with {41, 42}. Because it is derived
// from kRowLists, a context added there appears here without a further change.
// CBMusicXMLParsingKeysForType() gives the same keys for every number of a group, so asking for
// the first one is enough.
QList<QList<int>> CBMusicXMLParsingLoadContexts()
{
    // Built afresh on each call, unlike the key lists above, so the caller receives a result of
    // its own.
    QList<QList<int>> contexts;
    // The groups come out in table order, so group n belongs to entry n of kRowLists.
    for (const RowList& list : kRowLists) {
        // The main context comes first, so a group is never empty and its first element can be
        // read without a check.
        QList<int> types{list.type};
        // Leaves the marker out of the result; otherwise most groups would carry a -1 that no list
        // answers to. Only the search results and the header get a second number.
        if (list.sharedType != kNoSecondType)
            types.append(list.sharedType);
        // Appended once per list, after the second number has been added, so a shared list yields
        // one group of two and not two groups.
        contexts.append(types);
    }
    // The numbers are exactly those for which rowListForType() finds an entry; any other number
    // yields no keys.
    return contexts;
}
