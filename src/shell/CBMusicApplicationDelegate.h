#pragma once

// The music product's answers to every configuration question of the application delegate, and
// the hooks that register its metadata tables.

#include "shell/CBApplicationDelegate.h"

class CBMusicApplicationDelegate : public CBApplicationDelegate
{
    CB_OBJECT(CBMusicApplicationDelegate)

public:
    CBMusicApplicationDelegate();
    ~CBMusicApplicationDelegate() override;

    // The builders stay callable beside the hooks of the same name.
    using CBMetadataRegistry::initCollectibleExportMetadata;
    using CBMetadataRegistry::initEditLookupMetadata;
    using CBMetadataRegistry::initFieldDefaultMetadata;
    using CBMetadataRegistry::initFieldNameMetadata;
    using CBMetadataRegistry::initFolderMetadata;
    using CBMetadataRegistry::initLookupExportMetadata;
    using CBMetadataRegistry::initProxyMetadata;
    using CBMetadataRegistry::initSyncItemMetadata;
    using CBMetadataRegistry::initTableColumnMetadata;
    using CBMetadataRegistry::initTransientMetadata;
    using CBMetadataRegistry::initUpdateFilesColumnMetadata;
    using CBMetadataRegistry::initUpdateFilesMetadata;
    using CBMetadataRegistry::initXMLImportImageMetadata;
    using CBMetadataRegistry::initXMLParsingMetadata;

    // ---- Registration hooks ----
    void initTransientMetadata() override;
    void initProxyMetadata() override;
    void initFolderMetadata() override;
    void initTableColumnMetadata() override;
    void initFieldNameMetadata() override;
    void initXMLParsingMetadata() override;
    void initFieldDefaultMetadata() override;
    void initUpdateFilesMetadata() override;
    void initUpdateFilesColumnMetadata() override;
    void initLookupExportMetadata() override;
    void initCollectibleExportMetadata() override;
    void initSyncItemMetadata() override;
    void initXMLImportImageMetadata() override;
    void initEditLookupMetadata() override;

    // ---- List columns (CBMusicColumnTable.cpp, with initTableColumnMetadata) ----
    // The album list's 80 keys in album view, the track list's 119 in track view, then the user
    // fields that join a list of the type.
    QStringList availableColumnsForTableType(int tableType) const override;

    // ---- Phone export (CBMusicExportTables.cpp, with the three export hooks above) ----
    // The twelve exported pick lists in export order; none is written inside the album files.
    QStringList lookupExportIdentifiers() const override;
    QStringList lookupExportInCollectiblesMetadataIdentifiers() const override;
    // "ID", "Title", "Artist", "Year", "Barcode": the row's filling order and the columns shown.
    QStringList syncItemColumnTitles() const override;
    QStringList syncItemDisplayColumnTitles() const override;

    // Row keys of the XML-parsing list for a load context (query type), in applying order; empty
    // when the context has no list (8, 43 and every unknown type).
    QStringList xmlParsingForType(int queryType) const override;

    // ---- Names and identifiers ----
    QString applicationName() const override;              // "Music"
    QString applicationLongName() const override;          // "Music Archivist"
    QString applicationSupportFolderName() const override; // "Music Archivist"
    QString collectibleEntityName() const override;        // "Album"
    QString syncCollectibleEntityName() const override;    // "SyncAlbum"
    const CBClass* syncCollectibleClass() const override;  // the class named "CBSyncMusic"
    std::unique_ptr<CBObject> createNewSearchResult() const override; // a new "CBSearchResultMusic"
    QString keyPathForCollectible() const override;        // "Album"
    QString keyPathForCollectibles() const override;       // "Albums"
    QString collectibleName() const override;              // "Album"
    QString collectiblesName() const override;             // "Albums"
    QString collectibleArticle() const override;           // "an"
    // "Tracks" while the main window shows the track tree, else "Albums".
    QString currentCollectiblesName() const override;
    QString baseXMLTag() const override;                   // "music"
    QString manualPath() const override;                   // "music"
    QString txtRecordTypeString() const override;          // "music"
    QString databaseFileExtension() const override;        // "qdbx"
    QString dbBarcodeField() const override;               // "UPC"
    QString zipExportFileName() const override;            // "tavmusicdata.zip"
    QString tavExportWindowTitle() const override;
    QString mobileAppURLTitle() const override;
    int submitProtocolVersionApp() const override;         // 110
    int dataSetVersion() const override;                   // 3
    int queryTypeForConnectXML() const override;           // 30

    // ---- Service endpoints (plain HTTP; hosts through serviceHost) ----
    QString defaultServiceHost(CBServiceHost service) const override;
    QString cloudSyncURL() const override;               // cloud: "/sync/music"
    QString connectSyncURL() const override;             // web collection: "/sync/music"
    QString connectSiteURL() const override;             // web collection: "/music"
    QString myConnectSiteURL() const override;           // cloud: "/%@/music"
    QString tavCloudSiteURL() const override;            // account site, no path
    QString submitURL() const override;                  // submission: "/xml/music/submit.php"
    QString uploadFileURL() const override;              // submission: "/xml/music/uploadfile.php"
    QString imageNotificationURLString() const override; // music XML: "/find-cover-notify.php"
    QString mobileAppURLString() const override;         // web site: "/music/tav-music.php"

    // ---- Table view types and categories ----
    QString tableViewTypes() const override;                         // "1;8"
    QString getNameForTableViewType(int tableViewType) const override; // "Track" for 8, else "Album"
    QStringList lookupCategories() const override;
    QStringList folderCategories() const override;
    QString defaultStatisticsFolderKey() const override;             // "Genre"
    QString firstLetterFieldMetaKey() const override;                // "Artist First Letter"
    QString fieldMetaKeyForFirstLetter() const override;             // "Artist"
    QString editLookupItemPanelKeyPathForEditorType(int editorType) const override;

    // A new CBMusicDocument (CBMusicDocument.cpp).
    std::shared_ptr<CBDocument> createDocument(CBObject* sender) override;

    // "SearchString.SearchString CONTAINS[cd] %@" with the text.
    std::shared_ptr<const CBPredicate> searchPredicateForString(const QString& text) const override;
    // The generic defaults, then the detail template "Lodestone" / "LodeStone" where none is set.
    void setupDefaults() override;

    // Link type name to a link's TypeID; built once, the same map on every call.
    const QMap<QString, int>& localLinkTypes() const;

    // ---- Credit roles (RoleID 1 to 5) ----
    QString roleIdentifierForRoleID(int roleID) const override; // "dfEngineer" …, else "Unknown"
    QString roleForRoleID(int roleID) const override;           // "Engineer" …, else "Unknown"
    std::optional<int> roleIDForRole(const QString& role) const override;
    // The current field labels of the five roles; a role without a label shows its default name.
    std::optional<QStringList> AllRoles() const override;

private:
    mutable std::unique_ptr<QMap<QString, int>> m_localLinkTypes;
};
