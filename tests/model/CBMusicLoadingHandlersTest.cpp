// The handlers that XML rows name on the music levels, one element at a time: rows of values,
// the builders of roles and composition links, the album's download preferences and links, and
// the discs' online ids and details.

#include "CBMusicFixture.h"

#include "../common/CBWarningCatcher.h"
#include "foundation/CBLookupItemMusic.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLinkAlbum.h"
#include "platform/CBValueTransformer.h"

#include <algorithm>

namespace {

// The music elements as the loader hands them to a handler: the root of the text.
QVariant node(const ParsedXML& xml)
{
    // The variant is built from the root node of `xml`, so callers hold the ParsedXML in a local
    // that outlives the handler call.
    return CBItem::variantFromXMLNode(xml.root());
}

// Tests reach a handler in two ways: directly, with a node pointer, or through performSelector
// with the variant that node() makes, which is the form a row's selector takes.
class CBMusicLoadingHandlersTest : public CBMusicFixture
{
protected:
    // The base set-up comes first, and the XML parsing rows are then filled on its delegate, so
    // they are in place before a test body builds an object from XML.
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initXMLParsingMetadata();
    }

    // Gives each role as "rank:name" in rank order, for example "1:Ann Berg", so one comparison
    // checks who is on the level, in what order and with which rank. A role without a rank shows
    // as 0.
    static QStringList personNames(const QList<CBArtist*>& roles)
    {
        QStringList names;
        for (const CBArtist* role : CBLevelTexts::byRank(roles))
            names << QStringLiteral("%1:%2").arg(role->Rank().value_or(0)).arg(role->person()->DisplayName());
        return names;
    }
};

// A plain TEST: the transformer is looked up by name and needs no open collection.
TEST(CBStringNumberTransformerTest, TextsBecomeNumbers)
{
    const CBValueTransformer* transformer = CBValueTransformer::valueTransformerForName(QStringLiteral("CBStringNumberTransformer"));
    ASSERT_TRUE(transformer);
    const struct
    {
        // The type of the result depends on the text: no value gives an int 0, yes and no in the
        // spellings listed give a bool, and the other texts give a double. " 7.5 kg" gives 7.5, so
        // a leading space and trailing letters do no harm. Text without a number gives 0.0, and so
        // do "nan" and "inf", which keeps non-finite values out of the fields.
        QVariant text;
        QVariant number;
    } cases[] = {
        {QVariant(), 0},
        {QStringLiteral(""), 0.0},
        {QStringLiteral("yes"), true},
        {QStringLiteral("YES"), true},
        {QStringLiteral("No"), false},
        {QStringLiteral("12"), 12.0},
        {QStringLiteral(" 7.5 kg"), 7.5},
        {QStringLiteral("-3"), -3.0},
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral("1e3"), 1000.0},
        {QStringLiteral("nan"), 0.0},
        {QStringLiteral("inf"), 0.0},
    };
    for (const auto& c : cases) {
        const QVariant number = transformer->transformedValue(c.text);
        EXPECT_EQ(number, c.number) << s(c.text.toString());
        // QVariant compares numbers across types, so an int 0 equals a double 0.0 and true equals
        // 1.0. The type has to be checked separately to tell those results apart.
        EXPECT_EQ(number.metaType(), c.number.metaType()) << s(c.text.toString());
    }
}

// ---- Row handlers ----

