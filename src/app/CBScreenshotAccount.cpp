// The account sheet as a person opens it from Collection > TAV Cloud Account… over the main
// window, a user name typed into its empty fields: "account-sheet"; its Test Connection's alert:
// "account-test-connection".

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

// Both scenes open the sheet from the menu, as a person would.
CBScreenshotStep accountMenuStep()
{
    return {QStringLiteral("Collection > TAV Cloud Account… enabled"),
            [] {
                QAction* item = accountSceneMenuItem();
                return item && item->isEnabled();
            },
            [] { accountSceneMenuItem()->trigger(); }};
}

QList<CBScreenshotStep> accountSheetSteps()
{
    return {
        accountMenuStep(),
        {QStringLiteral("the account sheet"), [] { return accountSceneSheet() != nullptr; },
         [] {
             if (QWidget* sheet = accountSceneSheet())
                 if (auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("userName")))
                     CBTypeKeys(name, QStringLiteral("ann.lee"));
         }},
        {QStringLiteral("the typed name drawn"), CBScreenshotAfter(700), nullptr},
    };
}

// The sheet's Test Connection against the emulator (the service host): the "Test Connection"
// alert over the sheet.
QList<CBScreenshotStep> accountTestConnectionSteps()
{
    return {
        accountMenuStep(),
        {QStringLiteral("the account sheet"), [] { return accountSceneSheet() != nullptr; },
         [] {
             if (QWidget* sheet = accountSceneSheet())
                 if (auto* button = sheet->findChild<QPushButton*>(QStringLiteral("testConnectionButton")))
                     button->click();
         }},
        {QStringLiteral("the connection test's alert"),
         [] {
             for (QWidget* widget : QApplication::topLevelWidgets())
                 if (qobject_cast<QMessageBox*>(widget) && widget->isVisible() && widget->windowHandle()
                     && widget->windowHandle()->isExposed())
                     return true;
             return false;
         },
         nullptr},
        {QStringLiteral("the alert drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("account-sheet", accountSheetSteps)
CB_SCREENSHOT_SCENE("account-test-connection", accountTestConnectionSteps)
