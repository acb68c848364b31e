// Playing the selection, and the audio tags of the selected albums' music files in both
// directions, through the audio-file work (CBAudioFiles) once it is installed.

#include "shell/CBMusicDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "shell/CBAudioFiles.h"

namespace {

// Items that are no collectibles, null ones included, fail the cast and are dropped; the order of
// the rest is kept.
QList<CBCollectible*> collectiblesOf(const QList<CBObject*>& items)
{
    QList<CBCollectible*> collectibles;
    for (CBObject* item : items)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item))
            collectibles.append(collectible);
    return collectibles;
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
    askAndUpdateTags(true);
}

void CBMusicDocument::updateDatabaseFromFiles(CBObject*)
{
    askAndUpdateTags(false);
}

// Starts the update at once, without the question askAndUpdateTags puts first.
void CBMusicDocument::continueUpdateFilesFromDatabase(const QList<CBObject*>& items)
{
    updateTags(true, items);
}

void CBMusicDocument::continueUpdateDatabaseFromFiles(const QList<CBObject*>& items)
{
    updateTags(false, items);
}

void CBMusicDocument::askAndUpdateTags(bool toFiles)
{
    if (!canUpdateTags()) {
        CBDebugLog(QStringLiteral("No audio-file support: updating tags skipped"));
        return;
    }
    // The selection is read once, before the question, so the number asked about, the items
    // updated and the items selected again come from the same list.
    const QList<CBObject*> items = mainWindowSelectedObjects();
    const QString question = toFiles ? QStringLiteral("Are you sure you want to overwrite the existing tags of music files in %1 item(s)?")
                                     : QStringLiteral("Are you sure you want to overwrite the existing database fields of %1 item(s)?");
    // "Yes" is the alternate button: the question's default is "No".
    if (CBModalRunner::shared().runQuestion(QStringLiteral("Are you sure you want to overwrite?"), question.arg(items.size()),
                                            QStringLiteral("No"), QStringLiteral("Yes"))
        == CBAlertAlternateReturn)
        updateTags(toFiles, items);
}

void CBMusicDocument::updateTags(bool toFiles, const QList<CBObject*>& items)
{
    // Checked here again because the two continue methods arrive without passing askAndUpdateTags
    // and its own check.
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio) {
        CBDebugLog(QStringLiteral("No audio-file support: updating tags skipped"));
        return;
    }
    if (toFiles) {
        const CBTagWriteReport report = audio->continueUpdateFilesFromDatabase(this, collectiblesOf(items));
        // Runs before the alert, so the tree is already rearranged and its selection restored
        // while the report is on screen. The full list goes in, not the collectibles filtered from
        // it.
        reselectAfterTags(items);
        // Silence means every file got its tags; anything less is told, file by file.
        if (!report.allWritten())
            CBModalRunner::shared().runAlert(report.alert());
        return;
    }
    audio->continueUpdateDatabaseFromFiles(this, collectiblesOf(items));
    reselectAfterTags(items);
}

// Rearranges first and selects second, so the selection is set on the tree's new arrangement and
// cannot be disturbed by it. With no current items tree there is nothing to restore, and the tags
// stay updated all the same.
void CBMusicDocument::reselectAfterTags(const QList<CBObject*>& items)
{
    CBTreeController* tree = currentItemsTreeController();
    if (!tree)
        return;
    tree->rearrangeObjects();
    tree->setSelectedObjects(items);
}
