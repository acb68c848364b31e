#pragma once

// What to fetch: an entity (with its sub-entities unless told otherwise), an optional predicate,
// sort descriptors and a limit.

#include "store/CBManagedObjectID.h"
#include "store/CBPredicate.h"
#include "store/CBSortDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

class CBFetchRequest
{
public:
    enum class ResultType { ManagedObjects, Count };

    CBFetchRequest() = default;
    explicit CBFetchRequest(QString entityName) : m_entityName(std::move(entityName)) {}
    static CBFetchRequest fetchRequestWithEntityName(const QString& entityName) { return CBFetchRequest(entityName); }

    const QString& entityName() const { return m_entityName; }
    void setEntityName(const QString& name) { m_entityName = name; }
    const CBPredicatePtr& predicate() const { return m_predicate; }
    void setPredicate(CBPredicatePtr predicate) { m_predicate = std::move(predicate); }
    const QList<CBSortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<CBSortDescriptor>& descriptors) { m_sortDescriptors = descriptors; }
    // 0: no limit.
    int fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(int limit) { m_fetchLimit = limit < 0 ? 0 : limit; }
    bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool include) { m_includesSubentities = include; }
    ResultType resultType() const { return m_resultType; }
    void setResultType(ResultType type) { m_resultType = type; }
    // Off (the default): the rows are read with the fetch. On: objects not yet in the context come
    // back as faults and are read when first touched (useful for scans over very many objects).
    // In-memory predicate evaluation reads the rows whatever this says.
    bool returnsObjectsAsFaults() const { return m_returnsObjectsAsFaults; }
    void setReturnsObjectsAsFaults(bool faults) { m_returnsObjectsAsFaults = faults; }
    // Empty (the default): whole rows. Otherwise the names of the attributes and to-one
    // relationships to read: objects not yet in the context come back as faults that answer
    // these from the fetched row; asking one for anything else reads its whole row then. A list of
    // many objects that shows only a few of their values needs no more of each until it is shown.
    const QStringList& propertiesToFetch() const { return m_propertiesToFetch; }
    void setPropertiesToFetch(const QStringList& names) { m_propertiesToFetch = names; }
    // Invalid (the default): from the first object. Otherwise only the objects after this one in
    // key order (stored objects by key, then new ones in the order they were inserted): with the
    // fetch limit, a large entity is read a page at a time, each page starting after the last
    // object of the one before. A page is found through the key, so it costs the same wherever it
    // lies (an offset would read and pass over every row before it). The object must be of the
    // entity's table; the fetch takes no sort descriptors then (both answer an error).
    const CBManagedObjectID& fetchAfterObjectID() const { return m_fetchAfterObjectID; }
    void setFetchAfterObjectID(const CBManagedObjectID& objectID) { m_fetchAfterObjectID = objectID; }

private:
    QString m_entityName;
    CBPredicatePtr m_predicate;
    QList<CBSortDescriptor> m_sortDescriptors;
    int m_fetchLimit = 0;
    bool m_includesSubentities = true;
    ResultType m_resultType = ResultType::ManagedObjects;
    bool m_returnsObjectsAsFaults = false;
    QStringList m_propertiesToFetch;
    CBManagedObjectID m_fetchAfterObjectID;
};
