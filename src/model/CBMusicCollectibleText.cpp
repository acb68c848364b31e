// The texts every music level shows of its people, pick-list values and numbers: list columns,
// sort keys, folder and list titles, the alphabet bar.

#include "model/CBMusicCollectible.h"

#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBInstrument.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"
#include "platform/CBUserDefaults.h"

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral("; ");

template<class Role>
QList<Role*> byRank(QList<Role*> roles)
{
    std::stable_sort(roles.begin(), roles.end(),
                     [](const Role* a, const Role* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return roles;
}

CBPerson* personOf(const CBRole* role)
{
    return role ? role->person() : nullptr;
}

CBComposition* compositionOf(const CBCompositionCollectible* link)
{
    return link ? link->Composition() : nullptr;
}

// The texts joined by "; ", null texts left out.
template<class Item, class Text>
QString joined(const QList<Item*>& items, Text text)
{
    QStringList parts;
    for (Item* item : items) {
        const QString part = text(item);
        if (!part.isNull())
            parts.append(part);
    }
    return parts.join(kSeparator);
}

// Persons' names (shown form, unless `name` says otherwise) of roles in the given order; persons
// without a display name are left out.
template<class Role>
QString personNames(const QList<Role*>& roles, QString (CBPerson::*name)() const = &CBPerson::DisplayNameOrFirstLastName)
{
    return joined(roles, [name](const Role* role) {
        CBPerson* person = personOf(role);
        return person && !person->DisplayName().isNull() ? (person->*name)() : QString();
    });
}

template<class Role>
QString personSortNames(const QList<Role*>& roles)
{
    return joined(roles, [](const Role* role) {
        CBPerson* person = personOf(role);
        return person ? person->theSortName() : QString();
    });
}

// The distinct persons of the roles, for the pick-list style joins (sorted by the list helpers).
template<class Role>
QList<CBManagedObject*> distinctPersons(const QList<Role*>& roles)
{
    QList<CBManagedObject*> persons;
    for (const Role* role : roles)
        if (CBPerson* person = personOf(role); person && !persons.contains(person))
            persons.append(person);
    return persons;
}

QList<CBManagedObject*> distinctCompositions(const QList<CBCompositionCollectible*>& links)
{
    QList<CBManagedObject*> compositions;
    for (const CBCompositionCollectible* link : links)
        if (CBComposition* composition = compositionOf(link); composition && !compositions.contains(composition))
            compositions.append(composition);
    return compositions;
}

template<class Item>
QList<CBManagedObject*> managed(const QList<Item*>& items)
{
    return QList<CBManagedObject*>(items.begin(), items.end());
}

QString orEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("") : text;
}

} // namespace

// ---- Rank-ordered joins ----

QString CBMusicCollectible::allArtistsString() const
{
    return personNames(byRank(getMusicArtists()));
}

QString CBMusicCollectible::allComposersString() const
{
    return personNames(byRank(getMusicComposers()));
}

QString CBMusicCollectible::allConductorsString() const
{
    return personNames(byRank(getMusicConductors()));
}

QString CBMusicCollectible::allOrchestrasString() const
{
    return personNames(byRank(getMusicOrchestras()));
}

QString CBMusicCollectible::allChorusesString() const
{
    return personNames(byRank(getMusicChoruses()));
}

QString CBMusicCollectible::allCompositionsString() const
{
    return joined(byRank(getMusicCompositions()), [](const CBCompositionCollectible* link) {
        CBComposition* composition = compositionOf(link);
        return composition ? composition->DisplayName() : QString();
    });
}

// "Name(Instrument);Name": no space anywhere, unlike the other joins.
QString CBMusicCollectible::allMusiciansString() const
{
    QStringList entries;
    for (const CBMusician* musician : byRank(getMusicMusicians())) {
        CBPerson* person = personOf(musician);
        if (!person || person->DisplayName().isEmpty())
            continue;
        const QString name = person->DisplayNameOrFirstLastName();
        const CBInstrument* instrument = musician->Instrument();
        const QString instrumentName = instrument ? instrument->DisplayName() : QString();
        entries.append(instrumentName.isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, instrumentName));
    }
    return entries.join(u';');
}

// ---- Sort forms in the sets' own order ----

QString CBMusicCollectible::allComposersStringSort() const
{
    return personSortNames(getMusicComposers());
}

QString CBMusicCollectible::allConductorsStringSort() const
{
    return personSortNames(getMusicConductors());
}

QString CBMusicCollectible::allOrchestrasStringSort() const
{
    return personSortNames(getMusicOrchestras());
}

QString CBMusicCollectible::allChorusesStringSort() const
{
    return personSortNames(getMusicChoruses());
}

