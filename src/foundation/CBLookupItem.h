#pragma once

// Base of the pick-list values; their names live on the name companion.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBLookupItemDelegate)
CB_STORED_DECLARE(CBLookupItem)

class CBLookupItem : public CBItem
{
    CB_OBJECT(CBLookupItem)
public:
    CB_TO_ONE(CBLookupItemDelegate, Delegate)
};
