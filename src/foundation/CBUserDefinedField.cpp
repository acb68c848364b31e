/*
 * Holds the definition of a user-made field and derives from it the records that lists, folders
 * and lookup editors work with. The field type is stored as a name and handled as a number, which
 * indexes the name arrays and the column table, so their orders must agree. The levels a field
 * applies to are kept as one text of numbers parted by semicolons, split anew on each use. A type
 * change that should also clear lookup entries has to go through changeFieldType, since
 * setFieldType touches only the type.
 */
#include "foundation/CBUserDefinedField.h"

#include "foundation/CBDebugger.h"
#include "foundation/EscapedStrings.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <mutex>

CB_REGISTER_CLASS(CBUserDefinedField, CBManagedObject)
{
    // Registered with the setter, so a write by key also updates the stored type name and not just
    // the cached number.
    cls.addKey(QStringLiteral("FieldType"), &CBUserDefinedField::FieldType, &CBUserDefinedField::setFieldType);
}

namespace {

const QString kEntity = QStringLiteral("UserDefinedField");
const QString kLookupEntity = QStringLiteral("UserDefinedLookupItem");
const QString kLookupClass = QStringLiteral("CBUserDefinedLookupItem");
const QString kCategory = QStringLiteral("User Defined");

CBUserDefinedField::RandomSource& randomSource()
{
    // An empty function means that no source was set, and nextRandom then draws from Qt's global
    // generator.
    static CBUserDefinedField::RandomSource source;
    return source;
}

quint32 nextRandom()
{
    const CBUserDefinedField::RandomSource& source = randomSource();
    return source ? source() : QRandomGenerator::global()->generate();
}

// What the column record says for each type: editor kind, sort comparison, value transformer and
// editor extra.
struct TypeColumn
{
    const char* editor;
    const char* sortSelector;
    // A null pointer here or in editorExtra means the type has none; textOrNull turns it into a
    // null string.
    const char* transformer;
    const char* editorExtra;
};

// The row number is the field type, in the order of internalTypeStringArray: row 3 belongs to
// "float". A new type needs its row at the same position in each of these tables.
const TypeColumn kTypeColumns[] = {
    {"Simple", "alphaNumericCompare:", nullptr, nullptr},
    {"combo", "alphaNumericCompare:", nullptr, "UserDefinedLookupItem"},
    {"Increment", "compare:", nullptr, nullptr},
    {"Decimal", "compare:", "CBNumberDecimalTransformer", nullptr},
    {"Switch", "compare:", "CBNumberBoolTransformer", nullptr},
    {"Date", "alphaNumericCompare:", nullptr, nullptr},
    {"MultipleCombo", "compare:", nullptr, "UserDefinedLookupItem, UserDefinedLookupItems"},
};

QString textOrNull(const char* text)
{
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

// ---- Class operations ----

CBUserDefinedField* CBUserDefinedField::newUserDefinedField(CBManagedObjectContext* context)
{
    if (!context)
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    auto* field = dynamic_cast<CBUserDefinedField*>(context->insertNewObject(kEntity));
    if (!field)
        return nullptr;
    {
        // Held from the search until the number is set; otherwise two threads could read the same
        // highest number and both use the next one.
        const std::lock_guard<std::recursive_mutex> locker(CBItem::uniqueIDLock());
        CBFetchRequest request(kEntity);
        // Sorting downwards with a limit of one fetches just the highest number: with 41 in use
        // the new field gets 42, and with no numbered field it gets 1.
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("UniqueID > 0")));
        request.setSortDescriptors({CBSortDescriptor(QStringLiteral("UniqueID"), false)});
        request.setFetchLimit(1);
        const QList<CBManagedObject*> highest = context->executeFetchRequest(request);
        qint64 next = 1;
        for (CBManagedObject* object : highest) {
            // The new object is already in the context at this point, so it must not be taken for
            // its own predecessor.
            if (auto* other = dynamic_cast<CBUserDefinedField*>(object); other && other != field)
                next = other->UniqueID().value_or(0) + 1;
        }
        field->setUniqueID(next);
    }
    CBDebugLog(QStringLiteral("Adding UserDefinedField to Core data took: %1 seconds")
                   .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 5));
    context->processPendingChanges();
    return field;
}

