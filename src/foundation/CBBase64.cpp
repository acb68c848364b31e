/*
 * Converts bytes to Base64 text and back. Encoding walks the input three bytes at a time through
 * one 24-bit group, while decoding looks up four characters at a time in a table built at compile
 * time from the same alphabet. The QString forms go through UTF-8 and end in the
 * pointer-and-length forms, and decodeString passes the decoded bytes to utf8Text, which is where
 * invalid text is rejected.
 */
#include "foundation/CBBase64.h"

#include <QStringDecoder>

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, "=" included, decodes as 0.
constexpr std::array<quint8, 256> makeDecodingTable()
{
    std::array<quint8, 256> table{};
    // The count stops at 64 because kAlphabet also holds a terminating NUL, which must not get an
    // entry of its own.
    for (int index = 0; index < 64; ++index)
        table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<quint8>(index);
    return table;
}

constexpr std::array<quint8, 256> kDecodingTable = makeDecodingTable();

} // namespace

QString CBBase64::encode(const char* bytes, qsizetype length)
{
    if (!bytes || length <= 0)
        return QStringLiteral("");
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    QByteArray out;
    // Rounds up to whole groups: 4 bytes give 4 * ((4 + 2) / 3) = 8 characters.
    out.reserve(4 * ((length + 2) / 3));
    for (qsizetype i = 0; i < length; i += 3) {
        const bool hasSecond = i + 1 < length;
        const bool hasThird = i + 2 < length;
        const quint32 group = (quint32(in[i]) << 16) | (hasSecond ? quint32(in[i + 1]) << 8 : 0u)
            | (hasThird ? quint32(in[i + 2]) : 0u);
        out.append(kAlphabet[(group >> 18) & 0x3F]);
        out.append(kAlphabet[(group >> 12) & 0x3F]);
        // The second character already carries the last bits of a lone byte, so the third and
        // fourth become "=" when their bytes are missing.
        out.append(hasSecond ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.append(hasThird ? kAlphabet[group & 0x3F] : '=');
    }
    return QString::fromLatin1(out);
}

QString CBBase64::encode(const QByteArray& data)
{
    return encode(data.constData(), data.size());
}

QByteArray CBBase64::decode(const char* text, qsizetype length)
{
    if (!text)
        return QByteArray();
    if (length <= 0)
        return QByteArray("");
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    qsizetype characters = length;
    while (characters > 0 && in[characters - 1] == '=')
        --characters;
    // For "TWE=" three characters remain, so 3 * 3 / 4 = 2 bytes: T=19 and W=22 give 77 ("M"),
    // then W=22 and E=4 give 97 ("a"). A single character gives 0 bytes and the loop does not run.
    const qsizetype outputLength = 3 * characters / 4;

    QByteArray out(outputLength, Qt::Uninitialized);
    qsizetype written = 0;
    // A group that runs past the end reads 0 for its missing characters; the output length
    // keeps it from writing bytes those characters would have carried.
    auto valueAt = [&](qsizetype index) -> quint32 {
        return index < characters ? kDecodingTable[in[index]] : 0u;
    };
    for (qsizetype i = 0; i < characters && written < outputLength; i += 4) {
        const quint32 a = valueAt(i), b = valueAt(i + 1), c = valueAt(i + 2), d = valueAt(i + 3);
        out[written++] = char(((a << 2) | (b >> 4)) & 0xFF);
        if (written < outputLength)
            out[written++] = char(((b << 4) | (c >> 2)) & 0xFF);
        if (written < outputLength)
            out[written++] = char(((c << 6) | d) & 0xFF);
    }
    return out;
}

QByteArray CBBase64::decode(const QString& text)
{
    // constData() is not null even for a null QString, so this form does not reach the null answer
    // of the pointer form.
    const QByteArray utf8 = text.toUtf8();
    return decode(utf8.constData(), utf8.size());
}

std::optional<QString> CBBase64::utf8Text(const QByteArray& bytes)
{
    // A leading byte-order mark is part of the text and stays.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion runs when the result is assigned to a QString, so hasError() has to be asked
    // after this line. Being stateless, the decoder reports a sequence cut off at the end as an
    // error.
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Empty input is valid text, so it answers a non-null empty string, distinct from nullopt.
    return result.isNull() ? QStringLiteral("") : result;
}

QString CBBase64::encodeString(const QString& text)
{
    return encode(text.toUtf8());
}

std::optional<QString> CBBase64::decodeString(const QString& text)
{
    return CBBase64::utf8Text(decode(text));
}
