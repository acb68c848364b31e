/*
 * Checks how several contexts over one SQLite store take in each other's saves. The tests have one
 * context save, then either merge the posted did-save notification into another context or let a
 * second save meet the rows already changed. They look at the result from two sides: the objects
 * still held in memory, and the store itself, read through a reopened context or by direct SQL.
 * The order matters throughout: objects are fetched before the competing save, so that they hold
 * outdated values when the merge or the second save comes.
 */
#include "CBStoreTestSupport.h"

#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBManagedObjectID.h"
#include "store/CBStoreSQLite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

using CBStoreMergeTest = CBStoreTest;

namespace {

// Runs the change, saves the context and hands back the did-save notification of that save. The
// observer is bound to this one context, so saves elsewhere don't overwrite the result. It writes
// into a local variable by reference and therefore has to be removed before the function returns.
// A failed save is reported as a test failure but still reaches the removal and returns whatever
// was caught, which is an empty notification if none was posted.
CBNotification saveOf(CBManagedObjectContext* context, const std::function<void()>& change)
{
    CBNotification note;
    int token = CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, context,
                                                                   [&](const CBNotification& n) { note = n; });
    change();
    QString error;
    EXPECT_TRUE(context->save(&error)) << error.toStdString();
    CBNotificationCenter::defaultCenter().removeObserver(token);
    return note;
}

} // namespace

// Both contexts start from Old, 1990, 1.0. The first saves the title and rating 2.0, the second
// then saves year 2001 and rating 3.0. The row ends as From first, 2001, 3.0: the title survives
// because the second context never touched it, and the rating both changed goes to the later save.
TEST_F(CBStoreMergeTest, TwoSavesOfOneObjectKeepEachOthersChangesPropertyByProperty)
{
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Old")}, {QStringLiteral("Year"), 1990},
                                     {QStringLiteral("Rating"), 1.0}});
    ASSERT_TRUE(save());
    auto first = newContext();
    auto second = newContext();
    // Both objects are read before either context saves; fetched after the first save, the second
    // object would already hold the new title and there would be nothing to reconcile.
    CBManagedObject* a = fetch(first.get(), QStringLiteral("Album")).value(0);
    CBManagedObject* b = fetch(second.get(), QStringLiteral("Album")).value(0);
    a->setValueForKey(QStringLiteral("From first"), QStringLiteral("Title"));
    a->setValueForKey(2.0, QStringLiteral("Rating"));
    b->setValueForKey(2001, QStringLiteral("Year"));
    b->setValueForKey(3.0, QStringLiteral("Rating"));
    ASSERT_TRUE(save(first.get()));
    ASSERT_TRUE(save(second.get()));
    // The later save wins only where it changed something itself, and learns the rest.
    EXPECT_EQ(b->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("From first"));
    auto check = reopen();
    CBManagedObject* stored = fetch(check.get(), QStringLiteral("Album")).value(0);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("From first"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("Year")).toInt(), 2001);
    EXPECT_DOUBLE_EQ(stored->valueForKey(QStringLiteral("Rating")).toDouble(), 3.0);
}

