// The track-list header: what it sums from its tracks, takes from its disc, writes and copies.

#include "CBLevelFamilyFixture.h"

#include "../common/CBWarningCatcher.h"
#include "model/CBStorageDevice.h"

#include <functional>
#include <vector>

// Checks a header through small trees that most tests build afresh: an album, a disc in it, the
// header on that disc, and tracks, people or user fields below. Values are mostly read by name,
// through text, valueForKey or performSelector, and some again through the typed method, so both
// routes have to agree. Where an order matters, objects are added out of rank order, so that
// insertion order cannot pass for rank order. Texts that belong to another class, such as a
// track's or an artist's XML, are taken from that object itself, which keeps the expectations here
// to what the header adds.
class CBHeaderTest : public CBLevelFamilyFixture
{
protected:
    // A track under the header with the stored length texts (null: none stored).
    CBTrack* timedTrack(CBHeader* owner, const QString& minutes, const QString& seconds, int rank = 1)
    {
        // The rank also goes into the text handed to the track, so tracks of one header can be
        // told apart as t1, t2 and so on.
        CBTrack* t = track(owner, QStringLiteral("t%1").arg(rank));
        t->setRank(rank);
        // Tests for null, not for empty: an empty but non-null text would still be stored.
        if (!minutes.isNull())
            t->setLengthMins(minutes);
        if (!seconds.isNull())
            t->setLengthSecs(seconds);
        return t;
    }
};

// ---- Tracks: lengths and counts ----

