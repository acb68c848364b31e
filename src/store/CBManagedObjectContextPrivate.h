#pragma once

// Internals shared by the context and the managed object (store internals only).

#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBStoreSchema.h"
#include "store/CBStoreSQLite.h"

#include <optional>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <vector>

class CBAggregateRequest;
class CBFetchRequest;
struct CBAggregateRow;
class CBUndoManager;
struct CBSaveBatch;

// How long a save waits while another connection (a context on another thread, another program)
// holds the store's write lock. On the main thread the window must not freeze for long: the save
// then fails with "the collection is busy" and keeps its changes, to be tried again. Elsewhere
// nobody waits on the thread, and a long save of another context is worth waiting for.
constexpr int kMainThreadBusyTimeout = 2000;   // milliseconds
constexpr int kOtherThreadBusyTimeout = 60000; // milliseconds

// The managed object a value holds, or null.
inline CBManagedObject* asManaged(const QVariant& value)
{
    return dynamic_cast<CBManagedObject*>(CBObjectFromVariant(value));
}

// Resets a statement when the scope ends, so that no read transaction stays open.
struct StatementScope
{
    CBSQLiteStatement* statement;
    ~StatementScope()
    {
        if (statement)
            statement->reset();
    }
};

// The members of a to-many relationship in their order. A set that was not read yet ("not loaded")
// records only what was added and removed, so that keeping an inverse does not read a large set.
struct CBToManySet
{
    bool loaded = false;
    std::vector<CBManagedObject*> items;  // loaded: the members; otherwise: added ones
    std::vector<CBManagedObject*> removed; // not loaded: removed ones
    qint64 storedCount = -1;               // not loaded: the members the store held when counted
    std::unique_ptr<QSet<CBManagedObject*>> index;

    bool contains(CBManagedObject* object) const;
    void append(CBManagedObject* object);
    // Answers the position it had, or -1.
    qsizetype remove(CBManagedObject* object);
    void insertAt(qsizetype position, CBManagedObject* object);
    bool hasDeltas() const { return !loaded && (!items.empty() || !removed.empty()); }
    void rebuildIndex();
};

// A to-one read from a row, in its slot until the slot is first read: the object is made then.
// Most rows name objects no one reads (an identity companion for every track), and making a fault
// for each cost a tenth of building a tree.
struct CBStoreReference
{
    const CBEntityDescription* entity = nullptr;
    qint64 key = 0;
    bool operator==(const CBStoreReference&) const = default;
};
Q_DECLARE_METATYPE(CBStoreReference)

// Stands for "the committed value is what the store holds" for a to-many set changed unread.
struct CBStoreListMarker
{
    bool operator==(const CBStoreListMarker&) const { return true; }
};
Q_DECLARE_METATYPE(CBStoreListMarker)

inline bool isStoreListMarker(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<CBStoreListMarker>();
}

// Insertion-ordered set of objects with constant-time insert, remove and lookup.
class CBObjectOrderedSet
{
public:
    bool insert(CBManagedObject* object);
    bool remove(CBManagedObject* object);
    bool contains(CBManagedObject* object) const { return m_position.contains(object); }
    qsizetype size() const { return m_position.size(); }
    bool isEmpty() const { return m_position.isEmpty(); }
    void clear();
    QList<CBManagedObject*> toList() const;
    template<typename F>
    void forEach(F f) const
    {
        for (CBManagedObject* o : m_items)
            if (o)
                f(o);
    }

private:
    std::vector<CBManagedObject*> m_items;
    QHash<CBManagedObject*, size_t> m_position;
    size_t m_holes = 0;
};

