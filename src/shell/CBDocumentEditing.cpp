// The document's side of an edit: it hands the edit sheet the items, keeps undo registration on
// while the sheet runs, and settles the undo stack and the save when the sheet ends.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEditScreens.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"

namespace {

const QString kEditSheetClass = QStringLiteral("CBEditItemWithOutlets");

QList<CBCollectible*> collectiblesOf(const QList<CBObject*>& objects)
{
    QList<CBCollectible*> collectibles;
    for (CBObject* object : objects)
        if (auto* collectible = dynamic_cast<CBCollectible*>(object))
            collectibles.append(collectible);
    return collectibles;
}

} // namespace

bool CBDocument::canEditSelectedRootItems()
{
    return CBEditScreens::installed() || CBWindowController::canMakeWindowWithSubClass(kEditSheetClass);
}

void CBDocument::editSelectedRootItems(CBObject* sender)
{
    if (CBEditScreens* screens = CBEditScreens::installed()) {
        screens->editSelectedRootItems(this, sender);
        return;
    }
    if (!CBWindowController::canMakeWindowWithSubClass(kEditSheetClass)) {
        CBDebugLog(QStringLiteral("No edit sheet yet: editSelectedRootItems: skipped"));
        return;
    }
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    CBMainWindowAccess* window = delegate ? delegate->mainWindowAccess() : nullptr;
    const QList<CBCollectible*> selected = window ? collectiblesOf(window->selectedItems()) : QList<CBCollectible*>();
    // Next and previous walk the siblings of the selection in the folder shown.
    QList<CBCollectible*> siblings;
    auto* tree = m_layoutController
                     ? CBCast<CBTreeController>(m_layoutController->valueForKey(QStringLiteral("currentItemsTreeController")))
                     : nullptr;
    if (tree && !tree->selectedNodes().isEmpty())
        if (CBTreeNode* parent = tree->selectedNodes().constFirst()->parentNode())
            for (CBTreeNode* node : parent->childNodes())
                if (auto* collectible = dynamic_cast<CBCollectible*>(node->representedObject()))
                    siblings.append(collectible);
    editItems(siblings.isEmpty() ? selected : siblings, selected, kEditSheetClass);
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
    m_editUndoMark = m_undoManager->undoCount();
    m_undoManager->enableUndoRegistration();
    m_editController = CBWindowController::beginSheetWindowWithSubClass(
        sheetClass, CBApplication::sharedApplication()->mainWindow(), this, this,
        QStringLiteral("didEndEditSheetWithReturnCode:"));
    if (!m_editController)
        m_undoManager->disableUndoRegistration();
    return m_editController != nullptr;
}

void CBDocument::didEndEditSheetWithReturnCode(int code)
{
    CBUndoManager* undo = m_undoManager.get();
    if (m_didAddBeforeEdit) {
        // The group the addition of a new item opened before its edit.
        if (undo->groupingLevel() > 0)
            undo->endUndoGrouping();
        m_didAddBeforeEdit = false;
    }
    if (code == CBModalResponseCommitted) {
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
    tellMainWindow(QStringLiteral("reloadOutlineView"));
}
