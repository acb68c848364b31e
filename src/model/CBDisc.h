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
    // Stored; the music base answers nil on the other levels.
    QString TOC() const override { return CBStored::Value<QString>::get(storedValueForKey(CBStored::key<"TOC">())); }
    void setTOC(const QString& toc) { setStoredValueForKey(CBStored::Value<QString>::put(toc), CBStored::key<"TOC">()); }
    CB_STRING_ATTRIBUTE(HexCddbID)
    CB_STRING_ATTRIBUTE(TAVDiscID)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_ONE(CBStorageDevice, StorageDevice)
    CB_TO_ONE(CBLookupItemMusic, Slot)
    CB_TO_ONE(CBLookupItemMusic, Format)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else the album's own.
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    // Its own tracks and those under its headers.
    int getNumberTracks() const override;
    QString tracksCount() const override;
    CBAlbum* getAlbum() const override { return Album(); }
    int getTableViewType() const override { return kTrackListTableViewType; }

protected:
    CBMusicCollectible* parentLevel() const override;
    // Its headers, then its own tracks.
    QList<CBMusicCollectible*> childLevels() const override;
};
