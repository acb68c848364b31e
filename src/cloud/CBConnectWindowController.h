#pragma once

// The music product's comparison window: the album columns of both row tables, the music item
// path of the fetch replies, and one update search per disc of an added linked album.

#include "cloud/CBConnectWindowControllerBase.h"

class CBConnectWindowController : public CBConnectWindowControllerBase
{
    CB_OBJECT(CBConnectWindowController)

public:
    QString itemXPath() const override { return QStringLiteral("data/musicinfo/musiclist/music"); }
    QString getArchivistConnectName() const override { return QStringLiteral("Music"); }

protected:
    void awakeFromNib() override;
    QList<std::shared_ptr<CBObject>> searchesForAlbum(CBCollectible* album) override;
    CBConnectRow makeCoverRow(CBCollectible* album) override;
};
