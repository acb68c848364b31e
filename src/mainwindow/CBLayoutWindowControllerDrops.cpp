// The list as a drag source, and items dropped onto folders.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderDrops.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QModelIndex>
#include <QTreeView>

// Connects Qt's drag and drop to the controller, so that rows dragged out of the list can be
// dropped on a list row or on a tree folder. A drag passes through shared members: its start
// records the dragged objects and their parent, validation records the proposed target, and
// acceptance reads them back. Both receiving sides end in acceptDropToFolder, which assigns the
// items, saves and rebuilds the tree. The rebuild replaces the folder nodes, so what is needed
// afterwards is copied beforehand or found again by its path. The same operation is also
// registered under a selector-style name for callers that pass variants.
void CBLayoutWindowController::registerDropKeys(CBClass& cls)
{
    using T = CBLayoutWindowController;
    // QVariantList::value gives an invalid variant for a position past the end, so a short
    // argument list does not read out of bounds here.
    cls.addOperation(QStringLiteral("acceptDropToFolder:andSourceFolder:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->acceptDropToFolder(CBObjectFromVariant(a.value(0)), CBObjectFromVariant(a.value(1))));
    });
}

QString CBLayoutWindowController::mainViewPboardType()
{
    return QStringLiteral("MainViewPboardType");
}

int CBLayoutWindowController::dropActionForOperation(int operation)
{
    // A drop only gives values: nothing may leave the list it was dragged from, as a move would.
    switch (operation) {
    case kDragOperationGeneric:
        return Qt::CopyAction;
    case kDragOperationMove:
        return Qt::MoveAction;
    default:
        return Qt::IgnoreAction;
    }
}

// Each callback sets its answer to a refusal before running the handler under CBRunGuarded, so a
// handler that never reaches its assignment leaves None or false as the result. The list half and
// the tree half are independent: one is skipped when its view or model is missing.
void CBLayoutWindowController::setupDrops()
{
    // The list's hooks and the tree model get the same type string, so both ends agree on what a
    // list drag is called.
    const QString type = mainViewPboardType();
    if (listTableView && m_listModel) {
        m_listModel->setRowsDraggable(true);
        CBOutlineMainList::DropHooks hooks;
        hooks.mimeType = type;
        hooks.willBegin = [this](const QList<QModelIndex>& rows) {
            CBRunGuarded("drag", [&] { outlineViewDraggingSessionWillBegin(rows); });
        };
        hooks.validate = [this](const QModelIndex& proposed, int childIndex) {
            int operation = kDragOperationNone;
            CBRunGuarded("drop", [&] { operation = outlineViewValidateDrop(proposed, childIndex); });
            return dropActionForOperation(operation);
        };
        hooks.accept = [this](const QModelIndex& item, int childIndex) {
            bool taken = false;
            CBRunGuarded("drop", [&] { taken = outlineViewAcceptDrop(item, childIndex); });
            return taken;
        };
        listTableView->setDropHooks(std::move(hooks));
    }
    // folderTreeModel is created by setupFolderPane, which therefore has to run before this for
    // the tree to take drops.
    if (outlineView && folderTreeModel) {
        const QString treeType = folderTreeDragType();
        folderTreeModel->dropMimeType = type;
        folderTreeModel->validateDrop = [this, treeType](CBFolder* proposed, int childIndex, const QString& dragged) {
            int operation = kDragOperationNone;
            CBRunGuarded("drop", [&] {
                // The emptiness test matters: without it, a tree with no drag type of its own
                // would match a drag that reports an empty type and treat it as a folder drag.
                operation = !treeType.isEmpty() && dragged == treeType ? sourceListValidateTreeDrag(proposed, childIndex)
                                                                       : sourceListValidateDrop(proposed, childIndex);
            });
            return dropActionForOperation(operation);
        };
        folderTreeModel->acceptDrop = [this, treeType](CBFolder* folder, int childIndex, const QString& dragged) {
            bool taken = false;
            CBRunGuarded("drop", [&] {
                taken = !treeType.isEmpty() && dragged == treeType ? sourceListAcceptTreeDrag(folder, childIndex)
                                                                   : sourceListAcceptDrop(folder, childIndex);
            });
            return taken;
        };
        outlineView->setAcceptDrops(true);
        outlineView->setDropIndicatorShown(true);
        // With no type for its own folders the tree just receives drops. With one it also starts
        // drags, and sourceListWriteItems answers whether they may begin.
        if (treeType.isEmpty()) {
            outlineView->setDragDropMode(QAbstractItemView::DropOnly);
        } else {
            folderTreeModel->dragMimeType = treeType;
            folderTreeModel->writeItems = [this](const QList<CBFolder*>& nodes) {
                bool started = false;
                CBRunGuarded("drag", [&] { started = sourceListWriteItems(nodes); });
                return started;
            };
            outlineView->setDragEnabled(true);
            outlineView->setDragDropMode(QAbstractItemView::DragDrop);
        }
    }
}

// Refuses in this definition. It is reached only when folderTreeDragType gives a type, since
// writeItems is connected only then.
bool CBLayoutWindowController::sourceListWriteItems(const QList<CBFolder*>&)
{
    return false;
}

int CBLayoutWindowController::sourceListValidateTreeDrag(CBFolder*, int)
{
    return kDragOperationNone;
}

bool CBLayoutWindowController::sourceListAcceptTreeDrag(CBFolder*, int)
{
    return false;
}

// These are plain pointers, some of them to folder nodes the tree or the two-panel list owns, so
// code that frees such nodes calls this first.
void CBLayoutWindowController::forgetDrag()
{
    theDraggedItems.clear();
    theDraggedItemsParent = nullptr;
    theProposedItem = nullptr;
    hasProposedItem = false;
}

