#pragma once

// The album edit sheet: the album's own fields on the edit screen base. A window-modal dialog with
// tabs built in code; each widget's objectName is its outlet name. One album (single edit, with
// next and previous) or several at once (multiple edit, where every control starts neutral and
// only what the user touches is written).
//
// The class is large, so each part lives in a file of its own: the item edit in
// CBEditItemWithOutlets.cpp and the fields' tabs in CBEditItemWithOutletsFields.cpp, the disc and
// track outline in CBEditItemWithOutletsOutline.cpp,
// the person tables in CBEditItemWithOutletsPersons.cpp, the check lists, ensembles and links in
// CBEditItemWithOutletsLists.cpp, the CD rescan and the music-file commands of the tracks tab in
// CBEditItemWithOutletsCD.cpp.

#include "edit/CBEditItemWithOutletsBase.h"
#include "edit/CBProxyItem.h"

#include <QHash>
#include <QList>
#include <QVariantMap>

class CBArrayController;
class CBDiscWrapper;
class QAbstractItemView;
class QMimeData;
class QTabWidget;
class QWidget;

class CBEditItemWithOutlets : public CBEditItemWithOutletsBase
{
    CB_OBJECT(CBEditItemWithOutlets)

public:
    // Each part of the sheet adds its keys and operations to the class record from its own file.
    static void registerOutlineKeys(CBClass& cls);
    static void registerPersonKeys(CBClass& cls);
    static void registerListKeys(CBClass& cls);
    static void registerCDKeys(CBClass& cls);

    CBEditItemWithOutlets();
    ~CBEditItemWithOutlets() override;

    // ---- The sheet: fields, item edit, small commands (CBEditItemWithOutlets.cpp) ----
    QTabWidget* tabView() const { return m_tabView; }
    static void registerSheetKeys(CBClass& cls);
    // The widget of the sheet with that outlet name, or null.
    QWidget* outlet(const QString& name) const;

    // The item edit: begin loads the screen; OK stores it, pushes discsArray and commits the rows;
    // the end applies (multiple edit), ends and empties the row lists.
    bool prepareItemForBeginEdit() override;
    bool prepareItemForEndEdit() override;
    void commitEdits() override;
    void cancelUDFEdits() override;
    bool loadViewFromItem() override;
    bool loadItemFromView() override;
    QString titleFieldValue() const override;
    void setTitleFieldValue(const QString& title) override;
    // The fields are written at OK: what they show differently from when they were filled counts
    // as a change too.
    bool isSomethingUpdated() const override;

    // Small commands.
    void makeSortTitle() override;
    void updateIDfields() override;
    // The albums' online ids at once, the discs' at OK.
    void clearTavID();
    // The last code lands in the barcode field of the first tab.
    void processBarcodes(const QStringList& codes);
    // Next and previous, then the outline is shown again 0.01 s later.
    void editNextItem();
    void editPreviousItem();
    bool validateMenuItem(const QString& action) const;
    // With kPreferencesConfirmOnCancel 1: whether the album or any level below it changed.
    bool areThereChanges() const;

    // ---- Shared by the parts: the lists of proxy rows ----
    // Filled by the part that owns the list when an item edit begins; ended, applied (multiple
    // edit) and emptied by prepareItemForEndEdit in the order the sheet gives.
    CBProxyRows artistsProxy, composersProxy, musiciansProxy, creditsProxy;
    CBProxyRows compositionsProxy, conductorsProxy, orchestrasProxy, chorusesProxy;
    CBProxyRows onlineLinkProxy, localLinkProxy;
    // The check lists' rows are the document's shared pick-list rows.
    QList<std::shared_ptr<CBObject>> genresProxy, featuresProxy, studiosProxy, extrasProxy, soundsProxy, tagsProxy;
    // The shadow copy of the album's discs (single edit), pushed to the store at OK. The sheet owns
    // the wrappers: freeDiscsArray frees them (a new item, the end of an item edit, the sheet's
    // destructor) and a removed disc's wrapper goes as it leaves the list; the outline's model,
    // the sub-item panel and the current disc only observe.
    QList<CBDiscWrapper*> discsArray;

