// The tool windows that work on the whole collection, and what the main window refreshes after them.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBMainThread.h"
#include "platform/CBTreeController.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBWindowController.h"
#include "store/CBSortDescriptor.h"

#include <QDialog>

namespace {

const QString kPickListManagerClass = QStringLiteral("CBLookupItemListChild");
const QString kUserFieldsClass = QStringLiteral("CBUserDefinedFieldsWindowController");
const QString kFieldSelectionClass = QStringLiteral("CBFieldSelection");
const QString kFileLinksClass = QStringLiteral("CBUpdateFileLinksController");
const QString kMoveImagesClass = QStringLiteral("CBMoveFilesController");
const QString kTotalsClass = QStringLiteral("CBDatabaseTotals");

// The window class each tool command opens.
QString toolClassFor(const QString& selector)
{
    // Built once, on the first call. Three commands share one window class and differ in the
    // arguments given to runFieldSelection. A selector that is not listed gives an empty name,
    // which canRunTool takes as a no.
    static const QHash<QString, QString> classes = {
        {QStringLiteral("editLookupLists:"), kPickListManagerClass},
        {QStringLiteral("manageUserDefinedFields:"), kUserFieldsClass},
        {QStringLiteral("showDatabaseTotals:"), kTotalsClass},
        {QStringLiteral("showTableColumnEditor:"), kFieldSelectionClass},
        {QStringLiteral("showSortFieldEditor:"), kFieldSelectionClass},
        {QStringLiteral("showReAssingIndexEditor:"), kFieldSelectionClass},
        {QStringLiteral("updateFileLinks:"), kFileLinksClass},
        {QStringLiteral("moveImages:"), kMoveImagesClass},
    };
    return classes.value(selector);
}

CBApplicationDelegate* appDelegateForTools()
{
    return CBApplication::sharedApplication()->delegate();
}

// Lets a tool window go once the close that told the document has returned.
void releaseLater(std::unique_ptr<CBObject>& held)
{
    if (!held)
        return;
    // Ownership leaves the member at once, so the document counts the window as closed and a new
    // one may be opened, while the object itself lives on until the delayed call. Deleting it here
    // would pull it away from under its own close code.
    CBObject* controller = held.release();
    CBPerformAfterDelay([controller] { delete controller; }, 0);
}

} // namespace

