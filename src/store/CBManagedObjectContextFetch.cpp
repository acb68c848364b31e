// Fetching: the parts of a predicate and of the sort descriptors that SQL can answer exactly as the
// in-memory evaluation would are translated (the text operators through the store's own SQL
// functions); everything else is evaluated in memory on the rows.
// Unsaved inserts, changes and deletes of the context are always matched in memory.

#include "platform/CBObject.h"
#include "store/CBAggregateRequest.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContextPrivate.h"
#include "store/CBTextFolding.h"
#include "store/CBTextGrams.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>

namespace {

std::atomic<bool> g_translationEnabled{true};

bool isNumericAttribute(CBAttributeType type)
{
    switch (type) {
    case CBAttributeType::Integer16:
    case CBAttributeType::Integer32:
    case CBAttributeType::Integer64:
    case CBAttributeType::Double:
    case CBAttributeType::Float:
    case CBAttributeType::Decimal:
    case CBAttributeType::Boolean:
        return true;
    default:
        return false;
    }
}

// Whether a constant compares with values of the attribute in SQL exactly as in memory.
bool constantFits(const CBAttributeDescription* a, const QVariant& constant)
{
    if (CBIsNil(constant))
        return true;
    if (isNumericAttribute(a->attributeType()))
        return CBIsNumberVariant(constant) && !(constant.metaType().id() == QMetaType::Double && qIsNaN(constant.toDouble()));
    if (a->attributeType() == CBAttributeType::String)
        return constant.metaType().id() == QMetaType::QString;
    if (a->attributeType() == CBAttributeType::Date)
        return constant.metaType().id() == QMetaType::QDateTime && constant.toDateTime().isValid();
    return false;
}

QVariant bindable(const QVariant& constant)
{
    if (constant.metaType().id() == QMetaType::Bool)
        return qlonglong(constant.toBool() ? 1 : 0);
    return constant;
}

struct Translator
{
    const CBStoreSchema& schema;
    const CBEntityDescription* entity;
    bool includesSubentities;
    QStringList joins{};
    QVariantList binds{};
    QHash<QString, QString> aliasForPath{};
    int aliasCount = 0; // aliases stay distinct after the predicate's joins are moved out
    // Whether the context has unsaved changes to rows of the entity's table: SQL would read the
    // stored values where memory answers the new ones, so such a join is evaluated in memory.
    // tableHasChanges counts new rows too, which matter to a join stored by the inverse (a new
    // owner may point at a stored row). A join through the source's own key column can only reach
    // stored rows from unchanged sources, so there tableHasStoredChanges (changed or deleted
    // stored rows) decides.
    std::function<bool(const CBEntityDescription*)> tableHasChanges{};
    std::function<bool(const CBEntityDescription*)> tableHasStoredChanges{};
    // While translating sort descriptors: a join through a key column into a table with changed
    // stored rows is made anyway and listed here; the fetch then leaves the rows that reach a
    // changed row out of the SQL order and sorts them in memory with the unsaved objects.
    bool sorting = false;
    struct UncertainJoin
    {
        QString alias;
        const CBEntityDescription* destination;
    };
    QList<UncertainJoin> uncertainJoins{};
    // Whether a conjunct of the whole predicate is an equality on an attribute of the fetched
    // table that has an index of its own: the fetch then leads with that index. Without
    // statistics SQLite rates the kind index as selective and reads every row of the kind
    // through it. Inside OR and NOT (nesting > 0) an equality narrows nothing.
    bool narrowedByIndex = false;
    int nesting = 0;

    // A class of the hierarchy that answers the key itself (a typed accessor) is evaluated in
    // memory, since its answer need not be the stored value.
    static bool classOverrides(const CBEntityDescription* e, const QString& key, bool withSubentities)
    {
        QList<const CBEntityDescription*> entities = withSubentities ? e->selfAndDescendants()
                                                                     : QList<const CBEntityDescription*>{e};
        for (const CBEntityDescription* x : entities)
            if (x->objectClassRecord()->getter(key))
                return true;
        return false;
    }

    // Set by column(): the key of the row that holds the column, as the rows before it know it
    // (t.pk, or the key column of the last to-one followed), and that row's table.
    QString rowKey{};
    QString rowTable{};
    // Set by column(): every to-one followed is a key column of the row before it, indexed in this
    // store, so SQLite can start from the column's own index and walk back to the fetched rows.
    bool reachedThroughIndexes = true;

    // The SQL column of an attribute key path (through to-one relationships), or empty.
    QString column(const QString& keyPath, const CBAttributeDescription** attribute)
    {
        QStringList keys = keyPath.split(u'.');
        const CBEntityDescription* current = entity;
        QString alias = QStringLiteral("t");
        rowKey = QStringLiteral("t.pk");
        rowTable = schema.tableOf(entity).name;
        reachedThroughIndexes = true;
        QString prefix;
        bool withSub = includesSubentities;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString& key = keys[i];
            if (key.isEmpty() || key.startsWith(u'@') || classOverrides(current, key, withSub))
                return {};
            // A key that only a sub-entity has is evaluated in memory.
            const CBPropertyDescription* p = current->propertyNamed(key);
            if (!p)
                return {};
            if (i == keys.size() - 1) {
                if (p->isRelationship())
                    return {};
                *attribute = static_cast<const CBAttributeDescription*>(p);
                return alias + u'.' + CBSQLQuote(CBStoreSchema::attributeColumn(key));
            }
            auto* r = static_cast<const CBRelationshipDescription*>(p);
            if (!p->isRelationship() || r->isToMany())
                return {};
            const CBEntityDescription* destination = r->destinationEntity();
            bool uncertain = false;
            if (r->isStoredByInverse()) {
                if (tableHasChanges && tableHasChanges(destination))
                    return {};
            } else if (tableHasStoredChanges && tableHasStoredChanges(destination)) {
                if (!sorting)
                    return {};
                uncertain = true;
            }
            if (r->isStoredByInverse() || !schema.indexReady.contains(r))
                reachedThroughIndexes = false;
            prefix += key + u'.';
            QString next = aliasForPath.value(prefix);
            if (next.isEmpty()) {
                next = QStringLiteral("j%1").arg(aliasCount++);
                aliasForPath.insert(prefix, next);
                if (uncertain)
                    uncertainJoins.append({next, destination});
                const QString destinationTable = CBSQLQuote(schema.tableOf(destination).name);
                if (r->isStoredByInverse()) {
                    // The owner whose inverse column holds this row's key; the lowest key, as in memory.
                    joins.append(QStringLiteral("LEFT JOIN %1 %2 ON %2.pk = (SELECT s%2.pk FROM %1 s%2 WHERE s%2.%3 = %4.pk "
                                                "AND s%2.ent IN (%5) ORDER BY s%2.pk LIMIT 1)")
                                     .arg(destinationTable, next,
                                          CBSQLQuote(CBStoreSchema::relationshipColumn(r->inverseRelationship()->name())),
                                          alias, schema.kindList(destination, true)));
                } else {
                    joins.append(QStringLiteral("LEFT JOIN %1 %2 ON %2.pk = %3.%4")
                                     .arg(destinationTable, next, alias, CBSQLQuote(CBStoreSchema::relationshipColumn(key))));
                }
            }
            rowKey = r->isStoredByInverse() ? QString(next + QStringLiteral(".pk"))
                                            : QString(alias + u'.' + CBSQLQuote(CBStoreSchema::relationshipColumn(key)));
            rowTable = schema.tableOf(destination).name;
            alias = next;
            current = r->destinationEntity();
            withSub = true;
        }
        return {};
    }

