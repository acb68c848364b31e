// Operations on an album as a whole: its copy, clearing its online ids and the folder drops; and
// the selectors of its user-field upkeep, which always reaches its discs too.

#include "model/CBAlbum.h"

#include "foundation/CBProduct.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBDisc.h"
#include "model/CBLevelFamily.h"
#include "model/CBLinkAlbum.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"

// ---- Copy ----

CBAlbum* CBAlbum::duplicate(CBAlbum* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    auto* copy = dynamic_cast<CBAlbum*>(CBMusicCollectible::duplicate(source, context));
    if (!copy)
        return nullptr;
    copy->setArtistFirstLetter(source->ArtistFirstLetter());
    copy->setDiscIndex(source->DiscIndex());
    copy->setNrDiscs(source->NrDiscs());
    copy->setOrigReleaseDay(source->OrigReleaseDay());
    copy->setOrigReleaseMonth(source->OrigReleaseMonth());
    copy->setOrigReleaseYear(source->OrigReleaseYear());
    copy->setRare(source->Rare());
    copy->setThumbFilePath(source->ThumbFilePath());
    copy->setTourName(source->TourName());
    copy->setUPC(source->UPC());

    // Pick-list values are shared.
    copy->setAlbumLookup1(source->AlbumLookup1());
    copy->setAlbumLookup2(source->AlbumLookup2());
    copy->setBoxset(source->Boxset());
    copy->setCondition(source->Condition());
    copy->setMediaCondition(source->MediaCondition());
    copy->setCountry(source->Country());
    copy->addExtras(source->Extras());
    copy->setFormat(source->Format());
    copy->setLocation(source->Location());
    copy->setPackaging(source->Packaging());
    copy->addSounds(source->Sounds());
    copy->setSpars(source->Spars());
    copy->setStore(source->Store());
    copy->setVinylColor(source->VinylColor());

    // Roles, composition links, discs and links are the copy's own; genres, studios, label and
    // the track pick list are shared like the values above.
    CBLevelFamily::copyPeopleAndValues(source, copy, context, [source, copy, context] {
        for (CBDisc* disc : source->Discs())
            if (CBDisc* discCopy = CBDisc::duplicate(disc, context))
                copy->addDiscsObject(discCopy);
        for (CBLinkAlbum* link : source->LocalLinks())
            if (CBLinkAlbum* linkCopy = CBLinkAlbum::duplicate(link, context))
                copy->addLocalLinksObject(linkCopy);
        for (CBLinkAlbum* link : source->OnlineLinks())
            if (CBLinkAlbum* linkCopy = CBLinkAlbum::duplicate(link, context))
                copy->addOnlineLinksObject(linkCopy);
    });
    // The search text takes in the levels below, which exist only now.
    copy->updateSearchField();
    return copy;
}

void CBAlbum::clearTavID()
{
    if (CBDisc* first = discWithLowestRank())
        first->clearTavID();
    CBMusicCollectible::clearTavID();
}

// ---- Folder drops ----

namespace {

// The album's set of the key as objects.
QList<CBManagedObject*> objectsOf(const CBAlbum* album, const QString& set)
{
    QList<CBManagedObject*> objects;
    for (const QVariant& value : album->valueForKey(set).toList())
        if (auto* object = CBCast<CBManagedObject>(value))
            objects.append(object);
    return objects;
}

// A role the album no longer carries belongs to nothing: it goes, or it would keep counting as a
// use of its person and keep the person from being deleted.
void removeFromAlbum(CBAlbum* album, const QString& set, const QList<CBManagedObject*>& roles)
{
    CBManagedObjectContext* context = album->managedObjectContext();
    for (CBManagedObject* role : roles) {
        album->removeObject(set, role);
        if (context)
            context->deleteObject(role);
    }
}

// A new object of the entity naming the value under `valueKey`, ranked after the album's others
// in `set`; without a value the album's objects of the set go.
CBManagedObject* addDropped(CBAlbum* album, CBManagedObject* value, const char* entity, const char* valueKey,
                            const char* set)
{
    const QString setKey = QString::fromLatin1(set);
    if (!value) {
        removeFromAlbum(album, setKey, objectsOf(album, setKey));
        return nullptr;
    }
    auto* object = dynamic_cast<CBItem*>(
        CBItem::newObjectWithEntityName(QString::fromLatin1(entity), QString(), album->managedObjectContext()));
    if (!object)
        return nullptr;
    object->setValueForKey(CBVariant(value), QString::fromLatin1(valueKey));
    object->loadTransients();
    album->addObject(setKey, object);
    object->setValueForKey(int(objectsOf(album, setKey).size()), QStringLiteral("Rank"));
    return object;
}

} // namespace

