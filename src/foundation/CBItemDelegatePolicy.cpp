/*
 * Gives each migrated object its companion objects while relationships are being created. Every
 * override first runs its base class's version and, only if that succeeds, calls attachCompanion.
 * That method takes or inserts the companion, has assignKeysToDelegate copy the source attributes
 * and set the back-link, and then stores the companion on the destination object. The steps are
 * chained with &&, so the first failure ends the work for that object and its message reaches the
 * caller through `error`.
 */
#include "foundation/CBItemDelegatePolicy.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBSetterSelector.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

namespace {

const QString kItemDelegate = QStringLiteral("ItemDelegate");
const QString kDelegate = QStringLiteral("Delegate");

// UniqueID becomes "setUniqueID:", the selector form CBSendSetter takes. It tries that as an
// operation first and then as the property key UniqueID.
QString setterFor(const QString& key)
{
    return QStringLiteral("set") + key + u':';
}

} // namespace

CB_REGISTER_CLASS(CBItemDelegatePolicy, CBEntityMigrationPolicy) {}
CB_REGISTER_CLASS(CBPersonDelegatePolicy, CBItemDelegatePolicy) {}
CB_REGISTER_CLASS(CBLookupItemDelegatePolicy, CBItemDelegatePolicy) {}

bool CBItemDelegatePolicy::createRelationshipsForDestinationInstance(CBManagedObject* destination,
                                                                     const CBEntityMapping& mapping,
                                                                     CBMigrationManager& manager, QString* error)
{
    return CBEntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error)
        && attachCompanion(destination, kItemDelegate, kItemDelegate, mapping, manager, error);
}

bool CBItemDelegatePolicy::assignKeysToDelegate(CBManagedObject* delegate, CBManagedObject* destination,
                                                const CBEntityMapping& mapping, CBMigrationManager& manager,
                                                QString* error)
{
    const QList<CBManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mapping.name, {destination});
    // With two sources there would be no telling whose values belong on the companion, so this
    // raises instead of taking the first.
    if (sources.size() > 1)
        CBRaiseAbstractMethod("-[CBItemDelegatePolicy assignKeysToDelegate:forDestinationInstance:entityMapping:manager:]");
    // value(0) gives null for an empty list, so a destination without a source object copies
    // nothing but still gets its back-link below.
    if (CBManagedObject* source = sources.value(0)) {
        // Values the companion has no accessor for stay where they are (or go).
        for (const CBAttributeDescription* a : source->entity()->attributes()) {
            const QVariant value = source->storedValueForKey(a->name());
            // Nil is skipped, so whatever the companion already holds under that name stays. A
            // false answer from CBSendSetter is no error here, unlike for the back-link.
            if (!CBIsNil(value))
                CBSendSetter(delegate, setterFor(a->name()), value);
        }
    }
    // The key is the entity name of the destination object itself: an object of entity Person
    // needs "setPerson:" on the companion.
    if (!CBSendSetter(delegate, setterFor(destination->entityName()), CBVariant(destination))) {
        if (error)
            *error = QStringLiteral("The entity mapping %1: the companion %2 has no relationship %3 back to its object.")
                         .arg(mapping.name, delegate->entityName(), destination->entityName());
        return false;
    }
    return true;
}

bool CBItemDelegatePolicy::attachCompanion(CBManagedObject* destination, const QString& key,
                                           const QString& companionEntity, const CBEntityMapping& mapping,
                                           CBMigrationManager& manager, QString* error)
{
    const CBRelationshipDescription* link = destination->entity()->relationshipNamed(key);
    // Checked before anything is inserted, so a mapping that does not suit the entity fails
    // without creating an object. The entity name must match exactly.
    if (!link || link->isToMany() || link->destinationEntityName() != companionEntity) {
        if (error)
            *error = QStringLiteral("The entity mapping %1 gives %2 objects a companion %3 under %4, which the entity "
                                    "%2 does not have.")
                         .arg(mapping.name, destination->entityName(), companionEntity, key);
        return false;
    }
    // Inserting the destination object may have made an empty companion already (the item
    // classes do): fill that one rather than leave it behind without an owner.
    auto* companion = CBCast<CBManagedObject>(destination->storedValueForKey(key));
    if (!companion)
        companion = manager.destinationContext()->insertNewObject(companionEntity);
    if (!companion) {
        if (error)
            *error = QStringLiteral("The entity mapping %1: no %2 can be made.").arg(mapping.name, companionEntity);
        return false;
    }
    if (!assignKeysToDelegate(companion, destination, mapping, manager, error))
        return false;
    // Reached only once the companion is filled and linked back. For a companion found under the
    // key, this writes the same object again.
    destination->setStoredValueForKey(CBVariant(companion), key);
    return true;
}

// Both companions are filled from the same source object, and each takes the attributes it has
// setters for.
bool CBPersonDelegatePolicy::createRelationshipsForDestinationInstance(CBManagedObject* destination,
                                                                       const CBEntityMapping& mapping,
                                                                       CBMigrationManager& manager, QString* error)
{
    return CBItemDelegatePolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error)
        && attachCompanion(destination, kDelegate, QStringLiteral("PersonDelegate"), mapping, manager, error);
}

bool CBLookupItemDelegatePolicy::createRelationshipsForDestinationInstance(CBManagedObject* destination,
                                                                           const CBEntityMapping& mapping,
                                                                           CBMigrationManager& manager, QString* error)
{
    return CBItemDelegatePolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error)
        && attachCompanion(destination, kDelegate, QStringLiteral("LookupItemDelegate"), mapping, manager, error);
}

void CBAddRelationshipMigrationMethodIfMissing()
{
    CBDebugLog(QStringLiteral("addRelationshipMigrationMethodIfMissing"));
}
