#pragma once

// The editor of the column sets of one list type ("TableColumnEditor"): the sets (add, duplicate,
// remove while more than one is left, rename), the chosen set's fields with their check boxes in
// the order dragging gives them, and the album list's status-indicator switch. OK (or Apply)
// stores every set under the editor's key, replacing what was stored, and the chosen set's UUID
// as the one in use; Cancel stores nothing. A subclass edits the sort-field sets by answering
// their keys.

#include "mainwindow/CBTableColumnSet.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <memory>
#include <vector>

class CBDragTable;
class QCheckBox;
class QMimeData;
class QPushButton;
class QWidget;

class CBTableColumnEditor : public CBWindowController
{
    CB_OBJECT(CBTableColumnEditor)

public:
    CBTableColumnEditor();
    ~CBTableColumnEditor() override;

    QString windowNibName() const { return QStringLiteral("TableColumnEditor"); }
    // The dictionary the sets are kept in: the application delegate's column-set key.
    virtual QString columnSetsPrefKey() const;
    // The kind of the sets edited.
    virtual CBTableColumnSet::Kind setKind() const { return CBTableColumnSet::Kind::ColumnSet; }

    // The list type of the sets (1 albums, 8 tracks); set before the window loads.
    int tableViewType() const { return m_tableViewType; }
    void setTableViewType(int type) { m_tableViewType = type; }
    // The key the chosen set's UUID is stored under; the delegate's current column-set key unless set.
    QString currentSetPreferencePrefix() const;
    void setCurrentSetPreferencePrefix(const QString& key) { m_currentSetPreferencePrefix = key; }

    std::vector<std::unique_ptr<CBTableColumnSet>>& columnSets() { return m_columnSets; }
    // The set of the chosen row; null without one.
    CBTableColumnSet* selectedSet() const;
    void selectSet(int row);

    void addColumnSet();
    void duplicateColumnSet();
    void removeColumnSet();
    bool removeButtonEnabled() const { return m_columnSets.size() > 1; }
    // Stores the sets and the chosen one, then closes the window.
    void applyFieldSelection();

    // ---- Dragging fields ----
    QString pasteboardTypeForTableView(QWidget* table) const;
    QMimeData* writeRowsWithIndexes(QWidget* table, const QList<int>& rows) const;
    bool acceptDrop(QWidget* table, const QMimeData* data, int row);
    // Only for the fields: the last dropped entry moves to stand above `row`.
    void reorderItemsInTableView(QWidget* table, const QList<int>& droppedIndexes, int row);

    CBDragTable* fieldSetsTable() const { return m_fieldSetsTable; }
    CBDragTable* selectedFieldsTable() const { return m_selectedFieldsTable; }
    QCheckBox* collectionStatusIndicator() const { return m_collectionStatusIndicator; }
    QPushButton* removeButton() const { return m_removeButton; }

protected:
    void windowDidLoad() override;
    // Storing is part of committing: it runs before the window ends.
    void commitEdits() override;
    // Run once the widgets exist, before the sets are read: shows the status switch for albums only.
    virtual void awakeFromNib();
    // The key of the chosen set's UUID when none was set: the delegate's current column-set key.
    virtual QString defaultCurrentSetPreferencePrefix() const;
    // Writes every set under columnSetsPrefKey and the chosen set's UUID as the one in use.
    void storeSets();
    // Shows the sets again (after they were reordered), keeping the chosen row.
    void showSets();

private:
    void showFields();
    void announceRemoveButton(const std::function<void()>& change);

    int m_tableViewType = 1;
    QString m_currentSetPreferencePrefix;
    std::vector<std::unique_ptr<CBTableColumnSet>> m_columnSets;
    CBDragTable* m_fieldSetsTable = nullptr;
    CBDragTable* m_selectedFieldsTable = nullptr;
    QCheckBox* m_collectionStatusIndicator = nullptr;
    QPushButton* m_removeButton = nullptr;
};
