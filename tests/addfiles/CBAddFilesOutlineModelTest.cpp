/*
 * Checks how a tree of shared item nodes is presented and regrouped through Qt's item-model
 * interface. A fixture builds albums, discs and tracks, a test hands the model the address of a
 * root list, and the helpers read cells back through indexOf() and data(), so expectations are
 * written as displayed text. Edits go in through setData() for ticks and through mimeData()
 * followed by dropMimeData() for moves. The mime data itself is empty: the dragged nodes are held
 * by the model between those two calls, so a drop has to follow the mimeData() call it belongs to.
 * QPixmap and the tree view also need a running QApplication.
 */
#include "addfiles/CBAddFilesOutlineModel.h"

#include "audiofiles/CBAddFilesMusicItem.h"
#include "foundation/CBImageStorage.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>

namespace {

using OutlineMusicPtr = std::shared_ptr<CBAddFilesMusicItem>;

// Builds a leaf node. The file name carries an album folder, so the tests can tell the file
// column, which shows just "01 Intro.mp3", from the path column, which shows "/music/Some Album/01
// Intro.mp3". The length is a string of whole seconds, so "187" is shown as "03:07".
OutlineMusicPtr outlineTrack(const QString& title, const QString& number, const QString& seconds)
{
    auto track = std::make_shared<CBAddFilesMusicItem>(title, QStringLiteral("Some Album/") + number + QLatin1Char(' ') + title + QStringLiteral(".mp3"));
    // Reads the name back from the finished track, so the path and the file name cannot drift
    // apart.
    track->setTrackPath(QStringLiteral("/music/") + track->filename());
    track->setNumber(number);
    track->setLength(seconds);
    track->setArtist(title + QStringLiteral(" Artist"));
    return track;
}

// Builds an album or a disc from the same item class; what differs is the place in the tree and
// the empty title given to discs. The length is passed in rather than summed here, so callers must
// keep it equal to the sum of the children.
OutlineMusicPtr outlineGroup(const QString& title, const QString& artist, const QString& number, const QString& seconds,
                             const CBAddFilesItemList& children)
{
    auto group = std::make_shared<CBAddFilesMusicItem>(title, QStringLiteral("Some Album"), children);
    group->setArtist(artist);
    group->setNumber(number);
    group->setLength(seconds);
    return group;
}

// "Discs": one disc of two tracks and one of one; "Loose": two tracks; "Gone": an album whose
// files were all added.
struct OutlineFixture
{
    // The tests pass the address of this list to the model, so the fixture is declared before the
    // model and is destroyed after it.
    CBAddFilesItemList roots;
    // These pointers share ownership with the tree, so a test can still look up a node after a
    // drop has moved it to another parent.
    CBAddFilesItemPtr discs, disc1, disc2, loose, gone;
    CBAddFilesItemPtr d1, d2, d3, l1, l2;

