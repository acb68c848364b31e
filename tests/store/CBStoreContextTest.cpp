/*
 * Checks how a context makes, finds, reads and lets go of its objects, and how a key is looked up
 * through the class record and the entity. Two small classes registered here supply typed
 * accessors, counters for the awake hooks and keys answered by the class itself. Most tests write
 * through the fixture's context, save, and read through another one, so that values come from the
 * store and not from memory. Two rules run through them: an object's ID is temporary until its
 * first save, and object pointers don't survive a reset of their context.
 */
#include "CBStoreTestSupport.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBObject.h"
#include "platform/CBUndoManager.h"

#include <QCoreApplication>
#include <QDateTime>

// The album class of the test model: typed accessors over the generic storage, one derived key,
// and counters for the awake hooks.
class CBTestAlbum : public CBManagedObject
{
    CB_OBJECT(CBTestAlbum)
public:
    // The quoted name ties the accessor to an attribute of the model and has to match it exactly,
    // capital included.
    CB_STORED_ATTRIBUTE(QString, title, setTitle, "Title")
    CB_STORED_ATTRIBUTE(int, year, setYear, "Year")
    void addTracksObject(CBManagedObject* track) { addObject(QStringLiteral("Tracks"), track); }
    // Counted rather than flagged, so that a test can tell one call from two.
    void awakeFromInsert() override { ++insertAwakes; }
    void awakeFromFetch() override { ++fetchAwakes; }
    int insertAwakes = 0;
    int fetchAwakes = 0;
};

// Fills the class record. Summary is not stored anywhere; it is put together from title and year
// when it is read.
CB_REGISTER_CLASS(CBTestAlbum, CBManagedObject)
{
    cls.addKey(QStringLiteral("Summary"), [](const CBObject* o) {
        // The cast is unchecked and relies on the getter being called with objects of this class
        // only.
        auto* a = static_cast<const CBTestAlbum*>(o);
        return QVariant(QStringLiteral("%1 (%2)").arg(a->title()).arg(a->year()));
    });
}

using CBStoreContextTest = CBStoreTest;

// Sends one value of each kind through a save and a reopened store, each picked so that a lossy
// conversion would show. A second, nearly empty album shows what unset values look like
// afterwards.
TEST_F(CBStoreContextTest, EveryAttributeTypeRoundTripsThroughTheStore)
{
    // The instant has 123 milliseconds after the full second, so a store that kept whole seconds
    // would fail the comparison.
    const QDateTime released = QDateTime::fromMSecsSinceEpoch(1234567890123);
    const QVariantMap extra{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}, {QStringLiteral("n"), 3.5}};
    // Three escaped bytes, the seven characters of " binary" and the literal's closing zero make
    // eleven, so a zero byte stands at each end. Without the explicit length the array would stop
    // at the first one and be empty.
    const QByteArray cover("\x00\x01\xff binary", 11);
    // Year is given as text on purpose, to see it come back as an int. The title holds a character
    // that takes two UTF-16 units, Owned is set against its default, and Size is 2 to the power of
    // 40, which doesn't fit in 32 bits.
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Blue 🎵 Train")},
                                     {QStringLiteral("Year"), QStringLiteral("1957")},
                                     {QStringLiteral("Rating"), 4.25},
                                     {QStringLiteral("Released"), released},
                                     {QStringLiteral("Owned"), false},
                                     {QStringLiteral("Extra"), extra},
                                     {QStringLiteral("Cover"), cover},
                                     {QStringLiteral("Size"), qlonglong(1) << 40}});
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QString()}});
    ASSERT_TRUE(save());

    auto other = reopen();
    QList<CBManagedObject*> albums = fetch(other.get(), QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), 2);
    CBManagedObject* a = albums[0];
    EXPECT_EQ(a->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Blue 🎵 Train"));
    // The type is checked apart from the value, because toInt would turn a stored text "1957" into
    // the same number.
    EXPECT_EQ(a->valueForKey(QStringLiteral("Year")).metaType().id(), QMetaType::Int);
    EXPECT_EQ(a->valueForKey(QStringLiteral("Year")).toInt(), 1957);
    EXPECT_DOUBLE_EQ(a->valueForKey(QStringLiteral("Rating")).toDouble(), 4.25);
    EXPECT_EQ(a->valueForKey(QStringLiteral("Released")).toDateTime(), released);
    EXPECT_EQ(a->valueForKey(QStringLiteral("Owned")).metaType().id(), QMetaType::Bool);
    EXPECT_FALSE(a->valueForKey(QStringLiteral("Owned")).toBool());
    EXPECT_EQ(a->valueForKey(QStringLiteral("Extra")).toMap(), extra);
    EXPECT_EQ(a->valueForKey(QStringLiteral("Cover")).toByteArray(), cover);
    EXPECT_EQ(a->valueForKey(QStringLiteral("Size")).toLongLong(), qlonglong(1) << 40);
    // Unset values stay nil; defaults apply to new objects only.
    CBManagedObject* b = albums[1];
    EXPECT_TRUE(CBIsNil(b->valueForKey(QStringLiteral("Rating"))));
    EXPECT_TRUE(CBIsNil(b->valueForKey(QStringLiteral("Extra"))));
    EXPECT_EQ(b->valueForKey(QStringLiteral("Year")).toInt(), 0);
    // This album never set Owned, so true is the default it got as a new object. The first album
    // shows that an explicit false is not replaced by it.
    EXPECT_TRUE(b->valueForKey(QStringLiteral("Owned")).toBool());
}

