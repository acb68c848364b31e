// Counts and sums from the saved rows: over all rows, per object and per related object, with a
// predicate, the typed-number sum of texts, and the refusals (unsaved rows, keys without a column).

#include "CBStoreTestSupport.h"

#include "store/CBAggregateRequest.h"
#include "store/CBStoreTextFunctions.h"
#include "store/CBManagedObjectContextPrivate.h"
#include "store/CBSortDescriptor.h"
#include "store/CBStoreSQLite.h"

namespace {

using Function = CBAggregate::Function;

class CBStoreAggregateTest : public CBStoreTest
{
protected:
    // Three albums (the middle one without tracks, the last without a year or a title) and five
    // tracks, one of them on no album.
    void SetUp() override
    {
        CBStoreTest::SetUp();
        first = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral(" 12 min")},
                                                 {QStringLiteral("Year"), 1999},
                                                 {QStringLiteral("Rating"), 2.5}});
        second = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("-3rd")},
                                                  {QStringLiteral("Year"), 2004},
                                                  {QStringLiteral("Rating"), 4.0}});
        third = insert(QStringLiteral("Album"));
        third->setValueForKey(QVariant(), QStringLiteral("Year"));
        for (int number : {1, 2, 3})
            insert(QStringLiteral("Track"), {{QStringLiteral("Number"), number}})->setValueForKey(CBVariant(first), QStringLiteral("Album"));
        insert(QStringLiteral("Track"), {{QStringLiteral("Number"), 7}})->setValueForKey(CBVariant(third), QStringLiteral("Album"));
        insert(QStringLiteral("Track"), {{QStringLiteral("Number"), 40}});
        ASSERT_TRUE(context->save());
    }

    static qint64 keyOf(const CBManagedObject* object) { return object->objectID().primaryKey(); }

    CBManagedObject* first = nullptr;
    CBManagedObject* second = nullptr;
    CBManagedObject* third = nullptr;
};

// The rows as "key: values" texts, keys as album numbers (A1…A3, T for tracks by their number).
QStringList textOf(const QList<CBAggregateRow>& rows, const QHash<qint64, QString>& names)
{
    QStringList out;
    for (const CBAggregateRow& row : rows) {
        QStringList values;
        for (const QVariant& value : row.values)
            values.append(CBIsNil(value) ? QStringLiteral("nil") : value.toString());
        out.append((row.key ? names.value(row.key, QStringLiteral("?")) + QStringLiteral(": ") : QString())
                   + values.join(u' '));
    }
    return out;
}

