#pragma once

// Base of the stored links: a web address or a local file attached to a collectible.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBLink)

class CBLink : public CBItem
{
    CB_OBJECT(CBLink)
public:
    CB_STRING_ATTRIBUTE(Description)
    CB_STRING_ATTRIBUTE(URL)
    CB_INT_ATTRIBUTE(TypeID)
    CB_INT_ATTRIBUTE(Rank)
};
