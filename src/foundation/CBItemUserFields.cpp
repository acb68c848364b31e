// The item's user-field values: the list, setting and removing values, conversions after a field
// changed, migration of old fixed fields, the XML forms and the key forms of key-value access.

#include "foundation/CBItem.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "foundation/CBDocumentState.h"
#include "store/CBManagedObjectContext.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>

// Owns the values: the destructor deletes whatever is still listed. Code that drops a single value
// must therefore both take it out of the list and delete it, since a deleted value left in the
// list would be deleted twice.
struct CBItem::UserValueList
{
    QList<CBUserDefinedValue*> values;
    ~UserValueList() { qDeleteAll(values); }
};

namespace {

// A key is a field's meta key joined with one of these markers, so meta key "F7" is read as
// "F7xUDFxstring". No marker contains another, so the order in which valueForUndefinedKey tests
// them does not matter.
const QString kStringKey = QStringLiteral("xUDFxstring");
const QString kSortStringKey = QStringLiteral("xUDFxsortString");
const QString kItemsKey = QStringLiteral("UDFItemsxUDFx");
const QString kItemKey = QStringLiteral("UDFItemxUDFx");
const QString kColumnKey = QStringLiteral("_columnKey");

// The definition in the item's own collection.
CBUserDefinedField* fieldForMetaKey(const CBItem* item, const QString& metaKey)
{
    const CBDocumentState* state = CBDocumentState::of(item->managedObjectContext());
    return state ? state->findUserDefinedFieldByMetaKey(metaKey, item->managedObjectContext()) : nullptr;
}

// Removes every occurrence of the part, wherever it stands: "F7xUDFxstring" without "xUDFxstring"
// is "F7". The key is taken by value, so the caller's string is unchanged.
QString withoutPart(QString key, const QString& part)
{
    return key.remove(part);
}

// The number 0, false and a text of blanks all count as values here; among valid, non-null
// variants only a zero-length string is empty.
bool isEmptyObject(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

} // namespace

// ---- The list ----

const QList<CBUserDefinedValue*>* CBItem::userDefinedValues() const
{
    // Null until getUserDefinedValues has first been called, so a caller has to expect null as
    // well as an empty list.
    return m_userValues ? &m_userValues->values : nullptr;
}

// Creates the list on first access, even when the caller only wants to search it.
QList<CBUserDefinedValue*>& CBItem::getUserDefinedValues()
{
    if (!m_userValues)
        m_userValues = std::make_shared<UserValueList>();
    return m_userValues->values;
}

// The list takes ownership of the value. Nothing checks for a second value of the same field;
// look-ups return the first one.
void CBItem::addUserDefinedValueToValues(CBUserDefinedValue* value)
{
    if (value)
        getUserDefinedValues().append(value);
}

CBUserDefinedValue* CBItem::getUserDefinedValueForField(const CBUserDefinedField* field)
{
    return field ? getUserDefinedValueForMetaKey(field->MetaKey()) : nullptr;
}

CBUserDefinedValue* CBItem::getUserDefinedValueForMetaKey(const QString& metaKey)
{
    for (CBUserDefinedValue* value : getUserDefinedValues())
        if (value->fieldMetaKey() == metaKey)
            return value;
    return nullptr;
}

// ---- Setting and removing ----

namespace {

// The meta key is set before the value joins the list, because look-ups compare nothing else. The
// caller fills in the content afterwards.
CBUserDefinedValue* appendNewValue(CBItem* item, const CBUserDefinedField* field)
{
    auto* value = new CBUserDefinedValue();
    value->setFieldMetaKey(field->MetaKey());
    item->addUserDefinedValueToValues(value);
    value->setContext(item->managedObjectContext());
    return value;
}

} // namespace

CBUserDefinedValue* CBItem::addUserDefinedValueFromString(const QString& text, const CBUserDefinedField* field)
{
    if (!field)
        return nullptr;
    CBUserDefinedValue* value = getUserDefinedValueForField(field);
    if (!value) {
        // An empty text never creates a value, but it is passed on to one that already exists, so
        // it can overwrite earlier content.
        if (text.isEmpty())
            return nullptr;
        value = appendNewValue(this, field);
    }
    value->setValueFromString(text, this, field->FieldType());
    setUDFXML(false);
    return value;
}

CBUserDefinedValue* CBItem::addUserDefinedValue(const QVariant& object, const CBUserDefinedField* field)
{
    if (!field)
        return nullptr;
    CBUserDefinedValue* value = getUserDefinedValueForField(field);
    // Same rule as for text: an empty object makes no new value, yet still reaches an existing one
    // through setValue.
    if (!value && !isEmptyObject(object))
        value = appendNewValue(this, field);
    if (value) {
        value->setValue(object, this);
        setUDFXML(false);
    }
    return value;
}

CBUserDefinedValue* CBItem::addUserDefinedValue(const QString& text, const QString& fieldName, int fieldType,
                                                const QString& tableViewTypes)
{
    // Returning here keeps an empty text from leaving a new field definition behind in the
    // document.
    if (text.isEmpty())
        return nullptr;
    CBDocumentState* state = CBDocumentState::of(managedObjectContext());
    if (!state)
        return nullptr;
    CBManagedObjectContext* context = managedObjectContext();
    CBUserDefinedField* field =
        state->findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(fieldName, fieldType, tableViewTypes, context);
    // A field is reused only when name, type and table types are all found together; otherwise one
    // is defined under a fresh meta key. The count is read before the add, so with three
    // definitions the new one is passed 3.
    if (!field) {
        const QString metaKey = CBUserDefinedField::generateMetaKey(CBDocumentState::keyContextFor(context));
        if (metaKey.isEmpty())
            return nullptr;
        field = state->addUserDefinedField(metaKey, fieldName, fieldType, tableViewTypes,
                                           int(state->userDefinedFields().size()), context);
    }
    // The explicit QVariant selects the overload taking a field, which also handles a null field
    // by returning null.
    return addUserDefinedValue(QVariant(text), field);
}

// Loops over the fields and not over the values, so removing from the list does not disturb the
// iteration. Fields the item has no value for are passed over.
void CBItem::removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields)
{
    QList<CBUserDefinedValue*>& values = getUserDefinedValues();
    for (const CBUserDefinedField* field : fields) {
        if (CBUserDefinedValue* value = getUserDefinedValueForField(field)) {
            values.removeOne(value);
            delete value;
        }
    }
    setUDFXML(false);
}

