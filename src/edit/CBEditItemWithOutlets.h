#pragma once

// The album edit sheet: the album's own fields on the edit screen base. A window-modal dialog with
// tabs built in code; each widget's objectName is its outlet name. One album (single edit, with
// next and previous) or several at once (multiple edit, where every control starts neutral and
// only what the user touches is written).
//
// The class is large, so each part lives in a file of its own: the fields and the item edit here
// and in CBEditItemWithOutlets.cpp, the disc and track outline in CBEditItemWithOutletsOutline.cpp,
// the person tables in CBEditItemWithOutletsPersons.cpp, the check lists, ensembles and links in
// CBEditItemWithOutletsLists.cpp.

#include "edit/CBEditItemWithOutletsBase.h"
#include "edit/CBProxyItem.h"

#include <QHash>
#include <QList>

class CBArrayController;
class CBDiscWrapper;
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
    // The person tables' column records are the person tables' to make; until they are, the
    // sheet opens without them (debug line) rather than raising.
    void initPersonsTableTableColumnMetadata() override;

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

    // ---- Shared by the parts: the lists of proxy rows and their array controllers ----
    // Filled by the part that owns the list when an item edit begins; ended, applied (multiple
    // edit) and emptied by prepareItemForEndEdit in the order the sheet gives.
    CBProxyRows artistsProxy, composersProxy, musiciansProxy, creditsProxy;
    CBProxyRows compositionsProxy, conductorsProxy, orchestrasProxy, chorusesProxy;
    CBProxyRows onlineLinkProxy, localLinkProxy;
    // The check lists' rows are the document's shared pick-list rows.
    QList<std::shared_ptr<CBObject>> genresProxy, featuresProxy, studiosProxy, extrasProxy, soundsProxy, tagsProxy;
    // The shadow copy of the album's discs (single edit), pushed to the store at OK.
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

    // ---- Person tables (CBEditItemWithOutletsPersons.cpp) ----
    // Builds the person tables' tab ("tabPersons") into `page`.
    void buildPersonPage(QWidget* page);
    // Builds the person lists' proxy rows and fills the tables (in loadViewFromItem).
    void loadPersonTables();

    // ---- Check lists, ensembles and links (CBEditItemWithOutletsLists.cpp) ----
    // Builds the check lists and ensemble lists ("tabLists") and the links ("tabLinks").
    void buildListPage(QWidget* page);
    void buildLinkPage(QWidget* page);
    // Builds the lists' proxy rows and fills the tables (in loadViewFromItem).
    void loadLists();

protected:
    void windowDidLoad() override;

private:
    // ---- The sheet: members ----
    QTabWidget* m_tabView = nullptr;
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
    void setMultipleEditLook(bool multiple);
    void loadFields();
    void clearFields();
    void storeFields();
    void storeFieldsIntoAll();
    void removeClearedPersonLists(const QList<CBCollectible*>& albums);
    void addDefaultDiscIfNone();
    void endRowLists();

    // ---- Disc and track outline: members ----

    // ---- Person tables: members ----

    // ---- Check lists, ensembles and links: members ----

};
