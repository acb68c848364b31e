// Import files are opened only when they are regular files: a FIFO would hold the reader until a
// writer came, a device might never end. The open must also never wait for one.

#include "platform/CBRegularFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Lays out a file, a FIFO and a symbolic link to each in a temporary folder, then puts these and
// other paths through both the check by path and the open itself. The two must agree on whether a
// path is accepted, and a refusal must carry the same reason from both.
TEST(CBRegularFileTest, OnlyRegularFilesOpenAndNothingWaits)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString regular = folder.filePath(QStringLiteral("albums.xml"));
    {
        // The inner scope closes the file at its end, so the 12 bytes are on disk before a case
        // reads them back.
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<musicinfo/>");
    }
    const QString fifo = folder.filePath(QStringLiteral("pipe.xml"));
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(regular, link));
    // The refusal for this path quotes the link's own name, not that of the FIFO it leads to.
    const QString fifoLink = folder.filePath(QStringLiteral("pipe-link.xml"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));

    const struct
    {
        const char* what;
        QString path;
        // Empty: it opens and reads; otherwise the start of the reason given.
        QString refused;
    } cases[] = {
        {"a regular file", regular, {}},
        {"a link to a regular file", link, {}},
        {"a FIFO", fifo, QStringLiteral("\"pipe.xml\" is not a regular file.")},
        {"a link to a FIFO", fifoLink, QStringLiteral("\"pipe-link.xml\" is not a regular file.")},
        {"a folder", folder.path(), QStringLiteral("is a folder, not a file.")},
        {"a device", QStringLiteral("/dev/null"), QStringLiteral("\"null\" is not a regular file.")},
        {"nothing there", folder.filePath(QStringLiteral("gone.xml")), QStringLiteral("\"gone.xml\" does not exist.")},
        {"no path", QString(), QStringLiteral("No file was chosen.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString looked;
        EXPECT_EQ(CBRegularFile::isRegularFile(c.path, &looked), c.refused.isEmpty());
        QElapsedTimer clock;
        clock.start();
        QFile file(c.path);
        QString reason;
        const bool opened = CBRegularFile::openForReading(file, &reason);
        EXPECT_LT(clock.elapsed(), 2000) << "the open waited";
        EXPECT_EQ(opened, c.refused.isEmpty()) << reason.toStdString();
        if (opened) {
            EXPECT_EQ(file.size(), 12);
            EXPECT_EQ(file.readAll(), QByteArray("<musicinfo/>"));
        } else {
            // A refused file must be left closed, even if it had to be opened to find out its
            // kind.
            EXPECT_FALSE(file.isOpen());
            // Matched anywhere in the reason, because the temporary folder's name differs from run
            // to run.
            EXPECT_TRUE(reason.contains(c.refused)) << reason.toStdString();
            EXPECT_EQ(looked, reason);
        }
    }
}

} // namespace
