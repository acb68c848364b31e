/*
 * Maps an entity model onto SQLite tables and writes the SQL that creates, extends and indexes
 * them. build lays out one table per root entity, shared with its subentities, and works out kind
 * numbers, column positions, owner queries and join tables; the other methods read that layout.
 * indexes is the one list of what a store should hold besides its plain tables: creationStatements
 * turns it into SQL, missingIndexes compares it with the file, and setIndexesReady takes what is
 * missing and records which properties and entities can count on theirs. The statements are handed
 * back as text, so nothing here changes the file.
 */
#include "store/CBStoreSchema.h"

#include "store/CBManagedObjectModel.h"
#include "store/CBStoreSQLite.h"

#include <QSet>
#include <algorithm>

namespace {

// Booleans and dates are INTEGER to match CBSQLiteStatement::bindVariant, which binds a date as
// milliseconds since the epoch. A value outside the list gives an empty type.
QString columnType(CBAttributeType type)
{
    switch (type) {
    case CBAttributeType::Integer16:
    case CBAttributeType::Integer32:
    case CBAttributeType::Integer64:
    case CBAttributeType::Boolean:
    case CBAttributeType::Date:
        return QStringLiteral("INTEGER");
    case CBAttributeType::Double:
    case CBAttributeType::Float:
    case CBAttributeType::Decimal:
        return QStringLiteral("REAL");
    case CBAttributeType::String:
        return QStringLiteral("TEXT");
    case CBAttributeType::BinaryData:
    case CBAttributeType::Transformable:
        return QStringLiteral("BLOB");
    }
    return {};
}

} // namespace

// A relationship has a column just when it is to-one and its own side stores the key; to-many
// ones, and to-one ones stored by their inverse, are found through the other side's column or a
// join table.
bool CBStoreSchema::hasColumn(const CBPropertyDescription* p)
{
    if (!p->isRelationship())
        return true;
    auto* r = static_cast<const CBRelationshipDescription*>(p);
    return !r->isToMany() && !r->isStoredByInverse();
}

// Takes the root entity, since subentities have no table of their own: a root named Note gives
// t_Note.
QString CBStoreSchema::tableName(const CBEntityDescription* root)
{
    return QStringLiteral("t_") + root->name();
}

// The entity must belong to the model the schema was built from: its entityIndex is used unchecked
// as a position in entities, and that entry holds the position of the shared table.
const CBStoreSchema::Table& CBStoreSchema::tableOf(const CBEntityDescription* entity) const
{
    return tables[size_t(entities[size_t(entity->entityIndex())].table)];
}

const CBStoreSchema::Entity& CBStoreSchema::info(const CBEntityDescription* entity) const
{
    return entities[size_t(entity->entityIndex())];
}

// Answers text to put straight into SQL, such as "4" for the entity alone or "4,6,7" with its
// subentities, fit for "ent IN (...)".
QString CBStoreSchema::kindList(const CBEntityDescription* entity, bool withSubentities) const
{
    const Entity& e = info(entity);
    if (!withSubentities)
        return QString::number(e.kind);
    QStringList parts;
    for (int kind : e.kindsWithSubentities)
        parts.append(QString::number(kind));
    return parts.join(u',');
}

