#pragma once

// The batch update of stored albums from the online database: a small frameless progress window
// that runs one lookup per queued search, strictly one after another, merges each reply into
// its album (the search's updateCollectible), and at the end saves the collection once, reloads
// the main window's list and shows a summary alert. The document runs it as a modal window over
// the main window; the album edit screen runs it for the edited albums. Both reach it by class
// name and by selector. The searches start before the window is on screen, so every callback
// only sets properties, which the widgets follow once they exist. Main thread only.

#include "lookup/CBSearch.h"
#include "lookup/CBSearchResult.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <QString>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CBUpdateAutomatically : public CBWindowController, public CBSearchDelegate, public CBSearchResultProgressDelegate
{
    CB_OBJECT(CBUpdateAutomatically)

public:
    CBUpdateAutomatically();
    ~CBUpdateAutomatically() override;

    // ---- The queue ----
    // Appends a search the caller keeps alive until the window has gone, and counts it.
    void addToSearchQueue(CBObject* search);
    // Makes the search of a linked album (for its first disc) or disc, owned by the window, and
    // queues it; anything else is passed over with a debug line.
    void addSearchForCollectible(CBObject* collectible);
    // Starts the run; with nothing queued the run ends on a later turn, so the summary alert has
    // a window to sit on.
    void startSearching();
    // Stop: no new search starts; the running one still finishes and is merged.
    void cancel(CBObject* sender = nullptr);
    // The add window's connection test, as an alert sheet on this window.
    void testConnection(CBObject* sender = nullptr);
    // Shows the status line with the text.
    void setStatusMessage(const QString& text);
    // The update window never asks for more searches.
    bool addNextSearch() const { return false; }
    // The end of the run: one save, the main window's list reloaded, the summary alert.
    void saveAndClose();
    // The summary alert's end: the rest is dropped and the window committed.
    void alertDidEnd(int returnCode);

    // ---- CBSearchDelegate ----
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;

    // ---- CBSearchResultProgressDelegate (the merge's cover downloads) ----
    void didFinishDownloading(CBSearchResult* result) override;
    void setOneItemValue(const QString& text) override;
    void setOneItemProgress(double fraction) override;
    void updateProgress() override;

    // ---- Properties the widgets show ----
    bool showStatus() const { return m_showStatus; }
    void setShowStatus(bool show);
    bool showIndicator() const { return m_showIndicator; }
    void setShowIndicator(bool show);
    bool isSpinning() const { return m_isSpinning; }
    void setIsSpinning(bool spinning);
    QString statusValue() const { return m_statusValue; }
    void setStatusValue(const QString& text);
    double oneItemProgress() const { return m_oneItemProgress; }
    double allItemsProgress() const { return m_allItemsProgress; }
    void setAllItemsProgress(double fraction);
    QString oneItemValue() const { return m_oneItemValue; }
    QString allItemsValue() const { return m_allItemsValue; }
    void setAllItemsValue(const QString& text);

    // ---- The run ----
    // The searches still to run, in order (not owned unless made by addSearchForCollectible).
    const QList<CBSearch*>& searches() const { return m_searches; }
    // The search running, or run last.
    CBSearch* currentSearch() const { return m_currentSearch; }
    bool shouldStop() const { return m_shouldStop; }
    int totalSearches() const { return m_totalSearches; }
    int itemsProcessed() const { return m_itemsProcessed; }
    int itemsUpdated() const { return m_itemsUpdated; }
    // From startSearching until saveAndClose.
    bool isRunning() const { return m_running; }

    // ---- The summary's texts ----
    static QString retrievedText(int itemsProcessed);
    static QString summaryMessage(int itemsUpdated);
    static QString summaryInformativeText(int itemsUpdated);
    // The item line after a search ended with `returnCode` that ends the run; empty for a code
    // whose reply is merged.
    static QString failureTextForReturnCode(int returnCode);

    // ---- Outlets ----
    QLabel* statusLabel() const { return m_statusLabel; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* oneItemLabel() const { return m_oneItemLabel; }
    QProgressBar* oneItemBar() const { return m_oneItemBar; }
    QLabel* allItemsLabel() const { return m_allItemsLabel; }
    QProgressBar* allItemsBar() const { return m_allItemsBar; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* testConnectionButton() const { return m_testConnectionButton; }

protected:
    void windowDidLoad() override;
    // Escape stops the run as Stop does, instead of abandoning it half merged.
    void cancelWindow() override;
    void windowWillClose() override;

private:
    bool searchNext();
    void merge(CBSearch* search);
    void setOneItemText(const QString& text);
    // The widgets follow the properties.
    void showProperties();
    void saveAndReload();

    bool m_showStatus = false;
    bool m_showIndicator = false;
    bool m_isSpinning = false;
    QString m_statusValue;
    QList<CBSearch*> m_searches;
    // The searches made here (addSearchForCollectible), alive as long as the window.
    QList<std::shared_ptr<CBObject>> m_ownedSearches;
    CBSearch* m_currentSearch = nullptr;
    double m_oneItemProgress = 0.0;
    double m_allItemsProgress = 0.0;
    QString m_oneItemValue;
    QString m_allItemsValue;
    bool m_shouldStop = false;
    int m_totalSearches = 0;
    int m_itemsProcessed = 0;
    int m_itemsUpdated = 0;
    bool m_running = false;
    bool m_ended = false;

    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_oneItemLabel = nullptr;
    QProgressBar* m_oneItemBar = nullptr;
    QLabel* m_allItemsLabel = nullptr;
    QProgressBar* m_allItemsBar = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_testConnectionButton = nullptr;
    // Drops the delayed end of an empty run when the window goes first.
    std::unique_ptr<QObject> m_context;
};
