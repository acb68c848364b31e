/*
 * Checks the replacing of a file as a whole: the new content goes to a temporary file, which is
 * synced, closed and renamed over the target. A hook called before each step lets a test count the
 * steps or make a chosen one fail with an errno value; 0 lets the step go on. After a failure the
 * tests compare content, permissions and folder listing to show that the old file stands and no
 * temporary is left. Further tests go through the property list writer, a really full file system,
 * a search of the sources for other ways of writing, and batches that sync new files together.
 */
#include "platform/CBPropertyList.h"
#include "platform/CBWholeFile.h"

#include "CBSmallFileSystem.h"
#include "CBTestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CBWholeFile::Step;

// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are listed too, so a temporary file left behind under a dotted name is
// seen. The result is sorted by name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission bits; 0 means that stat failed.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Takes the text from strerror, so the expected message matches the system's own wording and
// language.
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

class CBWholeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The hook is static and outlasts the test object. Some tests end with a failing one still
    // set, which would break the writes of the next test.
    void TearDown() override { CBWholeFile::setFaultHookForTesting({}); }

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void put(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

// Content exactly as given, an existing file's permissions kept, a new file made with the usual
// ones, a link written through to its file.
TEST_F(CBWholeFileTest, WritesTheWholeContentAndKeepsWhatTheOldFileHad)
{
    // Several writes' worth, with every byte value.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once: indexes 0,
    // 1 and 2 give 0, 7 and 14, and index 37 gives 259 % 256 = 3.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 256);

    const QString existing = path("existing");
    // Longer than the new content, so that writing in place without cutting the file would leave a
    // tail that shows.
    put(existing, "old content that is longer than the new");
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0640), 0);
    QString error;
    ASSERT_TRUE(CBWholeFile::write(existing, "new", &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(existing), QByteArray("new"));
    EXPECT_EQ(modeOf(existing), mode_t(0640));

    const QString fresh = path("fresh");
    ASSERT_TRUE(CBWholeFile::write(fresh, large, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(fresh), large);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 a new file should get 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(fresh), mode_t(0666 & ~mask));

    const QString empty = path("empty");
    ASSERT_TRUE(CBWholeFile::write(empty, QByteArray(), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    const QString link = path("link");
    ASSERT_TRUE(QFile::link(existing, link));
    ASSERT_TRUE(CBWholeFile::write(link, "through the link", &error)) << error.toStdString();
    // A rename onto the link itself would have put an ordinary file in its place and left the
    // target with its old content.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileBytes(existing), QByteArray("through the link"));

    // Every write syncs its file before the rename.
    const QString synced = path("synced");
    int syncs = 0;
    CBWholeFile::setFaultHookForTesting([&](Step step, int) {
        syncs += step == Step::Sync;
        return 0;
    });
    ASSERT_TRUE(CBWholeFile::write(synced, large, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(synced), large);
    // One sync for the whole file, although the content takes several writes.
    EXPECT_EQ(syncs, 1);

    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("empty"), QStringLiteral("existing"),
                                                QStringLiteral("fresh"), QStringLiteral("link"),
                                                QStringLiteral("synced")}));
}

