// The document's side of adding items: by hand, through the add window, one online result at a time.

#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/NSFileManagerAdditions.h"
#include "platform/CBConditionLock.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEditScreens.h"
#include "shell/CBSearchResult.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QDir>
#include <QSet>

namespace {

// The main context is saved at every this many results added, not after each.
constexpr int kSaveEveryAdds = 300;
// Both canShowAddLinkFilesWindow and showAddLinkFilesWindow use this name, so the check and the
// window that gets made cannot drift apart.
const QString kAddFilesWindowClass = QStringLiteral("CBAddFilesController");

// Counted for the whole process, across batches and collections.
int g_addCounter = 0;

// The delegate may be null, so the result is tested before it is used.
CBApplicationDelegate* appDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// A new object of the product's collectible entity in the context, numbered and identified.
CBCollectible* insertCollectible(CBManagedObjectContext* context)
{
    // The object comes back without an index or unique ID: addCollectible and
    // addRootItemWithResultMain set both themselves after this returns. A missing delegate or
    // context, or an object of another class, gives null, which callers must test.
    CBApplicationDelegate* delegate = appDelegate();
    auto* item = delegate && context ? dynamic_cast<CBCollectible*>(context->insertNewObject(delegate->collectibleEntityName()))
                                     : nullptr;
    if (!item)
        CBSystemLog(QStringLiteral("No new collectible could be made"));
    return item;
}

// Whether a collectible of the product matches the predicate; a fetch, so the store's indexes
// answer it rather than a walk of every item.
bool anyCollectibleMatches(CBManagedObjectContext* context, const QString& format, const QVariantList& arguments)
{
    CBApplicationDelegate* delegate = appDelegate();
    if (!delegate || !context)
        return false;
    CBFetchRequest request(delegate->collectibleEntityName());
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    // Only existence matters here, so one match ends the fetch.
    request.setFetchLimit(1);
    QString error;
    const bool found = !context->executeFetchRequest(request, &error).isEmpty();
    // An error is logged but does not change the answer, which rests on the returned list alone.
    if (!error.isEmpty())
        CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
    return found;
}

} // namespace

// Binds selector names to the members below so that they can be called by name with a list of
// arguments. Arguments are read with value(), which yields an invalid QVariant for a missing one
// instead of failing, so each wrapper has to cope with an argument that is not there.
void CBDocument::registerAddingKeys(CBClass& cls)
{
    using T = CBDocument;
    // The member pointer is copied into the stored operation, while cls is captured by reference
    // only for the length of this function. Keep it that way: the operation is called long after
    // these locals are gone.
    auto senderCommand = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    senderCommand("addRootItem:", &T::addRootItem);
    senderCommand("addItemManually:", &T::addItemManually);
    senderCommand("addRootItemBySearch:", &T::addRootItemBySearch);
    senderCommand("addItemsAutomatically:", &T::addItemsAutomatically);
    senderCommand("showAddLinkFilesWindow:", &T::showAddLinkFilesWindow);
    cls.addOperation(QStringLiteral("isAddingToExampleDB"), &T::isAddingToExampleDB);
    cls.addOperation(QStringLiteral("configureAddController"), &T::configureAddController);
    cls.addOperation(QStringLiteral("performOperationsAfterAdd"), &T::performOperationsAfterAdd);
    cls.addOperation(QStringLiteral("addCollectible"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->addCollectible()); });
    cls.addOperation(QStringLiteral("updateNewObject:"), [](CBObject* o, const QVariantList& a) {
        if (auto* item = CBCast<CBCollectible>(a.value(0)))
            static_cast<T*>(o)->updateNewObject(item);
        return QVariant();
    });
    // The lookup's results are CBObjects that implement CBAddSearchResult.
    auto resultOf = [](const QVariant& value) { return dynamic_cast<CBAddSearchResult*>(CBObjectFromVariant(value)); };
    // An argument that is no search result is logged and dropped here. The two database questions
    // below answer false for it instead, since their callers expect a value.
    cls.addOperation(QStringLiteral("addRootItemWithResultMain:"), [resultOf](CBObject* o, const QVariantList& a) {
        if (CBAddSearchResult* result = resultOf(a.value(0)))
            static_cast<T*>(o)->addRootItemWithResultMain(result);
        else
            CBDebugLog(QStringLiteral("addRootItemWithResultMain: without a search result"));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("resultExistsInDatabase:"), [resultOf](CBObject* o, const QVariantList& a) {
        const CBAddSearchResult* result = resultOf(a.value(0));
        return QVariant(result && static_cast<T*>(o)->resultExistsInDatabase(result));
    });
    cls.addOperation(QStringLiteral("equivalentInDatabase:"), [resultOf](CBObject* o, const QVariantList& a) {
        const CBAddSearchResult* result = resultOf(a.value(0));
        return QVariant(result && static_cast<T*>(o)->equivalentInDatabase(result));
    });
    // The values come first and the collectible second. Without a collectible nothing happens.
    cls.addOperation(QStringLiteral("addSearchValues:toCollectible:"), [](CBObject* o, const QVariantList& a) {
        if (auto* item = CBCast<CBCollectible>(a.value(1)))
            static_cast<T*>(o)->addSearchValues(a.value(0).toMap(), item);
        return QVariant();
    });
    cls.addKey(QStringLiteral("addController"), [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->addController()); });
}

