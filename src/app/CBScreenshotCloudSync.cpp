// The cloud sync window over the main window, signed in as the emulator's account, against the
// emulator's cloud (the script loads it): the window with its four figures and messages after the
// state query ("cloud-sync-window"), the same window while a run waits for a chunk the emulator
// holds back ("cloud-sync-running"), the error list after a run whose covers the cloud refused
// ("cloud-sync-errors"), the main window's sync button counting what waits ("cloud-sync-badge"),
// the alert of a state query answered with bytes that are no reply and the window beneath it
// ("cloud-sync-unreadable"), and the sheet of a finished run over its figures and messages
// ("cloud-sync-finished").
// A collection never synced against a cloud holding albums: the comparison of the first sync over
// the sync window as it opens ("cloud-sync-comparison", its link to the account's web collection)
// and its upload's changes sheet as it starts ("cloud-sync-first-sync"), and the sync
// window once that upload is done and the comparison closed ("cloud-sync-after-comparison").
// The sync command's offer to link the albums not linked yet, centred over the main window
// ("cloud-sync-link-offer").
// The window while its state query waits for the cloud (the script holds it at the emulator): no
// figure known yet ("cloud-sync-waiting"). A first sync whose comparison is closed unfinished: the
// figures the cloud's state told, local changes not known ("cloud-sync-not-finished").

#include "CBScreenshotSteps.h"
#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

// Left to the end of the process: the program quits right after the picture.
CBCloudSync*& cloudSyncSceneWindow()
{
    static CBCloudSync* window = nullptr;
    return window;
}

