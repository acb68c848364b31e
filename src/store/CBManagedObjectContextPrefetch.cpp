// Reading a relationship of many objects with a few queries: a chunk of owner keys per query
// instead of one query (and one read transaction) per object and per member.

#include "store/CBManagedObjectContextPrivate.h"

#include <QSet>
#include <algorithm>
#include <functional>

namespace {

// Keys bound per query: well below SQLite's limit on bound parameters.
constexpr qsizetype kChunk = 500;

QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        text += i ? QStringLiteral(",?") : QStringLiteral("?");
    return text;
}

// Runs the statement once per chunk of the keys (ascending), its "%KEYS" standing for the chunk's
// placeholders, and hands each row over; false when a statement cannot be made.
template<class Row>
bool eachRowOfChunks(CBSQLiteConnection& connection, const QString& sql, QList<qint64> keys, Row row)
{
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    for (qsizetype start = 0; start < keys.size(); start += kChunk) {
        const QList<qint64> chunk = keys.mid(start, kChunk);
        // A short chunk is padded to the next power of two (or the full chunk) with its last key,
        // which the IN list ignores: a few statement texts per query, each prepared once.
        qsizetype slots = 1;
        while (slots < chunk.size())
            slots *= 2;
        slots = std::min(slots, kChunk);
        CBSQLiteStatement* s = connection.prepare(QString(sql).replace(QStringLiteral("%KEYS"), placeholders(slots)));
        if (!s)
            return false;
        StatementScope scope{s};
        for (qsizetype i = 0; i < slots; ++i)
            s->bindInt64(int(i + 1), chunk.at(std::min(i, chunk.size() - 1)));
        while (s->step() == CBSQLiteStatement::Row)
            row(*s);
    }
    return true;
}

// "t.pk,t.ent,t.ver,t.<column>…": the layout fillFromStatement reads.
QString rowColumns(const CBStoreSchema::Table& table)
{
    QStringList columns{QStringLiteral("t.pk"), QStringLiteral("t.ent"), QStringLiteral("t.ver")};
    for (const QString& column : table.columns)
        columns.append(QStringLiteral("t.") + CBSQLQuote(column));
    return columns.join(u',');
}

// Where a to-many relationship's members are stored: the table (as t), joined from the join
// table (as j) for a many-to-many one; the owner's key column; the members' stored order.
struct MemberSource
{
    QString from;
    QString owner;
    QString order;
    QString join;   // a many-to-many one's join table (as j), else empty
    QString member; // the member's key column there
};

MemberSource memberSource(const CBStoreSchema& schema, const CBRelationshipDescription* r)
{
    const CBStoreSchema::Table& table = schema.tableOf(r->destinationEntity());
    if (r->isManyToMany()) {
        const CBStoreSchema::Join& join = schema.joins.value(r);
        const QString mine = join.ownerSide ? QStringLiteral("src") : QStringLiteral("dst");
        const QString theirs = join.ownerSide ? QStringLiteral("dst") : QStringLiteral("src");
        return {QStringLiteral("%1 j JOIN %2 t ON t.pk = j.%3").arg(CBSQLQuote(join.table), CBSQLQuote(table.name), theirs),
                QStringLiteral("j.") + mine, QStringLiteral("j.ord"), CBSQLQuote(join.table) + QStringLiteral(" j"),
                QStringLiteral("j.") + theirs};
    }
    return {CBSQLQuote(table.name) + QStringLiteral(" t"),
            QStringLiteral("t.") + CBSQLQuote(CBStoreSchema::relationshipColumn(r->inverseRelationship()->name())),
            QStringLiteral("t.pk"), {}, {}};
}

} // namespace

void CBContextPrivate::awake(const std::vector<CBManagedObject*>& objects)
{
    for (CBManagedObject* o : objects)
        if (!(o->m_flags & CBManagedObject::AwakeFetched)) {
            o->m_flags |= CBManagedObject::AwakeFetched;
            o->awakeFromFetch();
        }
}

void CBContextPrivate::handOver(const std::vector<CBManagedObject*>& filled, std::vector<CBManagedObject*>* awaken)
{
    if (awaken)
        awaken->insert(awaken->end(), filled.begin(), filled.end());
    else
        awake(filled);
}

