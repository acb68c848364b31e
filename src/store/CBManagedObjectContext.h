#pragma once

// A scratch pad of objects on one store: it fetches, tracks inserts, changes and deletes, and saves
// them in one transaction. A context belongs to the thread that uses it; each has its own
// connection to the store file. Contexts on other threads hand their saves to the main context
// with mergeChangesFromContextDidSaveNotification (see docs/store.md).

#include "platform/CBObject.h"
#include "store/CBManagedObjectID.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CBFetchRequest;
class CBManagedObject;
class CBManagedObjectModel;
class CBPersistentStoreCoordinator;
class CBUndoManager;
struct CBContextPrivate;
class CBSQLiteStatement;

// One row read by CBManagedObjectContext::readRows, valid during the call that gets it.
class CBStoredRow
{
public:
    explicit CBStoredRow(const CBSQLiteStatement& statement) : m_statement(statement) {}
    int columnCount() const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // As SQLite holds it: qlonglong, double, QString, QByteArray or nil.
    QVariant value(int column) const;

private:
    const CBSQLiteStatement& m_statement;
};
struct CBNotification;

// Posted by processPendingChanges (and by merges) with the keys below.
inline const QString CBManagedObjectContextObjectsDidChangeNotification =
    QStringLiteral("CBManagedObjectContextObjectsDidChangeNotification");
// Posted after a successful save, on the saving context's thread.
inline const QString CBManagedObjectContextDidSaveNotification =
    QStringLiteral("CBManagedObjectContextDidSaveNotification");
// QVariantList of CBObject* (valid on the posting context's thread only).
inline const QString CBInsertedObjectsKey = QStringLiteral("inserted");
inline const QString CBUpdatedObjectsKey = QStringLiteral("updated");
inline const QString CBDeletedObjectsKey = QStringLiteral("deleted");
// The object identities (a CBManagedObjectIDList; toStringList() gives their URIs): what another
// thread may use.
inline const QString CBInsertedObjectIDsKey = QStringLiteral("insertedObjectIDs");
inline const QString CBUpdatedObjectIDsKey = QStringLiteral("updatedObjectIDs");
inline const QString CBDeletedObjectIDsKey = QStringLiteral("deletedObjectIDs");

class CBManagedObjectContext : public CBObject
{
    CB_OBJECT(CBManagedObjectContext)
public:
    explicit CBManagedObjectContext(std::shared_ptr<CBPersistentStoreCoordinator> coordinator = {});
    ~CBManagedObjectContext() override;

    // Set once the process is ending, after the last save: a context going away then detaches its
    // objects and closes its store connection as always, but leaves their memory to the system,
    // since freeing millions of objects one by one took most of a quit. Main thread only.
    static void setProcessIsEnding(bool ending);

    void setPersistentStoreCoordinator(std::shared_ptr<CBPersistentStoreCoordinator> coordinator);
    const std::shared_ptr<CBPersistentStoreCoordinator>& persistentStoreCoordinator() const;
    const CBManagedObjectModel* managedObjectModel() const;

    // Changes register their undo here while registration is enabled (no undo manager: none).
    // The undo manager must outlive the context, or be unset before it goes.
    void setUndoManager(CBUndoManager* undoManager);
    CBUndoManager* undoManager() const;
    void undo();
    void redo();

    // A new object of the entity (its class made by the class registry), with the attributes'
    // default values; awakeFromInsert has run. nullptr for an unknown or abstract entity.
    CBManagedObject* insertNewObject(const QString& entityName);
    // Marks the object deleted and applies the delete rules at once: nullify clears the inverse,
    // cascade deletes the destinations, deny leaves the relationship and makes save refuse while
    // it leads to objects that are not deleted. Deleting a new object simply removes it, unless a
    // deny rule still holds it: then nothing changes and a system-log line says why.
    void deleteObject(CBManagedObject* object);

    // Objects of the entity (and its sub-entities unless the request says not) that match the
    // predicate, sorted, limited. Unsaved inserts count, unsaved deletes do not, and unsaved
    // changes are matched by their new values. An empty list with a message on failure.
    QList<CBManagedObject*> executeFetchRequest(const CBFetchRequest& request, QString* error = nullptr);
    // -1 with a message on failure.
    qint64 countForFetchRequest(const CBFetchRequest& request, QString* error = nullptr);

