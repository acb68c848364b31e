/*
 * Drives the link-tracks and track-order windows end to end on a collection document in the
 * session's folder. Each test copies audio fixtures into a scan folder, lets the controller scan
 * them into folderItems(), opens a window through the controller, presses its buttons and then
 * checks what the collection and the lists hold. The fixture's members carry the state between
 * steps: the document has to be open before an album is stored or a controller made, and the
 * controller needs its scan path before scan() runs. Stored albums are saved before the window
 * acts, so the closing isDocumentEdited() checks speak for linking or adding alone.
 */
#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"

#include "CBTestPaths.h"
#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "addfiles/CBTrackOrderWindow.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "store/CBFetchRequest.h"
#include "store/CBPredicate.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

// The album sheet's side of linking: it is told when linking has ended.
class CBLinkTracksTestDelegate : public CBObject
{
    CB_OBJECT(CBLinkTracksTestDelegate)
public:
    // Counts the calls instead of setting a flag, so a test can tell one notification from two.
    void addLinkFilesCompleted() { ++completed; }
    int completed = 0;
};

CB_REGISTER_CLASS(CBLinkTracksTestDelegate, CBObject)
{
    // The string and the member function are bound here by hand; renaming one means changing the
    // other as well.
    cls.addOperation(QStringLiteral("addLinkFilesCompleted"), &CBLinkTracksTestDelegate::addLinkFilesCompleted);
}

namespace {

// Holds one document, one controller and one scan folder. gtest builds a new fixture object for
// each test, so nothing carries over through these members.
class CBLinkTracksWindowTest : public CBSettingsSession
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function only returns from that function. The macro
        // makes SetUp stop as well, before it uses a session that did not start.
        ASSERT_NO_FATAL_FAILURE(beginSession({}));
        QString error;
        document = CBReopenEmptyCollectionAs<CBMusicDocument>(folder.filePath(QStringLiteral("Link.qdbx")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        // The album folder sits one level below "Scan", because makeController() hands the parent
        // to the scan. "Album" is then found as a folder of its own, and the tests count on
        // exactly one folder item.
        scanFolder = folder.filePath(QStringLiteral("Scan/Album"));
        ASSERT_TRUE(QDir().mkpath(scanFolder));
    }

    void TearDown() override
    {
        // The controller goes first because it was given a raw pointer to the document. Only then
        // is the document closed and released, and the session that owns the folder ends last.
        controller.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    // Usable only between a successful SetUp and the reset in TearDown; it dereferences the
    // document without a check.
    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // Copies the named audio fixtures into the folder to scan; answers their paths there.
    QStringList copyAudio(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            const QString target = QDir(scanFolder).filePath(name);
            // QFile::copy does not overwrite, so a name listed twice would fail here. EXPECT does
            // not leave the function, so the path is appended even after a failed copy.
            EXPECT_TRUE(QFile::copy(CBTestPaths::fixtures("/audio/") + name, target)) << name.toStdString();
            paths.append(target);
        }
        return paths;
    }

    // An album of one disc with tracks of the titles given (positions and ranks 1, 2, ...).
    CBAlbum* storedAlbum(const QString& title, const QString& artist, const QStringList& tracks)
    {
        auto* album = dynamic_cast<CBAlbum*>(document->addCollectible());
        EXPECT_TRUE(album);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // null handed back; the caller's own ASSERT_TRUE ends the test.
        if (!album)
            return nullptr;
        album->setTitle(title);
        // An empty artist leaves the album without any credit, which the chooser test and the
        // declining test make use of.
        if (!artist.isEmpty())
            CBAddFilesAlbums::addEntityPerson(QStringLiteral("Artist"), artist, album);
        // A new album comes with its first disc.
        CBDisc* disc = album->discWithLowestRank();
        EXPECT_TRUE(disc);
        if (!disc)
            return nullptr;
        for (int i = 0; i < tracks.size(); ++i) {
            auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), context()));
            track->setTitle(tracks.at(i));
            track->setRank(i + 1);
            track->setPosition(i + 1);
            // 187 seconds are 3 minutes and 7 seconds, so three tracks read 03:07, 03:08 and 03:09
            // in the window's length column.
            track->setLengthFromSecs(187 + i);
            disc->addTracksObject(track);
        }
        album->loadTransients();
        // Saved straight away, so the new album is not itself a pending edit when a test later
        // asks whether the document was changed.
        EXPECT_TRUE(document->saveDocument());
        return album;
    }

    // The add and link files window loaded for the open collection, hidden, with the folder
    // remembered as the one to scan.
    void makeController()
    {
        controller = std::make_unique<CBAddFilesController>();
        controller->setRootDocument(document.get());
        controller->loadWindow();
        controller->setViewMode(0);
        // Drops the last path part: ".../Scan/Album" cut at the slashes and taken up to the last
        // section but one gives ".../Scan". The value comes first and the key second, so
        // getLatestPathToScan() supplies the preference key here, not a path.
        defaults().setObject(scanFolder.section(QLatin1Char('/'), 0, -2), controller->getLatestPathToScan());
    }

    // Answers one "title=file name" string per track, discs by rank and tracks by rank within
    // their disc. Both lists are sorted here so that the result does not hang on the order the
    // relations answer in. Only the last part of the path is kept, which frees the expected values
    // from the session's folder; a track without a file ends in a bare "=".
    static QStringList trackFiles(const CBAlbum* album)
    {
        QStringList files;
        QList<CBDisc*> discs = album->Discs();
        std::sort(discs.begin(), discs.end(), [](CBDisc* a, CBDisc* b) { return a->Rank() < b->Rank(); });
        for (const CBDisc* disc : discs) {
            QList<CBTrack*> tracks = disc->Tracks();
            std::sort(tracks.begin(), tracks.end(), [](CBTrack* a, CBTrack* b) { return a->Rank() < b->Rank(); });
            for (const CBTrack* track : tracks)
                files.append(track->Title() + QLatin1Char('=') + QFileInfo(track->MusicFile()).fileName());
        }
        return files;
    }

    // Reads the display text of one column over the top-level rows. Comparing whole columns
    // catches a wrong order and a surplus or absent row in one step.
    static QStringList column(const QAbstractItemModel* model, int column)
    {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(model->index(row, column).data().toString());
        return values;
    }

    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBAddFilesController> controller;
    QString scanFolder;
};