bool CBContextPrivate::fireFaults(const std::vector<CBManagedObject*>& faults, std::vector<CBManagedObject*>* awaken)
{
    if (faults.empty())
        return true;
    if (!ensureConnection(nullptr))
        return false;
    const DateBatch dateBatch(this);
    // By table, by key, each key once.
    QHash<int, std::vector<CBManagedObject*>> byTable;
    for (CBManagedObject* o : faults)
        if (o && (o->m_flags & CBManagedObject::Fault) && o->m_key >= 0)
            byTable[schema().info(o->m_entity).table].push_back(o);
    std::vector<CBManagedObject*> filled;
    bool read = true;
    for (auto table = byTable.begin(); table != byTable.end() && read; ++table) {
        std::vector<CBManagedObject*>& objects = table.value();
        sortByKey(objects);
        objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
        const QList<qint64> keys = keysOf(objects);
        const CBStoreSchema::Table& info = schema().tables[size_t(table.key())];
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE pk IN (%KEYS)").arg(info.selectList, CBSQLQuote(info.name));
        qsizetype at = -1;
        read = eachRowOfChunks(*connection, sql, keys, [&](const CBSQLiteStatement& row) {
            at = ownerAt(keys, row.int64(0), at + 1);
            CBManagedObject* o = at >= 0 ? objects[size_t(at)] : nullptr;
            if (!o || !(o->m_flags & CBManagedObject::Fault))
                return;
            o->m_flags &= ~CBManagedObject::Fault;
            fillFromStatement(o, row);
            filled.push_back(o);
        });
    }
    handOver(filled, awaken);
    return read;
}

quint16 CBContextPrivate::partialListFor(const CBEntityDescription* entity, std::vector<bool> held)
{
    QString key = entity->name();
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i])
            key += u' ' + QString::number(i);
    quint16 list = partialListIndex.value(key);
    if (!list && partialLists.size() < 0xffff) {
        partialLists.push_back(std::move(held));
        list = quint16(partialLists.size());
        partialListIndex.insert(key, list);
    }
    return list;
}

quint16 CBContextPrivate::partialSelect(const CBEntityDescription* entity, const QStringList& names, QStringList* select,
                                       std::vector<int>* columns)
{
    const CBStoreSchema::Entity& info = schema().info(entity);
    const CBStoreSchema::Table& table = schema().tables[size_t(info.table)];
    const qsizetype before = select->size();
    columns->assign(table.columns.size() + 3, -1);
    std::vector<bool> held(size_t(entity->propertyCount()), false);
    for (const QString& name : names) {
        const CBPropertyDescription* p = entity->propertyNamed(name);
        const int column = p ? info.columnOfProperty[size_t(p->index())] : -1;
        if (column < 0 || held[size_t(p->index())]
            || (p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany()))
            continue;
        held[size_t(p->index())] = true;
        // A to-one takes its key and kind columns, side by side.
        const int width = p->isRelationship() ? 2 : 1;
        for (int i = 0; i < width; ++i) {
            (*columns)[size_t(column + i)] = 3 + int(select->size() - before);
            select->append(QStringLiteral("t.") + CBSQLQuote(table.columns[column + i - 3]));
        }
    }
    const quint16 list = partialListFor(entity, std::move(held));
    if (!list)
        select->resize(before);
    return list;
}

void CBContextPrivate::readAttributeInPart(const QList<CBManagedObject*>& objects, const QString& attribute)
{
    if (!ensureConnection(nullptr))
        return;
    // By table: the attribute's one column, for the faults read in part that lack it.
    struct Lacking
    {
        const CBAttributeDescription* attribute = nullptr;
        int column = -1;
        QHash<qint64, CBManagedObject*> objects;
    };
    QHash<int, Lacking> byTable;
    for (CBManagedObject* o : objects) {
        if (!o || !o->m_partial || o->m_context != q || o->m_key < 0)
            continue;
        const CBPropertyDescription* p = o->m_entity->propertyNamed(attribute);
        if (!p || p->isRelationship() || holds(o, p))
            continue;
        const CBStoreSchema::Entity& info = schema().info(o->m_entity);
        const int column = info.columnOfProperty[size_t(p->index())];
        Lacking& lacking = byTable[info.table];
        if (!lacking.attribute) {
            lacking.attribute = static_cast<const CBAttributeDescription*>(p);
            lacking.column = column;
        }
        // One name may be another attribute in an entity of the same table: read whole when touched.
        if (column >= 0 && column == lacking.column && p->index() == lacking.attribute->index())
            lacking.objects.insert(o->m_key, o);
    }
    const DateBatch dateBatch(this);
    for (auto it = byTable.cbegin(); it != byTable.cend(); ++it) {
        const Lacking& lacking = *it;
        if (lacking.objects.isEmpty())
            continue;
        const CBStoreSchema::Table& table = schema().tables[size_t(it.key())];
        const QString sql = QStringLiteral("SELECT pk,ent,ver,%1 FROM %2 WHERE pk IN (%KEYS)")
                                .arg(CBSQLQuote(table.columns[lacking.column - 3]), CBSQLQuote(table.name));
        QHash<quint16, quint16> widened;
        eachRowOfChunks(*connection, sql, lacking.objects.keys(), [&](const CBSQLiteStatement& row) {
            CBManagedObject* o = lacking.objects.value(row.int64(0));
            if (!o || !o->m_partial || holds(o, lacking.attribute))
                return;
            auto list = widened.constFind(o->m_partial);
            if (list == widened.constEnd()) {
                std::vector<bool> held = partialLists[o->m_partial - 1];
                held.resize(std::max(held.size(), size_t(lacking.attribute->index()) + 1), false);
                held[size_t(lacking.attribute->index())] = true;
                list = widened.insert(o->m_partial, partialListFor(o->m_entity, std::move(held)));
            }
            if (!*list)
                return;
            if (!row.isNull(3))
                o->m_slots.setValue(lacking.attribute->slotIndex(), decodeAttribute(lacking.attribute, row, 3));
            o->m_partial = *list;
        });
    }
}

