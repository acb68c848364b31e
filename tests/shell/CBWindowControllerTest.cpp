/*
 * The tests run CBWindowController through its three kinds of window: a modal run, a sheet on a
 * parent window and a pop-up. In scripted mode a callback given to CBModalRunner's answerWindow
 * plays the user and acts on the window; with the real runner a timer does so from inside the
 * nested event loop. Commit, cancel and close each lead to a result code, which showModal returns
 * or a sheet's delegate hears, and the name dialog records which hooks ran on the way. The runner
 * and the application are shared between tests, so the fixtures set the runner's mode before each
 * one and the scripted fixture clears up afterwards.
 */
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBWindowController.h"
#include "CBTestEventLoop.h"
#include "CBWarningCatcher.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A name editor as the program's dialogs are: a field whose end of editing writes the model (as
// a binding that updates when editing ends), OK and Cancel. It records the hooks in order.
class CBTestNameController : public CBWindowController
{
    CB_OBJECT(CBTestNameController)

public:
    // Counts the controllers that exist, which is how the sheet test sees that one has deleted
    // itself.
    static inline int alive = 0;
    CBTestNameController() { ++alive; }
    ~CBTestNameController() override { --alive; }

    // The three widgets are null until windowDidLoad has run, and they belong to the dialog as its
    // children.
    QLineEdit* name = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QString model = QStringLiteral("Blue Train");
    QStringList calls;

    void commitEdits() override
    {
        calls << QStringLiteral("commitEdits");
        // The base version still has to run: the override only takes a note, and the typing in the
        // field is handed over there.
        CBWindowController::commitEdits();
    }
    bool prepareItemForBeginEdit() override
    {
        calls << QStringLiteral("begin");
        return true;
    }
    bool prepareItemForEndEdit() override
    {
        calls << QStringLiteral("end");
        return true;
    }
    void windowWillClose() override
    {
        calls << QStringLiteral("close");
        CBWindowController::windowWillClose();
    }
    // Ends the run directly, past commit, cancel and close, so none of their hooks is recorded for
    // it.
    void stopWith(int code)
    {
        window()->hide();
        stopModalWithCode(code);
    }

protected:
    void windowDidLoad() override
    {
        QDialog* w = window();
        w->setWindowTitle(QStringLiteral("Edit Name"));
        auto* layout = new QVBoxLayout(w);
        name = new QLineEdit(model, w);
        ok = new QPushButton(QStringLiteral("OK"), w);
        cancel = new QPushButton(QStringLiteral("Cancel"), w);
        layout->addWidget(name);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        // QLineEdit sends editingFinished on Return and also when it loses the focus, so hiding
        // the window can still write the model. The dialog is the context object, which ends the
        // connections along with it.
        QObject::connect(name, &QLineEdit::editingFinished, w, [this] { model = name->text(); });
        QObject::connect(ok, &QPushButton::clicked, w, [this] { commitWindow(); });
        QObject::connect(cancel, &QPushButton::clicked, w, [this] { cancelWindow(); });
    }
};

// Hears the end selector of a sheet.
class CBTestSheetDelegate : public CBObject
{
    CB_OBJECT(CBTestSheetDelegate)

public:
    // A list and not a single code, so that being told twice or not at all shows as well.
    QList<int> codes;
    void sheetDidEnd(int code) { codes << code; }
};

const QString kNameController = QStringLiteral("CBTestNameController");

} // namespace

CB_REGISTER_CLASS(CBTestNameController, CBWindowController) {}
CB_REGISTER_CLASS(CBTestSheetDelegate, CBObject)
{
    // The name with its colon is the selector string given to beginSheetWindowWithSubClass; a
    // delegate is found to answer only names added this way.
    cls.addOperation(QStringLiteral("sheetDidEnd:"), &CBTestSheetDelegate::sheetDidEnd);
}

namespace {

class WindowControllerTest : public ::testing::Test
{
protected:
    CBModalRunner& runner = CBModalRunner::shared();
    CBApplication* application = CBApplication::sharedApplication();

