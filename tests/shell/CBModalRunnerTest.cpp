/*
 * Checks how the shared CBModalRunner runs windows, sheets, alerts and file panels, first with
 * real event loops and then from a script. In real mode a run blocks its caller, so a test queues
 * the user's action beforehand and the action finds its window once the loop is running. In
 * scripted mode a test queues answers, the waits take them in order, and a log keeps what was
 * asked and what went unanswered. The runner outlives the single test, so the fixtures set its
 * mode and the scripted one also delivers leftover sheets.
 */
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBExportTarget.h"
#include "CBBindingTestSupport.h"
#include "CBWarningCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace {

// A small edit window: a name field and OK / Cancel buttons that end its modal run the way a
// window controller does (order out, then stop with 1 or 0).
struct NameWindow : QWidget
{
    // The three controls are children of the window, which deletes them with itself.
    QLineEdit* name = new QLineEdit(this);
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), this);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Filled only by a commit, so an empty string after a run shows that nothing was taken over.
    QString committedName;
    // Has to be set before a button is pressed when the window goes up through beginSheet, since
    // end() picks the runner call by it.
    bool asSheet = false;

    NameWindow()
    {
        setWindowTitle(QStringLiteral("Edit Name"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(name);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        connect(ok, &QPushButton::clicked, this, [this] { end(CBModalResponseCommitted); });
        connect(cancel, &QPushButton::clicked, this, [this] { end(CBModalResponseCancelled); });
    }

    // Both buttons end up here. The text is taken first, then the window is hidden, and only the
    // call to the runner carries the code: hiding alone does not end a run.
    void end(int code)
    {
        if (code == CBModalResponseCommitted)
            committedName = name->text();
        hide();
        if (asSheet)
            CBModalRunner::shared().endSheet(this, code);
        else
            CBModalRunner::shared().stopModal(this, code);
    }
};

// A window that refuses to be closed, as one with unsaved input might.
struct StubbornWindow : QWidget
{
    // Ignoring the event makes QWidget::close() leave the window visible.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Compares the whole text, so a title has to be spelled exactly as the alert was given it. The
// result is null when no button matches; a caller that clicks it directly must know that the title
// is there.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Runs `work` on the innermost modal window once the event loop is running.
void onModalWindow(std::function<void(QWidget*)> work)
{
    // A zero timer fires only once an event loop runs, so this is called before the blocking run
    // and the work then happens inside it. Queued from within an outer run, just before an inner
    // one starts, it finds the inner window.
    QTimer::singleShot(0, [work = std::move(work)] {
        QWidget* window = CBModalRunner::shared().currentModalWindow();
        // A failed assertion leaves only this callback. The modal run goes on, and in the real
        // tests it is the watchdog that ends it.
        ASSERT_NE(window, nullptr);
        work(window);
    });
}

class ModalRunnerRealTest : public ::testing::Test
{
protected:
    CBModalRunner& runner = CBModalRunner::shared();
    // Turns a modal run that never ends into a failure instead of a hung suite.
    QTimer watchdog;

    void SetUp() override
    {
        runner.setScripted(false);
        // Ten seconds, in milliseconds. The timer repeats, so if nested runs hang it ends them one
        // after the other, innermost first.
        watchdog.setInterval(10000);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (QWidget* window = runner.currentModalWindow()) {
                ADD_FAILURE() << "modal run did not end: " << qPrintable(window->windowTitle());
                // A code that no test expects, so the test's own comparison fails as well.
                runner.stopModal(window, -999);
            }
        });
        watchdog.start();
    }
};

class ModalRunnerScriptedTest : public ::testing::Test
{
protected:
    CBModalRunner& runner = CBModalRunner::shared();
    void SetUp() override { runner.setScripted(true); }
    // Sheets that are still waiting get their end while the script is in force; only then is the
    // mode switched back. The other order would leave them to a runner that is no longer scripted.
    void TearDown() override
    {
        runner.deliverPendingSheets();
        runner.setScripted(false);
    }
};

} // namespace

// ---- Real mode, under the offscreen platform ----

TEST_F(ModalRunnerRealTest, ModalRunKeepsTimersAndQueuedCallsGoingUntilStopped)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Totals"));
    int ticks = 0;
    bool queuedCallRan = false;
    QWidget* modalDuringRun = nullptr;
    bool modalFlagDuringRun = false;

    QTimer ticker;
    // The first tick notes the state during the run and queues a call, the second only shows that
    // time goes on, and the third stops the run. The queued call can run only if the modal loop
    // handles posted events as well as timers.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks == 1) {
            modalDuringRun = runner.currentModalWindow();
            modalFlagDuringRun = window.isVisible() && window.windowModality() == Qt::ApplicationModal;
            QMetaObject::invokeMethod(qApp, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
        }
        if (ticks == 3)
            runner.stopModal(&window, 42); // a code of a subclass's own passes through
    });
    ticker.start(1);

    // Blocks here until the third tick, then hands back the 42 given to stopModal.
    EXPECT_EQ(runner.runModal(&window), 42);
    // Exactly three: the ticker is still active, but once the run has ended no loop is left to
    // fire it.
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(queuedCallRan);
    EXPECT_EQ(modalDuringRun, &window);
    EXPECT_TRUE(modalFlagDuringRun);
    // Afterwards the window is down and no longer blocks the rest of the program.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    EXPECT_EQ(runner.currentModalWindow(), nullptr);
}

