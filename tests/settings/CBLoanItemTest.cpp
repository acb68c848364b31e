// The loan window on the fixture collection: run as its callers run it (one undo group around the
// run, undone on return code 0), OK and Cancel with and without the discard question, the loaner
// list and a typed loaner, the dates and the cleared return date; then lending and taking back
// through the application delegate's commands.

#include "CBFixtureCollection.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "CBStoreDump.h"
#include "CBTestEventLoop.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBDatePopupButton.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "model/CBAlbum.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBLoanItemController.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Drives the loan window through scripted answers and checks what the collection holds afterwards,
// in memory and on disk. The base fixture writes a collection, opens it, adds loaners and a
// returned loan, saves, and keeps a text dump in `before`; tests compare later dumps with it.
// runAsCaller() queues an answer, shows the window modally and treats the return code as the loan
// manager does, so lambdas act on live widgets while the expectations mostly follow the run. The
// derived fixture leaves out runAsCaller() and lets the delegate's commands create or mark the
// loan, open the window and save.
const QString kWindowClass = QStringLiteral("CBLoanItemController");

class CBLoanItemTest : public CBSettingsSession
{
protected:
    // The order matters: the collection is written, opened and amended, then saved and flushed,
    // and only then dumped into `before`. An edit made after the dump would show up as a
    // difference in the tests that compare with it.
    void SetUp() override
    {
        // A fatal assertion inside a helper ends only that helper. The wrapper makes SetUp() stop
        // as well, so nothing below runs on a session that did not start.
        ASSERT_NO_FATAL_FAILURE(beginSession({}));
        CBLayoutWindowController::resetLayoutDictForTesting();

        // The five test albums, Goldberg Variations lent to Ann Berg and overdue; then loaners
        // with and without e-mail, sorted apart from their display names, and one returned loan.
        package = folder.filePath(QStringLiteral("Loans.musiclib"));
        // The writer answers its error text, so an empty string means that the package was
        // written.
        const QString written = CBFixtureCollection::write(package, CBFixtureCollection::testAlbums());
        ASSERT_EQ(written, QString());
        QString error;
        document = CBOpenEmptyCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();
        ann = loaner(QStringLiteral("Ann Berg"));
        ann->setEmail(QStringLiteral("ann@example.org"));
        // The sort names give the order Adams, Berg, Young, so Carl comes before Ann, while the
        // display names would put Ann first. A list sorted by the wrong name therefore fails the
        // test of the loaner list.
        ann->setSortName(QStringLiteral("Berg, Ann"));
        carl = loaner(QStringLiteral("Carl Adams"));
        carl->setSortName(QStringLiteral("Adams, Carl"));
        zoe = loaner(QStringLiteral("Zoe Young"));
        zoe->setSortName(QStringLiteral("Young, Zoe"));
        zoe->setEmail(QStringLiteral("zoe@example.org"));

        outstanding = album(QStringLiteral("Goldberg Variations"))->LastLoan();
        ASSERT_TRUE(outstanding);
        // This loan joins the history of Homework without becoming its LastLoan, and the return
        // date set next makes it a finished loan. Tests thus have one loan with an empty return
        // date and one with a filled one.
        returned = newLoan(album(QStringLiteral("Homework")), carl);
        returned->setReturnDate(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        // Saving here makes the store file agree with the open collection, which lets the command
        // tests compare onDisk() with `before` too.
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
        // The tests expect canUndo() to be false after a run, which says something about the run
        // only if the undo stack is empty at the start.
        ASSERT_FALSE(undo()->canUndo());
    }

    void TearDown() override
    {
        // An empty function takes away the fixed clock that one test installs. Doing it here
        // covers a test that a failed assertion ends early.
        CBApplicationDelegate::setClockForTesting({});
        closeDocuments();
        CBLayoutWindowController::resetLayoutDictForTesting();
        endSession();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }
    CBUndoManager* undo() const { return document->undoManager(); }
    QString now() const { return CBStoreDump::dump(context()); }
    // The store file lies inside the package. Its dump has the same form as now(), so the two
    // texts can be compared directly or searched for the same lines.
    QString onDisk() const { return CBStoreDump::dumpStoreFile(package + QStringLiteral("/Music_data")); }

    CBLoaner* loaner(const QString& name)
    {
        // The result is null when no loaner has this display name, because a dynamic_cast of null
        // gives null.
        return dynamic_cast<CBLoaner*>(CBItem::objectWithEntityName(QStringLiteral("Loaner"), QStringLiteral("DisplayName"), name, context()));
    }
    CBAlbum* album(const QString& title) const
    {
        // Titles are compared exactly and the first match wins. With no match the test is marked
        // as failed but goes on, and the caller gets null; a match that is not an album also gives
        // null.
        for (CBCollectible* item : document->allRootObjects())
            if (item->Title() == title)
                return dynamic_cast<CBAlbum*>(item);
        ADD_FAILURE() << "no album " << title.toStdString();
        return nullptr;
    }
    CBLoan* newLoan(CBAlbum* item, CBLoaner* to)
    {
        // The loan is linked to its loaner and to the album's history, but LastLoan is left alone,
        // so the album does not count as lent through it. The fixed dates make the loan period 14
        // days, from 1 to 15 February.
        auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context()));
        loan->setTitle(item->Title());
        loan->setLoanDate(QDateTime(QDate(2026, 2, 1), QTime(9, 30)));
        loan->setDueDate(QDateTime(QDate(2026, 2, 15), QTime(9, 30)));
        loan->setLoaner(to);
        item->addLoanHistoryObject(loan);
        return loan;
    }
    qint64 count(const char* entity) const
    {
        return context()->countForFetchRequest(CBFetchRequest(QString::fromLatin1(entity)));
    }
    int alertsAsked() const
    {
        int alerts = 0;
        // The comparison adds 1 for an alert and 0 for another kind of wait, so windows that were
        // run do not count. The sum covers the runner's whole record, not just the latest run.
        for (const CBModalWait& wait : runner().waits())
            alerts += wait.kind == CBModalWaitKind::Alert;
        return alerts;
    }

    // The loan window run on `loan` as the loan manager runs it: undo registration on and one
    // group open around the run, the group undone when the window answers 0. Answers the code.
    int runAsCaller(CBLoan* loan, CBModalRunner::WindowAnswer answer)
    {
        // Registration is on for the run alone and is switched off again below. Edits that tests
        // make between runs, such as putting a return date back, therefore leave nothing to undo.
        undo()->enableUndoRegistration();
        undo()->beginUndoGrouping();
        std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kWindowClass);
        EXPECT_TRUE(window);
        // The code -1 differs from both codes the tests expect of the window, 1 for OK and 0 for
        // Cancel.
        if (!window)
            return -1;
        // The document and the loan are handed over before the window is shown, since the answer
        // reads the filled fields as soon as it runs. The loan goes in by selector because the
        // window is held here as its base class.
        window->setRootDocument(document.get());
        window->performSelector(QStringLiteral("setCurrentLoan:"), {CBVariant(loan)});
        window->centerOnMainWindow();
        // The answer has to be queued before showModal(), which does not return until the window
        // has been dealt with.
        runner().answerWindow(std::move(answer));
        window->showModal();
        const int code = window->performSelector(QStringLiteral("returnCode")).toInt();
        // On 0 the open groups are closed first, nested ones included, so that undo() takes back
        // the whole run at once. Dropping the redo group then keeps the cancelled edit from being
        // offered again. On 1 nothing is closed here, yet the tests expect level 0 and nothing to
        // undo, so the window's OK has to end the caller's group itself.
        if (code == 0) {
            while (undo()->groupingLevel() > 0)
                undo()->endUndoGrouping();
            undo()->undo();
            undo()->removeTopRedoGroup();
        }
        undo()->disableUndoRegistration();
        // Flushes the changes of the run or of its undo, so that the counts and dumps taken next
        // see the settled state.
        context()->processPendingChanges();
        return code;
    }

    // Static, like the helpers below, so that lambdas which do not capture the fixture can call
    // it. The search goes through nested widgets too; a missing one is recorded as a failure and
    // comes back as null.
    template<typename W>
    static W* child(QWidget* window, const char* name)
    {
        W* found = window->findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static void press(QWidget* window, const char* button)
    {
        // click() runs the connected slots before it returns, so the effect can be checked on the
        // next line. It does nothing on a disabled button.
        if (auto* found = child<QPushButton>(window, button))
            found->click();
    }
    static void type(QWidget* window, const char* field, const QString& text)
    {
        QWidget* target = child<QWidget>(window, field);
        // For an editable combo box the keys must go to its line edit. They are inserted at the
        // cursor and do not replace what is there, so tests that want a whole new name clear the
        // line edit first.
        if (auto* combo = qobject_cast<QComboBox*>(target))
            target = combo->lineEdit();
        target->setFocus();
        QTest::keyClicks(target, text);
    }
    // Picks the name from the loaner list as a click on it does.
    static void pick(QWidget* window, const QString& name)
    {
        auto* list = child<QComboBox>(window, "loanerComboBox");
        const int index = list->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIndex(index);
        // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
        // user, so it is sent by hand. Without it, slots waiting for that signal would not hear of
        // the pick.
        Q_EMIT list->activated(index);
    }
    // Opens the calendar of a date button and picks `day` there (or Clear for a null day).
    static void chooseDate(QWidget* window, const char* button, const QDate& day)
    {
        bool ran = false;
        // This answer is for the calendar and is queued while the loan window's own answer is
        // still running. An invalid QDate selects the Clear branch.
        runner().answerWindow([day, &ran](QWidget* calendarWindow) {
            ran = true;
            if (day.isValid()) {
                calendarWindow->findChild<QCalendarWidget*>(QStringLiteral("calendar"))->setSelectedDate(day);
                calendarWindow->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            } else {
                calendarWindow->findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
            }
            return CBModalResponseClosed;
        });
        child<CBDatePopupButton>(window, button)->showPopup();
        // The calendar may run only after showPopup() has returned, so events are processed until
        // its answer has set the flag. This also keeps `ran`, captured by reference, alive for as
        // long as the answer needs it.
        processEventsUntil([&ran] { return ran; });
    }

    QString package;
    std::shared_ptr<CBMusicDocument> document;
    CBLoaner* ann = nullptr;
    CBLoaner* carl = nullptr;
    CBLoaner* zoe = nullptr;
    // The current loan of Goldberg Variations, to Ann Berg and without a return date; most tests
    // edit this one.
    CBLoan* outstanding = nullptr;
    CBLoan* returned = nullptr;
    // The dump of the saved starting state. A test that expects no lasting effect compares now()
    // with it, which covers the whole collection and not just the edited loan.
    QString before;
};

