#include "CBStoreTestSupport.h"
#include "CBTimeZoneScope.h"

#include "store/CBManagedObjectContextPrivate.h"
#include "store/CBStoreSQLite.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {

CBSortDescriptor sortMissingLast(const QString& key, bool ascending)
{
    CBSortDescriptor d(key, ascending);
    d.setMissingValuesLast(true);
    return d;
}

// Translation switched off for the life of the guard.
struct InMemoryOnly
{
    InMemoryOnly() { CBStoreSetSQLTranslationEnabled(false); }
    ~InMemoryOnly() { CBStoreSetSQLTranslationEnabled(true); }
};

} // namespace

class CBStoreFetchTest : public CBStoreTest
{
protected:
    // With signatures kept of the album's title and the genre's name, CONTAINS[cd] on them
    // passes through the signature tables first: it must answer the same.
    bool withGrams = false;

    std::shared_ptr<CBManagedObjectModel> makeModel() override
    {
        return makeMusicModel(1, {}, withGrams);
    }

    void SetUp() override
    {
        CBStoreTest::SetUp();
        QList<CBManagedObject*> genres;
        for (const char* name : {"Jazz", "Rock", "jazz"})
            genres.append(insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QString::fromUtf8(name)}}));
        // Titles with case, accents, nil, empty and characters on both sides of the surrogates.
        const QStringList names{QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("Émile"), QString(),
                                QStringLiteral(""), QStringLiteral("𝄞 Clef"), QStringLiteral("Ａ wide"), QStringLiteral("beta"),
                                QStringLiteral("Gamma"), QStringLiteral("Beta")};
        for (int i = 0; i < 40; ++i) {
            QVariantMap values;
            if (!names[i % names.size()].isNull())
                values.insert(QStringLiteral("Title"), names[i % names.size()]);
            if (i % 7 != 3)
                values.insert(QStringLiteral("Year"), 1985 + (i * 7) % 12);
            else
                values.insert(QStringLiteral("Year"), QVariant());
            if (i % 5 != 0)
                values.insert(QStringLiteral("Rating"), double((i * 3) % 9) / 2.0);
            values.insert(QStringLiteral("Owned"), i % 3 == 0);
            values.insert(QStringLiteral("Released"), QDateTime::fromMSecsSinceEpoch(qint64(1000000000000) + qint64(i % 9) * 86400000));
            CBManagedObject* album = insert(QStringLiteral("Album"), values);
            if (i % 4 != 1)
                album->setValueForKey(CBVariant(genres[i % 3]), QStringLiteral("Genre"));
            if (i % 6 == 0) {
                CBManagedObject* t = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t%1").arg(i % 4)}});
                t->setValueForKey(CBVariant(album), QStringLiteral("Album"));
            }
            // Reviews, linked half from each side; one without a score.
            if (i % 3 != 2) {
                CBManagedObject* review = insert(QStringLiteral("Review"));
                if (i != 4)
                    review->setValueForKey(i % 5, QStringLiteral("Score"));
                if (i % 2)
                    album->setValueForKey(CBVariant(review), QStringLiteral("Review"));
                else
                    review->setValueForKey(CBVariant(album), QStringLiteral("Album"));
            }
        }
        ASSERT_TRUE(save());
    }

    // Unsaved changes of every kind, which fetches must see.
    void addPendingChanges()
    {
        QList<CBManagedObject*> all = fetch(context.get(), QStringLiteral("Album"));
        all[2]->setValueForKey(QStringLiteral("Beta"), QStringLiteral("Title"));
        all[2]->setValueForKey(1990, QStringLiteral("Year"));
        all[5]->setValueForKey(QVariant(), QStringLiteral("Genre"));
        // A change of a joined object alone: the albums themselves stay unchanged.
        fetch(context.get(), QStringLiteral("Genre"), QStringLiteral("Name == 'Jazz'"))
            .value(0)
            ->setValueForKey(QStringLiteral("Blues"), QStringLiteral("Name"));
        // Reviews move between unchanged albums, from either side; a new one reviews a stored album.
        auto reviewOf = [](CBManagedObject* album) { return CBCast<CBManagedObject>(album->valueForKey(QStringLiteral("Review"))); };
        all[6]->setValueForKey(CBVariant(reviewOf(all[3])), QStringLiteral("Review"));
        reviewOf(all[7])->setValueForKey(CBVariant(all[10]), QStringLiteral("Album"));
        insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 4}, {QStringLiteral("Album"), CBVariant(all[11])}});
        context->deleteObject(reviewOf(all[12]));
        context->deleteObject(all[9]);
        context->deleteObject(all[0]);
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Beta")}, {QStringLiteral("Year"), 1990},
                                         {QStringLiteral("Rating"), 2.5}});
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Zeta")}});
    }

    // The reference: every album read in memory, filtered and sorted in memory.
    QList<CBManagedObject*> reference(const CBPredicatePtr& predicate, const QList<CBSortDescriptor>& sort, int limit)
    {
        InMemoryOnly memory;
        QList<CBManagedObject*> all = context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
        QVariantList list;
        for (CBManagedObject* o : all)
            if (!predicate || predicate->evaluateWithObject(CBVariant(o)))
                list.append(CBVariant(o));
        CBSortDescriptor::sortList(list, sort);
        QList<CBManagedObject*> out;
        for (const QVariant& v : list)
            out.append(static_cast<CBManagedObject*>(CBObjectFromVariant(v)));
        if (limit > 0 && out.size() > limit)
            out.resize(limit);
        return out;
    }


    // CONTAINS, BEGINSWITH, ENDSWITH and LIKE with every option over a table of texts, on the
    // album's own column and through a to-one join, answered by SQL exactly as by the reference.
    void compareTextOperators()
    {
        const QStringList texts{
            QStringLiteral("Émile"), QString::fromUtf16(u"E\u0301MILE"), QStringLiteral("emile"), QStringLiteral("Straße"),
            QStringLiteral("STRASSE"), QStringLiteral("Æther"), QStringLiteral("aether"), QStringLiteral("ﬁne"),
            QStringLiteral("ΣΑΣ"), QStringLiteral("σας"), QStringLiteral("Việt"), QStringLiteral("𐐀bc 𝄞"),
            QStringLiteral("𐐨BC"), QStringLiteral("100% pure"), QStringLiteral("a_b"), QStringLiteral("axb"),
            QStringLiteral("a%b"), QStringLiteral("*star*"), QStringLiteral("a?b"), QString(), QStringLiteral(""),
            QStringLiteral("line\nbreak")};
        for (const QString& text : texts) {
            CBManagedObject* genre = insert(QStringLiteral("Genre"));
            if (!text.isNull())
                genre->setValueForKey(text, QStringLiteral("Name"));
            CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Genre"), CBVariant(genre)}});
            if (!text.isNull())
                album->setValueForKey(text, QStringLiteral("Title"));
        }
        ASSERT_TRUE(save());
        const QStringList terms{QStringLiteral("e"), QStringLiteral("É"), QStringLiteral("emile"), QStringLiteral("ß"),
                                QStringLiteral("ss"), QStringLiteral("æ"), QStringLiteral("Æ"), QStringLiteral("%"),
                                QStringLiteral("_"), QStringLiteral("a%b"), QStringLiteral("𐐨"), QStringLiteral("𐐀BC"),
                                QStringLiteral("ς"), QStringLiteral("fi"), QStringLiteral(""), QStringLiteral("*"),
                                QStringLiteral("?"), QStringLiteral("a?b"), QStringLiteral("*\\**"), QStringLiteral("*e"),
                                QStringLiteral("line*"), QStringLiteral("[a]")};
        int matched = 0;
        for (const char* key : {"Title", "Genre.Name"})
            for (const char* op : {"CONTAINS", "BEGINSWITH", "ENDSWITH", "LIKE"})
                for (const char* options : {"", "[c]", "[d]", "[cd]"}) {
                    const QString format = QStringLiteral("%1 %2%3 %@").arg(QLatin1String(key), QLatin1String(op), QLatin1String(options));
                    for (const QString& term : terms) {
                        CBFetchRequest request(QStringLiteral("Album"));
                        request.setPredicate(CBPredicate::predicateWithFormat(format, {term}));
                        ASSERT_TRUE(request.predicate()) << format.toStdString();
                        QString error;
                        const QList<CBManagedObject*> translated = context->executeFetchRequest(request, &error);
                        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                        const QList<CBManagedObject*> expected = reference(request.predicate(), {}, 0);
                        EXPECT_EQ(translated, expected) << format.toStdString() << " \"" << term.toStdString() << "\"";
                        EXPECT_EQ(context->countForFetchRequest(request), expected.size()) << format.toStdString();
                        matched += int(expected.size());
                    }
                }
        EXPECT_GT(matched, 1000);

        // SQL alone decided: on a fresh context the albums come back as faults, their rows unread.
        auto fresh = reopen();
        for (const char* format : {"Title CONTAINS[cd] 'e'", "Genre.Name BEGINSWITH[c] 'STR'", "Title ENDSWITH[d] 'E'",
                                   "Genre.Name LIKE[cd] '*e*'"}) {
            CBFetchRequest request(QStringLiteral("Album"));
            request.setPredicate(CBPredicate::predicateWithFormat(QString::fromUtf8(format)));
            request.setReturnsObjectsAsFaults(true);
            const QList<CBManagedObject*> found = fresh->executeFetchRequest(request);
            EXPECT_FALSE(found.isEmpty()) << format;
            for (CBManagedObject* o : found)
                EXPECT_TRUE(o->isFault()) << format;
        }
    }

    // Fetches that name the values to read, through a join: on a context that has read nothing, and
    // again once it holds the rows in part, the same albums with their values as the reference.
    void comparePartialFetches()
    {
        auto fresh = reopen();
        for (const char* format : {"Genre.Name CONTAINS[cd] 'jaz'", "Genre.Name == 'Rock' AND Year > 1988", "Review.Score > 1",
                                   "NOT (Genre.Name CONTAINS[cd] 'jaz')", "Genre.Name CONTAINS[cd] 'roc' OR Title == 'Gamma'"}) {
            CBFetchRequest request(QStringLiteral("Album"));
            request.setPredicate(CBPredicate::predicateWithFormat(QString::fromUtf8(format)));
            request.setPropertiesToFetch({QStringLiteral("Title"), QStringLiteral("Year")});
            QStringList expected;
            for (CBManagedObject* o : reference(request.predicate(), {}, 0))
                expected.append(o->valueForKey(QStringLiteral("Title")).toString() + u'/'
                                + o->valueForKey(QStringLiteral("Year")).toString());
            ASSERT_FALSE(expected.isEmpty()) << format;
            for (int time = 0; time < 2; ++time) {
                QString error;
                QStringList found;
                for (CBManagedObject* o : fresh->executeFetchRequest(request, &error))
                    found.append(o->valueForKey(QStringLiteral("Title")).toString() + u'/'
                                 + o->valueForKey(QStringLiteral("Year")).toString());
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(found, expected) << format << (time ? " again" : "");
            }
        }
    }

    void compareAll()
    {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(1000000000000) + 4 * 86400000);
        const QList<std::pair<QString, QVariantList>> predicates{
            {QStringLiteral("Year == 1990"), {}},
            {QStringLiteral("Year != 1990"), {}},
            {QStringLiteral("Year > 1990"), {}},
            {QStringLiteral("Year <= 1990 AND Owned == YES"), {}},
            {QStringLiteral("Year < 1988 OR Rating >= 3.5"), {}},
            {QStringLiteral("NOT (Year == 1990)"), {}},
            {QStringLiteral("NOT (Title == 'Beta')"), {}},
            {QStringLiteral("Title == 'Beta'"), {}},
            {QStringLiteral("Title != 'Beta'"), {}},
            {QStringLiteral("Title == nil"), {}},
            {QStringLiteral("Title != nil"), {}},
            {QStringLiteral("Title == ''"), {}},
            // Led by the title's index.
            {QStringLiteral("Title IN {'Beta', 'Gamma'}"), {}},
            {QStringLiteral("Title == 'Beta' AND Year > 1988"), {}},
            {QStringLiteral("Title == 'Beta' AND Genre.Name == 'Jazz'"), {}},
            {QStringLiteral("Title == 'Beta' OR Year == 1990"), {}},
            {QStringLiteral("Title BEGINSWITH 'B'"), {}},
            {QStringLiteral("Title CONTAINS[cd] 'e'"), {}},
            {QStringLiteral("Title > 'B'"), {}},
            {QStringLiteral("Genre.Name == 'Jazz'"), {}},
            {QStringLiteral("Genre.Name != 'Jazz'"), {}},
            {QStringLiteral("Genre.Name ==[c] 'jazz'"), {}},
            {QStringLiteral("Genre == nil"), {}},
            // A to-one alone against nil: its key column.
            {QStringLiteral("Genre != nil"), {}},
            {QStringLiteral("Genre != nil OR Year == 1990"), {}},
            {QStringLiteral("NOT (Genre == nil) AND Title != 'Beta'"), {}},
            {QStringLiteral("Genre.Name == 'Blues'"), {}},
            {QStringLiteral("Review.Score > 1"), {}},
            {QStringLiteral("Review.Score == nil"), {}},
            {QStringLiteral("Review.Score != 2 AND Year > 1988"), {}},
            {QStringLiteral("Review == nil"), {}},
            {QStringLiteral("Review.Album.Title == 'Beta'"), {}},
            {QStringLiteral("NOT (Review.Score IN {0, 3})"), {}},
            {QStringLiteral("Year IN {1990, 1991, 1995}"), {}},
            {QStringLiteral("NOT (Year IN {1990, 1991})"), {}},
            {QStringLiteral("Released > %@"), {date}},
            {QStringLiteral("Released == %@"), {date}},
            {QStringLiteral("Rating BETWEEN {1, 3}"), {}},
            {QStringLiteral("ANY Tracks.Title == 't0'"), {}},
            {QStringLiteral("Year == 1990 AND Title CONTAINS 'e'"), {}},
            {QStringLiteral("Year == 1990 OR Title CONTAINS 'e'"), {}},
            {QStringLiteral("Year > '1990'"), {}},
            {QStringLiteral("Owned == NO AND NOT (Rating < 2 OR Rating == nil)"), {}},
            {QStringLiteral("Summary == 'x'"), {}},
            // The text operators, in SQL through the store's text functions.
            {QStringLiteral("Title CONTAINS[c] 'BETA'"), {}},
            {QStringLiteral("Title BEGINSWITH[cd] 'e'"), {}},
            {QStringLiteral("Title ENDSWITH 'a'"), {}},
            {QStringLiteral("Title ENDSWITH[d] 'le'"), {}},
            {QStringLiteral("Title LIKE[c] 'b*'"), {}},
            {QStringLiteral("Title LIKE '*'"), {}},
            {QStringLiteral("Title LIKE '?'"), {}},
            {QStringLiteral("Title CONTAINS '%'"), {}},
            {QStringLiteral("Title CONTAINS %@"), {QString()}},
            {QStringLiteral("Title CONTAINS[cd] ''"), {}},
            {QStringLiteral("Title CONTAINS %@"), {QStringLiteral("𝄞")}},
            {QStringLiteral("NOT (Title CONTAINS[cd] 'e')"), {}},
            {QStringLiteral("Year == 1990 OR Title ENDSWITH[c] 'A'"), {}},
            {QStringLiteral("Genre.Name CONTAINS[cd] 'JAZ'"), {}},
            {QStringLiteral("Genre.Name BEGINSWITH[c] 'j' AND NOT (Title LIKE 'B*')"), {}},
            {QStringLiteral("Review.Album.Title ENDSWITH[d] 'e'"), {}},
            {QStringLiteral("Review.Score CONTAINS '1'"), {}},
            // Joins filter in a subquery of their own: nil destinations, negations and mixes with
            // the album's own columns and with sort joins on the same path.
            {QStringLiteral("Genre.Name == nil"), {}},
            {QStringLiteral("NOT (Genre.Name CONTAINS[cd] 'jaz')"), {}},
            {QStringLiteral("Genre.Name CONTAINS[cd] 'jaz' OR Title == 'Gamma'"), {}},
            {QStringLiteral("Genre.Name LIKE 'R*' OR Review.Score == nil"), {}},
            {QStringLiteral("Genre.Name BEGINSWITH 'J' AND Review.Album.Title CONTAINS[c] 'B' AND Year > 1986"), {}},
            {QStringLiteral("Genre.Name CONTAINS[cd] 'a' AND Title MATCHES '.*a'"), {}},
        };
        const QList<QList<CBSortDescriptor>> sorts{
            {},
            {CBSortDescriptor(QStringLiteral("Title"))},
            {CBSortDescriptor(QStringLiteral("Year"), false), CBSortDescriptor(QStringLiteral("Title"))},
            {CBSortDescriptor(QStringLiteral("Rating"))},
            {CBSortDescriptor(QStringLiteral("Genre.Name")), CBSortDescriptor(QStringLiteral("Title"), false)},
            {CBSortDescriptor(QStringLiteral("Review.Score"), false), CBSortDescriptor(QStringLiteral("Title"))},
            {CBSortDescriptor(QStringLiteral("Title"), true, QStringLiteral("caseInsensitiveCompare:"))},
            {sortMissingLast(QStringLiteral("Rating"), true), CBSortDescriptor(QStringLiteral("Title"))},
            {sortMissingLast(QStringLiteral("Year"), false), sortMissingLast(QStringLiteral("Title"), true)},
            {sortMissingLast(QStringLiteral("Review.Score"), true), CBSortDescriptor(QStringLiteral("Title"), false)},
            {CBSortDescriptor(QStringLiteral("Review.Album.Title")), CBSortDescriptor(QStringLiteral("Genre.Name"), false)},
        };
        for (const auto& [format, arguments] : predicates) {
            QString error;
            CBPredicatePtr predicate = CBPredicate::predicateWithFormat(format, arguments, &error);
            ASSERT_TRUE(predicate) << format.toStdString() << ": " << error.toStdString();
            for (const auto& sort : sorts)
                for (int limit : {0, 5}) {
                    CBFetchRequest request(QStringLiteral("Album"));
                    request.setPredicate(predicate);
                    request.setSortDescriptors(sort);
                    request.setFetchLimit(limit);
                    QList<CBManagedObject*> translated = context->executeFetchRequest(request, &error);
                    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                    QList<CBManagedObject*> expected = reference(predicate, sort, limit);
                    EXPECT_EQ(titles(translated), titles(expected))
                        << format.toStdString() << " sorted by " << sort.size() << " keys, limit " << limit;
                    if (sort.size() != 1 || sort[0].selector() == u"compare:")
                        EXPECT_EQ(translated, expected) << format.toStdString() << ", limit " << limit;
                    EXPECT_EQ(context->countForFetchRequest(request), expected.size()) << format.toStdString();
                }
        }
    }
};

