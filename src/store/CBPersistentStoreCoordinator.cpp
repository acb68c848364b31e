#include "store/CBPersistentStoreCoordinator.h"

#include "platform/CBObject.h"
#include "store/CBEntityMigrationPolicy.h"
#include "store/CBManagedObjectID.h"
#include "store/CBStoreSchema.h"
#include "store/CBStoreSQLite.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kFormat = QStringLiteral("CBStore 1");

std::function<void(CBSQLiteConnection&)>& connectionHook()
{
    static std::function<void(CBSQLiteConnection&)> hook;
    return hook;
}

QString notAStore(const QString& path, const QString& why)
{
    return QStringLiteral("The file %1 is not a collection store (%2).").arg(path, why);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString notWritable(const QString& path, int code)
{
    return QStringLiteral("The program may not write to %1 (%2).").arg(path, systemText(code));
}

QString noSpace(const QString& path, int code)
{
    return QStringLiteral("There is no space left on the disk of %1 (%2).").arg(path, systemText(code));
}

bool isNoSpace(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

bool isNotPermitted(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

// The cause of SQLite's last failure on `db` when it lies outside the file's content: the program
// may not write where the store is (permission, a read-only disk; SQLite writes its journal files
// beside a store even to read it) or no space is left. Empty for any other failure. The system's
// error is asked only for failures that come from the system, as it keeps the last one of any
// call.
QString outsideCause(const QString& path, sqlite3* db)
{
    if (!db)
        return {};
    const int code = sqlite3_extended_errcode(db);
    const int primary = code & 0xff;
    const bool fromSystem = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY
                            || primary == SQLITE_FULL || primary == SQLITE_PERM;
    const int systemError = fromSystem ? sqlite3_system_errno(db) : 0;
    if (primary == SQLITE_FULL || isNoSpace(systemError))
        return noSpace(path, systemError ? systemError : ENOSPC);
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || isNotPermitted(systemError))
        return notWritable(path, systemError ? systemError : EACCES);
    return {};
}

// What failed on `db` for a store file: an outside cause, else the file is no store.
QString failureOf(const QString& path, const CBSQLiteConnection& db, const QString& why)
{
    const QString outside = outsideCause(path, db.handle());
    return outside.isEmpty() ? notAStore(path, why) : outside;
}

// A store opened for writing needs the file and its folder writable (SQLite keeps its journal
// files beside the store): a package that is read-only is told so before anything reads it.
bool checkWritable(const QString& path, bool exists, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    const std::pair<QString, int> needs[] = {{folder, W_OK | X_OK}, {path, R_OK | W_OK}};
    for (const auto& [target, mode] : needs) {
        if (target == path && !exists)
            continue;
        if (::access(QFile::encodeName(target).constData(), mode) != 0) {
            const int code = errno;
            if (error)
                *error = isNoSpace(code) ? noSpace(target, code) : notWritable(target, code);
            return false;
        }
    }
    return true;
}

// Reads the metadata through a read-only connection; never writes to the file.
bool readMetadata(const QString& path, QVariantMap& metadata, QHash<QString, int>& kinds,
                  QHash<QString, QString>& roots, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The store file %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray header = file.read(16);
    file.close();
    if (header != QByteArray("SQLite format 3\0", 16)) {
        if (error)
            *error = notAStore(path, QStringLiteral("it is not an SQLite database"));
        return false;
    }
    CBSQLiteConnection db;
    if (!db.open(path, false, true, error))
        return false;
    auto s = db.prepareOnce(QStringLiteral("SELECT key, value FROM cb_metadata"));
    if (!s) {
        if (error)
            *error = failureOf(path, db, db.lastError().contains(u"no such table")
                                             ? QStringLiteral("it holds no store metadata")
                                             : db.lastError());
        return false;
    }
    CBSQLiteStatement::Step step;
    while ((step = s->step()) == CBSQLiteStatement::Row)
        metadata.insert(s->text(0), s->variant(1));
    s.reset();
    if (step == CBSQLiteStatement::Error || metadata.value(QStringLiteral("format")).toString() != kFormat) {
        if (error)
            *error = step == CBSQLiteStatement::Error
                         ? failureOf(path, db, QStringLiteral("its metadata is unreadable"))
                         : notAStore(path, QStringLiteral("its metadata is of an unknown format"));
        return false;
    }
    auto e = db.prepareOnce(QStringLiteral("SELECT name, kind, root FROM cb_entities"));
    if (!e) {
        if (error)
            *error = failureOf(path, db, db.lastError());
        return false;
    }
    while ((step = e->step()) == CBSQLiteStatement::Row) {
        kinds.insert(e->text(0), int(e->int64(1)));
        roots.insert(e->text(0), e->text(2));
    }
    if (step == CBSQLiteStatement::Error) {
        if (error)
            *error = failureOf(path, db, db.lastError());
        return false;
    }
    return true;
}

void removeStoreFiles(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(path + QStringLiteral("-journal"));
}

bool writeEntities(CBSQLiteConnection& db, const CBManagedObjectModel& model, const QHash<QString, int>& kinds,
                   QString* error)
{
    for (const auto& e : model.entities()) {
        CBSQLiteStatement* s = db.prepare(QStringLiteral("INSERT OR REPLACE INTO cb_entities (name, kind, root) VALUES (?, ?, ?)"), error);
        if (!s)
            return false;
        s->bindText(1, e->name());
        s->bindInt64(2, kinds.value(e->name()));
        s->bindText(3, e->rootEntity()->name());
        if (s->step() != CBSQLiteStatement::Done) {
            if (error)
                *error = db.lastError();
            return false;
        }
        s->reset();
    }
    return true;
}

const QString kStoredByInverse = QStringLiteral("storedByInverse");

// "Entity.Relationship" of every relationship that has no column, for migrations to come.
QStringList storedByInverse(const CBManagedObjectModel& model)
{
    QStringList names;
    for (const auto& e : model.entities())
        for (const CBRelationshipDescription* r : e->relationships())
            if (r->entity() == e.get() && r->isStoredByInverse())
                names.append(e->name() + u'.' + r->name());
    names.sort();
    return names;
}

bool writeVersion(CBSQLiteConnection& db, const CBManagedObjectModel& model, QString* error)
{
    const QList<std::pair<QString, QVariant>> values{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("versionIdentifier"), model.versionIdentifier()},
        {QStringLiteral("versionNumber"), qlonglong(model.versionNumber())},
        {kStoredByInverse, storedByInverse(model).join(u',')},
    };
    for (const auto& [key, value] : values) {
        CBSQLiteStatement* s = db.prepare(QStringLiteral("INSERT OR REPLACE INTO cb_metadata (key, value) VALUES (?, ?)"), error);
        if (!s)
            return false;
        s->bindText(1, key);
        s->bindVariant(2, value);
        if (s->step() != CBSQLiteStatement::Done) {
            if (error)
                *error = db.lastError();
            return false;
        }
        s->reset();
    }
    return true;
}

// A store written before an index was added to the layout gains it when it is opened for
// writing (once; a store of 50,000 albums takes about 1.5 s for the search text's index). A
// read-only opening leaves the file as it is: every fetch answers the same without the index.
bool addMissingIndexes(const QString& path, const CBStoreSchema& schema, QString* error)
{
    QString message;
    CBSQLiteConnection db;
    QString failed;
    auto fail = [&](const QString& why) {
        // A full disk or a read-only one is said as such, asked before any rollback.
        const QString outside = outsideCause(path, db.handle());
        if (db.isOpen() && db.inTransaction())
            db.exec(QStringLiteral("ROLLBACK"));
        if (error)
            *error = !outside.isEmpty() ? outside
                     : failed.isEmpty()
                         ? QStringLiteral("The store %1 could not be opened: %2").arg(path, why)
                         : QStringLiteral("The store %1 could not be opened: its index %2 could not be added: %3")
                               .arg(path, failed, why);
        return false;
    };
    if (!db.open(path, false, false, &message))
        return fail(message);
    const QList<CBStoreSchema::Index> missing = schema.missingIndexes(db, &message);
    if (!message.isEmpty())
        return fail(message);
    if (missing.isEmpty())
        return true;
    if (!db.beginWrite(&message))
        return fail(message);
    for (const CBStoreSchema::Index& index : missing)
        if (!db.exec(index.statement, &message)) {
            failed = index.name;
            return fail(message);
        }
    if (!db.exec(QStringLiteral("COMMIT"), &message))
        return fail(message);
    return true;
}

// Folds a store's write-ahead log into its file on a thread of its own once a save has left
// 1,000 pages in it (SQLite's own threshold), so that the save need not wait for the copy and
// its sync. Every save is on disk when it returns (its log is synced at the commit); the
// checkpoint only moves pages from the log into the file, and SQLite makes it safe to break off.
class BackgroundCheckpoints
{
public:
    static constexpr int kPages = 1000;

    // Made once and never destroyed: the thread may still be at work while the program ends.
    static BackgroundCheckpoints& shared()
    {
        static auto* checkpoints = new BackgroundCheckpoints;
        return *checkpoints;
    }

    // Runs on the committing thread, the write lock already released.
    static int afterCommit(void* connection, sqlite3* db, const char* name, int pages)
    {
        // Kept for CBManagedObjectContext::restartStoreLogIfLonger: the log's length, read for free.
        static_cast<CBSQLiteConnection*>(connection)->setLogFrames(pages);
        if (pages < kPages)
            return SQLITE_OK;
        BackgroundCheckpoints& checkpoints = shared();
        // A forked child has no copy of the thread (and may hold a copy of a held lock): it
        // checkpoints at once, as SQLite would.
        if (checkpoints.m_process.load() != 0 && checkpoints.m_process.load() != ::getpid()) {
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        }
        checkpoints.request(static_cast<const CBSQLiteConnection*>(connection)->path());
        return SQLITE_OK;
    }

    void request(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending.contains(path) && m_running != path)
            m_pending.push_back(path);
        if (!m_thread.joinable()) {
            m_process = ::getpid();
            m_thread = std::thread([this] { run(); });
        }
        m_changed.notify_all();
    }

    // Returns once no checkpoint of `path` is waiting or running.
    void wait(const QString& path)
    {
        if (m_process.load() != ::getpid())
            return; // none was ever asked for in this process
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_running != path && !m_pending.contains(path); });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_pending.empty(); });
            m_running = m_pending.takeFirst();
            const QByteArray file = QFile::encodeName(m_running);
            lock.unlock();
            // A connection of its own, opened for the one checkpoint: nothing else on this
            // thread, and nothing held open between saves. A store moved or removed meanwhile
            // does not open (no file is made) and needs none.
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
                sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            sqlite3_close(db);
            lock.lock();
            m_running.clear();
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QString> m_pending;
    QString m_running;
    std::thread m_thread;
    std::atomic<pid_t> m_process{0};
};

} // namespace

