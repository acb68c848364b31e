/*
 * Turns a decoded previous-generation collection into objects of the current model in a managed
 * object context. readFile, readFilePath or setOldDb supplies the old root first; importAlbumAt
 * then converts one album, going down through its discs to headers, tracks and sub-tracks, with
 * loadOldMusicItemFromDb filling what the levels share. Pick-list values and persons go through
 * CBItem by entity and display name, while the roles that tie a person to an item are made new.
 * m_currentDisc carries the disc being filled down the tree. addReturnedLoans comes last, since it
 * finds albums through the ID map importAlbumAt fills.
 */
#include "olddb/CBOldDatabaseConversion.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBLink.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBProduct.h"
#include "model/CBAlbum.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldRecords.h"
#include "platform/CBModalRunner.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QFileInfo>

namespace {

const QString kNoName = QStringLiteral("<No Name>");

void cbOldConversionLog(const char* function, int line, const QString& text)
{
    CBDebugLog(QStringLiteral("%1 [%2]: %3").arg(QLatin1String(function)).arg(line).arg(text));
}
// A macro, so that __func__ and __LINE__ name the place that logs and not the helper; it is
// undefined again at the end.
#define CB_OLD_CONVERSION_LOG(text) cbOldConversionLog(__func__, __LINE__, (text))

// The line for a child that makes no object: its class, or "nil".
QString cbUnknownSubitem(const CBOldDatabaseObject* child)
{
    return QStringLiteral("ERROR: unknown subitem - %1").arg(child ? child->className() : QStringLiteral("nil"));
}

// The name a value is found or made by: its display name, else (sortable values) its name.
QString cbOldValueName(const CBOldLookupItem& value, const QString& entityName, bool withName)
{
    // The sortable name is a fallback for callers that pass withName. With neither text the value
    // goes under kNoName, so the nameless values of one entity are all looked up by the same text.
    QString name = value.displayName;
    if (name.isEmpty() && withName)
        if (const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(&value))
            name = sortable->name;
    if (name.isEmpty()) {
        CB_OLD_CONVERSION_LOG(QStringLiteral("Empty displayname: %1").arg(entityName));
        name = kNoName;
    }
    return name;
}

void cbSetRank(CBManagedObject* object, int rank)
{
    object->setValueForKey(rank, QStringLiteral("Rank"));
}

// value may be null: callers pass a lookup's answer on unchecked, so an absent old value is
// written as null.
void cbSetToOne(CBManagedObject* object, CBManagedObject* value, const QString& key)
{
    object->setStoredValueForKey(CBVariant(value), key);
}

// Title by the old record's class when the stored one is empty.
QString cbUntitled(const CBOldMusicItem& old)
{
    if (dynamic_cast<const CBOldAlbum*>(&old))
        return QStringLiteral("Untitled Album");
    if (dynamic_cast<const CBOldDisc*>(&old))
        return QStringLiteral("Untitled Disc");
    if (dynamic_cast<const CBOldHeader*>(&old))
        return QStringLiteral("Untitled Header");
    if (dynamic_cast<const CBOldTrack*>(&old))
        return QStringLiteral("Untitled Track");
    return QStringLiteral("Untitled SubTrack");
}

// For a file whose bytes could not be fetched. Errors in decoding get the same wording from
// CBOldDatabase::unarchive, so the user sees one alert either way.
void cbShowUnreadable(const QString& reason)
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Opening collection failed");
    alert.informativeText =
        QStringLiteral("The collection you are trying to open cannot be read. The problem reported is: %1").arg(reason);
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(alert);
}

} // namespace

CBOldDatabaseConversion::CBOldDatabaseConversion(CBManagedObjectContext* context)
    : m_context(context), m_saves(context)
{
}

CBOldDatabaseConversion::~CBOldDatabaseConversion() = default;

// ---- The file ----

bool CBOldDatabaseConversion::readFile(const QByteArray& bytes)
{
    // A failed read also drops the root held before, so count() falls to 0; unarchive has shown
    // the alert by then.
    m_oldDb = CBOldDatabase::unarchive(bytes);
    return m_oldDb != nullptr;
}

bool CBOldDatabaseConversion::readFilePath(const QString& path)
{
    QString error;
    const std::optional<QByteArray> bytes = CBOldDatabase::readArchiveFile(path, &error);
    if (!bytes) {
        CBSystemLog(QStringLiteral("Unarchiving failed: %1: %2\n").arg(QStringLiteral("FileRead"), error));
        cbShowUnreadable(error.isEmpty() ? QStringLiteral("The file could not be read.") : error);
        // Without this an earlier file's root would stay and importAlbumAt would go on converting
        // it.
        m_oldDb.reset();
        return false;
    }
    return readFile(*bytes);
}

