#include "store/CBPredicate.h"

#include "platform/CBObject.h"
#include "store/CBTextFolding.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <cmath>
#include <exception>
#include <optional>

namespace {

using Operator = CBPredicate::Operator;
using Modifier = CBPredicate::Modifier;
using Expression = CBPredicate::Expression;

// ---------------------------------------------------------------------------------------------
// Values

bool isListValue(const QVariant& v)
{
    int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

bool isMapValue(const QVariant& v)
{
    int id = v.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

bool isStringValue(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

bool isDateValue(const QVariant& v)
{
    int id = v.metaType().id();
    return id == QMetaType::QDateTime || id == QMetaType::QDate;
}

bool isBoolValue(const QVariant& v)
{
    return v.metaType().id() == QMetaType::Bool;
}

bool isRealValue(const QVariant& v)
{
    int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

QVariantList valuesOfMap(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QVariantHash)
        return v.toHash().values();
    return v.toMap().values();
}

// The elements ANY and ALL walk: a list's members, a dictionary's values, nothing for nil and the
// value itself for a single value.
QVariantList elementsOf(const QVariant& v)
{
    if (CBIsNil(v))
        return {};
    if (isListValue(v))
        return v.toList();
    if (isMapValue(v))
        return valuesOfMap(v);
    return {v};
}

static_assert(int(CBPredicate::CaseInsensitive) == CBTextCaseInsensitive
              && int(CBPredicate::DiacriticInsensitive) == CBTextDiacriticInsensitive);

QString foldText(const QString& text, int options)
{
    return CBFoldText(text, options);
}

// The text of a value for the text operators: texts, and numbers written out.
bool operandText(const QVariant& v, QString* text)
{
    if (isStringValue(v)) {
        *text = v.toString();
        return true;
    }
    if (CBIsNumberVariant(v, false)) {
        *text = v.toString();
        return true;
    }
    return false;
}

bool equalValues(const QVariant& a, const QVariant& b, int options)
{
    // A text never equals a number or a date ("1959" is not 1959), whatever QVariant converts.
    if (isStringValue(a) != isStringValue(b))
        return false;
    if (options && isStringValue(a) && isStringValue(b))
        return foldText(a.toString(), options) == foldText(b.toString(), options);
    if (isDateValue(a) && isDateValue(b))
        return CBCompareValues(a, b) == 0;
    return CBValuesEqual(a, b);
}

// Ordering as the ordering operators see it: only plain values order; nil, lists, dictionaries and
// objects do not.
bool orderValues(const QVariant& a, const QVariant& b, int options, int* result)
{
    auto orderable = [](const QVariant& v) {
        return !CBIsNil(v) && !isListValue(v) && !isMapValue(v) && !CBIsObjectVariant(v);
    };
    if (!orderable(a) || !orderable(b))
        return false;
    if (options && isStringValue(a) && isStringValue(b)) {
        int c = QString::compare(foldText(a.toString(), options), foldText(b.toString(), options));
        *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return true;
    }
    *result = CBCompareValues(a, b);
    return true;
}

// A whole-text pattern for LIKE or MATCHES; invalid patterns answer nullptr.
std::shared_ptr<const QRegularExpression> compilePattern(Operator op, const QString& pattern, int options)
{
    return CBCompileTextPattern(op == Operator::Like, pattern, options);
}

// Category of a constant for structural equality: YES is not 1 and "1" is not 1 in a tree.
int constantCategory(const QVariant& v)
{
    if (CBIsNil(v))
        return 0;
    if (isBoolValue(v))
        return 1;
    if (CBIsNumberVariant(v, false))
        return 2;
    if (isStringValue(v))
        return 3;
    if (isDateValue(v))
        return 4;
    if (isListValue(v))
        return 5;
    if (isMapValue(v))
        return 6;
    if (CBIsObjectVariant(v))
        return 7;
    return 8;
}

bool constantsEqual(const QVariant& a, const QVariant& b)
{
    int category = constantCategory(a);
    if (category != constantCategory(b))
        return false;
    switch (category) {
    case 0:
        return true;
    case 4:
        return CBCompareValues(a, b) == 0;
    case 5: {
        QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!constantsEqual(la[i], lb[i]))
                return false;
        return true;
    }
    default:
        return CBValuesEqual(a, b);
    }
}

// ---------------------------------------------------------------------------------------------
// Text form

const QDateTime& referenceDate()
{
    // The reference date of CAST(seconds, "NSDate").
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

const QStringList& reservedWords()
{
    static const QStringList words = {
        QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"), QStringLiteral("ANY"),
        QStringLiteral("ALL"), QStringLiteral("NONE"), QStringLiteral("SOME"), QStringLiteral("IN"),
        QStringLiteral("CONTAINS"), QStringLiteral("BEGINSWITH"), QStringLiteral("ENDSWITH"),
        QStringLiteral("LIKE"), QStringLiteral("MATCHES"), QStringLiteral("BETWEEN"),
        QStringLiteral("NIL"), QStringLiteral("NULL"), QStringLiteral("SELF"), QStringLiteral("TRUE"),
        QStringLiteral("FALSE"), QStringLiteral("YES"), QStringLiteral("NO"),
        QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"), QStringLiteral("CAST"),
    };
    return words;
}

bool isReservedWord(const QString& word)
{
    return reservedWords().contains(word, Qt::CaseInsensitive);
}

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString formatConstant(const QVariant& v)
{
    if (CBIsNil(v))
        return QStringLiteral("nil");
    if (isBoolValue(v))
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    if (isRealValue(v)) {
        QString text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
            text += QStringLiteral(".0");
        return text;
    }
    if (v.metaType().id() == QMetaType::ULongLong)
        return QString::number(v.toULongLong());
    if (CBIsNumberVariant(v, false))
        return QString::number(v.toLongLong());
    if (isStringValue(v))
        return quoted(v.toString());
    if (isDateValue(v)) {
        double seconds = double(referenceDate().msecsTo(v.toDateTime())) / 1000.0;
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(formatConstant(QVariant(seconds)));
    }
    if (isListValue(v)) {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts << formatConstant(e);
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    if (CBObject* object = CBObjectFromVariant(v))
        return QStringLiteral("<%1 %2>").arg(object->className(), QString::number(quintptr(object), 16));
    if (isMapValue(v))
        return QStringLiteral("<dictionary of %1 entries>").arg(valuesOfMap(v).size());
    return quoted(v.toString());
}

QString formatKeyPath(const QString& keyPath)
{
    QStringList segments = keyPath.split(u'.');
    if (!segments.isEmpty() && isReservedWord(segments.first()))
        segments.first().prepend(u'#');
    return segments.join(u'.');
}

QString formatExpression(const Expression& e)
{
    switch (e.type) {
    case Expression::Type::Self:
        return QStringLiteral("SELF");
    case Expression::Type::KeyPath:
        return formatKeyPath(e.keyPath);
    case Expression::Type::Constant:
        break;
    }
    return formatConstant(e.constant);
}

QString operatorText(Operator op)
{
    switch (op) {
    case Operator::Equal: return QStringLiteral("==");
    case Operator::NotEqual: return QStringLiteral("!=");
    case Operator::Less: return QStringLiteral("<");
    case Operator::LessOrEqual: return QStringLiteral("<=");
    case Operator::Greater: return QStringLiteral(">");
    case Operator::GreaterOrEqual: return QStringLiteral(">=");
    case Operator::Contains: return QStringLiteral("CONTAINS");
    case Operator::BeginsWith: return QStringLiteral("BEGINSWITH");
    case Operator::EndsWith: return QStringLiteral("ENDSWITH");
    case Operator::Like: return QStringLiteral("LIKE");
    case Operator::Matches: return QStringLiteral("MATCHES");
    case Operator::In: return QStringLiteral("IN");
    case Operator::Between: return QStringLiteral("BETWEEN");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Parser: recursive descent over the text, substituting arguments as they come.

// Every construct that recurses (parentheses, NOT and !, lists in braces, CAST) counts one level;
// a text nested deeper is refused before it can exhaust the stack (as property lists are).
constexpr int kMaxNesting = 512;

struct ParseFailure
{
    QString message;
    qsizetype position;
};

class Parser
{
public:
    Parser(const QString& text, const QVariantList& arguments) : m_text(text), m_arguments(arguments) {}

    CBPredicatePtr parse()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("the text is empty"));
        CBPredicatePtr predicate = parseOr();
        skipSpace();
        if (!atEnd()) {
            if (peek() == u')')
                fail(QStringLiteral("')' without a matching '('"));
            fail(QStringLiteral("unexpected text \"%1\"").arg(m_text.mid(m_pos, 20)));
        }
        if (m_argumentIndex < m_arguments.size())
            fail(QStringLiteral("%1 arguments given but the text uses %2")
                     .arg(m_arguments.size())
                     .arg(m_argumentIndex),
                 m_text.size());
        return predicate;
    }

private:
    [[noreturn]] void fail(const QString& message, qsizetype position = -1)
    {
        throw ParseFailure{message, position < 0 ? m_pos : position};
    }

    // One level of nesting for as long as it lives.
    class Nesting
    {
    public:
        explicit Nesting(Parser& parser) : m_parser(parser)
        {
            if (m_parser.m_depth >= kMaxNesting)
                m_parser.fail(QStringLiteral("the predicate is nested deeper than %1 levels").arg(kMaxNesting));
            ++m_parser.m_depth;
        }
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& m_parser;
    };

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar();
    }

    void skipSpace()
    {
        while (!atEnd() && peek().isSpace())
            ++m_pos;
    }

    // The identifier at the current position, without consuming it.
    QString peekWord() const
    {
        qsizetype end = m_pos;
        if (end < m_text.size() && isIdentifierStart(m_text.at(end))) {
            ++end;
            while (end < m_text.size() && isIdentifierPart(m_text.at(end)))
                ++end;
        }
        return m_text.mid(m_pos, end - m_pos);
    }

    QString readWord()
    {
        QString word = peekWord();
        m_pos += word.size();
        return word;
    }

    bool matchKeyword(const char* keyword)
    {
        skipSpace();
        QString word = peekWord();
        if (word.isEmpty() || word.compare(QLatin1String(keyword), Qt::CaseInsensitive) != 0)
            return false;
        m_pos += word.size();
        return true;
    }

    bool matchSymbol(const char* symbol)
    {
        skipSpace();
        QLatin1String s(symbol);
        if (QStringView(m_text).mid(m_pos).startsWith(s)) {
            m_pos += s.size();
            return true;
        }
        return false;
    }

    CBPredicatePtr parseOr()
    {
        QList<CBPredicatePtr> terms{parseAnd()};
        while (matchKeyword("OR") || matchSymbol("||"))
            terms.append(parseAnd());
        return terms.size() == 1 ? terms.first() : CBPredicate::orPredicate(terms);
    }

    CBPredicatePtr parseAnd()
    {
        QList<CBPredicatePtr> terms{parseNot()};
        while (matchKeyword("AND") || matchSymbol("&&"))
            terms.append(parseNot());
        return terms.size() == 1 ? terms.first() : CBPredicate::andPredicate(terms);
    }

    CBPredicatePtr parseNot()
    {
        skipSpace();
        if (matchKeyword("NOT") || (peek() == u'!' && peek(1) != u'=' && (++m_pos, true))) {
            Nesting level(*this);
            return CBPredicate::notPredicate(parseNot());
        }
        return parsePrimary();
    }

    CBPredicatePtr parsePrimary()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("a condition is missing at the end"));
        if (peek() == u'(') {
            Nesting level(*this);
            qsizetype open = m_pos++;
            CBPredicatePtr inner = parseOr();
            if (!matchSymbol(")"))
                fail(atEnd() ? QStringLiteral("'(' at character %1 is not closed").arg(open + 1)
                             : QStringLiteral("expected ')'"));
            return inner;
        }
        if (matchKeyword("TRUEPREDICATE"))
            return CBPredicate::truePredicate();
        if (matchKeyword("FALSEPREDICATE"))
            return CBPredicate::falsePredicate();
        return parseComparison();
    }

    CBPredicatePtr parseComparison()
    {
        Modifier modifier = Modifier::Direct;
        bool negate = false;
        if (matchKeyword("ANY") || matchKeyword("SOME")) {
            modifier = Modifier::Any;
        } else if (matchKeyword("ALL")) {
            modifier = Modifier::All;
        } else if (matchKeyword("NONE")) {
            modifier = Modifier::Any;
            negate = true;
        }
        Expression left = parseExpression();
        int options = CBPredicate::NoOption;
        Operator op = parseOperator(&options);
        qsizetype rightStart = m_pos;
        Expression right = parseExpression();
        validate(op, right, options, rightStart);
        CBPredicatePtr predicate = CBPredicate::comparison(std::move(left), op, std::move(right), modifier, options);
        return negate ? CBPredicate::notPredicate(predicate) : predicate;
    }

    void validate(Operator op, const Expression& right, int options, qsizetype position)
    {
        if (right.type != Expression::Type::Constant)
            return;
        const QVariant& value = right.constant;
        switch (op) {
        case Operator::In:
            if (!isListValue(value) && !isMapValue(value) && !isStringValue(value))
                fail(QStringLiteral("IN needs a list or a text on its right"), position);
            break;
        case Operator::Between:
            if (!isListValue(value) || value.toList().size() != 2)
                fail(QStringLiteral("BETWEEN needs a list of two bounds on its right, such as {1, 5}"), position);
            break;
        case Operator::Like:
        case Operator::Matches:
            if (!isStringValue(value))
                fail(QStringLiteral("%1 needs a text pattern").arg(operatorText(op)), position);
            if (!compilePattern(op, value.toString(), options))
                fail(QStringLiteral("the pattern \"%1\" is not a valid regular expression").arg(value.toString()),
                     position);
            break;
        default:
            break;
        }
    }

    Operator parseOperator(int* options)
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("an operator is missing at the end"));
        static const struct
        {
            const char* symbol;
            Operator op;
        } symbols[] = {
            {"==", Operator::Equal},         {"=<", Operator::LessOrEqual}, {"=>", Operator::GreaterOrEqual},
            {"=", Operator::Equal},          {"!=", Operator::NotEqual},    {"<>", Operator::NotEqual},
            {"<=", Operator::LessOrEqual},   {"<", Operator::Less},         {">=", Operator::GreaterOrEqual},
            {">", Operator::Greater},
        };
        static const struct
        {
            const char* word;
            Operator op;
        } words[] = {
            {"CONTAINS", Operator::Contains}, {"BEGINSWITH", Operator::BeginsWith},
            {"ENDSWITH", Operator::EndsWith}, {"LIKE", Operator::Like},
            {"MATCHES", Operator::Matches},   {"IN", Operator::In},
            {"BETWEEN", Operator::Between},
        };
        qsizetype start = m_pos;
        std::optional<Operator> found;
        for (const auto& s : symbols)
            if (matchSymbol(s.symbol)) {
                found = s.op;
                break;
            }
        if (!found)
            for (const auto& w : words)
                if (matchKeyword(w.word)) {
                    found = w.op;
                    break;
                }
        if (!found) {
            QString what = peekWord();
            fail(what.isEmpty() ? QStringLiteral("expected an operator, found \"%1\"").arg(peek())
                                : QStringLiteral("unknown operator \"%1\"").arg(what),
                 start);
        }
        *options = CBPredicate::NoOption;
        if (matchSymbol("[")) {
            while (!atEnd() && peek() != u']') {
                QChar c = peek().toLower();
                if (c == u'c')
                    *options |= CBPredicate::CaseInsensitive;
                else if (c == u'd')
                    *options |= CBPredicate::DiacriticInsensitive;
                else
                    fail(QStringLiteral("unknown option '%1'; the options are c and d").arg(peek()));
                ++m_pos;
            }
            if (atEnd())
                fail(QStringLiteral("the options after %1 are not closed with ']'").arg(operatorText(*found)));
            ++m_pos;
        }
        return *found;
    }

