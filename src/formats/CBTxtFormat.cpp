#include "formats/CBTxtFormat.h"

namespace CBTxtFormat {

QString delimiterString(int row)
{
    switch (row) {
    case 0:
        return QStringLiteral(";");
    case 2:
        return QStringLiteral("\t");
    case 3:
        return QStringLiteral(" ");
    default:
        return QStringLiteral(",");
    }
}

QString qualifierString(int row)
{
    switch (row) {
    case 1:
        return QStringLiteral("'");
    case 2:
        return QString();
    default:
        return QStringLiteral("\"");
    }
}

QString lineBreakReplacementString(int row)
{
    return row == 1 ? QStringLiteral("\n") : QStringLiteral(" ");
}

namespace {

// What a spreadsheet takes as the start of a formula (a tab or carriage return ahead of one, too).
bool startsFormula(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// A plain number, signed or not, with "." or "," between its digits and an optional exponent.
// Read by hand: the export's thread and the main thread's preview may ask at the same time.
bool isPlainNumber(const QString& text)
{
    qsizetype at = 0;
    const qsizetype size = text.size();
    const auto isDigit = [&text](qsizetype i) { return text.at(i) >= u'0' && text.at(i) <= u'9'; };
    const auto digits = [&] {
        const qsizetype from = at;
        while (at < size && isDigit(at))
            ++at;
        return at > from;
    };
    const auto sign = [&] {
        if (at < size && (text.at(at) == u'+' || text.at(at) == u'-'))
            ++at;
    };
    sign();
    bool any = digits(); // the whole part may be missing (".5")
    while (at < size && (text.at(at) == u'.' || text.at(at) == u',')) {
        ++at;
        if (!digits())
            return false;
        any = true;
    }
    if (!any)
        return false;
    if (at < size && (text.at(at) == u'e' || text.at(at) == u'E')) {
        ++at;
        sign();
        if (!digits())
            return false;
    }
    return at == size;
}

// The first character after the apostrophes `text` begins with.
qsizetype afterApostrophes(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == u'\'')
        ++at;
    return at;
}

// Where the qualified piece that opens at `at` ends (after its closing qualifier), or -1 when it
// does not close as the export writes it.
qsizetype qualifiedEnd(const QString& line, qsizetype at, const QString& delimiter, const QString& qualifier)
{
    const QStringView view(line);
    qsizetype from = at + qualifier.size();
    for (;;) {
        const qsizetype found = line.indexOf(qualifier, from);
        if (found < 0)
            return -1;
        const qsizetype after = found + qualifier.size();
        if (view.sliced(after).startsWith(qualifier)) {
            from = after + qualifier.size(); // a doubled qualifier is part of the value
            continue;
        }
        if (after == line.size() || view.sliced(after).startsWith(delimiter))
            return after;
        return -1;
    }
}

} // namespace

bool looksLikeFormula(const QString& value)
{
    const qsizetype first = afterApostrophes(value);
    if (first >= value.size() || !startsFormula(value.at(first)))
        return false;
    // "-5" is a number in a spreadsheet too: left as it is. Behind an apostrophe it is not one,
    // and gets another, so that the import's removal of one gives it back unchanged.
    return first > 0 || !isPlainNumber(value);
}

QString exportCell(const QString& value, const QString& qualifier)
{
    QString text = looksLikeFormula(value) ? u'\'' + value : value;
    if (!qualifier.isEmpty())
        text.replace(qualifier, qualifier + qualifier);
    return qualifier + text + qualifier;
}

QStringList splitWithDelimiter(const QString& line, const QString& delimiter, const QString& qualifier)
{
    if (delimiter.isEmpty())
        return {line};
    if (qualifier.isEmpty())
        return line.split(delimiter, Qt::KeepEmptyParts);
    QStringList pieces;
    qsizetype at = 0;
    for (;;) {
        qsizetype end = QStringView(line).sliced(at).startsWith(qualifier) ? qualifiedEnd(line, at, delimiter, qualifier) : -1;
        if (end < 0) {
            const qsizetype next = line.indexOf(delimiter, at);
            end = next < 0 ? line.size() : next;
        }
        pieces.append(line.sliced(at, end - at));
        if (end >= line.size())
            return pieces;
        at = end + delimiter.size();
    }
}

QString dequalifierString(const QString& piece, const QString& qualifier)
{
    QString text = piece;
    if (piece.size() >= 2 && !qualifier.isEmpty() && piece.startsWith(qualifier) && piece.endsWith(qualifier)) {
        const QString inner = piece.first(piece.size() - qualifier.size());
        if (inner.size() < 2)
            return QStringLiteral(""); // empty text, not none: the field is set to it
        text = inner.sliced(qualifier.size()).replace(qualifier + qualifier, qualifier);
    }
    const qsizetype first = afterApostrophes(text);
    if (first > 0 && first < text.size() && startsFormula(text.at(first)))
        text.remove(0, 1);
    return text;
}

QString withoutNewlines(const QString& line)
{
    QString text = line;
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
    return text;
}

} // namespace CBTxtFormat
