/*
 * Drives the edit controls with simulated keys and clicks and with hand-built focus and drag
 * events, then compares the resulting text, model data, popup state and delegate calls with
 * expected values. Most tests loop over a local table of cases and build new controls for each, so
 * no editing state carries over, and the case name is printed when an expectation fails. Two small
 * delegates and a bindable album record what the controls report or write. User defaults and the
 * notification center outlive a single test, so preferences are set before typing and the observer
 * is removed after use.
 */
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBFormatters.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBObject.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBLazyComboBox.h"
#include "shell/CBWidgetBinding.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QMimeData>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

// The edit controls: the capitalising title field, the cell that refuses emptiness, the
// formatters, the completing field editor, the table that moves on after Tab, the drop field and
// the combo boxes that open by themselves.

namespace {

// The model side of a binding: the title field reaches it by key, through the registration below,
// and not through its C++ methods.
class TitleTestAlbum : public CBObject
{
    CB_OBJECT(TitleTestAlbum)
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title)
    {
        m_title = title;
        ++writes;
    }
    // Counts setter calls, also those that leave the text unchanged.
    int writes = 0;

private:
    QString m_title;
};

} // namespace

CB_REGISTER_CLASS(TitleTestAlbum, CBObject)
{
    // Bindings name this key as a string, so it has to match the "Title" given to CBBinding; reads
    // go to title() and writes to setTitle().
    cls.addKey(QStringLiteral("Title"), &TitleTestAlbum::title, &TitleTestAlbum::setTitle);
}

// Types "the end" key by key and checks both the album and the field. Method 5 gives "The End" and
// method 1 "THE END"; with the preference off, or the method unset or 9, the text goes through as
// typed. Capitalising depends on the binding too: the unbound field keeps "the end" although
// method 5 is on.
TEST(CBEditControlsTest, TitleFieldWritesCapitalisedTextToItsBinding)
{
    struct Case
    {
        const char* name;
        bool bound;
        bool autoCapTyping;
        // A QVariant, so that a case can store an invalid value for "no method chosen", which an
        // int could not express.
        QVariant method;
        QString model;
        QString shown;
    };
    const QList<Case> cases = {
        {"every word", true, true, 5, "The End", "The End"},
        {"upper case", true, true, 1, "THE END", "THE END"},
        {"preference off: as typed", true, false, 1, "the end", "the end"},
        // No method chosen: the typed text, not "" over it.
        {"method unset", true, true, QVariant(), "the end", "the end"},
        {"method out of range", true, true, 9, "the end", "the end"},
        {"without a binding nothing is written", false, true, 5, "", "the end"},
    };
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        // The defaults object is shared by the cases, so both preferences are written each time;
        // otherwise a case would inherit the method of the one before.
        defaults.setObject(c.autoCapTyping, kPreferencesAutoCapTyping);
        defaults.setObject(c.method, kPreferencesCapitalizationMethod);
        TitleTestAlbum album;
        // Declared after the album and so destroyed before it: the binding is given the album's
        // address, which must stay valid as long as the field lives.
        CBTitleTextField field;
        if (c.bound)
            CBWidgetBinding::bindValue(&field, std::make_unique<CBBinding>(&album, QStringLiteral("Title")));
        QTest::keyClicks(&field, QStringLiteral("the end"));
        EXPECT_EQ(album.title(), c.model) << c.name;
        EXPECT_EQ(field.text(), c.shown) << c.name;
        // The empty title checked above would look the same after a write of "", so only the
        // counter proves that nothing was written.
        if (!c.bound)
            EXPECT_EQ(album.writes, 0) << c.name;
    }

    // The caret stays after the character typed in the middle, and editing ended keeps the text.
    defaults.setObject(1, kPreferencesCapitalizationMethod);
    defaults.setObject(true, kPreferencesAutoCapTyping);
    TitleTestAlbum album;
    CBTitleTextField field;
    CBWidgetBinding::bindValue(&field, std::make_unique<CBBinding>(&album, QStringLiteral("Title")));
    QTest::keyClicks(&field, QStringLiteral("ab"));
    // Puts the caret between A and B. Typing x must give "AXB" with the caret at 2; a plain
    // QLineEdit::setText of the capitalised text would leave it at the end, at 3.
    field.setCursorPosition(1);
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(album.title(), "AXB");
    EXPECT_EQ(field.cursorPosition(), 2);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(album.title(), "AXB");
    EXPECT_EQ(field.text(), "AXB");
}

