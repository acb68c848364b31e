// The transfers once the rows are chosen: applying a download in a worker's context, the upload
// body of the ticked rows, and the cover uploads and downloads against the service emulator.

#include "CBConnectFixture.h"
#include "CBServiceEmulator.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/CBConnectProtocol.h"
#include "store/CBStoreSQLite.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QCoreApplication>
#include <atomic>
#include <thread>

namespace {

// A linked cloud item the collection lacks (album and disc ids), and a changed title for the
// first fixture album.
const QString kConnectDownloadItems = QStringLiteral(
    "<music><id>9</id><bpalbumid>4711</bpalbumid><index>9</index><hash>CLOUD-9</hash><title>Blue Hour</title>"
    "<artists><artist><displayname>Ann Berg</displayname></artist></artists><upc>5012345678900</upc>"
    "<discs><disc><hash>D9</hash><bpdiscid>777</bpdiscid><index>1</index><title>Blue Hour</title><tracks></tracks>"
    "</disc></discs></music>"
    "<music><hash>LOCAL-1</hash><title>Abbey Road (Remaster)</title></music>");

// The tests build rows in the fixture's own context and apply them in a second one, then read the
// result through a third. What the third sees must have come from the store.
class CBConnectApplyTest : public CBConnectFixture
{
protected:
    // The hook is static and would outlast a test that stopped early on a failed assertion. It is
    // cleared before the base class takes the store down, so that later connections are not
    // touched by it.
    void TearDown() override
    {
        CBPersistentStoreCoordinator::setConnectionHookForTesting({});
        CBConnectFixture::TearDown();
    }

    // Sets the tick over the default the comparison chose, which leaves Removes and Updates of a
    // download unticked.
    static void tickAll(const QList<CBConnectRow>& rows, bool ticked = true)
    {
        for (const CBConnectRow& row : rows)
            row->setChecked(ticked);
    }
};

TEST_F(CBConnectApplyTest, TickedRowsAreAppliedInTheWorkersContextAndSaved)
{
    fillAlbums();
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(reply(kConnectDownloadItems), 1, context.get(), {});
    // Six rows: four albums the cloud lacks, one Add and one Update.
    ASSERT_EQ(list.rows.size(), 6);
    tickAll(list.rows);
    CBManagedObjectContext* w = worker();
    std::vector<QString> reports;
    // The rows were built in another context. applyDownload moves them to w first, so that albums
    // are looked up and changed in the context that is saved.
    const CBConnectDownloadResult result =
        CBConnectTransfers::applyDownload(list.rows, w, [&reports](const QString& m, double) { reports.push_back(m); });

    EXPECT_TRUE(result.saved) << connectText(result.error);
    EXPECT_EQ(connectText(result.error), "");
    EXPECT_EQ(result.applied, 6);
    // The list holds hashes of added albums that are linked; CLOUD-9 came with album and disc ids.
    // LOCAL-1 is missing from it because it was updated, not added.
    EXPECT_EQ(result.linkedAddedHashes, QStringList{QStringLiteral("CLOUD-9")});
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(connectText(reports.back()), "Processing 6 of 6 items");
    // The rows stay with the worker's context afterwards, so that context must live as long as
    // they are used to reach their albums.
    for (const CBConnectRow& row : list.rows)
        EXPECT_EQ(row->context(), w);

    // What another context reads from the store.
    CBManagedObjectContext* reader = worker();
    CBAlbum* added = albumWithHash(QStringLiteral("CLOUD-9"), reader);
    ASSERT_TRUE(added);
    EXPECT_EQ(connectText(added->Title()), "Blue Hour");
    // The album gets an id of its own from the collection on the way in; the ids in the cloud item
    // do not take its place.
    EXPECT_GT(added->UniqueID(), 0);
    EXPECT_TRUE(added->Index().has_value());
    // What was just taken over agrees with the cloud, so the album must not be marked as changed.
    EXPECT_FALSE(added->getDirty());
    EXPECT_TRUE(added->isLinked());
    // The iterator is used without a check for the end; that holds because CLOUD-9 gives an Add
    // row in this list.
    const CBConnectRow& addRow = *std::find_if(list.rows.begin(), list.rows.end(),
                                               [](const CBConnectRow& r) { return r->syncType() == kSyncAdd; });
    // After the save the Add row points at the stored album. A temporary id from before the save
    // would not match the one another context reads, and later steps could not find the album
    // through the row.
    EXPECT_EQ(addRow->collectibleID().URIString(), added->objectID().URIString());

    CBAlbum* updated = albumWithHash(QStringLiteral("LOCAL-1"), reader);
    ASSERT_TRUE(updated);
    EXPECT_EQ(connectText(updated->Title()), "Abbey Road (Remaster)");
    // Writing the new title would normally count as an edit; the mark has to be clear again in
    // what was saved.
    EXPECT_FALSE(updated->getDirty());
    for (const char* gone : {"LOCAL-2", "LOCAL-3", "LOCAL-4", "LOCAL-5"})
        EXPECT_EQ(albumWithHash(QString::fromLatin1(gone), reader), nullptr) << gone;
    // The id is cleared along with the deletion, so a row cannot lead back to an album that no
    // longer exists.
    for (const CBConnectRow& row : list.rows)
        if (row->syncType() == kSyncRemove)
            EXPECT_FALSE(row->collectibleID().isValid());
}

TEST_F(CBConnectApplyTest, UntickedAndUploadRowsChangeNothing)
{
    fillAlbums();
    const CBConnectRowList down = CBConnectRowBuilder::createSyncItemsFromXML(reply(kConnectDownloadItems), 1, context.get(), {});
    CBManagedObjectContext* w = worker();
    // As the comparison left them: only the Add is ticked.
    const CBConnectDownloadResult result = CBConnectTransfers::applyDownload(down.rows, w, {});
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.applied, 1);
    CBManagedObjectContext* reader = worker();
    // The Update and Remove rows were in the list too, so the old title and the kept LOCAL-2 show
    // that a missing tick really holds them back.
    EXPECT_EQ(connectText(albumWithHash(QStringLiteral("LOCAL-1"), reader)->Title()), "Abbey Road");
    EXPECT_TRUE(albumWithHash(QStringLiteral("LOCAL-2"), reader));

