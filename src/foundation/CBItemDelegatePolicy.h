#pragma once

// Migration policies for stores written before an item's number and names moved onto companion
// objects: each destination object gets its companions, filled from the attributes of its source
// object that the companion has (UniqueID onto the ItemDelegate, the names onto the Delegate) and
// linked back through the companion's relationship named after the object's entity. Mapping
// models name these classes; they keep no state.

#include "store/CBEntityMigrationPolicy.h"

class CBItemDelegatePolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBItemDelegatePolicy)
public:
    // The inherited second phase, then the ItemDelegate. A failure of either stops the migration.
    bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                   CBMigrationManager& manager, QString* error) override;
    // Sets on `delegate` every attribute value the destination's one source object has (not nil)
    // and the companion answers, then the companion's back-link "set<Entity>:". More than one
    // source object raises "AbstractMethod"; a companion without that back-link answers false.
    bool assignKeysToDelegate(CBManagedObject* delegate, CBManagedObject* destination, const CBEntityMapping& mapping,
                              CBMigrationManager& manager, QString* error);

protected:
    // Gives `destination` its companion of entity `companionEntity` under `key`, filled by
    // assignKeysToDelegate. False with a message when the destination entity has no such
    // companion relationship.
    bool attachCompanion(CBManagedObject* destination, const QString& key, const QString& companionEntity,
                         const CBEntityMapping& mapping, CBMigrationManager& manager, QString* error);
};

// Persons: the ItemDelegate, then the PersonDelegate under `Delegate`.
class CBPersonDelegatePolicy : public CBItemDelegatePolicy
{
    CB_OBJECT(CBPersonDelegatePolicy)
public:
    bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                   CBMigrationManager& manager, QString* error) override;
};

// Pick-list values: the ItemDelegate, then the LookupItemDelegate under `Delegate`.
class CBLookupItemDelegatePolicy : public CBItemDelegatePolicy
{
    CB_OBJECT(CBLookupItemDelegatePolicy)
public:
    bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                   CBMigrationManager& manager, QString* error) override;
};

// Called once at start-up, before any store opens. Our migration manager has the relationship
// look-up of its own (CBMigrationManager::destinationInstancesForSourceRelationshipNamed), so
// there is nothing to install; only the debug line remains.
void CBAddRelationshipMigrationMethodIfMissing();
