// The edit wrappers: what they copy from the stored disc tree and write back, the user-field
// forms and operations, and the tree as a whole (moves, counts, playability).

#include "../model/CBMusicFixture.h"

#include "edit/CBEditWrappers.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "model/CBMusicUserDefinedLookupItem.h"
#include "platform/CBUndoManager.h"

#include <algorithm>

namespace {

using Field = CBUserDefinedField;
using Texts = QMap<QString, QString>;

// Adds five user fields, one per field type named in SetUp, to the music fixture, plus helpers to
// read a stored field value, find a child wrapper and fill a new one. The tests work in the same
// three steps: build a stored tree, wrap it, then compare the wrapper's copies with the stored
// objects before and after a push.
class CBEditWrappersTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because addField and the stored model it works on come from
        // the base fixture.
        CBMusicFixture::SetUp();
        // Fields of every kind on the album and the track-list levels.
        mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
        shelf = addField(QStringLiteral("Shelf"), Field::TypePickList, QStringLiteral("1;8"));
        tags = addField(QStringLiteral("Tags"), Field::TypeCheckList, QStringLiteral("1;8"));
        bought = addField(QStringLiteral("Bought"), Field::TypeDate, QStringLiteral("1;8"));
        signedField = addField(QStringLiteral("Signed"), Field::TypeCheckbox, QStringLiteral("1;8"));
    }

    static QString udf(CBItem* item, const Field* field)
    {
        const CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        return value ? value->unformattedStringValue() : QStringLiteral("<none>");
    }

    // Matches by the address of the stored object, not by title or position, so it still finds the
    // right wrapper after a move or a rename. The returned pointer is borrowed: the list's owner
    // keeps the wrapper. Gives nullptr when nothing in the list wraps the object.
    template<class W>
    static W* wrapperOf(const QList<W*>& list, const CBMusicCollectible* object)
    {
        for (W* w : list)
            if (w->MusicCollectible() == object)
                return w;
        return nullptr;
    }

    // Drops the result of setFromMusicCollectible, which is false when the object is of another
    // level than W. Tests about a wrong level therefore fill their wrappers by hand and check that
    // result. The caller owns the returned wrapper.
    template<class W>
    static std::unique_ptr<W> wrap(CBMusicCollectible* object)
    {
        auto w = std::make_unique<W>();
        w->setFromMusicCollectible(object);
        return w;
    }

    // Set again for each test. A test that deletes one of these fields sets its pointer to
    // nullptr, so that nothing later in the test can use a deleted object.
    Field* mood = nullptr;
    Field* shelf = nullptr;
    Field* tags = nullptr;
    Field* bought = nullptr;
    Field* signedField = nullptr;
};

// The keys of the 42 copied values, in their order.
const char* const kValueKeys[] = {
    "Title", "TitleSort", "SubTitle", "OriginalOrder", "Position", "NrTracks", "LengthMins", "LengthSecs", "BPM",
    "Rank", "RecordingDay", "RecordingMonth", "RecordingYear", "ReleaseDay", "ReleaseMonth", "ReleaseYear",
    "SubmissionDay", "SubmissionMonth", "SubmissionYear", "Bitrate", "FileSize", "Live", "CatNr", "MusicFile",
    "LyricsFile", "Lyrics", "conditionString", "countryString", "formatString", "labelString", "locationString",
    "packagingString", "sparsString", "storageDeviceString", "slotString", "storeString", "albumLookup1String",
    "albumLookup2String", "trackLookup1String", "TrackText1", "Notes", "MyRating"};
// The keys of the table above that take a number. A number key left out here would be given a text
// by sample(), and the wrappers ignore a text for a number, as the test with "three" for Position
// shows. Day, month, year and length keys are missing on purpose: they get texts.
const char* const kNumberKeys[] = {"OriginalOrder", "Position", "NrTracks", "BPM", "Rank", "Live", "MyRating"};

bool isNumberKey(const QString& key)
{
    return std::any_of(std::begin(kNumberKeys), std::end(kNumberKeys), [&](const char* k) { return key == QLatin1String(k); });
}

// A value of the key's kind that differs per round: numbers for numbers, two-digit texts for the
// length parts (the stored setters normalise them), texts otherwise.
QVariant sample(const QString& key, int round)
{
    // The round sets the tens and the key's length is added: Rank, four letters long, gives 14, 24
    // and 34 in rounds 1 to 3. The three rounds of one key therefore never coincide, which is what
    // the tests need to tell filled, stored and edited values apart.
    if (isNumberKey(key))
        return round * 10 + int(key.size());
    // Rounds 1 to 3 give "11", "21" and "31". They already have two digits and stay below 60, so
    // normalising leaves them as they are and the comparison after a push can be exact.
    if (key.startsWith(u"Length"))
        return QString::asprintf("%02d", round * 10 + 1);
    // The text contains its own key, such as "Notes 2", so a value that ends up under another key
    // fails the comparison instead of passing by chance.
    return QStringLiteral("%1 %2").arg(key).arg(round);
}

// ---- Values ----

