#include "foundation/CBMetadataRegistry.h"

#include "foundation/CBDebugger.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBNameTable.h"
#include "platform/CBPropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

struct CBMetadataRegistry::Tables
{
    QMap<QString, QMap<QString, _CBTransientMetadata>> transient;
    QMap<QString, _CBProxyMetadata> proxy;
    QMap<QString, _CBFolderMetadata> folder;
    QMap<QString, _CBTableColumnMetadata> tableColumn;
    QMap<QString, _CBXMLParsingMetadata> xmlParsing;
    // The same rows by name, hashed: every row of every item loaded is looked up by its key.
    CBNameTable<_CBXMLParsingMetadata> xmlParsingByKey;
    QMap<QString, _CBLookupExportMetadata> lookupExport;
    QMap<QString, _CBCollectibleExportMetadata> collectibleExport;
    QMap<QString, _CBSyncItemMetadata> syncItem;
    QMap<QString, _CBXMLImportImageMetadata> xmlImportImages;
    QMap<QString, _CBEditLookupMetadata> editLookup;
    QMap<QString, _CBFieldDefaultMetadata> fieldDefault;
    QMap<QString, _CBUpdateFilesMetadata> updateFiles;
    QMap<QString, _CBUpdateFilesColumnMetadata> updateFilesColumn;
    QMap<QString, _CBFieldNameMetadata> fieldName;
    bool fieldNamesBuilt = false;
};

namespace {

template<typename Record, typename KeyOf>
QMap<QString, Record> buildTable(const Record* records, int count, KeyOf keyOf)
{
    QMap<QString, Record> table;
    if (!records)
        return table;
    for (int i = 0; i < count; ++i) {
        const QString& key = keyOf(records[i]);
        if (!key.isNull())
            table.insert(key, records[i]);
    }
    return table;
}

template<typename Record>
Record lookUp(const QMap<QString, Record>& table, const QString& key, const Record& empty)
{
    const auto it = table.constFind(key);
    return it == table.constEnd() ? empty : *it;
}

QStringList sortedAscending(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

CBMetadataRegistry::CBMetadataRegistry()
    : m_tables(std::make_unique<Tables>())
{
}

CBMetadataRegistry::~CBMetadataRegistry() = default;

void CBMetadataRegistry::registerMetadata()
{
    initTransientMetadata();
    initProxyMetadata();
    initFolderMetadata();
    initTableColumnMetadata();
    initXMLParsingMetadata();
    initLookupExportMetadata();
    initCollectibleExportMetadata();
    initSyncItemMetadata();
    initXMLImportImageMetadata();
    initEditLookupMetadata();
    initFieldDefaultMetadata();
    initUpdateFilesMetadata();
    initUpdateFilesColumnMetadata();
}

// ---- Hooks ----

void CBMetadataRegistry::initTransientMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initTransientMetadata]"); }
void CBMetadataRegistry::initProxyMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initProxyMetadata]"); }
void CBMetadataRegistry::initFolderMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initFolderMetadata]"); }
void CBMetadataRegistry::initTableColumnMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initTableColumnMetadata]"); }
void CBMetadataRegistry::initFieldNameMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initFieldNameMetadata]"); }
void CBMetadataRegistry::initXMLParsingMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initXMLParsingMetadata]"); }
void CBMetadataRegistry::initFieldDefaultMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initFieldDefaultMetadata]"); }
void CBMetadataRegistry::initUpdateFilesMetadata() {}
void CBMetadataRegistry::initUpdateFilesColumnMetadata() {}
void CBMetadataRegistry::initLookupExportMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initLookupExportMetadata]"); }
void CBMetadataRegistry::initCollectibleExportMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initCollectibleExportMetadata]"); }
void CBMetadataRegistry::initSyncItemMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initSyncItemMetadata]"); }
void CBMetadataRegistry::initXMLImportImageMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initXMLImportImageMetadata]"); }
void CBMetadataRegistry::initEditLookupMetadata() { CBRaiseAbstractMethod("-[CBApplicationDelegate initEditLookupMetadata]"); }

// ---- Builders ----

