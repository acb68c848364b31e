/*
 * Lets the user choose and order the fields of saved sets, for list columns, sorting or folder
 * levels. initWithType picks the preference keys and loads the sets; it must run before the window
 * loads, since windowDidLoad lays itself out by the type and shows the loaded sets. The shown set
 * lives twice: as keys in m_selectedFieldsArray and as columns with direction and width in
 * m_fieldSets at m_currentSetIdx. storeSelectedSet carries the keys into the set before another
 * one is shown, copied or saved. Drags, Space and Delete end in moveField, and OKWindow writes the
 * preferences.
 */
#include "settings/CBFieldSelection.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "settings/CBFieldTableView.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace CBMainWindowSupport;

namespace {

// A key that contains this text belongs to a user-defined field. The same field's album variant
// has "Album" in front of it.
const QString kUserFieldMarker = QStringLiteral("UDFxUDFx");
const QString kAlbum = QStringLiteral("Album");
const QString kAscending = QStringLiteral("ascending");
const QString kDescending = QStringLiteral("descending");

CBApplicationDelegate* fieldSelectionAppDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// A user field's display name that is still its key: "Album" kept, the rest the field's name.
QString withUserFieldName(const QString& name, const CBApplicationDelegate* delegate)
{
    if (!name.contains(kUserFieldMarker))
        return name;
    // For "AlbumUDFxUDFx1" the lookup uses "UDFxUDFx1"; if that field is named "Mood", the result
    // is "AlbumMood". When there is no document state or no such field, the name comes back
    // unchanged.
    const bool forAlbum = name.startsWith(kAlbum);
    const QString metaKey = forAlbum ? name.mid(kAlbum.size()) : name;
    const CBDocumentState* state = delegate->mainDocumentState();
    const CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(metaKey) : nullptr;
    if (!field)
        return name;
    return (forAlbum ? kAlbum : QString()) + field->FieldName();
}

// The grip of a row: three short lines, drawn once.
const QPixmap& gripImage()
{
    // Built on the first call and not at program start, because a QPixmap needs a running
    // QGuiApplication.
    static const QPixmap image = [] {
        QPixmap pixmap(12, 12);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QPen(QColor(120, 120, 120), 1));
        for (int y : {3, 6, 9})
            painter.drawLine(2, y, 9, y);
        return pixmap;
    }();
    return image;
}

} // namespace

// The choices in order: the user's label with the column's prefix in front, then for a user field
// the column header, then the bare key. Without a delegate a user field gives a null string, while
// other fields still show their key.
QString displayNameForColumnKey(const QString& key, const CBApplicationDelegate* delegate)
{
    const bool userField = key.contains(kUserFieldMarker);
    if (!delegate)
        return userField ? QString() : key;
    const _CBTableColumnMetadata record = delegate->tableColumnMetadataForKey(key);
    const QString label = delegate->fieldNameMetadataForColumnKey(key).fieldName;
    if (!label.isEmpty())
        return record.prefix + label;
    if (userField)
        return record.columnHeader;
    return key;
}

