/*
 * Gives a header, the level between a disc and its tracks, its texts, lengths, XML and copies.
 * Artists, composers and genres draw on the disc above, while length, music files and playability
 * are worked out from the tracks below on each call. XML comes in through parseDetails, one track
 * per element, and goes out through toXML or exportXMLToString, both with the tracks in rank
 * order. Changes to user fields are passed down to the tracks. The registration at the end makes
 * these methods reachable by key and operation name.
 */
#include "model/CBHeader.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/EscapedStrings.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

#include <libxml/tree.h>

QList<CBArtist*> CBHeader::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Disc(), &CBMusicCollectible::Artists);
}

// Looks at the disc alone: the header's own artists play no part, and a header without a disc
// gives an empty list.
QList<CBArtist*> CBHeader::artistsShownFromParent() const
{
    return Disc() ? Disc()->Artists() : QList<CBArtist*>();
}

QList<CBComposer*> CBHeader::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Disc(), &CBMusicCollectible::Composers);
}

// ---- Tracks ----

QList<CBManagedObject*> CBHeader::children() const
{
    const QList<CBTrack*> tracks = CBLevelFamily::byRank(Tracks());
    // A list of track pointers does not convert to a list of base pointers, so a new list is built
    // from the range, in the same order.
    return QList<CBManagedObject*>(tracks.begin(), tracks.end());
}

// The tracks' minutes and seconds added up, in seconds; nothing is cached.
int CBHeader::totalTrackSeconds() const
{
    int minutes = 0, seconds = 0;
    for (const CBTrack* track : Tracks()) {
        minutes += track->storedLengthMinutes();
        seconds += track->storedLengthSeconds();
    }
    // Minutes and seconds are summed apart and carried only here. Tracks of 3:40 and 4:35 give 7
    // minutes and 75 seconds, so 495 in total, which LengthMins and LengthSecs split into 8 and
    // 15.
    return minutes * 60 + seconds;
}

QString CBHeader::LengthMins() const
{
    // Minutes are not carried into hours: 75 minutes stay 75.
    return CBString::twoDigits(totalTrackSeconds() / 60);
}

QString CBHeader::LengthSecs() const
{
    return CBString::twoDigits(totalTrackSeconds() % 60);
}

QString CBHeader::getPlaylist() const
{
    // Starts as an empty text that is not null, so a header whose tracks have no files still
    // returns a non-null text.
    QString playlist = QStringLiteral("");
    for (const CBTrack* track : Tracks())
        if (const QString file = track->MusicFile(); !file.isEmpty())
            playlist += file + u'\n';
    return playlist;
}

// Keeps one entry per track, even an empty one, so the list lines up with Tracks() by index;
// getPlaylist leaves the empty ones out. The optional is always set: no tracks means an empty
// list, not a missing one.
std::optional<QStringList> CBHeader::musicFiles() const
{
    QStringList files;
    for (const CBTrack* track : Tracks())
        files.append(track->MusicFile());
    return files;
}

bool CBHeader::isPlayableFromTop() const
{
    // One playable track is enough, and a header without tracks is not playable. The local list
    // makes sure that begin and end belong to the same list.
    const QList<CBTrack*> tracks = Tracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const CBTrack* track) { return track->isPlayableFromTop(); });
}

// ---- Album and disc ----

CBAlbum* CBHeader::getAlbum() const
{
    // The album is reached through the disc, so a header without a disc has no album either, and
    // mainParent() is then null too.
    const CBDisc* disc = Disc();
    return disc ? disc->Album() : nullptr;
}

CBItem* CBHeader::mainParent()
{
    // The main parent is the album, two levels up; parentLevel() gives the disc directly above.
    return getAlbum();
}

QList<CBLookupItemMusic*> CBHeader::allGenres() const
{
    // The header's own genres come first, then those of the disc that are not there yet: own Rock
    // and a disc with Rock and Jazz give Rock, Jazz. Genres are compared as objects, not by name,
    // and disc values that are no genre are skipped.
    QList<CBLookupItemMusic*> genres = Genres();
    if (const CBDisc* disc = Disc()) {
        for (const QVariant& value : disc->valueForKey(QStringLiteral("allGenres")).toList())
            if (auto* genre = CBCast<CBLookupItemMusic>(value); genre && !genres.contains(genre))
                genres.append(genre);
    }
    return genres;
}