void CBMetadataRegistry::initTransientMetadata(const _CBTransientMetadata* records, int count)
{
    QMap<QString, QMap<QString, _CBTransientMetadata>> table;
    for (int i = 0; records && i < count; ++i) {
        const _CBTransientMetadata& record = records[i];
        if (record.ownerClassName.isNull() || record.transientKey.isNull())
            continue;
        table[record.ownerClassName].insert(record.transientKey, record);
    }
    m_tables->transient = std::move(table);
}

void CBMetadataRegistry::initProxyMetadata(const _CBProxyMetadata* records, int count)
{
    m_tables->proxy = buildTable(records, count, [](const _CBProxyMetadata& r) -> const QString& { return r.key; });
}

void CBMetadataRegistry::initFolderMetadata(const _CBFolderMetadata* records, int count)
{
    m_tables->folder = folderTableFromRecords(records, count);
}

QMap<QString, _CBFolderMetadata> CBMetadataRegistry::folderTableFromRecords(const _CBFolderMetadata* records, int count)
{
    return buildTable(records, count, [](const _CBFolderMetadata& r) -> const QString& { return r.displayName; });
}

void CBMetadataRegistry::initTableColumnMetadata(const _CBTableColumnMetadata* records, int count)
{
    m_tables->tableColumn
        = buildTable(records, count, [](const _CBTableColumnMetadata& r) -> const QString& { return r.columnKey; });
}

void CBMetadataRegistry::initXMLParsingMetadata(const _CBXMLParsingMetadata* records, int count)
{
    m_tables->xmlParsing
        = buildTable(records, count, [](const _CBXMLParsingMetadata& r) -> const QString& { return r.key; });
    m_tables->xmlParsingByKey = {};
    for (auto it = m_tables->xmlParsing.cbegin(); it != m_tables->xmlParsing.cend(); ++it)
        m_tables->xmlParsingByKey.insert(it.key(), *it);
}

void CBMetadataRegistry::initFieldDefaultMetadata(const _CBFieldDefaultMetadata* records, int count)
{
    m_tables->fieldDefault = buildTable(records, count,
                                        [](const _CBFieldDefaultMetadata& r) -> const QString& { return r.preferenceKey; });
}

void CBMetadataRegistry::initUpdateFilesMetadata(const _CBUpdateFilesMetadata* records, int count)
{
    m_tables->updateFiles
        = buildTable(records, count, [](const _CBUpdateFilesMetadata& r) -> const QString& { return r.key; });
}

void CBMetadataRegistry::initUpdateFilesColumnMetadata(const _CBUpdateFilesColumnMetadata* records, int count)
{
    m_tables->updateFilesColumn = buildTable(
        records, count, [](const _CBUpdateFilesColumnMetadata& r) -> const QString& { return r.columnKey; });
}

void CBMetadataRegistry::initLookupExportMetadata(const _CBLookupExportMetadata* records, int count)
{
    m_tables->lookupExport = buildTable(records, count,
                                        [](const _CBLookupExportMetadata& r) -> const QString& { return r.identifier; });
}

void CBMetadataRegistry::initCollectibleExportMetadata(const _CBCollectibleExportMetadata* records, int count)
{
    m_tables->collectibleExport = buildTable(
        records, count, [](const _CBCollectibleExportMetadata& r) -> const QString& { return r.keyPath; });
}

void CBMetadataRegistry::initSyncItemMetadata(const _CBSyncItemMetadata* records, int count)
{
    m_tables->syncItem
        = buildTable(records, count, [](const _CBSyncItemMetadata& r) -> const QString& { return r.columnTitle; });
}

void CBMetadataRegistry::initXMLImportImageMetadata(const _CBXMLImportImageMetadata* records, int count)
{
    m_tables->xmlImportImages
        = buildTable(records, count, [](const _CBXMLImportImageMetadata& r) -> const QString& { return r.name; });
}

void CBMetadataRegistry::initEditLookupMetadata(const _CBEditLookupMetadata* records, int count)
{
    CBDebugLog(QStringLiteral("init edit lookup metadata"));
    m_tables->editLookup
        = buildTable(records, count, [](const _CBEditLookupMetadata& r) -> const QString& { return r.displayName; });
}

