#include "edit/CBEditItemWithOutlets.h"

void CBEditItemWithOutlets::registerCDKeys(CBClass&)
{
}
