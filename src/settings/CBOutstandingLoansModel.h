#pragma once

// The loan manager's outstanding loans: overdue rows in red (by the manager's clock), rows
// dragged out carry their loans' UniqueIDs, and nothing is dropped here.

#include "settings/CBLoanTableModel.h"

class CBOutstandingLoansModel : public CBLoanTableModel
{
public:
    using Clock = std::function<QDateTime()>;

    CBOutstandingLoansModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, Clock now,
                            QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    Clock m_now;
};
