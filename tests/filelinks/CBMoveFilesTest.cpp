// The "Move Images" window over a real collection in a temporary folder: which images it collects
// for each setting, where they go and what the records store afterwards, a file two records
// share, a target already there, originals kept until the save, and a disk that fills half-way.

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBSmallFileSystem.h"
#include "CBTestEventLoop.h"
#include "filelinks/CBFileLink.h"
#include "filelinks/CBMoveFilesController.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSetterSelector.h"
#include "platform/CBWholeFile.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace {

// Throws when it meets a box-set cover of the row `failingKey`.
class CBMoveFilesFailingOnBoxSets : public CBMoveFilesController
{
public:
    // The key is moved into the member that the override compares on each call, so it must be set
    // before the window collects its files.
    explicit CBMoveFilesFailingOnBoxSets(QString key) : failingKey(std::move(key)) {}
    QString failingKey;
    // Throws before the base class has decided anything, so the exception breaks off the
    // collecting itself; other keys get the base class's normal answer.
    bool shouldMoveFile(CBItem* owner, const QString& key, const QString& valueKey, const QString& setSelector) override
    {
        if (key == failingKey)
            throw CBException(QStringLiteral("Test"), QStringLiteral("a broken box set"));
        return CBMoveFilesController::shouldMoveFile(owner, key, valueKey, setSelector);
    }
};

