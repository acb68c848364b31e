#include "store/CBTextFolding.h"

#include <QRegularExpression>

#include <cstring>
#include <vector>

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
    // The quick search runs this on every album's search text: the text is lowered into a buffer
    // of the thread's (a loop the compiler vectorises, which also tells whether it is ASCII),
    // then searched with the C library's substring search.
    thread_local std::vector<char> lowered;
    if (lowered.size() < size_t(size))
        lowered.resize(size_t(size));
    // Sixteen bytes at a time (GCC's and Clang's vector types: SSE2 on x86-64, NEON on ARM),
    // the rest one by one.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    Bytes high = {};
    qsizetype i = 0;
    for (; i + 16 <= size; i += 16) {
        Bytes chunk;
        std::memcpy(&chunk, bytes + i, 16);
        high |= chunk;
        const Bytes upper = (chunk - 'A') < 26;
        chunk += upper & 32;
        std::memcpy(lowered.data() + i, &chunk, 16);
    }
    unsigned char any = 0;
    for (int lane = 0; lane < 16; ++lane)
        any |= high[lane];
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        any |= c;
        lowered[size_t(i)] = char(c + (unsigned(c - 'A') < 26u ? 32 : 0));
    }
    if (any & 0x80)
        return -1;
    if (lowerNeedle.isEmpty() || lowerNeedle.size() > size)
        return 0;
    return memmem(lowered.data(), size_t(size), lowerNeedle.data(), size_t(lowerNeedle.size())) ? 1 : 0;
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
