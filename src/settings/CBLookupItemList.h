#pragma once

// The pick-list manager: every pick list of the collection (the built-in lists and one per
// pick-list or check-list user field) in two list tables, favourites above the others; the chosen
// list's values in a table with their use counts, a quick filter and editing in the table; and the
// changes to the values: add and edit in a panel (one window-modal dialog per kind of value, each
// edit one undo group of the document's undo manager), remove with the repair of what used them,
// merge several into one. The music rules live in the subclass CBLookupItemListChild, which is the
// class the document makes by name.
//
// Lists are keyed by the display name of their record ("Artist") or, for a user list, by the
// field's meta key. Main thread only.

#include "foundation/CBMetadataTypes.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class CBArrayController;
class CBArrayItemModel;
class CBItem;
class CBLookupItemPanel;
class CBManagedObject;
class CBManagedObjectContext;
class CBOneShotTimer;
class CBProxyLookupListItem;
class CBUndoManager;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;
class QAction;
class QImage;

// What the cover search is told for the kind of image a button asks for (its tag).
struct CBCoverSearchSettings
{
    QString imageType; // the "imagetype" parameter; empty: none
    QString poweredString;
    bool hideSearchPanel = false;
    bool doNotifyServer = false;
};

class CBLookupItemList : public CBWindowController
{
    CB_OBJECT(CBLookupItemList)

public:
    CBLookupItemList();
    ~CBLookupItemList() override;

    static QString windowNibName() { return QStringLiteral("LookupItemList"); }

    // ---- What the opener hands over ----
    void setLoadCategory(const QString& key) { m_loadCategory = key; }
    QString loadCategory() const { return m_loadCategory; }
    void setLookupItemToEdit(CBObject* item) { m_lookupItemToEdit = item; }
    void setDisplayNameOfItemToEdit(const QString& name) { m_displayNameOfItemToEdit = name; }
    void setAllowLookupItemMerge(bool allow) { m_allowLookupItemMerge = allow; }
    bool allowLookupItemMerge() const { return m_allowLookupItemMerge; }

    // ---- Lists ----
    const QStringList& mainFields() const { return m_mainFields; }
    const QStringList& otherFields() const { return m_otherFields; }
    // The key stored as the current list.
    static QString currentKey();
    // The record of a list key: by metadata key first, then by display name; all-empty for none.
    static _CBEditLookupMetadata metadataForKey(const QString& key);
    // What a list table shows for a key: the record's display name, a user field's name.
    static QString listNameForKey(const QString& key);
    // Loads the list's values into the value table; a key without a record changes nothing.
    void reloadMainTableWithFolderKey(const QString& key);
    // Makes the list at `row` of the favourites (`favourites`) or the other lists current.
    void selectFieldFromTable(bool favourites, int row);
    void restoreFieldSelection();
    // Moves the keys at `rows` of one list table to the other, then sorts both.
    void moveFields(bool fromFavourites, const QList<int>& rows);
    // The drag data of rows of a list table, and its drop on the other; false when refused.
    static QString dragTypeForTable(bool favourites);
    bool acceptFieldDrop(bool ontoFavourites, const QString& type, const QByteArray& data);
    static QByteArray archivedRows(const QList<int>& rows);

    // ---- Value table ----
    CBArrayController* mainArrayController() const { return m_mainArrayController.get(); }
    QList<CBProxyLookupListItem*> arrangedRows() const;
    QList<CBProxyLookupListItem*> selectedRows() const;
    void selectRows(const QList<CBProxyLookupListItem*>& rows);
    // The column titles and keys of the current list (titles paired with keys by index).
    QStringList columnTitles() const { return m_columnTitles; }
    QStringList columnKeys() const { return m_columnKeys; }

