#include "model/CBCompositionKey.h"

CB_STORED_DEFINE(CBCompositionKey)
// "used" resolves through the pick-list base's registration, which calls the override.
CB_REGISTER_CLASS(CBCompositionKey, CBLookupItemMusic) {}

int CBCompositionKey::used() const
{
    return int(objectsForKey(QStringLiteral("Compositions")).size());
}
