// The message dialog: which buttons each set shows and where, which code each button answers,
// and the link through the opener.

#include "../edit/CBRecordingUrlOpener.h"
#include "platform/CBModalRunner.h"
#include "settings/CBURLMessageController.h"
#include "shell/CBLinkLabel.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks a message dialog from button layout to answer code, without a user at the screen. The
// fixture switches the shared modal runner to scripted mode and puts a recording opener in the
// shared slot, so an opened link becomes a list entry. A test builds a dialog, fills it through
// initWithMessage, queues an answer with answerWindow and only then calls showModal, during which
// the answer acts on the window. The outcome is read afterwards from returnCode or from the
// opener's list. Runner and opener slot are process-wide, so TearDown puts both back for the next
// test.
class CBURLMessageControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CBModalRunner::shared().setScripted(true);
        CBUrlOpener::setShared(&opener);
    }
    void TearDown() override
    {
        // Read before scripted mode is switched off; an empty string means the script ran without
        // a complaint.
        EXPECT_EQ(CBModalRunner::shared().scriptProblems().toStdString(), "");
        CBModalRunner::shared().setScripted(false);
        // The slot holds a pointer to this fixture's member, so it is cleared before the fixture
        // is destroyed and the pointer dangles.
        CBUrlOpener::setShared(nullptr);
    }

    static std::unique_ptr<CBURLMessageController> makeDialog()
    {
        auto made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBURLMessageController"));
        auto* dialog = dynamic_cast<CBURLMessageController*>(made.get());
        EXPECT_NE(dialog, nullptr);
        // Ownership moves from the base pointer to the derived one: release gives it up without
        // deleting, and the next line takes it over, so the dialog has one owner.
        made.release();
        std::unique_ptr<CBURLMessageController> owned(dialog);
        owned->window()->setWindowTitle(QStringLiteral("Sync with TAV Cloud"));
        return owned;
    }

    CBRecordingUrlOpener opener;
};

// Left margin equals right margin (half a point either way) across the window.
void expectCentred(int x, int width, int windowWidth, const char* what)
{
    // The bracket is the right margin. In a window 401 wide, a button 100 wide at x 150 leaves 151
    // on the right; the difference of 1 passes, since an odd remainder cannot be split evenly in
    // whole points.
    EXPECT_LE(std::abs(x - (windowWidth - width - x)), 1) << what << " at " << x;
}

// One row is a combination of flags plus one way to end the dialog, so a set with two buttons
// needs two rows to cover both codes.
struct ButtonCase
{
    const char* name;
    bool onlyOK, OKCancel, YesNo;
    QStringList shown;     // objectNames of the buttons shown
    QString left, right;   // the centred pair, or only `left` centred alone, or neither (not moved)
    QStringList unmoved;   // buttons that keep the place they had before
    QString pressed;       // empty: the window is closed without a button
    int returnCode;
};

