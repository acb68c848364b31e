#pragma once

// The field-set chooser ("FieldSelection"): one modal window for the list's columns (type 0), its
// sort fields (type 1) and the folder tree's grouping levels (type 2). The user keeps named sets
// per purpose and picks one as current; the fields not in the shown set are on the left, the
// set's own on the right, moved by dragging, Delete or the space bar. Sort fields carry a
// direction, edited in the right table's direction column.
//
// Stored at the application preference level of the root document:
//   types 0 and 1: the sets key holds a dictionary set UUID -> the set's keyed archive
//                  (CBTableColumnSet); the current-set key the UUID of the set in use.
//   type 2:        the sets key holds the keyed archive of a list of CBFolderGroupSet; the
//                  current-set key likewise the UUID.
// Nothing is written before OK; Cancel writes nothing. showModal answers 1 after OK, 0 after
// Cancel.
//
// Callers: initWithType:andPrefPostFix:, setRootDocument:, centerOnMainWindow, showModal, delete.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class CBApplicationDelegate;
class CBFieldListModel;
class CBFieldTableView;
class CBTableColumn;
class CBTableColumnSet;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
struct CBNotification;

// The label a field shows in the chooser: the field-name record's label (after the column's
// prefix); without one, a user field's column header, else the key. Without a delegate the key,
// or nothing for a user field.
QString displayNameForColumnKey(const QString& key, const CBApplicationDelegate* delegate);
// The order of the left-hand list: display names, a user field's by its name ("Album" kept in
// front), compared alphanumerically ("[None]" first). -1, 0 or 1; 0 without a delegate.
int columnsCompare(const QString& key, const QString& other, const CBApplicationDelegate* delegate);

class CBFieldSelection : public CBWindowController
{
    CB_OBJECT(CBFieldSelection)

public:
    enum FieldSetType { Columns = 0, SortFields = 1, FolderGroups = 2 };
    // The drag types between the two tables.
    static const QString availableFieldsDragType; // "availableFieldsDragDrop"
    static const QString selectedFieldsDragType; // "selectedFieldsDragDrop"
    // The columns of the tables by identifier.
    enum TableColumn { GripColumn = 0, FieldColumn = 1, SortOrderColumn = 2 };

    CBFieldSelection();
    ~CBFieldSelection() override;

    static QString windowNibName() { return QStringLiteral("FieldSelection"); }

    // Sets the type, the keys and the list type, and reads the stored sets. `postFix`: a text
    // ("8") or nothing.
    void initWithType(int type, const QVariant& postFix);

    // ---- Actions ----
    // Stores the shown set, writes every set and the shown set's UUID, ends with 1.
    void OKWindow();
    void comboBoxDidChange();
    void addFieldSet();
    // Only while more than one set is left.
    void removeFieldSet();
    void copyFieldSet();
    void editFieldSetName();
    void renamePanelOK();
    void renamePanelCancel();
    void showHelp();

    // ---- Sets ----
    void selectFieldSet(int index);
    // The right-hand list back into the shown set. Each field keeps its own direction and width;
    // a field new to the set starts ascending with no width.
    void storeSelectedSet();
    void showAvailableFields();
    int getStoredSelectedSetIdx() const;
    CBTableColumnSet* selectedFieldSet() const;
    // The shown set's column at that position; null without one.
    CBTableColumn* columnForIdx(int row) const;
    CBTableColumn* selectedColumn() const;
    void sortFieldSets();
    void loadFieldSetsFromGroupSets();
    void saveFieldSetsToGroupSets();
    bool canRemoveFieldSet() const;

    // ---- Moving fields ----
    // Takes the field at `sourceRow` of `source` to `destRow` of `dest` (-1: the end).
    void moveField(CBFieldTableView* source, CBFieldTableView* dest, int sourceRow, int destRow);
    // The selected row of the notifying table to the end of the other list.
    void tableViewDeleteButtonHit(const CBNotification& notification);
    void tableViewSpaceBarHit(const CBNotification& notification);

