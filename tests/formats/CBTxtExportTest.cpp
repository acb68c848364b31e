// The delimited-text export's format and engine on an open collection, with a stand-in for its
// window: the lines for each delimiter and qualifier, line breaks inside values, the columns left
// out, the header, and the end of an export (the file in place, or the earlier one kept).

#include "../shell/CBDocumentFixture.h"

#include "formats/CBTxtExport.h"
#include "model/CBAlbum.h"

namespace {

// A window stand-in: exports the given records with the given columns.
class CBTxtExportTestController : public CBTxtExportController
{
public:
    QString exportFileName() const override { return file; }
    // Preview and export get the same records in the same order. The flag is logged so that a test
    // can tell which of the two asked, and how often.
    QList<CBObject*> collectiblesToExport(bool preview) override
    {
        previewAsked.append(preview);
        return records;
    }
    QStringList exportColumnKeys() const override { return columns; }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override { return coordinator; }
    // Since cancelling is never requested, a true `cancelled` could only come from the engine
    // itself.
    bool shouldCancel() const override { return false; }
    // The fraction is dropped; the position in `messages` keeps the order of the reports.
    void setProgress(double, const QString& message) override { messages.append(message); }
    // Tests wait for `ended`, so it has to be set back to false before another export on the same
    // controller.
    void txtExportDidEnd(bool wasCancelled, const QString& failure) override
    {
        ended = true;
        cancelled = wasCancelled;
        error = failure;
    }

    // While this is empty, startExport refuses to start.
    QString file;
    // Plain pointers to the document's records; nothing here deletes them.
    QList<CBObject*> records;
    QStringList columns;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    QList<bool> previewAsked;
    QStringList messages;
    bool ended = false;
    bool cancelled = false;
    QString error;
};

} // namespace

class CBTxtExportTest : public CBDocumentFixture
{
protected:
    bool openCollection(const QStringList& titles)
    {
        PackageContents contents;
        contents.albumTitles = titles;
        document = open(makePackage(QStringLiteral("Music.qdbx"), contents));
        if (!document)
            return false;
        controller.coordinator = document->persistentStoreCoordinator();
        return true;
    }

    CBDocument* document = nullptr;
    // The engines are locals of the tests and hold a pointer to this member, so it outlives them.
    CBTxtExportTestController controller;
};

TEST_F(CBTxtExportTest, LinesPerDelimiterAndQualifier)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Abbey Road"), QStringLiteral("Empty")}));
    CBAlbum* abbey = albumTitled(document, QStringLiteral("Abbey Road"));
    CBAlbum* empty = albumTitled(document, QStringLiteral("Empty"));
    ASSERT_TRUE(abbey && empty);
    // Cleared only after the lookup, which needs the title to find the album.
    empty->setTitle(QString());
    CBTxtExport engine(&controller);
    engine.setExportColumnKeys({QStringLiteral("Title"), QStringLiteral("UPC")});
    // The leading zeros must reach the file, so the value is written as text and not as a number.
    abbey->setUPC(QStringLiteral("0077774644624"));

    // Delimiters 0 to 3 are semicolon, comma, tab and space; qualifiers 0 to 2 are quotation mark,
    // apostrophe and none. The header comes without a line end, while a record's line includes its
    // own. An empty value keeps its qualifiers, and without a qualifier only the delimiter between
    // the two columns remains.
    const struct
    {
        int delimiter;
        int qualifier;
        const char* header;
        const char* line;
        const char* emptyLine;
    } cases[] = {
        {0, 0, "\"Title\";\"UPC\"", "\"Abbey Road\";\"0077774644624\"\n", "\"\";\"\"\n"},
        {0, 1, "'Title';'UPC'", "'Abbey Road';'0077774644624'\n", "'';''\n"},
        {0, 2, "Title;UPC", "Abbey Road;0077774644624\n", ";\n"},
        {1, 0, "\"Title\",\"UPC\"", "\"Abbey Road\",\"0077774644624\"\n", "\"\",\"\"\n"},
        {1, 1, "'Title','UPC'", "'Abbey Road','0077774644624'\n", "'',''\n"},
        {1, 2, "Title,UPC", "Abbey Road,0077774644624\n", ",\n"},
        {2, 0, "\"Title\"\t\"UPC\"", "\"Abbey Road\"\t\"0077774644624\"\n", "\"\"\t\"\"\n"},
        {2, 1, "'Title'\t'UPC'", "'Abbey Road'\t'0077774644624'\n", "''\t''\n"},
        {2, 2, "Title\tUPC", "Abbey Road\t0077774644624\n", "\t\n"},
        {3, 0, "\"Title\" \"UPC\"", "\"Abbey Road\" \"0077774644624\"\n", "\"\" \"\"\n"},
        {3, 1, "'Title' 'UPC'", "'Abbey Road' '0077774644624'\n", "'' ''\n"},
        {3, 2, "Title UPC", "Abbey Road 0077774644624\n", " \n"},
        // Rows out of the tables: a comma and a quotation mark.
        {7, 7, "\"Title\",\"UPC\"", "\"Abbey Road\",\"0077774644624\"\n", "\"\",\"\"\n"},
        {-1, -1, "\"Title\",\"UPC\"", "\"Abbey Road\",\"0077774644624\"\n", "\"\",\"\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delimiter " << c.delimiter << ", qualifier " << c.qualifier);
        engine.setDelimiterType(c.delimiter);
        engine.setQualifierType(c.qualifier);
        // The columns are set again after the delimiter and qualifier have changed; the other
        // tests that change a setting keep this order too.
        engine.setExportColumnKeys({QStringLiteral("Title"), QStringLiteral("UPC")});
        EXPECT_EQ(str(engine.exportFieldNamesToText()), c.header);
        EXPECT_EQ(str(engine.exportCollectibleToText(abbey)), c.line);
        EXPECT_EQ(str(engine.exportCollectibleToText(empty)), c.emptyLine);
    }
}

