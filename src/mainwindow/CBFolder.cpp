// The folder tree's nodes: making a tree, building nodes level by level, and the first-letter
// buckets. Titles, sorting, identifiers and statistics are in CBFolderPresentation.cpp.

#include "mainwindow/CBFolder.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBFolderValues.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPredicate.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

using namespace CBMainWindowSupport;

namespace {

// Key paths holding this marker are read through ownUserFieldEntries instead of as ordinary key
// paths.
const QString kUserFieldItemsMarker = QStringLiteral("UDFItemsxUDFx");
// Both the title and the sort title of the folder for items without a value.
const QString kNoneTitle = QStringLiteral("[None]");

// Nodes without a record, such as the root, keep a null pointer instead of an empty copy. The
// extra fields are tested as well, so a record that carries only a no-value test or a first-letter
// setting is still kept.
std::shared_ptr<const _CBFolderMetadata> recordOrNothing(const _CBFolderMetadata& record)
{
    if (CBFolderMetadataIsNull(record) && record.unfolderedPredicate.isEmpty() && record.firstLetterObject.isEmpty()
        && record.dropSelector.isEmpty() && !record.inherit)
        return nullptr;
    return std::make_shared<const _CBFolderMetadata>(record);
}

// Nanoseconds turned into seconds with five decimals: 1500000 ns gives "0.00150".
QString seconds(const QElapsedTimer& timer)
{
    return QString::number(timer.nsecsElapsed() / 1e9, 'f', 5);
}

CBUserDefaults& folderDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

} // namespace

// ---- Class record ----

CB_REGISTER_CLASS(CBFolder, CBObject)
{
    using T = CBFolder;
    cls.addKey(QStringLiteral("folderDisplayName"), &T::folderDisplayName);
    cls.addKey(QStringLiteral("Title"), &T::Title);
    cls.addKey(QStringLiteral("imageTitle"), &T::imageTitle);
    cls.addKey(QStringLiteral("folderSortName"), &T::folderSortName);
    cls.addKey(QStringLiteral("theSortTitle"), &T::theSortTitle);
    cls.addKey(QStringLiteral("folderCount"), &T::folderCount);
    // A second name for the same getter.
    cls.addKey(QStringLiteral("folderCountNumber"), &T::folderCount);
    cls.addKey(QStringLiteral("numberOfCollectibles"), &T::numberOfCollectibles);
    cls.addKey(QStringLiteral("numberOfChildFolders"), &T::numberOfChildFolders);
    cls.addKey(QStringLiteral("folderDisplayNameCount"), &T::folderDisplayNameCount);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("mainContent"), &T::mainContent);
    // The key getter receives a const object, while children() is not const. The same cast serves
    // the other non-const getters below.
    cls.addKey(QStringLiteral("children"), [](const CBObject* o) { return QVariant(const_cast<T*>(static_cast<const T*>(o))->children()); });
    cls.addKey(QStringLiteral("childrenCount"),
               [](const CBObject* o) { return QVariant(const_cast<T*>(static_cast<const T*>(o))->childrenCount()); });
    cls.addKey(QStringLiteral("isLeafNode"),
               [](const CBObject* o) { return QVariant(const_cast<T*>(static_cast<const T*>(o))->isLeafNode()); });
    cls.addKey(QStringLiteral("folderItemUniqueID"), &T::folderItemUniqueID);
    cls.addKey(QStringLiteral("getFolderInteger"), &T::getFolderInteger);
    cls.addKey(QStringLiteral("identifier"), &T::identifier);
    cls.addKey(QStringLiteral("path"), &T::path);
    cls.addKey(QStringLiteral("pathCells"), &T::pathCells);
    cls.addKey(QStringLiteral("UniqueID"), &T::UniqueID);
    cls.addKey(QStringLiteral("folderIcon"), [](const CBObject* o) { return const_cast<T*>(static_cast<const T*>(o))->folderIcon(); });
    cls.addKey(QStringLiteral("defaultItemSmallIcon"),
               [](const CBObject* o) { return const_cast<T*>(static_cast<const T*>(o))->defaultItemSmallIcon(); });
    cls.addKey(QStringLiteral("collectibleDefaultItemSmallIcon"),
               [](const CBObject* o) { return const_cast<T*>(static_cast<const T*>(o))->collectibleDefaultItemSmallIcon(); });
    cls.addKey(QStringLiteral("defaultFolderIcon"), &T::defaultFolderIcon);
    cls.addKey(QStringLiteral("imageUID"), &T::imageUID);
    cls.addKey(QStringLiteral("imageRepresentationType"), &T::imageRepresentationType);
    cls.addKey(QStringLiteral("imageRepresentation"), &T::imageRepresentation);
    // A node answers itself as its main parent.
    cls.addKey(QStringLiteral("mainParent"), [](const CBObject* o) { return CBVariant(const_cast<CBObject*>(o)); });
    // This key and the next exist on a folder but answer an empty value.
    cls.addKey(QStringLiteral("ItemDelegate"), [](const CBObject*) { return QVariant(); });
    cls.addKey(QStringLiteral("isLinked"), [](const CBObject*) { return QVariant(); });
    cls.addKey(QStringLiteral("CollectionStatus"), &T::CollectionStatus);
    cls.addKey(QStringLiteral("parentFolder"), &T::parentFolder);
    cls.addKey(QStringLiteral("folderItem"), [](const CBObject* o) { return static_cast<const T*>(o)->folderItem(); });
    cls.addKey(QStringLiteral("folderLevel"), &T::folderLevel);
    cls.addKey(QStringLiteral("rootItems"), &T::rootItems);
    cls.addKey(QStringLiteral("allRootItems"), &T::allRootItems);
    // No list gives an empty variant, while a list without entries gives an empty list; readers
    // can tell the two apart.
    cls.addKey(QStringLiteral("childFolders"), [](const CBObject* o) {
        const auto& children = static_cast<const T*>(o)->childFolders();
        return children ? QVariant(CBVariantList(*children)) : QVariant();
    });
    cls.addKey(QStringLiteral("folderTitle"), &T::folderTitle);
    cls.addKey(QStringLiteral("folderTitleSort"), &T::folderTitleSort);
    cls.addKey(QStringLiteral("folderID"), &T::folderID);
    cls.addKey(QStringLiteral("tableViewTypeWhenSelected"), &T::tableViewTypeWhenSelected);
    cls.addKey(QStringLiteral("hasSubFolders"), &T::hasSubFolders);
    cls.addKey(QStringLiteral("isCollectible"), &T::isCollectible);
    cls.addKey(QStringLiteral("isLeaf"), &T::isLeaf);
    cls.addKey(QStringLiteral("folderStructure"), &T::folderStructure);
    cls.addKey(QStringLiteral("currentSortKey"), &T::currentSortKey);
    cls.addKey(QStringLiteral("currentSortAsc"), &T::currentSortAsc);
    cls.addKey(QStringLiteral("theCollectible"), &T::theCollectible);
    cls.addKey(QStringLiteral("parsedSubFolders"), &T::parsedSubFolders);
    cls.addKey(QStringLiteral("shouldShowEmpty"), &T::shouldShowEmpty);
    cls.addKey(QStringLiteral("neverShowBadge"), &T::neverShowBadge);
    cls.addKey(QStringLiteral("useOwnIcon"), &T::useOwnIcon);
    cls.addKey(QStringLiteral("alwaysBuild"), &T::alwaysBuild);
    cls.addKey(QStringLiteral("isFirstLetter"), &T::isFirstLetter);
    cls.addOperation(QStringLiteral("compare:"), &T::compare);
    cls.addOperation(QStringLiteral("folderWithIdentifier:"), &T::folderWithIdentifier);
    cls.addOperation(QStringLiteral("resort"), &T::resort);
    cls.addOperation(QStringLiteral("getSortString"), &T::getSortString);
    cls.addOperation(QStringLiteral("buildSubFoldersIfNeeded"), &T::buildSubFoldersIfNeeded);
    cls.addOperation(QStringLiteral("buildStructure:"), &T::buildStructure);
    cls.addOperation(QStringLiteral("getMainTableViewType"), &T::getMainTableViewType);
    // Arguments are taken by position. A missing one becomes 0, an empty string or false, and a
    // statistic without an answer gives an empty variant.
    cls.addOperation(QStringLiteral("statisticsForMaxItem:sortKey:ascending:groupOthers:"),
                     [](CBObject* o, const QVariantList& a) {
                         const auto answer = static_cast<T*>(o)->statisticsForMaxItem(
                             a.value(0).toInt(), a.value(1).toString(), a.value(2).toBool(), a.value(3).toBool());
                         return answer ? QVariant(*answer) : QVariant();
                     });
}