// Follows an object from insert to fetch: the context picks the C++ class from the entity, applies
// defaults, and calls the awake hook that fits how the object came to be.
TEST_F(CBStoreContextTest, InsertMakesTheEntityClassWithDefaultsAndAwakesOnce)
{
    // insertNewObject hands back the base type, so the dynamic_cast is what proves that the
    // entity's own class was built.
    auto* album = dynamic_cast<CBTestAlbum*>(context->insertNewObject(QStringLiteral("Album")));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->insertAwakes, 1);
    EXPECT_EQ(album->fetchAwakes, 0);
    EXPECT_EQ(album->year(), 0);
    EXPECT_TRUE(album->valueForKey(QStringLiteral("Owned")).toBool());
    EXPECT_TRUE(album->isInserted());
    EXPECT_TRUE(album->objectID().isTemporaryID());

    // No class named for Track: a plain managed object.
    CBManagedObject* track = context->insertNewObject(QStringLiteral("Track"));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->className(), QStringLiteral("CBManagedObject"));
    // The static helper leads to the same kind of object; it only takes the entity name and the
    // context together.
    EXPECT_EQ(CBEntityDescription::insertNewObjectForEntityForName(QStringLiteral("Composer"), context.get())->entityName(),
              QStringLiteral("Composer"));
    // Abstract and unknown entities make nothing.
    EXPECT_EQ(context->insertNewObject(QStringLiteral("Person")), nullptr);
    EXPECT_EQ(context->insertNewObject(QStringLiteral("Nope")), nullptr);

    album->setTitle(QStringLiteral("Kind of Blue"));
    ASSERT_TRUE(save());
    EXPECT_FALSE(album->objectID().isTemporaryID());
    auto other = reopen();
    auto* fetched = dynamic_cast<CBTestAlbum*>(fetch(other.get(), QStringLiteral("Album")).value(0));
    ASSERT_TRUE(fetched);
    // The hooks exclude each other: an object read from the store gets the fetch hook once and not
    // the insert hook, so work meant for new objects doesn't run on stored rows.
    EXPECT_EQ(fetched->fetchAwakes, 1);
    EXPECT_EQ(fetched->insertAwakes, 0);
    EXPECT_EQ(fetched->title(), QStringLiteral("Kind of Blue"));
}

