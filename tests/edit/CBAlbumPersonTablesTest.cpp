/*
 * Drives the album edit sheet's six person tables (artists, musicians, credits, composers,
 * compositions, conductors) and checks what ends up in the rows, in the albums and in the store.
 * Nearly all the work runs inside editSheet, which opens the sheet through the document, loads the
 * tables, hands the sheet to a lambda and ends the sheet if the lambda has not. Lambdas add rows
 * with addNamed or with real keys and clicks, then commit or cancel. Results are read from the
 * table models during the edit, and afterwards from the albums or by comparing the dumps before,
 * now() and onDisk(). Several writes and cell edits happen a moment later in the event loop, so
 * those steps wait with processEventsUntil before they look.
 */
#include "CBEditFlowFixture.h"

#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBProxyRows.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBEditControls.h"
#include "shell/CBLazyComboBox.h"
#include "platform/CBBinding.h"
#include "shell/CBWidgetBinding.h"
#include "store/CBFetchRequest.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace {

// Keys as the system hands them to the focused line of a combo box.
void typeKey(QWidget* widget, int key, const QString& text = QString())
{
    // sendEvent delivers straight to the given widget before it returns, so this works without an
    // active window or keyboard focus. Tests that care where a key really goes use QTest with
    // keyboardTarget instead.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}
// Only the letters A to Z get their own key code: 'b' becomes Key_A + ('B' - 'A') = Key_B.
// Everything else, such as the blank in "Bo Andersson", goes as Key_Space, but the event still
// carries the real character as its text, and that is what a line edit inserts.
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        typeKey(widget, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, QString(c));
}

// Where the application sends a key: to an open popup (a list that took the keyboard), else to the
// focus widget.
QWidget* keyboardTarget()
{
    // The popup comes first because an open popup takes the keyboard from the window below it. A
    // popup without a focus child gets the key itself.
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    // This is null while no window of the application is active, so callers bring the sheet up
    // with shownWithKeyboard first.
    return QApplication::focusWidget();
}

// Whether a cell editor is open at the current cell.
bool isEditing(QAbstractItemView* table)
{
    // indexWidget returns the open editor of a cell, and null for a cell without one or when there
    // is no current cell.
    return table->indexWidget(table->currentIndex()) != nullptr;
}

// Whether the widget (or its line) is its window's focus, active window or not.
bool holdsFocus(QWidget* widget)
{
    // The window remembers its focus child even while it is inactive, unlike
    // QApplication::focusWidget. An editable combo box passes the focus to its line edit, so a
    // focused descendant counts as well.
    QWidget* focus = widget->window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The order is that of the kind argument of addNamed: 0 is artist, 1 musician, 2 credit, 3
// composer, 4 composition, 5 conductor. A loop below uses one index for both, so the two lists
// have to stay in step.
const QStringList kTables{"editableArtistTable",      "editableMusicianTable",  "editableCreditTable",
                          "editableComposerTable",    "editableCompositionTable", "editableConductorTable"};

// The sheet opened on albums as the document opens it, with the person tables loaded.
class CBAlbumPersonTablesTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because delegate, document, context() and the albums used
        // below come from it.
        CBEditFlowFixture::SetUp();
        // The user's labels of the credit roles, as the program reads them at start-up.
        delegate.initFieldNameMetadata();
        // These names all contain "an", as does the Ann Berg of the albums, but only Anna Lind and
        // Joanne Ek contain "ann". The combo box test relies on that difference.
        for (const char* name : {"Anna Lind", "Joanne Ek", "Bo Andersson"})
            CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("DisplayName"),
                                         QString::fromLatin1(name), context());
        // The persons are saved before the dump is taken, so that before describes a stored state
        // and a cancelled edit can be compared with it.
        ASSERT_TRUE(document->saveDocument());
        before = now();
    }

    // Opens the sheet on the selected albums and runs work inside it. A failed ASSERT in work only
    // leaves the lambda, so the cleanup after it still runs; a failed ASSERT in this method only
    // leaves this method, and the test goes on.
    void editSheet(const QList<CBCollectible*>& selected, std::function<void(CBEditItemWithOutlets*)> work)
    {
        // The answer has to be registered before editItems asks for the sheet, because it is what
        // runs when the window comes up. It holds its own copy of work.
        runner().answerWindow([this, work](QWidget*) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(document->editController());
            EXPECT_TRUE(sheet);
            if (!sheet)
                return CBModalResponseClosed;
            QDialog* window = sheet->window();
            // The sheet's own OK button comes with its fields; the tables only need one to find.
            if (!window->findChild<QPushButton*>(QStringLiteral("okButton"))) {
                // The window is the parent and so owns the button. It is made the default button
                // because one test follows how the default moves away while a name is typed and
                // comes back.
                auto* ok = new QPushButton(QStringLiteral("OK"), window);
                ok->setObjectName(QStringLiteral("okButton"));
                ok->setDefault(true);
            }
            // The tables are filled before work runs, so every lambda may read rows straight away.
            sheet->loadPersonTables();
            work(sheet);
            // After commitWindow or cancelWindow the document has no edit controller and nothing
            // is left to cancel. Otherwise, as when work stopped at a failed check, the sheet is
            // cancelled here so that it does not stay open.
            if (document->editController())
                sheet->cancelWindow();
            // Where the sheet's end of an item edit lets go of the tables' rows.
            sheet->endPersonTables();
            return CBModalResponseClosed;
        });
        // The third argument names the controller class to open; the answer above casts to that
        // same class and reports an error if another one came up.
        ASSERT_TRUE(document->editItems(allAlbums(), selected, QStringLiteral("CBEditItemWithOutlets")));
        runner().deliverPendingSheets();
        // Checked after deliverPendingSheets has run the answer, so a controller that is still set
        // means the edit did not finish.
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    // Shows the sheet with the keyboard (false when it did not come up); `clickTab` clicks a page's
    // tab with the mouse.
    static bool shownWithKeyboard(CBEditItemWithOutlets* sheet)
    {
        // Showing is not enough: the window system activates a window some time later, and until
        // then QApplication has no focus widget for keyboardTarget to return. Hence the wait,
        // whose result the caller asserts.
        QWidget* window = sheet->window();
        window->show();
        window->activateWindow();
        return processEventsUntil([&] { return window->isActiveWindow(); });
    }
    static void clickTab(CBEditItemWithOutlets* sheet, const QString& page)
    {
        // The tab is looked up through its page's outlet name, so the order of the tabs does not
        // matter. The click goes to the middle of the tab's rectangle, in the tab bar's own
        // coordinates.
        QTabBar* tabs = sheet->tabView()->tabBar();
        clickOnScreen(tabs, tabs->tabRect(sheet->tabView()->indexOf(sheet->outlet(page))).center());
    }
    template<typename W>
    static W* find(CBEditItemWithOutlets* sheet, const QString& name)
    {
        // A fatal ASSERT is not possible in a function that returns a value, so a missing widget
        // is reported here and the null goes back to the caller. W has to match the widget's class
        // too: a child with the right name but another type is not found.
        W* widget = sheet->window()->findChild<W*>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    // Reads the text the model shows, from top to bottom, so the order of the rows is part of what
    // is compared. A table without rows gives an empty list.
    static QStringList column(QAbstractItemView* table, int column)
    {
        QStringList values;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            values.append(table->model()->index(row, column).data().toString());
        return values;
    }
    // Follows each role object to its person through personKey and skips roles that have no
    // person. The names are sorted, so comparisons with this list say who is credited but not in
    // which order; order is checked through column() or the ranks.
    static QStringList displayNames(const QVariant& roles, const QString& personKey)
    {
        QStringList names;
        for (const QVariant& role : roles.toList())
            if (CBObject* person = CBObjectFromVariant(CBObjectFromVariant(role)->valueForKey(personKey)))
                names.append(person->valueForKey(QStringLiteral("DisplayName")).toString());
        names.sort();
        return names;
    }
    // Counts through a fetch in the edit's own context, so persons made in a sheet that is not yet
    // committed are counted too. The comparison respects letter case: with "Nia Vale" present,
    // "nia vale" counts 0.
    int personsNamed(const QString& entity, const QString& name) const
    {
        CBFetchRequest request(entity);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName == %@"), {name}));
        return int(context()->executeFetchRequest(request).size());
    }
    // Adds a row as Return in the entry box does: the table's own button is the sender.
    static void addNamed(CBEditItemWithOutlets* sheet, int kind, const QString& name)
    {
        // The kind has to be 0 to 5. Widgets use the singular but the credit action is plural, so
        // kind 2 fills editableCreditComboBox, passes editableCreditButton and calls
        // "addCredits:", while kind 0 calls "addArtist:".
        const QString names[] = {"Artist", "Musician", "Credit", "Composer", "Composition", "Conductor"};
        // The text has to be in the box before the action runs, because the action receives only
        // the button and takes the name from the entry box.
        find<QComboBox>(sheet, QStringLiteral("editable%1ComboBox").arg(names[kind]))->setEditText(name);
        sheet->performSelector(QStringLiteral("add%1:").arg(kind == 2 ? QStringLiteral("Credits") : names[kind]),
                               {QVariant::fromValue<QObject*>(find<QPushButton>(sheet, QStringLiteral("editable%1Button").arg(names[kind])))});
    }
};

