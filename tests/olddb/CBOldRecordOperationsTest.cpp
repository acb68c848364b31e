// The display and editing operations of the previous generation's records, on records made in
// memory: partial dates, sort and user names, a music item's line, a disc's track order, the
// online IDs, the loan's loaner by name, field inheritance and defaults, credits and copies.

#include "CBDebugLogCatcher.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldFieldInfo.h"
#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLookupList.h"
#include "olddb/CBOldNullValue.h"
#include "olddb/CBOldRecords.h"
#include "olddb/CBOldRelationCopy.h"
#include "platform/CBUserDefaults.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace CBOldRecordOperationsTestParts {

// Small graphs of old records are built in memory, put through one operation at a time and
// compared with literal results. The helpers make the parts: year gives a lookup value, track a
// leaf, and titled a container whose children are linked to it. Some tests assign fields directly
// to get a state as it stands, while others use setters or key paths because the notices, checks
// or lookups behind them are the subject. The default locale and the standard user defaults are
// shared by the whole process, so tests that depend on the locale's formats set it first and put
// it back.
std::shared_ptr<CBOldLookupItem> year(const QString& text)
{
    return std::make_shared<CBOldLookupItem>(0, text);
}

std::shared_ptr<CBOldTrack> track(const QString& title, uint32_t seconds = 0)
{
    auto made = std::make_shared<CBOldTrack>(0);
    made->mTitle = title;
    made->mLength = seconds;
    return made;
}

// Children go in through setMItems and not by assignment to mItems, because the setter also sets
// each child's parent. Length notices, field inheritance and volume() all need that upward link.
template<typename T>
std::shared_ptr<T> titled(const QString& title, QList<std::shared_ptr<CBOldMusicItem>> children = {})
{
    auto made = std::make_shared<T>(0);
    made->mTitle = title;
    made->setMItems(std::move(children));
    return made;
}

QStringList titles(const QList<std::shared_ptr<CBOldMusicItem>>& items)
{
    QStringList list;
    for (const auto& item : items)
        list.append(item->mTitle);
    return list;
}

// The user's formats are those of the locale; these tests read them in American English.
class AmericanLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        // QLocale() is a copy of the current default, so it has to be taken before setDefault
        // replaces it; TearDown hands the same value back.
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// One row of the date table. A month or day of 0 means that the part is not set, and a null year
// means no year record at all, which differs from a year record whose text is not a number.
struct DateCase
{
    const char* name;
    const char* year; // nullptr: no year
    uint32_t month;
    uint32_t day;
    const char* shown;
    bool valid;
};

using CBOldPartialDateDisplayTest = AmericanLocale;

// The text gets coarser as parts go missing: 1961, 3, 4 gives "3/4/61", 1999, 5, 0 gives "May
// 1999" and 1999 alone gives "1999". Display and validity are checked apart because they can
// disagree: month 13 without a day still shows "1999", yet the date is not valid.
TEST_F(CBOldPartialDateDisplayTest, DisplayStringsAndValidity)
{
    // Parts are set as a file holds them: read values are not checked.
    const DateCase cases[] = {
        {"empty", nullptr, 0, 0, "", false},
        {"exact", "1961", 3, 4, "3/4/61", true},
        {"29 February of a leap year", "2024", 2, 29, "2/29/24", true},
        {"29 February of another year", "2023", 2, 29, "[Invalid]", false},
        {"31 April", "1999", 4, 31, "[Invalid]", false},
        {"a year that is no number", "n/a", 3, 4, "[Invalid]", false},
        {"month and year", "1999", 5, 0, "May 1999", true},
        {"year alone", "1999", 0, 0, "1999", true},
        {"a stored month out of range shows the year", "1999", 13, 0, "1999", false},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBOldPartialDate date;
        // The null check keeps "no year" a missing record; converting the null pointer as well
        // would give a year record with empty text, which is another case.
        date.year = c.year ? year(QString::fromLatin1(c.year)) : nullptr;
        date.month = c.month;
        date.day = c.day;
        EXPECT_EQ(date.displayString(), QString::fromLatin1(c.shown));
        EXPECT_EQ(date.isValid(), c.valid);
    }
}

