// The account sheet as a person opens it from Collection > TAV Cloud Account… over the main
// window, a user name typed into its empty fields: "account-sheet".

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

namespace {

// The main window's menu item that sends showMyTAVAccount:.
QAction* accountSceneMenuItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    for (QAction* action : main->findChildren<QAction*>())
        if (action->property("action").toString() == QLatin1String("showMyTAVAccount:"))
            return action;
    return nullptr;
}

QWidget* accountSceneSheet()
{
    QWidget* sheet = CBVisibleTopLevel("MyTavAccount");
    return sheet && sheet->windowHandle() && sheet->windowHandle()->isExposed() ? sheet : nullptr;
}

QList<CBScreenshotStep> accountSheetSteps()
{
    return {
        {QStringLiteral("Collection > TAV Cloud Account… enabled"),
         [] {
             QAction* item = accountSceneMenuItem();
             return item && item->isEnabled();
         },
         [] { accountSceneMenuItem()->trigger(); }},
        {QStringLiteral("the account sheet"), [] { return accountSceneSheet() != nullptr; },
         [] {
             if (QWidget* sheet = accountSceneSheet())
                 if (auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("userName")))
                     CBTypeKeys(name, QStringLiteral("ann.lee"));
         }},
        {QStringLiteral("the typed name drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("account-sheet", accountSheetSteps)
