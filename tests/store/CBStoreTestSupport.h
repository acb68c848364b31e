/*
 * Builds a model that covers many kinds of attribute and relationship and gives tests a real
 * SQLite store to run it on. CBStoreTest validates the model from makeModel(), opens a store in a
 * temporary folder and puts a context on it; a derived fixture overrides makeModel() to run on its
 * own entities. The helpers share the fixture's path, model and coordinator: newContext() adds a
 * context to the open coordinator, while reopen() reads the file through a new one. StatementLog
 * stands apart and must exist before the connections it is to record are opened.
 */
#pragma once

// A small music model and a fixture with a store in a temporary folder, shared by the store tests.

#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBStoreSQLite.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

// Album (Title, Year, Rating, Released, Owned, Extra, Cover; Tracks ↔ Track.Album, cascade;
// Artists ↔ Artist.Albums, many-to-many; Genre ↔ Genre.Albums, deny on the genre's side;
// Credits ↔ Credit.Album; Review ↔ Review.Album, stored by the review's key). Person is an
// abstract root with Composer and Conductor below it; a Credit points at any Person.
// With `grams`, the album's title and the genre's name are indexed by grams.
// `greatest`: the store keeps the album's genre's rank and the track's album's year by kind.
inline std::shared_ptr<CBManagedObjectModel> makeMusicModel(int version = 1, const QString& identifier = {}, bool grams = false,
                                                            bool greatest = false)
{
    // Without an identifier the version names the model, so version 2 is "Music 2". Passing one
    // keeps the name the same across versions.
    auto model = std::make_shared<CBManagedObjectModel>(identifier.isEmpty() ? QStringLiteral("Music %1").arg(version)
                                                                             : identifier,
                                                        version);
    auto& album = model->addEntity(QStringLiteral("Album"), QStringLiteral("CBTestAlbum"));
    album.addAttribute(QStringLiteral("Title"), CBAttributeType::String).setIndexed(true).setIndexedByGrams(grams);
    // Year and Owned are the two attributes of the model that start with a default.
    album.addAttribute(QStringLiteral("Year"), CBAttributeType::Integer32).setDefaultValue(0);
    album.addAttribute(QStringLiteral("Rating"), CBAttributeType::Double);
    album.addAttribute(QStringLiteral("Released"), CBAttributeType::Date);
    album.addAttribute(QStringLiteral("Owned"), CBAttributeType::Boolean).setDefaultValue(true);
    album.addAttribute(QStringLiteral("Extra"), CBAttributeType::Transformable);
    album.addAttribute(QStringLiteral("Cover"), CBAttributeType::BinaryData);
    album.addAttribute(QStringLiteral("Size"), CBAttributeType::Integer64);
    // `true` makes the relationship to-many. The inverse named here has to be declared on Track
    // under the same names, as it is below.
    album.addRelationship(QStringLiteral("Tracks"), QStringLiteral("Track"), QStringLiteral("Album"), true,
                          CBDeleteRule::Cascade);
    // Both ends are to-many, so neither side can hold a single key for the other.
    album.addRelationship(QStringLiteral("Artists"), QStringLiteral("Artist"), QStringLiteral("Albums"), true);
    album.addRelationship(QStringLiteral("Genre"), QStringLiteral("Genre"), QStringLiteral("Albums"), false)
        .setIndexedByKind(true)
        .setGreatestKept(greatest ? QStringLiteral("Rank") : QString());
    album.addRelationship(QStringLiteral("Credits"), QStringLiteral("Credit"), QStringLiteral("Album"), true,
                          CBDeleteRule::Cascade);
    // Review.Album at the other end is left unflagged, since one of the two ends has to hold the
    // key.
    album.addRelationship(QStringLiteral("Review"), QStringLiteral("Review"), QStringLiteral("Album"), false)
        .setStoredByInverse(true);
    auto& track = model->addEntity(QStringLiteral("Track"));
    track.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    track.addAttribute(QStringLiteral("Number"), CBAttributeType::Integer16);
    track.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Tracks"), false)
        .setGreatestKept(greatest ? QStringLiteral("Year") : QString());
    auto& artist = model->addEntity(QStringLiteral("Artist"));
    artist.addAttribute(QStringLiteral("Name"), CBAttributeType::String);
    artist.addRelationship(QStringLiteral("Albums"), QStringLiteral("Album"), QStringLiteral("Artists"), true);
    auto& genre = model->addEntity(QStringLiteral("Genre"));
    genre.addAttribute(QStringLiteral("Name"), CBAttributeType::String).setIndexedByGrams(grams);
    // A genre cannot be deleted while it still has albums; an album can be deleted without regard
    // to its genre.
    genre.addRelationship(QStringLiteral("Albums"), QStringLiteral("Album"), QStringLiteral("Genre"), true,
                          CBDeleteRule::Deny);
    auto& person = model->addEntity(QStringLiteral("Person"));
    person.setAbstract(true);
    person.addAttribute(QStringLiteral("Name"), CBAttributeType::String);
    // Declared on the abstract root, so Composer and Conductor share Name and Credits and each
    // adds one attribute of its own.
    person.addRelationship(QStringLiteral("Credits"), QStringLiteral("Credit"), QStringLiteral("Person"), true);
    model->addEntity(QStringLiteral("Composer")).setParentEntityName(QStringLiteral("Person"))
        .addAttribute(QStringLiteral("Born"), CBAttributeType::Integer32);
    model->addEntity(QStringLiteral("Conductor")).setParentEntityName(QStringLiteral("Person"))
        .addAttribute(QStringLiteral("Orchestra"), CBAttributeType::String);
    auto& credit = model->addEntity(QStringLiteral("Credit"));
    credit.addAttribute(QStringLiteral("Role"), CBAttributeType::String);
    // The target is the abstract entity, so a credit may lead to a Composer or a Conductor.
    credit.addRelationship(QStringLiteral("Person"), QStringLiteral("Person"), QStringLiteral("Credits"), false);
    credit.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Credits"), false);
    auto& review = model->addEntity(QStringLiteral("Review"));
    review.addAttribute(QStringLiteral("Score"), CBAttributeType::Integer16);
    review.addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("Review"), false);
    return model;
}

