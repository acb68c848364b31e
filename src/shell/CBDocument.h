#pragma once

// The collection document: a package folder holding the object store ("<databaseName>_data"),
// the folder "Images" and "preferences.plist". It owns the store, the main context with its undo
// manager, the document preferences and the lists the cloud sync reads (changed collectibles,
// identities of deleted ones). One collection is open at a time: when a document's window has
// loaded, every other open document is closed.
//
// Opening: readFromURL (preferences, versions, store with automatic migration, stamps), then
// showWindows (waking, window loaded), the pre-load step on a thread of its own, and
// continueInitCoreData back on the main thread. Closing waits for the pre-load step.
//
// Documents live in shared pointers: the document controller holds the open ones; a document
// made only to write a package is dropped by whoever made it. Main thread only, except the
// pre-load step and managedObjectContextFromMainStore.

#include "platform/CBObject.h"
#include "shell/CBOneShotTimer.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CBAddSearchResult;
class CBCollectible;
class CBXMLImportProgressSheet;
class CBConditionLock;
struct CBBackupEntry;
struct CBBackupRequest;
class CBEntityArrayController;
class CBManagedObject;
class CBManagedObjectContext;
class CBManagedObjectModel;
class CBPackageLock;
class CBPersistentStoreCoordinator;
class CBTreeController;
class CBTreeNode;
class CBUndoManager;
class CBWindowController;
class QObject;

enum class CBSaveOperation { Save, SaveAs, SaveTo, Autosave };

// Multiple-edit proxy rows of one key; a row lives while a list holds it.
using CBProxyList = QList<std::shared_ptr<CBObject>>;

class CBDocument : public CBObject, public std::enable_shared_from_this<CBDocument>
{
    CB_OBJECT(CBDocument)

public:
    CBDocument();
    ~CBDocument() override;

    // ---- Product hooks ----
    // Abstract: "AbstractMethod".
    virtual QString databaseName() const;
    virtual QString databaseClass() const;
    // The user-field data version; 0 in the base.
    virtual int getUDFDBVersion() const;
    // Entities the pre-load step reads ahead; none in the base.
    virtual std::optional<QStringList> entitiesToLoadToCache() const;
    virtual void initializeDatabase();
    virtual void performOperationsAfterAdd();
    virtual void removeOldUserFields(const QVariantMap& oldFieldLabels);
    // Null in the base.
    virtual QString localizedTemplateTextXML() const;
    virtual QString metadataXML() const;
    // The data model of the store (the program's model).
    virtual std::shared_ptr<const CBManagedObjectModel> managedObjectModel() const;

    // The program version (CFBundleVersion) and the store data-model version
    // (CFBundleDatabaseVersion: the model's version number).
    static QString bundleVersion();
    QString bundleDatabaseVersion() const;

