/*
 * Turns table views into editable person lists over an array controller, one column per record
 * plus a final remove column. addColumnsToPersonTable builds the model, cell delegates and header
 * from records stored beforehand by initPersonsTableTableColumnMetadata. Starting an edit stores
 * the column's record on the table, and the completion, validation and write-back steps then read
 * it from there. A finished edit is queued and written to the row object shortly afterwards, with
 * m_isValid carrying a rejection from the check to that write. Dates go through a modal calendar,
 * and row drags carry archived row numbers under a type naming document and table.
 */
#include "edit/CBEditItemWithOutletsBase.h"

#include "edit/CBProxyItem.h"
#include "foundation/CBDebugger.h"
#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBPopupWindows.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStringListModel>
#include <QTimer>

#include <utility>

#include <algorithm>

namespace {

// Middle part of the pasteboard type, between the document's URL and the table's name or tag.
const QString kDragDropMoveOperation = QStringLiteral("kCBDragDropMoveOperation");
// Serves both as the key of the appended remove record and as the test that gives that column its
// remove button, so the two uses must stay equal.
const QString kRemoveColumn = QStringLiteral("Remove");
const QString kDisplayName = QStringLiteral("DisplayName");
// A selected row shows through a light blue; the table itself draws no selection.
const QColor kSelectedRowColour = QColor::fromRgbF(0, 0.45f, 1.0f, 0.2f);

QString headerStateKey(const QString& autosaveName)
{
    // For an autosave name of Authors the defaults key is "CBTableColumns Authors". Two tables
    // given the same name would share one saved header state.
    return QStringLiteral("CBTableColumns %1").arg(autosaveName);
}

// Holds the controller until the model over it is gone (a base of the model, so it goes last).
struct CBControllerKeeper
{
    std::shared_ptr<CBArrayController> kept;
};

// The rows of a person table: the controller's arranged objects, one column per record, plus the
// remove column. Cells are written back by the screen (0.01 s after an edit), never by the model.
class CBPersonTableModel : private CBControllerKeeper, public CBArrayItemModel
{
public:
    CBPersonTableModel(CBEditItemWithOutletsBase* screen, QAbstractItemView* table,
                       const std::shared_ptr<CBArrayController>& controller, const QList<_CBEditPersonTableColumnMetadata>& records)
        : CBControllerKeeper{controller}, CBArrayItemModel(controller.get(), columnsOf(records), table), m_screen(screen),
          m_table(table), m_records(records)
    {
    }

