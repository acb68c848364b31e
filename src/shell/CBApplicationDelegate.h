#pragma once

// The application delegate: the configuration provider of the whole program, one per process,
// reached as CBApplication::sharedApplication()->delegate(). The generic base declares every
// product-specific answer; operations the product must supply raise "AbstractMethod" here
// ("!!!!!!!!!!!!!!!!!!!! -[CBApplicationDelegate applicationName] is an abstract method").
// The metadata registry it inherits holds the configuration tables.
//
// Ask these answers at the moment of use; keep no copy of a name, entity, endpoint or version.

#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <functional>
#include <memory>
#include <optional>

class CBClass;
class CBCollectible;
class CBDocument;
class CBDocumentState;
class CBLoan;
class CBMainWindowAccess;
class CBManagedObjectContext;
class CBPredicate;
class CBUserDefinedField;
class CBWindowController;
class QAction;
class QDateTime;
class QMenu;
class QUrl;
class QWidget;
struct CBMenuItem;

// User default that points every service at one other host: "host" or "host:port" (a leading
// "http://" and trailing "/" are dropped). Empty or absent means the product's own hosts. The
// end-to-end tests set it to the loopback service emulator, e.g. "127.0.0.1:8123".

class CBApplicationDelegate : public CBMetadataRegistry, public CBProduct
{
    CB_OBJECT(CBApplicationDelegate)

public:
    CBApplicationDelegate();
    ~CBApplicationDelegate() override;

    // ---- Product answers the product must supply ----
    QString applicationName() const override;
    QString applicationLongName() const override;
    virtual QString applicationSupportFolderName() const;
    virtual QString collectibleName() const;
    virtual QString collectiblesName() const;
    virtual QString currentCollectiblesName() const;
    virtual QString collectibleEntityName() const;
    QString keyPathForCollectible() const override;
    QString keyPathForCollectibles() const override;
    virtual int queryTypeForConnectXML() const;
    virtual QString connectSyncURL() const;
    virtual QString cloudSyncURL() const;
    virtual QString connectSiteURL() const;
    virtual QString tavCloudSiteURL() const;
    // A format with one "%@" for the account user name.
    virtual QString myConnectSiteURL() const;
    virtual QString uploadFileURL() const;
    virtual QString submitURL() const;
    virtual int submitProtocolVersionApp() const;
    virtual int dataSetVersion() const;
    virtual QString dbBarcodeField() const;
    virtual QString databaseFileExtension() const;
    QString baseXMLTag() const override;
    virtual QString manualPath() const;
    // A new, empty search result of the product's class, owned by the caller; null while that
    // class is not registered.
    virtual std::unique_ptr<CBObject> createNewSearchResult() const;
    virtual QString zipExportFileName() const;
    virtual QString txtRecordTypeString() const;
    virtual QString syncCollectibleEntityName() const;
    // Null while the class is not registered.
    const CBClass* syncCollectibleClass() const override;
    virtual QString tavExportWindowTitle() const;
    virtual QString imageNotificationURLString() const;
    virtual QString mobileAppURLString() const;
    virtual QString mobileAppURLTitle() const;
    // Null for an editor type without a panel.
    virtual QString editLookupItemPanelKeyPathForEditorType(int editorType) const;
    QString roleIdentifierForRoleID(int roleID) const override;
    QString roleForRoleID(int roleID) const override;
    // Compared without regard to case; nullopt when unknown.
    std::optional<int> roleIDForRole(const QString& role) const override;
    virtual QString firstLetterFieldMetaKey() const;
    virtual QString fieldMetaKeyForFirstLetter() const;
    // Default host of each service, before the user-default override.
    QString defaultServiceHost(CBServiceHost service) const override;

    // ---- Answers with a generic value ----
    virtual QString collectibleArticle() const;  // "a"
    virtual QString barcodeFieldName() const;    // "Barcode"
    virtual int connectRevision() const;         // 1
    virtual QString tableViewTypes() const;      // "1"
    // collectibleEntityName for 1, the empty text for any other type.
    virtual QString getNameForTableViewType(int tableViewType) const;
    // Labels of the credit roles in role order; nullopt in the base.
    virtual std::optional<QStringList> AllRoles() const;

