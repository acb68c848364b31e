/*
 * Implements a disc as the level between its album above and its headers and tracks below. Tracks
 * hang on the disc directly or under a header, so counts, lengths, playback and numbering each
 * combine both groups, through headerTracks or through the ranked items. Values the disc lacks,
 * such as roles, format icon and release date, are taken from the album, which may be absent. The
 * online id TAVDiscID carries three states in one text: a real id, "0" or nothing for not linked,
 * and "-999" for never link. The registration at the end makes these methods reachable by key.
 */
#include "model/CBDisc.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBString.h"
#include "model/CBAlbum.h"
#include "model/CBHeader.h"
#include "model/CBLabel.h"
#include "model/CBStorageDevice.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"

namespace {

const QString kTAVDiscID = QStringLiteral("TAVDiscID");
const QString kNeverLink = QStringLiteral("-999");

QString displayNameOf(const CBLookupItem* value)
{
    // A missing value gives a null string, so loadDisplayNames also clears the name of a relation
    // that was emptied.
    return value ? value->DisplayName() : QString();
}

// The tracks of the disc's headers, header by header, each header's in the relation's order.
QList<CBTrack*> headerTracks(const CBDisc* disc)
{
    // These tracks are not sorted by Rank, which is enough for sums and counts; allDiscTracks
    // gives the playing order.
    QList<CBTrack*> tracks;
    for (const CBHeader* header : disc->Headers())
        tracks.append(header->Tracks());
    return tracks;
}

} // namespace

QList<CBArtist*> CBDisc::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Album(), &CBMusicCollectible::Artists);
}

QList<CBArtist*> CBDisc::artistsShownFromParent() const
{
    return Album() ? Album()->Artists() : QList<CBArtist*>();
}

QList<CBComposer*> CBDisc::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Album(), &CBMusicCollectible::Composers);
}

CBItem* CBDisc::mainParent()
{
    return Album();
}

// ---- Tree and numbering ----

QList<CBManagedObject*> CBDisc::children() const
{
    const QList<CBMusicCollectible*> items = CBLevelTexts::byRank(allDiscItems());
    return QList<CBManagedObject*>(items.begin(), items.end());
}

int CBDisc::childrenCount() const
{
    // Counts the same two relations that allDiscItems lists, so it has to change together with
    // that method, as isLeafNode rests on it.
    return int(countOfObjectsForKey(QStringLiteral("Tracks")) + countOfObjectsForKey(QStringLiteral("Headers")));
}

QList<CBMusicCollectible*> CBDisc::allDiscItems() const
{
    return levelList(Tracks(), Headers());
}

// Walks the items by Rank and replaces each header with its own ranked tracks. With a track at
// Rank 1, a header with two tracks at Rank 2 and a track at Rank 3, the Indexes become 1, 2 and 3,
// then 4 for the last track; the header itself takes no number.
QList<CBTrack*> CBDisc::allDiscTracks()
{
    QList<CBTrack*> tracks;
    auto number = [&tracks](CBTrack* track) {
        tracks.append(track);
        // The size after appending is the running number, so numbering starts at 1 and continues
        // across headers.
        const int index = int(tracks.size());
        // An unchanged number is not written again, so reading the list leaves the disc unchanged.
        if (track->Index() != index)
            track->setIndex(index);
    };
    for (CBMusicCollectible* item : CBLevelTexts::byRank(allDiscItems())) {
        if (auto* track = dynamic_cast<CBTrack*>(item))
            number(track);
        else if (auto* header = dynamic_cast<CBHeader*>(item))
            for (CBTrack* track : CBLevelTexts::byRank(header->Tracks()))
                number(track);
    }
    return tracks;
}

QVariant CBDisc::allTracks() const
{
    return QString::number(Tracks().size());
}

int CBDisc::getNumberTracks() const
{
    return int(Tracks().size() + headerTracks(this).size());
}

QString CBDisc::tracksCount() const
{
    return QString::number(getNumberTracks());
}

// ---- Table of contents ----

void CBDisc::setTOC(const QString& toc)
{
    // Stored directly under its key, since the registered "TOC" key leads to this same setter. The
    // disc ID is then derived from the text just given, which keeps the two in step.
    setStoredValueForKey(CBStored::Value<QString>::put(toc), CBStored::key<"TOC">());
    setHexCddbID(CDDBUtils::hexCDDBIDFromTOC(toc));
}

// ---- Lengths ----

// A header's length is the sum of its tracks' minutes and of their seconds, so summing every
// track of the disc gives the same total.
int CBDisc::getTotalLengthSecs() const
{
    int minutes = 0, seconds = 0;
    for (const QList<CBTrack*>& tracks : {Tracks(), headerTracks(this)}) {
        for (const CBTrack* track : tracks) {
            minutes += track->storedLengthMinutes();
            seconds += track->storedLengthSeconds();
        }
    }
    // Seconds may add up past 59 before this line: 3:50 and 4:20 give 7 minutes and 70 seconds, so
    // 490 in all, which LengthMins and LengthSecs split into 8 and 10.
    return minutes * 60 + seconds;
}

