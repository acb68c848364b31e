/*
 * Keeps one item's value for a user field as a single text, which the field's type gives its
 * meaning: an entry's UniqueID, IDs joined with ";", "d-m-y", a plain number, "0" or "1", or free
 * text. The meta key leads to the definition in the document state, and that is looked up again on
 * each use. Setters turn names and numbers into the stored text and attach or detach the item at
 * the pick-list entries; getters, sorting and XML export read it back. Entry setters find the old
 * entries through the stored text, so the new text may be assigned only after they return.
 */
#include "foundation/CBUserDefinedValue.h"

#include "foundation/CBItem.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "platform/CBMainThread.h"
#include "foundation/CBDocumentState.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <libxml/tree.h>

CB_REGISTER_CLASS(CBUserDefinedValue, CBObject)
{
    cls.addKey(QStringLiteral("strValue"), &CBUserDefinedValue::strValue);
    cls.addKey(QStringLiteral("fieldMetaKey"), &CBUserDefinedValue::fieldMetaKey);
    cls.addKey(QStringLiteral("stringValue"), &CBUserDefinedValue::stringValue);
    cls.addKey(QStringLiteral("getValue"), &CBUserDefinedValue::getValue);
    cls.addKey(QStringLiteral("getSortValue"), &CBUserDefinedValue::getSortValue);
    cls.addKey(QStringLiteral("getFieldIndex"), &CBUserDefinedValue::getFieldIndex);
}

namespace {

using Field = CBUserDefinedField;

// Serves both the fetch and the insert of entries, so the two must stay the same entity.
const QString kEntryEntity = QStringLiteral("UserDefinedLookupItem");
// What an empty date shows as; because of it a date field's text is not empty even when nothing is
// stored.
const QString kNoDate = QStringLiteral("00-00-0000");


// The leading whole number of a text, as a number typed by a person is read: leading spaces, an
// optional sign, then digits; anything after them is ignored and no digits give 0.
qint64 leadingInteger(const QString& text)
{
    // For example " -12 pcs" gives -12, "+5" gives 5, and "4;17" gives 4 because the ";" ends the
    // digits.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        // Stops before value * 10 + 9 could pass the largest qint64. The limit is
        // 922337203685477579, so a 19-digit text beginning with a larger value keeps its first 18
        // digits instead of overflowing.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return negative ? -value : value;
}

// A text is read by its leading digits and a boolean as 1 or 0. Other values go through a double
// and lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Whatever has no finite
// number gives 0.
qint64 integerValueOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return leadingInteger(value.toString());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? qint64(std::trunc(number)) : 0;
}