struct CBPersistentStoreCoordinator::Private
{
    mutable QMutex mutex;
    std::shared_ptr<const CBStoreState> state;
};

CBPersistentStoreCoordinator::CBPersistentStoreCoordinator(std::shared_ptr<CBManagedObjectModel> model)
    : d(std::make_unique<Private>())
{
    QString error;
    if (model && !model->validate(&error))
        CBRaise(QStringLiteral("InvalidModel"), error);
    m_model = model;
}

CBPersistentStoreCoordinator::CBPersistentStoreCoordinator(CBManagedObjectModelPtr model)
    : m_model(std::move(model)), d(std::make_unique<Private>())
{
    if (m_model && !m_model->isValidated())
        CBRaise(QStringLiteral("InvalidModel"), QStringLiteral("The model must be validated before use."));
}

CBPersistentStoreCoordinator::~CBPersistentStoreCoordinator()
{
    // Nothing of the store stays in use once its coordinator has gone.
    if (auto state = storeState())
        waitForCheckpoints(state->path);
}

void CBPersistentStoreCoordinator::waitForCheckpoints(const QString& path)
{
    BackgroundCheckpoints::shared().wait(path);
}

std::shared_ptr<const CBStoreState> CBPersistentStoreCoordinator::storeState() const
{
    QMutexLocker lock(&d->mutex);
    return d->state;
}

