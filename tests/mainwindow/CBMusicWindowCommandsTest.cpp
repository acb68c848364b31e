// The music window's commands: playing through a playlist file or one track's file, playing a
// disc from the details page, renumbering after a drop, moving a disc to another album and the
// enabling of the music commands.

#include "CBDetailsWindowFixture.h"
#include "CBDiscImage.h"

#include "foundation/NSFileManagerAdditions.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "platform/CBTreeController.h"
#include "shell/CBCDReader.h"
#include "shell/CBEditScreens.h"
#include "store/CBStoreSQLite.h"

#include <QMimeData>
#include <QTreeView>

// Drives the music window's commands on an opened document and checks what they leave behind:
// playlist files on disk, the URLs collected in opened, ranks and album links, and the alerts
// recorded by the shared modal runner. Each test opens its window with named albums first, then
// looks the albums up by title and hangs discs and tracks on them. Because opened keeps growing, a
// test clears it before each step whose result it counts. The CD reader and the edit screens are
// installed program-wide, so the tests that replace the reader put the earlier one back.
class CBMusicWindowCommandsTest : public CBDetailsWindowFixture
{
protected:
    // Decodes the whole file as UTF-8, so callers compare the exact text, line ends included.
    static QString readText(const QString& file)
    {
        return QString::fromUtf8(readBytes(file));
    }
    // Adds only the extension and does not clean the name. A test whose album title is not usable
    // as a file name must pass the cleaned form, as with "MyPlaylist" for the title "..".
    QString playlistPath(const QString& name) const
    {
        return QDir(NSFileManagerAdditions::applicationSupportDirectory()).filePath(name + QStringLiteral(".m3u"));
    }
    // Needs an open window with the album "Blue Hour". The result is in rank order, so the disc of
    // rank r sits at index r - 1. Every call adds new discs to the same album, so after several
    // calls the album holds more discs than the returned list.
    QList<CBObject*> ranked(int count)
    {
        QList<CBObject*> discs;
        CBAlbum* album = albumTitled(document, QStringLiteral("Blue Hour"));
        for (int rank = 1; rank <= count; ++rank)
            discs.append(addDisc(album, rank));
        return discs;
    }
    // Reports the ranks in the order of the list, not sorted, so entry i tells what became of the
    // disc that started there. A disc without a rank shows as -1. The cast is not checked: the
    // list must hold discs only.
    static QList<int> ranks(const QList<CBObject*>& discs)
    {
        QList<int> numbers;
        for (CBObject* disc : discs)
            numbers.append(dynamic_cast<CBDisc*>(disc)->Rank().value_or(-1));
        return numbers;
    }
};