// Reads a key the class derives, one the model stores and one neither knows, then checks which
// setters the observers hear.
TEST_F(CBStoreContextTest, KeyValueCodingAsksTheClassFirstThenTheEntity)
{
    auto* album = static_cast<CBTestAlbum*>(insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Giant Steps")},
                                                                             {QStringLiteral("Year"), 1960}}));
    // The model has no Summary attribute, so this answer can come only from the class record.
    EXPECT_EQ(album->valueForKey(QStringLiteral("Summary")).toString(), QStringLiteral("Giant Steps (1960)"));
    EXPECT_EQ(album->valueForKeyPath(QStringLiteral("Summary")).toString(), QStringLiteral("Giant Steps (1960)"));
    // An unknown key reads as nil, and setting it below has no effect, so a misspelt key goes by
    // without an error.
    EXPECT_TRUE(CBIsNil(album->valueForKey(QStringLiteral("NoSuchKey"))));
    album->setValueForKey(1, QStringLiteral("NoSuchKey")); // ignored, no exception
    // Observers hear the change of a stored key.
    QStringList heard;
    album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString& key) { heard.append(key); });
    album->setTitle(QStringLiteral("Giant Steps (Deluxe)"));
    album->setPrimitiveValueForKey(QStringLiteral("Raw"), QStringLiteral("Title"));
    // Title changed twice but was heard once: the typed setter tells the observers, the primitive
    // setter does not.
    EXPECT_EQ(heard, QStringList{QStringLiteral("Title")});
    // Accessor and primitive setter share the same storage, so the raw value shows at once.
    EXPECT_EQ(album->title(), QStringLiteral("Raw"));
}

// Shows that an object can exist before its row is read, and that within one context a row has a
// single object however it is reached: by relationship, by URI or by fetch.
TEST_F(CBStoreContextTest, ObjectsAreFaultsUntilTouchedAndUniquePerRow)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("T1")}});
    track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    ASSERT_TRUE(save());
    // Taken after the save, when the ID names a row; the one before it was temporary.
    const CBManagedObjectID albumID = album->objectID();

    auto other = reopen();
    CBFetchRequest request(QStringLiteral("Track"));
    // Asked for on purpose: the test needs an object whose values are not read yet.
    request.setReturnsObjectsAsFaults(true);
    QList<CBManagedObject*> tracks = other->executeFetchRequest(request);
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_TRUE(tracks[0]->isFault());
    EXPECT_EQ(tracks[0]->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("T1"));
    // Reading a single value was enough to fill the object, with no call by the reader.
    EXPECT_FALSE(tracks[0]->isFault());
    // The album is a fault until it is read; every path to it gives the same object.
    auto* albumThere = CBCast<CBManagedObject>(tracks[0]->valueForKey(QStringLiteral("Album")));
    ASSERT_TRUE(albumThere);
    // Following the relationship needs only the album's identity, so its row is still unread.
    EXPECT_TRUE(albumThere->isFault());
    CBManagedObjectID sameID = other->managedObjectIDForURIRepresentation(albumID.URIRepresentation());
    EXPECT_EQ(other->objectWithID(sameID), albumThere);
    // The fetch gives back the object already registered and fills it in place, which is why the
    // pointer held here stops being a fault.
    EXPECT_EQ(fetch(other.get(), QStringLiteral("Album")).value(0), albumThere);
    EXPECT_FALSE(albumThere->isFault());
    EXPECT_EQ(fetch(other.get(), QStringLiteral("Track")).value(0), tracks[0]);
}