bool CBPersistentStoreCoordinator::hasPersistentStore() const
{
    return storeState() != nullptr;
}

QString CBPersistentStoreCoordinator::storePath() const
{
    auto s = storeState();
    return s ? s->path : QString();
}

QString CBPersistentStoreCoordinator::storeIdentifier() const
{
    auto s = storeState();
    return s ? s->identifier : QString();
}

void CBPersistentStoreCoordinator::removePersistentStore()
{
    std::shared_ptr<const CBStoreState> gone;
    {
        QMutexLocker lock(&d->mutex);
        gone = std::exchange(d->state, nullptr);
    }
    if (gone)
        waitForCheckpoints(gone->path);
}

void CBPersistentStoreCoordinator::setStorePath(const QString& path)
{
    QString old;
    {
        QMutexLocker lock(&d->mutex);
        if (!d->state)
            return;
        old = d->state->path;
        auto moved = std::make_shared<CBStoreState>(*d->state);
        moved->path = path;
        d->state = moved;
    }
    waitForCheckpoints(old);
}

std::unique_ptr<CBSQLiteConnection> CBPersistentStoreCoordinator::openConnection(const CBStoreState& state,
                                                                                 QString* error) const
{
    auto db = std::make_unique<CBSQLiteConnection>();
    if (!db->open(state.path, false, state.readOnly, error))
        return nullptr;
    // A save that returned is on disk.
    db->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // The OS keeps the file in its cache anyway; a larger page cache sped no measured road up and
    // stayed full for the life of the connection.
    db->exec(QStringLiteral("PRAGMA cache_size=-4096"));
    // A save that fills the log hands the checkpoint to another thread instead of waiting for it.
    if (!state.readOnly)
        sqlite3_wal_hook(db->handle(), &BackgroundCheckpoints::afterCommit, db.get());
    if (const auto& hook = connectionHook())
        hook(*db);
    return db;
}

