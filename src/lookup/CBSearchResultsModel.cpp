/*
 * Shows the search tab's results to a Qt view as a tree, asking the tab for rows, cells and ticks
 * as they are needed. An index carries the plain pointer of its result, or null for the message
 * row, so a change of the shown list has to happen between beginReload and endReload. The model's
 * own state is a cache of child counts, which keeps its answers equal to what the view was last
 * told. reloadResult compares that cache with the tab and announces the difference as rows removed
 * and inserted.
 */
#include "lookup/CBSearchResultsModel.h"

#include "lookup/CBBadgedTextCell.h"
#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchTab.h"

namespace {

const QString kCheckedColumn = QStringLiteral("isChecked");

} // namespace

CBSearchResultsModel::CBSearchResultsModel(CBSearchTab* tab) : m_tab(tab)
{
}

CBSearchResultsModel::~CBSearchResultsModel() = default;

CBSearchResult* CBSearchResultsModel::resultOfIndex(const QModelIndex& index) const
{
    // Null stands both for an invalid index and for the message row; a caller that must tell them
    // apart tests isValid first.
    return index.isValid() ? static_cast<CBSearchResult*>(index.internalPointer()) : nullptr;
}

QString CBSearchResultsModel::columnIdentifier(int column) const
{
    return m_tab->columnIdentifiers().value(column);
}

int CBSearchResultsModel::columnOfIdentifier(const QString& identifier) const
{
    return int(m_tab->columnIdentifiers().indexOf(identifier));
}

int CBSearchResultsModel::rowOfResult(CBSearchResult* result) const
{
    // A result without a parent is looked for at the top level, since the tab takes null as the
    // root. The search is linear and compares pointers.
    CBSearchResult* parent = result ? result->parent() : nullptr;
    const int count = m_tab->numberOfChildrenOfItem(parent);
    for (int row = 0; row < count; ++row)
        if (m_tab->childOfItem(row, parent) == result)
            return row;
    return -1;
}

QModelIndex CBSearchResultsModel::indexOfResult(CBSearchResult* result, int column) const
{
    if (!result)
        return QModelIndex();
    const int row = rowOfResult(result);
    return row < 0 ? QModelIndex() : createIndex(row, column, result);
}

void CBSearchResultsModel::reload()
{
    beginResetModel();
    // Emptied before the reset ends, because the view may ask for row counts as soon as it does.
    m_counts.clear();
    endResetModel();
}

void CBSearchResultsModel::beginReload()
{
    beginResetModel();
}

void CBSearchResultsModel::endReload()
{
    // The keys are plain pointers. A count left from a deleted result could be taken for that of a
    // new one at the same address.
    m_counts.clear();
    endResetModel();
}

void CBSearchResultsModel::reloadResult(CBSearchResult* result)
{
    const QModelIndex index = indexOfResult(result);
    // A null result asks for the whole outline; a result that has no row is ignored.
    if (!result || !index.isValid()) {
        // Not shown (or the message row): nothing of it is on screen.
        if (!result)
            reload();
        return;
    }
    // Taken from the tab and not from rowCount, which would answer with the remembered number and
    // hide the change.
    const int now = m_tab->numberOfChildrenOfItem(result);
    const auto known = m_counts.constFind(result);
    // With no remembered count the view has not asked for these children, so there are no rows to
    // announce. Example: 1 known and 3 now removes row 0, then inserts rows 0 to 2.
    if (known != m_counts.constEnd() && *known != now) {
        // The loading row gives way to the versions (or the other way round): the view hears
        // the old rows go and the new ones come, and keeps what is expanded elsewhere.
        if (*known > 0) {
            beginRemoveRows(index, 0, *known - 1);
            // The count has to change between the begin and end calls, so that rowCount already
            // agrees when the view asks again.
            m_counts.insert(result, 0);
            endRemoveRows();
        }
        if (now > 0) {
            beginInsertRows(index, 0, now - 1);
            m_counts.insert(result, now);
            endInsertRows();
        }
    } else if (now > 0) {
        Q_EMIT dataChanged(this->index(0, 0, index), this->index(now - 1, columnCount() - 1, index));
    }
    // The row itself is refreshed across all columns, whatever happened to its children.
    Q_EMIT dataChanged(index, this->index(index.row(), columnCount() - 1, index.parent()));
}

