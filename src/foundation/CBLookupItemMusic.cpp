#include "foundation/CBLookupItemMusic.h"

#include "foundation/CBMergeAdder.h"
#include "store/CBManagedObjectModel.h"

CB_REGISTER_CLASS(CBLookupItemMusic, CBLookupItem)
{
    using T = CBLookupItemMusic;
    CBAddMergeAdder(cls, QStringLiteral("addAlbums:"), QStringLiteral("Albums"));
    // "used" resolves through the base's registration, which calls the override.
    cls.addKey(QStringLiteral("allTracks"),
               [](const CBObject* o) { return QVariant(CBVariantList(static_cast<const T*>(o)->allTracks())); });
}

namespace {

const QString kAlbums = QStringLiteral("Albums");
const QString kDiscs = QStringLiteral("Discs");
const QString kHeaders = QStringLiteral("Headers");
const QString kTracks = QStringLiteral("Tracks");
const QString kSubTracks = QStringLiteral("SubTracks");
const QString kCollectibles = QStringLiteral("Collectibles");

} // namespace

void CBLookupItemMusic::TrackList::add(CBManagedObject* track)
{
    if (track && !m_seen.contains(track)) {
        m_seen.insert(track);
        m_list.append(track);
    }
}

void CBLookupItemMusic::TrackList::add(const QList<CBManagedObject*>& tracks)
{
    for (CBManagedObject* track : tracks)
        add(track);
}

void CBLookupItemMusic::addTracksOfHeader(const CBManagedObject* header, TrackList& tracks, const QString& ownSet)
{
    if (!header)
        return;
    for (CBManagedObject* track : header->objectsForKey(kTracks)) {
        if (ownSet.isEmpty() || track->objectsForKey(ownSet).isEmpty())
            tracks.add(track);
    }
}

void CBLookupItemMusic::addTracksOfDisc(const CBManagedObject* disc, TrackList& tracks, const QString& ownSet)
{
    if (!disc)
        return;
    // The tracks under a header are in the header's set only, never in the disc's.
    for (const CBManagedObject* header : disc->objectsForKey(kHeaders))
        addTracksOfHeader(header, tracks, ownSet);
    for (CBManagedObject* track : disc->objectsForKey(kTracks)) {
        if (ownSet.isEmpty() || track->objectsForKey(ownSet).isEmpty())
            tracks.add(track);
    }
}

std::optional<QList<CBManagedObject*>> CBLookupItemMusic::membersOfSet(const QString& name) const
{
    if (objectClass()->getter(name)) {
        QList<CBManagedObject*> members;
        for (const QVariant& value : valueForKey(name).toList()) {
            if (auto* object = CBCast<CBManagedObject>(value))
                members.append(object);
        }
        return members;
    }
    const CBRelationshipDescription* relationship = entity() ? entity()->relationshipNamed(name) : nullptr;
    if (!relationship || !relationship->isToMany())
        return std::nullopt;
    return objectsForKey(name);
}

int CBLookupItemMusic::used() const
{
    int count = 0;
    for (const QString& set : {kAlbums, kDiscs, kHeaders, kTracks, kSubTracks, kCollectibles}) {
        if (const auto members = membersOfSet(set))
            count += int(members->size());
    }
    return count;
}

QList<CBManagedObject*> CBLookupItemMusic::allTracks() const
{
    TrackList tracks;
    if (const auto own = membersOfSet(kTracks))
        tracks.add(*own);
    if (const auto headers = membersOfSet(kHeaders)) {
        for (const CBManagedObject* header : *headers)
            addTracksOfHeader(header, tracks);
    }
    if (const auto discs = membersOfSet(kDiscs)) {
        for (const CBManagedObject* disc : *discs)
            addTracksOfDisc(disc, tracks);
    }
    // A value on an album (or any collectible holding discs) stands for every track it holds.
    for (const QString& set : {kAlbums, kCollectibles}) {
        if (const auto owners = membersOfSet(set)) {
            for (const CBManagedObject* owner : *owners) {
                for (const CBManagedObject* disc : owner->objectsForKey(kDiscs))
                    addTracksOfDisc(disc, tracks);
            }
        }
    }
    return tracks.list();
}
