/*
 * Lets the user add, rename, duplicate and remove sets of list columns, and tick and reorder the
 * columns of the selected set. windowDidLoad builds the dialog and then fills m_columnSets from
 * the preferences. A row of the sets list is an index into that vector, and a row of the fields
 * list an index into the selected set's columns, so lists and data must keep the same order. Edits
 * go straight into these objects, but the preferences are written only by storeSets, called from
 * commitEdits and applyFieldSelection.
 */
#include "mainwindow/CBTableColumnEditor.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "mainwindow/CBDragTable.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace CBMainWindowSupport;

namespace {

enum { kFieldSetsTag = 1, kFieldsTag = 2 };

} // namespace

// Makes the properties and button actions reachable by name as well. The actions ignore their
// arguments and work on the current selection.
CB_REGISTER_CLASS(CBTableColumnEditor, CBWindowController)
{
    using T = CBTableColumnEditor;
    cls.addKey(QStringLiteral("removeButtonEnabled"), &T::removeButtonEnabled);
    cls.addKey(QStringLiteral("tableViewType"), &T::tableViewType, &T::setTableViewType);
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("columnSetsPrefKey"), &T::columnSetsPrefKey);
    cls.addOperation(QStringLiteral("addColumnSet:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->addColumnSet();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("duplicateColumnSet:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->duplicateColumnSet();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeColumnSet:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->removeColumnSet();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("applyFieldSelection:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->applyFieldSelection();
        return QVariant();
    });
}

CBTableColumnEditor::CBTableColumnEditor() = default;
CBTableColumnEditor::~CBTableColumnEditor() = default;

QString CBTableColumnEditor::columnSetsPrefKey() const
{
    // The delegate chooses the preference key; without one, the key of the plain ColumnSet kind is
    // used.
    const CBApplicationDelegate* d = applicationDelegate();
    return d ? d->preferencesColumnsSet() : CBTableColumnSet::dictionaryKey(CBTableColumnSet::Kind::ColumnSet);
}

QString CBTableColumnEditor::currentSetPreferencePrefix() const
{
    // An explicitly set prefix wins; an empty one means the default from the delegate.
    return m_currentSetPreferencePrefix.isEmpty() ? defaultCurrentSetPreferencePrefix() : m_currentSetPreferencePrefix;
}

QString CBTableColumnEditor::defaultCurrentSetPreferencePrefix() const
{
    const CBApplicationDelegate* d = applicationDelegate();
    return d ? d->preferencesCurrentColumnSet() : kPreferencesCurrentColumnSet_1;
}

// ---- Window ----