    const _CBEditPersonTableColumnMetadata& record(int column) const
    {
        // Out-of-range columns get the null record, so data, flags and headerData can ask about a
        // column without checking it first.
        return column >= 0 && column < m_records.size() ? m_records[column] : CBEditPersonTableColumnMetadataNull;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const _CBEditPersonTableColumnMetadata& column = record(index.column());
        // Date columns show the locale's short form, while the edit role still yields the stored
        // value. A missing or unreadable date gives an empty cell.
        if (column.editType == CBEditItemWithOutletsBase::editableDateField() && role == Qt::DisplayRole) {
            const QVariant value = CBArrayItemModel::data(index, Qt::EditRole);
            const QDate date = value.toDate();
            return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
        }
        // A column without a key path has nothing to read from the row object, so it answers empty
        // before the base model is asked.
        if (column.bindingKeyPath.isEmpty() && (role == Qt::DisplayRole || role == Qt::EditRole))
            return QVariant();
        return CBArrayItemModel::data(index, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = CBArrayItemModel::flags(index) | Qt::ItemIsDragEnabled;
        // Date columns stay editable here although they never get an inline editor: the edit
        // request has to reach createEditor, because that is what leads to the calendar. Button
        // columns are excluded since they act on clicks in editorEvent.
        const QString& type = record(index.column()).editType;
        if (type.isEmpty() || type == CBEditItemWithOutletsBase::editableButton())
            flags &= ~Qt::ItemIsEditable;
        else
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The header's tag: the pick list an edit-button column opens.
        if (orientation == Qt::Horizontal && role == Qt::UserRole)
            return record(section).editEntity.toInt();
        return CBArrayItemModel::headerData(section, orientation, role);
    }

    QStringList mimeTypes() const override { return {m_screen->pasteboardTypeForTableView(m_table)}; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // The row numbers travel, not the objects, so a drag makes sense only while the table
        // keeps its order.
        return m_screen->writeRowsWithIndexes(m_table, indexes);
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        return m_screen->validateDrop(m_table, data, dropRow(row, parent));
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override
    {
        // The drop is validated again before it is carried out, so acceptDrop runs only after
        // validateDrop has agreed to this target row.
        if (action == Qt::IgnoreAction || !canDropMimeData(data, action, row, column, parent))
            return false;
        return m_screen->acceptDrop(m_table, data, dropRow(row, parent));
    }

private:
    static QList<CBItemModelColumn> columnsOf(const QList<_CBEditPersonTableColumnMetadata>& records)
    {
        QList<CBItemModelColumn> columns;
        for (const _CBEditPersonTableColumnMetadata& record : records) {
            // Edit-button columns get an empty path even when their record has one, so the base
            // model binds no value to them.
            const bool bound = record.editType != CBEditItemWithOutletsBase::editableButton() &&
                               !record.bindingKeyPath.isEmpty();
            columns.append({bound ? record.bindingKeyPath : QString(), QString(), record.columnHeader, false});
        }
        return columns;
    }
    // A drop onto a row lands above it.
    int dropRow(int row, const QModelIndex& parent) const
    {
        // Qt passes a row of 0 or more for a drop between rows and -1 otherwise. In a table of
        // five rows, a drop onto row 2 gives 2, and one on the empty area below gives 5, the
        // position after the last row.
        if (row >= 0)
            return row;
        return parent.isValid() ? parent.row() : rowCount();
    }

    CBEditItemWithOutletsBase* m_screen;
    QAbstractItemView* m_table;
    QList<_CBEditPersonTableColumnMetadata> m_records;
};

CBPersonTableModel* personModel(const QAbstractItemView* table)
{
    // Gives null for a table whose model is of another kind or not set, so callers must check the
    // result.
    return table ? dynamic_cast<CBPersonTableModel*>(table->model()) : nullptr;
}

// Text cells: typed with completion, written back by the screen; non-edited ones grey.
class CBPersonTextCell : public CBPaddedTextCell
{
public:
    CBPersonTextCell(CBEditItemWithOutletsBase* screen, const _CBEditPersonTableColumnMetadata& record, QObject* parent)
        : CBPaddedTextCell(record.editType == CBEditItemWithOutletsBase::editableComboBoxWithFilter(), parent),
          m_screen(screen), m_record(record)
    {
        m_editable = !record.editType.isEmpty();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* table = dynamic_cast<CBEditableTableView*>(const_cast<QWidget*>(option.widget));
        // shouldEditTableColumn must run before anything below, since it stores this column's
        // record on the table and completionsForTable reads it from there. It answers false for
        // date columns, so no inline editor appears and the calendar is scheduled instead.
        if (!m_editable || !table || !m_screen->shouldEditTableColumn(table, index.column(), index.row()))
            return nullptr;
        if (m_record.editType == CBEditItemWithOutletsBase::notEditableComboBox()) {
            // A fixed list (the credit roles): chosen, not typed.
            auto* box = new QComboBox(parent);
            // The empty text asks for the whole list in its own order, with no entry moved to the
            // front.
            box->addItems(m_screen->completionsForTable(table, QString()));
            return box;
        }
        QWidget* editor = CBPaddedTextCell::createEditor(parent, option, index);
        auto* field = dynamic_cast<CBAutocompleteTextField*>(editor);
        const QString& type = m_record.editType;
        if (field && (type == CBEditItemWithOutletsBase::editableComboBox() ||
                      type == CBEditItemWithOutletsBase::editableComboBoxWithFilter())) {
            // The completer and its string list are children of the field, so they go away with
            // the editor.
            auto* completer = new QCompleter(new QStringListModel(field), field);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            // Matching anywhere in the name agrees with the "contains" fetch that fills the list.
            // A prefix match would hide names that were fetched for a middle part.
            completer->setFilterMode(Qt::MatchContains);
            // The list arrives sorted by locale with an exact match in front, so the completer
            // must not assume an order of its own.
            completer->setModelSorting(QCompleter::UnsortedModel);
            QPointer<CBEditableTableView> owner(table);
            const auto refill = [this, owner, field, completer](const QString& text) {
                if (owner)
                    static_cast<QStringListModel*>(completer->model())
                        ->setStringList(m_screen->completionsForTable(owner, text));
            };
            // The first fill uses the cell's present value, so suggestions exist before a key is
            // pressed. Later fills follow textEdited, which reports typing by the user but not
            // text set by the program.
            refill(index.data(Qt::EditRole).toString());
            QObject::connect(field, &QLineEdit::textEdited, completer, refill);
            field->setCompletionList(completer);
        }
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // A value that is not in the list makes findText return -1, which leaves the box with
            // nothing chosen.
            box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString()));
            return;
        }
        CBPaddedTextCell::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // An editor is a child of the table's viewport, so the table is two parents up. Without it
        // the record and the row's model can't be reached, and the edit is dropped.
        auto* table = dynamic_cast<CBEditableTableView*>(editor->parentWidget() ? editor->parentWidget()->parentWidget() : nullptr);
        if (!table)
            return;
        QString text;
        if (auto* box = qobject_cast<QComboBox*>(editor))
            text = box->currentText();
        else if (auto* field = qobject_cast<QLineEdit*>(editor))
            text = field->text();
        else
            return;
        // The order matters: the check may clear m_isValid, and the write queued by the next call
        // looks at that flag when it runs. The model argument is left unused because the value
        // goes through the screen.
        m_screen->controlIsValidObject(table, text);
        m_screen->controlTextShouldEndEditing(table, index.row(), text);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        // The tint goes down first, under the text. The selected state is then cleared so that the
        // base cell doesn't paint a selection of its own over it.
        if (cell.state & QStyle::State_Selected)
            painter->fillRect(cell.rect, kSelectedRowColour);
        cell.state &= ~QStyle::State_Selected;
        if (m_record.editType.isEmpty())
            cell.palette.setColor(QPalette::Text, Qt::gray);
        CBPaddedTextCell::paint(painter, cell, index);
    }

private:
    CBEditItemWithOutletsBase* m_screen;
    _CBEditPersonTableColumnMetadata m_record;
};

