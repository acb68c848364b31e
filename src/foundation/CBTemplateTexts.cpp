/*
 * Builds one XML block from a fixed table of labels, followed by the user fields' title from the
 * preferences. The table's order is the order of the output, and the separator after the third
 * entry depends on it.
 */
#include "foundation/CBTemplateTexts.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBUserDefaults.h"

#include <utility>

QString CBLocalizedTemplateTextXML(const QString& between, const QString& afterThird)
{
    static const std::pair<const char*, const char*> kTemplateTexts[] = {
        {"ttMusicDetails", "Music Details"}, {"ttProductDetails", "Product Details"}, {"ttPersonalDetails", "Personal Details"},
        {"ttDetails", "Details"},            {"ttCredits", "Credits"},                 {"ttMusicians", "Musicians"},
        {"ttImageLinkDetails", "Images"},    {"ttDisc", "Disc"},                       {"ttAlbum", "Album"},
        {"ttFirst", "First"},                {"ttPrev", "Previous"},                   {"ttUp", "Up"},
        {"ttNext", "Next"},                  {"ttLast", "Last"},
    };
    const QString field = QStringLiteral("<field id=\"%1\" label=\"%2\"/>");
    QString xml = QStringLiteral("<localizedtemplatetexts>");
    int position = 0;
    for (const auto& [id, label] : kTemplateTexts) {
        xml += field.arg(QLatin1String(id), QLatin1String(label));
        // The count rises before the comparison, so afterThird lands behind "ttPersonalDetails";
        // inserting a row above that one would move the special spacing.
        xml += ++position == 3 ? afterThird : between;
    }
    const QVariant title = CBUserDefaults::standardUserDefaults().objectForKey(kPreferencesUDFHeaderTitle);
    // Only an unset preference gives the default label; a stored title is user text and needs
    // escaping, unlike the fixed labels.
    xml += field.arg(QStringLiteral("ttUserDefined"),
                     title.isValid() ? EscapedStrings::escapedXMLString(title.toString()) : QStringLiteral("User Defined"));
    xml += between;
    return xml + QStringLiteral("</localizedtemplatetexts>");
}
