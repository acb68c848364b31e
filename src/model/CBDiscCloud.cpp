// The disc's cloud form, which the album's cloud item carries.

#include "model/CBCloudForms.h"
#include "model/CBRoles.h"
#include "model/CBStorageDevice.h"
#include "model/CBTrack.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/EscapedStrings.h"

// Appends to the caller's string without clearing it, so the album can collect several discs in
// one text. Only the disc's own artists and composers are sent, not those inherited from the
// album.
void CBDisc::exportConnectXMLToString(QString& xml)
{
    using EscapedStrings::cdataEscapedXMLString;
    using EscapedStrings::escapedXMLString;
    // Numbering first: each track sends its running number as its position.
    const QList<CBTrack*> tracks = allDiscTracks();

    xml += QStringLiteral("<disc>");
    xml += QStringLiteral("<hash>%1</hash>").arg(escapedXMLString(ConnectHash()));
    // The empty test is needed beside checkedTAVDiscID, which turns null and "-999" into "0" but
    // passes an empty, non-null text through.
    const QString id = TAVDiscID().isEmpty() ? QStringLiteral("0") : checkedTAVDiscID();
    xml += QStringLiteral("<bpdiscid>%1</bpdiscid>").arg(escapedXMLString(id));
    xml += QStringLiteral("<index>%1</index>").arg(discIndex());
    // Counts tracks under headers too, which matches the track elements written below.
    xml += QStringLiteral("<nrtracks>%1</nrtracks>").arg(tracksCount().toInt());
    xml += QStringLiteral("<length>%1:%2</length>").arg(LengthMins(), LengthSecs());
    xml += QStringLiteral("<lengthsecs>%1</lengthsecs>").arg(LengthSecs().toInt());
    xml += QStringLiteral("<title>%1</title>").arg(cdataEscapedXMLString(Title()));
    CBCloudForms::appendShortRoles(xml, Artists(), QStringLiteral("artists"), QStringLiteral("artist"));
    CBCloudForms::appendShortRoles(xml, Composers(), QStringLiteral("composers"), QStringLiteral("composer"));
    xml += QStringLiteral("<tracks>");
    for (CBTrack* track : tracks)
        track->exportConnectXMLToString(xml);
    xml += QStringLiteral("</tracks>");
    // Rank, storage device and slot are left out entirely when absent, whereas the elements above
    // are written even when their value is empty.
    if (const std::optional<int> rank = Rank())
        xml += QStringLiteral("<rank>%1</rank>").arg(*rank);
    if (const CBStorageDevice* device = StorageDevice())
        xml += device->toXML(QStringLiteral("storagedevice"));
    if (const CBLookupItemMusic* slot = Slot())
        xml += QStringLiteral("<storageslot>%1</storageslot>").arg(cdataEscapedXMLString(slot->DisplayName()));
    xml += QStringLiteral("</disc>");
}
