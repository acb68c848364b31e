/*
 * Edits a private copy of the stored folder group sets and writes it back only on OK. Rows of the
 * sets list and entries of m_groupSets share one index, so whatever changes the vector must refill
 * the list through showSets. Buttons, double clicks and drops on the levels list end in addLevel,
 * removeLevel or reorderItemsInTableView, which act on chosenSet, replace its whole level list and
 * redraw through showChosenSet. Both ways of ending the window pass through windowEnded, which
 * refreshes the main window's menu once.
 */
#include "mainwindow/CBFolderEditController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "mainwindow/CBDragTable.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace CBMainWindowSupport;

namespace {

// Worked out anew at each call: the constructor reads the sets under this key and OK writes them
// under it. Without an application delegate it is the key of tree type 0.
QString setsKey()
{
    CBApplicationDelegate* d = applicationDelegate();
    return d ? d->preferencesFolderGroupSets() : CBFolderGroupSet::preferenceKeyForTreeType(0);
}

} // namespace

// Makes the two button operations callable by name; the sender passed along is ignored. The static
// casts rely on the operations being registered for this class only.
CB_REGISTER_CLASS(CBFolderEditController, CBWindowController)
{
    cls.addOperation(QStringLiteral("okButtonClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<CBFolderEditController*>(o)->okButtonClicked();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("duplicateButtonClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<CBFolderEditController*>(o)->duplicateButtonClicked();
        return QVariant();
    });
    cls.addKey(QStringLiteral("windowNibName"), &CBFolderEditController::windowNibName);
}

// The sets are read here and not in windowDidLoad, so groupSets() is filled before the window is
// built.
CBFolderEditController::CBFolderEditController() : m_groupSets(CBFolderGroupSet::storedSets(setsKey())) {}

CBFolderEditController::~CBFolderEditController() = default;

// ---- Window ----

void CBFolderEditController::windowDidLoad()
{
    QDialog* w = window();
    w->setWindowTitle(QStringLiteral("Folder Groups"));
    auto* layout = new QVBoxLayout(w);
    auto* lists = new QHBoxLayout;
    layout->addLayout(lists);

    // The tag becomes the last part of the table's drag type, so 0, 1 and 2 keep rows of one list
    // from being taken for rows of another.
    auto column = [&](const QString& title, CBDragTable* table, int tag) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(title, w));
        table->setProperty("tag", tag);
        box->addWidget(table);
        lists->addLayout(box);
        return box;
    };
    m_savedTable = new CBDragTable(w);
    m_savedTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_savedTable->setDragDropMode(QAbstractItemView::NoDragDrop);
    QVBoxLayout* setsBox = column(QStringLiteral("Groups"), m_savedTable, 0);
    m_duplicateButton = new QPushButton(QStringLiteral("Duplicate"), w);
    setsBox->addWidget(m_duplicateButton);

    m_availableTable = new CBDragTable(w);
    m_availableTable->setDragDropMode(QAbstractItemView::NoDragDrop);
    column(QStringLiteral("Available"), m_availableTable, 1);
    auto* moveButtons = new QVBoxLayout;
    auto* addButton = new QPushButton(QStringLiteral("Add >"), w);
    auto* removeButton = new QPushButton(QStringLiteral("< Remove"), w);
    moveButtons->addStretch();
    moveButtons->addWidget(addButton);
    moveButtons->addWidget(removeButton);
    moveButtons->addStretch();
    lists->addLayout(moveButtons);

    m_selectedTable = new CBDragTable(w);
    m_selectedTable->setSelectionMode(QAbstractItemView::SingleSelection);
    column(QStringLiteral("Levels"), m_selectedTable, 2);

    // Both lists take drags of their own rows; only the levels move.
    for (CBDragTable* table : {m_availableTable, m_selectedTable}) {
        table->dragType = [this, table] { return pasteboardTypeForTableView(table); };
        table->writeRows = [this, table](const QList<int>& rows) { return writeRowsWithIndexes(table, rows); };
        table->acceptDrop = [this, table](const QMimeData* data, int row) { return acceptDrop(table, data, row); };
    }
    m_selectedTable->setDragDropMode(QAbstractItemView::DragDrop);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The texts offered are themselves the folder keys: the Add button and the double click pass
    // an item's text unchanged to addLevel.
    if (CBApplicationDelegate* d = applicationDelegate())
        m_availableTable->addItems(d->availableFolders());

    QObject::connect(m_duplicateButton, &QPushButton::clicked, w, [this] { duplicateButtonClicked(); });
    QObject::connect(addButton, &QPushButton::clicked, w, [this] {
        if (QListWidgetItem* item = m_availableTable->currentItem())
            addLevel(item->text());
    });
    QObject::connect(m_availableTable, &QListWidget::itemDoubleClicked, w, [this](QListWidgetItem* item) { addLevel(item->text()); });
    QObject::connect(removeButton, &QPushButton::clicked, w, [this] { removeLevel(m_selectedTable->currentRow()); });
    QObject::connect(m_savedTable, &QListWidget::itemSelectionChanged, w, [this] { tableViewSelectionDidChange(); });
    // A name edited in the list goes straight into the set at the same row. This changes only the
    // editor's copy until OK stores it.
    QObject::connect(m_savedTable, &QListWidget::itemChanged, w, [this](QListWidgetItem* item) {
        const int row = m_savedTable->row(item);
        if (row >= 0 && row < int(m_groupSets.size()))
            m_groupSets[size_t(row)]->setFolderSetName(item->text());
    });
    QObject::connect(ok, &QPushButton::clicked, w, [this] { okButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, w, [this] { cancelWindow(); });

    // With nothing stored the user still gets one "New Group" to fill; it is kept only if OK is
    // pressed.
    if (m_groupSets.empty()) {
        CBDebugLog(QStringLiteral("No groupsets, adding a new one."));
        m_groupSets.push_back(std::make_unique<CBFolderGroupSet>());
    }
    showSets();
    // The set in use, when one is, starts chosen.
    const QString current = applicationPreference(
        kPreferencesCurrentFolderSetFormat.arg(currentTreeType()), rootDocument()).toString();
    // The table must already be filled, as chooseSets selects its rows. When no UUID matches, no
    // set is chosen and the levels list stays empty.
    for (size_t i = 0; i < m_groupSets.size(); ++i)
        if (!current.isEmpty() && CBString::sameIdentifier(m_groupSets[i]->UUID(), current))
            chooseSets({int(i)});
}

