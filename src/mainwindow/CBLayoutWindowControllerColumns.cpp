// The list's columns: built from the current column set and the column records, the main
// (outline) column, the list's sort and the menus of sets.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBInListEditing.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBStoredListSort.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

namespace {

CBApplicationDelegate* columnsAppDelegate()
{
    return CBMainWindowSupport::applicationDelegate();
}

// Without an application delegate this yields a default-constructed record, the same kind of
// answer callers must expect for a key that has no record. addColumnsToListTable and the sort
// methods test for it with CBTableColumnMetadataIsNull before relying on its fields.
_CBTableColumnMetadata recordForKey(const QString& key)
{
    CBApplicationDelegate* delegate = columnsAppDelegate();
    return delegate ? delegate->tableColumnMetadataForKey(key) : _CBTableColumnMetadata();
}

// Compares class names as stored in ListColumn::cellClassName. CBMainViewCell has to be among them
// because updateMainOutlineColumn gives the first column that class, and shouldReorderColumn must
// still count that column as text when it is moved.
bool isTextCellClass(const QString& className)
{
    return className == QLatin1String("NSTextFieldCell") || className == QLatin1String("CBPaddedTextCell")
           || className == QLatin1String("CBPaddedTextNoTypeCell") || className == QLatin1String("CBMainViewCell");
}

// Draws what a disabled, emptied cell shows: the row's background and selection, no value.
void paintEmptyCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The option is const and may be used again by the caller, so the changes go into a copy. The
    // background and selection state are kept, which is why the row still looks continuous across
    // its empty cells.
    QStyleOptionViewItem empty = option;
    empty.index = index;
    empty.state &= ~QStyle::State_Enabled;
    empty.text.clear();
    empty.icon = QIcon();
    // Clearing the text and icon is not enough on its own: these flags tell the style whether to
    // lay out a text and an icon at all.
    empty.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &empty, painter, widget);
}

// While the list is edited in place, a cell asks the window whether its editor may open, gets
// its completions from the window and hands what was typed to the window; its text is black
// where the row can be edited and gray where it cannot.
template <class Cell>
class CBListEditingCell : public Cell
{
public:
    // Forwards whatever arguments the wrapped cell's constructor takes, so one template can wrap
    // cells of different classes. The window pointer is kept unowned and is used in each override
    // without a null test, so it must outlive the delegate.
    template <class... Args>
    CBListEditingCell(CBLayoutWindowController* window, Args&&... args)
        : Cell(std::forward<Args>(args)...)
        , m_window(window)
    {
    }
    // Three ways through: a folder row outside the main column is painted empty, a list not in
    // edit mode 1 is left to the wrapped cell, and in edit mode 1 the window chooses the text
    // colour for this column and item. An invalid colour means the cell keeps its usual colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_window->listCellWillDisplay(index))
            return paintEmptyCell(painter, option, index);
        if (m_window->editingListMode() != 1)
            return Cell::paint(painter, option, index);
        QStyleOptionViewItem colored = option;
        CBObject* object = m_window->listModel() ? m_window->listModel()->objectAtIndex(index) : nullptr;
        const QColor color = m_window->updateEditingModeColors(index.column(), object);
        if (color.isValid()) {
            colored.palette.setColor(QPalette::Text, color);
            colored.palette.setColor(QPalette::WindowText, color);
            // The exact light gray doubles as the sign for a tinted background. lighter(115)
            // raises 192 per channel to about 220, so the gray text stays readable on it. The fill
            // comes before Cell::paint, otherwise it would cover the text.
            if (color == QColor(Qt::lightGray))
                painter->fillRect(option.rect, QColor(Qt::lightGray).lighter(115));
        }
        // Must be paired with restoreTextColor after painting: the same delegate paints the
        // following rows, and a colour left behind would carry over to them.
        applyTextColor(colored, color);
        Cell::paint(painter, colored, index);
        restoreTextColor();
    }
    // The order matters: folder rows are refused first, then beginInListEdit may veto the edit,
    // and the window prepares the editor only once the wrapped cell has really made one. Returning
    // null tells the view that no editor opens. Outside edit mode 1 the wrapped cell decides
    // alone.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_window->listCellWillDisplay(index))
            return nullptr;
        if (m_window->editingListMode() == 1 && !m_window->beginInListEdit(index))
            return nullptr;
        QWidget* editor = Cell::createEditor(parent, option, index);
        if (editor && m_window->editingListMode() == 1)
            m_window->prepareInListEditor(editor, index);
        return editor;
    }
    // In edit mode 1 the typed value goes to the window and the model's own setData path is not
    // taken. This fits updateColumn, which marks text columns as not editable in the model.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (m_window->editingListMode() == 1)
            return m_window->commitInListEditor(editor, index);
        Cell::setModelData(editor, model, index);
    }

private:
    // The main column's cell draws its text in its own colour.
    void applyTextColor(const QStyleOptionViewItem&, const QColor& color) const
    {
        // Resolved at compile time, so a wrapped cell without textColor and setTextColor still
        // compiles. The const_cast is needed because paint is const while the main cell keeps its
        // colour as a member.
        if constexpr (std::is_same_v<Cell, CBMainViewCell>) {
            auto* cell = const_cast<CBListEditingCell*>(this);
            // Saved even when the new colour is invalid, so that restoreTextColor can write it
            // back without knowing which case occurred.
            m_savedColor = cell->textColor();
            if (color.isValid())
                cell->setTextColor(color);
        }
    }
    void restoreTextColor() const
    {
        if constexpr (std::is_same_v<Cell, CBMainViewCell>)
            const_cast<CBListEditingCell*>(this)->setTextColor(m_savedColor);
    }

    CBLayoutWindowController* m_window;
    // Holds a value only between applyTextColor and restoreTextColor within one paint call;
    // mutable because both run from the const paint.
    mutable QColor m_savedColor;
};