TEST_F(ModalRunnerRealTest, ModalRunAnswersHowTheWindowEnded)
{
    struct Case
    {
        const char* name;
        // Chooses between a QDialog and a NameWindow. The casts in the row's end function rely on
        // it, so the two have to agree.
        bool dialog;
        std::function<void(QWidget*)> end;
        int expected;
    };
    // Closing a QDialog normally counts as rejecting it, yet the runner keeps the two apart: close
    // gives CBModalResponseClosed and reject() gives CBModalResponseCancelled. The destroyed
    // window uses deleteLater, so it goes away from within the running loop.
    const Case cases[] = {
        {"plain window closed", false, [](QWidget* w) { w->close(); }, CBModalResponseClosed},
        {"dialog closed", true, [](QWidget* w) { w->close(); }, CBModalResponseClosed},
        {"window destroyed", false, [](QWidget* w) { w->deleteLater(); }, CBModalResponseClosed},
        {"dialog accepted", true, [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }, CBModalResponseCommitted},
        {"dialog rejected", true, [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, CBModalResponseCancelled},
        {"dialog done with own code", true, [](QWidget* w) { static_cast<QDialog*>(w)->done(7); }, 7},
        {"committed by its button", false,
         [](QWidget* w) { static_cast<NameWindow*>(w)->ok->click(); }, CBModalResponseCommitted},
        {"cancelled by its button", false,
         [](QWidget* w) { static_cast<NameWindow*>(w)->cancel->click(); }, CBModalResponseCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guarded pointer turns null when a row destroys its window. The visibility check
        // below is then skipped, and the final delete does nothing.
        QPointer<QWidget> window = c.dialog ? static_cast<QWidget*>(new QDialog) : new NameWindow;
        onModalWindow(c.end);
        EXPECT_EQ(runner.runModal(window), c.expected);
        EXPECT_EQ(runner.currentModalWindow(), nullptr);
        if (window)
            EXPECT_FALSE(window->isVisible());
        delete window.data();
    }
}

TEST_F(ModalRunnerRealTest, RefusedCloseKeepsTheRunGoing)
{
    // The steps are spread over zero timers, so the loop comes round between them: refuse the
    // close, look and hide, then stop. If the refused close or the hiding ended the run, it would
    // not return the code passed to stopModal.
    StubbornWindow window;
    bool stillUpAfterClose = false;
    onModalWindow([&](QWidget* w) {
        w->close(); // refused
        // Capturing locals by reference is sound as long as the run lasts, because runModal does
        // not return before the last of these callbacks has stopped it.
        QTimer::singleShot(0, [&] {
            stillUpAfterClose = window.isVisible();
            // Ordering the window out is not a close; only the stop ends the run.
            window.hide();
            QTimer::singleShot(0, [&] { runner.stopModal(&window, CBModalResponseCancelled); });
        });
    });
    EXPECT_EQ(runner.runModal(&window), CBModalResponseCancelled);
    EXPECT_TRUE(stillUpAfterClose);
}

TEST_F(ModalRunnerRealTest, NestedModalRunsEndInnermostFirst)
{
    QWidget outer, inner;
    // Starts at a value the inner run is not expected to give, so a run that never took place
    // would show.
    int innerCode = 99;
    QWidget* modalInside = nullptr;
    QWidget* modalAfterInner = nullptr;
    onModalWindow([&](QWidget*) {
        // Queued from inside the outer run but fired by the inner loop, since runModal(&inner) is
        // called before control goes back to the outer one.
        onModalWindow([&](QWidget* w) {
            modalInside = w;
            runner.stopModal(&inner, CBModalResponseCancelled);
        });
        innerCode = runner.runModal(&inner);
        // With the inner run over, the outer window is the current one again and can be stopped in
        // its turn.
        modalAfterInner = runner.currentModalWindow();
        runner.stopModal(&outer, CBModalResponseCommitted);
    });
    EXPECT_EQ(runner.runModal(&outer), CBModalResponseCommitted);
    EXPECT_EQ(innerCode, CBModalResponseCancelled);
    EXPECT_EQ(modalInside, &inner);
    EXPECT_EQ(modalAfterInner, &outer);
}

TEST_F(ModalRunnerRealTest, SheetEndedByEndSheetCallsBackOnceAndGivesTheWindowBack)
{
    QWidget parent;
    parent.show();
    NameWindow sheet;
    sheet.asSheet = true;
    QList<int> codes;
    // Returns at once, unlike runModal; the code arrives later through the callback.
    runner.beginSheet(&sheet, &parent, [&](int code) { codes << code; });

    EXPECT_TRUE(sheet.isVisible());
    // The sheet has a parent and is still a window of its own, not a widget embedded in the
    // parent.
    EXPECT_TRUE(sheet.isWindow());
    EXPECT_EQ(sheet.parentWidget(), &parent);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(runner.currentModalWindow(), nullptr); // a sheet does not block the program
    EXPECT_TRUE(codes.isEmpty());

    sheet.name->setText(QStringLiteral("Blue Train"));
    // The click runs end(), which calls endSheet with the committed code. The callback has run by
    // the time click() returns, so the next line can check it without an event loop.
    sheet.ok->click();
    EXPECT_EQ(codes, QList<int>{CBModalResponseCommitted});
    EXPECT_EQ(sheet.committedName, QStringLiteral("Blue Train"));
    EXPECT_FALSE(sheet.isVisible());
    // The parent was lent only for the time of the sheet. Without this step, destroying the parent
    // would also delete a window that belongs to the caller.
    EXPECT_EQ(sheet.parentWidget(), nullptr);
    EXPECT_EQ(sheet.windowModality(), Qt::NonModal);

    // A second end must neither call back again nor replace the first code; delivering pending
    // sheets afterwards would bring out a callback that was merely postponed.
    runner.endSheet(&sheet, CBModalResponseCancelled); // not up any more
    runner.deliverPendingSheets();
    EXPECT_EQ(codes, QList<int>{CBModalResponseCommitted});
}

TEST_F(ModalRunnerRealTest, SheetEndedWithoutEndSheet)
{
    struct Case
    {
        const char* name;
        std::function<void(QWidget* sheet, QWidget* parent)> end;
        int expected;
    };
    // The sheet is a QDialog in each row, which the casts rely on. The last row removes the parent
    // under an open sheet, and that has to count as closed so that the caller still hears about
    // it.
    const Case cases[] = {
        {"sheet closed", [](QWidget* s, QWidget*) { s->close(); }, CBModalResponseClosed},
        {"dialog accepted", [](QWidget* s, QWidget*) { static_cast<QDialog*>(s)->accept(); }, CBModalResponseCommitted},
        {"dialog rejected", [](QWidget* s, QWidget*) { static_cast<QDialog*>(s)->reject(); }, CBModalResponseCancelled},
        {"parent destroyed", [](QWidget*, QWidget* p) { delete p; }, CBModalResponseClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pointers are guarded, because one row deletes the parent, which may take the sheet
        // along.
        QPointer<QWidget> parent = new QWidget;
        parent->show();
        QPointer<QDialog> sheet = new QDialog;
        QList<int> codes;
        runner.beginSheet(sheet, parent, [&](int code) { codes << code; });
        c.end(sheet, parent);
        // The 5 must not turn up: the list below may hold only the code of the first end.
        runner.endSheet(sheet, 5); // too late: the first end stands
        runner.deliverPendingSheets();
        EXPECT_EQ(codes, QList<int>{c.expected});
        if (sheet) {
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_EQ(sheet->parentWidget(), nullptr);
        }
        delete sheet.data();
        delete parent.data();
    }
}

TEST_F(ModalRunnerRealTest, AlertAnswersTheButtonPressed)
{
    struct Case
    {
        const char* name;
        QStringList buttons;
        std::function<void(QMessageBox*)> press;
        int expected;
    };
    // Makes the press function for one title. Its assertion ends only the press, so a missing
    // button shows as a failure and leaves the alert up for the watchdog.
    const auto click = [](const char* title) {
        return [title](QMessageBox* box) {
            QAbstractButton* button = buttonTitled(box, QString::fromLatin1(title));
            ASSERT_NE(button, nullptr);
            button->click();
        };
    };
    // Sends the key straight to the box, so its effect is complete when the call returns.
    const auto escape = [](QMessageBox* box) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &key);
    };
    // The answer goes by a button's place in the given list, not by its meaning: No is the second
    // button of {"Yes", "No"} but the first of {"No", "Yes"}. Escape looks for Cancel, No or a
    // lone button; with {"Replace", "Keep Both"} there is none, so the alert stays up until one is
    // clicked. An empty list gets a single OK.
    const Case cases[] = {
        {"first", {"Save", "Cancel", "Don't Save"}, click("Save"), CBAlertFirstButtonReturn},
        {"second", {"Save", "Cancel", "Don't Save"}, click("Cancel"), CBAlertSecondButtonReturn},
        {"third", {"Save", "Cancel", "Don't Save"}, click("Don't Save"), CBAlertThirdButtonReturn},
        {"escape presses Cancel", {"Save", "Cancel", "Don't Save"}, escape, CBAlertSecondButtonReturn},
        {"escape presses No", {"Yes", "No"}, escape, CBAlertSecondButtonReturn},
        {"escape presses No as default", {"No", "Yes"}, escape, CBAlertFirstButtonReturn},
        {"escape presses a lone button", {"OK"}, escape, CBAlertFirstButtonReturn},
        {"escape does not go ahead", {"Replace", "Keep Both"},
         [escape](QMessageBox* box) {
             escape(box);
             EXPECT_TRUE(box->isVisible());
             box->close(); // refused as well: there is no button to answer with
             EXPECT_TRUE(box->isVisible());
             buttonTitled(box, QStringLiteral("Keep Both"))->click();
         },
         CBAlertSecondButtonReturn},
        {"no buttons given: OK", {}, click("OK"), CBAlertFirstButtonReturn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBAlert alert;
        alert.messageText = QStringLiteral("Save changes?");
        alert.buttons = c.buttons;
        // The callback may refer to the loop's variables because runAlert blocks until the box has
        // been answered.
        onModalWindow([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), alert.messageText);
            c.press(box);
        });
        EXPECT_EQ(runner.runAlert(alert), c.expected);
    }
}

