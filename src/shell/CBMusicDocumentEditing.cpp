// The music document's hierarchy for editing, linking, unlinking and updating: albums, discs, headers and tracks.

#include "shell/CBMusicDocument.h"

#include "foundation/CBDebugger.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"
#include "platform/CBArrayController.h"
#include "platform/CBTreeController.h"
#include "shell/CBEditScreens.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"

namespace {

const QString kMusicEditSheetClass = QStringLiteral("CBEditItemWithOutlets");

} // namespace

void CBMusicDocument::registerMusicEditingKeys(CBClass& cls)
{
    cls.addOperation(QStringLiteral("editSelectedTrack:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBMusicDocument*>(o)->editSelectedTrack(a.isEmpty() ? nullptr : CBObjectFromVariant(a.first()));
        return QVariant();
    });
}

QList<CBObject*> CBMusicDocument::getObjectsToLink(const QList<CBObject*>& collectibles)
{
    const bool fromConnect = isLinkingFromConnect();
    QList<CBObject*> discs;
    for (CBObject* object : collectibles) {
        auto* album = dynamic_cast<CBAlbum*>(object);
        if (!album)
            continue;
        for (CBDisc* disc : album->discsByRank()) {
            if (disc->isLinked())
                continue;
            // The cloud sync's offer leaves out discs the person said never to link.
            if (fromConnect && disc->TAVDiscID() == u"-999")
                continue;
            discs.append(disc);
        }
    }
    return discs;
}

void CBMusicDocument::unlinkSelectedRootItems(CBObject*)
{
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> items = tree ? tree->selectedObjects() : QList<CBObject*>();
    if (items.isEmpty())
        return;
    for (CBObject* item : items) {
        auto* album = dynamic_cast<CBAlbum*>(item);
        if (!album)
            continue;
        album->unlink();
        for (CBDisc* disc : album->discsByRank())
            disc->unlink();
    }
    QString error;
    if (!managedObjectContext()->save(&error))
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
}

QList<std::shared_ptr<CBObject>> CBMusicDocument::generateSearches(CBObject* item)
{
    QList<std::shared_ptr<CBObject>> searches;
    if (auto* disc = dynamic_cast<CBDisc*>(item)) {
        searches.append(disc->generateSearch());
    } else if (auto* album = dynamic_cast<CBAlbum*>(item)) {
        // The album is the search's item, so its reply is merged at the album's level, where
        // each disc of the reply finds its own disc by its online id.
        for (CBDisc* disc : album->discsByRank())
            searches.append(album->generateSearchWithDisc(disc));
    }
    // A null search: no online lookup is installed (the model's tests; the disc wrote why).
    searches.removeAll(nullptr);
    return searches;
}

bool CBMusicDocument::isEditableItem(CBObject* item) const
{
    return CBDocument::isEditableItem(item) || dynamic_cast<CBDisc*>(item) || dynamic_cast<CBHeader*>(item)
           || dynamic_cast<CBTrack*>(item);
}

void CBMusicDocument::updateSelectionWhenEdit(const QList<CBObject*>& items)
{
    if (mainWindowTreeType() == 1)
        return;
    CBDocument::updateSelectionWhenEdit(items);
}

void CBMusicDocument::loadEditItems()
{
    if (mainWindowTreeType() != 1) {
        CBDocument::loadEditItems();
        return;
    }
    auto* edits = dynamic_cast<CBArrayController*>(editObjectsArrayController());
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> selected = tree ? tree->selectedObjects() : QList<CBObject*>();
    if (!edits)
        return;
    auto* item = selected.isEmpty() ? nullptr : dynamic_cast<CBItem*>(selected.last());
    CBItem* album = item ? item->mainParent() : nullptr;
    edits->setContent(album ? QList<CBObject*>{album} : QList<CBObject*>());
    edits->setSelectedObjects(album ? QList<CBObject*>{album} : QList<CBObject*>());
}

bool CBMusicDocument::canEditSelectedTrack()
{
    return CBEditScreens::installed() || CBWindowController::canMakeWindowWithSubClass(kMusicEditSheetClass);
}

void CBMusicDocument::editSelectedTrack(CBObject* sender)
{
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> selected = tree ? tree->selectedObjects() : QList<CBObject*>();
    auto* track = selected.size() == 1 ? dynamic_cast<CBTrack*>(selected.first()) : nullptr;
    if (!track)
        return;
    if (CBEditScreens* screens = CBEditScreens::installed()) {
        screens->editSelectedTrack(this, sender);
        return;
    }
    if (!CBWindowController::canMakeWindowWithSubClass(kMusicEditSheetClass)) {
        CBDebugLog(QStringLiteral("No window class %1: editSelectedTrack: skipped").arg(kMusicEditSheetClass));
        return;
    }
    auto* edits = dynamic_cast<CBArrayController*>(editObjectsArrayController());
    if (!edits || editController())
        return;
    // The album of the track, whichever tree is shown.
    CBItem* album = track->mainParent();
    edits->setContent(album ? QList<CBObject*>{album} : QList<CBObject*>());
    edits->setSelectedObjects(album ? QList<CBObject*>{album} : QList<CBObject*>());
    if (!beginEditSheet(kMusicEditSheetClass))
        return;
    // The sheet opens the track once its pages are built, on the next turn of the event loop.
    editController()->setValueForKey(CBVariant(track), QStringLiteral("trackEditItem"));
}