// One merge covers four cases at once: a title changed only in the background, a year changed on
// both sides, an album deleted, and a track and an album inserted. The main context's objects are
// kept by pointer across the merge, so the checks show that the same objects are brought up to
// date, not replaced.
TEST_F(CBStoreMergeTest, MergingASaveRefreshesKeepsOwnChangesDropsDeletesAndShowsInserts)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}, {QStringLiteral("Year"), 1990}});
    CBManagedObject* doomed = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Doomed")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t1")}});
    track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    ASSERT_TRUE(save());
    EXPECT_EQ(album->objectsForKey(QStringLiteral("Tracks")).size(), 1); // read into the main context

    // The main context has an unsaved change of its own.
    album->setValueForKey(2000, QStringLiteral("Year"));
    QStringList heard;
    album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString& key) { heard.append(key); });

    auto background = newContext();
    // The background context reads the rows as last saved, so it sees year 1990 and not the main
    // context's unsaved 2000.
    CBNotification note = saveOf(background.get(), [&] {
        CBManagedObject* a = fetch(background.get(), QStringLiteral("Album"), QStringLiteral("Title == 'A'")).value(0);
        a->setValueForKey(QStringLiteral("A renamed"), QStringLiteral("Title"));
        a->setValueForKey(1975, QStringLiteral("Year"));
        CBManagedObject* t2 = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t2")}}, background.get());
        t2->setValueForKey(CBVariant(a), QStringLiteral("Album"));
        background->deleteObject(fetch(background.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Doomed'")).value(0));
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("New")}}, background.get());
    });

    // Registered after the background save and removed right after the merge, so what it catches
    // is the change the merge itself announces in the main context.
    CBNotification changed;
    int token = CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextObjectsDidChangeNotification, context.get(),
                                                                   [&](const CBNotification& n) { changed = n; });
    context->mergeChangesFromContextDidSaveNotification(note);
    CBNotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(album->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("A renamed"));
    // One announcement for the title. The observer was added after the year was set to 2000.
    EXPECT_EQ(heard, QStringList{QStringLiteral("Title")});
    EXPECT_EQ(album->valueForKey(QStringLiteral("Year")).toInt(), 2000); // ours stays
    EXPECT_TRUE(album->isUpdated());
    // The committed value moves to the merged 1975 while the current value stays 2000. That
    // difference is what keeps the album marked as updated and makes the next save write the year.
    EXPECT_EQ(album->committedValuesForKeys({QStringLiteral("Year")}).value(QStringLiteral("Year")).toInt(), 1975);
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t2"}));
    // The deleted album is detached from its context, yet the pointer is still used here, so the
    // object has to outlive its removal.
    EXPECT_EQ(doomed->managedObjectContext(), nullptr);
    EXPECT_EQ(titles(fetch(context.get(), QStringLiteral("Album"))), (QStringList{"A renamed", "New"}));
    EXPECT_FALSE(changed.userInfo.value(CBUpdatedObjectsKey).toList().isEmpty());
    EXPECT_EQ(changed.userInfo.value(CBDeletedObjectsKey).toList().size(), 1);
    // The track t2 and the album New.
    EXPECT_EQ(changed.userInfo.value(CBInsertedObjectsKey).toList().size(), 2);

    // Saving the main context now writes its own change over the merged state.
    ASSERT_TRUE(save());
    auto check = reopen();
    CBManagedObject* stored = fetch(check.get(), QStringLiteral("Album"), QStringLiteral("Title == 'A renamed'")).value(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("Year")).toInt(), 2000);
    EXPECT_EQ(stored->objectsForKey(QStringLiteral("Tracks")).size(), 2);
}

// The worker makes 5 saves of 40 albums while the main thread makes 50 saves of one album to the
// same store. Each worker save queues a merge for the main thread, because the main context is
// used there. At the end the main context has to count 50 + 5 * 40 = 250 albums.
TEST_F(CBStoreMergeTest, ABackgroundThreadSavesAndTheMainContextMergesOnTheMainThread)
{
    const int batches = 5, perBatch = 40;
    std::atomic<int> merged{0};
    CBManagedObjectContext* main = context.get();
    std::thread worker([&] {
        // Created inside the worker, so the context is used and destroyed on the thread that works
        // with it; it shares just the coordinator with the main context.
        CBManagedObjectContext background(coordinator);
        int token = CBNotificationCenter::defaultCenter().addObserver(
            CBManagedObjectContextDidSaveNotification, &background, [&](const CBNotification& n) {
                // The notification is captured by value, since the reference ends with the
                // callback and the merge may run much later. The main context and the counter
                // outlive the worker and are reached by pointer and by reference.
                CBPerformOnMainThread([main, n, &merged] {
                    main->mergeChangesFromContextDidSaveNotification(n);
                    ++merged;
                });
            });
        for (int b = 0; b < batches; ++b) {
            for (int i = 0; i < perBatch; ++i)
                background.insertNewObject(QStringLiteral("Album"))
                    ->setValueForKey(QStringLiteral("bg %1").arg(b * perBatch + i), QStringLiteral("Title"));
            QString error;
            EXPECT_TRUE(background.save(&error)) << error.toStdString();
        }
        // Removed while the background context still exists, as the observer was registered for
        // its address.
        CBNotificationCenter::defaultCenter().removeObserver(token);
    });
    // The main thread keeps writing meanwhile.
    for (int i = 0; i < 50; ++i) {
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("main %1").arg(i)}});
        ASSERT_TRUE(save());
    }
    worker.join();
    // Merges still queued need the event loop to run. By now the worker has ended, so its merges
    // have all been handed over, and the loop turns until the fifth is done. Handing a merge over
    // must not wait for it to run, or the join above would never return.
    QEventLoop loop;
    while (merged < batches)
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), 50 + batches * perBatch);
    // The last title of the last batch: 4 * 40 + 39 = 199.
    EXPECT_EQ(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'bg 199'")).size(), 1);
}