    // ---- Package ----
    QUrl fileURL() const { return m_fileURL; }
    // The package path; empty while the document has no package.
    QString filePath() const;
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& type) { m_fileType = type; }
    QDateTime fileModificationDate() const { return m_fileModificationDate; }
    // Re-points an attached store to the new package (no file moves), then sets the URL.
    void setFileURL(const QUrl& url);
    // Sets the URL only.
    void setDocumentStoreURL(const QUrl& url);
    // `databaseName` + "_data".
    QString storeFileName() const;
    // The store file inside a package path; empty for an empty path.
    QUrl documentStoreURLFromPath(const QString& packagePath) const;
    // The package path + "/Images".
    QString internalCoverDirectory() const;
    // "Collection - %@" with the package's file name.
    QString theCollectionString() const;
    // Makes the folder with its parents; false for paths shorter than 2 characters.
    static bool createDirectory(const QString& path);

    // ---- Store ----
    CBManagedObjectContext* managedObjectContext() const { return m_managedObjectContext.get(); }
    const std::shared_ptr<CBPersistentStoreCoordinator>& persistentStoreCoordinator() const { return m_coordinator; }
    CBUndoManager* undoManager() const { return m_undoManager.get(); }
    // A new context on the main context's coordinator, without undo manager; the caller owns it.
    // Callable from any thread.
    std::unique_ptr<CBManagedObjectContext> managedObjectContextFromMainStore() const;
    bool isDocumentEdited() const;

    // ---- Opening ----
    bool readFromURL(const QUrl& url, const QString& type, QString* error = nullptr);
    bool readFromFileWrapper(const QString& packagePath, QString* error = nullptr);
    bool configurePersistentStoreCoordinatorForURL(const QUrl& storeURL, const QString& type, QString* error = nullptr);

    // ---- Saving, moving, reverting ----
    bool writeSafelyToURL(const QUrl& url, const QString& type, CBSaveOperation operation, QString* error = nullptr);
    // Refreshes the package's modification date, then saves to the package. A failure is told in
    // an alert naming the reason, once while the same reason stays (the next success ends it).
    bool saveDocument(CBObject* sender = nullptr);
    // The same save, telling nobody: false with the reason in `error`.
    bool trySave(QString* error = nullptr);
    // Why the last save failed; empty once a save has succeeded.
    QString lastSaveFailure() const { return m_lastSaveFailure; }
    // Quitting: unsaved changes are saved. When that fails the person chooses "Save Again" (asked
    // again while it fails), "Quit Anyway" (the changes are lost: changesGivenUp) or "Cancel"
    // (false: the program keeps running).
    bool saveBeforeQuitting();
    bool changesGivenUp() const { return m_changesGivenUp; }
    bool revertToContentsOfURL(const QUrl& url, const QString& type, QString* error = nullptr);
    // Tests make a save fail half-way: called with each step's name ("store", "contents",
    // "context") before it runs; answering false fails the save there.
    static void setSaveStepHookForTesting(std::function<bool(const QString& step)> hook);

    // ---- Windows ----
    // Makes the main window controller by class name (mainWindowControllerClassName); the
    // document keeps it as its layoutController until it closes. Without that class none is made.
    virtual void makeWindowControllers();
    // The class of the main window controller; "CBLayoutWindowController" in the base.
    virtual QString mainWindowControllerClassName() const;
    // Shows the windows; with none, runs the waking and window-loaded steps itself, once.
    void showWindows();
    int windowControllerCount() const { return int(m_windowControllers.size()); }
    void awakeFromNib();
    void windowControllerDidLoadNib(CBObject* windowController);
    // The main window controller; null until the main window exists.
    CBObject* layoutController() const { return m_layoutController; }
    // Runs `selector` on the main window when it answers it, else writes a debug line.
    void tellMainWindow(const QString& selector, const QVariantList& arguments = {});
    // Made when the window has loaded; null before.
    CBObject* editObjectsArrayController() const { return m_editObjectsArrayController.get(); }
    // Every collectible of the product's collectible entity in the main context: the
    // whole-collection scan. Its content is fetched when first used, so opening reads no album.
    CBEntityArrayController* allRootObjectsController() const { return m_allRootObjectsController.get(); }
    // Its arranged objects.
    QList<CBCollectible*> allRootObjects() const;

    // ---- Pre-load step ----
    void initCoreDataCache();
    void initCoreDataCacheThread();
    void continueInitCoreData();
    bool shouldStopPreloading() const { return m_shouldStopContext.load(); }
    void setShouldStopPreloading(bool stop) { m_shouldStopContext.store(stop); }
    bool isPreloading() const { return m_isPreloading.load(); }
    // True once continueInitCoreData has run.
    bool hasFinishedOpening() const { return m_finishedOpening; }
    // True from the moment showWindows commits to the pre-load step until continueInitCoreData
    // runs or the document closes. The continuation rebuilds the main window's folder tree (the
    // user fields it needs are loaded by then), so the window need not build it before.
    bool willContinueOpening() const { return m_willContinueOpening; }
    CBConditionLock& closingLock() const { return *m_closingLock; }
    CBConditionLock& insertLock() const { return *m_insertLock; }

    // ---- Closing ----
    // Waits for the pre-load step and a running insert, then the save question when edited:
    // "Save" saves (false when that fails), "Don't Save" closes, "Cancel" keeps the document.
    bool canCloseDocument();
    // Writes the preferences, waits for the pre-load step, leaves the document controller.
    void close();
    bool isClosed() const { return m_closed; }

    // ---- Sync lists ----
    QList<CBCollectible*> dirtyCollectibles() const;
    int dirtyCollectiblesCount() const;
    int deletedCollectiblesCount() const { return int(m_deletedCollectibles.size()); }
    const QStringList& deletedCollectibles() const { return m_deletedCollectibles; }
    void setDeletedCollectibles(const QStringList& identities) { m_deletedCollectibles = identities; }
    void addDeletedCollectible(const QString& identity);
    void saveDeletedCollectibles();

    // ---- Plain properties ----
    QString outlineViewType() const { return m_outlineViewType; }
    void setOutlineViewType(const QString& type) { m_outlineViewType = type; }
    bool didAddBeforeEdit() const { return m_didAddBeforeEdit; }
    void setDidAddBeforeEdit(bool value) { m_didAddBeforeEdit = value; }
    int insertThreadCount() const { return m_insertThreadCount; }
    bool shouldStopInserting() const { return m_shouldStopInserting; }
    bool forceOpenAdd() const { return m_forceOpenAdd; }
    void setForceOpenAdd(bool value) { m_forceOpenAdd = value; }
    bool cancelXMLImport() const { return m_cancelXMLImport; }
    void setCancelXMLImport(bool value) { m_cancelXMLImport = value; }
    QString xmlFilePath() const { return m_xmlFilePath; }
    void setXmlFilePath(const QString& path) { m_xmlFilePath = path; }
    QString xmlCoverPath() const { return m_xmlCoverPath; }
    void setXmlCoverPath(const QString& path) { m_xmlCoverPath = path; }
    QDateTime timingStartDate() const { return m_timingStartDate; }
    void setTimingStartDate(const QDateTime& date) { m_timingStartDate = date; }
    // Items to select after the next reload; a folder of the list is named by its identifier, as
    // the rebuild replaces every folder object.
    QVariantList lastCollectiblesToSelect() const { return m_lastCollectiblesToSelect; }
    void setLastCollectiblesToSelect(const QVariantList& items) { m_lastCollectiblesToSelect = items; }
    bool allowLookupItemMerge() const { return m_allowLookupItemMerge; }
    void setAllowLookupItemMerge(bool value) { m_allowLookupItemMerge = value; }
    bool shouldProceedWithUpdate() const { return m_shouldProceedWithUpdate; }
    void setShouldProceedWithUpdate(bool value) { m_shouldProceedWithUpdate = value; }
    QStringList newBarcodes() const { return m_newBarcodes; }
    // The stored data-model version before this open; null for a new collection.
    QString prevDBVersion() const { return m_prevDBVersion; }
    bool shouldMigrate() const { return m_shouldMigrate; }
    float regenerateStringsProgress() const { return m_regenerateStringsProgress; }
    void setRegenerateStringsProgress(float progress);
    // Not owned: set while the loan manager runs.
    CBObject* loanManagerController() const { return m_loanManagerController; }
    CBObject* orphanImagesController() const { return m_orphanImagesController.get(); }

    // ---- Preferences (CBDocumentPreferences.cpp) ----
    // Document level first, then the user defaults.
    QVariant preferenceForKey(const QString& key) const;
    // A value goes to the document level only; nil removes the key from both levels.
    void setPreference(const QVariant& value, const QString& key);
    void removePreferenceForKey(const QString& key);
    // User defaults first, then the document level.
    QVariant applicationPreferenceForKey(const QString& key) const;
    // A value goes to the user defaults only; nil removes the key from both levels.
    void setApplicationPreference(const QVariant& value, const QString& key);
    // The document level; null while the document has none (or its file is not a dictionary).
    const QVariantMap* documentPreferences() const;
    // Loads "preferences.plist" of the package, or starts from the bundle's "User" list when the
    // path is empty or holds none (the preferences held so far are written first).
    void readOrCreateDocumentPreferences(const QString& packagePath);
    // Adds the keys of the bundle's "User" list that the preferences lack.
    void addMissingUserPreferences();
    bool savePreferencesToFile();
    // The bundle's "User" property list; empty when it cannot be read.
    static QVariantMap userPropertyList();

    // Tree type 0; the music document adds its track tree.
    virtual void convertSelectedFolderGroup();
    virtual void convertSelectedFolderGroupForTreeType(int treeType);
    virtual void performPostLoadingProcessing();
    // The root objects whose old fixed user fields the opening of an older collection moves into
    // user fields, in the collection's order: all of them here; a product that can tell which
    // hold any leaves the others unread.
    virtual QList<CBCollectible*> collectiblesWithOldUserFields();
    void emptyLookupField(const QString& entityName, const QString& newFieldName, const QString& tableViewTypes);

    void openDatabaseFolder();
    // How the package's folder is shown; tests put a recorder in. Null restores the desktop's.
    static void setURLOpener(std::function<bool(const QUrl&)> opener);
    void removeOrphanImages();
    // ---- Editing (CBDocumentEditing.cpp) ----
    // The album edit sheet on the main window's selection: installed edit screens take the
    // command; otherwise the document opens the sheet class itself (editItems), and while that
    // class is absent the command is disabled and changes nothing. A double click on no row
    // (a sender whose "clickedRow" is -1) opens nothing; in-list editing is ended first.
    void editSelectedRootItems(CBObject* sender = nullptr);
    static bool canEditSelectedRootItems();
    // Fills the edit array controller with what next and previous walk: the siblings of the last
    // selected node in the folder shown (the top level outside folders); the selection is the
    // main window's.
    virtual void loadEditItems();
    // Whether the edit sheet takes the item: a top-level collectible in the base.
    virtual bool isEditableItem(CBObject* item) const;
    // The main window selects the items being edited.
    virtual void updateSelectionWhenEdit(const QList<CBObject*>& items);
    // The identifier of the folder that held the last selected item when the edit began; empty
    // outside folders and once the edit has ended.
    QString folderBeforeEditing() const { return m_folderBeforeEditing; }
    // The list row's object selected when the last sheet ended.
    CBObject* selectedItem() const { return m_selectedItem; }
    // Whether the main window is held in a modal session while the sheet runs.
    bool isInEditModalSession() const { return m_editModalSession; }

