// Compositions reach their items through composition links: uses, tracks, owner sets, texts and
// XML all go through the links; the links themselves have no name of their own.

#include "CBMusicFixture.h"

#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBCompositionKey.h"

// Texts, not code units, in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Builds small music trees in one context per test and checks compositions and their links against
// them. The helpers create compositions, keys and links; a link joins a composition to an owner
// such as a track or album, and the counts and owner sets are then read from the composition's
// side. Many checks are made twice, once by a typed call and once by name through valueForKey or
// performSelector, because generic code takes the second road. The expected XML pieces at the end
// of the class describe exactly what suite() sets, so both have to change together.
class CBCompositionTest : public CBMusicFixture
{
protected:
    // A new composition, also when one of that name exists.
    CBComposition* composition(const QString& name)
    {
        auto* c = dynamic_cast<CBComposition*>(
            CBItem::newObjectWithEntityName(QStringLiteral("Composition"), name, context.get()));
        // EXPECT, because ASSERT returns without a value and cannot stand in a function that
        // returns a pointer; after a failed cast the caller gets null.
        EXPECT_TRUE(c);
        return c;
    }

    // Goes by the DisplayName value instead of inserting blindly, and must also yield a key when
    // the context holds none yet.
    CBCompositionKey* key(const QString& name)
    {
        auto* k = dynamic_cast<CBCompositionKey*>(
            CBItem::objectWithEntityName(QStringLiteral("Key"), QStringLiteral("DisplayName"), name, context.get()));
        EXPECT_TRUE(k);
        return k;
    }

    // A link of the composition added to the owner's Compositions (none for a null owner).
    CBCompositionCollectible* link(CBComposition* c, CBManagedObject* owner, int rank = 1)
    {
        // Composition and rank are set before the owner gets the link. The default rank of 1 means
        // that several links on one owner may share a rank, so tests about ranks pass their own.
        auto* l = insert<CBCompositionCollectible>("CompositionCollectible");
        l->setComposition(c);
        l->setRank(rank);
        // Without an owner the link still points to its composition but sits on no item, which the
        // used count must not include.
        if (owner)
            owner->addObject(QStringLiteral("Compositions"), l);
        return l;
    }

    qint64 count(const char* entity)
    {
        // The request has no condition, so this counts every object of the entity in the context,
        // including ones not saved yet. Tests use it to show that parsing did not create a second
        // object.
        return context->countForFetchRequest(CBFetchRequest(QString::fromLatin1(entity)));
    }

    // Suite No. 2 in D major, Op. 14, by Hanna Lind, written on 5 March 1808.
    CBComposition* suite()
    {
        // Each call makes a further composition, so a row of a table can strip parts without
        // touching the next row's.
        CBComposition* c = composition(QStringLiteral("Suite No. 2"));
        c->setKey(key(QStringLiteral("D major")));
        c->setOpus(QStringLiteral("Op. 14"));
        auto* composer = person<CBComposerPerson>("ComposerPerson", QStringLiteral("Hanna Lind"));
        composer->setFirstName(QStringLiteral("Hanna"));
        composer->setLastName(QStringLiteral("Lind"));
        // Has to follow the two name parts: from "Hanna" and "Lind" it makes the sort name "Lind,
        // Hanna" that the composer element expects.
        composer->updateSortName();
        c->setComposer(composer);
        // The date is kept as three separate texts without leading zeros; the export writes month
        // and day from them and adds the readable "March 5, 1808".
        c->setCompositionDay(QStringLiteral("5"));
        c->setCompositionMonth(QStringLiteral("3"));
        c->setCompositionYear(QStringLiteral("1808"));
        return c;
    }

    static QString exported(const CBComposition* c)
    {
        // The export appends to the string it is given, so an empty start leaves just the
        // composition's own element.
        QString xml;
        c->exportXMLToString(xml);
        return xml;
    }

    // Drops order and duplicates. Where a track listed twice would matter, the test has to check
    // the list's size as well.
    static QSet<CBManagedObject*> asSet(const QList<CBManagedObject*>& list) { return {list.begin(), list.end()}; }

