#pragma once

// Base of every numbered stored object and of the name companions. Its number lives on the
// identity companion, so that every entity's table stays free of it.

#include "store/CBStoredAccessors.h"

CB_STORED_DECLARE(CBItemDelegate)
CB_STORED_DECLARE(CBItem)

class CBItem : public CBManagedObject
{
    CB_OBJECT(CBItem)
public:
    CB_TO_ONE(CBItemDelegate, ItemDelegate)
};
