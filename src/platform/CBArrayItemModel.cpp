/*
 * Presents a controller's arranged objects as table rows and carries the row selection both ways.
 * The model keeps its own list of the rows as the views know them: takeRows fills it on the first
 * read of a row, unless the constructor or a change announced by the controller did so earlier.
 * From then on arrangedObjectsChanged compares that list with the controller's new one and
 * announces the difference, changing the list in step with the signals. Cell reads and writes find
 * their object in this list and leave the value itself to the column set.
 */
#include "platform/CBArrayItemModel.h"

#include "platform/CBArrayController.h"

#include <QHash>
#include <QItemSelection>
#include <QMetaObject>
#include <QSet>
#include <algorithm>

namespace {

// Whether `part` is `whole` with some elements left out, in the same order; answers the runs of
// `whole` (first, count) that are not in `part`.
bool runsMissing(const QList<CBObject*>& part, const QList<CBObject*>& whole, QList<std::pair<int, int>>* runs)
{
    // `j` marks the next element of `part` still to be found, so one pass is enough. Part [A, C]
    // in whole [A, B, C, D] gives the runs (1, 1) and (3, 1), and `j` ends at 2. Part [C, A] in
    // whole [A, B, C] leaves `j` at 1: the answer is false and the runs collected so far mean
    // nothing.
    qsizetype j = 0;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (j < part.size() && whole[i] == part[j]) {
            ++j;
            continue;
        }
        // An element directly after the last run lengthens it, so neighbours are announced as one
        // range.
        if (!runs->isEmpty() && runs->last().first + runs->last().second == i)
            ++runs->last().second;
        else
            runs->append({int(i), 1});
    }
    return j == part.size();
}

} // namespace

CBArrayItemModel::CBArrayItemModel(CBArrayController* controller, const QList<CBItemModelColumn>& columns,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_controller(controller)
{
    m_columns.setColumns(columns);
    if (!m_controller)
        return;
    // Reading the arranged objects here would prepare content that is meant to wait for its first
    // use, so in that case the rows stay untaken.
    if (m_controller->isContentPrepared() || !m_controller->automaticallyPreparesContent()) {
        m_rows = m_controller->arrangedObjects();
        m_hasRows = true;
    }
    // Registered after the rows were read, so nothing announced during that read calls back into a
    // half-built model.
    m_token = m_controller->addObserver(QStringLiteral("arrangedObjects"),
                                        [this](CBObject*, const QString&) { arrangedObjectsChanged(); });
}

CBArrayItemModel::~CBArrayItemModel()
{
    // The callback captured `this`, so it must not stay registered once the model is gone.
    if (m_controller)
        m_controller->removeObserver(m_token);
}

void CBArrayItemModel::setColumns(const QList<CBItemModelColumn>& columns)
{
    beginResetModel();
    m_columns.setColumns(columns);
    endResetModel();
}

void CBArrayItemModel::takeRows() const
{
    if (m_hasRows || !m_controller)
        return;
    // Reading may prepare the content, and the controller may then announce "arrangedObjects" in
    // the middle of this call. The flag makes arrangedObjectsChanged ignore that, since the list
    // is being taken here anyway.
    m_taking = true;
    m_rows = m_controller->arrangedObjects();
    m_taking = false;
    m_hasRows = true;
    if (m_count >= 0 && m_count != m_rows.size()) {
        // The count told the views is out of date: they learn the real one on the next turn,
        // not while they are painting.
        auto* self = const_cast<CBArrayItemModel*>(this);
        // With the model as context object, the queued call is dropped if the model is destroyed
        // first. Until it runs, a view told 10 rows may still ask for row 9 of 8, and objectAtRow
        // answers null.
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->beginResetModel();
                self->endResetModel();
            },
            Qt::QueuedConnection);
    }
}

CBObject* CBArrayItemModel::objectAtRow(int row) const
{
    takeRows();
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

void CBArrayItemModel::reloadData()
{
    // An empty model has no corner cells to name in the signal.
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

int CBArrayItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_controller)
        return 0;
    if (m_hasRows)
        return int(m_rows.size());
    // Asked once and remembered: takeRows later compares the real number of rows with what the
    // views were told here.
    if (m_count < 0)
        m_count = m_controller->arrangedObjectsCount();
    return int(m_count);
}

int CBArrayItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.count();
}

QVariant CBArrayItemModel::data(const QModelIndex& index, int role) const
{
    // Other roles are turned away before objectAtRow, so asking for a font or a colour does not
    // make the controller prepare its content.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_columns.data(objectAtRow(index.row()), index.column(), role);
}

