// What the phone export writes: the pick lists before the albums, the elements of each album's
// item element, and the columns of its summary.

#include "shell/CBMusicApplicationDelegate.h"

#include <iterator>

namespace {

// In export order; the identifier is the entity.
const char* const kExportedPickLists[] = {"Genre",         "ArtistPerson", "ComposerPerson", "Label",
                                          "Format",        "Owner",        "Condition",      "Store",
                                          "StorageDevice", "Location",     "Tag",            "Country"};

// These titles repeat the first field of the rows in initSyncItemMetadata, in the same order and
// spelling, so a column added or renamed here has to be changed there too.
const char* const kSummaryColumns[] = {"ID", "Title", "Artist", "Year", "Barcode"};

// The count is passed separately because an array handed over as a pointer loses its length; both
// callers take it from the array itself with std::size.
QStringList listOf(const char* const* names, std::size_t count)
{
    QStringList list;
    for (std::size_t i = 0; i < count; ++i)
        list.append(QString::fromLatin1(names[i]));
    return list;
}

} // namespace

// The twelve rows carry the same identifiers as kExportedPickLists, in the same order. A pick list
// added to one belongs in the other as well, since lookupExportIdentifiers answers from that array
// and not from these rows.
void CBMusicApplicationDelegate::initLookupExportMetadata()
{
    static const _CBLookupExportMetadata rows[] = {
        {"Genre", "Genre", "genres", "genre", "toXML:", {}},
        {"ArtistPerson", "ArtistPerson", "artists", "artist", "toXML:", {}},
        {"ComposerPerson", "ComposerPerson", "composers", "composer", "toXML:", {}},
        {"Label", "Label", "labels", "label", "toXML:", {}},
        {"Format", "Format", "formats", "format", "toXML:", {}},
        {"Owner", "Owner", "owners", "owner", "toXML:", {}},
        {"Condition", "Condition", "conditions", "condition", "toXML:", {}},
        {"Store", "Store", "stores", "store", "toXML:", {}},
        // The phone reads storage devices under this one name for the list and its values.
        {"StorageDevice", "StorageDevice", "storages", "storages", "toXML:", {}},
        {"Location", "Location", "locations", "location", "toXML:", {}},
        {"Tag", "Tag", "tags", "tag", "toXML:", {}},
        {"Country", "Country", "countries", "country", "toXML:", {}},
    };
    initLookupExportMetadata(rows, int(std::size(rows)));
}

// A row for a list names two elements, as "genres" and "genre" for "Genres", while a row for a
// single value leaves the list name empty. Discs, artists and composers also give "Rank"; genres
// and tags have no such key. The two prices go through "toXMLDecimal:", and the two "xml..." date
// keys name no conversion at all.
void CBMusicApplicationDelegate::initCollectibleExportMetadata()
{
    static const _CBCollectibleExportMetadata rows[] = {
        {"Discs", "Rank", "discs", "disc", "toXML:"},
        {"CatNr", {}, {}, "labelnumber", "toXML:"},
        {"Condition", {}, {}, "condition", "toXML:"},
        {"Index", {}, {}, "index", "toXML:"},
        {"Format", {}, {}, "format", "toXML:"},
        {"Owner", {}, {}, "owner", "toXML:"},
        {"Store", {}, {}, "store", "toXML:"},
        {"Location", {}, {}, "location", "toXML:"},
        {"Label", {}, {}, "label", "toXML:"},
        {"slotString", {}, {}, "storageslot", "toXML:"},
        {"checkedTavID", {}, {}, "tavalbumid", "toXML:"},
        {"Genres", {}, "genres", "genre", "toXML:"},
        {"UPC", {}, {}, "upc", "toXML:"},
        {"CurrentValue", {}, {}, "currentprice", "toXMLDecimal:"},
        {"ReleaseYear", {}, {}, "releaseyear", "toXML:"},
        {"Artists", "Rank", "artists", "artist", "toXML:"},
        {"Composers", "Rank", "composers", "composer", "toXML:"},
        {"SubTitle", {}, {}, "subtitle", "toXML:"},
        {"Notes", {}, {}, "notes", "toXML:"},
        {"Tags", {}, "tags", "tag", "toXML:"},
        {"MyRating", {}, {}, "myrating", "toXML:"},
        {"xmlPurchaseDate", {}, {}, "purchasedate", {}},
        {"xmlReleaseDate", {}, {}, "releasedate", {}},
        {"PurchasePrice", {}, {}, "purchaseprice", "toXMLDecimal:"},
        {"Country", {}, {}, "country", "toXML:"},
    };
    initCollectibleExportMetadata(rows, int(std::size(rows)));
}

// The column title, the key it is read from and the name written can all differ: "Year" reads
// "ReleaseYear", is set through "setYear:" and is written as "year". Renaming a title therefore
// leaves the other three fields alone.
void CBMusicApplicationDelegate::initSyncItemMetadata()
{
    static const _CBSyncItemMetadata rows[] = {
        {"ID", "UniqueID", "setUniqueID:", "UniqueID"},
        {"Title", "Title", "setTitle:", "title"},
        {"Artist", "allArtistsString", "setArtist:", "artist"},
        {"Year", "ReleaseYear", "setYear:", "year"},
        {"Barcode", "Barcode", "setBarcode:", "barcode"},
    };
    initSyncItemMetadata(rows, int(std::size(rows)));
}

QStringList CBMusicApplicationDelegate::lookupExportIdentifiers() const
{
    return listOf(kExportedPickLists, std::size(kExportedPickLists));
}

// The music export names no pick lists here, so the answer is an empty list.
QStringList CBMusicApplicationDelegate::lookupExportInCollectiblesMetadataIdentifiers() const
{
    return {};
}

QStringList CBMusicApplicationDelegate::syncItemColumnTitles() const
{
    return listOf(kSummaryColumns, std::size(kSummaryColumns));
}

// Answers through syncItemColumnTitles, so a change to kSummaryColumns reaches the displayed
// titles as well.
QStringList CBMusicApplicationDelegate::syncItemDisplayColumnTitles() const
{
    return syncItemColumnTitles();
}