TEST_F(CBMusicWindowCommandsTest, TwoTracksOfAnAlbumPlayThroughAPlaylistNamedAfterIt)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBDisc* disc = addDisc(blue, 1);
    CBTrack* dawn = addTrack(disc, QStringLiteral("Dawn"), QStringLiteral("/music/01 Dawn.mp3"));
    CBTrack* silent = addTrack(disc, QStringLiteral("Silent"));
    CBTrack* dusk = addTrack(disc, QStringLiteral("Dusk"), QStringLiteral("/music/02 Dusk.mp3"));

    // The track without a file is skipped rather than ending the list: three tracks go in and two
    // paths come out, in the order given.
    window->playItems({dawn, silent, dusk});
    const QString playlist = playlistPath(QStringLiteral("Blue Hour"));
    // The first line is fixed text: it says MyPlaylist although the file is named after the album.
    // The blank before its line end is part of the expected text.
    EXPECT_EQ(readText(playlist), QStringLiteral("#Playlist: 'MyPlaylist' \n/music/01 Dawn.mp3\n/music/02 Dusk.mp3\n"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(playlist));

    // One track opens its own file, with no playlist.
    opened.clear();
    // Removes the playlist of the first step, so that the check for its absence below proves this
    // call wrote none.
    QFile::remove(playlist);
    window->playItems({dusk});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/music/02 Dusk.mp3")));
    EXPECT_FALSE(QFileInfo::exists(playlist));
    opened.clear();
    // Neither a track without a file nor an empty list has anything to open, and neither may fall
    // back to an empty playlist.
    window->playItems({silent});
    window->playItems({});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CBMusicWindowCommandsTest, APlaylistIsNamedSafelyAndOpenedOnlyWhenWritten)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    // Slashes, backslashes and line breaks are dropped, as are leading dots and the blanks around
    // the name. "../../.bashrc" loses its slashes, which leaves "....bashrc", and then its dots,
    // which leaves "bashrc". A title with nothing left, such as "..", takes the name MyPlaylist.
    const Case cases[] = {
        {"Blue Hour", "Blue Hour"}, {"AC/DC Live", "ACDC Live"},  {"..", "MyPlaylist"},
        {"../../.bashrc", "bashrc"}, {"", "MyPlaylist"},          {"  a\\b\n ", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBLayoutWindowControllerMusic::playlistName(QString::fromUtf8(c.title)), QString::fromUtf8(c.name)) << c.title;

    ASSERT_TRUE(openWindow({QStringLiteral("..")}));
    CBAlbum* dots = albumTitled(document, QStringLiteral(".."));
    CBDisc* disc = addDisc(dots, 1);
    CBTrack* one = addTrack(disc, QStringLiteral("One"), QStringLiteral("/music/one.flac"));
    addTrack(disc, QStringLiteral("Two"), QStringLiteral("/music/two.flac"));
    // Playing the album itself gathers the files of its disc's tracks, and the title ".." sends
    // them to MyPlaylist.m3u.
    window->playItems({dots});
    EXPECT_EQ(readText(playlistPath(QStringLiteral("MyPlaylist"))), QStringLiteral("#Playlist: 'MyPlaylist' \n/music/one.flac\n/music/two.flac\n"));
    EXPECT_EQ(opened.size(), 1);

    // A playlist that cannot be written is not opened.
    opened.clear();
    dots->setTitle(QStringLiteral("Blocked"));
    // A directory now occupies the playlist's own path, so opening that path for writing fails
    // whatever rights the user has.
    ASSERT_TRUE(QDir().mkpath(playlistPath(QStringLiteral("Blocked"))));
    window->playItems({one, disc});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CBMusicWindowCommandsTest, PlayDiscTwoPlaysTheDiscOfTheSecondLowestRank)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    // The discs are created in the order 9, 2, 5, so neither creation order nor the rank itself
    // can pass for the position: sorted by rank they are 2, 5, 9, and number 2 means the disc of
    // rank 5.
    CBDisc* high = addDisc(blue, 9);
    CBDisc* low = addDisc(blue, 2);
    CBDisc* middle = addDisc(blue, 5);
    addTrack(high, QStringLiteral("H"), QStringLiteral("/music/h.mp3"));
    addTrack(low, QStringLiteral("L"), QStringLiteral("/music/l.mp3"));
    addTrack(middle, QStringLiteral("M"), QStringLiteral("/music/m.mp3"));
    window->itemsTreeController()->setContent({blue});
    // The link carries only a disc number; the album it counts in comes from the selection, which
    // is therefore set before any link is clicked.
    window->itemsTreeController()->setSelectedObjects({blue});

    window->detailsLinkClicked(QStringLiteral("http://playdisc2.html/"), QString());
    // The disc has a single track and still goes through a playlist, unlike a single track played
    // by itself.
    EXPECT_EQ(readText(playlistPath(QStringLiteral("Blue Hour"))), QStringLiteral("#Playlist: 'MyPlaylist' \n/music/m.mp3\n"));
    opened.clear();
    // With three discs there is no seventh position, so the click is ignored.
    window->detailsLinkClicked(QStringLiteral("http://playdisc7.html/"), QString());
    EXPECT_TRUE(opened.isEmpty());

    // Play all plays the selection.
    window->detailsLinkClicked(QStringLiteral("http://playall.html/"), QString());
    ASSERT_EQ(opened.size(), 1);
    const QString all = readText(playlistPath(QStringLiteral("Blue Hour")));
    // Only the presence of each file is checked; the order of the discs within the playlist is
    // left open.
    for (const char* file : {"/music/h.mp3", "/music/l.mp3", "/music/m.mp3"})
        EXPECT_TRUE(all.contains(QLatin1String(file))) << file;
}