    const CBConnectRowList up = CBConnectRowBuilder::createSyncItemsFromXML(reply(kConnectDownloadItems), 0, context.get(), {});
    tickAll(up.rows);
    // These rows have direction 0 and are refused although ticked. A Remove here means the cloud's
    // item, so acting on it locally would delete for the wrong side.
    for (const CBConnectRow& row : up.rows)
        EXPECT_FALSE(row->processIntoLocalCollection(context.get()));
    // Other entities may be waiting for insertion in this context, so just albums are ruled out.
    for (CBManagedObject* object : context->insertedObjects())
        EXPECT_NE(connectText(object->entityName()), "Album");
    EXPECT_EQ(context->deletedObjects().size(), 0);
}

TEST_F(CBConnectApplyTest, AFailedSaveIsReportedNeverCountedASuccess)
{
    fillAlbums();
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(reply(kConnectDownloadItems), 1, context.get(), {});
    tickAll(list.rows);
    // The worker's connection may read but not write: its save fails.
    CBPersistentStoreCoordinator::setConnectionHookForTesting(
        [](CBSQLiteConnection& db) { db.exec(QStringLiteral("PRAGMA query_only = 1")); });
    CBManagedObjectContext* w = worker();
    const CBConnectDownloadResult result = CBConnectTransfers::applyDownload(list.rows, w, {});
    // Taken out again before the reader is made, whose connection should be an ordinary one.
    CBPersistentStoreCoordinator::setConnectionHookForTesting({});

    // Both are needed by the caller: the flag to tell that nothing was stored, the text to tell
    // the user why.
    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(result.error.isEmpty());
    CBManagedObjectContext* reader = worker();
    // Neither the Add nor the Remove reached the store: a failed save leaves no half of the
    // changes behind.
    EXPECT_EQ(albumWithHash(QStringLiteral("CLOUD-9"), reader), nullptr);
    EXPECT_TRUE(albumWithHash(QStringLiteral("LOCAL-2"), reader));
}