// Fixture with one collection, its "Images" folder and an external folder beside it. A test sets
// the storage place, makes records and files, then calls runMove, or openWindow when it has to
// look at the run half-way.
class CBMoveFilesTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        // An ASSERT in a called function returns only from that function; this wrapper also stops
        // SetUp when the session failed to begin.
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBReopenEmptyCollectionAs<CBMusicDocument>(folder.filePath(QStringLiteral("Move.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        // Cleaned so that paths built from it by inImages compare equal, as plain strings, to the
        // stored values.
        images = QDir::cleanPath(document->internalCoverDirectory());
        external = folder.filePath(QStringLiteral("External Images"));
        ASSERT_TRUE(QDir().mkpath(images));
        ASSERT_TRUE(QDir().mkpath(external));
        // The default for the tests is 0, which moves images into "Images"; tests of the other
        // direction change it before the window opens.
        setSetting(0, external);
    }

    // The order matters: the hold goes first because it may refer to locals of a test body that
    // has ended, and the window goes before the document because it was given only a raw pointer
    // to it.
    void TearDown() override
    {
        CBMoveFilesController::setHoldForTesting({});
        mover.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    // `saveImageIn` picks the direction: 0 moves into "Images", 2 and 3 move out to
    // `folderSetting`. The folder is written in both directions, though only the external one
    // needs it as a target.
    void setSetting(int saveImageIn, const QString& folderSetting)
    {
        defaults().setObject(saveImageIn, kPreferencesSaveImageIn);
        defaults().setObject(folderSetting, kPreferencesSaveImageFolder);
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // Albums take their title under "Title", the other entities used here under "DisplayName"; an
    // empty title sets neither. An entity that is no CBItem records a failure and answers null.
    CBItem* make(const char* entity, const QString& title)
    {
        auto* item = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QLatin1String(entity), context()));
        EXPECT_TRUE(item);
        if (item && !title.isEmpty())
            item->setValueForKey(title, QString(entity) == QLatin1String("Album") ? QStringLiteral("Title") : QStringLiteral("DisplayName"));
        return item;
    }

    // Goes through the setter's selector name, such as "setFrontCover:", and not through a key. A
    // failed ASSERT here leaves only this helper; the test itself runs on with the failure
    // recorded.
    static void set(CBItem* item, const char* setter, const QString& value)
    {
        ASSERT_TRUE(CBSendSetter(item, QLatin1String(setter), value)) << setter;
    }

    // Answers the value as the record holds it, without resolving it, so a test can tell a bare
    // name in "Images" from a full path.
    static QString stored(CBItem* item, const char* key) { return item->valueForKey(QLatin1String(key)).toString(); }

    // A file of `bytes` (its own name when empty) at `path`; answers the path.
    static QString file(const QString& path, QByteArray bytes = {})
    {
        // The full path serves as content, so files with the same name in two folders differ
        // unless a test passes equal bytes on purpose.
        if (bytes.isEmpty())
            bytes = path.toUtf8();
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(CBWholeFile::write(path, bytes));
        return path;
    }
    // The marker text keeps a missing file from comparing equal to an empty one.
    static QByteArray bytesOf(const QString& path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
    }
    QString inImages(const QString& name) const { return images + QLatin1Char('/') + name; }
    QString inExternal(const QString& name) const { return external + QLatin1Char('/') + name; }

    // Without a key the window is created by its class name, as a CBWindowController, and the cast
    // yields null if it is of another type, which the assertion below catches. With a key it is
    // the throwing subclass.
    void openWindow(const QString& failingKey = {})
    {
        if (!failingKey.isEmpty())
            mover = std::make_unique<CBMoveFilesFailingOnBoxSets>(failingKey);
        else
            mover.reset(dynamic_cast<CBMoveFilesController*>(
                CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMoveFilesController")).release()));
        ASSERT_TRUE(mover);
        // The document is set before the window loads, the same order in all tests since they all
        // open it here.
        mover->setRootDocument(document.get());
        mover->loadWindow();
        mover->window()->show();
    }

    // Runs the whole move as the start button does, through the closing alert; answers its text.
    QString runMove(bool deleteOriginal = true)
    {
        // A window that is already open is kept, which lets a test install the failing subclass
        // first and still use this helper.
        if (!mover)
            openWindow();
        mover->setDeleteOriginalFile(deleteOriginal);
        settle();
        CBMoveFilesController* running = mover.get();
        // Both answers are queued before startMove, since the progress sheet and then the closing
        // alert ask for them during the run. The sheet's answer pumps events until the move is
        // finished, so the sheet cannot close early and cut the run short.
        runner().answerWindow([running](QWidget*) {
            processEventsUntil([running] { return running->isFinished(); });
            return CBModalResponseCancelled;
        });
        runner().answerAlert(CBAlertFirstButtonReturn);
        mover->startMove();
        // The move advances through the event loop, so startMove returning does not mean that it
        // is done. Pending sheets are delivered only after this wait, and the window hides after
        // them.
        processEventsUntil([running] { return running->isFinished(); });
        runner().deliverPendingSheets();
        processEventsUntil([running] { return !running->window()->isVisible(); });
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert && wait.title == QLatin1String("Images Moved"))
                return wait.text;
        // A readable text instead of an empty one, so a comparison in the test fails with the
        // cause in its output.
        return QStringLiteral("no closing alert");
    }

    // The records saved and the main list told of them, as before any use of the window.
    void settle()
    {
        // Saving first means that the run starts with no pending edits from the test's own setup.
        ASSERT_TRUE(context()->save());
        // Gives queued change notifications a chance to run before the move reads the records.
        QCoreApplication::processEvents();
    }

    // One "keyPath:fileName" entry per link, in the order collected. Links are per record and not
    // per file, so a file with two owners gives two entries.
    QStringList collectedKeys() const
    {
        QStringList keys;
        for (CBFileLink* link : mover->filesToMove())
            keys.append(link->keyPath() + QLatin1Char(':') + link->currentFileName());
        return keys;
    }

    // Declared before the window, so that even without TearDown the document would be destroyed
    // after it.
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBMoveFilesController> mover;
    QString images;
    QString external;
};

// Both directions, with and without removing the original.
TEST_F(CBMoveFilesTest, MovesEachImageToThePlaceTheSettingNames)
{
    struct Case
    {
        const char* name;
        int setting;
        bool stoppedInImages; // where the file is before the move
        bool deleteOriginal;
    };
    // Setting 3 is there to show that the external choice is not tied to the exact value 2.
    const Case cases[] = {
        {"to Images, original removed", 0, false, true},
        {"to Images, original kept", 0, false, false},
        {"to the external folder, original removed", 2, true, true},
        {"to the external folder, original kept", 2, true, false},
        {"setting above 2 is external", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(c.setting, external);
        // The pointer difference is the index of the case, so the third case uses "front 2.jpg"
        // and files kept by earlier cases have other names.
        const QString name = QStringLiteral("front %1.jpg").arg(&c - cases);
        // The file starts in the place opposite to the setting's target; the record then gets the
        // bare name if that is "Images", or else the full path.
        const QString source = c.stoppedInImages ? file(inImages(name)) : file(inExternal(name));
        CBItem* album = make("Album", QString::fromLatin1(c.name));
        set(album, "setFrontCover:", c.stoppedInImages ? name : source);

        EXPECT_EQ(runMove(c.deleteOriginal), QStringLiteral("1 image moved successfully."));
        const QString target = c.stoppedInImages ? inExternal(name) : inImages(name);
        // The form of the stored value flips with the place: "front 0.jpg" goes from a full
        // external path to the bare name, "front 2.jpg" from the bare name to a full external
        // path.
        EXPECT_EQ(stored(album, "FrontCover"), c.stoppedInImages ? target : name);
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_EQ(QFile::exists(source), !c.deleteOriginal);
        // runMove opens a window only when there is none, so dropping this one gives the next case
        // a fresh window under its own setting.
        mover.reset();
    }
}

TEST_F(CBMoveFilesTest, CollectsOnlyImagesInTheWrongPlace)
{
    // Setting internal: full paths outside "Images" go, bare names and full paths into "Images" stay.
    CBItem* album = make("Album", QStringLiteral("Kinds"));
    set(album, "setFrontCover:", file(inExternal(QStringLiteral("front.jpg"))));
    set(album, "setBackCover:", QStringLiteral("back.jpg"));
    // A bare name is looked up in "Images", so the file is created there to make this a present
    // image in its right place, not a missing one.
    file(inImages(QStringLiteral("back.jpg")));
    set(album, "setBackdrop:", file(inImages(QStringLiteral("backdrop.jpg"))));
    // Its path lies outside "Images" but no file is there, so it must appear neither in the count
    // nor in the collected list.
    CBItem* missing = make("Album", QStringLiteral("Missing"));
    set(missing, "setFrontCover:", inExternal(QStringLiteral("gone.jpg")));
    // Never collected: audio, lyrics and local links.
    set(album, "setMusicFile:", file(inExternal(QStringLiteral("song.mp3"))));
    set(album, "setLyricsFile:", file(inExternal(QStringLiteral("song.txt"))));
    CBItem* link = make("LocalLink", QString());
    set(link, "setURL:", file(inExternal(QStringLiteral("notes.pdf"))));
    // A box-set cover and a pick-list value's image.
    CBItem* box = make("Boxset", QStringLiteral("The Box"));
    set(box, "setFrontCover:", file(inExternal(QStringLiteral("box.jpg"))));
    CBItem* genre = make("Genre", QStringLiteral("Jazz"));
    set(genre, "setImage:", file(inExternal(QStringLiteral("jazz.png"))));

    // The three are the album front, the box front and the genre image; the back cover, the
    // backdrop, the missing file, the audio, the lyrics and the link are left out.
    EXPECT_EQ(runMove(), QStringLiteral("3 images moved successfully."));
    QStringList keys = collectedKeys();
    // Sorted because the test is about which images are collected, not in which order.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("albumFront:front.jpg"), QStringLiteral("boxsetFront:box.jpg"),
                                 QStringLiteral("lookupItemImage:jazz.png")}));
    EXPECT_EQ(stored(album, "FrontCover"), QStringLiteral("front.jpg"));
    EXPECT_EQ(stored(box, "FrontCover"), QStringLiteral("box.jpg"));
    EXPECT_EQ(stored(genre, "Image"), QStringLiteral("jazz.png"));
    // A full path into "Images" is not shortened to a bare name either: an image that is not
    // collected keeps its value exactly.
    EXPECT_EQ(stored(album, "Backdrop"), inImages(QStringLiteral("backdrop.jpg")));
    EXPECT_EQ(stored(album, "MusicFile"), inExternal(QStringLiteral("song.mp3")));
    EXPECT_TRUE(QFile::exists(inExternal(QStringLiteral("song.mp3"))));
    EXPECT_EQ(stored(link, "URL"), inExternal(QStringLiteral("notes.pdf")));
}

