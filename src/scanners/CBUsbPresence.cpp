/*
 * Answers whether a USB device is plugged in by scanning through libudev at each question, so
 * there is no stored answer to go stale. A udev monitor, read through a socket notifier, gives
 * only the hint to ask again and does not say what changed. Without a monitor isPresent still
 * works, but the handler is not called.
 */
#include "scanners/CBUsbPresence.h"

#include "platform/CBSystemLog.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <libudev.h>

namespace {

class CBUdevUsbPresence final : public CBUsbPresence
{
public:
    // The numbers are kept as the sysfs attributes spell them, four lower-case hex digits, because
    // the match compares text: 90 becomes "5a" and then "005a".
    CBUdevUsbPresence(unsigned vendorID, unsigned productID)
        : m_vendor(QByteArray::number(vendorID, 16).rightJustified(4, '0')),
          m_product(QByteArray::number(productID, 16).rightJustified(4, '0'))
    {
        m_udev = udev_new();
        if (!m_udev) {
            CBSystemLog(QStringLiteral("Could not open udev: USB scanners count as absent"));
            return;
        }
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") == 0
            && udev_monitor_enable_receiving(m_monitor) == 0) {
            m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
            QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { drainEvents(); });
        } else {
            // Without the watch the presence is read once, as it is at creation.
            CBSystemLog(QStringLiteral("Could not create notification port (udev monitor)"));
        }
    }

    ~CBUdevUsbPresence() override
    {
        // The notifier watches the monitor's file descriptor, so it goes before the monitor that
        // closes it.
        delete m_notifier;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
    }

    bool isPresent() const override
    {
        if (!m_udev)
            return false;
        udev_enumerate* enumerate = udev_enumerate_new(m_udev);
        if (!enumerate)
            return false;
        udev_enumerate_add_match_subsystem(enumerate, "usb");
        udev_enumerate_add_match_sysattr(enumerate, "idVendor", m_vendor.constData());
        udev_enumerate_add_match_sysattr(enumerate, "idProduct", m_product.constData());
        // A negative scan result is a failure and counts as absent; an empty list has a null first
        // entry.
        const bool found = udev_enumerate_scan_devices(enumerate) >= 0 && udev_enumerate_get_list_entry(enumerate);
        udev_enumerate_unref(enumerate);
        return found;
    }

    void setChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

private:
    // Any USB device coming or going may be the reader; the receiver asks again.
    void drainEvents()
    {
        bool any = false;
        // Reads until the queue is empty, so a burst of events leads to one handler call. Each
        // received device is a reference that must be released.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            udev_device_unref(device);
            any = true;
        }
        if (any && m_handler)
            m_handler();
    }

    QByteArray m_vendor;
    QByteArray m_product;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_handler;
};

} // namespace

std::unique_ptr<CBUsbPresence> CBUsbPresence::makeUdevWatch(unsigned vendorID, unsigned productID)
{
    return std::make_unique<CBUdevUsbPresence>(vendorID, productID);
}
