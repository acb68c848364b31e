// The cloud sync engine: the phases of a run against a scripted cloud (a small model of the
// service behind the test transport), every delegate and item call in order and on the main
// thread, cancels, failed saves, the count mismatch and its second download, an engine let go
// during a run, and the class-level state query and splitting.

#include "CBServiceEmulator.h"
#include "CBTestEventLoop.h"
#include "CBWarningCatcher.h"

#include "cloudsync/TAVSyncService.h"
#include "platform/CBMainThread.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Runs the sync engine against a scripted cloud and compares two string lists per case: the
// requests the cloud received and the calls the delegate heard. The engine works on a thread of
// its own, where the cloud answers under a mutex, while delegate and item calls are expected on
// the main thread, which therefore has to keep turning its event loop. Hooks on both sides let a
// case cancel, fail or destroy the engine at an exact point. The transport is class-wide, so a
// run's thread must be gone before the next transport is installed.
struct EngineCloudChange
{
    // The key of the change list: setChange keeps one entry per guid, so an item changed twice
    // shows only its latest usn.
    QString guid;
    // The count at which the item last changed. A client that holds count N is sent the entries
    // with a usn above N.
    int usn = 0;
    bool deleted = false;
};

// The service as far as a run sees it: a change list by usn, the counters, the chunk sizes, and
// knobs for refusals, another client's updates and a stuck chunk position. Answers on the run's
// thread with the decoded reply text, as the exchange would.
class EngineScriptedCloud
{
public:
    // The newest count handed out. An accepted update, cover or deleted guid raises it by one, but
    // setChange does not, so a case that places changes by hand also sets this to at least the
    // highest usn it used.
    int updateCount = 0;
    // Told to the engine in the state reply and not enforced here: the chunk reply obeys the max
    // in the request, so a wrong max shows up in the recorded request.
    int sizeChunk = 10;
    int sizeDeletes = 10;
    // Makes each chunk reply name the position it was asked from, whatever items it carries.
    bool chunkHighUSNStuck = false;
    // The n-th update (from 1) is followed by this many items of another client.
    QMap<int, int> othersAfterUpdate;
    // A request (as recorded) answered with iserror 1, this code and message; nothing changes.
    QMap<QString, QPair<int, QString>> refusals;
    // Runs on the run's thread before a request is answered.
    std::function<void(const QString& request)> beforeAnswer;

    // Moves a known guid to its new usn instead of adding a second entry, and by default clears
    // its deleted mark. It takes no lock itself: during a run it is reached through replyTo, with
    // the mutex already held.
    void setChange(const QString& guid, int usn, bool deleted = false)
    {
        for (EngineCloudChange& change : m_changes) {
            if (change.guid == guid) {
                change.usn = usn;
                change.deleted = deleted;
                return;
            }
        }
        m_changes.append({guid, usn, deleted});
    }

    // Returns a copy made under the lock, since the run's thread may be appending at that moment.
    QStringList requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // The hook runs before the lock is taken, so a request held at a gate does not block
    // requests(). It also means a held request is not in the list yet; it is recorded once the
    // hook returns.
    void answer(const TAVSyncExchange& exchange, const TAVSyncCompletion& completion)
    {
        const QString request = describe(exchange);
        if (beforeAnswer)
            beforeAnswer(request);
        QString reply;
        {
            // Recording and answering happen under one lock, so the list order is the order in
            // which the counters moved.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.append(request);
            reply = replyTo(request, exchange.requestXML);
        }
        // Called with the lock released, since the completion is the engine's code and may run on
        // for as long as it likes.
        completion(reply, TAVSyncService::parseResponse(reply));
    }

private:
    // Finds the first leaf element of that name; the pattern stops at any "<", so an element with
    // children does not match. An absent element gives an empty string, which toInt later reads as
    // 0.
    static QString element(const QString& xml, const QString& name)
    {
        const QRegularExpression pattern(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
        return pattern.match(xml).captured(1);
    }
    // Collects the hashes in document order, which for a delete request is the order in which the
    // guids get their usns.
    static QStringList hashes(const QString& xml)
    {
        QStringList found;
        auto matches = QRegularExpression(QStringLiteral("<hash>([^<]*)</hash>")).globalMatch(xml);
        while (matches.hasNext())
            found.append(matches.next().captured(1));
        return found;
    }

    // Turns a request into the short text that serves both as the entry in the recorded list and
    // as the key for refusals, such as "getsyncchunk 5 10" for afterusn 5 and max 10. Changing
    // this form means changing the expected lists and the refusal keys with it.
    static QString describe(const TAVSyncExchange& exchange)
    {
        const QString& xml = exchange.requestXML;
        const QString action = element(xml, QStringLiteral("action"));
        if (action == QLatin1String("getsyncstate"))
            return action + u' ' + element(xml, QStringLiteral("afterusn"));
        if (action == QLatin1String("getsyncchunk"))
            return action + u' ' + element(xml, QStringLiteral("afterusn")) + u' ' + element(xml, QStringLiteral("max"));
        // A cover sent without the cover-upload mark gets " (form)" appended, so it no longer
        // equals the expected "uploadcover g1" and the case fails.
        if (action == QLatin1String("uploadcover"))
            return action + u' ' + hashes(xml).join(u' ') + (exchange.isCoverUpload ? QString() : QStringLiteral(" (form)"));
        return action + u' ' + hashes(xml).join(u' ');
    }

    // The reply's form: declaration and line feed, meta (counters, user, extras), response, data.
    QString reply(const QString& action, const QString& extra, const QString& data, int code = 0,
                  const QString& message = QStringLiteral("OK")) const
    {
        // Reads updateCount at the time of the call, so an action has to raise the counter before
        // it builds its reply. Message and data go in through one two-argument arg call, so a
        // percent sign in the message is not taken for the place of the data.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<stashworks><meta><action>%1</action>"
                              "<time>2026-12-16 03:00:00</time><updatecount>%2</updatecount><clearcount>0</clearcount>"
                              "<user><id>1001</id><name>ann</name></user>%3</meta><response><iserror>%4</iserror>"
                              "<code>%5</code><message>%6</message></response>%7</stashworks>")
            .arg(action)
            .arg(updateCount)
            .arg(extra)
            .arg(code ? 1 : 0)
            .arg(code)
            .arg(message, data);
    }

    // Sorting matters because setChange keeps the place of a known guid while its usn grows.
    // Without it the front part taken for a chunk could leave out a lower usn, and the next
    // request, which starts above the last one taken, would pass it by.
    QList<EngineCloudChange> changesAfter(int afterUSN) const
    {
        QList<EngineCloudChange> after;
        for (const EngineCloudChange& change : m_changes) {
            // Strictly above: a client at count 5 does not get the change with usn 5 again.
            if (change.usn > afterUSN)
                after.append(change);
        }
        std::sort(after.begin(), after.end(),
                  [](const EngineCloudChange& a, const EngineCloudChange& b) { return a.usn < b.usn; });
        return after;
    }