TEST_F(CBMoveFilesTest, NothingToMoveSaysZeroImages)
{
    CBItem* album = make("Album", QStringLiteral("Home"));
    set(album, "setFrontCover:", QStringLiteral("front.jpg"));
    file(inImages(QStringLiteral("front.jpg")));
    // The closing alert comes even when there is nothing to do, and zero takes the plural form.
    EXPECT_EQ(runMove(), QStringLiteral("0 images moved successfully."));
    EXPECT_TRUE(mover->filesToMove().isEmpty());
    EXPECT_EQ(stored(album, "FrontCover"), QStringLiteral("front.jpg"));
}

// The external setting without a folder fails every file; nothing is lost.
TEST_F(CBMoveFilesTest, NoExternalFolderMovesNothing)
{
    // The two values are no folder at all and a relative path; neither may be used as a target.
    for (const QString& folderSetting : {QString(), QStringLiteral("relative/images")}) {
        SCOPED_TRACE(folderSetting.toStdString());
        setSetting(2, folderSetting);
        CBItem* album = make("Album", QStringLiteral("Stay"));
        set(album, "setFrontCover:", QStringLiteral("stay.jpg"));
        file(inImages(QStringLiteral("stay.jpg")));
        EXPECT_EQ(runMove(), QStringLiteral("0 images moved successfully."));
        EXPECT_EQ(stored(album, "FrontCover"), QStringLiteral("stay.jpg"));
        // The original must survive although runMove asks for originals to be removed: a file that
        // was not copied is not deleted.
        EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("stay.jpg"))));
        mover.reset();
    }
}

