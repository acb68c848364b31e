#include "foundation/CBStringEncodings.h"

#include "foundation/CBBase64.h"
#include "foundation/CBDebugger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include <zlib.h>

namespace {

// Raw inflate straight through zlib, independent of the code under test.
std::optional<QByteArray> zlibRawInflate(const QByteArray& deflated)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    QByteArray out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    const bool consumedAll = stream.avail_in == 0;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || !consumedAll)
        return std::nullopt;
    return out;
}

QString repeatedText(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Distinct CJK characters, spread over the block: 3 UTF-8 bytes each that deflate barely shrinks.
QString cjk(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(char16_t(0x4E00 + (i * 7919) % 0x5000));
    return text;
}

struct TextCase
{
    const char* name;
    QString text;
};

QList<TextCase> texts()
{
    return {
        {"empty", QStringLiteral("")},
        {"one character", QStringLiteral("x")},
        {"three letters", QStringLiteral("abc")},
        {"200 CJK characters", cjk(200)},
        {"mixed scripts", QStringLiteral("\ufeffSch\u00f6nberg \u2013 \u0412\u0435\u0441\u043d\u0430 \U0001F3B5 \"<&>\"\n\t")},
        {"embedded NUL", QStringLiteral("before") + QChar(0) + QStringLiteral("after")},
        {"repetitive XML", repeatedText(QStringLiteral("<userdefinedvalue><key>12</key><value>Live</value></userdefinedvalue>"), 300)},
    };
}

TEST(CBStringEncodingsTest, EveryFormGivesBackItsText)
{
    for (const TextCase& c : texts()) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> zipped = CBString::zippedString(c.text);
        ASSERT_TRUE(zipped.has_value());
        EXPECT_EQ(CBString::unzippedString(*zipped), c.text);
        EXPECT_EQ(CBString::unmangledString(*zipped), c.text); // replies are the zipped form

        const std::optional<QString> submitted = CBString::mangledSubmitString(c.text);
        ASSERT_TRUE(submitted.has_value());
        EXPECT_EQ(CBString::unmangledString(*submitted), c.text);
    }
}

// Deflating reuses its state on each thread: a text zips to the same form whatever was zipped
// before it, on this thread or on a new one.
TEST(CBStringEncodingsTest, ATextZipsAlikeWhateverCameBefore)
{
    QList<QString> fresh;
    for (const TextCase& c : texts()) {
        std::thread([&] { fresh.append(CBString::zippedString(c.text).value_or(QString())); }).join();
    }
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = texts().size() - 1; i >= 0; --i) {
            SCOPED_TRACE(texts().at(i).name);
            EXPECT_EQ(CBString::zippedString(texts().at(i).text), fresh.at(i));
        }
    }
}

// The form of the last text zipped is kept for its repeat: a repeat, a text differing from it in
// one character or in length only, and a long text past what is kept each get their own form.
TEST(CBStringEncodingsTest, ARepeatedTextGetsItsOwnFormAndNoOther)
{
    const QString dirty = QStringLiteral("<dirty>1</dirty>");
    const QString longText = repeatedText(QStringLiteral("<userdefinedvalue>x</userdefinedvalue>"), 40);
    const QList<QString> sequence = {dirty, dirty, QStringLiteral("<dirty>0</dirty>"), dirty,
                                     dirty + QStringLiteral("<scaledimagesize>1</scaledimagesize>"), dirty,
                                     longText, longText, longText + QStringLiteral("y"), QString(), QString(), dirty};
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        SCOPED_TRACE(i);
        QString fresh; // zipped on a thread of its own, where nothing came before
        std::thread([&] { fresh = CBString::zippedString(sequence[i]).value_or(QStringLiteral("failed")); }).join();
        const std::optional<QString> zipped = CBString::zippedString(sequence[i]);
        ASSERT_TRUE(zipped.has_value());
        EXPECT_EQ(*zipped, fresh);
        EXPECT_EQ(CBString::unzippedString(*zipped), sequence[i]);
    }
}

