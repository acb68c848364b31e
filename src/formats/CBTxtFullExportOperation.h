#pragma once

// One record (album or track) of a delimited-text export: read in a context of its own on the
// collection's store, so it is exported as last saved; its line is formatted by the engine and
// written through the writer.

#include "store/CBManagedObjectID.h"

#include <QString>
#include <memory>

class CBPersistentStoreCoordinator;
class CBTxtExport;
class CBTxtExportWriter;

class CBTxtFullExportOperationDelegate
{
public:
    virtual ~CBTxtFullExportOperationDelegate() = default;
    // Called on the export's thread once the record's line is written.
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
        CBTxtExportWriter* txtWriter = nullptr;
        std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    };

    explicit CBTxtFullExportOperation(Arguments arguments);
    static std::unique_ptr<CBTxtFullExportOperation> operationWithArguments(Arguments arguments);

    const CBManagedObjectID& collectibleID() const { return m_arguments.collectible; }

    // Does nothing when cancelled, or when the record is not in the store (any more).
    void main();

private:
    Arguments m_arguments;
};
