#include "cloudsync/TAVSyncService.h"

#include "platform/CBCancellableWait.h"
#include "platform/CBMainThread.h"
#include "platform/CBSystemLog.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Run and state-query threads not yet ended.
std::atomic<int> tavSyncThreadsUnderWay{0};

// Counted by the starter before the thread exists; the thread's last act is this.
struct TAVSyncThreadEnd
{
    TAVSyncThreadEnd() = default;
    ~TAVSyncThreadEnd() { --tavSyncThreadsUnderWay; }
    TAVSyncThreadEnd(const TAVSyncThreadEnd&) = delete;
    TAVSyncThreadEnd& operator=(const TAVSyncThreadEnd&) = delete;
};

// Releases the waiting run however the main thread's call ends (a delegate may throw).
struct TAVSyncFinishOnExit
{
    explicit TAVSyncFinishOnExit(std::shared_ptr<CBCancellableWait> wait) : wait(std::move(wait)) {}
    ~TAVSyncFinishOnExit() { wait->finish(); }
    TAVSyncFinishOnExit(const TAVSyncFinishOnExit&) = delete;
    TAVSyncFinishOnExit& operator=(const TAVSyncFinishOnExit&) = delete;
    std::shared_ptr<CBCancellableWait> wait;
};

} // namespace

// What the engine and its run share. The run's thread holds it, so an engine destroyed during a
// run leaves it behind: the run sees `detached` and ends without a word to anyone.
struct TAVSyncService::Run
{
    // Main thread only; null once the engine is gone.
    std::atomic<TAVSyncService*> engine{nullptr};
    std::atomic<TAVSyncServiceDelegate*> delegate{nullptr};
    std::atomic<bool> detached{false};

    std::atomic<bool> running{false};
    std::atomic<bool> canceled{false};
    std::atomic<bool> silent{false};
    std::atomic<int> updateCount{0};
    std::atomic<int> progress{0};
    std::atomic<int> maxProgress{0};

    mutable std::mutex mutex;
    TAVSyncResponse lastResponse;
    // Set by failRun: the run's outcome is that error, whatever later exchanges answer.
    bool failed = false;
    TAVSyncStateData lastState;

    // Held by a run's thread for its whole length: runs of one engine never overlap.
    std::mutex serial;

    TAVSyncResponse response() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lastResponse;
    }
    // Between runs there is no response.
    void clearResponse()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lastResponse = TAVSyncResponse();
        failed = false;
    }
    void setResponse(const TAVSyncResponse& response)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failed)
            lastResponse = response;
    }
    bool isError() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lastResponse.isError;
    }
    bool hasFailed() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return failed;
    }
    void setState(const TAVSyncStateData& state)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lastState = state;
    }
    TAVSyncStateData state() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lastState;
    }
};

using TAVSyncMainWork = std::function<void(TAVSyncService& engine, TAVSyncServiceDelegate& delegate)>;

// One run on its thread: the download, upload, delete and second download phases.
class TAVSyncRunner
{
public:
    TAVSyncRunner(std::shared_ptr<TAVSyncService::Run> run, const TAVSyncParameters& parameters)
        : m_run(std::move(run)), m_parameters(parameters)
    {
    }

    void operator()()
    {
        const std::lock_guard<std::mutex> serial(m_run->serial);
        try {
            phases();
        } catch (...) {
            CBLogCurrentException(QStringLiteral("The cloud sync run"), __FILE__, __LINE__);
            m_run->setResponse(TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("Sync failed")));
        }
        end();
    }

