#include "foundation/EscapedStrings.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <string_view>

using namespace std::literals;

namespace {

// Collects what is written to Qt's message channels while it lives.
class MessageCapture
{
public:
    MessageCapture() { s_messages.clear(); m_previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages.append(message); }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

// Takes a view so that literals with an embedded nul ("..."sv) keep it.
QString u16(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The text of the single element of a document, or a failure when it is not well-formed.
::testing::AssertionResult parsesToText(const QString& document, const QString& expected)
{
    QXmlStreamReader reader(document);
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            text += reader.text();
    }
    if (reader.hasError())
        return ::testing::AssertionFailure() << "not well-formed: " << document.toStdString() << " ("
                                             << reader.errorString().toStdString() << ")";
    if (text != expected)
        return ::testing::AssertionFailure() << "read back '" << text.toStdString() << "' from "
                                             << document.toStdString();
    return ::testing::AssertionSuccess();
}

// The value of an attribute written with the escaped text, or a failure when it does not parse.
::testing::AssertionResult attributeReadsBack(const QString& escaped, const QString& expected)
{
    QXmlStreamReader reader(u"<a v=\"" + escaped + u"\"/>");
    if (!reader.readNextStartElement())
        return ::testing::AssertionFailure() << "not well-formed: " << reader.errorString().toStdString();
    const QString value = reader.attributes().value(QStringLiteral("v")).toString();
    if (value != expected)
        return ::testing::AssertionFailure() << "read back '" << value.toStdString() << "'";
    return ::testing::AssertionSuccess();
}

TEST(EscapedStrings, escapedXMLString)
{
    const struct { std::u16string_view input; std::u16string_view expected; } cases[] = {
        {u"", u""},
        {u"a&amp;b", u"a&amp;b"},                // already escaped: not escaped twice
        {u"a&b", u"a&amp;b"},
        {u"<x y=\"1\">", u"&lt;x y=&quot;1&quot;&gt;"},
        {u"why?", u"why&#63;"},
        {u"it's", u"it's"},
        {u"a&#151;b", u"a-b"},
        {u"a\u0001b\tc\u000Bd\u000C\r\n", u"ab\tcd\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedStrings::escapedXMLString(u16(c.input)), u16(c.expected)) << u16(c.input).toStdString();
}

TEST(EscapedStrings, escapingTwiceChangesNothing)
{
    for (std::u16string_view input : {u"why? & <how>", u"\"quoted\" it's", u"a&#63;b"}) {
        const QString once = EscapedStrings::escapedXMLString(u16(input));
        EXPECT_EQ(EscapedStrings::escapedXMLString(once), once) << once.toStdString();
    }
}

// Controls, noncharacters and unpaired surrogates would make the document unreadable: every
// escaped form leaves them out and keeps everything else.
TEST(EscapedStrings, escapedTextIsWellFormedInElementsAndAttributes)
{
    const QString nasty = u16(u"R&B <live> \"at\" the ? bar\u0000\u0008\u000B\u000C\u001F\u200B end"sv)
                          + u16(u" \uFFFEx\uFFFF \U0001F600") + QChar(0xD800) + u'y' + QChar(0xDFFF);
    const QString expected = u16(u"R&B <live> \"at\" the ? bar end x \U0001F600y");
    const QString escaped = EscapedStrings::escapedXMLString(nasty);
    EXPECT_TRUE(parsesToText(u"<a>" + escaped + u"</a>", expected));
    EXPECT_TRUE(attributeReadsBack(escaped, expected));
    EXPECT_TRUE(parsesToText(u"<a>" + EscapedStrings::cdataEscapedXMLString(nasty) + u"</a>", expected));
}

TEST(EscapedStrings, cdataSectionsStayWellFormed)
{
    EXPECT_EQ(EscapedStrings::cdataEscapedXMLString(QStringLiteral("x]]>y")),
              QStringLiteral("<![CDATA[x]]]]><![CDATA[>y]]>"));
    EXPECT_EQ(EscapedStrings::realEscapedXMLString(QStringLiteral("x&#63;y &amp; z")), QStringLiteral("x?y & z"));
    EXPECT_TRUE(EscapedStrings::realEscapedXMLString(QString()).isEmpty());

    const struct { std::u16string_view input; std::u16string_view readBack; } cases[] = {
        {u"x]]>y", u"x]]>y"},
        {u"]]>]]>", u"]]>]]>"},
        {u"ends with ]]", u"ends with ]]"},
        {u"]]\u0001>", u"]]>"},                     // a removed control must not join a "]]>"
        {u"a <b> & \"c\"\u000C", u"a <b> & \"c\""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const QString section = EscapedStrings::cdataEscapedXMLString(u16(c.input));
        EXPECT_TRUE(parsesToText(u"<a>" + section + u"</a>", u16(c.readBack)));
    }
}

// The collection file's forms: an XML reader gives back exactly what was typed, entity forms,
// carriage returns, tabs and line feeds included; only what XML cannot carry is left out.
TEST(EscapedStrings, asTypedFormsReadBackExactly)
{
    const struct { std::u16string_view typed; std::u16string_view element; std::u16string_view readBack; } cases[] = {
        {u"R&amp;B", u"R&amp;amp;B", u"R&amp;B"},
        {u"&lt;y&gt; & \"q\" ?", u"&amp;lt;y&amp;gt; &amp; &quot;q&quot; &#63;", u"&lt;y&gt; & \"q\" ?"},
        {u"a&#151;b &#13;", u"a&amp;#151;b &amp;#13;", u"a&#151;b &#13;"},
        {u"one\r\ntwo\rthree\n\tfour", u"one&#13;\ntwo&#13;three\n\tfour", u"one\r\ntwo\rthree\n\tfour"},
        {u"x]]>y\u0001\uFFFF", u"x]]&gt;y", u"x]]>y"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const QString typed = u16(c.typed);
        const QString element = EscapedStrings::elementTextAsTyped(typed);
        EXPECT_EQ(element, u16(c.element)) << typed.toStdString();
        EXPECT_TRUE(parsesToText(u"<a>" + element + u"</a>", u16(c.readBack)));
        EXPECT_TRUE(attributeReadsBack(EscapedStrings::attributeTextAsTyped(typed), u16(c.readBack)));
        EXPECT_TRUE(parsesToText(u"<a>" + EscapedStrings::cdataAsTyped(typed) + u"</a>", u16(c.readBack)));
    }
    // A carriage return cannot stand in a section: it goes between two.
    EXPECT_EQ(EscapedStrings::cdataAsTyped(QStringLiteral("a\r\nb]]>")),
              QStringLiteral("<![CDATA[a]]>&#13;<![CDATA[\nb]]]]><![CDATA[>]]>"));
    EXPECT_EQ(EscapedStrings::attributeTextAsTyped(QStringLiteral("a\tb\nc")), QStringLiteral("a&#9;b&#10;c"));
}

TEST(EscapedStrings, removeControlCharacters)
{
    const struct { std::u16string_view input; std::u16string_view expected; } cases[] = {
        {u"\t\n\r\u0085kept", u"\t\n\r\u0085kept"},
        {u"a\u0000b\u0007c\u007Fd\u009Fe"sv, u"abcde"},
        {u"soft\u00ADhyphen zero\u200Bwidth\uFEFF", u"softhyphen zerowidth"},
        {u"tag\U000E0001 clef 𝄞 é", u"tag clef 𝄞 é"},    // a format character outside the basic plane
        {u"\u000B\u000C", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedStrings::removeControlCharacters(u16(c.input)), u16(c.expected));
    EXPECT_EQ(EscapedStrings::escapeWhiteSpaces(u16(u"my%20cover%20\u0001.jpg")), QStringLiteral("my cover .jpg"));
}

TEST(EscapedStrings, decodingEntities)
{
    const struct { std::u16string_view input; std::u16string_view expected; } cases[] = {
        {u"", u""},
        {u"no entities", u"no entities"},
        {u"&#65;&#x42;&#X43;", u"ABC"},
        {u"&#65 and", u"A and"},                          // unterminated number still decodes
        {u"a&amp;b&lt;&gt;&quot;&apos;", u"a&b<>\"'"},
        {u"&amp;lt;", u"&lt;"},                           // decoded once, not twice
        {u"&amp", u"&amp"},                               // unterminated name stays
        {u"&copy; & ;", u"&copy; & ;"},                   // unknown names stay
        {u"&#x1D11E;", u"𝄞"},
        {u"&#0;&#xD800;&#99999999999999999999;", u"\uFFFD\uFFFD\uFFFD"},
        // XML could not write these again: a text read here must survive being written.
        {u"&#1;&#x1F;&#xFFFE;&#xFFFF;&#9;&#10;&#13;&#xFFFD;", u"\uFFFD\uFFFD\uFFFD\uFFFD\t\n\r\uFFFD"},
        {u"x&#", u"x&#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedStrings::stringByDecodingHTMLEntities(u16(c.input)), u16(c.expected))
            << u16(c.input).toStdString();
}

TEST(EscapedStrings, unreadableNumericEntitiesAreKeptAndReported)
{
    const struct { std::u16string_view input; const char* diagnostic; } cases[] = {
        {u"&#zz;", "Expected numeric character entity but got &#zz;"},
        {u"a &#xq1 b", "Expected numeric character entity but got &#xq1;"},
        {u"&#;", "Expected numeric character entity but got &#;"},
    };
    for (const auto& c : cases) {
        MessageCapture capture;
        EXPECT_EQ(EscapedStrings::stringByDecodingHTMLEntities(u16(c.input)), u16(c.input));
        EXPECT_EQ(capture.messages(), QStringList{QString::fromUtf8(c.diagnostic)});
    }
}

TEST(EscapedStrings, getStringFromCStringRepairsDoubleEncodedText)
{
    EXPECT_EQ(EscapedStrings::getStringFromCString("Caf\xC3\x83\xC2\xA9"), u16(u"Café"));
    EXPECT_EQ(EscapedStrings::getStringFromCString("plain"), QStringLiteral("plain"));
    EXPECT_TRUE(EscapedStrings::getStringFromCString("\xE2\x82\xAC").isNull());   // "€" is not Latin-1
    EXPECT_TRUE(EscapedStrings::getStringFromCString("\xC3\x83").isNull());       // "Ã" alone: no UTF-8
    EXPECT_TRUE(EscapedStrings::getStringFromCString("\xFF").isNull());           // not UTF-8 at all
    EXPECT_TRUE(EscapedStrings::getStringFromCString(nullptr).isNull());
}

} // namespace