// ---- Making nodes ----

CBFolder::CBFolder() = default;

// The child takes the parent's build flags, but not its folder structure: code that makes a
// grouping child must set m_folderStructure itself, because deeper levels index into it.
CBFolder::CBFolder(CBFolder* parent, const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                   CBManagedObjectContext* context)
    : m_parentFolder(parent),
      m_folderMetadata(recordOrNothing(metadata)),
      m_folderItem(folderItem), m_folderLevel(level),
      m_context(context)
{
    if (parent) {
        m_alwaysBuild = parent->m_alwaysBuild;
        m_shouldShowEmpty = parent->m_shouldShowEmpty;
        m_hasStructure = parent->m_hasStructure;
    }
}

CBFolder::~CBFolder() = default;

// Both factories call this directly after construction.
void CBFolder::init()
{
    m_tableViewTypeWhenSelected = getMainTableViewType();
}

// The root has level 0, no parent and no record. It holds no items yet; buildRoot starts the
// reading.
std::unique_ptr<CBFolder> CBFolder::createFolder(CBManagedObjectContext* context)
{
    auto root = std::make_unique<CBFolder>(nullptr, QVariant(), CBFolderMetadataNull, 0, context);
    root->init();
    return root;
}

// The new node belongs to this one and the caller gets a bare pointer. It must be placed in the
// child list before dropUnplacedNodes runs, or it is deleted there.
CBFolder* CBFolder::createChildFolder(const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                                      CBManagedObjectContext* context)
{
    auto node = std::make_unique<CBFolder>(this, folderItem, metadata, level, context);
    node->init();
    return adopt(std::move(node));
}

// The vector holds owning pointers, so the returned address stays good when the vector grows.
CBFolder* CBFolder::adopt(std::unique_ptr<CBFolder> node)
{
    m_made.push_back(std::move(node));
    return m_made.back().get();
}

// The node carries the item but no grouping record, so computeItems finds nothing to work out for
// it.
CBFolderNode* CBFolder::newChildFolder(CBManagedObject* folderItem, int level)
{
    return createChildFolder(CBVariant(folderItem), CBFolderMetadataNull, level, m_context);
}

std::unique_ptr<CBFolder> CBFolder::newOrderedFolderWithManagedObjectContext(CBManagedObjectContext* context,
                                                                            const std::optional<QStringList>& structure,
                                                                            bool showEmpty, bool alwaysBuild)
{
    return buildRoot(createFolder(context), structure, showEmpty, alwaysBuild);
}

namespace {

// The root whose items a root built now is among (CBFolder::ItemsReadBy).
const CBFolder* g_itemsReadBy = nullptr;

} // namespace

// Names the source for the lifetime of this guard and remembers the one before, so guards can be
// nested.
CBFolder::ItemsReadBy::ItemsReadBy(const CBFolder* source) : m_previous(std::exchange(g_itemsReadBy, source)) {}

CBFolder::ItemsReadBy::~ItemsReadBy()
{
    // The guards must end in the reverse order of their making for the right source to come back.
    g_itemsReadBy = m_previous;
}

// The flags, structure and title are set before buildStructure, which chooses its route from them.
// buildSubFoldersIfNeeded then prepares the level below.
std::unique_ptr<CBFolder> CBFolder::buildRoot(std::unique_ptr<CBFolder> root, const std::optional<QStringList>& structure,
                                              bool showEmpty, bool alwaysBuild)
{
    root->m_alwaysBuild = alwaysBuild;
    root->m_folderID = 0;
    // No structure and an empty structure are different cases: the first builds item nodes without
    // grouping, the second treats the root as the deepest folder of a grouped tree.
    root->m_hasStructure = structure.has_value();
    root->m_folderStructure = structure.value_or(QStringList());
    const CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    root->m_folderTitle = document ? document->theCollectionString() : QStringLiteral("Collection - ");
    // When the source root has the same structure and has already read its items and its level,
    // the new root takes those reads as done. A source with an empty structure has no level to
    // read, so only its items count.
    if (const CBFolder* source = g_itemsReadBy; source && source->m_itemsPrefetched
                                                && (source->m_levelRead || source->m_folderStructure.isEmpty())
                                                && source->m_hasStructure == root->m_hasStructure
                                                && source->m_folderStructure == root->m_folderStructure) {
        root->m_itemsPrefetched = true;
        root->m_identitiesPrefetched = source->m_identitiesPrefetched;
        root->m_levelPrefetched = true;
    }
    root->buildStructure(showEmpty);
    root->buildSubFoldersIfNeeded();
    return root;
}

// ---- Filters and the root's fetch ----