void CBAlbum::updateArtistPerson(CBArtistPerson* person)
{
    addDropped(this, person, "Artist", "ArtistPerson", "Artists");
}

void CBAlbum::updateChorusPerson(CBChorusPerson* person)
{
    addDropped(this, person, "Chorus", "ChorusPerson", "Choruses");
}

void CBAlbum::updateComposerPerson(CBComposerPerson* person)
{
    addDropped(this, person, "Composer", "ComposerPerson", "Composers");
}

void CBAlbum::updateConductorPerson(CBConductorPerson* person)
{
    addDropped(this, person, "Conductor", "ConductorPerson", "Conductors");
}

void CBAlbum::updateOrchestraPerson(CBOrchestraPerson* person)
{
    addDropped(this, person, "Orchestra", "OrchestraPerson", "Orchestras");
}

void CBAlbum::updateComposition(CBComposition* composition)
{
    addDropped(this, composition, "CompositionCollectible", "Composition", "Compositions");
}

void CBAlbum::updateCreditWithPerson(CBCreditPerson* person, int roleID)
{
    if (person) {
        if (CBManagedObject* credit = addDropped(this, person, "Credit", "CreditPerson", "Credits"))
            credit->setValueForKey(roleID, QStringLiteral("RoleID"));
        return;
    }
    QList<CBManagedObject*> ofRole;
    for (CBCredit* credit : Credits())
        if (credit->RoleID().value_or(0) == roleID)
            ofRole.append(credit);
    removeFromAlbum(this, QStringLiteral("Credits"), ofRole);
}

namespace {

// The role number the product gives the credit field; nothing happens for a role it does not know.
void dropCredit(CBAlbum* album, CBCreditPerson* person, const char* role)
{
    const CBProduct* product = CBProduct::current();
    if (const std::optional<int> roleID = product ? product->roleIDForRole(QString::fromLatin1(role)) : std::nullopt)
        album->updateCreditWithPerson(person, *roleID);
}

} // namespace

void CBAlbum::updateEngineer(CBCreditPerson* person) { dropCredit(this, person, "dfengineer"); }
void CBAlbum::updateProducer(CBCreditPerson* person) { dropCredit(this, person, "dfproducer"); }
void CBAlbum::updateSongwriter(CBCreditPerson* person) { dropCredit(this, person, "dfsongwriter"); }
void CBAlbum::updateUserCredit1(CBCreditPerson* person) { dropCredit(this, person, "dfusercredit1"); }
void CBAlbum::updateUserCredit2(CBCreditPerson* person) { dropCredit(this, person, "dfusercredit2"); }

void CBAlbum::registerCopies(CBClass& cls)
{
    using T = CBAlbum;
    registerCopy<T>(cls);
    cls.addOperation(QStringLiteral("updateArtistPerson:"), &T::updateArtistPerson);
    cls.addOperation(QStringLiteral("updateChorusPerson:"), &T::updateChorusPerson);
    cls.addOperation(QStringLiteral("updateComposerPerson:"), &T::updateComposerPerson);
    cls.addOperation(QStringLiteral("updateConductorPerson:"), &T::updateConductorPerson);
    cls.addOperation(QStringLiteral("updateOrchestraPerson:"), &T::updateOrchestraPerson);
    cls.addOperation(QStringLiteral("updateComposition:"), &T::updateComposition);
    cls.addOperation(QStringLiteral("updateCreditWithPerson:andRoleID:"), &T::updateCreditWithPerson);
    cls.addOperation(QStringLiteral("updateEngineer:"), &T::updateEngineer);
    cls.addOperation(QStringLiteral("updateProducer:"), &T::updateProducer);
    cls.addOperation(QStringLiteral("updateSongwriter:"), &T::updateSongwriter);
    cls.addOperation(QStringLiteral("updateUserCredit1:"), &T::updateUserCredit1);
    cls.addOperation(QStringLiteral("updateUserCredit2:"), &T::updateUserCredit2);
    cls.addOperation(QStringLiteral("changeTableViewType:forFieldMetaKey:"), &T::changeTableViewType);
    cls.addOperation(QStringLiteral("changeFieldType:forFieldMetaKey:"), &T::changeFieldType);
    cls.addOperation(QStringLiteral("removeUserDefinedValuesFromFieldList:"), &T::removeUserDefinedValuesFromFieldList);
    cls.addOperation(QStringLiteral("removeAllUserLookupItemsForKey:"), &T::removeAllUserLookupItemsForKey);
}
