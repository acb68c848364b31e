// Copies of albums and their levels, the folder drops onto an album and the album's share of the
// user-field upkeep.

#include "CBLevelFamilyFixture.h"
#include "CBWarningCatcher.h"

#include "model/CBBoxset.h"

#include <QRegularExpression>
#include <QSet>

using Field = CBUserDefinedField;

namespace {

// The role and link sets of a level, and where the owner is named on their members.
const char* const kOwnedSets[] = {"Artists", "Composers", "Musicians", "Conductors", "Orchestras",
                                  "Choruses", "Credits",   "Compositions"};

// Builds sample albums, copies them and compares the two trees. levelsOf flattens an album into
// its levels, ownedBy collects from those levels the roles and links with their owners, and
// exported turns the whole album into text, so a test can check ownership object by object and
// content in one string comparison.
class CBAlbumCopyTest : public CBLevelFamilyFixture
{
protected:
    // The album and every level below it.
    static QList<CBMusicCollectible*> levelsOf(CBAlbum* album)
    {
        // The album comes first, then disc by disc: the disc, its headers, and after those the
        // tracks with their subtracks. Parents thus precede their children in the list.
        QList<CBMusicCollectible*> levels{album};
        for (CBDisc* d : album->Discs()) {
            levels.append(d);
            // A local list, so the header tracks can be appended without touching the disc. A
            // disc's own Tracks leave out those under a header: the sample's first disc has two
            // direct tracks but four in all. Without the headers' tracks, half of them would go
            // unchecked.
            QList<CBTrack*> tracks = d->Tracks();
            for (CBHeader* h : d->Headers()) {
                levels.append(h);
                tracks += h->Tracks();
            }
            for (CBTrack* t : tracks) {
                levels.append(t);
                for (CBSubTrack* st : t->SubTracks())
                    levels.append(st);
            }
        }
        return levels;
    }

    // Every role, composition link and album link of the album's tree, each with the level that
    // owns it and the name of that level's owner relationship.
    struct Owned
    {
        // Owned keeps the level the object was found on at the time of collecting. Reading the
        // object's owner relationship later and comparing it with this tells whether the object
        // has been moved since.
        CBManagedObject* object;
        CBManagedObject* owner;
        QString ownerKey;
    };
    static QList<Owned> ownedBy(CBAlbum* album)
    {
        QList<Owned> owned;
        for (CBMusicCollectible* level : levelsOf(album)) {
            // The entity name of the level doubles as the name of the relationship that leads from
            // a role back to its owner, so a role found on a disc is later looked up under "Disc".
            const QString key = level->entityName();
            for (const char* set : kOwnedSets)
                for (CBManagedObject* object : level->objectsForKey(QString::fromLatin1(set)))
                    owned.append({object, level, key});
        }
        // These two sets are read from the album alone, so the owner key is fixed instead of taken
        // from the level.
        for (const char* set : {"LocalLinks", "OnlineLinks"})
            for (CBManagedObject* object : album->objectsForKey(QString::fromLatin1(set)))
                owned.append({object, album, QStringLiteral("Album")});
        return owned;
    }

    // Covers the whole album in one string, so a value lost or changed in any exported element
    // shows up as a difference.
    static QString exported(const CBAlbum* album)
    {
        QString xml;
        album->exportXMLToString(xml);
        return xml;
    }

    // The export with the objects' numbers left out: a copy differs from its source in those.
    static QString withoutNumbers(QString xml)
    {
        // Only ids made of digits are blanked: <id>12</id> becomes <id/>. The element itself
        // stays, so a missing id element would still count as a difference.
        return xml.replace(QRegularExpression(QStringLiteral("<id>\\d+</id>")), QStringLiteral("<id/>"));
    }

