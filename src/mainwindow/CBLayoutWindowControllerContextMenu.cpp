// The list's context menu and its commands, and the window's small commands: the banner's close
// button, the support link, playing and reporting hooks, the webcam window.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBWindowController.h"

#include <QMenu>
#include <QRandomGenerator>
#include <QTreeView>
#include <algorithm>
#include <functional>

namespace {

using T = CBLayoutWindowController;

// The webcam window of the barcode scanners, made by class name.
const QString kWebcamWindowClass = QStringLiteral("CBWebcamScannerController");

// Sends the selector to the receiver when it answers it; otherwise says so in the debug log.
void sendIfAnswered(CBObject* receiver, const QString& selector, const QVariantList& arguments, const char* who)
{
    // A null receiver fails this test and ends in the log line below, just like one that lacks the
    // selector, so callers can pass theDocument() or the delegate unchecked.
    if (receiver && receiver->respondsToSelector(selector)) {
        receiver->performSelector(selector, arguments);
        return;
    }
    CBDebugLog(QStringLiteral("No %1 that answers %2: the list menu's command skipped").arg(QLatin1String(who), selector));
}

// The entries whose commands are the open document's or the application delegate's: each passes
// its sender on.
enum class Receiver
{
    // Resolved with theDocument() at the moment the command runs, so the entry follows whichever
    // document the window has then.
    Document,
    Delegate
};

// One row links a menu selector on this controller to the command sent on. Both edit entries send
// editSelectedRootItems:, so the receiver can tell them apart only by the sender. The table has
// static lifetime, which registerContextMenuKeys relies on: its handlers keep references to these
// rows.
const struct
{
    const char* action;
    Receiver receiver;
    const char* command;
} kListMenuForwards[] = {
    {"tableMenuEditItem:", Receiver::Document, "editSelectedRootItems:"},
    {"tableMenuEditMultipleItems:", Receiver::Document, "editSelectedRootItems:"},
    {"tableMenuUpdateItems:", Receiver::Document, "updateSelectedRootItems:"},
    {"tableMenuLinkItems:", Receiver::Document, "linkSelectedRootItems:"},
    {"tableMenuUnlinkItems:", Receiver::Document, "unlinkSelectedRootItems:"},
    {"tableMenuRemoveItems:", Receiver::Document, "removeSelectedRootItems:"},
    {"tableMenuDuplicateItem:", Receiver::Delegate, "duplicateItem:"},
    {"tableMenuFindCover:", Receiver::Delegate, "searchImages:"},
};

// Clears the flag however the step ends.
struct QuietSelection
{
    // Holds a reference, so the flag must outlive the guard. The destructor writes false rather
    // than the earlier value, so with two nested guards on one flag the inner one would already
    // end the quiet period.
    explicit QuietSelection(bool& flag)
        : flag(flag)
    {
        flag = true;
    }
    ~QuietSelection() { flag = false; }
    bool& flag;
};

} // namespace

