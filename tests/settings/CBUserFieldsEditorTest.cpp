// The fields editor's list, its buttons, drags, warnings, cell editing and preview, on the saved
// collection of the fixture.

#include "CBUserFieldsFixture.h"
#include "mainwindow/CBClearableControls.h"
#include "mainwindow/CBPopupMessages.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

namespace {

using Editor = CBUserDefinedFieldsWindowController;
using Definition = CBUserDefinedFieldDefinition;

// The expected list at opening, top to bottom, with group rows and field rows mixed. "Album +
// Track" heads Note, Shelf, Mood and Bought, "Album" heads Edition, and "Track" heads Take. Cases
// that must change nothing compare against this same list.
const QStringList kStartRows{"Album + Track", "Note", "Shelf", "Mood", "Bought", "Album", "Edition", "Track", "Take"};

class CBUserFieldsEditorTest : public CBUserFieldsFixture
{
protected:
    // Answers the next check-box message: ticks the box or not, then OK or Cancel.
    void answerCheckbox(bool tick, bool ok)
    {
        // The lambda runs later, when the message opens, so it captures both flags by value. The
        // window must contain a check box, because the result of findChild is used without a null
        // test.
        runner().answerWindow([tick, ok](QWidget* window) {
            window->findChild<QCheckBox*>()->setChecked(tick);
            // Buttons are found by their visible caption, so changing the wording of OK or Cancel
            // leaves the message without a click.
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->text() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                    button->click();
            return CBModalResponseClosed;
        });
    }
    // Reads the stored default itself, so a test sees what the check box really saved and not a
    // copy held by the editor.
    bool switchOn(const QString& key) const { return CBUserDefaults::standardUserDefaults().boolForKey(key); }
};

TEST_F(CBUserFieldsEditorTest, OpensWithCopiesGroupedByLevel)
{
    openEditor();
    EXPECT_EQ(rowNames(), kStartRows);
    QStringList groups;
    // Each group is flattened to name, levels and index. Level 1 is the album and 8 the track, and
    // "1;8" stands for both. Group indexes count from 1, while field indexes count from 0.
    for (const Definition* group : editor->labelDefinitions())
        groups.append(QStringLiteral("%1 %2 %3").arg(group->fieldName, group->tableViewTypes).arg(group->fieldIndex));
    EXPECT_EQ(groups, (QStringList{"Album + Track 1;8 1", "Album 1 2", "Track 8 3"}));
    // A definition is the editor's working copy. It points back to the stored field and takes over
    // its key and type, and all three change flags start false.
    const Definition* shelf = named(QStringLiteral("Shelf"));
    EXPECT_EQ(shelf->field, fields.shelf);
    EXPECT_EQ(shelf->metaKey, fields.shelf->MetaKey());
    EXPECT_EQ(shelf->fieldType, int(CBUserDefinedField::TypePickList));
    EXPECT_FALSE(shelf->added || shelf->modified || shelf->deleted);
    QList<int> indexes;
    for (const Definition* definition : editor->userDefinedFields())
        indexes.append(definition->fieldIndex);
    // Field indexes run on across the groups without counting the group rows: nine rows, but six
    // fields numbered 0 to 5.
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3, 4, 5}));
    // The list shows the same rows, every group open.
    EXPECT_EQ(editor->fieldDefinitions()->model()->rowCount(), 3);
    EXPECT_TRUE(editor->fieldDefinitions()->isExpanded(editor->model()->indexOf(named(QStringLiteral("Track")))));
    // Row 1 under the first group is Shelf, the second field after Note, and column 1 holds the
    // type.
    EXPECT_EQ(editor->model()->index(1, 1, editor->model()->index(0, 0)).data().toString(), QStringLiteral("Pick List"));
    // The titles.
    EXPECT_EQ(editor->tabView()->tabText(0), QStringLiteral("Album"));
    EXPECT_EQ(editor->tabView()->tabText(1), QStringLiteral("Track"));
    EXPECT_EQ(editor->previewTitle(), QStringLiteral("Preview of \"User Defined\" tab"));
    auto* header = editor->window()->findChild<QLineEdit*>(QStringLiteral("headerTitleField"));
    // The field is emptied first so that the typed text is the whole title. Typing goes through
    // key events, which emit textEdited as a user's input does; setText alone emits only
    // textChanged.
    header->setText(QString());
    QTest::keyClicks(header, QStringLiteral("Extras"));
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("previewTitle"))->text(),
              QStringLiteral("Preview of \"Extras\" tab"));
}

