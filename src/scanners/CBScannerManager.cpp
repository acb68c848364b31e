/*
 * Keeps one number, the active scanner's type, in step with the two scanners' connected flags and
 * derives a name and a dialog text from it. A connect notification takes the type from its sender;
 * a disconnect runs the detection in findScanner again. A type change goes through announce, which
 * also tells observers of the derived keys, and so the label of an open dialog refreshes itself. A
 * detection with a sender then blocks in a modal run until the dialog is closed. The phone link
 * calls are separate and go to one CBXMPP object.
 */
#include "scanners/CBScannerManager.h"

#include "foundation/CBDebugger.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "scanners/CBCueCatScanner.h"
#include "scanners/CBOpticonScanner.h"
#include "scanners/CBScanner.h"
#include "scanners/CBXMPP.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Initialised with a constant, so it already holds null when the static initialiser further down
// asks for the manager.
CBScannerManager* g_sharedScannerManager = nullptr;

} // namespace

CB_REGISTER_CLASS(CBScannerManager, CBObject)
{
    using T = CBScannerManager;
    cls.addKey(QStringLiteral("scannerType"), &T::scannerType, &T::setScannerType);
    cls.addKey(QStringLiteral("searching"), &T::searching, &T::setSearching);
    cls.addKey(QStringLiteral("runModal"), &T::runModal);
    cls.addKey(QStringLiteral("scannerName"), &T::scannerName);
    cls.addKey(QStringLiteral("scannerDialogText"), &T::scannerDialogText);
    // QVariantList::value answers an invalid variant for a missing index, so a call with an empty
    // argument list does not read past its end.
    cls.addOperation(QStringLiteral("findScanner:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->findScanner(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("closeScannerDialog:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->closeScannerDialog(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("initializeScanners"), &T::initializeScanners);
}

// The program's scanner services from the start: the status lines and "Find Barcode Scanner…"
// find the manager before the start-up step starts the serial scanner.
namespace {
const bool g_scannerManagerInstalled = [] {
    CBScannerServices::install(CBScannerManager::sharedManager());
    return true;
}();
} // namespace

CBScannerManager* CBScannerManager::sharedManager()
{
    if (!g_sharedScannerManager)
        g_sharedScannerManager = new CBScannerManager;
    return g_sharedScannerManager;
}

// The two lookups are stored as functions and run at each use. Building the manager during static
// initialisation therefore does not ask for either scanner's shared instance yet.
CBScannerManager::CBScannerManager()
    : m_wedge([]() -> CBScanner* { return CBCueCatScanner::sharedScanner(); })
    , m_serial([]() -> CBScanner* { return CBOpticonScanner::sharedScanner(); })
{
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    center.addObserverFor(this, CBScannerDidConnectNotification, nullptr,
                          [this](const CBNotification& n) { scannerDidConnect(n); });
    center.addObserverFor(this, CBScannerDidDisconnectNotification, nullptr,
                          [this](const CBNotification& n) { scannerDidDisconnect(n); });
}

CBScannerManager::~CBScannerManager()
{
    // The observers' lambdas capture this, so they must be gone before the object is; a later
    // notification would otherwise call into a destroyed manager.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    // Both global pointers are cleared only when they name this object, so destroying a second
    // manager leaves the shared one installed.
    if (g_sharedScannerManager == this)
        g_sharedScannerManager = nullptr;
    if (CBScannerServices::installed() == this)
        CBScannerServices::install(nullptr);
    // The dialog is made without a parent, so the manager has to delete it. The QPointer is null
    // if the dialog has already gone, and deleting null does nothing.
    delete m_scannerDialog.data();
}

void CBScannerManager::setScanners(ScannerLookup wedge, ScannerLookup serial)
{
    // Either function may be empty; the callers then treat that scanner as absent.
    m_wedge = std::move(wedge);
    m_serial = std::move(serial);
}

// ---- Services ----

void CBScannerManager::initializeScanners()
{
    CBScanner* serial = m_serial ? m_serial() : nullptr;
    // The cast gives null both for a missing scanner and for one of another class, so both end in
    // the log line and nothing is started.
    if (auto* opticon = dynamic_cast<CBOpticonScanner*>(serial))
        opticon->start();
    else
        CBDebugLog(QStringLiteral("initializeScanners: no serial scanner to start"));
}

CBXMPP* CBScannerManager::link()
{
    // The first link found or given is kept, so all the service calls that follow reach the same
    // object.
    if (!m_link)
        m_link = CBXMPP::sharedCBXMPP();
    return m_link;
}

void CBScannerManager::setClientConfiguration(const QString& configuration)
{
    link()->setClientConfiguration(configuration);
}

void CBScannerManager::connectXMPP()
{
    CBXMPP* phone = link();
    phone->setDelegate(nullptr);
    phone->connectXMPP();
}

int CBScannerManager::currentStatus() const
{
    // Asking must not start a link (and its thread) that nobody connects; one the phone window
    // made is the same link.
    const CBXMPP* phone = m_link ? m_link : CBXMPP::existingSharedCBXMPP();
    return phone ? phone->currentStatus() : 0;
}

// ---- Observable values ----

void CBScannerManager::announce(const QString& key, const std::function<void()>& change)
{
    // The name and the text are computed from the type and the searching flag, so their observers
    // must hear of a change here as well. A type change covers three keys, a searching change two.
    QStringList keys{key};
    if (key == u"scannerType")
        keys << QStringLiteral("scannerName") << QStringLiteral("scannerDialogText");
    else if (key == u"searching")
        keys << QStringLiteral("scannerDialogText");
    for (const QString& k : keys)
        willChangeValueForKey(k);
    change();
    // The notices nest: for the type, "will" goes out as scannerType, scannerName,
    // scannerDialogText and "did" in the reverse order. The change itself lies between them, so an
    // observer told by "did" reads the new values.
    for (auto k = keys.crbegin(); k != keys.crend(); ++k)
        didChangeValueForKey(*k);
}

void CBScannerManager::setScannerType(int type)
{
    // An unchanged type announces nothing, so a repeated connect notice does not disturb the
    // observers.
    if (type == m_scannerType)
        return;
    announce(QStringLiteral("scannerType"), [&] { m_scannerType = type; });
}

void CBScannerManager::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    announce(QStringLiteral("searching"), [&] { m_searching = searching; });
}

QString CBScannerManager::scannerName() const
{
    switch (m_scannerType) {
    case 1:
        return QStringLiteral("CueCat Scanner");
    case 2:
        return QStringLiteral("Opticon Scanner");
    default:
        return QStringLiteral("No Scanner");
    }
}

QString CBScannerManager::scannerDialogText() const
{
    if (m_searching)
        return QStringLiteral("Finding scanner...");
    // Types outside 1 and 2 are treated as no scanner, in line with the default case of
    // scannerName.
    if (m_scannerType == 1 || m_scannerType == 2)
        return QStringLiteral("Found: %1").arg(scannerName());
    return QStringLiteral("No Scanner Found");
}

// ---- Detection ----

void CBScannerManager::findScanner(CBObject* sender)
{
    if (m_searching)
        return;
    if (!m_scannerDialog)
        loadScannerDialog();
    // Cleared first, so the type stays 0 when neither scanner is connected. Observers see the
    // step: with the wedge still connected the type goes 1, 0, 1.
    setScannerType(0);
    CBScanner* wedge = m_wedge ? m_wedge() : nullptr;
    CBScanner* serial = m_serial ? m_serial() : nullptr;
    if (wedge && wedge->isConnected())
        setScannerType(1);
    else if (serial && serial->isConnected())
        setScannerType(2);
    if (m_scannerType != 0)
        setSearching(false);
    // With a sender this does not return until the dialog is closed, so the lines below it run
    // after the user has seen the result.
    showScannerDialog(sender != nullptr);
    // Only the run that showed the dialog puts it away: a disconnect heard while it is up
    // detects again and leaves it to show the new result.
    if (sender && m_scannerDialog)
        m_scannerDialog->hide();
    setSearching(false);
}

void CBScannerManager::scannerDidConnect(const CBNotification& notification)
{
    // The connecting scanner's own type is taken as it is, without a new detection. A notification
    // whose object is no CBScanner, or is null, is ignored.
    if (auto* scanner = dynamic_cast<CBScanner*>(notification.object))
        setScannerType(scanner->scannerType());
}

void CBScannerManager::scannerDidDisconnect(const CBNotification&)
{
    // The null sender keeps this from opening a modal run. Example: with both scanners connected
    // and type 1, pulling the wedge stores its flag as false before the notice arrives, so the
    // detection passes over it and ends with type 2.
    findScanner(nullptr);
}

// ---- The dialog ----

QDialog* CBScannerManager::scannerDialog() const
{
    return m_scannerDialog;
}

void CBScannerManager::loadScannerDialog()
{
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("Scanners"));
    dialog->setWindowTitle(QStringLiteral("Barcode Scanner"));
    auto* icon = new QLabel(dialog);
    icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* text = new QLabel(scannerDialogText(), dialog);
    text->setObjectName(QStringLiteral("scannerDialogText"));
    text->setMinimumWidth(240);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    QObject::connect(close, &QPushButton::clicked, dialog, [this] { closeScannerDialog(); });

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(8);
    row->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    m_scannerDialog = dialog;
    m_dialogText = text;
    // The text follows the manager, as its binding did.
    addObserver(QStringLiteral("scannerDialogText"), [this](CBObject*, const QString&) {
        if (m_dialogText)
            m_dialogText->setText(scannerDialogText());
    });
    // Called last, because centring needs the finished layout and m_dialogText and m_scannerDialog
    // already set.
    awakeFromNib();
}

