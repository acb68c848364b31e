#pragma once

// The album's links. Local and online links share CBLinkAlbum; CBLinkMusic is a second link class
// that no entity of the data model uses.

#include "foundation/CBLink.h"

class CBManagedObjectContext;

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBLinkAlbum)
CB_STORED_DECLARE(CBLinkMusic)

class CBLinkAlbum : public CBLink
{
    CB_OBJECT(CBLinkAlbum)
public:
    CB_TO_ONE(CBAlbum, Album)

    // The album link's own, shorter list of type names: 1 "Image", 2 "Movie", 7 "Playlist",
    // anything else "Other".
    QString TypeIDString() const override;

    // The item copy of the source (attributes, a new number) on the source's album; the caller
    // adds it to the new album's links, which moves it there.
    static CBLinkAlbum* duplicate(CBLinkAlbum* source, CBManagedObjectContext* context);
};

class CBLinkMusic : public CBLink
{
    CB_OBJECT(CBLinkMusic)
public:
    // As CBLinkAlbum's: the copy keeps the source's album.
    static CBLinkMusic* duplicate(CBLinkMusic* source, CBManagedObjectContext* context);
};