TEST_F(CBConnectApplyTest, ACoverFetchThatFailsIsAFailureAndKeepsTheDirtyMark)
{
    QList<CBAlbum*> albums = fillAlbums();
    // The mark is set and saved first, otherwise its presence after the failed fetch would prove
    // nothing.
    albums[0]->setDirty(true);
    save();
    const QString before = albums[0]->FrontCover();
    // Addresses the cover fetch refuses before any transfer: no http or https.
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/front.jpg", "not an address"}) {
        SCOPED_TRACE(address);
        // The cloud size of 5 differs from that of the real cover, so the row is not passed over
        // as already up to date and the address is really tried.
        const CBConnectReply cloud = reply(QStringLiteral("<music><hash>LOCAL-1</hash><coverfront>%1</coverfront>"
                                                          "<coverfrontfilesize>5</coverfrontfilesize></music>")
                                               .arg(QString::fromLatin1(address)));
        CBConnectRow row = std::make_shared<CBConnectSyncItem>(albums[0]->objectID(), kSyncUpdate, 1,
                                                               cloud.items(CBConnectRowBuilder::itemXPath()).value(0),
                                                               QStringLiteral("LOCAL-1"), false);
        CBManagedObjectContext* w = worker();
        const CBConnectCoverResult result = CBConnectTransfers::downloadCovers({row}, w, {});
        EXPECT_EQ(result.done, 0);
        // A refused address counts as failed with its own error text; it must not end up as done
        // merely because nothing was transferred.
        EXPECT_EQ(result.failed, 1);
        ASSERT_EQ(result.errors.size(), 1);
        EXPECT_FALSE(result.errors.first().isEmpty());
        // Read through a new context, so the mark and the cover name are those in the store and
        // not values left in the worker's memory.
        CBAlbum* stored = albumWithHash(QStringLiteral("LOCAL-1"), worker());
        EXPECT_TRUE(stored->getDirty());
        EXPECT_EQ(stored->FrontCover(), before);
    }
}