void CBScannerManager::awakeFromNib()
{
    centerDialog();
}

void CBScannerManager::centerDialog()
{
    if (!m_scannerDialog)
        return;
    // The text may have changed length since the last showing, so the size is settled before the
    // centre is worked out.
    m_scannerDialog->adjustSize();
    const QScreen* screen = m_scannerDialog->screen() ? m_scannerDialog->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry is used because QWidget::move places the frame, title bar included.
    // Example: a 300 x 120 frame on a free area of 1920 x 1080 at the origin has its top left
    // corner put at (810, 480).
    QRect frame = m_scannerDialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_scannerDialog->move(frame.topLeft());
}

void CBScannerManager::showScannerDialog(bool show, QWidget*)
{
    if (!show || !m_scannerDialog)
        return;
    // Set before the nested loop starts, since closeScannerDialog runs inside that loop and ends
    // it only when it finds the flag set.
    m_runModal = true;
    centerDialog();
    // The runner's nested loop keeps timers, USB and driver events coming while the dialog is up;
    // a connect notice meanwhile updates the text.
    CBModalRunner::shared().runModal(m_scannerDialog);
    m_runModal = false;
}

void CBScannerManager::closeScannerDialog(CBObject*)
{
    // The flag is read and then cleared before the run is stopped, so a second click finds it
    // false and does not ask the runner to stop again.
    const bool running = m_runModal;
    m_runModal = false;
    if (running && m_scannerDialog)
        CBModalRunner::shared().stopModal(m_scannerDialog, CBModalResponseCancelled);
}
