/*
 * Turns a file path into track fields by matching it from its end against format strings and
 * storing the values of the best match in a node. parseFilePath drives this: it tries
 * getComponentsFromFormat on each format, ranks those that matched and hands out the values by
 * token. Path and format go through the same removal of spaces first, so that the separators of
 * one can be found in the other. Values and tokens are both listed last first and paired by index
 * alone, so neither order can change without the other.
 */
#include "audiofiles/CBFileNameParser.h"

#include "audiofiles/CBTagReader.h"

#include <algorithm>

namespace {

const QString cbParserSeparators = QStringLiteral("/-() .");

const QStringList& cbParserTokens()
{
    // No token here is the start of another, so the order of the list does not matter. "%ig" takes
    // up a value like the others, but parseFilePath has no branch for it, so that part of the path
    // is dropped.
    static const QStringList tokens = {QStringLiteral("%ix"), QStringLiteral("%g"), QStringLiteral("%aa"),
                                       QStringLiteral("%ar"), QStringLiteral("%y"), QStringLiteral("%al"),
                                       QStringLiteral("%t"),  QStringLiteral("%ig")};
    return tokens;
}

bool cbParserHasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The token starting at `position`, null when the "%" there starts none.
QString cbParserTokenAt(const QString& format, qsizetype position)
{
    for (const QString& token : cbParserTokens())
        if (QStringView(format).mid(position).startsWith(token))
            return token;
    return QString();
}

// Skips leading spaces and reads the digits 0 to 9 up to the first other character: "07b" gives 7,
// text without a leading digit gives 0. The loop ends once INT_MAX is reached, so the qint64
// cannot overflow.
int cbParserLeadingInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    qint64 value = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9') && value < INT_MAX) {
        value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    return int(qMin<qint64>(value, INT_MAX));
}

template<typename T>
QList<T> cbParserReversed(const QList<T>& list)
{
    QList<T> result(list.rbegin(), list.rend());
    return result;
}

} // namespace

QString CBFileNameParser::removeWhiteSpacesFromSeparators(const QString& text)
{
    QString result = text;
    const char* pairs[][2] = {{" /", "/"}, {"/ ", "/"}, {" -", "-"}, {"- ", "-"}, {"( ", "("},
                              {" (", "("}, {") ", ")"}, {" )", ")"}, {". ", "."}, {" .", "."}};
    // Each pair runs once over the whole text, in this order: "%ix - %t" becomes "%ix- %t" and
    // then "%ix-%t". Of two spaces before a dash, one stays.
    for (const auto& pair : pairs)
        result.replace(QLatin1String(pair[0]), QLatin1String(pair[1]));
    return result;
}

QStringList CBFileNameParser::getSeparatorsFromFormatString(const QString& format)
{
    QStringList separators;
    for (QChar c : format)
        if (cbParserSeparators.contains(c))
            separators.append(QString(c));
    return separators;
}

QStringList CBFileNameParser::getComponentsFromString(const QString& format)
{
    QStringList tokens;
    for (qsizetype i = format.indexOf(QLatin1Char('%')); i >= 0; i = format.indexOf(QLatin1Char('%'), i + 1)) {
        const QString token = cbParserTokenAt(format, i);
        if (!token.isNull())
            tokens.append(token);
    }
    return tokens;
}

bool CBFileNameParser::hasOnlyKnownTokens(const QString& format)
{
    for (qsizetype i = format.indexOf(QLatin1Char('%')); i >= 0; i = format.indexOf(QLatin1Char('%'), i + 1))
        if (cbParserTokenAt(format, i).isNull())
            return false;
    return true;
}

QString CBFileNameParser::getAdjustedWhiteSpaceFromFilepath(const QString& path)
{
    const QString withoutExtension = CBAddFilesPaths::deletingExtension(path);
    // Takes the first piece whose stretch from first to last digit is under four characters.
    // "/Album/01 Title" gives the piece "/Album/01", the stretch "01" and so "1 "; a year such as
    // "1999" is passed over.
    for (const QString& piece : withoutExtension.split(QLatin1Char(' '))) {
        if (!cbParserHasDigit(piece))
            continue;
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && !piece.at(start).isDigit())
            ++start;
        while (end > start && !piece.at(end - 1).isDigit())
            --end;
        if (end - start < 4)
            return piece.right(1) + QLatin1Char(' ');
    }
    return QStringLiteral(" ");
}

// Gives back the digit that splitting by a separator such as "1 " took away. "/Album/01 Title"
// splits into "/Album/0" and "Title"; the first piece with a digit gets the "1" again and becomes
// "/Album/01".
QStringList CBFileNameParser::getAdjustedComponents(const QStringList& pieces, const QString& separator)
{
    if (!cbParserHasDigit(separator))
        return pieces;
    QStringList adjusted = pieces;
    for (QString& piece : adjusted) {
        if (cbParserHasDigit(piece)) {
            piece += separator.left(1);
            break;
        }
    }
    return adjusted;
}

