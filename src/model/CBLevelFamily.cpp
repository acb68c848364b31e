#include "model/CBLevelFamily.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBAlbum.h"
#include "model/CBLabel.h"
#include "model/CBMusicCollectible.h"
#include "model/CBRoles.h"

namespace {

const QString kSeparator = QStringLiteral("; ");

struct Member
{
    QString name;
    QString source;
    bool credit;
};

const QList<Member>& members()
{
#define CB_INHERITED_ENTRY(Name, Source, Credit) Member{QStringLiteral(#Name), QStringLiteral(Source), Credit},
    static const QList<Member> all = {CB_INHERITED_FAMILY(CB_INHERITED_ENTRY)};
#undef CB_INHERITED_ENTRY
    return all;
}

const Member* memberNamed(const QString& name)
{
    for (const Member& member : members())
        if (member.name == name)
            return &member;
    return nullptr;
}

QList<CBPerson*> creditPersons(const QList<CBCredit*>& credits, int roleID)
{
    QList<CBPerson*> persons;
    for (const CBCredit* credit : CBLevelFamily::byRank(credits)) {
        if (roleID > 0 && credit->RoleID().value_or(0) != roleID)
            continue;
        if (CBPerson* person = credit->person())
            persons.append(person);
    }
    return persons;
}

template<class Role>
void addPersonNames(const QList<Role*>& roles, QSet<QString>& texts)
{
    for (const Role* role : roles)
        if (const CBPerson* person = role->person(); person && !person->DisplayName().isEmpty())
            texts.insert(person->DisplayName());
}

void addIfNotEmpty(const QString& text, QSet<QString>& texts)
{
    if (!text.isEmpty())
        texts.insert(text);
}

template<class Role>
QString compactList(const QList<Role*>& roles, const QString& list, const QString& element)
{
    if (roles.isEmpty())
        return {};
    QString xml = QStringLiteral("<%1>").arg(list);
    for (const Role* role : CBLevelFamily::byRank(roles))
        xml += role->toXML(element);
    return xml + QStringLiteral("</%1>").arg(list);
}

// New roles like the source's (each role class copies its own), added to the copy.
template<class Role>
void copyRoles(const QList<Role*>& roles, CBMusicCollectible* copy, void (CBMusicCollectible::*add)(Role*),
               CBManagedObjectContext* context)
{
    for (Role* role : roles)
        if (Role* duplicate = Role::duplicate(role, context))
            (copy->*add)(duplicate);
}

} // namespace

namespace CBLevelFamily {

QString inheritedValue(const CBMusicCollectible* level, const CBMusicCollectible* parent, const QString& member,
                       bool ownCredits)
{
    const Member* entry = memberNamed(member);
    if (entry && !entry->source.isEmpty() && (ownCredits || !entry->credit)) {
        const QString own = level->valueForKeyPath(entry->source).toString();
        if (!own.isEmpty())
            return own;
    }
    const QString inherited = parent ? parent->valueForKey(member).toString() : QString();
    return inherited.isNull() ? QStringLiteral("") : inherited;
}

void registerInheritedFamily(CBClass& cls, QString (*value)(const CBObject*, const QString&))
{
    for (const Member& member : members()) {
        const QString name = member.name;
        cls.addKey(name, [value, name](const CBObject* level) { return QVariant(value(level, name)); });
    }
}

QString creditString(const QList<CBCredit*>& credits, int roleID, QString (CBPerson::*name)() const)
{
    QStringList names;
    for (const CBPerson* person : creditPersons(credits, roleID))
        if (!person->DisplayName().isNull())
            names.append((person->*name)());
    return names.join(kSeparator);
}

QString creditSortString(const QList<CBCredit*>& credits, int roleID)
{
    QStringList names;
    for (const CBPerson* person : creditPersons(credits, roleID))
        if (const QString sortName = person->theSortName(); !sortName.isNull())
            names.append(sortName);
    return names.join(kSeparator);
}

void addSearchFieldsToSet(CBMusicCollectible* level, QSet<QString>& texts)
{
    addIfNotEmpty(level->Title(), texts);
    if (const CBLabel* label = level->Label())
        addIfNotEmpty(label->DisplayName(), texts);
    addPersonNames(level->Artists(), texts);
    addPersonNames(level->Composers(), texts);
    addPersonNames(level->Credits(), texts);
    addPersonNames(level->Musicians(), texts);
    addPersonNames(level->Choruses(), texts);
    addPersonNames(level->Conductors(), texts);
    for (const CBCompositionCollectible* link : level->Compositions())
        if (const CBComposition* composition = link->Composition())
            addIfNotEmpty(composition->DisplayName(), texts);
    addPersonNames(level->Orchestras(), texts);
    for (const QString& text : level->userFieldSearchTexts())
        texts.insert(text);
}

QString compactPeople(const CBMusicCollectible* level)
{
    return compactList(level->Artists(), QStringLiteral("artists"), QStringLiteral("artist"))
           + compactList(level->Composers(), QStringLiteral("composers"), QStringLiteral("composer"));
}

void copyPeopleAndValues(const CBMusicCollectible* source, CBMusicCollectible* copy, CBManagedObjectContext* context,
                         const std::function<void()>& children)
{
    copyRoles(source->Artists(), copy, &CBMusicCollectible::addArtistsObject, context);
    copyRoles(source->Composers(), copy, &CBMusicCollectible::addComposersObject, context);
    copyRoles(source->Compositions(), copy, &CBMusicCollectible::addCompositionsObject, context);
    copyRoles(source->Credits(), copy, &CBMusicCollectible::addCreditsObject, context);
    copy->addGenres(source->Genres());
    copy->setLabel(source->Label());
    copyRoles(source->Musicians(), copy, &CBMusicCollectible::addMusiciansObject, context);
    copy->addStudios(source->Studios());
    copy->setTrackLookup1(source->TrackLookup1());
    if (children)
        children();
    copyRoles(source->Choruses(), copy, &CBMusicCollectible::addChorusesObject, context);
    copyRoles(source->Conductors(), copy, &CBMusicCollectible::addConductorsObject, context);
    copyRoles(source->Orchestras(), copy, &CBMusicCollectible::addOrchestrasObject, context);
    copy->loadTransients();
}

void showAlbumInWebview(const CBMusicCollectible* level, const QVariantList& arguments)
{
    const QString selector = QStringLiteral("showInWebview:template:");
    if (CBAlbum* album = level->getAlbum(); album && album->respondsToSelector(selector))
        album->performSelector(selector, arguments);
}

void loadLabelTransients(CBMusicCollectible* level)
{
    const CBLabel* label = level->Label();
    level->setLabelString(label ? label->DisplayName() : QString());
    const CBLookupItemMusic* lookup = level->TrackLookup1();
    level->setTrackLookup1String(lookup ? lookup->DisplayName() : QString());
}

QStringList labelKeyPathsNeedsObserving()
{
    return {QStringLiteral("labelString"), QStringLiteral("trackLookup1String")};
}

} // namespace CBLevelFamily