void CBOldDatabaseConversion::setOldDb(std::shared_ptr<CBOldDatabase> root)
{
    m_oldDb = std::move(root);
}

int CBOldDatabaseConversion::count() const
{
    return m_oldDb ? m_oldDb->count() : 0;
}

// ---- Value conversions ----

std::optional<int> CBOldDatabaseConversion::collectionStatusFromOld(qint64 oldStatus)
{
    // Statuses 1 and 2 trade places: old 1 becomes 2 and old 2 becomes 1. An unknown number has no
    // counterpart, and loadFromOldDb then leaves the album's status as it was.
    switch (oldStatus) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    case 4: return 4;
    default: return std::nullopt;
    }
}

QString CBOldDatabaseConversion::roleFromOldRoleID(qint64 oldRole)
{
    // The index is the old role number, so the order is fixed: 3 gives dfSongwriter, while 6 or -1
    // is logged and answers an empty name, which later clears RoleID.
    static const char* const names[] = {"dfMusician", "dfProducer", "dfEngineer", "dfSongwriter", "dfUserCredit1", "dfUserCredit2"};
    if (oldRole >= 0 && oldRole < qint64(std::size(names)))
        return QLatin1String(names[oldRole]);
    CB_OLD_CONVERSION_LOG(QStringLiteral("Old db conversion - unkown credit: %1").arg(oldRole));
    return QStringLiteral("");
}

// Answers a four-digit year or nothing. "1985" is returned as it is, "85" becomes "1985", "07"
// becomes "2007"; "198" and "0985" (value 985) give nothing.
QString CBOldDatabaseConversion::yearFromOldText(const QString& text)
{
    if (text.isEmpty() || text.size() > 4)
        return {};
    // toInt alone would accept a sign: "-5" has two characters and would come out as "20-5".
    // Letters get through here and fail in toInt.
    for (const QChar c : text)
        if (!c.isLetterOrNumber())
            return {};
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return {};
    // Two digits up to 12 belong to 20xx, from 13 on to 19xx: "12" is 2012, "13" is 1913. The
    // padding keeps the zero, without which "07" would make "207".
    if (text.size() == 2)
        return QStringLiteral("%1%2").arg(value > 12 ? 19 : 20).arg(value, 2, 10, QLatin1Char('0'));
    if (value >= 1000 && value <= 9999)
        return text;
    return {};
}

// 0 or any number outside 1 to 31 means no day and gives an empty text. The day is judged without
// its month.
QString CBOldDatabaseConversion::dayFromOld(qint64 day)
{
    return day >= 1 && day <= 31 ? QString::number(day) : QString();
}

QString CBOldDatabaseConversion::monthFromOld(qint64 month)
{
    return month >= 1 && month <= 12 ? QString::number(month) : QString();
}

// ---- Pick-list values and persons ----

CBManagedObject* CBOldDatabaseConversion::insert(const QString& entityName) const
{
    return CBItem::newObjectWithEntityName(entityName, m_context);
}

// Answers null for an absent value, so an old record without one creates nothing. Only the display
// name counts here; a sortable value's name is not consulted.
CBManagedObject* CBOldDatabaseConversion::lookupItemFromOldDb(const CBOldLookupItem* value, const QString& entityName)
{
    if (!value)
        return nullptr;
    const QString name = cbOldValueName(*value, entityName, false);
    return CBItem::objectWithEntityName(entityName, QStringLiteral("DisplayName"), name, m_context);
}

// Like lookupItemFromOldDb, but a value without a display name falls back on its name. The name
// parts are written on each call, so where two old values share a display name, those of the later
// one stay.
CBManagedObject* CBOldDatabaseConversion::sortableLookupItemFromOldDb(const CBOldLookupItem* value, const QString& entityName)
{
    if (!value)
        return nullptr;
    const QString name = cbOldValueName(*value, entityName, true);
    CBManagedObject* made = CBItem::objectWithEntityName(entityName, QStringLiteral("DisplayName"), name, m_context);
    if (auto* item = dynamic_cast<CBLookupItem*>(made)) {
        const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(value);
        item->setSortName(value->sortName());
        item->setName(sortable ? sortable->name : QString());
        item->setThe(sortable ? sortable->the : QString());
    }
    return made;
}