// A different file already under the name keeps its bytes; the image goes under a free name. The
// same bytes are taken as they are.
TEST_F(CBMoveFilesTest, TargetAlreadyThere)
{
    // No record names these two files; they only occupy the names that the moving images would
    // take.
    file(inImages(QStringLiteral("cover.jpg")), "someone else's picture");
    file(inImages(QStringLiteral("same.jpg")), "same bytes");
    CBItem* first = make("Album", QStringLiteral("Differs"));
    const QString differs = file(folder.filePath(QStringLiteral("Elsewhere/cover.jpg")), "my picture");
    set(first, "setFrontCover:", differs);
    CBItem* second = make("Album", QStringLiteral("Identical"));
    set(second, "setFrontCover:", file(folder.filePath(QStringLiteral("Elsewhere/same.jpg")), "same bytes"));

    // The identical file counts as moved too, although the copy already in "Images" serves as its
    // target.
    EXPECT_EQ(runMove(), QStringLiteral("2 images moved successfully."));
    const QString renamed = stored(first, "FrontCover");
    // The test does not fix the free name, only that it differs from "cover.jpg", is bare, and
    // leads to the moved picture's bytes.
    EXPECT_NE(renamed, QStringLiteral("cover.jpg"));
    EXPECT_FALSE(renamed.contains(QLatin1Char('/'))) << renamed.toStdString();
    EXPECT_EQ(bytesOf(inImages(renamed)), QByteArray("my picture"));
    EXPECT_EQ(bytesOf(inImages(QStringLiteral("cover.jpg"))), QByteArray("someone else's picture"));
    EXPECT_EQ(stored(second, "FrontCover"), QStringLiteral("same.jpg"));
    EXPECT_FALSE(QFile::exists(differs));
}

