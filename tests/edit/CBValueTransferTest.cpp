/*
 * Checks how the text or number in an edit control passes into records and text variables, and how
 * values are shown back in a control or a pop-up. The transfer tests are tables: each row seeds
 * its records with an old value, fills a CBTestControl, calls a static function of
 * CBEditItemWithOutletsBase and reads the records back through outcome(). That helper goes by the
 * record's write count, so a record left alone can be told from one that was given its old value
 * again.
 */
#include "CBEditTestControls.h"
#include "edit/CBEditItemWithOutletsBase.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using Screen = CBEditItemWithOutletsBase;
const QString kKey = QStringLiteral("Notes");
const QVariant kOld = QStringLiteral("old");
// Outcomes: the key keeps its value, becomes nil, or becomes the text given.
const QVariant kKept = QStringLiteral("<kept>");
const QVariant kNil = QStringLiteral("<nil>");

// Turns a record's state into one value that a table can list: no write gives kKept whatever the
// key holds, a written nil gives kNil, and another written value comes back as it is.
QVariant outcome(const CBTestRecord& record)
{
    // Seeding through values.insert must leave writes at 0, or a kept value would be reported as
    // "old".
    if (record.writes == 0)
        return kKept;
    const QVariant value = record.values.value(kKey);
    return CBIsNil(value) ? kNil : value;
}

} // namespace

// One table of the rule: each input under each pair of flags, on a list of items, one item and a
// text variable (which gets "" where the items get nil). The control is emptied every time.
TEST(CBValueTransferTest, TheRuleOverBlankZeroAndLineBreaks)
{
    struct Case
    {
        const char* text;
        bool allowBlank;
        bool allowZero;
        QVariant expected;
    };
    const QString empty = QStringLiteral("");
    // Blankness is decided first, then the integer value. "0" and "abc" both count as 0, so
    // without allowZero they become nil if blanks are allowed and "" if not; "2.5" has the integer
    // part 2 and passes under all flags.
    const Case cases[] = {
        {"", false, false, kKept},   {"", false, true, kKept},    {"", true, false, kNil},     {"", true, true, kNil},
        {"  ", false, false, kKept}, {"  ", false, true, kKept},  {"  ", true, false, kNil},   {"  ", true, true, kNil},
        {"0", false, false, empty},  {"0", false, true, "0"},     {"0", true, false, kNil},    {"0", true, true, "0"},
        {"abc", false, false, empty}, {"abc", false, true, "abc"}, {"abc", true, false, kNil}, {"abc", true, true, "abc"},
        {"2.5", false, false, "2.5"}, {"2.5", false, true, "2.5"}, {"2.5", true, false, "2.5"}, {"2.5", true, true, "2.5"},
        // Not blank (only spaces are): its integer value is 0. The first character is never changed.
        {"\r\n", false, false, empty}, {"\r\n", false, true, "\r\n"}, {"\r\n", true, false, kNil},
        {"\r\n", true, true, "\r\n"},
        {"\ra\r\nb\rc", false, true, "\ra\nb\nc"}, {"12\r\n\r\n", true, false, "12\n\n"},
    };
    for (const Case& c : cases) {
        // Carriage returns and line feeds become R and N, so the label of a failing row stays on
        // one line.
        const QString label = QStringLiteral("%1 blank %2 zero %3")
                                  .arg(QString::fromLatin1(c.text).toHtmlEscaped().replace(u'\r', u'R').replace(u'\n', u'N'))
                                  .arg(c.allowBlank)
                                  .arg(c.allowZero);
        CBTestRecord first, second, single;
        for (CBTestRecord* record : {&first, &second, &single}) {
            record->values.insert(kKey, kOld);
        }
        CBTestControl control(QString::fromLatin1(c.text));
        Screen::setStringValueFromControl(control, QList<CBObject*>{&first, &second}, kKey, c.allowBlank, c.allowZero);
        EXPECT_EQ(outcome(first), c.expected) << label.toStdString();
        EXPECT_EQ(outcome(second), c.expected) << label.toStdString();
        EXPECT_EQ(control.text, QString()) << label.toStdString();

        // The call before this one emptied the control, so the text has to be put back.
        control.text = QString::fromLatin1(c.text);
        Screen::setStringValueFromControl(control, &single, kKey, c.allowBlank, c.allowZero);
        EXPECT_EQ(outcome(single), c.expected) << label.toStdString();

        QString variable = QStringLiteral("old");
        control.text = QString::fromLatin1(c.text);
        Screen::setStringValueFromControl(control, variable, c.allowBlank, c.allowZero);
        // Translates the record outcomes for a variable: kKept means the starting "old" is still
        // there, and kNil, which a QString cannot hold, becomes empty text.
        const QVariant expected = c.expected == kKept ? kOld : c.expected == kNil ? QVariant(empty) : c.expected;
        EXPECT_EQ(QVariant(variable), expected) << label.toStdString();
    }
}