// ---- User pick-list entries ----

QList<CBUserDefinedLookupItem*> CBItem::userLookupItemsForMetaKey(const QString& metaKey)
{
    const CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value || value->isEmptyValue())
        return {};
    return value->getUserDefinedLookupItems();
}

void CBItem::removeAllUserLookupItemsForKey(const QString& metaKey)
{
    // The entries come as a list of their own, so the loop does not depend on what
    // removeItemsObject changes. The value object itself stays in the item's list.
    for (CBUserDefinedLookupItem* entry : userLookupItemsForMetaKey(metaKey))
        entry->removeItemsObject(this);
    setUDFXML(false);
}

void CBItem::mergeItemsForMetaKey(const QString& metaKey, const QString& itemsToMerge, const QString& into)
{
    CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value || value->isEmptyValue())
        return;
    // Removal comes before adding, so an entry named in both arguments is still present at the
    // end.
    value->removeItemsFromCheckListByIDs(itemsToMerge, this);
    value->addItemsToCheckListByIDs(into, this);
    setUDFXML(false);
    if (respondsToSelector(QStringLiteral("updateSearchField")))
        performSelector(QStringLiteral("updateSearchField"));
}

// ---- Field changes ----

void CBItem::changeFieldType(int newType, const QString& metaKey)
{
    CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value)
        return;
    value->changeFieldType(newType, this);
    setUDFXML(false);
}

