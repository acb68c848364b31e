// The album against its cloud item, field by field: what counts as a difference, the line each
// difference writes, the disc walk, and the log block a differing album leaves.

#include "CBConnectFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"

#include <QFileInfo>

namespace {

// Builds the two sides of a comparison: albums in the fixture's context and cloud items as XML
// text. baseAlbum() and cloudItem() agree with each other, so a case states only what it changes,
// and a line in the result can come only from that change.
class CBConnectFieldComparisonTest : public CBConnectFixture
{
protected:
    // Objects such as persons, formats and genres are asked for by their DisplayName. The added
    // flag only takes the call's answer; no case looks at it.
    CBManagedObject* named(const char* entity, const QString& name)
    {
        bool added = false;
        return CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name, context.get(),
                                            &added);
    }

    // The album's Artists are role objects, not persons. Each role points to a person and carries
    // the rank, so the name is reached through the role.
    void addArtist(CBAlbum* album, const QString& name, int rank)
    {
        CBManagedObject* person = named("ArtistPerson", name);
        CBManagedObject* role = CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context.get());
        role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
        role->setValueForKey(rank, QStringLiteral("Rank"));
        album->addObject(QStringLiteral("Artists"), role);
    }

    // The hash, id and rank are set against the hash, bpdiscid and index of a cloud disc. The
    // cases pass "0" as the id where the cloud disc names none, and that is no difference in
    // either direction.
    CBDisc* addDisc(CBAlbum* album, const QString& hash, const QString& tavID, int rank)
    {
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context.get()));
        disc->setConnectHash(hash);
        disc->setTAVDiscID(tavID);
        disc->setRank(rank);
        album->addDiscsObject(disc);
        return disc;
    }

    // An album and the cloud item that agrees with it in every compared field.
    CBAlbum* baseAlbum()
    {
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
        album->setTitle(QStringLiteral("Blue Hour"));
        album->setTitleSort(QString());
        // The local status counts from zero and the cloud's listid from one, so 2 here agrees with
        // listid 3 in cloudItem(). The status case sets 4 and therefore expects "5" in its line.
        album->setCollectionStatus(2);
        album->setIndex(std::nullopt);
        // The same hash stands in cloudItem() and is passed to each row.
        album->setConnectHash(QStringLiteral("H-1"));
        return album;
    }

    // The extra elements go behind the fixed ones and do not replace them. The case with decimal
    // numbers thus sends two quantity elements, 1 and then 2, and expects no difference from an
    // album quantity of 2.
    static QString cloudItem(const QString& more)
    {
        return QStringLiteral("<music><hash>H-1</hash><title>Blue Hour</title>"
                              "<collectionstatus listid=\"3\">Owned</collectionstatus><quantity>1</quantity>")
               + more + QStringLiteral("</music>");
    }
};

struct ConnectFieldCase
{
    const char* name;
    // 0 is an upload and 1 a download. Besides the wording of the header it decides some rules:
    // differing disc ids 5678 and 9999 count on a download but not on an upload.
    int direction;
    // May be left empty, in which case the album stays as baseAlbum() made it.
    std::function<void(CBAlbum*)> local;
    // Elements added to the fixed cloud item, not a whole item.
    QString cloud;
    // The difference lines after the header; empty when the two count as equal.
    QString lines;
};

