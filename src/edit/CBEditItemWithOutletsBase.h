#pragma once

// The base of the edit screens: a sheet over the main window through which the collectibles the
// document put into its edit array controller are edited, one at a time (with next and previous)
// or several at once (multiple edit). Each item edit is one undo group on the document's undo
// manager, begun when the edit array controller's selection changes and ended by Next, Previous,
// OK or Cancel. The album screen derives from it and supplies the fields.
//
// Hooks run in this order: prepareItemForBeginEdit (false when already prepared or ending), then
// loadViewFromItem; on OK commitEdits (which runs loadItemFromView) and prepareItemForEndEdit; on
// Cancel the undo and prepareItemForEndEdit. A subclass calls the base first and stops on false.
//
// The cover wells, person tables and user-fields tab are the subclass's (CBEditItemWithOutlets).
// The image search, update and preferences windows open by class name, the cover upload through
// the installed cloud services; a build or test without them has those commands disabled.

#include "mainwindow/CBEditControl.h"
#include "shell/CBWindowController.h"

#include "foundation/CBMetadataTypes.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class CBArrayController;
class CBClass;
class CBCollectible;
class CBManagedObject;
class CBEditableTableView;
class CBProxyItem;
class QAbstractItemView;
class QComboBox;
class QModelIndex;
class QMimeData;
class QObject;
class QWidget;

class CBEditItemWithOutletsBase : public CBWindowController
{
    CB_OBJECT(CBEditItemWithOutletsBase)

public:
    // Each part of the screen adds its keys and operations to the class record from its own file.
    static void registerCoverKeys(CBClass& cls);
    static void registerLinkPanelKeys(CBClass& cls);
    static void registerPersonTableKeys(CBClass& cls);
    static void registerLookupKeys(CBClass& cls);

    CBEditItemWithOutletsBase();
    ~CBEditItemWithOutletsBase() override;

    // Observes the document's edit array controller; its selection begins the first item edit.
    void setRootDocument(CBDocument* document) override;

    // ---- The edited items ----
    QList<CBCollectible*> selectedCollectibles() const;
    bool isEditingMultiple() const;
    bool isEditingSingleItem() const;
    // The last of the edited items, or null.
    CBCollectible* lastEditedItem() const;

    // ---- The item edit ----
    bool prepareItemForBeginEdit() override;
    // Fills the screen from the edited items (base: covers and user fields).
    virtual bool loadViewFromItem();
    // Writes the screen into the edited items (base: covers and user fields).
    virtual bool loadItemFromView();
    // Writes, finishes and saves the current item edit.
    void commitEdits() override;
    bool prepareItemForEndEdit() override;
    // Closes the item's undo group.
    void prepareItemForEndEditDone();
    // Rolls back the user-field edits of the edited items; nothing in the base.
    virtual void cancelUDFEdits();
    // Hooks of a product screen's rating and read/seen controls (the control's value, tick
    // state, date); the base only writes a debug line.
    virtual void ratingChanged(const QVariant& senderValue);
    virtual void readItSeenItChanged(int senderState);
    virtual void readSeenDateChanged(const QVariant& date);
    // Whether Cancel would discard something: the last edited item's unsaved changes.
    virtual bool isSomethingUpdated() const;
    bool itemPrepared() const { return m_itemPrepared; }
    bool isGoingToEnd() const { return m_isGoingToEnd; }
    bool isAddedManually() const { return m_isAddedManually; }
    void setIsAddedManually(bool added) { m_isAddedManually = added; }

    // ---- Titles ----
    QString undoString() const;
    QString editScreenTitle() const { return m_editScreenTitle; }

