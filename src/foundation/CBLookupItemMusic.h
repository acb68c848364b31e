#pragma once

// A pick-list value of the music model. One class serves many pick-list entities; each entity
// has only the sets of the levels it applies to, and the others read as empty.
//
// This layer knows no level classes: the album tree is walked by relationship name (an album's
// "Discs", a disc's "Headers" and "Tracks", a header's "Tracks").

#include "foundation/CBLookupItem.h"

#include <QSet>

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBLookupItemMusic)

class CBLookupItemMusic : public CBLookupItem
{
    CB_OBJECT(CBLookupItemMusic)
public:
    CB_TO_MANY(CBAlbum, Albums)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_MANY(CBSubTrack, SubTracks)

    // The members of Albums, Discs, Headers, Tracks, SubTracks and Collectibles together, counting
    // only the sets the value answers.
    int used() const override;
    // The tracks that show the value: its own tracks, those of its headers, and every track of its
    // discs and of the discs of its albums and collectibles. Each track once, in the order found.
    virtual QList<CBManagedObject*> allTracks() const;

    // Tracks gathered once each, in the order they were first added.
    class TrackList
    {
    public:
        void add(CBManagedObject* track);
        void add(const QList<CBManagedObject*>& tracks);
        const QList<CBManagedObject*>& list() const { return m_list; }

    private:
        QList<CBManagedObject*> m_list;
        QSet<CBManagedObject*> m_seen;
    };
    // The tracks under the header; with `ownSet`, only those whose set of that name is empty (a
    // track with values of its own does not inherit the header's).
    static void addTracksOfHeader(const CBManagedObject* header, TrackList& tracks, const QString& ownSet = {});
    // The tracks under each of the disc's headers, then the disc's own tracks, filtered as above.
    static void addTracksOfDisc(const CBManagedObject* disc, TrackList& tracks, const QString& ownSet = {});

protected:
    // The members of the set `name` when the value answers it, through its class record (an
    // alias, or a set a subclass computes) or its entity; nothing when it does not.
    std::optional<QList<CBManagedObject*>> membersOfSet(const QString& name) const;
};
