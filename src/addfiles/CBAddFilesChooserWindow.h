#pragma once

// The chooser of an album already in the collection, to link scanned files to: a title filter, the
// albums with their artist, length and number of tracks, and "Select Album". A child window of the
// add and link files window; the list is the controller's filteredCollectibles.

#include <QDialog>

class CBAddFilesController;
class CBCollectible;
class QLineEdit;
class QPushButton;
class QTableView;
class CBAddFilesChooserModel;

class CBAddFilesChooserWindow : public QDialog
{
public:
    CBAddFilesChooserWindow(CBAddFilesController* controller, QWidget* parent);
    ~CBAddFilesChooserWindow() override;

    // After the controller changed its list.
    void reload();
    // The album of the selected row; null when none.
    CBCollectible* selectedCollectible() const;
    // Selects the row of `row` (none for -1).
    void selectRow(int row);

    QLineEdit* searchTitleField() const { return m_searchTitleField; }
    QTableView* linkItemsTable() const { return m_linkItemsTable; }
    QPushButton* selectButton() const { return m_selectButton; }

private:
    void updateSelectButton();

    CBAddFilesController* m_controller;
    QLineEdit* m_searchTitleField;
    QTableView* m_linkItemsTable;
    QPushButton* m_selectButton;
    CBAddFilesChooserModel* m_model;
};