bool cloudSyncSceneShown(QWidget* widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// Signs in as the emulator's account and makes the collection one synced before at position 1 by
// that account, with two albums changed and one removed since.
void signInAsEmulatorAccount()
{
    CBAccountManager& account = CBAccountManager::sharedManager();
    account.setTavuserName(QStringLiteral("ann&co"));
    account.setTavpassword(QStringLiteral("secret"));
    account.saveLogin();
}

void prepareSyncedCollection()
{
    signInAsEmulatorAccount();
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    const QList<CBCollectible*> albums = document->allRootObjects();
    for (int i = 0; i < albums.size() && i < 2; ++i) {
        albums.at(i)->setConnectHash(QStringLiteral("LOCAL-%1").arg(i + 1));
        albums.at(i)->setDirty(true);
    }
    document->managedObjectContext()->save();
    document->setDeletedCollectibles({QStringLiteral("REMOVED-0001")});
    document->setPreference(1, kSyncPersistLastUpdateCount);
    document->setPreference(QStringLiteral("1001"), kSyncPersistLastSyncedUserID);
    document->setPreference(0, kSyncPersistLastClearCount);
    document->setApplicationPreference(document->preferenceForKey(kSyncPersistDBGUID), kLastSyncDBGUID);
}

// Signs in as the emulator's account; the collection was never synced.
void prepareNeverSyncedCollection()
{
    signInAsEmulatorAccount();
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    document->setPreference(-1, kSyncPersistLastUpdateCount);
    document->setApplicationPreference(QString(), kLastSyncDBGUID);
    document->setApplicationPreference(1, kConnectRevisionNumber);
}

// Opens the window as the sync command opens it, left up without a modal run so the scene goes on.
CBScreenshotStep openCloudSyncWindowStep(std::function<void()> prepare = prepareSyncedCollection)
{
    return {QStringLiteral("the open collection"),
            [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
            [prepare] {
                prepare();
                CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCloudSync"));
                cloudSyncSceneWindow() = dynamic_cast<CBCloudSync*>(made.release());
                CBCloudSync* window = cloudSyncSceneWindow();
                window->setRootDocument(document);
                window->loadWindow();
                window->centerOnMainWindow();
                window->window()->show();
            }};
}

// The window while the cloud has not answered its state query yet.
QList<CBScreenshotStep> cloudSyncWaitingSteps()
{
    return {openCloudSyncWindowStep(),
            {QStringLiteral("the state query under way"),
             [] {
                 CBCloudSync* window = cloudSyncSceneWindow();
                 return window && cloudSyncSceneShown(window->window()) && window->stateQueryWaits();
             },
             nullptr},
            {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

// The main window's sync button once the cloud has told its figures for that collection.
QList<CBScreenshotStep> cloudSyncBadgeSteps()
{
    return {{QStringLiteral("the open collection"),
             [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
             [] {
                 prepareSyncedCollection();
                 CBApplication::sharedApplication()->mainWindowDocument()->tellMainWindow(QStringLiteral("updateSyncStatus:"),
                                                                                          {false});
             }},
            {QStringLiteral("the cloud's answer drawn"), CBScreenshotAfter(2500), nullptr}};
}

CBScreenshotStep cloudSyncReadyStep(std::function<void()> act = {})
{
    return {QStringLiteral("the figures after the state query"),
            [] {
                CBCloudSync* window = cloudSyncSceneWindow();
                return window && cloudSyncSceneShown(window->window()) && window->synchronizeCount() > 0;
            },
            std::move(act)};
}

void cloudSyncSceneStart()
{
    cloudSyncSceneWindow()->syncButton()->click();
}

QList<CBScreenshotStep> cloudSyncWindowSteps()
{
    return {openCloudSyncWindowStep(), cloudSyncReadyStep(), {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> cloudSyncRunningSteps()
{
    return {openCloudSyncWindowStep(), cloudSyncReadyStep(cloudSyncSceneStart),
            {QStringLiteral("the run under way"), [] { return cloudSyncSceneWindow()->isRunning(); }, nullptr},
            {QStringLiteral("the progress drawn"), CBScreenshotAfter(1200), nullptr}};
}

QList<CBScreenshotStep> cloudSyncErrorsSteps()
{
    return {openCloudSyncWindowStep(), cloudSyncReadyStep(cloudSyncSceneStart),
            {QStringLiteral("the error list"), [] { return cloudSyncSceneShown(CBVisibleTopLevel("errorListPanel")); },
             nullptr},
            {QStringLiteral("the rows drawn"), CBScreenshotAfter(700), nullptr}};
}

void cloudSyncSceneClick(const char* window, const char* button)
{
    if (QWidget* shown = CBVisibleTopLevel(window))
        if (auto* found = shown->findChild<QPushButton*>(QLatin1String(button)))
            found->click();
}

// The sync window asks the cloud, finds albums on both sides and opens the comparison; Upload.
QList<CBScreenshotStep> firstSyncSteps()
{
    return {openCloudSyncWindowStep(prepareNeverSyncedCollection),
            {QStringLiteral("the comparison over the sync window"),
             [] { return cloudSyncSceneShown(CBVisibleTopLevel("Connectv1")); },
             [] { cloudSyncSceneClick("Connectv1", "syncUpButton"); }},
            {QStringLiteral("the changes sheet"), [] { return cloudSyncSceneShown(CBVisibleTopLevel("changesPanel")); },
             nullptr}};
}

// The comparison as it opens over the sync window: the login line with the link to the account's
// web collection ("cloud-sync-comparison").
QList<CBScreenshotStep> cloudSyncComparisonSteps()
{
    return {openCloudSyncWindowStep(prepareNeverSyncedCollection),
            {QStringLiteral("the comparison over the sync window"),
             [] { return cloudSyncSceneShown(CBVisibleTopLevel("Connectv1")); }, nullptr},
            {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

// The comparison closed before anything was compared or sent: the sync window behind it says so.
QList<CBScreenshotStep> cloudSyncNotFinishedSteps()
{
    return {openCloudSyncWindowStep(prepareNeverSyncedCollection),
            {QStringLiteral("the comparison over the sync window"),
             [] { return cloudSyncSceneShown(CBVisibleTopLevel("Connectv1")); },
             [] { cloudSyncSceneClick("Connectv1", "closeButton"); }},
            {QStringLiteral("the sync window after the comparison"),
             [] {
                 CBCloudSync* window = cloudSyncSceneWindow();
                 return window && window->synchronizeCount() > 0 && !CBVisibleTopLevel("Connectv1");
             },
             nullptr},
            {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> cloudSyncFirstSyncSteps()
{
    QList<CBScreenshotStep> steps = firstSyncSteps();
    steps.append({QStringLiteral("the rows drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

QList<CBScreenshotStep> cloudSyncAfterComparisonSteps()
{
    QList<CBScreenshotStep> steps = firstSyncSteps();
    steps.last().act = [] { cloudSyncSceneClick("changesPanel", "changesPanelActionButton"); };
    steps.append({{QStringLiteral("the upload's success"),
                   [] { return CBVisibleAlert("Changes processed successfully.") != nullptr; },
                   [] { CBPressAlertButton(CBVisibleAlert("Changes processed successfully."), "OK"); }},
                  {QStringLiteral("the cover question"), [] { return CBVisibleAlert("Would you like to upload") != nullptr; },
                   [] { CBPressAlertButton(CBVisibleAlert("Would you like to upload"), "No"); }},
                  {QStringLiteral("the comparison at rest"),
                   [] { return !cloudSyncSceneShown(CBVisibleTopLevel("progressPanel")); },
                   [] { cloudSyncSceneClick("Connectv1", "closeButton"); }},
                  {QStringLiteral("the figures asked again"),
                   [] { return cloudSyncSceneWindow() && cloudSyncSceneWindow()->synchronizeCount() > 1; }, nullptr},
                  {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}});
    return steps;
}

// A visible alert (a sheet of the window or on its own), once it is drawn.
bool cloudSyncSceneAlertShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && cloudSyncSceneShown(widget))
            return true;
    return false;
}

// The state query answered with what is no encoded reply (the script arms the emulator with
// 64 KiB of random bytes): the "Sync State Failed" sheet.
QList<CBScreenshotStep> cloudSyncUnreadableSteps()
{
    return {openCloudSyncWindowStep(), cloudSyncReadyStep(),
            {QStringLiteral("the state query's alert"), cloudSyncSceneAlertShown, nullptr},
            {QStringLiteral("the alert drawn"), CBScreenshotAfter(700), nullptr}};
}

// A run to its end: the "Finished syncing changes" sheet over the figures as they stand after it.
QList<CBScreenshotStep> cloudSyncFinishedSteps()
{
    return {openCloudSyncWindowStep(), cloudSyncReadyStep(cloudSyncSceneStart),
            {QStringLiteral("the finished sheet"),
             [] {
                 QMessageBox* sheet = CBVisibleAlert("Finished syncing changes");
                 return sheet && cloudSyncSceneShown(sheet);
             },
             nullptr},
            {QStringLiteral("the sheet drawn"), CBScreenshotAfter(700), nullptr}};
}

// The link offer, by its title: the check-box message has no name of its own.
QWidget* cloudSyncLinkOffer()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == QLatin1String("Link with Atlas") && cloudSyncSceneShown(widget))
            return widget;
    return nullptr;
}

// The sync command as its menu item runs it; it waits in the offer's modal run, so it is called
// from the event loop and the scene goes on.
QList<CBScreenshotStep> cloudSyncLinkOfferSteps()
{
    return {{QStringLiteral("the open collection"),
             [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
             [] {
                 prepareSyncedCollection();
                 QTimer::singleShot(0, [] {
                     if (CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate())
                         delegate->performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
                 });
             }},
            {QStringLiteral("the link offer"), [] { return cloudSyncLinkOffer() != nullptr; }, nullptr},
            {QStringLiteral("the offer drawn"), CBScreenshotAfter(700), nullptr}};
}

} // namespace

CB_SCREENSHOT_SCENE("cloud-sync-link-offer", cloudSyncLinkOfferSteps)
CB_SCREENSHOT_SCENE("cloud-sync-window", cloudSyncWindowSteps)
CB_SCREENSHOT_SCENE("cloud-sync-waiting", cloudSyncWaitingSteps)
CB_SCREENSHOT_SCENE("cloud-sync-not-finished", cloudSyncNotFinishedSteps)
CB_SCREENSHOT_SCENE("cloud-sync-comparison", cloudSyncComparisonSteps)
CB_SCREENSHOT_SCENE("cloud-sync-first-sync", cloudSyncFirstSyncSteps)
CB_SCREENSHOT_SCENE("cloud-sync-after-comparison", cloudSyncAfterComparisonSteps)
CB_SCREENSHOT_SCENE("cloud-sync-unreadable", cloudSyncUnreadableSteps)
CB_SCREENSHOT_SCENE("cloud-sync-finished", cloudSyncFinishedSteps)
CB_SCREENSHOT_SCENE("cloud-sync-running", cloudSyncRunningSteps)
CB_SCREENSHOT_SCENE("cloud-sync-errors", cloudSyncErrorsSteps)
CB_SCREENSHOT_SCENE("cloud-sync-badge", cloudSyncBadgeSteps)
