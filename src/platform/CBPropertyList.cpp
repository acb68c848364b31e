/*
 * Converts between XML property lists and trees of QVariant, in memory and on disk. On the way in,
 * readFile() bounds the bytes and hands them to fromXml(), where a recursive-descent Reader pulls
 * tokens from QXmlStreamReader and builds the tree. On the way out, writeFile() calls toXml(),
 * which first reduces the tree with canonical() and then writes it recursively with writeValue().
 * The canonical form ties the two directions together: the Reader produces the same eight value
 * types that the writer accepts, and same() compares trees in that form. A failure comes back as
 * an empty optional, an empty byte array or false, with the reason in an optional error string.
 */
#include "platform/CBPropertyList.h"

#include "platform/CBWholeFile.h"
#include "platform/CBXMLText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace CBPropertyList {

namespace {

// Deeper documents are refused: the reader recurses, and a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 512;

// The error pointer may be null throughout, for callers that care about success alone.
void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// Sizes are shown with one decimal place, so 1572864 bytes reads as 1.5 MiB.
QString tooLarge(qint64 size, qint64 maxSize)
{
    const auto mebibytes = [](qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1); };
    return QStringLiteral("the property list is too large (%1 MiB; at most %2 MiB are read)")
        .arg(mebibytes(size), mebibytes(maxSize));
}

// ---------------------------------------------------------------------------------------------
// Reading

class Reader
{
public:
    explicit Reader(const QByteArray& data) : m_xml(data) {}

    // Works once per Reader, because m_xml moves forward through the data and cannot be rewound.
    // The value is returned after the rest of the document has been checked too, so trouble behind
    // the value rejects the whole document.
    std::optional<QVariant> document()
    {
        if (!findRoot())
            return std::nullopt;
        std::optional<QVariant> value;
        switch (nextChild()) {
        case Step::Start:
            // The root value counts as level 1, so with a limit of 512 the value at level 513 is
            // the first to be refused.
            value = parseValue(1);
            if (!value)
                return std::nullopt;
            break;
        case Step::End:
            fail(QStringLiteral("<plist> holds no value"));
            return std::nullopt;
        case Step::Error:
            return std::nullopt;
        }
        // parseValue() has stopped on the value's own end tag, so the next end tag met here is
        // that of <plist>. Anything that starts before it is a second value.
        switch (nextChild()) {
        case Step::End:
            break;
        case Step::Start:
            fail(QStringLiteral("<plist> holds more than one value"));
            return std::nullopt;
        case Step::Error:
            return std::nullopt;
        }
        if (!finish())
            return std::nullopt;
        return value;
    }

    const QString& error() const { return m_error; }
    // The line the XML reader had reached when the first failure was recorded, or 0 if nothing has
    // failed.
    qint64 errorLine() const { return m_errorLine; }

private:
    // Error means that fail() has already stored the message, so callers just pass the failure on
    // without adding their own.
    enum class Step { Start, End, Error };

