#pragma once

// A box set: a pick-list value with covers, dates and prices of its own.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBLookupItemBoxset)
CB_STORED_DECLARE(CBBoxset)

class CBBoxset : public CBLookupItemMusic
{
    CB_OBJECT(CBBoxset)
public:
    CB_STRING_ATTRIBUTE(FrontCover)
    CB_STRING_ATTRIBUTE(BackCover)
    CB_STRING_ATTRIBUTE(UPC)
    CB_STRING_ATTRIBUTE(Notes)
    CB_STRING_ATTRIBUTE(ReleaseDay)
    CB_STRING_ATTRIBUTE(ReleaseMonth)
    CB_STRING_ATTRIBUTE(ReleaseYear)
    CB_STRING_ATTRIBUTE(PurchaseDay)
    CB_STRING_ATTRIBUTE(PurchaseMonth)
    CB_STRING_ATTRIBUTE(PurchaseYear)
    CB_DOUBLE_ATTRIBUTE(PurchasePrice)
    CB_DOUBLE_ATTRIBUTE(CurrentValue)
    CB_TO_ONE(CBLookupItemBoxset, Store)
    CB_TO_ONE(CBLookupItemBoxset, Condition)
};
