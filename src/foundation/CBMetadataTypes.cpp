/*
 * Decides whether a metadata record names any configuration, one test per record type. Each test
 * hands the addresses of its deciding fields to allAbsent, which stops at the first one present.
 * Fields left out, such as widths, flags and some texts, have no say, so a record with nothing
 * else set still counts as empty.
 */
#include "foundation/CBMetadataTypes.h"

#include <initializer_list>

namespace {

// True when every one of the given texts is absent.
bool allAbsent(std::initializer_list<const QString*> texts)
{
    for (const QString* text : texts) {
        // isNull, not isEmpty: a text written as "" is present and makes the record non-empty,
        // while `nullptr` or `{}` leaves it absent.
        if (!text->isNull())
            return false;
    }
    return true;
}

bool allAbsent(std::initializer_list<const QStringList*> lists)
{
    for (const QStringList* list : lists) {
        // Lists have no separate absent state here, so one without entries is absent, but a list
        // holding a single "" is present.
        if (!list->isEmpty())
            return false;
    }
    return true;
}

} // namespace

bool CBTableColumnMetadataIsNull(const _CBTableColumnMetadata& r)
{
    return allAbsent({&r.columnKey, &r.columnHeader, &r.columnCellClassname, &r.columnBindingKeyPath,
                      &r.columnSortKeyPath, &r.columnSortSelector, &r.editableInList});
}

bool CBFolderMetadataIsNull(const _CBFolderMetadata& r)
{
    return allAbsent({&r.displayName, &r.className, &r.entityName, &r.folderTitleKeyPath, &r.sortKeyPath,
                      &r.lookupItemsKeyPath, &r.collectiblesKeyPath, &r.categoryName, &r.preFilter,
                      &r.valueTransformerClass, &r.metadataKey, &r.customSelector, &r.editLookupKey});
}

bool CBEditLookupMetadataIsNull(const _CBEditLookupMetadata& r)
{
    // Texts and lists need a call each because the overloads take different pointer types.
    // editorType, categoryName and getCollectibleKeyPath are not consulted.
    return allAbsent({&r.displayName, &r.duplicateKeyPath, &r.mergeSortDescriptor, &r.entityName, &r.className,
                      &r.metadataKey})
        && allAbsent({&r.getMergeKeyPaths, &r.setMergeSelectors, &r.itemKeyPaths});
}

bool CBEditPersonTableColumnMetadataIsNull(const _CBEditPersonTableColumnMetadata& r)
{
    return allAbsent({&r.columnKey, &r.columnHeader, &r.bindingKeyPath});
}

bool CBFieldNameMetadataIsNull(const _CBFieldNameMetadata& r)
{
    return allAbsent({&r.tag, &r.columnKey, &r.fieldName, &r.metaDataKey});
}

bool CBProxyMetadataIsNull(const _CBProxyMetadata& r)
{
    // The `key` field is not consulted: a record with only that set counts as empty.
    return allAbsent({&r.entityName, &r.displayKey, &r.proxyClassName, &r.proxyKeyPath});
}

bool CBTransientMetadataIsNull(const _CBTransientMetadata& r)
{
    return allAbsent({&r.ownerClassName, &r.transientKey, &r.relationshipKey, &r.itemClassName, &r.entityName});
}

bool CBXMLParsingMetadataIsNull(const _CBXMLParsingMetadata& r)
{
    return allAbsent({&r.key, &r.xpath, &r.searchProperty});
}

bool CBFieldDefaultMetadataIsNull(const _CBFieldDefaultMetadata& r)
{
    return allAbsent({&r.preferenceKey, &r.attributeKey});
}

bool CBLookupExportMetadataIsNull(const _CBLookupExportMetadata& r)
{
    // A record holding just an identifier, serialiser or extra is empty by this test.
    return allAbsent({&r.entityName, &r.listTag, &r.elementTag});
}

bool CBCollectibleExportMetadataIsNull(const _CBCollectibleExportMetadata& r)
{
    return allAbsent({&r.keyPath, &r.sortKey, &r.listTag, &r.elementTag});
}

bool CBSyncItemMetadataIsNull(const _CBSyncItemMetadata& r)
{
    return allAbsent({&r.columnTitle, &r.keyPath, &r.xmlTag});
}

bool CBXMLImportImageMetadataIsNull(const _CBXMLImportImageMetadata& r)
{
    // The name alone decides; coverGetter and imageTag may be set on a record that is still empty.
    return r.name.isNull();
}

bool CBUpdateFilesMetadataIsNull(const _CBUpdateFilesMetadata& r)
{
    return allAbsent({&r.key, &r.fileKeyPath, &r.titleKeyPath, &r.displayName, &r.setter});
}

bool CBUpdateFilesColumnMetadataIsNull(const _CBUpdateFilesColumnMetadata& r)
{
    return allAbsent({&r.columnKey, &r.header});
}
