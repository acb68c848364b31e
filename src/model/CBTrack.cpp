#include "model/CBTrack.h"

#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBSubTrack.h"

CB_STORED_DEFINE(CBTrack)

namespace {

// A track under a header lies on the header's disc.
CBDisc* discOf(const CBTrack* track)
{
    if (const CBHeader* header = track->Header())
        return header->Disc();
    return track->Disc();
}

} // namespace

QList<CBArtist*> CBTrack::getInheritedMusicArtists() const
{
    const QList<CBArtist*> mine = ownElse(Artists(), Header(), &CBMusicCollectible::getInheritedMusicArtists);
    return ownElse(mine, discOf(this), &CBMusicCollectible::getInheritedMusicArtists);
}

QList<CBComposer*> CBTrack::getInheritedMusicComposers() const
{
    const QList<CBComposer*> mine = ownElse(Composers(), Header(), &CBMusicCollectible::getInheritedMusicComposers);
    return ownElse(mine, discOf(this), &CBMusicCollectible::getInheritedMusicComposers);
}

CBAlbum* CBTrack::getAlbum() const
{
    const CBDisc* disc = discOf(this);
    return disc ? disc->Album() : nullptr;
}

CBMusicCollectible* CBTrack::parentLevel() const
{
    if (CBHeader* header = Header())
        return header;
    return Disc();
}

QList<CBMusicCollectible*> CBTrack::childLevels() const
{
    return levelList(SubTracks());
}

CB_REGISTER_CLASS(CBTrack, CBMusicCollectible) {}