// validateMonth answers a message, or an empty string when the month is accepted. The range is
// checked before the year, so 13 without a year complains about the range while 5 asks for the
// year. Month 0 passes without a year because it sets nothing.
TEST(CBOldPartialDateTest, MonthValidationAndCopy)
{
    CBOldPartialDate date;
    EXPECT_EQ(date.validateMonth(13), QStringLiteral("Month must be in range 1 to 12"));
    EXPECT_EQ(date.validateMonth(5), QStringLiteral("Please set the year first"));
    EXPECT_EQ(date.validateMonth(0), QString());
    date.setYear(year(QStringLiteral("2001")));
    EXPECT_EQ(date.validateMonth(12), QString());
    EXPECT_EQ(date.validateMonth(13), QStringLiteral("Month must be in range 1 to 12"));

    date.setMonth(2);
    date.setDay(28);
    // A complete date becomes midnight in local time, here 28 February 2001 at 00:00.
    const QDateTime full = date.fullDate();
    EXPECT_EQ(full.date(), QDate(2001, 2, 28));
    EXPECT_EQ(full.time(), QTime(0, 0));
    EXPECT_EQ(full.timeSpec(), Qt::LocalTime);

    // The copy is a new date object that still points to the same year record; the pointer
    // comparison below would fail if the year were duplicated too.
    const std::shared_ptr<CBOldPartialDate> copy = date.copy();
    EXPECT_NE(copy.get(), &date);
    EXPECT_EQ(copy->year, date.year);
    EXPECT_EQ(copy->month, 2u);
    EXPECT_EQ(copy->day, 28u);
}

TEST(CBOldLookupItemTest, UserNamesFollowShowSortNames)
{
    auto person = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Anna Smith"));
    person->setName(QStringLiteral("Smith"));
    person->setFirstName(QStringLiteral("Anna"));
    auto band = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("The Beatles"));
    band->setName(QStringLiteral("Beatles"));
    band->setThe(QStringLiteral("The"));
    auto plain = std::make_shared<CBOldLookupItem>(0, QStringLiteral("1999"));

    // The two calls are stored as functions because the "no value" row has no record to call: it
    // goes through the static CBOldNullValue::userNameOf and a null value, yet shares the loop
    // with the real records.
    struct NameCase
    {
        const char* name;
        std::function<QString()> userName;
        std::function<CBOldValue(const QString&)> keyPath;
        const char* off;
        const char* on;
        const char* sortName;
    };
    // The inner lambda captures the shared pointer by value, so the record stays alive as long as
    // the stored function does.
    const auto keyPathOf = [](std::shared_ptr<CBOldLookupItem> value) {
        return [value](const QString& path) { return CBOldKeyValue::valueForKeyPath(CBOldValue::record(value), path); };
    };
    const NameCase cases[] = {
        {"person", [&] { return person->userName(); }, keyPathOf(person), "Anna Smith", "Smith, Anna", "Smith, Anna"},
        {"band", [&] { return band->userName(); }, keyPathOf(band), "The Beatles", "Beatles, The", "Beatles, The"},
        {"plain value", [&] { return plain->userName(); }, keyPathOf(plain), "1999", "1999", "1999"},
        {"no value", [] { return CBOldNullValue::userNameOf(nullptr); },
         [](const QString& path) { return CBOldKeyValue::valueForKeyPath(CBOldValue::null(), path); }, "[none]",
         "[none]", ""},
    };
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setObject(false, QStringLiteral("showSortNames"));
        EXPECT_EQ(c.userName(), QString::fromLatin1(c.off));
        defaults.setObject(true, QStringLiteral("showSortNames"));
        EXPECT_EQ(c.userName(), QString::fromLatin1(c.on));
        // Read while showSortNames is on, and still expected in the "off" form: the displayName
        // key ignores the setting, and userName follows it. For the person, userName is now
        // "Smith, Anna" while displayName remains "Anna Smith".
        EXPECT_EQ(c.keyPath(QStringLiteral("displayName")).toText(), QString::fromLatin1(c.off));
        EXPECT_EQ(c.keyPath(QStringLiteral("sortName")).toText(), QString::fromLatin1(c.sortName));
    }
    // A null value answers displayName with "[none]" and sortName with an empty text, but another
    // key such as name gives nil.
    EXPECT_TRUE(CBOldKeyValue::valueForKeyPath(CBOldValue::null(), QStringLiteral("name")).isNil());
    EXPECT_EQ(CBOldNullValue::displayName(), QStringLiteral("[none]"));
    EXPECT_EQ(CBOldNullValue::sortName(), QString());
}

