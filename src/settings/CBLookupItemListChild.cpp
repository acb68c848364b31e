/*
 * Handles the music side of a lookup list: spotting duplicate compositions, working out which
 * records a removal touches, and editing the instrument of a musician person. The removal methods
 * branch on the metadata key of the current list, such as dfStore, rather than on the value alone.
 * prepareForRemoval gathers the records that refer to a value and the role rows to delete with it,
 * while removeSelectedObject clears the reference in one such record. The two panel methods copy
 * the instrument name into the combo box and back again.
 */
#include "settings/CBLookupItemListChild.h"

#include "edit/CBProxyLookupListItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "settings/CBLookupItemPanel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QComboBox>

CB_REGISTER_CLASS(CBLookupItemListChild, CBLookupItemList) {}

namespace {

// A null object gives false, so callers can pass an unchecked selection or cast result.
bool isKindOf(const CBObject* object, const char* className)
{
    return object && object->objectClass()->isSubclassOf(QLatin1String(className));
}

QList<CBManagedObject*> related(CBObject* value, const QString& key)
{
    auto* managed = dynamic_cast<CBManagedObject*>(value);
    // Checking the entity first means a key it has no relationship for gives an empty list, and
    // objectsForKey is only asked for relationships that exist. Null and unmanaged values end here
    // too.
    if (!managed || !managed->entity()->relationshipNamed(key))
        return {};
    return managed->objectsForKey(key);
}

// The role rows of each person list: removing the person removes them, as the question says.
const QHash<QString, QString> kRoleRows = {
    {QStringLiteral("dfArtist"), QStringLiteral("Artist")},       {QStringLiteral("dfComposer"), QStringLiteral("Composer")},
    {QStringLiteral("dfConductor"), QStringLiteral("Conductor")}, {QStringLiteral("dfOrchestra"), QStringLiteral("Orchestra")},
    {QStringLiteral("dfChorus"), QStringLiteral("Chorus")},       {QStringLiteral("dfCredit"), QStringLiteral("Credit")},
    {QStringLiteral("dfMusician"), QStringLiteral("Musician")},
};

} // namespace

// Fetches the entities whose Delegate has the same DisplayName, then compares composers in memory.
// Values that are not compositions, and a missing context, are reported as duplicates without any
// query.
bool CBLookupItemListChild::isItDuplicate(CBObject* value, const QString& entityName)
{
    if (!isKindOf(value, "CBComposition"))
        return true;
    CBManagedObjectContext* moc = context();
    if (!moc)
        return true;
    const QString name = value->valueForKey(QStringLiteral("DisplayName")).toString();
    CBFetchRequest request(entityName);
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName == %@"), {name}));
    const auto composerOf = [](CBObject* composition) {
        return composition->valueForKeyPath(QStringLiteral("Composer.DisplayName")).toString();
    };
    const QString composer = composerOf(value);
    for (CBManagedObject* other : moc->executeFetchRequest(request)) {
        // The fetch can return the value itself, which would otherwise match its own name and
        // composer.
        if (other == value)
            continue;
        const QString otherComposer = composerOf(other);
        // Two namesakes without a composer count as duplicates, but one with a composer and one
        // without do not. For "Symphony No. 5", Beethoven against Mahler passes, and Beethoven
        // against Beethoven is a duplicate.
        if (composer.isEmpty() && otherComposer.isEmpty())
            return true;
        if (!composer.isEmpty() && composer == otherComposer)
            return true;
    }
    return false;
}

QList<CBManagedObject*> CBLookupItemListChild::getAffectedItems(CBObject* value)
{
    QList<CBManagedObject*> records;
    QStringList keys;
    if (isKindOf(value, "CBLookupItemMusic"))
        keys = {QStringLiteral("Albums"), QStringLiteral("Discs"), QStringLiteral("Headers"), QStringLiteral("Tracks"),
                QStringLiteral("SubTracks")};
    else if (isKindOf(value, "CBMusicUserDefinedLookupItem"))
        keys = {QStringLiteral("Albums"), QStringLiteral("Discs"), QStringLiteral("Headers"), QStringLiteral("Tracks"),
                QStringLiteral("SubTracks"), QStringLiteral("Collectibles")};
    for (const QString& key : keys) {
        // Collectibles is read as a plain list value instead of through related(), so it does not
        // depend on the entity having a relationship of that name. Entries that don't cast to a
        // managed object are skipped.
        if (key == QLatin1String("Collectibles")) {
            for (const QVariant& item : value->valueForKey(key).toList()) {
                if (auto* object = CBCast<CBManagedObject>(item); object && !records.contains(object))
                    records.append(object);
            }
            continue;
        }
        for (CBManagedObject* object : related(value, key)) {
            // One record can be reached through several keys, and it is listed once, at its first
            // position.
            if (!records.contains(object))
                records.append(object);
        }
    }
    return records;
}