TEST_F(CBStoreMergeTest, MergedTrackChangesReachCountedSets)
{
    // Counted, not read: a merged save that adds a track to one album and deletes one of another
    // leaves each count what the store now holds.
    for (const char* title : {"A", "B"}) {
        CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QString::fromLatin1(title)}});
        for (int i = 0; i < 2; ++i)
            insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("%1%2").arg(title).arg(i)},
                                             {QStringLiteral("Album"), CBVariant(album)}});
    }
    ASSERT_TRUE(save());
    auto counted = reopen();
    // Sorted by title, so that index 0 is album A and index 1 is album B in the checks below.
    const QList<CBManagedObject*> albums
        = fetch(counted.get(), QStringLiteral("Album"), {}, {}, {CBSortDescriptor(QStringLiteral("Title"), true)});
    ASSERT_EQ(albums.size(), 2);
    // Loads the number of tracks per album without fetching the tracks here, so the merge has to
    // correct a count and not a list of objects.
    counted->prefetchRelationshipCounts(albums, QStringLiteral("Tracks"));

    auto background = newContext();
    const CBNotification note = saveOf(background.get(), [&] {
        CBManagedObject* a = fetch(background.get(), QStringLiteral("Album"), QStringLiteral("Title == 'A'")).value(0);
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("A2")}, {QStringLiteral("Album"), CBVariant(a)}},
               background.get());
        background->deleteObject(fetch(background.get(), QStringLiteral("Track"), QStringLiteral("Title == 'B0'")).value(0));
    });
    counted->mergeChangesFromContextDidSaveNotification(note);
    // A goes from 2 to 3 by the inserted A2, B from 2 to 1 by the deleted B0.
    EXPECT_EQ(albums[0]->countOfObjectsForKey(QStringLiteral("Tracks")), 3);
    EXPECT_EQ(albums[1]->countOfObjectsForKey(QStringLiteral("Tracks")), 1);
}

namespace {

// The stored row version of an album (0 when there is no row).
qint64 storedVersion(const QString& path, const CBManagedObject* album)
{
    // Reads through a connection of its own, so the answer comes from the table and not from
    // values a context holds. A failure to open or prepare gives -1, which keeps it apart from the
    // 0 of a missing row.
    CBSQLiteConnection db;
    if (!db.open(path, false, true, nullptr))
        return -1;
    auto s = db.prepareOnce(QStringLiteral("SELECT ver FROM t_Album WHERE pk=?"));
    if (!s)
        return -1;
    // Parameters are numbered from 1, result columns from 0.
    s->bindInt64(1, album->objectID().primaryKey());
    return s->step() == CBSQLiteStatement::Row ? s->int64(0) : 0;
}

} // namespace