// kinds is read and extended: names already in it keep their numbers, because rows in the store
// carry them in ent. The caller has to keep the extended map with the store, or the next build
// could number new entities differently.
std::shared_ptr<CBStoreSchema> CBStoreSchema::build(const CBManagedObjectModel* model, QHash<QString, int>& kinds)
{
    auto schema = std::make_shared<CBStoreSchema>();
    schema->model = model;
    // New numbers start above the highest known one, including those of entities the model no
    // longer has, so an old row's kind is not given to another entity. With {A: 1, C: 4}, a new B
    // gets 5, not 2.
    int nextKind = 1;
    for (int kind : std::as_const(kinds))
        nextKind = std::max(nextKind, kind + 1);
    for (const auto& e : model->entities())
        if (!kinds.contains(e->name()))
            kinds.insert(e->name(), nextKind++);

    schema->entities.resize(model->entities().size());
    // The tables come first, in a pass of their own, because the entity pass below needs each
    // root's table and its final column order.
    QHash<const CBEntityDescription*, int> tableOfRoot;
    for (const auto& e : model->entities()) {
        if (e->superentity())
            continue;
        Table table;
        table.name = tableName(e.get());
        table.root = e.get();
        for (const CBEntityDescription* member : e->selfAndDescendants())
            for (const CBPropertyDescription* p : member->properties()) {
                // properties() also lists inherited properties; taking each at the entity that
                // declares it avoids visiting it again for every subentity.
                if (p->entity() != member)
                    continue;
                if (!p->isRelationship()) {
                    QString column = attributeColumn(p->name());
                    // Two subentities of one root may declare an attribute of the same name; they
                    // then share the column, and a row's ent tells whose value it is.
                    if (!table.columns.contains(column))
                        table.columns.append(column);
                } else if (hasColumn(p)) {
                    QString column = relationshipColumn(p->name());
                    if (!table.columns.contains(column)) {
                        // The kind column must directly follow the key column: listedColumns finds
                        // it at the next position.
                        table.columns.append(column);
                        table.columns.append(relationshipKindColumn(p->name()));
                    }
                }
            }
        // These three fixed columns take result positions 0 to 2, which is why the positions in
        // columnOfProperty start at 3.
        QStringList select{QStringLiteral("pk"), QStringLiteral("ent"), QStringLiteral("ver")};
        for (const QString& c : std::as_const(table.columns))
            select.append(CBSQLQuote(c));
        table.selectList = select.join(u',');
        // The same columns for queries that name the table t, but without pk, ent and ver, which
        // such a query has to select itself.
        QStringList qualified;
        for (const QString& c : std::as_const(table.columns))
            qualified.append(QStringLiteral("t.") + CBSQLQuote(c));
        table.qualifiedColumns = qualified.join(u',');
        // The size before the push is the index the table is about to get.
        tableOfRoot.insert(e.get(), int(schema->tables.size()));
        schema->tables.push_back(std::move(table));
    }
    for (const auto& e : model->entities()) {
        Entity& info = schema->entities[size_t(e->entityIndex())];
        info.kind = kinds.value(e->name());
        info.table = tableOfRoot.value(e->rootEntity());
        for (const CBEntityDescription* d : e->selfAndDescendants())
            info.kindsWithSubentities.append(kinds.value(d->name()));
        const Table& table = schema->tables[size_t(info.table)];
        // -1 marks a property without a column, such as a to-many relationship; callers must test
        // for it before using the position.
        info.columnOfProperty.assign(size_t(e->propertyCount()), -1);
        // Inherited properties are wanted here, unlike above, so that a subentity can look up the
        // position of each property it has.
        for (const CBPropertyDescription* p : e->properties()) {
            QString column;
            if (!p->isRelationship())
                column = attributeColumn(p->name());
            else if (hasColumn(p))
                column = relationshipColumn(p->name());
            // The position in selectList: the first table column has index 0 and so position 3,
            // the third has index 2 and position 5. For a relationship this is the key, and its
            // kind is one further.
            if (!column.isEmpty())
                info.columnOfProperty[size_t(p->index())] = int(table.columns.indexOf(column)) + 3;
        }
        schema->entityByKind.insert(info.kind, e.get());
    }
    for (const auto& e : model->entities())
        for (const CBRelationshipDescription* r : e->relationships()) {
            // For a relationship stored by its inverse, the key lies in the other side's row, so
            // reading it means searching the owner's table for the row that names this object
            // (?1). This needs the entities filled in above, as tableOf and kindList read them.
            if (r->entity() != e.get() || !r->isStoredByInverse())
                continue;
            const CBEntityDescription* owner = r->destinationEntity();
            const QString table = CBSQLQuote(schema->tableOf(owner).name);
            // Both queries answer pk and kind in the same order. When the table can hold one kind
            // only, the number is written as a constant (SELECT pk, 4 ...), so ent need not be
            // read from the row: the column's index already carries pk, the rowid.
            const QString column = CBSQLQuote(relationshipColumn(r->inverseRelationship()->name()));
            // A table of the owner's entity alone is answered from the column's index.
            if (owner->rootEntity() == owner && owner->subentities().isEmpty())
                schema->ownerQueries.insert(r, QStringLiteral("SELECT pk, %3 FROM %1 WHERE %2 = ?1 ORDER BY pk")
                                                   .arg(table, column, schema->kindList(owner, false)));
            else
                schema->ownerQueries.insert(r, QStringLiteral("SELECT pk, ent FROM %1 WHERE %2 = ?1 AND ent IN (%3) ORDER BY pk")
                                                   .arg(table, column, schema->kindList(owner, true)));
        }
    // A to-many relationship's members name their owner in the column of its inverse, which other
    // entities of their table may use for relationships of the same name.
    for (const auto& e : model->entities())
        for (const CBRelationshipDescription* r : e->relationships()) {
            // Many-to-many members are found through a join table, and without an inverse there is
            // no column to search.
            if (r->entity() != e.get() || !r->isToMany() || r->isManyToMany() || !r->inverseRelationship())
                continue;
            const CBEntityDescription* destination = r->destinationEntity();
            const QString inverse = r->inverseRelationship()->name();
            // True for an entity outside the destination's branch that stores its own relationship
            // in the same column. If Task and Memo share a table and both have a to-one "folder",
            // a search for a folder's tasks by that column would also find memos.
            const auto usesColumn = [&](const CBEntityDescription* member) {
                const CBPropertyDescription* p = member->propertyNamed(inverse);
                return p && p->isRelationship() && hasColumn(p) && !member->isKindOfEntity(destination);
            };
            const auto members = destination->rootEntity()->selfAndDescendants();
            // For the relationships noted here, a search by the column alone gives the members;
            // for the others it must also test ent.
            if (std::none_of(members.begin(), members.end(), usesColumn))
                schema->membersAloneInColumn.insert(r);
        }
    // Many-to-many: one join table per pair, named after the side whose "Entity.Name" sorts first.
    for (const auto& e : model->entities())
        for (const CBPropertyDescription* p : e->properties()) {
            if (p->entity() != e.get() || !p->isRelationship())
                continue;
            auto* r = static_cast<const CBRelationshipDescription*>(p);
            if (!r->isManyToMany())
                continue;
            // Dereferenced without a test, so a many-to-many relationship must have an inverse.
            const CBRelationshipDescription* inverse = r->inverseRelationship();
            QString mine = r->entity()->name() + u'.' + r->name();
            QString theirs = inverse->entity()->name() + u'.' + inverse->name();
            // Both sides come to the same table whichever is visited first: for Book.tags and
            // Tag.books, "Book.tags" sorts first, so both get j_Book_tags and just Book.tags is
            // the owner side. The "or equal" makes a relationship that is its own inverse the
            // owner.
            bool owner = mine <= theirs;
            const CBRelationshipDescription* ownerRel = owner ? r : inverse;
            Join join;
            join.table = QStringLiteral("j_%1_%2").arg(ownerRel->entity()->name(), ownerRel->name());
            join.ownerSide = owner;
            schema->joins.insert(r, join);
        }
    return schema;
}