// ---- The window ----

TEST_F(CBLoanItemTest, TheWindowShowsTheLoanItsLoanerListAndLabels)
{
    // The texts are copied out while the window is up, so the checks after the run do not touch
    // its widgets.
    QStringList listed;
    QString email, title, kind, returnText, dueText, loaner;
    runAsCaller(outstanding, [&](QWidget* window) {
        title = window->windowTitle();
        kind = child<QLineEdit>(window, "itemTitle")->text();
        auto* list = child<QComboBox>(window, "loanerComboBox");
        for (int i = 0; i < list->count(); ++i)
            listed.append(list->itemText(i));
        loaner = list->currentText();
        email = child<QLineEdit>(window, "loanerEmail")->text();
        returnText = child<QComboBox>(window, "returnDatePicker")->currentText();
        dueText = child<QComboBox>(window, "dueDatePicker")->currentText();
        press(window, "cancelButton");
        return CBModalResponseCancelled;
    });
    EXPECT_EQ(title, QStringLiteral("Loan Album"));
    // The field named itemTitle is expected to show the kind of the item, not the album's title.
    EXPECT_EQ(kind, QStringLiteral("Album"));
    // By sort name, not by display name.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Carl Adams"), QStringLiteral("Ann Berg"), QStringLiteral("Zoe Young")}));
    EXPECT_EQ(loaner, QStringLiteral("Ann Berg"));
    EXPECT_EQ(email, QStringLiteral("ann@example.org"));
    EXPECT_EQ(returnText, QStringLiteral("No date"));
    EXPECT_EQ(dueText, CBLoanItemController::dateButtonText(outstanding->DueDate()));
    // Rules out that the check above passes merely because both sides say "No date".
    EXPECT_NE(dueText, QStringLiteral("No date"));
}

