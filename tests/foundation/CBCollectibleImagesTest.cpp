// Cover files of collectibles on the music model in a temporary store and image folder.

#include "CBPickListTestSupport.h"
#include "CBTestImages.h"

#include "model/CBAlbum.h"

#include <sys/stat.h>

namespace {

class CBCollectibleImagesTest : public CBPickListTest
{
protected:
    // File names start with the unique ID, so tests fix it to know the name beforehand: ID 3 and
    // "Blue Train" give 3_f_blue_train.jpg.
    CBAlbum* album(qint64 id, const QString& title)
    {
        auto* a = make<CBAlbum>("Album");
        a->setUniqueID(id);
        a->setTitle(title);
        return a;
    }

    QString inImages(const QString& name) const { return images + QLatin1Char('/') + name; }

    // Points new covers at a user folder.
    QString useUserFolder(const QString& name = QStringLiteral("user covers"))
    {
        // The folder is only named here, not created; storing the first cover has to create it.
        // Both preferences are needed, since the value 2 without a folder still means the package
        // folder.
        const QString folder = dir.filePath(name);
        defaults().setObject(2, QStringLiteral("kPreferencesSaveImageIn"));
        defaults().setObject(folder, QStringLiteral("kPreferencesSaveImageFolder"));
        return folder;
    }

