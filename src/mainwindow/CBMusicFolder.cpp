#include "mainwindow/CBMusicFolder.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QElapsedTimer>

using namespace CBMainWindowSupport;

namespace {

const QString kUserFieldItems = QStringLiteral("UDFItemsxUDFx");
const QString kUserFieldItem = QStringLiteral("UDFItemxUDFx");

bool showsTracks()
{
    return currentTreeType() == 1;
}

QString elapsedSeconds(const QElapsedTimer& timer)
{
    return QString::number(timer.nsecsElapsed() / 1e9, 'f', 5);
}

// Whether the level's own value of the user field is the pick-list entry.
bool hasUserValue(CBItem* level, const QString& metaKey, const CBObject* entry)
{
    if (!level)
        return false;
    const CBUserDefinedValue* value = level->getUserDefinedValueForMetaKey(metaKey);
    return value && static_cast<const CBObject*>(value->getUserDefinedLookupItem()) == entry;
}

} // namespace

// The tracks of a list filed under each stored object and text that one of the predicate's key
// paths gives (a track once per value, in the list's order). The predicate's "=" holds between an
// object and only that object, and between a text and only an equal text (no case or diacritic
// folding here), so a value's list is what the predicate passes.
struct CBMusicFolder::Filing
{
    struct Bucket
    {
        QList<CBManagedObject*> items;
        qsizetype lastIndex = -1;
    };
    QString keyPath;
    QList<CBManagedObject*> filed; // shares the parent's list, so its data names it
    QHash<const CBObject*, Bucket> byObject;
    QHash<QString, Bucket> byText;

    QList<CBManagedObject*> itemsFor(const QVariant& value) const
    {
        if (CBIsObjectVariant(value))
            return byObject.value(CBObjectFromVariant(value)).items;
        return byText.value(value.toString()).items;
    }
};

CB_REGISTER_CLASS(CBMusicFolder, CBFolder)
{
    cls.addKey(QStringLiteral("isPlayableFromTop"), &CBMusicFolder::isPlayableFromTop);
}

std::unique_ptr<CBFolder> CBMusicFolder::createFolder(CBManagedObjectContext* context)
{
    auto root = std::make_unique<CBMusicFolder>(nullptr, QVariant(), CBFolderMetadataNull, 0, context);
    root->init();
    return root;
}

std::unique_ptr<CBFolder> CBMusicFolder::newOrderedFolderWithManagedObjectContext(CBManagedObjectContext* context,
                                                                                 const std::optional<QStringList>& structure,
                                                                                 bool showEmpty, bool alwaysBuild)
{
    return buildRoot(createFolder(context), structure, showEmpty, alwaysBuild);
}

CBFolder* CBMusicFolder::createChildFolder(const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                                           CBManagedObjectContext* context)
{
    auto node = std::make_unique<CBMusicFolder>(this, folderItem, metadata, level, context);
    node->init();
    return adopt(std::move(node));
}

QList<CBManagedObject*> CBMusicFolder::itemsBySelector(CBObject* value, const QString& selector) const
{
    static const QString allTracks = QStringLiteral("allTracks");
    if (selector == allTracks)
        if (const auto* lookup = dynamic_cast<const CBLookupItemMusic*>(value))
            return lookup->allTracks();
    return CBFolder::itemsBySelector(value, selector);
}

bool CBMusicFolder::isValueNil(const QVariant& value)
{
    return CBFolderValues::isEmptyValue(value);
}

void CBMusicFolder::addValue(const QVariant& value, CBFolderValues::DistinctList& set)
{
    set.addMembers(value);
}

void CBMusicFolder::prefetchLevels(const QList<CBManagedObject*>& tracks, const QString& keyPath) const
{
    CBManagedObjectContext* context = managedObjectContext();
    if (!context || (m_levelsRead.keyPath == keyPath && m_levelsRead.tracks == tracks.constData() && m_levelsRead.size == tracks.size()))
        return;
    m_levelsRead = {keyPath, tracks.constData(), tracks.size()};
    // The key on the tracks, their headers, their discs (directly or through the header) and the
    // discs' albums, each level for all tracks at once.
    context->prefetchKeyPath(tracks, keyPath);
    const QList<CBManagedObject*> headers = context->prefetchKeyPath(tracks, QStringLiteral("Header"));
    context->prefetchKeyPath(headers, keyPath);
    const QList<CBManagedObject*> discs = context->prefetchKeyPath(tracks, QStringLiteral("Disc"))
                                          + context->prefetchKeyPath(headers, QStringLiteral("Disc"));
    context->prefetchKeyPath(discs, keyPath);
    // The discs' albums as they are: reading the step to them would read albums held in part whole.
    // (An album of several discs comes once for each: the read takes each object once.)
    QList<CBManagedObject*> albums;
    for (CBManagedObject* object : discs)
        if (const auto* disc = dynamic_cast<const CBDisc*>(object))
            if (CBAlbum* album = disc->Album())
                albums.append(album);
    context->prefetchKeyPath(albums, keyPath);
}