void CBTableColumnEditor::windowDidLoad()
{
    QDialog* w = window();
    w->setWindowTitle(QStringLiteral("Column Sets"));
    auto* layout = new QVBoxLayout(w);
    auto* lists = new QHBoxLayout;
    layout->addLayout(lists);

    auto* setsBox = new QVBoxLayout;
    setsBox->addWidget(new QLabel(QStringLiteral("Sets"), w));
    m_fieldSetsTable = new CBDragTable(w);
    m_fieldSetsTable->setProperty("tag", int(kFieldSetsTag));
    // Sets cannot be reordered by dragging; the drag hooks are installed on the fields table
    // alone.
    m_fieldSetsTable->setDragDropMode(QAbstractItemView::NoDragDrop);
    setsBox->addWidget(m_fieldSetsTable);
    // The bar under the sets.
    auto* bar = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"), w);
    auto* duplicate = new QPushButton(QStringLiteral("Duplicate"), w);
    m_removeButton = new QPushButton(QStringLiteral("-"), w);
    bar->addWidget(add);
    bar->addWidget(duplicate);
    bar->addWidget(m_removeButton);
    setsBox->addLayout(bar);
    lists->addLayout(setsBox);

    auto* fieldsBox = new QVBoxLayout;
    fieldsBox->addWidget(new QLabel(QStringLiteral("Fields"), w));
    m_selectedFieldsTable = new CBDragTable(w);
    m_selectedFieldsTable->setProperty("tag", int(kFieldsTag));
    // One row at a time, which is why reorderItemsInTableView needs just one of the dropped
    // indexes.
    m_selectedFieldsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_selectedFieldsTable->dragType = [this] { return pasteboardTypeForTableView(m_selectedFieldsTable); };
    m_selectedFieldsTable->writeRows = [this](const QList<int>& rows) { return writeRowsWithIndexes(m_selectedFieldsTable, rows); };
    m_selectedFieldsTable->acceptDrop = [this](const QMimeData* data, int row) {
        return acceptDrop(m_selectedFieldsTable, data, row);
    };
    fieldsBox->addWidget(m_selectedFieldsTable);
    m_collectionStatusIndicator = new QCheckBox(QStringLiteral("Show collection status"), w);
    fieldsBox->addWidget(m_collectionStatusIndicator);
    lists->addLayout(fieldsBox);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    auto* apply = new QPushButton(QStringLiteral("Apply"), w);
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    QObject::connect(add, &QPushButton::clicked, w, [this] { addColumnSet(); });
    QObject::connect(duplicate, &QPushButton::clicked, w, [this] { duplicateColumnSet(); });
    QObject::connect(m_removeButton, &QPushButton::clicked, w, [this] { removeColumnSet(); });
    QObject::connect(ok, &QPushButton::clicked, w, [this] { commitWindow(); });
    QObject::connect(apply, &QPushButton::clicked, w, [this] { applyFieldSelection(); });
    QObject::connect(cancel, &QPushButton::clicked, w, [this] { cancelWindow(); });
    // The handlers are connected before any data is loaded, so they must cope with an empty
    // m_columnSets; selectedSet then returns null.
    QObject::connect(m_fieldSetsTable, &QListWidget::currentRowChanged, w, [this] { showFields(); });
    // A rename is written to the set at once, found by the item's row. The bounds check covers a
    // row with no matching set.
    QObject::connect(m_fieldSetsTable, &QListWidget::itemChanged, w, [this](QListWidgetItem* item) {
        const int row = m_fieldSetsTable->row(item);
        if (row >= 0 && row < int(m_columnSets.size()))
            m_columnSets[size_t(row)]->setColumnSetName(item->text());
    });
    QObject::connect(m_selectedFieldsTable, &QListWidget::itemChanged, w, [this](QListWidgetItem* item) {
        CBTableColumnSet* set = selectedSet();
        const int row = m_selectedFieldsTable->row(item);
        if (set && row >= 0 && row < set->columns().size())
            set->columns().at(row)->setIsChecked(item->checkState() == Qt::Checked);
    });
    QObject::connect(m_collectionStatusIndicator, &QCheckBox::toggled, w, [this](bool on) {
        if (CBTableColumnSet* set = selectedSet())
            set->setShouldShowStatusIndicator(on);
    });

    // Has to come after the checkbox is created, since it sets its visibility.
    awakeFromNib();
    m_columnSets = CBTableColumnSet::setsInDictionary(columnSetsPrefKey(), setKind(), rootDocument());
    // With nothing stored, the editor starts with one set named Default. It exists in memory until
    // storeSets writes it.
    if (m_columnSets.empty()) {
        auto set = CBTableColumnSet::newColumnSet(setKind());
        set->setColumnSetName(QStringLiteral("Default"));
        set->setColumnSetType(m_tableViewType);
        m_columnSets.push_back(std::move(set));
    }
    showSets();
    // The set in use is remembered by UUID, not by row. If the preference is empty or matches no
    // set, the loop selects nothing and the fields list stays empty.
    const QString current = applicationPreference(currentSetPreferencePrefix(), rootDocument()).toString();
    for (size_t i = 0; i < m_columnSets.size(); ++i)
        if (!current.isEmpty() && CBString::sameIdentifier(m_columnSets[i]->UUID(), current))
            selectSet(int(i));
}

void CBTableColumnEditor::awakeFromNib()
{
    // The status checkbox is offered for table view type 1 alone.
    m_collectionStatusIndicator->setVisible(m_tableViewType == 1);
}

