/*
 * Turns a stored link into text: XML for export, the kind and icon source of the file at its URL,
 * and a diagnostic line. One name table serves both directions between type number and type name.
 * The export asks the virtual TypeIDString for the name, so a subclass with its own names changes
 * the XML too.
 */
#include "foundation/CBLink.h"

#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <array>

CB_REGISTER_CLASS(CBLink, CBItem)
{
    using T = CBLink;
    cls.addKey(QStringLiteral("TypeIDString"), &T::TypeIDString);
    cls.addKey(QStringLiteral("Type"), &T::Type);
    cls.addKey(QStringLiteral("Icon"), &T::Icon);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addOperation(QStringLiteral("updateSortName"), &T::updateSortName);
    // The export text so far and the local flag; answers the text with the link element appended.
    cls.addOperation(QStringLiteral("exportXMLToString:isLocal:"), [](CBObject* o, const QVariantList& a) {
        // A missing argument reads as empty text or false. The method appends to this local copy,
        // so the result has to be returned.
        QString text = a.value(0).toString();
        static_cast<const T*>(o)->exportXMLToString(text, a.value(1).toBool());
        return QVariant(text);
    });
}

namespace {

// The link types by number.
const std::array<const char*, 10> kTypeNames = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                                                "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};

} // namespace

int CBLink::TypeIDFromString(const QString& name)
{
    // The array index is the type number, so reordering kTypeNames would change what existing
    // numbers mean.
    for (int typeID = 0; typeID < int(kTypeNames.size()); ++typeID) {
        if (name == QLatin1String(kTypeNames[typeID]))
            return typeID;
    }
    return 0;
}

QString CBLink::TypeIDString() const
{
    // An unset type counts as 0, and the range check keeps numbers such as -1 or 10 from indexing
    // outside the table.
    const int type = TypeID().value_or(0);
    return QString::fromLatin1(type >= 0 && type < int(kTypeNames.size()) ? kTypeNames[type] : kTypeNames[0]);
}

void CBLink::exportXMLToString(QString& exportString, bool isLocal) const
{
    const auto escapedXMLString = EscapedStrings::elementTextAsTyped;
    const QString description = Description();
    // Both values go into one arg call, so a "%2" typed in the description stays as text instead
    // of being replaced by the URL.
    exportString += QStringLiteral("<link><description>%1</description><url>%2</url>")
                        .arg(description.isEmpty() ? QStringLiteral("No Description") : escapedXMLString(description),
                             escapedXMLString(URL()));
    const QString type = TypeIDString();
    // Type 2 exports as "Movie" when local but as "URL" otherwise.
    if (isLocal)
        exportString += QStringLiteral("<urltype>%1</urltype>").arg(escapedXMLString(type));
    else
        exportString += type == u"Trailer URL" ? QStringLiteral("<urltype>Trailer URL</urltype>")
                                               : QStringLiteral("<urltype>URL</urltype>");
    exportString += QStringLiteral("</link>");
}

QString CBLink::Type() const
{
    const QString url = URL();
    if (url.isEmpty())
        return QStringLiteral("");
    const QString kind = CBString::humanReadableFiletype(url);
    // Only a null answer falls through to the file check; an empty but non-null one is returned as
    // it is.
    if (!kind.isNull())
        return kind;
    // The helper has no name for a file of unknown kind; such a file is there all the same.
    const QFileInfo file(url);
    if (file.exists())
        return QMimeDatabase().mimeTypeForFile(file).comment();
    return QStringLiteral("File not exists");
}

std::optional<QString> CBLink::Icon() const
{
    const QString url = URL();
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

QString CBLink::description() const
{
    return QStringLiteral("%1 (%2) %3").arg(className(), URL(), Description());
}