void CBLayoutWindowController::outlineViewDraggingSessionWillBegin(const QList<QModelIndex>& rows)
{
    forgetDrag();
    if (!m_listModel)
        return;
    for (const QModelIndex& row : rows)
        if (CBObject* object = m_listModel->objectAtIndex(row.siblingAtColumn(0)))
            theDraggedItems.append(object);
    // One parent stands for the whole drag, taken from the last row. Rows dragged from folder A
    // and then folder B are handled as coming from B.
    if (!rows.isEmpty())
        theDraggedItemsParent = m_listModel->objectAtIndex(rows.last().parent().siblingAtColumn(0));
}

int CBLayoutWindowController::outlineViewValidateDrop(const QModelIndex& proposed, int childIndex)
{
    Q_UNUSED(childIndex);
    // Cleared on each call, so moving from a valid row to empty space does not leave the earlier
    // row behind for outlineViewAcceptDrop to use.
    theProposedItem = nullptr;
    hasProposedItem = false;
    if (!proposed.isValid() || !m_listModel)
        return kDragOperationNone;
    theProposedItem = m_listModel->objectAtIndex(proposed.siblingAtColumn(0));
    // Kept apart from the pointer because a valid row may have no object: the flag says a row was
    // proposed, whatever theProposedItem holds.
    hasProposedItem = true;
    // The row under the pointer shows as selected.
    if (currentItemsTreeController)
        if (CBTreeNode* node = m_listModel->nodeAtIndex(proposed.siblingAtColumn(0)))
            currentItemsTreeController->setSelectionIndexPaths({node->indexPath()});
    return kDragOperationGeneric;
}

bool CBLayoutWindowController::outlineViewAcceptDrop(const QModelIndex& item, int childIndex)
{
    Q_UNUSED(item);
    Q_UNUSED(childIndex);
    // The target comes from the last validation, not from the index passed in, so a drop with no
    // validated row is refused.
    if (!hasProposedItem)
        return false;
    CBObject* target = theProposedItem;
    // The rebuild after the drop replaces every folder node, the target's too: what is selected
    // afterwards is its counterpart in the new tree.
    const CBDropFolder targetFolder = CBDropFolder::of(target);
    acceptDropToFolder(target, theDraggedItemsParent);
    // A target that is not a folder keeps its own pointer: acceptDropToFolder returns before the
    // rebuild in that case. A folder without a counterpart in the new tree gives null, and nothing
    // is added to the selection.
    CBObject* reselect = target;
    if (targetFolder.isFolder)
        reselect = orderedFolder ? CBFolderDrops::findAgain(orderedFolder.get(), targetFolder.path) : nullptr;
    if (m_document && reselect) {
        QVariantList objects = m_document->lastCollectiblesToSelect();
        objects.append(CBVariant(reselect));
        m_document->setLastCollectiblesToSelect(objects);
    }
    return true;
}

int CBLayoutWindowController::sourceListValidateDrop(CBFolder* proposed, int childIndex)
{
    Q_UNUSED(childIndex);
    theProposedItem = nullptr;
    hasProposedItem = false;
    if (!proposed)
        return kDragOperationNone;
    theProposedItem = proposed;
    hasProposedItem = true;
    return kDragOperationGeneric;
}

bool CBLayoutWindowController::sourceListAcceptDrop(CBFolder* item, int childIndex)
{
    Q_UNUSED(childIndex);
    // The root has no parent folder and takes no items here.
    if (!item || !item->parentFolder())
        return false;
    // The selection step after the drop is the assignment's own (kPreferencesAfterEditing).
    acceptDropToFolder(item, selectedTreeFolder());
    return true;
}

// The order of steps matters: copy the folders' data, collect the items, assign, save, and rebuild
// last, because the rebuild clears theDraggedItems and replaces the nodes both arguments may point
// to.
bool CBLayoutWindowController::acceptDropToFolder(CBObject* targetObject, CBObject* sourceObject)
{
    // Copied first: the rebuild below takes both folders away.
    const CBDropFolder target = CBDropFolder::of(targetObject);
    if (!target.isFolder)
        return false;
    const CBDropFolder source = CBDropFolder::of(sourceObject);
    QList<CBObject*> items;
    for (CBObject* row : theDraggedItems)
        if (CBObject* item = CBFolderDrops::droppedObject(row))
            items.append(item);

    selectAndExpand = true;
    // Remembered by title, which stays usable after the node itself has been replaced.
    if (listTableView)
        listTableView->addExpandedFolder(target.title);
    CBFolderDrops::assign(target, source, items);

    if (m_document && m_document->managedObjectContext()) {
        QString error;
        // A failed save is logged and the method goes on: the tree is still rebuilt and the answer
        // is still true.
        if (!m_document->managedObjectContext()->save(&error)) {
            CBDebugLog(QStringLiteral("Save error: %1").arg(error));
            CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, QStringLiteral("{}")));
        }
    }
    reloadOutlineView();

    // reloadOutlineView normally puts outlineViewDidReload off to a later turn of the event loop.
    // Storing the identifier now is thus early enough for that step to read it and select the
    // target.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesAfterEditing) == 1 && !is2Layout() && orderedFolder) {
        // The rebuilt tree selects its stored folder once it has loaded: the target's counterpart.
        if (CBFolder* again = CBFolderDrops::findAgain(orderedFolder.get(), target.path)) {
            if (m_document)
                m_document->setPreference(again->identifier(), outlineSelectedFolderKey(treeType()));
        }
    }
    return true;
}