    // The sample album with one of every role and value on several levels, links, a box set, user
    // values, a lyrics file, and its tracks numbered.
    SampleAlbum richSample()
    {
        SampleAlbum a = sampleAlbum();
        // Five different levels are filled: the album, a disc, a header, a track and a subtrack.
        // Each has its own owner relationship, which the copy has to set correctly.
        addOneOfEverything(a.album);
        addOneOfEverything(a.disc2);
        addOneOfEverything(a.header);
        addOneOfEverything(a.part1);
        addOneOfEverything(a.subB);
        credit(a.dawn, QStringLiteral("Kim"), 1);
        musician(a.coda, QStringLiteral("Zola"), 2);
        link(a.album, true, QStringLiteral("/files/booklet.pdf"), 1);
        link(a.album, false, QStringLiteral("https://example.org"), 1);
        a.album->setBoxset(person<CBBoxset>("Boxset", QStringLiteral("The Box")));
        a.album->setUPC(QStringLiteral("0123"));
        a.album->setOrigReleaseYear(QStringLiteral("1970"));
        // Must differ from the counter value the tests set (20), so that a copy that merely kept
        // the source's number would be noticed.
        a.album->setIndex(5);
        a.disc1->setTOC(QStringLiteral("150 18000 36000"));
        a.disc1->setTAVDiscID(QStringLiteral("88"));
        a.part2->setLyricsFile(QStringLiteral("/lyrics/p2.txt"));
        a.coda->setOffset(QStringLiteral("150"));
        const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
        a.album->addUserDefinedValueFromString(QStringLiteral("bright"), mood);
        a.dawn->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
        // The returned lists are dropped: the calls are made for the numbering. It has to be done
        // here, before a test takes its first export, or the later export of the source could
        // differ from it.
        a.disc1->allDiscTracks();
        a.disc2->allDiscTracks();
        return a;
    }

    // Goes through the selector by name, with the source as both receiver and first argument. The
    // callers test the result for null before using it.
    CBAlbum* copyOf(CBAlbum* source)
    {
        return CBCast<CBAlbum>(
            source->performSelector(QStringLiteral("duplicate:inContext:"), {CBVariant(source), CBVariant(context.get())}));
    }
};

} // namespace

// ---- Copies ----

