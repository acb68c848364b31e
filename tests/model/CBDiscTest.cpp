// The disc: its tracks in playing order, its length, what it inherits from its album, its
// credits, search texts, icon, playback lists and online link.

#include "CBDiscTrackFixture.h"

#include "foundation/CBSetterSelector.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"

#include <functional>

// Sets up albums, discs, headers and tracks through the shared fixture and checks what a disc
// works out from them: disc ID, track numbers, length, inherited texts, credits, icon and
// playlists. Most cases are tables whose rows are read by key, so the names used by generic code
// are tested along with the results. Several tests store a stale or misleading value first, to
// show that the disc derives its answer instead of reading the stored one. Tests about stored
// values save first and then read through a second context.
class CBDiscTest : public CBDiscTrackFixture
{
protected:
    // A group with its article split off, as the edit screens store one: sorts as "Quiet Ones, The".
    void band(const QString& article, const QString& name)
    {
        // Artists and composers are separate entities, so the same name needs a person in each;
        // the shared base class lets one loop fill both.
        for (CBPerson* p : std::initializer_list<CBPerson*>{person<CBArtistPerson>("ArtistPerson", article + u' ' + name),
                                                             person<CBComposerPerson>("ComposerPerson", article + u' ' + name)}) {
            p->setFirstName(QString());
            p->setThe(article);
            p->setLastName(name);
            // Follows the name parts, because it builds the sort name from them. With no first
            // name the article goes to the end.
            p->updateSortName();
        }
    }

    static CBTrack* timed(CBTrack* t, const char* mins, const char* secs)
    {
        // The texts are stored as they come, so a test can also give seconds above 59.
        t->setLengthMins(QString::fromLatin1(mins));
        t->setLengthSecs(QString::fromLatin1(secs));
        return t;
    }

    static QStringList titles(const QList<CBTrack*>& tracks)
    {
        QStringList out;
        // Prints the numbers as they stand, with 0 for none. Any numbering has to have happened in
        // the call that supplied the list.
        for (const CBTrack* t : tracks)
            out << QStringLiteral("%1:%2").arg(t->Index().value_or(0)).arg(t->Title());
        return out;
    }
};

// ---- Table of contents ----

// However a TOC reaches a disc, its disc ID follows: the setter, key-value coding (the list's
// column), the XML rows of the own file, the disc's copy; an empty TOC is no disc ID.
TEST_F(CBDiscTest, EveryRoadThatSetsATOCSetsTheDiscID)
{
    // Needed for the road that reads a disc from an XML element; the others do not parse anything.
    delegate.initXMLParsingMetadata();
    using Road = std::function<CBDisc*(const QString&)>;
    const struct
    {
        const char* name;
        // Makes a disc, gives it the text and returns it. A fresh disc per call keeps an ID from
        // one road or text out of the next.
        Road set;
    } roads[] = {
        {"setTOC", [this](const QString& toc) { CBDisc* d = disc(album()); d->setTOC(toc); return d; }},
        {"by key", [this](const QString& toc) { CBDisc* d = disc(album()); d->setValueForKey(toc, QStringLiteral("TOC")); return d; }},
        {"by key path", [this](const QString& toc) {
             // The path starts at the album and runs through its Discs, so the value arrives at
             // the one disc made here.
             CBAlbum* a = album();
             disc(a);
             a->setValueForKeyPath(toc, QStringLiteral("Discs.TOC"));
             return a->Discs().value(0);
         }},
        {"the rows' setter", [this](const QString& toc) {
             CBDisc* d = disc(album());
             // Also checks that the setter was found by its name; otherwise the disc would merely
             // look unchanged.
             EXPECT_TRUE(CBSendSetter(d, QStringLiteral("setTOC:"), toc));
             return d;
         }},
        {"own-file disc element", [this](const QString& toc) {
             // With the empty text this gives an empty toc element, which must lead to the same
             // "no disc" ID as the plain setter.
             ParsedXML xml(QStringLiteral("<detail><title>D</title><toc>%1</toc></detail>").arg(toc));
             return dynamic_cast<CBDisc*>(CBItem::insertObjectWithEntityNameFromXMLElement(
                 QStringLiteral("Disc"), xml.root(), 37, context.get(), true));
         }},
        {"copy", [this](const QString& toc) {
             CBDisc* source = disc(album());
             source->setTOC(toc);
             // Set after the TOC, so the source now holds an ID that does not fit. The copy must
             // work its own out from the TOC and not take this one over.
             source->setHexCddbID(QStringLiteral("stale"));
             return CBDisc::duplicate(source, context.get());
         }},
    };
    for (const auto& road : roads) {
        // At 75 frames a second the tracks start at 2 and 240 seconds and the disc ends at 480.
        // The digit sums 2 and 2 + 4 give 08, the playing time 480 - 2 = 478 is 01de in hex, and
        // there are two tracks: 02.
        CBDisc* d = road.set(QStringLiteral("150 18000 36000"));
        ASSERT_TRUE(d) << road.name;
        EXPECT_EQ(s(d->TOC()), "150 18000 36000") << road.name;
        EXPECT_EQ(s(d->HexCddbID()), "0801de02") << road.name;
        // An empty TOC gives eight zeros, not an empty ID.
        d = road.set(QStringLiteral(""));
        ASSERT_TRUE(d) << road.name;
        EXPECT_EQ(s(d->HexCddbID()), "00000000") << road.name;
    }
}

