/*
 * Adds chosen search results to the host's document one at a time, with a progress sheet over the
 * add window. Results are queued with addToQueue, and startAdding then opens a run. Each result
 * goes through addCurrentResult, the callbacks searchDidFinish and didFinishDownloading, and then
 * resultDone, which either schedules the next result or calls finishRun. m_currentResult is the
 * one result in progress, and m_running and m_shouldStop decide whether the chain goes on.
 * Stopping empties the queue but lets a result already being fetched come to its end, and that end
 * closes the run.
 */
#include "lookup/CBAddController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddProgressSheet.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QPushButton>

namespace {

QString idle()
{
    return QStringLiteral("Idle");
}

// Lower case because the word stands inside sentences, as in "There are no new albums to add.";
// "albums" also serves when there is no application delegate.
QString collectiblesName()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectiblesName().toLower() : QStringLiteral("albums");
}

CBUserDefaults& addWindowDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

} // namespace

CB_REGISTER_CLASS(CBAddController, CBObject)
{
    using T = CBAddController;
    // An empty argument list gives an invalid variant here rather than an out-of-range access, and
    // a null result is ignored by addToQueue.
    cls.addOperation(QStringLiteral("addToQueue:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->addToQueue(dynamic_cast<CBSearchResult*>(CBObjectFromVariant(a.value(0))));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("startAdding"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->startAdding();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addNext"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->addNext()); });
    cls.addOperation(QStringLiteral("cancel:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->cancel(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("didFinishDownloading:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->didFinishDownloading(dynamic_cast<CBSearchResult*>(CBObjectFromVariant(a.value(0))));
        return QVariant();
    });
    cls.addKey(QStringLiteral("oneItemProgress"), &T::oneItemProgress, &T::setOneItemProgress);
    cls.addKey(QStringLiteral("allItemsProgress"), &T::allItemsProgress, &T::setAllItemsProgress);
    cls.addKey(QStringLiteral("oneItemValue"), &T::oneItemValue, &T::setOneItemValue);
    cls.addKey(QStringLiteral("allItemsValue"), &T::allItemsValue, &T::setAllItemsValue);
    cls.addKey(QStringLiteral("doNotCloseScreen"), &T::doNotCloseScreen, &T::setDoNotCloseScreen);
    cls.addKey(QStringLiteral("doNotOpenEditScreen"), &T::doNotOpenEditScreen, &T::setDoNotOpenEditScreen);
    cls.addOperation(QStringLiteral("setDoNotCloseScreen:"), &T::setDoNotCloseScreen);
    cls.addOperation(QStringLiteral("setDoNotOpenEditScreen:"), &T::setDoNotOpenEditScreen);
}

CBAddController::CBAddController() : m_oneItemValue(idle()), m_allItemsValue(idle()), m_context(std::make_unique<QObject>())
{
}

CBAddController::~CBAddController()
{
    // The result on its way must not call back into a queue that is gone.
    if (m_running && m_currentResult) {
        m_currentResult->setProgressDelegate(nullptr);
        if (CBAddSearch* search = m_currentResult->fetchResultSearch())
            search->setSearchDelegate(nullptr);
        m_currentResult->setSearchDelegate(nullptr);
    }
    delete m_progressView.data();
}

// ---- The queue ----

void CBAddController::addToQueue(CBSearchResult* result)
{
    // didAdd doubles as the "already queued" mark, so queuing the same result twice has no effect.
    // The mark is taken back when the result fails or is dropped by a stop, which makes it
    // eligible again.
    if (!result || result->didAdd)
        return;
    // Counted here so that results joining a run under way enlarge its total: with 3 at the start
    // and 1 done the bar stands at 1/3, and after one more is queued the second one done gives
    // 2/4.
    ++m_totalAdds;
    m_searchResults.append(result);
    result->setDidAdd(true);
}