// The flags say which extra fields the caller wants written. With a flag off the field is left
// alone; with it on, a value of a class that lacks the field writes an empty text over what was
// there. Null comes back for an absent value and when the entity makes no CBPerson.
CBPerson* CBOldDatabaseConversion::personFromOldDb(const CBOldLookupItem* value, const QString& entityName,
                                                   bool withFirstName, bool withURL)
{
    if (!value)
        return nullptr;
    const QString name = cbOldValueName(*value, entityName, true);
    auto* person = dynamic_cast<CBPerson*>(
        CBItem::objectWithEntityName(entityName, QStringLiteral("DisplayName"), name, m_context));
    if (!person)
        return nullptr;
    const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(value);
    person->setDisplayName(name);
    person->setSortName(value->sortName());
    person->setLastName(sortable ? sortable->name : QString());
    person->setThe(sortable ? sortable->the : QString());
    if (withFirstName) {
        const auto* old = dynamic_cast<const CBOldPersonLookupItem*>(value);
        person->setFirstName(old ? old->firstName : QString());
    }
    if (withURL) {
        const auto* old = dynamic_cast<const CBOldURLLookupItem*>(value);
        person->setURL(old ? old->URL : QString());
    }
    return person;
}

// Makes a fresh link object between an item and a person; personEntity doubles as the key of the
// relation to that person. A null person gives a null role, which lets the callers skip an empty
// entry without testing for it.
CBItem* CBOldDatabaseConversion::roleWithPerson(const QString& roleEntity, const QString& personEntity, CBPerson* person)
{
    if (!person)
        return nullptr;
    auto* role = dynamic_cast<CBItem*>(insert(roleEntity));
    if (!role)
        return nullptr;
    cbSetToOne(role, person, personEntity);
    return role;
}

// ---- Music items ----