// A text read as a boolean: true when, after spaces, a sign and leading zeros, it starts with
// Y, y, T, t or a digit from 1 to 9.
bool leadingBool(const QString& text)
{
    // For example "-007" is true because a 7 follows the zeros, while "0.5" is false because the
    // character after the zero is a point.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    // Reached by an empty text, a lone sign and a text of zeros such as "000"; all are false, and
    // the check keeps the index below inside the text.
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// 0 stands for "no entry": the lookups by stored ID pass over numbers of 0 and below.
qint64 entryID(const CBUserDefinedLookupItem* entry)
{
    return entry ? entry->UniqueID() : 0;
}

// The name lives on the entry's "Delegate" companion. This plain name is what files carry and what
// entries are compared and found by; the display form below is for showing only.
QString entryName(const CBUserDefinedLookupItem* entry)
{
    return entry ? entry->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString() : QString();
}

// The person's own display form when the class gives one, else its display name.
QString entryDisplayForm(const CBUserDefinedLookupItem* entry)
{
    const QVariant form = entry->valueForKey(QStringLiteral("DisplayNameOrFirstLastName"));
    return CBIsNil(form) ? entryName(entry) : form.toString();
}

// Builds the stored form of a check list in the order given: entries 4 and 17 become "4;17". An
// empty list gives an empty text, which is how a check list without ticks is stored.
QString joinedIDs(const QList<CBUserDefinedLookupItem*>& entries)
{
    QStringList ids;
    for (const CBUserDefinedLookupItem* entry : entries)
        ids.append(QString::number(entryID(entry)));
    return ids.join(QLatin1Char(';'));
}

// The arguments fill the format's placeholders in order. Without a context the result is empty, so
// callers need no check of their own, and objects that are not entries are dropped instead of
// being listed as null.
QList<CBUserDefinedLookupItem*> fetchEntries(CBManagedObjectContext* context, const QString& format,
                                             const QVariantList& arguments)
{
    QList<CBUserDefinedLookupItem*> entries;
    if (!context)
        return entries;
    CBFetchRequest request(kEntryEntity);
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    for (CBManagedObject* object : context->executeFetchRequest(request)) {
        if (auto* entry = dynamic_cast<CBUserDefinedLookupItem*>(object))
            entries.append(entry);
    }
    return entries;
}

// A new entry gets its identity companion from the item base; the name companion is made here
// when the person base has not made it.
void completeNewEntry(CBUserDefinedLookupItem* entry, CBManagedObjectContext* context)
{
    if (CBIsNil(entry->valueForKey(QStringLiteral("Delegate"))))
        entry->setValueForKey(CBVariant(context->insertNewObject(QStringLiteral("PersonDelegate"))),
                              QStringLiteral("Delegate"));
}

// The platform's long date form without the weekday ("March 5, 1999", "5. März 1999").
QString longDateFormat()
{
    // An English "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy". The second half of the pattern
    // serves locales that put the weekday last, where the separator before it has to go too.
    // Export and import both use this format, so a change here affects reading as well as writing.
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    return format.trimmed();
}

// The stored form ("d-m-y", a missing day or month 0, a missing year 0000) of a date written in
// one of the forms the item exports write: the user's long date, "MMMM yyyy", "d MMMM" or
// "yyyy". Empty for any other text.
QString storedFormOfExportedDate(const QString& text)
{
    // The forms are tried from the most to the least complete, and the parts a form lacks are
    // written as zeros. In an English locale "March 5, 1999" gives "5-3-1999", "March 1999" gives
    // "0-3-1999" and "1999" gives "0-0-1999". Month names are read in the user's locale, so a file
    // written under another language may not match here.
    const QLocale locale;
    const QString written = text.trimmed();
    if (const QDate date = locale.toDate(written, longDateFormat()); date.isValid())
        return QStringLiteral("%1-%2-%3").arg(date.day()).arg(date.month()).arg(date.year());
    if (const QDate date = locale.toDate(written, QStringLiteral("MMMM yyyy")); date.isValid())
        return QStringLiteral("0-%1-%2").arg(date.month()).arg(date.year());
    // In a leap year, so that 29 February reads.
    if (const QDate date = locale.toDate(written + QStringLiteral(" 2000"), QStringLiteral("d MMMM yyyy")); date.isValid())
        return QStringLiteral("%1-%2-0000").arg(date.day()).arg(date.month());
    if (const QDate date = locale.toDate(written, QStringLiteral("yyyy")); date.isValid())
        return QStringLiteral("0-0-%1").arg(date.year());
    return {};
}

// ---- libxml2 helpers ----

QString fromXmlChars(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Text and comment nodes between the elements fail the type test, so white space in an indented
// file does no harm.
bool isElementNamed(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Looks at direct children only. A "value" inside "values" is therefore not found from the outer
// element, which keeps check lists apart from single values.
QList<xmlNode*> childElements(xmlNode* parent, const char* name)
{
    QList<xmlNode*> children;
    if (!parent)
        return children;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (isElementNamed(child, name))
            children.append(child);
    }
    return children;
}

// When an element is repeated, the last one counts.
xmlNode* lastChildElement(xmlNode* parent, const char* name)
{
    const QList<xmlNode*> children = childElements(parent, name);
    return children.isEmpty() ? nullptr : children.last();
}

// A missing node gives a null text and an existing but empty one an empty, non-null text, so a
// caller can tell the two apart. The content is a copy made by libxml2 and must be released with
// xmlFree after it has been converted.
QString nodeText(xmlNode* node)
{
    if (!node)
        return {};
    xmlChar* content = xmlNodeGetContent(node);
    QString text = fromXmlChars(content);
    xmlFree(content);
    return text.isNull() ? QStringLiteral("") : text;
}

// The name a field's "label" element reads back as: the writer leaves out controls, format
// characters and characters XML cannot carry and decodes escaped forms before escaping; the reader
// decodes entities once more.
QString labelAsRead(const QString& name)
{
    // The inner decoding undoes the escaping as the XML parser does, the outer one is the reader's
    // own. A field named "R&amp;B" is written from its decoded form and so reads back as "R&B",
    // which no longer equals its name.
    const QString written = EscapedStrings::escapedXMLString(name);
    return EscapedStrings::stringByDecodingHTMLEntities(EscapedStrings::stringByDecodingHTMLEntities(written));
}

// The field whose label was written as the name read, when no field has that name exactly: the
// element may come from the item's own blob, written from this field.
CBUserDefinedField* fieldWrittenAs(const CBDocumentState* state, const QString& name, int type,
                                   const QString& tableViewTypes)
{
    // The type and the levels must fit as well, since two names can read back alike. The first
    // fitting field in the document state's order is taken.
    for (CBUserDefinedField* field : state->userDefinedFields()) {
        if (field->FieldType() == type && field->hasTableViewTypes(tableViewTypes)
            && labelAsRead(field->FieldName()) == name)
            return field;
    }
    return nullptr;
}

// The field renamed since its last save whose stored name the label read is: the blobs in the
// store name it so until they are written again.
CBUserDefinedField* fieldStoredAs(const CBDocumentState* state, const QString& name, int type,
                                  const QString& tableViewTypes)
{
    const QString key = QStringLiteral("FieldName");
    for (CBUserDefinedField* field : state->userDefinedFields()) {
        // Only a field with unsaved changes can have a committed name that differs from its
        // present one.
        if (!field->isUpdated() || field->FieldType() != type || !field->hasTableViewTypes(tableViewTypes))
            continue;
        const QString stored = field->committedValuesForKeys({key}).value(key).toString();
        // A field changed in some other way still has its committed name; it is left to the
        // lookups by present name.
        if (stored != field->FieldName() && labelAsRead(stored) == name)
            return field;
    }
    return nullptr;
}

// Null when the attribute is missing.
QString attributeOf(xmlNode* node, const char* name)
{
    // The presence test separates a missing attribute (null text) from an empty one (empty,
    // non-null text). The loader relies on this when it checks isNull.
    if (!node || !xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)))
        return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    QString text = fromXmlChars(value);
    xmlFree(value);
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

CBUserDefinedValue::CBUserDefinedValue() = default;
CBUserDefinedValue::~CBUserDefinedValue() = default;

// ---- Forms ----

CBUserDefinedField* CBUserDefinedValue::field() const
{
    // Nothing is cached, so a definition that was changed or removed is noticed at the next call.
    // Null without a document state or without a definition for the meta key; callers must check.
    const CBDocumentState* state = CBDocumentState::of(m_context);
    return state ? state->findUserDefinedFieldByMetaKey(m_fieldMetaKey, m_context) : nullptr;
}

// A value whose definition is gone is treated as text, so its stored text is shown as it is.
int CBUserDefinedValue::fieldTypeOrText() const
{
    const CBUserDefinedField* f = field();
    return f ? f->FieldType() : Field::TypeText;
}

// -1 means there is no definition, while a definition without a position gives 0.
int CBUserDefinedValue::getFieldIndex() const
{
    const CBUserDefinedField* f = field();
    return f ? f->FieldIndex().value_or(0) : -1;
}

// The text shown to the user. A pick list whose stored ID no longer finds an entry shows as empty,
// an unset check box as "0", and whole numbers, decimals and texts as stored.
QString CBUserDefinedValue::stringValue() const
{
    switch (fieldTypeOrText()) {
    case Field::TypePickList: {
        const CBUserDefinedLookupItem* entry = getUserDefinedLookupItem();
        return entry ? entryName(entry) : QStringLiteral("");
    }
    case Field::TypeCheckbox:
        return m_strValue.isEmpty() ? QStringLiteral("0") : m_strValue;
    case Field::TypeDate: {
        const QString date = getDateString();
        return date.isEmpty() ? kNoDate : date;
    }
    case Field::TypeCheckList:
        return getUserDefinedLookupItemsDisplayNames();
    default:
        return m_strValue;
    }
}

// Differs from stringValue for dates only: it gives the stored "5-3-1999" instead of the display
// form.
QString CBUserDefinedValue::unformattedStringValue() const
{
    if (fieldTypeOrText() == Field::TypeDate)
        return m_strValue.isEmpty() ? kNoDate : m_strValue;
    return stringValue();
}

// The two number types give nil when nothing is stored, so "no value" stays distinct from 0. A
// check box counts as set only for exactly "1".
QVariant CBUserDefinedValue::getValue() const
{
    switch (fieldTypeOrText()) {
    case Field::TypeInteger:
        return m_strValue.isEmpty() ? QVariant() : QVariant(qlonglong(leadingInteger(m_strValue)));
    case Field::TypeDecimal:
        return m_strValue.isEmpty() ? QVariant() : decimalFromString(m_strValue);
    case Field::TypeCheckbox:
        return QVariant(m_strValue == QStringLiteral("1"));
    default:
        return stringValue();
    }
}

// Dates are given year first; other types use their typed value, so numbers compare as numbers.
QVariant CBUserDefinedValue::getSortValue() const
{
    if (fieldTypeOrText() == Field::TypeDate)
        return getDateSortString();
    return getValue();
}

// Judged by the shown text, so check boxes ("0") and dates ("00-00-0000") do not count as empty
// even when nothing is stored.
bool CBUserDefinedValue::isEmptyValue() const
{
    return stringValue().isEmpty();
}

// ---- Setting ----

void CBUserDefinedValue::setValue(const QVariant& value, CBItem* item)
{
    // The type decides the stored form, so without a definition the value is left as it is.
    const CBUserDefinedField* f = field();
    if (!f)
        return;
    switch (f->FieldType()) {
    case Field::TypePickList: {
        const QString name = CBIsNil(value) ? QString() : value.toString();
        // Setting the name already shown keeps the present entry. Going on would look the entry up
        // by name, and with two entries of the same name that could switch to the other one.
        if (name == stringValue())
            return;
        // Must run while the text still holds the old ID, because the call finds the entry to
        // detach through it.
        const CBUserDefinedLookupItem* entry = setUserDefinedLookupItemByDisplayName(name, item);
        m_strValue = entry ? QString::number(entryID(entry)) : QString();
        return;
    }
    case Field::TypeInteger:
    case Field::TypeCheckbox:
        // Nil leaves this empty text, which means "no value", while a 0 is stored as "0".
        m_strValue = QStringLiteral("");
        if (!CBIsNil(value))
            m_strValue = QString::number(integerValueOf(value));
        return;
    case Field::TypeDecimal: {
        // Cleared first, so that nil or a text that is no number ends as "no value" and does not
        // leave the old number standing.
        m_strValue = QStringLiteral("");
        if (CBIsNil(value))
            return;
        // A text is read with the fixed number rules, so "1,234.5" is stored as "1234.5" whatever
        // the user's locale is.
        const QVariant number = value.typeId() == QMetaType::QString ? decimalFromString(value.toString()) : value;
        bool ok = false;
        const double d = number.toDouble(&ok);
        if (!CBIsNil(number) && ok)
            m_strValue = decimalToInternalString(d);
        return;
    }
    case Field::TypeCheckList: {
        // A list is joined because the setter takes one text and splits it at ";".
        const QString names = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(';'))
                                                                        : value.toString();
        m_strValue = setUserDefinedLookupItemsByDisplayNames(names, item);
        return;
    }
    default:
        // Dates come this way too and are stored as given, so the caller has to pass the "d-m-y"
        // form.
        m_strValue = CBIsNil(value) ? QString() : value.toString();
        return;
    }
}