QString CBDisc::LengthMins() const
{
    // Hours are not split off: 4500 seconds show as 75 minutes.
    return CBString::twoDigits(getTotalLengthSecs() / 60);
}

QString CBDisc::LengthSecs() const
{
    return CBString::twoDigits(getTotalLengthSecs() % 60);
}

// ---- Inherited values ----

QList<CBLookupItemMusic*> CBDisc::allGenres() const
{
    // Starts from the disc's own genres, so they come before those added from the album. Genres
    // are compared as objects, not by name.
    QList<CBLookupItemMusic*> genres = Genres();
    if (const CBAlbum* album = Album())
        for (CBLookupItemMusic* genre : album->Genres())
            if (!genres.contains(genre))
                genres.append(genre);
    return genres;
}

QString CBDisc::origReleaseDateSortString() const
{
    const CBAlbum* album = Album();
    return album ? album->origReleaseDateSortString() : QString();
}

QString CBDisc::SlotColumn() const
{
    return displayNameOf(Slot());
}

// ---- Display ----

void CBDisc::loadTransients()
{
    loadOrDeferDisplayNames();
    CBMusicCollectible::loadTransients();
}

void CBDisc::loadDisplayNames()
{
    setFormatString(displayNameOf(Format()));
    setLabelString(displayNameOf(Label()));
    setStorageDeviceString(displayNameOf(StorageDevice()));
    setSlotString(displayNameOf(Slot()));
    setTrackLookup1String(displayNameOf(TrackLookup1()));
}

QStringList CBDisc::keyPathsNeedsObserving() const
{
    // These are the five strings that loadDisplayNames sets; a name added there needs its key here
    // too.
    return {QStringLiteral("formatString"), QStringLiteral("labelString"), QStringLiteral("storageDeviceString"),
            QStringLiteral("slotString"), QStringLiteral("trackLookup1String")};
}

QVariant CBDisc::defaultItemSmallIcon() const
{
    const CBLookupItemMusic* format = Format();
    // The album's format stands in only when the disc has none. A disc format whose name matches
    // no row gives the unknown image, not the album's.
    if (!format)
        if (const CBAlbum* album = Album())
            format = album->Format();
    return iconNameForFormat(format ? format->SortName().toLower() : QString());
}

// The comparison is case-sensitive and the words are lower case, so the caller must lower the text
// first, as defaultItemSmallIcon does.
QString CBDisc::iconNameForFormat(const QString& format)
{
    struct Row
    {
        std::initializer_list<const char*> words;
        const char* image;
    };
    // The first row with a word the text contains wins: "cd-r" is a CD-ROM before it is a CD.
    static const Row rows[] = {
        {{"cd rom", "cd-r", "cdrom", "cd r", "cdr"}, "CDROM.png"},
        {{"cd single", "cd-single"}, "CDSingle.png"},
        {{"dat", "dds"}, "Dat.png"},
        {{"dcc"}, "DCC.png"},
        {{"files", "digital files"}, "DigitalFiles.png"},
        {{"dvd audio", "dvdaudio", "dvd-audio"}, "DVDAudio.png"},
        {{"micro cassette", "mc", "cassette"}, "MCDisc.png"},
        {{"mini disc", "mini-disc", "minidisc"}, "MiniDisc.png"},
        {{"mp3"}, "mp3.png"},
        {{"flac"}, "FLAC.png"},
        {{"ogg"}, "Ogg.png"},
        {{"vqf"}, "Vqf.png"},
        {{"wma"}, "WMA.png"},
        {{"sacd", "sa cd", "sa-cd"}, "SACD.png"},
        {{"video", "vhs", "vhs tape"}, "Video.png"},
        {{"7 inch", "7\"", "7-inch", "45"}, "Vinyl7inch.png"},
        {{"10 inch", "10\"", "10-inch"}, "Vinyl10inch.png"},
        {{"vinyl", "12 inch", "lp", "12\"", "ep", "33", "78", "12-inch"}, "Vinyl12inch.png"},
        {{"dvd"}, "DVD.png"},
        {{"cd", "laserdisc"}, "CD.png"},
    };
    const QString unknown = QStringLiteral("UnknownFormat.png");
    if (format.isEmpty())
        return unknown;
    // Longer names must stay above the short words they contain: "sacd" also contains "cd" and
    // would get the plain CD image if that row came first.
    for (const Row& row : rows)
        for (const char* word : row.words)
            if (format.contains(QString::fromUtf8(word)))
                return QString::fromLatin1(row.image);
    return unknown;
}

// ---- Playback ----

std::optional<QStringList> CBDisc::musicFiles() const
{
    QStringList files;
    for (const QList<CBTrack*>& tracks : {headerTracks(this), Tracks()})
        for (const CBTrack* track : tracks)
            files.append(track->MusicFile().isNull() ? QStringLiteral("") : track->MusicFile());
    return files;
}

