/*
 * Runs the text helpers of CBString against tables of input and expected output: capitalising,
 * sort titles, natural ordering, trimming, identifiers and file types. Functions that take their
 * words as arguments are tested directly. Those that read them from the preferences run on a
 * fixture that points the shared defaults at a temporary file first and clears its keys after each
 * test. The ordering tests build on one another: a table fixes what the comparison answers, the
 * sort keys are then held to that comparison pair by pair, and the sort descriptors must offer it
 * under its selector name.
 */
#include "foundation/CBString.h"

#include "platform/CBUserDefaults.h"
#include "store/CBSortDescriptor.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

namespace {

// Serves both as the capitalisation exceptions and as the leading articles. The entries are lower
// case while the titles are not, so matches such as "THE" depend on the functions ignoring case.
const QStringList kSmallWords{QStringLiteral("of"), QStringLiteral("the"), QStringLiteral("a")};

// One row of the capitalisation table. The texts are UTF-16 literals, so accented letters do not
// depend on how the compiler encodes narrow strings.
struct CapitalizationCase
{
    // Methods 1 to 6 each have their own rule; the rows for 0 and 7 show that a number outside
    // that range gives an empty text.
    int method;
    const char16_t* input;
    const char16_t* expected;
};

// Lengths and positions are written as "%02i" always wrote them, now without printf.
TEST(CBString, twoDigitsWritesAsPrintfDid)
{
    // The width of two is a minimum and counts the sign: 5 gives "05", -1 stays "-1" and 12345 is
    // not cut. The smallest int is included because its positive counterpart does not fit an int,
    // so simply negating it would overflow.
    for (int number : {0, 5, 9, 10, 42, 99, 100, 12345, -1, -9, -10, -123, std::numeric_limits<int>::max(),
                       std::numeric_limits<int>::min()})
        EXPECT_EQ(CBString::twoDigits(number), QString::asprintf("%02i", number)) << number;
}

TEST(CBString, capitalisationMethods)
{
    // Methods 3 and 4 capitalise only the start of the text and lower the rest, while 5 and 6 work
    // word by word. Only 4 and 6 show an effect of the small words: 6 turns "OF" into "of" inside
    // a title, but "And" stays capitalised because it is not in the list.
    const CapitalizationCase cases[] = {
        {6, u"THE LORD OF THE RINGS", u"The Lord of the Rings"},
        {6, u"2ND LIFE OF A STAR", u"2nd Life of a Star"},   // digit-first word stays lower case
        {6, u"of mice and men", u"Of Mice And Men"},          // the first word is always capitalised
        {5, u"rock  and 4ROLL", u"Rock  And 4ROLL"},          // double space kept, digit word untouched
        {5, u"éCOLE été", u"École Été"},
        {3, u"hello World", u"Hello world"},
        {3, u"  hello World ", u"hello world"},               // capitalises the leading space
        {4, u"THE WALL", u"the wall"},                        // first word an exception
        {4, u"pink FLOYD", u"Pink floyd"},
        {1, u"abc Def", u"ABC DEF"},
        {2, u"ABC Def", u"abc def"},
        {0, u"abc", u""},
        {7, u"abc", u""},
        {1, u"", u""},
        {6, u"", u""},
    };
    for (const CapitalizationCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        // The same small words go to every method, so the rows for 1, 2, 3 and 5 also show that
        // those methods leave the exceptions unused.
        EXPECT_EQ(CBString::makeCapitalizedTitleWithMethod(input, c.method, kSmallWords),
                  QString::fromUtf16(c.expected))
            << "method " << c.method << " on '" << input.toStdString() << "'";
    }
}

TEST(CBString, capitalisationKeepsSurrogatePairsWhole)
{
    // A word starting outside the basic plane must not be cut in half.
    const QString clef = QString::fromUtf16(u"𝄞CLEF");
    // The clef is one character stored as two UTF-16 units. It has no upper case, so it must come
    // back unchanged while the letters after it are lowered; treating a single unit as the first
    // letter would separate the pair.
    EXPECT_EQ(CBString::capitalizedStringWithoutNumbers(clef), QString::fromUtf16(u"𝄞clef"));
    EXPECT_EQ(CBString::capitalizedFirstLetterString(clef), QString::fromUtf16(u"𝄞clef"));
}

TEST(CBString, sortTitleDropsOnlyALeadingArticleOfSeveralWords)
{
    // The title is split at each single space and the first part is dropped if it is an article
    // and other parts follow. "The  Wall" splits into "The", "" and "Wall", which leaves " Wall";
    // "The " splits into "The" and "", which leaves nothing.
    const struct { const char* title; const char* expected; } cases[] = {
        {"The Wall", "Wall"},
        {"The", "The"},                     // one word keeps its article
        {"THE WALL", "WALL"},               // article case does not matter
        {"Theatre of Blood", "Theatre of Blood"},
        {"A Night at the Opera", "Night at the Opera"},
        {"Wall the", "Wall the"},           // only the first word counts
        {"The  Wall", " Wall"},             // split at single spaces
        {"The ", ""},
        {" The Wall", " The Wall"},         // a leading space is an empty first word
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBString::makeTitleSortWithExceptions(QString::fromUtf8(c.title), kSmallWords),
                  QString::fromUtf8(c.expected))
            << c.title;
    }
    // Entries of another case still match.
    EXPECT_EQ(CBString::stringByRemovingFirstWordInArray(QStringLiteral("the end"), {QStringLiteral("The")}),
              QStringLiteral("end"));
}