TEST_F(CBLoanItemTest, OKWithoutAChangeWritesTheLoanBackAndLeavesNoUndo)
{
    // OK writes the fields back even when nothing was edited, so both forms of the return date are
    // tried: an empty one must stay empty and a set one must keep its exact value.
    for (CBLoan* loan : {outstanding, returned}) {
        SCOPED_TRACE(loan->Title().toStdString());
        const int code = runAsCaller(loan, [](QWidget* window) {
            press(window, "OKButton");
            return CBModalResponseCancelled; // not used: OK ends the window itself
        });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(now(), before);
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_FALSE(undo()->canUndo());
        EXPECT_FALSE(undo()->canRedo());
        EXPECT_EQ(alertsAsked(), 0);
    }
}

TEST_F(CBLoanItemTest, CancelWithoutAChangeAsksNothingWhateverTheSetting)
{
    for (int confirm : {0, 1}) {
        SCOPED_TRACE(confirm);
        defaults().setObject(confirm, kPreferencesConfirmOnCancel);
        bool closed = false;
        const int code = runAsCaller(outstanding, [&closed](QWidget* window) {
            // Working copies alone are no change of the loan: a picked loaner and a due date.
            pick(window, QStringLiteral("Carl Adams"));
            chooseDate(window, "dueDatePicker", QDate(2030, 1, 2));
            press(window, "cancelButton");
            // Read straight after the click, with no sheet delivered in between, so it shows that
            // Cancel closed the window without waiting for a question.
            closed = !window->isVisible();
            return CBModalResponseCommitted; // not used when Cancel ends the window
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(alertsAsked(), 0);
        EXPECT_EQ(now(), before);
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_FALSE(undo()->canUndo());
    }
}

TEST_F(CBLoanItemTest, CancelAfterTypingAsksOnlyWhenConfirmationIsOn)
{
    struct Case
    {
        const char* what;
        int confirm;
        QList<int> answers; // to the discard question, Cancel pressed once for each
        int asked;
        QList<bool> openAfter; // whether the window is still up after each Cancel
    };
    // The first alert button is No and keeps the window open; the second is Yes and discards. In
    // the first case Cancel is pressed twice: No leaves the window up (true), then Yes closes it
    // (false), which makes two questions.
    const Case cases[] = {
        {"confirmation on, No then Yes", 1, {CBAlertFirstButtonReturn, CBAlertSecondButtonReturn}, 2, {true, false}},
        {"confirmation on, Yes", 1, {CBAlertSecondButtonReturn}, 1, {false}},
        {"confirmation off", 0, {}, 0, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected numbers of questions, 2, then 1, then 0, are per case, so the runner's
        // record of waits has to start over here.
        runner().setScripted(true);
        defaults().setObject(c.confirm, kPreferencesConfirmOnCancel);
        QList<bool> openAfter;
        const int code = runAsCaller(outstanding, [&](QWidget* window) {
            type(window, "noteField", QStringLiteral("lent at the party"));
            type(window, "loanerComboBox", QStringLiteral(" jr"));
            // Cancel is pressed at least once: with confirmation off there are no answers and
            // max(1, 0) gives 1, while two answers give 2 presses.
            const qsizetype presses = std::max<qsizetype>(1, c.answers.size());
            for (qsizetype i = 0; i < presses; ++i) {
                if (i < c.answers.size())
                    runner().answerAlert(c.answers[i]);
                press(window, "cancelButton");
                // The question is a sheet, whose answer arrives when pending sheets are delivered
                // and not during the click. Without this call isVisible() would be read before the
                // answer had taken effect.
                runner().deliverPendingSheets();
                openAfter.append(window->isVisible());
            }
            return CBModalResponseCommitted; // a window left open counts as not cancelled
        });
        EXPECT_EQ(openAfter, c.openAfter);
        EXPECT_EQ(alertsAsked(), c.asked);
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert) {
                EXPECT_EQ(wait.title, QStringLiteral("Cancel edit and discard your changes?"));
                EXPECT_EQ(wait.text, QStringLiteral("Are you sure you want to discard the changes you made?"));
                EXPECT_TRUE(wait.sheet);
            }
        EXPECT_EQ(code, 0);
        // The caller's undo takes the typing back; no group is left open.
        EXPECT_EQ(now(), before);
        EXPECT_EQ(outstanding->Note(), QString());
        EXPECT_EQ(outstanding->Loaner(), ann);
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_EQ(runner().scriptProblems(), QString());
    }
}

TEST_F(CBLoanItemTest, ADeclinedDiscardKeepsEditingAndOKThenKeepsTheChanges)
{
    defaults().setObject(1, kPreferencesConfirmOnCancel);
    const int code = runAsCaller(outstanding, [](QWidget* window) {
        type(window, "noteField", QStringLiteral("scratched"));
        runner().answerAlert(CBAlertFirstButtonReturn);
        press(window, "cancelButton");
        runner().deliverPendingSheets();
        // Still editing: a loaner typed now is taken on OK.
        child<QComboBox>(window, "loanerComboBox")->lineEdit()->clear();
        type(window, "loanerComboBox", QStringLiteral("Zoe Young"));
        press(window, "OKButton");
        return CBModalResponseCancelled;
    });
    EXPECT_EQ(code, 1);
    // The note was typed before the declined Cancel, so it shows that declining did not roll back
    // the earlier typing.
    EXPECT_EQ(outstanding->Note(), QStringLiteral("scratched"));
    EXPECT_EQ(outstanding->Loaner(), zoe);
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(CBLoanItemTest, DatesAndTheChosenLoanerReachTheLoanOnlyOnOK)
{
    const QDate due(2030, 1, 2), lent(2029, 12, 20);
    // Taken before any edit, in local time, because the calendar changes the day alone and the
    // expected texts are built from the new day and this old time.
    const QTime dueTime = outstanding->DueDate().toLocalTime().time();
    // Cancel goes first because it must leave the loan as it was, so the OK pass starts from the
    // same state. The other way round, Carl would already be the loaner when the Cancel pass
    // expects Ann.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QString emailAfterPick;
        const int code = runAsCaller(outstanding, [&](QWidget* window) {
            pick(window, QStringLiteral("Carl Adams"));
            emailAfterPick = child<QLineEdit>(window, "loanerEmail")->text();
            chooseDate(window, "dueDatePicker", due);
            chooseDate(window, "loanDatePicker", lent);
            EXPECT_EQ(child<QComboBox>(window, "dueDatePicker")->currentText(),
                      CBLoanItemController::dateButtonText(QDateTime(due, dueTime)));
            press(window, ok ? "OKButton" : "cancelButton");
            return CBModalResponseClosed;
        });
        // A loaner without e-mail leaves the field empty (Ann's was shown before).
        EXPECT_EQ(emailAfterPick, QString());
        EXPECT_EQ(code, ok ? 1 : 0);
        EXPECT_EQ(outstanding->Loaner(), ok ? carl : ann);
        // Compares two truth values: the due date equals the picked day after OK and differs from
        // it after Cancel.
        EXPECT_EQ(outstanding->DueDate().date() == due, ok);
        EXPECT_EQ(outstanding->LoanDate().date() == lent, ok);
        EXPECT_FALSE(outstanding->isReturned());
    }
    // The time of day of a changed date stays what it was.
    EXPECT_EQ(outstanding->DueDate().toLocalTime().time(), dueTime);
    ASSERT_TRUE(document->saveDocument());
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Loaner = Loaner#%1").arg(carl->UniqueID()))) << onDisk().toStdString();
}

TEST_F(CBLoanItemTest, AClearedReturnDateLeavesTheLoanOutstanding)
{
    struct Case
    {
        const char* what;
        bool withButton; // the window's Clear button, else Clear in the calendar
        bool ok;
        bool returnedAfter;
    };
    const Case cases[] = {
        {"Clear button, OK", true, true, false},
        {"calendar's Clear, OK", false, true, false},
        {"Clear button, Cancel", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime returnedOn = returned->ReturnDate();
        QString shown;
        // Starts as true, so the check below fails unless the answer really ran and found the
        // button disabled.
        bool clearEnabledAfter = true;
        const int code = runAsCaller(returned, [&](QWidget* window) {
            if (c.withButton)
                press(window, "clearReturnDateButton");
            else
                chooseDate(window, "returnDatePicker", QDate());
            shown = child<QComboBox>(window, "returnDatePicker")->currentText();
            clearEnabledAfter = child<QPushButton>(window, "clearReturnDateButton")->isEnabled();
            press(window, c.ok ? "OKButton" : "cancelButton");
            return CBModalResponseClosed;
        });
        EXPECT_EQ(code, c.ok ? 1 : 0);
        EXPECT_EQ(shown, QStringLiteral("No date"));
        EXPECT_FALSE(clearEnabledAfter);
        EXPECT_EQ(returned->isReturned(), c.returnedAfter);
        if (c.returnedAfter)
            EXPECT_EQ(returned->ReturnDate(), returnedOn);
        // Put back, and saved, for the next case.
        if (!c.returnedAfter) {
            // Undo registration is off again after runAsCaller(), so putting the date back leaves
            // no undo action for the next case.
            returned->setReturnDate(returnedOn);
            ASSERT_TRUE(document->saveDocument());
        }
    }
}

TEST_F(CBLoanItemTest, ATypedNewLoanerIsMadeOnOKOnly)
{
    const qint64 loaners = count("Loaner");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // With confirmation off, the typed name does not raise the discard question, for which no
        // answer is queued here.
        defaults().setObject(0, kPreferencesConfirmOnCancel);
        runAsCaller(outstanding, [ok](QWidget* window) {
            child<QComboBox>(window, "loanerComboBox")->lineEdit()->clear();
            type(window, "loanerComboBox", QStringLiteral("Dana Fox"));
            press(window, ok ? "OKButton" : "cancelButton");
            return CBModalResponseClosed;
        });
        // Cancel runs first and must leave the count alone; OK then adds exactly one. With n
        // loaners at the start the passes give n and n + 1.
        EXPECT_EQ(count("Loaner"), ok ? loaners + 1 : loaners);
        ASSERT_TRUE(outstanding->Loaner());
        EXPECT_EQ(outstanding->Loaner()->DisplayName(), ok ? QStringLiteral("Dana Fox") : QStringLiteral("Ann Berg"));
    }
    // Picked in the list, then a name typed over it: the typed name wins.
    runAsCaller(returned, [](QWidget* window) {
        pick(window, QStringLiteral("Zoe Young"));
        child<QComboBox>(window, "loanerComboBox")->lineEdit()->clear();
        type(window, "loanerComboBox", QStringLiteral("Ann Berg"));
        press(window, "OKButton");
        return CBModalResponseClosed;
    });
    EXPECT_EQ(returned->Loaner(), ann);
    // Still one more than at the start: typing the name of an existing loaner takes that loaner
    // and does not make a second Ann Berg.
    EXPECT_EQ(count("Loaner"), loaners + 1);
}

TEST_F(CBLoanItemTest, AnEmptyPickChoosesNoLoanerAndMakesNone)
{
    const qint64 loaners = count("Loaner");
    QString email;
    const int code = runAsCaller(outstanding, [&email](QWidget* window) {
        auto* list = child<QComboBox>(window, "loanerComboBox");
        list->setCurrentIndex(-1);
        list->lineEdit()->clear();
        // Index -1 stands for no row. The signal is sent by hand, as in pick(), so that the window
        // reacts to the empty choice and clears the e-mail.
        Q_EMIT list->activated(-1);
        email = child<QLineEdit>(window, "loanerEmail")->text();
        press(window, "OKButton");
        return CBModalResponseClosed;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(email, QString());
    EXPECT_EQ(outstanding->Loaner(), nullptr);
    EXPECT_EQ(count("Loaner"), loaners);
}

TEST_F(CBLoanItemTest, TheCloseBoxCountsAsCancel)
{
    const int code = runAsCaller(outstanding, [](QWidget* window) {
        type(window, "noteField", QStringLiteral("gone"));
        window->close();
        // The lambda answers Committed on purpose: code 0 below shows that the window's own close
        // decided the result.
        return CBModalResponseCommitted;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(undo()->groupingLevel(), 0);
}

// ---- Lending and taking back through the delegate's commands ----

// The album the commands act on: the one the main window shows, stood in for here.
class ShownAlbum : public CBMainWindowAccess
{
public:
    CBObject* album = nullptr;
    int treeType() const override { return 0; }
    // With no album set the list is empty and does not hold a null entry.
    QList<CBObject*> selectedItems() const override { return album ? QList<CBObject*>{album} : QList<CBObject*>(); }
    CBObject* currentSelectedCollectible() const override { return album; }
    CBObject* document() const override { return nullptr; }
    bool performCommand(const QString&) override { return false; }
};

// Deriving from the fixture reuses its collection and helpers. The window tests do not run a
// second time, because googletest binds each TEST_F to the fixture it names.
class CBLoanCommandsTest : public CBLoanItemTest
{
protected:
    void TearDown() override
    {
        // The delegate holds a pointer to `shown`, a member of this fixture, so it is cleared
        // before the fixture goes away.
        delegate.setMainWindowAccess(nullptr);
        CBLoanItemTest::TearDown();
    }
    void select(CBAlbum* item)
    {
        shown.album = item;
        delegate.setMainWindowAccess(&shown);
        // Checks that the delegate really resolves to this album. Otherwise a command could act on
        // nothing, and the tests that expect no change would pass for the wrong reason.
        ASSERT_EQ(delegate.getCurrentCollectible(), item);
    }

    ShownAlbum shown;
};

TEST_F(CBLoanCommandsTest, ACancelledLoanLeavesNoLoanAndNoGroup)
{
    CBAlbum* abbey = album(QStringLiteral("Abbey Road"));
    select(abbey);
    const qint64 loans = count("Loan");
    // Queued before the command is sent, because the command opens the loan window itself and runs
    // it to the end.
    runner().answerWindow([](QWidget* window) {
        type(window, "noteField", QStringLiteral("for the weekend"));
        press(window, "cancelButton");
        return CBModalResponseCommitted;
    });
    delegate.performSelector(QStringLiteral("loanItem:"), {QVariant()});
    EXPECT_EQ(count("Loan"), loans);
    EXPECT_EQ(abbey->LastLoan(), nullptr);
    EXPECT_TRUE(abbey->LoanHistory().isEmpty());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
    // The command makes the loan before the window opens, so equal dumps show that the new loan
    // and its links to the album are gone from memory, and the next line shows that none of it
    // reached the file.
    EXPECT_EQ(now(), before);
    EXPECT_EQ(onDisk(), before);
}

TEST_F(CBLoanCommandsTest, ALoanKeptIsSavedAndDueAfterTheCollectionsPeriod)
{
    // The odd seconds make the exact comparisons below sensitive to a time that was rounded or
    // read from the real clock.
    const QDateTime moment(QDate(2026, 5, 4), QTime(15, 20, 7));
    CBApplicationDelegate::setClockForTesting([moment] { return moment; });
    struct Case
    {
        const char* title;
        int days;
    };
    for (const Case& c : {Case{"Abbey Road", 14}, Case{"Kind of Blue", 30}}) {
        SCOPED_TRACE(c.title);
        // The period is set on the document, so it belongs to the collection. From 4 May 2026,
        // 15:20:07, 14 days lead to 18 May and 30 days to 3 June, at the same time of day.
        document->setPreference(c.days, kPreferencesLoansNrDays);
        CBAlbum* item = album(QString::fromLatin1(c.title));
        select(item);
        QString shownDue;
        runner().answerWindow([&shownDue](QWidget* window) {
            shownDue = child<QComboBox>(window, "dueDatePicker")->currentText();
            pick(window, QStringLiteral("Zoe Young"));
            press(window, "OKButton");
            return CBModalResponseCancelled;
        });
        delegate.performSelector(QStringLiteral("loanItem:"), {QVariant()});
        CBLoan* loan = item->LastLoan();
        ASSERT_TRUE(loan);
        EXPECT_EQ(loan->LoanDate(), moment);
        EXPECT_EQ(loan->DueDate(), moment.addSecs(qint64(c.days) * 86400));
        EXPECT_EQ(shownDue, CBLoanItemController::dateButtonText(moment.addSecs(qint64(c.days) * 86400)));
        EXPECT_EQ(loan->Loaner(), zoe);
        EXPECT_EQ(item->LoanHistory(), QList<CBLoan*>{loan});
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_FALSE(undo()->canUndo());
        const QString saved = onDisk();
        // In the dump an object is named by entity and id, as in Loan#7. The checks look for that
        // loan's link to Zoe and for a LastLoan that points at it.
        const QString name = QStringLiteral("Loan#%1").arg(loan->UniqueID());
        EXPECT_TRUE(saved.contains(name + QStringLiteral(".Loaner = Loaner#%1").arg(zoe->UniqueID()))) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("LastLoan = %1").arg(name))) << saved.toStdString();
    }
}

TEST_F(CBLoanCommandsTest, TakingBackMarksTheLoanReturnedAndACancelRestoresIt)
{
    CBAlbum* goldberg = album(QStringLiteral("Goldberg Variations"));
    select(goldberg);
    // With confirmation on, Cancel asks even though nothing is typed, because the return date set
    // by the command already counts as a change of the loan.
    defaults().setObject(1, kPreferencesConfirmOnCancel);

    // Cancel: the loan was marked returned before the window opened, so it asks; "Yes" gives up.
    QString shownReturn;
    runner().answerWindow([&shownReturn](QWidget* window) {
        shownReturn = child<QComboBox>(window, "returnDatePicker")->currentText();
        runner().answerAlert(CBAlertSecondButtonReturn);
        press(window, "cancelButton");
        runner().deliverPendingSheets();
        return CBModalResponseCommitted;
    });
    delegate.performSelector(QStringLiteral("returnItem:"), {QVariant()});
    EXPECT_NE(shownReturn, QStringLiteral("No date"));
    EXPECT_EQ(alertsAsked(), 1);
    EXPECT_EQ(goldberg->LastLoan(), outstanding);
    EXPECT_FALSE(outstanding->isReturned());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_EQ(now(), before);
    EXPECT_EQ(onDisk(), before);

    // OK: returned and saved.
    runner().answerWindow([](QWidget* window) {
        press(window, "OKButton");
        return CBModalResponseCancelled;
    });
    // The second run depends on the first: the cancelled one has to leave the album lent, or there
    // would be no loan to take back here.
    delegate.performSelector(QStringLiteral("returnItem:"), {QVariant()});
    // Once the return is kept, the album has no current loan, while the loan itself remains and
    // carries its return date.
    EXPECT_EQ(goldberg->LastLoan(), nullptr);
    EXPECT_TRUE(outstanding->isReturned());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    const QString saved = onDisk();
    EXPECT_TRUE(saved.contains(QStringLiteral("Loan#%1.ReturnDate = ").arg(outstanding->UniqueID()))) << saved.toStdString();
}

// Taking back, then clearing the return date in the window and keeping it: the loan is still out,
// so it stays the album's current loan, saved so, and the album can be taken back later.
TEST_F(CBLoanCommandsTest, ATakeBackWhoseReturnDateIsClearedKeepsTheAlbumLent)
{
    CBAlbum* goldberg = album(QStringLiteral("Goldberg Variations"));
    select(goldberg);
    runner().answerWindow([](QWidget* window) {
        press(window, "clearReturnDateButton");
        press(window, "OKButton");
        return CBModalResponseCancelled;
    });
    delegate.performSelector(QStringLiteral("returnItem:"), {QVariant()});
    EXPECT_FALSE(outstanding->isReturned());
    EXPECT_EQ(goldberg->LastLoan(), outstanding);
    const QString saved = onDisk();
    EXPECT_TRUE(saved.contains(QStringLiteral("LastLoan = Loan#%1").arg(outstanding->UniqueID()))) << saved.toStdString();
    CBMenuItem item;
    item.action = QStringLiteral("returnItem:");
    // The menu item carries just its action, so the answer depends on the selected album: as it is
    // still lent, taking it back must be on offer again.
    EXPECT_TRUE(delegate.validateMenuItem(item));
}

} // namespace