// The observer reads sortName as it is called, so the list shows that each change is stored before
// the notice goes out. With no name the display name serves, then "Smith" takes over, "Dr." is
// appended, and the first name "Anna" replaces "Dr." after the comma.
TEST(CBOldLookupItemTest, SortNameObserversHearOfEveryPart)
{
    auto person = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Anna Smith"));
    QStringList heard;
    const int token = person->sortNameObservers().add([&] { heard.append(person->sortName()); });
    person->setDisplayName(QStringLiteral("A. Smith"));
    person->setName(QStringLiteral("Smith"));
    person->setThe(QStringLiteral("Dr."));
    person->setFirstName(QStringLiteral("Anna"));
    // A change through the key must notify just like setName does; it supplies the fifth entry,
    // "Smyth, Anna".
    person->setValueForKey(CBOldValue::text(QStringLiteral("Smyth")), QStringLiteral("name"));
    // The token returned by add identifies the observer to remove. The later setName must leave
    // the list at five entries.
    person->sortNameObservers().remove(token);
    person->setName(QStringLiteral("Unheard"));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("A. Smith"), QStringLiteral("Smith"), QStringLiteral("Smith, Dr."),
                                  QStringLiteral("Smith, Anna"), QStringLiteral("Smyth, Anna")}));
}