void CBMusicFolder::prefetchGroupingLevel(const _CBFolderMetadata& record)
{
    // The values' name companions are read with the values.
    if (showsTracks() && record.inherit) {
        QString key = record.lookupItemsKeyPath;
        key.replace(kUserFieldItems, kUserFieldItem);
        prefetchLevels(rootItems(), key);
        return;
    }
    CBFolder::prefetchGroupingLevel(record);
}

void CBMusicFolder::prefetchForItems(const QList<CBManagedObject*>& items)
{
    CBFolder::prefetchForItems(items);
    CBManagedObjectContext* context = managedObjectContext();
    if (!context || showsTracks())
        return;
    // An album is listed with an open-marker when it has discs. Its artists are read by what
    // shows or sorts them: the rows shown, or for all items at once a sort or the alphabet bar.
    context->prefetchRelationshipCounts(items, QStringLiteral("Discs"));
}

int CBMusicFolder::getMainTableViewType() const
{
    if (showsTracks())
        return 8;
    // Most folders stand for a value (a genre, a person): one cast tells them apart.
    const auto* value = dynamic_cast<const CBMusicCollectible*>(CBObjectFromVariant(folderItem()));
    if (value && (dynamic_cast<const CBDisc*>(value) || dynamic_cast<const CBTrack*>(value)
                  || dynamic_cast<const CBHeader*>(value) || dynamic_cast<const CBSubTrack*>(value)))
        return 8;
    return 1;
}

void CBMusicFolder::getAllObjects()
{
    if (!showsTracks()) {
        CBFolder::getAllObjects();
        return;
    }
    CBManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    QElapsedTimer timer;
    timer.start();
    // Tracks are never fetched: the albums that pass the filters are walked level by level.
    CBFetchRequest request(QStringLiteral("Album"));
    request.setPropertiesToFetch(keysReadOfEveryCollectible());
    const QList<CBPredicatePtr> filters = getFilterPredicates();
    if (!filters.isEmpty())
        request.setPredicate(filters.size() == 1 ? filters.first() : CBPredicate::andPredicate(filters));
    const QList<CBManagedObject*> albums = context->executeFetchRequest(request);
    CBDebugLog(QStringLiteral("Fetching took;%1").arg(elapsedSeconds(timer)));

    // The levels below the albums, each read for all of them at once. The tracks are read in part,
    // as the albums are: what the list sorts them by, and their way up to their values; the
    // search text, when there is one, is read from whole rows.
    const QString search = applicationPreference(kPreferencesSearchString).toString();
    static const QStringList trackKeys = keysReadOfEveryCollectible() + QStringList{QStringLiteral("Disc"), QStringLiteral("Header")};
    const QStringList readKeys = search.isEmpty() ? trackKeys : QStringList();
    const QList<CBManagedObject*> discs = context->prefetchKeyPath(albums, QStringLiteral("Discs"));
    context->prefetchRelationship(discs, QStringLiteral("Tracks"), readKeys);
    context->prefetchRelationship(context->prefetchKeyPath(discs, QStringLiteral("Headers")), QStringLiteral("Tracks"), readKeys);

    QList<CBManagedObject*> tracks;
    auto take = [&](const QList<CBTrack*>& list) {
        for (CBTrack* track : list)
            if (search.isEmpty() || track->inheritedSearchStringContains(search))
                tracks.append(track);
    };
    for (CBManagedObject* object : albums) {
        const auto* album = dynamic_cast<const CBAlbum*>(object);
        if (!album)
            continue;
        for (const CBDisc* disc : album->Discs()) {
            take(disc->Tracks());
            for (const CBHeader* header : disc->Headers())
                take(header->Tracks());
        }
    }
    setAllRootItems(tracks);
    setRootItems(applyAlphabetFilter(tracks, true));
    CBDebugLog(QStringLiteral("Iterating took;%1").arg(elapsedSeconds(timer)));
}

QVariantList CBMusicFolder::getFolderValues(const QString& keyPath, const QList<CBManagedObject*>& items, bool inherit) const
{
    if (!inherit || !showsTracks())
        return CBFolder::getFolderValues(keyPath, items, inherit);
    // A user field gives each level's one entry, not the collection of entries.
    QString key = keyPath;
    key.replace(kUserFieldItems, kUserFieldItem);
    prefetchLevels(items, key);
    CBFolderValues::DistinctList values;
    EmptyValues empty{keyPath, items.constData(), items.size(), {}, true};
    // A header's value, and a disc's (or its album's), serve all their tracks: kept for the last
    // one met, as tracks come header by header and disc by disc.
    const CBHeader* lastHeader = nullptr;
    QVariant headerValue;
    const CBDisc* lastDisc = nullptr;
    QVariant discValue;
    for (CBManagedObject* item : items) {
        QVariant value = item->valueForKeyPath(key);
        if (const auto* track = dynamic_cast<const CBTrack*>(item); track && isValueNil(value)) {
            if (const CBHeader* header = track->Header()) {
                if (header != lastHeader) {
                    lastHeader = header;
                    headerValue = header->valueForKeyPath(key);
                }
                value = headerValue;
            }
            if (isValueNil(value))
                if (const CBDisc* disc = track->Disc()) {
                    if (disc != lastDisc) {
                        lastDisc = disc;
                        discValue = disc->valueForKeyPath(key);
                        if (isValueNil(discValue))
                            if (const CBAlbum* album = disc->Album())
                                discValue = album->valueForKeyPath(key);
                    }
                    value = discValue;
                }
        }
        if (isValueNil(value))
            empty.items.append(item);
        addValue(value, values);
    }
    m_emptyValues = std::move(empty);
    return values.list();
}

