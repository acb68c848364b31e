/*
 * Builds the opening and closing text of the collection file, with the product's base tag as the
 * prefix of the root and list tags.
 */
#include "formats/CBXMLCollectionFrame.h"

#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/CBTemplateTexts.h"

namespace {

QString collectionFrameBaseTag()
{
    const CBProduct* product = CBProduct::current();
    // Without a current product the tags fall back to "music", giving "musicinfo" and "musiclist".
    return product ? product->baseXMLTag() : QStringLiteral("music");
}

} // namespace

namespace CBXMLCollectionFrame {

QString localizedTemplateTextXML()
{
    return CBLocalizedTemplateTextXML(QStringLiteral("    "), QStringLiteral("\t"));
}

QString metadataXML()
{
    return CBMetadataRegistry::fieldMetadataXML(CBProduct::currentRegistry(), collectionFrameBaseTag(),
                                                QStringLiteral("    "));
}

QString creationDateText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("dd'-'MM'-'yyyy' 'HH':'mm':'ss"));
}

QString head(const QDateTime& creation)
{
    const QString tag = collectionFrameBaseTag();
    // Only the first literal goes through arg(), so a "%1" within the template texts or metadata
    // stays as it is.
    return QStringLiteral("<%1info creationdate=\"%2\">").arg(tag, creationDateText(creation)) + localizedTemplateTextXML()
           + metadataXML() + QStringLiteral("<%1list>").arg(tag);
}

QString tail()
{
    const QString tag = collectionFrameBaseTag();
    // Closes the list before the root, the reverse of head(), and with the same tag.
    return QStringLiteral("</%1list></%1info>").arg(tag);
}

} // namespace CBXMLCollectionFrame
