/*
 * Builds the data model of the music collection in code: entities, attributes, relationships,
 * delete rules and index hints. buildModel() lets one function per section fill a single model
 * through Builder, then validates it and ends the program on an error. addEntities() has to run
 * first, because the others look entities up by name. The tables of levels, pick lists, persons
 * and owned objects drive loops in several sections, so a new row reaches all of them. Both sides
 * of each relationship are declared, each naming the other as its inverse. sharedModel() builds
 * the model once and hands it to every caller.
 */
#include "model/CBMusicModel.h"

#include "store/CBManagedObjectModel.h"

#include <QtGlobal>
#include <algorithm>
#include <string_view>

// Written section by section after docs/data-model.md; keep the two in step (the model test
// reads the document and compares).

namespace {

using Type = CBAttributeType;
// Names for the `toMany` flag of Builder::relationship(), so that a declaration can be read
// without counting arguments.
constexpr bool ToOne = false;
constexpr bool ToMany = true;
// A rule belongs to the side that declares it and says what becomes of the destination when the
// declaring object is deleted. An album's Discs are Cascade, a disc's Album is Nullify: the album
// takes its discs along, a disc leaves its album standing.
constexpr CBDeleteRule Cascade = CBDeleteRule::Cascade;
constexpr CBDeleteRule Nullify = CBDeleteRule::Nullify;
constexpr CBDeleteRule Deny = CBDeleteRule::Deny;

// The key of a one-to-one lives only on the other side (the served object's `ItemDelegate` or
// `Delegate` column, the collectible's `SearchString` and `LastLoan`); this side is answered by
// looking that key up, so the companion tables do not carry one key column per served entity.
void markStoredByInverse(CBRelationshipDescription& relationship)
{
    // Applied to exactly one side of a pair; the other side has to keep the key, or the link would
    // be stored nowhere.
    relationship.setStoredByInverse(true);
}

// Turns the C strings of the tables into model calls. It keeps a reference, so the model must
// outlive it, as in buildModel().
class Builder
{
public:
    explicit Builder(CBManagedObjectModel& model) : m_model(model) {}

    // Returns the new entity so that a caller can go on setting it, as the album does with its
    // listed properties. The parent is passed by name and left unset when null.
    CBEntityDescription& entity(const char* name, const char* className, const char* parent = nullptr,
                                bool abstract = false)
    {
        CBEntityDescription& e = m_model.addEntity(QString::fromLatin1(name), QString::fromLatin1(className));
        if (parent)
            e.setParentEntityName(QString::fromLatin1(parent));
        e.setAbstract(abstract);
        return e;
    }

    CBEntityDescription& operator[](const char* name)
    {
        // A linear search for each attribute and relationship, which costs little because the
        // model is built once. A misspelt name ends the program on the first build; qFatal() does
        // not return, so no value is needed after it.
        for (const auto& e : m_model.entities())
            if (e->name() == QLatin1StringView(name))
                return *e;
        qFatal("CBMusicModel: no entity %s", name);
    }

    // Every attribute is optional: objects are inserted first and filled afterwards.
    CBAttributeDescription& attribute(const char* entityName, const char* name, Type type, bool indexed = false)
    {
        // Hands the attribute back so that callers can chain a default value or another index
        // setting onto it.
        return (*this)[entityName].addAttribute(QString::fromLatin1(name), type).setIndexed(indexed);
    }
    void attributes(const char* entityName, std::initializer_list<const char*> names, Type type)
    {
        // For plain columns of one type: none of them gets an index, so an indexed attribute needs
        // its own attribute() call.
        for (const char* name : names)
            attribute(entityName, name, type);
    }