TEST_F(CBAlbumPersonTablesTest, SixTablesGetTheirColumnsFromTheRecords)
{
    editSheet({albums[0].album}, [](CBEditItemWithOutlets* sheet) {
        struct Case
        {
            QString table;
            QStringList headers;
            int editTag; // the pick list of the edit-button column (index 1)
        };
        // Headers are listed in column order, and an empty string is a column without a title.
        // Column 0 is the drag handle, column 1 the edit button and the last one the remove
        // button, so a new column in the sheet shifts the column numbers used in the other tests.
        const QList<Case> cases = {
            {"editableArtistTable", {"", "", "Display Name", "First Name", "Last Name", "Sort Name", "ID", ""}, 2},
            {"editableMusicianTable",
             {"", "", "Display Name", "First Name", "Last Name", "Sort Name", "Instrument", "", "ID", ""},
             8},
            {"editableCreditTable", {"", "", "Role", "Display Name", "First Name", "Last Name", "Sort Name", "ID", ""}, 9},
            {"editableComposerTable", {"", "", "Display Name", "First Name", "Last Name", "Sort Name", "ID", ""}, 3},
            {"editableCompositionTable", {"", "", "Display Name", "Composer", "", "Key", "", "Opus", "Date", "ID", ""}, 14},
            {"editableConductorTable", {"", "", "Display Name", "First Name", "Last Name", "Sort Name", "ID", ""}, 16},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.table.toStdString());
            auto* table = find<CBEditableTableView>(sheet, c.table);
            ASSERT_TRUE(table);
            // The titles are read through the model rather than the header view, one per section,
            // so a missing or additional column shows up as a difference in length.
            QStringList headers;
            for (int section = 0; section < table->model()->columnCount(); ++section)
                headers.append(table->model()->headerData(section, Qt::Horizontal).toString());
            EXPECT_EQ(headers, c.headers);
            // The header of column 1 carries the tag of its pick list under Qt::UserRole.
            EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal, Qt::UserRole).toInt(), c.editTag);
            // In all six tables the ID column stands directly before the remove column, so last -
            // 1 is the ID whatever the table's width: column 6 of 8 for artists, 8 of 10 for
            // musicians.
            const int last = table->model()->columnCount() - 1;
            EXPECT_EQ(table->horizontalHeader()->sectionSize(last), 20) << "the remove column";
            EXPECT_EQ(table->horizontalHeader()->sectionSize(0), 20) << "the drag handle";
            // Not-edited columns (sort name, ID) cannot be typed in; names can.
            EXPECT_FALSE(table->model()->index(0, last - 1).flags() & Qt::ItemIsEditable);
        }
        // The records the tables do not show on their own.
        struct Record
        {
            const char* key;
            const char* editType;
            bool forbidEmpty;
        };
        // Of these keys only DisplayName and Role refuse an empty value. SortName has an empty
        // edit type, which goes with a column that is shown but not typed in.
        for (const Record& r : {Record{"DisplayName", "editableTextField", true}, Record{"Role", "notEditableComboBox", true},
                                Record{"FirstName", "editableTextField", false}, Record{"Date", "editableDateField", false},
                                Record{"SortName", "", false}, Record{"KeyButton", "editableButton", false}}) {
            const _CBEditPersonTableColumnMetadata record = sheet->tableColumnMetadataForKey(QLatin1String(r.key));
            EXPECT_EQ(record.editType, QLatin1String(r.editType)) << r.key;
            EXPECT_EQ(record.forbidEmpty, r.forbidEmpty) << r.key;
        }
        // An unknown key gives a null record instead of failing, so callers can ask for a key
        // without knowing that it exists.
        EXPECT_TRUE(CBEditPersonTableColumnMetadataIsNull(sheet->tableColumnMetadataForKey(QStringLiteral("Nope"))));
        // The credit roles' labels, as the user named them.
        EXPECT_EQ(sheet->valueForKey(QStringLiteral("producerTitle")).toString(), QStringLiteral("Producer"));
        EXPECT_EQ(sheet->valueForKey(QStringLiteral("engineerTitle")).toString(), QStringLiteral("Engineer"));

        // Any key list works: three keys give three columns and the remove button.
        CBEditableTableView scratch;
        scratch.setObjectName(QStringLiteral("scratch"));
        // A controller of its own, filled with the rows the sheet's artist controller shows now,
        // keeps the scratch table apart from the sheet's own artist table.
        auto shown = std::make_shared<CBArrayController>();
        shown->setContent(sheet->artistsArrayController()->arrangedObjects());
        sheet->addColumnsToPersonTable(&scratch, shown,
                                       {QStringLiteral("Dragging"), QStringLiteral("EditArtist"), QStringLiteral("DisplayName")},
                                       QString());
        // Columns follow the order of the key list: Dragging is 0, EditArtist 1, DisplayName 2,
        // and the remove button is appended as 3.
        EXPECT_EQ(scratch.model()->columnCount(), 4);
        EXPECT_EQ(column(&scratch, 2), QStringList{"Ann Berg"});
    });
}

