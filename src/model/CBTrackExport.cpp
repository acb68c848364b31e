// A track's collection-file element, phone-export element and copy.

#include "model/CBTrack.h"

#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBLevelFamily.h"
#include "model/CBSubTrack.h"
#include "store/CBManagedObjectContext.h"

void CBTrack::exportXMLToString(QString& xml) const
{
    CBMusicCollectible::exportXMLToString(xml);
    exportLengthElements(xml);
    // Written by rank because parseDetails() numbers sub-tracks in the order it meets them; any
    // other order here would change their ranks on reading back.
    exportDetails(xml, CBLevelFamily::byRank(SubTracks()));
    if (const QString file = LyricsFile(); !file.isEmpty())
        xml += XMLExport::cdataElement(u"lyricsfile", file);
}

QString CBTrack::toXML(const QString& elementName) const
{
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    xml += QStringLiteral("<type>track</type>");
    xml += QStringLiteral("<title>%1</title>").arg(EscapedStrings::escapedXMLString(Title()));
    // tracksCount() answers with text, "1" for a track, and is turned into a number here.
    xml += QStringLiteral("<nrtracks>%1</nrtracks>").arg(tracksCount().toInt());
    xml += QStringLiteral("<position>%1</position>").arg(Position().value_or(0));
    xml += CBLevelFamily::compactPeople(this);
    // A track without sub-tracks gets no "<tracks>" element at all, rather than an empty one.
    if (const QList<CBSubTrack*> parts = CBLevelFamily::byRank(SubTracks()); !parts.isEmpty()) {
        xml += QStringLiteral("<tracks>");
        // Parts are wrapped in "track" elements too; only their "<type>subtrack</type>" tells them
        // from real tracks.
        for (const CBSubTrack* part : parts)
            xml += part->toXML(QStringLiteral("track"));
        xml += QStringLiteral("</tracks>");
    }
    xml += QStringLiteral("<duration>%1</duration>").arg(secs());
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

CBTrack* CBTrack::duplicate(CBTrack* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    auto* copy = dynamic_cast<CBTrack*>(CBMusicCollectible::duplicate(source, context));
    if (!copy)
        return nullptr;
    copy->setOffset(source->Offset());
    // The sub-tracks are copied by a step handed to the shared copy code. Each goes through
    // CBSubTrack::duplicate, so the copy owns new parts and does not share the source's. A part
    // that cannot be copied is left out and the others still follow.
    CBLevelFamily::copyPeopleAndValues(source, copy, context, [source, copy, context] {
        for (CBSubTrack* part : source->SubTracks())
            if (CBSubTrack* partCopy = CBSubTrack::duplicate(part, context))
                copy->addSubTracksObject(partCopy);
    });
    return copy;
}

void CBTrack::registerExport(CBClass& cls)
{
    registerCopy<CBTrack>(cls);
}