// The type comes from the caller and the definition is not consulted, which lets a conversion
// write the new form before the field itself has changed.
void CBUserDefinedValue::setValueFromString(const QString& text, CBItem* item, int fieldType)
{
    switch (fieldType) {
    case Field::TypePickList: {
        const CBUserDefinedLookupItem* entry = setUserDefinedLookupItemByDisplayName(text, item);
        m_strValue = entry ? QString::number(entryID(entry)) : QString();
        return;
    }
    case Field::TypeInteger:
        // Unlike nil in setValue, a text without digits is stored as "0" here, not as empty.
        m_strValue = QString::number(leadingInteger(text));
        return;
    case Field::TypeDecimal: {
        // Any number is a value, 0 and below too; only text without a number means none.
        m_strValue = QStringLiteral("");
        const QVariant number = decimalFromString(text);
        if (!CBIsNil(number))
            m_strValue = decimalToInternalString(number.toDouble());
        return;
    }
    case Field::TypeCheckbox:
        m_strValue = leadingBool(text) ? QStringLiteral("1") : QStringLiteral("0");
        return;
    case Field::TypeDate: {
        // The parts come as day, month, year and are handed on in reverse order. Parts that are
        // missing read as empty texts, so a text without a date is stored as "0-0-0000".
        const QStringList parts = getDatePartsFromString(text);
        // Stored for the given type even while the field still has its old one (a conversion).
        storeDate(parts.value(2), parts.value(1), parts.value(0));
        return;
    }
    case Field::TypeCheckList:
        m_strValue = setUserDefinedLookupItemsByDisplayNames(text, item);
        return;
    default:
        m_strValue = text;
        return;
    }
}