// The album sheet's road: the sheet's album is the external collectible, the folder's album the
// files; two files beside three tracks, the second file moved up by its button and the first
// dropped back below it, then linked: the third track keeps its file, the sheet is told.
TEST_F(CBLinkTracksWindowTest, LinkingFromTheAlbumSheetPairsByPositionAndTellsTheSheet)
{
    copyAudio({QStringLiteral("tagged.flac"), QStringLiteral("tagged.mp3")});
    CBAlbum* album = storedAlbum(QStringLiteral("Existing"), QStringLiteral("Ann Berg"),
                                 {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    ASSERT_TRUE(album);
    // The path is just a stored string here, and trackFiles() later compares its last part.
    // Without a value set beforehand, an empty result could not show whether linking had left the
    // track alone or cleared it.
    for (CBDisc* disc : album->Discs())
        for (CBTrack* track : disc->Tracks())
            if (track->Title() == QLatin1String("Three"))
                track->setMusicFile(QStringLiteral("/old/three.mp3"));
    // Setting the file was a new edit after storedAlbum() had saved, so a second save is needed to
    // start linking from an unchanged document.
    ASSERT_TRUE(document->saveDocument());

    CBLinkTracksTestDelegate sheet;
    makeController();
    controller->setAddFilesdelegate(&sheet);
    controller->setExternalCollectible(album);
    // Empties both lists and the filter first, so the single folder item expected below can only
    // come from this scan.
    controller->items().clear();
    controller->folderItems().clear();
    controller->filteredItems().reset();
    controller->scan();
    ASSERT_EQ(controller->folderItems().size(), 1);
    // Neither a chooser nor a selected outline row comes before this call: the target is the album
    // given to setExternalCollectible().
    controller->selectItemToLink();

    CBLinkTracksWindow* window = controller->linkingTracksWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->editAfterLinkButton()->isHidden()) << "the sheet goes on editing by itself";
    EXPECT_EQ(window->existingAlbumTitle()->text(), QStringLiteral("Existing"));
    EXPECT_EQ(window->existingArtistName()->text(), QStringLiteral("Ann Berg"));
    const QAbstractItemModel* existing = window->existingTracksTable()->model();
    EXPECT_EQ(column(existing, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(existing, 1), QStringList({"Ann Berg", "Ann Berg", "Ann Berg"}));
    EXPECT_EQ(column(existing, 2), QStringList({"One", "Two", "Three"}));
    EXPECT_EQ(column(existing, 3), QStringList({"03:07", "03:08", "03:09"}));
    QAbstractItemModel* filesModel = window->musicFilesTable()->model();
    // Two files face three tracks, so the file table is filled up with a "[no file]" row. That
    // keeps row n of one table opposite row n of the other, which is what the pairing goes by.
    EXPECT_EQ(column(filesModel, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(filesModel, 2), QStringList({"Flac Song", "Café Intro", "[no file]"}));

    // The second file up by the button: it goes first and stays selected.
    window->musicFilesTable()->selectRow(1);
    // draggedRows() answers the selected row even though no drag is under way. Rows count from 0,
    // so 1 is the second file.
    EXPECT_EQ(window->draggedRows(), QList<int>({1}));
    window->upButton()->click();
    EXPECT_EQ(column(filesModel, 2), QStringList({"Café Intro", "Flac Song", "[no file]"}));
    EXPECT_EQ(window->draggedRows(), QList<int>({0}));
    // Up again from the top: refused, nothing moves.
    EXPECT_FALSE(window->moveToRow(-1, 0));
    // Dragged below the padding row and dropped past the end: refused; dropped on row 2: moves.
    window->musicFilesTable()->selectRow(1);
    // mimeData() returns a new object that the caller owns, hence the unique_ptr. Row 1 holds
    // "Flac Song" by now, since the button has just put "Café Intro" first.
    std::unique_ptr<QMimeData> drag(filesModel->mimeData({filesModel->index(1, 0)}));
    ASSERT_TRUE(drag->hasFormat(CBAddFilesController::dragType()));
    // The table has three rows, so 4 lies beyond even the place after the last one.
    EXPECT_FALSE(filesModel->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    // Row 0 with an invalid parent means in front of the first row, so "Flac Song" returns to the
    // top. The same drag object can serve again because the refused drop changed nothing.
    EXPECT_TRUE(filesModel->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(column(filesModel, 2), QStringList({"Flac Song", "Café Intro", "[no file]"}));
    window->musicFilesTable()->selectRow(0);
    window->downButton()->click();
    EXPECT_EQ(column(filesModel, 2), QStringList({"Café Intro", "Flac Song", "[no file]"}));

    window->linkButton()->click();
    EXPECT_EQ(sheet.completed, 1);
    EXPECT_FALSE(window->isVisible());
    // Pairing goes by row, not by title: "Café Intro" (tagged.mp3) stood first and went to "One",
    // "Flac Song" (tagged.flac) went to "Two", and the "[no file]" row left the old path of
    // "Three" in place. The tracks keep their own titles.
    EXPECT_EQ(trackFiles(album), QStringList({"One=tagged.mp3", "Two=tagged.flac", "Three=three.mp3"}));
    // Both lists end up empty on this road, whereas adding from the track-order window keeps the
    // scanned files listed.
    EXPECT_TRUE(controller->folderItems().isEmpty());
    EXPECT_TRUE(controller->items().isEmpty());
    EXPECT_FALSE(document->isDocumentEdited()) << "linking saves the collection";
}

// More files than tracks from the add window's road: the chooser's album takes the extra files
// as new tracks of its first disc, and the main window is asked to select it.
TEST_F(CBLinkTracksWindowTest, ExtraFilesBecomeNewTracksOfTheChosenAlbum)
{
    copyAudio({QStringLiteral("tagged.flac"), QStringLiteral("tagged.mp3")});
    CBAlbum* album = storedAlbum(QStringLiteral("Chosen"), QString(), {QStringLiteral("Only")});
    ASSERT_TRUE(album);
    makeController();
    controller->scan();
    ASSERT_EQ(controller->folderItems().size(), 1);
    // Here the files to link come from the outline's selection, so the scanned album's row is
    // selected before the chooser opens.
    controller->filesOutlineView()->selectionModel()->select(
        controller->outlineModel()->indexOf(controller->folderItems().constFirst().get()),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->openLinkingWindow();
    CBAddFilesChooserWindow* chooser = controller->linkingWindow();
    ASSERT_TRUE(chooser);
    chooser->searchTitleField()->setText(QStringLiteral("Chosen"));
    // setText() emits neither textEdited nor returnPressed, so the search is started by a direct
    // call.
    controller->searchTitle();
    chooser->selectRow(0);
    // Stops the test if the search found nothing, since linking goes on to use this selection as
    // its target.
    ASSERT_EQ(controller->chooserSelection(), album);
    controller->selectItemToLink();

    CBLinkTracksWindow* window = controller->linkingTracksWindow();
    EXPECT_FALSE(window->editAfterLinkButton()->isHidden());
    // No "[no file]" row this time: with two files against one track, the files are the longer
    // side.
    EXPECT_EQ(column(window->musicFilesTable()->model(), 2), QStringList({"Flac Song", "Café Intro"}));
    window->linkButton()->click();
    // The first file pairs with the existing track, which stays "Only". The second has no track
    // opposite, so a new one is made and takes its title from the file.
    EXPECT_EQ(trackFiles(album), QStringList({"Only=tagged.flac", "Café Intro=tagged.mp3"}));
    // The album is listed here although it existed before, so the list is not limited to newly
    // made albums.
    EXPECT_TRUE(controller->justAddedCollectibles().contains(album));
    EXPECT_TRUE(controller->folderItems().isEmpty());
    EXPECT_FALSE(document->isDocumentEdited());
}

// The track-order road: the third track moved up by its button, another dragged to the top, then
// added: the new album's tracks follow the order shown, each linked to its file; the album row
// leaves the outline, its files stay listed.
TEST_F(CBLinkTracksWindowTest, AddingFromTheTrackOrderWindowKeepsTheOrderShown)
{
    copyAudio({QStringLiteral("tagged.flac"), QStringLiteral("tagged.mp3"), QStringLiteral("tagged.m4a")});
    makeController();
    controller->scan();
    ASSERT_EQ(controller->folderItems().size(), 1);
    // Held as a pointer of its own, not as a reference into folderItems(): that list is emptied by
    // adding, and the node's title is still needed for the fetch afterwards.
    const CBAddFilesItemPtr albumNode = controller->folderItems().constFirst();
    controller->filesOutlineView()->selectionModel()->select(controller->outlineModel()->indexOf(albumNode.get()),
                                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->addSelectedFiles();

    CBTrackOrderWindow* window = controller->reorderingTracksWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->musicFilesArray().size(), 1);
    // Compares pointers, so this shows that the window works on the scanned node itself.
    EXPECT_EQ(window->musicFilesArray().constFirst(), albumNode);
    EXPECT_EQ(window->reorderingAlbumTitle()->text(), albumNode->title());
    CBAddFilesOutlineModel* model = window->reorderingModel();
    // The album is the top-level row and the tracks are its children, so track rows are counted
    // and addressed below this index.
    const QModelIndex root = model->index(0, 0);
    ASSERT_EQ(model->rowCount(root), 3);
    const auto titles = [&] {
        QStringList shown;
        for (int row = 0; row < model->rowCount(root); ++row)
            shown.append(model->nodeAt(model->index(row, 0, root))->title());
        return shown;
    };
    EXPECT_EQ(titles(), QStringList({"Flac Song", "Café Intro", "M4A Song"}));

    // The album row itself does not move; the last track goes up one.
    window->reorderingTracksTable()->selectionModel()->select(root, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->downButton()->click();
    EXPECT_EQ(titles(), QStringList({"Flac Song", "Café Intro", "M4A Song"}));
    window->reorderingTracksTable()->selectionModel()->select(model->index(2, 0, root),
                                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->upButton()->click();
    EXPECT_EQ(titles(), QStringList({"Flac Song", "M4A Song", "Café Intro"}));
    // The selection follows the moved track from row 2 to row 1.
    const QModelIndexList selected = window->reorderingTracksTable()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.constFirst().row(), 1);
    // The last track dragged to the top of the album.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(2, 0, root)}));
    // "Café Intro" is at row 2 since the button move. The parent is the album row, unlike the flat
    // table of the link window, where an invalid parent is passed.
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, root));
    EXPECT_EQ(titles(), QStringList({"Café Intro", "Flac Song", "M4A Song"}));

    const int before = int(document->allRootObjects().size());
    window->addAlbumButton()->click();
    EXPECT_FALSE(window->isVisible());
    // Three tracks are added as well, yet the count rises by one: only the album is a root object.
    ASSERT_EQ(int(document->allRootObjects().size()), before + 1);
    CBFetchRequest request(QStringLiteral("Album"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {albumNode->title()}));
    const QList<CBManagedObject*> found = context()->executeFetchRequest(request);
    ASSERT_EQ(found.size(), 1);
    // Every file name still stands beside its own title, so the moves carried whole nodes and not
    // just the text shown.
    EXPECT_EQ(trackFiles(dynamic_cast<CBAlbum*>(found.constFirst())),
              QStringList({"Café Intro=tagged.mp3", "Flac Song=tagged.flac", "M4A Song=tagged.m4a"}));
    EXPECT_TRUE(controller->folderItems().isEmpty());
    EXPECT_EQ(controller->items().size(), 3) << "the album's files stay among the scanned files";
    EXPECT_FALSE(document->isDocumentEdited());
}

// "No" to "Already in Collection": no album is made and the window stays.
TEST_F(CBLinkTracksWindowTest, DecliningASecondCopyAddsNothing)
{
    copyAudio({QStringLiteral("tagged.flac"), QStringLiteral("tagged.mp3")});
    makeController();
    controller->scan();
    ASSERT_EQ(controller->folderItems().size(), 1);
    const CBAddFilesItemPtr albumNode = controller->folderItems().constFirst();
    // Stored after the scan, with neither artist nor tracks: the equal title is enough to bring up
    // the question.
    ASSERT_TRUE(storedAlbum(albumNode->title(), QString(), {}));
    controller->filesOutlineView()->selectionModel()->select(controller->outlineModel()->indexOf(albumNode.get()),
                                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    controller->addSelectedFiles();
    CBTrackOrderWindow* window = controller->reorderingTracksWindow();
    // Taken after storedAlbum(), so the album already there is part of the count.
    const int before = int(document->allRootObjects().size());
    // The answer has to be in place before the click, because the alert is raised and answered
    // inside it.
    runner().answerAlert(CBAlertAlternateReturn);
    window->addAlbumButton()->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(int(document->allRootObjects().size()), before);
    // The folder item is still there, so the same files can be added later.
    EXPECT_EQ(controller->folderItems().size(), 1);
}

} // namespace