TEST_F(CBConnectFieldComparisonTest, EachFieldCountsAsTheAlbumsRulesSay)
{
    const QString sixty = QStringLiteral("Compact Disc Digital Audio, remastered and expanded in 2009, x");
    // The text must be longer than the 50 characters compared. The cloud name is its first 50
    // characters and " and more", so the two differ only behind the limit and count as equal.
    ASSERT_EQ(sixty.size(), 62);
    const QList<ConnectFieldCase> cases = {
        {"agreeing item", 0, {}, {}, {}},
        {"title with blanks and other case", 0, [](CBAlbum* a) { a->setTitle(QStringLiteral("  BLUE hour\t")); }, {}, {}},
        {"title differs", 0, [](CBAlbum* a) { a->setTitle(QStringLiteral("Red Hour")); }, {},
         QStringLiteral("Titles do not match [local:\"Red Hour\", <==> TAV Cloud \"Blue Hour\"] \n")},
        {"empty note, no cloud notes", 0, [](CBAlbum* a) { a->setNotes(QString(QLatin1String(""))); }, {}, {}},
        {"note differs", 1, [](CBAlbum* a) { a->setNotes(QStringLiteral("mine")); }, QStringLiteral("<notes>theirs</notes>"),
         QStringLiteral("Notes do not match [local:\"mine\", <==> TAV Cloud \"theirs\"] \n")},
        {"format, first 50 characters agree", 0,
         [this, sixty](CBAlbum* a) { a->setValueForKey(CBVariant(named("Format", sixty)), QStringLiteral("Format")); },
         QStringLiteral("<format><displayname>%1 and more</displayname></format>").arg(sixty.left(50)), {}},
        {"format differs within 50", 0,
         [this](CBAlbum* a) { a->setValueForKey(CBVariant(named("Format", QStringLiteral("CD"))), QStringLiteral("Format")); },
         QStringLiteral("<format><displayname>Vinyl</displayname></format>"),
         QStringLiteral("Formats do not match [local:\"CD\", <==> TAV Cloud \"Vinyl\"] \n")},
        {"artists differing in case only", 0, [this](CBAlbum* a) { addArtist(a, QStringLiteral("Ann Berg"), 1); },
         QStringLiteral("<artists><artist><displayname>ann berg</displayname></artist></artists>"),
         QStringLiteral("Artists do not match [local:\"Ann Berg, \", <==> TAV Cloud \"ann berg, \"] \n")},
        {"artists as sets", 1,
         [this](CBAlbum* a) {
             // Ranked in the opposite order to the cloud's list. Only the names count, so neither
             // the order nor the ranks make a difference.
             addArtist(a, QStringLiteral("Eve Falk"), 1);
             addArtist(a, QStringLiteral("Cy Dahl"), 2);
         },
         QStringLiteral("<artists><artist><displayname>Cy Dahl</displayname></artist>"
                        "<artist><displayname>Eve Falk</displayname></artist></artists>"),
         {}},
        {"current value 12.5 and 12.50", 0, [](CBAlbum* a) { a->setCurrentValue(12.5); },
         QStringLiteral("<currentvalue>12.50</currentvalue>"), {}},
        {"current value 12.5 and 12.499", 0, [](CBAlbum* a) { a->setCurrentValue(12.5); },
         QStringLiteral("<currentvalue>12.499</currentvalue>"), {}},
        {"current value differs", 0, [](CBAlbum* a) { a->setCurrentValue(12.5); },
         QStringLiteral("<currentvalue>12.6</currentvalue>"),
         QStringLiteral("Current Values do not matches [local:\"12.50\", <==> TAV Cloud \"12.6\"] \n")},
        {"purchase price missing in the cloud", 0, [](CBAlbum* a) { a->setPurchasePrice(3.0); }, {},
         QStringLiteral("Purchase Prices do not match [local:\"3.00\", <==> TAV Cloud \"0\"] \n")},
        {"sort title is the title, no cloud sort title", 0, [](CBAlbum* a) { a->setTitleSort(a->Title()); }, {}, {}},
        {"own sort title, no cloud sort title", 0, [](CBAlbum* a) { a->setTitleSort(QStringLiteral("Hour, Blue")); }, {},
         QStringLiteral("Title Sorts do not match [local:\"Hour, Blue\", <==> TAV Cloud \"\"] \n")},
        {"sort titles differ", 0, [](CBAlbum* a) { a->setTitleSort(QStringLiteral("Blue Hour")); },
         QStringLiteral("<sorttitle>Hour</sorttitle>"),
         QStringLiteral("Title Sorts do not match [local:\"Blue Hour\", <==> TAV Cloud \"Hour\"] \n")},
        {"numbers as decimal text", 0,
         [](CBAlbum* a) {
             // The numbers are compared with the cloud's decimal text: rating 7 meets "7" and
             // quantity 2 meets "2", while index 12 meets "13" and gives the only line.
             a->setMyRating(7);
             a->setIndex(12);
             a->setQuantity(2);
         },
         QStringLiteral("<myrating>7</myrating><index>13</index><quantity>2</quantity>"),
         QStringLiteral("Indexes do not match [local:\"12\", <==> TAV Cloud \"13\"] \n")},
        {"collection status", 0, [](CBAlbum* a) { a->setCollectionStatus(4); }, {},
         QStringLiteral("Collection Statuses do not match [local:\"5\", <==> TAV Cloud \"3\"] \n")},
        {"linked cloud item, unlinked album, upload", 0, [](CBAlbum* a) { a->setTAVID(QStringLiteral("-999")); },
         QStringLiteral("<bpalbumid>4711</bpalbumid>"),
         QStringLiteral("Ids do not match [local:\"0\", <==> TAV Cloud \"4711\"] \n")},
        {"cloud id 0 never differs", 0, [](CBAlbum* a) { a->setTAVID(QStringLiteral("4711")); },
         QStringLiteral("<bpalbumid>0</bpalbumid>"), {}},
        {"empty cloud id on download", 1, [](CBAlbum* a) { a->setTAVID(QStringLiteral("4711")); },
         QStringLiteral("<bpalbumid></bpalbumid>"), {}},
        {"barcode and catalog number", 1,
         [](CBAlbum* a) {
             // The barcodes differ in their last two digits and give a line. The catalog numbers
             // differ only in case and a trailing blank, which is ignored.
             a->setUPC(QStringLiteral("5012345678900"));
             a->setCatNr(QStringLiteral("CAT 1"));
         },
         QStringLiteral("<upc>5012345678917</upc><labelnumber>cat 1 </labelnumber>"),
         QStringLiteral("Barcodes do not match [local:\"5012345678900\", <==> TAV Cloud \"5012345678917\"] \n")},
        {"release date", 0, [](CBAlbum* a) { a->setReleaseYear(QStringLiteral("1999")); },
         QStringLiteral("<releasedate><date>1998</date></releasedate>"),
         QStringLiteral("Release Dates do not match [local:\"1999\", <==> TAV Cloud \"1998\"] \n")},
        {"genres as sets", 0,
         [this](CBAlbum* a) { a->addObject(QStringLiteral("Genres"), named("Genre", QStringLiteral("Jazz"))); },
         QStringLiteral("<genres><genre><displayname>Jazz</displayname></genre>"
                        "<genre><displayname>Blues</displayname></genre></genres>"),
         QStringLiteral("Genres do not match [local:\"Jazz, \", <==> TAV Cloud \"Blues, Jazz, \"] \n")},
        // The discs: local by hash, cloud by hash, walked together up to the first difference.
        {"disc counts differ", 0, [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("0"), 1); }, {},
         QStringLiteral("Discs do not match - Check if the albums have different discs  \n")},
        {"disc hashes differ", 0, [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("0"), 1); },
         QStringLiteral("<discs><disc><hash>d2</hash><index>1</index></disc></discs>"),
         QStringLiteral("Discs do not match - Check if the albums have different discs  \n")},
        {"disc hashes in other case, cloud discs out of order", 1,
         [this](CBAlbum* a) {
             // Both lists must be ordered without regard to case. Ordered by character code,
             // capitals come first: the local list would be DB, da and the cloud's DA, db, and DB
             // would meet DA. Ignoring case, da meets DA with rank and index 1, and DB meets db
             // with 2.
             addDisc(a, QStringLiteral("DB"), QStringLiteral("0"), 2);
             addDisc(a, QStringLiteral("da"), QStringLiteral("0"), 1);
         },
         QStringLiteral("<discs><disc><hash>db</hash><index>2</index></disc>"
                        "<disc><hash>DA</hash><index>1</index></disc></discs>"),
         {}},
        {"disc indexes swapped: the first one only", 0,
         [this](CBAlbum* a) {
             // Both discs disagree, 1 against 2 and 2 against 1, but the walk ends at d1, so only
             // its line is expected.
             addDisc(a, QStringLiteral("d1"), QStringLiteral("0"), 1);
             addDisc(a, QStringLiteral("d2"), QStringLiteral("0"), 2);
         },
         QStringLiteral("<discs><disc><hash>d1</hash><index>2</index></disc>"
                        "<disc><hash>d2</hash><index>1</index></disc></discs>"),
         QStringLiteral("Disc indexes do not match [local:\"1\", <==> TAV Cloud \"2\"] \n")},
        {"only a disc id differs, upload", 0,
         [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("5678"), 1); },
         QStringLiteral("<discs><disc><hash>d1</hash><bpdiscid>9999</bpdiscid><index>1</index></disc></discs>"), {}},
        {"only a disc id differs, download", 1,
         [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("5678"), 1); },
         QStringLiteral("<discs><disc><hash>d1</hash><bpdiscid>9999</bpdiscid><index>1</index></disc></discs>"),
         QStringLiteral("Tav DiscIDs do not match [local:5678 <=> TAV Cloud:9999  \n")},
        {"never-link disc id, download", 1,
         [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("-999"), 1); },
         QStringLiteral("<discs><disc><hash>d1</hash><bpdiscid>9999</bpdiscid><index>1</index></disc></discs>"), {}},
        {"empty cloud disc index on download", 1,
         [this](CBAlbum* a) { addDisc(a, QStringLiteral("d1"), QStringLiteral("0"), 3); },
         QStringLiteral("<discs><disc><hash>d1</hash><index></index></disc></discs>"), {}},
    };
    for (const ConnectFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases write to one log file. Without the reset, the block of an earlier case would
        // still be there when the log is compared below.
        CBConnectLog::reset();
        CBAlbum* album = baseAlbum();
        // Calling an empty std::function throws, and several cases leave it empty.
        if (c.local)
            c.local(album);
        // The nodes taken from the reply are bare pointers. It is declared before the row and so
        // outlives it.
        const CBConnectReply cloud = reply(cloudItem(c.cloud));
        const QList<_xmlNode*> items = cloud.items(CBConnectRowBuilder::itemXPath());
        // Guards first() below, which must not be called on an empty list.
        ASSERT_EQ(items.size(), 1);
        // The row is given the album's id and not the album, so it needs the context set before it
        // can compare.
        CBConnectSyncItem row(album->objectID(), kSyncUpdate, c.direction, items.first(), QStringLiteral("H-1"), true);
        row.setContext(context.get());

        const int result = row.compareWithCollectible();

        // The time is fixed text, so the clock behind the header has to stand at this moment for
        // the test to pass. Artists and title are those of the local album: the case with a
        // changed title expects "Red Hour" here. The three texts go into one arg() call, so a
        // percent sign in a name is not taken for a place marker.
        const QString header = QStringLiteral("2026-12-16 01:02:03 +0000 Synching %1 TAV Cloud: [Artist: %2, Title: %3] \n")
                                   .arg(c.direction == 0 ? QStringLiteral("Up To") : QStringLiteral("Down From"),
                                        album->allArtistsString(), album->Title());
        // The row's own list holds the header even when nothing differs, whereas the log stays
        // empty in that case.
        EXPECT_EQ(connectText(row.updatesList()), connectText(header + c.lines));
        EXPECT_EQ(result, c.lines.isEmpty() ? 0 : -1);
        // One block in the log for a differing album, nothing for an equal one.
        EXPECT_EQ(connectText(logText()), c.lines.isEmpty() ? std::string() : connectText(header + c.lines));
        // Each case makes an album with the hash "H-1" in the same context, so this one is removed
        // before the next is made.
        context->deleteObject(album);
    }
}