    // ---- Disc and track outline (CBEditItemWithOutletsOutline.cpp) ----
    // Builds the tracks tab ("tabTracks") into `page`.
    void buildOutlinePage(QWidget* page);
    // Single edit: fills discsArray from the album and shows the outline (end of loadViewFromItem).
    void loadOutline();
    // Run by prepareItemForEndEdit before discsArray is emptied.
    void endOutline();
    // Reloads the outline and expands every row (after Next and Previous).
    void updateEditScreen();
    // The outline (objectName "discsTable") over its model of the wrappers in discsArray.
    class QTreeView* discsTable() const { return m_discsTable; }
    class CBDiscOutlineModel* outlineModel() const { return m_outlineModel; }
    class CBImageTextCell* titleCell() const { return m_titleCell; }
    // Adding rows: the stored object is made and attached at once (inside the item's undo group),
    // wrapped, shown and selected alone; the sub-item panel opens on it.
    void addDisc();
    void addHeader();
    void addTrack();
    void addSubTrack();
    // Asks first (default "No"); "Yes" deletes the selected rows' stored objects with everything
    // below them, inside the item's undo group.
    void removeSubItem();
    // Tracks numbered 1.. per disc in the order shown; every header and track back to its
    // original order.
    void renumberTracks();
    void restoreOriginalOrder();
    // The sub-item panel (operation "Edit" or "Add") on the selected rows.
    void editSubItem();
    void addSubItem();
    // Made once per sheet and kept; a window-modal dialog over the sheet, centred on its first
    // opening and at its remembered frame later.
    void openSubItemPanel(const QString& operation);
    // Ends the panel's run with `code`; the outline shows what it wrote.
    void endSubItemPanel(int code);
    // The panel closed without OK on the row just added for it: the row goes again, with its
    // stored object. Rows that were there before are never touched here.
    void dropAddedRows(const QList<class CBMusicCollectibleWrapper*>& rows);
    CBWindowController* subItemPanel() const { return m_subItemPanel.get(); }
    // Plays the selected row's stored object through the main window.
    void playMusic();
    // The track the document asked to edit: selected on the tracks tab once the sheet is up.
    class CBTrack* trackEditItem() const { return m_trackEditItem; }
    void setTrackEditItem(class CBTrack* track) { m_trackEditItem = track; }
    void editTrackFromStart();
    // What the selected row (the last one selected) allows.
    bool canAlterSubItem() const;
    bool isHeaderEnabled() const;
    bool isTrackEnabled() const;
    bool isSubTrackEnabled() const;
    bool editSubItemEnabled() const { return m_editSubItemEnabled; }
    CBDiscWrapper* currentDiscWrapper() const { return m_currentDiscWrapper; }
    // The original order a new track of `parent` (a disc or header) gets: its place in reading order.
    int computeOriginalOrder(class CBMusicCollectibleWrapper* parent) const;
    void invalidateAddButtons();
    // The drop's ranking (see CBDiscOutlineModel::reassignRank) and its selection.
    void reassignRank(int index, const QList<class CBMusicCollectibleWrapper*>& itemsToMove,
                      const QList<class CBMusicCollectibleWrapper*>& allChildren);
    void selectDroppedItems(const QList<class CBMusicCollectibleWrapper*>& items);
    // The wrappers of the selected rows, top to bottom.
    QList<class CBMusicCollectibleWrapper*> selectedOutlineItems() const;
    // The track rows the selected rows stand for, in outline order: a track row, the tracks under
    // a disc or header row, the track of a sub-track row.
    QList<class CBMusicCollectibleWrapper*> trackRowsOfSelection() const;

