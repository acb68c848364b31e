#include "CBTypedAlbums.h"

#include "CBFullAlbum.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbum.h"
#include "store/CBManagedObjectContext.h"

#include <QDateTime>

namespace CBTypedAlbums {

namespace {

// Null in gives null out, so find() can chain the calls: an album without a disc leaves header,
// track and sub-track null as well.
CBManagedObject* firstOf(CBManagedObject* owner, const char* set)
{
    if (!owner)
        return nullptr;
    const QList<CBManagedObject*> objects = owner->objectsForKey(QString::fromLatin1(set));
    return objects.isEmpty() ? nullptr : objects.first();
}

using CBFullAlbum::named;

QString displayNameOf(const QVariant& value)
{
    const auto* object = CBCast<CBManagedObject>(value);
    return object ? object->valueForKey(QStringLiteral("DisplayName")).toString() : QStringLiteral("<none>");
}

using Level = std::function<CBManagedObject*(const Parts&)>;
// A row keeps one of these functions instead of an object, so a single table serves every album.
// rows() copies them when it is first called, so that call must not come from another file's
// static initialiser, where they may not be set up yet.
const Level kAlbum = [](const Parts& p) { return p.album; };
const Level kDisc = [](const Parts& p) { return p.disc; };
const Level kHeader = [](const Parts& p) { return p.header; };
const Level kTrack = [](const Parts& p) { return p.track; };
const Level kSubTrack = [](const Parts& p) { return p.subTrack; };


// The lambdas outlive this call, so they capture the level and a QString copy of the key by value.
// The getter answers <no level> when an album came back without that level; the setter relies on
// build() having made it.
Row attribute(const char* level, Level at, const char* key)
{
    const QString k = QString::fromLatin1(key);
    return {QString::fromLatin1(level) + u'.' + k,
            [at, k](const Parts& p, const QString& text) { at(p)->setValueForKey(text, k); },
            [at, k](const Parts& p) { return at(p) ? at(p)->valueForKey(k).toString() : QStringLiteral("<no level>"); }};
}

// Sets a single relationship to the entry of the given entity named by the text. The key on the
// level and the entity are passed separately because they need not be the same word.
Row pickList(const char* level, Level at, const char* key, const char* entity)
{
    const QString k = QString::fromLatin1(key);
    const QString e = QString::fromLatin1(entity);
    return {QString::fromLatin1(level) + u'.' + k,
            [at, k, e](const Parts& p, const QString& text) {
                // The context is taken from the album whatever the level, so a Parts must have its
                // album set before any such row is run.
                at(p)->setValueForKey(CBVariant(named(p.album->managedObjectContext(), e, text)), k);
            },
            [at, k](const Parts& p) { return displayNameOf(at(p)->valueForKey(k)); }};
}

// The setter adds to the set and does not replace it, so running it twice on one album is not the
// same as running it once.
Row pickListSet(const char* level, Level at, const char* key, const char* entity)
{
    const QString k = QString::fromLatin1(key);
    const QString e = QString::fromLatin1(entity);
    return {QString::fromLatin1(level) + u'.' + k,
            [at, k, e](const Parts& p, const QString& text) {
                at(p)->addObject(k, named(p.album->managedObjectContext(), e, text));
            },
            [at, k](const Parts& p) {
                QStringList names;
                // The names are joined so that the number of entries counts too: for the text a;b,
                // one entry reads a;b, while an entry split on the way would read a|b.
                for (CBManagedObject* value : at(p)->objectsForKey(k))
                    names.append(value->valueForKey(QStringLiteral("DisplayName")).toString());
                return names.join(u'|');
            }};
}

// A role (artist, composer, ...) naming a person of that name (after `prefix`: a level's own artist
// other than the album's).
Row role(const char* level, Level at, const char* set, const char* roleEntity, const char* personEntity,
         const char* prefix = "")
{
    // The prefix becomes part of the stored name, so the track's artist for the text a;b is read
    // back as "Solo a;b". Compare what values() gives for both sides, not the value with the typed
    // text.
    const QString before = QString::fromUtf8(prefix);
    const QString s = QString::fromLatin1(set);
    const QString r = QString::fromLatin1(roleEntity);
    const QString pe = QString::fromLatin1(personEntity);
    return {QString::fromLatin1(level) + u'.' + s,
            [at, s, r, pe, before](const Parts& p, const QString& text) {
                CBManagedObjectContext* context = p.album->managedObjectContext();
                auto* made = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(r, context));
                // The person's entity name doubles as the key under which the role holds it, so an
                // Artist keeps its ArtistPerson under ArtistPerson. The getter relies on the same
                // key.
                made->setValueForKey(CBVariant(named(context, pe, before + text)), pe);
                made->setValueForKey(0, QStringLiteral("Rank"));
                at(p)->addObject(s, made);
            },
            [at, s, pe](const Parts& p) {
                QStringList names;
                for (CBManagedObject* made : at(p)->objectsForKey(s))
                    names.append(displayNameOf(made->valueForKey(pe)));
                return names.join(u'|');
            }};
}

// The field a test makes besides the helper album's four: its name holds entity forms.
const QString kMarkedField = QStringLiteral("Q&amp;A <b>");

// Finds the field or makes it. The first album's row creates it and the later albums get the same
// one; without the look-up, each of the six albums would add another field of that name.
CBUserDefinedField* markedField(CBManagedObjectContext* context)
{
    CBDocumentState* state = CBDocumentState::of(context);
    if (CBUserDefinedField* found = state->findUserDefinedFieldByFieldName(kMarkedField))
        return found;
    return state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), kMarkedField,
                                      CBUserDefinedField::TypeText, QStringLiteral("1;8"), 5, context);
}

