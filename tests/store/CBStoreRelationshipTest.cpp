/*
 * Exercises how relationships between managed objects behave in memory and in the store: to-one
 * with to-many, many-to-many, delete rules and refused values. Most tests build objects in the
 * fixture's context, save, and then look again through a context from reopen(), so that the answer
 * comes from the store and not from objects still in memory. Several tests depend on whether a
 * relationship has already been read in a context, because changes made from the other side must
 * count in both cases. There the order of reads and changes is part of the test, and an extra read
 * placed earlier would change what is tested.
 */
#include "CBStoreTestSupport.h"
#include "CBWarningCatcher.h"

using CBStoreRelationshipTest = CBStoreTest;

TEST_F(CBStoreRelationshipTest, ToOneAndToManyKeepEachOtherInOrder)
{
    CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* b = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("B")}});
    QList<CBManagedObject*> tracks;
    // The titles are deliberately not in alphabetical order, so a set that came back sorted by
    // title would be noticed.
    for (const char* title : {"t3", "t1", "t2"}) {
        CBManagedObject* t = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QString::fromUtf8(title)}});
        t->setValueForKey(CBVariant(a), QStringLiteral("Album"));
        tracks.append(t);
    }
    EXPECT_EQ(titles(a->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t3", "t1", "t2"}));
    // Moving a track through either side leaves the old album.
    b->addObject(QStringLiteral("Tracks"), tracks[1]);
    EXPECT_EQ(toOne(tracks[1], QStringLiteral("Album")), b);
    EXPECT_EQ(titles(a->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t3", "t2"}));
    // This time the to-one side makes the move. t3 joins B after t1 did, so it stands second
    // there, although it was made first.
    tracks[0]->setValueForKey(CBVariant(b), QStringLiteral("Album"));
    EXPECT_EQ(titles(b->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t3"}));
    // t2 is the last track A has. Taking it out of the set must also clear the track's own Album.
    a->removeObject(QStringLiteral("Tracks"), tracks[2]);
    EXPECT_EQ(toOne(tracks[2], QStringLiteral("Album")), nullptr);
    // Puts t2 back so that A has a member to be found again after the save.
    a->addObjects(QStringLiteral("Tracks"), {tracks[2]});
    // Setting the whole set replaces the members.
    b->setValueForKey(CBVariantList(QList<CBManagedObject*>{tracks[0]}), QStringLiteral("Tracks"));
    // t1 was in B but is not in the new list, so it loses its album, while t3 is in both and keeps
    // it.
    EXPECT_EQ(toOne(tracks[1], QStringLiteral("Album")), nullptr);
    EXPECT_EQ(toOne(tracks[0], QStringLiteral("Album")), b);
    ASSERT_TRUE(save());

    auto other = reopen();
    QList<CBManagedObject*> albums = fetch(other.get(), QStringLiteral("Album"));
    ASSERT_EQ(albums.size(), 2);
    // A was inserted first and is expected first here. It has t2 again, and B has only the t3 it
    // was given as a whole set.
    EXPECT_EQ(titles(albums[0]->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t2"});
    EXPECT_EQ(titles(albums[1]->objectsForKey(QStringLiteral("Tracks"))), QStringList{"t3"});
    // Leaving a set does not delete the track: t1 is still stored, only without an album.
    CBManagedObject* loose = fetch(other.get(), QStringLiteral("Track"), QStringLiteral("Title == 't1'")).value(0);
    ASSERT_TRUE(loose);
    EXPECT_EQ(toOne(loose, QStringLiteral("Album")), nullptr);
}

// Walking a relationship without making values gives what reading its key gives: members in
// their order, a to-one's object or nothing, on objects read from the store (sets unread, read
// or changed unread) and on new ones.
TEST_F(CBStoreRelationshipTest, RelatedObjectsAreWhatTheKeyAnswers)
{
    CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    for (const char* title : {"t3", "t1", "t2"})
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QString::fromUtf8(title)}})
            ->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("loose")}});
    CBManagedObject* artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
    artist->addObject(QStringLiteral("Albums"), a);

    auto walked = [](CBManagedObject* o, const QString& key) {
        // The null stands for something the caller already had in the vector. If the call replaced
        // the contents instead of appending, the erase below would drop a real member and the
        // comparison would fail.
        std::vector<CBManagedObject*> out{nullptr}; // appended to, not replaced
        EXPECT_TRUE(o->appendRelatedObjects(o->entity()->relationshipNamed(key), out));
        out.erase(out.begin());
        return QList<CBManagedObject*>(out.begin(), out.end());
    };
    // Brings both shapes of answer into one list: a to-many already gives a list, while a to-one's
    // single value is wrapped in one. An empty to-one yields nothing in the cast, so it becomes an
    // empty list like the walked one.
    auto answered = [](CBManagedObject* o, const QString& key) {
        const QVariant value = o->valueForKey(key);
        QList<CBManagedObject*> out;
        for (const QVariant& v : value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value})
            if (auto* object = CBCast<CBManagedObject>(v))
                out.append(object);
        return out;
    };
    auto check = [&](CBManagedObjectContext* c) {
        for (CBManagedObject* album : fetch(c, QStringLiteral("Album")))
            for (const char* key : {"Tracks", "Artists"}) {
                SCOPED_TRACE(key);
                // Walking has to come before answered, which reads the key. The other way round,
                // the set would already be read and the unread case would go untested.
                const QList<CBManagedObject*> members = walked(album, QString::fromLatin1(key));
                EXPECT_EQ(members, answered(album, QString::fromLatin1(key)));
                // The loose track has no album, so the album has three tracks and not four. The
                // size check also keeps two equally empty lists from passing as equal.
                EXPECT_EQ(members.size(), qstrcmp(key, "Tracks") == 0 ? 3 : 1);
            }
        for (CBManagedObject* track : fetch(c, QStringLiteral("Track"))) {
            const QList<CBManagedObject*> album = walked(track, QStringLiteral("Album"));
            // Only the loose track may walk to nothing; the other three each reach one album.
            EXPECT_EQ(album.size(), track->valueForKey(QStringLiteral("Title")).toString() == u"loose" ? 0 : 1);
            EXPECT_EQ(album, answered(track, QStringLiteral("Album")));
        }
    };
    // Run before the save, so this round covers objects that are still new.
    check(context.get());
    ASSERT_TRUE(save());
    auto other = reopen();
    check(other.get()); // unread sets
    check(other.get()); // read ones
    // A third context is needed because the sets in the second have been read by now.
    auto third = reopen();
    CBManagedObject* unread = fetch(third.get(), QStringLiteral("Album")).value(0);
    CBManagedObject* added = fetch(third.get(), QStringLiteral("Track"), QStringLiteral("Title == 'loose'")).value(0);
    ASSERT_TRUE(unread && added);
    unread->addObject(QStringLiteral("Tracks"), added); // changed while unread
    // The walk has to join the stored members with the change not yet saved: t3, t1 and t2 in
    // their stored order, then the added track at the end.
    EXPECT_EQ(titles(walked(unread, QStringLiteral("Tracks"))), (QStringList{"t3", "t1", "t2", "loose"}));
}

