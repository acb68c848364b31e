/*
 * Runs the window in which codes are looked up and chosen results go on to an adding queue. It is
 * a base: a subclass supplies the current controller, the barcode handling and the criteria
 * fields, and the result methods reach the search through currentSearchTab. Loading builds the
 * pages, status bar and criteria panel, after which awakeFromNib restores the frame and the queue;
 * closing saves the document, the queue and the frame in that order. Status values are kept in
 * members and copied to the widgets, which do not exist before loading.
 */
#include "lookup/CBAddAutomatically.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBScannerStatus.h"
#include "lookup/CBSearchResultsModel.h"
#include "lookup/CBSearchTab.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBScannerServices.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QHostInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Part of the defaults key for the window's frame, read in awakeFromNib and written in
// windowWillClose; with another name, frames saved earlier are no longer found.
const QString kContentBoxFrameName = QStringLiteral("contentBox");
const QString kPelloWindowClass = QStringLiteral("CBPelloWindowController");
// The limit for lookup and connection attempts together. The log text "no answer within 10 s" in
// testConnectionResult repeats the figure by hand, so the two change together.
constexpr int kConnectionTestMilliseconds = 10000;
constexpr int kDefaultWidth = 1290;
constexpr int kDefaultHeight = 600;

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

CBApplicationDelegate* appDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// Tells the window when it becomes the active one.
class ActivationWatcher final : public QObject
{
public:
    ActivationWatcher(QObject* parent, std::function<void()> activated) : QObject(parent), m_activated(std::move(activated)) {}

protected:
    // Only listens: the event goes on to the base class, so the dialog still handles its own
    // activation. The callback runs guarded inside Qt's event delivery.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            CBRunGuarded("Window became key", m_activated);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_activated;
};

} // namespace