    // The quick-search predicate for a typed text; null in the base.
    virtual std::shared_ptr<const CBPredicate> searchPredicateForString(const QString& text) const;

    // ---- Alphabet bar and first-letter folders (CBApplicationDelegateFolders.cpp) ----
    // The main window's alphabet-bar choice as a predicate on the items' dynamicFirstLetter: null
    // without a choice; "#" takes items one of whose letters is not a letter a to z; any other
    // character the items holding it in either case.
    std::shared_ptr<const CBPredicate> getAlphabetBarPredicate() const;
    // The children of a first-letter level that belong under `letter`, by their folderSortName:
    // null for an empty letter; "#" anything not starting with a letter, the double quote anything
    // not starting with a letter or digit, "0-9" a digit, any other letter that letter in either
    // case. The key path is not used.
    std::shared_ptr<const CBPredicate> getFolderFirstLetterPredicate(const QString& letter,
                                                                     const QString& sortNameKeyPath) const;
    // Hands the items to the main window's alphabet bar; nothing without a main window.
    void setAlphabetBarCollectibles(const QList<CBObject*>& items) const;

    // Start-up defaults: when the preview template was never upgraded or is empty, it becomes
    // "Zircon Compact" with the variant "Light", once.
    virtual void setupDefaults();

    // ---- Start-up and shut-down (CBApplicationDelegateLaunch.cpp) ----
    // The program calls these in this order: init, awakeFromNib, applicationWillFinishLaunching,
    // then applicationDidFinishLaunching from the event loop, and applicationWillTerminate as it
    // quits. Main thread.

    // Creation: becomes the application's delegate (the product every layer asks), builds the
    // registry tables and the template defaults.
    void init();
    // Once: the template menus, the field labels with the user's own, kAddFilesScreenIsOpen false.
    // There is no software-update component: updates come with the system's packages.
    void awakeFromNib();
    // The debug log when exactly Shift and Alt are held; the bundle's "Defaults" registered. (Qt
    // restores no windows, so there is no restoration to switch off.)
    void applicationWillFinishLaunching();
    // The loading panel, then the continuation 0.1 s later; the product adds its steps after the
    // generic ones (applicationDidFinishLaunchingProduct). The continuation waits for them, also
    // when its timer fires inside a modal alert of theirs.
    void applicationDidFinishLaunching();
    // Opens the last collection or creates the first, then the account, scanners, phone link and
    // the one-time settings migrations; without a collection window the small window offering
    // New, Open and Quit shows.
    void continueApplicationDidFinishLaunching();
    // Creates, writes and opens a new collection at the path, creating its folders; a failure is
    // told, naming the path and the reason. False then.
    bool newDBWithFilePath(const QString& path);
    // Where the first collection is made: "<Documents>/Stashworks/Music Archivist". File panels
    // with no folder of their own open there until one has been used.
    QString collectionsFolder() const;
    // The application saves and closes everything: debug log, user defaults, main window, the
    // open collection, its preferences, the field labels, then the collection closes.
    void applicationWillTerminate();
    // The application stays running without windows and opens no untitled collection.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    bool applicationShouldOpenUntitledFile() const { return false; }
    // Operating-system version tests; every system this program runs on counts as both.
    bool isSierra() const { return true; }
    bool isElCapitan() const { return true; }

    // The loading panel: a small window with a spinner and, with `updating`, "Updating collection
    // to the latest version…", else "Loading collection…".
    void showLoadingPanel(bool updating);
    // Replaces the message and redraws the panel at once.
    void setLoadingText(const QString& text);
    void hideLoadingPanel();
    QString loadingText() const;
    bool isLoadingPanelVisible() const;

