/*
 * Keeps a queue of searches above the results outline of the base tab and runs them one after
 * another. m_queue owns the searches, while the array controller m_searchQueue lists them for the
 * table and holds the selection; a change of that selection passes through
 * tableViewSelectionDidChange to setSelectedSearchAndRow, which copies the chosen search's results
 * into the base tab's lists. A run starts one search in searchItems and returns; the end of that
 * search, reported to searchDidFinish, starts the next. m_searchAllHidden separates the two modes:
 * with the queue pane shown the tab works on queued searches, with it hidden on a single search,
 * and the button titles, the adding and the outline's saved expansion follow it.
 */
#include "lookup/CBSearchTabQueue.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchQueueTableView.h"
#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchResultsModel.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBLinkLabel.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString kAddToQueue = QStringLiteral("Add To Queue");
const QString kSearch = QStringLiteral("Search");
const QString kCancelSearch = QStringLiteral("Cancel Search");
const QString kCancelSearchAll = QStringLiteral("Cancel Search All");
// Compared with searchStatus() in searchItems, so it has to stay the very text a search shows when
// it found nothing.
const QString kNoResults = QStringLiteral("No Results");
// The queue pane's height when it is shown.
constexpr int kQueuePaneHeight = 150;

CBSearch* searchOf(const QVariant& value)
{
    return dynamic_cast<CBSearch*>(CBObjectFromVariant(value));
}

// The pointer is only borrowed: it is good as long as the list or shared pointer it came from
// keeps the object. Null when the object is no search result.
CBSearchResult* queueResultOf(const std::shared_ptr<CBObject>& object)
{
    return dynamic_cast<CBSearchResult*>(object.get());
}

// Tells its owner when the watched widget changes size.
class CBResizeWatcher : public QObject
{
public:
    // The parent owns the watcher, so it ends with the splitter and needs no deletion elsewhere.
    CBResizeWatcher(QObject* parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}

protected:
    // The filter runs before the watched widget handles the event itself, and the answer of the
    // base class lets the event go on to it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_resized)
            m_resized();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_resized;
};

// The section of splitViewDidResizeSubviews: entered again from inside itself on the same thread.
struct CBDepthGuard
{
    explicit CBDepthGuard(int& depth) : depth(depth) { ++depth; }
    // Counts down however the scope is left, so the depth is back at 0 once the outermost call has
    // gone through the section.
    ~CBDepthGuard() { --depth; }
    int& depth;
};

} // namespace

// The names by which bindings and other objects reach the tab. Operations whose argument needs
// converting go through a lambda that unpacks the list; a missing argument becomes an invalid
// variant, so "processBarcodes:" without one gets an empty list and does nothing.
CB_REGISTER_CLASS(CBSearchTabQueue, CBSearchTab)
{
    using T = CBSearchTabQueue;
    // Without a setter the key is read-only: the count follows m_queue.
    cls.addKey(QStringLiteral("searchQueueCount"), &T::searchQueueCount);
    cls.addKey(QStringLiteral("searchAllHidden"), &T::searchAllHidden, &T::setSearchAllHidden);
    cls.addKey(QStringLiteral("searchButtonTitle"), &T::searchButtonTitle, &T::setSearchButtonTitle);
    cls.addKey(QStringLiteral("barcode"), &T::barcode, &T::setBarcode);
    cls.addOperation(QStringLiteral("setBarcode:"), &T::setBarcode);
    cls.addOperation(QStringLiteral("processBarcodes:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->processBarcodes(a.value(0).toStringList());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showQueue"), &T::showQueue);
    cls.addOperation(QStringLiteral("hideQueue"), &T::hideQueue);
    cls.addOperation(QStringLiteral("selectSearch:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->selectSearch(searchOf(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addNextSearch"), &T::addNextSearch);
    cls.addOperation(QStringLiteral("activateInstantSearch:"), &T::activateInstantSearch);
    cls.addOperation(QStringLiteral("toggleQueue:"), &T::toggleQueue);
    cls.addOperation(QStringLiteral("searchAll:"), &T::searchAll);
    cls.addOperation(QStringLiteral("searchSelected:"), &T::searchSelected);
    cls.addOperation(QStringLiteral("addSelectedSearches:"), &T::addSelectedSearches);
    cls.addOperation(QStringLiteral("removeSearch:"), &T::removeSearch);
    cls.addOperation(QStringLiteral("resetSearch:"), &T::resetSearch);
    cls.addOperation(QStringLiteral("resetAllSearches"), &T::resetAllSearches);
    cls.addOperation(QStringLiteral("searchDoubleClicked:"), &T::searchDoubleClicked);
    cls.addOperation(QStringLiteral("searchDidStartSearching:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->searchDidStartSearching(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addSearch:barcodeStr:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->addSearch(a.value(0).toString(), a.value(1).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("openSubmissionWindowWithSearch:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->openSubmissionWindowWithSearch(searchOf(a.value(0)));
        return QVariant();
    });
}

CBSearchTabQueue::CBSearchTabQueue()
    : m_searchQueue(std::make_unique<CBArrayController>()), m_context(std::make_unique<QObject>())
{
    m_parentAddFirst = true;
    // New searches join at the end without taking the selection, and the selection may be empty:
    // what is shown changes only when the user or a run chooses.
    m_searchQueue->setSelectsInsertedObjects(false);
    m_searchQueue->setAvoidsEmptySelection(false);
    // Selection changes made in code, such as selectSearch during a run, arrive here just like
    // those made by the user, so what is shown follows the controller and not the table.
    m_selectionToken = m_searchQueue->addObserver(QStringLiteral("selectionIndexes"),
                                                  [this](CBObject*, const QString&) { tableViewSelectionDidChange(); });
    // The setter in the base class is not virtual, so the button learns of a change by observing
    // the key.
    m_enableToken = addObserver(QStringLiteral("enableSearchButton"), [this](CBObject*, const QString&) { updateSearchButton(); });
}