bool CBDisc::isPlayableFromTop() const
{
    // One playable track is enough, wherever it lies; the search stops at the first.
    for (const QList<CBTrack*>& tracks : {Tracks(), headerTracks(this)})
        for (const CBTrack* track : tracks)
            if (track->isPlayableFromTop())
                return true;
    return false;
}

QString CBDisc::getPlaylist() const
{
    QString playlist;
    for (const QList<CBTrack*>& tracks : {Tracks(), headerTracks(this)})
        for (const CBTrack* track : tracks)
            if (const QString file = track->MusicFile(); !file.isEmpty())
                playlist += file + u'\n';
    return playlist;
}

// ---- Online link ----

bool CBDisc::isLinked() const
{
    const QString id = TAVDiscID();
    // Null, empty, "0" and "-999" all count as not linked; any other text is taken as an id.
    return !id.isEmpty() && id != u"0" && id != kNeverLink;
}

bool CBDisc::shouldAskAboutLinking() const
{
    // Looks only for the "-999" mark, so it is also true for a disc that is already linked.
    return TAVDiscID() != kNeverLink;
}

void CBDisc::neverAskAboutLinking()
{
    // A real id is kept: a linked disc must be unlinked before it can be marked.
    if (isLinked())
        return;
    willChangeValueForKey(kTAVDiscID);
    setTAVDiscID(kNeverLink);
    didChangeValueForKey(kTAVDiscID);
}

void CBDisc::clearTavID()
{
    willChangeValueForKey(kTAVDiscID);
    // This removes a "-999" as well, so shouldAskAboutLinking becomes true again.
    setTAVDiscID(QString());
    didChangeValueForKey(kTAVDiscID);
}

QString CBDisc::checkedTAVDiscID() const
{
    const QString id = TAVDiscID();
    return id.isNull() || id == kNeverLink ? QStringLiteral("0") : id;
}

void CBDisc::awakeFromInsert()
{
    CBMusicCollectible::awakeFromInsert();
    // Only an empty id is replaced, so an id already set by the base call stays.
    if (TAVDiscID().isEmpty())
        setTAVDiscID(QStringLiteral("0"));
}

// Written raw: reading a disc announces no change.
void CBDisc::awakeFromFetch()
{
    CBMusicCollectible::awakeFromFetch();
    // Uses the primitive value where awakeFromInsert uses the setter. An id cleared to nil and
    // saved comes back as "0" through here.
    if (TAVDiscID().isEmpty())
        setPrimitiveValueForKey(QStringLiteral("0"), kTAVDiscID);
}

// ---- Tree of the levels ----

CBMusicCollectible* CBDisc::parentLevel() const
{
    return Album();
}

QList<CBMusicCollectible*> CBDisc::childLevels() const
{
    // Headers come before tracks here, the reverse of allDiscItems, so the two lists are not
    // interchangeable.
    return levelList(Headers(), Tracks());
}

CB_REGISTER_CLASS(CBDisc, CBMusicCollectible)
{
    using T = CBDisc;
    // By key too (the XML rows, the list's column), so the disc ID follows.
    cls.addKey(QStringLiteral("TOC"), &T::TOC, &T::setTOC);
    CBMusicCollectible::registerRoleCreditTexts(cls);
    T::registerExport(cls);
    cls.addKey(QStringLiteral("Index"), &T::Index);
    cls.addKey(QStringLiteral("imageUID"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->Title()); });
    cls.addKey(QStringLiteral("imageTitle"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->Title()); });
    cls.addKey(QStringLiteral("imageRepresentation"), [](const CBObject*) { return QVariant(QStringLiteral("disc-large.png")); });
    cls.addKey(QStringLiteral("children"), &T::children);
    cls.addKey(QStringLiteral("childrenCount"), &T::childrenCount);
    cls.addKey(QStringLiteral("isLeafNode"), &T::isLeafNode);
    cls.addKey(QStringLiteral("allDiscItems"), &T::allDiscItems);
    // The cast is needed because allDiscTracks is not const: reading this key can renumber tracks.
    cls.addKey(QStringLiteral("allDiscTracks"),
               [](const CBObject* o) { return CBToVariant(const_cast<T*>(static_cast<const T*>(o))->allDiscTracks()); });
    cls.addKey(QStringLiteral("getTotalLengthSecs"), &T::getTotalLengthSecs);
    cls.addKey(QStringLiteral("allGenres"), &T::allGenres);
    cls.addKey(QStringLiteral("origReleaseDateSortString"), &T::origReleaseDateSortString);
    cls.addKey(QStringLiteral("isLinked"), &T::isLinked);
    cls.addKey(QStringLiteral("shouldAskAboutLinking"), &T::shouldAskAboutLinking);
    cls.addKey(QStringLiteral("checkedTAVDiscID"), &T::checkedTAVDiscID);
    cls.addOperation(QStringLiteral("neverAskAboutLinking"), &T::neverAskAboutLinking);
    cls.addOperation(QStringLiteral("clearTavID"), &T::clearTavID);
    cls.addOperation(QStringLiteral("unlink"), &T::unlink);
    // Adds the keys that loading from XML needs, from the disc's own registration function.
    T::registerLoading(cls);
}