    // The template image element is written although no image was set, so it belongs to the
    // expected text.
    const QString composerElement = QStringLiteral(
        "<composer><displayname>Hanna Lind</displayname><sortname>Lind, Hanna</sortname><firstname>Hanna</firstname>"
        "<lastname>Lind</lastname><templateimage></templateimage></composer>");
    const QString keyElement =
        QStringLiteral("<key><displayname>D major</displayname><sortname>D major</sortname></key>");
    // The year sits inside a displayname element while month and day are plain numbers, and the
    // year comes first.
    const QString dateElement = QStringLiteral("<compositiondate><year><displayname>1808</displayname></year>"
                                               "<month>3</month><day>5</day><date>March 5, 1808</date></compositiondate>");
};

// ---- Texts and XML of the composition ----

TEST_F(CBCompositionTest, DisplayStringAddsKeyOpusAndComposerWhenSet)
{
    struct Row
    {
        // Each flag says whether that part stays on the composition; suite() starts with all three
        // set.
        bool key, opus, composer;
        const char* expected;
    };
    const Row rows[] = {
        {false, false, false, "Suite No. 2"},
        {false, true, false, "Suite No. 2, Op. 14"},
        {true, false, false, "Suite No. 2 in D major"},
        {false, false, true, "Suite No. 2 (Hanna Lind)"},
        {true, false, true, "Suite No. 2 in D major (Hanna Lind)"},
        {true, true, true, "Suite No. 2 in D major, Op. 14 (Hanna Lind)"},
    };
    // Parts are taken away instead of added, so the rows also show that a part set back to null
    // leaves no trace, such as a lone comma or empty brackets.
    for (const Row& row : rows) {
        CBComposition* c = suite();
        if (!row.key)
            c->setKey(nullptr);
        if (!row.opus)
            c->setOpus(QString());
        if (!row.composer)
            c->setComposer(nullptr);
        EXPECT_EQ(c->valueForKey(QStringLiteral("displayString")).toString(), QString::fromUtf8(row.expected));
    }
    // The rows above use a null opus; here it is an empty text, which must count as unset too and
    // give "Air" without ", " behind it.
    CBComposition* emptyOpus = composition(QStringLiteral("Air"));
    emptyOpus->setOpus(QStringLiteral(""));
    EXPECT_EQ(emptyOpus->displayString(), QStringLiteral("Air"));
}

TEST_F(CBCompositionTest, ExportWritesEveryElementInOrderAndEscapesTexts)
{
    CBComposition* c = suite();
    c->setDisplayName(QStringLiteral("Suite <No. 2> & Air"));
    // The stored sort name does not reach the XML: the sortname element repeats the display name.
    c->setSortName(QStringLiteral("ignored"));
    // Title, displayname and sortname carry the bare name, and displaytitle the full display
    // string with key, opus and composer. The name holds <, > and &, so a spot that forgets to
    // escape would show in one of the four.
    EXPECT_EQ(exported(c), QString(QStringLiteral("<composition><title>Suite &lt;No. 2&gt; &amp; Air</title>"
                                          "<displayname>Suite &lt;No. 2&gt; &amp; Air</displayname>"
                                          "<sortname>Suite &lt;No. 2&gt; &amp; Air</sortname>"
                                          "<displaytitle>Suite &lt;No. 2&gt; &amp; Air in D major, Op. 14 (Hanna Lind)"
                                          "</displaytitle>")
                               + dateElement + composerElement + keyElement
                               + QStringLiteral("<opus>Op. 14</opus></composition>")));
}

TEST_F(CBCompositionTest, ExportWithoutNameOrValuesKeepsTheRest)
{
    CBComposition* c = suite();
    // An empty name removes all four name elements, displaytitle included, even though key, opus
    // and composer could still fill that one.
    c->setDisplayName(QStringLiteral(""));
    EXPECT_EQ(exported(c), QString(QStringLiteral("<composition>") + dateElement + composerElement + keyElement
                               + QStringLiteral("<opus>Op. 14</opus></composition>")));

    // The date element is always written; the others only when set.
    CBComposition* bare = composition(QString());
    EXPECT_EQ(exported(bare), QStringLiteral("<composition><compositiondate></compositiondate></composition>"));
    // By selector, the text so far comes back with the element appended.
    EXPECT_EQ(bare->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<a/>")}).toString(),
              QStringLiteral("<a/>") + exported(bare));
}

