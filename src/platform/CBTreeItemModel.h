#pragma once

// An item model over a tree controller: rows are the arranged tree's children, columns key paths.
// An index carries its parent node, so a row's own node is made only when somebody asks for its
// children; data() reads only the rows a view asks for. The controller must outlive the model.
// When the controller builds its nodes anew, the model resets.

#include "platform/CBItemModelColumns.h"
#include "platform/CBTreeController.h"

#include <QAbstractItemModel>
#include <QSet>
#include <functional>

class CBTreeItemModel : public QAbstractItemModel, public CBControllerItemModel
{
public:
    CBTreeItemModel(CBTreeController* controller, const QList<CBItemModelColumn>& columns, QObject* parent = nullptr);
    ~CBTreeItemModel() override;

    CBTreeController* controller() const { return m_controller; }
    void setColumns(const QList<CBItemModelColumn>& columns);
    // Rows a view may start a drag from (none by default).
    void setRowsDraggable(bool draggable) { m_rowsDraggable = draggable; }
    CBObject* objectAtIndex(const QModelIndex& index) const;
    // The node of an index (made when first asked for); the root for an invalid index.
    CBTreeNode* nodeAtIndex(const QModelIndex& index) const;
    QModelIndex indexForIndexPath(const CBIndexPath& path) const;
    CBIndexPath indexPathForIndex(const QModelIndex& index) const;
    // Values changed that the model cannot hear: the views read what they show again.
    void reloadData();
    // Called the first time a row's values are asked for, with the objects of its block of
    // siblings (kReadAheadRows of them), so that what a view shows of each is read for the block
    // at once rather than row by row. Again for every block after a reset.
    static constexpr int kReadAheadRows = 64;
    void setRowReadAhead(std::function<void(const QList<CBObject*>&)> readAhead);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QAbstractItemModel* itemModel() override { return this; }
    QItemSelection controllerSelection() override;
    void setControllerSelection(const QItemSelection& selection) override;
    int observeControllerSelection(std::function<void()> changed) override;
    void removeControllerSelectionObserver(int token) override;
    bool isFollowingController() const override { return m_following; }

private:
    static CBTreeNode* parentNodeOf(const QModelIndex& index)
    {
        return static_cast<CBTreeNode*>(index.internalPointer());
    }
    // Whether objects at the index's level have a children key path at all.
    bool hasChildrenKeyPath(const QModelIndex& index) const;
    void readAheadFor(const QModelIndex& index) const;

    CBTreeController* m_controller;
    CBItemModelColumns m_columns;
    CBTreeNode* m_root = nullptr;
    int m_token = 0;
    bool m_following = false;
    bool m_rowsDraggable = false;
    std::function<void(const QList<CBObject*>&)> m_readAhead;
    // The blocks read ahead since the last reset, by parent node and first row.
    mutable QSet<std::pair<const CBTreeNode*, int>> m_blocksRead;
};
