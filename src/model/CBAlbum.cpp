/*
 * Answers for an album what is derived from its own attributes and from its discs: display names,
 * disc order, link state, lengths, track counts and release texts. Totals and joined lists are
 * computed afresh from Discs() at each call, while display names are held as strings that
 * loadDisplayNames fills and unloadTransients drops. Disc order comes in two kinds: discsByRank
 * and what builds on it follow Rank, whereas the sums, Slot and StorageDevice take Discs() as it
 * comes. The rest moves old user fields into the present ones, takes an online id from a cloud
 * item, and registers the members under the string keys by which they are reached.
 */
#include "model/CBAlbum.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBTAvUtils.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBString.h"
#include "model/CBBoxset.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBStorageDevice.h"
#include "model/CBTrack.h"
#include "platform/CBUserDefaults.h"

#include <algorithm>
#include <cmath>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace {

// An unset Rank counts as 0, so such a disc sorts ahead of discs ranked from 1.
int rankOf(const CBDisc* disc)
{
    return disc->Rank().value_or(0);
}

// An unset value gives a null string, not merely an empty one; Slot relies on this to tell a disc
// without a slot from one whose slot has an empty name.
QString nameOf(const CBLookupItem* value)
{
    return value ? value->DisplayName() : QString();
}

// An id that names an online entry: set, and none of "", "0" and the never-link mark "-999".
bool isOnlineID(const QString& id)
{
    return !id.isEmpty() && id != u"0" && id != u"-999";
}

} // namespace

// ---- Display names ----

void CBAlbum::loadTransients()
{
    loadOrDeferDisplayNames();
    // The owner's name comes from the collectible's step.
    CBMusicCollectible::loadTransients();
}

// Fills thirteen names; the fourteenth, the owner's, is left to the base class. A new display name
// belongs here and in keyPathsNeedsObserving, and one kept in a field of this class also in
// unloadTransients and the class record.
void CBAlbum::loadDisplayNames()
{
    setConditionString(nameOf(Condition()));
    setMediaConditionString(nameOf(MediaCondition()));
    setCountryString(nameOf(Country()));
    setFormatString(nameOf(Format()));
    setLabelString(nameOf(Label()));
    // Written straight to the field, as is the vinyl colour below: the public setter calls
    // resolveDisplayNames first, which has no place while the names are being loaded.
    m_boxsetString = nameOf(Boxset());
    setLocationString(nameOf(Location()));
    setPackagingString(nameOf(Packaging()));
    setSparsString(nameOf(Spars()));
    m_vinylColorString = nameOf(VinylColor());
    setStoreString(nameOf(Store()));
    setAlbumLookup1String(nameOf(AlbumLookup1()));
    setAlbumLookup2String(nameOf(AlbumLookup2()));
}

// Clears just the two names this class stores itself; the others were handed to inherited setters
// and are left to the base call.
void CBAlbum::unloadTransients()
{
    m_boxsetString.clear();
    m_vinylColorString.clear();
    CBMusicCollectible::unloadTransients();
}

// The thirteen names set in loadDisplayNames plus ownerString; the two lists have to stay in step.
QStringList CBAlbum::keyPathsNeedsObserving() const
{
    return {QStringLiteral("boxsetString"),     QStringLiteral("conditionString"),    QStringLiteral("mediaConditionString"),
            QStringLiteral("countryString"),    QStringLiteral("formatString"),       QStringLiteral("labelString"),
            QStringLiteral("locationString"),   QStringLiteral("packagingString"),    QStringLiteral("sparsString"),
            QStringLiteral("vinylColorString"), QStringLiteral("ownerString"),        QStringLiteral("storeString"),
            QStringLiteral("albumLookup1String"), QStringLiteral("albumLookup2String")};
}

void CBAlbum::setFieldDefaults()
{
    // The base goes first, so its defaults cannot overwrite the purchase date set below.
    CBMusicCollectible::setFieldDefaults();
    if (CBUserDefaults::standardUserDefaults().boolForKey(kFieldDefaultSetPurchaseDate))
        setCurrentDateToField(QStringLiteral("Purchase"));
}

// The default purchase price as the user typed it ("12.99", "12,99", "$ 12.99"): dropping the
// fraction would store a price the user never gave.
void CBAlbum::setPrice(const QVariant& price)
{
    // Values of these four numeric types are taken as they are. Anything else goes through its
    // text form and the currency parser, which copes with signs and decimal commas.
    const int typeID = price.metaType().id();
    if (typeID == QMetaType::Double || typeID == QMetaType::Float || typeID == QMetaType::Int
        || typeID == QMetaType::LongLong)
        setPurchasePrice(price.toDouble());
    else
        setPurchasePrice(CBTAvUtils::parseCurrency(price.toString()));
}