QList<CBPredicatePtr> CBFolder::getFilterPredicates()
{
    QList<CBPredicatePtr> predicates;
    // Groups 1 and 2 each stand for a pair of statuses, and 10 and above name a single one: 13
    // asks for CollectionStatus == 3. Other values, such as 0 or 5, add no status filter.
    const qlonglong group = CBUserDefaults::integerValue(applicationPreference(kPreferencesCollectionStatusGroup));
    CBPredicatePtr status;
    if (group == 1)
        status = CBPredicate::predicateWithFormat(QStringLiteral("(CollectionStatus == 2 OR CollectionStatus == 3)"));
    else if (group == 2)
        status = CBPredicate::predicateWithFormat(QStringLiteral("(CollectionStatus == 1 OR CollectionStatus == 4)"));
    else if (group >= 10)
        status = CBPredicate::predicateWithFormat(QStringLiteral("(CollectionStatus == %d)"), {group - 10});
    if (status)
        predicates.append(status);
    // The search adds a filter only when there is text, a delegate and a predicate for it. The
    // caller joins the filters with "and".
    const QString search = applicationPreference(kPreferencesSearchString).toString();
    if (!search.isEmpty() && applicationDelegate())
        if (CBPredicatePtr searchPredicate = applicationDelegate()->searchPredicateForString(search))
            predicates.append(searchPredicate);
    return predicates;
}

// The alphabet bar is given the items before the letter filter is applied, so it covers all of
// them and not only those of the chosen letter. Without a delegate or a predicate the items come
// back as they were.
QList<CBManagedObject*> CBFolder::applyAlphabetFilter(const QList<CBManagedObject*>& items, bool setAlphabetBarCollectibles)
{
    CBApplicationDelegate* d = applicationDelegate();
    if (!d)
        return items;
    if (setAlphabetBarCollectibles)
        d->setAlphabetBarCollectibles(QList<CBObject*>(items.begin(), items.end()));
    const CBPredicatePtr predicate = d->getAlphabetBarPredicate();
    return predicate ? CBFolderValues::passing(items, *predicate) : items;
}

// Reads the root's items in two stages: the fetch applies the status and search filters, then the
// letter filter narrows the result. m_allRootItems keeps the first stage and m_rootItems the
// second.
void CBFolder::getAllObjects()
{
    if (!m_context || !applicationDelegate())
        return;
    QElapsedTimer timer;
    timer.start();
    CBFetchRequest request(applicationDelegate()->collectibleEntityName());
    // Names the few keys that are read of every item, so the fetch can bring them along.
    request.setPropertiesToFetch(keysReadOfEveryCollectible());
    const QList<CBPredicatePtr> filters = getFilterPredicates();
    // A single filter is used as it is; two are joined with "and".
    if (!filters.isEmpty())
        request.setPredicate(filters.size() == 1 ? filters.first() : CBPredicate::andPredicate(filters));
    const QList<CBManagedObject*> fetched = m_context->executeFetchRequest(request);
    CBDebugLog(QStringLiteral("Fetching took;%1").arg(seconds(timer)));
    m_allRootItems = fetched;
    setRootItems(applyAlphabetFilter(fetched, true));
}

int CBFolder::getMainTableViewType() const
{
    return 1;
}

const QStringList& CBFolder::keysReadOfEveryCollectible()
{
    static const QStringList keys{QStringLiteral("Title"), QStringLiteral("TitleSort"), QStringLiteral("ItemDelegate")};
    return keys;
}

// Reads nothing. readAheadForList calls it at most once per reading node, guarded by
// m_itemsPrefetched.
void CBFolder::prefetchForItems(const QList<CBManagedObject*>&)
{
}

// ---- Items ----

void CBFolder::setRootItems(const QList<CBManagedObject*>& items)
{
    // The three members change together: the set belongs to the old list, and the flag tells
    // buildStructure not to work the items out again, even when the list is empty. The sort key
    // stays, so callers that change the order must reset it.
    m_rootItems = items;
    m_itemSet.reset();
    m_itemsWorkedOut = true;
}

// Drops nulls and repeats and keeps the first place of each item: a, null, b, a becomes a, b.
void CBFolder::setCollectibles(const QList<CBManagedObject*>& collectibles)
{
    QList<CBManagedObject*> unique;
    QSet<CBManagedObject*> seen;
    unique.reserve(collectibles.size());
    for (CBManagedObject* item : collectibles)
        if (item && !seen.contains(item)) {
            seen.insert(item);
            unique.append(item);
        }
    setDistinctCollectibles(std::move(unique));
    // Must follow setDistinctCollectibles, which clears the set. The set gathered here holds
    // exactly the kept items, so itemSet() need not build it again.
    m_itemSet = std::move(seen);
}

// The caller guarantees that the list has no nulls and no repeats; nothing is checked here.
void CBFolder::setDistinctCollectibles(QList<CBManagedObject*> collectibles)
{
    m_rootItems = std::move(collectibles);
    m_itemSet.reset();
    m_itemsWorkedOut = true;
    // No real key matches an empty one remembered as descending.
    m_currentSortKey.clear();
    m_currentSortAsc = false;
}

// Built on first use and kept until the items are replaced. The reference must not be held across
// a call that sets new items.
const QSet<CBManagedObject*>& CBFolder::itemSet()
{
    if (!m_itemSet)
        m_itemSet = QSet<CBManagedObject*>(m_rootItems.begin(), m_rootItems.end());
    return *m_itemSet;
}

// Keeps the order of the given list, not of this node's own items, and drops repeats: with own
// items a, b, c, the list c, x, a, c gives c, a.
QList<CBManagedObject*> CBFolder::limitedToItems(const QList<CBManagedObject*>& items)
{
    const QSet<CBManagedObject*>& mine = itemSet();
    QList<CBManagedObject*> kept;
    QSet<CBManagedObject*> seen;
    for (CBManagedObject* item : items)
        if (mine.contains(item) && !seen.contains(item)) {
            seen.insert(item);
            kept.append(item);
        }
    return kept;
}

// Goes from a value back to its items. The result may hold repeats and items from outside this
// folder, so callers pass it through limitedToItems.
QList<CBManagedObject*> CBFolder::itemsByCollectiblesKeyPath(const QVariant& value, const _CBFolderMetadata& metadata)
{
    const QString& keyPath = metadata.collectiblesKeyPath;
    if (keyPath.isEmpty() || CBIsNil(value))
        return {};
    const QStringList parts = keyPath.split(u'.');
    // The pre-filter is applied only on a path of two parts; other paths are read in one go,
    // without it.
    if (parts.size() == 2 && !metadata.preFilter.isEmpty()) {
        // The first hop keeps the rows the pre-filter's last part holds for ("RoleID == 1").
        const CBPredicatePtr filter = CBPredicate::predicateWithFormat(metadata.preFilter.section(u'.', -1));
        QList<CBManagedObject*> items;
        // A filter text that yields no predicate lets every member through.
        for (const QVariant& member : CBFolderValues::members(CBValueForKey(value, parts.at(0))))
            if (!filter || filter->evaluateWithObject(member))
                items += CBFolderValues::objects(CBValueForKey(member, parts.at(1)));
        return items;
    }
    return CBFolderValues::objects(CBValueForKeyPath(value, keyPath));
}

