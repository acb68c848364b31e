#pragma once

// Parsing of prices and image addresses from the online services' replies.

#include <QString>

class CBTAvUtils
{
public:
    // The number in a priced text: "," counts as a decimal point, leading signs and letters are
    // skipped ("$ 12.99" is 12.99, "€ 12,50" is 12.5, "1,234.50" is 1.234); 0 for an empty text.
    static double parseCurrency(const QString& text);
    // The address without a query part after its last path component ("cover.jpg?w=200" gives
    // "cover.jpg"); a "?" before the last "." is left alone.
    static QString processTavImagePath(const QString& address);
};
