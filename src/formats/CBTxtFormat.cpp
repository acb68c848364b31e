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

QStringList splitWithDelimiter(const QString& line, const QString& delimiter, const QString& qualifier)
{
    if (delimiter.isEmpty())
        return {line};
    const QStringList cut = line.split(delimiter, Qt::KeepEmptyParts);
    if (qualifier.isEmpty() || cut.size() < 2)
        return cut;
    // The export writes a value holding the delimiter between qualifiers as it is: its cut pieces
    // go together again. Only the plain case is joined (the opening qualifier, pieces without
    // one, the closing qualifier): qualifiers inside leave the pieces cut as they were.
    QStringList pieces;
    for (qsizetype i = 0; i < cut.size(); ++i) {
        if (cut.at(i).startsWith(qualifier) && cut.at(i).count(qualifier) == 1) {
            qsizetype last = i + 1;
            while (last < cut.size() && !cut.at(last).contains(qualifier))
                ++last;
            if (last < cut.size() && cut.at(last).endsWith(qualifier) && cut.at(last).count(qualifier) == 1) {
                pieces.append(cut.mid(i, last - i + 1).join(delimiter));
                i = last;
                continue;
            }
        }
        pieces.append(cut.at(i));
    }
    return pieces;
}

QString dequalifierString(const QString& piece, const QString& qualifier)
{
    if (piece.size() < 2 || qualifier.isEmpty())
        return piece;
    if (!piece.startsWith(qualifier) || !piece.endsWith(qualifier))
        return piece;
    QString inner = piece.first(piece.size() - qualifier.size());
    if (inner.size() < 2)
        return QStringLiteral(""); // empty text, not none: the field is set to it
    return inner.sliced(qualifier.size());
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
