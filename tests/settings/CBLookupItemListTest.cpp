// The pick-list manager's window: the list it opens on, the favourites, the value table and its
// columns, the quick filter, opening for one value from an edit screen, editing in the list.

#include "CBPickListFixture.h"

#include "foundation/CBImageStorage.h"
#include "platform/CBArrayController.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QToolButton>

namespace {

using CBLookupItemListTest = CBPickListFixture;

// Reads the text the table shows in the column headed by title for this row, through the view's
// model. Column 0 holds the icon, so a title at index 0 of columnTitles() sits in model column 1.
// The title must be one of columnTitles(): an unknown one gives -1 + 1 = 0 and reads the icon
// column.
QString cell(CBLookupItemList* manager, CBProxyLookupListItem* row, const QString& title)
{
    const int rowIndex = int(manager->arrangedRows().indexOf(row));
    const int column = int(manager->columnTitles().indexOf(title)) + 1;
    QAbstractItemModel* model = manager->mainTableView()->model();
    return model->data(model->index(rowIndex, column)).toString();
}

TEST_F(CBLookupItemListTest, WithNoStoredListTheFirstBuiltInListOpensAndIsStored)
{
    // The remembered list has to be gone before loadWindow(), because this test is about the
    // choice made when nothing is remembered. The manager is built by hand, since open() names a
    // list.
    defaults().removeObjectForKey(QStringLiteral("kPreferencesLastOpenedEditLookup"));
    manager = std::make_unique<CBLookupItemListChild>();
    manager->setRootDocument(document.get());
    manager->loadWindow();

    // The fallback choice is written back as soon as the window loads, without waiting for it to
    // close.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesLastOpenedEditLookup")), QStringLiteral("Artist"));
    EXPECT_EQ(manager->currentListKey(), QStringLiteral("Artist"));
    EXPECT_EQ(manager->titleTextField()->text(), QStringLiteral("List: Artist"));
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("Ann Berg"), QStringLiteral("Tom Reed")}));
    EXPECT_EQ(manager->totalItemTextField()->text(), QStringLiteral("2 items"));
    // The person columns, after the icon column; the table shows one column per title.
    EXPECT_EQ(manager->columnTitles().first(), QStringLiteral("Sort Name"));
    EXPECT_EQ(manager->mainTableView()->model()->columnCount(), manager->columnTitles().size() + 1);
    // Ann Berg is on both albums.
    EXPECT_EQ(cell(manager.get(), row(QStringLiteral("Ann Berg")), QStringLiteral("Used")), QStringLiteral("2"));
    // The current list is selected in its list table.
    EXPECT_TRUE(manager->otherFieldsTable()->selectionModel()->isRowSelected(
        int(manager->otherFields().indexOf(QStringLiteral("Artist"))), {}));
}

