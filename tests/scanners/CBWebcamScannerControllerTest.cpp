// The webcam window on stand-in cameras: empty without a camera, one session and one snap timer
// per chosen camera, the advanced panel's preview and details, and a close that stops it all.

#include "platform/CBModalRunner.h"
#include "scanners/CBCameraSource.h"
#include "scanners/CBWebcamScannerController.h"

#include "CBTestEventLoop.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Hears the window say it closes.
class CBWebcamTestDelegate : public CBObject
{
    CB_OBJECT(CBWebcamTestDelegate)

public:
    int closings = 0;
    void closingWindowController() { ++closings; }
};

} // namespace

CB_REGISTER_CLASS(CBWebcamTestDelegate, CBObject)
{
    cls.addOperation(QStringLiteral("closingWindowController"), &CBWebcamTestDelegate::closingWindowController);
}

namespace {

QImage webcamFrame(Qt::GlobalColor color)
{
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(color);
    return frame;
}

class CBWebcamScannerControllerTest : public ::testing::Test
{
protected:
    void useCameras(QList<CBStillCamera> cameras)
    {
        CBWebcamScannerController::setCameraSourceFactory([cameras] {
            return std::make_unique<CBStillImageCameraSource>(cameras);
        });
    }
    void useTwoCameras()
    {
        useCameras({{QStringLiteral("Desk Camera"), {webcamFrame(Qt::red), webcamFrame(Qt::green)}, 30.0},
                    {QStringLiteral("Document Camera"), {webcamFrame(Qt::blue)}, 15.0}});
    }
    void TearDown() override
    {
        CBWebcamScannerController::setCameraSourceFactory({});
        CBModalRunner::shared().setScripted(false);
    }

    static CBStillImageCameraSource* stillSource(const CBWebcamScannerController& controller)
    {
        return dynamic_cast<CBStillImageCameraSource*>(controller.cameraSource());
    }

