#pragma once

// The search tab with a queue of lookups: the upper pane of its split view lists the queued
// searches, the lower pane shows the results of the selected one. Searches are queued by scanned
// barcodes and by the criteria, run one after another on request (Search All, Search Selected, a
// double click), and the user ticks the results to add. With the queue pane hidden the tab works
// in single mode: one search at once, its results shown directly. The queue is kept from one run
// of the program to the next in a keyed archive in the support folder.
//
// The tab is generic; the music subclass supplies the operations that know the criteria
// (addSearch, performSearch, searchDoubleClicked, openSubmissionWindowWithSearch). Main thread
// only: search callbacks, table and split-view callbacks and the actions all arrive there.

#include "lookup/CBSearchTab.h"
#include "network/CBURLConnection.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBArrayController;
class CBArrayItemModel;
class CBSearchQueueTableView;
struct CBItemModelColumn;
class QAbstractButton;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;

class CBSearchTabQueue : public CBSearchTab, public CBURLConnectionDelegate
{
    CB_OBJECT(CBSearchTabQueue)

public:
    CBSearchTabQueue();
    ~CBSearchTabQueue() override;

    // ---- Widgets ----
    // Builds the whole page of the tab (objectName "searchView"): the criteria
    // (makeCriteriaView), the split view with the queue table above the results pane, and the row
    // of queue buttons (the queue toggle, "Search All", "Search Selected"). The caller places it.
    virtual QWidget* makeSearchView(QWidget* parent);
    // The criteria above the queue; here the barcode field and the search button.
    virtual QWidget* makeCriteriaView(QWidget* parent);
    QWidget* searchView() const;
    QSplitter* queueSplitView() const;
    CBSearchQueueTableView* searchTableView() const;
    QLineEdit* barcodeField() const;
    QAbstractButton* queueToggle() const;
    // The search button; its title follows searchButtonTitle, its enabled state enableSearchButton.
    QPushButton* searchButton() const;
    QPushButton* searchAllButton() const;
    QPushButton* searchSelectedButton() const;
    // The queue table's context menu (made with the table).
    QMenu* queueMenu() const;
    // Where an instant-search popup would go; the queue code does not touch them.
    QWidget* instantSearchPopup() const { return m_instantSearchPopup; }
    QWidget* instantSearchPopupView() const { return m_instantSearchPopupView; }

    // ---- Lifecycle ----
    void awakeFromNib() override;
    // The barcode field takes the keyboard focus, then the search tab's handling.
    void didSelectTab() override;

    // ---- Used by other parts ----
    int searchQueueCount() const;
    bool searchAllHidden() const { return m_searchAllHidden; }
    void setSearchAllHidden(bool hidden) { m_searchAllHidden = hidden; }
    QTableView* getSearchTableView() const;
    // More than one code, or the pane shown: the pane is shown and one barcode search is queued per
    // code. One code with the pane hidden: searched at once. No code: nothing.
    void processBarcodes(const QStringList& codes);
    void showQueue();
    void hideQueue();
    // Pane hidden: the search tab's answer; shown: the last selected queued search, or nil.
    CBSearch* selectedSearch() const override;
    void selectSearch(CBSearch* search);
    void removeLastSearch(CBSearch* search) override;
    void removeAddedSearches() override;
    // After an adding run: shows the queued search at the row kept before adding, or clears the
    // selection. Answers false (no further search is started).
    bool addNextSearch();
    void saveSearchQueue() override;
    // An unreadable archive gives an empty queue.
    void restoreSearchQueue() override;
    void activateInstantSearch(bool activate);

    // ---- Actions ----
    void toggleQueue(CBObject* sender);
    void searchAll(CBObject* sender);
    void searchSelected(CBObject* sender);
    void addSelected(CBObject* sender) override;
    void addAll(CBObject* sender) override;
    void addSelectedSearches(CBObject* sender);
    // Only while the queue table has the keyboard focus.
    void removeSearch(CBObject* sender);
    void resetSearch(CBObject* sender);
    void resetAllSearches();
    // The queue table's double click; abstract here.
    virtual void searchDoubleClicked(CBObject* sender);

    // ---- Runs ----
    // Searches the first unsearched search of the list; when none is left, ends the run.
    void searchItems(const QList<CBSearch*>& list);
    // Shows a queued search's results (nil: none).
    void setSelectedSearchAndRow(CBSearch* search, int row);

    // ---- Delegate callbacks ----
    void searchDidStartSearching(const QVariantMap& info);
    void searchDidFinish(const QVariantMap& info) override;
    void searchDidStart(const QVariantMap& info) override;
    virtual void tableViewSelectionDidChange();
    // No while a search runs: the queue selection cannot change then.
    bool tableViewShouldSelectRow(int row) const;
    // Keeps the toggle, the button title and single mode in step with the divider.
    void splitViewDidResizeSubviews();
    QVariant objectValue(const QString& column, CBSearchResult* item) const override;
    void outlineViewItemDidExpand(CBSearchResult* item) override;
    // The queue context menu's validation; the action's data holds its selector text.
    bool validateMenuItem(QAction* item);

