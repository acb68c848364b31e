#pragma once

// The delimited-text export: one line per record (album, or track when the main window shows its
// track list) with the values of the export column set's columns, each between qualifiers and
// separated by the delimiter, after an optional header line of column titles. The preview is
// built on the main thread by the same formatting. An export writes through CBTxtExportWriter (a
// temporary beside the target, put in place only when every line was written) on a thread of its
// own, one record after another; progress and the end are told to the controller on the main
// thread. Cancel, a write error (a full disk) or destroying the engine leaves the earlier file at
// the path as it was. Destroying the engine stops the export and waits for its thread.

#include "formats/CBExportRun.h"
#include "formats/CBTxtFullExportOperation.h"
#include "foundation/CBMetadataTypes.h"
#include "store/CBManagedObjectID.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CBObject;
class CBPersistentStoreCoordinator;

// What the engine asks of its window.
class CBTxtExportController
{
public:
    virtual ~CBTxtExportController() = default;
    // Main thread.
    virtual QString exportFileName() const = 0;
    // The records in export order; for the preview (`preview` true) at most the first 25.
    virtual QList<CBObject*> collectiblesToExport(bool preview) = 0;
    // The column keys of the export column set, in order.
    virtual QStringList exportColumnKeys() const = 0;
    virtual std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const = 0;
    // Any thread.
    virtual bool shouldCancel() const = 0;
    // Main thread: a percentage (0 to 100) and a message, none to keep the one shown.
    virtual void setProgress(double percent, const QString& message) = 0;
    // Main thread, once per started export: the file is in place, or was cancelled, or failed
    // with `error` (the earlier file intact then).
    virtual void txtExportDidEnd(bool cancelled, const QString& error) = 0;
};

class CBTxtExport : public CBTxtFullExportOperationDelegate
{
public:
    // The preview's number of records.
    static constexpr int kPreviewCount = 25;

    explicit CBTxtExport(CBTxtExportController* parentController);
    ~CBTxtExport() override;
    CBTxtExport(const CBTxtExport&) = delete;
    CBTxtExport& operator=(const CBTxtExport&) = delete;

    CBTxtExportController* parentController() const { return m_parentController; }

    // ---- Settings (rows of the tables of CBTxtFormat) ----
    int delimiterType() const { return m_delimiterType; }
    void setDelimiterType(int row) { m_delimiterType = row; }
    int qualifierType() const { return m_qualifierType; }
    void setQualifierType(int row) { m_qualifierType = row; }
    int lineBreakReplacementType() const { return m_lineBreakReplacementType; }
    void setLineBreakReplacementType(int row) { m_lineBreakReplacementType = row; }
    bool includeFieldNames() const { return m_includeFieldNames; }
    void setIncludeFieldNames(bool include) { m_includeFieldNames = include; }
    QString delimiterString() const;
    QString qualifierString() const;
    QString lineBreakReplacementString() const;

    // ---- Formatting ----
    // Main thread, not while an export runs: takes the settings and the exported columns from
    // the column keys (those the registry has a record for, without "FolderCount") for the
    // formatting below. The preview and startExport do it with the controller's keys.
    void setExportColumnKeys(const QStringList& keys);
    const std::vector<_CBTableColumnMetadata>& exportColumns() const { return m_format.columns; }
    // The header line without its line feed.
    QString exportFieldNamesToText() const;
    // The record's line with its line feed. Any thread: reads only the record and the format.
    QString exportCollectibleToText(const CBObject* record) const;
    // Main thread: the header (when chosen) and the lines of the preview's records.
    QString getPreviewString();

    // ---- Export ----
    // Main thread. False when nothing was started (no file name, or an export still running).
    bool startExport();
    bool isRunning() const { return m_run.isRunning(); }
    int operationsScheduled() const { return m_run.operationsScheduled(); }
    int operationsCompleted() const { return m_run.operationsCompleted(); }
    // Runs on the export's thread before each record with the number written so far; tests and
    // the screenshots hold an export half-way with it. Set it before an export starts.
    static void setOperationHookForTesting(std::function<void(int completed)> hook);

    // On the export's thread.
    void itemExportDone(const QString& text) override;
    bool shouldCancel() const override;

private:
    static inline std::function<void(int)> s_operationHook;

    CBTxtExportController* const m_parentController;
    int m_delimiterType = 0;
    int m_qualifierType = 0;
    int m_lineBreakReplacementType = 0;
    bool m_includeFieldNames = true;
    struct Format
    {
        std::vector<_CBTableColumnMetadata> columns;
        QString delimiter;
        QString qualifier;
        QString lineBreakReplacement;
    };
    // Read by the export's thread; changed only on the main thread while no export runs.
    Format m_format;

    // Last, so it is stopped and joined before the format it reads goes.
    CBExportRun m_run;
};