void CBMetadataRegistry::addColumnMetaData(const _CBTableColumnMetadata* record)
{
    if (!record || CBTableColumnMetadataIsNull(*record) || record->columnKey.isNull())
        return;
    m_tables->tableColumn.insert(record->columnKey, *record);
}

// ---- Look-ups ----

_CBProxyMetadata CBMetadataRegistry::proxyMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->proxy, key, CBProxyMetadataNull);
}

int CBMetadataRegistry::proxyDictionaryCapacity() const
{
    return int(m_tables->proxy.size());
}

_CBTransientMetadata CBMetadataRegistry::transientMetadataForObject(const CBObject* owner, const QString& keyPath) const
{
    if (!owner)
        return CBTransientMetadataNull;
    return transientMetadataForObject(owner->className(), keyPath);
}

_CBTransientMetadata CBMetadataRegistry::transientMetadataForObject(const QString& ownerClassName,
                                                                    const QString& keyPath) const
{
    const auto owner = m_tables->transient.constFind(ownerClassName);
    if (owner == m_tables->transient.constEnd())
        return CBTransientMetadataNull;
    return lookUp(*owner, keyPath, CBTransientMetadataNull);
}

_CBFolderMetadata CBMetadataRegistry::folderMetadataForKey(const QString& key) const
{
    return folderMetadataForKey(key, m_tables->folder);
}

_CBFolderMetadata CBMetadataRegistry::folderMetadataForKey(const QString& key,
                                                           const QMap<QString, _CBFolderMetadata>& table) const
{
    const std::optional<_CBFolderMetadata> userField
        = isUserFieldKey(key) ? userFieldFolderMetadata(key) : userFieldFolderMetadataForFieldName(key);
    if (userField)
        return *userField;
    return lookUp(table, key, CBFolderMetadataNull);
}

_CBFolderMetadata CBMetadataRegistry::folderMetadataForMetaKey(const QString& key) const
{
    return folderMetadataForMetaKey(key, m_tables->folder);
}

_CBFolderMetadata CBMetadataRegistry::folderMetadataForMetaKey(const QString& key,
                                                               const QMap<QString, _CBFolderMetadata>& table) const
{
    if (isUserFieldKey(key)) {
        if (std::optional<_CBFolderMetadata> userField = userFieldFolderMetadata(key))
            return *userField;
    }
    for (const _CBFolderMetadata& record : table) {
        if (!record.metadataKey.isNull() && record.metadataKey == key)
            return record;
    }
    return CBFolderMetadataNull;
}

QStringList CBMetadataRegistry::availableFolders() const
{
    return folderNames(m_tables->folder, userFieldPickListNames());
}

QStringList CBMetadataRegistry::availableFolderMetaKeys() const
{
    return folderMetaKeys(m_tables->folder, userFieldPickListMetaKeys());
}

QStringList CBMetadataRegistry::folderNames(const QMap<QString, _CBFolderMetadata>& table,
                                            const QStringList& userFieldNames)
{
    return sortedAscending(table.keys() + userFieldNames);
}

QStringList CBMetadataRegistry::folderMetaKeys(const QMap<QString, _CBFolderMetadata>& table,
                                               const QStringList& userFieldMetaKeys)
{
    QStringList keys;
    for (const _CBFolderMetadata& record : table) {
        if (!record.metadataKey.isNull())
            keys.append(record.metadataKey);
    }
    return sortedAscending(keys + userFieldMetaKeys);
}

_CBTableColumnMetadata CBMetadataRegistry::tableColumnMetadataForKey(const QString& key) const
{
    if (isUserFieldKey(key)) {
        if (std::optional<_CBTableColumnMetadata> userField = userFieldColumnMetadata(key))
            return *userField;
    }
    return lookUp(m_tables->tableColumn, key, CBTableColumnMetadataNull);
}

_CBTableColumnMetadata CBMetadataRegistry::tableColumnMetadataForSortKey(const QString& key) const
{
    const QString sortSuffix = QStringLiteral("xUDFxsortString");
    if (key.contains(sortSuffix)) {
        QString metaKey = key;
        metaKey.remove(sortSuffix);
        if (std::optional<_CBTableColumnMetadata> userField = userFieldColumnMetadata(metaKey))
            return *userField;
    }
    for (const _CBTableColumnMetadata& record : std::as_const(m_tables->tableColumn)) {
        if (!record.columnSortKeyPath.isNull() && record.columnSortKeyPath == key)
            return record;
    }
    return CBTableColumnMetadataNull;
}

