// Our templates over an album: the details document through libxslt to HTML.

#include "../model/CBMusicFixture.h"

#include "foundation/CBDetailsDocument.h"
#include "foundation/CBXSLT.h"
#include "mainwindow/CBTemplateManager.h"

#include "CBWarningCatcher.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QFile>
#include <QImage>

// Draws albums as HTML without a window and checks the text of the result. detailsDocument turns
// an album into XML that names the folder, stylesheet and CSS file of a template, and
// CBXSLT::renderDocument finds the stylesheet from that document and applies it. Labels are taken
// from the current CBDetailsDocumentSource, a global pointer that a test has to clear after
// setting it. The last tests leave albums aside and give CBXSLT handwritten documents and
// stylesheets, to pin what it must not read or write and what it reports when it fails. Files they
// need lie in a temporary folder that goes with the test.
class CBDetailsRenderingTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.registerMetadata();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a folder
        // that could not be made.
        ASSERT_TRUE(folder.isValid());
    }

    // The fixture album: two discs, a header with sub-tracks, a cover, "&" and "<" in titles.
    CBAlbum* fixtureAlbum()
    {
        CBAlbum* a = album(QStringLiteral("Rock & Roll <Live>"));
        artist(a, QStringLiteral("Ann & Berg"));
        coverPath = folder.filePath(QStringLiteral("front.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // This is an EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(image.save(coverPath));
        a->setFrontCover(coverPath);
        CBDisc* d1 = disc(a, 1);
        CBDisc* d2 = disc(a, 2);
        // Only the second disc gets a title, so both forms of the heading appear: "Disc 1" and
        // "Disc 2: Second Disc".
        d2->setTitle(QStringLiteral("Second Disc"));
        CBTrack* t1 = track(d1, QStringLiteral("Intro <1>"));
        t1->setPosition(1);
        // The header sits between the tracks of disc 1, whose positions run on through it: 1
        // before it, then 2 and 3 inside. Disc 2 starts at 1 again.
        CBHeader* h = header(d1, 2);
        h->setTitle(QStringLiteral("Suite & Co"));
        CBTrack* t2 = track(h, QStringLiteral("Part I"));
        t2->setPosition(2);
        CBTrack* t3 = track(h, QStringLiteral("Part II"));
        t3->setPosition(3);
        // Two sub-tracks under the last track of the header give the deepest nesting the templates
        // are asked to show here.
        CBSubTrack* sa = subTrack(t3);
        sa->setTitle(QStringLiteral("Movement a"));
        CBSubTrack* sb = subTrack(t3);
        sb->setTitle(QStringLiteral("Movement b"));
        CBTrack* t4 = track(d2, QStringLiteral("Coda"));
        t4->setPosition(1);
        return a;
    }

    QTemporaryDir folder;
    QString coverPath;
    QString musicPath;
};

// The open collection's labels, as the music document gives them.
class CBTemplateTextsStub : public CBDetailsDocumentSource
{
public:
    QString localizedTemplateTextXML() const override
    {
        // The id ties the label to a text of the template, so headings read "Scheibe 1" in place
        // of "Disc 1". Other texts are left out of the list.
        return QStringLiteral("<localizedtemplatetexts><field id=\"ttDisc\" label=\"Scheibe\"/></localizedtemplatetexts>");
    }
    QString metadataXML() const override
    {
        // Field labels come by a separate route from the template's own texts, which is why the
        // rating's label is given here and not above.
        return QStringLiteral("<musicmetadata><field name=\"Bewertung\" id=\"dfMyRating\" label=\"Bewertung\"/></musicmetadata>");
    }
};

namespace {

// The positions of the texts in the HTML, -1 for a missing one.
std::vector<qsizetype> positions(const QString& html, const QStringList& texts)
{
    // The result has one entry for each text, in the same order, so a caller can check the order
    // on the page by comparing neighbours. Each entry is the first occurrence, so a text must not
    // begin like an earlier one: "Part I" would also be found in "Part II", and callers add the
    // "<" that follows it.
    std::vector<qsizetype> at;
    for (const QString& text : texts)
        at.push_back(html.indexOf(text));
    return at;
}

} // namespace

TEST_F(CBDetailsRenderingTest, OurTemplatesShowTheAlbumByDisc)
{
    CBAlbum* a = fixtureAlbum();
    // A track with a music file and a linked file: the play and open links.
    musicPath = folder.filePath(QStringLiteral("intro.mp3"));
    // The first track of disc 1 alone gets a music file. Disc 1 therefore has something to play
    // and disc 2 has not, which the play links below depend on.
    a->discsByRank().first()->Tracks().first()->setMusicFile(musicPath);
    link(a, true, folder.filePath(QStringLiteral("booklet.pdf")), 1, QStringLiteral("Booklet"));
    link(a, false, QStringLiteral("https://example.org/band"), 2, QStringLiteral("Band"));

    // The catcher is in place before the catalogue is built, so warnings from reading the
    // templates count as well as those from rendering.
    CBWarningCatcher warnings;
    CBTemplateManager catalogue;
    int rendered = 0;
    for (const CBTemplateItem* item : catalogue.templateList()) {
        for (const CBTemplateSubItem* variant : item->subItems()) {
            SCOPED_TRACE(s(QString(item->defaultDescription() + QStringLiteral(" / ") + variant->defaultDescription())));
            // The names of the template travel inside the document, and the renderer is given
            // nothing but these bytes.
            const QByteArray document =
                a->detailsDocument({item->basePath(), item->xslFile(), variant->cssFile()}).toUtf8();
            QString base;
            const QString html = CBXSLT::renderDocument(document, &base);
            ASSERT_FALSE(html.isEmpty());
            ++rendered;
            EXPECT_EQ(s(base), s(item->basePath()));
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"%1\"").arg(variant->cssFile()))) << s(html);

            // Title and artist escaped once; no element of the document left over.
            EXPECT_TRUE(html.contains(QStringLiteral("Rock &amp; Roll &lt;Live&gt;"))) << s(html);
            EXPECT_TRUE(html.contains(QStringLiteral("Ann &amp; Berg")));
            // The element names would be parts of the source document that no rule handled,
            // "&amp;amp;" a text escaped twice, and the CDATA mark a section copied as plain text.
            for (const char* raw : {"<musicinfo", "<music>", "<detail", "<?xml", "<title>Rock &amp; Roll &lt;Live&gt;</title><rating",
                                    "&amp;amp;", "<![CDATA["})
                EXPECT_FALSE(html.contains(QLatin1String(raw))) << raw;

            // The cover, whose file exists.
            const QRegularExpressionMatch cover =
                QRegularExpression(QStringLiteral("<img class=\"cover\" src=\"([^\"]+)\"")).match(html);
            // The captured address is used right below, so the test stops here when there is no
            // cover.
            ASSERT_TRUE(cover.hasMatch()) << s(html);
            const QUrl coverURL(cover.captured(1));
            EXPECT_TRUE(coverURL.isLocalFile());
            EXPECT_EQ(s(coverURL.toLocalFile()), s(coverPath));
            EXPECT_TRUE(QFileInfo::exists(coverURL.toLocalFile()));

            // Discs in order with their tracks, the header before its tracks, sub-tracks after theirs.
            const std::vector<qsizetype> at =
                positions(html, {QStringLiteral("Disc 1"), QStringLiteral("Intro &lt;1&gt;"), QStringLiteral("Suite &amp; Co"),
                                 QStringLiteral("Part I<"), QStringLiteral("Part II<"), QStringLiteral("Movement a"),
                                 QStringLiteral("Movement b"), QStringLiteral("Disc 2: Second Disc"), QStringLiteral("Coda")});
            // Each text has to be present and stand after the one before it. A missing text gives
            // -1, which fails the first check and the comparison with its predecessor.
            for (size_t i = 0; i < at.size(); ++i) {
                EXPECT_GE(at[i], 0) << i;
                if (i > 0)
                    EXPECT_GT(at[i], at[i - 1]) << i;
            }

            // The pseudo-links the pane answers.
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://editrating.html/\"")));
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://playall.html/\"")));
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://playdisc1.html/\"")));
            EXPECT_FALSE(html.contains(QStringLiteral("http://playdisc2.html/"))) << "disc 2 has no music files";
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://playtrack_%1\"").arg(musicPath)));
            // The lists of linked files and web addresses are expected in templates of type "view"
            // only; for the others nothing is said about them.
            if (item->itemType() == u"view") {
                EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://local_%1\"").arg(folder.filePath(QStringLiteral("booklet.pdf")))));
                EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/band\"")));
            }
            // The style sheet marks search results.
            QFile css(item->basePath() + u'/' + variant->cssFile());
            // The quick search wraps its matches in a span of this class, so a variant without the
            // rule would leave them unmarked to the eye.
            ASSERT_TRUE(css.open(QIODevice::ReadOnly));
            EXPECT_TRUE(css.readAll().contains(".searchresult"));
        }
    }
    // This counts variants, not templates, and also proves that the loops were not empty. Adding
    // or removing a variant means changing the number.
    EXPECT_EQ(rendered, 3);
    EXPECT_TRUE(warnings.all().isEmpty()) << s(warnings.all());
}

