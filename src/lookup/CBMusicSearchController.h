#pragma once

// The music search tab of the add window, its current controller: it turns the four music
// criteria (barcode, a CD's table of contents with its disc ID, title and artist, catalogue
// number) into lookups of type 26, searched at once with the queue pane hidden or queued
// otherwise. On top of the queue it refuses duplicate queued searches, filters the results by
// format, completes artists from the collection, adds the ticked results as discs of one album,
// adds a row that stands for the CD itself after a CD lookup, and offers the missing-CD report.
//
// Registered by class name; the add window, the document and the results reach it by selector.
// Main thread only.

#include "lookup/CBSearchTabQueue.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBArrayController;
class CBAutocompleteComboBox;
class CBMissingCDPanel;
class CBSearchMusic;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CBMusicSearchController : public CBSearchTabQueue
{
    CB_OBJECT(CBMusicSearchController)

public:
    CBMusicSearchController();
    ~CBMusicSearchController() override;

    // ---- Widgets ----
    // The four criteria groups (byArtistTitleView, byBarcodeView, byCDIDView, byCatalogNrView;
    // the add window shows one at a time, the artist and title group until it says otherwise), the
    // search button and the format filter.
    QWidget* makeCriteriaView(QWidget* parent) override;
    QString expandedItemsAutosaveName() const override { return QStringLiteral("MusicSearch"); }
    QWidget* byArtistTitleView() const;
    QWidget* byBarcodeView() const;
    QWidget* byCDIDView() const;
    QWidget* byCatalogNrView() const;
    QLineEdit* titleField() const;
    CBAutocompleteComboBox* artistField() const;
    QLineEdit* hexIDField() const;
    QLineEdit* catNumberField() const;
    QPushButton* addAsMultiDiscButton() const;
    QComboBox* formatsButton() const;
    // The missing-CD panel, made on first use; its parent is the window the sheet runs on.
    CBMissingCDPanel* barcodeSubmissionPanel();
    QLabel* titleMessage();
    QLabel* submissionInstructions();
    QLineEdit* cdidSubmitTextField();
    // The window the panel runs on as a sheet (the add window's); the search view's window when
    // none is set.
    QWidget* mainWindow() const;
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    // The add window's barcode page item, handed as it is to its changeView: (nil: not connected).
    QVariant barcodeItem() const { return m_barcodeItem; }
    void setBarcodeItem(const QVariant& item) { m_barcodeItem = item; }
    // The artists the combo box offers, arranged by name.
    CBArrayController* artistArrayController() const { return m_artistArrayController.get(); }

    // ---- Lifecycle ----
    void awakeFromNib() override;
    void didSelectTab() override;
    // Empties the format filter, and nothing else.
    void addWindowWillClose() override;

    // ---- Searching ----
    // Cancels a running search or run; else searches the criteria at once (pane hidden) or queues
    // them (pane shown).
    void performSearch(CBObject* sender) override;
    // Queues one music search of type 26 unless a queued one matches by the duplicate rules;
    // empty texts stand for "none". Answers whether it was queued.
    bool addSearch(const QString& title, const QString& barcode, const QString& catNumber, const QString& artist,
                   const QString& hexID);
    // Switches the add window to its barcode page, then queues a barcode search.
    void addSearch(const QString& title, const QString& barcode) override;
    // The artist criterion; a name written with a comma ("Beatles, The") in reading order.
    QString getTheArtist() const;
    // A name with a comma in reading order: the second part, a space, the first; each part
    // trimmed at its ends only, parts after the second dropped. Any other text unchanged.
    static QString artistInReadingOrder(const QString& text);
    // Whether a queued search matches new criteria by one of the six duplicate rules.
    static bool isDuplicateSearch(const CBSearchMusic& queued, const QString& title, const QString& barcode,
                                  const QString& catNumber, const QString& artist, const QString& hexID);
    void searchDoubleClicked(CBObject* sender) override;