QModelIndex CBSearchResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return QModelIndex();
    // The message row has no result, and passing its null on would make the tab answer with
    // top-level rows.
    if (parent.isValid() && !resultOfIndex(parent))
        return QModelIndex();
    CBSearchResult* item = m_tab->childOfItem(row, resultOfIndex(parent));
    // A null item is accepted only at the top level, where it is the message row.
    if (!item && parent.isValid())
        return QModelIndex();
    return createIndex(row, column, item);
}

QModelIndex CBSearchResultsModel::parent(const QModelIndex& child) const
{
    CBSearchResult* item = resultOfIndex(child);
    CBSearchResult* parent = item ? item->parent() : nullptr;
    if (!parent)
        return QModelIndex();
    const int row = rowOfResult(parent);
    // Parents are given in column 0, the only column for which rowCount reports children.
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

int CBSearchResultsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_tab->numberOfChildrenOfItem(nullptr);
    if (parent.column() != 0)
        return 0;
    CBSearchResult* item = resultOfIndex(parent);
    if (!item)
        return 0;
    // The remembered number wins even if the tab has changed since, until a reload announces the
    // new one. The top level is not remembered and is asked for each time.
    const auto known = m_counts.constFind(item);
    if (known != m_counts.constEnd())
        return *known;
    const int count = m_tab->numberOfChildrenOfItem(item);
    // Zero is remembered too, so children that arrive later are announced: 0 known and 2 now
    // inserts rows 0 and 1.
    m_counts.insert(item, count);
    return count;
}

int CBSearchResultsModel::columnCount(const QModelIndex&) const
{
    return int(m_tab->columnIdentifiers().size());
}

bool CBSearchResultsModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    if (parent.column() != 0)
        return false;
    CBSearchResult* item = resultOfIndex(parent);
    // A result can be expandable before its children are there; the row count is consulted only if
    // the tab says it is not.
    return item && (m_tab->isItemExpandable(item) || rowCount(parent) > 0);
}

QVariant CBSearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    CBSearchResult* item = resultOfIndex(index);
    const QString column = columnIdentifier(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        if (column == kCheckedColumn)
            return QVariant();
        const QVariant value = m_tab->objectValue(column, item);
        // Truth values would otherwise appear in the cell as text.
        if (value.typeId() == QMetaType::Bool)
            return QVariant();
        return value;
    }
    case Qt::CheckStateRole: {
        if (column != kCheckedColumn || !m_tab->willDisplayCell(column, item, false, false).checkBoxShown)
            return QVariant();
        return m_tab->objectValue(column, item).toBool() ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::ForegroundRole:
        return m_tab->willDisplayCell(column, item, false, false).textColor;
    case SelectedForegroundRole:
        // Only results already in the collection get a colour of their own for a selected row; the
        // others give no value.
        return item && item->existsInDatabase ? QVariant(m_tab->willDisplayCell(column, item, true, true).textColor) : QVariant();
    case ResultRole:
        return CBVariant(item);
    case ReloadCellRole:
        return m_tab->usesReloadCell(column, item);
    case CBBadgedTextCell::ShouldDrawBadgeRole:
        return m_tab->willDisplayCell(column, item, false, false).drawBadge;
    case CBBadgedTextCell::BadgeValueRole:
        return m_tab->willDisplayCell(column, item, false, false).badgeValue;
    default:
        return QVariant();
    }
}

bool CBSearchResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CBSearchResult* item = resultOfIndex(index);
    if (role != Qt::CheckStateRole || !item || columnIdentifier(index.column()) != kCheckedColumn)
        return false;
    // The tab stores the tick before the view repaints and before itemChecked runs, so both see
    // the new state. Anything but fully checked is stored as 0.
    m_tab->setObjectValue(value.toInt() == Qt::Checked ? 1 : 0, kCheckedColumn, item);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    m_tab->itemChecked(item);
    return true;
}

Qt::ItemFlags CBSearchResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const QString column = columnIdentifier(index.column());
    if (column == kCheckedColumn && m_tab->willDisplayCell(column, resultOfIndex(index), false, false).checkBoxShown)
        flags |= Qt::ItemIsUserCheckable;
    // Asked of column 0, since hasChildren denies children to every other column and would mark
    // those cells of an expandable row as childless.
    if (!hasChildren(index.siblingAtColumn(0)))
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant CBSearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return m_tab->columnTitles().value(section);
}
