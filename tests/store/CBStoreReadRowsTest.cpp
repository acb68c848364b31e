// Reading stored values with a read-only statement written in the model's names, without making
// objects of the rows.

#include "CBStoreTestSupport.h"

namespace {

// Adds two helpers to the shared store fixture. Each test first calls writeCollection to fill and
// save the store. Most then compare the list of texts from rows with what the statement should
// give.
class CBStoreReadRowsTest : public CBStoreTest
{
protected:
    // Two albums with tracks, artists shared between them, credits of a composer and a conductor.
    void writeCollection()
    {
        // The second title holds characters outside ASCII, and one outside Latin-1, so the tests
        // also show that such text comes back from the store unchanged.
        CBManagedObject* blue = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Kind of Blue")}});
        CBManagedObject* rite = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Sacre \u00e9t\u00e9 \u65e5")}});
        const QList<std::pair<CBManagedObject*, QString>> tracks{
            {blue, QStringLiteral("So What")}, {blue, QStringLiteral("Blue in Green")}, {rite, QStringLiteral("Augures")}};
        // The number runs on across the albums: So What is 1, Blue in Green 2 and Augures 3.
        // Ordering by it therefore gives one fixed order for all tracks.
        int number = 0;
        for (const auto& [album, title] : tracks) {
            CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), title},
                                                                      {QStringLiteral("Number"), ++number}});
            track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
        }
        CBManagedObject* miles = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Miles")}});
        CBManagedObject* bill = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Bill")}});
        // Bill is on both albums and Miles on one, which makes three pairs in the many-to-many.
        blue->addObject(QStringLiteral("Artists"), miles);
        blue->addObject(QStringLiteral("Artists"), bill);
        rite->addObject(QStringLiteral("Artists"), bill);
        CBManagedObject* igor = insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("Igor")}});
        CBManagedObject* pierre = insert(QStringLiteral("Conductor"), {{QStringLiteral("Name"), QStringLiteral("Pierre")}});
        // Both credits point at a Person, but one is a Composer and the other a Conductor, so a
        // statement on Person has to find rows of two different entities.
        for (CBManagedObject* person : {igor, pierre}) {
            CBManagedObject* credit = insert(QStringLiteral("Credit"));
            credit->setValueForKey(CBVariant(person), QStringLiteral("Person"));
            credit->setValueForKey(CBVariant(rite), QStringLiteral("Album"));
        }
        // The reading tests depend on this save, because readRows answers from the store and not
        // from changes that are still only in the context.
        ASSERT_TRUE(save());
    }

    // Each row's columns as texts joined by "|", the rows in order.
    QStringList rows(const QString& sql, const QVariantList& bindings = {}, QString* error = nullptr)
    {
        QStringList out;
        QString message;
        // The reader gets one row at a time. It turns the values into text while it has the row,
        // and returns true to ask for the next one.
        const bool read = context->readRows(sql, bindings, [&out](const CBStoredRow& row) {
            QStringList columns;
            // A null is written as "nil" so that it can't be mistaken for an empty text.
            for (int i = 0; i < row.columnCount(); ++i)
                columns.append(row.isNull(i) ? QStringLiteral("nil") : row.value(i).toString());
            out.append(columns.join(u'|'));
            return true;
        }, &message);
        // A caller that passes error expects a refusal, so a failed read does not fail the test
        // here. If the statement is accepted after all, error ends up empty and a caller looking
        // for a message in it fails.
        if (error)
            *error = read ? QString() : message;
        else
            EXPECT_TRUE(read) << message.toStdString();
        return out;
    }
};

TEST_F(CBStoreReadRowsTest, ReadsWhatIsSavedByTheModelsNames)
{
    writeCollection();
    // An unsaved change is the context's alone.
    fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Kind of Blue'")).value(0)->setValueForKey(
        QStringLiteral("Changed"), QStringLiteral("Title"));
    // The bound 2 leaves tracks 2 and 3. The first row still says Kind of Blue although the
    // context already holds "Changed" for that album. The name in braces follows the table alias,
    // as in a.{Album.Title}.
    EXPECT_EQ(rows(QStringLiteral("SELECT a.{Album.Title}, t.{Track.Title}, t.{Track.Number} FROM {Track} t "
                                  "JOIN {Album} a ON a.pk = t.{Track.Album} "
                                  "WHERE t.ent IN ({Track*}) AND t.{Track.Number} >= ? ORDER BY t.{Track.Number}"),
                   {2}),
              (QStringList{QStringLiteral("Kind of Blue|Blue in Green|2"), QStringLiteral("Sacre \u00e9t\u00e9 \u65e5|Augures|3")}));
    // A text in quotes keeps its braces.
    EXPECT_EQ(rows(QStringLiteral("SELECT '{Album}', count(*) FROM {Album}")), QStringList{QStringLiteral("{Album}|2")});
}

