#pragma once

// One album of an XML collection export: read in a context on the collection's store that holds
// nothing unsaved (its own, or the export's, which reads its albums ahead in runs), so it is
// exported as last saved, and handed to the engine as its full XML export form.

#include "store/CBManagedObjectID.h"

#include <QString>
#include <memory>

class CBManagedObjectContext;
class CBPersistentStoreCoordinator;

class CBFullXMLExportOperationDelegate
{
public:
    virtual ~CBFullXMLExportOperationDelegate() = default;
    // Called on the export's thread with the album's text.
    virtual void itemExportDone(const QString& text) = 0;
    virtual bool shouldCancel() const = 0;
};

class CBFullXMLExportOperation
{
public:
    CBFullXMLExportOperation(const CBManagedObjectID& collectibleID, CBFullXMLExportOperationDelegate* delegate,
                             std::shared_ptr<CBPersistentStoreCoordinator> coordinator);

    static std::unique_ptr<CBFullXMLExportOperation> operationWithArguments(
        const CBManagedObjectID& collectibleID, CBFullXMLExportOperationDelegate* delegate,
        std::shared_ptr<CBPersistentStoreCoordinator> coordinator);

    const CBManagedObjectID& collectibleID() const { return m_collectibleID; }

    // Does nothing when cancelled, or when the album is not in the store (any more).
    void main();
    // The same in `context`, a context of the export's own on the same store that holds nothing
    // but what the export read ahead, and that the export empties: the album is still read as
    // last saved, but the context's connection and its prepared statements serve every album
    // instead of being opened again for each.
    void mainInContext(CBManagedObjectContext* context);

private:
    CBManagedObjectID m_collectibleID;
    CBFullXMLExportOperationDelegate* m_delegate;
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
};
