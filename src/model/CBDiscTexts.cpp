// The texts the disc and the levels below it build alike: a level's own source of each inherited
// text, its credits by role and its searchable texts.

#include "model/CBDisc.h"

#include "foundation/CBLookupItem.h"
#include "foundation/CBPerson.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"

namespace {

const QString kFormat = QStringLiteral("Format");

// The name of a pick-list value; sort names go without the leading article.
QString nameOf(const CBLookupItem* value, bool sortForm)
{
    // Callers may pass a missing label, format or composition straight in; the result is then a
    // null text.
    if (!value)
        return {};
    return sortForm ? value->theSortName() : value->DisplayName();
}

// Only albums and discs have a format; asked by key, a header or a track would answer its
// parent's, so the stored relation is read.
const CBLookupItem* formatOf(const CBMusicCollectible* level)
{
    return dynamic_cast<const CBLookupItem*>(CBObjectFromVariant(level->storedValueForKey(kFormat)));
}

// Works for any role type that has person(). The set keeps a name once, even if the same person
// appears in several roles, and roles without a person or with an empty name add nothing.
template<class Role>
void addPersonNames(const QList<Role*>& roles, QSet<QString>& texts)
{
    for (const Role* role : roles)
        if (const CBPerson* person = role->person())
            if (const QString name = person->DisplayName(); !name.isEmpty())
                texts.insert(name);
}

} // namespace

// Picks the source for one text of this level and does no walk up the parents itself. A new
// CBInheritedText value needs its own case here, otherwise it falls through to the null text at
// the end.
QString CBLevelTexts::ownText(const CBMusicCollectible* level, CBInheritedText which)
{
    using W = CBInheritedText;
    switch (which) {
    case W::Artist: return level->allArtistsString();
    case W::ArtistSort: return level->allArtistsStringSort();
    case W::ArtistFirstLetter: return level->firstLetter();
    case W::Chorus: return level->allChorusesString();
    case W::ChorusSort: return level->allChorusesStringSort();
    case W::Composer: return level->allComposersString();
    case W::ComposerSort: return level->allComposersStringSort();
    case W::Composition: return level->allCompositionsString();
    case W::CompositionSort: return level->allCompositionsStringSort();
    case W::Conductor: return level->allConductorsString();
    case W::ConductorSort: return level->allConductorsStringSort();
    // The numbers passed to creditString are compared with the RoleID of the stored credits: 1
    // engineer, 2 producer, 3 songwriter, 4 and 5 the two user credits. Changing one here without
    // the stored data would empty that text.
    case W::Engineer: return creditString(level, 1, false);
    case W::EngineerSort: return creditString(level, 1, true);
    case W::Format: return nameOf(formatOf(level), false);
    case W::FormatSort: return nameOf(formatOf(level), true);
    case W::Genre: return level->genresString();
    case W::GenreSort: return level->genresStringSort();
    case W::Label: return nameOf(level->getMusicLabel(), false);
    case W::LabelSort: return nameOf(level->getMusicLabel(), true);
    case W::Musician: return level->allMusiciansString();
    case W::MusicianSort: return level->allMusiciansStringSort();
    case W::Orchestra: return level->allOrchestrasString();
    case W::OrchestraSort: return level->allOrchestrasStringSort();
    case W::Producer: return creditString(level, 2, false);
    case W::ProducerSort: return creditString(level, 2, true);
    case W::Songwriter: return creditString(level, 3, false);
    case W::SongwriterSort: return creditString(level, 3, true);
    case W::Studio: return level->studiosString();
    case W::StudioSort: return level->studiosStringSort();
    case W::UserCredit1: return creditString(level, 4, false);
    case W::UserCredit1Sort: return creditString(level, 4, true);
    case W::UserCredit2: return creditString(level, 5, false);
    case W::UserCredit2Sort: return creditString(level, 5, true);
    }
    return {};
}

// Joins the names of the level's credits in rank order. A roleID of 0 or less takes the credits of
// every role. For example, with roleID 2 and producers B at rank 1 and A at rank 3 the result is
// "B; A", whatever order the relation returns.
QString CBLevelTexts::creditString(const CBMusicCollectible* level, int roleID, bool sortForm)
{
    QList<CBCredit*> credits = level->getMusicCredits();
    if (roleID > 0)
        credits.removeIf([roleID](const CBCredit* credit) { return credit->RoleID().value_or(0) != roleID; });
    credits = byRank(credits);
    QStringList names;
    for (const CBCredit* credit : credits) {
        const CBPerson* person = credit->person();
        if (!person)
            continue;
        if (sortForm) {
            // The test is for a null name, not an empty one, so an empty name that is not null
            // still takes its place in the list.
            if (const QString name = person->theSortName(); !name.isNull())
                names.append(name);
        } else if (!person->DisplayName().isNull()) {
            // DisplayName() only decides whether the person is listed; the text comes from
            // DisplayNameOrFirstLastName().
            names.append(person->DisplayNameOrFirstLastName());
        }
    }
    return names.join(QStringLiteral("; "));
}

// Adds to the set without clearing it, so the texts of several levels can be gathered in one set.
// Empty texts are dropped and equal ones merge.
void CBLevelTexts::addSearchTexts(const CBMusicCollectible* level, QSet<QString>& texts)
{
    auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.insert(text);
    };
    add(level->Title());
    add(nameOf(level->getMusicLabel(), false));
    addPersonNames(level->getMusicArtists(), texts);
    addPersonNames(level->getMusicChoruses(), texts);
    addPersonNames(level->getMusicConductors(), texts);
    addPersonNames(level->getMusicComposers(), texts);
    // Credits of every role are searchable here, including those without a role, which
    // creditString drops when it filters.
    addPersonNames(level->getMusicCredits(), texts);
    addPersonNames(level->getMusicMusicians(), texts);
    addPersonNames(level->getMusicOrchestras(), texts);
    // A link without a composition yields an empty text through nameOf, which add then drops.
    for (const CBCompositionCollectible* link : level->getMusicCompositions())
        add(nameOf(link->Composition(), false));
    for (const QString& text : const_cast<CBMusicCollectible*>(level)->userFieldSearchTexts())
        add(text);
}