    // Copying the object and copying its covers are two steps. duplicateCovers must follow for the
    // copy to get files of its own, so a test that calls CBItem::duplicate alone would not see the
    // "-copy" names.
    CBAlbum* duplicateOf(CBAlbum* source)
    {
        auto* copy = dynamic_cast<CBAlbum*>(CBItem::duplicate(source, context.get()));
        EXPECT_NE(copy, nullptr);
        if (copy)
            copy->duplicateCovers();
        return copy;
    }
};

// A name is the ID, a letter for the kind, and the title in lower case cut to 25 characters, where
// a run of characters that don't fit becomes one "_". Kinds 3 and 4 share the letter p, and kind 8
// has no letter, which leaves two underscores. In "12_f__t_.jpg" the second underscore stands for
// the accented first letter and the last one for the accented end.
TEST_F(CBCollectibleImagesTest, FileNamesCleanTheTitleAfterCuttingIt)
{
    struct Case
    {
        const char* title;
        int tag;
        const char* expected;
    };
    const Case cases[] = {
        {"The Wall / Live!", 1, "12_f_the_wall_live_.jpg"},
        // Cut to 25 first ("hello, world!!! and then "), then each run becomes one "_".
        {"Hello, World!!! And Then Some More Words", 2, "12_b_hello_world_and_then_.jpg"},
        {"abcdefghijklmnopqrstuvwxyz1234", 1, "12_f_abcdefghijklmnopqrstuvwxy.jpg"},
        {"\xc3\x89t\xc3\xa9", 1, "12_f__t_.jpg"},
        {"Keep_these-Chars", 3, "12_p_keep_these-chars.jpg"},
        {"Poster", 4, "12_p_poster.jpg"},
        {"Backdrop", 6, "12_d_backdrop.jpg"},
        {"Series", 8, "12__series.jpg"},
        {"", 1, "12_f_.jpg"},
    };
    // One album serves all rows, because the name is worked out from the current title at each
    // call.
    auto* a = album(12, QString());
    for (const Case& c : cases) {
        a->setTitle(QString::fromUtf8(c.title));
        EXPECT_EQ(a->generateImageFileName(c.tag), QString::fromLatin1(c.expected)) << c.title;
    }
    // A null title gives the same name as an empty one, and fileNameForFrontCover agrees with kind
    // 1.
    a->setTitle(QString());
    EXPECT_EQ(a->fileNameForFrontCover(), QStringLiteral("12_f_.jpg"));
}

TEST_F(CBCollectibleImagesTest, StoresByBareNameInThePackageAndByFullPathElsewhere)
{
    auto* a = album(3, QStringLiteral("Blue Train"));
    const QString source = writeFile(dir.filePath(QStringLiteral("in/front.png")), "front");

    // The user folder chosen but empty: still the package folder.
    defaults().setObject(2, QStringLiteral("kPreferencesSaveImageIn"));
    // Cleared first, so that the dirty flag checked below can only come from storing the cover.
    a->setDirty(false);
    ASSERT_TRUE(a->loadCoverFromFile(source, 1));
    EXPECT_EQ(a->FrontCover(), QStringLiteral("3_f_blue_train.jpg"));
    // A new cover is an edit: the item is marked for the next sync.
    EXPECT_TRUE(a->getDirty());
    EXPECT_TRUE(a->LastEditDate().isValid());
    EXPECT_EQ(a->frontCoverImageLocation(), inImages(QStringLiteral("3_f_blue_train.jpg")));
    EXPECT_EQ(contents(a->frontCoverImageLocation()), QByteArrayLiteral("front"));

    // Only covers stored from here on go to the user folder. The front cover keeps its bare name
    // and stays in the package folder, as the last check of this test confirms.
    const QString user = useUserFolder();
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("back"), 2));
    EXPECT_EQ(a->BackCover(), user + QStringLiteral("/3_b_blue_train.jpg"));
    EXPECT_EQ(a->backCoverImageLocation(), a->BackCover());
    EXPECT_EQ(contents(a->BackCover()), QByteArrayLiteral("back"));

    // Kinds the album has by attribute, and one it lacks.
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("wide"), 5));
    EXPECT_EQ(a->Backdrop(), user + QStringLiteral("/3_d_blue_train.jpg"));
    EXPECT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("p"), 3));
    EXPECT_FALSE(a->shouldDownloadPreviewArt());

    // Written, not recorded.
    EXPECT_EQ(a->loadImageFromFile(source, QStringLiteral("bxf")), user + QStringLiteral("/3_bxf_blue_train.jpg"));
    EXPECT_TRUE(QFile::exists(user + QStringLiteral("/3_bxf_blue_train.jpg")));

    // Nothing to store: nothing recorded or written.
    EXPECT_FALSE(a->saveDownloadedCover(QByteArray(), 1));
    EXPECT_FALSE(a->loadCoverFromFile(dir.filePath(QStringLiteral("missing.png")), 1));
    // A file that never ends, or one over the size limit, is not read at all.
    EXPECT_FALSE(a->loadCoverFromFile(QStringLiteral("/dev/zero"), 1));
    {
        // One byte over the limit is enough to be refused. The inner block closes the file before
        // the album tries to load it.
        QFile huge(dir.filePath(QStringLiteral("in/huge.png")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(CBImageStorage::kMaxImageFileSize + 1)); // sparse: takes no room
    }
    EXPECT_FALSE(a->loadCoverFromFile(dir.filePath(QStringLiteral("in/huge.png")), 1));
    EXPECT_EQ(a->loadImageFromFile(QString(), QStringLiteral("bxb")), QString());
    EXPECT_FALSE(a->saveCoverData(QByteArray(), images, 1, true));
    // None of the refused stores above touched the cover recorded at the start.
    EXPECT_EQ(a->FrontCover(), QStringLiteral("3_f_blue_train.jpg"));
}