QString CBUserDefinedField::generateMetaKey(CBManagedObjectContext* context)
{
    // A broken random source (or a collection that somehow holds every key) must not hang the
    // program: after this many taken keys there is no answer.
    constexpr int kTries = 1000;
    // Each round draws a complete new key of the marker and ten letters. A key is only checked
    // here, not reserved, so it counts as taken only once a field carries it.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        QString key = CBMetadataRegistry::userFieldMarker();
        // The remainder runs from 0 to 24, giving letters from a to y: a draw of 27 leaves 2 and
        // yields "c".
        for (int i = 0; i < 10; ++i)
            key.append(QChar(u'a' + char16_t(nextRandom() % 25)));
        // Without a context there is nothing to compare with, so the first key is answered
        // unchecked.
        if (!context)
            return key;
        CBFetchRequest request(kEntity);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("MetaKey = %@"), {key}));
        if (context->countForFetchRequest(request) <= 0)
            return key;
    }
    CBSystemLog(QStringLiteral("No free user-field meta key found in %1 tries").arg(kTries));
    // Callers must test for this null string before using the key.
    return QString();
}

void CBUserDefinedField::setRandomSource(RandomSource source)
{
    // Passing an empty function brings the global generator back.
    randomSource() = std::move(source);
}

QStringList CBUserDefinedField::internalTypeStringArray()
{
    // The position of a name is its type number, and these names are what fields store and exports
    // write. Reordering them would change the meaning of every type number, and renaming one would
    // leave stored fields with a name that is no longer found.
    return {QStringLiteral("string"), QStringLiteral("lookup"),    QStringLiteral("integer"),
            QStringLiteral("float"),  QStringLiteral("bool"),      QStringLiteral("date"),
            QStringLiteral("multilookup"), QStringLiteral("")};
}

QStringList CBUserDefinedField::fullTypeStringArray()
{
    // Follows the order of the internal names, with one entry fewer, so both arrays need their own
    // bounds check.
    return {QStringLiteral("Text"),     QStringLiteral("Pick List"), QStringLiteral("Number (whole)"),
            QStringLiteral("Number (decimals)"), QStringLiteral("Checkbox"), QStringLiteral("Date"),
            QStringLiteral("Checkbox List")};
}

QString CBUserDefinedField::internalTypeString(int type)
{
    const QStringList names = internalTypeStringArray();
    // A number outside the array gives the fallback text instead of an out-of-range access, which
    // QList::at does not allow.
    return type >= 0 && type < names.size() ? names.at(type) : QStringLiteral("");
}

QString CBUserDefinedField::fullTypeString(int type)
{
    const QStringList names = fullTypeStringArray();
    return type >= 0 && type < names.size() ? names.at(type) : QStringLiteral("");
}

int CBUserDefinedField::fieldTypeFromInternalString(const QString& name)
{
    if (name.isNull())
        return TypeNotFound;
    // The whole name must match, including letter case: "integer" gives 2, "Integer" gives
    // TypeNotFound.
    const qsizetype index = internalTypeStringArray().indexOf(name);
    return index < 0 ? TypeNotFound : int(index);
}

int CBUserDefinedField::fieldTypeFromFullString(const QString& name)
{
    if (name.isNull())
        return TypeNotFound;
    const qsizetype index = fullTypeStringArray().indexOf(name);
    return index < 0 ? TypeNotFound : int(index);
}

