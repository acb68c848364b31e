#pragma once

// What the phone export engine (CBMobileExport) asks of its window: the user's choices, read once
// on the main thread when an export starts, the cancel flag (any thread), and where progress and
// the end go (always called on the main thread).

#include "store/CBManagedObjectID.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CBMobileDevice;
class CBPersistentStoreCoordinator;

class CBMobileExportChoices
{
public:
    virtual ~CBMobileExportChoices() = default;

    // ---- Read on the main thread when the export starts ----
    // Albums to insert and to update, in the window's order.
    virtual QList<CBManagedObjectID> inserts() const = 0;
    virtual QList<CBManagedObjectID> updates() const = 0;
    // Unique IDs of the rows to remove from the phone.
    virtual QList<qint64> deletes() const = 0;
    // 0 replace, 1 update.
    virtual int selectedReplaceUpdateRadio() const = 0;
    // 0 device, 1 file.
    virtual int selectedDeviceFileRadio() const = 0;
    // The phone chosen in the device list; null for a file export or when none is chosen. The
    // window keeps it alive until the export has ended.
    virtual CBMobileDevice* mobileDevice() const = 0;
    // The folder a file export saves "tavmusicdata.zip" into.
    virtual QString exportZipFileDirectory() const = 0;
    // The collection's store: each album is read in a context of its own on it.
    virtual std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const = 0;
    // The collection's name as the phone shows it (the collection file's name).
    virtual QString collectionName() const = 0;

    // ---- Any thread ----
    virtual bool shouldCancel() const = 0;

    // ---- Main thread ----
    // Any part may be missing: a missing message keeps the one shown, and so on.
    virtual void updateProgress(const std::optional<QString>& message, std::optional<bool> isIndeterminate,
                                std::optional<double> progress) = 0;
    // After the phone answered "ok" to an update (`update` true, the change list) or a replace
    // export (the inserted albums): record it for that phone, and keep the collection's path
    // under "previousDatabasePathName". Never called for a file export or a failed transfer.
    virtual void recordExport(bool update) = 0;
    // Once per started export: the archive is in place or sent (`error` empty), or the export was
    // cancelled, or it failed with `error` saying what failed; the window ends its progress sheet
    // and shows the error.
    virtual void mobileExportDidEnd(bool cancelled, const QString& error) = 0;
};