TEST_F(CBCollectibleImagesTest, StoringAgainIsUndoable)
{
    CBUndoManager undo;
    // With event grouping off, each begin and end pair below forms exactly one undo step, so the
    // two stores can be undone one at a time.
    undo.setGroupsByEvent(false);
    context->setUndoManager(&undo);
    auto* a = album(4, QStringLiteral("Kind"));
    ASSERT_TRUE(save());
    const QString path = inImages(QStringLiteral("4_f_kind.jpg"));

    undo.beginUndoGrouping();
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("one"), 1));
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("two"), 1));
    undo.endUndoGrouping();
    // Both stores write to the same path, so the attribute reads the same after each of them. Undo
    // therefore has to bring back the bytes of the file and not just the name.
    EXPECT_EQ(contents(path), QByteArrayLiteral("two"));

    undo.undo();
    EXPECT_EQ(contents(path), QByteArrayLiteral("one"));
    EXPECT_EQ(a->FrontCover(), QStringLiteral("4_f_kind.jpg"));
    // There was no file before the first store, so undoing it removes the file and empties the
    // attribute.
    undo.undo();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(a->FrontCover().isEmpty());
    // The undo manager is a local and is destroyed before the fixture's context, so the context
    // has to let go of it first.
    context->setUndoManager(nullptr);
}

TEST_F(CBCollectibleImagesTest, MovingBetweenPlacesRecordsByThePlacesRule)
{
    auto* a = album(5, QStringLiteral("Moved"));
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("front"), 1));
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("back"), 2));
    ASSERT_TRUE(save());
    const QString user = dir.filePath(QStringLiteral("elsewhere"));
    defaults().setObject(user, QStringLiteral("kPreferencesSaveImageFolder"));

    // The second argument tells whether the target is the package folder. With false the full path
    // is recorded; with true, as in the move back below, just the bare name.
    ASSERT_TRUE(a->moveImagesToDirectory(user, false));
    EXPECT_EQ(a->FrontCover(), user + QStringLiteral("/5_f_moved.jpg"));
    EXPECT_EQ(a->BackCover(), user + QStringLiteral("/5_b_moved.jpg"));
    EXPECT_EQ(contents(a->FrontCover()), QByteArrayLiteral("front"));
    // The old files stay until the change is saved.
    EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("5_f_moved.jpg"))));
    // The save is what removes the old files. Until then the change could still be withdrawn, and
    // the old names would need their files.
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("5_f_moved.jpg"))));
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("5_b_moved.jpg"))));

    ASSERT_TRUE(a->moveImagesToDirectory(images, true));
    EXPECT_EQ(a->FrontCover(), QStringLiteral("5_f_moved.jpg"));
    EXPECT_EQ(contents(a->frontCoverImageLocation()), QByteArrayLiteral("front"));
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(user + QStringLiteral("/5_f_moved.jpg")));
    EXPECT_EQ(contents(inImages(QStringLiteral("5_b_moved.jpg"))), QByteArrayLiteral("back"));
}

TEST_F(CBCollectibleImagesTest, EveryCopyGetsItsOwnFile)
{
    auto* a = album(7, QStringLiteral("x"));
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("front"), 1));
    // Switching folders between the two stores gives the album one cover in each place, so copying
    // is checked for bare names and for full paths.
    const QString user = useUserFolder();
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("back"), 2));
    ASSERT_TRUE(save());

    auto* first = duplicateOf(a);
    auto* second = duplicateOf(a);
    ASSERT_TRUE(first && second);
    // The copy's name is built from the source's file name: 7_f_x.jpg gives 7_f_x-copy.jpg, and as
    // that is taken, the next copy gets 7_f_x-copy-2.jpg. Each copy stays in the folder of its
    // source.
    EXPECT_EQ(first->FrontCover(), QStringLiteral("7_f_x-copy.jpg"));
    EXPECT_EQ(second->FrontCover(), QStringLiteral("7_f_x-copy-2.jpg"));
    EXPECT_EQ(first->BackCover(), user + QStringLiteral("/7_b_x-copy.jpg"));
    EXPECT_EQ(second->BackCover(), user + QStringLiteral("/7_b_x-copy-2.jpg"));
    for (auto* copy : {first, second}) {
        EXPECT_EQ(contents(copy->frontCoverImageLocation()), QByteArrayLiteral("front"));
        EXPECT_EQ(contents(copy->backCoverImageLocation()), QByteArrayLiteral("back"));
    }
    ASSERT_TRUE(save());

    // Deleting the original and one copy leaves the other copy's covers whole.
    context->deleteObject(a);
    context->deleteObject(first);
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("7_f_x.jpg"))));
    EXPECT_FALSE(QFile::exists(user + QStringLiteral("/7_b_x-copy.jpg")));
    EXPECT_EQ(contents(second->frontCoverImageLocation()), QByteArrayLiteral("front"));
    EXPECT_EQ(contents(second->backCoverImageLocation()), QByteArrayLiteral("back"));
}

