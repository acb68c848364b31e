/*
 * Runs queued searches one at a time, merges their replies into the collection's items and shows
 * the progress in a small window. startSearching makes this object the delegate of the queued
 * searches, and searchNext starts the first. From then on searchDidFinish drives the run, merging
 * and calling searchNext until the queue is empty, a stop was asked for or a search fails. Each of
 * these ends in saveAndClose, whose alert leads to alertDidEnd. The state lives in plain members
 * that showProperties copies to the widgets, so a run can begin before the window is loaded.
 */
#include "lookup/CBUpdateAutomatically.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBString.h"
#include "lookup/CBAddAutomatically.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bars count in thousandths.
constexpr int kUpdateBarSteps = 1000;
// An empty run ends this much later, once the window is up for the summary to sit on.
constexpr double kEmptyRunDelaySeconds = 0.01;
constexpr int kWindowWidth = 460;

// A report names its sender under the key "object". The result is null when that entry is not a
// CBSearch, and the report handlers then drop the report.
CBSearch* searchFrom(const QVariantMap& info)
{
    return dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
}

void showFraction(QProgressBar* bar, double fraction)
{
    if (bar)
        bar->setValue(int(qBound(0.0, fraction, 1.0) * kUpdateBarSteps + 0.5));
}

} // namespace

