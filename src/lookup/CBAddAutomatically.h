#pragma once

// The generic add window: the status line, the scanner and phone-link status, the connection
// test, scanned codes coming in, the Add button, the sheet that edits a queued search's criteria,
// the adding queue it forwards to, and what a close saves. The product's window (music:
// CBAddAutomaticallyMusic) supplies its page, its search controller and its criteria. Every
// lookup the window starts has the window as its delegate; it shows the status and passes the
// callbacks on. Main thread only.

#include "lookup/CBAddController.h"
#include "lookup/CBSearch.h"
#include "lookup/CBSwitchableWindowController.h"

#include <QRect>
#include <QStringList>
#include <memory>
#include <optional>

class CBSearchTab;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

class CBAddAutomatically : public CBSwitchableWindowController, public CBSearchDelegate, public CBAddWindowHost
{
    CB_OBJECT(CBAddAutomatically)

public:
    CBAddAutomatically();
    ~CBAddAutomatically() override;

    // ---- The connection test ----
    // Whether the maker's web host resolves and accepts a connection within 10 s (the event loop
    // keeps running meanwhile): "Connection OK", "Testing connection failed" when the name does
    // not resolve, else the firewall text.
    static QString testConnectionResult();
    static QString connectionOKText();
    static QString connectionFailedText();
    static QString firewallText();
    // The action: a sheet for "Connection OK", else the connection alert, whose first button
    // opens the troubleshooting page.
    void testConnection(CBObject* sender = nullptr);
    // The same test and alerts on any window (another window's Test Connection button).
    static void runConnectionTest(QWidget* window);

    // ---- Status line ----
    bool showStatus() const { return m_showStatus; }
    void setShowStatus(bool show);
    bool showIndicator() const { return m_showIndicator; }
    void setShowIndicator(bool show);
    bool isSpinning() const { return m_isSpinning; }
    void setIsSpinning(bool spinning);
    QString statusValue() const { return m_statusValue; }
    void setStatusValue(const QString& text);
    // Shows the status line with this text.
    void setStatusMessage(const QString& text);
    // The status text after a search ended with `returnCode`.
    static QString statusTextForReturnCode(int returnCode);

    // CBSearchDelegate.
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;
    void searchDidUpdate(const QVariantMap& info) override;

    // ---- Scanner and phone link ----
    // "Scanner: TAV Pello active", "Scanner: %@ active" or "Scanner: none active".
    static QString scannerStatusText(int phoneLinkStatus, int scannerType, const QString& scannerName);
    void refreshScannerStatus();
    // The phone link's picture (its status 1, 3, 0 or 2; above 3 it stays), then the text.
    void updatePelloScannerIcons(int status);
    QString pelloIconName() const { return m_pelloIconName; }
    void pelloScannerChangeStatus(const QVariant& status);
    void findScanner(CBObject* sender = nullptr);
    void openTAVPello(CBObject* sender = nullptr);
    void activateWebcam(CBObject* sender = nullptr);

    // ---- Codes in ----
    // Spaces are removed from each code, then processBarcodes.
    void receiveBarcodes(const QStringList& codes);
    virtual void processBarcodes(const QStringList& codes);
    virtual void checkForScanning() {}

    // ---- The search controller and the adding queue ----
    // The tab shown: the product's search controller.
    virtual CBObject* getCurrentController() const;
    CBSearchTab* currentSearchTab() const;
    CBAddController* addController() const { return m_addController.get(); }
    void setAddController(std::unique_ptr<CBAddController> controller);
    void addToQueue(CBObject* result);
    void startAdding();
    QVariantList getSearchResults() const;
    virtual void removeAddedSearches() {}
    virtual void saveSearchQueue() {}
    virtual void restoreSearchQueue() {}
    virtual bool isQueueTab() const { return false; }
    // Whether the current controller's queue pane is shown; none for a tab without a queue.
    virtual std::optional<bool> queuePaneShown() const { return std::nullopt; }
    bool queuePaneHidden() const { return queuePaneShown() == std::optional<bool>(false); }

