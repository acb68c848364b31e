// The collection-file elements of the levels below the album (the common block first, then each
// level's own), the phone-export elements of discs and tracks, the disc's submission form and
// the values of its online search.

#include "CBLevelFamilyFixture.h"
#include "CBRecorderStub.h"

#include "model/CBMusicLookup.h"
#include "model/CBStorageDevice.h"

using Field = CBUserDefinedField;

// Gives the recorder stub six setter selectors that share one body. The body stores its first
// argument in the stub's values under the full selector, colon included, so a call of "setTitle:"
// is found again under "setTitle:". A call without arguments stores an invalid QVariant, since
// value(0) does not fail on an empty list.
CB_REGISTER_CLASS(CBRecorderStub, CBObject)
{
    for (const char* selector : {"setArtist:", "setTitle:", "setBarcode:", "setUniqueID:", "setYear:"}) {
        const QString name = QString::fromLatin1(selector);
        // The name is captured by value because the operation runs long after this loop's string
        // is gone. The cast is unchecked, so the operation must be sent to a CBRecorderStub.
        cls.addOperation(name, [name](CBObject* o, const QVariantList& a) {
            static_cast<CBRecorderStub*>(o)->values.insert(name, a.value(0));
            return QVariant();
        });
    }
}

namespace {

// The helpers each return one fragment as the object itself writes it, and the tests join these
// fragments into the expected text. The comparisons therefore pin the order, the framing and the
// choice of nested elements, while the inner text of a role, a lookup value or a composition link
// is not spelled out here.
class CBMusicExportTest : public CBLevelFamilyFixture
{
protected:
    // Goes through the level's own override, so the result is the common block followed by what
    // that level adds.
    static QString exported(const CBMusicCollectible* level)
    {
        QString xml;
        level->exportXMLToString(xml);
        return xml;
    }

    // The block every level writes first, alone.
    static QString commonBlock(const CBMusicCollectible* level)
    {
        QString xml;
        // The qualified name switches off virtual dispatch. Without it the level's override would
        // run, and the tests that expect this block plus a level's own elements would count those
        // elements twice.
        level->CBMusicCollectible::exportXMLToString(xml);
        return xml;
    }

    // Writes the whole role. Artists, credits, composers and musicians are expected in this form,
    // whereas conductors, orchestras and choruses appear as their person alone.
    static QString roleXML(const CBRole* role)
    {
        QString xml;
        role->exportXMLToString(xml);
        return xml;
    }

    // The element name comes from the caller, as the value does not imply it in these tests:
    // "genre", "studio" and "label" are all passed in.
    static QString valueXML(const CBLookupItem* value, const char* node)
    {
        QString xml;
        value->exportXMLToString(xml, QString::fromLatin1(node), true);
        return xml;
    }

    // Skips the role and writes the person behind it under the given element name. The role must
    // have a person, because the pointer is used unchecked.
    static QString personXML(const CBRole* role, const char* node)
    {
        QString xml;
        role->person()->exportXMLToString(xml, QString::fromLatin1(node), true);
        return xml;
    }

    static QString linkXML(const CBCompositionCollectible* link)
    {
        QString xml;
        link->exportXMLToString(xml);
        return xml;
    }

    // Makes a new composition and a link to it for the level. The rank is separate from the order
    // of the calls, so a test can add rank 2 before rank 1 and check that the export sorts.
    CBCompositionCollectible* compositionLink(CBMusicCollectible* level, const QString& title, int rank)
    {
        auto* link = insert<CBCompositionCollectible>("CompositionCollectible");
        link->setComposition(person<CBComposition>("Composition", title));
        link->setRank(rank);
        level->addCompositionsObject(link);
        return link;
    }

    // The person entity is used twice, once to create the person and once to tell the role which
    // kind it refers to. The last argument names the owner's set that receives the role, such as
    // "Conductors".
    template<class R>
    R* namedRole(const char* entity, const char* personEntity, const QString& name, CBManagedObject* owner,
                 const char* set)
    {
        return role<R>(entity, personEntity, person<CBPerson>(personEntity, name), owner, set);
    }
};

} // namespace

