// The update window's pictures, played as a person would: the two linked albums of the Jazz
// folder selected in the main window's list, Collection > Update… chosen, then the window while a
// lookup is out ("update-run", the emulator holds the reply back) or its summary over it
// ("update-summary").

#include "CBScreenshotSteps.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QTreeView>
#include <QWidget>

namespace {

// The linked albums, by the artist cells of their rows (the title cell is drawn, not told):
// Blue Hour (Reissue) and Kind of Blue.
const QStringList kLinkedArtists = {QStringLiteral("Ann Berg"), QStringLiteral("Miles Davis")};

QTreeView* mainListView()
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    return mainWindow ? mainWindow->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
}

// The list's rows whose cells read one of the artists.
QModelIndexList linkedRows()
{
    QModelIndexList rows;
    QTreeView* list = mainListView();
    QAbstractItemModel* model = list ? list->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (kLinkedArtists.contains(model->index(row, column).data().toString())) {
                rows.append(model->index(row, 0));
                break;
            }
    return rows;
}

QAction* menuBarCommand(const char* selector)
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    for (QAction* action : mainWindow ? mainWindow->findChildren<QAction*>() : QList<QAction*>())
        if (action->property("action").toString() == QLatin1String(selector))
            return action;
    return nullptr;
}

QWidget* updateWindow()
{
    return CBVisibleTopLevel("UpdateProgressWindow");
}

bool summaryShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text().contains(QLatin1String("Updated")))
            return true;
    return false;
}

// Selects the linked albums (the first clicked, the second added with Ctrl as the mouse does) and
// chooses Collection > Update….
QList<CBScreenshotStep> openUpdateWindow()
{
    return {
        {QStringLiteral("the linked albums in the list"), [] { return linkedRows().size() == kLinkedArtists.size(); },
         [] {
             QTreeView* list = mainListView();
             const QModelIndexList rows = linkedRows();
             CBClickRow(list, rows.first(), false);
             list->selectionModel()->select(rows.last(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
         }},
        {QStringLiteral("Collection > Update… enabled"),
         [] {
             QAction* update = menuBarCommand("updateItemAutomatically:");
             return update && update->isEnabled() && mainListView()->selectionModel()->selectedRows().size() == kLinkedArtists.size();
         },
         [] {
             if (QAction* update = menuBarCommand("updateItemAutomatically:"))
                 update->trigger();
             else
                 CBSystemLog(QStringLiteral("No menu command updateItemAutomatically:"));
         }},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("update-run", [] {
    QList<CBScreenshotStep> steps = openUpdateWindow();
    steps.append({QStringLiteral("the update window with a lookup out"),
                  [] {
                      QWidget* window = updateWindow();
                      auto* status = window ? window->findChild<QLabel*>(QStringLiteral("statusValue")) : nullptr;
                      return status && status->isVisible();
                  },
                  nullptr});
    steps.append({QStringLiteral("the window settled"), CBScreenshotAfter(600), nullptr});
    return steps;
})

CB_SCREENSHOT_SCENE("update-summary", [] {
    QList<CBScreenshotStep> steps = openUpdateWindow();
    steps.append({QStringLiteral("the summary over the update window"), [] { return updateWindow() && summaryShown(); }, nullptr});
    steps.append({QStringLiteral("the summary settled"), CBScreenshotAfter(600), nullptr});
    return steps;
})
