/*
 * Runs a window with a queue of searches, shows the matches of the selected one and links the
 * ticked matches to the user's own items. A run over the queue starts one lookup at a time;
 * searchDidFinish tells queue searches from details lookups and starts the next step. The match
 * list borrows its pointers from the searches, so it is read again whenever their results are
 * replaced. A linked search leaves the queue while its details may still be awaited in
 * m_searchesForUpdate, and autoSelectSearch closes the window when both lists are empty. A
 * subclass supplies the link step.
 */
#include "lookup/CBLinkWindowControllerBase.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBOutlineView.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBLinkLabel.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kLinkIsChecked = QStringLiteral("isChecked");

// Null while there is no shared application or it has no delegate; the callers then use a default
// name or do nothing.
CBApplicationDelegate* linkApplicationDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

// An object of another class gives null just as a missing one does, so the handlers need a single
// test for both.
CBSearch* searchFromVariant(const QVariant& value)
{
    return dynamic_cast<CBSearch*>(CBObjectFromVariant(value));
}

CBSearchResult* resultFromVariant(const QVariant& value)
{
    return dynamic_cast<CBSearchResult*>(CBObjectFromVariant(value));
}

// "Variant" in the template code means a sub-item of a details template, with its own style sheet,
// not a QVariant.
CBTemplateSubItem* variantOf(const QVariant& value)
{
    return dynamic_cast<CBTemplateSubItem*>(CBObjectFromVariant(value));
}

// The last ticked match of the list, or -1.
int lastTickedIndex(const QList<CBSearchResult*>& results)
{
    // Counting down makes the tick furthest down the list win: with rows 0 and 2 ticked the answer
    // is 2. Message rows are passed over even when ticked.
    for (int i = int(results.size()) - 1; i >= 0; --i)
        if (CBLinkWindowControllerBase::isMatch(results[i]) && results[i]->isChecked())
            return i;
    return -1;
}

// The handlers wired to buttons, tables and previews run through this wrapper, so a new one should
// be wrapped in the same way.
template <typename Work>
void guarded(Work&& work)
{
    CBRunGuarded("Link window", std::forward<Work>(work));
}

} // namespace

// ---- The tables' models: the window answers, the models only ask ----

// Rows added or gone: a reset; otherwise the cells redraw and the selection stays.
class CBLinkTableModel : public QAbstractTableModel
{
public:
    void reload()
    {
        // The live count is compared with the count the view was last told. Going from 3 rows to 1
        // resets the model, which drops the selection; going from 3 rows to 3 others only redraws
        // the cells, so the selected row number survives although its content may differ. The
        // callers put the right selection back afterwards.
        const int rows = rowCount();
        if (rows != m_shownRows) {
            beginResetModel();
            m_shownRows = rows;
            endResetModel();
        } else if (rows > 0 && columnCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        }
    }

private:
    // The count at the last reload, not the present one: rowCount() asks the window each time.
    int m_shownRows = 0;
};

// Holds no rows of its own: each question goes to the window's current queue. After a change to
// the queue the window has to call reload, or the view keeps drawing from an outdated row count.
class CBLinkQueueModel : public CBLinkTableModel
{
public:
    explicit CBLinkQueueModel(CBLinkWindowControllerBase* window) : m_window(window) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_window->numberOfSearchRows();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_window->searchColumnIdentifiers().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return QVariant();
        return m_window->searchValue(m_window->searchColumnIdentifiers().value(index.column()), index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_window->searchColumnTitles().value(section);
        return QVariant();
    }

private:
    CBLinkWindowControllerBase* m_window;
};

// Shows the match list of the selected search, or one message row in its place. The check box
// column and the message share the first column: a message row has no box, so its text can take
// that cell.
class CBLinkResultsModel : public CBLinkTableModel
{
public:
    explicit CBLinkResultsModel(CBLinkWindowControllerBase* window) : m_window(window) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_window->numberOfResultRows();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_window->resultColumnIdentifiers().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const QString column = m_window->resultColumnIdentifiers().value(index.column());
        // A message row spans the row from the first column (the view asks that column only).
        if (index.column() == 0 && m_window->isMessageRow(index.row()))
            return role == Qt::DisplayRole || role == Qt::ToolTipRole
                       ? m_window->resultValue(m_window->messageColumnIdentifier(), index.row())
                       : QVariant();
        // This column answers the check state only. If it also answered the display role, the view
        // would write the truth value as text beside the box.
        if (column == kLinkIsChecked) {
            if (role != Qt::CheckStateRole || !m_window->resultRowShowsCheckBox(index.row()))
                return QVariant();
            return m_window->resultValue(column, index.row()).toBool() ? Qt::Checked : Qt::Unchecked;
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QVariant();
        return m_window->resultValue(column, index.row());
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid())
            return false;
        // The new value is ignored, because the boxes work like radio buttons: a click on an empty
        // box ticks that match and clears the others, and a click on a ticked one leaves it
        // ticked.
        const int row = index.row();
        guarded([this, row] { m_window->resultItemChecked(row); });
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Qt's item delegate passes a click on to setData only for cells with the checkable flag,
        // so message rows, which lack it, cannot be ticked.
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && m_window->resultColumnIdentifiers().value(index.column()) == kLinkIsChecked
            && m_window->resultRowShowsCheckBox(index.row()))
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_window->resultColumnTitles().value(section);
        return QVariant();
    }

private:
    CBLinkWindowControllerBase* m_window;
};

// Keeps both models in one object owned by the window. The views only borrow them, which is why
// the destructor takes the models off the views before this goes.
struct CBLinkWindowControllerBase::Models
{
    explicit Models(CBLinkWindowControllerBase* window) : queue(window), results(window) {}
    CBLinkQueueModel queue;
    CBLinkResultsModel results;
};

// The previews' link clicks come here, saying which preview they came from.
struct CBLinkWindowControllerBase::PreviewHooks : CBWebViewDelegate
{
    // The window pointer is borrowed. The destructor clears the previews' delegates so that no
    // late click reaches a window that is gone.
    PreviewHooks(CBLinkWindowControllerBase* window, bool searchPreview) : window(window), searchPreview(searchPreview) {}
    void webViewDidClickLink(CBWebView*, const QString& link, const QString& image) override
    {
        guarded([this, &link, &image] { window->decideNavigation(searchPreview, link, image); });
    }
    CBLinkWindowControllerBase* window;
    bool searchPreview;
};

// Makes the window's actions callable by selector name and its state readable by key. The
// arguments are fetched with value(), so a call with too few of them passes an empty QVariant and
// does not read past the list.
CB_REGISTER_CLASS(CBLinkWindowControllerBase, CBWindowController)
{
    using T = CBLinkWindowControllerBase;
    cls.addOperation(QStringLiteral("addToSearchQueue:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->addToSearchQueue(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setShouldLinkAndUpdate:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setShouldLinkAndUpdate(a.value(0).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("autoSelectSearch"), &T::autoSelectSearch);
    cls.addOperation(QStringLiteral("autoSelectSearchWithStartIndex:"), &T::autoSelectSearchWithStartIndex);
    // These actions share one signature, with the sender as their only argument. An action added
    // here becomes callable by name without a lambda of its own.
    for (const auto& [selector, action] : std::initializer_list<std::pair<const char*, void (T::*)(CBObject*)>>{
             {"searchAll:", &T::searchAll},
             {"searchSelected:", &T::searchSelected},
             {"stopAction:", &T::stopAction},
             {"skipSelected:", &T::skipSelected},
             {"removeSelected:", &T::removeSelected},
             {"resetSelected:", &T::resetSelected},
             {"selectAll:", &T::selectAll},
             {"linkSelected:", &T::linkSelected},
             {"linkAll:", &T::linkAll},
             {"editSearchCriteriaClicked:", &T::editSearchCriteriaClicked},
             {"searchCriteriaUpdated:", &T::searchCriteriaUpdated},
             {"searchCriteriaUpdateCancelled:", &T::searchCriteriaUpdateCancelled},
             {"cancel:", &T::cancel},
             {"reportErrorToAtlas:", &T::reportErrorToAtlas},
             {"reportMissingResults:", &T::reportMissingResults}}) {
        // The copy is needed because a structured binding cannot be captured by a lambda before
        // C++20.
        const auto method = action;
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    }
    for (const auto& [selector, action] : std::initializer_list<std::pair<const char*, void (T::*)(CBTemplateSubItem*)>>{
             {"didSelectTemplate:", &T::didSelectTemplate},
             {"didSelectSearchTemplate:", &T::didSelectSearchTemplate},
             {"didSelectResultTemplate:", &T::didSelectResultTemplate}}) {
        const auto method = action;
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(variantOf(a.value(0)));
            return QVariant();
        });
    }
    cls.addOperation(QStringLiteral("showImagePopup:"), &T::showImagePopup);
    cls.addOperation(QStringLiteral("setTheSearch:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setTheSearch(searchFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->reloadOutlineviewForItem(resultFromVariant(a.value(0)), a.value(1).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("windowNibName"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<T*>(o)->windowNibName());
    });
    // Only these first two keys have a setter; the ones that follow report the window's progress
    // and can only be read.
    cls.addKey(QStringLiteral("shouldLinkAndUpdate"), &T::shouldLinkAndUpdate, &T::setShouldLinkAndUpdate);
    cls.addKey(QStringLiteral("statusValue"), &T::statusValue, &T::setStatusValue);
    cls.addKey(QStringLiteral("searching"), &T::searching);
    cls.addKey(QStringLiteral("isSearching"), &T::isSearching);
    cls.addKey(QStringLiteral("isDownloadingCover"), &T::isDownloadingCover);
    cls.addKey(QStringLiteral("windowJustOpened"), &T::windowJustOpened);
    cls.addKey(QStringLiteral("showStatus"), &T::showStatus);
    cls.addKey(QStringLiteral("isSpinning"), &T::isSpinning);
}