// A device that fails at one step: the old file stays byte for byte, no temporary file is left,
// and the caller hears the system's reason. The large content takes four writes.
TEST_F(CBWholeFileTest, AFailingStepKeepsTheOldFileAndRemovesTheTemporary)
{
    struct Case {
        const char* name;
        Step step;
        // Which call of the step fails, counted from 1: with Step::Write and 3, two writes succeed
        // first.
        int count;
        int code;
    };
    const Case cases[] = {
        {"first write, disk full", Step::Write, 1, ENOSPC},
        {"third write, disk full", Step::Write, 3, ENOSPC},
        {"last write, I/O error", Step::Write, 4, EIO},
        {"sync, disk full (the flush of a delayed write)", Step::Sync, 1, ENOSPC},
        {"close, quota exceeded", Step::Close, 1, EDQUOT},
        {"rename, I/O error", Step::Rename, 1, EIO},
        {"temporary file not created", Step::Open, 1, ENOSPC},
    };
    const QByteArray large(3 * 1024 * 1024 + 1, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the listing below shows what this case alone left.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("settings"));
        const QByteArray old("<old settings/>\n");
        put(target, old);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);

        // The highest number of a write that was tried, from which the end of the loop tells
        // whether writing stopped at the failure.
        int seen = 0;
        CBWholeFile::setFaultHookForTesting([&](Step step, int count) {
            if (step == Step::Write)
                seen = std::max(seen, count);
            return step == c.step && count == c.count ? c.code : 0;
        });
        QString error;
        EXPECT_FALSE(CBWholeFile::write(target, large, &error));
        // The hook refers to locals of this round of the loop and must be taken out before they
        // go.
        CBWholeFile::setFaultHookForTesting({});

        // The reason has to be that of the failed step, not of the cleanup that follows it.
        EXPECT_EQ(error, systemText(c.code));
        EXPECT_EQ(fileBytes(target), old);
        EXPECT_EQ(modeOf(target), mode_t(0600));
        EXPECT_EQ(filesIn(folder.path()), QStringList{QStringLiteral("settings")});
        // After a failed write no further one may be tried. Failures at sync, close or rename come
        // after all four writes. When the temporary file cannot be opened there is no write to
        // count.
        if (c.step == Step::Write)
            EXPECT_EQ(seen, c.count) << "the write after the failed one was still tried";
        else if (c.step != Step::Open)
            EXPECT_EQ(seen, 4) << "the content did not take the writes this case expects";
    }

    // A failure where no file was makes none.
    CBWholeFile::setFaultHookForTesting([](Step step, int) { return step == Step::Sync ? ENOSPC : 0; });
    QString error;
    EXPECT_FALSE(CBWholeFile::write(path("new"), "content", &error));
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << filesIn(dir.path()).join(u' ').toStdString();
}

// The property lists (collection preferences, user defaults, field labels) reach the caller with
// the file's name and the reason.
TEST_F(CBWholeFileTest, PropertyListWriteTellsTheReasonAndKeepsTheOldList)
{
    const QString plist = path("preferences.plist");
    ASSERT_TRUE(CBPropertyList::writeFile(plist, QVariantMap{{QStringLiteral("kept"), 1}}));
    const QByteArray old = fileBytes(plist);
    // Set after the first list is written, since from here on every sync fails.
    CBWholeFile::setFaultHookForTesting([](Step step, int) { return step == Step::Sync ? ENOSPC : 0; });
    QString error;
    EXPECT_FALSE(CBPropertyList::writeFile(plist, QVariantMap{{QStringLiteral("lost"), 2}}, &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(plist))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(fileBytes(plist), old);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("preferences.plist")});
}

// A file system that is really full: a 64 KiB tmpfs (see CBSmallFileSystem.h). Needs root (or the
// right to make namespaces); skipped otherwise.
TEST_F(CBWholeFileTest, FullFileSystemKeepsTheOldPropertyList)
{
    const QString folder = dir.path();
    // The function runs in a child with its own mount, so it reports by returning a text, empty
    // for success, which the test checks afterwards.
    const CBSmallFileSystem::Run run = CBSmallFileSystem::run(folder, "size=64k", [&folder]() -> QString {
        const QString plist = folder + QStringLiteral("/preferences.plist");
        QString error;
        if (!CBPropertyList::writeFile(plist, QVariantMap{{QStringLiteral("kept"), QStringLiteral("old")}}, &error))
            return QStringLiteral("the first list was not written: ") + error;
        const QByteArray old = fileBytes(plist);
        if (!CBSmallFileSystem::fill(folder))
            return QStringLiteral("the file system was not filled: ") + systemText(errno);

        // Twice the size of the file system, so this cannot fit even without the filler.
        const QVariantMap large{{QStringLiteral("blob"), QByteArray(128 * 1024, 'x')}};
        if (CBPropertyList::writeFile(plist, large, &error))
            return QStringLiteral("a list larger than the file system was written");
        if (!error.contains(QStringLiteral("No space left on device")))
            return QStringLiteral("the error does not name the full disk: ") + error;
        if (fileBytes(plist) != old)
            return QStringLiteral("the old list changed: ") + QString::fromUtf8(fileBytes(plist));
        // The filler and the old list are all that may remain; a half-written temporary file would
        // appear here.
        const QStringList left = filesIn(folder);
        if (left != QStringList{QStringLiteral("filler"), QStringLiteral("preferences.plist")})
            return QStringLiteral("files left: ") + left.join(u' ');

        // With room again the same kind of write goes through.
        QFile::remove(folder + QStringLiteral("/filler"));
        // 16 KiB grows to about 22 KiB as base64 text, which fits into 64 KiB even while the old
        // list is still beside it.
        const QVariantMap fits{{QStringLiteral("blob"), QByteArray(16 * 1024, 'y')}};
        if (!CBPropertyList::writeFile(plist, fits, &error))
            return QStringLiteral("a list that fits was refused: ") + error;
        if (CBPropertyList::readFile(plist).value_or(QVariant()).toMap() != fits)
            return QStringLiteral("the list that fits did not read back");
        return QString();
    });
    // Checked first, because a skipped run also carries a message, and below any message counts as
    // a failure.
    if (run.skipped)
        GTEST_SKIP() << run.message.toStdString();
    EXPECT_TRUE(run.message.isEmpty()) << run.message.toStdString();
    // The mount lived only in the child's namespace.
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

} // namespace

