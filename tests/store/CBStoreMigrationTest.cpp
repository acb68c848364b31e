#include "CBStoreTestSupport.h"

#include "store/CBEntityMigrationPolicy.h"
#include "store/CBStoreSQLite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>

namespace {

// Version 1: albums with a number of their own and tracks.
std::shared_ptr<CBManagedObjectModel> version1()
{
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Music 1"), 1);
    auto& album = model->addEntity(QStringLiteral("Album"));
    album.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    album.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::Integer32);
    album.addRelationship(QStringLiteral("Tracks"), QStringLiteral("Track"), QStringLiteral("Album"), true, CBDeleteRule::Cascade);
    auto& track = model->addEntity(QStringLiteral("Track"));
    track.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    track.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Tracks"), false);
    EXPECT_TRUE(model->validate());
    return model;
}

// Version 2 adds an attribute, an entity with a one-to-many relationship and a many-to-many one.
std::shared_ptr<CBManagedObjectModel> version2()
{
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Music 2"), 2);
    auto& album = model->addEntity(QStringLiteral("Album"));
    album.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    album.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::Integer32);
    album.addAttribute(QStringLiteral("Year"), CBAttributeType::Integer32).setIndexed(true);
    album.addRelationship(QStringLiteral("Tracks"), QStringLiteral("Track"), QStringLiteral("Album"), true, CBDeleteRule::Cascade);
    album.addRelationship(QStringLiteral("Label"), QStringLiteral("Label"), QStringLiteral("Albums"), false);
    album.addRelationship(QStringLiteral("Artists"), QStringLiteral("Artist"), QStringLiteral("Albums"), true);
    auto& track = model->addEntity(QStringLiteral("Track"));
    track.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    track.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Tracks"), false);
    auto& label = model->addEntity(QStringLiteral("Label"));
    label.addAttribute(QStringLiteral("Name"), CBAttributeType::String);
    label.addRelationship(QStringLiteral("Albums"), QStringLiteral("Album"), QStringLiteral("Label"), true);
    model->addEntity(QStringLiteral("Artist"))
        .addRelationship(QStringLiteral("Albums"), QStringLiteral("Album"), QStringLiteral("Artists"), true);
    EXPECT_TRUE(model->validate());
    return model;
}

// Version 3 moves the album's number onto a companion object: a migration with a policy.
std::shared_ptr<CBManagedObjectModel> version3()
{
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Music 3"), 3);
    auto& album = model->addEntity(QStringLiteral("Album"));
    album.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    album.addRelationship(QStringLiteral("Tracks"), QStringLiteral("Track"), QStringLiteral("Album"), true, CBDeleteRule::Cascade);
    album.addRelationship(QStringLiteral("ItemDelegate"), QStringLiteral("ItemDelegate"), QStringLiteral("Album"), false,
                          CBDeleteRule::Cascade);
    auto& track = model->addEntity(QStringLiteral("Track"));
    track.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    track.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Tracks"), false);
    auto& delegate = model->addEntity(QStringLiteral("ItemDelegate"));
    delegate.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::Integer32);
    delegate.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("ItemDelegate"), false);
    EXPECT_TRUE(model->validate());
    return model;
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

std::shared_ptr<CBPersistentStoreCoordinator> open(const std::shared_ptr<CBManagedObjectModel>& model, const QString& path,
                                                   QString* error, const CBPersistentStoreCoordinator::Options& options = {})
{
    auto c = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
    return c->addPersistentStore(path, options, error) ? c : nullptr;
}

QList<CBManagedObject*> all(CBManagedObjectContext& c, const QString& entity)
{
    return c.executeFetchRequest(CBFetchRequest(entity));
}

void fillVersion1(const QString& path)
{
    QString error;
    auto c = open(version1(), path, &error);
    ASSERT_TRUE(c) << error.toStdString();
    CBManagedObjectContext context(c);
    for (int i = 1; i <= 3; ++i) {
        CBManagedObject* album = context.insertNewObject(QStringLiteral("Album"));
        album->setValueForKey(QStringLiteral("Album %1").arg(i), QStringLiteral("Title"));
        album->setValueForKey(i * 10, QStringLiteral("UniqueID"));
        for (int t = 0; t < i; ++t) {
            CBManagedObject* track = context.insertNewObject(QStringLiteral("Track"));
            track->setValueForKey(QStringLiteral("t%1.%2").arg(i).arg(t), QStringLiteral("Title"));
            track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
        }
    }
    ASSERT_TRUE(context.save(&error)) << error.toStdString();
}

} // namespace

