// The texts every music level shows of its people, pick-list values, credits and numbers, and the
// texts it inherits: list columns, sort keys, folder and list titles, the alphabet bar.

#include "foundation/CBPreferenceKeys.h"
#include "model/CBMusicCollectible.h"

#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBInstrument.h"
#include "model/CBLabel.h"
#include "model/CBLevelFamily.h"
#include "model/CBRoles.h"
#include "platform/CBUserDefaults.h"

#include <algorithm>

namespace {

// Shared by joined() and the first-letter text; allMusiciansString() joins with a bare ';'
// instead.
const QString kSeparator = QStringLiteral("; ");

using CBLevelFamily::byRank;

// Covers both a null role and a role that has lost its person: either gives null, so callers need
// a single test.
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
    // Drops null parts but keeps empty ones: "A", null, "B" give "A; B", while "A", "", "B" give
    // "A; ; B". A text function that wants an item skipped must therefore return QString(), not
    // "".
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
    // The test is on DisplayName() whatever form `name` asks for, so a person whose display name
    // is null is left out even when a first and last name could be shown.
    return joined(roles, [name](const Role* role) {
        CBPerson* person = personOf(role);
        return person && !person->DisplayName().isNull() ? (person->*name)() : QString();
    });
}

// Unlike personNames(), this asks for no display name: a person counts as soon as theSortName() is
// not null, so the shown and the sort text of the same roles may differ in length.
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
    // Persons are compared by pointer, so one person in two roles is listed once, while two
    // persons with the same name both stay. The first role decides the place.
    QList<CBManagedObject*> persons;
    for (const Role* role : roles)
        if (CBPerson* person = personOf(role); person && !persons.contains(person))
            persons.append(person);
    return persons;
}

// Compared by pointer as in distinctPersons(): a composition linked twice to a level comes out
// once, and links without a composition are skipped.
QList<CBManagedObject*> distinctCompositions(const QList<CBCompositionCollectible*>& links)
{
    QList<CBManagedObject*> compositions;
    for (const CBCompositionCollectible* link : links)
        if (CBComposition* composition = compositionOf(link); composition && !compositions.contains(composition))
            compositions.append(composition);
    return compositions;
}

// A QList of a derived pointer type does not convert to a QList of the base pointer type, so the
// pointers are copied one by one. Duplicates are kept, and the objects themselves are not copied.
template<class Item>
QList<CBManagedObject*> managed(const QList<Item*>& items)
{
    return QList<CBManagedObject*>(items.begin(), items.end());
}

// Turns a null text into an empty one that is not null, for callers that tell the two apart as
// joined() does.
QString orEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("") : text;
}

// The name of a pick-list value; sort names go without the leading article.
QString pickListName(const CBLookupItem* value, bool sortForm)
{
    // Null in, null out: inheritedText() reads that as "this level has none" and asks the parent.
    if (!value)
        return {};
    return sortForm ? value->theSortName() : value->DisplayName();
}

// Only albums and discs have a format; asked by key, a header or a track would answer its
// parent's, so the stored relation is read.
const CBLookupItem* formatOf(const CBMusicCollectible* level)
{
    // The cast gives null both when nothing is stored and when the stored object is no pick-list
    // value; pickListName() then answers a null text.
    return dynamic_cast<const CBLookupItem*>(CBObjectFromVariant(level->storedValueForKey(QStringLiteral("Format"))));
}

} // namespace

// ---- Rank-ordered joins ----

QString CBMusicCollectible::allArtistsString() const
{
    // byRank() sets the order and personNames() the shown form. The next four methods do the same
    // for their own kind of role.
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
    // One entry per link, in rank order, so a composition linked twice shows twice here;
    // compositionsString() makes them distinct first.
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
        // Stricter than personNames(): an empty display name also drops the person, which keeps
        // entries such as "(Piano)" out of the text.
        if (!person || person->DisplayName().isEmpty())
            continue;
        const QString name = person->DisplayNameOrFirstLastName();
        const CBInstrument* instrument = musician->Instrument();
        const QString instrumentName = instrument ? instrument->DisplayName() : QString();
        // The two-argument arg() fills both places in one pass, so a "%2" inside a name stays as
        // it is. "Ann" on "Piano" and "Bob" without an instrument give "Ann(Piano);Bob".
        entries.append(instrumentName.isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, instrumentName));
    }
    return entries.join(u';');
}

