/*
 * Turns text into forms that can stand in XML, as element text, attribute values, CDATA sections
 * or file addresses, and decodes references back into characters. The escaping comes in two kinds:
 * one first undoes references already in the text, so escaped and raw input give the same output,
 * while the "AsTyped" kind treats its input as literal characters. Both drop control characters
 * and pass changed text through CBXMLText::carriable. The functions share no mutable state and
 * build on one another: attribute text extends element text, and notes and file addresses end in
 * the CDATA form.
 */
#include "foundation/EscapedStrings.h"

#include "platform/CBXMLText.h"

#include <QStringDecoder>
#include <QUrl>
#include <QtDebug>

namespace {

// Decodes the entity forms an earlier escaping may have left, so escaping twice changes nothing.
void decodeEscapedForms(QString& text)
{
    text.replace(QStringLiteral("&#151;"), QStringLiteral("-"));
    // Runs before the forms below, so a doubly escaped one collapses fully: "&amp;lt;" becomes
    // "&lt;" here and "<" two steps on.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&#63;"), QStringLiteral("?"));
}

// True for control and format characters, the latter including zero-width joiners and direction
// marks. Tab, the line breaks and U+0085 (next line) are kept. A lone surrogate has a category of
// its own, so it is not removed here.
bool isRemovedControl(char32_t c)
{
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == 0x85)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The digit's value, or -1 when c is no digit of the base.
int digitValue(QChar c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads a run of digits at position; false when there is none. The value saturates above the
// Unicode range so a long run cannot overflow.
bool readNumber(const QString& text, qsizetype& position, bool hex, char32_t& value)
{
    const qsizetype start = position;
    quint64 number = 0;
    while (position < text.size()) {
        const int digit = digitValue(text.at(position), hex);
        if (digit < 0)
            break;
        number = number * (hex ? 16 : 10) + quint64(digit);
        // Once saturated, the value stays so: 0x110000 times 10 or 16 is again above the limit and
        // fits easily in 64 bits. The remaining digits are still consumed.
        if (number > 0x10FFFF)
            number = 0x110000;
        ++position;
    }
    value = char32_t(number);
    return position > start;
}

// Printable ASCII with none of the characters escaping touches, tabs and line breaks: such text
// (numbers, most names) comes out of escaping as it went in.
bool needsNoEscaping(QStringView text)
{
    // Errs towards false: a letter such as "é" fails the test though escaping may leave it
    // unchanged, which costs only the slower path.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7F || u == u'&' || u == u'<' || u == u'>' || u == u'"' || u == u'?')
            return false;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
    }
    return true;
}

// Ends the run copied from an unreadable numeric reference. The boundary itself is not consumed,
// so the main loop copies it as ordinary text.
bool isBoundary(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u';';
}

} // namespace