TEST_F(CBStoreAggregateTest, AnswersCountsAndSumsOverAllPerObjectAndPerRelatedObject)
{
    QHash<qint64, QString> names{{keyOf(first), QStringLiteral("A1")}, {keyOf(second), QStringLiteral("A2")},
                                 {keyOf(third), QStringLiteral("A3")}};
    struct Case
    {
        const char* name;
        std::function<CBAggregateRequest()> request;
        QStringList expected;
    };
    const auto albums = [](std::initializer_list<std::pair<Function, const char*>> aggregates) {
        CBAggregateRequest request(QStringLiteral("Album"));
        for (const auto& [function, key] : aggregates)
            request.addAggregate(function, QLatin1String(key));
        return request;
    };
    const Case cases[] = {
        {"over all rows",
         [&] { return albums({{Function::Count, ""}, {Function::Count, "Year"}, {Function::Sum, "Year"},
                              {Function::Max, "Title"}, {Function::Min, "Rating"}}); },
         {QStringLiteral("3 2 4003 -3rd 2.5")}},
        // Texts read as typed numbers: " 12 min" 12, "-3rd" -3, nil 0.
        {"typed numbers in texts", [&] { return albums({{Function::IntegerSum, "Title"}}); }, {QStringLiteral("9")}},
        {"per object, in key order",
         [&] {
             CBAggregateRequest request = albums({{Function::Sum, "Year"}, {Function::IntegerSum, "Title"}});
             request.groupByObject();
             return request;
         },
         {QStringLiteral("A1: 1999 12"), QStringLiteral("A2: 2004 -3"), QStringLiteral("A3: nil 0")}},
        // The album without tracks has no row; the track without an album is left out.
        {"per related object",
         [&] {
             CBAggregateRequest request(QStringLiteral("Track"));
             request.groupByRelationship(QStringLiteral("Album"));
             request.addAggregate(Function::Count);
             request.addAggregate(Function::Sum, QStringLiteral("Number"));
             return request;
         },
         {QStringLiteral("A1: 3 6"), QStringLiteral("A3: 1 7")}},
        {"a to-one's key per object",
         [&] {
             CBAggregateRequest request(QStringLiteral("Track"));
             request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Number >= 3")));
             request.groupByObject();
             request.addAggregate(Function::Max, QStringLiteral("Album"));
             return request;
         },
         {}},
        {"with a predicate",
         [&] {
             CBAggregateRequest request = albums({{Function::Count, ""}, {Function::Sum, "Rating"}});
             request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Year > 2000 OR Year == nil")));
             return request;
         },
         {QStringLiteral("2 4")}},
    };
    // A context that has read nothing yet, and reads no object to answer. The tracks' own keys are
    // not named: that case is checked by the album keys it answers.
    const std::unique_ptr<CBManagedObjectContext> fresh = reopen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QList<CBAggregateRow> rows = CBExecuteAggregateRequest(fresh.get(), c.request(), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (c.expected.isEmpty()) {
            QStringList albumsOfTracks;
            for (const CBAggregateRow& row : rows)
                albumsOfTracks.append(CBIsNil(row.values.at(0)) ? QStringLiteral("none")
                                                                : names.value(row.values.at(0).toLongLong()));
            EXPECT_EQ(albumsOfTracks, (QStringList{QStringLiteral("A1"), QStringLiteral("A3"), QStringLiteral("none")}));
            continue;
        }
        EXPECT_EQ(textOf(rows, names), c.expected);
    }
    EXPECT_EQ(fresh->registeredObjects().size(), 0);
}