TEST_F(CBMusicLoadingHandlersTest, LengthAndLiveRows)
{
    // One track runs through all the rows, so the order of the length cases matters: the row
    // without a node expects "02:05" because the row before it stored 125 seconds (2 × 60 + 5).
    CBTrack* t = track(disc(album()), QStringLiteral("Timed"));
    const struct
    {
        const char* xml; // null: no node
        const char* length;
    } lengths[] = {{"<lengthsecs>3599</lengthsecs>", "59:59"}, {"<length>125</length>", "02:05"},
                   {nullptr, "02:05"},                       {"<lengthsecs>none</lengthsecs>", "00:00"}};
    for (const auto& c : lengths) {
        ParsedXML xml(QString::fromLatin1(c.xml ? c.xml : "<none/>"));
        t->parseLength(c.xml ? xml.root() : nullptr);
        EXPECT_EQ(s(t->Length()), c.length) << (c.xml ? c.xml : "no node");
    }

    const struct
    {
        // The boolvalue attribute decides, not the element's text: "Yes" without the attribute
        // gives 0, and so does the attribute "x". A 2 is stored as 2, so the field is a number and
        // not cut down to a flag.
        const char* xml;
        int live;
    } lives[] = {{"<live boolvalue=\"1\">Yes</live>", 1}, {"<live>Yes</live>", 0}, {"<live boolvalue=\"x\">Yes</live>", 0},
                 {"<live boolvalue=\"2\"/>", 2},         {nullptr, 0}};
    for (const auto& c : lives) {
        // The 7 is a value no row expects, so a handler that left the field alone would fail even
        // where 0 is expected. A missing node also writes 0 here, whereas parseLength keeps the
        // old length.
        t->setLive(7);
        ParsedXML xml(QString::fromLatin1(c.xml ? c.xml : "<none/>"));
        t->performSelector(QStringLiteral("parseLive:"), {CBItem::variantFromXMLNode(c.xml ? xml.root() : nullptr)});
        EXPECT_EQ(t->Live().value_or(-1), c.live) << (c.xml ? c.xml : "no node");
    }
}

TEST_F(CBMusicLoadingHandlersTest, TrackListUserFieldsAreMadeOnce)
{
    CBDisc* d = disc(album());
    CBTrack* t = track(d);
    ParsedXML single(QStringLiteral("<displayname>Single</displayname>"));
    ParsedXML take(QStringLiteral("<tracktext1>Take 2</tracktext1>"));
    d->parseTrackLookup1(single.root());
    // The disc has already made the TrackLookup1 field, and the track must find that one instead
    // of adding a second. With TrackText2 from the next call that makes the two fields counted
    // below.
    t->parseTrackLookup1(single.root());
    t->parseTrackText2(take.root());
    // A missing node must not create the field, which is why TrackText1 is looked up in vain at
    // the end.
    t->parseTrackText1(nullptr);
    const CBUserDefinedField* lookup = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackLookup1"));
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->FieldType(), int(CBUserDefinedField::TypePickList));
    EXPECT_EQ(fields().getUDFFields().size(), 2);
    // The field definition is shared, but each level holds its own value for it.
    EXPECT_EQ(d->getUserDefinedValueForField(lookup)->stringValue(), QStringLiteral("Single"));
    EXPECT_EQ(t->getUserDefinedValueForField(lookup)->stringValue(), QStringLiteral("Single"));
    const CBUserDefinedField* text2 = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackText2"));
    ASSERT_TRUE(text2);
    EXPECT_EQ(text2->FieldType(), int(CBUserDefinedField::TypeText));
    EXPECT_EQ(text2->TableViewTypes(), QStringLiteral("8"));
    EXPECT_FALSE(fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackText1")));
}

// ---- Element handlers ----

