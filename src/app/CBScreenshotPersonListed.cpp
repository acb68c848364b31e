// A person typed again into the album sheet's artist box, played as a person would: an album
// selected, the toolbar's Edit, the Persons tab, the name of the artist the album lists typed in
// its box, Return. The listed row is shown selected; nothing is added.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// Drives a dialog through synthetic input in a fixed order: select an album, trigger the edit
// action, switch the tab, type a name, press Return. The dialog is recognised by the artist combo
// box inside it and is looked up afresh for each access, so no pointer to it is kept between
// steps. The name typed is read from the dialog's own table, which is why a step first waits for
// that table to have a non-empty first entry. The actions use the looked-up widgets without null
// tests and depend on the conditions before them.
QDialog* personListedSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            if (dialog->findChild<QComboBox*>(QStringLiteral("editableArtistComboBox")))
                return dialog;
    return nullptr;
}

// Gives null both when no such dialog is visible and when it has no child of that type and name,
// so a condition can poll it before the dialog exists.
template <typename T>
T* inPersonListedSheet(const char* name)
{
    QDialog* sheet = personListedSheet();
    return sheet ? sheet->findChild<T*>(QLatin1String(name)) : nullptr;
}

QAction* personListedEditItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QAction*>(QStringLiteral("editItem")) : nullptr;
}

QString personListedFirstArtist()
{
    auto* table = inPersonListedSheet<QAbstractItemView>("editableArtistTable");
    // Reads column 2 of the first row. A missing table, a table without rows and an empty cell all
    // give an empty string, which the waiting step treats as not ready yet.
    return table && table->model()->rowCount() > 0 ? table->model()->index(0, 2).data().toString() : QString();
}

QList<CBScreenshotStep> personListedSteps()
{
    return QList<CBScreenshotStep>{
        CBSelectFirstAlbumStep(),
        {QStringLiteral("the toolbar's Edit enabled"),
         [] {
             QAction* edit = personListedEditItem();
             return edit && edit->isEnabled();
         },
         [] { personListedEditItem()->trigger(); }},
        {QStringLiteral("the album sheet"),
         [settled = CBScreenshotAfter(600)] { return inPersonListedSheet<QTabWidget>("tabView") && settled(); },
         [] {
             // The page is chosen by its object name rather than by index, so the order of the
             // tabs does not matter.
             auto* tabs = inPersonListedSheet<QTabWidget>("tabView");
             tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tabPersons")));
         }},
        {QStringLiteral("an artist listed"),
         [settled = CBScreenshotAfter(400)] { return !personListedFirstArtist().isEmpty() && settled(); },
         [] {
             auto* box = inPersonListedSheet<QComboBox>("editableArtistComboBox");
             CBTypeKeys(box, personListedFirstArtist());
         }},
        {QStringLiteral("the name typed"), CBScreenshotAfter(500),
         [] {
             auto* box = inPersonListedSheet<QComboBox>("editableArtistComboBox");
             // Return goes out in a step of its own, after the pause that follows the typing.
             // sendEvent delivers at once and does not take ownership, so the events can live on
             // the stack.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
             QApplication::sendEvent(box, &press);
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
             QApplication::sendEvent(box, &release);
         }},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("sheet-edit-persons-listed", personListedSteps)
