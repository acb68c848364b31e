#pragma once

// Keeps a view's selection model and a controller's selection in step, both ways, without echo:
// a change applied to one side is not sent back from it. While the item model passes a change of
// the controller's objects on to its views, the view's selection follows the rows and is not sent
// to the controller (which has already placed its own); the controller's selection is applied to
// the view afterwards and after a reset.

#include <QObject>
#include <QPointer>

class CBControllerItemModel;
class QItemSelectionModel;

class CBSelectionModelAdaptor : public QObject
{
public:
    // The selection model must be one over the item model of `model`.
    CBSelectionModelAdaptor(QItemSelectionModel* selectionModel, CBControllerItemModel* model, QObject* parent = nullptr);
    ~CBSelectionModelAdaptor() override;

    // Applies the controller's selection to the view now.
    void applyControllerSelection();

private:
    void viewSelectionChanged();

    QPointer<QItemSelectionModel> m_selectionModel;
    QPointer<QObject> m_itemModel;
    CBControllerItemModel* m_model;
    int m_token = 0;
    bool m_applying = false;
};