// ---- Credits ----

QString CBHeader::creditedName(const CBPerson* person) const
{
    // The person is used without a test, so callers must pass one that is not null.
    return person->DisplayName();
}

// ---- XML ----

QString CBHeader::toXML(const QString& elementName) const
{
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    // CBDisc::toXML writes headers under the same element name as tracks, so this type is what
    // marks the element as a header.
    xml += QStringLiteral("<type>header</type>");
    if (const QString title = Title(); !title.isEmpty())
        xml += QStringLiteral("<title>%1</title>").arg(EscapedStrings::cdataEscapedXMLString(title));
    // The numeric values here are optional: a stored 0 is written, and only a missing value leaves
    // its element out.
    if (const std::optional<int> index = Index())
        xml += QStringLiteral("<index>%1</index>").arg(*index);
    if (const std::optional<int> position = Position())
        xml += QStringLiteral("<position>%1</position>").arg(*position);
    // The rating goes out twice, once as a bare number and once nested in a displayname. A single
    // arg call fills both places, because it replaces every occurrence of the marker.
    if (const std::optional<int> rating = MyRating())
        xml += QStringLiteral("<rating>%1</rating><rating><displayname>%1</displayname></rating>").arg(*rating);
    if (const std::optional<int> bpm = BPM())
        xml += QStringLiteral("<bpm>%1</bpm>").arg(*bpm);
    exportDateToXMLString(xml, ReleaseYear(), ReleaseMonth(), ReleaseDay(), QStringLiteral("releasedate"));
    exportDateToXMLString(xml, RecordingYear(), RecordingMonth(), RecordingDay(), QStringLiteral("recordingdate"));
    xml += CBLevelFamily::compactPeople(this);
    // No tracks element is written for a header without tracks.
    if (const QList<CBTrack*> tracks = Tracks(); !tracks.isEmpty()) {
        xml += QStringLiteral("<tracks>");
        for (const CBTrack* track : CBLevelFamily::byRank(tracks))
            xml += track->toXML(QStringLiteral("track"));
        xml += QStringLiteral("</tracks>");
    }
    if (const std::optional<int> rank = Rank())
        xml += QStringLiteral("<rank>%1</rank>").arg(*rank);
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBHeader::exportXMLToString(QString& exportString) const
{
    CBMusicCollectible::exportXMLToString(exportString);
    exportString += QStringLiteral("<nrtracks>%1</nrtracks>").arg(getNumberTracks());
    exportLengthElements(exportString);
    // Rank order matters for reading back: parseDetails numbers tracks in the order they arrive,
    // so elements written by rank keep their sequence.
    exportDetails(exportString, CBLevelFamily::byRank(Tracks()));
}

// Makes one track from the element and puts it after the header's tracks. A null element is
// ignored; an element that yields no track is logged and leaves the header unchanged.
void CBHeader::parseDetails(_xmlNode* element)
{
    if (!element)
        return;
    auto* track = dynamic_cast<CBTrack*>(insertObjectWithEntityNameFromXMLElement(
        QStringLiteral("Track"), element, CBMusicQueryType::kTrack, managedObjectContext(), true));
    if (!track) {
        CBSystemLog(QStringLiteral("Unknown: %1").arg(xmlTextOfNode(element)));
        return;
    }
    // Taken before the track is added, so it does not count itself: with two tracks present the
    // new one gets 3. Rank and original order are set here but not the position, unlike for tracks
    // that CBDisc::parseDetails adds directly to a disc.
    const int order = getNumberTracks() + 1;
    track->setRank(order);
    track->setOriginalOrder(order);
    track->updateSearchField();
    addTracksObject(track);
}

// Called by CBDisc::duplicate for each header, which skips a null result. The tracks are
// duplicated into the same context and attached to the copy, so the source keeps its own.
CBHeader* CBHeader::duplicate(CBHeader* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    auto* copy = dynamic_cast<CBHeader*>(CBMusicCollectible::duplicate(source, context));
    if (!copy)
        return nullptr;
    CBLevelFamily::copyPeopleAndValues(source, copy, context, [source, copy, context] {
        for (CBTrack* track : source->Tracks())
            if (CBTrack* trackDuplicate = CBTrack::duplicate(track, context))
                copy->addTracksObject(trackDuplicate);
    });
    return copy;
}

// ---- User fields ----

void CBHeader::setUDFXML(bool includeChildren)
{
    // The tracks are rebuilt before the header's own blobs, and regardless of includeChildren,
    // which only reaches the base class call.
    for (CBTrack* track : Tracks())
        track->setUDFXML(true);
    CBMusicCollectible::setUDFXML(includeChildren);
}

void CBHeader::changeFieldType(int newType, const QString& metaKey)
{
    // The header changes itself first and then its tracks, as do the three methods below; each
    // track carries the change on to its sub-tracks.
    CBMusicCollectible::changeFieldType(newType, metaKey);
    for (CBTrack* track : Tracks())
        track->changeFieldType(newType, metaKey);
}

void CBHeader::changeTableViewType(const QString& tableViewTypes, const QString& metaKey)
{
    CBMusicCollectible::changeTableViewType(tableViewTypes, metaKey);
    for (CBTrack* track : Tracks())
        track->changeTableViewType(tableViewTypes, metaKey);
}

void CBHeader::removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields)
{
    CBMusicCollectible::removeUserDefinedValuesFromFieldList(fields);
    for (CBTrack* track : Tracks())
        track->removeUserDefinedValuesFromFieldList(fields);
}

