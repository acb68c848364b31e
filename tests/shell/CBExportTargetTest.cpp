// Where the export windows propose to write: a folder that exists on a fresh home, the user's
// last choice while its folder is there, and what a typed path means.

#include "CBFreshHome.h"

#include "shell/CBExportTarget.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(CBExportTargetTest, TheProposedFolderExists)
{
    // Created before anything asks for a folder, because the expected paths below are built from
    // this home.
    CBFreshHome home;
    ASSERT_TRUE(home.isValid());
    // A fresh home: no Desktop, no Documents. The documents folder is made.
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // The call itself makes the folder, so it has to run before the check that Documents is a
    // directory.
    EXPECT_EQ(CBExportTarget::proposedFolder(), documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
    // Only the proposed folder may be made. This also shows that the later change of answer comes
    // from the mkdir below.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Desktop"))));
    // With a Desktop, the Desktop.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    // Documents still exists here, so this proves that the Desktop wins when both are there.
    EXPECT_EQ(CBExportTarget::proposedFolder(), home.filePath(QStringLiteral("Desktop")));
}

TEST(CBExportTargetTest, TheLastChoiceIsKeptWhileItsFolderIsThere)
{
    CBFreshHome home;
    ASSERT_TRUE(home.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString music = home.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    // Music is made but Desktop is not, so every fallback in the table ends in Documents. A
    // remembered file whose folder went keeps its name: Gone/mine.xml becomes Documents/mine.xml.
    const struct
    {
        const char* what;
        QString remembered;
        QString file;
        QString folder;
    } cases[] = {
        {"nothing remembered", QString(), documents + QStringLiteral("/export.xml"), documents},
        {"a file in a folder that is there", music + QStringLiteral("/mine.xml"), music + QStringLiteral("/mine.xml"), documents},
        {"a folder that is there", music, music, music},
        {"a file whose folder went", home.filePath(QStringLiteral("Gone/mine.xml")), documents + QStringLiteral("/mine.xml"), documents},
        // Taken as a file name in a folder that is there: kept as a file, not as a folder.
        {"a folder that went", home.filePath(QStringLiteral("Gone")), home.filePath(QStringLiteral("Gone")), documents},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CBExportTarget::proposedFile(c.remembered, QStringLiteral("export.xml")), c.file);
        EXPECT_EQ(CBExportTarget::proposedFolderFor(c.remembered), c.folder);
    }
    // The file was never written. Its parent folder being there is enough, and a path that is
    // itself a folder is returned unchanged.
    EXPECT_EQ(CBExportTarget::panelFolder(music + QStringLiteral("/mine.xml")), music);
    EXPECT_EQ(CBExportTarget::panelFolder(music), music);
    EXPECT_EQ(CBExportTarget::panelFolder(home.filePath(QStringLiteral("Gone/mine.xml"))), documents);
}

TEST(CBExportTargetTest, TypedPaths)
{
    CBFreshHome home;
    ASSERT_TRUE(home.isValid());
    // Relative input is resolved against this folder, so "../albums.xml" climbs from Music to the
    // home. The test never creates Music.
    const QString base = home.filePath(QStringLiteral("Music"));
    const struct
    {
        const char* typed;
        QString path;
    } cases[] = {
        {"/tmp/albums.xml", QStringLiteral("/tmp/albums.xml")},
        {"  /tmp/a b.xml  ", QStringLiteral("/tmp/a b.xml")},
        {"~/albums.xml", home.filePath(QStringLiteral("albums.xml"))},
        {"~", home.path()},
        {"albums.xml", base + QStringLiteral("/albums.xml")},
        {"../albums.xml", home.filePath(QStringLiteral("albums.xml"))},
        {"/tmp//x/../albums.xml", QStringLiteral("/tmp/albums.xml")},
        {"~user/albums.xml", base + QStringLiteral("/~user/albums.xml")},
        {"   ", QString()},
    };
    // Outer blanks are trimmed but inner ones stay, and only a bare "~" or "~/" means the home;
    // "~user" is an ordinary name under the base. Blank input gives an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(CBExportTarget::typedPath(QString::fromUtf8(c.typed), base), c.path) << c.typed;
    // The count picks the noun, singular for 1 and plural for 3. The last argument goes in as
    // given, be it a path or a name.
    EXPECT_EQ(CBExportTarget::exportedText(1, QStringLiteral("album"), QStringLiteral("albums"), QStringLiteral("/x.xml")),
              QStringLiteral("Exported 1 album to /x.xml"));
    EXPECT_EQ(CBExportTarget::exportedText(3, QStringLiteral("album"), QStringLiteral("albums"), QStringLiteral("Ann")),
              QStringLiteral("Exported 3 albums to Ann"));
}

} // namespace