    // Builds from the leaves up, because a group takes its children when it is constructed. The
    // lengths add up at each level: 187 + 65 = 252 for the first disc, and 252 + 3600 = 3852 for
    // the album.
    OutlineFixture()
    {
        d1 = outlineTrack(QStringLiteral("Intro"), QStringLiteral("01"), QStringLiteral("187"));
        d2 = outlineTrack(QStringLiteral("Song"), QStringLiteral("02"), QStringLiteral("65"));
        d3 = outlineTrack(QStringLiteral("Coda"), QStringLiteral("01"), QStringLiteral("3600"));
        disc1 = outlineGroup(QString(), QStringLiteral("Band"), QStringLiteral("01"), QStringLiteral("252"), {d1, d2});
        disc2 = outlineGroup(QString(), QStringLiteral("Band"), QStringLiteral("02"), QStringLiteral("3600"), {d3});
        discs = outlineGroup(QStringLiteral("Discs"), QStringLiteral("Band"), QString(), QStringLiteral("3852"), {disc1, disc2});
        l1 = outlineTrack(QStringLiteral("One"), QStringLiteral("01"), QStringLiteral("10"));
        l2 = outlineTrack(QStringLiteral("Two"), QStringLiteral("02"), QStringLiteral("20"));
        loose = outlineGroup(QStringLiteral("Loose"), QStringLiteral("Crew"), QString(), QStringLiteral("30"), {l1, l2});
        // Number and length are left empty, which covers a group without children: its file cell
        // is blank and its length reads "00:00".
        gone = outlineGroup(QStringLiteral("Gone"), QStringLiteral("Duo"), QString(), QString(), {});
        // One album starts ticked and the others do not, so the tick test sees both states before
        // it changes anything.
        discs->setIsChecked(true);
        // The roots are already in order of artist: Band, Crew, Duo. A later change of this order
        // therefore comes from sorting after a drop.
        roots = {discs, loose, gone};
    }
};

QString outlineText(const CBAddFilesOutlineModel& model, const CBAddFilesItemPtr& node, int column)
{
    return model.data(model.indexOf(node.get(), column)).toString();
}

// The children titles with their numbers, as the model shows them.
QString outlineChildren(const CBAddFilesOutlineModel& model, const CBAddFilesItemPtr& node)
{
    // Goes through the model's indexes and not the node's own child list, so a model whose rows
    // have fallen out of step with the tree is noticed. The first disc gives "Intro:01 Song:02", a
    // group without rows gives an empty string, and a disc, having no title, appears as ":01".
    const QModelIndex parent = model.indexOf(node.get());
    QStringList shown;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex title = model.index(row, CBAddFilesOutlineModel::TitleColumn, parent);
        const auto child = CBAddFilesMusicItem::from(model.nodeAt(title));
        shown.append(title.data().toString() + QLatin1Char(':') + (child ? child->number() : QString()));
    }
    return shown.join(QLatin1Char(' '));
}