TEST_F(CBStoreFetchTest, SQLTranslationAnswersAsTheInMemoryReference)
{
    compareAll();
    comparePartialFetches();
}

TEST_F(CBStoreFetchTest, UnsavedChangesAreMatchedByTheirNewValues)
{
    addPendingChanges();
    compareAll();
}

TEST_F(CBStoreFetchTest, PendingInsertsCountAndPendingDeletesDoNot)
{
    const qint64 before = context->countForFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    EXPECT_EQ(before, 40);
    CBManagedObject* fresh = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Zulu")}});
    QList<CBManagedObject*> zulu = fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Zulu'"));
    EXPECT_EQ(zulu, QList<CBManagedObject*>{fresh});
    CBManagedObject* first = fetch(context.get(), QStringLiteral("Album")).value(0);
    context->deleteObject(first);
    EXPECT_FALSE(fetch(context.get(), QStringLiteral("Album")).contains(first));
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), 40);
    // A changed object matches by its new value, not by the stored one.
    CBManagedObject* beta = fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Gamma'")).value(0);
    beta->setValueForKey(QStringLiteral("Omega"), QStringLiteral("Title"));
    EXPECT_FALSE(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Gamma'")).contains(beta));
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Omega'")).contains(beta));
}

TEST_F(CBStoreFetchTest, BadRequestsAnswerAnErrorNotACrash)
{
    QString error;
    EXPECT_TRUE(context->executeFetchRequest(CBFetchRequest(QStringLiteral("Nope")), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("Nope")));
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("Nope")), &error), -1);
    // Keys the entity does not have are nil, as the reference says.
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("NoSuchKey == 1")).isEmpty());
    EXPECT_EQ(fetch(context.get(), QStringLiteral("Album"), QStringLiteral("NoSuchKey == nil")).size(), 40);
}