// For tests that go through the process-wide defaults. Since that object is shared, each test must
// leave the three keys it may have set as unset again.
class CBStringDefaults : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Keep the user's real preferences out of the way when this suite is first to use them.
        static QTemporaryDir folder;
        // The folder is static because the defaults go on using this path after the function
        // returns, and a QTemporaryDir deletes its folder when it is destroyed.
        CBUserDefaults::setStandardFilePath(folder.filePath(QStringLiteral("preferences.plist")));
    }
    void TearDown() override
    {
        // Removing a key that a test never set must be harmless, as no test here sets all three.
        for (const char* key : {"kPreferencesTitleSort", "kPreferencesCapitalizationExceptions",
                                "kPreferencesCapitalizationMethod"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
    }
    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }
};

// Nothing is reloaded between a change of the preference and the next call, so a list of articles
// remembered from an earlier call would fail here.
TEST_F(CBStringDefaults, sortTitleReadsTheArticlesAfreshFromTheDefaults)
{
    defaults().setObject(QVariantList{QStringLiteral("the"), QStringLiteral(" A ")},
                         QStringLiteral("kPreferencesTitleSort"));
    // Entries are trimmed and lowered on reading: " A " is used as "a".
    EXPECT_EQ(CBString::titleSortArticles(), (QStringList{QStringLiteral("the"), QStringLiteral("a")}));
    EXPECT_EQ(CBString::sortTitle(QStringLiteral("A Night at the Opera")), QStringLiteral("Night at the Opera"));
    EXPECT_EQ(CBString::sortTitle(QStringLiteral("Les Misérables")), QStringLiteral("Les Misérables"));

    // A text value is a list of words too.
    defaults().setObject(QStringLiteral("the, a;Les"), QStringLiteral("kPreferencesTitleSort"));
    // Both the comma and the semicolon separate words. "Les" is now among the articles, so the
    // same title that was left alone above loses its first word.
    EXPECT_EQ(CBString::sortTitle(QStringLiteral("Les Misérables")), QStringLiteral("Misérables"));

    // With the key gone there are no articles at all; no built-in list takes its place.
    defaults().removeObjectForKey(QStringLiteral("kPreferencesTitleSort"));
    EXPECT_EQ(CBString::sortTitle(QStringLiteral("The Wall")), QStringLiteral("The Wall"));
}

TEST_F(CBStringDefaults, capitalizedTitleUsesTheMethodAndExceptionsOfTheDefaults)
{
    defaults().setObject(6, QStringLiteral("kPreferencesCapitalizationMethod"));
    defaults().setObject(QVariantList{QStringLiteral("of"), QStringLiteral("the")},
                         QStringLiteral("kPreferencesCapitalizationExceptions"));
    EXPECT_EQ(CBString::capitalizedTitle(QStringLiteral("THE LORD OF THE RINGS")),
              QStringLiteral("The Lord of the Rings"));
    // The exceptions stay set while only the method changes, so the second result shows that the
    // method number is read again on each call.
    defaults().setObject(1, QStringLiteral("kPreferencesCapitalizationMethod"));
    EXPECT_EQ(CBString::capitalizedTitle(QStringLiteral("abc")), QStringLiteral("ABC"));
}

