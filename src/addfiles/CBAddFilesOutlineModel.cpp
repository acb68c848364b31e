/*
 * Shows the scanned files to Qt's item views as a tree of albums, discs and tracks, or as a flat
 * list of files. The model works directly on the caller's lists: an index carries a raw node
 * pointer, and two maps, m_rows and m_parents, tell where each node stands. These maps are built
 * only by setRoots and reload, so after any change to the lists one of the two must run before
 * indexes are used again. A drag keeps its nodes in the model itself; the drop lets
 * CBAddFilesRegrouping change the lists, reloads, and then reports the outcome through a callback.
 */
#include "addfiles/CBAddFilesOutlineModel.h"

#include "audiofiles/CBAddFilesMusicItem.h"
#include "audiofiles/CBAddFilesRegrouping.h"
#include "foundation/CBImageStorage.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMimeData>
#include <QSet>
#include <algorithm>

namespace {

// Null for a null node and for a node that is not a music item, so callers must test the result
// before asking for artist, number or length.
const CBAddFilesMusicItem* cbOutlineMusic(const CBAddFilesItem* node)
{
    return dynamic_cast<const CBAddFilesMusicItem*>(node);
}

bool cbOutlineIsTrack(const CBAddFilesItem* node)
{
    const auto* music = cbOutlineMusic(node);
    return music && music->isTrack();
}

// The number of an album's tracks: its children, or its discs' children when its last child is
// not a track.
int cbOutlineTrackCount(const CBAddFilesItem* album)
{
    const CBAddFilesItemList& children = album->children();
    if (children.isEmpty())
        return 0;
    // The last child alone decides which way to count. Two discs holding 10 and 12 tracks end in a
    // disc, so the loop gives 22; an album ending in a track gives its number of children.
    if (cbOutlineIsTrack(children.last().get()))
        return int(children.size());
    int count = 0;
    for (const CBAddFilesItemPtr& child : children)
        count += child ? int(child->children().size()) : 0;
    return count;
}

} // namespace

QString CBAddFilesOutlineModel::columnIdentifier(int column)
{
    switch (column) {
    case CheckColumn: return QStringLiteral("isChecked");
    case IconColumn: return QStringLiteral("icon");
    case TitleColumn: return QStringLiteral("title");
    case ArtistColumn: return QStringLiteral("artist");
    case TrackNrColumn: return QStringLiteral("tracknr");
    case LengthColumn: return QStringLiteral("length");
    case FileColumn: return QStringLiteral("file");
    case PathColumn: return QStringLiteral("path");
    default: return QString();
    }
}

CBAddFilesOutlineModel::CBAddFilesOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// Keeps the pointer, not a copy, so the list must outlive its use here. Null is allowed and leaves
// the model empty. Nodes of an unfinished drag belong to the former lists and are dropped.
void CBAddFilesOutlineModel::setRoots(CBAddFilesItemList* roots, bool flat)
{
    beginResetModel();
    m_roots = roots;
    m_flat = flat;
    m_draggingItems.clear();
    rebuildParents();
    endResetModel();
}

// For changes inside the list already set. The reset makes the views forget selection and expanded
// rows, which the caller has to restore.
void CBAddFilesOutlineModel::reload()
{
    beginResetModel();
    rebuildParents();
    endResetModel();
}

void CBAddFilesOutlineModel::rebuildParents()
{
    m_parents.clear();
    m_rows.clear();
    if (!m_roots)
        return;
    // Albums, discs, tracks: three levels. A node met twice keeps its first place.
    const std::function<void(CBAddFilesItem*, int)> walk = [&](CBAddFilesItem* parent, int depth) {
        const CBAddFilesItemList& children = parent->children();
        for (int row = 0; row < children.size(); ++row) {
            CBAddFilesItem* child = children.at(row).get();
            if (!child || m_rows.contains(child))
                continue;
            m_rows.insert(child, row);
            m_parents.insert(child, parent);
            // Roots are walked at depth 0 and their children at depth 1, where the descent ends:
            // tracks inside a disc are recorded, but nothing below them.
            if (depth < 1)
                walk(child, depth + 1);
        }
    };
    // All roots are recorded before any child, so a node that is both a root and a child of some
    // group stays a root and gets no parent. Row numbers count null entries too, which keeps them
    // equal to the positions index() uses.
    for (int row = 0; row < m_roots->size(); ++row) {
        CBAddFilesItem* root = m_roots->at(row).get();
        if (!root || m_rows.contains(root))
            continue;
        m_rows.insert(root, row);
    }
    // Without parents every file of the flat list counts as a root in data() and flags().
    if (m_flat)
        return;
    for (const CBAddFilesItemPtr& root : *m_roots) {
        if (root && !m_parents.contains(root.get()))
            walk(root.get(), 0);
    }
}