// Nothing to fetch is a success, but having no album to store a cover in is a failure. The cases
// draw the line between the two.
TEST_F(CBConnectApplyTest, ACoverDownloadWithNothingToFetchIsDone)
{
    QList<CBAlbum*> albums = fillAlbums();
    const qint64 size = QFileInfo(albums[0]->frontCoverImageLocation()).size();
    struct Case
    {
        const char* name;
        QString hash;
        QString elements;
        bool done;
    };
    // Equal sizes end the work before the address is used. Without an address there is nothing to
    // load, even though a size of 0 would call for it. An empty or unknown hash leads to no album
    // and fails.
    const QList<Case> cases = {
        {"same size", QStringLiteral("LOCAL-1"),
         QStringLiteral("<coverfront>http://127.0.0.1:1/x</coverfront><coverfrontfilesize>%1</coverfrontfilesize>").arg(size),
         true},
        {"no address", QStringLiteral("LOCAL-1"), QStringLiteral("<coverfrontfilesize>0</coverfrontfilesize>"), true},
        {"empty hash", QString(), QStringLiteral("<coverfrontfilesize>0</coverfrontfilesize>"), false},
        {"no album", QStringLiteral("NOWHERE"), QStringLiteral("<coverfrontfilesize>0</coverfrontfilesize>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CBConnectReply cloud = reply(QStringLiteral("<music><hash>h</hash>%1</music>").arg(c.elements));
        // The row carries no album id, as an Add does, so the album has to be found through the
        // hash. That is why the hash decides the last two cases.
        CBConnectSyncItem row(CBManagedObjectID(), kSyncAdd, 1, cloud.items(CBConnectRowBuilder::itemXPath()).value(0),
                              c.hash, true);
        row.setContext(context.get());
        QString why;
        EXPECT_EQ(row.downloadCover(&why), c.done);
        // The reason is filled in exactly when the call fails, so a caller can show it without
        // further checks.
        EXPECT_EQ(why.isEmpty(), c.done);
    }
    // An empty list is allowed and counts nothing.
    EXPECT_EQ(CBConnectTransfers::downloadCovers({}, context.get(), {}).done, 0);
}

// ---- Against the service emulator ----

class CBConnectEmulatorTest : public CBEmulatorSuite<CBConnectFixture>
{
protected:
    // The order matters: the emulator must be in use before a cloud state can be loaded, and the
    // identity needs its address. The state is loaded afresh for each test, so an upload in one
    // does not show in the next.
    void SetUp() override
    {
        CBEmulatorSuite<CBConnectFixture>::SetUp();
        useEmulator();
        ASSERT_TRUE(s_emulator->loadCloudState({{QStringLiteral("fixture"), QStringLiteral("cloud_state.json")}}))
            << connectText(s_emulator->errorString());
        who = identity(s_emulator->url(QStringLiteral("/sync/music")));
    }

    // Goes the whole way of a real fetch: document, form body, post, and the reply read back. The
    // checks do not stop the test, as a function returning a value cannot use ASSERT; a failed
    // fetch comes back as an error reply, from which no rows are built.
    CBConnectReply fetch(const QString& action)
    {
        const std::optional<QByteArray> body = CBConnectProtocol::formBody(CBConnectProtocol::fetchDocument(who, action));
        EXPECT_TRUE(body);
        const CBConnectHTTPResult result = CBConnectHTTP::post(CBConnectProtocol::requestForAction(who, action), body.value_or(QByteArray()));
        CBConnectReply reply = CBConnectReply::read(result.body);
        EXPECT_EQ(int(reply.outcome()), int(CBConnectReply::Outcome::Ok)) << connectText(reply.decodedText());
        return reply;
    }

    // Gives an empty object when no item has the hash, so the tests ask isEmpty() to learn whether
    // an upload or a removal took effect.
    QJsonObject cloudItem(const QString& hash)
    {
        const std::optional<QJsonObject> state = s_emulator->cloudState();
        EXPECT_TRUE(state) << connectText(s_emulator->errorString());
        for (const QJsonValue& item : state.value_or(QJsonObject()).value(QStringLiteral("items")).toArray())
            if (item.toObject().value(QStringLiteral("hash")).toString() == hash)
                return item.toObject();
        return {};
    }

    // Gives the latest request to the music service, so it has to be called before another fetch
    // or post adds a newer one.
    QJsonObject lastLogged()
    {
        const std::optional<QList<QJsonObject>> logged = s_emulator->requestsTo(QStringLiteral("music"));
        EXPECT_TRUE(logged && !logged->isEmpty());
        return logged && !logged->isEmpty() ? logged->last() : QJsonObject();
    }

    CBConnectIdentity who;
};

// A section without rows is still written with its inner lists, and the sections keep the order
// updates, inserts, deletes.
TEST_F(CBConnectEmulatorTest, AnUploadOfAddsOnlyKeepsTheEmptySections)
{
    fillAlbums();
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchup")), 0,
                                                                              context.get(), {});
    // Three cloud items to remove, five albums to add; only the Adds stay ticked.
    int adds = 0;
    for (const CBConnectRow& row : list.rows) {
        // Overrides the ticks the comparison set, so the three removals are certain to stay out.
        row->setChecked(row->syncType() == kSyncAdd);
        // The comparison gives true or false, which adds 1 or 0.
        adds += row->syncType() == kSyncAdd;
    }
    ASSERT_EQ(adds, 5);
    std::vector<std::pair<QString, double>> reports;
    const std::optional<QByteArray> body = CBConnectTransfers::makeUploadBody(
        list.rows, who, [&reports](const QString& m, double p) { reports.emplace_back(m, p); });
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->startsWith("&q="));
    // Progress counts ticked rows alone: five reports out of eight rows, and the second gives 2 /
    // 5 = 0.4.
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(connectText(reports[1].first), "Generating XML 2 of 5 items");
    EXPECT_DOUBLE_EQ(reports[1].second, 0.4);

    const CBConnectHTTPResult sent = CBConnectHTTP::post(CBConnectProtocol::requestForAction(who, QStringLiteral("update")), *body);
    const CBConnectReply answer = CBConnectReply::read(sent.body);
    EXPECT_EQ(int(answer.outcome()), int(CBConnectReply::Outcome::Ok)) << connectText(answer.message());
    const QString text = lastLogged().value(QStringLiteral("text")).toString();
    // The empty list has separate start and end tags, not the short form, and the first item
    // follows directly on the inserts section with no white space between.
    EXPECT_TRUE(text.contains(QStringLiteral("<data><updates><musicinfo><musiclist></musiclist></musicinfo></updates>"
                                             "<inserts><musicinfo><musiclist><music>")))
        << connectText(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("</musiclist></musicinfo></inserts><deletes><musicinfo><musiclist></musiclist>"
                                             "</musicinfo></deletes></data></stashworks>")))
        << connectText(text);
    // The logged text shows what was sent; this asks the emulator's state whether the albums
    // arrived.
    for (int n = 1; n <= 5; ++n)
        EXPECT_FALSE(cloudItem(QStringLiteral("LOCAL-%1").arg(n)).isEmpty()) << n;
}