void CBOldDatabaseConversion::loadOldMusicItemFromDb(const CBOldMusicItem& old, CBMusicCollectible* item)
{
    item->setCatNr(old.mLabelNumber);
    // A missing date leaves the three fields untouched. Within a date each part is checked by
    // itself, so a year survives a month of 0.
    if (old.mRecordingDate) {
        item->setRecordingDay(dayFromOld(old.mRecordingDate->day));
        item->setRecordingMonth(monthFromOld(old.mRecordingDate->month));
        item->setRecordingYear(yearFromOldText(old.mRecordingDate->yearText()));
    }
    // A negative rating means none and leaves the item's own value; 0 is copied.
    if (old.mRating >= 0)
        item->setMyRating(old.mRating);
    item->setNotes(old.mNotes);
    if (old.mReleaseDate) {
        item->setReleaseDay(dayFromOld(old.mReleaseDate->day));
        item->setReleaseMonth(monthFromOld(old.mReleaseDate->month));
        item->setReleaseYear(yearFromOldText(old.mReleaseDate->yearText()));
    }
    item->setLengthFromSecs(old.length());
    // Only the low byte decides, and it is reduced to 0 or 1: 0x02 gives 1, 0x100 gives 0.
    item->setLive((old.mLive & 0xff) != 0 ? 1 : 0);
    for (const auto& tag : old.mTags)
        if (CBManagedObject* value = lookupItemFromOldDb(tag.get(), QStringLiteral("Tag")))
            item->addObject(QStringLiteral("Tags"), value);
    item->setSubTitle(old.mSubtitle);
    item->setTitle(old.mTitle.isEmpty() ? cbUntitled(old) : old.mTitle);
    item->setTitleSort(old.mTitleSort);

    // The rank moves on only when a role was made, so an empty entry leaves no gap: artist, null,
    // artist get ranks 1 and 2.
    int rank = 1;
    for (const auto& artist : old.mArtists) {
        CBPerson* person = personFromOldDb(artist.get(), QStringLiteral("ArtistPerson"), true, true);
        if (CBItem* role = roleWithPerson(QStringLiteral("Artist"), QStringLiteral("ArtistPerson"), person)) {
            cbSetRank(role, rank++);
            role->loadTransients();
            item->addObject(QStringLiteral("Artists"), role);
        }
    }
    // Composers get no rank, unlike artists, musicians and credits.
    for (const auto& composer : old.mComposers) {
        CBPerson* person = personFromOldDb(composer.get(), QStringLiteral("ComposerPerson"), true, true);
        if (CBItem* role = roleWithPerson(QStringLiteral("Composer"), QStringLiteral("ComposerPerson"), person)) {
            role->loadTransients();
            item->addObject(QStringLiteral("Composers"), role);
        }
    }
    rank = 1;
    for (const auto& credit : old.mMusicians) {
        if (!credit)
            continue;
        CBPerson* person = personFromOldDb(credit->person.get(), QStringLiteral("MusicianPerson"), true, true);
        if (CBItem* role = roleWithPerson(QStringLiteral("Musician"), QStringLiteral("MusicianPerson"), person)) {
            cbSetToOne(role, lookupItemFromOldDb(credit->mInstrument.get(), QStringLiteral("Instrument")),
                       QStringLiteral("Instrument"));
            cbSetRank(role, rank++);
            role->loadTransients();
            item->addObject(QStringLiteral("Musicians"), role);
        }
    }
    rank = 1;
    const CBProduct* product = CBProduct::current();
    for (const auto& credit : old.mCredits) {
        if (!credit)
            continue;
        CBPerson* person = personFromOldDb(credit->person.get(), QStringLiteral("CreditPerson"), true, true);
        if (CBItem* role = roleWithPerson(QStringLiteral("Credit"), QStringLiteral("CreditPerson"), person)) {
            const QString roleName = roleFromOldRoleID(credit->role);
            // Three steps have to succeed: the old number has a name, a current product exists,
            // and that product knows the role.
            const std::optional<int> roleID = product && !roleName.isEmpty() ? product->roleIDForRole(roleName) : std::nullopt;
            // No role clears the entity's default (engineer) rather than keeping it.
            role->setStoredValueForKey(roleID ? QVariant(*roleID) : QVariant(), QStringLiteral("RoleID"));
            cbSetRank(role, rank++);
            role->loadTransients();
            item->addObject(QStringLiteral("Credits"), role);
        }
    }

    // The lookup answers null when the old record has no composition, so mComposition can be
    // dereferenced inside this branch.
    if (auto* composition = dynamic_cast<CBItem*>(lookupItemFromOldDb(old.mComposition.get(), QStringLiteral("Composition")))) {
        composition->setValueForKey(old.mComposition->displayName, QStringLiteral("Title"));
        if (auto* link = dynamic_cast<CBItem*>(insert(QStringLiteral("CompositionCollectible")))) {
            cbSetToOne(link, composition, QStringLiteral("Composition"));
            // Counted before the link is added, so the first composition gets rank 1.
            cbSetRank(link, int(item->objectsForKey(QStringLiteral("Compositions")).size()) + 1);
            link->loadTransients();
            item->addObject(QStringLiteral("Compositions"), link);
        }
    }
    cbSetToOne(item, lookupItemFromOldDb(old.mLabel.get(), QStringLiteral("Label")), QStringLiteral("Label"));
    if (CBManagedObject* studio = sortableLookupItemFromOldDb(old.mStudio.get(), QStringLiteral("Studio")))
        item->addObject(QStringLiteral("Studios"), studio);
    for (const auto& genre : old.mGenres)
        if (CBManagedObject* value = lookupItemFromOldDb(genre.get(), QStringLiteral("Genre")))
            item->addObject(QStringLiteral("Genres"), value);

    // A person from a sortable value: its names, no first name or address.
    const auto sortableRole = [&](const std::shared_ptr<CBOldLookupItem>& value, const QString& roleEntity,
                                  const QString& personEntity, const QString& set, bool withURL) {
        CBPerson* person = personFromOldDb(value.get(), personEntity, false, withURL);
        if (CBItem* role = roleWithPerson(roleEntity, personEntity, person)) {
            role->loadTransients();
            item->addObject(set, role);
        }
    };
    sortableRole(old.mOrchestra, QStringLiteral("Orchestra"), QStringLiteral("OrchestraPerson"), QStringLiteral("Orchestras"), false);
    sortableRole(old.mChorus, QStringLiteral("Chorus"), QStringLiteral("ChorusPerson"), QStringLiteral("Choruses"), false);
    // The conductor is the one of the three whose URL is written; the other two leave the person's
    // URL alone.
    sortableRole(old.mConductor, QStringLiteral("Conductor"), QStringLiteral("ConductorPerson"), QStringLiteral("Conductors"), true);
}

void CBOldDatabaseConversion::loadTrackUserFields(const CBOldCustomTrack& old, CBMusicCollectible* item)
{
    // Used for discs too, so a disc's own texts are filed under the track list's table type like
    // those of its tracks.
    const QString tracks = QString::number(CBMusicCollectible::kTrackListTableViewType);
    if (old.mLookup1 && !old.mLookup1->displayName.isEmpty())
        item->addUserDefinedValue(old.mLookup1->displayName, QStringLiteral("TrackLookup1"), 1, tracks);
    if (!old.mText1.isEmpty())
        item->addUserDefinedValue(old.mText1, QStringLiteral("TrackText1"), 0, tracks);
}

// Shared by headers, tracks and sub-tracks. Tracks pass their stored position, the other two 0. A
// disc does not come through here: loadOldDiscFromDb sets the BPM and file fields itself, and
// loadFromOldDb its position.
void CBOldDatabaseConversion::loadOldCustomTrackFromDb(const CBOldCustomTrack& old, CBMusicCollectible* item, int position)
{
    loadOldMusicItemFromDb(old, item);
    item->setBPM(old.mBPM);
    item->setLyricsFile(old.mLyricsFilePath);
    item->setMusicFile(old.mAudioFilePath);
    item->setPosition(position);
    loadTrackUserFields(old, item);
}

