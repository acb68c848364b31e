/*
 * A loan table that takes drops but offers no drag action: a drop carrying the base class's drag
 * type is decoded into UniqueIDs and passed to the callback given at construction, whose answer
 * becomes the result of the drop.
 */
#include "settings/CBLoanHistoryModel.h"

#include <QMimeData>

CBLoanHistoryModel::CBLoanHistoryModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, ReturnLoans returnLoans,
                                       QObject* parent)
    : CBLoanTableModel(rows, std::move(columns), parent), m_returnLoans(std::move(returnLoans))
{
}

Qt::ItemFlags CBLoanHistoryModel::flags(const QModelIndex& index) const
{
    // Drops land on the table as a whole as well as on its rows.
    return CBLoanTableModel::flags(index) | Qt::ItemIsDropEnabled;
}

Qt::DropActions CBLoanHistoryModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions CBLoanHistoryModel::supportedDragActions() const
{
    return Qt::IgnoreAction;
}

bool CBLoanHistoryModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    return data && data->hasFormat(dragType());
}

bool CBLoanHistoryModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    // Calling an empty std::function throws, so a model built without a callback refuses the drop
    // instead.
    if (!canDropMimeData(data, action, row, column, parent) || !m_returnLoans)
        return false;
    return m_returnLoans(uniqueIDsFromMimeData(data));
}
