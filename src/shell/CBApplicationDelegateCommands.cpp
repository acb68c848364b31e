// The main menu's commands: most go to the open collection or its main window; duplicating,
// the cover search, lending, taking back, the text size and the template menu are done here.
// The menu bar sends them by selector text and asks validateMenuItem before a menu opens.

#include "shell/CBApplicationDelegate.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBLoan.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "shell/CBScannerServices.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>

#include <algorithm>

namespace {

// The windows are created by class name through CBWindowController, so these commands need no
// header of the windows themselves. A name that yields no window makes the command log a line and
// return, and validation asks about the search and loan names with canMakeWindowWithSubClass to
// disable their menu items.
const QString kSearchImagesClass = QStringLiteral("CBSearchImagesController");
const QString kLoanWindowClass = QStringLiteral("CBLoanItemController");
const QString kImagePopupClass = QStringLiteral("CBImagePopupController");

// The text size commands move in steps of 3 points between these bounds. From the default of 13
// the sizes upwards are 16, 19, 22, 25, 28 and 31, and downwards 10, 7 and 4, so both bounds are
// reached exactly before the clamp takes hold.
constexpr double kLargestTextSize = 31.0;
constexpr double kSmallestTextSize = 4.0;
constexpr double kDefaultTextSize = 13.0;
constexpr int kSecondsPerDay = 86400;

// Holds the replacement clock in a function-local static, so it is built on first use and shared
// by now() and setClockForTesting. While the function is empty, now() falls back to the system
// time.
std::function<QDateTime()>& commandClock()
{
    static std::function<QDateTime()> now;
    return now;
}

QDateTime now()
{
    return commandClock() ? commandClock()() : QDateTime::currentDateTime();
}

// What a forwarded command hands its target.
enum class Argument {
    Sender,   // the command's sender as it came
    Delegate, // the application delegate
    Tag,      // the sender's tag
    Yes,      // the boolean YES
    None,     // an operation without argument
};

// Names where a forwarded command goes. The object behind it is looked up afresh by targetOf at
// each call and each validation, so nothing here goes stale when another collection becomes the
// main one.
enum class Target { Document, MainWindow };

// One row of the forwarding table. The strings are literals, which lets the table be constexpr and
// lets lambdas refer to its rows for the whole run of the program.
struct Forward
{
    // The selector text as the menu sends it, colon included. It is registered as an operation of
    // the delegate and matched exactly by forwardFor.
    const char* command;
    Target target;
    // The selector run on the target. It ends in a colon when an argument is passed and has none
    // with Argument::None; the two columns must be kept in step when a row is added.
    const char* operation;
    Argument argument;
};

// The commands that only pass on to the open collection or its main window. Validation asks the
// same table whether the target answers, so a command its target does not answer is disabled.
constexpr Forward kForwards[] = {
    {"addItemAutomatically:", Target::Document, "addRootItemBySearch:", Argument::Sender},
    {"addItemManually:", Target::Document, "addRootItem:", Argument::Sender},
    {"editItem:", Target::Document, "editSelectedRootItems:", Argument::Sender},
    {"editItems:", Target::Document, "editSelectedRootItems:", Argument::Sender},
    {"removeItem:", Target::Document, "removeSelectedRootItems:", Argument::Sender},
    {"updateItemAutomatically:", Target::Document, "updateSelectedRootItems:", Argument::Sender},
    {"linkAllItems:", Target::Document, "linkAllRootItems:", Argument::Sender},
    {"linkItems:", Target::Document, "linkSelectedRootItems:", Argument::Sender},
    {"unlinkItems:", Target::Document, "unlinkSelectedRootItems:", Argument::Sender},
    {"selectAll:", Target::Document, "selectAllItems:", Argument::Sender},
    {"editItemLookupLists:", Target::Document, "editLookupLists:", Argument::Sender},
    {"manageUserDefinedFields:", Target::Document, "manageUserDefinedFields:", Argument::Sender},
    {"showDatabaseTotals:", Target::Document, "showDatabaseTotals:", Argument::Sender},
    {"manageLoans:", Target::Document, "showLoanManager:", Argument::Delegate},
    {"regenerateSearchStrings:", Target::Document, "regenerateSearchStringsWithAlert:", Argument::Yes},
    {"removeOrphanImages:", Target::Document, "removeOrphanImages", Argument::None},
    {"openDatabaseFolder:", Target::Document, "openDatabaseFolder", Argument::None},
    {"setSelectedItemView:", Target::MainWindow, "setSelectedItemView:", Argument::Tag},
    {"showAlphabetBar:", Target::MainWindow, "showAlphabetBar:", Argument::Sender},
    {"filterCollectionStatus:", Target::MainWindow, "setCollectionStatusGroup:", Argument::Tag},
    {"switchLayout:", Target::MainWindow, "switchLayout:", Argument::Tag},
    {"printCollection:", Target::MainWindow, "printCollection:", Argument::Sender},
    {"reportErrorToAtlas:", Target::MainWindow, "reportErrorToAtlas:", Argument::Sender},
    {"reportMissingMovie:", Target::MainWindow, "reportMissingMovie:", Argument::Sender},
    {"uploadCoverSelectedItem:", Target::MainWindow, "uploadCoverSelectedItem", Argument::None},
    {"detailsViewTimerFired:", Target::MainWindow, "timedUpdateInfoPanel:", Argument::Sender},
};

// A linear search by exact selector text. A null result means that the command is not a plain
// forward, and commandAvailable then goes on to its own cases.
const Forward* forwardFor(const QString& command)
{
    for (const Forward& forward : kForwards)
        if (command == QLatin1String(forward.command))
            return &forward;
    return nullptr;
}

// The one place where the commands find their collection. The result is null when the application
// has no main window document, so callers test it before use.
CBDocument* openDocumentForCommands()
{
    return CBApplication::sharedApplication()->mainWindowDocument();
}

// Reaches the controller through the open document, so without a document there is no controller
// either. This is the object that answers selectors; the selection is read through the delegate's
// mainWindowAccess instead.
CBObject* mainWindowController()
{
    CBDocument* document = openDocumentForCommands();
    return document ? document->layoutController() : nullptr;
}

CBObject* targetOf(const Forward& forward)
{
    return forward.target == Target::Document ? openDocumentForCommands() : mainWindowController();
}

// Makes the same two checks that the registered forward makes before it runs, a target and an
// answer to the selector. An enabled menu item and a command that does something therefore depend
// on the same condition.
bool targetAnswers(const Forward& forward)
{
    CBObject* target = targetOf(forward);
    return target && target->respondsToSelector(QLatin1String(forward.operation));
}

// Runs a selector on the main window's controller; a debug line when there is none or it does
// not answer.
QVariant tellMainWindowController(const QString& selector, const QVariantList& arguments = {})
{
    CBObject* window = mainWindowController();
    if (!window || !window->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("%1 skipped: no main window that answers it").arg(selector));
        return {};
    }
    return window->performSelector(selector, arguments);
}