void CBPersistentStoreCoordinator::setConnectionHookForTesting(std::function<void(CBSQLiteConnection&)> hook)
{
    connectionHook() = std::move(hook);
}

bool CBPersistentStoreCoordinator::addPersistentStore(const QString& path, QString* error)
{
    return addPersistentStore(path, Options(), error);
}

bool CBPersistentStoreCoordinator::addPersistentStore(const QString& path, const Options& options, QString* error)
{
    if (!m_model) {
        if (error)
            *error = QStringLiteral("The coordinator has no model.");
        return false;
    }
    if (hasPersistentStore()) {
        if (error)
            *error = QStringLiteral("A store is already open on this coordinator.");
        return false;
    }
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No store path was given.");
        return false;
    }
    const bool exists = QFileInfo::exists(path);
    if (!exists && options.readOnly) {
        if (error)
            *error = QStringLiteral("The store file %1 does not exist.").arg(path);
        return false;
    }
    if (!options.readOnly && !checkWritable(path, exists, error))
        return false;
    if (!exists && !createStore(path, error))
        return false;
    return openStore(path, options, error);
}

bool CBPersistentStoreCoordinator::createStore(const QString& path, QString* error)
{
    QString message;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The store %1 could not be created: %2").arg(path, why);
        return false;
    };
    {
        CBSQLiteConnection db;
        if (!db.open(path, true, false, &message))
            return fail(message);
        QHash<QString, int> kinds;
        auto schema = CBStoreSchema::build(m_model.get(), kinds);
        bool ok = db.exec(QStringLiteral("PRAGMA journal_mode=WAL"), &message)
                  && db.exec(QStringLiteral("PRAGMA synchronous=FULL"), &message)
                  && db.beginWrite(&message)
                  && db.exec(QStringLiteral("CREATE TABLE cb_metadata (key TEXT PRIMARY KEY, value)"), &message)
                  && db.exec(QStringLiteral("CREATE TABLE cb_entities (name TEXT PRIMARY KEY, kind INTEGER NOT NULL UNIQUE, root TEXT NOT NULL)"), &message)
                  && db.exec(QStringLiteral("CREATE TABLE cb_primarykeys (tbl TEXT PRIMARY KEY, max INTEGER NOT NULL)"), &message)
                  && writeVersion(db, *m_model, &message) && writeEntities(db, *m_model, kinds, &message);
        if (ok) {
            auto s = db.prepareOnce(QStringLiteral("INSERT INTO cb_metadata (key, value) VALUES ('storeIdentifier', ?)"), &message);
            ok = s && (s->bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces)), s->step() == CBSQLiteStatement::Done);
            if (!ok && message.isEmpty())
                message = db.lastError();
        }
        for (const QString& sql : schema->creationStatements(db))
            if (ok)
                ok = db.exec(sql, &message);
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"), &message);
        if (!ok) {
            db.close();
            removeStoreFiles(path);
            return fail(message);
        }
    }
    return true;
}

