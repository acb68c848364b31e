/*
 * Shows one scanned album as a tree of tracks, lets the person reorder them by dragging or with
 * two buttons, and adds the album to the open collection. addSelectedFiles comes first: it finds
 * the album among the controller's folder items and makes it the single root in m_musicFilesArray,
 * the list the outline model was given by address. Button moves reorder the children of that node,
 * which the controller's list shares, and addAlbum later takes its values from the same node.
 * After a button move the tree is reloaded before the selection is rebuilt, because indexes do not
 * carry over.
 */
#include "addfiles/CBTrackOrderWindow.h"

#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "audiofiles/CBAddFilesLinking.h"
#include "audiofiles/CBTagReader.h"
#include "foundation/CBDebugger.h"
#include "model/CBMusicCollectible.h"
#include "shell/CBDocument.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Window keeps this a window of its own although it has a parent; the parent still owns it and
// deletes it.
CBTrackOrderWindow::CBTrackOrderWindow(CBAddFilesController* controller, QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("reorderingTracksWindow"));
    setWindowTitle(QStringLiteral("Track Order"));
    resize(760, 460);

    m_reorderingAlbumCoverImageView = new QLabel(this);
    m_reorderingAlbumCoverImageView->setObjectName(QStringLiteral("reorderingAlbumCoverImageView"));
    m_reorderingAlbumCoverImageView->setFixedSize(72, 72);
    m_reorderingAlbumCoverImageView->setAlignment(Qt::AlignCenter);
    m_reorderingAlbumCoverImageView->setFrameShape(QFrame::StyledPanel);
    m_reorderingAlbumTitle = new QLabel(this);
    m_reorderingAlbumTitle->setObjectName(QStringLiteral("reorderingAlbumTitle"));
    QFont bold = m_reorderingAlbumTitle->font();
    bold.setBold(true);
    m_reorderingAlbumTitle->setFont(bold);
    m_reorderingArtistName = new QLabel(this);
    m_reorderingArtistName->setObjectName(QStringLiteral("reorderingArtistName"));
    auto* names = new QVBoxLayout;
    names->addWidget(new QLabel(QStringLiteral("Put the tracks in order, then add the album."), this));
    names->addWidget(m_reorderingAlbumTitle);
    names->addWidget(m_reorderingArtistName);
    names->addStretch();
    auto* header = new QHBoxLayout;
    header->addWidget(m_reorderingAlbumCoverImageView);
    header->addLayout(names, 1);

    m_model = new CBAddFilesOutlineModel(this);
    // The model gets the address of the member list, so the list must live as long as the model,
    // and a change to it needs reloadExpanded before the tree shows it.
    m_model->setRoots(&m_musicFilesArray);
    m_reorderingTracksTable = new QTreeView(this);
    m_reorderingTracksTable->setObjectName(QStringLiteral("reorderingTracksTable"));
    m_reorderingTracksTable->setModel(m_model);
    m_reorderingTracksTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_reorderingTracksTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_reorderingTracksTable->setAlternatingRowColors(true);
    m_reorderingTracksTable->setUniformRowHeights(true);
    m_reorderingTracksTable->header()->setStretchLastSection(true);
    // Tracks dragged within the album (or between its discs) take the place they are dropped at.
    m_model->setAcceptsDrops(true);
    m_reorderingTracksTable->setDragEnabled(true);
    m_reorderingTracksTable->setAcceptDrops(true);
    m_reorderingTracksTable->setDropIndicatorShown(true);
    m_reorderingTracksTable->setDragDropMode(QAbstractItemView::DragDrop);
    m_reorderingTracksTable->setDefaultDropAction(Qt::MoveAction);
    // Runs after a drop: the tree is unfolded again and the dropped nodes are selected at their
    // new places. They are looked up by node, since their rows have changed, and a node without an
    // index is skipped.
    m_model->setNodesDroppedHandler([this](const CBAddFilesItemList& nodes, bool) {
        m_reorderingTracksTable->expandAll();
        QItemSelection selection;
        for (const CBAddFilesItemPtr& node : nodes)
            if (const QModelIndex index = m_model->indexOf(node.get()); index.isValid())
                selection.select(index, index.siblingAtColumn(m_model->columnCount(index.parent()) - 1));
        m_reorderingTracksTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    });
    // The widths come after setModel, because a header without columns ignores them.
    const QList<std::pair<int, int>> widths = {{CBAddFilesOutlineModel::CheckColumn, 26}, {CBAddFilesOutlineModel::IconColumn, 26},
                                               {CBAddFilesOutlineModel::TitleColumn, 220}, {CBAddFilesOutlineModel::ArtistColumn, 130},
                                               {CBAddFilesOutlineModel::TrackNrColumn, 40}, {CBAddFilesOutlineModel::LengthColumn, 56},
                                               {CBAddFilesOutlineModel::FileColumn, 150}};
    for (const auto& [column, width] : widths)
        m_reorderingTracksTable->setColumnWidth(column, width);

    m_upButton = new QPushButton(QStringLiteral("▲"), this);
    m_upButton->setObjectName(QStringLiteral("upButton"));
    // The tag is the direction handed to moveRows: 0 moves up, 1 moves down.
    m_upButton->setProperty("tag", 0);
    m_upButton->setToolTip(QStringLiteral("Move the selected tracks up"));
    m_downButton = new QPushButton(QStringLiteral("▼"), this);
    m_downButton->setObjectName(QStringLiteral("downButton"));
    m_downButton->setProperty("tag", 1);
    m_downButton->setToolTip(QStringLiteral("Move the selected tracks down"));
    auto* moveButtons = new QVBoxLayout;
    moveButtons->addStretch();
    for (QPushButton* button : {m_upButton, m_downButton}) {
        button->setFixedWidth(36);
        // Push buttons in a dialog are auto-default, so Return on a focused arrow would press it;
        // switching that off leaves Return to Add Album.
        button->setAutoDefault(false);
        moveButtons->addWidget(button);
    }
    moveButtons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_reorderingTracksTable, 1);
    middle->addLayout(moveButtons);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_addAlbumButton = new QPushButton(QStringLiteral("Add Album"), this);
    m_addAlbumButton->setObjectName(QStringLiteral("addAlbumButton"));
    m_addAlbumButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_addAlbumButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);

    connect(m_upButton, &QPushButton::clicked, this, [this] { moveToRowReorderingTable(m_upButton->property("tag").toInt()); });
    connect(m_downButton, &QPushButton::clicked, this,
            [this] { moveToRowReorderingTable(m_downButton->property("tag").toInt()); });
    connect(m_addAlbumButton, &QPushButton::clicked, this, [this] { addAlbum(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelReorderingTracksWindow(); });
}

