#include "platform/CBTreeController.h"

#include "platform/CBSystemLog.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

QList<CBObject*> objectsOf(const QVariant& value)
{
    QList<CBObject*> objects;
    for (const QVariant& element : value.toList())
        if (CBObject* object = CBObjectFromVariant(element))
            objects.append(object);
    return objects;
}

QVariant pathToVariant(const CBIndexPath& path)
{
    QVariantList list;
    for (int i : path)
        list.append(i);
    return list;
}

CBIndexPath pathFromVariant(const QVariant& value)
{
    CBIndexPath path;
    for (const QVariant& element : value.toList()) {
        if (!CBIsNumberVariant(element, false))
            return {};
        path.append(element.toInt());
    }
    return path;
}

const QStringList& treeSelectionKeys()
{
    static const QStringList keys = {QStringLiteral("selectionIndexPaths"), QStringLiteral("selectionIndexPath"),
                                     QStringLiteral("selectedObjects"), QStringLiteral("selectedNodes")};
    return keys;
}

void announce(CBObject* object, const QStringList& keys)
{
    for (const QString& key : keys)
        object->willChangeValueForKey(key);
    for (const QString& key : keys)
        object->didChangeValueForKey(key);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

CB_REGISTER_CLASS(CBTreeNode, CBObject)
{
    cls.addKey(QStringLiteral("representedObject"), &CBTreeNode::representedObject);
    cls.addKey(QStringLiteral("parentNode"), &CBTreeNode::parentNode);
    cls.addKey(QStringLiteral("indexPath"), [](const CBObject* o) {
        return pathToVariant(static_cast<const CBTreeNode*>(o)->indexPath());
    });
    cls.addKey(QStringLiteral("childNodes"), [](const CBObject* o) {
        return QVariant(CBVariantList(const_cast<CBTreeNode*>(static_cast<const CBTreeNode*>(o))->childNodes()));
    });
    cls.addKey(QStringLiteral("isLeaf"),
               [](const CBObject* o) { return QVariant(const_cast<CBTreeNode*>(static_cast<const CBTreeNode*>(o))->isLeaf()); });
}

CBTreeNode::CBTreeNode() = default;
CBTreeNode::~CBTreeNode() = default;

CBIndexPath CBTreeNode::indexPath() const
{
    CBIndexPath path;
    for (const CBTreeNode* node = this; node && node->m_parent; node = node->m_parent)
        path.prepend(node->m_index);
    return path;
}

void CBTreeNode::buildChildren()
{
    if (m_built)
        return;
    m_built = true;
    if (!m_controller)
        return;
    QList<CBObject*> objects;
    if (!m_parent) {
        objects = m_controller->content();
    } else {
        const QString keyPath = m_controller->childrenKeyPathForLevel(m_level);
        if (keyPath.isEmpty() || !m_object)
            return;
        objects = objectsOf(m_object->valueForKeyPath(keyPath));
    }
    m_arrangedIn = m_controller->arrangementCount();
    m_children = CBArrangement::arrange(objects, {}, m_controller->sortOrderForLevel(m_level + 1));
}

qsizetype CBTreeNode::childCount()
{
    buildChildren();
    return m_children.size();
}

bool CBTreeNode::childIsLeaf(qsizetype index)
{
    buildChildren();
    if (index < 0 || index >= m_children.size())
        return true;
    if (size_t(index) < m_nodes.size() && m_nodes[size_t(index)] && m_nodes[size_t(index)]->m_built)
        return m_nodes[size_t(index)]->m_children.isEmpty();
    if (m_childIsLeaf.size() != size_t(m_children.size()))
        m_childIsLeaf.assign(size_t(m_children.size()), -1);
    if (m_childIsLeaf[size_t(index)] < 0) {
        const QString leaf = m_controller ? m_controller->leafKeyPath() : QString();
        if (!leaf.isEmpty() && m_children.at(index) && !m_controller->childrenKeyPathForLevel(m_level + 1).isEmpty())
            answerLeavesByKeyPath(leaf);
        else
            m_childIsLeaf[size_t(index)] = childNode(index)->isLeaf() ? 1 : 0;
    }
    return m_childIsLeaf[size_t(index)] == 1;
}

void CBTreeNode::answerLeavesByKeyPath(const QString& leaf)
{
    // A view lays out every row, so every child not answered yet is answered now, in the order
    // the objects lie in memory (mostly the order they were made and read in) rather than the
    // list's: one row at a time in a sorted list, each row's object and what it reads were cache
    // misses paid one after the other. A plain key is asked directly, without the path.
    const bool plainKey = !leaf.contains(u'.') && !leaf.startsWith(u'@');
    std::vector<std::pair<CBObject*, qsizetype>> unknown;
    unknown.reserve(size_t(m_children.size()));
    for (qsizetype i = 0; i < m_children.size(); ++i)
        if (m_childIsLeaf[size_t(i)] < 0 && m_children.at(i))
            unknown.emplace_back(m_children.at(i), i);
    std::sort(unknown.begin(), unknown.end(), [](const auto& a, const auto& b) {
        return std::less<CBObject*>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    for (const auto& [child, i] : unknown)
        m_childIsLeaf[size_t(i)] = (plainKey ? child->valueForKey(leaf) : child->valueForKeyPath(leaf)).toBool() ? 1 : 0;
}

CBObject* CBTreeNode::childObject(qsizetype index)
{
    buildChildren();
    return index >= 0 && index < m_children.size() ? m_children[index] : nullptr;
}

CBTreeNode* CBTreeNode::childNode(qsizetype index)
{
    buildChildren();
    if (index < 0 || index >= m_children.size())
        return nullptr;
    if (m_nodes.empty())
        m_nodes.resize(size_t(m_children.size()));
    std::unique_ptr<CBTreeNode>& node = m_nodes[size_t(index)];
    if (!node) {
        node = std::make_unique<CBTreeNode>();
        node->m_controller = m_controller;
        node->m_parent = this;
        node->m_object = m_children[index];
        node->m_index = int(index);
        node->m_level = m_level + 1;
    }
    return node.get();
}

QList<CBTreeNode*> CBTreeNode::childNodes()
{
    QList<CBTreeNode*> nodes;
    const qsizetype count = childCount();
    nodes.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        nodes.append(childNode(i));
    return nodes;
}

CBTreeNode* CBTreeNode::descendantNodeAtIndexPath(const CBIndexPath& path)
{
    CBTreeNode* node = this;
    for (int i : path) {
        node = node->childNode(i);
        if (!node)
            return nullptr;
    }
    return node;
}

// ---------------------------------------------------------------------------------------------
// The controller

struct CBTreeController::Private
{
    CBTreeController* q = nullptr;
    QList<CBObject*> content;
    QStringList childrenKeyPaths;
    QString leafKeyPath;
    QList<CBObjectOrder> orders;
    std::unique_ptr<CBTreeNode> root;
    QList<CBIndexPath> selection;
    bool byTitle = false;
    // Where each object of the last selection that was not empty lay: the chain of objects from
    // the top level down to it. A re-selection of those objects (after the selection was cleared
    // and the content replaced) follows the chain instead of searching, and reads nothing but
    // the nodes along it.
    QHash<CBObject*, QList<CBObject*>> lastChains;
    // The objects whose children a re-selection may read; none set: all of them.
    std::function<bool(CBObject*)> searchReads;
    // The content before the current one and its top level as it was arranged: setting that
    // content back (a quick search cleared) takes the order again instead of sorting anew.
    QList<CBObject*> previousContent;
    std::unique_ptr<CBTreeNode> previousRoot;
    // The content kept on request (keepContentForLater) with its nodes, past later contents.
    bool keepNext = false;
    QList<CBObject*> keptContent;
    std::unique_ptr<CBTreeNode> keptRoot;
    quint64 arrangementCount = 0;

    CBTreeNode* rootNode()
    {
        if (!root) {
            root = std::make_unique<CBTreeNode>();
            root->m_controller = q;
        }
        return root.get();
    }

    static QList<CBIndexPath> normalized(QList<CBIndexPath> paths)
    {
        paths.removeIf([](const CBIndexPath& p) { return p.isEmpty(); });
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        return paths;
    }

    bool changeSelection(const QList<CBIndexPath>& paths)
    {
        QList<CBIndexPath> kept;
        for (const CBIndexPath& path : normalized(paths))
            if (!path.isEmpty() && rootNode()->descendantNodeAtIndexPath(path))
                kept.append(path);
        if (kept == selection)
            return false;
        adopt(kept);
        announce(q, treeSelectionKeys());
        return true;
    }

    void adopt(const QList<CBIndexPath>& paths)
    {
        selection = paths;
        if (selection.isEmpty())
            return;
        lastChains.clear();
        for (const QList<CBObject*>& chain : selectedChains())
            if (!chain.isEmpty())
                lastChains.insert(chain.last(), chain);
    }

    // The selected objects, each as the chain of objects from the top level down to it.
    QList<QList<CBObject*>> selectedChains()
    {
        QList<QList<CBObject*>> chains;
        for (const CBIndexPath& path : std::as_const(selection)) {
            QList<CBObject*> chain;
            CBTreeNode* node = rootNode();
            for (int i : path) {
                node = node->childNode(i);
                chain.append(node->representedObject());
            }
            chains.append(chain);
        }
        return chains;
    }

    // A top level for `part` taken from a content arranged before under the same order and values
    // (the one shown, the one kept, the one before) when `part` is a subsequence of it: that
    // content's arrangement with the rest left out. A stable sort orders objects by their values
    // and ties by their place in the content, and the places of a subsequence keep their order, so
    // this is the arrangement sorting `part` gives, with nothing compared (a quick search
    // narrowing a whole collection's list, or a longer term narrowing the last search's list).
    // The leaf answers come along. Null when no such content is there.
    std::unique_ptr<CBTreeNode> arrangedAsPartOf(const QList<CBObject*>& part)
    {
        const std::pair<const QList<CBObject*>*, const CBTreeNode*> sources[] = {
            {&content, root.get()}, {&keptContent, keptRoot.get()}, {&previousContent, previousRoot.get()}};
        for (const auto& [whole, arranged] : sources) {
            if (!arranged || !arranged->m_built || arranged->m_arrangedIn != arrangementCount
                || arranged->m_children.size() != whole->size() || part.size() > whole->size() || part.isEmpty())
                continue;
            qsizetype at = 0;
            bool subsequence = true;
            for (CBObject* object : part) {
                while (at < whole->size() && whole->at(at) != object)
                    ++at;
                if (at == whole->size()) {
                    subsequence = false;
                    break;
                }
                ++at;
            }
            if (!subsequence)
                continue;
            QSet<CBObject*> members;
            members.reserve(part.size());
            for (CBObject* object : part)
                members.insert(object);
            // An object twice in either list would be taken as often as the whole holds it.
            if (members.size() != part.size())
                continue;
            const bool leaves = arranged->m_childIsLeaf.size() == size_t(arranged->m_children.size());
            auto node = std::make_unique<CBTreeNode>();
            node->m_controller = q;
            node->m_built = true;
            node->m_arrangedIn = arrangementCount;
            node->m_children.reserve(part.size());
            if (leaves)
                node->m_childIsLeaf.reserve(size_t(part.size()));
            for (qsizetype i = 0; i < arranged->m_children.size(); ++i) {
                if (!members.contains(arranged->m_children.at(i)))
                    continue;
                node->m_children.append(arranged->m_children.at(i));
                if (leaves)
                    node->m_childIsLeaf.push_back(arranged->m_childIsLeaf[size_t(i)]);
            }
            if (node->m_children.size() != part.size())
                continue;
            return node;
        }
        return {};
    }

    // Builds the nodes anew and finds each chain again, level by level.
    // `reuse`: the nodes of this content made before, taken as they are. `keepOld`: receives
    // the nodes replaced, once everyone heard of the new ones.
    void rebuild(std::unique_ptr<CBTreeNode> reuse = {}, std::unique_ptr<CBTreeNode>* keepOld = nullptr)
    {
        const QList<QList<CBObject*>> chains = selectedChains();
        // Kept until everyone heard of the new nodes: views may still hold the old ones.
        std::unique_ptr<CBTreeNode> old = std::move(root);
        root = std::move(reuse);
        CBTreeNode* fresh = rootNode();
        QHash<CBObject*, int> topLevel;
        if (chains.size() > 8)
            for (qsizetype i = fresh->childCount() - 1; i >= 0; --i)
                topLevel.insert(fresh->childObject(i), int(i));
        QList<CBIndexPath> found;
        for (const QList<CBObject*>& chain : chains) {
            CBIndexPath path;
            CBTreeNode* node = fresh;
            for (CBObject* object : chain) {
                int at = -1;
                if (node == fresh && !topLevel.isEmpty()) {
                    at = topLevel.value(object, -1);
                } else {
                    for (qsizetype i = 0; i < node->childCount(); ++i)
                        if (node->childObject(i) == object) {
                            at = int(i);
                            break;
                        }
                }
                if (at < 0) {
                    path.clear();
                    break;
                }
                path.append(at);
                node = node->childNode(at);
            }
            if (!path.isEmpty())
                found.append(path);
        }
        found = normalized(found);
        const bool selectionChanged = found != selection || !chains.isEmpty();
        adopt(found);
        q->willChangeValueForKey(QStringLiteral("arrangedObjects"));
        q->didChangeValueForKey(QStringLiteral("arrangedObjects"));
        if (selectionChanged)
            announce(q, treeSelectionKeys());
        if (keepOld)
            *keepOld = std::move(old);
        old.reset();
    }

    // Whether a node's object stands for the sought one.
    bool matches(CBObject* candidate, CBObject* sought) const
    {
        if (candidate == sought)
            return true;
        if (!byTitle || !candidate || !sought)
            return false;
        // Stored objects are the same only when they are the very same object.
        if (candidate->identityRank() == 0 || sought->identityRank() == 0)
            return false;
        if (candidate->objectClass() != sought->objectClass())
            return false;
        const QVariant identifier = sought->valueForKey(QStringLiteral("identifier"));
        return !CBIsNil(identifier) && CBValuesEqual(identifier, candidate->valueForKey(QStringLiteral("identifier")));
    }

    // Below a node: a node's children first, then below each child in turn. Iterative, so the
    // depth of a tree costs no stack; a node whose object is one of its ancestors' is not entered
    // (a children key that answers an ancestor's objects would otherwise go round for ever).
    // With `readAll` false, only nodes whose children were read already, or whose object the
    // controller's search predicate accepts, are looked into.
    bool searchBelow(CBTreeNode* start, CBObject* sought, CBIndexPath& path, bool readAll) const
    {
        std::vector<CBTreeNode*> pending{start};
        while (!pending.empty()) {
            CBTreeNode* node = pending.back();
            pending.pop_back();
            if (!readAll && !node->m_built && !(searchReads && searchReads(node->representedObject())))
                continue;
            const qsizetype count = node->childCount();
            for (qsizetype c = 0; c < count; ++c)
                if (matches(node->childObject(c), sought)) {
                    path = node->indexPath();
                    path.append(int(c));
                    return true;
                }
            for (qsizetype c = count - 1; c >= 0; --c) {
                const bool made = size_t(c) < node->m_nodes.size() && node->m_nodes[size_t(c)];
                if (!readAll && !made && !(searchReads && searchReads(node->childObject(c))))
                    continue;
                CBTreeNode* child = node->childNode(c);
                if (!hasAncestorWithObject(child, child->representedObject()))
                    pending.push_back(child);
            }
        }
        return false;
    }

    static bool hasAncestorWithObject(const CBTreeNode* node, const CBObject* object)
    {
        for (const CBTreeNode* above = node->parentNode(); above && above->parentNode(); above = above->parentNode())
            if (above->representedObject() == object)
                return true;
        return false;
    }

    // The path of the chain's last object found again along the chain, empty when a link is gone.
    CBIndexPath followChain(const QList<CBObject*>& chain)
    {
        CBIndexPath path;
        CBTreeNode* node = rootNode();
        for (CBObject* object : chain) {
            int at = -1;
            const qsizetype count = node->childCount();
            for (qsizetype i = 0; i < count && at < 0; ++i)
                if (node->childObject(i) == object)
                    at = int(i);
            if (at < 0)
                return {};
            path.append(at);
            node = node->childNode(at);
        }
        return path;
    }

    void reselect(const QList<CBObject*>& objects)
    {
        CBTreeNode* root = rootNode();
        // Many objects (a whole list selected) look the top level up once.
        QHash<CBObject*, int> topLevel;
        if (!byTitle && objects.size() > 8)
            for (qsizetype i = root->childCount() - 1; i >= 0; --i)
                topLevel.insert(root->childObject(i), int(i));
        QList<CBIndexPath> paths;
        for (CBObject* object : objects) {
            if (!object)
                continue;
            CBIndexPath path;
            if (!topLevel.isEmpty()) {
                if (const int at = topLevel.value(object, -1); at >= 0)
                    path = {at};
            } else {
                const qsizetype count = root->childCount();
                for (qsizetype i = 0; i < count && path.isEmpty(); ++i)
                    if (matches(root->childObject(i), object))
                        path = {int(i)};
            }
            // Below the top level an object of the last selection is looked for where it lay,
            // reading the nodes along that chain; anything else only among the nodes read
            // already. An album gone from the list must not have every other album's discs and
            // tracks read in the search for it.
            if (path.isEmpty() && !byTitle) {
                const auto chain = lastChains.constFind(object);
                if (chain != lastChains.cend() && chain->size() > 1)
                    path = followChain(*chain);
            }
            if (path.isEmpty())
                searchBelow(root, object, path, !searchReads);
            if (!path.isEmpty())
                paths.append(path);
        }
        changeSelection(paths);
    }

    void log(CBTreeNode* node, const QString& indent, const std::function<QString(CBTreeNode*)>& block)
    {
        const qsizetype count = node->childCount();
        for (qsizetype i = 0; i < count; ++i) {
            CBTreeNode* child = node->childNode(i);
            CBSystemLog(indent + block(child));
            log(child, indent + QStringLiteral("  "), block);
        }
    }
};

CB_REGISTER_CLASS(CBTreeController, CBObject)
{
    using C = CBTreeController;
    auto self = [](const CBObject* o) { return const_cast<C*>(static_cast<const C*>(o)); };
    cls.addKey(QStringLiteral("content"), [self](const CBObject* o) { return QVariant(CBVariantList(self(o)->content())); },
               [](CBObject* o, const QVariant& v) { static_cast<C*>(o)->setContent(objectsOf(v)); });
    cls.addKey(QStringLiteral("arrangedObjects"), [self](const CBObject* o) { return CBVariant(self(o)->arrangedObjects()); });
    cls.addKey(QStringLiteral("selectionIndexPaths"),
               [self](const CBObject* o) {
                   QVariantList list;
                   for (const CBIndexPath& p : self(o)->selectionIndexPaths())
                       list.append(pathToVariant(p));
                   return QVariant(list);
               },
               [](CBObject* o, const QVariant& v) {
                   QList<CBIndexPath> paths;
                   for (const QVariant& p : v.toList())
                       paths.append(pathFromVariant(p));
                   static_cast<C*>(o)->setSelectionIndexPaths(paths);
               });
    cls.addKey(QStringLiteral("selectionIndexPath"),
               [self](const CBObject* o) {
                   const CBIndexPath path = self(o)->selectionIndexPath();
                   return path.isEmpty() ? QVariant() : pathToVariant(path);
               },
               [](CBObject* o, const QVariant& v) { static_cast<C*>(o)->setSelectionIndexPath(pathFromVariant(v)); });
    cls.addKey(QStringLiteral("selectedObjects"), [self](const CBObject* o) { return QVariant(CBVariantList(self(o)->selectedObjects())); });
    cls.addKey(QStringLiteral("selectedNodes"), [self](const CBObject* o) { return QVariant(CBVariantList(self(o)->selectedNodes())); });
    cls.addOperation(QStringLiteral("setSelectedObjects:"), [](CBObject* o, const QVariantList& a) {
        static_cast<C*>(o)->setSelectedObjects(a.isEmpty() ? QList<CBObject*>() : objectsOf(a.first()));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setSelectedObjectsByTitle:"), [](CBObject* o, const QVariantList& a) {
        static_cast<C*>(o)->setSelectedObjectsByTitle(a.isEmpty() ? QList<CBObject*>() : objectsOf(a.first()));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("indexPathForObject:"), [](CBObject* o, const QVariantList& a) {
        const CBIndexPath path = static_cast<C*>(o)->indexPathForObject(a.isEmpty() ? nullptr : CBObjectFromVariant(a.first()));
        return path.isEmpty() ? QVariant() : pathToVariant(path);
    });
    cls.addOperation(QStringLiteral("objectAtIndexPath:"), [](CBObject* o, const QVariantList& a) {
        return CBVariant(static_cast<C*>(o)->objectAtIndexPath(a.isEmpty() ? CBIndexPath() : pathFromVariant(a.first())));
    });
    cls.addOperation(QStringLiteral("removeObject:"), [](CBObject* o, const QVariantList& a) {
        static_cast<C*>(o)->removeObject(a.isEmpty() ? nullptr : CBObjectFromVariant(a.first()));
        return QVariant();
    });
}

CBTreeController::CBTreeController() : d(std::make_unique<Private>())
{
    d->q = this;
}

CBTreeController::~CBTreeController() = default;

const QList<CBObject*>& CBTreeController::content() const
{
    return d->content;
}

void CBTreeController::setContent(const QList<CBObject*>& objects)
{
    QList<CBObject*> content = objects;
    content.removeAll(nullptr);
    // Only stored objects are taken as the same again: an object made anew (a folder row) could
    // lie where a destroyed one lay.
    const auto stored = [&content] {
        return std::all_of(content.cbegin(), content.cend(), [](const CBObject* o) { return o->identityRank() == 0; });
    };
    std::unique_ptr<CBTreeNode> back;
    // Set back, the kept list itself is taken: others may still share it (the image views' list),
    // and a second copy of a whole collection's list would stay for as long as they do.
    if (d->keptRoot && content == d->keptContent && stored()) {
        back = std::move(d->keptRoot);
        content = std::exchange(d->keptContent, {});
    } else if (d->previousRoot && content == d->previousContent && stored()) {
        back = std::move(d->previousRoot);
        content = d->previousContent;
    } else if (stored()) {
        back = d->arrangedAsPartOf(content);
    }
    const bool keep = d->root && d->root->m_built && !d->content.isEmpty();
    QList<CBObject*> replaced = std::exchange(d->content, content);
    willChangeValueForKey(QStringLiteral("content"));
    didChangeValueForKey(QStringLiteral("content"));
    std::unique_ptr<CBTreeNode> old;
    d->rebuild(std::move(back), keep ? &old : nullptr);
    // Only the order is worth keeping: the nodes (a slot for every row, a whole list's worth)
    // are made again as they are asked for once this content comes back.
    if (old)
        old->m_nodes = decltype(old->m_nodes)();
    if (keep && std::exchange(d->keepNext, false)) {
        d->keptContent = std::move(replaced);
        d->keptRoot = std::move(old);
        return;
    }
    d->previousContent = keep ? std::move(replaced) : QList<CBObject*>();
    d->previousRoot = std::move(old);
}

void CBTreeController::keepContentForLater()
{
    d->keepNext = true;
}

quint64 CBTreeController::arrangementCount() const
{
    return d->arrangementCount;
}

void CBTreeController::forgetPreviousArrangement()
{
    ++d->arrangementCount;
    d->previousContent.clear();
    d->previousRoot.reset();
    d->keepNext = false;
    d->keptContent.clear();
    d->keptRoot.reset();
}

QStringList CBTreeController::childrenKeyPaths() const
{
    return d->childrenKeyPaths;
}

void CBTreeController::setChildrenKeyPaths(const QStringList& keyPaths)
{
    d->childrenKeyPaths = keyPaths;
    d->rebuild();
}

QString CBTreeController::childrenKeyPathForLevel(int level) const
{
    if (d->childrenKeyPaths.isEmpty() || level < 0)
        return {};
    return d->childrenKeyPaths.at(std::min<qsizetype>(level, d->childrenKeyPaths.size() - 1));
}

QString CBTreeController::leafKeyPath() const
{
    return d->leafKeyPath;
}

void CBTreeController::setLeafKeyPath(const QString& keyPath)
{
    d->leafKeyPath = keyPath;
}

QList<CBObjectOrder> CBTreeController::sortOrders() const
{
    return d->orders;
}

void CBTreeController::setSortOrders(const QList<CBObjectOrder>& orders)
{
    d->orders = orders;
    forgetPreviousArrangement();
    d->rebuild();
}

CBObjectOrder CBTreeController::sortOrderForLevel(int level) const
{
    if (d->orders.isEmpty() || level < 0)
        return {};
    return d->orders.at(std::min<qsizetype>(level, d->orders.size() - 1));
}

CBTreeNode* CBTreeController::arrangedObjects()
{
    return d->rootNode();
}

void CBTreeController::rearrangeObjects()
{
    forgetPreviousArrangement();
    d->rebuild();
}

QList<CBIndexPath> CBTreeController::selectionIndexPaths() const
{
    return d->selection;
}

bool CBTreeController::setSelectionIndexPaths(const QList<CBIndexPath>& paths)
{
    return d->changeSelection(paths);
}

CBIndexPath CBTreeController::selectionIndexPath() const
{
    return d->selection.isEmpty() ? CBIndexPath() : d->selection.first();
}

bool CBTreeController::setSelectionIndexPath(const CBIndexPath& path)
{
    return d->changeSelection(path.isEmpty() ? QList<CBIndexPath>() : QList<CBIndexPath>{path});
}

QList<CBTreeNode*> CBTreeController::selectedNodes()
{
    QList<CBTreeNode*> nodes;
    for (const CBIndexPath& path : std::as_const(d->selection))
        if (CBTreeNode* node = d->rootNode()->descendantNodeAtIndexPath(path))
            nodes.append(node);
    return nodes;
}

QList<CBObject*> CBTreeController::selectedObjects()
{
    QList<CBObject*> objects;
    for (const CBIndexPath& path : std::as_const(d->selection))
        if (CBObject* object = objectAtIndexPath(path))
            objects.append(object);
    return objects;
}

void CBTreeController::setSelectedObjects(const QList<CBObject*>& objects)
{
    d->byTitle = false;
    d->reselect(objects);
}

void CBTreeController::setSelectedObjectsByTitle(const QList<CBObject*>& objects)
{
    d->byTitle = true;
    d->reselect(objects);
}

void CBTreeController::setSearchReadsChildrenOf(std::function<bool(CBObject*)> predicate)
{
    d->searchReads = std::move(predicate);
}

bool CBTreeController::byTitle() const
{
    return d->byTitle;
}

CBIndexPath CBTreeController::indexPathForObject(CBObject* object)
{
    if (!object)
        return {};
    CBIndexPath path;
    return d->searchBelow(d->rootNode(), object, path, true) ? path : CBIndexPath();
}

CBObject* CBTreeController::objectAtIndexPath(const CBIndexPath& path)
{
    if (path.isEmpty())
        return nullptr;
    CBTreeNode* parent = d->rootNode()->descendantNodeAtIndexPath(path.first(path.size() - 1));
    return parent ? parent->childObject(path.last()) : nullptr;
}

void CBTreeController::logWithBlock(const std::function<QString(CBTreeNode*)>& block)
{
    if (block)
        d->log(d->rootNode(), QString(), block);
}

void CBTreeController::removeObject(CBObject* object)
{
    if (!object || !d->content.contains(object))
        return;
    QList<CBObject*> content = d->content;
    content.removeAll(object);
    setContent(content);
}