// A user field's value by the field's name.
Row userField(const char* level, Level at, const QString& f)
{
    // A user value is kept under a key made of its field's MetaKey. A new collection gives its
    // fields other keys, so the key is looked up by field name in the object's own collection each
    // time. An empty string means that the collection has no such field.
    const auto key = [f](const CBManagedObject* object) {
        CBDocumentState* state = CBDocumentState::of(object->managedObjectContext());
        const CBUserDefinedField* found = state ? state->findUserDefinedFieldByFieldName(f) : nullptr;
        return found ? found->MetaKey() + QStringLiteral("xUDFxstring") : QString();
    };
    return {QString::fromLatin1(level) + u'.' + f,
            [at, f](const Parts& p, const QString& text) {
                CBManagedObjectContext* context = p.album->managedObjectContext();
                const CBFullAlbum::Fields fields = CBFullAlbum::fields(context);
                // Names other than these three fall through to the marked field, while the getter
                // looks the value up under the row's own name. A row for another field therefore
                // needs a branch here.
                const CBUserDefinedField* field = f == u"Note"    ? fields.note
                                                  : f == u"Shelf" ? fields.shelf
                                                  : f == u"Mood"  ? fields.mood
                                                                  : markedField(context);
                dynamic_cast<CBItem*>(at(p))->addUserDefinedValueFromString(text, field);
                dynamic_cast<CBItem*>(at(p))->setUDFXML(false);
            },
            [at, key](const Parts& p) {
                auto* item = dynamic_cast<CBItem*>(at(p));
                // The user values are loaded before one is asked for, because the line after next
                // reads it by its own key.
                item->loadFromUDFXML();
                const QString k = key(item);
                return k.isEmpty() ? QStringLiteral("<no field>") : item->valueForKey(k).toString();
            }};
}

// The album's link to a web page: its caption and address.
Row onlineLink()
{
    return {QStringLiteral("album.OnlineLinks"),
            [](const Parts& p, const QString& text) {
                CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("OnlineLink"), p.album->managedObjectContext());
                link->setValueForKey(text, QStringLiteral("Description"));
                // The text is appended as it is, without URL encoding, so the address carries the
                // same entity forms and line breaks as the caption. The outer QString makes it a
                // plain string whatever type the + yields.
                link->setValueForKey(QString(QStringLiteral("http://example.com/") + text), QStringLiteral("URL"));
                link->setValueForKey(0, QStringLiteral("Rank"));
                p.album->addObject(QStringLiteral("OnlineLinks"), link);
            },
            [](const Parts& p) {
                QStringList links;
                // Caption and address are joined with a bar and links with a slash. The address
                // holds slashes itself, so the result is for comparing only and cannot be taken
                // apart again.
                for (CBManagedObject* link : p.album->objectsForKey(QStringLiteral("OnlineLinks")))
                    links.append(link->valueForKey(QStringLiteral("Description")).toString() + u'|'
                                 + link->valueForKey(QStringLiteral("URL")).toString());
                return links.join(u'/');
            }};
}

