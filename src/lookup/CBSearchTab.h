#pragma once

// One search's results in the add window: the results outline (albums, and below an album its
// versions), the preview pane that renders the selected result through the chosen preview
// template, the links that download a cover from the preview, and the hand-over of the ticked
// results to the adding queue. The queue tab and the music search controller derive from it.
//
// The tab is registered by name, so that results, the add window and the document reach it by
// selector. Its widgets are built on request (makeResultsPane) into whatever page the add window
// gives; the tab only keeps weak references to them. Main thread only.

#include "lookup/CBResultPreview.h"
#include "lookup/CBSearch.h"
#include "platform/CBObject.h"
#include "shell/CBURLDownload.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CBBadgedTextCell;
class CBLinkLabel;
class CBManagedObjectContext;
class CBOutlineView;
class CBReloadCell;
class CBSearchResult;
class CBSearchResultsModel;
class CBTemplateSubItem;
class CBWebView;
class QAction;
class QMenu;
class QObject;
class QWidget;

// How a cell is drawn, as the tab decides before it is drawn.
struct CBResultCellStyle
{
    QColor textColor = Qt::black;
    // The "seriesIssue" column: a badge with the value.
    bool drawBadge = false;
    int badgeValue = 0;
    // The "isChecked" column: the check box is shown and enabled.
    bool checkBoxShown = false;
    // The "onPullList" column: nothing is drawn.
    bool transparent = false;
    // The title column of a failed or loading row: the reload icon or the row's spinner.
    bool reloadCell = false;
};

class CBSearchTab : public CBObject, public CBURLDownloadDelegate
{
    CB_OBJECT(CBSearchTab)

public:
    using Results = CBSearch::Results;

    CBSearchTab();
    ~CBSearchTab() override;

    // ---- Widgets ----
    // Builds the results outline, the preview pane and the two link labels into a new widget
    // (objectName "resultsPane") and answers it; the caller places it. A second call replaces
    // the outlets. `withPreview` false leaves the web view out (no preview pane is shown).
    virtual QWidget* makeResultsPane(QWidget* parent, bool withPreview = true);
    QWidget* resultsPane() const;
    CBOutlineView* resultOutlineView() const;
    CBOutlineView* resultsTableView() const { return resultOutlineView(); }
    CBWebView* previewWebView() const;
    CBLinkLabel* corePreviewButton() const;
    CBLinkLabel* coreMissingSearchButton() const;
    QWidget* criteriaPanel() const { return m_criteriaPanel; }
    void setCriteriaPanel(QWidget* panel) { m_criteriaPanel = panel; }
    CBSearchResultsModel* resultsModel() const { return m_model.get(); }
    // The columns of the outline by identifier, with their header titles.
    void setColumns(const QStringList& identifiers, const QStringList& titles);
    const QStringList& columnIdentifiers() const { return m_columnIdentifiers; }
    const QStringList& columnTitles() const { return m_columnTitles; }

    // ---- Lifecycle and window hooks ----
    virtual void awakeFromNib();
    virtual void configure();
    virtual void didSelectTab();
    virtual void addWindowDidBecomeKey();
    virtual void addWindowWillClose();
    bool openedTabFirstTime();
    // The current document's object context (null without a document).
    CBManagedObjectContext* documentContext() const;

    // ---- Searching and results ----
    // Abstract: sets isSearching and raises "AbstractMethod".
    virtual void performSearch(CBObject* sender);
    virtual CBSearch* selectedSearch() const;
    virtual void searchDidStart(const QVariantMap& info);
    virtual void searchDidFinish(const QVariantMap& info);
    virtual Results addMoreResults(const Results& results);
    virtual int getResultCount(CBSearchResult* result) const;
    virtual void updateFilteredResults();
    virtual void removeLastSearch(CBSearch* search);
    virtual void removeAddedSearches();
    Results getSearchResults() const { return m_searchResults; }
    virtual void saveSearchQueue();
    virtual void restoreSearchQueue();
    void filterResultsInDatabase();
    void filterResult(CBSearchResult* result);
    void reloadOutlineView();
    void reloadOutlineviewForItem(CBSearchResult* result, bool clearSelectedItem);
    void addResults(const Results& results);
    virtual void addSelected(CBObject* sender);
    virtual void addAll(CBObject* sender);
    virtual void checkUncheckSelectedItem(CBObject* sender);
    // The outline row of the first checked result without children, walking into the first
    // result that has children; -1 when there is none.
    static int getFirstCheckedResult(const QList<CBSearchResult*>& list, int row);
    // The failure text of a search's return code.
    static QString failureText(int returnCode);
    // The status a finished search shows: "%d Result%@", or the error message, or "No Results".
    static QString statusText(int count, const QString& errorMessage);

