/*
 * Maps a tree of CBFolder nodes onto Qt indexes, with the node as each index's internal pointer,
 * so folderForIndex is a cast while indexForFolder has to work out the row. Two records decide
 * what the view sees: m_fetched holds the nodes whose children are shown, m_shownCounts the number
 * of rows announced for each. A folder's list may differ from these until setRootFolder,
 * buildFolder or reloadFolder brings the view up to date. Drops and drags go to the window's
 * hooks, and the static functions choose badges and icons.
 */
#include "mainwindow/CBFolderTreeModel.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBFolder.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QStyle>

namespace {

CBUserDefaults& treeModelDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// A null folder or one without a list gives an empty list, so callers need no check of their own.
// The reference points at the folder's own list and holds only as long as that list exists.
const QList<CBFolder*>& childList(const CBFolder* folder)
{
    static const QList<CBFolder*> none;
    return folder && folder->childFolders() ? *folder->childFolders() : none;
}

} // namespace

CBFolderTreeModel::CBFolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CBFolderTreeModel::~CBFolderTreeModel() = default;

void CBFolderTreeModel::setRootFolder(CBFolder* root)
{
    beginResetModel();
    m_root = root;
    // Both records are keyed by node pointers of the old tree; if they were kept, a new node at a
    // reused address would count as fetched.
    m_fetched.clear();
    m_shownCounts.clear();
    if (m_root) {
        // A new root has run its lazy step already; this keeps the rule for any other.
        m_root->buildSubFoldersIfNeeded();
        m_fetched.insert(m_root);
        m_shownCounts.insert(m_root, int(childList(m_root).size()));
    }
    endResetModel();
}

CBFolder* CBFolderTreeModel::folderForIndex(const QModelIndex& index) const
{
    // An index of another model carries a foreign internal pointer, which must not be cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CBFolder*>(index.internalPointer());
}

int CBFolderTreeModel::rowOf(const CBFolder* folder) const
{
    if (!folder)
        return -1;
    if (folder == m_root)
        return 0;
    const CBFolder* parent = folder->parentFolder();
    if (!parent || !m_fetched.contains(parent))
        return -1;
    const int row = int(childList(parent).indexOf(const_cast<CBFolder*>(folder)));
    // Children past the announced count do not exist for the view yet: with 3 rows announced and a
    // fourth child appended, that child gives -1 until reloadFolder runs. A -1 from indexOf passes
    // through as well.
    return row < m_shownCounts.value(parent) ? row : -1;
}

QModelIndex CBFolderTreeModel::indexForFolder(const CBFolder* folder) const
{
    // Only nodes of this tree: walk up to the root.
    const CBFolder* top = folder;
    while (top && top->parentFolder())
        top = top->parentFolder();
    if (!folder || top != m_root)
        return {};
    const int row = rowOf(folder);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<CBFolder*>(folder));
}

const QList<CBFolder*>* CBFolderTreeModel::shownChildren(const CBFolder* parent) const
{
    return m_fetched.contains(parent) ? &childList(parent) : nullptr;
}

QModelIndex CBFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || !m_root)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, m_root) : QModelIndex();
    const CBFolder* folder = folderForIndex(parent);
    const QList<CBFolder*>* children = shownChildren(folder);
    // Both limits count: the announced number hides children added since, and the list size guards
    // at() when the list has become shorter.
    if (!children || row >= m_shownCounts.value(folder) || row >= children->size())
        return {};
    return createIndex(row, 0, children->at(row));
}

QModelIndex CBFolderTreeModel::parent(const QModelIndex& child) const
{
    const CBFolder* folder = folderForIndex(child);
    if (!folder || folder == m_root)
        return {};
    return indexForFolder(folder->parentFolder());
}

int CBFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    const CBFolder* folder = folderForIndex(parent);
    // An unfetched node has no entry, so this gives 0 while hasChildren can still say true; that
    // difference lets the view offer an expander and then call fetchMore.
    return std::min(m_shownCounts.value(folder), int(childList(folder).size()));
}

int CBFolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool CBFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root != nullptr;
    // Expandable when the node has a child-folder list (built by its parent's lazy step).
    return !childList(folderForIndex(parent)).isEmpty();
}

bool CBFolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const CBFolder* folder = folderForIndex(parent);
    return folder && !m_fetched.contains(folder) && !childList(folder).isEmpty();
}

void CBFolderTreeModel::fetchMore(const QModelIndex& parent)
{
    buildFolder(parent);
}