TEST_F(CBDetailsRenderingTest, LabelsComeFromTheCollectionWhenItHasThem)
{
    CBAlbum* a = fixtureAlbum();
    // Taking the cover away makes the template offer the search for one in its place.
    a->setFrontCover(QString());
    CBTemplateManager catalogue;
    const CBTemplateSubItem* lodestone = catalogue.template_(QStringLiteral("Lodestone"), QStringLiteral("LodeStone"));
    ASSERT_TRUE(lodestone);
    const CBDetailsTemplate variant{lodestone->parent()->basePath(), lodestone->parent()->xslFile(), lodestone->cssFile()};

    // No source is set at this point, so the templates' own English labels are expected.
    const QString english = CBXSLT::renderDocument(a->detailsDocument(variant).toUtf8());
    EXPECT_TRUE(english.contains(QStringLiteral("Disc 1")));
    EXPECT_TRUE(english.contains(QStringLiteral("My Rating: ")));
    // Without a cover, the cover search.
    EXPECT_TRUE(english.contains(QStringLiteral("href=\"http://searchcover.html/\"")));
    EXPECT_FALSE(english.contains(QStringLiteral("<img")));

    CBTemplateTextsStub texts;
    CBDetailsDocumentSource::setCurrent(&texts);
    const QString own = CBXSLT::renderDocument(a->detailsDocument(variant).toUtf8());
    // The pointer refers to a local object. It is cleared as soon as the page is drawn, ahead of
    // the checks, so no later document asks a source that is gone.
    CBDetailsDocumentSource::setCurrent(nullptr);
    EXPECT_TRUE(own.contains(QStringLiteral("Scheibe 1"))) << s(own);
    EXPECT_TRUE(own.contains(QStringLiteral("Scheibe 2: Second Disc")));
    EXPECT_TRUE(own.contains(QStringLiteral("Bewertung: ")));
    EXPECT_FALSE(own.contains(QStringLiteral("Disc 1")));
}

