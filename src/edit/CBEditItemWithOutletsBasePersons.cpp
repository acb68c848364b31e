#include "edit/CBEditItemWithOutletsBase.h"

void CBEditItemWithOutletsBase::registerPersonTableKeys(CBClass&) {}
