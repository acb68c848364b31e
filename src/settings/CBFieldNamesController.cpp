/*
 * Lets the user rename fields: rows are copied out of the application delegate's registry, edited
 * in memory and written back on OK. fillFieldNames builds the rows, the nested Model shows them
 * and passes reads and edits to objectValue and setObjectValue, and storeFieldNames hands the
 * labels to the delegate. Rows are addressed by their position in m_fieldNames, so code that
 * refills or reorders that vector must end with reload. commitWindow has to commit an open cell
 * editor before it stores.
 */
#include "settings/CBFieldNamesController.h"

#include "foundation/CBMetadataRegistry.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

// The identifiers double as the keys registered for CBFieldName below: sorting passes them to
// valueForKey. Changing a text here without its addKey line would break the sort.
const QString CBFieldNamesController::kFieldNameColumn = QStringLiteral("fieldName");
const QString CBFieldNamesController::kOriginalFieldNameColumn = QStringLiteral("originalFieldName");

CB_REGISTER_CLASS(CBFieldName, CBObject)
{
    cls.addKey(QStringLiteral("fieldID"), &CBFieldName::fieldID, &CBFieldName::setFieldID);
    cls.addKey(QStringLiteral("fieldName"), &CBFieldName::fieldName, &CBFieldName::setFieldName);
    cls.addKey(QStringLiteral("originalFieldName"), &CBFieldName::originalFieldName, &CBFieldName::setOriginalFieldName);
}

CB_REGISTER_CLASS(CBFieldNamesController, CBWindowController)
{
    using T = CBFieldNamesController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("sortDescending"), &T::sortDescending);
    cls.addOperation(QStringLiteral("fillFieldNames"), &T::fillFieldNames);
    cls.addOperation(QStringLiteral("storeFieldNames"), &T::storeFieldNames);
    cls.addOperation(QStringLiteral("commitWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->commitWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("cancelWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->cancelWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("numberOfRowsInTableView:"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->numberOfRowsInTableView()); });
    // Argument 0 is the table, which is not needed here; argument 1 is the column's identifier.
    cls.addOperation(QStringLiteral("tableView:didClickTableColumn:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->didClickTableColumn(a.value(1).toString());
        return QVariant();
    });
}

// The two columns over the controller's rows; every change goes through the controller.
class CBFieldNamesController::Model : public QAbstractTableModel
{
public:
    explicit Model(CBFieldNamesController* owner) : m_owner(owner) {}

    // Column 0 is the label and any other column the original name. Cells, headers and header
    // clicks share this mapping, so the order of the columns is decided here.
    static QString identifier(int column) { return column == 0 ? kFieldNameColumn : kOriginalFieldNameColumn; }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : m_owner->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    // The edit role returns the same text as the display role, so a cell editor opens with the
    // current label instead of an empty line.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_owner->objectValue(identifier(index.column()), index.row());
    }
    // The edit goes straight into the row object and nothing is sorted again. A renamed row
    // therefore keeps its place until the next header click, and the index stays valid for
    // dataChanged.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        m_owner->setObjectValue(value, identifier(index.column()), index.row());
        Q_EMIT dataChanged(index, index);
        return true;
    }
    // Editing is limited to column 0. The original name is shown for reference and has no editor.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == 0)
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("Field Name") : QStringLiteral("Original Name");
        if (role == Qt::UserRole)
            return identifier(section);
        return {};
    }
    // A full reset, because a sort or a refill moves rows without telling the view which ones. The
    // view drops its selection with it.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    CBFieldNamesController* m_owner;
};

// The model only keeps the pointer here. It must not call back into the controller from its
// constructor, as the controller is still being built.
CBFieldNamesController::CBFieldNamesController()
    : m_model(std::make_unique<Model>(this))
{
}

CBFieldNamesController::~CBFieldNamesController()
{
    // The view lets go of the model before the rows go.
    if (m_fieldNamesTable)
        m_fieldNamesTable->setModel(nullptr);
}

void CBFieldNamesController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("FieldNames"));
    dialog->setWindowTitle(QStringLiteral("Field Names"));
    dialog->resize(520, 560);

    auto* layout = new QVBoxLayout(dialog);
    auto* note = new QLabel(QStringLiteral("Double-click a field name to rename the field everywhere it is shown."), dialog);
    note->setWordWrap(true);
    layout->addWidget(note);

    m_fieldNamesTable = new QTableView(dialog);
    m_fieldNamesTable->setObjectName(QStringLiteral("fieldNamesTable"));
    m_fieldNamesTable->setModel(m_model.get());
    m_fieldNamesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fieldNamesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fieldNamesTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::SelectedClicked);
    m_fieldNamesTable->setAlternatingRowColors(true);
    m_fieldNamesTable->verticalHeader()->hide();
    m_fieldNamesTable->verticalHeader()->setDefaultSectionSize(m_fieldNamesTable->fontMetrics().height() + 8);
    QHeaderView* header = m_fieldNamesTable->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSortIndicatorShown(false);
    // The dialog is the context object, so the connection ends with the dialog and the lambda is
    // not called through a dead window.
    QObject::connect(header, &QHeaderView::sectionClicked, dialog, [this](int section) {
        CBRunGuarded("Field names sort", [&] { didClickTableColumn(Model::identifier(section)); });
    });
    layout->addWidget(m_fieldNamesTable, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a QDialog are auto-default, so without this Cancel would become the default
    // button while it has the focus and Return would press it.
    m_cancelButton->setAutoDefault(false);
    m_OKButton = new QPushButton(QStringLiteral("OK"), dialog);
    m_OKButton->setObjectName(QStringLiteral("OKButton"));
    m_OKButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_OKButton);
    layout->addLayout(buttons);
    QObject::connect(m_OKButton, &QPushButton::clicked, dialog, [this] { CBRunGuarded("OK", [this] { commitWindow(); }); });
    QObject::connect(m_cancelButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Cancel", [this] { cancelWindow(); }); });

    // Comes last so that the table already exists when the rows arrive and reload resets the
    // model.
    fillFieldNames();
}

