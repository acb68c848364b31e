// The music collection's repairs: after opening an older collection, when retired pick lists move
// into user pick lists, and the ones the document offers (blank pick-list and person values,
// never-link marks, user pick-list entries their items lost).

#include "shell/CBMusicDocument.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBSetterSelector.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPredicate.h"

namespace {

// Compared here with both an album's TAVID and a disc's TAVDiscID. getObjectsToLink tests for the
// same mark with its own literal, so the two must change together.
const QString kNeverLink = QStringLiteral("-999");

// Reads every object of the entity and tests DisplayName in memory. A null name converts to an
// empty string and so counts as blank as well, while a name of spaces does not. A fetch error is
// logged and the caller gets the blanks among whatever was returned, possibly none.
QList<CBManagedObject*> fetchBlankValues(CBManagedObjectContext* context, const QString& entityName)
{
    CBFetchRequest request(entityName);
    QString error;
    const QList<CBManagedObject*> objects = context->executeFetchRequest(request, &error);
    if (!error.isEmpty())
        CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
    QList<CBManagedObject*> blanks;
    for (CBManagedObject* object : objects)
        if (object->valueForKey(QStringLiteral("DisplayName")).toString().isEmpty())
            blanks.append(object);
    return blanks;
}

// Takes the object off every level it is attached to: a to-one link to its album, disc, header,
// track or sub-track becomes nil, a set of them is emptied.
void detachFromLevels(CBManagedObject* object)
{
    // Singular names are tried as well as plural ones because an entity may have either form. The
    // relationship lookup below skips the names this entity lacks, which lets one table serve both
    // pick-list values and the role objects of persons.
    static const char* const kLevels[] = {"SubTrack", "Track", "Header", "Disc", "Album",
                                          "SubTracks", "Tracks", "Headers", "Discs", "Albums"};
    for (const char* name : kLevels) {
        const QString key = QLatin1String(name);
        const CBRelationshipDescription* relationship = object->entity()->relationshipNamed(key);
        if (!relationship)
            continue;
        if (relationship->isToMany()) {
            for (CBManagedObject* member : object->objectsForKey(key))
                object->removeObject(key, member);
        } else {
            // An invalid QVariant stands for nil here and clears the to-one link.
            object->setValueForKey(QVariant(), key);
        }
    }
}

} // namespace

// The null test has to come with the comparison: a null version converts to 0, which would pass
// "<= 7" and mark every album of a new collection. A stored 7 is repaired, a stored 8 is not.
void CBMusicDocument::performPostLoadingProcessing()
{
    // A collection without a stored version is new (or its settings are gone): nothing predates.
    if (!prevDBVersion().isNull() && prevDBVersion().toInt() <= 7) {
        for (CBCollectible* collectible : allRootObjects()) {
            auto* album = dynamic_cast<CBAlbum*>(collectible);
            if (!album)
                continue;
            // Both steps go together: the album is flagged for the sync, and its tracks' hashes
            // are blanked on every disc, so no hash from the older data model remains.
            album->setDirty(true);
            for (CBDisc* disc : album->Discs())
                for (CBTrack* track : disc->allDiscTracks())
                    track->setConnectHash(QStringLiteral(""));
        }
    }
    // Outside the version test, so the base repairs run for every collection, and after the
    // marking above.
    CBDocument::performPostLoadingProcessing();
}

void CBMusicDocument::removeOldUserFields(const QVariantMap& oldFieldLabels)
{
    // The old labels are looked up by the retired fields' numbers; a label missing from the map
    // arrives as an empty string. The last argument tells the tables apart: "1" for the two album
    // lists, "8" for the track list.
    emptyLookupField(QStringLiteral("AlbumLookup1"), oldFieldLabels.value(QStringLiteral("133")).toString(), QStringLiteral("1"));
    emptyLookupField(QStringLiteral("AlbumLookup2"), oldFieldLabels.value(QStringLiteral("134")).toString(), QStringLiteral("1"));
    emptyLookupField(QStringLiteral("TrackLookup1"), oldFieldLabels.value(QStringLiteral("151")).toString(), QStringLiteral("8"));
}

QList<CBCollectible*> CBMusicDocument::collectiblesWithOldUserFields()
{
    // Walking every album, disc and track read the whole collection (half a minute at 50,000
    // albums) to move nothing from most of them. The fields an album's move reads: its own four,
    // and the track fields of its lower levels.
    const QString trackFields = QStringLiteral("TrackLookup1 != nil OR TrackText1 != nil");
    // Each entity is queried for its own columns only. The four lower levels share one condition,
    // since the track fields exist on each of them; a field added to the move must be added here
    // too, or albums holding only that field are passed over.
    const QList<QPair<QString, QString>> queries = {
        {QStringLiteral("Album"), QStringLiteral("AlbumLookup1 != nil OR AlbumLookup2 != nil OR UserText1 != nil OR UserText2 != nil")},
        {QStringLiteral("Disc"), trackFields},
        {QStringLiteral("Header"), trackFields},
        {QStringLiteral("Track"), trackFields},
        {QStringLiteral("SubTrack"), trackFields},
    };
    CBManagedObjectContext* context = managedObjectContext();
    QSet<const CBCollectible*> holding;
    for (const auto& [entity, format] : queries) {
        CBFetchRequest request(entity);
        request.setPredicate(CBPredicate::predicateWithFormat(format));
        QString error;
        const QList<CBManagedObject*> found = context->executeFetchRequest(request, &error);
        if (!error.isEmpty()) {
            CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
            // A partial result would silently leave out albums that still hold old values, so one
            // failed query discards what was found so far and falls back to the base's answer.
            return CBDocument::collectiblesWithOldUserFields();
        }
        for (CBManagedObject* object : found) {
            // A hit on a lower level counts for its album, and a level without an album is
            // skipped. The set removes repeats: an album with UserText1 filled and three tracks
            // with TrackText1 is inserted four times but listed once.
            if (auto* album = dynamic_cast<CBAlbum*>(object))
                holding.insert(album);
            else if (auto* level = dynamic_cast<CBMusicCollectible*>(object); level && level->getAlbum())
                holding.insert(level->getAlbum());
        }
    }
    QList<CBCollectible*> albums;
    // Going through the root objects, not the set, gives the result their order, which a hash set
    // does not keep.
    for (CBCollectible* collectible : allRootObjects())
        if (holding.contains(collectible))
            albums.append(collectible);
    return albums;
}

