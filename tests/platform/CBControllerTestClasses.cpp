/*
 * Registers the keys by which the test objects are read and written, and builds orders, filters
 * and title lists that reach objects through those keys alone. An order or filter pairs its
 * function with the key path it depends on.
 */
#include "CBControllerTestClasses.h"

CB_REGISTER_CLASS(CtlTestRecord, CBObject)
{
    cls.addKey(QStringLiteral("title"), &CtlTestRecord::title, &CtlTestRecord::setTitle);
    // Both spellings lead to the same title.
    cls.addKey(QStringLiteral("Title"), &CtlTestRecord::title, &CtlTestRecord::setTitle);
    cls.addKey(QStringLiteral("year"), &CtlTestRecord::year, &CtlTestRecord::setYear);
    cls.addKey(QStringLiteral("rating"), &CtlTestRecord::rating, &CtlTestRecord::setRating);
    cls.addKey(QStringLiteral("children"), &CtlTestRecord::children, &CtlTestRecord::setChildren);
    // Read-only, since it follows from the children.
    cls.addKey(QStringLiteral("isLeafNode"), &CtlTestRecord::isLeafNode);
}

CB_REGISTER_CLASS(CtlTestFolder, CBObject)
{
    cls.addKey(QStringLiteral("identifier"), &CtlTestFolder::identifier);
    cls.addKey(QStringLiteral("Title"), &CtlTestFolder::title);
    cls.addKey(QStringLiteral("title"), &CtlTestFolder::title);
    cls.addKey(QStringLiteral("children"), &CtlTestFolder::children, &CtlTestFolder::setChildren);
}

CB_REGISTER_CLASS(CtlTestShelf, CBObject)
{
    cls.addKey(QStringLiteral("records"), &CtlTestShelf::records, &CtlTestShelf::setRecords);
}

CBObjectOrder ctlOrderByKey(const QString& key, bool ascending)
{
    CBObjectOrder order;
    // Captured by value, because the function outlives this call.
    order.compare = [key, ascending](CBObject* a, CBObject* b) {
        int c = CBCompareValues(a->valueForKey(key), b->valueForKey(key));
        // Negating keeps equal values equal and puts nil last.
        return ascending ? c : -c;
    };
    order.keyPaths = {key};
    return order;
}

CBObjectFilter ctlFilter(const QString& key, std::function<bool(const QVariant&)> test)
{
    CBObjectFilter filter;
    filter.accepts = [key, test](CBObject* o) { return test(o->valueForKey(key)); };
    filter.keyPaths = {key};
    return filter;
}

QStringList ctlTitles(const QList<CBObject*>& objects)
{
    QStringList titles;
    // A null entry gets a visible mark instead of being dereferenced.
    for (CBObject* o : objects)
        titles.append(o ? o->valueForKey(QStringLiteral("title")).toString() : QStringLiteral("<null>"));
    return titles;
}
