// The document's side of an edit: it hands the edit sheet the items, keeps undo registration on
// while the sheet runs, and settles the undo stack and the save when the sheet ends.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "platform/CBArrayController.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBTreeController.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEditScreens.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>

#include <utility>

namespace {

const QString kEditSheetClass = QStringLiteral("CBEditItemWithOutlets");

} // namespace

bool CBDocument::canEditSelectedRootItems()
{
    return CBEditScreens::installed() || CBWindowController::canMakeWindowWithSubClass(kEditSheetClass);
}

void CBDocument::editSelectedRootItems(CBObject* sender)
{
    // A double click on the empty part of the list.
    if (sender && sender->valueForKey(QStringLiteral("clickedRow")) == QVariant(-1))
        return;
    // An edit in the list ends before the sheet opens on the same items.
    if (m_layoutController && m_layoutController->valueForKey(QStringLiteral("editInListState")).toInt() == 1
        && m_layoutController->respondsToSelector(QStringLiteral("toggleEditModeButton:")))
        m_layoutController->performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()});
    if (CBEditScreens* screens = CBEditScreens::installed()) {
        screens->editSelectedRootItems(this, sender);
        return;
    }
    if (!CBWindowController::canMakeWindowWithSubClass(kEditSheetClass)) {
        CBDebugLog(QStringLiteral("No window class %1: editSelectedRootItems: skipped").arg(kEditSheetClass));
        return;
    }
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBTreeNode*> nodes = tree ? tree->selectedNodes() : QList<CBTreeNode*>();
    if (nodes.isEmpty() || m_editController)
        return;
    CBObject* folder = folderOfNode(nodes.last());
    m_folderBeforeEditing = folder ? folder->valueForKey(QStringLiteral("identifier")).toString() : QString();
    if (!isEditableItem(nodes.last()->representedObject()))
        return;
    QList<CBObject*> parents;
    for (CBTreeNode* node : nodes)
        parents.append(mainParentOf(node->representedObject()));
    updateSelectionWhenEdit(parents);
    // Names of related items the sheet shows.
    for (CBObject* parent : parents)
        if (auto* item = dynamic_cast<CBItem*>(parent))
            item->loadTransients();
    auto* edits = dynamic_cast<CBArrayController*>(m_editObjectsArrayController.get());
    if (!edits)
        return;
    // An item just added by hand is edited alone.
    if (CBObject* added = m_lastCollectiblesToSelect.isEmpty() ? nullptr : CBObjectFromVariant(m_lastCollectiblesToSelect.last())) {
        edits->setContent({added});
        edits->setSelectedObjects({added});
    } else {
        loadEditItems();
    }
    beginEditSheet(kEditSheetClass);
}

void CBDocument::loadEditItems()
{
    auto* edits = dynamic_cast<CBArrayController*>(m_editObjectsArrayController.get());
    CBTreeController* tree = currentItemsTreeController();
    if (!edits || !tree)
        return;
    const QList<CBTreeNode*> nodes = tree->selectedNodes();
    const QList<CBObject*> selected = tree->selectedObjects();
    // Next and previous walk the siblings of the selection: inside its folder in the two-panel
    // list, else the list's top level (the folder the tree shows).
    CBTreeNode* parent = nodes.isEmpty() || !folderOfNode(nodes.last()) ? tree->arrangedObjects() : nodes.last()->parentNode();
    QList<CBObject*> content;
    for (CBTreeNode* node : parent ? parent->childNodes() : QList<CBTreeNode*>())
        if (dynamic_cast<CBCollectible*>(node->representedObject()))
            content.append(node->representedObject());
    for (CBObject* item : selected)
        if (!content.contains(item))
            content.append(item);
    edits->setContent(content);
    edits->setSelectedObjects(selected);
}

bool CBDocument::isEditableItem(CBObject* item) const
{
    auto* collectible = dynamic_cast<CBCollectible*>(item);
    return collectible && collectible->mainParent() == collectible;
}

void CBDocument::updateSelectionWhenEdit(const QList<CBObject*>& items)
{
    if (CBTreeController* tree = currentItemsTreeController())
        tree->setSelectedObjects(items);
}

CBObject* CBDocument::folderOfNode(CBTreeNode* node)
{
    for (CBTreeNode* current = node; current && current->representedObject(); current = current->parentNode())
        if (current->representedObject()->isKindOfClass(QStringLiteral("CBFolder")))
            return current->representedObject();
    return nullptr;
}

CBObject* CBDocument::mainParentOf(CBObject* object)
{
    auto* item = dynamic_cast<CBItem*>(object);
    CBItem* parent = item ? item->mainParent() : nullptr;
    return parent ? parent : object;
}

bool CBDocument::editItems(const QList<CBCollectible*>& items, const QList<CBCollectible*>& selected,
                           const QString& sheetClass)
{
    auto* edits = dynamic_cast<CBArrayController*>(m_editObjectsArrayController.get());
    if (m_editController || !edits || selected.isEmpty() || !CBWindowController::canMakeWindowWithSubClass(sheetClass)) {
        CBDebugLog(QStringLiteral("No edit sheet %1: nothing to edit, no edit array controller or an edit is open")
                       .arg(sheetClass));
        return false;
    }
    QList<CBObject*> content(items.cbegin(), items.cend());
    for (CBCollectible* item : selected)
        if (!content.contains(item))
            content.append(item);
    edits->setContent(content);
    edits->setSelectedObjects(QList<CBObject*>(selected.cbegin(), selected.cend()));
    return beginEditSheet(sheetClass);
}