// One file for two owners: copied once, both records updated, the original removed once no
// record names it.
TEST_F(CBMoveFilesTest, SharedFileMovesOnceForEveryOwner)
{
    const QString shared = file(inExternal(QStringLiteral("shared.jpg")));
    CBItem* first = make("Album", QStringLiteral("One"));
    CBItem* second = make("Album", QStringLiteral("Two"));
    set(first, "setFrontCover:", shared);
    set(second, "setBackCover:", shared);

    // The message counts files while filesToMove counts owners, hence one image here and two links
    // below.
    EXPECT_EQ(runMove(), QStringLiteral("1 image moved successfully."));
    EXPECT_EQ(mover->filesToMove().size(), 2);
    EXPECT_EQ(stored(first, "FrontCover"), QStringLiteral("shared.jpg"));
    EXPECT_EQ(stored(second, "BackCover"), QStringLiteral("shared.jpg"));
    EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("shared.jpg"))));
    EXPECT_FALSE(QFile::exists(shared));
    // Exactly one file in the folder proves that the second owner did not cause another copy under
    // a free name.
    EXPECT_EQ(QDir(images).entryList(QDir::Files), QStringList{QStringLiteral("shared.jpg")});
}

// Held after the first move: the record already names the copy, the original is still there
// until the save that records the new path.
TEST_F(CBMoveFilesTest, OriginalStaysUntilTheSave)
{
    const QString source = file(inExternal(QStringLiteral("one.jpg")));
    CBItem* album = make("Album", QStringLiteral("One"));
    set(album, "setFrontCover:", source);
    CBItem* other = make("Album", QStringLiteral("Two"));
    set(other, "setFrontCover:", file(inExternal(QStringLiteral("two.jpg"))));
    // The steps of runMove are spelled out in this test because it has to inspect the state while
    // the sheet is up.
    settle();

    bool holding = true;
    // The flag is captured by reference, so clearing it inside the sheet's answer below releases
    // the run. TearDown removes the callback once the local is gone.
    CBMoveFilesController::setHoldForTesting([&holding] { return holding; });
    openWindow();
    CBMoveFilesController* running = mover.get();
    runner().answerWindow([&, running](QWidget*) {
        processEventsUntil([running] { return running->filesMoved() == 1; });
        EXPECT_EQ(stored(album, "FrontCover"), QStringLiteral("one.jpg"));
        EXPECT_EQ(running->progressMessage()->text(), QStringLiteral("Moving Images: 1/2"));
        // Half of the bar is full after one of two files; comparing the doubled value avoids
        // fixing the bar's maximum.
        EXPECT_EQ(running->progressIndicator()->value() * 2, running->progressIndicator()->maximum());
        // Both files exist at this point, so whichever path the saved store holds, old or new, it
        // still names a file.
        EXPECT_TRUE(QFile::exists(source));
        EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("one.jpg"))));
        holding = false;
        processEventsUntil([running] { return running->isFinished(); });
        return CBModalResponseCancelled;
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    mover->startMove();
    processEventsUntil([running] { return running->isFinished(); });
    runner().deliverPendingSheets();
    EXPECT_EQ(running->filesMoved(), 2);
    EXPECT_FALSE(QFile::exists(source));
}