// ---- Sort forms ----

// Every level orders its composers and musicians by Rank.
QString CBMusicCollectible::allComposersStringSort() const
{
    // Both names give one text, so a change to composerStringSort() changes this key too.
    return composerStringSort();
}

QString CBMusicCollectible::allMusiciansStringSort() const
{
    return personSortNames(byRank(getMusicMusicians()));
}

QString CBMusicCollectible::allConductorsStringSort() const
{
    const QList<CBConductor*> roles = getMusicConductors();
    // Where sortsEveryRoleByRank() is false the roles stay in the order the getter returns them,
    // so this text may list the conductors in another order than allConductorsString(), which goes
    // by rank on every level. Orchestras and choruses below follow the same rule.
    return personSortNames(sortsEveryRoleByRank() ? byRank(roles) : roles);
}

QString CBMusicCollectible::allOrchestrasStringSort() const
{
    const QList<CBOrchestra*> roles = getMusicOrchestras();
    return personSortNames(sortsEveryRoleByRank() ? byRank(roles) : roles);
}

QString CBMusicCollectible::allChorusesStringSort() const
{
    const QList<CBChorus*> roles = getMusicChoruses();
    return personSortNames(sortsEveryRoleByRank() ? byRank(roles) : roles);
}

QString CBMusicCollectible::allCompositionsStringSort() const
{
    // Links are taken as the getter returns them, without byRank(), so the order may differ from
    // that of allCompositionsString().
    return joined(getMusicCompositions(), [](const CBCompositionCollectible* link) {
        CBComposition* composition = compositionOf(link);
        return composition ? composition->theSortName() : QString();
    });
}

// ---- Other person forms ----

// The level's own artists (not the inherited ones), by the name the user sorts persons on.
QString CBMusicCollectible::allArtistsStringSort() const
{
    // Read once, before the join, so that every artist in one text is written in the same form.
    const bool onDisplayName =
        CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesSortOnPersonDisplayName);
    // Reads Artists() where allArtistsString() reads getMusicArtists(). A null name in the chosen
    // form drops the artist, since joined() skips null parts.
    return joined(byRank(Artists()), [onDisplayName](const CBArtist* artist) {
        CBPerson* person = personOf(artist);
        if (!person)
            return QString();
        return onDisplayName ? person->DisplayName() : person->theSortName();
    });
}

QString CBMusicCollectible::allArtistsStringWithoutSwapping() const
{
    // Differs from allArtistsString() twice: the name is the plain DisplayName(), and the artists
    // are not put in rank order. The composers below are handled alike.
    return personNames(getMusicArtists(), &CBPerson::DisplayName);
}

QString CBMusicCollectible::allComposersStringWithoutSwapping() const
{
    return personNames(getMusicComposers(), &CBPerson::DisplayName);
}

QList<CBPerson*> CBMusicCollectible::allArtistsArray() const
{
    // A person in several artist roles keeps the place of the best placed one, because the roles
    // are walked in rank order and later repeats are skipped.
    QList<CBPerson*> persons;
    for (const CBArtist* artist : byRank(getInheritedMusicArtists()))
        if (CBPerson* person = personOf(artist); person && !person->DisplayName().isNull() && !persons.contains(person))
            persons.append(person);
    return persons;
}

// A person whose last name is stored empty has no letter to give and is left out.
QString CBMusicCollectible::allArtistsFirstLetterString() const
{
    // One letter per person, repeats included: two artists under A and one under B give "A; A; B".
    // The persons are already distinct, the letters are not.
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
    // Holds a letter for each artist, not just one: a level with two artists may answer "A; B".
    return allArtistsFirstLetterString();
}

QString CBMusicCollectible::composerStringSort() const
{
    return personSortNames(byRank(getMusicComposers()));
}

