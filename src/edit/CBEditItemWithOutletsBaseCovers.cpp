#include "edit/CBEditItemWithOutletsBase.h"

void CBEditItemWithOutletsBase::registerCoverKeys(CBClass&) {}

void CBEditItemWithOutletsBase::buildCoverWells(QWidget*) {}
