// The sub-track: where it finds its album, what it takes from its track, its forms and copies.

#include "CBLevelFamilyFixture.h"

using CBSubTrackTest = CBLevelFamilyFixture;

// Two separate albums are built so that a lookup reaching the wrong tree returns a different
// pointer instead of passing by chance.
TEST_F(CBSubTrackTest, AlbumAndDiscAreFoundThroughTheTrackOrItsHeader)
{
    CBAlbum* onDisc = album();
    CBDisc* d1 = disc(onDisc);
    CBSubTrack* direct = subTrack(track(d1));
    CBAlbum* underHeader = album();
    CBDisc* d2 = disc(underHeader);
    CBSubTrack* headed = subTrack(track(header(d2)));
    // A sub-track with no track has no way up to a disc or an album, so every lookup on it has to
    // answer null rather than follow the missing track.
    CBSubTrack* loose = subTrack(nullptr);

    struct Case
    {
        const char* name;
        CBSubTrack* subTrack;
        CBAlbum* album;
        CBDisc* disc;
    };
    const Case cases[] = {
        {"track on a disc", direct, onDisc, d1},
        {"track under a header", headed, underHeader, d2},
        {"no track", loose, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.subTrack->getAlbum(), c.album);
        EXPECT_EQ(c.subTrack->getDisc(), c.disc);
        // The main parent is the album at the top, not the track that directly holds the
        // sub-track.
        EXPECT_EQ(c.subTrack->mainParent(), c.album);
        // The same lookup by name hands back a variant, which is unwrapped to a pointer before
        // comparing; for the loose sub-track that pointer is null.
        EXPECT_EQ(CBObjectFromVariant(c.subTrack->valueForKey(QStringLiteral("getDisc"))), c.disc);
        // A sub-track counts no tracks of its own: the empty text, never "0".
        EXPECT_EQ(c.subTrack->valueForKey(QStringLiteral("tracksCount")), QVariant(QStringLiteral("")));
    }
    EXPECT_EQ(loose->valueForKey(QStringLiteral("inheritedArtist")), QVariant(QStringLiteral("")));
    // The selector takes one argument per colon, here two empty ones. Without a track there may be
    // nothing to show, but the call must still return normally.
    EXPECT_NO_THROW(loose->performSelector(QStringLiteral("showInWebview:template:"), {QVariant(), QVariant()}));
}

TEST_F(CBSubTrackTest, InheritedValuesAreItsOwnElseTheTracksButCreditsAlwaysTheTracks)
{
    // The values are set on the header and none on the track in between, so the bare sub-track
    // gets its answers only if the search goes on from the track to the header.
    CBHeader* h = header(disc(album()));
    // This title explains the "S" expected for inheritedArtistFirstLetter: neither "Ann Berg" nor
    // "Berg, Ann" starts with it. The sub-track's own title "a" likewise gives "a", not the "Z" of
    // its artist, and the case is kept.
    h->setTitle(QStringLiteral("Suite"));
    artist(h, QStringLiteral("Ann Berg"));
    composer(h, QStringLiteral("Hanna Lind"));
    // The last argument is the role ID. The rows below show 2 answering as producer, while the
    // engineer, for whom no credit is added, stays empty.
    credit(h, QStringLiteral("Tom Reed"), 2);
    h->setLabel(person<CBLabel>("Label", QStringLiteral("Blue Note")));
    h->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz")));
    CBTrack* t = track(h);
    CBSubTrack* bare = subTrack(t);
    CBSubTrack* own = subTrack(t);
    own->setTitle(QStringLiteral("a"));
    artist(own, QStringLiteral("Zola"));
    composer(own, QStringLiteral("Mia Stone"));
    credit(own, QStringLiteral("Lou Dale"), 2);
    own->setLabel(person<CBLabel>("Label", QStringLiteral("Verve")));
    own->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Blues")));

    struct Case
    {
        const char* member;
        const char* inherited; // a sub-track without values of its own
        const char* withOwn;
    };
    const Case cases[] = {
        {"inheritedArtist", "Ann Berg", "Zola"},
        {"inheritedArtistSort", "Berg, Ann", "Zola"},
        {"inheritedArtistFirstLetter", "S", "a"},
        {"inheritedComposer", "Hanna Lind", "Mia Stone"},
        {"inheritedComposerSort", "Lind, Hanna", "Stone, Mia"},
        {"inheritedLabel", "Blue Note", "Verve"},
        {"inheritedGenre", "Jazz", "Blues"},
        // Its own producer credit does not count: the track's member answers.
        {"inheritedProducer", "Tom Reed", "Tom Reed"},
        {"inheritedProducerSort", "Reed, Tom", "Reed, Tom"},
        {"inheritedEngineer", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(text(bare, c.member)), c.inherited) << c.member;
        // For the producer rows this is the telling check: own has "Lou Dale" under the same role
        // ID, yet "Tom Reed" from the header must come back.
        EXPECT_EQ(s(text(own, c.member)), c.withOwn) << c.member;
    }
    EXPECT_EQ(s(own->inheritedArtist()), "Zola");
    // The full credit list, unlike the inherited producer, is the sub-track's own: "Lou Dale"
    // alone, without the header's "Tom Reed".
    EXPECT_EQ(s(own->allCreditsString()), "Lou Dale");
    // The credit texts of one role are not the sub-track's to answer.
    EXPECT_FALSE(own->respondsToSelector(QStringLiteral("producerString")));
    EXPECT_TRUE(own->respondsToSelector(QStringLiteral("inheritedProducer")));
}