// Artists (and composers, musicians, credits): the level's persons stay unless overriding, a name
// it has in other letters is refused, and ranks follow those present.
TEST_F(CBMusicLoadingHandlersTest, ArtistsByNameOncePerLevel)
{
    CBDisc* d = disc(album());
    ParsedXML ann(QStringLiteral("<artist><displayname>Ann Berg</displayname></artist>"));
    ParsedXML annLower(QStringLiteral("<artist><displayname>ann berg</displayname></artist>"));
    ParsedXML tom(QStringLiteral("<artist><displayname>Tom Reed</displayname></artist>"));
    ParsedXML nameless(QStringLiteral("<artist><firstname>No</firstname><lastname>Display</lastname></artist>"));

    // Overriding lets each call add to the persons present. "ann berg" is refused as a double of
    // "Ann Berg" and uses up no rank, so Tom Reed gets 2 and not 3.
    d->setShouldOverrideExistingValues(true);
    for (const ParsedXML* xml : {&ann, &annLower, &tom})
        d->performSelector(QStringLiteral("parseArtists:"), {node(*xml)});
    EXPECT_EQ(personNames(d->Artists()), (QStringList{"1:Ann Berg", "2:Tom Reed"}));

    // A person with no display name is no one's double.
    d->parseArtists(nameless.root());
    EXPECT_EQ(d->Artists().size(), 3);

    // Not overriding: a track without persons takes the whole list; one that had persons before
    // keeps them.
    CBTrack* t = track(d);
    // Tom Reed is still taken although Ann Berg is on the track by then. A person added by an
    // earlier call of the same load therefore does not close the list; only persons from before it
    // do.
    for (const ParsedXML* xml : {&ann, &tom})
        t->parseArtists(xml->root());
    EXPECT_EQ(personNames(t->Artists()), (QStringList{"1:Ann Berg", "2:Tom Reed"}));
    CBTrack* hadOne = track(d);
    artist(hadOne, QStringLiteral("Zola"));
    hadOne->parseArtists(tom.root());
    EXPECT_EQ(personNames(hadOne->Artists()), QStringList{"1:Zola"});
    // People a factory's pass of rows gave a new track count as the track's own afterwards.
    ParsedXML made(QStringLiteral("<track><title>Made</title><artists><artist><displayname>Zola</displayname>"
                                  "</artist></artists></track>"));
    auto* fromXML = dynamic_cast<CBTrack*>(
        CBItem::insertObjectWithEntityNameFromXMLElement(QStringLiteral("Track"), made.root(), 39, context.get(), true));
    ASSERT_TRUE(fromXML);
    ASSERT_EQ(personNames(fromXML->Artists()), QStringList{"1:Zola"});
    // The flag is set to false explicitly, so that the next call tests the rule for persons who
    // were there before and does not depend on how the factory left the track.
    fromXML->setShouldOverrideExistingValues(false);
    fromXML->parseArtists(tom.root());
    EXPECT_EQ(personNames(fromXML->Artists()), QStringList{"1:Zola"});
    // The same person object serves both levels.
    EXPECT_EQ(t->Artists().first()->person(), d->Artists().first()->person());

    // By selector with the existing roles, as the levels ask; nothing is added to any set.
    const QVariant answer = t->performSelector(QStringLiteral("parsedArtists:withExisting:"),
                                               {node(tom), CBToVariant(QList<CBArtist*>{})});
    // This selector returns the new role and leaves adding it to the caller. Its rank follows the
    // list passed in: with an empty list it is 1, though the track itself already has two artists.
    auto* role = dynamic_cast<CBArtist*>(CBObjectFromVariant(answer));
    ASSERT_TRUE(role);
    EXPECT_EQ(role->Rank(), 1);
    EXPECT_EQ(s(role->artistPersonString()), "Tom Reed");
    EXPECT_EQ(t->Artists().size(), 2);
    // Tom Reed is already on the track, yet a role comes back, because doubles are looked for in
    // the list handed over. A null list counts as having no existing roles.
    EXPECT_FALSE(CBIsNil(t->performSelector(QStringLiteral("parsedArtists:withExisting:"), {node(tom), QVariant()})));
}

TEST_F(CBMusicLoadingHandlersTest, MusiciansAndCredits)
{
    CBHeader* h = header(disc(album()));
    h->setShouldOverrideExistingValues(true);
    ParsedXML trumpet(QStringLiteral("<musician><instrument><displayname>Trumpet</displayname></instrument>"
                                     "<person><displayname>Tom Reed</displayname></person></musician>"));
    ParsedXML again(QStringLiteral("<musician><instrument><displayname>Piano</displayname></instrument>"
                                   "<person><displayname>TOM REED</displayname></person></musician>"));
    // Musicians are matched by person without regard to letter case, and the instrument plays no
    // part. "TOM REED" with a piano is therefore refused, and the first role keeps its trumpet.
    h->parseMusicians(trumpet.root());
    h->parseMusicians(again.root());
    ASSERT_EQ(h->Musicians().size(), 1);
    EXPECT_EQ(s(h->allMusiciansString()), "Tom Reed(Trumpet)");

    // The catcher is created before the loop so that it holds the warnings of every credit row.
    CBWarningCatcher log;
    const struct
    {
        // Role names match in any letter case. A person is refused twice in the same role but
        // allowed in another: Eva Lind is taken as producer (2), refused as "EVA LIND" in that
        // role, then taken as engineer (1). "mixer" and the empty name are no roles and add
        // nothing.
        const char* role;
        const char* person;
        int roleID; // 0: refused
    } credits[] = {{"DFProducer", "Eva Lind", 2}, {"mixer", "Max Ode", 0}, {"dfProducer", "EVA LIND", 0},
                   {"dfEngineer", "eva lind", 1}, {"dfUserCredit2", "Max Ode", 5}, {"", "Ida Sand", 0}};
    for (const auto& c : credits) {
        ParsedXML credit(QStringLiteral("<credit><roleid>%1</roleid><person><displayname>%2</displayname></person></credit>")
                             .arg(QString::fromLatin1(c.role), QString::fromLatin1(c.person)));
        // The rows share one header, so each is judged by growth: one more credit if accepted,
        // none if refused.
        const int before = int(h->Credits().size());
        h->parseCredits(credit.root());
        EXPECT_EQ(h->Credits().size(), before + (c.roleID ? 1 : 0)) << c.role;
        // A refused row adds no credit, so last() would return an earlier row's credit, or fail on
        // an empty list.
        if (c.roleID)
            EXPECT_EQ(h->Credits().last()->RoleID(), c.roleID) << c.role;
    }
    // The two warnings come from "mixer" and the empty role name. The repeated producer is refused
    // too, but without this warning, since its role is known.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Unknown role: <credit>")).size(), 2) << s(log.all());
    EXPECT_EQ(s(h->producerString()), "Eva Lind");
    EXPECT_EQ(s(h->userCredit2String()), "Max Ode");
}

