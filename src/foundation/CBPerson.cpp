/*
 * Gives a person its names, sort texts, picture paths and XML, while the stored values sit on the
 * companion and are reached by key. Editing runs in two directions: generateFieldsFromDisplayName
 * splits the display name into article, first and last name and then rebuilds the sort name, and
 * generateDisplayNameFromFields joins the parts again. The derived texts are worked out at each
 * call from the companion and two user preferences, one for display and one for sorting.
 * updateSortName reads the parts as they stand, so it has to run after they are set.
 */
#include "foundation/CBPerson.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBNameParts.h"
#include "foundation/CBPersonDelegate.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "platform/CBUserDefaults.h"

namespace {

// Each constant serves both as a key registered for CBPerson and as the attribute asked of the
// companion, so its text must equal the attribute name declared in CBPersonDelegate.
const QString kDisplayName = QStringLiteral("DisplayName");
const QString kThe = QStringLiteral("The");
const QString kFirstName = QStringLiteral("FirstName");
const QString kLastName = QStringLiteral("LastName");
const QString kSortName = QStringLiteral("SortName");
const QString kImage = QStringLiteral("Image");
const QString kTemplateImage = QStringLiteral("TemplateImage");
const QString kImageUrl = QStringLiteral("ImageUrl");
const QString kURL = QStringLiteral("URL");

using XMLExport::element;

// Just the value 1 turns it on. It is read at each call, so a changed preference counts from the
// next call.
bool showsLastNameFirst()
{
    return CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShowLastFirstName) == 1;
}

// Turns null into a non-null empty text, so updateSortName passes on "" rather than null when
// there is no name at all.
QString orEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