std::optional<QList<CBManagedObject*>> CBLookupItemListChild::prepareForRemoval(CBObject* value,
                                                                                QList<CBManagedObject*>& toBeDeleted)
{
    const _CBEditLookupMetadata record = currentMetadata();
    // No value at all means there is no current list to work from, which differs from an empty
    // list, where nothing is affected.
    if (CBEditLookupMetadataIsNull(record))
        return std::nullopt;
    const QString& list = record.metadataKey;
    QList<CBManagedObject*> affected;
    if (list == QLatin1String("dfStore") || list == QLatin1String("dfCondition"))
        affected = related(value, QStringLiteral("Boxsets"));
    else if (list == QLatin1String("dfComposer") || list == QLatin1String("dfKey"))
        affected = related(value, QStringLiteral("Compositions"));
    else if (list == QLatin1String("dfInstrument"))
        affected = related(value, QStringLiteral("Musicians")) + related(value, QStringLiteral("MusicianPersons"));
    // Rows are appended, so whatever the caller already collected stays. For dfComposer, the
    // Compositions are returned as affected while the Composer rows go into toBeDeleted.
    if (kRoleRows.contains(list))
        toBeDeleted += related(value, kRoleRows.value(list));
    for (CBManagedObject* object : getAffectedItems(value)) {
        if (!affected.contains(object))
            affected.append(object);
    }
    return affected;
}

void CBLookupItemListChild::removeSelectedObject(CBObject*, CBManagedObject* record)
{
    const QString list = currentMetadata().metadataKey;
    QString key;
    // The record's class is tested along with the list because the affected records are mixed:
    // they can also hold albums, discs or tracks, which lack these references. Those leave the key
    // empty and are not changed here.
    if (list == QLatin1String("dfStore") && isKindOf(record, "CBBoxset"))
        key = QStringLiteral("Store");
    else if (list == QLatin1String("dfCondition") && isKindOf(record, "CBBoxset"))
        key = QStringLiteral("Condition");
    else if (list == QLatin1String("dfComposer") && isKindOf(record, "CBComposition"))
        key = QStringLiteral("Composer");
    else if (list == QLatin1String("dfKey") && isKindOf(record, "CBComposition"))
        key = QStringLiteral("Key");
    else if (list == QLatin1String("dfInstrument") && (isKindOf(record, "CBMusician") || isKindOf(record, "CBMusicianPerson")))
        key = QStringLiteral("Instrument");
    if (!key.isEmpty())
        record->setValueForKey(QVariant(), key);
}

void CBLookupItemListChild::setRelatedCollectiblesDirty(CBObject* value)
{
    if (isKindOf(value, "CBArtistPerson")) {
        // The role rows, then the albums and tracks they name, read together rather than one
        // query each: a popular artist has thousands.
        const QList<CBManagedObject*> roles = related(value, QStringLiteral("Artist"));
        // The context comes from the first role row. Without rows it stays null, and both
        // prefetches are skipped.
        CBManagedObjectContext* moc = roles.isEmpty() ? nullptr : roles.first()->managedObjectContext();
        if (moc)
            moc->prefetchObjects(roles);
        QList<CBManagedObject*> owners;
        for (CBManagedObject* role : roles) {
            for (const QString& level : {QStringLiteral("Album"), QStringLiteral("Track")}) {
                if (auto* owner = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(role->valueForKey(level))))
                    owners.append(owner);
            }
        }
        // Has to come after the loop, since the owners are only known once the roles have been
        // read, and before the next one, which touches each owner.
        if (moc)
            moc->prefetchObjects(owners);
        for (CBManagedObject* owner : std::as_const(owners)) {
            if (auto* collectible = dynamic_cast<CBCollectible*>(owner))
                collectible->setDirty(true);
        }
    }
    // Runs for every value, with the artist person's albums and tracks already marked by then.
    CBLookupItemList::setRelatedCollectiblesDirty(value);
}

void CBLookupItemListChild::preparePanelItemForBeginEdit()
{
    CBLookupItemPanel* panel = currentPanel();
    QComboBox* field = panel ? panel->instrumentField() : nullptr;
    CBObject* value = currentSelectedItem() ? currentSelectedItem()->item() : nullptr;
    if (!field || !isKindOf(value, "CBMusicianPerson"))
        return;
    // Only the text shown is set; saveInstruments later reads that text back, not a selected
    // index.
    field->setEditText(value->valueForKeyPath(QStringLiteral("Instrument.DisplayName")).toString());
}

void CBLookupItemListChild::preparePanelItemForEndEdit()
{
    saveInstruments();
}

void CBLookupItemListChild::saveInstruments()
{
    CBLookupItemPanel* panel = currentPanel();
    QComboBox* field = panel ? panel->instrumentField() : nullptr;
    CBObject* value = currentSelectedItem() ? currentSelectedItem()->item() : nullptr;
    if (!field || !isKindOf(value, "CBMusicianPerson") || !context())
        return;
    // Trimming makes " Violin " look up "Violin", and text of spaces alone counts as empty. In
    // that case instrument stays null, and the null is what gets written to the musician person.
    const QString text = field->currentText().trimmed();
    CBManagedObject* instrument = nullptr;
    if (!text.isEmpty())
        instrument = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"), text, context());
    value->setValueForKey(CBVariant(instrument), QStringLiteral("Instrument"));
}
