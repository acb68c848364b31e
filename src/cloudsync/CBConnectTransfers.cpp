/*
 * Carries out the user's choices in batches: it builds the upload body, applies a download, sends
 * covers and fetches covers. Three of the operations work on the ticked rows, while the cover
 * download takes each non-null row it is given. The two that change the local collection hand the
 * worker's context to a row before using it and save that context once, after the loop. The two
 * uploads rely on the context a row already holds. A row that fails is skipped or counted and the
 * batch goes on.
 */
#include "cloudsync/CBConnectTransfers.h"

#include "cloudsync/CBConnectProtocol.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "store/CBManagedObjectContext.h"

namespace {

void reportTransferProgress(const CBConnectProgress& progress, const QString& format, qsizetype position, qsizetype count)
{
    // An empty callback is allowed. Position 3 of 4 reports 0.75, and a count of zero reports 1.0
    // instead of dividing by it.
    if (progress)
        progress(format.arg(position).arg(count), count > 0 ? double(position) / double(count) : 1.0);
}

QList<CBConnectRow> tickedConnectRows(const QList<CBConnectRow>& rows, std::optional<int> kind = std::nullopt)
{
    // Null rows are dropped here, so callers can dereference what they get back. The order of the
    // input is kept.
    QList<CBConnectRow> ticked;
    for (const CBConnectRow& row : rows)
        if (row && row->isChecked() && (!kind || row->syncType() == *kind))
            ticked.append(row);
    return ticked;
}

} // namespace

std::optional<QByteArray> CBConnectTransfers::makeUploadBody(const QList<CBConnectRow>& rows,
                                                             const CBConnectIdentity& identity,
                                                             const CBConnectProgress& progress)
{
    const QList<CBConnectRow> ticked = tickedConnectRows(rows);
    const qsizetype total = ticked.size();
    // Shared by the three passes below, so numbering runs on: with 2 updates and 1 add, the add is
    // reported as item 3.
    qsizetype done = 0;
    const auto itemsOfKind = [&](int kind) {
        QStringList items;
        for (const CBConnectRow& row : ticked) {
            if (row->syncType() != kind)
                continue;
            reportTransferProgress(progress, QStringLiteral("Generating XML %1 of %2 items"), ++done, total);
            // A removal is described by its hash alone, so the row needs no local album.
            if (kind == kSyncRemove) {
                items.append(row->connectHash());
                continue;
            }
            // A row whose album cannot be resolved has already been counted, but adds nothing to
            // the document.
            if (CBCollectible* album = row->collectible()) {
                QString xml;
                album->exportConnectXMLToString(xml);
                items.append(xml);
            }
        }
        return items;
    };
    const QStringList updates = itemsOfKind(kSyncUpdate);
    const QStringList inserts = itemsOfKind(kSyncAdd);
    // Empty hashes are counted above and left out of the document by the protocol.
    const QStringList deletes = itemsOfKind(kSyncRemove);
    return CBConnectProtocol::formBody(CBConnectProtocol::updateDocument(identity, updates, inserts, deletes));
}

CBConnectDownloadResult CBConnectTransfers::applyDownload(const QList<CBConnectRow>& rows,
                                                          CBManagedObjectContext* workerContext,
                                                          const CBConnectProgress& progress)
{
    CBConnectDownloadResult result;
    if (!workerContext) {
        result.error = QStringLiteral("There is no collection to apply the changes to.");
        return result;
    }
    const QList<CBConnectRow> ticked = tickedConnectRows(rows);
    // Added albums are known by their temporary identities until the one save below.
    QList<std::pair<CBConnectRow, const CBCollectible*>> added;
    for (qsizetype i = 0; i < ticked.size(); ++i) {
        const CBConnectRow& row = ticked.at(i);
        // Must come before processing, because the row resolves its album in the context it holds.
        row->setContext(workerContext);
        reportTransferProgress(progress, QStringLiteral("Processing %1 of %2 items"), i + 1, ticked.size());
        // A row that could not be applied is left out of the count; the changes made by earlier
        // rows stay in the context.
        if (!row->processIntoLocalCollection(workerContext))
            continue;
        ++result.applied;
        if (row->syncType() == kSyncAdd)
            if (const CBCollectible* album = row->collectible()) {
                // The object itself is kept, because its lasting identity can only be read after
                // the save.
                added.append({row, album});
                if (album->isLinked())
                    result.linkedAddedHashes.append(row->connectHash());
            }
    }
    QString error;
    result.saved = workerContext->save(&error);
    if (result.saved)
        for (const auto& [row, album] : std::as_const(added))
            row->setCollectibleID(album->objectID());
    // The applied count and the linked hashes stay filled when the save fails, so check saved
    // before relying on them.
    if (!result.saved) {
        result.error = error.isEmpty() ? QStringLiteral("The changes could not be saved.") : error;
        CBSystemLog(QStringLiteral("Save ethreadedContextrror: %1").arg(result.error));
    }
    return result;
}

CBConnectCoverResult CBConnectTransfers::uploadCovers(const QList<CBConnectRow>& rows, const CBConnectIdentity& identity,
                                                      const CBConnectProgress& progress)
{
    CBConnectCoverResult result;
    const QList<CBConnectRow> ticked = tickedConnectRows(rows, kSyncUploadCover);
    for (qsizetype i = 0; i < ticked.size(); ++i) {
        const CBConnectRow& row = ticked.at(i);
        reportTransferProgress(progress, QStringLiteral("Uploading cover %1 of %2 items"), i + 1, ticked.size());
        const std::optional<QString> document = CBConnectProtocol::coverDocument(identity, row->connectHash());
        // This failure adds no text, so failed can be larger than the number of errors.
        if (!document) {
            ++result.failed;
            continue;
        }
        if (row->uploadCover(identity, *document)) {
            ++result.done;
        } else {
            ++result.failed;
            if (!row->lastError().isEmpty())
                result.errors.append(row->lastError());
        }
    }
    return result;
}

CBConnectCoverResult CBConnectTransfers::downloadCovers(const QList<CBConnectRow>& rows,
                                                        CBManagedObjectContext* workerContext,
                                                        const CBConnectProgress& progress)
{
    CBConnectCoverResult result;
    // Returns before the save as well, leaving zero counts and an empty saveError.
    if (rows.isEmpty() || !workerContext)
        return result;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CBConnectRow& row = rows.at(i);
        if (!row)
            continue;
        row->setContext(workerContext);
        reportTransferProgress(progress, QStringLiteral("Downloading cover %1 of %2 items"), i + 1, rows.size());
        QString why;
        if (row->downloadCover(&why)) {
            ++result.done;
        } else {
            ++result.failed;
            result.errors.append(why);
        }
    }
    QString error;
    // Saved even when some rows failed, so that the covers which did arrive are kept. A failed
    // save leaves done as counted and is told only through saveError.
    if (!workerContext->save(&error)) {
        result.saveError = error.isEmpty() ? QStringLiteral("The covers could not be saved.") : error;
        CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(result.saveError));
    }
    return result;
}