private:
    bool cancelled() const { return m_run->canceled.load() || m_run->detached.load(); }
    bool stopped() const { return cancelled() || m_run->isError(); }

    // Runs `work` on the main thread while the engine and its delegate are there, the run
    // waiting. False when the engine went first. `work` keeps what it answers in storage it
    // shares, never on this thread's stack: an engine destroyed during the call lets the run
    // go on before the call has returned.
    bool onMain(TAVSyncMainWork work) const
    {
        if (m_run->detached)
            return false;
        auto wait = std::make_shared<CBCancellableWait>();
        CBPerformOnMainThread([run = m_run, wait, work = std::move(work)] {
            const TAVSyncFinishOnExit finish(wait);
            TAVSyncService* engine = run->engine.load();
            TAVSyncServiceDelegate* delegate = run->delegate.load();
            if (engine && delegate)
                work(*engine, *delegate);
        });
        return wait->waitUnless(m_run->detached) && !m_run->detached;
    }

    // Progress goes out without waiting, with the figures as they are when it is shown.
    void reportProgress() const
    {
        if (m_run->detached)
            return;
        CBPerformOnMainThread([run = m_run] {
            TAVSyncServiceDelegate* delegate = run->delegate.load();
            if (run->engine.load() && delegate)
                delegate->syncServiceDidUpdateProgressWithMessage(QString(), run->progress.load(),
                                                                  run->maxProgress.load());
        });
    }

    // The local item is let go on the main thread, where it was made.
    static void releaseOnMain(TAVSyncableItemRef& item)
    {
        if (!item)
            return;
        CBPerformOnMainThread([held = std::move(item)]() mutable { held.reset(); });
        item.reset();
    }

    void exchange(const QString& request, QString& decoded, TAVSyncResponse& response) const
    {
        TAVSyncService::getResultXMLForQuery(request, m_parameters,
                                             [&](const QString& reply, const TAVSyncResponse& outcome) {
                                                 decoded = reply;
                                                 response = outcome;
                                             });
    }

    // Brackets the changes of one batch for the delegate; its end is told however the batch
    // ends, so what was applied is saved (or, without an engine, given up with the window).
    class Batch
    {
    public:
        explicit Batch(const TAVSyncRunner& runner) : m_runner(runner)
        {
            m_runner.onMain([](TAVSyncService&, TAVSyncServiceDelegate& delegate) { delegate.syncServiceWillApplyBatch(); });
        }
        ~Batch()
        {
            try {
                m_runner.onMain([](TAVSyncService&, TAVSyncServiceDelegate& delegate) { delegate.syncServiceDidApplyBatch(); });
            } catch (...) {
                CBLogCurrentException(QStringLiteral("The end of a cloud sync batch"), __FILE__, __LINE__);
            }
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        const TAVSyncRunner& m_runner;
    };

    QStringList askGUIDs(bool deleted) const
    {
        auto guids = std::make_shared<QStringList>();
        onMain([guids, deleted](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            *guids = deleted ? delegate.getDeletedGUIDs() : delegate.getDirtyGUIDs();
        });
        return *guids;
    }

    void phases()
    {
        getChanges(m_parameters);
        if (!stopped())
            upload();
        if (!stopped())
            deletes();
        // A save the delegate could not make ends the run with that error: no second download
        // may turn the outcome into a success.
        if (m_restartRecorded && !m_run->detached && !m_run->hasFailed()) {
            const TAVSyncResponse earlier = m_run->response();
            const bool complete = getChanges(m_parameters.withLastUpdateCount(m_restart));
            if (complete && !m_run->isError()) {
                onMain([](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
                    delegate.syncServicePendingPositionChanged(-1);
                });
                // The download went well, the upload or delete before it did not: the run
                // still ends with that error rather than as a success.
                if (earlier.isError)
                    m_run->setResponse(earlier);
            }
        }
    }

    void end()
    {
        auto wait = std::make_shared<CBCancellableWait>();
        auto told = std::make_shared<std::atomic<bool>>(false);
        if (!m_run->detached) {
            CBPerformOnMainThread([run = m_run, wait, told] {
                const TAVSyncFinishOnExit finish(wait);
                TAVSyncService* engine = run->engine.load();
                TAVSyncServiceDelegate* delegate = run->delegate.load();
                if (engine && delegate && !run->silent) {
                    const TAVSyncResponse response = run->response();
                    if (run->canceled)
                        delegate->syncServiceDidCancel(engine);
                    else if (response.isError)
                        delegate->syncServiceDidEncounterError(engine, response);
                    else
                        delegate->syncServiceDidSync(engine);
                }
                // Idle as soon as the end is told, so the main thread may start the next run
                // (which waits for this thread's last steps).
                run->clearResponse();
                run->running = false;
                *told = true;
            });
            wait->waitUnless(m_run->detached);
        }
        if (!*told) {
            // The engine went: nobody can start another run meanwhile.
            m_run->clearResponse();
            m_run->running = false;
        }
        CBSystemLog(QStringLiteral("Sync Done"));
    }

    // The download phase from P's position. True when it went to its end: no error, no cancel.
    bool getChanges(const TAVSyncParameters& parameters)
    {
        std::optional<TAVSyncStateData> state;
        TAVSyncResponse stateResponse;
        TAVSyncService::getSyncStateForParameters(
            parameters, true, [&](const std::optional<TAVSyncStateData>& answer, const TAVSyncResponse& response) {
                state = answer;
                stateResponse = response;
            });
        m_run->setResponse(stateResponse);
        m_run->setState(state.value_or(TAVSyncStateData()));
        if (stateResponse.isError || !state)
            return false;
        m_run->maxProgress += state->updates + state->deletes;
        // Before the test below, so that a second download with nothing to fetch leaves the
        // position it started from (the first phase starts from that count anyway).
        m_run->updateCount = parameters.lastUpdateCount;
        if (state->updateCount == parameters.lastUpdateCount)
            return true;

        // Their deletion is still to be sent: a cloud change must not bring them back.
        const QStringList deletedList = askGUIDs(true);
        const QSet<QString> locallyDeleted(deletedList.cbegin(), deletedList.cend());
        const int chunkSize = std::max(1, state->downChunkSize);

        while (m_run->updateCount < state->updateCount) {
            if (stopped())
                return false;
            const int afterUSN = m_run->updateCount;
            QString decoded;
            TAVSyncResponse response;
            exchange(TAVSyncService::syncChunkRequest(parameters, afterUSN, chunkSize), decoded, response);
            m_run->setResponse(response);
            if (response.isError)
                continue;
            const TAVSyncMeta meta = TAVSyncService::parseMeta(decoded);
            // The same request would get the same answer: never ask it again.
            if (meta.chunkHighUSN <= afterUSN) {
                m_run->setResponse(
                    TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("The cloud sent no progress")));
                return false;
            }
            m_run->updateCount = meta.chunkHighUSN;
            const QList<TAVSyncItem> items = TAVSyncItem::itemsInChunkReply(decoded, parameters.xmlTagName);
            if (items.isEmpty())
                continue;
            // The chunk's changes are saved once, at its end.
            const Batch batch(*this);
            for (const TAVSyncItem& item : items) {
                ++m_run->progress;
                if (stopped())
                    return false;
                if (locallyDeleted.contains(item.guid))
                    continue;
                reportProgress();
                applyChange(item, meta);
            }
        }
        return !stopped();
    }

    void applyChange(const TAVSyncItem& item, const TAVSyncMeta& meta) const
    {
        onMain([run = m_run, item, meta](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            TAVSyncableItemRef local = delegate.getSyncableItemForGUID(item.guid);
            // Asking may have saved the batch so far; when that failed, nothing more is applied.
            if (!run->engine.load() || run->hasFailed())
                return;
            if (!local) {
                if (item.isDeleted)
                    delegate.deleteWithSyncItem(item, meta);
                else
                    delegate.addWithSyncItem(item, meta);
            } else if (!local->getIsDirty()) {
                if (!run->engine.load())
                    return;
                if (item.isDeleted)
                    delegate.deleteWithSyncItem(item, meta);
                else
                    delegate.updateWithSyncItem(item, meta);
            } else {
                if (!run->engine.load())
                    return;
                delegate.conflictWithSyncItem(item, meta);
            }
        });
    }

    // An update count that does not follow on from the engine's own: someone else changed the
    // cloud meanwhile. The first such count records where the second download starts.
    void noteUpdateCount(int count, int expected)
    {
        if (count == expected || m_restartRecorded)
            return;
        m_restartRecorded = true;
        // Never -1: the delegate reads that as "nothing waits".
        m_restart = std::max(0, expected - 2);
        CBSystemLog(QStringLiteral("Expected update count mismatch"));
        onMain([restart = m_restart](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            delegate.syncServicePendingPositionChanged(restart);
        });
    }

    struct LocalItem
    {
        TAVSyncableItemRef item;
        QString xml;
    };
    struct CoverToSend
    {
        bool send = false;
        QString guid;
        QString path;
        QByteArray data;
    };

    void upload()
    {
        const QStringList guids = askGUIDs(false);
        for (qsizetype start = 0; start < guids.size(); start += TAVSyncService::kUploadBatchSize) {
            if (stopped())
                return;
            // The batch's confirmations are saved once, at its end.
            const Batch batch(*this);
            for (const QString& guid : guids.mid(start, TAVSyncService::kUploadBatchSize))
                if (!uploadOne(guid))
                    return;
        }
    }

    // False when the run stopped before this item.
    bool uploadOne(const QString& guid)
    {
        if (stopped())
            return false;
        reportProgress();
        auto local = std::make_shared<LocalItem>();
        onMain([local, guid](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            local->item = delegate.getSyncableItemForGUID(guid);
            if (local->item)
                local->xml = local->item->getCloudV2XML();
        });
        TAVSyncableItemRef item = local->item;
        // No item for it any more (gone meanwhile): nothing to send.
        if (item)
            uploadItem(item, local->xml);
        ++m_run->progress;
        local->item.reset();
        releaseOnMain(item);
        return true;
    }

    void uploadItem(const TAVSyncableItemRef& item, const QString& xml)
    {
        const int expected = m_run->updateCount + 1;
        QString decoded;
        TAVSyncResponse response;
        exchange(TAVSyncService::updateRequest(m_parameters, xml), decoded, response);
        m_run->setResponse(response);
        if (response.isError)
            return;
        const TAVSyncMeta meta = TAVSyncService::parseMeta(decoded);
        m_run->updateCount = meta.updateCount;
        // The delegate learns the pending position before it could store the jumped count.
        noteUpdateCount(meta.updateCount, expected);
        const TAVSyncCoverInfo coverInfo = TAVSyncCoverInfo::coverInfoFromUpdateReply(decoded, m_parameters);
        auto cover = std::make_shared<CoverToSend>();
        // The confirmation and the cover question in one visit to the main thread, one after the
        // other as before.
        onMain([run = m_run, item, meta, coverInfo, cover](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            delegate.serverDidUpdateSyncableItem(item.get(), meta);
            // A save that failed (failRun) ends the run here, before the cover.
            if (!run->engine.load() || run->hasFailed())
                return;
            cover->send = delegate.shouldUploadCoverForSyncableItem(item.get(), coverInfo);
            if (!cover->send || !run->engine.load())
                return;
            cover->guid = item->getGUID();
            cover->path = item->getCoverPath();
            // A type the service does not take is refused before sending: no need to scale it.
            if (!TAVSyncService::contentTypeForCoverPath(cover->path).isEmpty())
                cover->data = item->getCoverData();
        });
        if (m_run->isError() || m_run->detached || !cover->send)
            return;

        QString coverDecoded;
        TAVSyncResponse coverResponse;
        TAVSyncService::uploadCoverForQuery(TAVSyncService::uploadCoverRequest(m_parameters, cover->guid), cover->path,
                                            cover->data, m_parameters,
                                            [&](const QString& reply, const TAVSyncResponse& outcome) {
                                                coverDecoded = reply;
                                                coverResponse = outcome;
                                            });
        m_run->setResponse(coverResponse);
        if (coverResponse.isError) {
            onMain([item, meta, message = coverResponse.responseMessage](TAVSyncService&,
                                                                          TAVSyncServiceDelegate& delegate) {
                delegate.didReceiveErrorWhileUploadingCoverForItem(item.get(), meta, message);
            });
            // A cover that did not go up does not stop the run (unless the delegate failed it).
            m_run->setResponse(TAVSyncResponse::responseWithIsError(false, 123, coverResponse.responseMessage));
            return;
        }
        const TAVSyncMeta coverMeta = TAVSyncService::parseMeta(coverDecoded);
        const int coverExpected = m_run->updateCount + 1;
        m_run->updateCount = coverMeta.updateCount;
        noteUpdateCount(coverMeta.updateCount, coverExpected);
        onMain([item, coverMeta](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
            delegate.serverDidReceiveCoverForSyncableItem(item.get(), coverMeta);
        });
    }

    void deletes()
    {
        const QStringList guids = askGUIDs(true);
        if (guids.isEmpty())
            return;
        const QList<QStringList> chunks = TAVSyncService::splitArray(guids, m_run->state().upDeleteChunkSize);
        for (const QStringList& chunk : chunks) {
            if (stopped())
                return;
            reportProgress();
            QString decoded;
            TAVSyncResponse response;
            exchange(TAVSyncService::deleteRequest(m_parameters, chunk), decoded, response);
            m_run->setResponse(response);
            if (response.isError)
                return;
            const TAVSyncMeta meta = TAVSyncService::parseMeta(decoded);
            onMain([run = m_run, chunk, meta](TAVSyncService&, TAVSyncServiceDelegate& delegate) {
                for (const QString& guid : chunk) {
                    // After a failed save the rest stay in the local list and go up again next time.
                    if (!run->engine.load() || run->hasFailed())
                        return;
                    delegate.serverDidDeleteItemWithGUID(guid, meta);
                }
            });
            m_run->progress += int(chunk.size());
        }
    }

    std::shared_ptr<TAVSyncService::Run> m_run;
    const TAVSyncParameters m_parameters;
    bool m_restartRecorded = false;
    int m_restart = -1;
};