namespace EscapedStrings {

// Gives "&lt;" for both "<" and "&lt;". Where the user may have typed a reference literally, the
// "AsTyped" form is the one that preserves it, as "&amp;lt;".
QString escapedXMLString(const QString& text)
{
    if (text.isEmpty() || needsNoEscaping(text))
        return escapedXMLStringAsTyped(text);
    QString result = text;
    decodeEscapedForms(result);
    return escapedXMLStringAsTyped(result);
}

QString escapedXMLStringAsTyped(const QString& text)
{
    // A null string comes out as an empty, non-null one.
    if (text.isEmpty())
        return QStringLiteral("");
    if (needsNoEscaping(text))
        return text;
    QString result = text;
    // The ampersand goes first; later it would also hit the references added below, turning "<"
    // into "&amp;lt;".
    result.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    result.replace(QStringLiteral("<"), QStringLiteral("&lt;"));
    result.replace(QStringLiteral(">"), QStringLiteral("&gt;"));
    result.replace(QStringLiteral("\""), QStringLiteral("&quot;"));
    result.replace(QStringLiteral("?"), QStringLiteral("&#63;"));
    return CBXMLText::carriable(removeControlCharacters(result));
}

// An XML parser reads a literal "\r" as a line feed, so it is written as a reference. That happens
// after the escaping, which would otherwise escape the reference's own ampersand.
QString elementTextAsTyped(const QString& text)
{
    QString escaped = escapedXMLStringAsTyped(text);
    if (escaped.contains(u'\r'))
        escaped.replace(u'\r', QStringLiteral("&#13;"));
    return escaped;
}

// Parsers turn literal tabs and line breaks in attribute values into spaces; references survive.
// The "\r" is already handled by elementTextAsTyped.
QString attributeTextAsTyped(const QString& text)
{
    QString escaped = elementTextAsTyped(text);
    if (escaped.contains(u'\n') || escaped.contains(u'\t')) {
        escaped.replace(u'\n', QStringLiteral("&#10;"));
        escaped.replace(u'\t', QStringLiteral("&#9;"));
    }
    return escaped;
}

QString cdataAsTyped(const QString& text)
{
    // Controls go before the "]]>" split: removing one afterwards could join a new "]]>".
    QString kept = text.isEmpty() ? QStringLiteral("") : CBXMLText::carriable(removeControlCharacters(text));
    // "a]]>b" becomes "a]]]]><![CDATA[>b": the first section ends after "]]" and the next starts
    // with ">", so neither holds the closing mark.
    kept.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    // References are not read inside CDATA, so the section closes around this one. It must follow
    // the split above, which would break up the "]]>" inserted here.
    kept.replace(u'\r', QStringLiteral("]]>&#13;<![CDATA["));
    return QStringLiteral("<![CDATA[") + kept + QStringLiteral("]]>");
}

// Gives the content of a CDATA section without its markers. Decoding comes before the split
// because "]]&gt;" only then becomes "]]>".
QString realEscapedXMLString(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString result = text;
    decodeEscapedForms(result);
    // Controls go before the "]]>" split: removing one afterwards could join a new "]]>".
    result = CBXMLText::carriable(removeControlCharacters(result));
    result.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return result;
}

QString cdataEscapedXMLString(const QString& text)
{
    return QStringLiteral("<![CDATA[") + realEscapedXMLString(text) + QStringLiteral("]]>");
}

QString cdataEscapedFileURL(const QString& path)
{
    return cdataAsTyped(fileURLString(path));
}

// Decodes only "%20"; other percent escapes stay, so "a%20b%2F" gives "a b%2F".
QString escapeWhiteSpaces(const QString& text)
{
    QString result = text;
    result.replace(QStringLiteral("%20"), QStringLiteral(" "));
    return removeControlCharacters(result);
}

// Copies the stretches between removed characters, and returns the input itself when nothing is
// removed. For "a", U+0001, "b" it appends "a" at index 1, sets kept to 2 and appends "b" at the
// end.
QString removeControlCharacters(const QString& text)
{
    QString result;
    qsizetype kept = 0; // text before this index is already in result or needs no copy
    bool removedAny = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        // A pair is judged as one code point, so format characters above U+FFFF are recognised and
        // both halves go together.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (isRemovedControl(c)) {
            if (!removedAny)
                result.reserve(text.size());
            result.append(QStringView(text).sliced(kept, i - kept));
            kept = i + length;
            removedAny = true;
        }
        i += length;
    }
    if (!removedAny)
        return text;
    result.append(QStringView(text).sliced(kept));
    return result;
}

