#pragma once

// An open music collection (see CBCollectibleFixture) with builders for the album tree and its
// persons: album → discs → headers and tracks → sub-tracks, and role objects on any level.

#include "../foundation/CBCollectibleFixture.h"

#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBLinkAlbum.h"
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

    // A track directly on a disc, or under a header (then not in the disc's own Tracks).
    template<class Owner>
    CBTrack* track(Owner* owner, const QString& title = QString())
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

    // The value of that entity with the display name, found or created; a new person gets its
    // first, last and sort names from it, as the edit screens give them.
    template<class P>
    P* person(const char* entity, const QString& displayName)
    {
        bool added = false;
        auto* p = dynamic_cast<P*>(CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"),
                                                                displayName, context.get(), &added));
        EXPECT_TRUE(p) << entity;
        if (auto* named = dynamic_cast<CBPerson*>(p); named && added) {
            named->generateFieldsFromDisplayName();
            named->updateSortName();
        }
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

    // A small album of every level, for tables of derived values:
    //   album "Blue Hour" (artist Ann Berg)
    //     disc 1: tracks "Intro" (position 3, 02:05) and "Dawn" (artist Tom Reed) directly on it,
    //             header "Suite" with tracks "Part I" and "Part II" (sub-tracks "a", "b")
    //     disc 2 (artist The Quiet Ones): track "Coda"
    struct SampleAlbum
    {
        CBAlbum* album;
        CBDisc *disc1, *disc2;
        CBHeader* header;
        CBTrack *intro, *dawn, *part1, *part2, *coda;
        CBSubTrack *subA, *subB;
    };
    SampleAlbum sampleAlbum()
    {
        SampleAlbum a{};
        a.album = album(QStringLiteral("Blue Hour"));
        artist(a.album, QStringLiteral("Ann Berg"));
        a.disc1 = disc(a.album, 1);
        a.disc2 = disc(a.album, 2);
        a.intro = track(a.disc1, QStringLiteral("Intro"));
        a.intro->setPosition(3);
        a.intro->setLengthFromSecs(125);
        a.dawn = track(a.disc1, QStringLiteral("Dawn"));
        artist(a.dawn, QStringLiteral("Tom Reed"));
        a.header = header(a.disc1);
        a.header->setTitle(QStringLiteral("Suite"));
        a.part1 = track(a.header, QStringLiteral("Part I"));
        a.part2 = track(a.header, QStringLiteral("Part II"));
        a.subA = subTrack(a.part2);
        a.subA->setTitle(QStringLiteral("a"));
        a.subB = subTrack(a.part2);
        a.subB->setTitle(QStringLiteral("b"));
        artist(a.disc2, QStringLiteral("The Quiet Ones"));
        a.coda = track(a.disc2, QStringLiteral("Coda"));
        return a;
    }

    // An artist role for the named artist person on the owner.
    CBArtist* artist(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBArtist>("Artist", "ArtistPerson", person<CBArtistPerson>("ArtistPerson", name), owner, "Artists",
                              rank);
    }

    // ---- Composers, musicians and credits on any level, and a key's text (the level suites) ----

    CBComposer* composer(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBComposer>("Composer", "ComposerPerson", person<CBComposerPerson>("ComposerPerson", name), owner,
                                "Composers", rank);
    }

    CBMusician* musician(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBMusician>("Musician", "MusicianPerson", person<CBMusicianPerson>("MusicianPerson", name), owner,
                                "Musicians", rank);
    }

    // A credit of the role number (1 engineer ... 5 the second user credit).
    CBCredit* credit(CBManagedObject* owner, const QString& name, int roleID, int rank = 1)
    {
        auto* c = role<CBCredit>("Credit", "CreditPerson", person<CBCreditPerson>("CreditPerson", name), owner, "Credits",
                                 rank);
        c->setRoleID(roleID);
        return c;
    }

    static QString text(const CBObject* object, const char* key)
    {
        return object->valueForKey(QString::fromLatin1(key)).toString();
    }

    // ---- Export and copy suites ----

    // A file link (local) or web link of the album with the rank given.
    CBLinkAlbum* link(CBAlbum* owner, bool local, const QString& url, int rank, const QString& description = QString(),
                      int type = 0)
    {
        auto* l = insert<CBLinkAlbum>(local ? "LocalLink" : "OnlineLink");
        l->setURL(url);
        l->setDescription(description);
        l->setTypeID(type);
        l->setRank(rank);
        if (local)
            owner->addLocalLinksObject(l);
        else
            owner->addOnlineLinksObject(l);
        return l;
    }
};
