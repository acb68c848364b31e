#include "foundation/CBLink.h"

#include "foundation/EscapedStrings.h"

#include <array>

CB_STORED_DEFINE(CBLink)
CB_REGISTER_CLASS(CBLink, CBItem)
{
    cls.addKey(QStringLiteral("TypeIDString"), &CBLink::TypeIDString);
}

namespace {

// The link types by number.
const std::array<const char*, 10> kTypeNames = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                                                "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};

} // namespace

int CBLink::TypeIDFromString(const QString& name)
{
    for (int typeID = 0; typeID < int(kTypeNames.size()); ++typeID) {
        if (name == QLatin1String(kTypeNames[typeID]))
            return typeID;
    }
    return 0;
}

QString CBLink::TypeIDString() const
{
    const int type = TypeID().value_or(0);
    return QString::fromLatin1(type >= 0 && type < int(kTypeNames.size()) ? kTypeNames[type] : kTypeNames[0]);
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