// ---- The common block ----

TEST_F(CBMusicExportTest, BareLevelsWriteTheCommonBlockWithEmptyListsThenTheirOwnElements)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a, 2);
    CBDisc* cleared = disc(a, 3);
    // Clearing leaves a null id, a different state from the disc above, whose id was not touched.
    // Both have to be written as "0".
    cleared->clearTavID();
    // This disc is not a case itself. It holds the header and the tracks so that the two discs
    // under test stay empty and report zero tracks.
    CBDisc* holder = disc(a, 9);
    CBHeader* h = header(holder);
    CBTrack* t = track(holder);
    CBSubTrack* st = subTrack(track(holder));

    // Builds the block shared by all the cases, in which the id and the index are the parts that
    // vary. Lists without members are still written as empty elements, while an unset title,
    // position or label leaves no element at all.
    const auto common = [](const CBMusicCollectible* level, int index) {
        return QStringLiteral("<userdefinedvalues></userdefinedvalues><id>%1</id><index>%2</index>"
                              "<rating>0</rating><bpm>0</bpm><releasedate></releasedate><recordingdate></recordingdate>"
                              "<artists></artists><credits></credits><genres></genres><studios></studios>"
                              "<composers></composers><musicians></musicians><conductors></conductors>"
                              "<orchestras></orchestras><choruses></choruses><compositions></compositions>"
                              "<live boolvalue=\"0\">No</live>")
            .arg(level->UniqueID())
            .arg(index);
    };
    // An absent online id is written "0" and an absent TOC as an empty element: neither may read
    // back as a link.
    const QString discTail = QStringLiteral("<nrtracks>0</nrtracks><length>00:00</length><lengthsecs>0</lengthsecs>"
                                            "<tavdiscid>0</tavdiscid><bpdiscid>0</bpdiscid><toc></toc>");
    // One level with the index expected in its common block and the text expected after that
    // block.
    struct Case
    {
        const char* level;
        const CBMusicCollectible* item;
        int index;
        QString tail;
    };
    // The tails differ in form as well as content: a disc writes plain text and an unpadded "0"
    // for the seconds, while headers, tracks and sub-tracks use CDATA and a two-digit "00".
    const Case cases[] = {
        {"disc, numbered by its rank", d, 2, discTail},
        {"disc whose online id was cleared", cleared, 3, discTail},
        {"header", h, 0,
         QStringLiteral("<nrtracks>0</nrtracks><length><![CDATA[00:00]]></length><lengthsecs><![CDATA[00]]></lengthsecs>")},
        {"track", t, 0, QStringLiteral("<length><![CDATA[00:00]]></length><lengthsecs><![CDATA[00]]></lengthsecs>")},
        // Its length is its own, so it writes it as the track does.
        {"sub-track", st, 0, QStringLiteral("<length><![CDATA[00:00]]></length><lengthsecs><![CDATA[00]]></lengthsecs>")},
    };
    // Guards the second case: if clearing did not leave a null id, that case would merely repeat
    // the first.
    ASSERT_TRUE(cleared->TAVDiscID().isNull());
    for (const Case& c : cases) {
        // The whole text is compared, so an extra, absent or moved element fails. The same string
        // then serves for the selector call, with "<detail>" in front to show that earlier text is
        // kept.
        const QString expected = common(c.item, c.index) + c.tail;
        EXPECT_EQ(s(exported(c.item)), s(expected)) << c.level;
        // By selector the text so far comes back with the element appended.
        EXPECT_EQ(s(const_cast<CBMusicCollectible*>(c.item)
                        ->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<detail>")})
                        .toString()),
                  s(QStringLiteral("<detail>") + expected))
            << c.level;
    }
}