QList<CBManagedObject*> CBContextPrivate::joinRowMembers(CBManagedObject* object, const CBRelationshipDescription* r) const
{
    // Joining each join row to its member's row read a row of the members' table per member (a
    // genre's thousands of tracks, scattered through the collectibles' table) for its kind alone.
    // A member read here is known to be there; the others' rows are looked up, by key.
    QList<CBManagedObject*> out;
    auto* self = const_cast<CBContextPrivate*>(this);
    const CBEntityDescription* destination = r->destinationEntity();
    const MemberSource source = memberSource(schema(), r);
    CBSQLiteStatement* s = connection->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                                                   .arg(source.member, source.join, source.owner, source.order));
    if (!s)
        return out;
    std::vector<qint64> keys;
    {
        StatementScope scope{s};
        s->bindInt64(1, object->m_key);
        while (s->step() == CBSQLiteStatement::Row)
            keys.push_back(s->int64(0));
    }
    std::vector<CBManagedObject*> members(keys.size(), nullptr);
    QList<qint64> unknown;
    for (size_t i = 0; i < keys.size(); ++i) {
        CBManagedObject* member = registeredObject(destination, keys[i]);
        const bool read = member && (!(member->m_flags & CBManagedObject::Fault) || member->m_partial)
                          && !(member->m_flags & CBManagedObject::Missing);
        if (read && member->m_entity->isKindOfEntity(destination))
            members[i] = member;
        else if (!read)
            unknown.append(keys[i]);
    }
    if (!unknown.isEmpty()) {
        QHash<qint64, const CBEntityDescription*> found;
        const QString sql = QStringLiteral("SELECT pk, ent FROM %1 WHERE pk IN (%KEYS)")
                                .arg(CBSQLQuote(schema().tableOf(destination).name));
        if (!eachRowOfChunks(*connection, sql, unknown, [&](const CBSQLiteStatement& row) {
                const CBEntityDescription* e = schema().entityForKind(int(row.int64(1)));
                if (e && e->isKindOfEntity(destination))
                    found.insert(row.int64(0), e);
            }))
            return out;
        for (size_t i = 0; i < keys.size(); ++i)
            if (!members[i])
                if (const CBEntityDescription* e = found.value(keys[i]))
                    members[i] = self->faultFor(e, keys[i]);
    }
    out.reserve(qsizetype(members.size()));
    for (CBManagedObject* member : members)
        if (member)
            out.append(member);
    return out;
}

