#include "foundation/XMLExport.h"

#include "foundation/CBItem.h"

#include <QLocale>
#include <QVariant>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <string_view>

namespace {

// The element's text as the program's XML loader reads it; null when the text is no document.
QString readBack(const QString& xml)
{
    const QByteArray utf8 = xml.toUtf8();
    xmlDoc* doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc)
        return {};
    const QString text = CBItem::stringFromXMLNode(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return text;
}

TEST(XMLExport, elementForms)
{
    const struct { QString (*form)(const QVariant&, const QString&); QVariant number; const char* expected; } cases[] = {
        {XMLExport::toXML, 5, "<n>5</n>"},
        {XMLExport::toXML, 2.5, "<n>2.5</n>"},
        {XMLExport::toXML, -3LL, "<n>-3</n>"},
        {XMLExport::toXMLYesNo, 1, "<n>Yes</n>"},
        {XMLExport::toXMLYesNo, 0, "<n>No</n>"},
        {XMLExport::toXMLYesNo, 0.5, "<n>Yes</n>"},          // a fraction is not zero
        {XMLExport::toXMLYesNoWithBool, 1, "<n boolvalue=\"1\">Yes</n>"},
        {XMLExport::toXMLYesNoWithBool, 0, "<n boolvalue=\"0\">No</n>"},
        {XMLExport::toXMLYesNoWithBool, true, "<n boolvalue=\"1\">Yes</n>"},
        {XMLExport::toXMLDecimal, 0, "<n/>"},
        {XMLExport::toXMLDecimal, 0.0, "<n/>"},
        {XMLExport::toXMLDecimal, 2.5, "<n>2.50</n>"},
        {XMLExport::toXMLDecimal, 3, "<n>3.00</n>"},
        {XMLExport::toXMLDecimal, 0.004, "<n>0.00</n>"},
        {XMLExport::toXMLCurrency, 0, "<n/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.form(c.number, QStringLiteral("n")), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(XMLExport, currencyFollowsTheUserLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(XMLExport::toXMLCurrency(12.5, QStringLiteral("price")), QStringLiteral("<price>$12.50</price>"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(XMLExport::toXMLCurrency(12.5, QStringLiteral("price")),
              QStringLiteral("<price>12,50\u00A0€</price>"));
    QLocale::setDefault(previous);
}

// A text is escaped like any element text, so a text that holds no number cannot break the document.
TEST(XMLExport, textIsEscaped)
{
    EXPECT_EQ(XMLExport::toXML(QStringLiteral("12"), QStringLiteral("n")), QStringLiteral("<n>12</n>"));
    EXPECT_EQ(XMLExport::toXML(QString::fromUtf16(u"1 < 2 & 3\uFFFF"), QStringLiteral("n")),
              QStringLiteral("<n>1 &lt; 2 &amp; 3</n>"));
}

// The text form of the export tables: an empty text is the empty element, any other is escaped.
TEST(XMLExport, textElement)
{
    EXPECT_EQ(XMLExport::textToXML(QString(), QStringLiteral("upc")), QStringLiteral("<upc/>"));
    EXPECT_EQ(XMLExport::textToXML(QStringLiteral(""), QStringLiteral("upc")), QStringLiteral("<upc/>"));
    EXPECT_EQ(XMLExport::textToXML(QStringLiteral("Tom & \"Jerry\" <live>"), QStringLiteral("title")),
              QStringLiteral("<title>Tom &amp; &quot;Jerry&quot; &lt;live&gt;</title>"));
}

// Every text goes in escaped, so a title with "&" or "<" keeps the document readable, and comes
// back as written; what XML cannot carry is left out. A carriage return goes as a reference:
// written bare, a reader takes it for a line feed.
TEST(XMLExport, elementTextIsAlwaysEscapedAndReadsBack)
{
    const struct { std::u16string_view text; const char* written; std::u16string_view readBack; } cases[] = {
        {u"Tom & Jerry <live>", "<t>Tom &amp; Jerry &lt;live&gt;</t>", u"Tom & Jerry <live>"},
        {u"\"Why?\" it's", "<t>&quot;Why&#63;&quot; it's</t>", u"\"Why?\" it's"},
        {u"one\r\ntwo\rthree\nfour", "<t>one&#13;\ntwo&#13;three\nfour</t>", u"one\r\ntwo\rthree\nfour"},
        {u"a\uFFFFb\u0001c", "<t>abc</t>", u"abc"},
        {u"]]> <![CDATA[", "<t>]]&gt; &lt;![CDATA[</t>", u"]]> <![CDATA["},
        {u"12", "<t>12</t>", u"12"},
        {u"", "<t></t>", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        const QString xml = XMLExport::element(u"t", text);
        EXPECT_EQ(xml, QString::fromUtf8(c.written)) << c.written;
        EXPECT_EQ(readBack(xml), QString::fromUtf16(c.readBack.data(), qsizetype(c.readBack.size()))) << c.written;
    }
}

// Markup has roads of its own: a CDATA section, a file address in one, and tags around children.
TEST(XMLExport, markupFormsAroundTheirContent)
{
    EXPECT_EQ(XMLExport::cdataElement(u"n", QStringLiteral("x < y ]]> z")),
              QStringLiteral("<n><![CDATA[x < y ]]]]><![CDATA[> z]]></n>"));
    EXPECT_EQ(readBack(XMLExport::cdataElement(u"n", QStringLiteral("x < y ]]> z"))), QStringLiteral("x < y ]]> z"));
    EXPECT_EQ(XMLExport::cdataElement(u"n", QString()), QStringLiteral("<n><![CDATA[]]></n>"));
    EXPECT_EQ(XMLExport::fileURLElement(u"cover", QStringLiteral("/a b#1.jpg")),
              QStringLiteral("<cover><![CDATA[file:///a%20b%231.jpg]]></cover>"));
    EXPECT_EQ(XMLExport::openElement(u"list") + XMLExport::element(u"t", QStringLiteral("&")) + XMLExport::closeElement(u"list"),
              QStringLiteral("<list><t>&amp;</t></list>"));
    EXPECT_TRUE(XMLExport::notesToXML(QString()).isEmpty());
    EXPECT_EQ(XMLExport::notesToXML(QStringLiteral("one & more")), QStringLiteral("<notes><![CDATA[one & more]]></notes>"));
    // With a line break, the notes as typed go beside the display form, for readers to take.
    EXPECT_EQ(XMLExport::notesToXML(QStringLiteral("one\r\ntwo<br>")),
              QStringLiteral("<notes><![CDATA[one<br>two<br>]]></notes><notestext>one&#13;\ntwo&lt;br&gt;</notestext>"));
}

TEST(XMLExport, noNumberGivesNoElement)
{
    EXPECT_TRUE(XMLExport::toXML(QVariant(), QStringLiteral("n")).isNull());
    EXPECT_TRUE(XMLExport::toXMLDecimal(QVariant(), QStringLiteral("n")).isNull());
}

} // namespace
