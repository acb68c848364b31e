#pragma once

// A disc of an album; its tracks lie on it directly or under its headers.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBStorageDevice)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBDisc)

class CBDisc : public CBMusicCollectible
{
    CB_OBJECT(CBDisc)
public:
    CB_STRING_ATTRIBUTE(TOC)
    CB_STRING_ATTRIBUTE(HexCddbID)
    CB_STRING_ATTRIBUTE(TAVDiscID)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_ONE(CBStorageDevice, StorageDevice)
    CB_TO_ONE(CBLookupItemMusic, Slot)
    CB_TO_ONE(CBLookupItemMusic, Format)
};