protected:
    // The sheet on the edit array controller's selection, undo registration on.
    bool beginEditSheet(const QString& sheetClass);

private:
    // The add window closes after the edit of what it added when its search controller is done.
    void closeAddWindowAfterEditing();
    // The folder a node of the main window's item tree lies in; null outside folders.
    static CBObject* folderOfNode(CBTreeNode* node);
    // The album of a disc, track and so on; the object itself when it has none.
    static CBObject* mainParentOf(CBObject* object);

public:
    // Fills the edit array controller with `items` (what next and previous walk), selects
    // `selected`, switches undo registration on and begins `sheetClass` as a sheet on the main
    // window with this document as its document and delegate. False (nothing changed) when the
    // class cannot be made, nothing is selected or an edit is open.
    bool editItems(const QList<CBCollectible*>& items, const QList<CBCollectible*>& selected,
                   const QString& sheetClass);
    // The end of the sheet: 1 keeps the edit and forgets its undo, 0 reverts what is left of it
    // back to the edit's undo mark; then the save, and registration goes off.
    void didEndEditSheetWithReturnCode(int code);
    // Ends an open edit sheet as a Cancel, at once, while this document is whole: before it
    // closes and before the program's last save, so an edit nobody committed is neither saved
    // nor ended later on a closed document.
    void cancelOpenEditSheet();
    // The open edit sheet's controller; null while none is open.
    CBObject* editController() const { return m_editController; }
    // The undo count when the current item edit began; what a Cancel may revert goes no deeper.
    void setEditUndoMark(int undoCount) { m_editUndoMark = undoCount; }
    int editUndoMark() const { return m_editUndoMark; }
    void selectRandom(CBObject* sender = nullptr);
    void showLoanManager(CBObject* sender = nullptr);
    // The totals window (CBDatabaseTotals), one at a time: a request while it is open does
    // nothing. The rows come from the document's "databaseTotalsKeyValues" operation, asked before
    // the window is made.
    void showDatabaseTotals(CBObject* sender = nullptr);
    // The product's totals rows (CBKeyValuePair objects); the base raises "AbstractMethod".
    virtual QVariantList databaseTotalsKeyValues();
    // Lets the totals window go (its window is closing) so the next request opens a fresh one.
    void releaseDatabaseTotalsWindow();
    // The open totals window's controller; null while none is open.
    CBObject* dbTotalsWindow() const { return m_dbTotalsWindow.get(); }

    void regenerateSearchStringsWithAlert(bool ask);
    void regenerateSearchStrings();
    void emptyAllSearchStrings();
    void emptySearchStrings();
    void generateSearchStrings();

    void fixAllConnectHash();
    virtual void clearTAVID999();
    void fixCollectiblesUniqueIDs();
    void generateItemDelegateForEntity(const QString& entityName);

    std::optional<CBProxyList> proxiesForKey(const QString& key) const;
    std::optional<CBProxyList> createProxiesForKey(const QString& key) const;
    void storeProxies(const std::optional<CBProxyList>& proxies, const QString& key);
    void addProxy(const std::shared_ptr<CBObject>& proxy, const QString& key);
    void resetProxyForKey(const QString& key);
    void resetProxies();

    CBCollectible* getCollectibleWithConnectHash(const QString& connectHash, CBManagedObjectContext* context) const;

    // Each part registers its own selectors and keys with the class.
    static void registerAddingKeys(CBClass& cls);
    static void registerBarcodeKeys(CBClass& cls);
    static void registerRemovingKeys(CBClass& cls);
    static void registerToolbarKeys(CBClass& cls);

    // ---- Adding (CBDocumentAdding.cpp) ----
    // The example collection: "Example.<extension>" in the program's support folder.
    bool isAddingToExampleDB() const;
    // Adding by hand: registration on and one undo group that holds the new item and its edit in
    // the album sheet, opened on the next turn; in the example collection the person is asked
    // first.
    void addRootItem(CBObject* sender = nullptr);
    // A new item of the product's entity with its first parts (updateNewObject), next number,
    // identity and field defaults, shown alone and selected in the main window's list.
    CBCollectible* addCollectible();
    // Called on every item addCollectible makes; the base does nothing.
    virtual void updateNewObject(CBCollectible* collectible);
    // Opens the album sheet on the item added by hand and tells it so. Without a sheet the add's
    // group is closed and the item stays.
    void addItemManually(CBObject* sender = nullptr);
    void addRootItemBySearch(CBObject* sender = nullptr);
    // Runs the add window modally; its adding queue adds through addRootItemWithResultMain.
    void addItemsAutomatically(CBObject* sender = nullptr);
    // Makes the add window once and empties its results; false when the example question was
    // asked instead, or the window class is absent.
    bool configureAddController();
    // The add window's class: "CBAddAutomatically" and the product's applicationName.
    static QString addWindowClassName();
    static bool canMakeAddWindow();
    // Null until the add window is first needed.
    CBObject* addController() const { return m_addController.get(); }
    // One chosen online result becomes a stored item (called by the add window's queue on the
    // main thread). A refused duplicate still counts towards the save at every 300th call,
    // counted once for the process. A failed load removes the item and everything its load made.
    // By selector the result is a CBObject that implements CBAddSearchResult.
    void addRootItemWithResultMain(CBAddSearchResult* result);
    // The result's "barcode" becomes the item's barcode when the item has none.
    virtual void addSearchValues(const QVariantMap& details, CBCollectible* collectible);
    // Whether an item holds the result's online id.
    bool resultExistsInDatabase(const CBAddSearchResult* result) const;
    // Whether an item equals the result: the base compares titles.
    virtual bool equivalentInDatabase(const CBAddSearchResult* result) const;
    // The audio-files window, open without a modal run; disabled while its class is absent.
    void showAddLinkFilesWindow(CBObject* sender = nullptr);
    static bool canShowAddLinkFilesWindow();
    CBObject* addFilesController() const { return m_addFilesController.get(); }
    // The ends of the example-collection question (1 is "Yes": a new collection).
    void addManualToExampleDBDidClose(int returnCode);
    void addAutoToExampleDBDidClose(int returnCode);
    // The items the add under way stored, in order; the add's end takes them. Only these are
    // merged, never what other commands left to select.
    QList<CBCollectible*> takeAddedCollectibles();
    // Sends the selector to a window known only by class name when it answers it, else writes a
    // debug line.
    static QVariant sendIfAnswered(CBObject* receiver, const QString& selector, const QVariantList& arguments = {});
    // The process-wide count of addRootItemWithResultMain calls since the last save.
    static int addCounter();
    static void setAddCounter(int count);