// Compares what the user reads, not the keys. The result is brought down to -1, 0 or 1. Without a
// delegate all keys count as equal, so a stable sort leaves their order alone; the check must also
// stay ahead of withUserFieldName, which uses the delegate unchecked.
int columnsCompare(const QString& key, const QString& other, const CBApplicationDelegate* delegate)
{
    if (!delegate)
        return 0;
    const QString a = withUserFieldName(displayNameForColumnKey(key, delegate), delegate);
    const QString b = withUserFieldName(displayNameForColumnKey(other, delegate), delegate);
    const int order = CBString::alphaNumericCompare(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---- The tables' model ----

// One table's rows: the keys of the owner's list for that table. Drags and drops go through the
// owner, which moves the key in its lists and reloads both tables.
class CBFieldListModel : public QAbstractTableModel
{
public:
    // One class serves both tables: `selected` decides which of the owner's lists is read, how
    // many columns there are and which drags are taken.
    CBFieldListModel(CBFieldSelection* owner, bool selected) : m_owner(owner), m_selected(selected) {}

    void setTable(CBFieldTableView* table) { m_table = table; }
    // The rows are read live from the owner's list and are not copied, so after a change to that
    // list the view knows nothing until this runs.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(keys().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid())
            return 0;
        return m_selected ? 3 : 2;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the live list, since the view may still ask for an old index
        // between a change of the list and the reload.
        if (!index.isValid() || index.row() >= keys().size())
            return {};
        const QString& key = keys().at(index.row());
        switch (index.column()) {
        case CBFieldSelection::GripColumn:
            return role == Qt::DecorationRole ? QVariant(gripImage()) : QVariant();
        case CBFieldSelection::FieldColumn:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return displayNameForColumnKey(key, fieldSelectionAppDelegate());
            if (role == Qt::UserRole)
                return key;
            return {};
        case CBFieldSelection::SortOrderColumn: {
            if ((role != Qt::DisplayRole && role != Qt::EditRole) || m_owner->fieldSetType() != CBFieldSelection::SortFields)
                return {};
            // The direction comes from the set's columns by row number, not by key. Row and column
            // match only while the set has the same order as m_selectedFieldsArray, which is why
            // moveField stores before it reloads.
            const CBTableColumn* column = m_owner->columnForIdx(index.row());
            if (!column)
                return {};
            return column->ascending() ? kAscending : kDescending;
        }
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || index.column() != CBFieldSelection::SortOrderColumn || !m_selected)
            return false;
        // Any text other than "ascending" means descending. A row without a column is ignored by
        // setDirection.
        m_owner->setDirection(index.row(), value.toString() == kAscending);
        Q_EMIT dataChanged(index, index);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        if (section == CBFieldSelection::FieldColumn)
            return QStringLiteral("Field");
        if (section == CBFieldSelection::SortOrderColumn)
            return QStringLiteral("Order");
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the empty area below the rows. It takes drops too, so a
        // field can be dropped into a table that has no rows.
        Qt::ItemFlags flags = Qt::ItemIsDropEnabled;
        if (!index.isValid())
            return flags;
        flags |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        // The combo box opens only in the set's table and only for sort fields; in the other types
        // a direction has no meaning and the column is hidden.
        if (m_selected && index.column() == CBFieldSelection::SortOrderColumn
            && m_owner->fieldSetType() == CBFieldSelection::SortFields)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    QStringList mimeTypes() const override
    {
        // The left table takes only fields of the set; the right table both kinds.
        if (m_selected)
            return {CBFieldSelection::availableFieldsDragType, CBFieldSelection::selectedFieldsDragType};
        return {CBFieldSelection::selectedFieldsDragType};
    }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QList<int> rows;
        // The view passes one index for each selected cell, so one selected row arrives several
        // times. Indexes (2,0) and (2,1) give the single row 2.
        for (const QModelIndex& index : indexes)
            if (index.isValid() && !rows.contains(index.row()))
                rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        QVariantList archived;
        for (int row : rows)
            archived.append(row);
        // Qt takes ownership of the returned object. The format names the source table, and
        // acceptDrop relies on that to find the list to take from.
        auto* data = new QMimeData;
        data->setData(m_selected ? CBFieldSelection::selectedFieldsDragType : CBFieldSelection::availableFieldsDragType,
                      CBKeyedArchiver::archivedData(archived));
        return data;
    }

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

    // Only the format decides; action and position are ignored. The left table thus refuses its
    // own drags, as its order is set by sorting and not by hand.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        if (!data)
            return false;
        for (const QString& type : mimeTypes())
            if (data->hasFormat(type))
                return true;
        return false;
    }

    // The action makes no difference to the result: an accepted drop always takes the key out of
    // its list and puts it into the target's list. Below the last row the view gives row -1 with
    // no parent, and moveField then appends.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        // A drop on a row lands above it.
        if (row < 0 && parent.isValid())
            row = parent.row();
        return m_owner->acceptDrop(m_table, data, row);
    }

private:
    // A reference to the owner's list, so a caller must not hold it across a call that changes the
    // lists.
    const QStringList& keys() const
    {
        return m_selected ? m_owner->selectedFieldsArray() : m_owner->availableFieldsArray();
    }

    CBFieldSelection* m_owner;
    CBFieldTableView* m_table = nullptr;
    bool m_selected;
};

namespace {

// The direction cell: a combo box of "ascending" and "descending".
class CBSortOrderDelegate : public QStyledItemDelegate
{
public:
    // The owner is told which row is being edited; the value itself travels through the model.
    CBSortOrderDelegate(CBFieldSelection* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        m_owner->setEditRow(index.row());
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("sortOrderCombo"));
        combo->setEditable(false);
        // The order counts: setEditorData selects position 0 for ascending and 1 for descending.
        combo->addItems({kAscending, kDescending});
        // A choice is a change at once, as a person expects of a pop-up.
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
            // createEditor is const but the signal is not, hence the cast. commitData makes the
            // view call setModelData, so the choice is stored without waiting for the editor to
            // lose focus.
            auto* self = const_cast<CBSortOrderDelegate*>(this);
            Q_EMIT self->commitData(combo);
        });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Setting the index from code does not emit `activated`, so loading the value does not
        // commit it back.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(index.data(Qt::EditRole).toString() == kDescending ? 1 : 0);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
    }

private:
    CBFieldSelection* m_owner;
};

} // namespace

// ---- The chooser ----

const QString CBFieldSelection::availableFieldsDragType = QStringLiteral("availableFieldsDragDrop");
const QString CBFieldSelection::selectedFieldsDragType = QStringLiteral("selectedFieldsDragDrop");

CB_REGISTER_CLASS(CBFieldSelection, CBWindowController)
{
    using T = CBFieldSelection;
    // Wraps a member function without arguments as an operation, so that each selector below needs
    // one line.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    // A missing argument reads as an invalid QVariant: the type then counts as 0 and the postfix
    // as empty.
    cls.addOperation(QStringLiteral("initWithType:andPrefPostFix:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->initWithType(a.value(0).toInt(), a.value(1));
        return QVariant();
    });
    action("OKWindow:", &T::OKWindow);
    action("comboBoxDidChange:", &T::comboBoxDidChange);
    action("addFieldSet:", &T::addFieldSet);
    action("removeFieldSet:", &T::removeFieldSet);
    action("copyFieldSet:", &T::copyFieldSet);
    action("editFieldSetName:", &T::editFieldSetName);
    action("renamePanelOK:", &T::renamePanelOK);
    action("storeSelectedSet", &T::storeSelectedSet);
    action("showAvailableFields", &T::showAvailableFields);
    action("sortFieldSets", &T::sortFieldSets);
    cls.addOperation(QStringLiteral("selectFieldSet:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->selectFieldSet(a.value(0).toInt());
        return QVariant();
    });
    cls.addKey(QStringLiteral("windowNibName"), [](const CBObject*) { return QVariant(T::windowNibName()); });
    cls.addKey(QStringLiteral("fieldSetType"), &T::fieldSetType);
    cls.addKey(QStringLiteral("tableViewType"), &T::tableViewType);
    cls.addKey(QStringLiteral("currentSetIdx"), &T::currentSetIdx);
    cls.addKey(QStringLiteral("getStoredSelectedSetIdx"), &T::getStoredSelectedSetIdx);
}

