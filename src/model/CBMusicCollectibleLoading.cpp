// What every music level reads from XML: the row handlers of lengths, the live mark and the
// track-list user fields, and the builders of pick-list values, roles and composition links that
// the levels' own handlers add to their sets.

#include "model/CBMusicCollectible.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBPerson.h"
#include "foundation/CBProduct.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBInstrument.h"
#include "model/CBLevelFamily.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>

namespace {


// Found or created by display name in the level's context; nullptr without a name.
CBLookupItemMusic* pickListValue(const CBItem* level, const QString& entity, const QString& name)
{
    // Only a null name stops here; an empty but non-null string still goes on to the lookup.
    if (name.isNull())
        return nullptr;
    // The cast turns an object of another class into nullptr, so callers have one test for both
    // "no name" and "no usable value".
    return dynamic_cast<CBLookupItemMusic*>(CBItem::objectWithEntityName(
        entity, QStringLiteral("DisplayName"), name, level->managedObjectContext()));
}

// The value named by the element's last "displayname" child.
CBLookupItemMusic* pickListValueOfElement(const CBItem* level, const QString& entity, _xmlNode* element)
{
    if (!element)
        return nullptr;
    return pickListValue(level, entity, CBItem::lastStringForXPath(element, QStringLiteral("displayname")));
}

// Finds or builds the person through the shared element lookup, with the person query type and the
// level's own context, so that the person and the role that will point to it live in the same
// context. An object that is not a CBPerson comes back as nullptr.
CBPerson* personFromElement(const CBItem* level, const QString& entity, _xmlNode* element)
{
    return dynamic_cast<CBPerson*>(CBItem::objectWithEntityNameFromXMLElement(entity, element, CBMusicQueryType::kPerson,
                                                                              level->managedObjectContext()));
}

// A new role of the entity naming the person, with the rank.
template<class Role>
Role* newRole(const CBItem* level, const QString& entity, CBPerson* person, int rank)
{
    auto* role = dynamic_cast<Role*>(CBItem::newObjectWithEntityName(entity, level->managedObjectContext()));
    if (!role)
        return nullptr;
    role->setRank(rank);
    // The key under which a role holds its person differs by role class, so it is taken from the
    // role's kind. This lets one template serve artists, credits, orchestras and the others.
    role->setValueForKey(CBVariant(person), role->kind().personKey);
    return role;
}

// Roles without a person do not count: a level whose roles all lack one is treated as having
// nobody, and a load may fill it even when it keeps existing values.
template<class Role>
bool namesAPerson(const QList<Role*>& roles)
{
    return std::any_of(roles.begin(), roles.end(), [](const Role* role) { return role && role->person(); });
}

// The same name, letter case ignored; a person without a name is nobody's double.
template<class Role>
bool hasPersonNamed(const QList<Role*>& roles, const CBPerson* person)
{
    // Both sides are lowered before comparing, so "Anna" and "ANNA" are one person here even when
    // they are two stored objects.
    const QString name = person->DisplayName().toLower();
    if (name.isEmpty())
        return false;
    return std::any_of(roles.begin(), roles.end(), [&name](const Role* role) {
        const CBPerson* other = role ? role->person() : nullptr;
        return other && other->DisplayName().toLower() == name;
    });
}

// The numbered roles: one each, while overriding, its person found or created from the element.
template<class Role>
Role* rankedRole(CBMusicCollectible* level, _xmlNode* element, int rank, const QString& roleEntity)
{
    // Without overriding nothing is built, whether or not the level has such a role already.
    // Unlike personRole, there is no test for a double: two elements with the same name give two
    // roles.
    if (!element || !level->shouldOverrideExistingValues())
        return nullptr;
    // The person's entity is the role's entity plus "Person": "Orchestra" leads to
    // "OrchestraPerson". A new role entity read through here has to follow that naming.
    CBPerson* person = personFromElement(level, roleEntity + QStringLiteral("Person"), element);
    if (!person)
        return nullptr;
    Role* role = newRole<Role>(level, roleEntity, person, rank);
    if (role)
        role->loadTransients();
    return role;
}

// The roles that read a person once per level (artists, composers, musicians, credits): a level
// that names persons keeps them unless overriding, and a name it has gets no second role.
// `finish` gives the new role what else its kind holds.
// Whether the level had people of this kind before the running load: a load that keeps existing
// values leaves those alone, but takes every element of its own list.
template<class Role>
bool keepsExistingPeople(const CBMusicCollectible* level, QList<Role*> existing)
{
    // The list is taken by value, so the removal leaves the caller's list whole. Example without
    // overriding: on an empty level the first artist read is noted as from this load; for the
    // second, that role is removed here, nobody is left, and the second is accepted too. Had the
    // level held Anna before the load, she would remain in the list and both elements would be
    // skipped.
    existing.removeIf([level](const Role* role) { return level->isRoleFromThisLoad(role); });
    return namesAPerson(existing) && !level->shouldOverrideExistingValues();
}

// `duplicates` limits the test for a second role of the same name (all current roles otherwise).
template<class Role>
Role* personRole(CBMusicCollectible* level, _xmlNode* element, const QList<Role*>& existing, const QString& roleEntity,
                 _xmlNode* (*personElement)(_xmlNode*), const std::function<void(Role*)>& finish = {},
                 const QList<Role*>* duplicates = nullptr)
{
    if (!element || keepsExistingPeople(level, existing))
        return nullptr;
    _xmlNode* personNode = personElement(element);
    if (!personNode)
        return nullptr;
    // The double test compares display names, so the person must be fetched from the element
    // first; only then can it be decided whether a role is made for it.
    CBPerson* person = personFromElement(level, roleEntity + QStringLiteral("Person"), personNode);
    if (!person || hasPersonNamed(duplicates ? *duplicates : existing, person))
        return nullptr;
    // The rank counts all existing roles, those of this load included, and never the narrower
    // duplicates list. With two roles present the new one gets rank 3, so it follows them in Rank
    // order.
    Role* role = newRole<Role>(level, roleEntity, person, int(existing.size()) + 1);
    if (!role)
        return nullptr;
    // Must happen for each new role: the next element's keepsExistingPeople call would otherwise
    // take this role for an older one and, when not overriding, end the list after its first
    // person.
    level->noteRoleFromThisLoad(role);
    if (finish)
        finish(role);
    // Runs last, once rank, person and whatever finish adds are set, so the transients are loaded
    // from a complete role.
    role->loadTransients();
    return role;
}

// For artists and composers the list's element is itself the person's element.
_xmlNode* itself(_xmlNode* element)
{
    return element;
}

// For musicians and credits the person sits one level down, because the outer element also carries
// the instrument or the role.
_xmlNode* personChild(_xmlNode* element)
{
    return CBItem::lastNodeForXPath(element, QStringLiteral("person"));
}

} // namespace

