#pragma once

// A track, directly on a disc or under a header.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)

class CBTrack : public CBMusicCollectible
{
    CB_OBJECT(CBTrack)
public:
    CB_STRING_ATTRIBUTE(Offset)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_MANY(CBSubTrack, SubTracks)
};