using CBListTextCell = CBListEditingCell<CBPaddedTextCell>;
using CBListMainCell = CBListEditingCell<CBMainViewCell>;

// A switch column while the list is edited: a check box, flipped by a click on it.
class CBListSwitchCell : public QStyledItemDelegate
{
public:
    CBListSwitchCell(CBLayoutWindowController* window, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_window(window)
    {
    }
    // The check box is drawn by hand from the item's current value, since the column has no editor
    // widget and the state does not come from the model's display data.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_window->listCellWillDisplay(index))
            return paintEmptyCell(painter, option, index);
        CBDrawCellBackground(painter, option);
        QStyleOptionButton box;
        box.rect = option.rect;
        box.state = QStyle::State_Enabled | (checked(index) ? QStyle::State_On : QStyle::State_Off);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Asked with the whole cell as the box's rectangle, and only the size of the answer is
        // used. The next step centres that size: in a cell 100 wide, an indicator 16 wide starts
        // 42 from the left edge.
        const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
        box.rect = QRect(option.rect.left() + (option.rect.width() - indicator.width()) / 2,
                         option.rect.top() + (option.rect.height() - indicator.height()) / 2, indicator.width(),
                         indicator.height());
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }
    // Acts on the release alone, so one click, which is a press and a release, is handed to the
    // window once. The window makes the change on the item itself, which is why the model argument
    // is not used. Folder rows take no click.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !m_window->listCellWillDisplay(index) || !m_window->listModel())
            return false;
        m_window->outlineViewShouldTrackCell(index.column(), m_window->listModel()->objectAtIndex(index));
        return true;
    }
    // A null editor keeps the view from opening a text field over the check box.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    // Finds the column's record by the index's position in listColumnKeys, then reads the item
    // through that record's binding key path. A missing item, a column past the keys or a value
    // that converts to 0 shows as unchecked.
    bool checked(const QModelIndex& index) const
    {
        CBObject* object = m_window->listModel() ? m_window->listModel()->objectAtIndex(index) : nullptr;
        const QStringList keys = m_window->listColumnKeys();
        if (!object || index.column() >= keys.size())
            return false;
        const QString keyPath = CBInListEditing::metadataForKey(keys[index.column()]).columnBindingKeyPath;
        return object->valueForKeyPath(keyPath).toInt() != 0;
    }

    CBLayoutWindowController* m_window;
};

// The list's rating cells: nothing drawn and no click taken on folder rows.
class CBListRatingCell : public CBLevelIndicatorCell
{
public:
    CBListRatingCell(const CBLayoutWindowController* window, QObject* parent)
        : CBLevelIndicatorCell(parent)
        , m_window(window)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_window->listCellWillDisplay(index))
            return paintEmptyCell(painter, option, index);
        CBLevelIndicatorCell::paint(painter, option, index);
    }
    // The wrapped cell handles the event first, and its answer is passed on unchanged. The edit
    // date is touched only when it reports a change on a mouse release, so other events it handles
    // leave the date alone.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (!m_window->listCellWillDisplay(index))
            return false;
        const bool changed = CBLevelIndicatorCell::editorEvent(event, model, option, index);
        // A rating set by a click counts as an edit of the item.
        if (changed && event->type() == QEvent::MouseButtonRelease && m_window->listModel())
            CBInListEditing::touchLastEditDate(m_window->listModel()->objectAtIndex(index));
        return changed;
    }

private:
    const CBLayoutWindowController* m_window;
};

} // namespace

// Keys come in column order, so entry i belongs to section i. The switch cell, the main content
// provider and the saving of the column order rely on that match.
QStringList CBLayoutWindowController::listColumnKeys() const
{
    QStringList keys;
    for (const ListColumn& column : m_listColumns)
        keys.append(column.key);
    return keys;
}

