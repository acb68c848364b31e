#pragma once

// A composition; tracks and other levels refer to it through composition links.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBCompositionCollectible)
CB_STORED_DECLARE(CBCompositionKey)
CB_STORED_DECLARE(CBComposition)

class CBComposition : public CBLookupItemMusic
{
    CB_OBJECT(CBComposition)
public:
    CB_STRING_ATTRIBUTE(Opus)
    CB_STRING_ATTRIBUTE(CompositionDay)
    CB_STRING_ATTRIBUTE(CompositionMonth)
    CB_STRING_ATTRIBUTE(CompositionYear)
    CB_STRING_ATTRIBUTE(Title)
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBCompositionKey, Key)
    CB_TO_ONE(CBComposerPerson, Composer)
    CB_TO_MANY(CBCompositionCollectible, CompositionCollectible)
};
