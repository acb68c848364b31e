/*
 * Drives a managed object context against a SQLite store and checks what it tracks between an edit
 * and a save: changed and committed values, rollback, notifications, a refused save, a required
 * value and undo. Most tests insert and save a starting state, change it, then compare the live
 * objects with what a second context reads from the same store. That second read matters, because
 * the first context would answer from objects it already holds. The undo tests share a fixture
 * that attaches an undo manager with hand-made groups, so that one undo takes back one group.
 */
#include "CBStoreTestSupport.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "store/CBStoreSQLite.h"

using CBStoreChangeTest = CBStoreTest;

namespace {

// Records the notifications of one name sent by one context.
struct Recorder
{
    Recorder(const QString& name, CBManagedObjectContext* context)
    {
        // The callback holds this recorder's address, so a recorder has to stay where it was made
        // until its destructor runs. A copy would leave the callback filling the first one's list,
        // and the same token would be removed twice.
        token = CBNotificationCenter::defaultCenter().addObserver(name, context, [this](const CBNotification& n) {
            notes.append(n.userInfo);
        });
    }
    // The default centre outlives the test's locals, so without this a later post would append to
    // a list that is gone.
    ~Recorder() { CBNotificationCenter::defaultCenter().removeObserver(token); }
    int token;
    QList<QVariantMap> notes;
};

// Unpacks a notification's list so that it can be compared by object identity and order. A key
// absent from the user info gives an invalid variant and so an empty list.
QList<CBObject*> objects(const QVariant& list)
{
    QList<CBObject*> out;
    for (const QVariant& v : list.toList())
        out.append(CBObjectFromVariant(v));
    return out;
}

} // namespace

// Follows one album from insert through two saves. Before the first save its title counts as
// changed and nothing is committed; the save makes the values of that moment the baseline for
// later edits.
TEST_F(CBStoreChangeTest, ChangedAndCommittedValuesFollowEditsAndSaves)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Old")}, {QStringLiteral("Year"), 1990}});
    EXPECT_EQ(album->changedValues().value(QStringLiteral("Title")).toString(), QStringLiteral("Old"));
    EXPECT_TRUE(album->committedValuesForKeys().isEmpty());
    ASSERT_TRUE(save());
    EXPECT_FALSE(album->hasChanges());
    EXPECT_FALSE(context->hasChanges());

    // The value comes first and the key second. Both are strings here, so swapping them would
    // still compile.
    album->setValueForKey(QStringLiteral("New"), QStringLiteral("Title"));
    EXPECT_TRUE(album->isUpdated());
    EXPECT_TRUE(context->hasChanges());
    // Comparing the whole map also proves that Year is absent: it was set before the save and not
    // since.
    EXPECT_EQ(album->changedValues(), (QVariantMap{{QStringLiteral("Title"), QStringLiteral("New")}}));
    // Committed values are given for the keys asked, whether they changed or not: Title still
    // answers Old after the edit, and Year its unchanged 1990.
    QVariantMap committed = album->committedValuesForKeys({QStringLiteral("Title"), QStringLiteral("Year")});
    EXPECT_EQ(committed.value(QStringLiteral("Title")).toString(), QStringLiteral("Old"));
    EXPECT_EQ(committed.value(QStringLiteral("Year")).toInt(), 1990);
    // Back to the committed value: nothing left to report, though the object stays updated.
    album->setValueForKey(QStringLiteral("Old"), QStringLiteral("Title"));
    EXPECT_TRUE(album->changedValues().isEmpty());
    EXPECT_EQ(context->updatedObjects(), QList<CBManagedObject*>{album});
    ASSERT_TRUE(save());
    EXPECT_FALSE(album->isUpdated());
    EXPECT_TRUE(context->updatedObjects().isEmpty());
}