bool CBPersistentStoreCoordinator::openStore(const QString& path, const Options& options, QString* error)
{
    QVariantMap metadata;
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    if (!readMetadata(path, metadata, kinds, roots, error))
        return false;
    int storeVersion = metadata.value(QStringLiteral("versionNumber")).toInt();
    if (storeVersion > m_model->versionNumber()) {
        if (error)
            *error = QStringLiteral("The store %1 was written by a newer version of the program (model %2, version %3) "
                                    "and cannot be opened by this one (model %4, version %5).")
                         .arg(path, metadata.value(QStringLiteral("versionIdentifier")).toString())
                         .arg(storeVersion)
                         .arg(m_model->versionIdentifier())
                         .arg(m_model->versionNumber());
        return false;
    }
    if (storeVersion < m_model->versionNumber()) {
        if (options.readOnly || !options.migrate) {
            if (error)
                *error = QStringLiteral("The store %1 was written by an older version of the model (%2) and needs "
                                        "migration.")
                             .arg(path, metadata.value(QStringLiteral("versionIdentifier")).toString());
            return false;
        }
        if (!migrateStore(path, metadata, options, error))
            return false;
        metadata.clear();
        kinds.clear();
        roots.clear();
        if (!readMetadata(path, metadata, kinds, roots, error))
            return false;
    }
    for (const auto& e : m_model->entities())
        if (!kinds.contains(e->name()) || roots.value(e->name()) != e->rootEntity()->name()) {
            if (error)
                *error = QStringLiteral("The store %1 does not match the program's model %2: the entity %3 is missing "
                                        "or laid out differently.")
                             .arg(path, m_model->versionIdentifier(), e->name());
            return false;
        }
    auto schema = CBStoreSchema::build(m_model.get(), kinds);
    if (!options.readOnly) {
        if (!addMissingIndexes(path, *schema, error))
            return false;
        schema->setIndexesReady({});
    } else {
        // A store opened read-only searches through the signatures, and leads a fetch by an
        // attribute's index, only where it has them.
        CBSQLiteConnection db;
        QString message;
        QList<CBStoreSchema::Index> missing = schema->indexes();
        if (db.open(path, false, true, &message)) {
            missing = schema->missingIndexes(db, &message);
            if (!message.isEmpty())
                missing = schema->indexes();
        }
        schema->setIndexesReady(missing);
    }
    auto state = std::make_shared<CBStoreState>();
    state->path = path;
    state->identifier = metadata.value(QStringLiteral("storeIdentifier")).toString();
    state->readOnly = options.readOnly;
    state->schema = std::move(schema);
    QMutexLocker lock(&d->mutex);
    d->state = state;
    return true;
}

bool CBPersistentStoreCoordinator::migrateStore(const QString& path, const QVariantMap& metadata, const Options& options,
                                                QString* error)
{
    int storeVersion = metadata.value(QStringLiteral("versionNumber")).toInt();
    for (const auto& mapping : options.mappingModels)
        if (mapping && mapping->sourceModel() && mapping->sourceModel()->versionNumber() == storeVersion
            && mapping->destinationModel() && mapping->destinationModel()->versionNumber() == m_model->versionNumber())
            return migrateWithMapping(path, *mapping, error);
    return migrateInPlace(path, error);
}