CBSearchTabQueue::~CBSearchTabQueue()
{
    // The observers go first: nothing below may reach tableViewSelectionDidChange or
    // updateSearchButton in a tab that is half taken down.
    m_searchQueue->removeObserver(m_selectionToken);
    removeObserver(m_enableToken);
    // The searches report to the add window; none may call back into a tab that is gone.
    for (const auto& search : m_queue)
        if (search->isSearching())
            search->cancelSearching();
    // The page goes with the tab: its table's model and selection follow the tab's queue, and its
    // controls call the tab.
    delete m_queueSelection;
    if (m_searchTableView)
        m_searchTableView->setModel(nullptr);
    // The model was built on the queue's controller, a member that is destroyed only after this
    // body has run, so it goes while the controller still exists. Deleting it also takes it off
    // its parent, the table, so deleting the page afterwards does not delete it twice.
    delete m_queueModel;
    delete m_searchView;
}

// ---- Widgets ----

QWidget* CBSearchTabQueue::makeSearchView(QWidget* parent)
{
    // Builds the whole page: criteria row, splitter with queue and results, and the row of
    // buttons. The state set before there were widgets (m_searchAllHidden, titles, saved
    // expansion) is applied to them here.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("searchView"));
    m_searchView = view;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(makeCriteriaView(view));

    auto* splitter = new QSplitter(Qt::Vertical, view);
    splitter->setObjectName(QStringLiteral("queueSplitView"));
    splitter->setChildrenCollapsible(true);
    m_queueSplitView = splitter;
    // A widget created with the splitter as its parent becomes its next pane. The table is
    // therefore pane 0 and the results are pane 1, and the indexes and sizes used below and in
    // toggleQueue depend on this order.
    buildQueueTable(splitter);
    QWidget* results = makeResultsPane(splitter);
    if (CBOutlineView* outline = resultOutlineView()) {
        outline->setAutosaveName(expandedItemsAutosaveName());
        // The outline is newly made, so the setting remembered by setOutlineSavesExpandedItems has
        // to be given to it again.
        outline->setAutosaveExpandedItems(m_outlineSavesExpandedItems);
    }
    // Only the queue may be dragged down to nothing; splitViewDidResizeSubviews takes a height of
    // 0 as the queue being hidden.
    splitter->setCollapsible(0, true);
    splitter->setCollapsible(1, false);
    // Extra height from a larger window goes to the results, and the queue keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kQueuePaneHeight, 400});
    results->setMinimumHeight(160);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    auto* toggle = new QPushButton(QStringLiteral("Queue"), view);
    toggle->setObjectName(QStringLiteral("queueToggle"));
    toggle->setCheckable(true);
    toggle->setChecked(!m_searchAllHidden);
    toggle->setToolTip(QStringLiteral("Show or hide the queue of searches"));
    m_queueToggle = toggle;
    // Only the user's click toggles; the state set from code sends nothing.
    QObject::connect(toggle, &QPushButton::clicked, toggle, [this] { toggleQueue(nullptr); });
    auto* all = new QPushButton(QStringLiteral("Search All"), view);
    all->setObjectName(QStringLiteral("searchAllButton"));
    QObject::connect(all, &QPushButton::clicked, all, [this] { searchAll(nullptr); });
    m_searchAllButton = all;
    auto* selected = new QPushButton(QStringLiteral("Search Selected"), view);
    selected->setObjectName(QStringLiteral("searchSelectedButton"));
    QObject::connect(selected, &QPushButton::clicked, selected, [this] { searchSelected(nullptr); });
    m_searchSelectedButton = selected;
    // In a dialog an auto-default button would answer the Return key, which in the barcode field
    // is meant to start the search.
    for (QPushButton* button : {toggle, all, selected})
        button->setAutoDefault(false);
    buttons->addWidget(toggle);
    buttons->addWidget(all);
    buttons->addWidget(selected);
    buttons->addStretch();
    layout->addLayout(buttons);

    // A drag of the divider and a resize of the splitter are reported in different ways, the first
    // by the signal and the second only as an event, so both are led to the same method.
    splitter->installEventFilter(new CBResizeWatcher(splitter, [this] { splitViewDidResizeSubviews(); }));
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [this] { splitViewDidResizeSubviews(); });
    if (m_searchAllHidden)
        splitter->setSizes({0, 400});
    updateSearchButton();
    updateQueueButtons();
    return view;
}

QWidget* CBSearchTabQueue::makeCriteriaView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("criteriaView"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Barcode:"), view));
    layout->addWidget(makeBarcodeField(view), 1);
    layout->addWidget(makeSearchButton(view));
    return view;
}

// The text is set before the signals are connected, so filling the field reports nothing. From
// then on each edit is copied to m_barcode, so the member and the field agree when Return calls
// performSearch.
QLineEdit* CBSearchTabQueue::makeBarcodeField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("barcodeField"));
    field->setText(m_barcode);
    field->setClearButtonEnabled(true);
    QObject::connect(field, &QLineEdit::textChanged, field, [this](const QString& text) { m_barcode = text; });
    QObject::connect(field, &QLineEdit::returnPressed, field, [this] { performSearch(nullptr); });
    m_barcodeField = field;
    return field;
}

// A click goes to performSearch whatever the title says, so performSearch has to tell searching,
// queuing and cancelling apart by the tab's state. The title and enabled state may have been set
// before the button existed and are applied here.
QPushButton* CBSearchTabQueue::makeSearchButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("searchButton"));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { performSearch(nullptr); });
    m_searchButton = button;
    updateSearchButton();
    return button;
}