TEST_F(CBCompositionTest, CompositionDateRoundTripsThroughThePlainNumbers)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    // The three stored texts hold no time of day, so the date read back is the start of the day
    // and can equal just such a value.
    const QDateTime date = QDate(1808, 3, 5).startOfDay();
    // Setting the date by key splits it into the three texts, without leading zeros: 5 March 1808
    // becomes "5", "3" and "1808".
    c->setValueForKey(date, QStringLiteral("CompositionDate"));
    EXPECT_EQ(c->CompositionDay(), QStringLiteral("5"));
    EXPECT_EQ(c->CompositionMonth(), QStringLiteral("3"));
    EXPECT_EQ(c->CompositionYear(), QStringLiteral("1808"));
    EXPECT_EQ(c->CompositionDate(), date);
    EXPECT_EQ(c->valueForKey(QStringLiteral("CompositionDate")).toDateTime(), date);

    // Two-digit parts read as well as one-digit ones.
    c->setCompositionDay(QStringLiteral("05"));
    c->setCompositionMonth(QStringLiteral("03"));
    EXPECT_EQ(c->CompositionDate(), date);

    struct Row
    {
        // A null pointer stands for a part that is not set, which differs from the empty texts in
        // the last row.
        const char *year, *month, *day;
    };
    // Any missing part spoils the date, as do 30 February, month 13 and a month that is no number.
    // Year 0 does not exist in QDate; year -1808 does, but it is refused here all the same.
    const Row noDate[] = {{"1808", "3", nullptr}, {"1808", nullptr, "5"}, {nullptr, "3", "5"},
                          {"1808", "2", "30"},    {"1808", "13", "1"},    {"1808", "x", "5"},
                          {"0", "3", "5"},        {"-1808", "3", "5"},    {"", "", ""}};
    for (const Row& row : noDate) {
        c->setCompositionYear(row.year ? QString::fromLatin1(row.year) : QString());
        c->setCompositionMonth(row.month ? QString::fromLatin1(row.month) : QString());
        c->setCompositionDay(row.day ? QString::fromLatin1(row.day) : QString());
        // The test library prints a null char pointer as a word, so the missing parts can be
        // streamed into the message.
        EXPECT_FALSE(c->CompositionDate().isValid()) << row.year << "-" << row.month << "-" << row.day;
    }

    // Fills the three texts again after the rows, so that the invalid date below has something to
    // clear. They must come back null, not merely empty.
    c->setCompositionDate(date);
    c->setCompositionDate(QDateTime());
    EXPECT_TRUE(c->CompositionDay().isNull());
    EXPECT_TRUE(c->CompositionMonth().isNull());
    EXPECT_TRUE(c->CompositionYear().isNull());
}

// ---- XML rows ----

TEST_F(CBCompositionTest, ParseKeyFindsOrCreatesTheKeyByItsText)
{
    ParsedXML xml(QStringLiteral("<key><displayname>D major</displayname></key>"));
    // parseKey takes the displayname element, not the key element around it. The XML has no white
    // space between the tags, so the first child is that element and not a text node.
    xmlNode* name = xml.root()->children;
    ASSERT_TRUE(name);
    CBComposition* first = composition(QStringLiteral("One"));
    CBComposition* second = composition(QStringLiteral("Two"));
    // By selector the node travels wrapped in a variant; the second call with the same node must
    // find the key the first one made.
    first->performSelector(QStringLiteral("parseKey:"), {CBItem::variantFromXMLNode(name)});
    second->performSelector(QStringLiteral("parseKey:"), {CBItem::variantFromXMLNode(name)});

    ASSERT_TRUE(first->Key());
    // Compares pointers: both compositions share one key object, not two with equal names.
    EXPECT_EQ(first->Key(), second->Key());
    EXPECT_EQ(first->Key()->DisplayName(), QStringLiteral("D major"));
    EXPECT_EQ(first->Key()->SortName(), QStringLiteral("D major"));
    // A key made while parsing already has its number, without a save.
    EXPECT_GT(first->Key()->UniqueID(), 0);
    EXPECT_EQ(count("Key"), 1);

    // A missing element leaves the key alone.
    first->parseKey(nullptr);
    EXPECT_EQ(first->Key(), second->Key());
}