TEST_F(CBUserFieldsEditorTest, DefinitionsShowTheirTypeAndDefaultAndCompareByLevels)
{
    struct Shown
    {
        int type;
        const char* stored;
        QString shown;
    };
    // Stored dates are day-month-year, so "05-03-2011" is 5 March 2011. A check box with an empty
    // default reads "no", the same as a stored "0", and a decimal keeps its trailing zero.
    const Shown shownCases[] = {
        {CBUserDefinedField::TypeDate, "05-03-2011", QLocale().toString(QDate(2011, 3, 5), QLocale::LongFormat)},
        {CBUserDefinedField::TypeDate, "", QString()},
        {CBUserDefinedField::TypeCheckbox, "1", QStringLiteral("yes")},
        {CBUserDefinedField::TypeCheckbox, "0", QStringLiteral("no")},
        {CBUserDefinedField::TypeCheckbox, "", QStringLiteral("no")},
        {CBUserDefinedField::TypeDecimal, "2.50", QStringLiteral("2.50")},
    };
    for (const Shown& row : shownCases) {
        Definition definition(row.type);
        definition.defaultValue = QLatin1String(row.stored);
        QString expected = row.shown;
        // The long date format depends on the locale of the machine, so a date that is not empty
        // is checked only for its year. The empty date falls through to the exact comparison.
        if (row.type == CBUserDefinedField::TypeDate && !expected.isEmpty())
            EXPECT_TRUE(definition.defaultStringValue().contains(QStringLiteral("2011"))) << definition.defaultStringValue().toStdString();
        else
            EXPECT_EQ(definition.defaultStringValue(), expected) << row.stored;
    }
    // The arguments are day, month, year, and single digits are padded with a zero.
    EXPECT_EQ(Definition::dateDefaultString(5, 3, 2011), QStringLiteral("05-03-2011"));
    EXPECT_EQ(Definition(CBUserDefinedField::TypeCheckList).fieldTypeString(), QStringLiteral("Checkbox List"));
    EXPECT_EQ(Definition(Definition::kLabelType).fieldTypeString(), QString());
    Definition renamed(CBUserDefinedField::TypeText);
    renamed.changeFieldTypeFromString(QStringLiteral("Number (decimals)"));
    EXPECT_EQ(renamed.fieldType, int(CBUserDefinedField::TypeDecimal));
    // A name that matches no type does not leave the previous type in place: the definition goes
    // from decimal to TypeNotFound.
    renamed.changeFieldTypeFromString(QStringLiteral("Colour"));
    EXPECT_EQ(renamed.fieldType, int(CBUserDefinedField::TypeNotFound));

    // Ordering: levels (more first, then the lower single level), then index.
    struct Order
    {
        const char* leftLevels;
        int leftIndex;
        const char* rightLevels;
        int rightIndex;
        int expected;
    };
    // The first row shows that levels outrank the index: "1;8" with index 9 still sorts before "1"
    // with index 0. Only equal levels fall back to the index, as in the last row, where 7 against
    // 2 gives 1.
    const Order orders[] = {
        {"1;8", 9, "1", 0, -1}, {"8", 0, "1", 5, 1}, {"1", 2, "1", 3, -1}, {"1;8", 4, "1;8", 4, 0}, {"8", 7, "8", 2, 1},
    };
    for (const Order& row : orders) {
        Definition left(0), right(0);
        left.tableViewTypes = QLatin1String(row.leftLevels);
        left.fieldIndex = row.leftIndex;
        right.tableViewTypes = QLatin1String(row.rightLevels);
        right.fieldIndex = row.rightIndex;
        EXPECT_EQ(Definition::definitionCompare(&left, &right), row.expected) << row.leftLevels << " " << row.rightLevels;
    }

    // Level changes against the stored field.
    struct LevelChange
    {
        const char* levels;
        bool changed;
    };
    // Levels are compared as a set. The stored Note is on 1 and 8, so "8;1" is no change, while
    // losing one, swapping one or gaining a third counts as a change.
    for (const LevelChange& row : {LevelChange{"1;8", false}, LevelChange{"8;1", false}, LevelChange{"1", true},
                                   LevelChange{"1;4", true}, LevelChange{"1;8;9", true}}) {
        Definition copy(0);
        // The comparison needs a stored field to measure against, so the copy is tied to Note by
        // hand here.
        copy.field = fields.note;
        copy.tableViewTypes = QLatin1String(row.levels);
        EXPECT_EQ(copy.hasTableViewTypeChanges(), row.changed) << row.levels;
    }
}

