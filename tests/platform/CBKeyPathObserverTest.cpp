/*
 * Checks that an observer of a key path hears changes in the objects along it, that objects which
 * leave the path keep no registration, and that observers can come and go, or destroy the object,
 * while being told. Objects are wired up with plain setters, an observer is added on the root, and
 * changes then go in through set(), by key. Counters show how often a callback ran, and
 * hasObservers() shows what is registered on the objects further along.
 */
#include "CBObjectTestClasses.h"

#include <functional>
#include <memory>

// Observers of key paths follow the objects along the path. The catalogue: an album by Nina
// (label North), a second artist Ode (label South), and tracks.

namespace {

// Ode, the label south and the album other start off the path, ready to be put in place of what is
// on it.
struct Catalogue
{
    Catalogue()
    {
        north.setCity(QStringLiteral("Oslo"));
        south.setCity(QStringLiteral("Rome"));
        nina.setName(QStringLiteral("Nina"));
        nina.setLabel(&north);
        ode.setName(QStringLiteral("Ode"));
        ode.setLabel(&south);
        one.setTitle(QStringLiteral("One"));
        two.setTitle(QStringLiteral("Two"));
        album.setTitle(QStringLiteral("Blue"));
        album.setArtist(&nina);
        album.setTracks({&one});
        shelf.setAlbums({&album});
    }

    // Members are destroyed in reverse order, so the shelf and the albums go before the artists
    // and labels their paths run through.
    ObjTestLabel north, south;
    ObjTestArtist nina, ode;
    ObjTestTrack one, two;
    ObjTestAlbum album, other;
    ObjTestShelf shelf;
};

// Writes by key, so that the observers of that key are told.
void set(CBObject& object, const char* key, const QVariant& value)
{
    object.setValueForKey(value, QString::fromLatin1(key));
}

} // namespace

