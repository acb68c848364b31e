/*
 * Lets a part of a track answer what a collection level is asked, mostly by going upwards: missing
 * roles come from the track, and the album and its picture are reached through the track's disc.
 * The XML writers and the copy build on the shared level code and add what belongs to the
 * sub-track alone. The registration at the end publishes the disc as a key and turns the setters
 * for album, disc and offset into operations without effect.
 */
#include "model/CBSubTrack.h"

#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

QList<CBArtist*> CBSubTrack::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Track(), &CBMusicCollectible::Artists);
}

QList<CBArtist*> CBSubTrack::artistsShownFromParent() const
{
    return Track() ? Track()->Artists() : QList<CBArtist*>();
}

QList<CBComposer*> CBSubTrack::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Track(), &CBMusicCollectible::Composers);
}

CBAlbum* CBSubTrack::getAlbum() const
{
    // Looked up on each call and not kept, so a track moved to another disc takes its sub-tracks
    // to the new album with it.
    const CBDisc* disc = getDisc();
    return disc ? disc->Album() : nullptr;
}

CBDisc* CBSubTrack::getDisc() const
{
    const CBTrack* track = Track();
    if (!track)
        return nullptr;
    if (CBDisc* disc = track->Disc())
        return disc;
    const CBHeader* header = track->Header();
    return header ? header->Disc() : nullptr;
}

CBItem* CBSubTrack::mainParent()
{
    return getAlbum();
}

std::optional<QStringList> CBSubTrack::musicFiles() const
{
    const QString file = MusicFile();
    // Without a file the optional still holds a value, an empty list, so has_value() does not tell
    // whether there is a file.
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QVariant CBSubTrack::imageRepresentation() const
{
    const CBAlbum* album = getAlbum();
    // Without an album the result is an invalid QVariant, not an empty picture.
    return album ? album->valueForKey(QStringLiteral("imageRepresentation")) : QVariant();
}

// ---- XML ----

QString CBSubTrack::toXML(const QString& elementName) const
{
    QString xml;
    // An empty name leaves out the opening and the closing tag alike, so both tests must stay the
    // same.
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    xml += QStringLiteral("<type>subtrack</type>");
    xml += QStringLiteral("<title>%1</title>").arg(EscapedStrings::escapedXMLString(Title()));
    xml += CBLevelFamily::compactPeople(this);
    xml += QStringLiteral("<duration>%1</duration>").arg(secs());
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBSubTrack::exportXMLToString(QString& exportString) const
{
    CBMusicCollectible::exportXMLToString(exportString);
    // Its length is its own, not its parts': without these it reads back as 00:00.
    exportLengthElements(exportString);
    if (const QString file = LyricsFile(); !file.isEmpty())
        exportString += XMLExport::cdataElement(u"lyricsfile", file);
}

CBSubTrack* CBSubTrack::duplicate(CBSubTrack* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    // The cast gives null when the base made no copy or one of another class; people and values
    // are then not copied.
    auto* copy = dynamic_cast<CBSubTrack*>(CBMusicCollectible::duplicate(source, context));
    if (copy)
        CBLevelFamily::copyPeopleAndValues(source, copy, context);
    return copy;
}

CBMusicCollectible* CBSubTrack::parentLevel() const
{
    return Track();
}

CB_REGISTER_CLASS(CBSubTrack, CBMusicCollectible)
{
    using T = CBSubTrack;
    cls.addKey(QStringLiteral("getDisc"), &T::getDisc);
    // A sub-track keeps no album, disc or offset of its own: these take nothing.
    cls.addOperation(QStringLiteral("setAlbum"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("setDisc"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("setOffset:"), [](CBObject*, const QVariantList&) { return QVariant(); });

    CBLevelFamily::registerLevel<T>(cls);
}