// Ties three things together: the model shows the controller's searches as rows, the adaptor joins
// the table's selection to the controller's, and the context menu acts on that selection.
void CBSearchTabQueue::buildQueueTable(QWidget* parent)
{
    auto* table = new CBSearchQueueTableView(parent);
    table->setObjectName(QStringLiteral("searchTableView"));
    table->setMinimumHeight(0);
    m_queueModel = new CBArrayItemModel(m_searchQueue.get(), queueColumns(), table);
    table->setModel(m_queueModel);
    // Made after setModel, because setting a model gives the table a new selection model and an
    // adaptor made earlier would watch the old one.
    m_queueSelection = new CBSelectionModelAdaptor(table->selectionModel(), m_queueModel, table);
    table->setShouldSelectRow([this](int row) { return tableViewShouldSelectRow(row); });
    table->setDoubleAction([this] { searchDoubleClicked(this); });
    m_searchTableView = table;

    auto* menu = new QMenu(table);
    menu->setObjectName(QStringLiteral("queueMenu"));
    const struct
    {
        const char* title;
        // Its selector text, which validation goes by.
        const char* selector;
        std::function<void()> action;
    } items[] = {
        {"Search Selected", "searchSelected:", [this] { searchSelected(this); }},
        {"Add Checked Results", "addSelectedSearches:", [this] { addSelectedSearches(this); }},
        {"Edit Search Criteria...", "editSearchCriteriaClicked:",
         [this] { tellAddController(QStringLiteral("editSearchCriteriaClicked:"), {CBVariant(this)}); }},
        {"Reset Search", "resetSearch:", [this] { resetSearch(this); }},
        {"Remove From Queue", "removeSearch:", [this] { removeSearch(this); }},
    };
    // The selector text goes into the action's data, where validateMenuItem reads it, so a title
    // can change without touching the validation.
    for (const auto& item : items) {
        QAction* action = menu->addAction(QLatin1String(item.title));
        action->setData(QLatin1String(item.selector));
        QObject::connect(action, &QAction::triggered, action, item.action);
    }
    m_queueMenu = menu;
    // The actions are validated in menu order, and this order matters: validating "Search
    // Selected" can move the selection to the clicked row, and the items after it are then judged
    // by that new selection.
    table->setContextMenu(menu, [this, menu] {
        for (QAction* action : menu->actions())
            action->setEnabled(validateMenuItem(action));
    });
}

QList<CBItemModelColumn> CBSearchTabQueue::queueColumns() const
{
    return {{QStringLiteral("searchStatus"), QString(), QStringLiteral("Status"), false}};
}

QWidget* CBSearchTabQueue::searchView() const
{
    return m_searchView;
}

QSplitter* CBSearchTabQueue::queueSplitView() const
{
    return m_queueSplitView;
}

CBSearchQueueTableView* CBSearchTabQueue::searchTableView() const
{
    return m_searchTableView;
}

QTableView* CBSearchTabQueue::getSearchTableView() const
{
    return m_searchTableView;
}

QLineEdit* CBSearchTabQueue::barcodeField() const
{
    return m_barcodeField;
}

QAbstractButton* CBSearchTabQueue::queueToggle() const
{
    return m_queueToggle;
}

QPushButton* CBSearchTabQueue::searchButton() const
{
    return m_searchButton;
}

QPushButton* CBSearchTabQueue::searchAllButton() const
{
    return m_searchAllButton;
}

QPushButton* CBSearchTabQueue::searchSelectedButton() const
{
    return m_searchSelectedButton;
}

QMenu* CBSearchTabQueue::queueMenu() const
{
    return m_queueMenu;
}

void CBSearchTabQueue::updateQueueButtons()
{
    // The runs work on the queue: without the pane there is nothing to run them on.
    for (QPushButton* button : {m_searchAllButton.data(), m_searchSelectedButton.data()})
        if (button)
            button->setEnabled(!m_searchAllHidden);
}

// Does nothing until there is a button; makeSearchButton calls it again once there is one.
void CBSearchTabQueue::updateSearchButton()
{
    if (!m_searchButton)
        return;
    m_searchButton->setText(m_searchButtonTitle);
    m_searchButton->setEnabled(enableSearchButton());
}

void CBSearchTabQueue::setSearchButtonTitle(const QString& title)
{
    m_searchButtonTitle = title;
    updateSearchButton();
}

// The field is written only when its text differs, since setting it would move the cursor and drop
// the undo history while the user types.
void CBSearchTabQueue::setBarcode(const QString& barcode)
{
    m_barcode = barcode;
    if (m_barcodeField && m_barcodeField->text() != barcode)
        m_barcodeField->setText(barcode);
}

// Needed where a search changes its status while the queue keeps the same objects, for example
// when a run starts the next search.
void CBSearchTabQueue::reloadQueueTable()
{
    if (m_queueModel)
        m_queueModel->reloadData();
}

// ---- Lifecycle ----

void CBSearchTabQueue::awakeFromNib()
{
    CBSearchTab::awakeFromNib();
    // From here on a change of selection is shown; tableViewSelectionDidChange returns at once
    // while this flag is set.
    m_restoringQueue = false;
    if (m_searchTableView)
        m_searchTableView->setDoubleAction([this] { searchDoubleClicked(this); });
    if (m_queueToggle) {
        m_queueToggle->setEnabled(true);
        m_queueToggle->setVisible(true);
    }
}

void CBSearchTabQueue::didSelectTab()
{
    if (m_barcodeField)
        m_barcodeField->setFocus();
    CBSearchTab::didSelectTab();
}

// ---- The queue ----

int CBSearchTabQueue::searchQueueCount() const
{
    return int(m_queue.size());
}

// In the controller's arranged order, which is the order of the table's rows, so a row number can
// be used as an index into this list, as addNextSearch and validateMenuItem do.
QList<CBSearch*> CBSearchTabQueue::queuedSearches() const
{
    QList<CBSearch*> searches;
    for (CBObject* object : m_searchQueue->arrangedObjects())
        if (auto* search = dynamic_cast<CBSearch*>(object))
            searches.append(search);
    return searches;
}

