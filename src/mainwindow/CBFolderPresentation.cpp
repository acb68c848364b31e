// What a built folder tree shows: the order of child nodes and items, titles, counts, icons,
// identifiers and paths by which the main window finds a node again, and the statistics of the
// charts. None of it rebuilds a node; only resort changes the order of children and items.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBFolder.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBMainWindowAccess.h"
#include "store/CBManagedObject.h"
#include "store/CBSortDescriptor.h"

#include <QUrl>
#include <algorithm>

using namespace CBMainWindowSupport;

namespace {

const QString kUnknown = QStringLiteral("Unknown");

CBUserDefaults& presentationDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// A node standing for a collectible has no title of its own; the last of its items lends it one,
// for display and for sorting alike.
QString lastItemTitle(const QList<CBManagedObject*>& items)
{
    if (items.isEmpty())
        return kUnknown;
    return items.last()->valueForKey(QStringLiteral("outlineTitle")).toString();
}

// Sorts through a list of variants, since the descriptors work on those, and writes the pointers
// back in their new order. The objects themselves are neither copied nor changed.
template<class T>
void sortBy(QList<T*>& list, const QList<CBSortDescriptor>& descriptors)
{
    QVariantList values = CBVariantList(list);
    CBSortDescriptor::sortList(values, descriptors);
    for (qsizetype i = 0; i < values.size(); ++i)
        list[i] = CBCast<T>(values.at(i));
}

} // namespace

// ---- Sorting ----

QString CBFolder::getSortString() const
{
    // The last child speaks for all its siblings: if its value is a person and the preference is
    // set, the whole list is sorted by display name.
    if (m_childFolders && !m_childFolders->isEmpty() && CBCast<CBPerson>(m_childFolders->last()->m_folderItem)
        && presentationDefaults().boolForKey(kPreferencesSortOnPersonDisplayName))
        return QStringLiteral("folderDisplayName");
    return QStringLiteral("theSortTitle");
}

void CBFolder::sortChildFolders(QList<CBFolder*>& children, const QHash<const CBFolder*, QString>* sortNames) const
{
    const bool ascending = presentationDefaults().integerForKey(kPreferencesFoldersAsc) != 0;
    const bool byDisplayName = getSortString() == u"folderDisplayName";
    // Each title worked out once, not at every comparison.
    std::vector<std::pair<QString, CBFolder*>> keyed;
    keyed.reserve(size_t(children.size()));
    for (CBFolder* child : children) {
        // The names handed in are sort names, so they serve only when sorting by sort title. A
        // child missing from the hash has its name worked out here.
        if (!byDisplayName && sortNames)
            if (auto known = sortNames->constFind(child); known != sortNames->constEnd()) {
                keyed.emplace_back(*known, child);
                continue;
            }
        keyed.emplace_back(byDisplayName ? child->folderDisplayName() : child->folderSortName(), child);
    }
    // Descending order flips the comparison instead of reversing the result, so children with
    // equal names keep their relative order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const int order = CBString::alphaNumericCompare(a.first, b.first);
        return ascending ? order < 0 : order > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        children[qsizetype(i)] = keyed[i].second;
}

