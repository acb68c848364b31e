#pragma once

// A tag, a shared pick-list value that any collectible may carry.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBTag)

class CBTag : public CBLookupItemMusic
{
    CB_OBJECT(CBTag)
public:
    CB_TO_MANY(CBCollectible, Collectibles)
};