// CONTAINS, BEGINSWITH, ENDSWITH and LIKE with every option over a table of texts, on the album's
// own column and through a to-one join, answered by SQL exactly as by the reference.
TEST_F(CBStoreFetchTest, TextOperatorsAnswerInSQLAsTheReferenceOnATableOfTexts)
{
    compareTextOperators();
}

// Rows read together share the dates they have in common; each still reads as the local date
// made from its stored instant, in the zone of the moment it is read.
TEST_F(CBStoreFetchTest, DatesReadInOneGoAreTheLocalDatesOfTheirInstants)
{
    const qint64 day = 86400000;
    const qint64 base = QDateTime(QDate(2020, 3, 1), QTime(12, 30), Qt::UTC).toMSecsSinceEpoch();
    // Three albums per date, and dates on both sides of a change of summer time.
    QList<qint64> instants;
    for (int i = 0; i < 60; ++i)
        instants.append(base + (i % 20) * 3 * day);
    for (qint64 instant : std::as_const(instants))
        insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("dated")},
                                         {QStringLiteral("Released"), QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)}});
    ASSERT_TRUE(save());

    for (const char* zone : {"Europe/Oslo", "America/New_York"}) {
        SCOPED_TRACE(zone);
        const CBTimeZoneScope local(zone);
        auto reader = reopen();
        const QList<CBManagedObject*> albums
            = fetch(reader.get(), QStringLiteral("Album"), QStringLiteral("Title == %@"), {QStringLiteral("dated")});
        ASSERT_EQ(albums.size(), instants.size());
        QStringList read, expected;
        for (qsizetype i = 0; i < albums.size(); ++i) {
            const QDateTime date = albums[i]->valueForKey(QStringLiteral("Released")).toDateTime();
            const QDateTime fresh = QDateTime::fromMSecsSinceEpoch(instants[i]);
            EXPECT_EQ(date.timeSpec(), fresh.timeSpec());
            read.append(date.toString(Qt::ISODateWithMs) + u' ' + QString::number(date.offsetFromUtc()));
            expected.append(fresh.toString(Qt::ISODateWithMs) + u' ' + QString::number(fresh.offsetFromUtc()));
        }
        EXPECT_EQ(read, expected);
    }
}