// Reading a disc back from the store reads both values and keeps the stored ID, even where it is
// not the one its TOC gives (kept from another program's file, say).
TEST_F(CBDiscTest, AReloadKeepsTheStoredDiscID)
{
    CBDisc* d = disc(album(QStringLiteral("A")));
    d->setTOC(QStringLiteral("150 18000 36000"));
    // Has to come after the TOC, whose setter writes the ID and would replace this one.
    d->setHexCddbID(QStringLiteral("abcdef01"));
    ASSERT_TRUE(save());
    // Opens the saved collection again, so the disc comes from the store and is not the object
    // still in memory.
    auto other = openCollection(QStringLiteral("Music_data"));
    const QList<CBManagedObject*> discs = other->executeFetchRequest(CBFetchRequest(QStringLiteral("Disc")));
    ASSERT_EQ(discs.size(), 1);
    const auto* read = dynamic_cast<const CBDisc*>(discs.first());
    ASSERT_TRUE(read);
    EXPECT_EQ(s(read->TOC()), "150 18000 36000");
    // If reading went through the TOC setter, this would be 0801de02.
    EXPECT_EQ(s(read->HexCddbID()), "abcdef01");
}

// ---- Tree and numbering ----

TEST_F(CBDiscTest, TracksAreNumberedInPlayingOrderAndRenumberedOnlyByTheirDisc)
{
    CBDisc* d = disc(album(), 1);
    CBTrack* a = track(d, QStringLiteral("A"));
    a->setRank(1);
    // The header takes a place among the disc's own tracks, between A and E, and has ranks of its
    // own below it.
    CBHeader* h = header(d, 2);
    CBTrack* c = track(h, QStringLiteral("C"));
    c->setRank(1);
    CBTrack* b = track(h, QStringLiteral("B"));
    b->setRank(2);
    CBTrack* e = track(d, QStringLiteral("E"));
    e->setRank(3);
    // A wrong number on every track, so that right ones can come only from the call that lists
    // them.
    for (CBTrack* t : {a, b, c, e})
        t->setIndex(9);

    // Numbers run on through the header: A, then C and B below it by their ranks, then E.
    EXPECT_EQ(titles(d->allDiscTracks()), (QStringList{"1:A", "2:C", "3:B", "4:E"}));
    EXPECT_EQ(d->valueForKey(QStringLiteral("allDiscTracks")).toList().size(), 4);
    // Just the level directly below the disc, tracks and headers mixed by rank.
    EXPECT_EQ(d->children(), (QList<CBManagedObject*>{a, h, e}));

    // E moves under the header, after B; C moves to another disc of the album.
    d->removeTracksObject(e);
    h->addTracksObject(e);
    h->removeTracksObject(c);
    CBDisc* other = disc(d->Album(), 2);
    other->addTracksObject(c);
    // A track under a header still knows the disc above it.
    EXPECT_EQ(e->Disc(), d);
    EXPECT_EQ(c->Disc(), other);
    EXPECT_EQ(titles(d->allDiscTracks()), (QStringList{"1:A", "2:B", "3:E"}));
    // Listing the first disc renumbers what is left there and does not touch C, which was the
    // second track before it moved.
    EXPECT_EQ(c->Index(), 2) << "keeps its number until its new disc numbers it";
    EXPECT_EQ(titles(other->allDiscTracks()), (QStringList{"1:C"}));

    struct Case
    {
        CBDisc* disc;
        // allTracks counts the tracks directly on the disc, tracksCount those under headers as
        // well. For the first disc that is A alone against A, B and E, while the children are A
        // and the header.
        const char* allTracks;
        const char* tracksCount;
        int childrenCount;
        bool leaf;
    } cases[] = {
        {d, "1", "3", 2, false},
        {other, "1", "1", 1, false},
        {disc(d->Album(), 3), "0", "0", 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.disc->Rank().value_or(0));
        EXPECT_EQ(s(text(k.disc, "allTracks")), k.allTracks);
        EXPECT_EQ(s(text(k.disc, "tracksCount")), k.tracksCount);
        EXPECT_EQ(k.disc->getNumberTracks(), QString::fromLatin1(k.tracksCount).toInt());
        EXPECT_EQ(k.disc->valueForKey(QStringLiteral("childrenCount")).toInt(), k.childrenCount);
        EXPECT_EQ(k.disc->valueForKey(QStringLiteral("isLeafNode")).toBool(), k.leaf);
    }
}

