#pragma once

// One incremental two-way sync of the open collection with the cloud account: download the
// cloud's changes after the known position, upload each locally changed item (and its cover),
// send the local deletes in chunks, download again when the cloud moved meanwhile.
//
// The run works on a thread of the engine's own (its serial queue); it knows nothing of the
// collection: everything local goes through the delegate and the items it hands back, always on
// the main thread, the run waiting for each call (progress reports excepted). The main thread
// never waits for the run, so the two cannot block each other.
//
// The class-level operations are the wire protocol: request envelopes, the exchange (a POST of
// "q=" and the scrambled request, replies decoded and read with no network, DTD or entities).

#include "cloudsync/TAVSyncTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CBConnectHTTPCancel;
class TAVSyncService;
class TAVSyncRunner;

// A local item as the run sees it. Called on the main thread only.
class TAVSyncableItem
{
public:
    virtual ~TAVSyncableItem() = default;
    virtual QString getGUID() const = 0;
    virtual bool getIsDirty() = 0;
    virtual QString getCloudV2XML() = 0;
    virtual QString getCoverPath() = 0;
    virtual QByteArray getCoverData() = 0;
};
using TAVSyncableItemRef = std::shared_ptr<TAVSyncableItem>;

// The collection side of a run. Every call comes on the main thread.
class TAVSyncServiceDelegate
{
public:
    virtual ~TAVSyncServiceDelegate() = default;
    virtual void syncServiceWillSync(TAVSyncService* service) = 0;
    virtual void syncServiceDidSync(TAVSyncService* service) = 0;
    virtual void syncServiceDidCancel(TAVSyncService* service) = 0;
    virtual void syncServiceDidUpdateProgressWithMessage(const QString& message, int progress, int max) = 0;
    virtual void syncServiceDidEncounterError(TAVSyncService* service, const TAVSyncResponse& response) = 0;
    virtual QStringList getDirtyGUIDs() = 0;
    virtual QStringList getDeletedGUIDs() = 0;
    virtual TAVSyncableItemRef getSyncableItemForGUID(const QString& guid) = 0;
    virtual void deleteWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) = 0;
    virtual void addWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) = 0;
    virtual void updateWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) = 0;
    virtual void conflictWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) = 0;
    virtual void serverDidUpdateSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) = 0;
    virtual void serverDidDeleteItemWithGUID(const QString& guid, const TAVSyncMeta& meta) = 0;
    virtual void serverDidReceiveCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) = 0;
    virtual void didReceiveErrorWhileUploadingCoverForItem(TAVSyncableItem* item, const TAVSyncMeta& meta,
                                                           const QString& message) = 0;
    virtual bool shouldUploadCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncCoverInfo& coverInfo) = 0;
    // While a count mismatch waits for the run's second download, the position the delegate may
    // store is capped: the value is that pending position, or -1 when nothing waits.
    virtual void syncServicePendingPositionChanged(int pendingPosition) { (void)pendingPosition; }
    // The run applies a download chunk, and confirms uploads, in batches. Between these two calls
    // the delegate may keep what it applied or confirmed unsaved and save it once at the batch's
    // end, storing the positions only after that save; a save that fails there ends the run
    // (failRun). The end comes however the batch ends (done, cancelled, failed).
    virtual void syncServiceWillApplyBatch() {}
    virtual void syncServiceDidApplyBatch() {}
};

// Called with the decoded reply text (empty on failure) and the exchange's outcome.
using TAVSyncCompletion = std::function<void(const QString& decodedReply, const TAVSyncResponse& response)>;

// What one exchange hands the transport. Tests replace the transport to answer from a script.
struct TAVSyncExchange
{
    QString requestXML; // the request before scrambling
    bool isCoverUpload = false;
    QString coverPath;
    QByteArray coverData;
};
using TAVSyncTransport = std::function<void(const TAVSyncExchange& exchange, const TAVSyncParameters& parameters,
                                            const TAVSyncCompletion& completion)>;

class TAVSyncService
{
public:
    // ---- Protocol (stateless; any thread) ----