// A to-one read from a row makes its object when it is first read, not with the row; whichever
// way it is reached it is the one object of its row, and changes through the other side find it.
TEST_F(CBStoreRelationshipTest, AToOneReadFromARowIsMadeWhenFirstRead)
{
    CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    for (const char* title : {"t1", "t2"})
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QString::fromUtf8(title)}})
            ->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    ASSERT_TRUE(save());

    auto other = reopen();
    const QList<CBManagedObject*> tracks = fetch(other.get(), QStringLiteral("Track"));
    ASSERT_EQ(tracks.size(), 2);
    // Counts the albums this context has registered so far. It looks only at entity names and
    // follows no relationship, so counting doesn't itself bring an album into being.
    auto albumsMade = [&] {
        qsizetype made = 0;
        for (const CBManagedObject* o : other->registeredObjects())
            made += o->entity()->name() == u"Album" ? 1 : 0;
        return made;
    };
    // Fetching the tracks alone has made no album, although both rows refer to one.
    EXPECT_EQ(albumsMade(), 0);
    CBManagedObject* album = toOne(tracks[0], QStringLiteral("Album"));
    ASSERT_TRUE(album);
    EXPECT_EQ(albumsMade(), 1);
    // The fetch meets an album that was already made through the track and must give that same
    // object, not a second one for the row.
    EXPECT_EQ(fetch(other.get(), QStringLiteral("Album")).value(0), album);
    // The second track's album is still unread: taking the track out of the album's set clears it.
    album->removeObject(QStringLiteral("Tracks"), tracks[1]);
    EXPECT_EQ(toOne(tracks[1], QStringLiteral("Album")), nullptr);
    ASSERT_TRUE(save(other.get()));
    auto third = reopen();
    EXPECT_EQ(titles(fetch(third.get(), QStringLiteral("Album")).value(0)->objectsForKey(QStringLiteral("Tracks"))),
              QStringList{"t1"});
    // The cleared link is looked at from both ends after the save: the album's set has lost t2,
    // and t2 itself has no album.
    EXPECT_EQ(toOne(fetch(third.get(), QStringLiteral("Track"), QStringLiteral("Title == 't2'")).value(0), QStringLiteral("Album")),
              nullptr);
}