// The models and hooks just store the pointer to this window here and do not call it yet. The
// widgets come later, in windowDidLoad, so methods that may run earlier have to test them for
// null.
CBLinkWindowControllerBase::CBLinkWindowControllerBase()
    : m_models(std::make_unique<Models>(this)), m_searchHooks(std::make_unique<PreviewHooks>(this, true)),
      m_resultHooks(std::make_unique<PreviewHooks>(this, false))
{
}

CBLinkWindowControllerBase::~CBLinkWindowControllerBase()
{
    // The callbacks are cut before the members go: first the download and the searches, then the
    // previews, the tables and the link labels. The widgets may still exist at this point, and
    // their lambdas hold a plain pointer to this window.
    if (m_coverDownload)
        m_coverDownload->cancel();
    detachFromSearches();
    if (searchWebView)
        searchWebView->setViewDelegate(nullptr);
    if (resultWebView) {
        resultWebView->setViewDelegate(nullptr);
        resultTableView->setClickActions({}, {});
    }
    if (searchTableView) {
        searchTableView->disconnect();
        if (searchTableView->selectionModel())
            searchTableView->selectionModel()->disconnect();
        // The models die with this object, so a view that stays longer must not go on asking them.
        searchTableView->setModel(nullptr);
    }
    if (resultTableView) {
        if (resultTableView->selectionModel())
            resultTableView->selectionModel()->disconnect();
        resultTableView->setModel(nullptr);
    }
    if (corePreviewButton)
        corePreviewButton->setAction({});
    if (coreMissingSearchButton)
        coreMissingSearchButton->setAction({});
}

void CBLinkWindowControllerBase::setTheSearch(CBSearch* search)
{
    // The weak token kept beside the plain pointer does not hold the lookup alive, but it allows a
    // later test whether the lookup still exists. Null clears both.
    m_theSearch = search;
    m_theSearchLifetime = search ? search->lifetime() : std::weak_ptr<const void>();
}

void CBLinkWindowControllerBase::detachFromSearches()
{
    // The document keeps the searches after the window: nothing they hold may call back here.
    const auto letGo = [this](CBSearch* search) {
        // A search that reports to somebody else by now is left alone, neither detached nor
        // cancelled.
        if (!search || search->delegate() != this)
            return;
        // The delegate is cleared before the cancel, so a report caused by the cancel no longer
        // finds this window.
        search->setDelegate(nullptr);
        search->cancelSearching();
    };
    // Walks the children before filtering, because a version hidden by the filter may also hold a
    // pointer to this window. The same walk finds the details lookups, which hang on the results
    // and not on the queue.
    std::function<void(CBSearchResult*)> letGoOfResult = [&](CBSearchResult* result) {
        if (result->owner() == this)
            result->setOwner(nullptr);
        if (result->progressDelegate() == this)
            result->setProgressDelegate(nullptr);
        if (auto* lookup = dynamic_cast<CBSearch*>(result->theSearch()))
            letGo(lookup);
        for (CBSearchResult* child : result->preFilterchildren())
            letGoOfResult(child);
    };
    // This uses m_allSearches and not the queue: forget and cancel take searches out of the queue,
    // but those searches still exist and may still name this window as delegate or owner.
    for (CBSearch* search : std::as_const(m_allSearches)) {
        letGo(search);
        for (CBSearchResult* result : resultsOf(search))
            letGoOfResult(result);
    }
    // The current details lookup is let go too, in case the walk did not meet it on a result.
    // After a first letGo this call does nothing, since the delegate no longer matches.
    letGo(theSearch());
}

// ---- Widgets ----

