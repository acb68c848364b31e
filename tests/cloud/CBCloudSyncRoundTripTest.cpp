// Whole cloud sync runs against the service emulator's cloud: the window object made without
// showing it drives the engine with its own parameters, and the collection on disk and the
// emulator's state are compared afterwards. Downloads with covers, uploads with covers, deletes
// both ways, a conflict, two collections on one account, and another client writing while we
// upload (also when the run's second download then fails).

#include "../shell/CBDocumentFixture.h"
#include "CBCloudSyncCollections.h"
#include "CBMemoryCredentials.h"
#include "CBServiceEmulator.h"

#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/TAVSyncService.h"
#include "foundation/CBPreferenceKeys.h"
#include "store/CBPredicate.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The window's collection side and its run end; errors are noted instead of shown.
class CBRoundTripSync : public CBCloudSync
{
public:
    void syncServiceDidSync(TAVSyncService* service) override
    {
        ends.append(QStringLiteral("sync"));
        CBCloudSync::syncServiceDidSync(service);
    }
    void syncServiceDidCancel(TAVSyncService*) override { ends.append(QStringLiteral("cancel")); }
    void syncServiceDidEncounterError(TAVSyncService*, const TAVSyncResponse& response) override
    {
        ends.append(QStringLiteral("error: ") + response.responseMessage);
    }
    QStringList ends;
};

QJsonObject roundTripItem(const QString& hash, const QString& title, int usn, const QString& coverFile = {})
{
    QJsonObject item{{"usn", usn},
                     {"fields", QJsonObject{{"hash", hash}, {"title", title}, {"bpalbumid", "0"}, {"upc", ""}}}};
    if (!coverFile.isEmpty())
        item.insert("cover", QJsonObject{{"file", coverFile}});
    return item;
}

} // namespace

class CBCloudSyncRoundTripTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        previousCredentials = CBCredentialLookup::install(&credentials);
        CBAccountManager& account = CBAccountManager::sharedManager();
        account.setTavuserName(QStringLiteral("ann&co"));
        account.setTavpassword(QStringLiteral("secret"));
        defaults().setObject(false, kPreferencesShowViewCollection);
        defaults().setObject(0, kPreferencesSaveImageIn);
    }
    void TearDown() override
    {
        syncs.clear();
        processEventsUntil([] { return TAVSyncService::threadsUnderWay() == 0; });
        CBAccountManager::sharedManager().reset();
        CBCredentialLookup::install(previousCredentials);
        ASSERT_TRUE(s_emulator->resetCloudState());
        CBDocumentFixture::TearDown();
    }

    CBDocument* openCollection(const QString& name, const CBHashedAlbums& albums, bool dirty)
    {
        CBDocument* document = openHashedCollection(path(name + QStringLiteral(".qdbx")), albums, dirty,
                                                    [this](const QString& package) { return open(package); });
        if (document)
            document->setPreference(0, kSyncPersistLastUpdateCount);
        return document;
    }

    // One whole run from the stored position; the end's "finished" sheet is answered.
    CBRoundTripSync& runToEnd(CBDocument* document)
    {
        syncs.push_back(std::make_unique<CBRoundTripSync>());
        CBRoundTripSync& sync = *syncs.back();
        sync.setRootDocument(document);
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        sync.mySyncService()->start(sync.getSyncParameters());
        processEventsUntil([&sync] { return TAVSyncService::threadsUnderWay() == 0 && !sync.isRunning(); }, 60000);
        // A run that did not end well shows no "finished" sheet: its answer goes unused.
        if (sync.ends != QStringList{"sync"}) {
            CBModalRunner::shared().setScripted(false);
            CBModalRunner::shared().setScripted(true);
        }
        CBModalRunner::shared().deliverPendingSheets();
        return sync;
    }

    static QStringList titles(CBDocument* document)
    {
        QStringList found;
        for (CBManagedObject* album : document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            found.append(album->valueForKey(QStringLiteral("Title")).toString());
        found.sort();
        return found;
    }
    static CBCollectible* albumWithHash(CBDocument* document, const QString& hash)
    {
        return document->getCollectibleWithConnectHash(hash, document->managedObjectContext());
    }
    static int storedPosition(CBDocument* document)
    {
        return document->preferenceForKey(kSyncPersistLastUpdateCount).toInt();
    }

    QJsonObject cloud() const
    {
        const std::optional<QJsonObject> state = s_emulator->cloudState();
        EXPECT_TRUE(state) << str(s_emulator->errorString());
        return state.value_or(QJsonObject());
    }
    // The cloud's live items as "hash title", sorted.
    QStringList cloudItems() const
    {
        QStringList items;
        for (const QJsonValue& item : cloud().value("items").toArray())
            items.append(item.toObject().value("hash").toString() + u' '
                         + item.toObject().value("fields").toObject().value("title").toString());
        items.sort();
        return items;
    }
    QJsonObject cloudItem(const QString& hash) const
    {
        for (const QJsonValue& item : cloud().value("items").toArray())
            if (item.toObject().value("hash").toString() == hash)
                return item.toObject();
        return {};
    }

    CBMemoryCredentials credentials;
    CBCredentialLookup* previousCredentials = nullptr;
    std::vector<std::unique_ptr<CBRoundTripSync>> syncs;
};