// ---- Row handlers ----

void CBMusicCollectible::parseLength(_xmlNode* node)
{
    if (node)
        setLengthFromSecs(stringFromXMLNode(node));
}

// The value comes from the "boolvalue" attribute, not from the element's text as in the handlers
// around it.
void CBMusicCollectible::parseLive(_xmlNode* node)
{
    setLive(integerValue(attributeOfXMLNode(node, "boolvalue")));
}

void CBMusicCollectible::parseNotesText(_xmlNode* node)
{
    if (node)
        setNotes(stringFromXMLNode(node));
}

void CBMusicCollectible::parseTrackLookup1(_xmlNode* node)
{
    setUserFieldFromXMLNode(node, QStringLiteral("TrackLookup1"), CBUserDefinedField::TypePickList);
}

void CBMusicCollectible::parseTrackLookup2(_xmlNode* node)
{
    setUserFieldFromXMLNode(node, QStringLiteral("TrackLookup2"), CBUserDefinedField::TypePickList);
}

void CBMusicCollectible::parseTrackText1(_xmlNode* node)
{
    setUserFieldFromXMLNode(node, QStringLiteral("TrackText1"), CBUserDefinedField::TypeText);
}

void CBMusicCollectible::parseTrackText2(_xmlNode* node)
{
    setUserFieldFromXMLNode(node, QStringLiteral("TrackText2"), CBUserDefinedField::TypeText);
}