QString CBMusicCollectible::composerString() const
{
    // The flag picks the form: false for the shown names, true for the sort names, as the two
    // musician methods below show.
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
    // Genres and studios are handed over as they are. Compositions, conductors, orchestras and
    // choruses further down first go through a distinct helper, because several roles or links can
    // lead to the same person or composition.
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
    // Rank plays no part here: the list helper orders the persons, whereas allConductorsString()
    // follows the order given on the level.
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

void CBLevelSearchValues::addTo(QSet<QString>& texts) const
{
    // Empty and null texts are left out here, in one place, so searchValues() may collect them
    // without testing. The set merges equal texts, such as an artist who is also the composer.
    auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.insert(text);
    };
    add(title);
    add(subTitle);
    add(labelName);
    for (const QString& name : names)
        add(name);
    for (const QString& text : userFieldTexts)
        add(text);
}

CBLevelSearchValues CBMusicCollectible::searchValues() const
{
    CBLevelSearchValues values;
    // Takes a list of any role type, since each element converts to a const CBRole*. Names are
    // added even when empty; addTo() sorts those out.
    auto addPersons = [&values](const auto& roles) {
        for (const CBRole* role : roles)
            if (const CBPerson* person = personOf(role))
                values.names.append(person->DisplayName());
    };
    values.title = Title();
    if (const CBLabel* label = Label())
        values.labelName = label->DisplayName();
    addPersons(Artists());
    addPersons(Choruses());
    addPersons(Conductors());
    addPersons(Composers());
    // A link leads to a composition rather than a person, so it cannot go through addPersons().
    for (const CBCompositionCollectible* link : Compositions())
        if (const CBComposition* composition = compositionOf(link))
            values.names.append(composition->DisplayName());
    addPersons(Credits());
    addPersons(Musicians());
    addPersons(Orchestras());
    // userFieldSearchTexts() is called on a non-const level, hence the cast in this const method.
    values.userFieldTexts = const_cast<CBMusicCollectible*>(this)->userFieldSearchTexts();
    return values;
}

void CBMusicCollectible::addSearchFieldsToSet(QSet<QString>& texts) const
{
    // Adds to what the set already holds and removes nothing, so several levels can fill one set
    // in turn.
    searchValues().addTo(texts);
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
    // The brackets come with the year: "1999" gives "(1999)", and a missing year gives an empty
    // text rather than "()".
    return year.isEmpty() ? QStringLiteral("") : QStringLiteral("(%1)").arg(year);
}

// "Who - Title (mm:ss)" or "Title - Who (mm:ss)" as the user orders it; composers before artists.
QString CBMusicCollectible::outlineTitle() const
{
    // Relies on theComposers() and theArtists() being empty when nobody can be named, which
    // decides between the two-part and the title-only form.
    QString who = theComposers();
    if (who.isEmpty())
        who = theArtists();
    const QString minutes = LengthMins();
    const QString seconds = LengthSecs();
    if (who.isEmpty())
        return QStringLiteral("%1 (%2:%3)").arg(theTitle(), minutes, seconds);
    // The option's tag, as for albums: 1 the artist first, 2 (and 0, never chosen) the title.
    const bool whoFirst =
        CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesDisplayFormatForTracksDiscs) == 1;
    // With "Bach", "Aria", "4" and "05" the value 1 gives "Bach - Aria (4:05)" and any other value
    // "Aria - Bach (4:05)". Minutes and seconds are texts put in unchanged, so no zero is added
    // here.
    return whoFirst ? QStringLiteral("%1 - %2 (%3:%4)").arg(who, theTitle(), minutes, seconds)
                    : QStringLiteral("%1 - %2 (%3:%4)").arg(theTitle(), who, minutes, seconds);
}

QString CBMusicCollectible::positionString() const
{
    // A missing position counts as 0; zero and negative numbers give an empty text, so a list
    // shows no "0".
    const int position = Position().value_or(0);
    return position > 0 ? QString::number(position) : QStringLiteral("");
}

// ---- Credits by role ----