// Compositions, conductors, orchestras and choruses come only while overriding; links rank
// after the highest one present, so a gap left by a removed link does not give a tie.
TEST_F(CBMusicLoadingHandlersTest, NumberedRolesAndCompositionLinks)
{
    CBSubTrack* sub = subTrack(track(disc(album())));
    ParsedXML composition(QStringLiteral("<composition><displayname>Night Song</displayname><opus>Op. 7</opus></composition>"));
    ParsedXML conductor(QStringLiteral("<conductor><displayname>Lena Falk</displayname></conductor>"));
    // The sub-track has no compositions or conductors yet, and still nothing is added. Unlike
    // artists, these need the override flag even on an empty level.
    sub->parseComposition(composition.root());
    sub->parseConductor(conductor.root());
    EXPECT_TRUE(sub->Compositions().isEmpty());
    EXPECT_TRUE(sub->Conductors().isEmpty());

    sub->setShouldOverrideExistingValues(true);
    // The same element three times gives three links, ranked 1, 2 and 3. Links are not checked for
    // doubles, while the composition behind them is shared.
    for (int i = 0; i < 3; ++i)
        sub->parseComposition(composition.root());
    QList<int> ranks;
    for (const CBCompositionCollectible* link : sub->Compositions())
        ranks << link->Rank().value_or(0);
    EXPECT_EQ(ranks, (QList<int>{1, 2, 3}));
    // One composition, found again by its values.
    EXPECT_EQ(sub->Compositions().first()->Composition(), sub->Compositions().last()->Composition());
    EXPECT_EQ(s(sub->Compositions().first()->compositionString()), "Night Song");

    // Removing the middle link leaves ranks 1 and 3. Counting the links would give the next one 3
    // and a tie; taking the highest rank plus one gives 4.
    sub->removeCompositionsObject(sub->Compositions()[1]);
    sub->parseComposition(composition.root());
    EXPECT_EQ(sub->Compositions().last()->Rank(), 4);

    // The same conductor is accepted twice, with ranks 1 and 2, where a repeated artist would be
    // refused.
    sub->parseConductor(conductor.root());
    sub->parseConductor(conductor.root());
    ASSERT_EQ(sub->Conductors().size(), 2);
    EXPECT_EQ(sub->Conductors().last()->Rank(), 2);
    EXPECT_EQ(s(sub->Conductors().last()->conductorPersonString()), "Lena Falk");
}

