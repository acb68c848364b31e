// The field-set chooser on the fixture collection: its keys by type and postfix, the first
// opening, drags and keyboard moves, directions that stay with their fields, copies of the set
// as shown, the last set kept, Cancel writing nothing, folder sets read and written in their own
// form, and the codes the modal run answers.

#include "CBFixtureCollection.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBFieldSelection.h"
#include "settings/CBFieldTableView.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Tests the field-set chooser against a filled collection: sets are stored under preference keys,
// the chooser is opened on them and changed by drags, keys and buttons, and the same keys are read
// back to see what was kept. storeSet turns a short list of Field entries into a stored archive,
// and describe turns a stored set back into text. A test ends the chooser either by calling
// OKWindow directly or by showModal, for which the button press must be queued first. The fixture
// owns the chooser, and open() replaces it, so pointers from an earlier open() are dead
// afterwards.
struct Field
{
    // Borrowed, not copied; the tests pass string literals. With the defaults below, {"Title"}
    // alone is an ascending column without a width.
    const char* key;
    bool ascending = true;
    float width = 0;
};

// Every test gets its own session and a saved collection filled with the test albums, so the
// stored sets it finds are those it made itself.
class CBFieldSelectionTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        // An ASSERT failing inside beginSession leaves just that function; the wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = false, .fieldNames = true}));
        QString error;
        document = CBOpenEmptyCollection(folder.filePath(QStringLiteral("Chooser.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        CBFixtureCollection::fill(document->managedObjectContext(), folder.filePath(QStringLiteral("Covers")),
                                  CBFixtureCollection::testAlbums());
        ASSERT_TRUE(document->saveDocument());
    }

    void TearDown() override
    {
        // The chooser holds a plain pointer to the document, so it goes before the documents are
        // closed, and the session ends last.
        chooser.reset();
        closeDocuments();
        endSession();
    }

    // The chooser as its callers make it, its window loaded.
    CBFieldSelection* open(int type, const QVariant& postFix = QVariant())
    {
        // The old chooser is destroyed before the new one is made, so two of them never exist side
        // by side in the fixture.
        chooser.reset();
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBFieldSelection"));
        // release() gives up the base class pointer so that the fixture can own the same object
        // under its derived type.
        chooser.reset(dynamic_cast<CBFieldSelection*>(made.release()));
        EXPECT_TRUE(chooser);
        // The type and postfix are set before the window is loaded, since the keys, the title and
        // the columns shown depend on them. An invalid postFix stands for none.
        chooser->performSelector(QStringLiteral("initWithType:andPrefPostFix:"), {type, postFix});
        chooser->setRootDocument(document.get());
        chooser->loadWindow();
        return chooser.get();
    }

    // A set stored under `key` as the dictionary UUID -> archive; answers its UUID.
    QString storeSet(const QString& key, const QString& name, const QList<Field>& fields)
    {
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(name);
        // The same number that the chooser reports as its table view type when it is opened
        // without a postfix.
        set->setColumnSetType(1);
        for (const Field& field : fields) {
            auto column = CBTableColumn::tableColumnWithKey(QLatin1String(field.key), true, field.ascending);
            column->setWidth(field.width);
            // The set takes over the column, so its width has to be set before this line.
            set->addColumn(std::move(column));
        }
        // The map is a copy: the new set reaches the preferences only when the whole map is
        // written back. Sets stored earlier under the key stay in it, so two calls leave two sets.
        QVariantMap sets = document->applicationPreferenceForKey(key).toMap();
        sets.insert(set->UUID(), set->archivedData());
        document->setApplicationPreference(sets, key);
        return set->UUID();
    }

    std::unique_ptr<CBTableColumnSet> storedSet(const QString& key, const QString& uuid) const
    {
        // Reads the preference again on each call, so it shows what the chooser wrote and not what
        // it holds in memory. Sort sets are read through here too, with the same kind.
        const QVariantMap sets = document->applicationPreferenceForKey(key).toMap();
        return CBTableColumnSet::fromData(sets.value(uuid).toByteArray(), CBTableColumnSet::Kind::ColumnSet);
    }

    // "Title+120" for an ascending column of width 120, "Artist-" for a descending one of none.
    static QStringList describe(const CBTableColumnSet& set)
    {
        QStringList columns;
        for (const CBTableColumn* column : set.columns()) {
            QString text = column->columnKey() + (column->ascending() ? u'+' : u'-');
            if (column->width() != 0)
                text += QString::number(column->width());
            columns.append(text);
        }
        return columns;
    }

    // What the right-hand table shows in a column, row by row.
    static QStringList cells(CBFieldTableView* table, int column)
    {
        // The texts come from the model and not from the painted view, so this works before the
        // window is on screen and for either table.
        QStringList texts;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            texts.append(table->model()->index(row, column).data().toString());
        return texts;
    }

    // A drag of `row` of `source` dropped on `dest`: on a row (`onRow`) or between rows.
    static bool drag(CBFieldTableView* source, int row, CBFieldTableView* dest, int destRow, bool onRow)
    {
        // mimeData makes a new object that belongs to the caller. No mouse is involved: the two
        // model calls are those Qt makes at the start and the end of a drag.
        std::unique_ptr<QMimeData> data(source->model()->mimeData({source->model()->index(row, CBFieldSelection::FieldColumn)}));
        QAbstractItemModel* model = dest->model();
        // Qt reports a drop on an item as row and column -1 with that item as the parent, and a
        // drop between items as a row number under an invalid parent.
        if (onRow)
            return model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(destRow, CBFieldSelection::FieldColumn));
        return model->dropMimeData(data.get(), Qt::MoveAction, destRow, 0, QModelIndex());
    }

    // Answers the next modal run by pressing the chooser's button of that name.
    void pressWhenShown(const char* button)
    {
        // This only queues the press, which happens once the window runs, so it must come before
        // showModal. The lambda keeps the pointer to the name, which is why literals are passed.
        runner().answerWindow([button](QWidget* window) {
            auto* push = window->findChild<QPushButton*>(QLatin1String(button));
            EXPECT_TRUE(push) << button;
            if (push)
                push->click();
            // The tests expect Committed or Cancelled from showModal, so the code set by the
            // button has to win over this one.
            return CBModalResponseClosed;
        });
    }

    // Answers the rename sheet with a name, or Cancel without one.
    void renameTo(const QString& name)
    {
        // Queued like the button presses: call this before the sheet is opened, then let
        // deliverPendingSheets play it.
        runner().answerWindow([name](QWidget* panel) {
            if (!name.isNull())
                panel->findChild<QLineEdit*>(QStringLiteral("setName"))->setText(name);
            // isNull and not isEmpty: QString() asks for Cancel, while an empty text that is not
            // null would be entered and accepted.
            panel->findChild<QPushButton*>(name.isNull() ? QStringLiteral("renameCancelButton") : QStringLiteral("renameOKButton"))->click();
            return CBModalResponseClosed;
        });
    }

    // Declared before the chooser, so that it is destroyed after it even when TearDown has not
    // reset the chooser.
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBFieldSelection> chooser;
};

