/*
 * Rebuilds, during a store migration, what a composition used to hold directly: its composer, its
 * key and one CompositionCollectible link per former owner. Both policies let the base class make
 * the composition first and then pass it through migrateUses, which calls makeLinks for each
 * former set of owners. They differ only in the Finder they hand down, which turns a source object
 * into its destination counterpart by mapping name or by UniqueID. A counterpart that is not found
 * is skipped without failing, while a failed look-up or link insertion stops the composition and
 * returns false.
 */
#include "model/CBCompositionPolicies.h"

#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <functional>

namespace {

const QString kCompositions = QStringLiteral("Compositions");

// The composition's former sets of users, in the order they are walked.
constexpr const char* kFormerUserSets[] = {"Albums", "Discs", "Headers", "Tracks", "SubTracks"};

// The destination object for a source object: by the named mapping (current form) or by UniqueID
// in the named entity (earlier form). Nullptr when there is none; false only when the look-up
// itself failed.
using Finder = std::function<bool(const QString& mappingName, const QString& entityName, CBManagedObject* source,
                                  CBManagedObject** found, QString* error)>;

// This look-up cannot fail: an object that the mapping has not produced yet looks the same as one
// that does not exist. That is why the mappings of composers, keys and owners have to run earlier.
Finder byMapping(CBMigrationManager& manager)
{
    // The manager is captured by reference, so the finder must not outlive the call it is made
    // for.
    return [&manager](const QString& mappingName, const QString&, CBManagedObject* source, CBManagedObject** found,
                      QString*) {
        const QList<CBManagedObject*> made = manager.destinationInstancesForEntityMappingNamed(mappingName, {source});
        *found = made.isEmpty() ? nullptr : made.last();
        return true;
    };
}

Finder byUniqueID(CBMigrationManager& manager)
{
    return [&manager](const QString&, const QString& entityName, CBManagedObject* source, CBManagedObject** found,
                      QString* error) {
        *found = nullptr;
        // A source without a number matches nothing (not every unnumbered object).
        const QVariant uniqueID = source->valueForKey(QStringLiteral("UniqueID"));
        // Still a successful look-up: found stays null and the caller goes on without a
        // counterpart.
        if (CBIsNil(uniqueID))
            return true;
        CBFetchRequest request(entityName);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("UniqueID = %@"), {uniqueID}));
        QString message;
        const QList<CBManagedObject*> matches = manager.destinationContext()->executeFetchRequest(request, &message);
        // The message, not an empty result, tells a failed fetch from one without matches.
        if (!message.isEmpty()) {
            if (error)
                *error = message;
            return false;
        }
        *found = matches.isEmpty() ? nullptr : matches.last();
        return true;
    };
}

// Inserts a new link for each owner on every call and does not look for existing ones, so calling
// it twice for the same owners doubles their links.
bool makeLinks(CBManagedObject* composition, const QList<CBManagedObject*>& owners, CBMigrationManager& manager,
               const Finder& find, QString* error)
{
    if (owners.isEmpty())
        return true;
    // The first owner's entity name serves the whole list, so owners of different levels must not
    // be mixed. The same name is used to search the destination, as in "Disc" giving the mapping
    // "DiscToDisc" and the entity "Disc".
    const QString level = owners.first()->entityName();
    for (CBManagedObject* sourceOwner : owners) {
        CBManagedObject* link = manager.destinationContext()->insertNewObject(QStringLiteral("CompositionCollectible"));
        if (!link) {
            if (error)
                *error = QStringLiteral("The destination model has no composition links (CompositionCollectible).");
            return false;
        }
        CBManagedObject* owner = nullptr;
        if (!find(level + QStringLiteral("To") + level, level, sourceOwner, &owner, error))
            return false;
        // Joining the owner's set sets the link's owner relationship of that level.
        if (owner)
            owner->addObject(kCompositions, link);
        link->setValueForKey(CBVariant(composition), QStringLiteral("Composition"));
        // Counted after the link has joined the set, so it is included: an owner that held two
        // links now counts 3 and the new link gets Rank 4. Counting before the join would shift
        // every rank by one.
        const qsizetype count = owner ? owner->objectsForKey(kCompositions).size() : 0;
        link->setValueForKey(int(count + 1), QStringLiteral("Rank"));
    }
    return true;
}

