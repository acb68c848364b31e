// The file link on its own: the match score, writing a relinked path, and copying a file into
// another folder without ever losing the source or pointing a record at an unrelated file.

#include "CBFileLinksFixture.h"
#include "CBSmallFileSystem.h"

namespace {

// Adds a builder for links to the shared fixture, which supplies the albums, files and stored
// paths used below.
class CBFileLinkTest : public CBFileLinksFixture
{
public:
    // Builds a link as if path were the stored one, splitting it into file name and folder:
    // ".../Source0/cover.jpg" gives "cover.jpg" and ".../Source0". The split only handles the
    // text, so the file need not exist.
    std::unique_ptr<CBFileLink> linkFor(CBObject* item, const QString& key, const char* setter, const QString& path)
    {
        auto link = std::make_unique<CBFileLink>();
        link->setItem(dynamic_cast<CBItem*>(item));
        link->setKeyPath(key);
        link->setSetSelector(QLatin1String(setter));
        link->setCurrentFileName(QFileInfo(path).fileName());
        link->setCurrentFolder(QFileInfo(path).path());
        return link;
    }
};

TEST_F(CBFileLinkTest, MatchScoresFromTheFileNameUpward)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* candidate;
        qint64 score;
    } cases[] = {
        {"/Users/u/Music/A", "b.mp3", "/Volumes/x/Music/A/b.MP3", 4},
        {"/c/b", "x.jpg", "/a/b/x.jpg", 3},
        {"/x/y", "x.jpg", "/x/y/x.jpg", 4},
        {"/p/q", "x.jpg", "/r/s/x.jpg", 2},
        {"/p/q", "x.jpg", "/p/q/y.jpg", 0},
        {"/same/folder", "x.jpg", "/same/folder/other.jpg", 0},
        {"/p/q", "x.jpg", "x.jpg", 1},
        {"/", "x.jpg", "/x.jpg", 2},
    };
    for (const Case& c : cases) {
        CBFileLink link;
        link.setCurrentFolder(QLatin1String(c.folder));
        link.setCurrentFileName(QLatin1String(c.name));
        EXPECT_EQ(link.match(QLatin1String(c.candidate)), c.score) << c.candidate;
    }
}

TEST_F(CBFileLinkTest, TitleAndTypeComeFromTheRegistry)
{
    CBAlbum* owner = album(QStringLiteral("Blue Train"));
    CBFileLink link;
    EXPECT_EQ(link.itemTitle(), QString());
    EXPECT_EQ(link.typeString(), QString());
    link.setItem(owner);
    link.setKeyPath(QStringLiteral("albumBack"));
    EXPECT_EQ(link.itemTitle(), QStringLiteral("Blue Train"));
    EXPECT_EQ(link.typeString(), QStringLiteral("Back Cover"));
    // Title and type both depend on the key path being known: with this one the title is empty
    // too, although the item is still set.
    link.setKeyPath(QStringLiteral("noSuchRow"));
    EXPECT_EQ(link.itemTitle(), QString());
    EXPECT_EQ(link.typeString(), QString());
    EXPECT_EQ(link.valueForKey(QStringLiteral("newFolder")).toString(), QString());
}