// The two set keys hold a map from UUID to archive, the two current keys a single UUID. The ending
// _1 is what the chooser uses when it gets no postfix.
const QString kColumns = QStringLiteral("kPreferencesColumnsSet_1");
const QString kCurrentColumns = QStringLiteral("kPreferencesCurrentColumnSet_1");
const QString kSorts = QStringLiteral("kPreferencesSortFieldSet_1");
const QString kCurrentSort = QStringLiteral("kPreferencesCurrentSortFieldSet_1");

} // namespace

TEST_F(CBFieldSelectionTest, KeysTitlesAndColumnsFollowTheTypeAndThePostfix)
{
    const struct
    {
        // 0 opens the chooser for columns, 1 for sort fields and 2 for folder fields, as the
        // titles below show.
        int type;
        const char* postFix;
        const char* setsKey;
        const char* currentKey;
        // Taken from the postfix, so "8" gives 8; without a postfix it is 1.
        int tableViewType;
        const char* title;
        const char* presets;
        int helpTag;
        // Whether the direction column is visible, which is so for sort fields alone.
        bool directions;
    } cases[] = {
        {0, nullptr, "kPreferencesColumnsSet_1", "kPreferencesCurrentColumnSet_1", 1, "Select Column Fields - Default",
         "Saved Column Presets:", 57, false},
        {0, "8", "kPreferencesColumnsSet_8", "kPreferencesCurrentColumnSet_8", 8, "Select Column Fields - Default",
         "Saved Column Presets:", 57, false},
        {1, nullptr, "kPreferencesSortFieldSet_1", "kPreferencesCurrentSortFieldSet_1", 1, "Select Sort Fields - Default",
         "Saved Sort Presets:", 56, true},
        {1, "8", "kPreferencesSortFieldSet_8", "kPreferencesCurrentSortFieldSet_8", 8, "Select Sort Fields - Default",
         "Saved Sort Presets:", 56, true},
        // No default set for folder groupings: nothing is shown.
        {2, nullptr, "kPreferencesFolderGroupSets", "kPreferencesCurrentFolderSet_0", 1, "Select Folder Fields",
         "Saved Folder Presets:", 58, false},
        {2, "1", "kPreferencesFolderGroupSets_1", "kPreferencesCurrentFolderSet_1", 1, "Select Folder Fields",
         "Saved Folder Presets:", 58, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setsKey));
        CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
        // Read before open(), so that a write caused by merely loading the window would be noticed
        // as well.
        const QVariant setsBefore = defaults.objectForKey(QLatin1String(c.setsKey));
        const QVariant currentBefore = defaults.objectForKey(QLatin1String(c.currentKey));
        CBFieldSelection* shown = open(c.type, c.postFix ? QVariant(QString::fromLatin1(c.postFix)) : QVariant());
        EXPECT_EQ(shown->fieldSetPrefKey(), QLatin1String(c.setsKey));
        EXPECT_EQ(shown->selectedSetPrefKey(), QLatin1String(c.currentKey));
        EXPECT_EQ(shown->tableViewType(), c.tableViewType);
        EXPECT_EQ(shown->window()->windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(shown->savedPresetsLabel()->text(), QLatin1String(c.presets));
        EXPECT_EQ(shown->helpButton()->property("tag").toInt(), c.helpTag);
        EXPECT_EQ(!shown->selectedFields()->isColumnHidden(CBFieldSelection::SortOrderColumn), c.directions);
        if (c.type == 2) {
            EXPECT_TRUE(shown->fieldSets().empty());
        } else {
            // An ASSERT, because front() on an empty list is undefined.
            ASSERT_EQ(shown->fieldSets().size(), 1u);
            EXPECT_EQ(shown->fieldSets().front()->columnSetType(), c.tableViewType);
        }
        // Opened and cancelled: nothing written under either key.
        pressWhenShown("cancelButton");
        EXPECT_EQ(shown->showModal(), CBModalResponseCancelled);
        // A key that was absent has to be absent still: the Default set shown on a first opening
        // is not stored by looking at it.
        EXPECT_EQ(defaults.objectForKey(QLatin1String(c.setsKey)), setsBefore);
        EXPECT_EQ(defaults.objectForKey(QLatin1String(c.currentKey)), currentBefore);
    }
}