void CBTableColumnEditor::showSets()
{
    // The tables are null until windowDidLoad has run, while the set operations can also be called
    // by name.
    if (!m_fieldSetsTable)
        return;
    // Read before clear(), which drops the current row.
    const int row = m_fieldSetsTable->currentRow();
    {
        // Clearing, refilling and reselecting would otherwise fire currentRowChanged and
        // itemChanged in the middle of the rebuild. As the row change is silent too, showFields is
        // called explicitly at the end.
        const QSignalBlocker blocker(m_fieldSetsTable);
        m_fieldSetsTable->clear();
        for (const auto& set : m_columnSets) {
            auto* item = new QListWidgetItem(set->columnSetName(), m_fieldSetsTable);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        // The selection is kept by position, not by set. After removing row 1 of three, row 1 is
        // the set that followed it; after removing the last row, no row is selected.
        if (row >= 0 && row < m_fieldSetsTable->count())
            m_fieldSetsTable->setCurrentRow(row);
    }
    m_removeButton->setEnabled(removeButtonEnabled());
    showFields();
}

void CBTableColumnEditor::showFields()
{
    if (!m_selectedFieldsTable)
        return;
    // Without this, setFlags below would fire itemChanged while the new item has no check state
    // yet. The handler would read that as unchecked and clear the column's flag before the next
    // line reads it.
    const QSignalBlocker blocker(m_selectedFieldsTable);
    // Keeps setChecked from being taken for a click and written back to the set.
    const QSignalBlocker indicatorBlocker(m_collectionStatusIndicator);
    m_selectedFieldsTable->clear();
    const CBTableColumnSet* set = selectedSet();
    m_collectionStatusIndicator->setChecked(set && set->shouldShowStatusIndicator());
    if (!set)
        return;
    for (const CBTableColumn* column : set->columns()) {
        auto* item = new QListWidgetItem(column->displayName(), m_selectedFieldsTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(column->isChecked() ? Qt::Checked : Qt::Unchecked);
    }
}

CBTableColumnSet* CBTableColumnEditor::selectedSet() const
{
    // Returns null before the window is built, or when no row is current; callers check for it.
    // The pointer is owned by m_columnSets and is valid until that set is removed.
    const int row = m_fieldSetsTable ? m_fieldSetsTable->currentRow() : -1;
    return row >= 0 && row < int(m_columnSets.size()) ? m_columnSets[size_t(row)].get() : nullptr;
}

void CBTableColumnEditor::selectSet(int row)
{
    // Called for its effect: the tables must exist before a row can be selected.
    window();
    m_fieldSetsTable->setCurrentRow(row);
    // Needed when the row was already current, as currentRowChanged does not fire then.
    showFields();
}

// ---- Sets ----

void CBTableColumnEditor::announceRemoveButton(const std::function<void()>& change)
{
    // Observers of removeButtonEnabled need the will and did calls around the change itself, so
    // each change to the number of sets is passed in here as a function. The lists are rebuilt
    // once it is complete.
    willChangeValueForKey(QStringLiteral("removeButtonEnabled"));
    change();
    didChangeValueForKey(QStringLiteral("removeButtonEnabled"));
    showSets();
}

void CBTableColumnEditor::addColumnSet()
{
    announceRemoveButton([this] {
        auto set = CBTableColumnSet::newColumnSet(setKind());
        set->setColumnSetName(QStringLiteral("New field set"));
        set->setColumnSetType(m_tableViewType);
        // Appended last, so existing rows keep their indexes and the selection stays on the set it
        // was on.
        m_columnSets.push_back(std::move(set));
    });
}

void CBTableColumnEditor::duplicateColumnSet()
{
    const CBTableColumnSet* set = selectedSet();
    if (!set)
        return;
    // The captured pointer survives push_back: if the vector grows, it moves its smart pointers
    // and not the sets they own.
    announceRemoveButton([this, set] { m_columnSets.push_back(set->copy()); });
}

void CBTableColumnEditor::removeColumnSet()
{
    const int row = m_fieldSetsTable ? m_fieldSetsTable->currentRow() : -1;
    // The button's state is checked again because removeColumnSet: can be invoked by name, without
    // the button.
    if (row < 0 || row >= int(m_columnSets.size()) || !removeButtonEnabled())
        return;
    announceRemoveButton([this, row] { m_columnSets.erase(m_columnSets.begin() + row); });
}

void CBTableColumnEditor::storeSets()
{
    // A new dictionary: sets removed here leave the preferences too.
    QVariantMap sets;
    // Keyed by UUID, so the map is ordered by UUID and does not record the order of the rows.
    for (const auto& set : m_columnSets)
        sets.insert(set->UUID(), set->archivedData());
    setApplicationPreference(sets, columnSetsPrefKey(), rootDocument());
    // With no set selected, the stored current set is left as it was.
    if (const CBTableColumnSet* chosen = selectedSet())
        setApplicationPreference(chosen->UUID(), currentSetPreferencePrefix(), rootDocument());
}

void CBTableColumnEditor::commitEdits()
{
    // The base class finishes its own commit first, so what it changes is included in what is
    // stored.
    CBWindowController::commitEdits();
    storeSets();
}

void CBTableColumnEditor::applyFieldSelection()
{
    // Stores and closes directly, without going through commitWindow as the OK button does.
    storeSets();
    window()->close();
}

// ---- Dragging fields ----

QString CBTableColumnEditor::pasteboardTypeForTableView(QWidget* table) const
{
    // Writing and reading a drag both ask here for the type, so the rows written by
    // writeRowsWithIndexes are found again in acceptDrop.
    return CBDragTable::dragTypeFor(rootDocument(), table);
}

QMimeData* CBTableColumnEditor::writeRowsWithIndexes(QWidget* table, const QList<int>& rows) const
{
    return CBDragTable::rowsData(pasteboardTypeForTableView(table), rows);
}

bool CBTableColumnEditor::acceptDrop(QWidget* table, const QMimeData* data, int row)
{
    reorderItemsInTableView(table, CBDragTable::rowsOf(data, pasteboardTypeForTableView(table)), row);
    return true;
}

void CBTableColumnEditor::reorderItemsInTableView(QWidget* table, const QList<int>& droppedIndexes, int row)
{
    CBTableColumnSet* set = selectedSet();
    // Only the fields table can be reordered, and only with a set selected and at least one
    // dropped row.
    if (table != m_selectedFieldsTable || !set || droppedIndexes.isEmpty())
        return;
    const int from = droppedIndexes.last();
    set->moveColumn(from, row);
    showFields();
    // `row` is the gap dropped into, counted before the move. Dragging row 1 to gap 4 takes it out
    // from above, so it lands at 3; dragging row 4 to gap 1 lands at 1. showFields cleared the
    // selection, so the moved column is selected again here.
    m_selectedFieldsTable->setCurrentRow(std::clamp(from < row ? row - 1 : row, 0, m_selectedFieldsTable->count() - 1));
}