    // The fetched row's own key column of a to-one named alone, or empty: a path, a key a class
    // answers itself, an attribute, a to-many or a to-one the other side stores.
    QString ownKeyColumn(const QString& key) const
    {
        if (key.isEmpty() || key.contains(u'.') || key.startsWith(u'@') || classOverrides(entity, key, includesSubentities))
            return {};
        const CBPropertyDescription* p = entity->propertyNamed(key);
        if (!p || !p->isRelationship())
            return {};
        auto* r = static_cast<const CBRelationshipDescription*>(p);
        if (r->isToMany() || r->isStoredByInverse())
            return {};
        return QStringLiteral("t.") + CBSQLQuote(CBStoreSchema::relationshipColumn(key));
    }

    // SQL that is exactly true or false (never NULL) where the predicate is; empty when it cannot.
    QString translate(const CBPredicate& p, bool* complete)
    {
        switch (p.kind()) {
        case CBPredicate::Kind::True:
            return QStringLiteral("1");
        case CBPredicate::Kind::False:
            return QStringLiteral("0");
        case CBPredicate::Kind::And: {
            QStringList parts;
            for (const CBPredicatePtr& sub : p.subpredicates()) {
                bool subComplete = true;
                qsizetype bindCount = binds.size();
                QString s = translate(*sub, &subComplete);
                if (s.isEmpty()) {
                    binds.resize(bindCount);
                    *complete = false;
                    continue;
                }
                if (!subComplete)
                    *complete = false;
                parts.append(u'(' + s + u')');
            }
            return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
        }
        case CBPredicate::Kind::Or: {
            QStringList parts;
            for (const CBPredicatePtr& sub : p.subpredicates()) {
                bool subComplete = true;
                ++nesting;
                QString s = translate(*sub, &subComplete);
                --nesting;
                // A prefilter of an OR would drop rows: only whole translations count.
                if (s.isEmpty() || !subComplete)
                    return {};
                parts.append(u'(' + s + u')');
            }
            return parts.isEmpty() ? QStringLiteral("0") : parts.join(QStringLiteral(" OR "));
        }
        case CBPredicate::Kind::Not: {
            if (p.subpredicates().size() != 1)
                return {};
            bool subComplete = true;
            ++nesting;
            QString s = translate(*p.subpredicates().first(), &subComplete);
            --nesting;
            if (s.isEmpty() || !subComplete)
                return {};
            return QStringLiteral("NOT (") + s + u')';
        }
        case CBPredicate::Kind::Comparison:
            return comparison(p);
        }
        return {};
    }

    QString comparison(const CBPredicate& p)
    {
        switch (p.comparisonOperator()) {
        case CBPredicate::Operator::Contains:
        case CBPredicate::Operator::BeginsWith:
        case CBPredicate::Operator::EndsWith:
        case CBPredicate::Operator::Like:
            return textComparison(p);
        default:
            break;
        }
        if (p.modifier() != CBPredicate::Modifier::Direct || p.options() != CBPredicate::NoOption)
            return {};
        if (p.leftExpression().type != CBPredicate::Expression::Type::KeyPath
            || p.rightExpression().type != CBPredicate::Expression::Type::Constant)
            return {};
        if (const QString key = ownKeyColumn(p.leftExpression().keyPath); !key.isEmpty()) {
            // A to-one is nil exactly when its key column is NULL; nothing else about it is SQL's.
            if (!CBIsNil(p.rightExpression().constant))
                return {};
            if (p.comparisonOperator() == CBPredicate::Operator::Equal)
                return QStringLiteral("%1 IS NULL").arg(key);
            if (p.comparisonOperator() == CBPredicate::Operator::NotEqual)
                return QStringLiteral("%1 IS NOT NULL").arg(key);
            return {};
        }
        const CBAttributeDescription* attribute = nullptr;
        qsizetype joinCount = joins.size();
        auto aliasesBefore = aliasForPath;
        QString col = column(p.leftExpression().keyPath, &attribute);
        auto undoJoins = [&] {
            joins.resize(joinCount);
            aliasForPath = aliasesBefore;
        };
        if (col.isEmpty() || !attribute) {
            undoJoins();
            return {};
        }
        const QVariant& constant = p.rightExpression().constant;
        // What the reference answers for a nil value decides how NULL rows go.
        const bool nilMatches = p.evaluateWithObject(QVariantMap{});
        const QString nilPart = nilMatches ? QStringLiteral("%1 IS NULL OR ").arg(col)
                                           : QStringLiteral("%1 IS NOT NULL AND ").arg(col);
        QString op;
        switch (p.comparisonOperator()) {
        case CBPredicate::Operator::Equal:
            op = QStringLiteral("=");
            break;
        case CBPredicate::Operator::NotEqual:
            op = QStringLiteral("<>");
            break;
        case CBPredicate::Operator::Less:
            op = QStringLiteral("<");
            break;
        case CBPredicate::Operator::LessOrEqual:
            op = QStringLiteral("<=");
            break;
        case CBPredicate::Operator::Greater:
            op = QStringLiteral(">");
            break;
        case CBPredicate::Operator::GreaterOrEqual:
            op = QStringLiteral(">=");
            break;
        case CBPredicate::Operator::In: {
            if (constant.metaType().id() != QMetaType::QVariantList) {
                undoJoins();
                return {};
            }
            QVariantList values = constant.toList();
            QStringList marks;
            for (const QVariant& v : std::as_const(values)) {
                if (CBIsNil(v) || !constantFits(attribute, v)) {
                    undoJoins();
                    return {};
                }
            }
            if (values.isEmpty())
                return nilMatches ? QStringLiteral("%1 IS NULL").arg(col) : QStringLiteral("0");
            for (const QVariant& v : std::as_const(values)) {
                binds.append(bindable(v));
                marks.append(QStringLiteral("?"));
            }
            noteIndexedEquality(attribute);
            return nilPart + QStringLiteral("%1 IN (%2)").arg(col, marks.join(u','));
        }
        default:
            undoJoins();
            return {};
        }
        // Texts order by code unit in memory; only their equality is translated.
        bool ordering = op != u"=" && op != u"<>";
        if (!constantFits(attribute, constant) || (ordering && attribute->attributeType() == CBAttributeType::String)) {
            undoJoins();
            return {};
        }
        if (CBIsNil(constant)) {
            if (ordering) {
                undoJoins();
                return {};
            }
            return op == u"=" ? QStringLiteral("%1 IS NULL").arg(col) : QStringLiteral("%1 IS NOT NULL").arg(col);
        }
        binds.append(bindable(constant));
        if (op == u"=")
            noteIndexedEquality(attribute);
        return nilPart + QStringLiteral("%1 %2 ?").arg(col, op);
    }

    // An equality with values (never nil: most rows of other kinds hold none) on a column indexed
    // in this store: the fetched table's own, or a to-one's reached through indexed key columns
    // (a person role found by its person's name starts from the name).
    void noteIndexedEquality(const CBAttributeDescription* attribute)
    {
        if (nesting == 0 && reachedThroughIndexes && attribute->isIndexed() && schema.indexReady.contains(attribute))
            narrowedByIndex = true;
    }

