// The track: its cloud hash, the disc and album it reports, what it inherits from its header and
// disc, its search texts and its playback answers.

#include "CBDiscTrackFixture.h"

using CBTrackTest = CBDiscTrackFixture;

// ---- Cloud hash ----

TEST_F(CBTrackTest, TheCloudHashIsTheMD5OfPositionTitleAndSecondsMadeOnce)
{
    // Digests computed outside the program (md5sum) of the key texts named in each case.
    struct Case
    {
        // The key text behind the digest: a position of at least two digits, the trimmed title,
        // then the whole length in seconds. It serves as the trace label here and is never passed
        // to the track.
        const char* name;
        // A track without a position counts as "00" in the key, 3 becomes "03", and 123 keeps its
        // three digits.
        std::optional<int> position;
        const char* title;
        int seconds;
        const char* hash;
    } cases[] = {
        {"03Intro125", 3, " Intro ", 125, "4bd4020d52ab12185f40f9eec7a54c05"},
        {"00Intro0", std::nullopt, "Intro", 0, "2f466b2ee0235d4fde08ac472136ca8c"},
        {"123Intro125", 123, "Intro\t", 125, "3fa80053d22a7823a06cc5d50cdeeba9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBTrack* t = track(disc(album()));
        EXPECT_EQ(t->ConnectHash(), QStringLiteral("")) << "a new track has no cloud identity";
        t->setPosition(c.position);
        t->setTitle(QString::fromLatin1(c.title));
        // The case with 0 seconds leaves the length unset, so it shows that a missing length
        // enters the key as "0".
        if (c.seconds)
            t->setLengthFromSecs(c.seconds);
        t->performSelector(QStringLiteral("autoSetUniqueID"));
        EXPECT_EQ(s(t->ConnectHash()), c.hash);

        // Kept through later changes.
        t->setTitle(QStringLiteral("Outro"));
        t->setPosition(4);
        // If this call made the hash anew, the first case would give the digest of "04Outro125".
        // The unchanged digest proves that a hash once made stays, whatever happens to the values
        // it came from.
        t->autoSetUniqueID();
        EXPECT_EQ(s(t->ConnectHash()), c.hash);
    }
    // Seconds beyond 59 count as seconds: 1:65 is 125 seconds. Loaders call it through the
    // item base; the track is numbered like every level.
    CBTrack* t = track(disc(album()), QStringLiteral("Intro"));
    // The number is there before autoSetUniqueID is called in this block, so it does not depend on
    // that call.
    EXPECT_GE(t->UniqueID(), 1);
    t->setPosition(3);
    t->setLengthMins(1);
    t->setLengthSecs(65);
    // 1 * 60 + 65 = 125, the same key as the first case and so the same digest. Called through the
    // base pointer, the call still has to end in the code that makes a track's hash.
    static_cast<CBItem*>(t)->autoSetUniqueID();
    EXPECT_EQ(s(t->ConnectHash()), "4bd4020d52ab12185f40f9eec7a54c05");
}

TEST_F(CBTrackTest, AnEmptyHashIsKeptAndNeverMatches)
{
    CBDisc* d = disc(album());
    CBTrack* untitled = track(d);
    // A title of blanks is trimmed to nothing, so this track stands beside the untitled one as a
    // candidate that must not be found by an empty search.
    CBTrack* blank = track(d, QStringLiteral("   "));
    CBTrack* intro = track(d, QStringLiteral("Intro"));
    intro->setPosition(3);
    intro->setLengthFromSecs(125);
    for (CBTrack* t : {untitled, blank, intro})
        t->autoSetUniqueID();
    EXPECT_EQ(untitled->ConnectHash(), QStringLiteral(""));
    ASSERT_FALSE(intro->ConnectHash().isEmpty());

    // The order matters: the tracks without a title come first, so a plain comparison would return
    // one of them for an empty hash, and the null entry stands before the one real match, so the
    // search has to step over it.
    const QList<CBTrack*> candidates{untitled, blank, nullptr, intro};
    struct Case
    {
        const char* hash;
        CBTrack* found;
    } cases[] = {
        {"", nullptr},
        {"  ", nullptr},
        {"4BD4020D52AB12185F40F9EEC7A54C05", intro},
        {"4bd4020d52ab12185f40f9eec7a54c05", intro},
        {"d41d8cd98f00b204e9800998ecf8427e", nullptr},
    };
    // Upper and lower case find the same track. Empty and blank hashes find none, and neither does
    // a digest that no candidate carries.
    for (const Case& c : cases)
        EXPECT_EQ(CBTrack::trackWithConnectHash(candidates, QString::fromLatin1(c.hash)), c.found) << c.hash;
    // A null string is tried apart from the empty one in the table, since Qt tells the two apart.
    EXPECT_EQ(CBTrack::trackWithConnectHash(candidates, QString()), nullptr);
}

// ---- Disc and album ----

TEST_F(CBTrackTest, ATrackUnderAHeaderLiesOnTheHeadersDisc)
{
    CBAlbum* first = album(QStringLiteral("First"));
    CBAlbum* second = album(QStringLiteral("Second"));
    CBDisc* d1 = disc(first);
    CBDisc* d2 = disc(second);
    // The header lies on another disc and album than the track's stored disc, so each answer below
    // shows which of the two ways it was reached.
    CBHeader* h = header(d2);
    h->setTitle(QStringLiteral("Suite"));
    CBTrack* t = track(d1, QStringLiteral("t"));
    h->addTracksObject(t); // the stored disc stays d1

    EXPECT_EQ(t->storedDisc(), d1);
    EXPECT_TRUE(d1->Tracks().contains(t));
    // Disc() goes by the header, while storedDisc() is the track's own relation. The album, the
    // key paths and mainParent all follow Disc(), so they must agree on the second album.
    EXPECT_EQ(t->Disc(), d2);
    EXPECT_EQ(CBObjectFromVariant(t->valueForKey(QStringLiteral("Disc"))), d2);
    EXPECT_EQ(t->getAlbum(), second);
    EXPECT_EQ(CBObjectFromVariant(t->valueForKeyPath(QStringLiteral("Disc.Album"))), second);
    EXPECT_EQ(CBObjectFromVariant(t->valueForKey(QStringLiteral("Album"))), second);
    EXPECT_EQ(CBObjectFromVariant(t->valueForKey(QStringLiteral("mainParent"))), second);
    EXPECT_EQ(s(t->header()), "Suite");

    // Setting the key sets the stored relation.
    t->setValueForKey(CBVariant(d2), QStringLiteral("Disc"));
    EXPECT_EQ(t->storedDisc(), d2);
    // Setting the relation also keeps its other side in step: the old disc no longer lists the
    // track.
    EXPECT_FALSE(d1->Tracks().contains(t));

    // The cast says which parent is meant, because the fixture's track() also takes a header. The
    // result is a track with neither disc nor album.
    CBTrack* loose = track(static_cast<CBDisc*>(nullptr), QStringLiteral("loose"));
    EXPECT_EQ(loose->Disc(), nullptr);
    EXPECT_EQ(loose->getAlbum(), nullptr);
    EXPECT_EQ(loose->header(), QStringLiteral(""));
    // Even without parents a track counts itself.
    EXPECT_EQ(s(text(loose, "tracksCount")), "1");
}

// ---- Inherited values ----

TEST_F(CBTrackTest, InheritedTextsComeFromTheTrackThenItsHeaderThenItsDisc)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    artist(a, QStringLiteral("Ann Berg"));
    // The last argument chooses the role: 1 is read back below as the engineer, and 2, on the
    // loose track, as the producer.
    credit(a, QStringLiteral("Hanna Lind"), 1);
    a->setFormat(value("Format", QStringLiteral("CD")));
    a->addGenresObject(value("Genre", QStringLiteral("Jazz")));
    CBDisc* d = disc(a);
    // The album says CD and the disc Vinyl, so the expected "Vinyl" shows that the nearer level
    // wins. The genres differ by level for the same reason, except that the track repeats the
    // album's Jazz.
    d->setFormat(value("Format", QStringLiteral("Vinyl")));
    d->setLabel(value<CBLabel>("Label", QStringLiteral("The Blue Note")));
    d->addGenresObject(value("Genre", QStringLiteral("Soul")));
    d->setStorageDevice(value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf")));
    d->loadTransients();
    CBHeader* h = header(d);
    artist(h, QStringLiteral("Kim Lee"));
    h->addGenresObject(value("Genre", QStringLiteral("Blues")));
    CBTrack* underHeader = track(h, QStringLiteral("Part I"));
    composer(underHeader, QStringLiteral("Zola"));
    underHeader->addGenresObject(value("Genre", QStringLiteral("Jazz")));
    CBTrack* onDisc = track(d, QStringLiteral("Dawn"));
    artist(onDisc, QStringLiteral("Tom Reed"));
    onDisc->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));
    CBTrack* loose = track(static_cast<CBDisc*>(nullptr), QStringLiteral("Loose"));
    credit(loose, QStringLiteral("Zola"), 2);

    // Some rows need care. The sort texts turn a person's name round and drop a leading "The" from
    // a label. The first letter "P" matches the track's title and none of the artists. A text
    // found on no level, such as the composer of the track on the disc, is empty.
    struct Case
    {
        CBTrack* track;
        const char* key;
        const char* expected;
    } cases[] = {
        {underHeader, "inheritedComposer", "Zola"},
        {underHeader, "inheritedArtist", "Kim Lee"},
        {underHeader, "inheritedArtistSort", "Lee, Kim"},
        {underHeader, "inheritedLabel", "The Blue Note"},
        {underHeader, "inheritedLabelSort", "Blue Note"},
        {underHeader, "inheritedFormat", "Vinyl"},
        {underHeader, "inheritedEngineer", "Hanna Lind"},
        {underHeader, "inheritedGenre", "Jazz"},
        {underHeader, "inheritedArtistFirstLetter", "P"},
        {underHeader, "allStorageDevicesString", "Shelf"},
        {onDisc, "inheritedArtist", "Tom Reed"},
        {onDisc, "inheritedComposer", ""},
        {onDisc, "inheritedLabel", "Sonet"},
        {onDisc, "inheritedGenre", "Soul"},
        {onDisc, "inheritedGenreSort", "Soul"},
        {loose, "inheritedArtist", ""},
        {loose, "inheritedFormat", ""},
        {loose, "inheritedProducer", "Zola"},
        {loose, "producerString", "Zola"},
        {loose, "allCreditsString", "Zola"},
        {loose, "allStorageDevicesString", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + s(c.track->Title()));
        EXPECT_EQ(s(text(c.track, c.key)), c.expected);
    }

    // Without artists on the header the disc's are next, then the album's.
    CBTrack* plain = track(header(d), QStringLiteral("Plain"));
    EXPECT_EQ(s(plain->inheritedArtist()), "Ann Berg");
    artist(d, QStringLiteral("Zola"));
    // The same track gave the album's artist a moment ago, so the answer is worked out from the
    // present state and not kept from the first call.
    EXPECT_EQ(s(plain->inheritedArtist()), "Zola");
    // The list comes whole from the nearest level that has artists; the levels are not merged.
    EXPECT_EQ(plain->getInheritedMusicArtists(), d->Artists());
    EXPECT_EQ(underHeader->getInheritedMusicArtists(), h->Artists());

    QStringList genres;
    for (const CBLookupItemMusic* genre : underHeader->allGenres())
        genres << genre->DisplayName();
    // Unlike inheritedGenre, allGenres gathers the levels together. Jazz is on both the track and
    // the album but must appear once. Sorting keeps the test independent of the order of the
    // result.
    genres.sort();
    EXPECT_EQ(genres, (QStringList{"Blues", "Jazz", "Soul"}));
}