// Binds selector names to code. The strings here must match those in tableMenuEntries() letter for
// letter, since the menu items carry only the name; a new entry needs both a title there and an
// operation here or in a subclass.
void CBLayoutWindowController::registerContextMenuKeys(CBClass& cls)
{
    for (const auto& forward : kListMenuForwards)
        cls.addOperation(QLatin1String(forward.action), [&forward](CBObject* o, const QVariantList& a) {
            auto* self = static_cast<T*>(o);
            const QString command = QLatin1String(forward.command);
            if (forward.receiver == Receiver::Document)
                sendIfAnswered(self->theDocument(), command, {a.value(0)}, "collection");
            else
                sendIfAnswered(CBMainWindowSupport::applicationDelegate(), command, {a.value(0)}, "application delegate");
            return QVariant();
        });
    // The window's own; the sender does not matter to them.
    const auto plain = [&cls](const char* selector, std::function<void(T*)> step) {
        // The step is moved into the closure because the parameter dies when plain returns, while
        // the operation stays registered on the class.
        cls.addOperation(QLatin1String(selector), [step = std::move(step)](CBObject* o, const QVariantList&) {
            step(static_cast<T*>(o));
            return QVariant();
        });
    };
    plain("tableMenuUploadCover:", [](T* self) { self->uploadCoverSelectedItem(); });
    // Status 1 is the wish list and 2, on the next line, the collection; both run the same method.
    plain("tableMenuMoveToWish:", [](T* self) { self->moveSelectedItemsToCollectionStatus(1); });
    plain("tableMenuMoveToCollection:", [](T* self) { self->moveSelectedItemsToCollectionStatus(2); });
    plain("tableMenuSelectAll:", [](T* self) { self->tableMenuSelectAll(); });
    // The random number is drawn here and passed in, so selectRandomRow itself gives the same row
    // for the same number, tree and selection.
    plain("tableMenuSelectRandom:", [](T* self) { self->selectRandomRow(QRandomGenerator::global()->generate()); });
    plain("hideUserInfoImage:", [](T* self) { self->hideUserInfoImage(); });
    plain("contactUsLink:", [](T*) {
        sendIfAnswered(CBMainWindowSupport::applicationDelegate(), QStringLiteral("goCustomerSupport"), {}, "application delegate");
    });
    plain("activateWebcam:", [](T* self) { self->activateWebcam(); });
    // The two report commands differ only in the flag: false for an error in a known item, true
    // for a missing one. The selected collectible is looked up when the command runs, not at
    // registration.
    plain("reportErrorToAtlas:", [](T* self) { self->reportToAtlasWithMissing(false, self->currentSelectedCollectible()); });
    plain("reportMissingMovie:", [](T* self) { self->reportToAtlasWithMissing(true, self->currentSelectedCollectible()); });
    cls.addOperation(QStringLiteral("closingWindowController"), &T::closingWindowController);
    cls.addOperation(QStringLiteral("uploadCoverSelectedItem"), &T::uploadCoverSelectedItem);
    cls.addOperation(QStringLiteral("playItems:"), [](CBObject* o, const QVariantList& a) {
        QList<CBObject*> items;
        // Entries that don't convert to an object are dropped and the rest keep their order; a
        // missing argument gives an empty list, and playItems is still called.
        for (const QVariant& item : a.value(0).toList())
            if (CBObject* object = CBObjectFromVariant(item))
                items.append(object);
        static_cast<T*>(o)->playItems(items);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("reportToAtlasWithMissing:andCollectible:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->reportToAtlasWithMissing(a.value(0).toBool(), CBObjectFromVariant(a.value(1)));
        return QVariant();
    });
}

// ---- The menu ----

QList<CBLayoutWindowController::TableMenuEntry> CBLayoutWindowController::tableMenuEntries() const
{
    // The titles are the menu bar's for the same commands.
    return {
        {QStringLiteral("Edit…"), QStringLiteral("tableMenuEditItem:")},
        {QStringLiteral("Edit Multiple…"), QStringLiteral("tableMenuEditMultipleItems:")},
        {},
        {QStringLiteral("Update…"), QStringLiteral("tableMenuUpdateItems:")},
        {QStringLiteral("Link…"), QStringLiteral("tableMenuLinkItems:")},
        {QStringLiteral("Unlink"), QStringLiteral("tableMenuUnlinkItems:")},
        {QStringLiteral("Report an Error…"), QStringLiteral("reportErrorToAtlas:")},
        {QStringLiteral("Report Missing…"), QStringLiteral("reportMissingMovie:")},
        {},
        {QStringLiteral("Duplicate"), QStringLiteral("tableMenuDuplicateItem:")},
        {QStringLiteral("Remove…"), QStringLiteral("tableMenuRemoveItems:")},
        {},
        {QStringLiteral("Find Cover…"), QStringLiteral("tableMenuFindCover:")},
        {QStringLiteral("Upload Cover"), QStringLiteral("tableMenuUploadCover:")},
        {},
        {QStringLiteral("Move to Wish List"), QStringLiteral("tableMenuMoveToWish:")},
        {QStringLiteral("Move to Collection"), QStringLiteral("tableMenuMoveToCollection:")},
        {},
        {QStringLiteral("Select All"), QStringLiteral("tableMenuSelectAll:")},
        {QStringLiteral("Select Random"), QStringLiteral("tableMenuSelectRandom:")},
    };
}

// Builds on the base list and finds its places by selector, not by index, so reordering the base
// menu keeps the added entries beside their neighbours. If a neighbour is gone, the entry goes to
// the end.
QList<CBLayoutWindowController::TableMenuEntry> CBLayoutWindowControllerMusic::tableMenuEntries() const
{
    QList<TableMenuEntry> entries = CBLayoutWindowController::tableMenuEntries();
    const auto multiple = std::find_if(entries.begin(), entries.end(),
                                       [](const TableMenuEntry& e) { return e.selector == u"tableMenuEditMultipleItems:"; });
    // The + 1 puts the entry after its match: Edit Multiple is at index 1 in the base list, so
    // Edit Track lands at 2.
    entries.insert(multiple == entries.end() ? entries.size() : multiple - entries.begin() + 1,
                   {QStringLiteral("Edit Track…"), QStringLiteral("tableMenuEditTrack:")});
    // This search has to follow the insertion above, which invalidates iterators and shifts
    // positions: Report Missing has moved from index 7 to 8, so Submit goes in at 9.
    const auto missing = std::find_if(entries.begin(), entries.end(),
                                      [](const TableMenuEntry& e) { return e.selector == u"reportMissingMovie:"; });
    entries.insert(missing == entries.end() ? entries.size() : missing - entries.begin() + 1,
                   {QStringLiteral("Submit…"), QStringLiteral("tableMenuSubmitToAtlas:")});
    // Prepending reverses the order, so the separator goes first and Play then lands above it.
    entries.prepend({});
    entries.prepend({QStringLiteral("Play"), QStringLiteral("tableMenuPlaySelectedMusic:")});
    return entries;
}

void CBLayoutWindowController::fillTableMenu()
{
    // The menu is filled once and kept. Without a menu the flag stays unset, so a later call can
    // still fill it.
    if (!tableMenu || m_tableMenuFilled)
        return;
    m_tableMenuFilled = true;
    for (const TableMenuEntry& entry : tableMenuEntries()) {
        // An entry without a selector, written {} in the lists, stands for a separator.
        if (entry.selector.isEmpty()) {
            tableMenu->addSeparator();
            continue;
        }
        QAction* item = makeMenuItem(tableMenu, entry.title, entry.selector, kMenuTargetController);
        item->setObjectName(entry.selector);
        tableMenu->addAction(item);
    }
}

void CBLayoutWindowController::popUpTableMenu(const QPoint& globalPosition)
{
    fillTableMenu();
    // popup() returns at once, so the chosen command runs later from the event loop, not inside
    // this call.
    if (tableMenu && !tableMenu->isEmpty())
        tableMenu->popup(globalPosition);
}

// ---- Collection status ----

void CBLayoutWindowController::moveSelectedItemsToCollectionStatus(int status)
{
    // The rebuilt tree changes the list's rows under the command: that is no selection by the
    // person.
    QuietSelection quiet(disableTableViewSelectionChangeNotification);
    for (CBObject* object : currentItemsTreeController->selectedObjects()) {
        // Folder rows of the two-panel list have no status of their own.
        auto* collectible = dynamic_cast<CBCollectible*>(object);
        if (!collectible)
            continue;
        collectible->setCollectionStatus(status);
        collectible->updateLastEditDate();
    }
    // Saved once after the loop, so one save covers the whole selection.
    if (m_document)
        m_document->saveDocument(nullptr);
    // The guard is still alive here and clears the flag only on return, so it covers the rebuild
    // too.
    reloadOutlineView();
}

// ---- Selecting ----

void CBLayoutWindowController::tableMenuSelectAll()
{
    // Takes only the top-level nodes; with grouped rows, the children inside a group are not
    // added.
    QList<CBObject*> all;
    for (CBTreeNode* node : currentItemsTreeController->arrangedObjects()->childNodes())
        all.append(node->representedObject());
    currentItemsTreeController->setSelectedObjects(all);
}

// Picks among the siblings of the last selected node, so the choice stays within its group; with
// no selection or no parent it picks from the top level. The current row can come up again.
void CBLayoutWindowController::selectRandomRow(quint32 random)
{
    CBTreeController* tree = currentItemsTreeController.get();
    const QList<CBTreeNode*> selected = tree->selectedNodes();
    CBTreeNode* group = selected.isEmpty() ? nullptr : selected.last()->parentNode();
    if (!group)
        group = tree->arrangedObjects();
    const qsizetype count = group->childCount();
    // Must precede the modulo below, which would divide by zero for an empty group.
    if (count == 0)
        return;
    // The remainder keeps the index in range: random 17 with 5 children gives 17 % 5 = 2, the
    // third child.
    const CBIndexPath path = group->childNode(qsizetype(random % quint32(count)))->indexPath();
    tree->setSelectionIndexPath(path);
    // The selection is made on the tree controller; the view is only asked to scroll, so a missing
    // view or model does not stop the command.
    if (listTableView && m_listModel)
        listTableView->scrollTo(m_listModel->indexForIndexPath(path));
}

// ---- Banner ----

void CBLayoutWindowController::hideUserInfoImage()
{
    // Hides the banner now, while the preference below records the choice.
    hideUserInfoView(true);
    CBMainWindowSupport::setApplicationPreference(true, kPreferencesHideUserInfoView, m_document);
}

// ---- Hooks of the product's window ----

void CBLayoutWindowController::playItems(const QList<CBObject*>&)
{
    // Playing has no base behaviour: a controller that offers it has to override this, or the call
    // raises.
    CBRaiseAbstractMethod("-[CBLayoutWindowController playItems:]");
}

// Does nothing by default, so unlike playItems the report commands can be called on a controller
// that has no reporting of its own.
void CBLayoutWindowController::reportToAtlasWithMissing(bool, CBObject*)
{
}

// ---- Webcam ----

void CBLayoutWindowController::activateWebcam()
{
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(kWebcamWindowClass);
    if (!made)
        return;
    m_webcamScannerWC = std::shared_ptr<CBWindowController>(std::move(made));
    // The window may say it closes while it runs; it lives until its run is over.
    const std::shared_ptr<CBWindowController> running = m_webcamScannerWC;
    // The document is set before the modal run starts, since showModal() is the last step and the
    // scanner needs it by then.
    running->setRootDocument(m_document);
    running->showModal();
}

void CBLayoutWindowController::closingWindowController()
{
    // Drops only the member's share. During a modal run the local pointer in activateWebcam still
    // holds the controller, so it is not destroyed under its own call; if this is never called,
    // the member keeps it until the next activation replaces it.
    m_webcamScannerWC.reset();
}