// Puts an edited value, a moved track, an insert and a cascading delete into one unsaved batch.
// They overlap in the same relationship, so rollback can't restore them one by one without regard
// to the others.
TEST_F(CBStoreChangeTest, RollbackRestoresValuesRelationshipsInsertsAndDeletes)
{
    CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* b = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("B")}});
    CBManagedObject* t1 = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t1")}});
    CBManagedObject* t2 = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t2")}});
    t1->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    t2->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    ASSERT_TRUE(save());

    a->setValueForKey(QStringLiteral("A changed"), QStringLiteral("Title"));
    // Moving t1 also alters the inverse side, the Tracks of both albums, so rollback has three
    // places to put right.
    t1->setValueForKey(CBVariant(b), QStringLiteral("Album"));
    CBManagedObject* added = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("new")}});
    added->setValueForKey(CBVariant(b), QStringLiteral("Album"));
    context->deleteObject(b); // cascades to t1 and the new track
    EXPECT_TRUE(t1->isDeleted());

    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(a->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("A"));
    EXPECT_FALSE(b->isDeleted());
    EXPECT_FALSE(t1->isDeleted());
    EXPECT_EQ(toOne(t1, QStringLiteral("Album")), a);
    // The order counts as well as the members: t1 was moved away and then deleted, yet it stands
    // before t2 again.
    EXPECT_EQ(titles(a->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t2"}));
    EXPECT_TRUE(b->objectsForKey(QStringLiteral("Tracks")).isEmpty());
    // The rolled-back insert has left the context, but the object itself still exists, which is
    // why it can be asked here.
    EXPECT_EQ(added->managedObjectContext(), nullptr);
    EXPECT_EQ(titles(fetch(context.get(), QStringLiteral("Track"))), (QStringList{"t1", "t2"}));
    // Nothing to write, and the store agrees.
    ASSERT_TRUE(save());
    // A title of "A changed" in this read would mean that the save after the rollback still wrote
    // the discarded edit.
    auto other = reopen();
    EXPECT_EQ(titles(fetch(other.get(), QStringLiteral("Album"))), (QStringList{"A", "B"}));
}

TEST_F(CBStoreChangeTest, NotificationsListInsertedUpdatedAndDeletedObjects)
{
    CBManagedObject* keep = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("keep")}});
    CBManagedObject* gone = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("gone")}});
    ASSERT_TRUE(save());
    // Both recorders start after the set-up save, so its notifications don't enter the counts
    // below.
    Recorder changes(CBManagedObjectContextObjectsDidChangeNotification, context.get());
    Recorder saves(CBManagedObjectContextDidSaveNotification, context.get());

    // One change of each kind before the pending changes are processed, so all three have to
    // arrive in the same notification, each under its own key.
    keep->setValueForKey(QStringLiteral("kept"), QStringLiteral("Title"));
    context->deleteObject(gone);
    CBManagedObject* fresh = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("fresh")}});
    // Called by hand, because the test runs no event loop between the edits and the check.
    context->processPendingChanges();
    context->processPendingChanges(); // nothing new: no second notification
    // ASSERT and not EXPECT, since the lines below read notes[0] and would run past the end of an
    // empty list.
    ASSERT_EQ(changes.notes.size(), 1);
    EXPECT_EQ(objects(changes.notes[0].value(CBInsertedObjectsKey)), QList<CBObject*>{fresh});
    EXPECT_EQ(objects(changes.notes[0].value(CBUpdatedObjectsKey)), QList<CBObject*>{keep});
    EXPECT_EQ(objects(changes.notes[0].value(CBDeletedObjectsKey)), QList<CBObject*>{gone});

    // Read before the save, while the deleted object still belongs to the context.
    const QString goneURI = gone->objectID().URIString();
    ASSERT_TRUE(save());
    ASSERT_EQ(saves.notes.size(), 1);
    // A reference into the recorder's list, which another notification could reallocate, so it is
    // used only up to the next save.
    const QVariantMap& info = saves.notes[0];
    EXPECT_EQ(objects(info.value(CBInsertedObjectsKey)), QList<CBObject*>{fresh});
    EXPECT_EQ(objects(info.value(CBUpdatedObjectsKey)), QList<CBObject*>{keep});
    EXPECT_EQ(objects(info.value(CBDeletedObjectsKey)), QList<CBObject*>{gone});
    // The object gets its permanent ID during the save. The list has to carry that one, as the
    // temporary ID means nothing to other contexts.
    EXPECT_EQ(info.value(CBInsertedObjectIDsKey).toStringList(), QStringList{fresh->objectID().URIString()});
    EXPECT_FALSE(fresh->objectID().isTemporaryID());
    EXPECT_EQ(info.value(CBUpdatedObjectIDsKey).toStringList(), QStringList{keep->objectID().URIString()});
    EXPECT_EQ(info.value(CBDeletedObjectIDsKey).toStringList(), QStringList{goneURI});
    // A save with nothing to write says nothing.
    ASSERT_TRUE(save());
    EXPECT_EQ(saves.notes.size(), 1);
}

