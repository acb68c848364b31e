#pragma once

// The music row: album column values, ordering by title then barcode, and the album's field by
// field comparison with its cloud item.

#include "cloudsync/CBConnectSyncItemBase.h"

class CBDisc;

class CBConnectSyncItem : public CBConnectSyncItemBase
{
public:
    using CBConnectSyncItemBase::CBConnectSyncItemBase;

    int queryTypeForConnectXML() const override { return 30; }
    void addTableColumnValuesToDict() override;
    int sortCompare(const CBConnectSyncItemBase& other) const override;
    int compareWithCollectible() override;

    // Local discs in ConnectHash order against the cloud "disc" elements in hash order; the
    // difference text, empty when they agree.
    QString compareDiscs(const QList<CBDisc*>& discs, const QList<_xmlNode*>& discsRemote) const;
    // Cloud discs by their "hash" text, letter case ignored.
    static bool compareDiscsOnHash(_xmlNode* a, _xmlNode* b);
};
