#pragma once

// The person a collectible is lent to.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBLoan)
CB_STORED_DECLARE(CBLoaner)

class CBLoaner : public CBPerson
{
    CB_OBJECT(CBLoaner)
public:
    CB_STRING_ATTRIBUTE(Email)
    CB_STRING_ATTRIBUTE(Address)
    CB_TO_MANY(CBLoan, Loan)
};