bool CBFolderEditController::prepareItemForEndEdit()
{
    windowEnded();
    return CBWindowController::prepareItemForEndEdit();
}

void CBFolderEditController::windowWillClose()
{
    windowEnded();
    CBWindowController::windowWillClose();
}

// Reached from prepareItemForEndEdit and from windowWillClose, which may both run for one closing;
// m_ended lets only the first call rebuild the menu.
void CBFolderEditController::windowEnded()
{
    if (m_ended)
        return;
    m_ended = true;
    if (CBMainWindowAccess* main = mainWindow())
        main->updateCustomFoldersMenu();
}

void CBFolderEditController::showSets()
{
    if (!m_savedTable)
        return;
    // Clearing and refilling would otherwise send selection and item changes into the handlers
    // while the rows do not yet match m_groupSets. Since the blocked signals redraw nothing,
    // showChosenSet is called by hand below; after the refill no row is selected, so the levels go
    // blank until chooseSets runs.
    const QSignalBlocker blocker(m_savedTable);
    m_savedTable->clear();
    for (const auto& set : m_groupSets) {
        auto* item = new QListWidgetItem(set->folderSetName(), m_savedTable);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    showChosenSet();
}

void CBFolderEditController::showChosenSet()
{
    if (!m_selectedTable)
        return;
    m_selectedTable->clear();
    if (const CBFolderGroupSet* set = chosenSet())
        for (const CBFolderGroupPtr& level : set->selectedFolders())
            m_selectedTable->addItem(level->displayName());
}

// Choosing another set also forgets a drag that was begun but never dropped, so the next table
// asked for its type counts as the source again.
void CBFolderEditController::tableViewSelectionDidChange()
{
    m_sourceTableView = nullptr;
    m_destTableView = nullptr;
    showChosenSet();
}

// ---- Choosing, copying, editing levels ----

QList<int> CBFolderEditController::chosenRows() const
{
    QList<int> rows;
    if (!m_savedTable)
        return rows;
    for (const QModelIndex& index : m_savedTable->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model gives rows in no promised order; duplicateButtonClicked needs them
    // ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

CBFolderGroupSet* CBFolderEditController::chosenSet() const
{
    const QList<int> rows = chosenRows();
    if (rows.isEmpty())
        return nullptr;
    const int current = m_savedTable->currentRow();
    // The current row need not be selected. With rows 0 and 2 selected and row 1 current, the
    // answer is the set at row 2.
    const int row = rows.contains(current) ? current : rows.last();
    return row < int(m_groupSets.size()) ? m_groupSets[size_t(row)].get() : nullptr;
}

void CBFolderEditController::chooseSets(const QList<int>& rows)
{
    // Called for its effect: the tables exist only once windowDidLoad has run.
    window();
    m_savedTable->clearSelection();
    for (int row : rows)
        if (QListWidgetItem* item = m_savedTable->item(row)) {
            item->setSelected(true);
            // The Select flag moves the current row without dropping the rows selected before it.
            // The last valid row in the list thus ends up current, and chosenSet answers its set.
            m_savedTable->setCurrentItem(item, QItemSelectionModel::Select);
        }
    showChosenSet();
}

void CBFolderEditController::duplicateButtonClicked()
{
    const QList<int> rows = chosenRows();
    if (rows.isEmpty())
        return;
    willChangeValueForKey(QStringLiteral("groupSets"));
    // Going from the last row to the first keeps the smaller indexes valid while copies are
    // inserted. With rows 1 and 3 chosen, the copies go in at 4 and then at 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        m_groupSets.insert(m_groupSets.begin() + *it + 1, CBFolderGroupSet::initWithFolderGroupSet(*m_groupSets[size_t(*it)]));
    didChangeValueForKey(QStringLiteral("groupSets"));
    showSets();
    QList<int> originals;
    // Each original has moved down by the number of copies put in above it: rows 1 and 3 become 1
    // and 4. The originals stay chosen, not the copies.
    for (int i = 0; i < rows.size(); ++i)
        originals.append(rows.at(i) + i);
    chooseSets(originals);
}

// The same key may be added more than once; nothing here looks for duplicates. Without a chosen
// set or with an empty key the call does nothing.
void CBFolderEditController::addLevel(const QString& folderKey)
{
    CBFolderGroupSet* set = chosenSet();
    if (!set || folderKey.isEmpty())
        return;
    QList<CBFolderGroupPtr> levels = set->selectedFolders();
    levels.append(CBFolderGroup::folderGroupWithKey(folderKey));
    set->setSelectedFolders(levels);
    showChosenSet();
}

void CBFolderEditController::removeLevel(int row)
{
    // The remove button passes the list's current row, which is -1 when there is none; the range
    // check turns that into no action.
    CBFolderGroupSet* set = chosenSet();
    if (!set || row < 0 || row >= set->selectedFolders().size())
        return;
    QList<CBFolderGroupPtr> levels = set->selectedFolders();
    levels.removeAt(row);
    set->setSelectedFolders(levels);
    showChosenSet();
}

void CBFolderEditController::okButtonClicked()
{
    // The order matters: pending edits are committed before the sets are archived, and the sets
    // are in the preferences before the document is saved.
    CBWindowController::commitEdits();
    CBFolderGroupSet::storeSets(m_groupSets, setsKey(), rootDocument());
    CBDocument* document = rootDocument() ? rootDocument() : CBApplication::sharedApplication()->mainWindowDocument();
    if (document)
        document->saveDocument();
    // Archiving gave every new copy its UUID.
    if (const CBFolderGroupSet* set = chosenSet())
        if (CBMainWindowAccess* main = mainWindow())
            main->changeFolderGrouping(set->UUID());
    commitWindow();
}

// ---- Dragging levels ----

QString CBFolderEditController::pasteboardTypeForTableView(QWidget* table)
{
    // Asking for the type has a side effect. The first call of a drag records the source table and
    // each later one the destination, until reorderItemsInTableView or a new selection clears
    // both.
    const QString type = CBDragTable::dragTypeFor(rootDocument(), table);
    CBDebugLog(QStringLiteral("Type: %1").arg(type));
    if (!m_sourceTableView) {
        CBDebugLog(QStringLiteral("Setting source"));
        m_sourceTableView = table;
    } else {
        CBDebugLog(QStringLiteral("Setting dest"));
        m_destTableView = table;
    }
    return type;
}

QMimeData* CBFolderEditController::writeRowsWithIndexes(QWidget* table, const QList<int>& rows)
{
    return CBDragTable::rowsData(pasteboardTypeForTableView(table), rows);
}

bool CBFolderEditController::acceptDrop(QWidget* table, const QMimeData* data, int row)
{
    // The type is asked for before the reorder starts, so the tables it records are cleared again
    // by that same drop.
    reorderItemsInTableView(table, CBDragTable::rowsOf(data, pasteboardTypeForTableView(table)), row);
    return true;
}

void CBFolderEditController::reorderItemsInTableView(QWidget* table, const QList<int>& droppedIndexes, int row)
{
    CBDebugLog(QStringLiteral("Reordering "));
    // Cleared before any early return, so that a refused drop does not leave a stale source for
    // the next drag.
    m_sourceTableView = nullptr;
    m_destTableView = nullptr;
    CBFolderGroupSet* set = chosenSet();
    if (table != m_selectedTable || !set || droppedIndexes.isEmpty())
        return;
    QList<CBFolderGroupPtr> levels = set->selectedFolders();
    const int from = droppedIndexes.last();
    if (from < 0 || from >= levels.size())
        return;
    const CBFolderGroupPtr moved = levels.takeAt(from);
    // Taken from above the place, the levels below it moved up by one.
    const int target = std::clamp(from < row ? row - 1 : row, 0, int(levels.size()));
    // With levels A, B, C, D, dragging A to row 3 takes it out, lowers the target to 2 and gives
    // B, C, A, D. Dragging D to row 1 needs no shift and gives A, D, B, C.
    levels.insert(target, moved);
    set->setSelectedFolders(levels);
    showChosenSet();
    m_selectedTable->setCurrentRow(target);
}
