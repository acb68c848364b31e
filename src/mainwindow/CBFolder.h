#pragma once

// A node of the folder tree: the grouping of the open collection that the main window shows in
// its source list and from which the statistics count. The root stands for the whole collection
// as the status group, the search text and the alphabet bar filter it; each level below groups
// its parent's items by one folder key of the tree's structure (the current folder group set).
// Items without a value for a level go to "[None]"; a level can group its values by first letter.
//
// Building is lazy: a node works out its items and its child list when it is built, and builds
// its children one level ahead when it is opened or selected (buildSubFoldersIfNeeded). Only the
// root fetches; every other node selects from its parent's items. Where the way back from a value
// to its items retraces the way from the items to the value, a value's folder gets its items when
// it is made, from that way: the same items, without reading what the value has elsewhere.
//
// Ownership: the caller owns the root; every node owns the nodes made under it. A node stays alive
// while its parent does, also after a rebuild has replaced it in the child list; nodes that never
// entered a child list (filtered out, or item nodes that hold their item) go at once.
//
// Main thread only. Nothing here reports errors: a missing record, value or title gives an empty
// answer ("Unknown" for a title).

#include "foundation/CBFolderNode.h"
#include "foundation/CBMetadataTypes.h"
#include "platform/CBObject.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class CBCollectible;
class CBManagedObject;
class CBManagedObjectContext;
class CBPredicate;
class CBRelationshipDescription;
namespace CBFolderValues {
struct SortKeys;
}
class CBSortDescriptor;

class CBFolder : public CBObject, public CBFolderNode
{
    CB_OBJECT(CBFolder)

public:
    // A node with no parent, value, record or context (the class registry's factory).
    CBFolder();
    // The designated initialiser: the list type comes from getMainTableViewType, alwaysBuild from
    // the parent. Call init() after construction so the subclass's answers count.
    CBFolder(CBFolder* parent, const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
             CBManagedObjectContext* context);
    ~CBFolder() override;

    // ---- Making a tree ----
    // A new root of this class: no parent, no value, the empty record, level 0.
    static std::unique_ptr<CBFolder> createFolder(CBManagedObjectContext* context);
    // The root built for the structure (none: every item is its own leaf), titled
    // "Collection - <package name>", with its lazy step run at once.
    static std::unique_ptr<CBFolder> newOrderedFolderWithManagedObjectContext(
        CBManagedObjectContext* context, const std::optional<QStringList>& structure, bool showEmpty, bool alwaysBuild);
    // While one lives, a root built for the same structure as `source` takes its items' reading
    // ahead (its grouping level, what the list reads) as done: its items are among the source's,
    // which read them (a quick search narrowing the whole collection's tree). Nothing is
    // skipped unless the source read both.
    class ItemsReadBy
    {
    public:
        explicit ItemsReadBy(const CBFolder* source);
        ~ItemsReadBy();
        ItemsReadBy(const ItemsReadBy&) = delete;
        ItemsReadBy& operator=(const ItemsReadBy&) = delete;

    private:
        const CBFolder* m_previous;
    };
    // The status-group predicate and the search predicate, each when present, in that order.
    static QList<std::shared_ptr<const CBPredicate>> getFilterPredicates();
    // The items that pass the alphabet bar; with the flag the bar hears all of them first.
    static QList<CBManagedObject*> applyAlphabetFilter(const QList<CBManagedObject*>& items, bool setAlphabetBarCollectibles);