void CBLinkWindowControllerBase::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("linkWindow"));
    // Without an application delegate the texts fall back to "Album", giving titles such as "Link
    // Albums".
    CBApplicationDelegate* delegate = linkApplicationDelegate();
    const QString name = delegate ? delegate->collectibleName() : QStringLiteral("Album");
    dialog->setWindowTitle(QStringLiteral("Link %1s").arg(name));
    dialog->setMinimumSize(880, 560);
    dialog->resize(1100, 720);
    dialog->setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(dialog);

    // Makes a button of the window and ties it to an action method. The connection uses the button
    // itself as context, so it ends with the button, and the action gets null as its sender.
    const auto button = [dialog](const char* objectName, const QString& title, void (CBLinkWindowControllerBase::*action)(CBObject*),
                                 CBLinkWindowControllerBase* self) {
        auto* made = new QPushButton(title, dialog);
        made->setObjectName(QLatin1String(objectName));
        // Buttons in a QDialog are auto-default, so without this the Enter key could press one of
        // them and start a search or a link by accident.
        made->setAutoDefault(false);
        QObject::connect(made, &QPushButton::clicked, made, [self, action] { guarded([self, action] { (self->*action)(nullptr); }); });
        return made;
    };

    // The queue and the local item's preview.
    mainSplitter = new QSplitter(Qt::Vertical, dialog);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    localIssueSplitter = new QSplitter(Qt::Horizontal, mainSplitter);
    localIssueSplitter->setObjectName(QStringLiteral("localIssueSplitter"));
    auto* queuePane = new QWidget(localIssueSplitter);
    auto* queueLayout = new QVBoxLayout(queuePane);
    queueLayout->setContentsMargins(0, 0, 0, 0);
    auto* queueTitle = new QLabel(QStringLiteral("%1s to link").arg(name), queuePane);
    queueTitle->setObjectName(QStringLiteral("queueTitle"));
    queueLayout->addWidget(queueTitle);
    searchTableView = new QTableView(queuePane);
    searchTableView->setObjectName(QStringLiteral("searchTableView"));
    // The view does not take over the model, which stays with m_models. setModel also creates the
    // selection model that the connections further down rely on.
    searchTableView->setModel(&m_models->queue);
    searchTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several searches can be chosen here and searched, reset, removed or linked together, whereas
    // the match table below allows one row, as a search links one match.
    searchTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    searchTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchTableView->verticalHeader()->hide();
    searchTableView->horizontalHeader()->setStretchLastSection(true);
    searchTableView->setWordWrap(false);
    queueLayout->addWidget(searchTableView);
    auto* queueButtons = new QHBoxLayout;
    searchButton = button("searchButton", QStringLiteral("Search"), &CBLinkWindowControllerBase::searchSelected, this);
    searchAllButton = button("searchAllButton", QStringLiteral("Search All"), &CBLinkWindowControllerBase::searchAll, this);
    stopButton = button("stopButton", QStringLiteral("Stop"), &CBLinkWindowControllerBase::stopAction, this);
    skipButton = button("skipButton", QStringLiteral("Skip"), &CBLinkWindowControllerBase::skipSelected, this);
    criteriaButton = button("criteriaButton", QStringLiteral("Criteria…"), &CBLinkWindowControllerBase::editSearchCriteriaClicked, this);
    for (QPushButton* each : {searchButton, searchAllButton, stopButton, skipButton, criteriaButton})
        queueButtons->addWidget(each);
    queueButtons->addStretch(1);
    queueLayout->addLayout(queueButtons);
    searchWebView = new CBWebView(localIssueSplitter);
    searchWebView->setObjectName(QStringLiteral("searchWebView"));
    searchWebView->setViewDelegate(m_searchHooks.get());
    offerTemplateMenu(searchWebView);
    localIssueSplitter->setStretchFactor(0, 3);
    localIssueSplitter->setStretchFactor(1, 2);

    // The matches and the ticked match's preview.
    onlineIssueSplitter = new QSplitter(Qt::Horizontal, mainSplitter);
    onlineIssueSplitter->setObjectName(QStringLiteral("onlineIssueSplitter"));
    auto* resultsPane = new QWidget(onlineIssueSplitter);
    auto* resultsLayout = new QVBoxLayout(resultsPane);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    auto* resultsTitle = new QLabel(QStringLiteral("Matches online"), resultsPane);
    resultsTitle->setObjectName(QStringLiteral("resultsTitle"));
    resultsLayout->addWidget(resultsTitle);
    resultTableView = new CBOutlineView(resultsPane);
    resultTableView->setObjectName(QStringLiteral("resultTableView"));
    resultTableView->setModel(&m_models->results);
    // The model is flat, so the tree view is dressed as a plain list: versions below a match have
    // no rows here, although one that is ticked can still make its search linkable.
    resultTableView->setRootIsDecorated(false);
    resultTableView->setItemsExpandable(false);
    resultTableView->setUniformRowHeights(true);
    resultTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    resultTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTableView->header()->setSectionsClickable(true);
    resultTableView->header()->setStretchLastSection(true);
    resultTableView->header()->setMinimumSectionSize(24);
    resultsLayout->addWidget(resultTableView);
    auto* labels = new QHBoxLayout;
    corePreviewButton = new CBLinkLabel(QStringLiteral("Show the match's details"), resultsPane);
    corePreviewButton->setObjectName(QStringLiteral("corePreviewButton"));
    coreMissingSearchButton = new CBLinkLabel(QStringLiteral("Not the right one? Change the search criteria"), resultsPane);
    coreMissingSearchButton->setObjectName(QStringLiteral("coreMissingSearchButton"));
    for (CBLinkLabel* label : {corePreviewButton, coreMissingSearchButton}) {
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        labels->addWidget(label);
    }
    labels->addStretch(1);
    resultsLayout->addLayout(labels);
    corePreviewButton->setAction([this](CBLinkLabel*) { guarded([this] { showSelectedResultPreview(true); }); });
    coreMissingSearchButton->setAction([this](CBLinkLabel*) { guarded([this] { editSearchCriteriaClicked(nullptr); }); });
    resultWebView = new CBWebView(onlineIssueSplitter);
    resultWebView->setObjectName(QStringLiteral("resultWebView"));
    resultWebView->setViewDelegate(m_resultHooks.get());
    offerTemplateMenu(resultWebView);
    onlineIssueSplitter->setStretchFactor(0, 3);
    onlineIssueSplitter->setStretchFactor(1, 2);
    layout->addWidget(mainSplitter, 1);
    // The previews get room of their own from the start: a web view asks for little.
    localIssueSplitter->setSizes({620, 460});
    onlineIssueSplitter->setSizes({620, 460});
    mainSplitter->setSizes({320, 320});
    for (QSplitter* splitter : {localIssueSplitter, onlineIssueSplitter})
        splitter->setChildrenCollapsible(false);

    // The status line and the window's own buttons.
    auto* bottom = new QHBoxLayout;
    progressIndicator = new QProgressBar(dialog);
    progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // A range from 0 to 0 makes the progress bar a busy indicator without a percentage, as a
    // lookup reports no amount of work.
    progressIndicator->setRange(0, 0);
    progressIndicator->setTextVisible(false);
    progressIndicator->setFixedWidth(60);
    bottom->addWidget(progressIndicator);
    statusLine = new QLabel(dialog);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    bottom->addWidget(statusLine, 1);
    cancelButton = button("cancelButton", QStringLiteral("Cancel"), &CBLinkWindowControllerBase::cancel, this);
    linkButton = button("linkButton", QStringLiteral("Link"), &CBLinkWindowControllerBase::linkSelected, this);
    linkAllButton = button("linkAllButton", QStringLiteral("Link All"), &CBLinkWindowControllerBase::linkAll, this);
    bottom->addWidget(cancelButton);
    bottom->addWidget(linkButton);
    bottom->addWidget(linkAllButton);
    layout->addLayout(bottom);

    // The criteria sheet.
    criteriaPanel = new QDialog(dialog);
    criteriaPanel->setObjectName(QStringLiteral("criteriaPanel"));
    criteriaPanel->setWindowTitle(QStringLiteral("Search Criteria"));
    auto* panelLayout = new QVBoxLayout(criteriaPanel);
    // The panel's box layout must exist before this call, because a subclass looks it up to add
    // its fields. The buttons are added afterwards and so stand below them.
    buildCriteriaPanel(criteriaPanel);
    auto* panelButtons = new QDialogButtonBox(criteriaPanel);
    QPushButton* update = panelButtons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    update->setObjectName(QStringLiteral("searchCriteriaUpdateButton"));
    update->setDefault(true);
    QPushButton* dismiss = panelButtons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    dismiss->setObjectName(QStringLiteral("searchCriteriaCancelButton"));
    panelLayout->addWidget(panelButtons);
    QObject::connect(update, &QPushButton::clicked, update, [this] { guarded([this] { searchCriteriaUpdated(nullptr); }); });
    QObject::connect(dismiss, &QPushButton::clicked, dismiss, [this] { guarded([this] { searchCriteriaUpdateCancelled(nullptr); }); });

    // Clicks, double clicks and selections.
    QObject::connect(searchTableView->selectionModel(), &QItemSelectionModel::selectionChanged, searchTableView,
                     [this] { guarded([this] { selectionDidChange(searchTableView); }); });
    QObject::connect(searchTableView, &QAbstractItemView::doubleClicked, searchTableView,
                     [this](const QModelIndex& index) { guarded([this, index] { searchDoubleClicked(index.row()); }); });
    // Both selection connections hang on the selection models made by setModel above. Setting
    // another model later would replace those and silently end the connections.
    QObject::connect(resultTableView->selectionModel(), &QItemSelectionModel::selectionChanged, resultTableView,
                     [this] { guarded([this] { selectionDidChange(resultTableView); }); });
    // The release that ends a double click is no click of its own: it would clear the match
    // whose details the double click just asked for.
    auto doubleClicked = std::make_shared<bool>(false);
    // Both closures share the flag. Reading it with exchange also clears it, so one double click
    // swallows one following click and the next click counts again.
    resultTableView->setClickActions(
        [this, doubleClicked] {
            if (std::exchange(*doubleClicked, false))
                return;
            guarded([this] { resultClicked(resultTableView->clickedRow()); });
        },
        [this, doubleClicked] {
            *doubleClicked = true;
            guarded([this] { resultDoubleClicked(resultTableView->clickedRow()); });
        });
    // The section number is turned into a column identifier, so the sort does not depend on the
    // column positions. A number beyond the list gives an empty identifier.
    QObject::connect(resultTableView->header(), &QHeaderView::sectionClicked, resultTableView, [this](int section) {
        guarded([this, section] { tableViewDidClickTableColumn(resultColumnIdentifiers().value(section)); });
    });

    // The check box column as narrow as its box, the titles wide.
    const QStringList resultColumns = resultColumnIdentifiers();
    // The wide column is whichever one carries the messages, so a subclass that names another
    // message column gets that one widened. Columns not named here get 105 pixels.
    for (int column = 0; column < resultColumns.size(); ++column) {
        const bool checkBox = resultColumns[column] == kLinkIsChecked;
        const bool title = resultColumns[column] == messageColumnIdentifier();
        const bool narrow = resultColumns[column] == u"format";
        resultTableView->header()->resizeSection(column, checkBox ? 28 : title ? 190 : narrow ? 70 : 105);
    }
    // The queue's last column (the match summary) takes the room left.
    searchTableView->horizontalHeader()->setDefaultSectionSize(105);
    if (const qsizetype discID = searchColumnIdentifiers().indexOf(QStringLiteral("CDID")); discID >= 0)
        searchTableView->horizontalHeader()->resizeSection(int(discID), 70);

    // The nib's own settings.
    m_windowJustOpened = true;
    stopButton->setEnabled(false);
    // The same preference is read again in finishUpdateLookup, where it holds back the merge into
    // the local item.
    if (addFilesScreenIsOpen()) {
        dialog->setWindowTitle(QStringLiteral("Update %1s").arg(name));
        linkButton->setText(QStringLiteral("Update All"));
        linkAllButton->setText(QStringLiteral("Update All"));
    }
    // The queue, status and selection may have been set before the widgets existed, when these
    // methods had nothing to update. Calling them now brings the widgets in line with that state.
    applyStatus();
    updateLinkLabels();
    enableButtons();
}

void CBLinkWindowControllerBase::offerTemplateMenu(CBWebView* view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [this, view](const QPoint& at) {
        // The menu is built anew at each request, from the template preferences as they stand
        // then. popup returns at once, so the menu has to outlive this lambda and deletes itself
        // when it closes.
        QMenu* menu = templateMenu(view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->mapToGlobal(at));
    });
}

bool CBLinkWindowControllerBase::addFilesScreenIsOpen() const
{
    return CBUserDefaults::standardUserDefaults().integerForKey(kAddFilesScreenIsOpen) != 0;
}

void CBLinkWindowControllerBase::setStatusValue(const QString& text)
{
    m_statusValue = text;
    applyStatus();
}

void CBLinkWindowControllerBase::setBusyStatus(bool shown, const QString& text)
{
    m_showStatus = shown;
    m_showIndicator = shown;
    m_isSpinning = shown;
    // A null text keeps the present line, while an empty but non-null one would clear it. A
    // details lookup relies on this: its start report passes QString(), and "Retrieving details
    // for..." stays visible.
    if (!text.isNull())
        m_statusValue = text;
    applyStatus();
}

void CBLinkWindowControllerBase::applyStatus()
{
    // Either widget may still be missing; the values are then kept in the members and shown when
    // windowDidLoad calls this.
    if (statusLine)
        statusLine->setText(m_statusValue);
    if (progressIndicator)
        progressIndicator->setVisible(m_showIndicator && m_isSpinning);
}

// ---- Entry ----

void CBLinkWindowControllerBase::addToSearchQueue(CBObject* object)
{
    auto* search = dynamic_cast<CBSearch*>(object);
    if (!search) {
        CBDebugLog(QStringLiteral("addToSearchQueue: no search: %1").arg(object ? object->className() : QStringLiteral("nil")));
        return;
    }
    // The queue gets a row each time a search is added, whereas m_allSearches lists it once. The
    // second list is the record detachFromSearches works from, so nothing is taken out of it when
    // a search leaves the queue.
    m_searches.append(search);
    if (!m_allSearches.contains(search))
        m_allSearches.append(search);
    reloadSearchTable();
}

void CBLinkWindowControllerBase::autoSelectSearch()
{
    autoSelectSearchWithStartIndex(0);
}

void CBLinkWindowControllerBase::autoSelectSearchWithStartIndex(int index)
{
    // Three cases: with both lists empty the work is done and the window commits; with only the
    // queue empty it stays open until finishUpdateLookup has dealt with the last details;
    // otherwise a row is selected.
    if (m_searches.isEmpty() && m_searchesForUpdate.isEmpty()) {
        m_closed = true;
        commitWindow();
        return;
    }
    if (m_searches.isEmpty()) {
        m_selectedSearchResult = nullptr;
        return;
    }
    // The caller may pass the place of a search just removed. After skipping row 2 of three, two
    // rows are left and 2 becomes 1, the new last row.
    index = std::clamp(index, 0, int(m_searches.size()) - 1);
    // selectSearchRow suppresses the selection handler, so the steps a click would cause are
    // called here one by one. m_selectedSearch must be set first, because the reloads, the match
    // list and the preview all read it.
    m_selectedSearch = m_searches[index];
    reloadSearchTable();
    selectSearchRow(index);
    loadSearchResultsFromSelectedSearch();
    reloadResultTable();
    showSearchPreviewForItem(m_selectedSearch);
    // An unsearched entry is looked up as soon as it is selected; one already searched or under
    // way is not asked a second time.
    if (!m_selectedSearch->isSearched() && !m_selectedSearch->isSearching())
        startSearchFor(m_selectedSearch);
    enableButtons();
}