TEST_F(CBFieldSelectionTest, TheFirstOpeningShowsDefaultWithEveryOfferedFieldOnTheLeftInDisplayNameOrder)
{
    CBFieldSelection* shown = open(0);
    ASSERT_EQ(shown->fieldSets().size(), 1u);
    EXPECT_EQ(shown->fieldSets().front()->columnSetName(), QStringLiteral("Default"));
    EXPECT_EQ(shown->setCombo()->count(), 1);
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(shown->selectedFieldsLabel()->text(), QStringLiteral("Default"));
    // The Default set starts without fields, so everything on offer has to be in the left list.
    EXPECT_TRUE(shown->selectedFieldsArray().isEmpty());

    // Asked for table type 1, the type the chooser takes without a postfix.
    QStringList offered = delegate.availableColumnsForTableType(1);
    QStringList left = shown->availableFieldsArray();
    EXPECT_EQ(shown->availableFields()->model()->rowCount(), left.size());
    for (qsizetype i = 1; i < left.size(); ++i)
        EXPECT_LE(columnsCompare(left[i - 1], left[i], &delegate), 0) << left[i - 1].toStdString() << " before " << left[i].toStdString();
    // The order was checked in the loop above. Sorting both copies leaves just the question of
    // whether they hold the same keys.
    std::sort(offered.begin(), offered.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, offered);
    // Shown by label, as the field-name records give them.
    EXPECT_TRUE(cells(shown->availableFields(), CBFieldSelection::FieldColumn)
                    .contains(displayNameForColumnKey(QStringLiteral("ReleaseYear"), &delegate)));
}

