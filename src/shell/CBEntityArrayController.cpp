/*
 * Keeps an array of one entity's objects in step with a managed object context, in two modes.
 * Before preparation, the count comes from a count query and single objects from a growing prefix
 * held in `first`; once prepared, fetch() hands the whole content and its arrangement to the base
 * class. Both modes build their store queries in Private::request, so they agree on predicates and
 * order. Setters drop the prefix and, when content is prepared, lead to a new fetch. Context
 * notifications arrive in contextDidChange, which drops the prefix or sorts the changed objects
 * into removed, added and changed for the base class.
 */
#include "shell/CBEntityArrayController.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "shell/CBControllerArrangement.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QSet>
#include <algorithm>
#include <limits>

struct CBEntityArrayController::Private
{
    // Not owned; the observer registered in setManagedObjectContext is tied to this same context.
    CBManagedObjectContext* context = nullptr;
    QString entityName;
    CBPredicatePtr fetchPredicate;
    CBPredicatePtr filterPredicate;
    QList<CBSortDescriptor> sortDescriptors;
    // Before preparation: the first arranged objects, and whether they are all of them.
    QList<CBObject*> first;
    // Also tells an empty answer from no answer: with `first` empty and this true, the store was
    // asked and had nothing.
    bool firstComplete = false;
    int batchSize = 100;

    // True for a fetched but empty prefix too, so an insert into an empty collection still gets
    // announced.
    bool holdsFirst() const { return firstComplete || !first.isEmpty(); }

    const CBEntityDescription* entity() const
    {
        const CBManagedObjectModel* model = context ? context->managedObjectModel() : nullptr;
        return model ? model->entityNamed(entityName) : nullptr;
    }

    // An object of the entity that the fetch predicate takes.
    bool belongs(CBManagedObject* object, const CBEntityDescription* entity) const
    {
        // Tests the fetch predicate only. An object that the filter predicate hides is still
        // content, just not arranged, so contextDidChange must not remove it for that.
        return object && object->entity() && object->entity()->isKindOfEntity(entity) && !object->isDeleted()
               && (!fetchPredicate || fetchPredicate->evaluateWithObject(CBVariant(object)));
    }

    // The content, or (`arranged`) the arranged objects.
    CBFetchRequest request(bool arranged) const
    {
        // With `arranged` false the filter and the sort descriptors are left out, giving every
        // object of the content. With it true both predicates must hold, or the filter alone when
        // there is no fetch predicate.
        CBFetchRequest request(entityName);
        request.setReturnsObjectsAsFaults(true);
        if (arranged && filterPredicate)
            request.setPredicate(fetchPredicate ? CBPredicate::andPredicate({fetchPredicate, filterPredicate})
                                                : filterPredicate);
        else
            request.setPredicate(fetchPredicate);
        if (arranged)
            request.setSortDescriptors(sortDescriptors);
        return request;
    }

    QList<CBObject*> fetch(const CBFetchRequest& request) const
    {
        QString error;
        const QList<CBManagedObject*> found = context->executeFetchRequest(request, &error);
        if (!error.isEmpty())
            CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
        // A list of CBManagedObject pointers does not convert to a list of CBObject pointers, so
        // it is copied element by element.
        return QList<CBObject*>(found.cbegin(), found.cend());
    }
};