TEST(CBString, alphaNumericCompare)
{
    // Runs of digits compare by value, so "9" comes before "10" and "007" before "8"; other
    // characters compare after case folding. "[None]" goes ahead of everything, even the empty
    // text. Results are compared exactly, so the function must answer -1, 0 or 1 and not just any
    // number of the right sign.
    const struct { const char* left; const char* right; int expected; } cases[] = {
        {"[None]", "A", -1},
        {"A", "[None]", 1},
        {"[None]", "", -1},
        {"[None]", "[None]", 0},
        {"Track 9", "Track 10", -1},
        {"track 10", "Track 9", 1},
        {"Track 007", "Track 8", -1},
        {"Disc 2", "disc 2", 0},
        {"abc", "ABD", -1},
        {"Track 2a", "Track 2B", -1},
        {"a", "ab", -1},
        {"10", "9", 1},
        {"Éclair", "éCLAIR", 0},  // folded beyond ASCII too
        {"Zoë", "ZOËY", -1},
        {"A", "_", 1},            // folded before compared: "a" follows "_"
        {"Vol 99999999999999999999999", "Vol 100000000000000000000000", -1},  // beyond any integer type
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBString::alphaNumericCompare(QString::fromUtf8(c.left), QString::fromUtf8(c.right)), c.expected)
            << c.left << " vs " << c.right;
    }
}

// Sorts compare keys in place of texts: every pair of these texts must order by their keys as
// alphaNumericCompare orders them, equal keys exactly for texts it finds equal.
TEST(CBString, alphaNumericSortKeysOrderAsTheComparison)
{
    // The texts are chosen for places where a key could drift from the comparison: leading zeros
    // ("a0b" and "a00b"), "/" and ":", which sit directly below "0" and above "9" in ASCII, a
    // character outside the basic plane, and "[None]" in another case or with text around it.
    const char* const texts[] = {"[None]", "", "A", "a", "_", "0", "00", "007", "7", "8", "10", "9", "Track 9",
                                 "Track 10", "track 10", "Track 007", "Track 8", "Track 2a", "Track 2B", "Track 2",
                                 "Track", "Track ", "Track9", "Track 9 b", "ab", "abc", "ABD", "Disc 2", "disc 02",
                                 "Éclair", "éCLAIR", "Zoë", "ZOËY", "Vol 99999999999999999999999",
                                 "Vol 100000000000000000000000", "1a", "1/", "1:", "9z", "a0b", "a00b", "a/b", "a:b",
                                 "\xf0\x9d\x84\x9e", "[none]", "[None] x", "x[None]"};
    QStringList all;
    for (const char* text : texts)
        all.append(QString::fromUtf8(text));
    // Each text meets each other one in both directions and also itself, so a key order that is
    // not symmetric shows up too.
    for (const QString& left : all)
        for (const QString& right : all) {
            // The key comparison promises only a sign, so the next line reduces it to -1, 0 or 1
            // before matching: a result of 5 becomes 1 - 0 = 1, and -3 becomes 0 - 1 = -1.
            const int byKeys = CBString::alphaNumericSortKey(left).compare(CBString::alphaNumericSortKey(right));
            EXPECT_EQ((byKeys > 0) - (byKeys < 0), CBString::alphaNumericCompare(left, right))
                << left.toStdString() << " vs " << right.toStdString();
        }
}

TEST(CBString, alphaNumericCompareIsRegisteredWithTheSortDescriptors)
{
    const CBSortDescriptor::Comparator compare =
        CBSortDescriptor::comparatorForSelector(QStringLiteral("alphaNumericCompare:"));
    // Stops here if the name is unknown, since calling an empty comparator inside the sort would
    // throw.
    ASSERT_TRUE(compare);
    QVariantList values{QStringLiteral("Track 10"), QStringLiteral("[None]"), QStringLiteral("Track 9"),
                        QVariant(), QStringLiteral("track 1"), QStringLiteral("Album")};
    // The comparator answers three ways, while the standard sort wants "comes before", hence the
    // test for less than zero.
    std::stable_sort(values.begin(), values.end(),
                     [&](const QVariant& a, const QVariant& b) { return compare(a, b) < 0; });
    // A null value sorts ahead even of "[None]".
    const QVariantList expected{QVariant(), QStringLiteral("[None]"), QStringLiteral("Album"),
                                QStringLiteral("track 1"), QStringLiteral("Track 9"), QStringLiteral("Track 10")};
    EXPECT_EQ(values, expected);
}