// Takes an ID through its URI into another context and back to the object, then checks the ways
// this can fail: a URI that gives no identity, and a valid identity whose row is gone.
TEST_F(CBStoreContextTest, URIsFindTheObjectAfterSaveAndRefuseForeignOrMissingOnes)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    const QString temporary = album->objectID().URIString();
    // A temporary URI has nothing between the second and third slash and a "t" before its number;
    // a saved one has the store's identifier there and a "p".
    EXPECT_TRUE(temporary.startsWith(QStringLiteral("cbstore:///Album/t")));
    ASSERT_TRUE(save());
    const QUrl uri = album->objectID().URIRepresentation();
    EXPECT_NE(uri.toString(), temporary);

    auto other = newContext();
    CBManagedObjectID id = other->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id.isValid());
    EXPECT_EQ(id, album->objectID());
    QString error;
    CBManagedObject* there = other->existingObjectWithID(id, &error);
    ASSERT_TRUE(there) << error.toStdString();
    EXPECT_EQ(there->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("A"));

    // Another store's URI, a malformed one and an unknown entity give no identity.
    QString foreign = uri.toString();
    // The foreign URI differs from the good one in the identifier alone, so its refusal has to
    // come from comparing stores, not from the entity or the key.
    foreign.replace(coordinator->storeIdentifier(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    for (const QString& bad : {foreign, QStringLiteral("cbstore://x/Album"), QStringLiteral("http://a/Album/p1"),
                               QStringLiteral("cbstore://%1/Nope/p1").arg(coordinator->storeIdentifier())})
        EXPECT_FALSE(other->managedObjectIDForURIRepresentation(bad).isValid()) << bad.toStdString();

    // A row deleted elsewhere is reported, not invented.
    context->deleteObject(album);
    ASSERT_TRUE(save());
    // The context called other has already loaded the album, so one that never saw the row is
    // asked instead.
    auto third = newContext();
    // The ID is still well formed. Only a look into the store can tell that its row is gone, and
    // then both the null result and the message are needed.
    EXPECT_EQ(third->existingObjectWithID(id, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// The raw setter keeps quiet towards observers but still marks the object as updated; without that
// mark the save would pass it by and the year would be lost.
TEST_F(CBStoreContextTest, RawValuesAreSavedWithoutAnnouncement)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    ASSERT_TRUE(save());
    int told = 0;
    album->addObserver(QStringLiteral("Year"), [&](CBObject*, const QString&) { ++told; });
    album->setPrimitiveValueForKey(1999, QStringLiteral("Year"));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(album->isUpdated());
    ASSERT_TRUE(save());
    auto other = reopen();
    EXPECT_EQ(fetch(other.get(), QStringLiteral("Album")).value(0)->valueForKey(QStringLiteral("Year")).toInt(), 1999);
}

// Resets a context that holds one saved and one unsaved album, and checks that only the saved one
// can be found afterwards.
TEST_F(CBStoreContextTest, ResetForgetsEveryObjectAndUnsavedChange)
{
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("kept")}});
    ASSERT_TRUE(save());
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("dropped")}});
    context->reset();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(context->registeredObjects().isEmpty());
    // Fetched through the same context, so an insert that had survived the reset would show up
    // here.
    EXPECT_EQ(titles(fetch(context.get(), QStringLiteral("Album"))), QStringList{QStringLiteral("kept")});
}

