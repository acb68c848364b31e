#pragma once

// The outline of scanned nodes shown by the add and link files window and the track-order
// window: albums with their discs and tracks (or a flat list of files), a tick column for albums,
// and drags inside the outline that regroup the nodes (CBAddFilesRegrouping). It shows a list the
// controller owns; whoever changes that list calls reload().

#include "audiofiles/CBAddFilesItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <functional>

// The build runs no moc: the model tells its window through handlers, not signals.
class CBAddFilesOutlineModel : public QAbstractItemModel
{
public:
    // Column identifiers, in column order: "isChecked", "icon", "title", "artist", "tracknr",
    // "length", "file", "path".
    enum Column { CheckColumn, IconColumn, TitleColumn, ArtistColumn, TrackNrColumn, LengthColumn, FileColumn,
                  PathColumn, ColumnCount };
    static QString columnIdentifier(int column);

    explicit CBAddFilesOutlineModel(QObject* parent = nullptr);

    // The roots shown, owned by the caller and read on every reload. Flat: the roots only,
    // never their children.
    void setRoots(CBAddFilesItemList* roots, bool flat = false);
    bool isFlat() const { return m_flat; }
    // Drops regroup the roots list (and sort it by artist); off by default.
    void setAcceptsDrops(bool accepts) { m_acceptsDrops = accepts; }
    // After the caller changed the list or a node.
    void reload();

    CBAddFilesItemPtr nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const CBAddFilesItem* node, int column = 0) const;
    // The node's parent in the shown tree; null for a root.
    CBAddFilesItem* parentOf(const CBAddFilesItem* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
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

    // The MIME type of drags inside the outline; the data carries nothing, the nodes stay here.
    static QString dragType() { return QStringLiteral("BasicTableViewDragAndDropDataType"); }
    // The nodes of the drag in progress, as filtered at its start.
    const CBAddFilesItemList& draggingItems() const { return m_draggingItems; }

    // A tick changed (the window updates its buttons).
    void setCheckedChangedHandler(std::function<void()> handler) { m_checkedChanged = std::move(handler); }
    // A drop was accepted, after the reload: the dropped nodes (the window selects them), and
    // whether the outline should collapse.
    using NodesDroppedHandler = std::function<void(const CBAddFilesItemList& nodes, bool collapse)>;
    void setNodesDroppedHandler(NodesDroppedHandler handler) { m_nodesDropped = std::move(handler); }

private:
    void rebuildParents();
    QIcon icon(const QString& name) const;

    CBAddFilesItemList* m_roots = nullptr;
    bool m_flat = false;
    bool m_acceptsDrops = false;
    QHash<const CBAddFilesItem*, CBAddFilesItem*> m_parents;
    QHash<const CBAddFilesItem*, int> m_rows;
    // The nodes of the drag in progress, filtered at its start.
    mutable CBAddFilesItemList m_draggingItems;
    std::function<void()> m_checkedChanged;
    NodesDroppedHandler m_nodesDropped;
    mutable QHash<QString, QIcon> m_icons;
};
