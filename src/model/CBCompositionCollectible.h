#pragma once

// A composition link: one composition on one item, ordered among the item's links by Rank.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBCompositionCollectible)

class CBCompositionCollectible : public CBItem
{
    CB_OBJECT(CBCompositionCollectible)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBComposition, Composition)
};
