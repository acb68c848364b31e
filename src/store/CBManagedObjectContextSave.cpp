// Saving and merging.
//
// A save writes every change in one IMMEDIATE transaction: new rows with keys taken from
// cb_primarykeys (a key is never given out twice), only the changed columns of changed rows, join
// rows added and removed, deleted rows with their join rows. Nothing in memory changes until the
// commit has succeeded, so a failed save leaves the context exactly as it was.

#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "store/CBManagedObjectContextPrivate.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <utility>

bool CBContextPrivate::validateForSave(QString* error)
{
    QString message;
    bool ok = true;
    deleted.forEach([&](CBManagedObject* o) {
        if (ok && !o->validateForDelete(&message))
            ok = false;
    });
    if (!ok) {
        if (error)
            *error = message;
        return false;
    }
    auto check = [&](CBManagedObject* o) {
        if (!ok)
            return;
        for (const CBPropertyDescription* p : o->m_entity->properties()) {
            if (p->isOptional())
                continue;
            if (p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany())
                continue;
            if (CBIsNil(value(o, p))) {
                message = QStringLiteral("The %1 of the %2 must have a value.").arg(p->name(), o->m_entity->name());
                ok = false;
                return;
            }
        }
    };
    inserted.forEach(check);
    updated.forEach(check);
    if (!ok && error)
        *error = message;
    return ok;
}

// What the phases of one save share.
struct CBSaveBatch
{
    CBSQLiteConnection& db;
    const CBStoreSchema& schema;
    const std::function<void(qint64, qint64)>& progress;
    // New objects with the temporary keys they had (given back if the save fails).
    std::vector<std::pair<CBManagedObject*, qint64>> renamed{};
    // Changed rows that someone else wrote since they were read, and rows someone else deleted.
    QSet<CBManagedObject*> conflicted{}, vanished{};
    QString failure{};
    qint64 done = 0;
    qint64 total = 0;

    // Keeps the connection's message; answers false for the phase to pass on.
    bool failWithLastError()
    {
        failure = db.lastError();
        return false;
    }
    void advance()
    {
        ++done;
        if (progress)
            progress(done, total);
    }
};

namespace {

QString busyMessage()
{
    return QStringLiteral("The changes could not be saved: the collection is busy (another program or task is "
                          "writing to it). Nothing was lost; try again in a moment.");
}

// How many virtual-machine steps of SQLite lie between two questions to a save's stop check.
constexpr int kSaveStopSteps = 10000;

} // namespace

void CBContextPrivate::applyBusyTimeout()
{
    if (connection)
        connection->setBusyTimeout(CBIsMainThread() ? kMainThreadBusyTimeout : kOtherThreadBusyTimeout);
}

bool CBContextPrivate::writeChanges(CBSaveBatch& batch, QString* error)
{
    QString message;
    // A kept transaction takes each save as a savepoint: undone alone when it fails, committed
    // with the others later.
    const bool kept = keepsWriteTransaction;
    const bool begun = !(kept && batch.db.inTransaction());
    // The first save of a transaction needs no savepoint: its rollback undoes it alone. Under a
    // savepoint SQLite keeps the pages the save changes in its statement journal and walks that
    // list at the end of each statement, which made one long save grow with its square.
    const bool savepoint = kept && !begun;
    if (begun && !batch.db.beginWrite(&message)) {
        lastFailureOnTheDisk = batch.db.failedOnTheDisk();
        if (error)
            *error = batch.db.isBusy()
                         ? busyMessage()
                         : QStringLiteral("The changes could not be saved: the store cannot be written (%1).").arg(message);
        return false;
    }
    if (savepoint && !batch.db.exec(QStringLiteral("SAVEPOINT cb_save"), &message)) {
        lastFailureOnTheDisk = batch.db.failedOnTheDisk();
        if (error)
            *error = QStringLiteral("The changes could not be saved: %1").arg(message);
        return false;
    }
    batch.total = inserted.size() + updated.size() + deleted.size();
    const bool written = [&] {
        // SQLite asks the stop check every few thousand steps of its statements; a yes interrupts
        // the statement. Only the writing may be stopped, never the commit or the undoing after.
        if (saveStop)
            sqlite3_progress_handler(
                batch.db.handle(), kSaveStopSteps,
                [](void* check) { return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0; }, &saveStop);
        const bool ok = assignKeys(batch) && writeInserts(batch) && writeUpdates(batch) && writeJoinRows(batch)
                        && writeDeletes(batch);
        if (saveStop)
            sqlite3_progress_handler(batch.db.handle(), 0, nullptr, nullptr);
        return ok;
    }();
    if (written && (savepoint ? batch.db.exec(QStringLiteral("RELEASE cb_save"), &message)
                    : kept    ? true
                              : batch.db.exec(QStringLiteral("COMMIT"), &message))) {
        if (kept)
            ++keptSaves;
        return true;
    }
    if (batch.failure.isEmpty())
        batch.failure = message;
    const bool busy = batch.db.isBusy();
    lastFailureOnTheDisk = batch.db.failedOnTheDisk();
    if (!savepoint) {
        batch.db.exec(QStringLiteral("ROLLBACK"));
    } else if (!batch.db.inTransaction() || !batch.db.exec(QStringLiteral("ROLLBACK TO cb_save"))
               || !batch.db.exec(QStringLiteral("RELEASE cb_save"))) {
        // SQLite undid the whole transaction (a full disk, an I/O error): the saves kept in it
        // since the last commit went with it, which the commit tells.
        batch.db.exec(QStringLiteral("ROLLBACK"));
        noteKeptSavesLost(batch.failure);
    }
    // New objects keep their temporary keys.
    for (const auto& [object, temporary] : batch.renamed)
        object->m_key = temporary;
    batch.renamed.clear();
    if (error)
        *error = busy ? busyMessage() : QStringLiteral("The changes could not be saved: %1").arg(batch.failure);
    return false;
}

