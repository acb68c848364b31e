#pragma once

// A part of a track (a movement, a medley's song).

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBSubTrack)

class CBSubTrack : public CBMusicCollectible
{
    CB_OBJECT(CBSubTrack)
public:
    CB_TO_ONE(CBTrack, Track)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its track's own (not the track's inherited ones).
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    CBAlbum* getAlbum() const override;
    int getTableViewType() const override { return kTrackListTableViewType; }

protected:
    CBMusicCollectible* parentLevel() const override;
};