// Also used for ALTER TABLE ADD COLUMN, where SQLite refuses NOT NULL without a default, so the
// declaration has no constraint.
QString CBStoreSchema::columnDeclaration(const Table& table, const QString& column) const
{
    if (column.startsWith(u"r_") || column.startsWith(u"k_"))
        return CBSQLQuote(column) + QStringLiteral(" INTEGER");
    // Drops the two-character prefix to get back the attribute's name.
    QString name = column.mid(2);
    // The root's table may hold attributes declared by a subentity, so the whole branch is
    // searched; where several declare the name, the first one found sets the type.
    for (const CBEntityDescription* member : table.root->selfAndDescendants())
        if (const CBAttributeDescription* a = member->attributeNamed(name))
            return CBSQLQuote(column) + u' ' + columnType(a->attributeType());
    return CBSQLQuote(column);
}

// Serves as both the table's name in the file and the Index name that missingIndexes and
// setIndexesReady look for, so it must come out the same in each place.
QString CBStoreSchema::gramsTable(const QString& table, const QString& column)
{
    return QStringLiteral("x_%1_%2").arg(table, column);
}

namespace {

// The signature table and its triggers; the table is filled from every row there is, so that a
// table made (or a trigger restored) in a store written without them starts whole.
CBStoreSchema::Index gramsIndex(const QString& table, const QString& column)
{
    // The triggers call cb_grams, which is not an SQLite function: a connection that has not
    // registered it fails when it inserts a row or updates the column.
    const QString grams = CBStoreSchema::gramsTable(table, column);
    const QString t = CBSQLQuote(table), g = CBSQLQuote(grams), c = CBSQLQuote(column);
    const QString inserted = grams + QStringLiteral("_inserted"), updated = grams + QStringLiteral("_updated"),
                  deleted = grams + QStringLiteral("_deleted");
    // Order matters: the table must exist before it is filled, and it is emptied first so that
    // rows written while a trigger was absent do not keep old signatures. Running the text again
    // therefore costs a full refill.
    QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (pk INTEGER PRIMARY KEY, sig BLOB)").arg(g),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN INSERT OR REPLACE INTO %3 (pk, sig) "
                       "VALUES (new.pk, cb_grams(new.%4)); END")
            .arg(CBSQLQuote(inserted), t, g, c),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %4 ON %2 BEGIN INSERT OR REPLACE INTO %3 (pk, sig) "
                       "VALUES (new.pk, cb_grams(new.%4)); END")
            .arg(CBSQLQuote(updated), t, g, c),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN DELETE FROM %3 WHERE pk = old.pk; END")
            .arg(CBSQLQuote(deleted), t, g),
        QStringLiteral("DELETE FROM %1").arg(g),
        QStringLiteral("INSERT INTO %1 (pk, sig) SELECT pk, cb_grams(%2) FROM %3").arg(g, c, t),
    };
    // The text holds several statements, and the triggers have semicolons inside, so it has to go
    // through CBSQLiteConnection::exec; prepare would compile the first statement alone. The
    // trigger names go along as parts, so that a lost trigger makes missingIndexes report the
    // whole.
    return {grams, statements.join(QStringLiteral("; ")), {inserted, updated, deleted}};
}