// After the composition itself was made from `source`: its composer, its key and one link per
// former use.
bool migrateUses(CBManagedObject* source, const CBEntityMapping& mapping, CBMigrationManager& manager,
                 const Finder& find, QString* error)
{
    const QList<CBManagedObject*> made = manager.destinationInstancesForEntityMappingNamed(mapping.name, {source});
    // No composition came out of this mapping for the source, so there is nothing to attach and
    // the migration goes on.
    if (made.isEmpty())
        return true;
    CBManagedObject* composition = made.last();
    struct Value
    {
        const char* key;
        const char* mapping;
        const char* entity;
    };
    for (const Value& v : {Value{"Composer", "ComposerToComposer", "ComposerPerson"}, Value{"Key", "KeyToKey", "Key"}}) {
        const QString key = QString::fromLatin1(v.key);
        // An unset relation gives null here and is skipped, leaving the destination value as the
        // base policy made it.
        auto* old = CBCast<CBManagedObject>(source->storedValueForKey(key));
        if (!old)
            continue;
        CBManagedObject* found = nullptr;
        if (!find(QString::fromLatin1(v.mapping), QString::fromLatin1(v.entity), old, &found, error))
            return false;
        if (found)
            composition->setValueForKey(CBVariant(found), key);
    }
    // The order of the sets is the order in which links are inserted, and the first set that fails
    // ends the walk.
    for (const char* set : kFormerUserSets)
        if (!makeLinks(composition, source->objectsForKey(QString::fromLatin1(set)), manager, find, error))
            return false;
    return true;
}

} // namespace

CB_REGISTER_CLASS(CBCompositionToCompositionLookupItemDelegatePolicy, CBLookupItemDelegatePolicy) {}
CB_REGISTER_CLASS(CBCompositionToCompositionPolicy, CBEntityMigrationPolicy) {}

bool CBCompositionToCompositionLookupItemDelegatePolicy::createDestinationInstancesForSourceInstance(
    CBManagedObject* source, const CBEntityMapping& mapping, CBMigrationManager& manager, QString* error)
{
    // The base call must come first, because migrateUses asks the manager for the composition it
    // made; if it fails, the uses are not touched.
    return CBEntityMigrationPolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error)
        && migrateUses(source, mapping, manager, byMapping(manager), error);
}

bool CBCompositionToCompositionLookupItemDelegatePolicy::createNewCompositionCollectible(
    CBManagedObject* composition, const QList<CBManagedObject*>& owners, CBMigrationManager& manager, QString* error)
{
    return makeLinks(composition, owners, manager, byMapping(manager), error);
}

bool CBCompositionToCompositionPolicy::createDestinationInstancesForSourceInstance(CBManagedObject* source,
                                                                                   const CBEntityMapping& mapping,
                                                                                   CBMigrationManager& manager,
                                                                                   QString* error)
{
    if (!CBEntityMigrationPolicy::createDestinationInstancesForSourceInstance(source, mapping, manager, error))
        return false;
    // A missing or non-numeric "modelVersion" reads as 0 and therefore takes the earlier form's
    // path below.
    if (mapping.userInfo.value(QStringLiteral("modelVersion")).toInt() > 3)
        return true;
    return migrateUses(source, mapping, manager, byUniqueID(manager), error);
}

bool CBCompositionToCompositionPolicy::createNewCompositionCollectible(CBManagedObject* composition,
                                                                       const QList<CBManagedObject*>& owners,
                                                                       CBMigrationManager& manager, QString* error)
{
    return makeLinks(composition, owners, manager, byUniqueID(manager), error);
}