    // CONTAINS, BEGINSWITH, ENDSWITH and LIKE (with any options) of a text attribute and a text
    // constant, through the store's text functions, which fold and match with the evaluator's own
    // code (CBTextFolding.h). The constant is bound, so "%" and "_" in it are plain characters.
    QString textComparison(const CBPredicate& p)
    {
        if (p.modifier() != CBPredicate::Modifier::Direct || p.leftExpression().type != CBPredicate::Expression::Type::KeyPath
            || p.rightExpression().type != CBPredicate::Expression::Type::Constant)
            return {};
        const QVariant& constant = p.rightExpression().constant;
        if (!CBIsNil(constant) && constant.metaType().id() != QMetaType::QString)
            return {};
        const qsizetype joinCount = joins.size();
        const auto aliasesBefore = aliasForPath;
        const CBAttributeDescription* attribute = nullptr;
        const QString col = column(p.leftExpression().keyPath, &attribute);
        if (col.isEmpty() || !attribute || attribute->attributeType() != CBAttributeType::String) {
            joins.resize(joinCount);
            aliasForPath = aliasesBefore;
            return {};
        }
        // Nothing matches nil.
        if (CBIsNil(constant)) {
            joins.resize(joinCount);
            aliasForPath = aliasesBefore;
            return QStringLiteral("0");
        }
        const QString text = constant.toString();
        const int options = p.options();
        if (p.comparisonOperator() == CBPredicate::Operator::Like) {
            binds.append(text);
            return QStringLiteral("cb_like(%1, ?, %2)").arg(col).arg(options);
        }
        const int position = p.comparisonOperator() == CBPredicate::Operator::BeginsWith ? 1
                             : p.comparisonOperator() == CBPredicate::Operator::EndsWith ? 2
                                                                                          : 0;
        const QString folded = CBFoldText(text, options);
        if (position == 0 && options == CBTextGramOptions && schema.gramsReady.contains(attribute)) {
            // The rows whose signature may hold the needle, found from the key that leads to
            // them: the texts of the others are never read. The texts are tested there too, in
            // the signatures' key order, so only the keys of rows that hold the needle lead on
            // (tested after the look-up by key, every candidate cost a look-up in the index of
            // the key). A row without the key holds no text: false, under NOT too.
            const QByteArray pieces = CBTextGramPieces(folded);
            if (!pieces.isEmpty()) {
                binds.append(pieces);
                binds.append(folded);
                const QString attributeColumn = CBStoreSchema::attributeColumn(attribute->name());
                return QStringLiteral("(%1 IS NOT NULL AND %1 IN (SELECT g.pk FROM %2 g JOIN %3 s ON s.pk = g.pk "
                                      "WHERE cb_grams_may(g.sig, ?) AND cb_has(s.%4, ?, 0, %5)))")
                    .arg(rowKey, CBSQLQuote(CBStoreSchema::gramsTable(rowTable, attributeColumn)), CBSQLQuote(rowTable),
                         CBSQLQuote(attributeColumn))
                    .arg(options);
            }
        }
        binds.append(folded);
        return QStringLiteral("cb_has(%1, ?, %2, %3)").arg(col).arg(position).arg(options);
    }

    // ORDER BY terms, or empty when a descriptor is not plain "compare:" on a stored attribute.
    QString orderBy(const QList<CBSortDescriptor>& descriptors)
    {
        sorting = true;
        const auto joinsBefore = joins.size();
        const auto aliasesBefore = aliasForPath;
        QString terms = orderByTerms(descriptors);
        sorting = false;
        if (terms.isEmpty()) {
            joins.resize(joinsBefore);
            aliasForPath = aliasesBefore;
            uncertainJoins.clear();
        }
        return terms;
    }

    QString orderByTerms(const QList<CBSortDescriptor>& descriptors)
    {
        QStringList terms;
        for (const CBSortDescriptor& sd : descriptors) {
            if (sd.selector() != u"compare:" || sd.missingValueKeyPath() != sd.key())
                return {};
            const CBAttributeDescription* attribute = nullptr;
            QString col = column(sd.key(), &attribute);
            if (col.isEmpty() || !attribute)
                return {};
            CBAttributeType type = attribute->attributeType();
            if (type == CBAttributeType::BinaryData || type == CBAttributeType::Transformable)
                return {};
            if (type == CBAttributeType::String)
                col += QStringLiteral(" COLLATE CBTEXT");
            QString term = col + (sd.ascending() ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
            // SQLite puts NULL first ascending, as nil sorts in memory; the column option wants it
            // on the other side.
            if (sd.missingValuesLast())
                term += sd.ascending() ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
            terms.append(term);
        }
        return terms.join(u',');
    }
};

// Per table: 1 for new rows only, 2 for changed or deleted stored rows; worked out on first need.
struct ChangedTables
{
    const CBContextPrivate& d;
    std::vector<char> marks{};

    char operator()(const CBEntityDescription* e)
    {
        if (marks.empty()) {
            marks.assign(d.schema().tables.size(), 0);
            for (const auto& entity : d.schema().model->entities()) {
                const CBEntityDescription* x = entity.get();
                char& c = marks[size_t(d.schema().info(x).table)];
                if (d.inserted.holdsStoredOfEntity(x) || d.updated.holdsStoredOfEntity(x) || d.deleted.holdsStoredOfEntity(x))
                    c = 2;
                else if (d.inserted.holdsEntity(x) || d.updated.holdsEntity(x) || d.deleted.holdsEntity(x))
                    c = std::max<char>(c, 1);
            }
        }
        return marks[size_t(d.schema().info(e).table)];
    }
};

// The rows that reach a changed stored row through a sort join (`reach`) and the others
// (`avoid`), as SQL conditions; both empty when no join reaches one.
void splitUncertainRows(const CBContextPrivate& d, const QList<Translator::UncertainJoin>& joins, QString* reach,
                        QString* avoid)
{
    QStringList reaching, avoiding;
    for (const Translator::UncertainJoin& join : joins) {
        const CBStoreSchema::Table& table = d.schema().tableOf(join.destination);
        QStringList keys;
        auto collectKey = [&](CBManagedObject* o) {
            if (CBContextPrivate::keyOf(o) > 0)
                keys.append(QString::number(CBContextPrivate::keyOf(o)));
        };
        for (const CBEntityDescription* e : table.root->selfAndDescendants()) {
            d.updated.forEachOfEntity(e, collectKey);
            d.deleted.forEachOfEntity(e, collectKey);
        }
        if (keys.isEmpty())
            continue;
        const QString list = keys.join(u',');
        reaching.append(QStringLiteral("%1.pk IN (%2)").arg(join.alias, list));
        avoiding.append(QStringLiteral("(%1.pk IS NULL OR %1.pk NOT IN (%2))").arg(join.alias, list));
    }
    *reach = reaching.join(QStringLiteral(" OR "));
    *avoid = avoiding.join(QStringLiteral(" AND "));
}

} // namespace

void CBStoreSetSQLTranslationEnabled(bool enabled)
{
    g_translationEnabled = enabled;
}

bool CBStoreSQLTranslationEnabled()
{
    return g_translationEnabled;
}

