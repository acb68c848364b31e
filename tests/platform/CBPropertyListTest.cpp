/*
 * Tests reading, writing, normalising and comparing XML property lists, in memory and on disk.
 * Most tests walk a table of named cases and hand each to CBPropertyList, with SCOPED_TRACE
 * putting the case name into a failure. Results are judged by sameValue, which is stricter than
 * QVariant's own comparison, and by comparing raw file bytes before and after a call. Tests that
 * touch the disk each work in their own QTemporaryDir. Two of them lower a process limit or a
 * folder's permissions and put it back before they check the outcome.
 */
#include "platform/CBObject.h"
#include "platform/CBPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker text, not an empty array, so a lost file is not
// mistaken for an empty one when bytes are compared.
QByteArray bytesOnDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces the whole content, since WriteOnly truncates. The ASSERT macros return only from this
// helper: a failure is recorded, but the calling test carries on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Equal values of the same types all the way down (QVariant's own == treats 1 and 1.0 and "1" alike).
::testing::AssertionResult sameValue(const QVariant& expected, const QVariant& actual, const QString& where = {})
{
    // Compared first, so that below this point both values have the same type and the switch can
    // convert actual by the type of expected.
    if (expected.metaType() != actual.metaType())
        return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': type "
                                             << actual.metaType().name() << " instead of "
                                             << expected.metaType().name();
    switch (expected.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // QVariantMap keeps its keys sorted, so equal key sets give equal lists whatever the order
        // of insertion. Once they match, a.value() below cannot fall back to a default for a
        // missing key.
        if (e.keys() != a.keys())
            return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': keys "
                                                 << a.keys().join(u',').toStdString() << " instead of "
                                                 << e.keys().join(u',').toStdString();
        // The path grows with each level, so a failure deep inside reads like "/tracks[0]/title".
        // The first difference ends the comparison.
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            if (auto r = sameValue(it.value(), a.value(it.key()), where + u'/' + it.key()); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    case QMetaType::QVariantList: {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        // The sizes must match before the loop, which indexes both lists by the length of the
        // expected one.
        if (e.size() != a.size())
            return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': " << a.size()
                                                 << " items instead of " << e.size();
        for (qsizetype i = 0; i < e.size(); ++i)
            if (auto r = sameValue(e[i], a[i], where + QStringLiteral("[%1]").arg(i)); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    case QMetaType::Double: {
        const double e = expected.toDouble();
        const double a = actual.toDouble();
        // Plain == is wrong at two points: NaN never equals itself, and 0.0 equals -0.0. NaN is
        // therefore accepted against NaN, and the sign bit is compared along with the value.
        if ((std::isnan(e) && std::isnan(a)) || (e == a && std::signbit(e) == std::signbit(a)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': " << a << " instead of " << e;
    }
    case QMetaType::QDateTime:
        // QDateTime's == compares instants, so 12:30 at UTC+2 equals 10:30 UTC. The separate
        // timeSpec check makes sure the value really came back in UTC.
        if (expected.toDateTime() == actual.toDateTime() && actual.toDateTime().timeSpec() == Qt::UTC)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': "
                                             << actual.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    default:
        // Reached with equal types only, so QVariant's loose conversions between types play no
        // part here.
        if (expected == actual)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at '" << where.toStdString() << "': '"
                                             << actual.toString().toStdString() << "' instead of '"
                                             << expected.toString().toStdString() << "'";
    }
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Every byte value once, from 0 to 255, including NUL and sequences that are not valid UTF-8. Data
// that was handled as text anywhere on the way would come back changed.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

struct RoundTripCase
{
    const char* name;
    QVariant value;
};

// The values already have the types the reader returns, such as qlonglong and not int, because
// sameValue treats a different integer type as a failure.
std::vector<RoundTripCase> roundTripCases()
{
    // Mixes maps and lists, with empty containers at several levels and a map entry whose key is
    // empty, so neither emptiness nor an empty key may be dropped on the way.
    QVariantMap nested{{QStringLiteral("tracks"),
                        QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("One")},
                                                 {QStringLiteral("length"), qlonglong(215)}},
                                     QVariantMap{},
                                     QVariantList{QVariantList{}, QStringLiteral("deep")}}},
                       {QStringLiteral("empty dict"), QVariantMap{}},
                       {QStringLiteral("empty array"), QVariantList{}},
                       {QString(), QStringLiteral("empty key")}};
    // Several cases fail if the text is written naively. An XML parser turns a raw CR or CRLF into
    // LF, so a carriage return survives only as a character reference; "]]>" may not stand
    // unescaped in text; 0.1 needs enough digits to read back as the same double. The integer
    // limits check that the full signed 64-bit range gets through. Names must stay unique, since
    // the round-trip test also uses them as map keys.
    return {
        {"plain string", QStringLiteral("Abbey Road")},
        {"empty string", QString()},
        {"xml special characters", QStringLiteral("<a href=\"x\">&amp; 'b' ]]> </a>")},
        {"line ends", QStringLiteral("cr\rlf\ncrlf\r\nend\r")},
        {"tab and surrounding white space", QStringLiteral("  \tpadded\t \n")},
        {"white space only", QStringLiteral(" \n\t ")},
        {"unicode beyond the basic plane", QStringLiteral("Bj\u00f6rk \u00e9t\u00e9 \U0001F3B5 \u65e5\u672c")},
        {"integer zero", qlonglong(0)},
        {"negative integer", qlonglong(-42)},
        {"integer beyond 32 bits", qlonglong(1) << 40},
        {"largest integer", std::numeric_limits<qlonglong>::max()},
        {"smallest integer", std::numeric_limits<qlonglong>::min()},
        {"real", 0.1},
        {"negative real", -2.5},
        {"negative tiny real", -1.5e-300},
        {"huge real", 1.7976931348623157e308},
        {"negative zero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"negative infinity", -std::numeric_limits<double>::infinity()},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"true", true},
        {"false", false},
        {"date", utc(2024, 2, 29, 23, 59, 58)},
        {"early date", utc(1, 1, 1, 0, 0, 0)},
        {"empty data", QByteArray()},
        {"binary data", allBytes()},
        {"empty dict", QVariantMap{}},
        {"empty array", QVariantList{}},
        {"nested", nested},
        {"keys with special characters",
         QVariantMap{{QStringLiteral("a<b>&c"), qlonglong(1)}, {QStringLiteral("line\r\nkey"), true}}},
    };
}

} // namespace

// Every value type, in memory and through a file: each comes back with its type and value exactly.
TEST(CBPropertyList, RoundTripsEveryType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Collects every case under its name, so that the file part of the test writes them all as one
    // dictionary.
    QVariantMap all;
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        QString error;
        const QByteArray xml = CBPropertyList::toXml(c.value, &error);
        // An empty result is how toXml reports failure; the reason is then in error.
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        const std::optional<QVariant> back = CBPropertyList::fromXml(xml, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString() << "\n" << xml.toStdString();
        EXPECT_TRUE(sameValue(c.value, *back)) << xml.toStdString();
        all.insert(QString::fromLatin1(c.name), c.value);
    }

    const QString path = dir.filePath(QStringLiteral("all.plist"));
    QString error;
    ASSERT_TRUE(CBPropertyList::writeFile(path, all, &error)) << error.toStdString();
    const QByteArray written = bytesOnDisk(path);
    // The first 38 bytes of kHeader are the XML declaration up to and including "?>", without the
    // line break after it.
    EXPECT_TRUE(written.startsWith(kHeader.left(38))) << written.left(80).toStdString();
    EXPECT_TRUE(written.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    EXPECT_TRUE(written.contains("<plist version=\"1.0\">"));
    const std::optional<QVariant> back = CBPropertyList::readFile(path, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_TRUE(sameValue(all, *back));
    // Writing what was read gives the same bytes: the form is stable.
    EXPECT_EQ(CBPropertyList::toXml(*back), written);
}

// Values of other Qt types are written as the property-list type they stand for.
TEST(CBPropertyList, WritesOtherQtTypesAsTheirPropertyListType)
{
    // In June Berlin is two hours ahead of UTC, so 12:30:15.999 becomes 10:30:15. The milliseconds
    // are cut off, not rounded up to 16 seconds.
    const QDateTime berlin(QDate(2023, 6, 1), QTime(12, 30, 15, 999), QTimeZone("Europe/Berlin"));
    // Integers of each width are expected as qlonglong. 4000000000 lies above the largest 32-bit
    // int, 2147483647, so a conversion through int would spoil it, and 1 shifted by 62 still fits
    // the signed 64-bit range.
    const struct
    {
        const char* name;
        QVariant value;
        QVariant expected;
    } cases[] = {
        {"int", QVariant(int(-7)), QVariant(qlonglong(-7))},
        {"unsigned", QVariant(uint(4000000000u)), QVariant(qlonglong(4000000000LL))},
        {"unsigned 64", QVariant(qulonglong(1) << 62), QVariant(qlonglong(1) << 62)},
        {"float", QVariant(1.5f), QVariant(1.5)},
        {"string list", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"hash", QVariant(QVariantHash{{QStringLiteral("k"), 1}}), QVariant(QVariantMap{{QStringLiteral("k"), qlonglong(1)}})},
        {"local date with milliseconds", QVariant(berlin), QVariant(utc(2023, 6, 1, 10, 30, 15))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // canonical gives the converted value without any XML. The same expectation is then put to
        // a full write and read, so the two paths cannot drift apart.
        const std::optional<QVariant> canonical = CBPropertyList::canonical(c.value, &error);
        ASSERT_TRUE(canonical.has_value()) << error.toStdString();
        EXPECT_TRUE(sameValue(c.expected, *canonical));
        const std::optional<QVariant> back = CBPropertyList::fromXml(CBPropertyList::toXml(c.value), &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_TRUE(sameValue(c.expected, *back));
    }
}

// Forms other writers produce: self-closing elements, indentation, comments, wrapped Base64.
TEST(CBPropertyList, ReadsTheFormsOtherWritersUse)
{
    // The Base64 case is split by line breaks and tabs; joined, AAECAwQ= decodes to the five bytes
    // 0 to 4, and the explicit length 5 is needed because the first of them is NUL. In the CDATA
    // case the carriage return comes from a reference, so the parser's line end conversion must
    // leave it alone, and the pieces must join into one string.
    const struct
    {
        const char* name;
        QByteArray body;
        QVariant expected;
    } cases[] = {
        {"self-closing dict", "<dict/>", QVariantMap{}},
        {"self-closing array", "<array/>", QVariantList{}},
        {"self-closing string", "<string/>", QString()},
        {"empty pair dict", "<dict></dict>", QVariantMap{}},
        {"indented with comments",
         "\n\t<dict>\n\t\t<!-- a comment -->\n\t\t<key>a</key>\n\t\t<array>\n\t\t\t<integer> 12 </integer>\n"
         "\t\t\t<true/>\n\t\t</array>\n\t</dict>\n",
         QVariantMap{{QStringLiteral("a"), QVariantList{qlonglong(12), true}}}},
        {"wrapped base64", "<data>\n\tAAEC\n\tAwQ=\n\t</data>", QByteArray("\x00\x01\x02\x03\x04", 5)},
        {"cdata and references", "<string><![CDATA[<raw>]]>&amp;&#13;&#x41;</string>", QStringLiteral("<raw>&\rA")},
        {"real without a point", "<real>3</real>", 3.0},
        {"real with exponent", "<real>-1.25E+3</real>", -1250.0},
        {"explicit plus", "<integer>+17</integer>", qlonglong(17)},
        {"infinity spelled short", "<real>-inf</real>", -std::numeric_limits<double>::infinity()},
        {"later duplicate key wins", "<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>",
         QVariantMap{{QStringLiteral("k"), qlonglong(2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Each body is only the value; header and root element are added here.
        std::optional<QVariant> value =
            CBPropertyList::fromXml(kHeader + "<plist version=\"1.0\">" + c.body + "</plist>\n", &error);
        ASSERT_TRUE(value.has_value()) << error.toStdString();
        EXPECT_TRUE(sameValue(c.expected, *value));
    }
    // Without declaration and DOCTYPE as well.
    const std::optional<QVariant> bare = CBPropertyList::fromXml("<plist><integer>5</integer></plist>");
    // The root has no version attribute either, so that too must be optional.
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(sameValue(qlonglong(5), *bare));
}

// Each malformed file gives nullopt and an error naming the file and the line, and the file stays
// byte for byte as it was.
TEST(CBPropertyList, MalformedFilesGiveAnErrorAndStayUntouched)
{
    // The arrays are never closed. The expected message speaks of depth, so the reader has to stop
    // at its nesting limit before it meets the end of the text.
    QByteArray deep = kHeader + "<plist>";
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    const struct
    {
        const char* name;
        QByteArray content;
        int line; // 0: any
        // A fragment the error has to contain, mostly the offending element or text itself.
        const char* message;
    } cases[] = {
        {"empty file", "", 0, ""},
        {"truncated", kHeader + "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<string>abc", 0, ""},
        {"truncated after the value", kHeader + "<plist version=\"1.0\">\n<dict/>\n", 0, ""},
        {"not xml", "this is not a property list", 1, ""},
        {"wrong root", kHeader + "<dict>\n</dict>\n", 3, "<dict>"},
        {"unknown element", kHeader + "<plist>\n<dict>\n<key>a</key><number>1</number>\n</dict>\n</plist>\n", 5, "<number>"},
        {"bad integer", kHeader + "<plist>\n<array>\n<integer>12a</integer>\n</array>\n</plist>\n", 5, "12a"},
        {"empty integer", kHeader + "<plist>\n<integer/>\n</plist>\n", 4, "integer"},
        {"integer beyond 64 bits", kHeader + "<plist>\n<integer>9223372036854775808</integer>\n</plist>\n", 4,
         "9223372036854775808"},
        {"bad real", kHeader + "<plist>\n<real>1.2.3</real>\n</plist>\n", 4, "1.2.3"},
        {"bad date", kHeader + "<plist>\n<date>2021-13-01T00:00:00Z</date>\n</plist>\n", 4, "2021-13-01"},
        {"date of another form", kHeader + "<plist>\n<date>01.02.2021</date>\n</plist>\n", 4, "01.02.2021"},
        {"bad base64", kHeader + "<plist>\n<data>AA*=</data>\n</plist>\n", 4, "Base64"},
        {"key without value", kHeader + "<plist>\n<dict>\n<key>a</key>\n</dict>\n</plist>\n", 6, "\"a\""},
        {"value without key", kHeader + "<plist>\n<dict>\n<string>a</string>\n</dict>\n</plist>\n", 5, "<key>"},
        {"text in an array", kHeader + "<plist>\n<array>\nloose\n</array>\n</plist>\n", 0, "loose"},
        {"element inside a string", kHeader + "<plist>\n<string>a<b/></string>\n</plist>\n", 4, "<b>"},
        {"text inside true", kHeader + "<plist>\n<true>no</true>\n</plist>\n", 4, "true"},
        {"two values", kHeader + "<plist>\n<true/>\n<false/>\n</plist>\n", 5, "more than one"},
        {"no value", kHeader + "<plist version=\"1.0\">\n</plist>\n", 4, "no value"},
        {"content after the root", kHeader + "<plist><true/></plist>\n<plist/>\n", 0, ""},
        {"undeclared entity", kHeader + "<plist>\n<string>&nbsp;</string>\n</plist>\n", 4, ""},
        {"nested too deep", deep, 0, "deeper"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One path serves all cases, as writeBytes replaces the content each time. The space in
        // the name checks that the error shows the path as it is, not in an encoded form.
        const QString path = dir.filePath(QStringLiteral("bad file.plist"));
        writeBytes(path, c.content);
        QString error;
        EXPECT_FALSE(CBPropertyList::readFile(path, &error).has_value());
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
        if (c.line)
            EXPECT_TRUE(error.contains(QStringLiteral("line %1:").arg(c.line))) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QStringLiteral("line "))) << error.toStdString();
        EXPECT_EQ(bytesOnDisk(path), c.content);
    }
}

TEST(CBPropertyList, MissingFileGivesAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.plist"));
    QString error;
    EXPECT_FALSE(CBPropertyList::readFile(path, &error).has_value());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // Trying to read must not create the file.
    EXPECT_FALSE(QFile::exists(path));
}

// A value a property list cannot hold is refused before the file is touched; the message says where.
TEST(CBPropertyList, RefusesValuesItCannotHoldAndKeepsTheOldFile)
{
    CBObject object;
    // Each value is one that would otherwise be lost or altered in silence. The expected text is
    // either the place inside the value, a list index such as "[1]" or a key such as "o", or a
    // word for what is wrong.
    const struct
    {
        const char* name;
        QVariant value;
        const char* where;
    } cases[] = {
        {"nil in a list", QVariantList{1, QVariant()}, "\"[1]\""},
        {"nil root", QVariant(), "nil"},
        {"object", QVariantMap{{QStringLiteral("o"), CBVariant(&object)}}, "\"o\""},
        {"other Qt type", QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}, "QPoint"},
        {"invalid date", QDateTime(), "date"},
        {"unsigned beyond the signed range", QVariant(std::numeric_limits<qulonglong>::max()), "too large"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("keep.plist"));
    // A good file is put in place first, so there is something a refused write could damage.
    ASSERT_TRUE(CBPropertyList::writeFile(path, QVariantMap{{QStringLiteral("old"), true}}));
    const QByteArray old = bytesOnDisk(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // toXml, canonical and writeFile are each asked, as all three have to refuse the same
        // values.
        EXPECT_TRUE(CBPropertyList::toXml(c.value, &error).isEmpty());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.where))) << error.toStdString();
        EXPECT_FALSE(CBPropertyList::canonical(c.value).has_value());
        // Clears the text left by toXml, so that the next check sees only what writeFile reports.
        error.clear();
        EXPECT_FALSE(CBPropertyList::writeFile(path, c.value, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(bytesOnDisk(path), old);
    }
    // Hidden files are listed too, so a temporary file left by one of the refused writes would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.plist")});
}

// Characters XML cannot carry are left out of strings and keys, as every XML writer here does: the
// rest of the document is written and reads back as it was.
TEST(CBPropertyList, LeavesOutCharactersItCannotCarryAndWritesTheRest)
{
    // U+FFFF is a valid QChar, but XML 1.0 does not allow it, not even as a character reference.
    const QString nonCharacter(QChar(0xFFFF));
    // The two cases of colliding keys cover both orders of visiting. QVariantMap sorts its keys,
    // so the clean "k" comes before "k" followed by U+FFFF, but after the key that starts with the
    // control character. The clean key's value must win both times. Surrogates count only as
    // pairs: the pair for U+1F600 stays, while a lone 0xD800 goes.
    const struct
    {
        const char* name;
        QVariant value;
        // What remains after cleaning, in the reader's types: the int 3 is expected as qlonglong
        // 3.
        QVariant written;
    } cases[] = {
        {"noncharacter at the root", QString(u"a" + nonCharacter + u"z"), QStringLiteral("az")},
        {"control character among others",
         QVariantMap{{QStringLiteral("title"), QStringLiteral("a\x01z")}, {QStringLiteral("count"), 3}},
         QVariantMap{{QStringLiteral("title"), QStringLiteral("az")}, {QStringLiteral("count"), qlonglong(3)}}},
        {"nul character in a list", QVariantList{QStringLiteral("ok"), QString(QChar(0))},
         QVariantList{QStringLiteral("ok"), QString()}},
        {"unpaired surrogate", QVariantMap{{QStringLiteral("s"), QString(QChar(0xD800)).append(u'x')}},
         QVariantMap{{QStringLiteral("s"), QStringLiteral("x")}}},
        {"surrogate pair kept", QString::fromUtf16(u"\U0001F600" u"\uFFFE"), QString::fromUtf16(u"\U0001F600")},
        {"control character in a key", QVariantMap{{QStringLiteral("a\x1b"), 1}},
         QVariantMap{{QStringLiteral("a"), qlonglong(1)}}},
        // A key that only equals another once cleaned never replaces that one's value.
        {"cleaned key meets a clean one",
         QVariantMap{{QStringLiteral("k"), QStringLiteral("clean")}, {QString(u"k" + nonCharacter), QStringLiteral("odd")}},
         QVariantMap{{QStringLiteral("k"), QStringLiteral("clean")}}},
        {"cleaned key read before the clean one",
         QVariantMap{{QStringLiteral("\x01k"), QStringLiteral("odd")}, {QStringLiteral("k"), QStringLiteral("clean")}},
         QVariantMap{{QStringLiteral("k"), QStringLiteral("clean")}}},
        {"nested deep in a list of maps",
         QVariantList{QVariantMap{{QStringLiteral("n"), QString(u"x" + nonCharacter + u"\x07y")}}, true},
         QVariantList{QVariantMap{{QStringLiteral("n"), QStringLiteral("xy")}}, true}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("prefs.plist"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Cleaning is no failure: canonical has to return a value here, unlike for the types it
        // refuses.
        const std::optional<QVariant> canonical = CBPropertyList::canonical(c.value, &error);
        ASSERT_TRUE(canonical.has_value()) << error.toStdString();
        EXPECT_TRUE(sameValue(c.written, *canonical));
        ASSERT_TRUE(CBPropertyList::writeFile(path, c.value, &error)) << error.toStdString();
        // A failed read turns into an invalid QVariant, which sameValue reports as a type
        // difference, where dereferencing an empty optional would be undefined behaviour.
        EXPECT_TRUE(sameValue(c.written, CBPropertyList::readFile(path).value_or(QVariant())));
    }
}

// A write that fails half-way (here the file size limit stops it) leaves the old file whole and no
// temporary file behind.
TEST(CBPropertyList, FailedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("prefs.plist"));
    ASSERT_TRUE(CBPropertyList::writeFile(path, QVariantMap{{QStringLiteral("old"), QStringLiteral("value")}}));
    const QByteArray old = bytesOnDisk(path);

    // 512 KiB of data grows by a third as Base64, to about 683 KiB, far beyond the 16 KiB limit
    // set below, so the write cannot finish.
    const QVariantMap large{{QStringLiteral("blob"), QByteArray(512 * 1024, 'x')}};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an ordinary error that writeFile can report. This must be in place before
    // the limit is used.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool written = CBPropertyList::writeFile(path, large, &error);
    // The limit and the signal handler belong to the whole process, so both are restored before
    // any check, and whatever runs later, including gtest's own output, is not affected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(bytesOnDisk(path), old);
    // The listing includes hidden files, so a half-written temporary file would be found whatever
    // its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("prefs.plist")});
    // And once the limit is gone the same write succeeds.
    ASSERT_TRUE(CBPropertyList::writeFile(path, large, &error)) << error.toStdString();
    // Reading the large value back shows that the second write replaced the old content
    // completely.
    EXPECT_TRUE(sameValue(large, CBPropertyList::readFile(path).value_or(QVariant())));
}

TEST(CBPropertyList, WriteCreatesMissingFoldersAndFailsCleanlyWhereItCannot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nested = dir.filePath(QStringLiteral("a/b/c.plist"));
    // Neither "a" nor "a/b" exists yet, so writeFile has to create both levels itself.
    ASSERT_TRUE(CBPropertyList::writeFile(nested, QVariantList{1}));
    EXPECT_TRUE(CBPropertyList::readFile(nested).has_value());

    // A folder on the way is a file.
    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    QString error;
    // "file" is a regular file, so no folder can be made below it. The write has to fail without
    // replacing that file by a folder.
    EXPECT_FALSE(CBPropertyList::writeFile(dir.filePath(QStringLiteral("file/sub/c.plist")), QVariantList{1}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bytesOnDisk(dir.filePath(QStringLiteral("file"))), QByteArray("x"));

    // The target is a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.plist")));
    EXPECT_FALSE(CBPropertyList::writeFile(dir.filePath(QStringLiteral("folder.plist")), QVariantList{1}, &error));
    // The folder must still be there, not swapped for the new file.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.plist"))).isDir());
}

// A folder the user may not write to. Root writes anywhere, so this only says something otherwise.
TEST(CBPropertyList, UnwritableFolderFailsAndLeavesTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root; FailedWriteLeavesTheOldFile covers the failure";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/prefs.plist");
    ASSERT_TRUE(CBPropertyList::writeFile(path, QVariantMap{{QStringLiteral("old"), 1}}));
    const QByteArray old = bytesOnDisk(path);
    // Without write permission no entry can be added to or replaced in the folder, but it can
    // still be entered and its files read, which bytesOnDisk needs below. The file's own
    // permissions are not touched, so a writer that overwrote it in place could still succeed and
    // would fail this test.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QString error;
    const bool written = CBPropertyList::writeFile(path, QVariantMap{{QStringLiteral("new"), 2}}, &error);
    // Write permission returns before the checks, since QTemporaryDir could not remove the file
    // inside the folder without it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(bytesOnDisk(path), old);
}

// A list above the cap is refused by its size before anything is read (a sparse file of 8 GiB
// would exhaust the memory otherwise), and so is what is no regular file (a pipe would block, a
// device never end); the file stays as it is. Within the cap everything reads as before.
TEST(CBPropertyList, ListsAboveTheCapAndFilesThatAreNoFilesAreRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray small = kHeader + "<plist version=\"1.0\">\n<dict><key>a</key><integer>1</integer></dict>\n</plist>\n";
    // Resizing an empty file to 8 GiB gives a sparse file that takes hardly any disk space; 8
    // times 1024 is the 8192.0 MiB in the message. The cap itself is still allowed: a file of
    // exactly small.size() bytes is read, while a cap one byte lower refuses it. The device is
    // reached through a symbolic link, so the check has to look at the link's target.
    const struct
    {
        const char* name;
        // Creates the file, pipe or link at the given path; nothing exists there beforehand.
        std::function<void(const QString& path)> make;
        qint64 cap;
        const char* message; // empty: read
    } cases[] = {
        {"8 GiB", [](const QString& path) { QFile file(path); ASSERT_TRUE(file.open(QIODevice::WriteOnly)); ASSERT_TRUE(file.resize(qint64(8) << 30)); },
         CBPropertyList::kMaxSize, "too large (8192.0 MiB; at most 32.0 MiB are read)"},
        {"one byte above a cap", [&](const QString& path) { writeBytes(path, small); }, small.size() - 1, "too large"},
        {"at the cap", [&](const QString& path) { writeBytes(path, small); }, small.size(), ""},
        {"a pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         CBPropertyList::kMaxSize, "not a regular file"},
        {"a device", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         CBPropertyList::kMaxSize, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a path of its own, because a pipe or a link left by an earlier case would
        // get in the way of creating the next one.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".plist"));
        c.make(path);
        const QFileInfo before(path);
        QString error;
        const std::optional<QVariant> read = CBPropertyList::readFile(path, &error, c.cap);
        // An empty message marks a case that must be read, so a value is expected exactly then.
        EXPECT_EQ(read.has_value(), !*c.message) << error.toStdString();
        if (*c.message) {
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
        }
        EXPECT_EQ(QFileInfo(path).size(), before.size());
    }
    QString error;
    // The limit also holds for bytes already in memory, one byte over being enough.
    EXPECT_FALSE(CBPropertyList::fromXml(small, &error, small.size() - 1));
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();

    // A list that would be larger than the cap is not written: the program could not read it back.
    const QString kept = dir.filePath(QStringLiteral("kept.plist"));
    writeBytes(kept, small);
    // The blob alone has as many bytes as the cap, and Base64 makes it a third longer, so 32 MiB
    // would become nearly 43 MiB of text. The refusal has to come before the existing file is
    // replaced.
    EXPECT_FALSE(CBPropertyList::writeFile(kept, QVariantMap{{QStringLiteral("blob"), QByteArray(CBPropertyList::kMaxSize, 'x')}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
    EXPECT_EQ(bytesOnDisk(kept), small);
}

// Two lists are the same when they would be written the same.
TEST(CBPropertyList, SameListsAreThoseWrittenAlike)
{
    const QVariantMap nested{{QStringLiteral("list"), QVariantList{qlonglong(1), QStringLiteral("a")}}};
    // Sameness follows the written form, not C++ equality. NaN differs from itself under == but is
    // written alike each time, so it counts as the same; 0.0 and -0.0 are equal under == but are
    // written differently. Types count as well, so 1, 1.0 and true are three different values, and
    // keys are compared with their case.
    const struct
    {
        const char* name;
        QVariant a;
        QVariant b;
        bool same;
    } cases[] = {
        {"equal maps", nested, nested, true},
        {"a list item differs", nested, QVariantMap{{QStringLiteral("list"), QVariantList{qlonglong(2), QStringLiteral("a")}}}, false},
        {"a key differs", nested, QVariantMap{{QStringLiteral("List"), QVariantList{qlonglong(1), QStringLiteral("a")}}}, false},
        {"a key more", nested, QVariantMap{{QStringLiteral("list"), QVariantList{qlonglong(1), QStringLiteral("a")}}, {QStringLiteral("b"), true}}, false},
        {"1 and true", qlonglong(1), true, false},
        {"1 and 1.0", qlonglong(1), 1.0, false},
        {"text and bytes", QStringLiteral("a"), QByteArray("a"), false},
        {"NaN and NaN", std::nan(""), std::nan(""), true},
        {"0 and -0", 0.0, -0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional is dereferenced unchecked, so a case added to the table must hold only
        // values that canonical accepts.
        const QVariant a = *CBPropertyList::canonical(c.a);
        const QVariant b = *CBPropertyList::canonical(c.b);
        // Asked in both orders, because a comparison that walked only the first map's keys would
        // miss the additional key in the second.
        EXPECT_EQ(CBPropertyList::same(a, b), c.same);
        EXPECT_EQ(CBPropertyList::same(b, a), c.same);
        // Ties same to its definition: its answer must agree with comparing the two XML texts byte
        // for byte.
        EXPECT_EQ(CBPropertyList::toXml(a) == CBPropertyList::toXml(b), c.same);
    }
}
