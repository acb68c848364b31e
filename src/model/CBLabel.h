#pragma once

// A record label. Its set of headers is stored under the singular name Header.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBLabel)

class CBLabel : public CBLookupItemMusic
{
    CB_OBJECT(CBLabel)
public:
    CB_TO_MANY(CBHeader, Header)
    // The plural the other pick lists use for their headers.
    QList<CBHeader*> Headers() const { return Header(); }
};
