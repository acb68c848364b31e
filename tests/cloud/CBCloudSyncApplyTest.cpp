// The collection side of the cloud sync: the cloud's changes applied to a collection made in code
// (add, update, delete, conflict), the confirmations, covers in both directions against a loopback
// web server, the stored position (also when a save fails and while a count mismatch waits), and
// the status figures. Whole runs go against a scripted cloud through the engine's transport seam.

#include "../shell/CBDocumentFixture.h"
#include "CBCloudSyncCollections.h"
#include "CBFailingDiskSync.h"
#include "CBTestHttpServer.h"

#include "cloud/CBCloudSync.h"
#include "cloudsync/TAVSyncService.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBPredicate.h"
#include "store/CBStoreSQLite.h"

#include <QBuffer>
#include <QLabel>
#include <QImage>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

namespace {

// The window's collection side with the run's end noted instead of shown.
class CBApplyRecordingSync : public CBCloudSync
{
public:
    // Each end of a run adds one string, so a test that compares the whole list checks both how
    // the run ended and that it ended only once.
    void syncServiceDidSync(TAVSyncService*) override { ends.append(QStringLiteral("sync")); }
    void syncServiceDidCancel(TAVSyncService*) override { ends.append(QStringLiteral("cancel")); }
    // The response's message is kept behind the prefix, so a test can compare it exactly, as with
    // "error: Refused by the script", or check only how it starts.
    void syncServiceDidEncounterError(TAVSyncService*, const TAVSyncResponse& response) override
    {
        ends.append(QStringLiteral("error: ") + response.responseMessage);
    }
    void syncServiceDidUpdateProgressWithMessage(const QString&, int, int) override {}
    int pendingPosition() const { return m_pendingPosition; }
    QStringList ends;
};

// Tests and replyTo fill this struct by position (hash, fields, usn, deleted), so reordering the
// members would break those initialisers.
struct ApplyCloudItem
{
    QString guid;
    QString fields; // the children of the item element besides hash, usn and deleted
    // 0 asks putLocked to assign the next number. Any other value is stored as given, which lets a
    // test lay out an exact history.
    int usn = 0;
    bool deleted = false;
};

// A cloud account as the sync service keeps it: items by hash with their usn, a count, and an
// optional other client that changes an item just before one of our uploads is answered.
class ApplyScriptedCloud
{
public:
    // Highest usn stored so far; it goes out as updatecount in each reply. It is public and has no
    // lock of its own, so a test should read it only when no run is under way.
    int updateCount = 0;
    // Before the n-th update (from 1) is stored, another client changes the item of this hash.
    QMap<int, ApplyCloudItem> otherClientBeforeUpdate;
    // Answered with a server error; the state stays as it is.
    std::function<bool(const QString& action, int afterUSN, int updatesSoFar)> refuse;

    // Takes the lock because requests may be answered on a service thread while the test still
    // holds the cloud.
    void put(const ApplyCloudItem& item)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        putLocked(item);
    }
    QList<ApplyCloudItem> items() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }
    std::optional<ApplyCloudItem> item(const QString& guid) const
    {
        for (const ApplyCloudItem& item : items())
            if (item.guid == guid)
                return item;
        return std::nullopt;
    }
    // The log holds one entry per request in order of arrival, refused ones included. Sync queries
    // carry the position they asked from, as in "getsyncstate 1". The caller gets a copy made
    // under the lock.
    QStringList requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // The reply is built under the lock, but the completion is called after the lock is released.
    // A completion that sends the next request straight away comes back into this method, and with
    // the mutex still held it would block on itself. The text goes through the service's own
    // parser, so tests cover that step too.
    void answer(const TAVSyncExchange& exchange, const TAVSyncCompletion& completion)
    {
        QString reply;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            reply = replyTo(exchange.requestXML);
        }
        completion(reply, TAVSyncService::parseResponse(reply));
    }

private:
    // Finds the first element of that name that holds plain text only; one with child elements
    // does not match. A missing element gives an empty string, which the callers' toInt() turns
    // into 0. The name goes into the pattern unescaped, so it must not contain regular expression
    // characters.
    static QString child(const QString& xml, const QString& name)
    {
        return QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(name)).match(xml).captured(1);
    }

    // The caller must hold m_mutex, as put() and answer() do; locking again here would deadlock.
    // The item is taken by value because its usn may be filled in before it is stored.
    void putLocked(ApplyCloudItem item)
    {
        // With updateCount at 2, an item with usn 0 gets 3 and the count moves to 3.
        if (item.usn == 0)
            item.usn = ++updateCount;
        // An explicit usn can raise the count but not lower it: storing usn 4 after 3 gives 4, and
        // storing usn 1 after that leaves it at 4. Numbers assigned later therefore stay above
        // those already used.
        updateCount = std::max(updateCount, item.usn);
        for (ApplyCloudItem& kept : m_items)
            if (kept.guid == item.guid) {
                // A hash occurs once in the list. The new state replaces the old one in the same
                // slot, so the list is not in usn order after a change and getsyncchunk has to
                // sort it.
                kept = item;
                return;
            }
        m_items.append(item);
    }

    // The update count is read when the reply is built, so an action must store its changes before
    // it calls this. A refusal keeps the same envelope and differs only in the error flag, code
    // and message.
    QString reply(const QString& meta, const QString& data, bool refused = false) const
    {
        // The message and the data are filled in by one arg() call, so a percent sign in the data
        // is not taken for a placeholder. The meta part goes in earlier and must not contain any.
        // The user id 1001 is the account that the status test compares with the collection's last
        // synced user.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<stashworks><meta><time>2026-12-16 03:00:00</time>"
                              "<updatecount>%1</updatecount><clearcount>0</clearcount><user><id>1001</id><name>ann</name>"
                              "</user>%2</meta><response><iserror>%3</iserror><code>%4</code><message>%5</message>"
                              "</response><data>%6</data></stashworks>")
            .arg(updateCount)
            .arg(meta)
            .arg(refused ? 1 : 0)
            .arg(refused ? 7 : 0)
            .arg(refused ? QStringLiteral("Refused by the script") : QStringLiteral("OK"), data);
    }

    // Logs the request, then lets the script refuse it, and only then acts on it. The caller must
    // hold m_mutex, since the stored items, the log and the counters are all used here.
    QString replyTo(const QString& request)
    {
        const QString action = child(request, QStringLiteral("action"));
        const int after = child(request, QStringLiteral("afterusn")).toInt();
        m_requests.append(action + (action.startsWith(QLatin1String("getsync")) ? u' ' + QString::number(after) : QString()));
        // The refusal comes before any change to the items. The third argument is the number of
        // updates accepted before this request, so a rule like "updatesSoFar > 0" lets a run's
        // first state query through and refuses the one that follows the uploads.
        if (refuse && refuse(action, after, m_updates))
            return reply({}, {}, true);
        if (action == QLatin1String("getsyncstate")) {
            int updates = 0;
            int deletes = 0;
            int total = 0;
            // The total counts live items whatever their usn, while updates and deletes count only
            // what lies above the asked position. With live items at 1 and 2 and a deleted one at
            // 3, asking from 1 gives total 2, updates 1 and deletes 1.
            for (const ApplyCloudItem& item : std::as_const(m_items)) {
                total += item.deleted ? 0 : 1;
                if (item.usn > after)
                    (item.deleted ? deletes : updates) += 1;
            }
            return reply(QStringLiteral("<total>%1</total><updates>%2</updates><deletes>%3</deletes><sizechunk>2</sizechunk>"
                                        "<sizeupdates>1</sizeupdates><sizedeletes>5</sizedeletes>")
                             .arg(total)
                             .arg(updates)
                             .arg(deletes),
                         {});
        }
        if (action == QLatin1String("getsyncchunk")) {
            QList<ApplyCloudItem> changed;
            for (const ApplyCloudItem& item : std::as_const(m_items))
                if (item.usn > after)
                    changed.append(item);
            // The chunk has to be the lowest usns above the position. Cut from an unsorted list,
            // it could end on a high usn while lower ones were left out, and a client going on
            // from that number would miss them.
            std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.usn < b.usn; });
            // At least one item is sent even if the request has no max or a max of 0. Otherwise
            // the chunk would be empty although changes exist, and the next step would report
            // updateCount as reached.
            changed = changed.mid(0, std::max(1, child(request, QStringLiteral("max")).toInt()));
            QString data;
            for (const ApplyCloudItem& item : std::as_const(changed))
                data += QStringLiteral("<music><hash>%1</hash><usn>%2</usn><deleted>%3</deleted>%4</music>")
                            .arg(item.guid)
                            .arg(item.usn)
                            .arg(item.deleted ? 1 : 0)
                            .arg(item.fields);
            // A client can go on from this number. With changes at 3, 4 and 5 and a max of 2, the
            // chunk ends at 4 and the next request from 4 brings 5. With nothing left it is the
            // cloud's count.
            const int high = changed.isEmpty() ? updateCount : changed.constLast().usn;
            return reply(QStringLiteral("<chunkhighusn>%1</chunkhighusn>").arg(high),
                         QStringLiteral("<musicinfo><musiclist>%1</musiclist></musicinfo>").arg(data));
        }
        if (action == QLatin1String("update")) {
            ++m_updates;
            // The other client's item is stored first and takes the next number, so our upload
            // gets the one after it. With the count at 3, theirs becomes 4 and ours 5, and our
            // reply shows a count that rose by two for one upload.
            if (const auto other = otherClientBeforeUpdate.constFind(m_updates); other != otherClientBeforeUpdate.constEnd())
                putLocked(*other);
            // Expects one item per request: everything between the first opening and the last
            // closing tag is taken as its fields. The closing bracket in the searched text keeps
            // "<musicinfo>" and "<musiclist>" from matching, and 7 is the length of "<music>".
            const int start = request.indexOf(QLatin1String("<music>"));
            const int end = request.lastIndexOf(QLatin1String("</music>"));
            // The fields are cut out as raw text and later sent out unchanged, so characters that
            // the sender escaped reach the next client still escaped.
            QString fields = request.mid(start + 7, end - start - 7);
            const QString guid = child(fields, QStringLiteral("hash"));
            // The sender's id element is dropped when it comes first, so that it is not passed on
            // to other collections with the item.
            fields.remove(QRegularExpression(QStringLiteral("^<id>[^<]*</id>")));
            putLocked({guid, fields, 0, false});
            // The cover size of 0 tells the client that the cloud has no cover for this item.
            return reply({}, QStringLiteral("<musicinfo><musiclist><music><hash>%1</hash><coverfrontfilesize>0"
                                            "</coverfrontfilesize></music></musiclist></musicinfo>")
                                 .arg(guid));
        }
        if (action == QLatin1String("delete")) {
            auto hashes = QRegularExpression(QStringLiteral("<hash>([^<]*)</hash>")).globalMatch(request);
            // A delete is stored as an item with a new usn and the deleted flag, not taken off the
            // list. Other clients learn of it because its number lies above their position. A hash
            // the cloud has not seen is recorded in the same way.
            while (hashes.hasNext())
                putLocked({hashes.next().captured(1), {}, 0, true});
            return reply({}, {});
        }
        // Any other action succeeds with no data, so a request that the script does not model
        // cannot end a run by itself.
        return reply({}, {});
    }

    // Mutable so that the const readers can lock it. It is not recursive, which is why the helpers
    // that run under it must not lock again.
    mutable std::mutex m_mutex;
    QList<ApplyCloudItem> m_items;
    QStringList m_requests;
    // Counts accepted updates over the cloud's whole life, not per run. It is raised before
    // otherClientBeforeUpdate is looked up, so the keys there start at 1.
    int m_updates = 0;
};

