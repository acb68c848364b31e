// Stylesheets from a template folder someone else made: what they may read and how long they may
// run. The template root has a blank and a "%" in its name, as a user's folder may.

#include "CBDebugLogCatcher.h"

#include "foundation/CBXSLT.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <sys/resource.h>

namespace {

std::string xsltText(const QString& text)
{
    return text.toStdString();
}

const QString kSecret = QStringLiteral("TOP-SECRET");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString address(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QByteArray stylesheet(const QString& body)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">%1"
                          "</xsl:stylesheet>")
        .arg(body)
        .toUtf8();
}

} // namespace

class CBXSLTTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        root = folder.filePath(QStringLiteral("My 100% Templates"));
        decoy = folder.filePath(QStringLiteral("secret.xml"));
        decoyBytes = QStringLiteral("<secret>%1</secret>").arg(kSecret).toUtf8();
        ASSERT_TRUE(writeFile(decoy, decoyBytes));
        ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("outside.xsl")),
                              stylesheet(QStringLiteral("<xsl:template name=\"shared\">%1</xsl:template>").arg(kSecret))));
        ASSERT_TRUE(writeFile(root + QStringLiteral("/Shared/common.xsl"),
                              stylesheet(QStringLiteral("<xsl:template name=\"shared\">SHARED-TEXT</xsl:template>"))));
        ASSERT_TRUE(writeFile(root + QStringLiteral("/Tmpl/data/inside.xml"), "<data>INSIDE-DATA</data>"));
        ASSERT_TRUE(QFile::link(decoy, root + QStringLiteral("/Tmpl/data/link.xml")));
        ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("outside.xsl")), root + QStringLiteral("/Shared/link.xsl")));
    }

    // The template's XSL file with these top-level elements.
    QString writeTemplate(const QString& body)
    {
        const QString xsl = root + QStringLiteral("/Tmpl/main.xsl");
        EXPECT_TRUE(writeFile(xsl, stylesheet(body)));
        return xsl;
    }

    // A details document as the program makes it: the template's XSL and its root as base.
    QByteArray detailsDocument(const QString& xsl, const QString& base) const
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<?xml-stylesheet type=\"text/xsl\" href=\"%1\"?>\n"
                              "<musicinfo><metadata><stylesheet>x.css</stylesheet><baseurl>%2/</baseurl></metadata>"
                              "<musiclist><music><title>Blue Hour</title></music></musiclist></musicinfo>")
            .arg(address(xsl), address(base))
            .toUtf8();
    }

    QTemporaryDir folder;
    QString root;
    QString decoy;
    QByteArray decoyBytes;
};

TEST_F(CBXSLTTest, AStylesheetReadsOnlyInsideItsTemplatesFolder)
{
    const QString main = QStringLiteral("<xsl:template match=\"/\"><p><xsl:value-of select=\"//title\"/>|%1</p></xsl:template>");
    const QString shared = QStringLiteral("<xsl:template match=\"/\"><p><xsl:value-of select=\"//title\"/>|"
                                          "<xsl:call-template name=\"shared\"/></p></xsl:template>");
    auto readDocument = [&](const QString& where) {
        return main.arg(QStringLiteral("<xsl:value-of select=\"document('%1')\"/>").arg(where));
    };
    const QString outside = QStringLiteral("refused: outside the template's folder");
    struct Case
    {
        const char* name;
        QString body;
        QString base;     // the document's baseurl; empty: the template's root
        QString expected; // text the page must hold; empty: the render fails
        QString logged;   // why, in the debug log
    };
    const Case cases[] = {
        // Inside the root, also through a blank and a "%" in its name.
        {"a file of the template", readDocument(QStringLiteral("data/inside.xml")), {}, QStringLiteral("Blue Hour|INSIDE-DATA"), {}},
        {"an include from the root's shared folder", QStringLiteral("<xsl:include href=\"../Shared/common.xsl\"/>") + shared, {},
         QStringLiteral("Blue Hour|SHARED-TEXT"), {}},
        // Outside it, by every road.
        {"an absolute address", readDocument(address(decoy)), {}, {}, outside},
        {"an address naming the host", readDocument(QStringLiteral("file://localhost") + QUrl(address(decoy)).path(QUrl::FullyEncoded)),
         {}, {}, outside},
        {"a relative name climbing out", readDocument(QStringLiteral("../../secret.xml")), {}, {}, outside},
        {"a link inside the folder to a file outside", readDocument(QStringLiteral("data/link.xml")), {}, {}, outside},
        {"the network", readDocument(QStringLiteral("http://127.0.0.1:9/secret.xml")), {}, {}, QStringLiteral("Network file read")},
        {"an include from outside",
         QStringLiteral("<xsl:include href=\"%1\"/>").arg(address(folder.filePath(QStringLiteral("outside.xsl")))) + shared, {}, {},
         outside},
        {"an import through a link", QStringLiteral("<xsl:import href=\"../Shared/link.xsl\"/>") + shared, {}, {}, outside},
        // A document naming the whole disk as its base gets the XSL's folder only.
        {"a base of the whole disk", readDocument(address(decoy)), QStringLiteral("/"), {}, outside},
        {"a base of the whole disk, the shared folder", QStringLiteral("<xsl:include href=\"../Shared/common.xsl\"/>") + shared,
         QStringLiteral("/"), {}, outside},
        // Writing, over the decoy.
        {"writing a file", main.arg(QStringLiteral("<xsl:document href=\"%1\" method=\"text\">owned</xsl:document>").arg(decoy)), {},
         {}, QStringLiteral("write rights for")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBDebugLogCatcher log;
        const QString xsl = writeTemplate(c.body);
        CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
        QString base;
        const QString html = CBXSLT::renderDocument(detailsDocument(xsl, c.base.isEmpty() ? root : c.base), &base, &outcome);
        EXPECT_FALSE(html.contains(kSecret)) << xsltText(html);
        EXPECT_EQ(readFile(decoy), decoyBytes);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(html.isNull()) << xsltText(html);
            EXPECT_EQ(outcome, CBXSLT::Outcome::Failed);
            EXPECT_TRUE(log.text().contains(c.logged)) << xsltText(log.text());
        } else {
            EXPECT_TRUE(html.contains(c.expected)) << xsltText(html);
            EXPECT_EQ(outcome, CBXSLT::Outcome::Done);
            EXPECT_EQ(xsltText(base), xsltText(root));
        }
    }

    // The general form reads in the XSL's own folder: not the root's shared folder.
    const QString xsl = writeTemplate(QStringLiteral("<xsl:include href=\"../Shared/common.xsl\"/>") + shared);
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(xsl, "<musicinfo/>").isNull());
    writeTemplate(readDocument(QStringLiteral("data/inside.xml")));
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(xsl, "<title>Blue Hour</title>").contains(QStringLiteral("Blue Hour|INSIDE-DATA")));
    CBDebugLogCatcher log;
    writeTemplate(readDocument(address(decoy)));
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(xsl, "<title>Blue Hour</title>").isNull());
    EXPECT_TRUE(log.text().contains(QStringLiteral("refused: outside the template's folder"))) << xsltText(log.text());
}

