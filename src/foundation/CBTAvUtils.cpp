/*
 * Digs a number out of a priced text and trims the query from an image address, both by scanning
 * characters without any state.
 */
#include "foundation/CBTAvUtils.h"

namespace {

// Answers the end of the run, or the position itself when none starts there, which tells
// parseCurrency to skip that character.
qsizetype readRun(const QString& text, qsizetype position, bool withSeparators)
{
    qsizetype end = position;
    while (end < text.size()) {
        const QChar c = text.at(end);
        const bool digit = c >= u'0' && c <= u'9';
        if (!digit && !(withSeparators && (c == u'.' || c == u',')))
            break;
        ++end;
    }
    return end;
}

} // namespace

double CBTAvUtils::parseCurrency(const QString& text)
{
    QString source = text;
    source.replace(u',', u'.');
    if (source.isEmpty())
        return 0;

    QString collected;
    qsizetype position = 0;
    while (true) {
        while (position < source.size() && source.at(position).isSpace())
            ++position;
        if (position >= source.size())
            break;
        // Separators count only once a digit is collected, so the point in "Rs. 12.50" is skipped
        // and the result is 12.5.
        const qsizetype end = readRun(source, position, !collected.isEmpty());
        if (end > position) {
            collected += QStringView(source).sliced(position, end - position);
            position = end;
        } else {
            ++position;
        }
    }

    // The longest prefix that reads as a decimal number: digits, one point, digits.
    const qsizetype secondPoint = collected.indexOf(u'.', collected.indexOf(u'.') + 1);
    if (collected.indexOf(u'.') >= 0 && secondPoint > 0)
        collected.truncate(secondPoint);
    bool ok = false;
    const double value = collected.toDouble(&ok);
    return ok ? value : 0;
}

QString CBTAvUtils::processTavImagePath(const QString& address)
{
    for (qsizetype i = address.size() - 1; i >= 0; --i) {
        const QChar c = address.at(i);
        // Meeting a point first means no query follows the last extension.
        if (c == u'.')
            return address;
        if (c == u'?')
            return i > 0 ? address.left(i) : address;
    }
    return address;
}