// A save raises the version of every row it writes by one, whether a column or only its sets
// changed, and of no other row; a row another context wrote meanwhile is written all the same
// and read again for the rest, and one another context deleted stays deleted.
TEST_F(CBStoreMergeTest, ASaveRaisesTheVersionOfEachRowItWritesOnceAndTellsRowsOthersChangedOrDeleted)
{
    enum class Other { Nothing, WritesTheYear, DeletesIt };
    struct Case
    {
        const char* name;
        Other other;
    };
    const Case cases[] = {{"nobody else wrote", Other::Nothing},
                          {"another context wrote the row", Other::WritesTheYear},
                          {"another context deleted the row", Other::DeletesIt}};
    for (const Case& c : cases) {
        // The cases share one store, so albums of earlier passes remain. Nothing here is looked up
        // by title; rows are found by the primary key of this pass's objects.
        auto ours = newContext();
        CBManagedObject* titled = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("titled")}}, ours.get());
        CBManagedObject* joined = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("joined")}}, ours.get());
        CBManagedObject* left = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("left")}}, ours.get());
        CBManagedObject* artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Someone")}}, ours.get());
        ASSERT_TRUE(save(ours.get())) << c.name;
        // Taken before the other context writes, so its write counts in the differences checked
        // below.
        const qint64 titledBefore = storedVersion(path, titled);
        const qint64 joinedBefore = storedVersion(path, joined);
        const qint64 leftBefore = storedVersion(path, left);
        // Shows that the row exists at first, so that a later 0 can stand for its deletion.
        ASSERT_GT(titledBefore, 0) << c.name;

        if (c.other != Other::Nothing) {
            auto other = newContext();
            CBManagedObject* theirs = other->objectWithID(titled->objectID());
            ASSERT_TRUE(theirs) << c.name;
            if (c.other == Other::WritesTheYear)
                theirs->setValueForKey(1999, QStringLiteral("Year"));
            else
                other->deleteObject(theirs);
            ASSERT_TRUE(save(other.get())) << c.name;
        }

        titled->setValueForKey(QStringLiteral("retitled"), QStringLiteral("Title"));
        joined->addObject(QStringLiteral("Artists"), artist); // only a join row and the version change
        // The changes are already made above; the empty function leaves just the save and its
        // notification.
        CBNotification note = saveOf(ours.get(), [] {});
        const QVariantList deleted = note.userInfo.value(CBDeletedObjectsKey).toList();

        EXPECT_EQ(storedVersion(path, joined), joinedBefore + 1) << c.name;
        EXPECT_EQ(storedVersion(path, left), leftBefore) << c.name;
        auto check = reopen();
        switch (c.other) {
        case Other::Nothing:
            EXPECT_EQ(storedVersion(path, titled), titledBefore + 1) << c.name;
            EXPECT_TRUE(deleted.isEmpty()) << c.name;
            break;
        case Other::WritesTheYear: {
            // One step for the other context's save and one for ours, for example 1, 2, 3.
            EXPECT_EQ(storedVersion(path, titled), titledBefore + 2) << c.name;
            EXPECT_EQ(titled->valueForKey(QStringLiteral("Year")).toInt(), 1999) << c.name; // read again
            CBManagedObject* stored = check->objectWithID(titled->objectID());
            EXPECT_EQ(stored->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("retitled")) << c.name;
            EXPECT_EQ(stored->valueForKey(QStringLiteral("Year")).toInt(), 1999) << c.name;
            EXPECT_TRUE(deleted.isEmpty()) << c.name;
            break;
        }
        case Other::DeletesIt:
            EXPECT_EQ(storedVersion(path, titled), 0) << c.name; // not written back
            // Our context deleted nothing itself. Its save finds the row gone and reports the
            // album as deleted, so that whoever merges this notification drops it too.
            EXPECT_EQ(deleted.size(), 1) << c.name;
            EXPECT_EQ(titled->managedObjectContext(), nullptr) << c.name;
            break;
        }
        // The next save raises it once more.
        joined->setValueForKey(QStringLiteral("joined again"), QStringLiteral("Title"));
        // Two saves of ours have now written this album, the first through its artists alone and
        // the second through its title, which makes two steps in all. The album left alone keeps
        // its version through both.
        ASSERT_TRUE(save(ours.get())) << c.name;
        EXPECT_EQ(storedVersion(path, joined), joinedBefore + 2) << c.name;
        EXPECT_EQ(storedVersion(path, left), leftBefore) << c.name;
    }
}
