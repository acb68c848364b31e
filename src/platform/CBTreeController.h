#pragma once

// A controller of a tree of objects: the content is the top level, the children of an object are
// what it answers at the children key path of its level, and each level is sorted by its own
// order. Nodes are built when first asked for, so a long top level costs a list of pointers
// until somebody opens a node. The selection is a list of index paths.
//
// Observers hear "content", "arrangedObjects" (the nodes were built anew: node pointers from
// before are gone) and, when the selection changes, "selectionIndexPaths", "selectionIndexPath",
// "selectedObjects" and "selectedNodes".

#include "platform/CBArrangement.h"
#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CBTreeController;

using CBIndexPath = QList<int>;

class CBTreeNode : public CBObject
{
    CB_OBJECT(CBTreeNode)
public:
    CBTreeNode();
    ~CBTreeNode() override;

    // nullptr for the root (the controller's arrangedObjects).
    CBObject* representedObject() const { return m_object; }
    CBTreeNode* parentNode() const { return m_parent; }
    // The place among the parent's children; -1 for the root.
    int index() const { return m_index; }
    // 0 for the top level, -1 for the root.
    int level() const { return m_level; }
    CBIndexPath indexPath() const;

    // The children, read and sorted when first asked for.
    qsizetype childCount();
    CBObject* childObject(qsizetype index);
    // The node of a child, made when first asked for; nullptr outside the children.
    CBTreeNode* childNode(qsizetype index);
    QList<CBTreeNode*> childNodes();
    bool isLeaf() { return childCount() == 0; }
    // Whether the child at the index has no children, answered by the controller's leaf key path
    // when it has one and the child's own children are not read yet: a view asks this of every
    // row it lays out, and reading each row's children for it would read the whole tree.
    bool childIsLeaf(qsizetype index);
    // The node at a path below this one (this node for an empty path), nullptr when there is none.
    CBTreeNode* descendantNodeAtIndexPath(const CBIndexPath& path);

private:
    friend class CBTreeController;
    void buildChildren();
    // Answers childIsLeaf for every child not answered yet from the leaf key path.
    void answerLeavesByKeyPath(const QString& leaf);

    CBTreeController* m_controller = nullptr;
    // The controller's arrangement count when the children were sorted (see arrangementCount).
    quint64 m_arrangedIn = 0;
    CBTreeNode* m_parent = nullptr;
    CBObject* m_object = nullptr;
    int m_index = -1;
    // 0 for the top level.
    int m_level = -1;
    bool m_built = false;
    QList<CBObject*> m_children;
    // childIsLeaf's answers by child, -1 while not asked: a view lays out every row each time.
    std::vector<signed char> m_childIsLeaf;
    std::vector<std::unique_ptr<CBTreeNode>> m_nodes;
};

class CBTreeController : public CBObject
{
    CB_OBJECT(CBTreeController)
public:
    CBTreeController();
    ~CBTreeController() override;

    const QList<CBObject*>& content() const;
    // Builds the tree anew; the selected objects stay selected where they are found again along
    // the same chain of objects. The content it replaces is kept with its nodes: setting that
    // same content back takes them again instead of sorting it and asking each row whether it
    // has children (a list of 50,000 albums takes half a second to sort), until the orders
    // change, rearrangeObjects is called or forgetPreviousArrangement says the objects' values
    // may have changed.
    void setContent(const QList<CBObject*>& objects);
    // The content shown now is kept with its nodes when the next setContent replaces it, and
    // taken again when set back, however many contents come in between (a quick search narrows
    // the whole list, then the person types on).
    void keepContentForLater();
    void forgetPreviousArrangement();
    // The key path that answers the children of an object of each level, the top level first;
    // deeper levels use the last one. None: a flat list.
    QStringList childrenKeyPaths() const;
    void setChildrenKeyPaths(const QStringList& keyPaths);
    QString childrenKeyPathForLevel(int level) const;
    // The key path that answers YES for an object without children (empty: none; the children are
    // then read to find out).
    QString leafKeyPath() const;
    void setLeafKeyPath(const QString& keyPath);
    // The order of each level, the top level first; deeper levels use the last one.
    QList<CBObjectOrder> sortOrders() const;
    void setSortOrders(const QList<CBObjectOrder>& orders);
    CBObjectOrder sortOrderForLevel(int level) const;

    // The root node, whose children are the top level.
    CBTreeNode* arrangedObjects();
    // Builds the nodes anew (after the objects changed), keeping the selection as setContent does.
    void rearrangeObjects();

    QList<CBIndexPath> selectionIndexPaths() const;
    // Sorted; paths that lead nowhere are skipped. Answers whether the selection changed.
    bool setSelectionIndexPaths(const QList<CBIndexPath>& paths);
    // The first selected path, empty for none.
    CBIndexPath selectionIndexPath() const;
    bool setSelectionIndexPath(const CBIndexPath& path);
    QList<CBTreeNode*> selectedNodes();
    QList<CBObject*> selectedObjects();

    // Re-selection: selects the nodes of the given objects, the top level searched first, then
    // below it: an object of the last selection that was not empty along the chain of objects it
    // lay under then, anything else in the tree below each top-level node in turn. Objects not
    // found are skipped, an empty list clears the selection. setSelectedObjects matches by
    // identity. setSelectedObjectsByTitle serves a
    // list rebuilt from new objects: stored objects still match by identity at every level, and a
    // node object made anew (a folder) matches one of its class with the same "identifier"; a
    // title says nothing about which of two same-titled albums was meant.
    void setSelectedObjects(const QList<CBObject*>& objects);
    void setSelectedObjectsByTitle(const QList<CBObject*>& objects);
    // Limits the search below the top level of a re-selection to the nodes whose children were
    // read already and to objects the predicate accepts, whose children it reads: a list of
    // albums must not read every other album's discs and tracks to learn that the one sought is
    // gone. Without a predicate the search reads every node.
    void setSearchReadsChildrenOf(std::function<bool(CBObject*)> predicate);
    // How the last re-selection matched.
    bool byTitle() const;
    // The path of the object in the arranged tree (matched as the last re-selection did), empty
    // when it is not there: the whole tree is searched, each node's children before what lies
    // below them, reading every node.
    CBIndexPath indexPathForObject(CBObject* object);
    // The object at the path; nullptr for an empty path or one that leads nowhere.
    CBObject* objectAtIndexPath(const CBIndexPath& path);
    // Writes the tree to the system log, parents before their children, indented two spaces a level.
    void logWithBlock(const std::function<QString(CBTreeNode*)>& block);

    // Removes an object from the top level.
    void removeObject(CBObject* object);

private:
    friend class CBTreeNode;
    // Rises whenever the objects' values may have changed (forgetPreviousArrangement): an order
    // sorted under an earlier count may no longer be the order of the values.
    quint64 arrangementCount() const;

    struct Private;
    std::unique_ptr<Private> d;
};