std::optional<QStringList> CBFileNameParser::getComponentsFromFormat(QString& format, const QString& filePath)
{
    QString rest = removeWhiteSpacesFromSeparators(CBAddFilesPaths::deletingExtension(filePath));
    format = removeWhiteSpacesFromSeparators(format);
    if (format.isEmpty() || !hasOnlyKnownTokens(format))
        return std::nullopt;
    // The added "/" makes the first token start at a path boundary, so its value cannot take in
    // the folders before it.
    const QString rooted = QStringLiteral("/") + format;
    QStringList separators = cbParserReversed(getSeparatorsFromFormatString(removeWhiteSpacesFromSeparators(rooted)));
    // The list is reversed, so this is the last space of the format, and the only one that is
    // changed.
    const qsizetype space = separators.indexOf(QStringLiteral(" "));
    if (space >= 0)
        separators[space] = getAdjustedWhiteSpaceFromFilepath(rest);

    QStringList values;
    QStringList lastPieces;
    // Each round cuts off what follows the last occurrence of the separator. For "%al/%ix-%t" and
    // "/Music/Album/01-Song" the values become "Song", "01", "Album". A separator that does not
    // occur leaves one piece, which means no match.
    for (const QString& separator : separators) {
        const QStringList pieces = getAdjustedComponents(rest.split(separator), separator);
        values.append(pieces.last());
        if (pieces.size() < 2)
            return std::nullopt;
        rest = pieces.mid(0, pieces.size() - 1).join(separator);
        lastPieces = pieces;
    }
    // Adds the nearest piece before the first token, "Music" in that example. The format fails
    // when every piece is already among the values.
    QStringList remaining;
    for (const QString& piece : lastPieces)
        if (!values.contains(piece))
            remaining.append(piece);
    if (remaining.isEmpty())
        return std::nullopt;
    values.append(remaining.last());
    // A value holding "/" spans two path levels: "%ar-%t" on "/A-B/Song" would give the title
    // "B/Song".
    for (const QString& value : values)
        if (value.contains(QLatin1Char('/')))
            return std::nullopt;
    const QStringList tokens = cbParserReversed(getComponentsFromString(rooted));
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i) == QLatin1String("%ix") && (i >= values.size() || !cbParserHasDigit(values.at(i))))
            return std::nullopt;
    }
    return values;
}

void CBFileNameParser::parseFilePath(CBAddFilesMusicItem& item, const QString& filePath, const QStringList& formats)
{
    struct Match
    {
        QString format;
        QStringList values;
    };
    QList<Match> matches;
    for (const QString& original : formats) {
        QString format = original;
        if (std::optional<QStringList> values = getComponentsFromFormat(format, filePath))
            matches.append(Match{format, *values});
    }
    if (matches.isEmpty())
        return;
    // Length is measured without the removed spaces. The stable sort keeps formats of equal length
    // in the caller's order.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.format.size() > b.format.size(); });
    qsizetype best = 0;
    const auto lastSlash = [](const QString& text) { return qMax<qsizetype>(0, text.lastIndexOf(QLatin1Char('/'))); };
    // Goes through the formats tied for the longest. Any one of the three tests moves the choice:
    // more dashes, fewer slashes, or an earlier last slash. "%ar-%t" beats "%ar/%t", both six
    // characters long.
    for (qsizetype i = 1; i < matches.size() && matches.at(i).format.size() == matches.at(best).format.size(); ++i) {
        const QString& candidate = matches.at(i).format;
        if (candidate.split(QLatin1Char('-')).size() > matches.at(best).format.split(QLatin1Char('-')).size())
            best = i;
        if (candidate.split(QLatin1Char('/')).size() < matches.at(best).format.split(QLatin1Char('/')).size())
            best = i;
        if (lastSlash(candidate) < lastSlash(matches.at(best).format))
            best = i;
    }
    const Match& chosen = matches.at(best);
    const QStringList tokens = cbParserReversed(getComponentsFromString(chosen.format));
    for (qsizetype i = 0; i < tokens.size() && i < chosen.values.size(); ++i) {
        const QString& token = tokens.at(i);
        QString value = chosen.values.at(i);
        if (token == QLatin1String("%ix")) {
            // A number that is already set leaves the disc number untouched as well.
            if (!item.number().isEmpty())
                continue;
            value = value.trimmed();
            // Three characters are read as disc and track: "102" gives disc "01" and track "02".
            if (value.size() == 3) {
                item.setBelongsToDiscNr(QString::asprintf("%02d", value.left(1).toInt()));
                value = value.right(2);
            }
            item.setNumber(QString::asprintf("%02d", cbParserLeadingInt(value)));
        } else if (token == QLatin1String("%g")) {
            if (item.genre().isEmpty())
                item.setGenre(value);
        } else if (token == QLatin1String("%aa")) {
            if (item.albumArtist().isEmpty())
                item.setAlbumArtist(value);
        } else if (token == QLatin1String("%ar")) {
            if (item.artist().isEmpty())
                item.setArtist(value);
        } else if (token == QLatin1String("%y")) {
            if (item.releaseYear().isEmpty())
                item.setReleaseYear(value);
        } else if (token == QLatin1String("%al")) {
            if (item.albumName().isEmpty())
                item.setAlbumName(value);
        } else if (token == QLatin1String("%t")) {
            if (item.title().isEmpty())
                item.setTitle(value);
        }
    }
    // Reached only after a format has matched without giving a number. "104 - Song.mp3" gives disc
    // "01" and number "04"; a name without a number gives "00", which is not stored.
    if (item.number().isEmpty()) {
        QString name = CBAddFilesPaths::lastComponent(filePath);
        QString text = QString::asprintf("%02d", CBTagReader::trackNumberFromFilename(name));
        if (text.size() == 3) {
            item.setBelongsToDiscNr(QString::asprintf("%02d", text.left(1).toInt()));
            text = text.right(2);
        }
        if (!text.isEmpty() && text.toInt() != 0)
            item.setNumber(text);
    }
}
