#include "model/CBSubTrack.h"

#include "model/CBAlbum.h"
#include "model/CBTrack.h"

CB_STORED_DEFINE(CBSubTrack)

QList<CBArtist*> CBSubTrack::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Track(), &CBMusicCollectible::Artists);
}

QList<CBComposer*> CBSubTrack::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Track(), &CBMusicCollectible::Composers);
}

CBAlbum* CBSubTrack::getAlbum() const
{
    const CBTrack* track = Track();
    return track ? track->getAlbum() : nullptr;
}

CBMusicCollectible* CBSubTrack::parentLevel() const
{
    return Track();
}

CB_REGISTER_CLASS(CBSubTrack, CBMusicCollectible) {}