// Pushes m_listColumns into the model and the header; changes to m_listColumns are not visible
// until this runs. The flag makes the move and resize handlers ignore the signals caused here,
// which would otherwise save program-made widths to the document. It is put back to its former
// value, not cleared, so a call made while it is already set leaves it set.
void CBLayoutWindowController::applyListColumns()
{
    const bool applying = m_applyingListColumns;
    m_applyingListColumns = true;
    QList<CBItemModelColumn> columns;
    for (const ListColumn& column : m_listColumns)
        columns.append(column.model);
    m_listModel->setColumns(columns);
    QHeaderView* header = listTableView->header();
    for (int i = 0; i < m_listColumns.size(); ++i) {
        const ListColumn& column = m_listColumns[i];
        listTableView->setItemDelegateForColumn(i, column.delegate);
        // Equal, positive limits leave no room for resizing, so the section is locked instead of
        // snapping back after a drag.
        const bool fixed = column.minWidth > 0 && column.minWidth == column.maxWidth;
        header->setSectionResizeMode(i, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
        // A column with no stored width starts at 260 when it is first and at 120 otherwise, then
        // the limits apply. With a minimum of 150, a fourth column goes from 120 to 150. The
        // maximum is applied last, so it wins if the two limits conflict.
        int width = column.width > 0 ? int(column.width) : (i == 0 ? 260 : 120);
        if (column.minWidth > 0)
            width = qMax(width, int(column.minWidth));
        if (column.maxWidth > 0)
            width = qMin(width, int(column.maxWidth));
        header->resizeSection(i, width);
    }
    // Delegates are set by column number and stay on the view when columns go away, so positions
    // beyond the current list are cleared of what an earlier, longer list left there.
    for (int i = int(m_listColumns.size()); i < listTableView->model()->columnCount(); ++i)
        listTableView->setItemDelegateForColumn(i, nullptr);
    // The header shows the columns in their own order: a moved section is a column moved.
    for (int i = 0; i < header->count(); ++i)
        if (header->visualIndex(i) != i) {
            // Going upwards, positions below i are already settled and section i can only sit
            // further right, so moving it to i disturbs none of them. Signals are blocked because
            // sectionMoved stands for a reorder by the user.
            const QSignalBlocker blocker(header);
            header->moveSection(header->visualIndex(i), i);
        }
    // Comes after the columns are in place, since the arrow's section is looked up by column
    // position.
    updateSortIndicator();
    m_applyingListColumns = applying;
}

void CBLayoutWindowController::removeAllColumnsFromListTable()
{
    // Edit mode is left before any column goes, while the cells and editors it works with still
    // match the list. The button is unchecked first, then the toggle action is sent as a click
    // would send it.
    if (editInListButton && editInListButton->isChecked()) {
        editInListButton->setChecked(false);
        if (respondsToSelector(QStringLiteral("toggleEditModeButton:")))
            performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()});
    }
    // The sort is dropped first, as its descriptors may name a column that is about to be removed.
    setListSortDescriptors({});
    // The outline column stays.
    while (m_listColumns.size() > 1)
        m_listColumns.removeLast();
    if (m_listModel)
        applyListColumns();
}

// Besides returning the entries this replaces m_currentColumnSet, the set that later moves and
// resizes are saved to. The choice is read from the preferences by identifier. With no application
// delegate the former set is kept; with no matching set the result is empty.
QList<CBObject*> CBLayoutWindowController::tableColumnsKeys()
{
    CBApplicationDelegate* delegate = columnsAppDelegate();
    if (!delegate)
        return {};
    const QString uuid = CBMainWindowSupport::applicationPreference(delegate->preferencesCurrentColumnSet(), m_document).toString();
    m_currentColumnSet = CBTableColumnSet::columnSetInDocument(m_document, uuid);
    QList<CBObject*> entries;
    if (m_currentColumnSet)
        for (CBTableColumn* column : m_currentColumnSet->columns())
            entries.append(column);
    return entries;
}

// Builds the list from the current set in a fixed order: columns, then sort, then the main column.
// An empty set changes nothing, so the columns already shown stay.
void CBLayoutWindowController::addColumnsToListTable()
{
    const QList<CBObject*> entries = tableColumnsKeys();
    if (entries.isEmpty())
        return;
    const bool counters = CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesCounterInTreeFolders) != 0;
    bool first = true;
    for (CBObject* object : entries) {
        // The static cast holds because tableColumnsKeys fills its result from CBTableColumn
        // pointers alone.
        auto* entry = static_cast<CBTableColumn*>(object);
        const _CBTableColumnMetadata record = recordForKey(entry->columnKey());
        // An entry whose key has no record is skipped without using up the first place, so the
        // next usable entry becomes the outline column.
        if (CBTableColumnMetadataIsNull(record))
            continue;
        if (entry->columnKey() == QLatin1String("FolderCount") && !counters)
            continue;
        ListColumn column;
        column.key = entry->columnKey();
        // The old columns are cleared at the first accepted entry, not before the loop. If every
        // entry is skipped, the outline column kept by removeAllColumnsFromListTable is still
        // there.
        if (first) {
            // The first column added becomes the outline column, in place of the one kept.
            m_listColumns.clear();
            first = false;
        }
        m_listColumns.append(column);
        // The column has to be appended first, because updateColumn finds it by index and reads
        // its key from the list.
        updateColumn(int(m_listColumns.size()) - 1, entry->displayName(), entry->width());
    }
    applyListColumns();

    // The preference holds either a sort key or the word "custom", which means that the
    // descriptors come from the chosen sort-field set. An empty value leaves the list unsorted by
    // this method.
    const QString sortKey = CBMainWindowSupport::applicationPreference(kPreferencesListTableSort, m_document).toString();
    if (sortKey == QLatin1String("custom"))
        setListSortDescriptors(getCurrentSortDescriptors());
    else if (!sortKey.isEmpty())
        // The stored key and direction, then by identity, compared as the stored header's column
        // compares.
        applyPrefsSorting();
    if (!m_listColumns.isEmpty()) {
        // Has to follow the loop: updateColumn gave the first column the key path and cell of its
        // own record, and this replaces them with those of the outline column.
        updateMainOutlineColumn();
        m_listModel->reloadData();
    }
}