TEST_F(CBCompositionTest, ParseComposerFindsOrCreatesThePersonFromItsElement)
{
    // Comes before the composer element is read into a person with several values; the key test
    // above parses a single text and does without it.
    delegate.initXMLParsingMetadata();
    ParsedXML xml(QStringLiteral("<composer><displayname>Hanna Lind</displayname><firstname>Hanna</firstname>"
                                 "<lastname>Lind</lastname></composer>"));
    CBComposition* first = composition(QStringLiteral("One"));
    CBComposition* second = composition(QStringLiteral("Two"));
    // The same element is read once by selector and once directly, so either road must find the
    // person the other created.
    first->performSelector(QStringLiteral("parseComposer:"), {CBItem::variantFromXMLNode(xml.root())});
    second->parseComposer(xml.root());

    CBComposerPerson* composer = first->Composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(second->Composer(), composer);
    EXPECT_EQ(composer->DisplayName(), QStringLiteral("Hanna Lind"));
    EXPECT_EQ(composer->FirstName(), QStringLiteral("Hanna"));
    EXPECT_EQ(composer->LastName(), QStringLiteral("Lind"));
    EXPECT_EQ(count("ComposerPerson"), 1);

    // Neither a missing element nor one naming nobody takes the composer away.
    ParsedXML empty(QStringLiteral("<composer/>"));
    first->parseComposer(nullptr);
    first->parseComposer(empty.root());
    EXPECT_EQ(first->Composer(), composer);
    // An element that names nobody must not leave a nameless person behind either.
    EXPECT_EQ(count("ComposerPerson"), 1);
}

// ---- Uses through the links ----

TEST_F(CBCompositionTest, UsedAndOwnerSetsCountTheLinksOnItems)
{
    // The tracks lie on the disc and the disc on the album, but links are put on the tracks and
    // the album alone.
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBTrack* t1 = track(d);
    CBTrack* t2 = track(d);
    link(c, t1);
    link(c, t2);
    link(c, a);
    link(c, t2, 2); // a second link on the same track counts again, but the track is one owner
    link(c, nullptr);

    // Five links were made and one has no owner, so four count: t1, t2, the album and t2 again.
    EXPECT_EQ(c->used(), 4);
    EXPECT_EQ(c->valueForKey(QStringLiteral("used")).toInt(), 4);
    EXPECT_EQ(c->Albums(), QList<CBAlbum*>{a});
    // Lists are compared, so the order t1, t2 matters, and t2 must appear once in spite of its two
    // links.
    EXPECT_EQ(c->Tracks(), (QList<CBTrack*>{t1, t2}));
    // The disc holds both tracks but carries no link, so it is no owner: these sets do not climb
    // the tree.
    EXPECT_TRUE(c->Discs().isEmpty());
    EXPECT_TRUE(c->Headers().isEmpty());
    EXPECT_TRUE(c->SubTracks().isEmpty());
    // Generic code reaches the same sets by name.
    EXPECT_EQ(c->valueForKey(QStringLiteral("Tracks")).toList().size(), 2);
    // value(0) gives an empty variant for an empty list, so a wrong result fails the comparison
    // instead of stopping the run.
    EXPECT_EQ(CBCast<CBAlbum>(c->valueForKeyPath(QStringLiteral("Albums")).toList().value(0)), a);
}

TEST_F(CBCompositionTest, ThreeLinksOnTwoTracksAndAnAlbumAreUsedThreeTimes)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBAlbum* a = album();
    // The disc belongs to a second album without a link, which must not turn up in Albums()
    // through its tracks.
    CBDisc* d = disc(album());
    CBTrack* t1 = track(d);
    CBTrack* t2 = track(d);
    link(c, t1);
    link(c, t2);
    link(c, a);
    EXPECT_EQ(c->used(), 3);
    EXPECT_EQ(c->Albums(), QList<CBAlbum*>{a});
    EXPECT_EQ(c->Tracks(), (QList<CBTrack*>{t1, t2}));
}

