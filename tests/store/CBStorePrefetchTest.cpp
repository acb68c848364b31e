// Reading a relationship of many objects at once: the same answers as reading object by object,
// read when asked (a later change by another context is not seen, as for rows already read), and
// unsaved changes kept.

#include "CBStoreTestSupport.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBStoreSQLite.h"

namespace {

// Builds a store of 1100 albums with uneven relationships and runs a context's bulk reads against
// it: relationships, key paths, member counts, and rows read whole or in part. Many tests open two
// contexts on that store, leave one to read object by object, prefetch in the other, and compare
// the text that describe() or a similar helper makes of both. Others count faults to show which
// rows were read. Order matters there: asking an album for a value it does not hold reads its row,
// so fault counts are checked before anything that asks for more.
class CBStorePrefetchTest : public CBStoreTest
{
protected:
    // What an album has follows from its index, and tests quote the results, so a changed modulus
    // breaks their expected texts. Album 7 has tracks 7.0 to 7.2 (7 % 4 = 3), the artist Ben (7 %
    // 3 = 1), the genre Rock and a credit for Bach. The tracks come to 275 * (0 + 1 + 2 + 3) =
    // 1650.
    void SetUp() override
    {
        CBStoreTest::SetUp();
        CBManagedObject* bach = insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("Bach")}});
        CBManagedObject* karajan = insert(QStringLiteral("Conductor"), {{QStringLiteral("Name"), QStringLiteral("Karajan")}});
        QList<CBManagedObject*> artists;
        for (const char* name : {"Ann", "Ben", "Cid"})
            artists.append(insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QString::fromLatin1(name)}}));
        QList<CBManagedObject*> genres;
        for (const char* name : {"Jazz", "Rock"})
            genres.append(insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QString::fromLatin1(name)}}));
        // Albums with no, one and several members of each relationship, members in mixed order.
        for (int i = 0; i < 1100; ++i) {
            CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Album %1").arg(i)}});
            for (int t = 0; t < i % 4; ++t)
                insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("%1.%2").arg(i).arg(t)},
                                                 {QStringLiteral("Album"), CBVariant(album)}});
            // With i % 3 = 1 the album gets artists[1], Ben. With i % 3 = 2 it gets artists[2] and
            // then artists[(2 + 2) % 3 = 1], so Cid comes before Ben, against the order in which
            // the artists were inserted.
            for (int a = 0; a < i % 3; ++a)
                album->addObject(QStringLiteral("Artists"), artists[(i + 2 * a) % 3]);
            // Indexes divisible by 5 leave the album without a genre; otherwise even ones are Jazz
            // and odd ones Rock.
            if (i % 5)
                album->setValueForKey(CBVariant(genres[i % 2]), QStringLiteral("Genre"));
            if (i % 7 == 0)
                insert(QStringLiteral("Credit"), {{QStringLiteral("Role"), QStringLiteral("r")},
                                                  {QStringLiteral("Person"), CBVariant(i % 2 ? bach : karajan)},
                                                  {QStringLiteral("Album"), CBVariant(album)}});
        }
        // An album whose artists, and artists whose albums, are not in the order of their keys:
        // linked after a save.
        ASSERT_TRUE(save());
        // Album 0 got no tracks, artists or genre in the loop, since every remainder of 0 is 0, so
        // the two artists linked below are all it has.
        CBManagedObject* firstAlbum = fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Album 0'")).value(0);
        ASSERT_TRUE(firstAlbum);
        // Cid goes in before Ben, and both links are newer than all the others. Album 0 therefore
        // answers "Cid,Ben", and it stands last among the albums of each of the two.
        firstAlbum->addObject(QStringLiteral("Artists"), artists[2]);
        firstAlbum->addObject(QStringLiteral("Artists"), artists[1]);
        ASSERT_TRUE(save());
    }

    // Everything the albums answer through their relationships, as text.
    static QStringList describe(const QList<CBManagedObject*>& albums)
    {
        // One line per album: title, tracks, artists, genre and then one part per credit, joined
        // by '|'. Album 7 gives "Album 7|7.0,7.1,7.2|Ben|Rock|Composer Bach". Members keep the
        // order in which the relationship answers them, so a wrong order fails a comparison just
        // as a missing member does.
        QStringList lines;
        for (CBManagedObject* album : albums) {
            QStringList line{album->valueForKey(QStringLiteral("Title")).toString()};
            line.append(titles(CBFolderList(album->valueForKey(QStringLiteral("Tracks")))).join(u','));
            line.append(titles(CBFolderList(album->valueForKey(QStringLiteral("Artists"))), QStringLiteral("Name")).join(u','));
            line.append(album->valueForKeyPath(QStringLiteral("Genre.Name")).toString());
            for (CBManagedObject* credit : CBFolderList(album->valueForKey(QStringLiteral("Credits")))) {
                // The person's entity name goes into the text as well, so a Composer that came
                // back as a Conductor would show up. A credit without a person still adds a part,
                // "none", and is not silently dropped.
                const CBManagedObject* person = CBCast<CBManagedObject>(credit->valueForKey(QStringLiteral("Person")));
                line.append(person ? person->entity()->name() + u' ' + person->valueForKey(QStringLiteral("Name")).toString()
                                   : QStringLiteral("none"));
            }
            lines.append(line.join(u'|'));
        }
        return lines;
    }

    // Keeps the order of the list in the variant. An invalid variant gives an empty list, so
    // callers can loop over the result without a check.
    static QList<CBManagedObject*> CBFolderList(const QVariant& value)
    {
        QList<CBManagedObject*> list;
        for (const QVariant& v : value.toList())
            list.append(CBCast<CBManagedObject>(v));
        return list;
    }

    // Covers the relationships describe() reads: one to many, many to many, to one, and a path of
    // two steps that brings the credits and then their persons.
    static void prefetchAll(CBManagedObjectContext* c, const QList<CBManagedObject*>& albums)
    {
        c->prefetchRelationship(albums, QStringLiteral("Tracks"));
        c->prefetchRelationship(albums, QStringLiteral("Artists"));
        c->prefetchRelationship(albums, QStringLiteral("Genre"));
        c->prefetchKeyPath(albums, QStringLiteral("Credits.Person"));
    }

    // The albums with their titles and genres alone: faults read in part.
    static QList<CBManagedObject*> fetchInPart(CBManagedObjectContext* c, const QString& predicate = {})
    {
        CBFetchRequest request(QStringLiteral("Album"));
        if (!predicate.isEmpty())
            request.setPredicate(CBPredicate::predicateWithFormat(predicate));
        // Year, Artists and Credits are left out on purpose of this list, so asking for Year has
        // to read the row unless its column was prefetched. The unknown key is in the list to show
        // that it neither fails the fetch nor changes the answers.
        request.setPropertiesToFetch({QStringLiteral("Title"), QStringLiteral("Genre"), QStringLiteral("Tracks"),
                                      QStringLiteral("NoSuchKey")});
        return c->executeFetchRequest(request);
    }

    // Counts without asking for any value, so the count itself does not turn a fault into a read
    // object.
    static int faults(const QList<CBManagedObject*>& objects)
    {
        return int(std::count_if(objects.begin(), objects.end(), [](const CBManagedObject* o) { return o->isFault(); }));
    }

    // Year is not among the keys of fetchInPart(), so on albums from there this reads every row
    // whose year has not been prefetched. Tests use it both to force those reads and to show that
    // none were needed.
    static QStringList years(const QList<CBManagedObject*>& albums)
    {
        QStringList out;
        for (CBManagedObject* album : albums)
            out.append(album->valueForKey(QStringLiteral("Title")).toString() + u' '
                       + album->valueForKey(QStringLiteral("Year")).toString());
        return out;
    }
};

