#include "addfiles/CBAudioFilesService.h"

#include "addfiles/CBAddFilesController.h"
#include "foundation/CBCollectible.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

// Installed from the start, so the tag commands and the track panel's bit rate find it before any
// window opens.
namespace {
const bool g_audioFilesServiceInstalled = [] {
    CBAudioFiles::install(CBAudioFilesService::sharedService());
    return true;
}();
} // namespace

CBAudioFilesService* CBAudioFilesService::sharedService()
{
    static CBAudioFilesService service;
    return &service;
}

QString CBAudioFilesService::getBitrateFromFilepath(const QString& path)
{
    const QString bitRate = CBAddFilesController::getBitrateFromFilepath(path);
    return bitRate.isNull() ? QStringLiteral("") : bitRate;
}

CBTagWriteReport CBAudioFilesService::continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items)
{
    CBTagWriteReport report;
    if (!document)
        return report;
    // An open edit changes the records in the document's context before it is saved (and Cancel
    // takes it back); the files must not get what may never be kept.
    const std::unique_ptr<CBManagedObjectContext> saved = document->managedObjectContextFromMainStore();
    QList<CBCollectible*> records;
    for (CBCollectible* item : items) {
        if (!item)
            continue;
        auto* record = item->objectID().isTemporaryID() ? nullptr
                                                         : dynamic_cast<CBCollectible*>(saved->existingObjectWithID(item->objectID()));
        if (record)
            records.append(record);
        else
            ++report.notSaved;
    }
    // A bare controller: no window is loaded.
    CBAddFilesController files;
    files.setRootDocument(document);
    const CBTagWriter::Report written = files.updateFilesFromDatabase(records);
    report.written = written.written;
    report.missing = written.missing;
    report.unreadable = written.unreadable;
    report.failed = written.failed;
    return report;
}

void CBAudioFilesService::continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items)
{
    CBAddFilesController files;
    files.setRootDocument(document);
    files.updateDatabaseFromFiles(items);
}