CBFieldSelection::CBFieldSelection() = default;

// The observers registered in windowDidLoad capture `this`, so they have to go before the object
// does.
CBFieldSelection::~CBFieldSelection()
{
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
}

// Prepares the chooser for one kind of set and one table. With postfix "2", columns use the base
// keys plus "_2" and table type 2; without a postfix they use "_1" and type 1. Folder groups have
// their own key formats and table type 1. Afterwards no set is shown: the index is -1 and both
// lists are empty until a set is selected.
void CBFieldSelection::initWithType(int type, const QVariant& postFix)
{
    // Later code indexes three-entry arrays with this value, so it has to stay within 0 to 2. A
    // type of 5 becomes 2.
    m_fieldSetType = std::clamp(type, 0, 2);
    const QString postFixText = CBIsNil(postFix) ? QString() : postFix.toString();
    const bool hasPostFix = !postFixText.isEmpty();
    QString setsBase;
    QString currentBase;
    switch (m_fieldSetType) {
    case Columns:
        setsBase = kPreferencesColumnsSet;
        currentBase = kPreferencesCurrentColumnSet;
        break;
    case SortFields:
        setsBase = kPreferencesSortFieldSet;
        currentBase = kPreferencesCurrentSortFieldSet;
        break;
    default:
        setsBase = kPreferencesFolderGroupSets;
        break;
    }
    if (m_fieldSetType == FolderGroups && hasPostFix) {
        m_fieldSetPrefKey = kPreferencesFolderGroupSetsFormat.arg(postFixText);
        m_selectedSetPrefKey = kPreferencesCurrentFolderSetFormat.arg(postFixText);
    } else if (hasPostFix) {
        m_fieldSetPrefKey = QStringLiteral("%1_%2").arg(setsBase, postFixText);
        m_selectedSetPrefKey = QStringLiteral("%1_%2").arg(currentBase, postFixText);
    } else if (m_fieldSetType == FolderGroups) {
        m_fieldSetPrefKey = setsBase;
        m_selectedSetPrefKey = kPreferencesCurrentFolderSet_0;
    } else {
        m_fieldSetPrefKey = setsBase + QStringLiteral("_1");
        m_selectedSetPrefKey = currentBase + QStringLiteral("_1");
    }
    // toInt gives 0 for a postfix that is not a number.
    m_tableViewType = m_fieldSetType != FolderGroups && hasPostFix ? postFixText.toInt() : 1;

    m_fieldSets.clear();
    if (m_fieldSetType == FolderGroups) {
        loadFieldSetsFromGroupSets();
    } else {
        const auto kind = m_fieldSetType == SortFields ? CBTableColumnSet::Kind::SortFieldSet : CBTableColumnSet::Kind::ColumnSet;
        m_fieldSets = CBTableColumnSet::setsInDictionary(m_fieldSetPrefKey, kind, rootDocument());
        // Column and sort choosers start with at least one set, and canRemoveFieldSet keeps it
        // that way. Folder groups get no default here, so their list can be empty and the code
        // must cope with no set being shown.
        if (m_fieldSets.empty()) {
            auto set = CBTableColumnSet::newColumnSet(kind);
            set->setColumnSetType(m_tableViewType);
            set->setColumnSetName(QStringLiteral("Default"));
            m_fieldSets.push_back(std::move(set));
        }
    }
    sortFieldSets();
    m_availableFieldsArray.clear();
    m_selectedFieldsArray.clear();
    // Set after the sort, because an index from before it could point to a different set.
    m_currentSetIdx = -1;
}

// Folder groups are stored in another form; here each level becomes a column with its folder key,
// so the rest of the chooser treats the three types alike. Levels start ascending.
void CBFieldSelection::loadFieldSetsFromGroupSets()
{
    for (const auto& group : CBFolderGroupSet::storedSets(m_fieldSetPrefKey, rootDocument())) {
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(group->folderSetName());
        // The identifier is carried over so that the stored current set, which is found by UUID,
        // still matches after a load and a save.
        set->setUUID(group->UUID());
        set->setColumnSetType(m_tableViewType);
        for (const CBFolderGroupPtr& level : group->selectedFolders())
            set->addColumn(CBTableColumn::tableColumnWithKey(level->folderKey(), true, true));
        m_fieldSets.push_back(std::move(set));
    }
}

// The way back from loadFieldSetsFromGroupSets. Name, UUID and the order of the keys are kept;
// direction and width are not passed on, as the folder levels are built from the key alone.
void CBFieldSelection::saveFieldSetsToGroupSets()
{
    std::vector<std::unique_ptr<CBFolderGroupSet>> groups;
    for (const auto& set : m_fieldSets) {
        auto group = std::make_unique<CBFolderGroupSet>();
        group->setFolderSetName(set->columnSetName());
        group->setUUID(set->UUID());
        QList<CBFolderGroupPtr> levels;
        for (const QString& key : set->columnKeys())
            levels.append(CBFolderGroup::folderGroupWithKey(key));
        group->setSelectedFolders(levels);
        groups.push_back(std::move(group));
    }
    CBFolderGroupSet::storeSets(groups, m_fieldSetPrefKey, rootDocument());
}

