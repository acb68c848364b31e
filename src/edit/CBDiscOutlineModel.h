#pragma once

// The album sheet's disc and track outline as an item model over the edit wrappers: the roots are
// the disc wrappers of the sheet's discsArray, a disc's children its header and track wrappers, a
// header's its track wrappers, a track's its sub-track wrappers, each list sorted by Rank and
// rebuilt on every question (nothing is cached, so a change of Rank shows at the next reset).
//
// Rows are moved by drag and drop inside the outline only: the drag carries no data, the model
// keeps the dragged wrappers, and a drop changes Rank values (pushed at OK) and, when the parent
// changes, moves the stored objects at once. The view around it (expanding, selecting) is told
// through the drop callback.

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>
#include <functional>

class CBDiscWrapper;
class CBMusicCollectibleWrapper;

class CBDiscOutlineModel : public QAbstractItemModel
{
public:
    enum Column { TitleColumn, ArtistColumn, LengthColumn, MusicFileColumn, OriginalOrderColumn, ComposerColumn,
                  CompositionColumn, ColumnCount };
    enum Role { WrapperRole = Qt::UserRole + 1, IconNameRole, DisplayPlayRole };
    // The drag's private type; the pasteboard holds nothing of it.
    static const QString kDragType;

    explicit CBDiscOutlineModel(const QList<CBDiscWrapper*>* discs, QObject* parent = nullptr);
    // The list shown (null: none); resets the model.
    void setDiscs(const QList<CBDiscWrapper*>* discs);

    // The column identifiers, in column order ("title", "artist", ...).
    static const QStringList& columnIdentifiers();

    // Children of a row (null: the roots), sorted by Rank (stably, a missing Rank as 0): a disc's
    // headers and tracks are interleaved.
    QList<CBMusicCollectibleWrapper*> childrenOf(CBMusicCollectibleWrapper* item) const;
    static CBMusicCollectibleWrapper* parentOf(const CBMusicCollectibleWrapper* item);
    static CBMusicCollectibleWrapper* wrapperAt(const QModelIndex& index);
    QModelIndex indexOf(CBMusicCollectibleWrapper* item, int column = 0) const;
    // The title text of a row as the title cell draws it: a track's " 3 Title".
    static QString cellTitle(CBMusicCollectibleWrapper* item);
    static QString iconName(const CBMusicCollectibleWrapper* item);
    static bool displaysPlay(CBMusicCollectibleWrapper* item);
    // Resets the model (the wrappers changed under it). A change of the wrapper tree lies between
    // beginChange and endChange, so the view lets go of its rows before they go.
    void reload();
    void beginChange() { beginResetModel(); }
    void endChange() { endResetModel(); }

    // ---- Drag and drop ----
    const QList<CBMusicCollectibleWrapper*>& draggingItems() const { return m_draggingItems; }
    bool isDragging() const { return m_isDragging; }
    // The start of a drag: the rows without any row that travels with its parent, in the given order.
    void startDrag(const QList<CBMusicCollectibleWrapper*>& items);
    // Whether rows may expand on hover now: not while discs are dragged.
    bool shouldExpandWhileDragging() const;
    // Whether the dragged rows may drop on `target` (null: the roots) at `childIndex` (-1: on the
    // row). A disc dragged onto a disc is retargeted to the end of its children.
    bool validateDrop(CBMusicCollectibleWrapper* target, int* childIndex) const;
    // Moves the dragged rows to `target` at `childIndex` and ends the drag.
    bool acceptDrop(CBMusicCollectibleWrapper* target, int childIndex);
    // The ranking of a drop: index i, moved rows M, all children A of the new parent (the moved
    // ones included). i grows by 1 when M's first Rank is at least i, and is kept to |A| - |M|;
    // the block starts there (at least 1). Kept for discs dropped onto a disc, whose index is
    // that disc's Rank.
    static void reassignRank(int index, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                             const QList<CBMusicCollectibleWrapper*>& allChildren);
    // The Rank the moved rows start at when dropped at `childIndex` (-1: on the row) among
    // `shown`, the new parent's rows as shown before the drop: right after the rows that stay
    // and stood before the gap, wherever the moved rows came from.
    static int blockStart(int childIndex, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                          const QList<CBMusicCollectibleWrapper*>& shown);
    // Ranks 1, 2, ... for `allChildren` in Rank order, with `itemsToMove` as one block from `start`.
    static void assignRanks(int start, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                            const QList<CBMusicCollectibleWrapper*>& allChildren);
    // After a drop: the target (null: the roots) and the rows to select.
    using DropDone = std::function<void(CBMusicCollectibleWrapper* target, const QList<CBMusicCollectibleWrapper*>& select)>;
    void setDropDone(DropDone done) { m_dropDone = std::move(done); }
    // At the start of a drag.
    void setDragStarted(std::function<void()> started) { m_dragStarted = std::move(started); }

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    const QList<CBDiscWrapper*>* m_discs;
    QList<CBMusicCollectibleWrapper*> m_draggingItems;
    bool m_isDragging = false;
    DropDone m_dropDone;
    std::function<void()> m_dragStarted;
};