TEST_F(CBMusicLoadingHandlersTest, PickListSets)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    // The empty <genre/> between the two named ones must not produce a value, so only Blues and
    // Jazz are expected.
    ParsedXML genres(QStringLiteral("<genres><genre><displayname>Jazz</displayname></genre><genre/>"
                                    "<genre><displayname>Blues</displayname></genre></genres>"));
    ParsedXML rock(QStringLiteral("<genres><genre><displayname>Rock</displayname></genre></genres>"));
    ParsedXML sounds(QStringLiteral("<sounds><sound><displayname>Mono</displayname></sound></sounds>"));
    ParsedXML stereo(QStringLiteral("<sounds><sound><displayname>Stereo</displayname></sound></sounds>"));
    ParsedXML studio(QStringLiteral("<studio><displayname>Studio One</displayname></studio>"));

    // The names are sorted so that the comparisons do not depend on the order in which a set
    // returns its values.
    const auto names = [](const QList<CBLookupItemMusic*>& values) {
        QStringList list;
        for (const CBLookupItemMusic* value : values)
            list << value->DisplayName();
        list.sort();
        return list;
    };
    // Album and disc go through the same steps, first without overriding and then with it. Genres
    // fill an empty level in either mode, while studios are taken only when overriding, even if
    // the level has none.
    for (CBMusicCollectible* level : std::initializer_list<CBMusicCollectible*>{a, d}) {
        level->parseGenres(genres.root());
        level->parseGenres(rock.root()); // has genres, not overriding: kept
        level->parseStudios(studio.root());
        EXPECT_EQ(names(level->Genres()), (QStringList{"Blues", "Jazz"}));
        EXPECT_TRUE(level->Studios().isEmpty());
        level->setShouldOverrideExistingValues(true);
        level->parseGenres(rock.root());
        level->parseStudios(studio.root());
        EXPECT_EQ(names(level->Studios()), QStringList{"Studio One"});
    }
    // Overriding, the album's genres are replaced, the disc's added to.
    EXPECT_EQ(names(a->Genres()), QStringList{"Rock"});
    EXPECT_EQ(names(d->Genres()), (QStringList{"Blues", "Jazz", "Rock"}));
    // One pick-list value of each name.
    EXPECT_TRUE(d->Genres().contains(a->Genres().first()));

    // The album is still overriding from the loop above. Sounds are then added to, whereas the
    // album's genres were replaced by the same setting.
    a->parseSounds(sounds.root());
    a->parseSounds(stereo.root()); // overriding: added to
    EXPECT_EQ(names(a->Sounds()), (QStringList{"Mono", "Stereo"}));
    a->setShouldOverrideExistingValues(false);
    a->parseSounds(sounds.root());
    EXPECT_EQ(a->Sounds().size(), 2);
}

// ---- The album's own handlers ----

TEST_F(CBMusicLoadingHandlersTest, AlbumFlagsAndSpeed)
{
    // One album passes through all the rows, so each row also expects what earlier ones stored.
    // That is why the speed stays 2 to the end.
    CBAlbum* a = album();
    const struct
    {
        const char* xml; // null: no node
        bool overriding;
        // The speed comes from the listid attribute, not the text: "45" with listid 2 stores 2,
        // and "78" without a listid changes nothing even when overriding. It is accepted without
        // overriding.
        std::optional<int> rpm;
        // The flag is taken only when overriding, so the first "rare" row leaves it unset. Without
        // a boolvalue the last row stores false, although its text says "Yes".
        std::optional<bool> rare;
    } cases[] = {
        {"<rpm listid=\"2\">45</rpm>", false, 2, std::nullopt},
        {"<rpm>78</rpm>", true, 2, std::nullopt},
        {"<rare boolvalue=\"1\">Yes</rare>", false, 2, std::nullopt},
        {"<rare boolvalue=\"1\">Yes</rare>", true, 2, true},
        {"<rare>Yes</rare>", true, 2, false},
    };
    for (const auto& c : cases) {
        a->setShouldOverrideExistingValues(c.overriding);
        ParsedXML xml(QString::fromLatin1(c.xml));
        const QString selector = QString::fromLatin1(c.xml).startsWith(QLatin1String("<rpm")) ? QStringLiteral("parseRPM:")
                                                                                                : QStringLiteral("parseRare:");
        a->performSelector(selector, {node(xml)});
        EXPECT_EQ(a->RPM(), c.rpm) << c.xml;
        EXPECT_EQ(a->Rare(), c.rare) << c.xml;
    }
}