// Moves the sets without adjusting m_currentSetIdx, so it belongs where no set is shown, as in
// initWithType. Equal names, ignoring case, keep their order.
void CBFieldSelection::sortFieldSets()
{
    std::stable_sort(m_fieldSets.begin(), m_fieldSets.end(), [](const auto& a, const auto& b) {
        return a->columnSetName().compare(b->columnSetName(), Qt::CaseInsensitive) < 0;
    });
}

QString CBFieldSelection::baseTitle() const
{
    switch (m_fieldSetType) {
    case Columns:
        return QStringLiteral("Select Column Fields");
    case SortFields:
        return QStringLiteral("Select Sort Fields");
    default:
        return QStringLiteral("Select Folder Fields");
    }
}

// ---- Window ----

void CBFieldSelection::windowDidLoad()
{
    QDialog* w = window();
    w->setObjectName(windowNibName());
    w->setWindowTitle(baseTitle());
    w->resize(640, 460);
    auto* layout = new QVBoxLayout(w);

    // The saved sets and what is done with them.
    auto* presets = new QHBoxLayout;
    m_savedPresetsLabel = new QLabel(w);
    m_savedPresetsLabel->setObjectName(QStringLiteral("savedPresetsLabel"));
    // Indexed by m_fieldSetType, as are the help pages below: the entries must follow the numbers
    // of the types.
    static const char* const presetTitles[] = {"Saved Column Presets:", "Saved Sort Presets:", "Saved Folder Presets:"};
    m_savedPresetsLabel->setText(QLatin1String(presetTitles[m_fieldSetType]));
    m_setCombo = new QComboBox(w);
    m_setCombo->setObjectName(QStringLiteral("setCombo"));
    m_setCombo->setMinimumWidth(200);
    auto* add = new QPushButton(QStringLiteral("Add"), w);
    add->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new QPushButton(QStringLiteral("Remove"), w);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    auto* copy = new QPushButton(QStringLiteral("Copy"), w);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto* rename = new QPushButton(QStringLiteral("Rename…"), w);
    rename->setObjectName(QStringLiteral("renameButton"));
    presets->addWidget(m_savedPresetsLabel);
    presets->addWidget(m_setCombo, 1);
    presets->addWidget(add);
    presets->addWidget(m_removeButton);
    presets->addWidget(copy);
    presets->addWidget(rename);
    layout->addLayout(presets);

    // The two tables.
    auto* tables = new QHBoxLayout;
    auto makeTable = [this, w](const char* name, bool selected) {
        auto* table = new CBFieldTableView(w);
        table->setObjectName(QLatin1String(name));
        auto* model = new CBFieldListModel(this, selected);
        // The table owns its model, so the two are deleted together and the model's table pointer
        // does not outlive the table.
        model->setParent(table);
        model->setTable(table);
        // Must come before the header calls, since the sections exist only once a model gives the
        // columns. It also creates the selection model that is connected further down; a later
        // setModel would replace that one and lose the connection.
        table->setModel(model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setDragEnabled(true);
        table->setAcceptDrops(true);
        table->setDropIndicatorShown(true);
        table->setDragDropMode(QAbstractItemView::DragDrop);
        // Without overwriting, the view offers the gaps between rows as targets, which is what
        // ordering by drag needs.
        table->setDragDropOverwriteMode(false);
        table->setDefaultDropAction(Qt::MoveAction);
        table->setShowGrid(false);
        table->setAlternatingRowColors(true);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
        table->horizontalHeader()->setSectionResizeMode(GripColumn, QHeaderView::Fixed);
        table->horizontalHeader()->resizeSection(GripColumn, 24);
        table->horizontalHeader()->setSectionResizeMode(FieldColumn, QHeaderView::Stretch);
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
        return std::pair{table, model};
    };
    std::tie(m_availableFields, m_availableModel) = makeTable("availableFields", false);
    std::tie(m_selectedFields, m_selectedModel) = makeTable("selectedFields", true);
    // Only the set's table has this third column, so its width is set here and not in makeTable.
    m_selectedFields->horizontalHeader()->setSectionResizeMode(SortOrderColumn, QHeaderView::Fixed);
    m_selectedFields->horizontalHeader()->resizeSection(SortOrderColumn, 120);
    m_selectedFields->setItemDelegateForColumn(SortOrderColumn, new CBSortOrderDelegate(this, m_selectedFields));
    // The direction column only for sort fields.
    m_selectedFields->setColumnHidden(SortOrderColumn, m_fieldSetType != SortFields);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Available Fields:"), w));
    left->addWidget(m_availableFields);
    auto* right = new QVBoxLayout;
    m_selectedFieldsLabel = new QLabel(w);
    m_selectedFieldsLabel->setObjectName(QStringLiteral("selectedFieldsLabel"));
    right->addWidget(m_selectedFieldsLabel);
    right->addWidget(m_selectedFields);
    tables->addLayout(left, 1);
    tables->addLayout(right, 1);
    layout->addLayout(tables, 1);
    auto* hint = new QLabel(QStringLiteral("Drag fields between the lists, or press Space or Delete to move the selected one."), w);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Help, Cancel and OK.
    auto* buttons = new QHBoxLayout;
    m_helpButton = new QPushButton(QStringLiteral("?"), w);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setToolTip(QStringLiteral("Help"));
    static const int helpPages[] = {57, 56, 58};
    m_helpButton->setProperty("tag", helpPages[m_fieldSetType]);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), w);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(m_helpButton);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The rename panel, a sheet on the window.
    m_renamePanel = new QDialog(w);
    m_renamePanel->setObjectName(QStringLiteral("renamePanel"));
    // The buttons of the panel go to renamePanelOK and renamePanelCancel and not to QDialog's
    // accept and reject, because the end of the sheet is reported through the modal runner.
    m_renamePanel->setWindowFlags(Qt::Sheet);
    {
        auto* panelLayout = new QVBoxLayout(m_renamePanel);
        panelLayout->addWidget(new QLabel(QStringLiteral("Name:"), m_renamePanel));
        m_setName = new QLineEdit(m_renamePanel);
        m_setName->setObjectName(QStringLiteral("setName"));
        m_setName->setMinimumWidth(260);
        panelLayout->addWidget(m_setName);
        auto* panelButtons = new QHBoxLayout;
        auto* panelCancel = new QPushButton(QStringLiteral("Cancel"), m_renamePanel);
        panelCancel->setObjectName(QStringLiteral("renameCancelButton"));
        auto* panelOK = new QPushButton(QStringLiteral("OK"), m_renamePanel);
        panelOK->setObjectName(QStringLiteral("renameOKButton"));
        panelOK->setDefault(true);
        panelButtons->addStretch();
        panelButtons->addWidget(panelCancel);
        panelButtons->addWidget(panelOK);
        panelLayout->addLayout(panelButtons);
        QObject::connect(panelOK, &QPushButton::clicked, m_renamePanel, [this] { renamePanelOK(); });
        QObject::connect(panelCancel, &QPushButton::clicked, m_renamePanel, [this] { renamePanelCancel(); });
    }

    // `activated` fires for a choice by the user only. Code that changes the index itself has to
    // call comboBoxDidChange or selectFieldSet afterwards, as the methods below do.
    QObject::connect(m_setCombo, &QComboBox::activated, w, [this] { comboBoxDidChange(); });
    QObject::connect(add, &QPushButton::clicked, w, [this] { addFieldSet(); });
    QObject::connect(m_removeButton, &QPushButton::clicked, w, [this] { removeFieldSet(); });
    QObject::connect(copy, &QPushButton::clicked, w, [this] { copyFieldSet(); });
    QObject::connect(rename, &QPushButton::clicked, w, [this] { editFieldSetName(); });
    QObject::connect(m_helpButton, &QPushButton::clicked, w, [this] { showHelp(); });
    QObject::connect(cancel, &QPushButton::clicked, w, [this] { cancelWindow(); });
    QObject::connect(ok, &QPushButton::clicked, w, [this] { OKWindow(); });
    // A new selection in the set's table forgets the direction cell being edited.
    QObject::connect(m_selectedFields->selectionModel(), &QItemSelectionModel::selectionChanged, w, [this] {
        m_editColumn = -1;
        m_editRow = -1;
        m_selectedFields->viewport()->update();
    });

    // Registered with no particular sender, so key presses from the tables of other choosers
    // arrive as well; the handlers sort them out.
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    center.addObserverFor(this, CBFieldTableView::deleteNotification, nullptr,
                          [this](const CBNotification& n) { tableViewDeleteButtonHit(n); });
    center.addObserverFor(this, CBFieldTableView::spaceBarNotification, nullptr,
                          [this](const CBNotification& n) { tableViewSpaceBarHit(n); });

    reloadCombo();
    // The stored set is shown if it still exists, otherwise the first one. With no sets at all
    // nothing is selected.
    int shown = getStoredSelectedSetIdx();
    if (shown < 0 && !m_fieldSets.empty())
        shown = 0;
    if (shown >= 0 && shown < int(m_fieldSets.size())) {
        m_setCombo->setCurrentIndex(shown);
        selectFieldSet(m_setCombo->currentIndex());
    }
    // selectFieldSet has filled the left list if a set was shown. This call covers the case
    // without one, where all fields are available.
    showAvailableFields();
    updateTitle();
    updateRemoveButton();
    reloadTables();
}

