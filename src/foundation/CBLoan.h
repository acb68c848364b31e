#pragma once

// One lending of a collectible: the loan in progress is both the item's LastLoan and one of its
// LoanHistory.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBLoaner)
CB_STORED_DECLARE(CBLoan)

class CBLoan : public CBItem
{
    CB_OBJECT(CBLoan)
public:
    CB_STRING_ATTRIBUTE(Title)
    CB_STRING_ATTRIBUTE(Note)
    CB_DATE_ATTRIBUTE(LoanDate)
    CB_DATE_ATTRIBUTE(DueDate)
    CB_DATE_ATTRIBUTE(ReturnDate)
    CB_TO_ONE(CBLoaner, Loaner)
    CB_TO_ONE(CBCollectible, CollectibleLast)
    CB_TO_ONE(CBCollectible, CollectibleHistory)
};
