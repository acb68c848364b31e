/*
 * Assembles one album graph in a context through entity names and key-value calls, without saving
 * it. The file-local helpers each make one object and hang it on its owner, and build calls them
 * from the top down, so an owner exists before its children are added. User fields, genres and
 * people are looked up by name before being made, so a second album in the same context shares
 * them, while roles, discs, headers and tracks are new on each call. The search text is refreshed
 * last, on the complete album.
 */
#include "CBFullAlbum.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

namespace {

template<class T>
T* insert(CBManagedObjectContext* context, const char* entity)
{
    // T must be the class the entity name yields: on a mismatch the cast gives null, and the
    // callers here use the result unchecked.
    return dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context));
}

CBManagedObject* named(CBManagedObjectContext* context, const char* entity, const QString& name)
{
    // The qualified name is needed, since a plain call here would find only this overload, which
    // takes no QString entity.
    return CBFullAlbum::named(context, QString::fromLatin1(entity), name);
}

CBItem* role(CBManagedObjectContext* context, const char* entity, const char* personEntity, const QString& name,
             CBManagedObject* owner, const char* ownerSet, int rank)
{
    auto* made = insert<CBItem>(context, entity);
    // The person entity's name doubles as the key on the role: a "Credit" keeps its person under
    // "CreditPerson".
    made->setValueForKey(CBVariant(named(context, personEntity, name)), QString::fromLatin1(personEntity));
    made->setValueForKey(rank, QStringLiteral("Rank"));
    owner->addObject(QString::fromLatin1(ownerSet), made);
    return made;
}

CBUserDefinedField* field(CBManagedObjectContext* context, const QString& name, int type, int index)
{
    CBDocumentState* state = CBDocumentState::of(context);
    // The name alone decides a match. A field found this way is returned as it stands, and the
    // type and index passed in are ignored.
    if (CBUserDefinedField* found = state->findUserDefinedFieldByFieldName(name))
        return found;
    return state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), name, type, QStringLiteral("1;8"),
                                      index, context);
}

// The owner may be a disc or a header, as both take children under "Tracks". The position is
// stored twice, as text and as a number: 2 becomes "2" in Position and 2 in Rank.
CBTrack* track(CBManagedObjectContext* context, CBManagedObject* owner, const QString& title, int position)
{
    auto* made = insert<CBTrack>(context, "Track");
    made->setTitle(title);
    made->setValueForKey(QString::number(position), QStringLiteral("Position"));
    made->setValueForKey(position, QStringLiteral("Rank"));
    owner->addObject(QStringLiteral("Tracks"), made);
    return made;
}

// All values go in as text, whatever the field's type. The four texts share one type, so the
// compiler won't notice two of them swapped.
void userValues(CBItem* item, const CBFullAlbum::Fields& fields, const QString& note, const QString& shelf,
                const QString& mood, const QString& bought)
{
    item->addUserDefinedValueFromString(note, fields.note);
    item->addUserDefinedValueFromString(shelf, fields.shelf);
    item->addUserDefinedValueFromString(mood, fields.mood);
    item->addUserDefinedValueFromString(bought, fields.bought);
}

} // namespace

namespace CBFullAlbum {

CBManagedObject* named(CBManagedObjectContext* context, const QString& entity, const QString& name)
{
    bool added = false;
    CBManagedObject* value = CBItem::objectWithEntityName(entity, QStringLiteral("DisplayName"), name, context, &added);
    // Genres are not people and skip this. A person already in the context keeps the name parts
    // and sort name it has.
    if (auto* person = dynamic_cast<CBPerson*>(value); person && added) {
        person->generateFieldsFromDisplayName();
        person->updateSortName();
    }
    return value;
}

Fields fields(CBManagedObjectContext* context)
{
    // The order must match the members of Fields, which all have the same pointer type. Braces
    // evaluate left to right, so missing fields are made in index order.
    return {field(context, QStringLiteral("Note"), CBUserDefinedField::TypeText, 1),
            field(context, QStringLiteral("Shelf"), CBUserDefinedField::TypePickList, 2),
            field(context, QStringLiteral("Mood"), CBUserDefinedField::TypeCheckList, 3),
            field(context, QStringLiteral("Bought"), CBUserDefinedField::TypeDate, 4)};
}

Album build(CBManagedObjectContext* context, const QString& title)
{
    Album made;
    made.fields = fields(context);
    made.album = insert<CBAlbum>(context, "Album");
    made.album->setTitle(title);
    role(context, "Artist", "ArtistPerson", QStringLiteral("Ann Berg"), made.album, "Artists", 0);
    // The role comes back from the helper so that its RoleID can be set here; artists get none.
    role(context, "Credit", "CreditPerson", QStringLiteral("Ed Lund"), made.album, "Credits", 0)
        ->setValueForKey(1, QStringLiteral("RoleID"));
    role(context, "Credit", "CreditPerson", QStringLiteral("Pia Moss"), made.album, "Credits", 1)
        ->setValueForKey(2, QStringLiteral("RoleID"));
    for (const char* genre : {"Jazz", "Soul"})
        made.album->addObject(QStringLiteral("Genres"), named(context, "Genre", QString::fromLatin1(genre)));
    userValues(made.album, made.fields, QStringLiteral("first pressing"), QStringLiteral("Left"), QStringLiteral("Warm;Calm"),
               QStringLiteral("5-3-2001"));

    // Ranks start at 1 but the list at 0, so discs[0] is the disc with Rank 1.
    for (int rank = 1; rank <= 2; ++rank) {
        auto* disc = insert<CBDisc>(context, "Disc");
        disc->setValueForKey(rank, QStringLiteral("Rank"));
        made.album->addObject(QStringLiteral("Discs"), disc);
        made.discs.append(disc);
    }
    made.intro = track(context, made.discs[0], QStringLiteral("Intro"), 1);
    for (const char* part : {"Intro a", "Intro b"}) {
        auto* sub = insert<CBSubTrack>(context, "SubTrack");
        sub->setValueForKey(QString::fromLatin1(part), QStringLiteral("Title"));
        made.intro->addObject(QStringLiteral("SubTracks"), sub);
    }
    made.header = insert<CBHeader>(context, "Header");
    made.header->setValueForKey(QStringLiteral("Side B"), QStringLiteral("Title"));
    made.header->setValueForKey(1, QStringLiteral("Rank"));
    made.discs[0]->addObject(QStringLiteral("Headers"), made.header);
    // Dusk goes into the header's Tracks, not the disc's. Its position 2 carries on from Intro,
    // which has 1 on the same disc.
    made.dusk = track(context, made.header, QStringLiteral("Dusk"), 2);
    made.dawn = track(context, made.discs[1], QStringLiteral("Dawn"), 1);
    role(context, "Artist", "ArtistPerson", QStringLiteral("Tom Reed"), made.dawn, "Artists", 0);
    userValues(made.dawn, made.fields, QStringLiteral("live"), QStringLiteral("Right"), QStringLiteral("Calm"),
               QStringLiteral("1-1-1999"));
    // As a stored album has it: its search text.
    made.album->updateSearchField();
    return made;
}

} // namespace CBFullAlbum