TAVSyncService::TAVSyncService() : m_run(std::make_shared<Run>())
{
    m_run->engine = this;
}

TAVSyncService::TAVSyncService(TAVSyncServiceDelegate* delegate) : TAVSyncService()
{
    setDelegate(delegate);
}

TAVSyncService::~TAVSyncService()
{
    m_run->engine = nullptr;
    m_run->delegate = nullptr;
    if (m_run->running) {
        m_run->silent = true;
        m_run->canceled = true;
    }
    // Releases a run waiting for the main thread; it ends on its own thread.
    m_run->detached = true;
}

void TAVSyncService::setDelegate(TAVSyncServiceDelegate* delegate)
{
    m_run->delegate = delegate;
}

TAVSyncServiceDelegate* TAVSyncService::delegate() const
{
    return m_run->delegate.load();
}

void TAVSyncService::start(const TAVSyncParameters& parameters)
{
    if (m_run->running) {
        CBSystemLog(QStringLiteral("Skipping Sync: Already running"));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_run->mutex);
        m_run->failed = false;
        m_run->lastResponse = TAVSyncResponse();
    }
    m_run->canceled = false;
    m_run->silent = false;
    m_run->running = true;
    m_run->updateCount = parameters.lastUpdateCount;

    if (TAVSyncServiceDelegate* delegate = m_run->delegate.load()) {
        delegate->syncServiceWillSync(this);
        m_run->maxProgress += int(delegate->getDirtyGUIDs().size() + delegate->getDeletedGUIDs().size());
    }

    ++tavSyncThreadsUnderWay;
    std::thread([run = m_run, parameters] {
        const TAVSyncThreadEnd counted;
        TAVSyncRunner runner(run, parameters);
        runner();
    }).detach();
}