// A lookup result shown in the add window's preview has no rating of its own: no rating row, and
// no "/10" without a number. A stored album's row stays, unrated (0) too, since the rating is set
// from it.
TEST_F(CBDetailsRenderingTest, TheRatingRowOnlyShowsARating)
{
    CBAlbum* a = fixtureAlbum();
    // The album was given no rating, and its document writes this as 0. The cases below swap
    // exactly this text for another.
    const QString stored = QStringLiteral("<myrating>0</myrating>");
    struct Case
    {
        const char* name;
        QString element; // in place of the stored album's rating
        QString shown;   // empty: no row
    };
    // The absent and the empty element must both hide the row, while 0 is a value and gives
    // "0/10". A template that tested the number, and not whether there is one, would lose the
    // unrated row.
    const Case cases[] = {
        {"absent", QString(), QString()},
        {"empty", QStringLiteral("<myrating></myrating>"), QString()},
        {"unrated", stored, QStringLiteral("My Rating: <a href=\"http://editrating.html/\">0/10</a>")},
        {"rated", QStringLiteral("<myrating>7</myrating>"), QStringLiteral("My Rating: <a href=\"http://editrating.html/\">7/10</a>")},
    };
    CBTemplateManager catalogue;
    for (const CBTemplateItem* item : catalogue.templateList()) {
        // One variant is enough: the row is made by the stylesheet, which the variants of a
        // template share, while they differ in their CSS file.
        const CBTemplateSubItem* variant = item->subItems().first();
        const QString document = a->detailsDocument({item->basePath(), item->xslFile(), variant->cssFile()});
        // The element has to occur once. If the document wrote it differently, the replacement
        // would change nothing and the cases would all draw the same page.
        ASSERT_EQ(document.count(stored), 1) << s(document);
        for (const Case& c : cases) {
            SCOPED_TRACE(s(QString(item->defaultDescription() + QStringLiteral(" / ") + QLatin1String(c.name))));
            // Replacing changes the string in place, so each case works on a copy.
            const QString html = CBXSLT::renderDocument(QString(document).replace(stored, c.element).toUtf8());
            // The checks for a missing row would also pass on an empty page, so the title first
            // proves that the album was drawn.
            ASSERT_TRUE(html.contains(QStringLiteral("Rock &amp; Roll &lt;Live&gt;"))) << s(html);
            if (c.shown.isEmpty()) {
                EXPECT_FALSE(html.contains(QStringLiteral("My Rating"))) << s(html);
                EXPECT_FALSE(html.contains(QStringLiteral("/10"))) << s(html);
                EXPECT_FALSE(html.contains(QStringLiteral("http://editrating.html/")));
            } else {
                EXPECT_TRUE(html.contains(c.shown)) << s(html);
            }
        }
    }
}

