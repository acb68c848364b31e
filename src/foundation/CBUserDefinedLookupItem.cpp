#include "foundation/CBUserDefinedLookupItem.h"

CB_STORED_DEFINE(CBUserDefinedLookupItem)
CB_REGISTER_CLASS(CBUserDefinedLookupItem, CBPerson)
{
    cls.addOperation(QStringLiteral("addItemsObject:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBUserDefinedLookupItem*>(o)->addItemsObject(CBCast<CBItem>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeItemsObject:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBUserDefinedLookupItem*>(o)->removeItemsObject(CBCast<CBItem>(a.value(0)));
        return QVariant();
    });
}

void CBUserDefinedLookupItem::addItemsObject(CBItem*) {}

void CBUserDefinedLookupItem::removeItemsObject(CBItem*) {}