    // The small window a desktop without menu bar needs when no collection window is up: New,
    // Open and Quit, and the open collection's name; closing it quits. Null until first shown.
    void showNoCollectionWindow();
    QWidget* noCollectionWindow() const;
    // The last collection window closed (the application's last window): the small window shows,
    // unless the program is quitting.
    void lastWindowDidClose();
    // A collection window is up (its document showed it): the small window goes.
    void collectionWindowDidShow();
    // Quits the program (QCoreApplication::quit; tests put a recorder in) once the open
    // collection's unsaved changes are saved or given up (CBDocument::saveBeforeQuitting). False,
    // and the program runs on, when the person cancels.
    bool terminate();
    // What the program exits with: 1 when it quit with changes to the collection it could not
    // save, else 0.
    int exitStatus() const;
    static void setTerminateHandlerForTesting(std::function<void()> handler);

    // The modifier keys held at launch; tests put their own in. Empty restores the system's.
    static void setModifierQueryForTesting(std::function<Qt::KeyboardModifiers()> query);

    // The path of the flag picture of a country or language name ("English (USA)" gives
    // "usa.jpg"); empty for a name no rule knows.
    QString templateLanguageIcons(const QString& name) const;

    // Replaces the open collection's store by the copy at `backupPath` and opens the collection
    // again. Only a copy the backups may use in the backup folder (CBBackups::copyPath) is taken:
    // any other path is refused before anything is opened. The collection is closed first, the
    // copy checked as a store in the package, then renamed over the store with the old journal
    // files gone, and kPreferenceJustRestored set so the open makes no backup. On any failure
    // the collection keeps its store, opens again and the user is told.
    bool closeAndOpenDocument(const QString& backupPath);

    // The application's backups menu; null until the menus exist. Not owned.
    QMenu* getBackupsMenu() const;
    void setBackupsMenu(QMenu* menu);

    // A critical alert with a message and the reason, over the window when one is given.
    static void alertFailure(const QString& message, const QString& reason, QWidget* parent = nullptr);

    // ---- Index-number settings (CBApplicationDelegateDocuments.cpp) ----
    // In the open collection's preferences (document level first, then the user defaults); in
    // the user defaults while no collection is open. Decided at each call.
    bool autoIncrementIndexNumber() const override;
    void setAutoIncrementIndexNumber(bool on);
    int currentIndexNumber() const;
    void setCurrentIndexNumber(int number);
    // The same two levels for any key (what items read as "document preferences").
    QVariant preferenceForKey(const QString& key) const override;
    void setPreference(const QVariant& value, const QString& key) override;
    // The open collection's application preferences (the user defaults first, then the document
    // level; a value goes to the user defaults, nil removes the key from both); the user defaults
    // alone while no collection is open.
    QVariant applicationPreferenceForKey(const QString& key) const override;
    void setApplicationPreference(const QVariant& value, const QString& key) override;

    // ---- Collection files (CBApplicationDelegateDocuments.cpp) ----
    // A new, empty document of the product; abstract here.
    virtual std::shared_ptr<CBDocument> createDocument(CBObject* sender);
    // Asks for a place, writes an empty collection there and opens it in place of the open one.
    void newDocument(CBObject* sender = nullptr);
    // Asks for a collection (a package folder) and opens it in place of the open one; a failure
    // is told. Over `parent` when given, else over the main window.
    void openCollection(QWidget* parent = nullptr);
    // Asks for a place (a sheet), writes the open collection there with its unsaved changes and
    // opens it in place of the old, which stays on disk as it was.
    void saveDocumentAs(CBObject* sender = nullptr);
    // The end of that question: an empty path is a cancel.
    void savePanelDidEnd(const QString& path);
    void closeMainWindowDocument(CBObject* sender = nullptr);
    // The application's support folder.
    QString supportFolder() const override;
    const CBMetadataRegistry& registry() const override { return *this; }
    // Puts the user's field labels on the view and every view inside it (CBSetFieldNames); also
    // answered by name, as "setFieldNames:", for the windows that ask the delegate for it.
    void setFieldNames(QWidget* view) const;

    // The main window's tree type: 0 albums, 1 tracks; 0 while no main window is up.
    virtual int currentTreeType() const;

    // Preference keys of the main window's column sets, the current column set, the sort-field
    // sets, the current sort-field set and the folder-group sets. The base has one view and
    // answers the album forms ("kPreferencesColumnsSet_1" …, "kPreferencesFolderGroupSets").
    virtual QString preferencesColumnsSet() const;
    virtual QString preferencesCurrentColumnSet() const;
    virtual QString preferencesSortFieldSet() const;
    virtual QString preferencesCurrentSortFieldSet() const;
    virtual QString preferencesFolderGroupSets() const;