// Publishes the members under string names, so that callers can reach them by selector or key. The
// strings are independent of the C++ names: renaming a method here leaves its selector as it was,
// and changing a selector breaks whoever calls it by text.
CB_REGISTER_CLASS(CBAddAutomatically, CBSwitchableWindowController)
{
    using T = CBAddAutomatically;
    // Wraps a method that takes a sender. value(0) gives an invalid QVariant for an empty argument
    // list where indexing would fail, and the operation itself answers an empty QVariant.
    const auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    cls.addOperation(QStringLiteral("testConnectionResult"), [](CBObject*, const QVariantList&) {
        return QVariant(T::testConnectionResult());
    });
    withSender("testConnection:", &T::testConnection);
    withSender("findScanner:", &T::findScanner);
    withSender("openTAVPello:", &T::openTAVPello);
    withSender("activateWebcam:", &T::activateWebcam);
    withSender("editSearchCriteriaClicked:", &T::editSearchCriteriaClicked);
    withSender("searchCriteriaUpdated:", &T::searchCriteriaUpdated);
    withSender("searchCriteriaUpdateCancelled:", &T::searchCriteriaUpdateCancelled);
    withSender("itemChecked:", &T::itemChecked);
    withSender("addSelected:", &T::addSelected);
    withSender("reportErrorToAtlas:", &T::reportErrorToAtlas);
    withSender("reportMissingResults:", &T::reportMissingResults);
    withSender("startSearching:", &T::startSearching);
    cls.addKey(QStringLiteral("showStatus"), &T::showStatus, &T::setShowStatus);
    cls.addKey(QStringLiteral("showIndicator"), &T::showIndicator, &T::setShowIndicator);
    cls.addKey(QStringLiteral("isSpinning"), &T::isSpinning, &T::setIsSpinning);
    cls.addKey(QStringLiteral("statusValue"), &T::statusValue, &T::setStatusValue);
    cls.addOperation(QStringLiteral("setShowStatus:"), &T::setShowStatus);
    cls.addOperation(QStringLiteral("setShowIndicator:"), &T::setShowIndicator);
    cls.addOperation(QStringLiteral("setIsSpinning:"), &T::setIsSpinning);
    cls.addOperation(QStringLiteral("setStatusValue:"), &T::setStatusValue);
    cls.addOperation(QStringLiteral("setStatusMessage:"), &T::setStatusMessage);
    cls.addOperation(QStringLiteral("receiveBarcodes:"), &T::receiveBarcodes);
    cls.addOperation(QStringLiteral("processBarcodes:"), &T::processBarcodes);
    cls.addOperation(QStringLiteral("checkForScanning"), &T::checkForScanning);
    cls.addOperation(QStringLiteral("awakeFromNib"), &T::awakeFromNib);
    cls.addOperation(QStringLiteral("getCurrentController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->getCurrentController()); });
    cls.addOperation(QStringLiteral("addController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->addController()); });
    cls.addKey(QStringLiteral("addController"), [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->addController()); });
    cls.addOperation(QStringLiteral("setTitleAddSelected:"), &T::setTitleAddSelected);
    cls.addOperation(QStringLiteral("updateAddSelectedButton:"), &T::updateAddSelectedButton);
    cls.addOperation(QStringLiteral("addToQueue:"), &T::addToQueue);
    cls.addOperation(QStringLiteral("removeLastSearch:"), &T::removeLastSearch);
    cls.addOperation(QStringLiteral("startAdding"), &T::startAdding);
    cls.addOperation(QStringLiteral("getSearchResults"), &T::getSearchResults);
    cls.addOperation(QStringLiteral("addNextSearch"), &T::addNextSearch);
    cls.addOperation(QStringLiteral("removeAddedSearches"), &T::removeAddedSearches);
    cls.addOperation(QStringLiteral("saveSearchQueue"), &T::saveSearchQueue);
    cls.addOperation(QStringLiteral("restoreSearchQueue"), &T::restoreSearchQueue);
    cls.addOperation(QStringLiteral("isQueueTab"), &T::isQueueTab);
    cls.addOperation(QStringLiteral("isAddSelectedButtonEnabled"), &T::isAddSelectedButtonEnabled);
    cls.addOperation(QStringLiteral("nrCheckedResults"), &T::nrCheckedResults);
    cls.addOperation(QStringLiteral("refreshScannerStatus"), &T::refreshScannerStatus);
    cls.addOperation(QStringLiteral("updatePelloScannerIcons:"), &T::updatePelloScannerIcons);
    cls.addOperation(QStringLiteral("windowDidBecomeKey:"), &T::windowDidBecomeKey);
    cls.addOperation(QStringLiteral("resultsSelectionChanged:"), &T::resultsSelectionChanged);
}

CBAddAutomatically::CBAddAutomatically()
    : m_statusValue(QStringLiteral("Idle")), m_addController(std::make_unique<CBAddController>())
{
    m_addController->setHost(this);
}

CBAddAutomatically::~CBAddAutomatically()
{
    // The phone link callback captures this, so observers go before the members it would use.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    // The queue's sheet belongs to this window, which goes first.
    m_addController.reset();
}

// ---- The window ----

void CBAddAutomatically::windowDidLoad()
{
    CBSwitchableWindowController::windowDidLoad();
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("addAutomaticallyWindow"));
    dialog->setMinimumSize(900, 480);
    dialog->setSizeGripEnabled(true);
    buildPages();
    // Comes after buildPages, as addWidget appends to what the layout already holds.
    windowLayout()->addWidget(makeStatusBar(dialog));

    criteriaPanel = new QDialog(dialog);
    criteriaPanel->setObjectName(QStringLiteral("criteriaPanel"));
    criteriaPanel->setWindowTitle(QStringLiteral("Search Criteria"));
    auto* panelLayout = new QVBoxLayout(criteriaPanel);
    // The subclass fills the panel before the button row is added, which keeps Update and Cancel
    // at the bottom.
    buildCriteriaPanel(criteriaPanel);
    auto* buttons = new QDialogButtonBox(criteriaPanel);
    QPushButton* update = buttons->addButton(QStringLiteral("Update"), QDialogButtonBox::AcceptRole);
    update->setObjectName(QStringLiteral("searchCriteriaUpdateButton"));
    update->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("searchCriteriaCancelButton"));
    panelLayout->addWidget(buttons);
    // The buttons are wired to the handlers, not to the dialog's accept and reject. The handlers
    // end the sheet through CBModalRunner, and its callback hides the panel and clears
    // m_criteriaSheetUp.
    QObject::connect(update, &QPushButton::clicked, update,
                     [this] { CBRunGuarded("Search criteria", [this] { searchCriteriaUpdated(); }); });
    QObject::connect(cancel, &QPushButton::clicked, cancel,
                     [this] { CBRunGuarded("Search criteria", [this] { searchCriteriaUpdateCancelled(); }); });
    // The dialog is the watcher's parent, so the filter is deleted together with the window it
    // watches.
    dialog->installEventFilter(new ActivationWatcher(dialog, [this] { windowDidBecomeKey(); }));
    // Status setters may have run before the widgets existed; this shows the values they stored.
    applyStatus();
    // Comes last, because the scanner text it refreshes goes into a button made by makeStatusBar.
    awakeFromNib();
}

// Empty hook: a subclass adds its criteria fields to the panel here and reads and writes them in
// updateSearchCriteriaFor and fillSearchCriteriaPanelFrom.
void CBAddAutomatically::buildCriteriaPanel(QDialog*) {}

// Creates the bottom row and fills the widget members that the status, scanner and Add button
// methods use. Those methods test their pointers first, since they can be called before this has
// run.
QWidget* CBAddAutomatically::makeStatusBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("statusBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 8);
    progressIndicator = new QProgressBar(bar);
    progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator->setTextVisible(false);
    progressIndicator->setFixedWidth(60);
    progressIndicator->setRange(0, 1);
    row->addWidget(progressIndicator);
    statusField = new QLabel(bar);
    statusField->setObjectName(QStringLiteral("statusField"));
    row->addWidget(statusField);
    row->addStretch(1);

    // Makes one button of the row. The click handler copies this, action and name, as the lambda's
    // parameters are gone by the time of a click; just the pointer of name is kept, so it has to
    // be a string literal or live as long as the button.
    const auto button = [&](const char* name, const QString& title, void (CBAddAutomatically::*action)(CBObject*)) {
        auto* made = new QPushButton(title, bar);
        made->setObjectName(QLatin1String(name));
        // Push buttons in a QDialog are auto-default, so without this Return could press one of
        // them.
        made->setAutoDefault(false);
        QObject::connect(made, &QPushButton::clicked, made,
                         [this, action, name] { CBRunGuarded(name, [&] { (this->*action)(nullptr); }); });
        row->addWidget(made);
        return made;
    };
    scannerStatus = button("scannerStatus", QStringLiteral("Scanner: none active"), &CBAddAutomatically::findScanner);
    scannerStatus->setFlat(true);
    // Both members name the same button: its text shows the scanner and a click looks for one.
    // Disabling it in showScannerText therefore blocks the search as well.
    findScannerButton = scannerStatus;
    TAVPelloButton = button("TAVPelloButton", QStringLiteral("TAV Pello"), &CBAddAutomatically::openTAVPello);
    TAVPelloButton->setToolTip(QStringLiteral("TAV Pello"));
    // Greyed out when no window class of that name can be made, the same case in which
    // openTAVPello gives up.
    TAVPelloButton->setEnabled(CBWindowController::canMakeWindowWithSubClass(kPelloWindowClass));
    webcamButton = button("webcamButton", QStringLiteral("Webcam"), &CBAddAutomatically::activateWebcam);
    webcamButton->setEnabled(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBWebcamScannerController")));
    testConnectionButton = button("testConnectionButton", QStringLiteral("Test Connection"), &CBAddAutomatically::testConnection);
    editCriteriaButton = button("editCriteriaButton", QStringLiteral("Edit Criteria…"), &CBAddAutomatically::editSearchCriteriaClicked);
    addSelectedButton = button("addSelectedButton", QStringLiteral("Add Selected"), &CBAddAutomatically::addSelected);
    addSelectedButton->setDefault(false);
    return bar;
}

// Can be called by name as well as from windowDidLoad. Before loading it just asks for the window,
// whose loading comes back here; m_awoken then lets the frame and the queue be restored a single
// time.
void CBAddAutomatically::awakeFromNib()
{
    if (!isWindowLoaded()) {
        // Loading runs the awakening.
        window();
        return;
    }
    if (m_awoken)
        return;
    m_awoken = true;
    QDialog* dialog = window();
    if (const std::optional<QRect> saved = frameFromString(defaults().stringForKey(frameKey(kContentBoxFrameName))))
        dialog->setGeometry(*saved);
    else
        dialog->resize(kDefaultWidth, kDefaultHeight);
    refreshScannerStatus();
    restoreSearchQueue();
    didAwakeFromNib();
}

// Starts listening to the phone link when the window is about to be used. m_observingPello
// prevents a second registration, which would deliver each change twice; windowWillClose clears it
// so that the next opening registers again.
bool CBAddAutomatically::prepareItemForBeginEdit()
{
    if (!m_observingPello) {
        m_observingPello = true;
        CBObservePhoneLinkStatus(this, [this](const QVariant& status) { pelloScannerChangeStatus(status); });
    }
    // The observer hears of changes, so the present status is fetched here once.
    updatePelloScannerIcons(CBPhoneLinkStatus());
    return CBSwitchableWindowController::prepareItemForBeginEdit();
}

// Stops the observers first, so no phone link report arrives during the teardown, then saves the
// document and has the main window reload its list, and after that stores the queue and the
// window's settings.
void CBAddAutomatically::windowWillClose()
{
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    // Goes with the removal above: left true, the next prepareItemForBeginEdit would not register
    // and the icon would stop following the link.
    m_observingPello = false;
    CBSwitchableWindowController::windowWillClose();
    if (CBDocument* document = rootDocument()) {
        document->saveDocument(nullptr);
        document->resetProxies();
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
    }
    saveSearchQueue();
    // Set back to 0 at each close, while the frame and the queue pane setting are carried over to
    // the next opening.
    defaults().setObject(0, kSearchPreferencesAddTo);
    saveFrameUsingName(window(), kContentBoxFrameName);
    // No value means there is no pane state to record, and the stored preference stays as it was.
    if (const std::optional<bool> shown = queuePaneShown())
        defaults().setObject(*shown ? 1 : 0, kSearchPreferencesShowQueue);
    if (CBSearchTab* tab = currentSearchTab())
        tab->addWindowWillClose();
    didCloseWindow();
}

void CBAddAutomatically::windowDidBecomeKey()
{
    if (CBSearchTab* tab = currentSearchTab())
        tab->addWindowDidBecomeKey();
}

void CBAddAutomatically::closeAddWindow()
{
    // window() loads the window on demand, so without this test closing would first build one.
    if (isWindowLoaded())
        window()->close();
}

QWidget* CBAddAutomatically::addWindowWidget() const
{
    // window() is not const because it may load the window; a call here can therefore build it.
    return const_cast<CBAddAutomatically*>(this)->window();
}

CBDocument* CBAddAutomatically::addDocument() const
{
    return rootDocument();
}

// ---- Frames ----

QString CBAddAutomatically::frameKey(const QString& name)
{
    // The key form AppKit uses for saved window frames: "contentBox" gives "NSWindow Frame
    // contentBox".
    return QStringLiteral("NSWindow Frame %1").arg(name);
}

// Writes eight numbers, each followed by a blank, the last one too: a 1290 x 600 window at 10, 20
// on a 1920 x 1040 area gives "10 20 1290 600 0 0 1920 1040 ". frameFromString counts on that
// closing blank.
QString CBAddAutomatically::frameString(const QRect& frame, const QRect& screen)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 ")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

// Reads what frameString wrote. Splitting at blanks gives nine parts, the ninth empty because of
// the closing blank; an empty string gives one part and so no frame. The four screen numbers are
// not used, and a part that is no number reads as 0.
std::optional<QRect> CBAddAutomatically::frameFromString(const QString& saved)
{
    const QStringList parts = saved.split(QLatin1Char(' '));
    if (parts.size() != 9)
        return std::nullopt;
    const float x = parts[0].toFloat();
    const float y = parts[1].toFloat();
    const float width = parts[2].toFloat();
    const float height = parts[3].toFloat();
    return QRect(qRound(x), qRound(y), qRound(width), qRound(height));
}

void CBAddAutomatically::saveFrameUsingName(QWidget* widget, const QString& name) const
{
    if (!widget)
        return;
    const QScreen* screen = widget->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // A window's geometry is in screen coordinates and a child's in those of its parent, which is
    // what setGeometry expects when the frame is restored.
    const QRect frame = widget->isWindow() ? widget->geometry() : QRect(widget->pos(), widget->size());
    defaults().setObject(frameString(frame, area), frameKey(name));
}

void CBAddAutomatically::restoreViewSize(QWidget* view, const QString& name) const
{
    if (!view)
        return;
    if (const std::optional<QRect> saved = frameFromString(defaults().stringForKey(frameKey(name))))
        view->setGeometry(*saved);
}

// ---- Status line ----

void CBAddAutomatically::setShowStatus(bool show)
{
    m_showStatus = show;
    applyStatus();
}

void CBAddAutomatically::setShowIndicator(bool show)
{
    m_showIndicator = show;
    applyStatus();
}

void CBAddAutomatically::setIsSpinning(bool spinning)
{
    m_isSpinning = spinning;
    applyStatus();
}

void CBAddAutomatically::setStatusValue(const QString& text)
{
    m_statusValue = text;
    applyStatus();
}

void CBAddAutomatically::setStatusMessage(const QString& text)
{
    setShowStatus(true);
    setStatusValue(text);
}

// The one place that copies the status members to the widgets. Each setter stores its value and
// calls this, so the setters work in any order and before the window is loaded.
void CBAddAutomatically::applyStatus()
{
    if (statusField) {
        statusField->setText(m_statusValue);
        statusField->setVisible(m_showStatus);
    }
    if (progressIndicator) {
        // A range of 0..0 is the busy bar.
        progressIndicator->setRange(0, m_isSpinning ? 0 : 1);
        progressIndicator->setVisible(m_showIndicator);
    }
}

QString CBAddAutomatically::statusTextForReturnCode(int returnCode)
{
    switch (returnCode) {
    case 1:
        return QStringLiteral("Search failed");
    case 2:
        return QStringLiteral("Search timed out");
    case 3:
        return QStringLiteral("Search cancelled");
    case 5:
        return QStringLiteral("Server error");
    // Codes without a text of their own, 0 and 4 among them, read as idle. A missing return code
    // does too, as toInt gives 0 for it.
    default:
        return QStringLiteral("Idle");
    }
}

void CBAddAutomatically::searchDidStartSearching(const QVariantMap& info)
{
    setShowStatus(true);
    setShowIndicator(true);
    setIsSpinning(true);
    setStatusValue(QStringLiteral("%1...").arg(info.value(QStringLiteral("description")).toString()));
}

void CBAddAutomatically::searchDidFinish(const QVariantMap& info)
{
    setIsSpinning(false);
    setShowStatus(false);
    setShowIndicator(false);
    setStatusValue(statusTextForReturnCode(info.value(QStringLiteral("returnCode")).toInt()));
}

void CBAddAutomatically::searchDidUpdate(const QVariantMap&) {}

// ---- Scanner and phone link ----

QString CBAddAutomatically::scannerStatusText(int phoneLinkStatus, int scannerType, const QString& scannerName)
{
    // Status 1 and everything from 4 up count as active; 0, 2 and 3 fall through to the scanner.
    // The phone link is asked first, so with status 4 and another scanner connected the text names
    // TAV Pello.
    if (phoneLinkStatus == 1 || phoneLinkStatus > 3)
        return QStringLiteral("Scanner: TAV Pello active");
    if (scannerType != 0)
        return QStringLiteral("Scanner: %1 active").arg(scannerName);
    return QStringLiteral("Scanner: none active");
}

void CBAddAutomatically::refreshScannerStatus()
{
    showScannerText(CBPhoneLinkStatus());
}

// Takes the link status as an argument so that a status just reported is shown as it came, without
// asking the link again. The scanner's state is read afresh at each call.
void CBAddAutomatically::showScannerText(int linkStatus)
{
    const CBScannerState scanner = CBCurrentScanner();
    if (!scannerStatus)
        return;
    scannerStatus->setText(scannerStatusText(linkStatus, scanner.type, scanner.name));
    scannerStatus->adjustSize();
    // Looking for a scanner needs the scanner manager, which the scanners folder installs.
    scannerStatus->setEnabled(scanner.manager != nullptr);
}

void CBAddAutomatically::updatePelloScannerIcons(int status)
{
    const QString name = CBPhoneLinkIconName(status);
    // A status without an icon name leaves the previous icon in place; the scanner text below is
    // refreshed all the same.
    if (!name.isEmpty()) {
        m_pelloIconName = name;
        if (TAVPelloButton)
            TAVPelloButton->setIcon(CBPhoneLinkIcon(name));
    }
    // The status the link has just reported.
    showScannerText(status);
}

void CBAddAutomatically::pelloScannerChangeStatus(const QVariant& status)
{
    updatePelloScannerIcons(status.toInt());
}

void CBAddAutomatically::findScanner(CBObject*)
{
    if (CBApplicationDelegate* delegate = appDelegate())
        delegate->findScanner(this);
    refreshScannerStatus();
}

void CBAddAutomatically::openTAVPello(CBObject*)
{
    // The controller is owned here and is destroyed when this method returns.
    std::unique_ptr<CBWindowController> pello = CBWindowController::modalWindowWithSubClass(kPelloWindowClass);
    if (!pello) {
        CBDebugLog(QStringLiteral("openTAVPello: skipped: no window class %1").arg(kPelloWindowClass));
        return;
    }
    pello->setRootDocument(rootDocument());
    pello->showModal();
}

void CBAddAutomatically::activateWebcam(CBObject*)
{
    // The webcam belongs to the main window's side; this object goes along as the argument.
    if (CBDocument* document = rootDocument())
        document->tellMainWindow(QStringLiteral("activateWebcam:"), {CBVariant(this)});
}

// ---- The connection test ----

QString CBAddAutomatically::connectionOKText()
{
    return QStringLiteral("Connection OK");
}

QString CBAddAutomatically::connectionFailedText()
{
    return QStringLiteral("Testing connection failed");
}

QString CBAddAutomatically::firewallText()
{
    return QStringLiteral(
        "Could not connect. Check your firewall settings and allow the Stashworks application to connect.");
}

QString CBAddAutomatically::connectionProblemsPath()
{
    const CBApplicationDelegate* delegate = appDelegate();
    // Without a delegate the name falls back to "music", giving
    // "/music/manual/mac/topic/connection-problems".
    const QString name = delegate ? delegate->applicationName().toLower() : QStringLiteral("music");
    return QStringLiteral("/%1/manual/mac/topic/connection-problems").arg(name);
}

// Tests in two steps: look up the web site's host, then try its addresses in turn until one
// connects. An unknown host answers the failed text; a host that resolves but accepts no
// connection answers the firewall text. Nested event loops run while it waits, so clicks and other
// events are handled in between, and a caller must expect the program's state to have changed on
// return.
QString CBAddAutomatically::testConnectionResult()
{
    const CBApplicationDelegate* delegate = appDelegate();
    const QUrl address(delegate ? delegate->serviceURL(CBServiceHost::WebSite, QString()) : QString());
    const QString host = address.host();
    const int port = address.port(80);
    if (host.isEmpty()) {
        CBDebugLog(QStringLiteral("Test connection failed"));
        return connectionFailedText();
    }
    // One limit for the whole test; the event loop runs meanwhile, so the window stays alive.
    const QDeadlineTimer deadline(kConnectionTestMilliseconds);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

    bool resolved = false;
    QHostInfo info;
    {
        // The lookup callback writes to locals by reference. It is tied to this object, so once
        // the block ends a late answer can no longer be delivered into them.
        QObject context;
        const int lookup = QHostInfo::lookupHost(host, &context, [&](const QHostInfo& answer) {
            info = answer;
            resolved = true;
            loop.quit();
        });
        // An answer that is already in has called quit on a loop that was not running, which has
        // no effect; entering exec then would wait out the whole limit.
        if (!resolved) {
            limit.start(int(deadline.remainingTime()));
            loop.exec();
        }
        if (!resolved)
            QHostInfo::abortHostLookup(lookup);
    }
    if (!resolved || info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        CBDebugLog(QStringLiteral("Test connection failed"));
        return connectionFailedText();
    }

    // Keeps the reason of the last address tried, for the log; it stays empty when the time is up
    // before the first attempt.
    QString failure;
    for (const QHostAddress& candidate : info.addresses()) {
        if (deadline.hasExpired())
            break;
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        socket.connectToHost(candidate, quint16(port));
        // Waits just while the attempt is undecided. A socket that has connected or failed already
        // may have sent its signal before exec, and the loop would miss it.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
            // Each wait gets what is left of the common limit: after a lookup of 3 s the first
            // address has at most 7 s, and if it uses them up, the loop ends without trying the
            // next.
            limit.start(int(deadline.remainingTime()));
            loop.exec();
        }
        if (socket.state() == QAbstractSocket::ConnectedState) {
            // Being connected is the whole test; nothing is sent, and the socket is dropped at
            // once.
            socket.abort();
            CBDebugLog(QStringLiteral("Test Connection Successfully"));
            return connectionOKText();
        }
        // UnknownSocketError is the value a socket starts with, so finding it here means that the
        // timer, not an error, ended the wait.
        failure = socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("no answer within 10 s")
                                                                          : socket.errorString();
        socket.abort();
    }
    CBDebugLog(QStringLiteral("Test connection: %1 resolves, but no connection to port %2: %3").arg(host).arg(port).arg(failure));
    return firewallText();
}

void CBAddAutomatically::testConnection(CBObject*)
{
    runConnectionTest(window());
}

// Success is shown in a sheet that needs no answer. Either failure text leads to the same alert,
// whose answer is awaited: the first button opens the help page, anything else just returns.
void CBAddAutomatically::runConnectionTest(QWidget* window)
{
    const QString answer = testConnectionResult();
    // The text itself is the result code, so it has to come from connectionOKText in both places.
    if (answer == connectionOKText()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Test Connection");
        alert.informativeText = answer;
        alert.buttons = {QStringLiteral("OK")};
        alert.style = CBAlertStyle::Informational;
        CBModalRunner::shared().beginAlertSheet(alert, window, {});
        return;
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("Internet Connection Error");
    alert.informativeText = QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?");
    alert.buttons = {QStringLiteral("Check our trouble shooting guide here"), QStringLiteral("OK")};
    if (CBModalRunner::shared().runAlert(alert, window) != CBAlertFirstButtonReturn)
        return;
    if (const CBApplicationDelegate* delegate = appDelegate())
        delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, connectionProblemsPath())));
}

