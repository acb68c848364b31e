/*
 * Makes a tag available by name to the generic object layer and writes it as text and XML. The
 * registration ties the merge operation to the Collectibles relationship, which also supplies the
 * use count in the description.
 */
#include "foundation/CBTag.h"

#include "foundation/CBMergeAdder.h"
#include "foundation/EscapedStrings.h"

CB_REGISTER_CLASS(CBTag, CBLookupItemMusic)
{
    using T = CBTag;
    CBAddMergeAdder(cls, QStringLiteral("addCollectibles:"), QStringLiteral("Collectibles"));
    cls.addKey(QStringLiteral("description"), &T::description);
    // The element text so far (nil for none) and the node name and flag; answers the text with
    // the tag element appended.
    cls.addOperation(QStringLiteral("exportXMLToString:nodeName:withDisplayElement:"),
                     [](CBObject* o, const QVariantList& a) {
                         // The argument list holds values, so the export appends to a local copy
                         // and the caller must take the returned text.
                         QString text = a.value(0).toString();
                         static_cast<T*>(o)->exportXMLToString(text, a.value(1).toString(), a.value(2).toBool());
                         return QVariant(text);
                     });
}

QString CBTag::description() const
{
    // One arg call fills all three places at once, so a "%2" inside a display name stays as it is.
    return QStringLiteral("%1 (%2) (Use Count: %3)")
        .arg(className(), DisplayName(), QString::number(objectsForKey(QStringLiteral("Collectibles")).size()));
}

void CBTag::exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const
{
    const QString name = EscapedStrings::elementTextAsTyped(DisplayName());
    exportString += QStringLiteral("<%1>").arg(nodeName);
    exportString += withDisplayElement ? QStringLiteral("<displayname>%1</displayname>").arg(name) : name;
    exportString += QStringLiteral("</%1>").arg(nodeName);
}