namespace {

bool hasIndex(const QString& path, const QString& name)
{
    CBSQLiteConnection db;
    if (!db.open(path, false, true, nullptr))
        return false;
    auto s = db.prepareOnce(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?"));
    s->bindText(1, name);
    return s->step() == CBSQLiteStatement::Row;
}

} // namespace

// An equality on an indexed attribute (alone, in a conjunction, in a list, beside a join, counted)
// is answered through that attribute's index: without statistics SQLite took the kind index and
// read every album. Where the store lacks the index (opened read-only) the kind index still serves,
// never a walk of the whole table.
TEST_F(CBStoreFetchTest, AnEqualityOnAnIndexedAttributeIsAnsweredThroughItsIndex)
{
    const QString index = QStringLiteral("i_t_Album_a_Title");
    const QStringList formats{QStringLiteral("Title == 'Beta'"), QStringLiteral("Title == 'Beta' AND Year > 1988"),
                              QStringLiteral("Title IN {'Beta', 'Gamma'}"),
                              QStringLiteral("Genre.Name == 'Jazz' AND Title == 'Beta'")};
    auto run = [&](const std::shared_ptr<CBPersistentStoreCoordinator>& store, const QString& format, bool count) {
        StatementLog log;
        CBManagedObjectContext fresh(store);
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(format));
        QString error;
        if (count)
            EXPECT_EQ(fresh.countForFetchRequest(request, &error), reference(request.predicate(), {}, 0).size()) << format.toStdString();
        else
            EXPECT_EQ(titles(fresh.executeFetchRequest(request, &error)), titles(reference(request.predicate(), {}, 0)))
                << format.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(log.statements.isEmpty()) << format.toStdString();
        return log.plans(path);
    };
    for (const QString& format : formats)
        for (bool count : {false, true}) {
            const QString plans = run(coordinator, format, count);
            EXPECT_TRUE(plans.contains(QStringLiteral("INDEX %1 ").arg(index)))
                << format.toStdString() << (count ? " counted" : "") << ":\n" << plans.toStdString();
        }