// A picture in one colour, encoded in memory. Differing colours and sides give files with
// different bytes, so a test can tell which one was stored.
QByteArray pngBytes(QColor colour, int side = 40)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fields go in as they are, so callers must escape their texts for XML. Both values are filled
// in by one arg() call, which keeps percent signs, as found in encoded addresses, from being read
// as placeholders.
QString itemXML(const QString& guid, const QString& fields)
{
    return QStringLiteral("<music><hash>%1</hash>%2</music>").arg(guid, fields);
}

} // namespace

// The tests work on two levels. Most call the sync's callbacks directly, in the order in which the
// engine would, and look at the collection after each step. The whole runs go through runToEnd()
// and the scripted cloud. Both need the same preparation: open a collection, set its stored
// position if it matters, then make a sync for it.
class CBCloudSyncApplyTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        cloud = std::make_shared<ApplyScriptedCloud>();
        // The lambda holds its own reference to the cloud. Assigning a new cloud to the member
        // later does not redirect requests, so a test that replaces it must install the transport
        // again.
        TAVSyncService::setTransportForTesting([cloud = cloud](const TAVSyncExchange& exchange, const TAVSyncParameters&,
                                                               const TAVSyncCompletion& completion) {
            cloud->answer(exchange, completion);
        });
        // Both cover settings are set for each test, so a test that chooses another folder starts
        // from this state and does not rely on what ran before.
        defaults().setObject(0, kPreferencesSaveImageIn);
        defaults().setObject(QString(), kPreferencesSaveImageFolder);
    }
    // The order matters. The syncs go first, then the service's threads are waited for, and only
    // then is the transport removed, because a request still under way would otherwise lose the
    // cloud it talks to. The base class comes last, when nothing made here uses its documents any
    // more.
    void TearDown() override
    {
        syncs.clear();
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
        TAVSyncService::setTransportForTesting(nullptr);
        // The hook is global, so one left behind by refuseSaves() would also run for the
        // connections of later tests.
        CBPersistentStoreCoordinator::setConnectionHookForTesting({});
        CBDocumentFixture::TearDown();
    }

    // A collection of the albums, each given the hash in the pair (none when empty), saved clean.
    CBDocument* openCollection(const QString& name, const CBHashedAlbums& albums)
    {
        // The name becomes the file name, so tests that open several collections give each its
        // own, and one can be opened again by that name after it was closed.
        return openHashedCollection(path(name + QStringLiteral(".qdbx")), albums, false,
                                    [this](const QString& package) { return open(package); });
    }

    // The syncs are held by pointer, so a reference returned earlier stays valid when the vector
    // grows. They live until TearDown(), which lets a test look at a first sync after it has made
    // a second one.
    CBApplyRecordingSync& syncFor(CBDocument* document)
    {
        syncs.push_back(std::make_unique<CBApplyRecordingSync>());
        syncs.back()->setRootDocument(document);
        return *syncs.back();
    }

    static CBCollectible* albumTitled(CBDocument* document, const QString& title)
    {
        // The root objects are searched first, then all albums of the context are queried by
        // title. With equal titles the first one found is returned, and nullptr if there is none.
        for (CBCollectible* album : document->allRootObjects())
            if (album->Title() == title)
                return album;
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constFirst());
    }
    static CBCollectible* albumWithHash(CBDocument* document, const QString& hash)
    {
        return document->getCollectibleWithConnectHash(hash, document->managedObjectContext());
    }
    static QStringList titles(CBDocument* document)
    {
        // Asks the context for the albums and sorts the titles, so expectations do not depend on
        // the order of the fetch.
        QStringList found;
        for (CBManagedObject* album : document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            found.append(album->valueForKey(QStringLiteral("Title")).toString());
        found.sort();
        return found;
    }
    // A collection that was never synced has -1 here, so 0 is a real position: synced, with
    // nothing fetched yet.
    static int storedPosition(CBDocument* document)
    {
        return document->preferenceForKey(kSyncPersistLastUpdateCount).toInt();
    }
    // The clear count is fixed at 2 so that a test can recognise it when it is stored. The update
    // count is usually set higher than the item's usn, which shows which of the two ends up as the
    // position.
    static TAVSyncMeta meta(int updateCount)
    {
        TAVSyncMeta meta;
        meta.updateCount = updateCount;
        meta.clearCount = 2;
        return meta;
    }

    // Every save of the collection fails (a store that refuses to write) until `on` is false.
    static void refuseSaves(CBDocument* document, bool on)
    {
        // The hook outlives this call and may run on another thread, so the flag is static and
        // atomic and the lambda has nothing to capture.
        static std::atomic<bool> refusing{false};
        refusing = on;
        // With query_only set, SQLite refuses writes on that connection but still answers reads.
        // The collection can therefore be looked at while its saves fail.
        CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
            if (refusing)
                db.exec(QStringLiteral("PRAGMA query_only = 1"));
        });
        const auto& coordinator = document->persistentStoreCoordinator();
        coordinator->setStorePath(coordinator->storePath());
    }

    // One whole run of the engine from the stored position, to its end.
    void runToEnd(CBApplyRecordingSync& sync)
    {
        sync.mySyncService()->start(sync.getSyncParameters());
        // The run is over when no service thread is left and the sync no longer says it is
        // running. Events are processed while waiting, so that results meant for this thread can
        // arrive.
        processEventsUntil([&sync] { return TAVSyncService::threadsUnderWay() == 0 && !sync.isRunning(); });
    }

    // Shared with the installed transport, so requests still being answered keep their cloud alive
    // even after a test has replaced this one.
    std::shared_ptr<ApplyScriptedCloud> cloud;
    std::vector<std::unique_ptr<CBApplyRecordingSync>> syncs;
};