bool CBPersistentStoreCoordinator::migrateInPlace(const QString& path, QString* error)
{
    QString message;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The store %1 could not be migrated to model %2: %3")
                         .arg(path, m_model->versionIdentifier(), why);
        return false;
    };
    CBSQLiteConnection db;
    if (!db.open(path, false, false, &message))
        return fail(message);
    if (!db.beginWrite(&message))
        return fail(message);
    auto rollback = [&](const QString& why) {
        db.exec(QStringLiteral("ROLLBACK"));
        return fail(why);
    };
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    {
        auto s = db.prepareOnce(QStringLiteral("SELECT name, kind, root FROM cb_entities"), &message);
        if (!s)
            return rollback(message);
        while (s->step() == CBSQLiteStatement::Row) {
            kinds.insert(s->text(0), int(s->int64(1)));
            roots.insert(s->text(0), s->text(2));
        }
    }
    // New tables and columns only: an entity that moved to another hierarchy needs a mapping.
    for (const auto& e : m_model->entities())
        if (roots.contains(e->name()) && roots.value(e->name()) != e->rootEntity()->name())
            return rollback(QStringLiteral("the entity %1 moved below %2, which needs a mapping model")
                                .arg(e->name(), e->rootEntity()->name()));
    QStringList wasStoredByInverse;
    {
        auto s = db.prepareOnce(QStringLiteral("SELECT value FROM cb_metadata WHERE key=?"), &message);
        if (!s)
            return rollback(message);
        s->bindText(1, kStoredByInverse);
        if (s->step() == CBSQLiteStatement::Row)
            wasStoredByInverse = s->text(0).split(u',', Qt::SkipEmptyParts);
    }
    auto schema = CBStoreSchema::build(m_model.get(), kinds);
    for (const QString& sql : schema->creationStatements(db))
        if (!db.exec(sql, &message))
            return rollback(message);
    // A relationship that had no column takes its values from its inverse's column (its own
    // column may be new, or left from before and out of date).
    for (const auto& e : m_model->entities())
        for (const CBRelationshipDescription* r : e->relationships()) {
            if (r->entity() != e.get() || !CBStoreSchema::hasColumn(r) || r->inverseRelationship()->isToMany()
                || !wasStoredByInverse.contains(e->name() + u'.' + r->name()))
                continue;
            const CBEntityDescription* owner = r->destinationEntity();
            const QString table = CBSQLQuote(schema->tableOf(e.get()).name);
            const QString owners = QStringLiteral("SELECT s.%5 FROM %1 s WHERE s.%2 = %3.pk AND s.ent IN (%4) ORDER BY s.pk LIMIT 1")
                                       .arg(CBSQLQuote(schema->tableOf(owner).name),
                                            CBSQLQuote(CBStoreSchema::relationshipColumn(r->inverseRelationship()->name())),
                                            table, schema->kindList(owner, true));
            const QString sql = QStringLiteral("UPDATE %1 SET %2 = (%3), %4 = (%5) WHERE ent IN (%6)")
                                    .arg(table, CBSQLQuote(CBStoreSchema::relationshipColumn(r->name())),
                                         owners.arg(QStringLiteral("pk")),
                                         CBSQLQuote(CBStoreSchema::relationshipKindColumn(r->name())),
                                         owners.arg(QStringLiteral("ent")), schema->kindList(e.get(), true));
            if (!db.exec(sql, &message))
                return rollback(message);
        }
    if (!writeEntities(db, *m_model, kinds, &message) || !writeVersion(db, *m_model, &message))
        return rollback(message);
    if (!db.exec(QStringLiteral("COMMIT"), &message))
        return rollback(message);
    return true;
}

bool CBPersistentStoreCoordinator::migrateWithMapping(const QString& path, const CBMappingModel& mapping, QString* error)
{
    QString message;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The store %1 could not be migrated to model %2: %3")
                         .arg(path, m_model->versionIdentifier(), why);
        return false;
    };
    // Fold the old store's log into its file first, so that the file alone is the old store.
    waitForCheckpoints(path);
    {
        CBSQLiteConnection db;
        if (!db.open(path, false, false, &message) || !db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), &message))
            return fail(message);
    }
    const QString temporary = path + QStringLiteral(".migrating");
    removeStoreFiles(temporary);
    CBMigrationManager manager(mapping.sourceModel(), m_model, mapping);
    if (!manager.migrateStore(path, temporary, &message)) {
        removeStoreFiles(temporary);
        return fail(message);
    }
    // The new file replaces the old one in one step; the old one stays whole until then.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        removeStoreFiles(temporary);
        return fail(QStringLiteral("the migrated store could not replace the old one"));
    }
    return true;
}