// A refused update returns false and leaves the stored path as it was. The accepted row joins
// "/new//place/./" and "front.jpg" and drops the double slash and the dot, giving
// "/new/place/front.jpg".
TEST_F(CBFileLinkTest, UpdatePathWritesACleanFullPathOnly)
{
    CBAlbum* owner = album(QStringLiteral("Kind of Blue"));
    store(owner, "FrontCover", QStringLiteral("/old/place/front.jpg"));
    struct Case
    {
        const char* name;
        QString newFolder;
        bool written;
        QString expected;
    } cases[] = {
        {"front.jpg", QString(), false, QStringLiteral("/old/place/front.jpg")},
        {"front.jpg", QStringLiteral("relative/folder"), false, QStringLiteral("/old/place/front.jpg")},
        {"..", QStringLiteral("/new"), false, QStringLiteral("/old/place/front.jpg")},
        {".", QStringLiteral("/new"), false, QStringLiteral("/old/place/front.jpg")},
        {"", QStringLiteral("/new"), false, QStringLiteral("/old/place/front.jpg")},
        {"front.jpg", QStringLiteral("/new//place/./"), true, QStringLiteral("/new/place/front.jpg")},
    };
    for (const Case& c : cases) {
        // Put back for each row, so that a path written by one row cannot pass for the result of
        // the next.
        store(owner, "FrontCover", QStringLiteral("/old/place/front.jpg"));
        CBFileLink link;
        link.setItem(owner);
        link.setSetSelector(QStringLiteral("setFrontCover:"));
        link.setCurrentFolder(QStringLiteral("/old/place"));
        link.setCurrentFileName(QLatin1String(c.name));
        link.setTheNewFolder(c.newFolder);
        EXPECT_EQ(link.updatePath(), c.written) << c.name << " " << c.newFolder.toStdString();
        EXPECT_EQ(stored(owner, "FrontCover"), c.expected) << c.name;
    }
    // The file name and the new folder are acceptable here; what stands in the way is a setter the
    // item does not have.
    CBFileLink noSetter;
    noSetter.setItem(owner);
    noSetter.setSetSelector(QStringLiteral("setNoSuchThing:"));
    noSetter.setCurrentFileName(QStringLiteral("front.jpg"));
    noSetter.setTheNewFolder(QStringLiteral("/new"));
    EXPECT_FALSE(noSetter.updatePath());
}

// The target name depends on what is already there. In the fifth row Dest4/sub/cover.jpg holds
// other bytes, so the copy becomes "cover 2.jpg", the record names that file and the source is
// deleted. In the fourth row the bytes are equal, so the existing file serves as the copy.
TEST_F(CBFileLinkTest, MoveCopiesVerifiesAndStoresTheNewPath)
{
    struct Case
    {
        const char* what;
        bool intoImages;
        QByteArray existingTarget; // empty: no file at the target
        bool deleteOriginal;
        const char* expectedName;   // file the record must name
        bool sourceRemains;
    } cases[] = {
        {"plain copy outside", false, {}, false, "cover.jpg", true},
        {"plain move outside", false, {}, true, "cover.jpg", false},
        {"into Images stores the bare name", true, {}, true, "cover.jpg", false},
        {"identical target is taken", false, "cover bytes", true, "cover.jpg", false},
        {"different target is kept", false, "someone else", true, "cover 2.jpg", false},
        {"different target kept, no delete", true, "someone else", false, "cover 2.jpg", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString sourceFolder = folder.filePath(QStringLiteral("Source%1").arg(round));
        // Dest folders are new for each row and, unless a target is put there first, do not exist
        // yet, so moveFileTo has to create them.
        const QString destination = c.intoImages ? images : folder.filePath(QStringLiteral("Dest%1/sub").arg(round));
        ++round;
        // Images is shared by the rows, so files left by an earlier one could change the name
        // chosen in a later one. The folder itself is removed too and has to be made again.
        QDir(images).removeRecursively();
        const QString source = makeFile(sourceFolder + QStringLiteral("/cover.jpg"), "cover bytes");
        if (!c.existingTarget.isEmpty())
            makeFile(destination + QStringLiteral("/cover.jpg"), c.existingTarget);
        CBAlbum* owner = album(QStringLiteral("Moved"));
        store(owner, "FrontCover", source);
        auto link = linkFor(owner, QStringLiteral("albumFront"), "setFrontCover:", source);

        ASSERT_TRUE(link->moveFileTo(destination, c.deleteOriginal));
        const QString expectedPath = destination + QLatin1Char('/') + QLatin1String(c.expectedName);
        EXPECT_EQ(stored(owner, "FrontCover"), c.intoImages ? QString::fromLatin1(c.expectedName) : expectedPath);
        // Compared with a newly written reference, as the source may be gone by now.
        EXPECT_TRUE(CBFileLink::filesHaveSameContent(expectedPath, makeFile(folder.filePath(QStringLiteral("ref")), "cover bytes")));
        EXPECT_EQ(QFileInfo::exists(source), c.sourceRemains);
        // The file that was there first must keep its bytes, both when it is taken as the copy and
        // when the copy gets another name.
        if (!c.existingTarget.isEmpty()) {
            QFile kept(destination + QStringLiteral("/cover.jpg"));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.existingTarget);
        }
    }
}

