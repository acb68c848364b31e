#pragma once

// A heading that groups tracks on a disc.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBHeader)

class CBHeader : public CBMusicCollectible
{
    CB_OBJECT(CBHeader)
public:
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_MANY(CBTrack, Tracks)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its disc's own (not the disc's inherited ones).
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    int getNumberTracks() const override { return int(Tracks().size()); }
    QString tracksCount() const override { return QString::number(getNumberTracks()); }
    CBAlbum* getAlbum() const override;
    int getTableViewType() const override { return kTrackListTableViewType; }

protected:
    CBMusicCollectible* parentLevel() const override;
    QList<CBMusicCollectible*> childLevels() const override;
};