    // ---- Person tables (CBEditItemWithOutletsPersons.cpp) ----
    // Builds the person tables' tab ("tabPersons") into `page`.
    void buildPersonPage(QWidget* page);
    // Builds the person lists' proxy rows and fills the tables (in loadViewFromItem). Single edit:
    // the album's own entries; multiple edit: none. Rows built before are ended first.
    void loadPersonTables();
    // Empties the tables and lets go of the rows and stored objects they show; run when an item
    // edit ends (the proxy lists may be emptied then, and the document may close before the
    // sheet goes).
    void endPersonTables();
    // The 21 column records of the six tables.
    void initPersonsTableTableColumnMetadata() override;
    // Add a row from the text of the table's entry combo box. Only the table's own add button
    // (also passed when the combo box's editing ends) gives the new row its person.
    void addArtist(QObject* sender);
    void addMusician(QObject* sender);
    void addCredits(QObject* sender);
    void addComposer(QObject* sender);
    void addComposition(QObject* sender);
    void addConductor(QObject* sender);
    // Remove the selected rows (their role objects are deleted) and renumber the rest.
    void removeArtist();
    void removeMusician();
    void removeCredits();
    void removeComposer();
    void removeComposition();
    void removeConductor();
    void removeEditableItemInTable(QAbstractItemView* table) override;
    void selectComboFieldForTable(QAbstractItemView* table) override;
    void lazyComboBoxCellTyped(const QVariantMap& info) override;
    void lazyComboBoxEndEditing(const QVariantMap& info) override;
    // Shows the instrument of a musician row (the last selected one when null) and gives it to
    // every musician of the row.
    void updateInstruments(CBProxyItem* row);
    // Edits the role cell of the selected credit row.
    void editWithDelay();
    // The user's labels of the five credit roles.
    QString songwriterTitle() const;
    QString producerTitle() const;
    QString engineerTitle() const;
    QString userCredit1Title() const;
    QString userCredit2Title() const;
    // True while rows are loaded, added or moved: the instrument refresh waits.
    bool movingOrAddingRow() const { return m_movingOrAddingRow; }
    void setMovingOrAddingRow(bool on) { m_movingOrAddingRow = on; }
    CBArrayController* artistsArrayController() const { return m_personControllers[0].get(); }
    CBArrayController* musiciansArrayController() const { return m_personControllers[1].get(); }
    CBArrayController* creditsArrayController() const { return m_personControllers[2].get(); }
    CBArrayController* composersArrayController() const { return m_personControllers[3].get(); }
    CBArrayController* compositionsArrayController() const { return m_personControllers[4].get(); }
    CBArrayController* conductorsArrayController() const { return m_personControllers[5].get(); }
    CBArrayController* instrumentsArrayController() const { return m_instrumentsController.get(); }

    // ---- Check lists, ensembles and links (CBEditItemWithOutletsLists.cpp) ----
    // Builds the check lists and ensemble lists ("tabLists") and the links ("tabLinks").
    void buildListPage(QWidget* page);
    void buildLinkPage(QWidget* page);
    // Builds the lists' proxy rows and fills the tables (in loadViewFromItem).
    void loadLists();
    // Check lists: the entry field's text becomes a value of the pick list (found or made) and
    // is ticked; an empty field does nothing.
    void addGenre();
    void addStudio();
    void addSound();
    void addExtra();
    void addTag();
    // Ensembles: a new row at the end, its name edited at once; removing renumbers the rest.
    void addOrchestra();
    void addChorus();
    void removeOrchestra();
    void removeChorus();
    // Links. The sender's "tag" is the link type. A link is entered through its panel; the
    // address and description are emptied afterwards, whatever the panel answered.
    void addLocalLink(QObject* sender);
    void addLocalLinkOfType(int type);
    void addLocalLink(QObject* sender, int type);
    void editLocalLink();
    // The stored path when that file exists, else its decoded form ("+" for blanks, escapes).
    void openLocalLink();
    void removeLocalLink();
    void addOnlineLink(QObject* sender);
    void addOnlineLinkOfType(int type);
    void addOnlineLink(QObject* sender, int type);
    void editOnlineLink();
    void openOnlineLink();
    void removeOnlineLink();
    // Drops on the screen's tables: the answer is 16 (a row moved inside the table), 1 (a web
    // address on the online links, one file on the local links) or 0 (refused). A drop onto a row
    // becomes a drop above it; a link goes to the end.
    int validateTableDrop(QAbstractItemView* table, const QMimeData* data, int* row, bool* onRow);
    // A file or an address opens the link panel a moment later, so the drag ends first.
    bool acceptTableDrop(QAbstractItemView* table, const QMimeData* data, int row);
    // The person tables' drops take the same road as the lists': rows of the table's own type.
    bool validateDrop(QAbstractItemView* table, const QMimeData* data, int row) override;
    // Renumbers the table's rows after a drag; the sub-item panel is told too.
    void reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row);
    // The "tag" of the move buttons: 5 online links, 6 local links, 9 orchestras, 10 choruses.
    void moveRowUp(QObject* sender);
    void moveRowDown(QObject* sender);
    void moveRow(int tag, bool up);
    // The sender's "tag" (1 to 27) names the pick list and the combo box it shows.
    void openEditLookup(QObject* sender) override;