// Cancel while moving: what was moved stays moved, the rest keeps its paths and files.
TEST_F(CBMoveFilesTest, CancelKeepsWhatWasMoved)
{
    CBItem* albums[3];
    for (int i = 0; i < 3; ++i) {
        albums[i] = make("Album", QStringLiteral("Album %1").arg(i));
        set(albums[i], "setFrontCover:", file(inExternal(QStringLiteral("%1.jpg").arg(i))));
    }
    settle();
    // The hold lasts as long as the count is one and is never released, so only the cancel can end
    // this run. The null check covers calls made while no window is set.
    CBMoveFilesController::setHoldForTesting([this] { return mover && mover->filesMoved() == 1; });
    openWindow();
    CBMoveFilesController* running = mover.get();
    runner().answerWindow([running](QWidget*) {
        processEventsUntil([running] { return running->filesMoved() == 1; });
        running->progressCancelButtonClicked();
        processEventsUntil([running] { return running->isFinished(); });
        return CBModalResponseCancelled;
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    mover->startMove();
    processEventsUntil([running] { return running->isFinished(); });
    runner().deliverPendingSheets();
    EXPECT_EQ(running->filesMoved(), 1);
    // Which album goes first is left open, so the test counts the moved ones: a value without a
    // slash is a bare name and therefore lies in "Images".
    int moved = 0;
    for (CBItem* album : albums) {
        const QString value = stored(album, "FrontCover");
        moved += value.contains(QLatin1Char('/')) ? 0 : 1;
        // processedPath resolves bare names and full paths alike, so moved and unmoved covers are
        // both checked for a file behind them.
        EXPECT_TRUE(QFile::exists(CBImageStorage::processedPath(value))) << value.toStdString();
    }
    EXPECT_EQ(moved, 1);
}

// An exception in a step (the first of the other-items pass: the box-set backs come first; or a
// later one) ends the run with its closing message; the sheet does not stay up and nothing moves.
TEST_F(CBMoveFilesTest, ExceptionEndsTheRunWithItsMessage)
{
    CBItem* album = make("Album", QStringLiteral("Outside"));
    const QString outside = file(inExternal(QStringLiteral("outside.jpg")));
    set(album, "setFrontCover:", outside);
    CBItem* box = make("Boxset", QStringLiteral("Broken Box"));
    set(box, "setFrontCover:", file(inExternal(QStringLiteral("box.jpg"))));
    for (const QString& failingKey : {QStringLiteral("boxsetBack"), QStringLiteral("boxsetFront")}) {
        SCOPED_TRACE(failingKey.toStdString());
        runner().setScripted(true);
        // Opened before runMove, which then keeps this window instead of creating the ordinary
        // one.
        openWindow(failingKey);
        EXPECT_EQ(runMove(), QStringLiteral("0 images moved successfully."));
        // The album's link was collected before the exception and stays listed. The box front is
        // missing in both rounds: with "boxsetBack" the pass ends before reaching it, with
        // "boxsetFront" it throws on the front itself.
        EXPECT_EQ(collectedKeys(), QStringList{QStringLiteral("albumFront:outside.jpg")});
        EXPECT_FALSE(mover->progressWindow()->isVisible());
        // One collected image and still zero moved: collecting has to end normally before any file
        // is touched.
        EXPECT_EQ(stored(album, "FrontCover"), outside);
        EXPECT_TRUE(QFile::exists(outside));
        mover.reset();
    }
}

// The external folder on a small disk that fills with the second image: the first moves, the
// second keeps its path and its file, and the message counts one.
TEST_F(CBMoveFilesTest, FullDiskHalfWay)
{
    CB_RUN_ON_SMALL_FILE_SYSTEM(QDir::tempPath() + QStringLiteral("/CBMoveFilesSmallDisk"), "size=96k");
    // The test does not create this subfolder, so the move has to make it on the small disk.
    const QString small = CBSmallFileSystem::mountedFolder() + QStringLiteral("/Images Out");
    setSetting(2, small);
    CBItem* first = make("Album", QStringLiteral("A First"));
    set(first, "setFrontCover:", QStringLiteral("first.jpg"));
    // With 40 KiB taken of 96 KiB, at most 56 KiB remain, too little for the 80 KiB of the second
    // image.
    file(inImages(QStringLiteral("first.jpg")), QByteArray(40 * 1024, 'a'));
    CBItem* second = make("Album", QStringLiteral("B Second"));
    set(second, "setFrontCover:", QStringLiteral("second.jpg"));
    // On its own this image is smaller than the disk's nominal size, so the expected result
    // depends on the first one being moved before it.
    file(inImages(QStringLiteral("second.jpg")), QByteArray(80 * 1024, 'b'));

    EXPECT_EQ(runMove(), QStringLiteral("1 image moved successfully."));
    EXPECT_EQ(stored(first, "FrontCover"), small + QStringLiteral("/first.jpg"));
    EXPECT_EQ(QFileInfo(small + QStringLiteral("/first.jpg")).size(), 40 * 1024);
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("first.jpg"))));
    EXPECT_EQ(stored(second, "FrontCover"), QStringLiteral("second.jpg"));
    // The size is checked, not just the presence, to show that the failed copy left the original
    // whole.
    EXPECT_EQ(QFileInfo(inImages(QStringLiteral("second.jpg"))).size(), 80 * 1024);
    // A copy that ran out of space must not leave a partial file under the final name.
    EXPECT_FALSE(QFile::exists(small + QStringLiteral("/second.jpg")));
}

} // namespace
