/*
 * Drives an edit screen for the collectibles selected in a document's array controller, from the
 * first selection to OK, Cancel or close. Setting the document starts observing that selection,
 * and a selection change opens an item edit inside an undo group unless one is already open.
 * Committing writes the screen to the items and saves the document; ending the edit then closes
 * the group, while Cancel undoes it. Stepping to a neighbour commits, ends and moves the
 * selection, which begins the next edit. The prepared flag, the group level and the going-to-end
 * flag tie these steps together.
 */
#include "edit/CBEditItemWithOutletsBase.h"

#include "edit/CBProxyItem.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <algorithm>

namespace {

// These windows are made by class name at run time, so validateCommand can ask whether the class
// can be made, and the openers below return quietly when they get no window.
const QString kUpdateWindowClass = QStringLiteral("CBUpdateAutomatically");
const QString kPreferencesWindowClass = QStringLiteral("CBPreferences2Controller");
// Written without the trailing colon, because validateCommand strips it from the action before
// looking here.
const QStringList kPreferencePages{QStringLiteral("showOnlineSearch"), QStringLiteral("showAutoCapitalization"),
                                   QStringLiteral("showRecognizedArticles"), QStringLiteral("showFolders")};
// The announcement order of the navigation keys; they are announced as changed in reverse.
const QStringList kNavigationKeys{QStringLiteral("canDoNextItem"), QStringLiteral("canDoPrevItem"),
                                  QStringLiteral("canUpdateItem")};

// Feeds the window titles; without an application delegate they read "Album".
QString collectibleName()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Album");
}

} // namespace

