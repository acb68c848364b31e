#pragma once

// Base64 with the standard alphabet, padded with "=", no line breaks.
//
// Decoding is lenient on purpose: a character outside the alphabet is not an error, it counts as
// the value 0 in its place (it is not skipped), so a damaged text still decodes to bytes of the
// expected length. Trailing "=" characters only shorten the result.

#include <QByteArray>
#include <QString>
#include <optional>

class CBBase64
{
public:
    // 4 * ceil(n / 3) characters; "" for no bytes.
    static QString encode(const char* bytes, qsizetype length);
    static QString encode(const QByteArray& data);

    // Reads exactly `length` characters (NUL included). Each trailing "=" is left out; the result
    // has floor(3 * (length - padding) / 4) bytes, so a text whose length is no multiple of 4
    // gives the bytes its whole characters carry. A null pointer answers a null QByteArray.
    static QByteArray decode(const char* text, qsizetype length);
    // Decodes the text's UTF-8 form; never null.
    static QByteArray decode(const QString& text);

    // Base64 of the text's UTF-8 bytes.
    static QString encodeString(const QString& text);
    // The decoded bytes read as UTF-8; nullopt when they are not valid UTF-8.
    static std::optional<QString> decodeString(const QString& text);

    // Bytes read as UTF-8, exactly (a leading byte-order mark is kept); nullopt when they are
    // not valid UTF-8. Shared with the zipped text forms.
    static std::optional<QString> utf8Text(const QByteArray& bytes);
};
