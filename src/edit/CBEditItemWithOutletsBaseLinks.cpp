#include "edit/CBEditItemWithOutletsBase.h"

void CBEditItemWithOutletsBase::registerLinkPanelKeys(CBClass&) {}
