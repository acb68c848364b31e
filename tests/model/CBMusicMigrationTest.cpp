// Opening a store of an older music model (CBOlderMusicModel: no companions, compositions holding
// their users) through the coordinator with a mapping model that names the migration policies.

#include "CBOlderMusicModel.h"

#include "foundation/CBItemDelegatePolicy.h"
#include "foundation/CBPerson.h"
#include "model/CBMusicModel.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBEntityMigrationPolicy.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Values = QList<QPair<const char*, QVariant>>;

// Inserts an object of the named entity into the context and fills it key by key. setValueForKey
// takes the value first and the key second, the reverse of the pairs in Values. A failed insertion
// is reported together with the entity name, so a typing slip in the test data shows up by name.
CBManagedObject* make(CBManagedObjectContext& context, const char* entity, const Values& values = {})
{
    CBManagedObject* o = context.insertNewObject(QString::fromLatin1(entity));
    EXPECT_TRUE(o) << entity;
    for (const auto& [key, value] : values)
        o->setValueForKey(value, QString::fromLatin1(key));
    return o;
}

void add(CBManagedObject* owner, const char* key, CBManagedObject* member)
{
    owner->addObject(QString::fromLatin1(key), member);
}

// Reads a to-one relationship as an object. The tests compare the result by pointer, as in
// object(companion, "Album") against blue, so both sides have to come from the same context.
CBManagedObject* object(const CBManagedObject* o, const char* key)
{
    return CBCast<CBManagedObject>(o->valueForKey(QString::fromLatin1(key)));
}

// SHA-256 over the whole content of the file, so two equal digests mean that no byte differs, not
// merely that the same objects can be read back.
QByteArray digest(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Opens the store at path under the given model and returns the coordinator, or null with the
// reason in error. Without a mapping the options stay empty, which is how the old store is first
// created; with one, the mapping goes into the options and opening includes the migration.
std::shared_ptr<CBPersistentStoreCoordinator> open(CBManagedObjectModelPtr model, const QString& path, QString* error,
                                                   std::shared_ptr<CBMappingModel> mapping = nullptr)
{
    CBPersistentStoreCoordinator::Options options;
    if (mapping)
        options.mappingModels.push_back(mapping);
    auto c = std::make_shared<CBPersistentStoreCoordinator>(std::move(model));
    return c->addPersistentStore(path, options, error) ? c : nullptr;
}

} // namespace

// Folds every source object of its mapping into one destination object: its companion then has
// more than one source.
class CBTestMergingItemPolicy : public CBItemDelegatePolicy
{
    CB_OBJECT(CBTestMergingItemPolicy)
public:
    // The first source object gets a destination object in the ordinary way and is remembered;
    // later ones are only associated with that same object. With the fixture's four tracks, one
    // destination track ends up with four sources, a state the inherited companion step has to
    // refuse.
    bool createDestinationInstancesForSourceInstance(CBManagedObject* source, const CBEntityMapping& mapping,
                                                     CBMigrationManager& manager, QString* error) override
    {
        if (m_first) {
            manager.associateSourceInstance(source, m_first, mapping);
            return true;
        }
        // The qualified call goes straight to the base implementation, without virtual dispatch.
        // On failure m_first stays null and the error set by the base step is passed on.
        if (!CBEntityMigrationPolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error))
            return false;
        // The base step reports only success or failure, so the new object is looked up through
        // the manager by mapping name and source. value(0) gives null for an empty list, and the
        // next source would then create an object of its own.
        m_first = manager.destinationInstancesForEntityMappingNamed(mapping.name, {source}).value(0);
        return true;
    }

private:
    // Borrowed pointer, not owned here. It carries the first destination object from one call to
    // the next, so the merging works only while the same policy instance handles the sources.
    CBManagedObject* m_first = nullptr;
};
// Makes the class known by name, because the failing test selects this policy through the string
// "CBTestMergingItemPolicy" in an entity mapping.
CB_REGISTER_CLASS(CBTestMergingItemPolicy, CBItemDelegatePolicy) {}