// Shared end of the four track field handlers, which differ only in field name and type. The
// level's table view type goes along as text, so the value is added for this kind of level. A
// missing node changes nothing.
void CBMusicCollectible::setUserFieldFromXMLNode(_xmlNode* node, const QString& fieldName, int fieldType)
{
    if (node)
        addUserDefinedValue(stringFromXMLNode(node), fieldName, fieldType, QString::number(getTableViewType()));
}

// ---- Element handlers ----

CBLookupItemMusic* CBMusicCollectible::parsedGenre(_xmlNode* element)
{
    return pickListValueOfElement(this, QStringLiteral("Genre"), element);
}

// The override test is made here because parseStudios adds whatever it receives. parsedGenre has
// no such test: for genres the decision is taken once for the whole list, in parseGenres.
CBLookupItemMusic* CBMusicCollectible::parsedStudios(_xmlNode* element)
{
    return shouldOverrideExistingValues() ? pickListValueOfElement(this, QStringLiteral("Studio"), element) : nullptr;
}

CBLookupItemMusic* CBMusicCollectible::parsedExtras(_xmlNode* element)
{
    return shouldOverrideExistingValues() ? pickListValueOfElement(this, QStringLiteral("Extra"), element) : nullptr;
}

CBLookupItemMusic* CBMusicCollectible::parsedSound(_xmlNode* element)
{
    return pickListValueOfElement(this, QStringLiteral("Sound"), element);
}

// The same value as parsedSound, but only while overriding; parsedSound itself answers in either
// case.
CBLookupItemMusic* CBMusicCollectible::parsedSounds(_xmlNode* element)
{
    return shouldOverrideExistingValues() ? parsedSound(element) : nullptr;
}

// The composition is found or built first and the link created only afterwards, so an element that
// yields no composition leaves no empty link in the context. The link is returned unattached; the
// caller adds it to the level's set.
CBCompositionCollectible* CBMusicCollectible::parsedComposition(_xmlNode* element, int rank)
{
    if (!element || !shouldOverrideExistingValues())
        return nullptr;
    auto* composition = dynamic_cast<CBComposition*>(objectWithEntityNameFromXMLElement(
        QStringLiteral("Composition"), element, CBMusicQueryType::kComposition, managedObjectContext()));
    if (!composition)
        return nullptr;
    auto* link = dynamic_cast<CBCompositionCollectible*>(
        newObjectWithEntityName(QStringLiteral("CompositionCollectible"), managedObjectContext()));
    if (!link)
        return nullptr;
    link->setComposition(composition);
    link->setRank(rank);
    link->loadTransients();
    return link;
}

CBOrchestra* CBMusicCollectible::parsedOrchestra(_xmlNode* element, int rank)
{
    return rankedRole<CBOrchestra>(this, element, rank, QStringLiteral("Orchestra"));
}

CBChorus* CBMusicCollectible::parsedChorus(_xmlNode* element, int rank)
{
    return rankedRole<CBChorus>(this, element, rank, QStringLiteral("Chorus"));
}

CBConductor* CBMusicCollectible::parsedConductor(_xmlNode* element, int rank)
{
    return rankedRole<CBConductor>(this, element, rank, QStringLiteral("Conductor"));
}

// Builds the role but does not add it to the level. The caller passes the roles the level has now,
// from which the rank, the double test and the keep-existing test are all worked out.
CBArtist* CBMusicCollectible::parsedArtists(_xmlNode* element, const QList<CBArtist*>& existing)
{
    return personRole<CBArtist>(this, element, existing, QStringLiteral("Artist"), &itself);
}

