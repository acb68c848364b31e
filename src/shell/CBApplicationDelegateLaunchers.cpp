// The windows not tied to one item: preferences, account, exports and imports, cloud sync.

#include "shell/CBApplicationDelegate.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"
#include "shell/CBWindowController.h"

#include <QDialog>

#include <algorithm>
#include <array>

namespace {

// These names are resolved to window classes at run time. A name that no class answers to doesn't
// stop the program: the command is reported unavailable, or the step is skipped.
const QString kPreferencesClass = QStringLiteral("CBPreferences2Controller");
const QString kAccountClass = QStringLiteral("CBMyTavAccountWindowController");
// The cloud sync window; on a first sync it opens the web-collection comparison itself.
const QString kCloudSyncClass = QStringLiteral("CBCloudSync");
// Only the link offer before a cloud sync uses this window. Without it the sync goes ahead and no
// offer is made.
const QString kCheckboxMessageClass = QStringLiteral("CBCheckboxMessageController");

// The settings the folder tree and the list columns are built by.
const std::array<const QString*, 6> kTreeAndColumnSettings = {
    &kPreferencesCounterInTreeFolders,      &kPreferencesShowLastFirstName,
    &kPreferencesSortOnPersonDisplayName,   &kPreferencesDoNotSortOnSortTitle,
    &kPreferencesShowSortTitlesForCollectibles, &kPreferencesShowSortNamesForSeries,
};

// The export and import commands and their windows, for validation.
struct Launcher
{
    // The whole selector, colon included, since launcherFor compares complete strings:
    // "runXMLExport:" is found, "runXMLExport" is not.
    const char* command;
    // Must match the name that the command's run method passes to runLauncherWindow. The two are
    // written separately, so changing one alone would make validation test a different class from
    // the one that opens.
    const char* windowClass;
};

// launcherFor hands out pointers into this table, which stay valid because it lives as long as the
// program.
constexpr Launcher kLaunchers[] = {
    {"runMobileExport:", "CBMobileExportWindowController"},
    {"runXMLExport:", "CBXMLExportWindowController"},
    {"runTxtExport:", "CBTxtExportWindowControllerChild"},
    {"runTxtImport:", "CBTxtImportWindowControllerChild"},
    {"runXMLImport:", "CBXMLImportWindowController"},
};

// Null means only that the command is not an export or import; launcherAvailable then goes on to
// its other groups.
const Launcher* launcherFor(const QString& command)
{
    for (const Launcher& launcher : kLaunchers)
        if (command == QLatin1String(launcher.command))
            return &launcher;
    return nullptr;
}

// The preferences window pages its own commands open.
constexpr std::array<const char*, 4> kPreferencePages = {
    "showOnlineSearch", "showAutoCapitalization", "showRecognizedArticles", "showFolders",
};

// The document tools the delegate forwards.
constexpr std::array<const char*, 4> kToolCommands = {
    "showSortFieldEditor:", "showReAssingIndexEditor:", "updateFileLinks:", "moveImages:",
};

// Null when the main window has no document. The lookup is made afresh on each call, so no
// document pointer is kept between commands.
CBDocument* openDocumentForLaunchers()
{
    return CBApplication::sharedApplication()->mainWindowDocument();
}

// The values come in the fixed order of kTreeAndColumnSettings, so two results are equal exactly
// when none of the settings changed between the calls. showPreferences depends on this.
QList<qlonglong> treeAndColumnSettings()
{
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    QList<qlonglong> values;
    for (const QString* key : kTreeAndColumnSettings)
        values.append(defaults.integerForKey(*key));
    return values;
}

// With no open document the message is dropped, so callers can send it without checking first.
void tellMainWindow(const QString& selector, const QVariantList& arguments = {})
{
    if (CBDocument* document = openDocumentForLaunchers())
        document->tellMainWindow(selector, arguments);
}

// One unlinked object that wants the question is enough, and the search stops there. An empty list
// gives false, so an empty collection goes straight on to the sync window.
bool hasUnlinkedToOffer(const QList<CBObject*>& objects)
{
    for (CBObject* object : objects) {
        if (object->valueForKey(QStringLiteral("isLinked")).toBool())
            continue;
        // An object that answers the selector decides for itself. The C++ method is the fallback
        // for collectibles that don't answer it, and an object that is neither counts as not
        // asking.
        const QString ask = QStringLiteral("shouldAskAboutLinking");
        const auto* collectible = dynamic_cast<const CBCollectible*>(object);
        const bool offer = object->respondsToSelector(ask) ? object->valueForKey(ask).toBool()
                                                             : collectible && collectible->shouldAskAboutLinking();
        if (offer)
            return true;
    }
    return false;
}

// There is a single button, so the answer carries no choice, and callers can ignore what the sheet
// returns.
CBAlert syncAlert(const QString& text)
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Sync with TAV Cloud");
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

} // namespace