TEST_F(CBAlbumCopyTest, CopyOfTheSampleAlbumOwnsEveryRoleAndLinkItHasAndLosesNothing)
{
    const SampleAlbum a = richSample();
    // The copy is expected to take this number, 20, while the source keeps its 5.
    CBCollectible::setIndexCounter(20);
    // Export and ownership are both recorded before the copy is made, so that any change the
    // copying makes to the source can be seen afterwards.
    const QString before = exported(a.album);
    const QList<Owned> sourceOwned = ownedBy(a.album);
    // Guards the loops below: with an empty or short list they would pass without having checked
    // much.
    ASSERT_GT(sourceOwned.size(), 40);

    // Has to exist before the copy is made, to catch the warnings logged during it; none are
    // expected.
    CBWarningCatcher log;
    CBAlbum* copy = copyOf(a.album);
    ASSERT_TRUE(copy);
    EXPECT_EQ(s(log.all()), "");
    ASSERT_TRUE(save());

    // The levels are new objects; nothing the source owns is owned by the copy, or pointed
    // elsewhere.
    const QList<CBMusicCollectible*> sourceLevels = levelsOf(a.album);
    const QList<CBMusicCollectible*> copyLevels = levelsOf(copy);
    ASSERT_EQ(copyLevels.size(), sourceLevels.size());
    // With equal sizes already checked, an empty intersection means that each level has a
    // counterpart and none is shared between the two albums.
    EXPECT_TRUE((QSet<CBMusicCollectible*>(sourceLevels.begin(), sourceLevels.end())
                 & QSet<CBMusicCollectible*>(copyLevels.begin(), copyLevels.end()))
                    .isEmpty());
    const QList<Owned> copyOwned = ownedBy(copy);
    EXPECT_EQ(copyOwned.size(), sourceOwned.size());
    QSet<CBManagedObject*> sourceObjects;
    for (const Owned& o : sourceOwned)
        sourceObjects.insert(o.object);
    // The source's list dates from before the copy. A role that the copy had taken over instead of
    // duplicating would now name a level of the copy as its owner, and fail here.
    for (const QList<Owned>& list : {sourceOwned, copyOwned}) {
        for (const Owned& o : list) {
            EXPECT_EQ(CBObjectFromVariant(o.object->valueForKey(o.ownerKey)), o.owner)
                << s(o.object->entityName()) << " on " << s(o.ownerKey);
            // Exactly one owner is set.
            int owners = 0;
            // Not every entity has all five relationships, so the entity is asked first and the
            // value is read only where the relationship exists. A role on a track that also kept
            // its source's disc would count two owners.
            for (const char* key : {"Album", "Disc", "Header", "Track", "SubTrack"})
                if (o.object->entity()->relationshipNamed(QString::fromLatin1(key)) && o.object->valueForKey(QString::fromLatin1(key)).isValid()
                    && CBObjectFromVariant(o.object->valueForKey(QString::fromLatin1(key))))
                    ++owners;
            EXPECT_EQ(owners, 1) << s(o.object->entityName());
        }
    }
    for (const Owned& o : copyOwned)
        EXPECT_FALSE(sourceObjects.contains(o.object)) << s(o.object->entityName());

    // Same content: the copy's element equals the source's but for the numbers and its running
    // number; the source's is unchanged.
    EXPECT_EQ(copy->Index().value_or(0), 20);
    QString copied = exported(copy);
    // The copy's running number is set back from 20 to the source's 5, so that the strings can be
    // compared whole and only the ids remain to be left out.
    copied.replace(QStringLiteral("<index>20</index>"), QStringLiteral("<index>5</index>"));
    EXPECT_EQ(s(withoutNumbers(copied)), s(withoutNumbers(before)));
    // Compared with the ids included: the source must be the same objects with the same values as
    // before.
    EXPECT_EQ(s(exported(a.album)), s(before));

    // Pick-list values, owner of the box set and the discs' ids are shared or kept; the online id
    // of the album and the identities are not.
    EXPECT_EQ(copy->Boxset(), a.album->Boxset());
    EXPECT_EQ(copy->Genres(), a.album->Genres());
    EXPECT_NE(copy->ConnectHash(), a.album->ConnectHash());
    EXPECT_NE(copy->UniqueID(), a.album->UniqueID());
    EXPECT_TRUE(copy->TAVID().isEmpty());
    // The disc ids were set on the sample's first disc, so the copy's discs are taken by rank to
    // find its counterpart.
    EXPECT_EQ(s(copy->discsByRank().first()->TOC()), "150 18000 36000");
    EXPECT_EQ(s(copy->discsByRank().first()->TAVDiscID()), "88");
}

TEST_F(CBAlbumCopyTest, CopyTakesOneRunningNumberAndItsLevelsKeepTheirPlaces)
{
    setDefault("kPreferencesAutoIncrementIndexNumber", true);
    const SampleAlbum a = richSample();
    CBCollectible::setIndexCounter(20);
    CBAlbum* copy = CBAlbum::duplicate(a.album, context.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Index().value_or(0), 20);
    // The counter moves from 20 to 21, one step for the whole album, although the copy also brings
    // five tracks with numbers of their own.
    EXPECT_EQ(CBCollectible::indexCounter().value_or(0), 21);
    QList<int> sourceNumbers, copyNumbers;
    for (CBDisc* d : a.album->discsByRank())
        for (const CBTrack* t : d->allDiscTracks())
            sourceNumbers.append(t->Index().value_or(0));
    for (CBDisc* d : copy->discsByRank())
        for (const CBTrack* t : d->allDiscTracks())
            copyNumbers.append(t->Index().value_or(0));
    EXPECT_EQ(copyNumbers, sourceNumbers);
    // Numbering runs through a disc, header tracks included, and starts again on the next: four
    // tracks on the first disc, then one on the second.
    EXPECT_EQ(sourceNumbers, (QList<int>{1, 2, 3, 4, 1}));
}