TEST_F(CBCollectibleImagesTest, CoversGoOnlyAfterTheDeleteIsSavedAndNoOneElseNamesThem)
{
    auto* a = album(8, QStringLiteral("Gone"));
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("front"), 1));
    // Another record naming the same file, and a cover outside both places.
    auto* sharer = album(9, QStringLiteral("Sharer"));
    // The same bare name means the same file in the package folder, so this record alone must keep
    // the file alive once the first album is deleted.
    sharer->setFrontCover(a->FrontCover());
    // This file lies in neither the package folder nor a chosen user folder. The album merely
    // refers to it, and deleting the album must leave it alone.
    const QString outside = writeFile(dir.filePath(QStringLiteral("mine/back.jpg")));
    a->setBackCover(outside);
    ASSERT_TRUE(save());
    const QString front = inImages(QStringLiteral("8_f_gone.jpg"));

    context->deleteObject(a);
    // Rolling back withdraws the delete. The save that follows must find no removal left over from
    // it, or the album would lose its cover.
    context->rollback();
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(front));

    context->deleteObject(a);
    EXPECT_TRUE(QFile::exists(front));
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(front)) << "still named by another album";
    EXPECT_TRUE(QFile::exists(outside));

    // With the last record naming it gone, the file goes at the save, and no removal is left
    // waiting in the context.
    context->deleteObject(sharer);
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(front));
    EXPECT_EQ(CBImageStorage::pendingRemovalCount(context.get()), 0);
}

TEST_F(CBCollectibleImagesTest, AMissingFileIsForgottenOnlyWhereItsFolderCanBeReached)
{
    auto* a = album(10, QStringLiteral("Lost"));
    // An album without any cover name is the simple case: there is something to download and
    // nothing to forget.
    EXPECT_TRUE(a->shouldDownloadFrontCover());

    // A folder that is not there (an unmounted disk): the name stays.
    const QString unmounted = dir.filePath(QStringLiteral("volume/covers/10_b_lost.jpg"));
    // Asking whether to download also cleans up, so the answer is true both times below and the
    // difference lies in BackCover. The name is the same in both checks; creating its folder in
    // between is what lets the missing file count as lost.
    a->setBackCover(unmounted);
    EXPECT_TRUE(a->shouldDownloadBackCover());
    EXPECT_EQ(a->BackCover(), unmounted);

    // Its folder there, the file not: the name goes.
    QDir().mkpath(dir.filePath(QStringLiteral("volume/covers")));
    EXPECT_TRUE(a->shouldDownloadBackCover());
    EXPECT_TRUE(a->BackCover().isEmpty());

    // The package folder: kept while no collection is open, cleared when it is reachable.
    a->setFrontCover(QStringLiteral("10_f_lost.jpg"));
    // An empty provider stands for having no open collection: a bare name then has no folder to be
    // looked up in, so it can't be judged missing.
    CBImageStorage::setInternalImageFolderProvider({});
    EXPECT_TRUE(a->shouldDownloadFrontCover());
    EXPECT_EQ(a->FrontCover(), QStringLiteral("10_f_lost.jpg"));
    // The folder is captured by value, so the provider doesn't depend on the fixture object, which
    // is gone after the test.
    CBImageStorage::setInternalImageFolderProvider([folder = images] { return folder; });
    QDir().mkpath(images);
    EXPECT_TRUE(a->shouldDownloadFrontCover());
    EXPECT_TRUE(a->FrontCover().isEmpty());

    // A file that is there.
    ASSERT_TRUE(a->saveDownloadedCover(QByteArrayLiteral("front"), 1));
    EXPECT_FALSE(a->shouldDownloadFrontCover());
    EXPECT_TRUE(a->shouldDownloadBackdrop());
}

} // namespace