// ---- The album tree ----

CBMusicCollectible* CBOldDatabaseConversion::loadOldSubItemFromDb(const CBOldDatabaseObject* child, CBMusicCollectible* parent)
{
    // Which child may lie where: tracks and headers below a disc or header, sub-tracks below a
    // track. The answer is the object made, or null when nothing was made; rank and loadTransients
    // are left to the caller.
    const QString parentClass = parent ? parent->className() : QStringLiteral("nil");
    auto* disc = dynamic_cast<CBDisc*>(parent);
    auto* header = dynamic_cast<CBHeader*>(parent);
    auto* track = dynamic_cast<CBTrack*>(parent);
    if (const auto* oldTrack = dynamic_cast<const CBOldTrack*>(child)) {
        if (disc || header) {
            auto* made = dynamic_cast<CBTrack*>(insert(QStringLiteral("Track")));
            if (!made)
                return nullptr;
            loadOldTrackFromDb(*oldTrack, made);
            made->updateSearchField();
            parent->addObject(QStringLiteral("Tracks"), made);
            return made;
        }
        CB_OLD_CONVERSION_LOG(QStringLiteral("ERROR: Track not below disc or header but below %1").arg(parentClass));
    } else if (const auto* oldHeader = dynamic_cast<const CBOldHeader*>(child)) {
        if (disc || header) {
            auto* made = dynamic_cast<CBHeader*>(insert(QStringLiteral("Header")));
            if (!made)
                return nullptr;
            // Headers are not nested in the current model: one below a header joins the disc.
            CBDisc* holder = disc ? disc : m_currentDisc;
            if (holder) {
                made->setDisc(holder);
                holder->addHeadersObject(made);
            }
            // Recursion: the header's children come back through loadOldSubItemFromDb with this
            // header as parent, and headers nested at any depth join the same disc.
            loadOldHeaderFromDb(*oldHeader, made);
            return made;
        }
        CB_OLD_CONVERSION_LOG(QStringLiteral("ERROR: Header not below disc but below %1").arg(parentClass));
    } else if (const auto* oldSubTrack = dynamic_cast<const CBOldSubTrack*>(child)) {
        if (track) {
            auto* made = dynamic_cast<CBSubTrack*>(insert(QStringLiteral("SubTrack")));
            if (!made)
                return nullptr;
            loadOldCustomTrackFromDb(*oldSubTrack, made, 0);
            made->setLengthFromSecs(oldSubTrack->mLength);
            track->addSubTracksObject(made);
            return made;
        }
        CB_OLD_CONVERSION_LOG(QStringLiteral("ERROR: Subtrack not below track but below %1").arg(parentClass));
    }
    // A child of a known class in the wrong place arrives here too, so it leaves two lines in the
    // log.
    CB_OLD_CONVERSION_LOG(cbUnknownSubitem(child));
    return nullptr;
}

void CBOldDatabaseConversion::loadOldDiscFromDb(const CBOldDisc& old, CBDisc* disc)
{
    loadOldMusicItemFromDb(old, disc);
    // Copied as it stands, including the "-1" by which ignoreTavID marks a disc that is not to be
    // looked up.
    disc->setTAVDiscID(old.mDiscID);
    disc->setBPM(old.mBPM);
    disc->setLyricsFile(old.mLyricsFilePath);
    disc->setMusicFile(old.mAudioFilePath);
    loadTrackUserFields(old, disc);
    // An empty table of contents stays unset: no disc ID is derived from nothing.
    if (!old.mCddbTocString.isEmpty())
        disc->setTOC(old.mCddbTocString);
    // Counts tracks that lie directly on the disc; those below a header go to that header's count.
    // A track, a header with three tracks and another track give 2 here and 3 there.
    int tracks = 0;
    for (qsizetype i = 0; i < old.mItems.size(); ++i) {
        CBMusicCollectible* made = loadOldSubItemFromDb(old.mItems.at(i).get(), disc);
        if (!made)
            continue;
        cbSetToOne(made, disc, QStringLiteral("Disc"));
        // The rank is the place in the old list, so a child that was passed over leaves a gap:
        // with the second of three refused, the others get 1 and 3.
        made->setRank(int(i) + 1);
        made->loadTransients();
        if (dynamic_cast<CBTrack*>(made))
            ++tracks;
    }
    disc->setNrTracks(tracks);
}

