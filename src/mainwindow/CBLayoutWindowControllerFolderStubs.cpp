// Weak stand-ins for the folder pane's operations while CBLayoutWindowControllerFolders.cpp is not
// in the build: each writes a debug line and does nothing. The folder pane's own definitions are
// strong and replace these at link time; this file goes once they are merged.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"

// Gives the controller's folder-pane members weak definitions, so the class links whether or not
// strong ones are present. Most bodies pass a name to absent, which logs it, and then return an
// empty result: null, false or an empty list. Callers therefore have to cope with no tree, no
// group set and no selection. The exceptions are imagesNeedReload, which does real work, and
// selectedTreeFolder, which answers null without logging.
#define CB_FOLDER_PANE_WEAK __attribute__((weak))

namespace {
// The name is the text callers hand in, often a selector with colons, and it can differ from the
// C++ method: reloadListRows logs "reloadOutlineView:".
void absent(const char* name)
{
    CBDebugLog(QStringLiteral("No folder pane yet: %1 skipped").arg(QLatin1String(name)));
}
} // namespace

CB_FOLDER_PANE_WEAK void CBLayoutWindowController::setupFolderPane() { absent("setupFolderPane"); }
CB_FOLDER_PANE_WEAK CBFolderGroupSet* CBLayoutWindowController::getCurrentFolderGroup() { absent("getCurrentFolderGroup"); return nullptr; }
CB_FOLDER_PANE_WEAK QStringList CBLayoutWindowController::getCurrentFolderStructure() { absent("getCurrentFolderStructure"); return {}; }
// The parameters are unnamed because nothing reads them. The null result leaves the caller without
// a tree, which it has to test for.
CB_FOLDER_PANE_WEAK std::unique_ptr<CBFolder> CBLayoutWindowController::getOrderedFolder(const std::optional<QStringList>&, bool, bool)
{
    absent("getOrderedFolder:showEmpty:alwaysBuild:");
    return nullptr;
}
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::reloadOutlineView() { absent("reloadOutlineView"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::outlineViewDidReload() { absent("outlineViewDidReload"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::updateSelection() { absent("updateSelection"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::reloadListRows() { absent("reloadOutlineView:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::updateFoldersAsc() { absent("updateFoldersAsc:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::setCollectionStatusGroup(int) { absent("setCollectionStatusGroup:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::applyPrefsSorting() { absent("applyPrefsSorting"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::sourceListSelectionDidChange() { absent("sourceListSelectionDidChange:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::outlineViewDidDoubleClicked() { absent("outlineViewDidDoubleClicked:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::didClickOnPathCell(const QString&) { absent("didClickOnPathCell:"); }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::outlineViewDidSelectCollectible(CBObject*) { absent("outlineViewDidSelectCollectible:"); }
CB_FOLDER_PANE_WEAK QList<CBObject*> CBLayoutWindowController::getCollectiblesFromFolder(CBFolder*) { absent("getCollectiblesFromFolder:"); return {}; }
CB_FOLDER_PANE_WEAK QList<CBObject*> CBLayoutWindowController::foldersOrCollectibles(CBFolder*) { absent("foldersOrCollectibles:"); return {}; }
// Touches just the controller's own members, so it needs no folder pane. Resetting the optional
// marks the image items as not yet collected, which differs from a collected but empty list.
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::imagesNeedReload()
{
    imagesNeedReloadFlag = true;
    currentCollectiblesForImages.reset();
}
// Null is also the regular answer when no row is selected, so callers already handle it.
CB_FOLDER_PANE_WEAK CBFolder* CBLayoutWindowController::selectedTreeFolder() const { return nullptr; }
CB_FOLDER_PANE_WEAK bool CBLayoutWindowController::selectTreeFolder(CBFolder*) { absent("selectTreeFolder"); return false; }
CB_FOLDER_PANE_WEAK void CBLayoutWindowController::expandTreeFolder(CBFolder*) { absent("expandTreeFolder"); }
