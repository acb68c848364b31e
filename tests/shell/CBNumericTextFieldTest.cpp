/*
 * Drives a numeric text field with simulated typing and key presses and checks three things after
 * them: the text shown, the number the field holds and the count in the bound test album. The
 * first test runs a table of short key sequences, in which each step starts from the state the
 * previous one left. The others look at the unsigned number behind a negative count, at a field
 * whose binding was removed, and at keys that must not change the number. The album's write
 * counter tells a repeated write of the same value from no write at all.
 */
#include "CBBindingTestSupport.h"
#include "shell/CBNumericTextField.h"
#include "shell/CBWidgetBinding.h"

#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

// The numeric field writes every typed change at once, keeps the last number for a text that is
// not one, and steps with the arrow keys; other keys keep their meaning.

namespace {

struct Step
{
    std::function<void(CBNumericTextField&)> act;
    std::optional<int> model; // the bound count afterwards
    QString text;             // what the field shows afterwards
    bool writes = true;       // whether the step writes the model (again)
};

// The returned function keeps the pointer, not a copy of the text, so the text must outlive it;
// the string literals used here do.
std::function<void(CBNumericTextField&)> type(const char* text)
{
    return [text](CBNumericTextField& f) { typeText(&f, QString::fromLatin1(text)); };
}

std::function<void(CBNumericTextField&)> press(int key)
{
    return [key](CBNumericTextField& f) { pressKey(&f, key); };
}

// With the whole text selected, a single Backspace empties the field, however long the number is.
void clearNumericField(CBNumericTextField& f)
{
    f.selectAll();
    pressKey(&f, Qt::Key_Backspace);
}

TEST(CBNumericTextField, WritesEveryChangeThroughItsBinding)
{
    struct Case
    {
        const char* name;
        std::optional<int> start;
        std::vector<Step> steps;
    };
    // In "a letter after the model's 5", the text "5x" is no number, so 5 is kept and written
    // again; Up then counts from that 5 and replaces the text with "6". An empty text is
    // different: it writes 0 and does not keep the 12.
    const Case cases[] = {
        {"1 then 2 into an empty field", std::nullopt, {{type("1"), 1, "1"}, {type("2"), 12, "12"}}},
        {"a letter keeps 12", std::nullopt, {{type("12"), 12, "12"}, {type("a"), 12, "12a"}}},
        {"clearing writes 0", 12, {{clearNumericField, 0, ""}}},
        {"Up from 41", 41, {{press(Qt::Key_Up), 42, "42"}}},
        {"Down from 0", 0, {{press(Qt::Key_Down), -1, "-1"}}},
        // The stored number is unsigned; written again it must still be -1.
        {"Down from 0 then a letter", 0, {{press(Qt::Key_Down), -1, "-1"}, {type("a"), -1, "-1a"}}},
        {"a letter after the model's 5 keeps 5", 5, {{type("x"), 5, "5x"}, {press(Qt::Key_Up), 6, "6"}}},
        {"editing ended shows the number written", std::nullopt, {{type("7b"), 7, "7b"}, {press(Qt::Key_Return), 7, "7", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindTestAlbum album;
        album.setCount(c.start);
        CBNumericTextField field;
        field.bindValue(&album, QStringLiteral("count"));
        // Typed text goes in at the cursor, so it has to stand behind the model's number for 5 and
        // "x" to give "5x".
        field.setCursorPosition(int(field.text().size()));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i + 1);
            // Taken anew before each step, so writes made by the binding or by earlier steps do
            // not count.
            const int writes = album.writes;
            c.steps[i].act(field);
            EXPECT_EQ(album.count(), c.steps[i].model);
            EXPECT_EQ(field.text(), c.steps[i].text);
            EXPECT_EQ(album.writes > writes, c.steps[i].writes);
        }
    }
}

TEST(CBNumericTextField, TheStoredNumberIsWhatDownWrote)
{
    BindTestAlbum album;
    album.setCount(0);
    CBNumericTextField field;
    field.bindValue(&album, QStringLiteral("count"));
    pressKey(&field, Qt::Key_Down);
    // The field holds an unsigned 32-bit number: one below 0 wraps to 4294967295, which has the
    // same bits as the -1 in the model.
    EXPECT_EQ(field.currentNumber(), 4294967295u);
    field.setCurrentNumber(3); // the plain setter writes nothing
    EXPECT_EQ(album.count(), std::optional<int>(-1));
}

TEST(CBNumericTextField, WithoutABindingItWritesNothing)
{
    BindTestAlbum album;
    album.setCount(5);
    CBNumericTextField field;
    field.bindValue(&album, QStringLiteral("count"));
    // "value" names the field's side of the binding, while "count" above is the property of the
    // album.
    CBWidgetBinding::unbind(&field, QStringLiteral("value"));
    const int writes = album.writes;

    typeText(&field, QStringLiteral("7"));
    // The text stays after unbinding, so typing 7 behind the 5 gives 57, and Up makes it 58. The
    // field goes on counting by itself while the album keeps its 5.
    EXPECT_EQ(field.currentNumber(), 57u);
    pressKey(&field, Qt::Key_Up);
    EXPECT_EQ(field.currentNumber(), 58u);
    typeText(&field, QStringLiteral("q"));
    EXPECT_EQ(field.currentNumber(), 58u);
    EXPECT_EQ(album.count(), std::optional<int>(5));
    EXPECT_EQ(album.writes, writes);
}

TEST(CBNumericTextField, OtherKeysKeepTheirMeaning)
{
    BindTestAlbum album;
    album.setCount(12);
    // Declared after the album and so destroyed before it, together with the field it owns; the
    // bound field never outlives its model.
    QWidget window;
    auto* field = new CBNumericTextField(&window);
    auto* next = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(next);
    field->bindValue(&album, QStringLiteral("count"));
    window.show();
    field->setFocus();
    // focusWidget() reports the focus inside this window, so the check does not depend on the
    // window being the active one.
    ASSERT_EQ(window.focusWidget(), field);
    int returns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, field, [&] { ++returns; });
    const int writes = album.writes;

    field->setCursorPosition(2);
    pressKey(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 1);
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    pressKey(field, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), next);

    EXPECT_EQ(field->text(), QStringLiteral("12"));
    EXPECT_EQ(album.count(), std::optional<int>(12));
    // Moving the cursor, pressing Return and leaving the field by Tab must not write, not even the
    // same 12 again.
    EXPECT_EQ(album.writes, writes);
}

} // namespace
