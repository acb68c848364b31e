/*
 * Keeps what is known about one phone, derives its texts and image resolution from that, remembers
 * what was last exported to it, and runs the transfer. The browser's findings sit behind one mutex
 * and leave through getters that return copies; the derived methods call those getters instead of
 * locking themselves. The export record is read from the preferences under a key made from the
 * host name, then replaced or updated, and written on the main thread. A transfer object exists
 * from a successful connect until disconnect, and uploads and commands need it.
 */
#include "cloudsync/CBMobileDevice.h"

#include "cloudsync/CBMobileTransfer.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBProduct.h"
#include "platform/CBMainThread.h"
#include "platform/CBSystemLog.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

struct ModelRecord
{
    const char* model;
    const char* displayName;
    int resolution;
};

// Words are matched exactly, including case: "iphone4" is found, "iPhone4" is not. The two Android
// entries share a display name and differ only in resolution.
const ModelRecord kModels[] = {
    {"iphone", "iPhone", CBMobileDevice::LowResolution},
    {"iphone4", "iPhone 4", CBMobileDevice::HighResolution},
    {"ipodtouch", "iPod Touch", CBMobileDevice::LowResolution},
    {"ipodtouch4g", "iPod Touch 4G", CBMobileDevice::HighResolution},
    {"ipad", "iPad", CBMobileDevice::HighResolution},
    {"androidlores", "Android", CBMobileDevice::LowResolution},
    {"androidhires", "Android", CBMobileDevice::HighResolution},
};

// The result points into the static table and is null for an unknown word; each caller picks its
// own fallback.
const ModelRecord* modelRecord(const QString& model)
{
    for (const ModelRecord& record : kModels)
        if (model == QLatin1String(record.model))
            return &record;
    return nullptr;
}

// "name.local." → "name": the path extension taken off twice.
QString withoutExtension(const QString& host)
{
    // A host without a dot comes back unchanged, so "phone.local" also ends as "phone" after two
    // calls: the second finds nothing to cut.
    const qsizetype dot = host.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.left(dot);
}

} // namespace

CB_REGISTER_CLASS(CBMobileDevice, CBObject)
{
    using T = CBMobileDevice;
    cls.addKey(QStringLiteral("name"), &T::name);
    cls.addKey(QStringLiteral("hostName"), &T::hostName);
    cls.addKey(QStringLiteral("displayName"), &T::displayName);
    cls.addKey(QStringLiteral("type"), &T::type);
    cls.addKey(QStringLiteral("isValid"), &T::isValid);
    cls.addKey(QStringLiteral("imageResolution"), &T::imageResolution);
    cls.addKey(QStringLiteral("idString"), &T::idString);
    cls.addKey(QStringLiteral("lastExportDate"), &T::lastExportDate);
    cls.addKey(QStringLiteral("isUploading"), &T::isUploading);
}

CBMobileDevice::CBMobileDevice() = default;
CBMobileDevice::CBMobileDevice(const QString& name) : m_name(name) {}

// Defined here because destroying the unique_ptr member needs the complete CBMobileTransfer, which
// the header only declares.
CBMobileDevice::~CBMobileDevice()
{
    if (m_transfer && m_transfer->isConnected())
        CBDebugLog(QStringLiteral("Phone connection still open when the device went away"));
}

QString CBMobileDevice::deviceDisplayName(const QString& model)
{
    const ModelRecord* record = modelRecord(model);
    return record ? QString::fromLatin1(record->displayName) : QStringLiteral("Unknown device");
}

int CBMobileDevice::imageResolutionForModel(const QString& model)
{
    const ModelRecord* record = modelRecord(model);
    return record ? record->resolution : HighResolution;
}

QString CBMobileDevice::name() const
{
    // The returned copy is made before the lock is released, so the caller's text is unaffected by
    // later writes. The other locking getters work the same way.
    QMutexLocker lock(&m_mutex);
    return m_name;
}

QString CBMobileDevice::hostName() const
{
    QMutexLocker lock(&m_mutex);
    return m_hostName;
}

QString CBMobileDevice::address() const
{
    QMutexLocker lock(&m_mutex);
    return m_address;
}

quint16 CBMobileDevice::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

bool CBMobileDevice::isResolved() const
{
    QMutexLocker lock(&m_mutex);
    return m_resolved;
}

void CBMobileDevice::setResolved(const QString& hostName, const QString& address, quint16 port)
{
    // The four fields change under one lock. Nothing in this class sets m_resolved back to false.
    QMutexLocker lock(&m_mutex);
    m_hostName = hostName;
    m_address = address;
    m_port = port;
    m_resolved = true;
}

