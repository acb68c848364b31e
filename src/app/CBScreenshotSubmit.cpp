// The submission window's picture: an album chosen in the list, Collection > Submit… chosen, the
// window caught while the server holds its answer back (the script arms the emulator so).

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTreeView>
#include <QWidget>

namespace {

// The album the script has the seeder make submittable (a table of contents, a CD ID, titled
// tracks), "Abbey Road", found by its artist: the title cell draws its text itself.
const QString kArtist = QStringLiteral("The Beatles");

QTreeView* mainAlbumList()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
}

QModelIndex albumRow()
{
    QTreeView* list = mainAlbumList();
    QAbstractItemModel* model = list ? list->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == kArtist)
                return model->index(row, 0);
    return {};
}

// The menu bar's command of that selector, made current as opening its menu would.
QAction* openedMenuCommand(const char* selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    for (QAction* action : main ? main->findChildren<QAction*>() : QList<QAction*>())
        if (action->property("action").toString() == QLatin1String(selector)) {
            for (QObject* up = action->parent(); up; up = up->parent())
                if (auto* menu = qobject_cast<QMenu*>(up)) {
                    Q_EMIT menu->aboutToShow();
                    break;
                }
            return action;
        }
    return nullptr;
}

QLabel* progressMessage()
{
    QWidget* window = CBVisibleTopLevel("progressWindow");
    return window ? window->findChild<QLabel*>(QStringLiteral("progressMessage")) : nullptr;
}

QList<CBScreenshotStep> submitSteps()
{
    return {
        {QStringLiteral("the album in the list"), [] { return albumRow().isValid(); },
         [] { CBClickRow(mainAlbumList(), albumRow(), false); }},
        {QStringLiteral("the album selected"),
         [] {
             QTreeView* list = mainAlbumList();
             return list && list->selectionModel() && list->selectionModel()->isRowSelected(albumRow().row(), albumRow().parent());
         },
         [] {
             if (QAction* submit = openedMenuCommand("submitToAtlas:"); submit && submit->isEnabled())
                 submit->trigger();
         }},
        {QStringLiteral("the submission window at work"),
         [] { return progressMessage() && progressMessage()->text().startsWith(QStringLiteral("Submitting: ")); }, nullptr},
        {QStringLiteral("the window painted"), CBScreenshotAfter(500), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("submit"), submitSteps)