CBComposer* CBMusicCollectible::parsedComposers(_xmlNode* element, const QList<CBComposer*>& existing)
{
    return personRole<CBComposer>(this, element, existing, QStringLiteral("Composer"), &itself);
}

CBMusician* CBMusicCollectible::parsedMusicians(_xmlNode* element, const QList<CBMusician*>& existing)
{
    return personRole<CBMusician>(this, element, existing, QStringLiteral("Musician"), &personChild,
                                  [this, element](CBMusician* musician) {
                                      // The instrument is read from the musician's own element,
                                      // not from the person child. Without an instrument name the
                                      // lookup gives nullptr and the musician is set to have none.
                                      const QString instrument =
                                          lastStringForXPath(element, QStringLiteral("instrument/displayname"));
                                      musician->setInstrument(dynamic_cast<CBInstrument*>(
                                          pickListValue(this, QStringLiteral("Instrument"), instrument)));
                                  });
}

CBCredit* CBMusicCollectible::parsedCredits(_xmlNode* element, const QList<CBCredit*>& existing)
{
    // Tested before the role is looked up, although personRole tests it again, so that a level
    // keeping its credits does not log unknown roles for elements it would skip anyway.
    if (!element || keepsExistingPeople(this, existing))
        return nullptr;
    const CBProduct* product = CBProduct::current();
    const QString roleText = lastStringForXPath(element, QStringLiteral("roleid"));
    // A missing product, a missing "roleid" text and a role the product does not know all end as
    // nullopt, and the element is logged and dropped.
    const std::optional<int> roleID = product && !roleText.isNull() ? product->roleIDForRole(roleText) : std::nullopt;
    if (!roleID) {
        CBSystemLog(QStringLiteral("Unknown role: %1").arg(xmlTextOfNode(element)));
        return nullptr;
    }
    // One person may hold several roles (producer and engineer): a double is the same name in the
    // same role.
    QList<CBCredit*> sameRole = existing;
    // Example: existing credits are Anna in role 5 and Ben in role 7, and the element names Anna
    // in role 7. This list shrinks to Ben, so Anna is no double and gets a second credit, with
    // rank 3 from the full list.
    sameRole.removeIf([roleID](const CBCredit* credit) { return credit->RoleID().value_or(0) != *roleID; });
    return personRole<CBCredit>(
        this, element, existing, QStringLiteral("Credit"), &personChild,
        [roleID](CBCredit* credit) { credit->setRoleID(*roleID); }, &sameRole);
}

// ---- The levels' handlers ----

void CBMusicCollectible::parseGenres(_xmlNode* element)
{
    // Decided once, before the first genre is added. Tested per genre, the first one added would
    // make Genres() non-empty and shut out the rest of the same list.
    if (!element || (!shouldOverrideExistingValues() && !Genres().isEmpty()))
        return;
    for (_xmlNode* genre : nodesForXPath(element, QStringLiteral("genre")))
        parseGenre(genre);
}

// Adds one genre without looking at the override setting or at the genres already there;
// parseGenres does that for a whole list.
void CBMusicCollectible::parseGenre(_xmlNode* element)
{
    if (CBLookupItemMusic* genre = parsedGenre(element))
        addGenresObject(genre);
}

void CBMusicCollectible::parseStudios(_xmlNode* element)
{
    if (CBLookupItemMusic* studio = parsedStudios(element))
        addStudiosObject(studio);
}

void CBMusicCollectible::parseComposition(_xmlNode* element)
{
    // The rank comes from the link class rather than from a count plus one, as it does for
    // orchestras, choruses and conductors.
    if (CBCompositionCollectible* link = parsedComposition(element, CBCompositionCollectible::rankForNewLink(this)))
        addCompositionsObject(link);
}

