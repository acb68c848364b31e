/*
 * Sends simulated key presses to clearable entry widgets and checks their text, their mark flag
 * and their palette. Most tests run from tables: a case gives a start text and a key script,
 * type() turns the script into key events, and the outcome is read back from the same widget.
 * members() supplies the control kinds, so that one rule can be tried on all of them through two
 * side interfaces, CBEditControl for value and reset and CBClearableMark for the editing mode.
 * Table cases build a fresh widget each, but the capitalisation test also writes shared user
 * defaults, which outlast a case.
 */
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBClearableControls.h"
#include "platform/CBUserDefaults.h"

#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

// The clear mark of the edit screens' entry controls: Delete in an empty control during multiple
// edit, the look it gives, what drops it; the number field's steps and the typing capitalisation.

namespace {

// Types a script into a widget: ⌫ Backspace, ⌦ Delete, ↑ ↓ arrows, anything else as typed.
void type(QWidget* widget, const QString& script)
{
    // Each symbol of the script is a single QChar, so stepping by QChar never splits one. Other
    // characters go out one at a time, and the control reacts after each of them.
    for (const QChar c : script) {
        if (c == u'⌫')
            QTest::keyClick(widget, Qt::Key_Backspace);
        else if (c == u'⌦')
            QTest::keyClick(widget, Qt::Key_Delete);
        else if (c == u'↑')
            QTest::keyClick(widget, Qt::Key_Up);
        else if (c == u'↓')
            QTest::keyClick(widget, Qt::Key_Down);
        else
            QTest::keyClicks(widget, QString(c));
    }
}

// Reads the palette instead of painted pixels, so the widgets need not be shown.
bool isGrey(const QWidget* widget)
{
    return widget->palette().color(QPalette::Base) == QColor(Qt::lightGray);
}

// One clearable entry control of each kind, with what it shows when empty and when reset.
struct Member
{
    const char* name;
    // Returns a new widget without a parent; the caller owns it and puts it in a unique_ptr.
    std::function<QWidget*()> make;
    QString empty;
    QString afterReset;
    // The mark taken away by typing 1 and then 2: the 1 only dropped the mark.
    QString typedAfterMark;
};

// A cross-cast from the widget to its second base. It gives null for a widget without that base,
// and the callers use the result unchecked, so a new entry in members() must derive from both
// CBEditControl and CBClearableMark.
CBEditControl* controlOf(QWidget* widget)
{
    return dynamic_cast<CBEditControl*>(widget);
}

CBClearableMark* markOf(QWidget* widget)
{
    return dynamic_cast<CBClearableMark*>(widget);
}

// The widget whose background shows the mark.
QWidget* paintedPart(QWidget* widget)
{
    // A scroll area paints its content on the viewport, so the text view and the table carry the
    // grey there and not on the outer widget.
    if (auto* view = dynamic_cast<QAbstractScrollArea*>(widget))
        return view->viewport();
    return widget;
}

QList<Member> members()
{
    // The decimal field keeps its "0.00" while marked. With the caret at the end, 1 is swallowed
    // with the mark and 2 is appended, which gives "0.002".
    return {
        {"text field", [] { return new CBClearableTextField; }, "", "", "2"},
        {"combo box", [] { return new CBClearableComboBox; }, "", "", "2"},
        {"decimal field", [] { return new CBClearableTextValueField; }, "0.00", "0.00", "0.002"},
        // Its typing in multiple edit reads the number: "02" is 2.
        {"whole-number field", [] { return new CBClearableTextIntField; }, "0", "", "2"},
        {"text view", [] { return new CBClearableTextView; }, "", "", "2"},
    };
}

} // namespace