void CBDocument::registerToolKeys(CBClass& cls)
{
    using T = CBDocument;
    // Adapts a method that takes a sender to the operation's argument list. With no argument,
    // value(0) is an invalid variant, where first() would need a list that is not empty.
    auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    cls.addOperation(QStringLiteral("expandFolder"), &T::expandFolder);
    cls.addOperation(QStringLiteral("databaseTotalsKeyValues"), &T::databaseTotalsKeyValues);
    cls.addOperation(QStringLiteral("editLookupLists:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->editLookupLists(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("releaseLookupItemList"), &T::releaseLookupItemList);
    // Registered with a getter alone, so the key offers no way to replace the window that the
    // document owns.
    cls.addKey(QStringLiteral("newListWindow"), &T::newListWindow);
    cls.addKey(QStringLiteral("lookupItemToEdit"), &T::lookupItemToEdit, &T::setLookupItemToEdit);
    // The same setter is reachable both as a key and as an operation, so either way of calling
    // fills the member that editLookupLists hands on.
    cls.addOperation(QStringLiteral("setLookupItemToEdit:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setLookupItemToEdit(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addKey(QStringLiteral("displayNameOfItemToEdit"), &T::displayNameOfItemToEdit, &T::setDisplayNameOfItemToEdit);
    cls.addOperation(QStringLiteral("setDisplayNameOfItemToEdit:"), &T::setDisplayNameOfItemToEdit);
    cls.addOperation(QStringLiteral("setAllowLookupItemMerge:"), &T::setAllowLookupItemMerge);
    withSender("manageUserDefinedFields:", &T::manageUserDefinedFields);
    withSender("selectAllItems:", &T::selectAllItems);
    withSender("showTableColumnEditor:", &T::showTableColumnEditor);
    withSender("showSortFieldEditor:", &T::showSortFieldEditor);
    withSender("showReAssingIndexEditor:", &T::showReAssingIndexEditor);
    withSender("updateFileLinks:", &T::updateFileLinks);
    withSender("moveImages:", &T::moveImages);
    // The loan commands are the application delegate's; the document passes them on.
    for (const char* selector : {"loanItem:", "returnItem:", "manageLoans:"}) {
        // Capturing the bare pointer is enough, because string literals live as long as the
        // program.
        cls.addOperation(QLatin1String(selector), [selector](CBObject*, const QVariantList& a) {
            CBApplicationDelegate* delegate = appDelegateForTools();
            if (!delegate || !delegate->respondsToSelector(QLatin1String(selector))) {
                CBDebugLog(QStringLiteral("%1 skipped: no application delegate").arg(QLatin1String(selector)));
                return QVariant();
            }
            // The sender is passed on as it came and the delegate's result is returned. Without a
            // delegate that knows the selector the result is an empty variant.
            return delegate->performSelector(QLatin1String(selector), {a.value(0)});
        });
    }
}

// Lets a command find out that its window is lacking before it changes anything in the main
// window.
bool CBDocument::canRunTool(const QString& selector)
{
    const QString className = toolClassFor(selector);
    return !className.isEmpty() && CBWindowController::canMakeWindowWithSubClass(className);
}

// Makes a tool window, shows it and destroys it on return. An empty result means that no window
// could be made, which keeps that case apart from a window that closed with code 0.
std::optional<int> CBDocument::runTool(const QString& className, const QString& command,
                                       const std::function<void(CBWindowController*)>& prepare)
{
    std::unique_ptr<CBWindowController> tool = CBWindowController::modalWindowWithSubClass(className);
    if (!tool) {
        CBDebugLog(QStringLiteral("%1 skipped: no window class %2").arg(command, className));
        return std::nullopt;
    }
    // Runs before the document is set and the window is loaded, so what it sets up is there when
    // loadWindow is called.
    if (prepare)
        prepare(tool.get());
    tool->setRootDocument(this);
    tool->loadWindow();
    tool->centerOnMainWindow();
    return tool->showModal();
}

// The column editor passes type 0, the sort-field editor and the renumbering pass type 1. Both
// values are captured by copy and handed to the chooser before it loads its window.
std::optional<int> CBDocument::runFieldSelection(int type, const QVariant& postFix, const QString& command)
{
    return runTool(kFieldSelectionClass, command, [type, postFix](CBWindowController* chooser) {
        chooser->performSelector(QStringLiteral("initWithType:andPrefPostFix:"), {type, postFix});
    });
}

// ---- Selection ----

void CBDocument::expandFolder()
{
    CBTreeController* tree = currentItemsTreeController();
    // Needs both a remembered row and a tree; otherwise the selection is left alone.
    if (!m_selectedItem || !tree)
        return;
    // The tree was rebuilt after the edit and the row's object may have gone with it: it is only
    // compared by address with what the list shows now, never read. A row no longer shown keeps
    // the selection the main window restored.
    if (!tree->content().contains(m_selectedItem)) {
        CBDebugLog(QStringLiteral("expandFolder: the row is not shown any more"));
        return;
    }
    tree->setSelectedObjects({m_selectedItem});
}

void CBDocument::selectAllItems(CBObject*)
{
    tellMainWindow(QStringLiteral("selectAllItems"));
}

// ---- Pick lists ----

void CBDocument::editLookupLists(const QVariant& argument)
{
    // One manager at a time: while the member is set, a second call leaves the open window and the
    // values waiting for the next one untouched.
    if (m_newListWindow) {
        CBDebugLog(QStringLiteral("The pick-list manager is open already"));
        return;
    }
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(kPickListManagerClass);
    if (!made) {
        CBDebugLog(QStringLiteral("editLookupLists: skipped: no window class %1").arg(kPickListManagerClass));
        return;
    }
    CBWindowController* manager = made.get();
    // Stored before the window runs, so the test above and releaseLookupItemList can find it while
    // showModal has not yet returned.
    m_newListWindow = std::move(made);
    manager->setRootDocument(this);
    // A list name comes from an edit screen or a folder's menu; anything else is the menu or
    // toolbar command (the menu bar sends none).
    const bool isListName = argument.typeId() == QMetaType::QString;
    // The list name goes in before loadWindow, like the other settings below.
    if (isListName)
        manager->performSelector(QStringLiteral("setLoadCategory:"), {argument});
    if (m_lookupItemToEdit) {
        manager->performSelector(QStringLiteral("setLookupItemToEdit:"), {CBVariant(m_lookupItemToEdit)});
        // Handed over once and then forgotten, so the next opening does not start with an old
        // item. The display name below is treated the same way.
        m_lookupItemToEdit = nullptr;
    }
    if (!m_displayNameOfItemToEdit.isEmpty()) {
        manager->performSelector(QStringLiteral("setDisplayNameOfItemToEdit:"), {m_displayNameOfItemToEdit});
        m_displayNameOfItemToEdit.clear();
    }
    manager->performSelector(QStringLiteral("setAllowLookupItemMerge:"), {m_allowLookupItemMerge});
    // The choice holds for a single opening. If it was set to false beforehand, this window gets
    // false and the next one gets true again unless it is set anew.
    m_allowLookupItemMerge = true;
    manager->loadWindow();
    manager->centerOnMainWindow();
    // Above the edit sheet it was opened from, which stays up under it.
    if (auto* sheet = dynamic_cast<CBWindowController*>(m_editController)) {
        QDialog* window = manager->window();
        // The flags are passed along because Qt's setParent with a parent alone clears the window
        // type, and the dialog would become a child widget inside the sheet.
        window->setParent(sheet->window(), window->windowFlags());
    }
    manager->showModal();
    // Escape ends the run without closing the window: the window has ended all the same.
    if (m_newListWindow.get() == manager)
        releaseLookupItemList();
    // The main window is refreshed only for the menu or toolbar command. After a call with a list
    // name it is left as it is.
    if (!isListName) {
        tellMainWindow(QStringLiteral("reloadOutlineView"));
        tellMainWindow(QStringLiteral("refreshDetailView"));
    }
}

// Also registered as an operation, so it can be called while the window still runs. A second call
// finds the member empty and does nothing.
void CBDocument::releaseLookupItemList()
{
    releaseLater(m_newListWindow);
}

// ---- User fields and totals ----

void CBDocument::manageUserDefinedFields(CBObject*)
{
    // Tested before the main window is told anything, so a lacking class leaves it as it was.
    if (!canRunTool(QStringLiteral("manageUserDefinedFields:"))) {
        CBDebugLog(QStringLiteral("manageUserDefinedFields: skipped: no window class %1").arg(kUserFieldsClass));
        return;
    }
    // The selection is saved before the window runs, because the refreshes below rebuild the list
    // it belongs to.
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    runTool(kUserFieldsClass, QStringLiteral("manageUserDefinedFields:"));
    // The fields may have changed whatever the window answered.
    for (const char* selector :
         {"reloadOutlineView", "setupTableColumns", "applyPrefsSorting", "refreshDetailView", "updateStatisticsMenu"})
        tellMainWindow(QLatin1String(selector));
}

void CBDocument::showDatabaseTotals(CBObject*)
{
    // The member is set for as long as the window is up, which keeps a second totals window from
    // opening over it.
    if (m_dbTotalsWindow) {
        CBDebugLog(QStringLiteral("The totals window is open already"));
        return;
    }
    // A document class without totals raises here, before any window is kept.
    const QVariant rows = performSelector(QStringLiteral("databaseTotalsKeyValues"));
    std::unique_ptr<CBWindowController> totals = CBWindowController::modalWindowWithSubClass(kTotalsClass);
    if (!totals)
        return;
    CBWindowController* controller = totals.get();
    // Kept by the document during the run, so that releaseDatabaseTotalsWindow can let it go from
    // a close as well as from the end of this method.
    m_dbTotalsWindow = std::move(totals);
    controller->setRootDocument(this);
    // The rows were worked out before the window was made, and are handed over before it loads.
    controller->performSelector(QStringLiteral("setKeyValuePairArray:"), {rows});
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->showModal();
    // False when the window was already released during the run; only its address is compared, so
    // nothing is read through the pointer.
    if (m_dbTotalsWindow.get() == controller)
        releaseDatabaseTotalsWindow();
}

QVariantList CBDocument::databaseTotalsKeyValues()
{
    // Raises instead of giving an empty list, so a document class that offers totals has to bring
    // its own rows. showDatabaseTotals gets them through performSelector.
    CBRaiseAbstractMethod("-[CBDocument databaseTotalsKeyValues]");
}

void CBDocument::releaseDatabaseTotalsWindow()
{
    releaseLater(m_dbTotalsWindow);
}

// ---- Column and sort-field sets ----

void CBDocument::showTableColumnEditor(CBObject*)
{
    if (!canRunTool(QStringLiteral("showTableColumnEditor:"))) {
        CBDebugLog(QStringLiteral("showTableColumnEditor: skipped: no window class %1").arg(kFieldSelectionClass));
        return;
    }
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    // The answer is not looked at, since the refresh below is wanted in any case.
    runFieldSelection(0, performSelector(QStringLiteral("getPostFix")), QStringLiteral("showTableColumnEditor:"));
    // Even after a Cancel the list shows the current set's columns.
    for (const char* selector : {"removeAllColumnsFromListTable", "addColumnsToListTable", "setupTableColumns",
                                 "updateCustomColumnFieldsMenu", "applyPrefsSorting"})
        tellMainWindow(QLatin1String(selector));
}

// Saves the selection, runs the chooser with type 1 and refreshes the sorting whatever the answer
// was. Unlike the renumbering below, it changes no item.
void CBDocument::showSortFieldEditor(CBObject*)
{
    if (!canRunTool(QStringLiteral("showSortFieldEditor:"))) {
        CBDebugLog(QStringLiteral("showSortFieldEditor: skipped: no window class %1").arg(kFieldSelectionClass));
        return;
    }
    // Sent before the chooser opens, and only once its class is known to be there.
    tellMainWindow(QStringLiteral("imagesNeedReload"));
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    runFieldSelection(1, performSelector(QStringLiteral("getPostFix")), QStringLiteral("showSortFieldEditor:"));
    for (const char* selector : {"sortFieldDidChange", "updateCustomSortMenu", "updateCollectionView"})
        tellMainWindow(QLatin1String(selector));
}

// ---- Renumbering ----

void CBDocument::showReAssingIndexEditor(CBObject*)
{
    if (!canRunTool(QStringLiteral("showReAssingIndexEditor:"))) {
        CBDebugLog(QStringLiteral("showReAssingIndexEditor: skipped: no window class %1").arg(kFieldSelectionClass));
        return;
    }
    tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
    // Only a confirmed choice renumbers: a Cancel leaves the numbers and the list's sort as they were.
    if (runFieldSelection(1, QVariant(), QStringLiteral("showReAssingIndexEditor:")) != 1)
        return;
    // The list now sorts by the chosen set, the order the numbers follow.
    tellMainWindow(QStringLiteral("sortFieldDidChange"));
    tellMainWindow(QStringLiteral("updateCustomSortMenu"));
    // Read after the main window was told of the new sort field, so the descriptors are those of
    // the chosen set. Without a delegate or main window the order is an empty list.
    const CBMainWindowAccess* window = appDelegateForTools() ? appDelegateForTools()->mainWindowAccess() : nullptr;
    const QList<CBSortDescriptor> order = window ? window->getCurrentSortDescriptors() : QList<CBSortDescriptor>();
    // sortList works in place on a list of variants, so the objects are wrapped for the sort and
    // unwrapped after it in the same order.
    QVariantList sorted;
    for (CBCollectible* item : allRootObjects())
        sorted.append(CBVariant(item));
    CBSortDescriptor::sortList(sorted, order);
    QList<CBCollectible*> items;
    items.reserve(sorted.size());
    for (const QVariant& item : std::as_const(sorted))
        items.append(CBCast<CBCollectible>(item));
    reassignIndexes(items);
}

// Numbers the items from 1 in the order given, so the caller has to sort them first. All root
// objects are passed, not just the selected ones.
void CBDocument::reassignIndexes(QList<CBCollectible*> items)
{
    // Numbered here rather than by the items' own counter, which gives every item the same
    // number while automatic numbering is off.
    int index = 0;
    for (CBCollectible* item : std::as_const(items)) {
        if (!item)
            continue;
        // Counted up only for a real item, so a null entry leaves no gap: first item, null, second
        // item get the numbers 1 and 2.
        item->setIndex(++index);
        item->updateLastEditDate();
    }
    // Stores the next free number. Three items get 1, 2 and 3 and the preference becomes 4; with
    // no items it becomes 1.
    setPreference(index + 1, kPreferencesIndexNumber);
    QString error;
    // Saved once after all items are numbered. A failure is logged and the list is still
    // refreshed, since the items in memory carry their new numbers.
    if (!trySave(&error))
        CBDebugLog(QStringLiteral("Save error: %1").arg(error));
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("refreshList"));
}

// ---- File links and images ----

void CBDocument::updateFileLinks(CBObject*)
{
    // Needs no test beforehand: nothing is saved or refreshed around the window, and runTool logs
    // a lacking class itself.
    runTool(kFileLinksClass, QStringLiteral("updateFileLinks:"));
}

void CBDocument::moveImages(CBObject*)
{
    // Like updateFileLinks, it ignores the window's answer and tells the main window nothing
    // afterwards.
    runTool(kMoveImagesClass, QStringLiteral("moveImages:"));
}