bool CBPersistentStoreCoordinator::migratePersistentStore(const QString& path, QString* error)
{
    auto state = storeState();
    if (!state) {
        if (error)
            *error = QStringLiteral("No store is open.");
        return false;
    }
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(state->path).absoluteFilePath())
        return true;
    QString message;
    const QString temporary = path + QStringLiteral(".copying");
    removeStoreFiles(temporary);
    {
        CBSQLiteConnection db;
        if (!db.open(state->path, false, true, &message)) {
            if (error)
                *error = message;
            return false;
        }
        auto s = db.prepareOnce(QStringLiteral("VACUUM INTO ?"), &message);
        if (!s || (s->bindText(1, temporary), s->step()) != CBSQLiteStatement::Done) {
            if (error)
                *error = QStringLiteral("The store could not be copied to %1: %2").arg(path, s ? db.lastError() : message);
            removeStoreFiles(temporary);
            return false;
        }
    }
    {
        CBSQLiteConnection copy;
        if (!copy.open(temporary, false, false, &message) || !copy.exec(QStringLiteral("PRAGMA journal_mode=WAL"), &message)) {
            if (error)
                *error = message;
            removeStoreFiles(temporary);
            return false;
        }
    }
    waitForCheckpoints(path);
    removeStoreFiles(path);
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("The store copy could not be moved to %1.").arg(path);
        removeStoreFiles(temporary);
        return false;
    }
    setStorePath(path);
    return true;
}

QVariantMap CBPersistentStoreCoordinator::metadataForPersistentStore(const QString& path, QString* error)
{
    QVariantMap metadata;
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    if (!readMetadata(path, metadata, kinds, roots, error))
        return {};
    metadata.remove(QStringLiteral("format"));
    return metadata;
}

// ---- Copies of store files ----

namespace {

// Pages per step of a copy: small enough that a copy can be stopped (and heard of) along the way,
// large enough that a big store copies in few steps.
constexpr int kCopyPagesPerStep = 64;
// Twice a step's pages (of 4 KiB) in KiB.
const QString kCopyCacheSize = QStringLiteral("PRAGMA cache_size=-512");

// A read-write connection where the file allows one: as the last connection to close it folds
// the write-ahead log into the file and removes it, where a read-only one would leave it.
bool openExisting(CBSQLiteConnection& db, const QString& path, QString* error)
{
    return db.open(path, false, false, nullptr) || db.open(path, false, true, error);
}

} // namespace

bool CBPersistentStoreCoordinator::copyStoreFile(const QString& source, const QString& destination, QString* error,
                                                 const CopyProgress& progress)
{
    QString message;
    // Nothing is written at the destination until the source has opened.
    bool writing = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The store %1 could not be copied to %2: %3").arg(source, destination, why);
        if (writing)
            removeStoreFiles(destination);
        return false;
    };
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(destination).absoluteFilePath()
        || (QFileInfo::exists(destination)
            && QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath()))
        return fail(QStringLiteral("the copy would replace the store itself"));
    QVariantMap metadata;
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    if (!readMetadata(source, metadata, kinds, roots, &message))
        return fail(message);

    CBSQLiteConnection from;
    if (!openExisting(from, source, &message))
        return fail(message);
    // Each page passes once through either side: a cache beyond a step's pages only adds to the
    // program's peak memory while a collection opens beside the copy.
    from.exec(kCopyCacheSize);
    // One read transaction for the whole copy: every step reads the same state of the store, and
    // writers elsewhere neither wait for the copy nor make it start over.
    if (!from.exec(QStringLiteral("BEGIN"), &message)
        || !from.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), &message))
        return fail(message);

    writing = true;
    removeStoreFiles(destination);
    bool copied = false;
    {
        CBSQLiteConnection to;
        if (!to.open(destination, true, false, &message)) {
            from.exec(QStringLiteral("ROLLBACK"));
            return fail(message);
        }
        // The copy is on disk when the last step returns.
        to.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        to.exec(kCopyCacheSize);
        sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (!backup) {
            message = to.lastError();
        } else {
            int rc = SQLITE_OK;
            int busyTries = 0;
            bool stopped = false;
            while (true) {
                rc = sqlite3_backup_step(backup, kCopyPagesPerStep);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    // Not expected with the read transaction held; bounded all the same.
                    if (++busyTries > 500)
                        break;
                    sqlite3_sleep(10);
                    continue;
                }
                if (rc != SQLITE_OK)
                    break;
                const int total = sqlite3_backup_pagecount(backup);
                if (progress && !progress(total - sqlite3_backup_remaining(backup), total)) {
                    stopped = true;
                    break;
                }
            }
            const int finished = sqlite3_backup_finish(backup);
            copied = rc == SQLITE_DONE && finished == SQLITE_OK;
            if (stopped)
                message = QStringLiteral("the copy was stopped");
            else if (!copied)
                message = QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finished));
        }
    }
    from.exec(QStringLiteral("ROLLBACK"));
    if (!copied)
        return fail(message);
    return true;
}