private:
    void askExampleQuestion(bool manual);
    // Makes the add window (awakened, given this document, on its search view, loaded) and keeps
    // it; false while its class is absent.
    bool makeAddWindow();
    std::unique_ptr<CBObject> m_addController;
    std::unique_ptr<CBObject> m_addFilesController;
    // Held while one result is inserted; the same thread may come back in.
    std::recursive_mutex m_documentMutex;
    QList<CBCollectible*> m_addedCollectibles;

public:
    // ---- Barcodes (CBDocumentBarcodes.cpp) ----
    // Scanned codes join the batch (spaces removed, empty codes dropped: a blank scan would blank
    // the edited items' barcodes) and the batch's 1.0 s wait starts again.
    void receiveBarcodes(const QStringList& codes);
    // The wait is over: the batch is taken as it stands (codes arriving meanwhile form the next
    // one), a beep when kSearchPreferencesPlaySoundAfterScanningBarcode is 1, then one code of an
    // item already held becomes the quick search unless a window is modal; otherwise the visible
    // edit screen, else the running loan manager, else the add window takes the batch, the add
    // window run modally when no window is. Without the add window's class the batch is dropped.
    void processBarcodes();
    bool isBarcodeBatchPending() const { return m_pelloTimer != nullptr; }
    // Set while the loan manager runs.
    void setLoanManagerController(CBObject* manager) { m_loanManagerController = manager; }
    // The sound after a batch; tests count it. Empty restores the system beep.
    static void setBeepForTesting(std::function<void()> beep);

