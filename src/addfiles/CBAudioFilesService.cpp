#include "addfiles/CBAudioFilesService.h"

#include "addfiles/CBAddFilesController.h"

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

void CBAudioFilesService::continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items)
{
    // A bare controller: no window is loaded.
    CBAddFilesController files;
    files.setRootDocument(document);
    files.updateFilesFromDatabase(items);
}

void CBAudioFilesService::continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items)
{
    CBAddFilesController files;
    files.setRootDocument(document);
    files.updateDatabaseFromFiles(items);
}