void CBHeader::removeAllUserLookupItemsForKey(const QString& metaKey)
{
    CBMusicCollectible::removeAllUserLookupItemsForKey(metaKey);
    for (CBTrack* track : Tracks())
        track->removeAllUserLookupItemsForKey(metaKey);
}

CBMusicCollectible* CBHeader::parentLevel() const
{
    return Disc();
}

// Only the tracks directly under the header are listed; sub-tracks are reached through each
// track's own childLevels().
QList<CBMusicCollectible*> CBHeader::childLevels() const
{
    return levelList(Tracks());
}

// Binds the names used for calls by key to the methods above. The strings must match what callers
// pass, letter for letter, since the compiler cannot check them.
CB_REGISTER_CLASS(CBHeader, CBMusicCollectible)
{
    using T = CBHeader;
    cls.addKey(QStringLiteral("children"), &T::children);
    cls.addKey(QStringLiteral("childrenCount"), &T::childrenCount);
    cls.addKey(QStringLiteral("isLeafNode"), &T::isLeafNode);
    cls.addKey(QStringLiteral("allGenres"), &T::allGenres);
    // Formats and storage belong to albums and discs: a header shows none, not its disc's.
    for (const char* key : {"Format", "StorageDevice", "SlotString"})
        cls.addKey(QString::fromLatin1(key), [](const CBObject*) { return QVariant(); });

    CBMusicCollectible::registerRoleCreditTexts(cls);
    CBLevelFamily::registerLevel<T>(cls);

    // This operation needs a wrapper because the node arrives packed in a variant and must be
    // unpacked first. value(0) gives an invalid variant, not an out-of-range access, when the
    // argument list is empty.
    cls.addOperation(QStringLiteral("parseDetails:"),
                     [](CBObject* o, const QVariantList& a) {
                         static_cast<T*>(o)->parseDetails(CBItem::xmlNodeFromVariant(a.value(0)));
                         return QVariant();
                     });

    // In these operation names each colon stands for one argument, so the two-argument methods
    // have two.
    cls.addOperation(QStringLiteral("setUDFXML:"), &T::setUDFXML);
    cls.addOperation(QStringLiteral("changeFieldType:forFieldMetaKey:"), &T::changeFieldType);
    cls.addOperation(QStringLiteral("changeTableViewType:forFieldMetaKey:"), &T::changeTableViewType);
    cls.addOperation(QStringLiteral("removeUserDefinedValuesFromFieldList:"), &T::removeUserDefinedValuesFromFieldList);
    cls.addOperation(QStringLiteral("removeAllUserLookupItemsForKey:"), &T::removeAllUserLookupItemsForKey);
}
