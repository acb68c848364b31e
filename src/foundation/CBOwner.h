#pragma once

// The owner of collectibles.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBOwner)

class CBOwner : public CBPerson
{
    CB_OBJECT(CBOwner)
public:
    CB_TO_MANY(CBCollectible, Collectibles)

    // The collectibles it owns.
    int used() const override;
};