TEST_F(CBStoreRelationshipTest, ManyToManyKeepsBothSidesAndTheirOrderAcrossSaves)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Duets")}});
    CBManagedObject* other = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Solo")}});
    CBManagedObject* x = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
    CBManagedObject* y = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Y")}});
    // Y is added before X although X was inserted first, so the expected order Y, X can come only
    // from the order of adding.
    album->addObject(QStringLiteral("Artists"), y);
    album->addObject(QStringLiteral("Artists"), x);
    x->addObject(QStringLiteral("Albums"), other);
    // The two albums reached X by different ways: Duets when X was added to the album's artists,
    // Solo directly on X. Both count, in the order they were made.
    EXPECT_EQ(titles(x->objectsForKey(QStringLiteral("Albums"))), (QStringList{"Duets", "Solo"}));
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), (QStringList{"Y", "X"}));
    ASSERT_TRUE(save());

    auto second = reopen();
    CBManagedObject* duets = fetch(second.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Duets'")).value(0);
    ASSERT_TRUE(duets);
    // The order has to be stored for each side of the relationship: the album still lists Y before
    // X, and X still lists Duets before Solo.
    EXPECT_EQ(titles(duets->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), (QStringList{"Y", "X"}));
    CBManagedObject* x2 = fetch(second.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'X'")).value(0);
    EXPECT_EQ(titles(x2->objectsForKey(QStringLiteral("Albums"))), (QStringList{"Duets", "Solo"}));
    // Removing from one side removes from the other, and the store follows.
    x2->removeObject(QStringLiteral("Albums"), duets);
    EXPECT_EQ(titles(duets->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), QStringList{"Y"});
    ASSERT_TRUE(save(second.get()));
    auto third = reopen();
    CBManagedObject* x3 = fetch(third.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'X'")).value(0);
    // Solo stays because only the pair with Duets was removed.
    EXPECT_EQ(titles(x3->objectsForKey(QStringLiteral("Albums"))), QStringList{"Solo"});
}

// One save where both sides of a pair hold its change (each writes it; the second is not run
// again), where a pair goes and comes back, and where a side was never read: the store has what
// both sides say.
TEST_F(CBStoreRelationshipTest, PairsChangedOnBothSidesInOneSaveAreStoredAsTheSetsSay)
{
    CBManagedObject* duets = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Duets")}});
    CBManagedObject* solo = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Solo")}});
    CBManagedObject* x = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
    insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Y")}});
    // The store starts with X on both albums and Y on none.
    x->addObject(QStringLiteral("Albums"), duets);
    x->addObject(QStringLiteral("Albums"), solo);
    ASSERT_TRUE(save());

    auto c = reopen();
    CBManagedObject* x2 = fetch(c.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'X'")).value(0);
    CBManagedObject* y2 = fetch(c.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'Y'")).value(0);
    CBManagedObject* duets2 = fetch(c.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Duets'")).value(0);
    CBManagedObject* solo2 = fetch(c.get(), QStringLiteral("Album"), QStringLiteral("Title == 'Solo'")).value(0);
    ASSERT_TRUE(x2 && y2 && duets2 && solo2);
    // Read: X's albums, Y's albums, Duets' artists; Solo's artists stay unread.
    EXPECT_EQ(x2->objectsForKey(QStringLiteral("Albums")).size(), 2);
    // The sizes are checked, but the reads themselves matter too: they load these sets before the
    // changes below, so that both sides of some pairs hold the change while Solo's side does not.
    EXPECT_EQ(y2->objectsForKey(QStringLiteral("Albums")).size(), 0);
    EXPECT_EQ(duets2->objectsForKey(QStringLiteral("Artists")).size(), 1);
    // Together with the next line this takes a pair out from the artist's side and puts it back
    // from the album's side, so in the end X is still on Duets.
    x2->removeObject(QStringLiteral("Albums"), duets2);
    duets2->addObject(QStringLiteral("Artists"), x2);    // back again
    y2->addObject(QStringLiteral("Albums"), solo2);      // added; Solo's set unread
    solo2->removeObject(QStringLiteral("Artists"), x2);  // removed from the unread side
    // Y's albums and Duets' artists have both been read, so this new pair is held as a change on
    // both sides.
    y2->addObject(QStringLiteral("Albums"), duets2);
    // One save has to settle all five changes. From X on Duets and Solo, the pairs become X on
    // Duets, Y on Solo and Y on Duets.
    ASSERT_TRUE(save(c.get()));

    auto d = reopen();
    const auto artistsOf = [&](const char* title) {
        CBManagedObject* album = fetch(d.get(), QStringLiteral("Album"), QStringLiteral("Title == '%1'").arg(QLatin1String(title))).value(0);
        QStringList names = titles(album->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name"));
        // Sorted because this test is about which pairs are stored and not about their order.
        names.sort();
        return names;
    };
    // Asks for the same pairs from the artist's side, so a pair stored for one direction only
    // would show up as a difference between the two.
    const auto albumsOf = [&](const char* name) {
        CBManagedObject* artist = fetch(d.get(), QStringLiteral("Artist"), QStringLiteral("Name == '%1'").arg(QLatin1String(name))).value(0);
        QStringList names = titles(artist->objectsForKey(QStringLiteral("Albums")));
        names.sort();
        return names;
    };
    EXPECT_EQ(artistsOf("Duets"), (QStringList{"X", "Y"}));
    EXPECT_EQ(artistsOf("Solo"), QStringList{"Y"});
    EXPECT_EQ(albumsOf("X"), QStringList{"Duets"});
    EXPECT_EQ(albumsOf("Y"), (QStringList{"Duets", "Solo"}));
}

TEST_F(CBStoreRelationshipTest, InversesOfUnreadSetsAreRightWhenTheSetIsReadLaterOrSaved)
{
    CBManagedObject* a = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
    for (const char* title : {"t1", "t2", "t3"})
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QString::fromUtf8(title)}})
            ->setValueForKey(CBVariant(a), QStringLiteral("Album"));
    artist->addObject(QStringLiteral("Albums"), a);
    ASSERT_TRUE(save());

    // In a fresh context the album's sets are not read; changes from the other side still count.
    auto c = reopen();
    CBManagedObject* t2 = fetch(c.get(), QStringLiteral("Track"), QStringLiteral("Title == 't2'")).value(0);
    CBManagedObject* newTrack = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t4")}}, c.get());
    // The album is reached through the track's to-one, which leaves its own sets of tracks and
    // artists unread.
    CBManagedObject* album = toOne(t2, QStringLiteral("Album"));
    ASSERT_TRUE(album);
    newTrack->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    t2->setValueForKey(QVariant(), QStringLiteral("Album"));
    CBManagedObject* secondArtist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("Y")}}, c.get());
    secondArtist->addObject(QStringLiteral("Albums"), album);
    // Nothing was set on the album itself, but the changes made through the two tracks and the new
    // artist count as its changes too.
    EXPECT_TRUE(album->isUpdated());
    // This is the first read of the set. The stored t1, t2 and t3 are joined with the waiting
    // changes: t2 has left and t4 comes last, which gives t1, t3, t4.
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t1", "t3", "t4"}));
    EXPECT_EQ(titles(album->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), (QStringList{"X", "Y"}));
    ASSERT_TRUE(save(c.get()));

    // The same changes made without ever reading the sets, then saved.
    auto d = reopen();
    CBManagedObject* t1 = fetch(d.get(), QStringLiteral("Track"), QStringLiteral("Title == 't1'")).value(0);
    CBManagedObject* y = fetch(d.get(), QStringLiteral("Artist"), QStringLiteral("Name == 'Y'")).value(0);
    // The album has to be taken before the next line clears the link, since t1 no longer leads to
    // it afterwards.
    CBManagedObject* albumD = toOne(t1, QStringLiteral("Album"));
    t1->setValueForKey(QVariant(), QStringLiteral("Album"));
    y->removeObject(QStringLiteral("Albums"), albumD);
    // Neither of the album's sets has been read in this context, so the save has to manage with
    // the changes alone.
    ASSERT_TRUE(save(d.get()));
    auto e = reopen();
    CBManagedObject* albumE = fetch(e.get(), QStringLiteral("Album")).value(0);
    // From t1, t3, t4 only t1 has gone, and from X, Y only Y. The members that were never read in
    // the saving context must survive the save.
    EXPECT_EQ(titles(albumE->objectsForKey(QStringLiteral("Tracks"))), (QStringList{"t3", "t4"}));
    EXPECT_EQ(titles(albumE->objectsForKey(QStringLiteral("Artists")), QStringLiteral("Name")), QStringList{"X"});
}

