/*
 * Presents the fields editor's groups and their fields as a two-level tree with three columns, and
 * supplies the cell editors. The model keeps no rows of its own: it asks the editor for them when
 * needed and puts the definition's pointer into the index, so a change of rows must be followed by
 * reload(). Edits and drops travel back through the editor's setObjectValue and acceptDrop. A type
 * choice gets there later, from a timer, after the cell's editor has closed.
 */
#include "settings/CBUserDefinedFieldsModel.h"

#include "foundation/CBUserDefinedField.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

namespace {

// The order here fixes the column numbers. The titles in headerData have to follow the same order;
// columnCount is taken from this list.
const QStringList& columnIdentifiers()
{
    static const QStringList identifiers{CBUserDefinedFieldsWindowController::kNameColumn,
                                         CBUserDefinedFieldsWindowController::kTypeColumn,
                                         CBUserDefinedFieldsWindowController::kDefaultColumn};
    return identifiers;
}

} // namespace

CBUserDefinedFieldsModel::CBUserDefinedFieldsModel(CBUserDefinedFieldsWindowController* editor) : m_editor(editor) {}

QString CBUserDefinedFieldsModel::columnIdentifier(int column)
{
    return columnIdentifiers().value(column);
}

int CBUserDefinedFieldsModel::columnOf(const QString& identifier)
{
    return int(columnIdentifiers().indexOf(identifier));
}

CBUserDefinedFieldDefinition* CBUserDefinedFieldsModel::definitionAt(const QModelIndex& index) const
{
    // The pointer is the one index() or indexOf() stored, so an index must not be used after its
    // definition is gone.
    return index.isValid() ? static_cast<CBUserDefinedFieldDefinition*>(index.internalPointer()) : nullptr;
}

// Gives the top rows for an invalid parent, the matching fields for a group, and nothing under a
// field, which keeps the tree two levels deep. A group finds its fields by its tableViewTypes
// text.
QList<CBUserDefinedFieldDefinition*> CBUserDefinedFieldsModel::rowsUnder(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_editor->topLevelRows();
    CBUserDefinedFieldDefinition* group = definitionAt(parent);
    if (!group || !group->isLabel())
        return {};
    return m_editor->definitionsForTableViewTypes(group->tableViewTypes);
}

QModelIndex CBUserDefinedFieldsModel::indexOf(const CBUserDefinedFieldDefinition* definition, int column) const
{
    if (!definition)
        return {};
    QModelIndex parentIndex;
    // The call for the group goes no deeper, because a label skips this step. A field with no
    // group is looked for among the top rows.
    if (!definition->isLabel())
        if (CBUserDefinedFieldDefinition* group = m_editor->groupOf(definition))
            parentIndex = indexOf(group);
    const qsizetype row = rowsUnder(parentIndex).indexOf(definition);
    if (row < 0)
        return {};
    return createIndex(int(row), column, const_cast<CBUserDefinedFieldDefinition*>(definition));
}

void CBUserDefinedFieldsModel::reload()
{
    // No rows move between the two calls, as they are read live from the editor. The reset makes
    // the views ask again and drop the indexes and selection they held.
    beginResetModel();
    endResetModel();
}

void CBUserDefinedFieldsModel::redisplay()
{
    // For changed texts while the rows stay the same: the selection survives, unlike after
    // reload(). One dataChanged covers rows of a single parent, so the top rows get one signal and
    // each group with fields gets its own.
    const QList<CBUserDefinedFieldDefinition*> top = rowsUnder({});
    if (top.isEmpty())
        return;
    Q_EMIT dataChanged(index(0, 0), index(int(top.size()) - 1, columnCount() - 1));
    for (int row = 0; row < top.size(); ++row) {
        const QModelIndex group = index(row, 0);
        const int children = rowCount(group);
        if (children > 0)
            Q_EMIT dataChanged(index(0, 0, group), index(children - 1, columnCount() - 1, group));
    }
}