TEST_F(CBStoreAggregateTest, RefusesWhatTheRowsCannotAnswer)
{
    struct Case
    {
        const char* name;
        std::function<CBAggregateRequest()> request;
    };
    const auto one = [](const char* entity, Function function, const char* key) {
        return [=] {
            CBAggregateRequest request{QLatin1String(entity)};
            request.addAggregate(function, QLatin1String(key));
            return request;
        };
    };
    const Case cases[] = {
        {"no such entity", one("Nothing", Function::Count, "")},
        {"no such key", one("Album", Function::Sum, "Nothing")},
        {"a sum of texts", one("Album", Function::Sum, "Title")},
        {"typed numbers of numbers", one("Album", Function::IntegerSum, "Year")},
        {"a sum of keys", one("Track", Function::Sum, "Album")},
        {"a to-many", one("Album", Function::Count, "Tracks")},
        {"a to-one kept by the other side", one("Album", Function::Max, "Review")},
        {"bytes", one("Album", Function::Max, "Cover")},
        {"grouped by a to-many",
         [] {
             CBAggregateRequest request(QStringLiteral("Album"));
             request.groupByRelationship(QStringLiteral("Tracks"));
             request.addAggregate(Function::Count);
             return request;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(CBExecuteAggregateRequest(context.get(), c.request(), &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
}

// Unsaved objects are not in the rows: a request over their table fails rather than answer the
// saved values; other tables' changes do not matter.
TEST_F(CBStoreAggregateTest, RefusesRowsTheContextHasUnsavedChangesOf)
{
    CBAggregateRequest count(QStringLiteral("Album"));
    count.addAggregate(Function::Count);
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool answers;
    };
    const Case cases[] = {
        {"a new album", [&] { insert(QStringLiteral("Album")); }, false},
        {"a changed album", [&] { second->setValueForKey(2005, QStringLiteral("Year")); }, false},
        {"a deleted album", [&] { context->deleteObject(third); }, false},
        {"a new artist", [&] { insert(QStringLiteral("Artist")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        QString error;
        const QList<CBAggregateRow> rows = CBExecuteAggregateRequest(context.get(), count, &error);
        EXPECT_EQ(rows.size(), c.answers ? 1 : 0);
        EXPECT_EQ(error.isEmpty(), c.answers) << error.toStdString();
        if (c.answers)
            EXPECT_EQ(rows.first().values, QVariantList{qlonglong(3)});
        context->rollback();
    }
    // A predicate through a changed table is not answered from the rows either.
    CBAggregateRequest tracks(QStringLiteral("Track"));
    tracks.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Album.Year == 1999")));
    tracks.addAggregate(Function::Count);
    EXPECT_EQ(CBExecuteAggregateRequest(context.get(), tracks).value(0).values, QVariantList{qlonglong(3)});
    first->setValueForKey(2000, QStringLiteral("Year"));
    QString error;
    EXPECT_TRUE(CBExecuteAggregateRequest(context.get(), tracks, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The greatest number of a key path: the same as the greatest of every object read whole, for
// the entity's own attribute, one reached through a key column and one through a relationship
// stored by the other side, whatever the context holds unsaved.
class CBStoreGreatestValueTest : public CBStoreTest
{
protected:
    // The genres have an indexed rank: the greatest value is then looked for down its index first.
    std::shared_ptr<CBManagedObjectModel> makeModel() override { return modelKeeping(false); }
    // With `greatest`, the store keeps the albums' genre ranks and the tracks' album years by kind.
    static std::shared_ptr<CBManagedObjectModel> modelKeeping(bool greatest)
    {
        auto m = makeMusicModel(1, {}, false, greatest);
        for (const auto& e : m->entities())
            if (e->name() == u"Genre")
                e->addAttribute(QStringLiteral("Rank"), CBAttributeType::Integer32).setIndexed(true);
        QString error;
        EXPECT_TRUE(m->validate(&error)) << error.toStdString();
        return m;
    }

    // The kept tables' rows that differ from the stored rows they keep (none when in step, and
    // "missing" for a table the store lacks).
    QStringList keptOutOfStep() const
    {
        CBSQLiteConnection db;
        if (!db.open(path, false, true, nullptr))
            return {QStringLiteral("unreadable")};
        QStringList out;
        const std::tuple<const char*, const char*, const char*, const char*> kept[] = {
            {"g_t_Album_r_Genre_a_Rank", "t_Album", "r_Genre", "SELECT a_Rank FROM t_Genre"},
            {"g_t_Track_r_Album_a_Year", "t_Track", "r_Album", "SELECT a_Year FROM t_Album"},
        };
        for (const auto& [table, owner, key, value] : kept) {
            if (!db.tableExists(QString::fromLatin1(table))) {
                out.append(QStringLiteral("%1 missing").arg(QLatin1String(table)));
                continue;
            }
            const QString fresh = QStringLiteral("SELECT t.pk, t.ent, (%1 WHERE pk = t.%2) FROM %3 t")
                                      .arg(QLatin1String(value), QLatin1String(key), QLatin1String(owner));
            const QString stored = QStringLiteral("SELECT pk, ent, v FROM %1").arg(QLatin1String(table));
            for (const auto& [from, less] : {std::pair{fresh, stored}, std::pair{stored, fresh}}) {
                auto s = db.prepareOnce(from + QStringLiteral(" EXCEPT ") + less);
                while (s && s->step() == CBSQLiteStatement::Row)
                    out.append(QStringLiteral("%1: %2 %3 %4").arg(QLatin1String(table)).arg(s->int64(0)).arg(s->int64(1)).arg(s->text(2)));
            }
        }
        return out;
    }

    // Every key path's greatest value compared with a full read, with and without SQL.
    void expectAnswersAsAFullRead()
    {
        const std::pair<const char*, const char*> paths[] = {
            {"Album", "Year"}, {"Track", "Number"}, {"Track", "Album.Year"}, {"Album", "Review.Score"}, {"Album", "Genre.Rank"},
            {"Track", "Album.Genre.Rank"},
            {"Album", "Rating"}, // not a whole number: answered by the sorted fetch
        };
        for (const auto& [entity, keyPath] : paths) {
            SCOPED_TRACE(keyPath);
            const QString name = QString::fromLatin1(entity), key = QString::fromLatin1(keyPath);
            QString error;
            EXPECT_EQ(text(CBGreatestValueForKeyPath(context.get(), name, key, &error)), byFullRead(context.get(), name, key));
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            // The same with every step in memory.
            CBStoreSetSQLTranslationEnabled(false);
            EXPECT_EQ(text(CBGreatestValueForKeyPath(context.get(), name, key)), byFullRead(context.get(), name, key));
            CBStoreSetSQLTranslationEnabled(true);
        }
    }

    // A new store in `folder` on the model keeping values or not, opened with a context of its own.
    void openNewStore(bool greatest, const QTemporaryDir& folder)
    {
        model = modelKeeping(greatest);
        path = folder.filePath(QStringLiteral("Music_data"));
        coordinator = openCoordinator();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        albums.clear();
    }

    // Albums of the years 1990…1993 and one without a year, each with tracks numbered from its
    // position and a genre ranked by it (the last one none); reviews of the first two albums; a
    // track on no album; a genre of no album ranked above all.
    void fill()
    {
        insert(QStringLiteral("Genre"), {{QStringLiteral("Rank"), 500}});
        for (int i = 0; i < 5; ++i) {
            CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A%1").arg(i)}});
            album->setValueForKey(i < 4 ? QVariant(1990 + i) : QVariant(), QStringLiteral("Year"));
            CBManagedObject* genre = insert(QStringLiteral("Genre"));
            genre->setValueForKey(i < 4 ? QVariant(100 + i) : QVariant(), QStringLiteral("Rank"));
            album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
            albums.append(album);
            for (int n = 0; n < 3; ++n)
                insert(QStringLiteral("Track"), {{QStringLiteral("Number"), 10 * i + n}})
                    ->setValueForKey(CBVariant(album), QStringLiteral("Album"));
            if (i < 2)
                insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 70 + i}})
                    ->setValueForKey(CBVariant(album), QStringLiteral("Album"));
        }
        insert(QStringLiteral("Track"), {{QStringLiteral("Number"), 5}});
        ASSERT_TRUE(save());
    }

    CBManagedObject* album(int i) const { return albums.value(i); }
    CBManagedObject* trackNumbered(int number) const
    {
        return fetch(context.get(), QStringLiteral("Track"), QStringLiteral("Number == %@"), {number}).value(0);
    }

    // Every object of the entity read whole, the greatest value compared as a sort compares.
    static std::string byFullRead(CBManagedObjectContext* c, const QString& entity, const QString& keyPath)
    {
        QVariant best;
        const CBSortDescriptor order(QStringLiteral("self"), true);
        for (CBManagedObject* o : c->executeFetchRequest(CBFetchRequest(entity))) {
            const QVariant value = o->valueForKeyPath(keyPath);
            if (order.compareObjects(value, best) > 0)
                best = value;
        }
        return text(best);
    }
    static std::string text(const QVariant& value) { return CBIsNil(value) ? "nil" : std::to_string(value.toLongLong()); }

    QList<CBManagedObject*> albums;
};

TEST_F(CBStoreGreatestValueTest, AnswersAsAFullReadWhateverTheContextHoldsUnsaved)
{
    struct Case
    {
        const char* name;
        bool filled;
        std::function<void()> change;
    };
    const QList<Case> cases{
        {"an empty store", false, [] {}},
        {"stored rows only", true, [] {}},
        {"no album with a year", true,
         [&] {
             for (CBManagedObject* a : std::as_const(albums))
                 a->setValueForKey(QVariant(), QStringLiteral("Year"));
         }},
        {"a new album above the others, with a track", true,
         [&] {
             CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Year"), 2050}});
             insert(QStringLiteral("Track"), {{QStringLiteral("Number"), 99}})->setValueForKey(CBVariant(a), QStringLiteral("Album"));
         }},
        {"the highest album lowered", true, [&] { album(3)->setValueForKey(1000, QStringLiteral("Year")); }},
        {"a low album raised", true, [&] { album(0)->setValueForKey(3000, QStringLiteral("Year")); }},
        {"the highest album deleted, unsaved", true, [&] { context->deleteObject(album(3)); }},
        {"the highest album deleted and saved", true,
         [&] {
             context->deleteObject(album(3));
             ASSERT_TRUE(save());
         }},
        {"the highest album's tracks moved onto the album without a year", true,
         [&] {
             for (int number : {30, 31, 32})
                 trackNumbered(number)->setValueForKey(CBVariant(album(4)), QStringLiteral("Album"));
         }},
        {"a stored track put on a new album", true,
         [&] {
             CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Year"), 2100}});
             trackNumbered(1)->setValueForKey(CBVariant(a), QStringLiteral("Album"));
         }},
        {"the track on no album numbered highest", true, [&] { trackNumbered(5)->setValueForKey(500, QStringLiteral("Number")); }},
        {"the highest genre re-ranked below another", true,
         [&] { CBCast<CBManagedObject>(album(3)->valueForKey(QStringLiteral("Genre")))->setValueForKey(1, QStringLiteral("Rank")); }},
        {"a low genre re-ranked above the others", true,
         [&] { CBCast<CBManagedObject>(album(0)->valueForKey(QStringLiteral("Genre")))->setValueForKey(400, QStringLiteral("Rank")); }},
        {"the highest album given the top genre", true,
         [&] {
             CBManagedObject* top = fetch(context.get(), QStringLiteral("Genre"), QStringLiteral("Rank == 500")).value(0);
             album(3)->setValueForKey(CBVariant(top), QStringLiteral("Genre"));
         }},
        {"more genres of no album ranked above than the index walk asks about", true,
         [&] {
             for (int i = 0; i < 300; ++i)
                 insert(QStringLiteral("Genre"), {{QStringLiteral("Rank"), 1000 + i}});
             ASSERT_TRUE(save());
         }},
        {"a review moved and another scored higher", true,
         [&] {
             CBManagedObject* review = CBCast<CBManagedObject>(album(0)->valueForKey(QStringLiteral("Review")));
             review->setValueForKey(CBVariant(album(3)), QStringLiteral("Album"));
             insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 95}})->setValueForKey(CBVariant(album(2)), QStringLiteral("Album"));
         }},
        {"the highest genre re-ranked below another and the highest album's year lowered, saved", true,
         [&] {
             CBCast<CBManagedObject>(album(3)->valueForKey(QStringLiteral("Genre")))->setValueForKey(1, QStringLiteral("Rank"));
             album(3)->setValueForKey(1000, QStringLiteral("Year"));
             ASSERT_TRUE(save());
         }},
        {"the highest album given the lowest genre, a track moved onto a new album, saved", true,
         [&] {
             album(3)->setValueForKey(album(0)->valueForKey(QStringLiteral("Genre")), QStringLiteral("Genre"));
             CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Year"), 2100}});
             trackNumbered(1)->setValueForKey(CBVariant(a), QStringLiteral("Album"));
             ASSERT_TRUE(save());
         }},
        {"a new album on a new genre ranked above all, saved, then its genre taken away unsaved", true,
         [&] {
             CBManagedObject* genre = insert(QStringLiteral("Genre"), {{QStringLiteral("Rank"), 900}});
             CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Year"), 2200}});
             a->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
             ASSERT_TRUE(save());
             a->setValueForKey(QVariant(), QStringLiteral("Genre"));
         }},
        {"the highest album and its genre's rank taken away, saved", true,
         [&] {
             CBCast<CBManagedObject>(album(2)->valueForKey(QStringLiteral("Genre")))->setValueForKey(QVariant(), QStringLiteral("Rank"));
             album(3)->setValueForKey(QVariant(), QStringLiteral("Genre"));
             context->deleteObject(album(3));
             ASSERT_TRUE(save());
         }},
    };
    // Once through the rows, once through the values the store keeps by kind.
    for (bool greatest : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (greatest ? " (kept)" : ""));
            QTemporaryDir folder;
            openNewStore(greatest, folder);
            if (c.filled)
                fill();
            c.change();
            expectAnswersAsAFullRead();
            if (greatest)
                EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
            context.reset();
            coordinator.reset();
        }
    }
}

TEST_F(CBStoreGreatestValueTest, KeptValuesOfManyObjectsAnswerAsTheObjectsOrAreLeftToThem)
{
    // Each album's genre rank as the store keeps it, without reading the genres: what it answers
    // is what the album answers; an album or genre changed or read here is left to the album. An
    // album untouched is answered by the store in every case.
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"as fetched", [] {}},
        {"a genre read", [&] { album(0)->valueForKeyPath(QStringLiteral("Genre.Rank")); }},
        {"a genre re-ranked, unsaved", [&] { CBCast<CBManagedObject>(album(2)->valueForKey(QStringLiteral("Genre")))->setValueForKey(7, QStringLiteral("Rank")); }},
        {"an album given another genre, unsaved", [&] { album(0)->setValueForKey(album(2)->valueForKey(QStringLiteral("Genre")), QStringLiteral("Genre")); }},
        {"an album's genre taken away and a genre re-ranked, saved",
         [&] {
             album(0)->setValueForKey(QVariant(), QStringLiteral("Genre"));
             CBCast<CBManagedObject>(album(2)->valueForKey(QStringLiteral("Genre")))->setValueForKey(900, QStringLiteral("Rank"));
             ASSERT_TRUE(save());
             for (int i : {0, 2})
                 context->refreshObject(album(i), false);
         }},
        {"an album deleted and a new one, unsaved",
         [&] {
             context->deleteObject(album(3));
             albums.append(insert(QStringLiteral("Album"), {{QStringLiteral("Genre"), album(2)->valueForKey(QStringLiteral("Genre"))}}));
         }},
    };
    for (bool greatest : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (greatest ? " (kept)" : ""));
            QTemporaryDir folder;
            openNewStore(greatest, folder);
            fill();
            context = std::make_unique<CBManagedObjectContext>(coordinator);
            albums = fetch(context.get(), QStringLiteral("Album"), {}, {}, {CBSortDescriptor(QStringLiteral("Title"), true)});
            ASSERT_EQ(albums.size(), 5);
            c.change();
            std::vector<std::optional<qint64>> values;
            std::vector<char> known;
            EXPECT_EQ(context->keptValuesOf(albums, QStringLiteral("Genre"), values, known), greatest);
            ASSERT_EQ(known.size(), size_t(albums.size()));
            EXPECT_EQ(bool(known[1]), greatest);
            for (qsizetype i = 0; i < albums.size(); ++i) {
                if (!known[size_t(i)])
                    continue;
                const QVariant rank = albums[i]->valueForKeyPath(QStringLiteral("Genre.Rank"));
                EXPECT_EQ(values[size_t(i)].has_value(), !CBIsNil(rank)) << i;
                if (values[size_t(i)])
                    EXPECT_EQ(*values[size_t(i)], rank.toLongLong()) << i;
            }
            context.reset();
            coordinator.reset();
        }
    }
}