// Each image is loaded at the first request and kept by name, since views ask for decorations at
// every repaint.
QIcon CBAddFilesOutlineModel::icon(const QString& name) const
{
    auto found = m_icons.find(name);
    if (found == m_icons.end())
        found = m_icons.insert(name, QIcon(CBImageStorage::bundleImagePath(name)));
    return *found;
}

// Gets the shared pointer back from the raw one in the index by looking in the parent's list. The
// index's own pointer is only looked up and compared, so when that row is gone or now holds
// another node the answer is null.
CBAddFilesItemPtr CBAddFilesOutlineModel::nodeAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || !m_roots)
        return nullptr;
    const auto* node = static_cast<const CBAddFilesItem*>(index.internalPointer());
    const CBAddFilesItem* parent = m_parents.value(node);
    const CBAddFilesItemList& siblings = parent ? parent->children() : *m_roots;
    const CBAddFilesItemPtr found = siblings.value(index.row());
    return found.get() == node ? found : nullptr;
}

QModelIndex CBAddFilesOutlineModel::indexOf(const CBAddFilesItem* node, int column) const
{
    if (!node || column < 0 || column >= ColumnCount)
        return {};
    const auto row = m_rows.constFind(node);
    if (row == m_rows.constEnd())
        return {};
    return createIndex(*row, column, const_cast<CBAddFilesItem*>(node));
}

CBAddFilesItem* CBAddFilesOutlineModel::parentOf(const CBAddFilesItem* node) const
{
    return m_parents.value(node);
}

QModelIndex CBAddFilesOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_roots || row < 0 || column < 0 || column >= ColumnCount)
        return {};
    const CBAddFilesItemList* list = m_roots;
    if (parent.isValid()) {
        if (m_flat)
            return {};
        const auto* node = static_cast<const CBAddFilesItem*>(parent.internalPointer());
        list = &node->children();
    }
    if (row >= list->size() || !list->at(row))
        return {};
    return createIndex(row, column, list->at(row).get());
}

// Parents are given in column 0, the only column under which rowCount reports children; the two
// must agree for a tree view to work.
QModelIndex CBAddFilesOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    CBAddFilesItem* parent = m_parents.value(static_cast<const CBAddFilesItem*>(child.internalPointer()));
    if (!parent)
        return {};
    return createIndex(m_rows.value(parent), 0, parent);
}

int CBAddFilesOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!m_roots)
        return 0;
    if (!parent.isValid())
        return int(m_roots->size());
    if (m_flat || parent.column() > 0)
        return 0;
    // A track inside a disc has a parent that itself has a parent, which marks the third level.
    const auto* node = static_cast<const CBAddFilesItem*>(parent.internalPointer());
    // Below the three levels nothing is shown (rebuildParents walks no deeper).
    if (m_parents.contains(node) && m_parents.contains(m_parents.value(node)))
        return 0;
    return int(node->children().size());
}

int CBAddFilesOutlineModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant CBAddFilesOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto* node = static_cast<const CBAddFilesItem*>(index.internalPointer());
    const auto* music = cbOutlineMusic(node);
    const bool isRoot = !m_parents.contains(node);
    const bool isTrack = music && music->isTrack();
    const int column = index.column();

    if (role == Qt::CheckStateRole) {
        // The same condition as in flags(): a box appears only on a root with children, so discs,
        // tracks and the childless files of a flat list show none.
        if (column == CheckColumn && isRoot && !node->children().isEmpty())
            return node->isChecked() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::FontRole) {
        if (column == CheckColumn)
            return {};
        QFont font = QApplication::font();
        font.setBold(isRoot || !node->children().isEmpty());
        return font;
    }
    if (role == Qt::DecorationRole) {
        if (column != IconColumn)
            return {};
        if (isRoot)
            return icon(QStringLiteral("MusicFolderIcon-16x16.png"));
        return icon(isTrack ? QStringLiteral("Track.png") : QStringLiteral("CD.png"));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case TitleColumn:
        return node->title();
    case ArtistColumn:
        return music ? music->artist() : QString();
    case TrackNrColumn:
        return isTrack ? music->number() : QString();
    case LengthColumn: {
        const int seconds = music ? music->length().toInt() : 0;
        // Minutes are not split into hours: 245 seconds give 04:05 and 3725 give 62:05. A missing
        // or non-numeric length counts as 0 and gives 00:00.
        return QString::asprintf("%02i:%02i", seconds / 60, seconds % 60);
    }
    case PathColumn:
        return isTrack ? music->trackPath() : QString();
    case FileColumn:
        // Tested before isRoot, because a track in the flat list is a root as well and must show
        // its file name, not a count.
        if (isTrack)
            return CBAddFilesPaths::lastComponent(node->filename());
        if (isRoot) {
            const int count = cbOutlineTrackCount(node);
            return count ? QStringLiteral("%1 files").arg(count) : QString();
        }
        return {};
    default:
        return {};
    }
}