// The context's inserted, updated or deleted objects: in the order they came (saves write them in
// that order), and by entity, so that a fetch walks the unsaved objects of its own entity, not
// every one of the context (before a save that is every album, disc and track added so far).
class CBChangedObjects
{
public:
    bool insert(CBManagedObject* object);
    bool remove(CBManagedObject* object);
    bool contains(CBManagedObject* object) const { return m_all.contains(object); }
    qsizetype size() const { return m_all.size(); }
    bool isEmpty() const { return m_all.isEmpty(); }
    void clear();
    QList<CBManagedObject*> toList() const { return m_all.toList(); }
    template<typename F>
    void forEach(F f) const
    {
        m_all.forEach(f);
    }
    // Those of the entity itself, not of its sub-entities.
    template<typename F>
    void forEachOfEntity(const CBEntityDescription* entity, F f) const
    {
        if (const Bucket* bucket = bucketOf(entity))
            bucket->all.forEach(f);
    }
    bool holdsEntity(const CBEntityDescription* entity) const
    {
        const Bucket* bucket = bucketOf(entity);
        return bucket && !bucket->all.isEmpty();
    }
    // Whether one of the entity's had a row in the store (a key of the store's) when it came in.
    bool holdsStoredOfEntity(const CBEntityDescription* entity) const
    {
        const Bucket* bucket = bucketOf(entity);
        return bucket && !bucket->stored.isEmpty();
    }

private:
    struct Bucket
    {
        CBObjectOrderedSet all, stored;
    };
    const Bucket* bucketOf(const CBEntityDescription* entity) const;
    CBObjectOrderedSet m_all;
    std::vector<Bucket> m_byEntity;
};

// A row's primary key in the identity map. Rows are mostly read in key order (a disc's tracks, a
// chunk of keys), so neighbouring keys take neighbouring buckets, 64 to a block, and each read
// touches the block the last one touched; the blocks are spread as any hash spreads keys, so no
// long run of taken buckets forms for other keys to walk.
struct CBRowKey
{
    CBRowKey(qint64 key) : key(key) {} // NOLINT(google-explicit-constructor): used as the key it wraps
    qint64 key;
    friend bool operator==(CBRowKey a, CBRowKey b) noexcept { return a.key == b.key; }
};

inline size_t qHash(CBRowKey row, size_t seed = 0) noexcept
{
    const auto key = quint64(row.key);
    return size_t(qHash(key >> 6, seed) << 6) | size_t(key & 63);
}

struct CBContextPrivate
{
    explicit CBContextPrivate(CBManagedObjectContext* context) : q(context) {}

    // While rows are read in one go (a fetch, a prefetch): the dates already made, by their
    // stored milliseconds. Many rows share a date, and making a local date asks the time zone;
    // a copy is the same value. Kept for one batch only, so a changed time zone counts.
    struct DateBatch
    {
        // Out of line: inlined, GCC takes the pointer left to `made` for one kept past the batch.
        explicit DateBatch(const CBContextPrivate* d);
        ~DateBatch();
        const CBContextPrivate* d;
        bool owner;
        QHash<qint64, QDateTime> made;
    };
    mutable QHash<qint64, QDateTime>* dates = nullptr;

    CBManagedObjectContext* q;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    std::shared_ptr<const CBStoreState> state;
    std::unique_ptr<CBSQLiteConnection> connection;
    // Identity map: per root entity index, primary key → object.
    std::vector<QHash<CBRowKey, CBManagedObject*>> registered;
    CBChangedObjects inserted, updated, deleted;
    CBObjectOrderedSet pendingInserted, pendingUpdated, pendingDeleted;
    // Every object made for this context, in the order they were made: the one owner of each, so
    // an object that leaves the identity map (deleted and saved, rolled back, merged away) stays
    // valid until reset or the context's end, and undo can bring it back.
    std::vector<std::unique_ptr<CBManagedObject>> objects;
    CBUndoManager* undoManager = nullptr;
    std::function<void(qint64, qint64)> progress;
    std::function<bool()> saveStop;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool processScheduled = false;
    // Objects whose to-one was set to point at an object that answers it through a relationship
    // stored by its inverse, since the last save: found before the store is asked. May hold stale
    // entries (checked on use); cleared by save, rollback and reset.
    QHash<CBManagedObject*, std::vector<CBManagedObject*>> ownerHints;
    // The owners the store held for objects whose relationship stored by its inverse was
    // prefetched (nullptr: none): ownerOf's first answer, taken only while that owner still points
    // at the object. Cleared whenever the store or the context's view of it changes (save, merge,
    // refresh, rollback, reset).
    QHash<const CBRelationshipDescription*, QHash<const CBManagedObject*, CBManagedObject*>> storeOwners;
    // Faults read in part hold the properties of one of these lists (by property index), found
    // by the entity and names a fetch asked for.
    std::vector<std::vector<bool>> partialLists;
    QHash<QString, quint16> partialListIndex;

