#pragma once

// The searchable texts of one collectible, kept apart so that reading a collectible never reads them.

#include "store/CBStoredAccessors.h"

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBSearchString)

class CBSearchString : public CBManagedObject
{
    CB_OBJECT(CBSearchString)
public:
    CB_STRING_ATTRIBUTE(SearchString)
    CB_TO_ONE(CBCollectible, Collectible)
};
