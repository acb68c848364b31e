/*
 * Writes the values of scanned nodes into collection records and grows the discs and tracks of a
 * new album. setValuesForCollectible is the hub: for a new album it hands over to
 * addTracksFromItem, which passes file nodes to addTrack, and addTrack comes back to it with the
 * new track. In an update it calls itself down the existing discs and tracks instead. The
 * functions that write open a guard on a thread-local scope, and the outermost guard owns the
 * remembered objects and the last saved cover. The last two functions only read, and help to tell
 * whether an album is already present.
 */
#include "audiofiles/CBAddFilesAlbums.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"
#include "model/CBTrack.h"
#include "platform/CBSystemLog.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QHash>

#include <algorithm>

namespace {

// Asks the record's own entity, since one transfer routine serves albums, discs and tracks, whose
// properties differ. A record without an entity has no property here.
bool cbAlbumsHasProperty(const CBManagedObject* record, const char* key)
{
    return record->entity() && record->entity()->propertyNamed(QLatin1String(key)) != nullptr;
}

// The find-or-create answers and the cover saved while one album (or one record, or a batch under a
// WriteScope) is written. Its tracks name the same persons, genres and labels over and over, and
// each look-up is a fetch, so a name found or made once answers the same object for the rest of
// the scope, checked before each use (not deleted, same name). The track that carried the album's cover would save the same bytes
// under the same name through the same album a second time: that write (two syncs) is left out.
struct CBAlbumsWriteScope
{
    // Objects belong to one context, so a look-up made for another context bypasses the scope.
    CBManagedObjectContext* context = nullptr;
    // Keyed by entity, a NUL character and the name. The pointers are not owned, which is why each
    // hit is tested again before use.
    QHash<QString, CBManagedObject*> found;
    // Together with the two fields below, describes the last cover saved with success; null means
    // that none is remembered.
    CBAlbum* coverAlbum = nullptr;
    QByteArray coverData;
    QString coverName;
};

// Points into the guard that owns the scope and is null while no guard lives on this thread. Each
// thread has its own pointer, so scopes are not shared between threads.
thread_local CBAlbumsWriteScope* cbAlbumsScope = nullptr;

// Opens the scope for the outermost call of the family; nested calls share it.
class CBAlbumsScopeGuard
{
public:
    explicit CBAlbumsScopeGuard(CBManagedObjectContext* context)
    {
        // A nested guard stays a non-owner even when its context differs; the outer scope remains
        // in force.
        if (cbAlbumsScope)
            return;
        m_scope.context = context;
        cbAlbumsScope = &m_scope;
        m_owner = true;
    }
    ~CBAlbumsScopeGuard()
    {
        // Only the owner clears the pointer, otherwise the first nested call to return would end
        // the scope of its caller. The owner must be destroyed on the thread that made it, because
        // this resets the pointer of the current thread.
        if (m_owner)
            cbAlbumsScope = nullptr;
    }
    // A copy would own a second scope, and its destructor would clear the pointer while the first
    // guard still lives.
    CBAlbumsScopeGuard(const CBAlbumsScopeGuard&) = delete;
    CBAlbumsScopeGuard& operator=(const CBAlbumsScopeGuard&) = delete;

private:
    CBAlbumsWriteScope m_scope;
    bool m_owner = false;
};

// CBItem::objectWithEntityName by "DisplayName", answered from the scope when asked before.
CBManagedObject* cbAlbumsObjectNamed(const QString& entity, const QString& name, CBManagedObjectContext* context,
                                     bool* added = nullptr)
{
    // Without a scope for this very context, the function falls back to a plain find-or-create.
    CBAlbumsWriteScope* scope = cbAlbumsScope && cbAlbumsScope->context == context ? cbAlbumsScope : nullptr;
    QString key;
    if (scope && !name.isNull()) {
        // The NUL keeps entity and name apart, so that "AB" with "C" cannot give the same key as
        // "A" with "BC". For a null name the key stays null and nothing is remembered.
        key = entity + QChar(u'\0') + name;
        if (CBManagedObject* known = scope->found.value(key);
            known && !known->isDeleted() && known->managedObjectContext() == context
            && known->valueForKey(QStringLiteral("DisplayName")).toString() == name) {
            // A remembered object counts as found, even if this same scope created it, so callers
            // do their first-time set-up just once.
            if (added)
                *added = false;
            return known;
        }
    }
    CBManagedObject* object = CBItem::objectWithEntityName(entity, QStringLiteral("DisplayName"), name, context, added);
    if (scope && object && !key.isNull())
        scope->found.insert(key, object);
    return object;
}

// The sort is stable, so objects of equal rank keep the order in which they came.
QList<CBManagedObject*> cbAlbumsByRank(QList<CBManagedObject*> objects)
{
    std::stable_sort(objects.begin(), objects.end(), [](CBManagedObject* a, CBManagedObject* b) {
        return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
    });
    return objects;
}

} // namespace