bool CBAddFilesOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    if (!(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const CBAddFilesItemPtr node = nodeAt(index);
    if (!node)
        return false;
    // Anything but a full check, a partial one included, unchecks the node. The state is stored
    // before the signal and the callback, so both find the new value.
    node->setIsChecked(value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    if (m_checkedChanged)
        m_checkedChanged();
    return true;
}

QVariant CBAddFilesOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TitleColumn: return QStringLiteral("Title");
    case ArtistColumn: return QStringLiteral("Artist");
    case TrackNrColumn: return QStringLiteral("#");
    case LengthColumn: return QStringLiteral("Length");
    case FileColumn: return QStringLiteral("File");
    case PathColumn: return QStringLiteral("Path");
    default: return QString();
    }
}

Qt::ItemFlags CBAddFilesOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const auto* node = static_cast<const CBAddFilesItem*>(index.internalPointer());
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool isRoot = !m_parents.contains(node);
    if (index.column() == CheckColumn && isRoot && !node->children().isEmpty())
        flags |= Qt::ItemIsUserCheckable;
    if (m_acceptsDrops && !m_flat) {
        flags |= Qt::ItemIsDragEnabled;
        // Tracks can be dragged but do not take drops; only groups do.
        if (!cbOutlineIsTrack(node))
            flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

QStringList CBAddFilesOutlineModel::mimeTypes() const
{
    return {dragType()};
}

// The data object carries nothing but the type name. The nodes themselves wait in m_draggingItems,
// where canDropMimeData and dropMimeData read them.
QMimeData* CBAddFilesOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    // The dragged nodes in the outline's order, whatever order the rows were selected in.
    const auto rowPath = [this](const CBAddFilesItem* node) {
        QList<int> path;
        // Collects the row numbers from the root down: the second track of the first disc of the
        // third album gives 2, 0, 1. Compared number by number, these paths sort in display order,
        // with a group ahead of its own contents.
        for (; node; node = m_parents.value(node))
            path.prepend(m_rows.value(node));
        return path;
    };
    QList<QPair<QList<int>, CBAddFilesItemPtr>> dragged;
    QSet<const CBAddFilesItem*> seen;
    for (const QModelIndex& index : indexes) {
        const CBAddFilesItemPtr node = nodeAt(index);
        // A view passes one index for each selected column, so the same node arrives several times
        // and is taken once.
        if (!node || seen.contains(node.get()))
            continue;
        seen.insert(node.get());
        dragged.append({rowPath(node.get()), node});
    }
    std::sort(dragged.begin(), dragged.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
    CBAddFilesItemList nodes;
    for (const auto& entry : dragged)
        nodes.append(entry.second);
    m_draggingItems = m_roots ? CBAddFilesRegrouping::draggingItems(*m_roots, nodes) : CBAddFilesItemList{};
    auto* data = new QMimeData;
    data->setData(dragType(), QByteArray());
    return data;
}

Qt::DropActions CBAddFilesOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions CBAddFilesOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool CBAddFilesOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                             const QModelIndex& parent) const
{
    if (!m_acceptsDrops || m_flat || !m_roots || !data || !data->hasFormat(dragType()))
        return false;
    // Row and column play no part here; only the target node decides. For an invalid parent nodeAt
    // gives null, and refusal() judges that case too.
    return CBAddFilesRegrouping::refusal(*m_roots, m_draggingItems, nodeAt(parent)) == CBAddFilesRegrouping::Refusal::None;
}

bool CBAddFilesOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Row -1: dropped on the node itself.
    const CBAddFilesRegrouping::Drop drop =
        CBAddFilesRegrouping::acceptDrop(*m_roots, m_draggingItems, nodeAt(parent), row);
    if (!drop.accepted)
        return false;
    m_draggingItems.clear();
    // The drop has changed the lists, so the maps are rebuilt before the callback; its receiver
    // can then find the moved nodes with indexOf, and a selection it makes is not wiped by the
    // reset.
    reload();
    if (m_nodesDropped)
        m_nodesDropped(drop.nodes, drop.collapse);
    return true;
}