TEST_F(CBFieldSelectionTest, DisplayNamesAndTheirOrder)
{
    // Shaped like the key of a user field, but no such field is created in this test.
    const QString userKey = QStringLiteral("AlbumUDFxUDFx7");
    const struct
    {
        const char* a;
        const char* b;
        bool withDelegate;
        int order;
    } cases[] = {
        {"[None]", "Artist", true, -1},  // a key without a label shows itself; "[None]" first
        {"Artist", "[None]", true, 1},
        {"Title", "Artist", true, 1},
        {"Artist", "Artist", true, 0},
        {"Title", "Artist", false, 0},  // no delegate: equal
    };
    // The results are compared with exactly -1, 0 and 1, so a comparison that returned some other
    // negative or positive number would fail.
    for (const auto& c : cases)
        EXPECT_EQ(columnsCompare(QLatin1String(c.a), QLatin1String(c.b), c.withDelegate ? &delegate : nullptr), c.order)
            << c.a << " / " << c.b << (c.withDelegate ? "" : " without a delegate");
    // Without a delegate an ordinary key stands in for its own label, but a user field's key gives
    // an empty text, so it does not appear on screen.
    EXPECT_EQ(displayNameForColumnKey(QStringLiteral("Title"), nullptr), QStringLiteral("Title"));
    EXPECT_EQ(displayNameForColumnKey(userKey, nullptr), QString());
    EXPECT_EQ(displayNameForColumnKey(QStringLiteral("[None]"), &delegate), QStringLiteral("[None]"));
    // The field-name record's label, not the key.
    EXPECT_EQ(displayNameForColumnKey(QStringLiteral("ReleaseYear"), &delegate), QStringLiteral("Release Year"));
}

TEST_F(CBFieldSelectionTest, DraggingMovesAFieldAboveTheDropRow)
{
    // No current set is stored along with it; the chooser still has to open on the one set there
    // is.
    storeSet(kColumns, QStringLiteral("Five"), {{"Title"}, {"Artist"}, {"ReleaseYear"}, {"Format"}, {"Rating"}});
    CBFieldSelection* shown = open(0);
    CBFieldTableView* right = shown->selectedFields();
    CBFieldTableView* left = shown->availableFields();
    // The fourth dropped on the second lands second.
    ASSERT_TRUE(drag(right, 3, right, 1, true));
    // Rows count from 0: Format leaves row 3 and takes row 1, and Artist and ReleaseYear move down
    // by one.
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({"Title", "Format", "Artist", "ReleaseYear", "Rating"}));
    // The selection follows the moved field to its new row.
    EXPECT_EQ(right->currentIndex().row(), 1);
    // The first dropped above the fourth lands third.
    ASSERT_TRUE(drag(right, 0, right, 3, false));
    // Title leaves row 0 first, which moves ReleaseYear from row 3 up to row 2. The drop above
    // ReleaseYear therefore puts Title at index 2, not 3.
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({"Format", "Artist", "Title", "ReleaseYear", "Rating"}));

    // From the left onto the first row; back to the left, where the list is sorted by key.
    const QString genre = QStringLiteral("Genre");
    // Looked up and not fixed, since the place of a field on the left depends on the labels.
    // indexOf gives -1 if it is missing.
    const int genreRow = int(shown->availableFieldsArray().indexOf(genre));
    ASSERT_GE(genreRow, 0);
    ASSERT_TRUE(drag(left, genreRow, right, 0, true));
    EXPECT_EQ(shown->selectedFieldsArray().first(), genre);
    EXPECT_FALSE(shown->availableFieldsArray().contains(genre));
    ASSERT_TRUE(drag(right, 0, left, 0, true));
    EXPECT_TRUE(shown->availableFieldsArray().contains(genre));
    // A sorted copy compared with the list itself: if the list is in order already, a stable sort
    // changes nothing. The row of the drop thus has no say on the left.
    QStringList byKey = shown->availableFieldsArray();
    std::stable_sort(byKey.begin(), byKey.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(shown->availableFieldsArray(), byKey);

    // The left table takes no field from itself.
    std::unique_ptr<QMimeData> own(left->model()->mimeData({left->model()->index(0, CBFieldSelection::FieldColumn)}));
    // Both calls are checked because a drop can reach dropMimeData without canDropMimeData having
    // been asked.
    EXPECT_FALSE(left->model()->canDropMimeData(own.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(left->model()->dropMimeData(own.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // The data does carry the left table's format, so the refusal is not due to empty data.
    EXPECT_TRUE(own->hasFormat(QStringLiteral("availableFieldsDragDrop")));
}

TEST_F(CBFieldSelectionTest, DeleteAndSpaceMoveTheSelectedFieldToTheEndOfTheOtherList)
{
    storeSet(kColumns, QStringLiteral("Two"), {{"Title"}, {"Artist"}});
    CBFieldSelection* shown = open(0);
    CBFieldTableView* left = shown->availableFields();
    CBFieldTableView* right = shown->selectedFields();
    const QStringList leftBefore = shown->availableFieldsArray();

    // Nothing selected: nothing moves.
    left->clearSelection();
    // The key reaches the table, but without a selected row there is no field to move.
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(shown->availableFieldsArray(), leftBefore);

    const QString second = leftBefore.at(1);
    left->selectRow(1);
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({"Title", "Artist", second}));
    // The field lands behind Title and Artist, at row 2, and is selected there.
    EXPECT_EQ(right->currentIndex().row(), 2);
    // The row above the vacated one is selected.
    EXPECT_EQ(left->selectionModel()->selectedRows().value(0).row(), 0);

    // Each key takes the top row once: Delete moves Title and Backspace moves Artist, which leaves
    // the field that came over from the left.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        right->selectRow(0);
        // Read before the key press, because afterwards row 0 holds the next field.
        const QString moved = shown->selectedFieldsArray().first();
        QTest::keyClick(right, key);
        EXPECT_FALSE(shown->selectedFieldsArray().contains(moved));
        EXPECT_TRUE(shown->availableFieldsArray().contains(moved));
    }
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({second}));

    // Another window's table is none of the chooser's business.
    CBFieldTableView stranger;
    // The notification is the one the chooser's own tables send, so just its sender tells the
    // chooser to leave the lists alone.
    CBNotificationCenter::defaultCenter().postNotification(CBFieldTableView::spaceBarNotification, &stranger);
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({second}));
}