// The companion policy: the album's number moves to a new ItemDelegate.
class CBTestItemDelegatePolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBTestItemDelegatePolicy)
public:
    bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                   CBMigrationManager& manager, QString* error) override
    {
        CBEntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
        QList<CBManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mapping.name, {destination});
        if (sources.size() != 1)
            CBRaiseAbstractMethod("CBTestItemDelegatePolicy::createRelationshipsForDestinationInstance");
        CBManagedObject* delegate = manager.destinationContext()->insertNewObject(QStringLiteral("ItemDelegate"));
        delegate->setValueForKey(sources[0]->valueForKey(QStringLiteral("UniqueID")), QStringLiteral("UniqueID"));
        delegate->setValueForKey(CBVariant(destination), QStringLiteral("Album"));
        return true;
    }
};
CB_REGISTER_CLASS(CBTestItemDelegatePolicy, CBEntityMigrationPolicy)
{
}

class CBTestFailingPolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBTestFailingPolicy)
public:
    bool createDestinationInstancesForSourceInstance(CBManagedObject* source, const CBEntityMapping& mapping,
                                                     CBMigrationManager& manager, QString* error) override
    {
        if (source->valueForKey(QStringLiteral("Title")).toString() == u"Album 2")
            CBRaiseAbstractMethod("CBTestFailingPolicy::createDestinationInstancesForSourceInstance");
        return CBEntityMigrationPolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error);
    }
};
CB_REGISTER_CLASS(CBTestFailingPolicy, CBEntityMigrationPolicy)
{
}

class CBStoreMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override { path = dir.filePath(QStringLiteral("Music_data")); }
    QTemporaryDir dir;
    QString path;
};

TEST_F(CBStoreMigrationTest, AnOlderStoreGainsNewEntitiesAttributesAndRelationshipsKeepingItsData)
{
    fillVersion1(path);
    EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("versionNumber")).toInt(), 1);
    QString error;
    auto c = open(version2(), path, &error);
    ASSERT_TRUE(c) << error.toStdString();
    QVariantMap metadata = CBPersistentStoreCoordinator::metadataForPersistentStore(path);
    EXPECT_EQ(metadata.value(QStringLiteral("versionIdentifier")).toString(), QStringLiteral("Music 2"));
    EXPECT_EQ(metadata.value(QStringLiteral("versionNumber")).toInt(), 2);

    CBManagedObjectContext context(c);
    QList<CBManagedObject*> albums = all(context, QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), 3);
    EXPECT_EQ(albums[2]->valueForKey(QStringLiteral("UniqueID")).toInt(), 30);
    EXPECT_EQ(albums[2]->objectsForKey(QStringLiteral("Tracks")).size(), 3);
    EXPECT_TRUE(CBIsNil(albums[0]->valueForKey(QStringLiteral("Year"))));
    CBManagedObject* label = context.insertNewObject(QStringLiteral("Label"));
    CBManagedObject* artist = context.insertNewObject(QStringLiteral("Artist"));
    albums[0]->setValueForKey(CBVariant(label), QStringLiteral("Label"));
    albums[0]->setValueForKey(1999, QStringLiteral("Year"));
    artist->addObject(QStringLiteral("Albums"), albums[1]);
    ASSERT_TRUE(context.save(&error)) << error.toStdString();

    auto again = open(version2(), path, &error);
    ASSERT_TRUE(again) << error.toStdString();
    CBManagedObjectContext check(again);
    EXPECT_EQ(all(check, QStringLiteral("Label")).value(0)->objectsForKey(QStringLiteral("Albums")).size(), 1);
    EXPECT_EQ(all(check, QStringLiteral("Artist")).value(0)->objectsForKey(QStringLiteral("Albums")).size(), 1);
    EXPECT_EQ(all(check, QStringLiteral("Album")).value(0)->valueForKey(QStringLiteral("Year")).toInt(), 1999);
}

