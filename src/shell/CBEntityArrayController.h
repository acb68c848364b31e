#pragma once

// An array controller over the objects of an entity in a managed object context (entity mode).
// The content is fetched when first used, as faults, filtered and sorted by the store, so that a
// large collection opens without reading its rows; until then its count is one COUNT query, and
// objectAtArrangedObjectIndex fetches only the first arranged objects, in batches.
// Afterwards the context's inserts and deletes (its own changes and merged saves of other
// contexts) update the content without another fetch, and updated objects move to their places
// when the context announces them (processPendingChanges, at the latest the end of the turn).
// Objects made by `add` are inserted into the context; removed ones are deleted from it.

#include "platform/CBArrayController.h"
#include "store/CBPredicate.h"
#include "store/CBSortDescriptor.h"

class CBManagedObjectContext;
struct CBNotification;

class CBEntityArrayController : public CBArrayController
{
    CB_OBJECT(CBEntityArrayController)
public:
    CBEntityArrayController();
    ~CBEntityArrayController() override;

    // The context must outlive the controller, or be unset before it goes.
    CBManagedObjectContext* managedObjectContext() const;
    void setManagedObjectContext(CBManagedObjectContext* context);
    QString entityName() const;
    void setEntityName(const QString& entityName);
    // Which objects of the entity make the content.
    CBPredicatePtr fetchPredicate() const;
    void setFetchPredicate(CBPredicatePtr predicate);
    // Which of them are arranged, and in what order.
    CBPredicatePtr filterPredicate() const;
    void setFilterPredicate(CBPredicatePtr predicate);
    QList<CBSortDescriptor> sortDescriptors() const;
    void setSortDescriptors(const QList<CBSortDescriptor>& descriptors);

    // Fetches the content anew.
    void fetch();
    // Lets go of the content before the context is reset (which destroys its objects); the next
    // use fetches it again.
    void forgetContent();

    qsizetype arrangedObjectsCount() override;
    // Before the content is prepared, the arranged objects up to `index` are fetched with their
    // rows, a batch at first and twice as many each time more are asked for, so reading the first
    // rows of a large collection costs the same whatever its size. A change of the entity's
    // objects drops them (announced as a change of "arrangedObjects"); any other use of the
    // content prepares it whole.
    CBObject* objectAtArrangedObjectIndex(qsizetype index) override;
    // The first batch of objectAtArrangedObjectIndex (100).
    int fetchBatchSize() const;
    void setFetchBatchSize(int size);
    void prepareContent() override;
    CBObject* newObject() override;

protected:
    void didRemoveObjects(const QList<CBObject*>& objects) override;
    // A new filter or order is fetched from the store, so the rows stay unread.
    void arrangementDidChange() override;
    // The entity's own properties are heard through the context's change notifications, at the
    // end of the turn that changed them, not object by object.
    bool observesKeyPath(const QString& keyPath) const override;

private:
    void contextDidChange(const CBNotification& notification);
    // Drops the objects objectAtArrangedObjectIndex fetched before preparation.
    void dropFirstObjects();

    struct Private;
    std::unique_ptr<Private> d;
};