TEST_F(CBXSLTTest, ATransformThatWouldRunForHoursIsStoppedAndANormalOneRenders)
{
    // 2^40 calls of a template to itself; a nest of XPath counts over a few hundred elements
    // (300^5 steps); a recursion without end, which libxslt's own depth limit ends.
    const QString exponential = QStringLiteral(
        "<xsl:template match=\"/\"><p><xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"40\"/>"
        "</xsl:call-template></p></xsl:template>"
        "<xsl:template name=\"f\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
        "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
        "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
        "</xsl:if></xsl:template>");
    const QString counting = QStringLiteral(
        "<xsl:template match=\"/\"><p><xsl:value-of select=\"count(//*[count(//*[count(//*[count(//*[count(//*)])])])])\"/>"
        "</p></xsl:template>");
    const QString endless = QStringLiteral("<xsl:template match=\"/\"><xsl:call-template name=\"g\"/></xsl:template>"
                                           "<xsl:template name=\"g\"><p><xsl:call-template name=\"g\"/></p></xsl:template>");
    // A normal page: every element walked a few times over.
    const QString normal = QStringLiteral(
        "<xsl:template match=\"/\"><ul><xsl:for-each select=\"//a\"><li><xsl:value-of select=\"position()\"/>:"
        "<xsl:value-of select=\"count(preceding-sibling::a)\"/></li></xsl:for-each></ul><p>END</p></xsl:template>");

    QByteArray elements = "<r>";
    for (int i = 0; i < 300; ++i)
        elements += "<a/>";
    elements += "</r>";

    struct Case
    {
        const char* name;
        QString body;
        CBXSLT::Outcome outcome;
    };
    const Case cases[] = {
        {"exponential calls", exponential, CBXSLT::Outcome::Stopped},
        {"exponential XPath", counting, CBXSLT::Outcome::Stopped},
        {"recursion without end", endless, CBXSLT::Outcome::Failed},
        {"a normal page", normal, CBXSLT::Outcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBDebugLogCatcher log;
        const QString xsl = writeTemplate(c.body);
        CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
        const QString result = CBXSLT::resultOfApplyingXSLT(xsl, elements, &outcome);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(result.isNull(), c.outcome != CBXSLT::Outcome::Done);
        EXPECT_EQ(log.text().contains(QStringLiteral("ran past its bound")), c.outcome == CBXSLT::Outcome::Stopped);
        if (c.outcome == CBXSLT::Outcome::Done)
            EXPECT_TRUE(result.contains(QStringLiteral("<li>300:299</li></ul><p>END</p>"))) << xsltText(result);
    }

    // The details pane's road says so too.
    const QString xsl = writeTemplate(exponential);
    CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
    EXPECT_TRUE(CBXSLT::renderDocument(detailsDocument(xsl, root), nullptr, &outcome).isNull());
    EXPECT_EQ(outcome, CBXSLT::Outcome::Stopped);
}

// Templates that would grow a string or a tree to gigabytes, as a 1.3 KB template that doubles a
// string thirty times did: each is stopped at the memory bound, in a fraction of the memory, and a
// large but normal page still renders.
TEST_F(CBXSLTTest, ATransformThatWouldHoldGigabytesIsStoppedAndALargePageRenders)
{
    // $s<k> doubles $s<k-1>, `times` times over.
    const auto doubling = [](int times) -> QString {
        QString body = QStringLiteral("<xsl:template match=\"/\"><xsl:variable name=\"s0\" select=\"'x'\"/>");
        for (int k = 1; k <= times; ++k)
            body += QStringLiteral("<xsl:variable name=\"s%1\" select=\"concat($s%2, $s%2)\"/>").arg(k).arg(k - 1);
        return body + QStringLiteral("<p><xsl:value-of select=\"string-length($s%1)\"/></p></xsl:template>").arg(times);
    };
    // A call to itself with the string doubled, 31 deep.
    const QString recursion = QStringLiteral(
        "<xsl:template match=\"/\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"'x'\"/>"
        "<xsl:with-param name=\"n\" select=\"31\"/></xsl:call-template></xsl:template>"
        "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose>"
        "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
        "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:when>"
        "<xsl:otherwise><p><xsl:value-of select=\"$s\"/></p></xsl:otherwise></xsl:choose></xsl:template>");
    // A tree of elements doubled thirty times, then written out.
    QString tree = QStringLiteral("<xsl:template match=\"/\"><xsl:variable name=\"t0\"><a/></xsl:variable>");
    for (int k = 1; k <= 30; ++k)
        tree += QStringLiteral("<xsl:variable name=\"t%1\"><xsl:copy-of select=\"$t%2\"/><xsl:copy-of select=\"$t%2\"/>"
                               "</xsl:variable>")
                    .arg(k)
                    .arg(k - 1);
    tree += QStringLiteral("<xsl:copy-of select=\"$t30\"/></xsl:template>");
    // Sixty-four times longer in each step: a single step grows past both bounds at once.
    QString wide = QStringLiteral("<xsl:template match=\"/\"><xsl:variable name=\"w0\" select=\"'x'\"/>");
    for (int k = 1; k <= 6; ++k) {
        QStringList copies;
        for (int i = 0; i < 64; ++i)
            copies.append(QStringLiteral("$w%1").arg(k - 1));
        wide += QStringLiteral("<xsl:variable name=\"w%1\" select=\"concat(%2)\"/>").arg(k).arg(copies.join(u','));
    }
    wide += QStringLiteral("<p><xsl:value-of select=\"string-length($w6)\"/></p></xsl:template>");
    // A large page of a normal kind: a line per element of a document of 20,000.
    const QString large = QStringLiteral(
        "<xsl:template match=\"/\"><ul><xsl:for-each select=\"//a\"><li class=\"track\">Track <xsl:value-of "
        "select=\"position()\"/>: <xsl:value-of select=\"@t\"/></li></xsl:for-each></ul><p>END</p></xsl:template>");

    QByteArray elements = "<r>";
    for (int i = 0; i < 20000; ++i)
        elements += "<a t=\"A title of a track of a long box set\"/>";
    elements += "</r>";

    struct Case
    {
        const char* name;
        QString body;
        CBXSLT::Outcome outcome;
    };
    const Case cases[] = {
        {"a string doubled 30 times", doubling(30), CBXSLT::Outcome::TooLarge},
        {"a string doubled 31 times", doubling(31), CBXSLT::Outcome::TooLarge},
        {"doubled by recursion", recursion, CBXSLT::Outcome::TooLarge},
        {"a tree doubled", tree, CBXSLT::Outcome::TooLarge},
        {"64 times longer per step", wide, CBXSLT::Outcome::TooLarge},
        {"a large page", large, CBXSLT::Outcome::Done},
    };
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBDebugLogCatcher log;
        const QString xsl = writeTemplate(c.body);
        CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
        const QString result = CBXSLT::resultOfApplyingXSLT(xsl, elements, &outcome);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(result.isNull(), c.outcome != CBXSLT::Outcome::Done);
        EXPECT_EQ(log.text().contains(QStringLiteral("held more memory than its bound")), c.outcome == CBXSLT::Outcome::TooLarge)
            << xsltText(log.text());
        if (c.outcome == CBXSLT::Outcome::Done)
            EXPECT_TRUE(result.contains(QStringLiteral("<li class=\"track\">Track 20000: A title of a track of a long box "
                                                       "set</li></ul><p>END</p>")))
                << xsltText(result.right(200));
    }
    // The whole run grew the process's peak by far less than one of these would take (a gigabyte
    // and more for each).
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kilobytes more at the peak";

    // The details pane's road says so too, and the next transform on the thread is not bounded by
    // what the stopped one held.
    CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
    EXPECT_TRUE(CBXSLT::renderDocument(detailsDocument(writeTemplate(doubling(30)), root), nullptr, &outcome).isNull());
    EXPECT_EQ(outcome, CBXSLT::Outcome::TooLarge);
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(writeTemplate(large), elements, &outcome).contains(QStringLiteral("<p>END</p>")));
    EXPECT_EQ(outcome, CBXSLT::Outcome::Done);
}