// A link above a track stands for the tracks below it that have no compositions of their own.
TEST_F(CBCompositionTest, AllTracksInheritOnlyIntoTracksWithoutCompositions)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBComposition* other = composition(QStringLiteral("Air"));
    CBAlbum* a = album();
    CBDisc* d1 = disc(a, 1);
    CBTrack* plain1 = track(d1);
    CBTrack* plain2 = track(d1);
    CBTrack* own = track(d1);
    // This track now has a composition of its own, so the link on the album does not reach it.
    link(other, own);
    CBDisc* d2 = disc(a, 2);
    CBHeader* h = header(d2);
    // These two tracks hang under a header of the second disc: the one link on the album has to
    // pass through disc and header to reach them.
    CBTrack* h1 = track(h);
    CBTrack* h2 = track(h);
    link(c, a);
    EXPECT_EQ(asSet(c->allTracks()), (QSet<CBManagedObject*>{plain1, plain2, h1, h2}));

    // On a header and on a disc the same rule; a track linked directly is there whatever it has.
    CBComposition* byLevel = composition(QStringLiteral("Partita"));
    // Lies on another album than the discs above, so the first composition's link plays no part in
    // what follows.
    CBDisc* d3 = disc(album());
    CBHeader* h3 = header(d3);
    CBTrack* underHeader = track(h3);
    CBTrack* underHeaderOwn = track(h3);
    link(other, underHeaderOwn);
    CBTrack* onDisc = track(d3);
    link(byLevel, d3);
    // This track already has a link to another composition, which would keep it out by
    // inheritance; the direct link brings it in.
    link(byLevel, own);
    link(byLevel, subTrack(plain1)); // a sub-track stands for no track
    const QList<CBManagedObject*> tracks = byLevel->allTracks();
    // Checked before the sets are compared, because a set would hide a track that was listed
    // twice.
    EXPECT_EQ(tracks.size(), 3);
    EXPECT_EQ(asSet(tracks), (QSet<CBManagedObject*>{underHeader, onDisc, own}));

    CBComposition* onHeader = composition(QStringLiteral("Toccata"));
    link(onHeader, h3);
    // The link on the header reaches neither the track beside the header nor the one below it that
    // has its own composition.
    EXPECT_EQ(asSet(onHeader->allTracks()), QSet<CBManagedObject*>{underHeader});
    EXPECT_EQ(onHeader->valueForKey(QStringLiteral("allTracks")).toList().size(), 1);
}

TEST_F(CBCompositionTest, KeyIsUsedByItsCompositionsNotByTheirItems)
{
    CBCompositionKey* dMajor = key(QStringLiteral("D major"));
    CBDisc* d = disc(album());
    // Each composition gets two links, one on a new track and one on the disc they share. That
    // makes six links, yet the key is used three times.
    for (const char* name : {"One", "Two", "Three"}) {
        CBComposition* c = composition(QString::fromLatin1(name));
        c->setKey(dMajor);
        link(c, track(d));
        link(c, d);
    }
    EXPECT_EQ(dMajor->used(), 3);
    EXPECT_EQ(dMajor->valueForKey(QStringLiteral("used")).toInt(), 3);
    // A key that no composition refers to counts zero.
    EXPECT_EQ(key(QStringLiteral("E minor"))->used(), 0);
}

TEST_F(CBCompositionTest, TransientsFollowKeyAndComposer)
{
    CBComposition* c = suite();
    EXPECT_EQ(c->keyPathsNeedsObserving(), (QStringList{QStringLiteral("keyString"), QStringLiteral("composerString")}));
    // Copies the names out of the relationships into the texts; unloading sets them back to null,
    // not to an empty text.
    c->loadTransients();
    EXPECT_EQ(c->valueForKey(QStringLiteral("keyString")).toString(), QStringLiteral("D major"));
    EXPECT_EQ(c->valueForKey(QStringLiteral("composerString")).toString(), QStringLiteral("Hanna Lind"));
    c->unloadTransients();
    EXPECT_TRUE(c->keyString().isNull());
    EXPECT_TRUE(c->composerString().isNull());
    // While edited, a typed key or composer is recorded for turning back into the relationship.
    ASSERT_TRUE(c->prepareItemForBeginEdit());
    c->setValueForKey(QStringLiteral("E minor"), QStringLiteral("keyString"));
    c->setValueForKey(QStringLiteral("Anna Berg"), QStringLiteral("composerString"));
    EXPECT_EQ(c->keyString(), QStringLiteral("E minor"));
    // The record names the changed keys in the order they were typed, and it is read before the
    // edit ends.
    EXPECT_EQ(c->transientChanged(), (QStringList{QStringLiteral("keyString"), QStringLiteral("composerString")}));
    c->prepareItemForEndEdit();
}

// ---- The links ----