TEST_F(CBConnectEmulatorTest, ARemoveWithoutHashIsLeftOutButCounted)
{
    // No local albums are filled in, so the three cloud items come out as three Remove rows.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchup")), 0,
                                                                              context.get(), {});
    ASSERT_EQ(list.rows.size(), 3);
    QList<CBConnectRow> rows;
    for (const CBConnectRow& row : list.rows)
        if (row->connectHash() == QLatin1String("A1B2C3D4-0002")) {
            // A removal from the cloud goes only once the user ticks it.
            row->setChecked(true);
            rows.append(row);
        }
    // A ticked Remove with neither hash nor album. A delete entry is nothing but a hash, so there
    // is nothing to write for it.
    rows.append(std::make_shared<CBConnectSyncItem>(CBManagedObjectID(), kSyncRemove, 0, nullptr, QString(), true));
    std::vector<QString> reports;
    const std::optional<QByteArray> body =
        CBConnectTransfers::makeUploadBody(rows, who, [&reports](const QString& m, double) { reports.push_back(m); });
    ASSERT_TRUE(body);
    // The progress runs over both ticked rows, so it still ends at 2 of 2 although one of them
    // adds nothing to the body.
    EXPECT_EQ(reports, (std::vector<QString>{QStringLiteral("Generating XML 1 of 2 items"),
                                             QStringLiteral("Generating XML 2 of 2 items")}));
    CBConnectHTTP::post(CBConnectProtocol::requestForAction(who, QStringLiteral("update")), *body);
    const QJsonObject logged = lastLogged();
    // One music element in the deletes section: the row without a hash must not leave an empty one
    // behind, since that would name no item.
    EXPECT_TRUE(logged.value(QStringLiteral("text")).toString().contains(
        QStringLiteral("<updates><musicinfo><musiclist></musiclist></musicinfo></updates><inserts><musicinfo><musiclist>"
                       "</musiclist></musicinfo></inserts><deletes><musicinfo><musiclist><music><hash>A1B2C3D4-0002</hash>"
                       "</music></musiclist></musicinfo></deletes>")));
    EXPECT_TRUE(cloudItem(QStringLiteral("A1B2C3D4-0002")).isEmpty());
    // An item whose row was not passed in stays, so the removal went by the hash and did not clear
    // more than it named.
    EXPECT_FALSE(cloudItem(QStringLiteral("A1B2C3D4-0001")).isEmpty());
}

