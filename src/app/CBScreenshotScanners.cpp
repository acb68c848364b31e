// The scanners' pictures, played as a person would: the "Scanners" dialog from "Find Barcode
// Scanner…" in the menu, with the serial scanner and with none; the webcam window and its advanced
// panel filming stand-in cameras, and the window without a camera; and the add window's and the
// loan manager's status lines with the simulated serial scanner plugged in.

#include "CBScreenshotSteps.h"
#include "scanners/CBCameraSource.h"
#include "scanners/CBOpticonScanner.h"
#include "scanners/CBOpticonSimulator.h"
#include "scanners/CBScannerManager.h"
#include "scanners/CBWebcamScannerController.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

namespace {

// The serial scanner on the simulated device, plugged in and started as at launch.
void plugSimulatedSerialScanner()
{
    // The static keeps one simulated device for the rest of the run, so a second call hands the
    // same device over again. The driver is set before the manager initializes its scanners, so
    // that the start already has the simulated device to look at.
    static const std::shared_ptr<CBOpticonSimulator> device = std::make_shared<CBOpticonSimulator>(true);
    CBOpticonScanner::setSharedDriver(device);
    CBScannerManager::sharedManager()->initializeScanners();
}

// Without a `ready` this step acts at once. It stands first in the scenes that show the serial
// scanner, before the step that opens their window, and is left out where none is to be found.
CBScreenshotStep serialScannerFoundStep()
{
    return {QStringLiteral("the simulated serial scanner found"), nullptr, [] { plugSimulatedSerialScanner(); }};
}

// A camera's view of a CD case on a desk, its barcode in the middle.
QImage scannersDeskFrame(const QColor& desk, const QString& caption, int shift)
{
    // QImage leaves a new image's pixels uninitialized; the gradient below fills the whole
    // rectangle, so no stray memory shows in the frame.
    QImage frame(640, 480, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, 640, 480);
    light.setColorAt(0, desk.lighter(130));
    light.setColorAt(1, desk.darker(140));
    painter.fillRect(frame.rect(), light);
    // With `shift` 0 the cover is centred: 120 pixels free on the left and 640 - 120 - 400 = 120
    // on the right, 70 above and below. Bars, digits and caption are placed from `cover`, so one
    // shift moves the whole case; beyond 120 either way it would leave the frame.
    const QRect cover(120 + shift, 70, 400, 340);
    painter.setPen(Qt::NoPen);
    // The shadow is painted before the cover, which then hides all but the strip sticking out 8
    // pixels to the right and 10 below.
    painter.setBrush(QColor(30, 30, 30, 90));
    painter.drawRoundedRect(cover.translated(8, 10), 6, 6);
    painter.setBrush(QColor(245, 243, 236));
    painter.drawRoundedRect(cover, 6, 6);
    // Bars of varying width, as a code printed on the back of a case.
    const QRect bars(cover.left() + 70, cover.top() + 90, 260, 130);
    // The widths are units of 3 pixels, taken in turn as bar and gap: 2, 1, 2 gives a 6 pixel bar,
    // a 3 pixel gap and a 6 pixel bar. The table adds up to 87 units, 261 pixels, and ends on a
    // gap, so the last bar stops 249 pixels in, inside the 260 of `bars`.
    int x = bars.left();
    static const int widths[] = {2, 1, 2, 3, 1, 1, 4, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 4, 1, 2, 2, 1, 3,
                                 1, 2, 1, 1, 3, 2, 2, 1, 4, 1, 1, 2, 3, 1, 2, 1, 1, 3, 2, 1, 2, 4};
    bool dark = true;
    for (int width : widths) {
        if (dark)
            painter.fillRect(QRect(x, bars.top(), width * 3, bars.height()), QColor(20, 20, 20));
        x += width * 3;
        dark = !dark;
        // Tested after painting, so a longer table could run over the edge by part of one bar
        // before the loop stops.
        if (x > bars.right())
            break;
    }
    // Sizes are set in pixels, not points, so the lettering keeps its proportion to the 640 by 480
    // frame whatever the screen's resolution.
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(20);
    painter.setFont(digits);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QRect(bars.left(), bars.bottom() + 6, bars.width(), 28), Qt::AlignCenter, QStringLiteral("0 724384 260415"));
    QFont label;
    label.setPixelSize(16);
    painter.setFont(label);
    painter.drawText(QRect(cover.left(), cover.top() + 24, cover.width(), 30), Qt::AlignCenter, caption);
    return frame;
}