// The list tables' first column marks the chosen list; a click on another list moves the mark,
// in whichever of the two tables it is.
TEST_F(CBLookupItemListTest, TheIconColumnMarksTheSelectedListRow)
{
    open(QStringLiteral("Artist"));
    // The window is shown so that the tables are laid out: the click further down takes its
    // position from visualRect().
    manager->window()->show();
    const auto pictureOf = [](const char* name) {
        // Through an icon as the column's own: the pixmap's format and rounding are the same.
        return QIcon(CBImageStorage::bundleImagePath(QLatin1String(name))).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage selected = pictureOf("TOOLS-manage-picklists-selected-16x16.png");
    const QImage other = pictureOf("TOOLS-manage-picklists-NOTselected-16x16.png");
    // Two missing files would both load as null images and compare equal, and a row without an
    // icon would then pass as marked. These three checks make the comparisons below meaningful.
    ASSERT_FALSE(selected.isNull());
    ASSERT_FALSE(other.isNull());
    ASSERT_NE(selected, other);
    const auto shownIcon = [](QTableView* table, int row) {
        const QVariant icon = table->model()->index(row, 0).data(Qt::DecorationRole);
        return icon.value<QIcon>().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Which rows of both tables show the selected mark.
    const auto markedRows = [&](QTableView* table) {
        // Every row must show one of the two pictures, and a failure prints the row. The result
        // holds all marked rows, so comparing it with a one-element list also proves that no
        // second row is marked.
        QList<int> rows;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QImage shown = shownIcon(table, row);
            EXPECT_TRUE(shown == selected || shown == other) << row;
            if (shown == selected)
                rows.append(row);
        }
        return rows;
    };
    QTableView* others = manager->otherFieldsTable();
    QTableView* favourites = manager->mainFieldsTable();
    EXPECT_EQ(others->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("icon"));
    const int artist = int(manager->otherFields().indexOf(QStringLiteral("Artist")));
    const int genre = int(manager->otherFields().indexOf(QStringLiteral("Genre")));
    ASSERT_GE(artist, 0);
    ASSERT_GE(genre, 0);
    // Confirms that a row of the table model is the same as the index in otherFields(), which the
    // click below relies on.
    EXPECT_EQ(others->model()->index(genre, 1).data().toString(), QStringLiteral("Genre"));
    EXPECT_EQ(markedRows(others), QList<int>{artist});
    EXPECT_TRUE(markedRows(favourites).isEmpty());

    // The row must be scrolled into the viewport first, or the centre of its rectangle could lie
    // outside the area that receives the click.
    others->scrollTo(others->model()->index(genre, 1));
    QTest::mouseClick(others->viewport(), Qt::LeftButton, {}, others->visualRect(others->model()->index(genre, 1)).center());
    EXPECT_EQ(manager->currentListKey(), QStringLiteral("Genre"));
    // Exactly one marked row means that the mark has left Artist as well as reached Genre.
    EXPECT_EQ(markedRows(others), QList<int>{genre});
}

TEST_F(CBLookupItemListTest, UseCountsAndListsOfEveryKind)
{
    // One list to open, one value in it and the expected text of its Used cell. The count is a
    // string because cell() returns what the table displays.
    struct Case
    {
        const char* list;
        const char* value;
        const char* used;
    };
    // Genre counts albums, discs, tracks and sub-tracks; a key its compositions; an instrument
    // its roles and persons; an owner its collectibles; a composer its roles and compositions.
    const Case cases[] = {{"Genre", "Rock", "3"},       {"Genre", "Jazz", "2"},        {"Genre", "Unused", "0"},
                          {"Studio", "Abbey", "3"},     {"Key", "D minor", "1"},       {"Instrument", "Piano", "2"},
                          {"Owner", "Me", "2"},         {"Composer", "Bach", "3"},     {"Box Set", "First Box", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        open(QString::fromLatin1(c.list));
        CBProxyLookupListItem* shown = row(QString::fromLatin1(c.value));
        // Stops the test here, since looking up the cell of a null row would give row index -1 and
        // a confusing mismatch instead of the real cause.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(cell(manager.get(), shown, QStringLiteral("Used")), QString::fromLatin1(c.used)) << c.value;
    }
}

TEST_F(CBLookupItemListTest, AListWithoutValuesShowsZeroItems)
{
    open(QStringLiteral("Spars"));
    EXPECT_TRUE(manager->arrangedRows().isEmpty());
    EXPECT_EQ(manager->totalItemTextField()->text(), QStringLiteral("0 items"));
    EXPECT_EQ(manager->titleTextField()->text(), QStringLiteral("List: Spars"));
}

// An unknown key is ignored as a whole: neither the rows nor the current key may change, so the
// window never shows one list under the key of another.
TEST_F(CBLookupItemListTest, AKeyWithoutAListKeepsTheRowsShown)
{
    open(QStringLiteral("Genre"));
    const QStringList shown = shownNames();
    manager->reloadMainTableWithFolderKey(QStringLiteral("No Such List"));
    EXPECT_EQ(shownNames(), shown);
    EXPECT_EQ(manager->currentListKey(), QStringLiteral("Genre"));
}

TEST_F(CBLookupItemListTest, TwoFavouritesDraggedAtOnceMoveAndBothTablesComeBackSorted)
{
    open(QStringLiteral("Genre"));
    ASSERT_TRUE(manager->mainFields().isEmpty());
    // Studio is put before Genre on purpose. The favourites must come out as Genre, Studio, which
    // shows that they are sorted and not kept in the order of the drop. The numbers index
    // otherFields() as it stands before the drop.
    const QList<int> rows = {int(manager->otherFields().indexOf(QStringLiteral("Studio"))),
                             int(manager->otherFields().indexOf(QStringLiteral("Genre")))};
    const QByteArray data = CBLookupItemList::archivedRows(rows);
    // Only from the other table.
    EXPECT_FALSE(manager->acceptFieldDrop(true, QStringLiteral("fromMainFieldsDragDrop"), data));
    // With true as the target the drop goes to the favourites, so rows that claim to come from the
    // favourites were refused just above, while the same data from the other table is taken.
    EXPECT_TRUE(manager->acceptFieldDrop(true, QStringLiteral("fromOtherFieldsDragDrop"), data));

    EXPECT_EQ(manager->mainFields(), (QStringList{QStringLiteral("Genre"), QStringLiteral("Studio")}));
    QStringList others = manager->otherFields();
    EXPECT_FALSE(others.contains(QStringLiteral("Genre")));
    // A sorted copy is compared with the list itself, so the test does not depend on which other
    // lists exist. The order ignores case.
    QStringList sorted = others;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(others, sorted);
    EXPECT_EQ(manager->mainFieldsTable()->model()->rowCount(), 2);
    // The current list follows into the favourites.
    EXPECT_TRUE(manager->mainFieldsTable()->selectionModel()->isRowSelected(0, {}));

    // Kept as the favourites when the window closes, and read back by the next manager.
    manager->window()->close();
    // The favourites are read from the document's own preferences, whereas the last opened list
    // and the column widths are read from defaults().
    EXPECT_EQ(document->applicationPreferenceForKey(QStringLiteral("kPreferencesLookupListFavorites")).toStringList(),
              (QStringList{QStringLiteral("Genre"), QStringLiteral("Studio")}));
    open(QStringLiteral("Genre"));
    EXPECT_EQ(manager->mainFields(), (QStringList{QStringLiteral("Genre"), QStringLiteral("Studio")}));
}

// Each key restarts the wait. The keys fall at 0, 0.04 and 0.08 s; a wait counted from the first
// key would already have filtered by the check at 0.17 s.
TEST_F(CBLookupItemListTest, QuickKeysFilterOnceAfterTheLastOne)
{
    open(QStringLiteral("Genre"));
    const QStringList all = shownNames();
    manager->setCurrentSearchString(QStringLiteral("r"));
    clock.advance(0.04);
    manager->setCurrentSearchString(QStringLiteral("ro"));
    clock.advance(0.04);
    manager->setCurrentSearchString(QStringLiteral("roc"));
    clock.advance(0.09);
    // 0.17 s since the first key, 0.09 s since the last: nothing filtered yet.
    EXPECT_EQ(shownNames(), all);
    // Now 0.11 s after the last key, so the wait must end between 0.09 and 0.11 s. Only the last
    // text, "roc", is applied.
    clock.advance(0.02);
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Rock")});
    EXPECT_EQ(manager->totalItemTextField()->text(), QStringLiteral("1 items"));
    // Clearing the text takes the same delayed path as typing, so the full list returns only after
    // the wait.
    manager->setCurrentSearchString(QString());
    clock.advance(0.11);
    EXPECT_EQ(shownNames(), all);
}

TEST_F(CBLookupItemListTest, FilterTextIsTheArgumentNeverThePredicate)
{
    for (const char* name : {"Rock \"n\" Roll", "100% Pure", "O'Neil", "Disco"})
        value("Genre", QString::fromUtf8(name));
    // The new values are saved before the manager opens its list on them.
    ASSERT_TRUE(document->saveDocument());
    open(QStringLiteral("Genre"));
    struct Case
    {
        const char* text;
        QStringList shown;
    };
    // The texts hold characters that mean something in a predicate format: quotes, the percent
    // sign and the %@ placeholder. Each must be matched literally, so "%" finds only "100% Pure"
    // and "%@" finds nothing. A text that closes the quote and adds OR 1 must also find nothing,
    // where a pasted-in condition could match every row. "DISCO" shows that case is ignored.
    const Case cases[] = {
        {"\"", {QStringLiteral("Rock \"n\" Roll")}},
        {"%", {QStringLiteral("100% Pure")}},
        {"'", {QStringLiteral("O'Neil")}},
        {"%@", {}},
        {"\" OR 1", {}},
        {"DISCO", {QStringLiteral("Disco")}},
    };
    for (const Case& c : cases) {
        // filterResults() applies the text at once, so unlike setCurrentSearchString() it needs no
        // step of the clock.
        manager->filterResults(QString::fromUtf8(c.text));
        EXPECT_EQ(shownNames(), c.shown) << c.text;
    }
    manager->filterResults(QString());
    // Four names added here plus Rock, Jazz, Soul and Unused.
    EXPECT_EQ(shownNames().size(), 8);
}

TEST_F(CBLookupItemListTest, OpenedFromAnEditScreenSelectsTheValueOpensItsPanelAndHidesMerging)
{
    // Both settings are placed on the document before the window opens; the manager picks them up
    // during opening, and the end of the test checks that they have been reset.
    document->setDisplayNameOfItemToEdit(QStringLiteral("Jazz"));
    document->setAllowLookupItemMerge(false);
    // Proves that the window's answer really ran to its end. Without it the test would pass if no
    // window opened, because nearly all the expectations sit inside the lambda.
    bool checked = false;
    // A QPointer turns null by itself when the window is destroyed, which lets the end of the test
    // wait for that without touching a dead object.
    QPointer<QWidget> managerWindow;
    // The answer is registered first because editLookupLists() runs the window and returns only
    // after it has closed. The locals captured by reference outlive that call.
    runner().answerWindow([this, &checked, &managerWindow](QWidget* window) {
        managerWindow = window;
        // ASSERT macros return void and so cannot be used in a lambda that returns a response. A
        // null manager is handled by an expectation and an early return.
        auto* shown = dynamic_cast<CBLookupItemListChild*>(document->newListWindow());
        EXPECT_NE(shown, nullptr);
        if (!shown)
            return CBModalResponseClosed;
        EXPECT_EQ(shown->currentListKey(), QStringLiteral("Genre"));
        EXPECT_EQ(shown->selectedRows().size(), 1);
        if (shown->selectedRows().size() == 1)
            EXPECT_EQ(shown->selectedRows().first()->item()->valueForKey(QStringLiteral("DisplayName")).toString(),
                  QStringLiteral("Jazz"));
        // isVisibleTo() asks whether the button would show if its window did, so the answer does
        // not depend on the window being on screen.
        EXPECT_FALSE(shown->mergeButton()->isVisibleTo(shown->window()));
        bool hidden = false;
        EXPECT_FALSE(shown->validateMenuItem(QStringLiteral("doMergeToMostUsed:"), &hidden));
        EXPECT_TRUE(hidden);
        // The panel opens 0.05 s later, on the value.
        clock.advance(0.04);
        EXPECT_EQ(shown->currentPanel(), nullptr);
        // The panel's answer must be in place before the clock passes 0.05 s. The clock stands at
        // 0.04 s here, and the next step takes it to 0.06 s.
        answerPanel([](CBLookupItemPanel* panel) {
            EXPECT_EQ(panel->outletName(), QStringLiteral("lookupPanel"));
            EXPECT_EQ(panel->fieldForKey(QStringLiteral("DisplayName"))->text(), QStringLiteral("Jazz"));
            panel->cancelButton()->click();
        });
        clock.advance(0.02);
        EXPECT_NE(shown->currentPanel(), nullptr);
        // The panel is still open until this call runs the answer, which presses Cancel; only then
        // does currentPanel() become null.
        runner().deliverPendingSheets();
        EXPECT_EQ(shown->currentPanel(), nullptr);
        checked = true;
        shown->window()->close();
        return CBModalResponseClosed;
    });
    document->editLookupLists(QStringLiteral("Genre"));
    EXPECT_TRUE(checked);
    // The document lets the manager go once its run is over.
    EXPECT_TRUE(processEventsUntil([&managerWindow] { return managerWindow.isNull(); }));
    // Opening the panel and cancelling it must leave the data exactly as it was.
    EXPECT_EQ(now(), before);
    // Taken once: the next opening may merge again.
    EXPECT_TRUE(document->allowLookupItemMerge());
    EXPECT_TRUE(document->displayNameOfItemToEdit().isEmpty());
}

TEST_F(CBLookupItemListTest, AWrongNameSelectsNothingAndOpensNoPanel)
{
    // The category and the name must be set before loadWindow(), which uses them to choose the
    // list and the row; hence no open() here.
    manager = std::make_unique<CBLookupItemListChild>();
    manager->setRootDocument(document.get());
    manager->setLoadCategory(QStringLiteral("Genre"));
    // The stored value is "Jazz", so the match is exact, including case.
    manager->setDisplayNameOfItemToEdit(QStringLiteral("jazz"));
    manager->loadWindow();
    EXPECT_TRUE(manager->selectedRows().isEmpty());
    // Far beyond the 0.05 s after which a panel would open, so its absence is not just a matter of
    // waiting too briefly.
    clock.advance(1);
    EXPECT_EQ(manager->currentPanel(), nullptr);
}

TEST_F(CBLookupItemListTest, MergeMenusListTheSelection)
{
    open(QStringLiteral("Genre"));
    // Selected as Soul, Rock, to show below that the menu does not follow the order of selecting.
    select({QStringLiteral("Soul"), QStringLiteral("Rock")});
    EXPECT_TRUE(manager->mergeButton()->isEnabled());
    // In table order, as the selection has its rows.
    EXPECT_EQ(manager->mergeMenuTitles(), (QStringList{QStringLiteral("Rock"), QStringLiteral("Soul")}));
    EXPECT_EQ(manager->mergeToMenu()->actions().size(), 2);
    select({QStringLiteral("Soul")});
    // Merging needs at least two rows, while editing is possible with one.
    EXPECT_FALSE(manager->mergeButton()->isEnabled());
    EXPECT_TRUE(manager->editButton()->isEnabled());
}

TEST_F(CBLookupItemListTest, InListEditingMakesOnlyTheNameColumnsEditableAndSavesOnLeaving)
{
    open(QStringLiteral("Artist"));
    QAbstractItemModel* model = manager->mainTableView()->model();
    // Titles of the columns that can be edited, judged by the flags of row 0, so the list must not
    // be empty. The loop starts at 1 to skip the icon column, and column - 1 turns a model column
    // back into an index of columnTitles().
    const auto editable = [&] {
        QStringList titles;
        for (int column = 1; column < model->columnCount(); ++column) {
            if (model->flags(model->index(0, column)) & Qt::ItemIsEditable)
                titles.append(manager->columnTitles()[column - 1]);
        }
        return titles;
    };
    EXPECT_TRUE(editable().isEmpty());
    manager->toggleEditListMode(true);
    // Sort Name is not among them: it is derived from the other names, as the saved result below
    // shows.
    EXPECT_EQ(editable(), (QStringList{QStringLiteral("Display Name"), QStringLiteral("First Name"),
                                       QStringLiteral("Last Name"), QStringLiteral("The"), QStringLiteral("URL")}));
    EXPECT_EQ(manager->editInListButton()->text(), QStringLiteral("Editing..."));

    // No panel in this mode.
    select({QStringLiteral("Tom Reed")});
    manager->openPanelWithCurrentSelection();
    EXPECT_EQ(manager->currentPanel(), nullptr);

    const int rowIndex = int(manager->arrangedRows().indexOf(row(QStringLiteral("Tom Reed"))));
    const int column = int(manager->columnTitles().indexOf(QStringLiteral("Last Name"))) + 1;
    // Writes through the model, as a cell editor does when it commits.
    EXPECT_TRUE(model->setData(model->index(rowIndex, column), QStringLiteral("Reeder")));
    manager->toggleEditListMode(false);
    EXPECT_TRUE(editable().isEmpty());
    EXPECT_EQ(manager->editInListButton()->text(), QStringLiteral("Edit in List"));
    // Saved on leaving, the sort name renewed with it.
    const QString person = QStringLiteral("PersonDelegate(%1)").arg(nameOf(value("ArtistPerson", QStringLiteral("Tom Reed"))));
    // The whole store on disk is compared with its state before the test, so any further change
    // would show up as an extra line. arg() fills in every %1 at once.
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()),
              QStringLiteral("- %1.LastName = \"Reed\"\n- %1.SortName = \"Reed, Tom\"\n"
                             "+ %1.LastName = \"Reeder\"\n+ %1.SortName = \"Reeder, Tom\"").arg(person));
}