// ---- Codes in ----

void CBAddAutomatically::receiveBarcodes(const QStringList& codes)
{
    QStringList cleaned;
    cleaned.reserve(codes.size());
    // Taken by value, since remove changes the string in place: "5 901234 123457" becomes
    // "5901234123457".
    for (QString code : codes)
        cleaned.append(code.remove(QLatin1Char(' ')));
    processBarcodes(cleaned);
}

// A subclass must override this; it gets the codes from receiveBarcodes with the blanks already
// taken out.
void CBAddAutomatically::processBarcodes(const QStringList&)
{
    CBRaiseAbstractMethod("-[CBAddAutomatically processBarcodes:]");
}

// A subclass must override this as well. currentSearchTab relies on it, and through that the Add
// button, the result count, the criteria sheet and the closing of the window.
CBObject* CBAddAutomatically::getCurrentController() const
{
    CBRaiseAbstractMethod("-[CBAddAutomatically getCurrentController]");
}

void CBAddAutomatically::removeLastSearch(CBObject*)
{
    CBRaiseAbstractMethod("-[CBAddAutomatically removeLastSearch:]");
}

void CBAddAutomatically::fillSearchCriteriaPanelFrom(CBObject*)
{
    CBRaiseAbstractMethod("-[CBAddAutomatically fillSearchCriteriaPanelFrom:]");
}

