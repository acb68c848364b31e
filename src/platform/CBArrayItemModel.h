#pragma once

// A table model over an array controller: one row per arranged object, one column per key path.
// data() reads only the rows a view asks for. A controller that prepares its content on first use
// is asked only for its count until a row is read. The controller must outlive the model.
//
// Changes of the arranged objects reach views as row removals or insertions when they are only
// that, else as a layout change that keeps the views' persistent indexes on their objects, else
// (the number of rows changed as well) as a reset.

#include "platform/CBItemModelColumns.h"

#include <QAbstractTableModel>

class CBArrayController;
class CBObject;

class CBArrayItemModel : public QAbstractTableModel, public CBControllerItemModel
{
public:
    CBArrayItemModel(CBArrayController* controller, const QList<CBItemModelColumn>& columns, QObject* parent = nullptr);
    ~CBArrayItemModel() override;

    CBArrayController* controller() const { return m_controller; }
    const QList<CBItemModelColumn>& columns() const { return m_columns.columns(); }
    void setColumns(const QList<CBItemModelColumn>& columns);
    // nullptr outside the rows.
    CBObject* objectAtRow(int row) const;
    // Values changed that the model cannot hear (the columns' keys are not observed): the views
    // read the rows they show again.
    void reloadData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QAbstractItemModel* itemModel() override { return this; }
    QItemSelection controllerSelection() override;
    void setControllerSelection(const QItemSelection& selection) override;
    int observeControllerSelection(std::function<void()> changed) override;
    void removeControllerSelectionObserver(int token) override;
    bool isFollowingController() const override { return m_following; }

private:
    void takeRows() const;
    void arrangedObjectsChanged();

    CBArrayController* m_controller;
    CBItemModelColumns m_columns;
    // The rows as the views know them: a shared copy of the arranged objects.
    mutable QList<CBObject*> m_rows;
    // False until the rows were first read from a controller that prepares on first use.
    mutable bool m_hasRows = false;
    mutable bool m_taking = false;
    mutable qsizetype m_count = -1;
    int m_token = 0;
    bool m_following = false;
};
