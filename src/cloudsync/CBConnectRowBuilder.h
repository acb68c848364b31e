#pragma once

// Turns a fetch reply into the comparison's rows (music items at "data/musicinfo/musiclist/music").

#include "cloudsync/CBConnectSyncItemBase.h"

class CBConnectReply;

struct CBConnectRowList
{
    QList<CBConnectRow> rows;
    // Rows whose cloud cover differs from the local one (download comparisons only).
    QList<CBConnectRow> coverDownloads;
};

class CBConnectRowBuilder
{
public:
    static QString itemXPath();
    // Process type 0 (up), 1 (down) or 3 (covers the cloud lacks). Rows are sorted with
    // sortCompare; progress is called once per item and local album. Every row starts ticked but
    // the Remove and Update rows of a download, which would delete or overwrite albums. Types 0
    // and 1 start the log anew. A failed reply gives no rows.
    static CBConnectRowList createSyncItemsFromXML(const CBConnectReply& reply, int processType,
                                                   CBManagedObjectContext* context, const CBConnectProgress& progress);
    // Adds the row to `coverDownloads` when the cloud's cover differs from the album's.
    static void determineCoverDownload(const CBConnectRow& row, QList<CBConnectRow>& coverDownloads);
};
