#pragma once

// The sub-item panel: edits the discs, headers, tracks and sub-tracks of the album being edited,
// one outline row or several at once (multiple edit), through their edit wrappers. A window-modal
// dialog over the album sheet, made once per sheet and reused for every opening; its frame is
// remembered between openings. Each widget's objectName is its outlet name.
//
// The class is large, so each part lives in a file of its own, with its own section below and its
// own register function: the life cycle, the single-value fields, multiple edit, next and
// previous and OK in CBEditSubItemPanelWithOutlets.cpp; the role lists, check lists and pick-list
// buttons in CBEditSubItemPanelWithOutletsLists.cpp; the music and lyrics files and the tag
// commands in CBEditSubItemPanelWithOutletsFiles.cpp. The user-fields tab is a tab object of its
// own (CBMusicUserDefinedTabViewItem), reached by selector.

#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <memory>

class CBArrayController;
class CBClass;
class CBDocument;
class CBEditControl;
class CBObject;
class CBProxyItem;
class QAbstractItemView;
class CBEditItemWithOutlets;
class CBMusicCollectibleWrapper;
class QTabWidget;
class QWidget;

class CBEditSubItemPanelWithOutlets : public CBWindowController
{
    CB_OBJECT(CBEditSubItemPanelWithOutlets)

public:
    // Each part adds its keys and operations to the class record from its own file.
    static void registerPanelKeys(CBClass& cls);
    static void registerListKeys(CBClass& cls);
    static void registerFileKeys(CBClass& cls);

    CBEditSubItemPanelWithOutlets();
    ~CBEditSubItemPanelWithOutlets() override;

    // The widget of the panel with that outlet name, or null.
    QWidget* outlet(const QString& name) const;

    // ---- Life cycle, fields, multiple edit, moving, OK (CBEditSubItemPanelWithOutlets.cpp) ----

    // Set by the opener before the begin. The level-dependent choices follow the last wrapper.
    const QList<CBMusicCollectibleWrapper*>& currentWrappers() const { return m_currentWrappers; }
    void setCurrentWrappers(const QList<CBMusicCollectibleWrapper*>& wrappers) { m_currentWrappers = wrappers; }
    CBMusicCollectibleWrapper* lastWrapper() const;
    CBEditItemWithOutlets* editItem() const { return m_editItem; }
    void setEditItem(CBEditItemWithOutlets* sheet) { m_editItem = sheet; }
    // "Add" or "Edit".
    const QString& operation() const { return m_operation; }
    void setOperation(const QString& operation) { m_operation = operation; }
    bool isEditingMultiple() const { return m_currentWrappers.size() > 1; }
    bool itemPrepared() const { return m_itemPrepared; }
    bool isGoingToEnd() const { return m_isGoingToEnd; }
    // The user-fields tab object, null while its class is absent.
    CBObject* udfTab() const { return m_udfTab.get(); }
    void setUdfTab(std::shared_ptr<CBObject> tab) { m_udfTab = std::move(tab); }

    // The edit: false when one is already prepared. Load fills the controls from the wrappers;
    // store writes them back (plain text into the wrappers, combo text also into the stored
    // objects); commit stores and pushes the wrappers; the end lets go of the lists.
    bool prepareItemForBeginEdit() override;
    bool loadViewFromItem();
    bool loadItemFromView();
    void commitEdits() override;
    bool prepareItemForEndEdit() override;
    // OK: commit, end, close through the sheet.
    void submitItem();
    // OK, then a new row of the same level beside the last one edited.
    void addNext();
    void editNextItem() { changeSubItem(true); }
    void editPreviousItem() { changeSubItem(false); }
    void changeSubItem(bool next);
    void resetPanel();
    // True when a frame was remembered and put back.
    bool restoreFrame();
    void saveFrame();
    // Return presses add-next for "Add", OK otherwise.
    void updateButtons();
    void resolveFieldNames();
    void capitalizeTitle();
    void makeSortTitle();
    void clearDiscID();
    void tabChanged();
    void windowDidResize();
    // Closing without OK (Escape, the close button, the sheet ended from outside) gives the row
    // edit up: nothing is written, what it changed in the store at once (role rows, multiple-edit
    // ticks) is undone, and a row added for it goes again.
    void abandonEdit();
    bool windowShouldClose() override;
    void commitWindow() override;
    void cancelWindow() override;