// ---- Tables ----

QList<CBSearchResult*> CBLinkWindowControllerBase::resultsOf(const CBSearch* search)
{
    // The pointers are borrowed from the shared pointers the search holds. They are good only
    // while the search keeps these results, so a list taken before setSearchResults must not be
    // used after it.
    QList<CBSearchResult*> list;
    if (!search)
        return list;
    for (const std::shared_ptr<CBObject>& object : search->searchResults())
        if (auto* result = dynamic_cast<CBSearchResult*>(object.get()))
            list.append(result);
    return list;
}

QVariant CBLinkWindowControllerBase::searchValue(const QString& column, int row) const
{
    if (column.isEmpty() || row < 0 || row >= m_searches.size())
        return QVariant();
    CBSearch* search = m_searches[row];
    if (column == u"Matches")
        return statusColumnStringForSearch(search);
    // The column identifiers are not the search's own keys: "CDID", for example, asks for
    // "tavDiscID". A column missing from the table is used as the key itself, so a subclass can
    // add one under its real key.
    const QHash<QString, QString> keys = {{QStringLiteral("CDID"), QStringLiteral("tavDiscID")},
                                          {QStringLiteral("Artist"), QStringLiteral("artist")},
                                          {QStringLiteral("Title"), QStringLiteral("title")},
                                          {QStringLiteral("Barcode"), QStringLiteral("barcode")}};
    return search->valueForKey(keys.value(column, column));
}

int CBLinkWindowControllerBase::numberOfResultRows() const
{
    if (!m_selectedSearch)
        return 0;
    // An empty match list still counts one row, the one resultValue fills with a message. Four
    // matches give 4 rows, none gives 1, and without a selected search there are 0.
    return m_searchResults.isEmpty() ? 1 : int(m_searchResults.size());
}

CBSearchResult* CBLinkWindowControllerBase::resultAtRow(int row) const
{
    // The message row of an empty list has no result behind it, so row 0 can be a valid row and
    // still give null here.
    return row >= 0 && row < m_searchResults.size() ? m_searchResults[row] : nullptr;
}

QVariant CBLinkWindowControllerBase::resultValue(const QString& column, int row) const
{
    if (column.isEmpty() || !m_selectedSearch)
        return QVariant();
    if (m_searchResults.isEmpty()) {
        // The message row says why there is nothing.
        if (row != 0 || column != messageColumnIdentifier())
            return QVariant();
        // Two reasons for an empty list are told apart: the search has not run yet, or it ran and
        // found nothing. A failed search is no such case, as its message is stored as a result of
        // its own.
        if (!m_selectedSearch->isSearched()) {
            CBApplicationDelegate* delegate = linkApplicationDelegate();
            const QString name = delegate ? delegate->collectibleName().toLower() : QStringLiteral("album");
            return QStringLiteral("Not searched yet. Select a %1 from the queue and click 'Search' to search.").arg(name);
        }
        return QStringLiteral("No results found. Change the search criteria and try again.");
    }
    CBSearchResult* result = resultAtRow(row);
    if (!result)
        return QVariant();
    if (column == kLinkIsChecked)
        return result->isChecked();
    return result->resultDetails().value(column);
}

bool CBLinkWindowControllerBase::isMessageRow(int row) const
{
    if (row < 0 || row >= numberOfResultRows())
        return false;
    // Covers both kinds of message: the row standing in for an empty list, and a stored result
    // that hides its check box, as a failed search leaves one.
    return m_searchResults.isEmpty() || !isMatch(resultAtRow(row));
}

bool CBLinkWindowControllerBase::resultRowShowsCheckBox(int row) const
{
    CBSearchResult* result = resultAtRow(row);
    return result && !result->shouldHideCheckBox;
}

void CBLinkWindowControllerBase::reloadSearchTable()
{
    if (!searchTableView)
        return;
    // Selecting a row emits the selection signal at once. Without the flag the handler would take
    // it for a click, load the matches and come back to this reload.
    m_selectingByCode = true;
    m_models->queue.reload();
    // A selection of several rows stays as it is while it holds the selected search.
    const qsizetype row = m_selectedSearch ? m_searches.indexOf(m_selectedSearch) : -1;
    if (row >= 0 && !searchTableView->selectionModel()->isRowSelected(int(row)))
        searchTableView->selectRow(int(row));
    m_selectingByCode = false;
}

void CBLinkWindowControllerBase::reloadResultTable()
{
    if (!resultTableView)
        return;
    m_selectingByCode = true;
    m_models->results.reload();
    // A message is read whole, not cut off at the title column's edge.
    for (int row = 0; row < numberOfResultRows(); ++row)
        resultTableView->setFirstColumnSpanned(row, QModelIndex(), isMessageRow(row));
    // Gives -1 when no match is chosen or the chosen one is not in the present list.
    const qsizetype row = m_selectedSearchResult ? m_searchResults.indexOf(m_selectedSearchResult) : -1;
    if (row != resultTableView->selectedRow())
        resultTableView->selectRow(int(row));
    m_selectingByCode = false;
}

void CBLinkWindowControllerBase::selectSearchRow(int row)
{
    if (!searchTableView)
        return;
    m_selectingByCode = true;
    // The clear comes first so that a selection of several rows shrinks to this one. A row out of
    // range leaves nothing selected.
    searchTableView->clearSelection();
    if (row >= 0 && row < m_searches.size())
        searchTableView->selectRow(row);
    m_selectingByCode = false;
}

QList<CBSearch*> CBLinkWindowControllerBase::searchesOfSelectedRows() const
{
    QList<CBSearch*> list;
    // Before the window is built there are no rows to ask, so the selected search stands in for
    // the selection.
    if (!searchTableView || !searchTableView->selectionModel())
        return m_selectedSearch ? QList<CBSearch*>{m_selectedSearch} : list;
    QList<int> rows;
    for (const QModelIndex& index : searchTableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order they were chosen. Sorting gives queue order:
    // rows 3 and then 1 are worked through as 1, 3.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        if (row >= 0 && row < m_searches.size())
            list.append(m_searches[row]);
    return list;
}

void CBLinkWindowControllerBase::selectionDidChange(QAbstractItemView* view)
{
    // Only changes made by the user pass; the reload methods and selectSearchRow set the flag
    // around their own changes.
    if (m_selectingByCode)
        return;
    if (view == searchTableView) {
        const QModelIndexList rows = searchTableView->selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            // In a selection of several rows the current one, normally the last clicked, decides
            // what is shown. It may have just been taken out of the selection with a modifier key,
            // and then the first selected row is used.
            searchClicked(searchTableView->selectionModel()->currentIndex().isValid()
                                  && searchTableView->selectionModel()->isRowSelected(searchTableView->selectionModel()->currentIndex().row())
                              ? searchTableView->selectionModel()->currentIndex().row()
                              : rows.first().row());
        }
    } else if (view == resultTableView) {
        const QModelIndexList rows = resultTableView->selectionModel()->selectedRows();
        CBSearchResult* result = rows.isEmpty() ? nullptr : resultAtRow(rows.first().row());
        if (!rows.isEmpty() && !isMatch(result)) {
            // A message row is no match: the selection goes back to the match shown.
            reloadResultTable();
        } else if (result) {
            // Choosing a row also ticks its match, so the highlighted match and the one that would
            // be linked stay the same. The queue is redrawn too, because its "Matches" column
            // tells whether a match is selected.
            m_selectedSearchResult = result;
            if (!result->isChecked()) {
                deselectAllSearchResults();
                result->setIsChecked(true);
            }
            reloadResultTable();
            reloadSearchTable();
            showSelectedResultPreview(false);
            enableButtons();
        }
    }
    selectionDidChange();
    updateLinkLabels();
}

void CBLinkWindowControllerBase::updateLinkLabels()
{
    const bool rowSelected = m_selectedSearch != nullptr;
    // Offered only after a search that left an empty list. A stored failure message counts as an
    // entry here, so the label stays hidden for it.
    if (coreMissingSearchButton)
        coreMissingSearchButton->setVisible(rowSelected && m_searchResults.isEmpty() && m_selectedSearch->isSearched());
    if (corePreviewButton)
        corePreviewButton->setVisible(rowSelected && m_selectedSearchResult != nullptr);
}

// ---- Actions ----

void CBLinkWindowControllerBase::searchClicked(int row)
{
    if (row < 0 || row >= m_searches.size())
        return;
    m_selectedSearch = m_searches[row];
    showSearchPreviewForItem(m_selectedSearch);
    // This also settles the chosen match, so the result preview and the labels below must come
    // after it.
    loadSearchResultsFromSelectedSearch();
    enableButtons();
    // Loading shows a preview only when there are matches. This call covers the empty list, where
    // the previous search's match would otherwise stay in view.
    showSelectedResultPreview(false);
    updateLinkLabels();
}

void CBLinkWindowControllerBase::searchDoubleClicked(int row)
{
    if (row < 0 || row >= m_searches.size())
        return;
    m_selectedSearch = m_searches[row];
    // A double click asks for a lookup only while there is none. The result arrives through
    // searchDidFinish, as in a run, but without going on to other searches, since m_searching is
    // not set.
    if (!m_selectedSearch->isSearched() && !m_selectedSearch->isSearching()) {
        enableButtons();
        startSearchFor(m_selectedSearch);
    }
}

