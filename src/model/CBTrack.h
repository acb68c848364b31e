#pragma once

// A track, directly on a disc or under a header.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)

class CBTrack : public CBMusicCollectible
{
    CB_OBJECT(CBTrack)
public:
    CB_STRING_ATTRIBUTE(Offset)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_MANY(CBSubTrack, SubTracks)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its header's inherited ones, else its disc's inherited ones.
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    QString tracksCount() const override { return QStringLiteral("1"); }
    // Through its header when it lies under one.
    CBAlbum* getAlbum() const override;
    int getTableViewType() const override { return kTrackListTableViewType; }

protected:
    // Its header, else its disc: a header's answer already ends at the header's disc.
    CBMusicCollectible* parentLevel() const override;
    QList<CBMusicCollectible*> childLevels() const override;
};