TEST_F(CBDiscTest, ADiscsNumberIsItsRank)
{
    CBDisc* d = disc(album(), 2);
    // Puts a different number into the store behind the accessor's back; reading Index must still
    // give the rank.
    d->setStoredValueForKey(7, QStringLiteral("Index"));
    EXPECT_EQ(d->valueForKey(QStringLiteral("Index")).toInt(), 2);
    EXPECT_EQ(d->Index(), 2);
    EXPECT_EQ(CBObjectFromVariant(d->valueForKey(QStringLiteral("mainParent"))), d->Album());
}

// ---- Lengths ----

TEST_F(CBDiscTest, TheLengthAddsUpEveryTrackAndCarriesSeconds)
{
    struct Length
    {
        // The flag puts the track under the header instead of directly on the disc; null minutes
        // leave it without any length.
        bool underHeader;
        const char* mins;
        const char* secs;
    };
    struct Case
    {
        const char* name;
        std::vector<Length> tracks;
        int total;
        const char* mins;
        const char* secs;
    };
    // Everything is added in seconds and split at the end: 170 + 200 = 370 is 06:10, and 3:75 with
    // 0:75 is 255 + 75 = 330, so 05:30. Minutes are not turned into hours: 3725 seconds read
    // 62:05.
    const Case cases[] = {
        {"no tracks", {}, 0, "00", "00"},
        {"2:50 and 3:20", {{false, "2", "50"}, {false, "3", "20"}}, 370, "06", "10"},
        {"tracks under a header count", {{false, "1", "00"}, {true, "2", "30"}, {true, "0", "45"}}, 255, "04", "15"},
        {"stored seconds beyond 59", {{true, "3", "75"}, {false, "0", "75"}}, 330, "05", "30"},
        {"more than an hour", {{false, "60", "00"}, {true, "2", "05"}}, 3725, "62", "05"},
        {"no length stored", {{false, nullptr, nullptr}, {false, "1", "01"}}, 61, "01", "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBDisc* d = disc(album());
        d->setTitle(QStringLiteral("Live"));
        // Present in every case, also with no tracks below it, when it must add nothing.
        CBHeader* h = header(d);
        for (const Length& l : c.tracks) {
            CBTrack* t = l.underHeader ? track(h, QStringLiteral("t")) : track(d, QStringLiteral("t"));
            if (l.mins)
                timed(t, l.mins, l.secs);
        }
        // The stored pair of the disc is never read.
        d->setStoredValueForKey(QStringLiteral("99"), QStringLiteral("LengthMins"));
        EXPECT_EQ(d->getTotalLengthSecs(), c.total);
        EXPECT_EQ(s(text(d, "LengthMins")), c.mins);
        EXPECT_EQ(s(text(d, "LengthSecs")), c.secs);
        // The title is followed by the same two texts in brackets, so it must change with the
        // tracks and not with the stored minutes.
        EXPECT_EQ(s(d->outlineTitle()), QStringLiteral("Live (%1:%2)").arg(c.mins, c.secs).toStdString());
    }
}

// ---- Inherited values ----

TEST_F(CBDiscTest, EachInheritedTextIsTheDiscsOwnElseItsAlbums)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    artist(a, QStringLiteral("Ann Berg"));
    composer(a, QStringLiteral("Hanna Lind"));
    // The last number is the role: 1 shows up as engineer, 2 as producer and 4 as the first user
    // credit.
    credit(a, QStringLiteral("Tom Reed"), 1);
    a->setLabel(value<CBLabel>("Label", QStringLiteral("The Blue Note")));
    a->setFormat(value("Format", QStringLiteral("CD")));
    a->addGenresObject(value("Genre", QStringLiteral("Jazz")));
    a->addStudiosObject(value("Studio", QStringLiteral("Abbey")));

    // Comes before the disc gets its artist, so that the person already has the article split off
    // when the sort text is read.
    band(QStringLiteral("The"), QStringLiteral("Quiet Ones"));
    CBDisc* own = disc(a, 1);
    own->setTitle(QStringLiteral("Side A"));
    artist(own, QStringLiteral("The Quiet Ones"));
    composer(own, QStringLiteral("Zola"));
    // The disc has a producer and a user credit but no engineer. Roles are inherited one by one,
    // so the engineer still comes from the album.
    credit(own, QStringLiteral("Ann Berg"), 2);
    credit(own, QStringLiteral("Tom Reed"), 4);
    own->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));
    // For a format the article is simply dropped in the sort text, giving "Vinyl LP"; for the
    // group it moves behind the name.
    own->setFormat(value("Format", QStringLiteral("The Vinyl LP")));
    own->addGenresObject(value("Genre", QStringLiteral("Soul")));
    // Has no values of its own, so each text must come from the album.
    CBDisc* bare = disc(a, 2);
    // Has neither values nor an album; the texts must then be empty.
    CBDisc* loose = disc(nullptr);

    struct Case
    {
        CBDisc* disc;
        const char* key;
        const char* expected;
    } cases[] = {
        {own, "inheritedArtist", "The Quiet Ones"},
        {own, "inheritedArtistSort", "Quiet Ones, The"},
        {own, "inheritedArtistFirstLetter", "S"},
        {own, "inheritedComposer", "Zola"},
        {own, "inheritedEngineer", "Tom Reed"},
        {own, "inheritedProducer", "Ann Berg"},
        {own, "inheritedProducerSort", "Berg, Ann"},
        {own, "inheritedUserCredit1", "Tom Reed"},
        {own, "inheritedFormat", "The Vinyl LP"},
        {own, "inheritedFormatSort", "Vinyl LP"},
        {own, "inheritedLabel", "Sonet"},
        {own, "inheritedGenre", "Soul"},
        {own, "inheritedStudio", "Abbey"},
        {bare, "inheritedArtist", "Ann Berg"},
        {bare, "inheritedArtistSort", "Berg, Ann"},
        {bare, "inheritedArtistFirstLetter", "B"},
        {bare, "inheritedComposer", "Hanna Lind"},
        {bare, "inheritedComposerSort", "Lind, Hanna"},
        {bare, "inheritedEngineer", "Tom Reed"},
        {bare, "inheritedEngineerSort", "Reed, Tom"},
        {bare, "inheritedProducer", ""},
        {bare, "inheritedFormat", "CD"},
        {bare, "inheritedLabel", "The Blue Note"},
        {bare, "inheritedLabelSort", "Blue Note"},
        {bare, "inheritedGenre", "Jazz"},
        {bare, "inheritedGenreSort", "Jazz"},
        {bare, "inheritedChorus", ""},
        {loose, "inheritedArtist", ""},
        {loose, "inheritedFormat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of disc " + std::to_string(c.disc->Rank().value_or(0)));
        EXPECT_EQ(s(text(c.disc, c.key)), c.expected);
    }
    EXPECT_EQ(bare->inheritedArtist(), QStringLiteral("Ann Berg"));
    // The album's own artist links are handed back, not copies of them for the disc.
    EXPECT_EQ(bare->getInheritedMusicArtists(), a->Artists());
    EXPECT_EQ(own->getInheritedMusicArtists(), own->Artists());
    // Here nothing is replaced: the disc's Soul and the album's Jazz both count, whereas
    // inheritedGenre gives just the disc's own.
    EXPECT_EQ(own->valueForKey(QStringLiteral("allGenres")).toList().size(), 2);
    EXPECT_EQ(bare->allGenres(), a->Genres());
}

