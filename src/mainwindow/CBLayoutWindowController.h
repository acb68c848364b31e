#pragma once

// The collection's main window: folder pane, item pane (list, thumbnails, cover flow, cards) and
// details area in two nested split views arranged by one of seven layouts (0 to 6; 5 and 6 are the
// two-panel layouts, where the folder pane is collapsed and the list shows the folder levels). The
// document makes it by class name ("CBLayoutWindowControllerMusic") and keeps it as its
// layoutController; while it is up it is the application delegate's main window.
//
// The widgets are built in code; each widget's objectName is its outlet name. Short delayed steps
// (pane sizes, folder pane, selection restore) are single-shot timers on the window, so they die
// with it. Main thread only.
//
// The folder pane's operations live in CBLayoutWindowControllerFolders.cpp (section "Folder pane").

#include "platform/CBItemModelColumns.h"
#include "platform/CBObject.h"
#include "shell/CBMainWindowAccess.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CBAlphabetBar;
class CBCheckboxMessageController;
class CBCollectionView;
class CBCollectionViewDelegate;
class CBCoverFlowView;
class CBImageBrowserView;
class CBInListEditing;
class CBWindowController;
class CBOutlineMainList;
class CBDocument;
class CBFolder;
class CBFolderGroupSet;
class CBGraphBarView;
class CBGraphPieView;
class CBImageItemsModel;
class CBLevelIndicatorCellDelegate;
class CBListKeyOwner;
class CBPathControl;
class CBSelectionModelAdaptor;
class CBSplitView;
class CBSplitViewDelegate;
class CBTableColumnSet;
class CBTemplateSubItem;
class CBTreeController;
class CBTreeItemModel;
class CBTreeNode;
class CBWebView;
class CBWebViewDelegate;
class CBWindowController;
struct CBObjectOrder;
struct CBShownAlbumFiles;
class QAbstractItemDelegate;
class QAbstractItemView;
class QAction;
class QButtonGroup;
class QColor;
class QComboBox;
class QImage;
class QLineEdit;
class QPoint;
class QIcon;
class QLabel;
class QListView;
class QMainWindow;
class QMenu;
class QModelIndex;
class QPixmap;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;
struct _CBTableColumnMetadata;

// The segmented controls are tab bars: one segment selected, its index the value.
using CBSegmentedControl = QTabBar;

class CBLayoutWindowController : public CBObject, public CBMainWindowAccess
{
    CB_OBJECT(CBLayoutWindowController)

public:
    CBLayoutWindowController();
    ~CBLayoutWindowController() override;