    // The first failure wins: a later call while the recursion unwinds keeps the original message
    // and line. The constant false lets the bool methods write "return fail(...)"; those that
    // return an optional ignore it.
    bool fail(const QString& message)
    {
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorLine = m_xml.lineNumber();
        }
        return false;
    }

    // Used when a token arrives that the caller cannot accept or when the input stops. The XML
    // reader's own message is preferred, and the general one covers the case where it has recorded
    // no error.
    bool failFromReader()
    {
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        return fail(QStringLiteral("the document ends too early"));
    }

    // Skips the prologue up to the <plist> element.
    bool findRoot()
    {
        // atEnd() also turns true after a parse error, so leaving the loop does not by itself mean
        // a clean end. That is why hasError() is asked once more below.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (m_xml.name() != u"plist")
                    return fail(QStringLiteral("the root element is <%1>, not <plist>").arg(m_xml.name()));
                return true;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return fail(QStringLiteral("text outside the root element"));
                break;
            case QXmlStreamReader::Invalid:
                return failFromReader();
            default: // declaration, DOCTYPE, comments, processing instructions
                break;
            }
        }
        return m_xml.hasError() ? failFromReader() : fail(QStringLiteral("the document is empty"));
    }

    // After </plist>: only whitespace, comments and processing instructions may follow.
    bool finish()
    {
        // Reading on to the end makes the XML parser check the tail as well; stopping at </plist>
        // would let malformed trailing content through.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Invalid:
                return failFromReader();
            case QXmlStreamReader::StartElement:
                return fail(QStringLiteral("content after </plist>"));
            default:
                break;
            }
        }
        return m_xml.hasError() ? failFromReader() : true;
    }

    // The next element start or the end of the current element, skipping whitespace and comments.
    Step nextChild()
    {
        // Relies on the previous child having been consumed up to its end tag. If a parser
        // returned earlier, that child's end tag would be taken for the end of the enclosing
        // <dict>, <array> or <plist>.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return Step::Start;
            case QXmlStreamReader::EndElement:
                return Step::End;
            case QXmlStreamReader::Characters:
                if (m_xml.isWhitespace())
                    break;
                // The quoted text is cut to 40 characters to keep the message short when a long
                // run of text is misplaced.
                fail(QStringLiteral("unexpected text \"%1\"").arg(m_xml.text().trimmed().left(40)));
                return Step::Error;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("unknown entity &%1;").arg(m_xml.name()));
                return Step::Error;
            default:
                failFromReader();
                return Step::Error;
            }
        }
        failFromReader();
        return Step::Error;
    }

    // The text of an element that holds no elements, up to its end tag.
    std::optional<QString> leafText()
    {
        // Copied into a QString because name() is a view into the reader that does not outlive the
        // next readNext(), while the name is still needed for the message below.
        const QString element = m_xml.name().toString();
        QString text;
        // Text can arrive in several pieces, for instance around a comment: "a", a comment and "b"
        // yield "ab". Nothing is trimmed here, so strings and keys keep their spaces, and parsers
        // that tolerate surrounding whitespace trim it themselves. As a nested element is refused,
        // the first end tag is the element's own.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                text += m_xml.text();
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::StartElement:
                fail(QStringLiteral("<%1> inside <%2>").arg(m_xml.name(), element));
                return std::nullopt;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("unknown entity &%1;").arg(m_xml.name()));
                return std::nullopt;
            default:
                failFromReader();
                return std::nullopt;
            }
        }
        failFromReader();
        return std::nullopt;
    }

    // Called with the reader on the value's start element; leaves it on the value's end element.
    std::optional<QVariant> parseValue(int depth)
    {
        // The depth grows by one for every <dict> or <array> entered, since parseDict() and
        // parseArray() call back here with depth + 1. Checking before the dispatch bounds the
        // recursion for both.
        if (depth > kMaxDepth) {
            fail(QStringLiteral("values nested deeper than %1 levels").arg(kMaxDepth));
            return std::nullopt;
        }
        // This is a view into the reader, so it must be used before another token is read. The
        // comparisons run first, and the flag for parseBool() is computed before that method reads
        // on.
        const QStringView name = m_xml.name();
        if (name == u"dict")
            return parseDict(depth);
        if (name == u"array")
            return parseArray(depth);
        if (name == u"string") {
            std::optional<QString> text = leafText();
            if (!text)
                return std::nullopt;
            return QVariant(*text);
        }
        if (name == u"integer")
            return parseInteger();
        if (name == u"real")
            return parseReal();
        if (name == u"true" || name == u"false")
            return parseBool(name == u"true");
        if (name == u"date")
            return parseDate();
        if (name == u"data")
            return parseData();
        fail(QStringLiteral("unknown element <%1>").arg(name));
        return std::nullopt;
    }

    // Expects strict pairs of <key> and value. The result is a QVariantMap, which sorts by key, so
    // the order of entries in the document is not kept.
    std::optional<QVariant> parseDict(int depth)
    {
        QVariantMap map;
        for (;;) {
            switch (nextChild()) {
            case Step::End:
                return QVariant(map);
            case Step::Error:
                return std::nullopt;
            case Step::Start:
                break;
            }
            if (m_xml.name() != u"key") {
                fail(QStringLiteral("<%1> where a <key> belongs in <dict>").arg(m_xml.name()));
                return std::nullopt;
            }
            std::optional<QString> key = leafText();
            if (!key)
                return std::nullopt;
            // An end here is </dict> directly after a key, since leafText() has already consumed
            // </key>.
            switch (nextChild()) {
            case Step::End:
                fail(QStringLiteral("the key \"%1\" has no value").arg(*key));
                return std::nullopt;
            case Step::Error:
                return std::nullopt;
            case Step::Start:
                break;
            }
            std::optional<QVariant> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            // A repeated key replaces the earlier entry: "a" with 1 followed by "a" with 2 leaves
            // "a" = 2.
            map.insert(*key, *value);
        }
    }

    // Items keep their document order. One bad item discards the whole list, because the failure
    // is passed straight up.
    std::optional<QVariant> parseArray(int depth)
    {
        QVariantList list;
        for (;;) {
            switch (nextChild()) {
            case Step::End:
                return QVariant(list);
            case Step::Error:
                return std::nullopt;
            case Step::Start:
                break;
            }
            std::optional<QVariant> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
    }

    std::optional<QVariant> parseInteger()
    {
        std::optional<QString> text = leafText();
        if (!text)
            return std::nullopt;
        QString digits = text->trimmed();
        // One leading plus sign is accepted, so "+5" gives 5. From "++5" the remaining "+5" would
        // still convert, which is why the check below looks for a plus sign again.
        if (digits.startsWith(u'+'))
            digits.remove(0, 1);
        bool ok = false;
        // The conversion clears ok when the value leaves the signed 64-bit range, so
        // 9223372036854775807 is read while 9223372036854775808 is refused rather than wrapped.
        // The fixed base 10 rules out forms such as 0x10.
        const qlonglong value = digits.toLongLong(&ok, 10);
        if (!ok || digits.isEmpty() || digits.startsWith(u'+')) {
            fail(QStringLiteral("\"%1\" is not an integer").arg(text->trimmed()));
            return std::nullopt;
        }
        return QVariant(value);
    }

    std::optional<QVariant> parseReal()
    {
        std::optional<QString> text = leafText();
        if (!text)
            return std::nullopt;
        const QString trimmed = text->trimmed();
        // The special values are matched without regard to case, and they include the spellings
        // that realText() writes.
        const QString lower = trimmed.toLower();
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (lower == u"nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (lower == u"inf" || lower == u"+inf" || lower == u"infinity" || lower == u"+infinity")
            return QVariant(inf);
        if (lower == u"-inf" || lower == u"-infinity")
            return QVariant(-inf);
        bool ok = false;
        const double value = trimmed.toDouble(&ok);
        // Infinity is accepted as a word and not as the result of overflow: "1e999" ends up here
        // and is refused.
        if (!ok || !std::isfinite(value)) {
            fail(QStringLiteral("\"%1\" is not a real number").arg(trimmed));
            return std::nullopt;
        }
        // The number parser drops the sign of zero.
        if (value == 0 && trimmed.startsWith(u'-'))
            return QVariant(-0.0);
        return QVariant(value);
    }

    // The value comes from the element's name, and the content just has to be blank. Both <true/>
    // and <true> </true> pass, while <true>1</true> fails.
    std::optional<QVariant> parseBool(bool value)
    {
        std::optional<QString> text = leafText();
        if (!text)
            return std::nullopt;
        if (!text->trimmed().isEmpty()) {
            fail(QStringLiteral("<%1/> holds text").arg(value ? u"true" : u"false"));
            return std::nullopt;
        }
        return QVariant(value);
    }

    std::optional<QVariant> parseDate()
    {
        std::optional<QString> text = leafText();
        if (!text)
            return std::nullopt;
        static const QRegularExpression pattern(
            QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
        const QString trimmed = text->trimmed();
        const QRegularExpressionMatch match = pattern.match(trimmed);
        // The pattern checks the shape and QDate and QTime check the ranges.
        // "2023-02-30T10:00:00Z" matches the pattern, but its date is invalid, so it falls through
        // to the failure below.
        if (match.hasMatch()) {
            const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
            const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
            if (date.isValid() && time.isValid())
                return QVariant(QDateTime(date, time, Qt::UTC));
        }
        fail(QStringLiteral("\"%1\" is not a date of the form yyyy-MM-ddTHH:mm:ssZ").arg(trimmed.left(40)));
        return std::nullopt;
    }

    std::optional<QVariant> parseData()
    {
        std::optional<QString> text = leafText();
        if (!text)
            return std::nullopt;
        // Whitespace is taken out first, because the strict decoding below would stop at the line
        // breaks and indentation that commonly wrap Base64 in a property list.
        QByteArray base64;
        base64.reserve(text->size());
        for (QChar c : *text) {
            if (c.isSpace())
                continue;
            // Must come before the cast to char, which keeps just the low byte: U+0141 would turn
            // into 0x41, the letter A, and pass as valid Base64.
            if (c.unicode() > 0x7f) {
                fail(QStringLiteral("<data> holds characters that are not Base64"));
                return std::nullopt;
            }
            base64.append(char(c.unicode()));
        }
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("<data> holds characters that are not Base64"));
            return std::nullopt;
        }
        return QVariant(decoded.decoded);
    }

    QXmlStreamReader m_xml;
    // Being empty doubles as the sign that nothing has failed yet, so every message given to
    // fail() has to hold some text.
    QString m_error;
    qint64 m_errorLine = 0;
};

