#pragma once

// The XML collection export: the file through CBXMLWriter (a temporary beside the target, put in
// place only when every album and the closing tags were written), the frame and then one album
// after another (read in runs, CBAlbumRun) on a thread of its own, progress and the end told to
// the controller on the main thread. Cancel, a write error (a full disk) or destroying the engine
// leaves the earlier file at the path as it was. Destroying the engine stops the export and waits
// for its thread.

#include "formats/CBExportRun.h"
#include "formats/CBFullXMLExportOperation.h"
#include "store/CBManagedObjectID.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class CBPersistentStoreCoordinator;

// What the engine asks of its window.
class CBXMLExportController
{
public:
    virtual ~CBXMLExportController() = default;
    // Main thread.
    virtual QString exportFileName() const = 0;
    virtual QList<CBManagedObjectID> collectiblesToExport() = 0;
    virtual std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const = 0;
    // Any thread.
    virtual bool shouldCancel() const = 0;
    // Main thread: a percentage (0 to 100) and a message, none to keep the one shown.
    virtual void setProgress(double percent, const QString& message) = 0;
    // Main thread, once per started export: the file is in place, or was cancelled, or failed
    // with `error` (the earlier file intact then).
    virtual void xmlExportDidEnd(bool cancelled, const QString& error) = 0;
};

class CBXMLExport : public CBFullXMLExportOperationDelegate
{
public:
    explicit CBXMLExport(CBXMLExportController* parentController);
    ~CBXMLExport() override;
    CBXMLExport(const CBXMLExport&) = delete;
    CBXMLExport& operator=(const CBXMLExport&) = delete;

    CBXMLExportController* parentController() const { return m_parentController; }

    // Main thread. False when nothing was started (no file name, or an export still running).
    bool startExport();
    bool isRunning() const { return m_run.isRunning(); }

    int operationsScheduled() const { return m_run.operationsScheduled(); }
    int operationsCompleted() const { return m_run.operationsCompleted(); }

    // The creation time written in the root tag; the current time when not set (tests fix it).
    void setCreationDateForTesting(const QDateTime& time) { m_creationDate = time; }
    // Runs on the export's thread before each album with the number written so far; the
    // screenshots hold an export half-way with it. Set it before an export starts.
    static void setOperationHookForTesting(std::function<void(int completed)> hook);

    // On the export's thread.
    void itemExportDone(const QString& text) override;
    bool shouldCancel() const override;

private:
    static inline std::function<void(int)> s_operationHook;

    CBXMLExportController* const m_parentController;
    QDateTime m_creationDate;
    // Last, so it is stopped and joined before the rest of the engine goes.
    CBExportRun m_run;
};