TEST(CBClearableControlsTest, DeleteInAnEmptyControlTogglesTheMarkInMultipleEditOnly)
{
    // ∅ stands for the member's empty text, ‽ for what typing after the mark leaves.
    struct Case
    {
        const char* name;
        bool multiple;
        QString start;
        QString keys;
        QString shown;
        bool marked;
    };
    // The first case starts from "" because Backspace in single edit would eat a digit of "0.00".
    // The second can start from the empty text, since forward Delete at the end of it has nothing
    // to remove. Both keys toggle the same mark, so ⌫⌦⌫ goes on, off, on.
    const QList<Case> cases = {
        {"single edit: Backspace is only a key", false, "", "⌫", "", false},
        {"single edit: forward Delete too", false, "∅", "⌦⌦", "∅", false},
        {"empty: Backspace marks", true, "∅", "⌫", "∅", true},
        {"empty: forward Delete marks", true, "∅", "⌦", "∅", true},
        {"a second Delete unmarks", true, "∅", "⌫⌫", "∅", false},
        {"a third marks again", true, "∅", "⌫⌦⌫", "∅", true},
        {"typing drops the mark and the key; the next key stays", true, "∅", "⌫12", "‽", false},
        {"holding a value: Delete deletes", true, "12", "⌫", "1", false},
    };
    for (const Member& member : members()) {
        for (const Case& c : cases) {
            std::unique_ptr<QWidget> widget(member.make());
            CBEditControl* control = controlOf(widget.get());
            markOf(widget.get())->setIsEditingMultipleValues(c.multiple);
            control->setStringValue(c.start == u"∅" ? member.empty : c.start);
            // The caret must stand at the end: Backspace on "12" has to take the 2, and forward
            // Delete on "0.00" must find nothing behind it. The three casts exclude each other, so
            // at most one applies to a widget.
            if (auto* edit = qobject_cast<QLineEdit*>(widget.get()))
                edit->end(false);
            // The keys are sent to the combo box, but the caret belongs to its inner line edit.
            if (auto* box = qobject_cast<QComboBox*>(widget.get()))
                box->lineEdit()->end(false);
            if (auto* view = qobject_cast<QPlainTextEdit*>(widget.get()))
                view->moveCursor(QTextCursor::End);
            type(widget.get(), c.keys);
            const QString expected = c.shown == u"∅" ? member.empty : c.shown == u"‽" ? member.typedAfterMark : c.shown;
            SCOPED_TRACE(std::string(member.name) + ": " + c.name);
            EXPECT_EQ(control->stringValue(), expected);
            EXPECT_EQ(control->isClearMultipleValuesSet(), c.marked);
            // Text, flag and grey are checked together, since the mark must leave the shown text
            // as it was.
            EXPECT_EQ(isGrey(paintedPart(widget.get())), c.marked);
        }
    }
}