TEST_F(CBURLMessageControllerTest, EachButtonSetShowsPlacesAndAnswersItsCode)
{
    const QStringList all{QStringLiteral("OKButton"), QStringLiteral("CancelButton"), QStringLiteral("YesButton"),
                          QStringLiteral("NoButton")};
    // OK gives 0, Cancel 1, Yes 2 and No 3; closing without a button also gives 0, so that code
    // alone does not prove OK was pressed. In a pair the declining button stands on the left. With
    // all flags set, only Cancel and OK are centred, while Yes and No keep their places.
    const QList<ButtonCase> cases{
        {"only OK", true, false, false, {QStringLiteral("OKButton")}, QStringLiteral("OKButton"), {}, {},
         QStringLiteral("OKButton"), 0},
        {"OK and Cancel: OK", false, true, false, {QStringLiteral("OKButton"), QStringLiteral("CancelButton")},
         QStringLiteral("CancelButton"), QStringLiteral("OKButton"), {}, QStringLiteral("OKButton"), 0},
        {"OK and Cancel: Cancel", false, true, false, {QStringLiteral("OKButton"), QStringLiteral("CancelButton")},
         QStringLiteral("CancelButton"), QStringLiteral("OKButton"), {}, QStringLiteral("CancelButton"), 1},
        {"Yes and No: Yes", false, false, true, {QStringLiteral("YesButton"), QStringLiteral("NoButton")},
         QStringLiteral("NoButton"), QStringLiteral("YesButton"), {}, QStringLiteral("YesButton"), 2},
        {"Yes and No: No", false, false, true, {QStringLiteral("YesButton"), QStringLiteral("NoButton")},
         QStringLiteral("NoButton"), QStringLiteral("YesButton"), {}, QStringLiteral("NoButton"), 3},
        {"no flag: closed", false, false, false, {}, {}, {}, all, {}, 0},
        {"all flags: No", true, true, true, all, QStringLiteral("CancelButton"), QStringLiteral("OKButton"),
         {QStringLiteral("YesButton"), QStringLiteral("NoButton")}, QStringLiteral("NoButton"), 3},
    };
    for (const ButtonCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new dialog for each row, because initWithMessage moves buttons and the places in
        // before must be those from ahead of that call.
        auto dialog = makeDialog();
        QDialog* window = dialog->window();
        QHash<QString, QPoint> before;
        for (const QString& name : all)
            before.insert(name, window->findChild<QPushButton*>(name)->pos());
        dialog->initWithMessage(QStringLiteral("Your collection was synced."), QStringLiteral("More info"),
                                QStringLiteral("https://example.org/sync"), row.onlyOK, row.OKCancel, row.YesNo);

        for (const QString& name : all) {
            QPushButton* button = window->findChild<QPushButton*>(name);
            // isHidden rather than isVisible: the window is not shown yet, so isVisible would be
            // false for every button.
            EXPECT_EQ(!button->isHidden(), row.shown.contains(name)) << name.toStdString();
            EXPECT_EQ(button->y(), before.value(name).y()) << name.toStdString();
        }
        for (const QString& name : row.unmoved)
            EXPECT_EQ(window->findChild<QPushButton*>(name)->pos(), before.value(name)) << name.toStdString();
        if (!row.left.isEmpty() && row.right.isEmpty()) {
            QPushButton* alone = window->findChild<QPushButton*>(row.left);
            expectCentred(alone->x(), alone->width(), window->width(), "the lone button");
        } else if (!row.left.isEmpty()) {
            QPushButton* left = window->findChild<QPushButton*>(row.left);
            QPushButton* right = window->findChild<QPushButton*>(row.right);
            // The pair is centred as one block including the gap of 10. With two buttons 80 wide
            // and the left one at 115, the right one is at 205 and the block is 170 wide; a window
            // of 400 then has 115 on both sides.
            EXPECT_EQ(right->x(), left->x() + left->width() + 10);
            expectCentred(left->x(), right->x() + right->width() - left->x(), window->width(), "the pair");
        }
        CBLinkLabel* link = dialog->linkLabel();
        EXPECT_EQ(link->text(), QStringLiteral("More info"));
        EXPECT_FALSE(link->isHidden());
        expectCentred(link->x(), link->width(), window->width(), "the link");
        EXPECT_EQ(dialog->messageTextField()->text(), QStringLiteral("Your collection was synced."));

        const QString pressed = row.pressed;
        CBModalRunner::shared().answerWindow([pressed](QWidget* shown) {
            if (pressed.isEmpty())
                shown->close();
            else
                shown->findChild<QPushButton*>(pressed)->click();
            // The same response for every row, so the differing codes checked below must come from
            // the dialog's own handling of the button or close.
            return CBModalResponseCommitted;
        });
        dialog->showModal();
        EXPECT_EQ(dialog->returnCode(), row.returnCode);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(CBURLMessageControllerTest, EscapeDeclinesWhereThereIsADecliningButton)
{
    const struct
    {
        bool onlyOK, OKCancel, YesNo;
        int returnCode;
    } cases[]{{true, false, false, 0}, {false, true, false, 1}, {false, false, true, 3}};
    // With OK alone there is nothing to decline, and Escape gives 0; otherwise it gives the code
    // of Cancel or No.
    for (const auto& row : cases) {
        auto dialog = makeDialog();
        dialog->initWithMessage(QStringLiteral("Continue?"), QStringLiteral("More info"), QString(), row.onlyOK,
                                row.OKCancel, row.YesNo);
        CBModalRunner::shared().answerWindow([](QWidget* shown) {
            QTest::keyClick(shown, Qt::Key_Escape);
            return CBModalResponseCommitted;
        });
        dialog->showModal();
        // The two flags identify the failing row: 00 is OK alone, 10 is OK and Cancel, 01 is Yes
        // and No.
        EXPECT_EQ(dialog->returnCode(), row.returnCode) << row.OKCancel << row.YesNo;
    }
}

TEST_F(CBURLMessageControllerTest, TheLinkOpensItsAddressAndTheDialogStays)
{
    auto dialog = makeDialog();
    dialog->initWithMessage(QStringLiteral("A newer version is available."), QStringLiteral("More info"),
                            QStringLiteral("https://example.org/more?x=1"), true, false, false);
    CBModalRunner::shared().answerWindow([&](QWidget* shown) {
        // Clicked while the dialog is running, so the next check can tell that following the link
        // did not close it; OKClicked then ends it.
        QTest::mouseClick(dialog->linkLabel(), Qt::LeftButton);
        EXPECT_TRUE(shown->isVisible());
        dialog->OKClicked();
        return CBModalResponseCommitted;
    });
    dialog->showModal();
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl(QStringLiteral("https://example.org/more?x=1")));
    EXPECT_EQ(dialog->returnCode(), 0);

    // Without an address the link opens nothing.
    auto empty = makeDialog();
    empty->initWithMessage(QStringLiteral("Done."), QStringLiteral("More info"), QString(), true, false, false);
    QTest::mouseClick(empty->linkLabel(), Qt::LeftButton);
    // Still 1, the entry from the first dialog, as both dialogs share the fixture's opener. The
    // second is never shown; the click goes straight to its label.
    EXPECT_EQ(opener.opened.size(), 1);
}

} // namespace