// Reset destroys every object, so nothing the context keeps may still point at one: not the
// identity map, the change and pending lists, the deltas of unread sets, the owners of companions,
// faults, objects that left the context, nor the undo actions. The context then works on as new
// (an address-sanitizer build turns any pointer left behind into a failure here).
TEST_F(CBStoreContextTest, AResetContextWorksOnWithNothingLeftOfItsObjects)
{
    CBUndoManager undo;
    undo.setGroupsByEvent(false);
    context->setUndoManager(&undo);
    // The undo manager is a local and dies before the fixture's context. This guard is declared
    // after it and so runs first, also when a failed ASSERT leaves the test early.
    struct Unset
    {
        CBManagedObjectContext* context;
        ~Unset() { context->setUndoManager(nullptr); }
    } unset{context.get()};

    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("stored")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("one")}});
    track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    CBManagedObject* artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Monk")}});
    // A link between two saved objects: the pending delete of the artist further down has to be
    // forgotten together with it.
    album->addObject(QStringLiteral("Artists"), artist);
    CBManagedObject* gone = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("gone")}});
    ASSERT_TRUE(save());
    context->deleteObject(gone);
    ASSERT_TRUE(save()); // it left the context, and undo could bring it back

    context->refreshObject(album, false); // a fault again, its sets unread
    CBManagedObject* unsavedTrack = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("two")}});
    unsavedTrack->setValueForKey(CBVariant(album), QStringLiteral("Album")); // a delta on the unread set
    CBManagedObject* review = insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 5}});
    review->setValueForKey(CBVariant(album), QStringLiteral("Album")); // the album's companion
    track->setValueForKey(QStringLiteral("changed"), QStringLiteral("Title"));
    // The artist belongs to a set that the refresh just made unread, so the delete meets a
    // relationship whose members are not loaded.
    context->deleteObject(artist);
    // These two checks make sure that there is something to clear; without them the same questions
    // after the reset would prove nothing.
    ASSERT_TRUE(undo.canUndo());
    ASSERT_TRUE(context->hasChanges());

    // From here on album, track, artist, gone, unsavedTrack and review point at destroyed objects
    // and must not be used again.
    context->reset();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(context->registeredObjects().isEmpty());

    // The pending change notification finds nothing to tell; undo finds nothing to undo.
    int told = 0;
    // Attached only after the reset, so it counts just what arrives from then on.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextObjectsDidChangeNotification, context.get(), [&](const CBNotification&) { ++told; });
    // Lets anything run that the edits before the reset had queued; the direct call below then
    // asks for the notification outright.
    QCoreApplication::processEvents();
    context->processPendingChanges();
    // Removed before the new work below, which would be counted too, and before the counter it
    // refers to goes out of scope.
    CBNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(told, 0);
    // With the stack emptied this has to do nothing. An action left behind would act on a
    // destroyed object.
    context->undo();

    // Everything reads again from the store, as last saved.
    const QList<CBManagedObject*> albums = fetch(context.get(), QStringLiteral("Album"));
    ASSERT_EQ(titles(albums), QStringList{QStringLiteral("stored")});
    // Track "two" and the title "changed" were never saved, so neither appears.
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Tracks"))), QStringList{QStringLiteral("one")});
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), QStringList{QStringLiteral("Monk")});
    EXPECT_TRUE(CBIsNil(albums[0]->valueForKey(QStringLiteral("Review"))));
    // The delete of the genre was saved before the reset, so unlike the artist's it stays in
    // force.
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Genre")).isEmpty());

    // And takes new work.
    CBManagedObject* more = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("after")}});
    more->setValueForKey(CBVariant(albums[0]), QStringLiteral("Album"));
    albums[0]->setValueForKey(QStringLiteral("stored again"), QStringLiteral("Title"));
    ASSERT_TRUE(save());
    context->undo();
    EXPECT_EQ(albums[0]->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("stored"));
    // The undo is not saved: the context already shows the older title, while the store still has
    // the one from the last save.
    auto other = reopen();
    const QList<CBManagedObject*> stored = fetch(other.get(), QStringLiteral("Album"));
    ASSERT_EQ(titles(stored), QStringList{QStringLiteral("stored again")});
    EXPECT_EQ(titles(stored[0]->objectsForKey(QStringLiteral("Tracks"))), (QStringList{QStringLiteral("one"), QStringLiteral("after")}));
}