// The greatest-value table of a key column and its triggers: an owner row written gets its kind and
// its destination's value (none yet when the destination is saved after it); a destination written
// passes its value to the rows that name it. Plain SQL, so an older build's writes keep it too.
// Filled from every row there is, as the signatures are.
CBStoreSchema::Index greatestIndex(const QString& name, const QString& table, const QString& keyColumn,
                                   const QString& destination, const QString& valueColumn)
{
    const QString g = CBSQLQuote(name), t = CBSQLQuote(table), k = CBSQLQuote(keyColumn), d = CBSQLQuote(destination),
                  v = CBSQLQuote(valueColumn);
    // "_valuedWhenNamed" took the place of "_valued", which ran its update (and made its key list)
    // for every destination inserted: a store holding the old one gains the new one, refilled.
    const QStringList triggers{name + QStringLiteral("_inserted"), name + QStringLiteral("_updated"),
                               name + QStringLiteral("_deleted"),  name + QStringLiteral("_valuedWhenNamed"),
                               name + QStringLiteral("_revalued"), name + QStringLiteral("_unvalued")};
    const QString index = QStringLiteral("i_") + name;
    // The value is looked up as the owner row is written: if the destination holds 7, the row gets
    // v = 7; if it is not there yet, the subquery finds nothing and v is NULL until the
    // destination's insert trigger fills it in.
    const QString own = QStringLiteral("INSERT OR REPLACE INTO %1 (pk, ent, v) VALUES (new.pk, new.ent, "
                                       "(SELECT %2 FROM %3 WHERE pk = new.%4)); END")
                            .arg(g, v, d, k);
    // Finds the owner rows through the key column and sets their v. The value is an SQL
    // expression, and row is "new" or "old", whichever the calling trigger has.
    const auto passOn = [&](const QString& value, const QString& row) {
        return QStringLiteral("UPDATE %1 SET v = %2 WHERE pk IN (SELECT pk FROM %3 WHERE %4 = %5.pk); END")
            .arg(g, value, t, k, row);
    };
    // The index on (ent, v) comes last, after the fill, so a new table is filled without
    // maintaining it. Since SQLite sorts NULL first, the greatest v of a kind stands at the end of
    // that kind's range, and rows without a value do not get in the way.
    QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (pk INTEGER PRIMARY KEY, ent INTEGER NOT NULL, v INTEGER)").arg(g),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN ").arg(CBSQLQuote(triggers[0]), t) + own,
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF ent, %3 ON %2 BEGIN ").arg(CBSQLQuote(triggers[1]), t, k)
            + own,
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN DELETE FROM %3 WHERE pk = old.pk; END")
            .arg(CBSQLQuote(triggers[2]), t, g),
        QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(CBSQLQuote(name + QStringLiteral("_valued"))),
        // Only when a row names the new destination already: the update's key list is a table
        // of its own, made and dropped at each insert, and a save writes destinations first.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 WHEN EXISTS (SELECT 1 FROM %3 WHERE %4 = new.pk) "
                       "BEGIN ")
                .arg(CBSQLQuote(triggers[3]), d, t, k)
            + passOn(QStringLiteral("new.") + v, QStringLiteral("new")),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %3 ON %2 BEGIN ").arg(CBSQLQuote(triggers[4]), d, v)
            + passOn(QStringLiteral("new.") + v, QStringLiteral("new")),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN ").arg(CBSQLQuote(triggers[5]), d)
            + passOn(QStringLiteral("NULL"), QStringLiteral("old")),
        QStringLiteral("DELETE FROM %1").arg(g),
        QStringLiteral("INSERT INTO %1 (pk, ent, v) SELECT t.pk, t.ent, d.%2 FROM %3 t LEFT JOIN %4 d ON d.pk = t.%5")
            .arg(g, v, t, d, k),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ent, v)").arg(CBSQLQuote(index), g),
    };
    return {name, statements.join(QStringLiteral("; ")), triggers, {index}};
}

} // namespace

