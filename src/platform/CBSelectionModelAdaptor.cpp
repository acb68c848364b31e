#include "platform/CBSelectionModelAdaptor.h"

#include "platform/CBItemModelColumns.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

CBSelectionModelAdaptor::CBSelectionModelAdaptor(QItemSelectionModel* selectionModel, CBControllerItemModel* model,
                                                 QObject* parent)
    : QObject(parent), m_selectionModel(selectionModel), m_itemModel(model ? model->itemModel() : nullptr), m_model(model)
{
    if (!selectionModel || !model)
        return;
    connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { viewSelectionChanged(); });
    QAbstractItemModel* itemModel = model->itemModel();
    // A reset empties the view's selection; moved, removed and inserted rows take the view's
    // selection along, and the controller announces its own change after them.
    connect(itemModel, &QAbstractItemModel::modelReset, this, [this] { applyControllerSelection(); });
    m_token = model->observeControllerSelection([this] { applyControllerSelection(); });
    applyControllerSelection();
}

CBSelectionModelAdaptor::~CBSelectionModelAdaptor()
{
    if (m_itemModel && m_token)
        m_model->removeControllerSelectionObserver(m_token);
}

void CBSelectionModelAdaptor::applyControllerSelection()
{
    // During a change of rows the controller's selection may name rows the view does not have
    // yet; it is applied once the change is through.
    if (m_applying || !m_selectionModel || !m_itemModel || m_model->isFollowingController())
        return;
    m_applying = true;
    const QItemSelection selection = m_model->controllerSelection();
    if (selection != m_selectionModel->selection())
        m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    // Keyboard moves start from the selection.
    if (!selection.isEmpty() && !selection.contains(m_selectionModel->currentIndex()))
        m_selectionModel->setCurrentIndex(selection.last().topLeft(), QItemSelectionModel::NoUpdate);
    m_applying = false;
}

void CBSelectionModelAdaptor::viewSelectionChanged()
{
    if (m_applying || !m_selectionModel || !m_itemModel || m_model->isFollowingController())
        return;
    m_applying = true;
    m_model->setControllerSelection(m_selectionModel->selection());
    m_applying = false;
}