// Every value is copied at filling and written back at push, and nothing earlier: the copies are
// values, so a later change of either side leaves the other alone.
TEST_F(CBEditWrappersTest, ValuesAreCopiedOnFillAndWrittenOnPushOnly)
{
    // Uses three rounds of samples: round 1 is stored before the fill, round 2 goes to the stored
    // track after it, and round 3 goes to the copy. Whichever round is read later tells where the
    // value came from.
    CBAlbum* a = album(QStringLiteral("A"));
    CBTrack* t = track(disc(a));
    for (const char* k : kValueKeys)
        t->setValueForKey(sample(QString::fromLatin1(k), 1), QString::fromLatin1(k));
    // Offset is not in the key table, so it is set, compared and pushed on its own through its
    // accessors.
    t->setOffset(QStringLiteral("150"));

    auto w = wrap<CBTrackWrapper>(t);
    EXPECT_EQ(w->MusicCollectible(), t);
    EXPECT_EQ(s(w->Offset()), "150");
    // For Rank the copy must hold 14 from the fill; then the track is set to 24 and the copy to
    // 34. A wrapper that read through to the track would give 24 here, and one that wrote at once
    // would turn the track's 24 into 34 before the push.
    for (const char* k : kValueKeys) {
        const QString key = QString::fromLatin1(k);
        EXPECT_TRUE(CBValuesEqual(w->valueForKey(key), sample(key, 1))) << k << " filled";
        t->setValueForKey(sample(key, 2), key); // the stored side moves on
        w->setValueForKey(sample(key, 3), key);
        EXPECT_TRUE(CBValuesEqual(t->valueForKey(key), sample(key, 2))) << k << " written before the push";
    }
    w->setOffset(QStringLiteral("300"));
    // A second pass once all copies are set: it shows that setting a later key did not disturb an
    // earlier one, which the check inside the first loop could not see.
    for (const char* k : kValueKeys)
        EXPECT_TRUE(CBValuesEqual(w->valueForKey(QString::fromLatin1(k)), sample(QString::fromLatin1(k), 3))) << k;

    w->pushChangesToMusicCollectible();
    // The track held round 2 until now, so finding round 3 proves that the push wrote the value
    // rather than that it had been there all along.
    for (const char* k : kValueKeys) {
        const QString key = QString::fromLatin1(k);
        EXPECT_TRUE(CBValuesEqual(t->valueForKey(key), sample(key, 3))) << k << " after the push";
    }
    EXPECT_EQ(s(t->Offset()), "300");
}

// Absence is a value: copied, and written back as absence.
TEST_F(CBEditWrappersTest, AbsentValuesStayAbsent)
{
    // The first half clears values that the track had, so the push has to overwrite "old" and 4
    // with nothing instead of skipping absent copies. The second half starts from a track without
    // them and checks that neither the fill nor the push makes up a default such as 0.
    CBTrack* t = track(disc(album()));
    t->setNotes(QStringLiteral("old"));
    t->setRank(4);
    auto w = wrap<CBTrackWrapper>(t);
    w->setNotes(QString());
    w->setRank(std::nullopt);
    w->pushChangesToMusicCollectible();
    EXPECT_TRUE(t->Notes().isNull());
    EXPECT_FALSE(t->Rank().has_value());

    CBTrack* bare = track(disc(album()));
    auto again = wrap<CBTrackWrapper>(bare);
    EXPECT_TRUE(again->Notes().isNull());
    EXPECT_FALSE(again->Rank().has_value());
    again->pushChangesToMusicCollectible();
    EXPECT_TRUE(bare->Notes().isNull());
    EXPECT_FALSE(bare->Rank().has_value());
}

// Keys the wrappers do not have, and values of the wrong kind, are ignored without an exception.
TEST_F(CBEditWrappersTest, UnknownKeysAndBadValuesAreIgnored)
{
    // The track has real values so that the end of the test can show them intact after the ignored
    // calls.
    CBTrack* t = track(disc(album()), QStringLiteral("Kept"));
    t->setPosition(2);
    // The header and sub-track wrappers wrap nothing, so ignoring an unknown key must not depend
    // on having a stored object behind the wrapper.
    std::unique_ptr<CBMusicCollectibleWrapper> wrappers[] = {wrap<CBDiscWrapper>(t->Disc()), wrap<CBTrackWrapper>(t),
                                                            std::make_unique<CBHeaderWrapper>(),
                                                            std::make_unique<CBSubTrackWrapper>()};
    for (auto& w : wrappers) {
        EXPECT_NO_THROW(w->setValueForKey(QStringLiteral("x"), QStringLiteral("NoSuchField"))) << s(w->levelName());
        EXPECT_FALSE(w->valueForKey(QStringLiteral("NoSuchField")).isValid()) << s(w->levelName());
        EXPECT_NO_THROW(w->setValueForKey(QStringLiteral("three"), QStringLiteral("Position")));
        EXPECT_NO_THROW(w->performSelector(QStringLiteral("noSuchOperation:"), {1}));
    }
    // The static_cast relies on the track wrapper being at index 1 of the array; a change of the
    // order there needs a change here. Position is still 2, so the text "three" neither cleared
    // the number nor turned it into 0, and the push then writes the same 2 back.
    auto& track = static_cast<CBTrackWrapper&>(*wrappers[1]);
    EXPECT_EQ(track.Position(), 2);
    track.pushChangesToMusicCollectible();
    EXPECT_EQ(t->Position(), 2);
    EXPECT_EQ(s(t->Title()), "Kept");
}

// What a level offers is decided by the wrapper's class: these wrappers wrap nothing and still
// answer for their lists. Callers can thus ask respondsToSelector before reading a child list, and
// the stored-side name "Headers" must agree with "HeaderWrappers".
TEST_F(CBEditWrappersTest, LevelNamesAndTheListsEachLevelOffers)
{
    const struct
    {
        std::unique_ptr<CBMusicCollectibleWrapper> wrapper;
        const char* level;
        bool headers, tracks, subTracks;
    } cases[] = {
        {std::make_unique<CBDiscWrapper>(), "Disc", true, true, false},
        {std::make_unique<CBHeaderWrapper>(), "Header", false, true, false},
        {std::make_unique<CBTrackWrapper>(), "Track", false, false, true},
        {std::make_unique<CBSubTrackWrapper>(), "SubTrack", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s(c.wrapper->levelName()), c.level);
        EXPECT_EQ(c.wrapper->respondsToSelector(QStringLiteral("HeaderWrappers")), c.headers) << c.level;
        EXPECT_EQ(c.wrapper->respondsToSelector(QStringLiteral("Headers")), c.headers) << c.level;
        EXPECT_EQ(c.wrapper->respondsToSelector(QStringLiteral("TrackWrappers")), c.tracks) << c.level;
        EXPECT_EQ(c.wrapper->respondsToSelector(QStringLiteral("SubTrackWrappers")), c.subTracks) << c.level;
        // Nothing wrapped: the pass-through answers nothing.
        EXPECT_TRUE(c.wrapper->allArtistsString().isNull()) << c.level;
        // With nothing wrapped there is nothing to begin an edit on, so the call answers false
        // instead of failing.
        EXPECT_FALSE(c.wrapper->prepareItemForBeginEdit()) << c.level;
    }
}