    void SetUp() override { runner.setScripted(true); }
    void TearDown() override
    {
        // Sheets still waiting are delivered first, so that any trouble they cause is in
        // scriptProblems() when it is checked, and only then is scripted mode left.
        runner.deliverPendingSheets();
        EXPECT_EQ(runner.scriptProblems(), QString());
        runner.setScripted(false);
        // The application outlives the test, while the windows and undo managers handed to it
        // belonged to the test's body.
        application->setMainWindow(nullptr);
        application->setMainDocumentUndoManager(nullptr);
    }

    static std::unique_ptr<CBTestNameController> makeModal()
    {
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(kNameController);
        // The factory returns the base type. The cast holds because kNameController names exactly
        // this class, and a null result stays null, which the callers check.
        return std::unique_ptr<CBTestNameController>(static_cast<CBTestNameController*>(made.release()));
    }
};

// The real runner: its nested loop is what keeps timers and replies alive during a modal run.
class WindowControllerRealRunTest : public ::testing::Test
{
protected:
    CBModalRunner& runner = CBModalRunner::shared();
    QTimer watchdog; // a run that never ends fails instead of hanging the suite

    void SetUp() override
    {
        runner.setScripted(false);
        watchdog.setInterval(10000);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            // The timer repeats every ten seconds, so it also fires when nothing runs modally; it
            // steps in only while there is a window to stop. The code -999 matches no expected
            // result, so the comparison in the test fails too.
            if (QWidget* window = runner.currentModalWindow()) {
                ADD_FAILURE() << "modal run did not end";
                runner.stopModal(window, -999);
            }
        });
        watchdog.start();
    }
};

} // namespace