TEST_F(CBSubTrackTest, CreditsShowPersonsAsTheUserOrdersNames)
{
    CBSubTrack* st = subTrack(track(disc(album())));
    // The credits are added in the reverse of the expected order, so plain insertion order would
    // give "Tom Reed; Ann Berg" and fail.
    credit(st, QStringLiteral("Tom Reed"), 2, 2);
    credit(st, QStringLiteral("Ann Berg"), 1, 1);
    EXPECT_EQ(s(text(st, "allCreditsString")), "Ann Berg; Tom Reed");
    EXPECT_EQ(s(text(st, "allCreditsStringSort")), "Berg, Ann; Reed, Tom");
    EXPECT_EQ(s(st->performSelector(QStringLiteral("creditStringWithRoleID:"), {2}).toString()), "Tom Reed");
    // The same object is asked again after the preference changes, so a text kept from the first
    // calls would fail. Only the display form switches to last name first; the sort form has that
    // order under either setting.
    setDefault("kPreferencesShowLastFirstName", 1);
    EXPECT_EQ(s(text(st, "allCreditsString")), "Berg, Ann; Reed, Tom");
    EXPECT_EQ(s(text(st, "allCreditsStringSort")), "Berg, Ann; Reed, Tom");
}

TEST_F(CBSubTrackTest, CompactFormAlwaysWritesTitleAndDuration)
{
    CBSubTrack* bare = subTrack(track(disc(album())));
    CBSubTrack* full = subTrack(track(disc(album())));
    // The title holds characters that are special in XML; the compact form must write them as
    // entities, unlike the collection file, which wraps its texts in CDATA.
    full->setTitle(QStringLiteral("a<b & c"));
    // The compact form writes the length in plain seconds, so 125 stays "125" and does not become
    // 02:05. An unset length is written as "00".
    full->setLengthFromSecs(125);
    // The later artist is created first; the last argument gives the position, and the expected
    // text lists position 1 before position 2.
    CBArtist* second = artist(full, QStringLiteral("Tom Reed"), 2);
    CBArtist* first = artist(full, QStringLiteral("Ann Berg"), 1);
    CBComposer* writer = composer(full, QStringLiteral("Hanna Lind"));

    struct Case
    {
        const char* name;
        CBSubTrack* subTrack;
        // An empty name means no enclosing element: the inner elements are written bare.
        QString element;
        QString expected;
    };
    // The bare sub-track also shows that the artists and composers elements are left out entirely
    // when there are no such people, while title and duration stay.
    const Case cases[] = {
        {"nothing set, no element", bare, QString(), QStringLiteral("<type>subtrack</type><title></title><duration>00</duration>")},
        {"nothing set, named", bare, QStringLiteral("track"),
         QStringLiteral("<track><type>subtrack</type><title></title><duration>00</duration></track>")},
        {"title, people and length", full, QStringLiteral("track"),
         QStringLiteral("<track><type>subtrack</type><title>a&lt;b &amp; c</title><artists>")
             + first->toXML(QStringLiteral("artist")) + second->toXML(QStringLiteral("artist"))
             + QStringLiteral("</artists><composers>") + writer->toXML(QStringLiteral("composer"))
             + QStringLiteral("</composers><duration>125</duration></track>")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(c.subTrack->toXML(c.element)), s(c.expected)) << c.name;
        EXPECT_EQ(s(c.subTrack->performSelector(QStringLiteral("toXML:"), {c.element}).toString()), s(c.expected)) << c.name;
    }
}

TEST_F(CBSubTrackTest, CollectionFileAddsTheLyricsFileWhenThereIsOne)
{
    CBSubTrack* st = subTrack(track(disc(album())));
    // The text starts with an opening tag because the export appends to what the caller has;
    // replacing the text would lose the tag and fail the comparison.
    QString out = QStringLiteral("<detail type=\"subtrack\">");
    st->exportXMLToString(out);
    // The music levels' common block and its length, and no lyrics file without one.
    QString common;
    // The qualified call skips the sub-track's override and gives just the base class's block, so
    // this test need not repeat what that block holds.
    st->CBMusicCollectible::exportXMLToString(common);
    EXPECT_EQ(s(out), s(QStringLiteral("<detail type=\"subtrack\">") + common
                        + QStringLiteral("<length><![CDATA[00:00]]></length><lengthsecs><![CDATA[00]]></lengthsecs>")));
    st->setLyricsFile(QStringLiteral("/lyrics/a&b.txt"));
    // The variant argument carries a copy of the text, so the extended text is taken from the
    // return value and not from out.
    const QString byName = st->performSelector(QStringLiteral("exportXMLToString:"), {out}).toString();
    // The lyrics file is the last element, and its "&" stays as it is inside CDATA.
    EXPECT_TRUE(byName.endsWith(QStringLiteral("<lyricsfile><![CDATA[/lyrics/a&b.txt]]></lyricsfile>"))) << s(byName);
}