void CBLinkWindowControllerBase::searchSelected(CBObject*)
{
    // m_searching marks a run over several searches: while it is set, searchDidFinish goes on to
    // the next one. searchNextUnsearched clears it when nothing is left.
    m_searching = true;
    m_selectedSearches = searchesOfSelectedRows();
    searchNextUnsearched();
}

void CBLinkWindowControllerBase::searchAll(CBObject*)
{
    // The button reads "Stop" while the window is busy, so a second press arrives here. Emptying
    // the work list is enough, as the next call of searchNextUnsearched finds nothing and ends the
    // run.
    if (m_searching) {
        // Stop: the lookup under way finishes, no other starts.
        m_selectedSearches.clear();
        return;
    }
    m_searching = true;
    m_selectedSearches = m_searches;
    searchNextUnsearched();
}

void CBLinkWindowControllerBase::stopAction(CBObject*)
{
    // Only a request: the lookup under way is not cancelled. The flag is taken up and cleared when
    // a chain next asks for its following search.
    m_shouldStop = true;
}

void CBLinkWindowControllerBase::skipSelected(CBObject*)
{
    removeFromSearchQueue(m_selectedSearch);
}

void CBLinkWindowControllerBase::resetSelected(CBObject*)
{
    for (CBSearch* search : searchesOfSelectedRows())
        search->resetQueueSearch();
    // The list borrows its entries from searches that were just reset and may have dropped them,
    // so it is emptied before the tables are drawn again.
    m_searchResults.clear();
    m_selectedSearchResult = nullptr;
    reloadSearchTable();
    reloadResultTable();
    updateLinkLabels();
}

void CBLinkWindowControllerBase::removeSelected(CBObject*)
{
    // The chosen searches are collected before the first is removed, because each removal shifts
    // the row numbers the selection refers to.
    const QList<CBSearch*> chosen = searchesOfSelectedRows();
    for (CBSearch* search : chosen) {
        search->resetQueueSearch();
        forget(search);
    }
    m_searchResults.clear();
    m_selectedSearchResult = nullptr;
    m_selectedSearch = nullptr;
    reloadSearchTable();
    if (searchTableView)
        searchTableView->clearSelection();
    // The first remaining search takes over. Selecting its row as the user would runs
    // searchClicked through the selection handler; without a table it is called directly. Unlike
    // skipping, removing the last search does not close the window.
    if (!m_searches.isEmpty()) {
        if (searchTableView)
            searchTableView->selectRow(0);
        else
            searchClicked(0);
    }
    reloadResultTable();
    enableButtons();
}

void CBLinkWindowControllerBase::selectAll(CBObject*)
{
    if (searchTableView)
        searchTableView->selectAll();
}

void CBLinkWindowControllerBase::linkSelected(CBObject*)
{
    // m_selectedSearches is the work list for searching as well as for linking, so each action
    // fills it afresh before it starts.
    m_selectedSearches = searchesOfSelectedRows();
    linkSearches();
}

void CBLinkWindowControllerBase::linkAll(CBObject*)
{
    m_selectedSearches = m_searches;
    linkSearches();
}

void CBLinkWindowControllerBase::editSearchCriteriaClicked(CBObject*)
{
    if (!m_selectedSearch || !criteriaPanel)
        return;
    fillSearchCriteriaPanelFrom(m_selectedSearch);
    CBModalRunner::shared().beginSheet(criteriaPanel, window(), {});
}

void CBLinkWindowControllerBase::searchCriteriaUpdated(CBObject*)
{
    // True only when a criterion really changed, in which case the search has been reset and its
    // old matches must leave the list. The sheet closes in either case.
    if (m_selectedSearch && updateSearchCriteriaFor(m_selectedSearch)) {
        m_selectedSearchResult = nullptr;
        loadSearchResultsFromSelectedSearch();
        reloadSearchTable();
    }
    if (criteriaPanel)
        CBModalRunner::shared().endSheet(criteriaPanel, CBModalResponseCommitted);
}

void CBLinkWindowControllerBase::searchCriteriaUpdateCancelled(CBObject*)
{
    if (criteriaPanel)
        CBModalRunner::shared().endSheet(criteriaPanel, CBModalResponseCancelled);
}

void CBLinkWindowControllerBase::cancel(CBObject*)
{
    m_shouldStop = true;
    CBDebugLog(QStringLiteral("Stopping!!!"));
    // Details still on their way are not loaded after Cancel.
    m_selectedSearchForUpdate = nullptr;
    m_selectedSearchResultForUpdate = nullptr;
    // The pointers above are cleared first, because a cancelled lookup that still reports must not
    // be taken for an update and merged.
    if (CBSearch* details = theSearch())
        details->cancelSearching();
    // Set before the window is closed, so a loop or chain that is still running can see it and
    // stop.
    m_closed = true;
    cancelWindow();
    // The searches themselves are not touched here: the lists only borrow them, and m_allSearches
    // still names them for the final detaching.
    m_searches.clear();
    m_searchesForUpdate.clear();
    m_selectedSearches.clear();
    m_selectedSearch = nullptr;
    m_selectedSearchResult = nullptr;
}

void CBLinkWindowControllerBase::resultClicked(int row)
{
    m_selectedSearchResult = nullptr;
    // A negative row drops the chosen match but leaves its tick. A click on a message row goes
    // back to the last ticked match, if there is one.
    if (row >= 0) {
        CBSearchResult* clicked = resultAtRow(row);
        if (!isMatch(clicked)) {
            const int ticked = lastTickedIndex(m_searchResults);
            clicked = ticked >= 0 ? m_searchResults[ticked] : nullptr;
        }
        m_selectedSearchResult = clicked;
        showSelectedResultPreview(false);
    }
    updateLinkLabels();
}

void CBLinkWindowControllerBase::resultItemChecked(int row)
{
    CBSearchResult* result = resultAtRow(row);
    if (isMatch(result)) {
        // The others are cleared before this one is ticked, so at most one top-level match holds a
        // tick. One already ticked is left so, which makes a repeated click harmless.
        if (!result->isChecked()) {
            deselectAllSearchResults();
            result->setIsChecked(true);
        }
        m_selectedSearchResult = result;
        reloadSearchTable();
        reloadResultTable();
    }
    enableButtons();
    updateLinkLabels();
}

void CBLinkWindowControllerBase::resultDoubleClicked(int row)
{
    if (!isMatch(resultAtRow(row)))
        return;
    // This must run first: it makes the row the chosen match, and the preview fetches details for
    // that one.
    resultItemChecked(row);
    showSelectedResultPreview(true);
}

bool CBLinkWindowControllerBase::validateMenuItemAction(const QString& action) const
{
    if (action == u"linkSelected:")
        return !m_searchResults.isEmpty();
    return true;
}

// ---- Results ----

void CBLinkWindowControllerBase::deselectAllSearchResults()
{
    for (CBSearchResult* result : std::as_const(m_searchResults))
        result->clearSelection();
}

void CBLinkWindowControllerBase::autoSelectSearchResult()
{
    // A message row (a failed search) is never chosen: there is nothing to link or fetch.
    const auto first = std::find_if(m_searchResults.begin(), m_searchResults.end(), isMatch);
    if (first == m_searchResults.end())
        return;
    m_selectedSearchResult = *first;
    // The tick is set together with the choice, so a search with matches can be linked without a
    // further click.
    m_selectedSearchResult->setIsChecked(true);
}

void CBLinkWindowControllerBase::loadSearchResultsFromSelectedSearch()
{
    // The ticks live in the results and not in the window, so coming back to a search restores the
    // earlier choice. Only when nothing is ticked is the first match chosen.
    m_searchResults = resultsOf(m_selectedSearch);
    m_selectedSearchResult = nullptr;
    if (!m_searchResults.isEmpty()) {
        const int ticked = lastTickedIndex(m_searchResults);
        if (ticked >= 0)
            m_selectedSearchResult = m_searchResults[ticked];
        else
            autoSelectSearchResult();
        // Only the first load that has matches also fetches the match's details from the server.
        // Later loads show what is there, so moving through the queue does not start a lookup per
        // row.
        const bool fetch = m_windowJustOpened;
        m_windowJustOpened = false;
        showSelectedResultPreview(fetch);
        reloadSearchTable();
    }
    reloadResultTable();
    updateLinkLabels();
}

std::shared_ptr<CBSearchResult> CBLinkWindowControllerBase::createNewMessageSearchResult(int returnCode, const QString& messageKey) const
{
    std::shared_ptr<CBSearchResult> result;
    // The application's own kind of result is preferred, so the message fits the product's other
    // results; a plain one serves when there is no delegate or it gives another class.
    if (CBApplicationDelegate* delegate = linkApplicationDelegate())
        result.reset(dynamic_cast<CBSearchResult*>(delegate->createNewSearchResult().release()));
    if (!result)
        result = std::make_shared<CBSearchResult>();
    result->setReturnCode(returnCode);
    result->isLoadingCell = false;
    // This flag is what makes it a message: isMatch tests it, so the row gets no box and is
    // neither counted, ticked nor linked. The loaded flags below mark it as having nothing more to
    // fetch.
    result->shouldHideCheckBox = true;
    result->isLoaded = true;
    result->retrieved = true;
    result->details().insert(messageKey, messageForReturnCode(returnCode));
    return result;
}