TEST_F(CBLookupItemListTest, SelectUnusedSelectsExactlyTheUnusedValues)
{
    open(QStringLiteral("Genre"));
    // A selection is made beforehand to show that the command replaces it: Jazz is in use and must
    // not stay selected.
    select({QStringLiteral("Jazz")});
    manager->tableMenuSelectUnused();
    ASSERT_EQ(manager->selectedRows().size(), 1);
    EXPECT_EQ(manager->selectedRows().first(), row(QStringLiteral("Unused")));
    open(QStringLiteral("Studio"));
    select({QStringLiteral("Abbey")});
    manager->tableMenuSelectUnused();
    // When no value is unused there is nothing to select, and the earlier selection stays as it
    // was.
    EXPECT_EQ(manager->selectedRows().first(), row(QStringLiteral("Abbey")));
}

TEST_F(CBLookupItemListTest, ColumnWidthsAndTheSortAreKeptOnCloseAndShared)
{
    open(QStringLiteral("Genre"));
    // Column 2 counts the icon column as 0, and the same number ends the key under which the width
    // is stored.
    manager->mainTableView()->setColumnWidth(2, 173);
    const int used = int(manager->columnKeys().indexOf(QStringLiteral("used"))) + 1;
    // The header's signal is emitted directly. The first click sorts by the column and the second
    // reverses the order, which puts Rock, used 3 times, ahead of Jazz with 2.
    Q_EMIT manager->mainTableView()->horizontalHeader()->sectionClicked(used);
    Q_EMIT manager->mainTableView()->horizontalHeader()->sectionClicked(used);
    // Descending by use count.
    EXPECT_EQ(manager->arrangedRows().first(), row(QStringLiteral("Rock")));
    manager->window()->close();
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("lookuplistcolumn_2")).toDouble(), 173.0);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesLastOpenedEditLookupSortKey")), QStringLiteral("used"));
    // False stands for descending.
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("kPreferencesLastOpenedEditLookupSortKeyOrder")));

    // Widths by position, for every list; the sort when the list has the key.
    open(QStringLiteral("Artist"));
    EXPECT_EQ(manager->mainTableView()->columnWidth(2), 173);
    EXPECT_EQ(manager->arrangedRows().first(), row(QStringLiteral("Ann Berg")));
    // The sort survives a visit to another list: Rock is first again by use count, while by name
    // Jazz would come before it.
    open(QStringLiteral("Genre"));
    EXPECT_EQ(manager->arrangedRows().first(), row(QStringLiteral("Rock")));
}

} // namespace
