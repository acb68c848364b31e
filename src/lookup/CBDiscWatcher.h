#pragma once

// Watches the CD drives for a disc coming or going. Linux does not mount an audio CD, so a disc
// appearing in a drive stands for a volume being mounted and a disc leaving it for one being
// unmounted; the device path (a drive such as /dev/sr0, or a disc image by its path) stands for
// the mount path. The drives are polled on a timer through libcdio. Tests replace the probe and
// the ejector and call poll() themselves. Main thread only.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

class CBDiscWatcher
{
public:
    // The devices that hold a disc now, in the drives' order.
    using Probe = std::function<QStringList()>;
    // Ejects the disc of a device; false when it could not.
    using Ejector = std::function<bool(const QString& device)>;
    using Notice = std::function<void(const QString& device)>;

    CBDiscWatcher(Notice mounted, Notice unmounted);
    ~CBDiscWatcher();
    CBDiscWatcher(const CBDiscWatcher&) = delete;
    CBDiscWatcher& operator=(const CBDiscWatcher&) = delete;

    // Polls every `milliseconds` until stop(); the first look only learns what is there.
    void start(int milliseconds = 2000);
    void stop();
    bool isRunning() const;

    // One look at the drives: a device that newly holds a disc is told as mounted, one that no
    // longer does as unmounted (in the drives' order). The first look tells nothing.
    void poll();
    // The devices holding a disc, asked now; they count as known, so no later look tells them
    // as new.
    QStringList mountedMedia();
    // The last of them, or a null text.
    QString lastMountedMedium();
    bool eject(const QString& device);

    void setProbe(Probe probe) { m_probe = std::move(probe); }
    void setEjector(Ejector ejector) { m_ejector = std::move(ejector); }

    // The program's own: every drive libcdio lists that holds a disc with tracks, and libcdio's
    // eject of a drive.
    static QStringList drivesWithDisc();
    static bool ejectDrive(const QString& device);

private:
    Notice m_mounted;
    Notice m_unmounted;
    Probe m_probe;
    Ejector m_ejector;
    std::optional<QStringList> m_known;
    std::unique_ptr<QTimer> m_timer;
};
