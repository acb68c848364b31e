#pragma once

// The device a disc is stored on.

#include "foundation/CBLookupItem.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBStorageDevice)

class CBStorageDevice : public CBLookupItem
{
    CB_OBJECT(CBStorageDevice)
public:
    CB_TO_MANY(CBDisc, Discs)
};