// Lengths show as minutes and seconds: 337 is 5 times 60 plus 37, hence 05:37. A disc adds up its
// tracks, so 61 and 62 make 123 seconds, or 02:03. Artists stand between title and length, joined
// by " ; ".
TEST(CBOldMusicItemTest, DisplayNameWithAndWithoutArtists)
{
    auto song = track(QStringLiteral("Blue in Green"), 337);
    EXPECT_EQ(song->displayName(), QStringLiteral("Blue in Green (05:37)"));
    song->mArtists = {std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Miles Davis")),
                      std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Bill Evans"))};
    EXPECT_EQ(song->displayName(), QStringLiteral("Blue in Green - Miles Davis ; Bill Evans (05:37)"));

    auto disc = titled<CBOldDisc>(QStringLiteral("Disc 1"), {track(QStringLiteral("a"), 61), track(QStringLiteral("b"), 62)});
    EXPECT_EQ(disc->displayName(), QStringLiteral("Disc 1 (02:03)"));
    // An album answers no line of its own.
    EXPECT_EQ(titled<CBOldAlbum>(QStringLiteral("Kind of Blue"), {disc})->displayName(), QString());
}

// Changes travel up from track to disc to album, and each level hears of each change once. Raising
// the track from 60 to 90 gives 90 at both levels; the new child list with a second track of 30
// gives 120. Each observer reads the length when called, so a total updated after the notice would
// show up as an old number.
TEST(CBOldMusicItemTest, LengthObserversHearOfChangesBelow)
{
    auto first = track(QStringLiteral("a"), 60);
    auto disc = titled<CBOldDisc>(QStringLiteral("Disc 1"), {first});
    auto album = titled<CBOldAlbum>(QStringLiteral("Album"), {disc});
    QList<qint64> albumHeard;
    QList<qint64> discHeard;
    album->lengthObservers().add([&] { albumHeard.append(album->length()); });
    disc->lengthObservers().add([&] { discHeard.append(disc->length()); });

    first->setLength(90);
    disc->setMItems({first, track(QStringLiteral("b"), 30)});
    EXPECT_EQ(discHeard, (QList<qint64>{90, 120}));
    EXPECT_EQ(albumHeard, (QList<qint64>{90, 120}));
}

// Songwriters and producers are picked out of mCredits by their role, while musicians come from
// the separate mMusicians list. A role without a credit, here the engineers, gives an empty list.
TEST(CBOldMusicItemTest, CreditsByRoleAndTitleOrder)
{
    auto writer = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Writer"));
    auto producer = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Producer"));
    auto player = std::make_shared<CBOldMusicianLookupItem>(0, QStringLiteral("Player"));
    auto song = track(QStringLiteral("Track 10"));
    song->mCredits = {std::make_shared<CBOldCreditItem>(CBOldCreditItem::Songwriter, writer),
                      std::make_shared<CBOldCreditItem>(CBOldCreditItem::Producer, producer)};
    song->mMusicians = {std::make_shared<CBOldCreditItemMusician>(player, nullptr)};
    EXPECT_EQ(song->songwriters(), (QList<std::shared_ptr<CBOldLookupItem>>{writer}));
    EXPECT_EQ(song->producers(), (QList<std::shared_ptr<CBOldLookupItem>>{producer}));
    EXPECT_EQ(song->musicians(), (QList<std::shared_ptr<CBOldLookupItem>>{player}));
    EXPECT_TRUE(song->engineers().isEmpty());
    EXPECT_EQ(CBOldCollectible::roleFromString(QStringLiteral("Producer")), 0u);
    EXPECT_EQ(CBOldCollectible::creditItems(song->mCredits, CBOldCreditItem::Producer).size(), 1);

    // Numbers by value, case ignored, in the user's locale and in the C locale.
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Plain text order would put "track 9" after "Track 10", since the character 9 is greater
        // than 1; comparing by value puts 9 before 10.
        EXPECT_LT(track(QStringLiteral("track 9"))->compareTo(*song, QStringLiteral("title")), 0);
        EXPECT_GT(track(QStringLiteral("Track 11"))->compareTo(*song, QStringLiteral("title")), 0);
        EXPECT_EQ(track(QStringLiteral("TRACK 10"))->compareTo(*song, QStringLiteral("title")), 0);
    }
    // This test has no fixture to restore the locale, so it does so itself. The loop uses EXPECT
    // and not ASSERT, because a fatal failure would return before this line and leave the changed
    // default to later tests.
    QLocale::setDefault(saved);
    // Other fields go through their descriptor, which has no value text: all equal.
    EXPECT_EQ(track(QStringLiteral("a"))->compareTo(*song, QStringLiteral("notes")), 0);

    // An unrated item stores -1 but still shows 50. Marking it as rated again stores that 50,
    // after which visibleRating returns whatever is set, such as 7.
    song->setIsRated(false);
    EXPECT_EQ(song->mRating, -1);
    EXPECT_EQ(song->visibleRating(), 50);
    song->setIsRated(true);
    EXPECT_EQ(song->mRating, 50);
    song->setVisibleRating(7);
    EXPECT_EQ(song->visibleRating(), 7);
}

// Discs are taken in order, but the children of each disc from last to first. A header met on the
// way contributes its own tracks in their normal order, so Disc 1 with t1, the header and t2
// yields t2, h1, h2, t1, and Disc 2 follows with t4, t3.
TEST(CBOldAlbumTest, TracksRunDiscByDiscFromTheLastChild)
{
    auto header = titled<CBOldHeader>(QStringLiteral("Side B"), {track(QStringLiteral("h1")), track(QStringLiteral("h2"))});
    auto first = titled<CBOldDisc>(QStringLiteral("Disc 1"), {track(QStringLiteral("t1")), header, track(QStringLiteral("t2"))});
    auto second = titled<CBOldDisc>(QStringLiteral("Disc 2"), {track(QStringLiteral("t3")), track(QStringLiteral("t4"))});
    auto album = titled<CBOldAlbum>(QStringLiteral("Album"), {first, second});

    EXPECT_EQ(titles(album->tracks()), (QStringList{QStringLiteral("t2"), QStringLiteral("h1"), QStringLiteral("h2"),
                                                    QStringLiteral("t1"), QStringLiteral("t4"), QStringLiteral("t3")}));
    // Indexes start at 0, so 1 is the second disc; an index past the end or below zero gives null
    // and does not throw.
    EXPECT_EQ(album->discAtIndex(1), second);
    EXPECT_EQ(album->discAtIndex(2), nullptr);
    EXPECT_EQ(album->discAtIndex(-1), nullptr);
    // The track lies three levels down, under header, disc and album, and volume() still climbs to
    // the album.
    EXPECT_EQ(header->mItems[0]->volume(), album.get());
    EXPECT_TRUE(header->mItems[0]->formatImageLarge().isNull());
    EXPECT_EQ(header->header(), QStringLiteral("Side B"));
    // The child list holds the general music item type, so a cast is needed to reach header(). A
    // track placed directly on a disc has no header and answers an empty text.
    EXPECT_EQ(std::static_pointer_cast<CBOldCustomTrack>(first->mItems[0])->header(), QString());
}