TEST_F(CBAlbumPersonTablesTest, SingleEditShowsAddsAndRemovesEntriesInsideTheItemsEdit)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        auto* artists = find<CBEditableTableView>(sheet, QStringLiteral("editableArtistTable"));
        auto* credits = find<CBEditableTableView>(sheet, QStringLiteral("editableCreditTable"));
        // These are the rows the album brings along: one artist, two credits and no composer.
        // Later counts in this and other tests start from them.
        EXPECT_EQ(column(artists, 2), QStringList{"Ann Berg"});
        EXPECT_EQ(column(credits, 3), (QStringList{"Ed Lund", "Pia Moss"}));
        EXPECT_EQ(column(credits, 2), (QStringList{"Engineer", "Producer"})) << "roles by their labels";
        EXPECT_EQ(column(find<CBEditableTableView>(sheet, QStringLiteral("editableComposerTable")), 2), QStringList());

        // A new name makes a person and an entry, selected, its name cell being edited.
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        // The new entry goes to the end, so it is row 1, which is also the selection index
        // expected below.
        EXPECT_EQ(column(artists, 2), (QStringList{"Ann Berg", "Nia Vale"}));
        EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Nia Vale")), 1);
        EXPECT_EQ(sheet->artistsArrayController()->selectionIndex(), 1);
        EXPECT_TRUE(isEditing(artists));
        EXPECT_EQ(artists->currentIndex().column(), 2);
        // The box is emptied by the add, so the next name starts from nothing.
        EXPECT_EQ(find<QComboBox>(sheet, QStringLiteral("editableArtistComboBox"))->currentText(), QString());
        // An existing name links its person: no second one.
        addNamed(sheet, 0, QStringLiteral("Anna Lind"));
        EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Anna Lind")), 1);
        // Read from the album while the sheet is still open: the entries are made on the album
        // during the edit, not at OK.
        EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
                  (QStringList{"Ann Berg", "Anna Lind", "Nia Vale"}));
        // An empty entry box adds nothing; another sender adds a row without a person.
        find<QComboBox>(sheet, QStringLiteral("editableArtistComboBox"))->setEditText(QString());
        sheet->addArtist(nullptr);
        // Still Ann Berg, Nia Vale and Anna Lind: with the box empty, a call without a sender has
        // added no row.
        EXPECT_EQ(sheet->artistsProxy.size(), 3);

        // Removing the middle one of three leaves ranks 0 and 1, and its role is gone.
        sheet->artistsArrayController()->setSelectionIndex(1);
        // A null table removes nothing, although a row is selected. If it did, the real removal
        // below would leave one row and not two.
        sheet->removeEditableItemInTable(nullptr);
        // The row to remove is made the table's current one first. Row 1 is Nia Vale, between Ann
        // Berg and Anna Lind.
        artists->setCurrentIndex(artists->model()->index(1, 2));
        sheet->removeEditableItemInTable(artists);
        EXPECT_EQ(column(artists, 2), (QStringList{"Ann Berg", "Anna Lind"}));
        QList<int> ranks;
        // The rank sits on the role object behind the row, not on the row, so each proxy is
        // followed to its managed item. Anna Lind stood third and now has to hold rank 1, without
        // a gap after Ann Berg's 0.
        for (CBObject* row : sheet->artistsArrayController()->arrangedObjects())
            ranks.append(dynamic_cast<CBProxyItem*>(row)->lastManagedItem()->valueForKey(QStringLiteral("Rank")).toInt());
        EXPECT_EQ(ranks, (QList<int>{0, 1}));
        EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
                  (QStringList{"Ann Berg", "Anna Lind"}));

        // A credit starts as role 1 and its role cell opens a moment later.
        addNamed(sheet, 2, QStringLiteral("Lu Ming"));
        // The add leaves the new row selected. With no selection value(0) gives null, the cast
        // stays null and the check stops the lambda.
        auto* credit = dynamic_cast<CBProxyItem*>(sheet->creditsArrayController()->selectedObjects().value(0));
        ASSERT_TRUE(credit);
        EXPECT_EQ(credit->lastManagedItem()->valueForKey(QStringLiteral("RoleID")).toInt(), 1);
        // The position is looked up in the arranged rows instead of taken as the last one, because
        // the table shows the controller's order.
        const int shown = int(sheet->creditsArrayController()->arrangedObjects().indexOf(credit));
        // The role cell is made current from the event loop and not within the add, so looking at
        // once would still see the old cell. Column 2 of the credit table is the role.
        ASSERT_TRUE(processEventsUntil([&] { return credits->currentIndex() == credits->model()->index(shown, 2); }));
        EXPECT_EQ(credits->editedColumnMetadata().columnKey, QStringLiteral("Role"));
        // The editor is closed without a choice, so the commit that follows does not meet a cell
        // that is still being edited.
        credits->closePersistentEditor(credits->currentIndex());
        sheet->commitWindow();
    });
    // Checked again after the sheet has ended, to show that committing neither loses nor doubles
    // an entry.
    EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
              (QStringList{"Ann Berg", "Anna Lind"}));
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Lu Ming")));
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "") << "what the sheet left is what is stored";
}

TEST_F(CBAlbumPersonTablesTest, CancelTakesBackEntriesAndPersonsAdded)
{
    editSheet({albums[1].album}, [](CBEditItemWithOutlets* sheet) {
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        addNamed(sheet, 3, QStringLiteral("Otto Kern"));
        // removeCredits takes no row and works on the selection, so the first credit is selected
        // before it.
        sheet->creditsArrayController()->setSelectionIndex(0);
        sheet->removeCredits();
        sheet->cancelWindow();
    });
    // One comparison covers everything: the two new persons and their entries have to be gone and
    // the removed credit has to be back, just as SetUp left the store.
    EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
}

TEST_F(CBAlbumPersonTablesTest, MultipleEditStartsEmptyAndAddsOneEntryPerAlbum)
{
    // The middle album is left out on purpose. It has the same artist and shows at the end that an
    // album outside the selection is not touched.
    const QList<CBCollectible*> both{albums[0].album, albums[2].album};
    editSheet(both, [&](CBEditItemWithOutlets* sheet) {
        // Both albums list Ann Berg, yet no table shows her: in a multiple edit the rows stand for
        // what is added in this edit, not for what the albums already have.
        for (const QString& name : kTables)
            EXPECT_EQ(find<QAbstractItemView>(sheet, name)->model()->rowCount(), 0) << name.toStdString();
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        addNamed(sheet, 5, QStringLiteral("Ada Holm"));
        ASSERT_EQ(sheet->artistsProxy.size(), 1);
        // One row stands for two role objects, one on each album, so a change to the row can reach
        // both albums.
        EXPECT_EQ(sheet->artistsProxy.first()->managedItems().size(), 2) << "one role object per album";
        sheet->commitWindow();
    });
    // The albums get separate role objects but share one person. A person for each album would
    // give 2 here.
    EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Nia Vale")), 1);
    for (CBCollectible* album : both) {
        EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
                  (QStringList{"Ann Berg", "Nia Vale"}));
        EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Conductors")), QStringLiteral("ConductorPerson")),
                  QStringList{"Ada Holm"});
    }
    EXPECT_EQ(displayNames(albums[1].album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
              QStringList{"Ann Berg"});
}