void CBFolderTreeModel::buildFolder(const QModelIndex& index)
{
    CBFolder* folder = folderForIndex(index);
    if (!folder)
        return;
    folder->buildSubFoldersIfNeeded();
    if (m_fetched.contains(folder))
        return;
    const int count = int(childList(folder).size());
    // The records change between begin and end, because rowCount must still give 0 when
    // beginInsertRows runs and the full count at endInsertRows. Three children announce rows 0 to
    // 2; a node without children is just marked as fetched, since Qt takes no empty insertion.
    if (count > 0)
        beginInsertRows(index, 0, count - 1);
    m_fetched.insert(folder);
    m_shownCounts.insert(folder, count);
    if (count > 0)
        endInsertRows();
}

QModelIndex CBFolderTreeModel::revealFolder(const CBFolder* folder)
{
    QList<const CBFolder*> chain;
    // Prepending puts the topmost node first. The order matters: indexForFolder finds a node only
    // once its parent is fetched, so each ancestor is built before the next one down. For a
    // stranger the indexes are invalid and buildFolder does nothing.
    for (const CBFolder* node = folder ? folder->parentFolder() : nullptr; node; node = node->parentFolder())
        chain.prepend(node);
    for (const CBFolder* node : chain)
        if (!m_fetched.contains(node))
            buildFolder(indexForFolder(node));
    return indexForFolder(folder);
}

void CBFolderTreeModel::reloadFolder(CBFolder* folder)
{
    const QModelIndex index = indexForFolder(folder);
    if (!index.isValid() || !m_fetched.contains(folder))
        return;
    const int shown = m_shownCounts.value(folder);
    const int count = int(childList(folder).size());
    if (shown != count) {
        // Not a re-sort: the rows themselves changed. Only this node's rows start again.
        if (shown > 0) {
            // Going from 5 children to 4 removes rows 0 to 4 and then inserts 0 to 3, with the
            // recorded count at 0 in between. Removal invalidates the persistent indexes below
            // this node, so expansion and selection there are lost, unlike in the re-sort further
            // down.
            beginRemoveRows(index, 0, shown - 1);
            m_shownCounts.insert(folder, 0);
            endRemoveRows();
        }
        if (count > 0) {
            beginInsertRows(index, 0, count - 1);
            m_shownCounts.insert(folder, count);
            endInsertRows();
        }
        return;
    }
    Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(index)}, QAbstractItemModel::VerticalSortHint);
    // The same nodes in a new order: every persistent index follows its node.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // The internal pointer names the node and indexForFolder gives its row in the present order,
    // so a node moved from row 2 to row 0 stays selected and expanded. The two lists must match
    // position by position.
    for (const QModelIndex& old : before)
        after.append(indexForFolder(static_cast<CBFolder*>(old.internalPointer())));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({QPersistentModelIndex(index)}, QAbstractItemModel::VerticalSortHint);
    // The layout signal is about the children; the folder's own row needs this one to be
    // repainted, for example with a new badge number.
    Q_EMIT dataChanged(index, index);
}

QVariant CBFolderTreeModel::data(const QModelIndex& index, int role) const
{
    CBFolder* folder = folderForIndex(index);
    if (!folder)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return folder->folderDisplayName();
    case Qt::DecorationRole:
        return iconForFolder(folder);
    case BadgeRole:
        return itemHasBadge(folder) ? QVariant(badgeValue(folder)) : QVariant();
    case IconCountRole:
        return numberOfIcons(folder);
    case SecondIconRole: {
        if (numberOfIcons(folder) < 2 || !folder->theCollectible())
            return {};
        // A status that is not set converts to 0 and asks for icon_status_0.png; status 2 asks for
        // icon_status_2.png.
        const QVariant status = folder->theCollectible()->valueForKey(QStringLiteral("CollectionStatus"));
        return iconForImage(
            CBImageStorage::bundleImagePath(QStringLiteral("icon_status_%1.png").arg(status.toInt())));
    }
    default:
        return {};
    }
}