    // The main window, built on first use.
    QMainWindow* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }

    // ---- CBMainWindowAccess ----
    int treeType() const override { return m_currentTreeType; }
    void setCurrentTreeType(int type) { m_currentTreeType = type; }
    QList<CBObject*> selectedItems() const override;
    CBObject* currentSelectedCollectible() const override { return m_currentSelectedCollectible; }
    CBObject* document() const override;
    bool performCommand(const QString& selector) override;
    int currentAlphabetSelection() const override { return m_currentAlphabetSelection; }
    // The letter chosen (its character code, 35 for "#"); 0 for none. Shown at the next rebuild.
    void setCurrentAlphabetSelection(int letter) { m_currentAlphabetSelection = letter; }
    void setAlphabetBarCollectibles(const QList<CBObject*>& items) override { m_alphabetBarCollectibles = items; }
    QList<CBSortDescriptor> getCurrentSortDescriptors() const override;
    std::optional<QList<CBSortDescriptor>> getCurrentSortDescriptorsFolders() const override;
    void changeFolderGrouping(const QString& uuid) override;

    CBDocument* theDocument() const { return m_document; }

    // ---- Set-up and close ----
    // Builds the widgets, then the set-up steps (layout, tree type, observers).
    virtual void awakeFromNib();
    void setDocument(CBDocument* document);
    void showWindow();
    // At quit: saveLayout, saveSelectedTableViewIDs, clearSearchField.
    void terminateApp();
    void clearSearchField();
    void windowDidBecomeKey();
    void editSelectedRootItems(CBObject* sender = nullptr);
    void setAfterUpgradingNewMainScreenWithCol(bool value);
    bool afterUpgradingNewMainScreenWithCol() const { return m_afterUpgradingNewMainScreenWithCol; }
    virtual void setCurrentSelectedCollectible(CBObject* collectible);

    // ---- Layouts and panes ----
    // sender tag >= 0: that layout; below 0: the next in the cycle; no sender: re-apply.
    void switchLayout(std::optional<int> senderTag);
    void switchToLayout(int layout, bool saveToDefaults, bool shouldCallShowFolders);
    void adjustViews(int layout);
    void saveLayout();
    void autoShowFolders(bool show);
    // Whether the folder pane takes room; never in the two-panel layouts. The toolbar's Folders
    // item shows or collapses it.
    bool folderPaneShown() const;
    void toggleFolderPane();
    bool is2Layout() const { return unsigned(m_layout - 5) < 2u; }
    static bool is2Layout(int layout) { return unsigned(layout - 5) < 2u; }
    int layout() const { return m_layout; }
    bool shouldAutoShowFolders() const { return m_shouldAutoShowFolders; }
    void splitViewDidResizeSubviews(CBSplitView* splitView);
    // In the two-panel layouts the inner divider cannot be dragged.
    bool innerDividerLocked() const;
    // The pane-size record shared by the windows of the process.
    static QVariantMap& layoutDict();
    // Whether a step a main window put off by at most `longestDelay` ms has not run yet.
    static bool hasPendingDelayedSteps(int longestDelay);
    // Forgets the layouts and the last window's place and size kept for the next window.
    static void resetLayoutDictForTesting();

    // ---- Selection after a rebuild ----
    QList<int> getSelectionIndex();
    void restoreSelection();
    void selectedRootObjectDidChangeTo(const std::optional<QList<CBObject*>>& objects);
    void saveSelectedTableViewIDs();
    virtual void saveSelectedTableViewIDsFromObjects(const QList<CBObject*>& objects);
    virtual bool shouldRestoreRootObjectsArrayController() const { return true; }

    // ---- Item views and selection ----
    QList<CBObject*> getContentForImageViews();
    QList<CBObject*> getRepresentedObjectsForImages();
    CBObject* getRepresentedObjectForImages(int index);
    void updateItemViewsSelection();
    // Refills the cards, or marks them for refilling when they are shown, while another view is.
    void updateCollectionView();
    void tableViewSelectionDidChange();
    void imageBrowserSelectionDidChange();
    void imageFlowDidSelectItemAtIndex(int index);
    void collectionViewSelectionDidChange();
    int numberOfItemsInImageBrowser();
    int numberOfItemsInImageFlow();
    void tableViewDidClick(int row);
    void imageBrowserCellWasDoubleClickedAtIndex(int index);
    void imageFlowCellWasDoubleClickedAtIndex(int index);
    void imageDoubleClicked(CBObject* object, int index);
    void collectionViewSelectionDoubleClick();
    QList<CBObject*> getSelectedItems();
    virtual QList<CBObject*> selectedMainItems();
    QList<CBObject*> allMainItems();
    CBFolder* getCurrentSelectedFolder() const { return currentSelectedFolder; }
    CBFolder* getFolder(CBTreeNode* node) const;
    virtual bool isACollectible(CBObject* object) const;
    void selectAllItems();
    void selectItemByIdx(int index);
    void selectItem(CBObject* object);
    void removeItem(CBObject* object);
    int selectedItemView() const { return m_selectedItemView; }
    void setSelectedItemView(int view);
    int selectedDetailView() const { return m_selectedDetailView; }
    void setSelectedDetailView(int view);
    double thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(double size);
    bool thumbSizeSliderVisible() const { return m_selectedItemView == 1; }
    bool columnButtonVisible() const { return m_selectedItemView == 0; }
    void updateBottomTextField();
    virtual QString keyPathForCollectibles() const;
    QString collectiblesName() const;
    bool isNoFolder();
    bool isImageViewActive() const { return m_selectedItemView == 1; }
    bool isCoverflowActive() const { return m_selectedItemView == 2; }
    // Cloud-sync button.
    void returnSyncStatus(const QVariant& object);
    void updateSyncStatus(CBObject* sender = nullptr);
    void updateSyncStatusTotalCloudItemsNotification(CBObject* sender, bool notify);
    int localSyncChanges() const { return m_localChanges; }
    bool syncStatusChangesWaiting() const { return m_syncStatusChangesWaiting; }
    // Shows the counts on the button; called once per turn of the loop however many changes came.
    void refreshSyncStatusButton();
    // An empty collection whose cloud holds albums: offers to download them (after a status asked
    // with the total-items notice).
    void offerDownloadFromCloud();
    // The details pane's page follows the selection after a short timer.
    void showDetailsForCollectible(CBObject* collectible);
    void invalidateDetailsViewTimer();
    // Expands the list row of the object (a folder node in the two-panel layouts).
    void expandListItem(CBObject* object);
    int lastSelectedRowIndex() const { return m_lastSelectedRowIndex; }
    void setLastSelectedRowIndex(int index) { m_lastSelectedRowIndex = index; }
    CBTreeController* itemsTreeController() const { return currentItemsTreeController.get(); }

    // ---- List columns ----
    void removeAllColumnsFromListTable();
    void addColumnsToListTable();
    void updateMainOutlineColumn();
    void updateTableHeaders();
    void setupTableColumns();
    // Sets up column `column` of the list from its record.
    void updateColumn(int column, const QString& headerTitle, double width);
    // A rating cell may change only on a click in the row already selected.
    bool levelIndicatorCellIsEditable(const QModelIndex& row);
    QList<CBObject*> tableColumnsKeys();
    CBTableColumnSet* currentColumnSet() const { return m_currentColumnSet.get(); }
    // The keys of the list's columns, the outline column first.
    QStringList listColumnKeys() const;
    const QList<CBSortDescriptor>& listSortDescriptors() const { return m_listSortDescriptors; }
    std::optional<QList<CBSortDescriptor>> getCurrentSortDescriptorsForTableViewType(int type) const;
    void editTableColumns(CBObject* sender = nullptr);
    void updateAlphabetClickedCurrentFolder();

    // ---- Context menu and window commands (the few the window needs itself) ----
    void startLoadingSpinner();
    void stopLoadingSpinner();
    bool isSpinning() const { return m_spinnerStarted > 0; }
    void hideUserInfoView(bool hide);
    bool userInfoViewHidden() const;
    bool shouldRenewSelection() const { return m_shouldRenewSelection; }
    void setShouldRenewSelection(bool value) { m_shouldRenewSelection = value; }

    // ---- In-list editing (CBLayoutWindowControllerInList.cpp) ----
    static void registerInListKeys(CBClass& cls);
    // 0 normal, 1 editing. Leaving the mode saves the document and selects the same rows again.
    int editingListMode() const { return m_editingListMode; }
    void setEditingListMode(int mode);
    // The toggle: the mode follows the sender's state (a checked button: on; anything else: off).
    void toggleEditModeButton(CBObject* sender = nullptr);
    // The columns' cells and editability for the mode now set.
    void toggleListEditing(bool editing);
    CBOutlineMainList* getListTableView() const { return listTableView; }
    void refreshListTableView();
    // The list's column `column` about the row object, in editing mode. A date or check-box
    // column runs its popup at once and answers false.
    bool outlineViewShouldEditTableColumn(int column, CBObject* item);
    // A click on a switch cell in editing mode flips the row's value. Always true.
    bool outlineViewShouldTrackCell(int column, CBObject* item);
    bool controlTextShouldEndEditing(int column, const QString& text);
    // Stores typed text by the column's kind into the row, or the last selected object when no row
    // is given. Always true.
    bool controlIsValidObject(int column, const QString& text, CBObject* row = nullptr);
    QStringList completionsForColumn(int column, const QString& typed);
    // The text colour of a cell of the list; invalid: leave the cell's own.
    QColor updateEditingModeColors(int column, CBObject* item);
    void runCheckboxTablePanel(CBObject* sender = nullptr);
    void runDatePanel(CBObject* sender = nullptr);
    void runStepperPanel(CBObject* sender = nullptr);
    bool isPopoverOpen() const { return currentPopupController != nullptr; }
    void cancelCurrentEditingPopup();
    void commitCurrentEditingPopup();
    // Product hooks: pick-list values, persons, and the key from a role back to its item.
    virtual bool isLookupItem(CBObject* object) const;
    virtual bool isPersonItem(CBObject* object) const;
    virtual void updatePathToCollectible(QString& path, const QString& className) const;
    QString otherThanCollectible(const QString& path, CBObject* roleObject) const;
    static QStringList yearsArray();
    // The record of the column asked about last.
    const _CBTableColumnMetadata& editedColumnMetadata() const;
    CBInListEditing& inListEditing();
    // The list's cells ask these while editing in the list: may the cell's editor open, fill it
    // with completions, and store what it holds.
    bool beginInListEdit(const QModelIndex& index);
    void prepareInListEditor(QWidget* editor, const QModelIndex& index);
    void commitInListEditor(QWidget* editor, const QModelIndex& index);
    // The popup editor while it runs.
    CBWindowController* currentPopupController = nullptr;

    // ---- List context menu (CBLayoutWindowControllerContextMenu.cpp) ----
    static void registerContextMenuKeys(CBClass& cls);
    // Puts the entries into tableMenu, once: the list's selection handling and validation decide
    // later which show and which are enabled.
    void fillTableMenu();
    // The entries in menu order; an entry without a selector is a separator.
    struct TableMenuEntry
    {
        QString title;
        QString selector;
    };
    virtual QList<TableMenuEntry> tableMenuEntries() const;
    // The menu at that point of the screen, its entries brought up to date first.
    void popUpTableMenu(const QPoint& globalPosition);
    // The entries' commands that the document and the delegate run are passed on by selector
    // (the class record); these are the window's own.
    // Every selected item to the wish list (1) or into the collection (2): saved, tree rebuilt.
    void moveSelectedItemsToCollectionStatus(int status);
    void tableMenuSelectAll();
    // One row of the last selected row's sibling group (the top level when none), picked by
    // `random` modulo the group's size; nothing in an empty list.
    void selectRandomRow(quint32 random);
    // The banner's close button: hidden for good.
    void hideUserInfoImage();
    // Plays the items; the product's window does it ("AbstractMethod" here).
    virtual void playItems(const QList<CBObject*>& items);
    // The webcam window, kept until it says it closes (closingWindowController).
    void activateWebcam();
    void closingWindowController();
    CBWindowController* webcamScannerWC() const { return m_webcamScannerWC.get(); }
    // Nothing here; a product's window may report the item to the online database.
    virtual void reportToAtlasWithMissing(bool missing, CBObject* item);

    // ---- Drops onto folders (CBLayoutWindowControllerDrops.cpp) ----
    static void registerDropKeys(CBClass& cls);
    // The list's drags carry this type with empty data; the rows stay in theDraggedItems.
    static QString mainViewPboardType();
    // Drag operations as the window answers them (none, the generic one, a move), and the Qt
    // action each is carried out as.
    static constexpr int kDragOperationNone = 0;
    static constexpr int kDragOperationGeneric = 4;
    static constexpr int kDragOperationMove = 16;
    static int dropActionForOperation(int operation);
    // The list starts a drag of these rows.
    void outlineViewDraggingSessionWillBegin(const QList<QModelIndex>& rows);
    // The list as drop target: the operation for a drop on `proposed` (an invalid index for a drop
    // between rows at the top level), then the drop itself on the row last proposed.
    int outlineViewValidateDrop(const QModelIndex& proposed, int childIndex);
    bool outlineViewAcceptDrop(const QModelIndex& item, int childIndex);
    // The folder tree as drop target (null: no folder under the pointer).
    int sourceListValidateDrop(CBFolder* proposed, int childIndex);
    bool sourceListAcceptDrop(CBFolder* item, int childIndex);
    // The folder tree's own drags: the type they carry (none here, so the tree starts none), the
    // start of one with the nodes dragged (false: no drag), and one dropped on a node of the tree.
    // The product's window decides.
    virtual QString folderTreeDragType() const { return {}; }
    virtual bool sourceListWriteItems(const QList<CBFolder*>& nodes);
    virtual int sourceListValidateTreeDrag(CBFolder* proposed, int childIndex);
    virtual bool sourceListAcceptTreeDrag(CBFolder* item, int childIndex);
    // The dragged items take the value of the target folder; saved, and the tree rebuilt. False
    // when the target is not a folder (nothing happens).
    virtual bool acceptDropToFolder(CBObject* target, CBObject* source);
    // A rebuild takes the rows' folders away: the drag is forgotten.
    virtual void forgetDrag();
    // Makes the list a drag source and drop target and the folder tree a drop target; once, from
    // the window's set-up.
    void setupDrops();
    // The represented objects of the dragged rows, and of the last one's parent row (null at the
    // top level).
    QList<CBObject*> theDraggedItems;
    CBObject* theDraggedItemsParent = nullptr;
    // The represented object of the row last proposed as target; set while one is proposed.
    CBObject* theProposedItem = nullptr;
    bool hasProposedItem = false;

    // ---- Toolbar, shelf, notices ----
    static QStringList toolbarAllowedItemIdentifiers();
    // The toolbar's pictures, drawn (the program ships none): by image name.
    static QIcon toolbarIcon(const QString& name);
    QAction* toolbarItem(const QString& identifier) const;
    // Enables the toolbar items whose command exists.
    void validateToolbarItems();
    // The same once the present changes are done: many changes of one moment validate once.
    void scheduleToolbarValidation();
    // Enables or disables every toolbar item of that identifier, walked from the last; an item
    // whose command does not exist stays disabled. The document's validation sets the
    // "editMultiple" items so.
    void setToolbarItemsEnabled(bool enabled, const QString& identifier);
    void updateShelf();
    void setShelf(int index);
    bool respondsToSetIntercellSpacing() const { return true; }
    void updatePelloScannerIcons(int status);
    int pelloStatus() const { return m_pelloStatus; }
    void pelloScannerChangeStatus(const QVariant& object);
    void pelloScannerMessage(const QVariant& object);
    void showOverdueLoans();
    // The notice's texts, put on a check-box message window before it is shown.
    static void prepareOverdueLoansNotice(CBCheckboxMessageController& message);
    bool hasOverdueLoans();
    bool didShowOverdueLoans() const { return m_didShowOverdueLoans; }
    void uploadCoverSelectedItem();
    // Prints the list (what the active item view shows) into `printer`; through the print dialog
    // without one.
    bool printDocument(const QString& pdfPath = {});
    // The customise palette: chooses which toolbar items show.
    void customizeToolbar(CBObject* sender = nullptr);
    void setToolbarItemVisible(const QString& identifier, bool visible);
    // Whether the command behind a toolbar item exists (its target answers it, its window class
    // is there).
    bool isToolbarItemAvailable(const QString& identifier) const;
    void runToolbarItem(const QString& identifier);
    // The phone-scanner link window, run modally for the document.
    void openTAVPello(CBObject* sender = nullptr);

    // ======== List columns and sorting ========
    // Defined in CBLayoutWindowControllerColumns.cpp.
    //
    // The sort a column's header gives: "self" for the main column (and user fields), else the
    // column's binding key path with "_columnKey" (which answers the item, or the object the
    // path's first step reaches).
    QString sortPrototypeKeyForColumn(int column) const;
    // The identifier of the column whose header was pressed last; empty before any.
    const QString& currentClickedHeaderColumnKey() const { return m_currentClickedHeaderColumnKey; }
    // A header press and the click after it: sorts by the column, reversed on the second click of
    // the same header, and stores the choice.
    void outlineViewMouseDownInHeaderOfTableColumn(int column);
    void outlineViewDidClickTableColumn(int column);
    // A sort-field set was chosen or edited: the list sorts by it ("custom").
    void sortFieldDidChange();
    // Whether the list's column at position `from` may move to `to`: a text column stays first,
    // and with the status indicator nothing moves from or to the first place.
    bool shouldReorderColumn(int from, int to) const;
    // After the header moved a column: the first column becomes the main one, the others are set
    // up again, and the set keeps the order.
    void outlineViewColumnDidMove(int from, int to);
    // After the person resized a column: the set keeps the widths of the list's columns.
    void outlineViewColumnDidResize(int column);
    // Asked before a cell of the list draws or takes a click: false on folder rows (two-panel
    // layouts), whose cells, but the main one, are disabled and empty.
    bool listCellWillDisplay(const QModelIndex& index) const;
    // The selection of the list starts to change: the next click on a rating only selects.
    void tableViewSelectionIsChanging();
    // Expanded folder rows are remembered by title.
    void outlineViewItemDidExpand(const QModelIndex& index);
    void outlineViewItemDidCollapse(const QModelIndex& index);
    // ======== end of List columns and sorting ========

    // ======== Folder pane ========
    // Defined in CBLayoutWindowControllerFolders.cpp (the folder pane's own file).
    //
    // Builds the folder pane's model, delegate and path bar into the widgets the window made:
    // `outlineView` (the tree view) and `pathBarContainer` (an empty widget with a horizontal
    // layout, where `treePathControl` goes). Called once from the window's set-up, before the
    // layout is applied.
    void setupFolderPane();
    // Owned by the controller; valid until the next call.
    CBFolderGroupSet* getCurrentFolderGroup();
    QStringList getCurrentFolderStructure();
    // New root, owned by the caller; the music window builds CBMusicFolder nodes.
    virtual std::unique_ptr<CBFolder> getOrderedFolder(const std::optional<QStringList>& structure, bool showEmpty,
                                                       bool alwaysBuild);
    void reloadOutlineView();
    // The rebuild and its follow-up (the folder selected again, the list filled) in this call, for
    // a caller outside any view's event that shows the result next (the end of an import).
    void reloadOutlineViewAtOnce();
    void outlineViewDidReload();
    void updateSelection();
    // The list's rows only (`reloadOutlineView:` with a sender).
    void reloadListRows();
    void updateFoldersAsc();
    int collectionStatusGroup() const { return m_collectionStatusGroup; }
    void setCollectionStatusGroup(int group);
    void applyPrefsSorting();
    void sourceListSelectionDidChange();
    void outlineViewDidDoubleClicked();
    void didClickOnPathCell(const QString& url);
    virtual void outlineViewDidSelectCollectible(CBObject* collectible);
    QList<CBObject*> getCollectiblesFromFolder(CBFolder* folder);
    QList<CBObject*> foldersOrCollectibles(CBFolder* folder);
    void imagesNeedReload();
    // The folder of the tree's selected row; null when none.
    CBFolder* selectedTreeFolder() const;
    // Selects the folder's row in the tree (replacing the selection, parents expanded); false when
    // it has no row.
    bool selectTreeFolder(CBFolder* folder);
    // Expands the folder's row in the tree.
    void expandTreeFolder(CBFolder* folder);
    // The keys of the tree's memory in the document preferences, per tree type.
    static QString outlineSelectedFolderKey(int treeType);
    static QString outlineExpandedFoldersKey(int treeType);
    // Expansion memory: a node about to expand builds its children; an expanded node's identifier
    // is appended once to the stored list, a collapsed one's removed.
    void sourceListItemWillExpand(CBFolder* folder);
    void sourceListItemDidExpand(CBFolder* folder);
    void sourceListItemDidCollapse(CBFolder* folder);
    // Expands the folder's row; false when it has none.
    bool expandTreeFolderRow(CBFolder* folder);
    // The tree's model, owned by outlineView.
    class CBFolderTreeModel* folderTreeModel = nullptr;
    // The current folder group set as last read.
    std::shared_ptr<CBFolderGroupSet> currentFolderGroupSet;
    // Set while the controller selects a tree row itself and handles the selection after.
    bool handlingFolderSelection = false;
    // ======== end of Folder pane ========

    // ======== Menus and statistics ========
    // Defined in CBLayoutWindowControllerMenus.cpp (the four choosers, the tree's "Folders"
    // submenu, the list's folder entries, the menu actions and their validation) and
    // CBLayoutWindowControllerStatistics.cpp (the statistics pane).
    //
    // A menu item here is a QAction carrying its selector in the property "action", its target in
    // "target" (kMenuTargetController, kMenuTargetDocument or none: the window, then the document)
    // and its represented object in data(). A pull-down's first action is its title item: hidden in
    // the menu, its text and icon shown on the button, never removed.
    static constexpr const char* kMenuTargetController = "controller";
    static constexpr const char* kMenuTargetDocument = "document";
    // Makes the title items, the tree's context menu, the charts and the pane's controls; once,
    // from the window's set-up.
    void setupMenusAndStatistics();
    // The selectors of this section in the class record.
    static void registerMenuOperations(CBClass& cls);
    // The grouping pop-up, the application's folders menu (when the menus provide one) and the
    // tree's context menu.
    void updateCustomFoldersMenu() override;
    void updateCustomColumnFieldsMenu();
    void updateCustomSortMenu();
    void updateStatisticsMenu();
    // The folder entries of the list's context menu for the list's selected row.
    void updateCustomFoldersListMenu();
    // A new menu item (parent `parent`) with the selector and target; triggering sends it.
    QAction* makeMenuItem(QObject* parent, const QString& title, const QString& selector, const char* target);
    void fillSetMenu(QMenu* popup, const std::vector<std::unique_ptr<CBTableColumnSet>>& sets, const QString& currentUUID,
                     const QString& selector, QAction* editorItem);
    // A copy of `item` (title, selector, target, represented object, check state, tag) under `parent`.
    QAction* copyMenuItem(const QAction* item, QObject* parent);
    // Sends the item's selector to its target with the item as sender.
    void sendMenuItem(QAction* item);
    // Enables, checks or hides the item; answers whether it is enabled.
    virtual bool validateMenuItem(QAction* item);
    // Validates every item of the menu and its submenus.
    void validateMenu(QMenu* menu);
    // Whether a selected item can be linked (unlinked): the last one a collectible and one of them
    // without (with) an online identity.
    virtual bool isLinkItemEnabled() const;
    virtual bool isUnlinkItemEnabled() const;
    // The selection menus act on (the image views' in a two-panel layout, else the list's).
    QList<CBObject*> menuSelection();
    // Grouping actions.
    void noGrouping(QAction* sender = nullptr);
    void folderGroupingCustomClicked(QAction* sender);
    void folderGroupingClicked(QAction* sender);
    void showEditFolderGrouping(QAction* sender = nullptr);
    void editFolderGroupingCustomClicked(QAction* sender);
    void manageFolderGroupingCustomClicked(QAction* sender);
    // Set actions.
    void columnSetClicked(QAction* sender);
    void sortColumnSetClicked(QAction* sender);
    void statisticsFolderButtonDidClick(QAction* sender);
    // Whether a window class some entries open by name is registered; a build or test without it
    // keeps those entries disabled.
    static bool isWindowClassAvailable(const QString& className);
    // The folder tree's context menu: the selected folder's entries, then the grouping entries.
    QMenu* treeFoldersMenu = nullptr;
    QAction* editListItem = nullptr;
    QAction* manageListItem = nullptr;
    QAction* mainMenuCustomItem = nullptr;
    // The folder key of each statistics entry, at the entry's tag.
    QStringList statsMenuItemKeys;

    // Places the charts in the statistics pane's widgets, with the title and the order chooser.
    void setupStatisticsPane();
    // Charts the first grouping level of the tree, or the default key.
    void buildStatistics();
    void updateStatisticsWithFolderKey(const QString& key);
    int statisticsGraphSort() const { return m_statisticsGraphSort; }
    // 0 by count, largest first; otherwise by name. A change charts the key again.
    void setStatisticsGraphSort(int sort);
    bool lockStatisticsView() const { return m_lockStatisticsView; }
    void setLockStatisticsView(bool lock);
    bool autoSwitchStatisticsView() const { return m_autoSwitchStatisticsView; }
    void setAutoSwitchStatisticsView(bool autoSwitch);
    void lockStatisticsDidClick();
    void lockDetailViewDidClick();
    // The preferences of the lock and the automatic switch, when the document is attached.
    void restoreStatisticsSettings();
    // The charts' lists; setting one hands it to its chart.
    QVariantList statisticsPieValues() const { return m_statisticsPieValues; }
    void setStatisticsPieValues(const QVariantList& values);
    QVariantList statisticsPieTexts() const { return m_statisticsPieTexts; }
    void setStatisticsPieTexts(const QVariantList& texts);
    QVariantList statisticsBarValues() const { return m_statisticsBarValues; }
    void setStatisticsBarValues(const QVariantList& values);
    QVariantList statisticsBarTexts() const { return m_statisticsBarTexts; }
    void setStatisticsBarTexts(const QVariantList& texts);
    QString statisticsKey;
    QString statisticsGraphTitle() const { return m_statisticsGraphTitle; }
    void setStatisticsGraphTitle(const QString& title);
    int selectedChartType = 0;
    // The charts, inside statisticsChartPieView and statisticsChartBarView.
    CBGraphPieView* statisticsPieChart = nullptr;
    CBGraphBarView* statisticsBarChart = nullptr;
    QLabel* statisticsTitleField = nullptr;
    QComboBox* statisticsSortButton = nullptr;
    // ======== end of Menus and statistics ========

    // ======== Details pane and quick search ========
    // Defined in CBLayoutWindowControllerDetails.cpp (details pane) and
    // CBLayoutWindowControllerSearch.cpp (quick search, alphabet bar).
    //
    // Puts the details web view into `detailView`, the search field into the list's navigation
    // bar and the alphabet bar above the item views; once, from the window's set-up.
    void setupDetailsAndSearch();
    void setupQuickSearchAndAlphabetBar();
    // The operations of this section by selector text; called from the class record's set-up.
    static void registerDetailsAndSearchOperations(CBClass& cls);

    // Details pane. The window's details timer calls timedUpdateInfoPanel with its payload.
    void refreshDetailView();
    void timedUpdateInfoPanel(CBObject* payload);
    void refreshList();
    void refreshTemplate(CBObject* sender = nullptr);
    // Makes the variant the catalogue's details variant and stores its choice.
    void didSelectTemplate(CBTemplateSubItem* variant);
    // The catalogue's details variant in use (CBTemplateManager::currentDetailsTemplate).
    CBTemplateSubItem* currentDetailsTemplate() const;
    // The page shown with nothing selected: it only links the variant's style sheet.
    static QString emptyDetailsPage(const QString& cssFile);
    // Renders the item's details page and hands it (the search term marked) with the folder its
    // names resolve in to `done`, on the main thread: at once for an item of a usual size; for a
    // large one (a box set of thousands of tracks) once a worker thread has rendered it, and not at
    // all when another item has been asked for meanwhile. Null when it does not render. When the
    // template was stopped, the page holds the catalogue's notice, then the item through the
    // template used from now on, or, when that was the stopped one too, the item's title and
    // artists alone.
    void renderDetailsPage(CBObject* item, std::function<void(const QString& html, const QString& baseFolder)> done);
    // Where rendered pages go instead of the web view (tests); an empty one restores the view.
    using DetailsPageRecorder = std::function<void(const QString& html, const QString& baseFolder)>;
    static void setDetailsPageRecorder(DetailsPageRecorder recorder);
    CBWebView* detailsWebView() const { return m_detailsWebView; }
    // The web view, made on first use inside `detailView`.
    CBWebView* makeDetailsWebView();
    // Shows a page in the pane (or hands it to the recorder).
    void showDetailsPage(const QString& html, const QString& baseFolder);
    // A click on a link (or a local picture) in the page.
    void detailsLinkClicked(const QString& link, const QString& image);
    // The files a page link may open: the shown album's own; none in the base.
    virtual CBShownAlbumFiles shownItemFiles() const;
    // The music window plays; the base has nothing to play.
    virtual void playSelectedMusic(CBObject* sender = nullptr);
    virtual void playDiscOfShownAlbum(int number);
    // Rating popover (a frameless tool window), committed when it stops being active.
    void showRatingPopover(const QPoint& globalPosition);
    void windowDidResignKey(QWidget* window);
    QWidget* ratingWindow() const;
    QSlider* ratingLevelIndicator() const { return m_ratingLevelIndicator; }
    void updateReadItSeenIt();
    // Drops on the pane.
    bool didDroppedFile(const QString& path);
    bool didDroppedData(const QImage& image);
    void processDroppedImageFile(int tag);
    void processDroppedImageData(const QImage& image, int tag);
    QString droppedImageFile() const { return m_droppedImageFile; }
    void setDroppedImageFile(const QString& path) { m_droppedImageFile = path; }
    bool dontAskAgainForDropFileAction() const { return m_dontAskAgainForDropFileAction; }
    void setDontAskAgainForDropFileAction(bool value) { m_dontAskAgainForDropFileAction = value; }
    QWidget* imageDroppedActionPopup() const;

    // Quick search.
    QString currentSearchString() const { return m_currentSearchString; }
    void setCurrentSearchString(const QString& text);
    // The search timer's step; a timer that is not the pending one does nothing.
    void performQuickSearch(QTimer* timer);
    QTimer* searchTimer() const { return m_searchTimer; }
    QLineEdit* searchField() const { return m_searchField; }
    // Edit > Find and Ctrl+F in the list: the search field takes the typing, its text selected.
    void focusSearchField();

    // Alphabet bar.
    void showAlphabetBar(CBObject* sender = nullptr);
    void letterClicked(int tag);
    void updateAlphabetBar();
    void paintAlphabetBar();
    void resizeAlphabetBar();
    virtual void fillAlphabetBarMenu();
    void addAlphabetBarMenuItem(const QString& columnKey, bool addSeparator);
    void changeAlphabetBarField(QAction* item);
    CBAlphabetBar* alphabetBarView() const { return m_alphabetBar; }
    QList<CBObject*> alphabetBarCollectibles() const { return m_alphabetBarCollectibles; }
    QMenu* alphabetBarMenu = nullptr;
    // ======== end of Details pane and quick search ========

    // ---- Outlets (objectName = the name) ----
    QLabel* bottomTextField = nullptr;
    CBSplitView* folderSplitView = nullptr;
    CBSplitView* detailSplitView = nullptr;
    QWidget* folderButtonBar = nullptr;
    QWidget* detailButtonBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QTreeView* outlineView = nullptr;
    QWidget* detailView = nullptr;
    QWidget* listNavigationBar = nullptr;
    CBImageBrowserView* itemThumbnailImageBrowserView = nullptr;
    CBOutlineMainList* listTableView = nullptr;
    CBCollectionView* collectionView = nullptr;
    QStackedWidget* itemViews = nullptr;
    CBSegmentedControl* collectionStatusControl = nullptr;
    CBSegmentedControl* detailViewControl = nullptr;
    CBSegmentedControl* itemViewControl = nullptr;
    CBCoverFlowView* itemCoverFlowView = nullptr;
    QWidget* statisticsChartPieView = nullptr;
    QWidget* statisticsChartBarView = nullptr;
    QToolButton* statisticsFolderButton = nullptr;
    QToolButton* folderGroupingButton = nullptr;
    QToolButton* columnFieldsButton = nullptr;
    QToolButton* sortColumnButton = nullptr;
    QComboBox* shelfButton = nullptr;
    CBPathControl* treePathControl = nullptr;
    QWidget* pathBarContainer = nullptr;
    QWidget* contentItemView = nullptr;
    QWidget* contentDetailView = nullptr;
    QWidget* contentTreeView = nullptr;
    QWidget* thumbnailViewContainer = nullptr;
    QWidget* listViewContainer = nullptr;
    QWidget* searchView = nullptr;
    QWidget* userInfoImage = nullptr;
    QProgressBar* statusBarLoadingSpinner = nullptr;
    QSlider* slider = nullptr;
    QAction* pelloToolbarItem = nullptr;
    QAction* syncStatusButton = nullptr;
    QAction* addMultipleItem = nullptr;
    QComboBox* layoutButton = nullptr;
    QToolButton* foldersAscButton = nullptr;
    QWidget* alphabetBar = nullptr;
    QPushButton* autoSwitchStatisticsButton = nullptr;
    QPushButton* lockStatisticsButton = nullptr;
    QPushButton* editInListButton = nullptr;
    QMenu* tableMenu = nullptr;

    // ---- Fields ----
    std::unique_ptr<CBTreeController> currentItemsTreeController;
    std::unique_ptr<CBFolder> orderedFolder;
    std::unique_ptr<CBFolder> statisticsFolder;
    CBFolder* currentSelectedFolder = nullptr;
    // In a two-panel layout the list's top node is made for the selection; kept here.
    std::unique_ptr<CBFolder> twoPanelRootFolder;
    CBFolder* currentFolderFrom2Panels = nullptr;
    bool justSelectedFolderFrom2Panels = false;
    CBFolder* alphabetClickedCurrentFolder = nullptr;
    QString folderIdentifier;
    bool isStartingUp = false;
    bool sessionRestored = false;
    bool shouldRestoreVisibleRect = false;
    bool disableTableViewSelectionChangeNotification = false;
    bool selectAndExpand = false;
    bool justSwitchedFolder = false;
    bool imagesNeedReloadFlag = true;
    bool m_cardsNeedReload = true;
    std::optional<QList<CBObject*>> currentCollectiblesForImages;
    QList<CBObject*> collectiblesForImagesAlphabetFilter;
    QList<QList<int>> currentSelectedIndexPaths;

    CBTreeItemModel* listModel() const { return m_listModel.get(); }
    CBImageItemsModel* imageModel() const { return m_imageModel.get(); }

