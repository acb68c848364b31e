/*
 * Runs the window with a webcam's live picture: a camera source lists the devices, and a session
 * made from it feeds the previews. Choosing a device only queues rebuildSession on the event loop,
 * which stops the old session, makes one for the chosen index and starts the snap timer. The
 * advanced panel attaches a second preview to the same session. Closing the window, Escape and
 * redButtonClicked all meet in endScanning, which stops timer and session and tells the delegate
 * once. Queued and timed callbacks reach the controller through the weak token m_self.
 */
#include "scanners/CBWebcamScannerController.h"

#include "foundation/CBDebugger.h"
#include "platform/CBSystemLog.h"
#include "scanners/CBCameraSource.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kNoCameraNotice = QStringLiteral("No camera was found.\nConnect a webcam, then open this window again.");

// Held inside a function so that it is built on first use, whatever the order of static
// initialisation. While it is empty the controller uses the system's camera source.
CBWebcamScannerController::SourceFactory& webcamSourceFactory()
{
    static CBWebcamScannerController::SourceFactory factory;
    return factory;
}

} // namespace

CB_REGISTER_CLASS(CBWebcamScannerController, CBWindowController)
{
    using T = CBWebcamScannerController;
    cls.addKey(QStringLiteral("scanRate"), &T::scanRate, &T::setScanRate);
    cls.addKey(QStringLiteral("scanReset"), &T::scanReset, &T::setScanReset);
    cls.addKey(QStringLiteral("devicesNames"), &T::devicesNames);
    cls.addOperation(QStringLiteral("selectDevice:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->selectDevice(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateTimer:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updateTimer(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("takeSnap:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->takeSnap(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showAdvancedPanel:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showAdvancedPanel(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showHelp:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showHelp(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("quitVideoSession"), &T::quitVideoSession);
    cls.addOperation(QStringLiteral("redButtonClicked"), &T::redButtonClicked);
    cls.addOperation(QStringLiteral("enableAdvancedVideo"), &T::enableAdvancedVideo);
    cls.addOperation(QStringLiteral("updateInfoView"), &T::updateInfoView);
}

void CBWebcamScannerController::setCameraSourceFactory(SourceFactory factory)
{
    // The constructor reads the factory, so a new one affects controllers made afterwards and not
    // those that exist.
    webcamSourceFactory() = std::move(factory);
}

// m_self is a token that says the controller is alive: a shared pointer to a plain pointer to it.
// Callbacks hold it weakly and find it expired once the destructor has reset it.
CBWebcamScannerController::CBWebcamScannerController()
    : m_self(std::make_shared<CBWebcamScannerController*>(this))
{
    const SourceFactory& factory = webcamSourceFactory();
    m_source = factory ? factory() : CBMakeSystemCameraSource();
}

CBWebcamScannerController::~CBWebcamScannerController()
{
    // The token goes first, so a rebuild still queued in the event loop finds it expired and does
    // nothing. The session is stopped before it is released.
    m_self.reset();
    stopSnapTimer();
    quitVideoSession();
    m_session.reset();
}

void CBWebcamScannerController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("Webcam Scanner"));
    // The window floats above the others, as the system's status windows do.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);

    m_devicesButton = new QComboBox(dialog);
    m_devicesButton->setObjectName(QStringLiteral("devicesButton"));
    const QStringList devices = devicesNames();
    m_devicesButton->addItems(devices);
    // Only for an empty list: with a placeholder the box would choose no camera on its own.
    if (devices.isEmpty())
        m_devicesButton->setPlaceholderText(QStringLiteral("No camera"));
    m_cameraView = new CBCameraPreview(dialog);
    m_cameraView->setObjectName(QStringLiteral("cameraView"));
    m_cameraView->setMinimumSize(480, 360);
    m_barcodeField = new QLineEdit(dialog);
    m_barcodeField->setObjectName(QStringLiteral("barcodeField"));
    m_barcodeField->setReadOnly(true);
    m_barcodeField->setText(QStringLiteral("1234567"));

    auto* advancedButton = new QPushButton(QStringLiteral("Advanced..."), dialog);
    advancedButton->setObjectName(QStringLiteral("advancedButton"));
    // In a QDialog push buttons are auto-default, so Return in the barcode field could press this
    // one; the help button is set the same way.
    advancedButton->setAutoDefault(false);
    QObject::connect(advancedButton, &QPushButton::clicked, advancedButton, [this] { showAdvancedPanel(); });
    auto* helpButton = new QPushButton(QStringLiteral("?"), dialog);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    helpButton->setAutoDefault(false);
    helpButton->setFixedWidth(32);
    QObject::connect(helpButton, &QPushButton::clicked, helpButton, [this] { showHelp(); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Camera:"), dialog));
    top->addWidget(m_devicesButton, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Barcode:"), dialog));
    bottom->addWidget(m_barcodeField, 1);
    bottom->addWidget(advancedButton);
    bottom->addWidget(helpButton);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addWidget(m_cameraView, 1);
    layout->addLayout(bottom);

    // The advanced panel: a tool window of the dialog, so that it stays usable while the dialog
    // runs modally.
    auto* panel = new QWidget(dialog, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("advancedPanel"));
    panel->setWindowTitle(QStringLiteral("Webcam Advanced"));
    // The panel is a child of the dialog and is destroyed with it, though it appears as a separate
    // window.
    m_advancedPanel = panel;
    m_snapView = new CBCameraPreview(panel);
    m_snapView->setObjectName(QStringLiteral("snapView"));
    m_snapView->setMinimumSize(320, 240);
    m_infoView = new QPlainTextEdit(panel);
    m_infoView->setObjectName(QStringLiteral("infoView"));
    m_infoView->setReadOnly(true);
    m_infoView->setMinimumWidth(340);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(m_snapView, 1);
    panelLayout->addWidget(m_infoView, 1);
    // A window of its own: Escape there closes it, as its close box does; the scanner window
    // stays.
    auto* closePanel = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    closePanel->setContext(Qt::WindowShortcut);
    // Closing only hides the panel, as it is not set to be deleted on close, so showAdvancedPanel
    // can show the same one again.
    QObject::connect(closePanel, &QShortcut::activated, panel, &QWidget::close);

    // The rate is the snap timer's interval in milliseconds: 150 gives 1000 / 150, about 6.7 ticks
    // a second. updateTimer reads it when it builds the timer.
    m_scanRate = 150;
    m_scanReset = 1500;
    // Connected after the box was filled, because adding the first items selects index 0 and would
    // already fire the signal. The call below asks for the first session instead.
    QObject::connect(m_devicesButton, &QComboBox::currentIndexChanged, m_devicesButton, [this](int) { selectDevice(); });
    selectDevice();
}

QTimer* CBWebcamScannerController::snapTimer() const { return m_snapTimer; }
QWidget* CBWebcamScannerController::advancedPanel() const { return m_advancedPanel; }
QComboBox* CBWebcamScannerController::devicesButton() const { return m_devicesButton; }
QPlainTextEdit* CBWebcamScannerController::infoView() const { return m_infoView; }
CBCameraPreview* CBWebcamScannerController::cameraView() const { return m_cameraView; }
CBCameraPreview* CBWebcamScannerController::snapView() const { return m_snapView; }

QStringList CBWebcamScannerController::devicesNames() const
{
    return m_source ? m_source->deviceNames() : QStringList();
}

void CBWebcamScannerController::selectDevice(CBObject*)
{
    std::weak_ptr<CBWebcamScannerController*> self = m_self;
    // Runs on a later turn of the event loop, so the window is finished before a camera is opened.
    // The context is the application and not the controller, so the call can outlive the
    // controller and has to check the token.
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        // Locking keeps the token alive, not the controller; it proves only that the destructor
        // has not yet reset it.
        if (const std::shared_ptr<CBWebcamScannerController*> alive = self.lock())
            CBRunGuarded("Rebuilding the camera session", [&] { (*alive)->rebuildSession(); });
    });
}

void CBWebcamScannerController::rebuildSession()
{
    // The old picture is stopped and cleared first, also when no camera is left and no new session
    // will follow.
    quitVideoSession();
    const QStringList devices = devicesNames();
    // The window stays empty without a camera; it says so rather than show a black box.
    if (m_cameraView)
        m_cameraView->setNotice(devices.isEmpty() ? kNoCameraNotice : QString());
    // A list with entries also proves that m_source exists, since devicesNames answers an empty
    // list without one; it is therefore used below without a check.
    if (!devices.isEmpty() && m_devicesButton) {
        const int index = m_devicesButton->currentIndex();
        // Released before the next one is made, so this controller does not hold two sessions at
        // once, even when the same camera is chosen again.
        m_session.reset();
        m_session = m_source->makeSession(index);
        if (m_session) {
            m_session->addPreview(m_cameraView);
            m_session->startRunning();
            updateTimer();
        } else {
            // A failed session leaves m_session null; the other methods check for that, so the
            // window stays usable without a picture.
            CBSystemLog(QStringLiteral("No camera at index %1").arg(index));
        }
    }
    // The new session knows only the main preview, so a panel that is open must have its view
    // attached again and its text renewed.
    if (m_advancedPanel && m_advancedPanel->isVisible())
        enableAdvancedVideo();
}

void CBWebcamScannerController::quitVideoSession()
{
    if (!m_session)
        return;
    // The session is stopped and its outputs are taken off before the views are cleared, so it has
    // no view left to draw into. The session object itself is kept; a caller that wants it gone
    // resets m_session afterwards.
    m_session->stopRunning();
    m_session->removeOutputs();
    if (m_cameraView)
        m_cameraView->clear();
    if (m_snapView)
        m_snapView->clear();
}

void CBWebcamScannerController::stopSnapTimer()
{
    if (!m_snapTimer)
        return;
    m_snapTimer->stop();
    // Deleting the timer also removes its timeout connection, so no further tick can arrive from
    // it.
    delete m_snapTimer.data();
}

void CBWebcamScannerController::updateTimer(CBObject*)
{
    // The old timer is removed first, so repeated calls leave one timer running. The new one has
    // no parent, and stopSnapTimer is what deletes it.
    stopSnapTimer();
    auto* timer = new QTimer;
    timer->setObjectName(QStringLiteral("snapTimer"));
    timer->setInterval(m_scanRate);
    std::weak_ptr<CBWebcamScannerController*> self = m_self;
    QObject::connect(timer, &QTimer::timeout, timer, [self] {
        if (const std::shared_ptr<CBWebcamScannerController*> alive = self.lock())
            (*alive)->takeSnap();
    });
    m_snapTimer = timer;
    timer->start();
}

void CBWebcamScannerController::takeSnap(CBObject*)
{
}

void CBWebcamScannerController::showAdvancedPanel(CBObject*)
{
    // The panel exists only once windowDidLoad has built it, so the window is asked for before the
    // panel is checked.
    window();
    if (!m_advancedPanel)
        return;
    // Placed only when it is hidden; a panel already on screen stays where the user moved it.
    if (!m_advancedPanel->isVisible()) {
        // Beside the window, where it hides nothing of the picture; below it when the screen
        // has no room at the side; inside the screen in any case.
        const QRect frame = window()->frameGeometry();
        m_advancedPanel->adjustSize();
        const QSize size = m_advancedPanel->frameGeometry().size();
        // Example: a window at x 100 that is 500 wide has its right edge at 599, so the panel
        // starts at 607. A panel 700 wide would reach 1307; on a screen whose right edge is 1279
        // it goes below the window instead, at x 100.
        QPoint at(frame.right() + 8, frame.top());
        if (const QScreen* screen = window()->screen()) {
            const QRect room = screen->availableGeometry();
            if (at.x() + size.width() > room.right())
                at = QPoint(frame.left(), frame.bottom() + 8);
            // The inner maximum keeps the upper limit from falling under the lower one, which
            // std::clamp does not allow. For a panel 1400 wide on a screen from 0 to 1279 the
            // limit would be -121; it becomes 0 and the panel starts at the left edge.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
            at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
        }
        m_advancedPanel->move(at);
    }
    m_advancedPanel->show();
    m_advancedPanel->raise();
    enableAdvancedVideo();
}

void CBWebcamScannerController::enableAdvancedVideo()
{
    // Without a session there is nothing to attach, but the text is still written, with the device
    // list and blank session values.
    if (m_session && m_snapView)
        m_session->addPreview(m_snapView);
    updateInfoView();
}

void CBWebcamScannerController::updateInfoView()
{
    if (!m_infoView)
        return;
    const QStringList devices = devicesNames();
    QString selected;
    QString videoSize;
    QString frameRate;
    if (m_session) {
        selected = m_session->deviceName();
        const QSize size = m_session->videoSize();
        videoSize = QString::asprintf("%i x %i", size.width(), size.height());
        // "%f" prints six decimals, so a rate of 30 reads "30.000000".
        frameRate = QString::asprintf("%f", m_session->maximumFrameRate());
    }
    // All the values go in through one arg call, which replaces the markers in a single pass. A
    // device name that contains "%2" therefore stays as it is, and "%10" is read as the tenth
    // marker rather than "%1" and a zero.
    const QString text =
        QStringLiteral("Webcams: \n %1 \n Selected Webcam: %2 \n\n Video size: %3 \n FPS: %4 \n\n Scanned Barcode: %5\n "
                       "Attempts: %6 \n Scan Beam draw: %7 \n Avg scantime: %8 \n\n Callback: %9 \n Reader initialized:%10 \n")
            .arg(devices.join(QLatin1Char(',')), selected, videoSize, frameRate, QStringLiteral("Scanned Barcode"),
                 QStringLiteral("Attempts"), QStringLiteral("Scan Bean draw"), QStringLiteral("Avg scantime"),
                 QStringLiteral("Callback"), QStringLiteral("Reader initialized"));
    m_infoView->setPlainText(text);
}

QString CBWebcamScannerController::helpPath()
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    // The name is put in lower case for the path: "MyApp" gives "/myapp/manual/mac/topic/webcam".
    const QString name = delegate ? delegate->applicationName().toLower() : QString();
    return QStringLiteral("/%1/manual/mac/topic/webcam").arg(name);
}

void CBWebcamScannerController::showHelp(CBObject*)
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    // Both the address and its opening come from the delegate, so without one the help request is
    // logged and dropped.
    if (!delegate) {
        CBDebugLog(QStringLiteral("showHelp: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, helpPath())));
}

QImage CBWebcamScannerController::cropImage(const QImage& image)
{
    // The band starts half the picture's width down, as the scanner's own code placed it; parts
    // outside the picture come out blank rather than read out of bounds.
    const QRect band(50, image.width() / 2, image.width() - 100, 50);
    if (band.width() <= 0)
        return QImage();
    // Converted before the copy, so that the parts of the band outside the picture become
    // transparent: at 640 x 340 these are rows 340 to 369.
    return image.convertToFormat(QImage::Format_ARGB32).copy(band);
}

void CBWebcamScannerController::closeDown()
{
    // The snap timer would otherwise tick on for a window nobody sees.
    stopSnapTimer();
    // These steps check for what they stop, so closeDown may run twice, as it can when Escape is
    // followed by the window's own close notice.
    quitVideoSession();
    if (m_advancedPanel)
        m_advancedPanel->hide();
}

void CBWebcamScannerController::redButtonClicked()
{
    // Asking isWindowLoaded first avoids calling for a window that was never built. A hidden
    // window gets no close here, so scanning is ended directly below.
    if (isWindowLoaded() && window()->isVisible()) {
        window()->close(); // windowWillClose does the rest
        return;
    }
    endScanning();
}

void CBWebcamScannerController::endScanning()
{
    closeDown();
    if (!m_toldDelegate && delegate()) {
        // Set before the call, so a delegate that closes the window in answer comes back here
        // without being told a second time. With no delegate the flag stays clear.
        m_toldDelegate = true;
        delegate()->performSelector(QStringLiteral("closingWindowController"));
    }
}

void CBWebcamScannerController::windowWillClose()
{
    // The camera and the timer are stopped before the base class handles the close.
    endScanning();
    CBWindowController::windowWillClose();
}

void CBWebcamScannerController::cancelWindow()
{
    // Escape ends the window as its close button does: the camera, the timer and the advanced
    // panel (a window of its own, on top of the others) go with it.
    endScanning();
    CBWindowController::cancelWindow();
}