// Makes the store refuse one row of a larger save and checks that neither side is left half
// changed: no row is written, and the context keeps its objects, marks and temporary IDs, so that
// it can save again once the bad value is corrected.
TEST_F(CBStoreChangeTest, AFailedSaveWritesNothingAndKeepsEveryChange)
{
    CBManagedObject* existing = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("existing")}});
    ASSERT_TRUE(save());
    {
        // The store refuses one row halfway through the save.
        CBSQLiteConnection db;
        // This second connection lives only inside the block, so it is gone before the context
        // writes.
        ASSERT_TRUE(db.open(path, false, false, nullptr));
        // In SQLite, ABORT takes back the failing statement alone and leaves the transaction open.
        // Rows written earlier in the same save disappear only if the save rolls its transaction
        // back, and that is what the reads below depend on.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_Album WHEN NEW.a_Title = 'boom' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    existing->setValueForKey(QStringLiteral("changed"), QStringLiteral("Title"));
    CBManagedObject* first = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("first")}});
    CBManagedObject* boom = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("boom")}});
    // The track points at an album that has only a temporary ID, so its row needs the key which
    // that album gets in the same save.
    insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t")}})->setValueForKey(CBVariant(first), QStringLiteral("Album"));
    QString error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();
    EXPECT_TRUE(first->isInserted());
    // A permanent ID here would name a row that is not in the store.
    EXPECT_TRUE(first->objectID().isTemporaryID());
    EXPECT_TRUE(existing->isUpdated());
    auto other = reopen();
    // One title checks two things: neither new album was stored, and the update of the existing
    // one was taken back too.
    EXPECT_EQ(titles(fetch(other.get(), QStringLiteral("Album"))), QStringList{"existing"});
    EXPECT_TRUE(fetch(other.get(), QStringLiteral("Track")).isEmpty());

    // The trigger is still in the database, so it is the new title alone that lets the row pass.
    // The other changes are not made again; they were kept from the failed attempt.
    boom->setValueForKey(QStringLiteral("fine"), QStringLiteral("Title"));
    ASSERT_TRUE(save());
    auto after = reopen();
    EXPECT_EQ(titles(fetch(after.get(), QStringLiteral("Album"))), (QStringList{"changed", "first", "fine"}));
    EXPECT_EQ(titles(fetch(after.get(), QStringLiteral("Track"))), QStringList{"t"});
}

