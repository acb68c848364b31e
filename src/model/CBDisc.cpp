#include "model/CBDisc.h"

#include "model/CBAlbum.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

CB_STORED_DEFINE(CBDisc)

QList<CBArtist*> CBDisc::getInheritedMusicArtists() const
{
    return ownElse(Artists(), Album(), &CBMusicCollectible::Artists);
}

QList<CBComposer*> CBDisc::getInheritedMusicComposers() const
{
    return ownElse(Composers(), Album(), &CBMusicCollectible::Composers);
}

int CBDisc::getNumberTracks() const
{
    int count = int(Tracks().size());
    for (const CBHeader* header : Headers())
        count += header->getNumberTracks();
    return count;
}

QString CBDisc::tracksCount() const
{
    return QString::number(getNumberTracks());
}

CBMusicCollectible* CBDisc::parentLevel() const
{
    return Album();
}

QList<CBMusicCollectible*> CBDisc::childLevels() const
{
    return levelList(Headers(), Tracks());
}

CB_REGISTER_CLASS(CBDisc, CBMusicCollectible) {}