TEST_F(CBTxtExportTest, LineBreaksAreReplacedAndQualifiersDoubled)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Breaks")}));
    CBAlbum* album = albumTitled(document, QStringLiteral("Breaks"));
    ASSERT_TRUE(album);
    // Ends with a break too; holds the qualifier and the delimiter.
    album->setTitle(QStringLiteral("One\r\nTwo\nThree\rFour \"5\";6\n"));
    CBTxtExport engine(&controller);
    // "\r\n" counts as one break, so "One\r\nTwo" gets a single space or newline, not two. The
    // break at the end is replaced as well and not trimmed. The quotation marks around 5 are
    // doubled because they are the qualifier, while the semicolon stays as it is inside the
    // qualified value.
    const struct
    {
        int replacement;
        const char* line;
    } cases[] = {
        {0, "\"One Two Three Four \"\"5\"\";6 \"\n"},
        {1, "\"One\nTwo\nThree\nFour \"\"5\"\";6\n\"\n"},
        {2, "\"One Two Three Four \"\"5\"\";6 \"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        engine.setLineBreakReplacementType(c.replacement);
        engine.setExportColumnKeys({QStringLiteral("Title")});
        EXPECT_EQ(str(engine.exportCollectibleToText(album)), c.line);
    }
}

// A note typed as a formula reaches a spreadsheet as text; a negative number stays a number.
TEST_F(CBTxtExportTest, FormulaLikeValuesAreNeutralisedInTheLine)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Sheet")}));
    CBAlbum* album = albumTitled(document, QStringLiteral("Sheet"));
    ASSERT_TRUE(album);
    // The value starts with "=", so an apostrophe is put in front of it, and after that its own
    // quotation marks are doubled. "-5" also starts with a sign but reads as a number, so it is
    // left alone.
    album->setTitle(QStringLiteral("=HYPERLINK(\"http://example.com\",\"t\")"));
    album->setUPC(QStringLiteral("-5"));
    CBTxtExport engine(&controller);
    engine.setExportColumnKeys({QStringLiteral("Title"), QStringLiteral("UPC")});
    EXPECT_EQ(str(engine.exportCollectibleToText(album)),
              "\"'=HYPERLINK(\"\"http://example.com\"\",\"\"t\"\")\";\"-5\"\n");
    // Without a qualifier nothing is doubled, but the apostrophe is still added: it depends on the
    // value, not on the quoting.
    engine.setQualifierType(2);
    engine.setExportColumnKeys({QStringLiteral("Title"), QStringLiteral("UPC")});
    EXPECT_EQ(str(engine.exportCollectibleToText(album)), "'=HYPERLINK(\"http://example.com\",\"t\");-5\n");
}

