/*
 * Finds or removes what XML cannot carry by walking the text one character at a time, a surrogate
 * pair counting as one character of length 2.
 */
#include "platform/CBXMLText.h"

namespace CBXMLText {

namespace {

// The length of the character at i (2 for a surrogate pair), or 0 when XML cannot carry it.
qsizetype carriedLength(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()) ? 2 : 0;
    if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
        return 0;
    return c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r' ? 1 : 0;
}

} // namespace

qsizetype indexOfUncarriable(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = carriedLength(text, i);
        if (length == 0)
            return i;
        i += length;
    }
    return -1;
}

QString carriable(const QString& text)
{
    qsizetype i = indexOfUncarriable(text);
    if (i < 0)
        return text;
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).first(i));
    while (i < text.size()) {
        const qsizetype length = carriedLength(text, i);
        if (length > 0)
            result.append(QStringView(text).sliced(i, length));
        // A refused unit is skipped alone: for a high surrogate followed by "A", only the
        // surrogate is dropped and "A" is examined next. Skipping 0 would loop forever.
        i += length > 0 ? length : 1;
    }
    return result;
}

} // namespace CBXMLText