    // Connection and schema
    bool ensureConnection(QString* error);
    // Saves return before the log is on the disk (setDefersDiskSync).
    bool defersDiskSync = false;
    // Puts the connection's log on the disk and sets it synchronous again.
    // False when the disk refused the log's sync: the message goes to `error`, or to the system
    // log when no one asks.
    bool syncDeferredSaves(QString* error = nullptr);
    // Saves go into one write transaction kept open across them (setKeepsWriteTransaction).
    bool keepsWriteTransaction = false;
    // Saves released into that transaction since its last commit.
    int keptSaves = 0;
    // Why saves kept in the transaction were lost, told by the next commit.
    QString lostKeptSaves;
    // Whether the last save or commit failed on the store's disk (CBSQLiteConnection::failedOnTheDisk).
    bool lastFailureOnTheDisk = false;
    // Commits the kept transaction, if one is open; false (with `error`, else in the system log)
    // when saves kept in it were lost.
    bool commitKeptSaves(QString* error = nullptr);
    void noteKeptSavesLost(const QString& why);
    // After a restart of the log that readers or writers held off: no new try before the log
    // holds more frames than this (0: none held off).
    int logRestartHeldOffUntil = 0;
    const CBStoreSchema& schema() const { return *state->schema; }

    // Identity
    QHash<CBRowKey, CBManagedObject*>& mapFor(const CBEntityDescription* entity);
    CBManagedObject* registeredObject(const CBEntityDescription* entity, qint64 key) const;
    // A new object of the entity, owned by this context.
    CBManagedObject* instantiate(const CBEntityDescription* entity);
    CBManagedObject* faultFor(const CBEntityDescription* entity, qint64 key);
    void forgetObject(CBManagedObject* object); // unregisters; the object stays owned (and valid)
    // Forgets and destroys every object; nothing keeps a pointer to one afterwards.
    void destroyAll();

    // Rows
    // Whether the object's slots answer the property: a fired object's do, a fault's do not,
    // but for the properties a fault read in part holds.
    bool holds(const CBManagedObject* object, const CBPropertyDescription* property) const
    {
        if (!(object->m_flags & CBManagedObject::Fault))
            return true;
        if (!object->m_partial)
            return false;
        const std::vector<bool>& list = partialLists[object->m_partial - 1];
        return size_t(property->index()) < list.size() && list[size_t(property->index())];
    }
    // A fault read in part forgets what it read (the store changed under it).
    static void dropPartial(CBManagedObject* object);
    void fire(CBManagedObject* object) const;
    bool readRow(CBManagedObject* object, qint64 key, bool keepChanges, bool announce) const;
    // Fills the object from a whole row. A fault read in part keeps the to-many sets read
    // meanwhile. With `columns` (a row of some columns only, by a whole row's column: the
    // column in this one, or -1), only those values are filled.
    void fillFromStatement(CBManagedObject* object, const CBSQLiteStatement& row,
                           const std::vector<int>* columns = nullptr) const;
    QVariant decodeAttribute(const CBAttributeDescription* attribute, const CBSQLiteStatement& row, int column) const;
    QVariant encodeAttribute(const CBAttributeDescription* attribute, const QVariant& value) const;
    QList<CBManagedObject*> storeMembers(CBManagedObject* object, const CBRelationshipDescription* relationship) const;
    // storeMembers for a many-to-many relationship whose members are of one entity: the join rows
    // alone, and the rows of members not read here yet, to learn that they are there.
    QList<CBManagedObject*> joinRowMembers(CBManagedObject* object, const CBRelationshipDescription* relationship) const;
    // The object's set, the object's row read first unless `read` (to read the members only) and
    // the object is a fault read in part, which keeps its sets when its row is read.
    CBToManySet& setFor(CBManagedObject* object, const CBRelationshipDescription* relationship, bool read = false) const;
    CBToManySet& loadedSet(CBManagedObject* object, const CBRelationshipDescription* relationship,
                           bool read = false) const;