// The result is minutes times 60 plus seconds, padded to at least two digits: "03" and "25" give 3
// * 60 + 25 = 205, and "100" and "00" give 6000. A part that is absent or no number counts as 0,
// so "x" and "7" give "07".
TEST_F(CBEditWrappersTest, SecondsFromTheCopiedLengthParts)
{
    const struct { const char *mins, *secs, *expected; } cases[] = {
        {"03", "25", "205"}, {nullptr, nullptr, "00"}, {"00", "05", "05"}, {"x", "7", "07"}, {"100", "00", "6000"},
    };
    // One wrapper serves all rows. That works because each row sets both parts, a null text
    // included, so nothing carries over from the row before.
    CBTrackWrapper w;
    for (const auto& c : cases) {
        w.setLengthMins(c.mins ? QString::fromLatin1(c.mins) : QString());
        w.setLengthSecs(c.secs ? QString::fromLatin1(c.secs) : QString());
        EXPECT_EQ(s(w.secs()), c.expected) << (c.mins ? c.mins : "nil") << ":" << (c.secs ? c.secs : "nil");
    }
}

// ---- Disc level ----

TEST_F(CBEditWrappersTest, DiscIDFollowsTheTOCButAFilledDiscKeepsItsStoredID)
{
    // The ID is set after the TOC, so the disc ends up with an ID that the TOC does not yield.
    CBDisc* d = disc(album());
    d->setTOC(QStringLiteral("150 18000 36000"));
    d->setHexCddbID(QStringLiteral("abcdef01")); // an ID kept from elsewhere
    d->setTAVDiscID(QStringLiteral("77"));

    // By the CDDB rule this TOC would give 0801de02: the starts at 150 and 18000 frames are 2 and
    // 240 seconds, with digit sums 2 + 6 = 8; the length is 480 - 2 = 478 seconds, hex 01de; and
    // there are 2 tracks. Finding abcdef01 in the copy shows that the fill did not recompute the
    // ID.
    auto w = wrap<CBDiscWrapper>(d);
    EXPECT_EQ(s(w->TOC()), "150 18000 36000");
    EXPECT_EQ(s(w->HexCddbID()), "abcdef01");
    EXPECT_EQ(s(w->TAVDiscID()), "77");
    w->pushChangesToMusicCollectible();
    EXPECT_EQ(s(d->HexCddbID()), "abcdef01") << "the push writes the wrapper's ID after the TOC";

    // Setting the TOC on the wrapper recomputes the ID. For the first row the starts are 2, 266
    // and 533 seconds with digit sums 2 + 14 + 11 = 27, hex 1b; the length is 800 - 2 = 798
    // seconds, hex 031e; and there are 3 tracks, as the last number is the lead-out. An empty TOC,
    // or one with a single number, describes no track and gives eight zeros.
    const struct { const char *toc, *id; } tocs[] = {
        {"150 20000 40000 60000", "1b031e03"}, {"", "00000000"}, {"150", "00000000"}};
    for (const auto& c : tocs) {
        w->setValueForKey(QString::fromLatin1(c.toc), QStringLiteral("TOC"));
        EXPECT_EQ(s(w->HexCddbID()), c.id) << c.toc;
        w->pushChangesToMusicCollectible();
        EXPECT_EQ(s(d->TOC()), c.toc);
        EXPECT_EQ(s(d->HexCddbID()), c.id) << c.toc;
    }
}

// A disc or track wrapper filled from another level copies the common values and no more: no
// level values, empty lists, no relations, and its push writes the common values only.
TEST_F(CBEditWrappersTest, WrapperOfTheWrongLevel)
{
    // The header gets a track and its disc a TOC, so that the empty lists and the null TOC checked
    // below come from the wrong level and not from a bare tree.
    CBDisc* d = disc(album());
    CBHeader* h = header(d);
    h->setTitle(QStringLiteral("Header"));
    track(h, QStringLiteral("Under it"));
    d->setTOC(QStringLiteral("150 18000 36000"));

    CBDiscWrapper onHeader;
    // False means that the level does not fit, not that the fill was refused: the wrapper still
    // holds the header and its common values, which is why the title can be pushed later.
    EXPECT_FALSE(onHeader.setFromMusicCollectible(h));
    EXPECT_EQ(onHeader.MusicCollectible(), h);
    EXPECT_EQ(s(onHeader.Title()), "Header");
    EXPECT_TRUE(onHeader.TOC().isNull());
    EXPECT_TRUE(onHeader.TrackWrappers().isEmpty());
    EXPECT_TRUE(onHeader.HeaderWrappers().isEmpty());
    EXPECT_TRUE(onHeader.Tracks().isEmpty());
    onHeader.addArtistsObject(artist(nullptr, QStringLiteral("Nobody")));
    EXPECT_TRUE(h->Artists().isEmpty());
    onHeader.setTitle(QStringLiteral("Renamed"));
    // The copy takes the TOC, but the push has no disc to write it to. The disc above the header
    // must keep its own TOC, so the push may not climb to the parent either.
    onHeader.setTOC(QStringLiteral("150 20000 40000 60000"));
    onHeader.pushChangesToMusicCollectible();
    EXPECT_EQ(s(h->Title()), "Renamed");
    EXPECT_EQ(s(d->TOC()), "150 18000 36000");

    CBTrackWrapper onDisc;
    EXPECT_FALSE(onDisc.setFromMusicCollectible(d));
    EXPECT_TRUE(onDisc.SubTrackWrappers().isEmpty());

    // A header wrapper that wraps a disc passes no structural change through.
    CBHeaderWrapper headerOnDisc;
    headerOnDisc.setFromMusicCollectible(d);
    // The parent type is spelled out because it cannot be deduced from nullptr.
    CBTrack* loose = track<CBDisc>(nullptr, QStringLiteral("Loose"));
    headerOnDisc.addTracksObject(loose);
    EXPECT_FALSE(d->Tracks().contains(loose));
    EXPECT_EQ(loose->Disc(), nullptr);
}

