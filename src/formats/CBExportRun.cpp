#include "formats/CBExportRun.h"

#include "formats/CBStreamedFile.h"
#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBObject.h"
#include "store/CBManagedObjectContext.h"

#include <pthread.h>

#include <algorithm>
#include <future>

void CBExportRun::logQueue()
{
    CBDebugLog(QStringLiteral("Init operation queue with %1 threads").arg(1));
}

CBExportRun::~CBExportRun()
{
    *m_alive = false;
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    // Released unfinished: the earlier file stays.
    m_write = nullptr;
    m_file.reset();
}

bool CBExportRun::prepare()
{
    CBAssertIsMainThread();
    if (m_isRunning)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_operationsScheduled = 0;
    m_operationsCompleted = 0;
    m_write = nullptr;
    m_file.reset();
    return true;
}

void CBExportRun::start(Job job)
{
    CBAssertIsMainThread();
    m_file = std::move(job.file);
    m_write = std::move(job.write);
    m_isRunning = true;
    m_stopping = false;
    m_thread = std::thread([this, job = std::move(job)]() mutable { backgroundExport(std::move(job)); });
    // Named, so that a thread left behind is told apart from the process's others.
    pthread_setname_np(m_thread.native_handle(), kThreadName);
}

bool CBExportRun::shouldCancel() const
{
    if (m_stopping)
        return true;
    return m_controllerCancels && m_controllerCancels();
}

void CBExportRun::write(const QString& text)
{
    const std::lock_guard lock(m_writing);
    if (m_file && m_write && !text.isEmpty())
        m_write(text);
}

void CBExportRun::recordDone(const QString& text)
{
    const std::lock_guard lock(m_writing);
    const int completed = ++m_operationsCompleted;
    const int scheduled = m_operationsScheduled;
    if (m_file && m_write && !text.isEmpty())
        m_write(text);
    const double percent = scheduled > 0 ? double(completed) / double(scheduled) * 100.0 : 100.0;
    const QString message = QStringLiteral("%1: %2/%3").arg(m_settings.progressTitle).arg(completed).arg(scheduled);
    CBPerformOnMainThread([alive = m_alive, progress = m_progress, percent, message] {
        if (*alive && progress)
            progress(percent, message);
    });
}

void CBExportRun::backgroundExport(Job job)
{
    QString error;
    bool cancelled = false;
    if (m_settings.announceStart) {
        const QString message = QStringLiteral("%1: %2/%3").arg(m_settings.progressTitle).arg(0).arg(0);
        CBPerformOnMainThread([alive = m_alive, progress = m_progress, message] {
            if (*alive && progress)
                progress(0.0, message);
        });
    }
    try {
        write(job.head);
        // The whole count before the first record, as the progress needs.
        m_operationsScheduled = int(job.records.size());
        // Contexts kept for the run, emptied after each stretch of records: opening one per
        // record (a connection, its schema and its statements) cost about as much as reading the
        // record. With a read-ahead, two take turns: the next stretch is read into one on a thread
        // of its own while the records of this one are exported from the other. Each context is
        // used by one thread at a time, handed over when the read has ended.
        CBManagedObjectContext contexts[2] = {CBManagedObjectContext(job.coordinator),
                                              CBManagedObjectContext(job.coordinator)};
        const qsizetype stretch = job.readAhead ? std::max<qsizetype>(1, job.recordsPerRead) : 1;
        // Without a read-ahead the first context serves every record; the second is never opened.
        const auto contextFor = [&job, &contexts, stretch](qsizetype first) -> CBManagedObjectContext& {
            return contexts[job.readAhead ? (first / stretch) % 2 : 0];
        };
        // The reading thread also empties its context of the stretch before last, so the
        // exporting thread does not wait for that.
        const auto readStretch = [this, &job, &contextFor, stretch](qsizetype first) {
            CBManagedObjectContext& context = contextFor(first);
            context.reset();
            if (!shouldCancel())
                job.readAhead(job.records.mid(first, stretch), &context);
        };
        // Declared after the contexts: leaving the block waits for a read still going on before
        // its context goes.
        std::future<void> nextRead;
        if (job.readAhead && !job.records.isEmpty())
            nextRead = std::async(std::launch::async, readStretch, 0);
        bool stopped = false;
        for (qsizetype first = 0; first < job.records.size() && !stopped; first += stretch) {
            const QList<CBManagedObjectID> records = job.records.mid(first, stretch);
            CBManagedObjectContext& context = contextFor(first);
            if (nextRead.valid())
                nextRead.get();
            if (job.readAhead && first + stretch < job.records.size() && !shouldCancel())
                nextRead = std::async(std::launch::async, readStretch, first + stretch);
            for (const CBManagedObjectID& record : records) {
                if (shouldCancel()) {
                    stopped = true;
                    break;
                }
                {
                    // A full disk ends the export at once: the rest could not be written anyway.
                    const std::lock_guard lock(m_writing);
                    if (!m_file || m_file->hasFailed()) {
                        stopped = true;
                        break;
                    }
                }
                if (m_settings.operationHook && *m_settings.operationHook)
                    (*m_settings.operationHook)(m_operationsCompleted);
                job.exportRecord(record, &context);
            }
            // Nothing read for these records stays in memory, or in the context's cache, for the
            // next: emptied here, or by the read of the stretch after next.
            if (!job.readAhead)
                context.reset();
        }
        cancelled = shouldCancel();
        if (!cancelled)
            write(job.tail);
    } catch (const CBException& exception) {
        error = exception.reason().isEmpty() ? exception.name() : exception.reason();
        CBDebugLog(QStringLiteral("%1 stopped: %2").arg(m_settings.logTitle, error));
    } catch (const std::exception& exception) {
        error = QString::fromLocal8Bit(exception.what());
        CBDebugLog(QStringLiteral("%1 stopped: %2").arg(m_settings.logTitle, error));
    }
    {
        const std::lock_guard lock(m_writing);
        if (m_file) {
            if (cancelled || !error.isEmpty())
                m_file->abandon();
            else if (!m_file->finish(&error) && error.isEmpty())
                error = QStringLiteral("The file could not be written.");
            m_write = nullptr;
            m_file.reset();
        }
    }
    CBPerformOnMainThread([this, alive = m_alive, cancelled, error] {
        if (*alive)
            exportDidEnd(cancelled, error);
    });
}

void CBExportRun::exportDidEnd(bool cancelled, const QString& error)
{
    // The thread's last act was queueing this call.
    if (m_thread.joinable())
        m_thread.join();
    m_isRunning = false;
    if (m_ended)
        m_ended(cancelled && error.isEmpty(), error);
}
