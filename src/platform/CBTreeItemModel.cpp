/*
 * Shows a controller's node tree to Qt views. An index carries the node its row lies under plus
 * the row number, so lookups go from that node to its child at the row, and the path or parent of
 * an index is worked out from the same pointer. Those pointers last only as long as the
 * controller's nodes, so its "arrangedObjects" notice resets the model and fetches the root again.
 * Selections cross over as index paths in one direction and as item ranges in the other, and the
 * read-ahead runs from data() before a value is fetched.
 */
#include "platform/CBTreeItemModel.h"

#include <QItemSelection>

CBTreeItemModel::CBTreeItemModel(CBTreeController* controller, const QList<CBItemModelColumn>& columns,
                                 QObject* parent)
    : QAbstractItemModel(parent), m_controller(controller)
{
    m_columns.setColumns(columns);
    if (!m_controller)
        return;
    m_root = m_controller->arrangedObjects();
    m_token = m_controller->addObserver(QStringLiteral("arrangedObjects"), [this](CBObject*, const QString&) {
        // Raised only until the root is replaced, so whoever asks isFollowingController() while
        // the reset begins learns that the change comes from the controller.
        m_following = true;
        beginResetModel();
        // The keys hold node addresses, and a new node may be allocated at an old one's address: a
        // key left behind would make its block count as read.
        m_blocksRead.clear();
        m_root = m_controller->arrangedObjects();
        // The controller's selection is in place already: the reset may apply it.
        m_following = false;
        endResetModel();
    });
}

CBTreeItemModel::~CBTreeItemModel()
{
    // The observer captures this model, so it must not outlive it.
    if (m_controller)
        m_controller->removeObserver(m_token);
}

void CBTreeItemModel::setColumns(const QList<CBItemModelColumn>& columns)
{
    beginResetModel();
    m_blocksRead.clear();
    m_columns.setColumns(columns);
    endResetModel();
}

CBTreeNode* CBTreeItemModel::nodeAtIndex(const QModelIndex& index) const
{
    // The root is null without a controller, so callers check the result even for an invalid
    // index.
    if (!index.isValid())
        return m_root;
    CBTreeNode* parent = parentNodeOf(index);
    return parent ? parent->childNode(index.row()) : nullptr;
}

CBObject* CBTreeItemModel::objectAtIndex(const QModelIndex& index) const
{
    CBTreeNode* parent = index.isValid() ? parentNodeOf(index) : nullptr;
    return parent ? parent->childObject(index.row()) : nullptr;
}

QModelIndex CBTreeItemModel::indexForIndexPath(const CBIndexPath& path) const
{
    QModelIndex current;
    for (int row : path) {
        // Column 0 at each step, because index() refuses a parent in any other column.
        current = index(row, 0, current);
        if (!current.isValid())
            return {};
    }
    return current;
}

CBIndexPath CBTreeItemModel::indexPathForIndex(const QModelIndex& index) const
{
    CBTreeNode* parent = index.isValid() ? parentNodeOf(index) : nullptr;
    if (!parent)
        return {};
    CBIndexPath path = parent->indexPath();
    path.append(index.row());
    return path;
}

void CBTreeItemModel::setRowReadAhead(std::function<void(const QList<CBObject*>&)> readAhead)
{
    m_readAhead = std::move(readAhead);
    m_blocksRead.clear();
}

void CBTreeItemModel::readAheadFor(const QModelIndex& index) const
{
    CBTreeNode* parent = parentNodeOf(index);
    if (!parent)
        return;
    // Rounds down to the start of the block: row 130 gives 128. With 150 siblings the block ends
    // at 150 instead of 192, so 22 rows are read.
    const int first = index.row() - index.row() % kReadAheadRows;
    if (m_blocksRead.contains({parent, first}))
        return;
    // Marked before the callback runs, so a data() call for the same block from inside it does not
    // start the read again.
    m_blocksRead.insert({parent, first});
    const int end = std::min<int>(first + kReadAheadRows, int(parent->childCount()));
    QList<CBObject*> objects;
    objects.reserve(end - first);
    for (int row = first; row < end; ++row)
        if (CBObject* object = parent->childObject(row))
            objects.append(object);
    m_readAhead(objects);
}