// Only a text of length zero is replaced by "New Field"; a single space is stored as it is,
// without trimming.
TEST(CBEditControlsTest, NotEmptyCellEndsAsNewField)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    for (const Case& c : {Case{"", "New Field"}, Case{"Bass", "Bass"}, Case{" ", " "}}) {
        QStandardItemModel model(1, 1);
        // Starts from a third value, so that "New Field" in the model proves a write and not a
        // refusal that kept the old text.
        model.setData(model.index(0, 0), QStringLiteral("Old"));
        CBNotEmptyTextFieldCell cell;
        QLineEdit editor;
        editor.setText(QString::fromUtf8(c.typed));
        cell.setModelData(&editor, &model, model.index(0, 0));
        EXPECT_EQ(model.index(0, 0).data().toString(), QString::fromUtf8(c.stored)) << c.typed;
    }
}

TEST(CBEditControlsTest, FormattersAcceptWhatTheyShould)
{
    CBNoEmptyTextFormatter noEmpty;
    CBNumberFormatter number;
    CBNumberStringFormatter numberString;
    CBNumberNoSymbolsStringFormatter digits;
    struct Case
    {
        const CBFormatter* formatter;
        const char* name;
        QString typed;
        QValidator::State state;
    };
    // The number string takes a point but no comma, and digits only refuses the point as well. The
    // number formatter lets "7a" pass but refuses "ab" and the empty text.
    const QList<Case> cases = {
        {&numberString, "number string: 12.5", "12.5", QValidator::Acceptable},
        {&numberString, "number string: 12,5", "12,5", QValidator::Invalid},
        {&digits, "digits only: 12.5", "12.5", QValidator::Invalid},
        {&digits, "digits only: 125", "125", QValidator::Acceptable},
        {&number, "number: 7a", "7a", QValidator::Acceptable},
        {&number, "number: emptied", "", QValidator::Invalid},
        {&number, "number: letters only", "ab", QValidator::Invalid},
        {&noEmpty, "not empty: text", "Live", QValidator::Acceptable},
        // Typed through, but editing cannot end on it.
        {&noEmpty, "not empty: emptied", "", QValidator::Intermediate},
    };
    for (const Case& c : cases) {
        // validate() takes text and caret by reference and may change them, so it gets copies,
        // with the caret at the end as after typing.
        QString text = c.typed;
        int position = int(text.size());
        EXPECT_EQ(c.formatter->validate(text, position), c.state) << c.name;
    }

    QVariant value;
    QString error;
    // A null string counts as empty here: the conversion returns false and fills in the message.
    EXPECT_FALSE(noEmpty.getObjectValue(value, QString(), &error));
    EXPECT_EQ(error, "Title can't be empty.");
    // An invalid value is shown as "0", not as an empty field.
    EXPECT_EQ(numberString.stringForObjectValue(QVariant()), "0");
    EXPECT_EQ(digits.stringForObjectValue(QStringLiteral("42")), "42");
    // The value is handed back as text: "1.5.6" keeps both points, which no conversion to a number
    // could do.
    EXPECT_TRUE(numberString.getObjectValue(value, QStringLiteral("1.5.6")));
    EXPECT_EQ(value.toString(), "1.5.6");

    // A field given one refuses what it refuses.
    QLineEdit field;
    // Keys arrive one at a time: "1" is accepted, "1." is invalid so QLineEdit drops the point,
    // and the 2 then makes "12". The validator is not owned by the field and is declared before
    // it, so it outlives it.
    field.setValidator(&digits);
    QTest::keyClicks(&field, QStringLiteral("1.2"));
    EXPECT_EQ(field.text(), "12");
}