// Rebuilds the entries and restores the position, not the name. After a set is added or removed
// the caller must therefore set the index itself. Signals are blocked so that clearing and
// refilling is not seen as a change of selection.
void CBFieldSelection::reloadCombo()
{
    if (!m_setCombo)
        return;
    const QSignalBlocker blocker(m_setCombo);
    const int selected = m_setCombo->currentIndex();
    m_setCombo->clear();
    for (const auto& set : m_fieldSets)
        m_setCombo->addItem(set->columnSetName());
    if (selected >= 0 && selected < m_setCombo->count())
        m_setCombo->setCurrentIndex(selected);
}

void CBFieldSelection::reloadTables()
{
    if (m_availableModel)
        m_availableModel->reload();
    if (m_selectedModel)
        m_selectedModel->reload();
}

// With a sort set called "Default" the title reads "Select Sort Fields - Default". Before the
// window is loaded there is nothing to title, and the method returns.
void CBFieldSelection::updateTitle()
{
    if (!isWindowLoaded())
        return;
    const CBTableColumnSet* set = selectedFieldSet();
    window()->setWindowTitle(set ? QStringLiteral("%1 - %2").arg(baseTitle(), set->columnSetName()) : baseTitle());
    if (m_selectedFieldsLabel)
        m_selectedFieldsLabel->setText(set ? set->columnSetName() : QString());
}