// Sends a message only to a receiver that answers it. A null receiver or an unknown selector is
// logged and gives an invalid QVariant, so an add window that lacks one of the optional messages
// still works with the others. The price is that a misspelt selector shows up only in the debug
// log.
QVariant CBDocument::sendIfAnswered(CBObject* receiver, const QString& selector, const QVariantList& arguments)
{
    if (receiver && receiver->respondsToSelector(selector))
        return receiver->performSelector(selector, arguments);
    CBDebugLog(QStringLiteral("%1 not answered: skipped").arg(selector));
    return {};
}

int CBDocument::addCounter()
{
    return g_addCounter;
}

void CBDocument::setAddCounter(int count)
{
    g_addCounter = count;
}

// Compares cleaned paths, so /a//b/../c and /a/c count as the same file. Symbolic links are not
// resolved. A document without a path, or an unknown example path, is never the example.
bool CBDocument::isAddingToExampleDB() const
{
    CBApplicationDelegate* delegate = appDelegate();
    if (!delegate || filePath().isEmpty())
        return false;
    const QString example = NSFileManagerAdditions::exampleDBFilePathWithExtension(delegate->databaseFileExtension());
    return !example.isEmpty() && QDir::cleanPath(filePath()) == QDir::cleanPath(example);
}

// ---- The example collection's question ----

void CBDocument::askExampleQuestion(bool manual)
{
    // The caller returns right after asking, and the add goes on later from the callback below.
    // For this reason addRootItem returns and configureAddController reports false once the
    // question has been put.
    CBDebugLog(QStringLiteral("Using example database"));
    CBAlert alert;
    alert.messageText = QStringLiteral("Confirm");
    alert.informativeText = QStringLiteral(
        "The example database is currently active.\nDo you want to create a new database now?\n\nTo create a new "
        "database select YES.\n\nTo add data to the example database select No.");
    alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    const std::weak_ptr<CBDocument> weak = weak_from_this();
    CBDocument* self = this;
    // Tells a document that has gone from one that no shared_ptr ever owned, as both give an empty
    // lock later. A shared document that is gone by the time of the answer is left alone. One that
    // was never shared is reached through the plain pointer, so its owner must keep it alive until
    // the sheet closes.
    const bool shared = !weak.expired();
    CBModalRunner::shared().beginAlertSheet(alert, CBApplication::sharedApplication()->mainWindow(),
                                            [weak, self, shared, manual](int code, bool) {
                                                // Holds the document while its answer is handled.
                                                const std::shared_ptr<CBDocument> keep = weak.lock();
                                                if (shared && !keep)
                                                    return;
                                                const int answer = CBModalRunner::questionReturn(code);
                                                if (manual)
                                                    self->addManualToExampleDBDidClose(answer);
                                                else
                                                    self->addAutoToExampleDBDidClose(answer);
                                            });
}

