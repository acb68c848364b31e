// The list's columns: built from the current column set and the column records, the main
// (outline) column, the list's sort and the menus of sets.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

namespace {

CBApplicationDelegate* appDelegate()
{
    return CBMainWindowSupport::applicationDelegate();
}

_CBTableColumnMetadata recordForKey(const QString& key)
{
    CBApplicationDelegate* delegate = appDelegate();
    return delegate ? delegate->tableColumnMetadataForKey(key) : _CBTableColumnMetadata();
}

} // namespace

QStringList CBLayoutWindowController::listColumnKeys() const
{
    QStringList keys;
    for (const ListColumn& column : m_listColumns)
        keys.append(column.key);
    return keys;
}

void CBLayoutWindowController::applyListColumns()
{
    QList<CBItemModelColumn> columns;
    for (const ListColumn& column : m_listColumns)
        columns.append(column.model);
    m_listModel->setColumns(columns);
    QHeaderView* header = listTableView->header();
    for (int i = 0; i < m_listColumns.size(); ++i) {
        const ListColumn& column = m_listColumns[i];
        listTableView->setItemDelegateForColumn(i, column.delegate);
        const bool fixed = column.minWidth > 0 && column.minWidth == column.maxWidth;
        header->setSectionResizeMode(i, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
        int width = column.width > 0 ? int(column.width) : (i == 0 ? 260 : 120);
        if (column.minWidth > 0)
            width = qMax(width, int(column.minWidth));
        if (column.maxWidth > 0)
            width = qMin(width, int(column.maxWidth));
        header->resizeSection(i, width);
    }
    for (int i = int(m_listColumns.size()); i < listTableView->model()->columnCount(); ++i)
        listTableView->setItemDelegateForColumn(i, nullptr);
    updateSortIndicator();
}

void CBLayoutWindowController::removeAllColumnsFromListTable()
{
    if (editInListButton && editInListButton->isChecked()) {
        editInListButton->setChecked(false);
        if (respondsToSelector(QStringLiteral("toggleEditModeButton:")))
            performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()});
    }
    setListSortDescriptors({});
    // The outline column stays.
    while (m_listColumns.size() > 1)
        m_listColumns.removeLast();
    if (m_listModel)
        applyListColumns();
}

QList<CBObject*> CBLayoutWindowController::tableColumnsKeys()
{
    CBApplicationDelegate* delegate = appDelegate();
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

void CBLayoutWindowController::addColumnsToListTable()
{
    const QList<CBObject*> entries = tableColumnsKeys();
    if (entries.isEmpty())
        return;
    const bool counters = CBUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("kPreferencesCounterInTreeFolders")) != 0;
    bool first = true;
    for (CBObject* object : entries) {
        auto* entry = static_cast<CBTableColumn*>(object);
        const _CBTableColumnMetadata record = recordForKey(entry->columnKey());
        if (CBTableColumnMetadataIsNull(record))
            continue;
        if (entry->columnKey() == QLatin1String("FolderCount") && !counters)
            continue;
        ListColumn column;
        column.key = entry->columnKey();
        if (first) {
            // The first column added becomes the outline column, in place of the one kept.
            m_listColumns.clear();
            first = false;
        }
        m_listColumns.append(column);
        updateColumn(int(m_listColumns.size()) - 1, entry->displayName(), entry->width());
    }
    applyListColumns();

    const QString sortKey = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSort"), m_document).toString();
    const bool ascending = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSortAsc"), m_document).toBool();
    if (!sortKey.isEmpty()) {
        if (sortKey == QLatin1String("custom")) {
            setListSortDescriptors(getCurrentSortDescriptorsForTableViewType(0).value_or(QList<CBSortDescriptor>()));
        } else {
            QString selector = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSortSel"), m_document).toString();
            if (selector.isEmpty())
                selector = QStringLiteral("compare:");
            setListSortDescriptors({CBSortDescriptor(sortKey, ascending, selector), CBSortDescriptor(QStringLiteral("UniqueID"), true)});
        }
    }
    if (!m_listColumns.isEmpty()) {
        updateMainOutlineColumn();
        m_listModel->reloadData();
    }
}

void CBLayoutWindowController::updateColumn(int index, const QString& headerTitle, double width)
{
    if (index < 0 || index >= m_listColumns.size())
        return;
    ListColumn& column = m_listColumns[index];
    const _CBTableColumnMetadata record = recordForKey(column.key);
    column.cellClassName = record.columnCellClassname == QLatin1String("NSTextFieldCell") ? QStringLiteral("CBPaddedTextCell")
                                                                                           : record.columnCellClassname;
    column.delegate = cellDelegateForClass(column.cellClassName);
    column.minWidth = record.minWidth > 0 ? record.minWidth : 0;
    column.maxWidth = record.maxWidth > 0 ? record.maxWidth : 0;
    if (width > 0)
        column.width = width;
    column.model.keyPath = record.columnBindingKeyPath;
    column.model.valueTransformerName = record.valueTransformer;
    column.model.title = headerTitle.isEmpty() ? column.model.title : headerTitle;
    column.sortKeyPath = record.columnSortKeyPath;
    column.sortSelector = record.columnSortSelector;
}

