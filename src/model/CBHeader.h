#pragma once

// A heading that groups tracks on a disc.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBHeader)

class CBHeader : public CBMusicCollectible
{
    CB_OBJECT(CBHeader)
public:
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_MANY(CBTrack, Tracks)
};