void TAVSyncService::cancel(bool silent)
{
    if (!m_run->running)
        return;
    m_run->silent = silent;
    m_run->canceled = true;
}

bool TAVSyncService::isRunning() const
{
    return m_run->running;
}

bool TAVSyncService::isCanceled() const
{
    return m_run->canceled;
}

bool TAVSyncService::isSilent() const
{
    return m_run->silent;
}

int TAVSyncService::updateCount() const
{
    return m_run->updateCount;
}

int TAVSyncService::progress() const
{
    return m_run->progress;
}

int TAVSyncService::maxProgress() const
{
    return m_run->maxProgress;
}

TAVSyncResponse TAVSyncService::lastSyncResponse() const
{
    return m_run->response();
}

TAVSyncStateData TAVSyncService::lastSyncStateData() const
{
    return m_run->state();
}

void TAVSyncService::failRun(const TAVSyncResponse& response)
{
    if (!m_run->running)
        return;
    const std::lock_guard<std::mutex> lock(m_run->mutex);
    m_run->lastResponse = response;
    m_run->lastResponse.isError = true;
    m_run->failed = true;
}

int TAVSyncService::threadsUnderWay()
{
    return tavSyncThreadsUnderWay;
}

void TAVSyncService::getSyncStateForParameters(
    const TAVSyncParameters& parameters, bool synchronous,
    const std::function<void(const std::optional<TAVSyncStateData>& state, const TAVSyncResponse& response)>& completion,
    CBConnectHTTPCancel* cancel)
{
    // The cancel belongs to the calling thread: only the synchronous query takes it.
    if (!synchronous)
        cancel = nullptr;
    auto ask = [parameters, cancel](std::optional<TAVSyncStateData>& state, TAVSyncResponse& response) {
        getResultXMLForQuery(
            syncStateRequest(parameters), parameters,
            [&](const QString& decoded, const TAVSyncResponse& outcome) {
                response = outcome;
                if (!outcome.isError)
                    state = TAVSyncStateData::syncStateDataWithXML(decoded);
            },
            cancel);
    };
    if (synchronous) {
        std::optional<TAVSyncStateData> state;
        TAVSyncResponse response;
        ask(state, response);
        if (completion)
            completion(state, response);
        return;
    }
    ++tavSyncThreadsUnderWay;
    std::thread([ask, completion] {
        const TAVSyncThreadEnd counted;
        std::optional<TAVSyncStateData> state;
        TAVSyncResponse response;
        ask(state, response);
        if (completion)
            CBPerformOnMainThread([completion, state, response] { completion(state, response); });
    }).detach();
}

QList<QStringList> TAVSyncService::splitArray(const QStringList& array, int maxSize)
{
    // A size the server left out (0) must not make this loop.
    const qsizetype size = std::max(1, maxSize);
    QList<QStringList> pieces;
    for (qsizetype start = 0; start < array.size(); start += size)
        pieces.append(array.mid(start, size));
    return pieces;
}