    // ---- The tree's class answers (subclasses give their own) ----
    // A new node of the tree's class under this one, owned by this node.
    virtual CBFolder* createChildFolder(const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                                        CBManagedObjectContext* context);
    CBFolder* addChildFolder(const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                             CBManagedObjectContext* context)
    {
        return createChildFolder(folderItem, metadata, level, context);
    }
    // The distinct grouping values of the items at the key path; the inherit flag is for subclasses.
    virtual QVariantList getFolderValues(const QString& keyPath, const QList<CBManagedObject*>& items, bool inherit) const;
    // The items of `parentItems` whose value at the key path is the value (the flag is for
    // subclasses), in their order.
    virtual QList<CBManagedObject*> filterParentSet(const QList<CBManagedObject*>& parentItems, const QString& keyPath,
                                                    const QVariant& folderItem, bool inherit) const;
    // The list type shown while the node is selected: 1 the item list.
    virtual int getMainTableViewType() const;
    // Fetches the root's items (allRootItems, then rootItems through the alphabet bar).
    virtual void getAllObjects();
    // The items the value answers for the level's custom selector (none when it does not answer it).
    virtual QList<CBManagedObject*> itemsBySelector(CBObject* value, const QString& selector) const;

    // ---- Building ----
    // The child nodes of one level under this node (`level` is the children's).
    QList<CBFolder*> foldersWithParentFolder(const _CBFolderMetadata& metadata, int level);
    QList<CBFolder*> getFoldersWithParentFolder(const _CBFolderMetadata& metadata)
    {
        return foldersWithParentFolder(metadata, m_folderLevel + 1);
    }
    // Works out the items (once) and the child list or item nodes; the flag makes "[None]" folders.
    void buildStructure(bool showEmpty);
    // The lazy step, once per node: builds the node (unless it was built already) and, a level
    // ahead, its children.
    void buildSubFoldersIfNeeded();
    // Before this node's items are listed: reads ahead what the list reads of every item, once,
    // for a folder of the deepest level with all its siblings (through their parent). Without
    // `identities` the identity companions are left for a later call: the list's sort reads the
    // items' numbers without them.
    void readAheadForList(bool identities = true);

    // ---- Sorting, titles, counts (CBFolderPresentation.cpp) ----
    // Re-sorts the children by the list sort; answers whether items were re-sorted.
    bool resort();
    // "folderDisplayName" for a level of persons when kPreferencesSortOnPersonDisplayName is on,
    // else "theSortTitle".
    QString getSortString() const;
    QString folderDisplayName() const;
    QString Title() const { return folderDisplayName(); }
    QString folderSortName() const;
    QString theSortTitle() const { return folderSortName(); }
    int folderCount() const { return int(m_rootItems.size()); }
    int numberOfCollectibles() const { return folderCount(); }
    // With no child nodes: 1 for a node that is not a leaf (it can be opened), 0 for a leaf.
    int numberOfChildFolders() const;
    QString folderDisplayNameCount() const;
    QString description() const;
    // Icon, title (with the count when kPreferencesCounterInTreeFolders is on), the "transp" image.
    QVariantList mainContent() const;
    // By Title, plain comparison.
    int compare(const CBFolder* other) const;
    // The child nodes when there is one, else the items (building the node first when it has none).
    QVariantList children();
    int childrenCount();
    bool isLeafNode() { return childrenCount() == 0; }

    // ---- Identifiers and paths ----
    qint64 folderItemUniqueID() const;
    qint64 getFolderInteger() const;
    // "0" at the root, then "<parent>_<number>".
    QString identifier() const;
    QString path() const;
    // The node an identifier names, from this node down; null when it leads nowhere.
    CBFolder* folderWithIdentifier(const QString& identifier);
    // One path-bar entry per node from the root down: address, image (the root's home image),
    // title (none at the root).
    QVariantList pathCells() const;
    // The value's UniqueID when the value is a stored item, else 0.
    qint64 UniqueID() const;

    // ---- Statistics ----
    // "values", "texts" and "textsOnly" of the first `maxItem` children (one fewer and an "Others"
    // entry when grouping), sorted by the key; none without child nodes.
    std::optional<QVariantMap> statisticsForMaxItem(int maxItem, const QString& sortKey, bool ascending, bool groupOthers) const;