// The head of a zipped text answers as the whole text would, and needs only the head: a text cut
// after its first part still answers, where unzipping the whole fails.
TEST(CBStringEncodingsTest, TheHeadOfAZippedTextIsReadWithoutTheRest)
{
    const QByteArray mark = "<dirty>1</dirty>";
    for (const TextCase& c : texts()) {
        for (const QString& text : QStringList{c.text, QString::fromLatin1(mark) + c.text,
                                               QStringLiteral("<dirty>0</dirty>") + c.text, QString::fromLatin1(mark.left(10))}) {
            SCOPED_TRACE(std::string(c.name) + ": " + text.left(20).toStdString());
            const QString zipped = CBString::zippedString(text).value();
            for (const QByteArray& prefix : QList<QByteArray>{mark, text.left(3).toUtf8(), text.toUtf8(),
                                                              QByteArray(text.toUtf8() + "x"), QByteArray()})
                EXPECT_EQ(CBString::zippedStringStartsWith(zipped, prefix), text.toUtf8().startsWith(prefix))
                    << prefix.left(20).toStdString();
        }
    }

    // A long head that spans many pieces of the decoder, then a tail cut off: text deflate
    // barely shrinks, so the cut lies well after the head.
    const auto noise = [](int count, quint32 seed) {
        QString text;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += QChar(char16_t(0x4E00 + (seed >> 8) % 0x5000));
        }
        return text;
    };
    const QString head = noise(1000, 1);
    const QString zipped = CBString::zippedString(QString::fromLatin1(mark) + head + noise(6000, 2)).value();
    const QString cut = zipped.left(zipped.size() / 2);
    EXPECT_FALSE(CBString::unzippedString(cut).has_value());
    EXPECT_TRUE(CBString::zippedStringStartsWith(cut, mark));
    EXPECT_TRUE(CBString::zippedStringStartsWith(cut, QByteArray(mark + head.toUtf8())));
    EXPECT_FALSE(CBString::zippedStringStartsWith(cut, QByteArray(mark + head.left(999).toUtf8() + "x")));

    // Damage answers false, never a guess.
    for (const QString& damaged : {QStringLiteral("!!not zipped!!"), QStringLiteral("AAAA"), QStringLiteral("\u00e9\u00e9\u00e9\u00e9")})
        EXPECT_FALSE(CBString::zippedStringStartsWith(damaged, mark)) << damaged.toStdString();
}

TEST(CBStringEncodingsTest, TextThatDeflateCannotShrinkIsStillEncoded)
{
    // The deflated bytes outnumber the text's UTF-16 units: a buffer sized by the text fails.
    for (const QString& text : {QStringLiteral("x"), cjk(200)}) {
        const std::optional<QByteArray> deflated = CBString::compress3(text.toUtf8());
        ASSERT_TRUE(deflated.has_value());
        EXPECT_GT(deflated->size(), text.size());
        EXPECT_EQ(CBString::unzippedString(CBString::zippedString(text).value()), text);
    }
}