namespace {

// The list is taken by value, so removing from it leaves the caller's credits untouched. A roleID
// of 0 or less keeps them all. A credit without a RoleID counts as 0 and so matches no positive
// role.
QList<CBCredit*> creditsOfRole(QList<CBCredit*> credits, int roleID)
{
    if (roleID > 0)
        credits.removeIf([roleID](const CBCredit* credit) { return credit->RoleID().value_or(0) != roleID; });
    return byRank(credits);
}

} // namespace

QString CBMusicCollectible::creditStringWithRoleID(int roleID) const
{
    // Written out instead of using personNames() because each name has to pass through
    // creditedName().
    return joined(creditsOfRole(getMusicCredits(), roleID), [this](const CBCredit* credit) {
        const CBPerson* person = personOf(credit);
        return person && !person->DisplayName().isNull() ? creditedName(person) : QString();
    });
}

QString CBMusicCollectible::creditStringSortWithRoleID(int roleID) const
{
    // Sort names come straight from the person: neither creditedName() nor the display name test
    // applies here.
    return personSortNames(creditsOfRole(getMusicCredits(), roleID));
}

QString CBMusicCollectible::creditedName(const CBPerson* person) const
{
    // The person must not be null; creditStringWithRoleID() tests that before it calls.
    return person->DisplayNameOrFirstLastName();
}

// ---- Inherited texts ----

QString CBMusicCollectible::ownInheritedText(CBInheritedText which) const
{
    using W = CBInheritedText;
    // The credits of one role, unless the level leaves them to its parent.
    auto credits = [this](int roleID, bool sortForm) {
        // The null text makes inheritedText() move on to the parent level, even if this level has
        // credits of that role.
        if (!hasOwnRoleCreditTexts())
            return QString();
        return sortForm ? creditStringSortWithRoleID(roleID) : creditStringWithRoleID(roleID);
    };
    // There is no default case, so a compiler that warns about unhandled enumerators points at a
    // new CBInheritedText value that lacks its line here.
    switch (which) {
    case W::Artist: return allArtistsString();
    case W::ArtistSort: return allArtistsStringSort();
    // Goes through firstLetter(), not allArtistsFirstLetterString(), so changing the latter need
    // not change this text.
    case W::ArtistFirstLetter: return firstLetter();
    case W::Chorus: return allChorusesString();
    case W::ChorusSort: return allChorusesStringSort();
    case W::Composer: return allComposersString();
    case W::ComposerSort: return allComposersStringSort();
    case W::Composition: return allCompositionsString();
    case W::CompositionSort: return allCompositionsStringSort();
    case W::Conductor: return allConductorsString();
    case W::ConductorSort: return allConductorsStringSort();
    // The role numbers are those stored in a credit's RoleID: 1 engineer, 2 producer, 3
    // songwriter, 4 and 5 the two user credits.
    case W::Engineer: return credits(1, false);
    case W::EngineerSort: return credits(1, true);
    case W::Format: return pickListName(formatOf(this), false);
    case W::FormatSort: return pickListName(formatOf(this), true);
    case W::Genre: return genresString();
    case W::GenreSort: return genresStringSort();
    case W::Label: return pickListName(getMusicLabel(), false);
    case W::LabelSort: return pickListName(getMusicLabel(), true);
    case W::Musician: return allMusiciansString();
    case W::MusicianSort: return allMusiciansStringSort();
    case W::Orchestra: return allOrchestrasString();
    case W::OrchestraSort: return allOrchestrasStringSort();
    case W::Producer: return credits(2, false);
    case W::ProducerSort: return credits(2, true);
    case W::Songwriter: return credits(3, false);
    case W::SongwriterSort: return credits(3, true);
    case W::Studio: return studiosString();
    case W::StudioSort: return studiosStringSort();
    case W::UserCredit1: return credits(4, false);
    case W::UserCredit1Sort: return credits(4, true);
    case W::UserCredit2: return credits(5, false);
    case W::UserCredit2Sort: return credits(5, true);
    }
    return {};
}

