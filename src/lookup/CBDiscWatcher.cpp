#include "lookup/CBDiscWatcher.h"

#include "lookup/CBReadTOC.h"

#include "foundation/CBDebugger.h"

#include <QFile>
#include <QTimer>

#include <cdio/cdio.h>

namespace {

struct DriveCloser
{
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};

bool driveHoldsDisc(CdIo_t* cdio)
{
    return cdio && cdio_get_first_track_num(cdio) != CDIO_INVALID_TRACK && cdio_get_num_tracks(cdio) != CDIO_INVALID_TRACK
           && cdio_get_num_tracks(cdio) > 0;
}


} // namespace

CBDiscWatcher::CBDiscWatcher(Notice mounted, Notice unmounted)
    : m_mounted(std::move(mounted)), m_unmounted(std::move(unmounted)), m_probe(&CBDiscWatcher::drivesWithDisc),
      m_ejector(&CBDiscWatcher::ejectDrive)
{
}

CBDiscWatcher::~CBDiscWatcher() = default;

void CBDiscWatcher::start(int milliseconds)
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { CBRunGuarded("Watching the CD drives", [this] { poll(); }); });
    }
    m_timer->start(milliseconds);
}

void CBDiscWatcher::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool CBDiscWatcher::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void CBDiscWatcher::poll()
{
    const QStringList now = m_probe ? m_probe() : QStringList();
    if (!m_known) {
        m_known = now;
        return;
    }
    const QStringList before = std::exchange(*m_known, now);
    // Told after the list is updated: a notice may eject or read the drives again.
    for (const QString& device : before)
        if (!now.contains(device) && m_unmounted)
            m_unmounted(device);
    for (const QString& device : now)
        if (!before.contains(device) && m_mounted)
            m_mounted(device);
}

QStringList CBDiscWatcher::mountedMedia()
{
    const QStringList now = m_probe ? m_probe() : QStringList();
    if (!m_known)
        m_known = now;
    else
        for (const QString& device : now)
            if (!m_known->contains(device))
                m_known->append(device);
    return now;
}

QString CBDiscWatcher::lastMountedMedium()
{
    const QStringList media = mountedMedia();
    return media.isEmpty() ? QString() : media.constLast();
}

bool CBDiscWatcher::eject(const QString& device)
{
    if (device.isEmpty() || !m_ejector)
        return false;
    const bool ejected = m_ejector(device);
    if (!ejected)
        CBDebugLog(QStringLiteral("Could not eject %1").arg(device));
    return ejected;
}

QStringList CBDiscWatcher::drivesWithDisc()
{
    CBSilenceLibcdio();
    QStringList found;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices)
        return found;
    for (char** device = devices; *device; ++device) {
        const std::unique_ptr<CdIo_t, DriveCloser> cdio(cdio_open(*device, DRIVER_DEVICE));
        if (driveHoldsDisc(cdio.get()))
            found.append(QFile::decodeName(*device));
    }
    cdio_free_device_list(devices);
    return found;
}

bool CBDiscWatcher::ejectDrive(const QString& device)
{
    CBSilenceLibcdio();
    const QByteArray path = QFile::encodeName(device);
    return cdio_eject_media_drive(path.constData()) == DRIVER_OP_SUCCESS;
}