QStringList CBMetadataRegistry::availableColumnsForTableType(int) const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate availableColumnsForTableType:]");
}

_CBXMLParsingMetadata CBMetadataRegistry::xmlParsingMetadataForKey(const QString& key) const
{
    const _CBXMLParsingMetadata* record = m_tables->xmlParsingByKey.lookup(key);
    return record ? *record : CBXMLParsingMetadataNull;
}

QStringList CBMetadataRegistry::xmlParsingForType(int) const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate xmlParsingForType:]");
}

QStringList CBMetadataRegistry::existKeysForType(int) const
{
    return {};
}

_CBFieldDefaultMetadata CBMetadataRegistry::fieldDefaultMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->fieldDefault, key, CBFieldDefaultMetadataNull);
}

QStringList CBMetadataRegistry::fieldDefaultMetadata() const
{
    return m_tables->fieldDefault.keys();
}

_CBUpdateFilesMetadata CBMetadataRegistry::updateFilesMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->updateFiles, key, CBUpdateFilesMetadataNull);
}

QStringList CBMetadataRegistry::updateFilesMetadataKeys() const
{
    return m_tables->updateFiles.keys();
}

_CBUpdateFilesColumnMetadata CBMetadataRegistry::updateFilesColumnMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->updateFilesColumn, key, CBUpdateFilesColumnMetadataNull);
}

QStringList CBMetadataRegistry::updateFilesColumnMetadata() const
{
    return m_tables->updateFilesColumn.keys();
}

_CBLookupExportMetadata CBMetadataRegistry::lookupExportMetadataForIdentifier(const QString& identifier) const
{
    return lookUp(m_tables->lookupExport, identifier, CBLookupExportMetadataNull);
}

QStringList CBMetadataRegistry::lookupExportIdentifiers() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate lookupExportIdentifiers]");
}

QStringList CBMetadataRegistry::lookupExportInCollectiblesMetadataIdentifiers() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate lookupExportInCollectiblesMetadataIdentifiers]");
}

_CBCollectibleExportMetadata CBMetadataRegistry::collectibleExportMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->collectibleExport, key, CBCollectibleExportMetadataNull);
}

const QMap<QString, _CBCollectibleExportMetadata>& CBMetadataRegistry::collectibleExportMetadata() const
{
    return m_tables->collectibleExport;
}

_CBSyncItemMetadata CBMetadataRegistry::syncItemMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->syncItem, key, CBSyncItemMetadataNull);
}

QStringList CBMetadataRegistry::syncItemColumnTitles() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate syncItemColumnTitles]");
}

QStringList CBMetadataRegistry::syncItemDisplayColumnTitles() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate syncItemDisplayColumnTitles]");
}

_CBXMLImportImageMetadata CBMetadataRegistry::xmlImportImageMetadataForKey(const QString& key) const
{
    return lookUp(m_tables->xmlImportImages, key, CBXMLImportImageMetadataNull);
}

QStringList CBMetadataRegistry::xmlImportImageTypes() const
{
    return m_tables->xmlImportImages.keys();
}

_CBEditLookupMetadata CBMetadataRegistry::editLookupItemMetadataForKey(const QString& key) const
{
    if (isUserFieldKey(key)) {
        if (std::optional<_CBEditLookupMetadata> userField = userFieldEditLookupMetadata(key))
            return *userField;
    }
    return lookUp(m_tables->editLookup, key, CBEditLookupMetadataNull);
}

_CBEditLookupMetadata CBMetadataRegistry::editLookupItemMetadataForMetadataKey(const QString& key) const
{
    const QString userFieldPrefix = QStringLiteral("df") + userFieldMarker();
    if (key.contains(userFieldPrefix)) {
        QString metaKey = key;
        metaKey.replace(userFieldPrefix, userFieldMarker());
        if (std::optional<_CBEditLookupMetadata> userField = userFieldEditLookupMetadata(metaKey))
            return *userField;
    }
    for (const QString& displayName : m_tables->editLookup.keys()) {
        const _CBEditLookupMetadata record = editLookupItemMetadataForKey(displayName);
        if (!record.displayName.isNull() && !record.metadataKey.isNull() && record.metadataKey == key)
            return record;
    }
    CBDebugLog(QStringLiteral("No edit lookup metadata found for metadata Key: %1").arg(key));
    return editLookupItemMetadataForKey(key);
}

