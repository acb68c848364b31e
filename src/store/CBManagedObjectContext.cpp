/*
 * Holds a context's object graph in memory over an SQLite store: it registers one object per row,
 * reads rows lazily and keeps unsaved changes apart from stored values. A read passes from value()
 * through fire() and readRow() to fillFromStatement(). A write passes from setValue() through the
 * relationship methods, which keep both sides in step, down to setSlot(), addToSet() and
 * removeFromSet(). Those call recordChange() before they touch a slot, so rollback, refresh and
 * committedValue() can find the old value. Changed objects gather in pending sets that
 * processPendingChanges() turns into one notification.
 */
#include "store/CBManagedObjectContext.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUndoManager.h"
#include "platform/CBValueTransformer.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContextPrivate.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QThread>
#include <QTimer>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

CB_REGISTER_CLASS(CBManagedObjectContext, CBObject)
{
}

namespace {

// Shared by all contexts of the process. insertNewObject negates the number, so the first new
// object gets key -1 and the next -2; a negative key therefore tells an unsaved object from a
// stored row. It is atomic so that contexts on different threads cannot draw the same number.
std::atomic<qint64> g_nextTemporaryKey{1};

// The relationship test comes first because the cast is valid for relationships alone.
bool isToMany(const CBPropertyDescription* p)
{
    return p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany();
}

// Stands in m_committed for the stored members of a to-many relationship that was changed before
// it was read. loadedSet replaces it with the real list, and committedValue reads the store when
// it meets it.
QVariant storeListMarker()
{
    return QVariant::fromValue(CBStoreListMarker{});
}

QVariantList listOf(const std::vector<CBManagedObject*>& objects)
{
    QVariantList out;
    out.reserve(qsizetype(objects.size()));
    for (CBManagedObject* o : objects)
        out.append(CBVariant(o));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Small containers

bool CBToManySet::contains(CBManagedObject* object) const
{
    // The index exists once a set has grown past 16 members; without it a linear scan answers.
    if (index)
        return index->contains(object);
    return std::find(items.begin(), items.end(), object) != items.end();
}

// Has to run after items is written directly, since the index would otherwise still describe the
// old members. 16 members or fewer drop the index, 17 or more build it anew.
void CBToManySet::rebuildIndex()
{
    if (items.size() > 16) {
        index = std::make_unique<QSet<CBManagedObject*>>();
        index->reserve(qsizetype(items.size()));
        for (CBManagedObject* o : items)
            index->insert(o);
    } else {
        index.reset();
    }
}

// Does not look for duplicates: callers check contains() first or know the member is new. The 17th
// member builds the index from the whole list, which already holds that member.
void CBToManySet::append(CBManagedObject* object)
{
    items.push_back(object);
    if (index)
        index->insert(object);
    else if (items.size() > 16)
        rebuildIndex();
}

// Returns the place the member had, or -1 if it was not there. removeFromSet hands that place to
// its undo action, so an undone removal puts the member back where it was. The index stays even if
// the set shrinks below 17 members.
qsizetype CBToManySet::remove(CBManagedObject* object)
{
    if (index && !index->contains(object))
        return -1;
    auto it = std::find(items.begin(), items.end(), object);
    if (it == items.end())
        return -1;
    qsizetype position = it - items.begin();
    items.erase(it);
    if (index)
        index->remove(object);
    return position;
}

void CBToManySet::insertAt(qsizetype position, CBManagedObject* object)
{
    // A position of -1, or one past the end because the set has shrunk meanwhile, means append.
    if (position < 0 || position > qsizetype(items.size()))
        position = qsizetype(items.size());
    items.insert(items.begin() + position, object);
    if (index)
        index->insert(object);
    else if (items.size() > 16)
        rebuildIndex();
}

// Keeps insertion order in m_items and the place of each object in m_position, so lookup and
// removal need no scan. A second insert of the same object returns false and leaves its place
// alone.
bool CBObjectOrderedSet::insert(CBManagedObject* object)
{
    if (m_position.contains(object))
        return false;
    m_position.insert(object, m_items.size());
    m_items.push_back(object);
    return true;
}

bool CBObjectOrderedSet::remove(CBManagedObject* object)
{
    auto it = m_position.find(object);
    if (it == m_position.end())
        return false;
    // The entry becomes a hole instead of being erased, because erasing would shift every later
    // object and make its stored position wrong.
    m_items[*it] = nullptr;
    m_position.erase(it);
    // Closes the holes once there are more than 64 and they outnumber the live entries. With 200
    // entries the 100th removal still leaves holes; the 101st compacts the list to 99 objects and
    // numbers them again.
    if (++m_holes > 64 && m_holes > m_items.size() / 2) {
        std::erase(m_items, nullptr);
        for (size_t i = 0; i < m_items.size(); ++i)
            m_position[m_items[i]] = i;
        m_holes = 0;
    }
    return true;
}

void CBObjectOrderedSet::clear()
{
    m_items.clear();
    m_position.clear();
    m_holes = 0;
}

QList<CBManagedObject*> CBObjectOrderedSet::toList() const
{
    // Written in place: an add lists the context's inserted objects (every album, disc and track
    // added since the last save) before it loads, and appending one by one was most of that.
    QList<CBManagedObject*> out(size());
    // The copy writes through a raw pointer into a list already sized, so size() has to equal the
    // number of entries that are not holes.
    CBManagedObject** to = out.data();
    if (m_holes == 0)
        std::copy(m_items.begin(), m_items.end(), to);
    else
        std::copy_if(m_items.begin(), m_items.end(), to, [](CBManagedObject* o) { return o != nullptr; });
    return out;
}

bool CBChangedObjects::insert(CBManagedObject* object)
{
    // m_all decides whether the object is new here; the per-entity buckets follow it and must be
    // changed together with it.
    if (!m_all.insert(object))
        return false;
    const auto index = size_t(object->entity()->entityIndex());
    if (index >= m_byEntity.size())
        m_byEntity.resize(index + 1);
    Bucket& bucket = m_byEntity[index];
    bucket.all.insert(object);
    // The stored bucket takes objects that have a permanent key at the moment of insertion. An
    // object that gets its permanent key later does not move into it by itself.
    if (CBContextPrivate::keyOf(object) > 0)
        bucket.stored.insert(object);
    return true;
}

bool CBChangedObjects::remove(CBManagedObject* object)
{
    if (!m_all.remove(object))
        return false;
    // No range check is needed: the object was in m_all, so insert() has already grown m_byEntity
    // to cover its entity.
    Bucket& bucket = m_byEntity[size_t(object->entity()->entityIndex())];
    bucket.all.remove(object);
    bucket.stored.remove(object);
    return true;
}

void CBChangedObjects::clear()
{
    m_all.clear();
    m_byEntity.clear();
}

// Gives null if no bucket was ever made up to this entity's index. Buckets belong to the exact
// entity, not to its root, so a caller interested in sub-entities has to ask for each. The pointer
// does not outlive a later insert that grows the list, or a clear().
const CBChangedObjects::Bucket* CBChangedObjects::bucketOf(const CBEntityDescription* entity) const
{
    const auto index = size_t(entity->entityIndex());
    return index < m_byEntity.size() ? &m_byEntity[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Connection and identity

bool CBContextPrivate::ensureConnection(QString* error)
{
    // Called before each use of the store, it opens the connection on first need and replaces it
    // when the coordinator has moved to another store state. On failure it returns false and fills
    // error if one was given.
    if (!coordinator) {
        if (error)
            *error = QStringLiteral("The context has no store coordinator.");
        return false;
    }
    std::shared_ptr<const CBStoreState> current = coordinator->storeState();
    if (!current) {
        if (error)
            *error = QStringLiteral("No store is open.");
        return false;
    }
    // The states are compared by pointer: a different state object means the store was opened
    // anew, even if it is the same file.
    if (current != state || !connection) {
        QString message;
        // The new connection is opened before the old one is given up, so a failed open leaves the
        // former connection and state as they were.
        auto fresh = coordinator->openConnection(*current, &message);
        if (!fresh) {
            if (error)
                *error = message;
            return false;
        }
        // Both steps work on the old connection and must come before it is replaced: first the
        // commit of the kept transaction, then the sync that carries that commit to the disk.
        commitKeptSaves();
        syncDeferredSaves();
        connection = std::move(fresh);
        state = current;
        applyBusyTimeout();
        // The synchronous setting belongs to a connection, not to the file, so a fresh connection
        // needs it again.
        if (defersDiskSync && !state->readOnly)
            connection->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return true;
}

// Brings the commits made under synchronous=NORMAL to the disk and returns the connection to FULL.
// With nothing to sync (not deferring, no open connection, read-only store) it reports success. A
// failed sync goes to error, or to the system log if the caller passed none.
bool CBContextPrivate::syncDeferredSaves(QString* error)
{
    if (!defersDiskSync || !connection || !connection->isOpen() || (state && state->readOnly))
        return true;
    // What the deferred commits wrote to the log reaches the disk with one sync of the log file;
    // a checkpoint would sync it too, but may wait for readers or be cut short by them.
    sqlite3_file* log = nullptr;
    int rc = SQLITE_OK;
    // SQLite hands out its own file object for the log. If there is none, or it is not open
    // (pMethods is null), rc stays SQLITE_OK and the call counts as a success.
    if (sqlite3_file_control(connection->handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log
        && log->pMethods)
        rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    connection->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    if (rc == SQLITE_OK)
        return true;
    // The saves are in the log but may not survive a power cut: whoever counts on them is told.
    const QString message = QStringLiteral("The saved changes could not be written to the disk: %1")
                                .arg(QString::fromUtf8(sqlite3_errstr(rc)));
    if (error)
        *error = message;
    else
        CBSystemLog(message);
    return false;
}

bool CBManagedObjectContext::setDefersDiskSync(bool defers, QString* error)
{
    if (defers == d->defersDiskSync)
        return true;
    // The sync has to run while defersDiskSync is still true, because syncDeferredSaves returns at
    // once when it is false. The flag is cleared even if the sync fails; the return value is what
    // tells the caller.
    if (!defers) {
        const bool synced = d->syncDeferredSaves(error);
        d->defersDiskSync = false;
        return synced;
    }
    d->defersDiskSync = true;
    if (d->connection && d->connection->isOpen() && d->state && !d->state->readOnly)
        d->connection->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

bool CBManagedObjectContext::defersDiskSync() const
{
    return d->defersDiskSync;
}

void CBManagedObjectContext::setKeepsWriteTransaction(bool keeps)
{
    // Saves already kept in the open transaction are committed before the mode goes off, since no
    // later save would be expected to find them there.
    if (!keeps && d->keepsWriteTransaction)
        d->commitKeptSaves();
    d->keepsWriteTransaction = keeps;
}

bool CBManagedObjectContext::keepsWriteTransaction() const
{
    return d->keepsWriteTransaction;
}

bool CBManagedObjectContext::lastFailureWasOnTheDisk() const
{
    return d->lastFailureOnTheDisk;
}

int CBManagedObjectContext::uncommittedSaves() const
{
    return d->keptSaves;
}

bool CBManagedObjectContext::commitSaves(QString* error)
{
    return d->commitKeptSaves(error);
}

bool CBManagedObjectContext::othersWaitToWrite() const
{
    return d->connection && d->connection->othersWaitToWrite();
}

// Tries to checkpoint the store's log and let it start over when it holds more than the given
// number of frames. Short means no attempt was made, HeldOff that others were in the way, Failed
// another SQLite error.
CBManagedObjectContext::LogRestart CBManagedObjectContext::restartStoreLogIfLonger(int frames)
{
    CBSQLiteConnection* db = d->connection.get();
    // Inside a kept transaction the log cannot restart: after the commit.
    if (!db || !db->isOpen() || !d->state || d->state->readOnly || db->inTransaction())
        return LogRestart::Short;
    const int logged = db->logFrames();
    // A log back within the limit also ends an earlier hold-off, so the next time it grows too
    // long the attempt is made without delay.
    if (logged <= frames) {
        d->logRestartHeldOffUntil = 0;
        return LogRestart::Short;
    }
    // With frames at 1000 and a log of 1500 when a reader held the attempt up, the limit becomes
    // 2500: calls return Short up to 2500 frames and the next attempt comes at 2501.
    if (logged <= d->logRestartHeldOffUntil)
        return LogRestart::Short;
    // A background checkpoint of this store holds SQLite's checkpoint lock while it runs (our
    // last save may have asked for one): a second checkpointer would be refused at once.
    CBPersistentStoreCoordinator::waitForCheckpoints(db->path());
    d->applyBusyTimeout();
    int inLog = 0;
    int copied = 0;
    // The RESTART mode copies the whole log into the database and also waits until no reader uses
    // the log, so the next writer can begin at its start. Plain checkpoint modes would not give
    // that last guarantee.
    const int result = sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_RESTART, &inLog, &copied);
    if (result == SQLITE_OK) {
        db->setLogFrames(0);
        d->logRestartHeldOffUntil = 0;
        return LogRestart::Restarted;
    }
    // The low byte is the primary result code. An extended code such as SQLITE_BUSY_SNAPSHOT, 517,
    // gives 5, which is SQLITE_BUSY, and so counts as being held off rather than failed.
    const int primary = result & 0xff;
    if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
        return LogRestart::Failed;
    // Refused at once (inLog -1: another checkpoint was running, or this connection was still
    // reading): the next call tries again. Held off past the busy timeout by a reader or a writer:
    // not before the log has grown by another `frames`, so such a reader cannot stall every save.
    if (inLog >= 0)
        d->logRestartHeldOffUntil = logged + frames;
    return LogRestart::HeldOff;
}

// Identity maps are kept per root entity, because an entity and its sub-entities share one range
// of keys. A row found through a parent and through its sub-entity must give the same object.
QHash<CBRowKey, CBManagedObject*>& CBContextPrivate::mapFor(const CBEntityDescription* entity)
{
    size_t index = size_t(entity->rootEntity()->entityIndex());
    // Grows to the model's full entity count in one step, so later calls for the same model do not
    // resize the list and move maps that a caller still refers to.
    if (registered.size() <= index)
        registered.resize(entity->managedObjectModel()->entities().size());
    return registered[index];
}

// Finds an object already in memory and never reads the store or makes a fault. Temporary keys are
// looked up by a scan over all inserted objects, so that path costs time in proportion to their
// number.
CBManagedObject* CBContextPrivate::registeredObject(const CBEntityDescription* entity, qint64 key) const
{
    if (key < 0) {
        // New objects join the identity map with their permanent keys.
        CBManagedObject* found = nullptr;
        inserted.forEach([&](CBManagedObject* o) {
            if (o->m_key == key && o->m_entity->rootEntity() == entity->rootEntity())
                found = o;
        });
        return found;
    }
    size_t index = size_t(entity->rootEntity()->entityIndex());
    // A const lookup must not grow the list; an index past its end means nothing of that hierarchy
    // was registered yet.
    if (registered.size() <= index)
        return nullptr;
    return registered[index].value(key);
}

// Makes an object of the class the model names for the entity and gives it to the context, without
// key, flags or registration: the caller sets these.
CBManagedObject* CBContextPrivate::instantiate(const CBEntityDescription* entity)
{
    std::unique_ptr<CBObject> made(entity->objectClassRecord()->instantiate());
    std::unique_ptr<CBManagedObject> object;
    // Ownership moves to object if the class derives from CBManagedObject. Otherwise made destroys
    // what it created and a plain CBManagedObject takes its place.
    if (auto* managed = dynamic_cast<CBManagedObject*>(made.get())) {
        made.release();
        object.reset(managed);
    } else {
        object = std::make_unique<CBManagedObject>();
    }
    object->m_context = q;
    object->m_entity = entity;
    // The context owns its objects through unique pointers, so the raw pointer returned here stays
    // valid when the list grows.
    return objects.emplace_back(std::move(object)).get();
}

// While a batch is alive, decodeAttribute shares equal dates through its table. Batches may nest:
// the outermost one finds no table, installs its own and takes it away again; inner ones use what
// is there.
CBContextPrivate::DateBatch::DateBatch(const CBContextPrivate* d) : d(d), owner(!d->dates)
{
    if (owner)
        d->dates = &made;
}

CBContextPrivate::DateBatch::~DateBatch()
{
    if (owner)
        d->dates = nullptr;
}

// Returns the one object for a row without reading the row. An object already registered comes
// back as it is, with its unsaved changes and its own entity, even if the caller named another
// entity of the same hierarchy.
CBManagedObject* CBContextPrivate::faultFor(const CBEntityDescription* entity, qint64 key)
{
    auto& map = mapFor(entity);
    CBManagedObject*& slot = map[key]; // one lookup; making an object does not touch the map
    if (slot)
        return slot;
    CBManagedObject* object = instantiate(entity);
    object->m_key = key;
    object->m_flags = CBManagedObject::Fault;
    slot = object;
    return object;
}

// Takes the object out of the context but does not destroy it: it stays in objects, so undo and
// redo actions that hold its pointer can bring it back through insertObject.
void CBContextPrivate::forgetObject(CBManagedObject* object)
{
    auto& map = mapFor(object->m_entity);
    auto it = map.find(object->m_key);
    // The slot is cleared only if it holds this very object; another one may be registered under
    // the key.
    if (it != map.end() && *it == object)
        map.erase(it);
    inserted.remove(object);
    updated.remove(object);
    deleted.remove(object);
    pendingInserted.remove(object);
    pendingUpdated.remove(object);
    // Must come before the context is cleared. slotValue needs the context to turn a store
    // reference into an object, and without one it would replace the reference with an empty
    // value.
    resolveReferences(object);
    object->m_context = nullptr;
}

namespace {
bool& contextsProcessIsEnding()
{
    static bool ending = false;
    return ending;
}
} // namespace

void CBContextPrivate::destroyAll()
{
    // The lists emptied here hold plain pointers to objects, and the undo actions capture them
    // too, so all of them go before the objects do.
    ownerHints.clear();
    storeOwners.clear();
    if (undoManager)
        undoManager->removeAllActionsWithTarget(q);
    for (auto& map : registered)
        map.clear();
    inserted.clear();
    updated.clear();
    deleted.clear();
    pendingInserted.clear();
    pendingUpdated.clear();
    pendingDeleted.clear();
    // Every list is empty before the first object goes, and the objects are detached: whatever a
    // subclass does while it is destroyed cannot reach a half-emptied context.
    std::vector<std::unique_ptr<CBManagedObject>> doomed = std::move(objects);
    objects.clear();
    for (const auto& o : doomed)
        o->m_context = nullptr;
    // At process exit the objects are handed over undestroyed, which spares the time of destroying
    // a large graph that the system reclaims anyway.
    if (contextsProcessIsEnding()) {
        // Still reachable, so a leak checker does not report them.
        static auto* leftToTheSystem = new std::vector<std::vector<std::unique_ptr<CBManagedObject>>>;
        leftToTheSystem->push_back(std::move(doomed));
        return;
    }
    doomed.clear();
}

// ---------------------------------------------------------------------------------------------
// Rows

QVariant CBContextPrivate::decodeAttribute(const CBAttributeDescription* a, const CBSQLiteStatement& row, int column) const
{
    // NULL reads as an empty QVariant for every attribute type.
    if (row.isNull(column))
        return {};
    switch (a->attributeType()) {
    case CBAttributeType::Integer16:
    case CBAttributeType::Integer32: {
        QVariant v = row.variant(column);
        // SQLite lets a column hold a value of another type than declared. An integer is converted
        // directly; anything else, such as text, goes through coerce().
        return v.metaType().id() == QMetaType::LongLong ? QVariant(int(v.toLongLong())) : a->coerce(v);
    }
    case CBAttributeType::Integer64: {
        QVariant v = row.variant(column);
        return v.metaType().id() == QMetaType::LongLong ? v : a->coerce(v);
    }
    case CBAttributeType::Boolean:
        return row.int64(column) != 0;
    case CBAttributeType::Double:
    case CBAttributeType::Decimal:
        return row.real(column);
    case CBAttributeType::Float:
        return float(row.real(column));
    case CBAttributeType::String:
        return row.text(column);
    case CBAttributeType::Date: {
        const qint64 msecs = row.int64(column);
        // Outside a DateBatch no table is set and each date is built on its own.
        if (!dates)
            return QDateTime::fromMSecsSinceEpoch(msecs);
        auto made = dates->constFind(msecs);
        if (made == dates->constEnd()) {
            // The table is emptied at 4096 dates so that a long read with many different dates
            // cannot grow it without limit; a date dropped this way is just built again.
            if (dates->size() >= 4096)
                dates->clear();
            made = dates->insert(msecs, QDateTime::fromMSecsSinceEpoch(msecs));
        }
        return *made;
    }
    case CBAttributeType::BinaryData:
        return row.blob(column);
    case CBAttributeType::Transformable: {
        QByteArray bytes = row.blob(column);
        if (!a->valueTransformerName().isEmpty()) {
            if (CBValueTransformer* t = CBValueTransformer::valueTransformerForName(a->valueTransformerName()))
                return t->reverseTransformedValue(bytes);
            // A named transformer that is not registered leaves the raw bytes as the value.
            return bytes;
        }
        QDataStream stream(bytes);
        // The stream version must be the same as in encodeAttribute, or values written by one
        // would not be read back by the other.
        stream.setVersion(QDataStream::Qt_6_0);
        QVariant v;
        stream >> v;
        return v;
    }
    }
    return {};
}

QVariant CBContextPrivate::encodeAttribute(const CBAttributeDescription* a, const QVariant& value) const
{
    // Nil values and all types but Transformable go to the statement unchanged; decodeAttribute is
    // the other half and has to mirror each branch below.
    if (CBIsNil(value) || a->attributeType() != CBAttributeType::Transformable)
        return value;
    if (!a->valueTransformerName().isEmpty()) {
        if (CBValueTransformer* t = CBValueTransformer::valueTransformerForName(a->valueTransformerName()))
            return t->transformedValue(value).toByteArray();
        return value.toByteArray();
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << value;
    return bytes;
}

void CBContextPrivate::dropPartial(CBManagedObject* object)
{
    // A fault read in part is still a fault with a few slots filled. Dropping those slots makes
    // the next access read the store again; fully read objects are left alone.
    if (!object->m_partial)
        return;
    object->m_slots.clear();
    object->m_partial = 0;
}

void CBContextPrivate::fillFromStatement(CBManagedObject* object, const CBSQLiteStatement& row,
                                         const std::vector<int>* columns) const
{
    // Fills the slots from a row whose third column is the row version. The optional columns list
    // maps the table's column numbers to those of a narrower statement, with a negative number for
    // a column that was not selected.
    const CBEntityDescription* entity = object->m_entity;
    const CBStoreSchema::Entity& info = schema().info(entity);
    // Members read for a fault read in part are still the store's: they stay.
    std::vector<std::pair<int, std::unique_ptr<CBToManySet>>> sets;
    if (object->m_partial && !columns) {
        // Sets are taken out before reset() clears the slots and put back at the end. This happens
        // for a full read; a partial read with a columns list does not carry them over.
        sets = object->m_slots.takeSets();
        object->m_partial = 0;
    }
    // Only the columns with a value take a slot (slots come in property order, each at the end),
    // and one more for the first to-many set read.
    QVarLengthArray<std::pair<const CBPropertyDescription*, int>, 128> present;
    for (const CBPropertyDescription* p : entity->properties()) {
        int column = info.columnOfProperty[size_t(p->index())];
        if (columns && column >= 0)
            column = (*columns)[size_t(column)];
        // A property without a column, such as a to-many relationship, and a NULL value are both
        // left without a slot. slotValue answers an empty value for a missing slot, so nothing is
        // lost.
        if (column >= 0 && !row.isNull(column))
            present.append({p, column});
    }
    object->m_slots.reset(entity->slotCount(), int(present.size()), std::max<int>(1, int(sets.size())));
    object->m_rowVersion = quint32(row.int64(2));
    for (const auto& [p, column] : present) {
        if (!p->isRelationship()) {
            object->m_slots.append(p->slotIndex(), decodeAttribute(static_cast<const CBAttributeDescription*>(p), row, column));
        } else {
            auto* r = static_cast<const CBRelationshipDescription*>(p);
            // A to-one relationship takes two columns, the key and next to it the kind of the
            // target row. The kind gives the target's real entity; if it is unknown or does not
            // fit, the relationship's destination entity is used.
            const CBEntityDescription* target = schema().entityForKind(int(row.int64(column + 1)));
            if (!target || !target->isKindOfEntity(r->destinationEntity()))
                target = r->destinationEntity();
            // Keeps just the entity and key. slotValue makes the fault when the value is first
            // asked for, so reading many rows does not create objects nobody looks at.
            object->m_slots.append(p->slotIndex(), QVariant::fromValue(CBStoreReference{target, row.int64(column)}));
        }
    }
    for (auto& [index, set] : sets)
        object->m_slots.setMany(index, std::move(set));
}

// Reads one row, either as the first fill of a fault or, with keepChanges, as a merge that leaves
// this context's unsaved changes in place. It returns false if there is no connection, the
// statement cannot be prepared or the row does not exist. announce sends change messages for what
// the merge alters.
bool CBContextPrivate::readRow(CBManagedObject* object, qint64 key, bool keepChanges, bool announce) const
{
    auto* self = const_cast<CBContextPrivate*>(this);
    if (!self->ensureConnection(nullptr))
        return false;
    const CBStoreSchema::Table& table = schema().tableOf(object->m_entity);
    CBSQLiteStatement* s = connection->prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE pk=?").arg(table.selectList, CBSQLQuote(table.name)));
    if (!s)
        return false;
    StatementScope scope{s};
    s->bindInt64(1, key);
    if (s->step() != CBSQLiteStatement::Row)
        return false;
    // Without slots there is nothing to merge into, so the row is taken over whole.
    if (!object->m_slots || !keepChanges) {
        fillFromStatement(object, *s);
        return true;
    }
    // Refresh a fired object: new committed values, the context's own changes stay.
    const CBEntityDescription* entity = object->m_entity;
    CBManagedObject fresh;
    fresh.m_entity = entity;
    // The scratch object needs the context so that slotValue can turn its references into this
    // context's faults. It is detached again at the end, as it was never registered.
    fresh.m_context = q;
    // Read into a scratch object; to-one targets are registered as faults as usual.
    fillFromStatement(&fresh, *s);
    object->m_rowVersion = fresh.m_rowVersion;
    for (const CBPropertyDescription* p : entity->properties()) {
        int index = p->index();
        int slotIndex = p->slotIndex();
        if (slotIndex < 0)
            continue; // stored by the inverse: it follows the other side
        // An entry in m_committed means this context has changed the property since it was last
        // read or saved.
        bool changedHere = object->m_committed && object->m_committed->contains(index);
        if (isToMany(p)) {
            const CBToManySet* many = object->m_slots.many(slotIndex);
            if (!many)
                continue;
            // An unchanged set is simply dropped; loadedSet reads it from the store when it is
            // next needed.
            if (!changedHere && !many->hasDeltas()) {
                if (announce)
                    object->willChangeValueForKey(p->name());
                // Found again: an observer may have added a slot, which moves the others.
                object->m_slots.setMany(slotIndex, nullptr);
                if (announce)
                    object->didChangeValueForKey(p->name());
            } else if (many->loaded && changedHere && !isStoreListMarker(object->m_committed->value(index))) {
                // Re-apply this context's additions and removals to the new stored members. The set
                // itself lives apart from the slots and stays where it is.
                CBToManySet& set = *object->m_slots.many(slotIndex);
                auto* r = static_cast<const CBRelationshipDescription*>(p);
                QList<CBManagedObject*> committed;
                for (const QVariant& v : object->m_committed->value(index).toList())
                    committed.append(asManaged(v));
                QList<CBManagedObject*> stored = storeMembers(object, r);
                std::vector<CBManagedObject*> result;
                // Suppose A and B were committed, this context removed B and added C, and the
                // store now holds A, B and D. The first loop keeps A and D and leaves out B, the
                // second appends C, giving A, D, C. A member that was committed but is gone from
                // the store is not carried over.
                for (CBManagedObject* o : std::as_const(stored))
                    if (!committed.contains(o) || set.contains(o))
                        result.push_back(o);
                for (CBManagedObject* o : set.items)
                    if (!committed.contains(o) && std::find(result.begin(), result.end(), o) == result.end())
                        result.push_back(o);
                if (announce)
                    object->willChangeValueForKey(p->name());
                set.items = result;
                set.rebuildIndex();
                // The new stored list becomes the baseline, so a later comparison or rollback
                // works against what the store holds now.
                object->m_committed->insert(index, CBVariantList(stored));
                if (announce)
                    object->didChangeValueForKey(p->name());
            }
            continue;
        }
        QVariant stored = slotValue(&fresh, slotIndex);
        // The local value wins over the store's. Only the baseline moves, so a rollback after this
        // goes to the newly stored value.
        if (changedHere) {
            object->m_committed->insert(index, stored);
            continue;
        }
        const QVariant current = slotValue(object, slotIndex);
        if (!CBValuesEqual(current, stored)) {
            QVariant old = current;
            if (announce) {
                object->willChangeValueForKey(p->name());
                announceCompanions(p, old, stored, false);
            }
            // Set by index: an observer may have added a slot, which moves the others.
            object->m_slots.setValue(slotIndex, stored);
            if (announce) {
                announceCompanions(p, old, stored, true);
                object->didChangeValueForKey(p->name());
            }
        }
    }
    fresh.m_context = nullptr;
    return true;
}

void CBContextPrivate::fire(CBManagedObject* object) const
{
    if (!(object->m_flags & CBManagedObject::Fault))
        return;
    // Cleared before the read and before awakeFromFetch, so accessors called from there find a
    // fired object and do not start reading it again.
    object->m_flags &= ~CBManagedObject::Fault;
    if (!readRow(object, object->m_key, false, false)) {
        // The row is gone (deleted by another context): the object reads as empty.
        object->m_partial = 0;
        // Empty slots together with the Missing flag let the object answer reads with empty
        // values; existingObjectWithID uses the flag to refuse it.
        object->m_slots.reset(object->m_entity->slotCount());
        object->m_flags |= CBManagedObject::Missing;
        qWarning("CBStore: the %s with key %lld no longer exists in the store",
                 qPrintable(object->m_entity->name()), object->m_key);
        return;
    }
    // awakeFromFetch runs once for an object. refreshObject keeps the flag when it turns the
    // object back into a fault, so firing again does not repeat the call.
    if (!(object->m_flags & CBManagedObject::AwakeFetched)) {
        object->m_flags |= CBManagedObject::AwakeFetched;
        object->awakeFromFetch();
    }
}

// Asks the store for the members as they are saved, without this context's unsaved additions and
// removals. A new object, a missing connection or a failed statement gives an empty list.
QList<CBManagedObject*> CBContextPrivate::storeMembers(CBManagedObject* object,
                                                       const CBRelationshipDescription* r) const
{
    QList<CBManagedObject*> out;
    auto* self = const_cast<CBContextPrivate*>(this);
    if (object->m_key < 0 || !self->ensureConnection(nullptr))
        return out;
    const CBEntityDescription* destination = r->destinationEntity();
    // A destination without sub-entities has one possible kind, so the join rows alone identify
    // the members and the target table need not be read.
    if (r->isManyToMany() && destination->subentities().isEmpty())
        return joinRowMembers(object, r);
    const CBStoreSchema::Table& destinationTable = schema().tableOf(destination);
    QString sql;
    if (r->isManyToMany()) {
        const CBStoreSchema::Join& join = schema().joins.value(r);
        // A join table has a src and a dst column. The side that owns the relationship finds
        // itself in src and its members in dst; the inverse reads the same rows the other way
        // round.
        QString mine = join.ownerSide ? QStringLiteral("src") : QStringLiteral("dst");
        QString theirs = join.ownerSide ? QStringLiteral("dst") : QStringLiteral("src");
        sql = QStringLiteral("SELECT t.pk, t.ent FROM %1 j JOIN %2 t ON t.pk = j.%3 WHERE j.%4 = ? ORDER BY j.ord")
                  .arg(CBSQLQuote(join.table), CBSQLQuote(destinationTable.name), theirs, mine);
    } else {
        // One-to-many members are the rows whose inverse column holds this object's key. They have
        // no stored order of their own, so the key gives a stable one.
        sql = QStringLiteral("SELECT pk, ent FROM %1 WHERE %2 = ? ORDER BY pk")
                  .arg(CBSQLQuote(destinationTable.name),
                       CBSQLQuote(CBStoreSchema::relationshipColumn(r->inverseRelationship()->name())));
    }
    CBSQLiteStatement* s = connection->prepare(sql);
    if (!s)
        return out;
    StatementScope scope{s};
    s->bindInt64(1, object->m_key);
    while (s->step() == CBSQLiteStatement::Row) {
        const CBEntityDescription* e = schema().entityForKind(int(s->int64(1)));
        // Skips rows whose kind the model does not know or that are not of the destination entity
        // or one below it.
        if (!e || !e->isKindOfEntity(destination))
            continue;
        out.append(self->faultFor(e, s->int64(0)));
    }
    return out;
}

// Returns the set without reading its members, so the result may hold additions and removals
// alone; loadedSet gives the full membership. With read set, a fault read in part is not fired, so
// its prefetched members can be used as they are.
CBToManySet& CBContextPrivate::setFor(CBManagedObject* object, const CBRelationshipDescription* r, bool read) const
{
    if (!read || !object->m_partial)
        fire(object);
    if (CBToManySet* set = object->m_slots.many(r->slotIndex()))
        return *set;
    auto set = std::make_unique<CBToManySet>();
    // A new object has no stored members.
    set->loaded = object->m_key < 0 && (object->m_flags & CBManagedObject::Inserted);
    return *object->m_slots.setMany(r->slotIndex(), std::move(set));
}

// Completes a set by laying the changes made before the read over the stored members. The
// reference stays valid while the set exists, since the set lives apart from the slots.
CBToManySet& CBContextPrivate::loadedSet(CBManagedObject* object, const CBRelationshipDescription* r, bool read) const
{
    CBToManySet& set = setFor(object, r, read);
    if (set.loaded)
        return set;
    QList<CBManagedObject*> stored = storeMembers(object, r);
    // The baseline was unknown when the first change was recorded; the stored list fills it in
    // before the changes are applied.
    if (object->m_committed && isStoreListMarker(object->m_committed->value(r->index())))
        object->m_committed->insert(r->index(), CBVariantList(stored));
    // With 1, 2, 3 stored, 2 removed and 3 and 4 added, the loop over the stored members gives 1,
    // 3 and the additions append 4, as 3 is already there. The result is 1, 3, 4.
    std::vector<CBManagedObject*> added = std::move(set.items);
    std::vector<CBManagedObject*> removed = std::move(set.removed);
    set.items.clear();
    set.removed.clear();
    set.index.reset();
    for (CBManagedObject* o : std::as_const(stored))
        if (std::find(removed.begin(), removed.end(), o) == removed.end())
            set.items.push_back(o);
    set.rebuildIndex();
    for (CBManagedObject* o : added)
        if (!set.contains(o))
            set.append(o);
    set.loaded = true;
    return set;
}

// ---------------------------------------------------------------------------------------------
// Values

QVariant CBContextPrivate::value(const CBManagedObject* object, const CBPropertyDescription* p) const
{
    auto* o = const_cast<CBManagedObject*>(object);
    // Three ways to a value: a to-many returns its full list, a to-one kept on the other side is
    // looked up through its owner, and the rest comes from a slot.
    if (isToMany(p))
        return listOf(loadedSet(o, static_cast<const CBRelationshipDescription*>(p), true).items);
    if (p->slotIndex() < 0) {
        CBManagedObject* owner = ownerOf(o, static_cast<const CBRelationshipDescription*>(p));
        return owner ? CBVariant(owner) : QVariant();
    }
    // A fault read in part may already hold this property; then the row need not be read.
    if (!holds(o, p))
        fire(o);
    return slotValue(o, p->slotIndex());
}

// Reads a slot without firing the object. A store reference is exchanged for the registered object
// or a new fault and written back, so the lookup is done once.
QVariant CBContextPrivate::slotValue(const CBManagedObject* object, int slotIndex) const
{
    CBStoreSlot* slot = const_cast<CBManagedObject*>(object)->m_slots.find(slotIndex);
    if (!slot)
        return {};
    if (slot->value.metaType() == QMetaType::fromType<CBStoreReference>()) {
        const CBStoreReference reference = slot->value.value<CBStoreReference>();
        CBManagedObject* target = object->m_context ? object->m_context->d->faultFor(reference.entity, reference.key) : nullptr;
        slot->value = target ? CBVariant(target) : QVariant();
    }
    return slot->value;
}

// Turns the remaining to-one references into objects while the context is still known, so the
// values outlive the object's removal from it.
void CBContextPrivate::resolveReferences(CBManagedObject* object) const
{
    if (!object->m_slots || !object->m_entity)
        return;
    for (const CBRelationshipDescription* r : object->m_entity->relationships())
        if (!r->isToMany() && r->slotIndex() >= 0)
            slotValue(object, r->slotIndex());
}

// Answers a to-one relationship that has no slot here because the other side stores it. It asks,
// in this order, the owners set in this context, the prefetched answers, and the store. storeOnly
// leaves out unsaved changes, as committedValue needs.
CBManagedObject* CBContextPrivate::ownerOf(const CBManagedObject* object, const CBRelationshipDescription* r,
                                           bool storeOnly) const
{
    const CBRelationshipDescription* inverse = r->inverseRelationship();
    const CBEntityDescription* ownerEntity = r->destinationEntity();
    // Whether a registered object points here now (a fault holds what the store holds).
    auto pointsHere = [&](const CBManagedObject* o) {
        if (o->m_flags & CBManagedObject::Deleted)
            return false;
        // A candidate whose inverse has not been read has no unsaved change there, so the store's
        // word for it stands.
        return !holds(o, inverse) || asManaged(slotValue(o, inverse->slotIndex())) == object;
    };
    if (!storeOnly) {
        auto it = ownerHints.constFind(const_cast<CBManagedObject*>(object));
        if (it != ownerHints.constEnd())
            for (auto o = it->rbegin(); o != it->rend(); ++o)
                if ((*o)->m_context == q && (*o)->m_slots && (*o)->m_entity->isKindOfEntity(ownerEntity)
                    && pointsHere(*o))
                    return *o;
    }
    // A prefetched answer of the store: its owner as long as that still points here.
    if (auto known = storeOwners.constFind(r); known != storeOwners.constEnd())
        if (auto it = known->constFind(object); it != known->constEnd()) {
            // A null entry is an answer too: the store was asked and has no owner for this object,
            // so no query is needed.
            CBManagedObject* owner = *it;
            if (!owner || storeOnly || pointsHere(owner))
                return owner;
        }
    auto* self = const_cast<CBContextPrivate*>(this);
    if (object->m_key < 0 || !self->ensureConnection(nullptr))
        return nullptr;
    CBSQLiteStatement* s = connection->prepare(schema().ownerQueries.value(r));
    if (!s)
        return nullptr;
    StatementScope scope{s};
    s->bindInt64(1, object->m_key);
    while (s->step() == CBSQLiteStatement::Row) {
        const CBEntityDescription* e = schema().entityForKind(int(s->int64(1)));
        if (!e || !e->isKindOfEntity(ownerEntity))
            continue;
        const qint64 key = s->int64(0);
        // An object not registered cannot have been changed in this context, so it is the owner as
        // the store says. A registered one may point elsewhere by now, and then the search goes
        // on.
        CBManagedObject* o = registeredObject(e, key);
        if (!o)
            return self->faultFor(e, key);
        if (storeOnly || pointsHere(o))
            return o;
    }
    return nullptr;
}

// The side without a slot gets no setSlot call of its own, so its observers are told here. It must
// be called twice with the same values, with did false before the change and true after it, to
// keep the will and did messages paired for the old and the new partner.
void CBContextPrivate::announceCompanions(const CBPropertyDescription* p, const QVariant& from, const QVariant& to,
                                          bool did) const
{
    if (!p->isRelationship())
        return;
    const CBRelationshipDescription* inverse = static_cast<const CBRelationshipDescription*>(p)->inverseRelationship();
    if (!inverse || !inverse->isStoredByInverse())
        return;
    for (const QVariant& v : {from, to})
        if (CBManagedObject* companion = asManaged(v); companion && companion->m_context == q) {
            if (did)
                companion->didChangeValueForKey(inverse->name());
            else
                companion->willChangeValueForKey(inverse->name());
        }
}

// The value as last read or saved. A property without an entry in m_committed is unchanged, so its
// current value is the committed one.
QVariant CBContextPrivate::committedValue(const CBManagedObject* object, const CBPropertyDescription* p) const
{
    if (p->slotIndex() < 0 && !isToMany(p)) {
        CBManagedObject* owner = ownerOf(object, static_cast<const CBRelationshipDescription*>(p), true);
        return owner ? CBVariant(owner) : QVariant();
    }
    if (object->m_committed) {
        auto it = object->m_committed->constFind(p->index());
        if (it != object->m_committed->constEnd()) {
            // Changed but never read: the store is asked for the list, and the set itself is not
            // loaded.
            if (isStoreListMarker(*it))
                return CBVariantList(storeMembers(const_cast<CBManagedObject*>(object),
                                                  static_cast<const CBRelationshipDescription*>(p)));
            return *it;
        }
    }
    return value(object, p);
}

bool CBContextPrivate::undoEnabled() const
{
    return undoManager && undoManager->isUndoRegistrationEnabled();
}

void CBContextPrivate::registerUndo(std::function<void()> action)
{
    undoManager->registerUndo(q, std::move(action));
}

// New and deleted objects do not become Updated, since their own state already decides what a save
// does. A new object whose insertion was already announced is still put in pendingUpdated, so
// observers hear of later edits.
void CBContextPrivate::markUpdated(CBManagedObject* object)
{
    if (object->m_flags & (CBManagedObject::Inserted | CBManagedObject::Deleted)) {
        if ((object->m_flags & CBManagedObject::Inserted) && !pendingInserted.contains(object))
            pendingUpdated.insert(object);
        scheduleProcessing();
        return;
    }
    if (!(object->m_flags & CBManagedObject::Updated)) {
        object->m_flags |= CBManagedObject::Updated;
        updated.insert(object);
    }
    pendingUpdated.insert(object);
    scheduleProcessing();
}

// Keeps the old value on the first change of a property and must run before the slot or set is
// altered. Later changes find the entry and leave it: going from 1 to 2 to 3 keeps 1. New objects
// have no stored state and get no entry.
void CBContextPrivate::recordChange(CBManagedObject* object, const CBPropertyDescription* p)
{
    if (!object->m_context)
        return;
    if (!(object->m_flags & CBManagedObject::Inserted)) {
        if (!object->m_committed)
            object->m_committed = std::make_unique<QHash<int, QVariant>>();
        if (!object->m_committed->contains(p->index())) {
            if (isToMany(p)) {
                CBToManySet& set = setFor(object, static_cast<const CBRelationshipDescription*>(p));
                object->m_committed->insert(p->index(), set.loaded ? listOf(set.items) : storeListMarker());
            } else {
                object->m_committed->insert(p->index(), slotValue(object, p->slotIndex()));
            }
        }
    }
    markUpdated(object);
}

// Changes one side of a property; setToOne and its siblings see to the partner. Nothing is
// announced, recorded or registered for undo if the value stays the same.
void CBContextPrivate::setSlot(CBManagedObject* object, const CBPropertyDescription* p, const QVariant& value,
                               bool announce, bool withUndo)
{
    fire(object);
    QVariant old = slotValue(object, p->slotIndex());
    // The type and nil tests keep an empty value apart from a zero or an empty string that might
    // compare equal.
    if (old.metaType() == value.metaType() && CBValuesEqual(old, value) && CBIsNil(old) == CBIsNil(value))
        return;
    const bool ownsCompanion = p->isRelationship()
                               && static_cast<const CBRelationshipDescription*>(p)->inverseRelationship()->isStoredByInverse();
    if (announce) {
        object->willChangeValueForKey(p->name());
        if (ownsCompanion)
            announceCompanions(p, old, value, false);
    }
    recordChange(object, p);
    object->m_slots.setValue(p->slotIndex(), value);
    if (ownsCompanion)
        if (CBManagedObject* companion = asManaged(value)) {
            // The object moves to the end of its companion's owner list, where ownerOf looks
            // first. No entry is made when the value is cleared.
            std::vector<CBManagedObject*>& owners = ownerHints[companion];
            if (owners.empty() || owners.back() != object) {
                std::erase(owners, object);
                owners.push_back(object);
            }
        }
    if (withUndo && undoEnabled())
        registerUndo([this, object, p, old] { setSlot(object, p, old, true, true); });
    if (announce) {
        if (ownsCompanion)
            announceCompanions(p, old, value, true);
        object->didChangeValueForKey(p->name());
    }
}

// Changes one side only and works without reading the members: an unloaded set just notes the
// addition. For such a set it cannot tell whether the store already holds the member, and
// loadedSet sorts that out later.
void CBContextPrivate::addToSet(CBManagedObject* object, const CBRelationshipDescription* r, CBManagedObject* member,
                                qsizetype position, bool announce, bool withUndo)
{
    CBToManySet& set = setFor(object, r);
    if (set.loaded && set.contains(member))
        return;
    if (announce)
        object->willChangeValueForKey(r->name());
    recordChange(object, r);
    if (set.loaded) {
        set.insertAt(position, member);
    } else {
        // Adding back a member noted as removed cancels the removal instead of noting an addition,
        // so no member stands in both lists.
        auto it = std::find(set.removed.begin(), set.removed.end(), member);
        if (it != set.removed.end())
            set.removed.erase(it);
        else if (!set.contains(member))
            set.append(member);
    }
    if (withUndo && undoEnabled())
        registerUndo([this, object, r, member] { removeFromSet(object, r, member, true, true); });
    if (announce)
        object->didChangeValueForKey(r->name());
}

void CBContextPrivate::removeFromSet(CBManagedObject* object, const CBRelationshipDescription* r,
                                     CBManagedObject* member, bool announce, bool withUndo)
{
    CBToManySet& set = setFor(object, r);
    if (set.loaded && !set.contains(member))
        return;
    if (announce)
        object->willChangeValueForKey(r->name());
    recordChange(object, r);
    // Stays -1 for a member that was not among the known ones, so undo appends it.
    qsizetype position = -1;
    if (set.loaded) {
        position = set.remove(member);
    } else if (set.remove(member) < 0) {
        if (std::find(set.removed.begin(), set.removed.end(), member) == set.removed.end())
            set.removed.push_back(member);
    }
    if (withUndo && undoEnabled())
        registerUndo([this, object, r, member, position] { addToSet(object, r, member, position, true, true); });
    if (announce)
        object->didChangeValueForKey(r->name());
}

// Has three outcomes: a null pointer means the relationship is to be cleared, no value means the
// input is logged and ignored, and an object has passed the checks. An object of another context
// raises an error, because linking two contexts would mix their identities.
std::optional<CBManagedObject*> CBContextPrivate::checkedTarget(CBManagedObject* object, const CBRelationshipDescription* r,
                                                                const QVariant& value) const
{
    if (CBIsNil(value))
        return nullptr;
    CBManagedObject* target = asManaged(value);
    if (!target) {
        CBSystemLog(QStringLiteral("The value for %1.%2 is not a stored object; ignored.").arg(object->m_entity->name(), r->name()));
        return std::nullopt;
    }
    if (target->m_context != q)
        CBRaise(QStringLiteral("InvalidArgument"),
                QStringLiteral("The %1 for %2.%3 belongs to another context.")
                    .arg(target->m_entity->name(), object->m_entity->name(), r->name()));
    if (!target->m_entity->isKindOfEntity(r->destinationEntity())) {
        CBSystemLog(QStringLiteral("A %1 cannot be set as %2.%3; ignored.")
                        .arg(target->m_entity->name(), object->m_entity->name(), r->name()));
        return std::nullopt;
    }
    return target;
}

// The entry point for a change by property. It sorts by kind, and the methods it calls keep the
// inverse side, undo and announcements in step.
void CBContextPrivate::setValue(CBManagedObject* object, const CBPropertyDescription* p, const QVariant& value)
{
    if (!p->isRelationship()) {
        setSlot(object, p, static_cast<const CBAttributeDescription*>(p)->coerce(value), true, true);
        return;
    }
    auto* r = static_cast<const CBRelationshipDescription*>(p);
    if (!r->isToMany()) {
        if (const std::optional<CBManagedObject*> target = checkedTarget(object, r, value))
            setToOne(object, r, *target);
        return;
    }
    // A whole new set of members: removals first, then additions in the given order.
    QList<CBManagedObject*> wanted;
    // Nil entries, refused objects and repeats are left out, so wanted holds each member once in
    // the order of its first mention.
    for (const QVariant& v : value.toList())
        if (CBManagedObject* o = checkedTarget(object, r, v).value_or(nullptr))
            if (!wanted.contains(o))
                wanted.append(o);
    // A copy, because removeFromMany changes the set while the loop runs.
    std::vector<CBManagedObject*> current = loadedSet(object, r).items;
    for (CBManagedObject* o : current)
        if (!wanted.contains(o))
            removeFromMany(object, r, o);
    // Members already there are skipped and keep their place. Replacing A, B, C with C, D, A
    // removes B and appends D, which gives A, C, D and not the order asked for.
    for (CBManagedObject* o : std::as_const(wanted))
        addToMany(object, r, o);
}

// Sets a to-one relationship together with its inverse. If the other side stores it, the call is
// turned round and carried out on the old and the new owner, whose inverse does have a slot.
void CBContextPrivate::setToOne(CBManagedObject* object, const CBRelationshipDescription* r, CBManagedObject* target)
{
    const CBRelationshipDescription* inverse = r->inverseRelationship();
    if (r->isStoredByInverse()) {
        // The change is the owners': the former one lets go, the new one points here.
        CBManagedObject* old = ownerOf(object, r);
        if (old == target)
            return;
        if (old && old->m_context == q)
            setToOne(old, inverse, nullptr);
        if (target)
            setToOne(target, inverse, object);
        return;
    }
    fire(object);
    CBManagedObject* old = asManaged(slotValue(object, r->slotIndex()));
    if (old == target)
        return;
    // One-to-one: the target leaves its former partner (asked before this side points there).
    CBManagedObject* former = nullptr;
    // If X pointed to T and now Y takes T, X is the former partner. Once Y points to T, a lookup
    // by owner would find Y instead, so X could no longer be found and released.
    if (target && !inverse->isToMany()) {
        if (inverse->isStoredByInverse()) {
            former = ownerOf(target, inverse);
        } else {
            fire(target);
            former = asManaged(slotValue(target, inverse->slotIndex()));
        }
    }
    setSlot(object, r, CBVariant(target), true, true);
    // The old target lets go: it loses this object from its set or has its slot cleared. An
    // inverse without a slot needs nothing, as it follows from this side.
    if (old && old->m_context == q) {
        if (inverse->isToMany())
            removeFromSet(old, inverse, object, true, true);
        else if (!inverse->isStoredByInverse())
            setSlot(old, inverse, QVariant(), true, true);
    }
    if (target) {
        if (inverse->isToMany()) {
            addToSet(target, inverse, object, -1, true, true);
        } else {
            // Without this step two objects would point to one target of a one-to-one
            // relationship.
            if (former && former != object && former->m_context == q)
                setSlot(former, r, QVariant(), true, true);
            if (!inverse->isStoredByInverse())
                setSlot(target, inverse, CBVariant(object), true, true);
        }
    }
}

// Adds a member and sets its inverse. A member that belongs to another owner leaves that one
// first, as it can have one owner at a time; in a many-to-many relationship both sides simply gain
// an entry.
void CBContextPrivate::addToMany(CBManagedObject* object, const CBRelationshipDescription* r, CBManagedObject* member)
{
    if (!checkedTarget(object, r, CBVariant(member)).value_or(nullptr))
        return;
    CBToManySet& set = loadedSet(object, r);
    if (set.contains(member))
        return;
    const CBRelationshipDescription* inverse = r->inverseRelationship();
    if (!inverse->isToMany()) {
        fire(member);
        CBManagedObject* former = asManaged(slotValue(member, inverse->slotIndex()));
        // The former owner's set is changed directly with removeFromSet: going through
        // removeFromMany would first clear the member's inverse and announce a state without any
        // owner.
        if (former && former != object && former->m_context == q)
            removeFromSet(former, r, member, true, true);
        addToSet(object, r, member, -1, true, true);
        setSlot(member, inverse, CBVariant(object), true, true);
    } else {
        addToSet(object, r, member, -1, true, true);
        addToSet(member, inverse, object, -1, true, true);
    }
}

void CBContextPrivate::removeFromMany(CBManagedObject* object, const CBRelationshipDescription* r,
                                      CBManagedObject* member)
{
    CBToManySet& set = loadedSet(object, r);
    if (!set.contains(member))
        return;
    const CBRelationshipDescription* inverse = r->inverseRelationship();
    removeFromSet(object, r, member, true, true);
    if (!inverse->isToMany()) {
        fire(member);
        // Clears the inverse only while it still points here, because observers told of the
        // removal may have given the member a new owner already.
        if (asManaged(slotValue(member, inverse->slotIndex())) == object)
            setSlot(member, inverse, QVariant(), true, true);
    } else {
        removeFromSet(member, inverse, object, true, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Insert and delete

void CBContextPrivate::insertObject(CBManagedObject* object)
{
    // Serves new objects and ones that undo or redo brings back. The former flags go except
    // AwakeFetched, so a returning object does not keep marks such as Deleted.
    object->m_context = q;
    object->m_flags = (object->m_flags & CBManagedObject::AwakeFetched) | CBManagedObject::Inserted;
    // An object that comes back with its permanent key rejoins the identity map; temporary keys
    // stay out and are found through inserted.
    if (object->m_key > 0)
        mapFor(object->m_entity).insert(object->m_key, object);
    inserted.insert(object);
    pendingInserted.insert(object);
    pendingDeleted.remove(object);
    scheduleProcessing();
    if (undoEnabled())
        registerUndo([this, object] { uninsertObject(object); });
}

// Takes an insertion back, for undo and for deleting an object that was never saved. If the object
// was saved in between, it becomes an ordinary delete.
void CBContextPrivate::uninsertObject(CBManagedObject* object)
{
    if (object->m_context != q)
        return;
    if (!(object->m_flags & CBManagedObject::Inserted)) {
        // Saved since it was inserted (or brought back): its row is there, so taking the insert
        // back deletes it, and redo brings it back as an undone delete does.
        if (!(object->m_flags & CBManagedObject::Deleted))
            deleteObject(object);
        return;
    }
    // Asked before forgetObject, which empties the pending sets of the object. An insertion
    // already announced has to be followed by a deletion in the next notification; one nobody
    // heard of vanishes silently.
    bool wasPending = pendingInserted.contains(object);
    forgetObject(object);
    object->m_flags &= ~CBManagedObject::Inserted;
    if (!wasPending)
        pendingDeleted.insert(object);
    scheduleProcessing();
    if (undoEnabled())
        registerUndo([this, object] { insertObject(object); });
}

// Applies the delete rules and marks the object; its row stays until a save. Null, objects of
// another context and ones already deleted or being deleted are ignored, which ends cascades that
// run in a circle.
void CBContextPrivate::deleteObject(CBManagedObject* object)
{
    if (!object || object->m_context != q || (object->m_flags & (CBManagedObject::Deleted | CBManagedObject::Deleting)))
        return;
    fire(object);
    // A new object leaves at once, so no save would refuse it: a deny rule that still holds
    // refuses the delete here, and nothing changes.
    if (QString refusal; (object->m_flags & CBManagedObject::Inserted)
                         && !object->CBManagedObject::validateForDelete(&refusal)) {
        CBSystemLog(refusal);
        return;
    }
    // Apply the delete rules before the object is marked, so that its own slots are still live.
    // Cascades on both sides of a relationship do not come back here.
    object->m_flags |= CBManagedObject::Deleting;
    // Clears the Deleting flag on every way out, including an early return or an exception from an
    // observer.
    struct Guard
    {
        CBManagedObject* object;
        ~Guard() { object->m_flags &= ~CBManagedObject::Deleting; }
    } guard{object};
    for (const CBRelationshipDescription* r : object->m_entity->relationships()) {
        switch (r->deleteRule()) {
        // A deny rule changes nothing here. For a new object it was checked above.
        case CBDeleteRule::Deny:
            break;
        case CBDeleteRule::Nullify:
            if (r->isToMany()) {
                // Copied because each removal alters the set being walked.
                std::vector<CBManagedObject*> members = loadedSet(object, r).items;
                for (CBManagedObject* m : members)
                    removeFromMany(object, r, m);
            } else {
                setToOne(object, r, nullptr);
            }
            break;
        case CBDeleteRule::Cascade: {
            std::vector<CBManagedObject*> members;
            if (r->isToMany())
                members = loadedSet(object, r).items;
            else if (CBManagedObject* target = asManaged(value(object, r)))
                members.push_back(target);
            for (CBManagedObject* m : members)
                if (m->m_context == q)
                    deleteObject(m);
            break;
        }
        }
        if (object->m_context != q)
            return; // a cascade came back and removed it
    }
    if (object->m_flags & CBManagedObject::Deleted)
        return;
    // A new object has no row to delete, so it leaves the context at once, and uninsertObject
    // registers the undo.
    if (object->m_flags & CBManagedObject::Inserted) {
        uninsertObject(object);
        return;
    }
    // An object is in updated or in deleted but not in both, so an earlier change no longer counts
    // as an update. Its m_committed stays, and undeleteObject looks at it.
    object->m_flags &= ~CBManagedObject::Updated;
    object->m_flags |= CBManagedObject::Deleted;
    updated.remove(object);
    pendingUpdated.remove(object);
    deleted.insert(object);
    pendingDeleted.insert(object);
    scheduleProcessing();
    if (undoEnabled())
        registerUndo([this, object] { undeleteObject(object, false); });
}

void CBContextPrivate::undeleteObject(CBManagedObject* object, bool)
{
    if (object->m_context == q && (object->m_flags & CBManagedObject::Deleted)) {
        object->m_flags &= ~CBManagedObject::Deleted;
        deleted.remove(object);
        pendingDeleted.remove(object);
        // Nullifying the relationships during the delete, or edits before it, left old values in
        // m_committed. The object then still differs from its row and has to count as updated
        // again.
        if (object->m_committed && !object->m_committed->isEmpty()) {
            object->m_flags |= CBManagedObject::Updated;
            updated.insert(object);
        }
        // Observers were or would be told of a deletion, so the return is announced as an
        // insertion.
        pendingInserted.insert(object);
        scheduleProcessing();
        if (undoEnabled())
            registerUndo([this, object] { deleteObject(object); });
        return;
    }
    if (!object->m_context) {
        // The delete was saved: the object comes back as a new row with its old key (keys are
        // never given out twice).
        object->m_committed.reset();
        insertObject(object);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CBContextPrivate::scheduleProcessing()
{
    if (processScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // The timer runs in the application's thread. For a context used on another thread, or without
    // an application, nothing is scheduled and processPendingChanges has to be called directly.
    if (!app || QThread::currentThread() != app->thread())
        return;
    processScheduled = true;
    // The timer may fire after the context is gone. The weak pointer has expired by then, and the
    // context pointer is not touched.
    std::weak_ptr<bool> guard = alive;
    CBManagedObjectContext* context = q;
    QTimer::singleShot(0, app, [guard, context] {
        if (guard.expired())
            return;
        // Reset before processing, so changes made by observers can schedule the next round.
        context->d->processScheduled = false;
        context->processPendingChanges();
    });
}

void CBContextPrivate::postDidChange(const QList<CBManagedObject*>& insertedList,
                                     const QList<CBManagedObject*>& updatedList,
                                     const QList<CBManagedObject*>& deletedList)
{
    if (insertedList.isEmpty() && updatedList.isEmpty() && deletedList.isEmpty())
        return;
    QVariantMap info;
    info.insert(CBInsertedObjectsKey, CBVariantList(insertedList));
    info.insert(CBUpdatedObjectsKey, CBVariantList(updatedList));
    info.insert(CBDeletedObjectsKey, CBVariantList(deletedList));
    CBNotificationCenter::defaultCenter().postNotification(CBManagedObjectContextObjectsDidChangeNotification, q, info);
}

// ---------------------------------------------------------------------------------------------
// The context

CBManagedObjectContext::CBManagedObjectContext(std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
    : d(std::make_unique<CBContextPrivate>(this))
{
    // No connection is opened here; ensureConnection does that when the store is first needed.
    d->coordinator = std::move(coordinator);
}

void CBManagedObjectContext::setProcessIsEnding(bool ending)
{
    contextsProcessIsEnding() = ending;
}

CBManagedObjectContext::~CBManagedObjectContext()
{
    // The document state is told while the objects still exist, so it can let go of them.
    if (d->coordinator && d->coordinator->documentState())
        d->coordinator->documentState()->contextWillBeDestroyed(this);
    *d->alive = false;
    // Objects go first, then the kept transaction is committed, and the sync comes last so that it
    // covers that commit. Unsaved changes are lost with the objects.
    d->destroyAll();
    d->commitKeptSaves();
    d->syncDeferredSaves();
}

void CBManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
{
    if (d->coordinator && d->coordinator->documentState())
        d->coordinator->documentState()->contextWillDropObjects(this);
    // Runs the same steps as the destructor, in the same order and on the old connection, before
    // the new coordinator takes over.
    d->destroyAll();
    d->commitKeptSaves();
    d->syncDeferredSaves();
    d->connection.reset();
    d->state.reset();
    // destroyAll empties the maps but keeps the list; its length belongs to the old model and
    // mapFor sizes it anew for the next one.
    d->registered.clear();
    d->coordinator = std::move(coordinator);
}

const std::shared_ptr<CBPersistentStoreCoordinator>& CBManagedObjectContext::persistentStoreCoordinator() const
{
    return d->coordinator;
}

const CBManagedObjectModel* CBManagedObjectContext::managedObjectModel() const
{
    return d->coordinator ? d->coordinator->managedObjectModel().get() : nullptr;
}

void CBManagedObjectContext::setUndoManager(CBUndoManager* undoManager)
{
    // The old manager's actions for this context hold object pointers and would otherwise remain
    // with a manager the context no longer clears.
    if (d->undoManager && d->undoManager != undoManager)
        d->undoManager->removeAllActionsWithTarget(this);
    d->undoManager = undoManager;
}

CBUndoManager* CBManagedObjectContext::undoManager() const
{
    return d->undoManager;
}

void CBManagedObjectContext::undo()
{
    if (d->undoManager)
        d->undoManager->undo();
}

void CBManagedObjectContext::redo()
{
    if (d->undoManager)
        d->undoManager->redo();
}

// Makes a new object with a temporary key and the model's default values. It returns null without
// a model, for an unknown name and for an abstract entity.
CBManagedObject* CBManagedObjectContext::insertNewObject(const QString& entityName)
{
    const CBManagedObjectModel* model = managedObjectModel();
    const CBEntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    if (!entity || entity->isAbstract())
        return nullptr;
    CBManagedObject* object = d->instantiate(entity);
    object->m_key = -g_nextTemporaryKey.fetch_add(1);
    object->m_slots.reset(entity->slotCount());
    // Defaults go straight into the slots, so they are neither announced nor registered for undo
    // as separate changes.
    for (const CBPropertyDescription* p : entity->properties()) {
        if (!p->isRelationship())
            object->m_slots.setValue(p->slotIndex(), static_cast<const CBAttributeDescription*>(p)->defaultValue());
    }
    d->insertObject(object);
    // Called after insertion, so values a subclass sets here are handled as normal changes of an
    // object that belongs to the context.
    object->awakeFromInsert();
    return object;
}

void CBManagedObjectContext::deleteObject(CBManagedObject* object)
{
    d->deleteObject(object);
}

void CBManagedObjectContext::processPendingChanges()
{
    if (d->pendingInserted.isEmpty() && d->pendingUpdated.isEmpty() && d->pendingDeleted.isEmpty())
        return;
    // The pending sets are copied and emptied before the notification goes out. Changes that
    // observers make while they are told then land in the next round and are not lost.
    QList<CBManagedObject*> insertedList = d->pendingInserted.toList();
    QList<CBManagedObject*> updatedList;
    d->pendingUpdated.forEach([&](CBManagedObject* o) {
        // An object both inserted and changed is reported as inserted, one changed and deleted as
        // deleted.
        if (!d->pendingInserted.contains(o) && !d->pendingDeleted.contains(o))
            updatedList.append(o);
    });
    QList<CBManagedObject*> deletedList = d->pendingDeleted.toList();
    d->pendingInserted.clear();
    d->pendingUpdated.clear();
    d->pendingDeleted.clear();
    d->postDidChange(insertedList, updatedList, deletedList);
}

bool CBManagedObjectContext::hasChanges() const
{
    return !d->inserted.isEmpty() || !d->updated.isEmpty() || !d->deleted.isEmpty();
}

QList<CBManagedObject*> CBManagedObjectContext::insertedObjects() const
{
    return d->inserted.toList();
}

QList<CBManagedObject*> CBManagedObjectContext::updatedObjects() const
{
    return d->updated.toList();
}

QList<CBManagedObject*> CBManagedObjectContext::deletedObjects() const
{
    return d->deleted.toList();
}

QList<CBManagedObject*> CBManagedObjectContext::registeredObjects() const
{
    QList<CBManagedObject*> out;
    for (const auto& map : d->registered)
        for (CBManagedObject* o : map)
            out.append(o);
    // The identity map's order changes from run to run; the answer does not.
    std::sort(out.begin(), out.end(),
              [](const CBManagedObject* a, const CBManagedObject* b) { return CBManagedObject::compareIdentities(a, b) < 0; });
    // New objects have no place in the identity map and follow in insertion order. Those with a
    // positive key were listed from the map already.
    d->inserted.forEach([&](CBManagedObject* o) {
        if (o->m_key < 0)
            out.append(o);
    });
    return out;
}

CBManagedObject* CBManagedObjectContext::objectRegisteredForID(const CBManagedObjectID& objectID) const
{
    if (!objectID.isValid())
        return nullptr;
    return d->registeredObject(objectID.entity(), objectID.primaryKey());
}

// Returns the object for an identity, as a fault if it is not in memory yet. It does not promise
// that the row exists: existingObjectWithID fires the fault to find out.
CBManagedObject* CBManagedObjectContext::objectWithID(const CBManagedObjectID& objectID)
{
    if (!objectID.isValid() || objectID.entity()->managedObjectModel() != managedObjectModel())
        return nullptr;
    if (CBManagedObject* o = objectRegisteredForID(objectID))
        return o;
    // A temporary identity that is not registered here has no row to read.
    if (objectID.isTemporaryID() || !d->ensureConnection(nullptr))
        return nullptr;
    // An identity without a store identifier is accepted; one that names another store is refused,
    // since the same key would mean a different row there.
    if (!objectID.storeIdentifier().isEmpty() && objectID.storeIdentifier() != d->state->identifier)
        return nullptr;
    const CBEntityDescription* entity = objectID.entity();
    if (!entity->subentities().isEmpty()) {
        // The identity may name a parent entity: the row's kind decides the object's entity and
        // class (an object of the parent would lack its sub-entity's properties and class).
        CBSQLiteStatement* s = d->connection->prepare(
            QStringLiteral("SELECT ent FROM %1 WHERE pk=?").arg(CBSQLQuote(d->schema().tableOf(entity).name)));
        if (s) {
            StatementScope scope{s};
            s->bindInt64(1, objectID.primaryKey());
            if (s->step() == CBSQLiteStatement::Row)
                if (const CBEntityDescription* stored = d->schema().entityForKind(int(s->int64(0)));
                    stored && stored->isKindOfEntity(entity))
                    entity = stored;
        }
    }
    return d->faultFor(entity, objectID.primaryKey());
}

CBManagedObject* CBManagedObjectContext::existingObjectWithID(const CBManagedObjectID& objectID, QString* error)
{
    CBManagedObject* object = objectWithID(objectID);
    if (object) {
        // Firing reads the row, and a row that is gone sets the Missing flag tested next.
        d->fire(object);
        if (!(object->m_flags & CBManagedObject::Missing) && !(object->m_flags & CBManagedObject::Deleted))
            return object;
    }
    if (error)
        *error = QStringLiteral("The object %1 does not exist.").arg(objectID.URIString());
    return nullptr;
}

CBManagedObjectID CBManagedObjectContext::managedObjectIDForURIRepresentation(const QUrl& uri) const
{
    return managedObjectIDForURIRepresentation(uri.toString());
}

CBManagedObjectID CBManagedObjectContext::managedObjectIDForURIRepresentation(const QString& uri) const
{
    return d->coordinator ? d->coordinator->managedObjectIDForURIRepresentation(uri) : CBManagedObjectID();
}

// Brings an object up to the store's state. With mergeChanges its unsaved changes are laid over
// the new values; without it the object becomes a fault again and is read on next use. New objects
// are skipped, as they have no row.
void CBManagedObjectContext::refreshObject(CBManagedObject* object, bool mergeChanges)
{
    if (!object || object->m_context != this || (object->m_flags & CBManagedObject::Inserted))
        return;
    // The store may have moved on: its owners are asked again.
    d->storeOwners.clear();
    // A fault will read its row anyway, so just what was prefetched for it has to go.
    if (object->m_flags & CBManagedObject::Fault) {
        CBContextPrivate::dropPartial(object);
        return;
    }
    if (mergeChanges && object->hasChanges()) {
        d->readRow(object, object->m_key, true, true);
        return;
    }
    // Unsaved changes are dropped (the partners' inverse changes stay; refresh them as well).
    if (object->m_flags & CBManagedObject::Updated) {
        d->updated.remove(object);
        d->pendingUpdated.remove(object);
    }
    if (object->m_flags & CBManagedObject::Deleted) {
        d->deleted.remove(object);
        d->pendingDeleted.remove(object);
    }
    object->m_committed.reset();
    object->m_slots.clear();
    // AwakeFetched survives, so the next read does not call awakeFromFetch a second time.
    object->m_flags = (object->m_flags & CBManagedObject::AwakeFetched) | CBManagedObject::Fault;
}

// Puts changed and deleted objects back to their committed values and takes new ones out of the
// context. Undo actions for this context are dropped too, as they describe steps from a state that
// is gone.
void CBManagedObjectContext::rollback()
{
    QList<CBManagedObject*> restored;
    // What the store says is all there is again.
    d->ownerHints.clear();
    d->storeOwners.clear();
    auto restore = [&](CBManagedObject* o) {
        if (o->m_committed) {
            // A copy, because observers told inside the loop may change the object and with it the
            // original table.
            QHash<int, QVariant> committed = *o->m_committed;
            for (auto it = committed.constBegin(); it != committed.constEnd(); ++it) {
                const CBPropertyDescription* p = o->m_entity->properties()[size_t(it.key())];
                const QVariant current = d->slotValue(o, p->slotIndex());
                o->willChangeValueForKey(p->name());
                d->announceCompanions(p, current, *it, false);
                // Found after the announcement: an observer may have added a slot.
                if (isToMany(p)) {
                    std::unique_ptr<CBToManySet> set;
                    // With the marker the stored members were never read, so the set is dropped
                    // and loadedSet fetches it when needed.
                    if (!isStoreListMarker(*it)) {
                        set = std::make_unique<CBToManySet>();
                        set->loaded = true;
                        for (const QVariant& v : it->toList())
                            set->append(asManaged(v));
                    }
                    o->m_slots.setMany(p->slotIndex(), std::move(set));
                } else {
                    o->m_slots.at(p->slotIndex()).value = *it;
                }
                d->announceCompanions(p, current, *it, true);
                o->didChangeValueForKey(p->name());
            }
            o->m_committed.reset();
        }
        // Sets changed without being read hold only additions and removals: drop them.
        if (o->m_slots)
            for (const CBRelationshipDescription* r : o->m_entity->relationships()) {
                if (!r->isToMany())
                    continue;
                if (const CBToManySet* set = o->m_slots.many(r->slotIndex()); set && set->hasDeltas())
                    o->m_slots.setMany(r->slotIndex(), nullptr);
            }
        o->m_flags &= ~(CBManagedObject::Updated | CBManagedObject::Deleted);
        restored.append(o);
    };
    // Lists are taken before the loops because restoring announces changes, and observers may
    // alter the sets meanwhile.
    QList<CBManagedObject*> updatedList = d->updated.toList();
    QList<CBManagedObject*> deletedList = d->deleted.toList();
    QList<CBManagedObject*> insertedList = d->inserted.toList();
    for (CBManagedObject* o : std::as_const(updatedList))
        restore(o);
    for (CBManagedObject* o : std::as_const(deletedList))
        restore(o);
    for (CBManagedObject* o : std::as_const(insertedList)) {
        d->forgetObject(o);
        o->m_flags &= ~CBManagedObject::Inserted;
    }
    d->updated.clear();
    d->deleted.clear();
    d->inserted.clear();
    d->pendingInserted.clear();
    d->pendingUpdated.clear();
    d->pendingDeleted.clear();
    if (d->undoManager)
        d->undoManager->removeAllActionsWithTarget(this);
    // The roles are swapped on purpose: deleted objects are back and count as inserted, while the
    // new ones are gone and count as deleted.
    d->postDidChange(deletedList, updatedList, insertedList);
}

void CBManagedObjectContext::reset()
{
    // The document state hears of it before the objects go. The connection and the coordinator
    // stay, so the context can load objects again afterwards.
    if (d->coordinator && d->coordinator->documentState())
        d->coordinator->documentState()->contextWillDropObjects(this);
    d->destroyAll();
}

void CBManagedObjectContext::setSaveProgressHandler(std::function<void(qint64, qint64)> handler)
{
    d->progress = std::move(handler);
}

void CBManagedObjectContext::setSaveStopCheck(std::function<bool()> check)
{
    d->saveStop = std::move(check);
}
