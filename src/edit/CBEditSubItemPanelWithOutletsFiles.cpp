#include "edit/CBEditSubItemPanelWithOutlets.h"

void CBEditSubItemPanelWithOutlets::registerFileKeys(CBClass&)
{
}

void CBEditSubItemPanelWithOutlets::buildFilesPage(QWidget*)
{
}

void CBEditSubItemPanelWithOutlets::prepareFileFields()
{
}
