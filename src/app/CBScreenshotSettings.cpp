// The add and update settings dialog over the main window, in its full and its update-only
// layout, opened as the preferences window opens it (CBOpenAddUpdateSettings): made by class name
// through the modal factory, given the collection, loaded, centred on the main window, laid out,
// run modally. Nothing in the program opens the update-only layout; the scene sets it itself.

#include "CBScreenshotSteps.h"

#include "lookup/CBAddUpdateWindowController.h"
#include "shell/CBApplication.h"

#include <QDialog>
#include <QWindow>
#include <memory>

namespace {

QList<CBScreenshotStep> settingsScene(bool updateOnly)
{
    // Kept past the modal run: the picture is taken while it runs.
    auto controller = std::make_shared<std::unique_ptr<CBWindowController>>();
    return {
        {QStringLiteral("the settings dialog opened"), nullptr,
         [controller, updateOnly] {
             *controller = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAddUpdateWindowController"));
             auto* made = dynamic_cast<CBAddUpdateWindowController*>(controller->get());
             if (!made)
                 return;
             made->setRootDocument(CBApplication::sharedApplication()->mainWindowDocument());
             made->loadWindow();
             made->centerOnMainWindow();
             made->setUpdateOnlyLayout(updateOnly);
             made->showModal();
         }},
        {QStringLiteral("the settings dialog on screen"),
         [] {
             QWidget* dialog = CBVisibleTopLevel("addUpdateSettingsWindow");
             return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
         },
         nullptr},
        {QStringLiteral("the settings dialog drawn"), CBScreenshotAfter(500), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("settings-full"), [] { return settingsScene(false); })
CB_SCREENSHOT_SCENE(QStringLiteral("settings-update"), [] { return settingsScene(true); })
