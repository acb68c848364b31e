/*
 * Checks a Base64 encoder and decoder against fixed pairs and against Qt's own implementation.
 * Encoding is expected to be standard padded Base64, while decoding is lenient: it accepts missing
 * padding and reads foreign characters as zero bits. The text forms add a UTF-8 step on top, and
 * there decoding can fail, which shows as an empty optional.
 */
#include "foundation/CBBase64.h"

#include <gtest/gtest.h>

namespace {

struct EncodeCase
{
    QByteArray bytes;
    QString text;
};

TEST(CBBase64Test, EncodesGroupsAndPadding)
{
    // Inputs of one, two and three bytes cover both padding lengths and none. "M" is 01001101: the
    // first six bits give T, the other two filled with zeros give Q, then two padding signs. The
    // explicit lengths matter for bytes containing NUL, where QByteArray would otherwise stop
    // early.
    const EncodeCase cases[] = {
        {QByteArray(), QStringLiteral("")},
        {QByteArray("M"), QStringLiteral("TQ==")},
        {QByteArray("Ma"), QStringLiteral("TWE=")},
        {QByteArray("Man"), QStringLiteral("TWFu")},
        {QByteArray("Many"), QStringLiteral("TWFueQ==")},
        {QByteArray("\xFB\xFF\xBF", 3), QStringLiteral("+/+/")},
        {QByteArray("\0\0\0", 3), QStringLiteral("AAAA")},
    };
    for (const EncodeCase& c : cases) {
        const QString encoded = CBBase64::encode(c.bytes);
        EXPECT_EQ(encoded, c.text) << c.bytes.toHex().constData();
        // QString compares null and empty as equal, so the comparison above can't tell that empty
        // input gives an empty string and not a null one.
        EXPECT_FALSE(encoded.isNull());
        EXPECT_EQ(CBBase64::decode(c.text), c.bytes) << c.text.toStdString();
    }
}

TEST(CBBase64Test, EveryByteValueSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    // The lengths leave remainders 2, 0 and 1 when divided by three, so each way of ending a text
    // is met: 254 and 255 bytes give 340 characters, 256 give 344.
    for (qsizetype length : {qsizetype(254), qsizetype(255), qsizetype(256)}) {
        const QByteArray bytes = all.left(length);
        const QString encoded = CBBase64::encode(bytes);
        EXPECT_EQ(encoded.size(), 4 * ((length + 2) / 3));
        EXPECT_EQ(CBBase64::decode(encoded), bytes);
        EXPECT_EQ(encoded, QString::fromLatin1(bytes.toBase64()));
    }
}

TEST(CBBase64Test, UnpaddedTextGivesTheBytesOfItsWholeCharacters)
{
    // Each character carries six bits and only full bytes come out: three characters hold 18 bits,
    // so two bytes; two hold 12, so one; a single one holds too few for a byte.
    EXPECT_EQ(CBBase64::decode(QStringLiteral("TWE")), QByteArray("Ma"));
    EXPECT_EQ(CBBase64::decode(QStringLiteral("TQ")), QByteArray("M"));
    EXPECT_EQ(CBBase64::decode(QStringLiteral("T")), QByteArray(""));
    EXPECT_EQ(CBBase64::decode(QStringLiteral("TWFueQ")), CBBase64::decode(QStringLiteral("TWFueQ==")));
    EXPECT_EQ(CBBase64::decode(QStringLiteral("")), QByteArray(""));
}

TEST(CBBase64Test, CharactersOutsideTheAlphabetCountAsZeroInTheirPlace)
{
    // Each bad character reads as "A" (value 0): the output keeps its length, the other groups
    // their bytes.
    const struct
    {
        QString damaged;
        QString asRead;
    } cases[] = {
        {QStringLiteral("TW!u"), QStringLiteral("TWAu")},
        {QStringLiteral("T=Fu"), QStringLiteral("TAFu")},
        {QStringLiteral("TWFu\nTWE="), QStringLiteral("TWFuATWE")},
        {QStringLiteral("TW\u00e9u"), QStringLiteral("TWAA")}, // two UTF-8 bytes, two zeros
        {QStringLiteral("****"), QStringLiteral("AAAA")},
    };
    for (const auto& c : cases) {
        const QByteArray decoded = CBBase64::decode(c.damaged);
        EXPECT_EQ(decoded, QByteArray::fromBase64(c.asRead.toLatin1())) << c.damaged.toStdString();
    }
}

TEST(CBBase64Test, ReadsExactlyTheGivenCharactersAndRejectsOnlyANullPointer)
{
    // isNull is needed here because a null and an empty QByteArray compare equal.
    EXPECT_TRUE(CBBase64::decode(nullptr, 4).isNull());
    EXPECT_EQ(CBBase64::decode("TWFuTWFu", 4), QByteArray("Man"));
    // A NUL inside the given length is a bad character, not the end.
    EXPECT_EQ(CBBase64::decode("TW\0u", 4), QByteArray::fromBase64("TWAu"));
}

TEST(CBBase64Test, TextFormsAreUtf8AndInvalidUtf8IsNoText)
{
    // The characters take one to four bytes in UTF-8, so every sequence length goes through the
    // round trip.
    const QString text = QStringLiteral("\ufeffCaf\u00e9 \u6f22\u5b57 \U0001F3B5");
    const QString encoded = CBBase64::encodeString(text);
    EXPECT_EQ(encoded, QString::fromLatin1(text.toUtf8().toBase64()));
    EXPECT_EQ(CBBase64::decodeString(encoded), text); // the byte-order mark stays

    // Empty text is a valid result, distinct from the missing value that stands for failure.
    const std::optional<QString> empty = CBBase64::decodeString(QString());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    // Two kinds of broken UTF-8: a lead byte followed by "(", which can't continue it, and a
    // three-byte sequence cut after its second byte. Both fail as a whole, with no partial text
    // returned.
    EXPECT_FALSE(CBBase64::decodeString(CBBase64::encode(QByteArray("\xC3\x28 bad", 6))).has_value());
    EXPECT_FALSE(CBBase64::decodeString(CBBase64::encode(QByteArray("cut \xE6\xBC", 6))).has_value());
}

} // namespace