// Makes the methods reachable by string, so a key or operation name here must match what bindings
// and performSelector callers use. The static_casts rely on each operation being run on an object
// of this class.
CB_REGISTER_CLASS(CBEditItemWithOutletsBase, CBWindowController)
{
    using T = CBEditItemWithOutletsBase;
    T::registerCoverKeys(cls);
    T::registerLinkPanelKeys(cls);
    T::registerPersonTableKeys(cls);
    T::registerLookupKeys(cls);
    cls.addKey(QStringLiteral("canDoNextItem"), &T::canDoNextItem);
    cls.addKey(QStringLiteral("canDoPrevItem"), &T::canDoPrevItem);
    cls.addKey(QStringLiteral("canShowNextItem"), &T::canShowNextItem);
    cls.addKey(QStringLiteral("canShowPrevItem"), &T::canShowPrevItem);
    cls.addKey(QStringLiteral("canUpdateItem"), &T::canUpdateItem);
    cls.addKey(QStringLiteral("editScreenTitle"), &T::editScreenTitle);
    cls.addKey(QStringLiteral("isEditingMultiple"), &T::isEditingMultiple);
    cls.addKey(QStringLiteral("isEditingSingleItem"), &T::isEditingSingleItem);
    cls.addKey(QStringLiteral("isAddedManually"), &T::isAddedManually, &T::setIsAddedManually);
    cls.addOperation(QStringLiteral("setIsAddedManually:"), &T::setIsAddedManually);
    // The sender argument is dropped, and the invalid QVariant stands for "no result".
    cls.addOperation(QStringLiteral("commitWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->commitWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("cancelWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->cancelWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("editNextItem:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->editNextItem();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("editPreviousItem:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->editPreviousItem();
        return QVariant();
    });
    // value(0) yields an invalid QVariant when no argument was passed, where indexing the empty
    // list would be out of range.
    cls.addOperation(QStringLiteral("ratingChanged:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->ratingChanged(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("readItSeenItChanged:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->readItSeenItChanged(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("readSeenDateChanged:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->readSeenDateChanged(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("reportErrorToAtlas:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->reportErrorToAtlas();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("reportMissingMovie:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->reportMissingMovie();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateButtons"), &T::updateButtons);
}

CBEditItemWithOutletsBase::CBEditItemWithOutletsBase() = default;

CBEditItemWithOutletsBase::~CBEditItemWithOutletsBase()
{
    // The observer lambda captures this, so it must be removed before the object is gone.
    stopObserving();
}

// Both members are cleared, so a repeated call does nothing. That matters because a commit, a
// cancel or a close calls it and the destructor calls it again.
void CBEditItemWithOutletsBase::stopObserving()
{
    if (m_observedController && m_selectionObservation)
        m_observedController->removeObserver(m_selectionObservation);
    m_observedController = nullptr;
    m_selectionObservation = 0;
}

// Looks the controller up afresh on each call; the result is null without a document or when its
// controller is of another type, so callers must check.
CBArrayController* CBEditItemWithOutletsBase::editController() const
{
    return rootDocument() ? dynamic_cast<CBArrayController*>(rootDocument()->editObjectsArrayController()) : nullptr;
}

void CBEditItemWithOutletsBase::setRootDocument(CBDocument* document)
{
    // The old observation has to be removed while m_observedController still names the old
    // document's controller.
    stopObserving();
    CBWindowController::setRootDocument(document);
    // Runs once per screen, not once per document. The flag is set before the call, so setting
    // another document later does not build the column metadata again.
    if (!m_personMetadataMade) {
        m_personMetadataMade = true;
        initPersonsTableTableColumnMetadata();
    }
    // Must follow the base call, since editController() reads the document just set.
    m_observedController = editController();
    if (m_observedController)
        m_selectionObservation = m_observedController->addObserver(
            QStringLiteral("selection"), [this](CBObject*, const QString&) { selectionDidChange(); });
    // Getting the document is the first change of the selection it edits.
    selectionDidChange();
}

// Runs after the selection has moved, so both halves of the notice go out together. The begin call
// refuses while an item edit is open, so a selection change in mid-edit does not open a second
// group.
void CBEditItemWithOutletsBase::selectionDidChange()
{
    announceNavigation(true);
    announceNavigation(false);
    prepareItemForBeginEdit();
}

// Announcing the end in reverse nests the notices like brackets: will next, prev, update, then did
// update, prev, next.
void CBEditItemWithOutletsBase::announceNavigation(bool before)
{
    if (before) {
        for (const QString& key : kNavigationKeys)
            willChangeValueForKey(key);
    } else {
        for (auto key = kNavigationKeys.crbegin(); key != kNavigationKeys.crend(); ++key)
            didChangeValueForKey(*key);
    }
}

// ---- The edited items ----

QList<CBCollectible*> CBEditItemWithOutletsBase::selectedCollectibles() const
{
    // Objects of other types are skipped, so the single and multiple tests below count
    // collectibles only; with no controller the list is empty and both are false.
    QList<CBCollectible*> items;
    if (CBArrayController* controller = editController())
        for (CBObject* object : controller->selectedObjects())
            if (auto* collectible = dynamic_cast<CBCollectible*>(object))
                items.append(collectible);
    return items;
}

bool CBEditItemWithOutletsBase::isEditingMultiple() const
{
    return selectedCollectibles().size() > 1;
}

bool CBEditItemWithOutletsBase::isEditingSingleItem() const
{
    return selectedCollectibles().size() == 1;
}

// Last in the controller's selection order. It stands for the whole selection where one item is
// needed, as for covers, reports and the changed test.
CBCollectible* CBEditItemWithOutletsBase::lastEditedItem() const
{
    const QList<CBCollectible*> items = selectedCollectibles();
    return items.isEmpty() ? nullptr : items.last();
}

// ---- The item edit ----

bool CBEditItemWithOutletsBase::prepareItemForBeginEdit()
{
    // Refuses when an edit is already open, which keeps begin and end paired, and once the screen
    // is ending, so that a late selection change cannot open a group nobody closes.
    if (!CBWindowController::prepareItemForBeginEdit() || m_itemPrepared || m_isGoingToEnd)
        return false;
    CBDocument* document = rootDocument();
    CBUndoManager* undo = document ? document->undoManager() : nullptr;
    const QList<CBCollectible*> items = selectedCollectibles();
    if (!undo || items.isEmpty()) {
        CBDebugLog(QStringLiteral("Nothing to edit: no document or no selected item"));
        return false;
    }
    // Cancel reverts no deeper than where this item's edit began; a reload of the same items
    // (end, then begin again) keeps the mark, so Cancel still reverts the whole edit.
    if (items != m_markedItems) {
        document->setEditUndoMark(undo->undoCount());
        m_markedItems = items;
    }
    // Opened before the items prepare themselves, so that undoable changes they make then fall
    // inside the group. The level is read afterwards and therefore counts this group: opening from
    // level 0 records 1.
    undo->beginUndoGrouping();
    m_groupLevel = undo->groupingLevel();
    for (CBCollectible* item : items)
        item->prepareItemForBeginEdit();
    // A null string, unlike an empty one, marks an item to be added: null gives "Add Album", while
    // an item named "Blue" gives "Editing Album: Blue". The first item alone decides which form is
    // used.
    const QString title = items.constFirst()->undoString();
    m_editScreenTitle = title.isNull() ? QStringLiteral("Add %1").arg(collectibleName()) : undoString();
    if (isWindowLoaded())
        window()->setWindowTitle(m_editScreenTitle);
    m_itemPrepared = true;
    tellUdfTab(QStringLiteral("prepareItemForBeginEdit"));
    return true;
}

bool CBEditItemWithOutletsBase::loadViewFromItem()
{
    // Covers and user-defined fields are what this level loads; loadItemFromView writes back the
    // same two groups.
    loadCoversFromItem();
    tellUdfTab(QStringLiteral("loadUserDefinedFieldsFromItem"));
    return true;
}

bool CBEditItemWithOutletsBase::loadItemFromView()
{
    saveCoversToItem();
    tellUdfTab(QStringLiteral("saveUserDefinedFieldsToItem"));
    return true;
}

void CBEditItemWithOutletsBase::loadCoversFromItem()
{
    closeImageDroppedAction();
    // Several items have no one cover to show, so both fields are emptied. With nothing selected
    // neither branch runs and the covers stay as they were.
    if (isEditingMultiple()) {
        setFrontCover(QString(QLatin1String("")));
        setBackCover(QString(QLatin1String("")));
    } else if (CBCollectible* item = lastEditedItem()) {
        setFrontCover(item->FrontCover());
        setBackCover(item->BackCover());
    }
}

void CBEditItemWithOutletsBase::saveCoversToItem()
{
    const QList<CBCollectible*> items = selectedCollectibles();
    setCoverForItems(items, QStringLiteral("FrontCover"), 1);
    setCoverForItems(items, QStringLiteral("BackCover"), 2);
}

// Writes and saves but leaves the undo group open; callers that finish the item must follow with
// prepareItemForEndEdit.
void CBEditItemWithOutletsBase::commitEdits()
{
    loadItemFromView();
    CBWindowController::commitEdits();
    // Ending the focused cell's edit schedules its write-back; it must land before the save.
    flushCellWriteBacks();
    // The three passes are kept apart so that every item has settled its transient changes before
    // any date is set, and all dates are set before any search field is rebuilt. The save comes
    // last so that it includes all of these.
    const QList<CBCollectible*> items = selectedCollectibles();
    for (CBCollectible* item : items)
        item->processTransientChanges();
    for (CBCollectible* item : items)
        item->updateLastEditDate();
    for (CBCollectible* item : items)
        item->updateSearchField();
    if (rootDocument())
        rootDocument()->saveDocument();
}

// Works on the current selection, so it must run before the selection moves, or the wrong items
// would be told their edit has ended. Without an open edit it returns false and leaves the undo
// groups alone.
bool CBEditItemWithOutletsBase::prepareItemForEndEdit()
{
    if (!CBWindowController::prepareItemForEndEdit() || !m_itemPrepared)
        return false;
    m_itemPrepared = false;
    for (CBCollectible* item : selectedCollectibles())
        item->prepareItemForEndEdit();
    tellUdfTab(QStringLiteral("prepareItemForEndEdit"));
    prepareItemForEndEditDone();
    return true;
}

void CBEditItemWithOutletsBase::prepareItemForEndEditDone()
{
    // With a recorded level of 1, a current level of 1 means the group is still open and is closed
    // here; a level of 0 means it is already gone, and closing again would be unbalanced.
    // Resetting the record to 0 makes a second call harmless.
    CBUndoManager* undo = rootDocument() ? rootDocument()->undoManager() : nullptr;
    // Cancel's undo has closed the group already.
    if (undo && m_groupLevel > 0 && undo->groupingLevel() >= m_groupLevel)
        undo->endUndoGrouping();
    m_groupLevel = 0;
}

void CBEditItemWithOutletsBase::cancelUDFEdits()
{
}

void CBEditItemWithOutletsBase::ratingChanged(const QVariant& senderValue)
{
    CBDebugLog(QStringLiteral("sender value %1").arg(senderValue.toString()));
}

void CBEditItemWithOutletsBase::readItSeenItChanged(int senderState)
{
    CBDebugLog(QStringLiteral("sender state %1").arg(senderState));
}

void CBEditItemWithOutletsBase::readSeenDateChanged(const QVariant& date)
{
    // A valid date is logged in ISO form, such as 2024-03-05T14:30:00; anything else is logged as
    // its plain text.
    const QString text = date.canConvert<QDateTime>() && date.toDateTime().isValid()
                             ? date.toDateTime().toString(Qt::ISODate)
                             : date.toString();
    CBDebugLog(QStringLiteral("read seen date %1").arg(text));
}

// Decides whether Cancel asks for confirmation; no selected item counts as unchanged.
bool CBEditItemWithOutletsBase::isSomethingUpdated() const
{
    const CBCollectible* item = lastEditedItem();
    return item && item->isUpdated();
}

// The tab is optional: when it is absent or does not answer the selector, the call is logged and
// the item edit goes on.
void CBEditItemWithOutletsBase::tellUdfTab(const QString& selector, const QVariantList& arguments)
{
    if (m_udfTab && m_udfTab->respondsToSelector(selector))
        m_udfTab->performSelector(selector, arguments);
    else
        CBDebugLog(QStringLiteral("No user-fields tab that answers %1: skipped").arg(selector));
}

// ---- Titles ----

QString CBEditItemWithOutletsBase::undoString() const
{
    // Three selected items give "Editing multiple items". The two-argument arg() fills both places
    // in one pass, so a "%1" inside an item's own name is not replaced.
    const QList<CBCollectible*> items = selectedCollectibles();
    if (items.size() > 1)
        return QStringLiteral("Editing multiple items");
    return QStringLiteral("Editing %1: %2").arg(collectibleName(), items.isEmpty() ? QString() : items.first()->undoString());
}

// ---- Ending, navigation ----

void CBEditItemWithOutletsBase::commitWindow()
{
    // Set before the base commit, so a selection change during the save cannot begin a new edit,
    // and a close request arriving then is accepted without committing a second time.
    m_isGoingToEnd = true;
    CBWindowController::commitWindow();
    // No item edit begins any more; the document's controller may go before this screen does.
    stopObserving();
}

void CBEditItemWithOutletsBase::cancelWindow()
{
    // The question appears only when the preference equals 1 and the last selected item has
    // changes; otherwise Cancel goes straight on.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesConfirmOnCancel) == 1 && isSomethingUpdated()) {
        const int answer = CBModalRunner::shared().runQuestion(
            QStringLiteral("Cancel edit and discard your changes?"),
            QStringLiteral("Are you sure you want to discard the changes you made?"), QStringLiteral("No"),
            QStringLiteral("Yes"), {}, isWindowLoaded() ? window() : nullptr);
        // The default answer is "No": the screen stays open and nothing has been touched yet.
        if (answer == CBAlertDefaultReturn)
            return;
    }
    CBDocument* document = rootDocument();
    // Only an open item group is undone here: between items there is none, and the group on top
    // is then the previous item's, committed and saved.
    if (!m_isAddedManually && m_itemPrepared && document && document->managedObjectContext())
        document->managedObjectContext()->undo();
    // An item added by hand skips the undo above and has its index number decreased instead. The
    // flag is then cleared so this cannot happen twice.
    if (m_isAddedManually) {
        if (CBCollectible* item = lastEditedItem())
            item->decreaseIndexNumber();
        m_isAddedManually = false;
    } else {
        cancelUDFEdits();
    }
    // Set only after the question, because a "No" must leave the screen in its normal editing
    // state; with the flag set, no further item edit could begin and closing would skip the save.
    m_isGoingToEnd = true;
    CBWindowController::cancelWindow();
    stopObserving();
}

bool CBEditItemWithOutletsBase::windowShouldClose()
{
    // commitWindow or cancelWindow is already ending the edit, so committing here would repeat the
    // work or save what was cancelled.
    if (m_isGoingToEnd)
        return true;
    // The title bar's close keeps the changes, as OK does: what the screen shows is written and
    // saved, the item edit ends, and the sheet ends as closed.
    m_isGoingToEnd = true;
    // The commit comes first, while the undo group is still open, so its changes belong to this
    // item's group; ending the edit then closes it.
    commitEdits();
    prepareItemForEndEdit();
    stopObserving();
    return true;
}

// Stepping is offered for a single selection only, since several items have no one neighbour to
// move to.
bool CBEditItemWithOutletsBase::canDoNextItem() const
{
    CBArrayController* controller = editController();
    return isEditingSingleItem() && controller && controller->canSelectNext();
}

bool CBEditItemWithOutletsBase::canDoPrevItem() const
{
    CBArrayController* controller = editController();
    return isEditingSingleItem() && controller && controller->canSelectPrevious();
}

bool CBEditItemWithOutletsBase::canUpdateItem() const
{
    if (!isEditingSingleItem())
        return false;
    // A single item is left at this point, so the test asks whether that item has a non-null
    // TAVID.
    const QList<CBCollectible*> items = selectedCollectibles();
    return std::any_of(items.cbegin(), items.cend(), [](CBCollectible* item) { return !item->TAVID().isNull(); });
}

void CBEditItemWithOutletsBase::editNextItem()
{
    editAdjacentItem(true);
}

void CBEditItemWithOutletsBase::editPreviousItem()
{
    editAdjacentItem(false);
}

void CBEditItemWithOutletsBase::editAdjacentItem(bool next)
{
    // Checked again here because the operations can be performed by name without validateCommand.
    // Passing it also means editController() was not null, which the selection calls below depend
    // on.
    if (!(next ? canDoNextItem() : canDoPrevItem()))
        return;
    // Both calls read the current selection, so they must come before it moves. Ending the edit
    // also clears the prepared flag; with it still set, the new item's edit would be refused.
    commitEdits();
    prepareItemForEndEdit();
    // The selection's change notice begins the edit of the new item.
    CBArrayController* controller = editController();
    if (next)
        controller->selectNext();
    else
        controller->selectPrevious();
    // The main window's list follows.
    CBObject* layout = rootDocument() ? rootDocument()->layoutController() : nullptr;
    // The tree is found by key and cast, so a layout without such a tree simply leaves the main
    // list where it is.
    auto* tree = layout ? CBCast<CBTreeController>(layout->valueForKey(QStringLiteral("currentItemsTreeController"))) : nullptr;
    if (tree) {
        CBIndexPath path = tree->selectionIndexPath();
        if (!path.isEmpty()) {
            // Only the last index moves, so the step stays under the same parent: from {0, 4},
            // next selects {0, 5} and previous {0, 3}.
            path.last() += next ? 1 : -1;
            tree->setSelectionIndexPath(path);
        }
    }
}

// ---- Small commands ----

bool CBEditItemWithOutletsBase::validateCommand(const QString& action) const
{
    // Needs both an item that can be updated and a window class to do it with.
    if (action == QLatin1String("updateItem:"))
        return canUpdateItem() && CBWindowController::canMakeWindowWithSubClass(kUpdateWindowClass);
    if (action == QLatin1String("editNextItem:"))
        return canDoNextItem();
    if (action == QLatin1String("editPreviousItem:"))
        return canDoPrevItem();
    // Lets "showFolders:" and "showFolders" both match the page list.
    QString page = action;
    if (page.endsWith(QLatin1Char(':')))
        page.chop(1);
    if (kPreferencePages.contains(page))
        return CBWindowController::canMakeWindowWithSubClass(kPreferencesWindowClass);
    // Actions not named above are enabled by default, so a new command that needs a condition must
    // get its own test here.
    return true;
}

void CBEditItemWithOutletsBase::updateItem()
{
    std::unique_ptr<CBWindowController> update = modalWindowWithSubClass(kUpdateWindowClass);
    if (!update)
        return;
    // Items that are not linked are left out. The searches are queued before startSearching is
    // sent.
    for (CBCollectible* item : selectedCollectibles())
        if (item->isLinked())
            update->performSelector(QStringLiteral("addSearchForCollectible:"), {CBVariant(item)});
    update->performSelector(QStringLiteral("startSearching"));
    update->setRootDocument(rootDocument());
    update->loadWindow();
    update->centerOnMainWindow();
    update->showModal();
}

void CBEditItemWithOutletsBase::clearTavID()
{
    // The numbers are cleared first because updateButtons reads each link state anew to choose
    // which report button to show.
    for (CBCollectible* item : selectedCollectibles())
        item->clearTavID();
    updateIDfields();
    updateButtons();
}

void CBEditItemWithOutletsBase::capitalizeTitle()
{
    // An empty title ends the command, which is also what happens with the titleFieldValue of this
    // class.
    const QString title = titleFieldValue();
    if (title.isEmpty())
        return;
    // No method chosen (or one unknown) capitalises to nothing: the title stays as it is.
    const QString capitalized = CBString::capitalizedTitle(title);
    if (!capitalized.isEmpty())
        setTitleFieldValue(capitalized);
}

void CBEditItemWithOutletsBase::showPreferencesPage(const QString& page)
{
    std::unique_ptr<CBWindowController> preferences = modalWindowWithSubClass(kPreferencesWindowClass);
    if (!preferences)
        return;
    preferences->setRootDocument(rootDocument());
    preferences->loadWindow();
    // The page is chosen by performing its name as a selector, after loadWindow so that the window
    // exists by then.
    preferences->performSelector(page);
    // Qt::Dialog keeps the preferences a window of their own; without it setParent would embed
    // them in this screen. setParent also hides a widget, so it comes before showModal.
    if (isWindowLoaded())
        preferences->window()->setParent(window(), Qt::Dialog);
    preferences->showModal();
}

void CBEditItemWithOutletsBase::processBarcodes(const QStringList& codes)
{
    if (codes.isEmpty())
        return;
    // The last code wins and goes to each selected item: from "111" and "222", all of them get
    // "222".
    for (CBCollectible* item : selectedCollectibles())
        item->setBarcode(codes.last());
}

void CBEditItemWithOutletsBase::reportErrorToAtlas()
{
    reportToMainWindow(false);
}

void CBEditItemWithOutletsBase::reportMissingMovie()
{
    reportToMainWindow(true);
}

// Shared by both report commands, with the flag telling them apart; without a selected item or a
// layout controller nothing is sent.
void CBEditItemWithOutletsBase::reportToMainWindow(bool missing)
{
    CBCollectible* item = lastEditedItem();
    CBObject* layout = rootDocument() ? rootDocument()->layoutController() : nullptr;
    if (item && layout)
        layout->performSelector(QStringLiteral("reportToAtlasWithMissing:andCollectible:"), {missing, CBVariant(item)});
}

void CBEditItemWithOutletsBase::updateButtons()
{
    if (!isWindowLoaded())
        return;
    CBCollectible* item = lastEditedItem();
    const bool linked = item && item->isLinked();
    // A report is about one album: in multiple edit the button stays but is off, as in the list's menu.
    const bool single = isEditingSingleItem();
    // With an item selected, the two buttons exclude each other: a linked item shows the error
    // report, an unlinked one the missing report. With no item both are hidden, and a button not
    // found in the window is skipped.
    if (auto* errors = window()->findChild<QWidget*>(QStringLiteral("reportErrorsButton"))) {
        errors->setVisible(item && linked);
        errors->setEnabled(single);
    }
    if (auto* missing = window()->findChild<QWidget*>(QStringLiteral("reportMissingButton"))) {
        missing->setVisible(item && !linked);
        missing->setEnabled(single);
    }
}

// Checked rows come first, and the stable sort keeps the former order within each group: A off, B
// on, C off, D on becomes B, D, A, C.
void CBEditItemWithOutletsBase::sortBySelection(QList<CBObject*>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const CBObject* a, const CBObject* b) {
        return a->valueForKey(QStringLiteral("isChecked")).toInt() > b->valueForKey(QStringLiteral("isChecked")).toInt();
    });
}

// Prepares the rows of a check list and returns them with the checked ones on top. A missing
// document or proxy list gives an empty result.
QList<std::shared_ptr<CBObject>> CBEditItemWithOutletsBase::beginCheckListRows(CBDocument* document,
                                                                               const QString& proxyKey, bool multiple,
                                                                               const QList<CBManagedObject*>& selected)
{
    const std::optional<CBProxyList> proxies = document ? document->proxiesForKey(proxyKey) : std::nullopt;
    // sortBySelection works on raw pointers, so the shared owners wait in a hash and are matched
    // to the sorted rows at the end.
    QList<CBObject*> order;
    QHash<CBObject*, std::shared_ptr<CBObject>> owned;
    for (const std::shared_ptr<CBObject>& object : proxies.value_or(CBProxyList())) {
        auto* row = dynamic_cast<CBProxyItem*>(object.get());
        if (!row)
            continue;
        // In multiple edit a row starts from its reset state instead of reflecting the selected
        // items. Either step comes before the row's own begin call.
        if (multiple)
            row->resetProxyItem();
        else
            row->setSelectedCollectibles(selected);
        row->prepareItemForBeginEdit();
        order.append(row);
        owned.insert(row, object);
    }
    // Sorted only once the rows are prepared, as the comparison reads isChecked at this moment.
    sortBySelection(order);
    QList<std::shared_ptr<CBObject>> sorted;
    for (CBObject* row : order)
        sorted.append(owned.value(row));
    return sorted;
}

CBObject* CBEditItemWithOutletsBase::instrumentOfMusicianRow(CBProxyItem* row)
{
    if (!row)
        return nullptr;
    // Pending edits in the row are committed first, so that the role read next reflects them.
    row->commitEdits();
    CBManagedObject* role = row->lastManagedItem();
    CBObject* person = role ? CBObjectFromVariant(role->valueForKey(QStringLiteral("MusicianPerson"))) : nullptr;
    // The person is required: without one the result is null, even if the role has an instrument
    // of its own.
    if (!person)
        return nullptr;
    CBObject* instrument = CBObjectFromVariant(role->valueForKey(QStringLiteral("Instrument")));
    // The role's instrument takes precedence: a pianist playing violin in this role gives violin,
    // and piano is returned only when the role names none.
    return instrument ? instrument : CBObjectFromVariant(person->valueForKey(QStringLiteral("Instrument")));
}

QString CBEditItemWithOutletsBase::titleFieldValue() const
{
    return QString();
}

void CBEditItemWithOutletsBase::setTitleFieldValue(const QString&)
{
}

void CBEditItemWithOutletsBase::makeSortTitle()
{
    // Raises here, as do the three methods below, so a concrete screen must supply its own version
    // before this can be called.
    CBRaiseAbstractMethod("-[CBEditItemWithOutletsBase makeSortTitle:]");
}

void CBEditItemWithOutletsBase::openEditLookup(QObject*)
{
    CBRaiseAbstractMethod("-[CBEditItemWithOutletsBase openEditLookup:]");
}

void CBEditItemWithOutletsBase::initPersonsTableTableColumnMetadata()
{
    // setRootDocument calls this the first time it runs, so a screen without its own version fails
    // as soon as it is given a document.
    CBRaiseAbstractMethod("-[CBEditItemWithOutletsBase initPersonsTableTableColumnMetadata]");
}

void CBEditItemWithOutletsBase::removeEditableItem(CBObject*)
{
    CBRaiseAbstractMethod("-[CBEditItemWithOutletsBase removeEditableItem:]");
}
