// The web-collection comparison window over the main window, signed in as the emulator's account,
// against the emulator's web collection (the script loads it): the window itself
// ("connect-window"), the changes sheet of an upload comparison with its remove, add and update
// rows ("connect-changes"), the cover sheet after the upload ("connect-covers"), and the progress
// sheet while the emulator holds the comparison's reply back ("connect-progress").

#include "CBScreenshotSteps.h"
#include "cloud/CBConnectWindowController.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBCollectible.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QPushButton>
#include <QWindow>

namespace {

// Left to the end of the process: the program quits right after the picture.
CBConnectWindowController*& connectSceneWindow()
{
    static CBConnectWindowController* window = nullptr;
    return window;
}

bool connectSceneShown(QWidget* widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// Signs in as the emulator's account, gives the first album the hash of the web collection's
// "Blue Hour" (so it differs: an update row) and opens the window as the cloud sync opens it,
// left up without a modal run so the scene goes on.
CBScreenshotStep openConnectWindowStep()
{
    return {QStringLiteral("the open collection"),
            [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
            [] {
                CBAccountManager& account = CBAccountManager::sharedManager();
                account.setTavuserName(QStringLiteral("ann&co"));
                account.setTavpassword(QStringLiteral("secret"));
                account.saveLogin();
                CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                const QList<CBCollectible*> albums = document->allRootObjects();
                if (!albums.isEmpty()) {
                    albums.first()->setConnectHash(QStringLiteral("A1B2C3D4-0001"));
                    document->managedObjectContext()->save();
                }
                std::unique_ptr<CBWindowController> made
                    = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBConnectWindowController"));
                connectSceneWindow() = dynamic_cast<CBConnectWindowController*>(made.release());
                CBConnectWindowController* window = connectSceneWindow();
                window->setRootDocument(document);
                window->loadWindow();
                window->centerOnMainWindow();
                window->window()->show();
            }};
}

CBScreenshotStep windowShownStep(std::function<void()> act = {})
{
    return {QStringLiteral("the comparison window"),
            [] { return connectSceneWindow() && connectSceneShown(connectSceneWindow()->window()); }, std::move(act)};
}

void clickUpload()
{
    connectSceneWindow()->upButton()->click();
}

QList<CBScreenshotStep> connectWindowSteps()
{
    return {openConnectWindowStep(), windowShownStep(), {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> connectChangesSteps()
{
    return {openConnectWindowStep(), windowShownStep(clickUpload),
            {QStringLiteral("the changes sheet"), [] { return connectSceneShown(connectSceneWindow()->changesPanel()); },
             nullptr},
            {QStringLiteral("the rows drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> connectCoversSteps()
{
    return {openConnectWindowStep(), windowShownStep(clickUpload),
            {QStringLiteral("the changes sheet"), [] { return connectSceneShown(connectSceneWindow()->changesPanel()); },
             [] { connectSceneWindow()->changesPanelActionButton()->click(); }},
            {QStringLiteral("the upload's success"), [] { return CBVisibleAlert("Changes processed successfully.") != nullptr; },
             [] { CBPressAlertButton(CBVisibleAlert("Changes processed successfully."), "OK"); }},
            {QStringLiteral("the cover question"), [] { return CBVisibleAlert("Would you like to upload") != nullptr; },
             [] { CBPressAlertButton(CBVisibleAlert("Would you like to upload"), "Yes"); }},
            {QStringLiteral("the cover sheet"), [] { return connectSceneShown(connectSceneWindow()->uploadCoverPanel()); },
             nullptr},
            {QStringLiteral("the cover rows drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> connectProgressSteps()
{
    return {openConnectWindowStep(), windowShownStep(clickUpload),
            {QStringLiteral("the progress sheet"), [] { return connectSceneShown(connectSceneWindow()->progressPanel()); },
             nullptr},
            {QStringLiteral("the progress drawn"), CBScreenshotAfter(700), nullptr}};
}

} // namespace

CB_SCREENSHOT_SCENE("connect-window", connectWindowSteps)
CB_SCREENSHOT_SCENE("connect-changes", connectChangesSteps)
CB_SCREENSHOT_SCENE("connect-covers", connectCoversSteps)
CB_SCREENSHOT_SCENE("connect-progress", connectProgressSteps)