TEST_F(CBAlbumCopyTest, DeletingTheCopysDiscsLeavesTheSourcesDiscs)
{
    const SampleAlbum a = sampleAlbum();
    CBAlbum* copy = CBAlbum::duplicate(a.album, context.get());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(save());
    // Only the copy's discs are deleted, not the copy itself. If a copied disc still shared tracks
    // or roles with its source, the deletion could reach them, which the counts on the source
    // below would show.
    for (CBDisc* d : copy->Discs())
        context->deleteObject(d);
    ASSERT_TRUE(save());
    EXPECT_TRUE(copy->Discs().isEmpty());
    EXPECT_EQ(a.album->Discs().size(), 2);
    // Counts the tracks under the header too, so a loss at that level would also be seen.
    EXPECT_EQ(a.disc1->getNumberTracks(), 4);
    EXPECT_EQ(a.part2->SubTracks().size(), 2);
    EXPECT_EQ(a.dawn->Artists().size(), 1);
}

TEST_F(CBAlbumCopyTest, LevelCopiesByTheLevelsOwnClass)
{
    const SampleAlbum a = sampleAlbum();
    a.intro->setOffset(QStringLiteral("33"));
    struct Case
    {
        // The source is held by its base type, so the copy's class has to come from the object
        // itself and not from the type the caller sees.
        CBMusicCollectible* source;
        std::function<bool(CBMusicCollectible*)> check;
    };
    const Case cases[] = {
        {a.disc1,
         [&a](CBMusicCollectible* copy) {
             // A copy of the wrong class gives null here, and the check then fails instead of
             // reading through a bad pointer.
             auto* d = dynamic_cast<CBDisc*>(copy);
             // A disc copied alone belongs to no album but brings its content: two direct tracks
             // and one header, with the same total as the source.
             return d && !d->Album() && d->Tracks().size() == 2 && d->Headers().size() == 1
                    && d->getNumberTracks() == a.disc1->getNumberTracks();
         }},
        {a.intro,
         [](CBMusicCollectible* copy) {
             auto* t = dynamic_cast<CBTrack*>(copy);
             // The track has no disc either, yet keeps its offset, its length and its position.
             return t && !t->Disc() && t->Offset() == u"33" && t->Length() == u"02:05" && t->Position() == 3;
         }},
        {a.part2,
         [](CBMusicCollectible* copy) {
             auto* t = dynamic_cast<CBTrack*>(copy);
             return t && t->SubTracks().size() == 2;
         }},
    };
    for (const Case& c : cases) {
        auto* copy = CBCast<CBMusicCollectible>(
            c.source->performSelector(QStringLiteral("duplicate:inContext:"), {CBVariant(c.source), CBVariant(context.get())}));
        ASSERT_TRUE(copy) << c.source->className().toStdString();
        EXPECT_NE(copy, c.source);
        EXPECT_TRUE(c.check(copy)) << c.source->className().toStdString();
    }
    // The source keeps what it had.
    EXPECT_EQ(a.disc1->Tracks().size(), 2);
    EXPECT_EQ(a.part2->SubTracks().size(), 2);
}