// The album's loan: its title, notes and the loaner's name.
Row loan()
{
    return {QStringLiteral("album.LastLoan"),
            [](const Parts& p, const QString& text) {
                CBManagedObjectContext* context = p.album->managedObjectContext();
                CBManagedObject* made = CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context);
                made->setValueForKey(text, QStringLiteral("Title"));
                made->setValueForKey(text, QStringLiteral("Note"));
                made->setValueForKey(CBVariant(named(context, QStringLiteral("Loaner"), text)), QStringLiteral("Loaner"));
                // The date is fixed and the getter does not give it, so a comparison covers the
                // loan's title, note and loaner.
                made->setValueForKey(QDateTime(QDate(2020, 5, 1), QTime(12, 0)), QStringLiteral("LoanDate"));
                p.album->setValueForKey(CBVariant(made), QStringLiteral("LastLoan"));
            },
            [](const Parts& p) -> QString {
                const auto* made = CBCast<CBManagedObject>(p.album->valueForKey(QStringLiteral("LastLoan")));
                if (!made)
                    return QStringLiteral("<no loan>");
                return made->valueForKey(QStringLiteral("Title")).toString() + u'|'
                       + made->valueForKey(QStringLiteral("Note")).toString() + u'|'
                       + displayNameOf(made->valueForKey(QStringLiteral("Loaner")));
            }};
}

// A composition on the track.
Row composition()
{
    return {QStringLiteral("track.Compositions"),
            [](const Parts& p, const QString& text) {
                CBManagedObjectContext* context = p.album->managedObjectContext();
                CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("CompositionCollectible"), context);
                link->setValueForKey(CBVariant(named(context, QStringLiteral("Composition"), text)), QStringLiteral("Composition"));
                link->setValueForKey(0, QStringLiteral("Rank"));
                p.track->addObject(QStringLiteral("Compositions"), link);
            },
            [](const Parts& p) {
                QStringList names;
                for (CBManagedObject* link : p.track->objectsForKey(QStringLiteral("Compositions")))
                    names.append(displayNameOf(link->valueForKey(QStringLiteral("Composition"))));
                return names.join(u'|');
            }};
}

} // namespace

// The place of a row here is its place in each inner list of values(), and callers find a field's
// name by that index. The table is built once and returned by reference. A row added here is set
// by build() and read by values() without further changes.
const QList<Row>& rows()
{
    static const QList<Row> table = {
        attribute("album", kAlbum, "Title"),
        attribute("album", kAlbum, "TitleSort"),
        attribute("album", kAlbum, "SubTitle"),
        attribute("album", kAlbum, "Notes"),
        attribute("album", kAlbum, "UPC"),
        attribute("album", kAlbum, "CatNr"),
        attribute("album", kAlbum, "TourName"),
        attribute("album", kAlbum, "Lyrics"),
        pickList("album", kAlbum, "Format", "Format"),
        pickList("album", kAlbum, "Label", "Label"),
        pickList("album", kAlbum, "Country", "Country"),
        pickList("album", kAlbum, "Store", "Store"),
        pickList("album", kAlbum, "Condition", "Condition"),
        pickList("album", kAlbum, "Location", "Location"),
        pickList("album", kAlbum, "Packaging", "Packaging"),
        pickList("album", kAlbum, "Spars", "Spars"),
        pickList("album", kAlbum, "VinylColor", "VinylColor"),
        pickList("album", kAlbum, "Owner", "Owner"),
        pickListSet("album", kAlbum, "Genres", "Genre"),
        pickListSet("album", kAlbum, "Studios", "Studio"),
        pickListSet("album", kAlbum, "Tags", "Tag"),
        pickListSet("album", kAlbum, "Extras", "Extra"),
        pickListSet("album", kAlbum, "Sounds", "Sound"),
        role("album", kAlbum, "Artists", "Artist", "ArtistPerson"),
        role("album", kAlbum, "Composers", "Composer", "ComposerPerson"),
        role("album", kAlbum, "Credits", "Credit", "CreditPerson"),
        role("album", kAlbum, "Musicians", "Musician", "MusicianPerson"),
        role("album", kAlbum, "Conductors", "Conductor", "ConductorPerson"),
        role("album", kAlbum, "Orchestras", "Orchestra", "OrchestraPerson"),
        role("album", kAlbum, "Choruses", "Chorus", "ChorusPerson"),
        userField("album", kAlbum, QStringLiteral("Note")),
        userField("album", kAlbum, QStringLiteral("Shelf")),
        userField("album", kAlbum, QStringLiteral("Mood")),
        userField("album", kAlbum, kMarkedField),
        onlineLink(),
        loan(),
        attribute("disc", kDisc, "Title"),
        attribute("disc", kDisc, "SubTitle"),
        attribute("disc", kDisc, "Notes"),
        attribute("disc", kDisc, "CatNr"),
        attribute("header", kHeader, "Title"),
        attribute("header", kHeader, "Notes"),
        attribute("track", kTrack, "Title"),
        attribute("track", kTrack, "SubTitle"),
        attribute("track", kTrack, "Notes"),
        attribute("track", kTrack, "Lyrics"),
        role("track", kTrack, "Artists", "Artist", "ArtistPerson", "Solo "),
        userField("track", kTrack, QStringLiteral("Note")),
        composition(),
        attribute("subtrack", kSubTrack, "Title"),
        attribute("subtrack", kSubTrack, "Notes"),
    };
    return table;
}


