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

QStringList splitWithDelimiter(const QString& line, const QString& delimiter)
{
    if (delimiter.isEmpty())
        return {line};
    return line.split(delimiter, Qt::KeepEmptyParts);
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
