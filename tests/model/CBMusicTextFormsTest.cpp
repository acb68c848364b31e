// The texts the music levels show of their people, pick-list values and lengths.

#include "CBMusicFixture.h"

#include "model/CBInstrument.h"

#include <functional>

class CBMusicTextForms : public CBMusicFixture
{
protected:
    CBMusician* musician(CBManagedObject* owner, const QString& name, const QString& instrument, int rank)
    {
        auto* m = role<CBMusician>("Musician", "MusicianPerson", person<CBMusicianPerson>("MusicianPerson", name), owner,
                                   "Musicians", rank);
        if (!instrument.isNull())
            m->setInstrument(person<CBInstrument>("Instrument", instrument));
        return m;
    }

    CBComposer* composer(CBManagedObject* owner, const QString& name, int rank)
    {
        return role<CBComposer>("Composer", "ComposerPerson", person<CBComposerPerson>("ComposerPerson", name), owner,
                                "Composers", rank);
    }

    CBLookupItemMusic* genre(const QString& name)
    {
        return person<CBLookupItemMusic>("Genre", name);
    }
};

TEST_F(CBMusicTextForms, RoleStringsFollowRankAndTheNameOrderPreference)
{
    auto* t = track(disc(album()), QStringLiteral("Blue Hour"));
    composer(t, QStringLiteral("Hanna Lind"), 2);
    composer(t, QStringLiteral("Ann Berg"), 1);
    EXPECT_EQ(t->allComposersString(), QStringLiteral("Ann Berg; Hanna Lind"));
    EXPECT_EQ(t->composerStringSort(), QStringLiteral("Berg, Ann; Lind, Hanna"));
    // The set-order sort form names both, in whatever order.
    const QStringList sortNames = t->allComposersStringSort().split(QStringLiteral("; "));
    EXPECT_EQ(QSet<QString>(sortNames.begin(), sortNames.end()),
              (QSet<QString>{QStringLiteral("Berg, Ann"), QStringLiteral("Lind, Hanna")}));

    setDefault("kPreferencesShowLastFirstName", 1);
    EXPECT_EQ(t->allComposersString(), QStringLiteral("Berg, Ann; Lind, Hanna"));
    EXPECT_EQ(t->allComposersStringWithoutSwapping().split(QStringLiteral("; ")).size(), 2);
    EXPECT_FALSE(t->allComposersStringWithoutSwapping().contains(u','));
}

TEST_F(CBMusicTextForms, MusiciansJoinWithoutSpacesAndSkipNamelessPersons)
{
    auto* t = track(disc(album()), QStringLiteral("x"));
    musician(t, QStringLiteral("Ann Berg"), QStringLiteral("Piano"), 1);
    musician(t, QString(), QStringLiteral("Drums"), 2)->MusicianPerson()->setDisplayName(QStringLiteral(""));
    musician(t, QStringLiteral("Tom Reed"), QStringLiteral(""), 3);
    musician(t, QStringLiteral("Zola"), QString(), 4);
    EXPECT_EQ(t->allMusiciansString(), QStringLiteral("Ann Berg(Piano);Tom Reed;Zola"));
}

TEST_F(CBMusicTextForms, ArtistFormsCountAPersonLinkedTwiceOnceWhereTheyMustBeDistinct)
{
    auto* d = disc(album());
    artist(d, QStringLiteral("Tom Reed"), 1);
    artist(d, QStringLiteral("Zola"), 2);
    artist(d, QStringLiteral("Tom Reed"), 3);
    person<CBArtistPerson>("ArtistPerson", QStringLiteral("Zola"))->setLastName(QString());

    EXPECT_EQ(d->allArtistsString(), QStringLiteral("Tom Reed; Zola; Tom Reed"));
    ASSERT_EQ(d->allArtistsArray().size(), 2);
    EXPECT_EQ(d->allArtistsFirstLetterString(), QStringLiteral("R; Z"));
    EXPECT_EQ(d->alphabetBarFirstLetter(), QStringLiteral("R; Z"));
    EXPECT_EQ(d->valueForKey(QStringLiteral("allArtistsArray")).toList().size(), 2);

    // Sort names unless the user sorts persons on their display names.
    EXPECT_EQ(d->allArtistsStringSort(), QStringLiteral("Reed, Tom; Zola; Reed, Tom"));
    setDefault("kPreferencesSortOnPersonDisplayName", true);
    EXPECT_EQ(d->allArtistsStringSort(), QStringLiteral("Tom Reed; Zola; Tom Reed"));
}