void CBMusicCollectible::parseOrchestra(_xmlNode* element)
{
    // Counted anew for each element, so successive orchestras get 1, 2, 3 as each is added before
    // the next is read.
    if (CBOrchestra* role = parsedOrchestra(element, int(countOfOrchestras()) + 1))
        addOrchestrasObject(role);
}

void CBMusicCollectible::parseChorus(_xmlNode* element)
{
    if (CBChorus* role = parsedChorus(element, int(countOfChoruses()) + 1))
        addChorusesObject(role);
}

void CBMusicCollectible::parseConductor(_xmlNode* element)
{
    if (CBConductor* role = parsedConductor(element, int(countOfConductors()) + 1))
        addConductorsObject(role);
}

void CBMusicCollectible::parseArtists(_xmlNode* element)
{
    if (CBArtist* role = parsedArtists(element, Artists()))
        addArtistsObject(role);
}

void CBMusicCollectible::parseComposers(_xmlNode* element)
{
    if (CBComposer* role = parsedComposers(element, Composers()))
        addComposersObject(role);
}

void CBMusicCollectible::parseMusicians(_xmlNode* element)
{
    if (CBMusician* role = parsedMusicians(element, Musicians()))
        addMusiciansObject(role);
}

void CBMusicCollectible::parseCredits(_xmlNode* element)
{
    if (CBCredit* role = parsedCredits(element, Credits()))
        addCreditsObject(role);
}

void CBMusicCollectible::parseOwner(_xmlNode* element)
{
    // An element without a display name leaves the present owner untouched. The override setting
    // is not consulted here.
    if (!element || lastStringForXPath(element, QStringLiteral("displayname")).isNull())
        return;
    // The owner is a person held directly by the level, with no role object between them, so the
    // entity name is used without the "Person" ending.
    if (auto* owner = dynamic_cast<CBOwner*>(personFromElement(this, QStringLiteral("Owner"), element)))
        setOwner(owner);
}

// ---- Selectors ----

namespace {

// An element handler by selector: the node, then the rank or the existing roles.
template<class Answer, class Second>
void addElementHandler(CBClass& cls, const QString& selector,
                       Answer* (CBMusicCollectible::*handler)(_xmlNode*, Second))
{
    cls.addOperation(selector, [selector, handler](CBObject* object, const QVariantList& arguments) {
        // Second may be a const reference, as for the lists of existing roles; stripping that
        // gives a plain local that the conversion can fill.
        std::remove_cvref_t<Second> second{};
        // A second argument that does not convert is reported and the handler is not called, since
        // a default rank of 0 or an empty list would pass for real input. value() also covers a
        // list that is too short.
        if (!CBFromVariant(arguments.value(1), second)) {
            CBTyped::reportBadArguments(object, selector, arguments, 2, 1);
            return QVariant();
        }
        // The unchecked cast relies on the operation being registered only on CBMusicCollectible's
        // class or its subclasses.
        auto* level = static_cast<CBMusicCollectible*>(object);
        return CBVariant((level->*handler)(CBItem::xmlNodeFromVariant(arguments.value(0)), second));
    });
}

void addPickListHandler(CBClass& cls, const QString& selector,
                        CBLookupItemMusic* (CBMusicCollectible::*handler)(_xmlNode*))
{
    cls.addOperation(selector, [handler](CBObject* object, const QVariantList& arguments) {
        auto* level = static_cast<CBMusicCollectible*>(object);
        return CBVariant((level->*handler)(CBItem::xmlNodeFromVariant(arguments.value(0))));
    });
}

} // namespace