// Renders the icon at 16 by 16 and converts it to ARGB32, the format the expected files are
// converted to, so that the comparison is about pixels and not about storage format.
QImage outlineImage(const QVariant& icon)
{
    return qvariant_cast<QIcon>(icon).pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Covers the structure first, then cell texts, fonts and icons. The structural checks go both
// ways, from parent to child by row and from child to parent, since a tree view relies on the two
// agreeing.
TEST(CBAddFilesOutlineModelTest, ShowsAlbumsDiscsAndTracks)
{
    OutlineFixture f;
    CBAddFilesOutlineModel model;
    model.setRoots(&f.roots);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.rowCount(model.indexOf(f.discs.get())), 2);
    EXPECT_EQ(model.rowCount(model.indexOf(f.disc1.get())), 2);
    EXPECT_EQ(model.parentOf(f.d2.get()), f.disc1.get());
    EXPECT_EQ(model.parentOf(f.disc2.get()), f.discs.get());
    EXPECT_EQ(model.parentOf(f.discs.get()), nullptr);
    EXPECT_EQ(model.nodeAt(model.index(1, 0, model.indexOf(f.disc1.get()))), f.d2);
    EXPECT_EQ(model.parent(model.indexOf(f.d3.get())), model.indexOf(f.disc2.get()));

    using M = CBAddFilesOutlineModel;
    // One expected cell. An invalid QVariant differs from an empty string here: the disc's file
    // cell must return no value, while its path cell must return a valid but empty text.
    struct Case
    {
        const char* row;
        CBAddFilesItemPtr node;
        int column;
        QVariant shown; // display role; an invalid QVariant: nothing at all
    } cases[] = {
        {"album", f.discs, M::TitleColumn, QStringLiteral("Discs")},
        {"album", f.discs, M::ArtistColumn, QStringLiteral("Band")},
        {"album", f.discs, M::TrackNrColumn, QStringLiteral("")},
        {"album", f.discs, M::LengthColumn, QStringLiteral("64:12")},
        {"album", f.discs, M::FileColumn, QStringLiteral("3 files")},
        {"album", f.discs, M::PathColumn, QStringLiteral("")},
        {"album of loose tracks", f.loose, M::FileColumn, QStringLiteral("2 files")},
        {"album of loose tracks", f.loose, M::LengthColumn, QStringLiteral("00:30")},
        {"empty album", f.gone, M::FileColumn, QStringLiteral("")},
        {"empty album", f.gone, M::LengthColumn, QStringLiteral("00:00")},
        {"disc", f.disc1, M::TitleColumn, QString()},
        {"disc", f.disc1, M::ArtistColumn, QStringLiteral("Band")},
        {"disc", f.disc1, M::TrackNrColumn, QStringLiteral("")},
        {"disc", f.disc1, M::LengthColumn, QStringLiteral("04:12")},
        {"disc", f.disc1, M::FileColumn, QVariant()},
        {"disc", f.disc1, M::PathColumn, QStringLiteral("")},
        {"track", f.d1, M::TitleColumn, QStringLiteral("Intro")},
        {"track", f.d1, M::ArtistColumn, QStringLiteral("Intro Artist")},
        {"track", f.d1, M::TrackNrColumn, QStringLiteral("01")},
        {"track", f.d1, M::LengthColumn, QStringLiteral("03:07")},
        {"track", f.d1, M::FileColumn, QStringLiteral("01 Intro.mp3")},
        {"track", f.d1, M::PathColumn, QStringLiteral("/music/Some Album/01 Intro.mp3")},
        {"track", f.d1, M::CheckColumn, QVariant()},
    };
    for (const Case& c : cases) {
        // Validity and text are compared separately, because an invalid QVariant also converts to
        // an empty string and the text check alone would not tell them apart.
        const QVariant shown = model.data(model.indexOf(c.node.get(), c.column));
        EXPECT_EQ(shown.isValid(), c.shown.isValid()) << c.row << " " << M::columnIdentifier(c.column).toStdString();
        EXPECT_EQ(shown.toString().toStdString(), c.shown.toString().toStdString())
            << c.row << " " << M::columnIdentifier(c.column).toStdString();
    }

    // Bold for rows with children or without parent, never in the tick column.
    const auto bold = [&](const CBAddFilesItemPtr& node, int column) {
        // A missing font converts to a default QFont, which is not bold, so this helper cannot
        // tell "no font" from "plain font". The tick column is therefore checked with isValid()
        // below.
        return qvariant_cast<QFont>(model.data(model.indexOf(node.get(), column), Qt::FontRole)).bold();
    };
    EXPECT_TRUE(bold(f.discs, M::TitleColumn));
    EXPECT_TRUE(bold(f.gone, M::LengthColumn));
    EXPECT_TRUE(bold(f.disc1, M::ArtistColumn));
    EXPECT_FALSE(bold(f.d1, M::TitleColumn));
    EXPECT_FALSE(model.data(model.indexOf(f.discs.get(), M::CheckColumn), Qt::FontRole).isValid());

    // Icons: folder for a root, note for a track, CD for a disc.
    const auto image = [](const char* name) {
        return QImage(CBImageStorage::bundleImagePath(QLatin1String(name))).convertToFormat(QImage::Format_ARGB32);
    };
    // Guards the comparisons below: two images that failed to load are both null and would compare
    // equal.
    ASSERT_FALSE(image("MusicFolderIcon-16x16.png").isNull());
    ASSERT_FALSE(image("Track.png").isNull());
    ASSERT_FALSE(image("CD.png").isNull());
    EXPECT_EQ(outlineImage(model.data(model.indexOf(f.gone.get(), M::IconColumn), Qt::DecorationRole)),
              image("MusicFolderIcon-16x16.png"));
    EXPECT_EQ(outlineImage(model.data(model.indexOf(f.d3.get(), M::IconColumn), Qt::DecorationRole)), image("Track.png"));
    EXPECT_EQ(outlineImage(model.data(model.indexOf(f.disc2.get(), M::IconColumn), Qt::DecorationRole)), image("CD.png"));
    EXPECT_FALSE(model.data(model.indexOf(f.d3.get(), M::TitleColumn), Qt::DecorationRole).isValid());

    EXPECT_EQ(M::columnIdentifier(M::CheckColumn), QStringLiteral("isChecked"));
    EXPECT_EQ(M::columnIdentifier(M::TrackNrColumn), QStringLiteral("tracknr"));
    EXPECT_EQ(M::columnIdentifier(M::PathColumn), QStringLiteral("path"));
}

// In flat mode the given list is shown as it stands, in its own order, even though its tracks
// belong to different albums. Rows have no children, and asking for an index below one gives an
// invalid index.
TEST(CBAddFilesOutlineModelTest, FlatModeShowsTheRootsOnly)
{
    OutlineFixture f;
    CBAddFilesItemList files{f.l2, f.d1};
    CBAddFilesOutlineModel model;
    model.setRoots(&files, true);
    model.setAcceptsDrops(true);
    EXPECT_TRUE(model.isFlat());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.nodeAt(model.index(1, 0)), f.d1);
    EXPECT_FALSE(model.index(0, 0, model.index(1, 0)).isValid());
    EXPECT_EQ(outlineText(model, f.d1, CBAddFilesOutlineModel::FileColumn), QStringLiteral("01 Intro.mp3"));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDropEnabled);
}

