/*
 * Moves the objects of a store into a second store with a different model, one entity mapping at a
 * time. migrateStore opens both stores and gives each mapping a policy, then works in two phases.
 * The first makes destination objects and records which source each came from; the second uses
 * those records to turn source relationships into destination ones. The default policy copies
 * whatever has the same name in both models, and a policy class named in a mapping can replace any
 * of its steps. The pairs, the two contexts and the mapping in progress live in the manager, and
 * policies reach them through it.
 */
#include "store/CBEntityMigrationPolicy.h"

#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBStoreSQLite.h"

CB_REGISTER_CLASS(CBEntityMigrationPolicy, CBObject)
{
}

CBMappingModel::CBMappingModel(CBManagedObjectModelPtr source, CBManagedObjectModelPtr destination)
    : m_source(std::move(source)), m_destination(std::move(destination))
{
}

// The first mapping with the name wins, and null means there is none. The answer points into the
// model's own mappings, so it must not be kept across a change to them.
const CBEntityMapping* CBMappingModel::entityMappingNamed(const QString& name) const
{
    for (const CBEntityMapping& m : m_mappings)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Pairs entities purely by name: an entity Item found in both models gives the mapping ItemToItem.
// An entity that only one model has gets no mapping, so its objects are not carried over or its
// table starts empty. Abstract destination entities are passed over. No policy class is named,
// which makes migrateStore use the default policy.
std::shared_ptr<CBMappingModel> CBMappingModel::inferredMappingModel(CBManagedObjectModelPtr source,
                                                                     CBManagedObjectModelPtr destination)
{
    auto mapping = std::make_shared<CBMappingModel>(source, destination);
    for (const auto& e : destination->entities())
        if (source->entityNamed(e->name()) && !e->isAbstract())
            mapping->addEntityMapping({e->name() + QStringLiteral("To") + e->name(), e->name(), e->name(), {}, {}});
    return mapping;
}

// ---------------------------------------------------------------------------------------------

bool CBEntityMigrationPolicy::beginEntityMapping(const CBEntityMapping&, CBMigrationManager&, QString*)
{
    // The default has nothing to prepare. An override that answers false stops the whole
    // migration, not just its own mapping.
    return true;
}

bool CBEntityMigrationPolicy::endEntityMapping(const CBEntityMapping&, CBMigrationManager&, QString*)
{
    return true;
}

// Makes one destination object per source object and copies the attributes whose names both
// entities share. Relationships wait for the second phase, because the partner objects may belong
// to a mapping that has not run yet.
bool CBEntityMigrationPolicy::createDestinationInstancesForSourceInstance(CBManagedObject* source,
                                                                          const CBEntityMapping& mapping,
                                                                          CBMigrationManager& manager, QString* error)
{
    CBManagedObject* destination = manager.destinationContext()->insertNewObject(mapping.destinationEntityName);
    if (!destination) {
        if (error)
            *error = QStringLiteral("The entity mapping %1 names the unknown destination entity %2.")
                         .arg(mapping.name, mapping.destinationEntityName);
        return false;
    }
    for (const CBAttributeDescription* a : destination->entity()->attributes()) {
        // An attribute new in the destination model has no source to read, so it keeps the value
        // the inserted object came with. Names alone are compared; a changed attribute type is not
        // looked at here.
        if (!source->entity()->attributeNamed(a->name()))
            continue;
        QVariant value = source->storedValueForKey(a->name());
        // A nil is not copied, so it does not overwrite a value the destination object already has
        // from its insertion.
        if (!CBIsNil(value))
            destination->setPrimitiveValueForKey(value, a->name());
    }
    // Without this record the second phase would never visit the new object, and relationships
    // pointing to the source object would find no counterpart. An override that makes its own
    // objects has to call it too.
    manager.associateSourceInstance(source, destination, mapping);
    return true;
}

// Finds the source object recorded for this destination and rebuilds its relationships among the
// migrated objects. If several sources were recorded under this mapping, only the first one's
// relationships are followed.
bool CBEntityMigrationPolicy::createRelationshipsForDestinationInstance(CBManagedObject* destination,
                                                                        const CBEntityMapping& mapping,
                                                                        CBMigrationManager& manager, QString*)
{
    const QList<CBManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mapping.name, {destination});
    if (sources.isEmpty())
        return true;
    CBManagedObject* source = sources.first();
    for (const CBRelationshipDescription* r : destination->entity()->relationships()) {
        // Set from the owner's side, which holds the key (and asks nothing of the store).
        if (r->isStoredByInverse())
            continue;
        const CBRelationshipDescription* old = source->entity()->relationshipNamed(r->name());
        // A relationship that is new, or that changed between to-one and to-many, is left unset
        // without an error. Carrying it over takes a policy of its own.
        if (!old || old->isToMany() != r->isToMany())
            continue;
        // These are still objects of the source context; they must be exchanged for their
        // destination counterparts before anything is set on the destination.
        const QVariant partners = source->storedValueForKey(r->name());
        if (CBIsNil(partners) || (r->isToMany() && partners.toList().isEmpty()))
            continue;
        const QList<CBManagedObject*> mapped = manager.destinationInstancesForSourceRelationshipNamed(r->name(), partners);
        if (r->isToMany())
            destination->addObjects(r->name(), mapped);
        else if (!mapped.isEmpty())
            destination->setStoredValueForKey(CBVariant(mapped.first()), r->name());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

CBMigrationManager::CBMigrationManager(CBManagedObjectModelPtr source, CBManagedObjectModelPtr destination,
                                       const CBMappingModel& mapping)
    : m_source(std::move(source)), m_destination(std::move(destination)), m_mapping(mapping)
{
}

CBMigrationManager::~CBMigrationManager() = default;

void CBMigrationManager::associateSourceInstance(CBManagedObject* source, CBManagedObject* destination,
                                                 const CBEntityMapping& mapping)
{
    if (!source || !destination)
        return;
    // Each pair is kept in both directions and tagged with its mapping, since one source may yield
    // objects under several mappings. The third table lists the destinations in the order they
    // were made, which is the order the second phase visits them; an object associated twice under
    // a mapping is listed twice.
    m_forward[source].append({mapping.name, destination});
    m_backward[destination].append({mapping.name, source});
    m_destinationsByMapping[mapping.name].append(destination);
}

// The answer follows the order of the sources and, for each, the order of association. Sources
// without a match add nothing and duplicates stay, so positions in the two lists need not
// correspond.
QList<CBManagedObject*> CBMigrationManager::destinationInstancesForEntityMappingNamed(const QString& mappingName,
                                                                                     const QList<CBManagedObject*>& sources) const
{
    QList<CBManagedObject*> out;
    for (CBManagedObject* s : sources)
        for (const Association& a : m_forward.value(s))
            if (a.mapping == mappingName)
                out.append(a.object);
    return out;
}

QList<CBManagedObject*> CBMigrationManager::sourceInstancesForEntityMappingNamed(const QString& mappingName,
                                                                                const QList<CBManagedObject*>& destinations) const
{
    QList<CBManagedObject*> out;
    for (CBManagedObject* d : destinations)
        for (const Association& a : m_backward.value(d))
            if (a.mapping == mappingName)
                out.append(a.object);
    return out;
}

// Exchanges the partners of a source relationship for the objects made from them. The name is
// looked up in the entities of the mapping in progress: missing from the source model it raises,
// missing from the destination model it answers an empty list. Inside migrateStore a raise becomes
// the error message.
QList<CBManagedObject*> CBMigrationManager::destinationInstancesForSourceRelationshipNamed(const QString& name,
                                                                                           const QVariant& sources)
{
    const QString invalid = QStringLiteral("InvalidArgument");
    if (!m_current)
        CBRaise(invalid, QStringLiteral("destinationInstancesForSourceRelationshipNamed:sourceInstances: runs only "
                                        "while an entity mapping migrates."));
    const CBEntityDescription* sourceEntity = m_source->entityNamed(m_current->sourceEntityName);
    const CBEntityDescription* destinationEntity = m_destination->entityNamed(m_current->destinationEntityName);
    if (name.isEmpty())
        CBRaise(invalid, QStringLiteral("Property mapping in %1 missing required source relationship name argument "
                                        "to destinationInstancesForSourceRelationshipNamed:sourceInstances:")
                             .arg(m_current->name));
    const CBRelationshipDescription* from = sourceEntity ? sourceEntity->relationshipNamed(name) : nullptr;
    if (!from)
        CBRaise(invalid, QStringLiteral("Can't find relationship for name (%1) for entity (%2) in source model.")
                             .arg(name, m_current->sourceEntityName));
    const CBRelationshipDescription* to = destinationEntity ? destinationEntity->relationshipNamed(name) : nullptr;
    if (!to)
        return {};

    // The mappings that could have made a partner depend only on the two relationship
    // descriptions, so they are worked out once per pair rather than for each object.
    const auto pair = qMakePair(static_cast<const void*>(from), static_cast<const void*>(to));
    auto cached = m_candidates.constFind(pair);
    if (cached == m_candidates.constEnd()) {
        QStringList names;
        for (const CBEntityMapping& m : m_mapping.entityMappings()) {
            const CBEntityDescription* s = m_source->entityNamed(m.sourceEntityName);
            const CBEntityDescription* d = m_destination->entityNamed(m.destinationEntityName);
            // Sub-entities count as well: if a relationship points to a parent entity with two
            // mapped sub-entities, both of their mappings are candidates, because a partner may be
            // of either kind.
            if (s && d && s->isKindOfEntity(from->destinationEntity()) && d->isKindOfEntity(to->destinationEntity()))
                names.append(m.name);
        }
        cached = m_candidates.insert(pair, names);
    }

    QList<CBManagedObject*> list;
    // A to-one value is a single object and a to-many value a list; both become one list here. A
    // nil value ends up as an empty list.
    if (CBManagedObject* one = CBCast<CBManagedObject>(sources))
        list.append(one);
    else
        for (const QVariant& v : sources.toList())
            if (CBManagedObject* o = CBCast<CBManagedObject>(v))
                list.append(o);

    QList<CBManagedObject*> out;
    for (CBManagedObject* s : std::as_const(list)) {
        CBManagedObject* found = nullptr;
        for (const QString& mappingName : *cached) {
            const QList<CBManagedObject*> made = destinationInstancesForEntityMappingNamed(mappingName, {s});
            if (made.isEmpty())
                continue;
            // A partner must have one clear counterpart. Two objects from one mapping, or one each
            // from two candidate mappings, raise instead of letting the order of mappings decide.
            if (made.size() > 1 || found)
                CBRaise(invalid, QStringLiteral("More than one destination instance found for source instance of type "
                                                "(%1) for relationship mapping (%2).")
                                     .arg(s->entityName(), name));
            found = made.first();
        }
        // A partner with no counterpart is dropped silently, so the answer can be shorter than the
        // input.
        if (found)
            out.append(found);
    }
    return out;
}

// Runs the whole migration and answers whether the destination store is complete. The source is
// opened read-only and with migration off, so it has to fit the source model as it is.
bool CBMigrationManager::migrateStore(const QString& sourcePath, const QString& destinationPath, QString* error)
{
    auto sourceCoordinator = std::make_shared<CBPersistentStoreCoordinator>(m_source);
    CBPersistentStoreCoordinator::Options readOnly;
    readOnly.readOnly = true;
    readOnly.migrate = false;
    if (!sourceCoordinator->addPersistentStore(sourcePath, readOnly, error))
        return false;
    auto destinationCoordinator = std::make_shared<CBPersistentStoreCoordinator>(m_destination);
    if (!destinationCoordinator->addPersistentStore(destinationPath, error))
        return false;
    // Both contexts stay until the second phase is over, because the association tables hold plain
    // pointers to objects of both.
    m_sourceContext = std::make_unique<CBManagedObjectContext>(sourceCoordinator);
    m_destinationContext = std::make_unique<CBManagedObjectContext>(destinationCoordinator);

    bool ok = true;
    try {
        struct Step
        {
            const CBEntityMapping* mapping;
            std::unique_ptr<CBEntityMigrationPolicy> policy;
        };
        // All policies are made before any mapping begins, so an unknown policy class stops the
        // run before a single object is created.
        std::vector<Step> steps;
        for (const CBEntityMapping& mapping : m_mapping.entityMappings()) {
            std::unique_ptr<CBObject> made(mapping.entityMigrationPolicyClassName.isEmpty()
                                               ? nullptr
                                               : CBClass::instantiate(mapping.entityMigrationPolicyClassName));
            // Ownership passes to policy only when the cast succeeds, and release then keeps the
            // object from being deleted twice. An object of another class stays with made, which
            // deletes it, and counts as unknown.
            std::unique_ptr<CBEntityMigrationPolicy> policy(dynamic_cast<CBEntityMigrationPolicy*>(made.get()));
            if (policy)
                made.release();
            else if (!mapping.entityMigrationPolicyClassName.isEmpty()) {
                if (error)
                    *error = QStringLiteral("The migration policy %1 is unknown.").arg(mapping.entityMigrationPolicyClassName);
                ok = false;
                break;
            } else
                policy = std::make_unique<CBEntityMigrationPolicy>();
            steps.push_back({&mapping, std::move(policy)});
        }
        // A step that answers false stops the migration; one that gave no reason gets one, so the
        // caller never reports a failure without saying where.
        auto check = [&](bool answered, const Step& step, const char* what) {
            if (!answered && error && error->isEmpty())
                *error = QStringLiteral("The migration policy %1 failed in %2 of the entity mapping %3.")
                             .arg(step.policy->className(), QString::fromLatin1(what), step.mapping->name);
            return answered;
        };
        // First phase, mapping by mapping.
        for (size_t i = 0; ok && i < steps.size(); ++i) {
            const CBEntityMapping& mapping = *steps[i].mapping;
            // Policies may ask for relationship partners only while this is set, and the lookup
            // uses its entity names.
            m_current = &mapping;
            ok = check(steps[i].policy->beginEntityMapping(mapping, *this, error), steps[i], "beginEntityMapping");
            if (!ok)
                break;
            CBFetchRequest request(mapping.sourceEntityName);
            // Objects of a sub-entity belong to that entity's own mapping. Fetched here as well,
            // they would be migrated twice.
            request.setIncludesSubentities(false);
            QString message;
            // An empty list may just mean there are no objects, so failure is told by the message
            // instead.
            QList<CBManagedObject*> sources = m_sourceContext->executeFetchRequest(request, &message);
            if (!message.isEmpty()) {
                if (error)
                    *error = message;
                ok = false;
                break;
            }
            for (CBManagedObject* s : std::as_const(sources))
                if (!(ok = check(steps[i].policy->createDestinationInstancesForSourceInstance(s, mapping, *this, error),
                                 steps[i], "createDestinationInstancesForSourceInstance")))
                    break;
        }
        // Second phase.
        for (size_t i = 0; ok && i < steps.size(); ++i) {
            const CBEntityMapping& mapping = *steps[i].mapping;
            m_current = &mapping;
            // Works on a copy of the list, so a policy may associate further objects meanwhile;
            // those added for this mapping are not visited.
            const QList<CBManagedObject*> destinations = m_destinationsByMapping.value(mapping.name);
            for (CBManagedObject* d : destinations)
                if (!(ok = check(steps[i].policy->createRelationshipsForDestinationInstance(d, mapping, *this, error),
                                 steps[i], "createRelationshipsForDestinationInstance")))
                    break;
            if (ok)
                ok = check(steps[i].policy->endEntityMapping(mapping, *this, error), steps[i], "endEntityMapping");
        }
        m_current = nullptr;
        // The one save comes after both phases, so a failed step leaves the new objects unsaved
        // here.
        if (ok)
            ok = m_destinationContext->save(error);
    } catch (const CBException& e) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(e.name(), e.reason());
        ok = false;
    }
    // The tables go first because they point to objects of the contexts, then the contexts, then
    // the coordinators they were built on. This happens after success and failure alike, and the
    // stores are let go before the destination file is opened again below.
    m_forward.clear();
    m_backward.clear();
    m_destinationsByMapping.clear();
    m_candidates.clear();
    m_sourceContext.reset();
    m_destinationContext.reset();
    destinationCoordinator.reset();
    sourceCoordinator.reset();
    if (ok) {
        // Fold the new store's log into its file, so that the file alone is the store.
        CBSQLiteConnection db;
        QString message;
        if (!db.open(destinationPath, false, false, &message)
            || !db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), &message)) {
            if (error)
                *error = message;
            // The migrated objects are already saved at this point, yet the run counts as failed,
            // since part of the store may still be in the log beside the file.
            return false;
        }
    }
    return ok;
}
