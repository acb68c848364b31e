#pragma once

// The characters XML 1.0 can carry (its production Char): tab, line feed, carriage return and
// everything from U+0020 up, except U+FFFE, U+FFFF and surrogates that are not part of a pair.
// Every writer of XML text goes through these, so a written document always parses again.

#include <QString>
#include <QStringView>

namespace CBXMLText {

// The position of the first character XML 1.0 cannot carry, or -1 when there is none.
qsizetype indexOfUncarriable(QStringView text);
// The text without the characters XML 1.0 cannot carry; everything else stays as it is.
QString carriable(const QString& text);

} // namespace CBXMLText