// Gives each test a temporary folder with an old store in it and a music delegate installed on the
// shared application. Tests call writeOlderStore first, since it also sets `older`, the source
// model their mappings are built from.
class CBMusicMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Music_data"));
        // The application object is shared by the whole process, so the delegate found here is
        // kept and put back in TearDown. Otherwise the application would go on pointing at this
        // fixture's member after the fixture is destroyed.
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
    }
    void TearDown() override { CBApplication::sharedApplication()->setDelegate(previousDelegate); }

    // Version 3 (compositions hold their users):
    //   album "Blue Hour" (11, artist Ann Berg, genre Classical)
    //     disc 1 (21): tracks "Intro" (31) and "Dawn" (32)       disc 2 (22): track "Coda" (33)
    //   album "Red Dust" (12): disc (23) with track "Dust" (34)
    //   composition "Trout Quintet" (91, Schubert, A major): both tracks of disc 1 and disc 1
    //   composition "Sketch" (92, no composer, no key): "Intro" and album "Red Dust"
    void writeOlderStore(int version = 3)
    {
        // Kept in the fixture because the migration needs the same model again as the source side
        // of its mapping, after this function has returned.
        older = CBOlderMusicModel(version, false);
        QString error;
        auto c = open(older, path, &error);
        ASSERT_TRUE(c) << error.toStdString();
        // Declared after the coordinator, so it is destroyed before it. Both are gone when the
        // function returns, and the tests then open the file with a coordinator of their own.
        CBManagedObjectContext context(c);
        CBManagedObject* blue = make(context, "Album", {{"Title", "Blue Hour"}, {"UniqueID", 11}, {"ConnectHash", "c0ffee"}});
        CBManagedObject* red = make(context, "Album", {{"Title", "Red Dust"}, {"UniqueID", 12}});
        CBManagedObject* disc1 = make(context, "Disc", {{"Rank", 1}, {"UniqueID", 21}});
        CBManagedObject* disc2 = make(context, "Disc", {{"Rank", 2}, {"UniqueID", 22}});
        CBManagedObject* disc3 = make(context, "Disc", {{"Rank", 1}, {"UniqueID", 23}});
        add(blue, "Discs", disc1);
        add(blue, "Discs", disc2);
        add(red, "Discs", disc3);
        CBManagedObject* intro = make(context, "Track", {{"Title", "Intro"}, {"UniqueID", 31}});
        CBManagedObject* dawn = make(context, "Track", {{"Title", "Dawn"}, {"UniqueID", 32}});
        add(disc1, "Tracks", intro);
        add(disc1, "Tracks", dawn);
        add(disc2, "Tracks", make(context, "Track", {{"Title", "Coda"}, {"UniqueID", 33}}));
        add(disc3, "Tracks", make(context, "Track", {{"Title", "Dust"}, {"UniqueID", 34}}));

        CBManagedObject* ann = make(context, "ArtistPerson", {{"UniqueID", 41}, {"DisplayName", "Ann Berg"},
                                                              {"FirstName", "Ann"}, {"LastName", "Berg"},
                                                              {"SortName", "Berg, Ann"}});
        CBManagedObject* role = make(context, "Artist", {{"UniqueID", 51}, {"Rank", 1}});
        role->setValueForKey(CBVariant(ann), QStringLiteral("ArtistPerson"));
        add(blue, "Artists", role);
        CBManagedObject* genre = make(context, "Genre", {{"UniqueID", 81}, {"DisplayName", "Classical"},
                                                         {"Name", "Classical"}, {"SortName", "Classical"}});
        add(blue, "Genres", genre);
        make(context, "UserDefinedField", {{"FieldName", "Mood"}, {"FieldTypeString", "string"}, {"UniqueID", 1}});

        CBManagedObject* schubert = make(context, "ComposerPerson", {{"UniqueID", 61}, {"DisplayName", "Franz Schubert"}});
        CBManagedObject* key = make(context, "Key", {{"UniqueID", 71}, {"DisplayName", "A major"}});
        // The two compositions have five uses between them: three for "Trout Quintet" and two for
        // "Sketch". "Intro" is used by both, which makes it the one owner whose links need two
        // different Ranks. Changing a use here changes the link counts and Ranks expected in the
        // tests.
        CBManagedObject* trout = make(context, "Composition", {{"UniqueID", 91}, {"DisplayName", "Trout Quintet"},
                                                               {"Opus", "D 667"}});
        trout->setValueForKey(CBVariant(schubert), QStringLiteral("Composer"));
        trout->setValueForKey(CBVariant(key), QStringLiteral("Key"));
        add(trout, "Tracks", intro);
        add(trout, "Tracks", dawn);
        add(trout, "Discs", disc1);
        // Leaving out composer and key covers the empty to-one case: the migrated composition must
        // have nil there and still keep its two links.
        CBManagedObject* sketch = make(context, "Composition", {{"UniqueID", 92}, {"DisplayName", "Sketch"}});
        add(sketch, "Tracks", intro);
        add(sketch, "Albums", red);
        ASSERT_TRUE(context.save(&error)) << error.toStdString();
    }

    // The one object of `entity` whose `key` (a path) has `value`.
    static CBManagedObject* find(CBManagedObjectContext& context, const char* entity, const char* key, const QVariant& value)
    {
        // The key goes in through %K, so it may be a path such as "Delegate.DisplayName" or
        // "ItemDelegate.UniqueID". No match yields null and several yield the first; both are
        // recorded as a failure without ending the test, so callers that go on to use the object
        // in many places assert on it first.
        CBFetchRequest request(QString::fromLatin1(entity));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("%K = %@"), {QString::fromLatin1(key), value}));
        const QList<CBManagedObject*> found = context.executeFetchRequest(request);
        EXPECT_EQ(found.size(), 1) << entity << " " << key << " = " << value.toString().toStdString();
        return found.value(0);
    }

    // The links of an owner as "composition display name:Rank", in Rank order.
    static QStringList links(const CBManagedObject* owner, const char* nameKey)
    {
        // The links are sorted here so that the comparison doesn't depend on the order in which
        // the relationship returns them. For "Intro" the result is "Trout Quintet:2", "Sketch:3";
        // an owner without links gives an empty list.
        QList<CBManagedObject*> list = owner->objectsForKey(QStringLiteral("Compositions"));
        std::sort(list.begin(), list.end(), [](CBManagedObject* a, CBManagedObject* b) {
            return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
        });
        QStringList out;
        for (CBManagedObject* link : list)
            out.append(QStringLiteral("%1:%2").arg(object(link, "Composition")->valueForKeyPath(QString::fromLatin1(nameKey)).toString(),
                                                   link->valueForKey(QStringLiteral("Rank")).toString()));
        return out;
    }

    // Nothing but the old store (and its log files) in the folder.
    void expectOnlyTheOldStore()
    {
        // A temporary or half-written destination store left in the folder fails the test under
        // its own file name. The log files are allowed but not required.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            EXPECT_TRUE(name == u"Music_data" || name == u"Music_data-wal" || name == u"Music_data-shm")
                << name.toStdString();
    }

    // The folder and what is in it are removed when the fixture is destroyed, so no test sees
    // another's store.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<CBManagedObjectModel> older;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
};

