// The music level base: values inherited down the album tree, role sets, dates, lengths, the
// user-field snapshot of an edit and the move of the old fixed track fields.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"

#include <array>
#include <functional>
#include <optional>

using Field = CBUserDefinedField;

namespace {

// The enumerators index the arrays built by tree(), the per-level columns of the case tables and
// kLevelNames, so all of them must keep this order. It runs from parent to child, which lets a
// loop starting at D cover everything below the album. LevelCount is the array size and no level.
enum Level { A, D, H, T, S, LevelCount };
// Used for failure traces only, but read by Level index, so a new level needs its name at the same
// position.
constexpr const char* kLevelNames[] = {"album", "disc", "header", "track", "sub-track"};

// The suffix on the field's MetaKey makes a key that valueForKey answers with the field's value,
// climbing to the parent levels when the asked level has none.
QString textKey(const Field* field)
{
    return field->MetaKey() + QStringLiteral("xUDFxstring");
}

} // namespace

class CBMusicCollectibleTest : public CBMusicFixture
{
protected:
    // album → disc → header → track → sub-track; with `underHeader` false the track lies on the
    // disc directly and the header stays empty beside it.
    std::array<CBMusicCollectible*, LevelCount> tree(bool underHeader = true)
    {
        CBAlbum* a = album(QStringLiteral("Album"));
        CBDisc* d = disc(a);
        // The header is created in both shapes of the tree. With underHeader false it is a sibling
        // of the track, so a test can give it values that the track must not pick up.
        CBHeader* h = header(d);
        CBTrack* t = underHeader ? track(h, QStringLiteral("Track")) : track(d, QStringLiteral("Track"));
        // The order here must match Level. levels[T] is the track whichever parent it was given,
        // and the sub-track hangs on that same track.
        return {a, d, h, t, subTrack(t)};
    }

    // Reads the value held by the item itself, without climbing, so a test can tell a level's own
    // value from an inherited one. A level without a value gives a null text.
    static QString own(CBItem* item, const Field* field)
    {
        const CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        return value ? value->stringValue() : QString();
    }
};

// ---- Value inheritance ----