private:
    // The first collectible whose barcode is `code`, from the store's index.
    CBCollectible* collectibleWithBarcode(const QString& code) const;
    std::unique_ptr<CBOneShotTimer> m_pelloTimer;

public:

    // ---- Removing, updating and linking (CBDocumentRemoving.cpp) ----
    // The main window's tree controller of the items shown; null without a main window.
    CBTreeController* currentItemsTreeController() const;
    // Asks first when kPreferencesConfirmOnRemove is 1 ("No" is the default), then deletes the
    // selected items, keeps their sync identities for the cloud, saves, rebuilds the folder tree
    // and selects the item after the removed ones (else the one before them).
    void removeSelectedRootItems(CBObject* sender = nullptr);
    // The question of the removal of these items.
    static QString removeQuestion(const QList<CBObject*>& items);
    // The update of the selection from the online database: unlinked items are offered the link
    // window first ("Unlinked %@ Found"); only linked items are searched.
    void updateSelectedRootItems(CBObject* sender = nullptr);
    void updateCollectibles(CBObject* sender, const QList<CBObject*>& collectibles);
    void continueUpdatingItems(CBObject* sender, bool updatePreferencesAllow);
    // Runs the update window (CBUpdateAutomatically) over the linked items of the selection;
    // while that class is absent nothing runs (debug line).
    void updateItems();
    void generateSearchesToUpdate();
    // The online searches of an item. None in the base (the product makes them).
    virtual QList<std::shared_ptr<CBObject>> generateSearches(CBObject* item);
    // The end of the update window: the details are refreshed and the window let go.
    void updateWindowClosed(CBObject* window, int returnCode);
    // Whether the update and link windows can be made (their classes are there).
    static bool canUpdateItems();
    static bool canLinkItems();
    void linkAllRootItems(CBObject* sender = nullptr);
    void linkSelectedRootItems(CBObject* sender = nullptr);
    void linkAndUpdateSelectedRootItems();
    // The link window (CBLinkWindowController) over the unlinked candidates, run modally; while
    // that class is absent nothing runs (debug line).
    void showLinkWindow(CBObject* sender, bool shouldLinkAndUpdate, bool selectedOnly);
    // The objects whose links are sought: the unlinked ones in the base.
    virtual QList<CBObject*> getObjectsToLink(const QList<CBObject*>& collectibles);
    void generateSearchesToLinkForCollectibles(const QList<CBObject*>& collectibles);
    virtual void unlinkSelectedRootItems(CBObject* sender = nullptr);
    // The update and link windows while they run; null otherwise.
    CBObject* updateController() const { return m_updateController.get(); }
    CBObject* linkController() const { return m_linkController.get(); }