TEST_F(CBStorePrefetchTest, TheSameAnswersAsReadingOneByOne)
{
    // Two contexts, so that nothing prefetched into one can answer for the other.
    auto plain = reopen();
    auto prefetched = reopen();
    const QList<CBManagedObject*> albums = fetch(prefetched.get(), QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), 1100);
    prefetchAll(prefetched.get(), albums);
    for (CBManagedObject* album : albums)
        EXPECT_FALSE(album->isFault());
    EXPECT_EQ(describe(albums), describe(fetch(plain.get(), QStringLiteral("Album"))));
    // Comparing the two contexts would not notice if both were wrong in the same way, so the order
    // Cid, Ben is also checked against the text itself. The empty part after the title is the
    // album's missing tracks.
    EXPECT_TRUE(describe(albums).value(0).startsWith(QStringLiteral("Album 0||Cid,Ben|"))) << describe(albums).value(0).toStdString();
    // The other side of a many-to-many relationship likewise, in its own order.
    auto albumTitles = [](const QList<CBManagedObject*>& artists) {
        QStringList lines;
        for (CBManagedObject* artist : artists)
            lines.append(titles(CBFolderList(artist->valueForKey(QStringLiteral("Albums")))).join(u','));
        return lines;
    };
    const QList<CBManagedObject*> artists = fetch(prefetched.get(), QStringLiteral("Artist"));
    prefetched->prefetchRelationship(artists, QStringLiteral("Albums"));
    const QStringList artistsAlbums = albumTitles(artists);
    EXPECT_EQ(artistsAlbums, albumTitles(fetch(plain.get(), QStringLiteral("Artist"))));
    // Index 1 is Ben, the second artist inserted. Album 0 has the lowest key of his albums but was
    // linked last, so ending with it proves that the order of linking is kept on this side too.
    EXPECT_TRUE(artistsAlbums.value(1).endsWith(QStringLiteral(",Album 0"))) << artistsAlbums.value(1).toStdString();

    // Read when prefetched: another context's later deletions are not seen, as for any row read.
    auto other = newContext();
    for (CBManagedObject* track : fetch(other.get(), QStringLiteral("Track")))
        other->deleteObject(track);
    for (CBManagedObject* artist : fetch(other.get(), QStringLiteral("Artist")))
        artist->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("Name"));
    QString error;
    ASSERT_TRUE(other->save(&error)) << error.toStdString();
    // The plain context read its tracks and artists while being described above, before the other
    // context saved, so it still gives the old answers and can serve as the expected text.
    const QStringList before = describe(fetch(plain.get(), QStringLiteral("Album")));
    EXPECT_EQ(describe(albums), before);
    // The temporary context lives until the end of the full expression, and describe() returns
    // plain strings, so nothing here points into it afterwards. The new context has read nothing
    // yet and so shows the deletions and new names.
    const QStringList after = describe(fetch(reopen().get(), QStringLiteral("Album")));
    EXPECT_NE(after, before);
    EXPECT_FALSE(after.join(u'\n').contains(QStringLiteral("Ann")));
}

