// Saving and merging.
//
// A save writes every change in one IMMEDIATE transaction: new rows with keys taken from
// cb_primarykeys (a key is never given out twice), only the changed columns of changed rows, join
// rows added and removed, deleted rows with their join rows. Nothing in memory changes until the
// commit has succeeded, so a failed save leaves the context exactly as it was.

#include "platform/CBNotificationCenter.h"
#include "store/CBManagedObjectContextPrivate.h"

namespace {

CBManagedObject* asManaged(const QVariant& value)
{
    return dynamic_cast<CBManagedObject*>(CBObjectFromVariant(value));
}

bool isStoreListMarker(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<CBStoreListMarker>();
}

} // namespace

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

bool CBContextPrivate::writeChanges(std::vector<std::pair<CBManagedObject*, qint64>>& renamed, QSet<CBManagedObject*>& conflicted,
                                    QSet<CBManagedObject*>& vanished, QString* error)
{
    CBSQLiteConnection& db = *connection;
    QString message;
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), &message)) {
        if (error)
            *error = QStringLiteral("The changes could not be saved: the store is busy or cannot be written (%1).")
                         .arg(message);
        return false;
    }
    auto fail = [&](const QString& why) {
        db.exec(QStringLiteral("ROLLBACK"));
        // New objects keep their temporary keys.
        for (const auto& [object, temporary] : renamed)
            object->m_key = temporary;
        renamed.clear();
        if (error)
            *error = QStringLiteral("The changes could not be saved: %1").arg(why);
        return false;
    };
    const CBStoreSchema& s = schema();
    const qint64 total = inserted.size() + updated.size() + deleted.size();
    qint64 done = 0;
    auto advance = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    // Keys for the new rows.
    QHash<int, qint64> lastKey;
    bool keysOk = true;
    renamed.reserve(size_t(inserted.size()));
    inserted.forEach([&](CBManagedObject* o) {
        if (!keysOk || o->m_key > 0)
            return; // an object brought back by undo keeps its key
        int table = s.info(o->m_entity).table;
        auto it = lastKey.find(table);
        if (it == lastKey.end()) {
            const QString& name = s.tables[size_t(table)].name;
            CBSQLiteStatement* st = db.prepare(QStringLiteral(
                "SELECT max(coalesce((SELECT max FROM cb_primarykeys WHERE tbl=?1),0), coalesce((SELECT max(pk) FROM %1),0))")
                                                   .arg(CBSQLQuote(name)));
            if (!st || (st->bindText(1, name), st->step()) != CBSQLiteStatement::Row) {
                keysOk = false;
                return;
            }
            it = lastKey.insert(table, st->int64(0));
            st->reset();
        }
        renamed.emplace_back(o, o->m_key);
        o->m_key = ++*it;
    });
    if (!keysOk)
        return fail(db.lastError());
    for (auto it = lastKey.constBegin(); it != lastKey.constEnd(); ++it) {
        CBSQLiteStatement* st = db.prepare(QStringLiteral("INSERT OR REPLACE INTO cb_primarykeys (tbl, max) VALUES (?, ?)"));
        if (!st)
            return fail(db.lastError());
        st->bindText(1, s.tables[size_t(it.key())].name);
        st->bindInt64(2, *it);
        if (st->step() != CBSQLiteStatement::Done)
            return fail(db.lastError());
        st->reset();
    }
    auto keyOf = [](CBManagedObject* o) { return o->m_key; };
    auto bindTarget = [&](CBSQLiteStatement* st, int index, const QVariant& value) {
        CBManagedObject* target = asManaged(value);
        if (!target || target->m_context != q) {
            st->bindNull(index);
            st->bindNull(index + 1);
        } else {
            st->bindInt64(index, keyOf(target));
            st->bindInt64(index + 1, s.info(target->m_entity).kind);
        }
    };

    // New rows, with one prepared statement per entity.
    struct InsertPlan
    {
        CBSQLiteStatement* statement = nullptr;
        std::vector<const CBPropertyDescription*> properties;
        int kind = 0;
    };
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
        plan.statement = db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(CBSQLQuote(table.name), columns.join(u','), marks.join(u',')));
        if (!plan.statement)
            return nullptr;
        return lastPlan = &*plans.insert(e, plan);
    };
    QString failure;
    inserted.forEach([&](CBManagedObject* o) {
        if (!failure.isEmpty())
            return;
        const InsertPlan* plan = planFor(o->m_entity);
        if (!plan) {
            failure = db.lastError();
            return;
        }
        CBSQLiteStatement* st = plan->statement;
        st->bindInt64(1, keyOf(o));
        st->bindInt64(2, plan->kind);
        int index = 3;
        for (const CBPropertyDescription* p : plan->properties) {
            const QVariant& v = o->m_slots[p->slotIndex()].value;
            if (p->isRelationship()) {
                bindTarget(st, index, v);
                index += 2;
            } else {
                st->bindVariant(index++, encodeAttribute(static_cast<const CBAttributeDescription*>(p), v));
            }
        }
        if (st->step() != CBSQLiteStatement::Done)
            failure = db.lastError();
        st->reset();
        advance();
    });
    if (!failure.isEmpty())
        return fail(failure);

    // Changed rows: only the changed columns, so that another context's changes to the other
    // columns stay; a row version that moved by more than our write tells of such a change.
    updated.forEach([&](CBManagedObject* o) {
        if (!failure.isEmpty())
            return;
        const CBEntityDescription* e = o->m_entity;
        const CBStoreSchema::Entity& info = s.info(e);
        const CBStoreSchema::Table& table = s.tables[size_t(info.table)];
        QStringList sets;
        QList<const CBPropertyDescription*> written;
        if (o->m_committed)
            for (const CBPropertyDescription* p : e->properties()) {
                int column = info.columnOfProperty[size_t(p->index())];
                if (column < 0 || !o->m_committed->contains(p->index()))
                    continue;
                sets.append(CBSQLQuote(table.columns[column - 3]) + QStringLiteral("=?"));
                if (p->isRelationship())
                    sets.append(CBSQLQuote(table.columns[column - 2]) + QStringLiteral("=?"));
                written.append(p);
            }
        sets.append(QStringLiteral("ver=ver+1"));
        CBSQLiteStatement* st = db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk=? RETURNING ver")
                                               .arg(CBSQLQuote(table.name), sets.join(u',')));
        if (!st) {
            failure = db.lastError();
            return;
        }
        int index = 1;
        for (const CBPropertyDescription* p : std::as_const(written)) {
            const QVariant& v = o->m_slots[p->slotIndex()].value;
            if (p->isRelationship()) {
                bindTarget(st, index, v);
                index += 2;
            } else {
                st->bindVariant(index++, encodeAttribute(static_cast<const CBAttributeDescription*>(p), v));
            }
        }
        st->bindInt64(index, o->m_key);
        CBSQLiteStatement::Step step = st->step();
        if (step == CBSQLiteStatement::Row) {
            if (quint32(st->int64(0)) != o->m_rowVersion + 1)
                conflicted.insert(o);
            step = st->step();
        } else if (step == CBSQLiteStatement::Done) {
            vanished.insert(o); // deleted by another context: the delete wins
        }
        if (step != CBSQLiteStatement::Done)
            failure = db.lastError();
        st->reset();
        advance();
    });
    if (!failure.isEmpty())
        return fail(failure);

    // Join rows of many-to-many relationships.
    auto writePair = [&](const CBRelationshipDescription* r, CBManagedObject* o, CBManagedObject* member, bool add) {
        if (!failure.isEmpty() || !member || member->m_context != q)
            return;
        const CBStoreSchema::Join& join = s.joins.value(r);
        qint64 src = join.ownerSide ? keyOf(o) : keyOf(member);
        qint64 dst = join.ownerSide ? keyOf(member) : keyOf(o);
        CBSQLiteStatement* st = db.prepare(add ? QStringLiteral("INSERT OR IGNORE INTO %1 (src, dst) VALUES (?, ?)").arg(CBSQLQuote(join.table))
                                               : QStringLiteral("DELETE FROM %1 WHERE src=? AND dst=?").arg(CBSQLQuote(join.table)));
        if (!st) {
            failure = db.lastError();
            return;
        }
        st->bindInt64(1, src);
        st->bindInt64(2, dst);
        if (st->step() != CBSQLiteStatement::Done)
            failure = db.lastError();
        st->reset();
    };
    auto writeJoins = [&](CBManagedObject* o, bool isNew) {
        for (const CBRelationshipDescription* r : o->m_entity->relationships()) {
            if (!r->isManyToMany())
                continue;
            CBToManySet* set = o->m_slots ? o->m_slots[r->slotIndex()].many.get() : nullptr;
            if (!set)
                continue;
            if (isNew) {
                // Every member: a new object, or one brought back by undo whose join rows went.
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
            for (CBManagedObject* m : set->items)
                if (!before.contains(m))
                    writePair(r, o, m, true);
        }
    };
    inserted.forEach([&](CBManagedObject* o) { writeJoins(o, true); });
    updated.forEach([&](CBManagedObject* o) { writeJoins(o, false); });
    if (!failure.isEmpty())
        return fail(failure);

    // Deleted rows and their join rows.
    deleted.forEach([&](CBManagedObject* o) {
        if (!failure.isEmpty())
            return;
        const CBStoreSchema::Table& table = s.tableOf(o->m_entity);
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(CBSQLQuote(table.name))};
        for (const CBRelationshipDescription* r : o->m_entity->relationships())
            if (r->isManyToMany()) {
                const CBStoreSchema::Join& join = s.joins.value(r);
                statements.append(QStringLiteral("DELETE FROM %1 WHERE %2=?")
                                      .arg(CBSQLQuote(join.table), join.ownerSide ? QStringLiteral("src") : QStringLiteral("dst")));
            }
        for (const QString& sql : std::as_const(statements)) {
            CBSQLiteStatement* st = db.prepare(sql);
            if (!st) {
                failure = db.lastError();
                return;
            }
            st->bindInt64(1, o->m_key);
            if (st->step() != CBSQLiteStatement::Done)
                failure = db.lastError();
            st->reset();
        }
        advance();
    });
    if (!failure.isEmpty())
        return fail(failure);

    if (!db.exec(QStringLiteral("COMMIT"), &message))
        return fail(message);
    return true;
}