QString CBMusicCollectible::inheritedText(CBInheritedText which) const
{
    // The nearest level with a non-empty text wins whole; texts of several levels are not merged.
    // A track and a disc without genres under an album with "Jazz" answer "Jazz". The walk ends
    // when parentLevel() returns null.
    for (const CBMusicCollectible* level = this; level; level = level->parentLevel())
        if (QString text = level->ownInheritedText(which); !text.isEmpty())
            return text;
    return QStringLiteral("");
}

QString CBMusicCollectible::inheritedValue(const QString& member) const
{
#define CB_INHERITED_TEXT_NAME(Name) {QStringLiteral("inherited" #Name), CBInheritedText::Name},
    // Built once, on the first call, from the same list that registerTextForms() uses, so the
    // names known here and the registered keys stay in step. "inheritedGenre" leads to
    // CBInheritedText::Genre.
    static const QHash<QString, CBInheritedText> members = {CB_INHERITED_TEXTS(CB_INHERITED_TEXT_NAME)};
#undef CB_INHERITED_TEXT_NAME
    if (const auto found = members.constFind(member); found != members.cend())
        return inheritedText(*found);
    // Not part of the CB_INHERITED_TEXTS list, so it is matched by hand. Any other member gives an
    // empty text.
    if (member == u"allStorageDevicesString")
        return allStorageDevicesString();
    return QStringLiteral("");
}

QString CBMusicCollectible::allStorageDevicesString() const
{
    // Adds nothing of its own: the question goes up from parent to parent, and a level without a
    // parent answers an empty text.
    const CBMusicCollectible* parent = parentLevel();
    return parent ? orEmpty(parent->allStorageDevicesString()) : QStringLiteral("");
}

void CBMusicCollectible::registerTextForms(CBClass& cls)
{
    using T = CBMusicCollectible;
    // A text that should be readable by key needs its row here; the string is the key and has to
    // match what callers ask for, which the compiler cannot check.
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
        {"allCreditsString", &T::allCreditsString},
        {"allCreditsStringSort", &T::allCreditsStringSort},
        {"allStorageDevicesString", &T::allStorageDevicesString},
    };
    for (const auto& [name, getter] : texts)
        cls.addKey(QString::fromLatin1(name), getter);
    // Returns a list of persons, so it does not fit the QString getters of the table above.
    cls.addKey(QStringLiteral("allArtistsArray"), &T::allArtistsArray);
    // The colon belongs to the name: these two take a role number and are added as operations, not
    // keys.
    cls.addOperation(QStringLiteral("creditStringWithRoleID:"), &T::creditStringWithRoleID);
    cls.addOperation(QStringLiteral("creditStringSortWithRoleID:"), &T::creditStringSortWithRoleID);
// Each name in the list needs a getter called "inherited" plus that name, or this does not
// compile.
#define CB_REGISTER_INHERITED_TEXT(Name) cls.addKey(QStringLiteral("inherited" #Name), &T::inherited##Name);
    CB_INHERITED_TEXTS(CB_REGISTER_INHERITED_TEXT)
#undef CB_REGISTER_INHERITED_TEXT
}

// The credits of one role by name. A sub-track answers none of them (its inherited ones are its
// track's), so each level that does registers them.
void CBMusicCollectible::registerRoleCreditTexts(CBClass& cls)
{
    using T = CBMusicCollectible;
    // Fixed-role companions to creditStringWithRoleID:, which registerTextForms() adds separately
    // and which takes the number as an argument.
    const std::initializer_list<std::pair<const char*, QString (T::*)() const>> texts = {
        {"engineerString", &T::engineerString},
        {"engineerStringSort", &T::engineerStringSort},
        {"producerString", &T::producerString},
        {"producerStringSort", &T::producerStringSort},
        {"songwriterString", &T::songwriterString},
        {"songwriterStringSort", &T::songwriterStringSort},
        {"userCredit1String", &T::userCredit1String},
        {"userCredit1StringSort", &T::userCredit1StringSort},
        {"userCredit2String", &T::userCredit2String},
        {"userCredit2StringSort", &T::userCredit2StringSort},
    };
    for (const auto& [name, getter] : texts)
        cls.addKey(QString::fromLatin1(name), getter);
}