// The modes decide what an empty side means. In the rows below, 0 counts an empty side as
// different from a filled one, 1 lets an empty local text pass, and 2 and 4 let an empty cloud
// text pass. Mode 3 lets two different filled texts pass but counts a filled cloud text against an
// empty local one.
TEST_F(CBConnectFieldComparisonTest, TheComparisonModesAndSetHelpers)
{
    struct Mode
    {
        QString local, cloud;
        // A length of 0 picks the call without a limit. expected says only whether the texts
        // differ, not which sign the result has.
        int mode, length, expected;
    };
    // Blanks and tabs at the ends are ignored, but a line break is not, as the last row shows.
    // With length 3, "abcX" and "ABCy" agree because abc and ABC differ only in case; with 4, X
    // meets y and they differ.
    const QList<Mode> modes = {
        {QStringLiteral(" Abc\t"), QStringLiteral("aBC"), 0, 0, 0},   {QString(), QString(), 0, 0, 0},
        {QStringLiteral("a"), QString(), 0, 0, 1},                    {QString(), QStringLiteral("b"), 1, 0, 0},
        {QStringLiteral("a"), QStringLiteral("b"), 1, 0, 1},          {QStringLiteral("a"), QString(), 2, 0, 0},
        {QString(), QStringLiteral("b"), 2, 0, 1},                    {QStringLiteral("a"), QStringLiteral("b"), 3, 0, 0},
        {QString(), QStringLiteral("b"), 3, 0, 1},                    {QStringLiteral("a"), QString(), 4, 0, 0},
        {QStringLiteral("a"), QStringLiteral("b"), 4, 0, 1},          {QStringLiteral("abcX"), QStringLiteral("ABCy"), 0, 3, 0},
        {QStringLiteral("abcX"), QStringLiteral("ABCy"), 0, 4, 1},    {QStringLiteral("a\n"), QStringLiteral("a"), 0, 0, 1},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(connectText(m.local + QStringLiteral("|") + m.cloud + QStringLiteral("|") + QString::number(m.mode)));
        const int result = m.length > 0
                               ? CBConnectSyncItemBase::compareLocalStringWithConnectStringWithLength(m.local, m.cloud, m.mode, m.length)
                               : CBConnectSyncItemBase::compareLocalStringWithConnectString(m.local, m.cloud, m.mode);
        // Both sides are reduced to zero or not zero, so the comparison may return any other
        // number for a difference.
        EXPECT_EQ(result != 0, m.expected != 0);
    }
    // The names come out sorted, and each is followed by a comma and a blank, the last one too.
    // That is why the artist and genre lines above end in ", " before the closing quote.
    EXPECT_EQ(connectText(CBConnectSyncItemBase::stringFromSet({QStringLiteral("b"), QStringLiteral("a")})), "a, b, ");
    EXPECT_EQ(CBConnectSyncItemBase::stringFromSet({}), QString());
    // This helper ignores case and outer blanks. The artist field is stricter: its case above
    // expects "Ann Berg" and "ann berg" to differ.
    EXPECT_TRUE(CBConnectSyncItemBase::isStringSetEqual({QStringLiteral(" Ann ")}, {QStringLiteral("ann")}));
    EXPECT_FALSE(CBConnectSyncItemBase::isStringSetEqual({QStringLiteral("Ann")}, {QStringLiteral("ann"), QStringLiteral("Cy")}));
}

} // namespace