// Each preference leaves its part out unless it is 1; the back cover goes only for a wrap-around
// cover that makes it needless.
TEST_F(CBMusicLoadingHandlersTest, DownloadPreferencesShapeTheRows)
{
    // The row counts follow from these four keys. Prices off removes both price keys and genres
    // off removes addGenres: 4 - 2 = 2, 4 - 1 = 3, and with both off only addTitle remains.
    const QStringList keys = {QStringLiteral("addTitle"), QStringLiteral("addPurchasePrice"), QStringLiteral("addGenres"),
                              QStringLiteral("addPurchasePriceFloat")};
    const struct
    {
        // For the back cover the preference and the wrap-around text work together. With 1 it
        // stays for "YES" and goes for "no"; with 2 it goes for "Yes". Without the element it
        // stays under both 0 and 2. The front cover and the links depend only on their own
        // preference being 1.
        int front, back, prices, genres, links;
        const char* wrapAround; // null: no such element
        bool hasFront, hasBack;
        int rows, linkCount;
    } cases[] = {
        {1, 0, 1, 1, 1, nullptr, true, true, 4, 2},
        {0, 0, 0, 0, 0, nullptr, false, true, 1, 0},
        {1, 1, 1, 0, 1, "YES", true, true, 3, 2},
        {1, 1, 0, 1, 1, "no", true, false, 2, 2},
        {1, 2, 1, 1, 1, "Yes", true, false, 4, 2},
        {1, 2, 1, 1, 0, nullptr, true, true, 4, 0},
    };
    CBAlbum* a = album();
    for (const auto& c : cases) {
        // The preferences are set again for every case, before the call, because the album reads
        // them while it filters.
        setDefault("kSearchPreferencesDownloadFrontCover", c.front);
        setDefault("kSearchPreferencesDownloadBackCover", c.back);
        setDefault("kSearchPreferencesDownloadPriceData", c.prices);
        setDefault("kSearchPreferencesDownloadGenreData", c.genres);
        setDefault("kSearchPreferencesIncludeLinksFromStashworksConnect", c.links);
        const QString wrap = c.wrapAround ? QStringLiteral("<wraparoundcover>%1</wraparoundcover>").arg(QLatin1String(c.wrapAround))
                                          : QString();
        ParsedXML xml(QStringLiteral("<music><coverfront>f.jpg</coverfront><coverback>b.jpg</coverback>%1"
                                     "<links><link><url>a</url></link><link><url>b</url></link></links></music>")
                          .arg(wrap));
        // The call has two results: it returns the rows left to run, and it removes covers and
        // links from the tree it is given. Each case therefore parses its own XML.
        const QStringList rows = a->modifyResultXML(keys, xml.root(), 5);
        SCOPED_TRACE(testing::Message() << c.front << c.back << c.prices << c.genres << c.links << (c.wrapAround ? c.wrapAround : "-"));
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.contains(QStringLiteral("addGenres")), c.genres == 1);
        EXPECT_EQ(bool(CBItem::lastNodeForXPath(xml.root(), QStringLiteral("coverfront"))), c.hasFront);
        EXPECT_EQ(bool(CBItem::lastNodeForXPath(xml.root(), QStringLiteral("coverback"))), c.hasBack);
        EXPECT_EQ(CBItem::nodesForXPath(xml.root(), QStringLiteral("links/link")).size(), c.linkCount);
    }

    // The user's own collection file (12) and cloud copy (30) are never filtered.
    for (const int queryType : {12, 30}) {
        // The preferences still stand as the last row left them, with links at 0. The link that
        // survives here shows that the filter was passed over, not that the settings allowed it.
        SCOPED_TRACE(queryType);
        ParsedXML xml(QStringLiteral("<music><coverfront>f.jpg</coverfront><links><link><url>a</url></link></links></music>"));
        EXPECT_EQ(a->modifyResultXML(keys, xml.root(), queryType), keys);
        EXPECT_TRUE(CBItem::lastNodeForXPath(xml.root(), QStringLiteral("coverfront")));
        EXPECT_EQ(CBItem::nodesForXPath(xml.root(), QStringLiteral("links/link")).size(), 1);
    }
}