TEST_F(CBDiscTest, OriginalReleaseSlotAndStorageDeviceTexts)
{
    CBAlbum* a = album();
    a->setOrigReleaseYear(QStringLiteral("1999"));
    // No month is set. The sort text writes 0 in its place and drops the leading zero of the day:
    // 1999-0-7.
    a->setOrigReleaseDay(QStringLiteral("07"));
    CBDisc* d = disc(a);
    // Storage device, format, label, slot and lookup value are relationships; the texts named
    // after them are separate and have to be loaded.
    d->setStorageDevice(value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf")));
    d->setSlot(value("Slot", QStringLiteral("A3")));
    d->setFormat(value("Format", QStringLiteral("CD")));
    d->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));
    d->setTrackLookup1(value("TrackLookup1", QStringLiteral("Mine")));

    EXPECT_EQ(s(text(d, "origReleaseDateSortString")), "1999-0-7");
    EXPECT_EQ(s(text(d, "SlotColumn")), "A3");
    EXPECT_EQ(s(text(d, "allStorageDevicesString")), "") << "the display names are filled by loadTransients";
    d->performSelector(QStringLiteral("loadTransients"));
    EXPECT_EQ(s(text(d, "allStorageDevicesString")), "Shelf");
    EXPECT_EQ((QStringList{d->formatString(), d->labelString(), d->slotString(), d->trackLookup1String()}),
              (QStringList{"CD", "Sonet", "A3", "Mine"}));
    EXPECT_EQ(d->keyPathsNeedsObserving(), (QStringList{"formatString", "labelString", "storageDeviceString",
                                                        "slotString", "trackLookup1String"}));
}