// Each field keeps its own direction and width whatever its place; a new field starts ascending.
TEST_F(CBFieldSelectionTest, ReorderingKeepsEachFieldsDirectionAndWidth)
{
    // The three fields differ in direction and width, so a value left behind at the old row would
    // show.
    const QString uuid = storeSet(kSorts, QStringLiteral("By artist"),
                                  {{"Title", true, 120.7f}, {"Artist", false, 90}, {"ReleaseYear", true, 0}});
    document->setApplicationPreference(uuid, kCurrentSort);
    CBFieldSelection* shown = open(1);
    CBFieldTableView* right = shown->selectedFields();
    EXPECT_EQ(cells(right, CBFieldSelection::SortOrderColumn), QStringList({"ascending", "descending", "ascending"}));

    // Artist goes from row 1 to row 0, and "descending" has to go with it.
    ASSERT_TRUE(drag(right, 1, right, 0, true));
    EXPECT_EQ(cells(right, CBFieldSelection::SortOrderColumn), QStringList({"descending", "ascending", "ascending"}));
    const int genre = int(shown->availableFieldsArray().indexOf(QStringLiteral("Genre")));
    shown->availableFields()->selectRow(genre);
    QTest::keyClick(shown->availableFields(), Qt::Key_Space);

    pressWhenShown("okButton");
    EXPECT_EQ(shown->showModal(), CBModalResponseCommitted);
    auto stored = storedSet(kSorts, uuid);
    ASSERT_TRUE(stored);
    // The width 120.7 comes back as 120. Genre was added with the space bar, so it stands last,
    // ascending and without a width.
    EXPECT_EQ(describe(*stored), QStringList({"Artist-90", "Title+120", "ReleaseYear+", "Genre+"}));
    // OK saves the changes under the UUID the set already had, so the current key still points to
    // it.
    EXPECT_EQ(document->applicationPreferenceForKey(kCurrentSort).toString(), uuid);
}