QString CBLinkWindowControllerBase::messageForReturnCode(int returnCode)
{
    switch (returnCode) {
    case CBSearchReturnCodeTimedOut:
        return QStringLiteral("Request timed out");
    case CBSearchReturnCodeCancelled:
        return QStringLiteral("Search cancelled");
    case CBSearchReturnCodeServerError:
        return QStringLiteral("Search failed (Server error)");
    default:
        return QStringLiteral("Search failed (No internet connection?)");
    }
}

QString CBLinkWindowControllerBase::detailsStatus(int returnCode)
{
    // A details lookup that failed says why: its result is left as it was.
    return returnCode == CBSearchReturnCodeSuccess ? QStringLiteral("Details retrieved") : messageForReturnCode(returnCode);
}

QString CBLinkWindowControllerBase::statusColumnStringForSearch(const CBSearch* search)
{
    // The match count and the ticks are worked out at each call, so the queue only needs a redraw
    // after a tick changes, with no stored text to keep up to date.
    if (!search)
        return QString();
    if (!search->isSearched())
        return QStringLiteral("Not searched yet");
    // A message row says why there is nothing: it is not counted.
    QList<CBSearchResult*> results = resultsOf(search);
    results.removeIf([](CBSearchResult* r) { return !isMatch(r); });
    const int count = int(results.size());
    if (count == 0)
        return QStringLiteral("0 matches");
    // Three matches with one tick give "3 matches found and 1 selected"; a single ticked match
    // gets a wording of its own.
    const int ticked = int(std::count_if(results.begin(), results.end(), [](CBSearchResult* r) { return r->isChecked(); }));
    if (count == 1 && ticked == 1)
        return QStringLiteral("1 match found and auto-selected");
    if (count > 1 && ticked == 1)
        return QStringLiteral("%1 matches found and 1 selected").arg(count);
    return QStringLiteral("%1 matches found and none selected").arg(count);
}

bool CBLinkWindowControllerBase::isBusy() const
{
    // Two of these names are close: m_isSearching means a lookup is under way, m_searching that a
    // run over the queue goes on, also between two lookups. A waiting details update counts as
    // busy too, so nothing can be linked or searched in the middle of the chain.
    return m_isSearching || m_searching || m_isDownloadingCover || !m_searchesForUpdate.isEmpty();
}

bool CBLinkWindowControllerBase::isMatch(const CBSearchResult* result)
{
    return result && !result->shouldHideCheckBox;
}

bool CBLinkWindowControllerBase::isSearchLinkable(const CBSearch* search)
{
    // Versions below a match count as well as the match itself. A subclass's linkSearch has to
    // accept the same ticks, or the button would offer a link that is then refused.
    for (CBSearchResult* result : resultsOf(search)) {
        if (isMatch(result) && result->isChecked())
            return true;
        for (CBSearchResult* child : result->children())
            if (isMatch(child) && child->isChecked())
                return true;
    }
    return false;
}

void CBLinkWindowControllerBase::enableButtons()
{
    // The buttons are made together in windowDidLoad, so this one test stands for them all.
    if (!searchButton)
        return;
    const bool busy = isBusy();
    searchButton->setEnabled(!busy);
    skipButton->setEnabled(!busy);
    criteriaButton->setEnabled(!busy && m_selectedSearch != nullptr);
    // This button stays enabled while the window is busy, since it then serves to stop the run.
    searchAllButton->setText(busy ? QStringLiteral("Stop") : QStringLiteral("Search All"));
    stopButton->setEnabled(busy);
    linkButton->setEnabled(!busy && isSearchLinkable(m_selectedSearch));
    linkAllButton->setEnabled(!busy && std::any_of(m_selectedSearches.begin(), m_selectedSearches.end(),
                                                   [](CBSearch* search) { return isSearchLinkable(search); }));
}

// ---- Searching ----

void CBLinkWindowControllerBase::startSearchFor(CBSearch* search)
{
    if (!search)
        return;
    // The delegate has to be set before the start, as the reports of start and finish are what
    // drive the window onwards.
    search->setDelegate(this);
    search->startSearching();
}

void CBLinkWindowControllerBase::searchNextUnsearched()
{
    // A stop request is used up here, so it ends this run and not the next one. The caller in
    // searchDidFinish refreshes the buttons afterwards.
    if (m_shouldStop) {
        m_shouldStop = false;
        m_searching = false;
        return;
    }
    // Starts one lookup and returns; the next call comes from searchDidFinish. The work list may
    // still name a search that has left the queue, hence the test against m_searches.
    for (CBSearch* search : std::as_const(m_selectedSearches))
        if (m_searches.contains(search) && !search->isSearched() && !search->isSearching()) {
            startSearchFor(search);
            // The run shows at once ("Stop"), not only when the lookup reports its start.
            enableButtons();
            return;
        }
    m_searching = false;
    enableButtons();
}

void CBLinkWindowControllerBase::searchDidStartSearching(const QVariantMap& info)
{
    CBSearch* search = searchFromVariant(info.value(QStringLiteral("object")));
    m_isSearching = true;
    // Only queue searches show their description. A details lookup has its own status text, set
    // before it was started, which the null text leaves in place.
    const bool queued = search && m_searches.contains(search);
    setBusyStatus(true, queued ? QStringLiteral("%1...").arg(info.value(QStringLiteral("description")).toString()) : QString());
    enableButtons();
}

void CBLinkWindowControllerBase::searchDidFinish(const QVariantMap& info)
{
    CBSearch* search = searchFromVariant(info.value(QStringLiteral("object")));
    const int code = info.value(QStringLiteral("returnCode")).toInt();
    // The busy state ends before anything else is decided, since the steps below may start another
    // lookup that sets it again.
    m_isSearching = false;
    setBusyStatus(false);
    if (!search)
        return;
    // A search outside the queue is a details lookup. It must be both the current one and the one
    // attached to the result that waits for it, so a late answer from a lookup since replaced is
    // dropped. An update for a linked match is tested before a fetch for the preview.
    if (!m_searches.contains(search)) {
        if (m_selectedSearchResultForUpdate && search == theSearch()
            && m_selectedSearchResultForUpdate->theSearch() == static_cast<CBAddSearch*>(search)) {
            finishUpdateLookup(search, code);
            // The chain went on to its next search, or the window closed: nothing more here.
            if (m_closed || !m_searchesForUpdate.isEmpty())
                return;
        } else if (m_selectedSearchResult && search == theSearch()
                   && m_selectedSearchResult->theSearch() == static_cast<CBAddSearch*>(search)) {
            // A success with an empty reply changes nothing in the match, though the status line
            // still reports the outcome.
            if (code == CBSearchReturnCodeSuccess && !search->resultXML().isEmpty()) {
                // The details are stored in the match, so the page drawn next can use them and
                // later previews need no new lookup for it.
                m_selectedSearchResult->setDetailXML(search->resultXML().toUtf8());
                m_selectedSearchResult->setReturnCode(0);
                if (CBSearchResult* loading = m_selectedSearchResult->loadingChild())
                    loading->loadingFailed = false;
                showPreviewForItem(m_selectedSearchResult);
            }
            setStatusValue(detailsStatus(code));
        }
    } else {
        if (code != CBSearchReturnCodeSuccess) {
            // The message goes where the list shows it.
            const QString key = messageColumnIdentifier().isEmpty() ? QStringLiteral("seriesTitle") : messageColumnIdentifier();
            // The failure becomes the search's only result, so the reason is still shown when the
            // user leaves this queue row and comes back.
            search->setSearchResults({createNewMessageSearchResult(code, key)});
            setStatusValue(QStringLiteral("Search failed"));
        } else {
            const CBSearch::Results parsed = search->searchResultsFromXML(search->resultXML(), search->queryType(), this);
            if (!parsed.isEmpty()) {
                int shown = 0;
                for (const std::shared_ptr<CBObject>& object : parsed) {
                    auto* result = dynamic_cast<CBSearchResult*>(object.get());
                    if (!result)
                        continue;
                    // Each result, and each version below it even if filtered out, is tied to the
                    // search that found it.
                    result->setTheSearch(search);
                    for (CBSearchResult* child : result->preFilterchildren())
                        child->setTheSearch(search);
                    // Only real matches count: four parsed entries of which one is a message give
                    // "3 results".
                    if (!result->shouldHideCheckBox)
                        ++shown;
                }
                if (shown > 0) {
                    search->setSearchResults(parsed);
                    const QList<CBSearchResult*> kept = resultsOf(search);
                    // The first match is ticked right away, which is what makes the search
                    // linkable and lets Link All work without opening each row.
                    if (const auto first = std::find_if(kept.begin(), kept.end(), isMatch); first != kept.end())
                        (*first)->setIsChecked(true);
                    const QString plural = shown == 1 ? QString() : QStringLiteral("s");
                    search->setSearchStatus(QStringLiteral("%1 result%2").arg(shown).arg(plural));
                    setStatusValue(QStringLiteral("%1 result%2 found").arg(shown).arg(plural));
                } else {
                    search->setSearchStatus(QStringLiteral("No Results"));
                    setStatusValue(QStringLiteral("No Results"));
                    // With nothing but messages in the reply the results are dropped, and the
                    // table shows its own "No results found" row.
                    search->setSearchResults({});
                }
                reloadSearchTable();
            }
        }
        // Needed after each change to the results above: the window's list still points to the
        // replaced ones, which may be gone.
        if (search == m_selectedSearch)
            loadSearchResultsFromSelectedSearch();
        if (m_searching) {
            reloadSearchTable();
            searchNextUnsearched();
        }
    }
    // enableButtons judges Link All by this work list, so the rows selected now are added before
    // it is called.
    for (CBSearch* selected : searchesOfSelectedRows())
        if (!m_selectedSearches.contains(selected))
            m_selectedSearches.append(selected);
    enableButtons();
}

