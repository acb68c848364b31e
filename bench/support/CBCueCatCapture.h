#pragma once

// What a keyboard-wedge reader types for one scan, for the scanner tests and the wedge bench: each
// piece XOR 0x43, Base64, letter case swapped, the pieces between dots.

#include "foundation/CBBase64.h"

#include <QByteArray>
#include <QString>

namespace CBCueCatCapture {

inline QString encodePiece(const QByteArray& text)
{
    QByteArray bytes = text;
    for (char& byte : bytes)
        byte = char(byte ^ 0x43);
    QString encoded = CBBase64::encode(bytes);
    for (QChar& c : encoded)
        c = c.isLower() ? c.toUpper() : c.toLower();
    return encoded;
}

inline QString capture(const QByteArray& serial, const QByteArray& type, const QByteArray& code)
{
    return u'.' + encodePiece(serial) + u'.' + encodePiece(type) + u'.' + encodePiece(code) + u'.';
}

} // namespace CBCueCatCapture