void CBContextPrivate::noteKeptSavesLost(const QString& why)
{
    if (keptSaves > 0 && lostKeptSaves.isEmpty())
        lostKeptSaves = QStringLiteral("The last %1 saves were lost: %2").arg(keptSaves).arg(why);
    keptSaves = 0;
}

bool CBContextPrivate::commitKeptSaves(QString* error)
{
    lastFailureOnTheDisk = false;
    QString message;
    bool ok = true;
    if (connection && connection->isOpen() && connection->inTransaction()) {
        if (!connection->exec(QStringLiteral("COMMIT"), &message)) {
            lastFailureOnTheDisk = connection->failedOnTheDisk();
            connection->exec(QStringLiteral("ROLLBACK"));
            noteKeptSavesLost(message);
        }
    } else if (keptSaves > 0) {
        // Ended without this context's commit (the connection closed or SQLite undid it).
        noteKeptSavesLost(QStringLiteral("the store's transaction ended without a commit"));
    }
    keptSaves = 0;
    if (!lostKeptSaves.isEmpty()) {
        message = std::exchange(lostKeptSaves, QString());
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = message;
        else
            CBSystemLog(message);
    }
    return ok;
}

bool CBContextPrivate::assignKeys(CBSaveBatch& batch)
{
    // Each table's next keys follow the highest ever given out (kept in cb_primarykeys) or stored.
    QHash<int, qint64> lastKey;
    bool keysOk = true;
    batch.renamed.reserve(size_t(inserted.size()));
    inserted.forEach([&](CBManagedObject* o) {
        if (!keysOk || o->m_key > 0)
            return; // an object brought back by undo keeps its key
        int table = batch.schema.info(o->m_entity).table;
        auto it = lastKey.find(table);
        if (it == lastKey.end()) {
            const QString& name = batch.schema.tables[size_t(table)].name;
            CBSQLiteStatement* st = batch.db.prepare(QStringLiteral(
                "SELECT max(coalesce((SELECT max FROM cb_primarykeys WHERE tbl=?1),0), coalesce((SELECT max(pk) FROM %1),0))")
                                                         .arg(CBSQLQuote(name)));
            if (!st || (st->bindText(1, name), st->step()) != CBSQLiteStatement::Row) {
                keysOk = false;
                return;
            }
            it = lastKey.insert(table, st->int64(0));
            st->reset();
        }
        batch.renamed.emplace_back(o, o->m_key);
        o->m_key = ++*it;
    });
    if (!keysOk)
        return batch.failWithLastError();
    for (auto it = lastKey.constBegin(); it != lastKey.constEnd(); ++it) {
        CBSQLiteStatement* st =
            batch.db.prepare(QStringLiteral("INSERT OR REPLACE INTO cb_primarykeys (tbl, max) VALUES (?, ?)"));
        if (!st)
            return batch.failWithLastError();
        st->bindText(1, batch.schema.tables[size_t(it.key())].name);
        st->bindInt64(2, *it);
        if (st->step() != CBSQLiteStatement::Done)
            return batch.failWithLastError();
        st->reset();
    }
    return true;
}

int CBContextPrivate::bindColumns(const CBSaveBatch& batch, CBSQLiteStatement* st, int index, const CBManagedObject* o,
                                  const std::vector<const CBPropertyDescription*>& properties) const
{
    for (const CBPropertyDescription* p : properties) {
        const QVariant v = p->isRelationship() ? slotValue(o, p->slotIndex()) : o->m_slots.value(p->slotIndex());
        if (!p->isRelationship()) {
            st->bindVariant(index++, encodeAttribute(static_cast<const CBAttributeDescription*>(p), v));
            continue;
        }
        // A to-one: the destination's key and kind (nothing for one that left the context).
        CBManagedObject* target = asManaged(v);
        if (!target || target->m_context != q) {
            st->bindNull(index);
            st->bindNull(index + 1);
        } else {
            st->bindInt64(index, target->m_key);
            st->bindInt64(index + 1, batch.schema.info(target->m_entity).kind);
        }
        index += 2;
    }
    return index;
}

