/*
 * Implements the text operations behind titles, sorted lists and typed fields. Capitalisation is
 * layered: capitalizedTypedTitle calls capitalizedTitle, which reads the method and exception
 * words from the user defaults and passes them to makeCapitalizedTitleWithMethod, which picks the
 * function that does the work. Sort titles follow the same pattern with the stored articles.
 * Ordering exists twice, as a pairwise comparison and as a precomputed key; both go through fold
 * and have to agree, so a change to one needs the same change in the other.
 */
#include "foundation/CBString.h"

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "store/CBSortDescriptor.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <QUuid>

namespace {

const QString kNone = QStringLiteral("[None]");

// Length in UTF-16 units of the character at the start, so a surrogate pair is never split.
qsizetype firstCharacterLength(const QString& text)
{
    // An unpaired surrogate counts as a character of one unit.
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return 2;
    return text.isEmpty() ? 0 : 1;
}

char32_t firstCodePoint(const QString& text)
{
    if (firstCharacterLength(text) == 2)
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

QString capitalizedWord(const QString& word)
{
    const qsizetype first = firstCharacterLength(word);
    return word.left(first).toUpper() + word.mid(first).toLower();
}

// Space, tab and the other space separators; line breaks are not whitespace here.
bool isWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Lower case is required here: the capitalising functions look up lower-cased words by exact
// match, so an entry left as "Of" would not be found.
QStringList wordListDefault(const QString& key)
{
    QStringList words = CBString::storedWordList(key);
    for (QString& word : words)
        word = word.trimmed().toLower();
    return words;
}

// Compares two runs by value without converting them, so a run of any length cannot overflow.
// Leading zeros go first, but the last digit stays, so "000" becomes "0". After that the longer
// run is the larger number, and equal lengths compare as text: "007" against "12" is "7" against
// "12", which gives -1.
int compareDigitRuns(QStringView left, QStringView right)
{
    while (left.size() > 1 && left.front() == u'0')
        left = left.sliced(1);
    while (right.size() > 1 && right.front() == u'0')
        right = right.sliced(1);
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Folds one UTF-16 unit at a time, so the halves of a surrogate pair pass through unchanged.
char16_t fold(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x80)
        return code >= u'A' && code <= u'Z' ? char16_t(code + 32) : code;
    return c.toCaseFolded().unicode();
}

// Case-insensitive comparison in which a run of digits compares by its value.
int compareNumeric(QStringView left, QStringView right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        // Runs are compared by value only where both texts have a digit at the same point; a digit
        // against another character is compared as a character. "Track 9" and "Track 10" match for
        // six units, then "9" against "10" gives -1.
        if (isAsciiDigit(left[i]) && isAsciiDigit(right[j])) {
            const qsizetype leftStart = i;
            const qsizetype rightStart = j;
            while (i < left.size() && isAsciiDigit(left[i]))
                ++i;
            while (j < right.size() && isAsciiDigit(right[j]))
                ++j;
            if (const int order = compareDigitRuns(left.sliced(leftStart, i - leftStart),
                                                   right.sliced(rightStart, j - rightStart)))
                return order;
            // Equal runs may differ in length, as "007" and "7" do, so each index has already
            // moved past its own run.
            continue;
        }
        // Most characters are equal or ASCII: folded without Unicode's tables, to the same answer.
        const char16_t a = fold(left[i]);
        const char16_t b = fold(right[j]);
        if (a != b)
            return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    // With no difference found so far, the text that ended first sorts first.
    const bool leftDone = i >= left.size();
    const bool rightDone = j >= right.size();
    if (leftDone && rightDone)
        return 0;
    return leftDone ? -1 : 1;
}

// List values sort with this everywhere a sort descriptor names it; nil values go first.
const bool alphaNumericCompareRegistered = [] {
    // The initialiser runs for its side effect, the registration; the constant merely gives it a
    // place to run during static initialisation.
    CBSortDescriptor::registerComparator(
        QStringLiteral("alphaNumericCompare:"), [](const QVariant& left, const QVariant& right) {
            // Null is settled before toString, which would turn it into an empty text and make it
            // tie with a real one.
            if (left.isNull() || right.isNull())
                return left.isNull() == right.isNull() ? 0 : (left.isNull() ? -1 : 1);
            return CBString::alphaNumericCompare(left.toString(), right.toString());
        });
    return true;
}();

} // namespace

namespace CBString {

QString twoDigits(int number)
{
    // Lengths and positions are formatted by the thousand in a collection file: no printf here.
    if (number >= 0 && number < 10) {
        const QChar digits[2] = {QChar(u'0'), QChar(char16_t(u'0' + number))};
        return QString(digits, 2);
    }
    return QString::number(number);
}

QString UUID()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

bool sameIdentifier(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // Only a 36-character text that parses as a UUID is rewritten, to 32 lower-case digits without
    // dashes. Any other text is compared as it stands, so a 32-character identifier has to be in
    // lower case to match.
    const auto uuidForm = [](const QString& text) {
        const QUuid uuid = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        return uuid.isNull() ? text : uuid.toString(QUuid::Id128).toLower();
    };
    return uuidForm(a) == uuidForm(b);
}

QString capitalizedStringWithoutNumbers(const QString& text)
{
    QStringList words = text.split(u' ');
    for (QString& word : words) {
        // A word starting with a digit keeps its case entirely: "12TH street" becomes "12TH
        // Street". Empty pieces are skipped but stay in the list, so join restores double spaces.
        if (!word.isEmpty() && !QChar::isDigit(firstCodePoint(word)))
            word = capitalizedWord(word);
    }
    return words.join(u' ');
}

QString capitalizedStringWithExceptions(const QString& text, const QStringList& exceptions)
{
    // Lowering the whole text first lets the exact lookup find exceptions typed in any case. With
    // "of" and "the" listed, "THE LORD OF THE RINGS" becomes "The Lord of the Rings"; the first
    // word is exempt from the lookup.
    QStringList words = text.toLower().split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && exceptions.contains(words[i]))
            continue;
        words[i] = capitalizedStringWithoutNumbers(words[i]);
    }
    return words.join(u' ');
}