// Fills one track with a value for many of the block's elements and compares the result as a
// single string, because the order of the elements matters as much as their content.
TEST_F(CBMusicExportTest, CommonBlockWritesEveryRowInItsPlace)
{
    CBDisc* d = disc(album());
    CBArtist* discArtist = artist(d, QStringLiteral("Ann Berg"));
    // Must not show up in the track's text: unlike the disc's artist, a disc's composer is not
    // passed down to this track.
    composer(d, QStringLiteral("Disc Composer"));
    CBTrack* t = track(d, QStringLiteral("Dawn & Dusk"));
    // The expected artistfirstletter is "D", in line with this title and not with the inherited
    // artist Ann Berg.
    t->setTitleSort(QStringLiteral("Dawn"));
    // The angle brackets show that the subtitle is escaped as text, becoming "Live &lt;1999&gt;",
    // just as the ampersand in the title becomes "&amp;".
    t->setSubTitle(QStringLiteral("Live <1999>"));
    // The line break is written in two ways: as "<br>" inside the CDATA of notes, and unchanged in
    // notestext.
    t->setNotes(QStringLiteral("one\ntwo"));
    // Positions are padded to two digits here, so 7 becomes "07", while the index 2 stays "2".
    t->setPosition(7);
    t->setIndex(2);
    // A rating that is set gives two elements, the plain number and one with a displayname; an
    // unrated level writes just the plain "0".
    t->setMyRating(4);
    t->setBPM(120);
    // A year on its own fills both the year and the date element, so "1999" appears twice inside
    // releasedate. The recording year works the same way.
    t->setReleaseYear(QStringLiteral("1999"));
    t->setRecordingYear(QStringLiteral("1998"));
    CBCredit* producer = credit(t, QStringLiteral("Hanna Lind"), 2);
    auto* jazz = person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz"));
    auto* blues = person<CBLookupItemMusic>("Genre", QStringLiteral("Blues"));
    // Jazz is added before Blues but expected after it, so the genres come out by name and not in
    // the order they were added.
    t->addGenresObject(jazz);
    t->addGenresObject(blues);
    auto* studio = person<CBLookupItemMusic>("Studio", QStringLiteral("Abbey"));
    t->addStudiosObject(studio);
    CBComposer* writer = composer(t, QStringLiteral("Tom Reed"));
    CBMusician* player = musician(t, QStringLiteral("Zola"));
    auto* label = person<CBLabel>("Label", QStringLiteral("Blue Note"));
    t->setLabel(label);
    t->setMusicFile(QStringLiteral(""));
    auto* conductor = namedRole<CBConductor>("Conductor", "ConductorPerson", QStringLiteral("Maestro"), t, "Conductors");
    auto* orchestra = namedRole<CBOrchestra>("Orchestra", "OrchestraPerson", QStringLiteral("Strings"), t, "Orchestras");
    auto* chorus = namedRole<CBChorus>("Chorus", "ChorusPerson", QStringLiteral("Choir"), t, "Choruses");
    // Added ahead of the rank 1 link on purpose, to show that rank decides both the order of the
    // list and which link stands before it.
    CBCompositionCollectible* second = compositionLink(t, QStringLiteral("Opus 2"), 2);
    CBCompositionCollectible* first = compositionLink(t, QStringLiteral("Opus 1"), 1);
    t->setLive(1);
    t->setCatNr(QStringLiteral("CAT-1"));
    t->setTrackText1(QStringLiteral("text"));
    t->setTrackLookup1(person<CBLookupItemMusic>("TrackLookup1", QStringLiteral("Shelf")));
    t->setBitrate(QStringLiteral("320"));
    t->setFileSize(QStringLiteral("5 MB"));

    // Artists are the inherited ones (the disc's here); composers and every other list are the
    // track's own. The rank-1 composition also stands alone before the list.
    const QString expected =
        QStringLiteral("<userdefinedvalues></userdefinedvalues><id>%1</id><position>07</position><index>2</index>"
                       "<title>Dawn &amp; Dusk</title><titlesort>Dawn</titlesort><subtitle>Live &lt;1999&gt;</subtitle>"
                       "<notes><![CDATA[one<br>two]]></notes><notestext>one\ntwo</notestext>"
                       "<rating>4</rating><rating><displayname>4</displayname></rating><bpm>120</bpm>"
                       "<releasedate><year><displayname>1999</displayname></year><date>1999</date></releasedate>"
                       "<recordingdate><year><displayname>1998</displayname></year><date>1998</date></recordingdate>"
                       "<artists>")
            .arg(t->UniqueID())
        + roleXML(discArtist) + QStringLiteral("</artists><credits>") + roleXML(producer)
        + QStringLiteral("</credits><genres>") + valueXML(blues, "genre") + valueXML(jazz, "genre")
        + QStringLiteral("</genres><studios>") + valueXML(studio, "studio") + QStringLiteral("</studios><composers>")
        + roleXML(writer) + QStringLiteral("</composers><musicians>") + roleXML(player) + QStringLiteral("</musicians>")
        + valueXML(label, "label") + QStringLiteral("<audiofile></audiofile><conductors>") + personXML(conductor, "conductor")
        + QStringLiteral("</conductors><orchestras>") + personXML(orchestra, "orchestra")
        + QStringLiteral("</orchestras><choruses>") + personXML(chorus, "chorus") + QStringLiteral("</choruses>")
        + linkXML(first) + QStringLiteral("<compositions>") + linkXML(first) + linkXML(second)
        + QStringLiteral("</compositions>"
                         "<artistfirstletter><displayname>D</displayname><sortname>D</sortname></artistfirstletter>"
                         "<live boolvalue=\"1\">Yes</live><labelnumber><![CDATA[CAT-1]]></labelnumber>"
                         "<tracktext1><![CDATA[text]]></tracktext1><tracklookup1><![CDATA[Shelf]]></tracklookup1>"
                         "<bitrate><![CDATA[320]]></bitrate><filesize><![CDATA[5 MB]]></filesize>");
    EXPECT_EQ(s(commonBlock(t)), s(expected));
    // The full export must open with exactly this block; the track's own length elements follow
    // it.
    EXPECT_TRUE(exported(t).startsWith(expected));

    // A track without artists of its own under a header writes the header's.
    CBHeader* h = header(d, 3);
    // The disc above this header already has Ann Berg as artist. Expecting Tom Reed alone between
    // the opening and closing tags shows that the nearest level with artists wins and that the two
    // levels are not merged.
    CBArtist* headerArtist = artist(h, QStringLiteral("Tom Reed"));
    CBTrack* inner = track(h, QStringLiteral("Part"));
    EXPECT_TRUE(commonBlock(inner).contains(QStringLiteral("<artists>") + roleXML(headerArtist) + QStringLiteral("</artists>")))
        << s(commonBlock(inner));
}