// The two messages are checked separately, so a controller that answers only one of them still
// gets that one, and a missing window costs no more than two debug lines.
void refreshMainWindow()
{
    tellMainWindowController(QStringLiteral("refreshDetailView"));
    tellMainWindowController(QStringLiteral("refreshList"));
}

// Saves taken by these commands tell nobody: the document stays edited and is saved later.
void saveQuietly(CBDocument* document)
{
    QString error;
    // A failed save is only logged and the caller is not told, so the commands go on to refresh
    // the window either way.
    if (!document->trySave(&error))
        CBDebugLog(QStringLiteral("Save error: %1").arg(error));
}

QList<CBObject*> selectedItems(const CBApplicationDelegate* delegate)
{
    const CBMainWindowAccess* window = delegate->mainWindowAccess();
    return window ? window->selectedItems() : QList<CBObject*>();
}

bool isCoverflowActive()
{
    CBObject* window = mainWindowController();
    return window && window->valueForKey(QStringLiteral("selectedItemView")).toInt() == 2;
}

// One matching item is enough. With a linked and an unlinked item selected together, both the link
// and the unlink command are therefore enabled. An empty selection, or one whose last object is
// not a collectible, gives false before the predicate is built.
bool someSelectedMatches(const CBApplicationDelegate* delegate, const QString& format)
{
    const QList<CBObject*> selection = selectedItems(delegate);
    if (selection.isEmpty() || !dynamic_cast<const CBCollectible*>(selection.last()))
        return false;
    const CBPredicatePtr predicate = CBPredicate::predicateWithFormat(format);
    for (CBObject* object : selection)
        if (predicate->evaluateWithObject(CBVariant(object)))
            return true;
    return false;
}

} // namespace