void CBMusicDocument::clearTAVID999()
{
    for (CBCollectible* collectible : allRootObjects()) {
        // Tested before the cast, so the mark is cleared on any root object; only albums go on to
        // their discs. A cleared disc is no longer held back by the "-999" test in
        // getObjectsToLink.
        if (collectible->TAVID() == kNeverLink)
            collectible->setTAVID(QString());
        if (auto* album = dynamic_cast<CBAlbum*>(collectible))
            for (CBDisc* disc : album->Discs())
                if (disc->TAVDiscID() == kNeverLink)
                    disc->setTAVDiscID(QString());
    }
}

void CBMusicDocument::removeLookupItemBlanks(const QString& entityName)
{
    CBManagedObjectContext* context = managedObjectContext();
    // The blanks are collected in full before the first deletion, so deleting does not disturb the
    // loop. Each value is detached first so that no level still refers to it when it goes. Nothing
    // is saved here; the changes stay in the context.
    for (CBManagedObject* value : fetchBlankValues(context, entityName)) {
        detachFromLevels(value);
        context->deleteObject(value);
    }
}

void CBMusicDocument::removePersonBlanks(const QString& entityName, const QString& key, const QString& removeSelector)
{
    CBManagedObjectContext* context = managedObjectContext();
    for (CBManagedObject* person : fetchBlankValues(context, entityName)) {
        // Taken once, before anything is removed: the steps below shrink this relationship, and
        // both ways of removing need the full list.
        const QList<CBManagedObject*> roles = person->objectsForKey(key);
        for (CBManagedObject* role : roles)
            detachFromLevels(role);
        // A person that answers the selector gets all roles in one call. Otherwise the selector is
        // taken as the name of a to-many relationship's mutator and the roles go singly.
        if (person->respondsToSelector(removeSelector)) {
            person->performSelector(removeSelector, {QVariant(CBVariantList(roles))});
        } else if (removeSelector.startsWith(QLatin1String("remove")) && removeSelector.endsWith(QLatin1Char(':'))) {
            // The set mutator of the roles' relationship ("removeArtist:"), one role at a time.
            const QString mutator = removeSelector.chopped(1) + QStringLiteral("Object:");
            // For "removeArtist:" the last character is dropped and "Object:" added, giving
            // "removeArtistObject:". A role that the person does not accept is logged and the loop
            // goes on to the next.
            for (CBManagedObject* role : roles)
                if (!CBSendToManyMutator(person, mutator, role))
                    CBDebugLog(QStringLiteral("%1 does not answer %2").arg(entityName, removeSelector));
        }
        // A person still named by a role cannot go: the store refuses the save.
        context->deleteObject(person);
    }
}

void CBMusicDocument::fixUDFPickAndCheckLists()
{
    CBManagedObjectContext* context = managedObjectContext();
    const CBDocumentState* state = CBDocumentState::of(context);
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!state || !delegate)
        return;
    for (CBUserDefinedField* field : state->getUDFFields()) {
        // Only these two field types keep their values as entries of a list; the other types have
        // nothing to restore from.
        if (field->FieldType() != 1 && field->FieldType() != 6)
            continue;
        const QString metaKey = field->MetaKey();
        const _CBEditLookupMetadata record = delegate->editLookupItemMetadataForKey(metaKey);
        if (record.entityName.isEmpty())
            continue;
        CBFetchRequest request(record.entityName);
        // The entries store the key without its "df" prefix, while the metadata lookup above takes
        // it in full: a field with the key "dfABC" is matched by entries whose FieldMetaKey is
        // "ABC".
        request.setPredicate(CBPredicate::predicateWithFormat(
            QStringLiteral("FieldMetaKey = %@"), {metaKey.startsWith(QLatin1String("df")) ? metaKey.mid(2) : metaKey}));
        QString error;
        const QList<CBManagedObject*> entries = context->executeFetchRequest(request, &error);
        if (!error.isEmpty())
            CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
        for (CBManagedObject* object : entries) {
            auto* entry = dynamic_cast<CBUserDefinedLookupItem*>(object);
            if (!entry)
                continue;
            // The entry's own list of items is the source and the items' values are what gets
            // repaired, so an item that no entry lists is left as it is.
            for (const QVariant& member : entry->valueForKey(QStringLiteral("Collectibles")).toList()) {
                auto* item = CBCast<CBItem>(member);
                if (!item)
                    continue;
                // An item that still has a value for this field gets the entry added to it; one
                // that lost the value altogether gets a new one made from the entry's DisplayName.
                if (CBUserDefinedValue* value = item->getUserDefinedValueForField(field))
                    value->addUserDefinedLookupItem(entry, item);
                else
                    item->addUserDefinedValueFromString(entry->DisplayName(), field);
            }
        }
    }
}
