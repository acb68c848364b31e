/*
 * Runs one search pane of a lookup window: it builds the outline, preview and link labels, turns a
 * finished search into rows, and passes checked rows to the owning controller. searchDidStart
 * records the current search, and searchDidFinish accepts a reply for that search alone, parses
 * it, fills the filtered and unfiltered lists and reloads the model. The model reads rows through
 * the data source methods here, while clicks and selection changes lead to the preview or a fetch.
 * The lists own the results; the selection and the current search are plain pointers that must be
 * cleared when their objects go.
 */
#include "lookup/CBSearchTab.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/EscapedStrings.h"
#include "foundation/NSFileManagerAdditions.h"
#include "lookup/CBBadgedTextCell.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBReloadCell.h"
#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchResultsModel.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBLinkLabel.h"
#include "shell/CBWindowController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <algorithm>
#include <utility>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace {

const QString kResultsSelectionChanged = QStringLiteral("resultsSelectionChanged");
const QString kInstantSearchCoverDownloaded = QStringLiteral("CBInstantSearchCoverDownloaded");
// Column identifiers double as keys into a result's details: objectValue looks up any column it
// has no special case for in resultDetails() under the same string. Changing one of these strings
// therefore changes which detail the column shows.
const QString kSeriesIssue = QStringLiteral("seriesIssue");
const QString kIsChecked = QStringLiteral("isChecked");
const QString kOnPullList = QStringLiteral("onPullList");
const QString kDescription = QStringLiteral("description");
const QString kTitleKey = QStringLiteral("title");
// The image search window is created from this class name at run time, so the string has to match
// the name the class is registered under.
const QString kSearchImagesClass = QStringLiteral("CBSearchImagesController");

// Gives null for a null pointer and for an object of another class, so callers test the result
// instead of assuming the type.
CBSearchResult* resultOf(const std::shared_ptr<CBObject>& object)
{
    return dynamic_cast<CBSearchResult*>(object.get());
}

CBSearchResult* resultOf(const QVariant& value)
{
    return dynamic_cast<CBSearchResult*>(CBObjectFromVariant(value));
}

// The returned pointers are borrowed: they last only as long as the shared pointers in the list
// passed in. Entries that are not search results are skipped, so an index here need not match the
// index in that list.
QList<CBSearchResult*> resultsOf(const CBSearch::Results& results)
{
    QList<CBSearchResult*> list;
    for (const std::shared_ptr<CBObject>& object : results)
        if (CBSearchResult* result = resultOf(object))
            list.append(result);
    return list;
}

// The tab's owner (the add window, the link or update window) answers only the selectors it has.
QVariant sendIfAnswered(CBObject* receiver, const QString& selector, const QVariantList& arguments = {})
{
    // A missing owner and an unanswered selector both give an invalid QVariant, which converts to
    // false, 0 or an empty string. Callers can therefore send status messages without knowing what
    // kind of window holds the tab.
    if (!receiver || !receiver->respondsToSelector(selector))
        return QVariant();
    return receiver->performSelector(selector, arguments);
}

CBApplicationDelegate* applicationDelegate()
{
    // Null without an application object, so every caller has to test the delegate before using
    // it.
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

// Whether the text is XML at all: a reply that does not parse is a server fault, not "no results".
bool isWellFormedXML(const QString& text)
{
    // An empty or blank reply is refused before the reader is started.
    if (text.trimmed().isEmpty())
        return false;
    QXmlStreamReader reader(text);
    bool sawElement = false;
    // atEnd() also becomes true after a parse error, so broken input ends the loop and hasError()
    // tells the two cases apart. For example, "<a><b></a>" stops at the mismatched end tag and is
    // refused, though elements were seen before it.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    return sawElement && !reader.hasError();
}

} // namespace

// The preview pane's link clicks come here.
struct CBSearchTab::PreviewHooks : CBWebViewDelegate
{
    explicit PreviewHooks(CBSearchTab* tab) : tab(tab) {}
    void webViewDidClickLink(CBWebView*, const QString& link, const QString& image) override
    {
        tab->decideNavigation(link, image);
    }
    // A plain back pointer: the tab owns this object through m_previewHooks, and its destructor
    // takes the hooks off the web view.
    CBSearchTab* tab;
};