    // Expects m_mutex to be held by answer. The branches that change something raise the counters
    // first and reply afterwards.
    QString replyTo(const QString& request, const QString& xml)
    {
        const QString action = request.section(u' ', 0, 0);
        // Checked before any action, so a refused update uses up no usn and does not advance the
        // count behind othersAfterUpdate.
        if (refusals.contains(request))
            return reply(action, {}, {}, refusals.value(request).first, refusals.value(request).second);

        if (action == QLatin1String("getsyncstate")) {
            const QList<EngineCloudChange> after = changesAfter(element(xml, QStringLiteral("afterusn")).toInt());
            // Updates and deletes are counted above the client's position, but the total covers
            // all live items. With n1, u1 and k1 live at 6, 7 and 10, and x1, x2 and k2 deleted at
            // 8, 9 and 11, a query from 5 gives 3 updates, 3 deletes and a total of 3.
            const auto deletes = std::count_if(after.cbegin(), after.cend(), [](const auto& c) { return c.deleted; });
            const auto total = std::count_if(m_changes.cbegin(), m_changes.cend(), [](const auto& c) { return !c.deleted; });
            return reply(action,
                         QStringLiteral("<total>%1</total><updates>%2</updates><deletes>%3</deletes>"
                                        "<sizechunk>%4</sizechunk><sizeupdates>1</sizeupdates>"
                                        "<sizedeletes>%5</sizedeletes>")
                             .arg(total)
                             .arg(after.size() - deletes)
                             .arg(deletes)
                             .arg(sizeChunk)
                             .arg(sizeDeletes),
                         {});
        }
        if (action == QLatin1String("getsyncchunk")) {
            const int afterUSN = element(xml, QStringLiteral("afterusn")).toInt();
            const int most = element(xml, QStringLiteral("max")).toInt();
            const QList<EngineCloudChange> after = changesAfter(afterUSN);
            // The max is held at 0 or above because mid reads a length of -1 as "everything to the
            // end".
            const QList<EngineCloudChange> taken = after.mid(0, std::max(0, most));
            QString items;
            for (const EngineCloudChange& change : taken)
                items += QStringLiteral("<music><hash>%1</hash><usn>%2</usn><deleted>%3</deleted><title>%1</title></music>")
                             .arg(change.guid)
                             .arg(change.usn)
                             .arg(change.deleted ? 1 : 0);
            // A partial chunk ends at its last usn, a complete one at updateCount. With usns 1, 2,
            // 3 and max 2, the first reply carries 1 and 2 with a high of 2; the request from 2
            // then carries 3 and a high of 3. If max is 0 while changes remain, the position stays
            // where it was.
            int high = taken.size() < after.size() ? (taken.isEmpty() ? afterUSN : taken.last().usn) : updateCount;
            if (chunkHighUSNStuck)
                high = afterUSN;
            return reply(action, QStringLiteral("<chunkhighusn>%1</chunkhighusn>").arg(high),
                         QStringLiteral("<data><musicinfo><musiclist>%1</musiclist></musicinfo></data>").arg(items));
        }
        if (action == QLatin1String("update")) {
            const QString guid = hashes(xml).value(0);
            // Raises the counter in the same expression, so the item takes the new count as its
            // usn.
            setChange(guid, ++updateCount);
            // Kept before other clients' items push the counter on, because the reply has to name
            // the uploaded item's own usn.
            const int usn = updateCount;
            // Only accepted updates reach this count. With an entry of 2 to 1 and a count of 10,
            // the first update gets 11, the second gets 12, OTHER-1 gets 13, and the second reply
            // reports 13.
            const int others = othersAfterUpdate.value(++m_updates);
            for (int k = 0; k < others; ++k)
                setChange(QStringLiteral("OTHER-%1").arg(++m_others), ++updateCount);
            // The item carries its own usn while the meta part carries the current updateCount.
            // The gap between the two is how the engine can notice another client's change.
            return reply(action, {},
                         QStringLiteral("<data><musicinfo><musiclist><music><hash>%1</hash><usn>%2</usn>"
                                        "<coverfront></coverfront><coverfrontlarge></coverfrontlarge>"
                                        "<coverfrontfilesize>0</coverfrontfilesize>"
                                        "<coverfrontfilesizelarge>0</coverfrontfilesizelarge>"
                                        "<coverfrontdefault></coverfrontdefault>"
                                        "<coverfrontfilesizedefault>0</coverfrontfilesizedefault>"
                                        "</music></musiclist></musicinfo></data>")
                             .arg(guid)
                             .arg(usn));
        }
        if (action == QLatin1String("uploadcover")) {
            // A cover counts as a change of its own: an item uploaded at 5 moves to 6, and this
            // reply reports 6.
            setChange(hashes(xml).value(0), ++updateCount);
            return reply(action, {}, {});
        }
        if (action == QLatin1String("delete")) {
            // Each guid takes one count, but there is one reply for them all. Deleting d1 and d2
            // from count 3 gives them 4 and 5, and both are confirmed with 5. A guid the list did
            // not know is entered as deleted.
            for (const QString& guid : hashes(xml))
                setChange(guid, ++updateCount, true);
            return reply(action, {}, {});
        }
        return reply(action, {}, {}, 99, QStringLiteral("Unknown action"));
    }

    // Held by answer around the recording and the whole of replyTo, and by requests(). It is
    // mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    QList<EngineCloudChange> m_changes;
    QStringList m_requests;
    int m_updates = 0;
    int m_others = 0;
};

class EngineRecordingDelegate;

// A local item whose interface methods each report the thread they were called on. The fields are
// public so that a case and the delegate can set them without counting as an engine call. The
// counter belongs to the delegate and has to outlive any use of the item.
class EngineFakeItem : public TAVSyncableItem
{
public:
    EngineFakeItem(const QString& guid, bool dirty, std::atomic<int>* offMain)
        : guid(guid), dirty(dirty), m_offMain(offMain)
    {
    }
    QString getGUID() const override
    {
        note();
        return guid;
    }
    bool getIsDirty() override
    {
        note();
        return dirty;
    }
    QString getCloudV2XML() override
    {
        note();
        // The hash element is what the scripted cloud reads back to name the upload in its list,
        // as in "update g1".
        return QStringLiteral("<music><hash>%1</hash><title>Album %1</title></music>").arg(guid);
    }
    QString getCoverPath() override
    {
        note();
        return coverPath;
    }
    QByteArray getCoverData() override
    {
        note();
        return coverData;
    }

    QString guid;
    bool dirty = false;
    // Empty unless a case sets it. The ending decides what happens to the cover: png, jpg and gif
    // are sent in these cases, while bmp ends in a cover error without a request.
    QString coverPath;
    QByteArray coverData = QByteArrayLiteral("image bytes");

private:
    // Const because getGUID is const; the counter is reached through a pointer, so it can still be
    // raised. Nothing is asserted here, as the call may come from another thread; the test checks
    // the total afterwards.
    void note() const
    {
        if (!CBIsMainThread())
            ++*m_offMain;
    }
    std::atomic<int>* m_offMain;
};

// Records every call with its arguments, in order ("add G usn", "uploaded G count", ...);
// progress reports are only counted. Keeps the local items as a small collection would: an item
// added or uploaded is clean afterwards.
class EngineRecordingDelegate : public TAVSyncServiceDelegate
{
public:
    QStringList calls;
    // What getDirtyGUIDs hands out. An upload clears the item's dirty flag but leaves its guid in
    // this list, and a case may add a guid here that has no item.
    QStringList dirtyGUIDs;
    QStringList deletedGUIDs;
    // The local collection by guid. A lookup that finds nothing gives a null item, which is how a
    // case plays an item that has gone.
    QMap<QString, std::shared_ptr<EngineFakeItem>> items;
    bool coverAnswer = false;
    int progressReports = 0;
    // Atomic because the calls it is meant to catch would come from another thread.
    std::atomic<int> offMain{0};
    // Owned here so that a hook can cancel, fail or destroy it from inside one of its own calls.
    // Declared after the lists, items and counter above, so it is destroyed before them.
    std::unique_ptr<TAVSyncService> engine;
    // Runs after each recorded call, on the main thread.
    std::function<void(const QString& call)> onCall;
    // Records the batch calls as "[" and "]".
    bool recordBatches = false;

