// The relinking window: a few albums whose covers and audio files were kept on a disk that is
// gone, then Collection > Maintenance > Update File Links… lists them; the type filter narrows the
// list to the front covers, and the manual panel proposes the common base folder.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>

namespace {

QAction* fileLinksMenuItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    // Matched by the start of its text, so whatever follows, such as an ellipsis, does not matter.
    for (QAction* action : main->findChildren<QAction*>())
        if (action->text().startsWith(QLatin1String("Update File Links")))
            return action;
    return nullptr;
}

// Paths on a disk that is no longer there, as after the music folder moved.
bool fileLinksPathsGone()
{
    // Used as a step's condition although it writes to the albums. It returns false only where
    // nothing has been written, with no document, controller or album, so it can be asked again.
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    if (!document || !document->allRootObjectsController())
        return false;
    // Held by value, so the loop keeps its albums and their order even if the writes below make
    // the controller rearrange its own.
    const QList<CBObject*> albums = document->allRootObjectsController()->arrangedObjects();
    int n = 0;
    for (CBObject* album : albums) {
        const QString title = album->valueForKey(QStringLiteral("Title")).toString();
        const QString folder = QStringLiteral("/media/OldDisk/Music/") + title;
        album->setValueForKey(QString(folder + QStringLiteral("/cover.jpg")), QStringLiteral("FrontCover"));
        // With six albums, numbers 0 to 5 all get a front cover, 0, 2 and 4 a back cover, and 0
        // and 3 a music file: eleven paths in all.
        if (n % 2 == 0)
            album->setValueForKey(QString(folder + QStringLiteral("/back.jpg")), QStringLiteral("BackCover"));
        if (n % 3 == 0)
            album->setValueForKey(QString(folder + QStringLiteral("/01.flac")), QStringLiteral("MusicFile"));
        if (++n == 6)
            break;
    }
    return n > 0;
}

QWidget* fileLinksWindow()
{
    return CBVisibleTopLevel("updateFileLinksWindow");
}

bool fileLinksListed()
{
    QWidget* window = fileLinksWindow();
    if (!window)
        return false;
    auto* table = window->findChild<QTableView*>(QStringLiteral("fileLinksTableView"));
    auto* sheet = window->findChild<QWidget*>(QStringLiteral("progressWindow"));
    // Rows alone are not enough, as the progress sheet may still cover them; a sheet that is not
    // found also counts as not ready.
    return table && table->model()->rowCount() > 0 && sheet && !sheet->isVisible();
}

void fileLinksChooseFrontCovers()
{
    // Runs after fileLinksListed has held, which is why the window and table are used unchecked.
    auto* filter = fileLinksWindow()->findChild<QComboBox*>(QStringLiteral("typesFilter"));
    const int index = filter->findText(QStringLiteral("Front Cover"));
    if (index >= 0) {
        filter->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
        // sent by hand for whoever listens to it.
        Q_EMIT filter->activated(index);
    }
    // Selected after the filter is set, since filtering can change which file stands in the second
    // row.
    fileLinksWindow()->findChild<QTableView*>(QStringLiteral("fileLinksTableView"))->selectRow(1);
}

QList<CBScreenshotStep> fileLinksSteps(bool manual)
{
    QList<CBScreenshotStep> steps{
        {QStringLiteral("paths on a gone disk"), fileLinksPathsGone, nullptr},
        {QStringLiteral("the menu row Update File Links"),
         [] { return fileLinksMenuItem() && fileLinksMenuItem()->isEnabled(); },
         [] { fileLinksMenuItem()->trigger(); }},
        {QStringLiteral("the missing files listed"), fileLinksListed, manual ? std::function<void()>() : fileLinksChooseFrontCovers},
    };
    // The manual scene gave the listing step an empty action, so the button is clicked with the
    // type filter untouched.
    if (manual)
        steps.append({QStringLiteral("the Manual button"), CBScreenshotAfter(300), [] {
                          fileLinksWindow()->findChild<QPushButton*>(QStringLiteral("manualButton"))->click();
                      }});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("file-links-window", [] { return fileLinksSteps(false); })
CB_SCREENSHOT_SCENE("file-links-manual", [] { return fileLinksSteps(true); })
