#pragma once

// One export run of a streamed export engine (the XML and the text export): on a thread of its
// own it writes the head, then one record after another from a context on the store (where the
// engine reads ahead in stretches, the next stretch is read into a second context on another
// thread meanwhile), then the tail; progress and the end hop to the
// main thread. The file is put in place only when the whole run was written; a cancel, a write
// error or destroying the run abandons it, leaving the earlier file at the path as it was.
// Destroying the run stops it and waits for its thread.

#include "store/CBManagedObjectID.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CBManagedObjectContext;
class CBPersistentStoreCoordinator;
class CBStreamedFile;

class CBExportRun
{
public:
    // The name of a run's thread, as the system lists it.
    static constexpr const char* kThreadName = "cb-export";

    struct Settings
    {
        // Progress texts read "<progressTitle>: n/m"; the log names the run by `logTitle`.
        QString progressTitle;
        QString logTitle;
        // Shows "0/0" as soon as the thread starts.
        bool announceStart = false;
        // The engine's hook for tests, read before each record with the number written so far.
        const std::function<void(int)>* operationHook = nullptr;
    };

    struct Job
    {
        // The writer, and how a text goes into it.
        std::shared_ptr<CBStreamedFile> file;
        std::function<void(const QString&)> write;
        QString head;
        QList<CBManagedObjectID> records;
        std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
        // Exports one record in the run's context, handing its text to recordDone().
        std::function<void(const CBManagedObjectID&, CBManagedObjectContext*)> exportRecord;
        // Reads a stretch of records into a context before the first of them is exported, on a
        // thread of its own while the stretch before is exported from the other context; a
        // context is emptied before its next stretch is read. Without it the records go one at a
        // time, each from an emptied context.
        std::function<void(const QList<CBManagedObjectID>&, CBManagedObjectContext*)> readAhead;
        qsizetype recordsPerRead = 1;
        // Written only when not cancelled.
        QString tail;
    };

    // `controller` is the engine's (either kind): its cancel is asked on any thread, its progress
    // and `ended` (once per started run) are called on the main thread.
    template <class Controller>
    CBExportRun(Settings settings, Controller* controller, void (Controller::*ended)(bool, const QString&))
        : m_settings(std::move(settings))
        , m_controllerCancels([controller] { return controller && controller->shouldCancel(); })
        , m_progress([controller](double percent, const QString& message) {
            if (controller)
                controller->setProgress(percent, message);
        })
        , m_ended([controller, ended](bool cancelled, const QString& error) {
            if (controller)
                (controller->*ended)(cancelled, error);
        })
    {
        logQueue();
    }
    ~CBExportRun();
    CBExportRun(const CBExportRun&) = delete;
    CBExportRun& operator=(const CBExportRun&) = delete;

    // Main thread. False while a run goes on; else clears the counts of the last one.
    bool prepare();
    // Main thread, after prepare().
    void start(Job job);

    bool isRunning() const { return m_isRunning; }
    int operationsScheduled() const { return m_operationsScheduled; }
    int operationsCompleted() const { return m_operationsCompleted; }

    // On the run's thread.
    bool shouldCancel() const;
    void recordDone(const QString& text);

private:
    static void logQueue();
    void backgroundExport(Job job);
    void write(const QString& text);
    // Main thread: joins the finished thread and tells the engine.
    void exportDidEnd(bool cancelled, const QString& error);

    const Settings m_settings;
    const std::function<bool()> m_controllerCancels;
    const std::function<void(double percent, const QString& message)> m_progress;
    const std::function<void(bool cancelled, const QString& error)> m_ended;
    std::shared_ptr<CBStreamedFile> m_file;
    std::function<void(const QString&)> m_write;
    // Writes never interleave, and the writer is not released under one.
    std::mutex m_writing;
    std::atomic<int> m_operationsScheduled{0};
    std::atomic<int> m_operationsCompleted{0};
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    // Calls queued for the main thread find it false once the run is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