// Uses a model of its own with a single required attribute, and shows that a save fails while it
// is unset and works on the same object once it is given.
TEST(CBStoreValidationTest, RequiredValuesAreCheckedBeforeWriting)
{
    QTemporaryDir dir;
    auto model = std::make_shared<CBManagedObjectModel>();
    auto& e = model->addEntity(QStringLiteral("Loan"));
    e.addAttribute(QStringLiteral("Who"), CBAttributeType::String).setOptional(false);
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("s"))));
    // Declared after the directory and the coordinator, so it is destroyed before them and the
    // store's directory goes last.
    CBManagedObjectContext context(coordinator);
    CBManagedObject* loan = context.insertNewObject(QStringLiteral("Loan"));
    QString error;
    EXPECT_FALSE(context.save(&error));
    // The message has to name the attribute, so that a caller can tell which value is wanting.
    EXPECT_TRUE(error.contains(QStringLiteral("Who"))) << error.toStdString();
    loan->setValueForKey(QStringLiteral("Ann"), QStringLiteral("Who"));
    EXPECT_TRUE(context.save(&error)) << error.toStdString();
}

// Fixture for the undo tests: the context reports its changes to an undo manager whose groups are
// opened and closed by the tests themselves. Edits meant as set-up are made with registration off,
// or cleared afterwards, so that an undo meets only the group under test. The manager has to be
// detached before it is destroyed.
class CBStoreUndoTest : public CBStoreTest
{
protected:
    void SetUp() override
    {
        CBStoreTest::SetUp();
        // With grouping by event a group would follow the event loop, and one undo could cover
        // more or less than a test's group.
        undo.setGroupsByEvent(false);
        context->setUndoManager(&undo);
    }
    // The manager is a member of this class and the context belongs to the base, so the manager is
    // destroyed first. Detaching it here keeps the context from reaching a dead one on its way
    // out.
    void TearDown() override { context->setUndoManager(nullptr); }
    // Runs f as one undo step, so that a single undo takes back everything it registered.
    template<typename F>
    void group(F f)
    {
        undo.beginUndoGrouping();
        f();
        undo.endUndoGrouping();
    }
    CBUndoManager undo;
};