CB_REGISTER_CLASS(CBEntityArrayController, CBArrayController)
{
    cls.addOperation(QStringLiteral("fetch:"), [](CBObject* o, const QVariantList&) {
        static_cast<CBEntityArrayController*>(o)->fetch();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("prepareContent"), [](CBObject* o, const QVariantList&) {
        static_cast<CBEntityArrayController*>(o)->prepareContent();
        return QVariant();
    });
}

CBEntityArrayController::CBEntityArrayController() : d(std::make_unique<Private>())
{
    // Both lazy paths, arrangedObjectsCount and objectAtArrangedObjectIndex, work only while this
    // is on; switched off, they go to the base class.
    setAutomaticallyPreparesContent(true);
}

CBEntityArrayController::~CBEntityArrayController()
{
    // The registered callback captures `this`, so it must not outlive the controller.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
}

CBManagedObjectContext* CBEntityArrayController::managedObjectContext() const
{
    return d->context;
}

void CBEntityArrayController::setManagedObjectContext(CBManagedObjectContext* context)
{
    if (context == d->context)
        return;
    // The prefix points to objects of the old context, so it goes before the switch.
    dropFirstObjects();
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    d->context = context;
    if (context)
        CBNotificationCenter::defaultCenter().addObserverFor(this, CBManagedObjectContextObjectsDidChangeNotification,
                                                             context,
                                                             [this](const CBNotification& n) { contextDidChange(n); });
    // Unprepared content stays unfetched; the next count or index asks the new context.
    if (isContentPrepared())
        fetch();
}

QString CBEntityArrayController::entityName() const
{
    return d->entityName;
}

void CBEntityArrayController::setEntityName(const QString& entityName)
{
    dropFirstObjects();
    d->entityName = entityName;
    if (isContentPrepared())
        fetch();
}

CBPredicatePtr CBEntityArrayController::fetchPredicate() const
{
    return d->fetchPredicate;
}

void CBEntityArrayController::setFetchPredicate(CBPredicatePtr predicate)
{
    dropFirstObjects();
    d->fetchPredicate = std::move(predicate);
    if (isContentPrepared())
        fetch();
}

CBPredicatePtr CBEntityArrayController::filterPredicate() const
{
    return d->filterPredicate;
}

void CBEntityArrayController::setFilterPredicate(CBPredicatePtr predicate)
{
    dropFirstObjects();
    // Stored before setFilter, because a fetch started by arrangementDidChange builds its request
    // from this predicate and not from the in-memory filter.
    d->filterPredicate = predicate;
    setFilter(CBFilterForPredicate(predicate));
}

QList<CBSortDescriptor> CBEntityArrayController::sortDescriptors() const
{
    return d->sortDescriptors;
}

void CBEntityArrayController::setSortDescriptors(const QList<CBSortDescriptor>& descriptors)
{
    dropFirstObjects();
    d->sortDescriptors = descriptors;
    setOrder(CBOrderForSortDescriptors(descriptors));
}

void CBEntityArrayController::fetch()
{
    // The whole content replaces the first objects (and announces itself).
    d->first.clear();
    d->firstComplete = false;
    // Without a context or a known entity there is nothing to ask, so the content becomes empty
    // instead of keeping objects of the former setup.
    if (!d->context || !d->entity()) {
        setArrangedContent({}, {});
        return;
    }
    // The content in the store's own order (equal objects keep it when arranged); the arrangement
    // straight from the store, which filters and sorts as the in-memory functions would, without
    // reading the rows.
    const QList<CBObject*> content = d->fetch(d->request(false));
    // With neither filter nor sorting both requests would be the same, so the one result serves as
    // content and arrangement.
    const bool arrangedByStore = d->filterPredicate || !d->sortDescriptors.isEmpty();
    setArrangedContent(content, arrangedByStore ? d->fetch(d->request(true)) : content);
}

void CBEntityArrayController::forgetContent()
{
    dropFirstObjects();
    discardContent();
}

void CBEntityArrayController::dropFirstObjects()
{
    // Read before clearing, so that a controller holding no prefix announces nothing.
    const bool held = d->holdsFirst();
    d->first.clear();
    d->firstComplete = false;
    if (held) {
        willChangeValueForKey(QStringLiteral("arrangedObjects"));
        didChangeValueForKey(QStringLiteral("arrangedObjects"));
    }
}

void CBEntityArrayController::arrangementDidChange()
{
    fetch();
}

bool CBEntityArrayController::observesKeyPath(const QString& keyPath) const
{
    // False only for a plain key that is a property of the entity. A path with a dot leads into
    // another object, whose change need not show up as an update of this one, so it is still
    // observed, as are keys the entity does not know.
    const CBEntityDescription* entity = d->entity();
    return keyPath.contains(u'.') || !entity || !entity->propertyNamed(keyPath);
}

qsizetype CBEntityArrayController::arrangedObjectsCount()
{
    if (isContentPrepared() || !automaticallyPreparesContent())
        return CBArrayController::arrangedObjectsCount();
    // A complete prefix already holds every arranged object, so its size saves the query.
    if (d->firstComplete)
        return d->first.size();
    if (!d->context || !d->entity())
        return 0;
    QString error;
    const qint64 count = d->context->countForFetchRequest(d->request(true), &error);
    // A negative count means the query failed; it is logged and shown as no rows.
    if (count < 0) {
        CBSystemLog(QStringLiteral("Count error: %1").arg(error));
        return 0;
    }
    return qsizetype(count);
}

CBObject* CBEntityArrayController::objectAtArrangedObjectIndex(qsizetype index)
{
    if (isContentPrepared() || !automaticallyPreparesContent())
        return CBArrayController::objectAtArrangedObjectIndex(index);
    if (index < 0)
        return nullptr;
    // Fetches only when the index lies past the prefix and the store may have more; a complete
    // prefix answers null for it at the end.
    if (index >= d->first.size() && !d->firstComplete && d->context && d->entity()) {
        // The arranged objects are a prefix of what the store answers without a limit, so a
        // longer fetch keeps the objects already answered in their places.
        const qsizetype batch = d->batchSize;
        // The limit covers the index, at least doubles the prefix and is rounded up to whole
        // batches. With a batch of 100, index 0 gives 100; index 100 then gives max(101, 200, 100)
        // = 200; a jump to index 450 gives 451, rounded up to 500. The cap is there because
        // setFetchLimit takes an int.
        qsizetype limit = std::max({index + 1, 2 * d->first.size(), batch});
        limit = std::min<qsizetype>((limit + batch - 1) / batch * batch, std::numeric_limits<int>::max());
        CBFetchRequest request = d->request(true);
        request.setReturnsObjectsAsFaults(false); // the rows come with the batch
        request.setFetchLimit(int(limit));
        d->first = d->fetch(request);
        // Fewer objects than the limit means the store ran out. With exactly 200 objects a limit
        // of 200 leaves this false, and asking for index 200 fetches with 400 and settles it.
        d->firstComplete = d->first.size() < limit;
    }
    return index < d->first.size() ? d->first[index] : nullptr;
}

int CBEntityArrayController::fetchBatchSize() const
{
    return d->batchSize;
}

void CBEntityArrayController::setFetchBatchSize(int size)
{
    // At least 1, since objectAtArrangedObjectIndex divides by the batch size.
    d->batchSize = std::max(1, size);
}

void CBEntityArrayController::prepareContent()
{
    fetch();
}

CBObject* CBEntityArrayController::newObject()
{
    // Returns null, after a log line, when the context or the entity name is not set or the insert
    // yields nothing.
    CBManagedObject* object = d->context && !d->entityName.isEmpty() ? d->context->insertNewObject(d->entityName) : nullptr;
    if (!object)
        CBSystemLog(QStringLiteral("CBEntityArrayController: cannot insert an object of the entity \"%1\"").arg(d->entityName));
    return object;
}

void CBEntityArrayController::didRemoveObjects(const QList<CBObject*>& objects)
{
    if (!d->context)
        return;
    // Objects that are not managed, or that belong to another context, leave the array but are not
    // deleted.
    for (CBObject* object : objects)
        if (auto* managed = dynamic_cast<CBManagedObject*>(object); managed && managed->managedObjectContext() == d->context)
            d->context->deleteObject(managed);
}

void CBEntityArrayController::contextDidChange(const CBNotification& notification)
{
    // With neither content nor a prefix there is nothing to correct; the next use reads the
    // current state anyway.
    const bool prepared = isContentPrepared();
    if (!prepared && !d->holdsFirst())
        return;
    const CBEntityDescription* entity = d->entity();
    if (!entity)
        return;
    // Picks the objects of this entity out of one list of the notification; a key that is absent
    // gives an empty list.
    auto managedList = [&](const QString& key) {
        QList<CBManagedObject*> objects;
        for (const QVariant& v : notification.userInfo.value(key).toList())
            if (auto* o = CBCast<CBManagedObject>(v); o && o->entity() && o->entity()->isKindOfEntity(entity))
                objects.append(o);
        return objects;
    };
    const QList<CBManagedObject*> inserted = managedList(CBInsertedObjectsKey);
    const QList<CBManagedObject*> updated = managedList(CBUpdatedObjectsKey);
    const QList<CBManagedObject*> deleted = managedList(CBDeletedObjectsKey);
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    // The prefix is dropped, not patched. It survives only when there are just updates and neither
    // predicate nor sorting is set, as then no changed value can affect membership or order.
    if (!prepared) {
        // Objects came or went, or a changed value may move one or take it out.
        if (!inserted.isEmpty() || !deleted.isEmpty() || d->fetchPredicate || d->filterPredicate
            || !d->sortDescriptors.isEmpty())
            dropFirstObjects();
        return;
    }

    // A few objects are looked for in the content one by one; many through a set of it.
    const QList<CBObject*>& current = content();
    QSet<CBObject*> contentSet;
    // One set replaces a linear search per object. If the content is empty the set is empty too,
    // and inContent falls back to searching an empty list.
    if (inserted.size() + updated.size() > 32)
        contentSet = QSet<CBObject*>(current.cbegin(), current.cend());
    auto inContent = [&](CBObject* object) {
        return contentSet.isEmpty() ? current.contains(object) : contentSet.contains(object);
    };
    QList<CBObject*> gone(deleted.cbegin(), deleted.cend());
    QList<CBObject*> come;
    QList<CBObject*> moved;
    for (CBManagedObject* object : inserted)
        if (!inContent(object) && d->belongs(object, entity))
            come.append(object);
    // An update can change membership: an object in the content that no longer meets the fetch
    // predicate goes, one outside that now meets it comes, and one that stays may need a new
    // place.
    for (CBManagedObject* object : updated) {
        const bool belongs = d->belongs(object, entity);
        if (inContent(object))
            (belongs ? moved : gone).append(object);
        else if (belongs)
            come.append(object);
    }
    contentObjectsRemoved(gone);
    contentObjectsAdded(come);
    contentObjectsChanged(moved);
}
