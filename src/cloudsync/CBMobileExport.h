#pragma once

// The phone export engine: writes the export files into the work folder "synch" of the support
// folder (the pick lists in "lookupdata.xml", the chosen albums and removals in "collection1.xml"
// onward, a new file once one reaches 1,000,000 bytes, two JPEG thumbnails per album with a
// cover), zips the folder into "synch.zip" and moves it into the chosen folder as
// "tavmusicdata.zip" or sends it to the chosen phone, which is then recorded.
//
// The pick lists are written on a thread of their own, the albums on a pool as wide as the
// processor count; completions, the files, the next section, the archive and the delivery run
// under one lock on the thread of the operation that finished last. Progress and the end reach
// the choices object on the main thread. The work folder is made fresh for each export: a
// "synch" that is a link, or a link inside it, is removed without being followed.

#include "cloudsync/CBXMLExportOperation.h"
#include "store/CBManagedObjectID.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CBManagedObjectContext;
class CBMobileDevice;
class CBMobileExportChoices;
class CBPersistentStoreCoordinator;
class CBXMLWriter;
class QThread;
class QThreadPool;

class CBMobileExport : public CBXMLExportOperationDelegate
{
public:
    // A split happens once a collection file holds this many bytes (a decimal megabyte).
    static constexpr qint64 kMaximumFileSize = 1000000;
    // The most albums one pool operation reads together.
    static constexpr qsizetype kAlbumsPerOperation = 64;

    explicit CBMobileExport(CBMobileExportChoices* parentController);
    // Cancels a running export and waits for its threads; nothing is reported then.
    ~CBMobileExport() override;
    CBMobileExport(const CBMobileExport&) = delete;
    CBMobileExport& operator=(const CBMobileExport&) = delete;

    CBMobileExportChoices* parentController() const { return m_parentController; }

    // Main thread: reads the choices and starts; returns at once. False when nothing was started
    // (an export still running, or no support folder).
    bool startExport();
    bool isRunning() const { return m_running; }

    // Any thread.
    bool shouldCancel() const override;
    // On an operation's thread.
    void itemExportDone(const QString& text) override;
    void itemHasCover() override;
    CBManagedObjectContext* contextForCurrentThread() override;

    // Folders and files, in the support folder.
    static QString syncFolderPath();
    static QString archivePath();
    // Where a file export saves the archive in `folder`: "tavmusicdata.zip" there.
    static QString savedArchivePath(const QString& folder);

    // The zip program; "/usr/bin/zip" unless a test puts a script in its place (empty resets).
    static void setZipProgramForTesting(const QString& program);
    static QString zipProgram();

    // Figures of the last export, for tests and the bench.
    int fileCount() const;
    int totalZipFiles() const;
    int processedZipFiles() const;
    int coverCount() const;
    int maxThreadCount() const;
    void setMaxThreadCount(int count);

private:
    struct Choices;
    enum class Section { None, Inserts, Updates, Deletes };

    // Steps; those after the pick lists run under m_lock.
    void exportLookupItems();
    QString metaXML(bool forLookup) const;
    static QString statesXML();
    bool writeLookupItems(CBXMLWriter& writer);
    void exportCollectibles();
    bool nextFile();
    bool finishFile();
    void finalizeExport();
    bool zipWorkFolder(QString* error);
    bool deliverToFolder(QString* error);
    bool deliverToDevice(QString* error);
    Section currentSection() const;
    QString sectionOpening() const;
    QString sectionClosing() const;
    void cleanUpFiles();
    // Stops the export once: reports the end on the main thread.
    void endExport(bool cancelled, const QString& error);
    bool cancelled(const char* logText);
    void reportProgress(const std::optional<QString>& message, std::optional<bool> isIndeterminate,
                        std::optional<double> progress);

    CBMobileExportChoices* const m_parentController;
    std::unique_ptr<Choices> m_choices;
    std::unique_ptr<QThreadPool> m_operationQueue;
    // One context per pool thread: opening one per album doubled an album's cost. Dropped only
    // while the pool is idle.
    std::mutex m_contextsLock;
    QHash<QThread*, std::shared_ptr<CBManagedObjectContext>> m_contexts;

    // Guarded by m_lock once the pick lists are written.
    std::recursive_mutex m_lock;
    bool m_inInserts = false;
    bool m_inUpdates = false;
    bool m_inDeletes = false;
    int m_operationsScheduled = 0;
    int m_operationsCompleted = 0;
    std::unique_ptr<CBXMLWriter> m_xmlWriter;
    std::atomic<int> m_fileCount{0};
    std::atomic<int> m_totalZipFiles{0};
    std::atomic<int> m_processedZipFiles{0};
    std::atomic<int> m_coverCount{0};

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_lookupThread;
    // Calls queued for the main thread find it false once the engine is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