namespace {

// Edit types per column, and what the table asked.
class ColumnTypes : public CBEditableTableViewDelegate
{
public:
    explicit ColumnTypes(QStringList types) : m_types(std::move(types)) {}
    // The answer is written into the table's own metadata, not returned. A column beyond the list
    // gets an empty type, because QStringList::value falls back to an empty string.
    void updateMetadataFor(CBEditableTableView* table, int column, int) override
    {
        table->editedColumnMetadata().editType = m_types.value(column);
        asked << column;
    }
    // The cases expect one call for each column that is passed over without opening a text editor.
    void selectComboFieldForTable(CBEditableTableView*) override { ++combos; }

    QList<int> asked;
    int combos = 0;

private:
    QStringList m_types;
};

} // namespace

TEST(CBEditControlsTest, EditableTableMovesOnAfterTabOrReturnOnly)
{
    struct Case
    {
        const char* name;
        int column;
        std::function<void(QWidget*)> end;
        bool movesOn;
    };
    // Wraps a key press in a closure, so that endings by key and by lost focus fit the same
    // member.
    const auto key = [](Qt::Key k) { return [k](QWidget* editor) { QTest::keyClick(editor, k); }; };
    const QList<Case> cases = {
        {"Tab", 0, key(Qt::Key_Tab), true},
        {"Return", 1, key(Qt::Key_Return), true},
        {"Tab in the last column", 4, key(Qt::Key_Tab), false},
        {"a click elsewhere", 0, [](QWidget* editor) {
             // Sent straight to the editor, so the result does not depend on the window system
             // really moving the focus.
             QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
             QApplication::sendEvent(editor, &out);
         }, false},
    };
    for (const Case& c : cases) {
        QStandardItemModel model(2, 5);
        CBEditableTableView table;
        table.setModel(&model);
        table.show();
        const QModelIndex index = model.index(1, c.column);
        table.setCurrentIndex(index);
        table.edit(index);
        QWidget* editor = table.indexWidget(index);
        ASSERT_NE(editor, nullptr) << c.name;
        c.end(editor);
        // The item delegate ends a Return edit through a queued call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Column 4 is the last of five, so Tab there has nowhere to move on to, yet it still
        // counts as a key that resigned the focus.
        EXPECT_EQ(table.isMovingToNextColumn(), c.movesOn) << c.name;
        // One side is a std::string so that the contents are compared; two char pointers would
        // compare addresses.
        EXPECT_EQ(table.keyDownResignsFocus(), c.name != std::string("a click elsewhere")) << c.name;
    }
}

TEST(CBEditControlsTest, EditableTableSkipsButtonAndDateColumns)
{
    struct Case
    {
        const char* name;
        QStringList types;
        int edited; // -1: none
        QList<int> asked;
        int combos;
    };
    const QList<Case> cases = {
        {"next is text", {"t", "editableTextField", "editableTextField"}, 1, {1}, 0},
        {"button and date skipped", {"t", "editableButton", "editableDateField", "editableTextField"}, 3, {1, 2, 3}, 2},
        {"nothing further to type", {"t", "", "editableButton"}, -1, {1, 2}, 2},
    };
    for (const Case& c : cases) {
        QStandardItemModel model(2, int(c.types.size()));
        ColumnTypes types(c.types);
        CBEditableTableView table;
        table.setModel(&model);
        table.setEditDelegate(&types);
        table.show();
        // Column first, then row: the search starts at column 1 of row 1. In the second case it
        // asks about the button in 1 and the date in 2, passes both over and opens the text editor
        // in 3.
        table.selectNextColumn(0, 1);
        EXPECT_EQ(types.asked, c.asked) << c.name;
        EXPECT_EQ(types.combos, c.combos) << c.name;
        // An edited value of -1 equals no column, so in that case none of the cells may hold an
        // editor.
        for (int column = 1; column < c.types.size(); ++column)
            EXPECT_EQ(table.indexWidget(model.index(1, column)) != nullptr, column == c.edited) << c.name << column;
        if (c.edited >= 0)
            EXPECT_EQ(table.currentIndex(), model.index(1, c.edited)) << c.name;
    }
}