    // Reading values
    QVariant value(const CBManagedObject* object, const CBPropertyDescription* property) const;
    // A slot's value as stored, a to-one read from a row made into its object first (and kept so).
    // Every read of a to-one's slot goes through here.
    QVariant slotValue(const CBManagedObject* object, int slotIndex) const;
    // The objects of the to-ones read from a row and not yet read, made (before an object leaves
    // its context, which could not make them after).
    void resolveReferences(CBManagedObject* object) const;
    // The value of a relationship stored by its inverse: the object whose inverse points at
    // `object`, from this context's unsaved changes, then from the store (with `storeOnly`, from
    // the store alone: the committed value).
    CBManagedObject* ownerOf(const CBManagedObject* object, const CBRelationshipDescription* relationship,
                             bool storeOnly = false) const;
    // Announces (will or did) a change of a relationship stored by its inverse on the objects
    // that an owner's to-one `property` leaves and reaches; nothing for other properties.
    void announceCompanions(const CBPropertyDescription* property, const QVariant& from, const QVariant& to,
                            bool did) const;
    QVariant committedValue(const CBManagedObject* object, const CBPropertyDescription* property) const;

    // Raw changes (record the change, register undo when asked, announce when asked).
    void recordChange(CBManagedObject* object, const CBPropertyDescription* property);
    void markUpdated(CBManagedObject* object);
    void setSlot(CBManagedObject* object, const CBPropertyDescription* property, const QVariant& value,
                 bool announce, bool registerUndo);
    void addToSet(CBManagedObject* object, const CBRelationshipDescription* relationship, CBManagedObject* member,
                  qsizetype position, bool announce, bool registerUndo);
    void removeFromSet(CBManagedObject* object, const CBRelationshipDescription* relationship,
                       CBManagedObject* member, bool announce, bool registerUndo);
    bool undoEnabled() const;
    void registerUndo(std::function<void()> action);

    // Changes with inverse upkeep.
    void setValue(CBManagedObject* object, const CBPropertyDescription* property, const QVariant& value);
    void setToOne(CBManagedObject* object, const CBRelationshipDescription* relationship, CBManagedObject* target);
    void addToMany(CBManagedObject* object, const CBRelationshipDescription* relationship, CBManagedObject* member);
    void removeFromMany(CBManagedObject* object, const CBRelationshipDescription* relationship,
                        CBManagedObject* member);
    // The object a relationship may take: null for nil; nothing (after a system-log line) for a
    // value that is no stored object or of the wrong entity, which is bad data and changes
    // nothing. An object of another context is a programming error: "InvalidArgument".
    std::optional<CBManagedObject*> checkedTarget(CBManagedObject* object, const CBRelationshipDescription* relationship,
                                                  const QVariant& value) const;

    // Insert and delete
    void insertObject(CBManagedObject* object);
    void uninsertObject(CBManagedObject* object);
    void deleteObject(CBManagedObject* object);
    void undeleteObject(CBManagedObject* object, bool wasSaved);

    // Notifications
    void scheduleProcessing();
    void postDidChange(const QList<CBManagedObject*>& inserted, const QList<CBManagedObject*>& updated,
                       const QList<CBManagedObject*>& deleted);

    // Fetching
    QList<CBManagedObject*> fetch(const CBFetchRequest& request, bool countOnly, qint64* count, QString* error);
    // CBExecuteAggregateRequest (CBAggregateRequest.h).
    QList<CBAggregateRow> aggregate(const CBAggregateRequest& request, QString* error);
    // CBGreatestValueForKeyPath (CBAggregateRequest.h).
    QVariant greatest(const QString& entityName, const QString& keyPath, QString* error);
    static CBContextPrivate* of(CBManagedObjectContext* context) { return context->d.get(); }
    // The row's key (a new object's is below 0), for helpers that are not the object's friends.
    static qint64 keyOf(const CBManagedObject* object) { return object->m_key; }
    // A fetch's road for rows read in part through a filter that joins: the matching keys in key
    // order (into `results`, changed objects left out), then the columns of those never read.
    // `filterKeys` selects the key and kind of the matching rows.
    bool readKeysThenUnreadRows(const CBEntityDescription* entity, const QString& filterKeys, const QVariantList& binds, const QStringList& selectColumns,
                                const std::vector<int>& partialColumns, quint16 partialList,
                                QList<CBManagedObject*>& results, QString* error);

