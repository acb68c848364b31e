// Playing the selection, and the audio tags of the selected albums' music files in both
// directions, through the audio-file work (CBAudioFiles) once it is installed.

#include "shell/CBMusicDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "shell/CBAudioFiles.h"

namespace {

QList<CBCollectible*> collectiblesOf(const QList<CBObject*>& items)
{
    QList<CBCollectible*> collectibles;
    for (CBObject* item : items)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item))
            collectibles.append(collectible);
    return collectibles;
}

// "Yes" is the alternate button: the question's default is "No".
bool confirmOverwrite(const QString& question)
{
    return CBModalRunner::shared().runQuestion(QStringLiteral("Are you sure you want to overwrite?"), question,
                                               QStringLiteral("No"), QStringLiteral("Yes"))
           == CBAlertAlternateReturn;
}

} // namespace

void CBMusicDocument::playSelectedMusic(CBObject* sender)
{
    tellMainWindow(QStringLiteral("playSelectedMusic:"), {CBVariant(sender)});
}

bool CBMusicDocument::canUpdateTags()
{
    return CBAudioFiles::installed() != nullptr;
}

void CBMusicDocument::updateFilesFromDatabase(CBObject*)
{
    if (!canUpdateTags()) {
        CBDebugLog(QStringLiteral("No audio-file support: writing tags skipped"));
        return;
    }
    const QList<CBObject*> items = mainWindowSelectedObjects();
    if (confirmOverwrite(QStringLiteral("Are you sure you want to overwrite the existing tags of music files in %1 item(s)?")
                             .arg(items.size())))
        continueUpdateFilesFromDatabase(items);
}

void CBMusicDocument::updateDatabaseFromFiles(CBObject*)
{
    if (!canUpdateTags()) {
        CBDebugLog(QStringLiteral("No audio-file support: reading tags skipped"));
        return;
    }
    const QList<CBObject*> items = mainWindowSelectedObjects();
    if (confirmOverwrite(QStringLiteral("Are you sure you want to overwrite the existing database fields of %1 item(s)?")
                             .arg(items.size())))
        continueUpdateDatabaseFromFiles(items);
}

void CBMusicDocument::continueUpdateFilesFromDatabase(const QList<CBObject*>& items)
{
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio) {
        CBDebugLog(QStringLiteral("No audio-file support: writing tags skipped"));
        return;
    }
    audio->continueUpdateFilesFromDatabase(this, collectiblesOf(items));
    reselectAfterTags(items);
}

void CBMusicDocument::continueUpdateDatabaseFromFiles(const QList<CBObject*>& items)
{
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio) {
        CBDebugLog(QStringLiteral("No audio-file support: reading tags skipped"));
        return;
    }
    audio->continueUpdateDatabaseFromFiles(this, collectiblesOf(items));
    reselectAfterTags(items);
}

void CBMusicDocument::reselectAfterTags(const QList<CBObject*>& items)
{
    CBTreeController* tree = currentItemsTreeController();
    if (!tree)
        return;
    tree->rearrangeObjects();
    tree->setSelectedObjects(items);
}