TEST_F(CBAlbumPersonTablesTest, AnEditedCellIsWrittenBackAfterTheEditUnlessAnEmptyValueIsForbidden)
{
    editSheet({albums[0].album}, [](CBEditItemWithOutlets* sheet) {
        auto* table = find<CBEditableTableView>(sheet, QStringLiteral("editableArtistTable"));
        ASSERT_TRUE(table);
        // Both the row and its person are fetched before the edits, so the checks below read the
        // stored object itself and not the text in the cell.
        CBObject* row = sheet->artistsArrayController()->arrangedObjects().value(0);
        CBObject* person = CBObjectFromVariant(row->valueForKey(QStringLiteral("Person")));
        ASSERT_TRUE(person);
        struct Case
        {
            const char* name;
            int column;
            QString typed;
            const char* key;
            QVariant stored;
        };
        // The cases run in this order on the same row and build on each other: the refused empty
        // name has to leave the "Ann-Marie Berg" of the first case, and the emptied first name
        // removes the "Ann" of the third.
        const QList<Case> cases = {
            {"a new display name", 2, "Ann-Marie Berg", "DisplayName", "Ann-Marie Berg"},
            {"display name emptied: refused", 2, "", "DisplayName", "Ann-Marie Berg"},
            {"a first name", 3, "Ann", "FirstName", "Ann"},
            {"first name emptied: nil", 3, "", "FirstName", QVariant()},
        };
        // Counts the model's change signals, which tells the moment the row is written, even when
        // the value written equals the old one, as it does for the refused name.
        int written = 0;
        QObject::connect(table->model(), &QAbstractItemModel::dataChanged, table, [&written] { ++written; });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QModelIndex cell = table->model()->index(0, c.column);
            table->setCurrentIndex(cell);
            table->edit(cell);
            auto* field = qobject_cast<QLineEdit*>(table->indexWidget(cell));
            ASSERT_TRUE(field);
            field->setText(c.typed);
            const int writes = written;
            // The delegate is called directly, as the view does when an edit ends, so the test
            // does not depend on focus changes. The editor has to be open still, because its text
            // is read here.
            table->itemDelegateForColumn(c.column)->setModelData(field, table->model(), cell);
            table->closePersistentEditor(cell);
            // Not yet: the row is written once the edit is over.
            EXPECT_EQ(written, writes);
            // The write comes from the event loop. Reading the person before it would find the
            // value of the previous case.
            ASSERT_TRUE(processEventsUntil([&] { return written > writes; }));
            EXPECT_TRUE(sheet->isValid());
            const QVariant stored = person->valueForKey(QLatin1String(c.key));
            // Nil gets a check of its own because nil and an empty string both turn into "" with
            // toString, so comparing texts could not tell them apart.
            if (CBIsNil(c.stored))
                EXPECT_TRUE(CBIsNil(stored)) << stored.toString().toStdString();
            else
                EXPECT_EQ(stored.toString(), c.stored.toString());
        }
        sheet->commitWindow();
    });
}

TEST_F(CBAlbumPersonTablesTest, CompletionListsHoldNamesContainingTheTextWithAnExactMatchFirst)
{
    // These exist before the sheet opens. Three of the four contain "piano", in different places
    // and letter case, and Organ contains none of it.
    for (const char* name : {"Grand piano", "Piano", "Piano bass", "Organ"})
        CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"), QString::fromLatin1(name),
                                     context());
    editSheet({albums[0].album}, [](CBEditItemWithOutlets* sheet) {
        auto* musicians = find<CBEditableTableView>(sheet, QStringLiteral("editableMusicianTable"));
        auto* credits = find<CBEditableTableView>(sheet, QStringLiteral("editableCreditTable"));
        struct Case
        {
            const char* name;
            CBEditableTableView* table;
            int column;
            QString typed;
            QStringList list;
        };
        // The list is copied because the expected order is built by moving an entry, and the
        // application's own list must stay as it is.
        const QStringList roles = *CBApplication::sharedApplication()->delegate()->AllRoles();
        QStringList producerFirst = roles;
        // Only the typed role moves to the front and the others keep their order. Typing a role
        // does not filter the list: all roles stay on offer.
        producerFirst.move(roles.indexOf(QStringLiteral("Producer")), 0);
        // "Piano" is contained in three names, which sort as Grand piano, Piano, Piano bass; the
        // exact match is then taken out and put first. "PIA" equals none of them, so its three
        // matches stay sorted.
        const QList<Case> cases = {
            {"any case, sorted", musicians, 6, "PIA", {"Grand piano", "Piano", "Piano bass"}},
            {"an exact name first", musicians, 6, "Piano", {"Piano", "Grand piano", "Piano bass"}},
            {"nothing typed: all", musicians, 6, "", {"Grand piano", "Organ", "Piano", "Piano bass"}},
            {"no match", musicians, 6, "Harp", {}},
            {"a text column offers nothing", musicians, 2, "Pia", {}},
            {"the roles, the one typed first", credits, 2, "Producer", producerFirst},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // completionsForTable is given no column, so the cell has to be announced first.
            // Without this call the answer would be for the column of the case before.
            sheet->updateMetadataFor(c.table, c.column, 0);
            EXPECT_EQ(sheet->completionsForTable(c.table, c.typed), c.list);
        }
        sheet->commitWindow();
    });
}