QString capitalizedFirstLetterString(const QString& text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = firstCharacterLength(text);
    const QString capitalized = capitalizedStringWithoutNumbers(text.left(first)) + text.mid(first).toLower();
    return capitalized.trimmed();
}

QString capitalizedFirstLetterStringWithExceptions(const QString& text, const QStringList& exceptions)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const QString lower = text.toLower();
    if (exceptions.contains(lower.section(u' ', 0, 0)))
        return lower;
    return capitalizedFirstLetterString(text);
}

QString makeCapitalizedTitleWithMethod(const QString& text, int method, const QStringList& exceptions)
{
    if (text.isEmpty())
        return QStringLiteral("");
    switch (method) {
    case 1:
        return text.toUpper();
    case 2:
        return text.toLower();
    case 3:
        return capitalizedFirstLetterString(text);
    case 4:
        return capitalizedFirstLetterStringWithExceptions(text, exceptions);
    case 5:
        return capitalizedStringWithoutNumbers(text);
    case 6:
        return capitalizedStringWithExceptions(text, exceptions);
    default:
        // capitalizedTypedTitle depends on this empty answer to notice that no method applied.
        return QStringLiteral("");
    }
}

QString capitalizedTitle(const QString& text)
{
    const int method = int(CBUserDefaults::standardUserDefaults().integerForKey(
        kPreferencesCapitalizationMethod));
    return makeCapitalizedTitleWithMethod(text, method, capitalizationExceptions());
}