// A value that does not know the operation gives no items.
QList<CBManagedObject*> CBFolder::itemsBySelector(CBObject* value, const QString& selector) const
{
    return value->respondsToSelector(selector) ? CBFolderValues::objects(value->performSelector(selector))
                                               : QList<CBManagedObject*>();
}

// Keeps the items whose key path equals the folder's value.
QList<CBManagedObject*> CBFolder::filterParentSet(const QList<CBManagedObject*>& parentItems, const QString& keyPath,
                                                  const QVariant& folderItem, bool) const
{
    const CBPredicatePtr predicate = CBPredicate::predicateWithFormat(QStringLiteral("%K = %@"), {keyPath, folderItem});
    return predicate ? CBFolderValues::passing(parentItems, *predicate) : QList<CBManagedObject*>();
}

// Works out the items of a folder below the root by one of three ways, tried in this order: the
// value's own operation, the key path from the value to its items, or a test of the parent's items
// against the value. A node without a record or a parent keeps an empty list.
void CBFolder::computeItems()
{
    const _CBFolderMetadata& record = folderMetadata();
    if (CBFolderMetadataIsNull(record) || !m_parentFolder)
        return;
    QList<CBManagedObject*> found;
    if (!record.customSelector.isEmpty()) {
        if (CBObject* value = CBObjectFromVariant(m_folderItem))
            found = itemsBySelector(value, record.customSelector);
    } else if (!record.collectiblesKeyPath.isEmpty()) {
        // Reads only the first step ahead. When the parent has built its children,
        // prefetchItemsOfChildren has usually asked for it already, for all siblings together.
        if (m_context)
            m_context->prefetchKeyPath(CBFolderValues::objects(m_folderItem), record.collectiblesKeyPath.section(u'.', 0, 0));
        found = itemsByCollectiblesKeyPath(m_folderItem, record);
    } else {
        found = filterParentSet(m_parentFolder->rootItems(), record.lookupItemsKeyPath, m_folderItem, record.inherit);
    }
    // Whatever way found them, only items of the parent remain, so each level narrows the one
    // above it.
    setRootItems(m_parentFolder->limitedToItems(found));
    m_currentSortKey.clear();
    m_currentSortAsc = true;
}

// ---- Values of one level ----

QVariantList CBFolder::getFolderValues(const QString& keyPath, const QList<CBManagedObject*>& items, bool) const
{
    // Cleared first, so the user-field route below, which records no empty items, cannot leave the
    // list of an earlier pass behind.
    m_emptyValues.reset();
    CBFolderValues::DistinctList values;
    if (keyPath.contains(kUserFieldItemsMarker)) {
        QElapsedTimer timer;
        timer.start();
        for (CBManagedObject* item : items)
            values.addMembers(CBFolderValues::ownUserFieldEntries(item, keyPath));
        CBDebugLog(QStringLiteral("udf gefoldervalues took;%1").arg(seconds(timer)));
        return values.list();
    }
    // The pass notes its key path and the address and size of the list it read, so
    // itemsWithoutValue can tell whether the note still describes the folder's items.
    EmptyValues empty{keyPath, items.constData(), items.size(), {}};
    for (CBManagedObject* item : items) {
        const QVariant found = CBValueForKeyPath(CBVariant(item), keyPath);
        // Items without a value are gathered on the way, which spares the no-value test a second
        // reading of all items.
        if (CBFolderValues::isEmptyValue(found))
            empty.items.append(item);
        values.addMembers(found);
    }
    m_emptyValues = std::move(empty);
    return values.list();
}

std::vector<const CBRelationshipDescription*> CBFolder::itemsFollowTheirValues(const _CBFolderMetadata& metadata) const
{
    // The way back from a value (collectiblesKeyPath) retraces the way there (lookupItemsKeyPath)
    // relationship by relationship, with no pre-filter or operation of the value in between: a
    // value's items among this node's are then those that reach it, known from the way there.
    std::vector<const CBRelationshipDescription*> steps;
    // An empty result means that the shortcut cannot be used, and the values are then read in the
    // general way. The emptiness test stands before first(), which needs at least one item.
    if (!metadata.customSelector.isEmpty() || !metadata.preFilter.isEmpty() || metadata.collectiblesKeyPath.isEmpty()
        || metadata.inherit || m_rootItems.isEmpty() || !m_rootItems.first()->entity())
        return steps;
    const QStringList there = metadata.lookupItemsKeyPath.split(u'.');
    const QStringList back = metadata.collectiblesKeyPath.split(u'.');
    if (there.size() != back.size())
        return steps;
    const CBEntityDescription* entity = m_rootItems.first()->entity();
    // The steps are looked up on one entity, so a mixed list cannot use them.
    for (const CBManagedObject* item : m_rootItems)
        if (item->entity() != entity)
            return steps;
    for (qsizetype i = 0; i < there.size(); ++i) {
        const CBRelationshipDescription* step = entity ? entity->relationshipNamed(there.at(i)) : nullptr;
        const CBRelationshipDescription* inverse = step ? step->inverseRelationship() : nullptr;
        // The way back is compared from its end: with two steps, step 0 must have its inverse at
        // back[1] and step 1 at back[0]. One mismatch throws away the steps gathered so far.
        if (!inverse || inverse->name() != back.at(back.size() - 1 - i))
            return {};
        steps.push_back(step);
        entity = step->destinationEntity();
    }
    return steps;
}

