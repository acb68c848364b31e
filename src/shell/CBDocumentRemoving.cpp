// Removing the selected items, updating them from the online database, linking and unlinking them.
// The update and link windows are made by class name; a build or test without a class has its
// command disabled.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBTreeController.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"

namespace {

// canUpdateItems tests this name and updateItems makes the window from it, so the test and the
// making go by the same class.
const QString kUpdateWindowClass = QStringLiteral("CBUpdateAutomatically");
const QString kLinkWindowClass = QStringLiteral("CBLinkWindowController");
// Longer titles are cut in the removal question.
constexpr int kLongestQuestionTitle = 100;

// Falls back to "Items" while the application has no delegate, so the questions built from it
// still read as whole sentences.
QString collectiblesName()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectiblesName() : QStringLiteral("Items");
}

// The cast makes null, and an object that is no CBCollectible, count as unlinked. One such object
// in a selection is enough for updateCollectibles to ask its link question.
bool isLinked(CBObject* object)
{
    auto* collectible = dynamic_cast<CBCollectible*>(object);
    return collectible && collectible->isLinked();
}

} // namespace

void CBDocument::registerRemovingKeys(CBClass& cls)
{
    using T = CBDocument;
    auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        // The member pointer is captured by value because the stored operation runs after this
        // function has returned; cls is used during registration alone, so a reference does for
        // it.
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(a.isEmpty() ? nullptr : CBObjectFromVariant(a.first()));
            return QVariant();
        });
    };
    withSender("removeSelectedRootItems:", &T::removeSelectedRootItems);
    withSender("updateSelectedRootItems:", &T::updateSelectedRootItems);
    withSender("linkAllRootItems:", &T::linkAllRootItems);
    withSender("linkSelectedRootItems:", &T::linkSelectedRootItems);
    withSender("unlinkSelectedRootItems:", &T::unlinkSelectedRootItems);
    // Values that hold no object are dropped, so no null pointer reaches updateCollectibles this
    // way. With no second argument, value(1) is an invalid variant and the list comes out empty.
    cls.addOperation(QStringLiteral("updateCollectibles:collectibles:"), [](CBObject* o, const QVariantList& a) {
        QList<CBObject*> collectibles;
        for (const QVariant& value : a.value(1).toList())
            if (CBObject* object = CBObjectFromVariant(value))
                collectibles.append(object);
        static_cast<T*>(o)->updateCollectibles(CBObjectFromVariant(a.value(0)), collectibles);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("continueUpdatingItems:andUpdatePreferencesAllow:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->continueUpdatingItems(CBObjectFromVariant(a.value(0)), a.value(1).toBool());
        return QVariant();
    });
    // The add/update settings dialog lets the update go on when it closes.
    cls.addOperation(QStringLiteral("setShouldProceedWithUpdate"), [](CBObject* o, const QVariantList&) {
        // This only raises the flag. The loop in continueUpdatingItems acts on it, so it counts
        // when it is raised while updateItems is still running there.
        static_cast<T*>(o)->setShouldProceedWithUpdate(true);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateItems"), &T::updateItems);
    cls.addOperation(QStringLiteral("generateSearchesToUpdate"), &T::generateSearchesToUpdate);
    cls.addOperation(QStringLiteral("updateWindowClosed:returnCode:contextInfo:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updateWindowClosed(CBObjectFromVariant(a.value(0)), a.value(1).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("linkAndUpdateSelectedRootItems"), &T::linkAndUpdateSelectedRootItems);
    cls.addOperation(QStringLiteral("showLinkWindow:shouldLinkAndUpdate:selectedOnly:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showLinkWindow(CBObjectFromVariant(a.value(0)), a.value(1).toBool(), a.value(2).toBool());
        return QVariant();
    });
}

// Null as long as there is no layout controller, so callers test the result before they ask it for
// a selection.
CBTreeController* CBDocument::currentItemsTreeController() const
{
    return m_layoutController
               ? CBCast<CBTreeController>(m_layoutController->valueForKey(QStringLiteral("currentItemsTreeController")))
               : nullptr;
}

// ---- Removing ----

QString CBDocument::removeQuestion(const QList<CBObject*>& items)
{
    // Expects at least one item; removeSelectedRootItems returns on an empty selection before it
    // asks.
    if (items.size() == 1) {
        auto* collectible = dynamic_cast<CBCollectible*>(items.first());
        QString title = CBString::withoutHangingDash(
            collectible ? collectible->outlineTitle() : items.first()->valueForKey(QStringLiteral("Title")).toString());
        // A title of exactly 100 characters stays whole. One of 101 keeps its first 99 and gains
        // three dots, 102 characters in all.
        if (title.size() > kLongestQuestionTitle)
            title = QStringLiteral("%1...").arg(title.left(kLongestQuestionTitle - 1));
        return QStringLiteral("Are you sure you want to remove \"%1\"?").arg(title);
    }
    // With three items and no delegate this reads "the selected 3 items".
    return QStringLiteral("Are you sure you want to remove the selected %1 %2?").arg(items.size()).arg(collectiblesName().toLower());
}

// Works in three stages: ask, delete and save, then choose the row to select next. The selection
// is copied first, because the later steps change what the tree has selected.
void CBDocument::removeSelectedRootItems(CBObject*)
{
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> items = tree ? tree->selectedObjects() : QList<CBObject*>();
    if (items.isEmpty()) {
        CBDebugLog(QStringLiteral("removeSelectedRootItems: nothing selected"));
        return;
    }
    // Only the stored value 1 brings up the question; with another value the removal goes ahead at
    // once.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesConfirmOnRemove) == 1) {
        // "No" is the default button, so CBAlertDefaultReturn is the answer that keeps the items.
        const int answer = CBModalRunner::shared().runQuestion(QStringLiteral("Confirm delete"), removeQuestion(items),
                                                               QStringLiteral("No"), QStringLiteral("Yes"));
        if (answer == CBAlertDefaultReturn)
            return;
    }
    // The paths and the count are taken before anything is deleted, since the choice of the next
    // row at the end is worked out from the old positions.
    const QList<CBIndexPath> paths = tree->selectionIndexPaths();
    const CBIndexPath last = paths.isEmpty() ? CBIndexPath() : paths.last();
    const int count = int(items.size());

    tellMainWindow(QStringLiteral("selectItem:"), {QVariant()});
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    for (CBObject* item : items) {
        auto* stored = dynamic_cast<CBManagedObject*>(item);
        // An item of another context is passed over as well, because the deletion below goes to
        // this document's own context.
        if (!stored || stored->managedObjectContext() != m_managedObjectContext.get()) {
            // A folder row of the two-panel list is no stored item.
            CBDebugLog(QStringLiteral("Not removed (no stored item): %1").arg(item->className()));
            continue;
        }
        // An item that was never given a sync identity has nothing for the cloud to delete.
        const QString hash = stored->valueForKey(QStringLiteral("ConnectHash")).toString();
        // The hash is read before deleteObject, while the item still has its values, and kept in
        // m_deletedCollectibles because the item itself will be gone.
        if (!hash.isEmpty())
            m_deletedCollectibles.append(hash);
        m_managedObjectContext->deleteObject(stored);
        center.postNotification(QStringLiteral("CBDeterminedSyncStatus"), nullptr, {{QStringLiteral("object"), 0}});
    }
    // One save after the loop covers all the deletions.
    m_managedObjectContext->save();

    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("selectItem:"), {QVariant()});
    tellMainWindow(QStringLiteral("setShouldRenewSelection:"), {true});

    // The tree still holds the rows from before the removal (the window replaces them after this
    // command): the row after the removed block, else the one before it, never a negative row.
    if (last.isEmpty())
        return;
    // Splits the path into its parent and the row within it, so the neighbour is looked for under
    // the same parent. The split needs at least one index, which the test above ensures.
    const CBIndexPath parent = last.first(last.size() - 1);
    const int lastRow = last.last();
    // Cleared first, so that a selection still empty after the next call shows that the following
    // row could not be selected.
    tree->setSelectionIndexPaths({});
    tree->setSelectionIndexPath(parent + CBIndexPath{lastRow + 1});
    // If rows 3, 4 and 5 went, lastRow is 5 and count is 3: row 6 is tried first, then row 5 - 3 =
    // 2. If rows 0 to 2 went and row 3 does not exist, 2 - 3 is negative and nothing is selected.
    if (tree->selectionIndexPaths().isEmpty() && lastRow - count >= 0)
        tree->setSelectionIndexPath(parent + CBIndexPath{lastRow - count});
    const QList<CBObject*> next = tree->selectedObjects();
    if (!next.isEmpty())
        m_lastCollectiblesToSelect.append(CBVariant(next.last()));
}

// ---- Updating ----

bool CBDocument::canUpdateItems()
{
    return CBWindowController::canMakeWindowWithSubClass(kUpdateWindowClass);
}

bool CBDocument::canLinkItems()
{
    return CBWindowController::canMakeWindowWithSubClass(kLinkWindowClass);
}

// Without a tree it passes an empty list, which raises no link question and ends in updateItems
// without a window.
void CBDocument::updateSelectedRootItems(CBObject* sender)
{
    CBTreeController* tree = currentItemsTreeController();
    updateCollectibles(sender, tree ? tree->selectedObjects() : QList<CBObject*>());
}

// The list decides only whether the link question is asked. What gets updated is read again from
// the tree's selection in updateItems and generateSearchesToUpdate, so another list passed here
// does not change that.
void CBDocument::updateCollectibles(CBObject* sender, const QList<CBObject*>& collectibles)
{
    // Tested before the question, so nobody is asked to link items for an update that cannot run.
    if (!canUpdateItems()) {
        CBDebugLog(QStringLiteral("The update window cannot be made: updateCollectibles skipped"));
        return;
    }
    // True for an empty list, so no question is asked when nothing was passed.
    if (!std::all_of(collectibles.cbegin(), collectibles.cend(), isLinked)) {
        const QString name = collectiblesName();
        const int answer = CBModalRunner::shared().runQuestion(
            QStringLiteral("Unlinked %1 Found").arg(name),
            QStringLiteral("You have selected %1 that are not linked to Atlas. Would you like to link those now?").arg(name.toLower()),
            QStringLiteral("Yes"), QStringLiteral("No"));
        // The link window runs to its end before the update begins, so items linked in it are seen
        // as linked below. After a "No" the update still goes on, and generateSearchesToUpdate
        // leaves out what is unlinked.
        if (answer == CBAlertDefaultReturn)
            showLinkWindow(sender, true, true);
    }
    continueUpdatingItems(sender, true);
}

// Neither argument is used; the flag on the document alone drives the loop.
void CBDocument::continueUpdatingItems(CBObject*, bool)
{
    setShouldProceedWithUpdate(true);
    // The run clears nothing itself: one run, unless something sets the flag again meanwhile.
    while (shouldProceedWithUpdate()) {
        // Lowered before the run, not after it: updateItems shows a modal window, and a request
        // raised while that is up would be lost if the flag were cleared afterwards.
        setShouldProceedWithUpdate(false);
        updateItems();
    }
}

void CBDocument::updateItems()
{
    // An empty selection ends here, before the previous window and its searches are touched.
    CBTreeController* tree = currentItemsTreeController();
    if (!tree || tree->selectedObjects().isEmpty())
        return;
    tellMainWindow(QStringLiteral("invalidateDetailsViewTimer"));
    // The old window goes before the searches, because queueSearches handed it plain pointers to
    // objects that m_updateSearches keeps alive.
    m_updateController.reset();
    m_updateSearches.clear();
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kUpdateWindowClass);
    if (!window) {
        CBDebugLog(QStringLiteral("No window class %1: updateItems skipped").arg(kUpdateWindowClass));
        return;
    }
    window->setDelegate(window.get());
    // The plain pointer stays valid after the move below, which hands over ownership and leaves
    // the window where it is.
    CBWindowController* controller = window.get();
    // Has to be stored before generateSearchesToUpdate, which returns at once while
    // m_updateController is null.
    m_updateController = std::move(window);
    generateSearchesToUpdate();
    // Comes after the searches are queued, so the window has its queue when it is told to start.
    controller->performSelector(QStringLiteral("startSearching"));
    controller->setRootDocument(this);
    controller->setRanAsModal(true);
    controller->loadWindow();
    controller->centerOnMainWindow();
    const int code = controller->showModal();
    // showModal returns once the window is finished, and only then are the window and its searches
    // let go.
    updateWindowClosed(controller, code);
}

// Fills the window's queue and m_updateSearches together, in the order of the selection. It needs
// m_updateController to be set already.
void CBDocument::generateSearchesToUpdate()
{
    CBTreeController* tree = currentItemsTreeController();
    if (!m_updateController || !tree)
        return;
    // Unlinked items have nothing to be updated from: their road is the link offer.
    for (CBObject* item : tree->selectedObjects())
        if (isLinked(item))
            queueSearches(m_updateController.get(), generateSearches(item), m_updateSearches);
}

// Yields no searches whatever the item, so with this version nothing is queued and the windows
// open with an empty queue. A null item is allowed and logged as "nil".
QList<std::shared_ptr<CBObject>> CBDocument::generateSearches(CBObject* item)
{
    CBDebugLog(QStringLiteral("No online search for a %1").arg(item ? item->className() : QStringLiteral("nil")));
    return {};
}

// Shared by updating and linking; each passes its own window and its own list of kept searches.
void CBDocument::queueSearches(CBObject* window, const QList<std::shared_ptr<CBObject>>& searches,
                               QList<std::shared_ptr<CBObject>>& kept)
{
    for (const std::shared_ptr<CBObject>& search : searches) {
        if (!search)
            continue;
        // The window receives a plain pointer, so the shared pointer is put in the kept list
        // first. That list must not be cleared while the window may still use its queue.
        kept.append(search);
        window->performSelector(QStringLiteral("addToSearchQueue:"), {CBVariant(search.get())});
    }
}

void CBDocument::updateWindowClosed(CBObject*, int)
{
    tellMainWindow(QStringLiteral("refreshTemplate:"), {QVariant()});
    // Window first, then the searches it points to.
    m_updateController.reset();
    m_updateSearches.clear();
}

// ---- Linking ----

void CBDocument::linkAllRootItems(CBObject* sender)
{
    showLinkWindow(sender, false, false);
}

void CBDocument::linkSelectedRootItems(CBObject* sender)
{
    showLinkWindow(sender, false, true);
}

void CBDocument::linkAndUpdateSelectedRootItems()
{
    // Returns only when the link window is done, so the update that follows sees the links made in
    // it.
    showLinkWindow(nullptr, true, false);
    continueUpdatingItems(nullptr, false);
}

// False when there is no delegate, in which case linking applies no extra filter.
bool CBDocument::isLinkingFromConnect()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate && delegate->valueForKey(QStringLiteral("isLinkingFromConnect")).toBool();
}

