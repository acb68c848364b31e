// The preferences window on one page, for the preferences pictures (their scenes name the pages).

#include "CBScreenshotPreferences.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QTreeView>
#include <QWindow>

namespace {

QWidget* preferencesWindow()
{
    return CBVisibleTopLevel("preferencesWindow");
}

QAction* preferencesItem()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAction* action : top->findChildren<QAction*>())
            if (action->property("action").toString() == u"showPreferences:")
                return action;
    return nullptr;
}

QModelIndex rowLabelled(const QTreeView* outline, const QString& label)
{
    const QAbstractItemModel* model = outline->model();
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

QTreeView* outline()
{
    QWidget* window = preferencesWindow();
    return window ? window->findChild<QTreeView*>(QStringLiteral("prefMenu")) : nullptr;
}

} // namespace

QList<CBScreenshotStep> CBPreferencesPageSteps(const QString& pageLabel)
{
    return {
        {QStringLiteral("the Preferences… menu item"), [] { return preferencesItem() != nullptr; },
         [] { preferencesItem()->trigger(); }},
        {QStringLiteral("the preferences window on screen"),
         [] {
             QWidget* window = preferencesWindow();
             return window && window->windowHandle() && window->windowHandle()->isExposed() && outline();
         },
         nullptr},
        {QStringLiteral("the outline row \"") + pageLabel + u'"',
         [pageLabel] { return outline() && rowLabelled(outline(), pageLabel).isValid(); },
         [pageLabel] { CBClickRow(outline(), rowLabelled(outline(), pageLabel), false); }},
        {QStringLiteral("the page \"") + pageLabel + QStringLiteral("\" built"),
         [pageLabel] {
             QWidget* window = preferencesWindow();
             auto* title = window ? window->findChild<QWidget*>(QStringLiteral("screenLabel")) : nullptr;
             return title && title->property("text").toString() == pageLabel;
         },
         nullptr},
        {QStringLiteral("the page drawn"), CBScreenshotAfter(500), nullptr},
    };
}