TEST_F(CBMusicExportTest, UserFieldValuesLeadTheBlock)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));
    CBTrack* t = track(disc(album()), QStringLiteral("Intro"));
    t->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    QString values;
    t->exportUDFXMLToString(values);
    // Stops the test if the value did not reach the exported fields, since the prefix check below
    // would then prove little.
    ASSERT_TRUE(values.contains(QStringLiteral("calm")));
    // Adding "<id>" to the prefix pins the place: nothing may come between the field values and
    // the id.
    EXPECT_TRUE(exported(t).startsWith(values + QStringLiteral("<id>"))) << s(exported(t));
}

// ---- Discs ----

TEST_F(CBMusicExportTest, DiscListsItsTracksAndHeadersByRankAndItsPhoneElementPutsHeadersFirst)
{
    // The contents are one track of 1800 seconds, a header whose track has 1200, and one track of
    // 725. That makes 3725 seconds, or 62:05, and a count of three: the track inside the header
    // counts, the header itself does not.
    CBDisc* d = disc(album());
    d->setTitle(QStringLiteral("Side A"));
    d->setTAVDiscID(QStringLiteral("-999"));
    d->setTOC(QStringLiteral("150 18000 36000"));
    // The ampersand stays as it is in both outputs, because the slot is written inside CDATA.
    d->setSlot(person<CBLookupItemMusic>("Slot", QStringLiteral("B & 2")));
    d->setStorageDevice(person<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf")));
    CBTrack* one = track(d, QStringLiteral("One"));
    one->setRank(1);
    one->setLengthFromSecs(30 * 60);
    // Rank 2 puts the header between the two tracks in the collection file, which makes the
    // different order of the phone element visible.
    CBHeader* h = header(d, 2);
    CBTrack* inner = track(h, QStringLiteral("Two"));
    inner->setLengthFromSecs(20 * 60);
    CBTrack* three = track(d, QStringLiteral("Three"));
    three->setRank(3);
    three->setLengthFromSecs(12 * 60 + 5);

    // 62 minutes 5 seconds: "lengthsecs" holds the seconds part. The never-link mark stays as it
    // is in the collection file; the storage device writes nothing.
    const QString own = QStringLiteral("<nrtracks>3</nrtracks><length>62:05</length><lengthsecs>5</lengthsecs>"
                                       "<tavdiscid>-999</tavdiscid><bpdiscid>-999</bpdiscid>"
                                       "<toc>150 18000 36000</toc><storageslot><![CDATA[B & 2]]></storageslot>"
                                       "<details><detail type=\"track\">")
                        + exported(one) + QStringLiteral("</detail><detail type=\"header\">") + exported(h)
                        + QStringLiteral("</detail><detail type=\"track\">") + exported(three)
                        + QStringLiteral("</detail></details>");
    EXPECT_EQ(s(exported(d)), s(commonBlock(d) + own));
    // The disc's text was built from the header's own export, so this separate check is needed to
    // show that the header really lists its track.
    EXPECT_TRUE(exported(h).contains(QStringLiteral("<detail type=\"track\">") + exported(inner) + QStringLiteral("</detail>")));

    // The phone element: the header (nesting its track) before the tracks on the disc, and the
    // never-link mark sent as "0".
    const QString phone = QStringLiteral("<disc><hash>%1</hash><bpdiscid>0</bpdiscid><index>1</index>"
                                         "<nrtracks>3</nrtracks><length>62:05</length><lengthsecs>5</lengthsecs>"
                                         "<title><![CDATA[Side A]]></title><tracks>")
                              .arg(d->ConnectHash())
                          + h->toXML(QStringLiteral("track")) + one->toXML(QStringLiteral("track"))
                          + three->toXML(QStringLiteral("track"))
                          + QStringLiteral("</tracks><rank>1</rank><storageslot><![CDATA[B & 2]]></storageslot></disc>");
    EXPECT_EQ(s(d->toXML(QStringLiteral("disc"))), s(phone));
    // By selector the argument is the element name and the text is the return value, unlike
    // exportXMLToString:, which is handed the text so far.
    EXPECT_EQ(s(d->performSelector(QStringLiteral("toXML:"), {QStringLiteral("disc")}).toString()), s(phone));

    // The submission form wraps the collection-file element.
    QString submitted;
    d->submitXMLToString(submitted);
    EXPECT_EQ(s(submitted), s(QStringLiteral("<music><disc>") + exported(d) + QStringLiteral("</disc></music>")));
    // The selector starts from an empty string and returns the result, where the direct call fills
    // the string passed to it.
    EXPECT_EQ(s(d->performSelector(QStringLiteral("submitXMLToString:"), {QString()}).toString()), s(submitted));
}

TEST_F(CBMusicExportTest, PhoneElementOfADiscWithoutContentsOrIdentity)
{
    // The rank 4 is expected in two places of the phone element, as the index and again as the
    // closing rank.
    CBDisc* d = disc(album(), 4);
    artist(d, QStringLiteral("Ann Berg"));
    // The cases run one after another on the same disc, and each replaces the online id left by
    // the one before.
    struct Case
    {
        const char* name;
        std::function<void()> set;
        const char* id;
    };
    const Case cases[] = {
        {"not linked", [d] { d->setTAVDiscID(QStringLiteral("0")); }, "0"},
        {"cleared", [d] { d->clearTavID(); }, "0"},
        {"linked", [d] { d->setTAVDiscID(QStringLiteral("8812")); }, "8812"},
    };
    for (const Case& c : cases) {
        c.set();
        // With an empty element name there is no enclosing element, so the text begins directly
        // with the hash and ends with the rank.
        const QString xml = d->toXML(QString());
        EXPECT_TRUE(xml.startsWith(QStringLiteral("<hash>"))) << c.name;
        EXPECT_TRUE(xml.contains(QStringLiteral("<bpdiscid>%1</bpdiscid><index>4</index>").arg(QLatin1String(c.id))))
            << c.name << ": " << s(xml);
        // The title element is written even when the disc has no title, and the artists follow it
        // directly.
        EXPECT_TRUE(xml.contains(QStringLiteral("<title><![CDATA[]]></title><artists>"))) << c.name;
        // An empty track list is left out entirely here, whereas the common block of the
        // collection file writes its lists even when they are empty.
        EXPECT_FALSE(xml.contains(QStringLiteral("<tracks>"))) << c.name;
        EXPECT_TRUE(xml.endsWith(QStringLiteral("<rank>4</rank>"))) << c.name;
    }
}

TEST_F(CBMusicExportTest, OnlineSearchOfADiscNamesItsAlbum)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    a->setUPC(QStringLiteral("0123456789012"));
    a->setTAVID(QStringLiteral("501"));
    artist(a, QStringLiteral("Ann Berg"));
    CBDisc* d = disc(a);
    // The hexadecimal disc id travels in the request's TOC field.
    d->setHexCddbID(QStringLiteral("0801de02"));

    const CBMusicSearchRequest search = d->searchRequest();
    EXPECT_EQ(search.collectible, d);
    // The album already has an online id, yet the type is 7: for a disc's search the disc's own id
    // decides. It changes to 6 once that id is set below.
    EXPECT_EQ(search.queryType, 7);
    EXPECT_EQ(s(search.TOC), "0801de02");
    EXPECT_EQ(s(search.artist), "Ann Berg");
    EXPECT_EQ(s(search.title), "Blue Hour");
    EXPECT_EQ(s(search.barcode), "0123456789012");
    EXPECT_EQ(s(search.tavAlbumID), "501");
    // A disc whose online id was never set is sent as "0", not as an empty text.
    EXPECT_EQ(s(search.tavDiscID), "0");

    // A linked disc updates; a disc with composers searches by the album's composers, and sets no
    // artist when the album has none.
    d->setTAVDiscID(QStringLiteral("77"));
    // From here the album's artist is no longer used. The album has no composer yet, so the artist
    // stays empty instead of falling back to Ann Berg or to the disc's own composer.
    composer(d, QStringLiteral("Tom Reed"));
    const CBMusicSearchRequest linked = d->searchRequest();
    EXPECT_EQ(linked.queryType, 6);
    EXPECT_TRUE(linked.artist.isEmpty());
    composer(a, QStringLiteral("Hanna Lind"));
    // The name is that of the album's composer, although the disc has Tom Reed.
    EXPECT_EQ(s(d->searchRequest().artist), "Hanna Lind");

    // Without the online lookup there is no search; with it, the lookup makes it from the request.
    CBMusicLookup* const program = CBMusicLookup::install(nullptr);
    EXPECT_EQ(d->generateSearch(), nullptr);
    // Stands in for the online lookup. It notes which collectible the request was made for and
    // returns an empty object, so that a result can be told from no result.
    struct Lookup : CBMusicLookup
    {
        std::unique_ptr<CBObject> generateSearch(const CBMusicSearchRequest& request) override
        {
            asked = request.collectible;
            return std::make_unique<CBObject>();
        }
        std::unique_ptr<CBObject> createNewSearchResult() override { return nullptr; }
        QString readTOC(const QString&) override { return {}; }
        CBObject* asked = nullptr;
    } lookup;
    CBMusicLookup::install(&lookup);
    EXPECT_NE(d->generateSearch(), nullptr);
    // The local lookup has to be taken out again before it goes out of scope, or the installed
    // pointer would dangle. The check above is an EXPECT, so a failure there still reaches this
    // line.
    CBMusicLookup::install(program);
    EXPECT_EQ(lookup.asked, d);
}