// Relation changes through a wrapper reach the stored object at once and touch no child list.
TEST_F(CBEditWrappersTest, RelationsPassStraightThrough)
{
    CBDisc* d = disc(album());
    CBTrack* t = track(d, QStringLiteral("T"));
    auto dw = wrap<CBDiscWrapper>(d);
    auto tw = wrap<CBTrackWrapper>(t);
    CBArtist* ann = artist(nullptr, QStringLiteral("Ann"));
    tw->addArtistsObject(ann);
    EXPECT_EQ(t->Artists(), QList<CBArtist*>{ann});
    EXPECT_EQ(tw->Artists(), QList<CBArtist*>{ann});
    // The inner QVariant makes the whole artist list one argument; the outer list is the argument
    // list of the selector.
    tw->performSelector(QStringLiteral("removeArtists:"), QVariantList{QVariant(CBVariantList(tw->Artists()))});
    EXPECT_TRUE(t->Artists().isEmpty());

    // Asking for the list here also builds it. Built after the new track was added, it would
    // already contain that track, and the count below would be 2.
    EXPECT_EQ(dw->TrackWrappers().size(), 1);
    CBTrack* added = track<CBDisc>(nullptr, QStringLiteral("Added"));
    dw->addTracksObject(added);
    EXPECT_TRUE(d->Tracks().contains(added));
    EXPECT_EQ(dw->TrackWrappers().size(), 1) << "the screen appends its own wrapper";
}

// ---- User fields ----

// The forms a wrapper carries: a pick list by name, a check list by sorted names, an unset check
// box as "0", an unset date as "00-00-0000"; an empty text is not carried and the push removes
// it. Pushing the unchanged copies leaves every stored value as it was.
TEST_F(CBEditWrappersTest, UserFieldFormsAndTheirWayBack)
{
    // "Live;Bootleg" is given unsorted so that the sorted form can be seen. The three unset values
    // are stored objects without content, which is a different case from having no value at all.
    CBTrack* t = track(disc(album()), QStringLiteral("T"));
    t->addUserDefinedValueFromString(QStringLiteral("Shelf B"), shelf);
    t->addUserDefinedValueFromString(QStringLiteral("Live;Bootleg"), tags);
    for (const Field* unset : {static_cast<const Field*>(bought), static_cast<const Field*>(signedField),
                               static_cast<const Field*>(mood)}) {
        auto value = newValue(unset);
        t->addUserDefinedValueToValues(value.release());
    }
    // Keeps the pick list's raw stored text. The wrapper carries the name "Shelf B", so the push
    // has to turn the name back into this same stored form.
    const QString shelfStored = t->getUserDefinedValueForField(shelf)->strValue();

    auto w = wrap<CBTrackWrapper>(t);
    const struct { const Field* field; const char* carried; } forms[] = {
        {shelf, "Shelf B"}, {tags, "Bootleg;Live"}, {bought, "00-00-0000"}, {signedField, "0"}, {mood, nullptr}};
    for (const auto& f : forms) {
        const QString carried = w->getUserDefinedValueForMetaKey(f.field->MetaKey());
        if (f.carried)
            EXPECT_EQ(s(carried), f.carried) << s(f.field->FieldName());
        else
            EXPECT_TRUE(carried.isNull()) << s(f.field->FieldName());
    }

    w->pushChangesToMusicCollectible();
    EXPECT_EQ(s(t->getUserDefinedValueForField(shelf)->strValue()), s(shelfStored));
    EXPECT_EQ(s(t->getUserDefinedValueForField(tags)->stringValue()), "Bootleg;Live");
    EXPECT_EQ(s(udf(t, signedField)), "0");
    EXPECT_EQ(udf(t, mood), QStringLiteral("<none>")) << "the empty text is removed";

    // These operations change the copies and nothing else; the push then adds mood, which the push
    // before had removed, replaces the unset date, extends the check list and deletes the shelf
    // value.
    w->addUserDefinedValue({{mood->MetaKey(), QStringLiteral("calm")}, {bought->MetaKey(), QStringLiteral("5-3-2001")}});
    w->addCheckItems({{tags->MetaKey(), QStringLiteral("Rare")}});
    w->removeUserDefinedValuesForField(shelf->MetaKey());
    w->pushChangesToMusicCollectible();
    EXPECT_EQ(s(udf(t, mood)), "calm");
    EXPECT_EQ(s(udf(t, bought)), "5-3-2001");
    EXPECT_EQ(s(t->getUserDefinedValueForField(tags)->stringValue()), "Bootleg;Live;Rare");
    EXPECT_EQ(udf(t, shelf), QStringLiteral("<none>"));
}

// An empty text replaces an existing entry but creates none. Ticking appends what is missing, in
// the order given, and compares with case: "B;B;b" gives "B;b". Unticking takes out each repeat,
// so "A;B;C;B" without "B" is "A;C". It leaves an empty entry when nothing remains, even where
// there was none before; the push is what removes the stored value.
TEST_F(CBEditWrappersTest, UserFieldOperationsOnTheCopies)
{
    const QString k = QStringLiteral("key");
    using Op = void (CBMusicCollectibleWrapper::*)(const Texts&);
    const auto add = &CBMusicCollectibleWrapper::addUserDefinedValue;
    const auto tick = &CBMusicCollectibleWrapper::addCheckItems;
    const auto untick = &CBMusicCollectibleWrapper::removeCheckItems;
    const struct
    {
        const char* what;
        const char* before; // nullptr: no entry
        Op op;
        const char* argument;
        const char* after; // nullptr: no entry
    } cases[] = {
        {"empty text replaces a text", "old", add, "", ""},
        {"empty text for no text", nullptr, add, "", nullptr},
        {"empty text over an empty text", "", add, "", ""},
        {"text", nullptr, add, "new", "new"},
        {"tick B and C onto A;B", "A;B", tick, "B;C", "A;B;C"},
        {"tick B and C onto nothing", nullptr, tick, "B;C", "B;C"},
        {"tick A onto the empty text", "", tick, "A", "A"},
        {"tick nothing", "A", tick, "", "A"},
        {"tick a repeat within the call", nullptr, tick, "B;B;b", "B;b"},
        {"untick B from A;B;C;B", "A;B;C;B", untick, "B", "A;C"},
        {"untick all", "A;B;C", untick, "A;B;C", ""},
        {"untick nothing", "A", untick, "", "A"},
        {"untick from nothing", nullptr, untick, "A", ""},
    };
    for (const auto& c : cases) {
        // A new wrapper for each row, so that no entry is left over from the previous one. It
        // wraps nothing, which shows that the operations work on the copies alone.
        CBSubTrackWrapper w;
        if (c.before)
            w.setUserDefinedValues({{k, QString::fromLatin1(c.before)}});
        (w.*c.op)({{k, QString::fromLatin1(c.argument)}});
        // The entry's presence is checked apart from its text, since a null and an empty QString
        // compare equal and the text alone would not separate "no entry" from "".
        if (c.after) {
            ASSERT_TRUE(w.userDefinedValues().contains(k)) << c.what;
            EXPECT_EQ(s(w.getUserDefinedValueForMetaKey(k)), c.after) << c.what;
        } else {
            EXPECT_FALSE(w.userDefinedValues().contains(k)) << c.what;
        }
    }
    // By selector, as the user-fields tab sends them.
    CBSubTrackWrapper w;
    w.performSelector(QStringLiteral("addCheckItems:"), {QVariantMap{{k, QStringLiteral("X;Y")}}});
    w.performSelector(QStringLiteral("removeCheckItems:"), {QVariantMap{{k, QStringLiteral("X")}}});
    EXPECT_EQ(s(w.getUserDefinedValueForMetaKey(k)), "Y");
}