    QVariant nextArgument(const QString& specifier)
    {
        if (m_argumentIndex >= m_arguments.size())
            fail(QStringLiteral("too few arguments: %1 has no argument").arg(specifier));
        return m_arguments.at(m_argumentIndex++);
    }

    Expression parseExpression()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("an operand is missing at the end"));
        QChar c = peek();
        if (c == u'\'' || c == u'"')
            return Expression::forConstant(parseString());
        if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && (peek(1).isDigit() || (peek(1) == u'.' && peek(2).isDigit()))))
            return Expression::forConstant(parseNumber());
        if (c == u'{')
            return Expression::forConstant(parseAggregate());
        if (c == u'%')
            return parseSubstitution();
        if (c == u'#' || c == u'@')
            return Expression::forKeyPath(parseKeyPath());
        if (isIdentifierStart(c)) {
            QString word = peekWord();
            QString upper = word.toUpper();
            if (upper == u"NIL" || upper == u"NULL") {
                m_pos += word.size();
                return Expression::forConstant(QVariant());
            }
            if (upper == u"YES" || upper == u"TRUE") {
                m_pos += word.size();
                return Expression::forConstant(true);
            }
            if (upper == u"NO" || upper == u"FALSE") {
                m_pos += word.size();
                return Expression::forConstant(false);
            }
            if (upper == u"SELF") {
                m_pos += word.size();
                if (peek() != u'.')
                    return Expression::forSelf();
                ++m_pos;
                return Expression::forKeyPath(parseKeyPath());
            }
            if (upper == u"CAST") {
                m_pos += word.size();
                return Expression::forConstant(parseCast());
            }
            if (isReservedWord(word))
                fail(QStringLiteral("expected an operand, found the word \"%1\"").arg(word));
            return Expression::forKeyPath(parseKeyPath());
        }
        if (c == u')' || c == u'=' || c == u'<' || c == u'>' || c == u'!')
            fail(QStringLiteral("an operand is missing before \"%1\"").arg(c));
        fail(QStringLiteral("unexpected character \"%1\"").arg(c));
    }

    // A key path from the current position: keys joined by dots, where a key is a word, a #word
    // (a reserved word used as a key), an @operator or a %K substitution.
    QString parseKeyPath(QString prefix = {})
    {
        QStringList segments;
        if (!prefix.isEmpty())
            segments << prefix;
        else
            segments << parseKeySegment();
        while (peek() == u'.') {
            ++m_pos;
            segments << parseKeySegment();
        }
        return segments.join(u'.');
    }

    QString parseKeySegment()
    {
        QChar c = peek();
        if (c == u'%' && peek(1) == u'K') {
            m_pos += 2;
            return keyPathArgument();
        }
        qsizetype start = m_pos;
        if (c == u'#' || c == u'@')
            ++m_pos;
        QString word = readWord();
        if (word.isEmpty())
            fail(QStringLiteral("expected a key"));
        return c == u'@' ? m_text.mid(start, m_pos - start) : word;
    }

    QString keyPathArgument()
    {
        QVariant argument = nextArgument(QStringLiteral("%K"));
        if (!isStringValue(argument) || argument.toString().isEmpty())
            fail(QStringLiteral("the argument of %K must be a key path text"), m_pos - 2);
        return argument.toString();
    }

    Expression parseSubstitution()
    {
        qsizetype start = m_pos;
        ++m_pos; // '%'
        if (peek() == u'K') {
            ++m_pos;
            QString first = keyPathArgument();
            return Expression::forKeyPath(parseKeyPath(first));
        }
        if (peek() == u'@') {
            ++m_pos;
            QVariant value = nextArgument(QStringLiteral("%@"));
            if (value.metaType().id() == QMetaType::QStringList)
                value = value.toList();
            return Expression::forConstant(value);
        }
        while (peek() == u'l' || peek() == u'h' || peek() == u'q' || peek() == u'z')
            ++m_pos;
        QChar conversion = peek();
        QString specifier = m_text.mid(start, m_pos + 1 - start);
        bool integer = conversion == u'd' || conversion == u'i' || conversion == u'u';
        bool real = conversion == u'f' || conversion == u'g' || conversion == u'e';
        if (!integer && !real)
            fail(QStringLiteral("unknown substitution \"%1\"").arg(specifier), start);
        ++m_pos;
        QVariant value = nextArgument(specifier);
        bool ok = false;
        if (integer) {
            qlonglong n = value.toLongLong(&ok);
            if (!ok && (isRealValue(value) || isBoolValue(value))) {
                n = qlonglong(value.toDouble());
                ok = true;
            }
            if (!ok || CBIsNil(value))
                fail(QStringLiteral("the argument of %1 is not a number").arg(specifier), start);
            return Expression::forConstant(n);
        }
        double d = value.toDouble(&ok);
        if (!ok || CBIsNil(value))
            fail(QStringLiteral("the argument of %1 is not a number").arg(specifier), start);
        return Expression::forConstant(d);
    }

    QString parseString()
    {
        qsizetype start = m_pos;
        QChar quote = m_text.at(m_pos++);
        QString out;
        while (!atEnd()) {
            QChar c = m_text.at(m_pos++);
            if (c == quote)
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                break;
            QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case '0': out += QChar(0); break;
            case 'u': {
                bool ok = false;
                uint code = m_text.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_pos + 4 > m_text.size())
                    fail(QStringLiteral("\\u needs four hexadecimal digits"));
                m_pos += 4;
                out += QChar(char16_t(code));
                break;
            }
            default: out += e;
            }
        }
        fail(QStringLiteral("the text starting at character %1 is not terminated").arg(start + 1), start);
    }

    QVariant parseNumber()
    {
        qsizetype start = m_pos;
        if (peek() == u'-' || peek() == u'+')
            ++m_pos;
        bool real = false;
        while (peek().isDigit())
            ++m_pos;
        if (peek() == u'.' && peek(1).isDigit()) {
            real = true;
            ++m_pos;
            while (peek().isDigit())
                ++m_pos;
        }
        if ((peek() == u'e' || peek() == u'E')
            && (peek(1).isDigit() || ((peek(1) == u'-' || peek(1) == u'+') && peek(2).isDigit()))) {
            real = true;
            m_pos += 2;
            while (peek().isDigit())
                ++m_pos;
        }
        if (isIdentifierPart(peek()))
            fail(QStringLiteral("malformed number"), start);
        QString text = m_text.mid(start, m_pos - start);
        if (!real) {
            bool ok = false;
            qlonglong n = text.toLongLong(&ok);
            if (ok)
                return n;
        }
        return text.toDouble();
    }

    QVariant parseAggregate()
    {
        Nesting level(*this);
        ++m_pos; // '{'
        QVariantList values;
        skipSpace();
        if (peek() == u'}') {
            ++m_pos;
            return values;
        }
        for (;;) {
            qsizetype start = m_pos;
            Expression e = parseExpression();
            if (e.type != Expression::Type::Constant)
                fail(QStringLiteral("a list in braces holds only constants"), start);
            values.append(e.constant);
            if (matchSymbol(","))
                continue;
            if (matchSymbol("}"))
                return values;
            fail(atEnd() ? QStringLiteral("a list in braces is not closed with '}'")
                         : QStringLiteral("expected ',' or '}' in a list"));
        }
    }

    // CAST(seconds, "NSDate"): a date as seconds since the reference date, as predicateFormat
    // writes dates.
    QVariant parseCast()
    {
        Nesting level(*this);
        if (!matchSymbol("("))
            fail(QStringLiteral("expected '(' after CAST"));
        skipSpace();
        Expression seconds = parseExpression();
        if (seconds.type != Expression::Type::Constant || !CBIsNumberVariant(seconds.constant, false))
            fail(QStringLiteral("CAST takes a number of seconds"));
        if (!matchSymbol(","))
            fail(QStringLiteral("expected ',' in CAST"));
        skipSpace();
        if (peek() != u'"' && peek() != u'\'')
            fail(QStringLiteral("CAST needs a type name"));
        QString type = parseString();
        if (type != u"NSDate")
            fail(QStringLiteral("CAST to \"%1\" is not supported; only \"NSDate\" is").arg(type));
        if (!matchSymbol(")"))
            fail(QStringLiteral("expected ')' after CAST"));
        // Milliseconds past what a 64-bit count holds (or not a number at all) make no date.
        const double milliseconds = seconds.constant.toDouble() * 1000.0;
        if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 9e18)
            fail(QStringLiteral("CAST's number of seconds is out of the range of dates"));
        return referenceDate().addMSecs(qRound64(milliseconds));
    }

    const QString& m_text;
    const QVariantList& m_arguments;
    qsizetype m_pos = 0;
    qsizetype m_argumentIndex = 0;
    int m_depth = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

