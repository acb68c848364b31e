/*
 * Exercises the window that lists image files no record refers to and moves the ticked ones to the
 * trash. The fixture opens an empty collection in a temporary folder, and a test then writes image
 * files and records before calling open(), because the scan runs while the window loads. After
 * that the tests drive the controller directly and read back its rows, labels, selection and the
 * files on disk. Answers to alerts are queued through runner() before removeImages() is called,
 * one for each alert expected. Settings, folders and records must therefore be in place before
 * open(), and answers before the removal.
 */
#include "../helpers/CBStoreDump.h"
#include "../lookup/CBSupportFolderScope.h"
#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"

#include "CBWarningCatcher.h"
#include "filelinks/CBOrphanImagesController.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "model/CBAlbum.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <functional>
#include <gtest/gtest.h>

namespace {

// HOME for the length of a test, so that the trash the files go to is one of the test's own.
class CBOrphanHomeScope
{
public:
    // The old value is read in the initializer list, before the body overwrites it, so the
    // destructor has something to put back.
    explicit CBOrphanHomeScope(const QString& home) : m_previous(qgetenv("HOME"))
    {
        qputenv("HOME", home.toLocal8Bit());
    }
    ~CBOrphanHomeScope() { qputenv("HOME", m_previous); }
    // A copy would restore HOME a second time, possibly while another scope is still in force.
    CBOrphanHomeScope(const CBOrphanHomeScope&) = delete;
    CBOrphanHomeScope& operator=(const CBOrphanHomeScope&) = delete;

private:
    QByteArray m_previous;
};

// Shared fixture: a new collection, its internal image folder and a separate external folder for
// each test, with helpers to fill them and to read the list back as plain strings.
class CBOrphanImagesTest : public CBSettingsSession
{
public:
    // HOME is redirected before the collection is opened, and the Images folder is made after it,
    // since its path comes from the document. ASSERT_NO_FATAL_FAILURE is needed around helpers
    // because a failed ASSERT inside one returns only from that helper.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({}));
        // This folder sits beside Orphans.qdbx, which the scan table relies on:
        // "~/../Orphans.qdbx/Images/tilde.jpg" goes to home, up one level, then into the package.
        home = std::make_unique<CBOrphanHomeScope>(folder.filePath(QStringLiteral("home")));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("home"))));
        QString error;
        document = CBReopenEmptyCollectionAs<CBMusicDocument>(folder.filePath(QStringLiteral("Orphans.qdbx")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        images = document->internalCoverDirectory();
        ASSERT_TRUE(QDir().mkpath(images));
        external = folder.filePath(QStringLiteral("ext"));
        ASSERT_TRUE(QDir().mkpath(external));
    }

    // The controller was given a raw pointer to the document, so it goes first. The document is
    // released while HOME still points into the test's folder.
    void TearDown() override
    {
        controller.reset();
        closeDocuments();
        document.reset();
        home.reset();
        endSession();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // The content is a run of "x", not image data, so these files count only by name and size. The
    // file is flushed and closed when the QFile leaves scope.
    static void writeFile(const QString& path, int bytes = 10)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(QByteArray(bytes, 'x'));
    }
    void writeImages(const QString& inFolder, const QStringList& names)
    {
        for (const QString& name : names)
            writeFile(QDir(inFolder).filePath(name));
    }

    // Adds the record through the document, without saving; open() does the saving. EXPECT is used
    // because gtest's ASSERT macros work only in functions returning void.
    CBAlbum* album(const QString& title)
    {
        auto* made = dynamic_cast<CBAlbum*>(document->addCollectible());
        EXPECT_TRUE(made);
        made->setTitle(title);
        return made;
    }

    // Both settings are needed: with the first alone, the scan falls back to the Images folder, as
    // one case of the scan table shows. Call it before open().
    void useExternalFolder(const QString& path)
    {
        defaults().setObject(2, kPreferencesSaveImageIn);
        defaults().setObject(path, kPreferencesSaveImageFolder);
    }

    // The window as the document's command opens it: loaded, which scans.
    void open()
    {
        // Saving comes first so that the records a test has just made are in the store when the
        // window loads.
        ASSERT_TRUE(document->saveDocument());
        controller = std::make_unique<CBOrphanImagesController>();
        // The document has to be set before loadWindow(), which already scans on its behalf.
        controller->setRootDocument(document.get());
        controller->loadWindow();
    }

    // Returns the paths in row order, so comparisons check the sorting too. A file in Images
    // appears as a bare name, one in the external folder with its full path.
    QStringList listed() const
    {
        QStringList paths;
        for (int row = 0; row < controller->numberOfRowsInTableView(); ++row)
            paths.append(controller->objectValue(QStringLiteral("path"), row).toString());
        return paths;
    }

    // Goes through the same setter as a click, so ticking a row that is part of the selection
    // ticks the whole selection. Use it while the rows concerned are not selected.
    void tick(const QList<int>& rows)
    {
        for (int row : rows)
            controller->setObjectValue(true, QStringLiteral("isChecked"), row);
    }

    // Gives file names rather than row numbers, so results stay comparable after rows have been
    // removed.
    QStringList ticked() const
    {
        QStringList names;
        for (int row = 0; row < controller->numberOfRowsInTableView(); ++row)
            if (controller->objectValue(QStringLiteral("isChecked"), row).toBool())
                names.append(controller->objectValue(QStringLiteral("filename"), row).toString());
        return names;
    }

    std::unique_ptr<CBOrphanHomeScope> home;
    // A plain member, so it is in force before SetUp() runs and until after TearDown(). The tests
    // look for trashed files under its path.
    CBSupportFolderScope support;
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBOrphanImagesController> controller;
    QString images;
    QString external;
};