QString CBMusicCollectible::allMusiciansStringSort() const
{
    return personSortNames(getMusicMusicians());
}

QString CBMusicCollectible::allCompositionsStringSort() const
{
    return joined(getMusicCompositions(), [](const CBCompositionCollectible* link) {
        CBComposition* composition = compositionOf(link);
        return composition ? composition->theSortName() : QString();
    });
}

// ---- Other person forms ----

// The level's own artists (not the inherited ones), by the name the user sorts persons on.
QString CBMusicCollectible::allArtistsStringSort() const
{
    const bool onDisplayName =
        CBUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("kPreferencesSortOnPersonDisplayName"));
    return joined(byRank(Artists()), [onDisplayName](const CBArtist* artist) {
        CBPerson* person = personOf(artist);
        if (!person)
            return QString();
        return onDisplayName ? person->DisplayName() : person->theSortName();
    });
}

QString CBMusicCollectible::allArtistsStringWithoutSwapping() const
{
    return personNames(getMusicArtists(), &CBPerson::DisplayName);
}

QString CBMusicCollectible::allComposersStringWithoutSwapping() const
{
    return personNames(getMusicComposers(), &CBPerson::DisplayName);
}

QList<CBPerson*> CBMusicCollectible::allArtistsArray() const
{
    QList<CBPerson*> persons;
    for (const CBArtist* artist : byRank(getInheritedMusicArtists()))
        if (CBPerson* person = personOf(artist); person && !person->DisplayName().isNull() && !persons.contains(person))
            persons.append(person);
    return persons;
}

// A person whose last name is stored empty has no letter to give and is left out.
QString CBMusicCollectible::allArtistsFirstLetterString() const
{
    QStringList letters;
    for (const CBPerson* person : allArtistsArray()) {
        const QString name = person->LastNameOrDisplayNameIfEmpty();
        if (!name.isEmpty())
            letters.append(CBString::getFirstLetter(name));
    }
    return letters.join(kSeparator);
}

QString CBMusicCollectible::alphabetBarFirstLetter() const
{
    return allArtistsFirstLetterString();
}

QString CBMusicCollectible::composerStringSort() const
{
    return joined(byRank(getMusicComposers()), [](const CBComposer* composer) {
        CBPerson* person = personOf(composer);
        return person ? person->theSortName() : QString();
    });
}

QString CBMusicCollectible::composerString() const
{
    return personString(QStringLiteral("Composer"), false);
}

QString CBMusicCollectible::musicianString() const
{
    return personString(QStringLiteral("Musician"), false);
}

QString CBMusicCollectible::musicianStringSort() const
{
    return personString(QStringLiteral("Musician"), true);
}

// ---- Pick-list joins (ordered by sort name) ----

QString CBMusicCollectible::genresString() const
{
    return getLookupItemListString(managed(getMusicGenres()));
}

QString CBMusicCollectible::genresStringSort() const
{
    return getLookupItemListStringSort(managed(getMusicGenres()));
}

QString CBMusicCollectible::studiosString() const
{
    return getLookupItemListString(managed(getMusicStudios()));
}

QString CBMusicCollectible::studiosStringSort() const
{
    return getLookupItemListStringSort(managed(getMusicStudios()));
}

QString CBMusicCollectible::compositionsString() const
{
    return getLookupItemListString(distinctCompositions(getMusicCompositions()));
}

QString CBMusicCollectible::compositionsStringSort() const
{
    return getLookupItemListStringSort(distinctCompositions(getMusicCompositions()));
}

QString CBMusicCollectible::conductorsString() const
{
    return getLookupItemListString(distinctPersons(getMusicConductors()));
}

QString CBMusicCollectible::conductorsStringSort() const
{
    return getLookupItemListStringSort(distinctPersons(getMusicConductors()));
}

QString CBMusicCollectible::orchestrasString() const
{
    return getLookupItemListString(distinctPersons(getMusicOrchestras()));
}

QString CBMusicCollectible::orchestrasStringSort() const
{
    return getLookupItemListStringSort(distinctPersons(getMusicOrchestras()));
}

QString CBMusicCollectible::chorusesString() const
{
    return getLookupItemListString(distinctPersons(getMusicChoruses()));
}

QString CBMusicCollectible::chorusesStringSort() const
{
    return getLookupItemListStringSort(distinctPersons(getMusicChoruses()));
}

// ---- Search texts ----