bool CBUserDefinedField::shouldWarnForChangeFieldType(int fromType, int toType)
{
    // The result is true for changes that existing values may not survive. A whole number fits a
    // decimal field, so 2 to 3 is silent, while 3 to 2 warns because 12.5 has no whole form.
    // Changing to text or to the same type does not warn from any type.
    switch (fromType) {
    case TypeText:
    case TypePickList:
        return toType == 2 || toType == 3 || toType == 4 || toType == 5;
    case TypeInteger:
        return toType == 4 || toType == 5;
    case TypeDecimal:
        return toType == 2 || toType == 4 || toType == 5;
    case TypeCheckbox:
        return toType == 5;
    case TypeDate:
        return toType == 1 || toType == 2 || toType == 3 || toType == 4 || toType == 6;
    case TypeCheckList:
        return toType == 1 || toType == 2 || toType == 3 || toType == 4 || toType == 5;
    default:
        return false;
    }
}

QString CBUserDefinedField::tableViewTypeToListType(int tableViewType)
{
    // Several levels share one list type, so the number cannot be recovered from the result: 7
    // becomes "2", which listTypeToTableViewType reads as 1. Numbers without a case of their own,
    // negative ones included, also give "2".
    switch (tableViewType) {
    case 0:
    case 5:
        CBDebugLog(QStringLiteral("tableViewTypeToListType: Cannot handle this type: %1").arg(tableViewType));
        return {};
    case 4:
    case 8:
    case 9:
        return QStringLiteral("4");
    default:
        return QStringLiteral("2");
    }
}

int CBUserDefinedField::listTypeToTableViewType(const QString& listType)
{
    if (listType == QStringLiteral("2"))
        return 1;
    // What "4" stands for depends on the running product: 8 in the music program, 9 for books and
    // comics. With no current product or another name, control falls through to the log line and
    // answers 1.
    if (listType == QStringLiteral("4")) {
        const CBProduct* product = CBProduct::current();
        const QString application = product ? product->applicationName().toLower() : QString();
        if (application == QStringLiteral("music"))
            return 8;
        if (application == QStringLiteral("book") || application == QStringLiteral("comic"))
            return 9;
    }
    CBDebugLog(QStringLiteral("listTypeToTableViewType: Unknown list type value: %1").arg(listType));
    return 1;
}

// ---- The definition ----

int CBUserDefinedField::FieldType() const
{
    // Zero is both the number of "string" and the sign that nothing is resolved yet. A text field
    // therefore looks its name up on each call and gets 0 again, and a field without a stored name
    // counts as text.
    if (m_fieldType == 0) {
        const QString name = FieldTypeString();
        if (!name.isEmpty())
            m_fieldType = fieldTypeFromInternalString(name);
    }
    return m_fieldType;
}

void CBUserDefinedField::setFieldType(int type)
{
    // The cached number and the stored name must change together, because FieldType trusts a
    // cached number other than 0 without looking at the name.
    m_fieldType = type;
    setFieldTypeString(internalTypeString(type));
}

void CBUserDefinedField::awakeFromFetch()
{
    CBManagedObject::awakeFromFetch();
    // Only the cache: the stored name stays as it is, so an unknown name is not rewritten.
    m_fieldType = fieldTypeFromInternalString(FieldTypeString());
}

QStringList CBUserDefinedField::getTableViewTypesArray() const
{
    // An empty text splits into one empty part, not into an empty list, so loops over the result
    // run at least once.
    return TableViewTypes().split(QLatin1Char(';'));
}

bool CBUserDefinedField::hasTableViewType(int tableViewType) const
{
    for (const QString& part : getTableViewTypesArray()) {
        // Blanks around a number are allowed, as in "1; 7". A part that is not a number reads as
        // 0.
        if (part.trimmed().toInt() == tableViewType)
            return true;
    }
    return false;
}

bool CBUserDefinedField::hasTableViewTypes(const QString& tableViewTypes) const
{
    // A null list sets no condition; otherwise each listed level must be present. For a field with
    // "1;4;7", asking for "1;7" gives true and "1;8" false.
    if (tableViewTypes.isNull())
        return true;
    for (const QString& part : tableViewTypes.split(QLatin1Char(';'))) {
        if (!hasTableViewType(part.trimmed().toInt()))
            return false;
    }
    return true;
}