// One row of the scan table: what to put on disk and in the collection, and the list that must
// result.
struct CBOrphanCase
{
    // Shown by SCOPED_TRACE with a failure, which tells the cases apart since they share one test.
    const char* name;
    // Writes files and records; may switch to the external folder.
    std::function<void(CBOrphanImagesTest&)> setUp;
    // What the list shows; "<ext>" stands for the external folder.
    QStringList expected;
};

// Adds the runner for table cases to the fixture; the cleaning between cases is left to the test's
// loop.
class CBOrphanScanTable : public CBOrphanImagesTest
{
protected:
    void run(const CBOrphanCase& c)
    {
        SCOPED_TRACE(c.name);
        // Runs before open(), as files and records added later would miss the scan.
        c.setUp(*this);
        ASSERT_NO_FATAL_FAILURE(open());
        QStringList expected;
        // Taken by value because replace() changes the string in place and the case is const.
        for (QString path : c.expected)
            expected.append(path.replace(QStringLiteral("<ext>"), external));
        EXPECT_EQ(listed(), expected);
    }
};

// All cases run in one collection, one after another, so each must leave nothing behind that could
// protect or list a file of the next.
TEST_F(CBOrphanScanTable, ListsTheFilesNoRecordNames)
{
    const QList<CBOrphanCase> cases{
        {"internal folder: only listed extensions, exactly as written",
         [](CBOrphanImagesTest& t) {
             // Of the four files, a.jpg is named by the album, c.JPG fails on the case of its
             // extension and notes.txt on its type, which leaves b.png.
             t.writeImages(t.images, {QStringLiteral("a.jpg"), QStringLiteral("b.png"), QStringLiteral("c.JPG"),
                                      QStringLiteral("notes.txt")});
             t.album(QStringLiteral("A"))->setFrontCover(QStringLiteral("a.jpg"));
         },
         {QStringLiteral("b.png")}},
        {"every kind of stored image protects its file",
         [](CBOrphanImagesTest& t) {
             // Nine files, eight of them each named by a different field or form of path. If the
             // scan overlooked one of these, its file would show up beside free.jpg.
             t.writeImages(t.images, {QStringLiteral("back.gif"), QStringLiteral("drop.bmp"), QStringLiteral("box1.jpg"),
                                      QStringLiteral("box2.jpg"), QStringLiteral("genre.png"), QStringLiteral("tpl.png"),
                                      QStringLiteral("person.tiff"), QStringLiteral("tilde.jpg"), QStringLiteral("free.jpg")});
             CBAlbum* a = t.album(QStringLiteral("A"));
             a->setBackCover(QStringLiteral("back.gif"));
             a->setValueForKey(QStringLiteral("drop.bmp"), QStringLiteral("Backdrop"));
             CBManagedObject* box = CBItem::newObjectWithEntityName(QStringLiteral("Boxset"), t.context());
             box->setValueForKey(QStringLiteral("box1.jpg"), QStringLiteral("FrontCover"));
             // The full path form, against the bare name used for the front cover above; both must
             // lead to a file in Images.
             box->setValueForKey(QString(t.images + QStringLiteral("/box2.jpg")), QStringLiteral("BackCover"));
             auto* genre = dynamic_cast<CBLookupItem*>(
                 CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Jazz"), t.context()));
             ASSERT_TRUE(genre);
             genre->setImage(QStringLiteral("genre.png"));
             genre->setTemplateImage(QStringLiteral("tpl.png"));
             auto* person = dynamic_cast<CBPerson*>(
                 CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("Ann"), t.context()));
             ASSERT_TRUE(person);
             person->setImage(QStringLiteral("person.tiff"));
             // A "~" path into the package (HOME is the test's folder's "home").
             t.album(QStringLiteral("B"))->setFrontCover(QStringLiteral("~/../Orphans.qdbx/Images/tilde.jpg"));
         },
         {QStringLiteral("free.jpg")}},
        {"a cover relinked by full path into Images keeps its file",
         [](CBOrphanImagesTest& t) {
             t.writeImages(t.images, {QStringLiteral("relinked.jpg"), QStringLiteral("other.jpg")});
             t.album(QStringLiteral("A"))->setFrontCover(t.images + QStringLiteral("/relinked.jpg"));
             // The extra "/" and "/./" mean that the path must be normalized before it is
             // compared; a plain text comparison would list other.jpg as an orphan.
             t.album(QStringLiteral("B"))->setFrontCover(t.images + QStringLiteral("//./other.jpg"));
         },
         {}},
        {"external folder: a full path protects, a bare name does not",
         [](CBOrphanImagesTest& t) {
             // Here b.jpg is listed although album B names it, because a bare name does not refer
             // to the external folder. inside.jpg stays out, as Images is not scanned in this
             // mode.
             t.writeImages(t.external, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("d.gif")});
             t.writeImages(t.images, {QStringLiteral("inside.jpg")});
             t.useExternalFolder(t.external);
             t.album(QStringLiteral("A"))->setFrontCover(t.external + QStringLiteral("/a.jpg"));
             t.album(QStringLiteral("B"))->setFrontCover(QStringLiteral("b.jpg"));
         },
         {QStringLiteral("<ext>/b.jpg"), QStringLiteral("<ext>/d.gif")}},
        {"external setting without a folder scans Images by bare names",
         [](CBOrphanImagesTest& t) {
             // With no folder set, Images is scanned and its rules apply: the bare name protects
             // a.jpg, and e.jpg in the external folder is not looked at.
             t.writeImages(t.images, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
             t.writeImages(t.external, {QStringLiteral("e.jpg")});
             t.defaults().setObject(2, kPreferencesSaveImageIn);
             t.album(QStringLiteral("A"))->setFrontCover(QStringLiteral("a.jpg"));
         },
         {QStringLiteral("b.jpg")}},
        {"no folder: an empty list",
         [](CBOrphanImagesTest& t) { ASSERT_TRUE(QDir(t.images).removeRecursively()); },
         {}},
    };
    for (const CBOrphanCase& c : cases) {
        ASSERT_NO_FATAL_FAILURE(run(c));
        // Each case on a clean collection and folders.
        controller.reset();
        // The genre and person records of the second case are not deleted. They do no harm as long
        // as no later case writes genre.png, tpl.png or person.tiff.
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Collectible"))))
            context()->deleteObject(object);
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Boxset"))))
            context()->deleteObject(object);
        ASSERT_TRUE(document->saveDocument());
        // The last case has already removed Images; removeRecursively() also returns true for a
        // folder that does not exist.
        ASSERT_TRUE(QDir(images).removeRecursively());
        ASSERT_TRUE(QDir(external).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(images));
        ASSERT_TRUE(QDir().mkpath(external));
        // Without this, a case that switched to the external folder would decide where the next
        // one scans.
        defaults().removeObjectForKey(kPreferencesSaveImageIn);
        defaults().removeObjectForKey(kPreferencesSaveImageFolder);
    }
}