TEST_F(CBMusicWindowCommandsTest, ReassignRankTakesTheDropPositionAndShiftsTheOthers)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    struct Case
    {
        int moved; // rank before
        int position;
        QList<int> expected; // ranks of the siblings 1..5 as they were
    };
    // The position counts gaps in the list while the moved disc is still in it. Moving rank 5 to
    // position 1 puts it before the old rank 2: it becomes 2, and the old 2, 3 and 4 become 3, 4
    // and 5. Moving rank 1 to position 3 puts it before the old rank 4, but its own place closes
    // up, so it becomes 3 and the old 2 and 3 become 1 and 2.
    const Case cases[] = {
        {5, 1, {1, 3, 4, 5, 2}},
        {1, 3, {3, 1, 2, 4, 5}},
        {3, 0, {2, 3, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        // Fresh discs for each case, as the call changes the ranks in place. Only the list handed
        // over is renumbered against, not the album's discs from earlier cases.
        const QList<CBObject*> discs = ranked(5);
        CBLayoutWindowControllerMusic::reassignRank(c.position, {discs[c.moved - 1]}, discs);
        EXPECT_EQ(ranks(discs), c.expected) << "moving " << c.moved << " to " << c.position;
    }
}

TEST_F(CBMusicWindowCommandsTest, CommandsAreEnabledByWhatIsSelected)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBDisc* disc = addDisc(blue, 1);
    CBTrack* played = addTrack(disc, QStringLiteral("Dawn"), QStringLiteral("/music/dawn.mp3"));
    CBTrack* quiet = addTrack(disc, QStringLiteral("Quiet"));
    CBTreeController* items = window->itemsTreeController();
    // Selected objects come in list order: an album listed last is the last selected.
    items->setContent({played, quiet, blue});

    struct Case
    {
        QList<CBObject*> selected;
        const char* action;
        bool generic;
        bool expected;
    };
    // Some rows differ only in the generic flag or in one selected object, to pin down what
    // decides the answer. Removing {played, blue} is allowed with the flag and refused without it;
    // removing played alone is refused even with it.
    const Case cases[] = {
        {{played}, "tableMenuEditTrack:", false, true},
        {{played, quiet}, "tableMenuEditTrack:", true, false},
        {{blue}, "tableMenuEditTrack:", true, false},
        {{played}, "tableMenuRemoveItems:", true, false},
        {{played, blue}, "tableMenuRemoveItems:", true, true},
        {{played, blue}, "tableMenuRemoveItems:", false, false},
        {{blue}, "tableMenuDuplicateItem:", true, true},
        {{played}, "tableMenuPlaySelectedMusic:", false, true},
        {{quiet}, "tableMenuPlaySelectedMusic:", true, false},
        {{blue}, "tableMenuPlaySelectedMusic:", false, true},
        {{}, "tableMenuPlaySelectedMusic:", true, true},
        {{blue}, "findCDByScanning:", false, true},
        {{blue}, "albumView:", true, true},
    };
    // Validation only asks whether edit screens are there, so the methods can stay empty. The
    // object lives on the stack and has to be uninstalled before the test ends, which the install
    // of nullptr further down does.
    struct : CBEditScreens
    {
        void editSelectedRootItems(CBDocument*, CBObject*) override {}
        void editSelectedTrack(CBDocument*, CBObject*) override {}
    } editScreens;
    CBEditScreens::install(&editScreens);
    for (const Case& c : cases) {
        items->setSelectedObjects(c.selected);
        EXPECT_EQ(window->validateMusicCommand(QString::fromLatin1(c.action), c.generic), c.expected)
            << c.action << " with " << c.selected.size() << " selected, generic " << c.generic;
    }
    // Finding the inserted CD needs the CD reader and the album tree.
    CBCDReader* reader = CBCDReader::install(nullptr);
    EXPECT_FALSE(window->validateMusicCommand(QStringLiteral("findCDByScanning:"), true));
    CBCDReader::install(reader);
    window->setTreeType(1);
    EXPECT_FALSE(window->validateMusicCommand(QStringLiteral("findCDByScanning:"), true));
    window->setTreeType(0);
    // Without the edit screens the document opens the album sheet, registered by class name, on
    // the track itself.
    CBEditScreens::install(nullptr);
    items->setSelectedObjects({played});
    EXPECT_TRUE(window->validateMusicCommand(QStringLiteral("tableMenuEditTrack:"), true));
}