protected:
    // Builds the widgets; the set-up steps follow in awakeFromNib.
    virtual void windowDidLoad();
    // The item views, made by the window as it builds itself.
    virtual CBOutlineMainList* makeListView(QWidget* parent);
    virtual CBImageBrowserView* makeThumbnailView(QWidget* parent);
    virtual CBCoverFlowView* makeCoverFlowView(QWidget* parent);
    virtual CBCollectionView* makeCardView(QWidget* parent);

private:
    // Records the group (preference, menu state); false when it is the group shown already.
    bool adoptCollectionStatusGroup(int group);
    void buildToolbar();
    void buildItemPane();
    void buildDetailArea();
    void buildFolderPane();
    void connectSelection();
    void fillCollectionView();
    void applyLayoutToSplitViews(int layout);
    void afterDelay(int milliseconds, std::function<void()> step);
    // Runs the step once the widget has painted (the frame it belongs to is on screen), at once
    // when it is hidden, and after a short wait at the latest.
    void afterPaintOf(QWidget* widget, std::function<void()> step);
    void attachImageModel();
    CBObject* toolbarTarget(const QString& identifier) const;
    void setThumbnailCellSize();
    void listDoubleClicked(const QModelIndex& index);
    // The list's columns as the model and header show them.
    void applyListColumns();
    void setListSortDescriptors(const QList<CBSortDescriptor>& descriptors);
    // The descriptors, the list's top level sorted once by `order` in their place.
    void setListSortDescriptors(const QList<CBSortDescriptor>& descriptors, const CBObjectOrder& order);
    void updateSortIndicator();
    void listHeaderClicked(int section);
    QAbstractItemDelegate* cellDelegateForClass(const QString& className);
    QList<int> activeViewSelection() const;
    void setViewSelection(QAbstractItemView* view, const QList<int>& rows);
    void reloadImageViews();
    void scheduleDetails(int milliseconds, CBObject* collectible);

    // ======== List columns and sorting (fields) ========
    // Connects the list's header, expansion and cells to the operations above.
    void connectListColumns();
    QString m_currentClickedHeaderColumnKey;
    // Set while the window itself sizes and orders the columns: nothing of that is the person's.
    bool m_applyingListColumns = false;
    // ======== end of List columns and sorting (fields) ========
    QPointer<QMainWindow> m_window;
    // Details pane and quick search.
    CBWebView* m_detailsWebView = nullptr;
    std::shared_ptr<CBWebViewDelegate> m_webViewDelegate;
    QPointer<QWidget> m_ratingWindow;
    QSlider* m_ratingLevelIndicator = nullptr;
    QPointer<QWidget> m_imageDroppedActionPopup;
    QString m_droppedImageFile;
    bool m_dontAskAgainForDropFileAction = false;
    QString m_currentSearchString;
    QTimer* m_searchTimer = nullptr;
    QLineEdit* m_searchField = nullptr;
    CBAlphabetBar* m_alphabetBar = nullptr;
    // Holds the panes while a layout places them anew.
    QWidget* m_paneHolder = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    std::unique_ptr<CBImageItemsModel> m_imageModel;
    std::unique_ptr<CBCollectionViewDelegate> m_cardDelegate;
    std::unique_ptr<CBSplitViewDelegate> m_splitViewDelegate;
    // The list's keys and the rating cells ask the window through these.
    std::unique_ptr<CBListKeyOwner> m_listKeyOwner;
    std::unique_ptr<CBLevelIndicatorCellDelegate> m_ratingCellDelegate;
    bool m_shouldChangeIndicator = true;
    QList<CBSortDescriptor> m_listSortDescriptors;
    // The stored sort applied in this event-loop turn (key, direction, header), while it is still
    // the list's order: applying it again in the same turn would sort the same list again.
    QString m_appliedStoredSort;
    // The list's order is the stored sort, which reads the items' numbers without their identity
    // companions: a list filled in that order reads the companions after it has painted.
    bool m_listOrderReadsIdentities = false;
    struct ListColumn
    {
        QString key;
        CBItemModelColumn model;
        QString cellClassName;
        QAbstractItemDelegate* delegate = nullptr;
        double width = 0;
        double minWidth = 0;
        double maxWidth = 0;
        QString sortKeyPath;
        QString sortSelector;
    };
    QList<ListColumn> m_listColumns;
    QHash<QString, QAbstractItemDelegate*> m_cellDelegates;
    int m_detailsTimer = 0;
    // Counts the items asked for in the pane: a page rendered on a worker for an earlier one is
    // dropped.
    quint64 m_detailsRequest = 0;
    int m_pelloStatus = 0;
    std::shared_ptr<QPixmap> m_currentShelfImage;
    CBDocument* m_document = nullptr;
    std::unique_ptr<CBTreeItemModel> m_listModel;
    std::unique_ptr<CBSelectionModelAdaptor> m_listSelectionAdaptor;
    std::unique_ptr<CBTableColumnSet> m_currentColumnSet;
    QList<QAction*> m_toolbarItems;
    CBObject* m_currentSelectedCollectible = nullptr;
    CBObject* m_detailsCollectible = nullptr;
    QList<CBObject*> m_alphabetBarCollectibles;
    // What a quick search narrowed, kept while nothing in the collection changes: clearing the
    // search takes the tree back (with the items whose first letters the bar showed) instead of
    // building, sorting and reading the whole collection again.
    enum class QuickSearchStep { None, Narrow, Refine, Widen };
    QuickSearchStep m_quickSearchStep = QuickSearchStep::None;
    std::unique_ptr<CBFolder> m_unfilteredFolder;
    QList<CBObject*> m_unfilteredBarCollectibles;
    // The bar's letters of the last two lists of items it showed (for one first-letter field).
    struct BarLetters
    {
        QList<CBObject*> items;
        QString keyPath;
        QSet<QString> letters;
    };
    BarLetters m_barLetters[2];
    // The letters of the tree a quick search narrowed, kept with it.
    BarLetters m_unfilteredLetters;
    // Each collectible's first letters for the field of m_itemFirstLettersKeyPath.
    QHash<CBObject*, QString> m_itemFirstLetters;
    QString m_itemFirstLettersKeyPath;
    // Forgets what is kept above: the collection changed.
    void forgetKeptViews();
    int m_contextObserver = 0;
    bool m_toolbarValidationQueued = false;
    // While outlineViewDidReload runs.
    bool m_reloadingOutline = false;
    // While reloadOutlineViewAtOnce rebuilds: it runs the follow-up itself.
    bool m_reloadFollowsAtOnce = false;
    // The bar's letters are to be worked out once the reload is done.
    bool m_barLettersPending = false;
    int m_currentTreeType = 0;
    int m_currentAlphabetSelection = 0;
    int m_layout = 0;
    int m_selectedItemView = -1;
    int m_selectedDetailView = 0;
    double m_thumbnailSize = 1.0;
    int m_collectionStatusGroup = -1;
    int m_spinnerStarted = 0;
    int m_lastSelectedRowIndex = 0;
    int m_localChanges = 0;
    int m_localDeletions = 0;
    bool m_syncStatusChangesWaiting = false;
    bool m_notifyTotalCloudItems = false;
    bool m_syncButtonRefreshPending = false;
    bool m_shouldRenewSelection = false;
    bool m_shouldAutoShowFolders = false;
    bool m_afterUpgradingNewMainScreenWithCol = false;
    bool m_secondTime = false;
    bool m_didShowOverdueLoans = false;
    bool m_isDeallocing = false;
    bool m_justBuiltNewStats = false;
    bool m_autoSwitchStatisticsView = true;
    bool m_lockStatisticsView = false;
    bool m_userInfoHidden = true;
    int m_statisticsGraphSort = 0;
    QVariantList m_statisticsPieValues;
    QVariantList m_statisticsPieTexts;
    QVariantList m_statisticsBarValues;
    QVariantList m_statisticsBarTexts;
    QString m_statisticsGraphTitle;
    QString m_userInfoText;
    QList<void*> m_observers;
    // In-list editing.
    int m_editingListMode = 0;
    std::unique_ptr<CBInListEditing> m_inListEditing;
    QList<CBSortDescriptor> toggleEditingsortDescriptors;
    int m_editedColumn = -1;
    // Set while the mode switches the columns, so the column rebuild does not switch it again.
    bool m_switchingEditMode = false;
    std::shared_ptr<CBWindowController> m_webcamScannerWC;
    bool m_tableMenuFilled = false;
};