TEST_F(WindowControllerTest, ModalRunAnswersEveryResultCode)
{
    struct Case
    {
        const char* name;
        std::function<void(CBTestNameController*)> act;
        int expected;
        QStringList calls;
    };
    // Commit runs commitEdits before the end hook and cancel leaves it out, while the close button
    // leads to windowWillClose alone. Escape and accept() reach the dialog without a button, and
    // they must still go the same way as Cancel and OK.
    const Case cases[] = {
        {"OK", [](CBTestNameController* c) { c->ok->click(); }, CBModalResponseCommitted, {"begin", "commitEdits", "end"}},
        {"Cancel", [](CBTestNameController* c) { c->cancel->click(); }, CBModalResponseCancelled, {"begin", "end"}},
        {"Escape", [](CBTestNameController* c) { QTest::keyClick(c->window(), Qt::Key_Escape); },
         CBModalResponseCancelled, {"begin", "end"}},
        {"accept()", [](CBTestNameController* c) { c->window()->accept(); }, CBModalResponseCommitted,
         {"begin", "commitEdits", "end"}},
        {"close button", [](CBTestNameController* c) { c->window()->close(); }, CBModalResponseClosed,
         {"begin", "close"}},
        {"a code of the subclass", [](CBTestNameController* c) { c->stopWith(7); }, 7, {"begin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBTestNameController> controller = makeModal();
        ASSERT_TRUE(controller);
        EXPECT_TRUE(controller->ranAsModal());
        bool shownWhileRunning = false;
        // The answer's own return is not used: the window ends itself.
        runner.answerWindow([&](QWidget* window) {
            // Noted inside the callback because the window is hidden again when showModal returns.
            shownWhileRunning = window == controller->window() && window->isVisible();
            c.act(controller.get());
            return -555;
        });
        EXPECT_EQ(controller->showModal(), c.expected);
        EXPECT_TRUE(shownWhileRunning);
        // Hidden but not destroyed: the caller still owns the controller and can read its window
        // after the run.
        EXPECT_FALSE(controller->window()->isVisible());
        EXPECT_EQ(controller->calls, c.calls);
    }
}

// A controller made by its own code rather than a modal factory says it is no modal one; a
// commit must still end its modal run instead of leaving an invisible window running.
TEST_F(WindowControllerTest, ACommitEndsTheRunOfAControllerMadeWithoutTheFactory)
{
    // Both buttons are tried, since commit and cancel each have to end the run by themselves. The
    // controller is made on the stack, so ranAsModal() is false throughout.
    for (const int code : {CBModalResponseCommitted, CBModalResponseCancelled}) {
        CBTestNameController controller;
        ASSERT_FALSE(controller.ranAsModal());
        runner.answerWindow([&](QWidget*) {
            (code == CBModalResponseCommitted ? controller.ok : controller.cancel)->click();
            return -555;
        });
        EXPECT_EQ(controller.showModal(), code);
        // No current window means that the run is really over and the window not merely hidden.
        EXPECT_EQ(runner.currentModalWindow(), nullptr);
    }
}

TEST_F(WindowControllerRealRunTest, ATimerEndsTheWindowWhileItRunsModally)
{
    struct Case
    {
        const char* name;
        std::function<void(CBTestNameController*)> act;
        int expected;
    };
    const Case cases[] = {
        {"closes it", [](CBTestNameController* c) { c->window()->close(); }, CBModalResponseClosed},
        {"commits it", [](CBTestNameController* c) { c->commitWindow(); }, CBModalResponseCommitted},
        {"cancels it", [](CBTestNameController* c) { c->cancelWindow(); }, CBModalResponseCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(kNameController);
        auto* controller = static_cast<CBTestNameController*>(made.get());
        // Started before the run, fired from inside it, as a network reply would be.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(runner.currentModalWindow(), controller->window());
            c.act(controller);
        });
        EXPECT_EQ(controller->showModal(), c.expected);
        EXPECT_EQ(runner.currentModalWindow(), nullptr);
    }
}

// Cancel drops what is still being typed: the field's end of editing, which comes when the
// window goes, must not write it back. Commit hands it over.
TEST_F(WindowControllerTest, CancelDropsTheTypingInTheFocusedFieldAndCommitKeepsIt)
{
    const std::pair<const char*, const char*> cases[] = {{"Cancel", "Blue Train"}, {"OK", "Giant Steps"}};
    for (const auto& [button, expected] : cases) {
        SCOPED_TRACE(button);
        std::unique_ptr<CBTestNameController> controller = makeModal();
        // A lambda cannot capture a structured binding directly before C++20, so button is copied
        // into a variable of its own.
        runner.answerWindow([&, button = button](QWidget* window) {
            controller->name->setFocus();
            // The field must really have the focus in an active window. Without it no loss of
            // focus would follow later, and the Cancel case would pass without having tested
            // anything.
            processEventsUntil([&] { return window->isActiveWindow() && controller->name->hasFocus(); });
            EXPECT_TRUE(controller->name->hasFocus());
            controller->name->selectAll();
            QTest::keyClicks(controller->name, QStringLiteral("Giant Steps"));
            (QString::fromLatin1(button) == QLatin1String("OK") ? controller->ok : controller->cancel)->click();
            return -555;
        });
        controller->showModal();
        // Whatever focus change the hidden window still has coming.
        QWidget other;
        other.show();
        other.activateWindow();
        processEventsUntil([&] { return other.isActiveWindow(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(controller->model, QString::fromLatin1(expected));
    }
}

TEST_F(WindowControllerTest, SheetsTellTheirDelegateTheCodeAndTheControllerGoes)
{
    struct Case
    {
        const char* name;
        std::function<void(CBTestNameController*)> act;
        const char* selector;
        QList<int> told;
    };
    const Case cases[] = {
        {"OK", [](CBTestNameController* c) { c->ok->click(); }, "sheetDidEnd:", {CBModalResponseCommitted}},
        {"Cancel", [](CBTestNameController* c) { c->cancel->click(); }, "sheetDidEnd:", {CBModalResponseCancelled}},
        {"Escape", [](CBTestNameController* c) { QTest::keyClick(c->window(), Qt::Key_Escape); }, "sheetDidEnd:",
         {CBModalResponseCancelled}},
        {"close", [](CBTestNameController* c) { c->window()->close(); }, "sheetDidEnd:", {CBModalResponseClosed}},
        {"a delegate without the selector", [](CBTestNameController* c) { c->ok->click(); }, "noSuchSelector:", {}},
    };
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBTestSheetDelegate delegate;
        // Declared before the callback, which holds it by reference. It is filled in by
        // beginSheetWindowWithSubClass below and read only when the pending sheet is delivered.
        CBTestNameController* controller = nullptr;
        // The person works the sheet once it is up; its own ending wins over the answer's code.
        runner.answerWindow([&](QWidget* window) {
            EXPECT_EQ(window, controller->window());
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->windowModality(), Qt::WindowModal);
            c.act(controller);
            return -555;
        });
        const int before = CBTestNameController::alive;
        controller = static_cast<CBTestNameController*>(CBWindowController::beginSheetWindowWithSubClass(
            kNameController, &parent, nullptr, &delegate, QString::fromLatin1(c.selector)));
        ASSERT_NE(controller, nullptr);
        // A sheet blocks its parent window but is no modal run, so the flag stays false.
        EXPECT_FALSE(controller->ranAsModal());
        EXPECT_EQ(controller->delegate(), &delegate);
        EXPECT_EQ(controller->calls, QStringList{"begin"});
        EXPECT_EQ(CBTestNameController::alive, before + 1);
        // QPointer turns null when the dialog is deleted, so the window can still be asked about
        // at the end, when a plain pointer would be dangling.
        const QPointer<QDialog> window = controller->window();
        runner.deliverPendingSheets();
        EXPECT_EQ(delegate.codes, c.told);
        // Nobody here deletes the controller: it goes by itself after the sheet has ended, which
        // may take a turn of the event loop after the delegate was told.
        processEventsUntil([&] { return CBTestNameController::alive == before; });
        EXPECT_EQ(CBTestNameController::alive, before);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(WindowControllerTest, FactoriesMakeWindowControllersByClassName)
{
    // The base class may be named itself. CBTestSheetDelegate is registered but is no window
    // controller, so a known name alone is not enough: the factories have to check the kind of
    // class as well.
    const std::tuple<const char*, bool> names[] = {
        {"CBTestNameController", true}, {"CBWindowController", true}, {"CBTestSheetDelegate", false},
        {"CBObject", false},            {"NoSuchController", false},
    };
    for (const auto& [name, made] : names) {
        SCOPED_TRACE(name);
        const QString className = QString::fromLatin1(name);
        std::unique_ptr<CBWindowController> modal = CBWindowController::modalWindowWithSubClass(className);
        std::unique_ptr<CBWindowController> popup = CBWindowController::nonModalPopupWindowWithSubClass(className);
        // A fatal check, so the lines below never reach through a null controller.
        ASSERT_EQ(bool(modal), made);
        ASSERT_EQ(bool(popup), made);
        if (!made)
            continue;
        EXPECT_EQ(modal->className(), className);
        EXPECT_TRUE(modal->ranAsModal());
        EXPECT_FALSE(popup->ranAsModal());
        EXPECT_EQ(modal->delegate(), nullptr);
    }

    // The one-call modal run titles its window; an unknown class runs nothing.
    QString title;
    runner.answerWindow([&](QWidget* window) {
        title = window->windowTitle();
        // This answer leaves the window alone, so its return value becomes the result of the run.
        return 4;
    });
    EXPECT_EQ(CBWindowController::beginModalWindowWithSubClass(kNameController, nullptr, QStringLiteral("Rename")), 4);
    EXPECT_EQ(title, QStringLiteral("Rename"));
    EXPECT_EQ(CBWindowController::beginModalWindowWithSubClass(QStringLiteral("NoSuchController"), nullptr, QString()),
              CBModalResponseClosed);
    EXPECT_EQ(CBWindowController::beginSheetWindowWithSubClass(QStringLiteral("CBObject"), nullptr, nullptr, nullptr,
                                                               QStringLiteral("sheetDidEnd:")),
              nullptr);
    // Three calls were made but only the first had a class to show, so the runner has seen a
    // single wait.
    EXPECT_EQ(runner.waits().size(), 1);
}

// A pop-up is neither a modal run nor a sheet: commit and cancel only hide it.
TEST_F(WindowControllerTest, APopupIsOnlyHidden)
{
    std::unique_ptr<CBWindowController> made = CBWindowController::nonModalPopupWindowWithSubClass(kNameController);
    auto* popup = static_cast<CBTestNameController*>(made.get());
    // A pop-up's window is not built by the factory, and the loop below reads ok and cancel before
    // it asks for window().
    popup->loadWindow();
    CBWarningCatcher warnings;
    for (QPushButton* button : {popup->ok, popup->cancel}) {
        popup->window()->show();
        button->click();
        EXPECT_FALSE(popup->window()->isVisible());
    }
    // A warning with the runner's name in it would mean that the click had tried to end a run that
    // does not exist.
    EXPECT_FALSE(warnings.all().contains(QStringLiteral("CBModalRunner"))) << warnings.all().toStdString();
    // OK adds "commitEdits" and "end", Cancel adds one more "end". There is no "begin", as the
    // window is shown directly and not through a run or a sheet.
    EXPECT_EQ(popup->calls, (QStringList{"commitEdits", "end", "end"}));
}

TEST_F(WindowControllerTest, UndoAndRedoInAnyWindowActOnTheOpenCollection)
{
    CBUndoManager undoManager;
    undoManager.setGroupsByEvent(false);
    QStringList done;
    std::unique_ptr<CBTestNameController> controller = makeModal();
    QDialog* window = controller->window();
    window->show();
    window->activateWindow();
    processEventsUntil([&] { return window->isActiveWindow(); });
    // Shortcuts work only in the active window, so going on without it would make the checks below
    // meaningless.
    ASSERT_TRUE(window->isActiveWindow());
    // Keeps the focus out of the name field, which would use the undo keys for its own text.
    controller->ok->setFocus();

    const auto press = [&](const QKeySequence& keys) {
        const QKeyCombination combination = keys[0];
        // Sent to the QWindow and not to a widget, so that Qt itself decides whether the key goes
        // to a shortcut or to the widget in focus, as it does for a real key press.
        QTest::keyClick(window->windowHandle(), combination.key(), combination.keyboardModifiers());
    };
    const QKeySequence undoKeys(Qt::CTRL | Qt::Key_Z);
    const QKeySequence redoKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);

    // No collection open: the keys do nothing.
    EXPECT_EQ(controller->windowWillReturnUndoManager(), nullptr);
    press(undoKeys);

    application->setMainDocumentUndoManager(&undoManager);
    EXPECT_EQ(controller->windowWillReturnUndoManager(), &undoManager);
    // What is registered while an undo runs becomes the redo step. The redo registers nothing in
    // turn, so after one undo and one redo both sides are empty.
    undoManager.registerUndo(nullptr, [&] {
        done << QStringLiteral("undone");
        undoManager.registerUndo(nullptr, [&] { done << QStringLiteral("redone"); });
    });
    press(undoKeys);
    EXPECT_EQ(done, QStringList{"undone"});
    press(redoKeys);
    EXPECT_EQ(done, (QStringList{"undone", "redone"}));
    press(redoKeys); // nothing left to redo
    EXPECT_EQ(done.size(), 2);

    // A text field keeps its own undo of the typing.
    undoManager.registerUndo(nullptr, [&] { done << QStringLiteral("collection"); });
    controller->name->setFocus();
    controller->name->clear();
    QTest::keyClicks(controller->name, QStringLiteral("x"));
    press(undoKeys);
    EXPECT_EQ(done.size(), 2);
    // The step registered above is still waiting, so the key press went to the field and not to
    // the collection.
    EXPECT_TRUE(undoManager.canUndo());
}

TEST_F(WindowControllerTest, PositionsAgainstTheMainWindowInScreenCoordinates)
{
    // The expected x is the main window's left edge plus half the difference in width: 100 + (1000
    // - 400) / 2 = 400. Halves round away from zero on both sides, so 301 gives 100 + 151 = 251
    // and -301 gives 100 - 151 = -51; plain integer division would give 250 and -50.
    struct Case
    {
        const char* name;
        QSize mainSize;
        QSize windowSize;
        std::function<void(CBWindowController*)> place;
        QPoint expected;
    };
    // The main window's top left is (100, 200); the window starts at (5, 6).
    const Case cases[] = {
        {"centred, tops aligned", {1000, 700}, {400, 300}, [](CBWindowController* c) { c->centerOnMainWindow(); },
         {400, 200}},
        {"200 points lower", {1000, 700}, {400, 300}, [](CBWindowController* c) { c->centerBottomOnMainWindow(); },
         {400, 400}},
        {"301 wider: 150.5 rounds to 151", {701, 500}, {400, 300},
         [](CBWindowController* c) { c->centerOnMainWindow(); }, {251, 200}},
        {"301 narrower: -150.5 rounds to -151", {400, 500}, {701, 300},
         [](CBWindowController* c) { c->centerOnMainWindow(); }, {-51, 200}},
        {"at an origin", {1000, 700}, {400, 300},
         [](CBWindowController* c) { c->showOnMainWindowWithOrigin(QPoint(30, 40)); }, {30, 40}},
    };
    QWidget main;
    for (const bool withMainWindow : {true, false}) {
        application->setMainWindow(withMainWindow ? &main : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (withMainWindow ? "" : ", no main window"));
            main.setGeometry(QRect(QPoint(100, 200), c.mainSize));
            std::unique_ptr<CBWindowController> controller = makeModal();
            controller->window()->setGeometry(QRect(QPoint(5, 6), c.windowSize));
            c.place(controller.get());
            // Without a main window there is nothing to measure against, and each of the
            // placements, the one at a given origin included, leaves the window at (5, 6).
            EXPECT_EQ(controller->window()->pos(), withMainWindow ? c.expected : QPoint(5, 6));
        }
    }

    // A panel against the controller's own window.
    std::unique_ptr<CBWindowController> controller = makeModal();
    QWidget panel;
    panel.setGeometry(10, 10, 200, 100);
    controller->centerPanelInCurrentWindow(&panel); // no window yet: nothing moves
    EXPECT_EQ(panel.pos(), QPoint(10, 10));
    controller->window()->setGeometry(300, 50, 501, 400);
    controller->centerPanelInCurrentWindow(&panel);
    // (501 - 200) / 2 is 150.5 and rounds to 151, and 300 + 151 = 451. The tops are aligned, so y
    // is that of the controller's window.
    EXPECT_EQ(panel.pos(), QPoint(451, 50));

    // A main window that has gone counts as none.
    auto* gone = new QWidget;
    application->setMainWindow(gone);
    delete gone;
    // The application must notice the deletion itself, as nobody told it to forget the window.
    EXPECT_EQ(application->mainWindow(), nullptr);
}

// Placed against a narrower main window a window may start partly off the screen; a modal run
// shows it where the screen holds it whole, and leaves a window that fits where it was put.
TEST_F(WindowControllerTest, AModalRunShowsTheWindowOnTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect room = screen->availableGeometry();
    struct Case
    {
        const char* name;
        QPoint placed;
        QSize size;
        QPoint expected;
    };
    // All points are relative to the usable area, so the cases hold on any screen large enough.
    // QRect::bottomRight() lies one pixel inside the true edge, hence the added (1, 1): on an area
    // of 1920 by 1080 at the origin the second window is put at (1819, 1029) and has to appear at
    // (1620, 880). In the first case only x is corrected and y stays at 20.
    const Case cases[] = {
        {"off the left edge", room.topLeft() + QPoint(-51, 20), {300, 200}, room.topLeft() + QPoint(0, 20)},
        {"off the bottom right", room.bottomRight() - QPoint(100, 50), {300, 200},
         room.bottomRight() + QPoint(1, 1) - QPoint(300, 200)},
        {"inside: left alone", room.topLeft() + QPoint(10, 10), {300, 200}, room.topLeft() + QPoint(10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CBTestNameController> controller = makeModal();
        controller->window()->resize(c.size);
        controller->window()->move(c.placed);
        QPoint shownAt;
        runner.answerWindow([&](QWidget* window) {
            // Read while the window is up, since what counts is where the user sees it. The frame
            // is included because it has to fit on the screen too.
            shownAt = window->frameGeometry().topLeft();
            return CBModalResponseCancelled;
        });
        controller->showModal();
        EXPECT_EQ(shownAt, c.expected);
    }
}
