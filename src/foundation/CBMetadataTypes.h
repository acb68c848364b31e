#pragma once

// The program's configuration as data: one fixed-layout record type per kind of configuration.
// The product's constant tables are arrays of these records, written field by field in declared
// order; the registry (CBMetadataRegistry) keeps copies and answers copies.
//
// Field kinds: a text or an operation name (selector text such as "alphaNumericCompare:") is a
// QString, absent when null (an empty "" text is present); a text list is a QStringList, absent
// when empty; integers are int, floats float, flags bool. Absent texts are written `nullptr` or
// `{}` in the constant tables.
//
// Every type has an all-empty constant (CBxxxNull) and an emptiness test (CBxxxIsNull) that looks
// only at the fields that decide whether the record names any configuration at all; a lookup that
// finds nothing answers a copy of the all-empty constant.

#include <QString>
#include <QStringList>

// One list column or sort field of the main window's lists. Key: columnKey.
struct _CBTableColumnMetadata
{
    QString columnKey;
    QString columnHeader;
    QString columnCellClassname;
    QString columnBindingKeyPath;
    QString columnSortKeyPath;
    QString columnSortSelector;
    float minWidth = 0;
    float maxWidth = 0;
    QString valueTransformer;
    QString prefix;
    QString textTransformer;
    QString editableInList;
    QString editableAdditionalInfo;
};

// One way of grouping the collection in the folder tree. Key: displayName.
struct _CBFolderMetadata
{
    QString displayName;
    QString className;
    QString entityName;
    QString folderTitleKeyPath;
    QString sortKeyPath;
    QString lookupItemsKeyPath;
    QString collectiblesKeyPath;
    QString unfolderedPredicate;
    QString categoryName;
    QString preFilter;
    QString valueTransformerClass;
    QString metadataKey;
    QString customSelector;
    bool inherit = false;
    QString editLookupKey;
    QString firstLetterObject;
    QString dropSelector;
};

// One pick list as the pick-list manager edits and merges it. Key: displayName.
struct _CBEditLookupMetadata
{
    QString displayName;
    int editorType = 0;
    QStringList getMergeKeyPaths;
    QStringList setMergeSelectors;
    QString duplicateKeyPath;
    QStringList itemKeyPaths;
    QString mergeSortDescriptor;
    QString entityName;
    QString className;
    QString categoryName;
    QString metadataKey;
    QStringList getCollectibleKeyPath;
};

// One column of the edit screens' person tables; kept by the edit screens, not the registry.
struct _CBEditPersonTableColumnMetadata
{
    QString columnKey;
    QString columnHeader;
    QString bindingKeyPath;
    float minWidth = 0;
    float maxWidth = 0;
    QString editType;
    QString editEntity;
    bool forbidEmpty = false;
};

// The label of one field, which the user can change. Key: tag ("101").
struct _CBFieldNameMetadata
{
    QString tag;
    QString columnKey;
    QString fieldName;
    QString metaDataKey;
    QString albumColumnKey;
};

// One kind of multiple-edit proxy row. Key: key (the second field).
struct _CBProxyMetadata
{
    QString entityName;
    QString key;
    QString displayKey;
    QString proxyClassName;
    QString proxyKeyPath;
};

// How an edited display text becomes a stored relationship again. Key: ownerClassName, then
// transientKey.
struct _CBTransientMetadata
{
    QString ownerClassName;
    QString transientKey;
    QString relationshipKey;
    QString itemClassName;
    QString entityName;
    bool flag = false;
    QString saveSelectorName;
};

// One row of the table-driven XML loader. Key: key.
struct _CBXMLParsingMetadata
{
    QString key;
    QString xpath;
    bool eachNode = false;
    QString searchProperty;
    QString setter;
    QString getter;
    QString parseSelector;
    QString lookupEntity;
    QString valueTransformerName;
    bool alwaysOverwrite = false;
};

// One field default applied to a new collectible. Key: preferenceKey.
struct _CBFieldDefaultMetadata
{
    QString preferenceKey;
    QString attributeKey;
    QString setter;
    QString lookupEntityName;
};