TEST_F(CBStoreMigrationTest, StoresThatCannotBeOpenedAreRefusedAndLeftByteIdentical)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> make;
        const char* message;
    };
    const QList<Case> cases{
        {"newer model",
         [](const QString& p) {
             QString error;
             auto c = open(version2(), p, &error);
             ASSERT_TRUE(c) << error.toStdString();
             CBManagedObjectContext context(c);
             context.insertNewObject(QStringLiteral("Album"))->setValueForKey(QStringLiteral("x"), QStringLiteral("Title"));
             ASSERT_TRUE(context.save());
         },
         "newer version"},
        {"garbage bytes",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             QByteArray bytes(8192, '\0');
             for (char& b : bytes)
                 b = char(QRandomGenerator::global()->bounded(256));
             f.write(bytes);
         },
         "not a collection store"},
        {"garbage behind an SQLite header",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f'));
         },
         "not a collection store"},
        {"another SQLite database",
         [](const QString& p) {
             CBSQLiteConnection db;
             ASSERT_TRUE(db.open(p, true, false, nullptr));
             ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE songs (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO songs VALUES (1, 'a')")));
         },
         "not a collection store"},
        {"empty file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "not a collection store"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString p = dir.filePath(QStringLiteral("case%1").arg(n++));
        c.make(p);
        const QByteArray before = digest(p);
        QString error;
        EXPECT_FALSE(open(version1(), p, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(digest(p), before) << c.name;
        EXPECT_FALSE(QFile::exists(p + QStringLiteral("-wal")) && QFile(p + QStringLiteral("-wal")).size() > 0) << c.name;
    }
}

TEST_F(CBStoreMigrationTest, AMappingModelRunsItsPoliciesAndCarriesRelationships)
{
    fillVersion1(path);
    auto mapping = CBMappingModel::inferredMappingModel(version1(), version3());
    CBMappingModel withPolicy(mapping->sourceModel(), mapping->destinationModel());
    for (CBEntityMapping m : mapping->entityMappings()) {
        if (m.name == u"AlbumToAlbum")
            m.entityMigrationPolicyClassName = QStringLiteral("CBTestItemDelegatePolicy");
        withPolicy.addEntityMapping(m);
    }
    EXPECT_EQ(withPolicy.entityMappings().size(), 2); // ItemDelegate is new: no mapping
    CBPersistentStoreCoordinator::Options options;
    options.mappingModels.push_back(std::make_shared<CBMappingModel>(withPolicy));
    QString error;
    auto c = open(version3(), path, &error, options);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".migrating")));

    CBManagedObjectContext context(c);
    QList<CBManagedObject*> albums = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    ASSERT_EQ(albums.size(), 3);
    for (CBManagedObject* album : albums) {
        auto* delegate = CBCast<CBManagedObject>(album->valueForKey(QStringLiteral("ItemDelegate")));
        ASSERT_TRUE(delegate);
        const int n = album->valueForKey(QStringLiteral("Title")).toString().right(1).toInt();
        EXPECT_EQ(delegate->valueForKey(QStringLiteral("UniqueID")).toInt(), n * 10);
        EXPECT_EQ(CBCast<CBManagedObject>(delegate->valueForKey(QStringLiteral("Album"))), album);
        EXPECT_EQ(album->objectsForKey(QStringLiteral("Tracks")).size(), n);
    }
    EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("versionNumber")).toInt(), 3);
}

TEST_F(CBStoreMigrationTest, AFailedMigrationLeavesTheOldStoreWhole)
{
    fillVersion1(path);
    CBMappingModel failing(version1(), version3());
    failing.addEntityMapping({QStringLiteral("AlbumToAlbum"), QStringLiteral("Album"), QStringLiteral("Album"),
                              QStringLiteral("CBTestFailingPolicy"), {}});
    CBPersistentStoreCoordinator::Options options;
    options.mappingModels.push_back(std::make_shared<CBMappingModel>(failing));
    QString error;
    EXPECT_FALSE(open(version3(), path, &error, options));
    EXPECT_TRUE(error.contains(QStringLiteral("AbstractMethod"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".migrating")));

    // An entity that moved to another hierarchy cannot be migrated without a mapping.
    auto moved = std::make_shared<CBManagedObjectModel>(QStringLiteral("Moved"), 4);
    moved->addEntity(QStringLiteral("Item"));
    moved->addEntity(QStringLiteral("Album")).setParentEntityName(QStringLiteral("Item"));
    moved->addEntity(QStringLiteral("Track"));
    ASSERT_TRUE(moved->validate());
    const QByteArray before = digest(path);
    EXPECT_FALSE(open(moved, path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("mapping model"))) << error.toStdString();
    EXPECT_EQ(digest(path), before);

    auto c = open(version1(), path, &error);
    ASSERT_TRUE(c) << error.toStdString();
    CBManagedObjectContext context(c);
    EXPECT_EQ(all(context, QStringLiteral("Album")).size(), 3);
    EXPECT_EQ(all(context, QStringLiteral("Track")).size(), 6);
}