// Without discs the album ID decides: 5 is valid, -1 counts as ignored and is valid too, while 0
// and -2 are not. Once there is a disc, its IDs decide instead, so an album ID of 5 does not help
// a disc whose TOC ID is 1. A disc passes with TOC ID 2, with -1, or with a disc ID while the TOC
// ID is 0.
TEST(CBOldAlbumTest, ValidOnlineIDs)
{
    struct IDCase
    {
        const char* name;
        int32_t albumID;
        bool withDisc;
        int32_t tocID;
        const char* discID;
        bool valid;
    };
    const IDCase cases[] = {
        {"no discs, no album ID", 0, false, 0, "", false},
        {"no discs, an album ID", 5, false, 0, "", true},
        {"no discs, ignored", -1, false, 0, "", true},
        {"no discs, below -1", -2, false, 0, "", false},
        {"a disc of TOC ID 1", 5, true, 1, "", false},
        {"a disc of TOC ID 2", 0, true, 2, "", true},
        {"an ignored disc", 0, true, -1, "", true},
        {"a disc with a disc ID", 0, true, 0, "d-1", true},
    };
    for (const IDCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto album = std::make_shared<CBOldAlbum>(0);
        album->mAlbumID = c.albumID;
        if (c.withDisc) {
            auto disc = std::make_shared<CBOldDisc>(0);
            disc->mTocID = c.tocID;
            disc->mDiscID = QString::fromLatin1(c.discID);
            album->setMItems({disc});
        }
        EXPECT_EQ(album->hasValidTavID(), c.valid);
    }

    auto disc = std::make_shared<CBOldDisc>(0);
    auto album = titled<CBOldAlbum>(QStringLiteral("Album"), {disc});
    // Ignoring a disc writes the text "-1" into its disc ID, which is enough to make the album
    // valid. The reset clears both disc and TOC ID, and the album becomes invalid again.
    disc->ignoreTavID();
    EXPECT_EQ(disc->mDiscID, QStringLiteral("-1"));
    EXPECT_TRUE(album->hasValidTavID());
    disc->resetTavID();
    EXPECT_EQ(disc->mTocID, 0);
    EXPECT_TRUE(disc->mDiscID.isEmpty());
    EXPECT_FALSE(album->hasValidTavID());

    // Submitting is the album's decision, and an old album never may; a disc outside an album
    // has nobody to ask.
    EXPECT_FALSE(album->canSubmitToBP());
    EXPECT_FALSE(disc->canSubmitToBP());
    EXPECT_FALSE(CBOldDisc(0).canSubmitToBP());
}