TEST_F(CBStoreRelationshipTest, DeleteRulesCascadeNullifyAndDeny)
{
    CBManagedObject* genre = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Jazz")}});
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* keep = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Keep")}});
    CBManagedObject* artist = insert(QStringLiteral("Artist"), {{QStringLiteral("Name"), QStringLiteral("X")}});
    CBManagedObject* composer = insert(QStringLiteral("Composer"), {{QStringLiteral("Name"), QStringLiteral("C")}});
    // The genre and the artist are shared with a second album, so deleting the first one shows
    // that only its own links go and the others stay.
    album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
    keep->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
    album->addObject(QStringLiteral("Artists"), artist);
    keep->addObject(QStringLiteral("Artists"), artist);
    for (int i = 0; i < 2; ++i)
        insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t%1").arg(i)}})
            ->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    CBManagedObject* credit = insert(QStringLiteral("Credit"), {{QStringLiteral("Role"), QStringLiteral("c")}});
    credit->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    credit->setValueForKey(CBVariant(composer), QStringLiteral("Person"));
    ASSERT_TRUE(save());

    // Cascade to tracks and credits; nullify on the artist, genre and composer sides.
    context->deleteObject(album);
    // The rules take effect in the context as soon as the object is deleted. Everything down to
    // the next save is checked before the store has been written.
    EXPECT_TRUE(album->isDeleted());
    // The tracks are still in the store at this point, but a fetch in this context must already
    // leave them out.
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Track")).isEmpty());
    EXPECT_TRUE(credit->isDeleted());
    EXPECT_EQ(titles(artist->objectsForKey(QStringLiteral("Albums"))), QStringList{"Keep"});
    EXPECT_EQ(titles(genre->objectsForKey(QStringLiteral("Albums"))), QStringList{"Keep"});
    EXPECT_TRUE(composer->objectsForKey(QStringLiteral("Credits")).isEmpty());
    ASSERT_TRUE(save());
    // Until the save, a deleted object says it is deleted. Once the save has gone through, it
    // belongs to no context and no longer counts as deleted.
    EXPECT_EQ(album->managedObjectContext(), nullptr);
    EXPECT_FALSE(album->isDeleted());

    // Deny: the genre cannot go while an album still has it.
    context->deleteObject(genre);
    QString error;
    // For an object that is already stored, the deny rule speaks at the save and not at
    // deleteObject: the whole save fails with a message.
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("deny"))) << error.toStdString();
    // The failed save does not take the delete back. The genre stays marked, and the later save
    // below relies on that.
    EXPECT_TRUE(genre->isDeleted());
    auto check = reopen();
    EXPECT_EQ(fetch(check.get(), QStringLiteral("Genre")).size(), 1);
    // With its last album gone as well, it may go.
    context->deleteObject(keep);
    // The genre isn't deleted a second time: its mark from before is still there. Now that no
    // remaining album has it, the same save removes both.
    ASSERT_TRUE(save());
    auto after = reopen();
    EXPECT_TRUE(fetch(after.get(), QStringLiteral("Genre")).isEmpty());
    EXPECT_TRUE(fetch(after.get(), QStringLiteral("Album")).isEmpty());
    // Nullify only empties the links: the artist and the composer are still stored, without albums
    // or credits.
    EXPECT_TRUE(fetch(after.get(), QStringLiteral("Artist")).value(0)->objectsForKey(QStringLiteral("Albums")).isEmpty());
    EXPECT_EQ(fetch(after.get(), QStringLiteral("Composer")).size(), 1);
}

