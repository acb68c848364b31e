/*
 * Remembers which stored object an import found or made for a name, so that later items need not
 * search the store again. A Scope makes a cache the active one of its thread, and activeFor hands
 * it out for its own context. Within one item, noteObject and objectFor share object pointers;
 * itemSaved turns the noted ones into lasting object IDs, and itemDropped forgets them. Each item
 * must end with one of these two calls, or its pointers carry over into the next.
 */
#include "foundation/CBImportNameCache.h"

#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

// One per thread, so an import on one thread does not affect lookups on another.
thread_local CBImportNameCache* tActiveImportNameCache = nullptr;

} // namespace

CBImportNameCache::CBImportNameCache(CBManagedObjectContext* context) : m_context(context) {}

CBImportNameCache::~CBImportNameCache()
{
    // Keeps the thread from holding a pointer to a destroyed cache.
    if (tActiveImportNameCache == this)
        tActiveImportNameCache = nullptr;
}

CBImportNameCache* CBImportNameCache::activeFor(const CBManagedObjectContext* context)
{
    CBImportNameCache* cache = tActiveImportNameCache;
    // A cache of another context would answer objects that do not belong to this one.
    return cache && context && cache->m_context == context ? cache : nullptr;
}

// Scopes may nest: each puts back the cache it found, so they must end in the reverse order of
// their start.
CBImportNameCache::Scope::Scope(CBImportNameCache& cache) : m_previous(tActiveImportNameCache)
{
    tActiveImportNameCache = &cache;
}

CBImportNameCache::Scope::~Scope()
{
    tActiveImportNameCache = m_previous;
}

QString CBImportNameCache::keyFor(const QString& entityName, const QStringList& keyPaths, const QVariantList& values)
{
    // Separators no name holds; the value's type counts, so 1 and "1" stay apart.
    QString key = entityName;
    for (qsizetype i = 0; i < keyPaths.size(); ++i) {
        // value(i) gives an invalid variant when there are fewer values than key paths, so a short
        // list is no error.
        const QVariant value = values.value(i);
        key += QChar(0x1e) + keyPaths.at(i) + QChar(0x1f) + QString::number(value.metaType().id()) + QChar(0x1f)
               + value.toString();
    }
    return key;
}

quint64 CBImportNameCache::hashOf(const QString& key)
{
    // The same on every run and platform, unlike qHash's seeded hash.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(key.utf16()), key.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Blake2b_160);
    // The first eight bytes of the digest are enough: should two keys share a hash, objectFor's
    // predicate check turns away the wrong object.
    return qFromLittleEndian<quint64>(digest.constData());
}

CBManagedObject* CBImportNameCache::objectFor(const QString& key, const QString& entityName,
                                              const CBPredicatePtr& predicate)
{
    // Objects of the current item may be unsaved and without a lasting ID, so they are looked up
    // by pointer first, without testing the predicate.
    if (CBManagedObject* earlier = m_itemObjects.value(key)) {
        if (!earlier->isDeleted()) {
            ++m_hits;
            return earlier;
        }
        m_itemObjects.remove(key);
    }
    const quint64 hash = hashOf(key);
    const auto entry = m_entries.constFind(hash);
    if (entry == m_entries.cend())
        return nullptr;
    const CBManagedObjectID id = *entry;
    CBManagedObject* object = m_context->existingObjectWithID(id);
    const CBEntityDescription* entity =
        m_context->managedObjectModel() ? m_context->managedObjectModel()->entityNamed(entityName) : nullptr;
    // Deleted, renamed or turned into another kind since it was cached: asked by name again.
    if (!object || object->isDeleted() || !entity || !object->entity() || !object->entity()->isKindOfEntity(entity)
        || !predicate || !predicate->evaluateWithObject(CBVariant(object))) {
        m_entries.remove(hash);
        return nullptr;
    }
    ++m_hits;
    m_itemObjects.insert(key, object);
    return object;
}

void CBImportNameCache::noteObject(const QString& key, CBManagedObject* object)
{
    // Objects of another context are ignored, since their pointers and IDs are used with
    // m_context.
    if (object && object->managedObjectContext() == m_context) {
        m_pending.insert(hashOf(key), object);
        m_itemObjects.insert(key, object);
    }
}

void CBImportNameCache::itemSaved()
{
    // Must run after the save, when new objects have permanent IDs. Only IDs are kept from here
    // on, so the cache does not rely on object pointers beyond the item.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        CBManagedObject* object = it.value();
        // Deleted before the save, or never written: nothing stored to point at.
        const CBManagedObjectID id = object->objectID();
        if (id.isValid() && !id.isTemporaryID() && m_context->objectRegisteredForID(id) == object
            && !object->isDeleted() && !object->isInserted())
            m_entries.insert(it.key(), id);
    }
    m_pending.clear();
    m_itemObjects.clear();
}

void CBImportNameCache::itemDropped()
{
    // m_entries stays as it is, because its IDs come from items saved earlier.
    m_pending.clear();
    m_itemObjects.clear();
}