TEST_F(CBHeaderTest, LengthsAreTheTracksTotalInMinutesAndSeconds)
{
    struct Case
    {
        // Names the row in the failure trace; it is not put into the header.
        const char* name;
        std::vector<std::pair<QString, QString>> tracks; // stored minutes and seconds
        // Expected texts: the two halves of the length, the length as minutes:seconds, the whole
        // length in seconds, and the number of tracks.
        const char *mins, *secs, *length, *total, *count;
    };
    // A default-constructed QString is null, so timedTrack leaves that length text unset.
    const QString none;
    // Seconds are summed first and split afterwards: 3:40 twice is 2 * 220 = 440, which is 7 * 60
    // + 20. Minutes do not roll over into hours, so 4503 seconds stay 75:03. A missing text counts
    // as zero: 0 + 119 + 59 = 178, or 2:58. Minutes, seconds and the total are padded to at least
    // two digits, the count is not.
    const Case cases[] = {
        {"no tracks", {}, "00", "00", "00:00", "00", "0"},
        {"3:40 twice", {{"03", "40"}, {"03", "40"}}, "07", "20", "07:20", "440", "2"},
        {"long and short", {{"75", "00"}, {"00", "03"}}, "75", "03", "75:03", "4503", "2"},
        {"unpadded and missing texts", {{none, none}, {"1", "59"}, {"0", "59"}}, "02", "58", "02:58", "178", "3"},
        {"seconds only", {{none, "7"}}, "00", "07", "00:07", "07", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new album, disc and header for each row, so no track of an earlier row enters the
        // sums.
        CBHeader* h = header(disc(album()));
        int rank = 0;
        for (const auto& [minutes, seconds] : c.tracks)
            timedTrack(h, minutes, seconds, ++rank);
        EXPECT_EQ(s(text(h, "LengthMins")), c.mins);
        EXPECT_EQ(s(text(h, "LengthSecs")), c.secs);
        EXPECT_EQ(s(text(h, "Length")), c.length);
        EXPECT_EQ(s(text(h, "secs")), c.total);
        EXPECT_EQ(s(text(h, "tracksCount")), c.count);
        EXPECT_EQ(s(text(h, "allTracks")), c.count);
        // These two keys are compared as numbers, while tracksCount and allTracks above are
        // compared as text.
        EXPECT_EQ(h->valueForKey(QStringLiteral("getNumberTracks")).toInt(), QString::fromLatin1(c.count).toInt());
        EXPECT_EQ(h->valueForKey(QStringLiteral("childrenCount")).toInt(), QString::fromLatin1(c.count).toInt());
        // A header counts as a leaf exactly when it has no tracks.
        EXPECT_EQ(h->valueForKey(QStringLiteral("isLeafNode")).toBool(), c.tracks.empty());
    }
}

TEST_F(CBHeaderTest, ChildrenAreTheTracksByRank)
{
    CBHeader* h = header(disc(album()));
    // Added as 3, 1, 2, so neither insertion order nor its reverse gives the expected result.
    CBTrack* third = timedTrack(h, QString(), QString(), 3);
    CBTrack* first = timedTrack(h, QString(), QString(), 1);
    CBTrack* second = timedTrack(h, QString(), QString(), 2);
    const QVariantList children = h->valueForKey(QStringLiteral("children")).toList();
    ASSERT_EQ(children.size(), 3);
    // Pointers are compared, so the list has to hold the track objects themselves and not equal
    // copies.
    EXPECT_EQ(CBObjectFromVariant(children[0]), first);
    EXPECT_EQ(CBObjectFromVariant(children[1]), second);
    EXPECT_EQ(CBObjectFromVariant(children[2]), third);
}

TEST_F(CBHeaderTest, PlaylistAndFilesComeFromTheTracksInSetOrder)
{
    CBHeader* empty = header(disc(album()));
    // Compared as a QVariant because toString would turn a missing value into an empty text as
    // well. The same goes for the list on the next line.
    EXPECT_EQ(empty->valueForKey(QStringLiteral("getPlaylist")), QVariant(QStringLiteral("")));
    EXPECT_EQ(empty->valueForKey(QStringLiteral("musicFiles")), QVariant(QStringList()));
    EXPECT_FALSE(empty->isPlayableFromTop());

    CBHeader* h = header(disc(album()));
    // The ranks run 3, 1, 2, so sorting by rank would put b.flac before a.flac. The expected order
    // is the one in which the tracks joined the header.
    timedTrack(h, QString(), QString(), 3)->setMusicFile(QStringLiteral("/music/a.flac"));
    timedTrack(h, QString(), QString(), 1);
    CBTrack* last = timedTrack(h, QString(), QString(), 2);
    last->setMusicFile(QStringLiteral("/music/b.flac"));
    // The playlist skips the track without a file and ends each path with a newline, the last one
    // included.
    EXPECT_EQ(s(text(h, "getPlaylist")), "/music/a.flac\n/music/b.flac\n");
    const QStringList files = h->valueForKey(QStringLiteral("musicFiles")).toStringList();
    // Unlike the playlist, musicFiles keeps a place for the track without a file, so its entries
    // line up with the tracks.
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(s(files[0]), "/music/a.flac");
    EXPECT_TRUE(files[1].isNull());
    EXPECT_EQ(s(files[2]), "/music/b.flac");
    // Playable as soon as one track is.
    const QList<CBTrack*> tracks = h->Tracks();
    // The expected value is worked out from the tracks, so the check holds whatever a track
    // answers for these paths.
    EXPECT_EQ(h->isPlayableFromTop(),
              std::any_of(tracks.begin(), tracks.end(), [](const CBTrack* t) { return t->isPlayableFromTop(); }));
}

// ---- Credits and people ----

TEST_F(CBHeaderTest, CreditStringsFilterByRoleAndFollowRank)
{
    CBHeader* h = header(disc(album()));
    // The first number is the role and the second the rank. Tom and Hanna share role 2 at ranks 2
    // and 4, which leaves rank 3 for the nameless person below.
    credit(h, QStringLiteral("Tom Reed"), 2, 2);
    credit(h, QStringLiteral("Ann Berg"), 1, 1);
    credit(h, QStringLiteral("Hanna Lind"), 2, 4);
    // A person without a display name shows in no display text, but sorts under its sort name.
    auto* nameless = dynamic_cast<CBCreditPerson*>(CBItem::newObjectWithEntityName(QStringLiteral("CreditPerson"), context.get()));
    ASSERT_TRUE(nameless);
    // Only the sort name is set. The person therefore stands as Anon between Reed and Lind in the
    // sort texts and leaves no stray separator in the display texts.
    nameless->setSortName(QStringLiteral("Anon"));
    role<CBCredit>("Credit", "CreditPerson", nameless, h, "Credits", 3)->setRoleID(2);

    struct Case
    {
        const char* key;
        const char* expected;
    };
    // Role 1 feeds the engineer texts and role 2 the producer texts. Roles nobody holds give an
    // empty text.
    const Case cases[] = {
        {"allCreditsString", "Ann Berg; Tom Reed; Hanna Lind"},
        {"allCreditsStringSort", "Berg, Ann; Reed, Tom; Anon; Lind, Hanna"},
        {"engineerString", "Ann Berg"},
        {"engineerStringSort", "Berg, Ann"},
        {"producerString", "Tom Reed; Hanna Lind"},
        {"producerStringSort", "Reed, Tom; Anon; Lind, Hanna"},
        {"songwriterString", ""},
        {"userCredit1StringSort", ""},
        {"userCredit2String", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(text(h, c.key)), c.expected) << c.key;
    // The role number passed as an argument picks the same people as the named producer and
    // engineer keys.
    EXPECT_EQ(s(h->performSelector(QStringLiteral("creditStringWithRoleID:"), {2}).toString()), "Tom Reed; Hanna Lind");
    EXPECT_EQ(s(h->performSelector(QStringLiteral("creditStringSortWithRoleID:"), {1}).toString()), "Berg, Ann");

    // The header names its credited persons as they are entered, whatever the name order shown.
    setDefault("kPreferencesShowLastFirstName", 1);
    EXPECT_EQ(s(h->allCreditsString()), "Ann Berg; Tom Reed; Hanna Lind");
}

TEST_F(CBHeaderTest, ComposerAndMusicianSortFormsFollowRank)
{
    CBHeader* h = header(disc(album()));
    composer(h, QStringLiteral("Tom Reed"), 3);
    composer(h, QStringLiteral("Ann Berg"), 1);
    composer(h, QStringLiteral("Hanna Lind"), 2);
    musician(h, QStringLiteral("Zola"), 2);
    musician(h, QStringLiteral("Ann Berg"), 1);
    // The sort form turns "Ann Berg" into "Berg, Ann" and leaves a one-word name such as Zola as
    // it is.
    EXPECT_EQ(s(text(h, "allComposersStringSort")), "Berg, Ann; Lind, Hanna; Reed, Tom");
    EXPECT_EQ(s(text(h, "allMusiciansStringSort")), "Berg, Ann; Zola");
    // The header has composers of its own, so the inherited form equals its own sort text and
    // nothing is taken from the disc.
    EXPECT_EQ(s(text(h, "inheritedComposerSort")), "Berg, Ann; Lind, Hanna; Reed, Tom");
}

// ---- Values taken from the disc ----

TEST_F(CBHeaderTest, InheritedValuesAreTheHeadersOwnTexts)
{
    CBHeader* h = header(disc(album()));
    // The lower-case title matters for the first-letter row in the table below.
    h->setTitle(QStringLiteral("suite"));
    // Tom is added first but has rank 2, so the expected texts start with Ann.
    artist(h, QStringLiteral("Tom Reed"), 2);
    artist(h, QStringLiteral("Ann Berg"), 1);
    composer(h, QStringLiteral("Hanna Lind"));
    credit(h, QStringLiteral("Zola"), 2, 1);
    credit(h, QStringLiteral("Ann Berg"), 5, 1);
    h->setLabel(person<CBLabel>("Label", QStringLiteral("Blue Note")));
    // Genres carry no rank here. Jazz is added before Blues, yet the text expected below is
    // "Blues; Jazz", in name order.
    h->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz")));
    h->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Blues")));

    struct Case
    {
        const char* member;
        const char* expected;
    };
    // The first letter is that of the title "suite", with its case kept, and not that of any
    // artist. A credit with role 5 shows up as user credit 2.
    const Case cases[] = {
        {"inheritedArtist", "Ann Berg; Tom Reed"},
        {"inheritedArtistSort", "Berg, Ann; Reed, Tom"},
        {"inheritedArtistFirstLetter", "s"},
        {"inheritedComposer", "Hanna Lind"},
        {"inheritedComposerSort", "Lind, Hanna"},
        {"inheritedGenre", "Blues; Jazz"},
        {"inheritedLabel", "Blue Note"},
        {"inheritedLabelSort", "Blue Note"},
        {"inheritedProducer", "Zola"},
        {"inheritedProducerSort", "Zola"},
        {"inheritedUserCredit2", "Ann Berg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(text(h, c.member)), c.expected) << c.member;
        // inheritedValue takes the member name as an argument and has to give the same text as
        // reading that member as a key.
        EXPECT_EQ(s(h->valueForKey(QString::fromLatin1(c.member)).toString()),
                  s(h->inheritedValue(QString::fromLatin1(c.member))));
    }
    // The typed methods are called as well, including a sort form that has no row in the table.
    EXPECT_EQ(s(h->inheritedArtist()), "Ann Berg; Tom Reed");
    EXPECT_EQ(s(h->inheritedUserCredit2Sort()), "Berg, Ann");
}

TEST_F(CBHeaderTest, InheritedValuesTheHeaderLacksAreItsDiscs)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBHeader* h = header(d);
    // With no disc there is nowhere to look further, so both the inherited texts and those that
    // come only from the disc must fall back to an empty text.
    CBHeader* loose = header(nullptr);
    // Without a disc every member ends empty, never nil.
    EXPECT_EQ(loose->valueForKey(QStringLiteral("inheritedArtist")), QVariant(QStringLiteral("")));
    EXPECT_EQ(loose->valueForKey(QStringLiteral("allStorageDevicesString")), QVariant(QStringLiteral("")));
    // The checks below need a disc that answers this name, so the test stops here if it does not.
    ASSERT_TRUE(d->respondsToSelector(QStringLiteral("inheritedArtist")));

    // The artist sits on the album and the credit on the disc. The header reaches the artist
    // through the disc's own inherited value, two levels up.
    artist(a, QStringLiteral("Ann Berg"));
    credit(d, QStringLiteral("Tom Reed"), 1, 1);
    EXPECT_EQ(s(text(h, "inheritedArtist")), "Ann Berg");
    EXPECT_EQ(s(text(h, "inheritedEngineer")), "Tom Reed");
    // engineerString looks only at the header's own credits, so the disc's engineer must not leak
    // into it.
    EXPECT_EQ(s(text(h, "engineerString")), "");
    // Own text wins; format and storage are the disc's even so.
    artist(h, QStringLiteral("Zola"));
    EXPECT_EQ(s(text(h, "inheritedArtist")), "Zola");
    for (const char* member : {"inheritedFormat", "inheritedFormatSort", "allStorageDevicesString"})
        EXPECT_EQ(s(text(h, member)), s(text(d, member))) << member;
}

TEST_F(CBHeaderTest, InheritedRolesAndGenresReachOneLevelUp)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBHeader* h = header(d);
    // Set on the album alone at first, to show that the object list stops at the disc, whereas the
    // inheritedArtist text goes on to the album.
    artist(a, QStringLiteral("Album Artist"));
    EXPECT_TRUE(h->getInheritedMusicArtists().isEmpty()) << "the disc's own set, not its inherited one";
    CBArtist* discArtist = artist(d, QStringLiteral("Disc Artist"));
    EXPECT_EQ(h->getInheritedMusicArtists(), QList<CBArtist*>{discArtist});
    CBArtist* own = artist(h, QStringLiteral("Own Artist"));
    // Once the header has an artist of its own, the disc's artist is replaced and not added to.
    EXPECT_EQ(h->getInheritedMusicArtists(), QList<CBArtist*>{own});
    EXPECT_EQ(h->getAlbum(), a);
    // The main parent is the album, not the disc that directly holds the header.
    EXPECT_EQ(h->mainParent(), a);
    EXPECT_EQ(CBObjectFromVariant(h->valueForKey(QStringLiteral("mainParent"))), a);

    auto* jazz = person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz"));
    auto* blues = person<CBLookupItemMusic>("Genre", QStringLiteral("Blues"));
    h->addGenresObject(jazz);
    d->addGenresObject(blues);
    // Jazz is now on both the header and the disc, yet it may appear only once in the result.
    d->addGenresObject(jazz);
    // The header's own genres come first, followed by those of the disc it does not have yet. The
    // disc's share is expected only if the disc answers allGenres.
    QList<CBLookupItemMusic*> expected{jazz};
    if (d->respondsToSelector(QStringLiteral("allGenres")))
        expected.append(blues);
    EXPECT_EQ(h->allGenres(), expected);
}

TEST_F(CBHeaderTest, FormatAndStorageAreNeverTheDiscs)
{
    CBDisc* d = disc(album());
    // All three values are set on the disc, so a header that looked upwards for them would return
    // something here.
    d->setFormat(person<CBLookupItemMusic>("Format", QStringLiteral("CD")));
    d->setStorageDevice(person<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf")));
    d->setSlot(person<CBLookupItemMusic>("Slot", QStringLiteral("A1")));
    CBHeader* h = header(d);
    // These plain keys must give nil and not an empty text, unlike inheritedFormat and
    // allStorageDevicesString, which do ask the disc.
    for (const char* key : {"Format", "StorageDevice", "SlotString"})
        EXPECT_TRUE(CBIsNil(h->valueForKey(QString::fromLatin1(key)))) << key;
}

// ---- Search text ----

TEST_F(CBHeaderTest, SearchFieldsGatherTheHeadersOwnTextsAndKeepNoSearchRecord)
{
    const CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypeText, QStringLiteral("8"));
    CBHeader* h = header(disc(album()));
    h->setTitle(QStringLiteral("Suite"));
    // Supplies every expected text below except the title "Suite" and the user value "calm".
    addOneOfEverything(h);
    // Nameless people add nothing.
    role<CBArtist>("Artist", "ArtistPerson", insert<CBArtistPerson>("ArtistPerson"), h, "Artists", 2);
    h->addUserDefinedValueFromString(QStringLiteral("calm"), mood);

    const QSet<QString> expected{QStringLiteral("Suite"),  QStringLiteral("Blue Note"), QStringLiteral("Ann Berg"),
                                 QStringLiteral("Tom Reed"), QStringLiteral("Hanna Lind"), QStringLiteral("Zola"),
                                 QStringLiteral("Choir"),    QStringLiteral("Maestro"),   QStringLiteral("Opus 1"),
                                 QStringLiteral("Strings"),  QStringLiteral("calm")};
    // The set starts with an entry of the caller's, which must survive: the header adds to the set
    // and does not clear it.
    QSet<QString> texts{QStringLiteral("from the album")};
    h->addSearchFieldsToSet(texts);
    EXPECT_EQ(texts, expected + QSet<QString>{QStringLiteral("from the album")});
    // Called by name, the method takes a list and returns the gathered texts as its result. A set
    // has no fixed order, so the list is turned back into one before comparing.
    const QStringList byName = h->performSelector(QStringLiteral("addSearchFieldsToSet:"), {QStringList()}).toStringList();
    EXPECT_EQ(QSet<QString>(byName.begin(), byName.end()), expected);

    EXPECT_EQ(h->valueForKey(QStringLiteral("generateSearchField")), QVariant(QStringLiteral(" ")));
    // Called on the header type and again through a base class pointer. Neither call may leave a
    // search record behind.
    h->updateSearchField();
    static_cast<CBCollectible*>(h)->updateSearchField();
    EXPECT_EQ(h->SearchString(), nullptr);
}

// ---- Compact form ----

TEST_F(CBHeaderTest, CompactFormWritesTheHeadersFieldsInOrder)
{
    CBHeader* bare = header(disc(album()));
    // Without a rank the rank element is left out altogether.
    bare->setRank(std::nullopt);
    // An empty tag name drops the enclosing element. The two date elements are written even when
    // empty, while the other unset fields leave nothing.
    EXPECT_EQ(s(bare->toXML(QString())), "<type>header</type><releasedate></releasedate><recordingdate></recordingdate>");

    CBHeader* h = header(disc(album()), 5);
    // The ampersand shows that the title goes into a CDATA section unescaped.
    h->setTitle(QStringLiteral("Rock & Roll"));
    h->setIndex(3);
    h->setPosition(2);
    h->setMyRating(4);
    h->setBPM(120);
    h->setReleaseYear(QStringLiteral("1999"));
    CBArtist* second = artist(h, QStringLiteral("Tom Reed"), 2);
    CBArtist* first = artist(h, QStringLiteral("Ann Berg"), 1);
    CBComposer* writer = composer(h, QStringLiteral("Hanna Lind"));
    // The rating is written twice, once plain and once inside a displayname. The single year 1999
    // fills both the displayname and the date. The people's parts come from their own toXML,
    // ordered by rank and not by when they were added.
    const QString expected = QStringLiteral("<track><type>header</type>"
                                            "<title><![CDATA[Rock & Roll]]></title>"
                                            "<index>3</index><position>2</position>"
                                            "<rating>4</rating><rating><displayname>4</displayname></rating>"
                                            "<bpm>120</bpm>"
                                            "<releasedate><year><displayname>1999</displayname></year><date>1999</date></releasedate>"
                                            "<recordingdate></recordingdate><artists>")
                             + first->toXML(QStringLiteral("artist")) + second->toXML(QStringLiteral("artist"))
                             + QStringLiteral("</artists><composers>") + writer->toXML(QStringLiteral("composer"))
                             + QStringLiteral("</composers><rank>5</rank></track>");
    EXPECT_EQ(s(h->toXML(QStringLiteral("track"))), s(expected));
    EXPECT_EQ(s(h->performSelector(QStringLiteral("toXML:"), {QStringLiteral("track")}).toString()), s(expected));

    // The tracks' own compact forms, by Rank, between the people and the rank.
    CBTrack* later = timedTrack(h, QString(), QString(), 2);
    CBTrack* earlier = timedTrack(h, QString(), QString(), 1);
    const QString tracks = QStringLiteral("<tracks>") + earlier->toXML(QStringLiteral("track"))
                           + later->toXML(QStringLiteral("track")) + QStringLiteral("</tracks><rank>5</rank>");
    // With no enclosing tag the text ends at the rank element, so endsWith can check the whole
    // tail without repeating the earlier fields.
    EXPECT_TRUE(h->toXML(QString()).endsWith(QStringLiteral("</composers>") + tracks)) << s(h->toXML(QString()));
}

// ---- Collection file ----

TEST_F(CBHeaderTest, CollectionFileElementsAreAppendedToTheText)
{
    CBHeader* empty = header(disc(album()));
    // The text already has content, because the export must append to it and not replace it.
    QString out = QStringLiteral("<detail type=\"header\">");
    empty->exportXMLToString(out);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<detail type=\"header\">")));
    // Only the part from nrtracks onwards is compared. Without tracks the lengths are still
    // written as zeros, but there is no details element.
    EXPECT_EQ(s(out.mid(out.indexOf(QStringLiteral("<nrtracks>")))),
              "<nrtracks>0</nrtracks><length><![CDATA[00:00]]></length><lengthsecs><![CDATA[00]]></lengthsecs>");

    CBHeader* h = header(disc(album()));
    CBTrack* later = timedTrack(h, QStringLiteral("03"), QStringLiteral("40"), 2);
    CBTrack* earlier = timedTrack(h, QStringLiteral("03"), QStringLiteral("40"), 1);
    // Each track writes its own element inside a detail element, in Rank order.
    QString details;
    // Exporting each track into an empty string gives just that track's part, which the header has
    // to wrap in a detail element.
    for (CBTrack* t : {earlier, later})
        details += QStringLiteral("<detail type=\"track\">")
                   + t->performSelector(QStringLiteral("exportXMLToString:"), {QString()}).toString()
                   + QStringLiteral("</detail>");
    // Two tracks of 3:40 make 440 seconds, shown as 07:20. The lengthsecs element holds this whole
    // total and not the seconds left over after the minutes.
    const QString own = QStringLiteral("<nrtracks>2</nrtracks><length><![CDATA[07:20]]></length>"
                                       "<lengthsecs><![CDATA[440]]></lengthsecs><details>")
                        + details + QStringLiteral("</details>");
    QString text;
    h->exportXMLToString(text);
    EXPECT_EQ(s(text.mid(text.indexOf(QStringLiteral("<nrtracks>")))), s(own));
    // The by-name call returns the passed text with the export appended, so it must equal the
    // typed result behind the same prefix.
    const QString byName = h->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<x>")}).toString();
    EXPECT_EQ(s(byName), s(QStringLiteral("<x>") + text));
}