// The override takes the panel's fields over into the search and answers whether the search is to
// be reset; searchCriteriaUpdated leaves the search alone on false.
bool CBAddAutomatically::updateSearchCriteriaFor(CBObject*)
{
    CBRaiseAbstractMethod("-[CBAddAutomatically updateSearchCriteriaFor:]");
}

// ---- The adding queue ----

void CBAddAutomatically::setAddController(std::unique_ptr<CBAddController> controller)
{
    // The assignment destroys the previous controller before the new one learns its host. Null is
    // accepted: addToQueue and startAdding then do nothing.
    m_addController = std::move(controller);
    if (m_addController)
        m_addController->setHost(this);
}

void CBAddAutomatically::addToQueue(CBObject* result)
{
    if (m_addController)
        m_addController->addToQueue(dynamic_cast<CBSearchResult*>(result));
}

void CBAddAutomatically::startAdding()
{
    if (m_addController)
        m_addController->startAdding();
}

QVariantList CBAddAutomatically::getSearchResults() const
{
    QVariantList results;
    if (const CBSearchTab* tab = currentSearchTab())
        for (const std::shared_ptr<CBObject>& result : tab->getSearchResults())
            results.append(CBVariant(result.get()));
    return results;
}

// Null when the current controller is no search tab, so each caller tests the answer.
CBSearchTab* CBAddAutomatically::currentSearchTab() const
{
    return dynamic_cast<CBSearchTab*>(getCurrentController());
}

