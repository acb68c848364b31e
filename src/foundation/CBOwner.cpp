#include "foundation/CBOwner.h"

#include "foundation/CBMergeAdder.h"

CB_REGISTER_CLASS(CBOwner, CBPerson)
{
    cls.addKey(QStringLiteral("used"), &CBOwner::used);
    // The pick-list manager's merge and search-text upkeep name an owner's collectibles "Albums".
    CBAddMergeAdder(cls, QStringLiteral("addAlbums:"), QStringLiteral("Collectibles"));
    cls.addKey(QStringLiteral("Albums"), [](const CBObject* o) {
        return QVariant(CBVariantList(static_cast<const CBOwner*>(o)->objectsForKey(QStringLiteral("Collectibles"))));
    });
}

int CBOwner::used() const
{
    return int(objectsForKey(QStringLiteral("Collectibles")).size());
}