TEST_F(CBMusicMigrationTest, AnOlderStoreGetsCompanionsAndCompositionLinks)
{
    writeOlderStore();
    QString error;
    auto c = open(CBMusicModel::sharedModel(), path, &error, CBOlderToCurrentMusicMapping(older));
    ASSERT_TRUE(c) << error.toStdString();
    // Read from the store file by path rather than from the open coordinator, which shows that the
    // new version was really written to disk.
    EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("versionNumber")).toInt(),
              CBMusicModel::kVersionNumber);
    CBManagedObjectContext context(c);

    // Numbers on the identity companion, linked back through the relationship named after the entity.
    CBManagedObject* blue = find(context, "Album", "Title", QStringLiteral("Blue Hour"));
    ASSERT_TRUE(blue);
    CBManagedObject* companion = object(blue, "ItemDelegate");
    ASSERT_TRUE(companion);
    EXPECT_EQ(companion->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 11);
    EXPECT_EQ(object(companion, "Album"), blue);
    // The number now sits on the companion, yet asking the album itself must still give 11, so
    // code that reads UniqueID from the object keeps working.
    EXPECT_EQ(blue->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 11);
    EXPECT_EQ(blue->valueForKey(QStringLiteral("ConnectHash")).toString(), QStringLiteral("c0ffee"));
    EXPECT_EQ(blue->objectsForKey(QStringLiteral("Discs")).size(), 2);

    // A person: the number on its ItemDelegate, the names on its PersonDelegate, both linked back.
    CBManagedObject* ann = find(context, "ArtistPerson", "Delegate.DisplayName", QStringLiteral("Ann Berg"));
    ASSERT_TRUE(ann);
    CBManagedObject* names = object(ann, "Delegate");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->entityName(), QStringLiteral("PersonDelegate"));
    EXPECT_EQ(names->valueForKey(QStringLiteral("LastName")).toString(), QStringLiteral("Berg"));
    EXPECT_EQ(names->valueForKey(QStringLiteral("SortName")).toString(), QStringLiteral("Berg, Ann"));
    EXPECT_EQ(object(names, "ArtistPerson"), ann);
    EXPECT_EQ(object(object(ann, "ItemDelegate"), "ArtistPerson"), ann);
    EXPECT_EQ(ann->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 41);
    // Counts the roles pointing at the person. The fixture made one, so 1 shows that the link
    // between role and person survived the move to the new model.
    EXPECT_EQ(ann->valueForKeyPath(QStringLiteral("Artist.@count")).toInt(), 1);
    // The cast checks that the migrated object is an instance of the person class and not just a
    // generic managed object. If it isn't, the empty string fails the comparison instead of a null
    // pointer being followed.
    EXPECT_EQ(dynamic_cast<CBPerson*>(ann) ? dynamic_cast<CBPerson*>(ann)->FirstName() : QString(), QStringLiteral("Ann"));

    // A pick-list value: the names on its LookupItemDelegate; still used by the album.
    CBManagedObject* genre = find(context, "Genre", "Delegate.DisplayName", QStringLiteral("Classical"));
    ASSERT_TRUE(genre);
    EXPECT_EQ(object(genre, "Delegate")->entityName(), QStringLiteral("LookupItemDelegate"));
    EXPECT_EQ(object(object(genre, "Delegate"), "Genre"), genre);
    EXPECT_EQ(genre->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 81);
    EXPECT_EQ(genre->objectsForKey(QStringLiteral("Albums")), QList<CBManagedObject*>{blue});

    // An entity without companions keeps its own number.
    EXPECT_EQ(find(context, "UserDefinedField", "FieldName", QStringLiteral("Mood"))->valueForKey(QStringLiteral("UniqueID")).toInt(), 1);

    // One link per former use, Ranks from 2 in the order they were made.
    CBManagedObject* trout = find(context, "Composition", "Delegate.DisplayName", QStringLiteral("Trout Quintet"));
    CBManagedObject* sketch = find(context, "Composition", "Delegate.DisplayName", QStringLiteral("Sketch"));
    ASSERT_TRUE(trout && sketch);
    // "Intro", "Dawn" and disc 1 make three links; for "Sketch", "Intro" and the album "Red Dust"
    // make two.
    EXPECT_EQ(trout->objectsForKey(QStringLiteral("CompositionCollectible")).size(), 3);
    EXPECT_EQ(sketch->objectsForKey(QStringLiteral("CompositionCollectible")).size(), 2);
    EXPECT_EQ(links(find(context, "Track", "Title", QStringLiteral("Intro")), "DisplayName"),
              (QStringList{QStringLiteral("Trout Quintet:2"), QStringLiteral("Sketch:3")}));
    EXPECT_EQ(links(find(context, "Track", "Title", QStringLiteral("Dawn")), "DisplayName"),
              QStringList{QStringLiteral("Trout Quintet:2")});
    // The discs were given no title, so this one is found by the number on its companion.
    EXPECT_EQ(links(find(context, "Disc", "ItemDelegate.UniqueID", 21), "DisplayName"),
              QStringList{QStringLiteral("Trout Quintet:2")});
    EXPECT_EQ(links(find(context, "Album", "Title", QStringLiteral("Red Dust")), "DisplayName"),
              QStringList{QStringLiteral("Sketch:2")});
    // "Blue Hour" itself was never used by a composition, only its first disc and that disc's
    // tracks. A use must not spread from a disc to its album.
    EXPECT_TRUE(links(blue, "DisplayName").isEmpty());

    // Composer and key through their mappings; a composition without them keeps its links.
    EXPECT_EQ(trout->valueForKeyPath(QStringLiteral("Composer.Delegate.DisplayName")).toString(), QStringLiteral("Franz Schubert"));
    EXPECT_EQ(trout->valueForKeyPath(QStringLiteral("Key.Delegate.DisplayName")).toString(), QStringLiteral("A major"));
    EXPECT_EQ(trout->valueForKey(QStringLiteral("Opus")).toString(), QStringLiteral("D 667"));
    EXPECT_EQ(trout->valueForKey(QStringLiteral("UniqueID")).toLongLong(), 91);
    EXPECT_TRUE(CBIsNil(sketch->valueForKey(QStringLiteral("Composer"))));
    EXPECT_TRUE(CBIsNil(sketch->valueForKey(QStringLiteral("Key"))));

    // Every companion belongs to exactly one object: none left behind by the objects' insertion.
    for (const char* entity : {"ItemDelegate", "LookupItemDelegate", "PersonDelegate"}) {
        const QList<CBManagedObject*> companions = context.executeFetchRequest(CBFetchRequest(QString::fromLatin1(entity)));
        EXPECT_FALSE(companions.isEmpty()) << entity;
        for (CBManagedObject* d : companions) {
            // Counts the relationships of the companion that lead somewhere. 0 would be a
            // companion nobody refers to, 2 or more one that is shared or linked under the wrong
            // name as well.
            int owners = 0;
            for (const CBRelationshipDescription* r : d->entity()->relationships())
                owners += CBIsNil(d->valueForKey(r->name())) ? 0 : 1;
            EXPECT_EQ(owners, 1) << entity << " " << d->valueForKey(QStringLiteral("UniqueID")).toLongLong();
        }
    }
    // Albums, discs, tracks, the person, role, value, composer, key, compositions and 5 links.
    EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("ItemDelegate"))), 2 + 3 + 4 + 1 + 1 + 1 + 1 + 1 + 2 + 5);
}