TEST_F(CBStoreMigrationTest, SaveAsCopiesTheStoreAndWritesGoToTheCopy)
{
    fillVersion1(path);
    QString error;
    auto c = open(version1(), path, &error);
    ASSERT_TRUE(c) << error.toStdString();
    CBManagedObjectContext context(c);
    CBManagedObject* album = all(context, QStringLiteral("Album")).value(0);
    album->setValueForKey(QStringLiteral("Unsaved"), QStringLiteral("Title"));
    const QString copy = dir.filePath(QStringLiteral("Copy_data"));
    ASSERT_TRUE(c->migratePersistentStore(copy, &error)) << error.toStdString();
    EXPECT_EQ(c->storePath(), copy);
    ASSERT_TRUE(context.save(&error)) << error.toStdString();

    auto original = open(version1(), path, &error);
    CBManagedObjectContext before(original);
    EXPECT_EQ(all(before, QStringLiteral("Album")).value(0)->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Album 1"));
    auto copied = open(version1(), copy, &error);
    ASSERT_TRUE(copied) << error.toStdString();
    CBManagedObjectContext after(copied);
    EXPECT_EQ(all(after, QStringLiteral("Album")).value(0)->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Unsaved"));
    EXPECT_EQ(all(after, QStringLiteral("Track")).size(), 6);
    // Object URIs of the copy are those of the original.
    EXPECT_EQ(copied->storeIdentifier(), original->storeIdentifier());
}

// Asks the relationship look-up about the source objects of its mapping before the default
// second phase runs.
class CBTestLookupProbePolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBTestLookupProbePolicy)
public:
    static inline std::function<void(CBManagedObject* source, CBMigrationManager& manager)> probe;
    bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                   CBMigrationManager& manager, QString* error) override
    {
        for (CBManagedObject* source : manager.sourceInstancesForEntityMappingNamed(mapping.name, {destination}))
            probe(source, manager);
        return CBEntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    }
};
CB_REGISTER_CLASS(CBTestLookupProbePolicy, CBEntityMigrationPolicy)
{
}

class CBTestSilentlyFailingPolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBTestSilentlyFailingPolicy)
public:
    bool createRelationshipsForDestinationInstance(CBManagedObject*, const CBEntityMapping&, CBMigrationManager&,
                                                   QString*) override
    {
        return false;
    }
};
CB_REGISTER_CLASS(CBTestSilentlyFailingPolicy, CBEntityMigrationPolicy)
{
}

