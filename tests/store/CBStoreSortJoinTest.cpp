// Sorting through a to-one relationship stays in SQL (with its limit) while the context has
// unsaved changes in the joined table, and still answers as the in-memory reference.

#include "CBStoreTestSupport.h"

#include "store/CBManagedObjectContextPrivate.h"

namespace {

constexpr int kAlbums = 60;

QList<CBManagedObject*> inMemory(CBManagedObjectContext* c, const CBFetchRequest& request)
{
    CBStoreSetSQLTranslationEnabled(false);
    QList<CBManagedObject*> out = c->executeFetchRequest(request);
    CBStoreSetSQLTranslationEnabled(true);
    return out;
}

} // namespace

class CBStoreSortJoinTest : public CBStoreTest
{
protected:
    void SetUp() override
    {
        CBStoreTest::SetUp();
        for (int i = 0; i < kAlbums; ++i) {
            CBManagedObject* genre = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("G%1").arg(i, 2, 10, QLatin1Char('0'))}});
            CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'))}});
            album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
        }
        ASSERT_TRUE(save());
        fresh = reopen();
    }

    CBManagedObject* albumTitled(const QString& title)
    {
        return fetch(fresh.get(), QStringLiteral("Album"), QStringLiteral("Title == %@"), {title}).value(0);
    }

    CBManagedObject* genreOf(CBManagedObject* album) { return CBCast<CBManagedObject>(album->valueForKey(QStringLiteral("Genre"))); }

    static CBFetchRequest byGenre(bool ascending, int limit)
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setSortDescriptors({CBSortDescriptor(QStringLiteral("Genre.Name"), ascending), CBSortDescriptor(QStringLiteral("Title"))});
        request.setFetchLimit(limit);
        return request;
    }

    std::unique_ptr<CBManagedObjectContext> fresh;
};

TEST_F(CBStoreSortJoinTest, NewRowsInTheJoinedTableLeaveTheSortInSQL)
{
    // The new genre is what a new item's companion is to the numbering fetch: nothing stored
    // points at it, so the stored order through the key column still holds.
    insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Zz")}}, fresh.get());
    const QList<CBManagedObject*> top = fresh->executeFetchRequest(byGenre(false, 1));
    EXPECT_EQ(titles(top), QStringList{QStringLiteral("A59")});
    // Only the answer (and its genre) were read, not the whole table.
    EXPECT_LT(fresh->registeredObjects().size(), 6);
    EXPECT_EQ(top, inMemory(fresh.get(), byGenre(false, 1)));
}

TEST_F(CBStoreSortJoinTest, ChangedJoinedRowsSortByTheirNewValues)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const QList<Case> cases{
        {"renamed to the top", [&] { genreOf(albumTitled(QStringLiteral("A10")))->setValueForKey(QStringLiteral("ZZZ"), QStringLiteral("Name")); }},
        {"renamed to the bottom", [&] { genreOf(albumTitled(QStringLiteral("A59")))->setValueForKey(QStringLiteral("AAA"), QStringLiteral("Name")); }},
        {"name cleared", [&] { genreOf(albumTitled(QStringLiteral("A58")))->setValueForKey(QVariant(), QStringLiteral("Name")); }},
        {"genre deleted", [&] { fresh->deleteObject(genreOf(albumTitled(QStringLiteral("A57")))); }},
        {"new album with a new genre", [&] {
             CBManagedObject* g = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("G30")}}, fresh.get());
             insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("B")}, {QStringLiteral("Genre"), CBVariant(g)}}, fresh.get());
         }},
        {"album moved to another stored genre", [&] {
             albumTitled(QStringLiteral("A01"))->setValueForKey(CBVariant(genreOf(albumTitled(QStringLiteral("A56")))), QStringLiteral("Genre"));
         }},
    };
    // Each round applies the changes up to one case to a context that has read nothing else.
    for (qsizetype upTo = 0; upTo < cases.size(); ++upTo) {
        const char* name = cases[upTo].name;
        fresh = reopen();
        for (qsizetype i = 0; i <= upTo; ++i)
            cases[i].change();
        QList<std::tuple<bool, int, QStringList>> answers;
        for (bool ascending : {false, true})
            for (int limit : {1, 3, 0}) {
                const qsizetype before = fresh->registeredObjects().size();
                answers.append({ascending, limit, titles(fresh->executeFetchRequest(byGenre(ascending, limit)))});
                if (limit > 0)
                    EXPECT_LT(fresh->registeredObjects().size() - before, 12) << name << ": a limited sort read the table";
            }
        for (const auto& [ascending, limit, got] : answers)
            EXPECT_EQ(got, titles(inMemory(fresh.get(), byGenre(ascending, limit))))
                << name << (ascending ? " ascending" : " descending") << " limit " << limit;
    }
}