// Pushing copies nobody changed leaves nothing to save: no value, no user-field blob, on any level.
TEST_F(CBEditWrappersTest, AnUnchangedPushChangesNothing)
{
    // The tree has a disc, a header, a track in each place and a sub-track under each track, so
    // one push of the disc passes through all four levels.
    CBDisc* d = disc(album(QStringLiteral("A")));
    d->setTOC(QStringLiteral("150 18000 36000"));
    CBHeader* h = header(d);
    for (CBTrack* t : {track(d, QStringLiteral("On disc")), track(h, QStringLiteral("Under header"))}) {
        t->setLengthFromSecs(125);
        t->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
        t->addUserDefinedValueFromString(QStringLiteral("Shelf B"), shelf);
        t->addUserDefinedValueFromString(QStringLiteral("Live;Bootleg"), tags);
        t->addUserDefinedValueFromString(QStringLiteral("5-3-2001"), bought);
        t->addUserDefinedValueFromString(QStringLiteral("1"), signedField);
        subTrack(t)->setTitle(QStringLiteral("a"));
    }
    // Saving first clears the pending changes of the set-up, so whatever updatedObjects lists
    // afterwards was touched by the fill or the push. The check list was entered as "Live;Bootleg"
    // and is carried as "Bootleg;Live"; that reordering must not count as a change.
    ASSERT_TRUE(save());
    auto w = wrap<CBDiscWrapper>(d);
    w->pushChangesToMusicCollectible();
    QStringList changed;
    for (const CBManagedObject* o : context->updatedObjects())
        changed << o->entityName();
    // The names of the changed entities go into the failure message, so a failure tells which
    // level wrote something.
    EXPECT_TRUE(changed.isEmpty()) << s(changed.join(u' '));
}

// A field deleted while the edit runs: its key is skipped at the push and the stored value stays.
TEST_F(CBEditWrappersTest, FieldDeletedDuringTheEditIsSkippedAtPush)
{
    // Two edits are pending at the push: a new text for a field that will be gone, and a removal
    // for one that remains. The second shows that the skipped key does not stop the rest of the
    // push.
    CBTrack* t = track(disc(album()), QStringLiteral("T"));
    t->addUserDefinedValueFromString(QStringLiteral("old"), mood);
    t->addUserDefinedValueFromString(QStringLiteral("kept"), bought);
    auto w = wrap<CBTrackWrapper>(t);
    w->addUserDefinedValue({{mood->MetaKey(), QStringLiteral("new")}});
    w->removeUserDefinedValuesForField(bought->MetaKey());
    // The key has to be read now, while the field still exists; afterwards it is the one way left
    // to look up the stored value.
    const QString moodKey = mood->MetaKey();

    fields().removeUserDefinedField(mood);
    context->deleteObject(mood);
    mood = nullptr;
    ASSERT_FALSE(fields().findUserDefinedFieldByMetaKey(moodKey));

    EXPECT_NO_THROW(w->pushChangesToMusicCollectible());
    const CBUserDefinedValue* left = t->getUserDefinedValueForMetaKey(moodKey);
    ASSERT_TRUE(left);
    EXPECT_EQ(s(left->strValue()), "old");
    EXPECT_EQ(udf(t, bought), QStringLiteral("<none>")) << "a field that is still there is removed as asked";
}

// A disc pushed without field F removes F on every level below; the children's own pushes write
// theirs again. A child list never asked for is built before the disc writes anything, so its
// children keep their values either way.
TEST_F(CBEditWrappersTest, PushKeepsTheChildrensUserFieldsWhetherOrNotTheirListsWereBuilt)
{
    // The two rounds differ in whether the child lists exist before the push, and both must give
    // the same result.
    for (const bool builtBefore : {true, false}) {
        CBDisc* d = disc(album());
        CBHeader* h = header(d);
        CBTrack* onDisc = track(d, QStringLiteral("On disc"));
        CBTrack* underHeader = track(h, QStringLiteral("Under header"));
        CBSubTrack* sub = subTrack(underHeader);
        // Gives each level a value of the same field: the tracks get their titles, the untitled
        // levels get "level". The checks below can then tell whether a child got its own text
        // back.
        for (CBMusicCollectible* level : std::initializer_list<CBMusicCollectible*>{d, h, onDisc, underHeader, sub})
            level->addUserDefinedValueFromString(level->Title().isEmpty() ? QStringLiteral("level") : level->Title(), mood);

        auto w = wrap<CBDiscWrapper>(d);
        if (builtBefore) {
            // The getters are called for their effect of building the lists; the results are not
            // needed.
            for (CBHeaderWrapper* hw : w->HeaderWrappers())
                for (CBTrackWrapper* tw : hw->TrackWrappers())
                    tw->SubTrackWrappers();
            for (CBTrackWrapper* tw : w->TrackWrappers())
                tw->SubTrackWrappers();
        }
        w->removeUserDefinedValuesForField(mood->MetaKey());
        // The order inside the push matters. Removing the field from the disc also removes it from
        // the levels below, so a child list built after that would copy no value and the child
        // would have nothing to write back.
        w->pushChangesToMusicCollectible();

        const char* when = builtBefore ? "lists built before" : "lists never built";
        EXPECT_EQ(udf(d, mood), QStringLiteral("<none>")) << when;
        EXPECT_EQ(s(udf(h, mood)), "level") << when;
        EXPECT_EQ(s(udf(onDisc, mood)), "On disc") << when;
        EXPECT_EQ(s(udf(underHeader, mood)), "Under header") << when;
        EXPECT_EQ(s(udf(sub, mood)), "level") << when;
        // The push built every list of the tree.
        ASSERT_EQ(w->HeaderWrappers().size(), 1);
        ASSERT_EQ(w->HeaderWrappers().first()->TrackWrappers().size(), 1);
        EXPECT_EQ(w->HeaderWrappers().first()->TrackWrappers().first()->SubTrackWrappers().size(), 1);
    }
}