bool CBFolder::resort()
{
    if (!m_childFolders || m_childFolders->isEmpty())
        return false;
    // Works from the bottom up and ignores what the children answer: true means only that this
    // node's own collectibles were put in a new order.
    for (CBFolder* child : *m_childFolders)
        child->resort();
    if (!m_childFolders->last()->m_isCollectible) {
        sortChildFolders(*m_childFolders);
        return false;
    }

    const QString key = applicationPreference(kPreferencesListTableSort).toString();
    const QString selector = applicationPreference(kPreferencesListTableSortSel).toString();
    // The stored key tells whether the list already stands in this order. A "custom" order is
    // always sorted again, because its descriptors can change while the key stays the same.
    if (!key.isEmpty() && key == m_currentSortKey && m_currentSortAsc && key != u"custom")
        return false;
    m_currentSortKey = key;
    m_currentSortAsc = true;

    QList<CBSortDescriptor> folderOrder;
    QList<CBSortDescriptor> itemOrder;
    const CBSortDescriptor byUniqueID(QStringLiteral("UniqueID"), true);
    CBMainWindowAccess* window = mainWindow();
    // A header click stores the column's own key ("self", "<binding>_columnKey"), which items do
    // not answer: the list's descriptors say what that column compares.
    const bool columnKey = key == u"self" || key.endsWith(u"_columnKey");
    if (key == u"custom") {
        const std::optional<QList<CBSortDescriptor>> forFolders = window ? window->getCurrentSortDescriptorsFolders() : std::nullopt;
        // Without folder descriptors from the window, the nodes fall back to the order of their
        // unique IDs.
        folderOrder = forFolders ? *forFolders : QList<CBSortDescriptor>{byUniqueID};
        itemOrder = window ? window->getCurrentSortDescriptors() : QList<CBSortDescriptor>();
    } else if (columnKey && window) {
        for (const CBSortDescriptor& descriptor : window->getCurrentSortDescriptors()) {
            itemOrder.append(descriptor);
            // The nodes reach the item's values through "theCollectible", so a descriptor on
            // "title" becomes one on "theCollectible.title". The handling of missing values is not
            // a constructor argument and has to be carried over separately.
            CBSortDescriptor folder(QStringLiteral("theCollectible.") + descriptor.key(), descriptor.ascending(), descriptor.selector());
            folder.setMissingValuesLast(descriptor.missingValuesLast());
            folderOrder.append(folder);
        }
        itemOrder.append(CBItem::uniqueIDSort());
        folderOrder.append(byUniqueID);
    } else {
        // A preference without a selector means the ordinary "compare:".
        const QString comparison = selector.isEmpty() ? QStringLiteral("compare:") : selector;
        itemOrder = {CBSortDescriptor(key, true, comparison), CBItem::uniqueIDSort()};
        folderOrder = {CBSortDescriptor(QStringLiteral("theCollectible.") + key, true, comparison), byUniqueID};
    }
    // Both orders end with the items' identities.
    readAheadForList();
    // children() hands out the nodes when there are some and the items otherwise, so both lists
    // have to be sorted.
    sortBy(m_rootItems, itemOrder);
    sortBy(*m_childFolders, folderOrder);
    return true;
}

// ---- Titles and counts ----

QString CBFolder::folderDisplayName() const
{
    // A title set on the node wins over everything worked out below, even for a collectible.
    if (!m_folderTitle.isEmpty())
        return m_folderTitle;
    if (m_isCollectible)
        return lastItemTitle(m_rootItems);
    if (CBIsNil(m_folderItem) || CBFolderMetadataIsNull(folderMetadata()))
        return kUnknown;
    QVariant title;
    if (CBCast<CBItem>(m_folderItem)) {
        title = CBValueForKeyPath(m_folderItem, folderMetadata().folderTitleKeyPath);
    } else if (!folderMetadata().valueTransformerClass.isEmpty()) {
        // A transformer is made for this one call and destroyed with it. If the class named is not
        // a transformer, the value is shown as it is.
        std::unique_ptr<CBObject> made(CBClass::instantiate(folderMetadata().valueTransformerClass));
        const auto* transformer = dynamic_cast<const CBValueTransformer*>(made.get());
        title = transformer ? transformer->transformedValue(m_folderItem) : m_folderItem;
    } else {
        title = m_folderItem;
    }
    // A missing value and an empty text both read "Unknown", so such a folder still has a visible
    // label.
    const QString text = title.toString();
    return CBIsNil(title) || text.isEmpty() ? kUnknown : text;
}

QString CBFolder::folderSortName() const
{
    if (!m_folderTitleSort.isEmpty())
        return m_folderTitleSort;
    if (m_isCollectible)
        return lastItemTitle(m_rootItems);
    if (CBIsNil(m_folderItem))
        return kUnknown;
    // Plain values such as texts and numbers sort by their own text and need no metadata. Only
    // objects go on to the sort key path, and one without a folder record sorts by its class name.
    const CBObject* object = CBObjectFromVariant(m_folderItem);
    if (!object)
        return m_folderItem.toString();
    if (CBFolderMetadataIsNull(folderMetadata()))
        return object->className();
    if (folderMetadata().sortKeyPath.isEmpty())
        return kUnknown;
    const QVariant sortName = object->valueForKeyPath(folderMetadata().sortKeyPath);
    return CBIsNil(sortName) ? kUnknown : sortName.toString();
}

