#pragma once

// The loan manager's returned loans. Outstanding rows dropped here are returned: the drop hands
// the dragged loans' UniqueIDs to the manager.

#include "settings/CBLoanTableModel.h"

class CBLoanHistoryModel : public CBLoanTableModel
{
public:
    // Returns the loans of those UniqueIDs still outstanding; answers whether any was.
    using ReturnLoans = std::function<bool(const QList<qint64>& uniqueIDs)>;

    CBLoanHistoryModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, ReturnLoans returnLoans,
                       QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    ReturnLoans m_returnLoans;
};