void useStandInCameras()
{
    // Installs a factory and draws nothing yet: the frames are made whenever the factory is
    // called. The first camera gets two frames with the case 6 pixels apart, the second a single
    // one.
    CBWebcamScannerController::setCameraSourceFactory([] {
        QList<CBStillCamera> cameras = {
            {QStringLiteral("USB Camera"),
             {scannersDeskFrame(QColor(150, 110, 70), QStringLiteral("Abbey Road"), 0),
              scannersDeskFrame(QColor(150, 110, 70), QStringLiteral("Abbey Road"), 6)},
             30.0},
            {QStringLiteral("Integrated Webcam"), {scannersDeskFrame(QColor(90, 110, 140), QStringLiteral("Homework"), -20)}, 15.0},
        };
        // The caller owns the source it gets, and another call builds a separate one with freshly
        // drawn frames.
        return std::make_unique<CBStillImageCameraSource>(cameras);
    });
}

CBScreenshotStep openWebcamStep()
{
    return {QStringLiteral("the list menu's Webcam"), nullptr, [] {
                useStandInCameras();
                CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                if (CBObject* mainWindow = document ? document->layoutController() : nullptr)
                    mainWindow->performSelector(QStringLiteral("activateWebcam:"), {QVariant()});
            }};
}

CBScreenshotStep webcamFilmingStep()
{
    return {QStringLiteral("the webcam window filming"),
            [] {
                // Waits for a first frame in the preview, not just for the window, as a picture
                // taken earlier could show an empty view. A window or preview not there yet counts
                // as not ready and is looked up again at the next poll.
                QWidget* window = CBVisibleTopLevel("WebcamScanner");
                auto* preview = window ? window->findChild<CBCameraPreview*>(QStringLiteral("cameraView")) : nullptr;
                return preview && !preview->frame().isNull();
            },
            nullptr};
}

// Collection > Maintenance > Find Barcode Scanner…, chosen from the menu bar.
CBScreenshotStep findScannerMenuStep()
{
    return {QStringLiteral("Find Barcode Scanner… in the menu"), nullptr, [] {
                QWidget* main = CBApplication::sharedApplication()->mainWindow();
                // The command is found by the selector in its "action" property, so the wording of
                // the menu label does not matter.
                for (QAction* action : main ? main->findChildren<QAction*>() : QList<QAction*>())
                    if (action->property("action").toString() == QLatin1String("findScanner:")) {
                        // Stops at the first match, so a second action carrying the same selector
                        // is not triggered as well.
                        action->trigger();
                        return;
                    }
            }};
}

QList<CBScreenshotStep> scannersDialogScene()
{
    // The 800 ms run from the first time that step is asked, which is after the dialog has been
    // seen, so a slow opening does not use them up.
    return {
        serialScannerFoundStep(),
        findScannerMenuStep(),
        {QStringLiteral("the Scanners dialog"), [] { return CBVisibleTopLevel("Scanners") != nullptr; }, nullptr},
        {QStringLiteral("the dialog settled"), CBScreenshotAfter(800), nullptr},
    };
}

// The same with no scanner attached.
QList<CBScreenshotStep> scannersDialogNoneScene()
{
    return {
        findScannerMenuStep(),
        {QStringLiteral("the Scanners dialog"), [] { return CBVisibleTopLevel("Scanners") != nullptr; }, nullptr},
        {QStringLiteral("the dialog settled"), CBScreenshotAfter(800), nullptr},
    };
}