QStringList CBMetadataRegistry::editLookupItems() const
{
    return m_tables->editLookup.keys();
}

QStringList CBMetadataRegistry::udfEditLookupItems() const
{
    return userFieldPickListMetaKeys();
}

QString CBMetadataRegistry::fieldMetadataXML(const CBMetadataRegistry* registry, const QString& baseTag,
                                             const QString& betweenFixed)
{
    const QString field = QStringLiteral("<field name=\"%1\" id=\"%2\" label=\"%3\"/>");
    QString xml = QStringLiteral("<") + baseTag + QStringLiteral("metadata>");
    const QMap<QString, _CBFieldNameMetadata> records = registry ? registry->fieldNameMetadata()
                                                                 : QMap<QString, _CBFieldNameMetadata>();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        // The look-up answers the user's own label.
        const _CBFieldNameMetadata record = registry->fieldNameMetadataForKey(it.key());
        if (record.fieldName.isEmpty() || record.metaDataKey.isEmpty())
            continue;
        const QString label = EscapedStrings::escapedXMLString(record.fieldName);
        xml += field.arg(label, record.metaDataKey, label);
    }
    xml += field.arg(QStringLiteral("Thumbnail"), QStringLiteral("dfThumbFilePath"), QStringLiteral("Thumbnail"));
    xml += betweenFixed;
    xml += field.arg(QStringLiteral("TavAlbumID"), QStringLiteral("dfBPAlbumID"), QStringLiteral("TavAlbumID"));
    xml += betweenFixed;
    xml += field.arg(QStringLiteral("BPMusicLastReceivedVersion"), QStringLiteral("dfBPMusicLastReceivedRevision"),
                     QStringLiteral("BPMusicLastReceivedVersion"));
    return xml + QStringLiteral("</") + baseTag + QStringLiteral("metadata>");
}

QString CBMetadataRegistry::lookupItemFieldNameFromUDF(const QString& key) const
{
    const _CBEditLookupMetadata record = editLookupItemMetadataForMetadataKey(key);
    if (!record.displayName.contains(userFieldMarker()))
        return key;
    QString metaKey = record.displayName;
    if (metaKey.startsWith(QStringLiteral("df")))
        metaKey.remove(0, 2);
    const std::optional<QString> name = userFieldName(metaKey);
    return name ? *name : key;
}

QStringList CBMetadataRegistry::folderCategories() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate folderCategories]");
}

QStringList CBMetadataRegistry::lookupCategories() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate lookupCategories]");
}

QString CBMetadataRegistry::defaultStatisticsFolderKey() const
{
    CBRaiseAbstractMethod("-[CBApplicationDelegate defaultStatisticsFolderKey]");
}

const QMap<QString, _CBFolderMetadata>& CBMetadataRegistry::folderTable() const
{
    return m_tables->folder;
}

const QMap<QString, _CBTableColumnMetadata>& CBMetadataRegistry::tableColumnTable() const
{
    return m_tables->tableColumn;
}

// ---- User fields: none until the open collection's fields answer ----

std::optional<_CBTableColumnMetadata> CBMetadataRegistry::userFieldColumnMetadata(const QString&) const
{
    return std::nullopt;
}

std::optional<_CBFolderMetadata> CBMetadataRegistry::userFieldFolderMetadata(const QString&) const
{
    return std::nullopt;
}

std::optional<_CBFolderMetadata> CBMetadataRegistry::userFieldFolderMetadataForFieldName(const QString&) const
{
    return std::nullopt;
}

std::optional<_CBEditLookupMetadata> CBMetadataRegistry::userFieldEditLookupMetadata(const QString&) const
{
    return std::nullopt;
}

std::optional<QString> CBMetadataRegistry::userFieldName(const QString&) const
{
    return std::nullopt;
}

