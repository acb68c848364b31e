#pragma once

// An open music collection (see CBCollectibleFixture) with builders for the album tree and its
// persons: album → discs → headers and tracks → sub-tracks, and role objects on any level.

#include "../foundation/CBCollectibleFixture.h"

#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

class CBMusicFixture : public CBCollectibleFixture
{
protected:
    template<class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context.get()));
        EXPECT_TRUE(object) << entity;
        return object;
    }

    CBDisc* disc(CBAlbum* owner, int rank = 1)
    {
        auto* d = insert<CBDisc>("Disc");
        d->setRank(rank);
        if (owner)
            owner->addDiscsObject(d);
        return d;
    }

    CBHeader* header(CBDisc* owner, int rank = 1)
    {
        auto* h = insert<CBHeader>("Header");
        h->setRank(rank);
        if (owner)
            owner->addHeadersObject(h);
        return h;
    }

    // A track directly on a disc.
    CBTrack* track(CBDisc* owner, const QString& title = QString())
    {
        auto* t = insert<CBTrack>("Track");
        if (!title.isNull())
            t->setTitle(title);
        if (owner)
            owner->addTracksObject(t);
        return t;
    }

    // A track under a header (not in the disc's own Tracks).
    CBTrack* track(CBHeader* owner, const QString& title = QString())
    {
        auto* t = insert<CBTrack>("Track");
        if (!title.isNull())
            t->setTitle(title);
        if (owner)
            owner->addTracksObject(t);
        return t;
    }

    CBSubTrack* subTrack(CBTrack* owner)
    {
        auto* s = insert<CBSubTrack>("SubTrack");
        if (owner)
            owner->addSubTracksObject(s);
        return s;
    }

    // The person of that entity with the display name, found or created.
    template<class P>
    P* person(const char* entity, const QString& displayName)
    {
        auto* p = dynamic_cast<P*>(CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"),
                                                                displayName, context.get()));
        EXPECT_TRUE(p) << entity;
        return p;
    }

    // A role of entity `role` (e.g. "Artist") naming `who` through `personKey` (e.g. "ArtistPerson"),
    // added to the owner's set `ownerSet` (e.g. "Artists") with the rank given.
    template<class R>
    R* role(const char* roleEntity, const char* personKey, CBManagedObject* who, CBManagedObject* owner,
            const char* ownerSet, int rank = 1)
    {
        auto* r = insert<R>(roleEntity);
        r->setValueForKey(CBVariant(who), QString::fromLatin1(personKey));
        r->setRank(rank);
        if (owner)
            owner->addObject(QString::fromLatin1(ownerSet), r);
        return r;
    }

    // An artist role for the named artist person on the owner.
    CBArtist* artist(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBArtist>("Artist", "ArtistPerson", person<CBArtistPerson>("ArtistPerson", name), owner, "Artists",
                              rank);
    }
};
