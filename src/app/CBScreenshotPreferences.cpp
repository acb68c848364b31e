// The preferences window once per page, opened as a person opens it: Edit > "Preferences…" in
// the main window's menu bar, then a click on the page's row in the outline.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

namespace {

// Registers one scene for each row of a table that pairs a picture name with a page label. All
// scenes share the steps of pageScene and differ only in the label, which finds the row to click
// in the outline and then confirms, through the window's title label, that the page has changed.
// The window, the menu action and the row are looked up anew in each step, so a condition can poll
// before they exist. Registration happens during static initialization, through the constant at
// the end.
struct Page
{
    const char* scene;
    const char* label;
};

// Picture name, then the page's label in the outline.
constexpr Page kPages[] = {
    {"prefs-10-behaviour", "Behaviour"},
    {"prefs-11-user-fields", "User Defined Fields"},
    {"prefs-12-images", "Finding Images Online"},
    {"prefs-20-customization", "Customization"},
    {"prefs-30-add-update", "Add / Update Albums Automatically"},
    {"prefs-40-sorting", "Sorting / AutoCap / Index"},
    {"prefs-41-articles", "Recognized Articles"},
    {"prefs-42-autocap", "Auto Capitalization"},
    {"prefs-43-index", "Index Field"},
    {"prefs-50-updates", "Check for Software Updates"},
    {"prefs-60-scanning", "Barcode Scanning"},
    {"prefs-70-folders", "Folders"},
    {"prefs-90-loans", "Loan Management"},
    {"prefs-100-backup", "Backup"},
    {"prefs-120-filename-parsing", "Filename Parsing"},
};

// The visible window that holds the page outline.
QWidget* preferencesWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->findChild<QTreeView*>(QStringLiteral("prefMenu")))
            return widget;
    return nullptr;
}

// Null when the window is not up or has no such child, which lets the conditions poll without a
// check of their own.
template<typename T>
T* inPreferences(const char* name)
{
    QWidget* window = preferencesWindow();
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

QAction* menuItem(const char* selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    // Compares the action's "action" property instead of its visible text, so the label and its
    // ellipsis play no part.
    for (QAction* item : main->findChildren<QAction*>())
        if (item->property("action").toString() == QLatin1String(selector))
            return item;
    return nullptr;
}

// The outline row whose text is `label`, at any depth.
QModelIndex rowLabelled(const QAbstractItemModel* model, const QString& label, const QModelIndex& parent = {})
{
    // Depth first: a row is tested before its children, and the first match wins if a label occurs
    // twice. A null model skips the loop and gives an invalid index, which the waiting step reads
    // as not there yet.
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == label)
            return index;
        const QModelIndex inside = rowLabelled(model, label, index);
        if (inside.isValid())
            return inside;
    }
    return {};
}

QList<CBScreenshotStep> pageScene(const QString& label)
{
    return {
        {QStringLiteral("Edit > Preferences… enabled"),
         [] {
             QAction* item = menuItem("showPreferences:");
             return item && item->isEnabled();
         },
         [] { menuItem("showPreferences:")->trigger(); }},
        {QStringLiteral("the preferences window on screen"),
         [] {
             QWidget* window = preferencesWindow();
             return window && window->windowHandle() && window->windowHandle()->isExposed();
         },
         nullptr},
        {QStringLiteral("the page's row in the outline"),
         [label] {
             // The row is searched again in the act rather than kept, as a plain QModelIndex is
             // not meant to be stored across changes to the model.
             auto* outline = inPreferences<QTreeView>("prefMenu");
             return outline && rowLabelled(outline->model(), label).isValid();
         },
         [label] {
             auto* outline = inPreferences<QTreeView>("prefMenu");
             CBClickRow(outline, rowLabelled(outline->model(), label), false);
         }},
        {QStringLiteral("the page shown"),
         [label] {
             auto* title = inPreferences<QLabel>("screenLabel");
             // The title has to equal the outline label exactly, so a label in kPages must match
             // both places; otherwise this condition is not met.
             return title && title->text() == label;
         },
         nullptr},
        {QStringLiteral("the page drawn"), CBScreenshotAfter(500), nullptr},
    };
}

bool registerPages()
{
    for (const Page& page : kPages) {
        const QString label = QString::fromUtf8(page.label);
        // The label is captured by value because the scene is built after this loop has ended.
        CBRegisterScreenshotScene(QLatin1String(page.scene), [label] { return pageScene(label); });
    }
    return true;
}

// Its initializer is what runs registerPages; the value itself is not read, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = registerPages();

} // namespace