// Yes asks the delegate for a new document and ends this add. Any other answer sets m_forceOpenAdd
// and calls addRootItem again, which then passes the example check once and clears the flag, so
// the next add asks again.
void CBDocument::addManualToExampleDBDidClose(int returnCode)
{
    if (returnCode == CBAlertDefaultReturn) {
        if (CBApplicationDelegate* delegate = appDelegate())
            delegate->newDocument(this);
        return;
    }
    m_forceOpenAdd = true;
    addRootItem(this);
}

void CBDocument::addAutoToExampleDBDidClose(int returnCode)
{
    if (returnCode == CBAlertDefaultReturn) {
        if (CBApplicationDelegate* delegate = appDelegate())
            delegate->newDocument(this);
        return;
    }
    // The flag is used up by configureAddController, which addRootItemBySearch reaches through
    // addItemsAutomatically.
    m_forceOpenAdd = true;
    addRootItemBySearch(this);
}

// ---- By hand ----

void CBDocument::addRootItem(CBObject*)
{
    if (isAddingToExampleDB() && !m_forceOpenAdd) {
        askExampleQuestion(true);
        return;
    }
    m_forceOpenAdd = false;
    // Tells addItemManually that the open undo group belongs to this add, so that it may close it
    // if no sheet opens.
    m_didAddBeforeEdit = true;
    if (!m_undoManager->isUndoRegistrationEnabled())
        m_undoManager->enableUndoRegistration();
    // This group outlives the method: it is still open when addItemManually runs on the next turn.
    // Registration has to be on before it begins, or the insert would not be recorded in it.
    m_undoManager->beginUndoGrouping();
    addCollectible();
    // The sheet opens on the next turn, inside the same undo group; not once the document has gone.
    CBPerformAfterDelay([this] { addItemManually(nullptr); }, 0, m_mainThreadGuard.get());
}

CBCollectible* CBDocument::addCollectible()
{
    CBCollectible* item = insertCollectible(m_managedObjectContext.get());
    if (!item)
        return nullptr;
    // Runs before the index, the unique ID and the field defaults are set, so it sees the bare
    // object.
    updateNewObject(item);
    item->autoSetIncrementedIndex();
    item->autoSetUniqueID();
    item->setFieldDefaults();
    auto* items = m_layoutController
                      ? CBCast<CBTreeController>(m_layoutController->valueForKey(QStringLiteral("currentItemsTreeController")))
                      : nullptr;
    if (items) {
        // The tree's content becomes the new item alone, and that item is selected, before
        // addItemManually calls editSelectedRootItems.
        items->setContent({item});
        items->setSelectedObjects({item});
    }
    m_lastCollectiblesToSelect.append(CBVariant(item));
    return item;
}

void CBDocument::updateNewObject(CBCollectible*) {}

void CBDocument::addItemManually(CBObject*)
{
    const bool sheetSwitchesRegistration = !CBEditScreens::installed();
    // The sheet's edit switches registration on itself and off at its end: the add's switch is
    // handed over to it, its group stays open.
    if (sheetSwitchesRegistration && m_undoManager->isUndoRegistrationEnabled())
        m_undoManager->disableUndoRegistration();
    // Whether a sheet opened is read from m_editController afterwards, as the call itself reports
    // nothing here.
    editSelectedRootItems(nullptr);
    if (m_editController) {
        sendIfAnswered(m_editController, QStringLiteral("setIsAddedManually:"), {true});
        return;
    }
    if (!sheetSwitchesRegistration)
        return;
    // No sheet opened: the add's group closes and the new item stays.
    CBDebugLog(QStringLiteral("No edit sheet for the item added by hand"));
    // Both tests are needed. This method can also be called by its selector without addRootItem
    // before it; then m_didAddBeforeEdit is false and a group opened by something else must stay
    // open.
    if (m_didAddBeforeEdit && m_undoManager->groupingLevel() > 0)
        m_undoManager->endUndoGrouping();
    m_didAddBeforeEdit = false;
}