QList<CBFolder*> CBFolder::foldersWithParentFolder(const _CBFolderMetadata& metadata, int level)
{
    QList<CBFolder*> children;
    // The map is keyed by child pointers, so entries of an earlier build must not reach the new
    // children.
    m_sortNamesRead.clear();
    if (CBFolderMetadataIsNull(metadata))
        return children;
    // Each value's items, when the way from the items gives them (the same as reading the value's
    // collectiblesKeyPath, without reading what the value has outside this node): one pass over
    // the items then gives the values (as getFolderValues reads a relationship path) and the
    // items of each.
    QVariantList values;
    // Left unset when the items cannot be told from the walk. Children then start without items
    // and work them out in computeItems when they are built.
    std::optional<QHash<const CBObject*, QList<CBManagedObject*>>> itemsOfValue;
    const std::vector<const CBRelationshipDescription*> steps
        = metadata.lookupItemsKeyPath.contains(kUserFieldItemsMarker) ? std::vector<const CBRelationshipDescription*>()
                                                                      : itemsFollowTheirValues(metadata);
    if (!steps.empty()) {
        itemsOfValue.emplace();
        EmptyValues empty{metadata.lookupItemsKeyPath, m_rootItems.constData(), m_rootItems.size(), {}};
        // The values in the order they are first met, as getFolderValues lists them.
        std::vector<CBManagedObject*> reached;
        std::vector<CBManagedObject*> next;
        // Read as they are: a shared list copied here would no longer be the list the pass names.
        for (CBManagedObject* item : std::as_const(m_rootItems)) {
            // The walk starts from the item alone, and each step replaces the reached objects with
            // their related ones. The two buffers are swapped, so their memory serves every item.
            reached.assign(1, item);
            bool walked = true;
            for (const CBRelationshipDescription* step : steps) {
                next.clear();
                for (const CBManagedObject* object : reached)
                    if (!(walked = object->appendRelatedObjects(step, next)))
                        break;
                if (!walked)
                    break;
                reached.swap(next);
            }
            // A class's own getter on the way answers for itself.
            if (!walked) {
                reached.clear();
                for (const QVariant& value : CBFolderValues::members(CBValueForKeyPath(CBVariant(item), metadata.lookupItemsKeyPath)))
                    if (auto* object = CBCast<CBManagedObject>(value))
                        reached.push_back(object);
            }
            if (reached.empty())
                empty.items.append(item);
            for (CBManagedObject* object : reached) {
                QList<CBManagedObject*>& items = (*itemsOfValue)[object];
                // An empty list means that the value is met for the first time, so it is entered
                // in the values once only.
                if (items.isEmpty())
                    values.append(CBVariant(object));
                // An item can reach one value by several ways. Items are walked one after another,
                // so comparing with the last entry is enough: if t1 reaches v twice, the second
                // time last() is t1 and nothing is added.
                if (items.isEmpty() || items.last() != item)
                    items.append(item);
            }
        }
        m_emptyValues = std::move(empty);
    } else {
        values = getFolderValues(metadata.lookupItemsKeyPath, m_rootItems, metadata.inherit);
    }
    // Used for the letter folders, which need the items of several values at once; the plain route
    // files items directly or leaves them to the child.
    auto itemsOf = [&](const QVariant& value) {
        return itemsOfValue ? itemsOfValue->value(CBObjectFromVariant(value)) : limitedToItems(itemsByCollectiblesKeyPath(value, metadata));
    };
    // Has work only for values read by getFolderValues: a record with a pre-filter never takes the
    // walk above.
    if (!values.isEmpty() && !metadata.preFilter.isEmpty())
        if (const CBPredicatePtr filter = CBPredicate::predicateWithFormat(metadata.preFilter))
            values = filter->filteredList(values);
    // Titles and sort names of stored values live on their name companions.
    if (m_context)
        m_context->prefetchRelationship(CBFolderValues::objects(QVariant(values)), QStringLiteral("Delegate"));
    std::vector<std::optional<QString>> sortNames;
    // Siblings often share values, so the parent lends one store of sort keys to all its children
    // while they build. The first child to find it empty sets the key path it belongs to.
    CBFolderValues::SortKeys* known = m_parentFolder ? m_parentFolder->m_childrenSortKeys.get() : nullptr;
    if (known && known->keys.isEmpty())
        known->keyPath = metadata.sortKeyPath;
    // Comes after the filter, because sortNames runs parallel to values by index and both must
    // stay in step from here on.
    CBFolderValues::sortValues(values, metadata.sortKeyPath, &sortNames, known);

    if (metadata.firstLetterObject.isEmpty()) {
        children.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            CBFolder* child = createChildFolder(values.at(i), metadata, level, m_context);
            // A stored value's sort name, as folderSortName would read it again to order the folders.
            if (!metadata.sortKeyPath.isEmpty() && sortNames[size_t(i)] && CBObjectFromVariant(values.at(i)))
                m_sortNamesRead.insert(child, *sortNames[size_t(i)]);
            // Numbered from 1: 0 is "[None]"'s alone, so a stored identifier finds its folder again.
            child->m_folderID = i + 1;
            // Handed on because buildStructure compares the child's level with the size of this
            // list.
            child->m_folderStructure = m_folderStructure;
            if (itemsOfValue) {
                // Each item was filed once under each of its values.
                child->setDistinctCollectibles(itemsOfValue->value(CBObjectFromVariant(values.at(i))));
                // setDistinctCollectibles leaves the order flag false, so it is put back to the
                // state computeItems would leave.
                child->m_currentSortAsc = true;
            }
            children.append(child);
        }
        return children;
    }

    // First letters of each value's text parts, in order of first appearance.
    std::vector<std::unique_ptr<CBFirstLetter>> buckets;
    for (const QVariant& value : values) {
        const QString text = CBValueForKey(value, metadata.folderTitleKeyPath).toString();
        // Each part is filed on its own: "Adams; Baker" is handled as "Adams" and as "Baker", so
        // one value can stand in two letter folders.
        for (const QString& part : text.split(QStringLiteral("; "))) {
            const QString letter = CBString::getFirstLetter(part).toUpper();
            CBFirstLetter* bucket = nullptr;
            if (!letter.isEmpty()) {
                // All digits share a bucket: once "3" has one, "7" finds it because its letter is
                // digits only. Other letters are compared in upper case.
                const bool digit = QChar::isDigit(letter.toUcs4().value(0));
                for (const auto& candidate : buckets) {
                    const QString& held = candidate->letter();
                    if (held.isEmpty())
                        continue;
                    const bool matches = digit ? CBFolderValues::isDigitsOnly(held) : held.toUpper() == letter;
                    if (matches) {
                        bucket = candidate.get();
                        break;
                    }
                }
            }
            if (!bucket) {
                buckets.push_back(CBFirstLetter::firstLetter(letter));
                bucket = buckets.back().get();
            }
            // The bucket ignores a value it already holds, so two parts with the same letter count
            // once.
            bucket->addItem(value);
        }
    }
    for (size_t i = 0; i < buckets.size(); ++i) {
        CBFolder* child = createChildFolder(QVariant(), metadata, level, m_context);
        QList<CBManagedObject*> items;
        for (const QVariant& value : buckets[i]->items())
            items += itemsOf(value);
        // Values of one letter can share items; the repeats are removed here. Setting the items
        // also marks them as worked out, which is needed because this child has no value from
        // which computeItems could find them.
        child->setCollectibles(limitedToItems(items));
        const QString title = buckets[i]->folderForletter().toUpper();
        child->m_folderTitle = title;
        child->m_folderTitleSort = title;
        // restrictToFirstLetter looks for this mark on the way up, to limit a lower level to the
        // letter.
        child->m_isFirstLetter = true;
        child->m_folderID = qint64(i) + 1;
        child->m_folderStructure = m_folderStructure;
        children.append(child);
    }
    return children;
}

// ---- Building ----

