/*
 * Checks where the program's folders are placed, that asking for one creates it, and that a null
 * string comes back when it cannot be made. The fixture points XDG_DATA_HOME at a temporary
 * directory and installs a delegate whose long name becomes the support folder's name. Both must
 * be in place before a folder is asked for, so each test starts with an empty data directory.
 */
#include "foundation/NSFileManagerAdditions.h"

#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class NSFileManagerAdditionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        CBApplication::sharedApplication()->setDelegate(&m_delegate);
        m_support = m_data.filePath(m_delegate.applicationLongName());
    }
    void TearDown() override
    {
        // The delegate is a member of the fixture and dies with it, so the application must let go
        // of the pointer first.
        CBApplication::sharedApplication()->setDelegate(nullptr);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    QTemporaryDir m_data;
    QByteArray m_savedDataHome;
    CBMusicApplicationDelegate m_delegate;
    QString m_support;
};

TEST_F(NSFileManagerAdditionsTest, FoldersAreCreatedWithTheirParents)
{
    using namespace NSFileManagerAdditions;
    // The folder functions run while this array is filled, in the order written, so the
    // directories exist before the loop looks at them.
    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {largeImageFolder(), m_support + u"/synch/large"}, // asked first: makes support and "synch" too
        {smallImageFolder(), m_support + u"/synch/small"},
        {syncTempFolder(), m_support + u"/synch"},
        {previewTempFolder(), m_support + u"/preview"},
        {applicationSupportDirectory(), m_support},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path, c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir()) << c.expected.toStdString();
    }
    const QString example = exampleDBFilePathWithExtension(QStringLiteral("qdbx"));
    EXPECT_EQ(example, m_support + u"/Example.qdbx");
    // Only the path is composed; no file is created.
    EXPECT_FALSE(QFileInfo::exists(example));
}

TEST_F(NSFileManagerAdditionsTest, AFolderThatCannotBeMadeIsNoFolder)
{
    using namespace NSFileManagerAdditions;
    // Opening a file for writing does not create its parent directories, so the support folder
    // must exist first.
    ASSERT_TRUE(QDir().mkpath(m_support));
    QFile blocker(m_support + u"/synch");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    EXPECT_TRUE(syncTempFolder().isNull());
    EXPECT_TRUE(largeImageFolder().isNull());
    EXPECT_TRUE(smallImageFolder().isNull());
    // The blocked "synch" affects only the folders at or below it; its sibling is still created.
    EXPECT_EQ(previewTempFolder(), m_support + u"/preview");

    CBApplication::sharedApplication()->setDelegate(nullptr); // no program folder known
    EXPECT_TRUE(applicationSupportDirectory().isNull());
    EXPECT_TRUE(previewTempFolder().isNull());
    EXPECT_TRUE(exampleDBFilePathWithExtension(QStringLiteral("qdbx")).isNull());
}

} // namespace