    // ---- Icons (paths or names of images; views make the icons) ----
    QVariant folderIcon();
    QVariant defaultFolderIcon() const;
    QVariant defaultItemSmallIcon() { return folderIcon(); }
    QVariant collectibleDefaultItemSmallIcon() { return folderIcon(); }
    QString imageUID() const { return QStringLiteral("DefaultImage"); }
    QString imageRepresentationType() const { return QStringLiteral("NSImage"); }
    QVariant imageRepresentation() const { return defaultFolderIcon(); }
    QString imageTitle() const { return folderDisplayName(); }

    // ---- Standing in an item list ----
    CBFolder* mainParent() { return this; }
    QString CollectionStatus() const { return QStringLiteral("-1"); }
    QVariant valueForUndefinedKey(const QString& key) const override;

    // ---- CBFolderNode ----
    int folderLevel() const override { return m_folderLevel; }
    CBFolderNode* newChildFolder(CBManagedObject* folderItem, int level) override;
    void setStructure(const QStringList& structure) override { m_folderStructure = structure; }
    void setFolderTitle(const QString& title) override { m_folderTitle = title; }
    void setFolderID(qint64 folderID) override { m_folderID = folderID; }
    void setTheCollectible(CBCollectible* collectible) override { m_theCollectible = collectible; }
    // Keeps the items without duplicates and marks them unsorted.
    void setCollectibles(const QList<CBManagedObject*>& collectibles) override;
    void setIsCollectible(bool isCollectible) override { m_isCollectible = isCollectible; }
    void setNeverShowBadge(bool neverShowBadge) override { m_neverShowBadge = neverShowBadge; }
    void setUseOwnIcon(bool useOwnIcon) override { m_useOwnIcon = useOwnIcon; }
    void setIsLeaf(bool isLeaf) override { m_isLeaf = isLeaf; }
    void setHasSubFolders(bool hasSubFolders) override { m_hasSubFolders = hasSubFolders; }
    void setParsedSubFolders(bool parsed) override { m_parsedSubFolders = parsed; }
    void setTableViewTypeWhenSelected(int tableViewType) override { m_tableViewTypeWhenSelected = tableViewType; }
    void setRootItems(const QList<CBManagedObject*>& items) override;
    // Takes the nodes as the child list, unless the last one holds an item: then no child list.
    void setChildFolders(const QList<CBFolderNode*>& folders) override;