TEST_F(CBUserFieldsEditorTest, AddedFieldsTakeTheSelectedLevelAndAMetaKeyOnlyOnOK)
{
    openEditor();
    struct Case
    {
        QString selected; // empty: nothing
        QString levels;
    };
    // With nothing selected a new field goes to level 1. A selected group row gives its own
    // levels, and a selected field gives the levels of the group it stands in.
    const Case cases[] = {{QString(), QStringLiteral("1")},
                          {QStringLiteral("Track"), QStringLiteral("8")},
                          {QStringLiteral("Take"), QStringLiteral("8")},
                          {QStringLiteral("Shelf"), QStringLiteral("1;8")}};
    // These pointers are read again after OK, so the editor has to keep its definitions alive once
    // its window has closed.
    QList<Definition*> added;
    for (const Case& row : cases) {
        if (row.selected.isEmpty())
            editor->fieldDefinitions()->selectionModel()->clearSelection();
        else
            select(row.selected);
        editor->addField(CBUserDefinedField::TypeText);
        // Adding a field also selects it. Each pass therefore sets or clears the selection again
        // before it adds, or the previous new field would decide the levels.
        Definition* made = editor->selectedDefinition();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->fieldName, QStringLiteral("New Field"));
        EXPECT_EQ(made->tableViewTypes, row.levels) << row.selected.toStdString();
        EXPECT_TRUE(made->added);
        EXPECT_TRUE(made->metaKey.isEmpty());
        // Last of its group.
        const QList<Definition*> group = editor->definitionsForTableViewTypes(row.levels);
        EXPECT_EQ(group.last(), made);
        added.append(made);
    }
    // The edits touch only the working copy. The checks after OK show that name and default reach
    // the stored field.
    editor->setObjectValue(QStringLiteral("Catalogue"), Editor::kNameColumn, added.first());
    editor->setObjectValue(QStringLiteral("none yet"), Editor::kDefaultColumn, added.first());
    EXPECT_EQ(runEditor([](Editor* shown) { shown->OKClicked(); }), CBModalResponseCommitted);
    // A new key must be the fixed prefix followed by exactly ten lower-case letters from a to y.
    // Before OK the key was still empty.
    const QRegularExpression metaKey(QStringLiteral("^UDFxUDFx[a-y]{10}$"));
    QSet<QString> keys;
    for (const Definition* made : added) {
        ASSERT_TRUE(made->field);
        EXPECT_TRUE(metaKey.match(made->metaKey).hasMatch()) << made->metaKey.toStdString();
        EXPECT_EQ(made->field->MetaKey(), made->metaKey);
        keys.insert(made->metaKey);
    }
    // A set drops duplicates, so a size of 4 proves that the four fields, three of them still with
    // the same name, received different keys.
    EXPECT_EQ(keys.size(), 4);
    EXPECT_EQ(added.first()->field->FieldName(), QStringLiteral("Catalogue"));
    EXPECT_EQ(added.first()->field->DefaultValue(), QStringLiteral("none yet"));
    // The six fields of the fixture plus the four added ones.
    EXPECT_EQ(storedFields().size(), 10);
}

// A move swaps a field with its nearest visible neighbour in the same group. At either end of the
// group, and on a group row, it does nothing, and the selection stays on the same row in every
// case.
TEST_F(CBUserFieldsEditorTest, MoveButtonsStayInTheirGroup)
{
    struct Case
    {
        const char* name;
        QString removeFirst;
        QString selected;
        int direction;
        QStringList rows;
        QString selectedAfter;
    };
    // In the plain cases Shelf trades places with Note or with Mood. The last two cases expect
    // eight rows, because the removed Shelf no longer shows although its definition is still held;
    // the move must step over it and not appear to do nothing.
    const Case cases[] = {
        {"up", {}, "Shelf", -1, {"Album + Track", "Shelf", "Note", "Mood", "Bought", "Album", "Edition", "Track", "Take"}, "Shelf"},
        {"down", {}, "Shelf", 1, {"Album + Track", "Note", "Mood", "Shelf", "Bought", "Album", "Edition", "Track", "Take"}, "Shelf"},
        {"first of its group up", {}, "Note", -1, kStartRows, "Note"},
        {"first below a group row up", {}, "Edition", -1, kStartRows, "Edition"},
        {"last of its group down", {}, "Bought", 1, kStartRows, "Bought"},
        {"last row down", {}, "Take", 1, kStartRows, "Take"},
        {"a group row", {}, "Album", -1, kStartRows, "Album"},
        // A removed field stays in the list (at the start of its group) and is passed over.
        {"up beside a removed field", "Shelf", "Mood", -1,
         {"Album + Track", "Mood", "Note", "Bought", "Album", "Edition", "Track", "Take"}, "Mood"},
        {"down beside a removed field", "Shelf", "Note", 1,
         {"Album + Track", "Mood", "Note", "Bought", "Album", "Edition", "Track", "Take"}, "Note"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new editor for each case restores the starting order. Otherwise one case's move would
        // shift the rows the next one expects.
        editor.reset();
        openEditor();
        if (!row.removeFirst.isEmpty()) {
            select(row.removeFirst);
            editor->removeField();
        }
        // The buttons act on the selected definition, so the selection is made after the removal,
        // which needed a selection of its own.
        select(row.selected);
        if (row.direction < 0)
            editor->moveFieldUp();
        else
            editor->moveFieldDown();
        EXPECT_EQ(rowNames(), row.rows);
        ASSERT_TRUE(editor->selectedDefinition());
        EXPECT_EQ(editor->selectedDefinition()->fieldName, row.selectedAfter);
        // Buttons move; they do not mark.
        for (const Definition* definition : editor->userDefinedFields())
            EXPECT_FALSE(definition->modified) << definition->fieldName.toStdString();
    }
}

// A drop gives the field the levels of the group it lands in, marks it as modified and renumbers
// the fields. A refused drop leaves the levels, the order and the mark as they were.
TEST_F(CBUserFieldsEditorTest, DragsMoveThroughTheModel)
{
    struct Case
    {
        const char* name;
        QString dragged, parent;
        int row;
        bool moved;
        QStringList rows;
        QString levels;
    };
    // Row -1 means a drop onto the parent row itself; on a group this makes the field the first of
    // that group. Other rows are positions between children, counted before the dragged field is
    // taken out: Note dropped at 3 in Note, Shelf, Mood, Bought lands just before Bought, giving
    // Shelf, Mood, Note, Bought.
    const Case cases[] = {
        {"onto the Album group row", "Bought", "Album", -1, true,
         {"Album + Track", "Note", "Shelf", "Mood", "Album", "Bought", "Edition", "Track", "Take"}, "1"},
        {"between fields of its own group", "Note", "Album + Track", 3, true,
         {"Album + Track", "Shelf", "Mood", "Note", "Bought", "Album", "Edition", "Track", "Take"}, "1;8"},
        {"below the last field of a group", "Take", "Album", 1, true,
         {"Album + Track", "Note", "Shelf", "Mood", "Bought", "Album", "Edition", "Take", "Track"}, "1"},
        {"into the both-levels group", "Take", "Album + Track", 0, true,
         {"Album + Track", "Take", "Note", "Shelf", "Mood", "Bought", "Album", "Edition", "Track"}, "1;8"},
        {"onto a field", "Take", "Shelf", -1, false, kStartRows, "8"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        editor.reset();
        openEditor();
        EXPECT_EQ(drag(row.dragged, row.parent, row.row), row.moved);
        EXPECT_EQ(rowNames(), row.rows);
        EXPECT_EQ(named(row.dragged)->tableViewTypes, row.levels);
        // A drag marks the field even when it stays in its own group, as Note does in the second
        // case. This differs from the move buttons, which mark nothing.
        EXPECT_EQ(named(row.dragged)->modified, row.moved);
        if (row.moved)
            EXPECT_EQ(editor->selectedDefinition(), named(row.dragged));
        // The dragged item must be forgotten after a refused drop too, not just after a successful
        // one.
        EXPECT_EQ(editor->draggingItem(), nullptr);
        QList<int> indexes;
        for (const Definition* definition : editor->userDefinedFields())
            indexes.append(definition->fieldIndex);
        // The indexes are without gaps or duplicates after each drop, so list order and index
        // agree again.
        EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3, 4, 5}));
    }
    // Group rows do not drag.
    CBUserDefinedFieldsModel* model = editor->model();
    // Without mime data a Qt view does not start a drag, which keeps the group rows in place.
    EXPECT_EQ(model->mimeData({model->indexOf(named(QStringLiteral("Album")))}), nullptr);
}