// Person is abstract and its rows are composers and conductors. The test reaches them through the
// parent, by fetch, by relationship and by URI, and wants the row's own entity each time.
TEST_F(CBStoreContextTest, SubentitiesAreFetchedWithTheirParentAndKeepTheirClassOfEntity)
{
    insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("Bach")}, {QStringLiteral("Born"), 1685}});
    insert(QStringLiteral("Conductor"), {{QStringLiteral("Name"), QStringLiteral("Karajan")}});
    CBManagedObject* credit = insert(QStringLiteral("Credit"), {{QStringLiteral("Role"), QStringLiteral("composer")}});
    // The composer is not saved yet, so this fetch has to find an object that exists only in the
    // context.
    credit->setValueForKey(CBVariant(fetch(context.get(), QStringLiteral("Composer")).value(0)), QStringLiteral("Person"));
    ASSERT_TRUE(save());

    auto other = reopen();
    EXPECT_EQ(titles(fetch(other.get(), QStringLiteral("Person")), QStringLiteral("Name")),
              (QStringList{QStringLiteral("Bach"), QStringLiteral("Karajan")}));
    CBFetchRequest onlyPersons(QStringLiteral("Person"));
    onlyPersons.setIncludesSubentities(false);
    // An abstract entity has no rows of its own, so nothing remains once the sub-entities are left
    // out.
    EXPECT_TRUE(other->executeFetchRequest(onlyPersons).isEmpty());
    EXPECT_EQ(titles(fetch(other.get(), QStringLiteral("Conductor")), QStringLiteral("Name")), QStringList{QStringLiteral("Karajan")});
    // A to-one to the abstract parent comes back as the right sub-entity.
    auto* person = CBCast<CBManagedObject>(fetch(other.get(), QStringLiteral("Credit")).value(0)->valueForKey(QStringLiteral("Person")));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->entityName(), QStringLiteral("Composer"));
    EXPECT_EQ(person->valueForKey(QStringLiteral("Born")).toInt(), 1685);

    // An identity (or URI) that names the parent finds the object of the row's own entity.
    auto third = reopen();
    // Built by hand with the parent's name before the composer's key; the key finds the row, and
    // the row tells the entity.
    const QString byParent = QStringLiteral("cbstore://%1/Person/p%2")
                                 .arg(coordinator->storeIdentifier())
                                 .arg(person->objectID().primaryKey());
    CBManagedObject* found = third->objectWithID(third->managedObjectIDForURIRepresentation(byParent));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entityName(), QStringLiteral("Composer"));
    EXPECT_EQ(found->valueForKey(QStringLiteral("Born")).toInt(), 1685);
    // The object takes the ID of its own entity, so its URI is the same whichever name was used to
    // find it.
    EXPECT_EQ(found->objectID().URIString(), person->objectID().URIString());
}

// A class whose record answers one of its entity's properties itself.
class CBTestShout : public CBManagedObject
{
    CB_OBJECT(CBTestShout)
};

CB_REGISTER_CLASS(CBTestShout, CBManagedObject)
{
    // Reads the stored value directly. valueForKey asks this record first, so it would call the
    // getter again without end.
    cls.addKey(QStringLiteral("Name"), [](const CBObject* o) {
        return QVariant(static_cast<const CBManagedObject*>(o)->storedValueForKey(QStringLiteral("Name")).toString().toUpper());
    });
    // Answers a relationship itself: its echoes, none of them stored.
    cls.addKey(QStringLiteral("Echoes"), [](const CBObject*) { return QVariant(QVariantList()); });
}