// ---------------------------------------------------------------------------------------------
// Canonical values

QString describe(const QString& where)
{
    // Names a value by its path from the root, such as "a/b[2]" for the third item of the list
    // under b in the dictionary a.
    return where.isEmpty() ? QStringLiteral("the root value") : QStringLiteral("\"%1\"").arg(where);
}

// Rebuilds the tree from eight types: bool, qlonglong, double, QString, QByteArray, QDateTime,
// QVariantMap and QVariantList. It is all or nothing: the first value that cannot be represented
// ends the recursion, and error then names it by the path in where.
std::optional<QVariant> canonicalAt(const QVariant& value, const QString& where, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("%1 is nested deeper than %2 levels").arg(describe(where)).arg(kMaxDepth));
        return std::nullopt;
    }
    // Applies at every level, so one nil inside a list or dictionary refuses the whole tree
    // instead of being left out.
    if (!value.isValid() || value.isNull()) {
        setError(error, QStringLiteral("%1 is nil, which a property list cannot hold").arg(describe(where)));
        return std::nullopt;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    // These widths all fit a signed 64-bit integer, so they are merged into qlonglong without a
    // range check. An int 5 and a short 5 thus become equal for same().
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // The largest accepted value is 9223372036854775807; one more would turn negative in the
        // cast below.
        if (unsignedValue > qulonglong(std::numeric_limits<qlonglong>::max())) {
            setError(error, QStringLiteral("%1 is an integer too large for a property list").arg(describe(where)));
            return std::nullopt;
        }
        return QVariant(qlonglong(unsignedValue));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // A float is widened exactly, which can show in the written text: 0.1f becomes
        // 0.10000000149011612.
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(CBXMLText::carriable(value.toString()));
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        // Converted to UTC before the year is checked, because the offset can move a date across a
        // year's end: 9999-12-31 23:30 at UTC-1 becomes year 10000 and is refused. The limits
        // match the four-digit year that parseDate() expects.
        const QDateTime dateTime = value.toDateTime().toUTC();
        const int year = dateTime.date().year();
        if (!dateTime.isValid() || year < 1 || year > 9999) {
            setError(error, QStringLiteral("%1 is a date a property list cannot hold").arg(describe(where)));
            return std::nullopt;
        }
        // Fractions of a second are cut off, not rounded, so 12:00:00.900 becomes 12:00:00. The
        // written form has no fraction, and without this step a date would differ from itself
        // after being written and read back.
        const QTime time = dateTime.time();
        return QVariant(QDateTime(dateTime.date(), QTime(time.hour(), time.minute(), time.second()),
                                  Qt::UTC));
    }
    // A hash has no stable order, so it becomes a sorted map like the rest, and its entries are
    // then written in key order.
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const auto add = [&](const QString& key, const QVariant& item) {
            const QString path = where.isEmpty() ? key : where + u'/' + key;
            std::optional<QVariant> canonicalItem = canonicalAt(item, path, depth + 1, error);
            if (!canonicalItem)
                return false;
            // A key that only became equal to another by losing characters never replaces it.
            const QString carried = CBXMLText::carriable(key);
            // An equal size is taken to mean that the key lost nothing. Say one key shrinks to
            // "ab" and another is "ab" from the start. If the shrunken one comes first, the real
            // "ab" overwrites it; if it comes second, contains() keeps it out. Either way the
            // value of the real "ab" stays.
            if (carried.size() == key.size() || !map.contains(carried))
                map.insert(carried, *canonicalItem);
            return true;
        };
        if (value.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap source = value.toMap();
            for (auto it = source.cbegin(); it != source.cend(); ++it)
                if (!add(it.key(), it.value()))
                    return std::nullopt;
        } else {
            const QVariantHash source = value.toHash();
            for (auto it = source.cbegin(); it != source.cend(); ++it)
                if (!add(it.key(), it.value()))
                    return std::nullopt;
        }
        return QVariant(map);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // toList() also turns a QStringList into a list of QString variants, so its strings take
        // the same path as any other string.
        const QVariantList source = value.toList();
        QVariantList list;
        list.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            std::optional<QVariant> item =
                canonicalAt(source.at(i), where + QStringLiteral("[%1]").arg(i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    // Other types are refused by name rather than converted to text, which would silently change
    // their type on the way back.
    default:
        setError(error, QStringLiteral("%1 is of type %2, which a property list cannot hold")
                            .arg(describe(where), QString::fromLatin1(value.metaType().name())));
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing (canonical values only)

QString realText(double value)
{
    // The words written for NaN and the infinities must stay among those that parseReal()
    // recognises.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    // Zero is handled apart to keep its sign, which same() treats as significant.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Gives the fewest digits that still convert back to the same double, so 0.1 is written as
    // "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A carriage return written as it is would come back as a line feed (XML normalises line ends).
void writeText(QXmlStreamWriter& xml, const QString& element, const QString& text)
{
    // Read back, an empty element gives an empty string in leafText(), so nothing is lost by the
    // short form.
    if (text.isEmpty()) {
        xml.writeEmptyElement(element);
        return;
    }
    xml.writeStartElement(element);
    // Copies the runs between carriage returns and writes each return as &#13;. For "a\rb" that is
    // "a", the reference, then "b" from start 2. For a lone "\r" both runs are empty and are
    // skipped.
    qsizetype start = 0;
    for (;;) {
        const qsizetype cr = text.indexOf(u'\r', start);
        if (cr < 0) {
            if (start < text.size())
                xml.writeCharacters(text.mid(start));
            break;
        }
        if (cr > start)
            xml.writeCharacters(text.mid(start, cr - start));
        xml.writeEntityReference(QStringLiteral("#13"));
        start = cr + 1;
    }
    xml.writeEndElement();
}

// Expects a tree that canonicalAt() has accepted. That also bounds the recursion here, which has
// no depth check of its own.
void writeValue(QXmlStreamWriter& xml, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::LongLong:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        xml.writeTextElement(QStringLiteral("real"), realText(value.toDouble()));
        break;
    case QMetaType::QString:
        writeText(xml, QStringLiteral("string"), value.toString());
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // Must produce exactly the form that the pattern in parseDate() accepts.
        xml.writeTextElement(QStringLiteral("date"),
                             value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            xml.writeEmptyElement(QStringLiteral("dict"));
            break;
        }
        xml.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys go through writeText() like strings, so a carriage return in a key survives as
            // well.
            writeText(xml, QStringLiteral("key"), it.key());
            writeValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            xml.writeEmptyElement(QStringLiteral("array"));
            break;
        }
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : list)
            writeValue(xml, item);
        xml.writeEndElement();
        break;
    }
    default:
        // Reaching this is undefined behaviour, so a type newly let through by canonicalAt() needs
        // a case here too.
        Q_UNREACHABLE();
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------

std::optional<QVariant> fromXml(const QByteArray& xml, QString* error, qint64 maxSize)
{
    // Refused before any parsing, so oversized input costs no more than this comparison.
    if (xml.size() > maxSize) {
        setError(error, tooLarge(xml.size(), maxSize));
        return std::nullopt;
    }
    Reader reader(xml);
    std::optional<QVariant> value = reader.document();
    if (!value)
        setError(error, QStringLiteral("line %1: %2").arg(reader.errorLine()).arg(reader.error()));
    return value;
}

std::optional<QVariant> canonical(const QVariant& value, QString* error)
{
    return canonicalAt(value, QString(), 0, error);
}

// Deep equality meant for canonical trees. The types must match exactly, so an int 1 and a
// qlonglong 1 differ until both have gone through canonical(). Containers are walked here, not
// compared with ==, so that the rule for doubles below holds at every depth.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        if (left.size() != right.size())
            return false;
        // Both maps iterate in key order, so equal maps line up pair by pair. The size check above
        // keeps r from running past its end.
        for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r)
            if (l.key() != r.key() || !same(l.value(), r.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i)
            if (!same(left.at(i), right.at(i)))
                return false;
        return true;
    }
    case QMetaType::Double: {
        const double left = a.toDouble();
        const double right = b.toDouble();
        // Differs from == in two ways: NaN equals NaN, and 0.0 differs from -0.0. This follows the
        // written form, where the two zeros have different text and NaN has a single one.
        return (left == right && std::signbit(left) == std::signbit(right)) || (std::isnan(left) && std::isnan(right));
    }
    default:
        return a == b;
    }
}

