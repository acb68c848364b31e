#pragma once

// The cameras the webcam window films with, behind a small interface: the desktop's cameras
// through Qt Multimedia, or a stand-in that serves still pictures as frames (tests, screenshots).
// A session films one camera with a still-picture output (JPEG) and hands each frame to the
// previews attached to it; nothing here reads a barcode. Main thread only.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// A live picture: the latest frame, filling the view (cut to its bounds) on black. Without a frame
// it shows its notice, when it has one (why there is no picture).
class CBCameraPreview : public QWidget
{
public:
    explicit CBCameraPreview(QWidget* parent = nullptr);
    void showFrame(const QImage& frame);
    const QImage& frame() const { return m_frame; }
    void clear();
    void setNotice(const QString& notice);
    const QString& notice() const { return m_notice; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QString m_notice;
};

class CBCameraSession
{
public:
    virtual ~CBCameraSession();

    // The camera's name as the system gives it.
    virtual QString deviceName() const = 0;
    // The active format: its picture size and the highest rate of its first frame-rate range.
    virtual QSize videoSize() const = 0;
    virtual double maximumFrameRate() const = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

    // The outputs: the previews frames go to, and the still-picture output.
    void addPreview(CBCameraPreview* preview);
    // Detaches every preview and the still-picture output.
    void removeOutputs();
    int outputCount() const;

protected:
    // The still-picture output is the subclass's; it is counted while attached.
    virtual void removeStillImageOutput() = 0;
    virtual bool hasStillImageOutput() const = 0;
    // Hands a frame to the previews still attached.
    void deliverFrame(const QImage& frame);

private:
    QList<QPointer<CBCameraPreview>> m_previews;
    QImage m_lastFrame;
};

class CBCameraSource
{
public:
    virtual ~CBCameraSource();
    // The names of the video cameras, in the order the window lists them.
    virtual QStringList deviceNames() const = 0;
    // A configured session (the camera's last format, a still-picture output giving JPEG) for the
    // camera at `index`, not running yet; null when no camera has that index. Errors while
    // configuring are log lines, not failures: the session then films nothing.
    virtual std::unique_ptr<CBCameraSession> makeSession(int index) = 0;
};

// The desktop's cameras through Qt Multimedia.
std::unique_ptr<CBCameraSource> CBMakeSystemCameraSource();

// A stand-in camera: a name, the size and rate it claims and the pictures it serves in turn.
struct CBStillCamera
{
    QString name;
    QList<QImage> frames;
    double frameRate = 30.0;
};

// Serves still pictures as frames: the first when a session starts, the next on each showNextFrame.
class CBStillImageCameraSource : public CBCameraSource
{
public:
    explicit CBStillImageCameraSource(QList<CBStillCamera> cameras);
    ~CBStillImageCameraSource() override;

    QStringList deviceNames() const override;
    std::unique_ptr<CBCameraSession> makeSession(int index) override;

    // The sessions made so far, by camera name, in order.
    const QStringList& sessionsMade() const { return *m_sessionsMade; }
    // The number of sessions alive and running.
    int runningSessions() const;
    // Every running session shows its camera's next picture.
    void showNextFrame();

private:
    class Session;
    QList<CBStillCamera> m_cameras;
    std::shared_ptr<QStringList> m_sessionsMade;
    std::shared_ptr<QList<Session*>> m_live;
};