TEST_F(CBMusicLoadingHandlersTest, LinksOfTheOldWebCollectionMoveAndNewLinksAreRanked)
{
    CBAlbum* a = album();
    auto* old = insert<CBLinkAlbum>("OnlineLink");
    old->setURL(QStringLiteral("http://connect.stashworks.example/music/database/1234"));
    old->setDescription(QStringLiteral("My CONNECT page"));
    old->setRank(1);
    a->addOnlineLinksObject(old);
    // This local link has no address or type, so it appears below as "1:-1:", with -1 standing for
    // no type set.
    auto* file = insert<CBLinkAlbum>("LocalLink");
    file->setRank(1);
    a->addLocalLinksObject(file);

    ParsedXML links(QStringLiteral("<links>"
                                   "<link><url>http://www.example.org/</url><description>Home</description><urltype>URL</urltype></link>"
                                   "<link><url>/Music/list.m3u</url><urltype>Playlist</urltype></link>"
                                   "<link><url>/Music/cover.png</url><urltype>image</urltype></link>"
                                   "<link><url>http://www.example.org/2</url></link>"
                                   "<link><description>no address</description></link>"
                                   "</links>"));
    // Not overriding: the album keeps its online links and takes no others, but the old address moves.
    a->parseLinks(links.root());
    // The stored link is rewritten in place: its number 1234 is carried over to the new address
    // and "CONNECT" in the description becomes "Atlas". This happens although the album is not
    // overriding.
    EXPECT_EQ(s(old->URL()), "http://atlas.stashworks.example/music/1234");
    EXPECT_EQ(s(old->Description()), "My Atlas page");
    EXPECT_EQ(a->OnlineLinks().size(), 1);
    EXPECT_EQ(a->LocalLinks().size(), 1);

    // The same element is now parsed with overriding, which adds the new links behind those
    // present.
    a->setShouldOverrideExistingValues(true);
    a->parseLinks(links.root());
    QStringList online, local;
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(a->OnlineLinks()))
        online << QStringLiteral("%1:%2:%3").arg(link->Rank().value_or(0)).arg(link->TypeID().value_or(-1)).arg(link->URL());
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(a->LocalLinks()))
        local << QStringLiteral("%1:%2:%3").arg(link->Rank().value_or(0)).arg(link->TypeID().value_or(-1)).arg(link->URL());
    // Online and local links are ranked separately, so each list continues from its own 1 with 2
    // and 3. The link without a type name gets 4, the same as "URL", and the one without an
    // address is dropped.
    EXPECT_EQ(online, (QStringList{"1:-1:http://atlas.stashworks.example/music/1234", "2:4:http://www.example.org/",
                                   "3:4:http://www.example.org/2"}));
    // Type names are exact: "image" is no type and counts as Other.
    EXPECT_EQ(local, (QStringList{"1:-1:", "2:7:/Music/list.m3u", "3:0:/Music/cover.png"}));
}

TEST_F(CBMusicLoadingHandlersTest, AnAlbumWithoutDiscsGetsAnEmptyOne)
{
    for (const char* title : {"Blue Hour", ""}) {
        CBAlbum* a = album(QString::fromLatin1(title));
        // The handler works without a node, since it builds the disc from the album alone.
        a->performSelector(QStringLiteral("addEmptyDisc:"), {CBItem::variantFromXMLNode(nullptr)});
        ASSERT_EQ(a->Discs().size(), 1);
        CBDisc* d = a->Discs().first();
        EXPECT_EQ(d->Rank(), 1);
        // The album's title goes in front of the disc's name; with an empty title the separator is
        // left out as well, giving just "Disc 1".
        EXPECT_EQ(s(d->Title()), *title ? "Blue Hour - Disc 1" : "Disc 1");
        // The album has a disc by now, so a second call must add nothing.
        a->addEmptyDisc(nullptr);
        EXPECT_EQ(a->Discs().size(), 1);
    }
}

// A cloud artist named like one of the album's in other letters updates that person and adds no
// role; the person found for it goes again. Cloud composers replace the album's.
TEST_F(CBMusicLoadingHandlersTest, CloudPeople)
{
    CBAlbum* a = album();
    CBArtist* ann = artist(a, QStringLiteral("Ann Berg"));
    ParsedXML artists(QStringLiteral("<artists><artist><displayname>ann berg</displayname><firstname>ann</firstname></artist>"
                                     "<artist><displayname>Tom Reed</displayname></artist></artists>"));
    // Without overriding, Ann Berg is not renamed and Tom Reed is not added, because the album
    // already has an artist.
    a->connectArtists(artists.root());
    EXPECT_EQ(personNames(a->Artists()), QStringList{"1:Ann Berg"}); // not overriding: kept as it was

    a->setShouldOverrideExistingValues(true);
    a->performSelector(QStringLiteral("connectArtists:"), {node(artists)});
    EXPECT_EQ(personNames(a->Artists()), (QStringList{"1:ann berg", "2:Tom Reed"}));
    // The role is the same object as before, still at rank 1: the person behind it was updated,
    // and the role was not replaced.
    EXPECT_EQ(a->Artists().first(), ann);
    EXPECT_EQ(s(ann->person()->valueForKey(QStringLiteral("FirstName")).toString()), "ann");
    // Two persons remain, Ann and Tom. If the one found or made for "ann berg" while reading had
    // been left behind, the count would be 3.
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("ArtistPerson"))), 2);

    // This composer is put on the album directly, so that the cloud list has someone to replace.
    role<CBComposer>("Composer", "ComposerPerson", person<CBComposerPerson>("ComposerPerson", QStringLiteral("Old One")), a,
                     "Composers", 1);
    ParsedXML composers(QStringLiteral("<composers><composer><displayname>Clara Holm</displayname></composer></composers>"));
    a->performSelector(QStringLiteral("connectComposers:"), {node(composers)});
    ASSERT_EQ(a->Composers().size(), 1);
    EXPECT_EQ(s(a->Composers().first()->person()->DisplayName()), "Clara Holm");
    // The old role went with its place on the album.
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("Composer"))), 1);
    // Saving checks that the context is still consistent after the deletions.
    EXPECT_TRUE(save());
}