// ---- Identity, discs and linking ----

bool CBAlbum::isUntitled() const
{
    const QString title = Title();
    return title.isEmpty() || title == u"Untitled Album";
}

// A null string leaves the UPC alone, but an empty non-null one is stored and so clears it.
void CBAlbum::setBarcode(const QString& barcode)
{
    if (!barcode.isNull())
        setUPC(barcode);
}

int CBAlbum::numberOfDiscs() const
{
    return int(countOfObjectsForKey(QStringLiteral("Discs")));
}

CBDisc* CBAlbum::discWithLowestRank() const
{
    const QList<CBDisc*> discs = Discs();
    // Among equal ranks min_element returns the first, so this is the same disc that discsByRank
    // puts at the front.
    const auto lowest = std::min_element(discs.begin(), discs.end(),
                                         [](const CBDisc* a, const CBDisc* b) { return rankOf(a) < rankOf(b); });
    return lowest == discs.end() ? nullptr : *lowest;
}

QList<CBDisc*> CBAlbum::discsByRank() const
{
    QList<CBDisc*> discs = Discs();
    // The sort is stable: discs of equal or unset rank keep their order from Discs().
    std::stable_sort(discs.begin(), discs.end(), [](const CBDisc* a, const CBDisc* b) { return rankOf(a) < rankOf(b); });
    return discs;
}

// Closes gaps and resolves ties: ranks unset, 2, 2 and 7 become 1, 2, 3 and 4. The loop walks an
// already sorted copy, so writing the ranks does not disturb the order being walked.
void CBAlbum::reorderDiscs()
{
    int rank = 0;
    for (CBDisc* disc : discsByRank())
        disc->setRank(++rank);
}

QList<CBManagedObject*> CBAlbum::children() const
{
    const QList<CBDisc*> discs = discsByRank();
    return QList<CBManagedObject*>(discs.begin(), discs.end());
}

int CBAlbum::childrenCount() const
{
    return numberOfDiscs();
}

bool CBAlbum::isLeafNode() const
{
    return numberOfDiscs() == 0;
}

bool CBAlbum::isLinked() const
{
    // Only the lowest-ranked disc is looked at; later discs may lack an online id and the album
    // still counts as linked.
    const CBDisc* first = discWithLowestRank();
    return isOnlineID(TAVID()) && first && isOnlineID(first->TAVDiscID());
}

void CBAlbum::neverAskAboutLinking()
{
    // An album with an online id whose first disc has none is not linked, so its id is overwritten
    // below.
    if (isLinked())
        return;
    const QString key = QStringLiteral("tavID");
    const QString never = QStringLiteral("-999");
    // The notification pair encloses the discs' changes too, so observers of the key are told
    // once, after album and discs both carry the mark.
    willChangeValueForKey(key);
    setTAVID(never);
    for (CBDisc* disc : Discs())
        disc->setTAVDiscID(never);
    didChangeValueForKey(key);
}

bool CBAlbum::hasBeenChanged() const
{
    if (hasChanges())
        return true;
    // Reached only when the album itself is unchanged; the search stops at the first changed disc
    // or track.
    for (const CBDisc* disc : Discs()) {
        if (disc->hasChanges())
            return true;
        for (const CBTrack* track : disc->Tracks())
            if (track->hasChanges())
                return true;
    }
    return false;
}

CBStorageDevice* CBAlbum::StorageDevice() const
{
    const QList<CBDisc*> discs = Discs();
    return discs.isEmpty() ? nullptr : discs.first()->StorageDevice();
}

QString CBAlbum::Slot() const
{
    QStringList names;
    for (const CBDisc* disc : Discs())
        if (const QString name = nameOf(disc->Slot()); !name.isNull())
            names.append(name);
    return names.join(u';');
}

std::optional<QStringList> CBAlbum::musicFiles() const
{
    // The result holds a list even when no disc has files, so callers must test for an empty list,
    // not for a missing one.
    QStringList files;
    for (const CBDisc* disc : Discs())
        if (const std::optional<QStringList> own = disc->musicFiles())
            files += *own;
    return files;
}