bool CBPersistentStoreCoordinator::checkStoreFile(const CBManagedObjectModel& model, const QString& path, QString* error)
{
    QVariantMap metadata;
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    if (!readMetadata(path, metadata, kinds, roots, error))
        return false;
    const int version = metadata.value(QStringLiteral("versionNumber")).toInt();
    if (version > model.versionNumber()) {
        if (error)
            *error = QStringLiteral("The store %1 was written by a newer version of the program (model version %2).")
                         .arg(path, QString::number(version));
        return false;
    }
    CBSQLiteConnection db;
    QString message;
    if (!openExisting(db, path, &message)) {
        if (error)
            *error = message;
        return false;
    }
    auto check = db.prepareOnce(QStringLiteral("PRAGMA integrity_check(1)"), &message);
    if (!check || check->step() != CBSQLiteStatement::Row || check->text(0) != u"ok") {
        if (error)
            *error = QStringLiteral("The store %1 is damaged: %2").arg(path, check ? check->text(0) : message);
        return false;
    }
    return true;
}

qint64 CBPersistentStoreCoordinator::countObjectsInStoreFile(const CBManagedObjectModel& model, const QString& path,
                                                              const QString& entityName, QString* error)
{
    const CBEntityDescription* entity = model.entityNamed(entityName);
    if (!entity) {
        if (error)
            *error = QStringLiteral("The model has no entity %1.").arg(entityName);
        return -1;
    }
    QVariantMap metadata;
    QHash<QString, int> kinds;
    QHash<QString, QString> roots;
    if (!readMetadata(path, metadata, kinds, roots, error))
        return -1;
    // The kinds as the file numbers them: it may be a store of an older version.
    QStringList kindNumbers;
    QList<const CBEntityDescription*> pending{entity};
    while (!pending.isEmpty()) {
        const CBEntityDescription* next = pending.takeFirst();
        if (kinds.contains(next->name()))
            kindNumbers.append(QString::number(kinds.value(next->name())));
        pending.append(next->subentities());
    }
    if (kindNumbers.isEmpty())
        return 0;
    CBSQLiteConnection db;
    QString message;
    if (!openExisting(db, path, &message)) {
        if (error)
            *error = message;
        return -1;
    }
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ent IN (%2)")
                            .arg(CBSQLQuote(CBStoreSchema::tableName(entity->rootEntity())), kindNumbers.join(u','));
    auto count = db.prepareOnce(sql, &message);
    if (!count || count->step() != CBSQLiteStatement::Row) {
        if (error)
            *error = QStringLiteral("The objects of %1 in %2 could not be counted: %3")
                         .arg(entityName, path, count ? db.lastError() : message);
        return -1;
    }
    return count->int64(0);
}

bool CBPersistentStoreCoordinator::checkpointStoreFile(const QString& path, QString* error)
{
    waitForCheckpoints(path);
    CBSQLiteConnection db;
    QString message;
    if (!db.open(path, false, false, &message) || !db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), &message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

CBManagedObjectID CBPersistentStoreCoordinator::managedObjectIDForURIRepresentation(const QString& uri) const
{
    QUrl url(uri);
    if (url.scheme() != u"cbstore" || !m_model)
        return {};
    QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts[1].size() < 2)
        return {};
    const CBEntityDescription* entity = m_model->entityNamed(parts[0]);
    if (!entity)
        return {};
    bool ok = false;
    qint64 key = parts[1].mid(1).toLongLong(&ok);
    if (!ok || key <= 0)
        return {};
    if (parts[1].startsWith(u't'))
        return CBManagedObjectID(entity, -key, QString());
    if (!parts[1].startsWith(u'p'))
        return {};
    auto state = storeState();
    QString host = url.host(QUrl::FullyDecoded);
    if (!state || host.compare(state->identifier, Qt::CaseInsensitive) != 0)
        return {};
    return CBManagedObjectID(entity, key, state->identifier);
}