void CBAddController::startAdding()
{
    QWidget* parent = m_host ? m_host->addWindowWidget() : nullptr;
    if (m_searchResults.isEmpty()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Please select new %1 to add.").arg(collectiblesName());
        alert.informativeText = QStringLiteral("There are no new %1 to add.").arg(collectiblesName());
        alert.buttons = {QStringLiteral("OK")};
        if (parent)
            CBModalRunner::shared().beginAlertSheet(alert, parent, nullptr);
        else
            CBModalRunner::shared().runAlert(alert);
        return;
    }
    if (!m_host || !m_host->addDocument()) {
        CBDebugLog(QStringLiteral("No add window or collection: nothing is added"));
        return;
    }
    if (m_running) {
        // Results queued meanwhile join the run under way.
        return;
    }
    // The sheet is kept between runs, so the texts and bars of the previous run are reset before
    // it is shown again.
    setOneItemValue(idle());
    setAllItemsValue(idle());
    setOneItemProgress(0);
    setAllItemsProgress(0);
    m_shouldStop = false;
    m_running = true;
    m_failedAdds = 0;
    // A new run number makes a start still pending from an earlier run do nothing when it fires.
    ++m_run;
    if (parent) {
        // m_sheetUp is set before the sheet begins, since endProgressSheet and progressSheetDidEnd
        // both rely on it to know that a sheet is showing.
        CBAddProgressSheet* sheet = progressView();
        m_sheetUp = true;
        CBModalRunner::shared().beginSheet(sheet, parent, [this, sheet = QPointer<CBAddProgressSheet>(sheet)](int code) {
            if (sheet)
                sheet->hide();
            progressSheetDidEnd(code);
        });
    }
    m_itemProcessed = 0;
    // The total is taken before the first result leaves the queue, so that result counts too. It
    // also replaces whatever addToQueue had counted up before the run.
    m_totalAdds = int(m_searchResults.size());
    m_currentResult = m_searchResults.takeFirst();
    scheduleCurrentResult();
}

// Returns true when another result is on its way. Within a run it only takes and schedules the
// next one; outside a run startAdding does the taking itself, and m_running then tells whether it
// got past its checks for a host and a document.
bool CBAddController::addNext()
{
    if (m_searchResults.isEmpty())
        return false;
    if (!m_running) {
        // A result that queued its children outside a run: they get a run of their own.
        startAdding();
        return m_running;
    }
    m_currentResult = m_searchResults.takeFirst();
    scheduleCurrentResult();
    return true;
}

// Going through the event loop also keeps the stack flat: a long row of results that fail at once
// would otherwise nest addCurrentResult, resultFailed, resultDone and addNext ever deeper.
void CBAddController::scheduleCurrentResult()
{
    // Started after the current callback has returned, also while the sheet's session runs.
    CBPerformAfterDelay([this, run = m_run] {
        if (run == m_run)
            addCurrentResult();
    }, 0, m_context.get());
}

// Drops what is still queued but leaves m_currentResult, m_running and m_run alone. A result
// already being fetched still reaches resultDone, and one merely scheduled still reaches
// addCurrentResult; either way finishRun is called from there.
void CBAddController::cancel(CBObject*)
{
    m_shouldStop = true;
    CBDebugLog(QStringLiteral("Stopping!!!"));
    // A total of zero makes resultDone show a full bar instead of dividing by it.
    m_totalAdds = 0;
    // The dropped results were never added: a later Add may take them again.
    for (CBSearchResult* result : std::as_const(m_searchResults))
        result->setDidAdd(false);
    m_searchResults.clear();
    endProgressSheet();
    if (m_host && m_host->addDocument())
        m_host->addDocument()->tellMainWindow(QStringLiteral("refreshList"));
}

// ---- One result ----

void CBAddController::addCurrentResult()
{
    if (m_shouldStop) {
        // Taken from the queue but never started: it is dropped like the rest, and the run ends
        // here since nothing of it is on its way.
        if (m_currentResult)
            m_currentResult->setDidAdd(false);
        m_currentResult = nullptr;
        if (m_running)
            finishRun();
        return;
    }
    if (!m_currentResult) {
        CBDebugLog(QStringLiteral("Result is NIL!!!!"));
        return;
    }
    const QString description = m_currentResult->title();
    setAllItemsValue(description.isEmpty() ? QStringLiteral("Adding item") : QStringLiteral("Adding %1").arg(description));
    // Both delegates are set before the fetch starts, so that its callbacks find this controller.
    m_currentResult->setProgressDelegate(this);
    m_currentResult->setSearchDelegate(this);
    if (m_currentResult->detailXML().isEmpty() && !m_currentResult->fetchResultSearch()) {
        // No details and no way to ask for them.
        resultFailed(m_currentResult, 0);
        return;
    }
    m_currentResult->fetchResultWithDelegates();
}

void CBAddController::searchDidStartSearching(const QVariantMap&)
{
    setOneItemValue(QStringLiteral("Downloading details..."));
}

// A missing "progress" entry reads as 0.
void CBAddController::searchDidUpdate(const QVariantMap& info)
{
    setOneItemProgress(info.value(QStringLiteral("progress")).toDouble());
}