// Just a root that has children can be ticked. The test goes through reading, flags and writing,
// since a view uses all three, and counts how often the handler is told.
TEST(CBAddFilesOutlineModelTest, TickColumnOnlyForAlbumsWithChildren)
{
    OutlineFixture f;
    CBAddFilesOutlineModel model;
    model.setRoots(&f.roots);
    int told = 0;
    model.setCheckedChangedHandler([&] { ++told; });
    const auto check = [&](const CBAddFilesItemPtr& node) { return model.indexOf(node.get(), CBAddFilesOutlineModel::CheckColumn); };

    EXPECT_EQ(model.data(check(f.discs), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(model.data(check(f.loose), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_TRUE(model.flags(check(f.loose)) & Qt::ItemIsUserCheckable);
    // An album without children, a disc and a track: none offers a check state, and a refused
    // setData() must leave the node unticked and the handler uncalled.
    for (const auto& node : {f.gone, f.disc1, f.d1}) {
        EXPECT_FALSE(model.data(check(node), Qt::CheckStateRole).isValid()) << node->title().toStdString();
        EXPECT_FALSE(model.flags(check(node)) & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(model.setData(check(node), Qt::Checked, Qt::CheckStateRole));
        EXPECT_FALSE(node->isChecked());
    }
    EXPECT_EQ(told, 0);

    EXPECT_TRUE(model.setData(check(f.loose), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(f.loose->isChecked());
    EXPECT_TRUE(model.setData(check(f.discs), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(f.discs->isChecked());
    // One call for each of the two accepted changes, ticking and unticking alike.
    EXPECT_EQ(told, 2);
    // Only the tick column ticks.
    EXPECT_FALSE(model.setData(model.indexOf(f.loose.get(), CBAddFilesOutlineModel::TitleColumn), Qt::Unchecked,
                               Qt::CheckStateRole));
    EXPECT_TRUE(f.loose->isChecked());
}

// Follows two moves in a row on the same tree, so the second starts from the result of the first.
// Each step checks the new order, the renumbering and the totals of the albums concerned.
TEST(CBAddFilesOutlineModelTest, DragAndDropRegroupsThroughTheModel)
{
    OutlineFixture f;
    CBAddFilesOutlineModel model;
    model.setRoots(&f.roots);
    model.setAcceptsDrops(true);
    CBAddFilesItemList dropped;
    int drops = 0;
    bool collapse = false;
    // Runs after the regrouping, when the moved nodes can be found again by indexOf(). The
    // captured variables record the call so that it can be checked after the drop.
    model.setNodesDroppedHandler([&](const CBAddFilesItemList& nodes, bool shouldCollapse) {
        ++drops;
        dropped = nodes;
        collapse = shouldCollapse;
        // The window selects them: they have rows again by now.
        for (const auto& node : nodes)
            EXPECT_TRUE(model.indexOf(node.get()).isValid());
    });
    EXPECT_EQ(model.mimeTypes(), QStringList{QStringLiteral("BasicTableViewDragAndDropDataType")});
    EXPECT_EQ(model.supportedDropActions(), Qt::MoveAction);
    EXPECT_TRUE(model.flags(model.indexOf(f.d1.get())) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.indexOf(f.d1.get())) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(model.flags(model.indexOf(f.disc1.get())) & Qt::ItemIsDropEnabled);

    // A track together with an album: only the album goes; several columns of one row count once.
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexOf(f.l1.get()), model.indexOf(f.loose.get()),
                                                    model.indexOf(f.loose.get(), 3)}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("BasicTableViewDragAndDropDataType")));
    // The format name alone marks the drag as the model's own; which nodes are moving is read from
    // draggingItems().
    EXPECT_TRUE(data->data(QStringLiteral("BasicTableViewDragAndDropDataType")).isEmpty());
    EXPECT_EQ(model.draggingItems(), CBAddFilesItemList{f.loose});

    // Two tracks, selected from the bottom up, dropped into the first disc above its second track.
    data.reset(model.mimeData({model.indexOf(f.l2.get(), 2), model.indexOf(f.l1.get())}));
    // The indexes were passed as Two, One, but the dragged nodes come out in tree order, which is
    // the order they are inserted in.
    EXPECT_EQ(model.draggingItems(), (CBAddFilesItemList{f.l1, f.l2}));
    const QModelIndex disc1 = model.indexOf(f.disc1.get());
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, 1, 0, disc1));
    // Row 1 puts the tracks before the old second child: Intro, One, Two, Song. The children are
    // then renumbered 01 to 04, so "Song" changes from 02 to 04.
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 1, 0, disc1));
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(dropped, (CBAddFilesItemList{f.l1, f.l2}));
    EXPECT_TRUE(collapse);
    EXPECT_EQ(outlineChildren(model, f.disc1), QStringLiteral("Intro:01 One:02 Two:03 Song:04"));
    EXPECT_EQ(outlineChildren(model, f.loose), QString());
    EXPECT_EQ(model.parentOf(f.l2.get()), f.disc1.get());
    // The album counts tracks through its discs, 3 + 2 = 5, and its length grows from 3852 to 3882
    // seconds, which is 64:42.
    EXPECT_EQ(outlineText(model, f.discs, CBAddFilesOutlineModel::FileColumn), QStringLiteral("5 files"));
    EXPECT_EQ(outlineText(model, f.discs, CBAddFilesOutlineModel::LengthColumn), QStringLiteral("64:42"));
    EXPECT_TRUE(model.draggingItems().isEmpty());

    // A disc dropped on an album (row -1): at its end; the roots are sorted by artist.
    CBAddFilesMusicItem::from(f.discs)->setArtist(QStringLiteral("zz"));
    data.reset(model.mimeData({model.indexOf(f.disc2.get())}));
    // Qt passes row -1 and column -1 for a drop on the item itself. As the sole disc of its new
    // album, the disc is dissolved, and its track "Coda" appears directly below the album.
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.indexOf(f.gone.get())));
    EXPECT_EQ(outlineChildren(model, f.gone), QStringLiteral("Coda:01"));
    EXPECT_EQ(model.nodeAt(model.index(0, 0)), f.loose);
    EXPECT_EQ(model.nodeAt(model.index(2, 0)), f.discs);
    EXPECT_EQ(model.rowCount(model.indexOf(f.discs.get())), 4); // the lone disc left gave its tracks
}

