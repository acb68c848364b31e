#include "edit/CBEditItemWithOutlets.h"

void CBEditItemWithOutlets::registerPersonKeys(CBClass&) {}

void CBEditItemWithOutlets::buildPersonPage(QWidget*) {}
void CBEditItemWithOutlets::loadPersonTables() {}