TEST(CBOldAlbumTest, CoversSubTitlesAndEquivalence)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mTitle = QStringLiteral("Kind of Blue");
    album->mArtists = {std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Miles Davis")),
                       std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("John Coltrane"))};
    album->mReleaseDate = CBOldPartialDate::dateWithYear(year(QStringLiteral("1959")), 8, 17);
    album->mUPC = QStringLiteral("074646393522");
    album->mConnectHash = QStringLiteral("a<b&c");
    // The first subtitle takes just the year from the full release date, the second is the UPC.
    // getArtist joins with a comma, unlike the " ; " of displayName.
    EXPECT_EQ(album->getSubTitle1(), QStringLiteral("1959"));
    EXPECT_EQ(album->getSubTitle2(), QStringLiteral("074646393522"));
    EXPECT_EQ(album->getArtist(), QStringLiteral("Miles Davis, John Coltrane"));
    // The hash contains < and & on purpose: both must come out escaped, or the XML would be
    // malformed.
    EXPECT_EQ(album->uploadCoverXML(),
              QStringLiteral("<musicinfo><musiclist><music><hash>a&lt;b&amp;c</hash></music></musiclist></musicinfo>"));
    EXPECT_EQ(album->coverFrontText(), QStringLiteral("No"));
    // No file exists at this path, so the "Yes" and hasCoverFront rest on the path being set and
    // not on a readable image. hasCover stays false, so a front path alone does not satisfy it.
    album->setMCoverFront(QStringLiteral("/nonexistent/front.jpg"));
    EXPECT_EQ(album->coverFrontText(), QStringLiteral("Yes"));
    EXPECT_EQ(album->coverBackText(), QStringLiteral("No"));
    EXPECT_TRUE(album->hasCoverFront());
    EXPECT_FALSE(album->hasCover());
    EXPECT_EQ(album->volume(), album.get());
    EXPECT_TRUE(album->formatImageSmall().isNull());

    // This album has no date, UPC or hash and differs in letter case, yet counts as equivalent:
    // title and artists are compared without regard to case. Removing one of the two artists ends
    // the match, so a partial overlap is not enough.
    auto same = std::make_shared<CBOldAlbum>(0);
    same->mTitle = QStringLiteral("KIND OF BLUE");
    same->mArtists = {std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("miles davis")),
                      std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("John Coltrane"))};
    EXPECT_TRUE(album->isEquivalent(*same));
    same->mArtists.removeLast();
    EXPECT_FALSE(album->isEquivalent(*same));

    // Only a record with covers stores one.
    CBOldCollectible plain(0);
    try {
        // The failure on the next line is reached when no exception is thrown; without it the test
        // would pass silently if the base class began to accept covers.
        plain.setMCoverBack(QStringLiteral("/tmp/back.jpg"));
        ADD_FAILURE() << "a plain collectible stored a back cover";
    } catch (const CBException& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("You will need to override this method!"));
    }
}

// setParent checks that the new parent lists the record among its children. If it does not, the
// call throws and the old parent stays in place, so a refused move changes nothing.
TEST(CBOldCustomTrackTest, ParentMustListTheRecord)
{
    auto moved = track(QStringLiteral("moved"));
    auto from = titled<CBOldDisc>(QStringLiteral("from"), {moved});
    auto to = titled<CBOldDisc>(QStringLiteral("to"));
    EXPECT_THROW(moved->setParent(to.get()), CBException);
    EXPECT_EQ(moved->parent, from.get());
    // Assigned directly because setMItems would set the parent itself, leaving the setParent call
    // below with nothing to prove.
    to->mItems = {moved};
    moved->setParent(to.get());
    EXPECT_EQ(moved->parent, to.get());
    EXPECT_EQ(moved->disc(), to.get());
}