TEST(CBStringEncodingsTest, ZippedFormIsBase64OfARawDeflateStream)
{
    const QString text = repeatedText(QStringLiteral("<track><title>Intro</title></track>"), 200);
    const QString zipped = CBString::zippedString(text).value();
    EXPECT_LT(zipped.size(), text.size() / 10);

    const QByteArray deflated = QByteArray::fromBase64(zipped.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_FALSE(deflated.isEmpty());
    EXPECT_EQ(zipped, QString::fromLatin1(deflated.toBase64())); // standard alphabet, padded
    EXPECT_EQ(zlibRawInflate(deflated), text.toUtf8());          // no zlib header or trailer
    EXPECT_EQ(CBString::compress3(text.toUtf8()), deflated);
    // The empty stream is the one final empty fixed block, whatever the zlib build.
    EXPECT_EQ(CBString::compress3(QByteArray()), QByteArray("\x03\x00", 2));
}

TEST(CBStringEncodingsTest, ScrambledFormHasItsPrefixLettersAndRotation)
{
    const QList<quint32> numbers = {0, 1, 7, 8, 16, 23, 0x117, 0xFFFFFFFF, 0x55, 0xAA};
    auto sequence = [&numbers] {
        return [numbers, next = 0]() mutable { return numbers[next++]; };
    };
    // "ABHAQXXXVC" and the empty stream 03 00, Base64 "QUJIQVFYWFhWQwMA", first 6 moved last.
    EXPECT_EQ(CBString::mangledString(QString(), sequence()), QStringLiteral("FYWFhWQwMAQUJIQV"));

    const QString text = QStringLiteral("150 1 2 345 M 5 4006381333931");
    const QString scrambled = CBString::mangledString(text, sequence()).value();
    const QString unrotated = scrambled.right(6) + scrambled.left(scrambled.size() - 6);
    const QByteArray bytes = QByteArray::fromBase64(unrotated.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_GT(bytes.size(), 10);
    EXPECT_EQ(bytes.left(10), QByteArray("ABHAQXXXVC"));
    EXPECT_EQ(zlibRawInflate(bytes.mid(10)), text.toUtf8());

    // Other random numbers change only the characters the prefix reaches.
    const QString other = CBString::mangledString(text, [] { return quint32(0x12345678); }).value();
    const QString otherUnrotated = other.right(6) + other.left(other.size() - 6);
    EXPECT_EQ(other.size(), scrambled.size());
    EXPECT_EQ(otherUnrotated.mid(14), unrotated.mid(14));
    EXPECT_NE(otherUnrotated.left(13), unrotated.left(13));
}

TEST(CBStringEncodingsTest, ScrambledPrefixUsesOnlyTheSixteenLetters)
{
    const QByteArray allowed("ABCDEFGHQRSTUVWX");
    for (int run = 0; run < 20; ++run) {
        const QString scrambled = CBString::mangledString(QStringLiteral("query")).value();
        const QString unrotated = scrambled.right(6) + scrambled.left(scrambled.size() - 6);
        const QByteArray prefix = QByteArray::fromBase64(unrotated.toLatin1()).left(10);
        ASSERT_EQ(prefix.size(), 10);
        for (char letter : prefix)
            EXPECT_TRUE(allowed.contains(letter)) << letter;
    }
}

TEST(CBStringEncodingsTest, DamagedInputFailsCleanly)
{
    const QString zipped = CBString::zippedString(repeatedText(QStringLiteral("Track title; "), 100)).value();
    const QByteArray deflated = QByteArray::fromBase64(zipped.toLatin1());
    QByteArray flipped = deflated;
    flipped[0] = char(flipped[0] | 0x06); // block type 3 does not exist

    const struct
    {
        const char* name;
        QString input;
    } cases[] = {
        {"empty", QStringLiteral("")},
        {"truncated text", zipped.left(zipped.size() / 2)},
        {"truncated stream", CBBase64::encode(deflated.left(deflated.size() - 3))},
        {"invalid block type", CBBase64::encode(flipped)},
        {"zlib-wrapped, not raw", CBBase64::encode(QByteArray::fromHex("789ccb48cdc9c90700062c0215"))},
        {"not Base64", QStringLiteral("!!!! this is no reply ????")},
        {"error page", QStringLiteral("<html><body>500 Internal Server Error</body></html>")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CBString::unzippedString(c.input).has_value()) << c.name;
        EXPECT_FALSE(CBString::unmangledString(c.input).has_value()) << c.name;
    }
    // Inflates fine but is no UTF-8 text.
    const QByteArray latin1 = CBString::compress3(QByteArray("Caf\xE9", 4)).value();
    EXPECT_FALSE(CBString::unzippedString(CBBase64::encode(latin1)).has_value());
}

TEST(CBStringEncodingsTest, InflateStopsAtItsOutputLimit)
{
    const QByteArray plain(100000, 'a');
    const QByteArray deflated = CBString::compress3(plain).value();
    ASSERT_LT(deflated.size(), 1000); // far past a 100:1 ratio

    EXPECT_EQ(CBString::uncompress2(deflated), plain);
    EXPECT_EQ(CBString::uncompress2(deflated, plain.size()), plain);
    EXPECT_FALSE(CBString::uncompress2(deflated, plain.size() - 1).has_value());
    EXPECT_LE(CBString::inflatedSizeLimit(qsizetype(1) << 40), qsizetype(256) * 1024 * 1024);
}

TEST(CBStringEncodingsTest, EachDecoderWritesItsOwnDebugLine)
{
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    CBDebugger::setDesktopFolderOverride(desktop.path());
    CBDebugger::enableDebugger(true);
    EXPECT_FALSE(CBString::unzippedString(QStringLiteral("AAAA")).has_value());
    EXPECT_FALSE(CBString::unmangledString(QStringLiteral("AAAA")).has_value());
    CBDebugger::closeSharedDebugger();
    CBDebugger::enableDebugger(false);

    QFile log(CBDebugger::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    CBDebugger::setDesktopFolderOverride(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("CBStringEncodings.cpp [")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: unzipping UDF Values XML failed\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: unzipping failed\n")));
}

} // namespace