std::vector<CBManagedObject*> CBContextPrivate::unreadOwners(const QList<CBManagedObject*>& objects,
                                                             const CBRelationshipDescription* r,
                                                             std::vector<CBManagedObject*>* awaken,
                                                             std::vector<CBManagedObject*>* owners)
{
    std::vector<CBManagedObject*> all;
    all.reserve(size_t(objects.size()));
    std::vector<CBManagedObject*> ownerFaults;
    // Most lists hold one entity: the last one's answer is kept at hand.
    const CBEntityDescription* lastEntity = nullptr;
    bool lastHasIt = false;
    for (CBManagedObject* o : objects) {
        if (!o || o->m_context != q || o->m_key < 0 || (o->m_flags & (CBManagedObject::Deleted | CBManagedObject::Met)))
            continue;
        if (o->m_entity != lastEntity) {
            lastEntity = o->m_entity;
            lastHasIt = lastEntity->relationshipNamed(r->name()) == r;
        }
        if (!lastHasIt)
            continue;
        o->m_flags |= CBManagedObject::Met;
        all.push_back(o);
        // A fault read in part keeps the sets read for it, and answers the to-ones it holds.
        if ((o->m_flags & CBManagedObject::Fault) && !(o->m_partial && (r->isToMany() || holds(o, r))))
            ownerFaults.push_back(o);
    }
    for (CBManagedObject* o : all)
        o->m_flags &= ~CBManagedObject::Met;
    fireFaults(ownerFaults, awaken);

    // Sets not read yet and not changed unread: what the store holds is the whole answer.
    std::vector<CBManagedObject*> unread;
    if (r->isToMany()) {
        unread.reserve(all.size());
        for (CBManagedObject* o : all) {
            if (!o->m_slots || ((o->m_flags & CBManagedObject::Fault) && !o->m_partial))
                continue;
            const CBToManySet* many = o->m_slots.many(r->slotIndex());
            if (many && (many->loaded || many->hasDeltas()))
                continue;
            if (o->m_committed && o->m_committed->contains(r->index()))
                continue;
            unread.push_back(o);
        }
        sortByKey(unread);
    }
    if (owners)
        *owners = std::move(all);
    return unread;
}

void CBContextPrivate::sortByKey(std::vector<CBManagedObject*>& objects)
{
    std::sort(objects.begin(), objects.end(), [](const CBManagedObject* a, const CBManagedObject* b) { return a->m_key < b->m_key; });
}

QList<qint64> CBContextPrivate::keysOf(const std::vector<CBManagedObject*>& objects)
{
    QList<qint64> keys;
    keys.reserve(qsizetype(objects.size()));
    for (const CBManagedObject* o : objects)
        keys.append(o->m_key);
    return keys;
}

qsizetype CBContextPrivate::ownerAt(const QList<qint64>& keys, qint64 key, qsizetype hint)
{
    if (hint >= 0 && hint < keys.size() && keys[hint] == key)
        return hint;
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return it != keys.end() && *it == key ? qsizetype(it - keys.begin()) : -1;
}

