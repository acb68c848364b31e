/*
 * Checks how CBFileNameParser cuts a file path into fields with format strings, where %ar, %al,
 * %ix and %t stand for artist, album, number and title. The static helpers are tried alone first,
 * then one path goes through getComponentsFromFormat and parseFilePath, and the remaining tests
 * look at what parseFilePath leaves in a CBAddFilesMusicItem. Each parse gets a fresh item,
 * because a field that is already set is not overwritten.
 */
#include "audiofiles/CBFileNameParser.h"

#include <gtest/gtest.h>

namespace {

const QStringList& fileNameDefaultFormats()
{
    static const QStringList formats = {
        "%al/%ix - %t",         "%aa/%al/%ix - %t", "%ar - %t",           "%aa - %al/%ix - %t", "%al/%ix %t",
        "%al/%ix %ar - %t",     "%al/%ix - %ar - %t", "%aa - %al - %ix - %t", "%aa - %al - %t", "%al/%ar - %t",
        "%ix - %ar - %t",       "%ix. %t",          "%al - %ix - %ar - %t", "%ix_%ar - %t",     "%aa - %al/%ix. %t",
        "(%ar) - %t",           "%ix-%ar-%t",       "%ar-%t",             "%ix %t",             "%al/%ix. %t",
        "%al/%t",               "%aa - %al/%t",     "%aa - %al/%ix %t",
    };
    return formats;
}

} // namespace

TEST(CBFileNameParserTest, FormatPieces)
{
    // One space on each side of a separator goes, so the doubled spaces around the dash shrink to
    // one each.
    EXPECT_EQ(CBFileNameParser::removeWhiteSpacesFromSeparators("%aa / %al/%ix  -  %t ( x ) . y"),
              QStringLiteral("%aa/%al/%ix - %t(x).y")); // a second space stays
    // A leading slash counts as a separator too: four tokens give four separators here, not three.
    EXPECT_EQ(CBFileNameParser::getSeparatorsFromFormatString("/%aa/%al/%ix-%t"), QStringList({"/", "/", "/", "-"}));
    EXPECT_EQ(CBFileNameParser::getComponentsFromString("%aa/%al/%ix - %t%ig%g%y%ar"),
              QStringList({"%aa", "%al", "%ix", "%t", "%ig", "%g", "%y", "%ar"}));
    EXPECT_TRUE(CBFileNameParser::getSeparatorsFromFormatString("").isEmpty());
    EXPECT_TRUE(CBFileNameParser::getComponentsFromString("").isEmpty());
    // With "01 Title" the text to split at is "1 ", the last digit and its space; the four digits
    // of 1999 give a bare space.
    EXPECT_EQ(CBFileNameParser::getAdjustedWhiteSpaceFromFilepath("/m/Album/01 Title.mp3"), QStringLiteral("1 "));
    EXPECT_EQ(CBFileNameParser::getAdjustedWhiteSpaceFromFilepath("/m/Album/1999 Title.mp3"), QStringLiteral(" "));
    // Splitting "/m/03 Song" at "3 " leaves "/m/0", so the digit is put back on the first piece. A
    // bare space took no digit and changes nothing.
    EXPECT_EQ(CBFileNameParser::getAdjustedComponents({"/m/0", "Song"}, "3 "), QStringList({"/m/03", "Song"}));
    EXPECT_EQ(CBFileNameParser::getAdjustedComponents({"/m/0", "Song"}, " "), QStringList({"/m/0", "Song"}));
}