    // ---- What the subclass supplies ----
    // Abstract here ("AbstractMethod").
    virtual void addSearch(const QString& title, const QString& barcode);
    void performSearch(CBObject* sender) override;
    // Nothing here.
    virtual void openSubmissionWindowWithSearch(CBSearch* search);
    // The number of the result's children here.
    virtual int getNumberChecked(CBSearchResult* result) const;

    // ---- The queue's connection delegate: nothing ----
    void connectionDidFinishLoadingData(CBURLConnection*, const QByteArray&, const CBURLError*) override {}
    void connectionDidUpdateProgress(CBURLConnection*, float) override {}
    void connectionDidReceiveResponse(CBURLConnection*, int) override {}

    // ---- Accessors ----
    CBArrayController* searchQueue() const { return m_searchQueue.get(); }
    // The queued searches in queue order (the queue table's order).
    QList<CBSearch*> queuedSearches() const;
    QList<CBSearch*> selectedQueuedSearches() const;
    QString searchButtonTitle() const { return m_searchButtonTitle; }
    void setSearchButtonTitle(const QString& title);
    QString barcode() const { return m_barcode; }
    void setBarcode(const QString& barcode);
    CBSearchTab* searchController() const { return m_searchController; }
    void setSearchController(CBSearchTab* controller) { m_searchController = controller; }
    const QList<CBSearch*>& selectedSearches() const { return m_selectedSearches; }
    bool performSearchSelected() const { return m_performSearchSelected; }
    void setPerformSearchSelected(bool on) { m_performSearchSelected = on; }
    bool performSearchAll() const { return m_performSearchAll; }
    void setPerformSearchAll(bool on) { m_performSearchAll = on; }
    int firstSelectedRowBeforeAdding() const { return m_firstSelectedRowBeforeAdding; }
    void setFirstSelectedRowBeforeAdding(int row) { m_firstSelectedRowBeforeAdding = row; }
    bool restoringQueue() const { return m_restoringQueue; }
    bool parentAddFirst() const { return m_parentAddFirst; }
    // Whether the results outline keeps its expanded rows (off in single mode).
    bool outlineSavesExpandedItems() const { return m_outlineSavesExpandedItems; }
    void setOutlineSavesExpandedItems(bool on);
    // The name the results outline keeps its expanded rows under; none here.
    virtual QString expandedItemsAutosaveName() const { return {}; }

protected:
    // The barcode field and the search button, for makeCriteriaView.
    QLineEdit* makeBarcodeField(QWidget* parent);
    QPushButton* makeSearchButton(QWidget* parent);
    // The queue table's columns (key paths of the searches); here the status.
    virtual QList<CBItemModelColumn> queueColumns() const;
    // Appends a search to the queue, which keeps it, and scrolls the table to it.
    void appendSearch(std::shared_ptr<CBSearch> search);
    // The queue table's rows and titles read again (a search's status changed).
    void reloadQueueTable();
    // The add rule for one result: a ticked result as a whole, else its ticked children that
    // show a check box. Answers the count added.
    int addResultByRule(CBSearchResult* result);
    // The results of a search as the tab holds them.
    static QList<CBSearchResult*> resultsOfSearch(const CBSearch* search);

private:
    void buildQueueTable(QWidget* parent);
    void removeSearches(const QList<CBSearch*>& searches);
    void updateSearchButton();
    void updateQueueButtons();
    // The exact-match hand-over: the first result takes the search's reply as its details.
    void handOverExactMatch(CBSearch* search, const QVariantMap& info);

    // The queued searches; the array controller's content points into them.
    std::vector<std::shared_ptr<CBSearch>> m_queue;
    std::unique_ptr<CBArrayController> m_searchQueue;
    QPointer<QWidget> m_searchView;
    QPointer<QSplitter> m_queueSplitView;
    QPointer<CBSearchQueueTableView> m_searchTableView;
    QPointer<CBArrayItemModel> m_queueModel;
    QPointer<QObject> m_queueSelection;
    QPointer<QLineEdit> m_barcodeField;
    QPointer<QAbstractButton> m_queueToggle;
    QPointer<QPushButton> m_searchButton;
    QPointer<QPushButton> m_searchAllButton;
    QPointer<QPushButton> m_searchSelectedButton;
    QPointer<QMenu> m_queueMenu;
    QWidget* m_instantSearchPopup = nullptr;
    QWidget* m_instantSearchPopupView = nullptr;
    QString m_searchButtonTitle;
    QString m_barcode;
    bool m_searchAllHidden = false;
    CBSearchTab* m_searchController = nullptr;
    QList<CBSearch*> m_selectedSearches;
    bool m_performSearchSelected = false;
    bool m_performSearchAll = false;
    int m_firstSelectedRowBeforeAdding = -1;
    bool m_restoringQueue = false;
    bool m_parentAddFirst = false;
    bool m_outlineSavesExpandedItems = true;
    // Queued calls go with the tab.
    std::unique_ptr<QObject> m_context;
    int m_selectionToken = 0;
    int m_enableToken = 0;
    // The split view's section is entered again from inside itself (hiding the pane resizes the
    // panes), on the same thread: a depth, not a lock.
    int m_resizeDepth = 0;
};