// Makes the window usable by selector and key name, for callers that do not know the type. A name
// changed here must change at those callers too, since the compiler cannot check it.
CB_REGISTER_CLASS(CBUpdateAutomatically, CBWindowController)
{
    using T = CBUpdateAutomatically;
    // Adapts methods that take a sender. The stored inner lambda captures just the member pointer,
    // by value, so it stays valid after this function and its cls reference are gone.
    const auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("addToSearchQueue:", &T::addToSearchQueue);
    withSender("addSearchForCollectible:", &T::addSearchForCollectible);
    withSender("cancel:", &T::cancel);
    withSender("testConnection:", &T::testConnection);
    cls.addOperation(QStringLiteral("startSearching"), &T::startSearching);
    cls.addOperation(QStringLiteral("saveAndClose"), &T::saveAndClose);
    cls.addOperation(QStringLiteral("addNextSearch"), &T::addNextSearch);
    cls.addOperation(QStringLiteral("setStatusMessage:"), &T::setStatusMessage);
    cls.addOperation(QStringLiteral("setRanAsModal:"), &T::setRanAsModal);
    // These two answer their selectors with nothing, matching the empty methods of the same names
    // below.
    cls.addOperation(QStringLiteral("didFinishDownloading:"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("updateProgress"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addKey(QStringLiteral("ranAsModal"), &T::ranAsModal);
    cls.addKey(QStringLiteral("showStatus"), &T::showStatus, &T::setShowStatus);
    cls.addKey(QStringLiteral("showIndicator"), &T::showIndicator, &T::setShowIndicator);
    cls.addKey(QStringLiteral("isSpinning"), &T::isSpinning, &T::setIsSpinning);
    cls.addKey(QStringLiteral("statusValue"), &T::statusValue, &T::setStatusValue);
    cls.addKey(QStringLiteral("oneItemProgress"), &T::oneItemProgress, &T::setOneItemProgress);
    cls.addKey(QStringLiteral("allItemsProgress"), &T::allItemsProgress, &T::setAllItemsProgress);
    cls.addKey(QStringLiteral("oneItemValue"), &T::oneItemValue, &T::setOneItemValue);
    cls.addKey(QStringLiteral("allItemsValue"), &T::allItemsValue, &T::setAllItemsValue);
    // Keys registered without a setter can be read by name but not written; the counters change
    // through the run alone.
    cls.addKey(QStringLiteral("shouldStop"), &T::shouldStop);
    cls.addKey(QStringLiteral("totalSearches"), &T::totalSearches);
    cls.addKey(QStringLiteral("itemsProcessed"), &T::itemsProcessed);
    cls.addKey(QStringLiteral("itemsUpdated"), &T::itemsUpdated);
}

CBUpdateAutomatically::CBUpdateAutomatically()
    : m_statusValue(QStringLiteral("Idle")),
      m_oneItemValue(QStringLiteral("Initializing")),
      m_allItemsValue(QStringLiteral("Initializing")),
      m_context(std::make_unique<QObject>())
{
}

CBUpdateAutomatically::~CBUpdateAutomatically()
{
    // Queued calls of searches still out must not reach a window that has gone.
    for (CBSearch* search : std::as_const(m_searches))
        if (search->delegate() == this)
            search->setDelegate(nullptr);
    // searchNext takes the current search off the queue, so the loop above does not meet it. It
    // may still be working, hence the cancel. The delegate is compared first, because a search
    // that reports to someone else by now is not this window's to stop.
    if (m_currentSearch && m_currentSearch->delegate() == this) {
        m_currentSearch->cancelSearching();
        m_currentSearch->setDelegate(nullptr);
    }
}

// ---- The queue ----

void CBUpdateAutomatically::addToSearchQueue(CBObject* object)
{
    auto* search = dynamic_cast<CBSearch*>(object);
    if (!search) {
        CBDebugLog(QStringLiteral("Not a search: %1").arg(object ? object->className() : QStringLiteral("nil")));
        return;
    }
    // The queue holds a bare pointer, so the search must outlive its place in it.
    m_searches.append(search);
    ++m_totalSearches;
}

void CBUpdateAutomatically::addSearchForCollectible(CBObject* collectible)
{
    std::shared_ptr<CBObject> search;
    if (const auto* album = dynamic_cast<const CBAlbum*>(collectible))
        search = album->generateSearch();
    else if (const auto* disc = dynamic_cast<const CBDisc*>(collectible))
        search = disc->generateSearch();
    // Covers a null collectible, one that is neither album nor disc, and an album or disc that
    // yields no search.
    if (!search) {
        CBDebugLog(QStringLiteral("No search to update a %1").arg(collectible ? collectible->className() : QStringLiteral("nil")));
        return;
    }
    // Kept here before it is queued: the queue does not own, and the local pointer ends with this
    // call.
    m_ownedSearches.append(search);
    addToSearchQueue(search.get());
}

void CBUpdateAutomatically::startSearching()
{
    // An empty run still goes through saveAndClose, so the user gets the summary "No Items
    // Updated". m_context is the receiver of the delayed call.
    if (m_searches.isEmpty()) {
        m_shouldStop = true;
        m_running = true;
        CBPerformAfterDelay([this] { saveAndClose(); }, kEmptyRunDelaySeconds, m_context.get());
        return;
    }
    m_running = true;
    m_oneItemValue = QStringLiteral("Searching");
    m_allItemsValue = QStringLiteral("Searching");
    m_oneItemProgress = 0.0;
    m_allItemsProgress = 0.0;
    m_shouldStop = false;
    m_itemsProcessed = 0;
    m_itemsUpdated = 0;
    // Counted afresh from the queue, because this number is the divisor of the overall progress in
    // merge.
    m_totalSearches = int(m_searches.size());
    for (CBSearch* search : std::as_const(m_searches))
        search->setDelegate(this);
    // The members above were written directly, not through their setters, so that the widgets are
    // refreshed once for the whole group.
    showProperties();
    searchNext();
}

// Starts the next queued search and returns true, or returns false when the run is to end, which
// makes searchDidFinish call saveAndClose. The stop flag is tested before the queue, so searches
// left over after a stop stay unstarted.
bool CBUpdateAutomatically::searchNext()
{
    if (m_shouldStop) {
        CBDebugLog(QStringLiteral("Stopping!!!"));
        return false;
    }
    if (m_searches.isEmpty())
        return false;
    // Must be set before startSearching below, since the report handlers ignore a search that is
    // not m_currentSearch.
    m_currentSearch = m_searches.takeFirst();
    setOneItemText(QStringLiteral("Searching"));
    // One item moves through three marks: 0.33 once its search is started, 0.66 when the search
    // reports its start, and 1.0 when merge begins.
    setOneItemProgress(0.33);
    m_currentSearch->startSearching();
    return true;
}

// Raises a flag and does not end the run itself: searchDidFinish of the running search merges its
// reply, finds the flag through searchNext and closes. With the total set to 0, merge shows the
// overall bar as full instead of dividing.
void CBUpdateAutomatically::cancel(CBObject*)
{
    m_shouldStop = true;
    CBDebugLog(QStringLiteral("Stopping!!!"));
    m_totalSearches = 0;
    if (m_stopButton)
        m_stopButton->setEnabled(false);
}

void CBUpdateAutomatically::setStatusMessage(const QString& text)
{
    m_showStatus = true;
    setStatusValue(text);
}

void CBUpdateAutomatically::testConnection(CBObject*)
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Test Connection");
    alert.informativeText = CBAddAutomatically::testConnectionResult();
    alert.buttons = {QStringLiteral("OK")};
    alert.style = CBAlertStyle::Informational;
    // Before the window is loaded there is nothing to attach to, so the alert gets a null parent.
    // No callback is passed because nothing depends on the answer.
    CBModalRunner::shared().beginAlertSheet(alert, isWindowLoaded() ? window() : nullptr, {});
}

// ---- The searches' reports ----

void CBUpdateAutomatically::searchDidStartSearching(const QVariantMap& info)
{
    CBSearch* search = searchFrom(info);
    // Drops reports that come after the end of the run, when m_running is false, and those of a
    // search other than the current one.
    if (!m_running || !search || search != m_currentSearch)
        return;
    m_showStatus = true;
    m_showIndicator = true;
    m_isSpinning = true;
    m_statusValue = info.value(QStringLiteral("description")).toString() + QStringLiteral("...");
    const auto* collectible = dynamic_cast<const CBCollectible*>(search->collectible());
    // A search without a CBCollectible behind it gets the general text, as there is no title to
    // show.
    m_oneItemValue = collectible ? QStringLiteral("Downloading details for: %1").arg(CBString::withoutHangingDash(collectible->outlineTitle()))
                                 : QStringLiteral("Downloading details");
    m_oneItemProgress = 0.66;
    showProperties();
}

// Decides how the run goes on. A return code with a failure text ends the whole run, even with
// searches still queued, and nothing of this search is merged. With three searches and a timeout
// in the second, the first stays merged and is saved, and the third is never started.
void CBUpdateAutomatically::searchDidFinish(const QVariantMap& info)
{
    CBSearch* search = searchFrom(info);
    if (!m_running || !search || search != m_currentSearch)
        return;
    m_isSpinning = false;
    m_showStatus = false;
    m_showIndicator = false;
    const QString failure = failureTextForReturnCode(info.value(QStringLiteral("returnCode")).toInt());
    if (!failure.isEmpty()) {
        setOneItemText(failure);
        saveAndClose();
        return;
    }
    merge(search);
    if (!searchNext())
        saveAndClose();
}

// Applies one reply and advances the overall progress. m_itemsProcessed counts each merged reply,
// while m_itemsUpdated counts those whose search says it changed something, so the summary can
// report fewer items than were retrieved.
void CBUpdateAutomatically::merge(CBSearch* search)
{
    m_statusValue = QStringLiteral("Updating");
    m_oneItemValue = QStringLiteral("Updating details");
    m_oneItemProgress = 1.0;
    showProperties();
    search->updateCollectible();
    // Asked after updateCollectible, as it is the outcome of that call.
    if (search->hasBeenUpdated())
        ++m_itemsUpdated;
    ++m_itemsProcessed;
    m_allItemsValue = retrievedText(m_itemsProcessed);
    // The total is 0 after a stop. Otherwise the first of four items gives 1 / 4 = 0.25, which the
    // bar shows as 250 steps.
    m_allItemsProgress = m_totalSearches == 0 ? 1.0 : double(m_itemsProcessed) / m_totalSearches;
    showProperties();
}

void CBUpdateAutomatically::didFinishDownloading(CBSearchResult*) {}

void CBUpdateAutomatically::updateProgress() {}

// ---- The end ----

void CBUpdateAutomatically::saveAndClose()
{
    // The end is reached from several places: the delayed call of an empty run, a failure, the
    // last search, or the selector. The flag lets the first one through and is never reset, so one
    // object serves one run.
    if (m_ended)
        return;
    m_ended = true;
    m_running = false;
    m_isSpinning = false;
    showProperties();
    if (m_stopButton)
        m_stopButton->setEnabled(false);
    // Saved before the summary appears, so the merged data does not wait for the user to dismiss
    // the alert.
    saveAndReload();
    CBAlert alert;
    alert.messageText = summaryMessage(m_itemsUpdated);
    alert.informativeText = summaryInformativeText(m_itemsUpdated);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = CBAlertStyle::Informational;
    // The alert's callback captures this and may come after the window is destroyed. m_context
    // dies with the window, which clears the pointer, and alertDidEnd is then not called.
    const QPointer<QObject> alive(m_context.get());
    CBModalRunner::shared().beginAlertSheet(alert, isWindowLoaded() ? window() : nullptr,
                                            [this, alive](int code, bool) {
                                                if (alive)
                                                    alertDidEnd(code);
                                            });
}

void CBUpdateAutomatically::alertDidEnd(int)
{
    m_totalSearches = 0;
    // Searches can still be queued here when the run ended by a stop or a failure.
    m_searches.clear();
    commitWindow();
    // The detail view is refreshed only if an item changed; the list was already reloaded by
    // saveAndReload.
    if (m_itemsUpdated > 0)
        if (CBDocument* document = rootDocument())
            document->tellMainWindow(QStringLiteral("refreshDetailView"));
}

void CBUpdateAutomatically::saveAndReload()
{
    CBDocument* document = rootDocument();
    if (!document) {
        CBDebugLog(QStringLiteral("No collection to save the update in"));
        return;
    }
    // The order matters: the data is saved and the proxies are reset before the main window is
    // told to reload its list.
    document->saveDocument(this);
    document->resetProxies();
    document->tellMainWindow(QStringLiteral("reloadOutlineView"));
}

// During a run the window stays open and the request becomes a stop; it then closes through the
// summary. Before the start or after the end the base class handles it as usual.
void CBUpdateAutomatically::cancelWindow()
{
    if (m_running && !m_ended) {
        cancel(nullptr);
        return;
    }
    CBWindowController::cancelWindow();
}

// Does not look at m_ended, so closing before the regular end also saves what has been merged so
// far.
void CBUpdateAutomatically::windowWillClose()
{
    CBWindowController::windowWillClose();
    saveAndReload();
}

// ---- Texts ----

QString CBUpdateAutomatically::retrievedText(int itemsProcessed)
{
    // Only 1 takes the singular: "0 Items retrieved", "1 Item retrieved", "2 Items retrieved".
    return QStringLiteral("%1 Item%2 retrieved").arg(itemsProcessed).arg(itemsProcessed == 1 ? QString() : QStringLiteral("s"));
}

QString CBUpdateAutomatically::summaryMessage(int itemsUpdated)
{
    return itemsUpdated > 0 ? QStringLiteral("Items Updated") : QStringLiteral("No Items Updated");
}

QString CBUpdateAutomatically::summaryInformativeText(int itemsUpdated)
{
    if (itemsUpdated <= 0)
        return QStringLiteral("All items up to date. Nothing updated.");
    return QStringLiteral("%1 item%2 updated successfully.").arg(itemsUpdated).arg(itemsUpdated == 1 ? QString() : QStringLiteral("s"));
}

QString CBUpdateAutomatically::failureTextForReturnCode(int returnCode)
{
    switch (returnCode) {
    case CBSearchReturnCodeFailed:
        return QStringLiteral("Search failed");
    case CBSearchReturnCodeTimedOut:
        return QStringLiteral("Search timed out");
    case CBSearchReturnCodeCancelled:
        return QStringLiteral("Search cancelled");
    case CBSearchReturnCodeServerError:
        return QStringLiteral("Server error");
    // Any other code counts as a reply to merge, so a new failure code needs its own case here, or
    // searchDidFinish will treat it as success.
    default:
        return {};
    }
}

// ---- Properties ----

void CBUpdateAutomatically::setShowStatus(bool show)
{
    // This setter and those below store the value and refresh the widgets at once. Before the
    // window is loaded the value is just kept, and windowDidLoad shows it later.
    m_showStatus = show;
    showProperties();
}

void CBUpdateAutomatically::setShowIndicator(bool show)
{
    m_showIndicator = show;
    showProperties();
}

void CBUpdateAutomatically::setIsSpinning(bool spinning)
{
    m_isSpinning = spinning;
    showProperties();
}

void CBUpdateAutomatically::setStatusValue(const QString& text)
{
    m_statusValue = text;
    showProperties();
}

void CBUpdateAutomatically::setOneItemValue(const QString& text)
{
    setOneItemText(text);
}

void CBUpdateAutomatically::setOneItemText(const QString& text)
{
    m_oneItemValue = text;
    showProperties();
}

void CBUpdateAutomatically::setOneItemProgress(double fraction)
{
    m_oneItemProgress = fraction;
    showProperties();
}

void CBUpdateAutomatically::setAllItemsProgress(double fraction)
{
    m_allItemsProgress = fraction;
    showProperties();
}

void CBUpdateAutomatically::setAllItemsValue(const QString& text)
{
    m_allItemsValue = text;
    showProperties();
}

// ---- The window ----

void CBUpdateAutomatically::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("UpdateProgressWindow"));
    dialog->setWindowTitle(QStringLiteral("Update"));
    // A progress panel with no title bar: it ends itself, or through Stop.
    dialog->setWindowFlag(Qt::FramelessWindowHint, true);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(dialog);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(6);

    m_allItemsLabel = new QLabel(frame);
    m_allItemsLabel->setObjectName(QStringLiteral("allItemsValue"));
    layout->addWidget(m_allItemsLabel);
    m_allItemsBar = new QProgressBar(frame);
    m_allItemsBar->setObjectName(QStringLiteral("allItemsProgress"));
    m_allItemsBar->setRange(0, kUpdateBarSteps);
    m_allItemsBar->setTextVisible(false);
    layout->addWidget(m_allItemsBar);
    layout->addSpacing(6);

    m_oneItemLabel = new QLabel(frame);
    m_oneItemLabel->setObjectName(QStringLiteral("oneItemValue"));
    // A long album title is cut, never widens the panel.
    m_oneItemLabel->setMinimumWidth(1);
    // Ignored makes the layout disregard the width of the text; together with the minimum of 1 the
    // label takes what the panel leaves it.
    m_oneItemLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_oneItemLabel);
    m_oneItemBar = new QProgressBar(frame);
    m_oneItemBar->setObjectName(QStringLiteral("oneItemProgress"));
    m_oneItemBar->setRange(0, kUpdateBarSteps);
    m_oneItemBar->setTextVisible(false);
    layout->addWidget(m_oneItemBar);
    layout->addSpacing(4);

    auto* statusRow = new QHBoxLayout;
    m_progressIndicator = new QProgressBar(frame);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedWidth(48);
    m_progressIndicator->setMaximumHeight(12);
    // Keeps its room when hidden, so the row does not jump.
    QSizePolicy keepRoom = m_progressIndicator->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_progressIndicator->setSizePolicy(keepRoom);
    statusRow->addWidget(m_progressIndicator);
    m_statusLabel = new QLabel(frame);
    m_statusLabel->setObjectName(QStringLiteral("statusValue"));
    m_statusLabel->setMinimumWidth(1);
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QSizePolicy statusRoom = m_statusLabel->sizePolicy();
    // Showing and hiding the status during each search would otherwise shift the rows around it.
    statusRoom.setRetainSizeWhenHidden(true);
    m_statusLabel->setSizePolicy(statusRoom);
    statusRow->addWidget(m_statusLabel, 1);
    layout->addLayout(statusRow);

    auto* buttons = new QHBoxLayout;
    m_testConnectionButton = new QPushButton(QStringLiteral("Test Connection"), frame);
    m_testConnectionButton->setObjectName(QStringLiteral("testConnectionButton"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Return would then press one
    // of them. That matters most for Stop below.
    m_testConnectionButton->setAutoDefault(false);
    QObject::connect(m_testConnectionButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Testing the connection", [this] { testConnection(nullptr); }); });
    buttons->addWidget(m_testConnectionButton);
    buttons->addStretch(1);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), frame);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setAutoDefault(false);
    // A stop, or an empty run, may have come before the window was loaded, when cancel had no
    // button to disable.
    m_stopButton->setEnabled(!m_ended && !m_shouldStop);
    QObject::connect(m_stopButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Stopping the update", [this] { cancel(nullptr); }); });
    buttons->addWidget(m_stopButton);
    layout->addLayout(buttons);

    // The width is fixed first, so adjustSize has just the height left to settle.
    dialog->setFixedWidth(kWindowWidth);
    dialog->adjustSize();
    showProperties();
}

void CBUpdateAutomatically::showProperties()
{
    // Testing one label stands for all widgets, because windowDidLoad creates them in one pass and
    // calls this function at its end. A call made in the middle of that pass would meet null
    // widgets.
    if (!isWindowLoaded() || !m_allItemsLabel)
        return;
    m_allItemsLabel->setText(m_allItemsValue);
    showFraction(m_allItemsBar, m_allItemsProgress);
    m_oneItemLabel->setText(m_oneItemValue);
    showFraction(m_oneItemBar, m_oneItemProgress);
    m_statusLabel->setText(m_statusValue);
    m_statusLabel->setVisible(m_showStatus);
    // Spinning is the busy form of the bar; stopped it stands empty.
    m_progressIndicator->setRange(0, m_isSpinning ? 0 : 1);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setVisible(m_showIndicator);
}