// The album searches with its first disc's online id; linked it updates, and its composers come
// before its artists.
TEST_F(CBMusicExportTest, OnlineSearchOfAnAlbumUsesItsFirstDisc)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    a->setUPC(QStringLiteral("0123456789012"));
    artist(a, QStringLiteral("Ann Berg"));
    // The disc of rank 2 is created first, so that "first disc" can be told apart from the disc
    // that was added first.
    CBDisc* second = disc(a, 2);
    CBDisc* first = disc(a, 1);
    second->setTAVDiscID(QStringLiteral("78"));
    first->setTAVDiscID(QStringLiteral("77"));

    const CBMusicSearchRequest unlinked = a->searchRequestWithDisc(a->discWithLowestRank());
    EXPECT_EQ(unlinked.collectible, a);
    // The first disc is linked, but the type is still 7: for an album's search the album's own id
    // decides, and it is not set yet.
    EXPECT_EQ(unlinked.queryType, 7);
    EXPECT_EQ(s(unlinked.artist), "Ann Berg");
    EXPECT_EQ(s(unlinked.title), "Blue Hour");
    EXPECT_EQ(s(unlinked.barcode), "0123456789012");
    EXPECT_EQ(s(unlinked.tavDiscID), "77");
    EXPECT_TRUE(unlinked.TOC.isEmpty());

    a->setTAVID(QStringLiteral("501"));
    composer(a, QStringLiteral("Hanna Lind"));
    // The disc is the caller's choice: passing the second one sends its id 78, even though a disc
    // of lower rank exists.
    const CBMusicSearchRequest linked = a->searchRequestWithDisc(second);
    EXPECT_EQ(linked.queryType, 6);
    EXPECT_EQ(s(linked.artist), "Hanna Lind");
    EXPECT_EQ(s(linked.tavAlbumID), "501");
    EXPECT_EQ(s(linked.tavDiscID), "78");

    // Copies the disc id out of the request, which is the one value needed to see which disc
    // generateSearch picked by itself.
    struct Lookup : CBMusicLookup
    {
        std::unique_ptr<CBObject> generateSearch(const CBMusicSearchRequest& request) override
        {
            discID = request.tavDiscID;
            return std::make_unique<CBObject>();
        }
        std::unique_ptr<CBObject> createNewSearchResult() override { return nullptr; }
        QString readTOC(const QString&) override { return {}; }
        QString discID;
    } lookup;
    CBMusicLookup* const program = CBMusicLookup::install(nullptr);
    EXPECT_EQ(a->generateSearch(), nullptr);
    CBMusicLookup::install(&lookup);
    EXPECT_NE(a->generateSearch(), nullptr);
    // Restores the previous lookup before the final check, while the local one still exists.
    CBMusicLookup::install(program);
    // generateSearch takes no disc, so 77 shows that it chose the one with rank 1.
    EXPECT_EQ(s(lookup.discID), "77");
}