    // Replaces an item already stored under the guid. Only a dirty one is added to the upload
    // list, so an item that arrives by download does not go up again.
    std::shared_ptr<EngineFakeItem> addItem(const QString& guid, bool dirty)
    {
        auto item = std::make_shared<EngineFakeItem>(guid, dirty, &offMain);
        items.insert(guid, item);
        if (dirty)
            dirtyGUIDs.append(guid);
        return item;
    }

    void syncServiceWillSync(TAVSyncService*) override { record(QStringLiteral("willSync")); }
    void syncServiceDidSync(TAVSyncService*) override { record(QStringLiteral("didSync")); }
    void syncServiceDidCancel(TAVSyncService*) override { record(QStringLiteral("didCancel")); }
    void syncServiceDidUpdateProgressWithMessage(const QString& message, int, int) override
    {
        note();
        // These runs are expected to report numbers without any text.
        EXPECT_TRUE(message.isEmpty());
        ++progressReports;
    }
    void syncServiceDidEncounterError(TAVSyncService*, const TAVSyncResponse& response) override
    {
        record(QStringLiteral("error %1 %2").arg(response.responseCode).arg(response.responseMessage));
    }
    QStringList getDirtyGUIDs() override
    {
        note();
        return dirtyGUIDs;
    }
    QStringList getDeletedGUIDs() override
    {
        note();
        return deletedGUIDs;
    }
    TAVSyncableItemRef getSyncableItemForGUID(const QString& guid) override
    {
        note();
        // The engine has to cope with null here: it is the normal answer for a new cloud item and
        // for a dirty guid whose item is gone.
        return items.value(guid);
    }
    void deleteWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta&) override
    {
        // Does nothing for an unknown guid. The call is recorded all the same, as with x2, which
        // is deleted in the cloud and was never held locally.
        items.remove(item.guid);
        record(QStringLiteral("delete %1 %2").arg(item.guid).arg(item.usn));
    }
    void addWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta&) override
    {
        // Stored before it is recorded, so a hook on the add already finds the item, and a later
        // change to the same guid meets a clean local item.
        addItem(item.guid, false);
        record(QStringLiteral("add %1 %2").arg(item.guid).arg(item.usn));
    }
    void updateWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta&) override
    {
        record(QStringLiteral("update %1 %2").arg(item.guid).arg(item.usn));
    }
    void conflictWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta&) override
    {
        // Leaves the item and its dirty flag alone: in the phases test k1 has its conflict at 10
        // and still goes up at 12.
        record(QStringLiteral("conflict %1 %2").arg(item.guid).arg(item.usn));
    }
    void serverDidUpdateSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) override
    {
        // The cast holds because addItem creates all the items in this collection. Clearing the
        // flag is what makes the second download report "update g1 11" and not a conflict.
        static_cast<EngineFakeItem*>(item)->dirty = false;
        // The number is the count from the reply, not the item's usn: with another client's item
        // in between, g2 has usn 12 but is recorded as "uploaded g2 13".
        record(QStringLiteral("uploaded %1 %2").arg(item->getGUID()).arg(meta.updateCount));
    }
    void serverDidDeleteItemWithGUID(const QString& guid, const TAVSyncMeta& meta) override
    {
        record(QStringLiteral("removed %1 %2").arg(guid).arg(meta.updateCount));
    }
    void serverDidReceiveCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) override
    {
        record(QStringLiteral("cover %1 %2").arg(item->getGUID()).arg(meta.updateCount));
    }
    void didReceiveErrorWhileUploadingCoverForItem(TAVSyncableItem* item, const TAVSyncMeta&,
                                                   const QString& message) override
    {
        record(QStringLiteral("coverError %1 %2").arg(item->getGUID(), message));
    }
    bool shouldUploadCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncCoverInfo&) override
    {
        // Asking is recorded apart from sending, so a list shows whether the engine got as far as
        // the question even when the answer is no.
        record(QStringLiteral("cover? %1").arg(item->getGUID()));
        return coverAnswer;
    }
    void syncServicePendingPositionChanged(int pendingPosition) override
    {
        // The position a later download has to start from. In the expected lists -1 follows a
        // second download that completed, and it is absent where that download failed or did not
        // take place.
        record(QStringLiteral("pending %1").arg(pendingPosition));
    }
    void syncServiceWillApplyBatch() override
    {
        // Off by default, so that the lists of the phases test need not carry brackets.
        if (recordBatches)
            record(QStringLiteral("["));
    }
    void syncServiceDidApplyBatch() override
    {
        if (recordBatches)
            record(QStringLiteral("]"));
    }

private:
    void note()
    {
        if (!CBIsMainThread())
            ++offMain;
    }
    // Appends first and calls the hook second, so the hook finds its own call as the last entry.
    // The hook runs inside the engine's call to the delegate, which is what lets a case act
    // between two particular steps of a run.
    void record(const QString& call)
    {
        note();
        calls.append(call);
        if (onCall)
            onCall(call);
    }
};

