/*
 * Plays a list of steps against the running program and saves the primary screen at the end. A
 * timer asks the current step whether it is ready, moves on when it is, and starts its action on a
 * later turn of the event loop, so polling goes on while that action runs a dialog. Scenes get
 * here through a table of named functions filled at start-up. The other functions are the hands
 * and eyes of the steps: they find visible windows and alerts, and send clicks and keys straight
 * to widgets.
 */
#include "CBScreenshotSteps.h"

#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace {

// A local static is built on first use. Other files register during their static initialization,
// whose order between files is not fixed, so a plain global might not exist yet.
QHash<QString, CBScreenshotScene>& scenes()
{
    static QHash<QString, CBScreenshotScene> registered;
    return registered;
}

} // namespace

bool CBRegisterScreenshotScene(const QString& name, CBScreenshotScene scene)
{
    // A name registered twice keeps the later scene. The result is there so that the call can
    // initialize the macro's constant.
    scenes().insert(name, std::move(scene));
    return true;
}

CBScreenshotScene CBScreenshotSceneNamed(const QString& name)
{
    return scenes().value(name);
}

QWidget* CBVisibleTopLevel(const char* objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String(objectName))
            return widget;
    return nullptr;
}

namespace {

QMessageBox* shownAlert(const std::function<bool(const QMessageBox*)>& matches)
{
    // Hidden message boxes are passed over, so an alert already answered but not yet deleted does
    // not match.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && matches(box))
            return box;
    return nullptr;
}

QMessageBox* shownAlert(const QString& messageText)
{
    return shownAlert([&](const QMessageBox* box) { return box->text() == messageText; });
}

} // namespace

QMessageBox* CBVisibleAlert(const char* text)
{
    const QLatin1String part(text);
    return shownAlert([&](const QMessageBox* box) { return box->text().contains(part) || box->informativeText().contains(part); });
}

void CBPressAlertButton(QMessageBox* alert, const char* title)
{
    if (!alert)
        return;
    // The title must match the button's whole text, including an "&" if it marks a shortcut.
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QLatin1String(title)) {
            button->click();
            return;
        }
}

bool CBAlertShown(const QString& messageText)
{
    return shownAlert(messageText) != nullptr;
}

void CBAnswerAlert(const QString& messageText)
{
    // Without a default button the first one is taken; value(0) gives null on an empty list, and
    // then nothing is clicked.
    if (QMessageBox* box = shownAlert(messageText))
        if (QAbstractButton* button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                                           : box->buttons().value(0))
            button->click();
}

namespace {

// A click, and a second press as a double click when `twice`.
void clickAt(QWidget* target, QPoint at, bool twice)
{
    // sendEvent delivers at once, so the target has handled the press before the release goes out.
    // A double click follows Qt's own order: press, release, double click, release.
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    if (twice) {
        QMouseEvent again(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &again);
        QApplication::sendEvent(target, &release);
    }
}

} // namespace

void CBClickRow(QAbstractItemView* view, const QModelIndex& index, bool twice)
{
    // The row is scrolled into view first, since the click goes to where it lies afterwards. The
    // viewport is the target because visualRect() counts in its coordinates.
    view->scrollTo(index);
    clickAt(view->viewport(), view->visualRect(index).center(), twice);
}

void CBClickWidget(QWidget* widget, QPoint at)
{
    // QPoint(0, 0) is also null, so asking for the exact top left corner clicks the middle.
    clickAt(widget, at.isNull() ? widget->rect().center() : at, false);
}

void CBTypeKeys(QWidget* field, const QString& text)
{
    field->setFocus();
    // The key code is 0 and the character travels as the event's text, which is what a text field
    // inserts. No releases are sent.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

CBScreenshotStep CBSelectFirstAlbumStep()
{
    return {QStringLiteral("an album to select"),
            [] {
                const CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                return document && document->layoutController();
            },
            [] {
                CBApplication::sharedApplication()->mainWindowDocument()->layoutController()->performSelector(
                    QStringLiteral("selectItem:"), {QVariant()});
            }};
}

std::function<bool()> CBScreenshotAfter(int milliseconds)
{
    // Copies of the returned function share this start, so it survives the copying of steps. Once
    // expired it stays expired: a second wait needs a new call.
    auto start = std::make_shared<std::optional<QDeadlineTimer>>();
    return [start, milliseconds] {
        if (!*start)
            *start = QDeadlineTimer(milliseconds);
        return (*start)->hasExpired();
    };
}

void CBPlayScreenshotSteps(const QList<CBScreenshotStep>& steps, const QString& file, std::function<void()> done,
                           int stepTimeoutMs, int pollMs)
{
    struct Play
    {
        QList<CBScreenshotStep> steps;
        qsizetype next = 0;
        QDeadlineTimer deadline;
        // True from the moment an action is queued until it begins.
        bool acting = false;
    };
    auto play = std::make_shared<Play>(Play{steps, 0, QDeadlineTimer(stepTimeoutMs), false});
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, play, file, done, stepTimeoutMs] {
        if (play->acting)
            return;
        if (play->next == play->steps.size()) {
            poll->stop();
            poll->deleteLater();
            QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen || !screen->grabWindow(0).save(file))
                CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
            if (done)
                done();
            return;
        }
        const CBScreenshotStep& step = play->steps.at(play->next);
        if (step.ready && !step.ready()) {
            if (!play->deadline.hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            CBSystemLog(QStringLiteral("The screenshot %1: \"%2\" did not come").arg(file, step.what));
            if (done)
                done();
            return;
        }
        // Advanced before the action runs, so polls during a modal run already ask the next step,
        // with a full timeout of its own.
        ++play->next;
        play->deadline = QDeadlineTimer(stepTimeoutMs);
        if (!step.act)
            return;
        // The step may start a modal run: the poll must not wait inside it.
        play->acting = true;
        QTimer::singleShot(0, qApp, [play, act = step.act] {
            // Cleared before act(), not after: a modal run inside it would otherwise make every
            // poll return early until the dialog closed.
            play->acting = false;
            act();
        });
    });
    poll->start(pollMs);
}
