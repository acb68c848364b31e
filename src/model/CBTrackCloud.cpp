// The track's cloud form, inside its disc's.

#include "model/CBCloudForms.h"
#include "model/CBRoles.h"
#include "model/CBTrack.h"

#include "foundation/EscapedStrings.h"

void CBTrack::exportConnectXMLToString(QString& xml)
{
    using EscapedStrings::escapedXMLString;
    // The hash is made once, from what the track is now; later edits do not change it.
    autoSetUniqueID();
    xml += QStringLiteral("<track>");
    xml += QStringLiteral("<hash>%1</hash>").arg(escapedXMLString(ConnectHash()));
    if (const QString title = Title(); !title.isEmpty())
        xml += QStringLiteral("<title>%1</title>").arg(escapedXMLString(title));
    // The running number the disc has just given, not the stored Position.
    xml += QStringLiteral("<position>%1</position>").arg(Index().value_or(0));
    CBCloudForms::appendShortRoles(xml, Artists(), QStringLiteral("artists"), QStringLiteral("artist"));
    xml += QStringLiteral("<length>%1</length>").arg(secs());
    xml += QStringLiteral("</track>");
}
