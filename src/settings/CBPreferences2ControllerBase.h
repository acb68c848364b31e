#pragma once

// The preferences window: an outline of pages on the left and, on the right, the controls of the
// selected page. The controls are not laid out once: each page is built afresh from row records
// (_CBPrefMetadata) whenever it is shown, and every control is bound either to a user default
// ("kPref..." and "kSearchPref..." keys, written the moment the control changes) or to a key of
// this controller (the Index numbering and the loan period, which live in the open collection's
// preferences). A few pages embed a view of their own (the word lists, capitalisation, the phone
// scanner; a subclass adds its own, such as the file-name formats).
//
// The music window CBPreferences2Controller subclasses this: addAdditionalMetadata appends its
// pages, buildScreen lays out its rows after the base rows, continuing controlHeight, and
// embeddedViewNamed answers its embedded views. The application delegate and the edit screens
// create the window by class name, call one entry point (showOnlineSearch, ...) and run it
// modally. Main thread only.

#include "settings/CBPrefMetadata.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class CBAddUpdateWindowController;
class CBPrefItem;
class CBPrefView;
class CBUserDefaults;
class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class QTimer;
class QTreeView;

class CBPreferences2ControllerBase : public CBWindowController
{
    CB_OBJECT(CBPreferences2ControllerBase)

public:
    using Items = QList<std::shared_ptr<CBPrefItem>>;

    // Fills sortedRegions from the user default kSearchPreferencesRegions.
    CBPreferences2ControllerBase();
    // Tells the delegate (releasePreferences) that this window is gone.
    ~CBPreferences2ControllerBase() override;

    static QString windowNibName() { return QStringLiteral("Preferences2"); }

    // The page labels of the entry points; the online-search page names the collectible.
    static QString onlineSearchLabel(const QString& collectibleName);
    static QString autoCapitalizationLabel() { return QStringLiteral("Auto Capitalization"); }
    static QString recognizedArticlesLabel() { return QStringLiteral("Recognized Articles"); }
    static QString foldersLabel() { return QStringLiteral("Folders"); }
    // The collectible name of the running product ("Album" for music; "Item" without a delegate).
    static QString collectibleName();

    // ---- Entry points: each selects its page, replacing the selection ----
    void showOnlineSearch();
    void showAutoCapitalization();
    void showRecognizedArticles();
    void showFolders();
    // Selects the outline row of `item` (a page of this window); false when it has no row.
    bool selectItem(const CBPrefItem* item);
    // Selects the first page with that label; false when there is none.
    bool selectPageWithLabel(const QString& label);

    // ---- Hooks for subclasses ----
    // Appends pages to allItems() while the outline is built; the base adds none.
    virtual void addAdditionalMetadata();
    // Builds the current page: clears the page area, sets controlHeight to 3 and places the base
    // rows of the page. A subclass calls this first, then places its own rows the same way.
    virtual void buildScreen();
    // The embedded view a type-5 row names ("sortTitleView", ...); null when there is none.
    virtual QWidget* embeddedViewNamed(const QString& name);

    // ---- Building blocks ----
    // Places one row's control at top `y` in the page area (or the open group box) and answers
    // how far the next row goes down.
    int createControlWithMetadata(const _CBPrefMetadata& row, int y);
    // Binds `control`'s binding named `binding` ("value", "selectedTag", "selectedValue") to
    // `keyPath`: user defaults for keys beginning "kPref" or "kSearchPref", else this controller;
    // written on every change, through the negate-boolean transformer when `negate` is set.
    void bindControl(QWidget* control, const QString& binding, const QString& keyPath, bool negate);
    void bindControlValue(QWidget* control, const QString& keyPath, bool negate);
    void bindControlSelectedTag(QWidget* control, const QString& keyPath, bool negate);
    void bindControlSelectedValue(QWidget* control, const QString& keyPath, bool negate);
    // Whether a key path is stored straight in the user defaults.
    static bool isUserDefaultsKeyPath(const QString& keyPath);

    // The rows every product shares, in page order.
    static QList<_CBPrefMetadata> baseRows(const QString& collectibleName);
    // The shipped row table's loan period key; the row itself binds loansNrDays (see below).
    static QString loanPeriodKey() { return QStringLiteral("loansNrDays"); }

    // ---- Outline ----
    // Top-level pages, by ID ascending.
    const Items& dataSource() const { return m_dataSource; }
    // Every page while the outline is being built (addAdditionalMetadata appends here); empty
    // afterwards.
    Items& allItems() { return m_allItems; }
    // The page whose ID is `idNumber`, anywhere in the outline; null for none.
    CBPrefItem* itemWithID(const QString& idNumber) const;
    // Expands `index` with all its children.
    void doubleClick(const QModelIndex& index);

    // ---- Page state ----
    const QString& currentScreen() const { return m_currentScreen; }
    void setCurrentScreen(const QString& idNumber) { m_currentScreen = idNumber; }
    int controlHeight() const { return m_controlHeight; }
    void setControlHeight(int height) { m_controlHeight = height; }
    QGroupBox* currentBoxToAddStuff() const;
    // Whether a rebuild of the page is scheduled (0.01 s after a selection change); flush runs it
    // now.
    bool rebuildPending() const;
    void flushPendingRebuild();