bool CBContextPrivate::writeInserts(CBSaveBatch& batch)
{
    // One prepared statement per entity, made when its first object comes.
    struct InsertPlan
    {
        CBSQLiteStatement* statement = nullptr;
        std::vector<const CBPropertyDescription*> properties;
        int kind = 0;
    };
    const CBStoreSchema& s = batch.schema;
    QHash<const CBEntityDescription*, InsertPlan> plans;
    const CBEntityDescription* lastEntity = nullptr;
    const InsertPlan* lastPlan = nullptr;
    auto planFor = [&](const CBEntityDescription* e) -> const InsertPlan* {
        if (e == lastEntity)
            return lastPlan;
        lastEntity = e;
        auto it = plans.find(e);
        if (it != plans.end())
            return lastPlan = &*it;
        lastPlan = nullptr;
        const CBStoreSchema::Entity& info = s.info(e);
        const CBStoreSchema::Table& table = s.tables[size_t(info.table)];
        InsertPlan plan;
        plan.kind = info.kind;
        QStringList columns{QStringLiteral("pk"), QStringLiteral("ent"), QStringLiteral("ver")};
        QStringList marks{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("1")};
        for (const CBPropertyDescription* p : e->properties()) {
            int column = info.columnOfProperty[size_t(p->index())];
            if (column < 0)
                continue;
            plan.properties.push_back(p);
            columns.append(CBSQLQuote(table.columns[column - 3]));
            marks.append(QStringLiteral("?"));
            if (p->isRelationship()) {
                columns.append(CBSQLQuote(table.columns[column - 2]));
                marks.append(QStringLiteral("?"));
            }
        }
        plan.statement = batch.db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(CBSQLQuote(table.name), columns.join(u','), marks.join(u',')));
        if (!plan.statement)
            return nullptr;
        return lastPlan = &*plans.insert(e, plan);
    };
    // The tables a kept greatest value reads from go first: an owner row written after its
    // destination takes the value at once, and the destination's trigger finds no row to update.
    QSet<int> destinationTables;
    for (const CBPropertyDescription* p : s.greatestReady)
        if (const CBEntityDescription* d = static_cast<const CBRelationshipDescription*>(p)->destinationEntity())
            destinationTables.insert(s.info(d).table);
    bool ok = true;
    auto write = [&](CBManagedObject* o) {
        if (!ok)
            return;
        const InsertPlan* plan = planFor(o->m_entity);
        if (!plan) {
            ok = batch.failWithLastError();
            return;
        }
        CBSQLiteStatement* st = plan->statement;
        st->bindInt64(1, o->m_key);
        st->bindInt64(2, plan->kind);
        bindColumns(batch, st, 3, o, plan->properties);
        if (st->step() != CBSQLiteStatement::Done)
            ok = batch.failWithLastError();
        st->reset();
        batch.advance();
    };
    if (destinationTables.isEmpty()) {
        inserted.forEach(write);
        return ok;
    }
    inserted.forEach([&](CBManagedObject* o) {
        if (destinationTables.contains(s.info(o->m_entity).table))
            write(o);
    });
    inserted.forEach([&](CBManagedObject* o) {
        if (!destinationTables.contains(s.info(o->m_entity).table))
            write(o);
    });
    return ok;
}

