// Reading an entity a page at a time: each page starts after the last object of the one before
// (CBFetchRequest::setFetchAfterObjectID) and takes the fetch limit.

#include "CBStoreTestSupport.h"

#include "store/CBStoreSQLite.h"

#include <QFile>
#include <functional>

class CBStorePagedFetchTest : public CBStoreTest
{
protected:
    void SetUp() override
    {
        CBStoreTest::SetUp();
        CBManagedObject* jazz = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Jazz")}});
        CBManagedObject* rock = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Rock")}});
        // Albums, tracks and both kinds of person inserted in turn, so the keys of each entity
        // and kind interleave.
        for (int i = 0; i < 30; ++i) {
            CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("a%1").arg(i)},
                                                                      {QStringLiteral("Year"), 1980 + i % 7}});
            if (i % 3 != 2)
                album->setValueForKey(CBVariant(i % 2 ? jazz : rock), QStringLiteral("Genre"));
            insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t%1").arg(i)},
                                             {QStringLiteral("Album"), CBVariant(album)}});
            insert(i % 3 ? QStringLiteral("Composer") : QStringLiteral("Conductor"),
                   {{QStringLiteral("Name"), QStringLiteral("p%1").arg(i)}});
        }
        ASSERT_TRUE(save());
    }

    // Unsaved changes on both sides of any page: changed, deleted and new objects.
    void addPendingChanges()
    {
        QList<CBManagedObject*> albums = fetch(context.get(), QStringLiteral("Album"));
        albums[4]->setValueForKey(1999, QStringLiteral("Year"));
        albums[17]->setValueForKey(QStringLiteral("changed"), QStringLiteral("Title"));
        context->deleteObject(albums[0]);
        context->deleteObject(albums[11]);
        context->deleteObject(albums[29]);
        for (int i = 0; i < 4; ++i)
            insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("new%1").arg(i)},
                                             {QStringLiteral("Year"), 1983 + i}});
        insert(QStringLiteral("Conductor"), {{QStringLiteral("Name"), QStringLiteral("new conductor")}});
        QList<CBManagedObject*> persons = fetch(context.get(), QStringLiteral("Person"));
        context->deleteObject(persons[3]);
        persons[8]->setValueForKey(QStringLiteral("renamed"), QStringLiteral("Name"));
    }

    // Every page of the request in turn, each after the last object of the one before, until one
    // comes back short.
    QList<CBManagedObject*> readInPages(CBManagedObjectContext* in, CBFetchRequest request, int pageSize)
    {
        request.setFetchLimit(pageSize);
        QList<CBManagedObject*> all;
        for (int pages = 0; pages < 1000; ++pages) {
            request.setFetchAfterObjectID(all.isEmpty() ? CBManagedObjectID() : all.last()->objectID());
            QString error;
            const QList<CBManagedObject*> page = in->executeFetchRequest(request, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_LE(page.size(), pageSize);
            all += page;
            if (page.size() < pageSize)
                return all;
        }
        ADD_FAILURE() << "the pages never ended";
        return all;
    }
};