TEST_F(CBDetailsRenderingTest, ADocumentCannotReadLocalFilesThroughEntitiesNorAStylesheetWriteFiles)
{
    CBTemplateManager catalogue;
    const CBTemplateSubItem* lodestone = catalogue.template_(QStringLiteral("Lodestone"), QStringLiteral("LodeStone"));
    ASSERT_TRUE(lodestone);
    const QString xsl = QUrl::fromLocalFile(lodestone->parent()->basePath() + u'/' + lodestone->parent()->xslFile()).toString();

    const QString secretPath = folder.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-CONTENT");
    secret.close();
    const QString dtdPath = folder.filePath(QStringLiteral("evil.dtd"));
    QFile dtd(dtdPath);
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // The DTD declares the same entity name as the inline form, so one body serves all three
    // documents.
    dtd.write(QStringLiteral("<!ENTITY secret SYSTEM \"%1\">").arg(QUrl::fromLocalFile(secretPath).toString()).toUtf8());
    dtd.close();

    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<?xml-stylesheet type=\"text/xsl\" href=\"%1\"?>\n").arg(xsl);
    // The title refers to the entity between two plain words, so the page tells whether the file's
    // text was put in and whether the rest survived.
    const QString body = QStringLiteral("<musicinfo><metadata><stylesheet>x.css</stylesheet><baseurl>%1/</baseurl></metadata>"
                                        "<musiclist><music><title>Before &secret; After</title></music></musiclist></musicinfo>")
                             .arg(QUrl::fromLocalFile(lodestone->parent()->basePath()).toString());
    // Only "%1" is filled in; the "% evil" and "%evil;" of the last form are not place markers for
    // arg and stay as they are.
    const QString doctypes[] = {
        // An entity naming the file.
        QStringLiteral("<!DOCTYPE musicinfo [<!ENTITY secret SYSTEM \"%1\">]>").arg(QUrl::fromLocalFile(secretPath).toString()),
        // A DTD declaring it.
        QStringLiteral("<!DOCTYPE musicinfo SYSTEM \"%1\">").arg(QUrl::fromLocalFile(dtdPath).toString()),
        // A parameter entity pulling that DTD in.
        QStringLiteral("<!DOCTYPE musicinfo [<!ENTITY % evil SYSTEM \"%1\"> %evil;]>").arg(QUrl::fromLocalFile(dtdPath).toString()),
    };
    for (const QString& doctype : doctypes) {
        SCOPED_TRACE(s(doctype));
        const QString html = CBXSLT::renderDocument((head + doctype + body).toUtf8());
        EXPECT_FALSE(html.contains(QStringLiteral("TOP-SECRET"))) << s(html);
    }
    // The document with the entity renders all the same, without the file.
    const QString html = CBXSLT::renderDocument((head + doctypes[0] + body).toUtf8());
    EXPECT_TRUE(html.contains(QStringLiteral("Before"))) << s(html);

    // A stylesheet may not write files.
    const QString written = folder.filePath(QStringLiteral("written.txt"));
    QFile writer(folder.filePath(QStringLiteral("writer.xsl")));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    // The xsl:document element asks the processor to write a second output file, here to a path in
    // the temporary folder where writing would otherwise succeed.
    writer.write(QStringLiteral("<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                "<xsl:template match=\"/\"><xsl:document href=\"%1\" method=\"text\">owned</xsl:document>"
                                "<p>done</p></xsl:template></xsl:stylesheet>").arg(written).toUtf8());
    // Closing puts the stylesheet on disk before it is read back by name.
    writer.close();
    // The result is not looked at, since the missing file is what matters, whether the
    // transformation goes on or gives up.
    CBXSLT::resultOfApplyingXSLT(writer.fileName(), QByteArrayLiteral("<a/>"));
    EXPECT_FALSE(QFileInfo::exists(written));
}