    // ---- Ending, navigation ----
    void commitWindow() override;
    // Asks first (kPreferencesConfirmOnCancel 1 and something changed; default "No").
    void cancelWindow() override;
    // The close button keeps the changes: the edit is committed and the sheet ends as closed.
    bool windowShouldClose() override;
    void editNextItem();
    void editPreviousItem();
    bool canDoNextItem() const;
    bool canDoPrevItem() const;
    bool canShowNextItem() const { return !canDoNextItem(); }
    bool canShowPrevItem() const { return !canDoPrevItem(); }
    bool canUpdateItem() const;

    // ---- Small commands ----
    // Whether a command of the screen can run now ("updateItem:", "showOnlineSearch:", ...): the
    // update and preferences windows' commands also need their window classes.
    bool validateCommand(const QString& action) const;
    void updateItem();
    void clearTavID();
    virtual void updateIDfields() {}
    void capitalizeTitle();
    // The preferences window on a page: "showOnlineSearch", "showAutoCapitalization",
    // "showRecognizedArticles", "showFolders".
    void showPreferencesPage(const QString& page);
    void processBarcodes(const QStringList& codes);
    // Hand the last edited item to the main window's report (an error in a linked item, an item
    // missing from the online database).
    void reportErrorToAtlas();
    void reportMissingMovie();
    // Of the two report buttons ("reportErrorsButton", "reportMissingButton") only the one that
    // fits the last edited item shows: the error report for a linked item, the other otherwise; in
    // multiple edit it is disabled.
    void updateButtons();
    // Sorts proxy rows by isChecked, descending.
    static void sortBySelection(QList<CBObject*>& rows);
    // The document's shared rows of a check list ("Genre", or "GenreMultipleEdit" in multiple
    // edit), begun for an edit of `selected` (multiple edit: reset to "leave as it is"), checked
    // rows first.
    static QList<std::shared_ptr<CBObject>> beginCheckListRows(CBDocument* document, const QString& proxyKey,
                                                               bool multiple, const QList<CBManagedObject*>& selected);
    // The instrument a musician row shows once its edits are committed: its role's, else its
    // person's; null without a person or an instrument.
    static CBObject* instrumentOfMusicianRow(CBProxyItem* row);
    // The title entry's text; none in the base.
    virtual QString titleFieldValue() const;
    virtual void setTitleFieldValue(const QString& title);

    // ---- Hooks the album screen supplies ("AbstractMethod" here) ----
    virtual void makeSortTitle();
    // The sender (a button, a combo box or a table) carries the pick list in its "tag" property.
    virtual void openEditLookup(QObject* sender);
    virtual void initPersonsTableTableColumnMetadata();
    virtual void removeEditableItem(CBObject* sender);

    // ---- The user-fields tab, reached by selector ----
    // Set by the subclass when it builds the tab (not owned).
    void setUdfTab(CBObject* tab) { m_udfTab = tab; }
    CBObject* udfTab() const { return m_udfTab; }

    // ---- Control-to-item value transfer ----
    // The rule: with allowBlank false a blank text only empties the control. Otherwise a blank
    // text writes nil; a text whose integer value is 0 with allowZero false writes nil (allowBlank)
    // or ""; any other text is written with its line breaks made "\n". A combo box's change of one
    // item's value is recorded in its transientChanged once. The control is emptied afterwards.
    static QString getStringValue(const QString& text);
    static void setStringValueForControl(const QString& text, CBEditControl& control);
    // Selects in a pop-up the entry titled with the object's DisplayName, or `defaultString` for no
    // object; none when no entry has that title.
    static void setContentValue(const CBObject* object, QComboBox* popUp, const QString& defaultString);
    static void setStringValueFromControl(CBEditControl& control, const QList<CBObject*>& items, const QString& property,
                                          bool allowBlank = false, bool allowZero = true);
    static void setStringValueFromControl(CBEditControl& control, CBObject* item, const QString& property,
                                          bool allowBlank = false, bool allowZero = true);
    // Where the rule writes nil this writes "".
    static void setStringValueFromControl(CBEditControl& control, QString& target, bool allowBlank = false,
                                          bool allowZero = true);
    // Multiple edit: the core rule (allowBlank false), then the clear mark: nil for a combo box,
    // "" for a text field or text view.
    static void setStringValueFromClearableComboBox(CBEditControl& control, const QList<CBObject*>& items,
                                                    const QString& property, bool allowZero = true);
    static void setStringValueFromClearableTextField(CBEditControl& control, const QList<CBObject*>& items,
                                                     const QString& property);
    static void setStringValueFromClearableTextView(CBEditControl& control, const QList<CBObject*>& items,
                                                    const QString& property);
    // The clear mark writes 0.0; otherwise only a value above 0 is written.
    static void setValueFromClearableTextValueField(const CBEditControl& control, double value,
                                                    const QList<CBObject*>& items, const QString& property);
    // The clear mark writes 0; otherwise the value is written as it is.
    static void setValueFromClearableIntValueField(const CBEditControl& control, int value,
                                                   const QList<CBObject*>& items, const QString& property);