    // Reads a relationship of many objects at once instead of one query per object: the members
    // of to-many sets not read yet, with their rows, and the rows of to-one targets that are
    // still faults; for a to-one stored by its inverse, the owners the store holds (kept until the
    // store or this context's view of it changes). Sets already read or changed unread, new and
    // deleted objects and objects without the relationship are left as they are; what the objects
    // answer afterwards is what they would have answered anyway.
    // Without `rows`, to-many members come as faults (their identities alone; enough to count or
    // test them) and to-one targets are not read.
    void prefetchRelationship(const QList<CBManagedObject*>& objects, const QString& relationshipName, bool rows = true);
    // The same with to-many members read in part: faults that answer the named properties, as
    // the objects of a fetch that names its propertiesToFetch (members of another entity than
    // the relationship's own come as plain faults).
    void prefetchRelationship(const QList<CBManagedObject*>& objects, const QString& relationshipName,
                              const QStringList& properties);
    // Counts the members of a to-many relationship of many objects with a few queries, without
    // reading them: CBManagedObject::countOfObjectsForKey answers from the count until the set is
    // read or changed. Sets already read or changed unread are left as they are.
    void prefetchRelationshipCounts(const QList<CBManagedObject*>& objects, const QString& relationshipName);
    // The value of the destination's attribute that a to-one relationship keeps in the store
    // (CBRelationshipDescription::greatestKept) for each object, read from the kept table in a few
    // queries instead of reading every destination. known[i] is false where the store cannot
    // answer as the object would: a new, changed or deleted object, a destination read or changed
    // here, another context's object; ask the object then. Otherwise values[i] is the value
    // (nullopt: no destination, or no value). False, and nothing known, when the store keeps no
    // such table or cannot be read.
    bool keptValuesOf(const QList<CBManagedObject*>& objects, const QString& relationshipName,
                      std::vector<std::optional<qint64>>& values, std::vector<char>& known);
    // Reads the rows of the faults among the objects (faults read in part too) with a few queries,
    // as touching each would one by one.
    void prefetchObjects(const QList<CBManagedObject*>& objects);
    // Each step of a dotted key path in turn, over the objects the step before reached; stops at
    // the first step that is no relationship of any of them, reading it into those of them that
    // are faults read in part without it when it is an attribute. Answers the objects of the last
    // step read (the given objects when none was).
    QList<CBManagedObject*> prefetchKeyPath(const QList<CBManagedObject*>& objects, const QString& keyPath);

    // Writes every change in one transaction. On failure nothing is written, the context keeps
    // its changes, and the answer is false with a message.
    bool save(QString* error = nullptr);
    // Deletes in SQL, in one transaction and without reading them, the stored objects of
    // `entityName` (sub-entities included) that no object of `keeperEntityName` names by its to-one
    // `relationshipName`, and clears the keys of the rows that named them (their row version rises).
    // For one-off clean-ups of many objects an owner holds by its key: refused unless every
    // relationship of the entity is a to-one with the nullify rule stored by its inverse, and while
    // this context has unsaved changes. Afterwards this context takes in what went, and a did-save
    // notification (from this context) gives the deleted objects' identities and the owners' as
    // updated, for other contexts to merge. The number deleted, or -1 with a message.
    qint64 deleteObjectsNotNamedBy(const QString& entityName, const QString& keeperEntityName,
                                   const QString& relationshipName, QString* error = nullptr);
    // Runs one read-only SQL statement on this context's connection, for reading many stored
    // values without making objects of their rows. It sees what is saved in the store, not this
    // context's unsaved changes. The model's names are written in braces: {Entity} is the table of
    // the entity (shared with its root's other sub-entities), {Entity*} the list of kinds of the
    // entity and its sub-entities (for `ent IN ({Entity*})`), {Entity.Name} the column of an
    // attribute or of a to-one relationship that has one (its destination's key), and for a
    // many-to-many relationship a table of (owner, member, ord) as seen from the entity. Each row
    // goes to `row` (false from it stops); `bindings` are bound in order. False with a message when
    // a name is unknown, the statement would write, or it fails.
    bool readRows(const QString& sql, const QVariantList& bindings,
                  const std::function<bool(const CBStoredRow&)>& row, QString* error = nullptr);
    // Throws away every unsaved change: values return to their committed state, new objects leave
    // the context, deleted ones come back.
    void rollback();
    // Forgets every object (they are destroyed: hold none across a reset).
    void reset();
    // Posts the objects-did-change notification for the changes since the last call.
    void processPendingChanges();
    bool hasChanges() const;

    QList<CBManagedObject*> insertedObjects() const;
    QList<CBManagedObject*> updatedObjects() const;
    QList<CBManagedObject*> deletedObjects() const;
    QList<CBManagedObject*> registeredObjects() const;