void CBMusicCollectible::registerLoading(CBClass& cls)
{
    using T = CBMusicCollectible;
    // These selectors take just the node and answer nothing: each handler changes the level
    // itself. The "parsed" selectors below return the object they built and leave adding it to the
    // caller.
    const std::pair<const char*, void (T::*)(_xmlNode*)> handlers[] = {
        {"parseLength:", &T::parseLength},
        {"parseLive:", &T::parseLive},
        {"parseNotesText:", &T::parseNotesText},
        {"parseTrackLookup1:", &T::parseTrackLookup1},
        {"parseTrackLookup2:", &T::parseTrackLookup2},
        {"parseTrackText1:", &T::parseTrackText1},
        {"parseTrackText2:", &T::parseTrackText2},
        {"parseGenres:", &T::parseGenres},
        {"parseGenre:", &T::parseGenre},
        {"parseStudios:", &T::parseStudios},
        {"parseComposition:", &T::parseComposition},
        {"parseOrchestra:", &T::parseOrchestra},
        {"parseChorus:", &T::parseChorus},
        {"parseConductor:", &T::parseConductor},
        {"parseArtists:", &T::parseArtists},
        {"parseComposers:", &T::parseComposers},
        {"parseMusicians:", &T::parseMusicians},
        {"parseCredits:", &T::parseCredits},
        {"parseOwner:", &T::parseOwner},
    };
    for (const auto& [selector, handler] : handlers)
        addXMLHandler(cls, QString::fromLatin1(selector), handler);

    const std::pair<const char*, CBLookupItemMusic* (T::*)(_xmlNode*)> pickLists[] = {
        {"parsedGenre:", &T::parsedGenre},   {"parsedStudios:", &T::parsedStudios}, {"parsedExtras:", &T::parsedExtras},
        {"parsedSound:", &T::parsedSound},   {"parsedSounds:", &T::parsedSounds},
    };
    for (const auto& [selector, handler] : pickLists)
        addPickListHandler(cls, QString::fromLatin1(selector), handler);

    // One helper serves both forms: the second argument's type, an int rank or a list of existing
    // roles, is deduced from the member function.
    addElementHandler(cls, QStringLiteral("parsedComposition:withRank:"), &T::parsedComposition);
    addElementHandler(cls, QStringLiteral("parsedOrchestra:withRank:"), &T::parsedOrchestra);
    addElementHandler(cls, QStringLiteral("parsedChorus:withRank:"), &T::parsedChorus);
    addElementHandler(cls, QStringLiteral("parsedConductor:withRank:"), &T::parsedConductor);
    addElementHandler(cls, QStringLiteral("parsedArtists:withExisting:"), &T::parsedArtists);
    addElementHandler(cls, QStringLiteral("parsedComposers:withExisting:"), &T::parsedComposers);
    addElementHandler(cls, QStringLiteral("parsedMusicians:withExisting:"), &T::parsedMusicians);
    addElementHandler(cls, QStringLiteral("parsedCredits:withExisting:"), &T::parsedCredits);
}

// Removes a level's own artists when they are the same persons in the same order as those shown
// from its parent, then does the same down the tree. The level is settled before its children make
// their comparison.
void CBMusicCollectible::dropArtistsRepeatingParent()
{
    const QList<CBArtist*> own = CBLevelFamily::byRank(Artists());
    const QList<CBArtist*> shown = CBLevelFamily::byRank(artistsShownFromParent());
    auto personsOf = [](const QList<CBArtist*>& roles) {
        QList<CBManagedObject*> persons;
        for (const CBArtist* role : roles)
            persons.append(role->person());
        // The persons are compared as objects, not by name, and order counts: own Anna, Ben
        // against shown Anna, Ben is a repeat, while Ben, Anna is not and stays.
        return persons;
    };
    // A level without artists of its own has nothing to drop, even if the parent shows none
    // either.
    if (!own.isEmpty() && personsOf(own) == personsOf(shown)) {
        CBManagedObjectContext* context = managedObjectContext();
        for (CBArtist* role : own) {
            // The role leaves the set before it is deleted. The loop walks the separate sorted
            // list, so shrinking the set does not disturb it.
            removeArtistsObject(role);
            if (context)
                context->deleteObject(role);
        }
    }
    // Children are visited whether or not this level dropped anything, since each level is judged
    // on its own list.
    for (CBMusicCollectible* child : childLevels())
        child->dropArtistsRepeatingParent();
}