// The earlier form names composer, key and owners by UniqueID in a destination that still keeps
// numbers on the objects and already has composition links; a "modelVersion" above 3 copies the
// composition as any object.
TEST_F(CBMusicMigrationTest, TheEarlierCompositionFormDependsOnTheMappingsModelVersion)
{
    // Both passes run inside one test and so share the folder and path. The old files are removed
    // first, log files included, so that the second pass starts from a fresh version 3 store and
    // not from the migrated one.
    for (int modelVersion : {3, 4}) {
        SCOPED_TRACE(modelVersion);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QString::fromLatin1(suffix));
        writeOlderStore(3);
        auto withLinks = CBOlderMusicModel(4, true);
        // The callback is handed the entity mappings for adjustment and touches only the one whose
        // source is Composition; the others stay as the helper built them. The policy reads
        // modelVersion from the mapping's userInfo.
        auto mapping = CBOlderMusicMapping(older, withLinks, [modelVersion](CBEntityMapping& m) {
            if (m.sourceEntityName == u"Composition") {
                m.entityMigrationPolicyClassName = QStringLiteral("CBCompositionToCompositionPolicy");
                m.userInfo.insert(QStringLiteral("modelVersion"), modelVersion);
            }
        });
        QString error;
        auto c = open(withLinks, path, &error, mapping);
        ASSERT_TRUE(c) << error.toStdString();
        CBManagedObjectContext context(c);
        CBManagedObject* trout = find(context, "Composition", "UniqueID", 91);
        ASSERT_TRUE(trout);
        // These checks stand outside the branch below because composer, key and names must arrive
        // whichever form the policy takes; only the links differ.
        EXPECT_EQ(trout->valueForKeyPath(QStringLiteral("Composer.UniqueID")).toInt(), 61);
        EXPECT_EQ(trout->valueForKeyPath(QStringLiteral("Key.DisplayName")).toString(), QStringLiteral("A major"));
        EXPECT_EQ(trout->valueForKey(QStringLiteral("DisplayName")).toString(), QStringLiteral("Trout Quintet"));
        CBManagedObject* intro = find(context, "Track", "UniqueID", 31);
        // With 3 the former uses become the same five links as in the migration to the current
        // model. With 4 the policy makes none, so the count is 0 although the old store is
        // identical.
        if (modelVersion <= 3) {
            EXPECT_EQ(links(intro, "DisplayName"), (QStringList{QStringLiteral("Trout Quintet:2"), QStringLiteral("Sketch:3")}));
            EXPECT_EQ(links(find(context, "Disc", "UniqueID", 21), "DisplayName"), QStringList{QStringLiteral("Trout Quintet:2")});
            EXPECT_EQ(links(find(context, "Album", "UniqueID", 12), "DisplayName"), QStringList{QStringLiteral("Sketch:2")});
            EXPECT_TRUE(CBIsNil(find(context, "Composition", "UniqueID", 92)->valueForKey(QStringLiteral("Composer"))));
            EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("CompositionCollectible"))), 5);
        } else {
            EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("CompositionCollectible"))), 0);
        }
    }
}