bool CBManagedObjectContext::save(QString* error)
{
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
    std::vector<std::pair<CBManagedObject*, qint64>> renamed;
    QSet<CBManagedObject*> conflicted, vanished;
    if (!d->writeChanges(renamed, conflicted, vanished, error))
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
                if (std::unique_ptr<CBToManySet>& set = o->m_slots[r->slotIndex()].many; set && !set->loaded)
                    set.reset();
            }
    };
    // New objects enter the identity map under their permanent keys.
    for (const auto& [o, temporary] : renamed)
        d->mapFor(o->m_entity).insert(o->m_key, o);
    for (CBManagedObject* o : std::as_const(insertedList)) {
        o->m_flags &= ~CBManagedObject::Inserted;
        o->m_flags |= CBManagedObject::AwakeFetched;
        o->m_rowVersion = 1;
        settle(o);
        insertedIDs.append(o->m_entity, o->m_key);
    }
    d->updated.forEach([&](CBManagedObject* o) {
        if (vanished.contains(o)) {
            deletedList.append(o);
            return;
        }
        o->m_flags &= ~CBManagedObject::Updated;
        o->m_rowVersion += 1;
        settle(o);
        if (conflicted.contains(o))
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
                if (CBToManySet* set = o->m_slots[r->slotIndex()].many.get(); set && set->loaded)
                    partners = QList<CBManagedObject*>(set->items.begin(), set->items.end());
            } else if (CBManagedObject* p = asManaged(o->m_slots[r->slotIndex()].value)) {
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
                CBStoreSlot& slot = p->m_slots[inverse->slotIndex()];
                if (inverse->isToMany()) {
                    if (slot.many && slot.many->loaded)
                        slot.many->remove(o);
                } else if (asManaged(slot.value) == o) {
                    slot.value = QVariant();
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
