#include "foundation/CBLink.h"

#include "foundation/EscapedStrings.h"

#include <iterator>

CB_STORED_DEFINE(CBLink)
CB_REGISTER_CLASS(CBLink, CBItem)
{
    cls.addKey(QStringLiteral("TypeIDString"), &CBLink::TypeIDString);
}

QString CBLink::TypeIDString() const
{
    static const char* const names[] = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                                        "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};
    const int type = TypeID().value_or(0);
    return QString::fromLatin1(type >= 0 && type < int(std::size(names)) ? names[type] : names[0]);
}

void CBLink::exportXMLToString(QString& exportString, bool isLocal) const
{
    using EscapedStrings::escapedXMLString;
    const QString description = Description();
    exportString += QStringLiteral("<link><description>%1</description><url>%2</url>")
                        .arg(description.isEmpty() ? QStringLiteral("No Description") : escapedXMLString(description),
                             escapedXMLString(URL()));
    const QString type = TypeIDString();
    if (isLocal)
        exportString += QStringLiteral("<urltype>%1</urltype>").arg(escapedXMLString(type));
    else
        exportString += type == u"Trailer URL" ? QStringLiteral("<urltype>Trailer URL</urltype>")
                                               : QStringLiteral("<urltype>URL</urltype>");
    exportString += QStringLiteral("</link>");
}