void CBLayoutWindowController::updateMainOutlineColumn()
{
    if (m_listColumns.isEmpty())
        return;
    ListColumn& main = m_listColumns.first();
    main.model.keyPath = QStringLiteral("mainContent");
    main.model.valueTransformerName.clear();
    main.cellClassName = QStringLiteral("CBMainViewCell");
    main.delegate = cellDelegateForClass(main.cellClassName);
    // The items' main content shows the first column's value.
    CBItem::setMainListFirstColumnProvider([keys = listColumnKeys()] { return keys.value(0); });
    applyListColumns();
}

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

void CBLayoutWindowController::setupTableColumns()
{
    disableTableViewSelectionChangeNotification = true;
    updateCustomFoldersMenu();
    updateCustomSortMenu();
    updateCustomColumnFieldsMenu();
    disableTableViewSelectionChangeNotification = false;
}

QAbstractItemDelegate* CBLayoutWindowController::cellDelegateForClass(const QString& className)
{
    if (!m_cellDelegates.contains(className)) {
        QAbstractItemDelegate* cell = nullptr;
        if (className == QLatin1String("CBMainViewCell")) {
            cell = new CBMainViewCell(false, listTableView);
        } else if (className == QLatin1String("CBLevelIndicatorCell")) {
            auto* rating = new CBLevelIndicatorCell(listTableView);
            rating->setMaximumValue(10);
            rating->setDelegate(m_ratingCellDelegate.get());
            cell = rating;
        } else {
            // Text cells, and cells of classes the list has no drawing of its own for.
            cell = new CBPaddedTextCell(false, listTableView);
        }
        m_cellDelegates.insert(className, cell);
    }
    return m_cellDelegates.value(className);
}

bool CBLayoutWindowController::levelIndicatorCellIsEditable(int row)
{
    const QModelIndex current = listTableView->selectionModel()->currentIndex();
    const bool selectedRow = current.isValid() && !current.parent().isValid() && current.row() == row
                             && listTableView->selectionModel()->isRowSelected(row, QModelIndex());
    if (selectedRow && m_shouldChangeIndicator)
        return true;
    m_shouldChangeIndicator = true;
    return false;
}

// ---- Sorting ----

void CBLayoutWindowController::setListSortDescriptors(const QList<CBSortDescriptor>& descriptors)
{
    m_listSortDescriptors = descriptors;
    // The top level by the list's sort; what lies below an item keeps its own order.
    currentItemsTreeController->setSortOrders({CBOrderForSortDescriptors(descriptors), CBObjectOrder()});
    updateSortIndicator();
}

void CBLayoutWindowController::updateSortIndicator()
{
    if (!listTableView)
        return;
    QHeaderView* header = listTableView->header();
    const QString headerKey = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSortHeader"), m_document).toString();
    int section = -1;
    if (!m_listSortDescriptors.isEmpty()) {
        const QString key = m_listSortDescriptors.first().key();
        for (int i = 0; i < m_listColumns.size() && section < 0; ++i)
            if (m_listColumns[i].key == headerKey)
                section = i;
        for (int i = 0; i < m_listColumns.size() && section < 0; ++i)
            if (m_listColumns[i].sortKeyPath == key || m_listColumns[i].model.keyPath == key)
                section = i;
    }
    header->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        header->setSortIndicator(section, m_listSortDescriptors.first().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CBLayoutWindowController::listHeaderClicked(int section)
{
    if (section < 0 || section >= m_listColumns.size())
        return;
    imagesNeedReload();
    const ListColumn& column = m_listColumns[section];
    if (column.sortKeyPath.isEmpty()) {
        setListSortDescriptors({});
        return;
    }
    bool ascending = true;
    if (!m_listSortDescriptors.isEmpty() && m_listSortDescriptors.first().key() == column.sortKeyPath)
        ascending = !m_listSortDescriptors.first().ascending();
    const CBSortDescriptor descriptor(column.sortKeyPath, ascending,
                                      column.sortSelector.isEmpty() ? QStringLiteral("compare:") : column.sortSelector);
    const auto store = [this](const QVariant& value, const QString& key) {
        CBMainWindowSupport::setApplicationPreference(value, key, m_document);
    };
    store(descriptor.selector(), QStringLiteral("kPreferencesListTableSortSel"));
    store(descriptor.key(), QStringLiteral("kPreferencesListTableSort"));
    store(descriptor.ascending(), QStringLiteral("kPreferencesListTableSortAsc"));
    store(column.key, QStringLiteral("kPreferencesListTableSortHeader"));
    shouldRestoreVisibleRect = true;
    setListSortDescriptors({descriptor, CBSortDescriptor(QStringLiteral("UniqueID"), true)});
    if (CBApplicationDelegate* delegate = appDelegate())
        store(QString(), delegate->preferencesCurrentSortFieldSet());
    updateCustomSortMenu();
    imagesNeedReload();
    if (m_selectedItemView != 0) {
        reloadImageViews();
        updateCollectionView();
    }
}

void CBLayoutWindowController::listColumnMoved()
{
    if (!m_currentColumnSet || !m_document)
        return;
    QHeaderView* header = listTableView->header();
    QStringList order;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && logical < m_listColumns.size())
            order.append(m_listColumns[logical].key);
    }
    m_currentColumnSet->updateOrderWithArray(order);
    m_currentColumnSet->saveSetInDocument(m_document);
}