// ---- Through the add window ----

QString CBDocument::addWindowClassName()
{
    // The class name is built from the application's name: "Music" gives CBAddAutomaticallyMusic.
    // Without a delegate the name is empty, and canMakeAddWindow then answers false.
    CBApplicationDelegate* delegate = appDelegate();
    return delegate ? QStringLiteral("CBAddAutomatically%1").arg(delegate->applicationName()) : QString();
}

bool CBDocument::canMakeAddWindow()
{
    const QString name = addWindowClassName();
    return !name.isEmpty() && CBWindowController::canMakeWindowWithSubClass(name);
}

bool CBDocument::makeAddWindow()
{
    std::unique_ptr<CBWindowController> add =
        canMakeAddWindow() ? CBWindowController::modalWindowWithSubClass(addWindowClassName()) : nullptr;
    if (!add) {
        CBDebugLog(QStringLiteral("No add window: the class %1 cannot be made").arg(addWindowClassName()));
        return false;
    }
    sendIfAnswered(add.get(), QStringLiteral("awakeFromNib"));
    add->setRootDocument(this);
    // Its second view: the searches.
    sendIfAnswered(add.get(), QStringLiteral("setSelectedToolbarItemIndex:"), {1});
    add->loadWindow();
    // The member is set last, after the window is prepared and loaded. configureAddController
    // makes a window only while this member is empty, so a window made once serves later adds too.
    m_addController = std::move(add);
    return true;
}

// Gets the add window ready with an empty result list. False means either that the example
// question is now on screen or that no window could be made; in both cases the caller must not
// show one.
bool CBDocument::configureAddController()
{
    // An edit in the list ends before the add window opens.
    if (m_layoutController && m_layoutController->valueForKey(QStringLiteral("editInListState")).toInt() == 1
        && m_layoutController->respondsToSelector(QStringLiteral("toggleEditModeButton:")))
        m_layoutController->performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()});
    if (isAddingToExampleDB() && !m_forceOpenAdd) {
        askExampleQuestion(false);
        return false;
    }
    m_forceOpenAdd = false;
    if (!m_addController && !makeAddWindow())
        return false;
    CBObject* search = CBObjectFromVariant(sendIfAnswered(m_addController.get(), QStringLiteral("getCurrentController")));
    sendIfAnswered(search, QStringLiteral("configure"));
    // The outer list holds the arguments and the inner empty list is the one argument. Passing the
    // empty list directly would send the message with no argument at all.
    sendIfAnswered(search, QStringLiteral("setSearchResults:"), QVariantList{QVariant(QVariantList())});
    return true;
}

void CBDocument::addRootItemBySearch(CBObject* sender)
{
    addItemsAutomatically(sender);
}

void CBDocument::addItemsAutomatically(CBObject*)
{
    if (!configureAddController())
        return;
    // Keeps a shared document alive through the modal window, because its members are read again
    // after showModal returns.
    const std::shared_ptr<CBDocument> keep = weak_from_this().lock();
    auto* add = static_cast<CBWindowController*>(m_addController.get());
    CBObject* queue = CBObjectFromVariant(sendIfAnswered(add, QStringLiteral("addController")));
    // The window is reused, so both flags are put back before each showing.
    sendIfAnswered(queue, QStringLiteral("setDoNotCloseScreen:"), {false});
    sendIfAnswered(queue, QStringLiteral("setDoNotOpenEditScreen:"), {false});
    sendIfAnswered(add, QStringLiteral("checkForScanning"));
    add->showModal();
    if (!m_lastCollectiblesToSelect.isEmpty())
        tellMainWindow(QStringLiteral("sourceListSelectionDidChange:"), {QVariant()});
}

// ---- One online result ----