// Opens and closes a gate the run's thread waits at.
class EngineGate
{
public:
    // Marks the arrival, then sleeps until the gate is open. If open() came first, the condition
    // is already true and the thread passes straight through. The gate does not close again, so it
    // holds back one moment of one run.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Meant for polling from the event loop. A blocking wait on the main thread would keep the
    // run's calls to the delegate from being delivered.
    bool reached()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    void open()
    {
        {
            // The flag changes under the lock, so the waiting thread cannot check it, miss the
            // notification and then sleep for good.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

// One line per entry, for comparisons that read well when they fail.
std::string engineLines(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

// The count becomes the afterusn of the run's first request, so engineParameters(5) leads to
// "getsyncstate 5". The loopback address is not contacted while the scripted transport is
// installed; the emulator test puts its own URL in place.
TAVSyncParameters engineParameters(int lastUpdateCount)
{
    return TAVSyncParameters::syncParametersWithURL(QUrl(QStringLiteral("http://127.0.0.1:9/sync/music")),
                                                    QStringLiteral("ann"), QStringLiteral("secret"), QDateTime(),
                                                    lastUpdateCount, QStringLiteral("music"),
                                                    QStringLiteral("musiclist"), QStringLiteral("musicinfo"),
                                                    QStringLiteral("1.2.3"), 0, 3);
}

// Each test gets its own cloud and delegate, but the transport is shared by the whole class, so
// SetUp and TearDown have to put it in and take it out in pairs.
class TAVSyncServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud = std::make_shared<EngineScriptedCloud>();
        // The lambda holds its own reference to the cloud, so replacing the fixture's pointer does
        // not pull the cloud from under the installed transport.
        TAVSyncService::setTransportForTesting(
            [cloud = cloud](const TAVSyncExchange& exchange, const TAVSyncParameters&,
                            const TAVSyncCompletion& completion) { cloud->answer(exchange, completion); });
        delegate.engine = std::make_unique<TAVSyncService>(&delegate);
    }
    void TearDown() override
    {
        // No run may outlive its test: its thread would answer the next test's transport.
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
        // Comes after the wait, because a run still under way would otherwise go on without the
        // scripted cloud.
        TAVSyncService::setTransportForTesting(nullptr);
    }

    // Starts a run and turns the event loop until it has ended (with or without an end call).
    void runToEnd(int lastUpdateCount)
    {
        delegate.engine->start(engineParameters(lastUpdateCount));
        processEventsUntil([this] {
            return TAVSyncService::threadsUnderWay() == 0 && (!delegate.engine || !delegate.engine->isRunning());
        });
    }

    // A fresh scripted cloud and engine, the delegate emptied.
    void freshEngine(bool recordBatches)
    {
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
        cloud = std::make_shared<EngineScriptedCloud>();
        TAVSyncService::setTransportForTesting(
            [cloud = cloud](const TAVSyncExchange& exchange, const TAVSyncParameters&,
                            const TAVSyncCompletion& completion) { cloud->answer(exchange, completion); });
        delegate.calls.clear();
        delegate.dirtyGUIDs.clear();
        delegate.deletedGUIDs.clear();
        delegate.items.clear();
        delegate.coverAnswer = false;
        delegate.onCall = nullptr;
        delegate.recordBatches = recordBatches;
        delegate.engine = std::make_unique<TAVSyncService>(&delegate);
    }

    // A case on a fresh scripted cloud and engine, run to its end; the requests and the
    // delegate's calls as the case gives them.
    template<class Case>
    void runCase(const Case& runCase, bool recordBatches)
    {
        freshEngine(recordBatches);
        // Runs after the delegate was emptied and before the start, so whatever it places is what
        // the first request sees.
        runCase.setUp(*cloud, delegate);

        runToEnd(runCase.lastUpdateCount);

        // Requests and calls are compared as two separate lists. The order within each is checked,
        // but not how a request falls between two calls.
        EXPECT_EQ(engineLines(cloud->requests()), engineLines(runCase.requests));
        EXPECT_EQ(engineLines(delegate.calls), engineLines(runCase.calls));
    }

    std::shared_ptr<EngineScriptedCloud> cloud;
    EngineRecordingDelegate delegate;
};

// The delegate's save of the first cloud item fails: two cloud changes, one dirty item.
void saveFailsAtTheFirstAdd(EngineScriptedCloud& cloud, EngineRecordingDelegate& delegate)
{
    // Both changes fit into one chunk, so b has already been fetched when the save of a fails. A
    // correct run neither adds b nor uploads g1. Shared by the phases test and the batch test,
    // where the same failure also has to close the bracket.
    cloud.updateCount = 2;
    cloud.setChange(QStringLiteral("a"), 1);
    cloud.setChange(QStringLiteral("b"), 2);
    delegate.addItem(QStringLiteral("g1"), true);
    // Fails the run from inside the add, before the engine gets control back, as a delegate whose
    // save went wrong would.
    delegate.onCall = [&delegate](const QString& call) {
        if (call == QLatin1String("add a 1"))
            delegate.engine->failRun(TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("Could not save")));
    };
}

// One row of a table-driven test. setUp prepares the cloud and the delegate, and the two lists are
// the complete expected traffic: one extra request or call fails the row.
struct EngineRunCase
{
    const char* name;
    // The count the client claims to hold when the run starts.
    int lastUpdateCount;
    std::function<void(EngineScriptedCloud& cloud, EngineRecordingDelegate& delegate)> setUp;
    QStringList requests;
    QStringList calls;
};

// Each row checks one path through state query, download, uploads, deletes and an optional second
// download. To work out a row, count up from the cloud's updateCount, adding one for each accepted
// update, cover and deleted guid.
TEST_F(TAVSyncServiceTest, RunsThePhasesInOrder)
{
    const TAVSyncResponse couldNotSave =
        TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("Could not save"));
    const QList<EngineRunCase> cases = {
        {"nothing to download: no chunk, straight to the uploads", 5,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The old item has usn 5 and the client is at 5, so the state reports 0 updates and 0
             // deletes and no chunk is asked for. The upload then takes count 6.
             c.updateCount = 5;
             c.setChange(QStringLiteral("old"), 5);
             d.addItem(QStringLiteral("g1"), true);
         },
         {"getsyncstate 5", "update g1"},
         {"willSync", "uploaded g1 6", "cover? g1", "didSync"}},