bool CBContextPrivate::writeUpdates(CBSaveBatch& batch)
{
    // Only the changed columns, so that another context's changes to the other columns stay; a
    // row version that moved by more than our write tells of such a change.
    // Rows go in table and key order, so that rows sharing pages are written together (a merge
    // changes thousands of albums and tracks in the order of its value's members).
    std::vector<CBManagedObject*> rows;
    rows.reserve(size_t(updated.size()));
    updated.forEach([&](CBManagedObject* o) { rows.push_back(o); });
    std::stable_sort(rows.begin(), rows.end(), [&](const CBManagedObject* a, const CBManagedObject* b) {
        const int ta = batch.schema.info(a->m_entity).table;
        const int tb = batch.schema.info(b->m_entity).table;
        return ta != tb ? ta < tb : a->m_key < b->m_key;
    });
    bool ok = true;
    std::vector<const CBPropertyDescription*> written;
    std::vector<int> changedIndexes;
    // The statement of the previous row, taken again while the table and columns are the same.
    std::vector<const CBPropertyDescription*> lastWritten;
    int lastTable = -1;
    CBSQLiteStatement* st = nullptr;
    QString lastUpdate;
    for (CBManagedObject* o : rows) {
        const CBEntityDescription* e = o->m_entity;
        const CBStoreSchema::Entity& info = batch.schema.info(e);
        const CBStoreSchema::Table& table = batch.schema.tables[size_t(info.table)];
        written.clear();
        // The changed properties in the entity's order, from the few committed values rather
        // than by asking for each of a wide entity's properties.
        if (o->m_committed) {
            changedIndexes.clear();
            for (auto it = o->m_committed->keyBegin(); it != o->m_committed->keyEnd(); ++it)
                if (*it >= 0 && *it < e->propertyCount() && info.columnOfProperty[size_t(*it)] >= 0)
                    changedIndexes.push_back(*it);
            std::sort(changedIndexes.begin(), changedIndexes.end());
            for (const int index : changedIndexes)
                written.push_back(e->properties()[size_t(index)]);
        }
        if (!st || info.table != lastTable || written != lastWritten) {
            QStringList sets;
            for (const CBPropertyDescription* p : written) {
                const int column = info.columnOfProperty[size_t(p->index())];
                sets.append(CBSQLQuote(table.columns[column - 3]) + QStringLiteral("=?"));
                if (p->isRelationship())
                    sets.append(CBSQLQuote(table.columns[column - 2]) + QStringLiteral("=?"));
            }
            sets.append(QStringLiteral("ver=ver+1"));
            lastUpdate = QStringLiteral("UPDATE %1 SET %2 WHERE pk=?").arg(CBSQLQuote(table.name), sets.join(u','));
            // Written only where the version is still the one read: no RETURNING, whose
            // temporary table SQLite makes and drops for every row.
            st = batch.db.prepare(lastUpdate + QStringLiteral(" AND ver=?"));
            if (!st) {
                ok = batch.failWithLastError();
                break;
            }
            lastTable = info.table;
            lastWritten = written;
        }
        const int keyIndex = bindColumns(batch, st, 1, o, written);
        st->bindInt64(keyIndex, o->m_key);
        st->bindInt64(keyIndex + 1, qint64(o->m_rowVersion));
        CBSQLiteStatement::Step step = st->step();
        if (step != CBSQLiteStatement::Done)
            ok = batch.failWithLastError();
        const bool unchanged = ok && batch.db.changes() == 0;
        st->reset();
        if (unchanged) {
            // Someone else wrote the row since it was read (or deleted it): written all the same,
            // and the new version tells which.
            CBSQLiteStatement* any = batch.db.prepare(lastUpdate + QStringLiteral(" RETURNING ver"));
            if (!any) {
                ok = batch.failWithLastError();
                break;
            }
            any->bindInt64(bindColumns(batch, any, 1, o, written), o->m_key);
            step = any->step();
            if (step == CBSQLiteStatement::Row) {
                if (quint32(any->int64(0)) != o->m_rowVersion + 1)
                    batch.conflicted.insert(o);
                step = any->step();
            } else if (step == CBSQLiteStatement::Done) {
                batch.vanished.insert(o); // deleted by another context: the delete wins
            }
            if (step != CBSQLiteStatement::Done)
                ok = batch.failWithLastError();
            any->reset();
        }
        batch.advance();
        if (!ok)
            break;
    }
    return ok;
}

