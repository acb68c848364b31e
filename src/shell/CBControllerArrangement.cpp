/*
 * Builds the filter and the order that list controllers run on from a predicate and from sort
 * descriptors. The closures do the testing and comparing, while the key paths collected beside
 * them tell which properties can change the result. Both sides reduce their paths with the same
 * helper, so operators and "self" leave nothing to observe.
 */
#include "shell/CBControllerArrangement.h"

#include "platform/CBObject.h"

namespace {

// What an observer can follow of a key path: the steps before a collection operator.
QString observablePart(const QString& keyPath)
{
    QStringList steps;
    for (const QString& step : keyPath.split(u'.')) {
        if (step.startsWith(u'@'))
            break;
        steps.append(step);
    }
    const QString path = steps.join(u'.');
    return path == u"self" ? QString() : path;
}

void collectKeyPaths(const CBPredicate& predicate, QStringList& out)
{
    if (predicate.kind() == CBPredicate::Kind::Comparison) {
        for (const CBPredicate::Expression* e : {&predicate.leftExpression(), &predicate.rightExpression()})
            if (e->type == CBPredicate::Expression::Type::KeyPath) {
                const QString path = observablePart(e->keyPath);
                if (!path.isEmpty() && !out.contains(path))
                    out.append(path);
            }
        return;
    }
    // Compound predicates are walked depth first into the same list, so a path used in two
    // branches appears once, at its first place.
    for (const CBPredicatePtr& sub : predicate.subpredicates())
        if (sub)
            collectKeyPaths(*sub, out);
}

} // namespace

QStringList CBKeyPathsOfPredicate(const CBPredicate& predicate)
{
    QStringList paths;
    collectKeyPaths(predicate, paths);
    return paths;
}

CBObjectFilter CBFilterForPredicate(const CBPredicatePtr& predicate)
{
    CBObjectFilter filter;
    if (!predicate)
        return filter;
    // The closure holds its own share of the predicate, so the filter may outlive the caller's
    // pointer.
    filter.accepts = [predicate](CBObject* object) { return predicate->evaluateWithObject(CBVariant(object)); };
    filter.keyPaths = CBKeyPathsOfPredicate(*predicate);
    return filter;
}

CBObjectOrder CBOrderForSortDescriptors(const QList<CBSortDescriptor>& descriptors)
{
    CBObjectOrder order;
    if (descriptors.isEmpty())
        return order;
    order.compare = [descriptors](CBObject* a, CBObject* b) {
        const QVariant left = CBVariant(a), right = CBVariant(b);
        // The first descriptor that tells the two apart decides.
        for (const CBSortDescriptor& descriptor : descriptors)
            if (int c = descriptor.compareObjects(left, right))
                return c;
        return 0;
    };
    order.sortList = [descriptors](QList<CBObject*>& objects) {
        QVariantList list = CBVariantList(objects);
        CBSortDescriptor::sortList(list, descriptors);
        for (qsizetype i = 0; i < list.size(); ++i)
            objects[i] = CBObjectFromVariant(list[i]);
    };
    for (const CBSortDescriptor& descriptor : descriptors) {
        QString key = descriptor.key();
        // A list column's key names the column; the value it sorts by is the key without it.
        if (key.endsWith(u"_columnKey"))
            key.chop(int(qstrlen("_columnKey")));
        key = observablePart(key);
        if (!key.isEmpty() && !order.keyPaths.contains(key))
            order.keyPaths.append(key);
    }
    return order;
}