void CBOldDatabaseConversion::loadOldHeaderFromDb(const CBOldHeader& old, CBHeader* header)
{
    loadOldCustomTrackFromDb(old, header, 0);
    int tracks = 0;
    for (qsizetype i = 0; i < old.mItems.size(); ++i) {
        CBMusicCollectible* made = loadOldSubItemFromDb(old.mItems.at(i).get(), header);
        if (!made)
            continue;
        // A nested header gets a rank but no link to this header, and does not count as a track.
        if (auto* track = dynamic_cast<CBTrack*>(made)) {
            track->setHeader(header);
            ++tracks;
        }
        made->setRank(int(i) + 1);
        made->loadTransients();
    }
    header->setNrTracks(tracks);
}

void CBOldDatabaseConversion::loadOldTrackFromDb(const CBOldTrack& old, CBTrack* track)
{
    loadOldCustomTrackFromDb(old, track, int(old.position()));
    track->setLengthFromSecs(old.mLength);
    for (qsizetype i = 0; i < old.mItems.size(); ++i) {
        // A file may put any music record below a track: only track-like ones become sub-tracks,
        // and nothing is made for the others.
        const auto* child = dynamic_cast<const CBOldCustomTrack*>(old.mItems.at(i).get());
        if (!child) {
            CB_OLD_CONVERSION_LOG(cbUnknownSubitem(old.mItems.at(i).get()));
            continue;
        }
        // Whatever track-like class the child has, it becomes a SubTrack: a CBOldTrack below a
        // track is taken over with its fields and turned into a sub-track.
        auto* made = dynamic_cast<CBSubTrack*>(insert(QStringLiteral("SubTrack")));
        if (!made)
            continue;
        loadOldCustomTrackFromDb(*child, made, 0);
        // Through the virtual length(), since CBOldTrack and CBOldSubTrack each declare their own
        // mLength and CBOldCustomTrack has none.
        made->setLengthFromSecs(child->length());
        track->addSubTracksObject(made);
        made->setTrack(track);
        made->setRank(int(i) + 1);
        made->loadTransients();
    }
}

// ---- Albums ----

bool CBOldDatabaseConversion::hashNamesOtherAlbum(const QString& hash, const CBAlbum* album)
{
    // Two sets are needed: m_storedHashes is a snapshot taken at the first call that gets past
    // this test, so albums made later are known through m_hashesGiven alone.
    if (m_hashesGiven.contains(hash))
        return true;
    // The collection's hashes are read once: a fetch per album would walk every album made so
    // far again and make a long file quadratic.
    if (!m_storedHashesRead) {
        m_storedHashesRead = true;
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPropertiesToFetch({QStringLiteral("ConnectHash")});
        // The album under conversion is in the context already and may turn up in the fetch; its
        // own hash must not count as another's.
        for (const CBManagedObject* found : m_context->executeFetchRequest(request))
            if (found != album)
                m_storedHashes.insert(found->valueForKey(QStringLiteral("ConnectHash")).toString());
    }
    return m_storedHashes.contains(hash);
}

void CBOldDatabaseConversion::loadOldLoan(const CBOldLoanInfo& loan, CBAlbum* album, bool asLastLoan)
{
    auto* made = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), m_context));
    if (!made)
        return;
    made->setNote(loan.notes);
    made->setDueDate(loan.dueDate);
    made->setLoanDate(loan.loanDate);
    made->setReturnDate(loan.returnDate);
    cbSetToOne(made, lookupItemFromOldDb(loan.loaner.get(), QStringLiteral("Loaner")), QStringLiteral("Loaner"));
    // Read from the album now, so the album's title has to be loaded first; loadFromOldDb
    // therefore handles its loan near the end.
    made->setTitle(album->outlineTitle());
    if (asLastLoan)
        album->setLastLoan(made);
    album->addLoanHistoryObject(made);
    made->loadTransients();
}