    runSQL(QStringLiteral("DROP INDEX %1").arg(index));
    auto reader = openReadOnly();
    ASSERT_TRUE(reader);
    for (const QString& format : formats) {
        const QString plans = run(reader, format, false);
        EXPECT_TRUE(plans.contains(QStringLiteral("i_t_Album_ent")) && !plans.contains(QStringLiteral("SCAN t")))
            << format.toStdString() << ":\n" << plans.toStdString();
    }
}

// An equality on an indexed attribute of a to-one (a role found by its person's name) starts from
// that index and walks back through the key column's index; through a relationship stored by the
// other side's key there is no index to walk back by, and the fetched kind leads as before.
TEST_F(CBStoreFetchTest, AnEqualityReachedThroughAToOneStartsFromTheRelatedIndex)
{
    const struct
    {
        const char* entity;
        const char* format;
        const char* leads; // the index the plan must use; empty: the kind index of the entity
    } cases[] = {
        {"Track", "Album.Title == 'Beta'", "i_t_Album_a_Title"},
        {"Track", "Album.Title IN {'Beta', 'Gamma'} AND Title == 't0'", "i_t_Album_a_Title"},
        {"Track", "Album.Title == 'Beta' OR Title == 't1'", ""},
        {"Track", "Album.Year == 1991", ""},
    };
    for (const auto& c : cases) {
        const QString entity = QString::fromLatin1(c.entity), format = QString::fromLatin1(c.format);
        for (bool count : {false, true}) {
            StatementLog log;
            CBManagedObjectContext fresh(coordinator);
            CBFetchRequest request(entity);
            request.setPredicate(CBPredicate::predicateWithFormat(format));
            CBFetchRequest all(entity);
            QString error;
            QSet<CBManagedObject*> expected;
            for (CBManagedObject* o : fresh.executeFetchRequest(all, &error))
                if (request.predicate()->evaluateWithObject(CBVariant(o)))
                    expected.insert(o);
            ASSERT_FALSE(expected.isEmpty()) << c.format;
            log.statements.clear();
            if (count) {
                EXPECT_EQ(fresh.countForFetchRequest(request, &error), expected.size()) << c.format;
            } else {
                const QList<CBManagedObject*> found = fresh.executeFetchRequest(request, &error);
                EXPECT_EQ(QSet<CBManagedObject*>(found.cbegin(), found.cend()), expected) << c.format;
            }
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            const QString plans = log.plans(path);
            const QString leads = *c.leads ? QString::fromLatin1(c.leads) : QStringLiteral("i_t_%1_ent").arg(entity);
            EXPECT_TRUE(plans.contains(QStringLiteral("INDEX %1 ").arg(leads)))
                << c.format << (count ? " counted" : "") << ":\n" << plans.toStdString();
        }
    }
}