TEST_F(CBDetailsRenderingTest, ApplyingToAFileSaysWhatWentWrong)
{
    QFile xsl(folder.filePath(QStringLiteral("plain.xsl")));
    ASSERT_TRUE(xsl.open(QIODevice::WriteOnly));
    // With the text method the result is plain characters, so the file can be compared byte for
    // byte at the end.
    xsl.write("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:output method=\"text\"/><xsl:template match=\"/\">n=<xsl:value-of select=\"a\"/></xsl:template>"
              "</xsl:stylesheet>");
    xsl.close();
    const QString out = folder.filePath(QStringLiteral("out.txt"));

    CBWarningCatcher warnings;
    // An empty target is refused with a message of its own. It must not add to the "result is NIL"
    // messages counted below.
    EXPECT_FALSE(CBXSLT::applyXSLT(xsl.fileName(), "<a>1</a>", QString()));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Error: file is NIL")));
    EXPECT_FALSE(CBXSLT::applyXSLT(folder.filePath(QStringLiteral("none.xsl")), "<a>1</a>", out));
    EXPECT_FALSE(CBXSLT::applyXSLT(xsl.fileName(), "<a>1", out)) << "a document that does not parse";
    // The missing stylesheet and the unclosed element each give no result, and each has to say so
    // once, which makes two.
    EXPECT_EQ(warnings.all().count(QStringLiteral("Error: result is NIL")), 2);
    // Here the transformation works and the saving fails, because the folder does not exist and is
    // not created. The message therefore differs from the two before.
    EXPECT_FALSE(CBXSLT::applyXSLT(xsl.fileName(), "<a>1</a>", folder.filePath(QStringLiteral("no/such/folder/out.txt"))));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Error: failed to save result to")));

    EXPECT_TRUE(CBXSLT::applyXSLT(xsl.fileName(), "<a>1 &amp; 2</a>", out));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // The parser turns "&amp;" into "&", and the text method writes it without escaping it again,
    // so "1 &amp; 2" ends as "n=1 & 2".
    EXPECT_EQ(result.readAll(), QByteArray("n=1 & 2"));
    // Without a stylesheet or a document the result is null, not just empty, which is stricter: a
    // transformation may well produce an empty text.
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(QString(), "<a/>").isNull());
    EXPECT_TRUE(CBXSLT::resultOfApplyingXSLT(xsl.fileName(), QByteArray()).isNull());
}