void CBOldDatabaseConversion::loadFromOldDb(CBAlbum* album, const CBOldAlbum& old)
{
    album->setIndex(int(old.index));
    // A hash another album of the collection already has would make sync take one for the
    // other (converting the same file twice): the new album then keeps its own.
    if (!old.mConnectHash.isEmpty() && !hashNamesOtherAlbum(old.mConnectHash, album))
        album->setConnectHash(old.mConnectHash);
    // Records the hash the album really ended up with, taken over or its own, so a second album in
    // the same file with the same hash is caught.
    m_hashesGiven.insert(album->ConnectHash());
    // 0 or less means no online ID, and the field is left as it is.
    if (old.mAlbumID > 0)
        album->setTAVID(QString::number(old.mAlbumID));
    loadOldMusicItemFromDb(old, album);
    if (const std::optional<int> status = collectionStatusFromOld(old.mInCollection))
        album->setCollectionStatus(*status);
    cbSetToOne(album, lookupItemFromOldDb(old.mCondition.get(), QStringLiteral("Condition")), QStringLiteral("Condition"));
    cbSetToOne(album, lookupItemFromOldDb(old.mCountry.get(), QStringLiteral("Country")), QStringLiteral("Country"));
    album->setCurrentValue(double(old.mCurrentValue));

    // Only discs may lie directly below an album; anything else is logged and passed over, and its
    // place stays empty in rank and position.
    for (qsizetype i = 0; i < old.mItems.size(); ++i) {
        const auto* oldDisc = dynamic_cast<const CBOldDisc*>(old.mItems.at(i).get());
        if (!oldDisc) {
            CB_OLD_CONVERSION_LOG(cbUnknownSubitem(old.mItems.at(i).get()));
            continue;
        }
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), QString(), m_context));
        if (!disc)
            continue;
        disc->setAlbum(album);
        album->addDiscsObject(disc);
        disc->setRank(int(i) + 1);
        disc->setPosition(int(i) + 1);
        // Has to be set before the disc is loaded: a header nested in another header finds its
        // disc through it.
        m_currentDisc = disc;
        loadOldDiscFromDb(*oldDisc, disc);
        disc->loadTransients();
    }

    for (const auto& extra : old.mExtras)
        if (CBManagedObject* value = lookupItemFromOldDb(extra.get(), QStringLiteral("Extra")))
            album->addObject(QStringLiteral("Extras"), value);
    cbSetToOne(album, lookupItemFromOldDb(old.mFormat.get(), QStringLiteral("Format")), QStringLiteral("Format"));
    cbSetToOne(album, lookupItemFromOldDb(old.mLocation.get(), QStringLiteral("Location")), QStringLiteral("Location"));
    const int urlType = CBLink::TypeIDFromString(QStringLiteral("URL"));
    for (qsizetype i = 0; i < old.mLinks.size(); ++i) {
        const CBOldLink* oldLink = old.mLinks.at(i).get();
        // A null link makes nothing, but its place still counts in the ranks of those after it.
        auto* link = oldLink ? dynamic_cast<CBLink*>(insert(QStringLiteral("OnlineLink"))) : nullptr;
        if (!link)
            continue;
        link->setURL(oldLink->value);
        link->setDescription(oldLink->key);
        link->setRank(int(i) + 1);
        link->setTypeID(urlType);
        album->addObject(QStringLiteral("OnlineLinks"), link);
    }
    cbSetToOne(album, lookupItemFromOldDb(old.mOwner.get(), QStringLiteral("Owner")), QStringLiteral("Owner"));
    if (old.mOriginalReleaseDate) {
        album->setOrigReleaseDay(dayFromOld(old.mOriginalReleaseDate->day));
        album->setOrigReleaseMonth(monthFromOld(old.mOriginalReleaseDate->month));
        album->setOrigReleaseYear(yearFromOldText(old.mOriginalReleaseDate->yearText()));
    }
    cbSetToOne(album, lookupItemFromOldDb(old.mPackaging.get(), QStringLiteral("Packaging")), QStringLiteral("Packaging"));
    if (old.mPurchaseDate) {
        album->setPurchaseDay(dayFromOld(old.mPurchaseDate->day));
        album->setPurchaseMonth(monthFromOld(old.mPurchaseDate->month));
        album->setPurchaseYear(yearFromOldText(old.mPurchaseDate->yearText()));
    }
    album->setPurchasePrice(double(old.mPurchasePrice));
    album->setQuantity(int(old.mQuantity));
    // Exactly 1 counts as rare; any other number does not, unlike mLive, where any non-zero low
    // byte counts.
    album->setRare(old.mRare == 1);
    for (const auto& sound : old.mSound)
        if (CBManagedObject* value = lookupItemFromOldDb(sound.get(), QStringLiteral("Sound")))
            album->addObject(QStringLiteral("Sounds"), value);
    cbSetToOne(album, lookupItemFromOldDb(old.mSpars.get(), QStringLiteral("Spars")), QStringLiteral("Spars"));
    cbSetToOne(album, lookupItemFromOldDb(old.mStore.get(), QStringLiteral("Store")), QStringLiteral("Store"));
    album->setTourName(old.mTourName);
    album->setUPC(old.mUPC);

    const QString albums = QStringLiteral("1");
    if (old.mLookup1 && !old.mLookup1->displayName.isEmpty())
        album->addUserDefinedValue(old.mLookup1->displayName, QStringLiteral("AlbumLookup1"), 1, albums);
    if (old.mLookup2 && !old.mLookup2->displayName.isEmpty())
        album->addUserDefinedValue(old.mLookup2->displayName, QStringLiteral("AlbumLookup2"), 1, albums);
    if (!old.mText1.isEmpty())
        album->addUserDefinedValue(old.mText1, QStringLiteral("AlbumText1"), 0, albums);
    if (!old.mText2.isEmpty())
        album->addUserDefinedValue(old.mText2, QStringLiteral("AlbumText2"), 0, albums);

    // Covers come from paths the file names: only regular files that decode as images, so a
    // path naming a device or a pipe is refused rather than read.
    const auto cover = [album](const QString& path, int tag) {
        if (path.isEmpty())
            return;
        // A cover that cannot be stored costs a log line and nothing else: the album is converted
        // without it.
        const bool stored = CBImageStorage::storeImageFile(
            CBImageStorage::expandTilde(path), CBImageStorage::ImageCheck::DecodesAsImage,
            [album, tag](const QByteArray& data, const QString& folder, bool internal) {
                return album->saveCoverData(data, folder, tag, internal);
            });
        if (!stored)
            CB_OLD_CONVERSION_LOG(QStringLiteral("Cover not loaded: %1").arg(path));
    };
    // The second argument goes to saveCoverData as the tag: 1 for front, 2 for back.
    cover(old.mCoverFront, 1);
    cover(old.mCoverBack, 2);

    // This is the loan addReturnedLoans later leaves out, even when it has been returned.
    if (old.loanInfo)
        loadOldLoan(*old.loanInfo, album, true);
    album->updateLastEditDate();
    album->updateSearchField();
}

