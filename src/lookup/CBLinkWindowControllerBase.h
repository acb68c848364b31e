#pragma once

// The link window's generic part: the queue of searches (one per disc without an online ID), the
// run through them, each search's matches with a preview of the local item and of the ticked match,
// and the linking loop that writes the ticked match's IDs and, with link and update, fetches the
// match's details and loads them into the item one search after another (the update chain).
//
// The product's subclass supplies the columns, the criteria sheet's fields, the column sort and
// the link step itself; here those raise "AbstractMethod". The window runs modally over the main
// window. It does not own the searches: the document keeps them while the window runs. Main thread
// only.

#include "lookup/CBResultPreview.h"
#include "lookup/CBSearch.h"
#include "lookup/CBSearchResult.h"
#include "shell/CBURLDownload.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CBLinkLabel;
class CBOutlineView;
class CBTemplateSubItem;
class CBWebView;
class QAbstractItemView;
class QDialog;
class QItemSelection;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;

class CBLinkWindowControllerBase : public CBWindowController,
                                   public CBSearchDelegate,
                                   public CBSearchResultProgressDelegate,
                                   public CBURLDownloadDelegate
{
    CB_OBJECT(CBLinkWindowControllerBase)

public:
    CBLinkWindowControllerBase();
    ~CBLinkWindowControllerBase() override;

    // ---- Entry (the document) ----
    // Appends a search to the queue; anything that is no search is passed over (debug line).
    void addToSearchQueue(CBObject* search);
    void setShouldLinkAndUpdate(bool linkAndUpdate) { m_shouldLinkAndUpdate = linkAndUpdate; }
    bool shouldLinkAndUpdate() const { return m_shouldLinkAndUpdate; }
    void autoSelectSearch();
    // Closes the window as committed when the queue and the update chain are empty; otherwise
    // selects the search at the index (clamped), shows it and starts it when it was not searched.
    void autoSelectSearchWithStartIndex(int index);

    // ---- Actions ----
    void searchAll(CBObject* sender);
    void searchSelected(CBObject* sender);
    void stopAction(CBObject* sender);
    void skipSelected(CBObject* sender);
    void removeSelected(CBObject* sender);
    void resetSelected(CBObject* sender);
    void selectAll(CBObject* sender);
    void linkSelected(CBObject* sender);
    void linkAll(CBObject* sender);
    void editSearchCriteriaClicked(CBObject* sender);
    void searchCriteriaUpdated(CBObject* sender);
    void searchCriteriaUpdateCancelled(CBObject* sender);
    void cancel(CBObject* sender);
    // A click and a double click on a queue row.
    void searchClicked(int row);
    void searchDoubleClicked(int row);
    // A click and a double click in the result list (-1: not on a row).
    void resultClicked(int row);
    void resultDoubleClicked(int row);
    // The check box of a result row (-1: outside any row).
    void resultItemChecked(int row);
    // A template chosen from a preview's menu: both previews redraw; the other two redraw one.
    void didSelectTemplate(CBTemplateSubItem* variant);
    void didSelectSearchTemplate(CBTemplateSubItem* variant);
    void didSelectResultTemplate(CBTemplateSubItem* variant);
    void showImagePopup(const QString& path);
    void reportErrorToAtlas(CBObject*) {}
    void reportMissingResults(CBObject*) {}
    // Menu validation by action: linking the selection needs results.
    bool validateMenuItemAction(const QString& action) const;

    // ---- Lookup callbacks ----
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;
    void didFinishDownloading(CBSearchResult*) override {}
    void setOneItemValue(const QString& text) override { setStatusValue(text); }
    void setOneItemProgress(double) override {}

    // ---- The two tables ----
    int numberOfSearchRows() const { return int(m_searches.size()); }
    QVariant searchValue(const QString& column, int row) const;
    // Rows of the result list: none without a selected search, one message row for a search
    // without results, else one per result.
    int numberOfResultRows() const;
    QVariant resultValue(const QString& column, int row) const;
    // Whether the row says why there is no match (the empty list's row, a failed search's row).
    bool isMessageRow(int row) const;
    // Whether the row shows an enabled check box.
    bool resultRowShowsCheckBox(int row) const;
    // The result of a row (null for the row that says why the list is empty; a failed search's
    // message row is a result, though no match).
    CBSearchResult* resultAtRow(int row) const;
    // A selection made by the person in either table.
    void selectionDidChange(QAbstractItemView* view);
    virtual void tableViewDidClickTableColumn(const QString& identifier);

    // ---- Previews ----
    // A click on a link in one of the previews.
    void decideNavigation(bool inSearchPreview, const QString& link, const QString& image);
    void showSelectedResultPreview(bool fetch);
    // The previews' context menu: the catalogue's templates of type "view", the chosen one marked.
    QMenu* templateMenu(QWidget* parent);
    // The pages last shown (also without the panes): the local item's details document and the
    // match's page.
    const QString& lastSearchPreview() const { return m_lastSearchPreview; }
    const std::optional<CBPreviewPage>& lastResultPreview() const { return m_lastResultPreview; }

    // The preview cover download.
    QString downloadDestination(CBURLDownload* download, const QString& suggestedFilename) override;
    void downloadDidFinish(CBURLDownload* download) override;
    void downloadDidFail(CBURLDownload* download, const QString& error) override;

    // ---- What the product supplies ----
    virtual bool linkSearch(CBSearch* search);
    virtual QString titleForSearchResult(CBSearchResult* result) const;
    virtual void fillSearchCriteriaPanelFrom(CBSearch* search);
    virtual bool updateSearchCriteriaFor(CBSearch* search);
    virtual CBSearchResult* getParentResult(CBSearchResult* result) const { return result; }
    // Loads the details the result holds into what the search links (link and update).
    virtual void updateLinkedItem(CBSearch* search, CBSearchResult* holder);
    virtual QString addNoResultsPreviewText(CBSearch*) const { return QString(); }
    virtual void selectionDidChange() {}
    virtual void refreshTemplates() {}
    virtual void reloadOutlineviewForItem(CBSearchResult*, bool) {}
    virtual QString windowNibName() const { return QStringLiteral("Link"); }
    // The columns by identifier, with their titles.
    virtual QStringList searchColumnIdentifiers() const { return {}; }
    virtual QStringList searchColumnTitles() const { return {}; }
    virtual QStringList resultColumnIdentifiers() const { return {}; }
    virtual QStringList resultColumnTitles() const { return {}; }
    // The column of the result list whose message row says why there is nothing.
    virtual QString messageColumnIdentifier() const { return QString(); }
    // Builds the criteria sheet's fields into the sheet (the base adds none).
    virtual void buildCriteriaPanel(QDialog*) {}

    // ---- The work, step by step ----
    void enableButtons();
    void loadSearchResultsFromSelectedSearch();
    void deselectAllSearchResults();
    void autoSelectSearchResult();
    void showSearchPreviewForItem(CBSearch* search);
    void showPreviewForItem(CBSearchResult* result);
    // A result holding one message: check box hidden, loaded, the text of the code under the key.
    std::shared_ptr<CBSearchResult> createNewMessageSearchResult(int returnCode, const QString& messageKey) const;
    static QString messageForReturnCode(int returnCode);
    // The status line at the end of a details lookup: "Details retrieved", or why it failed.
    static QString detailsStatus(int returnCode);
    void searchNextUnsearched();
    void searchNextUnsearchedForUpdate();
    void startSearchFor(CBSearch* search);
    void removeFromSearchQueue(CBSearch* search);
    void updateLinkedSearch(CBSearch* search, CBSearchResult* result);
    void linkSearches();
    // A result that can be ticked and linked: no message row (a failed search's, or "No match found").
    static bool isMatch(const CBSearchResult* result);
    // A search with a ticked match, or a ticked match below one of its results.
    static bool isSearchLinkable(const CBSearch* search);
    // The first linkable search of the working set that the running link loop has not tried yet.
    CBSearch* firstLinkableSearch();
    static QString statusColumnStringForSearch(const CBSearch* search);
    // The results of a search, in its order.
    static QList<CBSearchResult*> resultsOf(const CBSearch* search);

    // ---- State ----
    const QList<CBSearch*>& searches() const { return m_searches; }
    const QList<CBSearch*>& selectedSearches() const { return m_selectedSearches; }
    void setSelectedSearches(const QList<CBSearch*>& searches) { m_selectedSearches = searches; }
    const QList<CBSearch*>& searchesForUpdate() const { return m_searchesForUpdate; }
    const QList<CBSearchResult*>& searchResults() const { return m_searchResults; }
    void setSearchResults(const QList<CBSearchResult*>& results) { m_searchResults = results; }
    CBSearch* selectedSearch() const { return m_selectedSearch; }
    void setSelectedSearch(CBSearch* search) { m_selectedSearch = search; }
    CBSearchResult* selectedSearchResult() const { return m_selectedSearchResult; }
    void setSelectedSearchResult(CBSearchResult* result) { m_selectedSearchResult = result; }
    CBSearch* selectedSearchForUpdate() const { return m_selectedSearchForUpdate; }
    CBSearchResult* selectedSearchResultForUpdate() const { return m_selectedSearchResultForUpdate; }
    // The details search lives in its result, which a reset of the result's search frees.
    CBSearch* theSearch() const { return m_theSearchLifetime.expired() ? nullptr : m_theSearch; }
    void setTheSearch(CBSearch* search);
    bool shouldStop() const { return m_shouldStop; }
    bool searching() const { return m_searching; }
    bool isSearching() const { return m_isSearching; }
    bool isDownloadingCover() const { return m_isDownloadingCover; }
    bool windowJustOpened() const { return m_windowJustOpened; }
    bool showStatus() const { return m_showStatus; }
    // Whether the window was ended (committed or cancelled) by its own work.
    bool windowClosed() const { return m_closed; }
    bool isSpinning() const { return m_isSpinning; }
    QString statusValue() const { return m_statusValue; }
    void setStatusValue(const QString& text);
    // Busy: a lookup, a run, a cover download or the update chain is under way.
    bool isBusy() const;

    // ---- Outlets ----
    QTableView* searchTableView = nullptr;
    CBWebView* searchWebView = nullptr;
    CBOutlineView* resultTableView = nullptr;
    CBWebView* resultWebView = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* searchAllButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* skipButton = nullptr;
    QPushButton* linkButton = nullptr;
    QPushButton* linkAllButton = nullptr;
    QPushButton* criteriaButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QDialog* criteriaPanel = nullptr;
    CBLinkLabel* corePreviewButton = nullptr;
    CBLinkLabel* coreMissingSearchButton = nullptr;
    QSplitter* mainSplitter = nullptr;
    QSplitter* localIssueSplitter = nullptr;
    QSplitter* onlineIssueSplitter = nullptr;
    QLabel* statusLine = nullptr;
    QProgressBar* progressIndicator = nullptr;

protected:
    void windowDidLoad() override;
    // Saves the collection; a failure is logged and the work goes on.
    void saveContext();
    // Redraws both tables (the queue keeps its selection).
    void reloadSearchTable();
    void reloadResultTable();
    void selectSearchRow(int row);
    void applyStatus();
    void updateLinkLabels();
    QList<CBSearch*> searchesOfSelectedRows() const;
    // The result whose details the update loads: the owner when it holds them, else the child
    // that does; none when neither holds the album.
    static CBSearchResult* resultHoldingDetails(CBSearchResult* owner, CBSearchResult* child);
    void fetchDetailsForUpdate(CBSearch* search, CBSearchResult* result);
    void finishUpdateLookup(CBSearch* lookup, int returnCode);

private:
    struct Models;
    struct PreviewHooks;

    void setBusyStatus(bool shown, const QString& text = QString());
    bool chooseTemplate(CBTemplateSubItem* variant);
    void offerTemplateMenu(CBWebView* view);
    bool addFilesScreenIsOpen() const;
    void forget(CBSearch* search);
    // Lets go of every search and result that points back at the window.
    void detachFromSearches();

    QList<CBSearch*> m_searches;
    QList<CBSearch*> m_selectedSearches;
    QList<CBSearch*> m_searchesForUpdate;
    // Every search the window was given, to let go of them at the end.
    QList<CBSearch*> m_allSearches;
    QList<CBSearchResult*> m_searchResults;
    CBSearch* m_selectedSearch = nullptr;
    CBSearchResult* m_selectedSearchResult = nullptr;
    CBSearch* m_selectedSearchForUpdate = nullptr;
    CBSearchResult* m_selectedSearchResultForUpdate = nullptr;
    CBSearch* m_theSearch = nullptr;
    std::weak_ptr<const void> m_theSearchLifetime;
    // The searches the link loop under way has taken: each is taken once.
    QSet<CBSearch*> m_triedInLinkLoop;
    bool m_shouldLinkAndUpdate = false;
    bool m_shouldStop = false;
    bool m_searching = false;
    bool m_isSearching = false;
    bool m_isDownloadingCover = false;
    bool m_windowJustOpened = false;
    bool m_showStatus = false;
    bool m_showIndicator = false;
    bool m_isSpinning = false;
    bool m_selectingByCode = false;
    bool m_closed = false;
    QString m_statusValue;
    QString m_lastSearchPreview;
    std::optional<CBPreviewPage> m_lastResultPreview;
    std::unique_ptr<CBURLDownload> m_coverDownload;
    std::unique_ptr<Models> m_models;
    std::unique_ptr<PreviewHooks> m_searchHooks;
    std::unique_ptr<PreviewHooks> m_resultHooks;
};