    // ---- Outline data source and delegate (item nil: the message row) ----
    int numberOfChildrenOfItem(CBSearchResult* item) const;
    CBSearchResult* childOfItem(int index, CBSearchResult* item) const;
    bool isItemExpandable(CBSearchResult* item) const;
    virtual QVariant objectValue(const QString& column, CBSearchResult* item) const;
    void setObjectValue(const QVariant& value, const QString& column, CBSearchResult* item);
    // A tick set in the outline: the add window hears it ("itemChecked:").
    void itemChecked(CBSearchResult* item);
    CBResultCellStyle willDisplayCell(const QString& column, CBSearchResult* item, bool selected, bool focused) const;
    bool usesReloadCell(const QString& column, CBSearchResult* item) const;
    void didClickTableColumn(const QString& identifier);
    bool shouldExpandItem(CBSearchResult* item) const;
    bool shouldCollapseItem(CBSearchResult* item) const;
    virtual void outlineViewItemWillExpand(CBSearchResult* item);
    virtual void outlineViewItemDidExpand(CBSearchResult* item);
    virtual void outlineViewItemWillCollapse(CBSearchResult* item);
    static bool shouldReorderColumn(int column, int newColumn);
    QString persistentObjectForItem(CBSearchResult* item) const;
    CBSearchResult* itemForPersistentObject(const QString& identifier) const;
    virtual void outlineViewSelectionDidChange();
    void resultsClicked(CBObject* sender);
    void doubleClicked(CBObject* sender);
    int badgeValue(CBSearchResult* result) const;
    // A result with versions not known yet: it shows its loading row below it.
    static bool awaitsChildren(const CBSearchResult* item);

    // ---- Preview, covers and templates ----
    void showPreviewForItem(CBSearchResult* result);
    // The page showPreviewForItem loads; none when there is nothing to show.
    std::optional<CBPreviewPage> previewPageForItem(CBSearchResult* result);
    // The last page loaded into the preview (also without a pane).
    const std::optional<CBPreviewPage>& lastPreviewPage() const { return m_lastPreview; }
    virtual QString addNoResultsPreviewText(CBSearchResult* result) const;
    // A preview template chosen from the menu: the item's data or the variant itself.
    void didSelectTemplate(QAction* item);
    void didSelectTemplate(CBTemplateSubItem* variant);
    void refreshTemplates();
    virtual void setOwner();
    // The preview's context menu: the preview templates, then "Find Cover Image".
    QMenu* previewContextMenu(QWidget* parent);
    // A click on a link in the preview: the link and, for a clicked image, the image's address.
    void decideNavigation(const QString& link, const QString& image);
    void searchImages(CBObject* sender);
    void showImagePopup(const QString& path);
    // A name for a downloaded preview cover: the last component of the server's name, never
    // empty, "." or "..".
    static QString safeCoverFileName(const QString& suggested);

    // The preview cover download.
    QString downloadDestination(CBURLDownload* download, const QString& suggestedFilename) override;
    void downloadDidFinish(CBURLDownload* download) override;
    void downloadDidFail(CBURLDownload* download, const QString& error) override;

    // ---- Instant search (the tab's instant search object is never made in this product) ----
    void instantSearchCoverDownloaded(CBObject* object);
    // Searches the criteria (performSearch: with the tab).
    void instantSearchResultSelected(CBObject* result);