namespace {

TEST_F(CBConnectFieldComparisonTest, ALogThatCannotBeOpenedChangesNothing)
{
    const QString path = CBConnectLog::path();
    // The path is used below to remove a file and make a folder, so the test must not go on with
    // an empty one.
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/connectsynch.log")));
    CBConnectLog::reset();
    // Two appends show that the second adds to the first, and "é" that text outside ASCII comes
    // back unchanged.
    CBConnectLog::append(QStringLiteral("één\n"));
    CBConnectLog::append(QStringLiteral("two\n"));
    EXPECT_EQ(connectText(logText()), "één\ntwo\n");
    CBConnectLog::reset();
    EXPECT_EQ(connectText(logText()), "");

    // A folder where the file should be: nothing is written, the answer is the same.
    QFile::remove(path);
    // A folder of that name makes opening the log for writing fail. The file has to be removed
    // first, as mkpath() cannot make a folder where a file stands.
    ASSERT_TRUE(QDir().mkpath(path));
    CBAlbum* album = baseAlbum();
    // Makes the album differ from the cloud's "Blue Hour", as an equal one would write no block
    // and never try the log.
    album->setTitle(QStringLiteral("Red Hour"));
    const CBConnectReply cloud = reply(cloudItem(QString()));
    // value(0) gives a null node for an empty list, where first() would not be allowed.
    CBConnectSyncItem row(album->objectID(), kSyncUpdate, 0, cloud.items(CBConnectRowBuilder::itemXPath()).value(0),
                          QStringLiteral("H-1"), true);
    row.setContext(context.get());
    EXPECT_EQ(row.compareWithCollectible(), -1);
    // The folder must still be there: the failed write has neither removed it nor put a file in
    // its place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