// A relationship indexed by kind has its (kind, key) index in a new store; a store written without
// it gains it when opened for writing, not when opened read-only; a failure to add it refuses the
// store with a message that names the index, and leaves it as it was.
TEST_F(CBStoreFetchTest, AStoreWithoutTheKindIndexGainsItWhenOpenedOrIsRefusedWithAReason)
{
    const QString index = QStringLiteral("i_t_Album_ent_r_Genre");
    ASSERT_TRUE(hasIndex(path, index));
    auto withoutIndex = [&](const QString& andThen) { runSQL(QStringLiteral("DROP INDEX %1").arg(index) + andThen); };
    const QList<CBManagedObject*> jazz = fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Genre.Name CONTAINS[c] 'JAZZ'"));
    ASSERT_FALSE(jazz.isEmpty());
    auto titlesIn = [](CBManagedObjectContext* c) {
        return titles(fetch(c, QStringLiteral("Album"), QStringLiteral("Genre.Name CONTAINS[c] 'JAZZ'")));
    };

    withoutIndex({});
    auto reader = openReadOnly();
    ASSERT_TRUE(reader);
    EXPECT_FALSE(hasIndex(path, index));
    CBManagedObjectContext readContext(reader);
    EXPECT_EQ(titlesIn(&readContext), titles(jazz));

    auto reopened = reopen();
    EXPECT_TRUE(hasIndex(path, index));
    EXPECT_EQ(titlesIn(reopened.get()), titles(jazz));

    // A table in the index's place: the index cannot be made.
    withoutIndex(QStringLiteral("; CREATE TABLE %1 (x)").arg(index));
    auto refused = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
    QString error;
    EXPECT_FALSE(refused->addPersistentStore(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("could not be opened")) && error.contains(index)) << error.toStdString();
    EXPECT_FALSE(refused->hasPersistentStore());
    EXPECT_FALSE(hasIndex(path, index));
    EXPECT_EQ(titlesIn(context.get()), titles(jazz));
}

namespace {

// The album lists its title and genre: a fetch of those alone reads them from the listed index.
class CBStoreListedFetchTest : public CBStoreFetchTest
{
protected:
    std::shared_ptr<CBManagedObjectModel> makeModel() override
    {
        auto m = CBStoreFetchTest::makeModel();
        for (const auto& e : m->entities())
            if (e->name() == QStringLiteral("Album"))
                e->setListedProperties({QStringLiteral("Title"), QStringLiteral("Genre")});
        return m;
    }