    // Prefetching (CBManagedObjectContextPrefetch.cpp)
    // Reads the rows of the stored faults, a chunk of keys per query; a fault whose row is gone
    // stays a fault (firing it later says so).
    // The objects whose rows were read are awoken at the end, or added to `awaken` for the caller
    // to wake once more rows are in (what an object reads when it wakes is then there already).
    // False when the rows could not be read (those read so far are kept).
    bool fireFaults(const std::vector<CBManagedObject*>& faults, std::vector<CBManagedObject*>* awaken = nullptr);
    // Reads the attribute of that name into the faults read in part that lack it, a chunk of
    // keys per query: they hold it afterwards, and are still read whole when touched otherwise.
    void readAttributeInPart(const QList<CBManagedObject*>& objects, const QString& attribute);
    // The list that holds these properties of the entity (0 once there are too many lists).
    quint16 partialListFor(const CBEntityDescription* entity, std::vector<bool> held);
    // What a fault of the entity read in part with the named properties reads: their columns
    // ("t.<column>", to-ones with their kind) appended to `select`, and each whole-row column's
    // place in a row of "t.pk,t.ent,t.ver" and then `select` in `columns` (-1: not read). Answers
    // the list of what such a fault holds, 0 when it would hold nothing (read whole then).
    quint16 partialSelect(const CBEntityDescription* entity, const QStringList& names, QStringList* select,
                          std::vector<int>* columns);
    // Reads one relationship of the objects of this context that have it: the members of unread
    // to-many sets with their rows, or the rows of to-one targets that are faults. With
    // `properties`, to-many members of the relationship's own entity are read in part.
    void prefetch(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* relationship,
                  std::vector<CBManagedObject*>* awaken = nullptr, bool rows = true, const QStringList& properties = {});
    // A to-one stored by its inverse: each object's owner as ownerOf would read it from the store
    // (the lowest key among the rows that name it), for all of them in a few queries, kept in
    // storeOwners; with `rows` the owners' rows are read too.
    void prefetchStoredOwners(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* relationship,
                              std::vector<CBManagedObject*>* awaken, bool rows);
    // The objects of this context that have the relationship, their faults fired, each once and
    // by ascending key: for a to-many one only those whose set is neither read nor changed unread.
    std::vector<CBManagedObject*> unreadOwners(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* r,
                                               std::vector<CBManagedObject*>* awaken,
                                               std::vector<CBManagedObject*>* owners = nullptr);
    static void sortByKey(std::vector<CBManagedObject*>& objects);
    static QList<qint64> keysOf(const std::vector<CBManagedObject*>& objects);
    // The position of a key among ascending keys, or -1; rows come by ascending key, so the
    // position after the last one found (`hint`) is tried first.
    static qsizetype ownerAt(const QList<qint64>& keys, qint64 key, qsizetype hint);
    // Counts the members of the owners' unread to-many sets (CBToManySet::storedCount).
    void prefetchCounts(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* relationship);
    void awake(const std::vector<CBManagedObject*>& objects);
    // Wakes the objects, or adds them to `awaken` when the caller wakes them later.
    void handOver(const std::vector<CBManagedObject*>& filled, std::vector<CBManagedObject*>* awaken);

    // Saving
    bool validateForSave(QString* error);
    // How long a save waits for another writer: see kMainThreadBusyTimeout.
    void applyBusyTimeout();
    // Writes every change in one transaction, phase by phase. New objects get their keys at once
    // (listed in the batch, given back if the save fails).
    bool writeChanges(CBSaveBatch& batch, QString* error);
    bool assignKeys(CBSaveBatch& batch);
    bool writeInserts(CBSaveBatch& batch);
    bool writeUpdates(CBSaveBatch& batch);
    bool writeJoinRows(CBSaveBatch& batch);
    bool writeDeletes(CBSaveBatch& batch);
    // Binds the columns of `properties` from `index` on (two for a to-one); answers the next index.
    int bindColumns(const CBSaveBatch& batch, CBSQLiteStatement* statement, int index, const CBManagedObject* object,
                    const std::vector<const CBPropertyDescription*>& properties) const;
};

// Whether fetches may translate predicates and sort descriptors to SQL (tests switch it off to
// compare with in-memory evaluation).
void CBStoreSetSQLTranslationEnabled(bool enabled);
bool CBStoreSQLTranslationEnabled();
