// Music persons: the use count across the levels, the tracks a person shows on (by inheritance
// down the album tree), the musician's instrument and pick-list columns, and that a person still
// named on items is never deleted.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItem.h"
#include "store/CBFetchRequest.h"

#include "../common/CBWarningCatcher.h"

namespace {

// One person class as the tests drive it.
struct PersonKind
{
    const char* entity;     // "ArtistPerson", also the role's person relationship
    const char* roleEntity; // "Artist", also the person's set of roles
    const char* ownerSet;   // the level's set of such roles
};

const PersonKind kKinds[] = {
    {"ArtistPerson", "Artist", "Artists"},       {"ChorusPerson", "Chorus", "Choruses"},
    {"ComposerPerson", "Composer", "Composers"}, {"ConductorPerson", "Conductor", "Conductors"},
    {"CreditPerson", "Credit", "Credits"},       {"MusicianPerson", "Musician", "Musicians"},
    {"OrchestraPerson", "Orchestra", "Orchestras"},
};

QString modelName(const char* text)
{
    return QString::fromUtf8(text);
}

class CBMusicPersonsTest : public CBMusicFixture
{
protected:
    CBMusicPerson* who(const PersonKind& kind, const QString& name)
    {
        return person<CBMusicPerson>(kind.entity, name);
    }

    // A role of the kind naming the person on the owner (none: a role on no item).
    CBItem* roleOf(const PersonKind& kind, CBMusicPerson* person, CBManagedObject* owner)
    {
        auto* r = insert<CBItem>(kind.roleEntity);
        r->setValueForKey(CBVariant(person), modelName(kind.entity));
        if (owner)
            owner->addObject(modelName(kind.ownerSet), r);
        return r;
    }

    static QStringList titles(const QList<CBTrack*>& tracks)
    {
        QStringList out;
        for (const CBTrack* t : tracks)
            out << t->Title();
        out.sort();
        return out;
    }

    static QStringList titles(const QVariant& tracks)
    {
        QStringList out;
        for (const QVariant& t : tracks.toList())
            out << CBCast<CBTrack>(t)->Title();
        out.sort();
        return out;
    }

    bool saveRefused(QString* message)
    {
        return !context->save(message);
    }

    std::unique_ptr<CBManagedObjectContext> reopened() { return openCollection(QStringLiteral("Music_data")); }

    qsizetype countIn(CBManagedObjectContext* c, const char* entity)
    {
        return c->executeFetchRequest(CBFetchRequest(modelName(entity))).size();
    }
};

TEST_F(CBMusicPersonsTest, UsedCountsOneForEveryRoleOnAnItemAtAnyLevel)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBHeader* h = header(d);
    CBTrack* t = track(h, QStringLiteral("t"));
    CBSubTrack* st = subTrack(t);
    for (const PersonKind& kind : kKinds) {
        SCOPED_TRACE(kind.entity);
        CBMusicPerson* p = who(kind, QStringLiteral("Everywhere"));
        const struct
        {
            CBManagedObject* owner;
            int used;
        } steps[] = {{nullptr, 0}, {a, 1}, {d, 2}, {h, 3}, {t, 4}, {st, 5}, {a, 6}};
        for (const auto& step : steps) {
            roleOf(kind, p, step.owner);
            EXPECT_EQ(p->used(), step.used);
            EXPECT_EQ(p->valueForKey(QStringLiteral("used")).toInt(), step.used);
        }
    }
}

TEST_F(CBMusicPersonsTest, AComposerIsAlsoUsedByItsCompositions)
{
    const PersonKind& composers = kKinds[2];
    const auto composition = [this](CBMusicPerson* composer) {
        insert<CBItem>("Composition")->setValueForKey(CBVariant(composer), QStringLiteral("Composer"));
    };
    CBMusicPerson* busy = who(composers, QStringLiteral("Busy"));
    roleOf(composers, busy, album());
    roleOf(composers, busy, album());
    for (int i = 0; i < 3; ++i)
        composition(busy);
    EXPECT_EQ(busy->used(), 5);

    CBMusicPerson* listed = who(composers, QStringLiteral("Listed"));
    composition(listed);
    EXPECT_EQ(listed->used(), 1);
    EXPECT_EQ(listed->valueForKey(QStringLiteral("used")).toInt(), 1);
}

