/*
 * Shows the phone export's sync rows as a flat Qt table: column 0 is a tick box, and the columns
 * after it read values from the row by key. The ticks live in the row objects, not in the model.
 * An edit in the table therefore writes through to the row, and code that changes rows directly
 * has to ask for a repaint afterwards. A group box with a mixed state and a table view that hands
 * over the plain space bar complete the change sheet's parts.
 */
#include "cloud/CBMobileExportChangesModel.h"

#include <QKeyEvent>

CBMobileExportChangesModel::CBMobileExportChangesModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void CBMobileExportChangesModel::setColumns(const QStringList& titles, const QStringList& rowKeys)
{
    beginResetModel();
    m_titles = titles;
    m_rowKeys = rowKeys;
    endResetModel();
}

void CBMobileExportChangesModel::setRows(const CBSyncRows& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void CBMobileExportChangesModel::ticksChanged()
{
    // Without rows the lower index would be row -1, so nothing is emitted. Only column 0 is
    // repainted, as ticks show nowhere else.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
}

int CBMobileExportChangesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CBMobileExportChangesModel::columnCount(const QModelIndex& parent) const
{
    // The extra column is the tick column, so the title and key at position i belong to column i +
    // 1.
    return parent.isValid() ? 0 : int(m_titles.size()) + 1;
}

QVariant CBMobileExportChangesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CBSyncRow& row = m_rows.at(index.row());
    if (index.column() == 0)
        return role == Qt::CheckStateRole ? QVariant(row->toProcess() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::ForegroundRole)
        return row->textColor();
    if (role != Qt::DisplayRole)
        return {};
    // Column 3 reads key 2. With fewer keys than titles, value() returns an empty string and the
    // cell stays blank.
    const QString key = m_rowKeys.value(index.column() - 1);
    return key.isEmpty() ? QVariant() : row->valueForKey(key);
}

bool CBMobileExportChangesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= m_rows.size())
        return false;
    // Posts "chosenChangesChanged", which refreshes the counts and the group boxes.
    m_rows.at(index.row())->setToProcess(value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CBMobileExportChangesModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant CBMobileExportChangesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section == 0)
        return {};
    return m_titles.value(section - 1);
}

CBMobileExportGroupCheckBox::CBMobileExportGroupCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setTristate(true);
}

void CBMobileExportGroupCheckBox::nextCheckState()
{
    // Mixed is a state the rows give, never one a click chooses.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

CBMobileExportChangesTable::CBMobileExportChangesTable(QWidget* parent)
    : QTableView(parent)
{
}

void CBMobileExportChangesTable::keyPressEvent(QKeyEvent* event)
{
    // Space with a modifier, or with no action set, keeps the view's usual handling.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_spaceBar) {
        m_spaceBar();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
