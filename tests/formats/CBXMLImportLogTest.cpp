// The XML import keeps the store's write-ahead log short: between albums it restarts the log once
// it passes the importer's bound, while the main window merges (and reads) every album.

#include "../shell/CBDocumentFixture.h"

#include "formats/CBXMLImport.h"

#include <QFileInfo>

namespace {

// Below the background checkpoint's 1,000 pages: only the importer's restart folds the log then.
constexpr int kXMLImportLogTestBound = 100;
constexpr int kXMLImportLogTestAlbums = 80;

QByteArray xmlImportLogTestFile(const char* stem)
{
    QByteArray items;
    for (int i = 1; i <= kXMLImportLogTestAlbums; ++i)
        items += "<music><title>" + QByteArray(stem) + " " + QByteArray::number(i)
                 + "</title><artists><artist><displayname>Artist " + QByteArray::number(i % 7)
                 + "</displayname></artist></artists><format><displayname>CD</displayname></format></music>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<musicinfo>\n<musiclist>\n" + items + "</musiclist>\n</musicinfo>\n";
}

class CBXMLImportLogTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        package = makePackage(QStringLiteral("Music.qdbx"));
        document = open(package);
        ASSERT_TRUE(document);
        CBManagedObjectContext reading(document->managedObjectContext()->persistentStoreCoordinator());
        ASSERT_TRUE(reading.readRows(QStringLiteral("PRAGMA page_size"), {}, [this](const CBStoredRow& row) {
            pageSize = row.integer(0);
            return true;
        }));
    }
    void TearDown() override
    {
        CBXMLImport::setStoreLogFramesForTesting(0);
        CBXMLImport::setAlbumsPerCommitForTesting(0);
        CBDocumentFixture::TearDown();
    }

    // Through the document, as File > Import runs it, until the progress sheet has gone.
    void importFile(const char* stem)
    {
        const QString file = path(QStringLiteral("import/%1.xml").arg(QLatin1String(stem)));
        writeFile(file, xmlImportLogTestFile(stem));
        document->importXMLFromFile(file, QFileInfo(file).absolutePath());
        processEventsUntil([this] { return document->progressWindow() == nullptr; });
        CBModalRunner::shared().deliverPendingSheets();
    }

    // A restarted log is written again from its start: the file's length is the most it held.
    qint64 logFileFrames() const
    {
        const qint64 size = QFileInfo(package + QStringLiteral("/Music_data-wal")).size();
        return size <= 32 ? 0 : (size - 32) / (pageSize + 24);
    }

    QStringList expectedTitles(const char* stem) const
    {
        QStringList titles;
        for (int i = 1; i <= kXMLImportLogTestAlbums; ++i)
            titles.append(QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(i));
        return titles;
    }

    QString package;
    CBDocument* document = nullptr;
    qint64 pageSize = 4096;
};

TEST_F(CBXMLImportLogTest, TheImportKeepsTheLogShortAndTheAlbumsWhole)
{
    const int waitsBefore = int(CBModalRunner::shared().waits().size());
    // A commit per album, as many as a long import makes: the log restarts only between commits.
    CBXMLImport::setAlbumsPerCommitForTesting(1);
    CBXMLImport::setStoreLogFramesForTesting(kXMLImportLogTestBound);
    importFile("Kept");
    const qint64 restarted = logFileFrames();
    // The same import with a bound it never reaches: the log takes every album's pages.
    CBXMLImport::setStoreLogFramesForTesting(1000000);
    importFile("Long");
    const qint64 unbounded = logFileFrames();

    EXPECT_EQ(int(CBModalRunner::shared().waits().size()), waitsBefore) << "no alert";
    EXPECT_GT(restarted, 0);
    EXPECT_LE(restarted, 2 * kXMLImportLogTestBound);
    EXPECT_GT(unbounded, 4 * kXMLImportLogTestBound);
    QStringList expected = expectedTitles("Kept") + expectedTitles("Long");
    expected.sort();
    EXPECT_EQ(storedTitles(package).filter(QRegularExpression(QStringLiteral("^(Kept|Long) "))), expected);
}

} // namespace