protected:
    // Whether the application delegate says the cloud sync is offering links now.
    static bool isLinkingFromConnect();

private:
    // Queues the searches on the window ("addToSearchQueue:"); `kept` holds them while the
    // window runs.
    static void queueSearches(CBObject* window, const QList<std::shared_ptr<CBObject>>& searches,
                              QList<std::shared_ptr<CBObject>>& kept);
    std::unique_ptr<CBObject> m_updateController;
    std::unique_ptr<CBObject> m_linkController;
    // The searches the running update and link windows were given.
    QList<std::shared_ptr<CBObject>> m_updateSearches;
    QList<std::shared_ptr<CBObject>> m_linkSearches;

public:

    // ---- Toolbar validation (CBDocumentToolbar.cpp) ----
    // Whether the main window's toolbar item of that identifier is enabled for its selection
    // (edit, remove, edit multiple, lend, take back; any other item is). Validating any other
    // item also enables every "editMultiple" item while two or more objects are selected and
    // disables it otherwise.
    virtual bool validateToolbarItem(const QString& identifier);
    // The selected objects of the main window's current items (empty without a window), the tree
    // it shows (0 albums, 1 tracks) and its selected folder (null when none).
    QList<CBObject*> mainWindowSelectedObjects() const;
    int mainWindowTreeType() const;
    CBObject* mainWindowSelectedFolder() const;

    // ---- Tool windows (CBDocumentTools.cpp) ----
    // Each tool window is made by its class name; while the class is absent its command writes a
    // debug line and does nothing, and canRunTool answers false so its menu item is disabled.
    static void registerToolKeys(CBClass& cls);
    // Whether the window the tool command of that selector opens can be made.
    static bool canRunTool(const QString& selector);
    // Makes the list row noted when the last edit sheet ended the only selection of the list.
    void expandFolder();
    // The pick-list manager, one at a time: the argument is the list to show first when it is a
    // text; the value and display name handed over are cleared. Run as a child above the open
    // edit sheet; opened from a menu or toolbar item, the tree and details are refreshed after.
    void editLookupLists(const QVariant& argument);
    void releaseLookupItemList();
    CBObject* newListWindow() const { return m_newListWindow.get(); }
    CBObject* lookupItemToEdit() const { return m_lookupItemToEdit; }
    void setLookupItemToEdit(CBObject* item) { m_lookupItemToEdit = item; }
    QString displayNameOfItemToEdit() const { return m_displayNameOfItemToEdit; }
    void setDisplayNameOfItemToEdit(const QString& name) { m_displayNameOfItemToEdit = name; }
    void manageUserDefinedFields(CBObject* sender = nullptr);
    void selectAllItems(CBObject* sender = nullptr);
    // The field-set chooser on the column sets (type 0) or the sort-field sets (type 1), with the
    // key suffix of the view shown (getPostFix).
    void showTableColumnEditor(CBObject* sender = nullptr);
    void showSortFieldEditor(CBObject* sender = nullptr);
    // The sort-field chooser, then, only when it was confirmed, the albums numbered 1..n in the
    // list's sort order and n + 1 kept as the next number.
    void showReAssingIndexEditor(CBObject* sender = nullptr);
    // Numbers the albums 1..n in that order, keeps n + 1, saves and reloads the list.
    void reassignIndexes(QList<CBCollectible*> items);
    void updateFileLinks(CBObject* sender = nullptr);
    void moveImages(CBObject* sender = nullptr);

