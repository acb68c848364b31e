/*
 * Turns one stored record into one line of text. The record is fetched by its ID, its XML fields
 * are loaded, the engine formats it, and the delegate receives the line.
 */
#include "formats/CBTxtFullExportOperation.h"

#include "formats/CBTxtExport.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

CBTxtFullExportOperation::CBTxtFullExportOperation(Arguments arguments)
    : m_arguments(std::move(arguments))
{
}

std::unique_ptr<CBTxtFullExportOperation> CBTxtFullExportOperation::operationWithArguments(Arguments arguments)
{
    return std::make_unique<CBTxtFullExportOperation>(std::move(arguments));
}

void CBTxtFullExportOperation::main()
{
    const Arguments& a = m_arguments;
    // Checked here as well as in mainInContext(), so a cancelled or incomplete operation never
    // sets up a context.
    if (!a.delegate || a.delegate->shouldCancel() || !a.collectible.isValid() || !a.coordinator || !a.txtExport)
        return;
    CBManagedObjectContext context(a.coordinator);
    mainInContext(&context);
}

void CBTxtFullExportOperation::mainInContext(CBManagedObjectContext* context)
{
    const Arguments& a = m_arguments;
    if (!a.delegate || a.delegate->shouldCancel() || !a.collectible.isValid() || !a.coordinator || !a.txtExport ||
        !context)
        return;
    QString error;
    auto* item = dynamic_cast<CBItem*>(context->existingObjectWithID(a.collectible, &error));
    // Null both for a missing record and for an object that is not a CBItem; the delegate then
    // gets no line.
    if (!item) {
        CBDebugLog(QStringLiteral("Text export: record not found (%1)").arg(error));
        context->reset();
        return;
    }
    item->loadFromUDFXML();
    // The line is complete before the context is emptied; the item is not used after that.
    const QString line = a.txtExport->exportCollectibleToText(item);
    // Nothing read for one record stays in memory, or in the context's cache, for the next.
    context->reset();
    a.delegate->itemExportDone(line);
}