QList<CBSearch*> CBSearchTabQueue::selectedQueuedSearches() const
{
    QList<CBSearch*> searches;
    for (CBObject* object : m_searchQueue->selectedObjects())
        if (auto* search = dynamic_cast<CBSearch*>(object))
            searches.append(search);
    return searches;
}

// Takes a share in the search: m_queue holds it before the controller gets the plain pointer. Null
// is ignored.
void CBSearchTabQueue::appendSearch(std::shared_ptr<CBSearch> search)
{
    if (!search)
        return;
    // Taken before the move below, which leaves the shared pointer empty.
    CBSearch* added = search.get();
    m_queue.push_back(std::move(search));
    m_searchQueue->addObject(added);
    if (m_searchTableView)
        m_searchTableView->scrollToBottom();
}

// Takes searches out of the queue in two steps: each is stopped and moved from m_queue to the held
// searches, then all leave the controller in one call. A search that is not in the queue is passed
// over.
void CBSearchTabQueue::removeSearches(const QList<CBSearch*>& searches)
{
    QList<CBObject*> objects;
    for (CBSearch* search : searches) {
        const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                     [search](const std::shared_ptr<CBSearch>& held) { return held.get() == search; });
        if (it == m_queue.end())
            continue;
        // A search on its way would finish into a list it has left.
        if (search->isSearching()) {
            // Without a delegate the cancelling is not reported to the add window. If the search
            // was the current one, the run it belonged to ends with it, since no end would arrive
            // to start the next.
            search->setDelegate(nullptr);
            search->cancelSearching();
            if (theSearch() == search) {
                setTheSearch(nullptr);
                setIsSearching(false);
                m_performSearchAll = false;
                m_performSearchSelected = false;
            }
        }
        // searchItems selects these searches again at the end of a run, and one that has left the
        // queue must not be among them.
        m_selectedSearches.removeAll(search);
        // The adding queue may still hold results of the search: the tab keeps it.
        holdSearch(*it);
        // Erased only after holdSearch has its share; the queue's might have been the last one,
        // and the pointer is still needed for the controller below.
        m_queue.erase(it);
        objects.append(search);
    }
    if (!objects.isEmpty())
        m_searchQueue->removeObjects(objects);
}

// Only the top-level results; callers that need the versions go through children() themselves. A
// null search gives an empty list.
QList<CBSearchResult*> CBSearchTabQueue::resultsOfSearch(const CBSearch* search)
{
    QList<CBSearchResult*> results;
    if (search)
        for (const auto& object : search->searchResults())
            if (CBSearchResult* result = queueResultOf(object))
                results.append(result);
    return results;
}

// Several codes, or even one while the queue is shown, are queued; a single code with the queue
// hidden is searched at once. Two codes with the queue hidden therefore open the pane first and
// then add two searches, and an empty list does nothing.
void CBSearchTabQueue::processBarcodes(const QStringList& codes)
{
    if (codes.size() > 1 || (!codes.isEmpty() && !m_searchAllHidden)) {
        showQueue();
        for (const QString& code : codes)
            addSearch(QString(), code);
        return;
    }
    if (codes.size() == 1) {
        setBarcode(codes.first());
        performSearch(this);
    }
}

// Toggles only when the state differs, so calling it twice leaves the queue shown; hideQueue works
// the same way.
void CBSearchTabQueue::showQueue()
{
    if (m_searchAllHidden)
        toggleQueue(nullptr);
}

void CBSearchTabQueue::hideQueue()
{
    if (!m_searchAllHidden)
        toggleQueue(nullptr);
}

// With several searches selected the last one counts, the same one tableViewSelectionDidChange
// shows. With the queue hidden its selection is left out of account and the base class answers.
CBSearch* CBSearchTabQueue::selectedSearch() const
{
    if (m_searchAllHidden)
        return CBSearchTab::selectedSearch();
    const QList<CBSearch*> selected = selectedQueuedSearches();
    return selected.isEmpty() ? nullptr : selected.last();
}

// Null empties the selection. The outline follows through the observer set in the constructor.
void CBSearchTabQueue::selectSearch(CBSearch* search)
{
    m_searchQueue->setSelectedObjects(search ? QList<CBObject*>{search} : QList<CBObject*>());
}

// With the queue hidden the searches waiting in it are not touched, whatever search is passed.
void CBSearchTabQueue::removeLastSearch(CBSearch* search)
{
    if (m_searchAllHidden || !search)
        return;
    removeSearches({search});
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
}

void CBSearchTabQueue::removeAddedSearches()
{
    // Emptied first, so the outline lets go of the results shown before their search leaves the
    // queue.
    m_searchQueue->setSelectionIndexes({});
    QList<CBSearch*> added;
    for (CBSearch* search : queuedSearches()) {
        if (!search->isSearched())
            continue;
        // A search counts as added when it has been searched and at least one child of its results
        // is ticked; a tick on a top-level result alone does not make it leave the queue.
        bool checkedChild = false;
        for (CBSearchResult* result : resultsOfSearch(search))
            for (CBSearchResult* child : result->children())
                checkedChild = checkedChild || child->isChecked();
        if (checkedChild)
            added.append(search);
    }
    removeSearches(added);
}

// Moves on after an adding: selects the search at the row remembered by addSelected or
// addSelectedSearches. With row 1 and three searches left it is the second one; with a negative
// row, or one past the end, the selection is emptied. The answer is false either way.
bool CBSearchTabQueue::addNextSearch()
{
    reloadOutlineView();
    const QList<CBSearch*> searches = queuedSearches();
    const int row = m_firstSelectedRowBeforeAdding;
    if (!m_searchAllHidden && row >= 0 && !searches.isEmpty() && searches.size() > row) {
        CBSearch* search = searches.at(row);
        // Selecting what is already selected need not report a change, so the search is then shown
        // directly.
        if (selectedSearch() == search && selectedQueuedSearches().size() == 1)
            setSelectedSearchAndRow(search, row);
        else
            selectSearch(search);
    } else {
        m_searchQueue->setSelectionIndexes({});
    }
    return false;
}