    // ---- Accessors ----
    CBSearchResult* selectedSearchResult() const { return m_selectedSearchResult; }
    void setSelectedSearchResult(CBSearchResult* result) { m_selectedSearchResult = result; }
    const Results& searchResults() const { return m_searchResults; }
    void setSearchResults(const Results& results);
    const Results& unfilteredResults() const { return m_unfilteredResults; }
    void setUnfilteredResults(const Results& results) { m_unfilteredResults = results; }
    const Results& inDatabaseUnfilteredResults() const { return m_inDatabaseUnfilteredResults; }
    void setInDatabaseUnfilteredResults(const Results& results) { m_inDatabaseUnfilteredResults = results; }
    // The add window (not owned): status line, search callbacks and the adding queue, by selector.
    CBObject* addController() const { return m_addController; }
    void setAddController(CBObject* window) { m_addController = window; }
    // Not owned: the caller keeps the search alive while it is shown; holdSearch keeps one here.
    CBSearch* theSearch() const { return m_theSearch; }
    void setTheSearch(CBSearch* search) { m_theSearch = search; }
    // Keeps a search (and the results that point back at it) for the tab's lifetime.
    void holdSearch(std::shared_ptr<CBSearch> search);
    bool enableSearchButton() const { return m_enableSearchButton; }
    void setEnableSearchButton(bool enable);
    bool isSearching() const { return m_isSearching; }
    void setIsSearching(bool searching) { m_isSearching = searching; }
    bool isAdding() const { return m_isAdding; }
    void setIsAdding(bool adding) { m_isAdding = adding; }
    bool shouldShowSubmissionPanel() const { return m_shouldShowSubmissionPanel; }
    void setShouldShowSubmissionPanel(bool show) { m_shouldShowSubmissionPanel = show; }
    bool isDownloadingCover() const { return m_isDownloadingCover; }
    void setIsDownloadingCover(bool downloading) { m_isDownloadingCover = downloading; }
    // Key paths with their ascending flag ("DisplayName" ascending after creation).
    const QList<std::pair<QString, bool>>& displayNameSortDescriptors() const { return m_displayNameSortDescriptors; }
    void setDisplayNameSortDescriptors(const QList<std::pair<QString, bool>>& descriptors) { m_displayNameSortDescriptors = descriptors; }
    const QHash<QString, bool>& lastSorts() const { return m_lastSorts; }
    // The result a top-level row or child row shows, by the object (nil when the tab holds none).
    CBSearchResult* heldResult(CBObject* object) const;

protected:
    // The archive files, "<support>/<class name without its first two characters>_<suffix>.tav".
    QString archivePath(const QString& suffix) const;
    // Tells the add window by selector, when it answers.
    QVariant tellAddController(const QString& selector, const QVariantList& arguments = {}) const;
    void postSelectionChanged();
    void updateLinkLabels();
    // The outline's delegates, tree column and widths for the columns.
    void applyColumns();
    void loadPreview(const CBPreviewPage& page);
    // The outline's selected item (nil for the message row or none).
    CBSearchResult* selectedRowItem() const;
    bool hasSelectedRow() const;

private:
    CBSearchResult* m_selectedSearchResult = nullptr;
    CBSearch* m_theSearch = nullptr;
    std::vector<std::shared_ptr<CBSearch>> m_heldSearches;
    bool m_enableSearchButton = true;
    CBObject* m_addController = nullptr;
    bool m_isSearching = false;
    Results m_searchResults;
    Results m_unfilteredResults;
    Results m_inDatabaseUnfilteredResults;
    bool m_isAdding = false;
    bool m_shouldShowSubmissionPanel = false;
    bool m_isDownloadingCover = false;
    QHash<QString, bool> m_lastSorts;
    QList<std::pair<QString, bool>> m_displayNameSortDescriptors;
    bool m_alreadyOpenedTabOnce = false;
    QStringList m_columnIdentifiers;
    QStringList m_columnTitles;
    std::unique_ptr<CBSearchResultsModel> m_model;
    std::unique_ptr<CBURLDownload> m_coverDownload;
    std::optional<CBPreviewPage> m_lastPreview;
    QPointer<QWidget> m_pane;
    CBOutlineView* m_outline = nullptr;
    CBWebView* m_webView = nullptr;
    CBLinkLabel* m_previewButton = nullptr;
    CBLinkLabel* m_missingSearchButton = nullptr;
    QPointer<QWidget> m_criteriaPanel;
    // Hears the preview pane's link clicks.
    struct PreviewHooks;
    std::unique_ptr<PreviewHooks> m_previewHooks;
    int m_notificationToken = 0;
    // The context of the widgets' connections: they end with the tab, even while the page lives on.
    std::unique_ptr<QObject> m_context;
    CBReloadCell* m_reloadCell = nullptr;
    CBBadgedTextCell* m_badgedCell = nullptr;
};
