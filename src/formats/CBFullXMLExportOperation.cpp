/*
 * Loads one record by its ID, has it take in its UDF XML, and hands the text it produces to the
 * delegate. main() builds a context for this single call, while mainInContext() works in one that
 * the caller keeps. Both run synchronously on the calling thread, and a call hands over one text
 * or none.
 */
#include "formats/CBFullXMLExportOperation.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

CBFullXMLExportOperation::CBFullXMLExportOperation(const CBManagedObjectID& collectibleID,
                                                   CBFullXMLExportOperationDelegate* delegate,
                                                   std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
    : m_collectibleID(collectibleID)
    , m_delegate(delegate)
    , m_coordinator(std::move(coordinator))
{
}

std::unique_ptr<CBFullXMLExportOperation> CBFullXMLExportOperation::operationWithArguments(
    const CBManagedObjectID& collectibleID, CBFullXMLExportOperationDelegate* delegate,
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
{
    return std::make_unique<CBFullXMLExportOperation>(collectibleID, delegate, std::move(coordinator));
}

void CBFullXMLExportOperation::main()
{
    // Checked before the context is built, so a cancelled export does not pay for one;
    // mainInContext() asks again because a cancel can arrive in between.
    if (!m_delegate || m_delegate->shouldCancel() || !m_collectibleID.isValid() || !m_coordinator)
        return;
    CBManagedObjectContext context(m_coordinator);
    mainInContext(&context);
}

void CBFullXMLExportOperation::mainInContext(CBManagedObjectContext* context)
{
    if (!m_delegate || m_delegate->shouldCancel() || !m_collectibleID.isValid() || !m_coordinator || !context)
        return;
    QString error;
    // An object of another class also becomes null here and is logged as not found; the delegate
    // then gets no call for this ID.
    auto* collectible = dynamic_cast<CBCollectible*>(context->existingObjectWithID(m_collectibleID, &error));
    if (!collectible) {
        CBDebugLog(QStringLiteral("XML export: album not found (%1)").arg(error));
        return;
    }
    collectible->loadFromUDFXML();
    QString text;
    collectible->exportXMLToString(text, false);
    m_delegate->itemExportDone(text);
}