// The music product's main window: album and track trees of CBMusicFolder nodes; a track's album
// stands for it in the details pane.
class CBLayoutWindowControllerMusic : public CBLayoutWindowController
{
    CB_OBJECT(CBLayoutWindowControllerMusic)

public:
    void setCurrentSelectedCollectible(CBObject* collectible) override;
    std::unique_ptr<CBFolder> getOrderedFolder(const std::optional<QStringList>& structure, bool showEmpty,
                                               bool alwaysBuild) override;
    void outlineViewDidSelectCollectible(CBObject* collectible) override;
    QString keyPathForCollectibles() const override;
    bool isACollectible(CBObject* object) const override;
    QList<CBObject*> selectedMainItems() override;
    // Tree type 0 (albums) and 1 (tracks); the list's columns are rebuilt for the new type.
    void albumView(CBObject* sender = nullptr);
    void trackView(CBObject* sender = nullptr);
    // Another tree type: the alphabet letter cleared, then switchItemView.
    void setTreeType(int type);
    // Shows the loading panel while the list takes the view's columns (its sort cleared) and the
    // folder tree is regrouped by the view's current folder group set (rebuilt when it has none),
    // with the statistics menu rebuilt; the first list row is selected and the panel hidden once
    // the rebuilt tree has filled the list, in a step after this event.
    void switchItemView();