    // ---- Actions ----
    void setCurrentSearchString(const QString& text);
    void filterResults(const QString& text);
    void toggleEditListMode(bool on);
    bool isEditingListMode() const { return m_editingListMode; }
    bool isEditableColumn(const QString& identifier) const;
    void saveEditListChanges();
    void addLookupItemClicked();
    void editLookupItemClicked();
    void doubleClickedRow(int row);
    void removeLookupItemClicked();
    void deleteAlertDidEnd(int code);
    void removeSelectedObjects();
    void doMerge(CBProxyLookupListItem* target);
    void doMergeToMostUsed();
    void performMerge(CBObject* target);
    void mergeAlertDidEnd(int code, CBObject* target);
    void tableMenuSelectUnused();
    void tableMenuGenerateDisplayNames();
    void tableMenuGenerateFromDisplayNames();
    void openOptionsClicked();
    void mainOKButtonClicked();
    // Whether a command of the table menu is offered now, by selector; `hidden` tells whether
    // its item shows at all.
    bool validateMenuItem(const QString& selector, bool* hidden = nullptr);
    // The merge targets now offered, in the merge button's menu.
    QStringList mergeMenuTitles() const;

    // ---- Panels ----
    void openPanelWithCurrentSelection();
    void commitChangesAndClose(bool close);
    void panelOKButtonClicked();
    void panelCancelButtonClicked();
    void panelNextButtonClicked();
    void panelPrevButtonClicked();
    void generateSortNameUpButtonClicked();
    void generateSortNameDownButtonClicked();
    void clearIDButtonClicked();
    // The panel of an editor type, by its outlet name; null for a type without one.
    CBLookupItemPanel* panelForEditorType(int editorType);
    CBLookupItemPanel* panelNamed(const QString& name);
    // The panel up now, else null.
    CBLookupItemPanel* currentPanel() const { return m_currentPanel; }
    CBProxyLookupListItem* currentSelectedItem() const { return m_currentSelectedItem; }
    bool isAdding() const { return m_adding; }

    // ---- Panel extras ----
    QString boxsetFrontCoverPath();
    QString boxsetBackCoverPath();
    void loadBoxsetCover(int tag, const QString& path);
    void setBoxsetCover(int tag, const QString& path);
    void clearBoxsetCover(int tag);
    void browseForBoxsetCover(int tag);
    void didDroppedFileOnCover(const QString& path, int tag);
    void didDroppedDataOnCover(const QImage& image, int tag);
    void setCoverForItems(const QString& path, const QString& key, int coverType);
    QString boxsetCoverMessage(int tag) const { return tag == 1 ? m_boxsetFrontCoverMessage : m_boxsetBackCoverMessage; }
    // Opens the cover search window for the panel's value and stores the picture taken as the
    // cover of the tag.
    void findCover(int tag);
    static CBCoverSearchSettings coverSearchSettingsForTag(int tag);
    void performDragDropOperation(const QString& path, int tag);
    void browseForFile(int tag);
    void clearField(int tag);
    static bool shouldShowFilename(const QString& fileName);
    void URLGoButtonClicked();
    void imageURLGoButtonClicked();
    // Entries of the combo-box sources: "Store", "Condition", "Instrument", "ComposerPerson",
    // "Key"; fetched on first use and kept.
    QStringList comboSource(const QString& entity);

    // ---- Product hooks (music answers them in CBLookupItemListChild) ----
    virtual bool isItDuplicate(CBObject* value, const QString& entityName);
    virtual QList<CBManagedObject*> getAffectedItems(CBObject* value);
    // Null: the list has no repair (nothing touched); a list, even empty: repair these.
    virtual std::optional<QList<CBManagedObject*>> prepareForRemoval(CBObject* value,
                                                                     QList<CBManagedObject*>& toBeDeleted);
    virtual void removeSelectedObject(CBObject* value, CBManagedObject* record);
    virtual void setRelatedCollectiblesDirty(CBObject* value);
    virtual void preparePanelItemForBeginEdit();
    virtual void preparePanelItemForEndEdit();
    void updateCollectibleSearchStrings(CBObject* value);

    // ---- The current list ----
    QString currentListKey() const { return m_currentListKey; }
    _CBEditLookupMetadata currentMetadata() const;
    static bool isUserListKey(const QString& key) { return key.contains(QStringLiteral("UDFxUDFx")); }
    // "dfUDFx…" → "UDFx…"; any other key unchanged.
    static QString metaKeyOf(const QString& key);

