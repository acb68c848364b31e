/*
 * Fills in the music side of the comparison window: its extra table columns, a disc-by-disc choice
 * of searches and the row for a single cover upload.
 */
#include "cloud/CBConnectWindowController.h"

#include "cloudsync/CBConnectSyncItem.h"
#include "foundation/CBCollectible.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"

CB_REGISTER_CLASS(CBConnectWindowController, CBConnectWindowControllerBase) {}

void CBConnectWindowController::awakeFromNib()
{
    // Both row models exist by now, since windowDidLoad calls this after building its tables; the
    // two lists pair up by position.
    addColumnsTo({QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Year"), QStringLiteral("Barcode")},
                 {QStringLiteral("artist"), QStringLiteral("title"), QStringLiteral("year"), QStringLiteral("barcode")});
    CBConnectWindowControllerBase::awakeFromNib();
}

QList<std::shared_ptr<CBObject>> CBConnectWindowController::searchesForAlbum(CBCollectible* album)
{
    QList<std::shared_ptr<CBObject>> searches;
    auto* music = dynamic_cast<CBAlbum*>(album);
    if (!music)
        return searches;
    // One per disc: the album is each search's item, so every disc finds its own in the reply.
    for (CBDisc* disc : music->discsByRank())
        if (std::shared_ptr<CBObject> search = music->generateSearchWithDisc(disc))
            searches.append(search);
    return searches;
}

CBConnectRow CBConnectWindowController::makeCoverRow(CBCollectible* album)
{
    // Reads from the album directly, so the caller has to rule out null first.
    return std::make_shared<CBConnectSyncItem>(album->objectID(), kSyncUploadCover, 0, nullptr, album->ConnectHash(), true);
}
