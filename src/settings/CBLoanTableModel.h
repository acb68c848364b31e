#pragma once

// One table of the loan manager: its rows are a list of loans the manager owns, its columns are
// named by identifiers (a key path of the loan each); a cell shows the row loan's value for its
// column's identifier, dates as short dates. The outstanding and history tables add their drag
// and drop.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class CBLoan;
class QMimeData;

struct CBLoanColumn
{
    QString identifier;
    QString title;
};

class CBLoanTableModel : public QAbstractTableModel
{
public:
    // The drag type of outstanding rows: the dragged loans' UniqueIDs, so a drop names the same
    // loans whatever the table shows by then.
    static QString dragType() { return QStringLiteral("outstandingLoansDragDrop"); }
    static QMimeData* mimeDataForLoans(const QList<CBLoan*>& loans);
    // The UniqueIDs a drag carries; empty when the data is not of the drag type.
    static QList<qint64> uniqueIDsFromMimeData(const QMimeData* data);

    CBLoanTableModel(const QList<CBLoan*>* rows, QList<CBLoanColumn> columns, QObject* parent = nullptr);

    const QList<CBLoanColumn>& columns() const { return m_columns; }
    QString columnIdentifier(int column) const;
    // Null out of range.
    CBLoan* loanAt(int row) const;
    // The rows were replaced or reordered.
    void reload();

    // The loan's value for the identifier; null for an empty identifier.
    static QVariant cellValue(const CBLoan* loan, const QString& identifier);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;

private:
    const QList<CBLoan*>* m_rows;
    QList<CBLoanColumn> m_columns;
};