// ---- Tracks ----

TEST_F(CBMusicExportTest, TrackWritesItsLengthSubTracksAndLyricsFileAndAPhoneElement)
{
    CBTrack* t = track(disc(album()), QStringLiteral("Intro & Theme"));
    t->setPosition(3);
    // 125 seconds are written as "02:05" with lengthsecs 125. A track gives its total seconds
    // there, while a disc gives just the part beyond the full minutes.
    t->setLengthFromSecs(125);
    t->setLyricsFile(QStringLiteral("/lyrics/a&b.txt"));
    CBArtist* a = artist(t, QStringLiteral("Ann Berg"));
    // Created first but given rank 2, so both outputs have to sort the sub-tracks by rank.
    CBSubTrack* later = subTrack(t);
    later->setTitle(QStringLiteral("b"));
    later->setRank(2);
    CBSubTrack* earlier = subTrack(t);
    earlier->setTitle(QStringLiteral("a"));
    earlier->setRank(1);

    const QString own = QStringLiteral("<length><![CDATA[02:05]]></length><lengthsecs><![CDATA[125]]></lengthsecs>"
                                       "<details><detail type=\"subtrack\">")
                        + exported(earlier) + QStringLiteral("</detail><detail type=\"subtrack\">") + exported(later)
                        + QStringLiteral("</detail></details><lyricsfile><![CDATA[/lyrics/a&b.txt]]></lyricsfile>");
    EXPECT_EQ(s(exported(t)), s(commonBlock(t) + own));

    // The phone element differs from the collection file in several ways: the position 3 is not
    // padded, nrtracks stays 1 despite two sub-tracks, and the length is sent as seconds under the
    // name duration.
    const QString phone = QStringLiteral("<track><type>track</type><title>Intro &amp; Theme</title><nrtracks>1</nrtracks>"
                                         "<position>3</position><artists>")
                          + a->toXML(QStringLiteral("artist")) + QStringLiteral("</artists><tracks>")
                          + earlier->toXML(QStringLiteral("track")) + later->toXML(QStringLiteral("track"))
                          + QStringLiteral("</tracks><duration>125</duration></track>");
    EXPECT_EQ(s(t->toXML(QStringLiteral("track"))), s(phone));

    // Nothing set: an empty title, position 0 and "05" seconds, no enclosing element.
    CBTrack* bare = track(disc(album()));
    // Seconds below ten are padded to two digits, so 5 becomes "05". The artists and tracks
    // elements are absent, not empty, when the track has neither.
    bare->setLengthFromSecs(5);
    EXPECT_EQ(s(bare->toXML(QString())),
              "<type>track</type><title></title><nrtracks>1</nrtracks><position>0</position><duration>05</duration>");
}