TEST_F(CBStoreGreatestValueTest, AStoreWrittenWithoutTheKeptValuesGainsThemAndAnswersAsBefore)
{
    fill();
    context.reset();
    coordinator.reset();
    const auto older = model, keeping = modelKeeping(true);
    const auto reopenWith = [&](const CBManagedObjectModelPtr& m) {
        context.reset();
        coordinator = openCoordinator(m);
        context = std::make_unique<CBManagedObjectContext>(coordinator);
    };
    // Plain SQL on the closed store, as an older build or the sqlite3 shell would write it.
    const auto writeBySQL = [&](const QString& sql) {
        context.reset();
        coordinator.reset();
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(path, false, false, nullptr));
        ASSERT_TRUE(db.exec(sql));
    };

    // Read-only, the store stays without them and answers from its rows.
    CBPersistentStoreCoordinator::Options readOnly;
    readOnly.readOnly = true;
    coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(keeping));
    QString error;
    ASSERT_TRUE(coordinator->addPersistentStore(path, readOnly, &error)) << error.toStdString();
    context = std::make_unique<CBManagedObjectContext>(coordinator);
    expectAnswersAsAFullRead();
    EXPECT_EQ(keptOutOfStep().size(), 2);

    // Opened for writing, it gains them, filled from every row.
    reopenWith(keeping);
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    expectAnswersAsAFullRead();

    // An older build's writes keep them in step: the triggers are the store's.
    reopenWith(older);
    albums = fetch(context.get(), QStringLiteral("Album"), {}, {}, {CBSortDescriptor(QStringLiteral("Title"), true)});
    ASSERT_EQ(albums.size(), 5);
    CBCast<CBManagedObject>(album(0)->valueForKey(QStringLiteral("Genre")))->setValueForKey(700, QStringLiteral("Rank"));
    trackNumbered(20)->setValueForKey(CBVariant(album(3)), QStringLiteral("Album"));
    album(3)->setValueForKey(QVariant(), QStringLiteral("Genre"));
    context->deleteObject(album(3));
    insert(QStringLiteral("Album"), {{QStringLiteral("Year"), 1980}});
    ASSERT_TRUE(save());
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    reopenWith(keeping);
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    expectAnswersAsAFullRead();

    // A trigger lost and a value changed behind it: the next opening for writing makes them again.
    writeBySQL(QStringLiteral("DROP TRIGGER g_t_Album_r_Genre_a_Rank_revalued; UPDATE t_Genre SET a_Rank = 5000 "
                              "WHERE a_Rank = 700"));
    EXPECT_EQ(keptOutOfStep().size(), 2); // the album's row as kept and as it should be
    reopenWith(keeping);
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    expectAnswersAsAFullRead();
    EXPECT_EQ(text(CBGreatestValueForKeyPath(context.get(), QStringLiteral("Album"), QStringLiteral("Genre.Rank"))), "5000");

    // Plain SQL writes keep it too: a named genre deleted (its albums keep the key), a year changed.
    writeBySQL(QStringLiteral("DELETE FROM t_Genre WHERE a_Rank = 5000; UPDATE t_Album SET a_Year = 2500 "
                              "WHERE pk = (SELECT MIN(r_Album) FROM t_Track)"));
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");

    // Inserts: an album naming a genre not written yet, then that genre, then one no album names.
    writeBySQL(QStringLiteral(
        "INSERT INTO t_Album (pk, ent, a_Year, r_Genre, k_Genre) SELECT MAX(pk) + 1, MAX(ent), 1970, "
        "(SELECT MAX(pk) + 1 FROM t_Genre), (SELECT MAX(ent) FROM t_Genre) FROM t_Album; "
        "INSERT INTO t_Genre (pk, ent, a_Rank) SELECT MAX(pk) + 1, MAX(ent), 9000 FROM t_Genre; "
        "INSERT INTO t_Genre (pk, ent, a_Rank) SELECT MAX(pk) + 1, MAX(ent), 9500 FROM t_Genre"));
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    reopenWith(keeping);
    EXPECT_EQ(text(CBGreatestValueForKeyPath(context.get(), QStringLiteral("Album"), QStringLiteral("Genre.Rank"))), "9000");
    expectAnswersAsAFullRead();

    // A store holding the former insert trigger of a destination (which updated on every insert):
    // the next opening for writing puts the present one in its place, refilled.
    context.reset();
    coordinator.reset();
    const auto triggersOfGenres = [&] {
        CBSQLiteConnection db;
        EXPECT_TRUE(db.open(path, false, true, nullptr));
        QStringList names;
        auto s = db.prepareOnce(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 't_Genre' "
                                               "AND name LIKE 'g_t_Album_r_Genre_a_Rank_%' ORDER BY name"));
        while (s && s->step() == CBSQLiteStatement::Row)
            names.append(s->text(0).mid(int(qstrlen("g_t_Album_r_Genre_a_Rank_"))));
        return names.join(u' ').toStdString();
    };
    EXPECT_EQ(triggersOfGenres(), "revalued unvalued valuedWhenNamed");
    writeBySQL(QStringLiteral(
        "DROP TRIGGER g_t_Album_r_Genre_a_Rank_valuedWhenNamed; "
        "CREATE TRIGGER g_t_Album_r_Genre_a_Rank_valued AFTER INSERT ON t_Genre BEGIN UPDATE g_t_Album_r_Genre_a_Rank "
        "SET v = new.a_Rank WHERE pk IN (SELECT pk FROM t_Album WHERE r_Genre = new.pk); END; "
        "UPDATE t_Genre SET a_Rank = 9100 WHERE a_Rank = 9000"));
    reopenWith(keeping);
    EXPECT_EQ(triggersOfGenres(), "revalued unvalued valuedWhenNamed");
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    EXPECT_EQ(text(CBGreatestValueForKeyPath(context.get(), QStringLiteral("Album"), QStringLiteral("Genre.Rank"))), "9100");
    expectAnswersAsAFullRead();

    // The same in a collection whose kept table is large: its refill rewrites more pages in one
    // statement than a statement journal keeps in memory by default (it failed as a full disk).
    writeBySQL(QStringLiteral(
        "INSERT INTO t_Album (pk, ent, a_Year) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
        "WHERE x < 300000) SELECT 1000000 + x, (SELECT MAX(ent) FROM t_Album), x FROM n; "
        "DROP TRIGGER g_t_Album_r_Genre_a_Rank_valuedWhenNamed; "
        "CREATE TRIGGER g_t_Album_r_Genre_a_Rank_valued AFTER INSERT ON t_Genre BEGIN UPDATE g_t_Album_r_Genre_a_Rank "
        "SET v = new.a_Rank WHERE pk IN (SELECT pk FROM t_Album WHERE r_Genre = new.pk); END"));
    reopenWith(keeping);
    ASSERT_TRUE(coordinator);
    EXPECT_EQ(triggersOfGenres(), "revalued unvalued valuedWhenNamed");
    EXPECT_EQ(keptOutOfStep().join(u';').toStdString(), "");
    EXPECT_GE(context->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), 300000);
}

// The typed number of a text, as the model reads one and the store's sums add them.
TEST(CBTextLeadingIntegerTest, ReadsTheSignAndDigitsATextBeginsWith)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0},          {"abc", 0},      {" 12 min", 12},        {"\t-7\n", -7}, {"+5", 5},
        {"- 5", 0},       {"1e3", 1},      {"12.9", 12},           {"007", 7},     {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},  {"2147483648", 0},      {"99999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CBTextLeadingInteger(QString::fromUtf8(text)), value) << text;
}

} // namespace
