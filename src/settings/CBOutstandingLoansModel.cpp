/*
 * Adds row colours and drag-out to the loan table. The text colour is worked out at each request
 * from the row's loan and the clock given at construction, and other roles fall through to the
 * base class. A drag packs the loans behind the selected cells into mime data, while both drop
 * hooks refuse.
 */
#include "settings/CBOutstandingLoansModel.h"

#include "foundation/CBLoan.h"

#include <QColor>
#include <QMimeData>

CBOutstandingLoansModel::CBOutstandingLoansModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, Clock now,
                                                 QObject* parent)
    : CBLoanTableModel(rows, std::move(columns), parent), m_now(std::move(now))
{
}

QVariant CBOutstandingLoansModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ForegroundRole) {
        const CBLoan* loan = loanAt(index.row());
        if (!loan)
            return {};
        // The clock is asked at each repaint, so a loan turns red without any change to the model.
        return loan->isOverdue(m_now()) ? QColor(Qt::red) : QColor(Qt::black);
    }
    return CBLoanTableModel::data(index, role);
}

Qt::ItemFlags CBOutstandingLoansModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = CBLoanTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QMimeData* CBOutstandingLoansModel::mimeData(const QModelIndexList& indexes) const
{
    // Row selections pass one index per column, so two rows of five columns arrive as ten indexes
    // and give two loans.
    QList<CBLoan*> loans;
    for (const QModelIndex& index : indexes)
        if (CBLoan* loan = loanAt(index.row()); loan && !loans.contains(loan))
            loans.append(loan);
    return loans.isEmpty() ? nullptr : mimeDataForLoans(loans);
}

Qt::DropActions CBOutstandingLoansModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions CBOutstandingLoansModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool CBOutstandingLoansModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const
{
    return false;
}

bool CBOutstandingLoansModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&)
{
    return false;
}