TEST_F(CBSubTrackTest, FilesAreItsOwn)
{
    CBSubTrack* st = subTrack(track(disc(album())));
    // Without a music file the list is an empty list, whereas the playlist is nil; callers by name
    // see two different kinds of nothing.
    EXPECT_EQ(st->valueForKey(QStringLiteral("musicFiles")), QVariant(QStringList()));
    EXPECT_TRUE(CBIsNil(st->valueForKey(QStringLiteral("getPlaylist"))));
    st->setMusicFile(QStringLiteral("/music/a.flac"));
    EXPECT_EQ(st->valueForKey(QStringLiteral("musicFiles")), QVariant(QStringList{QStringLiteral("/music/a.flac")}));
    EXPECT_EQ(s(text(st, "getPlaylist")), "/music/a.flac");
}

TEST_F(CBSubTrackTest, AnOffsetIsNotKept)
{
    CBSubTrack* st = subTrack(track(disc(album())));
    st->setTitle(QStringLiteral("a"));
    // A new object counts as changed until it is saved. Only from this unchanged state can the
    // last check show that the three calls leave nothing to store.
    ASSERT_TRUE(save());
    ASSERT_FALSE(st->hasChanges());
    st->performSelector(QStringLiteral("setOffset:"), {QStringLiteral("12")});
    st->performSelector(QStringLiteral("setAlbum"));
    st->performSelector(QStringLiteral("setDisc"));
    EXPECT_FALSE(st->hasChanges());
}

TEST_F(CBSubTrackTest, CopyMakesNewRolesSharesValuesAndHasNoTrack)
{
    CBTrack* t = track(disc(album()));
    CBSubTrack* st = subTrack(t);
    st->setTitle(QStringLiteral("a"));
    st->setLengthFromSecs(65);
    addOneOfEverything(st);

    // The cast gives null if the result is not a sub-track, and the assert then stops the test
    // before the copy is used.
    auto* copy = CBCast<CBSubTrack>(st->performSelector(QStringLiteral("duplicate:inContext:"), {CBVariant(st), CBVariant(context.get())}));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Track(), nullptr);
    // The track must still list the original alone; a copy that attached itself would appear here
    // as a second entry.
    EXPECT_EQ(t->SubTracks(), QList<CBSubTrack*>{st});
    EXPECT_EQ(s(copy->Title()), "a");
    EXPECT_EQ(s(copy->Length()), "01:05");
    expectCopiedPeopleAndValues(st, copy);
    // The copy has no track to ask, so this name has to come from a credit of its own.
    EXPECT_EQ(s(copy->allCreditsString()), "Hanna Lind");
}

TEST_F(CBSubTrackTest, SearchTextsGoToTheAlbumNotToARecordOfItsOwn)
{
    CBSubTrack* st = subTrack(track(disc(album())));
    st->setTitle(QStringLiteral("Movement"));
    artist(st, QStringLiteral("Ann Berg"));
    QSet<QString> texts;
    st->addSearchFieldsToSet(texts);
    EXPECT_EQ(texts, (QSet<QString>{QStringLiteral("Movement"), QStringLiteral("Ann Berg")}));
    // A single space, not an empty text, is what the sub-track answers for its own search field.
    EXPECT_EQ(st->valueForKey(QStringLiteral("generateSearchField")), QVariant(QStringLiteral(" ")));
    // Even after an explicit update through the base type, no search record may have been created.
    static_cast<CBCollectible*>(st)->updateSearchField();
    EXPECT_EQ(st->SearchString(), nullptr);
}

// The list opens a track to its sub-tracks; a sub-track opens to nothing. Inheriting its track's
// children made every sub-track hold its siblings and itself, and a search through the list's
// tree went round until the stack ran out.
TEST_F(CBSubTrackTest, IsALeafOfTheListsTreeWhateverItsTrackHolds)
{
    CBTrack* t = track(disc(album()));
    CBSubTrack* first = subTrack(t);
    // The sibling makes the test meaningful: inherited children would give the first sub-track two
    // entries instead of none.
    subTrack(t);
    ASSERT_EQ(t->valueForKey(QStringLiteral("children")).toList().size(), 2);
    EXPECT_EQ(first->valueForKey(QStringLiteral("children")).toList().size(), 0);
    EXPECT_EQ(first->valueForKey(QStringLiteral("childrenCount")).toInt(), 0);
    EXPECT_TRUE(first->valueForKey(QStringLiteral("isLeafNode")).toBool());
}
