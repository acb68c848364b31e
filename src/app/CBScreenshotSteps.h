#pragma once

// A scene of the screenshots played as a person would: each step waits until what it needs is on
// screen, then acts; after the last step the whole screen is saved. The waits poll on a timer of
// the application, so they go on inside the modal runs the steps start.

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QAbstractItemView;
class QMessageBox;
class QModelIndex;
class QWidget;

struct CBScreenshotStep
{
    // Names the step in the log when what it waits for never comes.
    QString what;
    // Null: ready at once.
    std::function<bool()> ready;
    // Run on a later turn of the event loop, so that a modal run it starts does not hold the
    // polling. Null: nothing.
    std::function<void()> act;
};

// Plays `steps`, asking the next step's `ready` every `pollMs`; a step not ready within
// `stepTimeoutMs` ends the scene without a picture, and the log says which. `done` runs afterwards
// either way.
void CBPlayScreenshotSteps(const QList<CBScreenshotStep>& steps, const QString& file, std::function<void()> done,
                           int stepTimeoutMs = 30000, int pollMs = 100);

// A scene kept in a file of its own registers its steps by name at start-up
// (CB_SCREENSHOT_SCENE); ARCHIVIST_SCREENSHOT_SCENE names the one played, once the main window
// has drawn its panes. scripts/screenshots --scene <name> runs it against the service emulator.
using CBScreenshotScene = std::function<QList<CBScreenshotStep>()>;
bool CBRegisterScreenshotScene(const QString& name, CBScreenshotScene scene);
// Null when no scene has that name.
CBScreenshotScene CBScreenshotSceneNamed(const QString& name);
#define CB_SCREENSHOT_SCENE_JOIN2(a, b) a##b
#define CB_SCREENSHOT_SCENE_JOIN(a, b) CB_SCREENSHOT_SCENE_JOIN2(a, b)
#define CB_SCREENSHOT_SCENE(name, steps)                                                                              \
    namespace {                                                                                                        \
    const bool CB_SCREENSHOT_SCENE_JOIN(cbSceneRegistered, __COUNTER__) = CBRegisterScreenshotScene(name, steps);     \
    }

// What scenes share.
// A visible top-level widget by its object name (a window, a sheet, a panel); null when none.
QWidget* CBVisibleTopLevel(const char* objectName);
// The visible alert whose text or informative text holds `text`; null when none.
QMessageBox* CBVisibleAlert(const char* text);
// Presses the alert's button of that title, as a click does; nothing without an alert or button.
void CBPressAlertButton(QMessageBox* alert, const char* title);
// Whether an alert whose message text is `messageText` is up.
bool CBAlertShown(const QString& messageText);
// Clicks the default button of that alert, as a person answers it.
void CBAnswerAlert(const QString& messageText);
// A click (or a double click) in the middle of a row's first cell, as the mouse gives it.
void CBClickRow(QAbstractItemView* view, const QModelIndex& index, bool twice);
// A left click at `at` in the widget (its middle when null), as the mouse gives it.
void CBClickWidget(QWidget* widget, QPoint at = {});
// Ready once `milliseconds` have passed since it was first asked: lets a page or a sheet settle.
std::function<bool()> CBScreenshotAfter(int milliseconds);
// Focuses `field` and types `text` into it key by key, as the keyboard delivers it.
void CBTypeKeys(QWidget* field, const QString& text);
// Selects the first album of the main window's list, as a click on its row does.
CBScreenshotStep CBSelectFirstAlbumStep();