TEST_F(CBStoreRelationshipTest, DeletingANewObjectJustRemovesIt)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("t")}});
    track->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    context->deleteObject(track);
    // The store has no row to remove for an unsaved object, so it isn't marked as deleted but
    // leaves the context at once, unlike a saved one, which waits for the save.
    EXPECT_FALSE(track->isDeleted());
    EXPECT_FALSE(track->isInserted());
    EXPECT_EQ(track->managedObjectContext(), nullptr);
    // The album must not keep a track that has left, or the save below would meet an object that
    // no longer belongs to the context.
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Tracks")).isEmpty());
    EXPECT_TRUE(fetch(context.get(), QStringLiteral("Track")).isEmpty());
    ASSERT_TRUE(save());
    auto other = reopen();
    EXPECT_TRUE(fetch(other.get(), QStringLiteral("Track")).isEmpty());
    EXPECT_EQ(fetch(other.get(), QStringLiteral("Album")).size(), 1);
}

// A new object has no save to refuse its delete: while a deny rule holds it, deleting it changes
// nothing (its albums would otherwise keep a genre that is gone); once free, it leaves at once.
TEST_F(CBStoreRelationshipTest, DenyKeepsANewObjectThatStillHasDestinations)
{
    CBManagedObject* genre = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Jazz")}});
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("A")}});
    album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
    {
        // Kept in its own block so that it catches the warning of this one delete and nothing from
        // the rest of the test.
        CBWarningCatcher warnings;
        context->deleteObject(genre);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("deny"))) << warnings.all().toStdString();
    }
    // The refused delete must leave everything as it was: the genre is still a new object of this
    // context, and the album still points at it.
    EXPECT_TRUE(genre->isInserted());
    EXPECT_EQ(genre->managedObjectContext(), context.get());
    EXPECT_EQ(toOne(album, QStringLiteral("Genre")), genre);
    ASSERT_TRUE(save());
    // The reopened context lives only to the end of this statement, so nothing but the count is
    // taken from the fetched objects.
    EXPECT_EQ(fetch(reopen().get(), QStringLiteral("Genre")).size(), 1);

    CBManagedObject* fresh = insert(QStringLiteral("Genre"), {{QStringLiteral("Name"), QStringLiteral("Pop")}});
    album->setValueForKey(CBVariant(fresh), QStringLiteral("Genre"));
    // Going back to the first genre leaves the new one without albums, so the deny rule has
    // nothing left to hold it for.
    album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
    context->deleteObject(fresh);
    EXPECT_EQ(fresh->managedObjectContext(), nullptr);
    ASSERT_TRUE(save());
    // Only Jazz is stored: Pop left before any save could write it.
    EXPECT_EQ(fetch(reopen().get(), QStringLiteral("Genre")).size(), 1);
}

