// The missing-file scan's existence check: the same answer as QFileInfo::exists for every shape of
// stored path, with the folder of the last path held open between checks.

#include "filelinks/CBFileExistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void makeFileAt(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(CBFileExistenceTest, AnswersAsQFileInfoForEveryShapeOfPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    makeFileAt(root + QStringLiteral("/Music/A/one.flac"));
    makeFileAt(root + QStringLiteral("/Music/A/two.flac"));
    makeFileAt(root + QStringLiteral("/Music/B/three.flac"));
    makeFileAt(root + QStringLiteral("/plain.txt"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/Music/A"), root + QStringLiteral("/Linked")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/Music/A/one.flac"), root + QStringLiteral("/Music/B/to-one.flac")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere.flac"), root + QStringLiteral("/Music/B/broken.flac")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));

    // In an order that keeps a folder, changes it, comes back, and passes through missing ones.
    const QStringList paths{
        root + QStringLiteral("/Music/A/one.flac"),
        root + QStringLiteral("/Music/A/missing.flac"),
        root + QStringLiteral("/Music/A/two.flac"),
        root + QStringLiteral("/Music/A/"),
        root + QStringLiteral("/Music/A/one.flac/"),
        root + QStringLiteral("/Music/A/."),
        root + QStringLiteral("/Music/A/.."),
        root + QStringLiteral("/Music/B/three.flac"),
        root + QStringLiteral("/Music/B/to-one.flac"),
        root + QStringLiteral("/Music/B/broken.flac"),
        root + QStringLiteral("/Music/Gone/one.flac"),
        root + QStringLiteral("/Music/Gone/two.flac"),
        root + QStringLiteral("/Music/A/one.flac"),
        root + QStringLiteral("/plain.txt/one.flac"),
        root + QStringLiteral("/Linked/two.flac"),
        root + QStringLiteral("/Linked/../plain.txt"),
        root + QStringLiteral("/Music/B/../A/one.flac"),
        root + QStringLiteral("//Music///A//one.flac"),
        QStringLiteral("plain.txt"),
        QStringLiteral("Music/A/one.flac"),
        QStringLiteral("Music/A/none.flac"),
        QStringLiteral("/"),
        QStringLiteral("/no-such-file-in-the-root"),
        QStringLiteral("/tmp"),
        QString(),
        root + QStringLiteral("/Music/A/one.flac") + QChar(0) + QStringLiteral("x"),
        root + QLatin1Char('/') + QString(5000, QLatin1Char('a')) + QStringLiteral("/one.flac"),
        root + QStringLiteral("/Music/A/") + QString(300, QLatin1Char('n')),
    };
    CBFileExistence check;
    for (int round = 0; round < 2; ++round)
        for (const QString& path : paths)
            EXPECT_EQ(check.exists(path), QFileInfo::exists(path)) << path.left(200).toStdString() << " round " << round;
    QDir::setCurrent(previous);
}

// A held folder still sees its names come and go; after forget() a folder moved away or made anew
// is walked to again.
TEST(CBFileExistenceTest, AHeldFolderSeesChangesAndForgetLetsGoOfIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Covers");
    makeFileAt(folder + QStringLiteral("/front.jpg"));
    CBFileExistence check;
    EXPECT_TRUE(check.exists(folder + QStringLiteral("/front.jpg")));
    EXPECT_FALSE(check.exists(folder + QStringLiteral("/back.jpg")));
    makeFileAt(folder + QStringLiteral("/back.jpg"));
    EXPECT_TRUE(check.exists(folder + QStringLiteral("/back.jpg")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/front.jpg")));
    EXPECT_FALSE(check.exists(folder + QStringLiteral("/front.jpg")));

    check.forget();
    ASSERT_TRUE(QDir().rename(folder, dir.path() + QStringLiteral("/Moved")));
    EXPECT_FALSE(check.exists(folder + QStringLiteral("/back.jpg")));
    makeFileAt(folder + QStringLiteral("/front.jpg"));
    // The folder was missing when last asked; made since, it is found after forget().
    check.forget();
    EXPECT_TRUE(check.exists(folder + QStringLiteral("/front.jpg")));
    EXPECT_TRUE(check.exists(dir.path() + QStringLiteral("/Moved/back.jpg")));
}

} // namespace