    // ---- Widgets (outlets) ----
    QTableView* mainTableView() const { return m_mainTableView; }
    QTableView* mainFieldsTable() const { return m_mainFieldsTable; }
    QTableView* otherFieldsTable() const { return m_otherFieldsTable; }
    QLabel* titleTextField() const { return m_titleTextField; }
    QLabel* listLabel() const { return m_listLabel; }
    QLabel* totalItemTextField() const { return m_totalItemTextField; }
    QPushButton* editButton() const { return m_editButton; }
    QToolButton* mergeButton() const { return m_mergeButton; }
    QAction* mergeItem() const { return m_mergeItem; }
    QMenu* mergeToMenu() const { return m_mergeToMenu; }
    QPushButton* editInListButton() const { return m_editInListButton; }
    QLineEdit* searchField() const { return m_searchField; }

    void windowWillClose() override;

protected:
    void windowDidLoad() override;
    CBManagedObjectContext* context() const;
    CBUndoManager* undoManager() const;
    // Saves the main context; a failure goes to the debug log.
    bool saveContext();

private:
    // Next and Previous in a panel: the edit is kept, and the neighbouring value is edited.
    void movePanelToNeighbour(bool next);
    void awakeFromNib();
    // The columns of the current list; `keepWidths` keeps the widths shown (same list).
    void buildColumns(bool keepWidths = false);
    void applySortOrder();
    void reloadListTables();
    void valueSelectionDidChange();
    void rebuildMergeMenus();
    void updateCountLine(qsizetype count);
    void openPanelLater();
    void beginPanel(CBLookupItemPanel* panel, bool asAddition);
    void endPanel();
    void loadPanelSources(CBLookupItemPanel* panel);
    void revertGroup();
    void saveColumnSizes();
    void saveCurrentSortKey();
    void sortFields(QStringList& fields) const;
    // Moves every use of `source` (each relation its use count covers) to `target`.
    void moveUses(CBManagedObject* source, CBManagedObject* target, QList<CBManagedObject*>& reached);
    void collapseDuplicates(CBManagedObject* target, const _CBEditLookupMetadata& record,
                            QList<CBManagedObject*>& toDelete);
    void loadBoxsetCovers();
    CBObject* panelValue() const;
    void setOnSelectedValues(const QString& key, const QVariant& value);
    void updateEditingModeColors();

    QStringList m_mainFields;
    QStringList m_otherFields;
    QString m_currentListKey;
    QStringList m_columnTitles;
    QStringList m_columnKeys;
    QString m_sortKey;
    bool m_sortAscending = true;

    std::unique_ptr<CBArrayController> m_mainArrayController;
    std::vector<std::shared_ptr<CBProxyLookupListItem>> m_proxyContentArray;
    CBProxyLookupListItem* m_currentSelectedItem = nullptr;
    std::shared_ptr<CBProxyLookupListItem> m_insertedProxyItem;

    QString m_loadCategory;
    CBObject* m_lookupItemToEdit = nullptr;
    QString m_displayNameOfItemToEdit;

    bool m_allowLookupItemMerge = true;
    bool m_nextPrevEnabled = false;
    bool m_adding = false;
    bool m_editingListMode = false;
    bool m_isImageUrlHidden = false;
    // The panel's undo group is open.
    bool m_groupOpen = false;

    std::unique_ptr<CBOneShotTimer> m_searchTimer;
    std::unique_ptr<CBOneShotTimer> m_panelTimer;

    QString m_boxsetFrontCoverMessage;
    QString m_boxsetBackCoverMessage;
    int m_selectedBoxsetCoverIndex = 0;
    QHash<QString, QStringList> m_comboSources;
    std::unique_ptr<CBWindowController> m_searchImagesController;

    // Widgets.
    QTableView* m_mainTableView = nullptr;
    CBArrayItemModel* m_mainModel = nullptr;
    QTableView* m_mainFieldsTable = nullptr;
    QTableView* m_otherFieldsTable = nullptr;
    QStandardItemModel* m_mainFieldsModel = nullptr;
    QStandardItemModel* m_otherFieldsModel = nullptr;
    QLabel* m_titleTextField = nullptr;
    QLabel* m_listLabel = nullptr;
    QLabel* m_totalItemTextField = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QToolButton* m_mergeButton = nullptr;
    QMenu* m_mergeButtonMenu = nullptr;
    QMenu* m_tableMenu = nullptr;
    QAction* m_mergeItem = nullptr;
    QMenu* m_mergeToMenu = nullptr;
    QPushButton* m_editInListButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QList<CBLookupItemPanel*> m_panels;
    CBLookupItemPanel* m_currentPanel = nullptr;
    bool m_reloadingLists = false;
};
