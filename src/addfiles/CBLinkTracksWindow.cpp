/*
 * Pairs scanned music files with the tracks of an album already in the collection, by putting them
 * side by side, row against row. selectItemToLink() fills both lists from the controller and shows
 * the window. The selected file rows are mirrored in m_draggedRows, and both the arrow buttons and
 * drops reorder the file list through moveToRow(). linkFilesToTracks() hands both lists to
 * CBAddFilesLinking, then has the controller drop the handled nodes, save and reload. The table
 * models read the window's lists in place, so a change to a list must be followed by a reload of
 * its model.
 */
#include "addfiles/CBLinkTracksWindow.h"

#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBTrackOrderWindow.h"
#include "audiofiles/CBAddFilesLinking.h"
#include "audiofiles/CBTagReader.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "model/CBTrack.h"
#include "platform/CBUserDefaults.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// ---- The two tables ----

// The files and the existing tracks side by side, in the same four columns.
class CBLinkTracksTableModel : public QAbstractTableModel
{
public:
    // The order is repeated in the titles of headerData() and in the fixed column numbers of
    // cbLinkTracksTable(); change all three together.
    enum Column { NumColumn, ArtistColumn, TitleColumn, LengthColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // A full reset, because the lists are changed outside the model with no row signals. It also
    // clears the view's selection, so the caller has to restore the rows or empty m_draggedRows.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // Cells have no children: a valid parent gives 0 rows, as a flat table must.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is tested against the current list, so an index from before the list shrank
        // gives an empty cell instead of reading past the end.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows())
            return {};
        return cellText(index.row(), index.column());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const titles[] = {"#", "Artist", "Title", "Length"};
        return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
    }

protected:
    // Subclasses supply the row count and the cell text. data() has checked the row before it
    // calls cellText(), but the column is left to the subclass.
    virtual int rows() const = 0;
    virtual QVariant cellText(int row, int column) const = 0;
};

// The left table, whose rows can be dragged. It holds no order of its own: a drop goes to the
// window, which changes the list and reloads this model.
class CBLinkTracksFilesModel : public CBLinkTracksTableModel
{
public:
    // The list is kept by pointer, so it must stay at the same address while the model is in use.
    // The window is also the QObject parent and deletes the model.
    CBLinkTracksFilesModel(CBLinkTracksWindow* window, const CBAddFilesItemList* files)
        : CBLinkTracksTableModel(window)
        , m_window(window)
        , m_files(files)
    {
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Drops are also allowed for the invalid index, which stands for the empty area below the
        // last row; without that, files could not be dropped at the end.
        Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
        if (index.isValid())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    QStringList mimeTypes() const override { return {CBAddFilesController::dragType()}; }

    // The rows travel as text ("1,2,5"): the window moves its own dragged rows, the data only
    // tells a drag of this table from anything else.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QStringList rows;
        // A selected row arrives as one index per cell; taking column 0 alone lists it once
        // instead of four times.
        for (const QModelIndex& index : indexes)
            if (index.column() == 0)
                rows.append(QString::number(index.row()));
        auto* data = new QMimeData;
        data->setData(CBAddFilesController::dragType(), rows.join(QLatin1Char(',')).toUtf8());
        return data;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        // Accepts the controller's drag type whatever the action or position; other data is
        // refused.
        return data && data->hasFormat(CBAddFilesController::dragType());
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override
    {
        // A drop onto row 2 arrives as row -1 with row 2 as parent and gives 2. A drop in the gap
        // above row 3 arrives as row 3. In the empty area of a table with 8 rows both are unset,
        // which gives 8.
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        // On a row: that row; between rows: the gap's row; below the last: the end.
        const int target = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
        // The target is all the window needs, as the rows to move are the selection it already
        // keeps in m_draggedRows.
        return m_window->dropRows(target);
    }

    // The view asks to remove the moved rows after a move; the move already happened.
    bool removeRows(int, int, const QModelIndex& = {}) override { return false; }

protected:
    int rows() const override { return int(m_files->size()); }

    QVariant cellText(int row, int column) const override
    {
        // Null when the entry is not a music item. Such a row still shows its number and title,
        // with artist and length left blank.
        const auto* node = CBAddFilesMusicItem::from(m_files->at(row));
        switch (column) {
        case NumColumn:
            // Numbered by place, not by the file's own tag, so a file moved from the third row to
            // the first changes from 3 to 1.
            return QString::number(row + 1);
        case ArtistColumn:
            return node ? node->artist() : QString();
        case TitleColumn:
            return m_files->at(row)->title();
        case LengthColumn:
            return node ? CBAddFilesLinking::nodeLengthText(*node) : QString();
        default:
            return {};
        }
    }

private:
    CBLinkTracksWindow* m_window;
    const CBAddFilesItemList* m_files;
};

// The right table, the fixed side of the pairing. It offers no drags and takes no drops, so the
// files are moved to fit the tracks.
class CBLinkTracksExistingModel : public CBLinkTracksTableModel
{
public:
    CBLinkTracksExistingModel(QObject* parent, const QList<CBTrack*>* tracks)
        : CBLinkTracksTableModel(parent)
        , m_tracks(tracks)
    {
    }

protected:
    int rows() const override { return int(m_tracks->size()); }