private:
    // Made, run modally on this document over the main window and let go; the run's answer,
    // or nothing when the class is absent.
    std::optional<int> runTool(const QString& className, const QString& command,
                               const std::function<void(CBWindowController*)>& prepare = {});
    // The field-set chooser of that type and key suffix; nothing when it is absent.
    std::optional<int> runFieldSelection(int type, const QVariant& postFix, const QString& command);
    std::unique_ptr<CBObject> m_newListWindow;
    CBObject* m_lookupItemToEdit = nullptr;
    QString m_displayNameOfItemToEdit;

public:

    // ---- XML import (CBDocumentXMLImport.cpp) ----
    static void registerXMLImportKeys(CBClass& cls);
    // Whether the counter's and the importer's classes are registered (a test may leave them out);
    // the import command is disabled without them.
    static bool canImportXML();
    // Counts the items of the file with the progress sheet up over the main window, then stores
    // them; a second import drops the first. Nothing (a debug line) without counter and importer.
    void importXMLFromFile(const QString& path, const QString& coverDirectory);
    // Any thread: shown on the main thread, the caller waiting for it.
    void updateXMLImportProgress(const QVariantMap& progress);
    void setProgress(const QVariantMap& progress);
    // The counter's and the importer's answers, from any thread. The work runs on the main thread
    // once, for the run still going; a count that arrives after Cancel starts nothing.
    void XMLItemCountDone(int count);
    void XMLItemErrorEncountered(const QString& message);
    void XMLImportDone();
    void XMLImportErrorEncountered(const QString& message);
    // Read by the counter's and the importer's threads.
    bool shouldCancelXMLCounter() const;
    bool shouldCancelXMLImport() const;
    // Main thread (called elsewhere, it runs there, the caller waiting): the main window rebuilds
    // its folder tree and list, then the sheet ends, so the list is whole when the sheet goes.
    void endXMLProgressWindow();
    // The "XML Error" alert as a sheet over the main window; any thread.
    void showXMLError(const QString& message);
    // The sheet's Cancel: the run stops at its next poll and the sheet ends at once.
    void XMLProgressCancelClicked();
    // The sheet while it is up; null otherwise.
    CBXMLImportProgressSheet* progressWindow() const;
    // How the main window's list catches up during an import: at most every `interval` ms, and
    // only while a rebuild is expected to take at most `budget` ms. Tests lift the budget, which a
    // loaded machine crosses; 0 puts a limit back.
    static constexpr int kXMLImportCatchUpInterval = 500;
    static constexpr int kXMLImportCatchUpBudget = 40;
    static void setXMLImportCatchUpForTesting(int interval, int budget);

private:
    struct XMLImportRun;
    // Closing: an import going on is cancelled and waited for (it stops at its next check, also
    // inside a long album, and commits what it stored).
    void stopXMLImport();
    // The count arrived: the importer takes over, unless the run was cancelled meanwhile.
    void startImporting(XMLImportRun& run, int count);
    std::shared_ptr<XMLImportRun> m_xmlImportRun;

public:

    // ---- Backups (CBDocumentBackups.cpp) ----
    // The name the collection goes by in its backups: the package's name without its extension.
    QString displayName() const;
    // The folder of the copies: the user default kPreferencesBackupFolder (never the collection's
    // own preferences), else the default folder.
    static QString backupFolder();
    // The user default kPreferencesBackupFolder alone; empty when none is stored.
    static QString storedBackupFolder();
    // "<Documents>/Stashworks/<application name> Archivist/Backup/", which it also stores as the
    // user default kPreferencesBackupFolder.
    static QString getDefaultBackupfolder();
    static int daysBetweenDate(const QDateTime& from, const QDateTime& to);
    // A backup run of the package's store (see CBBackups), on the main thread: the copy, its
    // entry, then the pruning by kPreferencesBackupDays (unset keeps every copy), sparing the
    // copy named `protectedFileName`; then the backups menu. True when a copy was made and
    // recorded.
    bool updateBackups(const QUrl& packageURL, const QString& protectedFileName = {});
    // Rebuilds the application's backups menu from the collection's entries; nothing while the
    // application has no such menu. Main thread.
    void updateBackupsMenu(const QList<CBBackupEntry>& entries);
    // Restores the copy of that file name in the backup folder: the present state is backed up
    // first (the copy spared), the copy takes the name "<menu title>-RESTORED", and the
    // application replaces the store with it and opens the collection again. Any failure is told
    // and leaves the collection as it was. When it answers true the document has been closed and
    // released: nothing of it may be touched afterwards.
    bool restoreBackup(const QString& fileName);
    // The collection has just taken a restored store: the cloud was never in step with it. The
    // stored position and the marks of what changed since it belong to the store that was
    // replaced, so the next sync starts as a first one (a comparison when both sides hold
    // albums); the collection keeps its identity, by which its copies are listed.
    void forgetSyncPositionAfterRestore();
    // Once per collection: moves the copies that older versions kept inside the package (files
    // named as copies are, "<name>_<time stamp>"; no link, nothing else) to the stored backup
    // folder as "old_<display name>_<file name>"; kPreferenceOldBackupsHasMoved when all went.
    bool moveOldBackups(const QUrl& packageURL);