// Tries one refused drop after another on the same model and compares the tree with its starting
// state once at the end, so a change made by any of them shows up.
TEST(CBAddFilesOutlineModelTest, RefusedDropsChangeNothing)
{
    OutlineFixture f;
    CBAddFilesOutlineModel model;
    model.setRoots(&f.roots);
    model.setAcceptsDrops(true);
    int drops = 0;
    model.setNodesDroppedHandler([&](const CBAddFilesItemList&, bool) { ++drops; });
    // Records the discs and the tracks of two groups, joined by a bar so that a node moving from
    // one group to another cannot give the same text.
    const QString before = outlineChildren(model, f.discs) + QLatin1Char('|') + outlineChildren(model, f.disc1) +
                           QLatin1Char('|') + outlineChildren(model, f.loose);

    std::unique_ptr<QMimeData> data(model.mimeData({model.indexOf(f.l1.get())}));
    struct Case
    {
        const char* what;
        int row;
        QModelIndex parent;
    } cases[] = {
        {"onto a track", -1, model.indexOf(f.d2.get())},
        {"onto the top level", 1, QModelIndex()},
        {"onto the empty space", -1, QModelIndex()},
    };
    // The indexes in the table were taken before the loop and are not persistent; they stay usable
    // because a refused drop does not alter the rows. Asking first and dropping anyway must both
    // be refused, since dropMimeData() can be called without canDropMimeData().
    for (const Case& c : cases) {
        EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, c.row, 0, c.parent)) << c.what;
        EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, c.row, 0, c.parent)) << c.what;
    }
    // A disc onto a disc; an album into itself.
    data.reset(model.mimeData({model.indexOf(f.disc2.get())}));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.indexOf(f.disc1.get())));
    data.reset(model.mimeData({model.indexOf(f.loose.get())}));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, model.indexOf(f.loose.get())));
    // Data of another kind.
    QMimeData text;
    // Holds plain text and lacks the model's own format, so it is turned away even from a disc,
    // which otherwise accepts tracks.
    text.setText(QStringLiteral("Intro"));
    EXPECT_FALSE(model.dropMimeData(&text, Qt::MoveAction, 0, 0, model.indexOf(f.disc1.get())));
    // Drops not switched on (the list is only shown).
    model.setAcceptsDrops(false);
    // The drag is prepared again, so this is the track and target kind that a model with drops
    // switched on accepts; here the switch decides.
    data.reset(model.mimeData({model.indexOf(f.l1.get())}));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, model.indexOf(f.disc1.get())));

    EXPECT_EQ(drops, 0);
    EXPECT_EQ(outlineChildren(model, f.discs) + QLatin1Char('|') + outlineChildren(model, f.disc1) + QLatin1Char('|') +
                  outlineChildren(model, f.loose),
              before);
    EXPECT_EQ(model.rowCount(), 3);
}