void CBSearchTabQueue::saveSearchQueue()
{
    const QString path = archivePath(QStringLiteral("searches"));
    if (path.isEmpty()) {
        CBDebugLog(QStringLiteral("No support folder: the queue of searches is not saved"));
        return;
    }
    // The archive's folder may not exist yet, and writing the file would not create it.
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    // A failed save is only logged; the caller does not hear of it.
    if (!CBKeyedArchiver::archiveRootObjectToFile(QVariant(CBVariantList(queuedSearches())), path, &error))
        CBDebugLog(QStringLiteral("Saving the queue of searches failed: %1").arg(error));
}

// Reads the saved searches back and appends them to what the queue already holds, with the
// selection handler held off until all of them are in.
void CBSearchTabQueue::restoreSearchQueue()
{
    m_restoringQueue = true;
    const QString path = archivePath(QStringLiteral("searches"));
    QString error;
    const std::optional<QVariant> root = path.isEmpty() ? std::nullopt : CBKeyedUnarchiver::unarchiveRootObjectWithFile(path, &error);
    // Logged only when there is a file: without one there is simply no saved queue.
    if (!root && !path.isEmpty() && QFileInfo::exists(path))
        CBDebugLog(QStringLiteral("The queue of searches could not be read, it starts empty: %1").arg(error));
    if (root) {
        // Whatever the file holds, only searches join the queue; anything else read is let go.
        const QVariantList values = CBIsObjectVariant(*root) ? QVariantList{*root} : root->toList();
        for (const QVariant& value : values) {
            // The shared pointer takes over the object that was read, so one that is no search is
            // freed at the end of its round.
            std::shared_ptr<CBObject> object(CBObjectFromVariant(value));
            auto search = std::dynamic_pointer_cast<CBSearch>(object);
            if (!search)
                continue;
            search->setOwnerForAll(this);
            if (addController())
                search->setDelegate(addController());
            appendSearch(std::move(search));
        }
    }
    // Cleared before the first search is selected, so that this one change of selection is handled
    // and its results are shown.
    m_restoringQueue = false;
    const QList<CBSearch*> searches = queuedSearches();
    if (!searches.isEmpty())
        selectSearch(searches.first());
}

void CBSearchTabQueue::activateInstantSearch(bool activate)
{
    // This product has no instant search attached.
    CBDebugLog(QStringLiteral("No instant search to %1").arg(activate ? QStringLiteral("activate") : QStringLiteral("deactivate")));
}

// ---- Queue pane ----

void CBSearchTabQueue::setOutlineSavesExpandedItems(bool on)
{
    // Remembered even without an outline, for makeSearchView to apply to the one it builds.
    m_outlineSavesExpandedItems = on;
    if (CBOutlineView* outline = resultOutlineView())
        outline->setAutosaveExpandedItems(on);
}

// Switches between the two modes. Both directions empty the result lists, so results of a single
// search and of a queued one do not mix; showing the queue then fills them from the selected
// queued search.
void CBSearchTabQueue::toggleQueue(CBObject*)
{
    if (m_searchAllHidden) {
        // Set before the search is looked up below, since selectedSearch() asks this flag whether
        // to look in the queue.
        m_searchAllHidden = false;
        // At a height of 550 the panes get 150 and 400. In a very low splitter the difference
        // would be zero or negative, so the results pane gets at least 1; the splitter then fits
        // the sizes to its real height.
        if (m_queueSplitView)
            m_queueSplitView->setSizes({kQueuePaneHeight, qMax(1, m_queueSplitView->height() - kQueuePaneHeight)});
        setOutlineSavesExpandedItems(true);
        setSearchButtonTitle(kAddToQueue);
        setSearchResults({});
        setUnfilteredResults({});
        setSelectedSearchAndRow(selectedSearch(), m_searchTableView ? m_searchTableView->selectedRow() : -1);
    } else {
        setOutlineSavesExpandedItems(false);
        m_searchAllHidden = true;
        if (m_queueSplitView)
            m_queueSplitView->setSizes({0, qMax(1, m_queueSplitView->height())});
        setSearchButtonTitle(kSearch);
        setSearchResults({});
        setUnfilteredResults({});
    }
    if (m_queueToggle)
        m_queueToggle->setChecked(!m_searchAllHidden);
    updateQueueButtons();
    reloadOutlineView();
    // The panes changed size: the same path as a drag of the divider.
    splitViewDidResizeSubviews();
}

// Derives the mode from the queue pane's height, so that dragging the divider shut has the effect
// of the button on titles, toggle and flags. Unlike toggleQueue it leaves the results shown as
// they are.
void CBSearchTabQueue::splitViewDidResizeSubviews()
{
    // Entered again from inside itself when the pane is hidden below; only ever on the main thread.
    CBAssertIsMainThread();
    {
        const CBDepthGuard section(m_resizeDepth);
        // A split view not laid out yet has no heights to read.
        if (m_queueSplitView && m_queueSplitView->count() > 0 && m_queueSplitView->isVisible()) {
            const int height = m_queueSplitView->sizes().value(0);
            const bool hidden = height <= 0;
            if (m_queueToggle)
                m_queueToggle->setChecked(!hidden);
            setOutlineSavesExpandedItems(!hidden);
            m_searchAllHidden = hidden;
            updateQueueButtons();
            // While a search runs the button cancels it and keeps saying so.
            if (!isSearching())
                setSearchButtonTitle(hidden ? kSearch : kAddToQueue);
        }
    }
    // The remembered choice is the outermost call's to apply.
    if (m_resizeDepth > 0)
        return;
    // The counted section has been left by now, so the depth is 0 unless this call was made from
    // inside another one's section. The stored choice is applied once and then forgotten: 1 leaves
    // the pane as it is, another number hides it, and without an entry nothing changes.
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    if (!CBIsNil(defaults.objectForKey(kSearchPreferencesShowQueue))) {
        const qlonglong shown = defaults.integerForKey(kSearchPreferencesShowQueue);
        // Removed first: hiding the pane comes back here.
        defaults.removeObjectForKey(kSearchPreferencesShowQueue);
        if (shown != 1)
            hideQueue();
    }
}