// Each text fails in its own way. R&amp;B decoded once too often becomes R&B, ]]> would end a
// CDATA section, and a bare carriage return or CRLF is read as a line feed by an XML parser. A
// text added here also makes one more album, numbered by its place.
const QStringList& texts()
{
    // Texts a person may type that XML, entity forms or line breaks could change on the way.
    static const QStringList typed{
        QStringLiteral("R&amp;B"),
        QStringLiteral("&lt;y&gt; & \"q\" 'a' ? <b>x</b>"),
        QStringLiteral("R&amp;amp;B & <Soul>"),
        QStringLiteral("one\r\ntwo\rthree\nfour"),
        QStringLiteral("]]> &#13; &#151; &#63; &#x41; \u00e9 \U0001F600"),
        QStringLiteral("a;b"),
    };
    return typed;
}

// Makes one album with its levels for each text. The Parts returned hold plain pointers and own
// nothing, so read them with values() before the collection they belong to is closed.
QList<Parts> build(CBManagedObjectContext* context)
{
    QList<Parts> made;
    int index = 0;
    for (const QString& text : texts()) {
        Parts p;
        p.album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
        p.album->autoSetUniqueID();
        // Incremented before use, so the first album gets 1, and texts()[i] belongs to the album
        // numbered i + 1. This number is what find() goes by after an import.
        p.album->setValueForKey(++index, QStringLiteral("Index"));
        p.disc = CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context);
        p.disc->setValueForKey(1, QStringLiteral("Rank"));
        p.album->addObject(QStringLiteral("Discs"), p.disc);
        p.header = CBItem::newObjectWithEntityName(QStringLiteral("Header"), context);
        p.header->setValueForKey(1, QStringLiteral("Rank"));
        p.disc->addObject(QStringLiteral("Headers"), p.header);
        p.track = CBItem::newObjectWithEntityName(QStringLiteral("Track"), context);
        p.track->setValueForKey(2, QStringLiteral("Rank"));
        p.track->setValueForKey(QStringLiteral("1"), QStringLiteral("Position"));
        p.header->addObject(QStringLiteral("Tracks"), p.track);
        p.subTrack = CBItem::newObjectWithEntityName(QStringLiteral("SubTrack"), context);
        p.track->addObject(QStringLiteral("SubTracks"), p.subTrack);
        // The rows run only now because their setters write to every level and take the context
        // from the album; all five pointers have to be set first.
        for (const Row& row : rows())
            row.set(p, text);
        // Comes after the rows, so that the search text is made from the values they set.
        p.album->updateSearchField();
        made.append(p);
    }
    return made;
}

// Goes through the whole list without stopping, so if two albums had the same number the later one
// would be taken. When none has it, every member stays null.
Parts find(const QList<CBCollectible*>& albums, int index)
{
    Parts p;
    for (CBCollectible* collectible : albums)
        if (collectible->valueForKey(QStringLiteral("Index")).toInt() == index)
            p.album = dynamic_cast<CBAlbum*>(collectible);
    // Taking the first object of each set is enough because build() puts exactly one on each
    // level. Each line needs the result of the one before, so their order matters.
    p.disc = firstOf(p.album, "Discs");
    p.header = firstOf(p.disc, "Headers");
    p.track = firstOf(p.header, "Tracks");
    p.subTrack = firstOf(p.track, "SubTracks");
    return p;
}

// The outer list follows the albums given and the inner one follows rows(), so [album][row] of two
// results is the same field and can be compared directly.
QList<QStringList> values(const QList<Parts>& albums)
{
    QList<QStringList> all;
    for (const Parts& p : albums) {
        QStringList values;
        // A missing album fills all its places with <no album>. The inner list keeps its full
        // length, so a caller indexing by row stays in range and sees a difference for each field.
        for (const Row& row : rows())
            values.append(p.album ? row.get(p) : QStringLiteral("<no album>"));
        all.append(values);
    }
    return all;
}

} // namespace CBTypedAlbums