// A loan given a loaner as text looks the name up in the "loaners" list of its item's database.
// The path runs from loan to album to root, so both setDatabase and setItem must come before the
// first name is set.
TEST(CBOldLoanInfoTest, LoanerByNameIsFoundMadeOrNone)
{
    CBOldDatabase root;
    auto known = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Ann Lee"));
    root.autoCreatedLookupList(QStringLiteral("loaners"))->addItem(known);
    auto album = std::make_shared<CBOldAlbum>(0);
    album->setDatabase(&root);
    root.rootObjects = {album};
    CBOldLoanInfo loan(0);
    loan.setItem(album);
    // The catcher has to exist before the value is set, since the message it is searched for is
    // written during that call.
    CBDebugLogCatcher log;

    // The match ignores case: "ann lee" finds the existing "Ann Lee", and the pointer comparison
    // shows that no second record was made.
    loan.setValueForKey(CBOldValue::text(QStringLiteral("ann lee")), QStringLiteral("loaner"));
    EXPECT_EQ(loan.loaner, known);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Set ann lee for loaner")));

    // An unknown name creates a person record and adds it to the same list, which grows from one
    // entry to two.
    loan.setValueForKey(CBOldValue::text(QStringLiteral("Bo Berg")), QStringLiteral("loaner"));
    ASSERT_TRUE(loan.loaner);
    EXPECT_NE(loan.loaner, known);
    EXPECT_EQ(loan.loaner->displayName, QStringLiteral("Bo Berg"));
    EXPECT_TRUE(dynamic_cast<CBOldPersonLookupItem*>(loan.loaner.get()));
    EXPECT_EQ(root.lookupLists.value(QStringLiteral("loaners"))->items.size(), 2);

    // An empty name clears the loaner instead of creating a record with no name.
    loan.setValueForKey(CBOldValue::text(QString()), QStringLiteral("loaner"));
    EXPECT_EQ(loan.loaner, nullptr);

    loan.setValueForKey(CBOldValue::text(QStringLiteral("returned late")), QStringLiteral("notes"));
    EXPECT_EQ(loan.notes, QStringLiteral("returned late"));
    // A value of another kind than the field's is refused, not guessed at.
    loan.setValueForKey(CBOldValue::integer(5), QStringLiteral("notes"));
    EXPECT_EQ(loan.notes, QStringLiteral("returned late"));
}

using CBOldLoanDisplayTest = AmericanLocale;

// The day is padded to two digits, so 7 March shows as "Mar 07, 2026", and an invalid date gives
// an empty text. A copy keeps the due date and notes but takes an ID that is neither 0 nor the
// original's.
TEST_F(CBOldLoanDisplayTest, DatesShowInTheLoansFormatAndCopiesTakeANewID)
{
    CBOldLoanInfo loan(0);
    loan.setDueDate(QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
    loan.notes = QStringLiteral("note");
    EXPECT_EQ(CBOldLoanInfo::displayDate(loan.dueDate), QStringLiteral("Mar 07, 2026"));
    EXPECT_EQ(CBOldLoanInfo::displayDate(QDateTime()), QString());
    const std::shared_ptr<CBOldLoanInfo> copy = loan.copy();
    EXPECT_NE(copy->OID, loan.OID);
    EXPECT_NE(copy->OID, 0u);
    EXPECT_EQ(copy->dueDate, loan.dueDate);
    EXPECT_EQ(copy->notes, QStringLiteral("note"));
}

// fieldName is the key path read from the record, and fieldTag is the key under which the default
// is stored. With inherit on, an empty value is looked for in the parent and then in the parent's
// parent; the nearest one wins, so "disc notes" hides "album notes" from the song.
TEST(CBOldFieldInfoTest, ValuesInheritThroughTwoParentsAndDefaultsAreKept)
{
    auto song = track(QStringLiteral("song"));
    auto disc = titled<CBOldDisc>(QStringLiteral("Disc 1"), {song});
    auto album = titled<CBOldAlbum>(QStringLiteral("Album"), {disc});
    album->mNotes = QStringLiteral("album notes");
    album->mLabel = std::make_shared<CBOldURLLookupItem>(0, QStringLiteral("Columbia"));

    CBOldFieldInfo notes;
    notes.fieldName = QStringLiteral("mNotes");
    notes.fieldTag = QStringLiteral("notes");
    EXPECT_EQ(notes.valueWithInheritance(*song).toText(), QString());
    notes.inherit = true;
    EXPECT_EQ(notes.valueWithInheritance(*song).toText(), QStringLiteral("album notes"));
    disc->mNotes = QStringLiteral("disc notes");
    EXPECT_EQ(notes.valueWithInheritance(*song).toText(), QStringLiteral("disc notes"));

    CBOldFieldInfo label;
    label.fieldName = QStringLiteral("mLabel");
    label.fieldTag = QStringLiteral("label");
    label.inherit = true;
    EXPECT_EQ(label.valueWithInheritance(*song).as<CBOldLookupItem>(), album->mLabel);
    // Inheritance also works for a path through a relation: neither song nor disc has a label, so
    // the name comes from the album's.
    label.fieldName = QStringLiteral("mLabel.displayName");
    EXPECT_EQ(label.valueWithInheritance(*song).toText(), QStringLiteral("Columbia"));
    // The plain field name is put back before clearing, because the relation itself is to become
    // null, not the display name of the label record.
    label.fieldName = QStringLiteral("mLabel");
    label.clearFieldForItem(*album);
    EXPECT_EQ(album->mLabel, nullptr);

    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // Both fields write into one shared "defaultValues" dictionary, so saving the second must keep
    // the first. The whole dictionary is compared, which would also reveal a stray entry.
    notes.setDefaultValue(CBOldValue::text(QStringLiteral("none yet")));
    label.setDefaultValue(CBOldValue::text(QStringLiteral("Blue Note")));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("defaultValues")),
              (QVariantMap{{QStringLiteral("notes"), QStringLiteral("none yet")},
                           {QStringLiteral("label"), QStringLiteral("Blue Note")}}));
    // Setting a nil default removes this field's own entry and leaves the label's in place.
    notes.setDefaultValue(CBOldValue());
    EXPECT_TRUE(notes.defaultValue.isNil());
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("defaultValues")),
              (QVariantMap{{QStringLiteral("label"), QStringLiteral("Blue Note")}}));
}

