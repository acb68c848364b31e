#pragma once

// The values of Condition and Store, which box sets refer to as well as albums.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBBoxset)
CB_STORED_DECLARE(CBLookupItemBoxset)

class CBLookupItemBoxset : public CBLookupItemMusic
{
    CB_OBJECT(CBLookupItemBoxset)
public:
    CB_TO_MANY(CBAlbum, MediaAlbums)
    CB_TO_MANY(CBBoxset, Boxsets)

    // Albums, media albums (conditions only) and box sets that use the value; a set the entity
    // lacks counts nothing.
    int used() const override;

    // The pick-list manager's column titles and the keys they show; the keys after the last title
    // have no column.
    static QStringList editLookupColumns();
    static QStringList editLookupKeys();
};