    // ---- The combo box's data source ----
    int numberOfItemsInComboBox() const;
    QVariant comboBoxObjectValueForItemAtIndex(int index) const;
    // The first set with exactly that name; -1 when none.
    int comboBoxIndexOfItemWithStringValue(const QString& name) const;

    // ---- The rename sheet ----
    void showRenamePanel(const QString& name, const QString& title);
    void didEndEditRenamePanelSheet(int returnCode);
    bool isRenamePanelUp() const { return m_renamePanelUp; }

    // ---- State ----
    int fieldSetType() const { return m_fieldSetType; }
    int tableViewType() const { return m_tableViewType; }
    const QString& fieldSetPrefKey() const { return m_fieldSetPrefKey; }
    const QString& selectedSetPrefKey() const { return m_selectedSetPrefKey; }
    const std::vector<std::unique_ptr<CBTableColumnSet>>& fieldSets() const { return m_fieldSets; }
    const QStringList& availableFieldsArray() const { return m_availableFieldsArray; }
    const QStringList& selectedFieldsArray() const { return m_selectedFieldsArray; }
    int currentSetIdx() const { return m_currentSetIdx; }
    // The title the window has for its type ("Select Column Fields", ...).
    QString baseTitle() const;

    // ---- Outlets ----
    CBFieldTableView* availableFields() const { return m_availableFields; }
    CBFieldTableView* selectedFields() const { return m_selectedFields; }
    QComboBox* setCombo() const { return m_setCombo; }
    QDialog* renamePanel() const { return m_renamePanel; }
    QLineEdit* setName() const { return m_setName; }
    QLabel* selectedFieldsLabel() const { return m_selectedFieldsLabel; }
    QLabel* savedPresetsLabel() const { return m_savedPresetsLabel; }
    QPushButton* helpButton() const { return m_helpButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    // The right table's direction column, shown for sort fields only.
    int sortOrderColumn() const { return SortOrderColumn; }

    // The models and the drop handling of the tables (also what a drag and drop go through).
    CBFieldListModel* modelOf(const CBFieldTableView* table) const;
    QStringList& listOf(const CBFieldTableView* table);
    // Carries out a drop of `data` on `dest` above `row` (-1: the end); false when refused.
    bool acceptDrop(CBFieldTableView* dest, const QMimeData* data, int row);
    // Sets the direction of the field at `row` of the right-hand table.
    void setDirection(int row, bool ascending);
    // The direction cell being edited; -1 when none.
    int editRow() const { return m_editRow; }
    void setEditRow(int row) { m_editRow = row; }

protected:
    void windowDidLoad() override;

private:
    void reloadCombo();
    void reloadTables();
    void updateTitle();
    void updateRemoveButton();
    CBTableColumnSet* setAt(int index) const;

    int m_fieldSetType = Columns;
    int m_tableViewType = 1;
    QString m_fieldSetPrefKey;
    QString m_selectedSetPrefKey;
    std::vector<std::unique_ptr<CBTableColumnSet>> m_fieldSets;
    QStringList m_availableFieldsArray;
    QStringList m_selectedFieldsArray;
    int m_currentSetIdx = -1;
    int m_editColumn = -1;
    int m_editRow = -1;
    bool m_renamePanelUp = false;

    QPointer<CBFieldTableView> m_availableFields;
    QPointer<CBFieldTableView> m_selectedFields;
    CBFieldListModel* m_availableModel = nullptr;
    CBFieldListModel* m_selectedModel = nullptr;
    QPointer<QComboBox> m_setCombo;
    QPointer<QDialog> m_renamePanel;
    QPointer<QLineEdit> m_setName;
    QPointer<QLabel> m_selectedFieldsLabel;
    QPointer<QLabel> m_savedPresetsLabel;
    QPointer<QPushButton> m_helpButton;
    QPointer<QPushButton> m_removeButton;
};
