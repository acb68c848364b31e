// The music tree: the list type of its nodes, the track tree's items, inherited values and the
// selection of tracks by a value inherited from their header, disc or album.

#include "CBFolderFixture.h"

#include "foundation/CBUserDefinedLookupItem.h"

#include <functional>

namespace {

class CBMusicFolderTest : public CBFolderFixture
{
protected:
    void SetUp() override
    {
        CBFolderFixture::SetUp();
        s = buildStore();
    }
    Store s;
};

const QStringList kAllTracks{"All Eyez", "Bloody Tourist",  "Come Together", "Dots",   "Goldberg",
                             "Golden Slumbers", "Her Majesty", "Something", "The End"};

TEST_F(CBMusicFolderTest, TheTrackTreeHoldsEveryTrackButNoSubTrack)
{
    const auto root = trackTree({});
    // Tracks under a header are in; sub-tracks never are.
    EXPECT_EQ(itemTitles(root.get()), kAllTracks);
    EXPECT_EQ(root->allRootItems().size(), kAllTracks.size());
    EXPECT_EQ(root->tableViewTypeWhenSelected(), 8);
    EXPECT_EQ(window.alphabetBarItems.size(), kAllTracks.size());
}

TEST_F(CBMusicFolderTest, TheTrackTreeFiltersTheAlbumsThenTheTracks)
{
    struct Case
    {
        const char* name;
        QVariant group;
        QVariant search;
        QStringList tracks;
    };
    const Case cases[] = {
        {"wanted or on order", 2, {}, {"All Eyez", "Goldberg"}},
        {"exactly for sale", 13, {}, {"Bloody Tourist"}},
        // The album's text lists its tracks; each track is matched on its own inherited text.
        {"a track title", {}, QStringLiteral("SLUMBERS"), {"Golden Slumbers"}},
        // A credit on the album is every one of its tracks' inherited text.
        {"an album credit", {}, QStringLiteral("geoff"),
         {"Come Together", "Goldberg", "Golden Slumbers", "Her Majesty", "Something", "The End"}},
        {"search within the status", 1, QStringLiteral("geoff"),
         {"Come Together", "Golden Slumbers", "Her Majesty", "Something", "The End"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.group, QStringLiteral("kPreferencesCollectionStatusGroup"));
        defaults().setObject(c.search, QStringLiteral("kPreferencesSearchString"));
        EXPECT_EQ(itemTitles(trackTree({}).get()), c.tracks);
    }
}

TEST_F(CBMusicFolderTest, TheListTypeFollowsTheTreeAndTheValue)
{
    const auto albums = albumTree({QStringLiteral("Genre")});
    EXPECT_EQ(child(albums.get(), "Rock")->tableViewTypeWhenSelected(), 1);
    struct Case
    {
        const char* name;
        QVariant value;
        int albumTree;
        int trackTree;
    };
    CBDisc* disc = s.abbey->Discs().first();
    const Case cases[] = {
        {"no value", {}, 1, 8},
        {"genre", CBVariant(s.rock), 1, 8},
        {"album", CBVariant(s.abbey), 1, 8},
        {"disc", CBVariant(disc), 8, 8},
        {"header", CBVariant(s.goldenSlumbers->Header()), 8, 8},
        {"track", CBVariant(s.comeTogether), 8, 8},
        {"sub-track", CBVariant(s.goldenSlumbers->SubTracks().first()), 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.tree = 0;
        EXPECT_EQ(albums->createChildFolder(c.value, CBFolderMetadataNull, 1, context.get())->tableViewTypeWhenSelected(),
                  c.albumTree);
        window.tree = 1;
        EXPECT_EQ(albums->createChildFolder(c.value, CBFolderMetadataNull, 1, context.get())->tableViewTypeWhenSelected(),
                  c.trackTree);
    }
    EXPECT_FALSE(albums->valueForKey(QStringLiteral("isPlayableFromTop")).toBool());
}

TEST_F(CBMusicFolderTest, ATrackListsTheValuesOfItsFirstLevelThatHasOne)
{
    const auto root = trackTree({QStringLiteral("Recording Year")});
    struct Case
    {
        const char* name;
        CBTrack* track;
        QStringList values;
    };
    const Case cases[] = {
        {"its own value only", s.comeTogether, {"1970"}},
        {"the album's", s.something, {"1969"}},
        {"the album's through its header", s.theEnd, {"1969"}},
        {"none on any level", s.eyez->Discs().first()->Tracks().first(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root->getFolderValues(QStringLiteral("RecordingYear"), {c.track}, true).toList(),
                  QVariantList(c.values.begin(), c.values.end()));
    }
    // Without the flag, the track's own value alone.
    EXPECT_TRUE(root->getFolderValues(QStringLiteral("RecordingYear"), {s.something}, false).isEmpty());

    // The album's folder also selects the track with a value of its own.
    EXPECT_EQ(itemTitles(child(root.get(), "1969")),
              (QStringList{"Come Together", "Golden Slumbers", "Her Majesty", "Something", "The End"}));
    EXPECT_EQ(itemTitles(child(root.get(), "1970")), QStringList{"Come Together"});
}

TEST_F(CBMusicFolderTest, GroupingTracksByGenreInheritsFromEveryLevel)
{
    const auto root = trackTree({QStringLiteral("Genre")});
    EXPECT_EQ(titles(root.get()), (QStringList{"Classical", "Disc 9", "Disc 10", "Jazz", "Rock"}));
    EXPECT_EQ(itemTitles(child(root.get(), "Jazz")), QStringList{"Her Majesty"});
    // The album's genre stands for every track of the album, the one with a genre of its own too.
    EXPECT_EQ(itemTitles(child(root.get(), "Rock")),
              (QStringList{"Bloody Tourist", "Come Together", "Golden Slumbers", "Her Majesty", "Something", "The End"}));
    EXPECT_EQ(itemTitles(child(root.get(), "Disc 9")), (QStringList{"Bloody Tourist", "Dots"}));
}

TEST_F(CBMusicFolderTest, SiblingsTakeTheSameTracksFromOnePassAsFromThePredicate)
{
    // Siblings built together share one filing of their parent's tracks; asked alone, a folder
    // runs the predicate. Both give the same tracks in the same order, on every level, with a
    // track in its own folder and in its album's ("Come Together": 1970 and 1969) and tracks that
    // inherit through their header.
    s.theEnd->setValueForKey(QStringLiteral("Circa 1970"), QStringLiteral("ReleaseYear"));
    s.herMajesty->setValueForKey(QStringLiteral("1969"), QStringLiteral("ReleaseYear"));
    s.goldenSlumbers->Header()->setValueForKey(QStringLiteral("1971"), QStringLiteral("RecordingYear"));
    const QStringList structures[] = {
        {QStringLiteral("Recording Year")},
        {QStringLiteral("Release Year"), QStringLiteral("Recording Year")},
        {QStringLiteral("Recording Year"), QStringLiteral("Release Year")},
    };
    for (const QStringList& structure : structures) {
        SCOPED_TRACE(qPrintable(structure.join(u'/')));
        const auto root = trackTree(structure);
        int compared = 0;
        std::function<void(const CBFolder*)> walk = [&](const CBFolder* parent) {
            for (const CBFolder* folder : children(parent)) {
                const _CBFolderMetadata& record = folder->folderMetadata();
                if (CBFolderMetadataIsNull(record))
                    continue; // "[None]" and item nodes
                SCOPED_TRACE(qPrintable(folder->folderDisplayName()));
                EXPECT_EQ(folder->rootItems(),
                          folder->filterParentSet(parent->rootItems(), record.lookupItemsKeyPath, folder->folderItem(), true));
                ++compared;
                walk(folder);
            }
        };
        walk(root.get());
        EXPECT_GE(compared, 3);
    }
    const auto root = trackTree({QStringLiteral("Recording Year")});
    EXPECT_EQ(titles(root.get()), (QStringList{"[None]", "1969", "1970", "1971"}));
    EXPECT_EQ(itemTitlesInOrder(child(root.get(), "1969")),
              (QStringList{"Come Together", "Something", "Golden Slumbers", "The End", "Her Majesty"}));
    EXPECT_EQ(itemTitles(child(root.get(), "1971")), (QStringList{"Golden Slumbers", "The End"}));
}

TEST_F(CBMusicFolderTest, TheNoneFolderHoldsTheTracksTheNoValueTestPasses)
{
    // Only the tracks the values' pass found nothing for are tested; the folder must hold what
    // testing every track of its parent gives, for to-many, to-one and text records, on the first
    // and on a second level, and for a record whose test reads other levels ("Format").
    s.theEnd->setValueForKey(QStringLiteral("1971"), QStringLiteral("ReleaseYear"));
    s.goldberg->Discs().first()->Tracks().first()->setValueForKey(QStringLiteral("1700"), QStringLiteral("RecordingYear"));
    // A track with no genre or artist anywhere, and one whose only genre is its own.
    track(disc(storeAlbum("Bare", 2, {}, {}), 1), QStringLiteral("Bare"));
    track(disc(storeAlbum("Own", 2, {}, {}), 1), QStringLiteral("Own"))->addObject(QStringLiteral("Genres"), s.jazz);
    const QStringList structures[] = {
        {QStringLiteral("Genre")},
        {QStringLiteral("Artist")},
        {QStringLiteral("Label")},
        {QStringLiteral("Release Year"), QStringLiteral("Recording Year")},
        {QStringLiteral("Format")},
    };
    QStringList seen;
    for (const QStringList& structure : structures) {
        SCOPED_TRACE(qPrintable(structure.join(u'/')));
        const auto root = trackTree(structure);
        std::function<void(const CBFolder*, int)> walk = [&](const CBFolder* parent, int level) {
            for (const CBFolder* folder : children(parent)) {
                if (folder->folderDisplayName() == u"[None]") {
                    const _CBFolderMetadata record = delegate.folderMetadataForKey(structure.at(level));
                    const CBPredicatePtr noValue = CBPredicate::predicateWithFormat(record.unfolderedPredicate);
                    ASSERT_TRUE(noValue);
                    EXPECT_EQ(folder->rootItems(), CBFolderValues::passing(parent->rootItems(), *noValue));
                    seen.append(structure.at(level) + u':' + itemTitles(folder).join(u','));
                    walk(folder, level + 1);
                } else if (!CBFolderMetadataIsNull(folder->folderMetadata())) {
                    walk(folder, level + 1);
                }
            }
        };
        walk(root.get(), 0);
    }
    const QString everyTrack = QStringLiteral("All Eyez,Bare,Bloody Tourist,Come Together,Dots,Goldberg,Golden Slumbers,"
                                              "Her Majesty,Own,Something,The End");
    const QStringList expected{"Genre:Bare", "Artist:Bare,Own", "Label:" + everyTrack,
                               "Release Year:All Eyez,Bare,Bloody Tourist,Dots,Own",
                               "Recording Year:All Eyez,Bare,Bloody Tourist,Dots,Own", "Format:" + everyTrack};
    EXPECT_EQ(seen.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(CBMusicFolderTest, AUserFieldIsNotInheritedByTracks)
{
    const auto root = trackTree({s.mood->MetaKey()});
    EXPECT_EQ(titles(root.get()), (QStringList{"[None]", "Wild"}));
    EXPECT_EQ(itemTitles(child(root.get(), "Wild")), QStringList{"Something"});
    // The album's value does not reach its tracks.
    QStringList unvalued = kAllTracks;
    unvalued.removeAll(QStringLiteral("Something"));
    EXPECT_EQ(itemTitles(child(root.get(), "[None]")), unvalued);

    // A check list of the tracks: each entry's folder holds the tracks that carry it.
    const auto places = trackTree({QStringLiteral("Places")});
    EXPECT_EQ(titles(places.get()), (QStringList{"[None]", "Studio"}));
    EXPECT_EQ(itemTitles(child(places.get(), "Studio")), QStringList{"Come Together"});
}

TEST_F(CBMusicFolderTest, AnInheritingUserFieldSelectsByEveryLevel)
{
    // The selection of tracks by a user pick-list entry, for records that inherit it.
    const auto root = trackTree({});
    const QString key = CBMetadataRegistry::userFieldItemsKeyPath(s.mood->MetaKey());
    CBUserDefinedLookupItem* calm = s.abbey->userLookupItemsForMetaKey(s.mood->MetaKey()).value(0);
    CBUserDefinedLookupItem* wild = s.something->userLookupItemsForMetaKey(s.mood->MetaKey()).value(0);
    ASSERT_TRUE(calm && wild);
    auto titlesOf = [](const QList<CBManagedObject*>& items) {
        QStringList list;
        for (const CBManagedObject* item : items)
            list.append(item->valueForKey(QStringLiteral("Title")).toString());
        return sorted(list);
    };
    const QList<CBManagedObject*> tracks = root->rootItems();
    EXPECT_EQ(titlesOf(root->filterParentSet(tracks, key, CBVariant(calm), true)),
              (QStringList{"Come Together", "Golden Slumbers", "Her Majesty", "Something", "The End"}));
    EXPECT_EQ(titlesOf(root->filterParentSet(tracks, key, CBVariant(wild), true)),
              QStringList{"Something"});
    // Its values with inheritance: each track's own entry, else its album's.
    const QVariantList values = root->getFolderValues(key, {s.something, s.theEnd}, true);
    EXPECT_EQ(values.size(), 2);
    EXPECT_TRUE(values.contains(CBVariant(wild)));
    EXPECT_TRUE(values.contains(CBVariant(calm)));
}

} // namespace