bool CBContextPrivate::readKeysThenUnreadRows(const CBEntityDescription* entity, const QString& filterKeys,
                                              const QVariantList& binds, const QStringList& selectColumns,
                                              const std::vector<int>& partialColumns, quint16 partialList,
                                              QList<CBManagedObject*>& results, QString* error)
{
    const CBStoreSchema::Table& table = schema().tableOf(entity);
    // The filter's own query of keys, as SQLite plans it (from the kind index and the joined
    // rows, or the index that leads), put in key order here: asked for the order, SQLite would
    // walk every row of the kind, or look each key up again through a list of them.
    auto keys = connection->prepareOnce(filterKeys, error);
    if (!keys)
        return false;
    for (qsizetype i = 0; i < binds.size(); ++i)
        keys->bindVariant(int(i + 1), binds[i]);
    std::vector<std::pair<qint64, int>> found;
    CBSQLiteStatement::Step step;
    while ((step = keys->step()) == CBSQLiteStatement::Row)
        found.emplace_back(keys->int64(0), int(keys->int64(1)));
    if (step == CBSQLiteStatement::Error) {
        if (error)
            *error = connection->lastError();
        return false;
    }
    // A row the joins reach more than once comes once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    QList<CBManagedObject*> unread;
    results.reserve(results.size() + qsizetype(found.size()));
    for (const auto& [key, kind] : found) {
        const CBEntityDescription* e = schema().entityForKind(kind);
        if (!e)
            continue;
        CBManagedObject* o = faultFor(e, key);
        if (o->m_flags & (CBManagedObject::Inserted | CBManagedObject::Updated | CBManagedObject::Deleted))
            continue; // matched in memory, or excluded
        // A fault read in part before keeps what it holds; objects read whole stay so.
        if ((o->m_flags & CBManagedObject::Fault) && !o->m_partial)
            unread.append(o);
        results.append(o);
    }
    // The rows not read before, a bounded list of keys at a time.
    constexpr qsizetype kBatch = 500;
    for (qsizetype from = 0; from < unread.size(); from += kBatch) {
        QStringList list;
        const qsizetype to = std::min(unread.size(), from + kBatch);
        for (qsizetype i = from; i < to; ++i)
            list.append(QString::number(unread[i]->m_key));
        auto rows = connection->prepareOnce(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk IN (%3)")
                                                .arg(selectColumns.join(u','), CBSQLQuote(table.name), list.join(u',')),
                                            error);
        if (!rows)
            return false;
        while ((step = rows->step()) == CBSQLiteStatement::Row) {
            const CBEntityDescription* e = schema().entityForKind(int(rows->int64(1)));
            if (!e)
                continue;
            CBManagedObject* o = faultFor(e, rows->int64(0));
            if ((o->m_flags & CBManagedObject::Fault) && !o->m_partial) {
                fillFromStatement(o, *rows, &partialColumns);
                o->m_partial = partialList;
            }
        }
        if (step == CBSQLiteStatement::Error) {
            if (error)
                *error = connection->lastError();
            return false;
        }
    }
    return true;
}