TEST_F(CBMusicPersonsTest, AllTracksFollowsInheritanceDownTheAlbumTree)
{
    const PersonKind& artists = kKinds[0];
    // Album: disc 1 with tracks 1.1, 1.2 (its own artist), 1.3; disc 2 with a header over 2.1 and
    // 2.2. Disc 3 has its own artist and tracks 3.1 (own artist) and 3.2, and a header with
    // tracks h3.1 and h3.2 (own artist).
    CBAlbum* a = album();
    CBDisc* d1 = disc(a, 1);
    CBTrack* t11 = track(d1, QStringLiteral("1.1"));
    CBTrack* t12 = track(d1, QStringLiteral("1.2"));
    track(d1, QStringLiteral("1.3"));
    CBDisc* d2 = disc(a, 2);
    CBHeader* h2 = header(d2);
    track(h2, QStringLiteral("2.1"));
    track(h2, QStringLiteral("2.2"));
    CBDisc* d3 = disc(a, 3);
    CBHeader* h3 = header(d3);
    track(h3, QStringLiteral("h3.1"));
    CBTrack* h32 = track(h3, QStringLiteral("h3.2"));
    CBTrack* t31 = track(d3, QStringLiteral("3.1"));
    track(d3, QStringLiteral("3.2"));
    CBMusicPerson* other = who(artists, QStringLiteral("Other"));
    for (CBManagedObject* owner : std::initializer_list<CBManagedObject*>{t12, h32, t31, d3})
        roleOf(artists, other, owner);

    const struct
    {
        const char* what;
        std::vector<CBManagedObject*> owners;
        QStringList tracks;
    } cases[] = {
        {"on the album: every track without its own artist, also under a disc that has one",
         {a}, {"1.1", "1.3", "2.1", "2.2", "3.2", "h3.1"}},
        {"on a disc with a header: the header's and the disc's own tracks without artists", {d3}, {"3.2", "h3.1"}},
        {"on a header", {h2}, {"2.1", "2.2"}},
        {"on a track: that track", {t12}, {"1.2"}},
        {"on the album and on one of its discs: each track once", {a, d1}, {"1.1", "1.3", "2.1", "2.2", "3.2", "h3.1"}},
        {"on a track and its disc", {t11, d1}, {"1.1", "1.3"}},
        {"on a sub-track only: none", {subTrack(t11)}, {}},
        {"on no item: none", {nullptr}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBMusicPerson* p = who(artists, QStringLiteral("Person %1").arg(++n));
        for (CBManagedObject* owner : c.owners)
            roleOf(artists, p, owner);
        EXPECT_EQ(titles(p->allTracks()), c.tracks);
        EXPECT_EQ(p->allTracks().size(), c.tracks.size());
        EXPECT_EQ(titles(p->valueForKey(QStringLiteral("allTracks"))), c.tracks);
    }
    // The disc's own artist: the tracks under it that have none of their own.
    EXPECT_EQ(titles(other->allTracks()), (QStringList{"1.2", "3.1", "3.2", "h3.1", "h3.2"}));
}

TEST_F(CBMusicPersonsTest, EachKindTestsTheTracksOwnRolesOfThatKind)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBTrack* plain = track(d, QStringLiteral("plain"));
    CBTrack* credited = track(d, QStringLiteral("credited"));
    // An artist of its own does not hide the track from persons of the other kinds.
    CBTrack* withArtist = track(d, QStringLiteral("with artist"));
    roleOf(kKinds[0], who(kKinds[0], QStringLiteral("Own")), withArtist);
    for (const PersonKind& kind : kKinds) {
        SCOPED_TRACE(kind.entity);
        CBMusicPerson* own = who(kind, QStringLiteral("Own credit"));
        roleOf(kind, own, credited);
        CBMusicPerson* p = who(kind, QStringLiteral("On the album"));
        roleOf(kind, p, a);
        QStringList expected{"plain", "with artist"};
        if (kind.entity == std::string("ArtistPerson"))
            expected = {"plain"};
        EXPECT_EQ(titles(p->allTracks()), expected);
    }
    // A credit of any role hides the track from the album's credited persons.
    const PersonKind& credits = kKinds[4];
    CBItem* producer = roleOf(credits, who(credits, QStringLiteral("Producer")), plain);
    producer->setValueForKey(2, QStringLiteral("RoleID"));
    EXPECT_FALSE(titles(who(credits, QStringLiteral("On the album"))->allTracks()).contains(QStringLiteral("plain")));
}