// The object a to-one relationship points at; null when none.
inline CBManagedObject* toOne(CBManagedObject* o, const QString& key)
{
    // `o` is used without a check, so the result of a lookup that may find nothing has to be
    // tested first.
    return CBCast<CBManagedObject>(o->valueForKey(key));
}

// Each test gets its own folder, store and context. The helpers report failures through gtest
// themselves, so a test sees the error text without asking for it.
class CBStoreTest : public ::testing::Test
{
protected:
    // The order matters: the model is validated before a store is opened with it, and `path` is
    // set before openCoordinator() reads it. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Called from SetUp and not from a constructor, where a derived class's override would not
        // be reached.
        model = makeModel();
        QString error;
        ASSERT_TRUE(model->validate(&error)) << error.toStdString();
        path = dir.filePath(QStringLiteral("Music_data"));
        coordinator = openCoordinator();
        ASSERT_TRUE(coordinator);
        context = std::make_unique<CBManagedObjectContext>(coordinator);
    }

    virtual std::shared_ptr<CBManagedObjectModel> makeModel() { return makeMusicModel(); }

    // Opens whatever `path` names at the time of the call, so a test can point it at another file
    // first. Without an argument the fixture's model is used. On failure the error is recorded and
    // null returned; the test goes on, so the caller has to check.
    std::shared_ptr<CBPersistentStoreCoordinator> openCoordinator(CBManagedObjectModelPtr withModel = {})
    {
        auto c = std::make_shared<CBPersistentStoreCoordinator>(withModel ? withModel : CBManagedObjectModelPtr(model));
        QString error;
        if (!c->addPersistentStore(path, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return c;
    }

    // The store opened again read-only, as a second program would open it: nothing is added to it.
    std::shared_ptr<CBPersistentStoreCoordinator> openReadOnly()
    {
        CBPersistentStoreCoordinator::Options readOnly;
        readOnly.readOnly = true;
        auto c = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
        QString error;
        if (!c->addPersistentStore(path, readOnly, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return c;
    }

    // Plain SQL on the store's file, as a tool beside the program would run it.
    void runSQL(const QString& sql)
    {
        // An ASSERT leaves this function alone. The test that called it continues, with the
        // failure recorded.
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(path, false, false, nullptr));
        ASSERT_TRUE(db.exec(sql)) << sql.toStdString();
    }

    // A second context on the same store (as a background thread would have).
    std::unique_ptr<CBManagedObjectContext> newContext() { return std::make_unique<CBManagedObjectContext>(coordinator); }

    // A fresh coordinator and context, as after reopening the collection.
    std::unique_ptr<CBManagedObjectContext> reopen()
    {
        // The fixture's coordinator and context stay open beside the new ones, so what is read
        // here has come through the file.
        auto c = openCoordinator();
        return std::make_unique<CBManagedObjectContext>(c);
    }

    // Without `in` the object goes into the fixture's context. Values are set in the order of
    // their keys, since QVariantMap is sorted: "ItemDelegate" comes before "Title". Nothing is
    // saved.
    CBManagedObject* insert(const QString& entity, const QVariantMap& values = {}, CBManagedObjectContext* in = nullptr)
    {
        CBManagedObject* o = (in ? in : context.get())->insertNewObject(entity);
        EXPECT_TRUE(o);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            o->setValueForKey(it.value(), it.key());
        return o;
    }

    // An empty predicate fetches every object of the entity, and the default limit of 0 sets no
    // bound. Without sort descriptors callers should not rely on the order.
    static QList<CBManagedObject*> fetch(CBManagedObjectContext* c, const QString& entity, const QString& predicate = {},
                                         const QVariantList& arguments = {}, const QList<CBSortDescriptor>& sort = {},
                                         int limit = 0)
    {
        CBFetchRequest request(entity);
        if (!predicate.isEmpty()) {
            QString error;
            // A format that cannot be parsed gives no predicate; the failure is recorded and the
            // fetch still runs.
            request.setPredicate(CBPredicate::predicateWithFormat(predicate, arguments, &error));
            EXPECT_TRUE(request.predicate()) << error.toStdString();
        }
        request.setSortDescriptors(sort);
        request.setFetchLimit(limit);
        QString error;
        QList<CBManagedObject*> result = c->executeFetchRequest(request, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return result;
    }

    // Keeps the order of `objects`. Another key can be given for entities without a Title, such as
    // "UniqueID".
    static QStringList titles(const QList<CBManagedObject*>& objects, const QString& key = QStringLiteral("Title"))
    {
        QStringList out;
        for (CBManagedObject* o : objects)
            out.append(o->valueForKey(key).toString());
        return out;
    }

    // Returns the result as well as recording the error, so a test can wrap it in ASSERT_TRUE and
    // stop where later steps need the saved state.
    bool save(CBManagedObjectContext* c = nullptr)
    {
        QString error;
        bool ok = (c ? c : context.get())->save(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    // Members are destroyed in reverse order: the context goes first, then the coordinator, and
    // the folder with the store's file last.
    QTemporaryDir dir;
    std::shared_ptr<CBManagedObjectModel> model;
    QString path;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    std::unique_ptr<CBManagedObjectContext> context;
};

// The SQL of the statements run on connections opened while it lives, and how SQLite runs them.
struct StatementLog
{
    StatementLog()
    {
        // The hook reaches connections opened from now on, not those already open. SQLite is
        // handed `this` as a raw pointer, so the log must stay in place and outlive the
        // connections it traces.
        CBPersistentStoreCoordinator::setConnectionHookForTesting([this](CBSQLiteConnection& db) {
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementLog::traced, this);
        });
    }
    ~StatementLog() { CBPersistentStoreCoordinator::setConnectionHookForTesting({}); }
    // Static because SQLite calls a plain function; the log comes back as the context argument.
    // For this event the third argument is the statement that starts to run. sqlite3_sql() gives
    // its text with the placeholders, not the bound values.
    static int traced(unsigned, void* log, void* statement, void*)
    {
        static_cast<StatementLog*>(log)->statements.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
        return 0;
    }
    // One line per step of each plan, of the statements holding `containing` (all when empty).
    QString plans(const QString& path, const QString& containing = {}) const
    {
        CBSQLiteConnection db;
        // Asks on a connection of its own after the fact. A failure comes back as text in place of
        // the plans, so a comparison in the test shows it.
        if (!db.open(path, false, true, nullptr))
            return QStringLiteral("cannot open");
        QString out;
        for (const QString& sql : statements) {
            if (!containing.isEmpty() && !sql.contains(containing))
                continue;
            // The prefix makes SQLite describe the statement instead of running it, so recorded
            // writes change nothing here, and parameters may stay unbound.
            auto plan = db.prepareOnce(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
            if (!plan)
                return db.lastError();
            while (plan->step() == CBSQLiteStatement::Row)
                out += plan->text(3) + u'\n';
        }
        return out;
    }
    // In the order they ran; a statement run twice is listed twice and gets its plan twice.
    QStringList statements;
};