// ---- Runs ----

void CBSearchTabQueue::searchAll(CBObject*)
{
    // Called again by searchDidFinish after each search. The queue is read anew each time, so
    // searches added meanwhile join the run.
    m_performSearchAll = true;
    searchItems(queuedSearches());
}

// Runs the selected searches, and is called again at the end of each. With two selected, the first
// pass starts the first and then selects those not searched yet, so the second is in the list when
// the first ends. When that one has ended too, nothing is left to start and searchItems selects
// both again.
void CBSearchTabQueue::searchSelected(CBObject*)
{
    setIsSearching(true);
    m_performSearchSelected = true;
    const QList<CBSearch*> list = selectedQueuedSearches();
    // Filled only by the first call of a run: later calls find the selection narrowed and must not
    // overwrite the user's own.
    if (m_selectedSearches.isEmpty())
        m_selectedSearches = list;
    searchItems(list);
    // searchItems clears the flag when it reached the end of the list; the selection it has just
    // restored must then stay.
    if (!m_performSearchSelected)
        return;
    QList<CBObject*> unsearched;
    for (CBSearch* search : list)
        if (!search->isSearched())
            unsearched.append(search);
    if (!unsearched.isEmpty())
        m_searchQueue->setSelectedObjects(unsearched);
}

// Goes through the list to the first search not searched yet, starts it and returns, so one search
// runs at a time. Only a pass that finds nothing to start, including one over an empty list,
// reaches the part below the loop that ends the run.
void CBSearchTabQueue::searchItems(const QList<CBSearch*>& list)
{
    setIsSearching(true);
    QList<CBSearch*> notFound;
    for (CBSearch* search : list) {
        selectSearch(search);
        const QString description = search->valueForKey(QStringLiteral("description")).toString();
        if (!search->isSearched()) {
            CBDebugLog(QStringLiteral("Searching \"%1\"...").arg(description));
            // Set before the start, because searchDidStartSearching compares the search it is told
            // of with theSearch() and changes the button title only for that one.
            setTheSearch(search);
            search->startSearching();
            reloadQueueTable();
            return;
        }
        if (search->searchStatus() == kNoResults) {
            notFound.append(search);
            CBDebugLog(QStringLiteral("No match found"));
        }
        CBDebugLog(QStringLiteral("\"%1\" already searched").arg(description));
    }
    // Offered only when exactly one search of the list found nothing; with two or more, no window
    // is opened.
    if (notFound.size() == 1)
        openSubmissionWindowWithSearch(notFound.first());
    // The passes have moved the selection from search to search, so the one the user began with is
    // put back.
    if (m_performSearchSelected) {
        QList<CBObject*> selected;
        for (CBSearch* search : m_selectedSearches)
            selected.append(search);
        m_searchQueue->setSelectedObjects(selected);
    }
    m_performSearchAll = false;
    m_performSearchSelected = false;
    setIsSearching(false);
    setSearchButtonTitle(m_searchAllHidden ? kSearch : kAddToQueue);
    CBDebugLog(QStringLiteral("QUEUE CLEARED notfound: %1").arg(notFound.size()));
    // Emptied so that the next run can remember its own selection, which searchSelected does only
    // when this list is empty.
    m_selectedSearches.clear();
}

// ---- Search callbacks ----

void CBSearchTabQueue::searchDidStartSearching(const QVariantMap& info)
{
    // The second test keeps a call without a search from matching when there is no current search
    // either, as both would be null.
    if (searchOf(info.value(QStringLiteral("object"))) == theSearch() && theSearch())
        setSearchButtonTitle(m_searchAllHidden ? kCancelSearch : kCancelSearchAll);
    reloadQueueTable();
}

void CBSearchTabQueue::searchDidStart(const QVariantMap& info)
{
    setIsSearching(true);
    setSearchButtonTitle(kCancelSearch);
    CBSearchTab::searchDidStart(info);
}

// Lets the base tab take in the results, stores them in the search, and then either goes on with
// the run or, outside a run, offers a submission when the search allows one.
void CBSearchTabQueue::searchDidFinish(const QVariantMap& info)
{
    // Read before the base class handles the end, since theSearch() may no longer answer this
    // search afterwards.
    CBSearch* search = theSearch();
    CBSearchTab::searchDidFinish(info);
    reloadQueueTable();
    // The end of a search that is no longer the one shown changes nothing here.
    if (!search || searchOf(info.value(QStringLiteral("object"))) != search)
        return;
    // Stored in the search itself, because selecting it later fills the outline from there and not
    // from the tab's lists.
    search->setSearchResults(unfilteredResults());
    setSearchButtonTitle(m_searchAllHidden ? kSearch : kAddToQueue);
    setIsSearching(false);

    // Done before the run goes on: the next search changes the selection, and with it the rows the
    // exact match is shown in.
    if (search->isExactMatch() && !search->searchResults().isEmpty())
        handOverExactMatch(search, info);

    // During a run the search keeps the filtered list in place of the unfiltered one stored above.
    // The flags are still set here, so calling the run again starts the next search or, with none
    // left, ends the run.
    if (m_performSearchAll) {
        search->setSearchResults(searchResults());
        searchAll(this);
    } else if (m_performSearchSelected) {
        search->setSearchResults(searchResults());
        searchSelected(this);
    } else if (search->canSubmitMissing()) {
        openSubmissionWindowWithSearch(search);
    }
}