    // The load context of the search result being loaded on this thread; 51 when none is.
    int currentQueryType() const { return CBQueryTypeScope::current(); }

    // The host a service is reached at: kPreferencesServiceHostOverride when set, else the
    // product's default.
    QString serviceHost(CBServiceHost service) const;
    // "http://" + serviceHost(service) + path.
    QString serviceURL(CBServiceHost service, const QString& path) const;

    // "%@/%@_fieldnames.tav": the support folder and the lower-cased application name.
    QString fieldNameFilePath() const override;


    // ---- The open collection ----
    // The main window's collection: its main context, which the document sets when its store is
    // open and clears when it closes. Setting it gives the context a document state when it has
    // none; the registry's user-field rows come from that state.
    void setMainDocumentContext(CBManagedObjectContext* context);
    CBManagedObjectContext* mainDocumentContext() const { return m_mainDocumentContext; }
    CBDocumentState* mainDocumentState() const;

    // The keys followed by the meta key of every user-defined field that has one (the base ignores
    // the type).
    virtual QStringList addUserDefinedFieldsToColumnsCollectibles(const QStringList& columnKeys, int tableType) const;

    // ---- Removing a user-defined field (CBApplicationDelegateFolders.cpp) ----
    // Deletes the field's pick-list entries, takes it out of the open collection's list and out of
    // the column, sort-field and folder-group sets stored under the keys of the view shown (sets
    // of the other view stay as they are). The caller deletes the definition object.
    void removeUserDefinedField(CBUserDefinedField* field);
    // Removes the field's column from every set of the dictionary (set UUID to archive) stored
    // under the key; an archive that does not read back is kept as it was.
    void removeFieldFromSet(const CBUserDefinedField* field, const QString& prefKey);
    // The key of each kind of set comes from the view shown; the table view type is not used.
    void removeFieldFromColumnSets(const CBUserDefinedField* field, int tableViewType);
    void removeFieldFromSortSets(const CBUserDefinedField* field, int tableViewType);
    // Every level of the folder-group sets whose folder key is the field's meta key or name, or
    // whose display name is the field's name.
    void removeFieldFromFolderSets(const CBUserDefinedField* field, int tableViewType);

    // ---- Menu commands (CBApplicationDelegateCommands.cpp) ----
    // Every command is registered by its selector text ("editItem:"): the menu bar sends them by
    // name and asks validateMenuItem before its menu opens.
    static void registerCommandKeys(CBClass& cls);

    // The menus the menu bar makes and hands in; not owned, null until then (or once destroyed).
    // The template menu is filled as it comes in.
    QMenu* toolbarTemplateMenu() const;
    void setToolbarTemplateMenu(QMenu* menu);
    // Its items' data are collection-status numbers.
    QMenu* collectionStatusMenu() const;
    void setCollectionStatusMenu(QMenu* menu);
    QMenu* foldersMenu() const;
    void setFoldersMenu(QMenu* menu);
    QMenu* treeFoldersMenu() const;
    void setTreeFoldersMenu(QMenu* menu);
    QAction* showAlphabetBarMenuItem() const;
    void setShowAlphabetBarMenuItem(QAction* item);
    void setShowAlphabetBarMenuItemTitle(const QString& title);

    // The open collection and the item the commands act on: the main window's current item.
    CBDocument* currentDocument() const;
    virtual CBCollectible* getCurrentCollectible() const;