// An object of another context is a programming error; a value of the wrong kind is bad data:
// it changes nothing and leaves a log line.
TEST_F(CBStoreRelationshipTest, ObjectsOfAnotherContextAreRefusedAndWrongValuesIgnored)
{
    auto other = newContext();
    CBManagedObject* album = insert(QStringLiteral("Album"));
    // The track belongs to the second context and the album to the fixture's, so linking them
    // would join objects of two contexts.
    CBManagedObject* foreignTrack = insert(QStringLiteral("Track"), {}, other.get());
    EXPECT_THROW(foreignTrack->setValueForKey(CBVariant(album), QStringLiteral("Album")), CBException);
    // The refusal has to come before either side is changed, so the album may not list the foreign
    // track.
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Tracks")).isEmpty());

    CBManagedObject* genre = insert(QStringLiteral("Genre"));
    // A valid genre is set first, so the loop can tell a value that was ignored from one that
    // cleared the relationship.
    album->setValueForKey(CBVariant(genre), QStringLiteral("Genre"));
    CBManagedObject* artist = insert(QStringLiteral("Artist"));
    CBObject plain;
    // The three kinds fail in different ways: a managed object of the wrong entity, an object that
    // isn't managed at all, and a value that isn't an object.
    const struct
    {
        const char* what;
        QVariant value;
    } wrong[] = {
        {"an object of another entity", CBVariant(artist)},
        {"an object of no store", CBVariant(&plain)},
        {"a text", QStringLiteral("Jazz")},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.what);
        // A new catcher for each round, so that a warning from an earlier value can't pass for
        // this one.
        CBWarningCatcher warnings;
        EXPECT_NO_THROW(album->setValueForKey(c.value, QStringLiteral("Genre")));
        EXPECT_EQ(CBObjectFromVariant(album->valueForKey(QStringLiteral("Genre"))), genre);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("ignored"))) << warnings.all().toStdString();
        // The same wrong value is now given to a to-many as the only member of a list. It must be
        // left out without an exception, and the set, which was empty, stays empty.
        EXPECT_NO_THROW(album->setValueForKey(QVariantList{c.value}, QStringLiteral("Tracks")));
        EXPECT_TRUE(album->objectsForKey(QStringLiteral("Tracks")).isEmpty());
    }
}