// The three warnings: asked only while their switch is on and only for what can lose data; the
// check box turns the switch off whatever the answer.
TEST_F(CBUserFieldsEditorTest, WarningsFollowTheirSwitches)
{
    struct Case
    {
        const char* name;
        QString key;
        std::function<void(CBUserFieldsFixture&, Editor*)> act;
        std::function<bool(CBUserFieldsFixture&)> happened;
        bool switchOn;
        bool asks;
        QString title;
        bool tick, ok;
    };
    // Removal works on the selection, so the field is selected first. The retype actions further
    // down name their field directly and need no selection.
    auto removeNote = [](CBUserFieldsFixture& f, Editor* e) {
        f.select(QStringLiteral("Note"));
        e->removeField();
    };
    auto noteRemoved = [](CBUserFieldsFixture& f) { return f.named(QStringLiteral("Note")) == nullptr; };
    auto noteToNumber = [](CBUserFieldsFixture& f, Editor* e) {
        e->setObjectValue(QStringLiteral("Number (whole)"), Editor::kTypeColumn, f.named(QStringLiteral("Note")));
    };
    auto noteIsNumber = [](CBUserFieldsFixture& f) {
        return f.named(QStringLiteral("Note"))->fieldType == CBUserDefinedField::TypeInteger;
    };
    // Note holds text, and turning text into a pick list counts as keeping its data, unlike
    // turning it into a number.
    auto noteToPickList = [](CBUserFieldsFixture& f, Editor* e) {
        e->setObjectValue(QStringLiteral("Pick List"), Editor::kTypeColumn, f.named(QStringLiteral("Note")));
    };
    auto noteIsPickList = [](CBUserFieldsFixture& f) {
        return f.named(QStringLiteral("Note"))->fieldType == CBUserDefinedField::TypePickList;
    };
    // Edition starts on level 1 alone. Moving it to 8 gives up the album level and has to ask.
    auto editionToTrack = [](CBUserFieldsFixture& f, Editor*) { f.drag(QStringLiteral("Edition"), QStringLiteral("Track"), 0); };
    auto editionOnTrack = [](CBUserFieldsFixture& f) { return f.named(QStringLiteral("Edition"))->tableViewTypes == QStringLiteral("8"); };
    // Going from "1" to "1;8" only adds a level, so nothing can be lost and the editor moves the
    // field without a question.
    auto editionToBoth = [](CBUserFieldsFixture& f, Editor*) { f.drag(QStringLiteral("Edition"), QStringLiteral("Album + Track"), 0); };
    auto editionOnBoth = [](CBUserFieldsFixture& f) { return f.named(QStringLiteral("Edition"))->tableViewTypes == QStringLiteral("1;8"); };
    const QString remove = kPreferencesShowUDFDeleteWarning;
    const QString retype = kPreferencesShowUDFChangeFieldTypeWarning;
    const QString level = kPreferencesShowUDFChangeTableViewTypeWarning;
    const Case cases[] = {
        {"remove: OK", remove, removeNote, noteRemoved, true, true, "Delete Field", false, true},
        {"remove: Cancel, ticked", remove, removeNote, noteRemoved, true, true, "Delete Field", true, false},
        {"remove: switch off", remove, removeNote, noteRemoved, false, false, {}, false, false},
        {"retype: OK, ticked", retype, noteToNumber, noteIsNumber, true, true, "Change Field Type", true, true},
        {"retype: Cancel", retype, noteToNumber, noteIsNumber, true, true, "Change Field Type", false, false},
        {"retype without loss", retype, noteToPickList, noteIsPickList, true, false, {}, false, false},
        {"to one level: OK", level, editionToTrack, editionOnTrack, true, true, "Change Type", false, true},
        {"to one level: Cancel, ticked", level, editionToTrack, editionOnTrack, true, true, "Change Type", true, false},
        {"to both levels", level, editionToBoth, editionOnBoth, true, false, {}, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Switching the script off and on again gives each case an empty record of waits. The
        // titles below are compared with those of a single case, so leftovers from earlier cases
        // would make it fail.
        runner().setScripted(false);
        runner().setScripted(true);
        CBUserDefaults::standardUserDefaults().setObject(row.switchOn, row.key);
        editor.reset();
        openEditor();
        // The answer is queued before the action, because the message opens and waits inside it.
        // Nothing is queued for a case that must not ask.
        if (row.asks)
            answerCheckbox(row.tick, row.ok);
        row.act(*this, editor.get());
        QStringList titles;
        for (const CBModalWait& wait : runner().waits())
            titles.append(wait.title);
        EXPECT_EQ(titles, row.asks ? QStringList{row.title} : QStringList());
        // The change happens when no question was due or when it was answered with OK. For
        // "retype: Cancel" this is false or false, so Note must still be text.
        EXPECT_EQ(row.happened(*this), !row.asks || row.ok);
        // The answer plays no part in this condition. "remove: Cancel, ticked" keeps the field and
        // still turns the switch off, while an unticked box leaves it on.
        EXPECT_EQ(switchOn(row.key), row.switchOn && !row.tick);
    }
}

TEST_F(CBUserFieldsEditorTest, ATypeChangeNamesBothTypesAndAFieldAddedNeverAsks)
{
    CBUserDefaults::standardUserDefaults().setObject(true, kPreferencesShowUDFChangeFieldTypeWarning);
    CBUserDefaults::standardUserDefaults().setObject(true, kPreferencesShowUDFDeleteWarning);
    openEditor();
    QString message;
    // The lambda writes into the local message. That works because it runs within the
    // setObjectValue call below, while the variable still exists.
    runner().answerWindow([&message](QWidget* window) {
        message = window->findChild<QLabel*>(QStringLiteral("messageTextField"))->text();
        // The box is left unticked so that the warning stays switched on. Otherwise the silence
        // for the added field further down would prove nothing.
        window->findChild<QCheckBox*>()->setChecked(false);
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        return CBModalResponseClosed;
    });
    editor->setObjectValue(QStringLiteral("Date"), Editor::kTypeColumn, named(QStringLiteral("Shelf")));
    EXPECT_EQ(message, QStringLiteral("Changing the Field Type from Pick List to Date could cause data loss. Continue?"));
    // Declined: the type stays, the field stays marked.
    EXPECT_EQ(named(QStringLiteral("Shelf"))->fieldType, int(CBUserDefinedField::TypePickList));
    // The mark is set even though the user declined, so it means that an edit was attempted, not
    // that the type differs.
    EXPECT_TRUE(named(QStringLiteral("Shelf"))->modified);

    // A field added in this session has no stored values to lose, so both the type change and the
    // removal go through without a message, although both switches are on.
    editor->addField(CBUserDefinedField::TypeText);
    Definition* added = editor->selectedDefinition();
    editor->setObjectValue(QStringLiteral("Date"), Editor::kTypeColumn, added);
    EXPECT_EQ(added->fieldType, int(CBUserDefinedField::TypeDate));
    editor->removeField();
    // Removal only flags the definition; the object stays alive, which is why the pointer can
    // still be read here.
    EXPECT_TRUE(added->deleted);
    // The single wait is the question about Shelf. Nothing done to the added field has increased
    // the count.
    EXPECT_EQ(runner().waits().size(), 1);
}

TEST_F(CBUserFieldsEditorTest, DefaultsAreEditedInTheirStoredForm)
{
    openEditor();
    select(QStringLiteral("Album"));
    editor->addField(CBUserDefinedField::TypeCheckbox);
    Definition* box = editor->selectedDefinition();
    CBUserDefinedFieldsModel* model = editor->model();
    // Column 2 is the default column. The index can be reused for every case because editing a
    // default neither adds nor moves rows.
    const QModelIndex cell = model->indexOf(box, 2);
    struct Case
    {
        QVariant edited;
        QString stored, shown;
    };
    // The cell takes a number and stores it as text. An invalid value counts as 0, and a number
    // other than 0 or 1 leaves an empty default, which still displays as "no". The edit is
    // reported as accepted in all four cases.
    for (const Case& row : {Case{1, "1", "yes"}, Case{0, "0", "no"}, Case{QVariant(), "0", "no"}, Case{2, "", "no"}}) {
        ASSERT_TRUE(model->setData(cell, row.edited));
        EXPECT_EQ(box->defaultValue, row.stored) << row.edited.toString().toStdString();
        EXPECT_EQ(cell.data().toString(), row.shown);
    }
    EXPECT_TRUE(box->modified);
    // The check box editor, and the text of a text default as stored while it is edited.
    EXPECT_TRUE(editor->shouldEditColumn(Editor::kDefaultColumn, box));
    // The delegate is called directly, so no view manages the widget's lifetime, and the test
    // deletes it once its kind has been checked.
    QWidget* checkEditor = editor->fieldDefinitions()->itemDelegate()->createEditor(editor->fieldDefinitions()->viewport(),
                                                                                  QStyleOptionViewItem(), cell);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(checkEditor));
    delete checkEditor;
    // Group rows are never edited.
    EXPECT_FALSE(editor->shouldEditColumn(Editor::kNameColumn, named(QStringLiteral("Track"))));
    // Group rows are refused twice: by the editor's own check and by the model flags that the view
    // asks for.
    EXPECT_FALSE(model->flags(model->indexOf(named(QStringLiteral("Track")))).testFlag(Qt::ItemIsEditable));
}