TEST_F(CBOrphanImagesTest, SummariesBeforeTheFirstScanAndForAnEmptyList)
{
    CBOrphanImagesController unloaded;
    unloaded.setRootDocument(document.get());
    // Null means that no scan has run yet; after open() an empty result is a non-null list. The
    // summaries must cope with both.
    EXPECT_EQ(unloaded.imagesToRemove(), nullptr);
    EXPECT_EQ(unloaded.numberOfItemsInImageBrowser(), 0);
    EXPECT_EQ(unloaded.countText(), QStringLiteral("0 of 0 images"));
    EXPECT_EQ(unloaded.sizeText(), QStringLiteral("0.00 MB of 0.00 MB"));
    EXPECT_FALSE(unloaded.canDelete());

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(controller->imagesToRemove(), nullptr);
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("0 of 0 images"));
    EXPECT_EQ(controller->sizeLabel()->text(), QStringLiteral("0.00 MB of 0.00 MB"));
    EXPECT_FALSE(controller->deleteButton()->isEnabled());
    EXPECT_EQ(controller->deleteButton()->text(), QStringLiteral("Delete Selected Images"));
}

TEST_F(CBOrphanImagesTest, TickingSetsEverySelectedRowAndTheSummariesFollow)
{
    // The sizes show that a megabyte is counted as 1,000,000 bytes: 1,500,000 gives "1.50 MB", and
    // the three together, 1,760,000, give "1.76 MB".
    writeFile(images + QStringLiteral("/a.jpg"), 1500000);
    writeFile(images + QStringLiteral("/b.jpg"), 250000);
    writeFile(images + QStringLiteral("/c.jpg"), 10000);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(listed(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    EXPECT_EQ(controller->objectValue(QStringLiteral("size"), 0).toString(), QStringLiteral("1.50 MB"));

    // A row outside the selection: only itself.
    controller->selectRows({0, 1});
    controller->setObjectValue(true, QStringLiteral("isChecked"), 2);
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("c.jpg")});
    // A row inside it: the whole selection.
    controller->setObjectValue(true, QStringLiteral("isChecked"), 1);
    EXPECT_EQ(ticked(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    // Clearing works like ticking: rows 0 and 1 are still selected, so a.jpg and b.jpg both lose
    // their ticks and only c.jpg keeps its own.
    controller->setObjectValue(false, QStringLiteral("isChecked"), 0);
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("c.jpg")});
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("1 of 3 images"));
    EXPECT_EQ(controller->sizeLabel()->text(), QStringLiteral("0.01 MB of 1.76 MB"));
    EXPECT_TRUE(controller->deleteButton()->isEnabled());

    // selectAll() takes its direction from the check box, so the box is set before each call:
    // checked ticks every row, unchecked clears them.
    controller->selectAllButton()->setChecked(true);
    controller->selectAll();
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("3 of 3 images"));
    controller->selectAllButton()->setChecked(false);
    controller->selectAll();
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("0 of 3 images"));
    EXPECT_FALSE(controller->deleteButton()->isEnabled());

    // The list's check box cell ticks through the same road.
    QAbstractItemModel* model = controller->imagesTableView()->model();
    ASSERT_TRUE(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("c.jpg")});
}

