/*
 * Gives a box set its key-value access, its cover images, its pick-list columns and its XML form.
 * loadTransients copies the names of the related store and condition into strings that the keys,
 * the observed paths and the edit columns share. exportXMLToString and parseBoxset are
 * counterparts: element names and nesting must stay in step between them, although parseBoxset
 * does not set the display name. While parsing, a null text means there is nothing to set, which
 * is why the helpers keep null apart from empty. Covers are exported as file addresses but come
 * back as bare file names, which CBImageStorage turns into paths when an image is wanted.
 */
#include "model/CBBoxset.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBTAvUtils.h"
#include "foundation/XMLExport.h"
#include "model/CBImageSearchInputs.h"
#include "model/CBLookupItemBoxset.h"

#include <QImage>
#include <QUrl>
#include <libxml/tree.h>

namespace {

// Registration, observing and the edit keys all use these two constants, so the key is spelled the
// same way in each.
const QString kStoreString = QStringLiteral("storeString");
const QString kConditionString = QStringLiteral("conditionString");
const QString kBreak = QStringLiteral("<br>");

// The file name a cover element names. File addresses are percent-decoded first, so a name with a
// space or an accent comes back as it was written.
QString coverFileName(const QString& text)
{
    // Only text starting with "file:" is decoded; in a plain path a "%20" is taken as part of the
    // name. Trailing slashes go first, so "covers/front.jpg/" gives "front.jpg", and a lone "/" is
    // returned as it is.
    QString path = text;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl::fromPercentEncoding(path.toUtf8());
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

// When a path matches several nodes the last one wins; callers must expect null when none matches.
xmlNode* lastNode(xmlNode* element, const QString& path)
{
    const QList<xmlNode*> nodes = CBItem::nodesForXPath(element, path);
    return nodes.isEmpty() ? nullptr : nodes.last();
}

// The text of the last node on the path, as written (no entity decoding); null without one.
QString rawText(xmlNode* element, const QString& path)
{
    xmlNode* node = lastNode(element, path);
    if (!node)
        return {};
    // libxml2 hands over an allocated copy, which has to be released with xmlFree once QString has
    // taken its own. A node without content gives an empty text rather than null, so callers can
    // still tell it from a missing node.
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QStringLiteral("");
    xmlFree(content);
    return text;
}

// The text with entities decoded; null without a node.
QString decodedText(xmlNode* element, const QString& path)
{
    return CBItem::stringFromXMLNode(lastNode(element, path));
}

// A price: the plain number the export writes beside the formatted one, else the formatted one.
// The formatted one alone loses value: "$1,234.50" reads as 1.234.
std::optional<double> priceFrom(xmlNode* element, const QString& name)
{
    // For "purchaseprice" this looks at "purchasepricefloat" first: with 1234.5 there, the
    // formatted "$1,234.50" is not read. A missing or blank plain number falls back to the
    // formatted one, and nullopt is returned when that element is missing too.
    const QString plain = rawText(element, name + QStringLiteral("float"));
    const QString text = plain.trimmed().isEmpty() ? rawText(element, name) : plain;
    if (text.isNull())
        return std::nullopt;
    return CBTAvUtils::parseCurrency(text);
}

// A file that cannot be read and bytes that QImage cannot decode both end as a null image, so
// callers have one case to check.
QImage imageAt(const QString& path)
{
    const std::optional<QByteArray> data = CBImageStorage::readImageFile(path, CBImageStorage::ImageCheck::AnyData);
    return data ? QImage::fromData(*data) : QImage();
}

// A QVariant holding a null QImage still counts as valid, so a missing image is turned into an
// invalid variant for readers of the key.
QVariant imageVariant(const QImage& image)
{
    return image.isNull() ? QVariant() : QVariant(image);
}

} // namespace

CB_REGISTER_CLASS(CBBoxset, CBLookupItemMusic)
{
    using T = CBBoxset;
    // The cast is unchecked: it relies on these accessors being called for objects of this class
    // only.
    auto box = [](const CBObject* o) { return static_cast<const T*>(o); };
    cls.addKey(kStoreString, &T::storeString, &T::setStoreString);
    cls.addKey(kConditionString, &T::conditionString, &T::setConditionString);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("frontCoverImageLocation"), &T::frontCoverImageLocation);
    cls.addKey(QStringLiteral("backCoverImageLocation"), &T::backCoverImageLocation);
    // The covers go through lambdas instead of plain member pointers so that imageVariant can turn
    // a null image into no value.
    cls.addKey(QStringLiteral("frontCoverImage"), [box](const CBObject* o) { return imageVariant(box(o)->frontCoverImage()); });
    cls.addKey(QStringLiteral("backCoverImage"), [box](const CBObject* o) { return imageVariant(box(o)->backCoverImage()); });
    cls.addOperation(QStringLiteral("editLookupKeys"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
    cls.addOperation(QStringLiteral("editLookupColumns"),
                     [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
    // The text so far (nil for none); answers it with the box set element appended.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [box](CBObject* o, const QVariantList& a) {
        // The export appends to a local copy of the argument, so the caller has to take the
        // returned text. A missing argument reads as an empty string.
        QString text = a.value(0).toString();
        box(o)->exportXMLToString(text);
        return QVariant(text);
    });
    cls.addOperation(QStringLiteral("parseBoxset:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->parseBoxset(CBItem::xmlNodeFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("getImageKeywords"), &T::getImageKeywords);
    cls.addOperation(QStringLiteral("getNotificationParams"), &T::getNotificationParams);
}

// --- Transients -----------------------------------------------------------------------------

void CBBoxset::loadTransients()
{
    // The strings are copies of the display names as they are now, null where no store or
    // condition is set. Nothing in this method follows a later rename.
    CBLookupItemMusic::loadTransients();
    const CBLookupItemBoxset* store = Store();
    const CBLookupItemBoxset* condition = Condition();
    setStoreString(store ? store->DisplayName() : QString());
    setConditionString(condition ? condition->DisplayName() : QString());
}

void CBBoxset::unloadTransients()
{
    CBLookupItemMusic::unloadTransients();
    setStoreString(QString());
    setConditionString(QString());
}

// These are the copied strings, not the Store and Condition relationships, so a change is seen
// when loadTransients or a setter writes the string.
QStringList CBBoxset::keyPathsNeedsObserving() const
{
    return {kStoreString, kConditionString};
}

// --- Pick-list manager ----------------------------------------------------------------------

QString CBBoxset::description() const
{
    return QStringLiteral("%1 (%2) (Albums: %3)")
        .arg(className(), DisplayName(), QString::number(objectsForKey(QStringLiteral("Albums")).size()));
}

// Titles pair with editLookupKeys by position, for example "Barcode" with UPC and "ID" with
// UniqueID. A column has to be added, moved or removed in both lists at the same place.
QStringList CBBoxset::editLookupColumns()
{
    return {QStringLiteral("Sort Name"),     QStringLiteral("Display Name"),   QStringLiteral("Name"),
            QStringLiteral("The"),           QStringLiteral("Front Cover"),    QStringLiteral("Back Cover"),
            QStringLiteral("Barcode"),       QStringLiteral("Notes"),          QStringLiteral("Release Day"),
            QStringLiteral("Release Month"), QStringLiteral("Release Year"),   QStringLiteral("Purchase Day"),
            QStringLiteral("Purchase Month"), QStringLiteral("Purchase Year"), QStringLiteral("Purchase Price"),
            QStringLiteral("Current Value"), QStringLiteral("Store"),          QStringLiteral("Condition"),
            QStringLiteral("Used"),          QStringLiteral("ID")};
}

// The first twenty keys follow the column titles in order; Image and TemplateImage come after them
// and have no title, so they must stay last. The store and condition columns show the copied
// strings, which are null until loadTransients has run.
QStringList CBBoxset::editLookupKeys()
{
    return {QStringLiteral("SortName"),      QStringLiteral("DisplayName"),   QStringLiteral("Name"),
            QStringLiteral("The"),           QStringLiteral("FrontCover"),    QStringLiteral("BackCover"),
            QStringLiteral("UPC"),           QStringLiteral("Notes"),         QStringLiteral("ReleaseDay"),
            QStringLiteral("ReleaseMonth"),  QStringLiteral("ReleaseYear"),   QStringLiteral("PurchaseDay"),
            QStringLiteral("PurchaseMonth"), QStringLiteral("PurchaseYear"),  QStringLiteral("PurchasePrice"),
            QStringLiteral("CurrentValue"),  kStoreString,                    kConditionString,
            QStringLiteral("used"),          QStringLiteral("UniqueID"),      QStringLiteral("Image"),
            QStringLiteral("TemplateImage")};
}

// --- Covers ---------------------------------------------------------------------------------

QString CBBoxset::frontCoverImageLocation() const
{
    return CBImageStorage::processedPath(FrontCover());
}

QString CBBoxset::backCoverImageLocation() const
{
    return CBImageStorage::processedPath(BackCover());
}

// The file is read and decoded on each call, since nothing is kept here; a caller that needs the
// image repeatedly should hold on to it.
QImage CBBoxset::frontCoverImage() const
{
    return imageAt(frontCoverImageLocation());
}

QImage CBBoxset::backCoverImage() const
{
    return imageAt(backCoverImageLocation());
}

// --- XML ------------------------------------------------------------------------------------

void CBBoxset::exportXMLToString(QString& exportString) const
{
    // The element is built in a local string and appended to the caller's text in one step at the
    // end, so text already there is kept.
    QString xml = XMLExport::openElement(u"boxset");
    const auto text = [&xml](QStringView name, const QString& value) {
        // An empty value writes no element, and parseBoxset then leaves that field as it was.
        if (!value.isEmpty())
            xml += XMLExport::element(name, value);
    };
    text(u"sortname", SortName());
    text(u"the", The());
    text(u"displayname", DisplayName());
    const QString front = frontCoverImageLocation();
    if (!front.isNull())
        xml += XMLExport::fileURLElement(u"frontcover", front);
    const QString back = backCoverImageLocation();
    if (!back.isNull())
        xml += XMLExport::fileURLElement(u"backcover", back);
    text(u"upc", UPC());
    xml += XMLExport::notesToXML(Notes());
    exportDateToXMLString(xml, PurchaseYear(), PurchaseMonth(), PurchaseDay(), QStringLiteral("purchasedate"));
    exportDateToXMLString(xml, ReleaseYear(), ReleaseMonth(), ReleaseDay(), QStringLiteral("releasedate"));
    const auto price = [&xml](const QString& name, std::optional<double> value) {
        // A missing, zero or negative price writes nothing, so a price of 0 is not carried over by
        // an export. A price of 1234.5 is written twice, as the formatted purchaseprice and as the
        // plain purchasepricefloat that priceFrom prefers.
        if (value.value_or(0) > 0)
            xml += XMLExport::toXMLCurrency(*value, name) + XMLExport::toXMLDecimal(*value, name + QStringLiteral("float"));
    };
    price(QStringLiteral("purchaseprice"), PurchasePrice());
    price(QStringLiteral("currentvalue"), CurrentValue());
    // The element names "store" and "condition" must match the lower-cased entity names that
    // parseBoxset searches for.
    if (const CBLookupItemBoxset* store = Store())
        store->exportXMLToString(xml, QStringLiteral("store"), true);
    if (const CBLookupItemBoxset* condition = Condition())
        condition->exportXMLToString(xml, QStringLiteral("condition"), true);
    xml += XMLExport::closeElement(u"boxset");
    exportString += xml;
}

// Updates this box set from its element. Fields whose element is missing keep their present value,
// apart from the store and condition, which are set each time. A null element changes nothing.
void CBBoxset::parseBoxset(_xmlNode* element)
{
    if (!element)
        return;
    // Pairs a path with the setter it feeds; the setter is skipped only when the decoded text is
    // null.
    const auto text = [this, element](const char* path, void (CBBoxset::*setter)(const QString&)) {
        const QString value = decodedText(element, QString::fromLatin1(path));
        if (!value.isNull())
            (this->*setter)(value);
    };
    // The sort name too, which the user may have set apart from the display name.
    text("sortname", &CBBoxset::setSortName);
    text("upc", &CBBoxset::setUPC);
    // The export writes line breaks as "<br>"; they come back as line breaks. Beside them it
    // writes the notes as typed, which give back a typed "<br>" and a carriage return too.
    if (const QString typed = decodedText(element, QStringLiteral("notestext")); !typed.isNull())
        setNotes(typed);
    else if (const QString notes = decodedText(element, QStringLiteral("notes")); !notes.isNull())
        setNotes(QString(notes).replace(kBreak, QStringLiteral("\n"), Qt::CaseInsensitive));
    text("the", &CBBoxset::setThe);
    // Day and month are read straight from their elements, but the year sits one level deeper, in
    // a displayname.
    text("purchasedate/day", &CBBoxset::setPurchaseDay);
    text("purchasedate/month", &CBBoxset::setPurchaseMonth);
    text("purchasedate/year/displayname", &CBBoxset::setPurchaseYear);
    text("releasedate/day", &CBBoxset::setReleaseDay);
    text("releasedate/month", &CBBoxset::setReleaseMonth);
    text("releasedate/year/displayname", &CBBoxset::setReleaseYear);
    if (const std::optional<double> price = priceFrom(element, QStringLiteral("purchaseprice")))
        setPurchasePrice(price);
    if (const std::optional<double> value = priceFrom(element, QStringLiteral("currentvalue")))
        setCurrentValue(value);

    // Found or created by name; a missing name clears the value.
    CBManagedObjectContext* context = managedObjectContext();
    // The entity name serves twice: "Store" is the entity to look up, and in lower case it gives
    // the path "store/displayname". An object of another class fails the dynamic_cast and counts
    // as no value.
    const auto pickList = [&](const char* entity) -> CBLookupItemBoxset* {
        const QString path = QString::fromLatin1(entity).toLower() + QStringLiteral("/displayname");
        const QString name = decodedText(element, path);
        if (name.isNull())
            return nullptr;
        return dynamic_cast<CBLookupItemBoxset*>(
            objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name, context));
    };
    // These setters run even when pickList returns null, unlike the text fields above.
    setStore(pickList("Store"));
    setCondition(pickList("Condition"));

    // The raw text is enough here because coverFileName does its own percent-decoding. A missing
    // element and an empty one both leave the current cover in place.
    const QString front = rawText(element, QStringLiteral("frontcover"));
    if (!front.isEmpty())
        setFrontCover(coverFileName(front));
    const QString back = rawText(element, QStringLiteral("backcover"));
    if (!back.isEmpty())
        setBackCover(coverFileName(back));
}

// --- Cover image search ---------------------------------------------------------------------

QVariant CBBoxset::getImageKeywords() const
{
    using CBImageSearchInputs::keyword;
    // The display name and barcode are the inputs for the cover search; getNotificationParams
    // passes the same two under the same names, so a change here usually belongs there too.
    return QVariantList{keyword(QStringLiteral("title"), DisplayName()), keyword(QStringLiteral("barcode"), UPC())};
}

// Differs from getImageKeywords only in wrapping each pair with param instead of keyword.
QVariant CBBoxset::getNotificationParams() const
{
    using CBImageSearchInputs::param;
    return QVariantList{param(QStringLiteral("title"), DisplayName()), param(QStringLiteral("barcode"), UPC())};
}
