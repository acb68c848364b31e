#pragma once

// One record (album or track) of a delimited-text export: read in a context on the collection's
// store that holds nothing else (its own, or the export's, emptied after each record), so it is
// exported as last saved; its line is formatted by the engine and handed back to it.

#include "store/CBManagedObjectID.h"

#include <QString>
#include <memory>

class CBManagedObjectContext;
class CBPersistentStoreCoordinator;
class CBTxtExport;

class CBTxtFullExportOperationDelegate
{
public:
    virtual ~CBTxtFullExportOperationDelegate() = default;
    // Called on the export's thread with the record's line.
    virtual void itemExportDone(const QString& text) = 0;
    virtual bool shouldCancel() const = 0;
};

class CBTxtFullExportOperation
{
public:
    struct Arguments
    {
        CBManagedObjectID collectible;
        CBTxtFullExportOperationDelegate* delegate = nullptr;
        const CBTxtExport* txtExport = nullptr;
        std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    };

    explicit CBTxtFullExportOperation(Arguments arguments);
    static std::unique_ptr<CBTxtFullExportOperation> operationWithArguments(Arguments arguments);

    const CBManagedObjectID& collectibleID() const { return m_arguments.collectible; }

    // Does nothing when cancelled, or when the record is not in the store (any more).
    void main();
    // The same in `context`, a context of the export's own on the same store, emptied afterwards:
    // its connection and prepared statements serve every record instead of being opened for each.
    void mainInContext(CBManagedObjectContext* context);

private:
    Arguments m_arguments;
};