// ---- Registration ----

void CBApplicationDelegate::registerCommandKeys(CBClass& cls)
{
    using T = CBApplicationDelegate;
    for (const Forward& forward : kForwards) {
        // The lambda outlives this loop. Capturing the row by reference is sound because it refers
        // to an element of kForwards, which has static storage, and not to the loop variable. The
        // target is looked up when the command runs, not at registration.
        cls.addOperation(QLatin1String(forward.command), [&forward](CBObject* o, const QVariantList& a) {
            const QString operation = QLatin1String(forward.operation);
            CBObject* target = targetOf(forward);
            if (!target || !target->respondsToSelector(operation)) {
                CBDebugLog(QStringLiteral("%1 skipped: no open collection or main window that answers %2")
                               .arg(QLatin1String(forward.command), operation));
                return QVariant();
            }
            const QVariant sender = a.value(0);
            switch (forward.argument) {
            case Argument::Sender:
                target->performSelector(operation, {sender});
                break;
            case Argument::Delegate:
                target->performSelector(operation, {CBVariant(o)});
                break;
            case Argument::Tag:
                // The target gets a plain number instead of the menu entry. For switchLayout: sent
                // by a QAction whose data is 2, the main window's controller receives
                // switchLayout: with 2.
                target->performSelector(operation, {senderTag(sender)});
                break;
            case Argument::Yes:
                target->performSelector(operation, {true});
                break;
            case Argument::None:
                target->performSelector(operation);
                break;
            }
            // The menu title bound to the delegate follows the uploaded cover.
            if (QLatin1String(forward.operation) == u"uploadCoverSelectedItem") {
                // Both halves of the notification are sent after the upload command has returned,
                // with no assignment between them. Their only purpose is to make observers read
                // the title again, so they must stay a pair.
                o->willChangeValueForKey(QStringLiteral("connectURLMenuItemTitle"));
                o->didChangeValueForKey(QStringLiteral("connectURLMenuItemTitle"));
            }
            // Whatever the target returned is dropped; a forwarded command yields an empty
            // QVariant whether it ran or was skipped.
            return QVariant();
        });
    }

    // Adapts members that take the sender as an object pointer to the argument list of an
    // operation. The inner lambda copies the member pointer, since it is kept after this function
    // ends, while cls is used only during registration.
    auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("duplicateItem:", &T::duplicateItem);
    withSender("searchImages:", &T::searchImages);
    withSender("loanItem:", &T::loanItem);
    withSender("returnItem:", &T::returnItem);
    withSender("makeTextLarger:", &T::makeTextLarger);
    withSender("makeTextSmaller:", &T::makeTextSmaller);
    withSender("makeTextDefault:", &T::makeTextDefault);
    withSender("findScanner:", &T::findScanner);
    cls.addOperation(QStringLiteral("updateFavorite:"), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("showMainMenuTemplateMenu:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->updateMainmenuToolbar();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateMainmenuToolbar"), &T::updateMainmenuToolbar);
    cls.addOperation(QStringLiteral("removeTemplateMenuItems"), &T::removeTemplateMenuItems);
    cls.addOperation(QStringLiteral("setCollectionMenuSelectedState:"), &T::setCollectionMenuSelectedState);
    cls.addOperation(QStringLiteral("setShowAlphabetBarMenuItemTitle:"), &T::setShowAlphabetBarMenuItemTitle);
    cls.addOperation(QStringLiteral("templateFormatIcons:"), &T::templateFormatIcons);
    cls.addOperation(QStringLiteral("showImagePopup:withWindow:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showImagePopup(a.value(0).toString(), CBObjectFromVariant(a.value(1)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("currentDocument"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->currentDocument()); });
    cls.addOperation(QStringLiteral("getCurrentCollectible"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->getCurrentCollectible()); });
    cls.addOperation(QStringLiteral("isLinkItemEnabled"), &T::isLinkItemEnabled);
    cls.addOperation(QStringLiteral("isUnlinkItemEnabled"), &T::isUnlinkItemEnabled);
}

// Reads the tag from the three kinds of sender in turn: the "tag" key of a CBObject, the data of a
// QAction, and otherwise the variant itself as a number. A call without a sender arrives as an
// invalid variant, which converts to 0.
int CBApplicationDelegate::senderTag(const QVariant& sender)
{
    if (CBObject* object = CBObjectFromVariant(sender))
        return object->valueForKey(QStringLiteral("tag")).toInt();
    if (sender.canConvert<QObject*>()) {
        if (const auto* action = qobject_cast<const QAction*>(sender.value<QObject*>()))
            return action->data().toInt();
    }
    return sender.toInt();
}

// ---- Menus ----

QMenu* CBApplicationDelegate::toolbarTemplateMenu() const { return m_toolbarTemplateMenu; }
void CBApplicationDelegate::setToolbarTemplateMenu(QMenu* menu)
{
    if (m_toolbarTemplateMenu == menu)
        return;
    m_toolbarTemplateMenu = menu;
    // The menu bar comes with the main window, whose templates the entries choose.
    updateMainmenuToolbar();
}
QMenu* CBApplicationDelegate::collectionStatusMenu() const { return m_collectionStatusMenu; }
void CBApplicationDelegate::setCollectionStatusMenu(QMenu* menu) { m_collectionStatusMenu = menu; }
QMenu* CBApplicationDelegate::foldersMenu() const { return m_foldersMenu; }
void CBApplicationDelegate::setFoldersMenu(QMenu* menu) { m_foldersMenu = menu; }
QMenu* CBApplicationDelegate::treeFoldersMenu() const { return m_treeFoldersMenu; }
void CBApplicationDelegate::setTreeFoldersMenu(QMenu* menu) { m_treeFoldersMenu = menu; }
QAction* CBApplicationDelegate::showAlphabetBarMenuItem() const { return m_showAlphabetBarMenuItem; }
void CBApplicationDelegate::setShowAlphabetBarMenuItem(QAction* item) { m_showAlphabetBarMenuItem = item; }

void CBApplicationDelegate::setShowAlphabetBarMenuItemTitle(const QString& title)
{
    if (m_showAlphabetBarMenuItem)
        m_showAlphabetBarMenuItem->setText(title);
}

// Makes the status entries behave like a radio group: the entry whose data equals the state is
// checked and the others are unchecked. With entries 0, 1 and 2 and state 1, only the second is
// ticked. An entry without data reads as 0 and so is ticked for state 0.
void CBApplicationDelegate::setCollectionMenuSelectedState(int state)
{
    if (!m_collectionStatusMenu)
        return;
    for (QAction* action : m_collectionStatusMenu->actions()) {
        if (action->isSeparator())
            continue;
        action->setCheckable(true);
        action->setChecked(action->data().toInt() == state);
    }
}

void CBApplicationDelegate::removeTemplateMenuItems()
{
    if (!m_toolbarTemplateMenu)
        return;
    // A template chosen in this menu refills it from inside its own submenu's signal: the
    // submenus go once that has returned.
    const QList<QMenu*> submenus = m_toolbarTemplateMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // Clearing removes the entries but does not delete the submenus, which are children of the
    // menu in their own right. That is why they were collected first and are disposed of one by
    // one below.
    m_toolbarTemplateMenu->clear();
    for (QMenu* submenu : submenus) {
        // Detached at once because deletion is deferred to the event loop. A second refill before
        // then would otherwise find the old submenus again among the direct children.
        submenu->setParent(nullptr);
        submenu->deleteLater();
    }
}

// Rebuilds the menu from nothing: the old entries go first, then the main window's controller is
// asked to add the current templates. Without a controller that answers, the menu stays empty
// until the next call.
void CBApplicationDelegate::updateMainmenuToolbar()
{
    removeTemplateMenuItems();
    if (!m_toolbarTemplateMenu)
        return;
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The catalogue lives with the main window, whose templates the entries choose.
    tellMainWindowController(QStringLiteral("addTemplatesToMenu:withType:template:templateVariant:"),
                             {QVariant::fromValue<QObject*>(m_toolbarTemplateMenu.data()), QStringLiteral("view"),
                              defaults.stringForKey(kPreferencesDefaultDetailTemplate),
                              defaults.stringForKey(kPreferencesDefaultDetailTemplateVariant)});
}

QVariant CBApplicationDelegate::templateFormatIcons(const QVariant&) const
{
    return {};
}

// ---- The item the commands act on ----

CBDocument* CBApplicationDelegate::currentDocument() const
{
    return openDocumentForCommands();
}

// Gives null both when there is no main window access and when the selected object is not a
// CBCollectible, so callers need a single test for "no item".
CBCollectible* CBApplicationDelegate::getCurrentCollectible() const
{
    return m_mainWindowAccess ? dynamic_cast<CBCollectible*>(m_mainWindowAccess->currentSelectedCollectible()) : nullptr;
}

// ---- Duplicate ----

void CBApplicationDelegate::duplicateItem(CBObject*)
{
    CBDocument* document = openDocumentForCommands();
    CBCollectible* source = getCurrentCollectible();
    if (!document || !source) {
        CBDebugLog(QStringLiteral("duplicateItem: skipped: no item shown"));
        return;
    }
    const QString copySelector = QStringLiteral("duplicate:inContext:");
    const QVariantList arguments = {CBVariant(source), CBVariant(document->managedObjectContext())};
    // A source that answers duplicate:inContext: makes its own copy; the others go through the
    // general CBCollectible::duplicate. A result of the wrong type becomes null in the cast and
    // ends in the same failure branch as no copy at all.
    auto* copy = source->respondsToSelector(copySelector)
                     ? CBCast<CBCollectible>(source->performSelector(copySelector, arguments))
                     : CBCollectible::duplicate(source, document->managedObjectContext());
    if (!copy) {
        CBSystemLog(QStringLiteral("The copy of \"%1\" could not be made").arg(CBString::withoutHangingDash(source->outlineTitle())));
        return;
    }
    copy->updateSearchField();
    saveQuietly(document);
    // The copy is appended to the objects already waiting to be selected instead of replacing
    // them, and the list is stored before the outline is told to reload.
    QVariantList toSelect = document->lastCollectiblesToSelect();
    toSelect.append(CBVariant(copy));
    document->setLastCollectiblesToSelect(toSelect);
    tellMainWindowController(QStringLiteral("reloadOutlineView"));
}

// ---- Cover search ----

void CBApplicationDelegate::searchImages(CBObject*)
{
    CBDocument* document = openDocumentForCommands();
    CBCollectible* item = getCurrentCollectible();
    if (!document || !item)
        return;
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kSearchImagesClass);
    if (!window) {
        CBDebugLog(QStringLiteral("searchImages: skipped: no window class %1").arg(kSearchImagesClass));
        return;
    }
    // The document, keywords and parameters must be in place before showModal, which returns only
    // when the window is done. The chosen file is read afterwards, while the window object still
    // exists.
    window->setRootDocument(document);
    window->performSelector(QStringLiteral("setKeywords:"), {item->getImageKeywords()});
    window->performSelector(QStringLiteral("setImageParams:"), {item->getImageParams()});
    window->performSelector(QStringLiteral("setNotificationParams:"), {item->getNotificationParams()});
    window->centerOnMainWindow();
    window->showModal();

    const QString filePath = QStringLiteral("filePath");
    // The path is asked for as an operation if the window answers one, and read as a key
    // otherwise. An empty path means that no image was chosen, and the item is then neither
    // changed nor saved.
    const QString file = (window->respondsToSelector(filePath) ? window->performSelector(filePath)
                                                               : window->valueForKey(filePath))
                             .toString();
    if (file.isEmpty())
        return;
    item->loadCoverFromFile(file, 1);
    if (CBManagedObjectContext* context = item->managedObjectContext())
        context->processPendingChanges();
    saveQuietly(document);
    refreshMainWindow();
    CBObject* mainWindow = mainWindowController();
    // refreshMainWindow covers only the detail view and the list, so item view 3 needs a message
    // of its own to show the new cover.
    if (mainWindow && mainWindow->valueForKey(QStringLiteral("selectedItemView")).toInt() == 3)
        tellMainWindowController(QStringLiteral("updateCollectionView"));
}

