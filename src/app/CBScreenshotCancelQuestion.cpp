// The album sheet's Cancel question, played as a person would: an album selected in the main
// window, the toolbar's Edit, a few words typed after the title, then Cancel.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The album sheet while it is up: the visible dialog holding the title field.
QDialog* cancelQuestionAlbumSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            if (dialog->findChild<QLineEdit*>(QStringLiteral("titleField")))
                return dialog;
    return nullptr;
}

template <typename T>
T* inCancelQuestionSheet(const char* name)
{
    QDialog* sheet = cancelQuestionAlbumSheet();
    return sheet ? sheet->findChild<T*>(QLatin1String(name)) : nullptr;
}

QAction* cancelQuestionEditItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QAction*>(QStringLiteral("editItem")) : nullptr;
}

bool cancelQuestionShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            if (box->text().contains(QLatin1String("discard your changes")))
                return true;
    return false;
}

QList<CBScreenshotStep> cancelQuestionSteps()
{
    return QList<CBScreenshotStep>{
        CBSelectFirstAlbumStep(),
        {QStringLiteral("the toolbar's Edit enabled"),
         [] {
             QAction* edit = cancelQuestionEditItem();
             return edit && edit->isEnabled();
         },
         [] { cancelQuestionEditItem()->trigger(); }},
        {QStringLiteral("the album sheet"),
         [settled = CBScreenshotAfter(600)] { return inCancelQuestionSheet<QLineEdit>("titleField") && settled(); },
         [] {
             // After what the title holds, as a person adds to it.
             auto* title = inCancelQuestionSheet<QLineEdit>("titleField");
             title->end(false);
             CBTypeKeys(title, QStringLiteral(" (Remastered)"));
         }},
        {QStringLiteral("the title typed"),
         [settled = CBScreenshotAfter(400)] { return inCancelQuestionSheet<QPushButton>("cancelButton") && settled(); },
         [] { inCancelQuestionSheet<QPushButton>("cancelButton")->click(); }},
        {QStringLiteral("the question"), cancelQuestionShown, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("cancel-question", cancelQuestionSteps)
