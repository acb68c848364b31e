#pragma once

// The values an import's loader found or made by name (persons, pick-list values), kept for the
// length of one import as the identities of their stored objects: the next item's context reads
// such a value by its key instead of asking the store for the name again.
//
// An entry is made only from what a save wrote or found: what the loader noted for an item stays
// pending until the importer says how that item's save went, and a failed save leaves nothing. A
// hit is checked before it is used (the object is still stored, of the entity, and still answers
// the name it was found by), so a value renamed or deleted meanwhile elsewhere is looked up by
// name again; within one item, what was found, made or checked once is answered at once. Outside an import (no cache active for the context) the loader asks the store.
//
// Used on one thread: the importer's, with the importer's one context.

#include "store/CBManagedObjectID.h"
#include "store/CBPredicate.h"

#include <QHash>
#include <QString>
#include <QVariantList>

class CBManagedObject;
class CBManagedObjectContext;

class CBImportNameCache
{
public:
    explicit CBImportNameCache(CBManagedObjectContext* context);
    ~CBImportNameCache();
    CBImportNameCache(const CBImportNameCache&) = delete;
    CBImportNameCache& operator=(const CBImportNameCache&) = delete;

    // The cache active on this thread for `context`, or nullptr.
    static CBImportNameCache* activeFor(const CBManagedObjectContext* context);

    // Makes the cache the active one on this thread while it lives.
    class Scope
    {
    public:
        explicit Scope(CBImportNameCache& cache);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CBImportNameCache* m_previous;
    };

    // What an entity's object is looked up by: the key paths and their values, in order. Only a
    // 64-bit hash of it is kept (an import names tens of thousands of values): two lookups that
    // share a hash find the other's object, which fails the check of a hit and is looked up again.
    static QString keyFor(const QString& entityName, const QStringList& keyPaths, const QVariantList& values);

    // The stored object cached under `key`, when it is still of the entity and matches the
    // predicate; a stale entry is dropped and nullptr answered (look it up by name then).
    CBManagedObject* objectFor(const QString& key, const QString& entityName, const CBPredicatePtr& predicate);
    // What the loader found or made under `key` for the item being loaded: kept once its save
    // succeeded.
    void noteObject(const QString& key, CBManagedObject* object);

    // The item's save wrote its objects: what was noted for it becomes entries.
    void itemSaved();
    // The item was not saved (refused, or its save failed): what was noted for it is forgotten.
    void itemDropped();

    qsizetype count() const { return m_entries.size(); }
    qsizetype hits() const { return m_hits; }

private:
    CBManagedObjectContext* const m_context;
    static quint64 hashOf(const QString& key);

    QHash<quint64, CBManagedObjectID> m_entries;
    QHash<quint64, CBManagedObject*> m_pending;
    // What the item being loaded found, made or had confirmed, by the whole key: asked again
    // within the item (an artist on every track), it is answered without a check or a read.
    QHash<QString, CBManagedObject*> m_itemObjects;
    qsizetype m_hits = 0;
};