TEST_F(CBOrphanImagesTest, TheListAndTheThumbnailsShareOneSelection)
{
    writeImages(images, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    // A real image, unlike the other three files, because the test needs one thumbnail that can be
    // decoded.
    QImage(8, 8, QImage::Format_RGB32).save(images + QStringLiteral("/d.png"));
    ASSERT_NO_FATAL_FAILURE(open());
    CBThumbnailBrowserView* browser = controller->imagesBrowserView();
    // The thumbnails are read only once they are to be seen.
    EXPECT_EQ(browser->model()->rowCount(), 0);
    controller->selectRows({0, 2});
    // Switching to the thumbnails fills the browser and carries over the selection made in the
    // list while the browser was still empty.
    controller->segmentedControl()->setCurrentIndex(1);
    ASSERT_EQ(browser->model()->rowCount(), 4);
    EXPECT_EQ(browser->model()->index(3, 0).data().toString(), QStringLiteral("d.png"));
    EXPECT_FALSE(browser->browserModel()->thumbnailAt(3).isNull());
    QList<int> shown;
    for (const QModelIndex& index : browser->selectionModel()->selectedIndexes())
        shown.append(index.row());
    // selectedIndexes() promises no order, so the rows are sorted before they are compared.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QList<int>{0, 2}));

    // A selection in the thumbnails replaces the list's.
    browser->selectItemAtIndex(1);
    EXPECT_EQ(controller->selectedRows(), QList<int>{1});
    controller->segmentedControl()->setCurrentIndex(0);
    // The list is in front again, yet its selection must still reach the browser. The size check
    // below makes sure that it replaces row 1 instead of adding to it.
    controller->selectRows({3});
    EXPECT_EQ(browser->lastSelectedIndex(), 3);
    EXPECT_EQ(browser->selectionModel()->selectedIndexes().size(), 1);
}

TEST_F(CBOrphanImagesTest, RemovingMovesTheTickedFilesToTheTrashAndKeepsTheOtherTicks)
{
    QStringList names;
    // Single digits keep the order by name the same as the order by number, so row i is file
    // fi.jpg.
    for (int i = 0; i < 10; ++i)
        names.append(QStringLiteral("f%1.jpg").arg(i));
    writeImages(images, names);
    album(QStringLiteral("A"))->setFrontCover(QStringLiteral("kept.jpg"));
    writeFile(images + QStringLiteral("/kept.jpg"));
    ASSERT_NO_FATAL_FAILURE(open());
    // Taken after open() has saved and scanned, so the comparison at the end covers only what the
    // removal does.
    const QString before = CBStoreDump::dump(context());
    ASSERT_EQ(listed(), names);
    // Rows 1, 4 and 7 stay ticked once 8 is cleared. They lie apart, so a removal that ignored how
    // rows shift after each deletion would drop the wrong entries.
    tick({1, 4, 7, 8});
    controller->setObjectValue(false, QStringLiteral("isChecked"), 8);

    // "No" changes nothing.
    runner().answerAlert(CBAlertSecondButtonReturn);
    controller->removeImages();
    EXPECT_EQ(listed(), names);
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/f1.jpg")));

    // Nothing is ticked again here: the ticks must outlive the refused alert, as the text checked
    // below still speaks of 3 files.
    runner().answerAlert(CBAlertFirstButtonReturn);
    controller->removeImages();
    const QList<CBModalWait> waits = runner().waits();
    // One alert for each call to removeImages(). A third would mean that a file had failed to
    // move.
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits.last().title, QStringLiteral("Delete Selected Images"));
    EXPECT_EQ(waits.last().text,
              QStringLiteral("The selected 3 image files will be deleted and moved to the trash. Are you sure?"));
    QStringList left = names;
    for (const QString& gone : {QStringLiteral("f1.jpg"), QStringLiteral("f4.jpg"), QStringLiteral("f7.jpg")}) {
        left.removeOne(gone);
        EXPECT_FALSE(QFile::exists(images + QLatin1Char('/') + gone)) << gone.toStdString();
        EXPECT_TRUE(QFile::exists(support.path() + QStringLiteral("/Trash/files/") + gone)) << gone.toStdString();
    }
    EXPECT_EQ(listed(), left);
    EXPECT_EQ(ticked(), QStringList());
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("0 of 7 images"));
    // Seven files of 10 bytes remain, 70 bytes in all, which rounds to 0.00 MB.
    EXPECT_EQ(controller->sizeLabel()->text(), QStringLiteral("0.00 MB of 0.00 MB"));
    EXPECT_FALSE(controller->deleteButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/kept.jpg")));
    // No record is changed by the window.
    EXPECT_EQ(CBStoreDump::difference(before, CBStoreDump::dump(context())), QString());
}