// ---- The Add button ----

namespace {

// A result and everything below it.
void collectResults(CBSearchResult* result, QList<CBSearchResult*>& into)
{
    if (!result)
        return;
    // A parent comes before its children, depth first: a result with two children adds three
    // entries.
    into.append(result);
    for (CBSearchResult* child : result->children())
        collectResults(child, into);
}

QList<CBSearchResult*> resultsWithChildren(const CBSearch::Results& results)
{
    QList<CBSearchResult*> all;
    // An object that is no CBSearchResult casts to null, which collectResults passes over.
    for (const std::shared_ptr<CBObject>& result : results)
        collectResults(dynamic_cast<CBSearchResult*>(result.get()), all);
    return all;
}

} // namespace

// Goes from the result to its search, as the title depends on all results of that search. Without
// a result or a search the button reads "Add Selected".
void CBAddAutomatically::setTitleAddSelected(CBObject* result)
{
    auto* searchResult = dynamic_cast<CBSearchResult*>(result);
    updateAddSelectedButton(searchResult ? dynamic_cast<CBSearch*>(searchResult->theSearch()) : nullptr);
}

void CBAddAutomatically::updateAddSelectedButton(CBObject* search)
{
    bool anyChecked = false;
    if (const auto* lookup = dynamic_cast<CBSearch*>(search))
        for (const CBSearchResult* result : resultsWithChildren(lookup->searchResults()))
            anyChecked = anyChecked || result->isChecked();
    if (addSelectedButton)
        addSelectedButton->setText(anyChecked ? QStringLiteral("Add Checked") : QStringLiteral("Add Selected"));
}