    // A deep copy of the current item, saved and selected after the folder tree reloads.
    void duplicateItem(CBObject* sender = nullptr);
    // The cover search window ("CBSearchImagesController") on the current item; a chosen file
    // becomes its front cover.
    void searchImages(CBObject* sender = nullptr);
    // Lending and taking back through the loan window ("CBLoanItemController"), each one undo
    // group: a cancelled window leaves neither a loan nor an undo step. While the window class is
    // absent nothing is created and the undo state stays as it was.
    void loanItem(CBObject* sender = nullptr);
    void returnItem(CBObject* sender = nullptr);
    // The list font 3 points larger (at most 31) or smaller (at least 4), or back to 13 points
    // in the desktop's font; the details pane follows.
    void makeTextLarger(CBObject* sender = nullptr);
    void makeTextSmaller(CBObject* sender = nullptr);
    void makeTextDefault(CBObject* sender = nullptr);
    // Ticks the collection-status items whose data is the state, unticks the others.
    void setCollectionMenuSelectedState(int state);
    // The template menu refilled from the template catalogue, the chosen template marked.
    void removeTemplateMenuItems();
    void updateMainmenuToolbar();
    // The picture (file path or web address) in the shared image popup; the window is not used.
    void showImagePopup(const QString& picture, CBObject* window = nullptr);
    // The format icons of a template; none in the base.
    virtual QVariant templateFormatIcons(const QVariant& argument) const;
    // Looks again for a connected barcode scanner through the installed scanner services.
    void findScanner(CBObject* sender = nullptr);

    // The clock the loan dates are taken from; tests put their own in. Empty restores the system's.
    static void setClockForTesting(std::function<QDateTime()> now);
    // The tag a command's sender carries: a number as it is, a menu action's data, or the "tag"
    // key of an object.
    static int senderTag(const QVariant& sender);
    // The two halves of the generic validation. What the main window's selection allows (this
    // may hide the item), and whether the command can run at all: a forwarded command's target
    // answers it, a window command's class exists.
    bool selectionAllows(CBMenuItem& item) const;
    bool commandAvailable(const QString& action) const;

private:
    // Runs the loan window on the loan; false when it was cancelled or closed.
    bool runLoanWindow(CBDocument* document, CBLoan* loan);
    // Settles a loan's undo group (kept: the stack emptied; else undone without a redo step),
    // switches registration off, saves and refreshes the main window.
    void endLoanGroup(CBDocument* document, int groupingLevel, bool kept);

    QPointer<QMenu> m_toolbarTemplateMenu;
    QPointer<QMenu> m_collectionStatusMenu;
    QPointer<QMenu> m_foldersMenu;
    QPointer<QMenu> m_treeFoldersMenu;
    QPointer<QAction> m_showAlphabetBarMenuItem;
    // Made on first use and kept for the life of the process.
    std::shared_ptr<CBWindowController> m_imagePopup;

public:
    // ---- Window launchers (CBApplicationDelegateLaunchers.cpp) ----
    // The windows not tied to one item, each made by class name: while a class is absent its
    // command writes a debug line and does nothing, and validation disables it.
    static void registerLauncherKeys(CBClass& cls);
    // A new preferences window run modally; when one of the settings the folder tree and the
    // list columns show by changed meanwhile, both are rebuilt; the details pane always.
    void showPreferences(CBObject* sender = nullptr);
    // The same, opened at one of its pages ("showOnlineSearch", "showAutoCapitalization",
    // "showRecognizedArticles", "showFolders").
    void showPreferencesPage(const QString& page);
    // Makes a new preferences window, kept as the preferences controller, loaded and centred.
    void loadPreferencesController();
    // The kept preferences window, made first when there is none.
    CBWindowController* getPrefController();
    // The preferences window calls this as it goes.
    void releasePreferences();
    void showPreferencesByTag(int tag) { showPreferencesByTag(tag, QString()); }
    // Nothing in the base.
    virtual void showPreferencesByTag(int tag, const QString& invalidMessage);
    // Whether a collection is open.
    bool showPreferencesEnabled() const;
    // The account sheet over the main window; at its end the main window updates its cloud status.
    void showMyTAVAccount(CBObject* sender = nullptr);
    // The exports and imports, each run modally over the open collection.
    void runMobileExport(CBObject* sender = nullptr);
    void runXMLExport(CBObject* sender = nullptr);
    void runTxtExport(CBObject* sender = nullptr);
    void runTxtImport(CBObject* sender = nullptr);
    void runXMLImport(CBObject* sender = nullptr);
    // Cloud sync of the open collection: refused for the example collection and without a
    // sign-in (the account sheet follows); unlinked items are offered for linking first.
    void syncWithConnect(CBObject* sender = nullptr);
    // YES while the cloud sync offers and runs the linking.
    bool isLinkingFromConnect() const { return m_isLinkingFromConnect; }
    // The items the cloud sync offers for linking: every collectible of the document; the
    // product may answer other objects (the music product: the discs).
    virtual QList<CBObject*> linkObjectsForSync(CBDocument* document) const;
    // Marks every one never to be offered again.
    virtual void neverAskAboutLinkingForSync(const QList<CBObject*>& objects);
    // Forwarded to the open collection's tools.
    void showSortFieldEditor(CBObject* sender = nullptr);
    void showReAssingIndexEditor(CBObject* sender = nullptr);
    void updateFileLinks(CBObject* sender = nullptr);
    void moveImages(CBObject* sender = nullptr);
    // Whether a launcher command can run: its window class (and for the XML import the counter
    // and importer) exists, or for a forwarded tool the open collection answers it. Null when
    // the command is no launcher.
    std::optional<bool> launcherAvailable(const QString& action) const;

private:
    // Runs the window of the class modally over the open collection; false when it was not run.
    // Around a text format's window the main window keeps its selection, then rebuilds its
    // columns and sort fields.
    bool runLauncherWindow(const QString& className, bool loadFirst, bool aroundTextFormats);
    void forwardToolCommand(const QString& selector, CBObject* sender);
    std::shared_ptr<CBWindowController> m_prefController;
    bool m_isLinkingFromConnect = false;

public:

    // ---- Help pages, web links and queries (CBApplicationDelegateHelp.cpp) ----
    static void registerHelpKeys(CBClass& cls);
    // The manual topic of a help tag (the help pages' tags, then five topics of their own, 54 to
    // 58); empty for any other tag. The help pages are onlineHelpPageWithID.
    QString onlineHelpPageWithManualID(int tag) const;
    // Opens the help page of the tag in the browser, "/<manualPath>/manual/<page>" on the help
    // site, "<collectibles>" in the page's name replaced by helpCollectiblesName; nothing for a
    // tag without a page.
    void showHelp(int tag);
    // The same with the manual topics, "/<manualPath>/manual/mac/topic/<topic>".
    void showHelpManual(int tag);
    // The maker's web site ("/?from=<major>_<minor>_<build>") and its support page
    // ("/<application name in lower case>/support.php").
    void goWebsite();
    void goCustomerSupport();
    // The keychain service the web-collection account is stored under.
    QString connectKeychainServiceName() const;
    // The user name of the stored web-collection account of the open collection; empty when none.
    QString connectStoredUserName() const;
    // "View My Collection" with a stored account, else "What is TAV Cloud?".
    QString connectURLMenuItemTitle() const;
    // The user's web collection with a stored account, else the cloud information page.
    void openConnectSite(CBObject* sender = nullptr);
    // Nothing when the address is unset.
    void openTAVCloudSite(CBObject* sender = nullptr);
    void openMyConnectSite(CBObject* sender, const QString& userName);
    // The toolbar's "My Cloud": the signed-in account's web collection, as the sync window's
    // link to it opens it; without an account, the cloud's site, where one is made.
    void openMyCloud(CBObject* sender = nullptr);
    // Whether an online load may fill a field: while updating (query type 6) by the update
    // preference (0 never, 1 only an empty field, else always); while adding details (5) by the
    // download preference (1 or 2); any other load always.
    bool shouldDownload(const QString& downloadKey, const QString& updateKey, const QVariant& value, int queryType) const;
    // Only while updating, and only when the preference is 2.
    bool shouldModifyExistingObjects(const QString& preferenceKey) const;
    // The pick lists the manager lists: the product's, sorted, then the user fields' pick and check
    // lists in their order.
    QStringList editableLookupItems() const;
    // The name of a local link type; empty for an unknown number.
    QString localLinkTypeForID(int linkType) const;
    // An application-modal alert with the text and "OK".
    void showAlertWithMsg(const QString& text);
    // Asks the add window's class to test the connection and shows its answer as a sheet over the
    // main window.
    void testConnection(CBObject* sender = nullptr);
    bool ratingChangesReadSeenIt() const;
    bool readItSeenItChangesDate() const;

protected:
    // What "<collectibles>" becomes in a help page's name: collectiblesName in lower case.
    virtual QString helpCollectiblesName() const;
    // The local link types by number; the product may give its own.
    virtual QMap<int, QString> localLinkTypeNames() const;

public:

    // ---- Main window, menus and the browser ----
    // The open collection's main window, which hands itself in while it is up; null otherwise.
    // Not owned.
    void setMainWindowAccess(CBMainWindowAccess* window) { m_mainWindowAccess = window; }
    CBMainWindowAccess* mainWindowAccess() const { return m_mainWindowAccess; }

    // Whether a menu item is enabled: the generic rules, which the product refines. Not const:
    // the generic rules are to hide some items as well.
    virtual bool validateMenuItem(CBMenuItem& item);
    // The generic rules: what the main window's selection allows (the item commands need one
    // collectible, or several; lending one without a loan; select all is off in cover flow; the
    // report items are hidden by the item's link), and whether the command can run: a forwarded
    // command's target answers it, a window command's class exists.
    virtual bool genericValidateMenuItem(CBMenuItem& item);
    // Whether linking or unlinking applies to the main window's selection: NO without one or
    // when the last selected item is no collectible; else by the items' TAVID (the product
    // answers per disc).
    virtual bool isLinkItemEnabled() const;
    virtual bool isUnlinkItemEnabled() const;
    // The help page of a menu tag (0 to 53); empty for a tag without one.
    virtual QString onlineHelpPageWithID(int tag) const;

    // Gives every "Country" value whose Image or TemplateImage names no file its flag picture,
    // then saves the context ("Save error" in the system log when that fails).
    virtual void resolveIconImages(CBManagedObjectContext* context);

    // Opens a web address in the user's browser; false when it was not handed over. Tests put an
    // opener of their own in to see the address; an empty one restores the desktop's.
    using URLOpener = std::function<bool(const QUrl& url)>;
    void setURLOpener(URLOpener opener) { m_urlOpener = std::move(opener); }
    bool openURL(const QUrl& url) const;

protected:
    // The product's steps of finishing launching, run after the generic ones; none in the base.
    virtual void applicationDidFinishLaunchingProduct();
    // Gives each object of the entity whose Image or TemplateImage names no file the picture
    // `imageFor` answers for its DisplayName (the template form when asked).
    static void repairPickListImages(CBManagedObjectContext* context, const QString& entityName,
                                     const std::function<QString(const QString& displayName, bool forTemplate)>& imageFor);

    std::optional<_CBTableColumnMetadata> userFieldColumnMetadata(const QString& metaKey) const override;
    std::optional<_CBFolderMetadata> userFieldFolderMetadata(const QString& metaKey) const override;
    std::optional<_CBFolderMetadata> userFieldFolderMetadataForFieldName(const QString& fieldName) const override;
    std::optional<_CBEditLookupMetadata> userFieldEditLookupMetadata(const QString& metaKey) const override;
    std::optional<QString> userFieldName(const QString& metaKey) const override;
    QStringList userFieldPickListNames() const override;
    QStringList userFieldPickListMetaKeys() const override;

private:
    // Writes a new collection to the path and opens it in place of the open one (the new and
    // first-collection commands); false after telling the user why.
    bool writeAndOpenNewDocument(const std::shared_ptr<CBDocument>& document, const QString& path);
    void runOneTimeSettingsMigrations();
    // The collection packages in the folder, the latest changed first.
    QStringList collectionsInFolder(const QString& folder) const;
    // What the start says of settings that could not be read: the reader's error, that the
    // standard settings are used, where the collections are (those found there named) and the
    // new collection made meanwhile, if any.
    QString unreadSettingsText(const QString& readError, const QStringList& kept, const QString& made) const;

    struct Launch;
    std::unique_ptr<Launch> m_launch;
    CBManagedObjectContext* m_mainDocumentContext = nullptr;
    CBMainWindowAccess* m_mainWindowAccess = nullptr;
    URLOpener m_urlOpener;
};
