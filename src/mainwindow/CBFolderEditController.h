#pragma once

// The editor of the folder group sets of the tree shown ("FolderEdit"): the stored sets on the
// left (their names editable), the groupings offered and the chosen set's levels beside them. A
// level is added from the groupings, removed, and moved by dragging it within the levels. OK stores
// every set, saves the collection and makes the chosen set current; closing without OK keeps
// nothing. However the window ends, the main window rebuilds its menu of sets.

#include "mainwindow/CBFolderGroupSet.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <memory>
#include <vector>

class CBDragTable;
class QMimeData;
class QPushButton;
class QWidget;

class CBFolderEditController : public CBWindowController
{
    CB_OBJECT(CBFolderEditController)

public:
    // Reads the sets of the tree shown (none when nothing is stored).
    CBFolderEditController();
    ~CBFolderEditController() override;

    QString windowNibName() const { return QStringLiteral("FolderEdit"); }
    std::vector<std::unique_ptr<CBFolderGroupSet>>& groupSets() { return m_groupSets; }
    // The rows chosen in the list of sets, in order; the chosen set is the current one among them,
    // else the last.
    QList<int> chosenRows() const;
    CBFolderGroupSet* chosenSet() const;
    void chooseSets(const QList<int>& rows);

    // Stores the sets, saves the collection, makes the chosen set current and ends the window.
    void okButtonClicked();
    // A copy of each chosen set right after it, from the last to the first.
    void duplicateButtonClicked();
    // Adds the grouping to the chosen set's levels / removes the level at `row`.
    void addLevel(const QString& folderKey);
    void removeLevel(int row);

    // ---- Dragging levels ----
    // "<collection file address>-drag&move-<table tag>": drops stay within one table of one
    // collection. The first table asked becomes the drag's source, the next its destination.
    QString pasteboardTypeForTableView(QWidget* table);
    // The rows as the drag's data (the keyed archive of their indexes).
    QMimeData* writeRowsWithIndexes(QWidget* table, const QList<int>& rows);
    // Reads the dragged indexes (a drop onto a row lands above it) and reorders; true.
    bool acceptDrop(QWidget* table, const QMimeData* data, int row);
    // Moves the last dropped level of the chosen set to stand above `row`.
    void reorderItemsInTableView(QWidget* table, const QList<int>& droppedIndexes, int row);
    QWidget* sourceTableView() const { return m_sourceTableView; }
    QWidget* destTableView() const { return m_destTableView; }

    // The window's lists: the sets, the groupings offered, the chosen set's levels.
    CBDragTable* savedTable() const { return m_savedTable; }
    CBDragTable* availableTable() const { return m_availableTable; }
    CBDragTable* selectedTable() const { return m_selectedTable; }

protected:
    void windowDidLoad() override;
    bool prepareItemForEndEdit() override;
    void windowWillClose() override;

private:
    void tableViewSelectionDidChange();
    void showChosenSet();
    void showSets();
    void windowEnded();

    std::vector<std::unique_ptr<CBFolderGroupSet>> m_groupSets;
    CBDragTable* m_savedTable = nullptr;
    CBDragTable* m_availableTable = nullptr;
    CBDragTable* m_selectedTable = nullptr;
    QPushButton* m_duplicateButton = nullptr;
    QWidget* m_sourceTableView = nullptr;
    QWidget* m_destTableView = nullptr;
    bool m_ended = false;
};