TEST_F(CBMusicExportTest, HeaderAndSubTrackWriteTheCommonBlockFirst)
{
    CBHeader* h = header(disc(album()));
    h->setTitle(QStringLiteral("Suite"));
    // The sub-track sits in a track inside the header. The header's count of 1 below therefore
    // covers the track and leaves the sub-track out.
    CBSubTrack* st = subTrack(track(h, QStringLiteral("Part")));
    st->setTitle(QStringLiteral("Movement"));
    st->setLyricsFile(QStringLiteral("/lyrics/m.txt"));
    st->setLengthFromSecs(125);
    EXPECT_EQ(s(exported(st)), s(commonBlock(st)
                                 + QStringLiteral("<length><![CDATA[02:05]]></length><lengthsecs><![CDATA[125]]></lengthsecs>"
                                                  "<lyricsfile><![CDATA[/lyrics/m.txt]]></lyricsfile>")));
    const QString header = exported(h);
    // Compares the start alone, up to the track count; the elements after it are not checked here.
    EXPECT_TRUE(header.startsWith(commonBlock(h) + QStringLiteral("<nrtracks>1</nrtracks>"))) << s(header);
    // Needed because both sides of the prefix check come from the same code: if the title were
    // dropped from the block, that check would still pass.
    EXPECT_TRUE(commonBlock(h).contains(QStringLiteral("<title>Suite</title>")));
}