QList<CBScreenshotStep> webcamScene()
{
    return {
        openWebcamStep(),
        webcamFilmingStep(),
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

// The webcam window on a computer without a camera.
QList<CBScreenshotStep> webcamNoneScene()
{
    return {
        {QStringLiteral("the list menu's Webcam, no camera"), nullptr,
         [] {
             // The empty list gives a source with no cameras. The scene then waits for the window
             // alone: webcamFilmingStep() would wait for a frame that has no camera to come from.
             CBWebcamScannerController::setCameraSourceFactory(
                 [] { return std::make_unique<CBStillImageCameraSource>(QList<CBStillCamera>()); });
             CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
             if (CBObject* mainWindow = document ? document->layoutController() : nullptr)
                 mainWindow->performSelector(QStringLiteral("activateWebcam:"), {QVariant()});
         }},
        {QStringLiteral("the webcam window"), [] { return CBVisibleTopLevel("WebcamScanner") != nullptr; }, nullptr},
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

QList<CBScreenshotStep> webcamAdvancedScene()
{
    // Both previews are awaited in turn: the button is pressed once the main view has a frame, and
    // the picture waits until the panel's own view has one too.
    return {
        openWebcamStep(),
        webcamFilmingStep(),
        {QStringLiteral("Advanced..."), nullptr,
         [] {
             // A missing window or button is passed over quietly here; the wait for the panel's
             // preview then times out and reports it.
             QWidget* window = CBVisibleTopLevel("WebcamScanner");
             if (auto* button = window ? window->findChild<QPushButton*>(QStringLiteral("advancedButton")) : nullptr)
                 button->click();
         }},
        {QStringLiteral("the advanced panel filming"),
         [] {
             QWidget* panel = CBVisibleTopLevel("advancedPanel");
             auto* preview = panel ? panel->findChild<CBCameraPreview*>(QStringLiteral("snapView")) : nullptr;
             return preview && !preview->frame().isNull();
         },
         nullptr},
        {QStringLiteral("the panel settled"), CBScreenshotAfter(800), nullptr},
    };
}

// A toolbar item of the main window, as a click on it.
CBScreenshotStep toolbarStep(const char* item)
{
    // The lambda keeps the bare pointer and reads it when the step is played, so `item` must
    // outlive the scene. The string literals passed below do.
    return {QStringLiteral("the toolbar's %1").arg(QLatin1String(item)), nullptr, [item] {
                QWidget* main = CBApplication::sharedApplication()->mainWindow();
                if (auto* action = main ? main->findChild<QAction*>(QLatin1String(item)) : nullptr)
                    action->trigger();
            }};
}

CBScreenshotStep statusLineStep(const char* window)
{
    return {QStringLiteral("the status line naming the serial scanner"),
            [window] {
                // The text is compared, not just the button's presence, because the line can be on
                // screen before it names the scanner. `window` is kept as a pointer, so it too
                // must be a literal or live as long.
                QWidget* shown = CBVisibleTopLevel(window);
                auto* status = shown ? shown->findChild<QPushButton*>(QStringLiteral("scannerStatus")) : nullptr;
                return status && status->text().contains(QLatin1String("Opticon Scanner"));
            },
            nullptr};
}

QList<CBScreenshotStep> addWindowStatusScene()
{
    // The scanner is plugged in before the toolbar opens the window, and the 1000 ms begin after
    // the status line has named it.
    return {
        serialScannerFoundStep(),
        toolbarStep("addAutomatically"),
        statusLineStep("addAutomaticallyWindow"),
        {QStringLiteral("the window settled"), CBScreenshotAfter(1000), nullptr},
    };
}

QList<CBScreenshotStep> loanManagerStatusScene()
{
    return {
        serialScannerFoundStep(),
        toolbarStep("loanManager"),
        statusLineStep("LoanManager"),
        {QStringLiteral("the window settled"), CBScreenshotAfter(1000), nullptr},
    };
}

} // namespace

// These run while the program's static objects are initialized, before there is an application or
// a window. That works because the scene functions are stored here and not called; their lookups
// of windows happen later, inside the steps.
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-dialog"), scannersDialogScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-dialog-none"), scannersDialogNoneScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-webcam"), webcamScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-webcam-none"), webcamNoneScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-webcam-advanced"), webcamAdvancedScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-add-status"), addWindowStatusScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-loans-status"), loanManagerStatusScene)
