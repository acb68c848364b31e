#pragma once

// An album, the top music level.

#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBBoxset)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBLinkAlbum)
CB_STORED_DECLARE(CBLookupItemBoxset)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBAlbum)

class CBAlbum : public CBMusicCollectible
{
    CB_OBJECT(CBAlbum)
public:
    CB_STRING_ATTRIBUTE(UPC)
    CB_STRING_ATTRIBUTE(TourName)
    CB_BOOL_ATTRIBUTE(Rare)
    CB_INT_ATTRIBUTE(RPM)
    CB_DOUBLE_ATTRIBUTE(VinylWeight)
    CB_STRING_ATTRIBUTE(OrigReleaseYear)
    CB_STRING_ATTRIBUTE(OrigReleaseMonth)
    CB_STRING_ATTRIBUTE(OrigReleaseDay)
    CB_INT_ATTRIBUTE(NrDiscs)
    CB_INT_ATTRIBUTE(DiscIndex)
    CB_STRING_ATTRIBUTE(ThumbFilePath)
    CB_STRING_ATTRIBUTE(ArtistFirstLetter)
    CB_STRING_ATTRIBUTE(Backdrop)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBLinkAlbum, LocalLinks)
    CB_TO_MANY(CBLinkAlbum, OnlineLinks)
    CB_TO_MANY(CBLookupItemMusic, Extras)
    CB_TO_MANY(CBLookupItemMusic, Sounds)
    CB_TO_ONE(CBLookupItemMusic, Country)
    CB_TO_ONE(CBLookupItemBoxset, Condition)
    CB_TO_ONE(CBLookupItemBoxset, MediaCondition)
    CB_TO_ONE(CBLookupItemMusic, Location)
    CB_TO_ONE(CBLookupItemBoxset, Store)
    CB_TO_ONE(CBLookupItemMusic, Packaging)
    CB_TO_ONE(CBLookupItemMusic, Spars)
    CB_TO_ONE(CBLookupItemMusic, VinylColor)
    CB_TO_ONE(CBBoxset, Boxset)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup1)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup2)
    CB_TO_ONE(CBLookupItemMusic, Format)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, possibly none.
    QList<CBArtist*> getInheritedMusicArtists() const override { return Artists(); }
    QList<CBComposer*> getInheritedMusicComposers() const override { return Composers(); }
    // All tracks of all its discs.
    QString tracksCount() const override;
    CBAlbum* getAlbum() const override { return const_cast<CBAlbum*>(this); }

protected:
    bool isTopLevel() const override { return true; }
    QList<CBMusicCollectible*> childLevels() const override;
};