// Reading a key asks the class record first, then the entity's properties, then the undefined
// key, whichever way the property is found: also for a plain object of an entity without a
// class of its own, and for an object of a sub-entity that inherits the property.
TEST(CBStoreKeyLookupTest, TheClassRecordAnswersBeforeTheStoredProperty)
{
    auto model = std::make_shared<CBManagedObjectModel>();
    // Each entity reference is used up before the next addEntity call, so nothing here depends on
    // an earlier one staying valid.
    auto& shout = model->addEntity(QStringLiteral("Shout"), QStringLiteral("CBTestShout"));
    shout.addAttribute(QStringLiteral("Name"), CBAttributeType::String);
    shout.addAttribute(QStringLiteral("Other"), CBAttributeType::String);
    // Echoes and Shout name each other as inverse. The last argument makes this side to-many,
    // while the other is to-one.
    shout.addRelationship(QStringLiteral("Echoes"), QStringLiteral("Plain"), QStringLiteral("Shout"), true);
    model->addEntity(QStringLiteral("Whisper"), QStringLiteral("CBTestShout")).setParentEntityName(QStringLiteral("Shout"));
    auto& plain = model->addEntity(QStringLiteral("Plain"));
    plain.addAttribute(QStringLiteral("Name"), CBAttributeType::String);
    plain.addRelationship(QStringLiteral("Shout"), QStringLiteral("Shout"), QStringLiteral("Echoes"), false);
    QString error;
    ASSERT_TRUE(model->validate(&error)) << error.toStdString();
    QTemporaryDir dir;
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("Shout_data")), &error)) << error.toStdString();
    CBManagedObjectContext context(coordinator);

    // The three cases in turn: an entity with its own class, a sub-entity that inherits the
    // property, and a plain object without a class of its own.
    for (const char* entity : {"Shout", "Whisper", "Plain"}) {
        SCOPED_TRACE(entity);
        CBManagedObject* o = context.insertNewObject(QString::fromLatin1(entity));
        ASSERT_TRUE(o);
        o->setValueForKey(QStringLiteral("quiet"), QStringLiteral("Name"));
        const bool shouts = qstrcmp(entity, "Plain") != 0;
        for (int read = 0; read < 2; ++read) // the first read finds the getters, the second uses them
            EXPECT_EQ(o->valueForKey(QStringLiteral("Name")).toString(), shouts ? QStringLiteral("QUIET") : QStringLiteral("quiet"));
        // The getter changes only what is read through the key; the stored text keeps its lower
        // case.
        EXPECT_EQ(o->storedValueForKey(QStringLiteral("Name")).toString(), QStringLiteral("quiet"));
        if (shouts) {
            // The record has no getter for Other, so the lookup goes on to the entity's attribute,
            // even in a class that answers other keys itself.
            o->setValueForKey(QStringLiteral("other"), QStringLiteral("Other"));
            EXPECT_EQ(o->valueForKey(QStringLiteral("Other")).toString(), QStringLiteral("other"));
        }
        EXPECT_FALSE(o->valueForKey(QStringLiteral("name")).isValid()) << "keys are exact";
    }

    // Walking a relationship without values leaves it to the class where the class answers it.
    CBManagedObject* shouting = context.insertNewObject(QStringLiteral("Whisper"));
    CBManagedObject* echo = context.insertNewObject(QStringLiteral("Plain"));
    echo->setValueForKey(CBVariant(shouting), QStringLiteral("Shout"));
    // objectsForKey gives the stored members and passes over the class record, whose own answer
    // for Echoes is an empty list.
    ASSERT_EQ(shouting->objectsForKey(QStringLiteral("Echoes")), QList<CBManagedObject*>{echo});
    std::vector<CBManagedObject*> related;
    // False tells the caller that nothing was walked and that the class has to be asked instead;
    // the vector stays as it was.
    EXPECT_FALSE(shouting->appendRelatedObjects(shouting->entity()->relationshipNamed(QStringLiteral("Echoes")), related));
    EXPECT_TRUE(related.empty());
    // Plain has no getter for Shout, so the stored target is appended, a to-one giving a single
    // entry.
    EXPECT_TRUE(echo->appendRelatedObjects(echo->entity()->relationshipNamed(QStringLiteral("Shout")), related));
    EXPECT_EQ(related, std::vector<CBManagedObject*>{shouting});
    // Another entity's relationship is not this object's to walk.
    EXPECT_FALSE(echo->appendRelatedObjects(shouting->entity()->relationshipNamed(QStringLiteral("Echoes")), related));
}

// At the end of the process a context that goes away detaches its objects and leaves their memory
// to the system; what it saved reads back whole, and the store opens again at once.
TEST_F(CBStoreContextTest, AContextGoneAtTheProcessEndDetachesItsObjectsWithoutFreeingThem)
{
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Kept")}});
    ASSERT_TRUE(save());
    auto ending = newContext();
    const QList<CBManagedObject*> fetched = fetch(ending.get(), QStringLiteral("Album"));
    ASSERT_EQ(fetched.size(), 1);
    CBManagedObject* album = fetched[0];
    // The flag is static and holds for every context in the process, so it is on only while this
    // one goes away. Left on, it would also change how the fixture's context ends.
    CBManagedObjectContext::setProcessIsEnding(true);
    // This is the smart pointer's reset, which destroys the context, and not the context's own
    // reset method.
    ending.reset();
    CBManagedObjectContext::setProcessIsEnding(false);
    EXPECT_EQ(album->managedObjectContext(), nullptr);
    // The fetch had already read the title in. A fault would have no context left through which to
    // read it.
    EXPECT_EQ(album->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Kept"));
    auto reopened = reopen();
    EXPECT_EQ(titles(fetch(reopened.get(), QStringLiteral("Album"))), QStringList{QStringLiteral("Kept")});
}
