#pragma once

// The metadata registry: one table per record type, filled once at start-up from the product's
// constant arrays and read by every subsystem afterwards (also from background work; the tables
// are not written after start-up, field labels aside, so no lock guards them).
//
// It is the base of the application delegate (CBApplicationDelegate), which is how every caller
// reaches it. The registration hooks are virtual: the product overrides each to hand its constant
// array to the matching builder; the base's hooks raise "AbstractMethod" (the update-files pair
// does nothing). Look-ups answer copies, and the all-empty record of the type on a miss; test the
// answer with the type's emptiness test (CBMetadataTypes.h).
//
// Keys that carry the user-field marker "UDFxUDFx" are answered from the open collection's
// user-defined fields through the protected userField* hooks.

#include "foundation/CBMetadataTypes.h"
#include "platform/CBObject.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Name of the integer dynamic property that carries a control's field tag (101 for the title
// field); the shell's CBSetFieldNames relabels the controls that have one.
inline constexpr char kCBViewTagProperty[] = "tag";

class CBMetadataRegistry : public CBObject
{
public:
    CBMetadataRegistry();
    ~CBMetadataRegistry() override;

    // Calls the registration hooks once each in start-up order: transient, proxy, folder, table
    // column, XML parsing, lookup export, collectible export, sync item, XML import image, edit
    // lookup, field default, update files, update-files column. The field-label hook is called
    // later, when the main interface has loaded.
    void registerMetadata();

    // ---- Registration hooks (overridden by the product) ----
    virtual void initTransientMetadata();
    virtual void initProxyMetadata();
    virtual void initFolderMetadata();
    virtual void initTableColumnMetadata();
    virtual void initFieldNameMetadata();
    virtual void initXMLParsingMetadata();
    virtual void initFieldDefaultMetadata();
    virtual void initUpdateFilesMetadata();       // does nothing in the base
    virtual void initUpdateFilesColumnMetadata(); // does nothing in the base
    virtual void initLookupExportMetadata();
    virtual void initCollectibleExportMetadata();
    virtual void initSyncItemMetadata();
    virtual void initXMLImportImageMetadata();
    virtual void initEditLookupMetadata();

    // ---- Builders: each replaces its table with copies of `count` records from `records`. A
    // record without its key is skipped; of two records with one key the later wins. ----
    void initTransientMetadata(const _CBTransientMetadata* records, int count);
    void initProxyMetadata(const _CBProxyMetadata* records, int count);
    void initFolderMetadata(const _CBFolderMetadata* records, int count);
    void initTableColumnMetadata(const _CBTableColumnMetadata* records, int count);
    void initXMLParsingMetadata(const _CBXMLParsingMetadata* records, int count);
    void initFieldDefaultMetadata(const _CBFieldDefaultMetadata* records, int count);
    void initUpdateFilesMetadata(const _CBUpdateFilesMetadata* records, int count);
    void initUpdateFilesColumnMetadata(const _CBUpdateFilesColumnMetadata* records, int count);
    void initLookupExportMetadata(const _CBLookupExportMetadata* records, int count);
    void initCollectibleExportMetadata(const _CBCollectibleExportMetadata* records, int count);
    void initSyncItemMetadata(const _CBSyncItemMetadata* records, int count);
    void initXMLImportImageMetadata(const _CBXMLImportImageMetadata* records, int count);
    void initEditLookupMetadata(const _CBEditLookupMetadata* records, int count);
    // Builds the label table and takes over the user's non-empty labels from the field-label file.
    void initFieldNameMetadata(const _CBFieldNameMetadata* records, int count);

    // Adds one column record (replacing one with its key) unless the record is empty.
    void addColumnMetaData(const _CBTableColumnMetadata* record);

    // ---- Look-ups ----
    _CBProxyMetadata proxyMetadataForKey(const QString& key) const;
    int proxyDictionaryCapacity() const;

    _CBTransientMetadata transientMetadataForObject(const CBObject* owner, const QString& keyPath) const;
    _CBTransientMetadata transientMetadataForObject(const QString& ownerClassName, const QString& keyPath) const;

