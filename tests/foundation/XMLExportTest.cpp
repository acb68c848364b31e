#include "foundation/XMLExport.h"

#include <QLocale>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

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

TEST(XMLExport, noNumberGivesNoElement)
{
    EXPECT_TRUE(XMLExport::toXML(QVariant(), QStringLiteral("n")).isNull());
    EXPECT_TRUE(XMLExport::toXMLDecimal(QVariant(), QStringLiteral("n")).isNull());
}

} // namespace
