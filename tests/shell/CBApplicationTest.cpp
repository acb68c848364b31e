#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Every suite of this program runs with its data folder and user defaults in a temporary folder.
class ShellEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(root->isValid());
        qputenv("XDG_DATA_HOME", root->filePath(QStringLiteral("data")).toUtf8());
        CBUserDefaults::setStandardFilePath(root->filePath(QStringLiteral("config/preferences.plist")));
    }
    void TearDown() override { root.reset(); }
    std::unique_ptr<QTemporaryDir> root;
};

[[maybe_unused]] ::testing::Environment* const kShellEnvironment
    = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

// Collects the warnings written while it lives.
class WarningLog
{
public:
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handler); lines().clear(); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            lines().append(text);
    }
    QtMessageHandler previous;
};

class CBApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        CBApplication::sharedApplication()->setDelegate(&delegate);
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", savedDataHome);
        QCoreApplication::setApplicationVersion(QString());
    }

    QTemporaryDir data;
    QByteArray savedDataHome;
    CBMusicApplicationDelegate delegate;
};

} // namespace

TEST_F(CBApplicationTest, SupportFolderIsMadeInTheDataLocationUnderTheLongName)
{
    const QString expected = data.filePath(QStringLiteral("Music Archivist"));
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(CBApplication::sharedApplication()->supportFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // Asked again, the existing folder is answered.
    EXPECT_EQ(CBApplication::sharedApplication()->supportFolder(), expected);
    EXPECT_EQ(delegate.fieldNameFilePath(), expected + QStringLiteral("/music_fieldnames.tav"));
}

TEST_F(CBApplicationTest, SupportFolderIsNilWhenItCannotBeMade)
{
    // A file where the folder should be stays as it is.
    const QString inTheWay = data.filePath(QStringLiteral("Music Archivist"));
    QFile file(inTheWay);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    {
        WarningLog log;
        EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("CBApplication.cpp [")));
        EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("]: ERROR: %1 should be a directory").arg(inTheWay)))
            << log.lines().first().toStdString();
    }
    EXPECT_TRUE(QFileInfo(inTheWay).isFile());
    EXPECT_TRUE(delegate.fieldNameFilePath().isNull());

    // A data location under a file cannot be created.
    const QString below = inTheWay + QStringLiteral("/below");
    qputenv("XDG_DATA_HOME", below.toUtf8());
    {
        WarningLog log;
        EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().endsWith(
            QStringLiteral("ERROR: Unable to create directory at %1/Music Archivist").arg(below)))
            << log.lines().first().toStdString();
    }
}

TEST_F(CBApplicationTest, FieldLabelsLiveInTheSupportFolder)
{
    const _CBFieldNameMetadata labels[] = {{"101", "Title", "Title", "dfTitle", "AlbumTitle"}};
    delegate.initFieldNameMetadata(labels, 1);
    delegate.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Album Name"));
    delegate.storeFieldNameMetadata();
    ASSERT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("Music Archivist/music_fieldnames.tav"))));

    CBMusicApplicationDelegate next;
    next.initFieldNameMetadata(labels, 1);
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Album Name"));
}

TEST_F(CBApplicationTest, VersionNumbersComeFromTheVersionText)
{
    struct Case
    {
        const char* version;
        int major, minor, build, svn;
        const char* appVersion;
    };
    const Case cases[] = {
        {"7.1", 7, 1, 0, 0, "7.1.0"},
        {"5.2.10.3", 5, 2, 10, 3, "5.2.10"},
        {"6.x.2", 6, 0, 2, 0, "6.0.2"},
    };
    CBApplication* application = CBApplication::sharedApplication();
    for (const Case& c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(application->majorNumber(), c.major) << c.version;
        EXPECT_EQ(application->minorNumber(), c.minor) << c.version;
        EXPECT_EQ(application->buildNumber(), c.build) << c.version;
        EXPECT_EQ(application->svnNumber(), c.svn) << c.version;
        EXPECT_EQ(application->appVersion(), QString::fromLatin1(c.appVersion)) << c.version;
    }
}

TEST_F(CBApplicationTest, DocumentsAndTemporaryFiles)
{
    CBApplication* application = CBApplication::sharedApplication();
    EXPECT_EQ(application->mainWindowDocument(), nullptr);
    const QString first = application->temporaryFile();
    const QString second = application->temporaryFile();
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(CBApplicationTest, ADelegateLeavesTheApplicationWhenDestroyed)
{
    {
        CBMusicApplicationDelegate temporary;
        CBApplication::sharedApplication()->setDelegate(&temporary);
    }
    EXPECT_EQ(CBApplication::sharedApplication()->delegate(), nullptr);
    EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
}