// An empty answer means that no such table is kept, and callers test for that. It is given when
// the relationship names no value to keep, has no column here, or names something that is not an
// integer attribute of the destination; v is an INTEGER column.
QString CBStoreSchema::greatestTable(const CBRelationshipDescription* relationship) const
{
    if (!relationship || relationship->greatestKept().isEmpty() || !hasColumn(relationship)
        || !relationship->destinationEntity())
        return {};
    const auto* value = relationship->destinationEntity()->attributeNamed(relationship->greatestKept());
    if (!value
        || (value->attributeType() != CBAttributeType::Integer16 && value->attributeType() != CBAttributeType::Integer32
            && value->attributeType() != CBAttributeType::Integer64))
        return {};
    // Built from the table and columns, not from the entity, so relationships of the same name in
    // two subentities can share one table.
    return QStringLiteral("g_%1_%2_%3")
        .arg(tableOf(relationship->entity()).name, relationshipColumn(relationship->name()), attributeColumn(value->name()));
}

QStringList CBStoreSchema::listedColumns(const CBEntityDescription* entity) const
{
    QStringList columns;
    // Limited to entities without subentities, because the index made from these columns covers
    // the rows of a single kind.
    if (!entity || entity->listedProperties().isEmpty() || !entity->subentities().isEmpty())
        return columns;
    const Entity& e = info(entity);
    const Table& table = tables[size_t(e.table)];
    for (const QString& name : entity->listedProperties()) {
        const CBPropertyDescription* p = entity->propertyNamed(name);
        const int column = p ? e.columnOfProperty[size_t(p->index())] : -1;
        // Unknown names and properties without a column have -1 here and are passed over, so the
        // list can be shorter than listedProperties, or empty.
        if (column < 3 || (p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany()))
            continue;
        // A to-one's key and kind columns, side by side.
        for (int i = 0; i < (p->isRelationship() ? 2 : 1); ++i)
            columns.append(QStringLiteral("t.") + CBSQLQuote(table.columns[column + i - 3]));
    }
    return columns;
}

// The kind in the name keeps entities of one table apart: kind 4 in t_Note gives
// i_t_Note_listed_4.
QString CBStoreSchema::listedIndex(const CBEntityDescription* entity) const
{
    if (listedColumns(entity).isEmpty())
        return {};
    return QStringLiteral("i_%1_listed_%2").arg(tableOf(entity).name).arg(info(entity).kind);
}