// The track-order window: one album as the only root; drops reorder its tracks.
TEST(CBAddFilesOutlineModelTest, OneAlbumRootsReorderTracks)
{
    OutlineFixture f;
    // A list with a single album, separate from the fixture's roots, so the other albums are not
    // part of this model.
    CBAddFilesItemList album{f.loose};
    CBAddFilesOutlineModel model;
    model.setRoots(&album);
    model.setAcceptsDrops(true);
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexOf(f.l2.get())}));
    // Source and target are the same album: taking "Two" from row 1 and inserting it at row 0
    // gives Two, One, and the numbers follow the new order. The root list keeps its one album.
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, model.indexOf(f.loose.get())));
    EXPECT_EQ(outlineChildren(model, f.loose), QStringLiteral("Two:01 One:02"));
    EXPECT_EQ(album, CBAddFilesItemList{f.loose});
}

// The drop as a tree view makes it from a position: on a disc's row, and on a track's row, which
// the view turns into a place beside the track.
TEST(CBAddFilesOutlineModelTest, DropsFromATreeView)
{
    OutlineFixture f;
    CBAddFilesOutlineModel model;
    model.setRoots(&f.roots);
    model.setAcceptsDrops(true);
    // Declared after the model, so the view is destroyed first and does not outlive the model it
    // displays.
    QTreeView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.setDefaultDropAction(Qt::MoveAction);
    view.resize(700, 400);
    view.show();
    // Rows below a collapsed parent have no visual rectangle, and the drop positions are computed
    // from those rectangles.
    view.expandAll();

    // Replays what a view receives during a real drag: enter, move and drop, sent to the viewport,
    // whose coordinates visualRect() uses. Calling mimeData() first makes the model remember the
    // dragged node. The events hold just a plain pointer to the data, so it must live until the
    // last one is handled.
    const auto dropAt = [&](const CBAddFilesItemPtr& dragged, const CBAddFilesItemPtr& onto, int dy) {
        std::unique_ptr<QMimeData> data(model.mimeData({model.indexOf(dragged.get())}));
        const QRect rect = view.visualRect(model.indexOf(onto.get(), CBAddFilesOutlineModel::TitleColumn));
        const QPoint at = rect.center() + QPoint(0, dy);
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted();
    };
    // The middle of a row that accepts drops means "on the item", so the track is added at the end
    // of the disc.
    EXPECT_TRUE(dropAt(f.l2, f.disc1, 0));
    EXPECT_EQ(outlineChildren(model, f.disc1), QStringLiteral("Intro:01 Song:02 Two:03"));
    // Expands again so that the rows below have rectangles, whatever the regrouping did to the
    // expanded state.
    view.expandAll();
    // The lower edge of the track "Intro": below it.
    const int lowerEdge = view.visualRect(model.indexOf(f.d1.get())).height() / 2 - 1;
    EXPECT_TRUE(dropAt(f.l1, f.d1, lowerEdge));
    EXPECT_EQ(outlineChildren(model, f.disc1), QStringLiteral("Intro:01 One:02 Song:03 Two:04"));
    EXPECT_EQ(outlineChildren(model, f.loose), QString());
}
