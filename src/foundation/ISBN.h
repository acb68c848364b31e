#pragma once

// Book numbers.

#include <QString>

namespace ISBN {

// The 13-digit ISBN (EAN-13) of an ISBN-10 or ISBN-13 text, dashes and surrounding whitespace
// ignored and the check digit computed afresh; null, with a line in the system log, when the
// number is too short or its first twelve characters are not all digits.
QString ISBN13String(const QString& text);
// Checks four fixed conversions; logs "testISBN13 SUCCEEDED" or the first mismatch.
bool testISBN13();

} // namespace ISBN