// One pick list written to the phone export. Key: identifier.
struct _CBLookupExportMetadata
{
    QString identifier;
    QString entityName;
    QString listTag;
    QString elementTag;
    QString serialiser;
    QString extra;
};

// One value or sub-list inside a collectible's export XML. Key: keyPath.
struct _CBCollectibleExportMetadata
{
    QString keyPath;
    QString sortKey;
    QString listTag;
    QString elementTag;
    QString serialiser;
};

// One column of the phone export's item list. Key: columnTitle.
struct _CBSyncItemMetadata
{
    QString columnTitle;
    QString keyPath;
    QString setter;
    QString xmlTag;
};

// One kind of cover image taken over by a collection-file import. Key: name.
struct _CBXMLImportImageMetadata
{
    QString name;
    QString coverGetter;
    int imageTag = 0;
};

// One kind of linked file walked by the linked-file maintenance. Key: key.
struct _CBUpdateFilesMetadata
{
    QString key;
    QString fileKeyPath;
    QString titleKeyPath;
    QString displayName;
    QString entityName;
    bool isImage = false;
    QString setter;
};

// One column of the linked-file maintenance list. Key: columnKey.
struct _CBUpdateFilesColumnMetadata
{
    QString columnKey;
    QString header;
    int width = 0;
    int order = 0;
};

inline const _CBTableColumnMetadata CBTableColumnMetadataNull{};
inline const _CBFolderMetadata CBFolderMetadataNull{};
inline const _CBEditLookupMetadata CBEditLookupMetadataNull{};
inline const _CBEditPersonTableColumnMetadata CBEditPersonTableColumnMetadataNull{};
inline const _CBFieldNameMetadata CBFieldNameMetadataNull{};
inline const _CBProxyMetadata CBProxyMetadataNull{};
inline const _CBTransientMetadata CBTransientMetadataNull{};
inline const _CBXMLParsingMetadata CBXMLParsingMetadataNull{};
inline const _CBFieldDefaultMetadata CBFieldDefaultMetadataNull{};
inline const _CBLookupExportMetadata CBLookupExportMetadataNull{};
inline const _CBCollectibleExportMetadata CBCollectibleExportMetadataNull{};
inline const _CBSyncItemMetadata CBSyncItemMetadataNull{};
inline const _CBXMLImportImageMetadata CBXMLImportImageMetadataNull{};
inline const _CBUpdateFilesMetadata CBUpdateFilesMetadataNull{};
inline const _CBUpdateFilesColumnMetadata CBUpdateFilesColumnMetadataNull{};

bool CBTableColumnMetadataIsNull(const _CBTableColumnMetadata& record);
bool CBFolderMetadataIsNull(const _CBFolderMetadata& record);
bool CBEditLookupMetadataIsNull(const _CBEditLookupMetadata& record);
bool CBEditPersonTableColumnMetadataIsNull(const _CBEditPersonTableColumnMetadata& record);
bool CBFieldNameMetadataIsNull(const _CBFieldNameMetadata& record);
bool CBProxyMetadataIsNull(const _CBProxyMetadata& record);
bool CBTransientMetadataIsNull(const _CBTransientMetadata& record);
bool CBXMLParsingMetadataIsNull(const _CBXMLParsingMetadata& record);
bool CBFieldDefaultMetadataIsNull(const _CBFieldDefaultMetadata& record);
bool CBLookupExportMetadataIsNull(const _CBLookupExportMetadata& record);
bool CBCollectibleExportMetadataIsNull(const _CBCollectibleExportMetadata& record);
bool CBSyncItemMetadataIsNull(const _CBSyncItemMetadata& record);
bool CBXMLImportImageMetadataIsNull(const _CBXMLImportImageMetadata& record);
bool CBUpdateFilesMetadataIsNull(const _CBUpdateFilesMetadata& record);
bool CBUpdateFilesColumnMetadataIsNull(const _CBUpdateFilesColumnMetadata& record);
