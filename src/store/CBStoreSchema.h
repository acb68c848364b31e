#pragma once

// How a model is laid out in SQLite (store internals only).
//
// One table per root entity, "t_<Root>": pk INTEGER PRIMARY KEY, ent (entity kind), ver (row
// version, raised by every write), then a column per attribute ("a_<Name>") and per to-one
// relationship ("r_<Name>" holding the destination's pk, "k_<Name>" its entity kind) of the root
// and all its sub-entities. A one-to-many relationship, and a to-one relationship stored by its
// inverse, lives in its inverse's column; a many-to-many one in a join table "j_<Entity>_<Name>"
// (ord keeps the order, src, dst).
// Metadata: cb_metadata (key, value), cb_entities (name, kind, root), cb_primarykeys (root, max).

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBEntityDescription;
class CBManagedObjectModel;
class CBPropertyDescription;
class CBRelationshipDescription;
class CBSQLiteConnection;

struct CBStoreSchema
{
    struct Table
    {
        QString name;
        const CBEntityDescription* root = nullptr;
        QStringList columns; // after pk, ent, ver
        QString selectList;  // "pk","ent","ver", then the columns
        QString qualifiedColumns; // the columns as a fetch names them: t."a_Title",t."r_Genre",…
    };
    struct Entity
    {
        int kind = 0;
        int table = -1;
        QList<int> kindsWithSubentities;
        // Per property index: the column's position in the table's select list (attribute or
        // to-one pk column), or -1. The kind column of a to-one sits right after its pk column.
        std::vector<int> columnOfProperty;
    };
    struct Join
    {
        QString table;
        bool ownerSide = true; // this side is "src"
    };

    const CBManagedObjectModel* model = nullptr;
    std::vector<Table> tables;
    std::vector<Entity> entities; // by entity index
    QHash<int, const CBEntityDescription*> entityByKind;
    QHash<const CBRelationshipDescription*, Join> joins;
    // Per relationship stored by its inverse: the owners whose inverse column holds a key (bound
    // as ?1), lowest key first, as pk and ent.
    QHash<const CBRelationshipDescription*, QString> ownerQueries;
    // To-many relationships stored by their inverse whose column no other entity of the members'
    // table uses: their members are counted from the column's index alone, without their kinds.
    QSet<const CBRelationshipDescription*> membersAloneInColumn;

    const Table& tableOf(const CBEntityDescription* entity) const;
    const Entity& info(const CBEntityDescription* entity) const;
    const CBEntityDescription* entityForKind(int kind) const { return entityByKind.value(kind); }
    QString kindList(const CBEntityDescription* entity, bool withSubentities) const;

    // Builds the layout; `kinds` maps entity names to their stored kind numbers (new ones are
    // added to it, numbered after the highest).
    static std::shared_ptr<CBStoreSchema> build(const CBManagedObjectModel* model, QHash<QString, int>& kinds);

    static QString tableName(const CBEntityDescription* root);
    static QString attributeColumn(const QString& name) { return QStringLiteral("a_") + name; }
    static QString relationshipColumn(const QString& name) { return QStringLiteral("r_") + name; }
    static QString relationshipKindColumn(const QString& name) { return QStringLiteral("k_") + name; }
    // Whether the property has a column of its own: attributes and to-one relationships not
    // stored by their inverse.
    static bool hasColumn(const CBPropertyDescription* property);

    // The statements that create (or, for missing parts, extend) the store's tables and indexes,
    // given the tables and columns that already exist (empty for a new store).
    QStringList creationStatements(CBSQLiteConnection& connection) const;

    // Every index of the layout: the kind of each table, each to-one key column, indexed
    // attributes, (kind, key) for relationships indexed by kind, both sides of join tables.
    // The signatures of an attribute indexed by grams are a table of their own ("x_<table>_<column>",
    // pk and sig) kept in step by triggers of the attribute's table, as one entry named by the
    // table whose parts are the triggers: when any part is missing, all are made and the table
    // filled again.
    struct Index
    {
        QString name;
        QString statement; // CREATE INDEX IF NOT EXISTS …
        QStringList parts{}; // other schema objects it needs, made by the same statement
        QStringList indexParts{}; // indexes among them
    };
    QList<Index> indexes() const;
    // Those the store lacks (a store written before they were added); empty with error set when
    // the store cannot be read.
    QList<Index> missingIndexes(CBSQLiteConnection& connection, QString* error) const;
    QString columnDeclaration(const Table& table, const QString& column) const;

    // The signature table of an attribute indexed by grams.
    static QString gramsTable(const QString& table, const QString& column);
    // The index of one column of a table.
    static QString columnIndex(const QString& table, const QString& column)
    {
        return QStringLiteral("i_%1_%2").arg(table, column);
    }
    // The table that keeps, per row of the relationship's table, its kind and the value of the
    // destination's attribute named by greatestKept() ("g_<table>_<column>_<value column>": pk, ent,
    // v, indexed by ent and v), kept by triggers of both tables; empty when the relationship keeps
    // none.
    QString greatestTable(const CBRelationshipDescription* relationship) const;
    // The index of the columns an entity lists (CBEntityDescription::listedProperties) over its own
    // rows ("i_<table>_listed_<kind>", the kind first, then the columns and the row version, for
    // the rows of that kind alone); empty when it lists none, or has sub-entities.
    QString listedIndex(const CBEntityDescription* entity) const;
    // The columns of that index after the kind, as a fetch names them (t."a_Title", …).
    QStringList listedColumns(const CBEntityDescription* entity) const;
    // Entities whose listed index this store has (set at open).
    QSet<const CBEntityDescription*> listedReady;
    // Attributes whose signature table this store has whole (set at open).
    QSet<const CBPropertyDescription*> gramsReady;
    // Relationships whose greatest-value table this store has whole (set at open).
    QSet<const CBPropertyDescription*> greatestReady;
    // Indexed attributes and relationship key columns whose column index this store has (set at
    // open).
    QSet<const CBPropertyDescription*> indexReady;
    // Sets gramsReady, greatestReady and indexReady: every attribute indexed (by grams, by column),
    // every relationship keeping its greatest value and every key column but those whose entry is
    // in `missing`.
    void setIndexesReady(const QList<Index>& missing);
};