// Second step for a result whose details had to be downloaded. Code 0 goes on to the covers, 1
// stops the whole run, and any other code fails this result alone.
void CBAddController::searchDidFinish(const QVariantMap& info)
{
    CBSearchResult* result = m_currentResult;
    if (!result)
        return;
    CBObject* search = CBObjectFromVariant(info.value(QStringLiteral("object")));
    const int code = info.value(QStringLiteral("returnCode")).toInt();
    if (code == 1) {
        // No connection: the rest of the run would fail the same way.
        if (!m_shouldStop)
            cancel(search);
        // Comes after cancel, so resultDone finds m_shouldStop set and finishes the run instead of
        // asking for the next result.
        resultFailed(result, code);
        return;
    }
    if (code != 0) {
        resultFailed(result, code);
        return;
    }
    if (search) {
        // The downloaded details are stored on the result first, because hasItemDetails below is
        // asked of the result and not of the search.
        result->setDetailXML(search->valueForKey(QStringLiteral("resultXML")).toString().toUtf8());
        result->setQueryType(search->valueForKey(QStringLiteral("queryType")).toInt());
    }
    if (!result->hasItemDetails()) {
        resultFailed(result, code);
        return;
    }
    result->setProgressDelegate(this);
    // The result is not added yet; that waits for didFinishDownloading.
    result->fetchCovers(false, nullptr);
}

void CBAddController::didFinishDownloading(CBSearchResult* result)
{
    // Only the result in progress may move the run on. A late or foreign callback would otherwise
    // count as processed and take the next result from the queue too early.
    if (!result || result != m_currentResult) {
        CBDebugLog(QStringLiteral("Covers of a result not being added"));
        return;
    }
    if (!result->hasItemDetails()) {
        // Details held from a preview that do not hold the album.
        resultFailed(result, 0);
        return;
    }
    resultDone(result, true);
}

// The code may be 0 when the download worked but held no usable details, so loadingFailed is what
// marks the failure. The cell is reloaded after the fields are set, and resultDone then counts the
// result without adding it.
void CBAddController::resultFailed(CBSearchResult* result, int code)
{
    CBDebugLog(QStringLiteral("No details for %1 (code %2): not added").arg(result->title()).arg(code));
    ++m_failedAdds;
    result->loadingFailed = true;
    result->setReturnCode(code);
    result->setDidAdd(false);
    result->reloadOutlineViewCell();
    resultDone(result, false);
}

// Every result that was started ends here, added or not, so the bar counts failures as well: 2
// processed of 5 gives 0.4.
void CBAddController::resultDone(CBSearchResult* result, bool add)
{
    ++m_itemProcessed;
    // After Stop the run has no total: the result on its way is its last.
    setAllItemsProgress(m_totalAdds > 0 ? double(m_itemProcessed) / double(m_totalAdds) : 1.0);
    CBDocument* document = m_host ? m_host->addDocument() : nullptr;
    if (add && document) {
        document->addRootItemWithResultMain(result);
        CBAddSearch* search = result->theSearch();
        // The search is cast across to CBObject, the type the host takes. It leaves the host only
        // once it reports itself as added.
        if (search && search->isAdded() && m_host)
            m_host->removeLastSearch(dynamic_cast<CBObject*>(search));
    } else if (add) {
        CBDebugLog(QStringLiteral("No collection: %1 is not added").arg(result->title()));
    }
    // addNext has put a new result into m_currentResult by the time it returns true, so clearing
    // it is left to the path that ends the run.
    if (!m_shouldStop && addNext())
        return;
    m_currentResult = nullptr;
    finishRun();
}

// ---- The end of a run ----

