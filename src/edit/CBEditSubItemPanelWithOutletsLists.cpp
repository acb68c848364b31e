#include "edit/CBEditSubItemPanelWithOutlets.h"

void CBEditSubItemPanelWithOutlets::registerListKeys(CBClass&)
{
}

void CBEditSubItemPanelWithOutlets::buildPersonPage(QWidget*)
{
}

void CBEditSubItemPanelWithOutlets::buildListPage(QWidget*)
{
}

void CBEditSubItemPanelWithOutlets::beginLists()
{
}

void CBEditSubItemPanelWithOutlets::stopObservingMusicians()
{
}

void CBEditSubItemPanelWithOutlets::storeListClears()
{
}

void CBEditSubItemPanelWithOutlets::commitListRows()
{
}

void CBEditSubItemPanelWithOutlets::endLists()
{
}