// Runs the whole linking from choosing the candidates to letting the window go. The caller's
// sender is not used.
void CBDocument::showLinkWindow(CBObject*, bool shouldLinkAndUpdate, bool selectedOnly)
{
    QList<CBObject*> candidates;
    if (selectedOnly) {
        if (CBTreeController* tree = currentItemsTreeController())
            candidates = tree->selectedObjects();
    } else {
        for (CBCollectible* collectible : allRootObjects())
            candidates.append(collectible);
    }
    // No window opens without candidates. Candidates that are all linked already do not stop it:
    // the window then opens with nothing queued.
    if (candidates.isEmpty())
        return;
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kLinkWindowClass);
    if (!window) {
        CBDebugLog(QStringLiteral("No window class %1: showLinkWindow skipped").arg(kLinkWindowClass));
        return;
    }
    CBWindowController* controller = window.get();
    // Replacing the controller destroys an earlier link window before the searches it pointed to
    // are cleared on the next line. It also has to be set before the searches are generated, as
    // they are queued on it.
    m_linkController = std::move(window);
    m_linkSearches.clear();
    controller->setRootDocument(this);
    controller->loadWindow();
    controller->centerOnMainWindow();
    generateSearchesToLinkForCollectibles(candidates);
    controller->performSelector(QStringLiteral("setShouldLinkAndUpdate:"), {shouldLinkAndUpdate});
    // Sent after the queue is filled, and before the window is shown.
    controller->performSelector(QStringLiteral("autoSelectSearch"));
    controller->showModal();
    // As after an update, the window goes before its searches.
    m_linkController.reset();
    m_linkSearches.clear();
}