// ---- Previews ----

void CBLinkWindowControllerBase::showSearchPreviewForItem(CBSearch* search)
{
    auto* collectible = search ? dynamic_cast<CBCollectible*>(search->collectible()) : nullptr;
    if (!collectible)
        return;
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    CBTemplateSubItem* variant = catalogue ? catalogue->previewTemplate() : nullptr;
    // The parent template supplies the folder and the transformation, the variant only the style
    // sheet, so a variant without its parent cannot be drawn.
    if (!variant || !variant->parent()) {
        CBDebugLog(QStringLiteral("parentTemplate is nil!"));
        return;
    }
    const CBDetailsTemplate chosen{variant->parent()->basePath(), variant->parent()->xslFile(), variant->cssFile()};
    // The page is kept in the member even when there is no web view to show it.
    m_lastSearchPreview = collectible->detailsDocument(chosen);
    if (searchWebView && !m_lastSearchPreview.isEmpty())
        searchWebView->showDetailsDocument(m_lastSearchPreview.toUtf8());
}

void CBLinkWindowControllerBase::showPreviewForItem(CBSearchResult* result)
{
    // With no match, or only a message, the page explains the missing results for the selected
    // search; a real match passes no such text.
    const QString noResults = result && !result->shouldHideCheckBox ? QString() : addNoResultsPreviewText(m_selectedSearch);
    std::optional<CBPreviewPage> page = CBResultPreviewPage(result, noResults, CBPreviewPageStyle::LinkWindow);
    if (!page)
        return;
    m_lastResultPreview = page;
    CBShowPreviewPage(resultWebView, *page);
}

void CBLinkWindowControllerBase::showSelectedResultPreview(bool fetch)
{
    CBSearchResult* result = m_selectedSearchResult;
    // A message row has no details to fetch.
    if (fetch && isMatch(result)) {
        if (auto* lookup = dynamic_cast<CBSearch*>(result->fetchResultSearch())) {
            // These links must stand before the lookup starts: searchDidFinish accepts an answer
            // only if the lookup is the current one and also the one attached to the selected
            // match.
            result->setTheSearch(lookup);
            result->setProgressDelegate(this);
            lookup->setDelegate(this);
            setTheSearch(lookup);
            enableButtons();
            setStatusValue(QStringLiteral("Retrieving details for '%1'").arg(titleForSearchResult(result)));
            lookup->startSearching();
        }
    }
    // The page is shown at once with what is known so far. When the details arrive,
    // searchDidFinish draws it again.
    showPreviewForItem(result);
}

bool CBLinkWindowControllerBase::chooseTemplate(CBTemplateSubItem* variant)
{
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    if (!variant || !catalogue)
        return false;
    // The choice is common to both previews and is written to the preferences that templateMenu
    // reads for its next menu. Each caller decides which preview to redraw.
    catalogue->setPreviewTemplate(variant);
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    if (variant->parent())
        defaults.setObject(variant->parent()->defaultDescription(), kPreferencesDefaultPreviewTemplate);
    defaults.setObject(variant->defaultDescription(), kPreferencesDefaultPreviewTemplateVariant);
    return true;
}

void CBLinkWindowControllerBase::didSelectTemplate(CBTemplateSubItem* variant)
{
    if (!chooseTemplate(variant))
        return;
    showSearchPreviewForItem(m_selectedSearch);
    showSelectedResultPreview(false);
}

void CBLinkWindowControllerBase::didSelectSearchTemplate(CBTemplateSubItem* variant)
{
    // Only the local item's preview is redrawn; the match's preview takes the new template when it
    // is next drawn.
    if (chooseTemplate(variant))
        showSearchPreviewForItem(m_selectedSearch);
}

void CBLinkWindowControllerBase::didSelectResultTemplate(CBTemplateSubItem* variant)
{
    if (chooseTemplate(variant))
        showSelectedResultPreview(false);
}

QMenu* CBLinkWindowControllerBase::templateMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (CBTemplateManager* catalogue = CBTemplateManager::sharedManager()) {
        const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
        for (QMenu* submenu : catalogue->templatesMenuWithType(QStringLiteral("view"), this,
                                                               defaults.stringForKey(kPreferencesDefaultPreviewTemplate),
                                                               defaults.stringForKey(kPreferencesDefaultPreviewTemplateVariant))) {
            // Setting a new parent resets a widget's window flags, so they are passed along;
            // otherwise the submenu would no longer open as a popup. The parent is needed because
            // addMenu does not take ownership.
            submenu->setParent(menu, submenu->windowFlags());
            menu->addMenu(submenu);
        }
    }
    return menu;
}

void CBLinkWindowControllerBase::showImagePopup(const QString& path)
{
    if (path.isEmpty())
        return;
    if (CBApplicationDelegate* delegate = linkApplicationDelegate())
        delegate->showImagePopup(path, this);
}

void CBLinkWindowControllerBase::decideNavigation(bool inSearchPreview, const QString& link, const QString& image)
{
    // In these pages a picture's link is a local marker that only tells which picture was clicked,
    // while the image argument holds the real address. Both must be present for the click to count
    // as one on a picture.
    const bool localLink = QUrl(link).isLocalFile();
    if (!image.isEmpty() && localLink) {
        const QUrl picture(image);
        if (inSearchPreview) {
            // The local item's own picture: the desktop opens it.
            if (picture.isLocalFile()) {
                if (CBApplicationDelegate* delegate = linkApplicationDelegate())
                    delegate->openURL(picture);
            }
            return;
        }
        // A cover comes from the web; a page cannot make the program copy a local file.
        const QString scheme = picture.scheme().toLower();
        // One cover is fetched at a time; a click during a download is ignored and not queued.
        if (m_isDownloadingCover || (scheme != u"http" && scheme != u"https"))
            return;
        // The marker page's name tells front from back; another marker gives "None", and the
        // download still goes ahead.
        const QString kind = link == u"file:///front.html" ? QStringLiteral("Front")
                             : link == u"file:///back.html" ? QStringLiteral("Back")
                                                             : QStringLiteral("None");
        m_coverDownload = std::make_unique<CBURLDownload>(picture, 10000, this);
        // The match travels with the download, since the user may select another before it ends.
        // downloadDidFinish reads it back from here.
        m_coverDownload->setMetaData({{QStringLiteral("coverType"), kind},
                                      {QStringLiteral("searchResult"), CBVariant(m_selectedSearchResult)}});
        setBusyStatus(true, QStringLiteral("Downloading image"));
        // Set before the start, so a download that ends very quickly finds the flag set and can
        // clear it.
        m_isDownloadingCover = true;
        enableButtons();
        m_coverDownload->start();
        return;
    }
    if (link == u"http://searchcover.html/" || link == u"http://editrating.html/")
        return;
    // This link asks for the match's full details, the same as the "Show the match's details"
    // label.
    if (link == u"http://viewlocal.html/") {
        showSelectedResultPreview(true);
        return;
    }
    // The pages come from the server: only addresses for the browser leave the program.
    const CBDetailsLinkDecision decision = CBDecideDetailsNavigation(link, QString(), CBDetailsNavigationType::LinkClicked, {});
    if (decision.action != CBDetailsLinkDecision::OpenURL) {
        CBDebugLog(QStringLiteral("Preview link not opened: %1").arg(link));
        return;
    }
    // The address opened is the one the decision returned, not the raw link.
    if (CBApplicationDelegate* delegate = linkApplicationDelegate())
        delegate->openURL(QUrl(decision.target));
}

QString CBLinkWindowControllerBase::downloadDestination(CBURLDownload* download, const QString& suggestedFilename)
{
    return CBPreviewDownloadDestination(download, suggestedFilename);
}

void CBLinkWindowControllerBase::downloadDidFinish(CBURLDownload* download)
{
    // The match may have left the list since the download began. It is looked up in the present
    // list, and without a hit the download is finished with no match to receive the picture.
    CBSearchResult* result = resultFromVariant(download->metaData().value(QStringLiteral("searchResult")));
    // Only a result the window still shows may take the picture.
    if (result && !m_searchResults.contains(result))
        result = nullptr;
    if (const std::optional<QString> path = CBTakePreviewDownload(download, result))
        showImagePopup(*path);
    setBusyStatus(false);
    m_isDownloadingCover = false;
    // Ownership is given up before the delete; otherwise the member would delete the same download
    // again later. A download that is not the current one is only deleted.
    if (m_coverDownload.get() == download)
        m_coverDownload.release();
    delete download;
    enableButtons();
}

void CBLinkWindowControllerBase::downloadDidFail(CBURLDownload* download, const QString&)
{
    CBDebugLog(QStringLiteral("Preview image download failed!"));
    setBusyStatus(false);
    m_isDownloadingCover = false;
    if (m_coverDownload.get() == download)
        m_coverDownload.release();
    // The same order as after a success: the member has let go of the download above, so it is
    // deleted once.
    delete download;
    enableButtons();
}

// ---- Skipping ----

void CBLinkWindowControllerBase::forget(CBSearch* search)
{
    // m_searchesForUpdate is left alone on purpose of the chain: a linked search leaves the queue
    // here while its details are still to come.
    m_searches.removeAll(search);
    m_selectedSearches.removeAll(search);
    // The match list belongs to the selected search, so it is emptied together with the selection
    // and no borrowed pointer remains.
    if (m_selectedSearch == search) {
        m_selectedSearch = nullptr;
        m_selectedSearchResult = nullptr;
        m_searchResults.clear();
    }
}