    // Each album fetched, in order: its key, title and genre's name.
    static QStringList rows(CBManagedObjectContext* c, const QStringList& properties, const QString& predicate = {})
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPropertiesToFetch(properties);
        if (!predicate.isEmpty())
            request.setPredicate(CBPredicate::predicateWithFormat(predicate));
        QString error;
        QStringList out;
        for (CBManagedObject* o : c->executeFetchRequest(request, &error)) {
            const auto* genre = dynamic_cast<const CBManagedObject*>(CBObjectFromVariant(o->valueForKey(QStringLiteral("Genre"))));
            out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg(o->objectID().isTemporaryID() ? QStringLiteral("new") : QString::number(o->objectID().primaryKey()),
                                o->valueForKey(QStringLiteral("Title")).isNull() ? QStringLiteral("<nil>")
                                                                                 : o->valueForKey(QStringLiteral("Title")).toString(),
                                genre ? genre->valueForKey(QStringLiteral("Name")).toString() : QStringLiteral("<none>"),
                                o->isFault() ? QStringLiteral("fault") : QStringLiteral("read")));
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return out;
    }

    static QString listedIndexOf(const QString& path)
    {
        CBSQLiteConnection db;
        if (!db.open(path, false, true, nullptr))
            return {};
        auto s = db.prepareOnce(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'i_t_Album_listed_%'"));
        return s->step() == CBSQLiteStatement::Row ? s->text(0) : QString();
    }
};

} // namespace

// The listed properties alone, of every album, come from the listed index in key order, and answer
// exactly as the rows do: values, order, objects changed, deleted or added unsaved. Anything more
// (a property not listed, a predicate) reads the rows. A store written without the index reads the
// rows read-only and gains the index when opened for writing, answering as before.
TEST_F(CBStoreListedFetchTest, TheListedPropertiesComeFromTheirIndexAndAnswerAsTheRows)
{
    const QString index = listedIndexOf(path);
    ASSERT_TRUE(index.startsWith(QStringLiteral("i_t_Album_listed_"))) << index.toStdString();
    const QStringList listed{QStringLiteral("Title"), QStringLiteral("Genre")};
    auto readThrough = [&](CBManagedObjectContext* c, const QStringList& properties, const QString& predicate = {}) {
        StatementLog log;
        const QStringList answer = rows(c, properties, predicate);
        return std::make_pair(answer, log.plans(path));
    };
    // What the rows answer: the whole albums, in a context of their own.
    auto whole = [&](CBManagedObjectContext* c, const QString& predicate = {}) {
        QStringList answer = rows(c, {}, predicate);
        for (QString& row : answer)
            row = row.section(u'|', 0, 2);
        return answer;
    };
    auto withoutState = [](QStringList answer) {
        for (QString& row : answer)
            row = row.section(u'|', 0, 2);
        return answer;
    };

    auto fresh = reopen();
    const QStringList expected = whole(reopen().get());
    ASSERT_EQ(expected.size(), 40);
    const auto [fromIndex, plans] = readThrough(fresh.get(), listed);
    EXPECT_EQ(withoutState(fromIndex), expected);
    EXPECT_TRUE(plans.contains(QStringLiteral("COVERING INDEX %1").arg(index))) << plans.toStdString();
    // Read in part: the objects stay faults for everything else.
    EXPECT_TRUE(std::all_of(fromIndex.begin(), fromIndex.end(), [](const QString& row) { return row.endsWith(u"|fault"); }));
    // One of them alone, or more than them, or a predicate: the rows.
    for (const auto& [properties, predicate] : std::vector<std::pair<QStringList, QString>>{
             {{QStringLiteral("Title")}, {}}, {{QStringLiteral("Title"), QStringLiteral("Year")}, {}}, {listed, QStringLiteral("Year > 1990")}}) {
        auto other = reopen();
        const auto [answer, otherPlans] = readThrough(other.get(), properties, predicate);
        EXPECT_EQ(withoutState(answer), whole(reopen().get(), predicate)) << properties.join(u',').toStdString();
        EXPECT_EQ(otherPlans.contains(index), properties == QStringList{QStringLiteral("Title")} && predicate.isEmpty())
            << otherPlans.toStdString();
    }

    // Unsaved changes in the context asked: a title changed, a genre taken away, an album deleted,
    // a new one; the same answer as a whole fetch in that context.
    auto changed = reopen();
    const QList<CBManagedObject*> albums = fetch(changed.get(), QStringLiteral("Album"));
    albums[3]->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("Title"));
    albums[5]->setValueForKey(QVariant(), QStringLiteral("Genre"));
    changed->deleteObject(albums[7]);
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Newest")}}, changed.get());
    EXPECT_EQ(withoutState(rows(changed.get(), listed)), withoutState(rows(changed.get(), {})));

    // A store without the index: read-only, the rows answer; opened for writing, it gains the index.
    runSQL(QStringLiteral("DROP INDEX %1").arg(index));
    auto reader = openReadOnly();
    ASSERT_TRUE(reader);
    CBManagedObjectContext readContext(reader);
    const auto [fromRows, rowPlans] = readThrough(&readContext, listed);
    EXPECT_EQ(withoutState(fromRows), expected);
    EXPECT_FALSE(rowPlans.contains(index)) << rowPlans.toStdString();
    EXPECT_TRUE(listedIndexOf(path).isEmpty());
    auto regained = reopen();
    EXPECT_EQ(listedIndexOf(path), index);
    const auto [again, againPlans] = readThrough(regained.get(), listed);
    EXPECT_EQ(withoutState(again), expected);
    EXPECT_TRUE(againPlans.contains(QStringLiteral("COVERING INDEX %1").arg(index))) << againPlans.toStdString();
}