// Keeps the order of the input. Objects that are no CBCollectible stay in the list, since isLinked
// is false for them.
QList<CBObject*> CBDocument::getObjectsToLink(const QList<CBObject*>& collectibles)
{
    QList<CBObject*> unlinked;
    for (CBObject* object : collectibles)
        if (!isLinked(object))
            unlinked.append(object);
    return unlinked;
}

void CBDocument::generateSearchesToLinkForCollectibles(const QList<CBObject*>& collectibles)
{
    if (!m_linkController)
        return;
    // Asked once before the loop, so a single answer holds for all the objects.
    const bool fromConnect = isLinkingFromConnect();
    for (CBObject* object : getObjectsToLink(collectibles)) {
        if (isLinked(object))
            continue;
        // The cloud sync's offer leaves out what the person said never to link.
        if (fromConnect)
            if (auto* collectible = dynamic_cast<CBCollectible*>(object); collectible && collectible->TAVID() == u"-999")
                continue;
        queueSearches(m_linkController.get(), generateSearches(object), m_linkSearches);
    }
}

// Unlinks each CBCollectible in the selection and passes over other rows, then saves once for all
// of them. A failed save is logged, and the items stay unlinked in memory.
void CBDocument::unlinkSelectedRootItems(CBObject*)
{
    CBTreeController* tree = currentItemsTreeController();
    const QList<CBObject*> items = tree ? tree->selectedObjects() : QList<CBObject*>();
    if (items.isEmpty())
        return;
    for (CBObject* item : items)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item))
            collectible->unlink();
    QString error;
    if (!m_managedObjectContext->save(&error))
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
}
