// During an import the loader reads the persons and pick-list values an earlier album's save
// stored by their keys instead of by name: what it may keep, when it asks the store again, and the
// importer's saves that leave the disk sync to the end of the pass.

#include "../shell/CBDocumentFixture.h"

#include "formats/CBXMLImportStream.h"
#include "foundation/CBImportNameCache.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "foundation/CBXMLImportProtocols.h"
#include "model/CBRoles.h"
#include "platform/CBMainThread.h"
#include "store/CBPredicate.h"
#include "store/CBStoreSchema.h"
#include "store/CBStoreSQLite.h"

#include <atomic>

namespace {

QByteArray namingItem(const QString& title, const QString& artist, const QString& format, const QByteArray& extra = {})
{
    return "<music><title>" + title.toUtf8() + "</title><artists><artist><displayname>" + artist.toUtf8()
           + "</displayname></artist></artists><format><displayname>" + format.toUtf8() + "</displayname></format>"
           + extra + "</music>";
}

// The objects of the entity whose name companion holds the display name, in a context of its own.
qint64 countNamed(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator, const QString& entity,
                  const QString& name)
{
    CBManagedObjectContext context(coordinator);
    CBFetchRequest request(entity);
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName = %@"), {name}));
    return context.countForFetchRequest(request);
}

// The first artist's person and the format an album names.
struct NamedValues
{
    CBManagedObjectID artist;
    CBManagedObjectID format;
    QString artistName;
};

std::optional<NamedValues> valuesOfAlbum(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator,
                                         const QString& title)
{
    CBManagedObjectContext context(coordinator);
    CBFetchRequest request(QStringLiteral("Album"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title = %@"), {title}));
    const QList<CBManagedObject*> found = context.executeFetchRequest(request);
    if (found.size() != 1)
        return std::nullopt;
    auto* album = dynamic_cast<CBAlbum*>(found.first());
    NamedValues values;
    const QList<CBArtist*> artists = album ? album->Artists() : QList<CBArtist*>();
    if (!artists.isEmpty() && artists.first()->person()) {
        values.artist = artists.first()->person()->objectID();
        values.artistName = artists.first()->person()->DisplayName();
    }
    if (album && album->Format())
        values.format = album->Format()->objectID();
    return values;
}

class CBXMLImportNameCacheTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        package = makePackage(QStringLiteral("Music.qdbx"));
        document = open(package);
        ASSERT_TRUE(document);
        coordinator = document->managedObjectContext()->persistentStoreCoordinator();
    }

    // One album loaded from the item into the context as the importer loads it.
    static void loadAlbum(CBManagedObjectContext& context, const QByteArray& item)
    {
        auto* album = dynamic_cast<CBCollectible*>(context.insertNewObject(QStringLiteral("Album")));
        ASSERT_TRUE(album);
        EXPECT_TRUE(album->loadFromXML(CBXMLImportItemCollector::frame(QStringLiteral("music"), item), 12, true));
        album->autoSetUniqueID();
    }

    // The value of the main context named so, of the entity.
    CBManagedObject* mainObjectNamed(const QString& entity, const QString& name)
    {
        CBFetchRequest request(entity);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName = %@"), {name}));
        const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(request);
        return found.size() == 1 ? found.first() : nullptr;
    }

    QString package;
    CBDocument* document = nullptr;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
};

// Between two albums naming the same person and format, the main window renames or deletes one
// of them: the loader asks the store by name again for that one, and reads the other by key.
TEST_F(CBXMLImportNameCacheTest, SavedValuesAreReadByKeyUntilChangedElsewhere)
{
    enum class Change { None, RenamePerson, DeletePerson, RenameFormat, DeleteFormat };
    const struct
    {
        const char* name;
        Change change;
        int hits;
        bool sameArtist;
        bool sameFormat;
    } cases[] = {
        {"nothing changes", Change::None, 2, true, true},
        {"the person renamed", Change::RenamePerson, 1, false, true},
        {"the person deleted", Change::DeletePerson, 1, false, true},
        {"the format renamed", Change::RenameFormat, 1, true, false},
        {"the format deleted", Change::DeleteFormat, 1, true, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString artist = QStringLiteral("Ada Lovelace %1").arg(round);
        const QString format = QStringLiteral("Wax Cylinder %1").arg(round);
        const QString first = QStringLiteral("First %1").arg(round);
        const QString second = QStringLiteral("Second %1").arg(round);

        CBManagedObjectContext context(coordinator);
        CBImportNameCache cache(&context);
        CBImportNameCache::Scope scope(cache);
        loadAlbum(context, namingItem(first, artist, format));
        QString error;
        ASSERT_TRUE(context.save(&error)) << str(error);
        cache.itemSaved();
        context.reset();
        EXPECT_EQ(cache.count(), 2);

        // The main window's change, saved.
        CBManagedObjectContext* main = document->managedObjectContext();
        const bool person = c.change == Change::RenamePerson || c.change == Change::DeletePerson;
        if (c.change != Change::None) {
            CBManagedObject* value = person ? mainObjectNamed(QStringLiteral("ArtistPerson"), artist)
                                            : mainObjectNamed(QStringLiteral("Format"), format);
            ASSERT_TRUE(value);
            if (c.change == Change::RenamePerson)
                dynamic_cast<CBPerson*>(value)->setDisplayName(artist + QStringLiteral(" renamed"));
            else if (c.change == Change::RenameFormat)
                dynamic_cast<CBLookupItem*>(value)->setDisplayName(format + QStringLiteral(" renamed"));
            else {
                // A person goes with the last album naming it (its roles deny it otherwise).
                if (person) {
                    CBFetchRequest request(QStringLiteral("Album"));
                    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title = %@"), {first}));
                    for (CBManagedObject* album : main->executeFetchRequest(request))
                        main->deleteObject(album);
                }
                main->deleteObject(value);
            }
            ASSERT_TRUE(main->save(&error)) << str(error);
        }

        loadAlbum(context, namingItem(second, artist, format));
        EXPECT_EQ(cache.hits(), c.hits);
        ASSERT_TRUE(context.save(&error)) << str(error);
        cache.itemSaved();
        context.reset();

        // One value of each name, whatever happened in between.
        EXPECT_EQ(countNamed(coordinator, QStringLiteral("ArtistPerson"), artist), 1);
        EXPECT_EQ(countNamed(coordinator, QStringLiteral("Format"), format), 1);
        const auto two = valuesOfAlbum(coordinator, second);
        ASSERT_TRUE(two);
        ASSERT_TRUE(two->artist.isValid() && two->format.isValid());
        EXPECT_EQ(two->artistName, artist);
        if (c.change == Change::DeletePerson)
            continue;
        const auto one = valuesOfAlbum(coordinator, first);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->artist == two->artist, c.sameArtist);
        EXPECT_EQ(one->format == two->format, c.sameFormat);
        if (c.change == Change::RenamePerson)
            EXPECT_EQ(one->artistName, artist + QStringLiteral(" renamed"));
    }
}

// What the loader found or made for an album that was not saved is not kept: neither a value made
// new (its key never reached the store) nor one found in the store.
TEST_F(CBXMLImportNameCacheTest, AnAlbumNotSavedLeavesNothingBehind)
{
    CBManagedObjectContext context(coordinator);
    CBImportNameCache cache(&context);
    CBImportNameCache::Scope scope(cache);
    QString error;
    // "Stored Format" is in the store before the import.
    {
        CBManagedObjectContext before(coordinator);
        loadAlbum(before, namingItem(QStringLiteral("Earlier"), QStringLiteral("Someone Else"), QStringLiteral("Stored Format")));
        ASSERT_TRUE(before.save(&error)) << str(error);
    }
    loadAlbum(context, namingItem(QStringLiteral("Dropped"), QStringLiteral("Bob Dropped"), QStringLiteral("Stored Format")));
    context.rollback();
    cache.itemDropped();
    context.reset();
    EXPECT_EQ(cache.count(), 0);

    loadAlbum(context, namingItem(QStringLiteral("Kept"), QStringLiteral("Bob Dropped"), QStringLiteral("Stored Format")));
    EXPECT_EQ(cache.hits(), 0);
    ASSERT_TRUE(context.save(&error)) << str(error);
    cache.itemSaved();
    context.reset();
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(countNamed(coordinator, QStringLiteral("ArtistPerson"), QStringLiteral("Bob Dropped")), 1);
    EXPECT_EQ(countNamed(coordinator, QStringLiteral("Format"), QStringLiteral("Stored Format")), 1);
    EXPECT_EQ(storedTitles(package).filter(QStringLiteral("Dropped")), QStringList());
}

// Outside an import, or in another context than the import's, the loader asks the store.
TEST_F(CBXMLImportNameCacheTest, OnlyTheImportsContextOnItsThreadUsesTheCache)
{
    CBManagedObjectContext importing(coordinator);
    CBManagedObjectContext other(coordinator);
    CBImportNameCache cache(&importing);
    EXPECT_EQ(CBImportNameCache::activeFor(&importing), nullptr);
    {
        CBImportNameCache::Scope scope(cache);
        EXPECT_EQ(CBImportNameCache::activeFor(&importing), &cache);
        EXPECT_EQ(CBImportNameCache::activeFor(&other), nullptr);
        std::atomic<bool> seenElsewhere{true};
        std::thread([&] { seenElsewhere = CBImportNameCache::activeFor(&importing) != nullptr; }).join();
        EXPECT_FALSE(seenElsewhere.load());
        loadAlbum(other, namingItem(QStringLiteral("Elsewhere"), QStringLiteral("Carol"), QStringLiteral("Tape")));
        QString error;
        ASSERT_TRUE(other.save(&error)) << str(error);
        cache.itemSaved();
        EXPECT_EQ(cache.count(), 0);
    }
    EXPECT_EQ(CBImportNameCache::activeFor(&importing), nullptr);
}

// The importer's own road: its connection saves without waiting for the disk and is synchronous
// again at the end, the main context never changes mode, and an album whose save failed (a row
// the store refuses; a trigger stands for it) leaves no key for the albums after it.
class CBXMLImportSyncRecorder : public CBXMLImportDelegate
{
public:
    explicit CBXMLImportSyncRecorder(std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
        : m_coordinator(std::move(coordinator))
    {
    }

    void updateXMLImportProgress(const QVariantMap&) override {}
    void XMLImportDone() override { outcomes.append(QStringLiteral("done")), ended = true; }
    void XMLImportErrorEncountered(const QString& message) override
    {
        outcomes.append(QStringLiteral("error: ") + message);
        ended = true;
    }
    bool shouldCancelXMLImport() const override { return false; }
    std::unique_ptr<CBManagedObjectContext> newContextOnCollectionStore() override
    {
        auto context = std::make_unique<CBManagedObjectContext>(m_coordinator);
        importContext = context.get();
        return context;
    }
    bool mergeSaveIntoMainContext(const CBNotification&) override
    {
        // On the importer's thread, right after a commit of its context's saves.
        importContext->readRows(QStringLiteral("PRAGMA synchronous"), {}, [this](const CBStoredRow& row) {
            synchronousAtSaves.append(int(row.integer(0)));
            return true;
        });
        return true;
    }
    void XMLImportItemsNotImported(int count) override { outcomes.append(QStringLiteral("not imported: %1").arg(count)); }

    QStringList outcomes;
    QList<int> synchronousAtSaves;
    std::atomic<bool> ended{false};
    CBManagedObjectContext* importContext = nullptr;

private:
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
};

int synchronousMode(CBManagedObjectContext* context)
{
    int mode = -1;
    QString error;
    EXPECT_TRUE(context->readRows(QStringLiteral("PRAGMA synchronous"), {}, [&mode](const CBStoredRow& row) {
        mode = int(row.integer(0));
        return true;
    }, &error)) << str(error);
    return mode;
}

TEST_F(CBXMLImportNameCacheTest, TheImportersFailedSaveLeavesNoKeyAndItsSavesDeferTheSync)
{
    // The store refuses the second album's row, after its person's.
    const QByteArray items = namingItem(QStringLiteral("One"), QStringLiteral("Ada Shared"), QStringLiteral("Reel"))
                             + namingItem(QStringLiteral("Two"), QStringLiteral("Bob Unsaved"), QStringLiteral("Reel"))
                             + namingItem(QStringLiteral("Three"), QStringLiteral("Bob Unsaved"), QStringLiteral("Reel"));
    CBSQLiteConnection writer;
    QString error;
    ASSERT_TRUE(writer.open(package + QStringLiteral("/Music_data"), false, false, &error)) << str(error);
    const QString table = CBStoreSchema::tableName(CBMusicModel::sharedModel()->entityNamed(QStringLiteral("Album"))->rootEntity());
    ASSERT_TRUE(writer.exec(QStringLiteral("CREATE TRIGGER cb_test_refuse BEFORE INSERT ON %1 WHEN NEW.%2 = 'Two' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END")
                                .arg(CBSQLQuote(table), CBStoreSchema::attributeColumn(QStringLiteral("Title"))),
                            &error))
        << str(error);
    const QString file = path(QStringLiteral("import/albums.xml"));
    writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<musicinfo><musiclist>" + items + "</musiclist></musicinfo>\n");

    EXPECT_EQ(synchronousMode(document->managedObjectContext()), 2);
    CBXMLImportSyncRecorder recorder(coordinator);
    std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("CBXMLImport")));
    auto* importer = dynamic_cast<CBXMLImporting*>(made.get());
    ASSERT_TRUE(importer);
    importer->initWithFileAtPath(file, QString());
    importer->setDelegate(&recorder);
    importer->startImport(3);
    processEventsUntil([&] { return recorder.ended.load(); });
    made.reset();
    ASSERT_TRUE(writer.exec(QStringLiteral("DROP TRIGGER cb_test_refuse"), &error)) << str(error);