// Multiple edit: an empty control leaves every item, the clear mark clears (nil for a combo box,
// "" for a text field or view), numbers count 0 and below as empty for decimals only.
TEST(CBValueTransferTest, ClearableControlsInMultipleEdit)
{
    struct Case
    {
        const char* name;
        // Gives functions with different parameters one signature so that they can share the
        // table; the number functions get their value from the lambda and not from the control's
        // text.
        std::function<void(CBTestControl&, const QList<CBObject*>&)> transfer;
        QString text;
        bool clearMark;
        QVariant expected;
    };
    const auto combo = [](CBTestControl& c, const QList<CBObject*>& items) {
        Screen::setStringValueFromClearableComboBox(c, items, kKey);
    };
    const auto comboNoZero = [](CBTestControl& c, const QList<CBObject*>& items) {
        Screen::setStringValueFromClearableComboBox(c, items, kKey, false);
    };
    const auto field = [](CBTestControl& c, const QList<CBObject*>& items) {
        Screen::setStringValueFromClearableTextField(c, items, kKey);
    };
    const auto view = [](CBTestControl& c, const QList<CBObject*>& items) {
        Screen::setStringValueFromClearableTextView(c, items, kKey);
    };
    const auto decimal = [](double value) {
        // Captured by copy, because the returned lambda outlives the parameter.
        return [value](CBTestControl& c, const QList<CBObject*>& items) {
            Screen::setValueFromClearableTextValueField(c, value, items, kKey);
        };
    };
    const auto integer = [](int value) {
        return [value](CBTestControl& c, const QList<CBObject*>& items) {
            Screen::setValueFromClearableIntValueField(c, value, items, kKey);
        };
    };
    // The clear mark outranks a value: decimal(2.5) writes 2.5 without it and 0.0 with it.
    const Case cases[] = {
        {"combo empty", combo, "", false, kKept},
        {"combo cleared", combo, "", true, kNil},
        {"combo typed", combo, "Jazz", false, "Jazz"},
        {"combo 0 without zero", comboNoZero, "0", false, QStringLiteral("")},
        {"field empty", field, "  ", false, kKept},
        {"field cleared", field, "", true, QStringLiteral("")},
        {"field typed", field, "Blue", false, "Blue"},
        {"view cleared", view, "", true, QStringLiteral("")},
        {"view typed", view, "a\r\nb", false, "a\nb"},
        {"decimal 0", decimal(0), "", false, kKept},
        {"decimal negative", decimal(-1.5), "", false, kKept},
        {"decimal 2.5", decimal(2.5), "", false, 2.5},
        {"decimal cleared", decimal(2.5), "", true, 0.0},
        {"integer 0 is written", integer(0), "", false, 0},
        {"integer cleared", integer(7), "", true, 0},
    };
    for (const Case& c : cases) {
        CBTestRecord a, b;
        a.values.insert(kKey, kOld);
        b.values.insert(kKey, kOld);
        // The kind is ComboBox in every row, also for fields and views, so whether clearing gives
        // nil or "" depends on the function called and not on the control.
        CBTestControl control(c.text, CBEditControlKind::ComboBox, c.clearMark);
        c.transfer(control, {&a, &b});
        EXPECT_EQ(outcome(a), c.expected) << c.name;
        EXPECT_EQ(outcome(b), c.expected) << c.name;
    }
}

TEST(CBValueTransferTest, TextNormalisationKeepsTheFirstCharacter)
{
    EXPECT_EQ(Screen::getStringValue(QStringLiteral("\r\nx\r\ny\rz")), QStringLiteral("\r\nx\ny\nz"));
    EXPECT_EQ(Screen::getStringValue(QStringLiteral("\r")), QStringLiteral("\r"));
    CBTestControl control(QStringLiteral("x"));
    Screen::setStringValueForControl(QString(), control);
    // Asked separately because QString compares null and empty as equal, so the next check alone
    // would accept a null text.
    EXPECT_FALSE(control.text.isNull());
    EXPECT_EQ(control.text, QString());
}

// A pop-up shows the object's DisplayName, the default entry for no object, and nothing chosen
// for a name it does not offer (rather than keeping what the previous item showed).
TEST(CBValueTransferTest, PopUpShowsTheObjectsDisplayName)
{
    QComboBox popUp;
    popUp.addItems({QStringLiteral("None"), QStringLiteral("Vinyl"), QStringLiteral("CD")});
    CBTestRecord cd, cassette;
    cd.values.insert(QStringLiteral("DisplayName"), QStringLiteral("CD"));
    cassette.values.insert(QStringLiteral("DisplayName"), QStringLiteral("Cassette"));
    const struct
    {
        const CBObject* object;
        const char* defaultString;
        int expected;
    } cases[] = {{&cd, "None", 2}, {nullptr, "None", 0}, {&cassette, "None", -1}, {nullptr, "Vinyl", 1}, {nullptr, "", -1}};
    for (const auto& c : cases) {
        // Starts each row on Vinyl, since addItems on an empty box has already selected entry 0:
        // the rows expecting 0, 2 or -1 pass only if the call really changes the selection.
        popUp.setCurrentIndex(1);
        Screen::setContentValue(c.object, &popUp, QString::fromLatin1(c.defaultString));
        EXPECT_EQ(popUp.currentIndex(), c.expected) << c.defaultString << " " << (c.object ? "object" : "none");
    }
    Screen::setContentValue(&cd, nullptr, QStringLiteral("None")); // no pop-up: nothing to do
}
