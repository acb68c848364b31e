// The field-set chooser's pictures, opened from the View menu as a person would: for the list's
// columns (the default set on the right), and for the sort fields with three fields moved over by
// the space bar and one of them turned descending, so the direction column shows both values.

#include "CBScreenshotSteps.h"

#include "shell/CBApplication.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTableView>
#include <QWindow>

namespace {

QWidget* chooser()
{
    return CBVisibleTopLevel("FieldSelection");
}

QTableView* table(const char* name)
{
    QWidget* window = chooser();
    return window ? window->findChild<QTableView*>(QLatin1String(name)) : nullptr;
}

// The main window's menu-bar item that sends the selector.
void triggerMenuItem(const QString& selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    auto* bar = main ? main->findChild<QMenuBar*>(QStringLiteral("mainMenuBar")) : nullptr;
    if (!bar)
        return;
    for (QAction* item : bar->findChildren<QAction*>())
        if (item->property("action").toString() == selector) {
            item->trigger();
            return;
        }
}

QList<CBScreenshotStep> openFromViewMenu(const QString& selector)
{
    return {
        {QStringLiteral("the View menu's %1").arg(selector), nullptr, [selector] { triggerMenuItem(selector); }},
        {QStringLiteral("the chooser on screen"),
         [] {
             QWidget* window = chooser();
             return window && window->windowHandle() && window->windowHandle()->isExposed() && table("availableFields")
                    && table("availableFields")->model()->rowCount() > 0;
         },
         nullptr},
    };
}

// Selects the field by its label in the left table and presses the space bar there.
void moveOver(const QString& label)
{
    QTableView* left = table("availableFields");
    if (!left)
        return;
    for (int row = 0; row < left->model()->rowCount(); ++row)
        if (left->model()->index(row, 1).data().toString() == label) {
            left->setFocus();
            left->selectRow(row);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(left, &press);
            return;
        }
}

QList<CBScreenshotStep> columnsScene()
{
    QList<CBScreenshotStep> steps = openFromViewMenu(QStringLiteral("editColumns:"));
    steps.append({QStringLiteral("the chooser drawn"), CBScreenshotAfter(500), nullptr});
    return steps;
}

QList<CBScreenshotStep> sortScene()
{
    QList<CBScreenshotStep> steps = openFromViewMenu(QStringLiteral("showSortFieldEditor:"));
    steps.append({QStringLiteral("three fields moved to the set"), nullptr, [] {
                      for (const char* label : {"Artist", "Release Year", "Title"})
                          moveOver(QLatin1String(label));
                  }});
    steps.append({QStringLiteral("the release year turned descending"),
                  [] {
                      QTableView* right = table("selectedFields");
                      return right && right->model()->rowCount() >= 2;
                  },
                  [] {
                      QTableView* right = table("selectedFields");
                      const QModelIndex cell = right->model()->index(1, 2);
                      right->setCurrentIndex(cell);
                      right->edit(cell);
                      if (auto* combo = right->findChild<QComboBox*>(QStringLiteral("sortOrderCombo"))) {
                          combo->setCurrentIndex(1);
                          Q_EMIT combo->activated(1);
                      }
                      right->setCurrentIndex(right->model()->index(0, 1));
                  }});
    steps.append({QStringLiteral("the chooser drawn"), CBScreenshotAfter(500), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("chooser-columns"), [] { return columnsScene(); })
CB_SCREENSHOT_SCENE(QStringLiteral("chooser-sort"), [] { return sortScene(); })