// ---- Credits and sort texts ----

TEST_F(CBDiscTest, CreditsJoinByRoleInRankOrder)
{
    CBDisc* d = disc(album());
    // Role comes first, then rank. Tom Reed is added first but ranks second, so an order by
    // creation would show.
    credit(d, QStringLiteral("Tom Reed"), 1, 2);
    credit(d, QStringLiteral("Ann Berg"), 1, 1);
    credit(d, QStringLiteral("Zola"), 2, 3);
    // A person known only by a sort name is named in the sort texts only.
    CBCredit* nameless = credit(d, QStringLiteral("Nameless"), 5, 4);
    // Changed after the credit was made, since the helper needs a name to create the person with.
    nameless->CreditPerson()->setDisplayName(QString());
    nameless->CreditPerson()->setSortName(QStringLiteral("Anonymous"));

    struct Case
    {
        const char* key;
        const char* expected;
    } cases[] = {
        {"allCreditsString", "Ann Berg; Tom Reed; Zola"},
        {"allCreditsStringSort", "Berg, Ann; Reed, Tom; Zola; Anonymous"},
        {"engineerString", "Ann Berg; Tom Reed"},
        {"engineerStringSort", "Berg, Ann; Reed, Tom"},
        {"producerString", "Zola"},
        {"songwriterString", ""},
        {"userCredit1StringSort", ""},
        {"userCredit2String", ""},
        {"userCredit2StringSort", "Anonymous"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(text(d, c.key)), c.expected) << c.key;
    EXPECT_EQ(s(d->performSelector(QStringLiteral("creditStringWithRoleID:"), {2}).toString()), "Zola");
    // Role 0 stands for all roles, which gives the same text as allCreditsStringSort.
    EXPECT_EQ(s(d->performSelector(QStringLiteral("creditStringSortWithRoleID:"), {0}).toString()),
              "Berg, Ann; Reed, Tom; Zola; Anonymous");
    EXPECT_EQ(s(disc(nullptr)->allCreditsString()), "");
}

TEST_F(CBDiscTest, ComposerAndMusicianSortTextsFollowRankAndDropArticles)
{
    band(QStringLiteral("The"), QStringLiteral("Quiet Ones"));
    CBDisc* d = disc(album());
    // Added in the order 3, 1, 2, so neither creation order nor the alphabet gives the expected
    // text: by name, Quiet Ones would come before Zola.
    composer(d, QStringLiteral("The Quiet Ones"), 3);
    composer(d, QStringLiteral("Hanna Lind"), 1);
    composer(d, QStringLiteral("Zola"), 2);
    musician(d, QStringLiteral("Tom Reed"), 2);
    musician(d, QStringLiteral("Ann Berg"), 1);

    EXPECT_EQ(s(text(d, "allComposersStringSort")), "Lind, Hanna; Zola; Quiet Ones, The");
    EXPECT_EQ(s(text(d, "allComposersString")), "Hanna Lind; Zola; The Quiet Ones");
    EXPECT_EQ(s(text(d, "allMusiciansStringSort")), "Berg, Ann; Reed, Tom");
    EXPECT_EQ(s(text(d, "allMusiciansString")), "Ann Berg;Tom Reed");
}

// ---- Search texts ----

TEST_F(CBDiscTest, SearchTextsGoToTheAlbumAndTheDiscKeepsNone)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));
    CBDisc* d = disc(album());
    d->setTitle(QStringLiteral("Side A"));
    d->setLabel(value<CBLabel>("Label", QStringLiteral("Sonet")));
    artist(d, QStringLiteral("Ann Berg"));
    // The same name as the artist's; in a set it must turn up once.
    composer(d, QStringLiteral("Ann Berg"));
    credit(d, QStringLiteral("Tom Reed"), 3);
    musician(d, QStringLiteral("Zola"));
    // The composition reaches the texts through a link, so the link is built and added to the disc
    // by hand.
    auto* link = insert<CBCompositionCollectible>("CompositionCollectible");
    link->setComposition(value<CBComposition>("Composition", QStringLiteral("Suite No. 1")));
    d->addCompositionsObject(link);
    d->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    // A track's title is not part of the disc's texts, and the exact comparison below would show
    // it.
    track(d, QStringLiteral("Not the disc's"));

    // Starts with a text in it, because the disc has to add to the set and not replace it.
    QSet<QString> texts{QStringLiteral("already there")};
    d->addSearchFieldsToSet(texts);
    EXPECT_EQ(texts, (QSet<QString>{"already there", "Side A", "Sonet", "Ann Berg", "Tom Reed", "Zola", "Suite No. 1",
                                    "calm"}));

    d->updateSearchField();
    d->performSelector(QStringLiteral("updateSearchField"));
    // Called directly and by name, the update leaves the disc without a search text.
    EXPECT_EQ(d->SearchString(), nullptr);
}