    // The envelope up to and including "<data>".
    static QString xmlWithMetaAction(const QString& action, const TAVSyncParameters& parameters);
    // Appends "</data></stashworks>".
    static void closeXMLTags(QString& xml);
    static QString escapeXML(const QString& text);
    static QString usescapeXML(const QString& text);
    static std::optional<QString> mangleString(const QString& text);
    static std::optional<QString> unMangleString(const QString& text);
    // "yyyy-MM-dd HH:mm:ss" in the computer's time zone; an invalid date otherwise.
    static QDateTime formatServerDate(const QString& text);
    static TAVSyncResponse parseResponse(const QString& decodedReply);
    static TAVSyncMeta parseMeta(const QString& decodedReply);

    // Whole requests of the five actions (envelope, body, closing tags).
    static QString syncStateRequest(const TAVSyncParameters& parameters); // afterusn = lastUpdateCount
    static QString syncChunkRequest(const TAVSyncParameters& parameters, int afterUSN, int max);
    static QString updateRequest(const TAVSyncParameters& parameters, const QString& itemCloudXML);
    static QString deleteRequest(const TAVSyncParameters& parameters, const QStringList& guids);
    static QString uploadCoverRequest(const TAVSyncParameters& parameters, const QString& guid);

    // "image/jpeg", "image/gif" or "image/png" by the path's case-sensitive substrings; empty for
    // any other path.
    static QString contentTypeForCoverPath(const QString& coverPath);
    struct Multipart
    {
        QByteArray contentType; // "multipart/form-data; boundary=..."
        QByteArray body;
    };
    // The LF-only multipart body of a cover upload.
    static Multipart coverUploadBody(const QString& scrambledRequest, const QString& coverPath,
                                     const QString& contentType, const QByteArray& coverData);

    // One form exchange on the calling thread (a local event loop: the main thread keeps
    // painting); the completion runs before it returns. With `cancel` the wait takes the user's
    // input too, and cancel() ends it at once with an error.
    static void getResultXMLForQuery(const QString& query, const TAVSyncParameters& parameters,
                                     const TAVSyncCompletion& completion, CBConnectHTTPCancel* cancel = nullptr);
    // One cover upload on the calling thread; code 123 without sending for an unknown image type.
    static void uploadCoverForQuery(const QString& query, const QString& coverPath, const QByteArray& coverData,
                                    const TAVSyncParameters& parameters, const TAVSyncCompletion& completion);

    // The form exchange's time-out (10 s); 0 restores it.
    static void setExchangeTimeoutForTesting(int milliseconds);
    static int exchangeTimeoutMilliseconds();
    // Replaces both exchanges (null restores the network).
    static void setTransportForTesting(TAVSyncTransport transport);

    // ---- Engine ----

    TAVSyncService();
    explicit TAVSyncService(TAVSyncServiceDelegate* delegate);
    // Lets go of a run under way: it is cancelled silently and ends on its own thread.
    ~TAVSyncService();

    void setDelegate(TAVSyncServiceDelegate* delegate);
    TAVSyncServiceDelegate* delegate() const;

    // Main thread. Starts a run and returns at once; refused while one runs.
    void start(const TAVSyncParameters& parameters);
    // Main thread. Asks a running run to stop at its next check.
    void cancel(bool silent);
    bool isRunning() const;
    bool isCanceled() const;
    bool isSilent() const;
    int updateCount() const;
    int progress() const;
    int maxProgress() const;
    TAVSyncResponse lastSyncResponse() const;
    TAVSyncStateData lastSyncStateData() const;
    // Main thread, from a delegate call: the run ends with this error at its next check (a save
    // the delegate could not make must not let the run go on past that change).
    void failRun(const TAVSyncResponse& response);

    // One "getsyncstate" exchange. Synchronous: on the calling thread, completion before return,
    // and `cancel` (the window that waits) may end it. Otherwise on a thread of its own, the
    // completion on the main thread.
    static void getSyncStateForParameters(const TAVSyncParameters& parameters, bool synchronous,
                                          const std::function<void(const std::optional<TAVSyncStateData>& state,
                                                                   const TAVSyncResponse& response)>& completion,
                                          CBConnectHTTPCancel* cancel = nullptr);
    static QList<QStringList> splitArray(const QStringList& array, int maxSize);
    // Run and state-query threads not yet ended (the process must not end under them).
    static int threadsUnderWay();
    // How many uploads one batch confirms at most (a download batch is the server's chunk).
    static constexpr int kUploadBatchSize = 100;

private:
    friend class TAVSyncRunner;
    struct Run;
    std::shared_ptr<Run> m_run;
};