TEST(CBClearableControlsTest, EmptyMeansBlankTextOrZero)
{
    struct Case
    {
        const char* name;
        std::function<QWidget*()> make;
        QString text;
        bool marks;
    };
    const QList<Case> cases = {
        {"text field of spaces", [] { return new CBClearableTextField; }, "   ", true},
        {"combo box of spaces", [] { return new CBClearableComboBox; }, "  ", true},
        {"text view of a space", [] { return new CBClearableTextView; }, " ", true},
        // A decimal 0 cannot be told from an empty field.
        {"decimal field at 0", [] { return new CBClearableTextValueField; }, "0", true},
        {"decimal field at 0.5", [] { return new CBClearableTextValueField; }, "0.5", false},
        {"whole-number field at 00", [] { return new CBClearableTextIntField; }, "00", true},
        {"whole-number field at 3", [] { return new CBClearableTextIntField; }, "3", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> widget(c.make());
        markOf(widget.get())->setIsEditingMultipleValues(true);
        controlOf(widget.get())->setStringValue(c.text);
        // Only the mark is checked here, not the text left behind, so the caret position does not
        // matter.
        type(widget.get(), "⌦");
        EXPECT_EQ(controlOf(widget.get())->isClearMultipleValuesSet(), c.marks) << c.name;
    }
}

TEST(CBClearableControlsTest, ResetAndModeChange)
{
    for (const Member& member : members()) {
        SCOPED_TRACE(member.name);
        std::unique_ptr<QWidget> widget(member.make());
        CBClearableMark* mark = markOf(widget.get());
        mark->setIsEditingMultipleValues(true);
        controlOf(widget.get())->setStringValue(member.empty);
        type(widget.get(), "⌫");
        // The steps below start from a marked control. A failure here ends the whole test,
        // including the members still to come.
        ASSERT_TRUE(controlOf(widget.get())->isClearMultipleValuesSet());

        // Leaving multiple edit drops the mark; the grey stays until the reset.
        mark->setIsEditingMultipleValues(false);
        EXPECT_FALSE(controlOf(widget.get())->isClearMultipleValuesSet());
        EXPECT_TRUE(isGrey(paintedPart(widget.get())));
        // Setting the same mode again changes nothing.
        mark->setIsEditingMultipleValues(true);
        // This key sets the mark only if leaving the mode really dropped it; a mark still held
        // would be toggled off and the check below would fail.
        type(widget.get(), "⌫");
        mark->setIsEditingMultipleValues(true);
        EXPECT_TRUE(controlOf(widget.get())->isClearMultipleValuesSet());

        // The value transfer resets a control once it has taken its value.
        controlOf(widget.get())->setStringValue(QStringLiteral("7"));
        // The 7 shows that reset empties the value as well as the mark: the decimal field returns
        // to "0.00", the others to blank text.
        controlOf(widget.get())->reset();
        EXPECT_FALSE(controlOf(widget.get())->isClearMultipleValuesSet());
        EXPECT_FALSE(isGrey(paintedPart(widget.get())));
        EXPECT_EQ(controlOf(widget.get())->stringValue(), member.afterReset);
    }
}

TEST(CBClearableControlsTest, ComboBoxLosesItsFrameWhileMarked)
{
    CBClearableComboBox box;
    box.setIsEditingMultipleValues(true);
    // Without a frame at the start, the checks for its loss and return would prove nothing.
    ASSERT_TRUE(box.hasFrame());
    type(&box, "⌫");
    EXPECT_FALSE(box.hasFrame());
    type(&box, "⌫");
    EXPECT_TRUE(box.hasFrame());
    type(&box, "⌫");
    box.resetClearableObject();
    EXPECT_TRUE(box.hasFrame());
}

TEST(CBClearableControlsTest, WholeNumberFieldSteps)
{
    struct Case
    {
        const char* name;
        bool multiple;
        bool negatives;
        QString start;
        QString keys;
        QString shown;
        qint32 number;
    };
    // In "↑↑a" the steps go 0, 1, 2, then the letter is refused and 2 is put back. A minus is
    // refused even where negatives are allowed, so -1 is reached here by stepping down.
    const QList<Case> cases = {
        {"Up adds one", false, false, "4", "↑↑", "6", 6},
        {"Down stops at 0 without negatives", true, false, "1", "↓↓", "0", 0},
        // Stored unsigned this gave 4294967295.
        {"Down at 0 with negatives gives -1", true, true, "0", "↓", "-1", -1},
        {"and a letter after it keeps -1", true, true, "0", "↓x", "-1", -1},
        {"a letter in multiple edit puts the last number back", true, false, "0", "↑↑a", "2", 2},
        {"digits typed in multiple edit are taken", true, false, "", "42", "42", 42},
        {"a minus typed in multiple edit is refused", true, true, "3", "-", "3", 3},
        {"outside multiple edit typing is not filtered", false, false, "", "4a", "4a", 4},
        {"Up on a marked field is no step", true, false, "0", "⌫↑", "0", 0},
    };
    for (const Case& c : cases) {
        CBClearableTextIntField field;
        field.setIsEditingMultipleValues(c.multiple);
        field.setAllowNegativeValues(c.negatives);
        // The start is set as plain text, so 4 rising to 6 shows that a step counts from the text
        // in the field.
        field.setText(c.start);
        field.end(false);
        type(&field, c.keys);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field.text(), c.shown);
        // Text and number may differ: "4a" stays visible while both number getters give 4.
        EXPECT_EQ(field.currentNumber(), c.number);
        EXPECT_EQ(field.stepperValue(), c.number);
    }
}

