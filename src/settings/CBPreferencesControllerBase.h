#pragma once

// The older form of the preferences window: a toolbar switches between whole pages, each laid out
// once, instead of pages built from row records. Nothing in the program opens it; it is kept as a
// component beside the row-built window (CBPreferences2Controller) and shares that window's word
// lists, capitalisation and phone-scanner views (CBPrefEmbeddedViews) and the same preference
// keys, so a setting reads the same in both. The music subclass CBPreferencesController picks the
// pages by tag and adds the display and file-name formats. Main thread only.

#include "lookup/CBSwitchableWindowController.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class CBAddUpdateWindowController;
class CBPrefEmbeddedViews;
class CBUserDefaults;
class QLineEdit;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class QWidget;

class CBPreferencesControllerBase : public CBSwitchableWindowController
{
    CB_OBJECT(CBPreferencesControllerBase)

public:
    // Fills sortedRegions from the user default kSearchPreferencesRegions.
    CBPreferencesControllerBase();
    // Tells the delegate (releasePreferences) that this window is gone.
    ~CBPreferencesControllerBase() override;

    static QString windowNibName() { return QStringLiteral("Preferences"); }
    // The region names of kSearchPreferencesRegions (a dictionary), sorted case-insensitively.
    static QStringList regionNames();

    // ---- Pages (made by windowDidLoad; each has its outlet name as objectName) ----
    QWidget* generalView = nullptr;
    QWidget* imagesView = nullptr;
    QWidget* sortTitleView = nullptr;
    QWidget* backupView = nullptr;
    // No software-update settings on this platform: a page with its title alone.
    QWidget* updateView = nullptr;
    QWidget* capitalizationView = nullptr;
    QWidget* searchView = nullptr;
    QWidget* loansView = nullptr;
    // The file-name formats editor; a subclass that has one sets it.
    QWidget* filenameParsingView = nullptr;

    // The two list tables and their inputs (from the embedded views).
    QLineEdit* sortTitleInput() const;
    QTableView* sortTitleTable() const;
    QLineEdit* capitalizationExceptionInput() const;
    QTableView* capitalizationTable() const;
    CBPrefEmbeddedViews* embeddedViews() const { return m_embeddedViews.get(); }

    QTabWidget* searchTabView() const { return m_searchTabView; }
    void setSearchTabView(QTabWidget* view) { m_searchTabView = view; }
    const QStringList& sortedRegions() const { return m_sortedRegions; }
    void setSortedRegions(const QStringList& regions) { m_sortedRegions = regions; }
    // Made on first use by openAddUpdateSettings.
    CBAddUpdateWindowController* addUpdateWindowController() const { return m_addUpdateWindowController.get(); }
    // The shared user defaults.
    CBUserDefaults& preferencesDictionary() const;

    // The default loan period: the open collection's kPreferencesLoansNrDays (what loans read),
    // the user default while no collection is open.
    int loansNrDays() const;
    void setLoansNrDays(int days);

    // ---- Actions ----
    bool addSortTitle();
    bool addCapitalizationException();
    // A folder panel as a sheet on this window; OK stores the chosen folder by the button's tag:
    // 1 kPreferencesUserTemplateFolder, 2 kPreferencesSaveImageFolder; other tags store nothing.
    void browseForFolder(int tag);
    // Every item of the open collection recomputes its transient values.
    void sendNotificationReloadTransients();
    void openTAVPelloSettings();
    // The add and update settings dialog, with both of its parts, on the main window.
    void openAddUpdateSettings();
    // The add window's connection test with its alerts on this window.
    void testConnection();

protected:
    // The toolbar and the content box (the switchable base), then the pages and the toolbar
    // items; then awakeFromNib.
    void windowDidLoad() override;
    // Fills the list tables; a subclass calls the base first.
    virtual void awakeFromNib();
    // Adds the toolbar items; the base adds those of its own pages.
    virtual void addToolbarItems();

    // Page helpers: a page with a vertical layout, its controls bound to user defaults.
    static QWidget* makePage(const QString& objectName, QVBoxLayout** layout);
    static void addCheckBox(QVBoxLayout* layout, const QString& title, const QString& key);
    // A radio group storing the 1-based tag of its choice under `key`.
    static void addRadioGroup(QVBoxLayout* layout, const QString& title, const QStringList& options,
                              const QString& key);

private:
    void makePages();
    QWidget* makeFolderRow(const QString& title, const QString& key, int tag);

    std::unique_ptr<CBPrefEmbeddedViews> m_embeddedViews;
    QPointer<QTabWidget> m_searchTabView;
    QStringList m_sortedRegions;
    std::unique_ptr<CBAddUpdateWindowController> m_addUpdateWindowController;
};
