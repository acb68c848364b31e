// The value transformers, found by class name, in US English.

#include "foundation/CBValueTransformers.h"
#include "platform/CBUserDefaults.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Separators, the currency sign and day names in the expected texts depend on the default locale,
// so it is set before each test and put back afterwards for other suites in the same process.
class CBValueTransformersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(previous); }
    QLocale previous;
};

// How an answer is compared: nil, a value, or an image path ending in a name.
struct Expected
{
    enum Kind { Nil, Value, Image } kind;
    // For Image this holds the bare file name; for Nil it stays unset and is not looked at.
    QVariant value;
};
Expected nil() { return {Expected::Nil, {}}; }
Expected is(const QVariant& value) { return {Expected::Value, value}; }
Expected image(const char* name) { return {Expected::Image, QString::fromLatin1(name)}; }

// Uses EXPECT only, so a wrong answer is reported and the caller's loop goes on to its next row.
void check(const QVariant& answer, const Expected& expected)
{
    switch (expected.kind) {
    case Expected::Nil:
        EXPECT_TRUE(CBIsNil(answer)) << answer.toString().toStdString();
        break;
    case Expected::Value:
        EXPECT_FALSE(CBIsNil(answer));
        // Equal values of different types do not pass: a row expecting the bool true fails on the
        // integer 1, and one expecting the integer 0 fails on a double. A table row therefore has
        // to give its value in the exact type the transformer returns.
        EXPECT_TRUE(CBValuesEqual(answer, expected.value) && answer.typeId() == expected.value.typeId())
            << answer.toString().toStdString() << " (" << answer.typeName() << ") for " << expected.value.toString().toStdString();
        break;
    case Expected::Image:
        // The folder is left open, but the slash ties the match to the whole file name:
        // "/x/icon_status_0.png" passes, "/x/old_icon_status_0.png" does not.
        EXPECT_TRUE(answer.toString().endsWith(u'/' + expected.value.toString())) << answer.toString().toStdString();
        break;
    }
}