// "Joh" begins two of the names and opens the list. Once the text holds a space the list stays
// shut, although "John " still begins "John Smith"; without the filter it does not open either.
TEST(CBEditControlsTest, CompletionListReopensWhileTypingAName)
{
    QStringListModel names(QStringList{"John Smith", "Johnny Cash", "Joni Mitchell"});
    struct Case
    {
        const char* name;
        bool filter;
        QString before;
        QString key;
        bool opens;
    };
    const QList<Case> cases = {
        {"J", true, "", "J", true},
        {"Joh", true, "Jo", "h", true},
        {"John and a space", true, "John", " ", false},
        {"John S", true, "John ", "S", false},
        {"no filter", false, "Jo", "h", false},
    };
    for (const Case& c : cases) {
        CBAutocompleteTextField field(c.filter);
        // The field is the completer's parent and deletes it with itself, while the name list
        // lives on the stack and serves the next case too.
        auto* completer = new QCompleter(&names, &field);
        field.setCompletionList(completer);
        field.setText(c.before);
        // Hidden first, so that a visible popup afterwards can only come from the key.
        completer->popup()->hide();
        QTest::keyClicks(&field, c.key);
        EXPECT_EQ(completer->popup()->isVisible(), c.opens) << c.name;
    }
    // Delete and the arrows never open it.
    CBAutocompleteTextField field(true);
    auto* completer = new QCompleter(&names, &field);
    field.setCompletionList(completer);
    field.setText(QStringLiteral("Jon"));
    // The text goes from "Jon" to "Jo", the caret moves before the o, and Delete leaves "J". These
    // still begin names in the list, so a closed popup is due to the kind of key, not to a lack of
    // matches.
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Delete}) {
        QTest::keyClick(&field, key);
        EXPECT_FALSE(completer->popup()->isVisible()) << key;
    }
}

TEST(CBEditControlsTest, CompletionsGoInAsTheMovementAllows)
{
    using Movement = CBAutocompleteTextField::Movement;
    struct Case
    {
        const char* name;
        bool filter;
        Movement movement;
        // The range of the field's text that the completion replaces. With 0 and 2 "John" takes
        // the place of "Jo"; with 2 and 0 nothing is replaced and it is added at the end, giving
        // "JoJohn".
        qsizetype start, length;
        QString result;
    };
    // The field holds "Jo" and is offered "John".
    const QList<Case> cases = {
        {"Return", true, Movement::Return, 0, 2, "John"},
        {"Tab", true, Movement::Tab, 0, 2, "John"},
        {"browsing the list", true, Movement::Other, 0, 2, "Jo"},
        {"no movement over a begun word", true, Movement::None, 0, 2, "Jo"},
        {"no movement, a word not begun", true, Movement::None, 2, 0, "JoJohn"},
        {"no filter: always", false, Movement::Other, 0, 2, "John"},
    };
    for (const Case& c : cases) {
        CBAutocompleteTextField field(c.filter);
        field.setText(QStringLiteral("Jo"));
        field.insertCompletion(QStringLiteral("John"), c.start, c.length, c.movement);
        EXPECT_EQ(field.text(), c.result) << c.name;
    }
}

namespace {

class DropCatcher : public CBDragDropTextFieldDelegate
{
public:
    void performDragDropOperation(const QString& path, CBDragDropTextField*) override { paths << path; }
    QStringList paths;
};

} // namespace

// Of several files only the last path reaches the delegate, with the space in "c d.mp3" and the
// plus in "x+y.txt" intact. Dropped text without files is accepted but reaches neither the
// delegate nor the field.
TEST(CBEditControlsTest, DropFieldHandsOnTheLastFile)
{
    struct Case
    {
        const char* name;
        QList<QUrl> urls;
        QString text;
        QStringList handed;
    };
    const QList<Case> cases = {
        {"three files", {QUrl::fromLocalFile("/music/a.mp3"), QUrl::fromLocalFile("/music/b.mp3"),
                          QUrl::fromLocalFile("/music/c d.mp3")}, {}, {"/music/c d.mp3"}},
        {"one file", {QUrl::fromLocalFile("/lyrics/x+y.txt")}, {}, {"/lyrics/x+y.txt"}},
        {"no files, only text", {}, "words", {}},
    };
    for (const Case& c : cases) {
        DropCatcher catcher;
        CBDragDropTextField field;
        field.setDelegate(&catcher);
        // The events only point to this data, so it has to live until both have been delivered.
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        if (!c.text.isEmpty())
            data.setText(c.text);
        // Offers copy and link together, so that the copy action checked below is the field's own
        // choice.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << c.name;
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        EXPECT_TRUE(drop.isAccepted()) << c.name;
        EXPECT_EQ(catcher.paths, c.handed) << c.name;
        EXPECT_EQ(field.text(), QString()) << c.name;
    }
    CBDragDropTextField field;
    // Takes a number but reads back as a bool: 2 counts as true, 0 as false.
    field.setClearAll(2);
    EXPECT_TRUE(field.clearAll());
    field.setClearAll(0);
    EXPECT_FALSE(field.clearAll());
}