// Has to run before the field takes its new type, and before its entries are deleted: the old type
// tells how to read the stored text, and the entries are needed for their names.
void CBUserDefinedValue::changeFieldType(int newType, CBItem* item)
{
    const CBUserDefinedField* f = field();
    // An empty value is empty under the new type as well, so nothing is converted.
    if (!f || m_strValue.isEmpty())
        return;
    QString text;
    switch (f->FieldType()) {
    case Field::TypeCheckList: {
        const QList<CBUserDefinedLookupItem*> entries = getUserDefinedLookupItems();
        // Only the first entry in stored order lives on: "4;17" becomes the name of entry 4.
        text = entries.isEmpty() ? QStringLiteral("") : entryName(entries.first());
        // All entries are detached here because the new type may not know of them. Read as a pick
        // list, "4;17" would give only entry 4, and 17 would keep the item.
        for (CBUserDefinedLookupItem* entry : entries)
            entry->removeItemsObject(item);
        break;
    }
    case Field::TypePickList: {
        CBUserDefinedLookupItem* entry = getUserDefinedLookupItem();
        text = entry ? entryName(entry) : QStringLiteral("");
        if (entry)
            entry->removeItemsObject(item);
        break;
    }
    default:
        // The stored form is converted, not the shown one: a decimal "2.75" becomes the whole
        // number 2, and a date becomes the text "5-3-1999".
        text = m_strValue;
        break;
    }
    setValueFromString(text, item, newType);
}

// ---- Pick-list entries ----

CBUserDefinedLookupItem* CBUserDefinedValue::getUserDefinedLookupItemByID(qint64 uniqueID) const
{
    // The meta key is part of the match, so the ID of another field's entry is not accepted.
    const QString format = QStringLiteral("ItemDelegate.UniqueID = %ld AND FieldMetaKey=%@");
    const QVariantList arguments{qlonglong(uniqueID), m_fieldMetaKey};
    QList<CBUserDefinedLookupItem*> found = fetchEntries(m_context, format, arguments);
    CBManagedObjectContext* main = CBDocumentState::mainContextFor(m_context);
    // The main context is searched only from the main thread, to which its objects belong. An
    // entry found this way lives in another context than the value, which matters to code that
    // links the two.
    if (found.isEmpty() && main && main != m_context && CBIsMainThread())
        found = fetchEntries(main, format, arguments);
    return found.isEmpty() ? nullptr : found.first();
}

// IDs in a file may come from another collection, so the number counts only when the name agrees
// or the file gives no name. If the file says 4 "Blue" and entry 4 here is "Red", the result is
// null and the caller goes by the name.
CBUserDefinedLookupItem* CBUserDefinedValue::entryOfFile(const QString& id, const QString& text) const
{
    CBUserDefinedLookupItem* entry = getUserDefinedLookupItemByID(leadingInteger(id));
    return entry && (text.isEmpty() || entryName(entry) == text) ? entry : nullptr;
}

CBUserDefinedLookupItem* CBUserDefinedValue::getUserDefinedLookupItem() const
{
    if (m_strValue.isEmpty())
        return nullptr;
    const qint64 id = leadingInteger(m_strValue);
    return id > 0 ? getUserDefinedLookupItemByID(id) : nullptr;
}

// Keeps the order of the text and passes over parts without a positive number and IDs without an
// entry: "x;4;;17" gives entries 4 and 17. An ID passed over here disappears from the stored text
// when the list is next written from the result.
QList<CBUserDefinedLookupItem*> CBUserDefinedValue::getUserDefinedLookupItemsByIDString(const QString& ids) const
{
    QList<CBUserDefinedLookupItem*> entries;
    if (ids.isEmpty())
        return entries;
    for (const QString& id : ids.split(QLatin1Char(';'))) {
        const qint64 number = leadingInteger(id);
        if (number <= 0)
            continue;
        if (CBUserDefinedLookupItem* entry = getUserDefinedLookupItemByID(number))
            entries.append(entry);
    }
    return entries;
}