    // ---- The Add button ----
    void setTitleAddSelected(CBObject* result);
    // "Add Checked" when any result of the search (children included) is checked, else
    // "Add Selected".
    void updateAddSelectedButton(CBObject* search);
    bool isAddSelectedButtonEnabled() const;
    void resultsSelectionChanged();
    int nrCheckedResults() const;
    // The results outline's check boxes: toggles every selected row's result.
    virtual void itemChecked(CBObject* sender = nullptr);
    virtual void addSelected(CBObject*) {}

    // ---- The criteria sheet ----
    void editSearchCriteriaClicked(CBObject* sender = nullptr);
    void searchCriteriaUpdated(CBObject* sender = nullptr);
    void searchCriteriaUpdateCancelled(CBObject* sender = nullptr);
    virtual void fillSearchCriteriaPanelFrom(CBObject* search);
    virtual bool updateSearchCriteriaFor(CBObject* search);

    virtual void reportErrorToAtlas(CBObject*) {}
    virtual void reportMissingResults(CBObject*) {}
    virtual void startSearching(CBObject*) {}

    // ---- Frames ----
    // The saved form: x, y, width and height (top-left origin), the screen's four, and a
    // trailing space: 9 parts at single spaces.
    static QString frameString(const QRect& frame, const QRect& screen);
    // The frame of a saved form of exactly 9 parts; none otherwise.
    static std::optional<QRect> frameFromString(const QString& saved);
    static QString frameKey(const QString& name);
    void saveFrameUsingName(QWidget* widget, const QString& name) const;
    // Gives the view the saved frame of `name`, when there is one of the right form.
    void restoreViewSize(QWidget* view, const QString& name) const;

    // ---- Nib awakening, showing, closing ----
    // The window's awakening (its frame, the scanner text, the queue); loads the window when
    // called before that.
    void awakeFromNib();
    // Before each show: the phone link heard, then the page of selectedToolbarItemIndex.
    bool prepareItemForBeginEdit() override;
    void windowWillClose() override;
    void windowDidBecomeKey();

    // Outlets.
    QLabel* statusField = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QPushButton* scannerStatus = nullptr;
    QPushButton* addSelectedButton = nullptr;
    QPushButton* TAVPelloButton = nullptr;
    QPushButton* findScannerButton = nullptr;
    QPushButton* webcamButton = nullptr;
    QPushButton* testConnectionButton = nullptr;
    QPushButton* editCriteriaButton = nullptr;
    QDialog* criteriaPanel = nullptr;

    // CBAddWindowHost.
    QWidget* addWindowWidget() const override;
    CBDocument* addDocument() const override;
    CBObject* currentController() const override { return getCurrentController(); }
    void removeLastSearch(CBObject* search) override;
    bool addNextSearch() override { return false; }
    void closeAddWindow() override;

    // The troubleshooting page of the connection alert.
    static QString connectionProblemsPath();

protected:
    void windowDidLoad() override;
    // Product hooks of the awakening (after the base's), of windowDidLoad's end, and of the close
    // (after the base's).
    virtual void didAwakeFromNib() {}
    // The product's toolbar items and pages, made after the toolbar and before the status bar.
    virtual void buildPages() {}
    virtual void buildCriteriaPanel(QDialog* panel);
    virtual void didCloseWindow() {}
    // The bottom row: status line, scanner status, phone link, webcam, connection test, Add.
    QWidget* makeStatusBar(QWidget* parent);

private:
    void applyStatus();
    void showScannerText(int linkStatus);
    void endCriteriaSheet(int code);

    bool m_showStatus = false;
    bool m_showIndicator = false;
    bool m_isSpinning = false;
    QString m_statusValue;
    QString m_pelloIconName;
    bool m_awoken = false;
    bool m_criteriaSheetUp = false;
    bool m_observingPello = false;
    std::unique_ptr<CBAddController> m_addController;
};