// The rules apply in order. A selected result that hides its check box turns the button off, even
// with others ticked. Next, one ticked top result turns it on without any selection. Otherwise a
// row must be selected, and either the search has been run or holds results, or the queue pane is
// hidden.
bool CBAddAutomatically::isAddSelectedButtonEnabled() const
{
    const CBSearchTab* tab = currentSearchTab();
    if (!tab)
        return false;
    if (const CBSearchResult* selected = tab->selectedSearchResult(); selected && selected->shouldHideCheckBox)
        return false;
    const CBSearch* search = tab->selectedSearch();
    if (search)
        for (const std::shared_ptr<CBObject>& result : search->searchResults())
            if (const auto* top = dynamic_cast<const CBSearchResult*>(result.get()); top && top->isChecked())
                return true;
    const CBOutlineView* outline = tab->resultsTableView();
    if (!outline || outline->selectedRow() < 0)
        return false;
    return (search && (search->isSearched() || !search->searchResults().isEmpty())) || queuePaneHidden();
}

void CBAddAutomatically::resultsSelectionChanged()
{
    if (addSelectedButton)
        addSelectedButton->setEnabled(isAddSelectedButtonEnabled());
}

// Counts at every level: a ticked result with two ticked children gives 3.
int CBAddAutomatically::nrCheckedResults() const
{
    const CBSearchTab* tab = currentSearchTab();
    if (!tab)
        return 0;
    int count = 0;
    for (const CBSearchResult* result : resultsWithChildren(tab->getSearchResults()))
        count += result->isChecked() ? 1 : 0;
    return count;
}