// Holds the guard on the heap, behind the pointer of WriteScope. The thread-local pointer refers
// to the inside of the guard, which therefore must stay at one address.
struct CBAddFilesAlbums::WriteScope::Data
{
    explicit Data(CBManagedObjectContext* context)
        : guard(context)
    {
    }
    CBAlbumsScopeGuard guard;
};

CBAddFilesAlbums::WriteScope::WriteScope(CBManagedObjectContext* context)
    : m_data(std::make_unique<Data>(context))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Data type to delete
// it.
CBAddFilesAlbums::WriteScope::~WriteScope() = default;

// The role names the credit entity, its plural names the relation on the record, and role plus
// "Person" serves both as the person entity and as the key on the credit. For a record without
// credits, "Ann; Bo;;Ann" gives Ann rank 1 and Bo rank 2; the empty part and the second Ann are
// skipped.
void CBAddFilesAlbums::addEntityPerson(const QString& role, const QString& value, CBMusicCollectible* record)
{
    if (!record || value.isEmpty())
        return;
    CBManagedObjectContext* context = record->managedObjectContext();
    const CBAlbumsScopeGuard scope(context);
    const QString rolesKey = role + QLatin1Char('s');
    const QString personKey = role + QStringLiteral("Person");
    for (const QString& part : value.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        // Read again for each name, so that credits added earlier in this loop count both for the
        // duplicate test and for the next rank.
        const QList<CBManagedObject*> roles = record->objectsForKey(rolesKey);
        const bool credited = std::any_of(roles.begin(), roles.end(), [&](CBManagedObject* existing) {
            auto* person = CBCast<CBPerson>(existing->valueForKey(personKey));
            return person && person->DisplayName() == name;
        });
        if (credited)
            continue;
        bool added = false;
        auto* person = dynamic_cast<CBPerson*>(cbAlbumsObjectNamed(personKey, name, context, &added));
        if (!person)
            continue;
        // A person already in the collection keeps the sort name the user gave it.
        if (added)
            person->setSortName(name);
        auto* credit = CBItem::newObjectWithEntityName(role, context);
        if (!credit)
            continue;
        // Ranks start at 1: with two credits present the new one gets 3.
        credit->setValueForKey(int(roles.size()) + 1, QStringLiteral("Rank"));
        credit->setValueForKey(CBVariant(person), personKey);
        if (auto* item = dynamic_cast<CBItem*>(credit))
            item->loadTransients();
        record->addObject(rolesKey, credit);
    }
}

