/*
 * Works out, for the person kinds used in music roles, how often a person is used and which tracks
 * show them. Both answers start from the person's own set of role objects, whose key each subclass
 * supplies through roleSetKey. A role leads to its owner, and the track search goes down from
 * there to the tracks, letting a track's own roles of the same kind block what it would inherit.
 * The class records at the end expose these results by name.
 */
#include "model/CBMusicPersons.h"

#include "foundation/CBLookupItem.h"
#include "foundation/CBMergeAdder.h"
#include "model/CBRoles.h"

#include <QSet>

namespace {

const QString kTracks = QStringLiteral("Tracks");

// Adds the tracks of `level`'s set `key` that have no roles of their own in `ownRoles`.
void addTracksWithoutOwnRoles(QList<CBTrack*>& tracks, QSet<CBManagedObject*>& seen, const CBManagedObject* level,
                              const QString& key, const QString& ownRoles)
{
    // Only the track's own roles block inheritance; roles on a header or disc in between are not
    // looked at. A track enters the seen set only once it has been accepted.
    for (CBManagedObject* track : level->objectsForKey(key))
        if (track->objectsForKey(ownRoles).isEmpty() && !seen.contains(track))
            if (auto* typed = CBStored::downcast<CBTrack>(track)) {
                seen.insert(track);
                tracks.append(typed);
            }
}

// The tracks of a disc that inherit from it: those under its headers, then those on it directly.
void addDiscTracks(QList<CBTrack*>& tracks, QSet<CBManagedObject*>& seen, const CBManagedObject* disc,
                   const QString& ownRoles)
{
    for (const CBManagedObject* header : disc->objectsForKey(QStringLiteral("Headers")))
        addTracksWithoutOwnRoles(tracks, seen, header, kTracks, ownRoles);
    addTracksWithoutOwnRoles(tracks, seen, disc, kTracks, ownRoles);
}

CBManagedObject* owner(const CBManagedObject* role, const QString& key)
{
    // Callers take null to mean that the role has no owner under this key.
    return CBCast<CBManagedObject>(role->storedValueForKey(key));
}

// The names and operations every music person answers.
void registerMusicPerson(CBClass& cls)
{
    // The member pointer dispatches virtually, so a composer person answers with its own count,
    // compositions included.
    cls.addKey(QStringLiteral("used"), &CBMusicPerson::used);
    // The list must be boxed element by element for the key interface. The static cast relies on
    // this function being called only for classes derived from CBMusicPerson.
    cls.addKey(QStringLiteral("allTracks"), [](const CBObject* o) {
        QVariantList tracks;
        for (CBTrack* track : static_cast<const CBMusicPerson*>(o)->allTracks())
            tracks.append(CBVariant(CBStored::upcast<CBTrack>(track)));
        return QVariant(tracks);
    });
}

} // namespace

// Counts filled owner keys, not roles, which comes to one per role as long as a role has a single
// owner. Three roles of which one has no owner give 2.
int CBMusicPerson::used() const
{
    int count = 0;
    for (const CBManagedObject* role : objectsForKey(roleSetKey()))
        for (const QString& key : CBRole::ownerKeys())
            if (owner(role, key))
                ++count;
    return count;
}

// Tracks come out in the order the roles reach them. For an album of 10 tracks, 2 with roles of
// their own, a role on the album gives 8; a second role directly on one of those 2 makes it 9.
QList<CBTrack*> CBMusicPerson::allTracks() const
{
    QList<CBTrack*> tracks;
    QSet<CBManagedObject*> seen;
    const QString ownRoles = trackRolesKey();
    for (const CBManagedObject* role : objectsForKey(roleSetKey())) {
        // A track named directly is not tested for own roles, since this very role is one of them.
        if (CBManagedObject* track = owner(role, QStringLiteral("Track")); track && !seen.contains(track))
            if (auto* typed = CBStored::downcast<CBTrack>(track)) {
                seen.insert(track);
                tracks.append(typed);
            }
        if (const CBManagedObject* header = owner(role, QStringLiteral("Header")))
            addTracksWithoutOwnRoles(tracks, seen, header, kTracks, ownRoles);
        if (const CBManagedObject* disc = owner(role, QStringLiteral("Disc")))
            addDiscTracks(tracks, seen, disc, ownRoles);
        if (const CBManagedObject* album = owner(role, QStringLiteral("Album")))
            for (const CBManagedObject* disc : album->objectsForKey(QStringLiteral("Discs")))
                addDiscTracks(tracks, seen, disc, ownRoles);
    }
    return tracks;
}