void CBDocument::addRootItemWithResultMain(CBAddSearchResult* result)
{
    if (!result)
        return;
    // Counts results tried, not items inserted: a declined duplicate or a failed load counts as
    // well.
    ++g_addCounter;
    CBAddSearch* search = result->theSearch();
    // Set early, while the question may be on screen. It is taken back if the person declines and
    // again under the lock, and becomes true for good only after a successful load.
    if (search)
        search->setIsAdded(true);
    CBDebugLog(QStringLiteral("Adding"));
    result->setExistsInDatabase(true);

    // Asked before the lock is taken: a close may wait on it meanwhile.
    if (equivalentInDatabase(result)
        && CBModalRunner::shared().runQuestion(
               QStringLiteral("Already in Collection"),
               QStringLiteral("This item already exists in your database. Would you like to add it anyway?"),
               QStringLiteral("Yes"), QStringLiteral("No"))
               != CBAlertDefaultReturn) {
        // Declined before anything was inserted, so there is nothing to remove from the context.
        // Both searches lose their delegate.
        if (search) {
            search->setIsAdded(false);
            search->setSearchDelegate(nullptr);
        }
        result->setDidAdd(false);
        if (CBAddSearch* fetch = result->fetchResultSearch())
            fetch->setSearchDelegate(nullptr);
        sendIfAnswered(m_addController.get(), QStringLiteral("setStatusMessage:"), {QStringLiteral("Already in Collection")});
        CBDebugLog(QStringLiteral("%1 already in DB!!!").arg(result->resultDetails().value(QStringLiteral("title")).toString()));
        return;
    }

    // The document mutex is taken first and the insert lock second. As locals they are released in
    // reverse order, and both are held through the save at the end.
    const std::lock_guard<std::recursive_mutex> mutex(m_documentMutex);
    // A close waits for the insert; the lock goes back at 0 however the insert ends.
    struct InsertLock
    {
        CBConditionLock& lock;
        explicit InsertLock(CBConditionLock& held) : lock(held) { lock.lockWhenCondition(0); }
        ~InsertLock() { lock.unlockWithCondition(0); }
    } const inserting(*m_insertLock);
    if (search)
        search->setIsAdded(false);

    CBManagedObjectContext* context = m_managedObjectContext.get();
    // What the load makes is told apart from what the context held before it.
    const QList<CBManagedObject*> insertedBefore = context->insertedObjects();
    CBCollectible* item = insertCollectible(context);
    bool loaded = false;
    if (item) {
        item->autoSetIncrementedIndex();
        item->autoSetUniqueID();
        loaded = item->loadWithSearchResult(result->searchResultSource(), true);
        // Comes after the load, so a barcode the load has set wins over the one in the result's
        // details. The search field is updated last and sees both.
        addSearchValues(result->resultDetails(), item);
        item->updateSearchField();
    }
    if (m_undoManager->groupingLevel() > 0)
        m_undoManager->endUndoGrouping();

    // Loaded can be true only if there is an item, so the item needs no test of its own here.
    if (loaded) {
        item->setFieldDefaults();
        result->setDetailXML({});
        if (search)
            search->setIsAdded(true);
        result->setDidAdd(true);
        result->setExistsInDatabase(true);
        result->setIsChecked(false);
        result->reloadOutlineViewCell();
        if (auto* resultObject = dynamic_cast<CBObject*>(result))
            sendIfAnswered(m_addController.get(), QStringLiteral("setTitleAddSelected:"), {CBVariant(resultObject)});
        // A stored 1 gives status 1; every other value, such as 0 or 3, gives status 2.
        const bool wanted = CBUserDefaults::standardUserDefaults().integerForKey(kSearchPreferencesAddTo) == 1;
        item->setCollectionStatus(wanted ? 1 : 2);
        CBDebugLog(QStringLiteral("Successfully added collectible"));
        m_lastCollectiblesToSelect.append(CBVariant(item));
        // Kept apart from the list of items to select: takeAddedCollectibles hands this one over
        // and empties it.
        m_addedCollectibles.append(item);
    } else if (item) {
        // Undoing "the last group" would not remove the item while registration is off, and
        // could take an unrelated edit with it: the item and everything its load made go, and
        // the undo stack stays as it was.
        const QSet<CBManagedObject*> before(insertedBefore.cbegin(), insertedBefore.cend());
        // Example: the context held A, the insert made B and loading B made C and D. B is deleted
        // directly, C and D because they are not in the earlier set, and A stays.
        m_undoManager->disableUndoRegistration();
        context->deleteObject(item);
        for (CBManagedObject* made : context->insertedObjects())
            if (!before.contains(made))
                context->deleteObject(made);
        m_undoManager->enableUndoRegistration();
        CBDebugLog(QStringLiteral("The result could not be loaded: nothing added"));
    }

    // The test is >= because a declined result returns before reaching it. If the 300th result is
    // declined the counter stays at 300, the next one makes it 301, and the save happens then.
    if (g_addCounter >= kSaveEveryAdds) {
        // Reset before the save and whatever its outcome, so after a failed save the next attempt
        // here comes 300 results later.
        g_addCounter = 0;
        QString error;
        if (!context->save(&error))
            CBSystemLog(QStringLiteral("Save error: %1").arg(error));
    }
}