// Whatever is not in the list counts as present. missingIndexes also answers an empty list when it
// fails, so its error must be checked before the result is passed here.
void CBStoreSchema::setIndexesReady(const QList<Index>& missing)
{
    gramsReady.clear();
    greatestReady.clear();
    indexReady.clear();
    listedReady.clear();
    // The conditions below have to match those in indexes: a name that indexes does not produce
    // can never be reported missing and would wrongly be taken as present.
    const auto present = [&](const QString& name) {
        return std::none_of(missing.begin(), missing.end(), [&](const Index& index) { return index.name == name; });
    };
    for (const Table& table : tables)
        for (const CBEntityDescription* member : table.root->selfAndDescendants())
            if (const QString listed = listedIndex(member); !listed.isEmpty() && present(listed))
                listedReady.insert(member);
    for (const Table& table : tables)
        for (const CBEntityDescription* member : table.root->selfAndDescendants())
            for (const CBPropertyDescription* p : member->properties()) {
                if (p->entity() != member)
                    continue;
                if (p->isRelationship()) {
                    if (hasColumn(p) && present(columnIndex(table.name, relationshipColumn(p->name()))))
                        indexReady.insert(p);
                    // Noted apart from the key column's plain index, since one of the two can be
                    // missing while the other is there.
                    const QString greatest = greatestTable(static_cast<const CBRelationshipDescription*>(p));
                    if (!greatest.isEmpty() && present(greatest))
                        greatestReady.insert(p);
                    continue;
                }
                const auto* attribute = static_cast<const CBAttributeDescription*>(p);
                const QString column = attributeColumn(p->name());
                if (attribute->isIndexedByGrams() && present(gramsTable(table.name, column)))
                    gramsReady.insert(p);
                if (attribute->isIndexed() && present(columnIndex(table.name, column)))
                    indexReady.insert(p);
            }
}

// Subentities that share a column can yield the same plain index twice; IF NOT EXISTS makes the
// second one do nothing.
QList<CBStoreSchema::Index> CBStoreSchema::indexes() const
{
    QList<Index> out;
    auto add = [&](const QString& table, const QString& name, const QString& columns, bool unique = false) {
        out.append({name, QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                              .arg(unique ? QStringLiteral("UNIQUE ") : QString(), CBSQLQuote(name), CBSQLQuote(table), columns)});
    };
    QSet<QString> greatestTables; // one per column, however many members' relationships share it
    for (const Table& table : tables) {
        add(table.name, QStringLiteral("i_%1_ent").arg(table.name), QStringLiteral("ent"));
        QStringList byKind;
        for (const CBEntityDescription* member : table.root->selfAndDescendants())
            for (const CBPropertyDescription* p : member->properties()) {
                if (p->entity() != member)
                    continue;
                if (p->isRelationship() && hasColumn(p)) {
                    const QString column = relationshipColumn(p->name());
                    add(table.name, columnIndex(table.name, column), CBSQLQuote(column));
                    if (static_cast<const CBRelationshipDescription*>(p)->isIndexedByKind())
                        byKind.append(column);
                    const auto* r = static_cast<const CBRelationshipDescription*>(p);
                    const QString greatest = greatestTable(r);
                    // Unlike a plain index, a repeated entry here would empty and refill the table
                    // a second time.
                    if (!greatest.isEmpty() && !greatestTables.contains(greatest)) {
                        greatestTables.insert(greatest);
                        out.append(greatestIndex(greatest, table.name, column, tableOf(r->destinationEntity()).name,
                                                 attributeColumn(r->greatestKept())));
                    }
                } else if (!p->isRelationship() && static_cast<const CBAttributeDescription*>(p)->isIndexed()) {
                    const QString column = attributeColumn(p->name());
                    add(table.name, columnIndex(table.name, column), CBSQLQuote(column));
                }
                // A test of its own rather than another else, because an attribute may have both a
                // plain index and signatures.
                if (!p->isRelationship() && static_cast<const CBAttributeDescription*>(p)->isIndexedByGrams())
                    out.append(gramsIndex(table.name, attributeColumn(p->name())));
            }
        // With ent first, a search for one kind and one key goes straight to its rows, where the
        // column's own index would still leave the kind to be checked.
        for (const QString& column : std::as_const(byKind))
            add(table.name, QStringLiteral("i_%1_ent_%2").arg(table.name, column), QStringLiteral("ent,") + CBSQLQuote(column));
        for (const CBEntityDescription* member : table.root->selfAndDescendants()) {
            const QString listed = listedIndex(member);
            if (listed.isEmpty())
                continue;
            QStringList columns = listedColumns(member);
            // CREATE INDEX takes bare column names; the prefix is for queries that name the table
            // t.
            for (QString& column : columns)
                column.remove(0, 2); // "t."
            // A list query for this kind can be answered from the index alone: it holds ent, the
            // listed columns and ver, and SQLite adds pk as the rowid. Being partial, it takes up
            // no room for other kinds, but SQLite uses it only where the query's condition implies
            // ent = that number.
            out.append({listed, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ent,%3,ver) WHERE ent = %4")
                                    .arg(CBSQLQuote(listed), CBSQLQuote(table.name), columns.join(u','))
                                    .arg(info(member).kind)});
        }
    }
    QSet<QString> joinTables;
    // joins has an entry for each side of a pair, and both name the same table.
    for (const Join& join : joins) {
        if (joinTables.contains(join.table))
            continue;
        joinTables.insert(join.table);
        // Unique, so a pair can be joined only once; with src first it also serves searches from
        // that side, while the second index serves those from dst.
        add(join.table, QStringLiteral("i_%1_src").arg(join.table), QStringLiteral("src, dst"), true);
        add(join.table, QStringLiteral("i_%1_dst").arg(join.table), QStringLiteral("dst"));
    }
    return out;
}