namespace {

// The rule that keeps the road single: no code but CBWholeFile replaces a file's content itself.
TEST(CBWholeFileRule, NoOtherCodeWritesWholeFiles)
{
    const QDir source(CBTestPaths::source("/src"));
    // With a wrong path the loop would find no files and the test would pass without having looked
    // at anything.
    ASSERT_TRUE(source.exists());
    QStringList offenders;
    QDirIterator it(source.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The base name is without suffix, so this leaves out both the header and the source file.
        if (QFileInfo(file).baseName() == u"CBWholeFile")
            continue;
        const QByteArray text = fileBytes(file);
        // A plain text search: either name counts even inside a comment.
        if (text.contains("QSaveFile") || text.contains("QIODevice::Truncate"))
            offenders << source.relativeFilePath(file);
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u' ').toStdString();
}

} // namespace

// In a batch, new files leave their syncs to the batch (one call for the folder's file system);
// a file that replaces another is still synced at once; a write-back error at the batch's sync is
// answered with its reason. Outside a batch every write syncs.
TEST_F(CBWholeFileTest, ABatchSyncsItsNewFilesTogether)
{
    // Written with QFile and not through CBWholeFile, so the file exists beforehand without adding
    // a step.
    put(path("old.jpg"), "old");
    QStringList steps;
    CBWholeFile::setFaultHookForTesting([&steps](Step step, int) {
        if (step == Step::Sync)
            steps.append(QStringLiteral("file sync"));
        if (step == Step::BatchSync)
            steps.append(QStringLiteral("batch sync"));
        return 0;
    });
    {
        // While this object lives, writes that make a new file leave out their own sync; the end
        // of the block brings back the sync at each write.
        CBWholeFile::Batch batch;
        ASSERT_TRUE(CBWholeFile::write(path("a.jpg"), "a"));
        ASSERT_TRUE(CBWholeFile::write(path("b.jpg"), "b"));
        EXPECT_EQ(steps, QStringList());
        ASSERT_TRUE(CBWholeFile::write(path("old.jpg"), "new"));
        // Replacing is synced at once even in a batch, because the rename gives up the old content
        // and the new must be on the disk before that.
        EXPECT_EQ(steps, QStringList{QStringLiteral("file sync")});
        QString error;
        EXPECT_TRUE(batch.sync(&error)) << error.toStdString();
        // One call covers both new files.
        EXPECT_EQ(steps, (QStringList{QStringLiteral("file sync"), QStringLiteral("batch sync")}));
        EXPECT_TRUE(batch.sync()); // nothing left: no call
        EXPECT_EQ(steps.size(), 2);
    }
    EXPECT_EQ(fileBytes(path("a.jpg")), "a");
    EXPECT_EQ(fileBytes(path("b.jpg")), "b");
    EXPECT_EQ(fileBytes(path("old.jpg")), "new");
    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("old.jpg")}));

    steps.clear();
    ASSERT_TRUE(CBWholeFile::write(path("c.jpg"), "c"));
    // The batch has ended, so a new file is synced on its own again.
    EXPECT_EQ(steps, QStringList{QStringLiteral("file sync")});

    CBWholeFile::setFaultHookForTesting([](Step step, int) { return step == Step::BatchSync ? EIO : 0; });
    // Has to exist before the write, or the file would be synced at once and the batch would have
    // nothing to sync.
    CBWholeFile::Batch failing;
    ASSERT_TRUE(CBWholeFile::write(path("d.jpg"), "d"));
    QString error;
    // The write above succeeded, so this call is where the caller learns that the data did not
    // reach the disk.
    EXPECT_FALSE(failing.sync(&error));
    EXPECT_EQ(error, systemText(EIO));
}
