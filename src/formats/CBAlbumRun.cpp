/*
 * Reads a batch of albums into one context so that the export code's later accesses find their
 * objects loaded. The caller picks the key paths, for which fullXML() supplies a ready set, and
 * read() walks down from albums to discs, headers, tracks and sub-tracks. Each step starts from
 * the objects the previous one returned, so the order of the calls matters. The loaded objects
 * belong to the context passed in, and the returned list only points at them.
 */
#include "formats/CBAlbumRun.h"

#include "foundation/CBCollectible.h"
#include "store/CBManagedObjectContext.h"

#include <initializer_list>

namespace CBAlbumRun {

const ReadAhead& fullXML()
{
    // Filled by position in the order of ReadAhead's fields: albums, discs, levels. A path moved
    // to another list would be followed from other objects.
    static const ReadAhead paths{
        {QStringLiteral("Format.Delegate"), QStringLiteral("Country.Delegate"), QStringLiteral("Condition.Delegate"),
         QStringLiteral("MediaCondition.Delegate"), QStringLiteral("Location.Delegate"), QStringLiteral("Store.Delegate"),
         QStringLiteral("Packaging.Delegate"), QStringLiteral("Spars.Delegate"), QStringLiteral("VinylColor.Delegate"),
         QStringLiteral("Boxset.Delegate"), QStringLiteral("AlbumLookup1.Delegate"), QStringLiteral("AlbumLookup2.Delegate"),
         QStringLiteral("Owner.Delegate"), QStringLiteral("Tags.Delegate"), QStringLiteral("Extras.Delegate"),
         QStringLiteral("Sounds.Delegate"), QStringLiteral("OnlineLinks"), QStringLiteral("LocalLinks"),
         QStringLiteral("LastLoan.Loaner.Delegate")},
        {QStringLiteral("Format.Delegate"), QStringLiteral("StorageDevice.Delegate"), QStringLiteral("Slot.Delegate")},
        {QStringLiteral("ItemDelegate"), QStringLiteral("Artists.ArtistPerson.Delegate"),
         QStringLiteral("Composers.ComposerPerson.Delegate"), QStringLiteral("Credits.CreditPerson.Delegate"),
         QStringLiteral("Musicians.MusicianPerson.Delegate"), QStringLiteral("Musicians.MusicianPerson.Instrument.Delegate"),
         QStringLiteral("Musicians.Instrument.Delegate"), QStringLiteral("Conductors.ConductorPerson.Delegate"),
         QStringLiteral("Orchestras.OrchestraPerson.Delegate"), QStringLiteral("Choruses.ChorusPerson.Delegate"),
         QStringLiteral("Compositions.Composition.Delegate"), QStringLiteral("Compositions.Composition.Key.Delegate"),
         QStringLiteral("Compositions.Composition.Composer.Delegate"), QStringLiteral("Genres.Delegate"),
         QStringLiteral("Studios.Delegate"), QStringLiteral("Label.Delegate"), QStringLiteral("TrackLookup1.Delegate")}};
    return paths;
}

QList<CBCollectible*> read(CBManagedObjectContext* context, const QList<CBManagedObjectID>& ids,
                           const ReadAhead& readAhead)
{
    QList<CBCollectible*> albums;
    // Without a context the result is empty, not one nullptr per identity, so check the size
    // before indexing it by position in ids.
    if (!context)
        return albums;
    QList<CBManagedObject*> faults;
    for (const CBManagedObjectID& id : ids)
        if (id.isValid())
            faults.append(context->objectWithID(id));
    // Fetches the rows together, before the loop below asks for the albums one by one.
    context->prefetchObjects(faults);
    QList<CBManagedObject*> found;
    for (const CBManagedObjectID& id : ids) {
        auto* album = id.isValid() ? dynamic_cast<CBCollectible*>(context->existingObjectWithID(id)) : nullptr;
        if (album)
            found.append(album);
        // Appended even when null to keep positions aligned: for A, an invalid identity and B,
        // albums holds A, nullptr, B while found holds A, B.
        albums.append(album);
    }
    for (const QString& path : readAhead.albums)
        context->prefetchKeyPath(found, path);
    const QList<CBManagedObject*> discs = context->prefetchKeyPath(found, QStringLiteral("Discs"));
    const QList<CBManagedObject*> headers = context->prefetchKeyPath(discs, QStringLiteral("Headers"));
    QList<CBManagedObject*> tracks = context->prefetchKeyPath(discs, QStringLiteral("Tracks"));
    // Tracks hang under discs or under headers; both kinds are joined here so that the sub-track
    // step covers them all.
    tracks += context->prefetchKeyPath(headers, QStringLiteral("Tracks"));
    const QList<CBManagedObject*> subTracks = context->prefetchKeyPath(tracks, QStringLiteral("SubTracks"));
    for (const QString& path : readAhead.discs)
        context->prefetchKeyPath(discs, path);
    // Pointers spare copying the five lists. An empty level skips all its paths, 17 calls with
    // fullXML().
    for (const QList<CBManagedObject*>* level :
         std::initializer_list<const QList<CBManagedObject*>*>{&found, &discs, &headers, &tracks, &subTracks})
        if (!level->isEmpty())
            for (const QString& path : readAhead.levels)
                context->prefetchKeyPath(*level, path);
    return albums;
}

} // namespace CBAlbumRun