bool CBContextPrivate::writeJoinRows(CBSaveBatch& batch)
{
    // Many-to-many pairs added and removed; a new object (or one brought back by undo, whose join
    // rows went with its delete) writes all its pairs.
    bool ok = true;
    // Both sides of a pair may hold its change (a genre's albums and each album's genres): a
    // statement is not run again while it is the last one run for its pair.
    std::map<QString, QHash<std::pair<qint64, qint64>, bool>> lastRun; // stays where it is: plans point into it
    // Per relationship: its side, its table's pairs and its two statements, prepared once.
    struct JoinPlan
    {
        bool ownerSide = true;
        QHash<std::pair<qint64, qint64>, bool>* pairs = nullptr;
        CBSQLiteStatement* insert = nullptr;
        CBSQLiteStatement* remove = nullptr;
    };
    QHash<const CBRelationshipDescription*, JoinPlan> plans;
    auto planFor = [&](const CBRelationshipDescription* r) -> JoinPlan* {
        auto it = plans.find(r);
        if (it != plans.end())
            return &*it;
        const CBStoreSchema::Join join = batch.schema.joins.value(r);
        JoinPlan plan;
        plan.ownerSide = join.ownerSide;
        plan.pairs = &lastRun[join.table];
        plan.insert = batch.db.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 (src, dst) VALUES (?, ?)").arg(CBSQLQuote(join.table)));
        plan.remove = plan.insert ? batch.db.prepare(QStringLiteral("DELETE FROM %1 WHERE src=? AND dst=?").arg(CBSQLQuote(join.table)))
                                  : nullptr;
        if (!plan.insert || !plan.remove)
            return nullptr;
        return &*plans.insert(r, plan);
    };
    auto writePair = [&](const CBRelationshipDescription* r, CBManagedObject* o, CBManagedObject* member, bool add) {
        if (!ok || !member || member->m_context != q)
            return;
        JoinPlan* plan = planFor(r);
        if (!plan) {
            ok = batch.failWithLastError();
            return;
        }
        const qint64 src = plan->ownerSide ? o->m_key : member->m_key;
        const qint64 dst = plan->ownerSide ? member->m_key : o->m_key;
        QHash<std::pair<qint64, qint64>, bool>& pairs = *plan->pairs;
        const auto last = pairs.constFind({src, dst});
        if (last != pairs.cend() && *last == add)
            return;
        pairs.insert({src, dst}, add);
        CBSQLiteStatement* st = add ? plan->insert : plan->remove;
        st->bindInt64(1, src);
        st->bindInt64(2, dst);
        if (st->step() != CBSQLiteStatement::Done)
            ok = batch.failWithLastError();
        st->reset();
    };
    auto writeJoins = [&](CBManagedObject* o, bool isNew) {
        for (const CBRelationshipDescription* r : o->m_entity->relationships()) {
            if (!r->isManyToMany())
                continue;
            CBToManySet* set = o->m_slots.many(r->slotIndex());
            if (!set)
                continue;
            if (isNew) {
                for (CBManagedObject* m : loadedSet(o, r).items)
                    writePair(r, o, m, true);
                continue;
            }
            if (!o->m_committed || !o->m_committed->contains(r->index()))
                continue;
            if (!set->loaded) {
                for (CBManagedObject* m : set->items)
                    writePair(r, o, m, true);
                for (CBManagedObject* m : set->removed)
                    writePair(r, o, m, false);
                continue;
            }
            QVariant committed = o->m_committed->value(r->index());
            QList<CBManagedObject*> before;
            if (isStoreListMarker(committed))
                before = storeMembers(o, r);
            else
                for (const QVariant& v : committed.toList())
                    before.append(asManaged(v));
            for (CBManagedObject* m : before)
                if (!set->contains(m))
                    writePair(r, o, m, false);
            // A set of thousands (a genre's albums) checked against a list was quadratic.
            const QSet<CBManagedObject*> had(before.cbegin(), before.cend());
            // The join rows keep the owner side's order: a member that came back before members
            // that stayed (an undone removal) is written again with those after it, in order,
            // rather than after them all.
            size_t rewriteFrom = set->items.size();
            if (planFor(r) && planFor(r)->ownerSide) {
                bool added = false;
                for (size_t i = 0; i < set->items.size() && rewriteFrom == set->items.size(); ++i) {
                    if (!had.contains(set->items[i]))
                        added = true;
                    else if (added)
                        rewriteFrom = std::find_if(set->items.begin(), set->items.end(),
                                                   [&](CBManagedObject* m) { return !had.contains(m); })
                                      - set->items.begin();
                }
            }
            for (size_t i = 0; i < set->items.size(); ++i) {
                CBManagedObject* m = set->items[i];
                if (i >= rewriteFrom)
                    writePair(r, o, m, false);
                if (i >= rewriteFrom || !had.contains(m))
                    writePair(r, o, m, true);
            }
        }
    };
    inserted.forEach([&](CBManagedObject* o) { writeJoins(o, true); });
    updated.forEach([&](CBManagedObject* o) { writeJoins(o, false); });
    return ok;
}

bool CBContextPrivate::writeDeletes(CBSaveBatch& batch)
{
    // The rows and, for many-to-many relationships, their join rows.
    bool ok = true;
    deleted.forEach([&](CBManagedObject* o) {
        if (!ok)
            return;
        const CBStoreSchema::Table& table = batch.schema.tableOf(o->m_entity);
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(CBSQLQuote(table.name))};
        for (const CBRelationshipDescription* r : o->m_entity->relationships())
            if (r->isManyToMany()) {
                const CBStoreSchema::Join& join = batch.schema.joins.value(r);
                statements.append(QStringLiteral("DELETE FROM %1 WHERE %2=?")
                                      .arg(CBSQLQuote(join.table), join.ownerSide ? QStringLiteral("src") : QStringLiteral("dst")));
            }
        for (const QString& sql : std::as_const(statements)) {
            CBSQLiteStatement* st = batch.db.prepare(sql);
            if (!st) {
                ok = batch.failWithLastError();
                return;
            }
            st->bindInt64(1, o->m_key);
            if (st->step() != CBSQLiteStatement::Done)
                ok = batch.failWithLastError();
            st->reset();
            if (!ok)
                return;
        }
        batch.advance();
    });
    return ok;
}