void CBFieldNamesController::fillFieldNames()
{
    m_fieldNames.clear();
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (delegate) {
        const CBMetadataRegistry& registry = delegate->registry();
        for (const QString& tag : registry.fieldNameMetadata().keys()) {
            const _CBFieldNameMetadata record = registry.fieldNameMetadataForKey(tag);
            // Only a null label is skipped. An empty one still gets its row, so a field whose
            // label was cleared can be named again.
            if (record.fieldName.isNull())
                continue;
            // Labels of fields without a list column are not listed here.
            const QString header = registry.tableColumnMetadataForKey(record.columnKey).columnHeader;
            if (record.columnKey.isEmpty() || header.isNull())
                continue;
            auto row = std::make_unique<CBFieldName>();
            // The record's own tag wins; the registry key stands in when that tag is empty.
            // storeFieldNames later uses this ID to find the record again.
            row->setFieldID(record.tag.isEmpty() ? tag : record.tag);
            row->setFieldName(record.fieldName);
            row->setOriginalFieldName(header);
            m_fieldNames.push_back(std::move(row));
        }
    }
    // With no last column, the first click on either header sorts ascending. That holds for the
    // label column too, although the rows already start in that order.
    m_lastColumn.clear();
    m_sortDescending = false;
    const QString sortColumn = kFieldNameColumn;
    std::stable_sort(m_fieldNames.begin(), m_fieldNames.end(), [&sortColumn](const auto& a, const auto& b) {
        return a->valueForKey(sortColumn).toString().compare(b->valueForKey(sortColumn).toString(), Qt::CaseInsensitive) < 0;
    });
    reload();
}

// Writes fieldID and label and nothing else; the original name is never stored. Without a delegate
// the call does nothing.
void CBFieldNamesController::storeFieldNames()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate)
        return;
    for (const auto& row : m_fieldNames)
        delegate->setFieldNameMetadataForKey(row->fieldID(), row->fieldName());
}

void CBFieldNamesController::commitWindow()
{
    // A label still being typed is part of what OK stores.
    commitEdits();
    storeFieldNames();
    CBWindowController::commitWindow();
}

// A row outside 0 to size - 1 gives an invalid QVariant, which a view shows as an empty cell.
QVariant CBFieldNamesController::objectValue(const QString& column, int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    const CBFieldName& name = *m_fieldNames[size_t(row)];
    return column == kFieldNameColumn ? name.fieldName() : name.originalFieldName();
}

// The null check matters because fillFieldNames takes a null label to mean that there is nothing
// to list, while an empty label keeps its row.
void CBFieldNamesController::setObjectValue(const QVariant& value, const QString& column, int row)
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return;
    CBFieldName& name = *m_fieldNames[size_t(row)];
    // An emptied label is stored empty, not as a missing one.
    const QString text = value.toString().isNull() ? QStringLiteral("") : value.toString();
    if (column == kFieldNameColumn)
        name.setFieldName(text);
    else
        name.setOriginalFieldName(text);
}

// Clicking fieldName, fieldName, originalFieldName in turn gives ascending, descending, ascending.
// m_lastColumn has to be set before sortRows, which takes its column from there.
void CBFieldNamesController::didClickTableColumn(const QString& column)
{
    if (column == m_lastColumn)
        m_sortDescending = !m_sortDescending;
    else
        m_sortDescending = false;
    m_lastColumn = column;
    sortRows();
    if (m_fieldNamesTable) {
        QHeaderView* header = m_fieldNamesTable->horizontalHeader();
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column == kFieldNameColumn ? 0 : 1,
                                 m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    reload();
}

void CBFieldNamesController::sortRows()
{
    const QString column = m_lastColumn;
    const bool descending = m_sortDescending;
    // Descending tests order > 0 instead of negating the ascending test, so equal texts compare as
    // not less both ways, as a sort requires. Being stable, the sort leaves such ties in their
    // previous order: sorting by one column and then the other keeps the first as a secondary
    // order.
    std::stable_sort(m_fieldNames.begin(), m_fieldNames.end(), [&column, descending](const auto& a, const auto& b) {
        const int order = a->valueForKey(column).toString().compare(b->valueForKey(column).toString(), Qt::CaseInsensitive);
        return descending ? order > 0 : order < 0;
    });
}

void CBFieldNamesController::reload()
{
    m_model->reset();
}