// Runs one table through the transformers by name. A row gives the input and the expected answer,
// and may ask for the reverse direction or a time format; rows are independent because the
// preference is written anew for each of them.
TEST_F(CBValueTransformersTest, EdgeCases)
{
    // U+2153 is the single character for one third. It is part of the RPM text in both directions:
    // the table expects 1 for this string and nil for a plain "33".
    const QString third = QStringLiteral("33 ") + QChar(0x2153);
    struct Case
    {
        const char* transformer;
        QVariant input;
        Expected output;
        bool reverse = false;
        // Null stands for no preference and is stored as an empty QVariant, so a row does not
        // inherit the format "2" from the row before it.
        const char* preference = nullptr; // kPreferencesTimeFormatHoursMins
    };
    // The time of day is set on purpose to something other than midnight: the expected date text
    // must not show it.
    const QDateTime date(QDate(2001, 3, 5), QTime(14, 30));
    // Rows sit on both sides of a limit: day 31 passes and 32 is nil, year 1999 passes while 999
    // and 10000 are nil. Zero and negative numbers are nil as currency but are shown as decimals.
    // With format "2", 135 minutes are 2 * 60 + 15 and give "2:15", and 5 gives "0:05" with a
    // padded zero; 605 seconds are 10 * 60 + 5, so "10:05". Reverse lookups need the exact text:
    // "Wanted" gives 1, "wanted" nil.
    const Case cases[] = {
        {"CBDayTransformer", QStringLiteral("1"), is(QStringLiteral("1"))},
        {"CBDayTransformer", QStringLiteral("31"), is(QStringLiteral("31"))},
        {"CBDayTransformer", QStringLiteral("0"), nil()},
        {"CBDayTransformer", QStringLiteral("32"), nil()},
        {"CBDayTransformer", QStringLiteral(""), nil()},
        {"CBDayTransformer", {}, nil()},
        {"CBMonthTransformer", QStringLiteral("12"), is(QStringLiteral("12"))},
        {"CBMonthTransformer", QStringLiteral("13"), nil()},
        {"CBYearTransformer", QStringLiteral("999"), nil()},
        {"CBYearTransformer", QStringLiteral("1999"), is(QStringLiteral("1999"))},
        {"CBYearTransformer", QStringLiteral("10000"), nil()},
        {"CBStringNumberTransformer", QStringLiteral("YES"), is(true)},
        {"CBStringNumberTransformer", QStringLiteral("No"), is(false)},
        {"CBStringNumberTransformer", QStringLiteral("3.5"), is(3.5)},
        {"CBStringNumberTransformer", {}, is(0)},
        {"CBRatingStringTranformer", 0, is(QStringLiteral("Not Rated"))},
        {"CBRatingStringTranformer", 1, is(QStringLiteral("1 Star"))},
        {"CBRatingStringTranformer", 2, is(QStringLiteral("2 Stars"))},
        {"CBRatingStringTranformer", QStringLiteral("5"), is(QStringLiteral("5 Stars"))},
        {"CBNumberReadItIconTransformer", 1, is(QStringLiteral("NSQuickLookTemplate"))},
        {"CBNumberReadItIconTransformer", 0, nil()},
        {"CBNumberSeenItIconTransformer", 1, is(QStringLiteral("NSQuickLookTemplate"))},
        {"CBNumberSeenItIconTransformer", 2, nil()},
        {"CBNumberCollectionStatusIconTransformer", 0, image("icon_status_0.png")},
        {"CBNumberCollectionStatusIconTransformer", 4, image("icon_status_4.png")},
        {"CBNumberCollectionStatusIconTransformer", 5, nil()},
        // Decimals of any sign are shown.
        {"CBNumberDecimalTransformer", 1234.5, is(QStringLiteral("1,234.5"))},
        {"CBNumberDecimalTransformer", 0, is(QStringLiteral("0"))},
        {"CBNumberDecimalTransformer", -2.25, is(QStringLiteral("-2.25"))},
        {"CBNumberDecimalTransformer", {}, nil()},
        {"CBNumberCurrencyTransformer", 12.5, is(QStringLiteral("$12.50"))},
        {"CBNumberCurrencyTransformer", 0, nil()},
        {"CBNumberCurrencyTransformer", -3, nil()},
        {"CBNumberBoolTransformer", true, is(QStringLiteral("Yes"))},
        {"CBNumberBoolTransformer", 0, is(QStringLiteral("No"))},
        {"CBNumberBoolTransformer", {}, is(QStringLiteral("No"))},
        {"CBDateShortStringTransformer", date, is(QStringLiteral("Monday, March 5, 2001"))},
        {"CBDateShortStringTransformer", {}, is(QStringLiteral(""))},
        {"CBSyncChangeNumberTransformer", 1, image("icon_changes_add.png")},
        {"CBSyncChangeNumberTransformer", 2, image("icon_changes_update.png")},
        {"CBSyncChangeNumberTransformer", 3, image("icon_changes_delete.png")},
        {"CBSyncChangeNumberTransformer", 4, nil()},
        {"CBMinutesHoursTransformer", 135, is(QStringLiteral("135 mins"))},
        {"CBMinutesHoursTransformer", 135, is(QStringLiteral("2:15")), false, "2"},
        {"CBMinutesHoursTransformer", 5, is(QStringLiteral("0:05")), false, "2"},
        {"CBMinutesHoursTransformer", {}, is(QStringLiteral(""))},
        {"CBMinutesHoursTextTransformer", 135, is(QStringLiteral("2 hr 15 min.")), false, "2"},
        {"CBMinutesHoursTextTransformer", 135, is(QStringLiteral("135 mins")), false, "1"},
        {"CBMinutesSecsTransformer", 75, is(QStringLiteral("1:15"))},
        {"CBMinutesSecsTransformer", QStringLiteral("605"), is(QStringLiteral("10:05"))},
        {"CBMinutesSecsTransformer", {}, is(QStringLiteral(""))},
        {"CBNumberCollectionStatusTransformer", 2, is(QStringLiteral("In Collection"))},
        {"CBNumberCollectionStatusTransformer", 7, nil()},
        {"CBNumberCollectionStatusTransformer", QStringLiteral("Wanted"), is(1), true},
        {"CBNumberCollectionStatusTransformer", QStringLiteral("wanted"), nil(), true},
        {"CBNumberRPMTransformer", 0, is(QStringLiteral("N/A"))},
        {"CBNumberRPMTransformer", 1, is(third)},
        {"CBNumberRPMTransformer", 3, is(QStringLiteral("78"))},
        {"CBNumberRPMTransformer", 4, nil()},
        {"CBNumberRPMTransformer", third, is(1), true},
        {"CBNumberRPMTransformer", QStringLiteral("45"), is(2), true},
        {"CBNumberRPMTransformer", QStringLiteral("33"), nil(), true},
        {"CBNumberColorTransformer", true, is(QStringLiteral("Black & White"))},
        {"CBNumberColorTransformer", false, is(QStringLiteral("Color"))},
        {"CBNumberColorTransformer", QStringLiteral("Color"), is(0), true},
        {"CBNumberColorTransformer", QStringLiteral("Colour"), nil(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transformer) + (c.reverse ? " reverse " : " ") + c.input.toString().toStdString());
        // Written before the transform, and also when the row has no preference, since the
        // defaults object is shared and keeps what the last row stored.
        CBUserDefaults::standardUserDefaults().setObject(c.preference ? QVariant(QString::fromLatin1(c.preference)) : QVariant(),
                                                         QStringLiteral("kPreferencesTimeFormatHoursMins"));
        const CBValueTransformer* transformer = CBValueTransformer::valueTransformerForName(QString::fromLatin1(c.transformer));
        // An unknown name ends the whole test here, because the next line would use a null
        // pointer; the rows after it are then not run.
        ASSERT_TRUE(transformer);
        check(c.reverse ? transformer->reverseTransformedValue(c.input) : transformer->transformedValue(c.input), c.output);
    }
}