TEST_F(CBMusicPersonsTest, MusicianPersonShowsItsUsualInstrument)
{
    auto* player = person<CBMusicianPerson>("MusicianPerson", QStringLiteral("Player"));
    EXPECT_EQ(player->InstrumentString(), QStringLiteral(""));
    EXPECT_FALSE(CBIsNil(player->valueForKey(QStringLiteral("InstrumentString"))));
    player->reloadTransients();
    EXPECT_EQ(player->instrumentString(), QStringLiteral(""));

    auto* cello = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                               QStringLiteral("Cello"), context.get());
    player->setValueForKey(CBVariant(cello), QStringLiteral("Instrument"));
    EXPECT_EQ(player->valueForKey(QStringLiteral("InstrumentString")).toString(), QStringLiteral("Cello"));
    // The transient keeps what was loaded until it is loaded again.
    EXPECT_EQ(player->instrumentString(), QStringLiteral(""));
    player->performSelector(QStringLiteral("loadTransients"));
    EXPECT_EQ(player->valueForKey(QStringLiteral("instrumentString")).toString(), QStringLiteral("Cello"));
    player->setValueForKey(QStringLiteral("Viola"), QStringLiteral("instrumentString"));
    EXPECT_EQ(player->instrumentString(), QStringLiteral("Viola"));
    EXPECT_EQ(player->InstrumentString(), QStringLiteral("Cello"));
    player->performSelector(QStringLiteral("unloadTransients"));
    EXPECT_TRUE(CBIsNil(player->valueForKey(QStringLiteral("instrumentString"))));
}

TEST_F(CBMusicPersonsTest, MusicianPickListShowsTheInstrumentAfterTheArticle)
{
    const QStringList columns = {"Sort Name", "Display Name", "First Name", "Last Name", "The", "Instrument",
                                 "URL", "Used", "ID", "Image URL"};
    const QStringList keys = {"SortName", "DisplayName", "FirstName", "LastName", "The", "InstrumentString", "URL",
                              "used", "UniqueID", "ImageUrl", "Image", "TemplateImage", "ImageUrl",
                              "ImageProcessedPath", "TemplateImageProcessedPath"};
    EXPECT_EQ(CBMusicianPerson::editLookupColumns(), columns);
    EXPECT_EQ(CBMusicianPerson::editLookupKeys(), keys);
    auto* player = person<CBMusicianPerson>("MusicianPerson", QStringLiteral("Player"));
    EXPECT_EQ(player->performSelector(QStringLiteral("editLookupColumns")).toStringList(), columns);
    EXPECT_EQ(player->performSelector(QStringLiteral("editLookupKeys")).toStringList(), keys);
    // Every key a column binds resolves on the person.
    for (const QString& key : keys)
        EXPECT_TRUE(player->respondsToSelector(key)) << s(key);
    // The other persons keep the base lists.
    auto* artist = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Artist"));
    EXPECT_EQ(artist->performSelector(QStringLiteral("editLookupColumns")).toStringList().size(), 9);
}

// ---- Deleting a person -----------------------------------------------------------------------

TEST_F(CBMusicPersonsTest, APersonStillNamedOnAnItemIsNotDeleted)
{
    CBAlbum* a = album(QStringLiteral("Kept"));
    QList<CBItem*> roles;
    for (const PersonKind& kind : kKinds)
        roles << roleOf(kind, who(kind, QStringLiteral("Anna Berg")), a);
    ASSERT_TRUE(save());

    for (qsizetype i = 0; i < roles.size(); ++i) {
        const PersonKind& kind = kKinds[i];
        SCOPED_TRACE(kind.entity);
        CBManagedObject* p = CBCast<CBManagedObject>(roles[i]->valueForKey(modelName(kind.entity)));
        context->deleteObject(p);
        QString message;
        EXPECT_TRUE(saveRefused(&message));
        EXPECT_TRUE(message.contains(modelName(kind.entity)) && message.contains(modelName(kind.roleEntity)))
            << s(message);
        // The refused delete touched nothing on the album meanwhile.
        EXPECT_EQ(CBCast<CBManagedObject>(roles[i]->valueForKey(modelName(kind.entity))), p);
        EXPECT_EQ(a->objectsForKey(modelName(kind.ownerSet)), QList<CBManagedObject*>{roles[i]});
        context->rollback();
        EXPECT_FALSE(p->isDeleted());
    }
    auto check = reopened();
    for (const PersonKind& kind : kKinds)
        EXPECT_EQ(countIn(check.get(), kind.entity), 1) << kind.entity;
}

