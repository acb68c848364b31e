/*
 * Fills in the class records through which the runtime reaches the test catalogue by name. Each
 * block ties key names to a getter and, where the key is writable, a setter, and ties operation
 * names to methods; the colons in an operation name match its number of arguments.
 * ObjTestLiveAlbum is registered on top of ObjTestAlbum, the others straight on a runtime base
 * class.
 */
#include "CBObjectTestClasses.h"

#include "platform/CBMainThread.h"

// Linear search that returns the first match, so of two tracks with the same title the earlier one
// wins; no match gives null. Entries are dereferenced unchecked, so the list must hold no null
// pointers.
ObjTestTrack* ObjTestAlbum::trackNamed(const QString& title) const
{
    for (ObjTestTrack* t : m_tracks)
        if (t->title() == title)
            return t;
    return nullptr;
}

void ObjTestAlbum::mainThreadOnly()
{
    CBAssertIsMainThread();
}

CB_REGISTER_CLASS(ObjTestLabel, CBObject)
{
    cls.addKey(QStringLiteral("city"), &ObjTestLabel::city, &ObjTestLabel::setCity);
}

CB_REGISTER_CLASS(ObjTestArtist, CBObject)
{
    cls.addKey(QStringLiteral("name"), &ObjTestArtist::name, &ObjTestArtist::setName);
    cls.addKey(QStringLiteral("label"), &ObjTestArtist::label, &ObjTestArtist::setLabel);
}

CB_REGISTER_CLASS(ObjTestTrack, CBObject)
{
    cls.addKey(QStringLiteral("title"), &ObjTestTrack::title, &ObjTestTrack::setTitle);
    cls.addKey(QStringLiteral("seconds"), &ObjTestTrack::seconds, &ObjTestTrack::setSeconds);
    cls.addKey(QStringLiteral("number"), &ObjTestTrack::number, &ObjTestTrack::setNumber);
}

CB_REGISTER_CLASS(ObjTestAlbum, CBObject)
{
    // The only key here that starts with a capital, so its name differs from the getter's.
    cls.addKey(QStringLiteral("Title"), &ObjTestAlbum::title, &ObjTestAlbum::setTitle);
    // No setter is passed, so the record offers this key for reading only, although the class has
    // setReleased.
    cls.addKey(QStringLiteral("released"), &ObjTestAlbum::released);
    cls.addKey(QStringLiteral("artist"), &ObjTestAlbum::artist, &ObjTestAlbum::setArtist);
    cls.addKey(QStringLiteral("tracks"), &ObjTestAlbum::tracks);
    cls.addKey(QStringLiteral("rating"), &ObjTestAlbum::rating, &ObjTestAlbum::setRating);
    cls.addKey(QStringLiteral("owned"), &ObjTestAlbum::owned, &ObjTestAlbum::setOwned);
    cls.addKey(QStringLiteral("price"), &ObjTestAlbum::price, &ObjTestAlbum::setPrice);
    cls.addKey(QStringLiteral("tags"), &ObjTestAlbum::tags, &ObjTestAlbum::setTags);
    cls.addKey(QStringLiteral("format"), &ObjTestAlbum::format, &ObjTestAlbum::setFormat);
    cls.addKey(QStringLiteral("mustOverride"), &ObjTestAlbum::mustOverride);
    cls.addOperation(QStringLiteral("trackNamed:"), &ObjTestAlbum::trackNamed);
    cls.addOperation(QStringLiteral("addTrack:"), &ObjTestAlbum::addTrack);
    cls.addOperation(QStringLiteral("describe:times:"), &ObjTestAlbum::describe);
    cls.addOperation(QStringLiteral("mainThreadOnly"), &ObjTestAlbum::mainThreadOnly);
}

CB_REGISTER_CLASS(ObjTestLiveAlbum, ObjTestAlbum)
{
    cls.addKey(QStringLiteral("venue"), &ObjTestLiveAlbum::venue, &ObjTestLiveAlbum::setVenue);
    cls.addOperation(QStringLiteral("encore:"), &ObjTestLiveAlbum::encore);
}

CB_REGISTER_CLASS(ObjTestShelf, CBObject)
{
    cls.addKey(QStringLiteral("albums"), &ObjTestShelf::albums, &ObjTestShelf::setAlbums);
}

CB_REGISTER_CLASS(ObjTestAbstract, CBObject)
{
}

CB_REGISTER_CLASS(ObjTestUpperTransformer, CBValueTransformer)
{
}