// The drag handle, the edit pencil and the remove button: drawn, and the buttons act on a click.
class CBPersonIconCell : public QStyledItemDelegate
{
public:
    enum class Kind { Dragging, Edit, Remove };
    CBPersonIconCell(CBEditItemWithOutletsBase* screen, Kind kind, QObject* parent)
        : QStyledItemDelegate(parent), m_screen(screen), m_kind(kind)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, kSelectedRowColour);
        // In a cell of 20 by 20 pixels the 4 pixel inset leaves a 12 by 12 box, so r is 6 and the
        // icon spans 12 pixels. Taking the smaller side keeps it within flat or narrow cells.
        const QRectF box = QRectF(option.rect).adjusted(4, 4, -4, -4);
        const QPointF c = box.center();
        const double r = std::min(box.width(), box.height()) / 2;
        // Just the pencil can look disabled: it turns light grey when the screen can't open the
        // edit lookup.
        const bool enabled = m_kind != Kind::Edit || m_screen->canOpenEditLookup();
        painter->setPen(QPen(enabled ? QColor(90, 90, 90) : QColor(190, 190, 190), 1.4));
        switch (m_kind) {
        case Kind::Dragging:
            // Three grip lines at r / 2 above the centre, on it and r / 2 below, so at -3, 0 and
            // +3 pixels when r is 6.
            for (int line = -1; line <= 1; ++line)
                painter->drawLine(QPointF(c.x() - r, c.y() + line * r / 2), QPointF(c.x() + r, c.y() + line * r / 2));
            break;
        case Kind::Edit:
            painter->drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            painter->drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() - r / 2, c.y() + r));
            break;
        case Kind::Remove:
            painter->drawEllipse(c, r, r);
            painter->drawLine(QPointF(c.x() - r / 2, c.y()), QPointF(c.x() + r / 2, c.y()));
            break;
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        // Returning false leaves the event to the view, which the drag handle depends on for
        // starting row drags. The buttons wait for the release, so one click acts once.
        if (m_kind == Kind::Dragging || event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* table = dynamic_cast<CBEditableTableView*>(const_cast<QWidget*>(option.widget));
        if (!table)
            return false;
        if (m_kind == Kind::Remove) {
            // removeEditableItemInTable receives the table but no row, so the clicked row has to
            // become the current one first.
            table->setCurrentIndex(index);
            m_screen->removeEditableItemInTable(table);
        } else {
            m_screen->selectAndOpenEditLookup(table, index.column(), index.row());
        }
        return true;
    }