    virtual _CBFolderMetadata folderMetadataForKey(const QString& key) const;
    virtual _CBFolderMetadata folderMetadataForMetaKey(const QString& key) const;
    // Folder display names (meta keys) plus those of the pick-list and check-list user fields,
    // sorted ascending.
    virtual QStringList availableFolders() const;
    virtual QStringList availableFolderMetaKeys() const;

    virtual _CBTableColumnMetadata tableColumnMetadataForKey(const QString& key) const;
    _CBTableColumnMetadata tableColumnMetadataForSortKey(const QString& key) const;
    virtual QStringList availableColumnsForTableType(int tableType) const; // abstract

    _CBXMLParsingMetadata xmlParsingMetadataForKey(const QString& key) const;
    virtual QStringList xmlParsingForType(int queryType) const; // abstract
    // Empty (nil) in the base.
    virtual QStringList existKeysForType(int queryType) const;

    _CBFieldDefaultMetadata fieldDefaultMetadataForKey(const QString& key) const;
    QStringList fieldDefaultMetadata() const;

    _CBUpdateFilesMetadata updateFilesMetadataForKey(const QString& key) const;
    QStringList updateFilesMetadataKeys() const;
    _CBUpdateFilesColumnMetadata updateFilesColumnMetadataForKey(const QString& key) const;
    QStringList updateFilesColumnMetadata() const;

    _CBLookupExportMetadata lookupExportMetadataForIdentifier(const QString& identifier) const;
    virtual QStringList lookupExportIdentifiers() const;                      // abstract
    virtual QStringList lookupExportInCollectiblesMetadataIdentifiers() const; // abstract

    _CBCollectibleExportMetadata collectibleExportMetadataForKey(const QString& key) const;
    const QMap<QString, _CBCollectibleExportMetadata>& collectibleExportMetadata() const;

    _CBSyncItemMetadata syncItemMetadataForKey(const QString& key) const;
    virtual QStringList syncItemColumnTitles() const;        // abstract
    virtual QStringList syncItemDisplayColumnTitles() const; // abstract

    _CBXMLImportImageMetadata xmlImportImageMetadataForKey(const QString& key) const;
    QStringList xmlImportImageTypes() const;

    _CBEditLookupMetadata editLookupItemMetadataForKey(const QString& key) const;
    _CBEditLookupMetadata editLookupItemMetadataForMetadataKey(const QString& key) const;
    QStringList editLookupItems() const;
    // Meta keys of the pick-list and check-list user fields, in user-field list order.
    QStringList udfEditLookupItems() const;
    // The user's name of a user-field pick list given its field meta key ("dfUDFxUDFx…");
    // any other key comes back unchanged.
    QString lookupItemFieldNameFromUDF(const QString& key) const;

    virtual QStringList folderCategories() const;       // abstract
    virtual QStringList lookupCategories() const;       // abstract
    virtual QString defaultStatisticsFolderKey() const; // abstract

    // ---- Field labels ----
    const QMap<QString, _CBFieldNameMetadata>& fieldNameMetadata() const;
    _CBFieldNameMetadata fieldNameMetadataForKey(const QString& tag) const;
    // The field metadata block of a collection's XML: "<{baseTag}metadata>", one "field" entry per
    // record with a label and a metadata key (labels escaped), the three fixed entries with
    // `betweenFixed` after the first two, and the end tag. Without a registry: the fixed entries.
    static QString fieldMetadataXML(const CBMetadataRegistry* registry, const QString& baseTag,
                                    const QString& betweenFixed);
    _CBFieldNameMetadata fieldNameMetadataForFieldName(const QString& label) const;
    _CBFieldNameMetadata fieldNameMetadataForColumnKey(const QString& key) const;
    _CBFieldNameMetadata fieldNameMetadataForMetaDataKey(const QString& metaKey) const;
    // Replaces the label of a tag that has one; otherwise a debug line and no change.
    void setFieldNameMetadataForKey(const QString& tag, const QString& label);
    // Writes every label to the field-label file, atomically. Nothing is written before the table
    // has been built, so an early quit cannot wipe the user's labels.
    void storeFieldNameMetadata();
    // Path of the field-label file; null when there is no support folder.
    virtual QString fieldNameFilePath() const = 0;