TEST_F(CBUserFieldsEditorTest, TheCalendarSetsClearsOrKeepsADateDefault)
{
    openEditor();
    Definition* bought = named(QStringLiteral("Bought"));
    struct Case
    {
        const char* name;
        std::function<void(QWidget*)> answer;
        QString stored;
    };
    // The cases build on each other and must run in this order. The first stores the date, the
    // cancelled one has to leave that date alone, and the last one empties it.
    const Case cases[] = {
        {"picked",
         [](QWidget* window) {
             auto* calendar = window->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
             // Setting the date in code only selects it. The activated signal, which Qt sends when
             // a user confirms a day, has to be emitted by hand to finish the choice.
             calendar->setSelectedDate(QDate(2011, 3, 5));
             Q_EMIT calendar->activated(QDate(2011, 3, 5));
         },
         "05-03-2011"},
        {"cancelled", [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }, "05-03-2011"},
        {"cleared", [](QWidget* window) { window->findChild<QPushButton*>(QStringLiteral("clearButton"))->click(); }, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Capturing the row by reference is fine here, since runDatePanel does not return until
        // the panel has been answered, within the same pass of the loop.
        runner().answerWindow([&row](QWidget* window) {
            row.answer(window);
            return CBModalResponseClosed;
        });
        editor->runDatePanel(bought);
        EXPECT_EQ(bought->defaultValue, row.stored);
    }
    // In the list the date cell opens the calendar instead of an editor.
    EXPECT_FALSE(editor->shouldEditColumn(Editor::kDefaultColumn, bought));
    // The answer can be queued after the refused edit because the calendar opens later, from the
    // event loop. Escape then closes it without touching the default.
    runner().answerWindow([](QWidget* window) {
        QTest::keyClick(window, Qt::Key_Escape);
        return CBModalResponseClosed;
    });
    // Waits until the queued answer has been used, which shows that the calendar really opened.
    processEventsUntil([] { return runner().pendingAnswerCount() == 0; });
}

// The preview: two columns at 10 and 200, rows 10 apart below the lowest field, each type's
// controls at their places.
TEST_F(CBUserFieldsEditorTest, ThePreviewPlacesEachTypesControls)
{
    openEditor();
    // Album + Track: Note (text), Shelf (pick list), Mood (check list), Bought (date); then the
    // number, decimal and check-box fields added here; Album: Edition.
    select(QStringLiteral("Bought"));
    // Bought is selected, so the first new field joins the group on both levels. Each new field is
    // then selected itself, so the next one follows it into the same group.
    for (int type : {CBUserDefinedField::TypeInteger, CBUserDefinedField::TypeDecimal, CBUserDefinedField::TypeCheckbox})
        editor->addField(type);
    QStringList shown;
    QList<Definition*> inPreview;
    // Only fields on the level of the open tab have preview controls. Take, on level 8 alone, is
    // therefore absent from the expected names.
    for (Definition* definition : editor->userDefinedFields())
        if (definition->control) {
            shown.append(definition->fieldName);
            inPreview.append(definition);
        }
    EXPECT_EQ(shown, (QStringList{"Note", "Shelf", "Mood", "Bought", "New Field", "New Field", "New Field", "Edition"}));
    struct Place
    {
        QSize control;
        QList<QSize> others;
    };
    // The entries follow the order of the names above, each with the main control first and then
    // the extra ones from left to right.
    const QList<Place> places{
        {{180, 22}, {}},                                  // text
        {{155, 22}, {{23, 21}}},                          // pick list
        {{180, 130}, {{130, 22}, {23, 21}, {23, 21}}},    // check list (its frame)
        {{72, 25}, {{45, 25}, {45, 25}}},                 // date
        {{155, 22}, {{19, 22}}},                          // whole number
        {{180, 22}, {}},                                  // decimals
        {{180, 22}, {}},                                  // check box
        {{180, 22}, {}},                                  // text
    };
    int top = 20;
    int lowest = 0;
    for (int i = 0; i < inPreview.size(); ++i) {
        const Definition* definition = inPreview.at(i);
        SCOPED_TRACE(definition->fieldName.toStdString() + " " + std::to_string(i));
        // Even positions go to the left column at 10, odd ones to the right column at 200.
        const int left = (i % 2) * 190 + 10;
        // A check list sits inside a scroll frame, and the frame is what gets placed and sized, so
        // it is measured in place of the control.
        QWidget* main = definition->scrollView ? definition->scrollView.data() : definition->control.data();
        EXPECT_EQ(main->size(), places.at(i).control);
        EXPECT_EQ(main->x(), left);
        // A check box carries the field name as its own caption, so a separate label would show
        // the name twice.
        if (definition->fieldType == CBUserDefinedField::TypeCheckbox) {
            EXPECT_FALSE(definition->label);
            EXPECT_EQ(static_cast<QCheckBox*>(main)->text(), definition->fieldName);
        } else {
            ASSERT_TRUE(definition->label);
            EXPECT_EQ(definition->label->geometry(), QRect(left, top, 180, 22));
        }
        int bottom = 0;
        if (definition->fieldType == CBUserDefinedField::TypeCheckList) {
            // The frame starts 19 below the top of the row, is 130 high, and the text field
            // follows 3 below it. With top at 74 the frame starts at 93, the text at 226, and the
            // field ends at 248.
            EXPECT_EQ(main->y(), top + 19);
            QWidget* text = definition->otherControls.at(0);
            EXPECT_EQ(text->pos(), QPoint(left, main->y() + 130 + 3));
            EXPECT_EQ(definition->otherControls.at(1)->pos(), QPoint(left + 130 + 3, text->y()));
            // The two buttons touch: the second starts 23 further right, exactly the width of the
            // first, without the gap of 3 used elsewhere.
            EXPECT_EQ(definition->otherControls.at(2)->pos(), QPoint(left + 130 + 3 + 23, text->y()));
            bottom = text->y() + 22;
        } else {
            // The other types share a bottom edge at top + 44 and not a top edge. A control 22
            // high starts at top + 22, right under its label, and the date control, 25 high,
            // starts at top + 19.
            EXPECT_EQ(main->y() + main->height(), top + 44);
            int x = main->x() + main->width();
            // Each extra control starts 3 to the right of the one before. For a date at 200 the
            // main control ends at 272, the first extra one runs from 275 to 320, and the second
            // starts at 323.
            for (const QPointer<QWidget>& other : definition->otherControls) {
                EXPECT_EQ(other->pos(), QPoint(x + 3, main->y()));
                x = other->x() + other->width();
            }
            bottom = top + 44;
        }
        ASSERT_EQ(definition->otherControls.size(), places.at(i).others.size());
        for (int o = 0; o < definition->otherControls.size(); ++o)
            EXPECT_EQ(definition->otherControls.at(o)->size(), places.at(i).others.at(o));
        lowest = std::max(lowest, bottom);
        // The next row starts only after both columns are done, below the taller of the two. From
        // 20 the tops go to 74, then to 258 because of the check list, then to 312.
        if (i % 2 == 1)
            top = lowest + 10;
    }
    // The page must reach past the lowest control, or the last row could not be scrolled fully
    // into view.
    EXPECT_GE(editor->scrollViewCollectible()->widget()->height(), lowest + 10);

    // The Track tab: the fields on both levels and Take, not Edition.
    editor->tabView()->setCurrentIndex(1);
    EXPECT_EQ(editor->currentTableViewType(), 8);
    // Changing tabs takes away the controls of fields that are not on the new level, so code that
    // holds a preview control must expect it to vanish.
    EXPECT_FALSE(named(QStringLiteral("Edition"))->control);
    ASSERT_TRUE(named(QStringLiteral("Take"))->control);
    EXPECT_EQ(named(QStringLiteral("Take"))->control->parentWidget(), editor->scrollViewSubCollectible()->widget());
    EXPECT_TRUE(dynamic_cast<CBClearableTextIntField*>(named(QStringLiteral("Take"))->control.data()));

    // A rename shows at once.
    editor->setObjectValue(QStringLiteral("Remark"), Editor::kNameColumn, named(QStringLiteral("Note")));
    // Note is on both levels, so it still has a label while the Track tab is open, and that label
    // must follow the new name.
    EXPECT_EQ(static_cast<QLabel*>(named(QStringLiteral("Remark"))->label.data())->text(), QStringLiteral("Remark"));
}

// A product with one level: the album fields alone, flat, one preview tab titled by the user's
// header title; a drop at the top level places the field among them.
TEST_F(CBUserFieldsEditorTest, WithOneLevelTheListIsFlat)
{
    // Overriding the levels is enough to imitate such a product; everything else comes from the
    // normal delegate.
    class OneLevel : public CBMusicApplicationDelegate
    {
    public:
        QString tableViewTypes() const override { return QStringLiteral("1"); }
    } oneLevel;
    CBApplication::sharedApplication()->setDelegate(&oneLevel);
    openEditor();
    // The editor has taken over the levels while opening and stays flat afterwards. The fixture's
    // delegate goes back at once, because the local one is destroyed at the end of the test.
    CBApplication::sharedApplication()->setDelegate(&delegate);

    EXPECT_TRUE(editor->labelDefinitions().isEmpty());
    // Only fields on exactly level 1 are listed. Those on both levels, and Take, are hidden but
    // still held by the editor.
    EXPECT_EQ(rowNames(), QStringList{"Edition"});
    EXPECT_EQ(editor->tabView()->count(), 1);
    EXPECT_EQ(editor->tabView()->tabText(0), QStringLiteral("User Defined"));
    CBUserDefaults::standardUserDefaults().setObject(QStringLiteral("Extras"), kPreferencesUDFHeaderTitle);
    // Writing the default does not retitle the tab by itself here; this call makes the editor use
    // the new title.
    editor->controlTextDidChange();
    EXPECT_EQ(editor->tabView()->tabText(0), QStringLiteral("Extras"));

    editor->addField(CBUserDefinedField::TypeText);
    editor->setObjectValue(QStringLiteral("Catalogue"), Editor::kNameColumn, editor->selectedDefinition());
    editor->addField(CBUserDefinedField::TypeDate);
    editor->setObjectValue(QStringLiteral("Signed on"), Editor::kNameColumn, editor->selectedDefinition());
    EXPECT_EQ(rowNames(), (QStringList{"Edition", "Catalogue", "Signed on"}));
    // Just above the last row: before it. Below the last row: last. The levels stay. A position
    // counts every field in list order: here the four on both levels come first, unseen.
    ASSERT_TRUE(drag(QStringLiteral("Edition"), QString(), 6));
    // The full order before the drop is Note, Shelf, Mood, Bought, Edition, Catalogue, Signed on,
    // at positions 0 to 6. Position 6 therefore means just before Signed on, although only three
    // rows are visible.
    EXPECT_EQ(rowNames(), (QStringList{"Catalogue", "Edition", "Signed on"}));
    // A position far beyond the end is accepted and means the end of the visible fields.
    ASSERT_TRUE(drag(QStringLiteral("Catalogue"), QString(), 99));
    EXPECT_EQ(rowNames(), (QStringList{"Edition", "Signed on", "Catalogue"}));
    EXPECT_EQ(named(QStringLiteral("Catalogue"))->tableViewTypes, QStringLiteral("1"));
    EXPECT_TRUE(named(QStringLiteral("Edition"))->modified);
}

TEST_F(CBUserFieldsEditorTest, TheDocumentCommandOpensTheEditor)
{
    QStringList outlets;
    // The checks are made from inside the answer, because the window exists only while the command
    // is running.
    runner().answerWindow([&outlets](QWidget* window) {
        for (const char* name : {"fieldDefinitions", "tabView", "scrollViewCollectible", "scrollViewSubCollectible",
                                 "progIndicator", "addField", "removeField", "moveFieldUp", "moveFieldDown", "OKButton",
                                 "CancelButton"})
            if (window->findChild<QWidget*>(QLatin1String(name)))
                outlets.append(QLatin1String(name));
        // Cancel ends the modal run, so the command can return, and leaves the collection's fields
        // as they are.
        window->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
        return CBModalResponseClosed;
    });
    ASSERT_TRUE(document->respondsToSelector(QStringLiteral("manageUserDefinedFields:")));
    // The command is called by its selector name with a single empty argument as the sender, the
    // way a menu would reach it.
    document->performSelector(QStringLiteral("manageUserDefinedFields:"), {QVariant()});
    // All eleven names must be found. On failure the message lists those that were, so the absent
    // one can be worked out.
    EXPECT_EQ(outlets.size(), 11) << outlets.join(QLatin1Char(' ')).toStdString();
    // An answer still pending would mean that the command never opened a window.
    EXPECT_EQ(runner().pendingAnswerCount(), 0);
}

} // namespace
