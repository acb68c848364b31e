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
    // The base step, then for the track list (type 8) "Album" + the meta key of every user field
    // the album list shows: the album's own value on each of its tracks.
    QStringList addUserDefinedFieldsToColumnsCollectibles(const QStringList& columnKeys, int tableType) const override;
    // "Album" + a user field's meta key: that field's record with "Album " before its header,
    // binding and sort key, never edited in the list, under the key asked for. Other keys as the
    // base answers them.
    _CBTableColumnMetadata tableColumnMetadataForKey(const QString& key) const override;
    // The album view's sets under the "_1" keys and "kPreferencesFolderGroupSets"; the track
    // view's under the "_8" keys and "kPreferencesFolderGroupSets_1" (the tree type).
    QString preferencesColumnsSet() const override;
    QString preferencesCurrentColumnSet() const override;
    QString preferencesSortFieldSet() const override;
    QString preferencesCurrentSortFieldSet() const override;
    QString preferencesFolderGroupSets() const override;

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

    // ---- Folder groupings (CBMusicFolderTable.cpp, with initFolderMetadata) ----
    // The album view groups albums by the registry's folder table; the track view groups tracks by
    // a second table of the delegate's own. Both are built once, by initFolderMetadata.
    void initTrackFolderMetadata();
    // Replaces the track table with copies of `count` records keyed by display name; of two records
    // with one name the later wins.
    void initTrackFolderMetadata(const _CBFolderMetadata* records, int count);
    const QMap<QString, _CBFolderMetadata>& trackFolderMetadata() const { return m_trackFolderMetadata; }
    // Each answers from the current view's table (track view: the track table and the user fields
    // of table view type 8; otherwise the album table and type 1). Pick-list and check-list user
    // fields are offered beside the table's rows; a look-up that names a user field answers the
    // field's own record, empty unless it is a pick list or check list.
    QStringList availableFolders() const override;
    QStringList availableFolderMetaKeys() const override;
    _CBFolderMetadata folderMetadataForKey(const QString& key) const override;
    _CBFolderMetadata folderMetadataForMetaKey(const QString& key) const override;

    // ---- Launch, commands, menus and format icons (CBMusicDelegateCommands.cpp, CBMusicFormatIcons.cpp) ----
    // The music steps of finishing launching, after the generic ones: once per user, when the
    // support folder holds collection files of the previous generation (".qdb"), the offer to
    // import them (kCheckForOldDbDone is set whatever happened); then the audio-file name patterns
    // (kPreferencesFormatsParsing) get the 23 defaults when missing or empty and are stored back.
    void finishLaunchingMusic();
    // Runs the import window of old collection files ("CBImportOldDbController") modally over the
    // open collection; nothing while that window is not registered. `found`, the file the launch
    // found in the support folder, is chosen in the window already, so the window names it.
    virtual void openOldDb(const QString& found = QString());

    // The music commands by selector text, for the menu bar.
    static void registerMusicCommandKeys(CBClass& cls);
    // Commands forwarded to the main window, or to its document for submitToAtlas; nothing while
    // there is none (a debug line says so).
    void albumView();
    void trackView();
    void findCDByScanning();
    void submitToAtlas();
    // The album of the main window's current item (a track's album); null when none is shown.
    CBCollectible* getCurrentCollectible() const override;

    // Opens the help page of the item's tag on the maker's web site, "/music/manual/<page>" with
    // "<collectibles>" in the page name replaced by "music"; nothing for a tag without a page.
    using CBApplicationDelegate::showHelp;
    void showHelp(const CBMenuItem& item);
    // Opens the online database's report page "/music/report?<query>" on the submission host; the
    // query is percent-escaped, keeping its "&" and "=". The flag is not consulted.
    void reportToAtlasWithQueryString(const QString& query, bool isMissing);

    // The generic answer refined for albums: edit, remove, duplicate, loan and return need an
    // album last selected; the album and track views and CD scanning follow the tree shown;
    // submitting needs exactly one album selected and a collection that submits.
    bool validateMenuItem(CBMenuItem& item) override;
    // By disc: linking applies when a selected album has no discs or a disc that is not linked
    // (TAVDiscID nil, "" or "0"), unlinking when one has a linked disc. NO without a selection or
    // when the last selected item is not a collectible.
    bool isLinkItemEnabled() const override;
    bool isUnlinkItemEnabled() const override;
    // Every disc of every album of the document's root-object list, album after album, each
    // album's discs by rank. The document answers "allRootObjectsController.arrangedObjects".
    QList<class CBDisc*> getLinkObjects(CBObject* document) const;
    // Albums pass it on to each of their discs; any other collectible takes it itself.
    void neverAskAboutLinking(const QList<CBObject*>& objects);
    // The cloud sync offers the discs for linking (getLinkObjects).
    QList<CBObject*> linkObjectsForSync(CBDocument* document) const override;

    // The full path of a format's icon: with `forTemplate` the 15-point template PNG, else the
    // 16-point list JPEG. The first rule with a word in the lower-cased name wins; a format that
    // no rule matches, or an empty one, gets the unknown-format icon.
    QString formatIcons(const QString& format, bool forTemplate) const;
    // Every "Format" value whose Image or TemplateImage is empty or names no file gets its format
    // icon; then the generic pass (the country flags), which saves.
    void resolveIconImages(CBManagedObjectContext* context) override;

    // ---- Names and identifiers ----
    QString applicationName() const override;              // "Music"
    QString applicationLongName() const override;          // "Music Archivist"
    QString applicationSupportFolderName() const override; // "Music Archivist"
    QString collectibleEntityName() const override;        // "Album"
    QString syncCollectibleEntityName() const override;    // "SyncAlbum"
    const CBClass* syncCollectibleClass() const override;  // the class named "CBSyncMusic"
    // The online lookup's new search result; null while the lookup is absent.
    std::unique_ptr<CBObject> createNewSearchResult() const override;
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

protected:
    // "music", whatever the collectibles are called.
    QString helpCollectiblesName() const override { return QStringLiteral("music"); }
    // localLinkTypes by number.
    QMap<int, QString> localLinkTypeNames() const override;

public:

    // ---- Credit roles (RoleID 1 to 5) ----
    QString roleIdentifierForRoleID(int roleID) const override; // "dfEngineer" …, else "Unknown"
    QString roleForRoleID(int roleID) const override;           // "Engineer" …, else "Unknown"
    std::optional<int> roleIDForRole(const QString& role) const override;
    // The current field labels of the five roles; a role without a label shows its default name.
    std::optional<QStringList> AllRoles() const override;

protected:
    // finishLaunchingMusic.
    void applicationDidFinishLaunchingProduct() override;

private:
    // The track view's groupings, and the table of the view the main window shows.
    QMap<QString, _CBFolderMetadata> m_trackFolderMetadata;
    const QMap<QString, _CBFolderMetadata>& folderTableOfView() const;
    mutable std::unique_ptr<QMap<QString, int>> m_localLinkTypes;
};