TEST_F(CBCompositionTest, LinkShortElementNamesTheComposition)
{
    struct Row
    {
        // A null sort name means none is set by the row and the one the composition was created
        // with stays; empty texts are used as they are.
        const char* displayName;
        const char* sortName;
        const char* elementName;
        const char* expected; // %1 stands for the composition's number
    };
    // "The Planets" sorts as "Planets" without being told, an explicit sort name is taken as
    // given, an empty element name leaves out the wrapper, and a composition without names keeps
    // just its id.
    const Row rows[] = {
        {"The Planets", nullptr, "composition",
         "<composition><id>%1</id><displayname>The Planets</displayname><sortname>Planets</sortname></composition>"},
        {"Suite", "Suite, The", "", "<id>%1</id><displayname>Suite</displayname><sortname>Suite, The</sortname>"},
        {"R & J", nullptr, "c", "<c><id>%1</id><displayname>R &amp; J</displayname><sortname>R &amp; J</sortname></c>"},
        {"", "", "composition", "<composition><id>%1</id></composition>"},
    };
    for (const Row& row : rows) {
        CBComposition* c = composition(QString::fromUtf8(row.displayName));
        if (row.sortName)
            c->setSortName(QString::fromUtf8(row.sortName));
        CBCompositionCollectible* l = link(c, nullptr);
        // The number filled in is the composition's, not the link's.
        EXPECT_EQ(l->performSelector(QStringLiteral("toXML:"), {QString::fromUtf8(row.elementName)}).toString(),
                  QString::fromUtf8(row.expected).arg(c->UniqueID()))
            << row.displayName;
    }
    // Without a composition the id element is still written, but empty.
    EXPECT_EQ(link(nullptr, nullptr)->toXML(QStringLiteral("composition")),
              QStringLiteral("<composition><id></id></composition>"));
}

TEST_F(CBCompositionTest, LinkExportIsExactlyTheCompositionsAndItHasNoNameOfItsOwn)
{
    CBComposition* c = suite();
    CBCompositionCollectible* l = link(c, track(disc(album())));
    // The text already there must survive: the link appends the composition's element to it.
    QString fromLink = QStringLiteral("<x>");
    l->exportXMLToString(fromLink);
    EXPECT_EQ(fromLink, QStringLiteral("<x>") + exported(c));
    EXPECT_EQ(l->performSelector(QStringLiteral("exportXMLToString:"), {QString()}).toString(), exported(c));

    // One string for both calls, since both must add nothing: the first link has no composition,
    // and the longer form of the call writes nothing even for a link that has one.
    QString nothing;
    link(nullptr, nullptr)->exportXMLToString(nothing);
    l->exportXMLToString(nothing, QStringLiteral("composition"), true);
    EXPECT_EQ(nothing, QString());

    // The names are asked for by key too, so that generic code finds nothing instead of the
    // composition's name.
    for (const char* key : {"DisplayName", "SortName", "theSortName"})
        EXPECT_TRUE(CBIsNil(l->valueForKey(QString::fromLatin1(key)))) << key;
    EXPECT_TRUE(l->DisplayName().isNull());
}

TEST_F(CBCompositionTest, LinksMergeOnlyForTheSameCompositionOnTheSameItem)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBComposition* other = composition(QStringLiteral("Air"));
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBTrack* t = track(d);
    struct Row
    {
        CBComposition* leftComposition;
        CBManagedObject* leftOwner;
        CBComposition* rightComposition;
        CBManagedObject* rightOwner;
        bool merge;
    };
    // Composition and direct owner both have to match. A disc and a track on it are different
    // owners, and two links without any owner are not taken as the same.
    const Row rows[] = {
        {c, t, c, t, true},         {c, d, c, d, true},      {c, a, c, a, true},
        {c, d, c, t, false},        {c, a, c, t, false},     {c, t, other, t, false},
        {c, nullptr, c, nullptr, false},
    };
    for (const Row& row : rows) {
        // The ranks 1 and 7 differ on purpose: they must not influence the answer. Links from
        // earlier rows stay on the items and must not either.
        CBCompositionCollectible* left = link(row.leftComposition, row.leftOwner, 1);
        CBCompositionCollectible* right = link(row.rightComposition, row.rightOwner, 7);
        EXPECT_EQ(left->compareForMerge(right), row.merge);
        EXPECT_EQ(left->performSelector(QStringLiteral("compareForMerge:"), {CBVariant(right)}).toBool(), row.merge);
    }
    // The argument here is the composition itself and not a link, so the answer is no although the
    // link points to it.
    EXPECT_FALSE(link(c, t)->performSelector(QStringLiteral("compareForMerge:"), {CBVariant(c)}).toBool());
}