// ---- Lending and taking back ----

void CBApplicationDelegate::setClockForTesting(std::function<QDateTime()> clockNow)
{
    commandClock() = std::move(clockNow);
}

// Shows the loan window for a loan that already exists and tells whether its edits are to be kept.
// The window's own returnCode takes precedence over the result of showModal. A window that cannot
// be made counts as cancelled, so the caller rolls back.
bool CBApplicationDelegate::runLoanWindow(CBDocument* document, CBLoan* loan)
{
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kLoanWindowClass);
    if (!window)
        return false;
    window->setRootDocument(document);
    window->performSelector(QStringLiteral("setCurrentLoan:"), {CBVariant(loan)});
    window->centerOnMainWindow();
    const int ran = window->showModal();
    const int code = window->respondsToSelector(QStringLiteral("returnCode"))
                         ? window->performSelector(QStringLiteral("returnCode")).toInt()
                         : ran;
    // Closing the window gives the loan up like its Cancel button.
    return code != CBModalResponseCancelled && code != CBModalResponseClosed;
}

// Closes what loanItem and returnItem opened; groupingLevel is the level read before their
// beginUndoGrouping. If that was 0 and the window left one group of its own open, the level is now
// 2 and the loop ends two groups. Each enableUndoRegistration is matched by the disable here, so
// every path after it must come through this method.
void CBApplicationDelegate::endLoanGroup(CBDocument* document, int groupingLevel, bool kept)
{
    CBUndoManager* undo = document->undoManager();
    if (kept) {
        // The window ends its group; one it left open would swallow every later group.
        while (undo->groupingLevel() > groupingLevel)
            undo->endUndoGrouping();
        // This empties the undo manager, not just the loan's group, so earlier steps cannot be
        // undone once a loan is kept.
        undo->removeAllActions();
    } else {
        while (undo->groupingLevel() > groupingLevel)
            undo->endUndoGrouping();
        // The groups have to be closed before undo can take the whole change back. The undone
        // group is then removed from the redo side, so that a cancelled loan cannot be brought
        // back with Redo.
        undo->undo();
        undo->removeTopRedoGroup();
    }
    undo->disableUndoRegistration();
    if (CBManagedObjectContext* context = document->managedObjectContext())
        context->processPendingChanges();
    saveQuietly(document);
    refreshMainWindow();
}

