#include "edit/CBEditItemWithOutlets.h"

void CBEditItemWithOutlets::registerListKeys(CBClass&) {}

void CBEditItemWithOutlets::buildListPage(QWidget*) {}
void CBEditItemWithOutlets::buildLinkPage(QWidget*) {}
void CBEditItemWithOutlets::loadLists() {}