    // Store operations. Blank text is left alone unless blanks are allowed; then it writes nil.
    // Combo text goes into the wrapper's stored object first, recording the key as changed.
    static void setStringValueFromControl(CBEditControl& control, CBMusicCollectibleWrapper* wrapper,
                                          const QString& key, bool allowBlank);
    static void setWrapperStringValueFromComboBox(CBEditControl& control, CBMusicCollectibleWrapper* wrapper,
                                                  const QString& key, bool allowBlank, bool reset = true);
    // Multiple edit: the clear mark empties the key in every wrapper and in its stored object.
    static void setWrapperStringValueFromComboBox(CBEditControl& control,
                                                  const QList<CBMusicCollectibleWrapper*>& wrappers,
                                                  const QString& key, bool allowBlank);
    // Multiple edit for text fields and text views: the clear mark empties the key everywhere.
    static void setStringValueFromClearableTextField(CBEditControl& control,
                                                     const QList<CBMusicCollectibleWrapper*>& wrappers,
                                                     const QString& key, bool allowBlank);

protected:
    void windowDidLoad() override;

private:
    void buildMainPage(QWidget* page);
    void buildButtons(QWidget* bar);
    void sendToUdfTab(const QString& selector, const QVariantList& arguments = {});
    // The clearable controls' mode, every one in the panel.
    void setMultipleValueMode();
    void applyLevel(CBMusicCollectibleWrapper* wrapper, bool multiple);
    void loadFields(CBMusicCollectibleWrapper* wrapper);
    void emptyFields();
    void storeFields(CBMusicCollectibleWrapper* wrapper);
    void storeFieldsIntoAll();
    void closePanel();
    // The end of the row edit: its undo group is closed (`keep`) or undone.
    bool endEdit(bool keep);
    // Each row edit is an undo group of its own inside the album edit's.
    void beginUndoGroup();
    void endUndoGroup(bool keep);

    QList<CBMusicCollectibleWrapper*> m_currentWrappers;
    CBEditItemWithOutlets* m_editItem = nullptr;
    QString m_operation;
    bool m_itemPrepared = false;
    bool m_isGoingToEnd = false;
    // The undo manager's grouping level of the row edit's group; 0 while none is open.
    int m_undoGroupLevel = 0;
    QRect m_myFrame;
    std::shared_ptr<CBObject> m_udfTab;
    QTabWidget* m_tabs = nullptr;

public:
    // ---- Role lists, check lists, pick-list buttons (CBEditSubItemPanelWithOutletsLists.cpp) ----
    // Builds the role lists' tab ("tabPersons") and the check lists' tab ("tabGenres").
    void buildPersonPage(QWidget* page);
    void buildListPage(QWidget* page);
    // The panel's life cycle calls these at its steps.
    // Begin: the role lists (single edit), the musicians observation (one registration at any
    // time), genres and studios, the sorting, the editable tables' columns.
    void beginLists();
    // First step of the store.
    void stopObservingMusicians();
    // Multiple-edit store: a role table's clear mark removes that role from every wrapper.
    void storeListClears();
    // Commit: the role rows commit their edits.
    void commitListRows();
    // End: rows applied (multiple edit) and ended, lists emptied, editable columns removed.
    void endLists();