    // The object for an identity: the registered one, else a fault (not checked against the store).
    CBManagedObject* objectWithID(const CBManagedObjectID& objectID);
    // The object only if its row exists (reads it); nullptr with a message otherwise.
    CBManagedObject* existingObjectWithID(const CBManagedObjectID& objectID, QString* error = nullptr);
    CBManagedObject* objectRegisteredForID(const CBManagedObjectID& objectID) const;
    // An invalid identity when the URI is not one of this store's.
    CBManagedObjectID managedObjectIDForURIRepresentation(const QUrl& uri) const;
    CBManagedObjectID managedObjectIDForURIRepresentation(const QString& uri) const;

    // Turns an unchanged object back into a fault (its row is read again when next touched);
    // with mergeChanges, a changed object keeps its changes and rereads the rest.
    void refreshObject(CBManagedObject* object, bool mergeChanges);

    // Brings another context's save into this one, using only the object URIs of the notification
    // (so the saving context may live on another thread): updated objects reread their rows and
    // keep this context's unsaved changes, deleted ones leave, inserted ones become fetchable.
    void mergeChangesFromContextDidSaveNotification(const CBNotification& notification);

    // Saves that return once their pages are in the store's write-ahead log, before the log is on
    // the disk (SQLite's synchronous=NORMAL on this context's connection alone): for a long run of
    // small saves, such as an import's one per album. A power cut may lose the last of them, never
    // damage the store. Turning it off, and the context's end, put what it saved on the disk;
    // every other context's saves stay synchronous. Off by default. Turning it off is false (with
    // `error`) when the disk refused that sync: the saves may then not outlast a power cut.
    bool setDefersDiskSync(bool defers, QString* error = nullptr);
    bool defersDiskSync() const;

    // For a long run of saves in a loop, such as an import's one per album, between two saves: once
    // the store's write-ahead log holds more than `frames` frames (as this context's last save left
    // it), folds the log into the store file on this context's connection and has the next save
    // write it from its start (SQLite's RESTART checkpoint, waiting at most the thread's busy
    // timeout), so the log file stays about `frames` frames long. The program's own background
    // checkpoints never catch up with such a writer. Readers or a writer that hold it off past the
    // timeout cost nothing more: it answers HeldOff and tries again only once the log has grown by
    // another `frames`. Never raises; a failure leaves the log as it was.
    enum class LogRestart { Short, Restarted, HeldOff, Failed };
    LogRestart restartStoreLogIfLonger(int frames);
    // The length such runs keep the log to: about 16 MB of 4 KiB pages.
    static constexpr int kLoopLogFrames = 4000;

    // For a long run of saves on one thread, such as an import's one per album: the saves go into
    // one write transaction kept open across them, each as a savepoint of its own. A save that
    // fails is undone alone, as ever; one that succeeds is in memory and in this context's view of
    // the store at once, but other connections (other contexts, other programs) see it, and it
    // outlasts a crash, only once commitSaves has run; until then the store's write lock stays
    // taken. The caller commits often (othersWaitToWrite tells when another context waits to
    // write); turning it off, the context's end and a change of store commit too. Off by default.
    void setKeepsWriteTransaction(bool keeps);
    bool keepsWriteTransaction() const;
    // Saves made since the last commit.
    int uncommittedSaves() const;
    // Commits the saves kept since the last commit. False with a message when they were lost
    // instead (the commit failed, or SQLite undid the transaction when a later save failed): the
    // store is then as the last successful commit left it.
    bool commitSaves(QString* error = nullptr);
    // Whether the last save or commit (commitSaves) failed on the store's disk (full, failing, not
    // writable) rather than on what it wrote: a run of saves stops there, as every next one would
    // fail too. False after one that succeeded.
    bool lastFailureWasOnTheDisk() const;
    // Whether another connection of this process waits for the store's write lock.
    bool othersWaitToWrite() const;

    // Called during save after each written row, with the rows written so far and the total.
    void setSaveProgressHandler(std::function<void(qint64 done, qint64 total)> handler);
    // Asked now and then while a save writes its rows (the XML import's save of an album of many
    // thousand tracks takes seconds); a yes stops the save, which then fails and is undone as any
    // failed save. SQLite may undo the whole open transaction with it: only set it while the
    // context keeps no uncommitted saves. Empty: saves are not stopped.
    void setSaveStopCheck(std::function<bool()> check);

private:
    friend class CBManagedObject;
    friend struct CBContextPrivate;
    std::unique_ptr<CBContextPrivate> d;
};