// Empty node values leave the record as it is, apart from the title, which is written in any case.
// Persons are added to those already credited, not exchanged for them. Children come near the end
// and depend on isAdding: a new album gets its discs and tracks built, existing records are
// matched with the nodes by position.
void CBAddFilesAlbums::setValuesForCollectible(CBMusicCollectible* record, CBAddFilesMusicItem& node, bool isAdding)
{
    if (!record)
        return;
    CBManagedObjectContext* context = record->managedObjectContext();
    const CBAlbumsScopeGuard scope(context);
    addEntityPerson(QStringLiteral("Artist"), node.artist(), record);
    addEntityPerson(QStringLiteral("Composer"), node.composer(), record);
    addEntityPerson(QStringLiteral("Conductor"), node.conductor(), record);
    if (!node.length().isEmpty())
        record->setLengthFromSecs(node.length().toInt());
    // Genres are filled in only when the record has none, so an update does not mix the file's
    // genres with those already set.
    if (!node.genre().isEmpty() && record->Genres().isEmpty()) {
        for (const QString& part : node.genre().split(QLatin1Char(';'))) {
            auto* genre = dynamic_cast<CBLookupItemMusic*>(cbAlbumsObjectNamed(QStringLiteral("Genre"), part.trimmed(), context));
            if (genre)
                record->addGenresObject(genre);
        }
    }
    if (!node.releaseYear().isEmpty())
        record->setReleaseYear(node.releaseYear());
    if (!node.label().isEmpty()) {
        if (auto* label = dynamic_cast<CBLabel*>(cbAlbumsObjectNamed(QStringLiteral("Label"), node.label(), context)))
            record->setLabel(label);
    }
    if (!node.notes().isEmpty())
        record->setNotes(node.notes());
    if (!node.fileSize().isEmpty() && cbAlbumsHasProperty(record, "FileSize"))
        record->setFileSize(node.fileSize());
    if (!node.BPM().isEmpty() && cbAlbumsHasProperty(record, "BPM"))
        record->setBPM(node.BPM().toInt());
    if (!node.bitRate().isEmpty() && cbAlbumsHasProperty(record, "Bitrate"))
        record->setBitrate(node.bitRate());
    // The integer division comes first and rounds down to whole steps of 20, so the result is
    // even: 70 gives 3 and then 6, 100 gives 10, and 19 gives 0.
    if (!node.rating().isEmpty() && cbAlbumsHasProperty(record, "MyRating"))
        record->setMyRating(node.rating().toInt() / 20 * 2);
    if (!node.cover().isEmpty()) {
        // The image is stored through the album even when the record is a track; without an album
        // the cover is passed over.
        if (CBAlbum* album = record->getAlbum()) {
            CBAlbumsWriteScope* scope = cbAlbumsScope;
            // The save is skipped only if album, bytes and file name all match the last one and
            // the album still has a front cover. A changed file name or a removed cover leads to a
            // new save.
            const bool alreadySaved = scope && scope->coverAlbum == album && scope->coverData == node.cover()
                                      && scope->coverName == album->fileNameForFrontCover()
                                      && !album->FrontCover().isEmpty();
            if (!alreadySaved) {
                const bool saved = CBImageStorage::storeImageData(
                    node.cover(), [album](const QByteArray& data, const QString& folder, bool internal) {
                        return album->saveCoverData(data, folder, 1, internal);
                    });
                if (scope && saved) {
                    scope->coverAlbum = album;
                    scope->coverData = node.cover();
                    scope->coverName = album->fileNameForFrontCover();
                } else if (scope) {
                    // After a failed save nothing is remembered, so the next track with this cover
                    // tries again.
                    scope->coverAlbum = nullptr;
                }
            }
        }
    }
    if (cbAlbumsHasProperty(record, "Format")) {
        if (auto* format = cbAlbumsObjectNamed(QStringLiteral("Format"), QStringLiteral("Files"), context))
            record->setValueForKey(CBVariant(format), QStringLiteral("Format"));
    }
    if (!node.children().isEmpty()) {
        if (isAdding) {
            // Only an album builds children here. When addTrack passes a track with isAdding true,
            // the track's own child nodes are ignored.
            if (auto* album = dynamic_cast<CBAlbum*>(record)) {
                CBAddFilesItemList& children = node.mutableChildren();
                const bool hasDiscs = std::any_of(children.begin(), children.end(), [](const CBAddFilesItemPtr& child) {
                    auto* music = CBAddFilesMusicItem::from(child);
                    return music && !music->isTrack();
                });
                // Discs and loose tracks are mixed: the loose ones move into the first disc. From
                // track A, disc 1, track B, disc 2 the album keeps discs 1 and 2, and A and B
                // follow the tracks of disc 1. This changes the node tree itself.
                if (hasDiscs) {
                    CBAddFilesItemList loose;
                    // Going backwards keeps the indexes still to be visited valid after takeAt,
                    // and prepend restores the original order.
                    for (qsizetype i = children.size() - 1; i >= 0; --i) {
                        auto* music = CBAddFilesMusicItem::from(children.at(i));
                        if (music && music->isTrack())
                            loose.prepend(children.takeAt(i));
                    }
                    if (!children.isEmpty())
                        children.first()->mutableChildren().append(loose);
                }
                addTracksFromItem(node, album);
            }
        } else {
            QList<CBManagedObject*> records;
            // An album is matched through its discs, and a disc, which has no such property,
            // through its tracks. Rank order has to agree with the order of the child nodes, as
            // nothing else ties a record to its node.
            if (cbAlbumsHasProperty(record, "Discs"))
                records = cbAlbumsByRank(record->objectsForKey(QStringLiteral("Discs")));
            else if (cbAlbumsHasProperty(record, "Tracks"))
                records = cbAlbumsByRank(record->objectsForKey(QStringLiteral("Tracks")));
            const CBAddFilesItemList& children = node.children();
            for (qsizetype i = 0; i < records.size(); ++i) {
                // With fewer nodes than records, the remaining records keep their values. Surplus
                // nodes are ignored, since an update makes no records.
                if (i >= children.size()) {
                    CBSystemLog(QStringLiteral("Something wrong!!!"));
                    break;
                }
                auto* child = CBAddFilesMusicItem::from(children.at(i));
                if (auto* level = dynamic_cast<CBMusicCollectible*>(records.at(i)); level && child)
                    setValuesForCollectible(level, *child, false);
            }
        }
    }
    record->setTitle(node.title());
}