        {"a cloud change to a locally deleted item is skipped, its delete sent afterwards", 5,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // g2 comes down in the chunk but is on the local delete list, so no add is heard. Its
             // delete takes the next count, 7.
             c.updateCount = 6;
             c.setChange(QStringLiteral("g2"), 6);
             d.deletedGUIDs = QStringList{QStringLiteral("g2")};
         },
         {"getsyncstate 5", "getsyncchunk 5 10", "delete g2"},
         {"willSync", "removed g2 7", "didSync"}},

        {"each cloud change reaches the call its local item asks for", 5,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // No local item gives an add and a clean one an update. A cloud delete is passed on
             // even when the item is unknown, as for x2. A dirty item gives a conflict for a
             // change and a delete alike. Both conflicting items are then sent, taking 12 and 13
             // after the cloud's 11.
             c.updateCount = 11;
             c.setChange(QStringLiteral("n1"), 6);
             c.setChange(QStringLiteral("u1"), 7);
             c.setChange(QStringLiteral("x1"), 8, true);
             c.setChange(QStringLiteral("x2"), 9, true);
             c.setChange(QStringLiteral("k1"), 10);
             c.setChange(QStringLiteral("k2"), 11, true);
             d.addItem(QStringLiteral("u1"), false);
             d.addItem(QStringLiteral("x1"), false);
             d.addItem(QStringLiteral("k1"), true);
             d.addItem(QStringLiteral("k2"), true);
         },
         {"getsyncstate 5", "getsyncchunk 5 10", "update k1", "update k2"},
         {"willSync", "add n1 6", "update u1 7", "delete x1 8", "delete x2 9", "conflict k1 10", "conflict k2 11",
          "uploaded k1 12", "cover? k1", "uploaded k2 13", "cover? k2", "didSync"}},

        {"a count jump on the second of three uploads: R = E - 2, third still sent, second download", 10,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // g1 is confirmed with 11, as expected. For g2 the engine expects E = 12 but gets 13,
             // so it notes R = 12 - 2 = 10 before confirming g2. g3 then gets 14, one above 13,
             // which is no new jump. The second download starts above 10 and brings 11 to 14,
             // OTHER-1 at 13 among them.
             c.updateCount = 10;
             c.othersAfterUpdate.insert(2, 1);
             for (const char* guid : {"g1", "g2", "g3"})
                 d.addItem(QString::fromLatin1(guid), true);
         },
         {"getsyncstate 10", "update g1", "update g2", "update g3", "getsyncstate 10", "getsyncchunk 10 10"},
         {"willSync", "uploaded g1 11", "cover? g1", "pending 10", "uploaded g2 13", "cover? g2", "uploaded g3 14",
          "cover? g3", "update g1 11", "update g2 12", "add OTHER-1 13", "update g3 14", "pending -1", "didSync"}},

        {"a failed second download leaves the pending position where it was", 10,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             c.updateCount = 10;
             c.othersAfterUpdate.insert(2, 1);
             // The first download needs no chunk, so this refusal can only meet the second one. No
             // "pending -1" follows, which keeps position 10 for a later run.
             c.refusals.insert(QStringLiteral("getsyncchunk 10 10"), {9, QStringLiteral("Busy")});
             for (const char* guid : {"g1", "g2", "g3"})
                 d.addItem(QString::fromLatin1(guid), true);
         },
         {"getsyncstate 10", "update g1", "update g2", "update g3", "getsyncstate 10", "getsyncchunk 10 10"},
         {"willSync", "uploaded g1 11", "cover? g1", "pending 10", "uploaded g2 13", "cover? g2", "uploaded g3 14",
          "cover? g3", "error 9 Busy"}},

        {"a jump on the first upload from count 0 restarts at 0, never at -1", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The engine expects 1 and gets 2. The restart rule would give 1 - 2 = -1, so the
             // position is held at 0.
             c.othersAfterUpdate.insert(1, 1);
             d.addItem(QStringLiteral("g1"), true);
         },
         {"getsyncstate 0", "update g1", "getsyncstate 0", "getsyncchunk 0 10"},
         {"willSync", "pending 0", "uploaded g1 2", "cover? g1", "update g1 1", "add OTHER-1 2", "pending -1",
          "didSync"}},

        {"a dirty GUID whose item is gone by its upload is passed over", 0,
         [](EngineScriptedCloud&, EngineRecordingDelegate& d) {
             // This guid is on the dirty list without an item, so the lookup gives null. No
             // request goes out for it and g1 still takes count 1.
             d.dirtyGUIDs.append(QStringLiteral("gone"));
             d.addItem(QStringLiteral("g1"), true);
         },
         {"getsyncstate 0", "update g1"},
         {"willSync", "uploaded g1 1", "cover? g1", "didSync"}},

        {"five deletes with a delete size of 2 go as 2, 2 and 1", 3,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The confirmations carry the count after each piece: 3 + 2 = 5 for d1 and d2, 7 for
             // d3 and d4, 8 for d5.
             c.updateCount = 3;
             c.sizeDeletes = 2;
             d.deletedGUIDs = QStringList{QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3"),
                                          QStringLiteral("d4"), QStringLiteral("d5")};
         },
         {"getsyncstate 3", "delete d1 d2", "delete d3 d4", "delete d5"},
         {"willSync", "removed d1 5", "removed d2 5", "removed d3 7", "removed d4 7", "removed d5 8", "didSync"}},

        {"sizes below 1 count as 1", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The cloud reports sizes of 0, yet the requests ask for 1. The first chunk brings a
             // with a high of 1, the second b with a high of 2, which is the cloud's count and
             // ends the download. Used as given, a size of 0 would ask for nothing and get no
             // further.
             c.updateCount = 2;
             c.sizeChunk = 0;
             c.sizeDeletes = 0;
             c.setChange(QStringLiteral("a"), 1);
             c.setChange(QStringLiteral("b"), 2);
             d.deletedGUIDs = QStringList{QStringLiteral("d1"), QStringLiteral("d2")};
         },
         {"getsyncstate 0", "getsyncchunk 0 1", "getsyncchunk 1 1", "delete d1", "delete d2"},
         {"willSync", "add a 1", "add b 2", "removed d1 3", "removed d2 4", "didSync"}},

        {"a cover of an unknown type fails the cover, not the run", 0,
         [](EngineScriptedCloud&, EngineRecordingDelegate& d) {
             // The type is refused before anything is sent, so no uploadcover request appears, and
             // the item itself stays confirmed.
             d.coverAnswer = true;
             d.addItem(QStringLiteral("g1"), true)->coverPath = QStringLiteral("/covers/g1.bmp");
         },
         {"getsyncstate 0", "update g1"},
         {"willSync", "uploaded g1 1", "cover? g1", "coverError g1 Invalid mime type for current image",
          "didSync"}},

        {"an accepted cover is confirmed with its own reply's count", 4,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The item takes 5 and its cover 6. No pending call follows: the extra count from the
             // engine's own cover must not be mistaken for another client's change.
             c.updateCount = 4;
             d.coverAnswer = true;
             d.addItem(QStringLiteral("g1"), true)->coverPath = QStringLiteral("/covers/g1.png");
         },
         {"getsyncstate 4", "update g1", "uploadcover g1"},
         {"willSync", "uploaded g1 5", "cover? g1", "cover g1 6", "didSync"}},

        {"a cover the server refuses is reported and the next item still goes", 4,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The refused cover uses no count, so g2 gets 6 right after g1's 5, and its cover
             // gets 7. Here too the counts follow on without a pending call.
             c.updateCount = 4;
             c.refusals.insert(QStringLiteral("uploadcover g1"), {4, QStringLiteral("The image is too large.")});
             d.coverAnswer = true;
             d.addItem(QStringLiteral("g1"), true)->coverPath = QStringLiteral("/covers/g1.jpg");
             d.addItem(QStringLiteral("g2"), true)->coverPath = QStringLiteral("/covers/g2.gif");
         },
         {"getsyncstate 4", "update g1", "uploadcover g1", "update g2", "uploadcover g2"},
         {"willSync", "uploaded g1 5", "cover? g1", "coverError g1 The image is too large.", "uploaded g2 6",
          "cover? g2", "cover g2 7", "didSync"}},

        {"a cancel during the uploads ends after the upload under way, with no deletes", 2,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The cancel arrives inside g1's confirmation. The engine still finishes that item,
             // down to the cover question, and then sends neither g2 nor the delete of d1.
             c.updateCount = 2;
             for (const char* guid : {"g1", "g2", "g3"})
                 d.addItem(QString::fromLatin1(guid), true);
             d.deletedGUIDs = QStringList{QStringLiteral("d1")};
             d.onCall = [&d](const QString& call) {
                 if (call == QLatin1String("uploaded g1 3"))
                     d.engine->cancel(false);
             };
         },
         {"getsyncstate 2", "update g1"},
         {"willSync", "uploaded g1 3", "cover? g1", "didCancel"}},

        {"a silent cancel ends the run with no end call at all", 2,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // Stops at the same point as the ordinary cancel, but without didCancel, so a caller
             // cannot rely on an end call after asking for silence.
             c.updateCount = 2;
             for (const char* guid : {"g1", "g2"})
                 d.addItem(QString::fromLatin1(guid), true);
             d.deletedGUIDs = QStringList{QStringLiteral("d1")};
             d.onCall = [&d](const QString& call) {
                 if (call == QLatin1String("uploaded g1 3"))
                     d.engine->cancel(true);
             };
         },
         {"getsyncstate 2", "update g1"},
         {"willSync", "uploaded g1 3", "cover? g1"}},

        {"a chunk position that does not move on ends the run, never loops", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The reply carries all three items but names 0 as its position, the same as the
             // request. The run ends before any of them is applied, and g1 is not uploaded.
             c.updateCount = 3;
             c.chunkHighUSNStuck = true;
             c.setChange(QStringLiteral("a"), 1);
             c.setChange(QStringLiteral("b"), 2);
             c.setChange(QStringLiteral("c"), 3);
             d.addItem(QStringLiteral("g1"), true);
         },
         {"getsyncstate 0", "getsyncchunk 0 10"},
         {"willSync", "error 1 The cloud sent no progress"}},

        {"an error reply ends the download and the run", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // A failed download has to hold back the uploads and deletes too: neither g1 nor d1
             // is sent.
             c.updateCount = 1;
             c.setChange(QStringLiteral("a"), 1);
             c.refusals.insert(QStringLiteral("getsyncchunk 0 10"), {7, QStringLiteral("Emulated server error.")});
             d.addItem(QStringLiteral("g1"), true);
             d.deletedGUIDs = QStringList{QStringLiteral("d1")};
         },
         {"getsyncstate 0", "getsyncchunk 0 10"},
         {"willSync", "error 7 Emulated server error."}},

        {"a refused upload stops the uploads and skips the deletes", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The refusal comes with the first item, so the list shows that the engine tries
             // neither the next item nor the delete.
             c.refusals.insert(QStringLiteral("update g1"), {5, QStringLiteral("An item without a hash.")});
             d.addItem(QStringLiteral("g1"), true);
             d.addItem(QStringLiteral("g2"), true);
             d.deletedGUIDs = QStringList{QStringLiteral("d1")};
         },
         {"getsyncstate 0", "update g1"},
         {"willSync", "error 5 An item without a hash."}},

        {"a refused upload after a recorded restart still ends as an error after the second download", 10,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // g1 expects 11 and gets 12, so the position is 11 - 2 = 9. g2 is refused and g3 is
             // not sent, yet the second download still runs from 9 and clears the position. The
             // refusal has to be kept through all that and told as the last call.
             c.updateCount = 10;
             c.othersAfterUpdate.insert(1, 1);
             c.refusals.insert(QStringLiteral("update g2"), {6, QStringLiteral("Refused")});
             for (const char* guid : {"g1", "g2", "g3"})
                 d.addItem(QString::fromLatin1(guid), true);
         },
         {"getsyncstate 10", "update g1", "update g2", "getsyncstate 9", "getsyncchunk 9 10"},
         {"willSync", "pending 9", "uploaded g1 12", "cover? g1", "update g1 11", "add OTHER-1 12", "pending -1",
          "error 6 Refused"}},

        {"a failed save (failRun) ends the run before the next cloud item", 0,
         saveFailsAtTheFirstAdd,
         {"getsyncstate 0", "getsyncchunk 0 10"},
         {"willSync", "add a 1", "error 1 Could not save"}},

        {"a failed save of an upload's confirmation sends no cover and no further item", 0,
         [couldNotSave](EngineScriptedCloud&, EngineRecordingDelegate& d) {
             // Unlike a cancel at the same point, a failed save stops before the cover question:
             // an item whose confirmation was not stored gets no cover sent.
             d.coverAnswer = true;
             d.addItem(QStringLiteral("g1"), true)->coverPath = QStringLiteral("/covers/g1.png");
             d.addItem(QStringLiteral("g2"), true)->coverPath = QStringLiteral("/covers/g2.png");
             d.onCall = [&d, couldNotSave](const QString& call) {
                 if (call == QLatin1String("uploaded g1 1"))
                     d.engine->failRun(couldNotSave);
             };
         },
         {"getsyncstate 0", "update g1"},
         {"willSync", "uploaded g1 1", "error 1 Could not save"}},

        {"a failed save after a recorded restart: no second download, the position stays pending", 10,
         [couldNotSave](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // The jump on g1 sets the position to 9; g2 then gets 13, one above 12, as expected.
             // After the failed save there is no second state query and no "pending -1", so the
             // changes above 9 are still due in a later run.
             c.updateCount = 10;
             c.othersAfterUpdate.insert(1, 1);
             d.addItem(QStringLiteral("g1"), true);
             d.addItem(QStringLiteral("g2"), true);
             d.onCall = [&d, couldNotSave](const QString& call) {
                 if (call == QLatin1String("uploaded g2 13"))
                     d.engine->failRun(couldNotSave);
             };
         },
         {"getsyncstate 10", "update g1", "update g2"},
         {"willSync", "pending 9", "uploaded g1 12", "cover? g1", "uploaded g2 13", "error 1 Could not save"}},
    };

    for (const EngineRunCase& runCase : cases) {
        SCOPED_TRACE(runCase.name);
        // The this-> is needed because the loop variable has the same name as the method and hides
        // it.
        this->runCase(runCase, false);
        EXPECT_EQ(delegate.offMain.load(), 0) << "a delegate or item call off the main thread";
        EXPECT_FALSE(delegate.engine->isRunning());
        EXPECT_FALSE(delegate.engine->lastSyncResponse().isError) << "no response between runs";
    }
}