void CBTreeItemModel::reloadData()
{
    // Dropping the cached layout is the cheap way to say "everything" for a tree.
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
}

QModelIndex CBTreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= m_columns.count() || (parent.isValid() && parent.column() != 0))
        return {};
    CBTreeNode* node = nodeAtIndex(parent);
    if (!node || row < 0 || row >= node->childCount())
        return {};
    // The pointer stored is the parent's node, not the row's own; parentNodeOf() relies on this
    // for every index.
    return createIndex(row, column, node);
}

QModelIndex CBTreeItemModel::parent(const QModelIndex& index) const
{
    CBTreeNode* parent = index.isValid() ? parentNodeOf(index) : nullptr;
    if (!parent || parent == m_root || !parent->parentNode())
        return {};
    // For row 4 under top-level row 2 the index holds the node of row 2, so the parent is row 2
    // with the root as its pointer.
    return createIndex(parent->index(), 0, parent->parentNode());
}

int CBTreeItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    CBTreeNode* node = nodeAtIndex(parent);
    return node ? int(node->childCount()) : 0;
}

int CBTreeItemModel::columnCount(const QModelIndex&) const
{
    return m_columns.count();
}

bool CBTreeItemModel::hasChildren(const QModelIndex& parent) const
{
    // A level without children needs no node to say so.
    if (!parent.isValid())
        return rowCount(parent) > 0;
    // The key path is checked first: without one the row cannot have children and the node need
    // not be asked.
    if (parent.column() != 0 || !hasChildrenKeyPath(parent))
        return false;
    CBTreeNode* node = parentNodeOf(parent);
    return node && !node->childIsLeaf(parent.row());
}

bool CBTreeItemModel::hasChildrenKeyPath(const QModelIndex& index) const
{
    CBTreeNode* parent = parentNodeOf(index);
    // The row lies one level below the node it is stored with: the root is at level -1, so
    // top-level rows ask for level 0.
    return m_controller && parent && !m_controller->childrenKeyPathForLevel(parent->level() + 1).isEmpty();
}

QVariant CBTreeItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (m_readAhead)
        readAheadFor(index);
    return m_columns.data(objectAtIndex(index), index.column(), role);
}

bool CBTreeItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_columns.setData(objectAtIndex(index), index.column(), value, role))
        return false;
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags CBTreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!hasChildrenKeyPath(index))
        flags |= Qt::ItemNeverHasChildren;
    if (m_columns.isEditable(index.column()))
        flags |= Qt::ItemIsEditable;
    if (m_rowsDraggable)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QVariant CBTreeItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_columns.headerData(section, orientation, role);
}

QItemSelection CBTreeItemModel::controllerSelection()
{
    QItemSelection selection;
    if (!m_controller || m_columns.count() == 0)
        return selection;
    for (const CBIndexPath& path : m_controller->selectionIndexPaths()) {
        const QModelIndex first = indexForIndexPath(path);
        if (first.isValid())
            selection.select(first, first.siblingAtColumn(m_columns.count() - 1));
    }
    return selection;
}

void CBTreeItemModel::setControllerSelection(const QItemSelection& selection)
{
    if (!m_controller)
        return;
    QList<CBIndexPath> paths;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != this)
            continue;
        // An empty path stands for the top level, so a valid parent that yields none is skipped
        // below; its rows would otherwise be selected at the top level. Rows 1 to 3 under path [2]
        // become [2, 1], [2, 2] and [2, 3].
        const CBIndexPath parentPath = indexPathForIndex(range.parent());
        if (range.parent().isValid() && parentPath.isEmpty())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            CBIndexPath path = parentPath;
            path.append(row);
            paths.append(path);
        }
    }
    m_controller->setSelectionIndexPaths(paths);
}

int CBTreeItemModel::observeControllerSelection(std::function<void()> changed)
{
    if (!m_controller)
        return 0;
    return m_controller->addObserver(QStringLiteral("selectionIndexPaths"),
                                     [changed = std::move(changed)](CBObject*, const QString&) { changed(); });
}

void CBTreeItemModel::removeControllerSelectionObserver(int token)
{
    if (m_controller)
        m_controller->removeObserver(token);
}
