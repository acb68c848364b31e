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
