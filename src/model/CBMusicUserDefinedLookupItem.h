#pragma once

// A user pick-list value of the music model, with one set per level that uses it.

#include "foundation/CBUserDefinedLookupItem.h"

#include <QSet>

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBMusicUserDefinedLookupItem)

class CBMusicUserDefinedLookupItem : public CBUserDefinedLookupItem
{
    CB_OBJECT(CBMusicUserDefinedLookupItem)
public:
    CB_TO_MANY(CBAlbum, Albums)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_MANY(CBSubTrack, SubTracks)

    // An album, disc, header, track or sub-track goes to (leaves) the set of its level; other
    // objects are ignored.
    void addItemsObject(CBItem* item) override;
    void removeItemsObject(CBItem* item) override;
    // Items of one level: the level of one member decides the set.
    void addCollectibles(const QList<CBItem*>& items);
    // Every item that uses the entry, level by level.
    QList<CBManagedObject*> Collectibles() const;
    // How many items use the entry.
    int used() const;
    // The tracks the entry stands for, directly or through their header, disc or album.
    QSet<CBTrack*> allTracks() const;
};
