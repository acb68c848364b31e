#pragma once

// The album's links. Local and online links share CBLinkAlbum; CBLinkMusic is a second link class
// that no entity uses yet.

#include "foundation/CBLink.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBLinkAlbum)
CB_STORED_DECLARE(CBLinkMusic)

class CBLinkAlbum : public CBLink
{
    CB_OBJECT(CBLinkAlbum)
public:
    CB_TO_ONE(CBAlbum, Album)
};

class CBLinkMusic : public CBLink
{
    CB_OBJECT(CBLinkMusic)
public:
};