// Pages of every size join up to the whole fetch, object for object and in its order: with a
// predicate answered in SQL, through a join, or in memory; with sub-entities whose keys interleave;
// read in part; and with unsaved changes and new objects on either side of the pages' starts.
TEST_F(CBStorePagedFetchTest, PagesJoinUpToTheWholeFetch)
{
    const struct
    {
        const char* entity;
        const char* predicate;
        bool subentities;
    } cases[] = {
        {"Album", "", true},
        {"Album", "Year > 1982", true},
        {"Album", "Genre.Name == 'Jazz'", true},
        {"Album", "Title MATCHES 'a1.*|new.*|changed'", true},
        {"Person", "", true},
        {"Person", "Name BEGINSWITH 'p2'", true},
        {"Composer", "", true},
        {"Conductor", "", false},
        {"Track", "Album.Year < 1985", true},
    };
    for (bool pending : {false, true}) {
        if (pending)
            addPendingChanges();
        for (const auto& c : cases)
            for (bool inPart : {false, true})
                for (int pageSize : {1, 4, 7, 100}) {
                    const QString what = QStringLiteral("%1 \"%2\" in pages of %3%4%5")
                                             .arg(QLatin1String(c.entity), QLatin1String(c.predicate))
                                             .arg(pageSize)
                                             .arg(QLatin1String(inPart ? ", in part" : ""),
                                                  QLatin1String(pending ? ", unsaved changes" : ""));
                    CBFetchRequest request{QString::fromLatin1(c.entity)};
                    if (*c.predicate)
                        request.setPredicate(CBPredicate::predicateWithFormat(QString::fromLatin1(c.predicate)));
                    request.setIncludesSubentities(c.subentities);
                    if (inPart)
                        request.setPropertiesToFetch({c.entity[0] == 'A' || c.entity[0] == 'T' ? QStringLiteral("Title")
                                                                                              : QStringLiteral("Name")});
                    QString error;
                    const QList<CBManagedObject*> whole = context->executeFetchRequest(request, &error);
                    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                    ASSERT_FALSE(whole.isEmpty()) << what.toStdString();
                    // A fresh context reads the stored rows only; this one holds the changes.
                    auto fresh = reopen();
                    CBManagedObjectContext* in = pending ? context.get() : fresh.get();
                    const QList<CBManagedObject*> paged = readInPages(in, request, pageSize);
                    if (pending) {
                        EXPECT_EQ(paged, whole) << what.toStdString();
                    } else {
                        QStringList wholeIDs, pagedIDs;
                        for (CBManagedObject* o : whole)
                            wholeIDs.append(o->objectID().URIString());
                        for (CBManagedObject* o : paged)
                            pagedIDs.append(o->objectID().URIString());
                        EXPECT_EQ(pagedIDs, wholeIDs) << what.toStdString();
                    }
                    // What is left after any object is counted as it is read.
                    for (qsizetype i : {qsizetype(0), whole.size() / 2, whole.size() - 1}) {
                        CBFetchRequest rest = request;
                        rest.setFetchAfterObjectID(whole[i]->objectID());
                        EXPECT_EQ(context->countForFetchRequest(rest), whole.size() - i - 1) << what.toStdString() << " after " << i;
                    }
                }
    }
}

// A page is found through the key: the kind index for one kind, the key alone for several, so a
// page far into the table costs what the first does. Neither plan reads the rows to the end and
// sorts them.
TEST_F(CBStorePagedFetchTest, APageStartsAtItsKeyWithoutReadingTheRowsBeforeOrAfterIt)
{
    for (const char* entity : {"Album", "Person", "Conductor"}) {
        const QList<CBManagedObject*> all = fetch(context.get(), QString::fromLatin1(entity));
        ASSERT_GT(all.size(), 2);
        StatementLog log;
        CBManagedObjectContext fresh(coordinator);
        CBFetchRequest request{QString::fromLatin1(entity)};
        request.setFetchLimit(2);
        request.setFetchAfterObjectID(all[all.size() / 2]->objectID());
        QString error;
        const QList<CBManagedObject*> page = fresh.executeFetchRequest(request, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(page.size(), 2);
        EXPECT_EQ(page[0]->objectID(), all[all.size() / 2 + 1]->objectID());
        const QString plans = log.plans(path, QStringLiteral("t.pk > ?"));
        EXPECT_TRUE(plans.contains(QStringLiteral("rowid>?"))) << entity << ":\n" << plans.toStdString();
        EXPECT_FALSE(plans.contains(QStringLiteral("TEMP B-TREE"))) << entity << ":\n" << plans.toStdString();
    }
}

// The start names an object of the fetched table, and the order is the key's: anything else is
// refused with a reason. After a new object only newer ones follow.
TEST_F(CBStorePagedFetchTest, AStartOutsideTheTableOrWithASortIsRefusedAndNewObjectsComeLast)
{
    const QList<CBManagedObject*> albums = fetch(context.get(), QStringLiteral("Album"));
    const QList<CBManagedObject*> tracks = fetch(context.get(), QStringLiteral("Track"));
    CBFetchRequest request(QStringLiteral("Album"));
    request.setFetchAfterObjectID(tracks.first()->objectID());
    QString error;
    EXPECT_TRUE(context->executeFetchRequest(request, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    request.setFetchAfterObjectID(albums.first()->objectID());
    request.setSortDescriptors({CBSortDescriptor(QStringLiteral("Title"))});
    error.clear();
    EXPECT_TRUE(context->executeFetchRequest(request, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    CBManagedObject* first = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("first new")}});
    CBManagedObject* second = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("second new")}});
    CBFetchRequest afterNew(QStringLiteral("Album"));
    afterNew.setFetchAfterObjectID(first->objectID());
    EXPECT_EQ(context->executeFetchRequest(afterNew), QList<CBManagedObject*>{second});
    afterNew.setFetchAfterObjectID(albums.last()->objectID());
    EXPECT_EQ(context->executeFetchRequest(afterNew), (QList<CBManagedObject*>{first, second}));
}