void CBContextPrivate::prefetch(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* r,
                                std::vector<CBManagedObject*>* awaken, bool rows, const QStringList& properties)
{
    if (r && r->isStoredByInverse() && !r->isToMany()) {
        prefetchStoredOwners(objects, r, awaken, rows);
        return;
    }
    if (!r || r->isStoredByInverse() || r->slotIndex() < 0 || !ensureConnection(nullptr))
        return;
    const DateBatch dateBatch(this);
    std::vector<CBManagedObject*> owners;
    const std::vector<CBManagedObject*> unread = unreadOwners(objects, r, awaken, &owners);

    if (!r->isToMany()) {
        if (!rows)
            return;
        std::vector<CBManagedObject*> targets;
        for (CBManagedObject* o : owners)
            if (o->m_slots)
                if (CBManagedObject* target = asManaged(slotValue(o, r->slotIndex())))
                    targets.push_back(target);
        fireFaults(targets, awaken);
        return;
    }
    if (unread.empty())
        return;

    const CBEntityDescription* destination = r->destinationEntity();
    const CBStoreSchema::Table& table = schema().tableOf(destination);
    // Members read in part: the named columns of the relationship's own entity; members of
    // other entities in its table stay faults.
    QStringList named;
    std::vector<int> partialColumns;
    const quint16 partialList = rows && !properties.isEmpty() ? partialSelect(destination, properties, &named, &partialColumns) : 0;
    const QString columns = !rows ? QStringLiteral("t.pk,t.ent")
                            : partialList ? QStringLiteral("t.pk,t.ent,t.ver,") + named.join(u',')
                                          : rowColumns(table);
    const MemberSource source = memberSource(schema(), r);
    // Members of a table of their entity alone, through a join table, whole: the join table says
    // which, and their rows (few, shared by many owners: a collection's genres) are read once each
    // afterwards instead of joined to every owner's.
    const bool joinAlone = !source.join.isEmpty() && rows && !partialList && destination->rootEntity() == destination
                           && destination->subentities().isEmpty();
    // By kind as well: the owner's column may hold other relationships' members (a disc's tracks
    // beside its headers), which would be read only to be dropped. ("+" keeps SQLite on the
    // owner's index: the kind's index would walk every row of the kind.)
    // A join table's rows come by owner from its owner index; their order within an owner (the
    // join row's own key) is sorted here: asked of SQLite, it sorts every owner's rows apart.
    const bool joined = !source.join.isEmpty();
    const QString select =
        joinAlone ? QStringLiteral("SELECT %1,%2,%2,%4 FROM %3 WHERE %2 IN (%KEYS) ORDER BY %2")
                        .arg(source.member, source.owner, source.join, source.order)
                  : QStringLiteral("SELECT %1,%2%6 FROM %3 WHERE %2 IN (%KEYS) AND +t.ent IN (%5) ORDER BY %2%7")
                        .arg(columns, source.owner, source.from, schema().kindList(destination, true),
                             joined ? u',' + source.order : QString(), joined ? QString() : u", " + source.order);
    const int ownerColumn = joinAlone ? 2 : !rows ? 2 : 3 + int(partialList ? named.size() : table.columns.size());

    // Each owner's members, side by side in the rows' order (by owner): [begin, end) of each.
    std::vector<CBManagedObject*> members;
    std::vector<qint64> joinRows; // beside members, for a join table
    std::vector<std::pair<size_t, size_t>> ranges(unread.size(), {0, 0});
    qsizetype owner = -1;
    std::vector<CBManagedObject*> filled;
    std::vector<CBManagedObject*> unreadMembers;
    const QList<qint64> ownerKeys = keysOf(unread);
    const bool read = eachRowOfChunks(*connection, select, ownerKeys, [&](const CBSQLiteStatement& row) {
        const CBEntityDescription* e = joinAlone ? destination : schema().entityForKind(int(row.int64(1)));
        if (!e || !e->isKindOfEntity(destination))
            return;
        CBManagedObject* member = faultFor(e, row.int64(0));
        if (joinAlone) {
            if (member->m_flags & CBManagedObject::Fault)
                unreadMembers.push_back(member);
        } else if (partialList) {
            // A fault read in part before keeps what it holds.
            if (e == destination && (member->m_flags & CBManagedObject::Fault) && !member->m_partial) {
                fillFromStatement(member, row, &partialColumns);
                member->m_partial = partialList;
            }
        } else if (rows && (member->m_flags & CBManagedObject::Fault)) {
            member->m_flags &= ~CBManagedObject::Fault;
            fillFromStatement(member, row);
            filled.push_back(member);
        }
        const qint64 key = row.int64(ownerColumn);
        if (owner < 0 || ownerKeys[owner] != key) {
            owner = ownerAt(ownerKeys, key, owner + 1);
            if (owner < 0)
                return;
            ranges[size_t(owner)].first = members.size();
        }
        members.push_back(member);
        if (joined)
            joinRows.push_back(row.int64(ownerColumn + 1));
        ranges[size_t(owner)].second = members.size();
    });
    if (!read) {
        // The sets stay unread; the rows read so far are kept.
        handOver(filled, awaken);
        return;
    }
    if (joinAlone) {
        std::sort(unreadMembers.begin(), unreadMembers.end());
        unreadMembers.erase(std::unique(unreadMembers.begin(), unreadMembers.end()), unreadMembers.end());
        if (!fireFaults(unreadMembers, &filled)) {
            handOver(filled, awaken);
            return;
        }
    }
    if (joined) {
        std::vector<std::pair<qint64, CBManagedObject*>> ordered;
        for (const auto& [begin, end] : ranges) {
            if (end - begin < 2)
                continue;
            ordered.clear();
            for (size_t i = begin; i < end; ++i)
                ordered.emplace_back(joinRows[i], members[i]);
            std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = begin; i < end; ++i)
                members[i] = ordered[i - begin].second;
        }
    }
    for (size_t i = 0; i < unread.size(); ++i) {
        CBToManySet& set = setFor(unread[i], r, true);
        set.items.assign(members.begin() + qsizetype(ranges[i].first), members.begin() + qsizetype(ranges[i].second));
        // A join row whose member's row is gone names nothing (the join would have dropped it).
        if (joinAlone)
            std::erase_if(set.items, [](const CBManagedObject* m) { return m->m_flags & CBManagedObject::Fault; });
        set.removed.clear();
        set.loaded = true;
        set.rebuildIndex();
    }
    handOver(filled, awaken);
}