// ---- Icons ----

TEST_F(CBDiscTest, TheFirstFormatWordInTheListChoosesTheIcon)
{
    struct Case
    {
        // Given in lower case, which is how the disc hands over its format's sort name.
        const char* format;
        const char* icon;
    } cases[] = {
        {"", "UnknownFormat.png"},
        {"cd-r", "CDROM.png"},
        {"enhanced cd", "CD.png"},
        {"cd single", "CDSingle.png"},
        {"dvd-audio", "DVDAudio.png"},
        {"dvd video", "Video.png"},
        {"dvd", "DVD.png"},
        {"vinyl 7 inch", "Vinyl7inch.png"},
        {"10\" vinyl", "Vinyl10inch.png"},
        {"vinyl", "Vinyl12inch.png"},
        {"mp3 files", "DigitalFiles.png"},
        {"flac", "FLAC.png"},
        {"sa-cd", "SACD.png"},
        {"laserdisc", "CD.png"},
        {"minidisc", "MiniDisc.png"},
        {"8-track", "UnknownFormat.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(CBDisc::iconNameForFormat(QString::fromUtf8(c.format))), c.icon) << c.format;

    // The disc's own format, else its album's; sort names are compared in lower case.
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    EXPECT_EQ(s(text(d, "defaultItemSmallIcon")), "UnknownFormat.png");
    // The disc has no format yet, so the album's decides; "Audio CD" becomes "audio cd" and
    // matches "cd".
    a->setFormat(value("Format", QStringLiteral("Audio CD")));
    EXPECT_EQ(s(text(d, "defaultItemSmallIcon")), "CD.png");
    d->setFormat(value("Format", QStringLiteral("MiniDisc")));
    EXPECT_EQ(s(text(d, "defaultItemSmallIcon")), "MiniDisc.png");
}

// ---- Playback ----

TEST_F(CBDiscTest, PlaybackListsTakeOwnTracksAndHeaderTracksInTheirOrder)
{
    CBDisc* d = disc(album());
    CBHeader* h = header(d);
    // Two tracks lie directly on the disc and one under the header. None has a file yet, so
    // nothing can be played.
    CBTrack* a = track(d, QStringLiteral("a"));
    track(d, QStringLiteral("b"));
    CBTrack* c = track(h, QStringLiteral("c"));
    EXPECT_FALSE(d->valueForKey(QStringLiteral("isPlayableFromTop")).toBool());
    EXPECT_EQ(s(text(d, "getPlaylist")), "");

    c->setMusicFile(QStringLiteral("/m/c.flac"));
    EXPECT_TRUE(d->isPlayableFromTop()) << "a header's track is enough";
    a->setMusicFile(QStringLiteral("/m/a.flac"));
    // This list puts the header's track first and keeps an empty entry for b, which has no file.
    EXPECT_EQ(d->musicFiles(), (QStringList{"/m/c.flac", "/m/a.flac", ""}));
    // The playlist takes the disc's own track first and leaves out b; each path ends with a line
    // break, the last one too.
    EXPECT_EQ(s(text(d, "getPlaylist")), "/m/a.flac\n/m/c.flac\n");
    EXPECT_TRUE(disc(album())->musicFiles()->isEmpty());
}

// ---- Online link ----

TEST_F(CBDiscTest, LinkStatesFollowTheDiscsOwnID)
{
    struct Case
    {
        // An absent id and an empty text are different cases: both are unlinked, but the checked
        // text is "0" for the first and stays empty for the second.
        std::optional<const char*> id;
        bool linked;
        bool ask;
        const char* checked;
    } cases[] = {
        {std::nullopt, false, true, "0"},
        {"", false, true, ""},
        {"0", false, true, "0"},
        {"-999", false, false, "0"},
        {"4711", true, true, "4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or("nil"));
        CBDisc* d = disc(album());
        d->setTAVDiscID(c.id ? QString::fromLatin1(*c.id) : QString());
        // Another id on the same disc, set to show that it neither makes the disc linked nor is
        // changed by the calls below.
        d->setTAVID(QStringLiteral("123"));
        EXPECT_EQ(d->valueForKey(QStringLiteral("isLinked")).toBool(), c.linked);
        EXPECT_EQ(d->valueForKey(QStringLiteral("shouldAskAboutLinking")).toBool(), c.ask);
        EXPECT_EQ(s(text(d, "checkedTAVDiscID")), c.checked);

        d->performSelector(QStringLiteral("neverAskAboutLinking"));
        // The mark is written just where there is no link; a linked disc keeps its 4711.
        EXPECT_EQ(s(d->TAVDiscID()), c.linked ? *c.id : "-999");
        d->performSelector(QStringLiteral("unlink"));
        // Unlinking also removes the mark and leaves null, so the disc may be asked about again.
        EXPECT_TRUE(d->TAVDiscID().isNull());
        EXPECT_EQ(s(d->TAVID()), "123") << "the album's id is not the disc's";
    }
}

TEST_F(CBDiscTest, ADiscWithoutAnIDReadsZeroWhenMadeAndWhenFetched)
{
    CBDisc* made = disc(album());
    // A new disc has this value from the start, before anything is set.
    EXPECT_EQ(s(made->TAVDiscID()), "0");
    // Takes the value away again, so that the disc goes into the store without an id.
    made->setTAVDiscID(QString());
    made->setTitle(QStringLiteral("stored without id"));
    ASSERT_TRUE(save());

    // A second context on the same store makes the disc afresh, so what follows shows the fetch
    // and not the object in memory.
    CBManagedObjectContext other(context->persistentStoreCoordinator());
    CBFetchRequest request(QStringLiteral("Disc"));
    const QList<CBManagedObject*> found = other.executeFetchRequest(request);
    ASSERT_EQ(found.size(), 1);
    auto* fetched = dynamic_cast<CBDisc*>(found.first());
    ASSERT_TRUE(fetched);
    // The store holds no id; the zero is filled in when the disc is fetched.
    EXPECT_EQ(s(fetched->TAVDiscID()), "0");
    EXPECT_EQ(fetched->SearchString(), nullptr) << "a fetched disc makes no search text";
}

// ---- User fields ----

TEST_F(CBDiscTest, UserFieldChangesReachTheTracksAndTheirSubTracks)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));
    CBDisc* d = disc(album());
    CBHeader* h = header(d);
    CBTrack* t = track(d, QStringLiteral("t"));
    CBSubTrack* part = subTrack(t);
    // One item for each level from the disc down to the sub-track, with the header beside the
    // track.
    const QList<CBMusicCollectible*> levels{d, h, t, part};
    for (CBMusicCollectible* level : levels)
        level->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    // Empties the written XML but leaves the values in place, so XML found afterwards must have
    // been written by the call under test.
    auto clearBlobs = [&] {
        for (CBMusicCollectible* level : levels)
            level->setUserDefinedValuesXML(QString());
    };

    // Without the children only the disc's own blob is written again.
    clearBlobs();
    // The value is on all four levels, but without the children the XML of header and track stays
    // empty.
    d->setUDFXML(false);
    EXPECT_FALSE(d->userDefinedValuesXML().isEmpty());
    EXPECT_TRUE(h->userDefinedValuesXML().isEmpty());
    EXPECT_TRUE(t->userDefinedValuesXML().isEmpty());

    clearBlobs();
    // With the children the call has to go down two levels, through the track to its sub-track.
    d->setUDFXML(true);
    for (CBMusicCollectible* level : levels)
        EXPECT_FALSE(level->userDefinedValuesXML().isEmpty()) << s(level->className());

    // Asked of the disc alone, the removal must take the value from all four levels. The cast is
    // there because the list holds non-const field pointers.
    static_cast<CBItem*>(d)->removeUserDefinedValuesFromFieldList({const_cast<Field*>(mood)});
    for (CBMusicCollectible* level : levels)
        EXPECT_EQ(level->getUserDefinedValueForField(mood), nullptr) << s(level->className());
}