// ---- Applying ----

// A cloud item no album has becomes a new album with that hash, a unique ID and the next index,
// clean; the item's usn becomes the stored position.
TEST_F(CBCloudSyncApplyTest, ANewCloudItemBecomesACleanAlbumWithTheNextNumbers)
{
    CBDocument* document = openCollection(QStringLiteral("Add"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    CBCollectible* existing = albumWithHash(document, QStringLiteral("H-1"));
    ASSERT_TRUE(existing);
    const qint64 existingID = existing->UniqueID();
    // Read before the add, since adding the album advances the counter. A counter without a value
    // is taken as 1, the index the first album would get.
    const int nextIndex = CBCollectible::indexCounter().value_or(1);
    CBApplyRecordingSync& sync = syncFor(document);
    // The item's usn is 7 and the meta's count is 9, so the position check below shows that the
    // item's number is stored. Storing 9 would skip changes 8 and 9 if the run stopped here.
    sync.addWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-NEW"), QStringLiteral("<title>Red Morning</title>"
                                                                                                 "<bpalbumid>0</bpalbumid>")),
                                                  QStringLiteral("H-NEW"), false, 7),
                         meta(9));

    CBCollectible* added = albumWithHash(document, QStringLiteral("H-NEW"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Title(), "Red Morning");
    EXPECT_GT(added->UniqueID(), existingID);
    EXPECT_EQ(added->Index().value_or(0), nextIndex);
    EXPECT_EQ(CBCollectible::indexCounter().value_or(0), nextIndex + 1);
    EXPECT_FALSE(added->getDirty());
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedPosition(document), 7);
    EXPECT_EQ(document->preferenceForKey(kSyncPersistLastClearCount).toInt(), 2);
    EXPECT_EQ(sync.totalChangesDone(), 1);
    // The waiting figures count down as changes are applied. No status query has filled them here,
    // so they start at 0 and one add gives -1.
    EXPECT_EQ(sync.numCloudChanges(), -1);
    // A line of its own: the album has no artist, so no dash follows its title.
    EXPECT_TRUE(sync.messages().split(u'\n').contains(QStringLiteral("Inserting into local database: Red Morning")))
        << str(sync.messages());
    EXPECT_TRUE(sync.errorList().isEmpty());
}

// The cloud's change loads into the album, which stays clean; a delete of an album that is gone
// still counts as a handled change and records its usn; a delete of a present album removes it
// without entering the collection's own delete list.
TEST_F(CBCloudSyncApplyTest, UpdatesAndDeletesApplyAndRecordTheirPosition)
{
    CBDocument* document = openCollection(QStringLiteral("Update"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")},
                                                                     {{.title = QStringLiteral("Green Night")}, QStringLiteral("H-2")}});
    ASSERT_TRUE(document);
    CBApplyRecordingSync& sync = syncFor(document);
    // Updates take the item's usn as position just as adds do: 4 here, although the cloud's count
    // is 9.
    sync.updateWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-1"), QStringLiteral("<title>Blue Hour (Live)</title>")),
                                                     QStringLiteral("H-1"), false, 4),
                            meta(9));
    EXPECT_EQ(albumWithHash(document, QStringLiteral("H-1"))->Title(), "Blue Hour (Live)");
    EXPECT_FALSE(albumWithHash(document, QStringLiteral("H-1"))->getDirty());
    EXPECT_EQ(storedPosition(document), 4);

    sync.deleteWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-GONE"), {}), QStringLiteral("H-GONE"), true, 5),
                            meta(9));
    EXPECT_TRUE(sync.messages().contains("Change processed 1")) << str(sync.messages());
    EXPECT_EQ(storedPosition(document), 5);

    sync.deleteWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-2"), {}), QStringLiteral("H-2"), true, 6), meta(9));
    EXPECT_EQ(titles(document), QStringList{"Blue Hour (Live)"});
    // If the removed album entered this list, the next run would send the delete back to the cloud
    // it came from.
    EXPECT_TRUE(document->deletedCollectibles().isEmpty());
    EXPECT_EQ(storedPosition(document), 6);
    EXPECT_EQ(sync.totalChangesDone(), 3);
    // Both deletes are counted, the one whose album was already gone and the one that removed
    // Green Night. Together with the update they make the three changes done.
    EXPECT_EQ(sync.numCloudDeletes(), -2);
    EXPECT_TRUE(sync.messages().contains("Deleting from local database: Green Night"));
}

// A conflict keeps the local values; only the online link comes over, and the album stays dirty.
// The messages say that the other side's change (or removal) gives way to this computer's.
TEST_F(CBCloudSyncApplyTest, AConflictKeepsTheLocalValuesAndTakesOnlyTheOnlineLink)
{
    CBDocument* document = openCollection(QStringLiteral("Conflict"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    CBCollectible* album = albumWithHash(document, QStringLiteral("H-1"));
    // The value comes first and the key second.
    album->setValueForKey(QStringLiteral("Blue Hour (mine)"), QStringLiteral("Title"));
    album->setDirty(true);
    CBApplyRecordingSync& sync = syncFor(document);
    sync.conflictWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-1"), QStringLiteral("<title>Theirs</title>"
                                                                                                   "<bpalbumid>4711</bpalbumid>")),
                                                       QStringLiteral("H-1"), false, 8),
                              meta(9));
    EXPECT_EQ(album->Title(), "Blue Hour (mine)");
    EXPECT_EQ(album->TAVID(), "4711");
    EXPECT_TRUE(album->getDirty());
    // The album has to stay on the list of dirty hashes, because that list is what gets the local
    // version sent to the cloud later in the run.
    EXPECT_EQ(sync.getDirtyGUIDs(), QStringList{"H-1"});
    EXPECT_EQ(storedPosition(document), 8);
    EXPECT_EQ(sync.messages().split(u'\n', Qt::SkipEmptyParts).value(0),
              "Changed in TAV Cloud and on this computer: Blue Hour (mine). This computer's version is kept and sent to "
              "TAV Cloud.");

    // The same conflict with a delete on the cloud's side. The album must neither be removed nor
    // become clean, otherwise the local version would not be sent again.
    sync.conflictWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-1"), {}), QStringLiteral("H-1"), true, 9),
                              meta(9));
    EXPECT_EQ(titles(document), QStringList{"Blue Hour (mine)"});
    EXPECT_TRUE(album->getDirty());
    // New messages stand in front of older ones, so the first line now belongs to the second
    // conflict.
    EXPECT_EQ(sync.messages().split(u'\n', Qt::SkipEmptyParts).value(0),
              "Removed from TAV Cloud but changed on this computer: Blue Hour (mine). This computer's version is kept "
              "and sent to TAV Cloud.");
    EXPECT_EQ(sync.totalChangesDone(), 2);
}