// A musician credit shows the person's user name with the instrument in brackets, so its text
// follows showSortNames at the time of the call. A missing instrument shows as "[none]", and a
// plain credit has an empty text.
TEST(CBOldCreditItemTest, DisplayEqualityAndRelationCopies)
{
    auto anna = std::make_shared<CBOldMusicianLookupItem>(0, QStringLiteral("Anna Smith"));
    anna->name = QStringLiteral("Smith");
    anna->firstName = QStringLiteral("Anna");
    auto trumpet = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Trumpet"));
    auto credit = std::make_shared<CBOldCreditItemMusician>(anna, trumpet);
    EXPECT_EQ(credit->display(), QStringLiteral("Anna Smith (Trumpet)"));
    CBUserDefaults::standardUserDefaults().setObject(true, QStringLiteral("showSortNames"));
    EXPECT_EQ(credit->display(), QStringLiteral("Smith, Anna (Trumpet)"));
    EXPECT_EQ(CBOldCreditItemMusician(anna, nullptr).display(), QStringLiteral("Smith, Anna ([none])"));
    EXPECT_EQ(CBOldCreditItem(CBOldCreditItem::Producer, anna).display(), QString());

    // A copy of a relation shares identified records and copies plain values.
    const auto copied = std::dynamic_pointer_cast<CBOldCreditItemMusician>(copyCBRelation(credit));
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, credit);
    EXPECT_TRUE(copied->isEqual(*credit));
    EXPECT_EQ(copied->mInstrument, trumpet);
    // The new instrument has the same text but is another record, and the credits stop being
    // equal: equality looks at which record is linked, not at its name.
    copied->mInstrument = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Trumpet"));
    EXPECT_FALSE(copied->isEqual(*credit));
    // Same role and same person, but a plain credit is not equal to a musician credit.
    EXPECT_FALSE(CBOldCreditItem(CBOldCreditItem::Musician, anna).isEqual(*credit));
    // A lookup record comes back as the same object, so copying a relation never duplicates a
    // person. The date below has no such identity and is copied with its parts.
    EXPECT_EQ(copyCBRelation(std::static_pointer_cast<CBOldArchivable>(anna)), anna);
    const CBOldValue date = copyCBRelation(CBOldValue::record(CBOldPartialDate::dateWithYear(year(QStringLiteral("1999")), 5, 0)));
    ASSERT_TRUE(date.as<CBOldPartialDate>());
    EXPECT_EQ(date.as<CBOldPartialDate>()->month, 5u);

    // Credits are not edited through keys.
    CBDebugLogCatcher log;
    // The call neither throws nor changes the role; the one trace it leaves is the logged message
    // checked below.
    credit->setValueForKeyPath(CBOldValue::integer(3), QStringLiteral("role"));
    EXPECT_EQ(credit->role, uint32_t(CBOldCreditItem::Musician));
    EXPECT_TRUE(log.text().contains(QStringLiteral("do we ever end up here? Hope not...")));
}

} // namespace CBOldRecordOperationsTestParts