TEST_F(CBFieldSelectionTest, TheDirectionIsChosenInTheDirectionColumnsPopUp)
{
    const QString uuid = storeSet(kSorts, QStringLiteral("Titles"), {{"Title"}, {"Artist"}});
    CBFieldSelection* shown = open(1);
    CBFieldTableView* right = shown->selectedFields();
    QAbstractItemModel* model = right->model();
    // The field's name is fixed; in a sort set the direction cell is the one that can be edited.
    EXPECT_FALSE(model->flags(model->index(0, CBFieldSelection::FieldColumn)) & Qt::ItemIsEditable);
    const QModelIndex cell = model->index(1, CBFieldSelection::SortOrderColumn);
    ASSERT_TRUE(model->flags(cell) & Qt::ItemIsEditable);
    right->setCurrentIndex(cell);
    // Opens the cell's editor, a child of the table, which is why findChild can reach the combo
    // box next.
    right->edit(cell);
    auto* combo = right->findChild<QComboBox*>(QStringLiteral("sortOrderCombo"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("ascending"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("descending"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("ascending"));
    combo->setCurrentIndex(1);
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    Q_EMIT combo->activated(1);
    EXPECT_EQ(cell.data().toString(), QStringLiteral("descending"));
    // Called directly, without a modal run, so no button press is queued.
    shown->OKWindow();
    EXPECT_EQ(describe(*storedSet(kSorts, uuid)), QStringList({"Title+", "Artist-"}));

    // Column sets have no direction to edit.
    storeSet(kColumns, QStringLiteral("Basic"), {{"Title"}});
    CBFieldSelection* columns = open(0);
    // The row must exist, or the flags checked next would be those of an invalid index and would
    // prove nothing.
    ASSERT_EQ(columns->selectedFields()->model()->rowCount(), 1);
    EXPECT_FALSE(columns->selectedFields()->model()->flags(columns->selectedFields()->model()->index(0, 2)) & Qt::ItemIsEditable);
}

// The copy is of the set as shown; the set it was copied from keeps the change too.
TEST_F(CBFieldSelectionTest, ACopyTakenRightAfterAChangeHoldsTheChange)
{
    const QString uuid = storeSet(kColumns, QStringLiteral("Basic"), {{"Title"}, {"Artist"}});
    CBFieldSelection* shown = open(0);
    const int format = int(shown->availableFieldsArray().indexOf(QStringLiteral("Format")));
    shown->availableFields()->selectRow(format);
    QTest::keyClick(shown->availableFields(), Qt::Key_Space);
    // The space bar put Format at the end, giving Title, Artist, Format. Moving row 1 to the top
    // makes it Artist, Title, Format, the order both sets must have in the end.
    ASSERT_TRUE(drag(shown->selectedFields(), 1, shown->selectedFields(), 0, true));

    shown->window()->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    ASSERT_EQ(shown->fieldSets().size(), 2u);
    // The copy is named after its source with " copy" added and becomes the set being shown.
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Basic copy"));
    EXPECT_EQ(shown->window()->windowTitle(), QStringLiteral("Select Column Fields - Basic copy"));
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({"Artist", "Title", "Format"}));
    shown->OKWindow();
    const QVariantMap stored = document->applicationPreferenceForKey(kColumns).toMap();
    ASSERT_EQ(stored.size(), 2);
    for (const QString& key : stored.keys())
        EXPECT_EQ(describe(*storedSet(kColumns, key)), QStringList({"Artist+", "Title+", "Format+"})) << key.toStdString();
    // The copy has a UUID of its own and was the set shown at OK, so the current key no longer
    // names the original.
    EXPECT_NE(document->applicationPreferenceForKey(kCurrentColumns).toString(), uuid);
}

TEST_F(CBFieldSelectionTest, RemoveIsDisabledAtOneSetSoOKAlwaysLeavesOne)
{
    CBFieldSelection* shown = open(0);
    QPushButton* remove = shown->removeButton();
    EXPECT_FALSE(remove->isEnabled());
    // Called past the disabled button: the method itself has to refuse to remove the last set.
    shown->removeFieldSet();
    ASSERT_EQ(shown->fieldSets().size(), 1u);

    // Queued before the click, because adding a set asks for its name in a sheet.
    renameTo(QStringLiteral("Live"));
    shown->window()->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    // The set is there under a provisional name as soon as the button is pressed; the sheet is
    // answered by the next call.
    EXPECT_EQ(shown->window()->windowTitle(), QStringLiteral("Select Column Fields - New field set"));
    runner().deliverPendingSheets();
    ASSERT_EQ(shown->fieldSets().size(), 2u);
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Live"));
    EXPECT_EQ(shown->window()->windowTitle(), QStringLiteral("Select Column Fields - Live"));
    EXPECT_EQ(runner().waits().last().title, QStringLiteral("Add Set"));
    EXPECT_TRUE(remove->isEnabled());

    remove->click();
    ASSERT_EQ(shown->fieldSets().size(), 1u);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Default"));
    // Qt ignores click() on a disabled button, so the set remains.
    remove->click();
    EXPECT_EQ(shown->fieldSets().size(), 1u);

    shown->OKWindow();
    const QVariantMap stored = document->applicationPreferenceForKey(kColumns).toMap();
    ASSERT_EQ(stored.size(), 1);
    // With one set stored, the current key has to name that one and not the set removed before.
    EXPECT_EQ(document->applicationPreferenceForKey(kCurrentColumns).toString(), stored.firstKey());
}

TEST_F(CBFieldSelectionTest, CancelAfterAddingRemovingAndRenamingWritesNothing)
{
    storeSet(kColumns, QStringLiteral("One"), {{"Title"}});
    const QString two = storeSet(kColumns, QStringLiteral("Two"), {{"Title"}, {"Artist"}});
    // Names the second set as current, so the chooser has to open on Two and not on the first set
    // it finds.
    document->setApplicationPreference(two, kCurrentColumns);
    // The whole stored map is kept for comparison, so a change to any set in it would show, not
    // just one to the current set.
    const QVariant setsBefore = CBUserDefaults::standardUserDefaults().objectForKey(kColumns);
    CBFieldSelection* shown = open(0);
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Two"));

    // Cancelling the sheet does not take back the new set: it stays under its provisional name.
    renameTo(QString());
    shown->addFieldSet();
    runner().deliverPendingSheets();
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("New field set"));
    shown->removeFieldSet();
    renameTo(QStringLiteral("Renamed"));
    shown->window()->findChild<QPushButton*>(QStringLiteral("renameButton"))->click();
    runner().deliverPendingSheets();
    EXPECT_EQ(shown->setCombo()->currentText(), QStringLiteral("Renamed"));
    EXPECT_EQ(runner().waits().last().title, QStringLiteral("Rename Set"));
    // Both stored sets begin with Title, so there is a row 0 to delete whichever of them is shown
    // now.
    shown->selectedFields()->selectRow(0);
    QTest::keyClick(shown->selectedFields(), Qt::Key_Delete);

    pressWhenShown("cancelButton");
    EXPECT_EQ(shown->showModal(), CBModalResponseCancelled);
    EXPECT_EQ(CBUserDefaults::standardUserDefaults().objectForKey(kColumns), setsBefore);
    EXPECT_EQ(document->applicationPreferenceForKey(kCurrentColumns).toString(), two);
}

TEST_F(CBFieldSelectionTest, FolderSetsAreReadAndWrittenAsFolderGroupSets)
{
    auto genreThenArtist = std::make_unique<CBFolderGroupSet>();
    genreThenArtist->setFolderSetName(QStringLiteral("Genre, artist"));
    genreThenArtist->setSelectedFolders({CBFolderGroup::folderGroupWithKey(QStringLiteral("Genre")),
                                         CBFolderGroup::folderGroupWithKey(QStringLiteral("Artist"))});
    // Read now, because the set is moved into the vector below and this pointer is null
    // afterwards.
    const QString uuid = genreThenArtist->UUID();
    std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
    sets.push_back(std::move(genreThenArtist));
    CBFolderGroupSet::storeSets(sets, kPreferencesFolderGroupSets, document.get());

    CBFieldSelection* shown = open(2);
    ASSERT_EQ(shown->fieldSets().size(), 1u);
    // Borrowed from the chooser, which presents a folder set as a column set with the same name
    // and UUID.
    const CBTableColumnSet* set = shown->fieldSets().front().get();
    EXPECT_EQ(set->columnSetName(), QStringLiteral("Genre, artist"));
    EXPECT_EQ(set->UUID(), uuid);
    EXPECT_EQ(shown->selectedFieldsArray(), QStringList({"Genre", "Artist"}));
    EXPECT_EQ(shown->window()->windowTitle(), QStringLiteral("Select Folder Fields - Genre, artist"));
    EXPECT_FALSE(shown->availableFieldsArray().contains(QStringLiteral("Genre")));
    EXPECT_TRUE(shown->availableFieldsArray().contains(QStringLiteral("Format")));

    ASSERT_TRUE(drag(shown->selectedFields(), 1, shown->selectedFields(), 0, true));
    // Looked up after Genre and Artist are already on the right, since the left rows depend on
    // which fields remain there.
    const int format = int(shown->availableFieldsArray().indexOf(QStringLiteral("Format")));
    // A row of -1 names no place between rows, so the field goes to the end of the list.
    ASSERT_TRUE(drag(shown->availableFields(), format, shown->selectedFields(), -1, false));
    pressWhenShown("okButton");
    EXPECT_EQ(shown->showModal(), CBModalResponseCommitted);

    // Read back as folder sets, the form other users of this key expect, and not as column sets.
    const auto stored = CBFolderGroupSet::storedSets(kPreferencesFolderGroupSets, document.get());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->folderSetName(), QStringLiteral("Genre, artist"));
    // The UUID survives the way into the chooser's form and back, so the stored set is replaced
    // and not doubled.
    EXPECT_EQ(stored.front()->UUID(), uuid);
    EXPECT_EQ(stored.front()->folderKeys(), QStringList({"Artist", "Genre", "Format"}));
    EXPECT_EQ(document->applicationPreferenceForKey(kPreferencesCurrentFolderSet_0).toString(), uuid);
    // Read back by the chooser as it was left.
    EXPECT_EQ(open(2)->selectedFieldsArray(), QStringList({"Artist", "Genre", "Format"}));
}

