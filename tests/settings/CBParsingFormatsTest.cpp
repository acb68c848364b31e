/*
 * Checks the list of filename-parsing formats at three levels: the static call that turns a format
 * into a readable description, the list's own calls, and the shown view with its buttons and
 * inline line editor. The fixture stores three known formats before it builds the list, so a test
 * starts from the same rows. The tests act by button, key or direct call, then compare the stored
 * array with what the table's model shows. After a key closes the editor they pump events before
 * they read the defaults.
 */
#include "CBPreferencesFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "settings/CBParsingFormatsList.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

namespace {

// The formats list on an open collection; the list starts with the three entries of
// startFormats().
class CBParsingFormatsTest : public CBPreferencesFixture
{
public:
    static QStringList startFormats()
    {
        return {QStringLiteral("%al/%ix - %t"), QStringLiteral("%ar - %t"), QStringLiteral("%ix. %t")};
    }

    // The list as the user defaults hold it.
    static QStringList storedFormats()
    {
        QStringList formats;
        for (const QVariant& value : defaults().arrayForKey(kPreferencesFormatsParsing))
            formats.append(value.toString());
        return formats;
    }

    // Writes straight to the user defaults and does not tell the list. A test that stores formats
    // after SetUp() calls reloadData() before it reads the rows.
    static void storeFormats(const QStringList& formats)
    {
        QVariantList values;
        for (const QString& format : formats)
            values.append(format);
        defaults().setObject(values, kPreferencesFormatsParsing);
    }

    void SetUp() override
    {
        CBPreferencesFixture::SetUp();
        // The formats must be stored before the list is built, because nothing in SetUp() reloads
        // it afterwards.
        storeFormats(startFormats());
        list = std::make_unique<CBParsingFormatsList>();
        // The unique_ptr takes ownership of the returned widget, so the fixture deletes it and not
        // the list.
        view.reset(list->filenameParsingView());
        view->show();
        // The inline editor is found by its visibility and gets key events, so the window has to
        // be on screen first. A fatal failure here skips the test body, while TearDown() still
        // runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void TearDown() override
    {
        // The view goes before the list it came from, and both go before the base fixture takes
        // its own state down.
        view.reset();
        list.reset();
        CBPreferencesFixture::TearDown();
    }

    QStringList shown() const
    {
        QStringList rows;
        QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, 0).data().toString());
        return rows;
    }

    // Finds the button by its object name. The assertion leaves only this helper when the button
    // is missing; the calling test goes on with the failure recorded.
    void click(const char* button) const
    {
        auto* pushButton = view->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(pushButton) << button;
        pushButton->click();
    }

    // The line editor the table has open, or null.
    QLineEdit* editor() const
    {
        // Qt hides a closed editor and deletes it later, so a finished one can still be among the
        // children. The visibility check skips it.
        for (QLineEdit* line : list->formatsTableView()->viewport()->findChildren<QLineEdit*>())
            if (line->isVisible())
                return line;
        return nullptr;
    }
    bool editing() const { return editor() != nullptr; }

    std::unique_ptr<CBParsingFormatsList> list;
    std::unique_ptr<QWidget> view;
};

struct DescriptionCase
{
    const char* format;
    const char* description;
};

} // namespace

