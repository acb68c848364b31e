#pragma once

// Migration that needs more than new tables and columns: a mapping model lists entity mappings in
// order; each copies the objects of one source entity into the new store through an entity
// migration policy (a class registered by name). The default policy copies the attributes of the
// same names and, in the second phase, the relationships of the same names through the
// associations made in the first. The whole migration writes a new file that replaces the old
// store only once it is complete.

#include "platform/CBObject.h"
#include "store/CBManagedObjectModel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class CBManagedObject;
class CBManagedObjectContext;
class CBMigrationManager;

struct CBEntityMapping
{
    QString name; // "AlbumToAlbum"
    QString sourceEntityName;
    QString destinationEntityName;
    QString entityMigrationPolicyClassName; // empty: CBEntityMigrationPolicy
    QVariantMap userInfo;
};

class CBMappingModel
{
public:
    CBMappingModel(CBManagedObjectModelPtr source, CBManagedObjectModelPtr destination);

    const CBManagedObjectModelPtr& sourceModel() const { return m_source; }
    const CBManagedObjectModelPtr& destinationModel() const { return m_destination; }
    void addEntityMapping(const CBEntityMapping& mapping) { m_mappings.append(mapping); }
    const QList<CBEntityMapping>& entityMappings() const { return m_mappings; }
    const CBEntityMapping* entityMappingNamed(const QString& name) const;
    // "<Name>To<Name>" for every destination entity that the source model also has, in the
    // destination model's order; mappings added afterwards replace those of the same name.
    static std::shared_ptr<CBMappingModel> inferredMappingModel(CBManagedObjectModelPtr source,
                                                                CBManagedObjectModelPtr destination);

private:
    CBManagedObjectModelPtr m_source;
    CBManagedObjectModelPtr m_destination;
    QList<CBEntityMapping> m_mappings;
};

class CBEntityMigrationPolicy : public CBObject
{
    CB_OBJECT(CBEntityMigrationPolicy)
public:
    virtual bool beginEntityMapping(const CBEntityMapping& mapping, CBMigrationManager& manager, QString* error);
    // First phase, once per source object: the default inserts an object of the destination
    // entity, copies the attributes of the same names and associates the two.
    virtual bool createDestinationInstancesForSourceInstance(CBManagedObject* source, const CBEntityMapping& mapping,
                                                             CBMigrationManager& manager, QString* error);
    // Second phase, once per destination object made for the mapping: the default sets the
    // relationships of the same names to the destination objects of the source's partners
    // (destinationInstancesForSourceRelationshipNamed; one stored by its inverse is set by the
    // owner's side).
    virtual bool createRelationshipsForDestinationInstance(CBManagedObject* destination, const CBEntityMapping& mapping,
                                                           CBMigrationManager& manager, QString* error);
    virtual bool endEntityMapping(const CBEntityMapping& mapping, CBMigrationManager& manager, QString* error);
};

class CBMigrationManager
{
public:
    CBMigrationManager(CBManagedObjectModelPtr source, CBManagedObjectModelPtr destination, const CBMappingModel& mapping);
    ~CBMigrationManager();
    CBMigrationManager(const CBMigrationManager&) = delete;
    CBMigrationManager& operator=(const CBMigrationManager&) = delete;

    const CBManagedObjectModelPtr& sourceModel() const { return m_source; }
    const CBManagedObjectModelPtr& destinationModel() const { return m_destination; }
    const CBMappingModel& mappingModel() const { return m_mapping; }
    CBManagedObjectContext* sourceContext() const { return m_sourceContext.get(); }
    CBManagedObjectContext* destinationContext() const { return m_destinationContext.get(); }
    const CBEntityMapping* currentEntityMapping() const { return m_current; }

    void associateSourceInstance(CBManagedObject* source, CBManagedObject* destination, const CBEntityMapping& mapping);
    QList<CBManagedObject*> destinationInstancesForEntityMappingNamed(const QString& mappingName,
                                                                      const QList<CBManagedObject*>& sources) const;
    QList<CBManagedObject*> sourceInstancesForEntityMappingNamed(const QString& mappingName,
                                                                 const QList<CBManagedObject*>& destinations) const;
    // The destination objects for the partners of the current mapping's source objects along the
    // relationship `name` (`sources`: one object or a list, as the relationship's value is). Our
    // mappings have no property mappings: the destination relationship is the one of the same
    // name, and an entity mapping counts when its source and destination entities are kinds of
    // the two relationships' targets. At most one destination object per source object, in the
    // sources' order; a source object no mapping made anything of is left out, and so is every
    // one when the destination entity has no such relationship. Raises "InvalidArgument" outside
    // a migration, for an empty name or one the source entity does not have, and when one source
    // object has more than one destination object.
    QList<CBManagedObject*> destinationInstancesForSourceRelationshipNamed(const QString& name, const QVariant& sources);

    // Reads the store at sourcePath (never writing it) and writes the migrated store to
    // destinationPath. Policies that throw stop the migration with their message.
    bool migrateStore(const QString& sourcePath, const QString& destinationPath, QString* error);

private:
    CBManagedObjectModelPtr m_source;
    CBManagedObjectModelPtr m_destination;
    const CBMappingModel& m_mapping;
    std::unique_ptr<CBManagedObjectContext> m_sourceContext;
    std::unique_ptr<CBManagedObjectContext> m_destinationContext;
    const CBEntityMapping* m_current = nullptr;
    struct Association
    {
        QString mapping;
        CBManagedObject* object;
    };
    QHash<CBManagedObject*, QList<Association>> m_forward;
    QHash<CBManagedObject*, QList<Association>> m_backward;
    QHash<QString, QList<CBManagedObject*>> m_destinationsByMapping;
    // Candidate mapping names per pair of source and destination relationships.
    QHash<QPair<const void*, const void*>, QStringList> m_candidates;
};