// Reads the connection to see what exists but runs nothing. The order must be kept when running
// the list: tables and added columns first, then join tables, then the indexes and triggers that
// refer to them.
QStringList CBStoreSchema::creationStatements(CBSQLiteConnection& connection) const
{
    QStringList statements;
    for (const Table& table : tables) {
        if (!connection.tableExists(table.name)) {
            QStringList declarations{QStringLiteral("pk INTEGER PRIMARY KEY"), QStringLiteral("ent INTEGER NOT NULL"),
                                     QStringLiteral("ver INTEGER NOT NULL DEFAULT 1")};
            for (const QString& column : table.columns)
                declarations.append(columnDeclaration(table, column));
            statements.append(QStringLiteral("CREATE TABLE %1 (%2)").arg(CBSQLQuote(table.name), declarations.join(u", ")));
        } else {
            // Columns are only ever added: one the model no longer has stays in the file, and
            // existing rows hold NULL in a new one.
            QStringList existing = connection.columnsOfTable(table.name);
            for (const QString& column : table.columns)
                if (!existing.contains(column))
                    statements.append(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                          .arg(CBSQLQuote(table.name), columnDeclaration(table, column)));
        }
    }
    QSet<QString> joinTables;
    for (const Join& join : joins) {
        if (joinTables.contains(join.table))
            continue;
        joinTables.insert(join.table);
        // An insert that leaves out ord gets a number from SQLite, normally one above the largest,
        // so ord can keep the order in which pairs were added.
        statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (ord INTEGER PRIMARY KEY, src INTEGER NOT NULL, dst INTEGER NOT NULL)")
                              .arg(CBSQLQuote(join.table)));
    }
    // Entries with triggers refill their tables even if these are already complete, so on a large
    // store this part can take long.
    for (const Index& index : indexes())
        statements.append(index.statement);
    return statements;
}

QList<CBStoreSchema::Index> CBStoreSchema::missingIndexes(CBSQLiteConnection& connection, QString* error) const
{
    // By name and type: a table in an index's place does not count as the index.
    QSet<QString> present;
    // Names alone are not enough, so each is kept with its type in front, as in "trigger
    // g_..._inserted", and looked up in that form below.
    auto s = connection.prepareOnce(QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('index','table','trigger')"), error);
    if (!s)
        return {};
    CBSQLiteStatement::Step step;
    while ((step = s->step()) == CBSQLiteStatement::Row)
        present.insert(s->text(0) + u' ' + s->text(1));
    // A failed step ends the loop just as the last row does. Without this test a half-read list
    // would make existing indexes look missing.
    if (step == CBSQLiteStatement::Error) {
        if (error)
            *error = connection.lastError();
        return {};
    }
    QList<Index> missing;
    for (const Index& index : indexes()) {
        // An entry with trigger parts is a table, one without is a plain index. A greatest-value
        // entry is complete only with its table, its six triggers and its (ent, v) index; if one
        // is gone the whole entry is reported, and its statement restores and refills it.
        const QString type = index.parts.isEmpty() ? QStringLiteral("index ") : QStringLiteral("table ");
        if (!present.contains(type + index.name)
            || std::any_of(index.parts.begin(), index.parts.end(),
                           [&](const QString& part) { return !present.contains(QStringLiteral("trigger ") + part); })
            || std::any_of(index.indexParts.begin(), index.indexParts.end(),
                           [&](const QString& part) { return !present.contains(QStringLiteral("index ") + part); }))
            missing.append(index);
    }
    return missing;
}