TEST_F(CBStoreMigrationTest, TheRelationshipLookUpGivesOneDestinationPerSourceObjectInOrder)
{
    fillVersion1(path);
    auto inferred = CBMappingModel::inferredMappingModel(version1(), version2());
    auto mapping = std::make_shared<CBMappingModel>(inferred->sourceModel(), inferred->destinationModel());
    for (CBEntityMapping m : inferred->entityMappings()) {
        if (m.name == u"AlbumToAlbum")
            m.entityMigrationPolicyClassName = QStringLiteral("CBTestLookupProbePolicy");
        mapping->addEntityMapping(m);
    }
    auto titles = [](const QList<CBManagedObject*>& objects) {
        QStringList out;
        for (CBManagedObject* o : objects)
            out.append(o->valueForKey(QStringLiteral("Title")).toString());
        return out;
    };
    QMap<QString, QString> answers;
    CBTestLookupProbePolicy::probe = [&](CBManagedObject* album, CBMigrationManager& manager) {
        if (album->valueForKey(QStringLiteral("Title")).toString() != u"Album 3")
            return;
        const QList<CBManagedObject*> tracks = album->objectsForKey(QStringLiteral("Tracks"));
        ASSERT_EQ(tracks.size(), 3);
        const QList<QPair<QString, QVariant>> calls{
            {QStringLiteral("list"), CBVariantList(tracks)},
            {QStringLiteral("one object"), CBVariant(tracks[1])},
            // The album is no track: no track mapping made anything of it.
            {QStringLiteral("with a stranger"), QVariantList{CBVariant(tracks[2]), CBVariant(album), CBVariant(tracks[0])}},
            {QStringLiteral("nothing"), QVariant()},
        };
        for (const auto& [name, sources] : calls)
            answers[name] = titles(manager.destinationInstancesForSourceRelationshipNamed(QStringLiteral("Tracks"), sources))
                                .join(u',');
        for (const QString& relationship : {QString(), QStringLiteral("Label")}) {
            try {
                manager.destinationInstancesForSourceRelationshipNamed(relationship, CBVariantList(tracks));
                answers[relationship] = QStringLiteral("no exception");
            } catch (const CBException& e) {
                answers[relationship] = e.name() + u": " + e.reason();
            }
        }
    };
    CBPersistentStoreCoordinator::Options options;
    options.mappingModels.push_back(mapping);
    QString error;
    EXPECT_TRUE(open(version2(), path, &error, options)) << error.toStdString();
    CBTestLookupProbePolicy::probe = nullptr;

    EXPECT_EQ(answers.value(QStringLiteral("list")), QStringLiteral("t3.0,t3.1,t3.2"));
    EXPECT_EQ(answers.value(QStringLiteral("one object")), QStringLiteral("t3.1"));
    EXPECT_EQ(answers.value(QStringLiteral("with a stranger")), QStringLiteral("t3.2,t3.0"));
    EXPECT_EQ(answers.value(QStringLiteral("nothing")), QString());
    EXPECT_EQ(answers.value(QString()),
              QStringLiteral("InvalidArgument: Property mapping in AlbumToAlbum missing required source relationship "
                             "name argument to destinationInstancesForSourceRelationshipNamed:sourceInstances:"));
    EXPECT_EQ(answers.value(QStringLiteral("Label")),
              QStringLiteral("InvalidArgument: Can't find relationship for name (Label) for entity (Album) in source model."));

    CBMigrationManager idle(version1(), version2(), *mapping);
    EXPECT_THROW(idle.destinationInstancesForSourceRelationshipNamed(QStringLiteral("Tracks"), {}), CBException);
}

TEST_F(CBStoreMigrationTest, AmbiguousOrSilentlyFailingMappingsStopTheMigrationAndSayWhy)
{
    struct Case
    {
        const char* name;
        CBEntityMapping extra; // added to the inferred mappings, replacing one of the same name
        const char* message;
    };
    const QList<Case> cases{
        {"two mappings make a destination of one track",
         {QStringLiteral("TrackCopies"), QStringLiteral("Track"), QStringLiteral("Track"), {}, {}},
         "More than one destination instance found for source instance of type (Track) for relationship mapping (Tracks)."},
        {"a policy answers false without a reason",
         {QStringLiteral("AlbumToAlbum"), QStringLiteral("Album"), QStringLiteral("Album"),
          QStringLiteral("CBTestSilentlyFailingPolicy"), {}},
         "CBTestSilentlyFailingPolicy failed in createRelationshipsForDestinationInstance of the entity mapping "
         "AlbumToAlbum"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QString::fromLatin1(suffix));
        fillVersion1(path);
        auto inferred = CBMappingModel::inferredMappingModel(version1(), version2());
        auto mapping = std::make_shared<CBMappingModel>(inferred->sourceModel(), inferred->destinationModel());
        for (const CBEntityMapping& m : inferred->entityMappings())
            mapping->addEntityMapping(m.name == test.extra.name ? test.extra : m);
        if (!mapping->entityMappingNamed(test.extra.name))
            mapping->addEntityMapping(test.extra);
        CBPersistentStoreCoordinator::Options options;
        options.mappingModels.push_back(mapping);
        const QByteArray before = digest(path);
        QString error;
        EXPECT_FALSE(open(version2(), path, &error, options));
        EXPECT_TRUE(error.contains(QString::fromLatin1(test.message))) << error.toStdString();
        EXPECT_EQ(digest(path), before);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".migrating")));
        EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("versionNumber")).toInt(), 1);
    }
}