// An empty result means failure; a successful one holds at least the XML declaration and the
// <plist> element. The tree is made canonical before the writer starts, so a refused value yields
// no partial document.
QByteArray toXml(const QVariant& root, QString* error)
{
    const std::optional<QVariant> value = canonical(root, error);
    if (!value)
        return {};
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // The indentation falls between elements, where nextChild() skips it, and does not enter the
    // text of strings or keys.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // one tab per level
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, *value);
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        setError(error, QStringLiteral("the property list could not be written"));
        return {};
    }
    return out;
}

std::optional<QVariant> readFile(const QString& path, QString* error, qint64 maxSize)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A pipe or a device would block the open or never end.
    const QFileInfo info(path);
    // A missing path is let through on purpose, so that open() below fails and supplies the
    // system's reason. Folders are refused here.
    if (info.exists() && !info.isFile()) {
        setError(error, QStringLiteral("%1: not a regular file").arg(shown));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Both texts go into one arg() call, which replaces the placeholders in a single pass, so
        // a path that contains "%2" is shown as it is.
        setError(error, QStringLiteral("%1: %2").arg(shown, file.errorString()));
        return std::nullopt;
    }
    // Measured on the open file, so the size checked is the size of what would be read; a file
    // that grows meanwhile is read no further than one byte past the cap.
    if (file.size() > maxSize) {
        setError(error, QStringLiteral("%1: %2").arg(shown, tooLarge(file.size(), maxSize)));
        return std::nullopt;
    }
    QByteArray data;
    data.reserve(file.size());
    // Reads chunks of at most 1 MiB until the end or until one byte more than maxSize is held.
    // With a cap of 10, a file that has grown to 50 bytes stops at 11, and fromXml() then refuses
    // it by size; a file of exactly 10 ends on an empty chunk.
    while (data.size() <= maxSize) {
        const QByteArray chunk = file.read(std::min<qint64>(maxSize + 1 - data.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        data.append(chunk);
    }
    // An empty chunk stands for both the end of the file and a failed read. Without this check a
    // read error would pass for a shorter file.
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(shown, file.errorString()));
        return std::nullopt;
    }
    file.close();
    QString message;
    std::optional<QVariant> value = fromXml(data, &message, maxSize);
    if (!value)
        setError(error, QStringLiteral("%1, %2").arg(shown, message));
    return value;
}

// Conversion and the size check come before anything on disk is touched, so a tree that cannot be
// stored leaves an existing file and the folders as they were.
bool writeFile(const QString& path, const QVariant& root, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QString message;
    const QByteArray data = toXml(root, &message);
    if (data.isEmpty()) {
        setError(error, QStringLiteral("%1: %2").arg(shown, message));
        return false;
    }
    if (data.size() > kMaxSize) {
        setError(error, QStringLiteral("%1: %2").arg(shown, tooLarge(data.size(), kMaxSize)));
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() creates missing parents and also succeeds when the folder already exists. Folders
    // made here stay behind if the write below fails.
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("%1: the folder %2 cannot be created")
                            .arg(shown, QDir::toNativeSeparators(folder)));
        return false;
    }
    if (!CBWholeFile::write(path, data, &message)) {
        setError(error, QStringLiteral("%1: %2").arg(shown, message));
        return false;
    }
    return true;
}

} // namespace CBPropertyList