QList<CBUserDefinedLookupItem*> CBUserDefinedValue::getUserDefinedLookupItems() const
{
    return getUserDefinedLookupItemsByIDString(m_strValue);
}

QString CBUserDefinedValue::getUserDefinedLookupItemsDisplayNames() const
{
    QList<CBUserDefinedLookupItem*> entries = getUserDefinedLookupItems();
    // Sorted by the plain name, though the display form is what gets joined. The comparison is by
    // character code, so "Zebra" comes before "apple"; equal names keep their stored order.
    std::stable_sort(entries.begin(), entries.end(), [](const CBUserDefinedLookupItem* a, const CBUserDefinedLookupItem* b) {
        return entryName(a) < entryName(b);
    });
    QStringList names;
    for (const CBUserDefinedLookupItem* entry : entries)
        names.append(entryDisplayForm(entry));
    return names.join(QLatin1Char(';'));
}

CBUserDefinedLookupItem* CBUserDefinedValue::findOrCreateEntry(const QString& name, CBItem* item) const
{
    // The item's context comes first, so that a new entry is created beside the item it will be
    // attached to.
    CBManagedObjectContext* context = item && item->managedObjectContext() ? item->managedObjectContext() : m_context;
    if (!context)
        return nullptr;
    // Names are matched within this field only; two fields can each have an entry "Red". When
    // several entries match, the last one fetched is used.
    const QList<CBUserDefinedLookupItem*> found = fetchEntries(
        context, QStringLiteral("Delegate.DisplayName = %@ AND FieldMetaKey = %@"), {name, m_fieldMetaKey});
    if (!found.isEmpty())
        return found.last();
    auto* entry = dynamic_cast<CBUserDefinedLookupItem*>(context->insertNewObject(kEntryEntity));
    if (!entry)
        return nullptr;
    // The companion has to exist before the next step, which sets the name on it through the key
    // path.
    completeNewEntry(entry, context);
    entry->setValueForKeyPath(name, QStringLiteral("Delegate.DisplayName"));
    // Without the meta key no later lookup would find the entry, since they all match on it.
    entry->setFieldMetaKey(m_fieldMetaKey);
    // The callers store this number as the value, so it must be set before the entry is returned.
    entry->autoSetUniqueID();
    if (entry->respondsToSelector(QStringLiteral("updateSortName")))
        entry->performSelector(QStringLiteral("updateSortName"));
    return entry;
}

// Detaches the item from the present entry, then attaches it to the named one. An empty name only
// detaches. The stored text is not changed here: the caller assigns the returned entry's ID, or an
// empty text for null.
CBUserDefinedLookupItem* CBUserDefinedValue::setUserDefinedLookupItemByDisplayName(const QString& name, CBItem* item)
{
    if (CBUserDefinedLookupItem* current = getUserDefinedLookupItem())
        current->removeItemsObject(item);
    if (name.isEmpty())
        return nullptr;
    CBUserDefinedLookupItem* entry = findOrCreateEntry(name, item);
    if (entry)
        entry->addItemsObject(item);
    return entry;
}

// Returns the new ID text and leaves storing it to the caller; until then the old text is needed
// to find the entries to detach.
QString CBUserDefinedValue::setUserDefinedLookupItemsByDisplayNames(const QString& names, CBItem* item)
{
    for (CBUserDefinedLookupItem* current : getUserDefinedLookupItems())
        current->removeItemsObject(item);
    QList<CBUserDefinedLookupItem*> entries;
    // Every ";" separates two names here. Names that may contain one, such as those read from a
    // file, must go through findOrCreateEntry one at a time.
    for (const QString& name : names.split(QLatin1Char(';'))) {
        if (name.isEmpty())
            continue;
        CBUserDefinedLookupItem* entry = findOrCreateEntry(name, item);
        // A name given twice counts once: "Red;Red" attaches the item once and gives a single ID.
        if (!entry || entries.contains(entry))
            continue;
        entry->addItemsObject(item);
        entries.append(entry);
    }
    return joinedIDs(entries);
}

// The same exchange for entries already at hand. An entry in both the old and the new list is
// detached and attached again; null and repeated entries are skipped. The caller stores the
// result.
QString CBUserDefinedValue::setUserDefinedLookupItemsByArray(const QList<CBUserDefinedLookupItem*>& entries,
                                                              CBItem* item)
{
    for (CBUserDefinedLookupItem* current : getUserDefinedLookupItems())
        current->removeItemsObject(item);
    QList<CBUserDefinedLookupItem*> attached;
    for (CBUserDefinedLookupItem* entry : entries) {
        if (!entry || attached.contains(entry))
            continue;
        entry->addItemsObject(item);
        attached.append(entry);
    }
    return joinedIDs(attached);
}

void CBUserDefinedValue::removeUserDefinedLookupItem(CBUserDefinedLookupItem* entry, CBItem* item)
{
    QList<CBUserDefinedLookupItem*> entries = getUserDefinedLookupItems();
    // The stored text still names the removed entry at this point, so the call below detaches it
    // with the others and attaches only the rest: "4;17;23" without 17 becomes "4;23".
    entries.removeAll(entry);
    m_strValue = setUserDefinedLookupItemsByArray(entries, item);
}

void CBUserDefinedValue::removeUserDefinedLookupItems(const QList<CBUserDefinedLookupItem*>& entries, CBItem* item)
{
    // Each pass stores its result before the next one reads it, so the removals add up.
    for (CBUserDefinedLookupItem* entry : entries)
        removeUserDefinedLookupItem(entry, item);
}