CBAlbum* CBOldDatabaseConversion::importAlbumAt(int position, const QString& entityName)
{
    // position counts from 0. Null means nothing was converted: no root read, a position out of
    // range, an empty slot in the list, or an entity that is no CBAlbum.
    if (!m_oldDb || position < 0 || position >= m_oldDb->count())
        return nullptr;
    const std::shared_ptr<CBOldAlbum>& old = m_oldDb->rootObjects.at(position);
    if (!old)
        return nullptr;
    auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(entityName, m_context));
    if (!album)
        return nullptr;
    album->autoSetUniqueID();
    // Keeps a header of this album from joining the last disc of the album before.
    m_currentDisc = nullptr;
    loadFromOldDb(album, *old);
    // An album whose list gave no disc still gets one, titled "Disc 1", so that it does not end up
    // without any.
    if (album->Discs().isEmpty()) {
        if (auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), m_context))) {
            disc->setAlbum(album);
            album->addDiscsObject(disc);
            disc->setTitle(QStringLiteral("Disc 1"));
            disc->setRank(1);
        }
    }
    album->loadTransients();
    // addReturnedLoans reads this map: an old OID of 42 is filed as "oldid:42" with the new
    // album's ID. For two records with the same OID the later one wins.
    m_albumIDMap.insert(QStringLiteral("oldid:%1").arg(old->OID), album->UniqueID());
    m_saves.countItem();
    return album;
}

// ---- Returned loans ----

int CBOldDatabaseConversion::addReturnedLoans(const QList<CBCollectible*>& albums)
{
    // Call it after the albums are imported; albums lists the converted ones, and a returned loan
    // whose album is not among them is logged and left out.
    if (!m_oldDb)
        return 0;
    QHash<qint64, CBAlbum*> byID;
    for (CBCollectible* collectible : albums)
        if (auto* album = dynamic_cast<CBAlbum*>(collectible))
            byID.insert(album->UniqueID(), album);
    int added = 0;
    for (const auto& loan : std::as_const(m_oldDb->loans)) {
        if (!loan || !loan->isReturned())
            continue;
        const std::shared_ptr<CBOldCollectible> item = loan->lentItem();
        // The loan an album holds came in with the album already.
        if (item && item->loanInfo == loan)
            continue;
        const QString key = QStringLiteral("oldid:%1").arg(item ? item->OID : 0);
        const auto found = m_albumIDMap.constFind(key);
        if (!item || found == m_albumIDMap.constEnd()) {
            CB_OLD_CONVERSION_LOG(QStringLiteral("Album not found? Should not happen!"));
            continue;
        }
        // QHash::value answers a null pointer for an ID that is not in the caller's list.
        CBAlbum* album = byID.value(*found);
        if (!album) {
            CB_OLD_CONVERSION_LOG(QStringLiteral("Invalid Album? Should not happen!"));
            continue;
        }
        // false keeps the album's last loan as it is: a finished loan joins the history alone.
        loadOldLoan(*loan, album, false);
        ++added;
    }
    return added;
}

#undef CB_OLD_CONVERSION_LOG