// Undoes and redoes a group that changes a title and moves a track, looking at both ends of the
// relationship each time, and then at the store after the redone state is saved.
TEST_F(CBStoreUndoTest, UndoAndRedoRestoreValuesRelationshipsAndInverses)
{
    CBManagedObject* a = nullptr;
    CBManagedObject* b = nullptr;
    QList<CBManagedObject*> tracks;
    // The set-up stays off the undo stack, which the canUndo check below confirms, so the group is
    // the only step there is.
    undo.disableUndoRegistration();
    a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    b = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("B")}});
    for (const char* title : {"t1", "t2", "t3"}) {
        tracks.append(insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QString::fromUtf8(title)}}));
        tracks.last()->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    }
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(save());

    group([&] {
        a->setValueForKey(QStringLiteral("A2"), QStringLiteral("Title"));
        // Only b's list is named, but the track has one Album, so it also leaves a's list; undo
        // has to restore all three.
        b->addObject(QStringLiteral("Tracks"), tracks[1]);
    });
    EXPECT_EQ(titles(a->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t3"}));
    context->undo();
    EXPECT_EQ(a->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("A"));
    EXPECT_EQ(toOne(tracks[1], QStringLiteral("Album")), a);
    // The middle track is back in its place.
    EXPECT_EQ(titles(a->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t2", "t3"}));
    EXPECT_TRUE(b->objectsForKey(QStringLiteral("Tracks")).isEmpty());
    context->redo();
    EXPECT_EQ(a->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("A2"));
    EXPECT_EQ(toOne(tracks[1], QStringLiteral("Album")), b);
    EXPECT_EQ(titles(b->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t2"});
    ASSERT_TRUE(save());
    auto other = reopen();
    EXPECT_EQ(titles(fetch(other.get(), QStringLiteral("Album"), QStringLiteral("Title == 'B'")).value(0)->objectsForKey(QStringLiteral("Tracks"))),
              QStringList{"t2"});
}

// Covers undo of an insert that was never saved and undo of a delete that was. The first only
// takes objects out of the context again, while the second has to put rows back into the store.
TEST_F(CBStoreUndoTest, UndoOfInsertAndDeleteAlsoAfterSaving)
{
    CBManagedObject* album = nullptr;
    CBManagedObject* artist = nullptr;
    group([&] {
        album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t")}})->setValueForKey(CBVariant(album), QStringLiteral("Album"));
        artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
        artist->addObject(QStringLiteral("Albums"), album);
    });
    context->undo();
    // The album is out of the context but not destroyed, since redo brings back this same object
    // and the test goes on using the pointer.
    EXPECT_EQ(album->managedObjectContext(), nullptr);
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Album")).isEmpty());
    // Insert and undo cancel out before any save, so nothing is left to write.
    EXPECT_FALSE(context->hasChanges());
    context->redo();
    EXPECT_TRUE(album->isInserted());
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t"});
    ASSERT_TRUE(save());

    // Delete with cascade, save, then undo: the rows come back with the next save.
    group([&] { context->deleteObject(album); });
    // Saving here rules out the easy way: undo can't just drop a pending delete, as the rows are
    // already gone.
    ASSERT_TRUE(save());
    // The temporary context lasts to the end of this statement. That is enough, because the
    // fetched list is only asked whether it is empty.
    EXPECT_TRUE(reopen()->executeFetchRequest(CBFetchRequest(QStringLiteral("Track"))).isEmpty());
    context->undo();
    EXPECT_EQ(album->managedObjectContext(), context.get());
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t"});
    ASSERT_TRUE(save());
    auto other = reopen();
    QList<CBManagedObject*> albums = fetch(other.get(), QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), 1);
    // The row returns under its old key, so IDs and URIs taken before the delete name the album
    // again.
    EXPECT_EQ(albums[0]->objectID(), album->objectID());
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t"});
    // The many-to-many link of the deleted album came back too.
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), QStringList{"X"});
}

// Artists taken off an album, saved, and the removal undone and saved: the store keeps them in the
// order the album shows, not with the returned ones last.
TEST_F(CBStoreUndoTest, MembersBroughtBackByUndoAfterASaveKeepTheirPlaceInTheStore)
{
    const QStringList names{"W", "X", "Y", "Z"};
    // First, middle and last artist alone, then two apart and two side by side. For {0, 2}, W and
    // Y go and the store keeps X and Z; after the undo it has to read W, X, Y, Z and not X, Z, W,
    // Y.
    const QList<QList<int>> removals{{0}, {1}, {3}, {0, 2}, {1, 2}};
    for (const QList<int>& removed : removals) {
        SCOPED_TRACE(::testing::PrintToString(removed));
        undo.disableUndoRegistration();
        CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
        QList<CBManagedObject*> artists;
        for (const QString& name : names) {
            artists.append(insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), name}}));
            album->addObject(QStringLiteral("Artists"), artists.last());
        }
        undo.enableUndoRegistration();
        ASSERT_TRUE(save());
        group([&] {
            // Removal goes by object and not by position, so taking one artist off doesn't shift
            // the next index.
            for (int i : removed)
                album->removeObject(QStringLiteral("Artists"), artists[i]);
        });
        ASSERT_TRUE(save());
        context->undo();
        ASSERT_TRUE(save());
        EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), names);
        auto other = reopen();
        // Looked up by ID, because each round adds another album titled A to the same store.
        CBManagedObject* stored = other->objectWithID(album->objectID());
        EXPECT_EQ(titles(stored->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), names);
        // Reads the links from the artists' side too: a link written a second time on its return
        // would show the album twice.
        for (CBManagedObject* artist : artists)
            EXPECT_EQ(titles(other->objectWithID(artist->objectID())->objectsForKey(QStringLiteral("Albums"))), QStringList{"A"});
        // The next round must not find this round's actions on the stack.
        undo.removeAllActions();
    }
}