TEST_F(CBStoreReadRowsTest, AManyToManyReadsAsOwnersAndMembersFromEitherSide)
{
    writeCollection();
    // The columns owner and member take their meaning from the relationship that is named: with
    // {Album.Artists} the owner is the album and the member the artist.
    const QString byAlbum = QStringLiteral("SELECT a.{Album.Title}, r.{Artist.Name} FROM {Album.Artists} j "
                                           "JOIN {Album} a ON a.pk = j.owner JOIN {Artist} r ON r.pk = j.member "
                                           "ORDER BY 1, 2");
    // Named from the artist's side, owner and member change places, but the selected columns stay
    // the same, so both statements must give equal rows.
    const QString byArtist = QStringLiteral("SELECT a.{Album.Title}, r.{Artist.Name} FROM {Artist.Albums} j "
                                            "JOIN {Artist} r ON r.pk = j.owner JOIN {Album} a ON a.pk = j.member "
                                            "ORDER BY 1, 2");
    // Sorted by title and then name, so Bill comes before Miles although Miles was added first.
    const QStringList expected{QStringLiteral("Kind of Blue|Bill"), QStringLiteral("Kind of Blue|Miles"),
                               QStringLiteral("Sacre \u00e9t\u00e9 \u65e5|Bill")};
    EXPECT_EQ(rows(byAlbum), expected);
    EXPECT_EQ(rows(byArtist), expected);
}

TEST_F(CBStoreReadRowsTest, KindsListTheEntityAndItsSubEntities)
{
    writeCollection();
    // The star stands for the kinds of Person with its sub-entities, so a Composer and a Conductor
    // are both found.
    EXPECT_EQ(rows(QStringLiteral("SELECT p.{Person.Name} FROM {Credit} c JOIN {Person} p ON p.pk = c.{Credit.Person} "
                                  "WHERE p.ent IN ({Person*}) ORDER BY 1")),
              (QStringList{QStringLiteral("Igor"), QStringLiteral("Pierre")}));
    // Here the kinds are narrower, and Pierre, a Conductor, is left out.
    EXPECT_EQ(rows(QStringLiteral("SELECT {Composer.Name} FROM {Composer} WHERE ent IN ({Composer*})")),
              QStringList{QStringLiteral("Igor")});
}

TEST_F(CBStoreReadRowsTest, StopsWhenTheReaderSaysSo)
{
    writeCollection();
    int seen = 0;
    // Stopping early is not an error: readRows still returns true, and only one of the three
    // tracks has been seen.
    EXPECT_TRUE(context->readRows(QStringLiteral("SELECT pk FROM {Track}"), {}, [&seen](const CBStoredRow&) {
        ++seen;
        return false;
    }));
    EXPECT_EQ(seen, 1);
}

TEST_F(CBStoreReadRowsTest, RefusesWhatItCannotNameOrWouldWrite)
{
    writeCollection();
    // Each statement is paired with a part of the message it must give. The last one has its
    // unknown name outside braces, so it is not one of the model's names to be replaced.
    const QList<std::pair<QString, QString>> refused{
        {QStringLiteral("SELECT pk FROM {Record}"), QStringLiteral("no entity Record")},
        {QStringLiteral("SELECT {Album.Label} FROM {Album}"), QStringLiteral("Album has no Label")},
        // The one-to-many side and a to-one stored by its inverse live in the other entity's column.
        {QStringLiteral("SELECT {Album.Tracks} FROM {Album}"), QStringLiteral("Album.Tracks has no column")},
        {QStringLiteral("SELECT {Album.Review} FROM {Album}"), QStringLiteral("Album.Review has no column")},
        {QStringLiteral("SELECT pk FROM {Album"), QStringLiteral("not closed")},
        {QStringLiteral("SELECT pk FROM {Album} WHERE ent IN ({Album.Title*})"), QStringLiteral("Album.Title* has no column")},
        {QStringLiteral("DELETE FROM {Album}"), QStringLiteral("would write")},
        {QStringLiteral("SELECT a_Missing FROM {Album}"), QStringLiteral("no such column")},
    };
    for (const auto& [sql, problem] : refused) {
        QString error;
        rows(sql, {}, &error);
        EXPECT_TRUE(error.contains(problem)) << sql.toStdString() << ": " << error.toStdString();
    }
    // The refused DELETE has left both albums in place.
    EXPECT_EQ(fetch(context.get(), QStringLiteral("Album")).size(), 2);
}

} // namespace