// The document's renumbering reads the chooser's answer: OK numbers the albums in the chosen
// order, Cancel leaves every number.
TEST_F(CBFieldSelectionTest, TheRenumberingFollowsAnOKAndNotACancel)
{
    // Maps titles to numbers, so two albums with the same title would share one entry; the checks
    // below rely on five different titles.
    auto indexes = [this] {
        QMap<QString, int> byTitle;
        for (CBCollectible* album : document->allRootObjects())
            byTitle.insert(album->valueForKey(QStringLiteral("Title")).toString(), album->valueForKey(QStringLiteral("Index")).toInt());
        return byTitle;
    };
    const QMap<QString, int> before = indexes();
    // Queued before the editor is called, because that call opens the chooser and waits for it.
    runner().answerWindow([](QWidget* window) {
        auto* left = window->findChild<CBFieldTableView*>(QStringLiteral("availableFields"));
        // The row is found by the field's key, kept in the user role; the text shown is a label
        // that can be renamed.
        for (int row = 0; row < left->model()->rowCount(); ++row)
            if (left->model()->index(row, CBFieldSelection::FieldColumn).data(Qt::UserRole) == QStringLiteral("Title"))
                left->selectRow(row);
        QTest::keyClick(left, Qt::Key_Space);
        // Cancelled with a field already chosen, so it is the answer and not an empty list that
        // has to stop the renumbering.
        window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        return CBModalResponseClosed;
    });
    document->showReAssingIndexEditor(nullptr);
    EXPECT_EQ(indexes(), before);

    runner().answerWindow([](QWidget* window) {
        auto* left = window->findChild<CBFieldTableView*>(QStringLiteral("availableFields"));
        for (int row = 0; row < left->model()->rowCount(); ++row)
            if (left->model()->index(row, CBFieldSelection::FieldColumn).data(Qt::UserRole) == QStringLiteral("Title"))
                left->selectRow(row);
        QTest::keyClick(left, Qt::Key_Space);
        window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return CBModalResponseClosed;
    });
    document->showReAssingIndexEditor(nullptr);
    // Numbered 1 to 5 (in the main window's order, which is the main window's business).
    QList<int> numbers = indexes().values();
    // values() follows the order of the titles, since QMap sorts by key. Sorted, the list shows
    // that each number from 1 to 5 was given exactly once.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, QList<int>({1, 2, 3, 4, 5}));
    // The choice made for renumbering is stored among the sort sets.
    const auto stored = CBTableColumnSet::setsInDictionary(kSorts, CBTableColumnSet::Kind::SortFieldSet, document.get());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->columnKeys(), QStringList({"Title"}));
}