// Decodes in one pass and never rescans its output, so "&amp;lt;" gives "&lt;", not "<". Besides
// numeric references it knows the five names XML predefines; others, such as "&nbsp;", stay as
// they are.
QString stringByDecodingHTMLEntities(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    if (!text.contains(u'&'))
        return text;

    QString result;
    result.reserve(text.size() + text.size() / 4);
    const QStringView view(text);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype ampersand = text.indexOf(u'&', position);
        if (ampersand < 0) {
            result.append(view.sliced(position));
            break;
        }
        result.append(view.sliced(position, ampersand - position));
        position = ampersand;
        const QStringView rest = view.sliced(position);

        static const struct { const char16_t* entity; char16_t character; } named[] = {
            {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
        };
        bool matched = false;
        for (const auto& entry : named) {
            const QStringView entity(entry.entity);
            if (rest.startsWith(entity)) {
                result.append(QChar(entry.character));
                position += entity.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;

        if (rest.startsWith(u"&#")) {
            position += 2;
            QString hexMark;
            // The mark is kept in its original case so that an unreadable reference can be put
            // back unchanged.
            if (position < text.size() && (text.at(position) == u'x' || text.at(position) == u'X')) {
                hexMark = text.at(position);
                ++position;
            }
            char32_t code = 0;
            if (readNumber(text, position, !hexMark.isEmpty(), code)) {
                // Numbers past Unicode and surrogates name no character; nul, the other controls
                // XML cannot carry and U+FFFE, U+FFFF would be dropped when the text is written
                // again, so a name read here would no longer match itself.
                QString character;
                if (code <= 0x10FFFF && !QChar::isSurrogate(code))
                    character = QString::fromUcs4(&code, 1);
                if (character.isEmpty() || CBXMLText::indexOfUncarriable(character) >= 0)
                    character = QChar(QChar::ReplacementCharacter);
                result.append(character);
                // The semicolon is optional: "&#65 b" gives "A b".
                if (position < text.size() && text.at(position) == u';')
                    ++position;
            } else {
                const qsizetype start = position;
                while (position < text.size() && !isBoundary(text.at(position)))
                    ++position;
                const QStringView unknown = view.sliced(start, position - start);
                result.append(u"&#");
                result.append(hexMark);
                result.append(unknown);
                qWarning().noquote() << QStringLiteral("Expected numeric character entity but got &#%1%2;")
                                            .arg(hexMark, unknown.toString());
            }
            continue;
        }

        // An ampersand that starts no known reference is literal; stepping past it keeps the loop
        // moving.
        result.append(u'&');
        ++position;
    }
    return result;
}

// Undoes UTF-8 that was encoded twice: bytes C3 83 C2 A9 read as "Ã©", whose code units C3 A9 then
// read as "é". Plain ASCII passes unchanged. Text encoded once usually fails the second reading,
// as "é" gives the lone byte E9, and the result is null.
QString getStringFromCString(const char* cString)
{
    if (!cString)
        return QString();
    QStringDecoder readUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so the explicit type matters:
    // hasError is meaningful only afterwards.
    const QString asRead = readUtf8(QByteArrayView(cString));
    if (readUtf8.hasError())
        return QString();
    QByteArray latin1;
    latin1.reserve(asRead.size());
    for (QChar c : asRead) {
        // A character above U+00FF cannot stand for one byte, so the text was not encoded twice in
        // this way.
        if (c.unicode() > 0xFF)
            return QString();
        latin1.append(char(c.unicode()));
    }
    QStringDecoder repair(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString repaired = repair(latin1);
    if (repair.hasError())
        return QString();
    return repaired;
}

QString notesXMLString(const QString& notes)
{
    static const QString kBreak = QStringLiteral("<br>");
    QString text = notes;
    // A "\r" left before a "<br>" would read as a second break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.size() >= 2) {
        // The first character is set aside, so a leading line feed is not turned into a break:
        // "\na\nb" becomes "\na<br>b".
        QString rest = text.mid(1);
        // Tags already followed by a line feed are merged with it first; otherwise the last
        // replacement would add a second break.
        rest.replace(QStringLiteral("<br>\n"), kBreak, Qt::CaseInsensitive);
        rest.replace(QStringLiteral("<br/>\n"), kBreak, Qt::CaseInsensitive);
        rest.replace(QStringLiteral("\n"), kBreak);
        text = text.left(1) + rest;
    }
    return cdataAsTyped(text);
}

QString fileURLString(const QString& path)
{
    const QByteArray escaped = QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,/:;=@~"));
    return QStringLiteral("file://") + QString::fromLatin1(escaped);
}

} // namespace EscapedStrings