    // The role lists by number, in the order the lists are built: 0 artists, 1 composers,
    // 2 credits, 3 musicians, 4 choruses, 5 conductors, 6 orchestras, 7 compositions.
    static constexpr int kRoleLists = 8;
    // A new row over every edited item, ranked after the rows shown. The list's own add button
    // as sender also gives it the person typed in the list's combo box; an empty combo box adds
    // nothing (orchestras and choruses need no text).
    void addRole(int list, QObject* sender);
    // Deletes the selected rows' role objects; the rest are numbered 0, 1, 2 ... in shown order.
    void removeRole(int list);
    // The tag: 1 artists, 2 composers, 3 musicians, 4 credits, 5 compositions, 6 conductors,
    // 7 orchestras, 8 choruses; other tags do nothing.
    void moveRowUp(QObject* sender);
    void moveRowDown(QObject* sender);
    void moveRow(int tag, bool up);
    // A drop in one of the six editable tables renumbers its rows from 0; others are ignored.
    void reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row);
    // The entry field's text becomes a ticked row of the list (found or made).
    void addGenre();
    void addStudio();
    // The pick-list manager on the list the sender's tag names, at the value of the combo box
    // it follows (if any).
    void openEditLookup(QObject* sender);
    // The selected musician's instrument (its own, else its person's) is selected and given to
    // the row.
    void updateInstruments();
    // Edits the role cell of the selected credit (a new credit's, a moment after it was added).
    void editWithDelaySubEdit();
    bool movingOrAddingRow() const;
    CBArrayController* roleController(int list) const;
    CBArrayController* instrumentsArrayController() const;
    CBArrayController* genresArrayController() const;
    CBArrayController* studiosArrayController() const;
    // The rows of a role list, and of the check lists (the document's shared rows).
    const QList<std::shared_ptr<CBProxyItem>>& roleRows(int list) const;
    const QList<std::shared_ptr<CBObject>>& genresProxy() const;
    const QList<std::shared_ptr<CBObject>>& studiosProxy() const;

    // ---- Music and lyrics files, tag commands (CBEditSubItemPanelWithOutletsFiles.cpp) ----
    // Builds the files tab ("tabFiles"): musicFileField, bitrateField, fileSizeField,
    // lyricsFileField, lyricsView and their buttons.
    void buildFilesPage(QWidget* page);
    // Load (single edit): the two file fields accept dropped files and tell the panel.
    void prepareFileFields();
    // A file dropped on musicFileField or lyricsFileField; other controls are ignored.
    void performDragDropOperation(const QString& path, QObject* control);
    // The path shown with the file's bit rate ("%@ kbps", empty when unknown) and size ("%i bytes").
    void updateMusicFileField(const QString& path);
    // The path shown, then the lyrics read from it.
    void updateLyricsFileField(const QString& path);
    // The lyrics file's text replaces the lyrics view's, when the file reads as UTF-8.
    void refreshLyrics();
    // Actions; the sender's "tag" is 1 for the music file, 2 for the lyrics file.
    void browseForFile(QObject* sender);
    void createFile();
    void clearField(QObject* sender);
    void clearLyrics();
    void playFile();
    void editFile();
    // The tag commands, after a question: write the edited items' saved values into their music
    // files (and tell what was written), or read the files' tags into the items, after which the
    // panel's edit ends and begins again.
    void updateFilesFromDatabase();
    void updateDatabaseFromFiles();
    // "New lyrics file": the name proposed for a track titled `title` on an album titled `album`.
    static QString proposedLyricsFileName(const QString& album, const QString& title);

private:
    // ---- Role lists, check lists, pick-list buttons: members ----
    struct ListState;
    ListState& listState() const;
    // The album sheet and the wrappers edited, as the life cycle holds them.
    CBEditItemWithOutlets* listSheet() const;
    QList<CBMusicCollectibleWrapper*> listWrappers() const;
    void setRoleRows(int list, const QList<std::shared_ptr<CBProxyItem>>& rows);
    void sortRoleRows(int list);
    void addCheckListValue(bool genres);
    void observeMusicians();
    // Shared so the header needs no complete type.
    std::shared_ptr<ListState> m_listState;

    // ---- Music and lyrics files, tag commands: members ----
    // Hands the file fields' drops to performDragDropOperation; a child of the files tab.
    class CBPanelFileDrops* m_fileDrops = nullptr;
    // The tag commands are enabled while the audio-file work is installed.
    void updateTagCommands();
    // Empties the music file (1, with bit rate and size) or lyrics file (2) field and marks it.
    void clearFileField(int tag);
    // Asks, hands the edited items' stored objects to the audio-file work, tells; after reading
    // it ends and begins the edit again.
    bool runTagCommand(const QString& question, const QString& finished, bool writing);
};