protected:
    // The preference map held (writable); null when none.
    QVariantMap* mutablePreferences();

private:
    void postShowPreferencesEnabledChange();
    void tellSaveFailure(const QString& reason);
    // The package's faults that leave it usable (preferences unreadable, "Images" not a folder),
    // each told once per run.
    void tellPackageFaults();
    bool writeSaveAs(const QString& targetPath, QString* error);
    void waitForPreloadStep();
    void closeMainWindow();
    void joinThreads();
    CBBackupRequest backupRequest(const QUrl& packageURL, const QString& protectedFileName) const;
    // The backup run of an open on a thread of its own; the menu follows on the main thread.
    void startBackupThread(const QUrl& packageURL);

    // The package held against other running copies of the program; declared first, so it goes
    // last, after the store's connections and the last write of the preferences.
    std::shared_ptr<CBPackageLock> m_packageLock;
    // Store (the undo manager outlives the context).
    std::unique_ptr<CBUndoManager> m_undoManager;
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<CBManagedObjectContext> m_managedObjectContext;
    // Declared after the context it watches, so it goes first.
    std::unique_ptr<CBEntityArrayController> m_allRootObjectsController;

    QUrl m_fileURL;
    QString m_fileType;
    QDateTime m_fileModificationDate;

    std::optional<QVariantMap> m_documentPreferences;
    // Items made on other threads read the running number through preferenceForKey; the map
    // changes on the main thread only.
    mutable std::mutex m_preferencesMutex;
    // The package's "preferences.plist" exists but holds no dictionary (or cannot be read, or is
    // too large): it is never overwritten, and m_preferencesProblem says why.
    bool m_preferencesUnreadable = false;
    QString m_preferencesProblem;
    // The file the document level was read from or last written to, and the content it holds
    // there: the same content is not written again.
    QString m_preferencesFile;
    std::optional<QVariantMap> m_preferencesOnDisk;
    QString m_lastSaveFailure;
    // The save failure last told; cleared by a save that succeeds.
    QString m_toldSaveFailure;
    bool m_changesGivenUp = false;

    QString m_outlineViewType;
    std::atomic<bool> m_isPreloading{false};
    std::atomic<bool> m_shouldStopContext{false};
    std::unique_ptr<CBConditionLock> m_closingLock;
    std::unique_ptr<CBConditionLock> m_insertLock;
    QHash<QString, CBProxyList> m_managedProxies;
    CBObject* m_layoutController = nullptr;
    // Owns the main window controller; destroyed first when the document closes.
    std::unique_ptr<CBObject> m_mainWindowController;
    std::unique_ptr<CBObject> m_editObjectsArrayController;
    // The sheet deletes itself when it has ended.
    CBObject* m_editController = nullptr;
    // Its identifier, not the node: the rebuild at the end of the edit frees the node.
    QString m_folderBeforeEditing;
    CBObject* m_selectedItem = nullptr;
    bool m_editModalSession = false;
    int m_editUndoMark = -1;
    bool m_didAddBeforeEdit = false;
    int m_insertThreadCount = 0;
    bool m_shouldStopInserting = false;
    bool m_forceOpenAdd = false;
    // Polled by the XML import's threads.
    std::atomic<bool> m_cancelXMLImport{false};
    QString m_xmlFilePath;
    QString m_xmlCoverPath;
    QVariantList m_lastCollectiblesToSelect;
    QStringList m_deletedCollectibles;
    // The list holds what the preferences held (merged at open, or no file was read): only then
    // does writing the preferences store it.
    bool m_deletedCollectiblesLoaded = false;
    QDateTime m_timingStartDate;
    bool m_allowLookupItemMerge = true;
    bool m_shouldProceedWithUpdate = false;
    QStringList m_newBarcodes;
    QString m_prevDBVersion;
    bool m_shouldMigrate = false;
    float m_regenerateStringsProgress = 0.0f;
    CBObject* m_loanManagerController = nullptr;
    std::unique_ptr<CBObject> m_orphanImagesController;
    std::unique_ptr<CBObject> m_dbTotalsWindow;

    QList<CBObject*> m_windowControllers;
    bool m_windowLoaded = false;
    bool m_finishedOpening = false;
    bool m_willContinueOpening = false;
    bool m_closed = false;

    std::thread m_preloadThread;
    std::thread m_backupThread;
    // Cancels the queued end of the open when the document goes first.
    std::unique_ptr<QObject> m_mainThreadGuard;
};
