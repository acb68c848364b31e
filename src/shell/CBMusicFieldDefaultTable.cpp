// Which values a new album takes from the user's defaults while its own field is still empty. A
// row with a pick-list entity holds the value's display name in the default.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <iterator>

void CBMusicApplicationDelegate::initFieldDefaultMetadata()
{
    static const _CBFieldDefaultMetadata rows[] = {
        {kFieldDefaultReleaseYear, "ReleaseYear", "setReleaseYear:", {}},
        {kFieldDefaultFormat, "Format", "setFormat:", "Format"},
        {kFieldDefaultPackaging, "Packaging", "setPackaging:", "Packaging"},
        {kFieldDefaultCollectionStatus, "CollectionStatus", "setCollectionStatus:", {}},
        {kFieldDefaultSpars, "Spars", "setSpars:", "Spars"},
        {kFieldDefaultSound, "Sounds", "addSoundsObject:", "Sound"},
        {kFieldDefaultCountry, "Country", "setCountry:", "Country"},
        {kFieldDefaultSetLive, "Live", "setLive:", {}},
        {kFieldDefaultOwner, "Owner", "setOwner:", "Owner"},
        {kFieldDefaultGenre, "Genres", "addGenresObject:", "Genre"},
        // The price setter reads the price as the user typed it ("12,99", "$ 12.99").
        {kFieldDefaultPrice, "PurchasePrice", "setPrice:", {}},
        {kFieldDefaultStore, "Store", "setStore:", "Store"},
        {kFieldDefaultRating, "MyRating", "setMyRating:", {}},
    };
    static_assert(std::size(rows) == 13);
    initFieldDefaultMetadata(rows, int(std::size(rows)));
}
