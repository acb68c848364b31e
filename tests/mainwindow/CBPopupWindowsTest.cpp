/*
 * Drives three modal popups and a date button through their real widgets and checks what a caller
 * ends up with. In the modal tests a PopupRun comes first, because it puts the shared
 * CBModalRunner into scripted mode; answerWith then queues a gesture, and showModal runs it on the
 * shown window. Afterwards the return code decides whether the popup's value replaces the
 * caller's. The tests for the Clear button's visibility and for placement use the windows without
 * a modal run, so they need no scripted answers.
 */
#include "CBDebugLogCatcher.h"
#include "mainwindow/CBDatePopupButton.h"
#include "mainwindow/CBPopupWindows.h"
#include "platform/CBModalRunner.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The calendar, stepper and check-box table popups, run as their callers run them: made by class
// name, filled, shown modally (scripted: the answer works the window as a person would), and the
// value taken only on return code 1.

namespace {

// Returns an empty pointer if the name gives no controller or one of another class, so callers
// assert on the result before using it.
template <class Popup>
std::unique_ptr<Popup> makePopup(const char* className)
{
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QLatin1String(className));
    auto* popup = dynamic_cast<Popup*>(made.get());
    if (!popup)
        return {};
    // Ownership is given up only after the cast has succeeded. On the early return above, made
    // still owns the controller and deletes it.
    made.release();
    return std::unique_ptr<Popup>(popup);
}

// Looks for a QAbstractButton so that push buttons and tool buttons are both found. The visibility
// check matters because click() also works on a hidden button, which would let a case press
// something a person cannot reach. A failed assertion leaves only this function, not the test that
// called it.
void press(QWidget* window, const char* objectName)
{
    auto* button = window->findChild<QAbstractButton*>(QLatin1String(objectName));
    ASSERT_TRUE(button) << objectName;
    ASSERT_TRUE(button->isVisible()) << objectName << " is not shown";
    button->click();
}

// Scripted mode for one test; any wait left unanswered or answer left over fails it.
class PopupRun
{
public:
    PopupRun() { CBModalRunner::shared().setScripted(true); }
    ~PopupRun()
    {
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
        CBModalRunner::shared().setScripted(false);
    }
    // A copy would have its own destructor and end scripted mode while the test is still running.
    PopupRun(const PopupRun&) = delete;
    PopupRun& operator=(const PopupRun&) = delete;
};

// What a person does in the shown window; "close" uses the title bar's close button.
using Gesture = std::function<void(QWidget* window)>;

// Queues the answer for one showModal call and so has to come before it; a second run needs a
// second call. The gesture is copied into the answer, so a temporary lambda may be passed. The
// answer returns CBModalResponseClosed whatever the gesture did, so a return code of 1 can only
// come from the popup's own handling of the gesture.
void answerWith(const Gesture& gesture)
{
    CBModalRunner::shared().answerWindow([gesture](QWidget* window) {
        gesture(window);
        return CBModalResponseClosed;
    });
}

const Gesture closeButton = [](QWidget* window) { window->close(); };

} // namespace