QModelIndex CBUserDefinedFieldsModel::index(int row, int column, const QModelIndex& parent) const
{
    const QList<CBUserDefinedFieldDefinition*> rows = rowsUnder(parent);
    if (row < 0 || row >= rows.size() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, rows.at(row));
}

QModelIndex CBUserDefinedFieldsModel::parent(const QModelIndex& child) const
{
    CBUserDefinedFieldDefinition* definition = definitionAt(child);
    if (!definition || definition->isLabel())
        return {};
    return indexOf(m_editor->groupOf(definition));
}

int CBUserDefinedFieldsModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention for trees, children hang on column 0 and the other columns report none.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsUnder(parent).size());
}

int CBUserDefinedFieldsModel::columnCount(const QModelIndex&) const
{
    return int(columnIdentifiers().size());
}

QVariant CBUserDefinedFieldsModel::data(const QModelIndex& index, int role) const
{
    const CBUserDefinedFieldDefinition* definition = definitionAt(index);
    if (!definition)
        return {};
    const QString column = columnIdentifier(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return m_editor->objectValue(column, definition, false);
    case Qt::EditRole:
        return m_editor->objectValue(column, definition, true);
    case Qt::FontRole:
        if (definition->isLabel()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

bool CBUserDefinedFieldsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CBUserDefinedFieldDefinition* definition = definitionAt(index);
    // Group rows are refused here as well as in flags(). This method sends no dataChanged itself;
    // redisplay() does.
    if (!definition || definition->isLabel() || role != Qt::EditRole)
        return false;
    m_editor->setObjectValue(value, columnIdentifier(index.column()), definition);
    return true;
}

QVariant CBUserDefinedFieldsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("Field Name"), QStringLiteral("Type"), QStringLiteral("Default Value")};
    return titles.value(section);
}

Qt::ItemFlags CBUserDefinedFieldsModel::flags(const QModelIndex& index) const
{
    const CBUserDefinedFieldDefinition* definition = definitionAt(index);
    // The invalid index stands for the root, so this lets a field be dropped at the top level or
    // on the empty area.
    if (!definition)
        return Qt::ItemIsDropEnabled;
    if (definition->isLabel())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
           | Qt::ItemIsDropEnabled;
}

QStringList CBUserDefinedFieldsModel::mimeTypes() const
{
    return {CBUserDefinedFieldsWindowController::kDragType};
}

QMimeData* CBUserDefinedFieldsModel::mimeData(const QModelIndexList& indexes) const
{
    // One field only, whatever columns of its row came along.
    CBUserDefinedFieldDefinition* dragged = nullptr;
    // A selected row can hand over one index per column, all with the same definition. A second
    // definition makes the answer null, and the view then starts no drag.
    for (const QModelIndex& index : indexes) {
        CBUserDefinedFieldDefinition* definition = definitionAt(index);
        if (!definition || (dragged && dragged != definition))
            return nullptr;
        dragged = definition;
    }
    if (!dragged || !m_editor->beginDrag(dragged))
        return nullptr;
    auto* data = new QMimeData;
    // The data is empty because the format alone marks the drag. The field itself is known to the
    // editor, where canDropMimeData asks for it through draggingItem().
    data->setData(CBUserDefinedFieldsWindowController::kDragType, QByteArray());
    return data;
}

Qt::DropActions CBUserDefinedFieldsModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions CBUserDefinedFieldsModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool CBUserDefinedFieldsModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    return data && data->hasFormat(CBUserDefinedFieldsWindowController::kDragType) && m_editor->draggingItem();
}

// Qt passes row -1 for a drop onto an item or the empty area. At the top level that becomes
// INT_MAX, past the last row; under a parent -1 goes to acceptDrop as it is. A drop between rows
// passes its row, such as 2, unchanged.
bool CBUserDefinedFieldsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                            const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The view's own removal after a move finds nothing to remove: the editor moved the field.
    return m_editor->acceptDrop(definitionAt(parent), parent.isValid() ? row : (row < 0 ? INT_MAX : row));
}

