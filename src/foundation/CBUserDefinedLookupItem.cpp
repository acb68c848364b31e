#include "foundation/CBUserDefinedLookupItem.h"

CB_REGISTER_CLASS(CBUserDefinedLookupItem, CBPerson)
{
    cls.addOperation(QStringLiteral("addItemsObject:"), &CBUserDefinedLookupItem::addItemsObject);
    cls.addOperation(QStringLiteral("removeItemsObject:"), &CBUserDefinedLookupItem::removeItemsObject);
    // An item dropped out of an entry's folder leaves it under the collectibles' name.
    cls.addOperation(QStringLiteral("removeCollectiblesObject:"), &CBUserDefinedLookupItem::removeItemsObject);
}

void CBUserDefinedLookupItem::addItemsObject(CBItem*) {}

void CBUserDefinedLookupItem::removeItemsObject(CBItem*) {}