TEST(CBFileNameParserTest, WorkedExampleMatchesFromTheEnd)
{
    // Not const, since the call rewrites the format without the spaces around the dash. Values
    // come back last first, and Music, the folder beyond the four tokens, trails as a fifth.
    QString format = QStringLiteral("%aa/%al/%ix - %t");
    const auto values = CBFileNameParser::getComponentsFromFormat(format, "/Music/Some Artist/Some Album/01 - Intro.mp3");
    ASSERT_TRUE(values);
    EXPECT_EQ(format, QStringLiteral("%aa/%al/%ix-%t"));
    EXPECT_EQ(*values, QStringList({"Intro", "01", "Some Album", "Some Artist", "Music"}));

    CBAddFilesMusicItem item;
    CBFileNameParser::parseFilePath(item, "/Music/Some Artist/Some Album/01 - Intro.mp3", fileNameDefaultFormats());
    EXPECT_EQ(item.title(), QStringLiteral("Intro"));
    EXPECT_EQ(item.number(), QStringLiteral("01"));
    EXPECT_EQ(item.albumName(), QStringLiteral("Some Album"));
    EXPECT_EQ(item.albumArtist(), QStringLiteral("Some Artist"));
    EXPECT_TRUE(item.artist().isEmpty());
}

// Path x formats -> fields (title, artist, album, number, disc); "-" for "does not match".
TEST(CBFileNameParserTest, EdgeCases)
{
    // An empty string is a field left unset. In the 104 row the first digit becomes disc 01 and
    // the other two number 04. In the dash row both formats have six characters; "%ar-%t" wins and
    // gives "A" and "B C".
    struct Case
    {
        const char* name;
        QString path;
        QStringList formats;
        QString title, artist, album, number, disc;
    } cases[] = {
        {"track number before the title", "/m/Album/03 Song.mp3", {"%ix %t"}, "Song", "", "", "03", ""},
        {"three digits give disc and number", "/m/Album/104 - Song.mp3", {"%ix - %t"}, "Song", "", "", "04", "01"},
        {"leading folders are ignored", "/a/b/c/Artist - Title.mp3", {"%ar - %t"}, "Title", "Artist", "", "", ""},
        {"more dash pieces win at equal length", "/x/A-B C.mp3", {"%ar %t", "%ar-%t"}, "B C", "A", "", "", ""},
        {"a foreign token skips the format", "/m/Artist - Title.mp3", {"%q - %t"}, "", "", "", "", ""},
        {"the next format still counts", "/m/Artist - Title.mp3", {"%q - %t", "%ar - %t"}, "Title", "Artist", "", "", ""},
        {"a lone percent skips the format", "/m/Artist - Title.mp3", {"%ar - %t%"}, "", "", "", "", ""},
        {"an empty format matches nothing", "/m/Artist - Title.mp3", {""}, "", "", "", "", ""},
        {"no digit for a number", "/m/Album/ab - Song.mp3", {"%ix - %t"}, "", "", "", "", ""},
        {"number from the name when the format has none", "/m/Album/07-Song.mp3", {"%al/%t"}, "07-Song", "", "Album", "07", ""},
        {"one space each side stays matched", "/m/Album/01  -  Title.mp3", {"%ix - %t"}, "Title", "", "", "01", ""},
    };
    for (const Case& c : cases) {
        CBAddFilesMusicItem item;
        CBFileNameParser::parseFilePath(item, c.path, c.formats);
        EXPECT_EQ(item.title().isNull() ? QString("") : item.title(), c.title) << c.name;
        EXPECT_EQ(item.artist(), c.artist) << c.name;
        EXPECT_EQ(item.albumName(), c.album) << c.name;
        EXPECT_EQ(item.number(), c.number) << c.name;
        EXPECT_EQ(item.belongsToDiscNr(), c.disc) << c.name;
    }
}

TEST(CBFileNameParserTest, FieldsAlreadySetAreKept)
{
    CBAddFilesMusicItem item;
    item.setTitle(QStringLiteral("From tag"));
    item.setNumber(QStringLiteral("09"));
    // The path offers "Song" and 03, but both fields are taken; the empty album is still filled,
    // so each field is decided separately.
    CBFileNameParser::parseFilePath(item, "/m/Album/03 - Song.mp3", {"%al/%ix - %t"});
    EXPECT_EQ(item.title(), QStringLiteral("From tag"));
    EXPECT_EQ(item.number(), QStringLiteral("09"));
    EXPECT_EQ(item.albumName(), QStringLiteral("Album"));
}