QList<CBManagedObject*> CBContextPrivate::fetch(const CBFetchRequest& request, bool countOnly, qint64* count,
                                                QString* error)
{
    const DateBatch dateBatch(this);
    QList<CBManagedObject*> results;
    const CBManagedObjectModel* model = q->managedObjectModel();
    const CBEntityDescription* entity = model ? model->entityNamed(request.entityName()) : nullptr;
    if (!entity) {
        if (error)
            *error = QStringLiteral("There is no entity named \"%1\".").arg(request.entityName());
        return results;
    }
    // A page after an object: stored rows after its key, then new objects inserted after it (a new
    // object's key is negative and falls with each insertion, and no stored row follows it).
    const CBManagedObjectID& after = request.fetchAfterObjectID();
    const bool paged = after.isValid();
    if (paged && (!after.entity() || after.entity()->rootEntity() != entity->rootEntity())) {
        if (error)
            *error = QStringLiteral("A fetch of %1 cannot start after an object of another table.").arg(entity->name());
        return results;
    }
    if (paged && !request.sortDescriptors().isEmpty()) {
        if (error)
            *error = QStringLiteral("A fetch that starts after an object is in key order and takes no sort descriptors.");
        return results;
    }
    const qint64 afterKey = after.primaryKey();
    const auto isAfter = [paged, afterKey](const CBManagedObject* o) {
        if (!paged)
            return true;
        if (afterKey < 0)
            return o->m_key < afterKey;
        return o->m_key < 0 || o->m_key > afterKey;
    };
    if (!ensureConnection(error))
        return results;
    const bool withSub = request.includesSubentities();
    const QList<const CBEntityDescription*> entities = withSub ? entity->selfAndDescendants()
                                                               : QList<const CBEntityDescription*>{entity};
    // The context's unsaved objects of the entity: matched in memory, never by SQL. (Their order
    // does not matter: the answer is put in key order below whenever one of them is in it.)
    QList<CBManagedObject*> changed;
    auto collect = [&](CBManagedObject* o) {
        if (isAfter(o))
            changed.append(o);
    };
    qsizetype deletedCandidates = 0;
    for (const CBEntityDescription* e : entities) {
        inserted.forEachOfEntity(e, collect);
        updated.forEachOfEntity(e, collect);
        deleted.forEachOfEntity(e, [&](CBManagedObject*) { ++deletedCandidates; });
    }
    qsizetype unsavedInCandidates = changed.size() + deletedCandidates;
    // Those with a stored row: SQL answers their rows, which are passed over, so a limit is
    // raised by their number (new objects have no row).
    qsizetype storedUnsaved = deletedCandidates;
    for (const CBManagedObject* o : std::as_const(changed))
        storedUnsaved += o->m_key > 0 ? 1 : 0;

    const CBPredicate* predicate = request.predicate().get();
    Translator tr{.schema = schema(), .entity = entity, .includesSubentities = withSub};
    ChangedTables tableChanges{*this};
    tr.tableHasChanges = [&](const CBEntityDescription* e) { return tableChanges(e) != 0; };
    tr.tableHasStoredChanges = [&](const CBEntityDescription* e) { return tableChanges(e) == 2; };
    bool complete = true;
    QString where;
    if (predicate) {
        if (g_translationEnabled) {
            where = tr.translate(*predicate, &complete);
            if (where.isEmpty())
                complete = false;
        } else {
            complete = false;
        }
    }
    // A predicate that reaches other tables filters in a subquery of its own, which yields the
    // matching keys: SQLite then walks the kind's rows through the smallest index that answers the
    // joins (the kind and key index of a relationship indexed by kind reads no row at all), and
    // only the matching rows are read whole and sorted. The same joins in the outer query kept it
    // on the kind index, visiting every row of the kind for its key. The subquery's joins are its
    // own; sort joins are made afresh below.
    // The kind test of the query that holds the predicate; "+" keeps it off the kind index when
    // the predicate's own index leads (the outer query of a subquery finds each key by the
    // kind and key, which is as good).
    const QString kinds = schema().kindList(entity, withSub);
    const QString predicateKindTest = QStringLiteral("%1t.ent IN (%2)").arg(tr.narrowedByIndex ? QStringLiteral("+") : QString(), kinds);
    QString filter = where;
    QString filterKeys;
    const bool predicateJoins = !tr.joins.isEmpty();
    if (!tr.joins.isEmpty()) {
        if (!where.isEmpty()) {
            filterKeys = QStringLiteral("SELECT t.pk, t.ent FROM %1 t %2 WHERE %3 AND (%4)")
                             .arg(CBSQLQuote(schema().tableOf(entity).name), tr.joins.join(u' '), predicateKindTest, where);
            filter = QStringLiteral("t.pk IN (SELECT t.pk FROM %1 t %2 WHERE %3 AND (%4))")
                         .arg(CBSQLQuote(schema().tableOf(entity).name), tr.joins.join(u' '), predicateKindTest, where);
        }
        tr.joins.clear();
        tr.aliasForPath.clear();
    }
    QString orderBy;
    if (!request.sortDescriptors().isEmpty() && g_translationEnabled && complete)
        orderBy = tr.orderBy(request.sortDescriptors());
    const bool sortedInSQL = request.sortDescriptors().isEmpty() || !orderBy.isEmpty();
    const bool faultsOnly = request.returnsObjectsAsFaults() && complete;

    const CBStoreSchema::Table& table = schema().tableOf(entity);
    const QString kindTest = predicateJoins ? QStringLiteral("t.ent IN (%1)").arg(kinds) : predicateKindTest;
    QString sql;
    // The page's start, last in the WHERE so that its mark follows every mark of the predicate; no
    // stored row follows a new object. Bound, so the statement is prepared once for every page.
    const QString pageTest = paged ? QStringLiteral(" AND t.pk > ?") : QString();
    QVariantList binds = tr.binds;
    if (paged)
        binds.append(afterKey < 0 ? std::numeric_limits<qint64>::max() : afterKey);
    if (countOnly && complete && unsavedInCandidates == 0) {
        sql = QStringLiteral("SELECT COUNT(*) FROM %1 t %2 WHERE %3").arg(CBSQLQuote(table.name), tr.joins.join(u' '), kindTest);
        if (!filter.isEmpty())
            sql += QStringLiteral(" AND (") + filter + u')';
        sql += pageTest;
        auto s = connection->prepareOnce(sql, error);
        if (!s)
            return results;
        for (qsizetype i = 0; i < binds.size(); ++i)
            s->bindVariant(int(i + 1), binds[i]);
        if (s->step() != CBSQLiteStatement::Row) {
            if (error)
                *error = connection->lastError();
            return results;
        }
        qint64 n = s->int64(0);
        if (request.fetchLimit() > 0)
            n = std::min<qint64>(n, request.fetchLimit());
        *count = n;
        return results;
    }

    // Rows that reach a changed stored row through a sort join: left out of the SQL order and
    // fetched apart, to be sorted in memory by their current values.
    QString uncertainRows;
    QString certainRows;
    splitUncertainRows(*this, tr.uncertainJoins, &uncertainRows, &certainRows);

    // Faults need only the key and kind, which the kind index holds: the rows stay unread. (The row
    // version is read with the row when the fault fires.)
    QStringList selectColumns = {QStringLiteral("t.pk"), QStringLiteral("t.ent")};
    // Faults read in part: only the named columns, by their place in a whole row. Rows tested or
    // sorted in memory are read whole, as the test reads them anyway.
    bool partial = !faultsOnly && !request.propertiesToFetch().isEmpty() && (!predicate || complete) && sortedInSQL;
    std::vector<int> partialColumns;
    quint16 partialList = 0;
    if (partial) {
        QStringList named;
        partialList = partialSelect(entity, request.propertiesToFetch(), &named, &partialColumns);
        partial = partialList != 0;
        selectColumns += named;
    }
    if (!faultsOnly) {
        selectColumns.insert(2, QStringLiteral("t.ver"));
        // Made once per table: quoting and joining a hundred names cost a tenth of a small fetch.
        if (!partial && !table.qualifiedColumns.isEmpty())
            selectColumns.append(table.qualifiedColumns);
    }
    // A page over several kinds goes by the key alone: the kind index gives each kind in key order
    // but not their union, which SQLite would read to the end and sort for every page.
    const bool pageByKey = paged && kinds.contains(u',') && !kindTest.startsWith(u'+');
    sql = QStringLiteral("SELECT %1 FROM %2 t %3 WHERE %4")
              .arg(selectColumns.join(u','), CBSQLQuote(table.name), tr.joins.join(u' '),
                   pageByKey ? u'+' + kindTest : kindTest);
    const QString selectFrom = sql;
    if (!filter.isEmpty())
        sql += QStringLiteral(" AND (") + filter + u')';
    if (!certainRows.isEmpty())
        sql += QStringLiteral(" AND ") + certainRows;
    sql += pageTest;
    sql += QStringLiteral(" ORDER BY ") + (orderBy.isEmpty() ? QString() : orderBy + u',') + QStringLiteral("t.pk");
    if (request.fetchLimit() > 0 && complete && sortedInSQL)
        sql += QStringLiteral(" LIMIT %1").arg(qint64(request.fetchLimit()) + storedUnsaved);

    // Properties an entity lists, alone, of all its stored rows in key order: read from its listed
    // index (CBStoreSchema::listedIndex), sorted by key as SQLite reads them, so that the objects
    // are made in key order as from the rows. The rows lie among every other entity's of the table
    // (an album's among its tracks'), a page of the file each; the index holds them side by side.
    // A store without the index reads the rows.
    const QStringList& listedProperties = entity->listedProperties();
    const bool listed = partial && !paged && where.isEmpty() && !predicateJoins && request.sortDescriptors().isEmpty()
                        && request.fetchLimit() <= 0 && uncertainRows.isEmpty() && certainRows.isEmpty()
                        && entities.size() == 1 && schema().listedReady.contains(entity)
                        && std::all_of(request.propertiesToFetch().begin(), request.propertiesToFetch().end(),
                                       [&](const QString& name) { return listedProperties.contains(name); });
    const QString listedSql = !listed ? QString()
                                      : QStringLiteral("SELECT %1 FROM %2 t INDEXED BY %3 WHERE t.ent = %4 ORDER BY t.pk")
                                            .arg(selectColumns.join(u','), CBSQLQuote(table.name),
                                                 CBSQLQuote(schema().listedIndex(entity)))
                                            .arg(schema().info(entity).kind);

    // Rows named in part that a join filters, in key order: the keys come from the kind index and
    // the joined rows alone, and only the rows not read before are read. (The quick search finds
    // thousands of albums whose titles the list read when it first showed them: reading their
    // rows again, one page of the file each, cost more than the search.)
    const bool keysFirst = partial && !paged && predicateJoins && !where.isEmpty() && request.sortDescriptors().isEmpty()
                           && request.fetchLimit() <= 0 && uncertainRows.isEmpty();
    std::vector<CBManagedObject*> newlyFetched;
    if (keysFirst) {
        if (!readKeysThenUnreadRows(entity, filterKeys, tr.binds, selectColumns, partialColumns, partialList, results,
                                    error))
            return {};
    } else {
        CBSQLiteStatement* s = listed ? connection->prepare(listedSql, nullptr) : nullptr;
        if (!s)
            s = connection->prepare(sql, error);
        if (!s)
            return results;
        StatementScope scope{s};
        for (qsizetype i = 0; i < binds.size(); ++i)
            s->bindVariant(int(i + 1), binds[i]);
        auto readRows = [&](CBSQLiteStatement* statement, QList<CBManagedObject*>& into) {
            CBSQLiteStatement::Step step;
            while ((step = statement->step()) == CBSQLiteStatement::Row) {
                const CBEntityDescription* e = schema().entityForKind(int(statement->int64(1)));
                if (!e)
                    continue;
                qint64 key = statement->int64(0);
                // The object registered for the row, or a new fault for it: one lookup.
                CBManagedObject* o = faultFor(e, key);
                if (o->m_flags & (CBManagedObject::Inserted | CBManagedObject::Updated | CBManagedObject::Deleted))
                    continue; // matched in memory below, or excluded
                if (partial) {
                    // A fault read in part before keeps what it holds; objects read whole stay so.
                    if ((o->m_flags & CBManagedObject::Fault) && !o->m_partial) {
                        fillFromStatement(o, *statement, &partialColumns);
                        o->m_partial = partialList;
                    }
                } else if (!faultsOnly && (o->m_flags & CBManagedObject::Fault)) {
                    o->m_flags &= ~CBManagedObject::Fault;
                    fillFromStatement(o, *statement);
                    if (!(o->m_flags & CBManagedObject::AwakeFetched))
                        newlyFetched.push_back(o);
                }
                into.append(o);
            }
            if (step == CBSQLiteStatement::Error) {
                if (error)
                    *error = connection->lastError();
                return false;
            }
            return true;
        };
        if (!readRows(s, results))
            return {};
        scope.statement->reset();
        scope.statement = nullptr;
        if (!uncertainRows.isEmpty()) {
            QString apart = selectFrom;
            if (!filter.isEmpty())
                apart += QStringLiteral(" AND (") + filter + u')';
            apart += QStringLiteral(" AND (") + uncertainRows + u')';
            auto statement = connection->prepareOnce(apart, error);
            if (!statement)
                return {};
            for (qsizetype i = 0; i < tr.binds.size(); ++i)
                statement->bindVariant(int(i + 1), tr.binds[i]);
            if (!readRows(statement.get(), changed))
                return {};
        }
    }
    for (CBManagedObject* o : newlyFetched) {
        o->m_flags |= CBManagedObject::AwakeFetched;
        o->awakeFromFetch();
    }
    if (predicate && !complete) {
        QList<CBManagedObject*> kept;
        for (CBManagedObject* o : std::as_const(results))
            if (predicate->evaluateWithObject(CBVariant(o)))
                kept.append(o);
        results = kept;
    }
    // Unsaved objects, by their current values.
    bool addedInMemory = false;
    for (CBManagedObject* o : std::as_const(changed)) {
        if (!predicate || predicate->evaluateWithObject(CBVariant(o))) {
            results.append(o);
            addedInMemory = true;
        }
    }
    if (addedInMemory || !sortedInSQL) {
        // Same base order as SQL: stored objects by key, then new ones in insertion order.
        std::stable_sort(results.begin(), results.end(), [](CBManagedObject* a, CBManagedObject* b) {
            bool aNew = a->m_key < 0, bNew = b->m_key < 0;
            if (aNew != bNew)
                return bNew;
            return aNew ? a->m_key > b->m_key : a->m_key < b->m_key;
        });
        if (!request.sortDescriptors().isEmpty()) {
            QVariantList list = CBVariantList(results);
            CBSortDescriptor::sortList(list, request.sortDescriptors());
            results.clear();
            for (const QVariant& v : std::as_const(list))
                results.append(static_cast<CBManagedObject*>(CBObjectFromVariant(v)));
        }
    }
    if (request.fetchLimit() > 0 && results.size() > request.fetchLimit())
        results.resize(request.fetchLimit());
    if (countOnly)
        *count = results.size();
    return results;
}