TEST(CBPopupWindowsTest, CalendarAnswersAndTheCallerTakesTheDateOnlyOnCommit)
{
    PopupRun run;
    const QDate stored(2019, 6, 30);
    const QDate picked(2021, 2, 3);
    // Only selects the day, as a single click does; the gesture that follows decides whether it is
    // kept. This lets the same selection be tried with OK, Cancel, the close button and Escape.
    auto pick = [picked](QWidget* window) {
        window->findChild<QCalendarWidget*>(QStringLiteral("calendar"))->setSelectedDate(picked);
    };
    struct Case
    {
        const char* name;
        QDate shown;
        bool clearShown;
        Gesture gesture;
        int returnCode;
        QDate stored; // what the caller holds afterwards
    };
    const QList<Case> cases = {
        {"OK keeps the date", stored, true, [](QWidget* w) { press(w, "okButton"); }, 1, stored},
        {"a picked day, OK", stored, true, [&](QWidget* w) { pick(w); press(w, "okButton"); }, 1, picked},
        {"a double click on a day commits", stored, false,
         [&](QWidget* w) {
             auto* calendar = w->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
             calendar->setSelectedDate(picked);
             // Selecting a date from code does not emit activated, the signal QCalendarWidget
             // sends on a double click or Return. It is invoked here by hand, without having to
             // find the day's cell in the grid.
             QMetaObject::invokeMethod(calendar, "activated", Q_ARG(QDate, picked));
         },
         1, picked},
        {"Clear answers 1 with no date", stored, true, [](QWidget* w) { press(w, "clearButton"); }, 1, QDate()},
        {"a picked day, Cancel", stored, true, [&](QWidget* w) { pick(w); press(w, "cancelButton"); }, 0, stored},
        {"a picked day, the close button", stored, true, [&](QWidget* w) { pick(w); w->close(); }, 0, stored},
        {"a picked day, Escape", stored, true,
         [&](QWidget* w) {
             pick(w);
             // The key goes to the dialog itself, where QDialog treats Escape as a rejection. The
             // day picked just before must then be dropped.
             QTest::keyClick(w, Qt::Key_Escape);
         },
         0, stored},
        {"no date: OK takes the day shown", QDate(), true, [](QWidget* w) { press(w, "okButton"); }, 1,
         QDate::currentDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto calendar = makePopup<CBCalendarPopupController>("CBCalendarPopupController");
        ASSERT_TRUE(calendar);
        // Stands for the caller's own variable. It starts as the date shown and is replaced only
        // on return code 1: after Cancel it is still 30 June 2019 although 3 February 2021 was
        // selected, while Clear replaces it with an invalid date.
        QDate callerValue = c.shown;
        calendar->setDate(c.shown);
        calendar->setClearHidden(!c.clearShown);
        answerWith(c.gesture);
        calendar->showModal();
        EXPECT_EQ(calendar->returnCode(), c.returnCode);
        if (calendar->returnCode() == 1)
            callerValue = calendar->date();
        EXPECT_EQ(callerValue, c.stored);
    }
}

TEST(CBPopupWindowsTest, CalendarClearButtonHiddenUnlessShown)
{
    struct Case
    {
        const char* name;
        // Runs before the window is shown. The cases call setClearHidden before loadWindow, after
        // it and on both sides of it, because the setting must be remembered until the button
        // exists and applied at once when it does.
        std::function<void(CBCalendarPopupController&)> setUp;
        bool shown;
    };
    const QList<Case> cases = {
        {"as made", [](CBCalendarPopupController&) {}, false},
        {"shown before the window is made", [](CBCalendarPopupController& c) { c.setClearHidden(false); }, true},
        {"shown once the window is made",
         [](CBCalendarPopupController& c) {
             c.loadWindow();
             c.setClearHidden(false);
         },
         true},
        {"shown, then hidden again",
         [](CBCalendarPopupController& c) {
             c.setClearHidden(false);
             c.loadWindow();
             c.setClearHidden(true);
         },
         false},
    };
    for (const Case& c : cases) {
        auto calendar = makePopup<CBCalendarPopupController>("CBCalendarPopupController");
        ASSERT_TRUE(calendar);
        c.setUp(*calendar);
        // isVisible() is true only when the parents are visible too, so the window has to be shown
        // before the button can be judged.
        calendar->window()->show();
        EXPECT_EQ(calendar->clearButton()->isVisible(), c.shown) << c.name;
        EXPECT_EQ(calendar->clearHidden(), !c.shown) << c.name;
        EXPECT_FALSE(calendar->clearButton()->icon().isNull()) << c.name;
        calendar->window()->hide();
    }
}

TEST(CBPopupWindowsTest, CalendarClicksAreLoggedAndStillHandled)
{
    // The catcher has to exist before the click, since it is the click that writes the log line
    // looked for below.
    CBDebugLogCatcher log;
    PopupRun run;
    auto calendar = makePopup<CBCalendarPopupController>("CBCalendarPopupController");
    ASSERT_TRUE(calendar);
    calendar->setDate(QDate(2020, 1, 1));
    calendar->setClearHidden(false);
    answerWith([](QWidget* window) {
        // A real mouse click is sent because press() uses click(), which produces no mouse events
        // and so would never reach the code that logs them.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("clearButton")), Qt::LeftButton);
    });
    calendar->showModal();
    EXPECT_EQ(calendar->returnCode(), 1) << "the click went on to the button";
    EXPECT_FALSE(calendar->date().isValid());
    EXPECT_TRUE(log.text().contains(QLatin1String(": mouseDown"))) << log.text().toStdString();
}

TEST(CBPopupWindowsTest, StepperStoresTheNumberTheTextStartsWith)
{
    PopupRun run;
    // Makes a gesture that replaces the field's text: with everything selected, the first key
    // overwrites the old number. An empty text sends no keys at all, so the field is cleared
    // explicitly in that case. The text is captured by value because the gesture runs long after
    // this call has returned.
    auto type = [](const QString& text) {
        return [text](QWidget* w) {
            auto* field = w->findChild<QLineEdit*>(QStringLiteral("textField"));
            field->selectAll();
            QTest::keyClicks(field, text);
            if (text.isEmpty())
                field->clear();
        };
    };
    // Joins two gestures into one that runs them in order, and can be nested: then(then(up, up),
    // ok) presses up twice and then OK, taking 5 to 7.
    auto then = [](Gesture first, Gesture second) {
        return [first, second](QWidget* w) {
            first(w);
            second(w);
        };
    };
    const Gesture ok = [](QWidget* w) { press(w, "okButton"); };
    const Gesture cancel = [](QWidget* w) { press(w, "cancelButton"); };
    const Gesture up = [](QWidget* w) { press(w, "stepperUp"); };
    const Gesture down = [](QWidget* w) { press(w, "stepperDown"); };
    struct Case
    {
        const char* name;
        int shown;
        Gesture gesture;
        int returnCode;
        int stored;
    };
    // The stored number is read from the start of the text: blanks and a minus sign are accepted
    // there, reading stops at the first character that is no digit, and no digits at all give 0.
    // The stepper reads the text the same way before it counts, so "12abc" and one press up give
    // 12 + 1 = 13.
    const QList<Case> cases = {
        {"OK keeps the value", 5, ok, 1, 5},
        {"12abc stores 12", 5, then(type("12abc"), ok), 1, 12},
        {"nothing typed stores 0", 5, then(type(""), ok), 1, 0},
        {"letters store 0", 5, then(type("abc"), ok), 1, 0},
        {"a minus sign", 5, then(type(" -7"), ok), 1, -7},
        {"Return commits", 5, then(type("42"), [](QWidget* w) { QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("textField")), Qt::Key_Return); }), 1, 42},
        {"up twice", 5, then(then(up, up), ok), 1, 7},
        {"down from 0 below zero", 0, then(down, ok), 1, -1},
        {"the stepper counts from the typed number", 5, then(then(type("12abc"), up), ok), 1, 13},
        {"typed, Cancel", 5, then(type("99"), cancel), 0, 5},
        {"typed, the close button", 5, then(type("99"), closeButton), 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stepper = makePopup<CBStepperPopupController>("CBStepperPopupController");
        ASSERT_TRUE(stepper);
        int callerValue = c.shown;
        stepper->setValue(c.shown);
        stepper->window()->setWindowTitle(QStringLiteral("Rating"));
        QString shownText;
        answerWith([&](QWidget* w) {
            // Read before the gesture changes it, so it shows that a value set before the window
            // was first asked for has reached the field.
            shownText = w->findChild<QLineEdit*>(QStringLiteral("textField"))->text();
            c.gesture(w);
        });
        stepper->showModal();
        EXPECT_EQ(shownText, QString::number(c.shown));
        EXPECT_EQ(stepper->returnCode(), c.returnCode);
        if (stepper->returnCode() == 1)
            callerValue = stepper->value();
        EXPECT_EQ(callerValue, c.stored);
    }
}

