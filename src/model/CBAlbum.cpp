#include "model/CBAlbum.h"

#include "model/CBDisc.h"

CB_STORED_DEFINE(CBAlbum)

QString CBAlbum::tracksCount() const
{
    int count = 0;
    for (const CBDisc* disc : Discs())
        count += disc->getNumberTracks();
    return QString::number(count);
}

QList<CBMusicCollectible*> CBAlbum::childLevels() const
{
    return levelList(Discs());
}

CB_REGISTER_CLASS(CBAlbum, CBMusicCollectible) {}