bool CBDocument::beginEditSheet(const QString& sheetClass)
{
    auto* edits = dynamic_cast<CBArrayController*>(m_editObjectsArrayController.get());
    if (m_editController || !edits || edits->selectedObjects().isEmpty()) {
        CBDebugLog(QStringLiteral("No edit sheet %1: nothing to edit or an edit is open").arg(sheetClass));
        return false;
    }
    // The sheet is window-modal over the main window through the modal runner: the main window
    // takes no input until the sheet ends.
    m_editModalSession = true;
    m_editUndoMark = m_undoManager->undoCount();
    m_undoManager->enableUndoRegistration();
    m_editController = CBWindowController::beginSheetWindowWithSubClass(
        sheetClass, CBApplication::sharedApplication()->mainWindow(), this, this,
        QStringLiteral("didEndEditSheetWithReturnCode:"));
    if (!m_editController) {
        m_undoManager->disableUndoRegistration();
        m_editModalSession = false;
    }
    return m_editController != nullptr;
}

void CBDocument::didEndEditSheetWithReturnCode(int code)
{
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> listSelection = tree ? tree->selectedObjects() : QList<CBObject*>();
    m_selectedItem = listSelection.isEmpty() ? nullptr : listSelection.last();
    m_editModalSession = false;
    CBUndoManager* undo = m_undoManager.get();
    if (m_didAddBeforeEdit) {
        // The group the addition of a new item opened before its edit.
        if (undo->groupingLevel() > 0)
            undo->endUndoGrouping();
        m_didAddBeforeEdit = false;
    }
    if (code != CBModalResponseCancelled) {
        // OK, and any other end (the sheet closed by its title bar), keeps the changes. A sheet
        // ended from outside leaves its item group open.
        while (undo->groupingLevel() > 0)
            undo->endUndoGrouping();
        undo->removeAllActions();
    } else {
        // Back to where the cancelled item edit began, no deeper: the groups of items passed
        // with next or previous were committed and saved and stay.
        while (undo->canUndo() && undo->undoCount() + (undo->groupingLevel() > 0 ? 1 : 0) > m_editUndoMark)
            undo->undo();
        // Every redo step now is the cancelled edit's (the screen's own undo of its group, then
        // these): none may bring it back.
        while (undo->canRedo())
            undo->removeTopRedoGroup();
    }
    saveDocument();
    undo->disableUndoRegistration();
    m_editController = nullptr;
    m_editUndoMark = -1;

    auto* edits = dynamic_cast<CBArrayController*>(m_editObjectsArrayController.get());
    const QList<CBObject*> edited = edits ? edits->selectedObjects() : QList<CBObject*>();
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("showDetailsForCollectible:"), {CBVariant(edited.isEmpty() ? nullptr : edited.last())});
    const QString folderBeforeEditing = std::exchange(m_folderBeforeEditing, QString());

    closeAddWindowAfterEditing();
    if (!m_layoutController || m_layoutController->performSelector(QStringLiteral("isNoFolder")).toBool())
        return;
    const bool twoPanels = m_layoutController->performSelector(QStringLiteral("is2Layout")).toBool();
    if (twoPanels && CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesAfterEditing) == 1) {
        // After the rebuild has begun, the edited row is opened again.
        CBPerformAfterDelay(
            [self = weak_from_this()] {
                if (const std::shared_ptr<CBDocument> document = self.lock()) {
                    if (document->respondsToSelector(QStringLiteral("expandFolder")))
                        document->performSelector(QStringLiteral("expandFolder"));
                    else
                        CBDebugLog(QStringLiteral("The document does not answer expandFolder"));
                }
            },
            0.01, m_mainThreadGuard.get());
    } else if (twoPanels && !folderBeforeEditing.isEmpty()) {
        // The window finds the folder again in the rebuilt tree by its identifier.
        m_lastCollectiblesToSelect.append(folderBeforeEditing);
    }
}

void CBDocument::cancelOpenEditSheet()
{
    auto* sheet = dynamic_cast<CBWindowController*>(m_editController);
    // A sheet whose window went is ending already; its end is on its way.
    if (sheet && sheet->isWindowLoaded())
        CBModalRunner::shared().endSheet(sheet->window(), CBModalResponseCancelled);
}

void CBDocument::closeAddWindowAfterEditing()
{
    auto* addWindow = dynamic_cast<CBWindowController*>(CBObjectFromVariant(valueForKey(QStringLiteral("addController"))));
    if (!addWindow || !addWindow->respondsToSelector(QStringLiteral("getCurrentController")))
        return;
    CBObject* search = CBObjectFromVariant(addWindow->performSelector(QStringLiteral("getCurrentController")));
    if (!search || !search->respondsToSelector(QStringLiteral("searchAllHidden"))
        || !CBUserDefaults::standardUserDefaults().boolForKey(kSearchPreferencesAutomaticallyCloseScreen))
        return;
    if (search->performSelector(QStringLiteral("searchAllHidden")).toBool()
        || search->performSelector(QStringLiteral("searchQueueCount")).toInt() == 0)
        if (addWindow->isWindowLoaded())
            addWindow->window()->close();
}