TEST_F(CBAlbumPersonTablesTest, PersonComboBoxListsAndReturnWhileTyping)
{
    editSheet({albums[0].album}, [](CBEditItemWithOutlets* sheet) {
        auto* box = find<CBLazyComboBox>(sheet, QStringLiteral("editableArtistComboBox"));
        auto* ok = find<QPushButton>(sheet, QStringLiteral("okButton"));
        sheet->window()->show();
        // Focus comes first so that the box is being typed in, the state in which it takes Return
        // away from the OK button.
        box->setFocus();
        struct Case
        {
            const char* typed;
            QStringList list;
        };
        // One character: no list; two: a fetch; more: a filter of what was fetched.
        const QList<Case> cases = {
            {"a", {}},
            {"an", {"Ann Berg", "Anna Lind", "Bo Andersson", "Joanne Ek"}},
            {"ann", {"Ann Berg", "Anna Lind", "Joanne Ek"}},
            {"anna", {"Anna Lind"}},
            {"annx", {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // Each case starts from an empty line and types its text key by key, so "anna" passes
            // through "a", "an" and "ann" and uses both the fetch and the filter.
            box->lineEdit()->clear();
            typeText(box->lineEdit(), QLatin1String(c.typed));
            QStringList list;
            for (int index = 0; index < box->count(); ++index)
                list.append(box->itemText(index));
            // Sorted because only the contents of the list matter here, not their order.
            list.sort();
            EXPECT_EQ(list, c.list);
            EXPECT_EQ(box->currentText(), QLatin1String(c.typed)) << "the list leaves the typed text alone";
            EXPECT_FALSE(ok->isDefault()) << "Return belongs to the box while it is typed in";
        }
        box->hidePopup();
        box->lineEdit()->clear();
        typeText(box->lineEdit(), QStringLiteral("Bo Andersson"));
        // Return goes to the box itself, not to its line edit as the letters do.
        typeKey(box, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_EQ(column(find<QAbstractItemView>(sheet, QStringLiteral("editableArtistTable")), 2),
                  (QStringList{"Ann Berg", "Bo Andersson"}));
        // Directly after the add OK is still not the default, so the Return that added the name
        // cannot press it as well. The default comes back later, from the event loop.
        EXPECT_FALSE(ok->isDefault());
        ASSERT_TRUE(processEventsUntil([&] { return ok->isDefault(); })) << "Return is OK's again after the typing";

        // Return in an empty box moves on: musicians to credits and back.
        auto* musician = find<CBLazyComboBox>(sheet, QStringLiteral("editableMusicianComboBox"));
        auto* credit = find<CBLazyComboBox>(sheet, QStringLiteral("editableCreditComboBox"));
        musician->setFocus();
        typeKey(musician, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(holdsFocus(credit));
        typeKey(credit, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(holdsFocus(musician));
        // The album brings two credits and no musician, so a sum of 2 means that neither Return
        // made a row.
        EXPECT_EQ(sheet->musiciansProxy.size() + sheet->creditsProxy.size(), 2) << "nothing added";
        sheet->commitWindow();
    });
}

// Typed as a person types: keys go to whatever has the focus (the open list, if it took it), and
// clicks go through the window system, so an open list that grabbed the mouse would take them.
TEST_F(CBAlbumPersonTablesTest, KeysTypedWhileTheListShowsGoIntoTheBoxAndPlusAddsTheTypedName)
{
    // One person of this name for each of the two tables, because each table searches its own kind
    // of person. Without them no list would open for "Zo".
    for (const char* entity : {"ArtistPerson", "ComposerPerson"})
        CBItem::objectWithEntityName(QLatin1String(entity), QStringLiteral("DisplayName"), QStringLiteral("Zoe Test"), context());
    // A QPointer turns null when its widget is deleted, so the lists can be watched after the
    // sheet and its window are gone.
    QList<QPointer<QWidget>> lists;
    editSheet({albums[0].album}, [&lists](CBEditItemWithOutlets* sheet) {
        ASSERT_TRUE(shownWithKeyboard(sheet));
        clickTab(sheet, QStringLiteral("tabPersons"));
        // The target is looked up at each call but then gets the whole string. Text is therefore
        // typed in pieces, "Zo" and then "e T": the second piece goes to whatever holds the
        // keyboard once the list has opened.
        const auto type = [](const QString& keys) { QTest::keyClicks(keyboardTarget(), keys); };
        const auto press = [](Qt::Key key) { QTest::keyClick(keyboardTarget(), key); };
        const auto click = [](QWidget* widget) { clickOnScreen(widget); };
        for (const QString kind : {"Artist", "Composer"}) {
            SCOPED_TRACE(kind.toStdString());
            auto* box = find<CBLazyComboBox>(sheet, QStringLiteral("editable%1ComboBox").arg(kind));
            ASSERT_TRUE(box->isVisible()) << "the Persons tab shows";
            lists.append(box->listView());
            auto* plus = find<QPushButton>(sheet, QStringLiteral("editable%1Button").arg(kind));
            auto* table = find<QAbstractItemView>(sheet, QStringLiteral("editable%1Table").arg(kind));
            // The names already in the table, one for artists and none for composers. All later
            // expectations are these plus the names added so far, so the same steps serve both
            // tables.
            const QStringList before = column(table, 2);
            click(box->lineEdit());
            ASSERT_TRUE(holdsFocus(box));

            type(QStringLiteral("Zo"));
            EXPECT_TRUE(box->isPopupShown()) << "a stored person matches";
            EXPECT_EQ(box->itemText(0), QStringLiteral("Zoe Test"));
            type(QStringLiteral("e T"));
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe T")) << "keys after the list opened are typed";
            EXPECT_TRUE(box->isPopupShown());
            EXPECT_TRUE(holdsFocus(box));
            // Down chooses the match, Up goes back to what was typed; Backspace edits the text.
            press(Qt::Key_Down);
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe Test"));
            press(Qt::Key_Up);
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe T"));
            // Two steps, from "Zoe T" over "Zoe " to "Zoe".
            press(Qt::Key_Backspace);
            press(Qt::Key_Backspace);
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe"));
            EXPECT_TRUE(box->isPopupShown());
            press(Qt::Key_Escape);
            EXPECT_FALSE(box->isPopupShown());
            EXPECT_TRUE(holdsFocus(box)) << "Escape closes the list, not the sheet";
            press(Qt::Key_Down);
            EXPECT_TRUE(box->isPopupShown()) << "Down opens it again";
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe"));
            press(Qt::Key_Escape);
            // An ampersand can mark a shortcut in a Qt label and angle brackets can mark rich
            // text, so this name shows that the box and the table keep such characters as typed.
            type(QStringLiteral(" & The <Band>"));
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe & The <Band>"));
            press(Qt::Key_Return);
            EXPECT_EQ(column(table, 2), (before + QStringList{"Zoe & The <Band>"}));
            EXPECT_EQ(box->currentText(), QString());

            // A second name whose first letters match the first: Return adds the one typed.
            click(box->lineEdit());
            type(QStringLiteral("Zoe Second"));
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe Second"));
            press(Qt::Key_Return);
            EXPECT_EQ(column(table, 2), (before + QStringList{"Zoe & The <Band>", "Zoe Second"}));

            // The "+" adds what the box holds.
            click(box->lineEdit());
            type(QStringLiteral("Plus Test"));
            EXPECT_FALSE(box->isPopupShown()) << "no stored person has \"pl\"";
            click(plus);
            EXPECT_EQ(column(table, 2), (before + QStringList{"Zoe & The <Band>", "Zoe Second", "Plus Test"}));
            EXPECT_EQ(box->currentText(), QString());
            // Clicking the box and typing right after the add types into it.
            click(box->lineEdit());
            type(QStringLiteral("Pl"));
            EXPECT_EQ(box->currentText(), QStringLiteral("Pl"));
            // A click elsewhere still empties the box and adds nothing.
            press(Qt::Key_Escape);
            click(table->viewport());
            EXPECT_EQ(box->currentText(), QString());
            // Three names have been added so far and the dropped "Pl" is not one of them.
            EXPECT_EQ(table->model()->rowCount(), before.size() + 3);

            // With the list open, one click on "+" adds the typed name and closes the list.
            click(box->lineEdit());
            type(QStringLiteral("Zoe T"));
            ASSERT_TRUE(box->isPopupShown());
            // The list does offer Zoe Test, which makes the result below telling: "+" adds the
            // typed "Zoe T" and not the match.
            EXPECT_NE(box->findText(QStringLiteral("Zoe Test")), -1);
            click(plus);
            EXPECT_FALSE(box->isPopupShown());
            EXPECT_EQ(column(table, 2), (before + QStringList{"Zoe & The <Band>", "Zoe Second", "Plus Test", "Zoe T"}));
            EXPECT_EQ(box->currentText(), QString());

            // A click on an entry chooses it; the box keeps the keyboard.
            click(box->lineEdit());
            type(QStringLiteral("Zoe Te"));
            ASSERT_TRUE(box->isPopupShown());
            QAbstractItemView* list = box->listView();
            const int row = box->findText(QStringLiteral("Zoe Test"));
            ASSERT_NE(row, -1);
            // visualRect is in the coordinates of the list's viewport, so the viewport is what
            // gets clicked. The row is looked up by name because other names containing "Zoe Te"
            // could stand before it.
            clickOnScreen(list->viewport(), list->visualRect(list->model()->index(row, box->modelColumn())).center());
            EXPECT_EQ(box->currentText(), QStringLiteral("Zoe Test"));
            EXPECT_FALSE(box->isPopupShown());
            EXPECT_TRUE(holdsFocus(box));

            // With the list open, one click on another field closes it, and the field takes the
            // click as it would without the list: the box empties, nothing is added.
            press(Qt::Key_Down);
            ASSERT_TRUE(box->isPopupShown());
            // Each box uses the other kind's box as the field to click, since both are on the
            // Persons tab.
            auto* other = find<CBLazyComboBox>(sheet, kind == QLatin1String("Artist") ? QStringLiteral("editableComposerComboBox")
                                                                                      : QStringLiteral("editableArtistComboBox"));
            click(other->lineEdit());
            EXPECT_FALSE(box->isPopupShown());
            EXPECT_TRUE(holdsFocus(other));
            EXPECT_EQ(box->currentText(), QString());
            // Four names were added; the dropped Zoe Test would have been the fifth.
            EXPECT_EQ(table->model()->rowCount(), before.size() + 4);
        }
        // A list left open closes with the sheet.
        auto* box = find<CBLazyComboBox>(sheet, QStringLiteral("editableArtistComboBox"));
        click(box->lineEdit());
        type(QStringLiteral("Zo"));
        ASSERT_TRUE(box->isPopupShown());
        sheet->commitWindow();
        // The box itself is still there at this point. Its window is deleted later, which is why
        // the lists are awaited outside the sheet.
        EXPECT_FALSE(box->isPopupShown());
    });
    // The lists go with the sheet's window, which goes once the sheet has ended.
    ASSERT_EQ(lists.size(), 2);
    // The deletion needs the event loop to run, so the pointers are not null as soon as editSheet
    // returns.
    EXPECT_TRUE(processEventsUntil([&] { return lists[0].isNull() && lists[1].isNull(); }));
}

// A half-typed name with its list of matches open: every click away drops it, a click on one of
// the sheet's tabs too (Qt moves the focus off a hidden page as if by Tab); only Tab typed in the
// box moves on with the name.
TEST_F(CBAlbumPersonTablesTest, AClickOnATabDropsAHalfTypedNameAndTabTypedInTheBoxAddsIt)
{
    // Gives the half-typed "Zoe T" a match, so that the list is open when the box is left.
    CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("DisplayName"), QStringLiteral("Zoe Test"), context());
    CBAlbum* album = albums[0].album;
    editSheet({album}, [this](CBEditItemWithOutlets* sheet) {
        ASSERT_TRUE(shownWithKeyboard(sheet));
        auto* box = find<CBLazyComboBox>(sheet, QStringLiteral("editableArtistComboBox"));
        auto* table = find<QAbstractItemView>(sheet, QStringLiteral("editableArtistTable"));
        struct Case
        {
            const char* away;
            std::function<void()> leave;
            QStringList names;
        };
        // The order matters: the dropped name comes first and has to leave the table as it was,
        // and only then does the Tab case add a row that stays.
        const QList<Case> cases = {
            {"a click on the Main tab", [&] { clickTab(sheet, QStringLiteral("tabMain")); }, {"Ann Berg"}},
            {"Tab", [] { QTest::keyClick(keyboardTarget(), Qt::Key_Tab); }, {"Ann Berg", "Zoe T"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.away);
            // Needed in each round, because the first case ends on the Main tab, where the box is
            // hidden and cannot be clicked.
            clickTab(sheet, QStringLiteral("tabPersons"));
            ASSERT_TRUE(box->isVisible());
            clickOnScreen(box->lineEdit());
            QTest::keyClicks(keyboardTarget(), QStringLiteral("Zoe T"));
            ASSERT_TRUE(box->isPopupShown()) << "Zoe Test matches";
            c.leave();
            EXPECT_FALSE(box->isPopupShown());
            EXPECT_EQ(box->currentText(), QString());
            EXPECT_EQ(column(table, 2), c.names);
            // All names but Ann Berg are "Zoe T", so the size less one is the number of persons
            // expected: 1 - 1 = 0 after the click on the tab, 2 - 1 = 1 after Tab. A dropped name
            // must not leave a person behind either.
            EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Zoe T")), c.names.size() - 1);
            // Adding a new person opens its name cell, whereas dropping the text opens none, so
            // the editor is closed only if there is one.
            if (isEditing(table))
                table->closePersistentEditor(table->currentIndex());
        }
        sheet->commitWindow();
    });
    EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
              (QStringList{"Ann Berg", "Zoe T"}));
}

// Picking a listed name and pressing Return: the person stands once in the table and in the store;
// the listed row is shown instead. The same for every table, a name in other letter case too.
TEST_F(CBAlbumPersonTablesTest, APersonAlreadyListedIsShownNotAddedAgain)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [this](CBEditItemWithOutlets* sheet) {
        ASSERT_TRUE(shownWithKeyboard(sheet));
        clickTab(sheet, QStringLiteral("tabPersons"));
        auto* box = find<CBLazyComboBox>(sheet, QStringLiteral("editableArtistComboBox"));
        auto* table = find<CBEditableTableView>(sheet, QStringLiteral("editableArtistTable"));
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        // Adding Nia Vale opened her name cell. It is closed here so that the later check for an
        // open editor speaks only of the repeated name.
        table->closePersistentEditor(table->currentIndex());
        ASSERT_EQ(column(table, 2), (QStringList{"Ann Berg", "Nia Vale"}));

        clickOnScreen(box->lineEdit());
        // Down then picks Ann Berg from the matches, so the name comes from the list and not from
        // typing it in full.
        QTest::keyClicks(keyboardTarget(), QStringLiteral("Ann B"));
        ASSERT_TRUE(box->isPopupShown());
        QTest::keyClick(keyboardTarget(), Qt::Key_Down);
        ASSERT_EQ(box->currentText(), QStringLiteral("Ann Berg"));
        QTest::keyClick(keyboardTarget(), Qt::Key_Return);
        EXPECT_EQ(column(table, 2), (QStringList{"Ann Berg", "Nia Vale"}));
        EXPECT_EQ(box->currentText(), QString());
        // Nia Vale's row was selected by her add, so 0 shows that the selection moved to the row
        // already there.
        EXPECT_EQ(sheet->artistsArrayController()->selectionIndex(), 0) << "the listed row is shown";
        EXPECT_FALSE(isEditing(table)) << "and not renamed";

        clickOnScreen(box->lineEdit());
        QTest::keyClicks(keyboardTarget(), QStringLiteral("nia vale"));
        QTest::keyClick(keyboardTarget(), Qt::Key_Return);
        EXPECT_EQ(column(table, 2), (QStringList{"Ann Berg", "Nia Vale"}));
        EXPECT_EQ(sheet->artistsArrayController()->selectionIndex(), 1);
        // The fetch respects letter case, so 0 means that no person was made under the typed
        // spelling. The existing "Nia Vale" is not counted.
        EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("nia vale")), 0);

        // Every table: a name a second time leaves one row.
        for (int kind = 1; kind < kTables.size(); ++kind) {
            SCOPED_TRACE(kTables[kind].toStdString());
            auto* other = find<CBEditableTableView>(sheet, kTables[kind]);
            const int rows = other->model()->rowCount();
            addNamed(sheet, kind, QStringLiteral("Lu Ming"));
            addNamed(sheet, kind, QStringLiteral("LU MING"));
            // The first add makes the row and the second, in capitals, finds it.
            EXPECT_EQ(other->model()->rowCount(), rows + 1);
            other->closePersistentEditor(other->currentIndex());
        }
        // A removed person can be listed again.
        sheet->artistsArrayController()->setSelectionIndex(0);
        sheet->removeArtist();
        addNamed(sheet, 0, QStringLiteral("Ann Berg"));
        // She comes back as a new entry at the end, behind Nia Vale. The check after the sheet
        // does not show this order, because displayNames sorts.
        EXPECT_EQ(column(table, 2), (QStringList{"Nia Vale", "Ann Berg"}));
        table->closePersistentEditor(table->currentIndex());
        sheet->commitWindow();
    });
    EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
              (QStringList{"Ann Berg", "Nia Vale"}));
    // Lu Ming comes from the loop over the tables and is credited once, despite being added twice.
    EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Credits")), QStringLiteral("CreditPerson")),
              (QStringList{"Ed Lund", "Lu Ming", "Pia Moss"}));
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "") << "stored as shown: once";
}