// ---- Tree ----

// Lists mirror the stored children and carry back links; each is built once.
TEST_F(CBEditWrappersTest, ChildListsMirrorTheStoredTree)
{
    // Three tracks under the header and four on the disc: the different numbers would show a
    // header's track in the disc's list or the other way round.
    CBDisc* d = disc(album());
    CBHeader* h1 = header(d, 1);
    header(d, 2);
    for (int i = 0; i < 3; ++i)
        track(h1, QStringLiteral("H%1").arg(i));
    for (int i = 0; i < 4; ++i)
        track(d, QStringLiteral("D%1").arg(i));

    auto w = wrap<CBDiscWrapper>(d);
    EXPECT_EQ(w->HeaderWrappers().size(), 2);
    EXPECT_EQ(w->TrackWrappers().size(), 4);
    // Comparing addresses proves that the getter returns its one list by reference and does not
    // build another on the second call.
    EXPECT_EQ(&w->TrackWrappers(), &w->TrackWrappers());
    for (CBTrackWrapper* tw : w->TrackWrappers()) {
        EXPECT_EQ(tw->discWrapper(), w.get());
        EXPECT_EQ(tw->headerWrapper(), nullptr);
    }
    CBHeaderWrapper* hw = wrapperOf(w->HeaderWrappers(), h1);
    ASSERT_TRUE(hw);
    EXPECT_EQ(hw->discWrapper(), w.get());
    EXPECT_EQ(hw->TrackWrappers().size(), 3);
    for (CBTrackWrapper* tw : hw->TrackWrappers()) {
        EXPECT_EQ(tw->headerWrapper(), hw);
        EXPECT_EQ(tw->discWrapper(), nullptr);
    }
    // A built list does not read the stored children again.
    track(d, QStringLiteral("Later"));
    EXPECT_EQ(w->TrackWrappers().size(), 4);
    EXPECT_EQ(w->valueForKey(QStringLiteral("TrackWrappers")).toList().size(), 4);
}

// A disc counts its own tracks and those of its headers: 2 + 2 * 3 + 0 = 8. A track counts as one,
// and a sub-track has no count and raises an exception instead.
TEST_F(CBEditWrappersTest, TrackCountsAndPlayability)
{
    CBDisc* d = disc(album());
    track(d, QStringLiteral("1"));
    CBTrack* second = track(d, QStringLiteral("2"));
    for (int h = 0; h < 2; ++h) {
        CBHeader* hd = header(d, h + 2);
        for (int i = 0; i < 3; ++i)
            track(hd, QStringLiteral("h%1").arg(i));
    }
    CBHeader* empty = header(d, 9);
    auto w = wrap<CBDiscWrapper>(d);
    EXPECT_EQ(s(w->tracksCount()), "8") << "the empty header adds none";
    EXPECT_EQ(s(wrapperOf(w->HeaderWrappers(), empty)->tracksCount()), "0");
    EXPECT_EQ(s(w->TrackWrappers().first()->tracksCount()), "1");
    EXPECT_EQ(s(w->valueForKey(QStringLiteral("tracksCount")).toString()), "8");
    EXPECT_FALSE(w->isPlayableFromTop());

    CBSubTrackWrapper sub;
    try {
        sub.tracksCount();
        ADD_FAILURE() << "a sub-track answers no track count";
    } catch (const CBException& e) {
        EXPECT_EQ(s(e.name()), "AbstractMethod");
    }

    // A file under a header makes the disc playable; the stored path counts, not the copy.
    CBTrack* underHeader = nullptr;
    // Ends with the first track of the last header that has tracks. Which header it is does not
    // matter, as long as the track is not directly on the disc.
    for (CBHeader* hd : d->Headers())
        if (!hd->Tracks().isEmpty())
            underHeader = hd->Tracks().first();
    ASSERT_TRUE(underHeader);
    underHeader->setMusicFile(QStringLiteral("/music/h.flac"));
    EXPECT_TRUE(w->isPlayableFromTop());
    // Cleared again so that the checks that follow depend on the second track alone.
    underHeader->setMusicFile(QString());
    second->setMusicFile(QStringLiteral("/music/2.flac"));
    CBTrackWrapper* secondWrapper = wrapperOf(w->TrackWrappers(), second);
    // The wrapper was filled before the track had a file, so it is filled again to copy the path.
    // Then the copy is cleared: the stored path keeps the track playable until the push writes the
    // absence through.
    secondWrapper->setFromMusicCollectible(second);
    secondWrapper->setMusicFile(QString());
    EXPECT_TRUE(secondWrapper->isPlayableFromTop()) << "until the push";
    EXPECT_TRUE(w->isPlayableFromTop());
    secondWrapper->pushChangesToMusicCollectible();
    EXPECT_FALSE(secondWrapper->isPlayableFromTop());
    EXPECT_FALSE(sub.isPlayableFromTop());
}