// Known tokens become names and other characters are kept, until a "%" that starts no known token
// cuts the rest off. So "%t - %x" gives "Title - " with its last space, and "%x - %t" gives an
// empty text.
TEST(CBParsingFormatsDescription, NamesEachTokenAndStopsAtOneThatDoesNotExist)
{
    const DescriptionCase cases[] = {
        {"%al/%ix - %t", "Album/Track Index - Title"},
        {"(%ar) - %t", "(Track Artist) - Title"},
        {"%aa - %al - %ix - %t", "Album Artist - Album - Track Index - Title"},
        {"%t - %x", "Title - "},
        {"%x - %t", ""},
        // Letter case does not count.
        {"%IX", "Track Index"},
        {"%Al/%IX. %T", "Album/Track Index. Title"},
        {"%g/%y/%ig %t", "Genre/Year/[Ignore] Title"},
        {"", ""},
        {"no tokens at all", "no tokens at all"},
        // A lone "%" at the end starts no token.
        {"%t %", "Title "},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_EQ(CBParsingFormatsList::descriptionFromFormat(QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.description))
            << c.format;
}

TEST_F(CBParsingFormatsTest, TheTableShowsTheFullFormatBesideADescriptionThatEndsAtAnUnknownToken)
{
    storeFormats({QStringLiteral("%al/%ix - %t"), QStringLiteral("%t - %x - %al")});
    list->reloadData();
    EXPECT_EQ(list->numberOfRows(), 2);
    // The cut applies to the description alone: the format column keeps "%t - %x - %al" whole,
    // though "%al" after the unknown token is never described.
    EXPECT_EQ(list->objectValue(QStringLiteral("format"), 1).toString(), QStringLiteral("%t - %x - %al"));
    EXPECT_EQ(list->objectValue(QStringLiteral("description"), 1).toString(), QStringLiteral("Title - "));
    // An unknown column name, the row just past the end (2 of 2) and a negative row each give an
    // invalid QVariant.
    EXPECT_FALSE(list->objectValue(QStringLiteral("other"), 0).isValid());
    EXPECT_FALSE(list->objectValue(QStringLiteral("format"), 2).isValid());
    EXPECT_FALSE(list->objectValue(QStringLiteral("format"), -1).isValid());
    // The view's model shows the same, column by column.
    QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Album/Track Index - Title"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("%t - %x - %al"));
}

TEST_F(CBParsingFormatsTest, AnAddedEntryOpensForEditingAndIsStoredAsTyped)
{
    click("addFormatButton");
    // The click stores an empty string at once, before any typing. Three entries become four, and
    // the new one is selected at row 3.
    EXPECT_EQ(storedFormats(), startFormats() + QStringList{QString()});
    EXPECT_EQ(list->selectedRow(), 3);
    QLineEdit* line = editor();
    ASSERT_TRUE(line);
    QTest::keyClicks(line, QStringLiteral("%y - %t"));
    QTest::keyClick(line, Qt::Key_Return);
    // The outcome of the wait is not checked here; an edit that never ended would show in the
    // comparisons below.
    processEventsUntil([this] { return !editing(); });
    EXPECT_EQ(storedFormats(), startFormats() + QStringList{QStringLiteral("%y - %t")});
    EXPECT_EQ(shown(), storedFormats());
    EXPECT_EQ(list->model()->index(3, 1).data().toString(), QStringLiteral("Year - Title"));
}

TEST_F(CBParsingFormatsTest, AnEntryLeftOrMadeEmptyIsRemoved)
{
    // A new entry left empty with Return.
    click("addFormatButton");
    ASSERT_TRUE(editor());
    // Return commits an empty text. The removal is waited for, as it need not be finished when the
    // key call returns.
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([this] { return storedFormats() == startFormats(); }));

    // A new entry closed with Escape: no text comes back, the entry still goes.
    click("addFormatButton");
    ASSERT_TRUE(editor());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([this] { return storedFormats() == startFormats(); }));
    EXPECT_EQ(shown(), startFormats());

    // An existing entry emptied.
    list->controlTextDidEndEditing(1, QString());
    // Row 1 is gone, so the first and third formats remain. The extra parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(storedFormats(), (QStringList{startFormats()[0], startFormats()[2]}));
    EXPECT_EQ(shown(), storedFormats());
}

TEST_F(CBParsingFormatsTest, ADuplicateAndItsOriginalMoveApartAndBothStay)
{
    const QStringList start = startFormats();
    // Nothing selected: duplicate, remove and the moves do nothing.
    list->selectRow(-1);
    for (const char* button : {"duplicateFormatButton", "removeFormatButton", "moveUpButton", "moveDownButton"})
        click(button);
    EXPECT_EQ(storedFormats(), start);

    list->selectRow(0);
    click("duplicateFormatButton");
    // The editor opened on the copy with its text selected; closing it unchanged keeps it.
    QLineEdit* line = editor();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->selectedText(), start[0]);
    QTest::keyClick(line, Qt::Key_Return);
    processEventsUntil([this] { return !editing(); });
    // The copy is appended at the end and not beside its original, so the same text now stands at
    // rows 0 and 3.
    EXPECT_EQ(storedFormats(), (QStringList{start[0], start[1], start[2], start[0]}));

    // The copy moves up twice; the original stays first.
    list->selectRow(3);
    click("moveUpButton");
    EXPECT_EQ(list->selectedRow(), 2);
    click("moveUpButton");
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(storedFormats(), (QStringList{start[0], start[0], start[1], start[2]}));

    // The original moves down past the copy.
    list->selectRow(0);
    click("moveDownButton");
    EXPECT_EQ(list->selectedRow(), 1);
    // Swapping two equal texts leaves the stored list unchanged, so only the selected row, now 1,
    // shows that the move took place.
    EXPECT_EQ(storedFormats(), (QStringList{start[0], start[0], start[1], start[2]}));
    // The selection followed the entry to row 1, so this second click carries the same entry on to
    // row 2 without selecting again.
    click("moveDownButton");
    EXPECT_EQ(storedFormats(), (QStringList{start[0], start[1], start[0], start[2]}));

    // At the ends the moves do nothing.
    list->selectRow(0);
    click("moveUpButton");
    list->selectRow(3);
    click("moveDownButton");
    EXPECT_EQ(list->selectedRow(), 3);
    EXPECT_EQ(storedFormats(), (QStringList{start[0], start[1], start[0], start[2]}));

    // Remove takes the selected entry alone.
    list->selectRow(2);
    click("removeFormatButton");
    // Rows 0 and 2 hold equal text. Getting the start list back shows that removal goes by
    // position; removal by value would have taken the first entry too.
    EXPECT_EQ(storedFormats(), start);
    EXPECT_EQ(shown(), start);
}

TEST_F(CBParsingFormatsTest, WithNoCollectionOpenTheListIsEmptyAndNothingIsStored)
{
    for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
        open->close();
    ASSERT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), nullptr);
    EXPECT_EQ(list->getFormats(), QStringList());
    list->setFormats({QStringLiteral("%t")});
    list->reloadData();
    list->addFormat();
    // The defaults still hold the three formats from SetUp(), yet the list reports none. Reading
    // and writing both depend on an open collection, so neither setFormats() nor addFormat()
    // changes the stored value.
    EXPECT_EQ(storedFormats(), startFormats());
    EXPECT_EQ(list->numberOfRows(), 0);
}