TEST_F(CBMusicCollectibleTest, UserFieldTextsComeFromTheNearestLevelWithAValue)
{
    struct Case
    {
        const char* name;
        // Indexed by Level. An empty text differs from nullptr: it makes the loop below store a
        // value first and then overwrite it with nothing.
        std::array<const char*, LevelCount> values; // nullptr: no value on that level
        Level asked;
        bool underHeader;
        const char* expected;
    };
    // In the row with the empty header beside the track, the header holds "h", but the track's
    // chain is disc, then album. The disc has no value, so the answer is the album's "a". In the
    // emptied row the header's "" is passed over and the disc's "d" is found.
    const Case cases[] = {
        {"own value first", {"a", "d", "h", "t", "s"}, S, true, "s"},
        {"sub-track through its whole chain to the disc", {"a", "d", nullptr, nullptr, nullptr}, S, true, "d"},
        {"sub-track through its whole chain to the album", {"a", nullptr, nullptr, nullptr, nullptr}, S, true, "a"},
        {"track asks its header before the disc", {"a", "d", "h", nullptr, nullptr}, T, true, "h"},
        {"track on the disc skips the empty header beside it", {"a", nullptr, "h", nullptr, nullptr}, T, false, "a"},
        {"a value emptied later is no value", {"a", "d", "", nullptr, nullptr}, T, true, "d"},
        {"disc answers the album", {"a", nullptr, nullptr, "t", nullptr}, D, true, "a"},
        {"the album stops at itself", {nullptr, "d", "h", "t", "s"}, A, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is part of the field name, so each row gets a field of its own and cannot
        // find a value left by an earlier row.
        const Field* field = addField(QStringLiteral("Mood %1").arg(c.name), Field::TypeText, QStringLiteral("1;8"));
        const auto levels = tree(c.underHeader);
        for (int level = 0; level < LevelCount; ++level) {
            if (!c.values[level])
                continue;
            const QString text = QString::fromUtf8(c.values[level]);
            // The empty text only updates a value that exists.
            if (text.isEmpty())
                levels[level]->addUserDefinedValueFromString(QStringLiteral("gone"), field);
            levels[level]->addUserDefinedValueFromString(text, field);
        }
        // The key and the direct call are two routes to the same inherited text and must agree on
        // every row.
        EXPECT_EQ(s(levels[c.asked]->valueForKey(textKey(field)).toString()), c.expected);
        EXPECT_EQ(s(levels[c.asked]->getInheritedUDFStringValueForField(field)), c.expected);
    }
}

TEST_F(CBMusicCollectibleTest, TheNumberZeroIsAValueAndEmptyListsAreNot)
{
    const Field* count = addField(QStringLiteral("Count"), Field::TypeInteger, QStringLiteral("1;8"));
    const auto levels = tree();
    levels[A]->addUserDefinedValue(9, count);
    levels[D]->addUserDefinedValue(5, count);
    // The sub-track and track have no count, so the search reaches the header first. Its 0 must
    // end the search there; if zero counted as empty, the disc's 5 would come back instead.
    levels[H]->addUserDefinedValue(0, count);
    const QVariant inherited = levels[S]->valueForKey(textKey(count));
    // Must be checked before the number, because a nil variant also converts to 0 and would let
    // the next check pass.
    ASSERT_FALSE(CBIsNil(inherited));
    EXPECT_EQ(inherited.toInt(), 0);

    CBArtist* role = artist(levels[A], QStringLiteral("Miles"));
    struct Case
    {
        const char* name;
        QVariant value;
        bool empty;
    };
    // Only nil, the empty text and the empty lists make inheritance look further up. Zero and
    // false are real answers, and an empty dictionary counts as a value too.
    const Case cases[] = {
        {"nil", QVariant(), true},
        {"empty text", QStringLiteral(""), true},
        {"text", QStringLiteral("x"), false},
        {"number 0", 0, false},
        {"decimal 0", 0.0, false},
        {"false", false, false},
        {"empty list", QVariantList{}, true},
        {"list", QVariantList{CBVariant(role)}, false},
        {"empty text list", QStringList{}, true},
        {"object", CBVariant(role), false},
        {"empty dictionary", QVariantMap{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBMusicCollectible::isEmptyValue(c.value), c.empty) << c.name;
}

TEST_F(CBMusicCollectibleTest, AlbumPrefixedUserFieldKeysReadTheAlbum)
{
    const Field* field = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
    const auto levels = tree();
    levels[A]->addUserDefinedValueFromString(QStringLiteral("album mood"), field);
    // The track's own value is nearer than the album's, so the plain key would answer "track
    // mood". The prefixed key has to ignore it, also when asked from the sub-track.
    levels[T]->addUserDefinedValueFromString(QStringLiteral("track mood"), field);

    const QString albumKey = QStringLiteral("Album ") + textKey(field);
    EXPECT_EQ(s(levels[T]->valueForKey(albumKey).toString()), "album mood");
    EXPECT_EQ(s(levels[S]->valueForKey(albumKey).toString()), "album mood");
    // Without the space it is an ordinary (unknown) key, asked up the tree and answered by nobody.
    EXPECT_TRUE(CBMusicCollectible::isEmptyValue(levels[T]->valueForKey(QStringLiteral("Album") + textKey(field))));
    // No album to ask, no error either.
    CBDisc* loose = disc(nullptr);
    // The inner check tests the value and the outer one that asking raises nothing. A disc without
    // an album answers nil.
    EXPECT_NO_THROW(EXPECT_TRUE(CBIsNil(loose->valueForKey(albumKey))));
    EXPECT_NO_THROW(EXPECT_TRUE(CBIsNil(levels[S]->valueForKey(QStringLiteral("NoSuchKey")))));
}

TEST_F(CBMusicCollectibleTest, RelationsALevelLacksAreItsParentsAndBaseAnswersAreNotInherited)
{
    const auto levels = tree();
    auto* country = dynamic_cast<CBLookupItemMusic*>(
        CBItem::newObjectWithEntityName(QStringLiteral("Country"), QStringLiteral("Japan"), context.get()));
    auto* format = dynamic_cast<CBLookupItemMusic*>(
        CBItem::newObjectWithEntityName(QStringLiteral("Format"), QStringLiteral("CD"), context.get()));
    ASSERT_TRUE(country && format);
    // The casts rely on the order of tree(): A is always a CBAlbum and D always a CBDisc.
    static_cast<CBAlbum*>(levels[A])->setCountry(country);
    static_cast<CBDisc*>(levels[D])->setFormat(format);
    static_cast<CBDisc*>(levels[D])->setTOC(QStringLiteral("150 18000"));
    levels[T]->setMusicFile(QStringLiteral("/music/one.flac"));

    EXPECT_EQ(CBObjectFromVariant(levels[S]->valueForKey(QStringLiteral("Album"))), levels[A]);
    EXPECT_EQ(CBObjectFromVariant(levels[S]->valueForKey(QStringLiteral("Country"))), country);
    // Formats and storage are not a header's, not even its disc's.
    EXPECT_EQ(CBObjectFromVariant(levels[D]->valueForKey(QStringLiteral("Format"))), format);
    // The disc above this header has a format, as the line before shows, so nil here proves that
    // the key is not passed on to the parent.
    EXPECT_TRUE(CBIsNil(levels[H]->valueForKey(QStringLiteral("Format"))));

    // What the base itself answers stays on the level that answers it.
    EXPECT_EQ(s(levels[D]->valueForKey(QStringLiteral("TOC")).toString()), "150 18000");
    // The disc has a TOC, yet the track answers nil. Keys the base answers itself must not climb,
    // or a track would show data that belongs to its whole disc.
    EXPECT_TRUE(CBIsNil(levels[T]->valueForKey(QStringLiteral("TOC"))));
    EXPECT_TRUE(CBIsNil(levels[S]->valueForKey(QStringLiteral("getPlaylist"))));
    EXPECT_EQ(s(levels[T]->valueForKey(QStringLiteral("getPlaylist")).toString()), "/music/one.flac");
    EXPECT_EQ(s(levels[S]->valueForKey(QStringLiteral("allTracks")).toString()), "0");
    // The expected answer is an empty text, which is not the same as an invalid variant, so the
    // comparison is made on the variants themselves.
    EXPECT_EQ(levels[S]->valueForKey(QStringLiteral("header")), QVariant(QStringLiteral("")));
    // A header's files are its tracks', not anything of its disc's.
    EXPECT_EQ(levels[H]->valueForKey(QStringLiteral("musicFiles")).toStringList(), QStringList{QStringLiteral("/music/one.flac")});

    levels[T]->setValueForKey(QStringLiteral("Blue Note"), QStringLiteral("labelString"));
    levels[T]->setTrackLookup1String(QStringLiteral("Vinyl"));
    // The two texts were set with no label or pick-list object behind them. Reloading the
    // transients therefore leaves both null, which shows that the texts alone are not kept.
    levels[T]->reloadTransients();
    EXPECT_TRUE(levels[T]->labelString().isNull());
    EXPECT_TRUE(levels[T]->trackLookup1String().isNull());
}

TEST_F(CBMusicCollectibleTest, InheritedSearchTextsTakeOnlyTheFieldsOfTheTrackList)
{
    // The last argument lists where a field is shown. The fields with 8 in the list, alone or as
    // "1;8", reach the search texts, while the one with only "1" is left out although the album
    // has a value for it.
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));
    const Field* shelf = addField(QStringLiteral("Shelf"), Field::TypeText, QStringLiteral("1"));
    const Field* both = addField(QStringLiteral("Note"), Field::TypeText, QStringLiteral("1;8"));
    const auto levels = tree();
    levels[A]->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    levels[A]->addUserDefinedValueFromString(QStringLiteral("top shelf"), shelf);
    levels[T]->addUserDefinedValueFromString(QStringLiteral("live take"), both);

    QSet<QString> texts;
    // Asked on the sub-track, which has no values of its own: "calm" comes from the album and
    // "live take" from the track, so the texts are gathered over several levels.
    levels[S]->addInheritedUDFSearchFieldsToSet(texts);
    EXPECT_EQ(texts, (QSet<QString>{QStringLiteral("calm"), QStringLiteral("live take")}));
}

TEST_F(CBMusicCollectibleTest, InheritedRoleSetsTakeTheParentsOwnSetNotItsInheritedOne)
{
    struct Case
    {
        const char* name;
        std::array<const char*, LevelCount> artists; // nullptr: no artist on that level
        Level asked;
        bool underHeader;
        const char* expected; // nullptr: none
    };
    // The rows fix how far each level looks. With artists on the album only, the header gets none
    // because it takes just its disc's own set. The track below it still gets "A": its header has
    // nothing to offer, so it asks the disc for its inherited set, and the disc takes the album's.
    // The sub-track stops at its track's own set.
    const Case cases[] = {
        {"own artists", {"A", "D", nullptr, "T", nullptr}, T, true, "T"},
        {"disc takes the album's", {"A", nullptr, nullptr, nullptr, nullptr}, D, true, "A"},
        {"header takes the disc's", {"A", "D", nullptr, nullptr, nullptr}, H, true, "D"},
        {"header does not reach the album", {"A", nullptr, nullptr, nullptr, nullptr}, H, true, nullptr},
        {"track takes the header's inherited", {"A", "D", nullptr, nullptr, nullptr}, T, true, "D"},
        {"track under a header falls back to its disc's inherited", {"A", nullptr, nullptr, nullptr, nullptr}, T, true, "A"},
        {"track on the disc", {"A", nullptr, nullptr, nullptr, nullptr}, T, false, "A"},
        {"sub-track takes the track's own", {"A", "D", nullptr, "T", nullptr}, S, true, "T"},
        {"sub-track does not chain past its track", {"A", "D", nullptr, nullptr, nullptr}, S, true, nullptr},
        {"album has only its own", {nullptr, "D", nullptr, nullptr, nullptr}, A, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto levels = tree(c.underHeader);
        CBArtist* expected = nullptr;
        for (int level = 0; level < LevelCount; ++level) {
            if (!c.artists[level])
                continue;
            CBArtist* role = artist(levels[level], QString::fromUtf8(c.artists[level]));
            // The expected role is recognised by its name, so the names within one row must
            // differ. Where the row expects none, the pointer stays null and an empty list is
            // compared below.
            if (c.expected && qstrcmp(c.artists[level], c.expected) == 0)
                expected = role;
        }
        const QList<CBArtist*> inherited = levels[c.asked]->getInheritedMusicArtists();
        EXPECT_EQ(inherited, expected ? QList<CBArtist*>{expected} : QList<CBArtist*>{});
        // By key the list arrives as a variant, so only its size is compared; the roles themselves
        // were checked on the line before.
        EXPECT_EQ(levels[c.asked]->valueForKey(QStringLiteral("getInheritedMusicArtists")).toList().size(),
                  inherited.size());
    }

    // Composers follow the same table.
    const auto levels = tree();
    auto* composer = role<CBComposer>("Composer", "ComposerPerson",
                                      person<CBComposerPerson>("ComposerPerson", QStringLiteral("Ellington")),
                                      levels[A], "Composers");
    EXPECT_EQ(levels[T]->getInheritedMusicComposers(), QList<CBComposer*>{composer});
    // The track has no composer of its own, only the inherited one, and the sub-track takes
    // nothing but its track's own set.
    EXPECT_TRUE(levels[S]->getInheritedMusicComposers().isEmpty());
}

// ---- Credits and inherited texts ----

TEST_F(CBMusicCollectibleTest, EveryLevelJoinsItsCreditsByRoleAlike)
{
    const auto levels = tree();
    // Known by a sort name only: in the sort texts alone.
    auto* nameless = insert<CBCreditPerson>("CreditPerson");
    nameless->setSortName(QStringLiteral("Anon"));
    for (int level = 0; level < LevelCount; ++level) {
        // The last two arguments are the role ID and the rank. The people are added as Tom, Ann,
        // Zola with ranks 3, 1, 2, and the expected texts read Ann, Zola, Tom, so a join in order
        // of insertion would fail.
        credit(levels[level], QStringLiteral("Tom Reed"), 1, 3);
        credit(levels[level], QStringLiteral("Ann Berg"), 1, 1);
        credit(levels[level], QStringLiteral("Zola"), 2, 2);
        role<CBCredit>("Credit", "CreditPerson", nameless, levels[level], "Credits", 4)->setRoleID(5);
        // No person at all: in no text.
        auto* nobody = insert<CBCredit>("Credit");
        nobody->setRoleID(1);
        levels[level]->addCreditsObject(nobody);
    }
    struct Case
    {
        const char* selector;
        int roleID;
        const char* expected;
    };
    // Role IDs 0 and -1 both select the credits of every role. Role 5 belongs only to the person
    // with no display name, so its shown text is empty while its sort text is "Anon". Role 3 has
    // no credits at all.
    const Case cases[] = {
        {"creditStringWithRoleID:", 0, "Ann Berg; Zola; Tom Reed"},
        {"creditStringSortWithRoleID:", 0, "Berg, Ann; Zola; Reed, Tom; Anon"},
        {"creditStringWithRoleID:", 1, "Ann Berg; Tom Reed"},
        {"creditStringSortWithRoleID:", 5, "Anon"},
        {"creditStringWithRoleID:", 5, ""},
        {"creditStringWithRoleID:", 3, ""},
        {"creditStringWithRoleID:", -1, "Ann Berg; Zola; Tom Reed"},
    };
    for (int level = 0; level < LevelCount; ++level) {
        SCOPED_TRACE(kLevelNames[level]);
        CBMusicCollectible* l = levels[level];
        for (const Case& c : cases)
            EXPECT_EQ(s(l->performSelector(QString::fromLatin1(c.selector), {c.roleID}).toString()), c.expected)
                << c.selector << c.roleID;
        EXPECT_EQ(s(text(l, "allCreditsString")), "Ann Berg; Zola; Tom Reed");
        EXPECT_EQ(s(text(l, "allCreditsStringSort")), "Berg, Ann; Zola; Reed, Tom; Anon");
        // The credits of one role by name: every level but the sub-track, whose are its track's.
        EXPECT_EQ(l->respondsToSelector(QStringLiteral("engineerString")), level != S);
        // This is the role 1 selection of the table above, in sort form. It holds for the
        // sub-track as well, because its track was given the same credits.
        EXPECT_EQ(s(l->engineerStringSort()), "Berg, Ann; Reed, Tom");
    }

    // Shown names follow the user's name order, except on the header, which names them as entered.
    setDefault("kPreferencesShowLastFirstName", 1);
    for (int level = 0; level < LevelCount; ++level)
        EXPECT_EQ(s(levels[level]->allCreditsString()),
                  level == H ? "Ann Berg; Zola; Tom Reed" : "Berg, Ann; Zola; Reed, Tom")
            << kLevelNames[level];
}

TEST_F(CBMusicCollectibleTest, InheritedTextsAreTheNearestOwnTextUpToTheAlbum)
{
    // The album's own answers are its pick-list style joins; the levels below take its joins by
    // Rank, as they take their own.
    auto conductors = [this](CBMusicCollectible* level) {
        // Rank and alphabet disagree on purpose: Zola Quist has rank 1 and Abba Mott rank 2. The
        // order in a joined text thus tells which of the two sorted it.
        role<CBConductor>("Conductor", "ConductorPerson",
                          person<CBConductorPerson>("ConductorPerson", QStringLiteral("Zola Quist")), level, "Conductors", 1);
        role<CBConductor>("Conductor", "ConductorPerson",
                          person<CBConductorPerson>("ConductorPerson", QStringLiteral("Abba Mott")), level, "Conductors", 2);
    };
    struct Case
    {
        const char* name;
        // Fills a freshly built tree for one row. It may also change preferences, which is why the
        // loop sets the name order again before each row.
        std::function<void(const std::array<CBMusicCollectible*, LevelCount>&)> give;
        const char* member;
        // The text each level must answer, indexed by Level; "" stands for a level that finds
        // nothing.
        std::array<const char*, LevelCount> expected;
    };
    const Case cases[] = {
        {"the album's artist all the way down",
         [&](const auto& l) { artist(l[A], QStringLiteral("Ann Berg")); },
         "inheritedArtist", {"Ann Berg", "Ann Berg", "Ann Berg", "Ann Berg", "Ann Berg"}},
        {"the header's artist below it",
         [&](const auto& l) {
             // The disc lies above the header and so keeps the album's artist. Header, track and
             // sub-track all switch to the header's.
             artist(l[A], QStringLiteral("Ann Berg"));
             artist(l[H], QStringLiteral("Tom Reed"));
         },
         "inheritedArtist", {"Ann Berg", "Ann Berg", "Tom Reed", "Tom Reed", "Tom Reed"}},
        {"the album answers its conductors sorted, the levels below by Rank",
         [&](const auto& l) { conductors(l[A]); },
         "inheritedConductor", {"Abba Mott; Zola Quist", "Zola Quist; Abba Mott", "Zola Quist; Abba Mott",
                                "Zola Quist; Abba Mott", "Zola Quist; Abba Mott"}},
        {"the disc's engineer",
         [&](const auto& l) { credit(l[D], QStringLiteral("Ann Berg"), 1); },
         "inheritedEngineer", {"", "Ann Berg", "Ann Berg", "Ann Berg", "Ann Berg"}},
        {"a sub-track's own credits of one role never count",
         [&](const auto& l) {
             // Both levels have a credit in role 2, but the sub-track must answer "Ann Berg" from
             // its track and not its own "Tom Reed".
             credit(l[T], QStringLiteral("Ann Berg"), 2);
             credit(l[S], QStringLiteral("Tom Reed"), 2);
         },
         "inheritedProducer", {"", "", "", "Ann Berg", "Ann Berg"}},
        {"the header's credit as the header names it, on the tracks below it too",
         [&](const auto& l) {
             // With last names first the track would write "Berg, Ann". The expected "Ann Berg" on
             // the track and sub-track shows that they take the header's finished text and do not
             // join its credits again.
             credit(l[H], QStringLiteral("Ann Berg"), 3);
             setDefault("kPreferencesShowLastFirstName", 1);
         },
         "inheritedSongwriter", {"", "", "Ann Berg", "Ann Berg", "Ann Berg"}},
        {"the format is the disc's, else the album's",
         [&](const auto& l) {
             // The album's "CD" appears in no expected text: the album answers its own
             // inheritedFormat with nothing, and from the disc down "Vinyl" is found first.
             static_cast<CBAlbum*>(l[A])->setFormat(person<CBLookupItemMusic>("Format", QStringLiteral("CD")));
             static_cast<CBDisc*>(l[D])->setFormat(person<CBLookupItemMusic>("Format", QStringLiteral("Vinyl")));
         },
         "inheritedFormat", {"", "Vinyl", "Vinyl", "Vinyl", "Vinyl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One row turns this preference on inside its give step. Resetting it here keeps the rows
        // independent of their order.
        setDefault("kPreferencesShowLastFirstName", 0);
        const auto levels = tree();
        c.give(levels);
        for (int level = 0; level < LevelCount; ++level) {
            EXPECT_EQ(s(text(levels[level], c.member)), c.expected[level]) << kLevelNames[level];
            // The named member and inheritedValue must give the same text on each level, so a
            // change to one route has to be made in the other.
            EXPECT_EQ(s(levels[level]->inheritedValue(QString::fromLatin1(c.member))), c.expected[level])
                << kLevelNames[level];
        }
    }

    // Below the album a member with no text anywhere is the empty text, never nil; so are the
    // storage devices the levels below the disc take from it.
    const auto bare = tree();
    CBDisc* loose = disc(nullptr);
    // The loose disc has no album above it, which covers a chain that ends early. The cast is
    // needed because all elements of the braced list must have one type.
    for (CBMusicCollectible* level : {bare[D], bare[H], bare[T], bare[S], static_cast<CBMusicCollectible*>(loose)}) {
        SCOPED_TRACE(s(level->className()));
        for (const char* member : {"inheritedArtist", "inheritedFormatSort", "inheritedUserCredit2Sort"})
            EXPECT_EQ(level->valueForKey(QString::fromLatin1(member)), QVariant(QStringLiteral(""))) << member;
        if (level != bare[D] && level != loose)
            EXPECT_EQ(level->valueForKey(QStringLiteral("allStorageDevicesString")), QVariant(QStringLiteral("")));
    }
}

// ---- Relations, album and track counts ----

TEST_F(CBMusicCollectibleTest, TheBaseRaisesAbstractMethodAndEveryLevelAnswersItsOwnRelations)
{
    const auto levels = tree();
    try {
        (void)levels[T]->CBMusicCollectible::getMusicArtists();
        // Reached only when the call above returns normally. The class-qualified call bypasses
        // virtual dispatch, so the base body runs even though the object is a track with its own
        // override.
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(s(e.name()), "AbstractMethod");
        EXPECT_EQ(s(e.reason()), "!!!!!!!!!!!!!!!!!!!! -[CBMusicCollectible getMusicArtists] is an abstract method");
    }
    EXPECT_THROW((void)levels[A]->CBMusicCollectible::tracksCount(), CBException);
    EXPECT_THROW((void)levels[D]->CBMusicCollectible::getMusicLabel(), CBException);

    for (int level = 0; level < LevelCount; ++level) {
        SCOPED_TRACE(kLevelNames[level]);
        CBArtist* role = artist(levels[level], QStringLiteral("Player %1").arg(level));
        EXPECT_EQ(levels[level]->getMusicArtists(), QList<CBArtist*>{role});
        // No relation but the artist is set here, so only the absence of an exception is checked.
        // A level that fails to override one of these getters would fall through to the base and
        // raise AbstractMethod.
        for (const char* key : {"getMusicComposers", "getMusicCredits", "getMusicGenres", "getMusicMusicians",
                                "getMusicStudios", "getMusicConductors", "getMusicOrchestras", "getMusicChoruses",
                                "getMusicCompositions", "getMusicLabel"})
            EXPECT_NO_THROW(levels[level]->valueForKey(QString::fromLatin1(key))) << key;
    }
}

TEST_F(CBMusicCollectibleTest, EachLevelFindsItsAlbumAndCountsItsTracks)
{
    CBAlbum* a = album();
    CBDisc* first = disc(a, 1);
    CBHeader* h = header(first);
    CBTrack* onDisc = track(first);
    track(first);
    CBTrack* underHeader = track(h);
    track(h);
    track(h);
    track(disc(a, 2));
    CBSubTrack* part = subTrack(underHeader);

    // The album answers itself, and each lower level reaches it through its own parents, including
    // a track directly on the disc and one under a header.
    for (CBMusicCollectible* level : std::initializer_list<CBMusicCollectible*>{a, first, h, onDisc, underHeader, part})
        EXPECT_EQ(level->getAlbum(), a) << s(level->className());
    EXPECT_EQ(CBObjectFromVariant(part->valueForKey(QStringLiteral("getAlbum"))), a);
    // The cast picks the disc overload of track(), which a bare nullptr could not choose. Here the
    // chain ends at the track, on the next line at a header without a disc, and both must give
    // null.
    EXPECT_EQ(track(static_cast<CBDisc*>(nullptr))->getAlbum(), nullptr);
    EXPECT_EQ(subTrack(track(header(nullptr)))->getAlbum(), nullptr);

    // The first disc has two tracks of its own and three under its header, which makes 5; the
    // second disc adds one, so the album has 6. The sub-track is not counted.
    EXPECT_EQ(s(a->tracksCount()), "6");
    EXPECT_EQ(s(first->tracksCount()), "5");
    EXPECT_EQ(s(h->tracksCount()), "3");
    EXPECT_EQ(s(onDisc->valueForKey(QStringLiteral("tracksCount")).toString()), "1");
}

// ---- Dates ----

TEST_F(CBMusicCollectibleTest, DateValuesNeedTheirParts)
{
    struct Case
    {
        const char* year;
        const char* month;
        const char* day;
        // Empty when the parts make no valid date; the release and recording dates differ in which
        // parts they can do without.
        std::optional<QDate> release;
        std::optional<QDate> recording;
    };
    // The calendar's year 0 is the year before year 1.
    const Case cases[] = {
        {"1999", "3", "7", QDate(1999, 3, 7), QDate(1999, 3, 7)},
        {nullptr, "3", "7", std::nullopt, QDate(-1, 3, 7)},
        {"1999", "3", nullptr, std::nullopt, QDate(1999, 3, 1)},
        {"1999", nullptr, nullptr, std::nullopt, std::nullopt},
        {"1999", "two", "7", std::nullopt, std::nullopt},
        {"1999", "2", "31", std::nullopt, std::nullopt},
        {" 2001 ", "03", "07x", QDate(2001, 3, 7), QDate(2001, 3, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        CBTrack* t = track(static_cast<CBDisc*>(nullptr));
        // fromUtf8 turns a null pointer into a null text, so a part missing from the row is stored
        // as missing.
        t->setReleaseYear(QString::fromUtf8(c.year));
        t->setReleaseMonth(QString::fromUtf8(c.month));
        t->setReleaseDay(QString::fromUtf8(c.day));
        t->setRecordingYear(QString::fromUtf8(c.year));
        t->setRecordingMonth(QString::fromUtf8(c.month));
        t->setRecordingDay(QString::fromUtf8(c.day));
        const QDateTime release = t->releaseDate(), recording = t->recordingDate();
        EXPECT_EQ(release.isValid() ? std::optional<QDate>(release.date()) : std::nullopt, c.release);
        EXPECT_EQ(recording.isValid() ? std::optional<QDate>(recording.date()) : std::nullopt, c.recording);
        if (recording.isValid())
            EXPECT_EQ(recording.time(), QTime(0, 0));
        // By key an invalid date must come out as nil, so that callers need not test a date for
        // validity.
        EXPECT_EQ(CBIsNil(t->valueForKey(QStringLiteral("releaseDate"))), !c.release.has_value());
    }
}

TEST_F(CBMusicCollectibleTest, DateTextsFallBackToTheAlbumOnlyWhenNoPartIsGiven)
{
    const auto levels = tree();
    CBMusicCollectible* albumLevel = levels[A];
    albumLevel->setReleaseYear(QStringLiteral("1999"));
    albumLevel->setReleaseMonth(QStringLiteral("3"));
    albumLevel->setReleaseDay(QStringLiteral("7"));
    albumLevel->setRecordingYear(QStringLiteral("1998"));
    albumLevel->setRecordingMonth(QStringLiteral("11"));

    CBMusicCollectible* t = levels[T];
    // Only two of the four texts fall back to the album: the release sort text and the shown
    // recording date. The recording sort text stays "0-0-0" and the shown release date stays null,
    // although the album has parts for both.
    EXPECT_EQ(s(t->releaseDateSortString()), "1999-3-7");
    EXPECT_EQ(s(t->recordingDateString()), "November 1998");
    EXPECT_EQ(s(t->recordingDateSortString()), "0-0-0");
    EXPECT_EQ(s(levels[S]->valueForKey(QStringLiteral("releaseDateSortString")).toString()), "1999-3-7");
    EXPECT_TRUE(t->releaseDateString().isNull());

    t->setReleaseYear(QStringLiteral("2001"));
    t->setRecordingYear(QStringLiteral("2000"));
    // One part of its own is enough to stop the fallback. The album's month 3 and day 7 are not
    // mixed in, so the missing parts read 0.
    EXPECT_EQ(s(t->releaseDateSortString()), "2001-0-0");
    EXPECT_EQ(s(t->releaseDateString()), "2001");
    EXPECT_EQ(s(t->recordingDateString()), "2000");
    EXPECT_EQ(s(t->recordingDateSortString()), "2000-0-0");

    // A part given as zero is given: no fallback.
    CBMusicCollectible* other = levels[D];
    other->setReleaseDay(QStringLiteral("0"));
    EXPECT_EQ(s(other->releaseDateSortString()), "0-0-0");
    // Without an album nothing to fall back on.
    EXPECT_EQ(s(track(static_cast<CBDisc*>(nullptr))->releaseDateSortString()), "0-0-0");
}

// ---- Lengths ----

TEST_F(CBMusicCollectibleTest, LengthsAreStoredNormalisedAndCarrySeconds)
{
    struct Case
    {
        const char* name;
        std::function<void(CBMusicCollectible*)> set;
        const char* mins;
        const char* secs;
        const char* length;
        const char* totalPadded;
        const char* total;
    };
    // The length is minutes times 60 plus seconds, split again for display. "03" and "75" make 255
    // seconds and show as 04:15, while LengthSecs itself still reads "75". The padded total has at
    // least two digits, so 5 seconds give "05" there and "5" in the plain total. Minutes may pass
    // 99.
    const Case cases[] = {
        {"from 125 seconds", [](CBMusicCollectible* t) { t->setLengthFromSecs(125); }, "02", "05", "02:05", "125", "125"},
        {"from 6000 seconds", [](CBMusicCollectible* t) { t->setLengthFromSecs(6000); }, "100", "00", "100:00", "6000",
         "6000"},
        {"from the text 5", [](CBMusicCollectible* t) { t->setLengthFromSecs(QStringLiteral("5")); }, "00", "05",
         "00:05", "05", "5"},
        {"seconds beyond 59 carried",
         [](CBMusicCollectible* t) {
             t->setLengthMins(QStringLiteral("03"));
             t->setLengthSecs(QStringLiteral("75"));
         },
         "03", "75", "04:15", "255", "255"},
        {"not numbers store 00",
         [](CBMusicCollectible* t) {
             t->setLengthMins(QStringLiteral("abc"));
             t->setLengthSecs(QVariant());
         },
         "00", "00", "00:00", "00", "0"},
        {"stored as typed elsewhere",
         [](CBMusicCollectible* t) {
             // Writes past the setters, so the raw "7" is stored. The getter still pads it to
             // "07", and 7 × 60 + 123 = 543 seconds show as 09:03.
             t->setStoredValueForKey(QStringLiteral("7"), QStringLiteral("LengthMins"));
             t->setStoredValueForKey(QStringLiteral("123"), QStringLiteral("LengthSecs"));
         },
         "07", "123", "09:03", "543", "543"},
        {"nothing stored", [](CBMusicCollectible*) {}, "00", "00", "00:00", "00", "0"},
        {"set by key", [](CBMusicCollectible* t) { t->setValueForKey(7, QStringLiteral("LengthMins")); }, "07", "00",
         "07:00", "420", "420"},
        {"set by selector",
         [](CBMusicCollectible* t) { t->performSelector(QStringLiteral("setLengthFromSecs:"), {61}); }, "01", "01",
         "01:01", "61", "61"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBTrack* t = track(static_cast<CBDisc*>(nullptr));
        c.set(t);
        EXPECT_EQ(s(t->LengthMins()), c.mins);
        EXPECT_EQ(s(t->LengthSecs()), c.secs);
        EXPECT_EQ(s(t->valueForKey(QStringLiteral("Length")).toString()), c.length);
        EXPECT_EQ(s(t->valueForKey(QStringLiteral("secs")).toString()), c.totalPadded);
        EXPECT_EQ(s(t->valueForKey(QStringLiteral("SecsFromLength")).toString()), c.total);
    }
    // What the setters write is the normalised text itself.
    CBTrack* t = track(static_cast<CBDisc*>(nullptr));
    // The getters pad what they read, so only the stored values can show that the setter itself
    // wrote "02" and "05".
    t->setLengthFromSecs(125);
    EXPECT_EQ(t->storedValueForKey(QStringLiteral("LengthMins")), QVariant(QStringLiteral("02")));
    EXPECT_EQ(t->storedValueForKey(QStringLiteral("LengthSecs")), QVariant(QStringLiteral("05")));
}

// ---- Edit snapshot ----

TEST_F(CBMusicCollectibleTest, CancelPutsBackTheValuesOfTheLevelsBelowTheAlbum)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
    const auto levels = tree();
    for (CBMusicCollectible* level : levels)
        level->addUserDefinedValueFromString(QStringLiteral("before"), mood);

    // Each level takes its snapshot before its value changes, so every snapshot holds "before". In
    // the other order a rollback would restore the edit.
    for (CBMusicCollectible* level : levels) {
        // Through the item base, as the edit screens call it.
        ASSERT_TRUE(static_cast<CBItem*>(level)->prepareItemForBeginEdit());
        EXPECT_TRUE(level->allowRollback());
        level->addUserDefinedValueFromString(QStringLiteral("after"), mood);
    }
    // Prepared already: the first snapshot stays.
    const QString snapshot = levels[T]->prevUDFXML();
    // The track already holds "after". A second snapshot now would record that and lose the value
    // to go back to, so the call must answer false and leave the stored XML alone.
    EXPECT_FALSE(levels[T]->performSelector(QStringLiteral("prepareItemForBeginEdit")).toBool());
    EXPECT_EQ(levels[T]->prevUDFXML(), snapshot);
    // A committed level keeps its edit.
    levels[H]->performSelector(QStringLiteral("commitUDFEdits"));
    EXPECT_FALSE(levels[H]->allowRollback());

    // Called on the album, the rollback works on the levels below and leaves the album's own value
    // edited. The committed header keeps "after" too, but it does not stop the walk: the track and
    // sub-track beneath it are still restored.
    levels[A]->rollBackUDFEdits();
    EXPECT_EQ(s(own(levels[A], mood)), "after");
    EXPECT_EQ(s(own(levels[D], mood)), "before");
    EXPECT_EQ(s(own(levels[H], mood)), "after");
    EXPECT_EQ(s(own(levels[T], mood)), "before");
    EXPECT_EQ(s(own(levels[S], mood)), "before");
    EXPECT_EQ(levels[T]->userDefinedValuesXML(), snapshot);
}

// ---- Old fixed track fields ----

TEST_F(CBMusicCollectibleTest, OldTrackFieldsMoveIntoUserFieldsDownTheDisc)
{
    const auto levels = tree();
    auto* pick = dynamic_cast<CBLookupItemMusic*>(
        CBItem::newObjectWithEntityName(QStringLiteral("TrackLookup1"), QStringLiteral("Shelf 3"), context.get()));
    ASSERT_TRUE(pick);
    // Every level gets the text, but only the sub-track gets the pick-list value, so the checks
    // below can follow one field on all levels and one that exists only at the bottom.
    for (CBMusicCollectible* level : levels)
        level->setTrackText1(QStringLiteral("old text"));
    levels[S]->setTrackLookup1(pick);

    // The music base's step passes the album over (the album moves fields of its own).
    levels[A]->CBMusicCollectible::migrateOldUserFields(QVariant());
    EXPECT_EQ(s(levels[A]->TrackText1()), "old text");
    EXPECT_TRUE(fields().userDefinedFields().isEmpty());

    // One call on the disc must also move the fields of the header, track and sub-track. Without
    // labels the new fields are named after the old ones, which is how they are looked up next.
    levels[D]->performSelector(QStringLiteral("migrateOldUserFields:"), {QVariant()});
    const Field* text = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackText1"));
    const Field* list = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackLookup1"));
    ASSERT_TRUE(text && list);
    EXPECT_EQ(text->FieldType(), Field::TypeText);
    EXPECT_EQ(s(text->TableViewTypes()), "8");
    EXPECT_EQ(list->FieldType(), Field::TypePickList);
    // Starts at D because the album was passed over. On each level the old field must be cleared
    // and its text found in the level's own value, since an inherited one would hide a level that
    // was missed.
    for (int level = D; level < LevelCount; ++level) {
        SCOPED_TRACE(kLevelNames[level]);
        EXPECT_TRUE(levels[level]->TrackText1().isNull());
        EXPECT_EQ(s(own(levels[level], text)), "old text");
        EXPECT_FALSE(levels[level]->userDefinedValuesXML().isEmpty());
    }
    EXPECT_EQ(levels[S]->TrackLookup1(), nullptr);
    EXPECT_EQ(s(own(levels[S], list)), "Shelf 3");

    // With field labels the new fields take the user's names.
    CBTrack* other = track(static_cast<CBDisc*>(nullptr));
    other->setTrackText1(QStringLiteral("loud"));
    // The entry under "150" names the field that TrackText1 moves into, so "loud" is found under
    // "Volume". The track has no disc, which shows that a single level can be moved by itself.
    other->migrateOldUserFields(QVariantMap{{QStringLiteral("150"), QStringLiteral("Volume")},
                                            {QStringLiteral("151"), QStringLiteral("Source")}});
    const Field* named = fields().findUserDefinedFieldByFieldName(QStringLiteral("Volume"));
    ASSERT_TRUE(named);
    EXPECT_EQ(s(own(other, named)), "loud");
}