    // ---- Fields ----
    CBFolder* parentFolder() const { return m_parentFolder; }
    const _CBFolderMetadata& folderMetadata() const { return m_folderMetadata ? *m_folderMetadata : CBFolderMetadataNull; }
    // Nothing when the node has no child list (not built, a leaf, or a level without a record).
    const std::optional<QList<CBFolder*>>& childFolders() const { return m_childFolders; }
    void setChildFolderList(const std::optional<QList<CBFolder*>>& folders);
    const QVariant& folderItem() const { return m_folderItem; }
    const QList<CBManagedObject*>& rootItems() const { return m_rootItems; }
    const QList<CBManagedObject*>& allRootItems() const { return m_allRootItems; }
    CBManagedObjectContext* managedObjectContext() const { return m_context; }
    const QString& folderTitle() const { return m_folderTitle; }
    const QString& folderTitleSort() const { return m_folderTitleSort; }
    void setFolderTitleSort(const QString& title) { m_folderTitleSort = title; }
    qint64 folderID() const { return m_folderID; }
    int tableViewTypeWhenSelected() const { return m_tableViewTypeWhenSelected; }
    bool hasSubFolders() const { return m_hasSubFolders; }
    bool isCollectible() const { return m_isCollectible; }
    bool isLeaf() const { return m_isLeaf; }
    const QStringList& folderStructure() const { return m_folderStructure; }
    bool hasStructure() const { return m_hasStructure; }
    const QString& currentSortKey() const { return m_currentSortKey; }
    bool currentSortAsc() const { return m_currentSortAsc; }
    CBCollectible* theCollectible() const { return m_theCollectible; }
    bool parsedSubFolders() const { return m_parsedSubFolders; }
    bool shouldShowEmpty() const { return m_shouldShowEmpty; }
    bool neverShowBadge() const { return m_neverShowBadge; }
    bool useOwnIcon() const { return m_useOwnIcon; }
    bool alwaysBuild() const { return m_alwaysBuild; }
    void setAlwaysBuild(bool alwaysBuild) { m_alwaysBuild = alwaysBuild; }
    bool isFirstLetter() const { return m_isFirstLetter; }
    void setIsFirstLetter(bool isFirstLetter) { m_isFirstLetter = isFirstLetter; }

protected:
    // Runs the answers a subclass gives (list type) once the node is made.
    void init();
    // Reads ahead, for all items of a deepest folder at once, what the item list reads of every
    // item (open-markers) but the identities.
    virtual void prefetchForItems(const QList<CBManagedObject*>& items);
    // The values a tree and its list read of every collectible: the titles they sort by and the
    // identity companion that tells equal titles apart. The collectibles are fetched with these
    // alone; the rest of one is read when it is shown, sorted by, grouped by or changed.
    static const QStringList& keysReadOfEveryCollectible();
    // Around the lazy step's building of this node's children, so a subclass can work out what
    // the siblings share once and forget it after.
    virtual void childrenWillBuild() {}
    virtual void childrenDidBuild() {}
    // This node's items that the record's no-value predicate holds for, in their order (none
    // without one); asked right after the level's values were read from the same items. A test
    // of the level the values were read through ("no artists", after a pass that did not
    // inherit; "no value on the track, its album, disc or header") holds for none of the items
    // that had a value: only the others are tested.
    QList<CBManagedObject*> itemsWithoutValue(const _CBFolderMetadata& record, const CBPredicate* noValue);
    // The items of the last values' pass over this node's items that had no value (inherited:
    // none of their own nor on a level above them).
    struct EmptyValues
    {
        QString keyPath;
        const CBManagedObject* const* of = nullptr;
        qsizetype size = 0;
        QList<CBManagedObject*> items;
        bool inherited = false;
    };
    mutable std::optional<EmptyValues> m_emptyValues;
    // Reads what a grouping level of this folder's items reads, for all of them at once.
    virtual void prefetchGroupingLevel(const _CBFolderMetadata& record);
    // Builds a root made by a subclass's createFolder.
    static std::unique_ptr<CBFolder> buildRoot(std::unique_ptr<CBFolder> root, const std::optional<QStringList>& structure,
                                               bool showEmpty, bool alwaysBuild);
    // The items through the record's collectiblesKeyPath (the two-part rule with its pre-filter).
    static QList<CBManagedObject*> itemsByCollectiblesKeyPath(const QVariant& value, const _CBFolderMetadata& metadata);
    // The members of `items` that this node's items hold, in the order of `items`.
    QList<CBManagedObject*> limitedToItems(const QList<CBManagedObject*>& items);
    void setAllRootItems(const QList<CBManagedObject*>& items) { m_allRootItems = items; }

private:
    // setCollectibles for a list known to hold each item once.
    void setDistinctCollectibles(QList<CBManagedObject*> collectibles);
    // Takes a node made under this one.
    CBFolder* adopt(std::unique_ptr<CBFolder> node);
    // Drops the made nodes that never entered a child list and are not in the current one.
    void dropUnplacedNodes();
    // Items of a node below the root (Algorithms 5.1).
    void computeItems();
    // A further level: "[None]", the children, their order.
    void buildGroupingLevel();
    // The deepest level: one item node per item.
    void buildItemNodes(bool withoutStructure);
    // The first-letter restriction of a new child list.
    QList<CBFolder*> restrictToFirstLetter(const QList<CBFolder*>& children, const _CBFolderMetadata& record) const;
    // The child list in the folder order (kPreferencesFoldersAsc); `sortNames` holds sort names
    // already read for some of the children.
    void sortChildFolders(QList<CBFolder*>& children, const QHash<const CBFolder*, QString>* sortNames = nullptr) const;
    const QSet<CBManagedObject*>& itemSet();
    void prefetchItemsOfChildren(const QList<CBFolder*>& children);
    // The relationships of the way from the items to the values, when they qualify (see the
    // definition); empty otherwise.
    std::vector<const CBRelationshipDescription*> itemsFollowTheirValues(const _CBFolderMetadata& metadata) const;
    // The index of the last collectible among the items when its node must be made to learn
    // whether the items' nodes are kept (it does not say it makes its node its own), else -1.
    static qsizetype lastNodeToProbe(const QList<CBManagedObject*>& items);