TEST_F(CBMusicTextForms, PickListJoinsSortByTheirSortNames)
{
    setDefault("kPreferencesTitleSort", QStringList{QStringLiteral("the")});
    auto* t = track(disc(album()), QStringLiteral("x"));
    t->addGenresObject(genre(QStringLiteral("Soul")));
    t->addGenresObject(genre(QStringLiteral("The Blues")));
    t->addGenresObject(genre(QStringLiteral("Jazz")));
    EXPECT_EQ(t->genresString(), QStringLiteral("The Blues; Jazz; Soul"));
    EXPECT_EQ(t->valueForKey(QStringLiteral("genresString")).toString(), t->genresString());
    EXPECT_EQ(t->studiosString(), QStringLiteral(""));
}

TEST_F(CBMusicTextForms, OutlineTitleNamesComposersBeforeArtistsInTheUsersOrder)
{
    auto* d = disc(album());
    auto* plain = track(d, QStringLiteral("Blue Hour"));
    plain->setLengthFromSecs(562);
    auto* byArtist = track(d, QStringLiteral("Blue Hour"));
    byArtist->setLengthFromSecs(562);
    artist(byArtist, QStringLiteral("Ann Berg"));
    auto* byComposer = track(d, QStringLiteral("Blue Hour"));
    byComposer->setLengthFromSecs(562);
    artist(byComposer, QStringLiteral("Ann Berg"));
    composer(byComposer, QStringLiteral("Hanna Lind"), 1);

    struct Case
    {
        CBTrack* track;
        int format;
        const char* expected;
    } cases[] = {
        {plain, 1, "Blue Hour (09:22)"},
        {byArtist, 1, "Ann Berg - Blue Hour (09:22)"},
        {byArtist, 0, "Blue Hour - Ann Berg (09:22)"},
        // The preferences' second option ("Index Title - Artist") stores 2.
        {byArtist, 2, "Blue Hour - Ann Berg (09:22)"},
        {byComposer, 1, "Hanna Lind - Blue Hour (09:22)"},
    };
    for (const Case& c : cases) {
        setDefault("kPreferencesDisplayFormatForTracksDiscs", c.format);
        EXPECT_EQ(c.track->outlineTitle(), QString::fromUtf8(c.expected));
        EXPECT_EQ(c.track->valueForKey(QStringLiteral("outlineTitle")).toString(), QString::fromUtf8(c.expected));
    }
}

TEST_F(CBMusicTextForms, NumberAndYearTexts)
{
    auto* t = track(disc(album()), QString());
    EXPECT_EQ(t->positionString(), QStringLiteral(""));
    EXPECT_EQ(t->theTitle(), QStringLiteral(""));
    EXPECT_EQ(t->theReleaseYear(), QStringLiteral(""));
    t->setPosition(3);
    t->setReleaseYear(QStringLiteral("1999"));
    EXPECT_EQ(t->positionString(), QStringLiteral("3"));
    EXPECT_EQ(t->theReleaseYear(), QStringLiteral("(1999)"));
}

TEST_F(CBMusicTextForms, SortTitlesFollowTheirPreferencesTheMomentTheyChange)
{
    // The sort title's preferences are read once and kept until one of them changes: each step
    // shows in the very next answer, on this thread as on another.
    CBAlbum* a = album(QStringLiteral("The Wall"));
    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* expected;
    } steps[] = {
        {"the fixture's articles", [] {}, "Wall"},
        {"no articles", [] { setDefault("kPreferencesTitleSort", QStringList{}); }, "The Wall"},
        {"another article", [] { setDefault("kPreferencesTitleSort", QStringList{QStringLiteral("the")}); }, "Wall"},
        {"a sort title", [a] { a->setTitleSort(QStringLiteral("Zed")); }, "Zed"},
        {"sort titles ignored", [] { setDefault("kPreferencesDoNotSortOnSortTitle", true); }, "The Wall"},
        {"unless they are shown", [] { setDefault("kPreferencesShowSortTitlesForCollectibles", true); }, "Zed"},
        {"shown no more", [] { defaults().removeObjectForKey(QStringLiteral("kPreferencesShowSortTitlesForCollectibles")); },
         "The Wall"},
        {"ignored no more", [] { setDefault("kPreferencesDoNotSortOnSortTitle", false); }, "Zed"},
        {"no sort title", [a] { a->setTitleSort(QString()); }, "Wall"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(a->titleForSorting(), QString::fromUtf8(step.expected));
        EXPECT_EQ(a->valueForKey(QStringLiteral("titleForSorting")).toString(), QString::fromUtf8(step.expected));
    }
}
