#pragma once

// Builders for the header and sub-track suites: a level with one of every role, composition and
// shared pick-list value, and the check of a copy of them.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"

class CBLevelFamilyFixture : public CBMusicFixture
{
protected:
    // Artist "Ann Berg", composer "Tom Reed", producer "Hanna Lind", musician "Zola", chorus
    // "Choir", conductor "Maestro", orchestra "Strings", composition "Opus 1"; genre "Jazz",
    // studio "Abbey", label "Blue Note", track pick list "Live".
    void addOneOfEverything(CBMusicCollectible* level)
    {
        artist(level, QStringLiteral("Ann Berg"));
        composer(level, QStringLiteral("Tom Reed"));
        credit(level, QStringLiteral("Hanna Lind"), 2);
        musician(level, QStringLiteral("Zola"));
        role<CBChorus>("Chorus", "ChorusPerson", person<CBChorusPerson>("ChorusPerson", QStringLiteral("Choir")), level,
                       "Choruses");
        role<CBConductor>("Conductor", "ConductorPerson",
                          person<CBConductorPerson>("ConductorPerson", QStringLiteral("Maestro")), level, "Conductors");
        role<CBOrchestra>("Orchestra", "OrchestraPerson",
                          person<CBOrchestraPerson>("OrchestraPerson", QStringLiteral("Strings")), level, "Orchestras");
        auto* link = insert<CBCompositionCollectible>("CompositionCollectible");
        link->setComposition(person<CBComposition>("Composition", QStringLiteral("Opus 1")));
        level->addCompositionsObject(link);
        level->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz")));
        level->addStudiosObject(person<CBLookupItemMusic>("Studio", QStringLiteral("Abbey")));
        level->setLabel(person<CBLabel>("Label", QStringLiteral("Blue Note")));
        level->setTrackLookup1(person<CBLookupItemMusic>("TrackLookup1", QStringLiteral("Live")));
    }

    // The copy has new roles and composition links naming what the source's name, the source keeps
    // its own, and both share the pick-list values.
    static void expectCopiedPeopleAndValues(const CBMusicCollectible* source, const CBMusicCollectible* copy)
    {
        struct RoleSet
        {
            const char* set;
            const char* personKey;
        };
        const RoleSet sets[] = {{"Artists", "ArtistPerson"},       {"Composers", "ComposerPerson"},
                                {"Credits", "CreditPerson"},       {"Musicians", "MusicianPerson"},
                                {"Choruses", "ChorusPerson"},      {"Conductors", "ConductorPerson"},
                                {"Orchestras", "OrchestraPerson"}, {"Compositions", "Composition"}};
        for (const RoleSet& set : sets) {
            SCOPED_TRACE(set.set);
            const QList<CBManagedObject*> mine = source->objectsForKey(QString::fromLatin1(set.set));
            const QList<CBManagedObject*> theirs = copy->objectsForKey(QString::fromLatin1(set.set));
            ASSERT_EQ(mine.size(), 1);
            ASSERT_EQ(theirs.size(), 1);
            EXPECT_NE(mine[0], theirs[0]);
            EXPECT_EQ(CBObjectFromVariant(theirs[0]->valueForKey(QString::fromLatin1(set.personKey))),
                      CBObjectFromVariant(mine[0]->valueForKey(QString::fromLatin1(set.personKey))));
        }
        EXPECT_EQ(copy->Genres(), source->Genres());
        EXPECT_EQ(copy->Studios(), source->Studios());
        EXPECT_EQ(copy->Label(), source->Label());
        EXPECT_EQ(copy->TrackLookup1(), source->TrackLookup1());
        EXPECT_EQ(s(copy->labelString()), "Blue Note");
        EXPECT_EQ(s(copy->trackLookup1String()), "Live");
    }
};