void CBContextPrivate::prefetchStoredOwners(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* r,
                                            std::vector<CBManagedObject*>* awaken, bool rows)
{
    std::vector<CBManagedObject*> asked;
    asked.reserve(size_t(objects.size()));
    for (CBManagedObject* o : objects)
        if (o && o->m_context == q && o->m_key >= 0 && !(o->m_flags & CBManagedObject::Deleted)
            && o->m_entity->relationshipNamed(r->name()) == r)
            asked.push_back(o);
    if (asked.empty() || !ensureConnection(nullptr))
        return;
    sortByKey(asked);
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    const DateBatch dateBatch(this);
    const CBEntityDescription* destination = r->destinationEntity();
    const CBStoreSchema::Table& table = schema().tableOf(destination);
    const QString inverseColumn = QStringLiteral("t.") + CBSQLQuote(CBStoreSchema::relationshipColumn(r->inverseRelationship()->name()));
    const QString sql = QStringLiteral("SELECT %1,%2 FROM %3 t WHERE %2 IN (%KEYS) AND +t.ent IN (%4) ORDER BY %2, t.pk")
                            .arg(rows ? rowColumns(table) : QStringLiteral("t.pk,t.ent"), inverseColumn,
                                 CBSQLQuote(table.name), schema().kindList(destination, true));
    const int ownerColumn = rows ? 3 + int(table.columns.size()) : 2;
    const QList<qint64> keys = keysOf(asked);
    std::vector<CBManagedObject*> found(asked.size(), nullptr);
    std::vector<CBManagedObject*> filled;
    qsizetype at = -1;
    const bool read = eachRowOfChunks(*connection, sql, keys, [&](const CBSQLiteStatement& row) {
        const CBEntityDescription* e = schema().entityForKind(int(row.int64(1)));
        if (!e || !e->isKindOfEntity(destination))
            return;
        at = ownerAt(keys, row.int64(ownerColumn), at + 1);
        // Rows come by ascending key within an object: the first is its owner.
        if (at < 0 || found[size_t(at)])
            return;
        CBManagedObject* owner = faultFor(e, row.int64(0));
        if (rows && (owner->m_flags & CBManagedObject::Fault)) {
            owner->m_flags &= ~CBManagedObject::Fault;
            fillFromStatement(owner, row);
            filled.push_back(owner);
        }
        found[size_t(at)] = owner;
    });
    if (read) {
        QHash<const CBManagedObject*, CBManagedObject*>& known = storeOwners[r];
        for (size_t i = 0; i < asked.size(); ++i)
            known.insert(asked[i], found[i]);
    }
    handOver(filled, awaken);
}

void CBContextPrivate::prefetchCounts(const QList<CBManagedObject*>& objects, const CBRelationshipDescription* r)
{
    if (!r || !r->isToMany() || r->slotIndex() < 0 || !ensureConnection(nullptr))
        return;
    const std::vector<CBManagedObject*> unread = unreadOwners(objects, r, nullptr);
    if (unread.empty())
        return;
    const CBEntityDescription* destination = r->destinationEntity();
    // By kind as well where one column holds several relationships (a disc's tracks beside its
    // headers); a column of the members alone is counted from its index, no row read.
    const MemberSource source = memberSource(schema(), r);
    const bool byKind = !schema().membersAloneInColumn.contains(r);
    const QString select = byKind ? QStringLiteral("SELECT %1,t.ent,COUNT(*) FROM %2 WHERE %1 IN (%KEYS) GROUP BY %1, t.ent")
                                  : QStringLiteral("SELECT %1,0,COUNT(*) FROM %2 WHERE %1 IN (%KEYS) GROUP BY %1");
    std::vector<qint64> counts(unread.size(), 0);
    qsizetype owner = -1;
    const QList<qint64> ownerKeys = keysOf(unread);
    const bool read = eachRowOfChunks(*connection, select.arg(source.owner, source.from), ownerKeys, [&](const CBSQLiteStatement& row) {
        const CBEntityDescription* e = byKind ? schema().entityForKind(int(row.int64(1))) : destination;
        if (!e || !e->isKindOfEntity(destination))
            return;
        const qint64 key = row.int64(0);
        if (owner < 0 || ownerKeys[owner] != key)
            owner = ownerAt(ownerKeys, key, owner + 1);
        if (owner >= 0)
            counts[size_t(owner)] += row.int64(2);
    });
    if (!read)
        return;
    for (size_t i = 0; i < unread.size(); ++i)
        setFor(unread[i], r, true).storedCount = counts[i];
}