    EXPECT_EQ(recorder.outcomes.join(QLatin1Char('|')), QStringLiteral("not imported: 1|done"));
    // NORMAL (1) at every merge of the saves that went through; how many commits they took
    // depends on how fast they came.
    EXPECT_FALSE(recorder.synchronousAtSaves.isEmpty());
    EXPECT_EQ(recorder.synchronousAtSaves.count(1), recorder.synchronousAtSaves.size());
    EXPECT_EQ(synchronousMode(document->managedObjectContext()), 2);
    CBManagedObjectContext after(coordinator);
    EXPECT_EQ(synchronousMode(&after), 2);

    EXPECT_EQ(storedTitles(package).filter(QRegularExpression(QStringLiteral("^(One|Two|Three)$"))),
              QStringList({QStringLiteral("One"), QStringLiteral("Three")}));
    EXPECT_EQ(countNamed(coordinator, QStringLiteral("ArtistPerson"), QStringLiteral("Bob Unsaved")), 1);
    EXPECT_EQ(countNamed(coordinator, QStringLiteral("Format"), QStringLiteral("Reel")), 1);
    const auto one = valuesOfAlbum(coordinator, QStringLiteral("One"));
    const auto three = valuesOfAlbum(coordinator, QStringLiteral("Three"));
    ASSERT_TRUE(one && three);
    EXPECT_EQ(three->artistName, QStringLiteral("Bob Unsaved"));
    EXPECT_EQ(one->format, three->format);
}

} // namespace