bool CBAlbum::isPlayableFromTop() const
{
    const QList<CBDisc*> discs = Discs();
    return std::any_of(discs.begin(), discs.end(), [](const CBDisc* disc) { return disc->isPlayableFromTop(); });
}

QString CBAlbum::getPlaylist() const
{
    // Starts as an empty but non-null string, which is what an album without discs returns.
    QString playlist = QStringLiteral("");
    for (const CBDisc* disc : Discs())
        playlist += disc->getPlaylist();
    return playlist;
}

// ---- Lengths and counts ----

namespace {

// Minutes and seconds summed apart: the seconds may pass 59.
std::pair<int, int> summedLength(const QList<CBDisc*>& discs)
{
    int minutes = 0, seconds = 0;
    for (const CBDisc* disc : discs) {
        // What the disc's LengthMins and LengthSecs read back as.
        const int total = disc->getTotalLengthSecs();
        minutes += total / 60;
        seconds += total % 60;
    }
    return {minutes, seconds};
}

} // namespace

int CBAlbum::getTotalLengthSecs() const
{
    const auto [minutes, seconds] = summedLength(Discs());
    return minutes * 60 + seconds;
}

QString CBAlbum::LengthMins() const
{
    return CBString::twoDigits(getTotalLengthSecs() / 60);
}

QString CBAlbum::LengthSecs() const
{
    return CBString::twoDigits(getTotalLengthSecs() % 60);
}

QString CBAlbum::Length() const
{
    const auto [minutes, seconds] = summedLength(Discs());
    return QStringLiteral("%1:%2 ").arg(CBString::twoDigits(minutes + seconds / 60), CBString::twoDigits(seconds % 60));
}

int CBAlbum::getNumberTracks() const
{
    int count = 0;
    for (const CBDisc* disc : Discs())
        count += disc->getNumberTracks();
    return count;
}

QString CBAlbum::tracksCount() const
{
    return QString::number(getNumberTracks());
}

QVariant CBAlbum::allTracks() const
{
    qsizetype count = 0;
    for (const CBDisc* disc : Discs())
        count += disc->Tracks().size();
    return QString::number(count);
}

// ---- Release values ----

QString CBAlbum::rpmString() const
{
    // An unset RPM is treated like a stored 0 and reads "N/A".
    switch (RPM().value_or(0)) {
    case 0: return QStringLiteral("N/A");
    case 1: return QStringLiteral("33 ") + QChar(0x2153);
    case 2: return QStringLiteral("45");
    case 3: return QStringLiteral("78");
    default: return QStringLiteral("");
    }
}

QDateTime CBAlbum::origReleaseDate() const
{
    const int year = integerValue(OrigReleaseYear()), month = integerValue(OrigReleaseMonth()),
              day = integerValue(OrigReleaseDay());
    // A partial date, such as a year alone, yields an invalid value instead of a guessed day.
    if (year == 0 || month == 0 || day == 0)
        return {};
    const QDate date(year, month, day);
    // Three non-zero parts can still name no real day: 1973, 2 and 30 end up invalid here.
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

QString CBAlbum::origReleaseDateString() const
{
    return getDateStringFromYear(OrigReleaseYear(), OrigReleaseMonth(), OrigReleaseDay());
}

QString CBAlbum::origReleaseDateSortString() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(integerValue(OrigReleaseYear()))
        .arg(integerValue(OrigReleaseMonth()))
        .arg(integerValue(OrigReleaseDay()));
}

QString CBAlbum::xmlReleaseDate() const
{
    return exportYMDToXMLString(ReleaseYear(), ReleaseMonth(), ReleaseDay());
}

// ---- User fields and sync ----

QList<CBMusicCollectible*> CBAlbum::childLevels() const
{
    return levelList(Discs());
}

void CBAlbum::migrateOldUserFields(const QVariant& fieldLabels)
{
    const QVariantMap labels = fieldLabels.toMap();
    auto label = [&labels](const char* tag) { return labels.value(QString::fromLatin1(tag)).toString(); };
    const QString albumLevel = QString::number(getTableViewType());
    migrateUserLookup(QStringLiteral("AlbumLookup1"), label("133"), albumLevel);
    migrateUserLookup(QStringLiteral("AlbumLookup2"), label("134"), albumLevel);
    migrateUserText(QStringLiteral("UserText1"), label("135"), albumLevel);
    migrateUserText(QStringLiteral("UserText2"), label("136"), albumLevel);
    // False keeps this to the album's own blob, written once its four fields have moved; the discs
    // have not been migrated yet and follow in the loop.
    setUDFXML(false);
    for (CBDisc* disc : Discs()) {
        // The blob is read before the migration, so the disc migrates with its stored values
        // already loaded.
        disc->loadFromUDFXML();
        disc->migrateOldUserFields(fieldLabels);
    }
}