// Three owned roles and two compositions give 5. The compositions count here only; allTracks
// follows roles alone.
int CBComposerPerson::used() const
{
    return CBMusicPerson::used() + int(objectsForKey(QStringLiteral("Compositions")).size());
}

// ---- Musician person ------------------------------------------------------------------------

QString CBMusicianPerson::InstrumentString() const
{
    const auto* instrument = CBCast<CBLookupItem>(storedValueForKey(QStringLiteral("Instrument")));
    const QString name = instrument ? instrument->DisplayName() : QString();
    // Turns a null string into an empty one, so a loaded text is never null, unlike the unloaded
    // state.
    return name.isNull() ? QStringLiteral("") : name;
}

// Takes a snapshot: a later change of the instrument does not reach m_instrumentString until this
// runs again.
void CBMusicianPerson::loadTransients()
{
    CBMusicPerson::loadTransients();
    m_instrumentString = InstrumentString();
}

void CBMusicianPerson::unloadTransients()
{
    CBMusicPerson::unloadTransients();
    m_instrumentString = QString();
}

QStringList CBMusicianPerson::editLookupColumns()
{
    QStringList columns = CBPerson::editLookupColumns();
    // Should the base list have no "The", indexOf gives -1 and the column goes in at position 0.
    columns.insert(columns.indexOf(QStringLiteral("The")) + 1, QStringLiteral("Instrument"));
    return columns;
}

QStringList CBMusicianPerson::editLookupKeys()
{
    QStringList keys = CBPerson::editLookupKeys();
    // Uses the same anchor as editLookupColumns, so the key lines up with its column while both
    // base lists place "The" alike.
    keys.insert(keys.indexOf(QStringLiteral("The")) + 1, QStringLiteral("InstrumentString"));
    return keys;
}

// ---- Class records --------------------------------------------------------------------------

CB_REGISTER_CLASS(CBArtistPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addArtist:"), QStringLiteral("Artist"));
}

CB_REGISTER_CLASS(CBChorusPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addChorus:"), QStringLiteral("Chorus"));
}

CB_REGISTER_CLASS(CBComposerPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addComposer:"), QStringLiteral("Composer"));
}

CB_REGISTER_CLASS(CBConductorPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addConductor:"), QStringLiteral("Conductor"));
}

CB_REGISTER_CLASS(CBCreditPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addCredit:"), QStringLiteral("Credit"));
}

CB_REGISTER_CLASS(CBMusicianPerson, CBPerson)
{
    using T = CBMusicianPerson;
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addMusician:"), QStringLiteral("Musician"));
    // The two keys differ only in the case of the first letter: this one is computed and
    // read-only, the next reads and writes the edited text.
    cls.addKey(QStringLiteral("InstrumentString"), &T::InstrumentString);
    cls.addKey(QStringLiteral("instrumentString"), &T::instrumentString, &T::setInstrumentString);
    cls.addOperation(QStringLiteral("loadTransients"), &T::loadTransients);
    cls.addOperation(QStringLiteral("unloadTransients"), &T::unloadTransients);
    cls.addOperation(QStringLiteral("editLookupColumns"),
                     [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
    cls.addOperation(QStringLiteral("editLookupKeys"),
                     [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
}

CB_REGISTER_CLASS(CBOrchestraPerson, CBPerson)
{
    registerMusicPerson(cls);
    CBAddMergeAdder(cls, QStringLiteral("addOrchestra:"), QStringLiteral("Orchestra"));
}