// ---- Loading ----

TEST_F(CBHeaderTest, DetailsBecomeTracksAfterTheOnesTheHeaderHas)
{
    delegate.initXMLParsingMetadata();
    CBHeader* h = header(disc(album()));
    // This track takes rank 1, so numbering for the loaded ones has to go on from 2 and not start
    // again.
    timedTrack(h, QString(), QString(), 1);
    // The inner detail elements carry no type attribute and still have to become tracks, because
    // they stand inside a header.
    const QByteArray xml = "<detail type=\"header\"><title>Suite</title><details>"
                           "<detail><title>Part I</title></detail><detail><title>Part II</title></detail>"
                           "</details></detail>";
    QString error;
    ASSERT_TRUE(h->loadFromXMLData(xml, 42, &error)) << s(error);
    EXPECT_EQ(s(h->Title()), "Suite");
    const QList<CBManagedObject*> children = h->children();
    ASSERT_EQ(children.size(), 3);
    struct Case
    {
        const char* title;
        int order;
    };
    // One track is present, so the first loaded one gets 1 + 1 = 2 and the next 3. Rank and
    // original order receive the same number.
    const Case loaded[] = {{"Part I", 2}, {"Part II", 3}};
    for (int i = 0; i < 2; ++i) {
        // The track that was there before is children[0], so the loaded ones start at index 1.
        const auto* t = dynamic_cast<const CBTrack*>(children[i + 1]);
        ASSERT_TRUE(t);
        EXPECT_EQ(s(t->Title()), loaded[i].title);
        EXPECT_EQ(t->Rank().value_or(0), loaded[i].order);
        EXPECT_EQ(t->OriginalOrder().value_or(0), loaded[i].order);
        EXPECT_EQ(t->Header(), h);
    }
}