TEST_F(CBAlbumCopyTest, MusicValuesAreCopiedThroughTheirSetters)
{
    CBDisc* d = disc(album(), 3);
    CBTrack* t = track(d, QStringLiteral("Intro"));
    // Stored directly as "7" and "1", without a leading zero. The copy holds "07" and "01", which
    // shows that the values passed through the setters on the way and were not copied raw.
    t->setStoredValueForKey(QStringLiteral("7"), QStringLiteral("LengthSecs"));
    t->setStoredValueForKey(QStringLiteral("1"), QStringLiteral("LengthMins"));
    t->setBPM(90);
    t->setReleaseYear(QStringLiteral("1999"));
    t->setSubmissionDay(QStringLiteral("4"));
    t->setOriginalOrder(2);
    t->setLive(1);
    // Called on the base class, which still has to create a CBTrack; otherwise the cast gives
    // null.
    auto* copy = dynamic_cast<CBTrack*>(CBMusicCollectible::duplicate(t, context.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->storedValueForKey(QStringLiteral("LengthSecs")), QVariant(QStringLiteral("07")));
    EXPECT_EQ(copy->storedValueForKey(QStringLiteral("LengthMins")), QVariant(QStringLiteral("01")));
    EXPECT_EQ(copy->BPM(), 90);
    EXPECT_EQ(s(copy->ReleaseYear()), "1999");
    EXPECT_EQ(s(copy->SubmissionDay()), "4");
    EXPECT_EQ(copy->OriginalOrder(), 2);
    EXPECT_EQ(copy->Live(), 1);
    // The common copy adds no roles or children.
    EXPECT_TRUE(copy->Artists().isEmpty());
    EXPECT_EQ(copy->Disc(), nullptr);
}

// ---- Online ids ----

TEST_F(CBAlbumCopyTest, ClearingTheAlbumsIdClearsItsFirstDiscs)
{
    CBAlbum* a = album();
    a->setTAVID(QStringLiteral("501"));
    // Disc 2 is made before disc 1 on purpose: the disc to be cleared must be found by its number,
    // not by the order of creation.
    CBDisc* second = disc(a, 2);
    CBDisc* first = disc(a, 1);
    second->setTAVDiscID(QStringLiteral("12"));
    first->setTAVDiscID(QStringLiteral("11"));
    a->performSelector(QStringLiteral("clearTavID"));
    // The two cleared forms differ: the album's id becomes "0", the disc's becomes null.
    EXPECT_EQ(s(a->TAVID()), "0");
    EXPECT_TRUE(first->TAVDiscID().isNull());
    EXPECT_EQ(s(second->TAVDiscID()), "12");
}

// ---- Folder drops ----

TEST_F(CBAlbumCopyTest, DroppedPersonsAndCompositionsRankLastAndNoneRemovesThem)
{
    CBAlbum* a = album();
    artist(a, QStringLiteral("Ann Berg"), 1);
    artist(a, QStringLiteral("Tom Reed"), 2);
    auto* carl = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Carl"));
    a->performSelector(QStringLiteral("updateArtistPerson:"), {CBVariant(carl)});
    ASSERT_EQ(a->Artists().size(), 3);
    CBArtist* added = CBLevelFamily::byRank(a->Artists()).last();
    EXPECT_EQ(added->ArtistPerson(), carl);
    // The two artists hold ranks 1 and 2, so the dropped one gets 3.
    EXPECT_EQ(added->Rank(), 3);
    EXPECT_EQ(s(added->artistPersonString()), "Carl");
    // The link is checked from the person's side too: exactly one role, the one just added.
    EXPECT_EQ(carl->objectsForKey(QStringLiteral("Artist")), QList<CBManagedObject*>{added});

    // A value of another kind is refused, not added as an empty role.
    a->performSelector(QStringLiteral("updateArtistPerson:"), {CBVariant(person<CBComposerPerson>("ComposerPerson", QStringLiteral("X")))});
    EXPECT_EQ(a->Artists().size(), 3);

    auto* opus = person<CBComposition>("Composition", QStringLiteral("Opus 1"));
    a->performSelector(QStringLiteral("updateComposition:"), {CBVariant(opus)});
    ASSERT_EQ(a->Compositions().size(), 1);
    EXPECT_EQ(a->Compositions().first()->Composition(), opus);
    // With no composition there before, ranking starts at 1.
    EXPECT_EQ(a->Compositions().first()->Rank(), 1);
    auto* choir = person<CBChorusPerson>("ChorusPerson", QStringLiteral("Choir"));
    a->updateChorusPerson(choir);
    EXPECT_EQ(s(a->allChorusesString()), "Choir");
    ASSERT_TRUE(save());

    // The folder of albums without an artist: the roles go with the album's link to them, so the
    // persons are free to be deleted.
    a->performSelector(QStringLiteral("updateArtistPerson:"), {QVariant()});
    EXPECT_TRUE(a->Artists().isEmpty());
    EXPECT_TRUE(carl->objectsForKey(QStringLiteral("Artist")).isEmpty());
    // The person is deleted only after the roles are gone, and the save must accept it.
    context->deleteObject(carl);
    EXPECT_TRUE(save());
    EXPECT_EQ(a->Compositions().size(), 1);
}

TEST_F(CBAlbumCopyTest, CreditDropsKeepTheOtherRoles)
{
    CBAlbum* a = album();
    credit(a, QStringLiteral("Eve"), 1, 1);
    credit(a, QStringLiteral("Paul"), 2, 2);
    credit(a, QStringLiteral("Una"), 4, 3);
    // The third argument of credit is the role id. The empty value removes Eve, whose role is 1,
    // and leaves Paul with 2 and Una with 4.
    a->performSelector(QStringLiteral("updateEngineer:"), {QVariant()});
    QList<int> roles;
    for (const CBCredit* c : CBLevelFamily::byRank(a->Credits()))
        roles.append(c->RoleID().value_or(0));
    EXPECT_EQ(roles, (QList<int>{2, 4}));

    auto* pia = person<CBCreditPerson>("CreditPerson", QStringLiteral("Pia"));
    a->performSelector(QStringLiteral("updateProducer:"), {CBVariant(pia)});
    ASSERT_EQ(a->Credits().size(), 3);
    const CBCredit* added = CBLevelFamily::byRank(a->Credits()).last();
    EXPECT_EQ(added->CreditPerson(), pia);
    EXPECT_EQ(added->RoleID(), 2);
    // Two credits were left after the removal, so the new one ranks 3.
    EXPECT_EQ(added->Rank(), 3);
    // Only credits of the producer role are joined, in rank order: Una, with role 4, is left out.
    EXPECT_EQ(s(a->producerString()), "Paul; Pia");
    // The same person is dropped again for another role, so Pia now holds two credits and each
    // string has to pick out its own.
    a->updateUserCredit2(pia);
    EXPECT_EQ(s(a->userCredit2String()), "Pia");
    EXPECT_TRUE(save());
}

// ---- User-field upkeep ----

TEST_F(CBAlbumCopyTest, UserFieldUpkeepReachesTheDiscsAndBelow)
{
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
    const Field* era = addField(QStringLiteral("Era"), Field::TypeText, QStringLiteral("1;8"));
    const SampleAlbum a = sampleAlbum();
    // One level of each kind, from the album down to a subtrack, with the album first so that
    // mid(1) below gives the levels beneath it.
    const QList<CBMusicCollectible*> levels = {a.album, a.disc1, a.header, a.part2, a.subA};
    for (CBMusicCollectible* level : levels) {
        level->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
        level->addUserDefinedValueFromString(QStringLiteral("70s"), era);
    }

    // The field now applies to albums only: the levels below lose their values.
    a.album->performSelector(QStringLiteral("changeTableViewType:forFieldMetaKey:"), {QStringLiteral("1"), mood->MetaKey()});
    EXPECT_TRUE(a.album->getUserDefinedValueForField(mood));
    for (CBMusicCollectible* level : levels.mid(1))
        EXPECT_FALSE(level->getUserDefinedValueForField(mood)) << level->className().toStdString();

    // The list takes non-const pointers, hence the cast. Unlike the change above, this removal
    // empties the album as well, so the loop covers all five levels.
    a.album->removeUserDefinedValuesFromFieldList({const_cast<Field*>(era)});
    for (CBMusicCollectible* level : levels)
        EXPECT_FALSE(level->getUserDefinedValueForField(era)) << level->className().toStdString();
}