TEST_F(CBOrphanImagesTest, AFileTheTrashCannotTakeStaysListedAndIsReported)
{
    writeImages(images, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    // The trash's folder replaced by a plain file.
    writeFile(support.path() + QStringLiteral("/Trash"));
    ASSERT_NO_FATAL_FAILURE(open());
    tick({0, 2});
    CBWarningCatcher catcher;
    // Two answers for one call: the first confirms the removal, the second dismisses the report of
    // files that could not be moved.
    runner().answerAlert(CBAlertFirstButtonReturn);
    runner().answerAlert(CBAlertFirstButtonReturn);
    controller->removeImages();
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/c.jpg")));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    // Files that failed keep their ticks, which is why the second removal below needs no new
    // ticking.
    EXPECT_EQ(ticked(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    const QList<CBModalWait> waits = runner().waits();
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits.last().title, QStringLiteral("Not Moved to the Trash"));
    EXPECT_EQ(waits.last().text,
              QStringLiteral("2 image files could not be moved to the trash and were left in the folder:\na.jpg\nc.jpg"));
    EXPECT_TRUE(catcher.all().contains(QStringLiteral("could not be moved to the trash")));

    // One the trash takes and one it refuses: only the refused one stays.
    QStringList refused;
    // Replaces the step that moves a file. It receives the full path and returns whether the file
    // is gone; only then does its row leave the list. The lambda refers to a local, so it must not
    // be called after the test body ends.
    controller->setTrashMover([&refused](const QString& path) {
        if (path.endsWith(QStringLiteral("/a.jpg"))) {
            refused.append(path);
            return false;
        }
        return QFile::remove(path);
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    runner().answerAlert(CBAlertFirstButtonReturn);
    controller->removeImages();
    // Just one entry: a refused file is tried once in a removal, not again.
    EXPECT_EQ(refused, QStringList{images + QStringLiteral("/a.jpg")});
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    // a.jpg is still listed and ticked, b.jpg was never ticked, and c.jpg is gone.
    EXPECT_EQ(controller->countLabel()->text(), QStringLiteral("1 of 2 images"));
}

TEST_F(CBOrphanImagesTest, AMissingDataFolderGetsATrashOfItsOwn)
{
    writeImages(images, {QStringLiteral("a.jpg")});
    // Takes away the folder that would hold the trash, so the move has to create the whole path
    // down to Trash/files and Trash/info.
    ASSERT_TRUE(QDir(support.path()).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(open());
    tick({0});
    runner().answerAlert(CBAlertFirstButtonReturn);
    controller->removeImages();
    EXPECT_EQ(listed(), QStringList());
    EXPECT_FALSE(QFile::exists(images + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFile::exists(support.path() + QStringLiteral("/Trash/files/a.jpg")));
    // In the freedesktop.org trash layout, each file under "files" has a companion of this name
    // under "info" that records where it came from.
    EXPECT_TRUE(QFile::exists(support.path() + QStringLiteral("/Trash/info/a.jpg.trashinfo")));
}

TEST_F(CBOrphanImagesTest, HelpOpensTheOrphanedImagesPage)
{
    // Only the path is compared; no window is loaded and no page is opened.
    EXPECT_EQ(CBOrphanImagesController::helpPath(), QStringLiteral("/music/manual/mac/topic/orphaned-images"));
}

} // namespace