void CBUserDefinedValue::removeItemsFromCheckListByIDs(const QString& ids, CBItem* item)
{
    removeUserDefinedLookupItems(getUserDefinedLookupItemsByIDString(ids), item);
}

void CBUserDefinedValue::addUserDefinedLookupItem(CBUserDefinedLookupItem* entry, CBItem* item)
{
    QList<CBUserDefinedLookupItem*> entries = getUserDefinedLookupItems();
    // An entry already in the list is not added twice, and null adds nothing; the list is then
    // written back with the same entries. A new one goes last: "4;17" with 23 becomes "4;17;23".
    if (entry && !entries.contains(entry))
        entries.append(entry);
    m_strValue = setUserDefinedLookupItemsByArray(entries, item);
}

void CBUserDefinedValue::addUserDefinedLookupItems(const QList<CBUserDefinedLookupItem*>& entries, CBItem* item)
{
    for (CBUserDefinedLookupItem* entry : entries)
        addUserDefinedLookupItem(entry, item);
}

void CBUserDefinedValue::addItemsToCheckListByIDs(const QString& ids, CBItem* item)
{
    // The IDs are resolved within this field, so unknown ones add nothing.
    addUserDefinedLookupItems(getUserDefinedLookupItemsByIDString(ids), item);
}

// ---- Dates ----

QStringList CBUserDefinedValue::getDatePartsFromString(const QString& text)
{
    // A dash marks the stored form, which is split as it is. Otherwise a text such as "5 Mar 1999"
    // is expected and gives "5", "3", "1999"; two words or fewer give no parts.
    if (text.contains(QLatin1Char('-')))
        return text.split(QLatin1Char('-'));
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() <= 2)
        return {};
    QStringList parts{words.at(0)};
    int month = 0;
    // The user's short month names are tried first, then the C locale's English ones, so that
    // files with either can be read. The month == 0 test ends the search at the first match.
    const QLocale locales[] = {QLocale(), QLocale::c()};
    for (const QLocale& locale : locales) {
        for (int m = 1; m <= 12 && month == 0; ++m) {
            if (words.at(1).compare(locale.monthName(m, QLocale::ShortFormat), Qt::CaseInsensitive) == 0)
                month = m;
        }
    }
    if (month != 0)
        parts.append(QString::number(month));
    parts.append(words.at(2));
    return parts;
}

QStringList CBUserDefinedValue::getDateParts() const
{
    // The type test keeps a dash in some other value, say a text "A-1", from being taken for a
    // date.
    if (fieldTypeOrText() != Field::TypeDate || m_strValue.isEmpty())
        return {};
    return m_strValue.split(QLatin1Char('-'));
}

// A part that is missing leaves its argument untouched, so callers pass in empty texts to begin
// with.
void CBUserDefinedValue::getDateStringParts(QString& day, QString& month, QString& year) const
{
    const QStringList parts = getDateParts();
    if (parts.size() > 0)
        day = parts.at(0);
    if (parts.size() > 1)
        month = parts.at(1);
    if (parts.size() > 2)
        year = parts.at(2);
}

// Missing parts become "0" and a missing year "0000", so there are three places in every case and
// readers can go by position: a year alone is stored as "0-0-1999". The type is not checked here.
void CBUserDefinedValue::storeDate(const QString& year, const QString& month, const QString& day)
{
    m_strValue = QStringLiteral("%1-%2-%3")
                     .arg(day.isEmpty() ? QStringLiteral("0") : day, month.isEmpty() ? QStringLiteral("0") : month,
                          year.isEmpty() ? QStringLiteral("0000") : year);
}

void CBUserDefinedValue::setDateFromYear(const QString& year, const QString& month, const QString& day)
{
    // Ignored for any other type, since it would overwrite a value with a date. A conversion calls
    // storeDate directly because the field still has its old type then.
    if (fieldTypeOrText() == Field::TypeDate && field())
        storeDate(year, month, day);
}

QString CBUserDefinedValue::getDateString() const
{
    QString day = QStringLiteral(""), month = QStringLiteral(""), year = QStringLiteral("");
    getDateStringParts(day, month, year);
    return getDateStringFromYear(year, month, day);
}

QString CBUserDefinedValue::getDateSortString() const
{
    // Going through whole numbers drops leading zeros and turns missing parts into 0: "05-03-1999"
    // gives "1999-3-5" and an empty value "0-0-0".
    QString day, month, year;
    getDateStringParts(day, month, year);
    return QStringLiteral("%1-%2-%3")
        .arg(int(leadingInteger(year)))
        .arg(int(leadingInteger(month)))
        .arg(int(leadingInteger(day)));
}

QString CBUserDefinedValue::getDateStringFromYear(const QString& year, const QString& month, const QString& day)
{
    // One display for the dates of items and of user fields; it shows the calendar year.
    return CBItem::getDateStringFromYear(year, month, day);
}