private:
    CBEditItemWithOutletsBase* m_screen;
    Kind m_kind;
};

} // namespace

// Hands the editable tables' questions to the screen.
class CBEditItemWithOutletsBase::PersonTableRelay : public CBEditableTableViewDelegate
{
public:
    explicit PersonTableRelay(CBEditItemWithOutletsBase* screen) : m_screen(screen) {}
    void updateMetadataFor(CBEditableTableView* table, int column, int row) override
    {
        m_screen->updateMetadataFor(table, column, row);
    }
    void selectComboFieldForTable(CBEditableTableView* table) override { m_screen->selectComboFieldForTable(table); }

private:
    CBEditItemWithOutletsBase* m_screen;
};

void CBEditItemWithOutletsBase::registerPersonTableKeys(CBClass&) {}

// ---- Column records ----

void CBEditItemWithOutletsBase::initPersonsTableTableColumnMetadata(const QList<_CBEditPersonTableColumnMetadata>& records)
{
    // Clearing first means a second call replaces the earlier records instead of adding to them.
    // If two records share a column key, the later one wins.
    m_personsTableColumnMetadata.clear();
    m_personsTableColumnMetadata.reserve(records.size());
    for (const _CBEditPersonTableColumnMetadata& record : records)
        m_personsTableColumnMetadata.insert(record.columnKey, record);
}

_CBEditPersonTableColumnMetadata CBEditItemWithOutletsBase::tableColumnMetadataForKey(const QString& key) const
{
    // An unknown key gives the null record, which callers recognise with
    // CBEditPersonTableColumnMetadataIsNull.
    return m_personsTableColumnMetadata.value(key, CBEditPersonTableColumnMetadataNull);
}