bool CBPredicate::Expression::operator==(const Expression& other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case Type::Self:
        return true;
    case Type::KeyPath:
        return keyPath == other.keyPath;
    case Type::Constant:
        break;
    }
    return constantsEqual(constant, other.constant);
}

CBPredicatePtr CBPredicate::predicateWithFormat(const QString& format, const QVariantList& arguments, QString* error)
{
    QString message;
    try {
        Parser parser(format, arguments);
        return parser.parse();
    } catch (const ParseFailure& failure) {
        message = QStringLiteral("Unable to parse the predicate \"%1\": %2 (at character %3)")
                      .arg(format, failure.message)
                      .arg(failure.position + 1);
    } catch (const std::exception& e) {
        message = QStringLiteral("Unable to parse the predicate \"%1\": %2").arg(format, QString::fromUtf8(e.what()));
    }
    if (error)
        *error = message;
    return nullptr;
}

CBPredicatePtr CBPredicate::truePredicate()
{
    static const CBPredicatePtr predicate = std::make_shared<CBPredicate>(Kind::True);
    return predicate;
}

CBPredicatePtr CBPredicate::falsePredicate()
{
    static const CBPredicatePtr predicate = std::make_shared<CBPredicate>(Kind::False);
    return predicate;
}

CBPredicatePtr CBPredicate::andPredicate(const QList<CBPredicatePtr>& subpredicates)
{
    auto p = std::make_shared<CBPredicate>(Kind::And);
    p->m_subpredicates = subpredicates;
    return p;
}