QList<CBManagedObject*> CBMusicFolder::filterParentSet(const QList<CBManagedObject*>& parentItems, const QString& keyPath,
                                                       const QVariant& folderItem, bool inherit) const
{
    if (!inherit)
        return CBFolder::filterParentSet(parentItems, keyPath, folderItem, inherit);
    QList<CBManagedObject*> items;
    if (!keyPath.contains(kUserFieldItems)) {
        // A track is in the folder of its own value and of every value its levels above carry.
        const QString format = keyPath == u"TrackLookup1"
                                   ? QStringLiteral("%1 = %@ or Disc.%1 = %@ or Header.%1 = %@")
                                   : QStringLiteral("%1 = %@ or Disc.Album.%1 = %@ or Disc.%1 = %@ or Header.%1 = %@");
        const qsizetype pairs = format.count(QStringLiteral("%@"));
        const CBPredicatePtr predicate
            = CBPredicate::predicateWithFormat(format.arg(keyPath), QVariantList(pairs, folderItem));
        if (!predicate)
            return items;
        // Siblings built together share one pass over their parent's tracks.
        const auto* parent = dynamic_cast<const CBMusicFolder*>(parentFolder());
        if (parent && parent->m_buildingChildren && !CBIsNil(folderItem)
            && (CBIsObjectVariant(folderItem) || folderItem.typeId() == QMetaType::QString))
            if (const Filing* filing = parent->filingFor(parentItems, keyPath, *predicate))
                return filing->itemsFor(folderItem);
        prefetchLevels(parentItems, keyPath);
        return CBFolderValues::passing(parentItems, *predicate);
    }
    QString metaKey = keyPath;
    metaKey.remove(kUserFieldItems);
    const CBObject* entry = CBObjectFromVariant(folderItem);
    for (CBManagedObject* item : parentItems) {
        auto* track = dynamic_cast<CBTrack*>(item);
        if (!track)
            continue;
        CBDisc* disc = track->Disc();
        if (hasUserValue(track, metaKey, entry) || hasUserValue(disc, metaKey, entry)
            || hasUserValue(disc ? disc->Album() : nullptr, metaKey, entry) || hasUserValue(track->Header(), metaKey, entry))
            items.append(item);
    }
    return items;
}

void CBMusicFolder::childrenWillBuild()
{
    m_buildingChildren = true;
}

void CBMusicFolder::childrenDidBuild()
{
    m_buildingChildren = false;
    m_filing.reset();
}

const CBMusicFolder::Filing* CBMusicFolder::filingFor(const QList<CBManagedObject*>& items, const QString& keyPath,
                                                      const CBPredicate& predicate) const
{
    if (m_filing && m_filing->keyPath == keyPath && m_filing->filed.constData() == items.constData()
        && m_filing->filed.size() == items.size())
        return m_filing.get();
    // Only a plain OR of "key path = value" comparisons is filed.
    if (predicate.kind() != CBPredicate::Kind::Or)
        return nullptr;
    QStringList paths;
    for (const CBPredicatePtr& part : predicate.subpredicates()) {
        if (!part || part->kind() != CBPredicate::Kind::Comparison || part->modifier() != CBPredicate::Modifier::Direct
            || part->comparisonOperator() != CBPredicate::Operator::Equal || part->options() != CBPredicate::NoOption
            || part->leftExpression().type != CBPredicate::Expression::Type::KeyPath
            || part->rightExpression().type != CBPredicate::Expression::Type::Constant)
            return nullptr;
        paths.append(part->leftExpression().keyPath);
    }
    prefetchLevels(items, keyPath);
    auto filing = std::make_shared<Filing>();
    filing->keyPath = keyPath;
    filing->filed = items;
    auto file = [](Filing::Bucket& bucket, CBManagedObject* item, qsizetype index) {
        if (bucket.lastIndex == index)
            return;
        bucket.lastIndex = index;
        bucket.items.append(item);
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        CBManagedObject* item = items.at(i);
        const QVariant receiver = CBVariant(item);
        for (const QString& path : std::as_const(paths)) {
            const QVariant value = CBValueForKeyPath(receiver, path);
            if (CBIsNil(value))
                continue;
            if (CBIsObjectVariant(value)) {
                if (const CBObject* object = CBObjectFromVariant(value))
                    file(filing->byObject[object], item, i);
            } else if (value.typeId() == QMetaType::QString) {
                file(filing->byText[value.toString()], item, i);
            }
        }
    }
    m_filing = std::move(filing);
    return m_filing.get();
}