    // ---- Cover images (CBEditItemWithOutletsBaseCovers.cpp) ----
    // Builds the cover wells and their buttons into `container` (the screen's first tab).
    void buildCoverWells(QWidget* container);
    // The image chosen in the screen for the backdrop (see the paths below), and showing one.
    QString backdropPath() const;
    void setBackdrop(const QString& path);
    void loadBackdrop(const QString& path);
    // Writes the screen's path of `coverType` (1 front, 2 back, 5 backdrop) into `items` under `key`.
    void setCoverForItems(const QList<CBCollectible*>& items, const QString& key, int coverType);
    // A cover type is the tag of the well or button that started an operation: 1 front, 2 back,
    // 5 to 7 backdrop; 3 (preview art) and 4 (movie poster) do nothing here, others are ignored.
    // A path chosen in the screen is null once the image was cleared and empty (not null) while
    // untouched in multiple edit.
    QString frontCoverPath() const;
    QString backCoverPath() const;
    QString coverPath(int coverType) const;
    // Record the path and show it.
    void setFrontCover(const QString& path);
    void setBackCover(const QString& path);
    void setCover(int coverType, const QString& path);
    // Show a path in the well: a bare file name lies in the collection's image folder; an empty
    // path in multiple edit reads "Multiple".
    void loadFrontCover(const QString& path);
    void loadBackCover(const QString& path);
    // The text an empty well shows (null while an image shows).
    QString coverMessage(int coverType) const;
    void clearCover(int coverType);
    // The open panel ("jpg", "png", "jpeg") as a sheet on the screen.
    void browseForCover(int coverType);
    // The image search window and the cover upload; their buttons are disabled where the window
    // class or the cloud services are not there (tests without them).
    void findCover(int coverType);
    void uploadCover();
    bool canFindCover() const;
    bool canUploadCover() const;
    // A file dropped on a well: linked, copied or asked about (kPreferencesDroppingCoverImage 2, 1,
    // other). True when handled at once; false when the question opened or the file is no image.
    bool didDroppedFile(const QString& path, int coverType);
    bool didDroppedData(const class QImage& image, int coverType);
    // The question's answer: 1 copy, 2 link.
    void processDroppedImageFile(int tag);
    // The image as a JPEG of quality 0.5 in a temporary file, set for the type.
    void processDroppedImageData(const class QImage& image, int coverType);
    // The question, while open; it closes unanswered when another window becomes active.
    QWidget* imageDroppedActionPopup() const;
    // Writes `path` as the image of `coverType` into every item: imported into the image folder
    // when it is a temporary file or kPreferencesSaveImageIn is 1, otherwise stored as it is. A
    // file that cannot be imported is named in an alert and the item keeps its cover.
    void setCoverForItems(const QString& path, const QList<CBCollectible*>& items, const QString& key, int coverType);