TEST_F(CBMusicPersonsTest, APersonWhoseRolesWentFirstCanBeDeleted)
{
    const PersonKind& artists = kKinds[0];
    CBAlbum* gone = album(QStringLiteral("Gone"));
    CBAlbum* kept = album(QStringLiteral("Kept"));
    CBMusicPerson* deletedWithAlbum = who(artists, QStringLiteral("On the deleted album"));
    roleOf(artists, deletedWithAlbum, gone);
    CBMusicPerson* sameSave = who(artists, QStringLiteral("Deleted in the same save"));
    roleOf(artists, sameSave, gone);
    CBMusicPerson* replaced = who(artists, QStringLiteral("Replaced"));
    CBItem* moved = roleOf(artists, replaced, kept);
    CBMusicPerson* replacement = who(artists, QStringLiteral("Replacement"));
    ASSERT_TRUE(save());

    // The album goes with its roles; its persons may go after it, or with it.
    context->deleteObject(gone);
    context->deleteObject(sameSave);
    ASSERT_TRUE(save());
    context->deleteObject(deletedWithAlbum);
    ASSERT_TRUE(save());
    // A role moved to another person no longer holds the first.
    moved->setValueForKey(CBVariant(replacement), QStringLiteral("ArtistPerson"));
    context->deleteObject(replaced);
    ASSERT_TRUE(save());

    auto check = reopened();
    const QList<CBManagedObject*> persons = check->executeFetchRequest(CBFetchRequest(QStringLiteral("ArtistPerson")));
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(dynamic_cast<CBPerson*>(persons[0])->DisplayName(), QStringLiteral("Replacement"));
    EXPECT_EQ(countIn(check.get(), "Artist"), 1);
    EXPECT_EQ(countIn(check.get(), "Album"), 1);
}

// A role taken off its item but not deleted still names the person: the person stays rather than
// leave the role pointing at nothing, although it counts as unused.
TEST_F(CBMusicPersonsTest, ARoleTakenOffItsItemStillKeepsThePerson)
{
    const PersonKind& artists = kKinds[0];
    CBAlbum* a = album();
    CBMusicPerson* p = who(artists, QStringLiteral("Loose"));
    CBItem* r = roleOf(artists, p, a);
    ASSERT_TRUE(save());
    a->removeObject(QStringLiteral("Artists"), r);
    EXPECT_EQ(p->used(), 0);
    context->deleteObject(p);
    QString message;
    EXPECT_TRUE(saveRefused(&message));
    context->rollback();
    context->deleteObject(r);
    context->deleteObject(p);
    ASSERT_TRUE(save());
    EXPECT_EQ(countIn(reopened().get(), "ArtistPerson"), 0);
}

// A person not yet saved has no save to refuse its delete: the delete itself is refused, so the
// album does not lose it when the collection is next saved.
TEST_F(CBMusicPersonsTest, ANewPersonOnAnItemIsNotDeletedEither)
{
    const PersonKind& artists = kKinds[0];
    CBAlbum* a = album();
    CBMusicPerson* p = who(artists, QStringLiteral("New"));
    CBItem* r = roleOf(artists, p, a);
    {
        CBWarningCatcher warnings;
        context->deleteObject(p);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("ArtistPerson"))) << s(warnings.all());
    }
    EXPECT_EQ(p->managedObjectContext(), context.get());
    EXPECT_EQ(CBCast<CBMusicPerson>(r->valueForKey(QStringLiteral("ArtistPerson"))), p);
    ASSERT_TRUE(save());
    auto check = reopened();
    const QList<CBManagedObject*> stored = check->executeFetchRequest(CBFetchRequest(QStringLiteral("Artist")));
    ASSERT_EQ(stored.size(), 1);
    auto* kept = CBCast<CBPerson>(stored[0]->valueForKey(QStringLiteral("ArtistPerson")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->DisplayName(), QStringLiteral("New"));
}

} // namespace
