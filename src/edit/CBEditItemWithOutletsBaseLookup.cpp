#include "edit/CBEditItemWithOutletsBase.h"

void CBEditItemWithOutletsBase::registerLookupKeys(CBClass&) {}
