#pragma once

// The transfers once the user has chosen: the upload body, applying a download, the cover
// uploads and downloads. Each runs on the caller's worker thread; the rows already hold the
// context they are to be resolved in.

#include "cloudsync/CBConnectSyncItemBase.h"

#include <QByteArray>
#include <optional>

struct CBConnectDownloadResult
{
    int applied = 0;
    // Hashes of added albums that are linked to the online database (to refresh them).
    QStringList linkedAddedHashes;
    bool saved = false;
    QString error;
};

struct CBConnectCoverResult
{
    int done = 0;
    int failed = 0;
    QStringList errors;
    // Why the worker's context could not be saved (downloads); empty when it was, or for uploads.
    QString saveError;
};

class CBConnectTransfers
{
public:
    // The "update" document of the ticked rows as the "&q=" body; none when it cannot be
    // scrambled.
    static std::optional<QByteArray> makeUploadBody(const QList<CBConnectRow>& rows, const CBConnectIdentity& identity,
                                                    const CBConnectProgress& progress);
    // Applies the ticked rows in the worker's context and saves it.
    static CBConnectDownloadResult applyDownload(const QList<CBConnectRow>& rows, CBManagedObjectContext* workerContext,
                                                 const CBConnectProgress& progress);
    // Every ticked Upload Cover row.
    static CBConnectCoverResult uploadCovers(const QList<CBConnectRow>& rows, const CBConnectIdentity& identity,
                                             const CBConnectProgress& progress);
    // Every row (the cover download list), then the context is saved.
    static CBConnectCoverResult downloadCovers(const QList<CBConnectRow>& rows, CBManagedObjectContext* workerContext,
                                               const CBConnectProgress& progress);
};