// Hands over the items added from search results since the last call, in the order they were
// added. The member is emptied in the same step, so a second call without a new add gives an empty
// list.
QList<CBCollectible*> CBDocument::takeAddedCollectibles()
{
    // The context keeps its objects, removed ones too, until it is reset: an item removed since
    // the add is no longer the add's.
    QList<CBCollectible*> kept;
    for (CBCollectible* item : std::exchange(m_addedCollectibles, {}))
        if (item->managedObjectContext() == m_managedObjectContext.get() && !item->isDeleted())
            kept.append(item);
    return kept;
}

// Fills in the barcode only where the collectible has none. The tests are for null, not for empty:
// an empty barcode already set is kept, and details without a "barcode" entry change nothing.
void CBDocument::addSearchValues(const QVariantMap& details, CBCollectible* collectible)
{
    if (!collectible || !collectible->getBarcode().isNull())
        return;
    const QString barcode = details.value(QStringLiteral("barcode")).toString();
    if (!barcode.isNull())
        collectible->setBarcode(barcode);
}

bool CBDocument::resultExistsInDatabase(const CBAddSearchResult* result) const
{
    // Matches on the result's own ID, so it finds this very result, whereas equivalentInDatabase
    // compares titles.
    return result && anyCollectibleMatches(m_managedObjectContext.get(), QStringLiteral("TAVID = %@"), {result->tavID()});
}

// Matches on the title alone, so a different item with the same title counts too. That is why
// addRootItemWithResultMain asks the person instead of refusing the add.
bool CBDocument::equivalentInDatabase(const CBAddSearchResult* result) const
{
    return result
           && anyCollectibleMatches(m_managedObjectContext.get(), QStringLiteral("Title = %@"),
                                    {result->resultDetails().value(QStringLiteral("title")).toString()});
}

// ---- Audio files ----

bool CBDocument::canShowAddLinkFilesWindow()
{
    return CBWindowController::canMakeWindowWithSubClass(kAddFilesWindowClass);
}

void CBDocument::showAddLinkFilesWindow(CBObject*)
{
    // The window is asked for only if it was loaded. The old controller goes before the new one is
    // made, so if none can be made the document is left without one.
    if (auto* previous = static_cast<CBWindowController*>(m_addFilesController.get()); previous && previous->isWindowLoaded())
        previous->window()->close();
    m_addFilesController.reset();
    std::unique_ptr<CBWindowController> files = CBWindowController::modalWindowWithSubClass(kAddFilesWindowClass);
    if (!files)
        return;
    // Stored only once a controller exists, so a failed attempt does not mark the screen as open.
    CBUserDefaults::standardUserDefaults().setObject(true, kAddFilesScreenIsOpen);
    files->setRootDocument(this);
    files->loadWindow();
    files->centerOnMainWindow();
    files->window()->show();
    // The window is shown without blocking, so the document has to own the controller after this
    // method returns.
    m_addFilesController = std::move(files);
}