void CBFolder::buildStructure(bool showEmpty)
{
    // The choice is remembered, so buildSubFoldersIfNeeded can tell whether this build still fits
    // the folder's current setting.
    m_shouldShowEmpty = showEmpty;
    m_builtWithShowEmpty = showEmpty;
    // The flag keeps a folder that is truly empty from being fetched or worked out at every build.
    // It is set before the call, since both ways may return without setting any items.
    if (m_rootItems.isEmpty() && !m_itemsWorkedOut) {
        m_itemsWorkedOut = true;
        if (m_folderLevel == 0) {
            QElapsedTimer timer;
            timer.start();
            getAllObjects();
            CBDebugLog(QStringLiteral("Get all objects took;%1").arg(seconds(timer)));
        } else if (!m_isLeaf) {
            computeItems();
        }
    }
    m_hasSubFolders = false;
    // With a structure of two keys, levels 0 and 1 group by key 0 and key 1, and level 2 holds the
    // items. Without a structure every node goes straight to its items.
    if (!m_hasStructure)
        buildItemNodes(true);
    else if (m_folderStructure.size() > m_folderLevel)
        buildGroupingLevel();
    else
        buildItemNodes(false);
    // Comes last, when the child list is final. Pointers to nodes that were made but not placed
    // must not be used after this.
    dropUnplacedNodes();
}

void CBFolder::buildGroupingLevel()
{
    m_hasSubFolders = true;
    CBApplicationDelegate* d = applicationDelegate();
    const _CBFolderMetadata record = d ? d->folderMetadataForKey(m_folderStructure.at(m_folderLevel)) : CBFolderMetadataNull;
    if (CBFolderMetadataIsNull(record)) {
        // A key without a record leaves no child list at all, rather than an empty one.
        m_childFolders.reset();
        return;
    }

    // The mark is used up here: it spares one reading that the parent or another root has done,
    // and a later rebuild reads again.
    if (!std::exchange(m_levelPrefetched, false))
        prefetchGroupingLevel(record);
    // Lets a later root with the same structure rely on this reading, as buildRoot checks.
    m_levelRead = true;

    // The values first: the no-value test may learn from their pass which items can have none.
    QList<CBFolder*> children = restrictToFirstLetter(getFoldersWithParentFolder(record), record);
    QList<CBManagedObject*> unfoldered;
    const QString& noValue = record.unfolderedPredicate;
    if (noValue.contains(kUserFieldItemsMarker)) {
        // The field's own entries: a track's key would answer its album's when it has none.
        static const QRegularExpression userKey(QStringLiteral("UDFItemsxUDFx\\w+"));
        // Takes the marker and the word characters after it: "UDFItemsxUDFxMood.@count == 0" gives
        // "UDFItemsxUDFxMood".
        const QString key = userKey.match(noValue).captured();
        QElapsedTimer timer;
        timer.start();
        for (CBManagedObject* item : m_rootItems)
            if (CBFolderValues::ownUserFieldEntries(item, key).isEmpty())
                unfoldered.append(item);
        CBDebugLog(QStringLiteral("udf unfoldered took;%1").arg(seconds(timer)));
    } else {
        // A record without a no-value test gives no predicate, and so no items for the "[None]"
        // folder.
        const CBPredicatePtr predicate = noValue.isEmpty() ? nullptr : CBPredicate::predicateWithFormat(noValue);
        unfoldered = itemsWithoutValue(record, predicate.get());
    }

    // Added after the first-letter restriction, so a chosen letter does not remove it.
    if (m_shouldShowEmpty && !unfoldered.isEmpty()) {
        CBFolder* none = createChildFolder(QVariant(), CBFolderMetadataNull, m_folderLevel + 1, m_context);
        none->m_folderStructure = m_folderStructure;
        none->m_folderID = 0;
        none->m_folderTitle = kNoneTitle;
        none->m_folderTitleSort = kNoneTitle;
        // Given directly, since a node without a record cannot work out its own items.
        none->setCollectibles(unfoldered);
        children.prepend(none);
    }
    setChildFolderList(children);
    // The sort names read with the values are passed along, so the sort need not read them again.
    // They are then dropped, as they are keyed by child pointers and serve this one sort.
    sortChildFolders(*m_childFolders, &m_sortNamesRead);
    m_sortNamesRead.clear();
    m_sortNamesRead.squeeze();
    m_currentSortKey.clear();
    m_currentSortAsc = true;
}

namespace {

// Whether the no-value test is "nothing at the first step of the values' way" ("Artists.@count
// == 0") or "nothing there on the track, its album, disc or header": an item the values' pass
// found a value for fails it. (A value a track inherits does not fail the first: only the second
// follows an inheriting pass.)
bool testsTheLevelRead(const _CBFolderMetadata& record, bool inherited)
{
    // For the path "Artists.Person" the tests looked for are "Artists == nil" and "Artists.@count
    // == 0", alone or in the longer form. The texts must match exactly; one written differently
    // only means that all items are tested.
    const QString key = record.lookupItemsKeyPath.section(u'.', 0, 0);
    for (const char* test : {" == nil", ".@count == 0"}) {
        const QString level = key + QLatin1String(test);
        if ((record.unfolderedPredicate == level && !inherited)
            || record.unfolderedPredicate == QStringLiteral("%1 and Album.%1 and Disc.%1 and (Header == nil or Header.%1)").arg(level))
            return true;
    }
    return false;
}

} // namespace

QList<CBManagedObject*> CBFolder::itemsWithoutValue(const _CBFolderMetadata& record, const CBPredicate* noValue)
{
    // Taken in any case: the pass's list is not kept past the level it was read for.
    const std::optional<EmptyValues> pass = std::exchange(m_emptyValues, std::nullopt);
    if (!noValue)
        return {};
    // The noted items may replace the full list only when the note was made on this very list with
    // this key path and the test is of the known form. Otherwise every item is tested.
    if (pass && pass->keyPath == record.lookupItemsKeyPath && pass->of == m_rootItems.constData()
        && pass->size == m_rootItems.size() && testsTheLevelRead(record, pass->inherited))
        return CBFolderValues::passing(pass->items, *noValue);
    return CBFolderValues::passing(m_rootItems, *noValue);
}

