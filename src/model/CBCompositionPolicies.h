#pragma once

// Migration policies for compositions from stores in which a composition held its users directly
// (to-many `Albums`, `Discs`, `Headers`, `Tracks`, `SubTracks`): each former use becomes a
// composition link on the destination owner. The mapping model must migrate composers, keys and
// the five levels before compositions. Links of one owner are ranked in the order they are made,
// the owner's first link 2 (the count of its links, this one included, plus one), a link without
// an owner 1.

#include "foundation/CBItemDelegatePolicy.h"

// The current form: composer, key and owners are the destination objects of the mappings
// "ComposerToComposer", "KeyToKey" and "AlbumToAlbum" … "SubTrackToSubTrack"; the second phase
// gives the composition its ItemDelegate and LookupItemDelegate.
class CBCompositionToCompositionLookupItemDelegatePolicy : public CBLookupItemDelegatePolicy
{
    CB_OBJECT(CBCompositionToCompositionLookupItemDelegatePolicy)
public:
    bool createDestinationInstancesForSourceInstance(CBManagedObject* source, const CBEntityMapping& mapping,
                                                     CBMigrationManager& manager, QString* error) override;
    // One link per source owner (all of one level) to the destination composition.
    bool createNewCompositionCollectible(CBManagedObject* composition, const QList<CBManagedObject*>& owners,
                                         CBMigrationManager& manager, QString* error);
};

// The earlier form, for a mapping whose user info "modelVersion" is 3 or less: composer, key and
// owners are the destination objects of their entity with the source's UniqueID. With a higher
// "modelVersion" the composition is copied as any object is.
class CBCompositionToCompositionPolicy : public CBEntityMigrationPolicy
{
    CB_OBJECT(CBCompositionToCompositionPolicy)
public:
    bool createDestinationInstancesForSourceInstance(CBManagedObject* source, const CBEntityMapping& mapping,
                                                     CBMigrationManager& manager, QString* error) override;
    bool createNewCompositionCollectible(CBManagedObject* composition, const QList<CBManagedObject*>& owners,
                                         CBMigrationManager& manager, QString* error);
};