Qt::ItemFlags CBFolderTreeModel::flags(const QModelIndex& index) const
{
    if (!folderForIndex(index))
        return Qt::NoItemFlags;
    // Selectable, never editable; a drop target while the window takes drops.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (validateDrop)
        flags |= Qt::ItemIsDropEnabled;
    // Whether a drag starts is the window's answer for the nodes dragged.
    if (writeItems && !dragMimeType.isEmpty())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QString CBFolderTreeModel::dropTypeOf(const QMimeData* data) const
{
    if (!data)
        return {};
    // The tree's own type is tested first, so data that carries both types counts as a drag from
    // the tree.
    if (!dragMimeType.isEmpty() && data->hasFormat(dragMimeType))
        return dragMimeType;
    if (!dropMimeType.isEmpty() && data->hasFormat(dropMimeType))
        return dropMimeType;
    return {};
}

bool CBFolderTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) const
{
    const QString type = dropTypeOf(data);
    if (type.isEmpty() || !validateDrop || !(action & supportedDropActions()))
        return false;
    return validateDrop(folderForIndex(parent), row, type) != Qt::IgnoreAction;
}

bool CBFolderTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    // The validation runs again here, so acceptDrop is called only for a drop that validateDrop
    // agrees to at this moment.
    if (!acceptDrop || !canDropMimeData(data, action, row, column, parent))
        return false;
    // The drop rebuilds the tree and resets this model: nothing of the index is read after it.
    return acceptDrop(folderForIndex(parent), row, dropTypeOf(data));
}

QStringList CBFolderTreeModel::mimeTypes() const
{
    QStringList types;
    for (const QString& type : {dropMimeType, dragMimeType})
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    return types;
}

QMimeData* CBFolderTreeModel::mimeData(const QModelIndexList& indexes) const
{
    if (!writeItems || dragMimeType.isEmpty())
        return nullptr;
    QList<CBFolder*> nodes;
    for (const QModelIndex& index : indexes)
        if (CBFolder* folder = folderForIndex(index); folder && !nodes.contains(folder))
            nodes.append(folder);
    // The hook comes last, so it gets a list that is neither empty nor holds a node twice. On a
    // null result Qt's view starts no drag.
    if (nodes.isEmpty() || !writeItems(nodes))
        return nullptr;
    auto* data = new QMimeData;
    // Only the type travels: the nodes were handed to writeItems, and the empty data marks the
    // drag as the tree's own. The caller takes ownership of the object.
    data->setData(dragMimeType, QByteArray());
    return data;
}

Qt::DropActions CBFolderTreeModel::supportedDropActions() const
{
    return validateDrop ? Qt::CopyAction | Qt::MoveAction : Qt::IgnoreAction;
}

// ---- The source list's answers ----

bool CBFolderTreeModel::itemHasBadge(const CBFolder* folder)
{
    if (!folder || folder->neverShowBadge())
        return false;
    const bool counters = treeModelDefaults().integerForKey(kPreferencesCounterInTreeFolders) != 0;
    if (counters || !folder->parentFolder())
        return !folder->isCollectible();
    return false;
}

int CBFolderTreeModel::badgeValue(const CBFolder* folder)
{
    return folder ? folder->numberOfCollectibles() : 0;
}

int CBFolderTreeModel::numberOfIcons(const CBFolder* folder)
{
    const bool indicator = treeModelDefaults().boolForKey(kPreferencesShowInCollectionIndicator);
    return folder && folder->isCollectible() && indicator ? 2 : 1;
}

QIcon CBFolderTreeModel::iconForFolder(CBFolder* folder)
{
    if (folder) {
        // An icon value that leads to no image gives a null icon here and ends at the default
        // folder, just as an empty one does.
        const QIcon icon = iconForImage(folder->folderIcon());
        if (!icon.isNull())
            return icon;
    }
    return iconForImage(QStringLiteral("NSFolder"));
}

QIcon CBFolderTreeModel::iconForImage(const QVariant& image)
{
    const QString name = image.toString();
    if (name.isEmpty())
        return {};
    // Kept for the life of the process, past the application object's.
    static auto* cache = new QHash<QString, QIcon>();
    if (auto it = cache->constFind(name); it != cache->constEnd())
        return *it;
    QIcon icon;
    // The order of the tests matters: an existing file is loaded directly even though its path may
    // hold a dot, other names with a dot go to CBIcons, and the rest to the desktop theme.
    if (name == u"NSFolder")
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    else if (QFileInfo(name).isFile())
        icon = QIcon(name);
    else if (name.contains(u'.'))
        icon = CBIcons::iconRepresentation(name);
    else
        icon = QIcon::fromTheme(name);
    // A name that gives no icon is not stored and is looked up again next time; a stored one keeps
    // its icon even if the file changes later.
    if (!icon.isNull())
        cache->insert(name, icon);
    return icon;
}
