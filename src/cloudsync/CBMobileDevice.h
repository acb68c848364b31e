#pragma once

// One phone running the phone application, as the service browser found it: its display name,
// image resolution and application kind from the TXT record, its saved export record in the
// collection's preferences, and the transfer of an export archive to it.

#include "cloudsync/CBSyncCollectible.h"
#include "platform/CBObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class CBMobileTransfer;

using CBTXTRecord = QMap<QString, QByteArray>;

// The transfer's delegate (the export window): asked whether to stop, told the progress. Both are
// called on the transfer's thread; the delegate hands updates to the main thread itself.
class CBMobileDeviceUploadDelegate
{
public:
    virtual ~CBMobileDeviceUploadDelegate() = default;
    virtual bool shouldCancel() = 0;
    virtual void setProgress(double progress, const QString& message) = 0;
};

class CBMobileDevice : public CBObject
{
    CB_OBJECT(CBMobileDevice)
public:
    enum ImageResolution { HighResolution = 0, LowResolution = 1 };

    CBMobileDevice();
    explicit CBMobileDevice(const QString& name);
    ~CBMobileDevice() override;

    // "iphone" → "iPhone" …; "Unknown device" for a word not in the table.
    static QString deviceDisplayName(const QString& model);
    // 1 (low) or 0 (high) for a model word; high for a word not in the table.
    static int imageResolutionForModel(const QString& model);

    // ---- What the browser learnt (main thread writes, any thread reads) ----
    QString name() const;
    QString hostName() const;
    // The address and port to connect to (resolved).
    QString address() const;
    quint16 port() const;
    bool isResolved() const;
    void setResolved(const QString& hostName, const QString& address, quint16 port);
    std::optional<CBTXTRecord> txtRecord() const;
    void setTxtRecord(const std::optional<CBTXTRecord>& record);

    // "Getting information...", "TXT Record error", or "<name> on <model>: <host>".
    QString displayName() const;
    // The TXT "type", or a null text without a record or key.
    QString type() const;
    // Whether type is the application kind the product asks for (the delegate's
    // txtRecordTypeString, "music"), which the browser hands on; false while none is set.
    bool isValid() const;
    QString applicationType() const;
    void setApplicationType(const QString& type);
    int imageResolution() const;

    // ---- Saved record (collection preferences, through CBProduct; written on the main thread) ----
    // "EXPORT_<host name>".
    QString idString() const;
    QByteArray lastExportInfo() const;
    // Invalid / empty when there is no readable record.
    QDateTime lastExportDate() const;
    CBSyncRows lastSyncArray() const;
    // After a successful replace export: a new record with a row per album, dated now.
    void recordReplaceExport(const QList<const CBCollectible*>& albums);
    // After a successful update export: the change list applied to the saved record; false (and
    // nothing stored) without a saved record.
    bool recordUpdateExport(const CBSyncRows& changes);

    // ---- Transfer (on the engine's worker thread; connect, upload and disconnect on one thread,
    // and disconnect before that thread ends: the connection belongs to it) ----
    CBMobileDeviceUploadDelegate* delegate() const { return m_delegate; }
    void setDelegate(CBMobileDeviceUploadDelegate* delegate) { m_delegate = delegate; }
    // For tests; 30 s otherwise.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    bool connect();
    void disconnect();
    // True only when the phone answered "ok".
    bool uploadData(const QString& archivePath);
    bool sendCommand(const QString& text);
    QString readReply();
    QString serviceType();
    QString serviceVersion();
    bool isUploading() const;
    quint32 uploadOffset() const { return m_uploadOffset; }
    void setUploadOffset(quint32 offset) { m_uploadOffset = offset; }
    // Why the last connect or upload failed.
    QString lastError() const;

private:
    mutable QMutex m_mutex;
    QString m_name, m_hostName, m_address;
    quint16 m_port = 0;
    bool m_resolved = false;
    std::optional<CBTXTRecord> m_txtRecord;
    QString m_applicationType;
    CBMobileDeviceUploadDelegate* m_delegate = nullptr;
    quint32 m_uploadOffset = 0;
    std::atomic<bool> m_uploading{false};
    int m_timeoutMs = 30000;
    std::unique_ptr<CBMobileTransfer> m_transfer;
    QString m_lastError;
};