void CBFieldSelection::updateRemoveButton()
{
    if (m_removeButton)
        m_removeButton->setEnabled(canRemoveFieldSet());
}

// Both button state and removeFieldSet ask here, so a call that does not come from the button
// obeys the same rule.
bool CBFieldSelection::canRemoveFieldSet() const
{
    // The last set stays: without one OK would leave the main window without columns or sort.
    return selectedFieldSet() && m_fieldSets.size() > 1;
}

// ---- Sets ----

CBTableColumnSet* CBFieldSelection::setAt(int index) const
{
    return index >= 0 && index < int(m_fieldSets.size()) ? m_fieldSets[size_t(index)].get() : nullptr;
}

CBTableColumnSet* CBFieldSelection::selectedFieldSet() const
{
    return setAt(m_currentSetIdx);
}

// Finds the set by its UUID, since positions change with the sort by name. Gives -1 when nothing
// is stored or the stored set is gone.
int CBFieldSelection::getStoredSelectedSetIdx() const
{
    const QString stored = applicationPreference(m_selectedSetPrefKey, rootDocument()).toString();
    if (stored.isEmpty())
        return -1;
    for (size_t i = 0; i < m_fieldSets.size(); ++i)
        if (CBString::sameIdentifier(m_fieldSets[i]->UUID(), stored))
            return int(i);
    return -1;
}

// Null when no set is shown or the row lies outside the set's columns.
CBTableColumn* CBFieldSelection::columnForIdx(int row) const
{
    const CBTableColumnSet* set = selectedFieldSet();
    if (!set)
        return nullptr;
    const QList<CBTableColumn*> columns = set->columns();
    return row >= 0 && row < columns.size() ? columns.at(row) : nullptr;
}

CBTableColumn* CBFieldSelection::selectedColumn() const
{
    if (!m_selectedFields)
        return nullptr;
    const QModelIndexList rows = m_selectedFields->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : columnForIdx(rows.first().row());
}

// Switches the shown set. An invalid index or the one already shown changes nothing, but title,
// button and tables are refreshed in any case.
void CBFieldSelection::selectFieldSet(int index)
{
    if (index >= 0 && index != m_currentSetIdx && index < int(m_fieldSets.size())) {
        // Must run before the two assignments below: it writes m_selectedFieldsArray into the set
        // at m_currentSetIdx, and at this point both still describe the old set. Later, the old
        // set would be lost or the new one overwritten.
        storeSelectedSet();
        m_selectedFieldsArray = m_fieldSets[size_t(index)]->columnKeys();
        m_currentSetIdx = index;
        showAvailableFields();
    }
    updateTitle();
    updateRemoveButton();
    reloadTables();
}

// Rebuilds the shown set's columns in the order of m_selectedFieldsArray. The new columns are
// completed first, because they read direction and width from the old ones that are removed
// afterwards. A field new to the set starts ascending. With no set shown the call does nothing.
void CBFieldSelection::storeSelectedSet()
{
    CBTableColumnSet* set = selectedFieldSet();
    if (!set)
        return;
    // Direction and width belong to the field, not to its place in the list.
    std::vector<std::unique_ptr<CBTableColumn>> columns;
    for (const QString& key : m_selectedFieldsArray) {
        const CBTableColumn* old = set->tableColumnForKey(key);
        auto column = CBTableColumn::tableColumnWithKey(key, true, old ? old->ascending() : true);
        if (old) {
            // Whole numbers only: 80.7 is kept as 80. A width that truncates to 0, such as 0.4, is
            // not copied, and the new column keeps the width it was created with.
            const float width = std::trunc(old->width());
            if (width != 0)
                column->setWidth(width);
        }
        columns.push_back(std::move(column));
    }
    for (const QString& key : set->columnKeys())
        set->removeColumnForKey(key);
    for (auto& column : columns)
        set->addColumn(std::move(column));
}

// Lists what the delegate offers for this type and table, less the fields already in the set, by
// displayed name. It depends on m_selectedFieldsArray, so that list has to be set first. Without a
// delegate the left list is empty.
void CBFieldSelection::showAvailableFields()
{
    CBApplicationDelegate* delegate = fieldSelectionAppDelegate();
    QStringList fields;
    if (delegate)
        fields = m_fieldSetType == FolderGroups ? delegate->availableFolders() : delegate->availableColumnsForTableType(m_tableViewType);
    fields.removeIf([this](const QString& key) { return m_selectedFieldsArray.contains(key); });
    std::stable_sort(fields.begin(), fields.end(),
                     [delegate](const QString& a, const QString& b) { return columnsCompare(a, b, delegate) < 0; });
    m_availableFieldsArray = fields;
    if (m_availableModel)
        m_availableModel->reload();
}

// Changes the column in the set at once, so storeSelectedSet finds the new direction when it next
// rebuilds the columns. The preferences still wait for OK.
void CBFieldSelection::setDirection(int row, bool ascending)
{
    if (CBTableColumn* column = columnForIdx(row))
        column->setAscending(ascending);
}

// ---- Set management ----

void CBFieldSelection::comboBoxDidChange()
{
    if (m_setCombo)
        selectFieldSet(m_setCombo->currentIndex());
}