// The delegate may save a batch's changes once, at its end: every download chunk is one batch,
// and so is every run of up to kUploadBatchSize uploads; the end comes however the batch ends.
TEST_F(TAVSyncServiceTest, BatchesBracketEachChunkAndEachRunOfUploads)
{
    const TAVSyncResponse couldNotSave =
        TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("Could not save"));
    const QList<EngineRunCase> cases = {
        {"two chunks, then the uploads", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // Three changes with a chunk size of 2 give a bracket with a and b and another with
             // c. Both uploads, with their cover questions, share the third.
             c.updateCount = 3;
             c.sizeChunk = 2;
             c.setChange(QStringLiteral("a"), 1);
             c.setChange(QStringLiteral("b"), 2);
             c.setChange(QStringLiteral("c"), 3);
             d.addItem(QStringLiteral("g1"), true);
             d.addItem(QStringLiteral("g2"), true);
         },
         {"getsyncstate 0", "getsyncchunk 0 2", "getsyncchunk 2 2", "update g1", "update g2"},
         {"willSync", "[", "add a 1", "add b 2", "]", "[", "add c 3", "]", "[", "uploaded g1 4", "cover? g1",
          "uploaded g2 5", "cover? g2", "]", "didSync"}},

        {"a cancel inside a chunk still ends its batch", 0,
         [](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // b and c were already fetched but are not applied. The closing bracket has to come
             // before didCancel, or a delegate that saves at the end of a batch would lose a.
             c.updateCount = 3;
             c.sizeChunk = 3;
             c.setChange(QStringLiteral("a"), 1);
             c.setChange(QStringLiteral("b"), 2);
             c.setChange(QStringLiteral("c"), 3);
             d.onCall = [&d](const QString& call) {
                 if (call == QLatin1String("add a 1"))
                     d.engine->cancel(false);
             };
         },
         {"getsyncstate 0", "getsyncchunk 0 3"},
         {"willSync", "[", "add a 1", "]", "didCancel"}},

        {"a failed save inside a chunk ends its batch and the run", 0,
         saveFailsAtTheFirstAdd,
         {"getsyncstate 0", "getsyncchunk 0 10"},
         {"willSync", "[", "add a 1", "]", "error 1 Could not save"}},

        {"a save that fails at a batch's end stops the run there", 0,
         [couldNotSave](EngineScriptedCloud& c, EngineRecordingDelegate& d) {
             // With a chunk size of 1 the failure falls between two chunks, so the missing
             // "getsyncchunk 1 1" shows that the engine looks at the failure before it asks for
             // more.
             c.updateCount = 2;
             c.sizeChunk = 1;
             c.setChange(QStringLiteral("a"), 1);
             c.setChange(QStringLiteral("b"), 2);
             d.onCall = [&d, couldNotSave](const QString& call) {
                 if (call == QLatin1String("]"))
                     d.engine->failRun(couldNotSave);
             };
         },
         {"getsyncstate 0", "getsyncchunk 0 1"},
         {"willSync", "[", "add a 1", "]", "error 1 Could not save"}},
    };
    for (const EngineRunCase& runCase : cases) {
        SCOPED_TRACE(runCase.name);
        this->runCase(runCase, true);
    }

    // More dirty items than one batch takes, nothing to download: the uploads go in runs of the
    // batch size.
    freshEngine(true);
    // One more than a full batch, so the last batch holds a single item and the boundary is
    // crossed once, whatever the constant's value is.
    const int dirty = TAVSyncService::kUploadBatchSize + 1;
    for (int i = 0; i < dirty; ++i)
        delegate.addItem(QStringLiteral("g%1").arg(i), true);
    runToEnd(0);
    QStringList batches;
    int uploads = 0;
    for (const QString& call : std::as_const(delegate.calls)) {
        if (call.startsWith(QLatin1String("uploaded"))) {
            ++uploads;
        } else if (call == QLatin1String("[") || call == QLatin1String("]")) {
            // Notes how many uploads had been confirmed at each bracket. For a batch size N this
            // gives "[0", "]N", "[N" and "]N+1": no upload falls outside a batch and no empty
            // batch follows.
            batches.append(call + QString::number(uploads));
        }
    }
    EXPECT_EQ(uploads, dirty);
    const QString full = QString::number(TAVSyncService::kUploadBatchSize);
    EXPECT_EQ(batches, (QStringList{QStringLiteral("[0"), u']' + full, u'[' + full,
                                    u']' + QString::number(dirty)}));
    EXPECT_EQ(delegate.calls.constLast(), QStringLiteral("didSync"));
}