// In multiple edit the tables start empty, yet an album that credits the person already gets no
// second entry.
TEST_F(CBAlbumPersonTablesTest, MultipleEditCreditsAPersonOncePerAlbum)
{
    const QList<CBCollectible*> both{albums[0].album, albums[2].album};
    editSheet(both, [](CBEditItemWithOutlets* sheet) {
        // Each album already has this entry, so there is no role object to make and no row
        // appears.
        addNamed(sheet, 0, QStringLiteral("Ann Berg"));
        EXPECT_TRUE(sheet->artistsProxy.isEmpty()) << "both albums list Ann Berg";
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        // The second add finds both albums served by the first one, so there is still a single
        // row.
        addNamed(sheet, 0, QStringLiteral("Nia Vale"));
        EXPECT_EQ(sheet->artistsProxy.size(), 1);
        sheet->commitWindow();
    });
    for (CBCollectible* album : both)
        EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
                  (QStringList{"Ann Berg", "Nia Vale"}));
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
}

TEST_F(CBAlbumPersonTablesTest, MusicianWithADefaultInstrumentGetsIt)
{
    CBManagedObject* cello =
        CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"), QStringLiteral("Cello"), context());
    CBManagedObject* max = CBItem::objectWithEntityName(QStringLiteral("MusicianPerson"), QStringLiteral("DisplayName"),
                                                        QStringLiteral("Max Roth"), context());
    // The value comes first and the key second. This instrument belongs to the person, not to an
    // album, and is what a new musician entry takes over.
    max->setValueForKey(CBVariant(cello), QStringLiteral("Instrument"));
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* sheet) {
        addNamed(sheet, 1, QStringLiteral("Max Roth"));
        auto* row = dynamic_cast<CBAlbumProxyMusician*>(sheet->musiciansArrayController()->selectedObjects().value(0));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->InstrumentForMusician(), QStringLiteral("Cello"));
        // Compared as an object: the role has to point to the stored Cello itself, and a second
        // instrument of the same name would not do.
        EXPECT_EQ(CBObjectFromVariant(row->lastManagedItem()->valueForKey(QStringLiteral("Instrument"))), cello);
        EXPECT_EQ(sheet->instrumentsArrayController()->selectedObjects(), QList<CBObject*>{cello});
        // The flag is raised while rows are added or moved and has to be down again afterwards,
        // because as long as it is up a changed musician text does not select an instrument, as
        // the next test shows.
        EXPECT_FALSE(sheet->movingOrAddingRow());
        sheet->commitWindow();
    });
}