    // ---- Link panels (CBEditItemWithOutletsBaseLinks.cpp) ----
    // What the link panels edit: an address (web or file path), a description and the local link
    // type. Each change also announces linkPanelOKEnabled.
    QString linkURL() const { return m_linkURL; }
    void setLinkURL(const QString& url);
    QString linkDescription() const { return m_linkDescription; }
    void setLinkDescription(const QString& description);
    int linkTypeID() const { return m_linkTypeID; }
    void setLinkTypeID(int type);
    // A panel's OK needs both an address and a description.
    bool linkPanelOKEnabled() const;
    // The application delegate's local link types: names and numbers, paired by position.
    QStringList localLinkTypes() const;
    QList<int> localLinkTypesID() const;
    // Run a panel modally, hung from the top of the key window: 1 after OK, 0 after Cancel. The
    // local panel can open the file chooser as soon as it is up.
    int showLocalLinkPanel(bool browseFirst);
    int showOnlineLinkPanel();
    // The file chosen over the local panel becomes linkURL; Cancel changes nothing.
    void browseForLocalLink();
    // A URL on the clipboard wins over its text.
    void setLinkURLFromPasteboard();
    void commitPanel();
    void cancelPanel();

    // ---- Person tables: column records and cell editing (CBEditItemWithOutletsBasePersons.cpp) ----
    // The edit types a column record names; an empty one is a column that is not edited.
    static QString editableTextField() { return QStringLiteral("editableTextField"); }
    static QString notEditableComboBox() { return QStringLiteral("notEditableComboBox"); }
    static QString editableComboBox() { return QStringLiteral("editableComboBox"); }
    static QString editableComboBoxWithFilter() { return QStringLiteral("editableComboBoxWithFilter"); }
    static QString editableButton() { return QStringLiteral("editableButton"); }
    static QString editableDateField() { return QStringLiteral("editableDateField"); }
    // Keeps the records by columnKey; a later record with a key replaces an earlier one.
    void initPersonsTableTableColumnMetadata(const QList<_CBEditPersonTableColumnMetadata>& records);
    // The record of a key, or the all-empty record.
    _CBEditPersonTableColumnMetadata tableColumnMetadataForKey(const QString& key) const;
    // Shows `controller`'s arranged objects in `table`: one column per key, from its record, then
    // the remove column. The screen answers the table's cells, completion and drags.
    // The table's model keeps the controller as long as it needs it.
    void addColumnsToPersonTable(CBEditableTableView* table, const std::shared_ptr<CBArrayController>& controller,
                                 const QStringList& keys, const QString& autosaveName);
    // The controller a person table shows; null for other views.
    static CBArrayController* arrayControllerForTable(const QAbstractItemView* table);
    // A name typed into a person table's entry box that the table already lists: the box empties,
    // and the row of that name is selected and shown with the focus in the table.
    static void showListedPerson(QComboBox* comboBox, QAbstractItemView* table, const QString& name, int column);
    // The column record of a person table's column, or the all-empty record.
    static _CBEditPersonTableColumnMetadata columnMetadataOfTable(const QAbstractItemView* table, int column);
    // Sets the table's edited column record to that of the column.
    void updateMetadataFor(CBEditableTableView* table, int column, int row);
    // Whether a cell edits in place: a date cell runs the calendar instead and answers false.
    bool shouldEditTableColumn(CBEditableTableView* table, int column, int row);
    // An emptied cell of a forbidEmpty column is not written back. Always true.
    bool controlIsValidObject(CBEditableTableView* table, const QString& text);
    // Ends a cell edit: the text is written to the row 0.01 s later (also inside the sheet's run).
    bool controlTextShouldEndEditing(CBEditableTableView* table, int row, const QString& text);
    // The delayed write: the text, or nil for an empty one; a row that then reads empty although
    // the text was not gets its old value back.
    void delayedTextShouldEndEditing(CBObject* row, const QString& text, const QString& keyPath);
    // The completion list of the cell being edited: display names containing the text (any case,
    // sorted, an exact match first) for the combo columns, the delegate's list for the fixed ones.
    QStringList completionsForTable(CBEditableTableView* table, const QString& text);
    // A list of the screen's own for a completion column; none in the base.
    virtual std::optional<QList<CBObject*>> shouldLoadCustomList(CBEditableTableView* table, const QString& editEntity);
    // The calendar for the edited date column of the table's selected row; Clear stores nil.
    void runDatePanel(CBEditableTableView* table);
    // Row drags: a type that names the document and the table.
    QString pasteboardTypeForTableView(const QAbstractItemView* table) const;
    QMimeData* writeRowsWithIndexes(QAbstractItemView* table, const QList<int>& rows) const;
    // The same for a model's dragged cells: each row once, in order.
    QMimeData* writeRowsWithIndexes(QAbstractItemView* table, const QList<QModelIndex>& cells) const;
    // The base takes no drop; the album screen answers for its tables.
    virtual bool validateDrop(QAbstractItemView* table, const QMimeData* data, int row);
    bool acceptDrop(QAbstractItemView* table, const QMimeData* data, int row);
    // Runs the cell write-backs still waiting, at once (OK must not leave a typed value behind).
    void flushCellWriteBacks();
    virtual void reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row);
    // Moves the keyboard focus to the table's entry combo box; nothing in the base.
    virtual void selectComboFieldForTable(QAbstractItemView* table);
    // The remove column's action (removeEditableItem: for a table); nothing in the base.
    virtual void removeEditableItemInTable(QAbstractItemView* table);
    bool isValid() const { return m_isValid; }
    CBEditableTableView* currentTableView() const;
    CBWindowController* currentPopupController() const { return m_currentPopupController; }

    // ---- Pick-list access and combo completion (CBEditItemWithOutletsBaseLookup.cpp) ----
    // Whether the pick-list manager can open (the document's editLookupLists: is there); the
    // pick-list buttons are disabled while it cannot.
    bool canOpenEditLookup() const;
    // Opens the pick-list manager on `category` at the value the combo box shows (or at the array
    // controller's first selected object's `valueKey`); the combo box keeps its selection.
    void openEditLookupWithComboBox(QComboBox* comboBox, const QString& category,
                                    CBArrayController* arrayController, const QString& valueKey);
    // The row standing for `value` of the pick list registered under `key`, found in `proxies` or
    // made for the edited items (ticked, appended, rows sorted checked first).
    std::shared_ptr<CBProxyItem> proxyWithLookupItem(const QString& key, const QString& value,
                                                     QList<std::shared_ptr<CBProxyItem>>& proxies);
    std::shared_ptr<CBProxyItem> proxyForCollectiblesWithLookupItem(const QString& key,
                                                                    const QList<CBManagedObject*>& items,
                                                                    const QString& value,
                                                                    QList<std::shared_ptr<CBProxyItem>>& proxies);
    // The same for an edit button of a table or panel: the name given is the cell value, else the
    // table's last selected row's display name; the combo box's text replaces it.
    void continueOpenEditLookup(QObject* sender, const QString& category, const QString& cellValue,
                                QComboBox* comboBox);
    // The edit-button column's action: the table's tag becomes the column's pick list, its
    // clicked row the controller's selection, and openEditLookup runs 0.1 s later.
    void selectAndOpenEditLookup(CBEditableTableView* table, int column, int row);
    // A table's selected cell: its current cell while that cell's row is selected. Invalid for
    // other controls and for a table without a selected row.
    static QModelIndex getCell(const QObject* control);
    // The sender's tag or, when that is 0, the tag of its selected cell: a person table's button
    // column holds the pick list it opens.
    static int tagOfSenderOrCell(const QObject* sender);
    // Fills a person combo box's list as the user types: one character no list, two a fetch of
    // `entityName` into `controller`, more a filter on what was fetched. The list opens directly.
    void showPopupList(QComboBox* comboBox, const QString& typedText, const QString& entityName,
                       CBArrayController* controller);
    // The notices of the person combo boxes (user info "comboBox", "typedText"): while one is
    // typed in, Return no longer presses OK; it does again 0.01 s after its editing ends.
    virtual void lazyComboBoxCellTyped(const QVariantMap& info);
    virtual void lazyComboBoxEndEditing(const QVariantMap& info);
    // Writes the entry picked in a combo box's list to the object and key of its value binding.
    void comboBoxWillDismiss(QComboBox* comboBox);
    // Whether Return presses the OK button ("okButton") now.
    bool okButtonTakesReturn() const;

