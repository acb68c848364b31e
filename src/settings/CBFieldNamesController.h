#pragma once

// The field names window ("FieldNames"): one row per field that has a list column, pairing the
// field's label (edited here) with its list column's header, shown for reference. OK writes every
// row's label into the application delegate's field-label table (changed or not); Cancel writes
// nothing. A click on a column header sorts by it, a second click on the same header reverses.
// The labels reach the field-label file when the application quits.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class QPushButton;
class QTableView;

// One row.
class CBFieldName : public CBObject
{
    CB_OBJECT(CBFieldName)

public:
    // The field-label record's tag ("101").
    const QString& fieldID() const { return m_fieldID; }
    void setFieldID(const QString& fieldID) { m_fieldID = fieldID; }
    // The label, edited by the user.
    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& fieldName) { m_fieldName = fieldName; }
    // The field's list-column header.
    const QString& originalFieldName() const { return m_originalFieldName; }
    void setOriginalFieldName(const QString& name) { m_originalFieldName = name; }

private:
    QString m_fieldID;
    QString m_fieldName;
    QString m_originalFieldName;
};

class CBFieldNamesController : public CBWindowController
{
    CB_OBJECT(CBFieldNamesController)

public:
    // The table's column identifiers.
    static const QString kFieldNameColumn;         // "fieldName"
    static const QString kOriginalFieldNameColumn; // "originalFieldName"

    CBFieldNamesController();
    ~CBFieldNamesController() override;

    QString windowNibName() const { return QStringLiteral("FieldNames"); }

    // Empties the rows and fills them from the field-label table, by label ascending.
    void fillFieldNames();
    // Every row's label into the field-label table, in list order.
    void storeFieldNames();
    // OK: stores the labels, then the base's OK.
    void commitWindow() override;

    // ---- The table ----
    int numberOfRowsInTableView() const { return int(m_fieldNames.size()); }
    // The label in the "fieldName" column, the column header in any other.
    QVariant objectValue(const QString& column, int row) const;
    // A row outside the list is ignored; any column but "fieldName" changes only what is shown.
    void setObjectValue(const QVariant& value, const QString& column, int row);
    // Sorts by the column: the same column again reverses, another sorts ascending.
    void didClickTableColumn(const QString& column);
    const QString& lastColumn() const { return m_lastColumn; }
    bool sortDescending() const { return m_sortDescending; }

    const std::vector<std::unique_ptr<CBFieldName>>& fieldNames() const { return m_fieldNames; }
    QTableView* fieldNamesTable() const { return m_fieldNamesTable; }
    QPushButton* OKButton() const { return m_OKButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void windowDidLoad() override;

private:
    class Model;
    void sortRows();
    void reload();

    std::vector<std::unique_ptr<CBFieldName>> m_fieldNames;
    QString m_lastColumn;
    bool m_sortDescending = false;
    std::unique_ptr<Model> m_model;
    QPointer<QTableView> m_fieldNamesTable;
    QPointer<QPushButton> m_OKButton;
    QPointer<QPushButton> m_cancelButton;
};