// ---- Search texts ----

TEST_F(CBTrackTest, SearchTextsOwnAndInherited)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    artist(a, QStringLiteral("Ann Berg"));
    CBDisc* d = disc(a);
    composer(d, QStringLiteral("Hanna Lind"));
    d->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    CBTrack* t = track(d, QStringLiteral("Dawn"));
    credit(t, QStringLiteral("Tom Reed"), 3);
    t->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));

    // The parts are sorted and stand one to a line.
    EXPECT_EQ(s(text(t, "generateSearchField")), "Dawn\nSonet\nTom Reed");
    // The inherited text adds the album's artist, the disc's composer and the disc's user-defined
    // value. Capitals sort before small letters, which puts "calm" last. The album's title is not
    // part of it.
    EXPECT_EQ(s(text(t, "generateInheritedSearchField")), "Ann Berg\nDawn\nHanna Lind\nSonet\nTom Reed\ncalm");

    struct Case
    {
        const char* search;
        bool found;
    } cases[] = {{"HANNA", true}, {"ann berg", true}, {"CALM", true}, {"Zola", false}, {"", false}};
    // Matching ignores case. An empty search finds nothing, although an empty string is contained
    // in any text.
    for (const Case& c : cases)
        EXPECT_EQ(t->performSelector(QStringLiteral("inheritedSearchStringContains:"), {QString::fromLatin1(c.search)})
                      .toBool(),
                  c.found)
            << c.search;
}

