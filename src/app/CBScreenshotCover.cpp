// The cover search window's picture, played as a person would: an album selected in the main
// window, Collection > Find Cover…, Search, a thumbnail chosen and a crop drawn with the mouse.

#include "CBScreenshotSteps.h"
#include "lookup/CBCropImageView.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

namespace {

QWidget* coverWindow()
{
    return CBVisibleTopLevel("searchImagesWindow");
}

// Gives null while the window is not up as well as when no child of that type bears the name, so a
// step's condition can ask repeatedly without a check of its own.
template <typename T>
T* inCoverWindow(const char* name)
{
    QWidget* window = coverWindow();
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The main window's menu item that sends `selector`.
QAction* mainMenuAction(const char* selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    // findChildren goes through all descendants, so actions owned by nested menus are found too;
    // the first match wins.
    for (QAction* action : main->findChildren<QAction*>())
        if (action->property("action").toString() == QLatin1String(selector))
            return action;
    return nullptr;
}

bool thumbnailsSettled()
{
    auto* browser = inCoverWindow<CBThumbnailBrowserView>("resultThumbnailImageBrowserView");
    CBThumbnailBrowserModel* model = browser ? browser->browserModel() : nullptr;
    // No rows yet counts as unsettled: without this test the loop below would run zero times and
    // an empty result would pass as finished.
    if (!model || model->rowCount() == 0)
        return false;
    for (int row = 0; row < model->rowCount(); ++row)
        if (!model->isThumbnailSettled(row))
            return false;
    return true;
}

// Cannot tell one picture from another, so the step for the second picture also asks for
// CBScreenshotAfter(700).
bool pictureShown()
{
    auto* use = inCoverWindow<QPushButton>("useButton");
    auto* view = inCoverWindow<CBCropImageView>("fullImage");
    return use && view && use->isEnabled() && view->isVisible();
}

void mouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    // The last argument is what is held once the event has happened: left for the press and both
    // moves, none for the release.
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

QList<CBScreenshotStep> coverSearchSteps()
{
    return QList<CBScreenshotStep>{
        CBSelectFirstAlbumStep(),
        {QStringLiteral("Collection > Find Cover… enabled"),
         [] {
             // The action below looks the item up again and uses it unchecked, relying on this
             // condition having found it.
             QAction* find = mainMenuAction("searchImages:");
             return find && find->isEnabled();
         },
         [] { mainMenuAction("searchImages:")->trigger(); }},
        {QStringLiteral("the cover search window"), [] { return inCoverWindow<QPushButton>("startStopSearchButton") != nullptr; },
         [] { inCoverWindow<QPushButton>("startStopSearchButton")->click(); }},
        {QStringLiteral("the thumbnails and the first picture"), [] { return thumbnailsSettled() && pictureShown(); },
         [] {
             auto* browser = inCoverWindow<CBThumbnailBrowserView>("resultThumbnailImageBrowserView");
             // Rows count from zero, so this is the second thumbnail.
             CBClickRow(browser, browser->model()->index(1, 0), false);
         }},
        {QStringLiteral("the second picture"), [settled = CBScreenshotAfter(700)] { return pictureShown() && settled(); },
         [] {
             auto* view = inCoverWindow<CBCropImageView>("fullImage");
             const QSize size = view->image().size();
             // The corners are fractions of the image, then mapped to the view, so the crop does
             // not depend on the scale shown. A 600 by 600 image gives (100, 120) to (500, 450) in
             // image points.
             const QPoint from = view->viewPointForImagePoint(QPoint(size.width() / 6, size.height() / 5));
             const QPoint to = view->viewPointForImagePoint(QPoint(size.width() * 5 / 6, size.height() * 3 / 4));
             mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
             // A stop halfway makes the gesture a drag rather than one jump to the far corner.
             mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
             mouse(view, QEvent::MouseMove, to, Qt::LeftButton);
             mouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
         }},
        {QStringLiteral("the crop drawn"), CBScreenshotAfter(400), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("cover-search", coverSearchSteps)
