#include "formats/CBXMLCollectionFrame.h"

#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBUserDefaults.h"

#include <utility>

namespace {

QString collectionFrameBaseTag()
{
    const CBProduct* product = CBProduct::current();
    return product ? product->baseXMLTag() : QStringLiteral("music");
}

} // namespace

namespace CBXMLCollectionFrame {

QString localizedTemplateTextXML()
{
    static const std::pair<const char*, const char*> kTemplateTexts[] = {
        {"ttMusicDetails", "Music Details"}, {"ttProductDetails", "Product Details"}, {"ttPersonalDetails", "Personal Details"},
        {"ttDetails", "Details"},            {"ttCredits", "Credits"},                 {"ttMusicians", "Musicians"},
        {"ttImageLinkDetails", "Images"},    {"ttDisc", "Disc"},                       {"ttAlbum", "Album"},
        {"ttFirst", "First"},                {"ttPrev", "Previous"},                   {"ttUp", "Up"},
        {"ttNext", "Next"},                  {"ttLast", "Last"},
    };
    const QString field = QStringLiteral("<field id=\"%1\" label=\"%2\"/>");
    const QString blanks = QStringLiteral("    ");
    QString xml = QStringLiteral("<localizedtemplatetexts>");
    int position = 0;
    for (const auto& [id, label] : kTemplateTexts) {
        xml += field.arg(QLatin1String(id), QLatin1String(label));
        xml += ++position == 3 ? QStringLiteral("\t") : blanks;
    }
    const QVariant title = CBUserDefaults::standardUserDefaults().objectForKey(kPreferencesUDFHeaderTitle);
    xml += field.arg(QStringLiteral("ttUserDefined"),
                     title.isValid() ? EscapedStrings::escapedXMLString(title.toString()) : QStringLiteral("User Defined"));
    xml += blanks;
    xml += QStringLiteral("</localizedtemplatetexts>");
    return xml;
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
    return QStringLiteral("<%1info creationdate=\"%2\">").arg(tag, creationDateText(creation)) + localizedTemplateTextXML()
           + metadataXML() + QStringLiteral("<%1list>").arg(tag);
}

QString tail()
{
    const QString tag = collectionFrameBaseTag();
    return QStringLiteral("</%1list></%1info>").arg(tag);
}

} // namespace CBXMLCollectionFrame