void CBAlbum::updateConflictWithSyncItemWithXML(const QString& xml)
{
    if (xml.isNull())
        return;
    const QByteArray utf8 = xml.toUtf8();
    // The document owns every node found below, so it has to live until the id's text has been
    // copied out. The text was just converted to UTF-8, and naming that encoding overrides
    // whatever its XML declaration says. Network access is barred, and XML that cannot be parsed
    // leaves the item unchanged.
    const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document)
        return;
    // The document node answers the path from the top, as the loader reads the item.
    const QList<xmlNode*> albums = nodesForXPath(reinterpret_cast<xmlNode*>(document.get()), itemXPath());
    if (albums.isEmpty())
        return;
    xmlNode* id = nullptr;
    // There is no break on a match, so the last such child of the last album element wins; nested
    // elements are not searched.
    for (xmlNode* child = albums.last()->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "bpalbumid"))
            id = child;
    const QString text = stringFromXMLNode(id);
    // Negative ids, the never-link mark "-999" among them, are not taken over, while "0" is stored
    // although isLinked does not count it as an online id.
    if (!text.isEmpty() && integerValue(text) >= 0)
        setTAVID(text);
}

// Ties the string keys to the members, so renaming a key here breaks whoever reads it by name.
// Names ending in a colon belong to operations that take an argument; the groups registered at the
// end are defined with their own members.
CB_REGISTER_CLASS(CBAlbum, CBMusicCollectible)
{
    using T = CBAlbum;
    T::registerCopies(cls);
    cls.addKey(QStringLiteral("boxsetString"), &T::boxsetString, &T::setBoxsetString);
    cls.addKey(QStringLiteral("vinylColorString"), &T::vinylColorString, &T::setVinylColorString);
    cls.addOperation(QStringLiteral("setPrice:"), &T::setPrice);

    cls.addOperation(QStringLiteral("getBarcode"), &T::getBarcode);
    cls.addOperation(QStringLiteral("setBarcode:"), &T::setBarcode);
    cls.addKey(QStringLiteral("Barcode"), &T::getBarcode);
    cls.addKey(QStringLiteral("numberOfDiscs"), &T::numberOfDiscs);
    cls.addKey(QStringLiteral("discWithLowestRank"), &T::discWithLowestRank);
    cls.addOperation(QStringLiteral("reorderDiscs"), &T::reorderDiscs);
    cls.addKey(QStringLiteral("children"), &T::children);
    cls.addKey(QStringLiteral("childrenCount"), &T::childrenCount);
    cls.addKey(QStringLiteral("isLeafNode"), &T::isLeafNode);
    cls.addKey(QStringLiteral("hasBeenChanged"), &T::hasBeenChanged);
    cls.addKey(QStringLiteral("StorageDevice"), &T::StorageDevice);
    cls.addKey(QStringLiteral("Slot"), &T::Slot);

    cls.addKey(QStringLiteral("getTotalLengthSecs"), &T::getTotalLengthSecs);
    cls.addKey(QStringLiteral("rpmString"), &T::rpmString);
    // An invalid date is turned into a null variant, so a reader by key sees no value instead of
    // an invalid date object.
    cls.addKey(QStringLiteral("origReleaseDate"), [](const CBObject* o) {
        const QDateTime date = static_cast<const T*>(o)->origReleaseDate();
        return date.isValid() ? QVariant(date) : QVariant();
    });
    cls.addKey(QStringLiteral("origReleaseDateString"), &T::origReleaseDateString);
    cls.addKey(QStringLiteral("origReleaseDateSortString"), &T::origReleaseDateSortString);
    cls.addKey(QStringLiteral("xmlReleaseDate"), &T::xmlReleaseDate);

    cls.addOperation(QStringLiteral("setUDFXML:"), &T::setUDFXML);
    cls.addOperation(QStringLiteral("updateConflictWithSyncItemWithXML:"), &T::updateConflictWithSyncItemWithXML);
    T::registerAlbumTexts(cls);
    T::registerPresentation(cls);
    T::registerCloud(cls);
    T::registerLoading(cls);
}