// Works in two ways. When the sender is a result, its tick is set already and just the button
// title follows; any other sender, such as a menu or key command, flips the ticks of the selected
// rows.
void CBAddAutomatically::itemChecked(CBObject* sender)
{
    // The outline has set the tick of the row it was clicked on already.
    if (auto* result = dynamic_cast<CBSearchResult*>(sender)) {
        setTitleAddSelected(result);
        return;
    }
    CBSearchTab* tab = currentSearchTab();
    CBOutlineView* outline = tab ? tab->resultsTableView() : nullptr;
    if (!outline || !outline->selectionModel())
        return;
    QList<int> rows;
    for (const QModelIndex& index : outline->selectionModel()->selectedRows())
        rows.append(outline->rowOfIndex(index));
    // The selection model promises no row order; sorting makes the rows go top to bottom, so the
    // last title update comes from the lowest one.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        CBSearchResult* item = tab->resultsModel() ? tab->resultsModel()->resultOfIndex(outline->indexOfRow(row)) : nullptr;
        // Each row is flipped by itself, so a mixed selection swaps its ticks and does not become
        // uniform.
        if (item)
            item->setIsChecked(!item->isChecked());
        setTitleAddSelected(item);
    }
}

// ---- The criteria sheet ----

void CBAddAutomatically::editSearchCriteriaClicked(CBObject*)
{
    const CBSearchTab* tab = currentSearchTab();
    CBSearch* search = tab ? tab->selectedSearch() : nullptr;
    // The flag keeps a second sheet from opening over the first, which would refill the panel
    // while it is being edited.
    if (!search || m_criteriaSheetUp)
        return;
    // Loads the window if needed, since windowDidLoad is what creates criteriaPanel.
    window();
    fillSearchCriteriaPanelFrom(search);
    // Set before the sheet begins, so that the callback, whenever it runs, is the one to clear it.
    m_criteriaSheetUp = true;
    // The panel is a child of the dialog and can be deleted with it; the QPointer then turns null
    // and the hiding is skipped.
    const QPointer<QDialog> panel = criteriaPanel;
    CBModalRunner::shared().beginSheet(criteriaPanel, window(), [this, panel](int code) {
        if (panel)
            panel->hide();
        endCriteriaSheet(code);
    });
}