int CBFolder::numberOfChildFolders() const
{
    const int count = m_childFolders ? int(m_childFolders->size()) : 0;
    if (count > 0)
        return count;
    // A node that has no children yet but is not a leaf counts as 1, so it does not look empty
    // before it is built.
    return m_isLeaf ? 0 : 1;
}

QString CBFolder::folderDisplayNameCount() const
{
    return QStringLiteral("%1 (%2)").arg(folderDisplayName()).arg(folderCount());
}

QString CBFolder::description() const
{
    return QStringLiteral("%1 (%2) - %3").arg(folderDisplayName(), folderSortName()).arg(folderCount());
}

QVariantList CBFolder::mainContent() const
{
    // The icon getter is not const, while this method must be.
    auto* self = const_cast<CBFolder*>(this);
    QString title = Title();
    if (presentationDefaults().integerForKey(kPreferencesCounterInTreeFolders) != 0)
        title = QStringLiteral("%1 (%2)").arg(title).arg(folderCount());
    return {self->collectibleDefaultItemSmallIcon(), title, CBImageStorage::bundleImagePath(QStringLiteral("transp.png"))};
}

int CBFolder::compare(const CBFolder* other) const
{
    // A missing folder compares like one with an empty title. The result is reduced to -1, 0 or 1.
    const int order = Title().compare(other ? other->Title() : QString());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QVariantList CBFolder::children()
{
    if (m_childFolders && !m_childFolders->isEmpty())
        return CBVariantList(*m_childFolders);
    // A node with neither children nor items is built on first request, so this call can change
    // the tree.
    if (m_rootItems.isEmpty())
        buildStructure(m_shouldShowEmpty);
    return CBVariantList(m_rootItems);
}

int CBFolder::childrenCount()
{
    if (m_childFolders)
        return int(m_childFolders->size());
    if (m_rootItems.isEmpty())
        buildStructure(m_shouldShowEmpty);
    // Building may have made child folders, so they are looked for again before the items are
    // counted.
    return m_childFolders ? int(m_childFolders->size()) : int(m_rootItems.size());
}

// ---- Identifiers and paths ----

qint64 CBFolder::folderItemUniqueID() const
{
    // An ID set on the node comes first, then the unique ID of an item value, then the number
    // drawn from a plain value. Zero therefore also stands for a node without a value.
    if (m_folderID != 0)
        return m_folderID;
    if (CBIsNil(m_folderItem))
        return 0;
    if (const auto* item = CBCast<CBItem>(m_folderItem))
        return item->UniqueID();
    return getFolderInteger();
}

qint64 CBFolder::getFolderInteger() const
{
    // A folder whose sort name is "Yes" counts as 1 whatever its value looks like. First-letter
    // folders have no number and answer 0.
    if (folderSortName() == u"Yes")
        return 1;
    if (m_isFirstLetter)
        return 0;
    return CBUserDefaults::integerValue(m_folderItem);
}

QString CBFolder::identifier() const
{
    // The numbers from the root down are joined by underscores: root 0, child 12 and grandchild 7
    // give "0_12_7". folderWithIdentifier takes this form apart again.
    const QString number = QString::number(folderItemUniqueID());
    return m_parentFolder ? m_parentFolder->identifier() + u'_' + number : number;
}

QString CBFolder::path() const
{
    // Each step holds the full identifier of its node, not just its own number: the node "0_12_7"
    // has the path "0/0_12/0_12_7".
    const QString own = QString::fromUtf8(QUrl::toPercentEncoding(identifier(), "_-"));
    return m_parentFolder ? m_parentFolder->path() + u'/' + own : own;
}

CBFolder* CBFolder::folderWithIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return nullptr;
    // The first part stands for this node and is not checked. For "0_12_7" the root looks for
    // child 12 and passes on "12_7"; that child looks for 7 and passes on "7", which has one part
    // and so answers the node itself.
    const QStringList parts = identifier.split(u'_');
    if (parts.size() < 2)
        return this;
    const qint64 number = parts.at(1).toLongLong();
    CBDebugLog(QStringLiteral("uniqueID %1").arg(number));
    // Only children already built are searched; nothing is built here, so a node not yet reached
    // in the tree gives null.
    if (!m_childFolders)
        return nullptr;
    for (CBFolder* child : *m_childFolders)
        if (child->folderItemUniqueID() == number)
            return child->folderWithIdentifier(parts.mid(1).join(u'_'));
    return nullptr;
}

