// The album's part in loading from lookup replies, updates, the collection file and cloud items:
// the download preferences over the rows, its own row handlers, and its discs made from "detail"
// elements.

#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBProduct.h"
#include "foundation/CBSearchResultSource.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBBoxset.h"
#include "model/CBDisc.h"
#include "model/CBLinkAlbum.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"
#include "platform/CBUserDefaults.h"

#include <QFileInfo>

#include <libxml/tree.h>

namespace {

// The link type of web addresses; every other type is a local file.
constexpr int kOnlineLinkType = 4;

// The match is exact, so callers that test for 1 treat any other stored number as switched off.
bool isSetting(const QString& key, qlonglong value)
{
    return CBUserDefaults::standardUserDefaults().integerForKey(key) == value;
}

// Unlinking has to come first: xmlFreeNode releases the node and its children but does not take it
// out of its parent, which would be left pointing at freed memory. Null is accepted so that the
// result of a search can be passed in directly. The caller must not use the node afterwards.
void detach(_xmlNode* node)
{
    if (!node)
        return;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// The new disc takes the element's cloud identity; without one it keeps the one it was made with.
void takeHash(CBDisc* disc, _xmlNode* element)
{
    const QString hash = CBItem::lastStringForXPath(element, QStringLiteral("hash"));
    if (!hash.isEmpty())
        disc->setConnectHash(hash);
}

// "<album title> - Disc <n>", or "Disc <n>" for an untitled album.
QString discTitle(const QString& albumTitle, int number)
{
    return albumTitle.isEmpty() ? QStringLiteral("Disc %1").arg(number)
                                : QStringLiteral("%1 - Disc %2").arg(albumTitle).arg(number);
}

// A stored image is recorded by its bare name in the collection's own folder, else by its path.
QString recordedImageName(const QString& path)
{
    // Only the direct folder is compared. With /data/Images as the internal folder,
    // /data/Images/a.jpg is recorded as a.jpg, while /data/Images/x/a.jpg keeps its whole path.
    // With no internal folder the path is kept too.
    const QFileInfo file(path);
    const QString internal = CBImageStorage::internalImageFolder();
    return !internal.isEmpty() && file.absolutePath() == QFileInfo(internal).absoluteFilePath() ? file.fileName() : path;
}

} // namespace

// ---- Before the rows ----

// The download preferences choose what an online lookup brings in. The user's own data (the
// collection file, the cloud copy) is taken whole: filtering it would drop their genres, prices,
// covers and links on every import or sync.
bool CBAlbum::isOnlineLookupQueryType(int queryType)
{
    using namespace CBMusicQueryType;
    // A query type not listed here counts as the user's own data, so modifyResultXML applies none
    // of the download preferences to it. A new type of online lookup has to be added to this list.
    switch (queryType) {
    case kAlbumDetails:
    case kAlbumUpdate:
    case kSearchResults:
    case kDetailsAfterSearch:
    case kSearchResultsOther:
        return true;
    default:
        return false;
    }
}

bool CBAlbum::loadFromXMLRootItemNode(_xmlNode* element, int queryType)
{
    // The base load comes first because it fills the discs that the loop then goes through. The
    // clean-up is limited to a successful load of an XML import; other query types keep the disc
    // artists as they were read.
    const bool loaded = CBCollectible::loadFromXMLRootItemNode(element, queryType);
    if (loaded && queryType == CBMusicQueryType::kXMLImport)
        for (CBDisc* disc : Discs())
            disc->dropArtistsRepeatingParent();
    return loaded;
}

// Returns the keys of the rows to be read and may also change the element itself, so it has to run
// before the rows do. The rename below takes place only when the online name is absent, which
// keeps an element from ending up with two revisions.
QStringList CBAlbum::modifyResultXML(const QStringList& keys, _xmlNode* element, int queryType)
{
    // The collection file writes the last received revision as "bpmusiclastreceivedrevision",
    // while the revision row reads the online database's "bpalbumlastreceivedrevision": read the
    // file's name too, or the revision is lost on every export and import.
    if (_xmlNode* written = lastNodeForXPath(element, QStringLiteral("bpmusiclastreceivedrevision"));
        written && !lastNodeForXPath(element, QStringLiteral("bpalbumlastreceivedrevision")))
        xmlNodeSetName(written, reinterpret_cast<const xmlChar*>("bpalbumlastreceivedrevision"));
    // The rename above has to stay ahead of this return: the collection file is not an online
    // lookup and leaves here with its keys unchanged.
    if (!isOnlineLookupQueryType(queryType))
        return keys;
    // The preferences work in two ways. Covers and links are cut out of the element, so nothing
    // that reads it later can find them. Prices and genres stay in the element, but their rows are
    // taken from this copy of the keys and are not run.
    QStringList rows = keys;
    if (!isSetting(kSearchPreferencesDownloadFrontCover, 1))
        detach(lastNodeForXPath(element, QStringLiteral("coverfront")));
    if (_xmlNode* wrapAround = lastNodeForXPath(element, QStringLiteral("wraparoundcover"))) {
        const bool hasWrapAround = stringFromXMLNode(wrapAround).toLower() == QLatin1String("yes");
        // Setting 2 drops the back cover, setting 1 drops it unless the front cover wraps around,
        // and any other value keeps it. With setting 1, "Yes" keeps the cover and "no" drops it;
        // the case of the word does not matter.
        if (isSetting(kSearchPreferencesDownloadBackCover, 2)
            || (isSetting(kSearchPreferencesDownloadBackCover, 1) && !hasWrapAround))
            detach(lastNodeForXPath(element, QStringLiteral("coverback")));
    }
    // Both price rows have to go, since either one alone would still bring the price in.
    if (!isSetting(kSearchPreferencesDownloadPriceData, 1)) {
        rows.removeAll(QStringLiteral("addPurchasePriceFloat"));
        rows.removeAll(QStringLiteral("addPurchasePrice"));
    }
    if (!isSetting(kSearchPreferencesDownloadGenreData, 1))
        rows.removeAll(QStringLiteral("addGenres"));
    if (!isSetting(kSearchPreferencesIncludeLinksFromStashworksConnect, 1)) {
        // The links are cut out one by one and their enclosing element stays, so parseLinks can
        // still be given an element and simply finds no link in it.
        for (_xmlNode* link : nodesForXPath(lastNodeForXPath(element, QStringLiteral("links")), QStringLiteral("link")))
            detach(link);
    }
    return rows;
}

// ---- After a lookup ----

bool CBAlbum::loadWithSearchResult(const CBSearchResultSource& result, bool overrideExistingValues)
{
    // The discs come from the base load, so the table of contents can be set only after it. It
    // goes to the disc with the lowest rank as loaded, before reorderDiscs runs, and regardless of
    // overrideExistingValues.
    const bool loaded = CBCollectible::loadWithSearchResult(result, overrideExistingValues);
    if (!result.toc.isEmpty()) {
        if (CBDisc* first = discWithLowestRank())
            first->setTOC(result.toc);
    }
    reorderDiscs();
    return loaded;
}

// The base class handles the album's own images, and the rest deals with the covers of its box
// set. Without a folder or a box set there is nothing more to do.
void CBAlbum::resolveImageFilePaths(const QString& folderPath)
{
    CBCollectible::resolveImageFilePaths(folderPath);
    CBBoxset* boxset = Boxset();
    if (folderPath.isEmpty() || !boxset)
        return;
    // A cover name passes three steps: it is resolved to a file in the folder, that file is stored
    // as an image, and the stored image is recorded by name or path. If a step yields nothing, the
    // box set keeps the name it had, so a missing file does not wipe the cover.
    const auto takeCover = [&](const QString& named, const char* suffix, void (CBBoxset::*setCover)(const QString&)) {
        if (named.isEmpty())
            return;
        const QString found = resolveFilePath(named, folderPath);
        if (found.isEmpty())
            return;
        const QString stored = loadImageFromFile(found, QString::fromLatin1(suffix));
        if (!stored.isEmpty())
            (boxset->*setCover)(recordedImageName(stored));
    };
    takeCover(boxset->FrontCover(), "bxf", &CBBoxset::setFrontCover);
    takeCover(boxset->BackCover(), "bxb", &CBBoxset::setBackCover);
}

// ---- Plain handlers ----

void CBAlbum::parseRPM(_xmlNode* element)
{
    // A null text means the attribute is missing, and then the album keeps its speed. The number
    // is stored as it stands, matching the listid that exportXMLToString writes.
    const QString listID = attributeOfXMLNode(element, "listid");
    if (!listID.isNull())
        setRPM(integerValue(listID));
}

void CBAlbum::parseRare(_xmlNode* element)
{
    // The attribute decides, not the element's text, and any number other than 0 marks the album
    // as rare.
    if (shouldOverrideExistingValues())
        setRare(integerValue(attributeOfXMLNode(element, "boolvalue")) != 0);
}

// A box set is identified by its display name, so an element without one changes nothing and the
// album keeps the box set it has. The same holds when existing values are not to be overridden.
void CBAlbum::parseBoxset(_xmlNode* element)
{
    if (!element || !shouldOverrideExistingValues())
        return;
    const QString name = lastStringForXPath(element, QStringLiteral("displayname"));
    if (name.isNull())
        return;
    auto* boxset = dynamic_cast<CBBoxset*>(
        objectWithEntityName(QStringLiteral("Boxset"), QStringLiteral("DisplayName"), name, managedObjectContext()));
    if (!boxset)
        return;
    // The order matters: the box set first takes its values from the element, then joins the
    // album, and loadTransients comes last so that it works with the new state.
    boxset->parseBoxset(element);
    setBoxset(boxset);
    boxset->loadTransients();
}

// The four handlers from here on differ only in field name and type: the lookups are pick lists,
// the texts plain text. The type passed has to fit the field named.
void CBAlbum::parseAlbumLookup1(_xmlNode* element)
{
    setUserFieldFromXMLNode(element, QStringLiteral("AlbumLookup1"), CBUserDefinedField::TypePickList);
}

void CBAlbum::parseAlbumLookup2(_xmlNode* element)
{
    setUserFieldFromXMLNode(element, QStringLiteral("AlbumLookup2"), CBUserDefinedField::TypePickList);
}

void CBAlbum::parseAlbumText1(_xmlNode* element)
{
    setUserFieldFromXMLNode(element, QStringLiteral("AlbumText1"), CBUserDefinedField::TypeText);
}

void CBAlbum::parseAlbumText2(_xmlNode* element)
{
    setUserFieldFromXMLNode(element, QStringLiteral("AlbumText2"), CBUserDefinedField::TypeText);
}

// ---- Pick-list sets ----

void CBAlbum::parseGenres(_xmlNode* element)
{
    // The old genres are removed before the base class adds the new ones, so an override replaces
    // the set instead of merging into it. A null element removes nothing, or a reply without
    // genres would empty the album.
    if (element && shouldOverrideExistingValues())
        removeGenres(Genres());
    CBMusicCollectible::parseGenres(element);
}

void CBAlbum::parseSounds(_xmlNode* element)
{
    // The test for existing sounds is made once for the whole list. Inside parseSound it would
    // stop after the first sound, because the album would no longer be without one.
    if (!element || (!shouldOverrideExistingValues() && !Sounds().isEmpty()))
        return;
    for (_xmlNode* sound : nodesForXPath(element, QStringLiteral("sound")))
        parseSound(sound);
}

void CBAlbum::parseSound(_xmlNode* element)
{
    if (CBLookupItemMusic* sound = parsedSound(element))
        addSoundsObject(sound);
}

// One call adds at most one extra, and an element that yields no value adds nothing.
void CBAlbum::parseExtras(_xmlNode* element)
{
    if (CBLookupItemMusic* extra = parsedExtras(element))
        addExtrasObject(extra);
}

// ---- Links ----

void CBAlbum::parseLinks(_xmlNode* element)
{
    // Links saved from the old web collection point at the web database now.
    if (const CBProduct* product = CBProduct::current()) {
        // An address of the old host followed by /music/database/album/5 becomes the new host
        // followed by /music/album/5. This runs before the element is checked, so saved links are
        // updated even when no new ones are read.
        const QString oldAddress =
            product->defaultServiceHost(CBServiceHost::WebCollection) + QStringLiteral("/music/database");
        const QString newAddress = product->defaultServiceHost(CBServiceHost::Submission) + QStringLiteral("/music");
        for (CBLinkAlbum* link : OnlineLinks()) {
            if (!link->URL().contains(oldAddress))
                continue;
            // replace changes a string in place, so it is given a copy of the address. The
            // description is changed only for links whose address was, and a null description
            // stays null.
            link->setURL(QString(link->URL()).replace(oldAddress, newAddress, Qt::CaseInsensitive));
            QString description = link->Description();
            if (!description.isNull())
                link->setDescription(description.replace(QStringLiteral("Connect"), QStringLiteral("Atlas"), Qt::CaseInsensitive));
        }
    }
    // Existing online links block the whole element, local links in it included, unless values are
    // to be overridden.
    if (!element || (!shouldOverrideExistingValues() && !OnlineLinks().isEmpty()))
        return;
    for (_xmlNode* link : nodesForXPath(element, QStringLiteral("link")))
        parseLink(link);
}

void CBAlbum::parseLink(_xmlNode* element)
{
    const QString typeName = lastStringForXPath(element, QStringLiteral("urltype"));
    // A link without a type is read as "URL". The resulting type id picks the entity: 4 makes an
    // OnlineLink, any other number a LocalLink.
    const int typeID = CBLink::TypeIDFromString(typeName.isNull() ? QStringLiteral("URL") : typeName);
    const QString url = lastStringForXPath(element, QStringLiteral("url"));
    // This return stands before the object is made, so an element without an address leaves no
    // empty link behind in the context.
    if (url.isNull())
        return;
    const bool online = typeID == kOnlineLinkType;
    auto* link = dynamic_cast<CBLinkAlbum*>(newObjectWithEntityName(
        online ? QStringLiteral("OnlineLink") : QStringLiteral("LocalLink"), managedObjectContext()));
    if (!link)
        return;
    link->setTypeID(typeID);
    // The rank is counted before the link is added: with two online links present the new one gets
    // 3. Online and local links are counted separately.
    link->setRank(int(online ? countOfOnlineLinks() : countOfLocalLinks()) + 1);
    link->setURL(url);
    link->setDescription(lastStringForXPath(element, QStringLiteral("description")));
    if (online)
        addOnlineLinksObject(link);
    else
        addLocalLinksObject(link);
}

// ---- Discs ----

void CBAlbum::parseDetails(_xmlNode* element)
{
    if (!element)
        return;
    // A disc has to know what kind of reply it came from. Only full album details give it the type
    // of their own; a disc from any other source is loaded as other XML.
    const int queryType = CBQueryTypeScope::current() == CBMusicQueryType::kAlbumDetails ? CBMusicQueryType::kDiscOfAlbumDetails
                                                                                : CBMusicQueryType::kDiscOfOtherXML;
    auto* disc = dynamic_cast<CBDisc*>(
        insertObjectWithEntityNameFromXMLElement(QStringLiteral("Disc"), element, queryType, managedObjectContext(), true));
    // A disc that cannot be made is logged with its element's text and left out; the discs already
    // added stay.
    if (!disc) {
        CBSystemLog(QStringLiteral("No disc added: %1").arg(xmlTextOfNode(element)));
        return;
    }
    // The new disc does not belong to the album yet, so with two discs present this is 3. It
    // serves both the title, as in "Blue - Disc 3", and the rank.
    const int next = numberOfDiscs() + 1;
    if (disc->Title().isEmpty()) {
        // Discs that will be merged into one album keep their own album's title.
        const CBDocumentState* state = CBDocumentState::of(managedObjectContext());
        if (state && state->addAsMultiDiscAlbum())
            disc->setTitle(QStringLiteral("%1").arg(Title()));
        else
            disc->setTitle(QStringLiteral("%1 - Disc %2").arg(Title()).arg(next));
    }
    // A rank read from the element is kept when it is at least 1. A missing rank or 0 puts the
    // disc at the end.
    if (disc->Rank().value_or(0) < 1)
        disc->setRank(next);
    takeHash(disc, element);
    addDiscsObject(disc);
}

// Brings one disc up to date from a reply, or adds it when no disc has its id. While syncing with
// the cloud the discs are left alone.
void CBAlbum::updateDetails(_xmlNode* element)
{
    if (!element || syncingWithCloud())
        return;
    // A disc the user chose never to link answers the id an unlinked disc is sent with.
    const QString discID = lastStringForXPath(element, QStringLiteral("bpdiscid"));
    CBDisc* match = nullptr;
    if (!discID.isNull()) {
        for (CBDisc* disc : Discs()) {
            // A disc holding "-999" is compared as "0", so a reply with the id "0" finds it.
            // Without this the reply would match no disc and add a second one. The loop runs to
            // its end, so if several discs match, the last one is taken.
            const QString id = disc->TAVDiscID() == QLatin1String("-999") ? QStringLiteral("0") : disc->TAVDiscID();
            if (id == discID)
                match = disc;
        }
    }
    if (match) {
        // The disc has its own override setting, so the album's is copied to it before the load;
        // otherwise the disc could keep or replace values against the choice made for the album.
        match->setShouldOverrideExistingValues(shouldOverrideExistingValues());
        match->loadFromXMLRootItemNode(element, CBMusicQueryType::kDiscUpdate);
        return;
    }
    auto* disc = dynamic_cast<CBDisc*>(insertObjectWithEntityNameFromXMLElement(
        QStringLiteral("Disc"), element, CBMusicQueryType::kDiscUpdate, managedObjectContext(), true));
    if (!disc) {
        CBSystemLog(QStringLiteral("No disc added: %1").arg(xmlTextOfNode(element)));
        return;
    }
    const int next = numberOfDiscs() + 1;
    // An added disc goes to the end whatever rank its element carried, unlike in parseDetails,
    // where a rank from the element is kept.
    disc->setRank(next);
    takeHash(disc, element);
    // Storing the id lets the next update with the same id find this disc instead of adding
    // another.
    if (!discID.isNull())
        disc->setTAVDiscID(discID);
    if (disc->Title().isEmpty())
        disc->setTitle(discTitle(Title(), next));
    addDiscsObject(disc);
}

// Ties the handler names to the methods. The texts are matched as strings, trailing colon
// included, so the compiler does not notice a misspelt name, and a renamed method does not change
// its text.
void CBAlbum::registerLoading(CBClass& cls)
{
    using T = CBAlbum;
    const std::pair<const char*, void (T::*)(_xmlNode*)> handlers[] = {
        {"parseRPM:", &T::parseRPM},
        {"parseRare:", &T::parseRare},
        {"parseBoxset:", &T::parseBoxset},
        {"parseAlbumLookup1:", &T::parseAlbumLookup1},
        {"parseAlbumLookup2:", &T::parseAlbumLookup2},
        {"parseAlbumText1:", &T::parseAlbumText1},
        {"parseAlbumText2:", &T::parseAlbumText2},
        {"parseSounds:", &T::parseSounds},
        {"parseSound:", &T::parseSound},
        {"parseExtras:", &T::parseExtras},
        {"parseLinks:", &T::parseLinks},
        {"parseLink:", &T::parseLink},
        {"parseDetails:", &T::parseDetails},
        {"updateDetails:", &T::updateDetails},
    };
    for (const auto& [selector, handler] : handlers)
        addXMLHandler(cls, QString::fromLatin1(selector), handler);
}