QList<CBManagedObject*> CBManagedObjectContext::executeFetchRequest(const CBFetchRequest& request, QString* error)
{
    if (request.resultType() == CBFetchRequest::ResultType::Count) {
        if (error)
            *error = QStringLiteral("Use countForFetchRequest for a count.");
        return {};
    }
    return d->fetch(request, false, nullptr, error);
}

qint64 CBManagedObjectContext::countForFetchRequest(const CBFetchRequest& request, QString* error)
{
    qint64 count = -1;
    QString message;
    d->fetch(request, true, &count, &message);
    if (count < 0 && error)
        *error = message;
    return count;
}

// ---- Aggregates ----

QList<CBAggregateRow> CBExecuteAggregateRequest(CBManagedObjectContext* context, const CBAggregateRequest& request,
                                                QString* error)
{
    return CBContextPrivate::of(context)->aggregate(request, error);
}

QList<CBAggregateRow> CBContextPrivate::aggregate(const CBAggregateRequest& request, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return QList<CBAggregateRow>();
    };
    const CBManagedObjectModel* model = q->managedObjectModel();
    const CBEntityDescription* entity = model ? model->entityNamed(request.entityName()) : nullptr;
    if (!entity)
        return fail(QStringLiteral("There is no entity named \"%1\".").arg(request.entityName()));
    if (!ensureConnection(error))
        return {};
    const CBStoreSchema& layout = schema();
    const bool withSub = request.includesSubentities();
    std::vector<char> changedTables(layout.tables.size(), 0);
    const auto mark = [&](CBManagedObject* o) { changedTables[size_t(layout.info(o->m_entity).table)] = 1; };
    inserted.forEach(mark);
    updated.forEach(mark);
    deleted.forEach(mark);
    const auto tableChanged = [&](const CBEntityDescription* e) { return changedTables[size_t(layout.info(e).table)] != 0; };
    if (tableChanged(entity))
        return fail(QStringLiteral("The context holds unsaved changes of %1 rows.").arg(entity->name()));

    // Columns of the entity's own row: stored values, not what an accessor makes of them.
    const auto ownColumn = [&](const QString& key, bool relationship) -> QString {
        const CBPropertyDescription* p = entity->propertyNamed(key);
        if (!p || !CBStoreSchema::hasColumn(p) || p->isRelationship() != relationship)
            return {};
        return QStringLiteral("t.")
               + CBSQLQuote(relationship ? CBStoreSchema::relationshipColumn(key) : CBStoreSchema::attributeColumn(key));
    };
    QString group;
    switch (request.grouping()) {
    case CBAggregateRequest::Grouping::None:
        break;
    case CBAggregateRequest::Grouping::Object:
        group = QStringLiteral("t.pk");
        break;
    case CBAggregateRequest::Grouping::Relationship:
        group = ownColumn(request.groupKey(), true);
        if (group.isEmpty())
            return fail(QStringLiteral("%1 has no to-one relationship %2 kept in its rows.").arg(entity->name(), request.groupKey()));
        break;
    }
    QStringList select;
    if (!group.isEmpty())
        select.append(group);
    for (const CBAggregate& aggregate : request.aggregates()) {
        using Function = CBAggregate::Function;
        QString argument = QStringLiteral("*");
        if (!aggregate.key.isEmpty() || aggregate.function != Function::Count) {
            const CBPropertyDescription* p = entity->propertyNamed(aggregate.key);
            const bool relationship = p && p->isRelationship();
            argument = ownColumn(aggregate.key, relationship);
            if (argument.isEmpty())
                return fail(QStringLiteral("%1 keeps no \"%2\" in its rows.").arg(entity->name(), aggregate.key));
            bool fits = aggregate.function != Function::Sum && aggregate.function != Function::IntegerSum;
            if (!relationship) {
                const CBAttributeType type = static_cast<const CBAttributeDescription*>(p)->attributeType();
                const bool bytes = type == CBAttributeType::BinaryData || type == CBAttributeType::Transformable;
                fits = aggregate.function == Function::Sum          ? isNumericAttribute(type)
                       : aggregate.function == Function::IntegerSum ? type == CBAttributeType::String
                       : aggregate.function == Function::Count      ? true
                                                                    : !bytes;
            }
            if (!fits)
                return fail(QStringLiteral("\"%1\" cannot be summed that way.").arg(aggregate.key));
        }
        switch (aggregate.function) {
        case Function::Count:
            select.append(QStringLiteral("COUNT(%1)").arg(argument));
            break;
        case Function::Sum:
            select.append(QStringLiteral("SUM(%1)").arg(argument));
            break;
        case Function::Min:
            select.append(QStringLiteral("MIN(%1)").arg(argument));
            break;
        case Function::Max:
            select.append(QStringLiteral("MAX(%1)").arg(argument));
            break;
        case Function::IntegerSum:
            select.append(QStringLiteral("SUM(cb_int(%1))").arg(argument));
            break;
        }
    }

    Translator tr{.schema = layout, .entity = entity, .includesSubentities = withSub};
    tr.tableHasChanges = tableChanged;
    tr.tableHasStoredChanges = tableChanged;
    QString where;
    if (const CBPredicate* predicate = request.predicate().get()) {
        bool complete = true;
        where = g_translationEnabled ? tr.translate(*predicate, &complete) : QString();
        if (where.isEmpty() || !complete)
            return fail(QStringLiteral("The predicate cannot be answered from the rows alone."));
    }
    // Grouped by a relationship, the rows come from its key column's index, in group order and
    // only those that name an object (a disc's tracks, not every track): the kind is tested on
    // each row (the unary plus keeps SQLite off the kind index).
    const bool byRelationship = request.grouping() == CBAggregateRequest::Grouping::Relationship;
    QString sql = QStringLiteral("SELECT %1 FROM %2 t %3 WHERE %4t.ent IN (%5)")
                      .arg(select.join(u','), CBSQLQuote(layout.tableOf(entity).name), tr.joins.join(u' '),
                           byRelationship ? QStringLiteral("+") : QString(), layout.kindList(entity, withSub));
    if (byRelationship)
        sql += QStringLiteral(" AND %1 IS NOT NULL").arg(group);
    if (!where.isEmpty())
        sql += QStringLiteral(" AND (") + where + u')';
    if (!group.isEmpty())
        sql += QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(group);

    auto statement = connection->prepareOnce(sql, error);
    if (!statement)
        return {};
    for (qsizetype i = 0; i < tr.binds.size(); ++i)
        statement->bindVariant(int(i + 1), tr.binds[i]);
    QList<CBAggregateRow> rows;
    const int first = group.isEmpty() ? 0 : 1;
    CBSQLiteStatement::Step step;
    while ((step = statement->step()) == CBSQLiteStatement::Row) {
        CBAggregateRow row;
        row.key = first ? statement->int64(0) : 0;
        row.values.reserve(statement->columnCount() - first);
        for (int column = first; column < statement->columnCount(); ++column)
            row.values.append(statement->variant(column));
        rows.append(std::move(row));
    }
    if (step == CBSQLiteStatement::Error)
        return fail(connection->lastError());
    return rows;
}

