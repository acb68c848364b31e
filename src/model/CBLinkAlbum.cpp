/*
 * Registers the two link classes, names the types of album links and duplicates links of both
 * classes. Each duplicate method goes through one template, which takes the general item copy and
 * then sets its album by key.
 */
#include "model/CBLinkAlbum.h"

#include "store/CBManagedObjectModel.h"

CB_REGISTER_CLASS(CBLinkAlbum, CBLink)
{
    cls.addKey(QStringLiteral("TypeIDString"), &CBLinkAlbum::TypeIDString);
}

CB_REGISTER_CLASS(CBLinkMusic, CBLink) {}

namespace {

// The copy's album is the source's, by key: not every link class has the accessor. An album of
// another context is never linked across.
template<typename Link>
Link* duplicateKeepingAlbum(Link* source, CBManagedObjectContext* context)
{
    // The general copy may be null or of another class; the cast turns both into null, which the
    // caller receives.
    auto* copy = dynamic_cast<Link*>(CBItem::duplicate(source, context));
    if (!copy)
        return nullptr;
    static const QString album = QStringLiteral("Album");
    // The entity is asked first, since setting a relationship it lacks by key would not work.
    if (copy->entity()->relationshipNamed(album)) {
        // A source without an album passes the test as well, so the copy's album is then set to
        // null explicitly.
        auto* owner = CBCast<CBManagedObject>(source->valueForKey(album));
        if (!owner || owner->managedObjectContext() == context)
            copy->setValueForKey(CBVariant(owner), album);
    }
    return copy;
}

} // namespace

QString CBLinkAlbum::TypeIDString() const
{
    // A missing TypeID counts as 0 and so ends up as "Other".
    switch (TypeID().value_or(0)) {
    case 1:
        return QStringLiteral("Image");
    case 2:
        return QStringLiteral("Movie");
    case 7:
        return QStringLiteral("Playlist");
    default:
        return QStringLiteral("Other");
    }
}

CBLinkAlbum* CBLinkAlbum::duplicate(CBLinkAlbum* source, CBManagedObjectContext* context)
{
    return duplicateKeepingAlbum(source, context);
}

CBLinkMusic* CBLinkMusic::duplicate(CBLinkMusic* source, CBManagedObjectContext* context)
{
    return duplicateKeepingAlbum(source, context);
}