// Rows change while a scan is between two pages: in the reading context (unsaved, or saved before
// the next page) or by another context that saves. Every album that is still there is read once,
// in key order; one deleted before its page is not read; new ones come after the stored rows.
TEST_F(CBStorePagedFetchTest, RowsInsertedOrDeletedBetweenPagesAreEachReadOnce)
{
    const auto titlesFrom = [](int first, int last, const QList<int>& skipped = {}) {
        QStringList out;
        for (int i = first; i <= last; ++i)
            if (!skipped.contains(i))
                out.append(QStringLiteral("a%1").arg(i));
        return out;
    };
    const auto deleteTitled = [](CBManagedObjectContext* in, const QString& title) {
        for (CBManagedObject* album : fetch(in, QStringLiteral("Album"), QStringLiteral("Title == %@"), {title}))
            in->deleteObject(album);
    };
    const struct
    {
        const char* what;
        std::function<void(CBManagedObjectContext*)> between;
        QStringList expected;
    } cases[] = {
        {"unsaved in the reading context",
         [&](CBManagedObjectContext* in) {
             deleteTitled(in, QStringLiteral("a3"));
             deleteTitled(in, QStringLiteral("a10"));
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("n1")}}, in);
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("n2")}}, in);
         },
         titlesFrom(0, 6) + titlesFrom(7, 29, {10}) + QStringList{QStringLiteral("n1"), QStringLiteral("n2")}},
        {"saved by the reading context",
         [&](CBManagedObjectContext* in) {
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("n1")}}, in);
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("n2")}}, in);
             deleteTitled(in, QStringLiteral("a20"));
             save(in);
         },
         titlesFrom(0, 6) + titlesFrom(7, 29, {20}) + QStringList{QStringLiteral("n1"), QStringLiteral("n2")}},
        {"saved by another context",
         [&](CBManagedObjectContext*) {
             auto other = newContext();
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("m1")}}, other.get());
             deleteTitled(other.get(), QStringLiteral("a12"));
             deleteTitled(other.get(), QStringLiteral("a2"));
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("m2")}}, other.get());
             save(other.get());
         },
         titlesFrom(0, 6) + titlesFrom(7, 29, {12}) + QStringList{QStringLiteral("m1"), QStringLiteral("m2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a store as SetUp leaves it.
        context.reset();
        coordinator.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        SetUp();
        auto reader = newContext();
        CBFetchRequest request(QStringLiteral("Album"));
        request.setFetchLimit(7);
        QList<CBManagedObject*> read = reader->executeFetchRequest(request);
        ASSERT_EQ(titles(read), titlesFrom(0, 6));
        c.between(reader.get());
        for (int pages = 0; pages < 100; ++pages) {
            request.setFetchAfterObjectID(read.last()->objectID());
            QString error;
            const QList<CBManagedObject*> page = reader->executeFetchRequest(request, &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            read += page;
            if (page.size() < 7)
                break;
        }
        EXPECT_EQ(titles(read), c.expected);
    }
}
