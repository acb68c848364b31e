#pragma once

// A pick-list value of the music model. One class serves many pick-list entities; each entity
// has only the sets of the levels it applies to, and the others read as empty.

#include "foundation/CBLookupItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBLookupItemMusic)

class CBLookupItemMusic : public CBLookupItem
{
    CB_OBJECT(CBLookupItemMusic)
public:
    CB_TO_MANY(CBAlbum, Albums)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_MANY(CBSubTrack, SubTracks)
};