TEST_F(ModalRunnerRealTest, AlertReportsTheSuppressionCheckBoxAndRunsAsSheet)
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Delete Field");
    alert.informativeText = QStringLiteral("Deleting a field could cause data loss. Continue?");
    alert.buttons = QStringList{QStringLiteral("Yes"), QStringLiteral("No")};
    alert.showsSuppressionButton = true;

    onModalWindow([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box && box->checkBox());
        EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Do not show this message again"));
        // Ticked before an answer of No: the box's state is reported whichever button ends the
        // alert.
        box->checkBox()->setChecked(true);
        buttonTitled(box, QStringLiteral("No"))->click();
    });
    bool suppressed = false;
    EXPECT_EQ(runner.runAlert(alert, nullptr, &suppressed), CBAlertSecondButtonReturn);
    EXPECT_TRUE(suppressed);

    QWidget parent;
    parent.show();
    QList<std::pair<int, bool>> ends;
    // As a sheet the alert has no place for an out parameter, so the tick comes as the callback's
    // second argument.
    runner.beginAlertSheet(alert, &parent, [&](int code, bool checked) { ends << std::pair(code, checked); });
    // The box is already a child of the parent when beginAlertSheet returns, which is how the test
    // gets hold of it.
    auto* box = parent.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    buttonTitled(box, QStringLiteral("Yes"))->click();
    runner.deliverPendingSheets();
    // One end only, and unticked: the tick from the first alert does not carry over to the next.
    EXPECT_EQ(ends, (QList<std::pair<int, bool>>{{CBAlertFirstButtonReturn, false}}));
}

