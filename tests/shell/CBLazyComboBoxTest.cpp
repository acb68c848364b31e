/*
 * Drives the combo box with typed keys and focus events and checks what it posts to the
 * notification centre. The fixture places the box beside a default button in a dialog, and its
 * observers copy each notification into one list. The main test types the same text for each way
 * of ending, then compares that list, the text left, the items left and the dialog's result. The
 * observers write into the fixture, so they have to go before it does.
 */
#include "CBBindingTestSupport.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBLazyComboBox.h"

#include <QDialog>
#include <QFocusEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The person combo box tells the edit screen what is typed, and how editing ended: Return and Tab
// hand the text on, a click elsewhere throws it away; Return and Escape never reach the window's
// buttons.

namespace {

struct Heard
{
    QString name;
    QObject* comboBox;
    QString typedText;
};

class CBLazyComboBoxTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(combo);
        layout->addWidget(ok);
        // As the default button it would accept the dialog if Return got past the box, which makes
        // a leaked key visible in the result.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        for (const char* name : {"PersonComboBoxCellTyped", "PersonComboBoxEndEditing"})
            tokens.append(CBNotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, [this](const CBNotification& n) {
                    heard.append({n.name, n.userInfo.value(QStringLiteral("comboBox")).value<QObject*>(),
                                  n.userInfo.value(QStringLiteral("typedText")).toString()});
                }));
        combo->addItems({QStringLiteral("Nina Simone"), QStringLiteral("Nick Drake")});
    }
    void TearDown() override
    {
        // The centre is shared and outlives the fixture that the observers captured.
        for (int token : tokens)
            CBNotificationCenter::defaultCenter().removeObserver(token);
    }

    void focusOut(Qt::FocusReason reason)
    {
        // Sent straight to the box, so the test chooses the reason without moving the real focus.
        QFocusEvent event(QEvent::FocusOut, reason);
        QApplication::sendEvent(combo, &event);
    }

    // Tab typed in the box, the focus going on to the button.
    void tabAway(Qt::Key key)
    {
        dialog.show();
        dialog.activateWindow();
        // Keyboard focus needs an active window. A failed assertion here leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        combo->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(combo->hasFocus());
        pressKey(combo, key);
        EXPECT_TRUE(ok->hasFocus());
    }

    // Declared before its children because they are built with its address; as their parent it
    // also deletes them.
    QDialog dialog;
    CBLazyComboBox* combo = new CBLazyComboBox(&dialog);
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    QList<int> tokens;
    QList<Heard> heard;
};

TEST_F(CBLazyComboBoxTest, TypingIsToldKeyByKey)
{
    combo->clearEditText();
    typeText(combo, QStringLiteral("Ni"));
    // One notification for each key, each with the whole text so far rather than the new letter.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0].name, QStringLiteral("PersonComboBoxCellTyped"));
    EXPECT_EQ(heard[0].comboBox, combo);
    EXPECT_EQ(heard[0].typedText, QStringLiteral("N"));
    EXPECT_EQ(heard[1].typedText, QStringLiteral("Ni"));
}

TEST_F(CBLazyComboBoxTest, HowEditingEndsDecidesWhatHappensToTheText)
{
    struct Case
    {
        const char* name;
        std::function<void(CBLazyComboBoxTest&)> end;
        bool handedOn;   // "PersonComboBoxEndEditing" posted with the text
        QString textAfter;
        bool listEmptied;
    };
    // A hidden page and a typed Tab give the same focus reason but opposite results, so the reason
    // alone cannot decide: the key press has to count.
    const Case cases[] = {
        {"Return", [](CBLazyComboBoxTest& t) { pressKey(t.combo, Qt::Key_Return); }, true, "Nick", true},
        {"Tab", [](CBLazyComboBoxTest& t) { t.tabAway(Qt::Key_Tab); }, true, "Nick", true},
        {"Shift+Tab", [](CBLazyComboBoxTest& t) { t.tabAway(Qt::Key_Backtab); }, true, "Nick", true},
        {"a click elsewhere", [](CBLazyComboBoxTest& t) { t.focusOut(Qt::MouseFocusReason); }, false, "", true},
        // Qt moves the focus off a page hidden by a click on another tab as Tab would.
        {"its page hidden", [](CBLazyComboBoxTest& t) { t.focusOut(Qt::TabFocusReason); }, false, "", true},
        {"its own list opening", [](CBLazyComboBoxTest& t) { t.focusOut(Qt::PopupFocusReason); }, false, "Nick", false},
        {"Escape", [](CBLazyComboBoxTest& t) { pressKey(t.combo, Qt::Key_Escape); }, false, "Nick", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither accepted (1) nor rejected (0), so either way of ending the dialog would show.
        dialog.setResult(-1);
        combo->clear();
        combo->addItems({QStringLiteral("Nina Simone"), QStringLiteral("Nick Drake")});
        combo->clearEditText();
        typeText(combo, QStringLiteral("Nick"));
        // Typing has already posted its own notifications; only those from the ending are to be
        // counted.
        heard.clear();

        c.end(*this);
        ASSERT_EQ(heard.size(), c.handedOn ? 1 : 0);
        if (c.handedOn) {
            EXPECT_EQ(heard[0].name, QStringLiteral("PersonComboBoxEndEditing"));
            EXPECT_EQ(heard[0].comboBox, combo);
            EXPECT_EQ(heard[0].typedText, QStringLiteral("Nick"));
        }
        EXPECT_EQ(combo->currentText(), c.textAfter);
        EXPECT_EQ(combo->count() == 0, c.listEmptied);
        // Neither the default button nor the window's cancel heard the key.
        EXPECT_EQ(dialog.result(), -1);
    }
}

} // namespace
