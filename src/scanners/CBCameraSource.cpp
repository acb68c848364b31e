/*
 * Shows live pictures in preview widgets, taken either from Qt Multimedia cameras or from a fixed
 * list of still images. A source makes a stopped session for a camera index; the caller attaches
 * previews and starts it. Frames of both kinds of session go through deliverFrame(), which
 * remembers the latest for previews attached later and passes it to those still alive. Previews
 * are held through QPointer and not owned, so a widget may be destroyed before its session.
 */
#include "scanners/CBCameraSource.h"

#include "platform/CBSystemLog.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

// ---- Preview ----

CBCameraPreview::CBCameraPreview(QWidget* parent)
    : QWidget(parent)
{
    // Qt then does not clear the background, so paintEvent() has to cover the whole widget itself;
    // it does so by filling it black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
}

void CBCameraPreview::showFrame(const QImage& frame)
{
    m_frame = frame;
    update();
}

void CBCameraPreview::clear()
{
    m_frame = QImage();
    update();
}

void CBCameraPreview::setNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    update();
}

void CBCameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull()) {
        if (!m_notice.isEmpty()) {
            painter.setPen(QColor(220, 220, 220));
            const int margin = fontMetrics().height();
            painter.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap, m_notice);
        }
        return;
    }
    // Fills the view keeping the picture's proportions; what spills over is cut off.
    const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 640x480 frame in a 320x180 view scales to 320x240; centred, it starts at y = -30 and loses
    // 30 rows at the top and 30 at the bottom.
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(rect().center());
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

// ---- Session ----

CBCameraSession::~CBCameraSession() = default;

void CBCameraSession::addPreview(CBCameraPreview* preview)
{
    // A second entry for the same preview would count twice in outputCount() and get each frame
    // twice.
    if (!preview || m_previews.contains(preview))
        return;
    m_previews.append(preview);
    // A preview added to a running session shows the picture at once, not from the next frame on.
    if (!m_lastFrame.isNull())
        preview->showFrame(m_lastFrame);
}

void CBCameraSession::removeOutputs()
{
    // A copy: a preview going away meanwhile must not disturb the walk.
    const QList<QPointer<CBCameraPreview>> previews = m_previews;
    // Pointers whose widget is already gone are null and equal to each other, so the first of them
    // removes them all.
    for (const QPointer<CBCameraPreview>& preview : previews)
        m_previews.removeAll(preview);
    if (hasStillImageOutput())
        removeStillImageOutput();
}

int CBCameraSession::outputCount() const
{
    // A destroyed preview leaves a null pointer in the list, which must not count: two previews,
    // one of them deleted, plus the still-picture output make 2.
    const auto previews = std::count_if(m_previews.cbegin(), m_previews.cend(), [](const auto& p) { return !p.isNull(); });
    return int(previews) + (hasStillImageOutput() ? 1 : 0);
}

void CBCameraSession::deliverFrame(const QImage& frame)
{
    m_lastFrame = frame;
    for (const QPointer<CBCameraPreview>& preview : m_previews)
        if (preview)
            preview->showFrame(frame);
}

CBCameraSource::~CBCameraSource() = default;

// ---- Qt Multimedia ----

namespace {

class CBSystemCameraSession final : public CBCameraSession
{
public:
    explicit CBSystemCameraSession(const QCameraDevice& device)
        : m_device(device)
    {
        m_camera.setCameraDevice(device);
        const QList<QCameraFormat> formats = device.videoFormats();
        if (!formats.isEmpty()) {
            // A camera that reports no formats leaves m_format empty, so videoSize() and
            // maximumFrameRate() then describe no real format.
            m_format = formats.last();
            m_camera.setCameraFormat(m_format);
        }
        // The sink is the context object: it is declared after the camera and so destroyed before
        // it, which ends this connection before the camera goes.
        QObject::connect(&m_camera, &QCamera::errorOccurred, &m_sink, [](QCamera::Error, const QString& text) {
            CBSystemLog(text);
        });
        m_stillImageOutput = std::make_unique<QImageCapture>();
        m_stillImageOutput->setFileFormat(QImageCapture::JPEG);
        m_capture.setCamera(&m_camera);
        m_capture.setImageCapture(m_stillImageOutput.get());
        m_capture.setVideoSink(&m_sink);
        // Only the newest frame is shown: a frame that comes late is simply replaced.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame& frame) {
            deliverFrame(frame.toImage());
        });
    }

    ~CBSystemCameraSession() override
    {
        // Filming stops and the outputs are detached while they all still exist; the members are
        // destroyed only after this body, the still-picture output first.
        m_camera.stop();
        m_capture.setVideoSink(nullptr);
        m_capture.setImageCapture(nullptr);
    }

    QString deviceName() const override { return m_device.description(); }
    QSize videoSize() const override { return m_format.resolution(); }
    double maximumFrameRate() const override { return m_format.maxFrameRate(); }
    void startRunning() override { m_camera.start(); }
    void stopRunning() override { m_camera.stop(); }
    bool isRunning() const override { return m_camera.isActive(); }