TEST_F(CBConnectEmulatorTest, CoversTheCloudSendsAreStoredAndTheAlbumsLeftClean)
{
    QList<CBAlbum*> albums = fillAlbums();
    // Abbey Road is the cloud's first item, with another cover.
    albums[0]->setConnectHash(QStringLiteral("A1B2C3D4-0001"));
    // Marked before the download, so that the clean album at the end is the work of the cover
    // download.
    albums[0]->setDirty(true);
    save();
    // The hash changed above makes Abbey Road match the first cloud item, which therefore gives an
    // Update. The second is new and its album does not exist yet.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchdown")), 1,
                                                                              context.get(), {});
    QStringList listed;
    for (const CBConnectRow& row : list.coverDownloads)
        listed.append(row->connectHash());
    // Sorted because the test asks which covers are listed, not in what order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("A1B2C3D4-0001"), QStringLiteral("A1B2C3D4-0002")}));

    // The Adds first, as the window runs them; then the covers in a context of their own.
    ASSERT_TRUE(CBConnectTransfers::applyDownload(list.rows, worker(), {}).saved);
    std::vector<QString> reports;
    // The second cover can be stored because the Add was saved just before; without an album its
    // hash would lead nowhere and the row would fail. The Update row was left unticked, so the
    // first album receives its cover but not the cloud's other values.
    const CBConnectCoverResult result = CBConnectTransfers::downloadCovers(
        list.coverDownloads, worker(), [&reports](const QString& m, double) { reports.push_back(m); });
    EXPECT_EQ(result.done, 2) << connectText(result.errors.join(QStringLiteral("; ")));
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(connectText(result.saveError), "");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(connectText(reports[1]), "Downloading cover 2 of 2 items");

    CBManagedObjectContext* reader = worker();
    for (const char* hash : {"A1B2C3D4-0001", "A1B2C3D4-0002"}) {
        SCOPED_TRACE(hash);
        CBAlbum* album = albumWithHash(QString::fromLatin1(hash), reader);
        ASSERT_TRUE(album);
        // Loading the file as an image shows that a readable picture was stored, not merely a new
        // name entered.
        EXPECT_FALSE(QImage(album->frontCoverImageLocation()).isNull());
        EXPECT_FALSE(album->getDirty());
    }
    // albums[0] belongs to the fixture's context, which has not read the worker's change and still
    // gives the former name. It serves as the value from before.
    EXPECT_NE(albumWithHash(QStringLiteral("A1B2C3D4-0001"), reader)->FrontCover(), albums[0]->FrontCover());
    const std::optional<QList<QJsonObject>> gets = s_emulator->requestsTo(QStringLiteral("cloudcover"));
    ASSERT_TRUE(gets);
    // One request for each listed cover: none fetched twice, none for the third item.
    EXPECT_EQ(gets->size(), 2);
}

TEST_F(CBConnectEmulatorTest, TheDownloadRunsOnAWorkerThreadInAContextOfItsOwn)
{
    fillAlbums();
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchdown")), 1,
                                                                              context.get(), {});
    ASSERT_EQ(list.coverDownloads.size(), 2);
    // Filled by the thread without a lock. That is sound because the main thread reads these two
    // only after join(), which makes the writes visible to it.
    CBConnectDownloadResult applied;
    CBConnectCoverResult covers;
    // These two are touched by both threads while they run, so they have to be atomic.
    std::atomic<bool> finished = false;
    std::atomic<int> reports = 0;
    // Each context is created and destroyed on the thread that uses it. The first is gone before
    // the second is made, so the cover step finds the new albums in the store and not in shared
    // memory.
    std::thread thread([&] {
        {
            CBManagedObjectContext own(coordinator());
            applied = CBConnectTransfers::applyDownload(list.rows, &own, [&reports](const QString&, double) { ++reports; });
        }
        CBManagedObjectContext own(coordinator());
        covers = CBConnectTransfers::downloadCovers(list.coverDownloads, &own, [&reports](const QString&, double) { ++reports; });
        // Set as the last step, once both results are in place; set earlier, the main loop could
        // end while covers are still loading.
        finished = true;
    });
    // The main thread stays responsive meanwhile, as the window's does.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    thread.join();

    EXPECT_TRUE(applied.saved) << connectText(applied.error);
    EXPECT_EQ(applied.applied, 3); // the three cloud items are new here
    EXPECT_EQ(covers.done, 2) << connectText(covers.errors.join(QStringLiteral("; ")));
    // Three Adds and two covers. The Remove rows of the five local albums are unticked and not
    // reported.
    EXPECT_EQ(reports.load(), 5);
    CBManagedObjectContext* reader = worker();
    EXPECT_TRUE(albumWithHash(QStringLiteral("A1B2C3D4-0003"), reader));
    EXPECT_FALSE(QImage(albumWithHash(QStringLiteral("A1B2C3D4-0002"), reader)->frontCoverImageLocation()).isNull());
}

