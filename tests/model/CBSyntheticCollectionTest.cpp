// The made-up collections of the benchmarks: what they hold and that a seed always gives the same.

#include "CBSyntheticCollection.h"
#include "model/CBMusicModel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Google Test messages are streamed, so a QString is turned into a standard string first.
std::string collectionText(const QString& text)
{
    return text.toStdString();
}

// Each test gets its own temporary directory, and a store is a named file in it. Tests write
// through one coordinator and read through another opened on the same name, so they check what was
// stored rather than objects left in the writer's memory.
class CBSyntheticCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::shared_ptr<CBPersistentStoreCoordinator> open(const QString& name)
    {
        // Opening the same name again reaches the file written before; that is how the reading
        // side finds the collection.
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(dir.filePath(name), &error)) {
            // The method returns a value, so a fatal assert cannot be used here. The failure is
            // recorded and null returned, which the caller has to expect.
            ADD_FAILURE() << collectionText(error);
            return nullptr;
        }
        return coordinator;
    }

    CBSyntheticCollectionResult write(const QString& name, const CBSyntheticCollectionOptions& options)
    {
        CBSyntheticCollectionResult result;
        auto coordinator = open(name);
        QString error;
        // The && keeps the writer from running on a null coordinator. After a failure the test is
        // marked as failed but goes on with whatever the result holds.
        EXPECT_TRUE(coordinator && CBSyntheticCollection::write(coordinator, options, &result, &error))
            << collectionText(error);
        return result;
    }

    static QList<CBManagedObject*> all(CBManagedObjectContext& context, const QString& entity)
    {
        CBFetchRequest request(entity);
        // Only objects of exactly this entity are wanted; with subentities included, an object
        // could turn up under its parent entity as well.
        request.setIncludesSubentities(false);
        QList<CBManagedObject*> objects = context.executeFetchRequest(request);
        // The fetch asks for no order, so sorting by primary key makes the sequence repeatable,
        // which dump() needs to compare two stores line by line.
        std::sort(objects.begin(), objects.end(), [](CBManagedObject* a, CBManagedObject* b) {
            return a->objectID().primaryKey() < b->objectID().primaryKey();
        });
        return objects;
    }

    static CBManagedObject* one(const CBManagedObject* o, const QString& key)
    {
        // Gives the target of a to-one relationship, or null when it is unset, so the result also
        // serves as a plain presence check.
        return CBCast<CBManagedObject>(o->storedValueForKey(key));
    }

    // Every stored value of every object, in key order: equal dumps mean equal collections.
    QStringList dump(const QString& name)
    {
        CBManagedObjectContext context(open(name));
        QStringList out;
        for (const auto& e : CBMusicModel::sharedModel()->entities()) {
            if (e->isAbstract())
                continue;
            for (CBManagedObject* o : all(context, e->name())) {
                QStringList values;
                for (const CBPropertyDescription* p : e->properties()) {
                    if (!p->isRelationship())
                        values.append(o->storedValueForKey(p->name()).toString());
                    else if (!static_cast<const CBRelationshipDescription*>(p)->isToMany())
                        values.append(one(o, p->name()) ? one(o, p->name())->objectID().URIString().section(u'/', 3, 4)
                                                        : QString());
                    else
                        values.append(QString::number(o->objectsForKey(p->name()).size()));
                }
                out.append(e->name() + u": " + values.join(u'|'));
            }
        }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(CBSyntheticCollectionTest, HoldsTheAskedShapeWithCompanionsAndSharedValues)
{
    CBSyntheticCollectionOptions options;
    options.albums = 60;
    options.tracksPerAlbum = 5;
    options.rolesPerTrack = 4;
    // Sixty albums at 7 per save make eight full batches, 56 albums, and a last one of 4.
    options.albumsPerSave = 7; // several batches, the last one partial
    const CBSyntheticCollectionResult result = write(QStringLiteral("a"), options);

    CBManagedObjectContext context(open(QStringLiteral("a")));
    // What the writer reports is what the store holds.
    for (const auto& e : CBMusicModel::sharedModel()->entities()) {
        if (e->isAbstract())
            continue;
        // Counting without subentities matches the writer's tally, which is kept per exact entity.
        // An entity missing from the tally reads as 0, so the store must hold none of it either.
        CBFetchRequest request(e->name());
        request.setIncludesSubentities(false);
        EXPECT_EQ(context.countForFetchRequest(request), result.objectsPerEntity.value(e->name()))
            << collectionText(e->name());
    }
    EXPECT_EQ(result.objectsPerEntity.value(QStringLiteral("Album")), 60);
    EXPECT_EQ(result.objectsPerEntity.value(QStringLiteral("Track")), 60 * 5);
    // rolesPerTrack = 4: artist, composer, musician, credit on every track, plus the album's roles.
    for (const char* role : {"Artist", "Composer", "Musician", "Credit"})
        EXPECT_GE(result.objectsPerEntity.value(QString::fromLatin1(role)), 60 * 5) << role;
    // With four roles per track the conductor is not among those written, so a single one would
    // mean the limit was ignored.
    EXPECT_EQ(result.objectsPerEntity.value(QStringLiteral("Conductor")), 0);
    // No number of loans is set in the options here, yet some must exist: the default is not an
    // empty loan list.
    for (const char* some : {"Disc", "Header", "SubTrack", "CompositionCollectible", "OnlineLink", "LocalLink", "Loan"})
        EXPECT_GT(result.objectsPerEntity.value(QString::fromLatin1(some)), 0) << some;

    // Numbered objects: one companion each, numbered 1..n per entity.
    for (const char* entity : {"Album", "Track", "Artist", "Genre", "ArtistPerson", "OnlineLink"}) {
        QList<qint64> numbers;
        for (CBManagedObject* o : all(context, QString::fromLatin1(entity))) {
            CBManagedObject* companion = one(o, QStringLiteral("ItemDelegate"));
            ASSERT_TRUE(companion) << entity;
            numbers.append(companion->storedValueForKey(QStringLiteral("UniqueID")).toLongLong());
        }
        // Three checks together prove the run 1..n. The numbers 1, 2, 2, 4 would pass the first
        // and last checks with a size of 4, and only the search for equal neighbours catches the
        // repeated 2, which needs the sorted order.
        std::sort(numbers.begin(), numbers.end());
        // Must stop the test when the list is empty, since first() and last() need at least one
        // element.
        ASSERT_FALSE(numbers.isEmpty()) << entity;
        EXPECT_EQ(numbers.first(), 1) << entity;
        EXPECT_EQ(numbers.last(), numbers.size()) << entity;
        EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end()) << entity;
    }
    // Values and persons: a name companion each, names unique within the list.
    for (const char* entity : {"Genre", "Label", "ArtistPerson", "Owner", "UserDefinedLookupItem"}) {
        QSet<QString> names;
        const QList<CBManagedObject*> values = all(context, QString::fromLatin1(entity));
        for (CBManagedObject* o : values) {
            CBManagedObject* names_ = one(o, QStringLiteral("Delegate"));
            ASSERT_TRUE(names_) << entity;
            names.insert(names_->storedValueForKey(QStringLiteral("DisplayName")).toString());
        }
        // Equal names fall together in the set, so two values sharing a name leave it smaller than
        // the list.
        EXPECT_EQ(names.size(), values.size()) << entity;
        // A null QString equals an empty one, so this catches a missing name as well as a blank
        // one.
        EXPECT_FALSE(names.contains(QString())) << entity;
    }

    // The tree: every track under exactly one disc or header, every level reaches its album.
    qsizetype tracksFound = 0;
    // Counts for each person the albums they appear on. The artists are first gathered in a set
    // per album, so a person on all five tracks of one album still counts once, and a count above
    // 1 means real sharing between albums.
    QHash<CBManagedObject*, int> albumsOfArtist;
    for (CBManagedObject* album : all(context, QStringLiteral("Album"))) {
        ASSERT_TRUE(one(album, QStringLiteral("ItemDelegate")));
        ASSERT_TRUE(one(album, QStringLiteral("SearchString")));
        EXPECT_EQ(album->objectsForKey(QStringLiteral("OnlineLinks")).size(), 1);
        QSet<CBManagedObject*> artists;
        const QList<CBManagedObject*> discs = album->objectsForKey(QStringLiteral("Discs"));
        ASSERT_FALSE(discs.isEmpty());
        qsizetype tracksOfAlbum = 0;
        for (CBManagedObject* disc : discs) {
            EXPECT_EQ(one(disc, QStringLiteral("Album")), album);
            // Tracks hang either directly on the disc or under one of its headers, so both lists
            // are joined before checking.
            QList<CBManagedObject*> tracks = disc->objectsForKey(QStringLiteral("Tracks"));
            for (CBManagedObject* header : disc->objectsForKey(QStringLiteral("Headers")))
                tracks += header->objectsForKey(QStringLiteral("Tracks"));
            for (CBManagedObject* track : tracks) {
                // Comparing the two null tests demands exactly one parent: with both set it is
                // false against false, with neither true against true, and either way the check
                // fails.
                EXPECT_NE(one(track, QStringLiteral("Disc")) == nullptr, one(track, QStringLiteral("Header")) == nullptr);
                EXPECT_EQ(track->objectsForKey(QStringLiteral("Artists")).size(), 1);
                EXPECT_EQ(track->objectsForKey(QStringLiteral("Credits")).size(), 1);
                for (CBManagedObject* role : track->objectsForKey(QStringLiteral("Artists"))) {
                    // The link is checked from both ends, since the role was found through the
                    // track's list and must point back to that track.
                    EXPECT_EQ(one(role, QStringLiteral("Track")), track);
                    artists.insert(one(role, QStringLiteral("ArtistPerson")));
                }
                for (CBManagedObject* sub : track->objectsForKey(QStringLiteral("SubTracks")))
                    EXPECT_EQ(one(sub, QStringLiteral("Track")), track);
            }
            tracksOfAlbum += tracks.size();
        }
        // The tracks asked for are per album, spread over its discs, not per disc.
        EXPECT_EQ(tracksOfAlbum, 5);
        tracksFound += tracksOfAlbum;
        for (CBManagedObject* artist : std::as_const(artists))
            ++albumsOfArtist[artist];
    }
    EXPECT_EQ(tracksFound, 60 * 5);
    // Persons are shared across albums.
    EXPECT_TRUE(std::any_of(albumsOfArtist.begin(), albumsOfArtist.end(), [](int albums) { return albums > 1; }));

    // Loans: every one in the album's history, those still out also its last loan.
    for (CBManagedObject* loan : all(context, QStringLiteral("Loan"))) {
        CBManagedObject* album = one(loan, QStringLiteral("CollectibleHistory"));
        ASSERT_TRUE(album);
        EXPECT_TRUE(album->objectsForKey(QStringLiteral("LoanHistory")).contains(loan));
        // A loan without a return date is still out.
        const bool out = !loan->storedValueForKey(QStringLiteral("ReturnDate")).isValid();
        // Checks both directions: a loan still out must be the album's last loan, and a returned
        // one must not be. As the album holds just one last loan, two open loans on the same album
        // would fail.
        EXPECT_EQ(one(album, QStringLiteral("LastLoan")) == loan, out);
        EXPECT_TRUE(one(loan, QStringLiteral("Loaner")));
    }
}