QString capitalizedTypedTitle(const QString& text)
{
    const QString capitalized = capitalizedTitle(text);
    if (capitalized.isEmpty() && !text.isEmpty())
        return text;
    // The methods that trim would swallow each space as it is typed.
    qsizetype kept = text.size();
    // Finds where the typed trailing spaces begin. With method 3, "abbey " comes back as "Abbey"
    // and the space is added again; method 5 keeps the space itself, and the test of the last
    // character below prevents doubling it.
    while (kept > 0 && text.at(kept - 1).isSpace())
        --kept;
    if (kept < text.size() && !capitalized.isEmpty() && !capitalized.back().isSpace())
        return capitalized + text.mid(kept);
    return capitalized;
}

qint32 integerValue(const QString& text)
{
    // Leading zeros are matched outside the second group, so they do not count towards the
    // eighteen-digit limit. "-0042x" gives the sign "-" and the digits "42", hence -42; with no
    // digits the value is 0.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)0*(\\d*)"));
    const QRegularExpressionMatch match = number.match(text);
    const QString digits = match.captured(2);
    // More than eighteen digits are out of range whatever they are.
    const qint64 value = digits.size() > 18 ? std::numeric_limits<qint64>::max() : digits.toLongLong();
    // Negating the 64-bit maximum still fits in 64 bits, so the sign can be applied before
    // clamping: "99999999999" gives 2147483647.
    return qint32(std::clamp<qint64>(match.captured(1) == u"-" ? -value : value,
                                     std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

double decimalValue(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

QString stringByRemovingFirstWordInArray(const QString& text, const QStringList& articles)
{
    // Lists sort every title through here: no split and join, the text itself when it keeps its
    // first word.
    const qsizetype space = text.indexOf(u' ');
    if (space < 0)
        return text;
    const QStringView first = QStringView(text).left(space);
    // Returns at the first match, so at most one word goes: with "the" listed, "The The" becomes
    // "The".
    for (const QString& article : articles)
        if (first.compare(article, Qt::CaseInsensitive) == 0)
            return text.mid(space + 1);
    return text;
}

QString makeTitleSortWithExceptions(const QString& text, const QStringList& articles)
{
    if (text.isEmpty())
        return QStringLiteral("");
    return stringByRemovingFirstWordInArray(text, articles);
}

QString sortTitle(const QString& text)
{
    return makeTitleSortWithExceptions(text, titleSortArticles());
}

QStringList storedWordList(const QString& key)
{
    const QVariant value = CBUserDefaults::standardUserDefaults().objectForKey(key);
    QStringList raw;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        // The older stored form: one text of words.
        static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
        raw = value.toString().split(separators, Qt::SkipEmptyParts);
    } else {
        // A null value converts to an empty list, so it yields no words.
        for (const QVariant& entry : value.toList())
            raw.append(entry.toString());
    }
    QStringList words;
    // Trimming here only tests for blank entries; the stored entry keeps its outer spaces, which
    // wordListDefault strips for its callers.
    for (const QString& word : std::as_const(raw))
        if (!word.trimmed().isEmpty())
            words.append(word);
    return words;
}

QStringList titleSortArticles()
{
    return wordListDefault(kPreferencesTitleSort);
}

QStringList capitalizationExceptions()
{
    return wordListDefault(kPreferencesCapitalizationExceptions);
}

int alphaNumericCompare(const QString& text, const QString& other)
{
    const bool textIsNone = text == kNone;
    const bool otherIsNone = other == kNone;
    // Two "[None]" texts fall through to the ordinary comparison, which finds them equal.
    if (textIsNone != otherIsNone)
        return textIsNone ? -1 : 1;
    return compareNumeric(text, other);
}

QString alphaNumericSortKey(const QString& text)
{
    // "[None]" first: its key starts below every other's.
    if (text == kNone)
        return QString(QChar(0));
    // Written in place: a list of 50,000 titles is keyed at every sort, and appending unit by
    // unit checked the text's room for each. A run of n digits takes at most n + 3 units.
    const QStringView view(text);
    qsizetype runs = 0;
    for (qsizetype i = 0; i < view.size(); ++i)
        if (isAsciiDigit(view[i]) && (i == 0 || !isAsciiDigit(view[i - 1])))
            ++runs;
    // One unit for the leading 1, one for each unit of text and three for each run: "Track 10"
    // needs 1 + 8 + 3 = 12. The buffer starts uninitialised and is written without bounds checks,
    // so this size must grow with anything added to the key.
    QString key(1 + view.size() + 3 * runs, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    char16_t* const begin = out;
    *out++ = 1;
    for (qsizetype i = 0; i < view.size();) {
        if (!isAsciiDigit(view[i])) {
            *out++ = fold(view[i]);
            ++i;
            continue;
        }
        // A run of digits: a '0', which meets any other character as each digit does, then the
        // run's length without leading zeros (two units) and its digits, so that runs order by
        // value and "007" keys as "7".
        const qsizetype start = i;
        while (i < view.size() && isAsciiDigit(view[i]))
            ++i;
        // The length goes before the digits so that plain comparison meets it first: "9" is
        // written with length 1 and "10" with length 2, which puts 9 ahead although its digit is
        // higher.
        QStringView run = view.sliced(start, i - start);
        while (run.size() > 1 && run.front() == u'0')
            run = run.sliced(1);
        *out++ = u'0';
        *out++ = char16_t(quint32(run.size()) >> 16);
        *out++ = char16_t(quint32(run.size()) & 0xFFFF);
        out = std::copy(run.utf16(), run.utf16() + run.size(), out);
    }
    // Dropped leading zeros leave unused room at the end: "007" reserves 7 units and writes 5.
    key.truncate(out - begin);
    return key;
}

bool isBlank(const QString& text)
{
    for (QChar c : text) {
        if (c != u' ')
            return false;
    }
    // An empty text reaches this point too and counts as blank.
    return true;
}

QString removeCurrency(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    if (text.at(0).isDigit())
        return text;
    QString rest = text.mid(firstCharacterLength(text));
    // Removes every space in the remainder, not just those after the sign: "$ 1 200" gives "1200".
    rest.remove(u' ');
    return rest;
}

QString stringWithoutNewLine(const QString& text)
{
    QString result = text;
    // Carriage returns are left in place.
    result.remove(u'\n');
    return result;
}

QString withoutHangingDash(const QString& title)
{
    const QString dash = QStringLiteral(" - ");
    QString result = title;
    // An empty second part leaves the dash followed by the space before the year.
    result.replace(QStringLiteral(" -  "), QStringLiteral(" "));
    // An empty first part leaves the dash at the very start: " - Beatles 1969" becomes "Beatles
    // 1969". Trimming has to wait until after this test, since it would remove the space that the
    // test looks for.
    if (result.startsWith(dash))
        result.remove(0, dash.size());
    return result.trimmed();
}

QString stringByTrimmingLeadingWhitespace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isWhitespace(text.at(start)))
        ++start;
    return text.mid(start);
}

QString stringByTrimmingEndingWhitespace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isWhitespace(text.at(end - 1)))
        --end;
    return text.left(end);
}

QString stringByTrimmingLeadingAndEndingWhiteSpace(const QString& text)
{
    // The two ends are independent, so the order of the calls does not matter; a text of
    // whitespace alone becomes empty.
    return stringByTrimmingLeadingWhitespace(stringByTrimmingEndingWhitespace(text));
}

QString getFirstLetter(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return text.left(firstCharacterLength(text));
}

QString removeFileString(const QString& text)
{
    QString path = text;
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path.truncate(query);
    if (path.startsWith(u"file://"))
        path.remove(0, 7);
    return path;
}

QString humanReadableFiletype(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QString();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // The default type is the generic one Qt gives when nothing matches, so it is treated as no
    // known kind.
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty())
        return QString();
    return type.comment();
}

} // namespace CBString