    CBFolder* m_parentFolder = nullptr;
    // Out of line: most nodes are item nodes without a record, and a record is sixteen texts.
    std::shared_ptr<const _CBFolderMetadata> m_folderMetadata;
    std::optional<QList<CBFolder*>> m_childFolders;
    QVariant m_folderItem;
    int m_folderLevel = 0;
    QList<CBManagedObject*> m_rootItems;
    QList<CBManagedObject*> m_allRootItems;
    CBManagedObjectContext* m_context = nullptr;
    QString m_folderTitle;
    QString m_folderTitleSort;
    qint64 m_folderID = 0;
    int m_tableViewTypeWhenSelected = 1;
    bool m_hasSubFolders = false;
    bool m_isCollectible = false;
    bool m_isLeaf = false;
    QStringList m_folderStructure;
    // Without a structure (not an empty one) every item is its own leaf.
    bool m_hasStructure = true;
    QString m_currentSortKey;
    bool m_currentSortAsc = true;
    CBCollectible* m_theCollectible = nullptr;
    bool m_parsedSubFolders = false;
    bool m_shouldShowEmpty = false;
    bool m_neverShowBadge = false;
    bool m_useOwnIcon = false;
    bool m_alwaysBuild = false;
    bool m_isFirstLetter = false;
    QVariant m_theFolderIcon;

    // The nodes made under this one, and which of them ever entered a child list.
    std::vector<std::unique_ptr<CBFolder>> m_made;
    QSet<const CBFolder*> m_placed;
    std::optional<QSet<CBManagedObject*>> m_itemSet;
    // Items are worked out once, also when there are none.
    bool m_itemsWorkedOut = false;
    // Set by a build: with or without "[None]" folders.
    std::optional<bool> m_builtWithShowEmpty;
    // What the list reads of this node's items has been read ahead (for its children's lists
    // too, when they are the deepest level).
    bool m_itemsPrefetched = false;
    // And the identity companions of those items.
    bool m_identitiesPrefetched = false;
    // Set by the parent that read this folder's grouping relationships for all its items.
    bool m_levelPrefetched = false;
    // This folder's grouping level has been read for all its items (by itself or before).
    bool m_levelRead = false;
    // While the children build their levels: the sort keys of their values, shared.
    std::unique_ptr<CBFolderValues::SortKeys> m_childrenSortKeys;
    // The sort names the values' order read for the children the last foldersWithParentFolder
    // made, for the grouping level that sorts them right after.
    QHash<const CBFolder*, QString> m_sortNamesRead;

    friend class CBMusicFolder;
};

// A bucket of grouping values sharing a first letter, while a first-letter level is built.
class CBFirstLetter : public CBObject
{
    CB_OBJECT(CBFirstLetter)

public:
    static std::unique_ptr<CBFirstLetter> firstLetter(const QString& letter);
    const QString& letter() const { return m_letter; }
    void setLetter(const QString& letter) { m_letter = letter; }
    const QVariantList& items() const { return m_items; }
    // Each value once, in the order added.
    void addItem(const QVariant& item);
    void addItems(const QVariantList& items);
    void clearItems();
    QString description() const;
    // "0-9" for a letter of digits only, "-..-" for ".", else the letter in upper case; null
    // without a letter.
    QString folderForletter() const;

private:
    QString m_letter;
    QVariantList m_items;
    QSet<QString> m_seen;
};