namespace {

// The relationship of that name of each entity met, looked up once per entity.
class RelationshipsByEntity
{
public:
    explicit RelationshipsByEntity(QString name) : m_name(std::move(name)) {}
    const CBRelationshipDescription* of(const CBManagedObject* o)
    {
        if (!o || !o->entity())
            return nullptr;
        // Most lists hold one entity: the last one's answer is kept at hand.
        if (o->entity() == m_lastEntity)
            return m_last;
        auto it = m_known.constFind(o->entity());
        if (it == m_known.constEnd())
            it = m_known.insert(o->entity(), o->entity()->relationshipNamed(m_name));
        m_lastEntity = o->entity();
        m_last = *it;
        return m_last;
    }

private:
    QString m_name;
    QHash<const CBEntityDescription*, const CBRelationshipDescription*> m_known;
    const CBEntityDescription* m_lastEntity = nullptr;
    const CBRelationshipDescription* m_last = nullptr;
};

// The distinct relationships the objects have under the lookup's name.
QList<const CBRelationshipDescription*> relationshipsOf(const QList<CBManagedObject*>& objects, RelationshipsByEntity& lookup)
{
    QList<const CBRelationshipDescription*> relationships;
    for (const CBManagedObject* o : objects)
        if (const CBRelationshipDescription* r = lookup.of(o); r && !relationships.contains(r))
            relationships.append(r);
    return relationships;
}

} // namespace

void CBManagedObjectContext::prefetchRelationship(const QList<CBManagedObject*>& objects, const QString& relationshipName,
                                                  bool rows)
{
    // Objects of several entities may name different relationships by one name.
    RelationshipsByEntity lookup(relationshipName);
    for (const CBRelationshipDescription* r : relationshipsOf(objects, lookup))
        d->prefetch(objects, r, nullptr, rows);
}

void CBManagedObjectContext::prefetchRelationship(const QList<CBManagedObject*>& objects, const QString& relationshipName,
                                                  const QStringList& properties)
{
    RelationshipsByEntity lookup(relationshipName);
    for (const CBRelationshipDescription* r : relationshipsOf(objects, lookup))
        d->prefetch(objects, r, nullptr, true, properties);
}

void CBManagedObjectContext::prefetchRelationshipCounts(const QList<CBManagedObject*>& objects, const QString& relationshipName)
{
    RelationshipsByEntity lookup(relationshipName);
    for (const CBRelationshipDescription* r : relationshipsOf(objects, lookup))
        d->prefetchCounts(objects, r);
}

void CBManagedObjectContext::prefetchObjects(const QList<CBManagedObject*>& objects)
{
    std::vector<CBManagedObject*> faults;
    for (CBManagedObject* o : objects)
        if (o && o->m_context == this && (o->m_flags & CBManagedObject::Fault))
            faults.push_back(o);
    d->fireFaults(faults);
}

QList<CBManagedObject*> CBManagedObjectContext::prefetchKeyPath(const QList<CBManagedObject*>& objects, const QString& keyPath)
{
    // Objects read on the way wake once every step is read, the last step's first: waking, an
    // object may read the objects its relationships reach.
    std::vector<std::vector<CBManagedObject*>> awaken;
    QList<CBManagedObject*> current = objects;
    for (const QString& step : keyPath.split(u'.')) {
        RelationshipsByEntity lookup(step);
        const QList<const CBRelationshipDescription*> relationships = relationshipsOf(current, lookup);
        if (relationships.isEmpty()) {
            // An attribute: its column for the faults read in part without it, at once.
            d->readAttributeInPart(current, step);
            break;
        }
        awaken.emplace_back();
        for (const CBRelationshipDescription* r : relationships)
            d->prefetch(current, r, &awaken.back());
        // Each target once: marked as it is met, the marks cleared when the step is listed (or
        // left early).
        QList<CBManagedObject*> next;
        struct ClearMarks
        {
            QList<CBManagedObject*>& marked;
            ~ClearMarks()
            {
                for (CBManagedObject* target : std::as_const(marked))
                    target->m_flags &= ~CBManagedObject::Met;
            }
        };
        auto reach = [&](CBManagedObject* target) {
            if (target && !(target->m_flags & CBManagedObject::Met)) {
                target->m_flags |= CBManagedObject::Met;
                next.append(target);
            }
        };
        {
            const ClearMarks clear{next};
            for (CBManagedObject* o : std::as_const(current)) {
                const CBRelationshipDescription* r = lookup.of(o);
                if (!r || o->m_context != this)
                    continue;
                if (r->isToMany()) {
                    for (CBManagedObject* member : d->loadedSet(o, r, true).items)
                        reach(member);
                } else {
                    reach(asManaged(d->value(o, r)));
                }
            }
        }
        current = next;
    }
    for (auto step = awaken.rbegin(); step != awaken.rend(); ++step)
        d->awake(*step);
    return current;
}