void CBEditItemWithOutletsBase::addColumnsToPersonTable(CBEditableTableView* table,
                                                        const std::shared_ptr<CBArrayController>& controller,
                                                        const QStringList& keys, const QString& autosaveName)
{
    // The records must already be stored, because the keys are looked up as the table is built.
    // The keys set the column order from left to right, and the remove column follows the last of
    // them.
    if (!table || !controller)
        return;
    // One relay serves all tables of this screen. The tables receive a plain pointer to it, so
    // this member is what keeps it alive.
    if (!m_personTableRelay)
        m_personTableRelay = std::make_shared<PersonTableRelay>(this);
    QList<_CBEditPersonTableColumnMetadata> records;
    for (const QString& key : keys) {
        _CBEditPersonTableColumnMetadata record = tableColumnMetadataForKey(key);
        // An unknown key still takes up a column, so the following ones keep their positions. Its
        // empty edit type and path make it an empty column that can't be edited, unless the key
        // itself selects an icon cell.
        if (CBEditPersonTableColumnMetadataIsNull(record)) {
            CBDebugLog(QStringLiteral("No column record for the key %1").arg(key));
            record.columnKey = key;
        }
        records.append(record);
    }
    _CBEditPersonTableColumnMetadata remove;
    remove.columnKey = kRemoveColumn;
    // Equal minimum and maximum widths are what make the loop below fix the column's size, here at
    // 20 pixels.
    remove.minWidth = remove.maxWidth = 20;
    records.append(remove);

    // Calling this again for the same table replaces the old model. Deleting null is harmless, so
    // the first call needs no special case.
    delete table->model();
    auto* model = new CBPersonTableModel(this, table, controller, records);
    table->setModel(model);
    // The table's selection is the controller's, both ways.
    new CBSelectionModelAdaptor(table->selectionModel(), model, model);
    table->setEditDelegate(m_personTableRelay.get());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDropIndicatorShown(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    // The cells draw the selection themselves, lightly.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    table->setPalette(palette);

    QHeaderView* header = table->horizontalHeader();
    header->setTextElideMode(Qt::ElideRight);
    header->setMinimumSectionSize(16);
    for (int column = 0; column < records.size(); ++column) {
        const _CBEditPersonTableColumnMetadata& record = records[column];
        QAbstractItemDelegate* cell;
        // The key decides before the edit type does, so a column keyed Dragging is a handle
        // whatever its record says. Whatever matches none of the icon cases becomes a text cell.
        if (record.columnKey == u"Dragging")
            cell = new CBPersonIconCell(this, CBPersonIconCell::Kind::Dragging, table);
        else if (record.columnKey == kRemoveColumn)
            cell = new CBPersonIconCell(this, CBPersonIconCell::Kind::Remove, table);
        else if (record.editType == editableButton() || record.columnKey == u"Edit")
            cell = new CBPersonIconCell(this, CBPersonIconCell::Kind::Edit, table);
        else
            cell = new CBPersonTextCell(this, record, table);
        // A view does not take ownership of its column delegates, which is why each cell was
        // created with the table as parent.
        table->setItemDelegateForColumn(column, cell);
        // The width starts at 100 and is then held to the limits, where 0 means no limit. A
        // minimum of 150 gives 150, a range of 40 to 300 keeps 100, and the remove column's 20 to
        // 20 gives 20.
        int width = 100;
        if (record.minWidth > 0)
            width = std::max(width, int(record.minWidth));
        if (record.maxWidth > 0)
            width = std::min(width, int(record.maxWidth));
        header->resizeSection(column, width);
        if (record.minWidth > 0 && record.minWidth == record.maxWidth)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        else
            header->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    // Stretching would widen the last column, which is the narrow remove button.
    header->setStretchLastSection(false);
    if (!autosaveName.isEmpty()) {
        const QByteArray saved = CBUserDefaults::standardUserDefaults().objectForKey(headerStateKey(autosaveName)).toByteArray();
        // Restoring comes after the default widths so that the saved ones win, and before the
        // connection below so that setting up the header doesn't write over the saved state.
        if (!saved.isEmpty())
            header->restoreState(saved);
        QObject::connect(header, &QHeaderView::sectionResized, header, [header, autosaveName] {
            CBUserDefaults::standardUserDefaults().setObject(header->saveState(), headerStateKey(autosaveName));
        });
    }
    model->reloadData();
}

CBArrayController* CBEditItemWithOutletsBase::arrayControllerForTable(const QAbstractItemView* table)
{
    CBPersonTableModel* model = personModel(table);
    // The pointer is borrowed from the model, and null means the table isn't one set up by
    // addColumnsToPersonTable.
    return model ? model->controller() : nullptr;
}

_CBEditPersonTableColumnMetadata CBEditItemWithOutletsBase::columnMetadataOfTable(const QAbstractItemView* table, int column)
{
    CBPersonTableModel* model = personModel(table);
    return model ? model->record(column) : CBEditPersonTableColumnMetadataNull;
}

// ---- Cell editing ----

CBEditableTableView* CBEditItemWithOutletsBase::currentTableView() const
{
    return dynamic_cast<CBEditableTableView*>(m_currentTableView.data());
}

void CBEditItemWithOutletsBase::showListedPerson(QComboBox* comboBox, QAbstractItemView* table, const QString& name,
                                                 int column)
{
    // The typed text is cleared even if the name turns out not to be listed. The selection, focus
    // and scrolling follow only when a row is found.
    if (comboBox)
        comboBox->clearEditText();
    CBArrayController* controller = arrayControllerForTable(table);
    CBProxyItem* listed = controller ? CBProxyItem::rowNamed(controller->arrangedObjects(), name) : nullptr;
    if (!listed)
        return;
    controller->setSelectedObjects({listed});
    // The position in the arranged objects is the model row, because the model shows exactly that
    // list in that order.
    const QModelIndex cell = table->model()->index(int(controller->arrangedObjects().indexOf(listed)), column);
    table->setFocus();
    table->setCurrentIndex(cell);
    table->scrollTo(cell);
}

void CBEditItemWithOutletsBase::updateMetadataFor(CBEditableTableView* table, int column, int)
{
    // This stored record is the shared state of an edit: the empty check, the write-back, the
    // completions and the calendar all take their column from it. It must therefore be refreshed
    // before each edit starts. The row plays no part.
    if (table)
        table->setEditedColumnMetadata(columnMetadataOfTable(table, column));
}

bool CBEditItemWithOutletsBase::shouldEditTableColumn(CBEditableTableView* table, int column, int row)
{
    updateMetadataFor(table, column, row);
    const QString& type = table->editedColumnMetadata().editType;
    if (type.isEmpty())
        return true;
    if (type == editableDateField()) {
        m_currentTableView = table;
        // runDatePanel takes its row from the controller's selection, so the row being edited has
        // to be selected before the calendar is scheduled.
        if (CBArrayController* controller = arrayControllerForTable(table))
            controller->setSelectionIndex(row);
        // The calendar runs once the table is done asking.
        QTimer::singleShot(0, table, [this, table] { runDatePanel(table); });
        return false;
    }
    return true;
}

bool CBEditItemWithOutletsBase::controlIsValidObject(CBEditableTableView* table, const QString& text)
{
    // A refusal isn't reported through the result, which is true in either case. It is kept in
    // m_isValid until the delayed write sees it, skips the change and sets the flag back.
    if (table && text.isEmpty() && table->editedColumnMetadata().forbidEmpty)
        m_isValid = false;
    return true;
}

bool CBEditItemWithOutletsBase::controlTextShouldEndEditing(CBEditableTableView* table, int row, const QString& text)
{
    CBPersonTableModel* model = personModel(table);
    if (!model || table->editedColumnMetadata().editType.isEmpty())
        return true;
    // The object is looked up now, not when the write runs, because the row number could mean
    // another person by then. The key path is copied for the same reason: the next edit replaces
    // the record on the table.
    CBObject* object = model->objectAtRow(row);
    const QString keyPath = table->editedColumnMetadata().bindingKeyPath;
    if (!object || keyPath.isEmpty())
        return true;
    CBArrayController* controller = model->controller();
    QPointer<CBEditableTableView> owner(table);
    // The write is held through a shared pointer so that it can be found again in the pending
    // list; function objects themselves can't be compared.
    auto write = std::make_shared<std::function<void()>>([this, owner, controller, object, text, keyPath] {
        // The row may have left the table meanwhile (removed, or the edit ended).
        if (!owner || !controller->content().contains(object)) {
            // delayedTextShouldEndEditing normally resets the flag. As it isn't called here, the
            // reset has to happen on this path too, or a refusal would carry over to the next
            // edit.
            m_isValid = true;
            return;
        }
        delayedTextShouldEndEditing(object, text, keyPath);
        // The model is fetched again because the table's columns may have been rebuilt since the
        // edit ended.
        if (CBPersonTableModel* shown = personModel(owner))
            shown->reloadData();
    });
    m_pendingCellWrites.append(write);
    QTimer::singleShot(10, table, [this, write] {
        // Whoever takes the write off the list runs it. If flushCellWriteBacks gets there after 4
        // ms, the timer finds nothing to remove at 10 ms, and the value is written once.
        if (m_pendingCellWrites.removeOne(write))
            (*write)();
    });
    return true;
}

void CBEditItemWithOutletsBase::flushCellWriteBacks()
{
    // The list is emptied before the first write runs, so the timers can't repeat these writes,
    // and one queued meanwhile lands in the fresh list. They run in the order in which the edits
    // ended.
    const auto writes = std::exchange(m_pendingCellWrites, {});
    for (const auto& write : writes)
        (*write)();
}

void CBEditItemWithOutletsBase::delayedTextShouldEndEditing(CBObject* row, const QString& text, const QString& keyPath)
{
    if (m_isValid && row) {
        // The old value is kept because setting a text may leave the key path empty. If "Jon" was
        // typed and the path reads back as nil or empty, the former value is put back. An empty
        // text is a deliberate clearing, so it is stored as null and not undone.
        const QVariant kept = row->valueForKeyPath(keyPath);
        row->willChangeValueForKey(keyPath);
        row->setValueForKeyPath(text.isEmpty() ? QVariant() : QVariant(text), keyPath);
        row->didChangeValueForKey(keyPath);
        const QVariant now = row->valueForKeyPath(keyPath);
        if (!text.isEmpty() && (CBIsNil(now) || now.toString().isEmpty()))
            row->setValueForKeyPath(kept, keyPath);
    }
    // The flag is reset whether or not the value was written, so one refused edit doesn't block
    // the next.
    m_isValid = true;
}

QList<CBObject*> CBEditItemWithOutletsBase::fetchDisplayNamesContaining(const QString& entityName, const QString& text) const
{
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    // Without a document, a context or an entity name there is nothing to fetch, and the result is
    // an empty list.
    if (!context || entityName.isEmpty())
        return {};
    CBFetchRequest request(entityName);
    // An empty text sets no predicate, so all objects of the entity come back. Otherwise the match
    // is case-insensitive and may lie anywhere in the name.
    if (!text.isEmpty())
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName contains[c] %@"), {text}));
    QString error;
    QList<CBObject*> objects;
    for (CBManagedObject* object : context->executeFetchRequest(request, &error))
        objects.append(object);
    // A failed fetch is only logged; the caller gets whatever objects were returned, so completion
    // never interrupts typing.
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Fetching %1 for completion failed: %2").arg(entityName, error));
    std::stable_sort(objects.begin(), objects.end(), [](CBObject* a, CBObject* b) {
        return a->valueForKey(kDisplayName).toString().localeAwareCompare(b->valueForKey(kDisplayName).toString()) < 0;
    });
    return objects;
}

std::optional<QList<CBObject*>> CBEditItemWithOutletsBase::shouldLoadCustomList(CBEditableTableView*, const QString&)
{
    // No value means "fetch by entity name". An empty list is a different answer: it counts as a
    // custom list and leaves the completions empty without a fetch.
    return std::nullopt;
}

QStringList CBEditItemWithOutletsBase::completionsForTable(CBEditableTableView* table, const QString& text)
{
    if (!table)
        return {};
    // The column comes from the record stored when the edit began, so updateMetadataFor must have
    // run for this table.
    const _CBEditPersonTableColumnMetadata record = table->editedColumnMetadata();
    QStringList list;
    if (record.editType == editableComboBox() || record.editType == editableComboBoxWithFilter()) {
        QList<CBObject*> objects;
        if (std::optional<QList<CBObject*>> custom = shouldLoadCustomList(table, record.editEntity)) {
            // A custom list is sorted but not narrowed by the text here. In the cell editor, the
            // completer's own matching does the narrowing.
            objects = *custom;
            std::stable_sort(objects.begin(), objects.end(), [](CBObject* a, CBObject* b) {
                return a->valueForKey(kDisplayName).toString().localeAwareCompare(b->valueForKey(kDisplayName).toString()) < 0;
            });
        } else {
            objects = fetchDisplayNamesContaining(record.editEntity, text);
        }
        for (CBObject* object : objects)
            list.append(object->valueForKey(kDisplayName).toString());
    } else if (record.editType == notEditableComboBox()) {
        CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
        if (delegate && record.editEntity == u"AllRoles")
            list = delegate->AllRoles().value_or(QStringList());
        else
            CBDebugLog(QStringLiteral("No delegate list %1 for completion").arg(record.editEntity));
    } else {
        return {};
    }
    if (!text.isEmpty()) {
        // An exact, case-sensitive match moves to the front: for the text "Lee", the list "Anna
        // Lee", "Lee", "Leeds" becomes "Lee", "Anna Lee", "Leeds". Index 0 is already in place,
        // and -1 means there is no such entry.
        const qsizetype exact = list.indexOf(text);
        if (exact > 0)
            list.move(exact, 0);
    }
    return list;
}

void CBEditItemWithOutletsBase::runDatePanel(CBEditableTableView* table)
{
    CBArrayController* controller = arrayControllerForTable(table);
    // Both the key path and the selection were set by shouldEditTableColumn before the timer
    // fired. If either has gone in the meantime, no calendar opens.
    const QString keyPath = table ? table->editedColumnMetadata().bindingKeyPath : QString();
    const QList<CBObject*> selected = controller ? controller->selectedObjects() : QList<CBObject*>();
    if (selected.isEmpty() || keyPath.isEmpty())
        return;
    CBObject* row = selected.last();
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCalendarPopupController"));
    // A window that couldn't be made and one of another class both end up null here, so one check
    // covers both.
    auto* popup = dynamic_cast<CBCalendarPopupController*>(made.get());
    if (!popup) {
        CBDebugLog(QStringLiteral("No calendar popup: the date stays as it is"));
        return;
    }
    m_currentTableView = table;
    // This is a borrowed pointer: the local unique pointer owns the popup. The member is cleared
    // at the end, before the popup is destroyed on return.
    m_currentPopupController = popup;
    popup->setClearHidden(false);
    popup->loadWindow();
    popup->placeNearMouse(QCursor::pos());
    const QVariant value = row->valueForKeyPath(keyPath);
    // A row without a date opens the calendar on today, and nothing is stored unless the popup is
    // accepted.
    popup->setDate(CBIsNil(value) ? QDate::currentDate() : value.toDate());
    popup->showModal();
    // Events keep running while the popup is modal, so the row may have left the controller.
    // Membership is checked before the row is touched again.
    if (popup->returnCode() == 1 && controller->content().contains(row)) {
        const QDate date = popup->date();
        // A valid date is stored as the start of that day in local time. An invalid one clears the
        // value to null.
        row->setValueForKeyPath(date.isValid() ? QVariant(date.startOfDay()) : QVariant(), keyPath);
        if (CBPersonTableModel* model = personModel(table))
            model->reloadData();
    }
    m_currentPopupController = nullptr;
}

// ---- Row drags ----

QString CBEditItemWithOutletsBase::pasteboardTypeForTableView(const QAbstractItemView* table) const
{
    // Putting the document's URL and the table into the type ties a drag to its source, since
    // acceptDrop looks for the type of its own table. A named editable table uses its object name,
    // and others their tag property, which reads as 0 when unset.
    const QString document = rootDocument() ? rootDocument()->fileURL().toString() : QString();
    if (dynamic_cast<const CBEditableTableView*>(table) && !table->objectName().isEmpty())
        return QStringLiteral("%1-%2-%3").arg(document, kDragDropMoveOperation, table->objectName());
    return QStringLiteral("%1-%2-%3").arg(document, kDragDropMoveOperation).arg(table ? table->property("tag").toInt() : 0);
}

QMimeData* CBEditItemWithOutletsBase::writeRowsWithIndexes(QAbstractItemView* table, const QList<int>& rows) const
{
    QVariantList indexes;
    for (int row : rows)
        indexes.append(row);
    // The caller receives ownership. For a drag started from the model, that is Qt's drag object.
    auto* data = new QMimeData;
    data->setData(pasteboardTypeForTableView(table), CBKeyedArchiver::archivedData(indexes));
    return data;
}

QMimeData* CBEditItemWithOutletsBase::writeRowsWithIndexes(QAbstractItemView* table, const QList<QModelIndex>& cells) const
{
    QList<int> rows;
    // Qt passes one index per selected cell, so a selected row turns up once for each column.
    // Cells in rows 3, 3 and 1 become the row list 1, 3.
    for (const QModelIndex& index : cells)
        if (!rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return writeRowsWithIndexes(table, rows);
}

bool CBEditItemWithOutletsBase::validateDrop(QAbstractItemView*, const QMimeData*, int)
{
    // With this answer the model's canDropMimeData refuses the drop, and dropMimeData stops before
    // it reaches acceptDrop.
    return false;
}

bool CBEditItemWithOutletsBase::acceptDrop(QAbstractItemView* table, const QMimeData* data, int row)
{
    const QString type = pasteboardTypeForTableView(table);
    // Data from another table or document lacks this exact format and is turned down before
    // anything is unpacked.
    if (!data || !data->hasFormat(type))
        return false;
    QList<int> indexes;
    for (const QVariant& index : CBKeyedUnarchiver::unarchivedData(data->data(type)).toList())
        indexes.append(index.toInt());
    // The target row counts positions in the list as it stands before the move, with the row count
    // itself meaning the end.
    reorderItemsInTableView(table, indexes, row);
    return true;
}

void CBEditItemWithOutletsBase::reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row)
{
    QStringList rows;
    for (int index : droppedIndexes)
        rows.append(QString::number(index));
    // Here the request is just logged, and the order of the rows stays as it was.
    CBDebugLog(QStringLiteral("Tableview: %1 droppedIndexes: %2 atRow: %3")
                   .arg(table ? table->objectName() : QString(), rows.join(u','))
                   .arg(row));
}

void CBEditItemWithOutletsBase::selectComboFieldForTable(QAbstractItemView*) {}

void CBEditItemWithOutletsBase::removeEditableItemInTable(QAbstractItemView* table)
{
    // Nothing is removed at this level: a click on the remove button that arrives here leaves the
    // row in place and writes a log line.
    CBDebugLog(QStringLiteral("No removal for the table %1").arg(table ? table->objectName() : QString()));
}