std::optional<CBTXTRecord> CBMobileDevice::txtRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_txtRecord;
}

void CBMobileDevice::setTxtRecord(const std::optional<CBTXTRecord>& record)
{
    QMutexLocker lock(&m_mutex);
    // No record at all means nothing has been received yet, which displayName() tells apart from a
    // record without a "device" key.
    m_txtRecord = record;
}

QString CBMobileDevice::applicationType() const
{
    QMutexLocker lock(&m_mutex);
    return m_applicationType;
}

void CBMobileDevice::setApplicationType(const QString& type)
{
    QMutexLocker lock(&m_mutex);
    m_applicationType = type;
}

QString CBMobileDevice::displayName() const
{
    // Each getter takes the mutex itself. QMutex is not recursive by default, so calling them with
    // m_mutex held would deadlock.
    const QString serviceName = name();
    const std::optional<CBTXTRecord> record = txtRecord();
    if (serviceName.isEmpty() || !record)
        return QStringLiteral("Getting information...");
    if (!record->contains(QStringLiteral("device")))
        return QStringLiteral("TXT Record error");
    const QString model = QString::fromUtf8(record->value(QStringLiteral("device")));
    // Service "Music", model "iphone4" and host "phone.local." give "Music on iPhone 4: phone".
    return serviceName + QStringLiteral(" on ") + deviceDisplayName(model) + QStringLiteral(": ")
           + withoutExtension(withoutExtension(hostName()));
}

QString CBMobileDevice::type() const
{
    const std::optional<CBTXTRecord> record = txtRecord();
    if (!record || !record->contains(QStringLiteral("type")))
        return {};
    return QString::fromUtf8(record->value(QStringLiteral("type")));
}

bool CBMobileDevice::isValid() const
{
    const QString wanted = applicationType();
    // The empty check matters because a null QString equals an empty one: without it, a phone with
    // no type would count as valid while no kind is set.
    return !wanted.isEmpty() && type() == wanted;
}

int CBMobileDevice::imageResolution() const
{
    const std::optional<CBTXTRecord> record = txtRecord();
    if (!record || !record->contains(QStringLiteral("device"))) {
        CBDebugLog(QStringLiteral("!!! Device does not have resolution information, defaulting to high res."));
        return HighResolution;
    }
    return imageResolutionForModel(QString::fromUtf8(record->value(QStringLiteral("device"))));
}

// ---- Saved record ----

QString CBMobileDevice::idString() const
{
    // The key follows the host name, so it identifies a phone only after setResolved(); before
    // that it is the bare "EXPORT_".
    return QStringLiteral("EXPORT_%1").arg(hostName());
}

QByteArray CBMobileDevice::lastExportInfo() const
{
    const CBProduct* product = CBProduct::current();
    // Without a current product the data is empty, and the readers below fall back to an invalid
    // date or an empty list when no record can be made from it.
    return product ? product->preferenceForKey(idString()).toByteArray() : QByteArray();
}

QDateTime CBMobileDevice::lastExportDate() const
{
    const std::unique_ptr<CBSavedMobileDevice> record = CBSavedMobileDevice::fromArchivedData(lastExportInfo());
    return record ? record->lastExportDate() : QDateTime();
}

CBSyncRows CBMobileDevice::lastSyncArray() const
{
    const std::unique_ptr<CBSavedMobileDevice> record = CBSavedMobileDevice::fromArchivedData(lastExportInfo());
    return record ? record->syncArray() : CBSyncRows();
}

namespace {

void storeRecord(const CBSavedMobileDevice& record)
{
    // Archive and key are made on the calling thread and captured by value, so the block run on
    // the main thread touches neither the record nor the device.
    const QByteArray data = record.archivedData();
    const QString key = record.idString();
    // The collection's preferences belong to the main thread.
    CBPerformOnMainThread(
        [data, key] {
            if (CBProduct* product = CBProduct::current())
                product->setPreference(data, key);
            else
                CBDebugLog(QStringLiteral("No product: the phone's export record is not stored"));
        },
        true);
}

} // namespace