void CBFolder::buildItemNodes(bool withoutStructure)
{
    m_isLeaf = true;
    // A node without items may stand for a single collectible, which then fills the node itself.
    if (withoutStructure && m_rootItems.isEmpty()) {
        if (auto* own = CBCast<CBCollectible>(m_folderItem))
            own->folderize(this, m_folderStructure);
        return;
    }
    // Removes nulls and repeats. A copy is passed, so the argument is not the member that is being
    // replaced.
    if (!withoutStructure)
        setCollectibles(QList<CBManagedObject*>(m_rootItems));
    if (m_rootItems.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    // The nodes are kept only when the last of them holds no collectible. An item that makes its
    // node its own (every item does so far, and says so) leaves the folder with items and no
    // child nodes; of any other, the last item's node is made first and decides whether the
    // others are made at all.
    auto folderized = [this](CBCollectible* collectible) {
        CBFolder* node = createChildFolder(CBVariant(collectible), CBFolderMetadataNull, m_folderLevel + 1, m_context);
        collectible->folderize(node, m_folderStructure);
        return node;
    };
    // -1 means that there is nothing to try: no node is made and the folder keeps its items
    // without child nodes.
    const qsizetype last = lastNodeToProbe(m_rootItems);
    if (last >= 0)
        readAheadForList();
    CBFolder* lastNode = last >= 0 ? folderized(static_cast<CBCollectible*>(m_rootItems[last])) : nullptr;
    // If the last node did take its collectible, no list is set, and dropUnplacedNodes deletes
    // that trial node at the end of buildStructure.
    if (lastNode && !lastNode->m_theCollectible) {
        QList<CBFolder*> nodes;
        nodes.reserve(last + 1);
        // The others are made in item order and the trial node goes last, so the nodes follow the
        // items. Items that are not collectibles are passed over.
        for (qsizetype i = 0; i < last; ++i)
            if (auto* collectible = dynamic_cast<CBCollectible*>(m_rootItems[i]))
                nodes.append(folderized(collectible));
        nodes.append(lastNode);
        setChildFolderList(nodes);
    }
    if (withoutStructure)
        CBDebugLog(QStringLiteral("Folderizing collectibles took: %1 seconds").arg(seconds(timer)));
    // There is no further level to prepare, so buildSubFoldersIfNeeded returns at once for this
    // folder.
    m_parsedSubFolders = true;
}

void CBFolder::prefetchGroupingLevel(const _CBFolderMetadata& record)
{
    // The items' values and the no-value test read the same relationships, and the values' titles
    // come from their name companions: all read for all items at once rather than item by item.
    if (m_context)
        m_context->prefetchKeyPath(m_rootItems, record.lookupItemsKeyPath + QStringLiteral(".Delegate"));
}

void CBFolder::readAheadForList(bool identities)
{
    // The items of the deepest level's folders are listed one folder at a time: read for all of
    // their parent's items at once, when the first of them is listed (not when the parent is
    // opened: most of its children are never listed).
    const bool deepest = m_folderLevel >= m_folderStructure.size();
    // With two keys, a folder at level 2 reads through its parent at level 1, a folder at level 1
    // reads for itself, and the root at level 0 has no reader and returns.
    const bool parentOfDeepest = m_hasStructure && m_folderLevel + 1 == m_folderStructure.size();
    CBFolder* reader = deepest && m_parentFolder && m_parentFolder->m_hasStructure
                               && m_parentFolder->m_folderLevel + 1 == m_folderStructure.size()
                           ? m_parentFolder
                           : (deepest || parentOfDeepest ? this : nullptr);
    // A node standing for one item lists that item's parts, not items.
    if (!reader || m_theCollectible)
        return;
    // The mark is on the reader, not on this node, so the next sibling finds the work done.
    if (!reader->m_itemsPrefetched) {
        reader->m_itemsPrefetched = true;
        reader->prefetchForItems(reader->m_rootItems);
    }
    // Every item is told apart (in the list's order, its node) by its UniqueID, kept on its
    // identity companion.
    if (identities && !reader->m_identitiesPrefetched) {
        reader->m_identitiesPrefetched = true;
        if (reader->m_context)
            reader->m_context->prefetchRelationship(reader->m_rootItems, QStringLiteral("ItemDelegate"));
    }
}

// Finds the last collectible and asks only that one. The result is its index, or -1 when there is
// none or when it makes its node its own; a caller may therefore cast the item at that index
// without testing it.
qsizetype CBFolder::lastNodeToProbe(const QList<CBManagedObject*>& items)
{
    qsizetype last = items.size() - 1;
    while (last >= 0 && !dynamic_cast<CBCollectible*>(items[last]))
        --last;
    return last >= 0 && !static_cast<const CBCollectible*>(items[last])->makesItsNodeItsOwn() ? last : -1;
}

void CBFolder::buildSubFoldersIfNeeded()
{
    // The work is done once per node; later calls return here.
    if (m_parsedSubFolders)
        return;
    m_parsedSubFolders = true;
    // A node built before (by its parent's lazy step, or as a new root) would build the same
    // children again: they are kept.
    if (m_builtWithShowEmpty != m_shouldShowEmpty)
        buildStructure(m_shouldShowEmpty);
    const bool counters = folderDefaults().integerForKey(kPreferencesCounterInTreeFolders) != 0;
    // With two keys the root goes on, since 0 + 1 < 2, while level 1 stops, since 1 + 1 is not
    // below 2. Building everything or showing counters in the tree goes on in either case.
    if (!m_childFolders || !(m_alwaysBuild || m_folderLevel + 1 < m_folderStructure.size() || counters))
        return;
    // Observers must see this call and the matching one at the end as a pair, so no return may be
    // placed between them.
    willChangeValueForKey(QStringLiteral("folderCount"));
    // A copy, so the loops below do not depend on the member while the children build.
    const QList<CBFolder*> children = *m_childFolders;
    prefetchItemsOfChildren(children);
    // The children's own level reads the same relationships of their items: read once for all
    // of this folder's items (a statement or more for each child otherwise).
    if (m_context && children.size() > 1 && m_folderLevel + 1 < m_folderStructure.size())
        if (CBApplicationDelegate* d = applicationDelegate()) {
            const _CBFolderMetadata record = d->folderMetadataForKey(m_folderStructure.at(m_folderLevel + 1));
            if (!CBFolderMetadataIsNull(record) && !record.lookupItemsKeyPath.isEmpty()) {
                prefetchGroupingLevel(record);
                // Tells each child's buildGroupingLevel to skip its own reading once.
                for (CBFolder* child : children)
                    child->m_levelPrefetched = true;
            }
        }
    childrenWillBuild();
    {
        // Kept while the children build, not after: the values may change.
        struct SortKeysScope
        {
            std::unique_ptr<CBFolderValues::SortKeys>& keys;
            // The store is released on every way out of the block, an exception included.
            ~SortKeysScope() { keys.reset(); }
        } scope{m_childrenSortKeys};
        // Needed only when the children have a grouping level of their own and so sort values.
        if (m_folderLevel + 1 < m_folderStructure.size())
            m_childrenSortKeys = std::make_unique<CBFolderValues::SortKeys>();
        for (CBFolder* child : children) {
            // Statistics want every level at once; otherwise one level ahead of what is shown.
            if (m_alwaysBuild)
                child->buildSubFoldersIfNeeded();
            else
                child->buildStructure(m_shouldShowEmpty);
        }
    }
    childrenDidBuild();
    didChangeValueForKey(QStringLiteral("folderCount"));
}

void CBFolder::prefetchItemsOfChildren(const QList<CBFolder*>& children)
{
    // Siblings share their record: the first hop from each value to its items is read for all
    // of them at once.
    QList<CBManagedObject*> values;
    QString firstHop;
    for (const CBFolder* child : children) {
        const _CBFolderMetadata& record = child->folderMetadata();
        // Children whose items are known already, or come from an operation of the value, have
        // nothing to read ahead by key path.
        if (!record.customSelector.isEmpty() || record.collectiblesKeyPath.isEmpty() || child->m_itemsWorkedOut)
            continue;
        firstHop = record.collectiblesKeyPath.section(u'.', 0, 0);
        values += CBFolderValues::objects(child->m_folderItem);
    }
    if (m_context && !values.isEmpty())
        m_context->prefetchRelationship(values, firstHop);
}

// Limits a level to one letter, but only when the record's display name is one of the delegate's
// two first-letter names or the field chosen in the preferences. Children left out here are never
// placed, so buildStructure deletes them at its end.
QList<CBFolder*> CBFolder::restrictToFirstLetter(const QList<CBFolder*>& children, const _CBFolderMetadata& record) const
{
    CBApplicationDelegate* d = applicationDelegate();
    if (!d)
        return children;
    using CBString::stringByTrimmingLeadingAndEndingWhiteSpace;
    const QString displayName = stringByTrimmingLeadingAndEndingWhiteSpace(record.displayName);
    const QString forFirstLetter = stringByTrimmingLeadingAndEndingWhiteSpace(d->fieldMetaKeyForFirstLetter());
    const QString firstLetterKey = stringByTrimmingLeadingAndEndingWhiteSpace(d->firstLetterFieldMetaKey());
    const QString chosen = stringByTrimmingLeadingAndEndingWhiteSpace(
        folderDefaults().stringForKey(kPreferencesFirstLetterField));
    if (displayName.isEmpty() || (displayName != forFirstLetter && displayName != firstLetterKey && displayName != chosen))
        return children;

    QString letter;
    const int selection = mainWindow() ? mainWindow()->currentAlphabetSelection() : 0;
    if (selection > 0 && (displayName == chosen || (displayName == firstLetterKey && chosen == forFirstLetter))) {
        // The selection is a character code: 66 gives "B".
        letter = QString(QChar(char32_t(selection)));
    } else {
        // The walk goes on to the root without stopping, so with several letter folders above, the
        // outermost one decides.
        for (const CBFolder* node = this; node; node = node->m_parentFolder)
            if (node->m_isFirstLetter)
                letter = node->m_folderTitle;
        // The folder of values starting with "." is titled "-..-"; its values start with ".".
        if (letter == u"-..-")
            letter = QStringLiteral(".");
    }
    if (letter.isEmpty())
        return children;
    // The letter is tested against each child's folderSortName, not against the title shown.
    const CBPredicatePtr predicate = d->getFolderFirstLetterPredicate(letter, QStringLiteral("folderSortName"));
    return predicate ? CBFolderValues::passing(children, *predicate) : children;
}

// ---- Child lists ----

void CBFolder::setChildFolderList(const std::optional<QList<CBFolder*>>& folders)
{
    // Placing a node here is what keeps it from dropUnplacedNodes. Entries are added and not taken
    // out, so a node placed earlier stays alive when a new list replaces the old one.
    m_childFolders = folders;
    if (m_childFolders)
        for (const CBFolder* child : *m_childFolders)
            m_placed.insert(child);
}

void CBFolder::setChildFolders(const QList<CBFolderNode*>& folders)
{
    QList<CBFolder*> list;
    list.reserve(folders.size());
    for (CBFolderNode* node : folders)
        if (auto* folder = dynamic_cast<CBFolder*>(node))
            list.append(folder);
    // Follows the rule of buildItemNodes: when the last node holds a collectible, the folder keeps
    // no child list. Nodes of another class are left out before this test.
    if (!list.isEmpty() && list.last()->m_theCollectible)
        setChildFolderList(std::nullopt);
    else
        setChildFolderList(list);
    dropUnplacedNodes();
}

void CBFolder::dropUnplacedNodes()
{
    // Erasing destroys the nodes, and with each one the nodes it has made itself.
    m_made.erase(std::remove_if(m_made.begin(), m_made.end(),
                                [this](const std::unique_ptr<CBFolder>& node) { return !m_placed.contains(node.get()); }),
                 m_made.end());
}

// ---- First-letter buckets ----

CB_REGISTER_CLASS(CBFirstLetter, CBObject)
{
    using T = CBFirstLetter;
    // The only key of a bucket that can be written.
    cls.addKey(QStringLiteral("letter"), &T::letter, &T::setLetter);
    cls.addKey(QStringLiteral("items"), &T::items);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("folderForletter"), &T::folderForletter);
    cls.addOperation(QStringLiteral("addItem:"), &T::addItem);
    cls.addOperation(QStringLiteral("addItems:"), &T::addItems);
    cls.addOperation(QStringLiteral("clearItems"), &T::clearItems);
}