// Moves change the stored tree and the wrapper tree together, so these tests check both sides.
// SetUp fills just the two disc wrappers; a test calls buildAll when it needs the child lists, and
// leaves it out to see what a move does to a list that was not built.
class CBWrapperMoveTest : public CBEditWrappersTest
{
protected:
    // Two discs: D1 with header H1 (three tracks) and one track of its own, D2 with header H2
    // (one track) and two tracks of its own; every list built, as the outline does.
    void SetUp() override
    {
        CBEditWrappersTest::SetUp();
        CBAlbum* a = album();
        d1 = disc(a, 1);
        d2 = disc(a, 2);
        h1 = header(d1, 1);
        for (int i = 0; i < 3; ++i)
            h1Tracks.append(track(h1, QStringLiteral("H1-%1").arg(i)));
        d1Track = track(d1, QStringLiteral("D1"));
        h2 = header(d2, 1);
        track(h2, QStringLiteral("H2-0"));
        d2Tracks = {track(d2, QStringLiteral("D2-0")), track(d2, QStringLiteral("D2-1"))};
        subA = subTrack(d1Track);
        w1 = wrap<CBDiscWrapper>(d1);
        w2 = wrap<CBDiscWrapper>(d2);
    }

    // Calls the getters because the first call builds a list. The sub-track lists of the tracks
    // under a header are left unbuilt.
    void buildAll()
    {
        for (CBDiscWrapper* w : {w1.get(), w2.get()}) {
            for (CBHeaderWrapper* h : w->HeaderWrappers())
                h->TrackWrappers();
            for (CBTrackWrapper* t : w->TrackWrappers())
                t->SubTrackWrappers();
        }
    }

    // Builds the disc's header list if that has not happened yet, but not the header's track list.
    // Tests with unbuilt lists depend on this difference.
    CBHeaderWrapper* hw(CBDiscWrapper* w, CBHeader* h) { return wrapperOf(w->HeaderWrappers(), h); }

    CBDisc *d1 = nullptr, *d2 = nullptr;
    CBHeader *h1 = nullptr, *h2 = nullptr;
    QList<CBTrack*> h1Tracks, d2Tracks;
    CBTrack* d1Track = nullptr;
    CBSubTrack* subA = nullptr;
    // These two own the wrapper trees. The raw wrapper pointers in the tests stay valid because a
    // move hands the same wrapper from one list to the other instead of making a new one.
    std::unique_ptr<CBDiscWrapper> w1, w2;
};

// A track has one parent at a time: on a disc its header is null, under a header its stored disc
// is null, and the wrapper's back links follow the same rule. The counts go from 4 and 3 to 3 and
// 4.
TEST_F(CBWrapperMoveTest, TrackFromUnderAHeaderOntoAnotherDisc)
{
    buildAll();
    CBHeaderWrapper* h1w = hw(w1.get(), h1);
    CBTrackWrapper* moved = h1w->TrackWrappers().first();
    CBTrack* stored = dynamic_cast<CBTrack*>(moved->MusicCollectible());
    w2->addTrackWrappers({moved});

    EXPECT_EQ(stored->Header(), nullptr);
    EXPECT_EQ(stored->storedDisc(), d2);
    EXPECT_FALSE(h1->Tracks().contains(stored));
    EXPECT_FALSE(h1w->TrackWrappers().contains(moved));
    EXPECT_EQ(w2->TrackWrappers().last(), moved);
    EXPECT_EQ(moved->discWrapper(), w2.get());
    EXPECT_EQ(moved->headerWrapper(), nullptr);
    EXPECT_EQ(s(w1->tracksCount()), "3");
    EXPECT_EQ(s(w2->tracksCount()), "4");
}

// The opposite direction: the stored disc link must be cleared as the header is set, or the track
// would belong to both.
TEST_F(CBWrapperMoveTest, TrackFromADiscUnderAHeader)
{
    buildAll();
    CBTrackWrapper* moved = wrapperOf(w1->TrackWrappers(), d1Track);
    CBHeaderWrapper* h2w = hw(w2.get(), h2);
    h2w->addTrackWrappers({moved});
    EXPECT_EQ(d1Track->storedDisc(), nullptr);
    EXPECT_EQ(d1Track->Header(), h2);
    EXPECT_TRUE(w1->TrackWrappers().isEmpty());
    EXPECT_EQ(h2w->TrackWrappers().last(), moved);
    EXPECT_EQ(moved->headerWrapper(), h2w);
    EXPECT_EQ(moved->discWrapper(), nullptr);
    // It took its sub-track along.
    ASSERT_EQ(moved->SubTrackWrappers().size(), 1);
    EXPECT_EQ(subA->Track(), d1Track);
}

// The header moves with its subtree. Its three tracks stay in its own list and need no move of
// their own, so the counts become 3 + 3 = 6 and 4 - 3 = 1.
TEST_F(CBWrapperMoveTest, HeaderWithItsTracksOntoAnotherDisc)
{
    buildAll();
    CBHeaderWrapper* h1w = hw(w1.get(), h1);
    w2->addHeaderWrappers({h1w});
    EXPECT_EQ(h1->Disc(), d2);
    EXPECT_FALSE(d1->Headers().contains(h1));
    EXPECT_EQ(h1w->discWrapper(), w2.get());
    EXPECT_EQ(h1w->TrackWrappers().size(), 3);
    EXPECT_EQ(s(w2->tracksCount()), "6");
    EXPECT_EQ(s(w1->tracksCount()), "1");
}

TEST_F(CBWrapperMoveTest, SubTrackOntoAnotherTrackAndBackToTheEnd)
{
    buildAll();
    CBTrackWrapper* from = wrapperOf(w1->TrackWrappers(), d1Track);
    CBTrackWrapper* to = wrapperOf(w2->TrackWrappers(), d2Tracks.first());
    // Stored after buildAll, so the target's list, built empty, does not contain it; its wrapper
    // has to be appended by hand.
    CBSubTrack* other = subTrack(d2Tracks.first());
    to->appendSubTrackWrapper(wrap<CBSubTrackWrapper>(other));
    CBSubTrackWrapper* moved = from->SubTrackWrappers().first();
    to->addSubTrackWrappers({moved});
    EXPECT_EQ(subA->Track(), d2Tracks.first());
    EXPECT_TRUE(from->SubTrackWrappers().isEmpty());
    EXPECT_EQ(moved->trackWrapper(), to);
    EXPECT_EQ(to->SubTrackWrappers().size(), 2);

    // Onto the parent it has: it goes to the end of the list.
    to->addSubTrackWrappers({to->SubTrackWrappers().last()});
    ASSERT_EQ(to->SubTrackWrappers().size(), 2);
    EXPECT_EQ(to->SubTrackWrappers().last(), moved);
    // The list was "other, moved". Adding the first entry again takes it out and puts it at the
    // end, which gives "moved, other" with no duplicate.
    to->addSubTrackWrappers({to->SubTrackWrappers().first()});
    EXPECT_EQ(to->SubTrackWrappers().last()->MusicCollectible(), other);
}

