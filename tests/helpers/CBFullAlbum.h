#pragma once

// An album with something of every kind an edit touches, built in code in a context:
//   album (artist Ann Berg, credits: engineer Ed Lund, producer Pia Moss; genres Jazz and Soul;
//          user fields Note "first pressing", Shelf "Left", Mood "Warm;Calm", Bought "5-3-2001")
//     disc 1: track "Intro" (sub-tracks "Intro a", "Intro b"), header "Side B" holding "Dusk"
//     disc 2: track "Dawn" (artist Tom Reed; Note "live", Shelf "Right", Mood "Calm", Bought "1-1-1999")
// The user fields (text, pick list, check list, date) apply to albums and tracks; they are made
// once per context and found again by name.

#include <QList>
#include <QString>

class CBAlbum;
class CBDisc;
class CBHeader;
class CBManagedObject;
class CBManagedObjectContext;
class CBTrack;
class CBUserDefinedField;

namespace CBFullAlbum {

struct Fields
{
    CBUserDefinedField* note = nullptr;  // text
    CBUserDefinedField* shelf = nullptr; // pick list
    CBUserDefinedField* mood = nullptr;  // check list
    CBUserDefinedField* bought = nullptr; // date
};

struct Album
{
    CBAlbum* album = nullptr;
    QList<CBDisc*> discs;
    CBHeader* header = nullptr;
    CBTrack* intro = nullptr;
    CBTrack* dusk = nullptr;
    CBTrack* dawn = nullptr;
    Fields fields;
};

// The four user fields of the context's document, made when missing.
Fields fields(CBManagedObjectContext* context);
// The pick-list value or person of the entity with that display name, made when missing (a new
// person with its name parts and sort name).
CBManagedObject* named(CBManagedObjectContext* context, const QString& entity, const QString& name);
// The album, unsaved; `title` names it.
Album build(CBManagedObjectContext* context, const QString& title);

} // namespace CBFullAlbum