// Treats the first result as if its details had been fetched: it gets the search's XML and query
// type, is ticked, and is then told that the search finished. Expects a search with at least one
// result, which the caller has checked.
void CBSearchTabQueue::handOverExactMatch(CBSearch* search, const QVariantMap& info)
{
    const std::shared_ptr<CBObject> first = search->searchResults().first();
    CBSearchResult* result = queueResultOf(first);
    if (!result)
        return;
    CBOutlineView* outline = resultOutlineView();
    if (search->autoExpand() && outline)
        outline->expand(resultsModel()->indexOfResult(result));
    if (outline)
        outline->selectRow(0);
    result->setDetailXML(search->resultXML().toUtf8());
    result->setQueryType(search->queryType());
    // With query type 50 the result is left unticked.
    if (search->queryType() != 50)
        result->setIsChecked(true);
    // Changed only now, since the result and the test above need the type the search was made
    // with.
    search->setQueryType(CBSearchQueryTypeDetails);
    // Queued, so that it also runs inside the add window's modal loop; the result is kept alive
    // by the call, and a tab that has gone takes the call with it.
    CBPerformAfterDelay([first, info] {
        if (CBSearchResult* kept = queueResultOf(first))
            kept->searchDidFinish(info);
    }, 0, m_context.get());
}

// ---- Showing a queued search ----

void CBSearchTabQueue::setSelectedSearchAndRow(CBSearch* search, int)
{
    // The preview is emptied first and filled again only for an exact match or a single result, so
    // a search with several other results starts with an empty preview.
    if (search) {
        showPreviewForItem(nullptr);
        setSearchResults(search->searchResults());
        setUnfilteredResults(search->searchResults());
        reloadOutlineView();
        const Results& results = search->searchResults();
        // An exact match may come without results, and first() and last() need at least one.
        if ((search->isExactMatch() || results.size() == 1) && !results.isEmpty()) {
            CBSearchResult* first = queueResultOf(results.first());
            if (search->autoExpand() && first)
                if (CBOutlineView* outline = resultOutlineView())
                    outline->expand(resultsModel()->indexOfResult(first));
            // With one result the first and the last are the same; an exact match with three
            // expands the first and previews the third.
            showPreviewForItem(queueResultOf(results.last()));
        }
        doubleClicked(this);
        // Sent once the lists and the outline hold the new results, so a listener reads the
        // current ones.
        CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("queueResultsSelectionChanged"), this);
    } else {
        setSearchResults({});
        setUnfilteredResults({});
        reloadOutlineView();
        showPreviewForItem(nullptr);
    }
    if (!selectedSearchResult())
        if (CBLinkLabel* button = corePreviewButton())
            button->hide();
}

void CBSearchTabQueue::tableViewSelectionDidChange()
{
    // While the saved queue is being read, each search added could otherwise change what is shown.
    if (m_restoringQueue)
        return;
    CBSearch* search = nullptr;
    const QList<CBSearch*> selected = selectedQueuedSearches();
    if (!selected.isEmpty())
        search = selected.last();
    if (selected.isEmpty())
        if (CBLinkLabel* button = coreMissingSearchButton())
            button->hide();
    setSelectedSearchAndRow(search, m_searchTableView ? m_searchTableView->selectedRow() : -1);
    if (search)
        tellAddController(QStringLiteral("updateAddSelectedButton:"), {CBVariant(search)});
    if (CBOutlineView* outline = resultOutlineView()) {
        CBSearchResult* item = selectedRowItem();
        // The outline's menu is enabled only for an item with children; the message row and an
        // empty selection give no item and turn it off.
        outline->setMenuEnabled(item && item->hasChildren);
    }
}

// Holds the user's selection still while a search runs. The runs themselves choose their search
// through the controller.
bool CBSearchTabQueue::tableViewShouldSelectRow(int) const
{
    return !isSearching();
}

QVariant CBSearchTabQueue::objectValue(const QString& column, CBSearchResult* item) const
{
    // No item means the message row. With the queue shown and its selected search not run yet, the
    // row tells the user what to do; other cells get the base tab's text.
    if (!item && !m_searchAllHidden && (column == QLatin1String("description") || column == QLatin1String("artist"))) {
        CBSearch* search = selectedSearch();
        if (search && !search->isSearched()) {
            const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
            const QString name = delegate ? delegate->collectibleName().toLower() : QStringLiteral("album");
            return QStringLiteral("Not searched yet. Select a %1 from the queue and click 'Search' to search.").arg(name);
        }
    }
    return CBSearchTab::objectValue(column, item);
}

void CBSearchTabQueue::outlineViewItemDidExpand(CBSearchResult* item)
{
    // Only the expansion made while the search's end is handled: theSearch is set until then.
    if (!item || searchResults().size() != 1 || item->children().size() != 1)
        return;
    if (!theSearch() || !theSearch()->isResultExactMatch())
        return;
    CBSearchResult* child = item->children().first();
    // Reached only when a single result has a single version, so there is nothing to choose: the
    // version is ticked and its details are fetched.
    child->setIsChecked(true);
    // The only top-level result is row 0, so its child is row 1.
    if (CBOutlineView* outline = resultOutlineView())
        outline->selectRow(1);
    child->fetchResult();
}

// ---- Adding ----

int CBSearchTabQueue::addResultByRule(CBSearchResult* result)
{
    if (!result)
        return 0;
    // A ticked result goes in as a whole and its children are not sent as well: with three
    // children it makes one "addToQueue:" call and counts 3. An unticked one with two ticked
    // children makes two calls and counts 2. Children whose check box is hidden are left out.
    if (result->isChecked()) {
        tellAddController(QStringLiteral("addToQueue:"), {CBVariant(result)});
        return getNumberChecked(result);
    }
    int count = 0;
    for (CBSearchResult* child : result->children())
        if (child->isChecked() && !child->shouldHideCheckBox) {
            tellAddController(QStringLiteral("addToQueue:"), {CBVariant(child)});
            ++count;
        }
    return count;
}