TEST_F(CBStorePrefetchTest, AJoinRowWhoseMemberIsGoneNamesNothing)
{
    // A store damaged outside the program: an artist's row removed, its join rows left.
    {
        // Works on the database file directly, because deleting the artist through a context would
        // go through the object model and not leave the join rows behind. The block ends the
        // connection's life before the contexts below are opened.
        CBSQLiteConnection db;
        QString error;
        ASSERT_TRUE(db.open(path, false, false, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM t_Artist WHERE a_Name = 'Ben'"), &error)) << error.toStdString();
    }
    auto plain = reopen();
    auto prefetched = reopen();
    const QList<CBManagedObject*> albums = fetch(prefetched.get(), QStringLiteral("Album"));
    prefetchAll(prefetched.get(), albums);
    // Album 2 was linked to Cid and Ben and must now answer "Cid" alone, and Album 1, which had
    // only Ben, an empty part. Neither way of reading may yield an empty member in his place.
    const QStringList described = describe(albums);
    EXPECT_EQ(described, describe(fetch(plain.get(), QStringLiteral("Album"))));
    EXPECT_FALSE(described.join(u'\n').contains(QStringLiteral("Ben")));
    EXPECT_TRUE(described.join(u'\n').contains(QStringLiteral("Cid")));
}

TEST_F(CBStorePrefetchTest, ASetOfMembersReadAndUnreadKeepsItsOrder)
{
    // Album 0's artists were linked Cid, then Ben; only Ben's row was read before the set.
    auto c = reopen();
    // Fetching Ben first registers him in the context with his row read, while Cid stays unread.
    // The set below then mixes a known object with an unknown one.
    CBManagedObject* ben = fetch(c.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'Ben'")).value(0);
    CBManagedObject* album = fetch(c.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Album 0'")).value(0);
    ASSERT_TRUE(ben && album);
    const QList<CBManagedObject*> artists = CBFolderList(album->valueForKey(QStringLiteral("Artists")));
    ASSERT_EQ(artists.size(), 2);
    // This must come before the name is asked for, since valueForKey() on the next line reads the
    // row.
    EXPECT_TRUE(artists[0]->isFault());
    EXPECT_EQ(artists[0]->valueForKey(QStringLiteral("Name")).toString(), QStringLiteral("Cid"));
    // Compares pointers: a context keeps one object per stored row, so the later fetch returns the
    // same Cid that the set made as a fault.
    EXPECT_EQ(artists[0], fetch(c.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'Cid'")).value(0));
    EXPECT_EQ(artists[1], ben);
}

TEST_F(CBStorePrefetchTest, MembersMayComeAsFaults)
{
    auto plain = reopen();
    auto prefetched = reopen();
    const QList<CBManagedObject*> albums = fetch(prefetched.get(), QStringLiteral("Album"));
    // With false as the last argument the members are registered and linked to their albums, but
    // their own rows stay unread until something asks for them.
    prefetched->prefetchRelationship(albums, QStringLiteral("Tracks"), false);
    prefetched->prefetchRelationship(albums, QStringLiteral("Genre"), false);
    qsizetype tracks = 0;
    for (CBManagedObject* album : albums)
        for (const QVariant& track : album->valueForKey(QStringLiteral("Tracks")).toList()) {
            // Listing the members does not read them. The check has to run before describe()
            // below, which asks each track for its title and so reads it.
            EXPECT_TRUE(CBCast<CBManagedObject>(track)->isFault());
            ++tracks;
        }
    EXPECT_EQ(tracks, fetch(plain.get(), QStringLiteral("Track")).size());
    EXPECT_TRUE(CBCast<CBManagedObject>(albums.value(1)->valueForKey(QStringLiteral("Genre")))->isFault());
    // Read when touched, with the same answers.
    EXPECT_EQ(describe(albums), describe(fetch(plain.get(), QStringLiteral("Album"))));
}

TEST_F(CBStorePrefetchTest, UnsavedChangesAndUnstoredObjectsAreKept)
{
    // Applies the same edits to whichever context it is given, so the plain and the prefetching
    // one differ only in how they read. Matches come in key order: index 0 is Album 1, index 1
    // Album 10, and so index 3 is Album 12, index 5 Album 14, index 7 Album 16 and index 9 Album
    // 18.
    auto changes = [&](CBManagedObjectContext* c) {
        QList<CBManagedObject*> albums = fetch(c, QStringLiteral("Album"), QStringLiteral("Title BEGINSWITH 'Album 1'"));
        // A set changed before it was read, a set read and then changed, a deleted album, a new one.
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("new")}, {QStringLiteral("Album"), CBVariant(albums[3])}}, c);
        // Reads the set before it is changed, unlike Album 12's above, which gains a track while
        // unread. Album 14 has 14.0 and 14.1; the next line removes the first, and a prefetch must
        // not bring it back from the store.
        albums[5]->valueForKey(QStringLiteral("Tracks"));
        albums[5]->removeObject(QStringLiteral("Tracks"), CBCast<CBManagedObject>(albums[5]->valueForKey(QStringLiteral("Tracks")).toList().value(0)));
        albums[7]->setValueForKey(QVariant(), QStringLiteral("Genre"));
        c->deleteObject(albums[9]);
        // The new album has no row in the store, and the deleted one stays in the list too, so the
        // prefetch is handed objects it cannot simply look up by key.
        albums.append(insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Unsaved")}}, c));
        return albums;
    };
    auto plain = reopen();
    auto prefetched = reopen();
    const QList<CBManagedObject*> plainAlbums = changes(plain.get());
    const QList<CBManagedObject*> albums = changes(prefetched.get());
    // Runs after the edits on purpose: what it reads from the store must be laid under the unsaved
    // changes, not over them.
    prefetchAll(prefetched.get(), albums);
    EXPECT_EQ(describe(albums), describe(plainAlbums));
    EXPECT_TRUE(describe(albums).join(u'\n').contains(QStringLiteral("new")));
}

TEST_F(CBStorePrefetchTest, CountsComeWithoutTheMembersAndFollowChanges)
{
    auto plain = reopen();
    auto counted = reopen();
    const QList<CBManagedObject*> plainAlbums = fetch(plain.get(), QStringLiteral("Album"));
    const QList<CBManagedObject*> albums = fetch(counted.get(), QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), plainAlbums.size());
    const QStringList keys{QStringLiteral("Tracks"), QStringLiteral("Artists"), QStringLiteral("Credits")};
    for (const QString& key : keys)
        counted->prefetchRelationshipCounts(albums, key);
    auto counts = [&](const QList<CBManagedObject*>& list) {
        QStringList out;
        for (CBManagedObject* album : list) {
            QStringList line{album->valueForKey(QStringLiteral("Title")).toString()};
            // "Tracks.@count" in a key path counts the same way, without listing the members.
            for (const QString& key : keys)
                line.append(QString::number(album->countOfObjectsForKey(key)) + u'/'
                            + album->valueForKeyPath(key + QStringLiteral(".@count")).toString());
            out.append(line.join(u' '));
        }
        return out;
    };
    // Genres come as faults with the albums' rows; the members counted are not there.
    ASSERT_EQ(counts(albums).value(5), QStringLiteral("Album 5 1/1 2/2 0/0"));
    auto membersRegistered = [&] {
        int members = 0;
        for (const CBManagedObject* o : counted->registeredObjects())
            members += o->entity()->name() != u"Album" && o->entity()->name() != u"Genre";
        return members;
    };
    EXPECT_EQ(counts(albums), counts(plainAlbums));
    // Has to be checked before the edits below, which list members and so register some of them.
    EXPECT_EQ(membersRegistered(), 0);

    // Unsaved changes count, whether the set was read or not; a set read answers its size.
    auto change = [this](CBManagedObjectContext* c, const QList<CBManagedObject*>& list) {
        // Album 3's tracks were only counted, never listed, so its count must go from 3 to 4 by
        // adding the unsaved track to the stored number.
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("new")}, {QStringLiteral("Album"), CBVariant(list[3])}}, c);
        list[5]->removeObject(QStringLiteral("Artists"), list[5]->objectsForKey(QStringLiteral("Artists")).value(0));
        list[6]->objectsForKey(QStringLiteral("Tracks"));
        // Here the member itself is deleted and not taken out of the set. Album 7 must still go
        // from 3 tracks to 2.
        c->deleteObject(list[7]->objectsForKey(QStringLiteral("Tracks")).value(0));
    };
    change(plain.get(), plainAlbums);
    change(counted.get(), albums);
    EXPECT_EQ(counts(albums), counts(plainAlbums));
    QString error;
    ASSERT_TRUE(counted->save(&error)) << error.toStdString();
    // After the save the unsaved differences have become rows. A context that added them to
    // freshly stored numbers would count them twice, which the comparison with a new context would
    // show.
    EXPECT_EQ(counts(albums), counts(fetch(reopen().get(), QStringLiteral("Album"))));
}