bool CBManagedObjectContext::save(QString* error)
{
    d->lastFailureOnTheDisk = false;
    processPendingChanges();
    if (!hasChanges())
        return true;
    if (!d->ensureConnection(error))
        return false;
    if (d->state->readOnly) {
        if (error)
            *error = QStringLiteral("The changes could not be saved: the store is open read-only.");
        return false;
    }
    if (!d->validateForSave(error))
        return false;
    d->applyBusyTimeout();
    CBSaveBatch batch{.db = *d->connection, .schema = d->schema(), .progress = d->progress};
    if (!d->writeChanges(batch, error))
        return false;

    // Committed: bring memory in line.
    const QString& store = d->state->identifier;
    QList<CBManagedObject*> insertedList = d->inserted.toList();
    QList<CBManagedObject*> updatedList;
    QList<CBManagedObject*> deletedList = d->deleted.toList();
    CBManagedObjectIDList insertedIDs(store), updatedIDs(store), deletedIDs(store);
    auto settle = [](CBManagedObject* o) {
        o->m_committed.reset();
        // Sets changed unread are now what the store holds: read them again when needed.
        if (o->m_slots)
            for (const CBRelationshipDescription* r : o->m_entity->relationships()) {
                if (!r->isToMany())
                    continue;
                if (const CBToManySet* set = o->m_slots.many(r->slotIndex()); set && !set->loaded)
                    o->m_slots.setMany(r->slotIndex(), nullptr);
            }
    };
    // New objects enter the identity map under their permanent keys.
    for (const auto& [o, temporary] : batch.renamed)
        d->mapFor(o->m_entity).insert(o->m_key, o);
    for (CBManagedObject* o : std::as_const(insertedList)) {
        o->m_flags &= ~CBManagedObject::Inserted;
        o->m_flags |= CBManagedObject::AwakeFetched;
        o->m_rowVersion = 1;
        settle(o);
        insertedIDs.append(o->m_entity, o->m_key);
    }
    d->updated.forEach([&](CBManagedObject* o) {
        if (batch.vanished.contains(o)) {
            deletedList.append(o);
            return;
        }
        o->m_flags &= ~CBManagedObject::Updated;
        o->m_rowVersion += 1;
        settle(o);
        if (batch.conflicted.contains(o))
            d->readRow(o, o->m_key, true, true);
        updatedList.append(o);
        updatedIDs.append(o->m_entity, o->m_key);
    });
    for (CBManagedObject* o : std::as_const(deletedList)) {
        deletedIDs.append(o->m_entity, o->m_key);
        d->forgetObject(o);
        o->m_flags &= ~(CBManagedObject::Deleted | CBManagedObject::Updated);
        o->m_committed.reset();
    }
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
    // The store now holds every owner's key.
    d->ownerHints.clear();
    d->storeOwners.clear();
    QVariantMap info;
    info.insert(CBInsertedObjectsKey, CBVariantList(insertedList));
    info.insert(CBUpdatedObjectsKey, CBVariantList(updatedList));
    info.insert(CBDeletedObjectsKey, CBVariantList(deletedList));
    info.insert(CBInsertedObjectIDsKey, QVariant::fromValue(insertedIDs));
    info.insert(CBUpdatedObjectIDsKey, QVariant::fromValue(updatedIDs));
    info.insert(CBDeletedObjectIDsKey, QVariant::fromValue(deletedIDs));
    CBNotificationCenter::defaultCenter().postNotification(CBManagedObjectContextDidSaveNotification, this, info);
    return true;
}

void CBManagedObjectContext::mergeChangesFromContextDidSaveNotification(const CBNotification& notification)
{
    d->storeOwners.clear();
    if (!d->ensureConnection(nullptr))
        return;
    const CBManagedObjectModel* model = managedObjectModel();
    auto objectsFor = [&](const QString& key, bool registeredOnly) {
        QList<CBManagedObject*> out;
        auto take = [&](const CBManagedObjectID& id) {
            if (!id.isValid() || id.storeIdentifier() != d->state->identifier)
                return;
            if (CBManagedObject* o = registeredOnly ? objectRegisteredForID(id) : objectWithID(id))
                out.append(o);
        };
        const QVariant value = notification.userInfo.value(key);
        if (value.metaType() == QMetaType::fromType<CBManagedObjectIDList>()) {
            // The compact form: no text to parse; identities of another model go by entity name.
            const auto ids = value.value<CBManagedObjectIDList>();
            for (qsizetype i = 0; i < ids.size(); ++i) {
                CBManagedObjectID id = ids.at(i);
                if (id.isValid() && id.entity()->managedObjectModel() != model) {
                    const CBEntityDescription* mine = model ? model->entityNamed(id.entity()->name()) : nullptr;
                    id = mine ? CBManagedObjectID(mine, id.primaryKey(), id.storeIdentifier()) : CBManagedObjectID();
                }
                take(id);
            }
        } else {
            for (const QString& uri : value.toStringList())
                take(managedObjectIDForURIRepresentation(uri));
        }
        return out;
    };
    QList<CBManagedObject*> refreshed;
    for (CBManagedObject* o : objectsFor(CBUpdatedObjectIDsKey, true)) {
        if (o->m_flags & CBManagedObject::Inserted)
            continue;
        if (o->m_flags & CBManagedObject::Fault) {
            CBContextPrivate::dropPartial(o);
            refreshed.append(o);
            continue;
        }
        if (!d->readRow(o, o->m_key, true, true)) {
            // Gone meanwhile: handled as a delete.
            continue;
        }
        refreshed.append(o);
    }
    QList<CBManagedObject*> removed;
    for (CBManagedObject* o : objectsFor(CBDeletedObjectIDsKey, true)) {
        // Loaded sets of this context that still hold it let go of it.
        for (const CBRelationshipDescription* r : o->m_entity->relationships()) {
            if (!o->m_slots)
                break;
            // An owner of `o` was written by the same save (its key went with the delete rule).
            if (r->isStoredByInverse())
                continue;
            const CBRelationshipDescription* inverse = r->inverseRelationship();
            QList<CBManagedObject*> partners;
            if (r->isToMany()) {
                if (CBToManySet* set = o->m_slots.many(r->slotIndex()); set && set->loaded)
                    partners = QList<CBManagedObject*>(set->items.begin(), set->items.end());
            } else if (CBManagedObject* p = asManaged(d->slotValue(o, r->slotIndex()))) {
                partners.append(p);
            }
            for (CBManagedObject* p : std::as_const(partners)) {
                if (p->m_context != this || !p->m_slots)
                    continue;
                p->willChangeValueForKey(inverse->name());
                if (inverse->isStoredByInverse()) {
                    // Answered by `o`'s slot, which is gone with it.
                    p->didChangeValueForKey(inverse->name());
                    continue;
                }
                if (inverse->isToMany()) {
                    if (CBToManySet* set = p->m_slots.many(inverse->slotIndex()); set && set->loaded)
                        set->remove(o);
                } else if (asManaged(d->slotValue(p, inverse->slotIndex())) == o) {
                    p->m_slots.setValue(inverse->slotIndex(), QVariant());
                }
                p->didChangeValueForKey(inverse->name());
            }
        }
        d->pendingDeleted.remove(o);
        d->forgetObject(o);
        o->m_flags &= ~(CBManagedObject::Deleted | CBManagedObject::Updated | CBManagedObject::Inserted);
        removed.append(o);
    }
    QList<CBManagedObject*> added = objectsFor(CBInsertedObjectIDsKey, false);
    d->postDidChange(added, refreshed, removed);
}