TEST_F(CBTrackTest, ATrackKeepsNoSearchTextOfItsOwn)
{
    CBTrack* t = track(disc(album()), QStringLiteral("Dawn"));
    // The track can make a search text, so its absence below is not due to a missing generator.
    ASSERT_TRUE(t->respondsToSelector(QStringLiteral("generateSearchField")));
    t->updateSearchField();
    // Called through the base class as well, since code that knows the track just as a collectible
    // must not store a text either.
    static_cast<CBCollectible*>(t)->updateSearchField();
    EXPECT_EQ(t->SearchString(), nullptr);
    ASSERT_TRUE(save());

    // A second context on the same coordinator builds its objects from what was saved, not from
    // the track in memory.
    CBManagedObjectContext other(context->persistentStoreCoordinator());
    const QList<CBManagedObject*> found = other.executeFetchRequest(CBFetchRequest(QStringLiteral("Track")));
    ASSERT_EQ(found.size(), 1);
    auto* fetched = dynamic_cast<CBTrack*>(found.first());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(s(fetched->Title()), "Dawn");
    EXPECT_EQ(fetched->SearchString(), nullptr);
    // Fetching the track and reading its texts must not mark it as changed, or merely looking at a
    // collection would leave something to save.
    EXPECT_FALSE(other.hasChanges());
}

