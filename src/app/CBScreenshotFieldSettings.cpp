// The field names and field defaults windows over the main window, each opened from its Edit
// menu command as a person would: the names sorted by a click on the label header with a row
// chosen; the defaults with a format and a collection status chosen.

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>
#include <QWindow>

namespace {

// The main window's menu item that sends `selector`.
QAction* menuAction(const char* selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    for (QAction* action : main->findChildren<QAction*>())
        if (action->property("action").toString() == QLatin1String(selector))
            return action;
    return nullptr;
}

bool exposed(const char* objectName)
{
    QWidget* window = CBVisibleTopLevel(objectName);
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

template <typename T>
T* inWindow(const char* window, const QString& name)
{
    QWidget* top = CBVisibleTopLevel(window);
    return top ? top->findChild<T*>(name) : nullptr;
}

CBScreenshotStep openFromEditMenu(const char* selector)
{
    return {QStringLiteral("Edit > %1 enabled").arg(QLatin1String(selector)),
            [selector] {
                QAction* item = menuAction(selector);
                return item && item->isEnabled();
            },
            [selector] { menuAction(selector)->trigger(); }};
}

QList<CBScreenshotStep> fieldNamesScene()
{
    return {
        openFromEditMenu("fieldNames:"),
        {QStringLiteral("the field names window"), [] { return exposed("FieldNames"); },
         [] {
             auto* table = inWindow<QTableView>("FieldNames", QStringLiteral("fieldNamesTable"));
             if (!table)
                 return;
             // Sorted by label as a header click sorts, one row chosen.
             QHeaderView* header = table->horizontalHeader();
             Q_EMIT header->sectionClicked(0);
             table->selectRow(3);
         }},
        {QStringLiteral("the field names drawn"), CBScreenshotAfter(500), nullptr},
    };
}

QList<CBScreenshotStep> fieldDefaultsScene()
{
    return {
        openFromEditMenu("fieldDefaults:"),
        {QStringLiteral("the field defaults window"), [] { return exposed("FieldDefaults"); },
         [] {
             if (auto* format = inWindow<QComboBox>("FieldDefaults", kFieldDefaultFormat))
                 format->setCurrentText(QStringLiteral("CD"));
             if (auto* status = inWindow<QComboBox>("FieldDefaults", kFieldDefaultCollectionStatus))
                 status->setCurrentIndex(status->findText(QStringLiteral("In Collection")));
         }},
        {QStringLiteral("the field defaults drawn"), CBScreenshotAfter(500), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("field-names"), fieldNamesScene)
CB_SCREENSHOT_SCENE(QStringLiteral("field-defaults"), fieldDefaultsScene)