qint64 CBManagedObjectContext::deleteObjectsNotNamedBy(const QString& entityName, const QString& keeperEntityName,
                                                       const QString& relationshipName, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return qint64(-1);
    };
    processPendingChanges();
    if (hasChanges())
        return fail(QStringLiteral("The objects could not be deleted: the context holds unsaved changes."));
    if (!d->ensureConnection(error))
        return -1;
    if (d->state->readOnly)
        return fail(QStringLiteral("The objects could not be deleted: the store is open read-only."));
    const CBManagedObjectModel* model = managedObjectModel();
    const CBEntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    const CBEntityDescription* keeper = model ? model->entityNamed(keeperEntityName) : nullptr;
    const CBRelationshipDescription* naming = keeper ? keeper->relationshipNamed(relationshipName) : nullptr;
    if (!entity || !naming || naming->isToMany() || naming->isStoredByInverse() || !naming->destinationEntity()
        || !entity->isKindOfEntity(naming->destinationEntity()))
        return fail(QStringLiteral("The objects could not be deleted: no to-one %1 of %2 names %3.")
                        .arg(relationshipName, keeperEntityName, entityName));
    // Rows that go without being read: nothing of theirs but the owners' keys may name others.
    for (const CBRelationshipDescription* r : entity->relationships())
        if (r->isToMany() || !r->isStoredByInverse() || r->deleteRule() != CBDeleteRule::Nullify
            || !r->inverseRelationship())
            return fail(QStringLiteral("The objects could not be deleted: %1 of %2 is not a key its owner holds.")
                            .arg(r->name(), entityName));

    const CBStoreSchema& schema = d->schema();
    // Written in a transaction of its own: what a kept one holds goes first.
    if (d->connection->inTransaction() && !d->commitKeptSaves(error))
        return -1;
    CBSQLiteConnection& db = *d->connection;
    d->applyBusyTimeout();
    const QString doomed = QStringLiteral("temp.cb_unnamed_rows");
    const QString keeperColumn = CBSQLQuote(CBStoreSchema::relationshipColumn(naming->name()));
    QStringList statements{
        QStringLiteral("CREATE TEMP TABLE cb_unnamed_rows(pk INTEGER PRIMARY KEY, ent INTEGER)"),
        QStringLiteral("INSERT INTO %1 SELECT pk, ent FROM %2 WHERE ent IN (%3) AND pk NOT IN "
                       "(SELECT %4 FROM %5 WHERE ent IN (%6) AND %4 IS NOT NULL)")
            .arg(doomed, CBSQLQuote(schema.tableOf(entity).name), schema.kindList(entity, true), keeperColumn,
                 CBSQLQuote(schema.tableOf(keeper).name), schema.kindList(keeper, true))};
    struct OwnerColumn
    {
        QString table;
        QString column;
        QString kindColumn;
    };
    std::vector<OwnerColumn> owners;
    for (const CBRelationshipDescription* r : entity->relationships()) {
        const CBRelationshipDescription* inverse = r->inverseRelationship();
        owners.push_back({CBSQLQuote(schema.tableOf(inverse->entity()).name),
                          CBSQLQuote(CBStoreSchema::relationshipColumn(inverse->name())),
                          CBSQLQuote(CBStoreSchema::relationshipKindColumn(inverse->name()))});
    }

    const QString& store = d->state->identifier;
    CBManagedObjectIDList deletedIDs(store), updatedIDs(store);
    auto readIDs = [&](const QString& sql, CBManagedObjectIDList& into) {
        std::unique_ptr<CBSQLiteStatement> st = db.prepareOnce(sql);
        if (!st)
            return false;
        CBSQLiteStatement::Step step;
        while ((step = st->step()) == CBSQLiteStatement::Row)
            if (const CBEntityDescription* kind = schema.entityForKind(int(st->int64(1))))
                into.append(kind, st->int64(0));
        return step == CBSQLiteStatement::Done;
    };
    QString message;
    bool ok = db.beginWrite(&message);
    const bool begun = ok;
    for (const QString& sql : std::as_const(statements))
        ok = ok && db.exec(sql, &message);
    ok = ok && readIDs(QStringLiteral("SELECT pk, ent FROM %1 ORDER BY pk").arg(doomed), deletedIDs);
    // Each statement writes a slice of the rows: a statement keeps every page it changes in memory
    // until it ends (the store's statement journals never go to a file), so one statement over
    // hundreds of thousands of rows and their triggers held the whole table's pages.
    constexpr qsizetype kRowsPerStatement = 5000;
    std::vector<std::pair<qint64, qint64>> slices;
    for (qsizetype from = 0; from < deletedIDs.size(); from += kRowsPerStatement)
        slices.emplace_back(deletedIDs.at(from).primaryKey(),
                            deletedIDs.at(std::min(deletedIDs.size(), from + kRowsPerStatement) - 1).primaryKey());
    const QString slice = QStringLiteral("(SELECT pk FROM %1 WHERE pk BETWEEN ?1 AND ?2)").arg(doomed);
    auto runSliced = [&](const QString& sql, CBManagedObjectIDList* into) {
        std::unique_ptr<CBSQLiteStatement> st = db.prepareOnce(sql, &message);
        if (!st)
            return false;
        for (const auto& [low, high] : slices) {
            st->bindInt64(1, low);
            st->bindInt64(2, high);
            CBSQLiteStatement::Step step;
            while ((step = st->step()) == CBSQLiteStatement::Row)
                if (const CBEntityDescription* kind = into ? schema.entityForKind(int(st->int64(1))) : nullptr)
                    into->append(kind, st->int64(0));
            st->reset();
            if (step != CBSQLiteStatement::Done) {
                message = db.lastError();
                return false;
            }
        }
        return true;
    };
    for (const OwnerColumn& owner : owners) {
        const QString named = QStringLiteral("%1 IN %2").arg(owner.column, slice);
        ok = ok && runSliced(QStringLiteral("SELECT pk, ent FROM %1 WHERE %2").arg(owner.table, named), &updatedIDs)
             && runSliced(QStringLiteral("UPDATE %1 SET %2 = NULL, %3 = NULL, ver = ver + 1 WHERE %4")
                              .arg(owner.table, owner.column, owner.kindColumn, named),
                          nullptr);
    }
    ok = ok
         && runSliced(QStringLiteral("DELETE FROM %1 WHERE pk IN %2").arg(CBSQLQuote(schema.tableOf(entity).name), slice),
                      nullptr)
         && db.exec(QStringLiteral("DROP TABLE %1").arg(doomed), &message)
         && db.exec(QStringLiteral("COMMIT"), &message);
    if (!ok) {
        if (message.isEmpty())
            message = db.lastError();
        const bool busy = db.isBusy();
        if (begun)
            db.exec(QStringLiteral("ROLLBACK"));
        return fail(busy ? busyMessage() : QStringLiteral("The objects could not be deleted: %1").arg(message));
    }

    QVariantMap info;
    info.insert(CBInsertedObjectsKey, CBVariantList(QList<CBManagedObject*>()));
    info.insert(CBUpdatedObjectsKey, CBVariantList(QList<CBManagedObject*>()));
    info.insert(CBDeletedObjectsKey, CBVariantList(QList<CBManagedObject*>()));
    info.insert(CBInsertedObjectIDsKey, QVariant::fromValue(CBManagedObjectIDList(store)));
    info.insert(CBUpdatedObjectIDsKey, QVariant::fromValue(updatedIDs));
    info.insert(CBDeletedObjectIDsKey, QVariant::fromValue(deletedIDs));
    CBNotification note;
    note.name = CBManagedObjectContextDidSaveNotification;
    note.userInfo = info;
    mergeChangesFromContextDidSaveNotification(note);
    CBNotificationCenter::defaultCenter().postNotification(CBManagedObjectContextDidSaveNotification, this, info);
    return deletedIDs.size();
}