    // ---- Editor kinds of a column's editableInList or a person-table cell's editType ----
    static QString notEmptyString() { return QStringLiteral("notEmpty"); }
    static QString simpleString() { return QStringLiteral("Simple"); }
    static QString yearDateString() { return QStringLiteral("YearDate"); }
    static QString dateString() { return QStringLiteral("Date"); }
    static QString numericString() { return QStringLiteral("Increment"); }
    static QString decimalString() { return QStringLiteral("Decimal"); }
    static QString switchString() { return QStringLiteral("Switch"); }
    static QString multipleComboString() { return QStringLiteral("MultipleCombo"); }
    static QString comboString() { return QStringLiteral("combo"); }
    static QString comboPersonString() { return QStringLiteral("comboPerson"); }

    // ---- User-field key forms; a user field's meta key is the marker and ten lower-case letters ----
    static QString userFieldMarker() { return QStringLiteral("UDFxUDFx"); }
    static bool isUserFieldKey(const QString& key) { return key.contains(userFieldMarker()); }
    // Binding key path of a user-field column: the value's display text.
    static QString userFieldStringKeyPath(const QString& metaKey) { return metaKey + QStringLiteral("xUDFxstring"); }
    // Sort key path of a user-field column: the value's sort text.
    static QString userFieldSortStringKeyPath(const QString& metaKey)
    {
        return metaKey + QStringLiteral("xUDFxsortString");
    }
    // Folder key path of a pick-list or check-list user field: its pick-list items.
    static QString userFieldItemsKeyPath(const QString& metaKey) { return QStringLiteral("UDFItemsxUDFx") + metaKey; }
    // Field meta key of a user field (its folder and edit-lookup records): "dfUDFxUDFx…".
    static QString userFieldMetaDataKey(const QString& metaKey) { return QStringLiteral("df") + metaKey; }

protected:
    // Answers from the open collection's user-defined fields for keys that carry the marker;
    // std::nullopt when no such field exists. A field found answers its own record, which may be
    // all-empty (a text field has no folder record).
    virtual std::optional<_CBTableColumnMetadata> userFieldColumnMetadata(const QString& metaKey) const;
    virtual std::optional<_CBFolderMetadata> userFieldFolderMetadata(const QString& metaKey) const;
    virtual std::optional<_CBFolderMetadata> userFieldFolderMetadataForFieldName(const QString& fieldName) const;
    virtual std::optional<_CBEditLookupMetadata> userFieldEditLookupMetadata(const QString& metaKey) const;
    virtual std::optional<QString> userFieldName(const QString& metaKey) const;
    // Names and meta keys of the pick-list and check-list user fields, in user-field list order.
    virtual QStringList userFieldPickListNames() const;
    virtual QStringList userFieldPickListMetaKeys() const;

    // The folder operations over a grouping table given by the caller, so that a product with a
    // table per view answers from the view's: the user field of the key first, then the table.
    _CBFolderMetadata folderMetadataForKey(const QString& key, const QMap<QString, _CBFolderMetadata>& table) const;
    _CBFolderMetadata folderMetadataForMetaKey(const QString& key,
                                               const QMap<QString, _CBFolderMetadata>& table) const;
    // The table's display names (meta keys, one per record) and the user fields' ones, sorted.
    static QStringList folderNames(const QMap<QString, _CBFolderMetadata>& table, const QStringList& userFieldNames);
    static QStringList folderMetaKeys(const QMap<QString, _CBFolderMetadata>& table,
                                      const QStringList& userFieldMetaKeys);
    // A folder table as initFolderMetadata builds it: copies keyed by display name, the later of
    // two with one name winning.
    static QMap<QString, _CBFolderMetadata> folderTableFromRecords(const _CBFolderMetadata* records, int count);
    const QMap<QString, _CBFolderMetadata>& folderTable() const;
    const QMap<QString, _CBTableColumnMetadata>& tableColumnTable() const;

private:
    struct Tables;
    std::unique_ptr<Tables> m_tables;
};