QVariant CBUserDefinedField::emptyValue() const
{
    switch (FieldType()) {
    case TypeInteger:
    case TypeDecimal:
        // Zero would be a real value in a number field, so emptiness is an invalid variant there,
        // whereas an empty checkbox is simply 0.
        return {};
    case TypeCheckbox:
        return 0;
    default:
        return QStringLiteral("");
    }
}

_CBTableColumnMetadata CBUserDefinedField::getColumnMetaData() const
{
    const QString metaKey = MetaKey();
    const int type = FieldType();
    // Guards the table access: a type number without a row takes the plain comparison and the
    // simple editor, with no transformer.
    const bool known = type >= 0 && type < int(std::size(kTypeColumns));
    _CBTableColumnMetadata record;
    record.columnKey = metaKey;
    record.columnHeader = FieldName();
    record.columnCellClassname = QStringLiteral("NSTextFieldCell");
    // Showing and sorting use separate key paths, both built from the meta key, so renaming the
    // field changes only the header.
    record.columnBindingKeyPath = CBMetadataRegistry::userFieldStringKeyPath(metaKey);
    record.columnSortKeyPath = CBMetadataRegistry::userFieldSortStringKeyPath(metaKey);
    record.columnSortSelector = known ? textOrNull(kTypeColumns[type].sortSelector) : QStringLiteral("compare:");
    record.minWidth = 10;
    record.maxWidth = 0;
    record.valueTransformer = known ? textOrNull(kTypeColumns[type].transformer) : QString();
    record.editableInList = known ? textOrNull(kTypeColumns[type].editor) : CBMetadataRegistry::simpleString();
    record.editableAdditionalInfo = known ? textOrNull(kTypeColumns[type].editorExtra) : QString();
    return record;
}

_CBFolderMetadata CBUserDefinedField::getFolderMetaData() const
{
    const int type = FieldType();
    // Only pick lists and checkbox lists have lookup entries that can act as folders; other types
    // answer the null record.
    if (type != TypePickList && type != TypeCheckList)
        return CBFolderMetadataNull;
    const QString metaKey = MetaKey();
    _CBFolderMetadata record;
    record.displayName = FieldName();
    record.className = kLookupClass;
    record.entityName = kLookupEntity;
    record.folderTitleKeyPath = QStringLiteral("DisplayName");
    record.sortKeyPath = QStringLiteral("theSortName");
    // The same path serves as the lookup path and, twice, in the predicate that finds items
    // without an entry.
    const QString items = CBMetadataRegistry::userFieldItemsKeyPath(metaKey);
    record.lookupItemsKeyPath = items;
    record.collectiblesKeyPath = QStringLiteral("Collectibles");
    // An item without entries answers nil for its items; an empty list would mean the same.
    record.unfolderedPredicate = QStringLiteral("%1 == nil or %1.@count == 0").arg(items);
    record.categoryName = kCategory;
    record.metadataKey = CBMetadataRegistry::userFieldMetaDataKey(metaKey);
    return record;
}

_CBEditLookupMetadata CBUserDefinedField::getEditLookupMetaData() const
{
    const int type = FieldType();
    if (type != TypePickList && type != TypeCheckList)
        return CBEditLookupMetadataNull;
    const QString metaKey = MetaKey();
    _CBEditLookupMetadata record;
    // The meta key stands here, while the folder record shows the field's name.
    record.displayName = metaKey;
    record.editorType = 5;
    record.entityName = kLookupEntity;
    record.className = kLookupClass;
    record.categoryName = kCategory;
    record.metadataKey = CBMetadataRegistry::userFieldMetaDataKey(metaKey);
    // Adds one key path and one merge selector per level, so the two lists stay paired by
    // position. "1;4" gives Collectibles and Discs with addCollectibles: and addDiscs:.
    // getMergeKeyPaths grows only in the default case and must not be read by the same index.
    for (const QString& part : getTableViewTypesArray()) {
        switch (part.trimmed().toInt()) {
        case 4:
            record.getCollectibleKeyPath << QStringLiteral("Discs");
            record.setMergeSelectors << QStringLiteral("addDiscs:");
            break;
        case 7:
            record.getCollectibleKeyPath << QStringLiteral("Albums");
            record.setMergeSelectors << QStringLiteral("addAlbums:");
            break;
        case 8:
            record.getCollectibleKeyPath << QStringLiteral("Tracks");
            record.setMergeSelectors << QStringLiteral("addTracks:");
            break;
        case 9:
            record.getCollectibleKeyPath << QStringLiteral("Stories");
            record.setMergeSelectors << QStringLiteral("addStories:");
            break;
        default:
            record.getCollectibleKeyPath << QStringLiteral("Collectibles");
            record.setMergeSelectors << QStringLiteral("addCollectibles:");
            record.getMergeKeyPaths << QStringLiteral("Collectibles");
            break;
        }
    }
    return record;
}