    QVariant cellText(int row, int column) const override
    {
        // A null entry keeps its row but shows blank cells, so the rows below it still stand
        // beside the right files.
        const CBTrack* track = m_tracks->at(row);
        if (!track)
            return {};
        switch (column) {
        case NumColumn:
            // The stored position, unlike the left table's running number; a track without one
            // shows 0.
            return QString::number(track->Position().value_or(0));
        case ArtistColumn: {
            // The artist shown is that of the whole album, repeated on each of its tracks; a track
            // without an album shows none.
            const CBAlbum* album = track->getAlbum();
            return album ? album->allArtistsString() : QString();
        }
        case TitleColumn:
            return track->Title();
        case LengthColumn:
            return CBAddFilesLinking::trackLengthText(*track);
        default:
            return {};
        }
    }

private:
    const QList<CBTrack*>* m_tracks;
};

// ---- The window ----

namespace {

// Both tables are built here, so they get the same columns and row height and a file lines up with
// the track beside it.
QTableView* cbLinkTracksTable(const QString& name, QAbstractItemModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    // The model comes first: the column settings below need the header to have its sections
    // already.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Set after the call for all columns, which would otherwise overwrite it. The title column
    // takes the spare width and the others can be resized by hand.
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setColumnWidth(0, 34);
    table->setColumnWidth(1, 130);
    table->setColumnWidth(3, 56);
    table->setAlternatingRowColors(true);
    return table;
}

// The size is fixed, so the layout stays the same with a large picture, a small one or none.
QLabel* cbLinkTracksCover(const QString& name, QWidget* parent)
{
    auto* cover = new QLabel(parent);
    cover->setObjectName(name);
    cover->setFixedSize(72, 72);
    cover->setAlignment(Qt::AlignCenter);
    cover->setFrameShape(QFrame::StyledPanel);
    return cover;
}

// A picture scaled into the cover view, or no picture.
void cbLinkTracksShowCover(QLabel* view, const QPixmap& picture)
{
    // Clearing removes the picture of an album shown before. Otherwise the picture fits inside 68
    // by 68, the view less 4 each way, with its proportions kept: 600 by 300 becomes 68 by 34.
    if (picture.isNull())
        view->clear();
    else
        view->setPixmap(picture.scaled(view->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QLabel* cbLinkTracksLabel(const QString& name, bool bold, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Lets the names be selected and copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

// Lays out the widgets over empty lists; selectItemToLink() has to run before there is anything to
// link. The controller is kept as a plain pointer and tested for null where it is used.
CBLinkTracksWindow::CBLinkTracksWindow(CBAddFilesController* controller, QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("linkingTracksWindow"));
    setWindowTitle(QStringLiteral("Link Files to Tracks"));
    resize(900, 480);

    // Both models point at member lists. Assigning a new list to the member keeps its address, so
    // a reload is enough and the models need not be rebuilt.
    m_filesModel = new CBLinkTracksFilesModel(this, &m_musicFilesArray);
    m_existingModel = new CBLinkTracksExistingModel(this, &m_existingTracksArray);

    // The scanned files, left.
    auto* filesSide = new QVBoxLayout;
    auto* filesHeader = new QHBoxLayout;
    m_filesCoverImageView = cbLinkTracksCover(QStringLiteral("filesCoverImageView"), this);
    auto* filesNames = new QVBoxLayout;
    auto* filesCaption = new QLabel(QStringLiteral("Files:"), this);
    m_artistName = cbLinkTracksLabel(QStringLiteral("artistName"), false, this);
    m_albumTitle = cbLinkTracksLabel(QStringLiteral("albumTitle"), true, this);
    filesNames->addWidget(filesCaption);
    filesNames->addWidget(m_albumTitle);
    filesNames->addWidget(m_artistName);
    filesNames->addStretch();
    filesHeader->addWidget(m_filesCoverImageView);
    filesHeader->addLayout(filesNames, 1);
    filesSide->addLayout(filesHeader);
    m_musicFilesTable = cbLinkTracksTable(QStringLiteral("musicFilesTable"), m_filesModel, this);
    // Several files can be selected and moved in one go.
    m_musicFilesTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_musicFilesTable->setDragEnabled(true);
    m_musicFilesTable->setAcceptDrops(true);
    m_musicFilesTable->setDropIndicatorShown(true);
    m_musicFilesTable->setDragDropMode(QAbstractItemView::DragDrop);
    m_musicFilesTable->setDefaultDropAction(Qt::MoveAction);
    // With overwriting off, the view offers the gaps between rows as targets. After a move it then
    // asks the model to remove the source rows, which removeRows() refuses, instead of blanking
    // their cells.
    m_musicFilesTable->setDragDropOverwriteMode(false);
    filesSide->addWidget(m_musicFilesTable, 1);

    // Up and down, between the two tables.
    auto* moveButtons = new QVBoxLayout;
    m_upButton = new QPushButton(QStringLiteral("▲"), this);
    m_upButton->setObjectName(QStringLiteral("upButton"));
    // The tag is the direction handed to moveToRow(): 0 for up, 1 for down.
    m_upButton->setProperty("tag", 0);
    m_upButton->setToolTip(QStringLiteral("Move the selected files up"));
    m_downButton = new QPushButton(QStringLiteral("▼"), this);
    m_downButton->setObjectName(QStringLiteral("downButton"));
    m_downButton->setProperty("tag", 1);
    m_downButton->setToolTip(QStringLiteral("Move the selected files down"));
    for (QPushButton* button : {m_upButton, m_downButton}) {
        button->setFixedWidth(36);
        // In a dialog, a focused push button with auto-default on takes over the Return key. It is
        // off here and on Cancel, so Return stays with Link.
        button->setAutoDefault(false);
    }
    moveButtons->addStretch();
    moveButtons->addWidget(m_upButton);
    moveButtons->addWidget(m_downButton);
    moveButtons->addStretch();

    // The album already in the collection, right.
    auto* existingSide = new QVBoxLayout;
    auto* existingHeader = new QHBoxLayout;
    m_albumCoverImageView = cbLinkTracksCover(QStringLiteral("albumCoverImageView"), this);
    auto* existingNames = new QVBoxLayout;
    auto* existingCaption = new QLabel(QStringLiteral("Existing Album:"), this);
    m_existingArtistName = cbLinkTracksLabel(QStringLiteral("existingArtistName"), false, this);
    m_existingAlbumTitle = cbLinkTracksLabel(QStringLiteral("existingAlbumTitle"), true, this);
    existingNames->addWidget(existingCaption);
    existingNames->addWidget(m_existingAlbumTitle);
    existingNames->addWidget(m_existingArtistName);
    existingNames->addStretch();
    existingHeader->addWidget(m_albumCoverImageView);
    existingHeader->addLayout(existingNames, 1);
    existingSide->addLayout(existingHeader);
    m_existingTracksTable = cbLinkTracksTable(QStringLiteral("existingTracksTable"), m_existingModel, this);
    // Nothing can be selected here, since moves and linking work from the file rows and the whole
    // track list.
    m_existingTracksTable->setSelectionMode(QAbstractItemView::NoSelection);
    existingSide->addWidget(m_existingTracksTable, 1);

    auto* sides = new QHBoxLayout;
    sides->addLayout(filesSide, 1);
    sides->addLayout(moveButtons);
    sides->addLayout(existingSide, 1);

    auto* hint = new QLabel(QStringLiteral("Drag the files (or use the arrows) so that each file stands beside its track. "
                                           "Files beyond the existing tracks are added as new tracks."),
                            this);
    hint->setWordWrap(true);

    m_editAfterLinkButton = new QCheckBox(QStringLiteral("Edit album after linking"), this);
    m_editAfterLinkButton->setObjectName(QStringLiteral("editAfterLinkButton"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_linkButton = new QPushButton(QStringLiteral("Link"), this);
    m_linkButton->setObjectName(QStringLiteral("linkButton"));
    m_linkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_editAfterLinkButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_linkButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides, 1);
    layout->addWidget(hint);
    layout->addLayout(buttons);

    connect(m_upButton, &QPushButton::clicked, this, [this] { moveToRow(m_upButton->property("tag").toInt()); });
    connect(m_downButton, &QPushButton::clicked, this, [this] { moveToRow(m_downButton->property("tag").toInt()); });
    connect(m_linkButton, &QPushButton::clicked, this, [this] { linkFilesToTracks(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelLinkingWindow(); });
    // The choice is stored as soon as the box is toggled, so it stays even if the window is then
    // cancelled.
    connect(m_editAfterLinkButton, &QCheckBox::toggled, this, [](bool on) {
        CBUserDefaults::standardUserDefaults().setObject(on, kAddFilesEditAfterLink);
    });
    // Connected after the table has its model, because setting a model gives the view a new
    // selection model.
    connect(m_musicFilesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateDraggedRows(); });
}

CBLinkTracksWindow::~CBLinkTracksWindow() = default;

// Fills the window afresh and shows it. With an external collectible, the controller's folder
// items are linked to that album; without one, the album comes from the chooser and the files from
// the nodes selected in the outline.
void CBLinkTracksWindow::selectItemToLink()
{
    if (!m_controller)
        return;
    CBCollectible* external = m_controller->externalCollectible();
    // Editing after the link is run just for the path without an external collectible, so the box
    // is hidden for the other.
    m_editAfterLinkButton->setHidden(external != nullptr);
    {
        // setChecked() would emit toggled and write the value just read back to the preferences.
        const QSignalBlocker quiet(m_editAfterLinkButton);
        m_editAfterLinkButton->setChecked(CBUserDefaults::standardUserDefaults().boolForKey(kAddFilesEditAfterLink));
    }
    m_controller->hideChooser();

    // The album already stored.
    CBCollectible* chosen = external ? external : m_controller->chooserSelection();
    // Any other kind of collectible gives null here. The window still opens, with blank names and
    // Link disabled.
    m_existingAlbum = dynamic_cast<CBAlbum*>(chosen);
    if (chosen && !m_existingAlbum)
        CBDebugLog(QStringLiteral("Linking files needs an album; %1 is not one").arg(chosen->className()));
    m_existingArtistName->setText(m_existingAlbum ? m_existingAlbum->allArtistsString() : QString());
    m_existingAlbumTitle->setText(m_existingAlbum ? m_existingAlbum->Title() : QString());
    const QString coverPath = m_existingAlbum ? m_existingAlbum->frontCoverImageLocation() : QString();
    cbLinkTracksShowCover(m_albumCoverImageView, coverPath.isEmpty() ? QPixmap() : QPixmap(coverPath));
    m_existingTracksArray = CBAddFilesLinking::existingTracks(m_existingAlbum);

    // The scanned side: the sheet's folder gives one album (the last); the add window gives the
    // selected albums.
    CBAddFilesItemList albums;
    if (external) {
        // constLast() needs a list that is not empty; with no folder items, albums stays empty.
        if (!m_controller->folderItems().isEmpty())
            albums.append(m_controller->folderItems().constLast());
    } else {
        albums = m_controller->selectedNodes();
    }
    // Cleared before the loop, which may find no music item and would then leave the previous
    // album's names and picture standing.
    m_artistName->clear();
    m_albumTitle->clear();
    m_filesCoverImageView->clear();
    // Each pass overwrites the labels and the cover, so with several albums the last music item is
    // the one named, while the table takes the files of the whole list.
    for (const CBAddFilesItemPtr& album : albums) {
        auto* music = CBAddFilesMusicItem::from(album);
        if (!music)
            continue;
        // Called before cover() is read below, so a cover it stores on the node is shown.
        CBTagReader::storeCoverForAlbumItem(*music);
        m_artistName->setText(music->artist());
        m_albumTitle->setText(music->title());
        QPixmap cover;
        if (!music->cover().isEmpty())
            cover.loadFromData(music->cover());
        cbLinkTracksShowCover(m_filesCoverImageView, cover);
    }
    m_musicFilesArray = CBAddFilesLinking::filesOfAlbums(albums);
    // A folder without audio files links nothing.
    m_linkButton->setEnabled(!m_musicFilesArray.isEmpty() && m_existingAlbum);
    // Padding must follow the test for the Link button: rows without a file would make the list
    // look filled even when there is nothing to link.
    CBAddFilesLinking::padWithNoFileRows(m_musicFilesArray, int(m_existingTracksArray.size()));

    // Emptied by hand, because the reset in reload() clears the selection without emitting
    // selectionChanged. Row numbers from the previous album would otherwise be moved by the next
    // arrow press.
    m_draggedRows.clear();
    m_filesModel->reload();
    m_existingModel->reload();
    // Shown once both lists are ready; raising and activating also bring forward a window that was
    // already open.
    show();
    raise();
    activateWindow();
}

// Closes the window both on Cancel and at the end of a successful link. The lists are left as they
// are, since selectItemToLink() replaces them.
void CBLinkTracksWindow::cancelLinkingWindow()
{
    if (m_controller)
        m_controller->hideChooser();
    hide();
    // A child of the album sheet goes back to the add window, so it does not close with the sheet.
    if (m_controller && parentWidget() && parentWidget() != m_controller->window()) {
        // The flags are passed on because setParent() without them would turn the dialog into a
        // plain child widget inside its new parent.
        const Qt::WindowFlags flags = windowFlags();
        setParent(m_controller->window(), flags);
    }
}

// The arrow buttons come in here. Row -1 says there is no drop target, so the tag alone gives the
// direction.
void CBLinkTracksWindow::moveToRow(int senderTag)
{
    moveToRow(-1, senderTag);
}

// The shared path of arrows and drops: an arrow gives row -1 and tag 0 or 1, a drop gives its row
// and tag -1. An empty result means nothing was moved, and the table and its selection are left
// alone.
bool CBLinkTracksWindow::moveToRow(int row, int tag)
{
    const std::optional<QList<int>> moved = CBAddFilesLinking::moveRows(m_musicFilesArray, m_draggedRows, row, tag);
    if (!moved)
        return false;
    // Reload first, then select: the reset would wipe a selection made before it. Selecting the
    // rows that moveRows() returns keeps the moved files chosen, so pressing an arrow again
    // carries the same files further.
    m_filesModel->reload();
    selectFileRows(*moved);
    return true;
}

// Tag -1 marks a drop, where the row alone decides. The result goes back to the view as whether
// the drop was taken.
bool CBLinkTracksWindow::dropRows(int row)
{
    return moveToRow(row, -1);
}

// Links by the order now on screen, then tidies up: the handled nodes leave the controller, the
// lists around it are refreshed, the window closes and the changes are saved.
void CBLinkTracksWindow::linkFilesToTracks()
{
    if (!m_controller)
        return;
    // Read once at the start, so the branch below and the last step follow the same path.
    CBCollectible* external = m_controller->externalCollectible();
    CBAlbum* album = m_existingAlbum;
    // The button is disabled without an album; this test covers a call that does not come from the
    // button.
    if (!album) {
        CBDebugLog(QStringLiteral("No album to link the files to"));
        return;
    }
    CBAddFilesOutlineModel* outline = m_controller->outlineModel();
    // The outline is asked for parents here, before removeNodes() takes the handled nodes away.
    // Without an outline each node counts as having no parent.
    const CBAddFilesLinking::LinkResult result = CBAddFilesLinking::linkFilesToTracks(
        m_existingTracksArray, m_musicFilesArray, album,
        [outline](const CBAddFilesItem* node) { return outline ? outline->parentOf(node) : nullptr; });
    // An album that got new tracks is listed as just added, and listed once however often files
    // are linked to it. If the files only filled existing tracks, the list is unchanged.
    if (!result.newTracks.isEmpty() && !m_controller->justAddedCollectibles().contains(album))
        m_controller->justAddedCollectibles().append(album);
    // The album's derived values (track count, length) count the new tracks.
    album->loadTransients();
    m_controller->removeNodes(result.handled);

    // The owner of an external collectible is told by selector name, if there is one. Otherwise
    // the add window's outline is rebuilt and the album is selected in the main window.
    if (external) {
        if (CBObject* filesDelegate = m_controller->addFilesdelegate())
            filesDelegate->performSelector(QStringLiteral("addLinkFilesCompleted"));
    } else {
        m_controller->reloadOutline(false);
        m_controller->selectInMainWindow({album});
    }
    // The window is hidden and back under the add window before the save and the last step, which
    // may close that window.
    cancelLinkingWindow();
    // Saving comes before closeAndEditAfterLinkIfSet(), so an edit that follows starts from the
    // stored links.
    m_controller->saveAndReloadMainTable();
    if (!external)
        m_controller->closeAndEditAfterLinkIfSet();
}

// Copies the table's selection into m_draggedRows, the rows that the next arrow press or drop will
// move.
void CBLinkTracksWindow::updateDraggedRows()
{
    QList<int> rows;
    for (const QModelIndex& index : m_musicFilesTable->selectionModel()->selectedRows())
        rows.append(index.row());
    // Selected rows are not promised in table order: picking row 5 and then row 2 must still give
    // 2, 5, so that files moved together keep their order.
    std::sort(rows.begin(), rows.end());
    m_draggedRows = rows;
}

// Replaces the selection with the given rows, which must be valid in the reloaded model.
void CBLinkTracksWindow::selectFileRows(const QList<int>& rows)
{
    QItemSelection selection;
    // Spans all the columns, because selectedRows() returns just the rows that are selected in
    // full.
    for (int row : rows)
        selection.select(m_filesModel->index(row, 0), m_filesModel->index(row, CBLinkTracksFilesModel::ColumnCount - 1));
    m_musicFilesTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Called directly as well, since selecting no rows after a reset changes nothing and emits no
    // signal, which would leave old row numbers in m_draggedRows.
    updateDraggedRows();
}