// Unlike the full transfer this writes only title and artist, so that a disc node's other values
// do not reach the disc.
void CBAddFilesAlbums::setValuesForDisc(CBDisc* disc, CBAddFilesMusicItem& node)
{
    if (!disc)
        return;
    const CBAlbumsScopeGuard scope(disc->managedObjectContext());
    disc->setTitle(node.title());
    if (!node.artist().isEmpty())
        addEntityPerson(QStringLiteral("Artist"), node.artist(), disc);
}

// Walks the album's children in order and keeps a current disc, which receives the tracks until
// the next disc node. Tracks directly under the album go to the lowest-ranked disc.
void CBAddFilesAlbums::addTracksFromItem(CBAddFilesMusicItem& album, CBAlbum* record)
{
    if (!record)
        return;
    const CBAlbumsScopeGuard scope(record->managedObjectContext());
    CBDisc* current = record->discWithLowestRank();
    if (!current) {
        // Tracks need a disc: an album made outside the document has none yet.
        current = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), record->managedObjectContext()));
        if (!current)
            return;
        current->setRank(1);
        record->addDiscsObject(current);
    }
    bool sawDisc = false;
    for (const CBAddFilesItemPtr& childPtr : album.children()) {
        auto* child = CBAddFilesMusicItem::from(childPtr);
        if (!child)
            continue;
        if (child->isTrack()) {
            addTrack(*child, current);
            continue;
        }
        sawDisc = true;
        // An empty current disc is reused, so the disc that a new album already has takes the
        // first disc node. A new one is made only once the current disc holds tracks.
        if (!current->Tracks().isEmpty()) {
            auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), record->managedObjectContext()));
            if (!disc)
                continue;
            record->addDiscsObject(disc);
            // The size is taken after adding and so includes the new disc: the second disc gets
            // rank 2.
            disc->setRank(int(record->Discs().size()));
            current = disc;
        }
        setValuesForDisc(current, *child);
        for (const CBAddFilesItemPtr& trackPtr : child->children())
            if (auto* track = CBAddFilesMusicItem::from(trackPtr))
                addTrack(*track, current);
    }
    // An album without disc nodes has a single disc to fill, which takes the album's own title and
    // artist.
    if (!sawDisc)
        setValuesForDisc(current, album);
}

// The track joins its disc before its values are written, so that the counts below include it and
// the cover step can reach the album through it.
void CBAddFilesAlbums::addTrack(CBAddFilesMusicItem& node, CBDisc* disc)
{
    if (!disc)
        return;
    const CBAlbumsScopeGuard scope(disc->managedObjectContext());
    auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), disc->managedObjectContext()));
    if (!track)
        return;
    disc->addTracksObject(track);
    const int tracks = int(disc->Tracks().size());
    // Headers share the rank sequence with tracks but not the position: the third track on a disc
    // with one header gets rank 4 and position 3.
    track->setRank(tracks + int(disc->Headers().size()));
    track->setOriginalOrder(tracks);
    track->setPosition(tracks);
    setValuesForCollectible(track, node, true);
    track->setMusicFile(node.trackPath());
    // Comes last, after title, persons and file have been set.
    track->updateSearchField();
}

// Keeps a candidate if neither side names an artist, or if its full artist string equals the
// node's exactly, including case and separators. The order is kept, and candidates must not
// contain null.
QList<CBAlbum*> CBAddFilesAlbums::filterMoreAlreadyInCollection(const QList<CBAlbum*>& candidates,
                                                                 const CBAddFilesMusicItem& node)
{
    QList<CBAlbum*> kept;
    for (CBAlbum* candidate : candidates) {
        const bool candidateHasArtist = !candidate->artistStringWithoutSemiColon().isEmpty();
        if (!candidateHasArtist && node.artist().isEmpty())
            kept.append(candidate);
        else if (candidate->allArtistsString() == node.artist())
            kept.append(candidate);
    }
    return kept;
}

QString CBAddFilesAlbums::alreadyInCollectionItem(const CBAddFilesMusicItem& node)
{
    const QString artist = node.artist().isEmpty() ? QString() : node.artist() + QStringLiteral(" -");
    const QString title = node.title().isEmpty() ? QString() : node.title();
    const QString year = node.releaseYear().isEmpty() ? QString() : QStringLiteral("(%1) ").arg(node.releaseYear());
    // The three values are put in by one call, so a "%2" inside an artist name is not taken for a
    // placeholder. "Ann", "Blue" and "1999" give "Ann - Blue (1999) "; missing parts leave their
    // spaces behind.
    return QStringLiteral("%1 %2 %3").arg(artist, title, year);
}