// Refills one column from its record and touches neither model nor header, so callers run
// applyListColumns afterwards. An empty title or a width of 0 or less means "keep what the column
// has", which lets a caller refresh a column without knowing either value.
void CBLayoutWindowController::updateColumn(int index, const QString& headerTitle, double width)
{
    if (index < 0 || index >= m_listColumns.size())
        return;
    ListColumn& column = m_listColumns[index];
    const _CBTableColumnMetadata record = recordForKey(column.key);
    column.cellClassName = record.columnCellClassname == QLatin1String("NSTextFieldCell") ? QStringLiteral("CBPaddedTextCell")
                                                                                           : record.columnCellClassname;
    column.delegate = cellDelegateForClass(column.cellClassName);
    // A limit of 0 stands for no limit, which is how applyListColumns and the resize handler read
    // it.
    column.minWidth = record.minWidth > 0 ? record.minWidth : 0;
    column.maxWidth = record.maxWidth > 0 ? record.maxWidth : 0;
    if (width > 0)
        column.width = width;
    column.model.keyPath = record.columnBindingKeyPath;
    column.model.valueTransformerName = record.valueTransformer;
    // A rating changes with a click (on the selected row); text columns change only through
    // in-list editing.
    column.model.editable = column.cellClassName == QLatin1String("CBLevelIndicatorCell");
    column.model.title = headerTitle.isEmpty() ? column.model.title : headerTitle;
    column.sortKeyPath = record.columnSortKeyPath;
    column.sortSelector = record.columnSortSelector;
}

// Turns whichever column is first into the outline column by changing its key path, transformer
// and cell. Its key, title, width and sort fields stay, so saved column orders and the sort still
// refer to the real column.
void CBLayoutWindowController::updateMainOutlineColumn()
{
    if (m_listColumns.isEmpty())
        return;
    ListColumn& main = m_listColumns.first();
    main.model.keyPath = QStringLiteral("mainContent");
    main.model.valueTransformerName.clear();
    main.model.editable = false;
    main.cellClassName = QStringLiteral("CBMainViewCell");
    main.delegate = cellDelegateForClass(main.cellClassName);
    // The items' main content shows the first column's value.
    CBItem::setMainListFirstColumnProvider([keys = listColumnKeys()] { return keys.value(0); });
    applyListColumns();
}

// The column with the key FolderDisplayName is titled after the selected folder. The columns are
// applied again only if such a column exists, which spares the model and header a needless reset
// on a folder change.
void CBLayoutWindowController::updateTableHeaders()
{
    CBFolder* folder = selectedTreeFolder();
    if (!folder)
        return;
    bool changed = false;
    for (ListColumn& column : m_listColumns)
        if (column.key == QLatin1String("FolderDisplayName")) {
            column.model.title = folder->folderDisplayName();
            changed = true;
        }
    if (changed)
        applyListColumns();
}

// Refreshes the three menus while selection change notifications are held off. The columns
// themselves are filled by addColumnsToListTable.
void CBLayoutWindowController::setupTableColumns()
{
    disableTableViewSelectionChangeNotification = true;
    updateCustomFoldersMenu();
    updateCustomSortMenu();
    updateCustomColumnFieldsMenu();
    disableTableViewSelectionChangeNotification = false;
}

// One delegate is made per class name on first use, and columns of the same class share it. A view
// does not own the delegates set for its columns, so a cached one remains usable after its column
// is removed. Sharing also means a delegate must not carry state from one cell to the next.
QAbstractItemDelegate* CBLayoutWindowController::cellDelegateForClass(const QString& className)
{
    if (!m_cellDelegates.contains(className)) {
        QAbstractItemDelegate* cell = nullptr;
        if (className == QLatin1String("CBMainViewCell")) {
            cell = new CBListMainCell(this, false, listTableView);
        } else if (className == QLatin1String("NSButtonCell")) {
            cell = new CBListSwitchCell(this, listTableView);
        } else if (className == QLatin1String("CBLevelIndicatorCell")) {
            auto* rating = new CBListRatingCell(this, listTableView);
            rating->setMaximumValue(10);
            rating->setDelegate(m_ratingCellDelegate.get());
            cell = rating;
        } else {
            // Text cells, and cells of classes the list has no drawing of its own for.
            cell = new CBListTextCell(this, false, listTableView);
        }
        m_cellDelegates.insert(className, cell);
    }
    return m_cellDelegates.value(className);
}

// Keeps the click that selects a row from also changing its rating. tableViewSelectionIsChanging
// lowers m_shouldChangeIndicator; the first question after that is answered no and raises the
// flag, and the next one for the same selected row is answered yes.
bool CBLayoutWindowController::levelIndicatorCellIsEditable(const QModelIndex& row)
{
    // The selected row is the current one, at whatever depth of the outline: a track below its
    // album is a row of its own, not the album's row number among the top rows.
    const QItemSelectionModel* selection = listTableView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    // Both indexes are brought to column 0 before comparing, since the current index may lie in
    // another column of the same row.
    const bool selectedRow = row.isValid() && current.isValid() && current.siblingAtColumn(0) == row.siblingAtColumn(0)
                             && selection->isRowSelected(row.row(), row.parent());
    if (selectedRow && m_shouldChangeIndicator)
        return true;
    m_shouldChangeIndicator = true;
    return false;
}

// ---- Sorting ----

void CBLayoutWindowController::setListSortDescriptors(const QList<CBSortDescriptor>& descriptors)
{
    // The top level by the list's sort, folder rows first; what lies below an item keeps its own
    // order.
    CBObjectOrder order;
    // With no descriptors the order stays empty, so not even the folders-first rule is applied.
    if (!descriptors.isEmpty())
        order = CBStoredListSort::foldersFirst(CBOrderForSortDescriptors(descriptors));
    setListSortDescriptors(descriptors, order);
}

