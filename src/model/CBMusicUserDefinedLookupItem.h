#pragma once

// A user pick-list value of the music model, with one set per level that uses it.

#include "foundation/CBUserDefinedLookupItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBMusicUserDefinedLookupItem)

class CBMusicUserDefinedLookupItem : public CBUserDefinedLookupItem
{
    CB_OBJECT(CBMusicUserDefinedLookupItem)
public:
    CB_TO_MANY(CBAlbum, Albums)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_MANY(CBSubTrack, SubTracks)
};