    // ---- Outlets ----
    QTreeView* prefMenu() const;
    CBPrefView* screen() const;
    QLabel* screenLabel() const;
    QWidget* sortTitleView() const;
    QWidget* capitalizationView() const;
    // No software-update settings on this platform: a note that says why.
    QWidget* updateView() const;
    QWidget* pelloView() const;
    QLineEdit* sortTitleInput() const;
    QTableView* sortTitleTable() const;
    QLineEdit* capitalizationExceptionInput() const;
    QTableView* capitalizationTable() const;
    // The capitalisation view's two check boxes, whose titles the product sets; null without the
    // view.
    QAbstractButton* autoCapAutoLabel() const;
    QAbstractButton* autoCapTypeLabel() const;
    CBPrefItem* onlineSearchItem() const { return m_onlineSearchItem.get(); }
    CBPrefItem* autoCapitalizationItem() const { return m_autoCapitalizationItem.get(); }
    CBPrefItem* recognizedArticlesItem() const { return m_recognizedArticlesItem.get(); }
    CBPrefItem* foldersItem() const { return m_foldersItem.get(); }
    const QStringList& sortedRegions() const { return m_sortedRegions; }
    CBAddUpdateWindowController* addUpdateWindowController() const { return m_addUpdateWindowController.get(); }

    // ---- Keys of the controller (rows bound to them) ----
    // The open collection's Index numbering, through the application delegate.
    bool autoIncrementIndexNumber() const;
    void setAutoIncrementIndexNumber(bool on);
    int currentIndexNumber() const;
    void setCurrentIndexNumber(int number);
    // The open collection's default loan period (kPreferencesLoansNrDays of the collection, which
    // is what loans read); the user default while no collection is open.
    int loansNrDays() const;
    void setLoansNrDays(int days);
    // The shared user defaults.
    CBUserDefaults& preferencesDictionary() const;

    // ---- Actions ----
    void addSortTitle();
    void addCapitalizationException();
    // A folder row's Browse button: a folder panel as a sheet; OK stores the chosen folder under
    // the button's metadata value, Cancel changes nothing.
    void browseForFile(QObject* sender);
    // The same for a button of an embedded view, keyed by its tag: 1 the user templates folder,
    // 2 the image folder; other tags store nothing.
    void browseForFolder(int tag);
    // The phone-scanner settings; does nothing (debug line) while that window is absent.
    void openTAVPelloSettings();
    static bool canOpenTAVPelloSettings();
    // The add and update settings dialog, with both of its parts.
    void openAddUpdateSettings();
    // Every item of the open collection recomputes its transient values.
    void sendNotificationReloadTransients();

    // Before the modal run: the embedded views show the lists and the scanner button as they are.
    bool prepareItemForBeginEdit() override;

protected:
    void windowDidLoad() override;
    // Builds the outline (after the widgets exist, from windowDidLoad); a subclass calls the base
    // first, then finishes its own outlets (the capitalisation check box titles).
    virtual void awakeFromNib();
    // Sends a row's action to this controller with the control as sender.
    void sendRowAction(const QString& actionName, QObject* sender);

private:
    void buildOutline();
    void fillOutlineModel();
    void outlineSelectionChanged();
    void scheduleRebuild();
    void placeInPageOrBox(const _CBPrefMetadata& row, QWidget* label, QWidget* control);
    void addToOpenBox(QWidget* label, QWidget* control);
    void storeChosenFolder(const QString& key, const QStringList& paths);
    void setEmbeddedViews();

    Items m_dataSource;
    Items m_allItems;
    QString m_currentScreen;
    int m_controlHeight = 3;
    QPointer<QTreeView> m_prefMenu;
    QPointer<CBPrefView> m_screen;
    QPointer<QLabel> m_screenLabel;
    QPointer<QGroupBox> m_currentBoxToAddStuff;
    QStandardItemModel* m_outlineModel = nullptr;
    QPointer<QTimer> m_rebuildTimer;
    QPointer<QWidget> m_sortTitleView;
    QPointer<QWidget> m_capitalizationView;
    QPointer<QWidget> m_updateView;
    QPointer<QWidget> m_pelloView;
    QPointer<QLineEdit> m_sortTitleInput;
    QPointer<QTableView> m_sortTitleTable;
    QPointer<QLineEdit> m_capitalizationExceptionInput;
    QPointer<QTableView> m_capitalizationTable;
    QPointer<QAbstractButton> m_autoCapAutoLabel;
    QPointer<QAbstractButton> m_autoCapTypeLabel;
    std::shared_ptr<CBPrefItem> m_onlineSearchItem;
    std::shared_ptr<CBPrefItem> m_autoCapitalizationItem;
    std::shared_ptr<CBPrefItem> m_recognizedArticlesItem;
    std::shared_ptr<CBPrefItem> m_foldersItem;
    QStringList m_sortedRegions;
    std::unique_ptr<CBAddUpdateWindowController> m_addUpdateWindowController;
    // The word-list and scanner components of the embedded views, owned here.
    struct Components;
    std::unique_ptr<Components> m_components;
};