    // The base's entries with track editing, submitting and playing.
    QList<TableMenuEntry> tableMenuEntries() const override;

    // ======== In-list editing (music; CBLayoutWindowControllerInList.cpp) ========
    // Pick-list values but compositions; persons and compositions; the class name without its
    // two-letter prefix.
    bool isLookupItem(CBObject* object) const override;
    bool isPersonItem(CBObject* object) const override;
    void updatePathToCollectible(QString& path, const QString& className) const override;
    // ======== end of In-list editing (music) ========

    // ======== Menus and statistics (music) ========
    // The generic answer refined by the music commands' rules (CBLayoutWindowControllerMenus.cpp).
    bool validateMenuItem(QAction* item) override;
    // ======== end of Menus and statistics (music) ========

    // ======== Music commands (details pane and quick search work) ========
    // Defined in CBLayoutWindowControllerMusicCommands.cpp.
    static void registerMusicCommandOperations(CBClass& cls);
    void fillAlphabetBarMenu() override;
    CBShownAlbumFiles shownItemFiles() const override;
    // Albums, discs, headers or tracks: one track opens its file, anything else a playlist.
    void playItems(const QList<CBObject*>& items) override;
    void playSelectedMusic(CBObject* sender = nullptr) override;
    // The disc at that place (1 = the lowest rank) of the last selected album.
    void playDiscOfShownAlbum(int number) override;
    // The playlist of the items: the header line, then their tracks' files.
    static QString playlistText(const QList<CBObject*>& items);
    // A file name from an album title: no folder steps, never empty ("MyPlaylist").
    static QString playlistName(const QString& albumTitle);
    // Renumbers siblings after `itemsToMove` were dropped at `position` (counted from 0).
    static void reassignRank(int position, const QList<CBObject*>& itemsToMove, const QList<CBObject*>& allChildren);
    // A disc dropped on an album moves there (a failed save is shown); albums, and tracks in the
    // track view, take the folder's value as in any window; false when nothing moved.
    bool acceptDropToFolder(CBObject* destination, CBObject* source, CBObject* draggedObject);
    // The same with the last dragged row's object.
    bool acceptDropToFolder(CBObject* destination, CBObject* source) override;
    // A disc dragged out of the folder tree, under this type with empty data, moves to the album
    // of the tree node it is dropped on; nothing else is taken from the tree's own drags.
    static QString folderTreePboardType();
    QString folderTreeDragType() const override { return folderTreePboardType(); }
    // The first node standing for a disc starts the drag, with that disc alone in draggingItems.
    bool sourceListWriteItems(const QList<CBFolder*>& nodes) override;
    int sourceListValidateTreeDrag(CBFolder* proposed, int childIndex) override;
    bool sourceListAcceptTreeDrag(CBFolder* item, int childIndex) override;
    // A rebuild may follow the removal of the dragged disc: it is forgotten with the rows.
    void forgetDrag() override;
    QList<CBObject*> draggingItems;
    // Whether a command is enabled, from the generic window's answer.
    bool validateMusicCommand(const QString& action, bool genericAnswer);
    bool isLinkItemEnabled() const override;
    bool isUnlinkItemEnabled() const override;
    // Reads the inserted disc's table of contents and selects the album it matches.
    void findCDByScanning(CBObject* sender = nullptr);
    // ======== end of Music commands ========
};
