#pragma once

// The music add window: one page (searchView) with the four criteria groups (CD ID, artist and
// title, barcode, catalogue number) above the music search controller's queue, results and
// preview. The toolbar's items carry the tags 1 CD ID, 2 artist and title, 3 barcode, 4 catalogue
// number. It reads audio CDs (a disc coming into a drive stands for a volume being mounted) and
// reports a wrong disc. Made by class name ("CBAddAutomatically" and the product's name), so the
// document's add command and scanned codes open it. Main thread only.

#include "lookup/CBAddAutomatically.h"

#include <QStringList>
#include <memory>

class CBDiscWatcher;
class CBMusicSearchController;
class QLineEdit;

class CBAddAutomaticallyMusic : public CBAddAutomatically
{
    CB_OBJECT(CBAddAutomaticallyMusic)

public:
    CBAddAutomaticallyMusic();
    ~CBAddAutomaticallyMusic() override;

    // ---- Pages ----
    void changeView(QAction* sender) override;
    // Shows the criteria group of selectedToolbarItemIndex and clears the other criteria; an
    // index without a page becomes 2 (artist and title).
    void switchView();
    // The criteria and their fields emptied, as when the criteria tabs switch.
    void clearCriteria();
    void tabViewDidSelectTabViewItem();
    // Before each show: the criteria cleared and the first queued search selected.
    bool prepareItemForBeginEdit() override;

    // ---- The search controller ----
    CBObject* getCurrentController() const override;
    CBMusicSearchController* searchController() const { return m_searchController.get(); }
    void processBarcodes(const QStringList& codes) override;
    // Codes that came before the window was loaded.
    QStringList barcodeList() const { return m_barcodeList; }
    void removeLastSearch(CBObject* search) override;
    bool addNextSearch() override;
    void removeAddedSearches() override;
    void saveSearchQueue() override;
    void restoreSearchQueue() override;
    std::optional<bool> queuePaneShown() const override;
    void addSelected(CBObject* sender) override;
    void addAsMultiDisc(CBObject* sender = nullptr);
    void itemChecked(CBObject* sender = nullptr) override;
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;

    // ---- The criteria sheet ----
    void fillSearchCriteriaPanelFrom(CBObject* search) override;
    bool updateSearchCriteriaFor(CBObject* search) override;

    // ---- Wrong disc ----
    // Opens the report page for the selected result's disc; only while that result holds a
    // disc ID.
    void reportErrorToAtlas(CBObject* sender = nullptr) override;
    bool canReportWrongDisc() const;
    void updateReportButton();

    // ---- CD reading ----
    void checkForScanning() override;
    // A disc came into a drive, or left one (its device path).
    void didMountVolume(const QString& devicePath);
    void didUnmountVolume(const QString& devicePath);
    // Reads the table of contents of the disc at `path` (a drive or a disc image).
    void checkVolumePath(const QString& path);
    void didScanTOC();
    void scanCD(CBObject* sender = nullptr);
    void scanCDForCurrentSearch(CBObject* sender = nullptr);
    void ejectCD(CBObject* sender = nullptr);
    // The disc ID read last as eight lower-case hexadecimal digits; empty for none.
    QString hexID() const;
    bool scan() const { return true; }
    quint32 currentID() const { return m_currentID; }
    void setCurrentID(quint32 id);
    QString currentTOC() const { return m_currentTOC; }
    void setCurrentTOC(const QString& toc) { m_currentTOC = toc; }
    QString currentVolume() const { return m_currentVolume; }
    void setCurrentVolume(const QString& volume) { m_currentVolume = volume; }
    QString currentVolumePath() const { return m_currentVolumePath; }
    void setCurrentVolumePath(const QString& path) { m_currentVolumePath = path; }
    QString TOC() const { return m_TOC; }
    void setTOC(const QString& toc) { m_TOC = toc; }
    bool tocForSelectedSearch() const { return m_tocForSelectedSearch; }
    CBDiscWatcher& discWatcher() const { return *m_discWatcher; }

    // Outlets.
    QWidget* searchView = nullptr;
    QWidget* byArtistTitleView = nullptr;
    QWidget* byBarcodeView = nullptr;
    QWidget* byCDIDView = nullptr;
    QWidget* byCatalogNrView = nullptr;
    QLineEdit* titleTextField = nullptr;
    QLineEdit* artistTextField = nullptr;
    QLineEdit* barcodeTextField = nullptr;
    QLineEdit* catNumberTextField = nullptr;
    QLineEdit* hexCddbIDTextField = nullptr;
    QLineEdit* hexCddbIDField = nullptr;
    QPushButton* scanCDButton = nullptr;
    QPushButton* scanCDForCurrentSearchButton = nullptr;
    QPushButton* ejectCDButton = nullptr;
    QPushButton* reportErrorButton = nullptr;
    QPushButton* addAsMultiDiscButton = nullptr;

protected:
    void windowDidLoad() override;
    void didAwakeFromNib() override;
    void buildPages() override;
    void buildCriteriaPanel(QDialog* panel) override;
    void didCloseWindow() override;

private:
    enum class Criterion { Title, Artist, DiscID, TOC, Barcode, CatNumber };
    void clearCriterion(Criterion criterion);
    QWidget* makeSearchView(QWidget* parent);
    QPushButton* makeButton(QWidget* parent, const char* name, const QString& title, void (CBAddAutomaticallyMusic::*action)(CBObject*));

    std::unique_ptr<CBMusicSearchController> m_searchController;
    std::unique_ptr<CBDiscWatcher> m_discWatcher;
    QStringList m_barcodeList;
    QString m_titleInitialValue;
    QString m_artistInitialValue;
    QString m_barcodeInitialValue;
    QString m_catalogNrInitialValue;
    QString m_hexCddbIDInitialValue;
    quint32 m_currentID = 0;
    QString m_currentTOC;
    QString m_currentVolume;
    QString m_currentVolumePath;
    QString m_TOC;
    bool m_tocForSelectedSearch = false;
    bool m_observingSelection = false;
};
