#include "CBStoreTestSupport.h"

// Observers of key paths over stored objects: managed objects announce their changes like any
// object, so a path follows relationships as they change.

using CBStoreKeyPathObserverTest = CBStoreTest;

TEST_F(CBStoreKeyPathObserverTest, APathFollowsRelationshipsAsTheyChange)
{
    CBManagedObject* blue = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Blue")}});
    CBManagedObject* red = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Red")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Album"), CBVariant(blue)}});
    QStringList heard;
    track->addObserver(QStringLiteral("Album.Title"), [&](CBObject* object, const QString& keyPath) {
        EXPECT_EQ(object, track);
        heard << track->valueForKeyPath(keyPath).toString();
    });

    blue->setValueForKey(QStringLiteral("Blue II"), QStringLiteral("Title"));
    // Moving the track from the album's side: the inverse announces the track's change.
    red->addObject(QStringLiteral("Tracks"), track);
    blue->setValueForKey(QStringLiteral("unheard"), QStringLiteral("Title"));
    red->setValueForKey(QStringLiteral("Red II"), QStringLiteral("Title"));
    EXPECT_EQ(heard, (QStringList{"Blue II", "Red", "Red II"}));
    EXPECT_FALSE(blue->hasObservers());

    // Cleared, then set again: the path is followed from the new album on.
    heard.clear();
    track->setValueForKey(QVariant(), QStringLiteral("Album"));
    red->setValueForKey(QStringLiteral("unheard"), QStringLiteral("Title"));
    track->setValueForKey(CBVariant(blue), QStringLiteral("Album"));
    EXPECT_EQ(heard, (QStringList{"", "unheard"}));
}

TEST_F(CBStoreKeyPathObserverTest, ARelationshipStoredByTheOtherSideIsFollowedToo)
{
    CBManagedObject* album = insert(QStringLiteral("Album"));
    CBManagedObject* review = insert(QStringLiteral("Review"), {{QStringLiteral("Score"), 3}});
    int heard = 0;
    album->addObserver(QStringLiteral("Review.Score"), [&](CBObject*, const QString&) { ++heard; });
    review->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    review->setValueForKey(4, QStringLiteral("Score"));
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(album->valueForKeyPath(QStringLiteral("Review.Score")).toInt(), 4);
}

// Through a to-many relationship the observer hears the membership change, not its members.
TEST_F(CBStoreKeyPathObserverTest, AToManyStepHearsTheMembership)
{
    CBManagedObject* album = insert(QStringLiteral("Album"));
    CBManagedObject* one = insert(QStringLiteral("Track"), {{QStringLiteral("Title"), QStringLiteral("One")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Album"), CBVariant(album)}});
    int heard = 0;
    track->addObserver(QStringLiteral("Album.Tracks.Title"), [&](CBObject*, const QString&) { ++heard; });
    album->addObject(QStringLiteral("Tracks"), one);
    EXPECT_EQ(heard, 1);
    one->setValueForKey(QStringLiteral("One II"), QStringLiteral("Title"));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(one->hasObservers());
}

// Objects observed along a path go away with their context, roots and objects along paths in
// whatever order the context destroys them; the objects fetched afresh are observed as before.
TEST_F(CBStoreKeyPathObserverTest, ObservedObjectsLeavingWithTheirContext)
{
    CBManagedObject* album = insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("Blue")}});
    CBManagedObject* track = insert(QStringLiteral("Track"), {{QStringLiteral("Album"), CBVariant(album)}});
    int heard = 0;
    track->addObserver(QStringLiteral("Album.Title"), [&](CBObject*, const QString&) { ++heard; });
    album->addObserver(QStringLiteral("Tracks.Album.Title"), [&](CBObject*, const QString&) { ++heard; });
    ASSERT_TRUE(save());
    context->reset();

    const QList<CBManagedObject*> tracks = fetch(context.get(), QStringLiteral("Track"));
    ASSERT_EQ(tracks.size(), 1);
    int after = 0;
    tracks[0]->addObserver(QStringLiteral("Album.Title"), [&](CBObject*, const QString&) { ++after; });
    auto* fetchedAlbum = CBCast<CBManagedObject>(tracks[0]->valueForKey(QStringLiteral("Album")));
    ASSERT_NE(fetchedAlbum, nullptr);
    fetchedAlbum->setValueForKey(QStringLiteral("Blue II"), QStringLiteral("Title"));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(heard, 0);
}