// Down with covers, up with a cover, then a change, a removal and a conflict both ways.
TEST_F(CBCloudSyncRoundTripTest, ChangesAndCoversGoBothWays)
{
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"},
                                            {"items", QJsonArray{roundTripItem("A1B2C3D4-0001", "Blue Hour", 1, "front.jpg"),
                                                                 roundTripItem("A1B2C3D4-0002", "Red Morning", 2, "back.jpg"),
                                                                 roundTripItem("A1B2C3D4-0003", "Green Night", 3)}},
                                            {"changeCount", 3}}))
        << str(s_emulator->errorString());
    CBDocument* document = openCollection(QStringLiteral("Mine"), {{{.title = QStringLiteral("Yellow Dawn"), .cover = Qt::yellow}, QStringLiteral("LOCAL-1")}}, true);
    ASSERT_TRUE(document);

    CBRoundTripSync& first = runToEnd(document);
    ASSERT_EQ(first.ends, QStringList{"sync"}) << str(first.messages());
    EXPECT_TRUE(first.errorList().isEmpty()) << str(first.errorList().join(u'\n'));
    EXPECT_EQ(titles(document), (QStringList{"Blue Hour", "Green Night", "Red Morning", "Yellow Dawn"}));
    EXPECT_EQ(QFileInfo(albumWithHash(document, "A1B2C3D4-0001")->frontCoverImageLocation()).size(), 1166);
    EXPECT_EQ(QFileInfo(albumWithHash(document, "A1B2C3D4-0002")->frontCoverImageLocation()).size(), 1188);
    EXPECT_TRUE(albumWithHash(document, "A1B2C3D4-0003")->frontCoverImageLocation().isEmpty());
    const qint64 localCover = QFileInfo(albumWithHash(document, "LOCAL-1")->frontCoverImageLocation()).size();
    EXPECT_EQ(cloudItem("LOCAL-1").value("cover").toObject().value("size").toInt(), localCover);
    EXPECT_EQ(storedPosition(document), cloud().value("updateCount").toInt());
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);

    // A change and a removal go up; the delete list is empty afterwards.
    albumWithHash(document, "A1B2C3D4-0001")->setValueForKey(QStringLiteral("Blue Hour (Live)"), QStringLiteral("Title"));
    albumWithHash(document, "A1B2C3D4-0001")->setDirty(true);
    document->managedObjectContext()->deleteObject(albumWithHash(document, "A1B2C3D4-0003"));
    document->addDeletedCollectible(QStringLiteral("A1B2C3D4-0003"));
    QString error;
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    CBRoundTripSync& second = runToEnd(document);
    ASSERT_EQ(second.ends, QStringList{"sync"}) << str(second.messages());
    EXPECT_EQ(cloudItems(), (QStringList{"A1B2C3D4-0001 Blue Hour (Live)", "A1B2C3D4-0002 Red Morning", "LOCAL-1 Yellow Dawn"}));
    EXPECT_TRUE(document->deletedCollectibles().isEmpty());
    EXPECT_EQ(storedPosition(document), cloud().value("updateCount").toInt());
    document->close();

    // Another collection on the account retitles an album the first changed too: the first
    // keeps its own title (a conflict) and sends it again; the removal from the other side
    // reaches the first.
    CBDocument* other = openCollection(QStringLiteral("Other"), {}, false);
    ASSERT_TRUE(other);
    ASSERT_EQ(runToEnd(other).ends, QStringList{"sync"});
    EXPECT_EQ(titles(other), (QStringList{"Blue Hour (Live)", "Red Morning", "Yellow Dawn"}));
    albumWithHash(other, "A1B2C3D4-0002")->setValueForKey(QStringLiteral("Red Morning (Theirs)"), QStringLiteral("Title"));
    albumWithHash(other, "A1B2C3D4-0002")->setDirty(true);
    other->managedObjectContext()->deleteObject(albumWithHash(other, "LOCAL-1"));
    other->addDeletedCollectible(QStringLiteral("LOCAL-1"));
    ASSERT_TRUE(other->managedObjectContext()->save(&error)) << str(error);
    ASSERT_EQ(runToEnd(other).ends, QStringList{"sync"});
    other->close();

    document = open(path(QStringLiteral("Mine.qdbx")));
    ASSERT_TRUE(document);
    albumWithHash(document, "A1B2C3D4-0002")->setValueForKey(QStringLiteral("Red Morning (Mine)"), QStringLiteral("Title"));
    albumWithHash(document, "A1B2C3D4-0002")->setDirty(true);
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    CBRoundTripSync& back = runToEnd(document);
    ASSERT_EQ(back.ends, QStringList{"sync"}) << str(back.messages());
    EXPECT_EQ(titles(document), (QStringList{"Blue Hour (Live)", "Red Morning (Mine)"}));
    EXPECT_EQ(cloudItems(), (QStringList{"A1B2C3D4-0001 Blue Hour (Live)", "A1B2C3D4-0002 Red Morning (Mine)"}));
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(storedPosition(document), cloud().value("updateCount").toInt());
}