protected:
    void windowDidLoad() override;

private:
    // ---- The sheet: members ----
    QTabWidget* m_tabView = nullptr;
    // The user-fields tab (reached by selector through the base's udfTab).
    std::shared_ptr<CBObject> m_userFieldsTab;
    // The notes as shown when loaded: they are written back only when changed.
    QString m_shownNotes;
    bool m_notesLoaded = false;
    // Single edit: what each number control showed when loaded; an untouched one is not written
    // (a nil stays nil, a decimal the control rounds keeps its digits).
    QHash<QString, QString> m_loadedNumbers;

    void buildMainPage(QWidget* page);
    void buildDetailsPage(QWidget* page);
    void buildPersonalPage(QWidget* page);
    void buildNotesPage(QWidget* page);
    void buildButtons();
    // The user-fields tab: its scroll area, the tab object, and the relays of resizes and tab changes.
    void buildUserFieldsPage(QWidget* page);
    void setMultipleEditLook(bool multiple);
    // What the fields written at OK show (texts, numbers, choices, clear marks, image paths), in
    // a fixed order; compared with what they showed once filled.
    QStringList shownFieldValues() const;
    QStringList m_loadedFieldValues;
    void loadFields();
    void clearFields();
    void storeFields();
    void storeFieldsIntoAll();
    void removeClearedPersonLists(const QList<CBCollectible*>& albums);
    void addDefaultDiscIfNone();
    // The backdrop well, from the album (single edit) or untouched (multiple edit).
    void loadBackdropFromItem();
    void endRowLists();

    // ---- Disc and track outline: members ----
    class QTreeView* m_discsTable = nullptr;
    class CBDiscOutlineModel* m_outlineModel = nullptr;
    class CBImageTextCell* m_titleCell = nullptr;
    class QLabel* m_tracksField = nullptr;
    class QLabel* m_lengthField = nullptr;
    CBDiscWrapper* m_currentDiscWrapper = nullptr;
    class CBTrack* m_trackEditItem = nullptr;
    bool m_editSubItemEnabled = false;
    bool m_rescanEnabled = false;
    // Kept over a reset of the outline's model, so a reload keeps what was open and selected.
    QList<class CBMusicCollectibleWrapper*> m_keptExpanded;
    QList<class CBMusicCollectibleWrapper*> m_keptSelected;
    class CBMusicCollectibleWrapper* selectedOutlineItem() const;
    class QPushButton* outlineButton(const QString& name) const;
    void outlineViewSelectionDidChange();
    void reloadOutline();
    void expandAllOutline();
    void refreshOutlineSummary();
    void selectOutlineItems(const QList<class CBMusicCollectibleWrapper*>& items, bool expand);
    void addedOutlineItem(class CBMusicCollectibleWrapper* item);
    void continueRemovingSubItem(const QList<class CBMusicCollectibleWrapper*>& items);
    void playOutlineItem(class CBMusicCollectibleWrapper* item);
    // Deletes every wrapper of discsArray and empties it (the one place that frees them).
    void freeDiscsArray();
    // The outline lets go of the sheet and the wrappers; run by the destructor before it frees
    // them, while the window may still be there (or gone already with the main window).
    std::shared_ptr<void> m_outlineRelease;
    // Let go by the destructor before the outline's release: the panel holds the sheet's wrappers.
    std::unique_ptr<CBWindowController> m_subItemPanel;
    bool m_subItemPanelUp = false;
    // The row an add made for the panel now open, until the panel ends.
    class CBMusicCollectibleWrapper* m_addedRow = nullptr;
    void didEndSubItemPanel();

    // ---- Person tables: members ----
    struct PersonKind;
    static const PersonKind& personKind(int kind);
    // The kind (0 artists … 5 conductors) whose table, combo box or add button this is; -1 none.
    int personKindOf(const QObject* control) const;
    CBProxyRows& personRows(int kind);
    void ensurePersonControllers();
    void addPersonRow(int kind, QObject* sender);
    void removePersonRows(int kind);
    void showPersonRows(int kind);
    void refreshInstrumentOnMusicianChange();
    QString creditTitle(const char* metaKey) const;
    // Artists, musicians, credits, composers, compositions, conductors.
    std::shared_ptr<CBArrayController> m_personControllers[6];
    std::shared_ptr<CBArrayController> m_allPersonControllers[6];
    std::shared_ptr<CBArrayController> m_instrumentsController;
    QWidget* m_personPage = nullptr;
    int m_musicianObservation = 0;
    bool m_movingOrAddingRow = true;
    // The rows the tables show, kept while they are shown.
    CBProxyRows m_shownPersonRows[6];
    // Removes the sheet's notice observers when the sheet goes.
    std::shared_ptr<void> m_personNotices;
    // Empties the tables before the rows and controllers above go.
    std::shared_ptr<void> m_personTablesGuard;

    // ---- Check lists, ensembles and links: members ----
    struct ListControls;
    ListControls& lists();
    // The list shown by a table follows the list's change notices.
    void showList(const QString& key);
    void addCheckListValue(const QString& lookupKey, const QString& field, QList<std::shared_ptr<CBObject>>& rows,
                           const QString& listKey);
    void addEnsemble(const CBClass* rowClass, const QString& entity, const QString& listKey);
    void removeRows(const QString& listKey);
    void addLink(bool local, int type);
    void editLink(bool local);
    CBObject* lastSelectedRow(const QString& listKey);
    // Made with the pages; shared_ptr so the header needs no complete type.
    std::shared_ptr<ListControls> m_lists;


