#pragma once

// A run of albums of an export (the XML collection file, the phone's item lists), read into one
// context together: the albums' rows, their levels (discs, headers, tracks, sub-tracks) and the
// relationships the export goes on to ask for, a few queries a relationship for the whole run
// instead of several for every album, disc, track and role. What the albums answer afterwards is
// what they would have answered anyway; the caller empties the context when the run is done.

#include "store/CBManagedObjectID.h"

#include <QList>
#include <QStringList>

class CBCollectible;
class CBManagedObjectContext;

namespace CBAlbumRun {

// Runs stay this long at most: long enough that a query serves many albums, short enough that a
// run's objects take little memory.
constexpr qsizetype kAlbumsPerRun = 64;

// What an export reads of its albums, as dotted key paths (CBManagedObjectContext::prefetchKeyPath).
struct ReadAhead
{
    // From the albums.
    QStringList albums;
    // From the discs.
    QStringList discs;
    // From every level, the albums included.
    QStringList levels;
};

// What the album's full XML form (the collection file's `music` element) reads.
const ReadAhead& fullXML();

// The albums of `ids` in `context`, one entry per identity and in its order, with what `readAhead`
// names read; nullptr for an invalid identity or an album no longer in the store.
QList<CBCollectible*> read(CBManagedObjectContext* context, const QList<CBManagedObjectID>& ids,
                           const ReadAhead& readAhead);

} // namespace CBAlbumRun
