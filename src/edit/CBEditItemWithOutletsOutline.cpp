#include "edit/CBEditItemWithOutlets.h"

void CBEditItemWithOutlets::registerOutlineKeys(CBClass&) {}

void CBEditItemWithOutlets::buildOutlinePage(QWidget*) {}
void CBEditItemWithOutlets::loadOutline() {}
void CBEditItemWithOutlets::endOutline() {}
void CBEditItemWithOutlets::updateEditScreen() {}
