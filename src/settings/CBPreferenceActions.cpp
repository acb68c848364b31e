/*
 * Carries out preference actions that reach past a settings page, into the application delegate,
 * the main window's collection or another dialog. Each function looks up the delegate or document
 * again when called, and copes with its absence by using the user defaults, returning early or
 * passing null on. Nothing is kept here; the caller owns the dialog that is reused.
 */
#include "settings/CBPreferenceActions.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddUpdateWindowController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

namespace {

CBApplicationDelegate* actionsApplicationDelegate()
{
    CBApplication* app = CBApplication::sharedApplication();
    return app ? app->delegate() : nullptr;
}

CBDocument* mainWindowDocument()
{
    CBApplication* app = CBApplication::sharedApplication();
    return app ? app->mainWindowDocument() : nullptr;
}

} // namespace

int CBLoanPeriodPreference()
{
    // Loans read the collection's period first, so that is the one to show and change.
    if (CBApplicationDelegate* delegate = actionsApplicationDelegate())
        return int(CBUserDefaults::integerValue(delegate->preferenceForKey(kPreferencesLoansNrDays)));
    return int(CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesLoansNrDays));
}

// Makes the same choice by delegate as CBLoanPeriodPreference, so a period set here is read back
// from the same place.
void CBSetLoanPeriodPreference(int days)
{
    if (CBApplicationDelegate* delegate = actionsApplicationDelegate())
        delegate->setPreference(days, kPreferencesLoansNrDays);
    else
        CBUserDefaults::standardUserDefaults().setObject(days, kPreferencesLoansNrDays);
}

void CBBrowseForPreferenceFolder(int tag, QWidget* window)
{
    // The callback takes its own copy of the key, as it may run after this function has returned.
    // Any tag but 1 or 2 gives an empty key: the panel still opens, but the chosen folder is not
    // stored.
    const QString key = tag == 1 ? kPreferencesUserTemplateFolder : tag == 2 ? kPreferencesSaveImageFolder : QString();
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    CBModalRunner::shared().beginOpenPanelSheet(options, window, [key](const QStringList& paths) {
        if (!paths.isEmpty() && !key.isEmpty())
            CBUserDefaults::standardUserDefaults().setObject(paths.last(), key);
    });
}

void CBReloadPreferenceTransients()
{
    CBDocument* document = mainWindowDocument();
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!context)
        return;
    QString error;
    const QList<CBManagedObject*> items = context->executeFetchRequest(CBFetchRequest(QStringLiteral("Item")), &error);
    // An error is only logged; the loop still goes through whatever the fetch returned.
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Reloading transients: %1").arg(error));
    for (CBManagedObject* object : items)
        if (auto* item = dynamic_cast<CBItem*>(object))
            item->reloadTransients();
}

void CBOpenAddUpdateSettings(std::unique_ptr<CBAddUpdateWindowController>& kept)
{
    if (!kept) {
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAddUpdateWindowController"));
        // Ownership passes to `kept` only when the cast succeeds; a window of another class stays
        // with `made` and is deleted at the end of this block.
        if (auto* dialog = dynamic_cast<CBAddUpdateWindowController*>(made.get())) {
            made.release();
            kept.reset(dialog);
        }
    }
    if (!kept) {
        CBDebugLog(QStringLiteral("openAddUpdateSettings: skipped: no add and update settings window"));
        return;
    }
    // Set on every opening, because the kept dialog outlives a change of the main window's
    // document.
    kept->setRootDocument(mainWindowDocument());
    kept->loadWindow();
    kept->centerOnMainWindow();
    kept->setUpdateOnlyLayout(false);
    kept->showModal();
}