// ---- Discs ----

TEST_F(CBMusicLoadingHandlersTest, OnlineDiscID)
{
    CBDisc* d = disc(album());
    const struct
    {
        // A stored "-999" withstands an incoming "0" but gives way to "12", while a stored "5"
        // does take the "0". A missing node leaves the id as it was; an empty element is a value
        // and clears it.
        const char* stored;
        const char* xml; // null: no node
        const char* kept;
    } cases[] = {{"-999", "0", "-999"}, {"-999", "12", "12"}, {"5", "0", "0"}, {"5", nullptr, "5"}, {"5", "", ""}};
    for (const auto& c : cases) {
        d->setTAVDiscID(QString::fromLatin1(c.stored));
        ParsedXML xml(QStringLiteral("<bpdiscid>%1</bpdiscid>").arg(QLatin1String(c.xml ? c.xml : "")));
        d->performSelector(QStringLiteral("parseTAVDiscID:"), {CBItem::variantFromXMLNode(c.xml ? xml.root() : nullptr)});
        EXPECT_EQ(s(d->TAVDiscID()), c.kept) << c.stored << " " << (c.xml ? c.xml : "no node");
    }
}

// A header found among the disc's own headers keeps its tracks when the update does not override.
TEST_F(CBMusicLoadingHandlersTest, UpdateKeepsTheDiscsHeaderAndItsTracks)
{
    CBDisc* d = disc(album());
    ParsedXML suite(QStringLiteral("<detail type=\"header\"><title>Suite</title>"
                                   "<details><detail><title>Part I</title></detail></details></detail>"));
    // The type attribute makes this detail a header, and the details nested in it become the
    // header's tracks.
    d->updateDetails(suite.root());
    ASSERT_EQ(d->Headers().size(), 1);
    CBHeader* h = d->Headers().first();
    // No position: ranked after the disc's items.
    EXPECT_EQ(h->Rank(), 1);
    EXPECT_EQ(h->Tracks().size(), 1);
    // The second pass must find the header by its content instead of making another, and must not
    // add "Part I" to it again.
    d->updateDetails(suite.root());
    EXPECT_EQ(d->Headers(), QList<CBHeader*>{h});
    EXPECT_EQ(h->Tracks().size(), 1);

    // A track without position goes to the end, numbered after the disc's own tracks; the same
    // element again finds it by its title and adds nothing.
    track(d, QStringLiteral("Own"))->setPosition(1);
    ParsedXML loose(QStringLiteral("<detail><title>Loose</title></detail>"));
    d->updateDetails(loose.root());
    d->updateDetails(loose.root());
    ASSERT_EQ(d->Tracks().size(), 2);
    const QList<CBTrack*> tracks = d->Tracks();
    // The track is looked up by title, so the check does not rely on its place in the disc's list.
    const auto added = std::find_if(tracks.begin(), tracks.end(), [](const CBTrack* t) { return t->Title() == QStringLiteral("Loose"); });
    ASSERT_NE(added, tracks.end());
    // Rank counts headers and tracks together: the header and "Own" come first, so "Loose" is 3.
    // Position counts tracks only, and after "Own" at 1 it is 2.
    EXPECT_EQ((*added)->Rank(), 3);
    EXPECT_EQ((*added)->Position(), 2);
}

} // namespace
