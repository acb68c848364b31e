#pragma once

// The views that both preferences windows embed as whole pages rather than build from rows: the
// recognised articles (sortTitleView), the capitalisation settings (capitalizationView) and the
// phone-scanner page (pelloView), and the software-update page (updateView), which only says why
// there is nothing to set: on Linux the package manager that installed the program updates it, so
// the program has no updater of its own. One set per window; each window places them by name and
// sends its addSortTitle:, addCapitalizationException: and openTAVPelloSettings: here.
//
// The views belong to this object, not to the page they are shown on: a window that clears its
// page area takes them out (setParent) and must not delete them. Each view has a fixed size of
// its own, as a page places it at its size. Main thread only.

#include <QPointer>
#include <QString>

class CBDocument;
class CBPrefWordList;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

class CBPrefEmbeddedViews
{
public:
    // Table tags, part of each table's drag type.
    static constexpr int kSortTitleTableTag = 1;
    static constexpr int kCapitalizationTableTag = 2;
    // The views are made at once, hidden and without a parent.
    CBPrefEmbeddedViews();
    ~CBPrefEmbeddedViews();
    CBPrefEmbeddedViews(const CBPrefEmbeddedViews&) = delete;
    CBPrefEmbeddedViews& operator=(const CBPrefEmbeddedViews&) = delete;

    // "sortTitleView", "capitalizationView", "updateView" or "pelloView"; null for any other name.
    QWidget* viewNamed(const QString& name) const;

    // ---- The recognised articles: kPreferencesTitleSort ----
    QWidget* sortTitleView() const;
    CBPrefWordList* sortTitleList() const { return m_sortTitleList; }
    QLineEdit* sortTitleInput() const;
    QTableView* sortTitleTable() const;

    // ---- Capitalisation ----
    // Check boxes bound to kPreferencesAutoCapAdding and kPreferencesAutoCapTyping (the product
    // sets their titles), the method pop-up bound to kPreferencesCapitalizationMethod by tag (the
    // methods 1 to 6), and the exception words of kPreferencesCapitalizationExceptions.
    QWidget* capitalizationView() const;
    QCheckBox* autoCapAutoLabel() const { return m_autoCapAutoLabel; }
    QCheckBox* autoCapTypeLabel() const { return m_autoCapTypeLabel; }
    QComboBox* capitalizationMethodPopUp() const { return m_capitalizationMethod; }
    CBPrefWordList* capitalizationList() const { return m_capitalizationList; }
    QLineEdit* capitalizationExceptionInput() const;
    QTableView* capitalizationTable() const;

    // ---- Software updates: a note, nothing to set ----
    QWidget* updateView() const;
    static QString softwareUpdateNote();

    // ---- The phone scanner ----
    // A button for openTAVPelloSettings:, disabled while the settings window cannot be made.
    QWidget* pelloView() const;
    QPushButton* pelloSettingsButton() const { return m_pelloButton; }

    // The actions the windows forward. addSortTitle and addCapitalizationException answer whether
    // a word was added.
    bool addSortTitle();
    bool addCapitalizationException();
    // Opens the phone-scanner settings modally through the modal factory, on the document (the
    // open collection's when none); a debug line and nothing else while the window is absent.
    void openTAVPelloSettings();

    // The document both tables name in their drag type, and the phone-scanner window gets.
    void setDocument(CBDocument* document);
    CBDocument* document() const { return m_document; }

    // Fills the tables and the button state again (a window does this before it shows).
    void reload();

    // The capitalisation values, in order of tag, as the pop-up offers them.
    static QStringList capitalizationMethodTitles();

private:
    QPointer<QWidget> m_sortTitleView;
    CBPrefWordList* m_sortTitleList = nullptr;
    QPointer<QWidget> m_capitalizationView;
    QCheckBox* m_autoCapAutoLabel = nullptr;
    QCheckBox* m_autoCapTypeLabel = nullptr;
    QComboBox* m_capitalizationMethod = nullptr;
    CBPrefWordList* m_capitalizationList = nullptr;
    QPointer<QWidget> m_updateView;
    QPointer<QWidget> m_pelloView;
    QPushButton* m_pelloButton = nullptr;
    CBDocument* m_document = nullptr;
};