void CBLinkWindowControllerBase::removeFromSearchQueue(CBSearch* search)
{
    if (!search)
        return;
    // The place is read before the removal. Skipping row 1 of four makes the former row 2 the new
    // row 1, which is then selected; a search not in the queue gives -1 and so row 0.
    const qsizetype index = m_searches.indexOf(search);
    forget(search);
    if (!m_searches.isEmpty() || !m_searchesForUpdate.isEmpty()) {
        autoSelectSearchWithStartIndex(int(std::max<qsizetype>(index, 0)));
    } else {
        m_closed = true;
        commitWindow();
    }
}

// ---- Linking ----

CBSearch* CBLinkWindowControllerBase::firstLinkableSearch()
{
    for (CBSearch* search : std::as_const(m_selectedSearches)) {
        // A search that was tried and did not link is still ticked. Without this test it would be
        // returned again and the loop would not end.
        if (m_triedInLinkLoop.contains(search))
            continue;
        if (isSearchLinkable(search))
            return search;
        CBDebugLog(QStringLiteral("not linkable"));
    }
    CBDebugLog(QStringLiteral("no linkable searches"));
    return nullptr;
}

void CBLinkWindowControllerBase::linkSearches()
{
    m_triedInLinkLoop.clear();
    // Each search is taken once: one that does not link stays in the queue, and the loop goes on.
    while (CBSearch* search = firstLinkableSearch()) {
        m_triedInLinkLoop.insert(search);
        // A success removes the search from the work list, so the list is scanned from its start
        // on each pass and no position is held across the change.
        if (linkSearch(search))
            forget(search);
        if (m_closed)
            return;
    }
    m_triedInLinkLoop.clear();
    reloadSearchTable();
    reloadResultTable();
    // Selects the next search to work on, or closes the window when neither the queue nor the
    // updates hold anything more.
    autoSelectSearch();
}

void CBLinkWindowControllerBase::saveContext()
{
    // Without a document or its context there is nowhere to save, which is logged and not treated
    // as an error.
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context) {
        CBDebugLog(QStringLiteral("No collection to save"));
        return;
    }
    QString error;
    // A failed save is only logged. The callers get no sign of it and go on, with the changes
    // still in memory.
    if (!context->save(&error))
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
}

CBSearchResult* CBLinkWindowControllerBase::resultHoldingDetails(CBSearchResult* owner, CBSearchResult* child)
{
    // The owner is asked first, so the child is used only when the owner has no details of its
    // own. Null entries are passed over.
    for (CBSearchResult* candidate : {owner, child})
        if (candidate && candidate->hasItemDetails())
            return candidate;
    return nullptr;
}

void CBLinkWindowControllerBase::updateLinkedSearch(CBSearch* search, CBSearchResult* result)
{
    // A match whose last reply was an error is not used as a source for the update; the link
    // itself has been made by then.
    if (!search || !result || result->returnCode() != 0)
        return;
    CBSearchResult* child = result->children().value(0);
    // With an exact match, or a loaded match that has a child, no lookup is needed and the merge
    // happens at once. The rest of the method deals with details that must be fetched first.
    if (search->isExactMatch() || (result->isLoaded && child)) {
        // The details are in hand: in the owner, or in the child that was fetched for it.
        CBSearchResult* owner = child ? getParentResult(child) : result;
        CBSearchResult* holder = resultHoldingDetails(owner, child);
        if (!holder) {
            CBDebugLog(QStringLiteral("No details to update %1 from").arg(titleForSearchResult(result)));
            return;
        }
        // The query type is set before the merge, so the holder is already marked as an update of
        // a linked item when the subclass receives it.
        holder->setQueryType(CBSearchQueryTypeUpdateLinked);
        updateLinkedItem(search, holder);
        saveContext();
        return;
    }
    // Already loaded but without a child: another lookup is not started, and the item keeps the
    // link alone.
    if (result->isLoaded)
        return;
    if (!m_searchesForUpdate.contains(search))
        m_searchesForUpdate.append(search);
    // Only the first entry starts a lookup; the others wait for finishUpdateLookup to go on.
    // Linking three searches in one go thus sends one request and leaves three entries in the
    // list.
    if (m_searchesForUpdate.size() == 1)
        fetchDetailsForUpdate(search, result);
}

void CBLinkWindowControllerBase::fetchDetailsForUpdate(CBSearch* search, CBSearchResult* result)
{
    auto* lookup = dynamic_cast<CBSearch*>(result->fetchResultSearch());
    if (!lookup) {
        CBDebugLog(QStringLiteral("No details lookup for %1: not updated").arg(titleForSearchResult(result)));
        // Taken off the list again, as an entry without a lookup would get no answer and keep the
        // window busy.
        m_searchesForUpdate.removeAll(search);
        return;
    }
    result->setTheSearch(lookup);
    result->setProgressDelegate(this);
    lookup->setDelegate(this);
    setTheSearch(lookup);
    setStatusValue(QStringLiteral("Retrieving details for '%1'").arg(titleForSearchResult(result)));
    // searchDidFinish uses these two to recognise the answer as an update, so they are set before
    // the lookup starts.
    m_selectedSearchForUpdate = search;
    m_selectedSearchResultForUpdate = result;
    lookup->startSearching();
}

void CBLinkWindowControllerBase::searchNextUnsearchedForUpdate()
{
    // A stop drops the updates still waiting. The items keep the IDs saved when they were linked,
    // but get no further details.
    if (m_shouldStop) {
        m_searchesForUpdate.clear();
        m_shouldStop = false;
        return;
    }
    while (!m_searchesForUpdate.isEmpty()) {
        // The entry stays in the list while its lookup runs, which keeps isBusy true.
        // finishUpdateLookup removes it; only entries without a ticked match are removed here.
        CBSearch* search = m_searchesForUpdate.first();
        const QList<CBSearchResult*> results = resultsOf(search);
        const int ticked = lastTickedIndex(results);
        if (ticked >= 0) {
            fetchDetailsForUpdate(search, results[ticked]);
            return;
        }
        m_searchesForUpdate.removeFirst();
    }
}

void CBLinkWindowControllerBase::finishUpdateLookup(CBSearch* lookup, int returnCode)
{
    // Copied first, because starting the next lookup further down overwrites both members.
    CBSearch* search = m_selectedSearchForUpdate;
    CBSearchResult* result = m_selectedSearchResultForUpdate;
    if (returnCode == CBSearchReturnCodeSuccess && !lookup->resultXML().isEmpty()) {
        CBSearchResult::Results children = result->resultsFromReply(lookup->resultXML().toUtf8(), lookup->queryType(), this);
        if (!children.empty()) {
            // The parsed children are moved into the match, which owns them from here on. They are
            // read back through children() below, since the local list is no longer usable.
            result->setChildren(std::move(children));
            result->isLoaded = true;
            result->setReturnCode(0);
            if (CBSearchResult* loading = result->loadingChild())
                loading->loadingFailed = false;
            CBSearchResult* child = result->children().value(0);
            CBSearchResult* owner = child ? getParentResult(child) : result;
            if (owner)
                owner->setQueryType(CBSearchQueryTypeUpdateLinked);
            // While the add-files screen is open the children are stored but nothing is merged
            // into the local item here.
            if (!addFilesScreenIsOpen() && search) {
                // The reply's album is in the child when the owner holds no details of its own.
                if (CBSearchResult* holder = resultHoldingDetails(owner, child)) {
                    holder->setQueryType(CBSearchQueryTypeUpdateLinked);
                    updateLinkedItem(search, holder);
                } else {
                    CBDebugLog(QStringLiteral("No details to update %1 from").arg(titleForSearchResult(result)));
                }
            }
            saveContext();
        }
    }
    setStatusValue(detailsStatus(returnCode));
    // The entry goes whether the lookup succeeded or not, so one failure does not hold up the
    // rest.
    m_searchesForUpdate.removeAll(search);
    if (!m_searchesForUpdate.isEmpty()) {
        searchNextUnsearchedForUpdate();
        return;
    }
    m_selectedSearchForUpdate = nullptr;
    m_selectedSearchResultForUpdate = nullptr;
    // The last update is done. If the queue is empty as well, the window has only been waiting for
    // this and closes; otherwise the user goes on working in it.
    if (m_searches.isEmpty()) {
        m_closed = true;
        commitWindow();
    }
}

// ---- What the product supplies ----

void CBLinkWindowControllerBase::updateLinkedItem(CBSearch* search, CBSearchResult* holder)
{
    // The default merges the details straight into the search's own item. A subclass overrides
    // this when the details describe something larger, such as a whole album.
    search->setDelegate(this);
    search->updateCollectibleWithSearchResult(holder);
}

// The methods that raise here have no sensible default and must be overridden. The column-click
// handler at the end does nothing instead, so a window without sorting needs no override.
bool CBLinkWindowControllerBase::linkSearch(CBSearch*)
{
    CBRaiseAbstractMethod("-[CBLinkWindowControllerBase linkSearch:]");
}

QString CBLinkWindowControllerBase::titleForSearchResult(CBSearchResult*) const
{
    CBRaiseAbstractMethod("-[CBLinkWindowControllerBase titleForSearchResult:]");
}

void CBLinkWindowControllerBase::fillSearchCriteriaPanelFrom(CBSearch*)
{
    CBRaiseAbstractMethod("-[CBLinkWindowControllerBase fillSearchCriteriaPanelFrom:]");
}

bool CBLinkWindowControllerBase::updateSearchCriteriaFor(CBSearch*)
{
    CBRaiseAbstractMethod("-[CBLinkWindowControllerBase updateSearchCriteriaFor:]");
}

void CBLinkWindowControllerBase::tableViewDidClickTableColumn(const QString&)
{
}