namespace {

class CBStoreGramsFetchTest : public CBStoreFetchTest
{
protected:
    void SetUp() override
    {
        withGrams = true;
        CBStoreFetchTest::SetUp();
    }

    // The stored signatures against those made afresh from the stored texts: a missing, stale or
    // extra row is a text the search would miss or a row it would keep.
    static QStringList staleSignatures(const QString& path, const QString& table, const QString& column)
    {
        CBSQLiteConnection db;
        if (!db.open(path, false, true, nullptr))
            return {QStringLiteral("cannot open")};
        auto s = db.prepareOnce(QStringLiteral("SELECT t.pk, x.pk FROM %1 t FULL JOIN x_%1_%2 x ON x.pk = t.pk "
                                               "WHERE x.pk IS NULL OR t.pk IS NULL OR x.sig IS NOT cb_grams(t.%2)")
                                    .arg(table, column));
        if (!s)
            return {db.lastError()};
        QStringList stale;
        while (s->step() == CBSQLiteStatement::Row)
            stale.append(s->text(0) + u'/' + s->text(1));
        return stale;
    }
};

} // namespace

TEST_F(CBStoreGramsFetchTest, SQLTranslationAnswersAsTheInMemoryReference)
{
    compareAll();
    comparePartialFetches();
    addPendingChanges();
    compareAll();
}

TEST_F(CBStoreGramsFetchTest, TextOperatorsAnswerInSQLAsTheReferenceOnATableOfTexts)
{
    compareTextOperators();
}

// The signatures follow every saved insert, change and delete; a store that lacks them (or one of
// their triggers) gains them whole when opened for writing; one opened read-only without them
// searches the texts alone and answers the same.
TEST_F(CBStoreGramsFetchTest, SignaturesStayInStepAndAStoreWithoutThemGainsThem)
{
    const QString search = QStringLiteral("Title CONTAINS[cd] 'emil'");
    auto titlesIn = [&](CBManagedObjectContext* c) { return titles(fetch(c, QStringLiteral("Album"), search)); };
    const QStringList before = titlesIn(context.get());
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(staleSignatures(path, QStringLiteral("t_Album"), QStringLiteral("a_Title")).isEmpty());

    QList<CBManagedObject*> albums = fetch(context.get(), QStringLiteral("Album"));
    albums[1]->setValueForKey(QStringLiteral("Emilia"), QStringLiteral("Title"));
    albums[2]->setValueForKey(QVariant(), QStringLiteral("Title"));
    context->deleteObject(albums[3]);
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Bémil")}});
    ASSERT_TRUE(save());
    EXPECT_TRUE(staleSignatures(path, QStringLiteral("t_Album"), QStringLiteral("a_Title")).isEmpty());
    EXPECT_TRUE(staleSignatures(path, QStringLiteral("t_Genre"), QStringLiteral("a_Name")).isEmpty());
    const QStringList after = titlesIn(reopen().get());
    EXPECT_TRUE(after.contains(QStringLiteral("Emilia")) && after.contains(QStringLiteral("Bémil"))) << after.join(u',').toStdString();
    EXPECT_EQ(after, titlesIn(context.get()));

    // Written without the signatures, or with a trigger lost: a text changed since is in no signature.
    const std::pair<QString, QString> losses[] = {
        {QStringLiteral("DROP TRIGGER x_t_Album_a_Title_inserted; DROP TRIGGER x_t_Album_a_Title_updated; "
                        "DROP TRIGGER x_t_Album_a_Title_deleted; DROP TABLE x_t_Album_a_Title"),
         QStringLiteral("Gamma")},
        {QStringLiteral("DROP TRIGGER x_t_Album_a_Title_updated"), QStringLiteral("alpha")},
    };
    for (const auto& [loss, changed] : losses) {
        runSQL(loss + QStringLiteral("; UPDATE t_Album SET a_Title = 'Emile %1' WHERE a_Title = '%1'").arg(changed));
        auto reader = openReadOnly();
        ASSERT_TRUE(reader);
        CBManagedObjectContext readContext(reader);
        const QStringList read = titlesIn(&readContext);
        EXPECT_TRUE(read.contains(QStringLiteral("Emile ") + changed)) << loss.toStdString();
        EXPECT_FALSE(staleSignatures(path, QStringLiteral("t_Album"), QStringLiteral("a_Title")).isEmpty()) << loss.toStdString();

        auto reopened = reopen();
        EXPECT_TRUE(staleSignatures(path, QStringLiteral("t_Album"), QStringLiteral("a_Title")).isEmpty()) << loss.toStdString();
        EXPECT_EQ(titlesIn(reopened.get()), read) << loss.toStdString();
    }
}