TEST_F(TAVSyncServiceTest, CountsProgressAndKeepsThePositionAndState)
{
    cloud->updateCount = 11;
    // The first entry names the tuple type and the plain braces after it convert to that type.
    for (const auto& [guid, usn, deleted] : {std::tuple{"n1", 6, false}, {"u1", 7, false}, {"x1", 8, true},
                                             {"x2", 9, true}, {"k1", 10, false}, {"k2", 11, true}})
        cloud->setChange(QString::fromLatin1(guid), usn, deleted);
    delegate.addItem(QStringLiteral("k1"), true);
    delegate.addItem(QStringLiteral("k2"), true);

    runToEnd(5);

    // Two dirty items at the start, three changes and three deletes in the state: eight units,
    // each done once (six items downloaded, two uploaded).
    EXPECT_EQ(delegate.engine->maxProgress(), 8);
    EXPECT_EQ(delegate.engine->progress(), 8);
    EXPECT_GT(delegate.progressReports, 0);
    // The cloud's 11 plus the two uploads, k1 at 12 and k2 at 13. The state data below keeps 11,
    // because it was asked for before the uploads and no jump called for a second query.
    EXPECT_EQ(delegate.engine->updateCount(), 13);
    EXPECT_EQ(delegate.engine->lastSyncStateData().updateCount, 11);
    EXPECT_EQ(delegate.engine->lastSyncStateData().userIDString, QStringLiteral("1001"));
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("didSync"));
}

TEST_F(TAVSyncServiceTest, RefusesASecondStartWhileRunningAndStartsAgainAfterTheEnd)
{
    auto gate = std::make_shared<EngineGate>();
    // Holds the run inside its first exchange, after willSync, so that the second start certainly
    // meets a running engine.
    cloud->beforeAnswer = [gate](const QString& request) {
        if (request == QLatin1String("getsyncstate 0"))
            gate->wait();
    };
    CBWarningCatcher warnings;
    delegate.engine->start(engineParameters(0));
    ASSERT_TRUE(processEventsUntil([gate] { return gate->reached(); }));

    // The refused start leaves a warning and nothing else: no second willSync and no error call.
    delegate.engine->start(engineParameters(0));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Skipping Sync: Already running")));
    EXPECT_EQ(engineLines(delegate.calls), engineLines(QStringList{QStringLiteral("willSync")}));

    cloud->beforeAnswer = nullptr;
    gate->open();
    // Waits for the end call alone and not for the thread, so the check below sees the engine at
    // the earliest moment a user could start it again.
    ASSERT_TRUE(processEventsUntil([this] { return delegate.calls.contains(QStringLiteral("didSync")); }));
    // Idle as soon as the end was told: the next start is not refused.
    EXPECT_FALSE(delegate.engine->isRunning());
    // Only the calls are cleared. The cloud keeps its list, which is why two state queries are
    // expected below, one for each run that took place.
    delegate.calls.clear();
    runToEnd(0);
    EXPECT_EQ(engineLines(delegate.calls), engineLines((QStringList{QStringLiteral("willSync"), QStringLiteral("didSync")})));
    EXPECT_EQ(engineLines(cloud->requests()), engineLines((QStringList{QStringLiteral("getsyncstate 0"), QStringLiteral("getsyncstate 0")})));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Sync Done")));
}

TEST_F(TAVSyncServiceTest, AnEngineDestroyedInADelegateCallHearsNothingMore)
{
    cloud->updateCount = 3;
    for (int usn = 1; usn <= 3; ++usn)
        cloud->setChange(QStringLiteral("c%1").arg(usn), usn);
    delegate.addItem(QStringLiteral("g1"), true);
    // Destroys the engine while it is in the middle of calling the delegate, with c2 and c3
    // fetched and g1 waiting to go up. None of these may be heard of afterwards.
    delegate.onCall = [this](const QString& call) {
        if (call == QLatin1String("add c1 1"))
            delegate.engine.reset();
    };

    delegate.engine->start(engineParameters(0));
    ASSERT_TRUE(processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; }));
    // One more turn of the event loop after the thread has ended, so that a call still queued for
    // the main thread would arrive and spoil the list before it is compared.
    QCoreApplication::processEvents();

    EXPECT_EQ(engineLines(delegate.calls), engineLines((QStringList{QStringLiteral("willSync"), QStringLiteral("add c1 1")})));
    EXPECT_EQ(engineLines(cloud->requests()), engineLines((QStringList{QStringLiteral("getsyncstate 0"), QStringLiteral("getsyncchunk 0 10")})));
}