void CBApplicationDelegate::loanItem(CBObject*)
{
    CBDocument* document = openDocumentForCommands();
    CBCollectible* item = getCurrentCollectible();
    if (!document || !item)
        return;
    // Checked before the undo group is opened and the loan is made, so this early return leaves
    // nothing to roll back.
    if (!CBWindowController::canMakeWindowWithSubClass(kLoanWindowClass)) {
        CBDebugLog(QStringLiteral("loanItem: skipped: no window class %1").arg(kLoanWindowClass));
        return;
    }
    CBUndoManager* undo = document->undoManager();
    const int level = undo->groupingLevel();
    undo->enableUndoRegistration();
    undo->beginUndoGrouping();

    auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), document->managedObjectContext()));
    if (!loan) {
        CBSystemLog(QStringLiteral("No loan could be made for \"%1\"").arg(CBString::withoutHangingDash(item->outlineTitle())));
        endLoanGroup(document, level, false);
        return;
    }
    loan->autoSetUniqueID();
    // The clock is read once, so the two dates are exactly the preferred number of days apart.
    // With a preference of 14 the due date is 14 * 86400 = 1209600 seconds after the loan date; a
    // preference that does not convert to a number counts as 0 days.
    const QDateTime lent = now();
    const qint64 days = document->preferenceForKey(kPreferencesLoansNrDays).toLongLong();
    loan->setDueDate(lent.addSecs(days * kSecondsPerDay));
    loan->setLoanDate(lent);
    loan->setTitle(item->outlineTitle());
    item->setLastLoan(loan);
    item->addLoanHistoryObject(loan);

    const bool kept = runLoanWindow(document, loan);
    if (!kept) {
        item->removeLoanHistoryObject(loan);
        item->setLastLoan(nullptr);
    } else if (loan->isReturned()) {
        // The loan was marked as returned in the window itself. It stays in the item's history but
        // no longer counts as the current loan, so the item can be lent again.
        item->setLastLoan(nullptr);
    }
    endLoanGroup(document, level, kept);
}