TEST_F(CBTxtExportTest, FolderCountAndUnknownColumnsAreNotWritten)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Abbey Road")}));
    CBAlbum* album = albumTitled(document, QStringLiteral("Abbey Road"));
    ASSERT_TRUE(album);
    CBTxtExport engine(&controller);
    // Neither counts as the first column: no delimiter opens the line.
    engine.setExportColumnKeys({QStringLiteral("FolderCount"), QStringLiteral("NoSuchColumn"), QStringLiteral("Title"),
                                QStringLiteral("FolderCount"), QStringLiteral("UPC")});
    // Of the five keys only Title and UPC remain, in the order given. FolderCount is dropped at
    // the front and in the middle alike.
    ASSERT_EQ(engine.exportColumns().size(), 2u);
    EXPECT_EQ(str(engine.exportFieldNamesToText()), "\"Title\";\"UPC\"");
    EXPECT_EQ(str(engine.exportCollectibleToText(album)), "\"Abbey Road\";\"\"\n");
    // With no column left the header is empty, but a record still gives its line end.
    engine.setExportColumnKeys({QStringLiteral("FolderCount")});
    EXPECT_EQ(str(engine.exportFieldNamesToText()), "");
    EXPECT_EQ(str(engine.exportCollectibleToText(album)), "\n");
}

// The export writes what the preview shows, from the store: a whole file in place of the
// earlier one, and nothing beside it.
TEST_F(CBTxtExportTest, ExportWritesThePreviewsLinesInOrder)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Echo"), QStringLiteral("Alpha"), QStringLiteral("Delta")}));
    // This order is neither alphabetical nor that of the package, so the output can match only if
    // the records' own order is kept.
    for (const char* title : {"Delta", "Echo", "Alpha"})
        controller.records.append(albumTitled(document, QLatin1String(title)));
    controller.columns = {QStringLiteral("Title")};
    controller.file = path(QStringLiteral("out/albums.txt"));
    writeFile(controller.file, "the earlier export");
    CBTxtExport engine(&controller);
    const QString preview = engine.getPreviewString();
    EXPECT_EQ(str(preview), "\"Title\"\n\"Delta\"\n\"Echo\"\n\"Alpha\"\n");
    // A true result only says that the export has started. Its end is reported through
    // txtExportDidEnd while events are processed, hence the wait.
    ASSERT_TRUE(engine.startExport());
    EXPECT_TRUE(processEventsUntil([this] { return controller.ended; }));
    EXPECT_FALSE(controller.cancelled);
    EXPECT_EQ(controller.error, QString());
    EXPECT_EQ(controller.previewAsked, (QList<bool>{true, false}));
    // Comparing bytes also rules out a byte order mark and converted line ends.
    EXPECT_EQ(readBytes(controller.file), preview.toUtf8());
    // The first message comes before the total is known, hence 0/0; the one at index 3 reports the
    // third of three records.
    EXPECT_EQ(controller.messages.value(0), QStringLiteral("Exporting to Text: 0/0"));
    EXPECT_EQ(controller.messages.value(3), QStringLiteral("Exporting to Text: 3/3"));
    // Hidden entries are included so that a temporary file left beside the export would be
    // noticed.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("albums.txt")});

    // No records and no header: an empty file, and the end at once.
    controller.records.clear();
    // Without this reset the wait below would return at once on the first export's result.
    controller.ended = false;
    engine.setIncludeFieldNames(false);
    ASSERT_TRUE(engine.startExport());
    EXPECT_TRUE(processEventsUntil([this] { return controller.ended; }));
    EXPECT_EQ(controller.error, QString());
    EXPECT_EQ(readBytes(controller.file), QByteArray());

    // Without a file nothing starts.
    controller.file.clear();
    // The refusal is told by the return value alone, and the engine must not be left marked as
    // running.
    EXPECT_FALSE(engine.startExport());
    EXPECT_FALSE(engine.isRunning());
}