    // Opens the window as a person sees it and waits for its session.
    static void open(CBWebcamScannerController& controller)
    {
        controller.loadWindow();
        controller.window()->show();
        processEventsUntil([&] { return controller.session() && controller.session()->isRunning(); });
    }
};

TEST_F(CBWebcamScannerControllerTest, WithoutACameraTheWindowOpensEmptyWithNoSessionAndNoTimer)
{
    useCameras({});
    CBWebcamScannerController controller;
    controller.loadWindow();
    controller.window()->show();
    // The rebuild is a call queued on the event loop: run it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.devicesButton()->count(), 0);
    EXPECT_EQ(controller.session(), nullptr);
    EXPECT_EQ(controller.snapTimer(), nullptr);
    EXPECT_TRUE(controller.cameraView()->frame().isNull());
    EXPECT_EQ(controller.scanRate(), 150);
    EXPECT_EQ(controller.scanReset(), 1500);
    EXPECT_TRUE(stillSource(controller)->sessionsMade().isEmpty());
    // Not a bare black box: the picture's place says why it is empty, and so does the camera list.
    EXPECT_TRUE(controller.cameraView()->notice().startsWith(QStringLiteral("No camera was found.")));
    const QImage seen = controller.cameraView()->grab().toImage();
    bool lettered = false;
    for (int y = 0; y < seen.height() && !lettered; ++y)
        for (int x = 0; x < seen.width() && !lettered; ++x)
            lettered = qGray(seen.pixel(x, y)) > 128;
    EXPECT_TRUE(lettered);
    EXPECT_EQ(controller.devicesButton()->currentText(), QString());
    EXPECT_EQ(controller.devicesButton()->placeholderText(), QStringLiteral("No camera"));
    // The panel opens all the same and names no camera.
    controller.showAdvancedPanel();
    EXPECT_TRUE(controller.advancedPanel()->isVisible());
    EXPECT_TRUE(controller.infoView()->toPlainText().startsWith(QStringLiteral("Webcams: \n  \n Selected Webcam:  \n")));
    controller.window()->close();
}

TEST_F(CBWebcamScannerControllerTest, ChoosingTheSecondCameraRebuildsTheSessionForItWithOneTimer)
{
    useTwoCameras();
    CBWebcamScannerController controller;
    open(controller);
    CBStillImageCameraSource* source = stillSource(controller);
    EXPECT_EQ(source->sessionsMade(), QStringList{QStringLiteral("Desk Camera")});
    EXPECT_EQ(controller.cameraView()->frame().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(controller.cameraView()->notice(), QString());
    QPointer<QTimer> first = controller.snapTimer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->interval(), 150);

    // The snap does nothing, however often it fires.
    const QString shown = controller.infoView()->toPlainText();
    for (int i = 0; i < 5; ++i)
        controller.performSelector(QStringLiteral("takeSnap:"), {QVariant()});
    EXPECT_EQ(controller.snapTimer(), first);
    EXPECT_EQ(controller.infoView()->toPlainText(), shown);
    EXPECT_EQ(source->sessionsMade().size(), 1);

    controller.devicesButton()->setCurrentIndex(1);
    processEventsUntil([&] { return source->sessionsMade().size() == 2 && controller.snapTimer(); });
    EXPECT_EQ(source->sessionsMade().last(), QStringLiteral("Document Camera"));
    EXPECT_EQ(controller.session()->deviceName(), QStringLiteral("Document Camera"));
    EXPECT_EQ(source->runningSessions(), 1);
    EXPECT_EQ(controller.cameraView()->frame().pixelColor(0, 0), QColor(Qt::blue));
    // The old timer is gone, the new one ticks.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(controller.snapTimer());
    EXPECT_TRUE(controller.snapTimer()->isActive());
    EXPECT_EQ(controller.snapTimer()->interval(), 150);
    controller.window()->close();
}

TEST_F(CBWebcamScannerControllerTest, TheAdvancedPanelAddsTheSecondPreviewAndFillsTheDetails)
{
    useTwoCameras();
    CBWebcamScannerController controller;
    open(controller);
    EXPECT_EQ(controller.session()->outputCount(), 2); // the preview and the still-picture output
    controller.performSelector(QStringLiteral("showAdvancedPanel:"), {QVariant()});
    EXPECT_TRUE(controller.advancedPanel()->isVisible());
    EXPECT_EQ(controller.session()->outputCount(), 3);
    stillSource(controller)->showNextFrame();
    EXPECT_EQ(controller.snapView()->frame().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(controller.cameraView()->frame().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(controller.infoView()->toPlainText(),
              QStringLiteral("Webcams: \n Desk Camera,Document Camera \n Selected Webcam: Desk Camera \n\n Video size: 64 x 48 \n"
                             " FPS: 30.000000 \n\n Scanned Barcode: Scanned Barcode\n Attempts: Attempts \n Scan Beam draw: "
                             "Scan Bean draw \n Avg scantime: Avg scantime \n\n Callback: Callback \n Reader initialized:Reader "
                             "initialized \n"));

    // With the panel up, another camera's session shows in it too.
    controller.devicesButton()->setCurrentIndex(1);
    processEventsUntil([&] { return controller.session()->deviceName() == QStringLiteral("Document Camera"); });
    EXPECT_EQ(controller.snapView()->frame().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(controller.infoView()->toPlainText().contains(QStringLiteral(" FPS: 15.000000 ")));
    controller.window()->close();
}

// Closed with its close button or left with Escape, the window stops its camera and timer, takes
// its advanced panel with it and tells the delegate once.
TEST_F(CBWebcamScannerControllerTest, ClosingTheWindowStopsTheTimerAndTheSessionAndTellsTheDelegateOnce)
{
    const struct
    {
        const char* name;
        bool escape;
        int response;
    } ways[] = {{"close button", false, CBModalResponseClosed}, {"Escape", true, CBModalResponseCancelled}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        useTwoCameras();
        CBWebcamTestDelegate delegate;
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBWebcamScannerController"));
        auto* controller = dynamic_cast<CBWebcamScannerController*>(made.get());
        ASSERT_TRUE(controller);
        controller->setDelegate(&delegate);
        QPointer<QTimer> timer;
        CBModalRunner::shared().setScripted(true);
        CBModalRunner::shared().answerWindow([&](QWidget* window) {
            processEventsUntil([&] { return controller->session() && controller->snapTimer(); });
            timer = controller->snapTimer();
            controller->showAdvancedPanel();
            if (way.escape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &escape);
            } else {
                window->close();
            }
            return CBModalResponseCancelled; // the window ended itself first
        });
        EXPECT_EQ(controller->showModal(), way.response);
        EXPECT_TRUE(timer.isNull());
        EXPECT_EQ(controller->snapTimer(), nullptr);
        EXPECT_EQ(stillSource(*controller)->runningSessions(), 0);
        EXPECT_EQ(controller->session()->outputCount(), 0);
        EXPECT_FALSE(controller->advancedPanel()->isVisible());
        EXPECT_EQ(delegate.closings, 1);
        // The red button on a closed window: nothing more to stop, nobody told twice.
        controller->redButtonClicked();
        EXPECT_EQ(delegate.closings, 1);
        CBModalRunner::shared().setScripted(false);
    }
}

// The advanced panel is a window of its own: Escape pressed there closes it, as its close box
// would, and the scanner window goes on; Escape in the scanner window then ends it.
TEST_F(CBWebcamScannerControllerTest, EscapeInTheAdvancedPanelClosesThePanelOnly)
{
    useTwoCameras();
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBWebcamScannerController"));
    auto* controller = dynamic_cast<CBWebcamScannerController*>(made.get());
    ASSERT_TRUE(controller);
    bool panelClosed = false;
    bool windowWentOn = false;
    CBModalRunner::shared().setScripted(true);
    CBModalRunner::shared().answerWindow([&](QWidget* window) {
        processEventsUntil([&] { return controller->session() && controller->session()->isRunning(); });
        controller->showAdvancedPanel();
        QWidget* panel = controller->advancedPanel();
        // A tool window counts as active beside its active parent: wait until it is the one.
        panel->activateWindow();
        EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == panel; }));
        controller->infoView()->setFocus();
        QTest::keyClick(controller->infoView(), Qt::Key_Escape);
        panelClosed = processEventsUntil([&] { return !panel->isVisible(); });
        windowWentOn = window->isVisible() && controller->session()->isRunning() && controller->snapTimer();
        window->activateWindow();
        EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window; }));
        QTest::keyClick(controller->devicesButton(), Qt::Key_Escape);
        return CBModalResponseClosed; // Escape ended the window first
    });
    EXPECT_EQ(controller->showModal(), CBModalResponseCancelled);
    EXPECT_TRUE(panelClosed);
    EXPECT_TRUE(windowWentOn);
    EXPECT_EQ(controller->snapTimer(), nullptr);
    EXPECT_EQ(stillSource(*controller)->runningSessions(), 0);
}

TEST_F(CBWebcamScannerControllerTest, TheCropIsABandHalfTheWidthDownAndStaysInsideThePicture)
{
    QImage picture(300, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QImage band = CBWebcamScannerController::cropImage(picture);
    EXPECT_EQ(band.size(), QSize(200, 50));
    EXPECT_EQ(band.pixelColor(0, 0), QColor(Qt::white));
    // A wide, low picture: the band lies below it and comes out blank, not read out of bounds.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const QImage below = CBWebcamScannerController::cropImage(wide);
    EXPECT_EQ(below.size(), QSize(300, 50));
    EXPECT_EQ(qAlpha(below.pixel(0, 0)), 0);
    // Narrower than the margins: nothing.
    EXPECT_TRUE(CBWebcamScannerController::cropImage(QImage(80, 80, QImage::Format_RGB32)).isNull());
}

} // namespace