CBTrackOrderWindow::~CBTrackOrderWindow() = default;

// Can be called again for another album: the list and the labels are emptied before they are
// filled. With no music album selected the window still opens, but empty, and addAlbum then
// returns at once.
void CBTrackOrderWindow::addSelectedFiles()
{
    if (!m_controller)
        return;
    if (CBLinkTracksWindow* linking = m_controller->linkingTracksWindow())
        linking->hide();
    m_controller->hideChooser();

    m_musicFilesArray.clear();
    // The album of the selected row: a track or disc row stands for its album.
    const CBAddFilesItem* selected = m_controller->selectedNodes().value(0).get();
    CBAddFilesItemPtr album;
    for (const CBAddFilesItemPtr& root : m_controller->folderItems()) {
        // Looks at the root, its children and its grandchildren, so a track inside a disc (album,
        // disc, track) still leads to the album at the top.
        bool holds = root.get() == selected;
        for (const CBAddFilesItemPtr& child : root->children()) {
            holds = holds || child.get() == selected;
            for (const CBAddFilesItemPtr& grandChild : child->children())
                holds = holds || grandChild.get() == selected;
        }
        // Without a selection the pointer is null, and the test on it keeps any root from being
        // taken.
        if (selected && holds) {
            album = root;
            break;
        }
    }
    // Emptied first, since the lines below set a label only when there is something to show;
    // otherwise the previous album's text or cover would stay.
    m_reorderingArtistName->clear();
    m_reorderingAlbumTitle->clear();
    m_reorderingAlbumCoverImageView->clear();
    if (auto* music = CBAddFilesMusicItem::from(album)) {
        m_musicFilesArray.append(album);
        // Must come before music->cover() is read below.
        CBTagReader::storeCoverForAlbumItem(*music);
        if (!music->artist().isEmpty())
            m_reorderingArtistName->setText(music->artist());
        if (!music->title().isEmpty())
            m_reorderingAlbumTitle->setText(music->title());
        QPixmap cover;
        // 68 pixels leave room for the frame in the 72-pixel label; a 600 by 300 cover becomes 68
        // by 34.
        if (!music->cover().isEmpty() && cover.loadFromData(music->cover()))
            m_reorderingAlbumCoverImageView->setPixmap(cover.scaled(QSize(68, 68), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    reloadExpanded();
    show();
    raise();
    activateWindow();
}

QList<int> CBTrackOrderWindow::shitIndexSet(const QList<int>& indexes, int offset)
{
    return CBAddFilesLinking::shitIndexSet(indexes, offset);
}

// Does nothing when the selection is empty, includes the album row or spans several parents.
void CBTrackOrderWindow::moveToRowReorderingTable(int senderTag)
{
    // The block is the selected rows under one parent (the album, or a disc of it): rows of
    // another level would be indexes into another list.
    const QModelIndexList rows = m_reorderingTracksTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The album row itself cannot move.
    const QModelIndex parentIndex = rows.constFirst().parent();
    const CBAddFilesItemPtr parent = m_model->nodeAt(parentIndex);
    if (!parentIndex.isValid() || !parent)
        return;
    QList<int> block;
    // One row under another parent cancels the whole move: with a track of disc 1 and a track of
    // disc 2 selected, nothing changes.
    for (const QModelIndex& row : rows) {
        if (row.parent() != parentIndex)
            return;
        block.append(row.row());
    }
    // Row -1 leaves the direction to the tag. The result holds the block's new rows, so rows 2 and
    // 3 moved up come back as 1 and 2; no result means there is nothing to refresh.
    const std::optional<QList<int>> moved = CBAddFilesLinking::moveRows(parent->mutableChildren(), block, -1, senderTag);
    if (!moved)
        return;
    reloadExpanded();
    // The parent is found again by its node, because parentIndex dates from before the reload.
    const QModelIndex newParent = m_model->indexOf(parent.get());
    QItemSelection selection;
    for (int row : *moved)
        selection.select(m_model->index(row, 0, newParent), m_model->index(row, m_model->columnCount(newParent) - 1, newParent));
    // Selecting the moved rows again lets repeated clicks carry the same tracks further.
    m_reorderingTracksTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CBTrackOrderWindow::addAlbum()
{
    if (!m_controller || m_musicFilesArray.isEmpty())
        return;
    const CBAddFilesItemPtr node = m_musicFilesArray.constFirst();
    auto* music = CBAddFilesMusicItem::from(node);
    if (!music)
        return;
    CBTagReader::storeCoverForAlbumItem(*music);
    // Asked before addCollectible, so that declining leaves the collection untouched and this
    // window open.
    if (!m_controller->checkAlreadyInCollection(*music))
        return;
    CBDocument* document = m_controller->rootDocument();
    auto* album = document ? dynamic_cast<CBMusicCollectible*>(document->addCollectible()) : nullptr;
    if (!album) {
        CBDebugLog(QStringLiteral("No open collection to add the album to"));
        return;
    }
    // The values go in before the calls below, which work on the filled album.
    CBAddFilesAlbums::setValuesForCollectible(album, *music, true);
    album->loadTransients();
    album->updateLastEditDate();
    album->updateSearchField();
    // The album row goes; its files stay in the lists of scanned files.
    m_controller->folderItems().removeAll(node);
    cancelReorderingTracksWindow();
    m_controller->saveAndReloadMainTable();
    // The outline is reloaded here only when the controller did not close and go on to editing.
    if (!m_controller->closeAndEditAfterLinkIfSet())
        m_controller->reloadOutline(true);
}

// Only hides: button moves already made stay in the album node, so opening the same album again
// shows the changed order.
void CBTrackOrderWindow::cancelReorderingTracksWindow()
{
    hide();
}

// Expanding comes second, so that it applies to the reloaded rows and the tracks inside discs are
// visible.
void CBTrackOrderWindow::reloadExpanded()
{
    m_model->reload();
    m_reorderingTracksTable->expandAll();
}