// Publishes the tab's methods and values under string names, so that they can be reached with
// performSelector and by key. Methods taking a CBObject pointer or nothing are registered
// directly; the lambdas convert arguments and return values for the others. They read arguments
// with value(n), which yields a default QVariant instead of failing when the caller passed too
// few.
CB_REGISTER_CLASS(CBSearchTab, CBObject)
{
    using T = CBSearchTab;
    // An object of another class comes out as null, and the methods using this converter must cope
    // with that.
    auto search = [](const QVariant& value) { return dynamic_cast<CBSearch*>(CBObjectFromVariant(value)); };
    cls.addOperation(QStringLiteral("awakeFromNib"), &T::awakeFromNib);
    cls.addOperation(QStringLiteral("configure"), &T::configure);
    cls.addOperation(QStringLiteral("didSelectTab"), &T::didSelectTab);
    cls.addOperation(QStringLiteral("addWindowDidBecomeKey"), &T::addWindowDidBecomeKey);
    cls.addOperation(QStringLiteral("addWindowWillClose"), &T::addWindowWillClose);
    cls.addOperation(QStringLiteral("openedTabFirstTime"), &T::openedTabFirstTime);
    cls.addOperation(QStringLiteral("performSearch:"), &T::performSearch);
    cls.addOperation(QStringLiteral("selectedSearch"), [](CBObject* o, const QVariantList&) {
        return CBVariant(static_cast<T*>(o)->selectedSearch());
    });
    cls.addOperation(QStringLiteral("searchDidStart:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->searchDidStart(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("searchDidFinish:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->searchDidFinish(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateFilteredResults"), &T::updateFilteredResults);
    cls.addOperation(QStringLiteral("removeLastSearch:"), [search](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removeLastSearch(search(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeAddedSearches"), &T::removeAddedSearches);
    cls.addOperation(QStringLiteral("getSearchResults"), [](CBObject* o, const QVariantList&) {
        return QVariant(CBVariantList(resultsOf(static_cast<T*>(o)->getSearchResults())));
    });
    cls.addOperation(QStringLiteral("saveSearchQueue"), &T::saveSearchQueue);
    cls.addOperation(QStringLiteral("restoreSearchQueue"), &T::restoreSearchQueue);
    cls.addOperation(QStringLiteral("filterResultsInDatabase"), &T::filterResultsInDatabase);
    cls.addOperation(QStringLiteral("reloadOutlineView"), &T::reloadOutlineView);
    cls.addOperation(QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->reloadOutlineviewForItem(resultOf(a.value(0)), a.value(1).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addSelected:"), &T::addSelected);
    cls.addOperation(QStringLiteral("addAll:"), &T::addAll);
    cls.addOperation(QStringLiteral("checkUncheckSelectedItem:"), &T::checkUncheckSelectedItem);
    cls.addOperation(QStringLiteral("resultsClicked:"), &T::resultsClicked);
    cls.addOperation(QStringLiteral("doubleClicked:"), &T::doubleClicked);
    cls.addOperation(QStringLiteral("showPreviewForItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showPreviewForItem(resultOf(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("didSelectTemplate:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->didSelectTemplate(dynamic_cast<CBTemplateSubItem*>(CBObjectFromVariant(a.value(0))));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("refreshTemplates"), &T::refreshTemplates);
    cls.addOperation(QStringLiteral("searchImages:"), &T::searchImages);
    cls.addOperation(QStringLiteral("showImagePopup:"), &T::showImagePopup);
    cls.addOperation(QStringLiteral("setEnableSearchButton:"), &T::setEnableSearchButton);
    cls.addOperation(QStringLiteral("setTheSearch:"), [search](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setTheSearch(search(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setSearchResults:"), [](CBObject* o, const QVariantList& a) {
        auto* tab = static_cast<T*>(o);
        // Only results the tab holds can be shown again; anything else has no owner here.
        CBSearch::Results kept;
        // Maps plain pointers back to the shared pointers already held, looking in the shown list
        // first and then in the unfiltered one. The caller's order is kept, and values found in
        // neither list are dropped.
        for (const QVariant& value : a.value(0).toList())
            for (const CBSearch::Results* list : {&tab->searchResults(), &tab->unfilteredResults()}) {
                const auto it = std::find_if(list->begin(), list->end(), [&](const std::shared_ptr<CBObject>& held) {
                    return held.get() == CBObjectFromVariant(value);
                });
                if (it != list->end()) {
                    kept.append(*it);
                    // Stops at the first list that has the object; a result is normally in both
                    // lists and would otherwise be added twice.
                    break;
                }
            }
        tab->setSearchResults(kept);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("instantSearchCoverDownloaded:"), &T::instantSearchCoverDownloaded);
    cls.addOperation(QStringLiteral("instantSearchResultSelected:"), &T::instantSearchResultSelected);
    // Registered as a key and, just below, as an operation, so that both reading by key and
    // performing the selector reach it.
    cls.addKey(QStringLiteral("addController"), [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->addController()); });
    cls.addOperation(QStringLiteral("addController"), [](CBObject* o, const QVariantList&) {
        return CBVariant(static_cast<T*>(o)->addController());
    });
    cls.addKey(QStringLiteral("theSearch"), [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->theSearch()); });
    cls.addKey(QStringLiteral("selectedSearchResult"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->selectedSearchResult()); });
    cls.addKey(QStringLiteral("enableSearchButton"), &T::enableSearchButton, &T::setEnableSearchButton);
    cls.addKey(QStringLiteral("isSearching"), &T::isSearching, &T::setIsSearching);
    // Registered without a setter: the flag follows the download and is changed only by
    // decideNavigation and the two download callbacks.
    cls.addKey(QStringLiteral("isDownloadingCover"), &T::isDownloadingCover);
    cls.addKey(QStringLiteral("shouldShowSubmissionPanel"), &T::shouldShowSubmissionPanel, &T::setShouldShowSubmissionPanel);
    cls.addKey(QStringLiteral("searchResults"),
               [](const CBObject* o) { return QVariant(CBVariantList(resultsOf(static_cast<const T*>(o)->searchResults()))); });
    cls.addKey(QStringLiteral("unfilteredResults"),
               [](const CBObject* o) { return QVariant(CBVariantList(resultsOf(static_cast<const T*>(o)->unfilteredResults()))); });
}

// Sets up the default columns. Identifiers and titles are parallel lists, matched by position, and
// the check box column has a blank title. The check box and the title come first because
// shouldReorderColumn pins the first two positions.
CBSearchTab::CBSearchTab()
    : m_displayNameSortDescriptors({{QStringLiteral("DisplayName"), true}}),
      m_columnIdentifiers({kIsChecked, kTitleKey, kSeriesIssue, QStringLiteral("artist"), QStringLiteral("format"),
                           QStringLiteral("barcode"), QStringLiteral("catnumber")}),
      m_columnTitles({QString(), QStringLiteral("Title"), QStringLiteral("Status"), QStringLiteral("Artist"),
                      QStringLiteral("Format"), QStringLiteral("Barcode"), QStringLiteral("Cat. Number")}),
      m_model(std::make_unique<CBSearchResultsModel>(this)), m_previewHooks(std::make_unique<PreviewHooks>(this)),
      m_context(std::make_unique<QObject>())
{
}

CBSearchTab::~CBSearchTab()
{
    // The observer's lambda captures this tab, so it has to be removed before the members it uses
    // are destroyed.
    if (m_notificationToken)
        CBNotificationCenter::defaultCenter().removeObserver(m_notificationToken);
    if (m_coverDownload)
        m_coverDownload->cancel();
    // The signal connections made in makeResultsPane use this object as their context. Destroying
    // it cuts them all at once, which matters because the widgets belong to their Qt parent and
    // can outlive the tab.
    m_context.reset();
    if (resultOutlineView()) {
        // These callbacks are stored functions and not signal connections, so resetting the
        // context does not remove them. Each one captures the tab and must be emptied by hand, and
        // the outline must drop the model, which dies with the tab.
        m_outline->setClickActions({}, {});
        m_reloadCell->setResultOfIndex({});
        m_outline->setModel(nullptr);
    }
    if (previewWebView())
        m_webView->setViewDelegate(nullptr);
    if (corePreviewButton())
        m_previewButton->setAction({});
    if (coreMissingSearchButton())
        m_missingSearchButton->setAction({});
}

// ---- Widgets ----

QWidget* CBSearchTab::makeResultsPane(QWidget* parent, bool withPreview)
{
    // Builds the pane and wires it to the tab. Qt parents own the widgets, while the tab keeps
    // plain pointers to them. With withPreview false no web view is made, so code elsewhere has to
    // test previewWebView().
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("resultsPane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, pane);
    splitter->setObjectName(QStringLiteral("resultsSplitView"));
    layout->addWidget(splitter, 1);

    m_outline = new CBOutlineView(splitter);
    m_outline->setObjectName(QStringLiteral("resultOutlineView"));
    m_outline->setModel(m_model.get());
    m_outline->setUniformRowHeights(true);
    m_outline->setAllColumnsShowFocus(true);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outline->header()->setSectionsClickable(true);
    m_outline->header()->setSectionsMovable(true);

    auto* reload = new CBReloadCell(m_outline);
    m_reloadCell = reload;
    // Tells the cell which rows it should draw as loading or failed. Null for any other index
    // means the cell is drawn as a plain one.
    reload->setResultOfIndex([this](const QModelIndex& index) {
        CBSearchResult* item = m_model->resultOfIndex(index);
        return usesReloadCell(m_model->columnIdentifier(index.column()), item) ? item : nullptr;
    });
    m_badgedCell = new CBBadgedTextCell(m_outline);
    m_outline->setClickActions([this] { resultsClicked(nullptr); }, [this] { doubleClicked(nullptr); });

    QObject::connect(m_outline->header(), &QHeaderView::sectionClicked, m_context.get(),
                     [this](int section) { didClickTableColumn(m_model->columnIdentifier(section)); });
    // The header has already moved the section when this runs, so a forbidden move is undone.
    // Dragging position 4 to 1 is refused and moveSection(1, 4) puts it back. Signals are blocked
    // meanwhile, or the move back would run this handler again.
    QObject::connect(m_outline->header(), &QHeaderView::sectionMoved, m_context.get(), [this](int, int from, int to) {
        if (!shouldReorderColumn(from, to)) {
            const QSignalBlocker block(m_outline->header());
            m_outline->header()->moveSection(to, from);
        }
    });
    // An expansion: a result not loaded yet gets the tab as owner, then the automatic choice.
    QObject::connect(m_outline, &QTreeView::expanded, m_context.get(), [this](const QModelIndex& index) {
        outlineViewItemWillExpand(m_model->resultOfIndex(index));
        outlineViewItemDidExpand(m_model->resultOfIndex(index));
    });
    QObject::connect(m_outline, &QTreeView::collapsed, m_context.get(), [this](const QModelIndex& index) {
        outlineViewItemWillCollapse(m_model->resultOfIndex(index));
    });
    // Expanded rows are remembered by result identifier and not by model index, since indexes do
    // not survive a reload. reloadOutlineView relies on this when it restores the expansion.
    m_outline->setPersistentObjects(
        [this](const QModelIndex& index) { return persistentObjectForItem(m_model->resultOfIndex(index)); },
        [this](const QString& object) { return m_model->indexOfResult(itemForPersistentObject(object)); });
    // Has to come after setModel above: setting a model gives a Qt item view a new selection
    // model, and a connection made to the earlier one would no longer report anything.
    QObject::connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, m_context.get(),
                     [this] { outlineViewSelectionDidChange(); });

    auto* previewSide = new QWidget(splitter);
    previewSide->setObjectName(QStringLiteral("previewPane"));
    auto* previewLayout = new QVBoxLayout(previewSide);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    if (withPreview) {
        m_webView = new CBWebView(previewSide);
        m_webView->setObjectName(QStringLiteral("previewWebView"));
        m_webView->setViewDelegate(m_previewHooks.get());
        m_webView->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_webView, &QWidget::customContextMenuRequested, m_context.get(), [this](const QPoint& at) {
            QMenu* menu = previewContextMenu(m_webView);
            // popup() returns at once, so the menu cannot be a local object. It deletes itself on
            // closing, together with the submenus that previewContextMenu put under it.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_webView->mapToGlobal(at));
        });
        previewLayout->addWidget(m_webView, 1);
    } else {
        m_webView = nullptr;
    }

    auto* links = new QWidget(previewSide);
    auto* linksLayout = new QHBoxLayout(links);
    linksLayout->setContentsMargins(6, 2, 6, 2);
    m_previewButton = new CBLinkLabel(QStringLiteral("<u>Preview</u>"), links);
    m_previewButton->setObjectName(QStringLiteral("corePreviewButton"));
    // The link reuses the double click path, so a failed row is searched again, a row not yet
    // retrieved is fetched and any other row is previewed.
    m_previewButton->setAction([this](CBLinkLabel*) {
        if (m_selectedSearchResult)
            doubleClicked(nullptr);
    });
    m_missingSearchButton = new CBLinkLabel(QStringLiteral("<u>Find Cover Image</u>"), links);
    m_missingSearchButton->setObjectName(QStringLiteral("coreMissingSearchButton"));
    m_missingSearchButton->setAction([this](CBLinkLabel*) { searchImages(nullptr); });
    linksLayout->addWidget(m_previewButton);
    linksLayout->addStretch(1);
    linksLayout->addWidget(m_missingSearchButton);
    previewLayout->addWidget(links);

    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // The preview gets about two fifths at first, whatever the columns would like.
    splitter->setSizes({600, 400});
    // Must be set before the calls below, because resultOutlineView() and the other accessors
    // return null while there is no pane, and applyColumns and updateLinkLabels would then do
    // nothing.
    m_pane = pane;
    applyColumns();
    // When makeResultsPane has been called again, the member pointers already belong to the newer
    // pane. The end of the older one must then leave them alone.
    QObject::connect(pane, &QObject::destroyed, m_context.get(), [this, pane] {
        if (m_pane && m_pane != pane)
            return;
        m_outline = nullptr;
        m_webView = nullptr;
        m_previewButton = nullptr;
        m_missingSearchButton = nullptr;
    });
    updateLinkLabels();
    return pane;
}

QWidget* CBSearchTab::resultsPane() const
{
    return m_pane;
}

// The widgets live and die with the pane, so their pointers are valid only while m_pane is set.
// Code in this class should go through these accessors instead of the members.
CBOutlineView* CBSearchTab::resultOutlineView() const
{
    return m_pane ? m_outline : nullptr;
}

CBWebView* CBSearchTab::previewWebView() const
{
    return m_pane ? m_webView : nullptr;
}

CBLinkLabel* CBSearchTab::corePreviewButton() const
{
    return m_pane ? m_previewButton : nullptr;
}

CBLinkLabel* CBSearchTab::coreMissingSearchButton() const
{
    return m_pane ? m_missingSearchButton : nullptr;
}

void CBSearchTab::setColumns(const QStringList& identifiers, const QStringList& titles)
{
    // Both lists are matched by position and should have equal length. The model is reloaded
    // before applyColumns so that the header knows the new columns when their widths are set.
    m_columnIdentifiers = identifiers;
    m_columnTitles = titles;
    m_model->reload();
    applyColumns();
}

void CBSearchTab::applyColumns()
{
    CBOutlineView* outline = resultOutlineView();
    if (!outline)
        return;
    // The expansion arrows belong in the title column, wherever it stands: position 1 with the
    // default columns. Without a title column indexOf gives -1, which is raised to 0.
    outline->setTreePosition(std::max<int>(0, int(m_columnIdentifiers.indexOf(kTitleKey))));
    // Widths for the music columns; other columns take the header's default.
    const QHash<QString, int> widths = {{kIsChecked, 28},
                                        {kTitleKey, 220},
                                        {kSeriesIssue, 170},
                                        {QStringLiteral("artist"), 150},
                                        {QStringLiteral("format"), 70},
                                        {QStringLiteral("barcode"), 120}};
    for (int column = 0; column < m_columnIdentifiers.size(); ++column) {
        const QString& identifier = m_columnIdentifiers.at(column);
        // The reload cell draws every other column as a plain cell, gold where the row is chosen.
        outline->setItemDelegateForColumn(column, identifier == kSeriesIssue ? static_cast<QAbstractItemDelegate*>(m_badgedCell)
                                                                             : m_reloadCell);
        // Columns missing from the table, such as the catalogue number, keep the width they have.
        if (widths.contains(identifier))
            outline->setColumnWidth(column, widths.value(identifier));
    }
}

// ---- Lifecycle ----

void CBSearchTab::awakeFromNib()
{
    // Brings the tab to its starting state: search allowed, no remembered sort directions and the
    // preview link hidden. It may run more than once, because the token test keeps a second
    // observer from being added.
    setEnableSearchButton(true);
    m_lastSorts.clear();
    if (!m_notificationToken)
        m_notificationToken = CBNotificationCenter::defaultCenter().addObserver(
            kInstantSearchCoverDownloaded, nullptr,
            [this](const CBNotification& note) { instantSearchCoverDownloaded(note.object); });
    updateLinkLabels();
    if (CBLinkLabel* button = corePreviewButton())
        button->hide();
}

void CBSearchTab::configure()
{
    showPreviewForItem(nullptr);
}

void CBSearchTab::didSelectTab()
{
    // A scroll area paints its content in the viewport, so the repaint is requested there and not
    // on the outline itself.
    if (CBOutlineView* outline = resultOutlineView())
        outline->viewport()->update();
}

void CBSearchTab::addWindowDidBecomeKey()
{
}

void CBSearchTab::addWindowWillClose()
{
    // The unfiltered list is emptied first so that heldResult, called from setSearchResults, no
    // longer finds the selected result there and the selection is cleared. With m_theSearch null,
    // a reply that arrives after the window has closed is ignored by searchDidFinish.
    m_unfilteredResults.clear();
    setSearchResults({});
    m_theSearch = nullptr;
    reloadOutlineView();
    if (CBOutlineView* outline = resultOutlineView())
        outline->setFocus();
}

bool CBSearchTab::openedTabFirstTime()
{
    // Answers true exactly once in the tab's life, so the caller can hang one-time work on it.
    // Asking is what uses up the first time.
    if (m_alreadyOpenedTabOnce)
        return false;
    m_alreadyOpenedTabOnce = true;
    return true;
}

CBManagedObjectContext* CBSearchTab::documentContext() const
{
    CBApplicationDelegate* delegate = applicationDelegate();
    CBDocument* document = delegate ? delegate->currentDocument() : nullptr;
    // Null when there is no application, no delegate or no current document, so the caller must
    // test it.
    return document ? document->managedObjectContext() : nullptr;
}

// ---- Searching and results ----

void CBSearchTab::performSearch(CBObject*)
{
    m_isSearching = true;
    // Starting a search is left to the concrete tabs. An implementation has to report through
    // searchDidStart and searchDidFinish, since only these set and clear the current search.
    CBRaiseAbstractMethod("-[CBSearchTab performSearch:]");
}

CBSearch* CBSearchTab::selectedSearch() const
{
    return m_theSearch;
}

void CBSearchTab::searchDidStart(const QVariantMap& info)
{
    // The recorded pointer is what searchDidFinish compares against, so a newer search makes
    // replies to the earlier one stale. The tab does not take ownership here. The owner is told
    // even when the info holds no search object.
    m_theSearch = dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
    sendIfAnswered(m_addController, QStringLiteral("searchDidStartSearching:"), {info});
}

QString CBSearchTab::failureText(int returnCode)
{
    // Every code without a case of its own falls to the last text, so a newly added return code
    // would be reported as a connection problem until it gets a case.
    switch (returnCode) {
    case CBSearchReturnCodeCancelled:
        return QStringLiteral("Search cancelled");
    case CBSearchReturnCodeTimedOut:
        return QStringLiteral("Request timed out");
    case CBSearchReturnCodeServerError:
        return QStringLiteral("Search failed (Server error)");
    default:
        return QStringLiteral("Search failed (No internet connection?)");
    }
}

QString CBSearchTab::statusText(int count, const QString& errorMessage)
{
    // The error message is used only when nothing was counted. A count of 0 without a message
    // gives "No Results", 1 gives "1 Result" and 3 gives "3 Results", whatever the message says.
    if (count == 0)
        return errorMessage.isEmpty() ? QStringLiteral("No Results") : errorMessage;
    return QStringLiteral("%1 Result%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void CBSearchTab::searchDidFinish(const QVariantMap& info)
{
    // The progress display is stopped for any finished search, before the check whether it is the
    // current one.
    if (CBOutlineView* outline = resultOutlineView()) {
        outline->hideProgressIndicator();
        outline->setIsSearching(false);
    }
    m_shouldShowSubmissionPanel = false;
    auto* search = dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
    // Drops replies of searches that were replaced, removed or already finished, so that a late
    // answer cannot overwrite the rows of a newer search.
    if (!search || search != m_theSearch)
        return;
    m_isSearching = false;
    int code = info.value(QStringLiteral("returnCode")).toInt();
    Results parsed;
    if (code == CBSearchReturnCodeSuccess) {
        // A reply that is not XML would leave the last list and "Processing..." standing: it is a
        // server fault like any other.
        if (isWellFormedXML(search->resultXML()))
            parsed = search->searchResultsFromXML(search->resultXML(), search->queryType(), this);
        else {
            CBDebugLog(QStringLiteral("*** Failed *** parsing XML response"));
            code = CBSearchReturnCodeServerError;
        }
    }

    // A failure is shown as a row instead of an empty list, so the user can retry it. The text
    // goes under the status column's key, while the return code makes usesReloadCell choose the
    // reload cell and doubleClicked search again. The application may supply its own kind of
    // result; a plain one is used when it does not.
    if (code != CBSearchReturnCodeSuccess) {
        std::shared_ptr<CBObject> object;
        if (CBApplicationDelegate* delegate = applicationDelegate())
            object = delegate->createNewSearchResult();
        if (!resultOf(object))
            object = std::make_shared<CBSearchResult>();
        CBSearchResult* row = resultOf(object);
        row->setTheSearch(search);
        row->setReturnCode(code);
        row->isLoadingCell = false;
        // Without a check box the row cannot be queued as the selected row in addResults, and
        // previewPageForItem takes its text from addNoResultsPreviewText.
        row->shouldHideCheckBox = true;
        row->isLoaded = true;
        row->retrieved = true;
        row->setOwner(this);
        row->details().insert(kSeriesIssue, failureText(code));
        search->setSearchStatus(failureText(code));
        setUnfilteredResults({object});
        setSearchResults({object});
        updateFilteredResults();
        reloadOutlineView();
    } else {
        for (const std::shared_ptr<CBObject>& object : parsed)
            if (CBSearchResult* result = resultOf(object)) {
                result->setTheSearch(search);
                for (CBSearchResult* child : result->children())
                    child->setTheSearch(search);
            }
        // The same objects go into both lists, held by shared pointers, so a check mark set on a
        // shown row is also seen through the unfiltered list.
        const Results results = addMoreResults(parsed);
        setUnfilteredResults(results);
        setSearchResults(results);
        updateFilteredResults();
        reloadOutlineView();
        // Rows without a check box are notices and not hits. Four rows of which one hides its
        // check box count as 3 when getResultCount gives 1 for each, and the status reads "3
        // Results".
        int count = 0;
        for (CBSearchResult* result : resultsOf(results))
            if (!result->shouldHideCheckBox)
                count += getResultCount(result);
        search->setSearchStatus(statusText(count, search->errorMessage()));
        // Expanding emits the outline's expanded signal, which leads to outlineViewItemDidExpand
        // and may check, select and fetch the first version.
        if (results.size() == 1 && search->autoExpand())
            if (CBOutlineView* outline = resultOutlineView())
                outline->expand(m_model->indexOfResult(resultOf(results.first())));
        // For this query type the first result is fetched at once instead of waiting for the user
        // to choose it.
        if (search->queryType() == 50 && !results.isEmpty())
            if (CBSearchResult* first = resultOf(results.first()))
                first->fetchResult();
    }
    // Cleared last, because outlineViewItemDidExpand, reached through the expansion above, still
    // asks the current search whether it was an exact match. Afterwards a second finish message
    // for the same search is ignored.
    m_theSearch = nullptr;
}

CBSearchTab::Results CBSearchTab::addMoreResults(const Results& results)
{
    // The hook between parsing and display: whatever list comes back is used for both the shown
    // and the unfiltered results. Here it is passed on unchanged.
    return results;
}

int CBSearchTab::getResultCount(CBSearchResult*) const
{
    return 1;
}

void CBSearchTab::updateFilteredResults()
{
}

void CBSearchTab::removeLastSearch(CBSearch* search)
{
    // Only the current search can be removed. A null or older one leaves the rows as they are.
    if (!search || search != m_theSearch)
        return;
    search->resetQueueSearch();
    m_theSearch = nullptr;
    m_selectedSearchResult = nullptr;
    m_unfilteredResults.clear();
    setSearchResults({});
}

void CBSearchTab::removeAddedSearches()
{
}

void CBSearchTab::setSearchResults(const Results& results)
{
    // The outline lets go of the old rows before they may be destroyed, at the end of this call.
    m_model->beginReload();
    // The old list moves into a local, so its rows stay alive until the function returns, after
    // endReload. The selection is a plain pointer and is dropped unless one of the lists still
    // holds its object.
    const Results previous = std::exchange(m_searchResults, results);
    if (m_selectedSearchResult && !heldResult(m_selectedSearchResult))
        m_selectedSearchResult = nullptr;
    m_model->endReload();
}

CBSearchResult* CBSearchTab::heldResult(CBObject* object) const
{
    // Searches by address through each result, its loading row and its children, both before and
    // after filtering. The object passed in is not touched until a match proves that it is still
    // alive, so a pointer kept from earlier, such as the one stored with a cover download, can be
    // checked here.
    std::function<bool(CBSearchResult*)> holds = [&](CBSearchResult* result) {
        if (result == object || result->loadingChild() == object)
            return true;
        for (CBSearchResult* child : result->preFilterchildren())
            if (holds(child))
                return true;
        for (CBSearchResult* child : result->children())
            if (holds(child))
                return true;
        return false;
    };
    // The unfiltered list is searched too, so a result that is merely filtered out still counts as
    // held.
    for (const Results* list : {&m_searchResults, &m_unfilteredResults})
        for (CBSearchResult* result : resultsOf(*list))
            if (holds(result))
                return dynamic_cast<CBSearchResult*>(object);
    return nullptr;
}

QString CBSearchTab::archivePath(const QString& suffix) const
{
    CBApplicationDelegate* delegate = applicationDelegate();
    const QString folder = delegate ? delegate->supportFolder() : NSFileManagerAdditions::applicationSupportDirectory();
    // An empty path tells the callers that there is nowhere to save or read.
    if (folder.isEmpty())
        return QString();
    // The first two letters of the class name are dropped: a class name of CBSearchTab with the
    // suffix "search" gives SearchTab_search.tav. Renaming the class therefore changes which files
    // are read back.
    return QStringLiteral("%1/%2_%3.tav").arg(folder, className().mid(2), suffix);
}

void CBSearchTab::saveSearchQueue()
{
    const QString searchPath = archivePath(QStringLiteral("search"));
    const QString resultsPath = archivePath(QStringLiteral("results"));
    // Both paths come from the same folder, so testing one of them covers the other.
    if (searchPath.isEmpty()) {
        CBDebugLog(QStringLiteral("No support folder: the search is not saved"));
        return;
    }
    QDir().mkpath(QFileInfo(searchPath).path());
    QString error;
    // The search and the results go to separate files, and a failure with one is logged without
    // stopping the other. Only the shown list is saved, which restoreSearchQueue then uses for
    // both lists.
    if (!CBKeyedArchiver::archiveRootObjectToFile(CBVariant(m_theSearch), searchPath, &error))
        CBDebugLog(QStringLiteral("Saving the search failed: %1").arg(error));
    if (!CBKeyedArchiver::archiveRootObjectToFile(QVariant(CBVariantList(resultsOf(m_searchResults))), resultsPath, &error))
        CBDebugLog(QStringLiteral("Saving the results failed: %1").arg(error));
}

void CBSearchTab::restoreSearchQueue()
{
    const QString searchPath = archivePath(QStringLiteral("search"));
    const QString resultsPath = archivePath(QStringLiteral("results"));
    m_theSearch = nullptr;
    Results restored;
    if (!searchPath.isEmpty()) {
        if (std::optional<QVariant> root = CBKeyedUnarchiver::unarchiveRootObjectWithFile(searchPath)) {
            // The unarchived object arrives as a plain pointer and is owned from here on. If it is
            // not a search, it is destroyed at the end of this block and m_theSearch stays null.
            std::shared_ptr<CBObject> object(CBObjectFromVariant(*root));
            if (auto search = std::dynamic_pointer_cast<CBSearch>(object)) {
                m_theSearch = search.get();
                // m_theSearch is only a plain pointer, so the search needs an owner that outlives
                // this block.
                holdSearch(search);
            }
        }
        if (std::optional<QVariant> root = CBKeyedUnarchiver::unarchiveRootObjectWithFile(resultsPath)) {
            for (const QVariant& value : root->toList()) {
                std::shared_ptr<CBObject> object(CBObjectFromVariant(value));
                if (CBSearchResult* result = resultOf(object)) {
                    // The tab is set as owner through setOwnerForAll before the row is shown.
                    // Objects of another class are skipped and freed.
                    result->setOwnerForAll(this);
                    restored.append(object);
                }
            }
        }
    }
    // Missing or unreadable archives leave the list empty, so restoring replaces the present rows
    // with nothing instead of keeping them.
    setSearchResults(restored);
    m_unfilteredResults = restored;
    reloadOutlineView();
}

void CBSearchTab::holdSearch(std::shared_ptr<CBSearch> search)
{
    // Keeps searches alive for plain pointers such as m_theSearch. Passing the same search twice
    // stores it once, and a null search is ignored.
    if (search && std::find(m_heldSearches.begin(), m_heldSearches.end(), search) == m_heldSearches.end())
        m_heldSearches.push_back(std::move(search));
}

void CBSearchTab::filterResultsInDatabase()
{
    for (CBSearchResult* result : resultsOf(m_searchResults))
        filterResult(result);
}

void CBSearchTab::filterResult(CBSearchResult* result)
{
    // Filters from the complete children every time and not from the last filtered set, so
    // changing the preference back brings the hidden versions back. A result whose versions are
    // not loaded is left alone, which keeps hasChildren true and its loading row in place.
    if (!result || result->preFilterchildren().isEmpty())
        return;
    // Which versions the outline lists: 1 those in the collection, 2 those not in it, else all.
    const qlonglong shown = CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShowResultsInDatabase);
    QList<CBSearchResult*> kept;
    // Click rows pass every setting. With three versions of which one is in the collection,
    // setting 1 keeps one, setting 2 keeps two and any other value keeps all three, plus the click
    // row if there is one.
    for (CBSearchResult* child : result->preFilterchildren()) {
        const bool keep = shown == 1   ? (child->existsInDatabase || child->isClickRow())
                          : shown == 2 ? (!child->existsInDatabase || child->isClickRow())
                                       : true;
        if (keep)
            kept.append(child);
    }
    result->setChildrenWithFiltered(kept, false);
    // When nothing passes the filter the row loses its expansion arrow. awaitsChildren also
    // becomes false, so no loading row appears for versions that were fetched but filtered out.
    result->hasChildren = !kept.isEmpty();
}

void CBSearchTab::reloadOutlineView()
{
    // Filtering must come first, since the model takes its row counts from the filtered children.
    // The expansion can be restored only after the model has been reloaded, and the notice goes
    // out last, when the selection is already cleared and the rows are in place.
    filterResultsInDatabase();
    m_selectedSearchResult = nullptr;
    m_model->reload();
    if (CBOutlineView* outline = resultOutlineView()) {
        outline->restoreExpandedItems();
        outline->scrollToTop();
    }
    postSelectionChanged();
}

void CBSearchTab::reloadOutlineviewForItem(CBSearchResult* result, bool clearSelectedItem)
{
    // The selection is kept unless the caller asks otherwise, so the versions of one result can be
    // refreshed while the user stays on a row.
    if (clearSelectedItem)
        m_selectedSearchResult = nullptr;
    filterResult(result);
    m_model->reloadResult(result);
    if (CBOutlineView* outline = resultOutlineView()) {
        outline->setIsSearching(false);
        outline->hideProgressIndicator();
    }
    postSelectionChanged();
}

void CBSearchTab::addResults(const Results& results)
{
    bool queued = false;
    for (CBSearchResult* result : resultsOf(results)) {
        // A checked result is queued as a whole and its versions are skipped. Otherwise each
        // checked version with a visible check box is queued: two checked versions out of three
        // send addToQueue: twice.
        if (result->isChecked()) {
            sendIfAnswered(m_addController, QStringLiteral("addToQueue:"), {CBVariant(result)});
            queued = true;
            continue;
        }
        for (CBSearchResult* child : result->children())
            if (child->isChecked() && !child->shouldHideCheckBox) {
                sendIfAnswered(m_addController, QStringLiteral("addToQueue:"), {CBVariant(child)});
                queued = true;
            }
    }
    // With nothing checked the selected row is taken instead, unless it is a notice without a
    // check box.
    if (!queued)
        if (CBSearchResult* selected = selectedRowItem(); selected && !selected->shouldHideCheckBox)
            sendIfAnswered(m_addController, QStringLiteral("addToQueue:"), {CBVariant(selected)});
    // Sent once, after all the queuing, so the owner starts with the complete queue.
    sendIfAnswered(m_addController, QStringLiteral("startAdding"));
}

void CBSearchTab::addSelected(CBObject*)
{
    addResults(getSearchResults());
}

void CBSearchTab::addAll(CBObject*)
{
}

void CBSearchTab::checkUncheckSelectedItem(CBObject*)
{
}

int CBSearchTab::getFirstCheckedResult(const QList<CBSearchResult*>& list, int row)
{
    // Returns a row number as the outline counts it with the parent open. With plain rows at 0 and
    // 1 and a parent at index 2, the children start at 2 + 1 = 3, so a checked second child gives
    // 4. -1 means that nothing checked was found.
    for (int index = 0; index < list.size(); ++index) {
        CBSearchResult* result = list.at(index);
        if (!result->children().isEmpty())
            return getFirstCheckedResult(result->children(), row + index + 1);
        if (result->isChecked())
            return row + index;
    }
    return -1;
}

// ---- Outline data source ----

bool CBSearchTab::awaitsChildren(const CBSearchResult* item)
{
    // Versions not fetched yet (or whose fetch failed): the loading row stands in for them.
    return item->hasChildren && item->preFilterchildren().isEmpty() && item->children().isEmpty();
}

int CBSearchTab::numberOfChildrenOfItem(CBSearchResult* item) const
{
    // An empty list still reports one root row, for which childOfItem gives null. The model then
    // asks objectValue without an item, which supplies the text for an empty list.
    if (!item)
        return m_searchResults.isEmpty() ? 1 : int(m_searchResults.size());
    if (awaitsChildren(item))
        return item->loadingChild() ? 1 : 0;
    return item->filteredCount();
}

CBSearchResult* CBSearchTab::childOfItem(int index, CBSearchResult* item) const
{
    if (!item)
        return index >= 0 && index < m_searchResults.size() ? resultOf(m_searchResults.at(index)) : nullptr;
    // The loading row is the only child until the versions arrive, so it exists at index 0 alone.
    // This has to agree with the count given by numberOfChildrenOfItem.
    if (awaitsChildren(item))
        return index == 0 ? item->loadingChild() : nullptr;
    return item->resultAtIndex(index);
}

bool CBSearchTab::isItemExpandable(CBSearchResult* item) const
{
    return item && item->hasChildren;
}

QVariant CBSearchTab::objectValue(const QString& column, CBSearchResult* item) const
{
    if (column.isEmpty())
        return QVariant();
    // The placeholder row of an empty list has no result behind it, so its text depends on the
    // state of the current search. Before the search has run, the description is blank.
    if (!item) {
        CBSearch* search = selectedSearch();
        const bool hasResults = search && search->nrResults() > 0;
        if (column == kDescription) {
            if (search && search->isSearched())
                return hasResults ? QStringLiteral("None")
                                  : QStringLiteral("No results found. Change the search criteria and try again.");
            return QString();
        }
        if (column == kIsChecked && hasResults)
            return search->numberOfCheckedResults() == 0;
        return QVariant();
    }
    if (column == kOnPullList)
        return item->onPullList;
    if (column == kIsChecked)
        return item->isChecked();
    return item->resultDetails().value(column);
}

void CBSearchTab::setObjectValue(const QVariant& value, const QString& column, CBSearchResult* item)
{
    if (column != kIsChecked || !item)
        return;
    // Both 1 and -1 check the row, and any other number, 0 included, unchecks it. A true value
    // arrives as 1.
    const int number = value.toInt();
    item->setIsChecked(number == 1 || number == -1);
}

bool CBSearchTab::usesReloadCell(const QString& column, CBSearchResult* item) const
{
    // Only the title cell of a failed or loading row gets the reload cell; the other columns of
    // that row stay plain.
    if (!item || column != kTitleKey)
        return false;
    return item->returnCode() != 0 || item->isLoadingCell;
}

CBResultCellStyle CBSearchTab::willDisplayCell(const QString& column, CBSearchResult* item, bool selected, bool focused) const
{
    CBResultCellStyle style;
    // Only results already in the collection get a colour of their own. The fixed gold replaces
    // the item's colour while the row is selected and the outline has the focus.
    if (item && item->existsInDatabase)
        style.textColor = selected && focused ? QColor::fromRgbF(0.87f, 0.74f, 0.16f) : item->textColor();
    if (column == kSeriesIssue && item && item->hasChildren) {
        style.drawBadge = true;
        style.badgeValue = badgeValue(item);
    }
    if (column == kIsChecked)
        style.checkBoxShown = item && !item->shouldHideCheckBox;
    if (column == kOnPullList)
        style.transparent = !item || item->parent();
    style.reloadCell = usesReloadCell(column, item);
    return style;
}

int CBSearchTab::badgeValue(CBSearchResult* result) const
{
    if (!result)
        return 0;
    // Once the versions are loaded the badge counts the listed children and leaves out a click
    // row, which is not a version: five children with one click row give 4. Before that, the
    // number comes from the resultCount detail of the search reply.
    if (!awaitsChildren(result)) {
        int count = int(result->children().size());
        for (CBSearchResult* child : result->children())
            if (child->isClickRow()) {
                --count;
                break;
            }
        return count;
    }
    return result->resultDetails().value(QStringLiteral("resultCount")).toInt();
}

void CBSearchTab::didClickTableColumn(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    // Each column remembers its own direction. A column without an entry counts as descending, so
    // the first click sorts ascending and the second descending.
    const bool ascending = !m_lastSorts.value(identifier, false);
    m_lastSorts.insert(identifier, ascending);
    // A stable sort keeps the earlier order among equal rows, so sorting by title and then by
    // artist leaves each artist's rows in title order. Only top-level results are sorted, not
    // their versions.
    std::stable_sort(m_searchResults.begin(), m_searchResults.end(),
                     [&](const std::shared_ptr<CBObject>& a, const std::shared_ptr<CBObject>& b) {
                         const QVariant left = CBValueForKeyPath(CBVariant(a.get()), QStringLiteral("resultDetails.%1").arg(identifier));
                         const QVariant right = CBValueForKeyPath(CBVariant(b.get()), QStringLiteral("resultDetails.%1").arg(identifier));
                         // Values that QVariant cannot order are compared as text by the user's
                         // locale.
                         const QPartialOrdering order = QVariant::compare(left, right);
                         const bool less = order == QPartialOrdering::Unordered
                                               ? left.toString().localeAwareCompare(right.toString()) < 0
                                               : order == QPartialOrdering::Less;
                         const bool greater = order == QPartialOrdering::Unordered
                                                  ? left.toString().localeAwareCompare(right.toString()) > 0
                                                  : order == QPartialOrdering::Greater;
                         // Descending order uses greater and not the negation of less: for equal
                         // rows the comparison must be false both ways, or the sort's ordering
                         // rule is broken.
                         return ascending ? less : greater;
                     });
    m_model->reload();
}

bool CBSearchTab::shouldExpandItem(CBSearchResult* item) const
{
    if (!item || !item->hasChildren)
        return false;
    CBOutlineView* outline = resultOutlineView();
    // Without an outline nothing can be expanded already, so any result with children may expand.
    return !outline || !outline->isExpanded(m_model->indexOfResult(item));
}

bool CBSearchTab::shouldCollapseItem(CBSearchResult* item) const
{
    CBOutlineView* outline = resultOutlineView();
    return item && outline && outline->isExpanded(m_model->indexOfResult(item));
}

void CBSearchTab::outlineViewItemWillExpand(CBSearchResult* item)
{
    if (item && !item->isLoaded)
        item->setOwner(this);
}

void CBSearchTab::outlineViewItemDidExpand(CBSearchResult* item)
{
    // The automatic choice is made only when the search gave one result, and then only for a
    // single version or an exact match. Otherwise the user chooses.
    if (!item || m_searchResults.size() != 1)
        return;
    const bool single = item->childrenCount == 1 || (m_theSearch && m_theSearch->isResultExactMatch());
    if (!single || item->children().isEmpty())
        return;
    CBSearchResult* child = item->children().first();
    child->setIsChecked(true);
    // Row 0 is the only result and row 1 its first version, which holds because the list has
    // exactly one top-level entry.
    if (CBOutlineView* outline = resultOutlineView())
        outline->selectRow(1);
    child->fetchResult();
}

void CBSearchTab::outlineViewItemWillCollapse(CBSearchResult*)
{
}

bool CBSearchTab::shouldReorderColumn(int column, int newColumn)
{
    // Positions 0 and 1, the check box and the title with the default columns, stay fixed: nothing
    // may leave them or move into them.
    return column > 1 && newColumn > 1;
}

QString CBSearchTab::persistentObjectForItem(CBSearchResult* item) const
{
    return item ? item->identifier() : QString();
}

CBSearchResult* CBSearchTab::itemForPersistentObject(const QString& identifier) const
{
    // Looks at top-level results only, as only they can be expanded again after a reload. If two
    // share an identifier, the first one is found.
    for (CBSearchResult* result : resultsOf(m_searchResults))
        if (result->identifier() == identifier)
            return result;
    return nullptr;
}

void CBSearchTab::outlineViewSelectionDidChange()
{
    // The selection has to be stored first, because the menu state, the preview and the link
    // labels below all depend on it.
    m_selectedSearchResult = selectedRowItem();
    if (CBOutlineView* outline = resultOutlineView())
        outline->setMenuEnabled(m_selectedSearchResult && m_selectedSearchResult->hasChildren);
    showPreviewForItem(m_selectedSearchResult);
    postSelectionChanged();
    updateLinkLabels();
}

void CBSearchTab::resultsClicked(CBObject*)
{
    // A click outside the rows gives a clicked row below 0 and leaves no result selected, so the
    // preview link disappears.
    m_selectedSearchResult = nullptr;
    CBOutlineView* outline = resultOutlineView();
    if (outline && outline->clickedRow() >= 0) {
        m_selectedSearchResult = m_model->resultOfIndex(outline->indexOfRow(outline->clickedRow()));
        showPreviewForItem(m_selectedSearchResult);
    }
    updateLinkLabels();
}

void CBSearchTab::doubleClicked(CBObject*)
{
    CBOutlineView* outline = resultOutlineView();
    int row = outline ? outline->clickedRow() : -1;
    // Reached without a clicked row, for example from the Preview link. The first checked result
    // is used then, but not while a search is running, when the rows are about to be replaced.
    if (row < 0) {
        if (m_isSearching)
            return;
        row = getFirstCheckedResult(resultsOf(m_searchResults), 0);
        if (row < 0)
            return;
    }
    CBSearchResult* item = outline ? m_model->resultOfIndex(outline->indexOfRow(row)) : nullptr;
    if (!outline) {
        // Without an outline the rows are counted over the lists as they would be shown.
        int at = 0;
        std::function<CBSearchResult*(const QList<CBSearchResult*>&)> walk = [&](const QList<CBSearchResult*>& list) -> CBSearchResult* {
            for (CBSearchResult* result : list) {
                // Counts a parent before its children, the way an open outline numbers its rows.
                // With a first result of two versions, rows 1 and 2 are the versions and row 3 is
                // the second result.
                if (at++ == row)
                    return result;
                if (CBSearchResult* found = walk(result->children()))
                    return found;
            }
            return nullptr;
        };
        item = walk(resultsOf(m_searchResults));
    }
    if (!item)
        return;
    m_selectedSearchResult = item;
    // The failure test comes first because a failed row is also marked as retrieved; in the other
    // order it would only be previewed and never searched again.
    if (item->returnCode() != 0) {
        // A failed row: its search again, once at a time, as a click on its reload icon does.
        if (outline)
            outline->retrySearch(item);
        else
            item->retrySearch();
    } else if (!item->retrieved)
        item->fetchResult();
    else
        showPreviewForItem(item);
}

// ---- Preview ----

void CBSearchTab::showPreviewForItem(CBSearchResult* result)
{
    if (std::optional<CBPreviewPage> page = previewPageForItem(result))
        loadPreview(*page);
}

std::optional<CBPreviewPage> CBSearchTab::previewPageForItem(CBSearchResult* result)
{
    // A missing result and rows without a check box take their text from addNoResultsPreviewText;
    // an ordinary result passes an empty one.
    return CBResultPreviewPage(result, result && !result->shouldHideCheckBox ? QString() : addNoResultsPreviewText(result));
}

void CBSearchTab::loadPreview(const CBPreviewPage& page)
{
    // Stored before it is shown, so the last page is known even when the tab was built without a
    // web view.
    m_lastPreview = page;
    CBShowPreviewPage(previewWebView(), page);
}

QString CBSearchTab::addNoResultsPreviewText(CBSearchResult*) const
{
    return QString();
}

void CBSearchTab::didSelectTemplate(QAction* item)
{
    didSelectTemplate(item ? dynamic_cast<CBTemplateSubItem*>(CBObjectFromVariant(item->data())) : nullptr);
}

void CBSearchTab::didSelectTemplate(CBTemplateSubItem* variant)
{
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    if (!variant || !catalogue)
        return;
    // The choice is applied for this session and written to the defaults as a template and a
    // variant, the pair that previewContextMenu reads back. The template key is left unchanged
    // when the variant has no parent.
    catalogue->setPreviewTemplate(variant);
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    if (variant->parent())
        defaults.setObject(variant->parent()->defaultDescription(), kPreferencesDefaultPreviewTemplate);
    defaults.setObject(variant->defaultDescription(), kPreferencesDefaultPreviewTemplateVariant);
    // Drawn again at once, so the selected result appears in the new template.
    showPreviewForItem(m_selectedSearchResult);
}

void CBSearchTab::refreshTemplates()
{
}

void CBSearchTab::setOwner()
{
}

QMenu* CBSearchTab::previewContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (CBTemplateManager* catalogue = CBTemplateManager::sharedManager()) {
        const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
        for (QMenu* submenu : catalogue->templatesMenuWithType(QStringLiteral("preview"), this,
                                                               defaults.stringForKey(kPreferencesDefaultPreviewTemplate),
                                                               defaults.stringForKey(kPreferencesDefaultPreviewTemplateVariant))) {
            // Handing the submenu to this menu makes it go when the menu goes. The window flags
            // are passed along because setParent with one argument would clear the popup type, and
            // the submenu would no longer open as a menu.
            submenu->setParent(menu, submenu->windowFlags());
            menu->addMenu(submenu);
        }
    }
    QAction* find = menu->addAction(QStringLiteral("Find Cover Image"));
    QObject::connect(find, &QAction::triggered, menu, [this] { searchImages(nullptr); });
    return menu;
}

void CBSearchTab::decideNavigation(const QString& link, const QString& image)
{
    setOwner();
    const bool localLink = QUrl(link).isLocalFile();
    // A cover comes from the web; a page cannot make the program copy a local file.
    const QString imageScheme = QUrl(image).scheme().toLower();
    const bool webImage = imageScheme == u"http" || imageScheme == u"https";
    // Only one cover is loaded at a time. While one is under way, a further image link skips this
    // block and is judged by the rules below.
    if (webImage && localLink && !m_isDownloadingCover) {
        // The local page named by the link only says which side the cover is for; nothing is read
        // from it. The side and the selected result travel with the download, so downloadDidFinish
        // does not depend on what is selected by then.
        const QString kind = link == u"file:///front.html" ? QStringLiteral("Front")
                             : link == u"file:///back.html" ? QStringLiteral("Back")
                                                             : QStringLiteral("None");
        m_coverDownload = std::make_unique<CBURLDownload>(QUrl(image), 10000, this);
        m_coverDownload->setMetaData({{QStringLiteral("coverType"), kind},
                                      {QStringLiteral("searchResult"), CBVariant(m_selectedSearchResult)}});
        setEnableSearchButton(false);
        sendIfAnswered(m_addController, QStringLiteral("setStatusValue:"), {QStringLiteral("Downloading image")});
        sendIfAnswered(m_addController, QStringLiteral("setShowStatus:"), {true});
        sendIfAnswered(m_addController, QStringLiteral("setIsSpinning:"), {true});
        // Set before start(), since the finish and fail callbacks clear it and a later assignment
        // could undo that.
        m_isDownloadingCover = true;
        m_coverDownload->start();
        return;
    }
    // These links are commands to the tab and not pages to visit. They are compared as whole
    // strings, trailing slash included, so the preview templates have to write them exactly so.
    if (link == u"http://searchcover.html/") {
        searchImages(nullptr);
        return;
    }
    if (link == u"http://viewlocal.html/") {
        if (m_selectedSearchResult)
            m_selectedSearchResult->fetchResult();
        return;
    }
    if (!image.isEmpty() && link == u"http://front.html/") {
        showImagePopup(image);
        return;
    }
    // The page comes from the server: only addresses for the browser leave the program.
    const CBDetailsLinkDecision decision = CBDecideDetailsNavigation(link, QString(), CBDetailsNavigationType::LinkClicked, {});
    // Any decision other than opening an address is logged and dropped, so an unknown link does
    // nothing in the preview itself.
    if (decision.action != CBDetailsLinkDecision::OpenURL) {
        CBDebugLog(QStringLiteral("Preview link not opened: %1").arg(link));
        return;
    }
    if (CBApplicationDelegate* delegate = applicationDelegate())
        delegate->openURL(QUrl(decision.target));
}

void CBSearchTab::searchImages(CBObject*)
{
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kSearchImagesClass);
    CBSearchResult* result = m_selectedSearchResult;
    if (!result)
        return;
    CBApplicationDelegate* delegate = applicationDelegate();
    if (CBDocument* document = delegate ? delegate->currentDocument() : nullptr)
        window->setRootDocument(document);
    window->performSelector(QStringLiteral("setKeywords:"), {result->getImageKeywords()});
    window->performSelector(QStringLiteral("setImageParams:"), {result->getImageParams()});
    window->showModal();
    const QString filePath = QStringLiteral("filePath");
    // The window may offer the chosen file as a method or only as a key, so both ways are tried.
    // The window object lives to the end of this function and can still be asked after its modal
    // run. An empty path means that no image was chosen.
    const QString file = (window->respondsToSelector(filePath) ? window->performSelector(filePath) : window->valueForKey(filePath)).toString();
    if (file.isEmpty())
        return;
    result->setLocalImage(CBSearchResult::kFrontCover, file);
    // Only a result whose details have been retrieved takes the file as its new front cover as
    // well; for others the local image alone is recorded.
    if (result->retrieved)
        result->setNewFrontCover(file);
    showPreviewForItem(result);
}

void CBSearchTab::showImagePopup(const QString& path)
{
    if (path.isEmpty())
        return;
    if (CBApplicationDelegate* delegate = applicationDelegate())
        delegate->showImagePopup(path);
}

QString CBSearchTab::safeCoverFileName(const QString& suggested)
{
    return CBSafeCoverFileName(suggested);
}

QString CBSearchTab::downloadDestination(CBURLDownload* download, const QString& suggestedFilename)
{
    return CBPreviewDownloadDestination(download, suggestedFilename);
}

void CBSearchTab::downloadDidFinish(CBURLDownload* download)
{
    // The list may have been replaced while the image was loading. heldResult gives null if the
    // result is gone, and the download is then handled without one.
    CBSearchResult* result = heldResult(CBObjectFromVariant(download->metaData().value(QStringLiteral("searchResult"))));
    if (const std::optional<QString> path = CBTakePreviewDownload(download, result))
        showImagePopup(*path);
    setEnableSearchButton(true);
    sendIfAnswered(m_addController, QStringLiteral("setShowStatus:"), {false});
    sendIfAnswered(m_addController, QStringLiteral("setIsSpinning:"), {false});
    m_isDownloadingCover = false;
    CBDebugLog(QStringLiteral("downloadDidFinish"));
    // The unique pointer has to let go first, or it would delete the same download a second time
    // later. The object is gone when this returns, so the caller must not use it afterwards.
    if (m_coverDownload.get() == download)
        m_coverDownload.release();
    delete download;
}

void CBSearchTab::downloadDidFail(CBURLDownload* download, const QString&)
{
    CBDebugLog(QStringLiteral("Preview image download failed!"));
    // Undoes the same state as a successful download, in step with decideNavigation: without it
    // the search button would stay disabled and no further cover could be loaded.
    setEnableSearchButton(true);
    sendIfAnswered(m_addController, QStringLiteral("setShowStatus:"), {false});
    sendIfAnswered(m_addController, QStringLiteral("setIsSpinning:"), {false});
    m_isDownloadingCover = false;
    if (m_coverDownload.get() == download)
        m_coverDownload.release();
    delete download;
}

// ---- Instant search ----

void CBSearchTab::instantSearchCoverDownloaded(CBObject*)
{
    // The cover goes to the tab's instant search, and this product never makes one.
}

void CBSearchTab::instantSearchResultSelected(CBObject*)
{
    // A chosen suggestion searches the criteria, as the search button does.
    performSearch(this);
}

// ---- Helpers ----

void CBSearchTab::setEnableSearchButton(bool enable)
{
    // Unchanged values return early, so observers hear only of real changes. The two notices must
    // enclose the assignment, because observers may read the old value before it and the new one
    // after it.
    if (m_enableSearchButton == enable)
        return;
    willChangeValueForKey(QStringLiteral("enableSearchButton"));
    m_enableSearchButton = enable;
    didChangeValueForKey(QStringLiteral("enableSearchButton"));
}

QVariant CBSearchTab::tellAddController(const QString& selector, const QVariantList& arguments) const
{
    return sendIfAnswered(m_addController, selector, arguments);
}

void CBSearchTab::postSelectionChanged()
{
    // The tab is passed along with the notice, so a listener can tell which tab's selection
    // changed.
    CBNotificationCenter::defaultCenter().postNotification(kResultsSelectionChanged, this);
}

void CBSearchTab::updateLinkLabels()
{
    // The two links follow different things: Preview needs a selected result, while Find Cover
    // Image needs a selected row in the outline. They can differ, since resultsClicked clears the
    // result without changing the outline's own selection.
    if (CBLinkLabel* button = corePreviewButton())
        button->setVisible(m_selectedSearchResult != nullptr);
    if (CBLinkLabel* button = coreMissingSearchButton())
        button->setVisible(hasSelectedRow());
}

CBSearchResult* CBSearchTab::selectedRowItem() const
{
    CBOutlineView* outline = resultOutlineView();
    if (!outline)
        return nullptr;
    // Asks the outline and not m_selectedSearchResult, so it is right even before that member has
    // been updated. Null covers a missing outline, no selected row and the placeholder row alike.
    const int row = outline->selectedRow();
    return row < 0 ? nullptr : m_model->resultOfIndex(outline->indexOfRow(row));
}

bool CBSearchTab::hasSelectedRow() const
{
    CBOutlineView* outline = resultOutlineView();
    return outline && outline->selectedRow() >= 0;
}

void CBSearchTab::itemChecked(CBSearchResult* item)
{
    // The tab only passes the check on, and an owner without this selector is left undisturbed.
    sendIfAnswered(m_addController, QStringLiteral("itemChecked:"), {CBVariant(item)});
}
