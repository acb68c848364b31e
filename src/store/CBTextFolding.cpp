#include "store/CBTextFolding.h"

#include <QRegularExpression>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString CBRemoveDiacritics(const QString& text)
{
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    if (plain)
        return text;
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.normalized(QString::NormalizationForm_C);
}

QString CBFoldText(const QString& text, int options)
{
    QString out = (options & CBTextDiacriticInsensitive) ? CBRemoveDiacritics(text) : text;
    if (options & CBTextCaseInsensitive)
        out = out.toCaseFolded();
    return out;
}

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

template<typename Text>
bool has(CBTextPosition position, const Text& haystack, const QString& needle, Qt::CaseSensitivity cs)
{
    switch (position) {
    case CBTextPosition::Anywhere:
        return haystack.contains(needle, cs);
    case CBTextPosition::Start:
        return haystack.startsWith(needle, cs);
    case CBTextPosition::End:
        return haystack.endsWith(needle, cs);
    }
    return false;
}

// Plain ASCII has no marks and folds to its own lower case, still ASCII: it is compared in place,
// without a folded copy (the quick search runs this on every row).
template<typename AsciiText>
bool asciiHas(CBTextPosition position, const AsciiText& text, const QString& foldedNeedle, int options)
{
    if (foldedNeedle.isEmpty())
        return false;
    if (!(options & CBTextCaseInsensitive))
        return has(position, text, foldedNeedle, Qt::CaseSensitive);
    return isAscii(foldedNeedle) && has(position, text, foldedNeedle, Qt::CaseInsensitive);
}

} // namespace

bool CBFoldedTextHas(CBTextPosition position, const QString& text, const QString& foldedNeedle, int options)
{
    if (foldedNeedle.isEmpty())
        return false;
    if (isAscii(text))
        return asciiHas(position, QStringView(text), foldedNeedle, options);
    return has(position, CBFoldText(text, options), foldedNeedle, Qt::CaseSensitive);
}

bool CBFoldedAsciiTextHas(CBTextPosition position, QLatin1StringView asciiText, const QString& foldedNeedle, int options)
{
    return asciiHas(position, asciiText, foldedNeedle, options);
}

int CBAsciiBytesHoldLowerNeedle(const char* bytes, qsizetype size, QByteArrayView lowerNeedle)
{
    // The quick search runs this on every candidate album's search text, so it is one pass over
    // the bytes with no copy: every byte's high bit is gathered (a text that is not all ASCII
    // takes the general way, whatever it holds), and where both the needle's first and last bytes
    // match, sixteen starts at a time, the bytes between are compared.
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    const auto* needle = reinterpret_cast<const unsigned char*>(lowerNeedle.data());
    const qsizetype m = lowerNeedle.size();
    bool usable = m > 0 && m <= size;
    for (qsizetype k = 0; usable && k < m; ++k)
        usable = unsigned(needle[k] - 'A') >= 26u; // an upper-case letter in the needle is never held
    const auto lower = [](unsigned char c) { return static_cast<unsigned char>(c + (unsigned(c - 'A') < 26u ? 32 : 0)); };
    const auto heldAt = [&](qsizetype p) {
        for (qsizetype k = 1; k + 1 < m; ++k)
            if (lower(text[p + k]) != needle[k])
                return false;
        return true;
    };
    // A letter of the needle matches either case: (c | 0x20) == letter. Other bytes only match
    // themselves ('@' and '`' differ by that bit too).
    const unsigned char first = usable ? needle[0] : 0;
    const unsigned char last = usable ? needle[m - 1] : 0;
    const unsigned char firstCase = unsigned(first - 'a') < 26u ? 0x20 : 0;
    const unsigned char lastCase = unsigned(last - 'a') < 26u ? 0x20 : 0;
    bool found = false;
    unsigned char high = 0;
    qsizetype p = 0;
#if defined(__SSE2__)
    if (usable) {
        const __m128i f = _mm_set1_epi8(char(first)), l = _mm_set1_epi8(char(last));
        const __m128i fc = _mm_set1_epi8(char(firstCase)), lc = _mm_set1_epi8(char(lastCase));
        __m128i seen = _mm_setzero_si128();
        for (; p + 16 + m - 1 <= size; p += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
            seen = _mm_or_si128(seen, a);
            if (found)
                continue;
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + m - 1));
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fc), f), _mm_cmpeq_epi8(_mm_or_si128(b, lc), l));
            for (unsigned mask = unsigned(_mm_movemask_epi8(both)); mask && !found; mask &= mask - 1)
                found = heldAt(p + __builtin_ctz(mask));
        }
        high = _mm_movemask_epi8(seen) ? 0x80 : 0;
    }
#endif
    // The rest (all of it without SSE2): the starts left, then the bytes no start has covered.
    for (qsizetype start = p; usable && !found && start + m <= size; ++start)
        found = (text[start] | firstCase) == first && (text[start + m - 1] | lastCase) == last && heldAt(start);
    for (qsizetype i = p; i < size; ++i)
        high |= text[i];
    if (high & 0x80)
        return -1;
    return found ? 1 : 0;
}

namespace {

// The character at i escaped as a whole, a surrogate pair included (half a pair escaped alone
// makes the pattern invalid); i moves to its last code unit.
QString escapedCharacter(const QString& text, qsizetype* i)
{
    const qsizetype length = text.at(*i).isHighSurrogate() && *i + 1 < text.size() && text.at(*i + 1).isLowSurrogate() ? 2 : 1;
    const QString character = text.mid(*i, length);
    *i += length - 1;
    return QRegularExpression::escape(character);
}

QString likeToRegularExpression(const QString& like)
{
    QString out;
    for (qsizetype i = 0; i < like.size(); ++i) {
        QChar c = like.at(i);
        // Any character, a line break included ("." of a regular expression stops at one).
        if (c == u'*') {
            out += QStringLiteral("[\\s\\S]*");
        } else if (c == u'?') {
            out += QStringLiteral("[\\s\\S]");
        } else if (c == u'\\' && i + 1 < like.size()) {
            ++i;
            out += escapedCharacter(like, &i);
        } else {
            out += escapedCharacter(like, &i);
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const QRegularExpression> CBCompileTextPattern(bool like, const QString& pattern, int options)
{
    QString source = (options & CBTextDiacriticInsensitive) ? CBRemoveDiacritics(pattern) : pattern;
    if (like)
        source = likeToRegularExpression(source);
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (options & CBTextCaseInsensitive)
        flags |= QRegularExpression::CaseInsensitiveOption;
    auto re = std::make_shared<QRegularExpression>(QRegularExpression::anchoredPattern(source), flags);
    if (!re->isValid())
        return nullptr;
    // Compiled now, so that evaluation from several threads only reads it.
    re->optimize();
    return re;
}

bool CBTextMatchesPattern(const QRegularExpression& pattern, const QString& subject, int options)
{
    return pattern.match((options & CBTextDiacriticInsensitive) ? CBRemoveDiacritics(subject) : subject).hasMatch();
}