TEST(CBString, blankAndTrimming)
{
    // Only the plain space counts as blank. A tab or a line break makes a text non-blank, although
    // trimming below does remove tabs.
    EXPECT_TRUE(CBString::isBlank(QString()));
    EXPECT_TRUE(CBString::isBlank(QStringLiteral("   ")));
    EXPECT_FALSE(CBString::isBlank(QStringLiteral(" \t ")));
    EXPECT_FALSE(CBString::isBlank(QStringLiteral("\n")));
    EXPECT_FALSE(CBString::isBlank(QStringLiteral(" a ")));

    // Spaces, tabs and other space separators go; line breaks stay.
    const QString text = QString::fromUtf16(u"\u00A0\t x y \n\t ");
    EXPECT_EQ(CBString::stringByTrimmingLeadingWhitespace(text), QString::fromUtf16(u"x y \n\t "));
    // Trimming from the end removes the space and the tab and stops at the line break, so the
    // space in front of that break survives.
    EXPECT_EQ(CBString::stringByTrimmingEndingWhitespace(text), QString::fromUtf16(u"\u00A0\t x y \n"));
    EXPECT_EQ(CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text), QStringLiteral("x y \n"));
    EXPECT_EQ(CBString::stringByTrimmingLeadingAndEndingWhiteSpace(QStringLiteral(" \t ")), QString());

    // Only "\n" is removed, so a Windows line end leaves its "\r" behind.
    EXPECT_EQ(CBString::stringWithoutNewLine(QStringLiteral("a\nb\r\n")), QStringLiteral("ab\r"));
}

TEST(CBString, smallTextForms)
{
    const struct { const char* input; const char* expected; } currencies[] = {
        {"", ""}, {"12.50", "12.50"}, {"$ 1 234", "1234"}, {"€12", "12"},
    };
    for (const auto& c : currencies)
        EXPECT_EQ(CBString::removeCurrency(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

    const struct { const char* input; const char* expected; } addresses[] = {
        {"file:///home/me/a%20b.mp3?x=1", "/home/me/a%20b.mp3"},
        {"/plain/path.mp3", "/plain/path.mp3"},
        {"ab?c", "ab"},
        {"http://host/a", "http://host/a"},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(CBString::removeFileString(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

    EXPECT_TRUE(CBString::getFirstLetter(QString()).isNull());
    EXPECT_EQ(CBString::getFirstLetter(QStringLiteral("abc")), QStringLiteral("a"));
    // The first letter may be two UTF-16 units long; taking one unit would return half a
    // character.
    EXPECT_EQ(CBString::getFirstLetter(QString::fromUtf16(u"𝄞 clef")), QString::fromUtf16(u"𝄞"));
}

TEST(CBString, uuidIsNewLowerCaseHexEveryTime)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString uuid = CBString::UUID();
        EXPECT_TRUE(form.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    // A set drops duplicates, so a count of 100 means that no two identifiers were equal.
    EXPECT_EQ(seen.size(), 100);
}

// Identifiers match across the two written forms of a UUID, and only the same UUID matches.
TEST(CBString, sameIdentifierTakesTheOlderUUIDFormForTheSameUUID)
{
    const QString older = QStringLiteral("5C0E1A4B-7D2F-4E11-9B3A-6F8D2C1E0A01");
    const QString current = QStringLiteral("5c0e1a4b7d2f4e119b3a6f8d2c1e0a01");
    // Hyphens are what marks the older form. With them the case of the letters is ignored; without
    // them, or with braces around them, only an exact match counts.
    const struct
    {
        QString a, b;
        bool same;
    } cases[] = {
        {current, current, true},
        {older, current, true},
        {current, older, true},
        {older.toLower(), current, true},
        {older, older, true},
        {older, QStringLiteral("5c0e1a4b7d2f4e119b3a6f8d2c1e0a02"), false},
        {current, QStringLiteral("5C0E1A4B7D2F4E119B3A6F8D2C1E0A01"), false}, // no hyphens: not the older form
        {QStringLiteral("{5C0E1A4B-7D2F-4E11-9B3A-6F8D2C1E0A01}"), current, false},
        {QStringLiteral("Default"), QStringLiteral("default"), false},
        {QString(), current, false},
        {QString(), QString(), true},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("00000000000000000000000000000000"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBString::sameIdentifier(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(CBString, humanReadableFiletype)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words\n");
    // Closing flushes the buffered text to disk, so the file has its content before its type is
    // asked for.
    file.close();
    // Only a non-empty answer is required, which keeps the test independent of the wording of the
    // description.
    EXPECT_FALSE(CBString::humanReadableFiletype(path).isEmpty());
    EXPECT_TRUE(CBString::humanReadableFiletype(folder.filePath(QStringLiteral("missing.txt"))).isNull());
    EXPECT_TRUE(CBString::humanReadableFiletype(QString()).isNull());
}

} // namespace