void CBAddController::finishRun()
{
    CBDebugLog(QStringLiteral("All Done!"));
    // Cleared before the host is asked for its next search, so that a startAdding or addNext call
    // made from there opens a new run instead of being taken as part of this one.
    m_running = false;
    const bool more = m_host && m_host->addNextSearch();
    // The sheet stays up only if the host has another search and results are waiting in the queue.
    // After a stop it has been ended already, and endProgressSheet then does nothing.
    if (!more || m_searchResults.isEmpty()) {
        m_totalAdds = 0;
        endProgressSheet();
    }
    CBDocument* document = m_host ? m_host->addDocument() : nullptr;
    if (!document) {
        CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBAddScreenFinishedAdding"));
        return;
    }
    document->performOperationsAfterAdd();

    if (m_failedAdds > 0) {
        CBAlert alert;
        alert.messageText = m_failedAdds == 1 ? QStringLiteral("1 of the chosen %1 was not added.").arg(collectiblesName())
                                              : QStringLiteral("%1 of the chosen %2 were not added.").arg(m_failedAdds).arg(collectiblesName());
        alert.informativeText = QStringLiteral("Their details could not be downloaded. They stay in the list and can be added again.");
        alert.buttons = {QStringLiteral("OK")};
        // m_host needs no new check from here on, since the document was obtained through it.
        CBModalRunner::shared().runAlert(alert, m_host->addWindowWidget());
    }

    CBObject* current = m_host->currentController();
    const bool answersHidden = current && current->respondsToSelector(QStringLiteral("searchAllHidden"));
    // A controller that cannot answer counts as hidden, which allows the edit screen; closing the
    // window below still requires a real answer.
    const bool hidden = !answersHidden || current->performSelector(QStringLiteral("searchAllHidden")).toBool();
    const bool openEdit = addWindowDefaults().integerForKey(kSearchPreferencesAutomaticallyOpenEditScreen) == 1;
    const QVariantList made = document->lastCollectiblesToSelect();
    if (!m_doNotOpenEditScreen && openEdit && hidden && !made.isEmpty()) {
        QString error;
        // A failed save is only logged, and the edit screen opens all the same.
        if (!document->managedObjectContext()->save(&error))
            CBSystemLog(QStringLiteral("Save error: %1").arg(error));
        document->saveDocument();
        document->tellMainWindow(QStringLiteral("sourceListSelectionDidChange:"), {QVariant()});
        // Of several new items the last one made is selected, and the edit call follows the
        // selection.
        document->tellMainWindow(QStringLiteral("selectItem:"), {made.last()});
        document->editSelectedRootItems();
    }
    if (!m_doNotCloseScreen && answersHidden && addWindowDefaults().boolForKey(kSearchPreferencesAutomaticallyCloseScreen)) {
        const bool queueEmpty = !hidden && current->respondsToSelector(QStringLiteral("searchQueueCount"))
                                && current->performSelector(QStringLiteral("searchQueueCount")).toInt() == 0;
        // Two cases close the window: the queue is not hidden and has run empty, or it is hidden
        // and the edit screen preference is off. With a hidden queue and that preference on, the
        // window stays open.
        if (queueEmpty || (hidden && !openEdit))
            m_host->closeAddWindow();
    }
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBAddScreenFinishedAdding"));
}

void CBAddController::endProgressSheet()
{
    if (!m_sheetUp || !m_progressView)
        return;
    // Set before the sheet ends, so that progressSheetDidEnd can tell this end from one by the
    // user and does not call cancel again.
    m_endingSheet = true;
    CBModalRunner::shared().endSheet(m_progressView, CBModalResponseCancelled);
}

// The flags decide who closed the sheet, not the code. They are reset before cancel is called, so
// the endProgressSheet call inside it finds no sheet up and returns.
void CBAddController::progressSheetDidEnd(int)
{
    const bool closedByUser = m_sheetUp && !m_endingSheet;
    m_sheetUp = false;
    m_endingSheet = false;
    // Closing the sheet (Escape) is Stop.
    if (closedByUser && m_running && !m_shouldStop)
        cancel(nullptr);
}

// ---- Progress ----

CBAddProgressSheet* CBAddController::progressView()
{
    // Made on first use and reused by later runs. The setters keep their values in members even
    // without a sheet, and those values are copied in here so that a new sheet starts with the
    // current state.
    if (!m_progressView) {
        m_progressView = new CBAddProgressSheet(m_host ? m_host->addWindowWidget() : nullptr);
        // With m_context as the receiver, Qt drops this connection when the context object is
        // destroyed, so the button cannot call a controller that is gone.
        QObject::connect(m_progressView->stopButton(), &QPushButton::clicked, m_context.get(), [this] { cancel(nullptr); });
        m_progressView->setOneItemValue(m_oneItemValue);
        m_progressView->setAllItemsValue(m_allItemsValue);
        m_progressView->setOneItemProgress(m_oneItemProgress);
        m_progressView->setAllItemsProgress(m_allItemsProgress);
    }
    return m_progressView;
}

void CBAddController::setOneItemValue(const QString& text)
{
    m_oneItemValue = text;
    if (m_progressView)
        m_progressView->setOneItemValue(text);
}

void CBAddController::setOneItemProgress(double fraction)
{
    m_oneItemProgress = fraction;
    if (m_progressView)
        m_progressView->setOneItemProgress(fraction);
}

void CBAddController::setAllItemsValue(const QString& text)
{
    m_allItemsValue = text;
    if (m_progressView)
        m_progressView->setAllItemsValue(text);
}

void CBAddController::setAllItemsProgress(double fraction)
{
    m_allItemsProgress = fraction;
    if (m_progressView)
        m_progressView->setAllItemsProgress(fraction);
}
