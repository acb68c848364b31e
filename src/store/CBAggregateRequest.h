#pragma once

// Counts, sums, least and greatest values the store computes from the saved rows of an entity,
// without making an object: over all rows, per object, or per object a to-one relationship names.
// The values are the stored ones, whatever a class's accessor makes of them.

#include "store/CBPredicate.h"

#include <QList>
#include <QString>
#include <QVariantList>

class CBManagedObjectContext;

struct CBAggregate
{
    enum class Function
    {
        Count, // rows (no key), or rows whose attribute is not nil
        Sum,
        Min,
        Max,
        // The sum of the integers texts of a string attribute begin with, as a number typed into
        // a text reads (" 12 min" is 12, nil and "abc" 0; CBTextLeadingInteger).
        IntegerSum,
    };
    Function function = Function::Count;
    // An attribute of the entity, or a to-one relationship kept in its rows (Count, Min and Max:
    // the key of the object it names); empty only for Count.
    QString key;
};

class CBAggregateRequest
{
public:
    enum class Grouping
    {
        None,         // one row for all
        Object,       // a row per object
        Relationship, // a row per object the to-one relationship groupKey() names; rows without one left out
    };

    explicit CBAggregateRequest(QString entityName) : m_entityName(std::move(entityName)) {}

    const QString& entityName() const { return m_entityName; }
    // Only a predicate SQL answers whole (no key a class answers itself): else the request fails.
    const CBPredicatePtr& predicate() const { return m_predicate; }
    void setPredicate(CBPredicatePtr predicate) { m_predicate = std::move(predicate); }
    bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool include) { m_includesSubentities = include; }
    Grouping grouping() const { return m_grouping; }
    const QString& groupKey() const { return m_groupKey; }
    void groupByObject() { m_grouping = Grouping::Object, m_groupKey.clear(); }
    void groupByRelationship(const QString& toOne) { m_grouping = Grouping::Relationship, m_groupKey = toOne; }
    const QList<CBAggregate>& aggregates() const { return m_aggregates; }
    void addAggregate(CBAggregate::Function function, const QString& key = {}) { m_aggregates.append({function, key}); }

private:
    QString m_entityName;
    CBPredicatePtr m_predicate;
    bool m_includesSubentities = true;
    Grouping m_grouping = Grouping::None;
    QString m_groupKey;
    QList<CBAggregate> m_aggregates;
};

// One row of answers: the primary key of the group's object (0 without grouping) and a value per
// aggregate, as SQLite holds it (qlonglong, double, QString; nil where no row had a value).
struct CBAggregateRow
{
    qint64 key = 0;
    QVariantList values;
};

// The rows in key order. Fails with a message while the context holds unsaved changes of the rows
// it would read: they would answer other values than the objects.
QList<CBAggregateRow> CBExecuteAggregateRequest(CBManagedObjectContext* context, const CBAggregateRequest& request,
                                                QString* error = nullptr);

// The greatest value of an integer attribute, of the entity or reached through to-one
// relationships ("ItemDelegate.UniqueID"), among the objects a fetch of the entity (sub-entities
// included) answers: stored rows and the context's unsaved objects by their current values,
// deleted ones left out; nil when none has one. It is what the first object of a fetch sorted
// descending by the key path holds, but SQLite takes the maximum over the entity's rows without
// sorting them (or reading their other columns). Other key paths are answered by that fetch.
QVariant CBGreatestValueForKeyPath(CBManagedObjectContext* context, const QString& entityName, const QString& keyPath,
                                   QString* error = nullptr);
