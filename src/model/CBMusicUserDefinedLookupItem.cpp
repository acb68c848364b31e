/*
 * Ties a user-defined lookup entry to the music items that carry it, held in one set per item
 * level. Adding and removing choose the set from the item's entity name, while the counts and
 * lists run over all five sets. The track search goes down from albums, discs and headers to the
 * tracks below them.
 */
#include "model/CBMusicUserDefinedLookupItem.h"

#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

CB_REGISTER_CLASS(CBMusicUserDefinedLookupItem, CBUserDefinedLookupItem)
{
    cls.addKey(QStringLiteral("Collectibles"), &CBMusicUserDefinedLookupItem::Collectibles);
    cls.addKey(QStringLiteral("used"), &CBMusicUserDefinedLookupItem::used);
    // A set: the member form converts lists only.
    cls.addKey(QStringLiteral("allTracks"), [](const CBObject* o) {
        return QVariant(CBVariantList(static_cast<const CBMusicUserDefinedLookupItem*>(o)->allTracks()));
    });
    // Skips elements that are no items, where the member form would refuse the whole list.
    cls.addOperation(QStringLiteral("addCollectibles:"), [](CBObject* o, const QVariantList& a) {
        QList<CBItem*> items;
        for (const QVariant& v : a.value(0).toList()) {
            if (auto* item = CBCast<CBItem>(v))
                items.append(item);
        }
        static_cast<CBMusicUserDefinedLookupItem*>(o)->addCollectibles(items);
        return QVariant();
    });
}

namespace {

// The set of the entry that holds items of the object's level; null for other objects.
QString levelSet(const CBManagedObject* item)
{
    if (!item)
        return {};
    const QString entity = item->entityName();
    if (entity == QStringLiteral("Album"))
        return QStringLiteral("Albums");
    if (entity == QStringLiteral("Disc"))
        return QStringLiteral("Discs");
    if (entity == QStringLiteral("Header"))
        return QStringLiteral("Headers");
    if (entity == QStringLiteral("Track"))
        return QStringLiteral("Tracks");
    if (entity == QStringLiteral("SubTrack"))
        return QStringLiteral("SubTracks");
    // Null marks an object of no known level, and the callers test for exactly that before they
    // touch a set.
    return {};
}

// This order is also the order of the items in Collectibles.
const char* const kItemSets[] = {"Albums", "Discs", "Headers", "Tracks", "SubTracks"};

} // namespace

void CBMusicUserDefinedLookupItem::addItemsObject(CBItem* item)
{
    const QString set = levelSet(item);
    if (!set.isNull())
        addObject(set, item);
}

void CBMusicUserDefinedLookupItem::removeItemsObject(CBItem* item)
{
    const QString set = levelSet(item);
    if (!set.isNull())
        removeObject(set, item);
}

void CBMusicUserDefinedLookupItem::addCollectibles(const QList<CBItem*>& items)
{
    // Must come before first(), which may not be called on an empty list.
    if (items.isEmpty())
        return;
    // The first item fixes the level for the whole call: disc, track, disc adds the two discs, and
    // a null in first place adds nothing.
    const QString set = levelSet(items.first());
    if (set.isNull())
        return;
    for (CBItem* item : items) {
        // Also drops null items, whose null set name never equals a real one.
        if (levelSet(item) == set)
            addObject(set, item);
    }
}

QList<CBManagedObject*> CBMusicUserDefinedLookupItem::Collectibles() const
{
    QList<CBManagedObject*> items;
    for (const char* set : kItemSets)
        items += objectsForKey(QString::fromLatin1(set));
    return items;
}

// Equals the length of Collectibles without building the list: 3 albums and 2 tracks give 5.
int CBMusicUserDefinedLookupItem::used() const
{
    int count = 0;
    for (const char* set : kItemSets)
        count += int(objectsForKey(QString::fromLatin1(set)).size());
    return count;
}

// The level of the entry decides what is included. Take a disc with 4 direct tracks, a header with
// artists over 3 tracks and one without over 5: an entry on the disc gives 4 + 5 = 9, an entry on
// its album all 12. Entries on sub-tracks add nothing, and a track reached twice is kept once.
QSet<CBTrack*> CBMusicUserDefinedLookupItem::allTracks() const
{
    QSet<CBTrack*> tracks;
    const auto addDisc = [&tracks](const CBDisc* disc, bool onlyHeadersWithoutArtist) {
        for (const CBHeader* header : disc->Headers()) {
            if (!onlyHeadersWithoutArtist || header->Artists().isEmpty()) {
                for (CBTrack* track : header->Tracks())
                    tracks.insert(track);
            }
        }
        // The disc's direct tracks are taken whatever the flag says; it filters headers only.
        for (CBTrack* track : disc->Tracks())
            tracks.insert(track);
    };
    for (CBTrack* track : Tracks())
        tracks.insert(track);
    // An entry on the header itself takes its tracks even if the header has artists.
    for (const CBHeader* header : Headers()) {
        for (CBTrack* track : header->Tracks())
            tracks.insert(track);
    }
    for (const CBDisc* disc : Discs())
        addDisc(disc, true);
    for (const CBAlbum* album : Albums()) {
        // Every track of every disc: the disc's own tracks and those under its headers.
        for (const CBDisc* disc : album->Discs())
            addDisc(disc, false);
    }
    return tracks;
}
