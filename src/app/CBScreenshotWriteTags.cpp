// The overwrite question before an album's tags are written into its music files, played as a
// person would: an album selected, the toolbar's Edit, the Tracks page, then Write Tags.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

// The sheet is known by its content, a visible dialog with a "tabView" inside. A message box is a
// QDialog too, so visibility alone could pick the wrong window. Null while no such sheet is up.
QDialog* writeTagsAlbumSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            if (dialog->findChild<QTabWidget*>(QStringLiteral("tabView")))
                return dialog;
    return nullptr;
}

// Looked up afresh on each call, and null without a sheet. findChild also returns a button on a
// hidden tab page, so callers must check visibility themselves.
QPushButton* writeTagsButton()
{
    QDialog* sheet = writeTagsAlbumSheet();
    return sheet ? sheet->findChild<QPushButton*>(QStringLiteral("updateFilesFromDatabaseButton")) : nullptr;
}

QAction* writeTagsEditItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QAction*>(QStringLiteral("editItem")) : nullptr;
}

// Tests the informative text, not the main text, and the match on "overwrite" is case-sensitive.
bool writeTagsQuestionShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            if (box->informativeText().contains(QLatin1String("overwrite")))
                return true;
    return false;
}

// Each condition guards the action after it: the actions use the edit item, the sheet and the
// button without a null check.
QList<CBScreenshotStep> writeTagsSteps()
{
    return QList<CBScreenshotStep>{
        CBSelectFirstAlbumStep(),
        {QStringLiteral("the toolbar's Edit enabled"),
         [] {
             QAction* edit = writeTagsEditItem();
             return edit && edit->isEnabled();
         },
         [] { writeTagsEditItem()->trigger(); }},
        {QStringLiteral("the album sheet"),
         [settled = CBScreenshotAfter(600)] { return writeTagsAlbumSheet() && settled(); },
         [] {
             auto* tabs = writeTagsAlbumSheet()->findChild<QTabWidget*>(QStringLiteral("tabView"));
             // Write Tags becomes visible only with its page in front, which the next step's
             // condition waits for.
             if (QWidget* page = tabs->findChild<QWidget*>(QStringLiteral("tabTracks")))
                 tabs->setCurrentWidget(page);
         }},
        {QStringLiteral("Write Tags enabled"),
         [settled = CBScreenshotAfter(400)] {
             QPushButton* button = writeTagsButton();
             // settled() stands last, so it is asked only once the button is visible and enabled.
             return button && button->isVisible() && button->isEnabled() && settled();
         },
         [] { writeTagsButton()->click(); }},
        {QStringLiteral("the question"), writeTagsQuestionShown, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("write-tags-question", writeTagsSteps)
