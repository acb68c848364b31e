#include "platform/CBXMLText.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

QString u16(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Exactly the characters outside XML 1.0's Char go; pairs, tab, line ends and the rest of the
// planes stay.
TEST(CBXMLText, removesOnlyWhatXMLCannotCarry)
{
    using namespace std::literals;
    const struct
    {
        std::u16string_view text;
        std::u16string_view carried;
        qsizetype firstUncarriable;
    } cases[] = {
        {u"", u"", -1},
        {u"plain \u00e9 \u20ac", u"plain \u00e9 \u20ac", -1},
        {u"tab\tline\ncr\r", u"tab\tline\ncr\r", -1},
        {u"a\uFFFEb", u"ab", 1},
        {u"a\uFFFFb", u"ab", 1},
        {u"\u0000\u0001\u0008\u000B\u000C\u001Fx"sv, u"x", 0},
        {u"\uFFFD\uFFFC\uE000\u007F\u0085", u"\uFFFD\uFFFC\uE000\u007F\u0085", -1},
        {u"pair \U0001F600 kept", u"pair \U0001F600 kept", -1},
        {u"\U0010FFFF", u"\U0010FFFF", -1},
    };
    for (const auto& c : cases) {
        const QString text = u16(c.text);
        EXPECT_EQ(CBXMLText::carriable(text), u16(c.carried)) << text.toStdString();
        EXPECT_EQ(CBXMLText::indexOfUncarriable(text), c.firstUncarriable) << text.toStdString();
    }

    // Surrogates that are not a pair: alone, reversed, at either end.
    const QChar high(0xD83D), low(0xDE00);
    const QString lone = QString(high) + u'a' + low + low + high + u'b' + high;
    EXPECT_EQ(CBXMLText::carriable(lone), QStringLiteral("ab"));
    EXPECT_EQ(CBXMLText::indexOfUncarriable(lone), 0);
    EXPECT_EQ(CBXMLText::carriable(QString(high) + high + low), QString(high) + low);
}

} // namespace