void CBItem::changeTableViewType(const QString& tableViewTypes, const QString& metaKey)
{
    CBUserDefinedValue* value = getUserDefinedValueForMetaKey(metaKey);
    if (!value)
        return;
    // The value survives when the item's own type is among the parts: with "1; 4" an item of type
    // 4 keeps it and one of type 2 loses it. A part that is no number reads as 0 and so matches
    // type 0.
    const int own = getTableViewType();
    for (const QString& part : tableViewTypes.split(QLatin1Char(';')))
        if (part.trimmed().toInt() == own)
            return;
    // The editor stores every item's values once all fields are changed.
    getUserDefinedValues().removeOne(value);
    delete value;
}

// ---- Migration of old fixed fields ----

void CBItem::migrateUserLookup(const QString& key, const QString& name, const QString& tableTypes)
{
    CBObject* old = CBObjectFromVariant(valueForKey(key));
    const QString text = old ? old->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
    // A missing old object also ends here, as its text is empty, so `old` is not null from this
    // point on.
    if (text.isEmpty())
        return;
    const CBUserDefinedValue* value =
        addUserDefinedValue(text, name.isEmpty() ? key : name, CBUserDefinedField::TypePickList, tableTypes);
    if (CBUserDefinedLookupItem* entry = value ? value->getUserDefinedLookupItem() : nullptr) {
        // Source key on the left, key on the new entry on the right. Only Name changes, to
        // LastName; the other keys keep their names.
        static const QList<QPair<QString, QString>> copied = {
            {QStringLiteral("URL"), QStringLiteral("URL")},
            {QStringLiteral("Name"), QStringLiteral("LastName")},
            {QStringLiteral("The"), QStringLiteral("The")},
            {QStringLiteral("SortName"), QStringLiteral("SortName")},
            {QStringLiteral("Image"), QStringLiteral("Image")},
            {QStringLiteral("TemplateImage"), QStringLiteral("TemplateImage")},
        };
        for (const auto& [from, to] : copied)
            entry->setValueForKey(old->valueForKey(from), to);
    }
    // Clearing the old key means a second run finds no text and adds nothing.
    setValueForKey(QVariant(), key);
}

void CBItem::migrateUserText(const QString& key, const QString& name, const QString& tableTypes)
{
    const QString text = valueForKey(key).toString();
    if (text.isEmpty())
        return;
    // Without a given name the old key itself becomes the field's name.
    addUserDefinedValue(text, name.isEmpty() ? key : name, CBUserDefinedField::TypeText, tableTypes);
    setValueForKey(QVariant(), key);
}

void CBItem::migrateOldUserFields(const QVariant&) {}

// ---- XML forms ----

void CBItem::loadUserDefinedValuesFromXML(const QString& xml)
{
    // Only a null text is turned away here; an empty one fails in the parser and ends at the check
    // for a null document.
    if (xml.isNull())
        return;
    const QByteArray utf8 = xml.toUtf8();
    xmlDoc* doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return;
    xmlNode* last = nullptr;
    // Looks at the document's top level only, passing over comments and processing instructions
    // beside the root element.
    for (xmlNode* node = doc->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST "userdefinedvalues"))
            last = node;
    if (last)
        parseUserDefinedValues(last);
    // The nodes belong to the document, so it can be freed only after parseUserDefinedValues has
    // finished with them.
    xmlFreeDoc(doc);
}