    // ---- The missing-CD report ----
    void openSubmissionWindowWithSearch(CBSearch* search) override;
    void submissionButtonClicked(CBObject* sender);
    void submissionCancelButtonClicked(CBObject* sender);
    void didEndSheet(int returnCode);
    // The panel's disc ID field is not empty.
    bool reportAtlasEnabled() const;
    // Whether the panel is up as a sheet.
    bool isSubmissionPanelUp() const { return m_panelUp; }

    // ---- Results ----
    // The results unchanged and, when the last result's search has a TOC, a row for the CD itself.
    Results addMoreResults(const Results& results) override;
    // Each checked result counts once.
    int getNumberChecked(CBSearchResult* result) const override;
    void validateAddMultiDiscButton();
    void searchDidFinish(const QVariantMap& info) override;
    void tableViewSelectionDidChange() override;

    // ---- The format filter ----
    void filterResultsWithFormat();
    void updateFilteredResults() override;
    void updateFormatFilter(QComboBox* popup);
    void updateFilterItems();
    void formatFilterItemAction(CBObject* sender);
    QString currentFormat() const { return m_currentFormat; }

    // ---- The artist combo box's data source ----
    // The collection's artists are read again (the add window shows a collection).
    void reloadArtists();
    int numberOfItemsInComboBox(QComboBox* box);
    QString comboBoxObjectValueForItemAtIndex(QComboBox* box, int index);
    // -1 when no name equals the text.
    int comboBoxIndexOfItemWithStringValue(QComboBox* box, const QString& text);
    // The first name in arranged order that starts with the typed text, ignoring case; empty when
    // none does, or for another box.
    QString comboBoxCompletedString(QComboBox* box, const QString& typed);

    void editSearchCriteriaClicked(CBObject* sender);

    // ---- Criteria ----
    QString musicTitle() const { return m_musicTitle; }
    void setMusicTitle(const QString& title);
    QString artist() const { return m_artist; }
    void setArtist(const QString& artist);
    QString hexID() const { return m_hexID; }
    // Also the panel's disc ID field, while it is up.
    void setHexID(const QString& hexID);
    QString TOC() const { return m_TOC; }
    void setTOC(const QString& toc) { m_TOC = toc; }
    QString catNumber() const { return m_catNumber; }
    void setCatNumber(const QString& catNumber);
    CBSearchMusic* submissionSearchMusic() const { return m_submissionSearchMusic; }
    void setSubmissionSearchMusic(CBSearchMusic* search) { m_submissionSearchMusic = search; }

protected:
    QList<CBItemModelColumn> queueColumns() const override;

private:
    // A new search of type 26 with the parameters, reporting to the add window.
    std::shared_ptr<CBSearchMusic> newMusicSearch(const QVariantMap& parameters) const;
    void fillArtistBox();
    // Inline completion as the user types in the artist box.
    void artistTextEdited(const QString& text);
    CBSearchMusic* lastSelectedQueuedSearch() const;

    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_byArtistTitleView;
    QPointer<QWidget> m_byBarcodeView;
    QPointer<QWidget> m_byCDIDView;
    QPointer<QWidget> m_byCatalogNrView;
    QPointer<QLineEdit> m_titleField;
    QPointer<CBAutocompleteComboBox> m_artistField;
    QPointer<QLineEdit> m_hexIDField;
    QPointer<QLineEdit> m_catNumberField;
    QPointer<QPushButton> m_addAsMultiDiscButton;
    QPointer<QComboBox> m_formatsButton;
    QPointer<CBMissingCDPanel> m_barcodeSubmissionPanel;
    QVariant m_barcodeItem;
    std::unique_ptr<CBArrayController> m_artistArrayController;
    // What the artist controller arranges when the collection filled it.
    std::vector<std::unique_ptr<CBObject>> m_artistNames;
    QString m_musicTitle;
    QString m_artist;
    QString m_hexID;
    QString m_TOC;
    QString m_catNumber;
    CBSearchMusic* m_submissionSearchMusic = nullptr;
    QString m_currentFormat;
    bool m_panelUp = false;
    bool m_fillingFields = false;
    // What the user just typed into the artist box, until its change is through.
    QString m_typedArtist;
};
