#include "cloudsync/CBConnectRowBuilder.h"

#include "cloudsync/CBConnectLog.h"
#include "cloudsync/CBConnectReply.h"
#include "cloudsync/CBConnectSyncItem.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QFileInfo>
#include <algorithm>

namespace {

void reportRowProgress(const CBConnectProgress& progress, const QString& format, qsizetype position, qsizetype count)
{
    if (progress)
        progress(format.arg(position).arg(count), count > 0 ? double(position) / double(count) : 1.0);
}

CBConnectRow makeConnectRow(const CBManagedObjectID& id, int kind, int direction, _xmlNode* item, const QString& hash,
                            bool checked, CBManagedObjectContext* context)
{
    auto row = std::make_shared<CBConnectSyncItem>(id, kind, direction, item, hash, checked);
    row->setContext(context);
    return row;
}

} // namespace

QString CBConnectRowBuilder::itemXPath()
{
    return QStringLiteral("data/musicinfo/musiclist/music");
}

CBConnectRowList CBConnectRowBuilder::createSyncItemsFromXML(const CBConnectReply& reply, int processType,
                                                             CBManagedObjectContext* context,
                                                             const CBConnectProgress& progress)
{
    CBConnectRowList result;
    // A failed reply lists no items; read as an empty cloud it would propose adding or removing
    // every album.
    if (!context || reply.isError())
        return result;
    const int direction = processType == 1 ? 1 : 0;
    const bool download = direction == 1;

    // Local albums by hash, in fetch order; a later album with the same hash replaces the earlier.
    QHash<QString, CBManagedObjectID> index;
    QStringList indexOrder;
    for (CBManagedObject* object : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
        const auto* album = dynamic_cast<CBCollectible*>(object);
        if (!album)
            continue;
        const QString hash = album->ConnectHash();
        if (!index.contains(hash))
            indexOrder.append(hash);
        index.insert(hash, album->objectID());
    }

    const QList<_xmlNode*> items = reply.items(itemXPath());
    const qsizetype count = items.size();

    if (processType == 3) {
        for (qsizetype i = 0; i < count; ++i) {
            reportRowProgress(progress, QStringLiteral("Processing covers %1 out of %2"), i + 1, count);
            const QString hash = CBConnectReply::childText(items.at(i), "hash");
            if (hash.isEmpty() || !index.contains(hash))
                continue;
            CBConnectRow row = makeConnectRow(index.value(hash), kSyncUploadCover, direction, items.at(i), hash, true, context);
            row->addTableColumnValuesToDict();
            if (row->canUploadCover())
                result.rows.append(row);
        }
    } else if (processType == 0 || processType == 1) {
        CBConnectLog::reset();
        for (qsizetype i = 0; i < count; ++i) {
            reportRowProgress(progress, QStringLiteral("Processing TAV Cloud item %1 out of %2"), i + 1, count);
            _xmlNode* item = items.at(i);
            const QString hash = CBConnectReply::childText(item, "hash");
            if (hash.isEmpty())
                continue;
            CBConnectRow kept;
            if (index.contains(hash)) {
                const CBManagedObjectID id = index.take(hash);
                indexOrder.removeOne(hash);
                // A download's changes to albums are proposed, not preselected: the user ticks
                // the ones that may overwrite local values.
                CBConnectRow row = makeConnectRow(id, kSyncUpdate, direction, item, hash, !download, context);
                if (download)
                    determineCoverDownload(row, result.coverDownloads);
                if (row->compareWithCollectible() != 0)
                    kept = row;
            } else {
                // Cloud only: added here on download; on upload its removal from the cloud (and
                // from every other collection synced with it) waits for the user's tick.
                const int kind = download ? kSyncAdd : kSyncRemove;
                kept = makeConnectRow(CBManagedObjectID(), kind, direction, item, hash, download, context);
                if (download)
                    determineCoverDownload(kept, result.coverDownloads);
            }
            if (kept) {
                kept->addTableColumnValuesToDict();
                result.rows.append(kept);
            }
        }
        const qsizetype left = indexOrder.size();
        for (qsizetype i = 0; i < left; ++i) {
            reportRowProgress(progress, QStringLiteral("Processing local item %1 out of %2"), i + 1, left);
            const QString& hash = indexOrder.at(i);
            // Local only: added to the cloud on upload, removed locally on download (unticked, as
            // deleting albums must be the user's choice).
            CBConnectRow row = makeConnectRow(index.value(hash), 1 - direction, direction, nullptr, hash, !download, context);
            row->addTableColumnValuesToDict();
            result.rows.append(row);
        }
    }

    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [](const CBConnectRow& a, const CBConnectRow& b) { return a->sortCompare(*b) < 0; });
    return result;
}

void CBConnectRowBuilder::determineCoverDownload(const CBConnectRow& row, QList<CBConnectRow>& coverDownloads)
{
    _xmlNode* item = row ? row->xmlNode() : nullptr;
    if (!item || !CBConnectReply::hasChild(item, "coverfrontfilesize"))
        return;
    const qint64 cloudSize = CBItem::integerValue(CBConnectReply::childText(item, "coverfrontfilesize"));
    if (cloudSize == 0) {
        coverDownloads.append(row);
        return;
    }
    qint64 localSize = 0;
    if (const CBCollectible* album = row->collectible()) {
        const QString cover = album->frontCoverImageLocation();
        if (!cover.isEmpty())
            localSize = QFileInfo(cover).size();
    }
    // One byte short counts as the same file.
    if (localSize == cloudSize || localSize == cloudSize - 1)
        return;
    coverDownloads.append(row);
}