// A question opens as wide as a desktop dialog: its title whole beside the title bar's icon and
// buttons (window managers draw it bold), a sentence that fits a line on one line, and a longer
// message in a few long lines rather than many short ones.
TEST_F(ModalRunnerRealTest, AlertIsWideEnoughForItsTitleAndItsText)
{
    // The display name belongs to the whole process, so it is kept here and put back at the end.
    // The assertions in the callback leave only the callback, so a failure there does not skip the
    // restoring.
    const QString applicationName = QApplication::applicationDisplayName();
    const QString twoSentences = QStringLiteral("Are you sure you want to remove the album \"Kind of Blue\" from the "
                                                "collection? Its covers and linked files stay where they are.");
    struct Case
    {
        const char* name;
        QString title;
        QString message;
        QString informative;
        // Some sixty-odd characters: more than a line of a narrower box, well within this screen.
        bool oneLine = false;
    };
    const Case cases[] = {
        {"a short question explained", QStringLiteral("Music Archivist Collection of Albums and Singles"),
         QStringLiteral("Confirm delete"), twoSentences},
        {"the question alone", QStringLiteral("Music Archivist Collection of Albums and Singles"), twoSentences, QString()},
        {"a one-line question", QStringLiteral("Music Archivist"), QStringLiteral("Confirm delete"),
         QStringLiteral("Are you sure you want to remove \"Copper Sky - Ann Lee (2019)\"?"), true},
        {"a short answer under a short title", QStringLiteral("Music Archivist"), QStringLiteral("Test Connection"),
         QStringLiteral("Connection OK"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setApplicationDisplayName(c.title);
        CBAlert alert;
        alert.messageText = c.message;
        alert.informativeText = c.informative;
        alert.buttons = QStringList{QStringLiteral("Yes"), QStringLiteral("No")};
        onModalWindow([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            // Brings the layout up to date first, so that the widths measured below are the ones
            // the user gets.
            box->layout()->activate();
            EXPECT_EQ(box->windowTitle(), QApplication::applicationDisplayName());
            // The title bar holds the bold title, an icon and three buttons, each at least a line
            // high and wide, with some padding; within half the screen.
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            const QFontMetrics titleFont(bold);
            // Caps the width asked for, so a long title on a small screen does not demand a box
            // wider than half of it.
            const int halfScreen = box->screen()->availableGeometry().width() / 2;
            // Nine line heights stand for the icon, the buttons and the padding. With a title 300
            // pixels wide and a font 20 high the box needs 300 + 9 * 20 = 480 pixels, unless half
            // the screen is less.
            EXPECT_GE(box->width(), std::min(titleFont.horizontalAdvance(box->windowTitle()) + 9 * titleFont.height(), halfScreen));

            // The longer text is the one that wraps: the informative text where there is one, else
            // the message itself.
            const QString text = c.informative.isEmpty() ? c.message : c.informative;
            QLabel* label = nullptr;
            for (QLabel* candidate : box->findChildren<QLabel*>())
                if (candidate->text() == text)
                    label = candidate;
            ASSERT_NE(label, nullptr);
            const QFontMetrics font(label->font());
            const int lineWidth = label->contentsRect().width();
            // Wraps the text again at the label's width. The height of 100000 is just large enough
            // not to matter, so the result shows how tall the text really gets.
            const QRect wrapped = font.boundingRect(QRect(0, 0, lineWidth, 100000), Qt::TextWordWrap, text);
            // Height over line spacing, rounded: 38 pixels at a spacing of 19 are two lines.
            const int lines = qRound(double(wrapped.height()) / font.lineSpacing());
            // A desktop dialog's lines hold some seventy characters or more, and not a hundred and
            // twenty.
            const int seventy = 70 * font.averageCharWidth();
            if (c.oneLine)
                EXPECT_EQ(lines, 1);
            // Division rounded up. If seventy characters take 490 pixels and the text 1000, then
            // (1000 + 489) / 490 allows three lines; a narrower label that needed a fourth would
            // fail.
            EXPECT_LE(lines, (font.horizontalAdvance(text) + seventy - 1) / seventy);
            // The upper limit keeps the box from passing the line count simply by growing very
            // wide.
            EXPECT_LE(lineWidth, 120 * font.averageCharWidth());
            // A word too long for the label would stick out past this width.
            EXPECT_LE(wrapped.width(), lineWidth);
            buttonTitled(box, QStringLiteral("No"))->click();
        });
        EXPECT_EQ(runner.runAlert(alert), CBAlertSecondButtonReturn);
    }
    QApplication::setApplicationDisplayName(applicationName);
}

TEST_F(ModalRunnerRealTest, OpenAndSavePanelsAnswerThePathsOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Puts real files into the folder, so that the open panel has an existing one to pick.
    for (const char* name : {"a.xml", "b.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CBPanelOptions open;
    open.title = QStringLiteral("Import XML");
    open.directory = dir.path();
    open.allowedFileTypes = QStringList{QStringLiteral("xml")};

    onModalWindow([&](QWidget* w) {
        auto* panel = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), open.title);
        panel->selectFile(dir.filePath(QStringLiteral("a.xml")));
        // QFileDialog makes accept() protected, so it is called through QDialog, where it is
        // public; being virtual, it still runs the panel's own version.
        static_cast<QDialog*>(panel)->accept();
    });
    EXPECT_EQ(runner.runOpenPanel(open), QStringList{dir.filePath(QStringLiteral("a.xml"))});

    onModalWindow([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // A rejected open panel gives an empty list, so callers need no separate code for cancelling.
    EXPECT_EQ(runner.runOpenPanel(open), QStringList());

    // The proposed name gets the required extension.
    CBPanelOptions save;
    save.title = QStringLiteral("New Music Database");
    save.directory = dir.path();
    save.allowedFileTypes = QStringList{QStringLiteral("qdbx")};
    save.nameFieldStringValue = QStringLiteral("Untitled");
    // Accepts the panel untouched, so the answer is built from the proposed name and the one
    // allowed type: "Untitled" and "qdbx" give "Untitled.qdbx".
    onModalWindow([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    EXPECT_EQ(runner.runSavePanel(save), dir.filePath(QStringLiteral("Untitled.qdbx")));

    onModalWindow([](QWidget* w) { w->close(); });
    // Closing the save panel counts as cancelling it and gives an empty path.
    EXPECT_EQ(runner.runSavePanel(save), QString());

    QWidget parent;
    parent.show();
    QList<QStringList> ends;
    // The sheet form calls back with the same list of paths that runOpenPanel would return.
    runner.beginOpenPanelSheet(open, &parent, [&](const QStringList& paths) { ends << paths; });
    auto* panel = parent.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->selectFile(dir.filePath(QStringLiteral("a.xml")));
    static_cast<QDialog*>(panel)->accept();
    runner.deliverPendingSheets();
    EXPECT_EQ(ends, QList<QStringList>{QStringList{dir.filePath(QStringLiteral("a.xml"))}});
}

// A panel that names no folder opens where the last panel was confirmed, else in a folder the
// program chooses (never the process's working folder); a folder panel keeps its own title.
TEST_F(ModalRunnerRealTest, APanelWithoutAFolderOpensInTheLastOneUsedAndKeepsItsTitle)
{
    // Held by pointer so that the folder can be deleted in the middle of the test, which is what
    // the second half needs.
    auto used = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(used->isValid());
    {
        QFile file(used->filePath(QStringLiteral("a.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CBPanelOptions chosen;
    chosen.directory = used->path();
    onModalWindow([&](QWidget* w) {
        static_cast<QFileDialog*>(w)->selectFile(used->filePath(QStringLiteral("a.xml")));
        static_cast<QDialog*>(w)->accept();
    });
    // Confirming this panel is what makes the runner remember the folder, so the rest of the test
    // depends on it.
    ASSERT_EQ(runner.runOpenPanel(chosen).size(), 1);

    CBPanelOptions collection;
    collection.title = QStringLiteral("Open Collection");
    collection.canChooseFiles = false;
    collection.canChooseDirectories = true;
    QString opened;
    QString title;
    // Notes where the panel opened and what it is called, then rejects it. A rejected panel is not
    // a confirmed one, so looking does not change the folder that is remembered.
    const auto look = [&](QWidget* w) {
        auto* panel = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(panel, nullptr);
        opened = panel->directory().absolutePath();
        title = panel->windowTitle();
        panel->reject();
    };
    onModalWindow(look);
    runner.runOpenPanel(collection);
    EXPECT_EQ(opened, QDir(used->path()).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Open Collection"));

    // The folder gone, and no application delegate to name the collections folder.
    used.reset();
    // A delegate could name another folder, so the fallback tested below holds only without one.
    ASSERT_FALSE(CBApplication::sharedApplication()->delegate());
    onModalWindow(look);
    runner.runOpenPanel(collection);
    // The remembered folder no longer exists and must not be offered. The working folder is ruled
    // out separately, since it is where a file dialog without a directory would normally start.
    EXPECT_NE(opened, QDir::currentPath());
    EXPECT_EQ(opened, QDir(CBExportTarget::proposedFolder()).absolutePath());
}

// ---- Scripted mode ----

TEST_F(ModalRunnerScriptedTest, WindowAnswerWorksTheWindowAndItsOwnEndingWins)
{
    NameWindow window;
    bool visibleWhileAnswering = false;
    // The answer is a function that works the window while it is up, as a user would. Its return
    // value counts only if the window has not ended the run itself.
    runner.answerWindow([&](QWidget* w) {
        visibleWhileAnswering = w->isVisible();
        auto* edit = static_cast<NameWindow*>(w);
        edit->name->setText(QStringLiteral("Kind of Blue"));
        edit->ok->click(); // stops with 1
        return CBModalResponseCancelled; // not used: the window ended itself
    });
    runner.answerWindow([](QWidget*) { return 3; }); // the window does not end itself

    // The click already stopped the run with 1, so the returned cancel code is passed over.
    EXPECT_EQ(runner.runModal(&window), CBModalResponseCommitted);
    EXPECT_EQ(window.committedName, QStringLiteral("Kind of Blue"));
    EXPECT_TRUE(visibleWhileAnswering);
    EXPECT_FALSE(window.isVisible());

    // The same window can be run again. This time nothing in the answer ends it, so the returned 3
    // is the result and the runner takes the window down.
    EXPECT_EQ(runner.runModal(&window), 3);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(runner.currentModalWindow(), nullptr);
    // Empty only if no wait lacked an answer and no answer was left over.
    EXPECT_EQ(runner.scriptProblems(), QString());
}

TEST_F(ModalRunnerScriptedTest, WaitsTakeAnswersInOrderAndAreLogged)
{
    NameWindow window;
    // Pressing OK in the window asks a question first, as a confirm-on-commit would.
    int questionInside = -5;
    QObject::connect(window.ok, &QPushButton::clicked, &window, [&] {
        // A question that comes up while the window's answer is still being worked. It takes the
        // next answer in the queue, which is why that one stands directly behind the window's.
        questionInside = runner.runQuestion(QStringLiteral("Overwrite?"), QString(), QStringLiteral("No"),
                                            QStringLiteral("Yes"));
    });
    runner.answerWindow([](QWidget* w) {
        static_cast<NameWindow*>(w)->ok->click();
        return CBModalResponseCommitted;
    });
    runner.answerAlert(CBAlertSecondButtonReturn); // the question inside the window
    runner.answerAlert(CBAlertThirdButtonReturn, true);
    runner.answerPanel(QStringList{QStringLiteral("/music/a.xml"), QStringLiteral("/music/b.xml")});
    runner.answerPanel(QStringList{QStringLiteral("/music/new.qdbx")});
    runner.answerPanelCancel();

    EXPECT_EQ(runner.runModal(&window), CBModalResponseCommitted);
    // The second button was queued, and runQuestion reports it in its own terms as the alternate
    // return.
    EXPECT_EQ(questionInside, CBAlertAlternateReturn);

    CBAlert alert;
    alert.messageText = QStringLiteral("Save changes?");
    alert.showsSuppressionButton = true;
    bool suppressed = false;
    // The alert names no buttons, yet the third one is accepted: a scripted code is passed on
    // without being checked against the list.
    EXPECT_EQ(runner.runAlert(alert, nullptr, &suppressed), CBAlertThirdButtonReturn);
    EXPECT_TRUE(suppressed);

    CBPanelOptions open;
    open.message = QStringLiteral("Choose the files to import");
    EXPECT_EQ(runner.runOpenPanel(open),
              (QStringList{QStringLiteral("/music/a.xml"), QStringLiteral("/music/b.xml")}));
    CBPanelOptions save;
    save.title = QStringLiteral("New Music Database");
    // A save panel answers with one path, taken from the queued list of one.
    EXPECT_EQ(runner.runSavePanel(save), QStringLiteral("/music/new.qdbx"));
    EXPECT_EQ(runner.runSavePanel(save), QString());

    const QList<CBModalWait> waits = runner.waits();
    // Has to be an assertion, since the loop below uses the same index for the six expected
    // entries.
    ASSERT_EQ(waits.size(), 6);
    // The window comes before the question asked inside it, so a wait is logged when it begins,
    // not when it ends. The open panel has no title and is logged under its message.
    const std::pair<CBModalWaitKind, QString> expected[] = {
        {CBModalWaitKind::Window, QStringLiteral("Edit Name")},
        {CBModalWaitKind::Alert, QStringLiteral("Overwrite?")},
        {CBModalWaitKind::Alert, QStringLiteral("Save changes?")},
        {CBModalWaitKind::OpenPanel, QStringLiteral("Choose the files to import")},
        {CBModalWaitKind::SavePanel, QStringLiteral("New Music Database")},
        {CBModalWaitKind::SavePanel, QStringLiteral("New Music Database")},
    };
    for (int i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(waits[i].kind, expected[i].first);
        EXPECT_EQ(waits[i].title, expected[i].second);
        EXPECT_FALSE(waits[i].sheet);
        EXPECT_TRUE(waits[i].failure.isEmpty());
    }
    EXPECT_EQ(runner.scriptProblems(), QString());
}

TEST_F(ModalRunnerScriptedTest, UnansweredWaitsAreRecordedAndAnsweredClosed)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Loans"));
    CBAlert alert;
    alert.messageText = QStringLiteral("Remove the selected albums?");

    EXPECT_EQ(runner.runModal(&window), CBModalResponseClosed);
    // Starts as true so that a runner which left the flag untouched would be noticed.
    bool suppressed = true;
    // Without an answer an alert counts as cancelled, while a window counts as closed.
    EXPECT_EQ(runner.runAlert(alert, nullptr, &suppressed), CBModalResponseCancelled);
    EXPECT_FALSE(suppressed);
    EXPECT_EQ(runner.runQuestion(QStringLiteral("Link now?"), QString(), QStringLiteral("Yes"),
                                 QStringLiteral("No")),
              CBAlertAlternateReturn);
    EXPECT_EQ(runner.runOpenPanel(CBPanelOptions{.title = QStringLiteral("Import")}), QStringList());

    // An answer of the wrong kind is not used up by the wait that does not fit it.
    runner.answerAlert(CBAlertFirstButtonReturn);
    // The alert's answer stays at the head of the queue, so the window fails and the alert two
    // lines further down still gets it.
    EXPECT_EQ(runner.runModal(&window), CBModalResponseClosed);
    EXPECT_EQ(runner.pendingAnswerCount(), 1);
    EXPECT_EQ(runner.runAlert(alert), CBAlertFirstButtonReturn);
    runner.answerPanelCancel(); // left over

    // Five failures: the window, the alert, the question, the open panel, and the window again
    // when an alert's answer was next. The sixth wait is the alert that was answered.
    EXPECT_EQ(runner.failedWaits().size(), 5);
    EXPECT_EQ(runner.waits().size(), 6);
    const QString problems = runner.scriptProblems();
    for (const char* text : {"unanswered window \"Loans\": no answer queued",
                             "unanswered alert \"Remove the selected albums?\": no answer queued",
                             "unanswered alert \"Link now?\"", "unanswered open panel \"Import\"",
                             "unanswered window \"Loans\": the next answer is for an alert",
                             "unused answer for a panel"})
        EXPECT_TRUE(problems.contains(QString::fromLatin1(text))) << text << "\n" << qPrintable(problems);

    // Also drops the unused panel answer, which would otherwise still be reported as a problem.
    runner.setScripted(true); // starts a fresh script
    EXPECT_EQ(runner.scriptProblems(), QString());
    EXPECT_TRUE(runner.waits().isEmpty());
}

TEST_F(ModalRunnerScriptedTest, SheetsEndFromTheEventLoopInTheOrderTheyBegan)
{
    QWidget parent;
    parent.show();
    NameWindow edit;
    edit.asSheet = true;
    QWidget unanswered;
    unanswered.setWindowTitle(QStringLiteral("Account"));
    QStringList ends;

    // The Cancel button ends the sheet with 0, so the committed code returned afterwards is not
    // used, just as for a modal window.
    runner.answerWindow([](QWidget* w) {
        auto* sheet = static_cast<NameWindow*>(w);
        sheet->name->setText(QStringLiteral("Changed"));
        sheet->cancel->click(); // ends the sheet with 0
        return CBModalResponseCommitted;
    });
    runner.answerAlert(CBAlertFirstButtonReturn, true);
    runner.answerPanel(QStringList{QStringLiteral("/covers")});
    runner.answerPanel(QStringList{QStringLiteral("/export.xml")});

    runner.beginSheet(&edit, &parent, [&](int code) { ends << QStringLiteral("edit %1").arg(code); });
    EXPECT_TRUE(edit.isVisible());
    runner.beginAlertSheet(CBAlert{.messageText = QStringLiteral("Download from TAV Cloud?")}, &parent,
                           [&](int code, bool checked) { ends << QStringLiteral("alert %1 %2").arg(code).arg(checked); });
    runner.beginOpenPanelSheet(CBPanelOptions{.title = QStringLiteral("Folder")}, &parent,
                               [&](const QStringList& paths) { ends << QStringLiteral("open ") + paths.join(','); });
    runner.beginSavePanelSheet(CBPanelOptions{.title = QStringLiteral("Export")}, &parent,
                               [&](const QString& path) { ends << QStringLiteral("save ") + path; });
    // No answer is left for this fifth sheet. It still has to end, or its caller would wait for a
    // callback that never comes.
    runner.beginSheet(&unanswered, &parent, [&](int code) { ends << QStringLiteral("account %1").arg(code); });
    EXPECT_TRUE(ends.isEmpty()); // nothing ends inside beginSheet

    runner.deliverPendingSheets();
    // The order is that of the begin calls. "alert 1000 1" is the first button's code followed by
    // the ticked box printed as 1, and -1002 is the closed code that a window without an answer
    // gets.
    EXPECT_EQ(ends, (QStringList{QStringLiteral("edit 0"), QStringLiteral("alert 1000 1"),
                                 QStringLiteral("open /covers"), QStringLiteral("save /export.xml"),
                                 QStringLiteral("account -1002")}));
    // The name was typed in, but the sheet was cancelled, so nothing was taken over.
    EXPECT_TRUE(edit.committedName.isEmpty());
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(edit.parentWidget(), nullptr);
    EXPECT_FALSE(unanswered.isVisible());

    const QList<CBModalWait> waits = runner.waits();
    // Checked before the index 4 is used below.
    ASSERT_EQ(waits.size(), 5);
    for (const CBModalWait& wait : waits)
        EXPECT_TRUE(wait.sheet);
    EXPECT_EQ(waits[4].title, QStringLiteral("Account"));
    ASSERT_EQ(runner.failedWaits().size(), 1);
    EXPECT_EQ(runner.failedWaits().first().title, QStringLiteral("Account"));
    runner.setScripted(true); // the failure above was intended
}

// A sheet's end handler that throws is logged; it reaches neither the event loop nor the sheets
// that end after it.
TEST_F(ModalRunnerScriptedTest, AThrowingSheetEndIsLoggedAndTheNextSheetsStillEnd)
{
    QWidget parent;
    parent.show();
    runner.answerAlert(CBAlertFirstButtonReturn);
    runner.answerAlert(CBAlertSecondButtonReturn);
    QStringList ends;
    // In place before the sheets begin, so the message logged during delivery is caught.
    CBWarningCatcher log;
    runner.beginAlertSheet(CBAlert{.messageText = QStringLiteral("First")}, &parent,
                           [](int, bool) { throw std::runtime_error("handler failed"); });
    runner.beginAlertSheet(CBAlert{.messageText = QStringLiteral("Second")}, &parent,
                           [&](int code, bool) { ends << QString::number(code); });
    // The first handler throws in here; the exception has to stop inside the runner.
    EXPECT_NO_THROW(runner.deliverPendingSheets());
    // The second sheet ends with its own answer, the second button's 1001, so the failed handler
    // neither used up that answer nor held up the queue.
    EXPECT_EQ(ends, QStringList{QStringLiteral("1001")});
    EXPECT_TRUE(log.all().contains(QStringLiteral("handler failed"))) << log.all().toStdString();
}