// A user field is offered under its name and sorted by it, its key never shown.
TEST_F(CBFieldSelectionTest, AUserFieldIsOfferedByItsNameInNameOrder)
{
    CBManagedObjectContext* context = document->managedObjectContext();
    CBDocumentState* state = CBDocumentState::of(context);
    // The field gets a generated key and a name that begins with "Aa", which puts it ahead of the
    // other labels.
    CBUserDefinedField* field = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), QStringLiteral("Aardvark"),
                                                           CBUserDefinedField::TypeText, QStringLiteral("1"), 0, context);
    ASSERT_TRUE(field);
    const QString key = field->MetaKey();
    EXPECT_EQ(displayNameForColumnKey(key, &delegate), QStringLiteral("Aardvark"));
    EXPECT_EQ(columnsCompare(key, QStringLiteral("Artist"), &delegate), -1);
    // "[None]" keeps its place at the front even before Aardvark, although in plain character
    // order "[" comes after "A".
    EXPECT_EQ(columnsCompare(QStringLiteral("[None]"), key, &delegate), -1);

    // Opened after the field was added, so the list of offered fields can include it.
    CBFieldSelection* shown = open(0);
    ASSERT_TRUE(shown->availableFieldsArray().contains(key));
    // The array holds keys and the table shows names, so the same first row is checked in both
    // forms.
    EXPECT_EQ(shown->availableFieldsArray().first(), key);
    EXPECT_EQ(cells(shown->availableFields(), CBFieldSelection::FieldColumn).first(), QStringLiteral("Aardvark"));
}
