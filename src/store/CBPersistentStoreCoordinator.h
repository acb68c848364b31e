#pragma once

// Owns the store file and the model. Opening a file checks that it is a store of this model: a new
// path is created, an older store is migrated, a newer store or a file that is no store is refused
// and left untouched. Thread-safe: contexts on several threads share one coordinator.

#include "platform/CBObject.h"
#include "store/CBManagedObjectModel.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class CBManagedObjectContext;
class CBMappingModel;
class CBManagedObjectID;
class CBSQLiteConnection;
struct CBStoreSchema;

// What contexts need of an open store; replaced whole when the store is re-pointed or migrated.
struct CBStoreState
{
    QString path;
    QString identifier;
    bool readOnly = false;
    std::shared_ptr<const CBStoreSchema> schema;
};

// What a document keeps with its store (its loaded user-defined fields): every context on the
// coordinator reaches it. The layers above give it its content; the store only holds it and says
// when a context goes, so the state never keeps a pointer to a destroyed context.
class CBDocumentStateBase : public CBObject
{
public:
    virtual void contextWillBeDestroyed(const CBManagedObjectContext* context) = 0;
    // The context is about to destroy every object it holds (a reset, or a move to another store);
    // told on the context's own thread.
    virtual void contextWillDropObjects(const CBManagedObjectContext* context) = 0;
};

class CBPersistentStoreCoordinator
{
public:
    struct Options
    {
        // Older stores are migrated (otherwise refused).
        bool migrate = true;
        // Mapping models for migrations that need more than new tables and columns; the one whose
        // source version number is the store's is used.
        std::vector<std::shared_ptr<const CBMappingModel>> mappingModels;
        // Opens without ever writing (no creation, no migration).
        bool readOnly = false;
    };

    // The model is validated here if it was not yet (a model that fails is a programming error).
    explicit CBPersistentStoreCoordinator(std::shared_ptr<CBManagedObjectModel> model);
    explicit CBPersistentStoreCoordinator(CBManagedObjectModelPtr model);
    ~CBPersistentStoreCoordinator();
    CBPersistentStoreCoordinator(const CBPersistentStoreCoordinator&) = delete;
    CBPersistentStoreCoordinator& operator=(const CBPersistentStoreCoordinator&) = delete;

    const CBManagedObjectModelPtr& managedObjectModel() const { return m_model; }

    void setDocumentState(std::shared_ptr<CBDocumentStateBase> state) { m_documentState = std::move(state); }
    CBDocumentStateBase* documentState() const { return m_documentState.get(); }

    // Opens (creating, migrating) the store at `path`. One store per coordinator.
    bool addPersistentStore(const QString& path, QString* error = nullptr);
    bool addPersistentStore(const QString& path, const Options& options, QString* error = nullptr);
    // Detaches the store; contexts must not be used on it afterwards.
    void removePersistentStore();
    bool hasPersistentStore() const;
    QString storePath() const;
    QString storeIdentifier() const;
    // Points the attached store at another path (the file was moved by someone else).
    void setStorePath(const QString& path);
    // Writes a copy of the store's saved state to `path` (replacing what is there) and attaches
    // the copy in place of the original, which stays as it is.
    bool migratePersistentStore(const QString& path, QString* error = nullptr);

    // Version identifier and number, store identifier of a store file without opening it for
    // writing; empty with a message for a file that is no store.
    static QVariantMap metadataForPersistentStore(const QString& path, QString* error = nullptr);

    // ---- Copies of store files (backups and restores) ----
    // Each works on connections of its own, so it may run on any thread, beside the contexts.

    // Hears (pages copied, pages in all) after each chunk of a copy; answering false stops it.
    using CopyProgress = std::function<bool(int copied, int total)>;
    // Writes a copy of the store file at `source` to `destination` (replacing it) with SQLite's
    // online backup API. The copy is one consistent state of the store, its write-ahead log
    // included, whatever other connections write meanwhile: never a file copy of a live store.
    // On failure whatever was written at `destination` is removed.
    static bool copyStoreFile(const QString& source, const QString& destination, QString* error = nullptr,
                              const CopyProgress& progress = {});
    // Whether the file opens as a store of `model` (or of an older version it migrates): an SQLite
    // file with our metadata that passes SQLite's integrity check. Nothing in the file changes.
    static bool checkStoreFile(const CBManagedObjectModel& model, const QString& path, QString* error = nullptr);
    // The number of objects of the entity, sub-entities included, in a store file; -1 with a
    // message when it cannot be counted.
    static qint64 countObjectsInStoreFile(const CBManagedObjectModel& model, const QString& path,
                                          const QString& entityName, QString* error = nullptr);
    // Folds the write-ahead log of a store file nobody has open into the file and empties it, so
    // that the file alone is the store.
    static bool checkpointStoreFile(const QString& path, QString* error = nullptr);
    // A save that leaves a long log has it folded into the file on another thread: returns once
    // that is done for `path` (nothing to wait for answers at once). Removing the store, moving it
    // and the coordinator's end wait too.
    static void waitForCheckpoints(const QString& path);

    CBManagedObjectID managedObjectIDForURIRepresentation(const QString& uri) const;

    // For contexts: the current state and a new connection to it.
    std::shared_ptr<const CBStoreState> storeState() const;
    std::unique_ptr<CBSQLiteConnection> openConnection(const CBStoreState& state, QString* error) const;
    // Tests limit the connections the contexts open (SQLite's page limit stands for a full disk):
    // called with each before its first use. Empty removes it.
    static void setConnectionHookForTesting(std::function<void(CBSQLiteConnection&)> hook);

private:
    bool openStore(const QString& path, const Options& options, QString* error);
    bool createStore(const QString& path, QString* error);
    bool migrateStore(const QString& path, const QVariantMap& metadata, const Options& options, QString* error);
    bool migrateInPlace(const QString& path, QString* error);
    bool migrateWithMapping(const QString& path, const CBMappingModel& mapping, QString* error);

    CBManagedObjectModelPtr m_model;
    struct Private;
    std::unique_ptr<Private> d;
    std::shared_ptr<CBDocumentStateBase> m_documentState;
};