// Marks the current loan as returned before showing the window, so the user sees the return filled
// in and can change or cancel it. On cancel, endLoanGroup undoes the return together with the rest
// of the group.
void CBApplicationDelegate::returnItem(CBObject*)
{
    CBDocument* document = openDocumentForCommands();
    CBCollectible* item = getCurrentCollectible();
    CBLoan* loan = item ? item->LastLoan() : nullptr;
    if (!document || !loan)
        return;
    if (!CBWindowController::canMakeWindowWithSubClass(kLoanWindowClass)) {
        CBDebugLog(QStringLiteral("returnItem: skipped: no window class %1").arg(kLoanWindowClass));
        return;
    }
    CBUndoManager* undo = document->undoManager();
    const int level = undo->groupingLevel();
    undo->enableUndoRegistration();
    undo->beginUndoGrouping();
    // A return date that is already set is left as it is.
    if (!loan->ReturnDate().isValid())
        loan->returnLoan();
    const bool kept = runLoanWindow(document, loan);
    if (kept && loan->isReturned())
        item->setLastLoan(nullptr);
    else if (kept && !item->LastLoan())
        // The return date was cleared in the window: the loan is still out.
        item->setLastLoan(loan);
    endLoanGroup(document, level, kept);
}

// ---- Text size ----