// An insert or a delete saved before it is undone, and again before it is redone: each undo and
// redo reaches the store with the next save, the album's track and artist link with it.
TEST_F(CBStoreUndoTest, UndoAndRedoOfInsertAndDeleteReachTheStoreWhenSavedInBetween)
{
    // Describes the store as text, so that one comparison covers the album, its links and the
    // number of tracks. Album A with track t and artist X gives "A|t|X" and "tracks 1". Without
    // albums and tracks only "tracks 0" is left, even if an artist remains.
    const auto stored = [&] {
        auto c = reopen();
        QStringList rows;
        for (CBManagedObject* a : fetch(c.get(), QStringLiteral("Album")))
            rows.append(QStringLiteral("%1|%2|%3").arg(a->valueForKey(QStringLiteral("Title")).toString(),
                                                      titles(a->objectsForKey(QStringLiteral("Tracks"))).join(u','),
                                                      titles(a->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")).join(u',')));
        rows.append(QStringLiteral("tracks %1").arg(fetch(c.get(), QStringLiteral("Track")).size()));
        return rows;
    };
    const QStringList none{"tracks 0"};
    const QStringList whole{"A|t|X", "tracks 1"};
    struct Case
    {
        const char* name;
        bool deleting; // the group deletes the album made before it; else it makes the album
        QStringList afterUndo, afterRedo;
    };
    // Redo means carrying out the group again: it leaves the album in place in the insert case and
    // gone in the delete case. The state after the group's first save is therefore compared with
    // afterRedo as well.
    const Case cases[] = {{"insert", false, none, whole}, {"delete", true, whole, none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo.removeAllActions();
        // The insert case ends with a saved undo, which leaves no album or track behind, so the
        // delete case starts from the same state.
        ASSERT_EQ(stored(), none);
        CBManagedObject* album = nullptr;
        const auto make = [&] {
            album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
            insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t")}})->setValueForKey(CBVariant(album), QStringLiteral("Album"));
            insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}})->addObject(QStringLiteral("Albums"), album);
        };
        // The album is made and saved with registration off, so the delete is the only step that
        // can be undone.
        if (c.deleting) {
            undo.disableUndoRegistration();
            make();
            undo.enableUndoRegistration();
            ASSERT_TRUE(save());
            group([&] { context->deleteObject(album); });
        } else {
            group(make);
        }
        ASSERT_TRUE(save());
        EXPECT_EQ(stored(), c.afterRedo);
        context->undo();
        ASSERT_TRUE(save());
        EXPECT_EQ(stored(), c.afterUndo);
        context->redo();
        ASSERT_TRUE(save());
        EXPECT_EQ(stored(), c.afterRedo);
        // A second undo shows that the redone step can be taken back again after it, too, was
        // saved.
        context->undo();
        ASSERT_TRUE(save());
        EXPECT_EQ(stored(), c.afterUndo);
    }
}

// One save of rows changed out of key order, in different columns, over two entities sharing a
// table (rows changing the same columns share a statement): each row stores its own changes and
// keeps its other columns, also one another context wrote meanwhile; undone and saved again,
// every row is as it was.
TEST_F(CBStoreUndoTest, RowsChangedInDifferentColumnsStoreTheirOwnChangesAlsoAfterUndo)
{
    undo.disableUndoRegistration();
    QList<CBManagedObject*> people;
    // Even numbers become composers with a birth year, odd ones conductors with an orchestra: P3
    // has O3, P4 was born in 1904. Neighbouring rows thus belong to different entities.
    for (int i = 0; i < 9; ++i) {
        const bool composer = i % 2 == 0;
        CBManagedObject* p = insert(composer ? QStringLiteral("Composer") : QStringLiteral("Conductor"),
                                    {{QStringLiteral("Name"), QStringLiteral("P%1").arg(i)}});
        if (composer)
            p->setValueForKey(1900 + i, QStringLiteral("Born"));
        else
            p->setValueForKey(QStringLiteral("O%1").arg(i), QStringLiteral("Orchestra"));
        people.append(p);
    }
    undo.enableUndoRegistration();
    ASSERT_TRUE(save());
    auto other = newContext();
    CBManagedObject* elsewhere = fetch(other.get(), QStringLiteral("Person"), QStringLiteral("Name == 'P3'")).value(0);
    ASSERT_TRUE(elsewhere);
    // Saved by the other context while the first still holds the name P3, so the later save meets
    // a row that has changed since it was read.
    elsewhere->setValueForKey(QStringLiteral("Renamed elsewhere"), QStringLiteral("Name"));
    ASSERT_TRUE(save(other.get()));

    struct Change
    {
        int person;
        const char* key;
        QVariant value;
    };
    // Born alone changes for 8, 6 and 0, Name alone for 5 and 4, Orchestra alone for 3 and 1, and
    // both Name and Born for 2. Person 7 is left out and has to come through untouched.
    const std::vector<Change> changes = {{8, "Born", 2008}, {6, "Born", 2006}, {5, "Name", "N5"},
                                         {4, "Name", "N4"}, {3, "Orchestra", "New3"}, {2, "Name", "N2"},
                                         {2, "Born", 2002}, {1, "Orchestra", "New1"}, {0, "Born", 2000}};
    group([&] {
        for (const Change& c : changes)
            people[c.person]->setValueForKey(c.value, QString::fromLatin1(c.key));
    });
    ASSERT_TRUE(save());
    // The row written elsewhere was seen as such and read again.
    EXPECT_EQ(people[3]->valueForKey(QStringLiteral("Name")).toString(), QStringLiteral("Renamed elsewhere"));

    const auto stored = [&] {
        auto c = reopen();
        QStringList rows;
        for (CBManagedObject* p : fetch(c.get(), QStringLiteral("Person"))) {
            const bool composer = p->entity()->name() == QStringLiteral("Composer");
            rows.append(QStringLiteral("%1|%2|%3").arg(p->entity()->name(), p->valueForKey(QStringLiteral("Name")).toString(),
                                                      p->valueForKey(composer ? QStringLiteral("Born") : QStringLiteral("Orchestra")).toString()));
        }
        // Sorted as text, so the expected lists don't depend on the order of the fetch: N2 and N4
        // come before P0, and "Renamed elsewhere" after P7.
        rows.sort();
        return rows;
    };
    EXPECT_EQ(stored(), (QStringList{"Composer|N2|2002", "Composer|N4|1904", "Composer|P0|2000", "Composer|P6|2006",
                                     "Composer|P8|2008", "Conductor|N5|O5", "Conductor|P1|New1", "Conductor|P7|O7",
                                     "Conductor|Renamed elsewhere|New3"}));
    context->undo();
    ASSERT_TRUE(save());
    // The group changed only the orchestra of person 3, so undo returns O3 and leaves the name
    // that the other context wrote.
    EXPECT_EQ(stored(), (QStringList{"Composer|P0|1900", "Composer|P2|1902", "Composer|P4|1904", "Composer|P6|1906",
                                     "Composer|P8|1908", "Conductor|P1|O1", "Conductor|P5|O5", "Conductor|P7|O7",
                                     "Conductor|Renamed elsewhere|O3"}));
}

// Checks the two ways a change stays off the undo stack: the raw setter while registration is on,
// and the normal setter while it is off.
TEST_F(CBStoreUndoTest, NothingIsRegisteredWhileRegistrationIsOffOrForRawChanges)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {});
    // Clears whatever the insert registered, so that the answer below speaks for the two changes
    // alone.
    undo.removeAllActions();
    album->setPrimitiveValueForKey(QStringLiteral("raw"), QStringLiteral("Title"));
    undo.disableUndoRegistration();
    album->setValueForKey(1999, QStringLiteral("Year"));
    // Registration is on again before the question, so a false answer means that nothing was
    // recorded.
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());
}