// ---- Greatest value ----

namespace {
// How many of the related rows the walk down an attribute's index asks about.
constexpr int kGreatestWalk = 256;
} // namespace

QVariant CBGreatestValueForKeyPath(CBManagedObjectContext* context, const QString& entityName, const QString& keyPath,
                                   QString* error)
{
    return CBContextPrivate::of(context)->greatest(entityName, keyPath, error);
}

QVariant CBContextPrivate::greatest(const QString& entityName, const QString& keyPath, QString* error)
{
    const DateBatch dateBatch(this);
    const CBManagedObjectModel* model = q->managedObjectModel();
    const CBEntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    if (!entity) {
        if (error)
            *error = QStringLiteral("There is no entity named \"%1\".").arg(entityName);
        return {};
    }
    if (!ensureConnection(error))
        return {};
    const CBSortDescriptor descending(keyPath, false);
    auto byFetch = [&] {
        CBFetchRequest request(entityName);
        request.setSortDescriptors({descending});
        request.setFetchLimit(1);
        const QList<CBManagedObject*> top = fetch(request, false, nullptr, error);
        return top.isEmpty() ? QVariant() : top.first()->valueForKeyPath(keyPath);
    };
    if (!g_translationEnabled)
        return byFetch();
    // The column as the sort would name it: a join into a table with changed stored rows is made,
    // and the rows that reach a changed row are read apart and taken by their current values.
    Translator tr{.schema = schema(), .entity = entity, .includesSubentities = true};
    ChangedTables tableChanges{*this};
    tr.tableHasChanges = [&](const CBEntityDescription* e) { return tableChanges(e) != 0; };
    tr.tableHasStoredChanges = [&](const CBEntityDescription* e) { return tableChanges(e) == 2; };
    tr.sorting = true;
    const CBAttributeDescription* attribute = nullptr;
    const QString column = tr.column(keyPath, &attribute);
    tr.sorting = false;
    if (column.isEmpty() || !attribute)
        return byFetch();
    switch (attribute->attributeType()) {
    case CBAttributeType::Integer16:
    case CBAttributeType::Integer32:
    case CBAttributeType::Integer64:
        break;
    default:
        return byFetch(); // SQL's order of texts and reals is not always the one in memory
    }

    // Unsaved objects answer by their current values; their stored rows are passed over.
    QList<CBManagedObject*> inMemory;
    QStringList passedOver;
    auto collect = [&](CBManagedObject* o, bool keep) {
        if (keep)
            inMemory.append(o);
        if (o->m_key > 0)
            passedOver.append(QString::number(o->m_key));
    };
    for (const CBEntityDescription* e : entity->selfAndDescendants()) {
        inserted.forEachOfEntity(e, [&](CBManagedObject* o) { collect(o, true); });
        updated.forEachOfEntity(e, [&](CBManagedObject* o) { collect(o, true); });
        deleted.forEachOfEntity(e, [&](CBManagedObject* o) { collect(o, false); });
    }
    QString reach, avoid;
    splitUncertainRows(*this, tr.uncertainJoins, &reach, &avoid);

    const CBStoreSchema::Table& table = schema().tableOf(entity);
    const QString from = QStringLiteral("FROM %1 t %2 WHERE t.ent IN (%3)")
                             .arg(CBSQLQuote(table.name), tr.joins.join(u' '), schema().kindList(entity, true));
    QString sql = QStringLiteral("SELECT MAX(%1) ").arg(column) + from;
    if (!passedOver.isEmpty())
        sql += QStringLiteral(" AND t.pk NOT IN (%1)").arg(passedOver.join(u','));
    if (!avoid.isEmpty())
        sql += QStringLiteral(" AND ") + avoid;
    // The stored rows' greatest value: first down the attribute's own index, at most
    // kGreatestWalk of the related rows, each asked whether a row of the entity names it (by
    // the key column's index). The greatest related value a row of the entity names there is
    // the answer: any greater one would be among those walked. The entity whose numbers are the
    // highest of all (the roles, the tracks) is found at once this way; for the others the walk
    // meets other entities' companions first and SQLite takes the maximum over the entity's rows.
    const auto stepOne = [&](const QString& statement, bool* none) -> std::optional<QVariant> {
        auto s = connection->prepareOnce(statement, error);
        if (!s)
            return std::nullopt;
        if (s->step() != CBSQLiteStatement::Row) {
            if (error)
                *error = connection->lastError();
            return std::nullopt;
        }
        *none = s->isNull(0);
        return *none ? QVariant() : decodeAttribute(attribute, *s, 0);
    };
    QVariant best;
    bool found = false;
    const QStringList steps = keyPath.split(u'.');
    const CBRelationshipDescription* toOne = steps.size() == 2 ? entity->relationshipNamed(steps[0]) : nullptr;
    if (toOne && toOne->isToMany())
        toOne = nullptr;
    // The stored rows of the destination that are changed: the rows naming them are read apart.
    QStringList changedRelated;
    if (toOne)
        for (const CBEntityDescription* e : schema().tableOf(toOne->destinationEntity()).root->selfAndDescendants()) {
            const auto collectKey = [&](CBManagedObject* o) {
                if (o->m_key > 0)
                    changedRelated.append(QString::number(o->m_key));
            };
            updated.forEachOfEntity(e, collectKey);
            deleted.forEachOfEntity(e, collectKey);
        }
    // A relationship that keeps its greatest value: per kind, the top of the kept values' index,
    // past the rows passed over.
    if (toOne && toOne->greatestKept() == steps[1] && schema().greatestReady.contains(toOne)) {
        QString past;
        if (!passedOver.isEmpty())
            past += QStringLiteral(" AND g.pk NOT IN (%1)").arg(passedOver.join(u','));
        if (!changedRelated.isEmpty())
            past += QStringLiteral(" AND g.pk NOT IN (SELECT pk FROM %1 WHERE %2 IN (%3))")
                        .arg(CBSQLQuote(table.name), CBSQLQuote(CBStoreSchema::relationshipColumn(toOne->name())),
                             changedRelated.join(u','));
        const QString kept = CBSQLQuote(schema().greatestTable(toOne));
        QStringList perKind;
        for (int kind : schema().info(entity).kindsWithSubentities)
            perKind.append(QStringLiteral("SELECT (SELECT g.v FROM %1 g WHERE g.ent = %2 AND g.v IS NOT NULL%3 "
                                          "ORDER BY g.v DESC LIMIT 1) AS v")
                               .arg(kept)
                               .arg(kind)
                               .arg(past));
        bool none = true;
        const std::optional<QVariant> top =
            stepOne(QStringLiteral("SELECT MAX(v) FROM (%1)").arg(perKind.join(QStringLiteral(" UNION ALL "))), &none);
        if (!top)
            return {};
        best = *top;
        found = true;
    }
    if (!found && toOne && CBStoreSchema::hasColumn(toOne) && schema().indexReady.contains(toOne)
        && attribute->entity() && schema().indexReady.contains(attribute)) {
        const CBStoreSchema::Table& related = schema().tableOf(toOne->destinationEntity());
        const QString value = CBSQLQuote(CBStoreSchema::attributeColumn(attribute->name()));
        QString walk = QStringLiteral("SELECT MAX(w.v) FROM (SELECT r.pk AS k, r.%1 AS v FROM %2 r WHERE r.%1 IS NOT NULL")
                           .arg(value, CBSQLQuote(related.name));
        if (!changedRelated.isEmpty())
            walk += QStringLiteral(" AND r.pk NOT IN (%1)").arg(changedRelated.join(u','));
        walk += QStringLiteral(" ORDER BY r.%1 DESC LIMIT %2) w WHERE EXISTS (SELECT 1 FROM %3 t WHERE t.%4 = w.k AND +t.ent IN (%5)")
                    .arg(value)
                    .arg(kGreatestWalk)
                    .arg(CBSQLQuote(table.name), CBSQLQuote(CBStoreSchema::relationshipColumn(toOne->name())),
                         schema().kindList(entity, true));
        if (!passedOver.isEmpty())
            walk += QStringLiteral(" AND t.pk NOT IN (%1)").arg(passedOver.join(u','));
        walk += u')';
        bool none = true;
        const std::optional<QVariant> walked = stepOne(walk, &none);
        if (!walked)
            return {};
        if (!none) {
            best = *walked;
            found = true;
        }
    }
    if (!found) {
        bool none = true;
        const std::optional<QVariant> scanned = stepOne(sql, &none);
        if (!scanned)
            return {};
        best = *scanned;
    }
    if (!reach.isEmpty()) {
        auto s = connection->prepareOnce(QStringLiteral("SELECT t.pk, t.ent ") + from + QStringLiteral(" AND (") + reach + u')',
                                         error);
        if (!s)
            return {};
        CBSQLiteStatement::Step step;
        while ((step = s->step()) == CBSQLiteStatement::Row) {
            const CBEntityDescription* e = schema().entityForKind(int(s->int64(1)));
            if (!e)
                continue;
            CBManagedObject* o = faultFor(e, s->int64(0));
            if (!(o->m_flags & (CBManagedObject::Inserted | CBManagedObject::Updated | CBManagedObject::Deleted)))
                inMemory.append(o);
        }
        if (step == CBSQLiteStatement::Error) {
            if (error)
                *error = connection->lastError();
            return {};
        }
    }
    // Compared as the sort compares them: nil below every value.
    const CBSortDescriptor ascending(QStringLiteral("self"), true);
    for (CBManagedObject* o : std::as_const(inMemory)) {
        const QVariant value = o->valueForKeyPath(keyPath);
        if (ascending.compareObjects(value, best) > 0)
            best = value;
    }
    return best;
}