namespace {

// Builds a new font from family and size alone, so weight and style of the former default font are
// not carried over. The detail view takes a whole number, and a fraction is cut off: 13.5 is
// passed on as 13.
void setTextSize(const QString& family, double size)
{
    QFont font(family);
    font.setPointSizeF(size);
    CBApplication::sharedApplication()->setDefaultFont(font);
    tellMainWindowController(QStringLiteral("setDetailsDefaultFontSize:"), {int(size)});
}

} // namespace

void CBApplicationDelegate::makeTextLarger(CBObject*)
{
    const QFont font = CBApplication::sharedApplication()->defaultFont();
    // QFont reports a point size of -1 when the font was set in pixels. The command then counts
    // from the default size, 13 + 3 = 16; makeTextSmaller does the same with 13 - 3 = 10.
    const double size = font.pointSizeF() > 0 ? std::min(font.pointSizeF() + 3, kLargestTextSize) : 16.0;
    setTextSize(font.family(), size);
}

void CBApplicationDelegate::makeTextSmaller(CBObject*)
{
    const QFont font = CBApplication::sharedApplication()->defaultFont();
    const double size = font.pointSizeF() > 0 ? std::max(font.pointSizeF() - 3, kSmallestTextSize) : 10.0;
    setTextSize(font.family(), size);
}

// Resets the family to the system's general font as well, whereas the larger and smaller commands
// keep the current family.
void CBApplicationDelegate::makeTextDefault(CBObject*)
{
    setTextSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), kDefaultTextSize);
}

// ---- Image popup and scanner ----

void CBApplicationDelegate::showImagePopup(const QString& picture, CBObject*)
{
    // The popup is built on first use and then kept by the delegate, so loading and centring
    // happen once. If it cannot be made, the member stays empty and the next call tries again.
    if (!m_imagePopup) {
        std::unique_ptr<CBWindowController> popup = CBWindowController::modalWindowWithSubClass(kImagePopupClass);
        if (!popup) {
            CBDebugLog(QStringLiteral("showImagePopup:withWindow: skipped: no image popup"));
            return;
        }
        popup->setDelegate(this);
        popup->loadWindow();
        popup->centerOnMainWindow();
        m_imagePopup = std::move(popup);
    }
    // The collection open now: the one of its first use may have closed since.
    m_imagePopup->setRootDocument(openDocumentForCommands());
    m_imagePopup->performSelector(QStringLiteral("showImage:"), {picture});
    m_imagePopup->showModal();
}

void CBApplicationDelegate::findScanner(CBObject* sender)
{
    // The scanner manager is the installed scanner services; it answers by selector.
    auto* manager = dynamic_cast<CBObject*>(CBScannerServices::installed());
    if (!manager || !manager->respondsToSelector(QStringLiteral("findScanner:"))) {
        CBDebugLog(QStringLiteral("findScanner: skipped: no scanner manager"));
        return;
    }
    manager->performSelector(QStringLiteral("findScanner:"), {CBVariant(sender)});
}