// A migration step that fails stops the migration, says why, and leaves the old store as it was.
TEST_F(CBMusicMigrationTest, AFailingPolicyStepLeavesTheOldStoreByteIdentical)
{
    // One way to break a good mapping: mappingName picks the entity mapping, change alters it, and
    // message is a piece of text the reported error must contain. name only labels the failure
    // output.
    struct Case
    {
        const char* name;
        const char* mappingName;
        std::function<void(CBEntityMapping&)> change;
        const char* message;
    };
    // "Compositon" is the unknown entity's name and has to stay spelled this way: with the real
    // name the migration would no longer fail. The error is expected to quote it, which ties the
    // message to the actual cause.
    const QList<Case> cases{
        // The person policy's inherited step (the ItemDelegate) fails: its reason is reported.
        {"person policy on an entity without companions", "UserDefinedFieldToUserDefinedField",
         [](CBEntityMapping& m) { m.entityMigrationPolicyClassName = QStringLiteral("CBPersonDelegatePolicy"); },
         "companion ItemDelegate"},
        {"companion of two source objects", "TrackToTrack",
         [](CBEntityMapping& m) { m.entityMigrationPolicyClassName = QStringLiteral("CBTestMergingItemPolicy"); },
         "AbstractMethod"},
        {"composition into an unknown entity", "CompositionToComposition",
         [](CBEntityMapping& m) { m.destinationEntityName = QStringLiteral("Compositon"); }, "Compositon"},
        {"earlier composition form into an unknown entity", "CompositionToComposition",
         [](CBEntityMapping& m) {
             m.entityMigrationPolicyClassName = QStringLiteral("CBCompositionToCompositionPolicy");
             // Selects the form that builds the links itself, so the unknown entity is met on that
             // path too and not only in the ordinary composition policy.
             m.userInfo.insert(QStringLiteral("modelVersion"), 3);
             m.destinationEntityName = QStringLiteral("Compositon");
         },
         "Compositon"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QString::fromLatin1(suffix));
        writeOlderStore();
        auto good = CBOlderToCurrentMusicMapping(older);
        // Built anew over the same two models, with the entity mappings added in their original
        // order. The loop variable is a copy, so the change reaches the new mapping model and
        // leaves `good` as it was. A mappingName that matches nothing would leave the mapping
        // intact, and the expected failure would not come.
        auto mapping = std::make_shared<CBMappingModel>(good->sourceModel(), good->destinationModel());
        for (CBEntityMapping m : good->entityMappings()) {
            if (m.name == QLatin1StringView(test.mappingName))
                test.change(m);
            mapping->addEntityMapping(m);
        }
        // Taken after writeOlderStore has released its coordinator and right before the attempt,
        // so a difference afterwards can only come from the failed migration.
        const QByteArray before = digest(path);
        QString error;
        EXPECT_FALSE(open(CBMusicModel::sharedModel(), path, &error, mapping));
        EXPECT_TRUE(error.contains(QString::fromLatin1(test.message))) << error.toStdString();
        EXPECT_EQ(digest(path), before);
        expectOnlyTheOldStore();
        // The store must still identify itself as version 3, so that a later attempt with a
        // working mapping can start from it again.
        EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("versionNumber")).toInt(), 3);
    }
}