TEST_F(CBSyntheticCollectionTest, SameSeedSameCollectionWhateverTheBatches)
{
    CBSyntheticCollectionOptions options;
    options.albums = 12;
    options.tracksPerAlbum = 3;
    options.seed = 7;
    // Twelve albums are saved here as 5, 5 and 2, and in the second store in a single batch.
    // Neither the values nor the keys may depend on where the saves fall.
    options.albumsPerSave = 5;
    write(QStringLiteral("first"), options);
    options.albumsPerSave = 100;
    write(QStringLiteral("second"), options);
    // Only the seed differs from the second store, so the differing dump at the end is due to the
    // seed alone.
    options.seed = 8;
    write(QStringLiteral("other"), options);

    const QStringList first = dump(QStringLiteral("first"));
    // Guards the comparison below: two empty dumps would also be equal. The 36 tracks alone must
    // be exceeded by the albums, roles and other objects.
    EXPECT_GT(first.size(), 12 * 3);
    EXPECT_EQ(first, dump(QStringLiteral("second")));
    EXPECT_NE(first, dump(QStringLiteral("other")));
}

// A number of loans asked for is what the collection holds, on different albums, about half
// still out (those the albums' current loans).
TEST_F(CBSyntheticCollectionTest, HoldsTheLoansAskedFor)
{
    struct Row
    {
        int albums;
        int loans;
        int expected;
    };
    // The rows cover none, fewer than the albums, exactly as many, and too many. Since each loan
    // needs an album of its own, 90 loans on 40 albums end at 40.
    for (const Row& row : {Row{40, 0, 0}, Row{40, 7, 7}, Row{40, 40, 40}, Row{40, 90, 40}}) {
        SCOPED_TRACE(row.loans);
        CBSyntheticCollectionOptions options;
        options.albums = row.albums;
        options.tracksPerAlbum = 1;
        options.rolesPerTrack = 1;
        options.loans = row.loans;
        // The rows share one directory, so the loan count in the name gives each its own store
        // file.
        const QString name = QStringLiteral("loans%1").arg(row.loans);
        write(name, options);
        CBManagedObjectContext context(open(name));
        const QList<CBManagedObject*> loans = all(context, QStringLiteral("Loan"));
        EXPECT_EQ(loans.size(), row.expected);
        QSet<CBManagedObject*> albums;
        int out = 0;
        for (CBManagedObject* loan : loans) {
            albums.insert(one(loan, QStringLiteral("CollectibleHistory")));
            const bool returned = !loan->storedValueForKey(QStringLiteral("ReturnDate")).isNull();
            // The inverse of the album's last loan is set only while the loan is out.
            EXPECT_EQ(one(loan, QStringLiteral("CollectibleLast")) != nullptr, !returned);
            out += !returned;
        }
        // As many different albums as loans means that no album got two.
        EXPECT_EQ(albums.size(), row.expected);
        if (row.expected >= 40) {
            // Applied only to the rows with 40 loans, where the bounds allow 11 to 29 still out;
            // with 7 loans an uneven split would be too likely to test.
            EXPECT_GT(out, row.expected / 4);
            EXPECT_LT(out, row.expected * 3 / 4);
        }
    }
}

} // namespace