public:
    // ---- CD rescan and music files of the tracks tab (CBEditItemWithOutletsCD.cpp) ----
    // The table of contents last read: start frames, lead-out last.
    const QString& currentTOC() const { return m_currentTOC; }
    // Reads the disc of the last drive holding one into the selected disc.
    void rescanCD();
    // Reads the disc behind `path` (a device, an image, or a mounted folder's device); nothing for
    // a null path, one that does not exist, or an empty table of contents.
    void checkVolumePath(const QString& path);
    // Lengths to the current disc's tracks by original order, or new tracks on an empty disc.
    void didScanTOC();
    // Writes the album as saved (or, with rows selected in the outline, those rows' tracks) into
    // the music files' tags, after asking; reading tags back into the album, after asking.
    void updateFilesFromDatabase();
    void continueUpdateFilesFromDatabase() {}
    void updateDatabaseFromFiles();
    void continueUpdateDatabaseFromFiles();
    // Links music files of a chosen folder to the album's tracks through the add-files window.
    void linkMusicFiles(QObject* sender = nullptr);
    void browsePanelDidEnd(int returnCode, const QStringList& paths, int tag);
    void proceedWithFilesController();
    void addLinkFilesCompleted();
    // Whether each command can run now: a reader, the audio-file work, the add-files window.
    bool canRescanCD() const;
    bool canUpdateFiles() const;
    bool canLinkMusicFiles() const;
    // Enables the tracks tab's CD and file buttons.
    void invalidateCDButtons();

private:
    // ---- CD rescan and music files: members ----
    QString m_currentTOC;
    std::unique_ptr<class CBWindowController> m_addFilesController;
    void buildCDButtons(class QHBoxLayout* row, QWidget* page);
    void reloadItemEdit();
};