CBPredicatePtr CBPredicate::orPredicate(const QList<CBPredicatePtr>& subpredicates)
{
    auto p = std::make_shared<CBPredicate>(Kind::Or);
    p->m_subpredicates = subpredicates;
    return p;
}

CBPredicatePtr CBPredicate::notPredicate(const CBPredicatePtr& subpredicate)
{
    auto p = std::make_shared<CBPredicate>(Kind::Not);
    p->m_subpredicates = {subpredicate ? subpredicate : truePredicate()};
    return p;
}

CBPredicatePtr CBPredicate::comparison(Expression left, Operator op, Expression right, Modifier modifier, int options)
{
    auto p = std::make_shared<CBPredicate>(Kind::Comparison);
    p->m_left = std::move(left);
    p->m_operator = op;
    p->m_right = std::move(right);
    p->m_modifier = modifier;
    p->m_options = options & (CaseInsensitive | DiacriticInsensitive);
    if (p->m_right.type == Expression::Type::Constant && isStringValue(p->m_right.constant)) {
        QString text = p->m_right.constant.toString();
        p->m_foldedRight = foldText(text, p->m_options);
        if (op == Operator::Like || op == Operator::Matches)
            p->m_pattern = compilePattern(op, text, p->m_options);
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

namespace {

QVariant expressionValue(const Expression& e, const QVariant& object)
{
    switch (e.type) {
    case Expression::Type::Self:
        return object;
    case Expression::Type::KeyPath:
        return CBValueForKeyPath(object, e.keyPath);
    case Expression::Type::Constant:
        break;
    }
    return e.constant;
}

} // namespace

bool CBPredicate::evaluateWithObject(const QVariant& object) const
{
    switch (m_kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const CBPredicatePtr& p : m_subpredicates)
            if (!p->evaluateWithObject(object))
                return false;
        return true;
    case Kind::Or:
        for (const CBPredicatePtr& p : m_subpredicates)
            if (p->evaluateWithObject(object))
                return true;
        return false;
    case Kind::Not:
        return m_subpredicates.isEmpty() || !m_subpredicates.first()->evaluateWithObject(object);
    case Kind::Comparison:
        break;
    }
    QVariant left = expressionValue(m_left, object);
    QVariant right = expressionValue(m_right, object);
    switch (m_modifier) {
    case Modifier::Direct:
        return evaluateComparison(left, right);
    case Modifier::Any:
        for (const QVariant& element : elementsOf(left))
            if (evaluateComparison(element, right))
                return true;
        return false;
    case Modifier::All:
        for (const QVariant& element : elementsOf(left))
            if (!evaluateComparison(element, right))
                return false;
        return true;
    }
    return false;
}

bool CBPredicate::evaluateComparison(const QVariant& left, const QVariant& right) const
{
    const bool constantText = m_right.type == Expression::Type::Constant && isStringValue(m_right.constant);
    auto foldedRightText = [&](QString* text) {
        if (constantText) {
            *text = m_foldedRight;
            return true;
        }
        if (!operandText(right, text))
            return false;
        *text = foldText(*text, m_options);
        return true;
    };

    switch (m_operator) {
    case Operator::Equal:
        return equalValues(left, right, m_options);
    case Operator::NotEqual:
        return !equalValues(left, right, m_options);
    case Operator::Less:
    case Operator::LessOrEqual:
    case Operator::Greater:
    case Operator::GreaterOrEqual: {
        int c = 0;
        if (!orderValues(left, right, m_options, &c))
            return false;
        switch (m_operator) {
        case Operator::Less: return c < 0;
        case Operator::LessOrEqual: return c <= 0;
        case Operator::Greater: return c > 0;
        default: return c >= 0;
        }
    }
    case Operator::Between: {
        if (!isListValue(right))
            return false;
        QVariantList bounds = right.toList();
        int low = 0, high = 0;
        return bounds.size() == 2 && orderValues(left, bounds[0], m_options, &low)
            && orderValues(left, bounds[1], m_options, &high) && low >= 0 && high <= 0;
    }
    case Operator::Contains:
    case Operator::BeginsWith:
    case Operator::EndsWith: {
        if (CBIsNil(left) || CBIsNil(right))
            return false;
        if (m_operator == Operator::Contains && (isListValue(left) || isMapValue(left))) {
            for (const QVariant& element : elementsOf(left))
                if (equalValues(element, right, m_options))
                    return true;
            return false;
        }
        QString haystack, needle;
        if (!operandText(left, &haystack) || !foldedRightText(&needle))
            return false;
        const CBTextPosition position = m_operator == Operator::Contains     ? CBTextPosition::Anywhere
                                        : m_operator == Operator::BeginsWith ? CBTextPosition::Start
                                                                             : CBTextPosition::End;
        return CBFoldedTextHas(position, haystack, needle, m_options);
    }
    case Operator::Like:
    case Operator::Matches: {
        QString subject;
        if (CBIsNil(left) || CBIsNil(right) || !operandText(left, &subject))
            return false;
        std::shared_ptr<const QRegularExpression> pattern = m_pattern;
        if (!pattern) {
            if (constantText || !isStringValue(right))
                return false; // an invalid constant pattern, or no pattern at all
            pattern = compilePattern(m_operator, right.toString(), m_options);
            if (!pattern)
                return false;
        }
        return CBTextMatchesPattern(*pattern, subject, m_options);
    }
    case Operator::In: {
        if (CBIsNil(left) || CBIsNil(right))
            return false;
        if (isListValue(right) || isMapValue(right)) {
            for (const QVariant& element : elementsOf(right))
                if (equalValues(left, element, m_options))
                    return true;
            return false;
        }
        if (isStringValue(right)) {
            QString needle, haystack;
            if (!operandText(left, &needle))
                return false;
            needle = foldText(needle, m_options);
            if (needle.isEmpty() || !foldedRightText(&haystack))
                return false;
            return haystack.contains(needle);
        }
        return false;
    }
    }
    return false;
}

QVariantList CBPredicate::filteredList(const QVariantList& objects) const
{
    QVariantList out;
    for (const QVariant& object : objects)
        if (evaluateWithObject(object))
            out.append(object);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Text form and equality

QString CBPredicate::predicateFormat() const
{
    auto child = [](const CBPredicatePtr& p) {
        QString text = p->predicateFormat();
        bool compound = (p->kind() == Kind::And || p->kind() == Kind::Or) && p->subpredicates().size() > 1;
        return compound ? u'(' + text + u')' : text;
    };
    switch (m_kind) {
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::And:
    case Kind::Or: {
        if (m_subpredicates.isEmpty())
            return m_kind == Kind::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        QStringList parts;
        for (const CBPredicatePtr& p : m_subpredicates)
            parts << child(p);
        return parts.join(m_kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Kind::Not:
        return QStringLiteral("NOT ") + child(m_subpredicates.first());
    case Kind::Comparison:
        break;
    }
    QString text;
    if (m_modifier == Modifier::Any)
        text += QStringLiteral("ANY ");
    else if (m_modifier == Modifier::All)
        text += QStringLiteral("ALL ");
    text += formatExpression(m_left) + u' ' + operatorText(m_operator);
    if (m_options) {
        text += u'[';
        if (m_options & CaseInsensitive)
            text += u'c';
        if (m_options & DiacriticInsensitive)
            text += u'd';
        text += u']';
    }
    return text + u' ' + formatExpression(m_right);
}

bool CBPredicate::operator==(const CBPredicate& other) const
{
    if (m_kind != other.m_kind)
        return false;
    if (m_kind == Kind::Comparison)
        return m_operator == other.m_operator && m_modifier == other.m_modifier && m_options == other.m_options
            && m_left == other.m_left && m_right == other.m_right;
    if (m_subpredicates.size() != other.m_subpredicates.size())
        return false;
    for (qsizetype i = 0; i < m_subpredicates.size(); ++i)
        if (!(*m_subpredicates[i] == *other.m_subpredicates[i]))
            return false;
    return true;
}
