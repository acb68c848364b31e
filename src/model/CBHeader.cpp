#include "model/CBHeader.h"

#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"

CB_STORED_DEFINE(CBHeader)

QList<CBArtist*> CBHeader::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Disc(), &CBMusicCollectible::Artists);
}

QList<CBComposer*> CBHeader::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Disc(), &CBMusicCollectible::Composers);
}

CBAlbum* CBHeader::getAlbum() const
{
    const CBDisc* disc = Disc();
    return disc ? disc->Album() : nullptr;
}

CBMusicCollectible* CBHeader::parentLevel() const
{
    return Disc();
}

QList<CBMusicCollectible*> CBHeader::childLevels() const
{
    return levelList(Tracks());
}

CB_REGISTER_CLASS(CBHeader, CBMusicCollectible) {}
