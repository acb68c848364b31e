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
};