namespace {

TEST_F(CBCollectibleImagesTest, CoversNamedInImportedXMLAreFoundBesideTheFile)
{
    const QString xmlFolder = dir.filePath(QStringLiteral("export"));
    const QByteArray image = testImage();
    const QString front = writeFile(xmlFolder + QStringLiteral("/front.jpg"), image);
    writeFile(xmlFolder + QStringLiteral("/notes.jpg"), "no picture");
    QDir().mkpath(xmlFolder + QStringLiteral("/sub"));
    // Links: one to a picture outside the folder, one to the picture beside it; and a pipe.
    const QString outside = writeFile(dir.filePath(QStringLiteral("private.jpg")), image);
    // The two links differ only in where they lead. The one leading out of the folder is refused;
    // the other is accepted and comes back under the link's own path, not that of its target.
    ASSERT_TRUE(QFile::link(outside, xmlFolder + QStringLiteral("/outside.jpg")));
    ASSERT_TRUE(QFile::link(front, xmlFolder + QStringLiteral("/inside.jpg")));
    // Opening a pipe that nobody writes to would block, so it has to be turned down by its file
    // type before anything tries to read it.
    ASSERT_EQ(mkfifo(QFile::encodeName(xmlFolder + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
    // Only the last part of a name counts, split at either kind of slash and without the part from
    // "?": C:\images\front.jpg?v=2 becomes front.jpg and is looked up in the folder. A last part
    // of ".." or "sub" names a directory, not a file, and gives a null string.
    const struct
    {
        const char* named;
        QString expected;
    } cases[] = {
        {"outside.jpg", QString()},
        {"inside.jpg", xmlFolder + QStringLiteral("/inside.jpg")},
        {"pipe.jpg", QString()},
        {"C:\\images\\front.jpg?v=2", front},
        {"/elsewhere/front.jpg", front},
        {"front.jpg", front},
        {"C:\\images\\back.jpg", QString()},
        {"C:\\images\\..", QString()},
        {"sub", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBCollectible::resolveFilePath(QString::fromLatin1(c.named), xmlFolder), c.expected) << c.named;
    // Without a folder there is nothing to look in.
    EXPECT_EQ(CBCollectible::resolveFilePath(QStringLiteral("front.jpg"), QString()), QString());

    auto* a = album(11, QStringLiteral("Imported"));
    // Uses the first foreign path of the table, so finding the file beside the XML and storing it
    // are checked together.
    ASSERT_TRUE(a->saveImportedCover(QStringLiteral("C:\\images\\front.jpg?v=2"), xmlFolder, 1));
    EXPECT_EQ(contents(a->frontCoverImageLocation()), image);
    EXPECT_FALSE(a->saveImportedCover(QStringLiteral("back.jpg"), xmlFolder, 2));
    // Only images: a file the XML names is not taken on its word.
    EXPECT_FALSE(a->saveImportedCover(QStringLiteral("notes.jpg"), xmlFolder, 2));
    // Without a folder the path is used as it is, also as a "file:" address.
    ASSERT_TRUE(a->saveImportedCover(QStringLiteral("file://") + front + QStringLiteral("?x=1"), QString(), 2));
    EXPECT_EQ(contents(a->backCoverImageLocation()), image);
    // A directory and an endless device are also refused when no folder limits the path.
    EXPECT_FALSE(a->saveImportedCover(xmlFolder, QString(), 2));
    EXPECT_FALSE(a->saveImportedCover(QStringLiteral("/dev/zero"), QString(), 2));
}

} // namespace