// Takes the descriptors and the comparison separately, so that a header click can compare by its
// column's record while the descriptors still name the key and direction for the arrow. The
// stored-sort marks are reset here; a caller that needs other values has to set them after this
// call.
void CBLayoutWindowController::setListSortDescriptors(const QList<CBSortDescriptor>& descriptors, const CBObjectOrder& order)
{
    m_listSortDescriptors = descriptors;
    m_appliedStoredSort.clear();
    m_listOrderReadsIdentities = false;
    // One order per outline level: the given one for the top rows, an empty one for the level
    // below.
    currentItemsTreeController->setSortOrders({order, CBObjectOrder()});
    updateSortIndicator();
}

// Shows the arrow on the sorted column, or none when the list is unsorted, the sort is custom or
// no column matches. It depends on the preferences as well as on m_listSortDescriptors, so it has
// to run again after either changes.
void CBLayoutWindowController::updateSortIndicator()
{
    if (!listTableView)
        return;
    QHeaderView* header = listTableView->header();
    const QString headerKey = CBMainWindowSupport::applicationPreference(kPreferencesListTableSortHeader, m_document).toString();
    int section = -1;
    const bool custom = CBMainWindowSupport::applicationPreference(kPreferencesListTableSort, m_document).toString()
                        == QLatin1String("custom");
    if (!m_listSortDescriptors.isEmpty() && !custom) {
        const QString key = m_listSortDescriptors.first().key();
        // The stored header key is tried first because the sort key alone can fit several columns.
        // If column 3 has no binding, its key is "self", the same as that of column 0; the second
        // loop alone would put the arrow on column 0.
        for (int i = 0; i < m_listColumns.size() && section < 0; ++i)
            if (m_listColumns[i].key == headerKey)
                section = i;
        for (int i = 0; i < m_listColumns.size() && section < 0; ++i)
            if (m_listColumns[i].sortKeyPath == key || m_listColumns[i].model.keyPath == key || sortPrototypeKeyForColumn(i) == key)
                section = i;
    }
    header->setSortIndicatorShown(section >= 0);
    // A section is found only when there is at least one descriptor, so first() is valid here.
    if (section >= 0)
        header->setSortIndicator(section, m_listSortDescriptors.first().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Does by hand what a press and a click on the header do. The press must come first, because the
// click handler reads the column key it stores.
void CBLayoutWindowController::listHeaderClicked(int section)
{
    outlineViewMouseDownInHeaderOfTableColumn(section);
    outlineViewDidClickTableColumn(section);
}

// Builds the key that stands for a column in a header sort: a binding of "title" gives
// "title_columnKey", while the first column and columns without a usable binding give "self".
// getCurrentSortDescriptors recognises these two forms, so a change here must be made there too.
QString CBLayoutWindowController::sortPrototypeKeyForColumn(int column) const
{
    if (column < 0 || column >= m_listColumns.size())
        return {};
    const QString binding = recordForKey(m_listColumns[column].key).columnBindingKeyPath;
    if (column == 0 || binding.isEmpty() || binding.contains(QLatin1String("UDFxUDFx")))
        return QStringLiteral("self");
    return binding + QStringLiteral("_columnKey");
}

// Remembers the column by key, not by position, as the key is what the record lookup and the
// stored preference need.
void CBLayoutWindowController::outlineViewMouseDownInHeaderOfTableColumn(int column)
{
    if (column < 0 || column >= m_listColumns.size())
        return;
    m_currentClickedHeaderColumnKey = m_listColumns[column].key;
    imagesNeedReload();
}

// Sorts by the clicked column and stores the sort so that it can be applied again later. It takes
// the record from the key remembered at the press and the sort key from the column's position.
void CBLayoutWindowController::outlineViewDidClickTableColumn(int column)
{
    if (column < 0 || column >= m_listColumns.size())
        return;
    const _CBTableColumnMetadata record = recordForKey(m_currentClickedHeaderColumnKey);
    const QString key = sortPrototypeKeyForColumn(column);
    // Clears the visible sort and returns before the preferences are written, so the stored sort
    // is left as it was.
    if (CBTableColumnMetadataIsNull(record) || key.isEmpty()) {
        setListSortDescriptors({});
        return;
    }
    // The header's own handling: the column's sort ascending, reversed by a second click on it.
    bool ascending = true;
    // The direction flips only if the same key already leads the sort: a first click sorts
    // ascending, a second descending, a third ascending again. Another key starts ascending.
    if (!m_listSortDescriptors.isEmpty() && m_listSortDescriptors.first().key() == key)
        ascending = !m_listSortDescriptors.first().ascending();
    CBSortDescriptor descriptor(key, ascending,
                                record.columnSortSelector.isEmpty() ? QStringLiteral("compare:") : record.columnSortSelector);
    descriptor.setMissingValuesLast(true);
    // Compared as the pressed column's record says; ties keep the list's order.
    setListSortDescriptors({descriptor}, CBStoredListSort::order(key, ascending, record));

    const auto store = [this](const QVariant& value, const QString& name) {
        CBMainWindowSupport::setApplicationPreference(value, name, m_document);
    };
    store(descriptor.selector(), kPreferencesListTableSortSel);
    // This replaces the word "custom" if it was stored, which ends a custom sort: the code that
    // reads this preference then takes the list's own descriptors.
    store(descriptor.key(), kPreferencesListTableSort);
    store(descriptor.ascending(), kPreferencesListTableSortAsc);
    store(m_currentClickedHeaderColumnKey, kPreferencesListTableSortHeader);
    if (outlineView) {
        const QRect visible = outlineView->viewport()->rect();
        // Written as origin and size, with the scroll positions as origin: scrolled down by 120 in
        // a view of 240 by 600, the text is {{0, 120}, {240, 600}}.
        store(QStringLiteral("{{%1, %2}, {%3, %4}}")
                  .arg(outlineView->horizontalScrollBar()->value())
                  .arg(outlineView->verticalScrollBar()->value())
                  .arg(visible.width())
                  .arg(visible.height()),
              kPreferencesOutlineViewVisibleRect);
    }
    shouldRestoreVisibleRect = true;
    if (CBApplicationDelegate* delegate = columnsAppDelegate())
        store(QString(), delegate->preferencesCurrentSortFieldSet());
    // setListSortDescriptors already updated the arrow, but before the new preferences were
    // stored. Coming from a custom sort it would have hidden the arrow, so it is worked out again
    // now.
    updateSortIndicator();
    updateCustomSortMenu();
    if (m_selectedItemView != 0) {
        reloadImageViews();
        updateCollectionView();
    }
}

// The preference is written first because getCurrentSortDescriptors reads it to decide whether the
// custom set applies. The list is sorted next, then the image views and the cover flow are
// refreshed from the new order.
void CBLayoutWindowController::sortFieldDidChange()
{
    CBMainWindowSupport::setApplicationPreference(QStringLiteral("custom"), kPreferencesListTableSort, m_document);
    setListSortDescriptors(getCurrentSortDescriptors());
    imagesNeedReload();
    reloadImageViews();
    itemCoverFlowView->update();
    CBFolder* folder = selectedTreeFolder();
    // resort runs before the tree model is tested, so the folder is sorted even without a tree;
    // the tree row is reloaded only when resort returns true.
    if (folder && folder->resort() && folderTreeModel)
        folderTreeModel->reloadFolder(folder);
}

// Decides by position in m_listColumns, which still has the order from before the move. Staying in
// place is allowed, an index out of range is not.
bool CBLayoutWindowController::shouldReorderColumn(int from, int to) const
{
    if (from == to)
        return true;
    if (from < 0 || to < 0 || from >= m_listColumns.size() || to >= m_listColumns.size())
        return false;
    // With the status indicator shown, the first place is locked in both directions: its column
    // cannot leave and no other can take it.
    if (m_currentColumnSet && m_currentColumnSet->shouldShowStatusIndicator() && (from == 0 || to == 0))
        return false;
    // A text column stays first: whichever column ends in the first place must show text.
    if (to == 0)
        return isTextCellClass(m_listColumns[from].cellClassName);
    // When the first column leaves, the second one moves up, so that is the one to test. With
    // text, rating, text, moving column 0 to 2 is refused because the rating would come first;
    // moving column 2 to 0 is allowed.
    if (from == 0)
        return m_listColumns.size() > 1 && isTextCellClass(m_listColumns[1].cellClassName);
    return true;
}

// Called when the header has already moved the section but m_listColumns has not. It brings the
// list into the new order, lets applyListColumns lay the sections out afresh, and saves the order
// to the set.
void CBLayoutWindowController::outlineViewColumnDidMove(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_listColumns.size() || to >= m_listColumns.size())
        return;
    QHeaderView* header = listTableView->header();
    // The current titles and widths go with their columns.
    QList<double> widths;
    // sectionSize takes a logical index, which a move does not change, so these widths are still
    // in the old order and match m_listColumns. That is why both lists then get the same move.
    for (int i = 0; i < m_listColumns.size(); ++i)
        widths.append(header->sectionSize(i));
    m_listColumns.move(from, to);
    widths.move(from, to);
    // Reloading from the records gives a column that was first its own key path and cell back, in
    // place of those of the outline column. Index 0 is left out because updateMainOutlineColumn
    // replaces these fields for it.
    for (int i = 1; i < m_listColumns.size(); ++i)
        updateColumn(i, m_listColumns[i].model.title, widths[i]);
    m_listColumns.first().width = widths.first();
    // Also applies the columns: if A, B, C became B, C, A on screen, the list now has that order
    // too, and the sections are put back to 0, 1, 2 without changing what is seen.
    updateMainOutlineColumn();
    if (!m_currentColumnSet || !m_document)
        return;
    m_currentColumnSet->updateOrderWithArray(listColumnKeys());
    m_currentColumnSet->saveSetInDocument(m_document);
}

// Width changes made by applyListColumns are ignored, so what reaches the column set comes from a
// resize outside it. Without a set or a document the width is still kept in memory for the next
// applyListColumns.
void CBLayoutWindowController::outlineViewColumnDidResize(int column)
{
    if (m_applyingListColumns || column < 0 || column >= m_listColumns.size())
        return;
    QHeaderView* header = listTableView->header();
    m_listColumns[column].width = header->sectionSize(column);
    if (!m_currentColumnSet || !m_document)
        return;
    // Every column of the list, by identifier, at the width it shows.
    QList<QPair<QString, float>> widths;
    for (int i = 0; i < m_listColumns.size(); ++i)
        widths.append({m_listColumns[i].key, float(header->sectionSize(i))});
    m_currentColumnSet->updateColumnsSizeWithTableView(widths);
    m_currentColumnSet->saveSetInDocument(m_document);
}

// The common test behind painting, editing and clicking in the cells. False means a folder row
// outside the main column; an invalid index, a list without a model and a row without an object
// all count as ordinary cells.
bool CBLayoutWindowController::listCellWillDisplay(const QModelIndex& index) const
{
    // The main column shows a folder row's title; the other cells of a folder row are disabled
    // and empty.
    if (!index.isValid() || index.column() == 0 || !m_listModel)
        return true;
    return !dynamic_cast<CBFolder*>(m_listModel->objectAtIndex(index));
}

// Arms the rule in levelIndicatorCellIsEditable: after a selection change the first question about
// a rating is answered no.
void CBLayoutWindowController::tableViewSelectionIsChanging()
{
    m_shouldChangeIndicator = false;
}

// Open folders are remembered by title. While the list is locked the record stays as it is, so
// rows can be opened without being added to it; the collapse handler follows the same rule.
void CBLayoutWindowController::outlineViewItemDidExpand(const QModelIndex& index)
{
    if (listTableView->lockedExpandedFolders() || !m_listModel)
        return;
    if (auto* folder = dynamic_cast<CBFolder*>(m_listModel->objectAtIndex(index)))
        listTableView->addExpandedFolder(folder->Title());
}

void CBLayoutWindowController::outlineViewItemDidCollapse(const QModelIndex& index)
{
    if (listTableView->lockedExpandedFolders() || !m_listModel)
        return;
    if (auto* folder = dynamic_cast<CBFolder*>(m_listModel->objectAtIndex(index)))
        listTableView->removeExpandedFolder(folder->Title());
}

void CBLayoutWindowController::connectListColumns()
{
    QHeaderView* header = listTableView->header();
    // A tree view keeps its first column in place by default; here the reorder rules decide.
    header->setFirstSectionMovable(true);
    // The header emits sectionPressed when the button goes down and sectionClicked after the
    // release, which gives the two handlers the order they need.
    QObject::connect(header, &QHeaderView::sectionPressed, header, [this](int section) {
        CBRunGuarded("list header", [&] { outlineViewMouseDownInHeaderOfTableColumn(section); });
    });
    QObject::connect(header, &QHeaderView::sectionClicked, header, [this](int section) {
        CBRunGuarded("list header", [&] { outlineViewDidClickTableColumn(section); });
    });
    // The last two arguments are visual positions. They can be used as indexes into m_listColumns
    // because applyListColumns keeps visual and logical order equal.
    QObject::connect(header, &QHeaderView::sectionMoved, header, [this](int, int from, int to) {
        CBRunGuarded("list column moved", [&] {
            if (m_applyingListColumns)
                return;
            if (!shouldReorderColumn(from, to)) {
                // The header has already moved the section, so a refused move is undone by the
                // opposite one. Signals are blocked so that the undoing does not come back here as
                // another move.
                const QSignalBlocker blocker(listTableView->header());
                listTableView->header()->moveSection(to, from);
                return;
            }
            outlineViewColumnDidMove(from, to);
        });
    });
    QObject::connect(header, &QHeaderView::sectionResized, header, [this](int section, int, int size) {
        CBRunGuarded("list column resized", [&] {
            if (section < 0 || section >= m_listColumns.size())
                return;
            const ListColumn& column = m_listColumns[section];
            int wanted = size;
            if (column.minWidth > 0)
                wanted = qMax(wanted, int(column.minWidth));
            if (column.maxWidth > 0)
                wanted = qMin(wanted, int(column.maxWidth));
            // A width outside the limits is corrected and nothing is saved yet; the correction
            // emits sectionResized again, and that pass saves. With a minimum of 50, a drag to 30
            // is set to 50, and the second call finds 50 equal to 50.
            if (wanted != size) {
                listTableView->header()->resizeSection(section, wanted);
                return;
            }
            outlineViewColumnDidResize(section);
        });
    });
    QObject::connect(listTableView, &QTreeView::expanded, listTableView, [this](const QModelIndex& index) {
        CBRunGuarded("list expanded", [&] { outlineViewItemDidExpand(index); });
    });
    QObject::connect(listTableView, &QTreeView::collapsed, listTableView, [this](const QModelIndex& index) {
        CBRunGuarded("list collapsed", [&] { outlineViewItemDidCollapse(index); });
    });
}

// An absent result differs from an empty one: absent means no sort could be determined for this
// type, while an empty list may come from a chosen set without usable entries. Callers test for
// the first and accept the second.
std::optional<QList<CBSortDescriptor>> CBLayoutWindowController::getCurrentSortDescriptorsForTableViewType(int type) const
{
    CBApplicationDelegate* delegate = columnsAppDelegate();
    const QString sortKey = CBMainWindowSupport::applicationPreference(kPreferencesListTableSort, m_document).toString();
    const QString uuid = delegate ? CBMainWindowSupport::applicationPreference(delegate->preferencesCurrentSortFieldSet(), m_document).toString()
                                  : QString();
    // Both are required: the word "custom" alone does not say which set to read, and an identifier
    // alone may belong to a sort that is no longer in use.
    if (sortKey == QLatin1String("custom") && !uuid.isEmpty()) {
        std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::sortFieldSetForType(type, m_document, uuid);
        if (!set)
            return std::nullopt;
        QList<CBSortDescriptor> descriptors;
        for (CBTableColumn* entry : set->columns()) {
            const _CBTableColumnMetadata record = recordForKey(entry->columnKey());
            // Entries without a record are left out, and the remaining ones keep their order, the
            // first being the leading sort.
            if (CBTableColumnMetadataIsNull(record))
                continue;
            CBSortDescriptor descriptor(record.columnSortKeyPath, entry->ascending(),
                                        record.columnSortSelector.isEmpty() ? QStringLiteral("compare:") : record.columnSortSelector);
            // Missing values after present ones ascending, as the list's other sorts have them.
            descriptor.setMissingValuesLast(true);
            descriptors.append(descriptor);
        }
        return descriptors;
    }
    // Only type 1 falls back to the list's own descriptors. getCurrentSortDescriptors asks with
    // type 0, so it can tell that no custom sort applies and convert the list's descriptors
    // itself.
    if (type == 1)
        return m_listSortDescriptors;
    return std::nullopt;
}

QList<CBSortDescriptor> CBLayoutWindowController::getCurrentSortDescriptors() const
{
    // The custom sort when one is chosen, the list's own otherwise: the image views and folders
    // show the items in the list's order.
    if (std::optional<QList<CBSortDescriptor>> custom = getCurrentSortDescriptorsForTableViewType(0))
        return *custom;
    // Plain lists are sorted by these elsewhere. A column's key answers the item itself, so they
    // get the value the sorted column compares instead.
    const _CBTableColumnMetadata record =
        recordForKey(CBMainWindowSupport::applicationPreference(kPreferencesListTableSortHeader, m_document).toString());
    QList<CBSortDescriptor> descriptors;
    for (const CBSortDescriptor& descriptor : m_listSortDescriptors) {
        // These are the two forms made by sortPrototypeKeyForColumn. Such a descriptor is rebuilt
        // on the record's sort key path with the same direction; a descriptor with another key
        // already names a value and passes through unchanged.
        const bool columnKey = descriptor.key() == QLatin1String("self") || descriptor.key().endsWith(QLatin1String("_columnKey"));
        if (!columnKey || CBTableColumnMetadataIsNull(record) || record.columnSortKeyPath.isEmpty()) {
            descriptors.append(descriptor);
            continue;
        }
        CBSortDescriptor byValue(record.columnSortKeyPath, descriptor.ascending(),
                                 record.columnSortSelector.isEmpty() ? QStringLiteral("compare:") : record.columnSortSelector);
        byValue.setMissingValuesLast(true);
        descriptors.append(byValue);
    }
    return descriptors;
}

// Gives the custom sort in a form for objects that reach the item through theCollectible: a key
// "title" becomes "theCollectible.title". Without a custom sort there is no result, not even the
// list's own sort.
std::optional<QList<CBSortDescriptor>> CBLayoutWindowController::getCurrentSortDescriptorsFolders() const
{
    const QString sortKey = CBMainWindowSupport::applicationPreference(kPreferencesListTableSort, m_document).toString();
    if (sortKey != QLatin1String("custom"))
        return std::nullopt;
    std::optional<QList<CBSortDescriptor>> descriptors = getCurrentSortDescriptorsForTableViewType(0);
    if (!descriptors)
        return std::nullopt;
    QList<CBSortDescriptor> folders;
    for (const CBSortDescriptor& descriptor : *descriptors) {
        CBSortDescriptor folder(QStringLiteral("theCollectible.%1").arg(descriptor.key()), descriptor.ascending(), descriptor.selector());
        // The constructor does not take this setting, so it is copied separately; otherwise
        // missing values could land elsewhere than in the list.
        folder.setMissingValuesLast(descriptor.missingValuesLast());
        folders.append(folder);
    }
    return folders;
}

void CBLayoutWindowController::editTableColumns(CBObject* sender)
{
    // The document's field-set chooser; it rebuilds the list's columns when it ends.
    if (!m_document) {
        CBDebugLog(QStringLiteral("editTableColumns: skipped: the window has no collection"));
        return;
    }
    // With no sender the window stands in, so the chooser is always given an object.
    m_document->showTableColumnEditor(sender ? sender : this);
}

// Works out which folder the alphabet bar refers to, from the selection, then filters that
// folder's items and refreshes the bar. It does nothing without a selection or outside the layout
// tested by is2Layout.
void CBLayoutWindowController::updateAlphabetClickedCurrentFolder()
{
    if (currentItemsTreeController->selectionIndexPaths().isEmpty() || !is2Layout())
        return;
    // One of the three is enough: item view 0 is selected, the folder was just switched, or the
    // window is starting up. The switch mark is then used up, so in another item view a later call
    // passes only after a new switch or during startup.
    if (!(m_selectedItemView == 0 || justSwitchedFolder || isStartingUp))
        return;
    justSwitchedFolder = false;
    const QList<CBTreeNode*> nodes = currentItemsTreeController->selectedNodes();
    if (!nodes.isEmpty()) {
        // With several rows selected the last one decides. If it is a folder it is used itself,
        // otherwise the folder is looked up from the row's parent node.
        CBTreeNode* last = nodes.last();
        auto* folder = dynamic_cast<CBFolder*>(last->representedObject());
        alphabetClickedCurrentFolder = folder ? folder : getFolder(last->parentNode());
    }
    // Reached with the former folder still set when there are no selected nodes, in which case
    // that folder is filtered again.
    if (!alphabetClickedCurrentFolder)
        return;
    QList<CBManagedObject*> items;
    for (CBObject* object : getCollectiblesFromFolder(alphabetClickedCurrentFolder))
        if (auto* managed = dynamic_cast<CBManagedObject*>(object))
            items.append(managed);
    // Runs before the bar is updated, so that the bar is refreshed after the filter has been
    // applied to the items.
    CBFolder::applyAlphabetFilter(items, true);
    updateAlphabetBar();
}