// ---- Copies ----

TEST_F(CBHeaderTest, CopySharesPickListValuesAndMakesItsOwnRoles)
{
    CBDisc* d = disc(album());
    CBHeader* h = header(d, 4);
    h->setTitle(QStringLiteral("Suite"));
    addOneOfEverything(h);
    timedTrack(h, QStringLiteral("03"), QStringLiteral("40"), 1);

    // Created before the copy so that it is listening while the copy runs; the last check requires
    // that nothing was logged.
    CBWarningCatcher log;
    auto* copy = CBCast<CBHeader>(h->performSelector(QStringLiteral("duplicate:inContext:"), {CBVariant(h), CBVariant(context.get())}));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, h);
    // The copy belongs to no disc, so whoever asks for it has to attach it, while the title and
    // rank are carried over.
    EXPECT_EQ(copy->Disc(), nullptr);
    EXPECT_EQ(s(copy->Title()), "Suite");
    EXPECT_EQ(copy->Rank().value_or(0), 4);
    expectCopiedPeopleAndValues(h, copy);

    // The tracks are copied by the track class.
    CBTrack* source = h->Tracks().first();
    ASSERT_EQ(copy->Tracks().size(), 1);
    EXPECT_NE(copy->Tracks().first(), source);
    // The source must still hold its own track: copying may not move the track over to the new
    // header.
    EXPECT_EQ(h->Tracks(), QList<CBTrack*>{source});
    // The header's length is summed from its tracks, so 03:40 also shows that the copied track
    // kept its stored length texts.
    EXPECT_EQ(s(copy->Length()), "03:40");
    EXPECT_EQ(s(log.all()), "");
}