// Inside a batch the changes are applied and counted one by one; the batch's end saves them and
// only then stores their position. An item added earlier in the batch is saved before the engine
// asks for it, so a later change to it in the same batch finds it rather than adding it twice. A
// batch whose save fails stores no position, gives back the figures of its applied changes and
// ends the run with the error.
TEST_F(CBCloudSyncApplyTest, ABatchStoresItsPositionOnlyOnceSaved)
{
    CBDocument* document = openCollection(QStringLiteral("Batch"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    // Starting at 2 makes an unchanged position easy to tell from one that was never set, and
    // places the items 3 to 7 above it.
    document->setPreference(2, kSyncPersistLastUpdateCount);
    CBApplyRecordingSync& sync = syncFor(document);
    const auto cloudItem = [](const QString& guid, const QString& title, int usn) {
        return TAVSyncItem::initWithXML(itemXML(guid, QStringLiteral("<title>%1</title>").arg(title)), guid, false, usn);
    };

    sync.syncServiceWillApplyBatch();
    sync.addWithSyncItem(cloudItem(QStringLiteral("H-NEW"), QStringLiteral("Red Morning"), 3), meta(9));
    sync.updateWithSyncItem(cloudItem(QStringLiteral("H-1"), QStringLiteral("Blue Hour (Live)"), 4), meta(9));
    // The counts already include both changes, but the position still stands at 2. If the program
    // stopped here, the next run would ask for items 3 and 4 again.
    EXPECT_EQ(storedPosition(document), 2);
    EXPECT_EQ(sync.totalChangesDone(), 2);
    EXPECT_EQ(sync.numCloudChanges(), -2);
    EXPECT_TRUE(sync.messages().split(u'\n').contains(QStringLiteral("Inserting into local database: Red Morning")))
        << str(sync.messages());

    // The engine asks for the item before it applies the next change to it.
    const TAVSyncableItemRef added = sync.getSyncableItemForGUID(QStringLiteral("H-NEW"));
    ASSERT_TRUE(added);
    // Asking for the item saved what was pending, so the position now covers both changes applied
    // so far, usn 3 and 4.
    EXPECT_EQ(storedPosition(document), 4);
    sync.updateWithSyncItem(cloudItem(QStringLiteral("H-NEW"), QStringLiteral("Red Morning (Remaster)"), 5), meta(9));
    // The update with usn 5 is applied but not saved yet, so the position waits for the end of the
    // batch.
    EXPECT_EQ(storedPosition(document), 4);
    sync.syncServiceDidApplyBatch();
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    EXPECT_EQ(titles(document), (QStringList{"Blue Hour (Live)", "Red Morning (Remaster)"}));
    EXPECT_EQ(storedPosition(document), 5);
    EXPECT_EQ(sync.totalChangesDone(), 3);
    EXPECT_TRUE(sync.errorList().isEmpty());

    sync.syncServiceWillApplyBatch();
    sync.addWithSyncItem(cloudItem(QStringLiteral("H-LOST"), QStringLiteral("Lost Chord"), 6), meta(9));
    sync.deleteWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-1"), {}), QStringLiteral("H-1"), true, 7), meta(9));
    EXPECT_EQ(sync.totalChangesDone(), 5);
    // The refusal starts only after both changes were applied, so that the failure falls on the
    // batch's closing save.
    refuseSaves(document, true);
    sync.syncServiceDidApplyBatch();
    refuseSaves(document, false);
    // The changes that could not be saved are still in the context. Rolling them back makes the
    // title check below read what the store holds, in which Blue Hour (Live) was not deleted.
    document->managedObjectContext()->rollback();
    EXPECT_EQ(storedPosition(document), 5);
    // The delete counts also when its save fails, the add does not.
    EXPECT_EQ(sync.totalChangesDone(), 4);
    // The first batch left -3. The add of Lost Chord made it -4, and the failed save gave that one
    // back. The total went from 3 to 5 and back to 4 in the same way.
    EXPECT_EQ(sync.numCloudChanges(), -3);
    ASSERT_EQ(sync.errorList().size(), 1);
    EXPECT_TRUE(sync.errorList().constFirst().startsWith("The change to Lost Chord")) << str(sync.errorList().constFirst());
    EXPECT_TRUE(titles(document).contains("Blue Hour (Live)"));
}

// A batch whose saves went through but whose one sync of the log the disk refused may not
// outlast a power cut: its position is not stored and the run ends with the disk's error, so the
// next run asks for the change again.
TEST_F(CBCloudSyncApplyTest, ABatchTheDiskMayNotKeepStoresNoPosition)
{
    // Only connections opened from here on see the refusals: the add context's, not the document's.
    CBFailingDiskSync disk;
    CBDocument* document = openCollection(QStringLiteral("Unsynced"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    document->setPreference(2, kSyncPersistLastUpdateCount);
    CBApplyRecordingSync& sync = syncFor(document);
    const auto add = [&sync](const QString& guid, const QString& title, int usn) {
        sync.addWithSyncItem(TAVSyncItem::initWithXML(itemXML(guid, QStringLiteral("<title>%1</title>").arg(title)), guid, false, usn),
                             meta(9));
    };

    // This first batch runs with the disk working. It shows that the position normally moves to 4
    // and that nothing was refused, so the difference in the second batch comes from the refusal
    // alone.
    sync.syncServiceWillApplyBatch();
    sync.updateWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-1"), QStringLiteral("<title>Blue Hour (Live)</title>")),
                                                     QStringLiteral("H-1"), false, 3),
                            meta(9));
    add(QStringLiteral("H-KEPT"), QStringLiteral("Red Morning"), 4);
    // The add's own saves leave the update to the batch's one save.
    EXPECT_TRUE(document->managedObjectContext()->hasChanges());
    sync.syncServiceDidApplyBatch();
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedPosition(document), 4);
    EXPECT_EQ(disk.refused(), 0);

    sync.syncServiceWillApplyBatch();
    add(QStringLiteral("H-UNSURE"), QStringLiteral("Lost Chord"), 5);
    // Armed only around the end of the batch, so the add itself goes through and the refusals fall
    // on the closing sync.
    disk.arm(true);
    sync.syncServiceDidApplyBatch();
    disk.arm(false);
    // The number of attempts is left open; it only matters that at least one was refused.
    EXPECT_GE(disk.refused(), 1);
    EXPECT_EQ(storedPosition(document), 4);
    // Three changes were applied and the last one was given back, which leaves the update and the
    // first add.
    EXPECT_EQ(sync.totalChangesDone(), 2);
    ASSERT_EQ(sync.errorList().size(), 1);
    EXPECT_TRUE(sync.errorList().constFirst().contains(QStringLiteral("could not be written to the disk")))
        << str(sync.errorList().constFirst());
}

// The data source: dirty albums by hash (none without one), the delete list, items by hash.
TEST_F(CBCloudSyncApplyTest, TheDataSourceHandsOverHashesAndItems)
{
    CBDocument* document = openCollection(QStringLiteral("Source"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")},
                                                                     {{.title = QStringLiteral("No Hash")}, QString()},
                                                                     {{.title = QStringLiteral("Clean")}, QStringLiteral("H-3")}});
    ASSERT_TRUE(document);
    albumTitled(document, QStringLiteral("Blue Hour"))->setDirty(true);
    CBCollectible* noHash = albumTitled(document, QStringLiteral("No Hash"));
    // Clears the hash explicitly, so the album is certain to be dirty without one. The cloud knows
    // items by hash, so such an album cannot be handed over.
    noHash->setConnectHash(QString());
    noHash->setDirty(true);
    document->addDeletedCollectible(QStringLiteral("H-OLD"));
    CBApplyRecordingSync& sync = syncFor(document);
    // One album is left out for lack of a hash, and H-3 because it is clean.
    EXPECT_EQ(sync.getDirtyGUIDs(), QStringList{"H-1"});
    EXPECT_EQ(sync.getDeletedGUIDs(), QStringList{"H-OLD"});
    // The item stays linked to its album and is not a snapshot, which the deletion at the end of
    // this test shows.
    const TAVSyncableItemRef item = sync.getSyncableItemForGUID(QStringLiteral("H-1"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getGUID(), "H-1");
    EXPECT_TRUE(item->getIsDirty());
    EXPECT_TRUE(item->getCloudV2XML().contains("<title>Blue Hour</title>")) << str(item->getCloudV2XML());
    EXPECT_FALSE(sync.getSyncableItemForGUID(QStringLiteral("H-NONE")));
    // An item whose album went meanwhile has nothing left to send.
    document->managedObjectContext()->deleteObject(albumWithHash(document, QStringLiteral("H-1")));
    EXPECT_FALSE(item->getIsDirty());
    EXPECT_TRUE(item->getCloudV2XML().isEmpty());
}

// ---- Confirmations ----

TEST_F(CBCloudSyncApplyTest, ConfirmationsCountAlsoForAlbumsRemovedMeanwhile)
{
    CBDocument* document = openCollection(QStringLiteral("Confirm"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    CBCollectible* album = albumWithHash(document, QStringLiteral("H-1"));
    album->setDirty(true);
    CBApplyRecordingSync& sync = syncFor(document);
    // Two changes are set as waiting, so that the two confirmations below bring the figure down to
    // exactly 0.
    sync.setNumLocalChanges(2);
    const TAVSyncableItemRef item = sync.getSyncableItemForGUID(QStringLiteral("H-1"));
    ASSERT_TRUE(item);
    // For a confirmation the position comes from the meta's update count, because an album sent by
    // us brings no usn of its own from the cloud.
    sync.serverDidUpdateSyncableItem(item.get(), meta(12));
    EXPECT_FALSE(album->getDirty());
    EXPECT_EQ(storedPosition(document), 12);
    EXPECT_TRUE(sync.messages().contains("Update sent to TAV Cloud: Blue Hour"));

    // Removed before its confirmation came: still one change handled, no position.
    document->managedObjectContext()->deleteObject(album);
    QString error;
    // Saved so that the album is really gone, while the item obtained earlier still exists and can
    // be confirmed.
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    sync.serverDidUpdateSyncableItem(item.get(), meta(13));
    EXPECT_EQ(sync.numLocalChanges(), 0);
    EXPECT_EQ(sync.totalChangesDone(), 2);
    // The confirmation carried 13, but for a missing album only the figures move and the position
    // stays at 12.
    EXPECT_EQ(storedPosition(document), 12);

    sync.serverDidDeleteItemWithGUID(QStringLiteral("H-1"), meta(14));
    EXPECT_EQ(sync.deletedGUIDs(), QStringList{"H-1"});
    EXPECT_EQ(storedPosition(document), 14);
    EXPECT_EQ(sync.numLocalDeletes(), -1);
}

TEST_F(CBCloudSyncApplyTest, AFailedCoverUploadMarksTheAlbumDirtyAgain)
{
    CBDocument* document = openCollection(QStringLiteral("CoverError"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    CBApplyRecordingSync& sync = syncFor(document);
    const TAVSyncableItemRef item = sync.getSyncableItemForGUID(QStringLiteral("H-1"));
    // The album starts clean, so the dirty mark checked next can only come from the failed cover.
    // It makes a later run send the album again.
    sync.didReceiveErrorWhileUploadingCoverForItem(item.get(), meta(3), QStringLiteral("server says no"));
    EXPECT_TRUE(albumWithHash(document, QStringLiteral("H-1"))->getDirty());
    EXPECT_EQ(sync.errorList(), QStringList{"Error uploading cover for Blue Hour"});
    EXPECT_FALSE(sync.messages().contains("server says no"));
    document->managedObjectContext()->deleteObject(albumWithHash(document, QStringLiteral("H-1")));
    sync.didReceiveErrorWhileUploadingCoverForItem(item.get(), meta(3), QStringLiteral("server says no"));
    // With the album gone there is no title to name, so the error appears in its short form.
    EXPECT_EQ(sync.errorList().constLast(), "Error uploading cover");
}

// ---- Covers ----

// What the cloud's cover fields lead to, both ways: the scaled size counts as the local size, a
// default cover is never replaced by ours, and is fetched only for an album without a cover.
TEST_F(CBCloudSyncApplyTest, CoverDecisionsFollowTheSizesAndTheDefaultCover)
{
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray own = pngBytes(Qt::red);
    const QByteArray fallback = pngBytes(Qt::gray, 20);
    server.setReply("/own.png", {.body = own});
    server.setReply("/default.png", {.body = fallback});
    CBDocument* document = openCollection(QStringLiteral("Covers"), {{{.title = QStringLiteral("With Cover"), .cover = Qt::darkCyan}, QStringLiteral("H-C")},
                                                                     {{.title = QStringLiteral("Bare")}, QStringLiteral("H-B")}});
    ASSERT_TRUE(document);
    CBCollectible* covered = albumWithHash(document, QStringLiteral("H-C"));
    const QString coverPath = covered->frontCoverImageLocation();
    ASSERT_TRUE(QFileInfo(coverPath).isFile()) << str(coverPath);
    const qint64 fileSize = QFileInfo(coverPath).size();
    // The scaled size is set 10 bytes below the real file size. With equal sizes the cases below
    // could not show which of the two is compared with the cloud's figure.
    covered->setScaledImageSize(int(fileSize) - 10);
    QString error;
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    CBApplyRecordingSync& sync = syncFor(document);
    const TAVSyncableItemRef coveredItem = sync.getSyncableItemForGUID(QStringLiteral("H-C"));
    const TAVSyncableItemRef bareItem = sync.getSyncableItemForGUID(QStringLiteral("H-B"));
    const int scaled = int(fileSize) - 10;

    // The item pointers are borrowed from the two references above, which must outlive the list.
    struct UploadCase
    {
        const char* name;
        TAVSyncableItem* item;
        TAVSyncCoverInfo info;
        bool upload;
    };
    // A cloud size equal to the scaled size means the cloud already has our cover. A size equal to
    // the file alone differs from the scaled one by 10, so the cover is sent.
    const QList<UploadCase> uploads = {
        {"no cloud cover", coveredItem.get(), {}, true},
        {"cloud size equals the scaled size", coveredItem.get(), {.coverFrontFileSize = scaled}, false},
        {"cloud size equals the file size only", coveredItem.get(), {.coverFrontFileSize = int(fileSize)}, true},
        {"a default cover", coveredItem.get(), {.coverFrontDefault = QStringLiteral("http://x/d.png"), .coverFrontFileSizeDefault = 5}, false},
        {"no local cover", bareItem.get(), {}, false},
    };
    // The upload cases must run before the downloads, because the last download gives the bare
    // album a cover and would change the answer for "no local cover".
    for (const UploadCase& c : uploads)
        EXPECT_EQ(sync.shouldUploadCoverForSyncableItem(c.item, c.info), c.upload) << c.name;

    struct DownloadCase
    {
        const char* name;
        QString guid;
        QString fields;
        QStringList fetched;
    };
    const QString ownURL = server.url(QStringLiteral("/own.png")).toString();
    const QString defaultURL = server.url(QStringLiteral("/default.png")).toString();
    // Expected are the paths the server was asked for, not just the returned value, since the call
    // also answers true when there is nothing to fetch.
    const QList<DownloadCase> downloads = {
        {"scaled size equals the cloud's", "H-C", QStringLiteral("<coverfront>%1</coverfront><coverfrontfilesize>%2</coverfrontfilesize>").arg(ownURL).arg(scaled), {}},
        {"cloud size 0", "H-C", QStringLiteral("<coverfront>%1</coverfront><coverfrontfilesize>0</coverfrontfilesize>").arg(ownURL), {}},
        {"local cover: the default is not fetched", "H-C", QStringLiteral("<coverfront></coverfront><coverfrontdefault>%1</coverfrontdefault><coverfrontfilesize>77</coverfrontfilesize>").arg(defaultURL), {}},
        {"no local cover: the default is fetched", "H-B", QStringLiteral("<coverfront></coverfront><coverfrontdefault>%1</coverfrontdefault><coverfrontfilesize>77</coverfrontfilesize>").arg(defaultURL), {"/default.png"}},
    };
    for (const DownloadCase& c : downloads) {
        // The server's log keeps growing over all cases, so only the requests after this mark
        // belong to the current one.
        const qsizetype before = server.requests().size();
        EXPECT_TRUE(sync.downloadCoverForCollectible(c.guid, QStringLiteral("T"), itemXML(c.guid, c.fields))) << c.name;
        QStringList fetched;
        for (qsizetype i = before; i < server.requests().size(); ++i)
            fetched.append(QString::fromLatin1(server.requests().at(i).path()));
        EXPECT_EQ(fetched, c.fetched) << c.name;
    }
    CBCollectible* bare = albumWithHash(document, QStringLiteral("H-B"));
    ASSERT_FALSE(bare->frontCoverImageLocation().isEmpty());
    QFile stored(bare->frontCoverImageLocation());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The picture is stored byte for byte as the server sent it, without being encoded again.
    EXPECT_EQ(stored.readAll(), fallback);
    EXPECT_EQ(QFileInfo(coverPath).size(), fileSize) << "the covered album's file was left alone";
}

// Only a picture from an http(s) address that answers 2xx is stored; anything else answers false
// and the add reports it in the error list while the change itself is recorded.
TEST_F(CBCloudSyncApplyTest, RefusedCoverAddressesAreReported)
{
    CBTestHttpServer server;
    server.setReply("/page.html", {.headers = {{"Content-Type", "text/html"}}, .body = "<html>not a picture</html>"});
    server.setReply("/good.png", {.body = pngBytes(Qt::blue)});
    CBDocument* document = openCollection(QStringLiteral("Refused"), {});
    ASSERT_TRUE(document);
    CBApplyRecordingSync& sync = syncFor(document);
    // One address answers with a page and not a picture, one is not http, and one has no reply set
    // up on the server.
    const QStringList addresses = {server.url(QStringLiteral("/page.html")).toString(), QStringLiteral("ftp://127.0.0.1/x.png"),
                                   server.url(QStringLiteral("/missing.png")).toString()};
    int usn = 1;
    for (const QString& address : addresses) {
        // The number serves as hash, title and position at once, so each pass can be checked by
        // itself: after the second address the position must be 2 and the error must name Album 2.
        const QString guid = QStringLiteral("H-%1").arg(usn);
        // The size of 900 only has to differ from 0, because a cover size of 0 would mean that
        // nothing is fetched. The address is escaped since it is placed into XML.
        sync.addWithSyncItem(TAVSyncItem::initWithXML(itemXML(guid, QStringLiteral("<title>Album %1</title><coverfront>%2</coverfront>"
                                                                                   "<coverfrontfilesize>900</coverfrontfilesize>")
                                                                        .arg(usn)
                                                                        .arg(address.toHtmlEscaped())),
                                                      guid, false, usn),
                             meta(9));
        EXPECT_TRUE(albumWithHash(document, guid)->frontCoverImageLocation().isEmpty()) << str(address);
        // A failed cover does not hold the position back. The album's data was stored, so the
        // change counts as done and its cover is only reported.
        EXPECT_EQ(storedPosition(document), usn) << str(address);
        ++usn;
    }
    EXPECT_EQ(sync.errorList(), (QStringList{"Error downloading cover for Album 1", "Error downloading cover for Album 2",
                                             "Error downloading cover for Album 3"}));
    sync.addWithSyncItem(TAVSyncItem::initWithXML(itemXML(QStringLiteral("H-OK"), QStringLiteral("<title>Good</title><coverfront>%1</coverfront>"
                                                                                                 "<coverfrontfilesize>900</coverfrontfilesize>")
                                                                                      .arg(server.url(QStringLiteral("/good.png")).toString())),
                                                  QStringLiteral("H-OK"), false, 9),
                         meta(9));
    EXPECT_TRUE(QFileInfo(albumWithHash(document, QStringLiteral("H-OK"))->frontCoverImageLocation()).isFile());
    EXPECT_EQ(sync.errorList().size(), 3);
}

// A user folder chosen without a path leaves covers in the collection's own folder.
TEST_F(CBCloudSyncApplyTest, AnEmptyUserImageFolderMeansTheCollectionsOwn)
{
    CBTestHttpServer server;
    server.setReply("/c.png", {.body = pngBytes(Qt::green)});
    CBDocument* document = openCollection(QStringLiteral("Folder"), {{{.title = QStringLiteral("Bare")}, QStringLiteral("H-B")}});
    ASSERT_TRUE(document);
    // Replaces the choice made in SetUp(), while the folder stays empty. This must come before the
    // download, which decides where the file goes.
    defaults().setObject(2, kPreferencesSaveImageIn);
    defaults().setObject(QString(), kPreferencesSaveImageFolder);
    CBApplyRecordingSync& sync = syncFor(document);
    ASSERT_TRUE(sync.downloadCoverForCollectible(
        QStringLiteral("H-B"), QStringLiteral("Bare"),
        itemXML(QStringLiteral("H-B"), QStringLiteral("<coverfront>%1</coverfront><coverfrontfilesize>5</coverfrontfilesize>")
                                           .arg(server.url(QStringLiteral("/c.png")).toString()))));
    const QString cover = albumWithHash(document, QStringLiteral("H-B"))->frontCoverImageLocation();
    // Both sides are made absolute, so the comparison does not depend on how the cover's location
    // or the folder is written.
    EXPECT_EQ(QFileInfo(cover).absolutePath(), QFileInfo(document->internalCoverDirectory()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(cover).isFile());
}

TEST_F(CBCloudSyncApplyTest, ValueStringReadsTheLastItemsElement)
{
    // The value is read from the direct child of the last music element: of two items the second
    // gives "b", and a cover inside discs is passed over for "y". A missing element, another root,
    // broken XML, a document type and empty input all give an empty string.
    const struct
    {
        const char* xml;
        const char* value;
    } cases[] = {
        {"<music><coverfront>a</coverfront></music>", "a"},
        {"<musicinfo><musiclist><music><coverfront>a</coverfront></music><music><coverfront>b</coverfront></music></musiclist></musicinfo>", "b"},
        {"<music><discs><coverfront>x</coverfront></discs><coverfront>y</coverfront></music>", "y"},
        {"<music><title>t</title></music>", ""},
        {"<other><coverfront>a</coverfront></other>", ""},
        {"<music><coverfront>a</music>", ""},
        // A document type brings entities; the service never sends one.
        {"<!DOCTYPE music [<!ENTITY a \"http://elsewhere/\">]><music><coverfront>&a;</coverfront></music>", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBCloudSync::valuestring(QStringLiteral("coverfront"), QString::fromUtf8(c.xml)), QString::fromUtf8(c.value)) << c.xml;
}

// ---- Status ----

TEST_F(CBCloudSyncApplyTest, ANeverSyncedCollectionAnswersAtOnceWithOneCloudChange)
{
    CBDocument* document = openCollection(QStringLiteral("Never"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    albumWithHash(document, QStringLiteral("H-1"))->setDirty(true);
    ASSERT_EQ(storedPosition(document), -1);
    CBApplyRecordingSync& sync = syncFor(document);
    QList<QVariant> answers;
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    const int token = center.addObserver(QStringLiteral("CBDeterminedSyncStatus"), nullptr,
                                         [&](const CBNotification& n) { answers.append(n.userInfo.value(QStringLiteral("object"))); });
    sync.determineCloudSyncStatus(false);
    // Nothing is waited for before this, so the answer must have come during the call itself. The
    // observer has to be removed because it refers to a local list that ends with the test.
    center.removeObserver(token);
    EXPECT_EQ(answers, QList<QVariant>{1});
    // The dirty album is not counted yet: local changes stay at 0 until determineLocalSyncStatus()
    // is asked below.
    EXPECT_EQ((QList<int>{sync.numLocalChanges(), sync.numLocalDeletes(), sync.numCloudChanges(), sync.numCloudDeletes()}),
              (QList<int>{0, 0, 1, 0}));
    // The answer of one change is given without any request to the cloud.
    EXPECT_TRUE(cloud->requests().isEmpty());
    sync.determineLocalSyncStatus();
    EXPECT_EQ(sync.numLocalChanges(), 1);
}

// Asked with a stored position, the figures come from the cloud's state; for another account
// they stay at "changes waiting".
TEST_F(CBCloudSyncApplyTest, TheStatusQueryTakesTheCloudsFigures)
{
    CBDocument* document = openCollection(QStringLiteral("Status"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
    ASSERT_TRUE(document);
    cloud->put({QStringLiteral("C-1"), QStringLiteral("<title>One</title>"), 0, false});
    cloud->put({QStringLiteral("C-2"), QStringLiteral("<title>Two</title>"), 0, false});
    cloud->put({QStringLiteral("C-3"), {}, 0, true});
    // The three items received the numbers 1, 2 and 3. From position 1, C-2 is the one update and
    // C-3 the one delete, and two live items remain.
    document->setPreference(1, kSyncPersistLastUpdateCount);
    // The same id that the scripted cloud reports as its user, so the figures apply to this
    // collection.
    document->setPreference(QStringLiteral("1001"), kSyncPersistLastSyncedUserID);
    CBApplyRecordingSync& sync = syncFor(document);
    int answers = 0;
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    const int token = center.addObserver(QStringLiteral("CBDeterminedSyncStatus"), nullptr, [&](const CBNotification&) { ++answers; });
    sync.determineCloudSyncStatus(false);
    EXPECT_EQ(answers, 0) << "the query does not block";
    processEventsUntil([&] { return answers > 0; });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ((QList<int>{sync.numCloudChanges(), sync.numCloudDeletes(), sync.numCloudItems()}), (QList<int>{1, 1, 2}));
    EXPECT_EQ(cloud->requests(), QStringList{"getsyncstate 1"});

    // The cloud still answers as 1001, so its figures belong to another account. The result is one
    // waiting change and no deletes, not the delete counted before.
    document->setPreference(QStringLiteral("2002"), kSyncPersistLastSyncedUserID);
    sync.determineCloudSyncStatus(true);
    processEventsUntil([&] { return answers > 1; });
    center.removeObserver(token);
    EXPECT_EQ((QList<int>{sync.numCloudChanges(), sync.numCloudDeletes()}), (QList<int>{1, 0}));
}

// ---- Whole runs ----

// A save that fails while the cloud's changes are applied ends the run with the save error and
// stores no position past it; the next run brings the change.
TEST_F(CBCloudSyncApplyTest, AFailedSaveEndsTheRunAndTheNextRunBringsTheChange)
{
    for (const bool onUpdate : {false, true}) {
        SCOPED_TRACE(onUpdate ? "update" : "add");
        // Each pass needs a cloud with fresh numbers, and the transport must be set again because
        // the old one still holds the previous cloud.
        cloud = std::make_shared<ApplyScriptedCloud>();
        TAVSyncService::setTransportForTesting([cloud = cloud](const TAVSyncExchange& exchange, const TAVSyncParameters&,
                                                               const TAVSyncCompletion& completion) {
            cloud->answer(exchange, completion);
        });
        CBDocument* document = openCollection(onUpdate ? QStringLiteral("FailUpdate") : QStringLiteral("FailAdd"),
                                               {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")}});
        ASSERT_TRUE(document);
        // Items 1 and 2 lie at or below this position and are not sent again. The title "Before"
        // must therefore not appear in the results, although the collection has no such album.
        document->setPreference(2, kSyncPersistLastUpdateCount);
        cloud->put({QStringLiteral("H-0"), QStringLiteral("<title>Before</title>"), 1, false});
        cloud->put({QStringLiteral("H-1"), QStringLiteral("<title>Blue Hour</title>"), 2, false});
        if (onUpdate)
            cloud->put({QStringLiteral("H-1"), QStringLiteral("<title>Blue Hour (Remaster)</title>"), 3, false});
        else
            cloud->put({QStringLiteral("H-NEW"), QStringLiteral("<title>Red Morning</title>"), 3, false});
        // A further change behind the failing one. It shows that the run does not go on and store
        // position 4 past a change that was lost.
        cloud->put({QStringLiteral("H-LATER"), QStringLiteral("<title>Later</title>"), 4, false});

        CBApplyRecordingSync& first = syncFor(document);
        refuseSaves(document, true);
        runToEnd(first);
        refuseSaves(document, false);
        // The failed change is still in the context. It is dropped here so that the second run
        // starts from what was really saved.
        document->managedObjectContext()->rollback();
        ASSERT_EQ(first.ends.size(), 1);
        EXPECT_TRUE(first.ends.constFirst().startsWith("error: The change to ")) << str(first.ends.constFirst());
        EXPECT_EQ(first.errorList().size(), 1);
        EXPECT_TRUE(first.messages().contains(first.errorList().value(0)));
        EXPECT_EQ(storedPosition(document), 2);
        EXPECT_EQ(titles(document), QStringList{"Blue Hour"});

        CBApplyRecordingSync& second = syncFor(document);
        runToEnd(second);
        EXPECT_EQ(second.ends, QStringList{"sync"});
        // The second run starts from 2 again and so receives both change 3 and change 4.
        EXPECT_EQ(storedPosition(document), 4);
        EXPECT_EQ(titles(document), onUpdate ? (QStringList{"Blue Hour (Remaster)", "Later"})
                                              : (QStringList{"Blue Hour", "Later", "Red Morning"}));
        // Closed before the next pass, because one collection is open at a time.
        document->close();
    }
}

// Another client changes the cloud between our uploads: while the second download is pending the
// stored position stays at the restart point; once it succeeds, at the engine's count; when it
// fails, at the restart point, so the next run fetches the other client's change.
TEST_F(CBCloudSyncApplyTest, ThePendingPositionIsCappedUntilTheSecondDownload)
{
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails ? "second download fails" : "second download succeeds");
        cloud = std::make_shared<ApplyScriptedCloud>();
        TAVSyncService::setTransportForTesting([cloud = cloud](const TAVSyncExchange& exchange, const TAVSyncParameters&,
                                                               const TAVSyncCompletion& completion) {
            cloud->answer(exchange, completion);
        });
        CBDocument* document = openCollection(secondFails ? QStringLiteral("PendingFail") : QStringLiteral("PendingOK"),
                                               {{{.title = QStringLiteral("Mine 1")}, QStringLiteral("M-1")},
                                                {{.title = QStringLiteral("Mine 2")}, QStringLiteral("M-2")}});
        ASSERT_TRUE(document);
        // The cloud already knows both albums and the collection stands at its count, so the first
        // download has nothing to bring and the run goes on to the two uploads.
        cloud->put({QStringLiteral("M-1"), QStringLiteral("<title>Mine 1</title>"), 1, false});
        cloud->put({QStringLiteral("M-2"), QStringLiteral("<title>Mine 2</title>"), 2, false});
        document->setPreference(2, kSyncPersistLastUpdateCount);
        albumWithHash(document, QStringLiteral("M-1"))->setDirty(true);
        albumWithHash(document, QStringLiteral("M-2"))->setDirty(true);
        // Just before our second upload is stored, another client adds an album.
        cloud->otherClientBeforeUpdate.insert(2, {QStringLiteral("O-1"), QStringLiteral("<title>Theirs</title>"), 0, false});
        if (secondFails) {
            // The sync-state question after the uploads (the second download's) is refused.
            cloud->refuse = [](const QString& action, int, int updatesSoFar) {
                // The state query before the uploads sees 0 updates and is answered; the one after
                // them sees 2 and is refused.
                return action == QLatin1String("getsyncstate") && updatesSoFar > 0;
            };
        }

        CBApplyRecordingSync& sync = syncFor(document);
        runToEnd(sync);
        // Updates took 3, the other client 4, our second upload 5: the restart point is 5 - 2.
        if (secondFails) {
            // Position 2 lies below the other client's item at 4, so the next run is certain to be
            // offered it. Storing the count of 5 here would have skipped it for good.
            EXPECT_EQ(storedPosition(document), 2) << str(cloud->requests().join(u','));
            EXPECT_EQ(sync.ends, QStringList{"error: Refused by the script"});
            EXPECT_EQ(sync.pendingPosition(), 2);
            EXPECT_EQ(titles(document), (QStringList{"Mine 1", "Mine 2"}));
            // An empty function refuses nothing. It is cleared between two runs, when no request
            // can be reading it.
            cloud->refuse = nullptr;
            CBApplyRecordingSync& next = syncFor(document);
            runToEnd(next);
            EXPECT_EQ(next.ends, QStringList{"sync"});
        } else {
            EXPECT_EQ(sync.ends, QStringList{"sync"});
            // -1 means that no position is waiting any more.
            EXPECT_EQ(sync.pendingPosition(), -1);
        }
        EXPECT_EQ(titles(document), (QStringList{"Mine 1", "Mine 2", "Theirs"}));
        // Both ways arrive at the same state: their album at 4 has been fetched and our last
        // upload took 5, which is the cloud's count.
        EXPECT_EQ(storedPosition(document), 5);
        document->close();
    }
}

// Two collections on one account: an added, a changed and a removed album go over, also with
// titles outside Latin script.
TEST_F(CBCloudSyncApplyTest, TwoCollectionsExchangeAddedChangedAndRemovedAlbums)
{
    CBDocument* first = openCollection(QStringLiteral("First"), {{{.title = QStringLiteral("Blue Hour")}, QStringLiteral("H-1")},
                                                                 {{.title = QStringLiteral("Green Night")}, QStringLiteral("H-2")}});
    ASSERT_TRUE(first);
    // openCollection() leaves the albums clean, and a clean album is not offered for upload.
    for (CBCollectible* album : first->allRootObjects())
        album->setDirty(true);
    first->setPreference(0, kSyncPersistLastUpdateCount);
    CBApplyRecordingSync& firstSync = syncFor(first);
    runToEnd(firstSync);
    ASSERT_EQ(firstSync.ends, QStringList{"sync"});
    // The two uploads took the numbers 1 and 2, so this collection later has to fetch only what
    // the second one changes.
    EXPECT_EQ(storedPosition(first), 2);
    // One collection is open at a time.
    first->close();

    CBDocument* second = openCollection(QStringLiteral("Second"), {});
    ASSERT_TRUE(second);
    second->setPreference(0, kSyncPersistLastUpdateCount);
    runToEnd(syncFor(second));
    EXPECT_EQ(titles(second), (QStringList{"Blue Hour", "Green Night"}));

    // The second collection adds a CJK album, retitles one and removes the other.
    CBCollectible* added = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), second->managedObjectContext()));
    ASSERT_TRUE(added);
    added->autoSetUniqueID();
    added->setValueForKey(QStringLiteral("夜の東京 〜 서울의 밤"), QStringLiteral("Title"));
    added->setDirty(true);
    CBCollectible* changed = albumWithHash(second, QStringLiteral("H-1"));
    // The ampersand and the angle brackets have to be escaped on the way out and restored on the
    // way in. The scripted cloud keeps the text as sent, so a mistake in either direction would
    // show in the final titles.
    changed->setValueForKey(QStringLiteral("Blue Hour & Friends <Live>"), QStringLiteral("Title"));
    changed->setDirty(true);
    second->managedObjectContext()->deleteObject(albumWithHash(second, QStringLiteral("H-2")));
    // The hash is put on the delete list by hand, because that list is what the sync hands over to
    // the cloud. With the object alone removed, the cloud would not be told.
    second->addDeletedCollectible(QStringLiteral("H-2"));
    QString error;
    ASSERT_TRUE(second->managedObjectContext()->save(&error)) << str(error);
    CBApplyRecordingSync& secondSync = syncFor(second);
    runToEnd(secondSync);
    ASSERT_EQ(secondSync.ends, QStringList{"sync"});
    EXPECT_EQ(secondSync.deletedGUIDs(), QStringList{"H-2"});
    second->close();

    first = open(path(QStringLiteral("First.qdbx")));
    ASSERT_TRUE(first);
    CBApplyRecordingSync& back = syncFor(first);
    runToEnd(back);
    EXPECT_EQ(back.ends, QStringList{"sync"});
    EXPECT_EQ(titles(first), (QStringList{"Blue Hour & Friends <Live>", "夜の東京 〜 서울의 밤"}));
    // By now the cloud has counted the uploads and the delete of the second collection, so the
    // expected position is read from it. The run has ended, so reading the count without the lock
    // is in order.
    EXPECT_EQ(storedPosition(first), cloud->updateCount);
    // An album that came from the cloud and stayed dirty would be sent back in the next run.
    for (CBCollectible* album : first->allRootObjects())
        EXPECT_FALSE(album->getDirty()) << str(album->Title());
    EXPECT_TRUE(back.getDirtyGUIDs().isEmpty());
}

// The online update's lookup that did not succeed only says so in the item progress text.
TEST_F(CBCloudSyncApplyTest, AnOnlineUpdateThatFailsOnlySaysSo)
{
    CBDocument* document = openCollection(QStringLiteral("Lookup"), {});
    ASSERT_TRUE(document);
    CBApplyRecordingSync& sync = syncFor(document);
    // The progress label belongs to the window, so the window is loaded before the label is asked
    // for.
    sync.loadWindow();
    ASSERT_TRUE(sync.progressMessageSub());
    const struct
    {
        int code;
        const char* text;
    } cases[] = {{1, "Search failed"}, {2, "Search timed out"}, {3, "Search cancelled"}, {5, "Server error"}};
    for (const auto& c : cases) {
        // The result object is empty and the code alone decides the text. The same sync is used
        // for all cases, so each text must replace the one before it.
        sync.searchDidFinish({{QStringLiteral("object"), QVariant()}, {QStringLiteral("returnCode"), c.code}});
        EXPECT_EQ(sync.progressMessageSub()->text(), QString::fromLatin1(c.text)) << c.code;
    }
    // A failed lookup is not a sync error, so both the error list and the message log stay empty
    // after all four codes.
    EXPECT_TRUE(sync.errorList().isEmpty());
    EXPECT_TRUE(sync.messages().isEmpty());
}
