#pragma once

// A node of the main window's folder tree, as the items fill it for themselves. The folder tree
// implements it with its folder class; the model only sets what a node shows and asks for child
// nodes of the same class.

#include <QList>
#include <QStringList>

class CBCollectible;
class CBManagedObject;

class CBFolderNode
{
public:
    virtual ~CBFolderNode() = default;

    virtual int folderLevel() const = 0;
    // A new node of the product's folder class under this one, standing for `folderItem`, with the
    // empty folder record and this node's context; the tree owns it.
    virtual CBFolderNode* newChildFolder(CBManagedObject* folderItem, int level) = 0;

    // The folder keys the tree is grouped by.
    virtual void setStructure(const QStringList& structure) = 0;
    virtual void setFolderTitle(const QString& title) = 0;
    virtual void setFolderID(qint64 folderID) = 0;
    virtual void setTheCollectible(CBCollectible* collectible) = 0;
    virtual void setCollectibles(const QList<CBManagedObject*>& collectibles) = 0;
    virtual void setIsCollectible(bool isCollectible) = 0;
    virtual void setNeverShowBadge(bool neverShowBadge) = 0;
    virtual void setUseOwnIcon(bool useOwnIcon) = 0;
    virtual void setIsLeaf(bool isLeaf) = 0;
    virtual void setHasSubFolders(bool hasSubFolders) = 0;
    virtual void setParsedSubFolders(bool parsed) = 0;
    // The table view type the item list switches to when the node is selected.
    virtual void setTableViewTypeWhenSelected(int tableViewType) = 0;
    virtual void setRootItems(const QList<CBManagedObject*>& items) = 0;
    virtual void setChildFolders(const QList<CBFolderNode*>& folders) = 0;
};
