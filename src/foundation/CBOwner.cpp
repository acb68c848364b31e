#include "foundation/CBOwner.h"

CB_STORED_DEFINE(CBOwner)
CB_REGISTER_CLASS(CBOwner, CBPerson)
{
    cls.addKey(QStringLiteral("used"), &CBOwner::used);
}

int CBOwner::used() const
{
    return int(objectsForKey(QStringLiteral("Collectibles")).size());
}