void CBMusicCollectible::addSearchFieldsToSet(QSet<QString>& texts)
{
    auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.insert(text);
    };
    auto addPersons = [&add](const auto& roles) {
        for (const CBRole* role : roles)
            if (const CBPerson* person = personOf(role))
                add(person->DisplayName());
    };
    add(Title());
    if (const CBLabel* label = Label())
        add(label->DisplayName());
    addPersons(Artists());
    addPersons(Choruses());
    addPersons(Conductors());
    addPersons(Composers());
    for (const CBCompositionCollectible* link : Compositions())
        if (const CBComposition* composition = compositionOf(link))
            add(composition->DisplayName());
    addPersons(Credits());
    addPersons(Musicians());
    addPersons(Orchestras());
    for (const QString& text : userFieldSearchTexts())
        add(text);
}

// ---- List titles and numbers ----

QString CBMusicCollectible::theTitle() const
{
    return orEmpty(Title());
}

QString CBMusicCollectible::theArtists() const
{
    return orEmpty(allArtistsString());
}

QString CBMusicCollectible::theComposers() const
{
    return orEmpty(allComposersString());
}

QString CBMusicCollectible::theReleaseYear() const
{
    const QString year = ReleaseYear();
    return year.isEmpty() ? QStringLiteral("") : QStringLiteral("(%1)").arg(year);
}

// "Who - Title (mm:ss)" or "Title - Who (mm:ss)" as the user orders it; composers before artists.
QString CBMusicCollectible::outlineTitle() const
{
    QString who = theComposers();
    if (who.isEmpty())
        who = theArtists();
    const QString minutes = LengthMins();
    const QString seconds = LengthSecs();
    if (who.isEmpty())
        return QStringLiteral("%1 (%2:%3)").arg(theTitle(), minutes, seconds);
    const bool whoFirst =
        CBUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("kPreferencesDisplayFormatForTracksDiscs")) != 0;
    return whoFirst ? QStringLiteral("%1 - %2 (%3:%4)").arg(who, theTitle(), minutes, seconds)
                    : QStringLiteral("%1 - %2 (%3:%4)").arg(theTitle(), who, minutes, seconds);
}

QString CBMusicCollectible::positionString() const
{
    const int position = Position().value_or(0);
    return position > 0 ? QString::number(position) : QStringLiteral("");
}

void CBMusicCollectible::registerTextForms(CBClass& cls)
{
    using T = CBMusicCollectible;
    const std::initializer_list<std::pair<const char*, QString (T::*)() const>> texts = {
        {"allArtistsString", &T::allArtistsString},
        {"allComposersString", &T::allComposersString},
        {"allConductorsString", &T::allConductorsString},
        {"allOrchestrasString", &T::allOrchestrasString},
        {"allChorusesString", &T::allChorusesString},
        {"allCompositionsString", &T::allCompositionsString},
        {"allMusiciansString", &T::allMusiciansString},
        {"allComposersStringSort", &T::allComposersStringSort},
        {"allConductorsStringSort", &T::allConductorsStringSort},
        {"allOrchestrasStringSort", &T::allOrchestrasStringSort},
        {"allChorusesStringSort", &T::allChorusesStringSort},
        {"allMusiciansStringSort", &T::allMusiciansStringSort},
        {"allCompositionsStringSort", &T::allCompositionsStringSort},
        {"allArtistsStringSort", &T::allArtistsStringSort},
        {"allArtistsStringWithoutSwapping", &T::allArtistsStringWithoutSwapping},
        {"allComposersStringWithoutSwapping", &T::allComposersStringWithoutSwapping},
        {"allArtistsFirstLetterString", &T::allArtistsFirstLetterString},
        {"alphabetBarFirstLetter", &T::alphabetBarFirstLetter},
        {"composerStringSort", &T::composerStringSort},
        {"composerString", &T::composerString},
        {"musicianString", &T::musicianString},
        {"musicianStringSort", &T::musicianStringSort},
        {"genresString", &T::genresString},
        {"genresStringSort", &T::genresStringSort},
        {"studiosString", &T::studiosString},
        {"studiosStringSort", &T::studiosStringSort},
        {"compositionsString", &T::compositionsString},
        {"compositionsStringSort", &T::compositionsStringSort},
        {"conductorsString", &T::conductorsString},
        {"conductorsStringSort", &T::conductorsStringSort},
        {"orchestrasString", &T::orchestrasString},
        {"orchestrasStringSort", &T::orchestrasStringSort},
        {"chorusesString", &T::chorusesString},
        {"chorusesStringSort", &T::chorusesStringSort},
        {"theTitle", &T::theTitle},
        {"theArtists", &T::theArtists},
        {"theComposers", &T::theComposers},
        {"theReleaseYear", &T::theReleaseYear},
        {"outlineTitle", &T::outlineTitle},
        {"positionString", &T::positionString},
    };
    for (const auto& [name, getter] : texts)
        cls.addKey(QString::fromLatin1(name), getter);
    cls.addKey(QStringLiteral("allArtistsArray"), &T::allArtistsArray);
}