void CBLayoutWindowController::listColumnResized()
{
    if (!m_currentColumnSet || !m_document)
        return;
    QList<QPair<QString, float>> widths;
    for (int i = 0; i < m_listColumns.size(); ++i)
        widths.append({m_listColumns[i].key, float(listTableView->header()->sectionSize(i))});
    m_currentColumnSet->updateColumnsSizeWithTableView(widths);
    m_currentColumnSet->saveSetInDocument(m_document);
}

std::optional<QList<CBSortDescriptor>> CBLayoutWindowController::getCurrentSortDescriptorsForTableViewType(int type) const
{
    CBApplicationDelegate* delegate = appDelegate();
    const QString sortKey = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSort"), m_document).toString();
    const QString uuid = delegate ? CBMainWindowSupport::applicationPreference(delegate->preferencesCurrentSortFieldSet(), m_document).toString()
                                  : QString();
    if (sortKey == QLatin1String("custom") && !uuid.isEmpty()) {
        std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::sortFieldSetForType(type, m_document, uuid);
        if (!set)
            return std::nullopt;
        QList<CBSortDescriptor> descriptors;
        for (CBTableColumn* entry : set->columns()) {
            const _CBTableColumnMetadata record = recordForKey(entry->columnKey());
            if (CBTableColumnMetadataIsNull(record))
                continue;
            descriptors.append(CBSortDescriptor(record.columnSortKeyPath, entry->ascending(),
                                                record.columnSortSelector.isEmpty() ? QStringLiteral("compare:") : record.columnSortSelector));
        }
        return descriptors;
    }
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
    return m_listSortDescriptors;
}

std::optional<QList<CBSortDescriptor>> CBLayoutWindowController::getCurrentSortDescriptorsFolders() const
{
    const QString sortKey = CBMainWindowSupport::applicationPreference(QStringLiteral("kPreferencesListTableSort"), m_document).toString();
    if (sortKey != QLatin1String("custom"))
        return std::nullopt;
    std::optional<QList<CBSortDescriptor>> descriptors = getCurrentSortDescriptorsForTableViewType(0);
    if (!descriptors)
        return std::nullopt;
    QList<CBSortDescriptor> folders;
    for (const CBSortDescriptor& descriptor : *descriptors)
        folders.append(CBSortDescriptor(QStringLiteral("theCollectible.%1").arg(descriptor.key()), descriptor.ascending(),
                                        descriptor.selector()));
    return folders;
}

void CBLayoutWindowController::editTableColumns(CBObject*)
{
    if (m_document && m_document->respondsToSelector(QStringLiteral("showTableColumnEditor:")))
        m_document->performSelector(QStringLiteral("showTableColumnEditor:"), {CBVariant(this)});
    else
        CBDebugLog(QStringLiteral("No column editor command yet: editTableColumns: skipped"));
}

void CBLayoutWindowController::updateAlphabetClickedCurrentFolder()
{
    if (currentItemsTreeController->selectionIndexPaths().isEmpty() || !is2Layout())
        return;
    if (!(m_selectedItemView == 0 || justSwitchedFolder || isStartingUp))
        return;
    justSwitchedFolder = false;
    const QList<CBTreeNode*> nodes = currentItemsTreeController->selectedNodes();
    if (!nodes.isEmpty()) {
        CBTreeNode* last = nodes.last();
        auto* folder = dynamic_cast<CBFolder*>(last->representedObject());
        alphabetClickedCurrentFolder = folder ? folder : getFolder(last->parentNode());
    }
    if (!alphabetClickedCurrentFolder)
        return;
    QList<CBManagedObject*> items;
    for (CBObject* object : getCollectiblesFromFolder(alphabetClickedCurrentFolder))
        if (auto* managed = dynamic_cast<CBManagedObject*>(object))
            items.append(managed);
    CBFolder::applyAlphabetFilter(items, true);
    if (respondsToSelector(QStringLiteral("updateAlphabetBar")))
        performSelector(QStringLiteral("updateAlphabetBar"));
}
