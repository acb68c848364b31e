#pragma once

// The musical key of compositions.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBCompositionKey)

class CBCompositionKey : public CBLookupItemMusic
{
    CB_OBJECT(CBCompositionKey)
public:
    CB_TO_MANY(CBComposition, Compositions)

    // The compositions in this key, however many items those are linked to.
    int used() const override;
};