TEST(CBClearableControlsTest, TableDeleteTogglesTheMarkAndKeepsTheRows)
{
    // Declared before the tables because a view does not own its model, which must outlive it.
    // Both rounds share it, so the row count would show a deletion from either.
    QStandardItemModel model(3, 1);
    for (const bool selected : {false, true}) {
        CBClearableTableView table;
        table.setModel(&model);
        if (selected)
            table.selectRow(1);
        table.setIsEditingMultipleValues(true);
        type(&table, "⌫");
        EXPECT_TRUE(table.isClearMultipleValuesSet()) << selected;
        // Alternate rows are painted in a palette role other than Base, so the stripes go off
        // while the grey stands for the mark.
        EXPECT_FALSE(table.alternatingRowColors());
        EXPECT_TRUE(isGrey(table.viewport()));
        type(&table, "⌦");
        EXPECT_FALSE(table.isClearMultipleValuesSet()) << selected;
        EXPECT_TRUE(table.alternatingRowColors());
        type(&table, "⌦");
        table.resetClearableObject();
        EXPECT_FALSE(table.isClearMultipleValuesSet());
        EXPECT_EQ(model.rowCount(), 3);
    }
    // Outside multiple edit Delete is the table's own key.
    CBClearableTableView table;
    table.setModel(&model);
    type(&table, "⌫⌦");
    EXPECT_FALSE(table.isClearMultipleValuesSet());
    EXPECT_TRUE(table.alternatingRowColors());
}

TEST(CBClearableControlsTest, TextFieldCapitalisesAsTheUserTypes)
{
    struct Case
    {
        const char* name;
        QVariant method;
        bool autoCapTyping;
        bool fieldCapitalises;
        QString shown;
    };
    const QList<Case> cases = {
        {"upper case", 1, true, true, "THE END"},
        {"lower case", 2, true, true, "the end"},
        // It trims, but the space just typed must stay to be typed after.
        {"first letter", 3, true, true, "The end"},
        {"every word", 5, true, true, "The End"},
        {"every word but exceptions", 6, true, true, "The End"},
        // No method chosen, or one out of range: the typed text stays.
        {"method unset", QVariant(), true, true, "the end"},
        {"method 0", 0, true, true, "the end"},
        {"method 7", 7, true, true, "the end"},
        {"method -1", -1, true, true, "the end"},
        {"preference off", 1, false, true, "the end"},
        {"field does not capitalise", 1, true, false, "the end"},
    };
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        defaults.setObject(c.method, kPreferencesCapitalizationMethod);
        defaults.setObject(c.autoCapTyping, kPreferencesAutoCapTyping);
        CBClearableTextField field;
        field.setIsAutoCapitalisating(c.fieldCapitalises);
        // The text is capitalised while still partial. After "the " the space is a trailing one,
        // and losing it would end in "Theend".
        type(&field, "the end");
        EXPECT_EQ(field.text(), c.shown) << c.name;
        type(&field, " ");
        EXPECT_EQ(field.text(), c.shown + " ") << c.name;
    }
    // The caret stays after the character typed, also in the middle of the text.
    defaults.setObject(1, kPreferencesCapitalizationMethod);
    // Typing capitalisation is still switched on from the last case of the table; a new last case
    // with it off would break the checks below.
    CBClearableTextField field;
    field.setIsAutoCapitalisating(true);
    type(&field, "ab");
    field.setCursorPosition(1);
    type(&field, "x");
    EXPECT_EQ(field.text(), "AXB");
    // Replacing the whole text with setText would move the caret to the end, 3, so it has to be
    // put back behind the new X.
    EXPECT_EQ(field.cursorPosition(), 2);
}
