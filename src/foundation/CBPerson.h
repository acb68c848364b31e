#pragma once

// Base of the person values (artists, composers, loaners, owners, user pick-list values); their
// names live on the person companion.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBPersonDelegate)
CB_STORED_DECLARE(CBPerson)

class CBPerson : public CBItem
{
    CB_OBJECT(CBPerson)
public:
    CB_TO_ONE(CBPersonDelegate, Delegate)
};
