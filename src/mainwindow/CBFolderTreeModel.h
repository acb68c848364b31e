#pragma once

// The folder tree as a Qt item model for the main window's folder pane: one top row, the root,
// and below it each node's child folders. Nodes are built lazily: a node's rows appear when the
// view fetches them (on expanding it) or when the node is selected (buildFolder); until then the
// node answers that it has children but shows none, so nothing below what the person opened is
// worked out. The model does not own the tree: the main window keeps the root and hands it in,
// and hands in null before it lets go of it.
//
// Badges and icons follow the source list's rules (itemHasBadge, numberOfIcons, iconForFolder)
// and reach the delegate through their own roles. Drops onto folders go to the window's hooks
// below; without them they are refused. Drags out of the tree start only through the window's
// hook for them.

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <functional>

class CBFolder;
class QIcon;

class CBFolderTreeModel : public QAbstractItemModel
{
public:
    enum Role {
        // The badge's number; invalid when the row shows no badge.
        BadgeRole = Qt::UserRole + 1,
        // 1, or 2 when a collectible's row also shows its collection status.
        IconCountRole,
        // The second icon (the collection-status image); invalid with one icon.
        SecondIconRole,
    };

    explicit CBFolderTreeModel(QObject* parent = nullptr);
    ~CBFolderTreeModel() override;

    CBFolder* rootFolder() const { return m_root; }
    // Resets the model to the new tree; null empties it. The root's own rows are fetched.
    void setRootFolder(CBFolder* root);

    CBFolder* folderForIndex(const QModelIndex& index) const;
    // The index of a node of the current tree (an invalid index for null or a stranger).
    QModelIndex indexForFolder(const CBFolder* folder) const;
    // The node's lazy step, with its child rows then shown (also when it is not expanded).
    void buildFolder(const QModelIndex& index);
    // The index of a node of the tree, showing the rows of every node above it first (nothing is
    // expanded); invalid for a stranger.
    QModelIndex revealFolder(const CBFolder* folder);
    // Whether the node's rows have been fetched.
    bool isFetched(const CBFolder* folder) const { return m_fetched.contains(folder); }
    // The node and its children again, after they were re-sorted; expansion and selection follow
    // the nodes.
    void reloadFolder(CBFolder* folder);

    // ---- The source list's answers ----
    // No badge when the node never shows one; the root always, others with the folder counters
    // on; never for a node that stands for one collectible.
    static bool itemHasBadge(const CBFolder* folder);
    static int badgeValue(const CBFolder* folder);
    static int numberOfIcons(const CBFolder* folder);
    // The node's icon (an image path or name); the desktop's folder when it has none.
    static QIcon iconForFolder(CBFolder* folder);
    // An icon for an image path or image name as data objects answer them (null for none).
    static QIcon iconForImage(const QVariant& image);

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // ---- Drops onto folders ----
    // The drag type taken; the Qt drop action for a drop proposed on a folder (a drop between
    // rows proposes their parent; null: none), IgnoreAction to refuse; the drop itself. `type` is
    // the type the drag carries: dropMimeType, or the tree's own dragMimeType.
    QString dropMimeType;
    std::function<int(CBFolder* proposed, int childIndex, const QString& type)> validateDrop;
    std::function<bool(CBFolder* folder, int childIndex, const QString& type)> acceptDrop;

    // ---- Drags out of the tree ----
    // The type the tree's own drags carry, with empty data (taken back by the tree's drops), and
    // the window's step at the start of a drag of these nodes: false starts none.
    QString dragMimeType;
    std::function<bool(const QList<CBFolder*>& nodes)> writeItems;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    // The nodes shown under `parent`: none until fetched.
    const QList<CBFolder*>* shownChildren(const CBFolder* parent) const;
    int rowOf(const CBFolder* folder) const;
    // The type of a drag the tree takes; empty for any other.
    QString dropTypeOf(const QMimeData* data) const;

    CBFolder* m_root = nullptr;
    QSet<const CBFolder*> m_fetched;
    // Rows shown per fetched node, as the view was last told.
    QHash<const CBFolder*, int> m_shownCounts;
};