// ---- Cell editors ----

CBUserDefinedFieldsDelegate::CBUserDefinedFieldsDelegate(CBUserDefinedFieldsWindowController* editor, QObject* parent)
    : QStyledItemDelegate(parent), m_editor(editor)
{
}

QWidget* CBUserDefinedFieldsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    // The cast holds while the view uses this model directly; a proxy model in between would break
    // it.
    auto* model = static_cast<const CBUserDefinedFieldsModel*>(index.model());
    CBUserDefinedFieldDefinition* definition = model->definitionAt(index);
    const QString column = CBUserDefinedFieldsModel::columnIdentifier(index.column());
    if (!definition || !m_editor->shouldEditColumn(column, definition))
        return nullptr;
    if (column == CBUserDefinedFieldsWindowController::kTypeColumn) {
        auto* types = new QComboBox(parent);
        types->setEditable(false);
        // The order of these names has to match the fieldType numbers, because setEditorData uses
        // fieldType as the combo box index.
        types->addItems(CBUserDefinedField::fullTypeStringArray());
        types->setMaxVisibleItems(7);
        // A choice ends the edit at once.
        auto* self = const_cast<CBUserDefinedFieldsDelegate*>(this);
        // activated fires for a user's choice and not for setCurrentIndex, so filling the box does
        // not commit it. commitData leads to setModelData and has to come before closeEditor,
        // which gives the box up.
        QObject::connect(types, &QComboBox::activated, self, [self, types] {
            Q_EMIT self->commitData(types);
            Q_EMIT self->closeEditor(types);
        });
        return types;
    }
    if (column == CBUserDefinedFieldsWindowController::kDefaultColumn
        && definition->fieldType == CBUserDefinedField::TypeCheckbox) {
        auto* box = new QCheckBox(parent);
        // Without a filled background the cell's own text would show through around the box.
        box->setAutoFillBackground(true);
        return box;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void CBUserDefinedFieldsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* model = static_cast<const CBUserDefinedFieldsModel*>(index.model());
    const CBUserDefinedFieldDefinition* definition = model->definitionAt(index);
    if (auto* types = qobject_cast<QComboBox*>(editor)) {
        types->setCurrentIndex(definition ? definition->fieldType : 0);
        return;
    }
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        box->setChecked(definition && definition->defaultValue.toInt() > 0);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void CBUserDefinedFieldsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* types = qobject_cast<QComboBox*>(editor)) {
        // The type change may ask first: the question runs once the cell's editor has gone.
        auto* fields = static_cast<CBUserDefinedFieldsModel*>(model);
        CBUserDefinedFieldDefinition* definition = fields->definitionAt(index);
        const QString typeName = types->currentText();
        // Picking the type the field already has ends here, so it raises no question.
        if (!definition || definition->fieldTypeString() == typeName)
            return;
        QPointer<QAbstractItemModel> guard(model);
        CBUserDefinedFieldsWindowController* editorController = m_editor;
        // The zero delay runs the call from the event loop, once commitData and closeEditor have
        // returned. The timer is tied to the model and is dropped if the model goes first;
        // definition is a plain pointer and has to live until then.
        QTimer::singleShot(0, model, [guard, editorController, definition, typeName] {
            if (guard)
                editorController->setObjectValue(typeName, CBUserDefinedFieldsWindowController::kTypeColumn, definition);
        });
        return;
    }
    if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        // Handed on as 1 or 0, which the toInt() > 0 test in setEditorData tells apart.
        model->setData(index, box->isChecked() ? 1 : 0, Qt::EditRole);
        return;
    }
    // Text cells go through the base, which ends in the model's setData with the edit role.
    QStyledItemDelegate::setModelData(editor, model, index);
}