// Binds selector strings to the methods, so that menus, the toolbar and performSelector can reach
// them by name. A method renamed in C++ must keep its string here, because callers know only the
// string.
void CBApplicationDelegate::registerLauncherKeys(CBClass& cls)
{
    using T = CBApplicationDelegate;
    // The class is captured by reference because this helper is used only during registration. The
    // inner lambda outlives the call, so it holds the member pointer by value.
    auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        // value(0) gives an empty variant when the list has no arguments, so a call without a
        // sender doesn't read past the end.
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("showPreferences:", &T::showPreferences);
    withSender("showMyTAVAccount:", &T::showMyTAVAccount);
    withSender("runMobileExport:", &T::runMobileExport);
    withSender("runXMLExport:", &T::runXMLExport);
    withSender("runTxtExport:", &T::runTxtExport);
    withSender("runTxtImport:", &T::runTxtImport);
    withSender("runXMLImport:", &T::runXMLImport);
    withSender("syncWithConnect:", &T::syncWithConnect);
    // The toolbar's sync badge runs the same command as the menu.
    withSender("syncWithCloud:", &T::syncWithConnect);
    withSender("showSortFieldEditor:", &T::showSortFieldEditor);
    withSender("showReAssingIndexEditor:", &T::showReAssingIndexEditor);
    withSender("updateFileLinks:", &T::updateFileLinks);
    withSender("moveImages:", &T::moveImages);
    // The page is registered with a colon but passed on without one: "showFolders" becomes the
    // command "showFolders:", and the preferences window is then asked for "showFolders".
    // Capturing the bare pointer is sound because it points to a string literal.
    for (const char* page : kPreferencePages) {
        cls.addOperation(QLatin1String(page) + u':', [page](CBObject* o, const QVariantList&) {
            static_cast<T*>(o)->showPreferencesPage(QLatin1String(page));
            return QVariant();
        });
    }
    cls.addOperation(QStringLiteral("loadPreferencesController"), &T::loadPreferencesController);
    cls.addOperation(QStringLiteral("getPrefController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->getPrefController()); });
    cls.addOperation(QStringLiteral("releasePreferences"), &T::releasePreferences);
    cls.addOperation(QStringLiteral("showPreferencesByTag:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showPreferencesByTag(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showPreferencesByTag:withInvalidMessage:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showPreferencesByTag(a.value(0).toInt(), a.value(1).toString());
        return QVariant();
    });
    cls.addKey(QStringLiteral("showPreferencesEnabled"), &T::showPreferencesEnabled);
    cls.addKey(QStringLiteral("isLinkingFromConnect"), &T::isLinkingFromConnect);
    // The account sheet's end: the main window shows the cloud state again, with the count.
    cls.addOperation(QStringLiteral("didEndTavAccountSheet:returnCode:contextInfo:"), [](CBObject*, const QVariantList&) {
        tellMainWindow(QStringLiteral("updateSyncStatus:totalCloudItemsNotification:"), {QVariant(), true});
        return QVariant();
    });
    // syncWithConnect performs this selector when its login alert ends, which takes the user from
    // the alert to the account window.
    cls.addOperation(QStringLiteral("didEndNeedLogin:returnCode:contextInfo:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->showMyTAVAccount(nullptr);
        return QVariant();
    });
}

// ---- Availability ----

std::optional<bool> CBApplicationDelegate::launcherAvailable(const QString& action) const
{
    // The groups are tried in turn, and the first one that knows the action gives the answer.
    if (const Launcher* launcher = launcherFor(action)) {
        if (!CBWindowController::canMakeWindowWithSubClass(QLatin1String(launcher->windowClass)))
            return false;
        // The import window hands its file to the document's counter and importer.
        return action != u"runXMLImport:" || CBDocument::canImportXML();
    }
    // For "showFolders:" the last character is cut off and "showFolders" is found in the list. The
    // colon test comes first, which also keeps chopped(1) from running on an empty string.
    const bool preferencePage = action.endsWith(u':')
                                && std::any_of(kPreferencePages.begin(), kPreferencePages.end(), [&action](const char* page) {
                                       return action.chopped(1) == QLatin1String(page);
                                   });
    if (action == u"showPreferences:" || preferencePage)
        return CBWindowController::canMakeWindowWithSubClass(kPreferencesClass);
    if (action == u"showMyTAVAccount:")
        return CBWindowController::canMakeWindowWithSubClass(kAccountClass);
    // Only the document and the window class count here. The example database and a missing login
    // leave the command enabled, and syncWithConnect explains them in an alert.
    if (action == u"syncWithConnect:" || action == u"syncWithCloud:")
        return openDocumentForLaunchers() && CBWindowController::canMakeWindowWithSubClass(kCloudSyncClass);
    for (const char* tool : kToolCommands) {
        if (action == QLatin1String(tool)) {
            CBDocument* document = openDocumentForLaunchers();
            // The collection opens the tool's window by class name: no window class, no command.
            return document && document->respondsToSelector(action) && CBDocument::canRunTool(action);
        }
    }
    // No value means the action belongs to none of these groups, which is different from false, a
    // known command that can't run now.
    return std::nullopt;
}

// ---- Preferences ----

void CBApplicationDelegate::loadPreferencesController()
{
    // A new window is built on each call, even when one is already held. If that fails,
    // m_prefController keeps what it had, so callers test the member afterwards.
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kPreferencesClass);
    if (!window) {
        CBDebugLog(QStringLiteral("Preferences skipped: no window class %1").arg(kPreferencesClass));
        return;
    }
    if (window->respondsToSelector(QStringLiteral("setDelegate:")))
        window->performSelector(QStringLiteral("setDelegate:"), {CBVariant(this)});
    window->loadWindow();
    window->centerOnMainWindow();
    window->window()->raise();
    // The window the previous command made goes now, not while it is still being run. It goes
    // before the new one is kept: going, it tells this delegate to release its window.
    m_prefController.reset();
    // Moving straight into a full member would store the new window before destroying the old one,
    // and the old window's release call would then destroy the new one. With the member emptied
    // first, that call finds nothing to release.
    m_prefController = std::move(window);
}

// Builds the window on first request without showing it. The delegate keeps ownership: the pointer
// is good only until the next load or releasePreferences, and is null if the window can't be made.
CBWindowController* CBApplicationDelegate::getPrefController()
{
    if (!m_prefController)
        loadPreferencesController();
    return m_prefController.get();
}

void CBApplicationDelegate::releasePreferences()
{
    m_prefController.reset();
}

bool CBApplicationDelegate::showPreferencesEnabled() const
{
    return openDocumentForLaunchers() != nullptr;
}

void CBApplicationDelegate::showPreferencesByTag(int, const QString&) {}

void CBApplicationDelegate::showPreferences(CBObject*)
{
    // Must be read before the window runs, because the user changes the settings while showModal
    // is blocking.
    const QList<qlonglong> before = treeAndColumnSettings();
    loadPreferencesController();
    if (!m_prefController)
        return;
    m_prefController->showModal();
    // The tree and columns are rebuilt only on a real change: if the folder counter goes from 0 to
    // 1, the first entries differ and both messages are sent. Closing the window unchanged skips
    // them.
    if (treeAndColumnSettings() != before) {
        tellMainWindow(QStringLiteral("reloadOutlineView"));
        tellMainWindow(QStringLiteral("setupTableColumns"));
    }
    // Sent regardless of the comparison, which covers only the tree and column settings.
    tellMainWindow(QStringLiteral("refreshDetailView"));
}

void CBApplicationDelegate::showPreferencesPage(const QString& page)
{
    loadPreferencesController();
    if (!m_prefController)
        return;
    // The page has to be chosen before showModal, which doesn't return until the window closes. An
    // unknown page is logged and the window opens anyway.
    if (m_prefController->respondsToSelector(page))
        m_prefController->performSelector(page);
    else
        CBDebugLog(QStringLiteral("The preferences window has no page %1").arg(page));
    m_prefController->showModal();
}

// ---- Account ----

void CBApplicationDelegate::showMyTAVAccount(CBObject*)
{
    CBDocument* document = openDocumentForLaunchers();
    if (!CBWindowController::canMakeWindowWithSubClass(kAccountClass)) {
        CBDebugLog(QStringLiteral("showMyTAVAccount: skipped: no window class %1").arg(kAccountClass));
        return;
    }
    // The sheet reports its end through the selector registered in registerLauncherKeys, and that
    // handler refreshes the sync state in the main window. The document may be null here.
    CBWindowController* sheet = CBWindowController::beginSheetWindowWithSubClass(
        kAccountClass, CBApplication::sharedApplication()->mainWindow(), document, this,
        QStringLiteral("didEndTavAccountSheet:returnCode:contextInfo:"));
    if (sheet && sheet->isWindowLoaded()) {
        sheet->window()->activateWindow();
        sheet->window()->raise();
    }
}

// ---- Exports and imports ----

bool CBApplicationDelegate::runLauncherWindow(const QString& className, bool loadFirst, bool aroundTextFormats)
{
    CBDocument* document = openDocumentForLaunchers();
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(className);
    if (!window) {
        CBDebugLog(QStringLiteral("%1 skipped: no window class of that name").arg(className));
        return false;
    }
    // Set before loading and showing, so the window has its document during both.
    window->setRootDocument(document);
    if (loadFirst)
        window->loadWindow();
    window->centerOnMainWindow();
    // The text windows work around the main table: the selection is saved before the window runs,
    // then the columns and the sort order are set up again once it has closed.
    if (aroundTextFormats) {
        tellMainWindow(QStringLiteral("saveSelectedTableViewIDs"));
        CBSystemLog(QStringLiteral("window: %1").arg(window->window()->windowTitle()));
    }
    window->showModal();
    if (aroundTextFormats) {
        tellMainWindow(QStringLiteral("setupTableColumns"));
        tellMainWindow(QStringLiteral("sortFieldDidChange"));
    }
    // True says only that the window was shown and closed, not that anything was exported or
    // imported. The window is destroyed on return.
    return true;
}

void CBApplicationDelegate::runMobileExport(CBObject*)
{
    runLauncherWindow(QStringLiteral("CBMobileExportWindowController"), true, false);
}
void CBApplicationDelegate::runXMLExport(CBObject*)
{
    runLauncherWindow(QStringLiteral("CBXMLExportWindowController"), true, false);
}
void CBApplicationDelegate::runTxtExport(CBObject*)
{
    // The last flag asks for the table work before and after the window; the text export and
    // import set it, while the mobile and XML commands don't.
    runLauncherWindow(QStringLiteral("CBTxtExportWindowControllerChild"), true, true);
}
void CBApplicationDelegate::runTxtImport(CBObject*)
{
    runLauncherWindow(QStringLiteral("CBTxtImportWindowControllerChild"), true, true);
}

void CBApplicationDelegate::runXMLImport(CBObject*)
{
    // launcherAvailable makes the same test, but the command can also be performed by its selector
    // without validation, so it is repeated here.
    if (!CBDocument::canImportXML()) {
        CBDebugLog(QStringLiteral("runXMLImport: skipped: no XML counter or importer class"));
        return;
    }
    runLauncherWindow(QStringLiteral("CBXMLImportWindowController"), false, false);
}

// ---- Cloud sync ----

QList<CBObject*> CBApplicationDelegate::linkObjectsForSync(CBDocument* document) const
{
    // The pointers are borrowed from the document, so the list must not outlive it. A null
    // document gives an empty list.
    QList<CBObject*> objects;
    if (document)
        for (CBCollectible* collectible : document->allRootObjects())
            objects.append(collectible);
    return objects;
}

void CBApplicationDelegate::neverAskAboutLinkingForSync(const QList<CBObject*>& objects)
{
    // Applies to every object passed in, including those already linked.
    for (CBObject* object : objects)
        object->performSelector(QStringLiteral("neverAskAboutLinking"));
}

void CBApplicationDelegate::syncWithConnect(CBObject* sender)
{
    // The checks run in order: no document ends quietly, the example database and a missing login
    // end with an alert, and only then come the link offer and the sync window. After logging in,
    // the user has to start the sync again.
    CBDocument* document = openDocumentForLaunchers();
    if (!document)
        return;
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (document->isAddingToExampleDB()) {
        CBModalRunner::shared().beginAlertSheet(
            syncAlert(QStringLiteral("The example database is currently active. You cannot sync this database. "
                                     "Create a new database first or open an existing one.")),
            mainWindow, {});
        return;
    }
    CBCloudServices* cloud = CBCloudServices::installed();
    // The login is asked for only when a cloud service is installed; having none is treated like
    // being logged out.
    if (!cloud || !cloud->retrieveLogin()) {
        CBModalRunner::shared().beginAlertSheet(
            syncAlert(QStringLiteral("You need to be logged in to your TAV Cloud account to enable Cloud "
                                     "synchronization. Login first.")),
            mainWindow, [this](int, bool) { performSelector(QStringLiteral("didEndNeedLogin:returnCode:contextInfo:"), {QVariant(), 0, QVariant()}); });
        return;
    }

    const QList<CBObject*> linkObjects = linkObjectsForSync(document);
    if (hasUnlinkedToOffer(linkObjects)) {
        // Stays true while the offer and any linking it starts are running, so code reading the
        // isLinkingFromConnect key can tell this linking from one started elsewhere. It is cleared
        // before the sync window opens, whichever way the offer ended.
        m_isLinkingFromConnect = true;
        if (std::unique_ptr<CBWindowController> dialog = CBWindowController::modalWindowWithSubClass(kCheckboxMessageClass)) {
            dialog->setRootDocument(document);
            // Lowercased because it stands in the middle of a sentence: "Books" would give "You
            // have selected books that are not linked to Atlas."
            const QString items = collectiblesName().toLower();
            dialog->performSelector(
                QStringLiteral("initWithTitle:message:checkboxTitle:checkboxState:"),
                {QStringLiteral("Link with Atlas"),
                 QStringLiteral("You have selected %1 that are not linked to Atlas. Would you like to link those now?").arg(items),
                 QStringLiteral("Never ask again for these %1").arg(items), false});
            dialog->centerOnMainWindow();
            dialog->showModal();
            // The checkbox counts whichever button was pressed, so a user can decline to link and
            // still stop the question. Both answers are read while the dialog object still exists.
            if (dialog->performSelector(QStringLiteral("checkboxState")).toBool())
                neverAskAboutLinkingForSync(linkObjects);
            // Only a return code of 1 starts the linking. Any other answer goes on to the sync
            // window.
            if (dialog->performSelector(QStringLiteral("returnCode")).toInt() == 1)
                performSelector(QStringLiteral("linkAllItems:"), {CBVariant(sender)});
        } else {
            CBDebugLog(QStringLiteral("syncWithConnect: no link offer, the message window is missing"));
        }
    }
    m_isLinkingFromConnect = false;

    if (std::unique_ptr<CBWindowController> sync = CBWindowController::modalWindowWithSubClass(kCloudSyncClass)) {
        sync->setRootDocument(document);
        sync->loadWindow();
        sync->centerOnMainWindow();
        sync->showModal();
    }
    // Nothing is assigned between the two calls. The pair makes observers read the menu title
    // again, since a sync may have changed what it should say.
    willChangeValueForKey(QStringLiteral("connectURLMenuItemTitle"));
    didChangeValueForKey(QStringLiteral("connectURLMenuItemTitle"));
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("updateSyncStatus:"), {false});
}

// ---- Document tools ----

void CBApplicationDelegate::forwardToolCommand(const QString& selector, CBObject* sender)
{
    // The document answers to the same selector as the delegate, so "moveImages:" arrives here and
    // is passed on under that name. The check is needed because a selector can be performed
    // without going through launcherAvailable.
    CBDocument* document = openDocumentForLaunchers();
    if (!document || !document->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("%1 skipped: no open collection that answers it").arg(selector));
        return;
    }
    document->performSelector(selector, {CBVariant(sender)});
}

void CBApplicationDelegate::showSortFieldEditor(CBObject* sender) { forwardToolCommand(QStringLiteral("showSortFieldEditor:"), sender); }
void CBApplicationDelegate::showReAssingIndexEditor(CBObject* sender) { forwardToolCommand(QStringLiteral("showReAssingIndexEditor:"), sender); }
void CBApplicationDelegate::updateFileLinks(CBObject* sender) { forwardToolCommand(QStringLiteral("updateFileLinks:"), sender); }
void CBApplicationDelegate::moveImages(CBObject* sender) { forwardToolCommand(QStringLiteral("moveImages:"), sender); }