TEST_F(TAVSyncServiceTest, AnEngineDestroyedDuringAnExchangeEndsSilently)
{
    auto gate = std::make_shared<EngineGate>();
    cloud->updateCount = 1;
    cloud->setChange(QStringLiteral("c1"), 1);
    // Stops the run's thread inside the transport, so the engine goes away while a reply is still
    // due.
    cloud->beforeAnswer = [gate](const QString& request) {
        if (request.startsWith(QLatin1String("getsyncchunk")))
            gate->wait();
    };
    delegate.addItem(QStringLiteral("g1"), true);

    delegate.engine->start(engineParameters(0));
    ASSERT_TRUE(processEventsUntil([gate] { return gate->reached(); }));
    // Has to come before the gate opens: the reply must find the engine already gone. The chunk
    // request is still in the list, since the cloud records it once the gate lets it through.
    delegate.engine.reset();
    gate->open();
    ASSERT_TRUE(processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(engineLines(delegate.calls), engineLines(QStringList{QStringLiteral("willSync")}));
    EXPECT_EQ(engineLines(cloud->requests()), engineLines((QStringList{QStringLiteral("getsyncstate 0"), QStringLiteral("getsyncchunk 0 10")})));
}

TEST_F(TAVSyncServiceTest, ACancelOrFailureOutsideARunChangesNothing)
{
    // A cancel or failure must not be remembered for later. If either left a mark, the run below
    // would end in didCancel or an error and not in didSync.
    delegate.engine->cancel(false);
    delegate.engine->failRun(TAVSyncResponse::responseWithIsError(true, 1, QStringLiteral("late")));
    EXPECT_FALSE(delegate.engine->isCanceled());
    EXPECT_FALSE(delegate.engine->lastSyncResponse().isError);
    runToEnd(0);
    EXPECT_EQ(engineLines(delegate.calls), engineLines((QStringList{QStringLiteral("willSync"), QStringLiteral("didSync")})));
}

TEST_F(TAVSyncServiceTest, AsksTheSyncStateOnTheCallingThreadOrInTheBackground)
{
    cloud->updateCount = 4;
    cloud->sizeChunk = 25;
    cloud->setChange(QStringLiteral("a"), 3);
    cloud->setChange(QStringLiteral("b"), 4, true);

    std::optional<TAVSyncStateData> state;
    TAVSyncResponse response;
    bool called = false;
    // The locals are captured by reference, which holds here because the completion runs before
    // this call returns. From count 2 the cloud has a at 3 and the deleted b at 4, hence one
    // update and one delete.
    TAVSyncService::getSyncStateForParameters(engineParameters(2), true,
                                              [&](const std::optional<TAVSyncStateData>& s, const TAVSyncResponse& r) {
                                                  called = true;
                                                  state = s;
                                                  response = r;
                                              });
    ASSERT_TRUE(called) << "synchronous: the completion runs before the call returns";
    EXPECT_FALSE(response.isError);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->updateCount, 4);
    EXPECT_EQ(state->updates, 1);
    EXPECT_EQ(state->deletes, 1);
    EXPECT_EQ(state->downChunkSize, 25);
    EXPECT_EQ(engineLines(cloud->requests()), engineLines(QStringList{QStringLiteral("getsyncstate 2")}));

    // The key includes the count, so only the query from 7 is refused.
    cloud->refusals.insert(QStringLiteral("getsyncstate 7"), {2, QStringLiteral("Invalid user name or password.")});
    called = false;
    bool onMain = false;
    // Here the call may return first, so the wait below is also what keeps the captured locals
    // alive until the completion has used them. The state still holds the first answer, so its
    // being empty afterwards shows that the completion was given none.
    TAVSyncService::getSyncStateForParameters(engineParameters(7), false,
                                              [&](const std::optional<TAVSyncStateData>& s, const TAVSyncResponse& r) {
                                                  called = true;
                                                  onMain = CBIsMainThread();
                                                  state = s;
                                                  response = r;
                                              });
    ASSERT_TRUE(processEventsUntil([&] { return called; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(state.has_value()) << "no state from a refused query";
    EXPECT_TRUE(response.isError);
    EXPECT_EQ(response.responseCode, 2);
    EXPECT_EQ(response.responseMessage, QStringLiteral("Invalid user name or password."));
}

// The same engine over the network, on its own thread, against the service emulator.
class TAVSyncServiceEmulatorTest : public CBEmulatorSuite<::testing::Test>
{
protected:
    void SetUp() override
    {
        useEmulator();
        // Without a test transport the engine uses its real network exchange, which is what this
        // suite is for.
        TAVSyncService::setTransportForTesting(nullptr);
    }
    void TearDown() override
    {
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
    }
};

TEST_F(TAVSyncServiceEmulatorTest, ARunMeetsAnotherClientAndCatchesUpInTheSecondDownload)
{
    // Has the emulator add one item of another client during the run, the counterpart of
    // othersAfterUpdate in the scripted cloud.
    ASSERT_TRUE(s_emulator->loadCloudState(
        QJsonObject{{QStringLiteral("fixture"), QStringLiteral("cloud_state.json")},
                    {QStringLiteral("concurrentUpdates"), 1}}))
        << s_emulator->errorString().toStdString();
    EngineRecordingDelegate delegate;
    delegate.addItem(QStringLiteral("LOCAL-1"), true);
    delegate.deletedGUIDs = QStringList{QStringLiteral("A1B2C3D4-0003")};
    delegate.engine = std::make_unique<TAVSyncService>(&delegate);
    // Only the address and the user differ from the scripted tests. The name contains an
    // ampersand, a character that has to be escaped wherever it is written into XML.
    TAVSyncParameters parameters = engineParameters(1);
    parameters.syncURL = s_emulator->url(QStringLiteral("/sync/music"));
    parameters.username = QStringLiteral("ann&co");

    delegate.engine->start(parameters);
    ASSERT_TRUE(processEventsUntil([&] { return !delegate.engine->isRunning(); }));

    // Known up to usn 1: item 2 comes down, item 3 (deleted here) is skipped; the upload meets
    // another client's item, so the second download starts one below the count held before it.
    EXPECT_EQ(engineLines(delegate.calls),
              engineLines({"willSync", "add A1B2C3D4-0002 2", "pending 2", "uploaded LOCAL-1 5", "cover? LOCAL-1",
                           "removed A1B2C3D4-0003 6", "update LOCAL-1 4", "add OTHER-CLIENT-1 5", "pending -1",
                           "didSync"}));
    // The thread rule is checked here as well, since replies now come from the network and not
    // from a transport that answers at once.
    EXPECT_EQ(delegate.offMain.load(), 0);
    // The engine holds 3 after the download; LOCAL-1 takes 4, the other client's item 5 and the
    // delete 6. The upload expected 4 and got 5, so the position was 4 - 2 = 2. The emulator's own
    // count below has to agree, or the next run would start from a wrong place.
    EXPECT_EQ(delegate.engine->updateCount(), 6);
    const std::optional<QJsonObject> state = s_emulator->cloudState();
    ASSERT_TRUE(state) << s_emulator->errorString().toStdString();
    EXPECT_EQ(state->value(QStringLiteral("updateCount")).toInt(), 6);
    // Compares the emulator's list of deleted hashes, which shows that the delete was carried out
    // there and not merely confirmed to the delegate.
    QStringList deleted;
    for (const QJsonValue& entry : state->value(QStringLiteral("deleted")).toArray())
        deleted.append(entry.toObject().value(QStringLiteral("hash")).toString());
    EXPECT_EQ(engineLines(deleted), engineLines({"A1B2C3D4-0003"}));
}

TEST(TAVSyncServiceSplit, CutsIntoPiecesFromTheFront)
{
    const QStringList five{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};
    // An empty list gives no pieces, not one empty piece. Five entries by 2 give 2, 2 and 1, so
    // only the last piece may be short, and a size beyond the length gives the whole list once.
    // Sizes of 0 and -4 count as 1, which keeps the cutting from standing still.
    const struct
    {
        QStringList array;
        int maxSize;
        QList<QStringList> pieces;
    } cases[] = {
        {{}, 2, {}},
        {five, 2, {{"a", "b"}, {"c", "d"}, {"e"}}},
        {five, 5, {five}},
        {five, 9, {five}},
        {five.mid(0, 3), 0, {{"a"}, {"b"}, {"c"}}},
        {five.mid(0, 2), -4, {{"a"}, {"b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 by %2").arg(c.array.join(u',')).arg(c.maxSize).toStdString());
        EXPECT_EQ(TAVSyncService::splitArray(c.array, c.maxSize), c.pieces);
    }
}

} // namespace