// The list announces rows that come, go or move; a row's own musician text is watched on the row,
// also on rows shown by a later load.
TEST_F(CBAlbumPersonTablesTest, AMusiciansChangedTextShowsTheSelectedRowsInstrumentUnlessRowsAreMoving)
{
    CBManagedObject* instrument[2];
    // Each pair is a musician and their instrument. The first index is also the table row, since
    // they are added in this order and the album has no musicians of its own.
    const char* const names[2][2] = {{"Max Roth", "Cello"}, {"Eva Dahl", "Oboe"}};
    for (int i = 0; i < 2; ++i) {
        instrument[i] = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                                     QString::fromLatin1(names[i][1]), context());
        CBItem::objectWithEntityName(QStringLiteral("MusicianPerson"), QStringLiteral("DisplayName"), QString::fromLatin1(names[i][0]),
                                     context())
            ->setValueForKey(CBVariant(instrument[i]), QStringLiteral("Instrument"));
    }
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* sheet) {
        for (const auto& name : names)
            addNamed(sheet, 1, QString::fromLatin1(name[0]));
        // The first round uses the rows made by addNamed, the second those made by the
        // loadPersonTables at the end of the first. A watch set only when a row is added would
        // pass the first round and fail the second.
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(load ? "rows of a second load" : "rows added");
            CBArrayController* musicians = sheet->musiciansArrayController();
            CBArrayController* instruments = sheet->instrumentsArrayController();
            ASSERT_EQ(musicians->arrangedObjects().size(), 2);
            // Row 1 appears twice, with and without the flag, so the only difference between an
            // empty selection and the Oboe is whether rows are moving.
            const struct
            {
                int row;
                bool moving;
                QList<CBObject*> shown;
            } cases[] = {{0, false, {instrument[0]}}, {1, true, {}}, {1, false, {instrument[1]}}};
            for (const auto& c : cases) {
                musicians->setSelectionIndex(c.row);
                // Emptied after the row is selected, because selecting a row may itself show its
                // instrument. What is selected at the end can then only come from the changed
                // text.
                instruments->setSelectedObjects({});
                sheet->setMovingOrAddingRow(c.moving);
                CBObject* row = musicians->arrangedObjects().value(c.row);
                // The name is the one the row already stands for, so it is the setting of the text
                // that counts and no other person comes into play.
                row->setValueForKey(QString::fromLatin1(names[c.row][0]), QStringLiteral("musicianPersonString"));
                sheet->setMovingOrAddingRow(false);
                EXPECT_EQ(instruments->selectedObjects(), c.shown) << "row " << c.row << (c.moving ? " while moving" : "");
            }
            sheet->loadPersonTables();
            // Puts the flag down after the load, so the next round starts from the same state
            // whatever the load did with it.
            sheet->setMovingOrAddingRow(false);
        }
        sheet->commitWindow();
    });
}

TEST_F(CBAlbumPersonTablesTest, DateCellOpensTheCalendarAndClearStoresNil)
{
    editSheet({albums[0].album}, [this](CBEditItemWithOutlets* sheet) {
        addNamed(sheet, 4, QStringLiteral("Suite in D"));
        auto* table = find<CBEditableTableView>(sheet, QStringLiteral("editableCompositionTable"));
        auto* row = dynamic_cast<CBAlbumProxyComposition*>(sheet->compositionsArrayController()->arrangedObjects().value(0));
        ASSERT_TRUE(row);
        // The add left the name cell of the new composition open; it is closed before another cell
        // is edited.
        table->closePersistentEditor(table->currentIndex());
        const QDate picked(1721, 3, 24);
        struct Case
        {
            const char* name;
            std::function<void(QWidget*)> gesture;
            QDate stored;
        };
        // A day is picked first so that Clear has something to remove. On a new row without a date
        // it would prove nothing.
        const QList<Case> cases = {
            {"a day picked", [&](QWidget* w) {
                 w->findChild<QCalendarWidget*>(QStringLiteral("calendar"))->setSelectedDate(picked);
                 w->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
             }, picked},
            {"Clear", [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("clearButton"))->click(); }, QDate()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            bool shown = false;
            // Registered before the cell is edited, because the edit is what brings up the
            // calendar. The answer refers to the local shown, and the wait below keeps that
            // variable alive until the answer has run.
            runner().answerWindow([&](QWidget* w) {
                shown = true;
                c.gesture(w);
                return CBModalResponseClosed;
            });
            // Column 8 is Date in the composition table: handle, edit button, Display Name,
            // Composer, untitled, Key, untitled, Opus, Date, counted from 0.
            const QModelIndex cell = table->model()->index(0, 8);
            table->setCurrentIndex(cell);
            table->edit(cell);
            EXPECT_FALSE(isEditing(table)) << "no text editor for a date";
            ASSERT_TRUE(processEventsUntil([&] { return shown; }));
            // A nil value converts to an invalid QDate, which equals the QDate() of the Clear
            // case.
            EXPECT_EQ(row->CompositionDate().toDate(), c.stored);
            // The sheet has to let go of its popup once it is closed, in both cases.
            EXPECT_EQ(sheet->currentPopupController(), nullptr);
        }
        sheet->commitWindow();
    });
}