TEST_F(CBCompositionTest, LinkCopyKeepsRankCompositionAndOwnerWithANewNumber)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBTrack* t = track(disc(album()));
    CBCompositionCollectible* source = link(c, t, 4);
    // The source needs a number before it is copied, or the comparison of the two numbers below
    // would show nothing.
    source->autoSetUniqueID();
    CBCompositionCollectible* copy = CBCompositionCollectible::duplicate(source, context.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Rank(), 4);
    EXPECT_EQ(copy->Composition(), c);
    EXPECT_EQ(copy->Track(), t);
    EXPECT_GT(copy->UniqueID(), 0);
    EXPECT_NE(copy->UniqueID(), source->UniqueID());
    // On a copy the text is filled right away, without a call of loadTransients.
    EXPECT_EQ(copy->compositionString(), QStringLiteral("Suite"));
    // A null source gives null, not an empty link.
    EXPECT_EQ(CBCompositionCollectible::duplicate(nullptr, context.get()), nullptr);
}

TEST_F(CBCompositionTest, LinkTransientAndOwnerByLevelName)
{
    CBComposition* c = composition(QStringLiteral("Suite"));
    CBTrack* t = track(disc(album()));
    CBCompositionCollectible* l = link(c, t);
    EXPECT_EQ(l->keyPathsNeedsObserving(), QStringList{QStringLiteral("compositionString")});
    l->loadTransients();
    EXPECT_EQ(l->valueForKey(QStringLiteral("compositionString")).toString(), QStringLiteral("Suite"));
    l->unloadTransients();
    EXPECT_TRUE(l->compositionString().isNull());

    // The link sits on a track, but its owner is looked up by level name and none has been set
    // yet.
    EXPECT_EQ(l->collectible(), nullptr);
    l->setCurrentCollectible(QStringLiteral("Track"));
    EXPECT_EQ(CBCast<CBTrack>(l->valueForKey(QStringLiteral("collectible"))), t);
    // "Tracks" is no key of a link.
    EXPECT_TRUE(l->collectibles().isEmpty());
    // The track belongs to an album, but the link has no album itself, so this level finds
    // nothing.
    l->setCurrentCollectible(QStringLiteral("Album"));
    EXPECT_EQ(l->collectible(), nullptr);
}

// Ranks must stay apart: after a link in the middle went, counting the links would give the
// next one the rank of the last.
TEST_F(CBCompositionTest, NewLinkRankIsAboveTheHighestEvenAfterRemovals)
{
    CBTrack* t = track(disc(album()));
    // A track without links and no track at all both start at 1.
    EXPECT_EQ(CBCompositionCollectible::rankForNewLink(t), 1);
    EXPECT_EQ(CBCompositionCollectible::rankForNewLink(nullptr), 1);

    link(composition(QStringLiteral("One")), t, 1);
    CBCompositionCollectible* middle = link(composition(QStringLiteral("Two")), t, 2);
    link(composition(QStringLiteral("Three")), t, 3);
    // The ranks left are 1 and 3. Counting would give 2 + 1 = 3, which is taken; the highest plus
    // one gives 4.
    t->removeCompositionsObject(middle);
    ASSERT_EQ(t->Compositions().size(), 2);
    EXPECT_EQ(CBCompositionCollectible::rankForNewLink(t), 4);

    // Links without a rank, or with ranks out of order, still give a fresh one.
    CBTrack* unranked = track(disc(album()));
    // link() has just given it rank 1, so the rank is taken away afterwards. A missing rank counts
    // as nothing and the next one is 1.
    link(composition(QStringLiteral("Four")), unranked)->setRank(std::nullopt);
    EXPECT_EQ(CBCompositionCollectible::rankForNewLink(unranked), 1);
    link(composition(QStringLiteral("Five")), unranked, 9);
    link(composition(QStringLiteral("Six")), unranked, 2);
    // The ranks are now none, 9 and 2 in the order added: 10 follows from the highest, not from
    // the last link or from the number of links.
    EXPECT_EQ(CBCompositionCollectible::rankForNewLink(unranked), 10);
}

} // namespace