TEST_F(CBConnectEmulatorTest, ACoverTheCloudCannotSendIsCountedFailedAndTheAlbumStaysDirty)
{
    QList<CBAlbum*> albums = fillAlbums();
    albums[0]->setConnectHash(QStringLiteral("A1B2C3D4-0001"));
    // As in the test of the refused addresses, the mark is set beforehand so that its survival
    // means something.
    albums[0]->setDirty(true);
    save();
    // The name is copied now, to be compared with what the store holds after each failure.
    const QString before = albums[0]->FrontCover();
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchdown")), 1,
                                                                              context.get(), {});
    QList<CBConnectRow> ours;
    for (const CBConnectRow& row : list.coverDownloads)
        if (row->connectHash() == QLatin1String("A1B2C3D4-0001"))
            ours.append(row);
    // One row is enough: its album exists, so what fails is the transfer and not the search for an
    // album.
    ASSERT_EQ(ours.size(), 1);
    // An error status and unusable content must end alike: counted as failed, with the album as it
    // was. Storing what came back would replace a good cover with something that is no picture.
    for (const char* fault : {"404", "notxml", "empty"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("cloudcover"), QString::fromLatin1(fault)));
        // The same row is used in each round but with a new worker context, so changes left
        // unsaved by one failure cannot reach the next.
        const CBConnectCoverResult result = CBConnectTransfers::downloadCovers(ours, worker(), {});
        EXPECT_EQ(result.done, 0);
        EXPECT_EQ(result.failed, 1);
        EXPECT_EQ(result.errors.size(), 1);
        CBAlbum* stored = albumWithHash(QStringLiteral("A1B2C3D4-0001"), worker());
        // Clearing the mark on a failure would make the album look as if it agreed with the cloud,
        // and its pending change would be forgotten.
        EXPECT_TRUE(stored->getDirty());
        EXPECT_EQ(stored->FrontCover(), before);
    }
}

TEST_F(CBConnectEmulatorTest, CoversTheCloudLacksAreUploaded)
{
    QList<CBAlbum*> albums = fillAlbums();
    // Green Night has no cover in the cloud; Abbey Road stands for it here.
    albums[0]->setConnectHash(QStringLiteral("A1B2C3D4-0003"));
    save();
    // The fetch succeeds here, so the empty list is due to the process type and not to a refused
    // reply.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchcoverup")), 4,
                                                                              context.get(), {});
    EXPECT_TRUE(list.rows.isEmpty()); // only process type 3 compares covers
    const CBConnectRowList covers = CBConnectRowBuilder::createSyncItemsFromXML(fetch(QStringLiteral("fetchcoverup")), 3,
                                                                                context.get(), {});
    // Four other albums are in the collection, but a cover row needs a cloud item with the same
    // hash, and just this one has it.
    ASSERT_EQ(covers.rows.size(), 1);
    std::vector<QString> reports;
    // An upload takes the identity and no context of its own: the albums are read through the
    // rows.
    const CBConnectCoverResult result =
        CBConnectTransfers::uploadCovers(covers.rows, who, [&reports](const QString& m, double) { reports.push_back(m); });
    EXPECT_EQ(result.done, 1) << connectText(result.errors.join(QStringLiteral("; ")));
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(reports, std::vector<QString>{QStringLiteral("Uploading cover 1 of 1 items")});
    // Read from the emulator's state, so this shows what arrived: the album's own file name, a
    // type fitting the JPEG file and a body that is not empty.
    const QJsonObject cover = cloudItem(QStringLiteral("A1B2C3D4-0003")).value(QStringLiteral("cover")).toObject();
    EXPECT_EQ(cover.value(QStringLiteral("name")).toString(), QStringLiteral("abbey_road_f.jpg"));
    EXPECT_EQ(cover.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
    EXPECT_GT(cover.value(QStringLiteral("size")).toInt(), 0);

    // The server's refusal: the row keeps its message and the upload counts as failed.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("iserror"),
                                     QJsonObject{{QStringLiteral("action"), QStringLiteral("uploadcover")}}));
    // The same rows are sent again; a former success does not keep a row from being uploaded or
    // from failing.
    const CBConnectCoverResult refused = CBConnectTransfers::uploadCovers(covers.rows, who, {});
    EXPECT_EQ(refused.done, 0);
    EXPECT_EQ(refused.failed, 1);
    // The server's own message is passed on unchanged, both in the result's list and on the row,
    // so the user can be shown the cause and the row it belongs to.
    EXPECT_EQ(refused.errors, QStringList{QStringLiteral("Emulated server error.")});
    EXPECT_EQ(connectText(covers.rows.first()->lastError()), "Emulated server error.");
}

} // namespace