    CBRelationshipDescription& relationship(const char* entityName, const char* name, const char* destination,
                                            const char* inverse, bool toMany, CBDeleteRule rule)
    {
        // `inverse` is the name of the relationship on the destination that points back. It may be
        // declared later, as the sections often do, since validation waits until everything is in.
        return (*this)[entityName].addRelationship(QString::fromLatin1(name), QString::fromLatin1(destination),
                                                   QString::fromLatin1(inverse), toMany, rule);
    }

private:
    CBManagedObjectModel& m_model;
};

struct EntityRow
{
    // `name` is the entity as the model knows it, `className` the class of its objects. Several
    // rows may share a class, as the plain pick lists do.
    const char* name;
    const char* className;
};

// Section 1: the five music levels.
constexpr const char* kLevels[] = {"Album", "Disc", "Header", "Track", "SubTrack"};
// Runs parallel to kLevels: the same index gives the level and its plural, such as 3 for "Track"
// and "Tracks". The order matters too, because the loops below test for index 2 (Header) and for
// indexes under 2 (Album and Disc).
constexpr const char* kLevelSets[] = {"Albums", "Discs", "Headers", "Tracks", "SubTracks"};

// The 23 pick-list entities (companion `Delegate` → `LookupItemDelegate`).
constexpr EntityRow kPickLists[] = {
    {"AlbumLookup1", "CBLookupItemMusic"}, {"AlbumLookup2", "CBLookupItemMusic"},
    {"Boxset", "CBBoxset"},                {"Composition", "CBComposition"},
    {"Condition", "CBLookupItemBoxset"},   {"Country", "CBLookupItemMusic"},
    {"Extra", "CBLookupItemMusic"},        {"Format", "CBLookupItemMusic"},
    {"Genre", "CBLookupItemMusic"},        {"Instrument", "CBInstrument"},
    {"Key", "CBCompositionKey"},           {"Label", "CBLabel"},
    {"Location", "CBLookupItemMusic"},     {"Packaging", "CBLookupItemMusic"},
    {"Slot", "CBLookupItemMusic"},         {"Sound", "CBLookupItemMusic"},
    {"Spars", "CBLookupItemMusic"},        {"StorageDevice", "CBStorageDevice"},
    {"Store", "CBLookupItemBoxset"},       {"Studio", "CBLookupItemMusic"},
    {"Tag", "CBTag"},                      {"TrackLookup1", "CBLookupItemMusic"},
    {"VinylColor", "CBLookupItemMusic"},
};

// The 10 person entities (companion `Delegate` → `PersonDelegate`).
constexpr EntityRow kPersons[] = {
    {"ArtistPerson", "CBArtistPerson"},       {"ChorusPerson", "CBChorusPerson"},
    {"ComposerPerson", "CBComposerPerson"},   {"ConductorPerson", "CBConductorPerson"},
    {"CreditPerson", "CBCreditPerson"},       {"MusicianPerson", "CBMusicianPerson"},
    {"OrchestraPerson", "CBOrchestraPerson"}, {"Loaner", "CBLoaner"},
    {"Owner", "CBOwner"},                     {"UserDefinedLookupItem", "CBMusicUserDefinedLookupItem"},
};

// Role objects and composition links: one person or composition on exactly one level, with the
// set that holds them on each level.
struct OwnedRow
{
    // `setOnLevel` is spelled out because the plural cannot be formed by rule: "Chorus" becomes
    // "Choruses", and "CompositionCollectible" is held in "Compositions".
    const char* name;
    const char* className;
    const char* setOnLevel;
};
constexpr OwnedRow kOwned[] = {
    {"Artist", "CBArtist", "Artists"},
    {"Chorus", "CBChorus", "Choruses"},
    {"Composer", "CBComposer", "Composers"},
    {"Conductor", "CBConductor", "Conductors"},
    {"Credit", "CBCredit", "Credits"},
    {"Musician", "CBMusician", "Musicians"},
    {"Orchestra", "CBOrchestra", "Orchestras"},
    {"CompositionCollectible", "CBCompositionCollectible", "Compositions"},
};

// Section 1 and 2: entities, parents, classes.
void addEntities(Builder& b)
{
    // The two abstract entities carry what the levels share. What is declared on Collectible or
    // MusicCollectible reaches all five levels, so it must not be repeated on one of them.
    b.entity("Collectible", "CBCollectible", nullptr, true);
    b.entity("MusicCollectible", "CBMusicCollectible", "Collectible", true);
    // The album list reads these of every album before it shows a title: kept side by side.
    b.entity("Album", "CBAlbum", "MusicCollectible")
        .setListedProperties({QStringLiteral("Title"), QStringLiteral("TitleSort"), QStringLiteral("ItemDelegate")});
    b.entity("Disc", "CBDisc", "MusicCollectible");
    b.entity("Header", "CBHeader", "MusicCollectible");
    b.entity("Track", "CBTrack", "MusicCollectible");
    b.entity("SubTrack", "CBSubTrack", "MusicCollectible");
    // The three companion entities hold numbers and names for many other entities; addCompanions()
    // fills them and ties them to the objects they serve.
    b.entity("ItemDelegate", "CBItemDelegate");
    b.entity("LookupItemDelegate", "CBLookupItemDelegate");
    b.entity("PersonDelegate", "CBPersonDelegate");
    for (const EntityRow& row : kPickLists)
        b.entity(row.name, row.className);
    for (const EntityRow& row : kPersons)
        b.entity(row.name, row.className);
    for (const OwnedRow& row : kOwned)
        b.entity(row.name, row.className);
    b.entity("Link", "CBLink", nullptr, true);
    // Local and online links share one class and differ by entity, which lets an album keep them
    // in two separate sets.
    b.entity("LocalLink", "CBLinkAlbum", "Link");
    b.entity("OnlineLink", "CBLinkAlbum", "Link");
    b.entity("Loan", "CBLoan");
    b.entity("SearchString", "CBSearchString");
    b.entity("UserDefinedField", "CBUserDefinedField");
}

// Section 3: the identity companion of the 49 numbered entities and the name companions of
// pick-list values and persons. Each pair is one-to-one; the served object owns the key.
void addCompanions(Builder& b)
{
    // The number of an object sits in its companion row, not in its own. It is indexed for finding
    // an object by number.
    b.attribute("ItemDelegate", "UniqueID", Type::Integer64, true);

    b.attribute("LookupItemDelegate", "DisplayName", Type::String, true);
    b.attributes("LookupItemDelegate", {"The", "Name", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"},
                 Type::String);

    b.attribute("PersonDelegate", "DisplayName", Type::String, true);
    b.attributes("PersonDelegate",
                 {"The", "FirstName", "LastName", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"}, Type::String);

    auto companion = [&b](const char* served, const char* key, const char* companionEntity) -> CBRelationshipDescription& {
        // For "Genre" with "Delegate" this adds Genre.Delegate, which cascades, and
        // LookupItemDelegate.Genre pointing back, which holds no key. The back relationship bears
        // the name of the served entity, so each companion entity has one per entity it serves.
        // Deleting the genre deletes its companion.
        CBRelationshipDescription& toCompanion = b.relationship(served, key, companionEntity, served, ToOne, Cascade);
        markStoredByInverse(b.relationship(companionEntity, served, served, key, ToOne, Nullify));
        return toCompanion;
    };
    // Collects every entity that gets a number while the loops also add the name companions.
    // Levels and owned objects receive no name companion, since they carry a title or point to a
    // person or composition.
    QList<const char*> numbered(std::begin(kLevels), std::end(kLevels));
    for (const EntityRow& row : kPickLists) {
        numbered.append(row.name);
        companion(row.name, "Delegate", "LookupItemDelegate");
    }
    for (const EntityRow& row : kPersons) {
        numbered.append(row.name);
        companion(row.name, "Delegate", "PersonDelegate");
    }
    for (const OwnedRow& row : kOwned)
        numbered.append(row.name);
    numbered << "LocalLink" << "OnlineLink" << "Loan";
    // 5 levels, 23 pick lists, 10 persons, 8 owned objects and the 3 named just above make 49. A
    // new table row needs this figure raised, and the check works only in builds that keep
    // Q_ASSERT.
    Q_ASSERT(numbered.size() == 49);
    // The levels are nearly every row of a collection: the store keeps their numbers by kind, so a
    // new album, disc or track finds the highest number of its entity without reading them all.
    for (const char* name : std::as_const(numbered)) {
        // The first "ItemDelegate" is the key on the served object, the second the companion
        // entity; they happen to share a name.
        CBRelationshipDescription& toCompanion = companion(name, "ItemDelegate", "ItemDelegate");
        // The string_view makes the search compare characters; two plain C strings would be
        // compared by address.
        if (std::find(std::begin(kLevels), std::end(kLevels), std::string_view(name)) != std::end(kLevels))
            toCompanion.setGreatestKept(QStringLiteral("UniqueID"));
    }
}

// Section 4: collectibles and the five levels.
void addCollectiblesAndLevels(Builder& b)
{
    b.attributes("Collectible", {"Title", "TitleSort", "Notes", "UserText1", "UserText2"}, Type::String);
    b.attribute("Collectible", "Index", Type::Integer32);
    b.attribute("Collectible", "CollectionStatus", Type::Integer16);
    // One copy unless told otherwise: collection totals sum `Quantity`.
    b.attribute("Collectible", "Quantity", Type::Integer32).setDefaultValue(1);
    b.attribute("Collectible", "MyRating", Type::Integer16);
    b.attributes("Collectible", {"LastEditDate", "LastSubmissionDate"}, Type::Date);
    // Indexed: adding asks for each result whether an album holds its online id.
    b.attribute("Collectible", "TAVID", Type::String, true);
    b.attribute("Collectible", "TAVLastRevision", Type::Integer64);
    b.attribute("Collectible", "ConnectHash", Type::String, true);
    // Day, month and year are separate texts, so a year can be stored without a month or a day.
    b.attributes("Collectible", {"FrontCover", "BackCover", "PurchaseDay", "PurchaseMonth", "PurchaseYear"},
                 Type::String);
    b.attributes("Collectible", {"PurchasePrice", "CurrentValue"}, Type::Decimal);
    b.attribute("Collectible", "userDefinedValuesXML", Type::String);
    b.relationship("Collectible", "Owner", "Owner", "Collectibles", ToOne, Nullify);
    b.relationship("Collectible", "Tags", "Tag", "Collectibles", ToMany, Nullify);
    // Two relationships lead to Loan, each with its own inverse, so the latest loan can be found
    // without walking the history. Both are Nullify: deleting an item leaves its loans in place.
    b.relationship("Collectible", "LastLoan", "Loan", "CollectibleLast", ToOne, Nullify);
    b.relationship("Collectible", "LoanHistory", "Loan", "CollectibleHistory", ToMany, Nullify);
    // The quick search reaches every album's search text: with the kind first, the keys come
    // from the index, not from album rows spread among the tracks.
    b.relationship("Collectible", "SearchString", "SearchString", "Collectible", ToOne, Cascade).setIndexedByKind(true);

    b.attribute("MusicCollectible", "SubTitle", Type::String);
    b.attributes("MusicCollectible", {"BPM", "Position", "Rank", "OriginalOrder", "NrTracks"}, Type::Integer32);
    // Lengths and date parts are texts, and the title and year texts of a level show them without
    // converting them to numbers.
    b.attributes("MusicCollectible",
                 {"LengthMins", "LengthSecs", "ReleaseYear", "ReleaseMonth", "ReleaseDay", "RecordingYear",
                  "RecordingMonth", "RecordingDay", "SubmissionYear", "SubmissionMonth", "SubmissionDay", "CatNr",
                  "Bitrate", "FileSize"},
                 Type::String);
    b.attribute("MusicCollectible", "Live", Type::Integer16);
    b.attributes("MusicCollectible", {"Lyrics", "LyricsFile", "MusicFile", "TrackText1"}, Type::String);

    // Indexed: a scanned code and an added result are looked up by barcode.
    b.attribute("Album", "UPC", Type::String, true);
    b.attribute("Album", "TourName", Type::String);
    b.attribute("Album", "Rare", Type::Boolean);
    b.attribute("Album", "RPM", Type::Integer16);
    b.attribute("Album", "VinylWeight", Type::Double);
    b.attributes("Album", {"OrigReleaseYear", "OrigReleaseMonth", "OrigReleaseDay"}, Type::String);
    b.attributes("Album", {"NrDiscs", "DiscIndex"}, Type::Integer32);
    b.attributes("Album", {"ThumbFilePath", "ArtistFirstLetter", "Backdrop"}, Type::String);
    // The first step of a chain of Cascade rules: album to discs, disc to headers and tracks,
    // track to sub-tracks. Deleting an album thus removes everything below it, while the Nullify
    // rules on the way up keep the parent.
    b.relationship("Album", "Discs", "Disc", "Album", ToMany, Cascade);
    b.relationship("Album", "LocalLinks", "LocalLink", "Album", ToMany, Cascade);
    b.relationship("Album", "OnlineLinks", "OnlineLink", "Album", ToMany, Cascade);
    // Many on both sides: an album has several extras and an extra belongs to several albums, so
    // deleting either just breaks the tie.
    b.relationship("Album", "Extras", "Extra", "Albums", ToMany, Nullify);
    b.relationship("Album", "Sounds", "Sound", "Albums", ToMany, Nullify);
    // Relationship and entity have the same name for these ten, so one string serves for both.
    for (const char* value : {"Country", "Condition", "Location", "Store", "Packaging", "Spars", "VinylColor", "Boxset",
                              "AlbumLookup1", "AlbumLookup2"})
        b.relationship("Album", value, value, "Albums", ToOne, Nullify);
    // A second relationship to Condition needs a second inverse: "Albums" already answers
    // Condition, so this one uses "MediaAlbums".
    b.relationship("Album", "MediaCondition", "Condition", "MediaAlbums", ToOne, Nullify);

    b.attributes("Disc", {"TOC", "HexCddbID", "TAVDiscID"}, Type::String);
    b.relationship("Disc", "Album", "Album", "Discs", ToOne, Nullify);
    b.relationship("Disc", "Headers", "Header", "Disc", ToMany, Cascade);
    // A disc reaches tracks directly and through its headers, and both ways cascade. A track has a
    // matching key for each, Disc and Header.
    b.relationship("Disc", "Tracks", "Track", "Disc", ToMany, Cascade);
    b.relationship("Disc", "StorageDevice", "StorageDevice", "Discs", ToOne, Nullify);
    b.relationship("Disc", "Slot", "Slot", "Discs", ToOne, Nullify);

    b.relationship("Header", "Disc", "Disc", "Headers", ToOne, Nullify);
    b.relationship("Header", "Tracks", "Track", "Header", ToMany, Cascade);

    b.attribute("Track", "Offset", Type::String);
    b.relationship("Track", "Disc", "Disc", "Tracks", ToOne, Nullify);
    b.relationship("Track", "Header", "Header", "Tracks", ToOne, Nullify);
    b.relationship("Track", "SubTracks", "SubTrack", "Track", ToMany, Cascade);

    b.relationship("SubTrack", "Track", "Track", "SubTracks", ToOne, Nullify);

    // Shared level relationships: each level has its own, with its own inverse.
    for (int level = 0; level < 5; ++level) {
        const char* entity = kLevels[level];
        // For Track and Chorus this gives Track.Choruses with the inverse Chorus.Track. Role
        // objects belong to their level and go with it; the persons behind them stay.
        for (const OwnedRow& row : kOwned)
            b.relationship(entity, row.setOnLevel, row.name, entity, ToMany, Cascade);
        b.relationship(entity, "Genres", "Genre", kLevelSets[level], ToMany, Nullify);
        b.relationship(entity, "Studios", "Studio", kLevelSets[level], ToMany, Nullify);
        b.relationship(entity, "UserDefinedLookupItem", "UserDefinedLookupItem", kLevelSets[level], ToMany, Nullify);
        // The label stores its headers as `Header` (singular).
        b.relationship(entity, "Label", "Label", level == 2 ? "Header" : kLevelSets[level], ToOne, Nullify);
        b.relationship(entity, "TrackLookup1", "TrackLookup1", kLevelSets[level], ToOne, Nullify);
        // Indexes 0 and 1 are Album and Disc. Headers, tracks and sub-tracks get no format of
        // their own, which is why their format text comes from a parent level.
        if (level < 2)
            b.relationship(entity, "Format", "Format", kLevelSets[level], ToOne, Nullify);
    }
}

// Section 5: pick-list values.
void addPickLists(Builder& b)
{
    // A box set is a pick-list value with covers, dates and prices of its own. They repeat names
    // from Collectible but are separate columns, since Boxset has no parent entity.
    b.attributes("Boxset",
                 {"FrontCover", "BackCover", "UPC", "Notes", "ReleaseDay", "ReleaseMonth", "ReleaseYear", "PurchaseDay",
                  "PurchaseMonth", "PurchaseYear"},
                 Type::String);
    b.attributes("Boxset", {"PurchasePrice", "CurrentValue"}, Type::Decimal);
    b.attributes("Composition", {"Opus", "CompositionDay", "CompositionMonth", "CompositionYear", "Title"}, Type::String);
    b.attribute("Composition", "Rank", Type::Integer32);

    // Values used by the album only.
    for (const char* value : {"AlbumLookup1", "AlbumLookup2", "Boxset", "Country", "Location", "Packaging", "Spars",
                              "Store", "VinylColor"})
        b.relationship(value, "Albums", "Album", value, ToMany, Nullify);
    // Extras and sounds stay out of the loop above because their inverse on the album is a set
    // with a plural name, not the entity's name.
    b.relationship("Extra", "Albums", "Album", "Extras", ToMany, Nullify);
    b.relationship("Sound", "Albums", "Album", "Sounds", ToMany, Nullify);
    // Condition is declared by hand because it serves albums twice, once for the album and once
    // for the media.
    b.relationship("Condition", "Albums", "Album", "Condition", ToMany, Nullify);
    b.relationship("Condition", "MediaAlbums", "Album", "MediaCondition", ToMany, Nullify);

    // The box set refers to the same stores and conditions as the albums, so each of those values
    // keeps a separate "Boxsets" set beside its "Albums".
    b.relationship("Boxset", "Store", "Store", "Boxsets", ToOne, Nullify);
    b.relationship("Boxset", "Condition", "Condition", "Boxsets", ToOne, Nullify);
    b.relationship("Store", "Boxsets", "Boxset", "Store", ToMany, Nullify);
    b.relationship("Condition", "Boxsets", "Boxset", "Condition", ToMany, Nullify);

    b.relationship("Composition", "Key", "Key", "Compositions", ToOne, Nullify);
    b.relationship("Composition", "Composer", "ComposerPerson", "Compositions", ToOne, Nullify);
    // To-many in spite of its singular name. The rule is Cascade, so deleting a composition also
    // deletes its links on every level, whereas a person still in a role cannot be deleted.
    b.relationship("Composition", "CompositionCollectible", "CompositionCollectible", "Composition", ToMany, Cascade);
    b.relationship("Key", "Compositions", "Composition", "Key", ToMany, Nullify);

    b.relationship("Format", "Albums", "Album", "Format", ToMany, Nullify);
    b.relationship("Format", "Discs", "Disc", "Format", ToMany, Nullify);
    b.relationship("Slot", "Discs", "Disc", "Slot", ToMany, Nullify);
    b.relationship("StorageDevice", "Discs", "Disc", "StorageDevice", ToMany, Nullify);

    b.relationship("Instrument", "Musicians", "Musician", "Instrument", ToMany, Nullify);
    // An instrument hangs on the musician role and on the musician's person alike; the two sets
    // are independent.
    b.relationship("Instrument", "MusicianPersons", "MusicianPerson", "Instrument", ToMany, Nullify);

    // Declared once on the abstract Collectible, not per level, so a single set holds tagged items
    // of every level.
    b.relationship("Tag", "Collectibles", "Collectible", "Tags", ToMany, Nullify);

    // Values every level may carry.
    for (int level = 0; level < 5; ++level) {
        // The other half of the level loop in addCollectiblesAndLevels(); names have to agree with
        // it. Index 3 gives Genre.Tracks, whose inverse is Track.Genres.
        b.relationship("Genre", kLevelSets[level], kLevels[level], "Genres", ToMany, Nullify);
        b.relationship("Studio", kLevelSets[level], kLevels[level], "Studios", ToMany, Nullify);
        // The same exception for index 2 as on the level side: both must say "Header", or the pair
        // no longer matches.
        b.relationship("Label", level == 2 ? "Header" : kLevelSets[level], kLevels[level], "Label", ToMany, Nullify);
        b.relationship("TrackLookup1", kLevelSets[level], kLevels[level], "TrackLookup1", ToMany, Nullify);
    }
}

// Section 6: persons.
void addPersons(Builder& b)
{
    b.attributes("Loaner", {"Email", "Address"}, Type::String);
    b.attribute("UserDefinedLookupItem", "FieldMetaKey", Type::String, true);

    // A person still named by a role on an item is not deleted: its roles go first.
    b.relationship("ArtistPerson", "Artist", "Artist", "ArtistPerson", ToMany, Deny);
    b.relationship("ChorusPerson", "Chorus", "Chorus", "ChorusPerson", ToMany, Deny);
    b.relationship("ComposerPerson", "Composer", "Composer", "ComposerPerson", ToMany, Deny);
    // Nullify, unlike the role next to it: compositions do not hold a composer back from deletion,
    // they just lose the reference.
    b.relationship("ComposerPerson", "Compositions", "Composition", "Composer", ToMany, Nullify);
    b.relationship("ConductorPerson", "Conductor", "Conductor", "ConductorPerson", ToMany, Deny);
    b.relationship("CreditPerson", "Credit", "Credit", "CreditPerson", ToMany, Deny);
    b.relationship("MusicianPerson", "Musician", "Musician", "MusicianPerson", ToMany, Deny);
    b.relationship("MusicianPerson", "Instrument", "Instrument", "MusicianPersons", ToOne, Nullify);
    b.relationship("OrchestraPerson", "Orchestra", "Orchestra", "OrchestraPerson", ToMany, Deny);
    // A set in spite of its singular name. Deleting a loaner keeps the loans, without a loaner.
    b.relationship("Loaner", "Loan", "Loan", "Loaner", ToMany, Nullify);
    b.relationship("Owner", "Collectibles", "Collectible", "Owner", ToMany, Nullify);
    for (int level = 0; level < 5; ++level)
        b.relationship("UserDefinedLookupItem", kLevelSets[level], kLevels[level], "UserDefinedLookupItem", ToMany,
                       Nullify);
}

// Section 7: role objects and composition links.
void addRoles(Builder& b)
{
    // Every owned object gets five to-one keys, one per level, and uses the one for the level it
    // sits on. All five name the same inverse: Artist.Album and Artist.Track both answer
    // "Artists".
    for (const OwnedRow& row : kOwned) {
        b.attribute(row.name, "Rank", Type::Integer32);
        for (const char* level : kLevels)
            b.relationship(row.name, level, level, row.setOnLevel, ToOne, Nullify);
    }
    // A credit created without a role counts as role 1, the number the engineer texts ask for.
    b.attribute("Credit", "RoleID", Type::Integer16).setDefaultValue(1);

    // From here down each role points to its person with Nullify, so removing a role leaves the
    // person. The Deny rule on the other side protects the person while roles remain.
    b.relationship("Artist", "ArtistPerson", "ArtistPerson", "Artist", ToOne, Nullify);
    b.relationship("Composer", "ComposerPerson", "ComposerPerson", "Composer", ToOne, Nullify);
    b.relationship("Musician", "MusicianPerson", "MusicianPerson", "Musician", ToOne, Nullify);
    // The instrument played on this one level, which allMusiciansString() puts in brackets; the
    // person may have another one.
    b.relationship("Musician", "Instrument", "Instrument", "Musicians", ToOne, Nullify);
    b.relationship("Conductor", "ConductorPerson", "ConductorPerson", "Conductor", ToOne, Nullify);
    b.relationship("Orchestra", "OrchestraPerson", "OrchestraPerson", "Orchestra", ToOne, Nullify);
    b.relationship("Chorus", "ChorusPerson", "ChorusPerson", "Chorus", ToOne, Nullify);
    b.relationship("Credit", "CreditPerson", "CreditPerson", "Credit", ToOne, Nullify);
    b.relationship("CompositionCollectible", "Composition", "Composition", "CompositionCollectible", ToOne, Nullify);
}

// Sections 8 to 10: links, loans, search text, user-defined fields.
void addLinksLoansAndFields(Builder& b)
{
    b.attributes("Link", {"Description", "URL"}, Type::String);
    b.attribute("Link", "TypeID", Type::Integer16);
    b.attribute("Link", "Rank", Type::Integer32);
    // Declared on each concrete entity rather than on Link, because the inverse differs:
    // "LocalLinks" for one, "OnlineLinks" for the other.
    b.relationship("LocalLink", "Album", "Album", "LocalLinks", ToOne, Nullify);
    b.relationship("OnlineLink", "Album", "Album", "OnlineLinks", ToOne, Nullify);

    b.attributes("Loan", {"Title", "Note"}, Type::String);
    b.attributes("Loan", {"LoanDate", "DueDate"}, Type::Date);
    // Loans in progress are fetched with "ReturnDate = nil".
    b.attribute("Loan", "ReturnDate", Type::Date, true);
    b.relationship("Loan", "Loaner", "Loaner", "Loan", ToOne, Nullify);
    // The collectible keeps the key in LastLoan, so this side holds none. CollectibleHistory below
    // does keep its key, as its inverse is a set.
    markStoredByInverse(b.relationship("Loan", "CollectibleLast", "Collectible", "LastLoan", ToOne, Nullify));
    b.relationship("Loan", "CollectibleHistory", "Collectible", "LoanHistory", ToOne, Nullify);

    b.attribute("SearchString", "SearchString", Type::String).setIndexedByGrams(true);
    // The key is in the collectible's SearchString, the column that is indexed by kind; this side
    // is looked up through it.
    markStoredByInverse(b.relationship("SearchString", "Collectible", "Collectible", "SearchString", ToOne, Nullify));

    b.attributes("UserDefinedField", {"FieldName", "FieldTypeString"}, Type::String);
    b.attribute("UserDefinedField", "MetaKey", Type::String, true);
    b.attribute("UserDefinedField", "TableViewTypes", Type::String);
    b.attribute("UserDefinedField", "FieldIndex", Type::Integer32);
    b.attribute("UserDefinedField", "DefaultValue", Type::String);
    // Kept in the entity itself, since user-defined fields are not among those that get an
    // ItemDelegate companion.
    b.attribute("UserDefinedField", "UniqueID", Type::Integer64, true);
}

std::shared_ptr<CBManagedObjectModel> buildModel()
{
    auto model = std::make_shared<CBManagedObjectModel>(QString::fromLatin1(CBMusicModel::kVersionIdentifier),
                                                        CBMusicModel::kVersionNumber);
    Builder b(*model);
    // Everything after this call looks up the entities made here; moved further down, the first
    // lookup would end the program.
    addEntities(b);
    addCompanions(b);
    addCollectiblesAndLevels(b);
    addPickLists(b);
    addPersons(b);
    addRoles(b);
    addLinksLoansAndFields(b);
    QString error;
    // Checked last, because until all sections have run some relationships name an inverse that is
    // not there yet. A mistake stops the program here, before any store can use the model.
    if (!model->validate(&error))
        qFatal("The music model is invalid: %s", qPrintable(error));
    return model;
}

} // namespace

CBManagedObjectModelPtr CBMusicModel::sharedModel()
{
    // A local static is initialised on the first call, and C++ makes concurrent first callers wait
    // for it. Later calls return the same model, so a change to it would reach every user.
    static const CBManagedObjectModelPtr model = buildModel();
    return model;
}