CB_REGISTER_CLASS(CBPerson, CBItem)
{
    using T = CBPerson;
    cls.addKey(kDisplayName, &T::DisplayName, &T::setDisplayName);
    cls.addKey(kThe, &T::The, &T::setThe);
    cls.addKey(kFirstName, &T::FirstName, &T::setFirstName);
    cls.addKey(kLastName, &T::LastName, &T::setLastName);
    cls.addKey(kSortName, &T::SortName, &T::setSortName);
    cls.addKey(kImage, &T::Image, &T::setImage);
    cls.addKey(kTemplateImage, &T::TemplateImage, &T::setTemplateImage);
    cls.addKey(kImageUrl, &T::ImageUrl, &T::setImageUrl);
    cls.addKey(kURL, &T::URL, &T::setURL);
    cls.addKey(QStringLiteral("DisplayNameOrFirstLastName"), &T::DisplayNameOrFirstLastName, &T::setDisplayNameOrFirstLastName);
    cls.addKey(QStringLiteral("theSortName"), &T::theSortName);
    cls.addKey(QStringLiteral("sortString"), &T::sortString);
    cls.addKey(QStringLiteral("LastFirstName"), &T::LastFirstName);
    cls.addKey(QStringLiteral("LastNameOrDisplayNameIfEmpty"), &T::LastNameOrDisplayNameIfEmpty);
    cls.addKey(QStringLiteral("LastNameOrSortNameIfEmpty"), &T::LastNameOrSortNameIfEmpty);
    cls.addKey(QStringLiteral("folderFirstLetter"), &T::folderFirstLetter);
    cls.addKey(QStringLiteral("ImageProcessedPath"), &T::ImageProcessedPath);
    cls.addKey(QStringLiteral("TemplateImageProcessedPath"), &T::TemplateImageProcessedPath);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("used"), &T::used);
    cls.addOperation(QStringLiteral("updateSortName"), &T::updateSortName);
    cls.addOperation(QStringLiteral("generateFieldsFromDisplayName"), &T::generateFieldsFromDisplayName);
    cls.addOperation(QStringLiteral("generateDisplayNameFromFields"), &T::generateDisplayNameFromFields);
    cls.addOperation(QStringLiteral("editLookupKeys"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
    cls.addOperation(QStringLiteral("editLookupColumns"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
}

// --- Companion ------------------------------------------------------------------------------

void CBPerson::awakeFromInsert()
{
    CBItem::awakeFromInsert();
    ensureDelegate();
}

CBPersonDelegate* CBPerson::ensureDelegate()
{
    // The cast yields null when there is no companion or it is of another class.
    return dynamic_cast<CBPersonDelegate*>(CBNameParts::ensureCompanion(this));
}

QString CBPerson::DisplayName() const { return companionValue(kDisplayName); }
void CBPerson::setDisplayName(const QString& value) { setCompanionValue(kDisplayName, value); }
QString CBPerson::The() const { return companionValue(kThe); }
void CBPerson::setThe(const QString& value) { setCompanionValue(kThe, value); }
QString CBPerson::FirstName() const { return companionValue(kFirstName); }
void CBPerson::setFirstName(const QString& value) { setCompanionValue(kFirstName, value); }
QString CBPerson::LastName() const { return companionValue(kLastName); }
void CBPerson::setLastName(const QString& value) { setCompanionValue(kLastName, value); }
QString CBPerson::SortName() const { return companionValue(kSortName); }
void CBPerson::setSortName(const QString& value) { setCompanionValue(kSortName, value); }
QString CBPerson::Image() const { return companionValue(kImage); }
void CBPerson::setImage(const QString& value) { setCompanionValue(kImage, value); }
QString CBPerson::TemplateImage() const { return companionValue(kTemplateImage); }
void CBPerson::setTemplateImage(const QString& value) { setCompanionValue(kTemplateImage, value); }
QString CBPerson::ImageUrl() const { return companionValue(kImageUrl); }
void CBPerson::setImageUrl(const QString& value) { setCompanionValue(kImageUrl, value); }
QString CBPerson::URL() const { return companionValue(kURL); }
void CBPerson::setURL(const QString& value) { setCompanionValue(kURL, value); }

// --- Names ----------------------------------------------------------------------------------

QString CBPerson::theSortName() const
{
    const QString sort = SortName();
    return sort.isEmpty() ? DisplayName() : sort;
}

QString CBPerson::sortString() const
{
    if (CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesSortOnPersonDisplayName))
        return DisplayName();
    return theSortName();
}

QString CBPerson::LastFirstName() const
{
    const QString last = LastName();
    const QString first = FirstName();
    // Both parts are needed: "Marrows" without a first name shows as its DisplayName. The
    // two-argument arg fills both places in one pass, so a "%2" inside a last name stays text.
    if (!last.isEmpty() && !first.isEmpty())
        return QStringLiteral("%1, %2").arg(last, first);
    return DisplayName();
}

QString CBPerson::DisplayNameOrFirstLastName() const
{
    return showsLastNameFirst() ? LastFirstName() : DisplayName();
}

void CBPerson::setDisplayNameOrFirstLastName(const QString& text)
{
    if (showsLastNameFirst()) {
        // Splits on comma plus space: "Marrow, Ann" gives "Marrow" and "Ann", while "Marrow,Ann"
        // stays one part and goes to DisplayName below.
        const QStringList parts = text.split(QStringLiteral(", "));
        if (parts.size() >= 2) {
            setLastName(parts.at(0));
            setFirstName(parts.at(1));
            return;
        }
    }
    setDisplayName(text);
}

QString CBPerson::LastNameOrDisplayNameIfEmpty() const
{
    const QString last = LastName();
    // Tests for null, not emptiness: a last name of "" is returned as it is, without the fallback.
    return last.isNull() ? DisplayNameOrFirstLastName() : last;
}

QString CBPerson::LastNameOrSortNameIfEmpty() const
{
    const QString last = LastName();
    return last.isNull() ? SortName() : last;
}

QString CBPerson::folderFirstLetter() const
{
    // Follows the display preference: for first name "Ann", last name "Marrow" and display name
    // "Ann Marrow" the letter comes from "Marrow" when last names go first, else from "Ann".
    return CBString::getFirstLetter(DisplayNameOrFirstLastName());
}

// The first case that fits wins and overwrites the sort name that was there. Last name "Marrows"
// and article "The" give "Marrows, The". With all three parts set the article is left out: "The",
// "Velvet" and "Marrows" give "Marrows, Velvet". With none set the display name is used.
void CBPerson::updateSortName()
{
    const QString first = FirstName();
    const QString last = LastName();
    const QString the = The();
    const QString pair = QStringLiteral("%1, %2");
    if (!last.isEmpty() && !first.isEmpty())
        setSortName(pair.arg(last, first));
    else if (!last.isEmpty() && !the.isEmpty())
        setSortName(pair.arg(last, the));
    else if (!first.isEmpty() && !the.isEmpty())
        setSortName(pair.arg(first, the));
    else if (!last.isEmpty())
        setSortName(last);
    else if (!first.isEmpty())
        setSortName(first);
    else
        setSortName(orEmpty(DisplayName()));
}

// Sets all three parts on either path, so that none is left over from an earlier name. An empty
// display name gives empty parts, and updateSortName then ends in its last case.
void CBPerson::generateFieldsFromDisplayName()
{
    const QString name = DisplayName().trimmed();
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    // A comma means last name first, and is tested before the articles, so none is split off here.
    // The first comma decides: "Marrow, Ann, Jr." gives last name "Marrow" and first name "Ann,
    // Jr.".
    if (comma >= 0) {
        setLastName(name.left(comma).trimmed());
        setFirstName(name.mid(comma + 1).trimmed());
        setThe(QStringLiteral(""));
        updateSortName();
        return;
    }
    // The article comes off before the space is sought; otherwise "The Marrows" would become first
    // name "The" and last name "Marrows".
    const CBNameParts::Article article = CBNameParts::splitArticle(name, CBString::titleSortArticles());
    const QString rest = article.found ? article.rest : name;
    if (article.found)
        CBDebugLog(QStringLiteral("Found the: '%1' remaining: '%2'").arg(article.article, article.rest));
    // Everything after the first space is last name: "Ann Mary Marrow" gives "Ann" and "Mary
    // Marrow".
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        setFirstName(rest.left(space).trimmed());
        setLastName(rest.mid(space + 1).trimmed());
    } else {
        // A single word counts as a last name: "The Marrows" ends as article "The", last name
        // "Marrows" and sort name "Marrows, The".
        setLastName(rest);
        setFirstName(QStringLiteral(""));
    }
    // Set before updateSortName, which reads the article back.
    setThe(article.found ? article.article : QString());
    updateSortName();
}

void CBPerson::generateDisplayNameFromFields()
{
    // Skipping empty parts avoids double spaces: "The", "" and "Marrows" give "The Marrows". When
    // all are empty the display name stays as it was. SortName is not touched.
    QStringList parts;
    for (const QString& part : {The(), FirstName(), LastName()})
        if (!part.isEmpty())
            parts.append(part);
    if (!parts.isEmpty())
        setDisplayName(parts.join(QLatin1Char(' ')));
}

QString CBPerson::description() const
{
    return QStringLiteral("%1 (%2)").arg(className(), DisplayName());
}

QStringList CBPerson::editLookupColumns()
{
    // Titles pair by position with the first nine keys of editLookupKeys, "ID" with UniqueID for
    // instance, so a change of order must be made in both lists.
    return {QStringLiteral("Sort Name"), QStringLiteral("Display Name"), QStringLiteral("First Name"),
            QStringLiteral("Last Name"), QStringLiteral("The"),          QStringLiteral("URL"),
            QStringLiteral("Used"),      QStringLiteral("ID"),           QStringLiteral("Image URL")};
}

QStringList CBPerson::editLookupKeys()
{
    // ImageUrl twice: once as the ninth column's binding, once among the edited keys.
    return {kSortName, kDisplayName, kFirstName, kLastName, kThe, kURL, QStringLiteral("used"),
            QStringLiteral("UniqueID"), kImageUrl, kImage, kTemplateImage, kImageUrl,
            QStringLiteral("ImageProcessedPath"), QStringLiteral("TemplateImageProcessedPath")};
}

// --- XML ------------------------------------------------------------------------------------

QString CBPerson::toXML(const QString& elementName) const
{
    // An empty element name leaves out the enclosing tags, which lets the inherited part be nested
    // below. The name goes in unescaped, so it must be a valid tag.
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    xml += CBItem::toXML(QString());
    const QString displayName = DisplayName();
    if (!displayName.isEmpty())
        xml += element(u"displayname", displayName);
    // theSortName falls back on DisplayName, so a person with just a display name still gets a
    // sortname element.
    const QString sortName = theSortName();
    if (!sortName.isEmpty())
        xml += element(u"sortname", sortName);
    if (!Image().isEmpty())
        xml += element(u"image", ImageProcessedPath());
    if (!TemplateImage().isEmpty())
        xml += element(u"templateimage", TemplateImageProcessedPath());
    const QString imageUrl = ImageUrl();
    if (!imageUrl.isEmpty())
        xml += element(u"imageurl", imageUrl);
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBPerson::exportXMLToString(QString& exportString, const QString& nodeName) const
{
    // The three-argument form is virtual, so a subclass that overrides it changes the outcome here
    // too.
    exportXMLToString(exportString, nodeName, true);
}

void CBPerson::exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const
{
    exportString += QStringLiteral("<%1>").arg(nodeName);
    // Unlike in toXML, displayname and sortname are passed on even when empty, and an unset
    // template image still gets an empty element. Without the display elements the node holds the
    // display name directly as its text.
    if (withDisplayElement) {
        exportString += element(u"displayname", DisplayName());
        exportString += element(u"sortname", theSortName());
        // The article apart: read back without it, "The Marrows" would sort as "Marrows".
        for (const auto& [tag, value] : {std::pair{QStringLiteral("firstname"), FirstName()},
                                         std::pair{QStringLiteral("lastname"), LastName()},
                                         std::pair{QStringLiteral("the"), The()},
                                         std::pair{QStringLiteral("url"), URL()}})
            if (!value.isEmpty())
                exportString += element(tag, value);
        if (!Image().isEmpty())
            exportString += element(u"image", ImageProcessedPath());
        if (!TemplateImage().isEmpty())
            exportString += element(u"templateimage", TemplateImageProcessedPath());
        else
            exportString += QStringLiteral("<templateimage></templateimage>");
        const QString imageUrl = ImageUrl();
        if (!imageUrl.isEmpty())
            exportString += element(u"imageurl", imageUrl);
    } else {
        exportString += EscapedStrings::elementTextAsTyped(DisplayName());
    }
    exportString += QStringLiteral("</%1>").arg(nodeName);
}

// --- Images ---------------------------------------------------------------------------------

QString CBPerson::ImageProcessedPath() const
{
    return CBImageStorage::imagePathOrFolderIcon(Image());
}

QString CBPerson::TemplateImageProcessedPath() const
{
    return CBImageStorage::processedPath(TemplateImage());
}

QVariant CBPerson::defaultItemSmallIcon() const
{
    return QVariant(ImageProcessedPath());
}