TEST(CBEditControlsTest, AutocompleteComboOpensOnTheFirstKeyOnly)
{
    CBAutocompleteComboBox box;
    box.addItems({QStringLiteral("Abba"), QStringLiteral("Air")});
    box.show();
    // Gaining focus arms the first-key state, so it is sent by hand before anything is typed.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&box, &in);
    ASSERT_TRUE(box.firstType());
    QTest::keyClicks(box.lineEdit(), QStringLiteral("a"));
    EXPECT_EQ(box.currentText(), "A");
    EXPECT_TRUE(box.view()->isVisible());
    // Closed by hand, so that the second key would have to reopen it. "Ab" still begins "Abba",
    // yet the list must stay shut. The first letter was typed as "a" and became "A".
    box.hidePopup();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("b"));
    EXPECT_EQ(box.currentText(), "Ab");
    EXPECT_FALSE(box.view()->isVisible());
}

TEST(CBEditControlsTest, LazyComboCellEditsOnTheFirstClick)
{
    QStandardItemModel model(2, 1);
    QTableView table;
    table.setModel(&model);
    CBLazyComboBoxCell cell;
    table.setItemDelegate(&cell);
    // With the view's own triggers off, the click can open an editor only through the cell's
    // handling of it.
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.show();
    const QRect rect = table.visualRect(model.index(1, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    auto* box = dynamic_cast<CBLazyComboBox*>(table.indexWidget(model.index(1, 0)));
    ASSERT_NE(box, nullptr);

    // Typing in the cell tells the edit screen which cell and which text.
    QVariantMap typed;
    int owner = 0;
    // The address of owner serves just as an identity for removing the observer later. The closure
    // overwrites typed on each notice, so after two keys it holds the latest text, "Jo".
    CBNotificationCenter::defaultCenter().addObserverFor(&owner, QStringLiteral("PersonComboBoxCellTyped"), nullptr,
                                                         [&](const CBNotification& notice) { typed = notice.userInfo; });
    QTest::keyClicks(box->lineEdit(), QStringLiteral("Jo"));
    // Removed before the test ends, because the closure refers to a local variable that the shared
    // center would otherwise outlive.
    CBNotificationCenter::defaultCenter().removeObserversFor(&owner);
    EXPECT_EQ(typed.value(QStringLiteral("comboBoxCell")).value<QObject*>(), &cell);
    EXPECT_EQ(typed.value(QStringLiteral("comboBox")).value<QObject*>(), box);
    EXPECT_EQ(typed.value(QStringLiteral("typedText")).toString(), "Jo");
}

// A line of 18 in a height of 30 leaves 12, half of which moves the top from 10 to 16. A spare
// height of 1 halves to 0, so the top stays put and only the height shrinks. Bounds lower than the
// line come back unchanged.
TEST(CBEditControlsTest, CenteredCellRect)
{
    struct Case
    {
        QRect bounds;
        int line;
        QRect centred;
    };
    for (const Case& c : {Case{{0, 10, 100, 30}, 18, {0, 16, 100, 18}}, Case{{0, 0, 50, 17}, 18, {0, 0, 50, 17}},
                          Case{{5, 0, 50, 19}, 18, {5, 0, 50, 18}}})
        EXPECT_EQ(CBVerticallyCenteredTextFieldCell::centeredRect(c.bounds, c.line), c.centred);
}