// ---- Reading rows without objects ----

int CBStoredRow::columnCount() const
{
    return m_statement.columnCount();
}

bool CBStoredRow::isNull(int column) const
{
    return m_statement.isNull(column);
}

qint64 CBStoredRow::integer(int column) const
{
    return m_statement.int64(column);
}

double CBStoredRow::real(int column) const
{
    return m_statement.real(column);
}

QString CBStoredRow::text(int column) const
{
    return m_statement.text(column);
}

QVariant CBStoredRow::value(int column) const
{
    return m_statement.variant(column);
}

bool CBManagedObjectContext::readRows(const QString& sql, const QVariantList& bindings,
                                      const std::function<bool(const CBStoredRow&)>& row, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!d->ensureConnection(error))
        return false;
    const CBStoreSchema& schema = d->schema();
    const CBManagedObjectModel* model = managedObjectModel();

    // The model's names in braces become the store's; text inside quotes is left as it is.
    auto storeName = [&](const QString& name, QString& into) -> QString {
        const bool kinds = name.endsWith(u'*');
        const QString path = kinds ? name.chopped(1) : name;
        const qsizetype dot = path.indexOf(u'.');
        const CBEntityDescription* entity = model ? model->entityNamed(path.left(dot)) : nullptr;
        if (!entity)
            return QStringLiteral("no entity %1").arg(path.left(dot));
        if (kinds && dot < 0) {
            into += schema.kindList(entity, true);
            return {};
        }
        if (dot < 0) {
            into += CBSQLQuote(schema.tableOf(entity).name);
            return {};
        }
        const QString key = path.mid(dot + 1);
        const CBPropertyDescription* property = entity->propertyNamed(key);
        if (!property)
            return QStringLiteral("%1 has no %2").arg(entity->name(), key);
        if (kinds)
            property = nullptr;
        if (property && CBStoreSchema::hasColumn(property)) {
            into += CBSQLQuote(property->isRelationship() ? CBStoreSchema::relationshipColumn(key)
                                                          : CBStoreSchema::attributeColumn(key));
            return {};
        }
        const auto* many = entity->relationshipNamed(key);
        if (many && !kinds && schema.joins.contains(many)) {
            const CBStoreSchema::Join join = schema.joins.value(many);
            into += QStringLiteral("(SELECT %1 AS owner, %2 AS member, ord FROM %3)")
                        .arg(join.ownerSide ? u"src" : u"dst", join.ownerSide ? u"dst" : u"src", CBSQLQuote(join.table));
            return {};
        }
        return QStringLiteral("%1 has no column of its own").arg(name);
    };
    QString statementText;
    statementText.reserve(sql.size() * 2);
    bool quoted = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u'{') {
            statementText += c;
            continue;
        }
        const qsizetype end = sql.indexOf(u'}', i);
        if (end < 0)
            return fail(QStringLiteral("The rows could not be read: a brace is not closed."));
        if (const QString problem = storeName(sql.mid(i + 1, end - i - 1), statementText); !problem.isEmpty())
            return fail(QStringLiteral("The rows could not be read: %1.").arg(problem));
        i = end;
    }

    CBSQLiteConnection& db = *d->connection;
    d->applyBusyTimeout();
    QString message;
    const std::unique_ptr<CBSQLiteStatement> statement = db.prepareOnce(statementText, &message);
    if (!statement)
        return fail(QStringLiteral("The rows could not be read: %1").arg(message));
    if (!statement->isReadOnly())
        return fail(QStringLiteral("The rows could not be read: the statement would write."));
    for (qsizetype i = 0; i < bindings.size(); ++i)
        statement->bindVariant(int(i + 1), bindings.at(i));
    const CBStoredRow current(*statement);
    CBSQLiteStatement::Step step;
    while ((step = statement->step()) == CBSQLiteStatement::Row)
        if (!row(current))
            return true;
    if (step != CBSQLiteStatement::Done)
        return fail(QStringLiteral("The rows could not be read: %1").arg(db.lastError()));
    return true;
}