TEST(CBKeyPathObserver, FollowsTheObjectsAlongThePath)
{
    using Step = std::function<void(Catalogue&)>;
    using Objects = std::function<std::vector<CBObject*>(Catalogue&)>;
    struct Case
    {
        const char* name;
        const char* path;
        Step before; // before the observer is added
        Step change;
        // Calls over the whole change, not for each write in it.
        int heard;
        // Objects no longer along the path: they must keep no registration.
        Objects released;
    };
    // For cases that start from the catalogue as it is built.
    const Step nothing = [](Catalogue&) {};
    const Objects none = [](Catalogue&) { return std::vector<CBObject*>{}; };
    // A replaced step counts as one call, and from then on only the new objects are heard. In "the
    // first step replaced", setting the artist to Ode is heard, the writes to Nina and north are
    // not, and the new city of south is: 2 calls. In the four-step case the path is followed only
    // as far as the albums list, so the change of city is unheard and the new list gives the
    // single call.
    const Case cases[] = {
        {"a change on the leaf", "artist.name", nothing,
         [](Catalogue& c) { set(c.nina, "name", QStringLiteral("Nina S")); }, 1, none},
        {"another key of the leaf", "artist.name", nothing,
         [](Catalogue& c) { set(c.nina, "label", CBVariant(&c.south)); }, 0, none},
        {"the leaf replaced", "artist.name", nothing,
         [](Catalogue& c) { set(c.album, "artist", CBVariant(&c.ode)); }, 1,
         [](Catalogue& c) { return std::vector<CBObject*>{&c.nina}; }},
        {"the old leaf is no longer heard", "artist.name", nothing,
         [](Catalogue& c) {
             set(c.album, "artist", CBVariant(&c.ode));
             set(c.nina, "name", QStringLiteral("Nina S"));
         },
         1, none},
        {"the new leaf is heard", "artist.name", nothing,
         [](Catalogue& c) {
             set(c.album, "artist", CBVariant(&c.ode));
             set(c.ode, "name", QStringLiteral("Ode S"));
         },
         2, none},
        {"a nil leaf is followed once set", "artist.name", [](Catalogue& c) { c.album.setArtist(nullptr); },
         [](Catalogue& c) {
             set(c.nina, "name", QStringLiteral("unheard"));
             set(c.album, "artist", CBVariant(&c.ode));
             set(c.ode, "name", QStringLiteral("Ode S"));
         },
         2, [](Catalogue& c) { return std::vector<CBObject*>{&c.nina}; }},
        {"the leaf set to nil", "artist.name", nothing,
         [](Catalogue& c) {
             set(c.album, "artist", QVariant());
             set(c.nina, "name", QStringLiteral("unheard"));
         },
         1, [](Catalogue& c) { return std::vector<CBObject*>{&c.nina}; }},
        {"three steps: a change at the end", "artist.label.city", nothing,
         [](Catalogue& c) { set(c.north, "city", QStringLiteral("Bergen")); }, 1, none},
        {"three steps: the middle replaced", "artist.label.city", nothing,
         [](Catalogue& c) {
             set(c.nina, "label", CBVariant(&c.south));
             set(c.north, "city", QStringLiteral("unheard"));
             set(c.south, "city", QStringLiteral("Milan"));
         },
         2, [](Catalogue& c) { return std::vector<CBObject*>{&c.north}; }},
        {"three steps: the first step replaced", "artist.label.city", nothing,
         [](Catalogue& c) {
             set(c.album, "artist", CBVariant(&c.ode));
             set(c.nina, "label", QVariant());
             set(c.north, "city", QStringLiteral("unheard"));
             set(c.south, "city", QStringLiteral("Milan"));
         },
         2, [](Catalogue& c) { return std::vector<CBObject*>{&c.nina, &c.north}; }},
        {"four steps from the shelf stop at the to-many albums", "albums.artist.label.city", nothing,
         [](Catalogue& c) {
             set(c.north, "city", QStringLiteral("unheard"));
             set(c.shelf, "albums", QVariantList{CBVariant(&c.album), CBVariant(&c.other)});
         },
         1, [](Catalogue& c) { return std::vector<CBObject*>{&c.album, &c.nina, &c.north}; }},
        {"a to-many step: the list changing is heard", "albums.Title", nothing,
         [](Catalogue& c) { set(c.shelf, "albums", QVariantList{CBVariant(&c.other)}); }, 1, none},
        {"a to-many step: changes inside its elements are not", "albums.Title", nothing,
         [](Catalogue& c) { set(c.album, "Title", QStringLiteral("unheard")); }, 0,
         [](Catalogue& c) { return std::vector<CBObject*>{&c.album}; }},
        {"a collection operator after a to-one step", "artist.@count", nothing,
         [](Catalogue& c) { set(c.album, "artist", CBVariant(&c.ode)); }, 1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Catalogue catalogue;
        c.before(catalogue);
        int heard = 0;
        const QString path = QString::fromLatin1(c.path);
        // The first key of the path decides where it starts: at the shelf for albums, otherwise at
        // the album. The cast gives both branches the same type.
        CBObject& root = path.startsWith(u"albums") ? static_cast<CBObject&>(catalogue.shelf) : catalogue.album;
        // The callback is handed the root and the full path, even when the change was made on an
        // artist or label further along.
        root.addObserver(path, [&](CBObject* object, const QString& keyPath) {
            EXPECT_EQ(object, &root);
            EXPECT_EQ(keyPath, path);
            ++heard;
        });
        c.change(catalogue);
        // An exact count, so a call made twice fails as well as one missed.
        EXPECT_EQ(heard, c.heard);
        // The catalogue is new for each case and has just this one observer, so any registration
        // found here was left behind by the path.
        for (CBObject* object : c.released(catalogue))
            EXPECT_FALSE(object->hasObservers()) << object->className().toStdString();
    }
}

TEST(CBKeyPathObserver, RemovalStopsEverythingAndLeavesNoRegistrations)
{
    Catalogue c;
    int heard = 0;
    // The single call also registers on the artist and the label, and its token has to undo all of
    // that.
    const int token = c.album.addObserver(QStringLiteral("artist.label.city"), [&](CBObject*, const QString&) { ++heard; });
    EXPECT_TRUE(c.nina.hasObservers());
    EXPECT_TRUE(c.north.hasObservers());
    c.album.removeObserver(token);
    EXPECT_FALSE(c.album.hasObservers());
    EXPECT_FALSE(c.nina.hasObservers());
    EXPECT_FALSE(c.north.hasObservers());
    set(c.north, "city", QStringLiteral("Bergen"));
    set(c.nina, "label", CBVariant(&c.south));
    set(c.album, "artist", CBVariant(&c.ode));
    EXPECT_EQ(heard, 0);
    // Ode was put on the path after the removal and must not be picked up by it.
    EXPECT_FALSE(c.ode.hasObservers());
    EXPECT_FALSE(c.south.hasObservers());
}

TEST(CBKeyPathObserver, AnObserverMayRemoveItselfWhileBeingTold)
{
    Catalogue c;
    int heard = 0, others = 0;
    // Captured by reference: the value is known only once addObserver returns, and the callback
    // reads it later.
    int token = 0;
    token = c.album.addObserver(QStringLiteral("artist.name"), [&](CBObject*, const QString&) {
        ++heard;
        c.album.removeObserver(token);
    });
    // Comes after the one that removes itself and must not be skipped in that round. It hears both
    // changes, the other only the first.
    c.album.addObserver(QStringLiteral("artist.name"), [&](CBObject*, const QString&) { ++others; });
    set(c.nina, "name", QStringLiteral("Nina S"));
    set(c.nina, "name", QStringLiteral("Nina T"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(others, 2);
}

// The last observer leaving lets the object drop its list; one that takes its place during the
// same round is told from the next change on, and the object may go in between.
TEST(CBKeyPathObserver, TheLastObserverMayGiveWayToANewOneWhileBeingTold)
{
    // On the heap, so that a callback can destroy it.
    auto album = std::make_unique<ObjTestAlbum>();
    int first = 0, second = 0;
    int token = 0;
    token = album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString&) {
        ++first;
        album->removeObserver(token);
        // The only observer has just left, so the object has none even though its round is still
        // running.
        EXPECT_FALSE(album->hasObservers());
        // Added in the middle of the round for "A", so it hears nothing of that. The round for "B"
        // is its first, and there it destroys the album.
        album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString&) {
            ++second;
            album.reset();
        });
    });
    set(*album, "Title", QStringLiteral("A"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    set(*album, "Title", QStringLiteral("B"));
    // Still 1, as the first observer was gone before "B" was set.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(album);
}

// One callback serves many objects and paths; each registration still goes on its own.
TEST(CBKeyPathObserver, ObserversMayShareOneCallback)
{
    Catalogue c;
    QStringList told;
    auto callback = std::make_shared<const CBObject::ObserverCallback>(
        [&](CBObject* o, const QString& path) { told.append(o->valueForKey(QStringLiteral("Title")).toString() + u':' + path); });
    // Only this token is kept; the registration on the other album has its own and stays when this
    // one is removed.
    const int a = c.album.addObserver(QStringLiteral("artist.name"), callback);
    c.other.setTitle(QStringLiteral("Red"));
    c.other.addObserver(QStringLiteral("Title"), callback);
    set(c.nina, "name", QStringLiteral("Nina S"));
    set(c.other, "Title", QStringLiteral("Rose"));
    c.album.removeObserver(a);
    set(c.nina, "name", QStringLiteral("Nina T"));
    // The first entry names Blue although the artist changed, because the callback gets the root.
    // "Nina T" leaves no entry, since it was set after the removal.
    EXPECT_EQ(told, (QStringList{QStringLiteral("Blue:artist.name"), QStringLiteral("Rose:Title")}));
    EXPECT_FALSE(c.nina.hasObservers());
}

TEST(CBKeyPathObserver, ANilStepInTheMiddleIsFollowedOnceSet)
{
    ObjTestArtist artist;
    ObjTestLabel label;
    ObjTestAlbum album;
    album.setArtist(&artist);
    int heard = 0;
    // The artist has no label yet, so the path can be followed only up to the artist.
    album.addObserver(QStringLiteral("artist.label.city"), [&](CBObject*, const QString&) { ++heard; });
    EXPECT_FALSE(label.hasObservers());
    set(artist, "label", CBVariant(&label));
    EXPECT_TRUE(label.hasObservers());
    set(label, "city", QStringLiteral("Lyon"));
    // One call for the label being set and one for its city.
    EXPECT_EQ(heard, 2);
}

TEST(CBKeyPathObserver, ObjectsDestroyedWhileObserved)
{
    // An object along the path goes first: the path simply loses it.
    {
        Catalogue c;
        int heard = 0;
        // Held apart from the catalogue, so that it can be destroyed while the album is still
        // observed.
        auto doomed = std::make_unique<ObjTestArtist>();
        c.album.setArtist(doomed.get());
        c.album.addObserver(QStringLiteral("artist.name"), [&](CBObject*, const QString&) { ++heard; });
        EXPECT_TRUE(doomed->hasObservers());
        doomed.reset();
        set(c.album, "artist", CBVariant(&c.ode));
        set(c.ode, "name", QStringLiteral("Ode S"));
        // The new artist and then its new name; the destruction itself is not counted as a change.
        EXPECT_EQ(heard, 2);
    }
    // The root goes first: nothing is left on the objects along its path.
    {
        Catalogue c;
        int heard = 0;
        auto root = std::make_unique<ObjTestAlbum>();
        root->setArtist(&c.nina);
        root->addObserver(QStringLiteral("artist.label.city"), [&](CBObject*, const QString&) { ++heard; });
        // Makes sure the path did reach the label, or the checks after the reset would prove
        // nothing.
        EXPECT_TRUE(c.north.hasObservers());
        root.reset();
        // The objects along the path outlive the root, so a registration left here would lead to
        // an observer whose root is gone.
        EXPECT_FALSE(c.nina.hasObservers());
        EXPECT_FALSE(c.north.hasObservers());
        set(c.nina, "name", QStringLiteral("Nina S"));
        set(c.north, "city", QStringLiteral("Bergen"));
        EXPECT_EQ(heard, 0);
    }
    // An observer destroys the object that tells it: the round stops there.
    {
        auto album = std::make_unique<ObjTestAlbum>();
        ObjTestArtist artist;
        album->setArtist(&artist);
        int later = 0;
        // Destroys the album while it is still going through its observers, so the next one for
        // the same key must not be called.
        album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString&) { album.reset(); });
        album->addObserver(QStringLiteral("Title"), [&](CBObject*, const QString&) { ++later; });
        // Sits on another path and is registered on the artist too, which shows whether
        // destruction in the middle of a round also clears the objects further along.
        album->addObserver(QStringLiteral("artist.name"), [&](CBObject*, const QString&) { ++later; });
        set(*album, "Title", QStringLiteral("Gone"));
        EXPECT_EQ(album, nullptr);
        EXPECT_EQ(later, 0);
        EXPECT_FALSE(artist.hasObservers());
    }
}