TEST_F(CBFileLinkTest, MoveRefusesWhatWouldLoseOrMisplaceAFile)
{
    const QString source = makeFile(outside + QStringLiteral("/Art/cover.jpg"));
    CBAlbum* owner = album(QStringLiteral("Stays"));
    store(owner, "FrontCover", source);
    struct Case
    {
        const char* what;
        QString fileName;
        QString destination;
        const char* setter;
    } cases[] = {
        {"same folder apart from case", QStringLiteral("cover.jpg"), outside + QStringLiteral("/ART"), "setFrontCover:"},
        {"same folder", QStringLiteral("cover.jpg"), outside + QStringLiteral("/Art"), "setFrontCover:"},
        {"empty destination", QStringLiteral("cover.jpg"), QString(), "setFrontCover:"},
        {"relative destination", QStringLiteral("cover.jpg"), QStringLiteral("rel/dir"), "setFrontCover:"},
        {"dot name", QStringLiteral("."), folder.filePath(QStringLiteral("Elsewhere")), "setFrontCover:"},
        {"dot-dot name", QStringLiteral(".."), folder.filePath(QStringLiteral("Elsewhere")), "setFrontCover:"},
        {"no setter", QStringLiteral("cover.jpg"), folder.filePath(QStringLiteral("Elsewhere")), "setNothing:"},
        {"missing source", QStringLiteral("gone.jpg"), folder.filePath(QStringLiteral("Elsewhere")), "setFrontCover:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBFileLink link;
        link.setItem(owner);
        link.setSetSelector(QLatin1String(c.setter));
        link.setCurrentFolder(outside + QStringLiteral("/Art"));
        link.setCurrentFileName(c.fileName);
        // Every row asks for the original to be deleted, so a move wrongly accepted would show as
        // a lost source as well as a changed record.
        EXPECT_FALSE(link.moveFileTo(c.destination, true));
        EXPECT_EQ(stored(owner, "FrontCover"), source);
        EXPECT_TRUE(QFileInfo::exists(source));
        // Refusal has to come before a destination folder is made. This check needs a file system
        // that tells case apart, since elsewhere ART would be Art itself.
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/ART")));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Elsewhere/cover.jpg"))));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Elsewhere"))));
    }
}

// A copy that runs out of space leaves no partial target, keeps the source and the record.
TEST_F(CBFileLinkTest, FullDiskKeepsSourceAndRecord)
{
    // 256 KiB is four times the 64k allowed below, so the copy cannot fit.
    const QString source = makeFile(outside + QStringLiteral("/big.jpg"), QByteArray(256 * 1024, 'x'));
    CBAlbum* owner = album(QStringLiteral("Big"));
    store(owner, "FrontCover", source);
    auto link = linkFor(owner, QStringLiteral("albumFront"), "setFrontCover:", source);
    const QString small = folder.filePath(QStringLiteral("Small"));
    ASSERT_TRUE(QDir().mkpath(small));
    // The checks return a message instead of using EXPECT, and the first failure ends the body; an
    // empty string means that all four held.
    const CBSmallFileSystem::Run run = CBSmallFileSystem::run(small, "size=64k", [&]() -> QString {
        if (link->moveFileTo(small + QStringLiteral("/Covers"), true))
            return QStringLiteral("move reported success on a full disk");
        if (!QFileInfo::exists(source))
            return QStringLiteral("source removed");
        if (QFileInfo::exists(small + QStringLiteral("/Covers/big.jpg")))
            return QStringLiteral("partial copy left behind");
        if (stored(owner, "FrontCover") != source)
            return QStringLiteral("record changed");
        return {};
    });
    // Tested first, because the message then holds the reason for skipping and would count as a
    // failure in the check below.
    if (run.skipped)
        GTEST_SKIP() << run.message.toStdString();
    EXPECT_TRUE(run.message.isEmpty()) << run.message.toStdString();
}

} // namespace