TEST_F(CBMusicWindowCommandsTest, ADiscMovedToAnotherAlbumBecomesItsLastAndAFailedSaveIsShown)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    CBDisc* only = addDisc(blue, 1);
    CBDisc* first = addDisc(green, 1);
    CBDisc* second = addDisc(green, 2);
    QString error;
    // Saved first so that the discs exist as rows: the move then has to update a row, which is
    // what the trigger below refuses.
    ASSERT_TRUE(context()->save(&error)) << str(error);

    // The store refuses to change a disc.
    {
        // A second connection of its own, closed at the end of the block so that it is gone before
        // the window saves.
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(document->filePath() + QStringLiteral("/Music_data"), false, false, nullptr));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON t_Collectible BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    // The answer is queued before the drop because the alert is modal and comes up inside the
    // call.
    CBModalRunner::shared().answerAlert(CBAlertDefaultReturn);
    // The arguments are the target, the dragged object's present parent and the dragged object.
    // The result tells that the move took place, so it is true although the save fails.
    EXPECT_TRUE(window->acceptDropToFolder(green, blue, only));

    // The only disc leaves its album and becomes the other's last.
    EXPECT_EQ(only->Album(), green);
    // Green already held ranks 1 and 2, so the newcomer gets 3 and the others keep theirs.
    EXPECT_EQ(only->Rank(), 3);
    EXPECT_TRUE(blue->Discs().isEmpty());
    EXPECT_EQ(green->Discs().size(), 3);
    EXPECT_EQ(first->Rank(), 1);
    EXPECT_EQ(second->Rank(), 2);
    EXPECT_TRUE(window->selectAndExpand);
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[0].title, QStringLiteral("The disc was moved but could not be saved"));
    // The move stays in memory for the next save.
    EXPECT_TRUE(context()->hasChanges());

    // Anything but a disc on an album moves nothing.
    EXPECT_FALSE(window->acceptDropToFolder(blue, green, green));
    EXPECT_FALSE(window->acceptDropToFolder(second, green, first));
}

// The folder tree showing the two albums as nodes with a node per disc below each; a disc node
// dragged out of it, as the tree view asks its model, onto the other album's node.
TEST_F(CBMusicWindowCommandsTest, ADiscDraggedOutOfTheFolderTreeOntoAnotherAlbumMovesThere)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    CBDisc* only = addDisc(blue, 1);
    addDisc(green, 1);
    addDisc(green, 2);
    QString error;
    ASSERT_TRUE(context()->save(&error)) << str(error);

    CBFolder* root = window->orderedFolder.get();
    ASSERT_TRUE(root);
    QList<CBFolder*> albumNodes;
    for (CBAlbum* album : {blue, green}) {
        CBFolder* node = root->createChildFolder(CBVariant(album), CBFolderMetadataNull, 1, context());
        QList<CBFolder*> discNodes;
        for (CBDisc* disc : album->discsByRank())
            discNodes.append(node->createChildFolder(CBVariant(disc), CBFolderMetadataNull, 2, context()));
        node->setChildFolderList(discNodes);
        // Built already: the tree must not build the node again from the album.
        node->setParsedSubFolders(true);
        for (CBFolder* discNode : discNodes)
            discNode->setParsedSubFolders(true);
        albumNodes.append(node);
    }
    root->setChildFolderList(albumNodes);
    CBFolderTreeModel* model = window->folderTreeModel;
    model->setRootFolder(root);
    // Looks the index up anew at each use, since indexes taken earlier do not outlast a rebuild of
    // the tree.
    const auto nodeIndex = [model](CBFolder* node) { return model->revealFolder(node); };
    CBFolder* blueDisc = albumNodes[0]->childFolders()->value(0);
    CBFolder* greenDisc = albumNodes[1]->childFolders()->value(0);
    ASSERT_TRUE(blueDisc && greenDisc);
    EXPECT_TRUE(window->outlineView->dragEnabled());
    EXPECT_TRUE(model->flags(nodeIndex(blueDisc)) & Qt::ItemIsDragEnabled);

    // Nodes without a disc start no drag.
    EXPECT_EQ(model->mimeData({nodeIndex(albumNodes[0]), model->index(0, 0)}), nullptr);
    EXPECT_TRUE(window->draggingItems.isEmpty());
    // In a mixed selection the album's node is passed over and only the disc is dragged. The
    // caller owns the returned data, hence the unique_ptr.
    const std::unique_ptr<QMimeData> data(model->mimeData({nodeIndex(albumNodes[0]), nodeIndex(blueDisc)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("outlineViewDragDrop")});
    EXPECT_EQ(window->draggingItems, QList<CBObject*>{only});

    // Only an album's node takes the disc.
    const struct
    {
        const char* name;
        QModelIndex target;
        bool taken;
    } targets[] = {
        {"the root", model->index(0, 0), false},
        {"a disc", nodeIndex(greenDisc), false},
        {"between rows", QModelIndex(), false},
        {"another album", nodeIndex(albumNodes[1]), true},
    };
    // Row -1 means a drop on the target itself rather than between its children. Asking changes
    // nothing, so all targets can be tried before the one real drop.
    for (const auto& t : targets)
        EXPECT_EQ(model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, t.target), t.taken) << t.name;

    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, nodeIndex(albumNodes[1])));
    EXPECT_EQ(only->Album(), green);
    EXPECT_EQ(only->Rank(), 3);
    EXPECT_TRUE(blue->Discs().isEmpty());
    // Here nothing blocks the store, so the drop has also saved the move.
    EXPECT_FALSE(context()->hasChanges());
    // The tree is rebuilt, which forgets the drag.
    EXPECT_TRUE(window->draggingItems.isEmpty());
}