TEST(CBPopupWindowsTest, CheckboxTableListsByNameAndTogglesEntries)
{
    PopupRun run;
    // QMap orders its keys with capitals first: Blues, Rock, electro, jazz. The popup has to sort
    // the names itself to list Blues, electro, jazz, Rock, so taking the map's order would fail
    // the check on the rows.
    const QMap<QString, bool> candidates = {{QStringLiteral("Rock"), true},
                                            {QStringLiteral("jazz"), false},
                                            {QStringLiteral("Blues"), false},
                                            {QStringLiteral("electro"), true}};
    auto toggle = [](const char* name) {
        return [name](QWidget* w) {
            auto* table = w->findChild<QTableWidget*>(QStringLiteral("tableView"));
            const QList<QTableWidgetItem*> found = table->findItems(QLatin1String(name), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name;
            // A click on the row's box, as a person ticks it.
            const QRect cell = table->visualItemRect(found.first());
            // visualItemRect gives viewport coordinates and item views take their mouse events on
            // the viewport, so the click is sent there and not to the table. Ten pixels from the
            // cell's left edge lands on the box, not on the name.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        };
    };
    struct Case
    {
        const char* name;
        QList<Gesture> gestures;
        // The object name of the button that ends the run. A string without characters makes
        // *c.end zero, and the window is closed instead.
        const char* end;
        int returnCode;
        QStringList checked; // what the caller holds afterwards
    };
    // The names that are true in candidates, in the popup's order without regard to case.
    // checkedNames() has to keep that order, since the lists are compared element by element.
    const QStringList before = {QStringLiteral("electro"), QStringLiteral("Rock")};
    const QList<Case> cases = {
        {"OK, nothing touched", {}, "okButton", 1, before},
        {"Blues ticked, Rock unticked", {toggle("Blues"), toggle("Rock")}, "okButton", 1,
         {QStringLiteral("Blues"), QStringLiteral("electro")}},
        {"ticked twice is as before", {toggle("jazz"), toggle("jazz")}, "okButton", 1, before},
        {"Cancel", {toggle("Blues"), toggle("Rock")}, "cancelButton", 0, before},
        {"the close button", {toggle("Blues")}, "", 0, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = makePopup<CBCheckboxTablePopupController>("CBCheckboxTablePopupController");
        ASSERT_TRUE(popup);
        popup->setDataSource(candidates);
        QStringList callerChecked = before;
        QStringList rows;
        answerWith([&](QWidget* w) {
            auto* table = w->findChild<QTableWidget*>(QStringLiteral("tableView"));
            // The rows are collected before any gesture runs, so they show the table as it was
            // filled.
            for (int row = 0; row < table->rowCount(); ++row)
                rows.append(table->item(row, 0)->text());
            for (const Gesture& gesture : c.gestures)
                gesture(w);
            if (*c.end)
                press(w, c.end);
            else
                w->close();
        });
        popup->showModal();
        EXPECT_EQ(rows, QStringList({"Blues", "electro", "jazz", "Rock"})) << "alphabetical, case aside";
        EXPECT_EQ(popup->returnCode(), c.returnCode);
        if (popup->returnCode() == 1)
            callerChecked = popup->checkedNames();
        EXPECT_EQ(callerChecked, c.checked);
    }
}

TEST(CBPopupWindowsTest, ASecondRunClosedAnswersZero)
{
    PopupRun run;
    for (const char* className :
         {"CBCalendarPopupController", "CBStepperPopupController", "CBCheckboxTablePopupController"}) {
        SCOPED_TRACE(className);
        std::unique_ptr<CBWindowController> popup = CBWindowController::modalWindowWithSubClass(QLatin1String(className));
        ASSERT_TRUE(popup);
        // Tries each controller class in turn to reach its returnCode(), because popup is held as
        // a plain CBWindowController here. The class names in the loop above are exactly the ones
        // handled, so a new name needs a branch of its own.
        auto returnCode = [&popup] {
            if (auto* calendar = dynamic_cast<CBCalendarPopupController*>(popup.get()))
                return calendar->returnCode();
            if (auto* stepper = dynamic_cast<CBStepperPopupController*>(popup.get()))
                return stepper->returnCode();
            return dynamic_cast<CBCheckboxTablePopupController*>(popup.get())->returnCode();
        };
        answerWith([](QWidget* w) { press(w, "okButton"); });
        popup->showModal();
        EXPECT_EQ(returnCode(), 1);
        answerWith(closeButton);
        // The same controller runs again after answering 1. Closing the window sets no answer of
        // its own, so the old 1 would come back if it were not reset between runs.
        popup->showModal();
        EXPECT_EQ(returnCode(), 0) << "the first run's answer is not read again";
    }
}

TEST(CBPopupWindowsTest, PopupsOpenBelowTheMouseWithoutTitleBar)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    struct Case
    {
        const char* name;
        const char* className;
        // Far enough from the edges for the offsets to apply unchanged. The calendar's left edge
        // goes to 300 - 60 = 240 and its bottom to 100 + 184 = 284 within the area, the stepper's
        // bottom to 100 + 55 = 155.
        QPoint mouse;
        int left, below; // where the window's bottom left goes against the mouse
    };
    const QList<Case> cases = {
        {"calendar", "CBCalendarPopupController", area.topLeft() + QPoint(300, 100), 60, 184},
        {"stepper", "CBStepperPopupController", area.topLeft() + QPoint(300, 100), 60, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBWindowController> popup = CBWindowController::modalWindowWithSubClass(QLatin1String(c.className));
        ASSERT_TRUE(popup);
        if (auto* calendar = dynamic_cast<CBCalendarPopupController*>(popup.get()))
            calendar->placeNearMouse(c.mouse);
        else
            dynamic_cast<CBStepperPopupController*>(popup.get())->placeNearMouse(c.mouse);
        QDialog* window = popup->window();
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->x(), c.mouse.x() - c.left);
        // The bottom edge is what is fixed, so the top depends on the window's height. Without a
        // frame, y() and height() describe the same rectangle and can simply be added.
        EXPECT_EQ(window->y() + window->height(), c.mouse.y() + c.below);

        // At the screen's corner the window stays on the screen.
        auto* calendar = dynamic_cast<CBCalendarPopupController*>(popup.get());
        if (calendar)
            calendar->placeNearMouse(area.topLeft());
        else
            dynamic_cast<CBStepperPopupController*>(popup.get())->placeNearMouse(area.topLeft());
        // Unclamped, the left edge would lie 60 pixels outside the area. This second placement
        // also shows that a window already made is moved.
        EXPECT_EQ(window->pos(), area.topLeft());
    }
}

TEST(CBPopupWindowsTest, DatePopupButtonRunsItsActionInsteadOfItsMenu)
{
    // Runs the event loop until a zero timer fires. The button's delayed action was queued before
    // that timer, so it gets its turn before the loop ends.
    auto nextTurn = [] {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QWidget window;
    auto* button = new CBDatePopupButton(&window);
    button->addItem(QStringLiteral("1 March 2025"));
    window.show();
    QList<CBDatePopupButton*> senders;
    button->setAction([&](CBDatePopupButton* sender) { senders.append(sender); });

    // The action has to be delayed, not run inside the click: the first check expects no sender
    // yet, the one after nextTurn() expects exactly one.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(senders.isEmpty()) << "the action waits until the click has been handled";
    EXPECT_FALSE(button->view()->isVisible()) << "the menu does not open";
    nextTurn();
    EXPECT_EQ(senders, QList<CBDatePopupButton*>{button});

    // A button gone before the action's turn runs nothing.
    button->showPopup();
    // Deleting the button also takes it out of its parent, so the window does not delete it again.
    // The action that showPopup() has queued must be dropped with it.
    delete button;
    nextTurn();
    // Only the count is compared, because the pointer stored by the first click no longer refers
    // to a live button.
    EXPECT_EQ(senders.size(), 1);
}