bool CBManagedObjectContext::keptValuesOf(const QList<CBManagedObject*>& objects, const QString& relationshipName,
                                          std::vector<std::optional<qint64>>& values, std::vector<char>& known)
{
    values.assign(size_t(objects.size()), std::nullopt);
    known.assign(size_t(objects.size()), 0);
    if (!d->ensureConnection(nullptr))
        return false;
    // One relationship for all: the one the first object of this context names.
    const CBRelationshipDescription* r = nullptr;
    for (const CBManagedObject* o : objects)
        if (o && o->m_context == this && o->m_entity) {
            r = o->m_entity->relationshipNamed(relationshipName);
            break;
        }
    if (!r || r->isToMany() || r->slotIndex() < 0 || !d->schema().greatestReady.contains(r))
        return false;
    const QString table = d->schema().greatestTable(r);
    if (table.isEmpty())
        return false;
    // The kept row holds what the stored row names and the stored destination holds: the answer
    // for an unchanged object whose destination is not read here (a fault holds what the store
    // holds; what is read or changed here is asked of the object).
    // Most lists hold one entity: the last one's answer is kept at hand.
    const CBEntityDescription* lastEntity = nullptr;
    bool lastHasIt = false;
    const auto storeAnswers = [&](CBManagedObject* o) {
        if (!o || o->m_context != this || o->m_key <= 0 || o->hasChanges() || !o->m_entity)
            return false;
        if (o->m_entity != lastEntity) {
            lastEntity = o->m_entity;
            lastHasIt = lastEntity->relationshipNamed(relationshipName) == r;
        }
        if (!lastHasIt)
            return false;
        if (!d->holds(o, r))
            return true;
        const CBStoreSlot* slot = o->m_slots.find(r->slotIndex());
        if (!slot)
            return false;
        const CBManagedObject* target = nullptr;
        if (slot->value.metaType() == QMetaType::fromType<CBStoreReference>()) {
            const CBStoreReference reference = slot->value.value<CBStoreReference>();
            target = d->registeredObject(reference.entity, reference.key);
        } else {
            target = asManaged(slot->value);
            // No destination: the object answers without the store.
            if (!target)
                return false;
        }
        return !target || ((target->m_flags & CBManagedObject::Fault) && !target->hasChanges());
    };
    // The objects are looked at in the order they lie in memory, not the list's (a list sorted
    // by title visits them at random, each a cache miss); the keys are sorted anyway.
    std::vector<std::pair<const CBManagedObject*, size_t>> inMemory;
    inMemory.reserve(size_t(objects.size()));
    for (qsizetype i = 0; i < objects.size(); ++i)
        inMemory.emplace_back(objects[i], size_t(i));
    std::sort(inMemory.begin(), inMemory.end(), [](const auto& a, const auto& b) {
        return std::less<const CBManagedObject*>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::pair<qint64, size_t>> asked;
    asked.reserve(size_t(objects.size()));
    for (const auto& [object, i] : inMemory)
        if (storeAnswers(objects[qsizetype(i)]))
            asked.emplace_back(objects[qsizetype(i)]->m_key, i);
    std::sort(asked.begin(), asked.end());
    QList<qint64> keys;
    keys.reserve(qsizetype(asked.size()));
    for (const auto& [key, at] : asked)
        if (keys.isEmpty() || keys.last() != key)
            keys.append(key);
    std::vector<std::optional<qint64>> found(size_t(keys.size()));
    std::vector<char> present(size_t(keys.size()), 0);
    qsizetype at = -1;
    const bool read = eachRowOfChunks(*d->connection, QStringLiteral("SELECT pk, v FROM %1 WHERE pk IN (%KEYS)").arg(CBSQLQuote(table)),
                                      keys, [&](const CBSQLiteStatement& row) {
                                          at = CBContextPrivate::ownerAt(keys, row.int64(0), at + 1);
                                          if (at < 0)
                                              return;
                                          present[size_t(at)] = 1;
                                          if (!row.isNull(1))
                                              found[size_t(at)] = row.int64(1);
                                      });
    if (!read)
        return false;
    qsizetype k = 0;
    for (const auto& [key, i] : asked) {
        while (keys[k] != key)
            ++k;
        if (present[size_t(k)]) {
            known[i] = 1;
            values[i] = found[size_t(k)];
        }
    }
    return true;
}