bool CBArrayItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The object is looked up before the write, because writing a key the filter or order reads
    // can make the controller rearrange and change m_rows within setData. Afterwards the row is
    // searched for again; an object that has left the rows gets no dataChanged, yet the write
    // still counts as done.
    CBObject* object = index.isValid() ? objectAtRow(index.row()) : nullptr;
    if (!m_columns.setData(object, index.column(), value, role))
        return false;
    // The write may have moved the row.
    const qsizetype row = m_rows.indexOf(object);
    if (row >= 0)
        Q_EMIT dataChanged(this->index(int(row), 0), this->index(int(row), columnCount() - 1));
    return true;
}

Qt::ItemFlags CBArrayItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_columns.isEditable(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant CBArrayItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_columns.headerData(section, orientation, role);
}

void CBArrayItemModel::arrangedObjectsChanged()
{
    if (m_taking)
        return;
    // The views know at most a count so far, so there are no old rows to compare with and a reset
    // is the only fitting announcement.
    if (!m_hasRows) {
        beginResetModel();
        m_rows = m_controller->arrangedObjects();
        m_hasRows = true;
        endResetModel();
        return;
    }
    const QList<CBObject*> next = m_controller->arrangedObjects();
    if (next == m_rows)
        return;
    m_following = true;
    QList<std::pair<int, int>> runs;
    // A smaller list is announced as removals only if the remaining rows kept their order. [A, B,
    // C] becoming [A, C] removes row 1; [A, B, C] becoming [C, A] ends in the reset below.
    if (next.size() < m_rows.size() && runsMissing(next, m_rows, &runs)) {
        // From the last run back, so the earlier rows keep their numbers.
        for (qsizetype r = runs.size() - 1; r >= 0; --r) {
            const auto [first, count] = runs[r];
            beginRemoveRows(QModelIndex(), first, first + count - 1);
            m_rows.remove(first, count);
            endRemoveRows();
        }
    } else if (next.size() > m_rows.size() && runsMissing(m_rows, next, &runs)) {
        // The runs count positions in the new list, so they are inserted in ascending order. From
        // [A, D] to [A, B, C, D, E] the runs are (1, 2) and (4, 1), and row 4 is right only once B
        // and C are in.
        for (const auto& [first, count] : std::as_const(runs)) {
            beginInsertRows(QModelIndex(), first, first + count - 1);
            for (int i = 0; i < count; ++i)
                m_rows.insert(first + i, next[first + i]);
            endInsertRows();
        }
    } else if (next.size() == m_rows.size()) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Fetched after the signal, because views may create persistent indexes in answer to it.
        const QModelIndexList from = persistentIndexList();
        QHash<CBObject*, int> rowOf;
        // Filled from the end, so an object listed twice maps to its first row.
        if (!from.isEmpty())
            for (qsizetype i = next.size() - 1; i >= 0; --i)
                rowOf.insert(next[i], int(i));
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& old : from) {
            // An object replaced by another has no new row; its persistent indexes become invalid
            // instead of moving to a stranger.
            const int row = old.row() < m_rows.size() ? rowOf.value(m_rows[old.row()], -1) : -1;
            to.append(row < 0 ? QModelIndex() : index(row, old.column()));
        }
        m_rows = next;
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        beginResetModel();
        m_rows = next;
        // The controller's selection is in place already: the reset may apply it.
        m_following = false;
        endResetModel();
    }
    // Shares the controller's list again.
    m_rows = next;
    m_following = false;
}

QItemSelection CBArrayItemModel::controllerSelection()
{
    QItemSelection selection;
    if (!m_controller || m_columns.count() == 0)
        return selection;
    const QList<int> rows = m_controller->selectionIndexes();
    const int last = m_columns.count() - 1;
    // Adjacent rows are joined into one range across all columns: rows 1, 2, 3, 7 give the ranges
    // 1 to 3 and 7 to 7.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        if (rows[j] < rowCount())
            selection.select(index(rows[i], 0), index(rows[j], last));
        i = j + 1;
    }
    return selection;
}

void CBArrayItemModel::setControllerSelection(const QItemSelection& selection)
{
    if (!m_controller)
        return;
    // Columns are ignored, so one selected cell selects its whole row's object. Ranges of another
    // model are skipped because their row numbers mean nothing here.
    QList<int> rows;
    for (const QItemSelectionRange& range : selection)
        if (range.isValid() && range.model() == this && !range.parent().isValid())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.append(row);
    m_controller->setSelectionIndexes(rows);
}

int CBArrayItemModel::observeControllerSelection(std::function<void()> changed)
{
    if (!m_controller)
        return 0;
    return m_controller->addObserver(QStringLiteral("selectionIndexes"),
                                     [changed = std::move(changed)](CBObject*, const QString&) { changed(); });
}

void CBArrayItemModel::removeControllerSelectionObserver(int token)
{
    if (m_controller)
        m_controller->removeObserver(token);
}