void CBFieldSelection::addFieldSet()
{
    auto set = CBTableColumnSet::newColumnSet(m_fieldSetType == SortFields ? CBTableColumnSet::Kind::SortFieldSet
                                                                           : CBTableColumnSet::Kind::ColumnSet);
    set->setColumnSetType(m_tableViewType);
    set->setColumnSetName(QStringLiteral("New field set"));
    // Taken before the move below, after which `set` is null.
    const QString name = set->columnSetName();
    m_fieldSets.push_back(std::move(set));
    reloadCombo();
    // The new set is at the end of the list whatever its name, as nothing is sorted here.
    // Selecting it through comboBoxDidChange also stores the fields of the set shown until now.
    if (m_setCombo)
        m_setCombo->setCurrentIndex(int(m_fieldSets.size()) - 1);
    // Shown at once; the sheet renames it on OK.
    comboBoxDidChange();
    // Cancelling this panel keeps the set under its first name; only the sheet is closed.
    showRenamePanel(name, QStringLiteral("Add Set"));
}

void CBFieldSelection::removeFieldSet()
{
    if (!canRemoveFieldSet())
        return;
    // Kept in a local because m_currentSetIdx is reset before the neighbour is chosen.
    const int removed = m_currentSetIdx;
    m_fieldSets.erase(m_fieldSets.begin() + removed);
    // Nothing shown now, so nothing is stored into another set.
    m_currentSetIdx = -1;
    m_selectedFieldsArray.clear();
    reloadCombo();
    // The set before the removed one is shown next: after removing index 2 it is index 1, after
    // removing index 0 it is the new index 0.
    if (m_setCombo)
        m_setCombo->setCurrentIndex(std::max(0, removed - 1));
    comboBoxDidChange();
}

// The copy is added at the end and shown, and no name is asked for, unlike in addFieldSet.
void CBFieldSelection::copyFieldSet()
{
    if (!selectedFieldSet())
        return;
    // The copy is of the set as shown, not as last stored.
    storeSelectedSet();
    m_fieldSets.push_back(selectedFieldSet()->copy());
    reloadCombo();
    if (m_setCombo)
        m_setCombo->setCurrentIndex(int(m_fieldSets.size()) - 1);
    comboBoxDidChange();
}

void CBFieldSelection::editFieldSetName()
{
    if (const CBTableColumnSet* set = selectedFieldSet())
        showRenamePanel(set->columnSetName(), QStringLiteral("Rename Set"));
}

// Shared by adding and renaming. While the panel is up a second call does nothing, so text being
// typed is not replaced.
void CBFieldSelection::showRenamePanel(const QString& name, const QString& title)
{
    // Called for its effect, not its result: the panel and the name field used below are created
    // in windowDidLoad.
    window();
    if (m_renamePanelUp)
        return;
    m_setName->setText(name);
    m_setName->selectAll();
    m_setName->setFocus();
    m_renamePanel->setWindowTitle(title);
    m_renamePanel->adjustSize();
    // Set before the sheet begins, since the handler clears it when the sheet ends.
    m_renamePanelUp = true;
    // The callback holds a guarded pointer: if the panel has been deleted with its window by then,
    // the handler is skipped.
    const QPointer<QDialog> panel = m_renamePanel;
    CBModalRunner::shared().beginSheet(m_renamePanel, window(), [this, panel](int code) {
        if (panel)
            didEndEditRenamePanelSheet(code);
    });
}

// Stores the name, then closes the panel if it is up, then refreshes combo box and title. The set
// keeps its place in the list; names are sorted again only when the sets are next loaded.
void CBFieldSelection::renamePanelOK()
{
    CBTableColumnSet* set = selectedFieldSet();
    if (set && m_setName)
        set->setColumnSetName(m_setName->text());
    if (m_renamePanelUp)
        CBModalRunner::shared().endSheet(m_renamePanel, CBModalResponseCommitted);
    reloadCombo();
    if (m_setCombo && set)
        m_setCombo->setItemText(m_currentSetIdx, set->columnSetName());
    updateTitle();
}

void CBFieldSelection::renamePanelCancel()
{
    if (m_renamePanelUp)
        CBModalRunner::shared().endSheet(m_renamePanel, CBModalResponseCancelled);
}

// Runs for OK and Cancel alike, so the code is not needed: the name has already been stored by
// renamePanelOK. Clearing the flag lets the panel open again.
void CBFieldSelection::didEndEditRenamePanelSheet(int)
{
    m_renamePanelUp = false;
    if (m_renamePanel)
        m_renamePanel->hide();
}

void CBFieldSelection::showHelp()
{
    CBApplicationDelegate* delegate = fieldSelectionAppDelegate();
    if (!delegate || !m_helpButton) {
        CBDebugLog(QStringLiteral("showHelp: skipped: no application delegate"));
        return;
    }
    // 56 to 58 are the manual's topics on sorting, columns and folders.
    delegate->showHelpManual(m_helpButton->property("tag").toInt());
}

// Stores the lists of the shown set first, then writes the sets and the identifier of the shown
// one, and closes the window last. Cancel passes none of these steps, so the preferences keep
// their earlier content.
void CBFieldSelection::OKWindow()
{
    storeSelectedSet();
    if (m_fieldSetType == FolderGroups) {
        saveFieldSetsToGroupSets();
    } else {
        // Keyed by UUID and not by name, so two sets may have the same name without one replacing
        // the other.
        QVariantMap sets;
        for (const auto& set : m_fieldSets)
            sets.insert(set->UUID(), set->archivedData());
        setApplicationPreference(sets, m_fieldSetPrefKey, rootDocument());
    }
    // With no set shown, as can happen for folder groups, the earlier stored choice stays.
    if (const CBTableColumnSet* shown = selectedFieldSet())
        setApplicationPreference(shown->UUID(), m_selectedSetPrefKey, rootDocument());
    commitWindow();
}

