#include "model/CBCompositionKey.h"

#include "foundation/CBMergeAdder.h"

// "used" resolves through the pick-list base's registration, which calls the override.
CB_REGISTER_CLASS(CBCompositionKey, CBLookupItemMusic)
{
    CBAddMergeAdder(cls, QStringLiteral("addComposition:"), QStringLiteral("Compositions"));
    // The albums whose search texts name the key: those its compositions stand on.
    cls.addKey(QStringLiteral("Albums"), [](const CBObject* o) {
        QList<CBManagedObject*> links;
        for (CBManagedObject* composition : static_cast<const CBCompositionKey*>(o)->objectsForKey(QStringLiteral("Compositions")))
            links += composition->objectsForKey(QStringLiteral("CompositionCollectible"));
        return QVariant(CBVariantList(CBCollectiblesOfItems(links)));
    });
}

int CBCompositionKey::used() const
{
    return int(objectsForKey(QStringLiteral("Compositions")).size());
}