std::unique_ptr<CBFirstLetter> CBFirstLetter::firstLetter(const QString& letter)
{
    auto bucket = std::make_unique<CBFirstLetter>();
    bucket->m_letter = letter;
    return bucket;
}

void CBFirstLetter::addItem(const QVariant& item)
{
    if (CBIsNil(item))
        return;
    // Repeats are found by identity key, not by comparing the variants, and nil values are
    // ignored. m_seen and m_items must change together.
    const QString key = CBFolderValues::identityKey(item);
    if (m_seen.contains(key))
        return;
    m_seen.insert(key);
    m_items.append(item);
}

void CBFirstLetter::addItems(const QVariantList& items)
{
    for (const QVariant& item : items)
        addItem(item);
}

void CBFirstLetter::clearItems()
{
    m_items.clear();
    // Without this, values removed from the list would still count as present and could not be
    // added again.
    m_seen.clear();
}

QString CBFirstLetter::description() const
{
    QStringList shown;
    for (const QVariant& item : m_items)
        shown.append(CBFolderValues::identityKey(item));
    // Both texts go in with one call, so a "%2" inside the letter is not taken for a placeholder.
    return QStringLiteral("First Letter: %1 Items: %2").arg(m_letter, shown.join(QStringLiteral(", ")));
}

// The title of the bucket's folder: "7" gives "0-9", "." gives "-..-" and "b" gives "B"; no letter
// gives an empty title. restrictToFirstLetter turns "-..-" back into ".", so the two must be
// changed together.
QString CBFirstLetter::folderForletter() const
{
    if (m_letter.isEmpty())
        return {};
    if (CBFolderValues::isDigitsOnly(m_letter))
        return QStringLiteral("0-9");
    if (m_letter == u".")
        return QStringLiteral("-..-");
    return m_letter.toUpper();
}