// Adds to whatever the list already holds; earlier values are neither cleared nor replaced.
void CBItem::parseUserDefinedValues(_xmlNode* element)
{
    if (!element)
        return;
    QList<xmlNode*> nodes;
    for (xmlNode* node = element->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST "userdefinedvalue"))
            nodes.append(node);
    if (nodes.isEmpty())
        return;
    for (xmlNode* node : nodes) {
        auto value = std::make_unique<CBUserDefinedValue>();
        value->setContext(managedObjectContext());
        value->loadValueFromXMLNode(node, this);
        // The value joins the list only if it has text and its field is found. Otherwise the
        // unique_ptr deletes it at the end of the round.
        if (!value->strValue().isEmpty() && value->field())
            addUserDefinedValueToValues(value.release());
    }
    setUDFXML(false);
}

void CBItem::exportUDFXMLToString(QString& exportString)
{
    QList<CBUserDefinedValue*>& values = getUserDefinedValues();
    // Sorts the item's own list, not a copy, so the new order remains after the export. Values
    // with equal field indexes keep their relative order.
    std::stable_sort(values.begin(), values.end(), [](const CBUserDefinedValue* a, const CBUserDefinedValue* b) {
        return a->getFieldIndex() < b->getFieldIndex();
    });
    exportString += QStringLiteral("<userdefinedvalues>");
    for (const CBUserDefinedValue* value : values)
        value->exportXMLToString(exportString, true);
    exportString += QStringLiteral("</userdefinedvalues>");
}

// Writes the values in their current order. An item without values gives the bare pair of tags,
// not a null string.
QString CBItem::saveUserDefinedValuesToXML()
{
    QString xml = QStringLiteral("<userdefinedvalues>");
    for (const CBUserDefinedValue* value : getUserDefinedValues())
        value->exportXMLToString(xml, false);
    xml += QStringLiteral("</userdefinedvalues>");
    return xml;
}

void CBItem::setUDFXML(bool) {}

void CBItem::loadFromUDFXML() {}

// ---- Key forms ----

QVariant CBItem::valueForUndefinedKey(const QString& key) const
{
    // The look-ups are not const because they may create the list on first use.
    auto* self = const_cast<CBItem*>(this);
    if (key.contains(kStringKey)) {
        const CBUserDefinedField* field = fieldForMetaKey(this, withoutPart(key, kStringKey));
        if (!field)
            return {};
        const CBUserDefinedValue* value = self->getUserDefinedValueForField(field);
        // A known field without a value answers the field's own empty value, while an unknown
        // field answers an invalid variant.
        return value ? value->getValue() : field->emptyValue();
    }
    if (key.contains(kSortStringKey)) {
        const CBUserDefinedField* field = fieldForMetaKey(this, withoutPart(key, kSortStringKey));
        // An unknown field still gives something to sort by: the item's UniqueID as text, so 12
        // gives "12".
        if (!field)
            return QString::number(UniqueID());
        const CBUserDefinedValue* value = self->getUserDefinedValueForField(field);
        return value ? value->getSortValue() : field->emptyValue();
    }
    if (key.contains(kItemsKey)) {
        const QList<CBUserDefinedLookupItem*> entries = self->userLookupItemsForMetaKey(withoutPart(key, kItemsKey));
        // No entries are reported as an invalid variant, not as an empty list.
        return entries.isEmpty() ? QVariant() : QVariant(CBVariantList(entries));
    }
    if (key.contains(kItemKey)) {
        const CBUserDefinedValue* value = self->getUserDefinedValueForMetaKey(withoutPart(key, kItemKey));
        return value ? CBVariant(value->getUserDefinedLookupItem()) : QVariant();
    }
    // A column key stands for the whole item, so the item itself is returned.
    if (key.contains(kColumnKey))
        return CBVariant(self);
    return {};
}

void CBItem::setValueForUndefinedKey(const QVariant& value, const QString& key)
{
    // Only the plain string form can be written; the sort, entry and column forms are ignored, as
    // is a meta key without a definition.
    if (!key.contains(kStringKey))
        return;
    if (const CBUserDefinedField* field = fieldForMetaKey(this, withoutPart(key, kStringKey)))
        addUserDefinedValue(value, field);
}
