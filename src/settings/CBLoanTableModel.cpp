/*
 * Shows a borrowed list of loans as a read-only table and turns loans into drag data and back. A
 * cell request runs from data() through loanAt() and columnIdentifier(), which give null or an
 * empty text out of range, to cellValue(), which also formats dates. The rows stay with the caller
 * and are read afresh on every call, so whoever changes them must call reload() afterwards.
 */
#include "settings/CBLoanTableModel.h"

#include "foundation/CBLoan.h"

#include <QLocale>
#include <QMimeData>

QMimeData* CBLoanTableModel::mimeDataForLoans(const QList<CBLoan*>& loans)
{
    QStringList ids;
    for (const CBLoan* loan : loans)
        if (loan)
            ids.append(QString::number(loan->UniqueID()));
    auto* data = new QMimeData;
    // Loans with the ids 4 and 17 travel as the bytes "4,17", the form uniqueIDsFromMimeData()
    // splits again.
    data->setData(dragType(), ids.join(u',').toLatin1());
    return data;
}

QList<qint64> CBLoanTableModel::uniqueIDsFromMimeData(const QMimeData* data)
{
    QList<qint64> ids;
    if (!data || !data->hasFormat(dragType()))
        return ids;
    for (const QByteArray& part : data->data(dragType()).split(',')) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        // Text that is no number is skipped and a repeated id is kept once, in the order first
        // seen: "4, x,4,17" gives 4 and 17. An empty payload gives an empty list.
        if (ok && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

CBLoanTableModel::CBLoanTableModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows), m_columns(std::move(columns))
{
}

QString CBLoanTableModel::columnIdentifier(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].identifier : QString();
}

CBLoan* CBLoanTableModel::loanAt(int row) const
{
    return row >= 0 && row < m_rows->size() ? m_rows->at(row) : nullptr;
}

void CBLoanTableModel::reload()
{
    // The list has already changed when this runs; the reset makes the views drop their old
    // indexes and ask for everything again.
    beginResetModel();
    endResetModel();
}

QVariant CBLoanTableModel::cellValue(const CBLoan* loan, const QString& identifier)
{
    if (!loan || identifier.isEmpty())
        return {};
    const QVariant value = loan->valueForKeyPath(identifier);
    if (value.metaType().id() == QMetaType::QDateTime) {
        // The loan's own dates read as its list texts (long date, no time), as the main window's
        // loan columns show them; the column still sorts by the date itself.
        if (identifier == QLatin1String("LoanDate"))
            return loan->loanDateString();
        if (identifier == QLatin1String("DueDate"))
            return loan->dueDateString();
        if (identifier == QLatin1String("ReturnDate"))
            return loan->returnDateString();
        const QDateTime date = value.toDateTime();
        // The date is taken after the change to local time, so a moment late in the UTC day can
        // read as the next day.
        return date.isValid() ? QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat) : QString();
    }
    return value;
}

int CBLoanTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows->size());
}

int CBLoanTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant CBLoanTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return cellValue(loanAt(index.row()), columnIdentifier(index.column()));
}

QVariant CBLoanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns[section].title;
}

Qt::ItemFlags CBLoanTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QStringList CBLoanTableModel::mimeTypes() const
{
    return {dragType()};
}