// Checks the flag alone; the reverse answers themselves are in EdgeCases, whose reverse rows use
// just the three names of the second list. A transformer that gains or loses its reverse direction
// has to move between the lists.
TEST_F(CBValueTransformersTest, OnlyTheThreeTwoWayTransformersReverse)
{
    const char* oneWay[] = {"CBDayTransformer", "CBMonthTransformer", "CBYearTransformer", "CBStringNumberTransformer",
                            "CBRatingStringTranformer", "CBNumberReadItIconTransformer", "CBNumberSeenItIconTransformer",
                            "CBNumberCollectionStatusIconTransformer", "CBNumberDecimalTransformer",
                            "CBNumberCurrencyTransformer", "CBNumberBoolTransformer", "CBDateShortStringTransformer",
                            "CBSyncChangeNumberTransformer", "CBMinutesHoursTransformer", "CBMinutesHoursTextTransformer",
                            "CBMinutesSecsTransformer"};
    const char* twoWay[] = {"CBNumberCollectionStatusTransformer", "CBNumberRPMTransformer", "CBNumberColorTransformer"};
    for (const char* name : oneWay) {
        const CBValueTransformer* t = CBValueTransformer::valueTransformerForName(QString::fromLatin1(name));
        ASSERT_TRUE(t) << name;
        EXPECT_FALSE(t->allowsReverseTransformation()) << name;
    }
    for (const char* name : twoWay) {
        const CBValueTransformer* t = CBValueTransformer::valueTransformerForName(QString::fromLatin1(name));
        ASSERT_TRUE(t) << name;
        EXPECT_TRUE(t->allowsReverseTransformation()) << name;
    }
}

// The internal form is text without grouping, unlike what the transformer displays: 1234.5 becomes
// "1234.5" here but "1,234.5" in EdgeCases. Each number must also come back from its text
// unchanged.
TEST_F(CBValueTransformersTest, DecimalsKeepTheUserFieldsInternalForm)
{
    struct Case
    {
        QVariant number;
        QVariant internal;
    };
    // 0.1 has no exact binary form, so it shows that the text is the short "0.1" and not a long
    // expansion. 123456789.125 needs twelve digits and would lose some at a default precision of
    // six.
    const Case cases[] = {
        {1234.5, QStringLiteral("1234.5")},
        {0, QStringLiteral("0")},
        {-1.25, QStringLiteral("-1.25")},
        {0.1, QStringLiteral("0.1")},
        {123456789.125, QStringLiteral("123456789.125")},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toString().toStdString());
        const QVariant internal = CBNumberDecimalTransformer::numberToInternalString(c.number);
        EXPECT_EQ(internal, c.internal);
        if (!CBIsNil(c.internal))
            EXPECT_EQ(CBNumberDecimalTransformer::internalStringToNumber(internal.toString()).toDouble(), c.number.toDouble());
    }
    // Reading accepts more than writing produces: the grouping comma is skipped, although
    // numberToInternalString is expected to leave it out.
    EXPECT_EQ(CBNumberDecimalTransformer::internalStringToNumber(QStringLiteral("1,234.5")).toDouble(), 1234.5);
    // A null string and text that is no number must give nil and not 0, because 0 is a real
    // decimal with the internal form "0".
    EXPECT_TRUE(CBIsNil(CBNumberDecimalTransformer::internalStringToNumber(QString())));
    EXPECT_TRUE(CBIsNil(CBNumberDecimalTransformer::internalStringToNumber(QStringLiteral("abc"))));
}

} // namespace