// Moves onto the wrong level or with nothing to move change nothing, stored or wrapped.
TEST_F(CBWrapperMoveTest, MovesThatChangeNothing)
{
    buildAll();
    CBHeaderWrapper headerOnDisc;
    headerOnDisc.setFromMusicCollectible(d2);
    CBTrackWrapper* t = wrapperOf(w1->TrackWrappers(), d1Track);
    headerOnDisc.addTrackWrappers({t});
    EXPECT_EQ(d1Track->storedDisc(), d1);
    EXPECT_EQ(t->discWrapper(), w1.get());
    EXPECT_TRUE(w1->TrackWrappers().contains(t));

    // The size is taken first because an empty move must leave the list as it was, without an
    // error.
    const qsizetype before = w2->TrackWrappers().size();
    w2->addTrackWrappers({});
    w2->addHeaderWrappers({});
    EXPECT_EQ(w2->TrackWrappers().size(), before);
}

// A move onto a disc whose lists were never asked for: the list is built from the stored
// children before the move, so the moved track appears once, at the end.
TEST_F(CBWrapperMoveTest, MoveOntoAListNeverBuilt)
{
    // Just the source side is built here. Nothing may ask for the track list of w2 before the
    // move, or the test would no longer cover an unbuilt list.
    w1->HeaderWrappers();
    CBHeaderWrapper* h1w = hw(w1.get(), h1);
    CBTrackWrapper* moved = h1w->TrackWrappers().at(1);
    w2->addTrackWrappers({moved});
    const QList<CBTrackWrapper*>& list = w2->TrackWrappers();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.last(), moved);
    // Collects the stored objects behind the wrappers: two wrappers of the same track would have
    // different addresses, so a duplicate can be seen only by what they wrap.
    QList<const CBMusicCollectible*> wrapped;
    for (const CBTrackWrapper* t : list)
        wrapped.append(t->MusicCollectible());
    EXPECT_EQ(wrapped.count(moved->MusicCollectible()), 1);
    EXPECT_TRUE(wrapped.contains(d2Tracks[0]) && wrapped.contains(d2Tracks[1]));

    // A wrapper of a stored child already there stands once, as the moved one.
    auto stray = wrap<CBTrackWrapper>(d2Tracks[0]);
    CBTrackWrapper* strayPointer = stray.get();
    w2->addTrackWrappers({stray.release()}); // a wrapper without a parent is the list's now
    ASSERT_EQ(w2->TrackWrappers().size(), 3);
    EXPECT_EQ(w2->TrackWrappers().last(), strayPointer);
    EXPECT_EQ(strayPointer->discWrapper(), w2.get());
}

// The screen adds a stored track first and then its wrapper; a list not yet built at that point
// holds the new track once, as the appended wrapper.
TEST_F(CBWrapperMoveTest, AddingToAListNeverBuilt)
{
    CBHeaderWrapper* h2w = hw(w2.get(), h2);
    CBTrack* added = track(h2, QStringLiteral("Added"));
    auto fresh = wrap<CBTrackWrapper>(added);
    CBTrackWrapper* freshPointer = fresh.get();
    // At this point the stored header already has both tracks, so building the list yields a
    // wrapper for "Added" too. The appended wrapper takes its place, leaving H2-0 and the new one.
    h2w->appendTrackWrapper(std::move(fresh));
    const QList<CBTrackWrapper*>& list = h2w->TrackWrappers();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.last(), freshPointer);
    EXPECT_EQ(freshPointer->headerWrapper(), h2w);
    EXPECT_NE(list.first()->MusicCollectible(), added);

    // Taking a wrapper out hands ownership back to the caller and clears its back link. The raw
    // pointer stays valid below because this variable keeps the wrapper alive; asking for it again
    // gives null, since it is no longer in the list.
    std::unique_ptr<CBTrackWrapper> removed = h2w->takeTrackWrapper(freshPointer);
    EXPECT_EQ(removed.get(), freshPointer);
    EXPECT_EQ(removed->headerWrapper(), nullptr);
    EXPECT_EQ(h2w->TrackWrappers().size(), 1);
    EXPECT_FALSE(h2w->takeTrackWrapper(freshPointer)) << "no longer in the list";
}

// Pushes and moves land in the open undo group: one undo takes them all back.
TEST_F(CBWrapperMoveTest, UndoTakesBackPushesAndMoves)
{
    // Saved, and the undo manager attached afterwards, so that the undo covers the edit and not
    // the creation of the tree.
    ASSERT_TRUE(save());
    CBUndoManager undo;
    // Without automatic grouping by event, the explicit begin and end below decide what one undo
    // takes back.
    undo.setGroupsByEvent(false);
    context->setUndoManager(&undo);
    buildAll();
    undo.beginUndoGrouping();
    CBTrackWrapper* moved = wrapperOf(w1->TrackWrappers(), d1Track);
    // Changes the copy only. The new title reaches the stored track through the push of w2, which
    // includes this wrapper because it was moved there first.
    moved->setTitle(QStringLiteral("Renamed"));
    w2->addTrackWrappers({moved});
    w2->pushChangesToMusicCollectible();
    undo.endUndoGrouping();
    EXPECT_EQ(s(d1Track->Title()), "Renamed");
    context->undo();
    EXPECT_EQ(s(d1Track->Title()), "D1");
    EXPECT_EQ(d1Track->storedDisc(), d1);
    EXPECT_TRUE(d1->Tracks().contains(d1Track));
    // The undo manager is local to this test, so the context must let go of it before it is
    // destroyed.
    context->setUndoManager(nullptr);
}

} // namespace