QString CBUserDefinedValue::exportYMDToXMLString(const QString& year, const QString& month, const QString& day,
                                                 const QString& format)
{
    const int y = int(leadingInteger(year));
    const int m = int(leadingInteger(month));
    const int d = int(leadingInteger(day));
    const bool hasYear = y > 0, hasMonth = m > 0, hasDay = d > 0;
    // QDate needs all three parts, so fixed numbers fill in for the missing ones. The forms chosen
    // below name only known parts: "0-3-1999" becomes 10 March 1999 and is written as "March
    // 1999". An impossible date such as 31 February gives an empty text.
    const QDate date(hasYear ? y : 2002, hasMonth ? m : 12, hasDay ? d : 10);
    if (!date.isValid())
        return QStringLiteral("");
    QString form;
    // The order matters, as the fuller forms must be tested first. A day and a year without a
    // month are written as the year alone.
    if (hasDay && hasMonth && hasYear)
        form = longDateFormat();
    else if (hasYear && hasMonth)
        form = QStringLiteral("MMMM yyyy");
    else if (hasDay && hasMonth)
        form = QStringLiteral("d MMMM");
    else if (hasYear)
        form = QStringLiteral("yyyy");
    else
        return QStringLiteral("");
    // Applied after the choice above, so a date without a usable part gives no element even when
    // the caller passes a format.
    if (!format.isEmpty())
        form = format;
    return QStringLiteral("<value>%1</value>").arg(EscapedStrings::elementTextAsTyped(QLocale().toString(date, form)));
}

// ---- Decimal numbers ----

QString CBUserDefinedValue::decimalToInternalString(double number)
{
    // Infinity and "not a number" have no stored form and become "no value".
    if (!std::isfinite(number))
        return QStringLiteral("");
    if (number == 0)
        return QStringLiteral("0"); // no "-0"
    // The fewest digits that read back as the same double, with a point and without an exponent:
    // 0.1 gives "0.1". The result does not depend on the user's locale, so a collection reads the
    // same on every computer.
    return QString::number(number, 'f', QLocale::FloatingPointShortest);
}

QVariant CBUserDefinedValue::decimalFromString(const QString& text)
{
    QString plain = text.trimmed();
    // A comma is taken as a group separator, so "1,234.5" gives 1234.5.
    plain.remove(QLatin1Char(','));
    if (plain.isEmpty())
        return {};
    bool ok = false;
    const double number = QLocale::c().toDouble(plain, &ok);
    // The whole text has to be a number: "12 cm" gives nil here, while leadingInteger would read
    // 12.
    return ok && std::isfinite(number) ? QVariant(number) : QVariant();
}

// ---- XML ----

void CBUserDefinedValue::exportXMLToString(QString& buffer, bool forTemplate) const
{
    // The outer element is written even without a definition; it is then empty, and the loader
    // leaves its value alone for lack of a "userdefinedfield".
    buffer += QStringLiteral("<userdefinedvalue>");
    const CBUserDefinedField* f = field();
    if (f) {
        f->exportXMLToString(buffer, forTemplate);
        switch (f->FieldType()) {
        case Field::TypePickList: {
            const qint64 id = leadingInteger(m_strValue);
            // Both the ID and the name are written, because the loader accepts the ID only when
            // the name agrees with it.
            if (!m_strValue.isEmpty() && id >= 1)
                buffer += QStringLiteral("<value id=\"%1\">%2</value>")
                              .arg(id)
                              .arg(EscapedStrings::elementTextAsTyped(stringValue()));
            break;
        }
        case Field::TypeInteger: {
            const QVariant value = getValue();
            if (!CBIsNil(value))
                buffer += QStringLiteral("<value>%1</value>").arg(value.toLongLong());
            break;
        }
        case Field::TypeDecimal: {
            const QString text = stringValue();
            if (!text.isEmpty())
                buffer += QStringLiteral("<value>%1</value>").arg(EscapedStrings::elementTextAsTyped(text));
            break;
        }
        case Field::TypeCheckbox:
            buffer += XMLExport::toXMLYesNoWithBool(m_strValue == QStringLiteral("1") ? 1 : 0, QStringLiteral("value"));
            break;
        case Field::TypeDate:
            if (m_strValue.isEmpty())
                break;
            // For a template the date is written in words in the user's locale. Otherwise the
            // stored form goes out, which the loader recognises by its dashes.
            if (forTemplate) {
                const QStringList parts = getDateParts();
                if (parts.size() >= 3)
                    buffer += exportYMDToXMLString(parts.at(2), parts.at(1), parts.at(0));
            } else {
                buffer += QStringLiteral("<value>%1</value>").arg(EscapedStrings::elementTextAsTyped(m_strValue));
            }
            break;
        case Field::TypeCheckList:
            // Written even when no entry is left, since the loader takes an empty "values" as a
            // cleared list but a missing one as "leave as it is".
            buffer += QStringLiteral("<values>");
            for (const CBUserDefinedLookupItem* entry : getUserDefinedLookupItems())
                buffer += QStringLiteral("<value id=\"%1\">%2</value>")
                              .arg(entryID(entry))
                              .arg(EscapedStrings::elementTextAsTyped(entryName(entry)));
            buffer += QStringLiteral("</values>");
            break;
        default: {
            const QString text = stringValue();
            // As typed: a reader's one decoding gives back "R&amp;B", not "R&B".
            if (!text.isEmpty())
                buffer += QStringLiteral("<value>%1</value>").arg(EscapedStrings::elementTextAsTyped(text));
            break;
        }
        }
    }
    buffer += QStringLiteral("</userdefinedvalue>");
}