// ---- Moving fields ----

CBFieldListModel* CBFieldSelection::modelOf(const CBFieldTableView* table) const
{
    if (table && table == m_availableFields)
        return m_availableModel;
    if (table && table == m_selectedFields)
        return m_selectedModel;
    return nullptr;
}

// Every table but the left one counts as the right one, so callers must have checked the table
// with modelOf before.
QStringList& CBFieldSelection::listOf(const CBFieldTableView* table)
{
    return table == m_availableFields ? m_availableFieldsArray : m_selectedFieldsArray;
}

// Moves one field between the tables or within the right one. A destRow that is negative or past
// the end means append. The key list changes first, then the set, then the views, and the
// selection comes last because the reload clears it.
void CBFieldSelection::moveField(CBFieldTableView* source, CBFieldTableView* dest, int sourceRow, int destRow)
{
    if (!modelOf(source) || !modelOf(dest))
        return;
    QStringList& from = listOf(source);
    if (sourceRow < 0 || sourceRow >= from.size())
        return;
    const QString key = from.takeAt(sourceRow);
    // Taking the key out moves the later rows up by one. In A B C D, dragging A (0) to the gap
    // before D (3) leaves B C D, so the target becomes 2 and the result is B C A D.
    if (source == dest && destRow > sourceRow)
        --destRow;
    QStringList& to = listOf(dest);
    // Checked after the key was taken, so the size is right also when source and target are the
    // same list.
    if (destRow < 0 || destRow > to.size())
        destRow = -1;
    if (destRow < 0)
        to.append(key);
    else
        to.insert(destRow, key);
    // Back on the left a field lands where its key sorts.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_availableFieldsArray.begin(), m_availableFieldsArray.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // The shown set follows at once, so the direction column shows each field's own direction.
    storeSelectedSet();
    reloadTables();

    // Looked up by key, because the sort may have put a field on the left somewhere other than
    // where it was inserted.
    const int movedRow = int(listOf(dest).indexOf(key));
    if (movedRow >= 0) {
        dest->selectRow(movedRow);
        dest->scrollTo(modelOf(dest)->index(movedRow, FieldColumn));
    }
    if (source != dest) {
        // Selects the row above the one that left, so that Space can be pressed repeatedly: moving
        // row 3 selects row 2, moving row 0 selects the new row 0. An emptied table loses its
        // selection.
        const int above = std::max(0, sourceRow - 1);
        if (above < listOf(source).size()) {
            source->selectRow(above);
            source->scrollTo(modelOf(source)->index(above, FieldColumn));
        } else {
            source->clearSelection();
        }
    }
}

// Turns a drop into a moveField call. The data holds row numbers of the source table, not keys, so
// they count only as long as that list is unchanged. Returns false when the type does not fit the
// target or no row can be read.
bool CBFieldSelection::acceptDrop(CBFieldTableView* dest, const QMimeData* data, int row)
{
    if (!data || !modelOf(dest))
        return false;
    // The drag's type names the table it came from.
    CBFieldTableView* source = nullptr;
    QString type;
    if (data->hasFormat(selectedFieldsDragType)) {
        source = m_selectedFields;
        // Fields of the set may go to either table: to the left to leave the set, to the right to
        // change place. Available fields are taken by the right table only.
        type = selectedFieldsDragType;
    } else if (data->hasFormat(availableFieldsDragType) && dest == m_selectedFields) {
        source = m_availableFields;
        type = availableFieldsDragType;
    }
    if (!source)
        return false;
    const QVariantList rows = CBKeyedUnarchiver::unarchivedData(data->data(type)).toList();
    if (rows.isEmpty())
        return false;
    // Single selection gives one row for a drag, so the first entry is the one to move.
    moveField(source, dest, rows.first().toInt(), row);
    return true;
}

// Delete and Space do the same: the selected field changes sides, whichever table it is in.
void CBFieldSelection::tableViewDeleteButtonHit(const CBNotification& notification)
{
    tableViewSpaceBarHit(notification);
}

void CBFieldSelection::tableViewSpaceBarHit(const CBNotification& notification)
{
    // A sender that is not a field table gives null here, and modelOf turns that away together
    // with foreign tables.
    auto* table = dynamic_cast<CBFieldTableView*>(notification.object);
    // Another window's tables are none of ours.
    if (!modelOf(table))
        return;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    CBFieldTableView* other = table == m_selectedFields ? m_availableFields.data() : m_selectedFields.data();
    // The -1 appends: on the right the field becomes the last of the set, on the left the sort
    // then places it.
    moveField(table, other, rows.first().row(), -1);
}

// ---- The combo box's data source ----

int CBFieldSelection::numberOfItemsInComboBox() const
{
    return int(m_fieldSets.size());
}

// An index outside the list gives an invalid QVariant and not an empty name.
QVariant CBFieldSelection::comboBoxObjectValueForItemAtIndex(int index) const
{
    const CBTableColumnSet* set = setAt(index);
    return set ? QVariant(set->columnSetName()) : QVariant();
}

// The name must match exactly, including case. Of several sets with the same name the first is
// found; -1 means none.
int CBFieldSelection::comboBoxIndexOfItemWithStringValue(const QString& name) const
{
    for (size_t i = 0; i < m_fieldSets.size(); ++i)
        if (m_fieldSets[i]->columnSetName() == name)
            return int(i);
    return -1;
}