// ---- User fields ----

TEST_F(CBHeaderTest, UserFieldUpkeepReachesTheTracks)
{
    const CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypeText, QStringLiteral("8"));
    CBHeader* h = header(disc(album()));
    CBTrack* t = timedTrack(h, QString(), QString(), 1);
    h->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    t->addUserDefinedValueFromString(QStringLiteral("wild"), mood);

    // The blob of a track is rebuilt even when the header is told to rebuild only its own.
    t->getUserDefinedValueForField(mood)->setStringValue(QStringLiteral("changed"));
    h->setUDFXML(false);
    // This change comes after the rebuild, so it is not in the blob. Loading from the blob must
    // bring back "changed", which proves that the rebuild wrote the track's value.
    t->getUserDefinedValueForField(mood)->setStringValue(QStringLiteral("lost"));
    t->loadFromUDFXML();
    ASSERT_TRUE(t->getUserDefinedValueForField(mood));
    EXPECT_EQ(s(t->getUserDefinedValueForField(mood)->stringValue()), "changed");

    // The tracks are told to rebuild their sub-tracks' blobs too, once tracks pass that on.
    CBSubTrack* st = subTrack(t);
    st->addUserDefinedValueFromString(QStringLiteral("sub"), mood);
    // Tells whether a rebuild reached the sub-track: it sets "new", runs the rebuild, overwrites
    // the value with "lost" and loads from the blob. Only a blob written in between can give "new"
    // back.
    auto rebuiltBy = [&](const std::function<void()>& rebuild) {
        st->getUserDefinedValueForField(mood)->setStringValue(QStringLiteral("new"));
        rebuild();
        st->getUserDefinedValueForField(mood)->setStringValue(QStringLiteral("lost"));
        st->loadFromUDFXML();
        // Loading may leave no value for the field, and that counts as not rebuilt.
        const CBUserDefinedValue* kept = st->getUserDefinedValueForField(mood);
        const bool rebuilt = kept && kept->stringValue() == QStringLiteral("new");
        // Puts a value back for the next run, whose first step uses the value without a null
        // check.
        st->addUserDefinedValueFromString(QStringLiteral("sub"), mood);
        return rebuilt;
    };
    // The header is checked only if a track told to include its sub-tracks really does so. Even
    // with false, the header must then pass true on to its tracks.
    if (rebuiltBy([t] { t->setUDFXML(true); }))
        EXPECT_TRUE(rebuiltBy([h] { h->setUDFXML(false); }));

    // Removals sent to the header as an item reach its tracks.
    CBItem* item = h;
    // The list takes non-const field pointers, hence the cast. The call goes through CBItem to
    // show that the base type is enough to reach the tracks.
    item->removeUserDefinedValuesFromFieldList({const_cast<CBUserDefinedField*>(mood)});
    EXPECT_EQ(h->getUserDefinedValueForField(mood), nullptr);
    EXPECT_EQ(t->getUserDefinedValueForField(mood), nullptr);
}
