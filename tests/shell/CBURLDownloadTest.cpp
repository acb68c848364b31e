/*
 * Each test gives a CBURLDownload a local file address and a delegate, starts it and runs the
 * event loop. The delegate is asked for a destination path and is then told of the end, by one
 * finish or one failure, which the receiver here counts and records. The download works with a
 * plain pointer to its delegate, so the receiver is declared first and outlives it. The last test
 * covers the download's own lifetime: destroyed from inside its finish call, and destroyed before
 * its transfer has run.
 */
#include "CBTestEventLoop.h"
#include "shell/CBURLDownload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A download carries its meta data to the end, writes the file the delegate chose, and reports a
// failure without leaving a file behind. Local file addresses keep the test off the network.

namespace {

struct DownloadReceiver : CBURLDownloadDelegate
{
    QString folder;
    bool refuse = false;
    QString suggested;
    QVariantMap metaDataAtEnd;
    QString error;
    int finished = 0, failed = 0;
    // Points at the test's owning pointer rather than at the download, so that reset() destroys
    // the download in the middle of its own callback and leaves a null that the test can wait for.
    std::unique_ptr<CBURLDownload>* destroyOnEnd = nullptr;

    QString downloadDestination(CBURLDownload*, const QString& suggestedFilename) override
    {
        suggested = suggestedFilename;
        // A null string is how the delegate declines; the download must then fail and not pick a
        // place itself.
        return refuse ? QString() : folder + u'/' + suggestedFilename;
    }
    void downloadDidFinish(CBURLDownload* download) override
    {
        ++finished;
        // Copied before the reset below, after which the download no longer exists.
        metaDataAtEnd = download->metaData();
        if (destroyOnEnd)
            destroyOnEnd->reset();
    }
    void downloadDidFail(CBURLDownload* download, const QString& message) override
    {
        ++failed;
        error = message;
        metaDataAtEnd = download->metaData();
    }
};

TEST(CBURLDownload, WritesTheChosenFileOrReportsWhyNot)
{
    QTemporaryDir source, target;
    ASSERT_TRUE(source.isValid() && target.isValid());
    QFile cover(source.filePath(QStringLiteral("front.jpg")));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write("not really a picture");
    cover.close();

    struct Case
    {
        const char* name;
        QString file;
        bool refuse;
        bool succeeds;
    };
    const Case cases[] = {
        {"a file", QStringLiteral("front.jpg"), false, true},
        {"a missing file", QStringLiteral("back.jpg"), false, false},
        {"no destination given", QStringLiteral("front.jpg"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case: the front.jpg written by the first would otherwise make exists()
        // true in the third, which asks for the same name and must write nothing.
        QDir(target.path()).removeRecursively();
        QDir().mkpath(target.path());
        DownloadReceiver receiver;
        receiver.folder = target.path();
        receiver.refuse = c.refuse;
        CBURLDownload download(QUrl::fromLocalFile(source.filePath(c.file)), 10000, &receiver);
        download.metaData().insert(QStringLiteral("coverType"), QStringLiteral("Front"));
        download.start();
        processEventsUntil([&] { return receiver.finished + receiver.failed > 0; });

        EXPECT_EQ(receiver.finished, c.succeeds ? 1 : 0);
        EXPECT_EQ(receiver.failed, c.succeeds ? 0 : 1);
        EXPECT_EQ(receiver.metaDataAtEnd.value(QStringLiteral("coverType")), QVariant(QStringLiteral("Front")));
        QFile written(target.filePath(c.file));
        EXPECT_EQ(written.exists(), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(download.destination(), target.filePath(c.file));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), QByteArray("not really a picture"));
        } else {
            EXPECT_FALSE(receiver.error.isEmpty());
            // The whole folder is checked, so that a partial file under another name would be
            // noticed too.
            EXPECT_TRUE(QDir(target.path()).isEmpty());
        }
    }
}

// What the server names as a cover is brought whole into memory before it is written: past
// 16 MiB the download fails and writes nothing, so a server that sends without end cannot fill
// memory.
TEST(CBURLDownload, ABodyPastTheSizeCapFailsAndWritesNothing)
{
    constexpr qint64 cap = 16 * 1024 * 1024;
    QTemporaryDir source, target;
    ASSERT_TRUE(source.isValid() && target.isValid());
    // The cap itself still passes: 16777216 bytes are written, 16777217 are refused.
    const std::pair<qint64, bool> cases[] = {{cap, true}, {cap + 1, false}};
    for (const auto& [size, succeeds] : cases) {
        SCOPED_TRACE(size);
        QDir(target.path()).removeRecursively();
        QDir().mkpath(target.path());
        QFile body(source.filePath(QStringLiteral("big.jpg")));
        ASSERT_TRUE(body.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(body.write(QByteArray(size, 'x')), size);
        body.close();
        DownloadReceiver receiver;
        receiver.folder = target.path();
        CBURLDownload download(QUrl::fromLocalFile(body.fileName()), 10000, &receiver);
        download.start();
        processEventsUntil([&] { return receiver.finished + receiver.failed > 0; });
        EXPECT_EQ(receiver.finished, succeeds ? 1 : 0);
        EXPECT_EQ(receiver.failed, succeeds ? 0 : 1);
        QFile written(target.filePath(QStringLiteral("big.jpg")));
        EXPECT_EQ(written.exists(), succeeds);
        // QFile gives a size of 0 for a file that does not exist.
        EXPECT_EQ(written.size(), succeeds ? size : 0);
    }
}

TEST(CBURLDownload, TheReceiverMayEndTheDownloadWhenItHearsTheEnd)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    DownloadReceiver receiver;
    // The receiver keeps the suggested name, so without a folder of its own the copy would land on
    // the source file.
    receiver.folder = dir.filePath(QStringLiteral("copy"));
    QDir().mkpath(receiver.folder);
    auto download = std::make_unique<CBURLDownload>(QUrl::fromLocalFile(file.fileName()), 0, &receiver);
    receiver.destroyOnEnd = &download;
    download->start();
    processEventsUntil([&] { return !download; });
    EXPECT_FALSE(download);
    EXPECT_EQ(receiver.finished, 1);

    // A download ended before its transfer does not call back.
    DownloadReceiver silent;
    silent.folder = receiver.folder;
    {
        CBURLDownload cancelled(QUrl::fromLocalFile(file.fileName()), 0, &silent);
        cancelled.start();
    }
    // Gives anything start() had queued its chance to arrive. The receiver is still alive here, so
    // a late call would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.finished + silent.failed, 0);
}

} // namespace