// ---- Validation ----

bool CBApplicationDelegate::validateMenuItem(CBMenuItem& item)
{
    return genericValidateMenuItem(item);
}

// The selection is judged first because selectionAllows also sets item.hidden, which has to happen
// even when the item ends up disabled. Swapping the operands would leave hidden untouched whenever
// the command is unavailable.
bool CBApplicationDelegate::genericValidateMenuItem(CBMenuItem& item)
{
    return selectionAllows(item) && commandAvailable(item.action);
}

// Judges a command by the selection alone; whether anything can carry it out is left to
// commandAvailable. Commands not listed are allowed with any selection, including none.
bool CBApplicationDelegate::selectionAllows(CBMenuItem& item) const
{
    const QList<CBObject*> selection = selectedItems(this);
    const qsizetype n = selection.size();
    const auto* last = n ? dynamic_cast<const CBCollectible*>(selection.last()) : nullptr;
    const auto* first = n ? dynamic_cast<const CBCollectible*>(selection.first()) : nullptr;
    const bool one = n == 1 && last;

    const QString& action = item.action;
    if (action == u"editItem:" || action == u"submitToAtlas:" || action == u"duplicateItem:" || action == u"searchImages:")
        return one;
    if (action == u"editItems:")
        return n > 1 && last;
    if (action == u"updateItemAutomatically:" || action == u"removeItem:")
        return n > 0 && last;
    if (action == u"reportErrorToAtlas:") {
        // This entry and reportMissingMovie: take turns: a linked last item shows this one, an
        // unlinked one shows the other, and without a collectible both are hidden. Two linked
        // items leave this entry visible but disabled, since n is 2.
        item.hidden = !(last && last->isLinked());
        return n == 1;
    }
    if (action == u"reportMissingMovie:") {
        item.hidden = !last || last->isLinked();
        return n == 1;
    }
    if (action == u"linkItems:")
        return isLinkItemEnabled();
    if (action == u"unlinkItems:")
        return isUnlinkItemEnabled();
    if (action == u"loanItem:")
        return one && first && !first->LastLoan();
    if (action == u"returnItem:")
        return one && first && first->LastLoan();
    if (action == u"selectAll:")
        return !isCoverflowActive();
    if (action == u"uploadCoverSelectedItem:")
        return n == 1;
    return true;
}

// The cases run from the forwarding table through the launcher commands to those done in this
// class. Text size commands, for instance, match none of the cases and reach the final true.
bool CBApplicationDelegate::commandAvailable(const QString& action) const
{
    if (const Forward* forward = forwardFor(action))
        return targetAnswers(*forward);
    // An empty optional means that the action is not a launcher command and the search goes on; a
    // contained false is a definite answer. Testing the value instead of its presence would mix
    // the two.
    if (const std::optional<bool> launcher = launcherAvailable(action))
        return *launcher;
    if (action == u"searchImages:")
        return CBWindowController::canMakeWindowWithSubClass(kSearchImagesClass);
    if (action == u"loanItem:" || action == u"returnItem:")
        return CBWindowController::canMakeWindowWithSubClass(kLoanWindowClass);
    if (action == u"duplicateItem:")
        return openDocumentForCommands() != nullptr;
    if (action == u"findScanner:") {
        auto* manager = dynamic_cast<const CBObject*>(CBScannerServices::installed());
        return manager && manager->respondsToSelector(QStringLiteral("findScanner:"));
    }
    return true;
}

bool CBApplicationDelegate::isLinkItemEnabled() const
{
    return someSelectedMatches(this, QStringLiteral("TAVID == nil OR TAVID == '' OR TAVID == '0'"));
}

// The exact opposite of the condition in isLinkItemEnabled, so each item satisfies one of the two.
// A TAVID of '0' counts as not linked, like a missing one. Both formats have to be changed
// together.
bool CBApplicationDelegate::isUnlinkItemEnabled() const
{
    return someSelectedMatches(this, QStringLiteral("TAVID != nil AND TAVID != '' AND TAVID != '0'"));
}