// Runs after Update and Cancel alike, so the code is not looked at; the criteria were taken over
// before the sheet ended.
void CBAddAutomatically::endCriteriaSheet(int)
{
    m_criteriaSheetUp = false;
}

// Applies the panel to the search selected now, looked up again and not remembered from the
// opening. The sheet is closed whether or not the search took the criteria.
void CBAddAutomatically::searchCriteriaUpdated(CBObject*)
{
    const CBSearchTab* tab = currentSearchTab();
    CBSearch* search = tab ? tab->selectedSearch() : nullptr;
    if (search && updateSearchCriteriaFor(search)) {
        // Resets the search before the main window refreshes its list, so the list is drawn from
        // the new state.
        search->resetQueueSearch();
        if (CBDocument* document = rootDocument())
            document->tellMainWindow(QStringLiteral("refreshList"));
    }
    if (m_criteriaSheetUp)
        CBModalRunner::shared().endSheet(criteriaPanel, CBModalResponseCommitted);
}

void CBAddAutomatically::searchCriteriaUpdateCancelled(CBObject*)
{
    // The flag test matters because this can be called by name with no sheet open; the search is
    // left untouched.
    if (m_criteriaSheetUp)
        CBModalRunner::shared().endSheet(criteriaPanel, CBModalResponseCancelled);
}