// Hands the ticked results over to the add window: those on show while the queue is hidden,
// otherwise those of each selected search that has been searched.
void CBSearchTabQueue::addSelected(CBObject*)
{
    int count = 0;
    if (m_searchAllHidden) {
        for (const auto& object : searchResults())
            count += addResultByRule(queueResultOf(object));
    } else {
        // The row above the selected one, for addNextSearch: row 2 is kept as 1. Row 0 gives -1,
        // and addNextSearch then empties the selection.
        m_firstSelectedRowBeforeAdding = (m_searchTableView ? m_searchTableView->selectedRow() : -1) - 1;
        CBDebugLog(QStringLiteral("searchQueue %1").arg(searchQueueCount()));
        for (CBSearch* search : selectedQueuedSearches())
            if (search->isSearched())
                for (CBSearchResult* result : resultsOfSearch(search))
                    count += addResultByRule(result);
    }
    // With nothing counted, the row selected in the outline is taken instead, unless it is a
    // parent whose check box is hidden.
    if (count == 0 && hasSelectedRow()) {
        CBSearchResult* item = selectedRowItem();
        if (item && item->shouldHideCheckBox)
            CBDebugLog(QStringLiteral("Item is parent item"));
        else if (item)
            tellAddController(QStringLiteral("addToQueue:"), {CBVariant(item)});
    }
    // Sent once, after all results have been handed over, and also when there were none.
    tellAddController(QStringLiteral("startAdding"));
}

// Goes through the whole queue without regard to the selection; searches not run yet are passed
// over and stay queued.
void CBSearchTabQueue::addAll(CBObject*)
{
    for (CBSearch* search : queuedSearches())
        if (search->isSearched())
            for (CBSearchResult* result : resultsOfSearch(search))
                addResultByRule(result);
    tellAddController(QStringLiteral("startAdding"));
}

void CBSearchTabQueue::addSelectedSearches(CBObject*)
{
    // The selected row itself, not the one above it as in addSelected: row 2 stays 2, so
    // addNextSearch takes whatever search has moved up to that place.
    m_firstSelectedRowBeforeAdding = m_searchTableView ? m_searchTableView->selectedRow() : -1;
    for (CBSearch* search : selectedQueuedSearches())
        if (search->isSearched())
            for (CBSearchResult* result : resultsOfSearch(search))
                addResultByRule(result);
    tellAddController(QStringLiteral("startAdding"));
}

// ---- Removing and resetting ----

void CBSearchTabQueue::removeSearch(CBObject*)
{
    // A delete in another list must not empty the queue.
    if (!m_searchTableView || !m_searchTableView->isFirstResponder())
        return;
    // The results shown belong to the selected search, so the lists are emptied along with it.
    removeSearches(selectedQueuedSearches());
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
}

void CBSearchTabQueue::resetSearch(CBObject*)
{
    for (CBSearch* search : selectedQueuedSearches())
        search->resetQueueSearch();
    // This goes through the whole queue, not just the selected searches: another search with a
    // ticked child leaves as well.
    removeAddedSearches();
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
    reloadQueueTable();
}

void CBSearchTabQueue::resetAllSearches()
{
    for (CBSearch* search : queuedSearches())
        search->resetQueueSearch();
    removeAddedSearches();
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
    reloadQueueTable();
}

// Decides whether a menu item is enabled, and may change the selection while doing so: for an item
// not handled by the tests further up, a clicked row outside the selection becomes the selection.
bool CBSearchTabQueue::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    CBDebugLog(QStringLiteral("menuItem %1").arg(item->text()));
    const QString action = item->data().toString();
    const QList<CBSearch*> selected = selectedQueuedSearches();
    // Each selected search needs results and at least one tick; one search without them disables
    // the item for all.
    if (action == QLatin1String("addSelectedSearches:")) {
        for (CBSearch* search : selected)
            if (search->nrResults() == 0 || search->numberOfCheckedResults() == 0)
                return false;
        return true;
    }
    if (action == QLatin1String("didSelectTemplate:"))
        return true;
    // The criteria of one search can be edited at a time, so two selected searches disable the
    // item.
    if (action == QLatin1String("editSearchCriteriaClicked:"))
        return selected.size() == 1;
    // -1 without a table, which the range test below turns away. A click inside the selection
    // keeps it, so an action can work on several searches.
    const int clicked = m_searchTableView ? m_searchTableView->clickedRow() : -1;
    const QList<CBSearch*> searches = queuedSearches();
    if (clicked >= 0 && clicked < searches.size() && !selected.contains(searches.at(clicked)))
        selectSearch(searches.at(clicked));
    // Asks the controller again instead of using the list read above, which may be out of date
    // after selectSearch.
    return !m_searchQueue->selectedObjects().isEmpty();
}

// ---- What the subclass supplies ----

void CBSearchTabQueue::addSearch(const QString&, const QString&)
{
    CBRaiseAbstractMethod("-[CBSearchTabQueue addSearch:barcodeStr:]");
}

void CBSearchTabQueue::performSearch(CBObject*)
{
    CBRaiseAbstractMethod("-[CBSearchTabQueue performSearch:]");
}

void CBSearchTabQueue::searchDoubleClicked(CBObject*)
{
    CBRaiseAbstractMethod("-[CBSearchTabQueue searchDoubleClicked:]");
}

// Does nothing here, so the runs and searchDidFinish can call it without asking whether the tab
// offers submissions.
void CBSearchTabQueue::openSubmissionWindowWithSearch(CBSearch*)
{
}

// Counts the children whether they are ticked or not: three children give 3, a result without
// children gives 0.
int CBSearchTabQueue::getNumberChecked(CBSearchResult* result) const
{
    return result ? int(result->children().size()) : 0;
}