QVariantList CBFolder::pathCells() const
{
    QList<const CBFolder*> chain;
    // Climbs from this node to the root and prepends each one, so the cells run from the root
    // down. The root shows a home icon and no title, the others a title and no icon.
    for (const CBFolder* node = this; node; node = node->m_parentFolder)
        chain.prepend(node);
    QVariantList cells;
    for (const CBFolder* node : chain) {
        const bool root = !node->m_parentFolder;
        cells.append(QVariantMap{
            {QStringLiteral("URL"), node->path()},
            {QStringLiteral("image"), root ? QVariant(CBImageStorage::bundleImagePath(QStringLiteral("icon_home.png"))) : QVariant()},
            {QStringLiteral("title"), root ? QString() : node->folderDisplayName()},
        });
    }
    return cells;
}

qint64 CBFolder::UniqueID() const
{
    // Unlike folderItemUniqueID, this answers 0 for anything but an item value and ignores an ID
    // set on the node.
    const auto* item = CBCast<CBItem>(m_folderItem);
    return item ? item->UniqueID() : 0;
}

// ---- Statistics ----

std::optional<QVariantMap> CBFolder::statisticsForMaxItem(int maxItem, const QString& sortKey, bool ascending,
                                                          bool groupOthers) const
{
    if (!m_childFolders || m_childFolders->isEmpty())
        return std::nullopt;
    // A copy is sorted and shortened, so the order of the tree stays as it is.
    QList<CBFolder*> sorted = *m_childFolders;
    sortBy(sorted, {CBSortDescriptor(sortKey, ascending)});
    // Grouping gives up one place for "Others". With counts 9, 6, 3, 2, 1 in descending order and
    // maxItem 3, two stay and 3 + 2 + 1 are added up, giving 9, 6, 6.
    const int keep = groupOthers ? maxItem - 1 : maxItem;
    int others = 0;
    // Folders are cut from the end, so the sort key and direction decide which ones remain. The
    // lower bound of 0 ends the loop when the number to keep is negative.
    while (sorted.size() > std::max(keep, 0)) {
        others += sorted.takeLast()->folderCount();
    }
    QVariantList values, texts, textsOnly;
    for (const CBFolder* child : sorted) {
        values.append(child->folderCount());
        texts.append(child->folderDisplayNameCount());
        textsOnly.append(child->folderDisplayName());
    }
    // "Others" is left out when the folders cut off hold nothing.
    if (groupOthers && others > 0) {
        values.append(others);
        texts.append(QStringLiteral("Others (%1)").arg(others));
        textsOnly.append(QStringLiteral("Others"));
    }
    // The three lists run in parallel: one index gives a folder's count, its label with count and
    // its plain label.
    return QVariantMap{{QStringLiteral("values"), values}, {QStringLiteral("texts"), texts}, {QStringLiteral("textsOnly"), textsOnly}};
}

// ---- Icons ----

QVariant CBFolder::folderIcon()
{
    // An icon once found is kept for later calls. The icon of an item value is asked for each
    // time, and a collectible without items stores nothing, so it is tried again at the next call.
    if (!CBIsNil(m_theFolderIcon))
        return m_theFolderIcon;
    if (!m_isCollectible || m_useOwnIcon) {
        if (const auto* item = CBCast<CBItem>(m_folderItem))
            return item->defaultItemSmallIcon();
        m_theFolderIcon = defaultFolderIcon();
    } else if (!m_rootItems.isEmpty()) {
        if (const auto* item = dynamic_cast<const CBItem*>(m_rootItems.last()))
            m_theFolderIcon = item->defaultItemSmallIcon();
    }
    return m_theFolderIcon;
}

QVariant CBFolder::defaultFolderIcon() const
{
    // The desktop's generic folder, by name.
    return QStringLiteral("NSFolder");
}

// ---- Standing in an item list ----

QVariant CBFolder::valueForUndefinedKey(const QString& key) const
{
    // Column keys are answered with the node itself, so a list column gets the whole row object to
    // work from. Other unknown keys give an invalid value.
    if (key.contains(QStringLiteral("_columnKey")))
        return CBVariant(const_cast<CBFolder*>(this));
    return {};
}