void CBMobileDevice::recordReplaceExport(const QList<const CBCollectible*>& albums)
{
    CBDebugLog(QStringLiteral("Overwrite last"));
    CBSavedMobileDevice record;
    // Needed before storing, since storeRecord() takes the preference key from the record and not
    // from the device.
    record.setIdString(idString());
    record.setLastExportDate(QDateTime::currentDateTime());
    CBSyncRows rows;
    // An album that yields no row is left out of the record.
    for (const CBCollectible* album : albums)
        if (CBSyncRow row = CBMobileChanges::rowForAlbum(album))
            rows.append(row);
    record.setSyncArray(rows);
    storeRecord(record);
}

bool CBMobileDevice::recordUpdateExport(const CBSyncRows& changes)
{
    std::unique_ptr<CBSavedMobileDevice> record = CBSavedMobileDevice::fromArchivedData(lastExportInfo());
    if (!record) {
        CBDebugLog(QStringLiteral("Error!"));
        return false;
    }
    CBDebugLog(QStringLiteral("Recording changes"));
    record->setLastExportDate(QDateTime::currentDateTime());
    // The new rows are worked out from the change list and the rows saved last time, then replace
    // those. An update therefore needs an earlier record, while a replace export starts from
    // nothing.
    record->setSyncArray(CBMobileChanges::rowsAfterUpdate(changes, record->syncArray()));
    storeRecord(*record);
    return true;
}

// ---- Transfer ----

bool CBMobileDevice::connect()
{
    // Any transfer left from an earlier connect is destroyed here. Both failure paths reset the
    // new one, so a non-null m_transfer afterwards means the connection was made.
    m_transfer = std::make_unique<CBMobileTransfer>();
    m_transfer->setTimeoutMs(m_timeoutMs);
    // The resolved address is preferred; the host name is used only when the address is empty.
    const QString host = address().isEmpty() ? hostName() : address();
    if (!isResolved() || host.isEmpty()) {
        CBSystemLog(QStringLiteral("%1: could not get streams").arg(QLatin1String(Q_FUNC_INFO)));
        m_lastError = QStringLiteral("The phone \"%1\" has no address yet.").arg(name());
        m_transfer.reset();
        return false;
    }
    if (!m_transfer->connectToPhone(host, port())) {
        // The error text has to be copied before the reset destroys the object that holds it.
        m_lastError = m_transfer->error();
        m_transfer.reset();
        return false;
    }
    CBSystemLog(QStringLiteral("Greeting: %1").arg(m_transfer->greeting()));
    m_lastError.clear();
    return true;
}

void CBMobileDevice::disconnect()
{
    // Does nothing when there is no connection, and leaves the last error readable.
    if (m_transfer)
        m_transfer->disconnect();
    m_transfer.reset();
}

bool CBMobileDevice::uploadData(const QString& archivePath)
{
    if (!m_transfer) {
        m_lastError = QStringLiteral("Not connected to the phone.");
        return false;
    }
    CBMobileTransfer::Hooks hooks;
    // The flag is atomic, so isUploading() can be asked from another thread while the transfer
    // runs.
    hooks.uploading = [this](bool on) { m_uploading = on; };
    // The hooks capture this local pointer, so a setDelegate() call during the upload does not
    // affect them; the delegate must outlive the upload. With no delegate, the cancel and progress
    // hooks stay unset.
    if (CBMobileDeviceUploadDelegate* delegate = m_delegate) {
        hooks.shouldCancel = [delegate] { return delegate->shouldCancel(); };
        hooks.progress = [delegate](double progress, const QString& message) { delegate->setProgress(progress, message); };
    }
    const bool ok = m_transfer->uploadData(archivePath, hooks);
    // Success clears an older error. The transfer is kept either way, so the caller still has to
    // disconnect.
    m_lastError = ok ? QString() : m_transfer->error();
    return ok;
}

bool CBMobileDevice::sendCommand(const QString& text)
{
    // False without a connection; unlike uploadData(), this does not set the last error.
    return m_transfer && m_transfer->sendCommand(text);
}

QString CBMobileDevice::readReply()
{
    return m_transfer ? m_transfer->readReply() : QString();
}

QString CBMobileDevice::serviceType()
{
    // The reply is read only after the command was sent. An empty text can therefore mean no
    // connection, a failed send or an empty reply.
    return sendCommand(QStringLiteral("type")) ? readReply() : QString();
}

QString CBMobileDevice::serviceVersion()
{
    return sendCommand(QStringLiteral("version")) ? readReply() : QString();
}

bool CBMobileDevice::isUploading() const
{
    return m_uploading;
}

QString CBMobileDevice::lastError() const
{
    // Not covered by the mutex: read it on the transfer's thread, or once that thread has finished
    // with the device.
    return m_lastError;
}
