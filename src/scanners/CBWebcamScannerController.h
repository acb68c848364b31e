#pragma once

// The webcam window: the live picture of a chosen camera, an advanced panel with a second preview
// and the camera's details, and a snap timer every scanRate ms. It reads no barcode: the timer's
// handler does nothing and no frame is decoded. Opened by class name from the list's menu and the
// add window. The cameras come from a source that tests and screenshots replace.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class CBCameraPreview;
class CBCameraSession;
class CBCameraSource;
class QComboBox;
class QImage;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QWidget;

class CBWebcamScannerController : public CBWindowController
{
    CB_OBJECT(CBWebcamScannerController)

public:
    using SourceFactory = std::function<std::unique_ptr<CBCameraSource>()>;
    // Where new windows take their cameras from; an empty factory restores the desktop's cameras.
    static void setCameraSourceFactory(SourceFactory factory);

    CBWebcamScannerController();
    ~CBWebcamScannerController() override;

    static QString windowNibName() { return QStringLiteral("WebcamScanner"); }

    // Schedules the session's rebuild for the popup's camera on the event loop and returns.
    void selectDevice(CBObject* sender = nullptr);
    // Stops the session and detaches its outputs.
    void quitVideoSession();
    // The window's close button: the session stops, the window and the panel close, the
    // delegate hears closingWindowController.
    void redButtonClicked();
    // Replaces the snap timer by a new one every scanRate ms.
    void updateTimer(CBObject* sender = nullptr);
    // The snap timer's handler: nothing reads a barcode here.
    void takeSnap(CBObject* timer = nullptr);
    void showAdvancedPanel(CBObject* sender = nullptr);
    void enableAdvancedVideo();
    void updateInfoView();
    QStringList devicesNames() const;
    void showHelp(CBObject* sender = nullptr);
    // A 50-point band across the picture (unused by the program).
    static QImage cropImage(const QImage& image);

    int scanRate() const { return m_scanRate; }
    void setScanRate(int milliseconds) { m_scanRate = milliseconds; }
    int scanReset() const { return m_scanReset; }
    void setScanReset(int milliseconds) { m_scanReset = milliseconds; }

    // What the window runs (tests and screenshots look).
    CBCameraSource* cameraSource() const { return m_source.get(); }
    CBCameraSession* session() const { return m_session.get(); }
    QTimer* snapTimer() const;
    QWidget* advancedPanel() const;
    QComboBox* devicesButton() const;
    QPlainTextEdit* infoView() const;
    CBCameraPreview* cameraView() const;
    CBCameraPreview* snapView() const;
    // The help page's address on the maker's site.
    static QString helpPath();

    void windowWillClose() override;
    void cancelWindow() override;

protected:
    void windowDidLoad() override;

private:
    void rebuildSession();
    void stopSnapTimer();
    // Everything a close ends; safe to run twice.
    void closeDown();
    // Stops the camera and tells the delegate, once, that the scanner window is going.
    void endScanning();

    std::unique_ptr<CBCameraSource> m_source;
    std::unique_ptr<CBCameraSession> m_session;
    QPointer<QTimer> m_snapTimer;
    QPointer<QWidget> m_advancedPanel;
    QPointer<QLineEdit> m_barcodeField;
    QPointer<QPlainTextEdit> m_infoView;
    QPointer<QComboBox> m_devicesButton;
    QPointer<CBCameraPreview> m_cameraView;
    QPointer<CBCameraPreview> m_snapView;
    int m_scanRate = 0;
    int m_scanReset = 0;
    bool m_toldDelegate = false;
    // Rebuilds scheduled but not run find the controller through this; null once it is gone.
    std::shared_ptr<CBWebcamScannerController*> m_self;
};