TEST_F(CBStorePrefetchTest, AKeyPathStopsAtItsFirstStepThatIsNoRelationship)
{
    auto c = reopen();
    const QList<CBManagedObject*> albums = fetch(c.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Album 2'"));
    ASSERT_EQ(albums.size(), 1);
    // The path walks Artists and ends at Name, an attribute, so the result is the objects reached
    // by then: the artists, not their names. The names are sorted below because their order is not
    // what is tested here.
    QStringList artists = titles(c->prefetchKeyPath(albums, QStringLiteral("Artists.Name")), QStringLiteral("Name"));
    artists.sort();
    EXPECT_EQ(artists, (QStringList{"Ben", "Cid"}));
    // When the first step is no relationship, nothing is walked and the objects passed in come
    // back, whether the key is an attribute or, as in the next line, unknown.
    EXPECT_EQ(c->prefetchKeyPath(albums, QStringLiteral("Title")), albums);
    EXPECT_EQ(c->prefetchKeyPath(albums, QStringLiteral("NoSuchKey.Tracks")), albums);
    EXPECT_TRUE(c->prefetchKeyPath({}, QStringLiteral("Tracks")).isEmpty());
    // A relationship stored by its inverse is read as before.
    c->prefetchRelationship(albums, QStringLiteral("Review"));
    EXPECT_TRUE(CBIsNil(albums.first()->valueForKey(QStringLiteral("Review"))));
}

TEST_F(CBStorePrefetchTest, FaultsReadInPartAnswerWhatTheyHoldAndReadTheRestWhenAsked)
{
    // Some years, so that a value not fetched differs between albums.
    for (CBManagedObject* album : fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title ENDSWITH '3'")))
        album->setValueForKey(1970, QStringLiteral("Year"));
    ASSERT_TRUE(save());
    auto plain = reopen();
    const QList<CBManagedObject*> plainAlbums = fetch(plain.get(), QStringLiteral("Album"));
    auto c = reopen();
    const QList<CBManagedObject*> albums = fetchInPart(c.get());
    ASSERT_EQ(albums.size(), plainAlbums.size());
    EXPECT_EQ(faults(albums), albums.size());
    EXPECT_EQ(titles(albums), titles(plainAlbums));

    // Relationships read for many at once leave them faults; what they answer is the same.
    prefetchAll(c.get(), albums);
    for (const char* key : {"Tracks", "Artists", "Credits"})
        c->prefetchRelationshipCounts(albums, QLatin1String(key));
    // Everything describe() asks for is either among the fetched properties or was prefetched
    // above, so no album row is read, as the next check confirms.
    EXPECT_EQ(describe(albums), describe(plainAlbums));
    EXPECT_EQ(faults(albums), albums.size());

    // Anything else reads the row, keeping the members read: another context's later deletion of
    // a track is not seen by an album whose tracks were read, as for an album read whole.
    auto other = newContext();
    for (CBManagedObject* track : fetch(other.get(), QStringLiteral("Track"), QStringLiteral("Title == '3.0'")))
        other->deleteObject(track);
    QString error;
    ASSERT_TRUE(other->save(&error)) << error.toStdString();
    CBManagedObject* third = albums.at(3);
    EXPECT_EQ(third->valueForKey(QStringLiteral("Year")).toInt(), 1970);
    EXPECT_FALSE(third->isFault());
    // Track 3.0 is gone from the store by now. It is still listed because reading the row for Year
    // fills in the missing values without dropping the members already held.
    EXPECT_EQ(titles(third->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"3.0", "3.1", "3.2"}));
    // Asks each album for its year, which reads the remaining rows; hence no faults are left in
    // the next check.
    EXPECT_EQ(years(albums), years(plainAlbums));
    EXPECT_EQ(faults(albums), 0);
}

TEST_F(CBStorePrefetchTest, MembersReadInPartAnswerWhatTheyHoldAndReadTheRestWhenAsked)
{
    int n = 0;
    for (CBManagedObject* track : fetch(context.get(), QStringLiteral("Track")))
        track->setValueForKey(++n % 9, QStringLiteral("Number"));
    ASSERT_TRUE(save());
    auto describeTracks = [](const QList<CBManagedObject*>& albums, const QString& key) {
        QStringList out;
        for (CBManagedObject* album : albums)
            for (CBManagedObject* track : album->objectsForKey(QStringLiteral("Tracks")))
                out.append(track->valueForKey(QStringLiteral("Title")).toString() + u' '
                           + track->valueForKeyPath(key).toString());
        return out;
    };
    auto plain = reopen();
    const QList<CBManagedObject*> plainAlbums = fetch(plain.get(), QStringLiteral("Album"));
    auto c = reopen();
    const QList<CBManagedObject*> albums = fetch(c.get(), QStringLiteral("Album"));
    // One track is read whole before the prefetch in part, to show that the prefetch does not turn
    // it back into a fault or take values from it.
    CBManagedObject* readBefore = fetch(c.get(), QStringLiteral("Track"), QStringLiteral("Title == '3.1'")).value(0);
    ASSERT_TRUE(readBefore && !readBefore->isFault());

    c->prefetchRelationship(albums, QStringLiteral("Tracks"), QStringList{"Title", "Album", "NoSuchKey"});
    QList<CBManagedObject*> tracks;
    for (CBManagedObject* album : albums)
        tracks += album->objectsForKey(QStringLiteral("Tracks"));
    ASSERT_EQ(tracks.size(), 1650);
    // The held title and album answer without reading a row; the track read whole stays so.
    EXPECT_EQ(describeTracks(albums, QStringLiteral("Album.Title")), describeTracks(plainAlbums, QStringLiteral("Album.Title")));
    // All 1650 tracks are faults except 3.1. The comparison above went through Title and
    // Album.Title only, which the tracks hold or reach through albums already read.
    EXPECT_EQ(faults(tracks), tracks.size() - 1);
    EXPECT_TRUE(tracks.contains(readBefore) && !readBefore->isFault());
    // Anything else reads the row.
    EXPECT_EQ(describeTracks(albums, QStringLiteral("Number")), describeTracks(plainAlbums, QStringLiteral("Number")));
    EXPECT_EQ(faults(tracks), 0);
}

TEST_F(CBStorePrefetchTest, AFaultReadInPartIsReadWholeBeforeItChanges)
{
    auto c = reopen();
    const QList<CBManagedObject*> albums = fetchInPart(c.get(), QStringLiteral("Title BEGINSWITH 'Album 1'"));
    ASSERT_EQ(albums.size(), 211); // 1, 10–19, 100–199, 1000–1099
    c->prefetchRelationship(albums, QStringLiteral("Artists"));
    // Index 1 is Album 10, index 2 Album 11 and index 4 Album 13. Each takes a different kind of
    // change: a value it holds, a relationship, and a value it does not hold.
    CBManagedObject* renamed = albums.at(1);
    CBManagedObject* joined = albums.at(2);
    CBManagedObject* dated = albums.at(4);
    ASSERT_TRUE(renamed->isFault() && joined->isFault() && dated->isFault());
    const QString genre = renamed->valueForKeyPath(QStringLiteral("Genre.Name")).toString();
    // The title is held, so setting it needs no stored value, yet the row must be read first. The
    // check that follows sees this at once, before any save.
    renamed->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("Title"));
    EXPECT_FALSE(renamed->isFault());
    // An artist it has not: the album's stored artists and this one afterwards.
    QStringList artists = titles(joined->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name"));
    CBManagedObject* artist = nullptr;
    // Album 11 has Cid and Ben, so the search ends with Ann. Adding an artist already linked would
    // not show whether the stored ones were kept.
    for (CBManagedObject* candidate : fetch(c.get(), QStringLiteral("Artist")))
        if (!artists.contains(candidate->valueForKey(QStringLiteral("Name")).toString()))
            artist = candidate;
    ASSERT_TRUE(artist);
    joined->addObject(QStringLiteral("Artists"), artist);
    artists.append(artist->valueForKey(QStringLiteral("Name")).toString());
    artists.sort();
    dated->setValueForKey(1999, QStringLiteral("Year"));
    QString error;
    ASSERT_TRUE(c->save(&error)) << error.toStdString();

    auto check = reopen();
    auto stored = [&](const CBManagedObject* album) {
        // Looks the album up by its current title, so the renamed one is searched for as "Renamed"
        // in the new context, which knows only what was saved.
        const QString title = album->valueForKey(QStringLiteral("Title")).toString();
        return fetch(check.get(), QStringLiteral("Album"), QStringLiteral("Title == '%1'").arg(title)).value(0);
    };
    ASSERT_TRUE(stored(renamed) && stored(joined) && stored(dated));
    EXPECT_EQ(stored(renamed)->valueForKeyPath(QStringLiteral("Genre.Name")).toString(), genre);
    QStringList storedArtists = titles(stored(joined)->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name"));
    storedArtists.sort();
    EXPECT_EQ(storedArtists, artists);
    EXPECT_EQ(stored(dated)->valueForKey(QStringLiteral("Year")).toInt(), 1999);
}

TEST_F(CBStorePrefetchTest, AFaultReadInPartFollowsTheStore)
{
    auto c = reopen();
    QList<CBManagedObject*> albums = fetchInPart(c.get(), QStringLiteral("Title BEGINSWITH 'Album 10'"));
    // Album 10, Albums 100 to 109 and Albums 1000 to 1099: 1 + 10 + 100.
    ASSERT_EQ(albums.size(), 111);
    auto background = newContext();
    CBNotification note;
    // The observer keeps a copy of the notification so that it can be merged later, after
    // refreshObject() has been tried on its own. It captures a local by reference, so it is
    // removed as soon as the save is done.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, background.get(), [&](const CBNotification& n) { note = n; });
    for (CBManagedObject* album : fetch(background.get(), QStringLiteral("Album"), QStringLiteral("Title BEGINSWITH 'Album 10'")))
        album->setValueForKey(QString(album->valueForKey(QStringLiteral("Title")).toString() + QStringLiteral(" (live)")),
                              QStringLiteral("Title"));
    QString error;
    ASSERT_TRUE(background->save(&error)) << error.toStdString();
    CBNotificationCenter::defaultCenter().removeObserver(token);

    // Turned back into a fault, or merged: either way the new title.
    c->refreshObject(albums.at(0), false);
    // The album held the old title from the partial fetch. Answering it here would mean that the
    // refresh had left the partly read values in place.
    EXPECT_TRUE(albums.at(0)->valueForKey(QStringLiteral("Title")).toString().endsWith(QStringLiteral(" (live)")));
    c->mergeChangesFromContextDidSaveNotification(note);
    for (CBManagedObject* album : albums)
        EXPECT_TRUE(album->valueForKey(QStringLiteral("Title")).toString().endsWith(QStringLiteral(" (live)")));

    // A fetch of whole rows reads them whole; one in part leaves whole objects whole.
    albums = fetchInPart(c.get(), QStringLiteral("Title BEGINSWITH 'Album 2'"));
    EXPECT_EQ(faults(albums), albums.size());
    // These albums have been read whole since, and their titles still begin with 'Album 10' after
    // " (live)" was added. The partial fetch finds them again and must not make faults of them.
    EXPECT_EQ(faults(fetchInPart(c.get(), QStringLiteral("Title BEGINSWITH 'Album 10'"))), 0);
    EXPECT_EQ(faults(fetch(c.get(), QStringLiteral("Album"), QStringLiteral("Title BEGINSWITH 'Album 2'"))), 0);
    // The list still comes from the partial fetch. Its objects are the same ones the whole fetch
    // has just filled, so they are no longer faults either.
    EXPECT_EQ(faults(albums), 0);
}

TEST_F(CBStorePrefetchTest, AKeyPathNamingAnAttributeReadsItsColumnIntoFaultsReadInPart)
{
    for (CBManagedObject* album : fetch(context.get(), QStringLiteral("Album"), QStringLiteral("Title ENDSWITH '7'")))
        album->setValueForKey(1967, QStringLiteral("Year"));
    ASSERT_TRUE(save());
    auto c = reopen();
    const QList<CBManagedObject*> albums = fetchInPart(c.get());
    EXPECT_EQ(c->prefetchKeyPath(albums, QStringLiteral("Title")), albums);
    // Year was not in the partial fetch. The path reaches no other objects, so the albums
    // themselves come back, now holding one more column.
    EXPECT_EQ(c->prefetchKeyPath(albums, QStringLiteral("Year")), albums);
    c->prefetchKeyPath(albums, QStringLiteral("Rating")); // missing everywhere
    // Held now, and still faults: the rest of a row is read when touched.
    const QStringList stored = years(fetch(reopen().get(), QStringLiteral("Album")));
    EXPECT_EQ(years(albums), stored);
    EXPECT_TRUE(stored.join(u'\n').contains(QStringLiteral("Album 17 1967")));
    EXPECT_TRUE(CBIsNil(albums.at(1)->valueForKey(QStringLiteral("Rating"))));
    EXPECT_EQ(faults(albums), albums.size());
    EXPECT_EQ(albums.at(1)->valueForKeyPath(QStringLiteral("Genre.Name")).toString(), QStringLiteral("Rock"));
    // Owned was neither fetched nor prefetched, so this reads the whole row of Album 1 and leaves
    // 1099 faults.
    EXPECT_TRUE(albums.at(1)->valueForKey(QStringLiteral("Owned")).toBool());
    EXPECT_FALSE(albums.at(1)->isFault());
    EXPECT_EQ(albums.at(1)->valueForKey(QStringLiteral("Year")).toInt(), 0);

    // The rows of many at once, as a list reads the rows it shows.
    c->prefetchObjects(albums.mid(0, 100));
    // Album 1 is among the first 100 and was already read, so the number of faults falls from 1099
    // to 1000.
    EXPECT_EQ(faults(albums), albums.size() - 100);
    EXPECT_EQ(years(albums), stored);
    EXPECT_EQ(describe(albums.mid(0, 100)), describe(fetch(reopen().get(), QStringLiteral("Album")).mid(0, 100)));
}

TEST_F(CBStorePrefetchTest, OwnersStoredByTheirInverseAreReadInOneGoAndFollowChanges)
{
    // Reviews name their albums (the album's Review is stored by the review's key): every third
    // album has one, album 3's was replaced by another, album 6's was linked and then left.
    {
        const QList<CBManagedObject*> albums = fetch(context.get(), QStringLiteral("Album"));
        // Twenty reviews, for Albums 0, 3 and so on to 57, each with its album's index as score,
        // so a score tells which review an album answers.
        for (int i = 0; i < 60; i += 3)
            insert(QStringLiteral("Review"), {{QStringLiteral("Score"), i}, {QStringLiteral("Album"), CBVariant(albums[i])}});
        insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 1000}, {QStringLiteral("Album"), CBVariant(albums[3])}});
        ASSERT_TRUE(save());
        // Needs the save before it: the link must be in the store first, so that this one clears a
        // stored link and not an unsaved one.
        albums[6]->setValueForKey(QVariant(), QStringLiteral("Review"));
        ASSERT_TRUE(save());
    }
    auto scores = [](const QList<CBManagedObject*>& albums) {
        QStringList out;
        for (CBManagedObject* album : albums.mid(0, 70))
            out.append(album->valueForKeyPath(QStringLiteral("Review.Score")).toString());
        return out.join(u',');
    };
    // The same changes in both: a review moved to an album that had none, one deleted.
    auto change = [](CBManagedObjectContext* c, const QList<CBManagedObject*>& albums) {
        auto reviewOf = [](CBManagedObject* album) { return CBCast<CBManagedObject>(album->valueForKey(QStringLiteral("Review"))); };
        // Sets the review's side, where the link is stored. Albums 9 and 10 must both follow,
        // though the first was prefetched with a review and the second without.
        reviewOf(albums[9])->setValueForKey(CBVariant(albums[10]), QStringLiteral("Album"));
        c->deleteObject(reviewOf(albums[12]));
    };
    auto plain = reopen();
    auto prefetched = reopen();
    const QList<CBManagedObject*> plainAlbums = fetch(plain.get(), QStringLiteral("Album"));
    const QList<CBManagedObject*> albums = fetch(prefetched.get(), QStringLiteral("Album"));
    prefetched->prefetchRelationship(albums, QStringLiteral("Review"));
    // The reviews came with their rows (asked one by one, each would be a fault).
    int reached = 0;
    int read = 0;
    for (CBManagedObject* album : albums)
        if (auto* review = CBCast<CBManagedObject>(album->valueForKey(QStringLiteral("Review")))) {
            ++reached;
            read += review->isFault() ? 0 : 1;
        }
    // Twenty albums were given a review and Album 6 lost its own. Album 3's second review replaced
    // the first, so it still counts once: 19.
    EXPECT_EQ(reached, 19);
    EXPECT_EQ(read, 19);
    const QString stored = scores(plainAlbums);
    EXPECT_EQ(scores(albums), stored);
    // One field per album, empty where there is no review: 0 at index 0, 1000 at index 3 in place
    // of 3, nothing at index 6, then 9 and 12 at their own indexes.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("0,,,1000,,,,,,9,,,12"))) << stored.toStdString();

    change(plain.get(), plainAlbums);
    change(prefetched.get(), albums);
    EXPECT_EQ(scores(albums), scores(plainAlbums));
    // The 9 has moved from index 9 to index 10, which adds a comma before it, and index 12 is now
    // empty.
    EXPECT_TRUE(scores(albums).startsWith(QStringLiteral("0,,,1000,,,,,,,9,,,"))) << scores(albums).toStdString();

    // Another context's save, merged: an album that had none gains the moved review.
    QString error;
    // Must come before the other context reads, so that both start from the same stored reviews.
    ASSERT_TRUE(prefetched->save(&error)) << error.toStdString();
    auto other = newContext();
    const QList<CBManagedObject*> otherAlbums = fetch(other.get(), QStringLiteral("Album"));
    CBManagedObject* moved = CBCast<CBManagedObject>(otherAlbums[0]->valueForKey(QStringLiteral("Review")));
    moved->setValueForKey(CBVariant(otherAlbums[1]), QStringLiteral("Album"));
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    // Merges while the other context saves, and is removed right after, since it holds a reference
    // to a local context.
    const auto observer = center.addObserver(CBManagedObjectContextDidSaveNotification, other.get(),
                                             [&](const CBNotification& n) { prefetched->mergeChangesFromContextDidSaveNotification(n); });
    ASSERT_TRUE(other->save(&error)) << error.toStdString();
    center.removeObserver(observer);
    EXPECT_EQ(scores(albums), scores(fetch(reopen().get(), QStringLiteral("Album"))));
    // Review 0 now sits at index 1. Album 1 had been prefetched as having none, so the merge has
    // to replace that answer as well as clear Album 0's.
    EXPECT_TRUE(scores(albums).startsWith(QStringLiteral(",0,,1000"))) << scores(albums).toStdString();
}

} // namespace