QStringList CBMetadataRegistry::userFieldPickListNames() const
{
    return {};
}

QStringList CBMetadataRegistry::userFieldPickListMetaKeys() const
{
    return {};
}

// ---- Field labels ----

namespace {

QString expandingTilde(const QString& path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

void CBMetadataRegistry::initFieldNameMetadata(const _CBFieldNameMetadata* records, int count)
{
    const QString path = expandingTilde(fieldNameFilePath());
    QVariantMap userLabels;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // A file that cannot be read as a dictionary leaves the product's labels in place.
        const std::optional<QVariant> root = CBPropertyList::readFile(path);
        if (root && root->typeId() == QMetaType::QVariantMap)
            userLabels = root->toMap();
    }

    QMap<QString, _CBFieldNameMetadata> table;
    for (int i = 0; records && i < count; ++i) {
        _CBFieldNameMetadata record = records[i];
        if (record.tag.isNull())
            continue;
        const QVariant label = userLabels.value(record.tag);
        if (label.typeId() == QMetaType::QString && !label.toString().isEmpty())
            record.fieldName = label.toString();
        table.insert(record.tag, record);
    }
    m_tables->fieldName = std::move(table);
    m_tables->fieldNamesBuilt = true;
}

const QMap<QString, _CBFieldNameMetadata>& CBMetadataRegistry::fieldNameMetadata() const
{
    return m_tables->fieldName;
}

_CBFieldNameMetadata CBMetadataRegistry::fieldNameMetadataForKey(const QString& tag) const
{
    return lookUp(m_tables->fieldName, tag, CBFieldNameMetadataNull);
}

_CBFieldNameMetadata CBMetadataRegistry::fieldNameMetadataForFieldName(const QString& label) const
{
    if (label.isNull())
        return CBFieldNameMetadataNull;
    for (const _CBFieldNameMetadata& record : std::as_const(m_tables->fieldName)) {
        if (record.fieldName == label)
            return record;
    }
    return CBFieldNameMetadataNull;
}

_CBFieldNameMetadata CBMetadataRegistry::fieldNameMetadataForColumnKey(const QString& key) const
{
    if (key.isNull())
        return CBFieldNameMetadataNull;
    for (const _CBFieldNameMetadata& record : std::as_const(m_tables->fieldName)) {
        if (!record.fieldName.isNull() && (record.columnKey == key || record.albumColumnKey == key))
            return record;
    }
    return CBFieldNameMetadataNull;
}

_CBFieldNameMetadata CBMetadataRegistry::fieldNameMetadataForMetaDataKey(const QString& metaKey) const
{
    if (metaKey.isNull())
        return CBFieldNameMetadataNull;
    for (const _CBFieldNameMetadata& record : std::as_const(m_tables->fieldName)) {
        if (!record.fieldName.isNull() && record.metaDataKey == metaKey)
            return record;
    }
    return CBFieldNameMetadataNull;
}

void CBMetadataRegistry::setFieldNameMetadataForKey(const QString& tag, const QString& label)
{
    const auto it = m_tables->fieldName.find(tag);
    if (it == m_tables->fieldName.end() || it->fieldName.isNull()) {
        CBDebugLog(QStringLiteral("Cannot set field name metadata. No field name metadata found for: %1").arg(tag));
        return;
    }
    // An empty label is kept for this session; the next start brings the default back.
    it->fieldName = label.isNull() ? QStringLiteral("") : label;
}

void CBMetadataRegistry::storeFieldNameMetadata()
{
    const QString path = expandingTilde(fieldNameFilePath());
    if (!m_tables->fieldNamesBuilt) {
        CBDebugLog(QStringLiteral("Field Names file not saved: %1").arg(path));
        return;
    }
    QVariantMap labels;
    for (const _CBFieldNameMetadata& record : std::as_const(m_tables->fieldName)) {
        if (!record.fieldName.isNull())
            labels.insert(record.tag, record.fieldName);
    }
    QString error;
    if (path.isEmpty())
        CBDebugLog(QStringLiteral("Field Names file not saved: %1").arg(path));
    else if (!CBPropertyList::writeFile(path, labels, &error))
        CBSystemLog(QStringLiteral("Field Names file not saved: %1").arg(error));
}