protected:
    void removeStillImageOutput() override
    {
        // Detached before it is deleted, so the capture session does not refer to an object being
        // destroyed.
        m_capture.setImageCapture(nullptr);
        m_stillImageOutput.reset();
    }
    bool hasStillImageOutput() const override { return bool(m_stillImageOutput); }

private:
    QCameraDevice m_device;
    QCameraFormat m_format;
    QCamera m_camera;
    QVideoSink m_sink;
    QMediaCaptureSession m_capture;
    std::unique_ptr<QImageCapture> m_stillImageOutput;
};

class CBSystemCameraSource final : public CBCameraSource
{
public:
    QStringList deviceNames() const override
    {
        QStringList names;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            names.append(device.description());
        return names;
    }

    std::unique_ptr<CBCameraSession> makeSession(int index) override
    {
        // The system is asked afresh here, so an index taken from deviceNames() fits only while
        // the list of cameras stays the same.
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (index < 0 || index >= devices.size())
            return nullptr;
        return std::make_unique<CBSystemCameraSession>(devices.at(index));
    }
};

} // namespace

std::unique_ptr<CBCameraSource> CBMakeSystemCameraSource()
{
    return std::make_unique<CBSystemCameraSource>();
}

// ---- Stand-in ----

class CBStillImageCameraSource::Session final : public CBCameraSession
{
public:
    // The session shares ownership of the live list, so it can still take itself off the list when
    // it outlives the source that made it.
    Session(const CBStillCamera& camera, std::shared_ptr<QList<Session*>> live)
        : m_camera(camera)
        , m_live(std::move(live))
    {
        m_live->append(this);
    }
    ~Session() override { m_live->removeAll(this); }

    QString deviceName() const override { return m_camera.name; }
    QSize videoSize() const override { return m_camera.frames.isEmpty() ? QSize() : m_camera.frames.first().size(); }
    double maximumFrameRate() const override { return m_camera.frameRate; }
    void startRunning() override
    {
        // Set before showNextFrame(), which does nothing for a stopped session. Starting again
        // begins with the first picture.
        m_running = true;
        m_next = 0;
        showNextFrame();
    }
    void stopRunning() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    void showNextFrame()
    {
        if (!m_running || m_camera.frames.isEmpty())
            return;
        // m_next only counts up and the remainder picks the picture: with three frames the order
        // is 0, 1, 2, 0. The empty list is ruled out above, as it would divide by zero.
        deliverFrame(m_camera.frames.at(m_next % m_camera.frames.size()));
        ++m_next;
    }

protected:
    void removeStillImageOutput() override { m_stillImageOutput = false; }
    bool hasStillImageOutput() const override { return m_stillImageOutput; }

private:
    CBStillCamera m_camera;
    std::shared_ptr<QList<Session*>> m_live;
    bool m_running = false;
    bool m_stillImageOutput = true;
    qsizetype m_next = 0;
};

CBStillImageCameraSource::CBStillImageCameraSource(QList<CBStillCamera> cameras)
    : m_cameras(std::move(cameras))
    , m_sessionsMade(std::make_shared<QStringList>())
    , m_live(std::make_shared<QList<Session*>>())
{
}

CBStillImageCameraSource::~CBStillImageCameraSource() = default;

QStringList CBStillImageCameraSource::deviceNames() const
{
    QStringList names;
    for (const CBStillCamera& camera : m_cameras)
        names.append(camera.name);
    return names;
}

std::unique_ptr<CBCameraSession> CBStillImageCameraSource::makeSession(int index)
{
    if (index < 0 || index >= m_cameras.size())
        return nullptr;
    // Only the name is recorded, so the entry stays after the session is gone.
    m_sessionsMade->append(m_cameras.at(index).name);
    return std::make_unique<Session>(m_cameras.at(index), m_live);
}

int CBStillImageCameraSource::runningSessions() const
{
    return int(std::count_if(m_live->cbegin(), m_live->cend(), [](const Session* s) { return s->isRunning(); }));
}

void CBStillImageCameraSource::showNextFrame()
{
    const QList<Session*> live = *m_live;
    // Stopped sessions ignore the call and keep their place in the sequence.
    for (Session* session : live)
        session->showNextFrame();
}