// Another client adds an item during each of our uploads: the run's second download brings them.
// When that second download fails, the stored position stays where it started over, and the
// next run brings every change of the other client.
TEST_F(CBCloudSyncRoundTripTest, AnotherClientsChangesDuringOurUploadsArrive)
{
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails ? "second download fails" : "second download succeeds");
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"},
                                                {"items", QJsonArray{roundTripItem("A-1", "One", 1), roundTripItem("A-2", "Two", 2)}},
                                                {"changeCount", 2},
                                                {"concurrentUpdates", 1}}))
            << str(s_emulator->errorString());
        CBDocument* document = openCollection(secondFails ? QStringLiteral("Fails") : QStringLiteral("Works"),
                                              {{{.title = QStringLiteral("One")}, QStringLiteral("A-1")},
                                               {{.title = QStringLiteral("Two")}, QStringLiteral("A-2")}},
                                              true);
        ASSERT_TRUE(document);
        document->setPreference(2, kSyncPersistLastUpdateCount);
        // Our uploads take 3 and 5, the other client 4 and 6: at the first upload's mismatch the
        // run records 1 (one below the count held before it) to start over from.
        if (secondFails)
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("iserror"),
                                             QJsonObject{{"protocol", "cloudsync"}, {"action", "getsyncstate"}, {"afterusn", "1"}},
                                             2, 1));
        CBRoundTripSync& sync = runToEnd(document);
        if (secondFails) {
            ASSERT_EQ(sync.ends.size(), 1);
            EXPECT_TRUE(sync.ends.constFirst().startsWith("error: ")) << str(sync.ends.constFirst());
            EXPECT_EQ(storedPosition(document), 1);
            EXPECT_EQ(titles(document), (QStringList{"One", "Two"}));
            ASSERT_TRUE(s_emulator->reset());
            CBRoundTripSync& next = runToEnd(document);
            EXPECT_EQ(next.ends, QStringList{"sync"});
        } else {
            EXPECT_EQ(sync.ends, QStringList{"sync"});
        }
        EXPECT_EQ(titles(document), (QStringList{"One", "Other client 1", "Other client 2", "Two"}));
        EXPECT_EQ(storedPosition(document), cloud().value("updateCount").toInt());
        EXPECT_EQ(document->dirtyCollectiblesCount(), 0);
        document->close();
    }
}

// An album that arrives linked to the online database is updated from it as it is added, and
// stays clean.
TEST_F(CBCloudSyncRoundTripTest, ALinkedAlbumFromTheCloudIsUpdatedOnline)
{
    QJsonObject linked = roundTripItem("L-1", "Blue Hour", 1);
    QJsonObject fields = linked.value("fields").toObject();
    fields.insert("bpalbumid", "4711");
    fields.insert("discs", QJsonObject{{"disc", QJsonArray{QJsonObject{{"hash", "L-1-D1"}, {"bpdiscid", "88"}, {"index", "1"}}}}});
    linked.insert("fields", fields);
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}, {"items", QJsonArray{linked}}, {"changeCount", 1}}))
        << str(s_emulator->errorString());
    defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
    defaults().setObject(0, kSearchPreferencesDownloadBackCover);
    CBDocument* document = openCollection(QStringLiteral("Linked"), {}, false);
    ASSERT_TRUE(document);
    CBRoundTripSync& sync = runToEnd(document);
    ASSERT_EQ(sync.ends, QStringList{"sync"}) << str(sync.messages());
    EXPECT_TRUE(sync.messages().contains("Updating inserted items from Atlas: Blue Hour")) << str(sync.messages());
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details) << str(s_emulator->errorString());
    ASSERT_EQ(details->size(), 1);
    CBCollectible* album = albumWithHash(document, "L-1");
    ASSERT_TRUE(album);
    EXPECT_EQ(album->valueForKey(QStringLiteral("SubTitle")).toString(), "Deluxe Edition");
    EXPECT_FALSE(album->syncingWithCloud());
    EXPECT_EQ(document->dirtyCollectiblesCount(), 0);
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedPosition(document), 1);
}