// OK pressed while a cell is being typed in: the typed name is written before the sheet saves,
// not 0.01 s later into a row the sheet has already let go.
TEST_F(CBAlbumPersonTablesTest, ANameTypedJustBeforeOKIsKept)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [](CBEditItemWithOutlets* sheet) {
        auto* table = find<CBEditableTableView>(sheet, QStringLiteral("editableArtistTable"));
        ASSERT_TRUE(table);
        const QModelIndex cell = table->model()->index(0, 2);
        table->setFocus();
        table->setCurrentIndex(cell);
        table->edit(cell);
        auto* field = qobject_cast<QLineEdit*>(table->indexWidget(cell));
        ASSERT_TRUE(field);
        // The field gets the focus and its text but is neither closed nor committed, which is the
        // state of a cell in the middle of typing.
        field->setFocus();
        field->setText(QStringLiteral("Ann-Sofie Berg"));
        // No events are processed between setText and this call, so a write left to a timer would
        // not have happened yet. The commit has to fetch the text from the open editor itself.
        sheet->commitWindow();
    });
    EXPECT_EQ(displayNames(album->valueForKey(QStringLiteral("Artists")), QStringLiteral("ArtistPerson")),
              QStringList{"Ann-Sofie Berg"});
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "") << "and it is saved";
}

TEST_F(CBAlbumPersonTablesTest, RowDragsCarryATypeOfTheirTableAndDocument)
{
    editSheet({albums[0].album}, [this](CBEditItemWithOutlets* sheet) {
        auto* artists = find<QAbstractItemView>(sheet, QStringLiteral("editableArtistTable"));
        auto* musicians = find<QAbstractItemView>(sheet, QStringLiteral("editableMusicianTable"));
        const QString artistType = sheet->pasteboardTypeForTableView(artists);
        // The type joins the document's address, the operation and the table's object name. Two
        // tables of one sheet therefore differ, and so do the same tables of two documents.
        EXPECT_EQ(artistType, QStringLiteral("%1-kCBDragDropMoveOperation-editableArtistTable")
                                  .arg(document->fileURL().toString()));
        EXPECT_NE(artistType, sheet->pasteboardTypeForTableView(musicians));
        // mimeData hands a new object to the caller, so the test owns and deletes it.
        std::unique_ptr<QMimeData> dragged(artists->model()->mimeData({artists->model()->index(0, 2)}));
        ASSERT_TRUE(dragged);
        EXPECT_EQ(dragged->formats(), QStringList{artistType});
        // Rows of one table never land in another.
        EXPECT_FALSE(musicians->model()->canDropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        EXPECT_FALSE(musicians->model()->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));

        // In its own table a dragged row lands where it is dropped, and the ranks follow.
        auto* credits = find<CBEditableTableView>(sheet, QStringLiteral("editableCreditTable"));
        EXPECT_EQ(column(credits, 3), (QStringList{"Ed Lund", "Pia Moss"}));
        // Takes row 1, Pia Moss. The cell's column only serves to name the row.
        std::unique_ptr<QMimeData> second(credits->model()->mimeData({credits->model()->index(1, 3)}));
        ASSERT_TRUE(second);
        EXPECT_TRUE(credits->model()->canDropMimeData(second.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        // Row 0 with an invalid parent means before the first row, so Pia Moss moves above Ed
        // Lund.
        EXPECT_TRUE(credits->model()->dropMimeData(second.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        EXPECT_EQ(column(credits, 3), (QStringList{"Pia Moss", "Ed Lund"}));
        sheet->commitWindow();
    });
}

TEST_F(CBAlbumPersonTablesTest, ProxyRowForAPickListValueIsFoundOrMade)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        // The rows belong to the test. The sheet's method searches this list and adds to it what
        // it makes.
        CBProxyRows rows;
        std::shared_ptr<CBProxyItem> jazz = sheet->proxyWithLookupItem(QStringLiteral("Genre"), QStringLiteral("Jazz"), rows);
        ASSERT_TRUE(jazz);
        EXPECT_EQ(sheet->proxyWithLookupItem(QStringLiteral("Genre"), QStringLiteral("Jazz"), rows), jazz)
            << "a value with a row gets that row";
        EXPECT_EQ(rows.size(), 1);
        // Unticking takes the genre off the album again but keeps the row, as the genre list below
        // and the two rows show.
        jazz->setIsChecked(0);
        std::shared_ptr<CBProxyItem> blues = sheet->proxyWithLookupItem(QStringLiteral("Genre"), QStringLiteral("Blues"), rows);
        ASSERT_TRUE(blues);
        EXPECT_EQ(rows, (CBProxyRows{blues, jazz})) << "the new row is ticked and sorted first";
        EXPECT_EQ(blues->isChecked(), 1);
        QStringList genres;
        for (const QVariant& genre : album->valueForKey(QStringLiteral("Genres")).toList())
            genres.append(CBObjectFromVariant(genre)->valueForKey(QStringLiteral("DisplayName")).toString());
        genres.sort();
        // Blues is there because its new row is ticked, and Jazz is gone because it was unticked.
        // Soul is the album's own genre and has no row in this list.
        EXPECT_EQ(genres, (QStringList{"Blues", "Soul"}));
        // An unknown list name gives null and adds no row, so the count stays at 2.
        EXPECT_EQ(sheet->proxyWithLookupItem(QStringLiteral("NoSuchList"), QStringLiteral("Jazz"), rows), nullptr);
        EXPECT_EQ(rows.size(), 2);
        // The pick-list manager is there: its buttons open it.
        EXPECT_TRUE(sheet->canOpenEditLookup());
        sheet->cancelWindow();
    });
}

} // namespace

namespace {

TEST_F(CBAlbumPersonTablesTest, AnEntryPickedFromAComboBoxListIsWrittenAtOnce)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        QComboBox box;
        box.setEditable(true);
        box.addItems({QStringLiteral("Summer Tour"), QStringLiteral("Winter Tour")});
        // The box is tied to the album's TourName, which starts as "Summer Tour". From here on a
        // change signal of the box may write to the album.
        CBWidgetBinding::bindValue(&box, std::make_unique<CBBinding>(album, QStringLiteral("TourName")));
        {
            // The list's choice, before the box ends its editing (which would write it too).
            const QSignalBlocker quiet(&box);
            box.setCurrentIndex(1);
        }
        EXPECT_EQ(album->valueForKey(QStringLiteral("TourName")).toString(), QStringLiteral("Summer Tour"));
        // This call alone has to bring the choice to the album, as nothing else has told it of the
        // change.
        sheet->comboBoxWillDismiss(&box);
        EXPECT_EQ(album->valueForKey(QStringLiteral("TourName")).toString(), QStringLiteral("Winter Tour"));
        // Nothing picked: nothing written.
        box.setCurrentIndex(-1);
        // Set after the index is cleared, because the box's signals are active again and clearing
        // may write through the binding. Whatever the dismissal wrote would then replace "Spring
        // Tour".
        album->setValueForKey(QStringLiteral("Spring Tour"), QStringLiteral("TourName"));
        sheet->comboBoxWillDismiss(&box);
        EXPECT_EQ(album->valueForKey(QStringLiteral("TourName")).toString(), QStringLiteral("Spring Tour"));
        sheet->cancelWindow();
    });
}

} // namespace