namespace {

// The program's reader with its drive pointed at an image (or at none).
class CBImageDrive : public CBCDReader
{
public:
    // The path of an image stands in for the device, so the real reader does the parsing and only
    // the choice of drive is replaced.
    QString readTOC(const QString& device) override { return real->readTOC(device); }
    QString lastDriveWithDisc() override { return drive; }
    CBCDReader* real = nullptr;
    QString drive;
};

} // namespace

// The inserted CD selects the first album holding a disc of its table of contents, in every view;
// no match, or the track tree, says so; no disc, or one that cannot be read, says nothing.
TEST_F(CBMusicWindowCommandsTest, FindingTheInsertedCDSelectsItsAlbum)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    addDisc(blue, 1)->setTOC(QStringLiteral("150 9000"));
    addDisc(green, 1)->setTOC(QStringLiteral("150 4575"));
    // The disc to be found is green's second, so a search that looked only at each album's first
    // disc would miss it.
    addDisc(green, 2)->setTOC(QStringLiteral("150 20000 40000 60000"));
    CBTreeController* items = window->itemsTreeController();
    items->setContent({blue, green});
    items->setSelectedObjects({blue});

    QTemporaryDir images;
    ASSERT_TRUE(images.isValid());
    CBImageDrive drive;
    drive.real = CBCDReader::installed();
    ASSERT_TRUE(drive.real);
    CBCDReader::install(&drive);
    const QString second = CBDiscImage::write(images.path(), QStringLiteral("second"), QStringLiteral("150 20000 40000 60000"));
    // Begins with the same number as every stored table, so only a comparison of the whole table
    // tells it apart.
    const QString unknown = CBDiscImage::write(images.path(), QStringLiteral("unknown"), QStringLiteral("150 30000"));
    QFile orphan(images.filePath(QStringLiteral("orphan.cue")));
    ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
    // The cue sheet names a data file that is never written, which gives a drive that reports a
    // disc whose contents cannot be read.
    orphan.write("FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    orphan.close();

    struct Case
    {
        QString drive;
        int tree;
        CBAlbum* selected; // after the command
        bool notFound;     // the "CD not found" alert
    };
    const Case cases[] = {
        {second, 0, green, false},
        {unknown, 0, blue, true},
        {second, 1, blue, true},
        {QString(), 0, blue, false},
        {orphan.fileName(), 0, blue, false},
    };
    for (const Case& c : cases) {
        window->setTreeType(c.tree);
        items->setContent({blue, green});
        // Every case starts from blue again; otherwise green, selected by the first case, would
        // still be selected in the later ones.
        items->setSelectedObjects({blue});
        drive.drive = c.drive;
        // The runner keeps the alerts of all cases, so only those added after this count belong to
        // the current one.
        const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
        if (c.notFound)
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        window->findCDByScanning();
        EXPECT_EQ(items->selectedObjects(), QList<CBObject*>{c.selected}) << c.drive.toStdString() << " tree " << c.tree;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
        ASSERT_EQ(waits.size(), c.notFound ? 1 : 0) << c.drive.toStdString();
        if (c.notFound) {
            EXPECT_EQ(waits[0].title, QStringLiteral("CD not found"));
            EXPECT_EQ(waits[0].text, QStringLiteral("CD not found in database."));
        }
    }
    // The replacement is a local object, so the real reader must be back before the test returns.
    CBCDReader::install(drive.real);
}