// ---- Tree, display and playback ----

TEST_F(CBTrackTest, SubTracksFilesAndDisplayNames)
{
    CBTrack* t = track(disc(album()), QStringLiteral("t"));
    EXPECT_TRUE(t->valueForKey(QStringLiteral("isLeafNode")).toBool());
    // Made in the opposite order of their ranks, so the expected list shows that children are
    // sorted by rank and not by creation.
    CBSubTrack* second = subTrack(t);
    second->setRank(2);
    CBSubTrack* first = subTrack(t);
    first->setRank(1);
    EXPECT_EQ(t->children(), (QList<CBManagedObject*>{first, second}));
    EXPECT_EQ(t->valueForKey(QStringLiteral("childrenCount")).toInt(), 2);
    EXPECT_FALSE(t->isLeafNode());

    EXPECT_EQ(t->musicFiles(), QStringList());
    EXPECT_FALSE(t->isPlayableFromTop());
    t->setMusicFile(QStringLiteral("/m/t.flac"));
    // The test makes no such file: both answers follow the stored path, not what is on the disk.
    EXPECT_EQ(t->musicFiles(), QStringList{"/m/t.flac"});
    EXPECT_TRUE(t->valueForKey(QStringLiteral("isPlayableFromTop")).toBool());
    EXPECT_EQ(s(text(t, "defaultItemSmallIcon")), "Track.png");

    t->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));
    t->setTrackLookup1(value("TrackLookup1", QStringLiteral("Mine")));
    // The two strings are read after this call, which works on the label and lookup set just
    // above.
    t->performSelector(QStringLiteral("loadTransients"));
    EXPECT_EQ(s(t->labelString()), "Sonet");
    EXPECT_EQ(s(t->trackLookup1String()), "Mine");
    EXPECT_EQ(t->keyPathsNeedsObserving(), (QStringList{"labelString", "trackLookup1String"}));
}