void CBUserDefinedField::changeFieldType(int type)
{
    // The old type has to be read before setFieldType overwrites it. Entries survive a switch from
    // pick list to checkbox list or back, since both types use the same lookup entity; turning
    // either into a text field, for example, deletes them.
    const int old = FieldType();
    if ((old == TypePickList && type != TypeCheckList) || (old == TypeCheckList && type != TypePickList))
        removeUserDefinedLookupItems();
    setFieldType(type);
}

void CBUserDefinedField::changeTableViewType(const QString& tableViewTypes)
{
    setTableViewTypes(tableViewTypes);
}

void CBUserDefinedField::removeUserDefinedLookupItems()
{
    // The deletion runs in the document's main context, which need not be the one this field lives
    // in. Without a main context nothing is deleted.
    CBManagedObjectContext* context = CBDocumentState::mainContextFor(managedObjectContext());
    if (!context)
        return;
    CBFetchRequest request(kLookupEntity);
    // Entries are found by the meta key they carry, so the field must still have its key when this
    // runs.
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey = %@"), {MetaKey()}));
    for (CBManagedObject* entry : context->executeFetchRequest(request))
        context->deleteObject(entry);
    // Saves everything pending in that context, not just the deletions. changeFieldType sets the
    // new type only after this save.
    context->save();
}

void CBUserDefinedField::exportXMLToString(QString& buffer, bool labelAsTyped) const
{
    // Label, type and meta key are left out when empty, while the index and the list types element
    // are written in any case.
    buffer += QStringLiteral("<userdefinedfield>");
    const QString name = FieldName();
    if (!name.isEmpty())
        buffer += QStringLiteral("<label>%1</label>")
                      .arg(labelAsTyped ? EscapedStrings::elementTextAsTyped(name) : EscapedStrings::escapedXMLString(name));
    const QString typeName = internalTypeString(FieldType());
    if (!typeName.isEmpty())
        buffer += QStringLiteral("<type>%1</type>").arg(EscapedStrings::escapedXMLString(typeName));
    const QString metaKey = MetaKey();
    if (!metaKey.isEmpty())
        buffer += QStringLiteral("<metakey>%1</metakey>").arg(EscapedStrings::escapedXMLString(metaKey));
    // A field without an index is written as 0.
    buffer += QStringLiteral("<index>%1</index>").arg(FieldIndex().value_or(0));
    buffer += QStringLiteral("<listtypes>");
    for (const QString& part : getTableViewTypesArray()) {
        bool numeric = false;
        const int tableViewType = part.trimmed().toInt(&numeric);
        // The flag tells a real number from text that toInt also reads as 0. With levels "1;x;8"
        // the output holds list types 2 and 4, and "x" is only logged.
        const QString listType = numeric ? tableViewTypeToListType(tableViewType) : QString();
        // A level that cannot be written (possible after an import) is left out, so the blob of
        // every item with a value of the field can still be written.
        if (listType.isEmpty()) {
            CBDebugLog(QStringLiteral("Field %1: level \"%2\" has no list type; left out").arg(metaKey, part));
            continue;
        }
        buffer += QStringLiteral("<listtype>%1</listtype>").arg(listType);
    }
    buffer += QStringLiteral("</listtypes>");
    buffer += QStringLiteral("</userdefinedfield>");
}