void CBUserDefinedValue::loadValueFromXMLNode(_xmlNode* node, CBItem* item)
{
    xmlNode* definition = lastChildElement(node, "userdefinedfield");
    // A value not yet in a context borrows the item's; both lead to the document state that holds
    // the definitions.
    CBManagedObjectContext* context = m_context ? m_context : (item ? item->managedObjectContext() : nullptr);
    CBDocumentState* state = CBDocumentState::of(context);
    if (!definition || !state)
        return;

    xmlNode* label = lastChildElement(definition, "label");
    const QString name = label ? CBItem::decodedXMLText(nodeText(label)) : QString();
    xmlNode* typeNode = lastChildElement(definition, "type");
    // Without a type element the text is null and the type becomes TypeNotFound, which then has to
    // match like any other type.
    const int type = Field::fieldTypeFromInternalString(typeNode ? nodeText(typeNode) : QString());
    const QString indexText = nodeText(lastChildElement(definition, "index"));
    QStringList tableViewTypes;
    // The file names list types, the definitions hold level numbers: "2" and "4" become "1;8" in
    // the music product.
    for (xmlNode* listType : childElements(lastChildElement(definition, "listtypes"), "listtype"))
        tableViewTypes.append(QString::number(Field::listTypeToTableViewType(nodeText(listType).trimmed())));
    const QString joinedTypes = tableViewTypes.join(QLatin1Char(';'));
    // Used only if a definition has to be added; without an index in the file the new field goes
    // after the existing ones.
    const int index = indexText.isEmpty() ? int(state->userDefinedFields().size()) : int(leadingInteger(indexText));

    // A blob not yet written again after a rename names the field as stored; when another field
    // has taken that name meanwhile, the meta key the blob carries tells which one it meant.
    CBUserDefinedField* renamed = fieldStoredAs(state, name, type, joinedTypes);
    CBUserDefinedField* f = renamed && renamed->MetaKey() == nodeText(lastChildElement(definition, "metakey"))
                                ? renamed
                                : state->findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(name, type, joinedTypes,
                                                                                                  context);
    // Without a matching meta key the exact present name goes first. The renamed field and then
    // the field whose label reads alike are only tried when that finds nothing.
    if (!f)
        f = renamed;
    if (!f)
        f = fieldWrittenAs(state, name, type, joinedTypes);
    if (!f) {
        const QString metaKey = Field::generateMetaKey(CBDocumentState::keyContextFor(context));
        // No free key could be drawn, so neither a definition nor a value is taken over.
        if (metaKey.isEmpty())
            return;
        f = state->addUserDefinedField(metaKey, name, type, joinedTypes, index, context);
        if (!f)
            return;
    }
    // Has to be set before the entries are read below, because each entry lookup and each new
    // entry uses this key.
    m_fieldMetaKey = f->MetaKey();

    switch (f->FieldType()) {
    case Field::TypePickList: {
        xmlNode* valueNode = lastChildElement(node, "value");
        const QString id = attributeOf(valueNode, "id");
        // Without an ID attribute the present value stays, even if the element has text.
        if (id.isNull())
            return;
        m_strValue = id;
        if (!entryOfFile(id, nodeText(valueNode))) {
            // The element names one entry: a ";" belongs to its name.
            m_strValue.clear();
            // The stored text was just cleared, so this call detaches nothing. With the file's
            // number still in place it would detach the item from whatever entry has that number
            // in this collection.
            const CBUserDefinedLookupItem* entry = setUserDefinedLookupItemByDisplayName(nodeText(valueNode), item);
            m_strValue = entry ? QString::number(entryID(entry)) : QString();
        }
        return;
    }
    case Field::TypeCheckbox: {
        const QString flag = attributeOf(lastChildElement(node, "value"), "boolvalue");
        if (!flag.isNull())
            m_strValue = flag;
        return;
    }
    case Field::TypeDate: {
        xmlNode* valueNode = lastChildElement(node, "value");
        if (!valueNode)
            return;
        const QString text = nodeText(valueNode);
        // A dash means the stored form, such as "5-3-1999", and the text is taken unchanged.
        if (text.contains(QLatin1Char('-'))) {
            m_strValue = text;
            return;
        }
        // The collection file writes the date in words; other files may hold "d MMM yyyy".
        const QString exported = storedFormOfExportedDate(text);
        // "March 5, 1999" is read by the first way and "5 Mar 1999" by the second; both give
        // "5-3-1999". A text that neither can read leaves the value empty.
        m_strValue = !exported.isEmpty() ? exported : getDatePartsFromString(text).join(QLatin1Char('-'));
        return;
    }
    case Field::TypeCheckList: {
        xmlNode* values = lastChildElement(node, "values");
        if (!values)
            return;
        QStringList taken;
        for (xmlNode* valueNode : childElements(values, "value")) {
            const QString id = attributeOf(valueNode, "id");
            if (id.isNull())
                continue;
            const QString name = nodeText(valueNode);
            QString text = id;
            CBUserDefinedLookupItem* entry = entryOfFile(id, name);
            // The file's ID does not fit this collection, so the name decides and the entry's own
            // number replaces the one in the file. An element without a name is then dropped.
            if (!entry) {
                // Each element names one entry: a ";" belongs to its name.
                entry = name.isEmpty() ? nullptr : findOrCreateEntry(name, item);
                text = entry ? QString::number(entryID(entry)) : QString();
            }
            if (!entry)
                continue;
            entry->addItemsObject(item);
            taken.append(text);
        }
        // Replaces the stored text even when nothing was taken, so an empty "values" clears the
        // list.
        m_strValue = taken.join(QLatin1Char(';'));
        return;
    }
    default: {
        xmlNode* valueNode = lastChildElement(node, "value");
        const QString text = nodeText(valueNode);
        // A missing or empty element keeps the present value. Numbers come this way too and are
        // stored as the file writes them.
        if (valueNode && !text.isEmpty())
            m_strValue = text;
        return;
    }
    }
}