protected:
    // The front and back covers between the item and the wells.
    virtual void loadCoversFromItem();
    virtual void saveCoversToItem();

private:
    CBArrayController* editController() const;
    void selectionDidChange();
    void announceNavigation(bool before);
    void editAdjacentItem(bool next);
    void reportToMainWindow(bool missing);
    // Sends a selector to the user-fields tab, or writes a debug line while there is none.
    void tellUdfTab(const QString& selector, const QVariantList& arguments = {});
    void stopObserving();

    bool m_itemPrepared = false;
    bool m_isGoingToEnd = false;
    bool m_isAddedManually = false;
    bool m_personMetadataMade = false;
    QString m_editScreenTitle;
    CBObject* m_udfTab = nullptr;
    CBArrayController* m_observedController = nullptr;
    int m_selectionObservation = 0;
    // The undo grouping level of the open item group, so it is closed only while still open.
    int m_groupLevel = 0;
    // The items of the last item edit begun: a reload of the same items keeps the undo mark.
    QList<CBCollectible*> m_markedItems;

    // ---- Cover images: members ----
    struct CoverWell
    {
        QString path;
        QString message;
        QString caption;
        class CBImageView* view = nullptr;
        class QLabel* captionLabel = nullptr;
        class QLabel* messageLabel = nullptr;
    };
    // Front, back, backdrop; null for the types the screen does not show.
    CoverWell* coverWell(int coverType);
    const CoverWell* coverWell(int coverType) const;
    void loadCoverWell(CoverWell& well, const QString& path);
    void showCoverWell(CoverWell& well);
    void closeImageDroppedAction();
    CoverWell m_coverWells[3];
    QWidget* m_imageDroppedActionPopup = nullptr;
    QString m_droppedImageFile;
    int m_droppedImageFileTag = 0;
    bool m_dontAskAgainForDropFileAction = false;
    std::unique_ptr<CBWindowController> m_searchImagesController;

    // ---- Link panels: members ----
    struct LinkPanels;
    int runLinkPanel(bool local, bool browseFirst);
    void endLinkPanel(int code);
    QString m_linkURL;
    QString m_linkDescription;
    int m_linkTypeID = 0;
    // Made on first use; shared_ptr so the header needs no complete type.
    std::shared_ptr<LinkPanels> m_linkPanels;

    // ---- Person tables: members ----
    // Cell write-backs still waiting for their moment; OK runs them before it saves.
    QList<std::shared_ptr<std::function<void()>>> m_pendingCellWrites;
    QHash<QString, _CBEditPersonTableColumnMetadata> m_personsTableColumnMetadata;
    QPointer<QObject> m_currentTableView;
    CBWindowController* m_currentPopupController = nullptr;
    bool m_isValid = true;
    // The objects of `entityName` whose display name contains `text` (any case; all for an empty
    // text), sorted by display name.
    QList<CBObject*> fetchDisplayNamesContaining(const QString& entityName, const QString& text) const;
    class PersonTableRelay;
    // Shared: the relay is made in this part's file, where its type is known.
    std::shared_ptr<PersonTableRelay> m_personTableRelay;

    // ---- Pick-list access: members ----
    void setOkButtonTakesReturn(bool on);

};
